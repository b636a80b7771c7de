// A line bridge ties the serial side of a port instance to its network
// side: it receives the events of both and decides when to connect, listen
// or reconnect, which lines the serial side sees as peers come and go, and
// where bytes go. The raw bridges pass bytes only; the Telnet bridges
// (TelnetBridge.h) add line settings and signals.
#pragma once

#include "platform/platform.h"
#include "platform/win32/Comm.h"

#include "remote/serialport/NetLink.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

class SerialEndpoint;

class LineBridge {
public:
    LineBridge(NetLink* link, SerialEndpoint* endpoint);
    virtual ~LineBridge();

    // Network side.
    virtual void OnNetData(NetLink* link, int count) {}
    virtual int OnNetConnected(NetLink* link) { return 1; }
    virtual void OnNetDisconnected(NetLink* link) {}
    virtual void OnNetReadError(NetLink* link) {}
    virtual int OnNetAccept(SOCKET socket, const sockaddr_in& peer) { return 1; }
    // Serial side.
    virtual void OnBreakOn(SerialEndpoint*) {}
    virtual void OnBreakOff(SerialEndpoint*) {}
    virtual void OnLineErrors(SerialEndpoint*, DWORD errors) {}
    virtual void OnRtsSignal(SerialEndpoint*, bool on) {}
    virtual void OnDcdSignal(SerialEndpoint*, bool on) {}
    virtual void OnDtrSignal(SerialEndpoint*, bool on) {}
    virtual void OnRingSignal(SerialEndpoint*, bool on) {}
    virtual void OnPortOpenChanged(SerialEndpoint*, bool opened) {}
    virtual void OnSerialData(SerialEndpoint* endpoint, int count);
    virtual void OnLineControl(SerialEndpoint*, BYTE stopBits, BYTE parity, BYTE dataBits) {}
    virtual void OnHandflow(SerialEndpoint*, DWORD control, DWORD flow, DWORD xonLimit, DWORD xoffLimit) {}
    virtual void OnBaudRate(SerialEndpoint*, DWORD baud) {}
    virtual void OnTimeouts(SerialEndpoint*, const COMMTIMEOUTS&) {}

    // Sends bytes of the serial side to the peer (under the bridge lock).
    virtual bool SendToPeer(const BYTE* data, int length);
    // Whether bytes of the serial side have somewhere to go now.
    virtual bool HasPeer() { return m_link && m_link->IsOpen(); }
    // Waits up to waitMs until a new connection's peer has shown it reads
    // (a raw peer shows nothing: at once); false when it has not.
    virtual bool WaitPeerReady(DWORD waitMs) { return true; }
    // Stops the bridge's threads and connections (before destruction).
    virtual void Stop() {}
    // Ends the serial side's callbacks into this bridge and waits out one in
    // flight. Every bridge calls it first in its destructor, while all of it
    // is still whole; never call it holding the bridge lock.
    void Detach();

    void ApplyLineMask(DWORD mask);
    NetLink* Link() const { return m_link.get(); }
    SerialEndpoint* Endpoint() const { return m_endpoint.get(); }
    std::recursive_mutex& Lock() { return m_lock; }

    bool connectAtOpen = true;
    DWORD lineOnConnect = 0xB0;
    DWORD lineOnDisconnect = 0;
    WORD tcpPort = 5000;

protected:
    std::recursive_mutex m_lock;
    std::unique_ptr<NetLink> m_link;
    std::unique_ptr<SerialEndpoint> m_endpoint;
};

class RawClientBridge : public LineBridge {
public:
    using LineBridge::LineBridge;
    ~RawClientBridge() override;
    void Start();
    void Stop() override;
    void StartReconnect();
    void StopReconnect();

    void OnNetData(NetLink* link, int count) override;
    int OnNetConnected(NetLink* link) override;
    void OnNetDisconnected(NetLink* link) override;
    void OnNetReadError(NetLink* link) override;
    void OnSerialData(SerialEndpoint* endpoint, int count) override;
    void OnPortOpenChanged(SerialEndpoint* endpoint, bool opened) override;
    bool SendToPeer(const BYTE* data, int length) override;
    // A datagram peer is always there (a link without socket sends through
    // a socket of its own).
    bool HasPeer() override { return m_link->Kind() == NET_UDP || m_link->IsOpen(); }

protected:
    // Bytes from the peer on their way to the serial side (the Telnet
    // bridges take their commands out first).
    virtual void FromPeer(NetLink* link, const BYTE* data, int length);

private:
    static DWORD WINAPI ReconnectMain(LPVOID self);
    std::mutex m_reconnectLock;
    HANDLE m_reconnectThread = nullptr;
    HANDLE m_runEvent = nullptr;
};

class RawServerBridge : public LineBridge {
public:
    using LineBridge::LineBridge;
    ~RawServerBridge() override;
    void Stop() override;
    int ClientCount();
    bool SendToClients(const BYTE* data, int length);
    bool Listen();

    void OnNetData(NetLink* link, int count) override;
    int OnNetConnected(NetLink* link) override;
    void OnNetDisconnected(NetLink* link) override;
    void OnNetReadError(NetLink* link) override;
    int OnNetAccept(SOCKET socket, const sockaddr_in& peer) override;
    void OnSerialData(SerialEndpoint* endpoint, int count) override;
    void OnPortOpenChanged(SerialEndpoint* endpoint, bool opened) override;
    bool SendToPeer(const BYTE* data, int length) override { return SendToClients(data, length); }
    // Without the bridge lock: the transmit path asks it under its own.
    bool HasPeer() override { return m_clientCount > 0; }

    int maxClients = 1;

protected:
    virtual void FromPeer(NetLink* link, const BYTE* data, int length);
    virtual void OnClientConnected(NetLink*) {}
    virtual void OnLastClientGone() {}
    void CloseClient(NetLink* client);

    std::list<NetLink*> m_clients;
    std::atomic<int> m_clientCount{0};  // m_clients.size(), changed with it
    // The last client went (under the bridge lock): OnNetReadError tells it.
    bool m_lastClientGone = false;
};
