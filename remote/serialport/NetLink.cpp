// The network link. Its threads work on duplicates of the run event; a new
// connect or listen renews the event, so the threads of an earlier
// connection see theirs reset and end. Connects have a time limit.
#include "platform/platform.h"

#include "remote/serialport/FileLogger.h"
#include "remote/serialport/LineBridge.h"
#include "remote/serialport/NetLink.h"

#include <utility>
#include <vector>

namespace {

// Guards g_links, the count of live NetLink objects: the first one starts Winsock and the last one
// to go cleans it up.
std::mutex g_winsockLock;
int g_links = 0;

bool Readable(SOCKET s, DWORD ms) { return plat::WaitSocket(s, false, ms) == 1; }

bool Writable(SOCKET s, DWORD ms) { return plat::WaitSocket(s, true, ms) == 1; }

void Info(const std::u16string& text) {
    if (FileLogger::Instance().Wants(LOG_INFO)) FileLogger::Instance().Log(text, LOG_INFO);
}

}  // namespace

NetLink::NetLink() {
    std::lock_guard<std::mutex> guard(g_winsockLock);
    if (g_links++ == 0) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    // Manual-reset and signalled from the start: signalled means "keep running", so several
    // threads can poll it without using it up, and a reset is the request to stop.
    m_runEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
}

NetLink::~NetLink() {
    m_owner = nullptr;  // the owner receives no events from here on
    // With the owner cleared, this only stops the threads and frees the socket. It must come
    // before WSACleanup, which ends socket use for the whole process.
    CloseLink(true);
    if (m_runEvent) CloseHandle(m_runEvent);
    std::lock_guard<std::mutex> guard(g_winsockLock);
    if (--g_links == 0) WSACleanup();
}

bool NetLink::HasSocket() { return m_socket != INVALID_SOCKET; }

// Looks at kind and socket alone, so a listening TCP link counts as open too.
bool NetLink::IsOpen() { return (m_kind == NET_TCP || m_kind == NET_UDP) && m_socket != INVALID_SOCKET; }

// The reset comes before the close because the threads' duplicates refer to the same event object:
// closing this handle alone would leave theirs signalled and the old threads running. Called with
// the link lock held.
void NetLink::RenewRunEvent() {
    if (m_runEvent) {
        ResetEvent(m_runEvent);
        CloseHandle(m_runEvent);
    }
    m_runEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
}

// Records the datagram peer without making a socket. A name that does not resolve leaves address 0
// and returns 0. The port is kept in network order, as Write copies it into the address and Read
// compares it with a sender's.
int NetLink::SetPeer(const std::u16string& host, WORD port) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_kind = NET_UDP;
    m_host = host;
    m_port = port;
    uint32_t address = 0;
    const bool resolved = !host.empty() && plat::ResolveHostV4(plat::ToUtf8(host).c_str(), &address);
    m_peerAddress = resolved ? address : 0;
    m_peerPort = htons(port);
    return resolved ? 1 : 0;
}

