// The Telnet layer of modes 4 and 8: serial data and, beside it, the line
// settings and modem signals as COM-port control commands (RFC 2217,
// option 44), with the negotiation at connection, the receive parser, the
// answers to the peer's requests, the commands for serial-side changes and
// the keep-alive query. TelnetClientBridge and TelnetServerBridge add it to
// the connection policy of the raw bridges.
#pragma once

#include "platform/platform.h"

#include "remote/serialport/LineBridge.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class SerialEndpoint;

namespace telnet {
enum : BYTE { SE = 240, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255 };
enum : BYTE { OPT_BINARY = 0, OPT_COMPORT = 44 };
enum : BYTE {
    SET_BAUDRATE = 1,
    SET_DATASIZE = 2,
    SET_PARITY = 3,
    SET_STOPSIZE = 4,
    SET_CONTROL = 5,
    NOTIFY_LINESTATE = 6,
    NOTIFY_MODEMSTATE = 7,
    SET_LINESTATE_MASK = 10,
    SET_MODEMSTATE_MASK = 11,
    PURGE_DATA = 12,
};
}  // namespace telnet

class TelnetBridge {
public:
    // send: writes raw bytes to the peer; endpoint: the serial side.
    TelnetBridge(bool server, std::function<bool(const BYTE*, int)> send, std::function<SerialEndpoint*()> endpoint);
    ~TelnetBridge();

    // Bytes from the peer: commands are served, data goes to the serial side.
    void Parse(const BYTE* data, int length);
    void StartNegotiation();
    // The connection went: tables and masks start again, keep-alive stops.
    void ConnectionGone();
    void StopKeepAlive();

    // Serial-side events.
    // Serial bytes to the peer, every IAC doubled. A client holds them on a
    // new connection until the peer has answered its negotiation: a peer
    // that is going away can still have its kernel take the connection and
    // the bytes, which nobody reads. Meanwhile they are refused, or with
    // keep (bytes already taken from a real port) kept for the answer.
    bool SendSerialData(const BYTE* data, int length, bool keep = false);
    // Whether data waits for the peer's first answer.
    bool AwaitingAnswer();
    // Waits up to waitMs for it; false when it has not come.
    bool WaitAnswer(DWORD waitMs);
    // The most bytes kept for the answer.
    static constexpr size_t kHeldBytes = 64 * 1024;
    void OnSignal(BYTE onValue, BYTE offValue, bool on);
    void OnBreak(bool on);
    void OnLineControl(BYTE stopBits, BYTE parity, BYTE dataBits);
    void OnHandflow(DWORD control, DWORD flow);
    void OnBaudRate(DWORD baud);

    bool ComPortEnabled();
    std::recursive_mutex& Lock() { return m_lock; }

    bool notifyHost = true;
    DWORD keepAlive = 0;
    bool allowDtr = false, allowRts = false, allowDcd = false;
    // Called for a PURGE-DATA request (1 receive, 2 transmit, 3 both).
    std::function<void(BYTE)> purge;

private:
    void Negotiate(BYTE verb, BYTE option);
    void Command(const std::vector<BYTE>& sub);
    void OnComPortEnabled();
    void ResetTables();
    bool SendCommand(BYTE code, const std::vector<BYTE>& value, bool request);
    void Answer(BYTE code, const std::vector<BYTE>& value);
    void FlushData(std::vector<BYTE>& data);
    void NotifyModemState();
    // The peer answered: what was kept goes out first.
    void PeerAnswered();
    void RestartKeepAlive();
    static DWORD WINAPI KeepAliveMain(LPVOID self);
    BYTE Code(BYTE clientCode) const { return m_server ? BYTE(clientCode + 100) : clientCode; }

