// The base bridge and the two raw bridges.
#include "platform/platform.h"

#include "remote/serialport/LineBridge.h"
#include "remote/serialport/SerialEndpoint.h"

#include <algorithm>
#include <utility>
#include <vector>

LineBridge::LineBridge(NetLink* link, SerialEndpoint* endpoint) : link_(link), endpoint_(endpoint) {
    if (link_) link_->SetOwner(this);
    if (endpoint_) endpoint_->Listen(this);
}

LineBridge::~LineBridge() {
    Detach();
    if (link_) link_->SetOwner(nullptr);
    link_.reset();
    endpoint_.reset();
}

void LineBridge::Detach() {
    if (endpoint_ && endpoint_->Listener() == this) endpoint_->Listen(nullptr);
}

void LineBridge::OnSerialData(SerialEndpoint* endpoint, int count) {
    std::vector<BYTE> discard(size_t(std::max(count, 1)));
    endpoint->ReadSerial(discard.data(), count);
}

bool LineBridge::SendToPeer(const BYTE* data, int length) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return link_ && link_->Write(data, length, false) == length;
}

void LineBridge::ApplyLineMask(DWORD mask) {
    if (!endpoint_) return;
    endpoint_->PutDtr(mask & 0x20);
    endpoint_->PutRts(mask & 0x10);
    endpoint_->PutDcd(mask & 0x80);
}

// ---- Raw client (modes 1 and 16).

RawClientBridge::~RawClientBridge() {
    Detach();
    Stop();
}

void RawClientBridge::Start() {
    if (connectAtOpen && !endpoint_->IsReal() && !endpoint_->IsPortOpen()) return;
    StartReconnect();
}

void RawClientBridge::StartReconnect() {
    std::lock_guard<std::mutex> guard(reconnectLock_);
    if (link_->IsOpen() || link_->Kind() == NET_UDP) return;
    if (reconnectThread_) {
        if (WaitForSingleObject(reconnectThread_, 0) != WAIT_OBJECT_0) return;  // still trying
        CloseHandle(reconnectThread_);
        reconnectThread_ = nullptr;
    }
    if (runEvent_) CloseHandle(runEvent_);
    runEvent_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    reconnectThread_ = CreateThread(nullptr, 0, ReconnectMain, this, 0, nullptr);
}

void RawClientBridge::StopReconnect() {
    HANDLE thread;
    {
        std::lock_guard<std::mutex> guard(reconnectLock_);
        if (runEvent_) ResetEvent(runEvent_);
        thread = reconnectThread_;
        reconnectThread_ = nullptr;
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
        std::lock_guard<std::mutex> guard(b->reconnectLock_);
        DuplicateHandle(GetCurrentProcess(), b->runEvent_, GetCurrentProcess(), &run, 0, FALSE, DUPLICATE_SAME_ACCESS);
    }
    Sleep(100);
    // The run event stays signalled while trying goes on, so a wait on it
    // would end at once: the pause is a sleep, and the event is looked at
    // before each attempt.
    while (WaitForSingleObject(run, 0) == WAIT_OBJECT_0) {
        if (b->link_->Connect(b->link_->Host(), b->tcpPort, NET_TCP)) break;
        Sleep(200);
    }
    CloseHandle(run);
    return 0;
}

void RawClientBridge::Stop() {
    StopReconnect();
    if (endpoint_ && endpoint_->IsReal()) endpoint_->ClosePort();
    if (link_) link_->CloseLink(true);
}

int RawClientBridge::OnNetConnected(NetLink* link) {
    if (connectAtOpen && endpoint_->IsReal() && !endpoint_->IsPortOpen() && !endpoint_->OpenPort()) return 0;
    {
        std::lock_guard<std::mutex> guard(reconnectLock_);
        if (runEvent_) ResetEvent(runEvent_);
    }
    ApplyLineMask(lineOnConnect);
    link->SetNagle(link->nagle);
    link->StartReader();
    return 1;
}

void RawClientBridge::OnNetDisconnected(NetLink*) {
    if (connectAtOpen && endpoint_->IsReal() && endpoint_->IsPortOpen()) endpoint_->ClosePort();
    ApplyLineMask(lineOnDisconnect);
    Sleep(0);
}

void RawClientBridge::OnNetReadError(NetLink* link) {
    link->CloseLink(true);
    if (link->Kind() == NET_UDP) return;
    if (connectAtOpen && !endpoint_->IsReal()) {
        if (endpoint_->IsPortOpen() && !link->HasSocket()) StartReconnect();
    } else {
        StartReconnect();
    }
}

void RawClientBridge::FromPeer(NetLink*, const BYTE* data, int length) { endpoint_->WriteSerial(data, length); }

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
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int n = endpoint->ReadSerial(buffer.data(), count);
    if (n > 0) SendToPeer(buffer.data(), n);
}

