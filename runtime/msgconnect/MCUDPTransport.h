// Messages as single UDP datagrams, one station frame each: no connection,
// no negotiation, no retries. A datagram that cannot be sent fails its
// message; one that cannot be understood is dropped.
#pragma once

#include "runtime/msgconnect/MCInetTransport.h"

#include <string>

namespace MsgConnect {

class MCUDPTransport;

constexpr uint32_t kUDPMaxDatagram = 512;

enum : int {
    MCError_DatagramTooLarge = 52,
    MCError_SendFailed = 207,
};

class MCUDPThread : public MCThread {
public:
    MCUDPThread(MCUDPTransport* transport, bool suspended, const char* name);
    ~MCUDPThread() override;
    // The wake-up; raises the Winsock error as the code.
    virtual void Initialize();
    void Wake(uint8_t byte);

protected:
    // The byte, -1 when none was waiting.
    int ReadWake() { return m_wake.Read(); }
    MCUDPTransport* m_transport;
    MCWakeUp m_wake;
};

class MCUDPSenderThread : public MCUDPThread {
public:
    MCUDPSenderThread(MCUDPTransport* transport, bool suspended);
    ~MCUDPSenderThread() override;
    void Initialize() override;
    void Execute() override;
    MCSocket* Socket() { return m_socket; }
    // Under the transport lock.
    MCMessageId m_marked;

private:
    MCSocket* m_socket = nullptr;
};

class MCUDPReceiverThread : public MCUDPThread {
public:
    MCUDPReceiverThread(MCUDPTransport* transport, bool suspended);
    ~MCUDPReceiverThread() override;
    void Initialize() override;
    void Execute() override;
    MCSocket* Socket() { return m_socket; }

private:
    MCSocket* m_socket = nullptr;
    uint8_t m_buffer[kUDPMaxDatagram];
};

class MCUDPTransport : public MCSimpleTransport {
public:
    MCUDPTransport();
    ~MCUDPTransport() override;

    bool SendEnvelope(char* address, MCMessageEnvelope* envelope) override;
    void ActiveChanged(bool on) override;
    void SignalSender(bool flag) override;
    void SetReturnAddress(MCMessageEnvelope* envelope) override;
    virtual MCUDPSenderThread* CreateSenderThread(bool suspended);
    virtual MCUDPReceiverThread* CreateReceiverThread(bool suspended);

    // Raises 204 for a text that is not a dotted IPv4 address.
    void SetBindAddress(const char* address);
    const char* BindAddress() const { return m_bindAddress; }
    // 0 send and receive, 1 receive only, 2 send only.
    uint32_t m_mode = 0;
    // The receiving port, announced in route texts; 0 takes one of the
    // system's, which is then written back here.
    uint32_t m_port = 1459;
    // Entries "group|interface|ttl|loop".
    MCStringList m_multicast;
    bool m_reuseAddress = true;
    bool m_allowForwarding = false;
    uint32_t m_messageTimeout = 60000;

    MCUDPSenderThread* Sender() { return m_sender; }
    MCUDPReceiverThread* Receiver() { return m_receiver; }

    // The threads' side.
    bool HasSendable();
    // Sends the first sendable envelope through the socket.
    void SendOne(MCSocket* socket);
    void ProcessDatagram(const uint8_t* data, uint32_t size, const std::string& fromHost);

protected:
    MCMessageId* SenderMark() override { return m_sender ? &m_sender->m_marked : nullptr; }

private:
    void StopThreads();
    void Finish(MCMessageEnvelope* envelope, int code);
    char* m_bindAddress = nullptr;
    MCUDPSenderThread* m_sender = nullptr;
    MCUDPReceiverThread* m_receiver = nullptr;
};

// An entry of the multicast list; false when it has fewer than two parts.
struct MCMulticastEntry {
    std::string Group, Interface;
    uint8_t Ttl = 1, Loop = 1;
};
bool ParseMulticastEntry(const char* text, MCMulticastEntry& entry);

}  // namespace MsgConnect