    bool m_server;
    std::function<bool(const BYTE*, int)> m_send;
    std::function<SerialEndpoint*()> m_endpoint;
    std::recursive_mutex m_lock;
    int m_state = 0;
    BYTE m_verb = 0;
    std::vector<BYTE> m_sub;
    BYTE m_options[256] = {};
    std::map<BYTE, int> m_pendingAnswers;
    BYTE m_lineMask = 0, m_modemMask = 0, m_lastModem = 0;
    bool m_awaitingAnswer = false;
    DWORD m_connectedTick = 0;
    bool m_waitSaid = false;
    std::vector<BYTE> m_held;
    std::condition_variable_any m_answered;
    HANDLE m_keepAliveThread = nullptr;
    HANDLE m_keepAliveStop = nullptr;
};

// The Telnet layer over one of the raw bridges: serial-side events become
// commands, bytes to the peer have their IAC doubled, bytes from the peer
// go through the parser.
template <class RawBridge, bool Server>
class TelnetOver : public RawBridge {
public:
    TelnetOver(NetLink* link, SerialEndpoint* endpoint)
        : RawBridge(link, endpoint),
          m_telnet(
              Server, [this](const BYTE* d, int n) { return WriteRaw(d, n); }, [this] { return this->Endpoint(); }) {}
    TelnetBridge& Telnet() { return m_telnet; }

    void OnSerialData(SerialEndpoint* endpoint, int count) override {
        std::vector<BYTE> buffer(size_t(std::max(count, 1)));
        int n;
        {
            std::lock_guard<std::recursive_mutex> guard(this->m_lock);
            n = endpoint->ReadSerial(buffer.data(), count);
        }
        // Not under the bridge lock: the Telnet layer takes its own lock
        // and then the bridge's (its answers go out through the bridge).
        // The bytes have left the endpoint: kept if they cannot go yet.
        if (n > 0) m_telnet.SendSerialData(buffer.data(), n, true);
    }
    bool SendToPeer(const BYTE* data, int length) override { return m_telnet.SendSerialData(data, length); }
    void OnBreakOn(SerialEndpoint*) override { m_telnet.OnBreak(true); }
    void OnBreakOff(SerialEndpoint*) override { m_telnet.OnBreak(false); }
    void OnRtsSignal(SerialEndpoint*, bool on) override { m_telnet.OnSignal(11, 12, on); }
    void OnDtrSignal(SerialEndpoint*, bool on) override { m_telnet.OnSignal(8, 9, on); }
    void OnDcdSignal(SerialEndpoint*, bool on) override { m_telnet.OnSignal(21, 22, on); }
    void OnRingSignal(SerialEndpoint*, bool on) override { m_telnet.OnSignal(23, 24, on); }
    void OnLineControl(SerialEndpoint*, BYTE s, BYTE p, BYTE d) override { m_telnet.OnLineControl(s, p, d); }
    void OnHandflow(SerialEndpoint*, DWORD c, DWORD f, DWORD, DWORD) override { m_telnet.OnHandflow(c, f); }
    void OnBaudRate(SerialEndpoint*, DWORD baud) override { m_telnet.OnBaudRate(baud); }

protected:
    // Raw bytes to the peer: the connection, or every client.
    virtual bool WriteRaw(const BYTE* data, int length) = 0;
    void FromPeer(NetLink*, const BYTE* data, int length) override { m_telnet.Parse(data, length); }

    TelnetBridge m_telnet;
};

class TelnetClientBridge final : public TelnetOver<RawClientBridge, false> {
public:
    using TelnetOver::TelnetOver;
    ~TelnetClientBridge() override;
    void Stop() override;
    int OnNetConnected(NetLink* link) override;
    void OnNetDisconnected(NetLink* link) override;
    bool WaitPeerReady(DWORD waitMs) override { return m_telnet.WaitAnswer(waitMs); }

protected:
    bool WriteRaw(const BYTE* data, int length) override;
};

class TelnetServerBridge final : public TelnetOver<RawServerBridge, true> {
public:
    using TelnetOver::TelnetOver;
    ~TelnetServerBridge() override;

protected:
    bool WriteRaw(const BYTE* data, int length) override { return SendToClients(data, length); }
    void OnClientConnected(NetLink*) override { m_telnet.StartNegotiation(); }
    void OnLastClientGone() override;
};
