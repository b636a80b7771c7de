// One network endpoint of a port instance: a TCP connection made to a peer,
// a listening socket with its accept thread, an accepted client, or a UDP
// socket with a fixed peer. It moves bytes and reports what happens on the
// socket to its owner bridge; the bridge decides what that means.
#pragma once

#include "platform/platform.h"
#include "platform/net/Winsock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class LineBridge;

enum NetKind { NET_TCP = 1, NET_UDP = 2 };

class NetLink {
public:
    NetLink();
    ~NetLink();
    NetLink(const NetLink&) = delete;
    NetLink& operator=(const NetLink&) = delete;

    int Connect(const std::u16string& host, WORD port, int kind);
    int Listen(WORD port, int queueLength, int kind);
    int Attach(SOCKET socket, int kind);
    SOCKET Detach();
    int CloseLink(bool notify);
    bool IsOpen();
    // Byte counts; 0 when nothing could be sent or read, -1 without a socket.
    int Write(const BYTE* data, int length, bool noWait);
    int Read(BYTE* buffer, int size, bool noWait);
    int SetNagle(bool on);
    void StartReader();
    void StopReader();
    // Sets the UDP peer (host and port); 0 when the name does not resolve.
    int SetPeer(const std::u16string& host, WORD port);

    void SetOwner(LineBridge* owner) { m_owner = owner; }
    LineBridge* Owner() const { return m_owner; }
    std::recursive_mutex& Lock() { return m_lock; }
    bool HasSocket();
    int Kind() const { return m_kind; }
    WORD Port() const { return m_port; }
    const std::u16string& Host() const { return m_host; }
    void SetHostPort(const std::u16string& host, WORD port) {
        m_host = host;
        m_port = port;
    }

    // Settings of the instance.
    bool nagle = true;
    // Address the listening and UDP sockets bind to: loopback unless set.
    uint32_t bindAddress = htonl(INADDR_LOOPBACK);
    DWORD connectTimeout = 5000;
    // Holds on a client link beside its bridge's list: the accept step and
    // the reader thread each hold it while they use it. A link the bridge
    // let go (orphaned) is freed by whoever drops the last hold.
    std::atomic<int> references{0};
    std::atomic<bool> orphaned{false};
    static void Release(NetLink* link);

private:
    static DWORD WINAPI AcceptMain(LPVOID self);
    struct ReaderStart {
        NetLink* link;
        HANDLE run;
    };
    static DWORD WINAPI ReaderMain(LPVOID parameter);
    void RenewRunEvent();
    void OnConnected();

    std::recursive_mutex m_lock;
    std::atomic<SOCKET> m_socket{INVALID_SOCKET};
    int m_kind = NET_TCP;
    uint32_t m_peerAddress = 0;
    WORD m_peerPort = 0;  // network order
    std::u16string m_host;
    WORD m_port = 0;
    int m_queueLength = 0;
    HANDLE m_acceptThread = nullptr;
    DWORD m_acceptThreadId = 0;
    HANDLE m_readerThread = nullptr;
    HANDLE m_runEvent = nullptr;
    LineBridge* m_owner = nullptr;
    // A peer that cannot be reached is logged once, not at every attempt,
    // until a connection is made again.
    bool m_unreachableLogged = false;
};