// Closes an existing connection first, even if the host then turns out to be empty. Host and port
// are stored for TCP only once the connection stands.
int NetLink::Connect(const std::u16string& host, WORD port, int kind) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_socket != INVALID_SOCKET) CloseLink(true);
    if (m_socket != INVALID_SOCKET || host.empty()) return 0;
    RenewRunEvent();
    m_kind = kind;
    const std::string name = plat::ToUtf8(host.substr(0, 255));
    // Datagrams need no handshake: the result is 1 even when the name did not resolve, and
    // OnNetConnected is not called.
    if (kind == NET_UDP) return SetPeer(host, port) || true;
    uint32_t address = 0;
    if (!plat::ResolveHostV4(name.c_str(), &address)) {
        // One line per run of failures, since the reconnect thread comes back about every 200 ms;
        // a successful connect arms the message again.
        if (!m_unreachableLogged) {
            m_unreachableLogged = true;
            Info(u"Network Control;Cannot resolve the host " + host);
        }
        return 0;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    // A connect that hangs would hold the link lock for ever: it is made
    // non-blocking and given the time limit.
    ULONG on = 1;
    ioctlsocket(s, FIONBIO, &on);
    int r = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    bool connected = r == 0;
    // A pending connect reports WSAEWOULDBLOCK and the socket turns writable when it is done.
    // SO_ERROR is then read because the outcome may still be an error.
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK && Writable(s, connectTimeout)) {
        int error = 0, length = sizeof error;
        connected = getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0;
    }
    ULONG off = 0;
    // Back to blocking mode: otherwise a recv or send that cannot proceed at once would fail, and
    // the callers would take that for a broken connection.
    ioctlsocket(s, FIONBIO, &off);
    if (!connected) {
        closesocket(s);
        if (!m_unreachableLogged) {
            m_unreachableLogged = true;
            Info(u"Network Control;Cannot connect to " + host + u":" + plat::FromUtf8(std::to_string(port)));
        }
        return 0;
    }
    m_unreachableLogged = false;
    m_socket = s;
    m_host = host;
    m_port = port;
    m_queueLength = 0;
    // The socket is stored before this call because the owner's step may use it, as
    // RawClientBridge does to start the reader. An owner returning 0, say when its serial port
    // does not open, refuses the connection, which is closed without a disconnect event.
    if (!m_owner || m_owner->OnNetConnected(this)) {
        SetNagle(nagle);
        return 1;
    }
    CloseLink(false);
    return 0;
}

int NetLink::Listen(WORD port, int queueLength, int kind) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_socket != INVALID_SOCKET) return 0;
    m_kind = kind;
    m_port = port;
    RenewRunEvent();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = bindAddress;
    if (kind == NET_TCP) {
        m_queueLength = queueLength;
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) return 0;
        int yes = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, queueLength) != 0) {
            closesocket(s);
            return 0;
        }
        m_socket = s;
        // Socket and run event are set by now, as the new thread reads both from the link. The
        // thread id lets CloseLink recognise a call from the accept thread itself.
        m_acceptThread = CreateThread(nullptr, 0, AcceptMain, this, 0, &m_acceptThreadId);
        Sleep(0);
        return 1;
    }
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return 1;  // writes then use a socket of their own
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        closesocket(s);
        return 0;
    }
    m_socket = s;
    return 1;
}

// Takes over an accepted socket without telling the owner or starting a reader;
// RawServerBridge::OnNetAccept does both itself. On 0 the socket still belongs to the caller.
int NetLink::Attach(SOCKET socket, int kind) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_socket != INVALID_SOCKET) return 0;
    m_socket = socket;
    m_kind = kind;
    RenewRunEvent();
    return 1;
}

// Gives the socket back open, with no shutdown and no event. When OnNetAccept refuses a client,
// AcceptMain is thus the one to close it.
SOCKET NetLink::Detach() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const SOCKET s = m_socket.exchange(INVALID_SOCKET);
    ResetEvent(m_runEvent);
    if (m_acceptThread) {
        WaitForSingleObject(m_acceptThread, 500);
        CloseHandle(m_acceptThread);
        m_acceptThread = nullptr;
    }
    return s;
}

int NetLink::CloseLink(bool notify) {
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    if (m_socket == INVALID_SOCKET) {
        // A datagram link without a socket is "open" through its peer alone; clearing the peer
        // makes a second close return 0 and report nothing.
        if (m_peerAddress || m_peerPort) {
            m_peerAddress = 0;
            m_peerPort = 0;
            guard.unlock();
            if (notify && m_owner) m_owner->OnNetDisconnected(this);
            return 1;
        }
        return 0;
    }
    // The order matters: the reset tells the threads to end, the shutdown wakes a reader waiting
    // on the socket, and the handle is closed only after the wait for the reader, so its number is
    // not reused under a thread still polling it.
    ResetEvent(m_runEvent);
    const SOCKET s = m_socket;
    shutdown(s, SD_BOTH);
    StopReader();
    m_socket = INVALID_SOCKET;
    closesocket(s);
    if (m_kind == NET_UDP) {
        m_peerAddress = 0;
        m_peerPort = 0;
    }
    if (HANDLE accepting = std::exchange(m_acceptThread, nullptr)) {
        // Waited for without the lock: an accept in progress closes this
        // listener itself when it fills the last place, and would wait for
        // the lock the whole time limit.
        const bool self = GetCurrentThreadId() == m_acceptThreadId;
        guard.unlock();
        // The accept thread gets here itself when OnNetAccept closes a full listener; waiting on
        // its own handle would last the full 30 seconds.
        if (!self) WaitForSingleObject(accepting, 30000);
        CloseHandle(accepting);
        guard.lock();
    }
    if (notify) {
        Info(u"Network Control;Client disconnected");
        if (m_owner) m_owner->OnNetDisconnected(this);
    }
    return 1;
}