bool RawClientBridge::SendToPeer(const BYTE* data, int length) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return link_->Write(data, length, false) == length;
}

void RawClientBridge::OnPortOpenChanged(SerialEndpoint* endpoint, bool opened) {
    if (connectAtOpen && !endpoint->IsReal()) {
        if (!opened) {
            if (link_->HasSocket()) link_->CloseLink(true);
            StopReconnect();
        } else if (!link_->HasSocket()) {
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
        std::lock_guard<std::recursive_mutex> guard(lock_);
        clients.swap(clients_);
        clientCount_ = 0;
    }
    for (NetLink* c : clients) {
        c->SetOwner(nullptr);
        delete c;
    }
}

bool RawServerBridge::Listen() { return link_->Listen(tcpPort, 5, NET_TCP) != 0; }

int RawServerBridge::ClientCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return int(clients_.size());
}

bool RawServerBridge::SendToClients(const BYTE* data, int length) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    bool all = true;
    for (NetLink* c : clients_) {
        std::lock_guard<std::recursive_mutex> clientLock(c->Lock());
        all = c->Write(data, length, false) == length && all;
    }
    return all && !clients_.empty();
}

int RawServerBridge::OnNetAccept(SOCKET socket, const sockaddr_in& peer) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (int(clients_.size()) >= maxClients) return 0;
    }
    auto* client = new NetLink;
    // Held to the end of this step: once listed, a closing port may let the
    // client go from another thread.
    ++client->references;
    client->SetOwner(this);
    client->nagle = link_->nagle;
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
        std::lock_guard<std::recursive_mutex> guard(lock_);
        full = int(clients_.size()) >= maxClients;
    }
    if (!ok) {
        client->Detach();
        client->SetOwner(nullptr);
        delete client;
        return 0;
    }
    // The listener takes no one else while the place is taken; it is on
    // the accept thread itself, so it is closed without waiting for it.
    if (full) link_->CloseLink(false);
    client->StartReader();
    NetLink::Release(client);
    return 1;
}

int RawServerBridge::OnNetConnected(NetLink* client) {
    if (connectAtOpen && endpoint_->IsReal() && !endpoint_->IsPortOpen() && !endpoint_->OpenPort()) return 0;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        clients_.push_back(client);
        clientCount_ = int(clients_.size());
    }
    client->SetNagle(client->nagle);
    ApplyLineMask(lineOnConnect);
    OnClientConnected(client);
    return 1;
}

void RawServerBridge::OnNetDisconnected(NetLink* link) {
    // The listener reports its close holding its own lock: the bridge lock
    // is not taken for it.
    if (link == link_.get()) return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    clients_.remove(link);
    clientCount_ = int(clients_.size());
    if (connectAtOpen && clients_.empty() && endpoint_->IsReal()) endpoint_->ClosePort();
    const bool listenAgain =
        int(clients_.size()) < maxClients && !link_->HasSocket() &&
        ((!endpoint_->IsReal() && (!connectAtOpen || endpoint_->IsPortOpen())) || endpoint_->IsReal());
    if (listenAgain && !Listen()) return;
    if (clients_.empty()) {
        ApplyLineMask(lineOnDisconnect);
        lastClientGone_ = true;  // told once the bridge lock is let go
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
        std::lock_guard<std::recursive_mutex> guard(lock_);
        CloseClient(client);
        last = std::exchange(lastClientGone_, false);
    }
    // Not under the bridge lock: the Telnet layer takes its own lock before
    // the bridge's.
    if (last) OnLastClientGone();
}

void RawServerBridge::FromPeer(NetLink*, const BYTE* data, int length) { endpoint_->WriteSerial(data, length); }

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
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int n = endpoint->ReadSerial(buffer.data(), count);
    if (n > 0) SendToClients(buffer.data(), n);
}

void RawServerBridge::OnPortOpenChanged(SerialEndpoint* endpoint, bool opened) {
    if (connectAtOpen && !endpoint->IsReal()) {
        if (!opened) {
            if (link_->HasSocket()) link_->CloseLink(true);
            std::list<NetLink*> clients;
            {
                std::lock_guard<std::recursive_mutex> guard(lock_);
                clients = clients_;
            }
            for (NetLink* c : clients) OnNetReadError(c);
        } else if (!link_->HasSocket()) {
            Listen();
        }
    }
    Sleep(0);
}

void RawServerBridge::Stop() {
    if (endpoint_ && endpoint_->IsReal()) endpoint_->ClosePort();
    link_->CloseLink(true);
    std::list<NetLink*> clients;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        clients = clients_;
    }
    for (NetLink* c : clients) OnNetReadError(c);
}
