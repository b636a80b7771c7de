// The base bridge and the two raw bridges.
#include "platform/platform.h"

#include "remote/serialport/LineBridge.h"
#include "remote/serialport/SerialEndpoint.h"

#include <algorithm>
#include <utility>
#include <vector>

LineBridge::LineBridge(NetLink* link, SerialEndpoint* endpoint) : m_link(link), m_endpoint(endpoint) {
    if (m_link) m_link->SetOwner(this);
    if (m_endpoint) m_endpoint->Listen(this);
}

LineBridge::~LineBridge() {
    Detach();
    if (m_link) m_link->SetOwner(nullptr);
    m_link.reset();
    m_endpoint.reset();
}

void LineBridge::Detach() {
    if (m_endpoint && m_endpoint->Listener() == this) m_endpoint->Listen(nullptr);
}

void LineBridge::OnSerialData(SerialEndpoint* endpoint, int count) {
    std::vector<BYTE> discard(size_t(std::max(count, 1)));
    endpoint->ReadSerial(discard.data(), count);
}

bool LineBridge::SendToPeer(const BYTE* data, int length) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_link && m_link->Write(data, length, false) == length;
}

void LineBridge::ApplyLineMask(DWORD mask) {
    if (!m_endpoint) return;
    m_endpoint->PutDtr(mask & 0x20);
    m_endpoint->PutRts(mask & 0x10);
    m_endpoint->PutDcd(mask & 0x80);
}

// ---- Raw client (modes 1 and 16).

RawClientBridge::~RawClientBridge() {
    Detach();
    Stop();
}

void RawClientBridge::Start() {
    if (connectAtOpen && !m_endpoint->IsReal() && !m_endpoint->IsPortOpen()) return;
    StartReconnect();
}

void RawClientBridge::StartReconnect() {
    std::lock_guard<std::mutex> guard(m_reconnectLock);
    if (m_link->IsOpen() || m_link->Kind() == NET_UDP) return;
    if (m_reconnectThread) {
        if (WaitForSingleObject(m_reconnectThread, 0) != WAIT_OBJECT_0) return;  // still trying
        CloseHandle(m_reconnectThread);
        m_reconnectThread = nullptr;
    }
    if (m_runEvent) CloseHandle(m_runEvent);
    m_runEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    m_reconnectThread = CreateThread(nullptr, 0, ReconnectMain, this, 0, nullptr);
}

void RawClientBridge::StopReconnect() {
    HANDLE thread;
    {
        std::lock_guard<std::mutex> guard(m_reconnectLock);
        if (m_runEvent) ResetEvent(m_runEvent);
        thread = m_reconnectThread;
        m_reconnectThread = nullptr;
    }
    if (thread) {
        if (plat::ThreadIdOfHandle(thread) != GetCurrentThreadId()) WaitForSingleObject(thread, 1000 + 5000);
        CloseHandle(thread);
    }
}

DWORD WINAPI RawClientBridge::ReconnectMain(LPVOID self) {
    auto* b = static_cast<RawClientBridge*>(self);
    plat::SetThreadName("durvel-reconnect");
    HANDLE run = nullptr;
    {
        std::lock_guard<std::mutex> guard(b->m_reconnectLock);
        DuplicateHandle(GetCurrentProcess(), b->m_runEvent, GetCurrentProcess(), &run, 0, FALSE, DUPLICATE_SAME_ACCESS);
    }
    Sleep(100);
    // The run event stays signalled while trying goes on, so a wait on it
    // would end at once: the pause is a sleep, and the event is looked at
    // before each attempt.
    while (WaitForSingleObject(run, 0) == WAIT_OBJECT_0) {
        if (b->m_link->Connect(b->m_link->Host(), b->tcpPort, NET_TCP)) break;
        Sleep(200);
    }
    CloseHandle(run);
    return 0;
}

void RawClientBridge::Stop() {
    StopReconnect();
    if (m_endpoint && m_endpoint->IsReal()) m_endpoint->ClosePort();
    if (m_link) m_link->CloseLink(true);
}

