// Winsock 2 on POSIX sockets, as far as the system uses it: start-up and
// clean-up, stream sockets (connect, send, recv, and bind/listen/accept for
// our stand-in services), non-blocking mode, network events bound to event
// objects, and the thread's last error with the Winsock numbers. The POSIX
// socket headers are never included here, so these names are the only
// socket/connect/send/recv a caller sees.
#pragma once

#include "platform/win32/Types.h"

#include <cstddef>
#include <cstdint>

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET (static_cast<SOCKET>(~static_cast<UINT_PTR>(0)))
#define SOCKET_ERROR (-1)

#define AF_INET 2
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_UDP 17
#define FIONREAD 0x4004667Fu
#define IPPROTO_TCP 6
#define INADDR_ANY 0u
#define INADDR_LOOPBACK 0x7F000001u
#define INADDR_NONE 0xFFFFFFFFu
#define SOL_SOCKET 0xFFFF
#define SO_REUSEADDR 0x0004
#define SO_ERROR 0x1007
#define SO_BROADCAST 0x0020
#define IPPROTO_IP 0
#define IP_MULTICAST_IF 9
#define IP_MULTICAST_TTL 10
#define IP_MULTICAST_LOOP 11
#define IP_ADD_MEMBERSHIP 12
#define TCP_NODELAY 0x0001
#define SOMAXCONN 0x7FFFFFFF
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2
#define FIONBIO 0x8004667Eu

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
typedef WSADATA* LPWSADATA;

// Windows layouts; addresses and ports in network byte order.
struct in_addr {
    uint32_t s_addr;
};
struct sockaddr {
    uint16_t sa_family;
    char sa_data[14];
};
struct sockaddr_in {
    int16_t sin_family;
    uint16_t sin_port;
    in_addr sin_addr;
    char sin_zero[8];
};
struct ip_mreq {
    in_addr imr_multiaddr;
    in_addr imr_interface;
};
typedef sockaddr SOCKADDR;
typedef sockaddr_in SOCKADDR_IN;

// Network events.
#define FD_READ_BIT 0
#define FD_READ (1 << FD_READ_BIT)
#define FD_WRITE_BIT 1
#define FD_WRITE (1 << FD_WRITE_BIT)
#define FD_OOB_BIT 2
#define FD_OOB (1 << FD_OOB_BIT)
#define FD_ACCEPT_BIT 3
#define FD_ACCEPT (1 << FD_ACCEPT_BIT)
#define FD_CONNECT_BIT 4
#define FD_CONNECT (1 << FD_CONNECT_BIT)
#define FD_CLOSE_BIT 5
#define FD_CLOSE (1 << FD_CLOSE_BIT)
#define FD_MAX_EVENTS 10

struct WSANETWORKEVENTS {
    LONG lNetworkEvents;
    int iErrorCode[FD_MAX_EVENTS];
};
typedef WSANETWORKEVENTS* LPWSANETWORKEVENTS;

typedef HANDLE WSAEVENT;
#define WSA_INVALID_EVENT (static_cast<WSAEVENT>(nullptr))
#define WSA_MAXIMUM_WAIT_EVENTS 64
#define WSA_WAIT_EVENT_0 0u
#define WSA_WAIT_FAILED 0xFFFFFFFFu
#define WSA_WAIT_TIMEOUT 0x102u
#define WSA_INFINITE 0xFFFFFFFFu

// Winsock error numbers.
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEMSGSIZE 10040
#define WSAEPROTONOSUPPORT 10043
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSA_INVALID_HANDLE 6
#define WSA_INVALID_PARAMETER 87

// Start-up is counted; every call but WSAStartup fails with
// WSANOTINITIALISED while the count is 0. Versions below 2.0 are refused.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int iError);

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
// A non-blocking connect answers SOCKET_ERROR with WSAEWOULDBLOCK; FD_CONNECT
// then reports the outcome.
int connect(SOCKET s, const sockaddr* name, int namelen);
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
// Never raises SIGPIPE: a send to a closed peer fails with WSAECONNRESET.
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
int shutdown(SOCKET s, int how);
// FIONBIO and FIONREAD (the bytes waiting).
int ioctlsocket(SOCKET s, LONG cmd, ULONG* argp);
// SO_REUSEADDR, SO_BROADCAST, TCP_NODELAY, IP_MULTICAST_TTL and
// IP_MULTICAST_LOOP (4-byte int values), IP_MULTICAST_IF (an in_addr),
// IP_ADD_MEMBERSHIP (an ip_mreq); SO_ERROR and the two multicast values by
// getsockopt.
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);

