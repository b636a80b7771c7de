// Sockets over the platform's Winsock layer, proxy connection (SOCKS 4/4a,
// SOCKS 5 with user name and password, HTTP CONNECT with Basic
// authentication) and the jobs' wake-up.
#include "platform/platform.h"

#include "runtime/msgconnect/MCSocket.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace MsgConnect {

std::string FormatAddress(uint32_t n) {
    const auto* b = reinterpret_cast<const uint8_t*>(&n);
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

namespace {

std::string Base64(const std::string& in) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        for (int k = 3; k >= 0; --k) out += alphabet[(v >> (6 * k)) & 63];
    }
    if (i + 1 == in.size()) {
        const uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        const uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool IsDotted(const std::string& host) { return !host.empty() && inet_addr(host.c_str()) != INADDR_NONE; }

sockaddr_in Address(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    return a;
}

}  // namespace

MCSocket::MCSocket() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 0), &data) != 0) throw EMCError(MCError_WinsockStartup);
    m_buffer = static_cast<uint8_t*>(AllocBuffer(512));
    m_bufferCapacity = 512;
}

MCSocket::~MCSocket() {
    if (m_handle != INVALID_SOCKET) closesocket(m_handle);
    free(m_buffer);
    WSACleanup();
}

MCStdSocket::~MCStdSocket() { Close(true); }

uint32_t MCSocket::Resolve(const std::string& host) {
    uint32_t address = 0;
    if (host.empty() || !plat::ResolveHostV4(host.c_str(), &address)) throw EMCError(MCError_InvalidAddress);
    return address;
}

void MCSocket::SetLocalAddress(const char* address) {
    if (m_state != ssClosed && m_state != ssCreated && m_state != ssConnected) throw EMCError(MCError_WrongSocketState);
    m_localAddress = address ? address : "";
}
void MCSocket::SetLocalPort(uint16_t port) {
    if (m_state != ssClosed && m_state != ssCreated) throw EMCError(MCError_WrongSocketState);
    m_localPort = port;
}
void MCSocket::SetRemoteAddress(const char* address) {
    if (m_state != ssClosed && m_state != ssCreated) throw EMCError(MCError_WrongSocketState);
    m_remoteAddress = address ? address : "";
}
void MCSocket::SetRemotePort(uint16_t port) {
    if (m_state != ssClosed && m_state != ssCreated) throw EMCError(MCError_WrongSocketState);
    m_remotePort = port;
}

int MCSocket::Create(int kind, bool now) {
    if (m_state != ssClosed) throw EMCError(MCError_WrongSocketState);
    m_state = ssCreating;
    if (!now) {
        m_state = ssCreated;
        return 0;
    }
    const SOCKET s = socket(AF_INET, kind == skDatagram ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        m_state = ssClosed;
        return WSAGetLastError();
    }
    if (m_closeDuringCreate) {
        closesocket(s);
        m_closeDuringCreate = false;
        m_state = ssClosed;
        return 0;
    }
    m_handle = s;
    m_state = ssCreated;
    return 0;
}

void MCSocket::Close(bool graceful) {
    if (m_handle != INVALID_SOCKET) {
        if (graceful) shutdown(m_handle, SD_BOTH);
        closesocket(m_handle);
        m_handle = INVALID_SOCKET;
        m_state = ssClosed;
    } else if (m_state == ssCreating)
        m_closeDuringCreate = true;
    else
        m_state = ssClosed;
    m_bufferFill = 0;
}