int RawClientBridge::OnNetConnected(NetLink* link) {
    if (connectAtOpen && m_endpoint->IsReal() && !m_endpoint->IsPortOpen() && !m_endpoint->OpenPort()) return 0;
    {
        std::lock_guard<std::mutex> guard(m_reconnectLock);
        if (m_runEvent) ResetEvent(m_runEvent);
    }
    ApplyLineMask(lineOnConnect);
    link->SetNagle(link->nagle);
    link->StartReader();
    return 1;
}

void RawClientBridge::OnNetDisconnected(NetLink*) {
    if (connectAtOpen && m_endpoint->IsReal() && m_endpoint->IsPortOpen()) m_endpoint->ClosePort();
    ApplyLineMask(lineOnDisconnect);
    Sleep(0);
}

void RawClientBridge::OnNetReadError(NetLink* link) {
    link->CloseLink(true);
    if (link->Kind() == NET_UDP) return;
    if (connectAtOpen && !m_endpoint->IsReal()) {
        if (m_endpoint->IsPortOpen() && !link->HasSocket()) StartReconnect();
    } else {
        StartReconnect();
    }
}

void RawClientBridge::FromPeer(NetLink*, const BYTE* data, int length) { m_endpoint->WriteSerial(data, length); }

void RawClientBridge::OnNetData(NetLink* link, int count) {
    std::vector<BYTE> buffer(size_t(std::max(count, 1)));
    int n;
    {
        std::lock_guard<std::recursive_mutex> guard(link->Lock());
        n = link->Read(buffer.data(), count, true);
    }
    if (n == -2) return;  // a datagram of a stranger
    if (n <= 0) {
        OnNetReadError(link);
        return;
    }
    FromPeer(link, buffer.data(), n);
}

void RawClientBridge::OnSerialData(SerialEndpoint* endpoint, int count) {
    std::vector<BYTE> buffer(size_t(std::max(count, 1)));
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int n = endpoint->ReadSerial(buffer.data(), count);
    if (n > 0) SendToPeer(buffer.data(), n);
}

bool RawClientBridge::SendToPeer(const BYTE* data, int length) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_link->Write(data, length, false) == length;
}

void RawClientBridge::OnPortOpenChanged(SerialEndpoint* endpoint, bool opened) {
    if (connectAtOpen && !endpoint->IsReal()) {
        if (!opened) {
            if (m_link->HasSocket()) m_link->CloseLink(true);
            StopReconnect();
        } else if (!m_link->HasSocket()) {
            StartReconnect();
        }
    }
    Sleep(0);
}

// ---- Raw server (mode 2).

RawServerBridge::~RawServerBridge() {
    Detach();
    std::list<NetLink*> clients;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        clients.swap(m_clients);
        m_clientCount = 0;
    }
    for (NetLink* c : clients) {
        c->SetOwner(nullptr);
        delete c;
    }
}

bool RawServerBridge::Listen() { return m_link->Listen(tcpPort, 5, NET_TCP) != 0; }

int RawServerBridge::ClientCount() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return int(m_clients.size());
}

bool RawServerBridge::SendToClients(const BYTE* data, int length) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    bool all = true;
    for (NetLink* c : m_clients) {
        std::lock_guard<std::recursive_mutex> clientLock(c->Lock());
        all = c->Write(data, length, false) == length && all;
    }
    return all && !m_clients.empty();
}

int RawServerBridge::OnNetAccept(SOCKET socket, const sockaddr_in& peer) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (int(m_clients.size()) >= maxClients) return 0;
    }
    auto* client = new NetLink;
    // Held to the end of this step: once listed, a closing port may let the
    // client go from another thread.
    ++client->references;
    client->SetOwner(this);
    client->nagle = m_link->nagle;
    char dotted[32];
    const uint32_t a = ntohl(peer.sin_addr.s_addr);
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
    client->SetHostPort(plat::FromUtf8(dotted), ntohs(peer.sin_port));
    // No lock is held across the connect step: it starts the Telnet
    // negotiation, whose layer takes its own lock before the bridge's and
    // the clients' (as a reader thread answering its peer does). The client
    // is reached by others only once the step has listed it.
    const bool ok = client->Attach(socket, NET_TCP) && OnNetConnected(client);
    bool full = false;
    if (ok) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        full = int(m_clients.size()) >= maxClients;
    }
    if (!ok) {
        client->Detach();
        client->SetOwner(nullptr);
        delete client;
        return 0;
    }
    // The listener takes no one else while the place is taken; it is on
    // the accept thread itself, so it is closed without waiting for it.
    if (full) m_link->CloseLink(false);
    client->StartReader();
    NetLink::Release(client);
    return 1;
}

