// The Winsock API over the POSIX calls of SocketSystem: the start-up count,
// the thread's last error, the sockets' connect and listen state, and event
// objects whose network events are computed from poll when asked.
#include "platform/platform.h"

#include "platform/net/SocketSystem.h"
#include "platform/net/Winsock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

using namespace plat::netsys;

struct SocketState {
    bool connecting = false;  // FD_CONNECT not yet reported
    bool listening = false;
    bool closeReported = false;
    // The descriptor's mode as this layer last set it: a socket that is
    // selected again (a server re-arms its event after every request) makes
    // no mode calls of its own.
    bool nonBlocking = false;
};

struct EventState {
    SOCKET socket = INVALID_SOCKET;
    LONG mask = 0;
};

// Every call of every connection's thread checks its socket here (the
// start-up count, the socket known): those looks share the lock, changes
// take it alone.
std::shared_mutex g_lock;
int g_startups = 0;
// Never destroyed: a driver's thread may still close its socket while the
// process's exit handlers run.
std::map<SOCKET, SocketState>& g_sockets = *new std::map<SOCKET, SocketState>;
std::map<UINT_PTR, EventState>& g_events = *new std::map<UINT_PTR, EventState>;
UINT_PTR g_nextEvent = 1;
thread_local int t_lastError = 0;

int Fail(int error) {
    t_lastError = error;
    return SOCKET_ERROR;
}

int FailErrno(long negErrno) { return Fail(plat::WsaErrorFromErrno(int(-negErrno))); }

bool Started() {
    std::shared_lock<std::shared_mutex> guard(g_lock);
    if (g_startups > 0) return true;
    t_lastError = WSANOTINITIALISED;
    return false;
}

// A new descriptor (or a negative errno) entered as a socket of its own.
SOCKET Enter(int fd) {
    if (fd < 0) {
        FailErrno(fd);
        return INVALID_SOCKET;
    }
    std::lock_guard<std::shared_mutex> guard(g_lock);
    g_sockets[SOCKET(fd)] = SocketState{};
    return SOCKET(fd);
}

// The socket's entry, or null with WSAENOTSOCK set.
SocketState* Find(SOCKET s) {
    auto it = g_sockets.find(s);
    if (it == g_sockets.end()) {
        t_lastError = WSAENOTSOCK;
        return nullptr;
    }
    return &it->second;
}

bool Known(SOCKET s) {
    std::shared_lock<std::shared_mutex> guard(g_lock);
    return Find(s) != nullptr;
}

int Fd(SOCKET s) { return int(s); }

short PollMask(const SocketState& st, LONG mask) {
    short events = 0;
    if (mask & (FD_READ | FD_ACCEPT | FD_CLOSE)) events |= kIn;
    if ((mask & FD_WRITE) || ((mask & FD_CONNECT) && st.connecting)) events |= kOut;
    return events;
}

// The selected events pending now for a socket, given its poll answer.
// Clears the one-shot states when consume is set. Called under g_lock.
LONG Pending(SOCKET s, SocketState& st, LONG mask, short revents, WSANETWORKEVENTS* out, bool consume) {
    LONG events = 0;
    int fd = Fd(s);
    if ((mask & FD_CONNECT) && st.connecting && (revents & (kOut | kErr | kHup))) {
        events |= FD_CONNECT;
        if (out) out->iErrorCode[FD_CONNECT_BIT] = plat::WsaErrorFromErrno(PendingError(fd));
        if (consume) st.connecting = false;
    }
    if (st.listening) {
        if ((mask & FD_ACCEPT) && (revents & kIn)) events |= FD_ACCEPT;
        return events;
    }
    if (st.connecting) return events;
    // A wait asks only whether anything is pending, and a readable socket
    // selected for reading answers that: no look at the receive queue.
    if (!out && !consume && (mask & FD_READ) && (revents & (kIn | kHup | kErr))) return events | FD_READ;
    // Only a write or close selection needs to tell an end from data: a
    // read-only wait then costs no look at the receive queue.
    const bool ended =
        (mask & (FD_WRITE | FD_CLOSE)) && ((revents & (kHup | kErr)) || ((revents & kIn) && Available(fd) == 0));
    // A pending end or error also counts as readable: the receive then
    // reports it, so nobody waits for data that will never come.
    if ((mask & FD_READ) && (revents & (kIn | kHup | kErr))) events |= FD_READ;
    if ((mask & FD_WRITE) && (revents & kOut) && !ended) events |= FD_WRITE;
    if ((mask & FD_CLOSE) && ended && !st.closeReported) {
        events |= FD_CLOSE;
        if (out) {
            int e = PendingError(fd);
            out->iErrorCode[FD_CLOSE_BIT] = e ? plat::WsaErrorFromErrno(e) : 0;
        }
        if (consume) st.closeReported = true;
    }
    return events;
}

