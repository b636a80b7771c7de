// The POSIX side of the Winsock layer: thin calls on file descriptors that
// answer -errno on failure. Kept apart so that the POSIX socket headers and
// the Winsock names never meet in one translation unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::netsys {

enum PollFlags : short { kIn = 1, kOut = 2, kErr = 4, kHup = 8 };

struct PollEntry {
    int fd;
    short events;  // kIn, kOut
    short revents;  // kIn, kOut, kErr, kHup
};

int Socket(int type);
int Close(int fd);
// Addresses and ports in network byte order.
int Connect(int fd, uint32_t address, uint16_t port);
int Bind(int fd, uint32_t address, uint16_t port);
int Listen(int fd, int backlog);
int Accept(int fd, uint32_t* address, uint16_t* port);
int GetSockName(int fd, uint32_t* address, uint16_t* port);
long Send(int fd, const void* data, size_t n);
long Recv(int fd, void* data, size_t n);
int Shutdown(int fd, int how);
long SendTo(int fd, const void* data, size_t n, uint32_t address, uint16_t port);
long RecvFrom(int fd, void* data, size_t n, uint32_t* address, uint16_t* port);
// 0 and the address, or -1 when the name does not resolve.
int ResolveV4(const char* name, uint32_t* address);
int SetNonBlocking(int fd, bool on);
int SetReuseAddress(int fd, bool on);
int SetNoDelay(int fd, bool on);
int SetBroadcast(int fd, bool on);
// Group and interface addresses in network byte order.
int JoinMulticastGroup(int fd, uint32_t group, uint32_t interfaceAddress);
int SetMulticastInterface(int fd, uint32_t interfaceAddress);
int SetMulticastTtl(int fd, int ttl);
int SetMulticastLoop(int fd, bool on);
int GetMulticastOptions(int fd, int* ttl, int* loop);
// The pending error of the socket (0 when none), as an errno value.
int PendingError(int fd);
// Bytes waiting to be read, or -errno.
int Available(int fd);
// Waits up to timeoutMs (negative: for ever); the number of ready entries.
int Poll(PollEntry* entries, size_t n, int timeoutMs);
// A counter that poll sees readable while it is above zero (an eventfd, not
// a socket): Post adds one, Take removes one (-EAGAIN when it is zero).
int WakeCounter();
int PostWake(int fd);
int TakeWake(int fd);
// A set of descriptors waited on together (epoll) whose interest may change
// while another thread waits on it: taking a descriptor's kIn away keeps
// its data from waking that thread.
int WaitSet();
// Adds fd to the set, or changes what it is watched for (events 0: nothing).
int WaitSetWatch(int set, int fd, short events, bool add);
// Waits up to timeoutMs (negative: for ever); fills entries[].revents for
// the descriptors that are ready and answers their number.
int WaitSetWait(int set, PollEntry* entries, size_t n, int timeoutMs);

}  // namespace plat::netsys