// Datagram sockets: one datagram per call, to and from IPv4 addresses. A
// datagram longer than the buffer fills it and fails with WSAEMSGSIZE.
int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);

// Waits up to ms for the socket to become readable (or writable): 1 ready,
// 0 not within the time, SOCKET_ERROR on a bad socket.
namespace plat {
int WaitSocket(SOCKET s, bool forWrite, DWORD ms);
}

// select() over several sockets (the platform's fd_set names are POSIX
// ones): ask for read, write or except on each; readable also covers an end
// or an error waiting (the receive then tells), failed an error or hang-up.
// The number of ready entries, 0 when ms passed, SOCKET_ERROR on a bad socket.
namespace plat {
struct SocketWait {
    SOCKET socket;
    bool read, write, except;
    bool readable, writable, failed;
};
int WaitSockets(SocketWait* entries, size_t count, DWORD ms);

// A wake-up handle for WaitSockets, cheaper than a datagram to oneself: it
// is readable while posts outnumber takes. closesocket closes it. Post and
// Take do not look the handle up: it must be open.
SOCKET CreateWakeHandle();
bool PostWakeHandle(SOCKET s);
// False when no post is waiting.
bool TakeWakeHandle(SOCKET s);

// A wait set: sockets (and wake-up handles) waited on together, whose
// interest another thread may change while one waits on it. A socket whose
// read interest is taken away no longer wakes the waiter when data comes,
// so another thread can read it alone meanwhile. closesocket closes it.
SOCKET CreateWaitSet();
// Adds the socket to the set (add) or changes what it is watched for.
bool WatchSocket(SOCKET set, SOCKET s, bool read, bool write, bool add);
// Waits on the set; the entries name the sockets to report on (their
// read/write flags: what the caller watches them for now). The number of
// ready entries, 0 when ms passed, SOCKET_ERROR on a bad set.
int WaitSocketSet(SOCKET set, SocketWait* entries, size_t count, DWORD ms);
}  // namespace plat

// The first IPv4 address of a host name (dotted texts are taken as they
// are), network order, in *address; false when the name does not resolve.
namespace plat {
bool ResolveHostV4(const char* name, uint32_t* address);
}

uint16_t htons(uint16_t v);
uint16_t ntohs(uint16_t v);
uint32_t htonl(uint32_t v);
uint32_t ntohl(uint32_t v);
// Dotted IPv4 text to a network-order address, INADDR_NONE when malformed.
uint32_t inet_addr(const char* cp);

// Event objects for network events. An event is signalled while one of the
// events selected for its socket is pending (FD_CONNECT once per connect,
// FD_ACCEPT while a client waits, FD_READ while data or an end waits,
// FD_WRITE while the socket takes data, FD_CLOSE once the peer ended).
WSAEVENT WSACreateEvent();
BOOL WSACloseEvent(WSAEVENT hEvent);
BOOL WSAResetEvent(WSAEVENT hEvent);
// Binds the socket to the event with the given mask (0 unbinds) and makes
// the socket non-blocking, as Windows does.
int WSAEventSelect(SOCKET s, WSAEVENT hEventObject, LONG lNetworkEvents);
// Waits for any of the events (fWaitAll must be FALSE); the result is
// WSA_WAIT_EVENT_0 + the index of the first signalled one, WSA_WAIT_TIMEOUT
// or WSA_WAIT_FAILED.
DWORD WSAWaitForMultipleEvents(DWORD cEvents, const WSAEVENT* lphEvents, BOOL fWaitAll, DWORD dwTimeout,
                               BOOL fAlertable);
// The pending selected events with their error codes; reading them clears
// the one-shot ones (FD_CONNECT, FD_CLOSE).
int WSAEnumNetworkEvents(SOCKET s, WSAEVENT hEventObject, LPWSANETWORKEVENTS lpNetworkEvents);

namespace plat {
// The Winsock number of a POSIX errno value.
int WsaErrorFromErrno(int error);
}  // namespace plat
