// The framework's socket: an explicit state, its own address fields, a
// push-back receive buffer, connection through a SOCKS or HTTP proxy, and
// datagram operations. Jobs get a wake-up handle through which other
// threads wake them.
#pragma once

#include "platform/net/Winsock.h"
#include "runtime/msgconnect/MCUtils.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace MsgConnect {

enum MCSocketState {
    ssClosed = 0,
    ssCreating = 1,
    ssCreated = 2,
    ssBound = 3,
    ssConnected = 4,
    ssListening = 5,
    ssConnecting = 6,
};

enum MCSocketKind { skStream = 0, skDatagram = 1 };

// The proxy codes of a failed proxy connection (they share the text of
// codes without one).
enum : int {
    MCProxy_Exchange = 0,
    MCProxy_Interrupted = -1,
    MCProxy_NoMethod = 501,
    MCProxy_AuthFailed = 502,
    MCProxy_Socks4Refused = 504,
    MCProxy_HttpNotConnected = 550,
    MCProxy_HttpAuthRequired = 551,
    MCProxy_HttpRefused = 552,
};

// A thread's wake-up: other threads post bytes; the thread's socket wait
// sees Handle() readable while one is waiting and reads them one at a time
// in the order they were posted. 0 asks the thread to close its
// connection, any other value only wakes it.
class MCWakeUp {
public:
    MCWakeUp() = default;
    ~MCWakeUp();
    MCWakeUp(const MCWakeUp&) = delete;
    MCWakeUp& operator=(const MCWakeUp&) = delete;

    // A fresh handle, without the bytes of the one before; raises the
    // Winsock error as the code. Open and Read are the waiting thread's;
    // any thread may post, also while it opens.
    void Open();
    bool IsOpen() const { return m_handle != INVALID_SOCKET; }
    SOCKET Handle() const { return m_handle; }
    bool Post(uint8_t byte);
    // The first waiting byte; -1 when none is waiting.
    int Read();

private:
    std::mutex m_lock;
    SOCKET m_handle = INVALID_SOCKET;
    std::deque<uint8_t> m_bytes;
    bool m_started = false;
};

class MCSocket : public MCObject {
public:
    MCSocket();
    ~MCSocket() override;
    MCSocket(const MCSocket&) = delete;
    MCSocket& operator=(const MCSocket&) = delete;

    virtual MCSocket* Clone() = 0;
    // State 5 or EMCError 202; null when accept fails.
    virtual MCSocket* Accept();
    // Accept in two halves, for a listener that must keep its short queue
    // empty and leaves the rest to another thread: Take answers the handle
    // of a waiting connection and its far end (INVALID_SOCKET when none
    // waits or on failure, the code in WSAGetLastError); Adopt makes the
    // socket of this one's class for it.
    SOCKET Take(sockaddr_in& remote);
    MCSocket* Adopt(SOCKET handle, const sockaddr_in& remote);
    virtual int ServerHandshake() { return 0; }
    // 1 connected, else 10060 (the socket is closed then).
    virtual int ConnectAndWait(MCWakeUp* wake, DWORD timeout);
    virtual int Bind();
    virtual void Close(bool graceful);
    virtual int Connect();
    virtual int ConnectTimed(MCWakeUp* wake, DWORD timeout);
    virtual void OnConnectComplete();
    virtual bool HasBufferedData() const { return m_bufferFill > 0; }
    // 0 or the Winsock error.
    virtual int Create(int kind, bool now);
    virtual int ReceiveRaw(void* buffer, int n, int& received);
    virtual int SendRaw(const void* buffer, int n, int& sent);
    virtual int Listen(int backlog);
    virtual int Receive(void* buffer, int n, int& received) { return ReceiveRaw(buffer, n, received); }
    virtual int ReceiveFrom(void* buffer, int n, int& received, std::string& host, uint16_t& port);
    virtual void PushBack(const void* bytes, int n);
    virtual int SetReuseAddress();
    virtual int Send(const void* buffer, int n, int& sent) { return SendRaw(buffer, n, sent); }
    virtual int SendTo(const void* buffer, int n, const char* host, uint16_t port, int& sent);
    // Bound sockets only (else 202); 0 or the Winsock error.
    virtual int JoinGroup(const char* group, const char* interfaceAddress);
    // Stops at the first option that fails and answers its Winsock error.
    virtual int SetMulticastOptions(const char* interfaceAddress, uint8_t ttl, uint8_t loop);
    int SetBroadcast(bool on);
    int ConnectNonBlocking();
    int ConnectBlocking();
    // Raise the proxy codes; true when connected through the proxy.
    bool ConnectSocks(MCWakeUp* wake, DWORD timeout);
    bool ConnectHttpProxy(MCWakeUp* wake, DWORD timeout);