// The setting is kept even without a socket, for Connect to apply later. The socket option is the
// inverse: Nagle on means TCP_NODELAY 0.
int NetLink::SetNagle(bool on) {
    nagle = on;
    if (m_kind != NET_TCP || m_socket == INVALID_SOCKET) return 0;
    int noDelay = on ? 0 : 1;
    return setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay) == 0;
}

// Returns the bytes sent, which may be fewer than asked. If 600 of 1000 go out and the next wait
// of 30 seconds runs out, the result is 600 and SendToPeer reports false. With noWait a single
// send is made.
int NetLink::Write(const BYTE* data, int length, bool noWait) {
    if (length <= 0) return 0;
    const SOCKET s = m_socket;
    if (m_kind == NET_TCP && s != INVALID_SOCKET) {
        int done = 0;
        while (done < length) {
            if (!noWait && !Writable(s, 30000)) return done;
            const int n = send(s, reinterpret_cast<const char*>(data) + done, length - done, 0);
            if (n <= 0) return done;
            done += n;
            if (noWait) break;
        }
        if (FileLogger::Instance().Wants(LOG_DEBUG))
            FileLogger::Instance().Log(u"Network Write;;;" + FormatDataBytes(data, size_t(done)), LOG_DEBUG);
        return done;
    }
    if (m_kind == NET_UDP) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = m_peerPort;
        a.sin_addr.s_addr = m_peerAddress;
        SOCKET out = s;
        // A link set up by Connect or SetPeer has no socket, so one is made for this datagram and
        // closed after it.
        if (out == INVALID_SOCKET) out = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        const int n =
            sendto(out, reinterpret_cast<const char*>(data), length, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (out != s) closesocket(out);
        return n;
    }
    return -1;
}

// For TCP, 0 means nothing is waiting when noWait is false, but that the peer has closed when it
// is true. The bridges pass true, having been told by the reader that bytes are there.
int NetLink::Read(BYTE* buffer, int size, bool noWait) {
    const SOCKET s = m_socket;
    if (s == INVALID_SOCKET) return -1;
    if (m_kind == NET_TCP) {
        if (!noWait && !Readable(s, 0)) return 0;
        const int n = recv(s, reinterpret_cast<char*>(buffer), size, 0);
        if (n > 0 && FileLogger::Instance().Wants(LOG_DEBUG))
            FileLogger::Instance().Log(u"Network Read;;;" + FormatDataBytes(buffer, size_t(n)), LOG_DEBUG);
        return n;
    }
    if (m_kind == NET_UDP) {
        // Only the configured peer may feed the port.
        for (;;) {
            sockaddr_in from{};
            int length = sizeof from;
            const int n =
                recvfrom(s, reinterpret_cast<char*>(buffer), size, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) return n;
            if (from.sin_addr.s_addr == m_peerAddress && from.sin_port == m_peerPort) return n;
            if (!Readable(s, 0)) return -2;  // a stranger's datagram, dropped
        }
    }
    return -1;
}