void MCSocket::FillLocal() {
    sockaddr_in a{};
    int len = sizeof a;
    if (getsockname(m_handle, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        m_localAddress = FormatAddress(a.sin_addr.s_addr);
        m_localPort = ntohs(a.sin_port);
    }
}

int MCSocket::Bind() {
    if (m_handle == INVALID_SOCKET) {
        m_handle = socket(AF_INET, SOCK_STREAM, 0);
        if (m_handle == INVALID_SOCKET) throw EMCError(MCError_InvalidSocket);
    }
    if (m_state != ssCreated) throw EMCError(MCError_WrongSocketState);
    const std::string local = m_localAddress.empty() ? "0.0.0.0" : m_localAddress;
    const uint32_t address = IsDotted(local) ? inet_addr(local.c_str()) : Resolve(local);
    const sockaddr_in a = Address(address, m_localPort);
    if (bind(m_handle, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return WSAGetLastError();
    if (address == 0 || m_localPort == 0) FillLocal();
    m_state = ssBound;
    return 0;
}

int MCSocket::Listen(int backlog) {
    if (m_handle == INVALID_SOCKET) throw EMCError(MCError_InvalidSocket);
    if (m_state == ssCreated) {
        if (const int r = Bind()) return r;
    }
    if (m_state != ssCreated && m_state != ssBound) throw EMCError(MCError_WrongSocketState);
    if (listen(m_handle, std::min(backlog, 5)) != 0) return WSAGetLastError();
    m_state = ssListening;
    m_serverSide = true;
    return 0;
}

MCSocket* MCSocket::Accept() {
    sockaddr_in a{};
    const SOCKET s = Take(a);
    return s == INVALID_SOCKET ? nullptr : Adopt(s, a);
}

SOCKET MCSocket::Take(sockaddr_in& a) {
    if (m_state != ssListening) throw EMCError(MCError_WrongSocketState);
    a = sockaddr_in{};
    int len = sizeof a;
    return accept(m_handle, reinterpret_cast<sockaddr*>(&a), &len);
}

MCSocket* MCSocket::Adopt(SOCKET s, const sockaddr_in& a) {
    MCSocket* c;
    try {
        c = Clone();
    } catch (...) {
        closesocket(s);
        throw;
    }
    c->m_handle = s;
    c->m_remoteAddress = FormatAddress(a.sin_addr.s_addr);
    c->m_remotePort = ntohs(a.sin_port);
    c->m_localAddress = m_localAddress;
    c->m_localPort = m_localPort;
    c->FillLocal();
    c->m_serverSide = true;
    c->m_state = ssConnected;
    return c;
}

int MCSocket::ConnectBlocking() {
    m_serverSide = false;
    if (m_handle == INVALID_SOCKET) {
        m_handle = socket(AF_INET, SOCK_STREAM, 0);
        if (m_handle == INVALID_SOCKET) throw EMCError(MCError_InvalidSocket);
    }
    if (m_state != ssCreated) throw EMCError(MCError_WrongSocketState);
    const sockaddr_in a = Address(Resolve(m_remoteAddress), m_remotePort);
    if (connect(m_handle, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return WSAGetLastError();
    m_state = ssConnected;
    if (m_localAddress.empty() || m_localPort == 0) FillLocal();
    return 0;
}

int MCSocket::ConnectNonBlocking() {
    m_serverSide = false;
    if (m_handle == INVALID_SOCKET) {
        m_handle = socket(AF_INET, SOCK_STREAM, 0);
        if (m_handle == INVALID_SOCKET) throw EMCError(MCError_InvalidSocket);
    }
    if (m_state != ssCreated) throw EMCError(MCError_WrongSocketState);
    m_resolved = 0xFFFFFFFFu;
    m_resolved = Resolve(m_remoteAddress);
    const sockaddr_in a = Address(m_resolved, m_remotePort);
    ULONG on = 1;
    ioctlsocket(m_handle, LONG(FIONBIO), &on);
    if (connect(m_handle, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        OnConnectComplete();
        return 0;
    }
    const int e = WSAGetLastError();
    if (e == WSAEISCONN) {
        OnConnectComplete();
        return 0;
    }
    if (e == WSAEWOULDBLOCK || e == WSAEINPROGRESS) {
        m_state = ssConnecting;
        return 0;
    }
    m_state = ssCreated;
    return e;
}

void MCSocket::OnConnectComplete() {
    m_state = ssConnected;
    if (m_localAddress.empty() || m_localPort == 0) FillLocal();
}

int MCSocket::ConnectAndWait(MCWakeUp* wake, DWORD timeout) {
    const int r = ConnectNonBlocking();
    const DWORD start = GetTickCount();
    while (r == 0 && m_state == ssConnecting) {
        const DWORD spent = GetTickCount() - start;
        if (timeout && spent >= timeout) break;
        plat::SocketWait w[2] = {{m_handle, false, true, true, false, false, false}};
        size_t n = 1;
        if (wake && wake->Handle() != INVALID_SOCKET)
            w[n++] = {wake->Handle(), true, false, false, false, false, false};
        const int ready = plat::WaitSockets(w, n, timeout ? timeout - spent : INFINITE);
        if (ready == SOCKET_ERROR) throw EMCError(MCError_Unexpected);
        if (ready == 0) continue;
        if (w[0].writable || w[0].failed) {
            int error = 0, len = sizeof error;
            getsockopt(m_handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len);
            if (error == 0 && !w[0].failed) OnConnectComplete();
            break;
        }
        if (n > 1 && w[1].readable && wake->Read() <= 0) break;
    }
    if (m_state == ssConnected) return 1;
    Close(false);
    return WSAETIMEDOUT;
}

int MCSocket::Connect() {
    if (m_useSocks) return ConnectSocks(nullptr, 2147483647) ? 0 : WSAETIMEDOUT;
    if (m_useHttpProxy) return ConnectHttpProxy(nullptr, 2147483647) ? 0 : WSAETIMEDOUT;
    return ConnectBlocking();
}

int MCSocket::ConnectTimed(MCWakeUp* wake, DWORD timeout) {
    m_serverSide = false;
    if (m_useSocks) return ConnectSocks(wake, timeout) ? 1 : 0;
    if (m_useHttpProxy) return ConnectHttpProxy(wake, timeout) ? 1 : 0;
    if (timeout < 1) return ConnectBlocking() == 0 ? 1 : 0;
    return ConnectAndWait(wake, timeout) == 1 ? 1 : 0;
}

int MCSocket::ReceiveRaw(void* buffer, int n, int& received) {
    received = 0;
    if (m_state != ssConnected) throw EMCError(MCError_WrongSocketState);
    if (!buffer || n < 1) return 0;
    if (m_bufferFill > 0) {
        const int take = std::min(n, m_bufferFill);
        memcpy(buffer, m_buffer, size_t(take));
        memmove(m_buffer, m_buffer + take, size_t(m_bufferFill - take));
        m_bufferFill -= take;
        received = take;
        return 0;
    }
    const int r = recv(m_handle, static_cast<char*>(buffer), n, 0);
    if (r == SOCKET_ERROR) return WSAGetLastError();
    received = r;
    return 0;
}

int MCSocket::SendRaw(const void* buffer, int n, int& sent) {
    sent = 0;
    if (m_state != ssConnected) throw EMCError(MCError_WrongSocketState);
    const int r = send(m_handle, static_cast<const char*>(buffer), n, 0);
    if (r == SOCKET_ERROR) return WSAGetLastError();
    sent = r;
    return 0;
}

int MCSocket::ReceiveFrom(void* buffer, int n, int& received, std::string& host, uint16_t& port) {
    received = 0;
    if (m_state == ssConnected) {
        host = m_remoteAddress;
        port = m_remotePort;
        return Receive(buffer, n, received);
    }
    if (m_state != ssBound) throw EMCError(MCError_WrongSocketState);
    sockaddr_in a{};
    int len = sizeof a;
    const int r = recvfrom(m_handle, static_cast<char*>(buffer), n, 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (r == SOCKET_ERROR) return WSAGetLastError();
    received = r;
    host = FormatAddress(a.sin_addr.s_addr);
    port = ntohs(a.sin_port);
    return 0;
}

void MCSocket::PushBack(const void* bytes, int n) {
    if (!m_buffer) throw EMCError(MCError_WrongSocketState);
    if (n < 1) return;
    if (m_bufferFill + n > m_bufferCapacity) {
        auto* grown = static_cast<uint8_t*>(AllocBuffer(int64_t(m_bufferFill) + n));
        memcpy(grown, m_buffer, size_t(m_bufferFill));
        free(m_buffer);
        m_buffer = grown;
        m_bufferCapacity = m_bufferFill + n;
    }
    memmove(m_buffer + n, m_buffer, size_t(m_bufferFill));
    memcpy(m_buffer, bytes, size_t(n));
    m_bufferFill += n;
}

int MCSocket::SetReuseAddress() {
    const int on = 1;
    if (setsockopt(m_handle, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return WSAGetLastError();
    return 0;
}

int MCSocket::JoinGroup(const char* group, const char* interfaceAddress) {
    if (m_state != ssBound) throw EMCError(MCError_WrongSocketState);
    ip_mreq m{};
    m.imr_multiaddr.s_addr = Resolve(group ? group : "");
    m.imr_interface.s_addr = Resolve(interfaceAddress && *interfaceAddress ? interfaceAddress : "0.0.0.0");
    if (setsockopt(m_handle, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&m), sizeof m) != 0)
        return WSAGetLastError();
    return 0;
}

int MCSocket::SetMulticastOptions(const char* interfaceAddress, uint8_t ttl, uint8_t loop) {
    const uint32_t address = Resolve(interfaceAddress && *interfaceAddress ? interfaceAddress : "0.0.0.0");
    const int values[3] = {int(address), ttl, loop};
    const int names[3] = {IP_MULTICAST_IF, IP_MULTICAST_TTL, IP_MULTICAST_LOOP};
    for (int i = 0; i < 3; ++i)
        if (setsockopt(m_handle, IPPROTO_IP, names[i], reinterpret_cast<const char*>(&values[i]), sizeof(int)) != 0)
            return WSAGetLastError();
    return 0;
}

int MCSocket::SetBroadcast(bool on) {
    const int v = on ? 1 : 0;
    if (setsockopt(m_handle, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&v), sizeof v) != 0)
        return WSAGetLastError();
    return 0;
}

int MCSocket::SendTo(const void* buffer, int n, const char* host, uint16_t port, int& sent) {
    sent = 0;
    if (m_state == ssConnected) return Send(buffer, n, sent);
    const std::string h = host ? host : "";
    const uint32_t address = h == "255.255.255.255" ? 0xFFFFFFFFu : Resolve(h);
    const sockaddr_in a = Address(address, port);
    const int r =
        sendto(m_handle, static_cast<const char*>(buffer), n, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    if (r == SOCKET_ERROR) return WSAGetLastError();
    sent = r;
    if (m_state == ssCreated) {
        FillLocal();
        m_state = ssBound;
    }
    return 0;
}

// Proxies.

int MCSocket::ConnectToProxy(const std::string& host, uint16_t port, MCWakeUp* wake, DWORD timeout) {
    const std::string target = m_remoteAddress;
    const uint16_t targetPort = m_remotePort;
    m_remoteAddress = host;
    m_remotePort = port;
    int r = 0;
    try {
        r = ConnectAndWait(wake, timeout);
    } catch (...) {
        m_remoteAddress = target;
        m_remotePort = targetPort;
        throw;
    }
    m_remoteAddress = target;
    m_remotePort = targetPort;
    return r;
}

int MCSocket::ProxyExchange(const std::string& request, std::string& reply, DWORD timeout, MCWakeUp* wake) {
    const DWORD start = GetTickCount();
    for (int phase = 0; phase < 2; ++phase) {
        for (;;) {
            const DWORD spent = GetTickCount() - start;
            if (spent >= timeout) return 0;
            plat::SocketWait w[2] = {{m_handle, phase == 1, phase == 0, true, false, false, false}};
            size_t n = 1;
            if (wake && wake->Handle() != INVALID_SOCKET)
                w[n++] = {wake->Handle(), true, false, false, false, false, false};
            const int ready = plat::WaitSockets(w, n, timeout - spent);
            if (ready == SOCKET_ERROR) return 0;
            if (ready == 0) continue;
            if (n > 1 && w[1].readable) {
                if (wake->Read() <= 0) return -1;
                continue;
            }
            if (w[0].failed && !w[0].readable) return 0;
            break;
        }
        if (phase == 0) {
            int sent = 0;
            if (SendRaw(request.data(), int(request.size()), sent) != 0 || sent != int(request.size())) return 0;
        } else {
            char buf[1024];
            int got = 0;
            if (ReceiveRaw(buf, sizeof buf, got) != 0 || got < 1) return 0;
            reply.assign(buf, size_t(got));
        }
    }
    return 1;
}

bool MCSocket::ConnectSocks(MCWakeUp* wake, DWORD timeout) {
    if (ConnectToProxy(m_socksHost, m_socksPort, wake, timeout) != 1) return false;
    const std::string target = m_remoteAddress;
    const uint16_t port = m_remotePort;
    auto exchange = [&](const std::string& request) {
        std::string reply;
        const int r = ProxyExchange(request, reply, timeout, wake);
        if (r == 0) throw EMCError(MCProxy_Exchange);
        if (r < 0) throw EMCError(MCProxy_Interrupted);
        return reply;
    };
    auto portBytes = [&] { return std::string{char(port >> 8), char(port & 0xFF)}; };
    auto addressBytes = [](uint32_t a) { return std::string(reinterpret_cast<const char*>(&a), 4); };
    try {
        if (m_socksVersion == 1) {
            const bool auth = m_socksAuthentication == 1;
            std::string reply = exchange(auth ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3));
            if (reply.size() < 2 || uint8_t(reply[1]) == 0xFF) throw EMCError(MCProxy_NoMethod);
            if (reply[1] == 0x02) {
                if (m_socksUser.size() > 255 || m_socksPassword.size() > 255) throw EMCError(MCProxy_AuthFailed);
                std::string sub = "\x01";
                sub += char(m_socksUser.size());
                sub += m_socksUser;
                sub += char(m_socksPassword.size());
                sub += m_socksPassword;
                reply = exchange(sub);
                if (reply.size() < 2 || reply[1] != 0) throw EMCError(MCProxy_AuthFailed);
            }
            std::string request("\x05\x01\x00", 3);
            if (IsDotted(target))
                request += '\x01' + addressBytes(inet_addr(target.c_str()));
            else if (m_socksResolveRemotely) {
                if (target.size() > 255) throw EMCError(MCError_InvalidAddress);
                request += '\x03';
                request += char(target.size());
                request += target;
            } else
                request += '\x01' + addressBytes(Resolve(target));
            request += portBytes();
            reply = exchange(request);
            if (reply.size() < 10) throw EMCError(503);
            const int code = uint8_t(reply[1]);
            if (code != 0) throw EMCError(code >= 1 && code <= 8 ? 502 + code : 0);
            size_t length;
            switch (reply[3]) {
            case 0x01: length = 10; break;
            case 0x03: length = 7 + uint8_t(reply[4]); break;
            case 0x04: length = 22; break;
            default: throw EMCError(503);
            }
            if (reply.size() > length) PushBack(reply.data() + length, int(reply.size() - length));
        } else {
            std::string request("\x04\x01", 2);
            request += portBytes();
            const bool remote = !IsDotted(target) && m_socksResolveRemotely;
            request += remote ? std::string("\x00\x00\x00\xFF", 4)
                              : addressBytes(IsDotted(target) ? inet_addr(target.c_str()) : Resolve(target));
            request += m_socksUser;
            request += '\0';
            if (remote) {
                request += target;
                request += '\0';
            }
            const std::string reply = exchange(request);
            if (reply.size() < 8 || uint8_t(reply[1]) != 90) throw EMCError(MCProxy_Socks4Refused);
            if (reply.size() > 8) PushBack(reply.data() + 8, int(reply.size() - 8));
        }
    } catch (EMCError&) {
        if (m_state == ssConnected) Close(false);
        throw;
    }
    return true;
}

bool MCSocket::ConnectHttpProxy(MCWakeUp* wake, DWORD timeout) {
    if (ConnectToProxy(m_httpProxyHost, m_httpProxyPort, wake, timeout) != 1) throw EMCError(MCProxy_HttpNotConnected);
    try {
        char head[600];
        snprintf(head, sizeof head, "CONNECT %.255s:%d HTTP/1.0\r\nUser-agent: MsgConnect\r\n", m_remoteAddress.c_str(),
                 int(m_remotePort));
        std::string request = head;
        if (m_httpProxyAuthentication == 1 && !m_httpProxyUser.empty() && !m_httpProxyPassword.empty())
            request += "Proxy-Authorization: Basic " + Base64(m_httpProxyUser + ":" + m_httpProxyPassword) + "\r\n";
        request += "\r\n";
        std::string reply;
        const int r = ProxyExchange(request, reply, timeout, wake);
        if (r == 0) throw EMCError(MCProxy_Exchange);
        if (r < 0) throw EMCError(MCProxy_Interrupted);
        if (reply.size() < 12) throw EMCError(MCProxy_HttpRefused);
        int major = 0, minor = 0, status = 0;
        const std::string first = reply.substr(0, 12);
        if (sscanf(first.c_str(), "HTTP/%d.%d %d", &major, &minor, &status) != 3 || major != 1 ||
            (minor != 0 && minor != 1))
            throw EMCError(MCProxy_HttpRefused);
        if (status == 407) throw EMCError(MCProxy_HttpAuthRequired);
        if (status != 200) throw EMCError(MCProxy_HttpRefused);
        const size_t end = reply.find("\r\n\r\n");
        if (end != std::string::npos && end + 4 < reply.size())
            PushBack(reply.data() + end + 4, int(reply.size() - end - 4));
    } catch (EMCError&) {
        if (m_state == ssConnected) Close(false);
        throw;
    }
    return true;
}

// Wake-up.

MCWakeUp::~MCWakeUp() {
    if (m_handle != INVALID_SOCKET) closesocket(m_handle);
    if (m_started) WSACleanup();
}

void MCWakeUp::Open() {
    // The socket layer stays started while the handle lives, as for a socket.
    if (!m_started) {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 0), &data) != 0) throw EMCError(MCError_WinsockStartup);
        m_started = true;
    }
    const SOCKET fresh = plat::CreateWakeHandle();
    if (fresh == INVALID_SOCKET) throw EMCError(WSAGetLastError());
    SOCKET old;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        old = m_handle;
        m_handle = fresh;
        m_bytes.clear();
    }
    if (old != INVALID_SOCKET) closesocket(old);
}

bool MCWakeUp::Post(uint8_t byte) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_handle == INVALID_SOCKET) return false;
    // The byte is queued before the handle counts it: a reader that takes
    // a count finds its byte.
    m_bytes.push_back(byte);
    if (plat::PostWakeHandle(m_handle)) return true;
    m_bytes.pop_back();
    return false;
}

int MCWakeUp::Read() {
    if (m_handle == INVALID_SOCKET || !plat::TakeWakeHandle(m_handle)) return -1;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bytes.empty()) return -1;
    const int byte = m_bytes.front();
    m_bytes.pop_front();
    return byte;
}

MCSocketJob::~MCSocketJob() = default;

void MCSocketJob::Initialize() {
    m_wakePending = false;
    m_wake.Open();
}

void MCSocketJob::Wake(uint8_t byte) {
    if (!m_wake.IsOpen()) return;
    // The close request always goes: it is no mere look-again.
    if (byte != 0 && m_wakePending.exchange(true)) return;
    if (!m_wake.Post(byte)) m_wakePending = false;
}

int MCSocketJob::ReadWakeByte() {
    // Cleared before the read: a wake-up after it posts its own byte.
    m_wakePending = false;
    return m_wake.Read();
}

}  // namespace MsgConnect