// An IPv4 address and port (both in network order) into a caller's sockaddr
// of room enough.
void StoreAddress(sockaddr* to, int* length, uint32_t address, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = port;
    in.sin_addr.s_addr = address;
    std::memcpy(to, &in, sizeof in);
    *length = sizeof in;
}

}  // namespace

namespace plat {

int WsaErrorFromErrno(int e) {
    switch (e) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EWOULDBLOCK:
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH:
    case EHOSTDOWN: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

}  // namespace plat

int WSAStartup(WORD version, LPWSADATA data) {
    if (!data) return WSAEFAULT;
    BYTE major = BYTE(version & 0xFF), minor = BYTE(version >> 8);
    std::memset(data, 0, sizeof *data);
    data->wHighVersion = MAKEWORD(2, 2);
    if (major < 2) {
        data->wVersion = MAKEWORD(2, 2);
        return WSAVERNOTSUPPORTED;
    }
    data->wVersion = major > 2 || minor > 2 ? MAKEWORD(2, 2) : version;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 0;
    std::lock_guard<std::shared_mutex> guard(g_lock);
    ++g_startups;
    return 0;
}

int WSACleanup() {
    std::lock_guard<std::shared_mutex> guard(g_lock);
    if (g_startups == 0) return Fail(WSANOTINITIALISED);
    --g_startups;
    return 0;
}

int WSAGetLastError() { return t_lastError; }

void WSASetLastError(int error) { t_lastError = error; }

SOCKET socket(int af, int type, int protocol) {
    if (!Started()) return INVALID_SOCKET;
    if (af != AF_INET) {
        t_lastError = WSAEAFNOSUPPORT;
        return INVALID_SOCKET;
    }
    const bool stream = type == SOCK_STREAM && (protocol == 0 || protocol == IPPROTO_TCP);
    const bool datagram = type == SOCK_DGRAM && (protocol == 0 || protocol == IPPROTO_UDP);
    if (!stream && !datagram) {
        t_lastError = WSAEPROTONOSUPPORT;
        return INVALID_SOCKET;
    }
    return Enter(Socket(stream ? 1 : 2));
}

int closesocket(SOCKET s) {
    {
        std::lock_guard<std::shared_mutex> guard(g_lock);
        if (!Find(s)) return SOCKET_ERROR;
        g_sockets.erase(s);
        for (auto& [id, ev] : g_events)
            if (ev.socket == s) ev = EventState{};
    }
    Close(Fd(s));
    return 0;
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
    if (!Started() || !Known(s)) return SOCKET_ERROR;
    if (!name || namelen < int(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    const auto* in = reinterpret_cast<const sockaddr_in*>(name);
    if (in->sin_family != AF_INET) return Fail(WSAEAFNOSUPPORT);
    int r = Connect(Fd(s), in->sin_addr.s_addr, in->sin_port);
    if (r == 0) return 0;
    if (r == -EINPROGRESS) {
        std::lock_guard<std::shared_mutex> guard(g_lock);
        if (SocketState* st = Find(s)) st->connecting = true;
    }
    return FailErrno(r);
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
    if (!Started() || !Known(s)) return SOCKET_ERROR;
    if (!name || namelen < int(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    const auto* in = reinterpret_cast<const sockaddr_in*>(name);
    int r = Bind(Fd(s), in->sin_addr.s_addr, in->sin_port);
    return r < 0 ? FailErrno(r) : 0;
}

int listen(SOCKET s, int backlog) {
    if (!Started() || !Known(s)) return SOCKET_ERROR;
    int r = Listen(Fd(s), backlog == SOMAXCONN ? 128 : backlog);
    if (r < 0) return FailErrno(r);
    std::lock_guard<std::shared_mutex> guard(g_lock);
    if (SocketState* st = Find(s)) st->listening = true;
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
    if (!Started() || !Known(s)) return INVALID_SOCKET;
    uint32_t a = 0;
    uint16_t p = 0;
    int fd = Accept(Fd(s), &a, &p);
    if (fd < 0) {
        FailErrno(fd);
        return INVALID_SOCKET;
    }
    if (addr && addrlen && *addrlen >= int(sizeof(sockaddr_in))) StoreAddress(addr, addrlen, a, p);
    // The accepted socket starts blocking, whatever the listener's mode.
    SetNonBlocking(fd, false);
    std::lock_guard<std::shared_mutex> guard(g_lock);
    g_sockets[SOCKET(fd)] = SocketState{};
    return SOCKET(fd);
}

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
    if (!Started() || !Known(s)) return SOCKET_ERROR;
    if (!name || !namelen || *namelen < int(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    uint32_t a = 0;
    uint16_t p = 0;
    int r = GetSockName(Fd(s), &a, &p);
    if (r < 0) return FailErrno(r);
    StoreAddress(name, namelen, a, p);
    return 0;
}

int send(SOCKET s, const char* buf, int len, int) {
    if (!Started() || !Known(s)) return SOCKET_ERROR;
    if (len < 0 || (len > 0 && !buf)) return Fail(WSAEFAULT);
    long r = Send(Fd(s), buf, size_t(len));
    return r < 0 ? FailErrno(r) : int(r);
}

int recv(SOCKET s, char* buf, int len, int) {
    if (!Started() || !Known(s)) return SOCKET_ERROR;
    if (len < 0 || (len > 0 && !buf)) return Fail(WSAEFAULT);
    long r = Recv(Fd(s), buf, size_t(len));
    return r < 0 ? FailErrno(r) : int(r);
}

int sendto(SOCKET s, const char* buf, int len, int, const sockaddr* to, int tolen) {
    if (!Started() || !Known(s)) return SOCKET_ERROR;
    if (len < 0 || (len > 0 && !buf) || !to || tolen < int(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    const auto* a = reinterpret_cast<const sockaddr_in*>(to);
    long r = SendTo(Fd(s), buf, size_t(len), a->sin_addr.s_addr, a->sin_port);
    return r < 0 ? FailErrno(r) : int(r);
}

int recvfrom(SOCKET s, char* buf, int len, int, sockaddr* from, int* fromlen) {
    if (!Started() || !Known(s)) return SOCKET_ERROR;
    if (len < 0 || (len > 0 && !buf)) return Fail(WSAEFAULT);
    uint32_t address = 0;
    uint16_t port = 0;
    long r = RecvFrom(Fd(s), buf, size_t(len), &address, &port);
    if (r < 0) return FailErrno(r);
    if (from && fromlen && *fromlen >= int(sizeof(sockaddr_in))) StoreAddress(from, fromlen, address, port);
    return int(r);
}

namespace plat {
int WaitSocket(SOCKET s, bool forWrite, DWORD ms) {
    if (!Started() || !Known(s)) return SOCKET_ERROR;
    PollEntry e{Fd(s), forWrite ? short(kOut) : short(kIn), 0};
    const int r = Poll(&e, 1, ms == INFINITE ? -1 : int(ms));
    if (r < 0) return FailErrno(r);
    return r > 0 ? 1 : 0;
}
}  // namespace plat

namespace plat {
// What a wait saw of one socket, as its entry asked; true when it is ready.
static bool MarkWait(SocketWait& e, short v) {
    e.readable = e.read && (v & (kIn | kHup | kErr));
    e.writable = e.write && (v & kOut);
    e.failed = e.except && (v & (kErr | kHup));
    return e.readable || e.writable || e.failed;
}

int WaitSockets(SocketWait* entries, size_t count, DWORD ms) {
    if (!Started()) return SOCKET_ERROR;
    // A connection's thread waits on two: no allocation for each wait.
    PollEntry few[4];
    std::vector<PollEntry> many(count > 4 ? count : 0);
    PollEntry* polls = count > 4 ? many.data() : few;
    for (size_t i = 0; i < count; ++i) {
        if (!Known(entries[i].socket)) return SOCKET_ERROR;
        polls[i] =
            PollEntry{Fd(entries[i].socket), short((entries[i].read ? kIn : 0) | (entries[i].write ? kOut : 0)), 0};
    }
    const int r = Poll(polls, count, ms == INFINITE ? -1 : int(ms));
    if (r < 0) return FailErrno(r);
    int ready = 0;
    for (size_t i = 0; i < count; ++i) ready += MarkWait(entries[i], polls[i].revents) ? 1 : 0;
    return ready;
}

SOCKET CreateWakeHandle() {
    if (!Started()) return INVALID_SOCKET;
    return Enter(WakeCounter());
}

bool PostWakeHandle(SOCKET s) {
    const int r = PostWake(Fd(s));
    if (r < 0) FailErrno(r);
    return r == 0;
}

bool TakeWakeHandle(SOCKET s) {
    const int r = TakeWake(Fd(s));
    if (r < 0) FailErrno(r);
    return r == 0;
}

SOCKET CreateWaitSet() {
    if (!Started()) return INVALID_SOCKET;
    return Enter(WaitSet());
}

bool WatchSocket(SOCKET set, SOCKET s, bool read, bool write, bool add) {
    const int r = WaitSetWatch(Fd(set), Fd(s), short((read ? kIn : 0) | (write ? kOut : 0)), add);
    if (r < 0) FailErrno(r);
    return r == 0;
}

int WaitSocketSet(SOCKET set, SocketWait* entries, size_t count, DWORD ms) {
    PollEntry polls[8];
    if (count > 8) return Fail(WSAEINVAL);
    for (size_t i = 0; i < count; ++i) polls[i] = PollEntry{Fd(entries[i].socket), 0, 0};
    const int r = WaitSetWait(Fd(set), polls, count, ms == INFINITE ? -1 : int(ms));
    if (r < 0) return FailErrno(r);
    int ready = 0;
    for (size_t i = 0; i < count; ++i) {
        const short v = polls[i].revents;
        MarkWait(entries[i], v);
        // An end or error is told whether watched or not: it counts, so
        // that nobody takes it for the time passing.
        ready += v ? 1 : 0;
    }
    return ready;
}
}  // namespace plat

namespace plat {
bool ResolveHostV4(const char* name, uint32_t* address) {
    const uint32_t dotted = inet_addr(name);
    if (dotted != INADDR_NONE) {
        *address = dotted;
        return true;
    }
    return plat::netsys::ResolveV4(name, address) == 0;
}
}  // namespace plat

int shutdown(SOCKET s, int how) {
    if (!Started() || !Known(s)) return SOCKET_ERROR;
    int r = Shutdown(Fd(s), how);
    return r < 0 ? FailErrno(r) : 0;
}

int ioctlsocket(SOCKET s, LONG cmd, ULONG* argp) {
    if (!Started() || !Known(s)) return SOCKET_ERROR;
    if (ULONG(cmd) != FIONBIO && ULONG(cmd) != FIONREAD) return Fail(WSAEINVAL);
    if (!argp) return Fail(WSAEFAULT);
    if (ULONG(cmd) == FIONREAD) {
        int n = Available(Fd(s));
        if (n < 0) return FailErrno(n);
        *argp = ULONG(n);
        return 0;
    }
    int r = SetNonBlocking(Fd(s), *argp != 0);
    if (r < 0) return FailErrno(r);
    std::lock_guard<std::shared_mutex> guard(g_lock);
    if (SocketState* st = Find(s)) st->nonBlocking = *argp != 0;
    return 0;
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    if (!Started() || !Known(s)) return SOCKET_ERROR;
    if (!optval || optlen < int(sizeof(int))) return Fail(WSAEFAULT);
    int v = 0;
    std::memcpy(&v, optval, sizeof v);
    int r;
    if (level == IPPROTO_IP && optname == IP_ADD_MEMBERSHIP) {
        if (optlen < int(sizeof(ip_mreq))) return Fail(WSAEFAULT);
        ip_mreq m;
        std::memcpy(&m, optval, sizeof m);
        r = JoinMulticastGroup(Fd(s), m.imr_multiaddr.s_addr, m.imr_interface.s_addr);
    } else if (level == IPPROTO_IP && optname == IP_MULTICAST_IF)
        r = SetMulticastInterface(Fd(s), uint32_t(v));
    else if (level == IPPROTO_IP && optname == IP_MULTICAST_TTL)
        r = SetMulticastTtl(Fd(s), v);
    else if (level == IPPROTO_IP && optname == IP_MULTICAST_LOOP)
        r = SetMulticastLoop(Fd(s), v != 0);
    else if (level == SOL_SOCKET && optname == SO_BROADCAST)
        r = SetBroadcast(Fd(s), v != 0);
    else if (level == SOL_SOCKET && optname == SO_REUSEADDR)
        r = SetReuseAddress(Fd(s), v != 0);
    else if (level == IPPROTO_TCP && optname == TCP_NODELAY)
        r = SetNoDelay(Fd(s), v != 0);
    else
        return Fail(WSAEINVAL);
    return r < 0 ? FailErrno(r) : 0;
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    if (!Started() || !Known(s)) return SOCKET_ERROR;
    if (!optval || !optlen || *optlen < int(sizeof(int))) return Fail(WSAEFAULT);
    if (level == IPPROTO_IP && (optname == IP_MULTICAST_TTL || optname == IP_MULTICAST_LOOP)) {
        int ttl = 0, loop = 0;
        const int r = GetMulticastOptions(Fd(s), &ttl, &loop);
        if (r < 0) return FailErrno(r);
        const int v = optname == IP_MULTICAST_TTL ? ttl : loop;
        std::memcpy(optval, &v, sizeof v);
        *optlen = sizeof v;
        return 0;
    }
    if (level != SOL_SOCKET || optname != SO_ERROR) return Fail(WSAEINVAL);
    int v = plat::WsaErrorFromErrno(PendingError(Fd(s)));
    std::memcpy(optval, &v, sizeof v);
    *optlen = sizeof v;
    return 0;
}

uint16_t htons(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

uint16_t ntohs(uint16_t v) { return htons(v); }

uint32_t htonl(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

uint32_t ntohl(uint32_t v) { return htonl(v); }

uint32_t inet_addr(const char* cp) {
    if (!cp) return INADDR_NONE;
    uint32_t parts[4];
    int n = 0;
    const char* p = cp;
    while (n < 4) {
        if (*p < '0' || *p > '9') return INADDR_NONE;
        uint32_t v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + uint32_t(*p++ - '0');
            if (v > 255) return INADDR_NONE;
        }
        parts[n++] = v;
        if (n < 4) {
            if (*p != '.') return INADDR_NONE;
            ++p;
        }
    }
    if (*p != '\0') return INADDR_NONE;
    return htonl((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]);
}

WSAEVENT WSACreateEvent() {
    std::lock_guard<std::shared_mutex> guard(g_lock);
    UINT_PTR id = g_nextEvent++;
    g_events[id] = EventState{};
    return reinterpret_cast<WSAEVENT>(id);
}

BOOL WSACloseEvent(WSAEVENT e) {
    std::lock_guard<std::shared_mutex> guard(g_lock);
    if (g_events.erase(reinterpret_cast<UINT_PTR>(e)) == 0) {
        t_lastError = WSA_INVALID_HANDLE;
        return FALSE;
    }
    return TRUE;
}

BOOL WSAResetEvent(WSAEVENT e) {
    // Events are computed from the sockets' state when asked: nothing to
    // reset beyond checking the handle.
    std::lock_guard<std::shared_mutex> guard(g_lock);
    if (!g_events.count(reinterpret_cast<UINT_PTR>(e))) {
        t_lastError = WSA_INVALID_HANDLE;
        return FALSE;
    }
    return TRUE;
}

int WSAEventSelect(SOCKET s, WSAEVENT e, LONG mask) {
    if (!Started()) return SOCKET_ERROR;
    {
        std::lock_guard<std::shared_mutex> guard(g_lock);
        SocketState* st = Find(s);
        if (!st) return SOCKET_ERROR;
        auto it = g_events.find(reinterpret_cast<UINT_PTR>(e));
        if (it == g_events.end()) return Fail(WSA_INVALID_HANDLE);
        // One socket is bound to one event: a new select replaces the old.
        for (auto& [id, ev] : g_events)
            if (ev.socket == s) ev = EventState{};
        it->second.socket = mask ? s : INVALID_SOCKET;
        it->second.mask = mask;
        if (st->nonBlocking) return 0;
    }
    int r = SetNonBlocking(Fd(s), true);
    if (r < 0) return FailErrno(r);
    std::lock_guard<std::shared_mutex> guard(g_lock);
    if (SocketState* st = Find(s)) st->nonBlocking = true;
    return 0;
}

DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeout, BOOL) {
    if (count == 0 || count > WSA_MAXIMUM_WAIT_EVENTS || !events || waitAll) {
        t_lastError = WSA_INVALID_PARAMETER;
        return WSA_WAIT_FAILED;
    }
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout == WSA_INFINITE ? 0 : timeout);
    std::vector<bool> quiet(count, false);  // reported by poll with nothing selected
    for (;;) {
        std::vector<PollEntry> entries;
        std::vector<DWORD> index;
        {
            std::lock_guard<std::shared_mutex> guard(g_lock);
            for (DWORD i = 0; i < count; ++i) {
                auto it = g_events.find(reinterpret_cast<UINT_PTR>(events[i]));
                if (it == g_events.end()) {
                    t_lastError = WSA_INVALID_HANDLE;
                    return WSA_WAIT_FAILED;
                }
                const EventState& ev = it->second;
                auto st = g_sockets.find(ev.socket);
                if (ev.socket == INVALID_SOCKET || st == g_sockets.end() || quiet[i]) continue;
                entries.push_back({Fd(ev.socket), PollMask(st->second, ev.mask), 0});
                index.push_back(i);
            }
        }
        int waitMs = -1;
        if (timeout != WSA_INFINITE) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            waitMs = left > 0 ? int(left) : 0;
        }
        int r = entries.empty() ? 0 : Poll(entries.data(), entries.size(), waitMs);
        if (entries.empty() && waitMs != 0) {
            // Nothing can signal: wait out the time-out without a busy loop.
            PollEntry none{-1, 0, 0};
            Poll(&none, 1, waitMs);
        }
        if (r < 0) {
            FailErrno(r);
            return WSA_WAIT_FAILED;
        }
        if (r > 0) {
            std::lock_guard<std::shared_mutex> guard(g_lock);
            for (size_t k = 0; k < entries.size(); ++k) {
                if (!entries[k].revents) continue;
                const EventState& ev = g_events[reinterpret_cast<UINT_PTR>(events[index[k]])];
                auto st = g_sockets.find(ev.socket);
                if (st != g_sockets.end() &&
                    Pending(ev.socket, st->second, ev.mask, entries[k].revents, nullptr, false))
                    return WSA_WAIT_EVENT_0 + index[k];
                quiet[index[k]] = true;
            }
            continue;
        }
        if (waitMs == 0) return WSA_WAIT_TIMEOUT;
    }
}

int WSAEnumNetworkEvents(SOCKET s, WSAEVENT e, LPWSANETWORKEVENTS out) {
    if (!Started()) return SOCKET_ERROR;
    if (!out) return Fail(WSAEFAULT);
    LONG mask;
    {
        std::lock_guard<std::shared_mutex> guard(g_lock);
        SocketState* st = Find(s);
        if (!st) return SOCKET_ERROR;
        auto it = g_events.find(reinterpret_cast<UINT_PTR>(e));
        mask = it != g_events.end() && it->second.socket == s ? it->second.mask : 0;
        std::memset(out, 0, sizeof *out);
        if (!mask) return 0;
        PollEntry entry{Fd(s), PollMask(*st, mask), 0};
        // poll with no wait under the lock: the state it reads stays ours.
        if (Poll(&entry, 1, 0) < 0) return Fail(WSAENOTSOCK);
        out->lNetworkEvents = Pending(s, *st, mask, entry.revents, out, true);
    }
    return 0;
}