void NetLink::StartReader() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_socket == INVALID_SOCKET || m_readerThread) return;
    // The thread gets its copy of the run event from here: taking the link
    // lock for it at its start would wait on a stop that holds the lock
    // while it waits for the thread, and outlive the wait.
    auto* start = new ReaderStart{this, nullptr};
    // Counted before the thread exists, because it may run to its Release before CreateThread
    // returns.
    ++references;
    DuplicateHandle(GetCurrentProcess(), m_runEvent, GetCurrentProcess(), &start->run, 0, FALSE, DUPLICATE_SAME_ACCESS);
    m_readerThread = CreateThread(nullptr, 0, ReaderMain, start, 0, nullptr);
    if (!m_readerThread) {
        --references;
        CloseHandle(start->run);
        delete start;
    }
    Sleep(0);
}

// A reader closing its own link is not waited for. Closing the handle does not end a thread: it
// leaves by its own copy of the event.
void NetLink::StopReader() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_readerThread) return;
    ResetEvent(m_runEvent);
    if (WaitForSingleObject(m_readerThread, 0) != WAIT_OBJECT_0 &&
        plat::ThreadIdOfHandle(m_readerThread) != GetCurrentThreadId())
        WaitForSingleObject(m_readerThread, 1500);
    CloseHandle(m_readerThread);
    m_readerThread = nullptr;
}

DWORD WINAPI NetLink::AcceptMain(LPVOID self) {
    auto* link = static_cast<NetLink*>(self);
    plat::SetThreadName("durvel-accept");
    HANDLE run = nullptr;
    DuplicateHandle(GetCurrentProcess(), link->m_runEvent, GetCurrentProcess(), &run, 0, FALSE, DUPLICATE_SAME_ACCESS);
    const SOCKET listener = link->m_socket;
    while (WaitForSingleObject(run, 0) == WAIT_OBJECT_0) {
        // The 200 ms limit bounds how long a reset event goes unnoticed.
        if (!Readable(listener, 200)) continue;
        sockaddr_in peer{};
        int length = sizeof peer;
        const SOCKET s = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
        if (s == INVALID_SOCKET) break;
        Info(u"Network Control;New client connection");
        // The owner is called without the link lock: it takes its own lock,
        // under which it opens this listener again. Its stop ends this
        // thread before the owner goes.
        LineBridge* owner;
        {
            std::lock_guard<std::recursive_mutex> guard(link->m_lock);
            owner = link->m_owner;
        }
        if (!owner || !owner->OnNetAccept(s, peer)) closesocket(s);
    }
    CloseHandle(run);
    return 0;
}

DWORD WINAPI NetLink::ReaderMain(LPVOID parameter) {
    const std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(parameter));
    NetLink* const link = start->link;
    const HANDLE run = start->run;
    plat::SetThreadName("durvel-reader");
    const SOCKET s = link->m_socket;
    while (WaitForSingleObject(run, 0) == WAIT_OBJECT_0) {
        if (!Readable(s, 200)) continue;
        // Looked at again because the shutdown in CloseLink also makes the socket readable, which
        // would pass for a peer hanging up.
        if (WaitForSingleObject(run, 0) != WAIT_OBJECT_0) break;
        ULONG waiting = 0;
        // Readable with no bytes waiting means, for TCP, that the peer has closed the connection.
        if (ioctlsocket(s, FIONREAD, &waiting) != 0 || waiting == 0) {
            if (link->m_kind == NET_UDP && waiting == 0) {
                // An empty datagram: take it and go on.
                char none;
                recvfrom(s, &none, 0, 0, nullptr, nullptr);
                continue;
            }
            if (link->m_owner)
                link->m_owner->OnNetReadError(link);
            else
                link->CloseLink(true);
            break;
        }
        // Runs on this thread without the link lock; the waiting count becomes the size of the
        // bridge's buffer.
        if (link->m_owner) link->m_owner->OnNetData(link, int(waiting));
    }
    CloseHandle(run);
    // The link may be deleted here, so nothing may touch it afterwards.
    Release(link);
    return 0;
}

// Frees a link only when it is orphaned and its last user is done. If a reader (count 1) reports
// an error, CloseClient raises the count to 2, marks the link and drops it to 1; the reader's own
// release then reaches 0 and deletes it.
void NetLink::Release(NetLink* link) {
    if (--link->references == 0 && link->orphaned) {
        link->SetOwner(nullptr);
        delete link;
    }
}