int RawServerBridge::OnNetConnected(NetLink* client) {
    if (connectAtOpen && m_endpoint->IsReal() && !m_endpoint->IsPortOpen() && !m_endpoint->OpenPort()) return 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_clients.push_back(client);
        m_clientCount = int(m_clients.size());
    }
    client->SetNagle(client->nagle);
    ApplyLineMask(lineOnConnect);
    OnClientConnected(client);
    return 1;
}

void RawServerBridge::OnNetDisconnected(NetLink* link) {
    // The listener reports its close holding its own lock: the bridge lock
    // is not taken for it.
    if (link == m_link.get()) return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_clients.remove(link);
    m_clientCount = int(m_clients.size());
    if (connectAtOpen && m_clients.empty() && m_endpoint->IsReal()) m_endpoint->ClosePort();
    const bool listenAgain =
        int(m_clients.size()) < maxClients && !m_link->HasSocket() &&
        ((!m_endpoint->IsReal() && (!connectAtOpen || m_endpoint->IsPortOpen())) || m_endpoint->IsReal());
    if (listenAgain && !Listen()) return;
    if (m_clients.empty()) {
        ApplyLineMask(lineOnDisconnect);
        m_lastClientGone = true;  // told once the bridge lock is let go
    }
}

void RawServerBridge::CloseClient(NetLink* client) {
    ++client->references;
    client->CloseLink(true);
    // The reader thread that reported the error may be this thread, and the
    // accept step may not be done with the link: it is freed once the last
    // of them is.
    client->orphaned = true;
    NetLink::Release(client);
}

void RawServerBridge::OnNetReadError(NetLink* client) {
    bool last;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        CloseClient(client);
        last = std::exchange(m_lastClientGone, false);
    }
    // Not under the bridge lock: the Telnet layer takes its own lock before
    // the bridge's.
    if (last) OnLastClientGone();
}

void RawServerBridge::FromPeer(NetLink*, const BYTE* data, int length) { m_endpoint->WriteSerial(data, length); }

void RawServerBridge::OnNetData(NetLink* link, int count) {
    std::vector<BYTE> buffer(size_t(std::max(count, 1)));
    int n;
    {
        std::lock_guard<std::recursive_mutex> guard(link->Lock());
        n = link->Read(buffer.data(), count, true);
    }
    if (n <= 0) {
        OnNetReadError(link);
        return;
    }
    FromPeer(link, buffer.data(), n);
}

void RawServerBridge::OnSerialData(SerialEndpoint* endpoint, int count) {
    std::vector<BYTE> buffer(size_t(std::max(count, 1)));
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int n = endpoint->ReadSerial(buffer.data(), count);
    if (n > 0) SendToClients(buffer.data(), n);
}

void RawServerBridge::OnPortOpenChanged(SerialEndpoint* endpoint, bool opened) {
    if (connectAtOpen && !endpoint->IsReal()) {
        if (!opened) {
            if (m_link->HasSocket()) m_link->CloseLink(true);
            std::list<NetLink*> clients;
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                clients = m_clients;
            }
            for (NetLink* c : clients) OnNetReadError(c);
        } else if (!m_link->HasSocket()) {
            Listen();
        }
    }
    Sleep(0);
}

void RawServerBridge::Stop() {
    if (m_endpoint && m_endpoint->IsReal()) m_endpoint->ClosePort();
    m_link->CloseLink(true);
    std::list<NetLink*> clients;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        clients = m_clients;
    }
    for (NetLink* c : clients) OnNetReadError(c);
}
