// POSIX socket calls behind the Winsock layer.
#include "platform/platform.h"

#include "platform/net/SocketSystem.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace plat::netsys {
namespace {

int Result(int r) { return r < 0 ? -errno : r; }

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = port;
    a.sin_addr.s_addr = address;
    return a;
}

}  // namespace

int Socket(int type) {
    // Children the program starts (the alarm dispatcher) never inherit a
    // socket: a listening port would stay taken after the program ended.
    return Result(::socket(AF_INET, (type == 1 ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0));
}

int Close(int fd) { return Result(::close(fd)); }

int Connect(int fd, uint32_t address, uint16_t port) {
    sockaddr_in a = MakeAddress(address, port);
    return Result(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
}

int Bind(int fd, uint32_t address, uint16_t port) {
    sockaddr_in a = MakeAddress(address, port);
    return Result(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
}

int Listen(int fd, int backlog) { return Result(::listen(fd, backlog)); }

int Accept(int fd, uint32_t* address, uint16_t* port) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    int r = ::accept4(fd, reinterpret_cast<sockaddr*>(&a), &n, SOCK_CLOEXEC);
    if (r < 0) return -errno;
    if (address) *address = a.sin_addr.s_addr;
    if (port) *port = a.sin_port;
    return r;
}

int GetSockName(int fd, uint32_t* address, uint16_t* port) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) < 0) return -errno;
    *address = a.sin_addr.s_addr;
    *port = a.sin_port;
    return 0;
}

long Send(int fd, const void* data, size_t n) {
    ssize_t r = ::send(fd, data, n, MSG_NOSIGNAL);
    return r < 0 ? -errno : long(r);
}

long Recv(int fd, void* data, size_t n) {
    ssize_t r = ::recv(fd, data, n, 0);
    return r < 0 ? -errno : long(r);
}

int Shutdown(int fd, int how) { return Result(::shutdown(fd, how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR)); }

int SetNonBlocking(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return -errno;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return Result(::fcntl(fd, F_SETFL, flags));
}

int SetReuseAddress(int fd, bool on) {
    int v = on ? 1 : 0;
    return Result(::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v));
}

int SetBroadcast(int fd, bool on) {
    int v = on ? 1 : 0;
    return Result(::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &v, sizeof v));
}

int JoinMulticastGroup(int fd, uint32_t group, uint32_t interfaceAddress) {
    ip_mreq m{};
    m.imr_multiaddr.s_addr = group;
    m.imr_interface.s_addr = interfaceAddress;
    return Result(::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m));
}

int SetMulticastInterface(int fd, uint32_t interfaceAddress) {
    in_addr a{};
    a.s_addr = interfaceAddress;
    return Result(::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a));
}

int SetMulticastTtl(int fd, int ttl) {
    return Result(::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl));
}

int SetMulticastLoop(int fd, bool on) {
    int v = on ? 1 : 0;
    return Result(::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &v, sizeof v));
}

int GetMulticastOptions(int fd, int* ttl, int* loop) {
    socklen_t n = sizeof *ttl;
    if (::getsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, ttl, &n) < 0) return -errno;
    n = sizeof *loop;
    return Result(::getsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, loop, &n));
}

int SetNoDelay(int fd, bool on) {
    int v = on ? 1 : 0;
    return Result(::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v));
}

int PendingError(int fd) {
    int e = 0;
    socklen_t n = sizeof e;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &n) < 0) return errno;
    return e;
}

int Available(int fd) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) < 0) return -errno;
    return n;
}

int Poll(PollEntry* entries, size_t n, int timeoutMs) {
    pollfd few[4];
    std::vector<pollfd> many(n > 4 ? n : 0);
    pollfd* fds = n > 4 ? many.data() : few;
    for (size_t i = 0; i < n; ++i) {
        fds[i].fd = entries[i].fd;
        fds[i].events = short(((entries[i].events & kIn) ? POLLIN : 0) | ((entries[i].events & kOut) ? POLLOUT : 0));
    }
    int r;
    do r = ::poll(fds, nfds_t(n), timeoutMs);
    while (r < 0 && errno == EINTR);
    if (r < 0) return -errno;
    for (size_t i = 0; i < n; ++i) {
        short v = fds[i].revents;
        entries[i].revents = short(((v & POLLIN) ? kIn : 0) | ((v & POLLOUT) ? kOut : 0) |
                                   ((v & (POLLERR | POLLNVAL)) ? kErr : 0) | ((v & POLLHUP) ? kHup : 0));
    }
    return r;
}

long SendTo(int fd, const void* data, size_t n, uint32_t address, uint16_t port) {
    sockaddr_in a = MakeAddress(address, port);
    long r;
    do r = ::sendto(fd, data, n, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
    while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : r;
}

long RecvFrom(int fd, void* data, size_t n, uint32_t* address, uint16_t* port) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    long r;
    do r = ::recvfrom(fd, data, n, MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &len);
    while (r < 0 && errno == EINTR);
    if (r < 0) return -errno;
    // A datagram larger than the buffer: its head is there, and the caller
    // is told, as Winsock does.
    if (size_t(r) > n) return -EMSGSIZE;
    if (address) *address = a.sin_addr.s_addr;
    if (port) *port = a.sin_port;
    return r;
}

int ResolveV4(const char* name, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return -1;
    *address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(list);
    return 0;
}

int WakeCounter() { return Result(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE)); }

int PostWake(int fd) {
    const uint64_t one = 1;
    return ::write(fd, &one, sizeof one) == long(sizeof one) ? 0 : -errno;
}

int TakeWake(int fd) {
    uint64_t value = 0;
    return ::read(fd, &value, sizeof value) == long(sizeof value) ? 0 : -errno;
}

int WaitSet() { return Result(::epoll_create1(EPOLL_CLOEXEC)); }

int WaitSetWatch(int set, int fd, short events, bool add) {
    epoll_event ev{};
    ev.events = ((events & kIn) ? EPOLLIN : 0u) | ((events & kOut) ? EPOLLOUT : 0u);
    ev.data.fd = fd;
    return ::epoll_ctl(set, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev) < 0 ? -errno : 0;
}

int WaitSetWait(int set, PollEntry* entries, size_t n, int timeoutMs) {
    epoll_event ready[8];
    int r;
    do r = ::epoll_wait(set, ready, int(std::min<size_t>(n, 8)), timeoutMs);
    while (r < 0 && errno == EINTR);
    if (r < 0) return -errno;
    for (size_t i = 0; i < n; ++i) entries[i].revents = 0;
    int count = 0;
    for (int k = 0; k < r; ++k)
        for (size_t i = 0; i < n; ++i) {
            if (entries[i].fd != ready[k].data.fd) continue;
            const uint32_t v = ready[k].events;
            entries[i].revents = short(((v & EPOLLIN) ? kIn : 0) | ((v & EPOLLOUT) ? kOut : 0) |
                                       ((v & EPOLLERR) ? kErr : 0) | ((v & EPOLLHUP) ? kHup : 0));
            ++count;
        }
    return count;
}

}  // namespace plat::netsys