    SOCKET Handle() const { return m_handle; }
    bool IsServerSide() const { return m_serverSide; }
    int State() const { return m_state; }
    // The address record of the last connect never resolved.
    bool RemoteUnresolved() const { return m_resolved == 0xFFFFFFFFu; }

    // Raise 202 in states that do not allow the change.
    void SetLocalAddress(const char* address);
    void SetLocalPort(uint16_t port);
    void SetRemoteAddress(const char* address);
    void SetRemotePort(uint16_t port);
    const std::string& LocalAddress() const { return m_localAddress; }
    uint16_t LocalPort() const { return m_localPort; }
    const std::string& RemoteAddress() const { return m_remoteAddress; }
    uint16_t RemotePort() const { return m_remotePort; }

    // Proxy settings, copied from the transport before each connection.
    bool m_useSocks = false;
    std::string m_socksHost;
    uint16_t m_socksPort = 1080;
    std::string m_socksUser, m_socksPassword;
    int m_socksVersion = 1;  // 1: version 5, else version 4
    int m_socksAuthentication = 0;
    bool m_socksResolveRemotely = false;
    bool m_useHttpProxy = false;
    std::string m_httpProxyHost;
    uint16_t m_httpProxyPort = 4080;
    int m_httpProxyAuthentication = 0;
    std::string m_httpProxyUser, m_httpProxyPassword;

protected:
    // Resolves a host (dotted or by name); EMCError 204 when it does not.
    static uint32_t Resolve(const std::string& host);
    void FillLocal();
    // Sends the request and receives one answer of at most 1024 bytes;
    // 1 done, 0 failed, -1 interrupted by the wake-up.
    int ProxyExchange(const std::string& request, std::string& reply, DWORD timeout, MCWakeUp* wake);
    // Connects to the proxy itself instead of the target.
    int ConnectToProxy(const std::string& host, uint16_t port, MCWakeUp* wake, DWORD timeout);

    bool m_closeDuringCreate = false;
    // Other threads look at it while they search the connections.
    std::atomic<bool> m_serverSide{false};
    std::string m_localAddress;
    uint16_t m_localPort = 0;
    std::string m_remoteAddress;
    uint16_t m_remotePort = 0;
    SOCKET m_handle = INVALID_SOCKET;
    int m_state = ssClosed;
    uint8_t* m_buffer = nullptr;
    int m_bufferFill = 0;
    int m_bufferCapacity = 0;
    uint32_t m_resolved = 0;
};

class MCStdSocket : public MCSocket {
public:
    ~MCStdSocket() override;
    MCSocket* Clone() override { return new MCStdSocket; }
};

class MCStdSocketFactory {
public:
    virtual ~MCStdSocketFactory() = default;
    virtual MCSocket* CreateClientSocket() { return new MCStdSocket; }
    virtual MCSocket* CreateServerSocket() { return new MCStdSocket; }
    // Told of every socket made: (user value, factory, socket, 1 listening).
    void (*m_onCreate)(void* userData, MCStdSocketFactory* factory, MCSocket* socket, int listening) = nullptr;
    void* m_createUserData = nullptr;
};

// A job with a wake-up: a thread posts one byte; 0 asks the job to close
// its connection, any other value only wakes it.
class MCSocketJob : public MCThreadJob {
public:
    ~MCSocketJob() override;
    // Raises the Winsock error as the code when a step fails.
    virtual void Initialize();
    void Wake(uint8_t byte);
    // Reads one waiting byte; -1 when none could be read.
    int ReadWakeByte();

protected:
    MCWakeUp m_wake;
    // A wake-up byte sent and not yet read: the job looks at all its work
    // when it reads it, so further wake-ups until then add nothing.
    std::atomic<bool> m_wakePending{false};
};

std::string FormatAddress(uint32_t networkOrder);

}  // namespace MsgConnect
