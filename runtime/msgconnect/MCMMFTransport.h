// Messages between messengers of one device through named kernel objects:
// each receiving messenger owns a 4096-byte named mapping, a mutex that lets
// one sender in at a time, and three events that pace a chunked copy of the
// sender's name, the serialised envelope and the message data.
#pragma once

#include "runtime/msgconnect/MCTransport.h"

#include <string>

namespace MsgConnect {

class MCMMFTransport;

// The shared block: u32 fields, little-endian.
constexpr uint32_t kMMFBlockSize = 4096;
constexpr uint32_t kMMFHeaderSize = 24;
constexpr uint32_t kMMFChunkSize = kMMFBlockSize - kMMFHeaderSize;
// A mapping name is built from our own identifiers: letters, digits and
// "_-.()", at most this long.
constexpr size_t kMMFMaxNameLength = 96;

bool ValidMappingName(const char* name);

class MCMMFSenderThread : public MCThread {
public:
    MCMMFSenderThread(MCMMFTransport* transport, bool suspended);
    ~MCMMFSenderThread() override;
    void Execute() override;
    HANDLE StopEvent() const { return m_stop; }
    // Under the transport lock.
    MCMessageId m_marked;

private:
    void Transfer(MCMessageEnvelope* envelope);
    HANDLE m_stop;
    MCMMFTransport* m_transport;
};

class MCMMFReceiverThread : public MCThread {
public:
    MCMMFReceiverThread(MCMMFTransport* transport, bool suspended);
    ~MCMMFReceiverThread() override;
    // Creates the mutex, the events and the mapping; raises 102 or 103.
    void SetUp(const std::string& name);
    void Execute() override;
    HANDLE StopEvent() const { return m_stop; }

private:
    void Receive();
    HANDLE m_mapping = nullptr;
    uint8_t* m_view = nullptr;
    HANDLE m_freeMutex = nullptr;
    HANDLE m_request = nullptr, m_reply = nullptr, m_receipt = nullptr;
    HANDLE m_stop;
    MCMMFTransport* m_transport;
};

class MCMMFTransport : public MCSimpleTransport {
public:
    MCMMFTransport();
    ~MCMMFTransport() override;

    // Deactivates, replaces the name and restores the activity; raises 101
    // for a name that is not a plain identifier.
    void SetMappingName(const char* name);
    const char* MappingName() const { return m_mappingName; }

    bool SendEnvelope(char* address, MCMessageEnvelope* envelope) override;
    void ActiveChanged(bool on) override;
    void SignalSender(bool) override;
    void SetReturnAddress(MCMessageEnvelope* envelope) override;
    virtual MCMMFSenderThread* CreateSenderThread(bool suspended);
    virtual MCMMFReceiverThread* CreateReceiverThread(bool suspended);

    // Every wait of a transfer, on either side. Waits across processes
    // always end: larger values count as an hour.
    DWORD m_transferTimeout = 10000;
    DWORD EffectiveTransferTimeout() const { return m_transferTimeout > 3600000 ? 3600000 : m_transferTimeout; }

    // The threads' side.
    MCMessageEnvelope* TakeNext(MCMMFSenderThread* sender);
    // After the last chunk: back into the queue awaiting its reply, away,
    // or (withdrawn meanwhile) to the messenger.
    void Transferred(MCMessageEnvelope* envelope);
    void Received(MCMessageEnvelope* envelope, MCMemStream& stream, bool stopping);
    HANDLE SenderSemaphore() const { return m_senderSemaphore; }

protected:
    MCMessageId* SenderMark() override { return m_sender ? &m_sender->m_marked : nullptr; }

private:
    void StopThreads();
    char* m_mappingName = nullptr;
    MCMMFReceiverThread* m_receiver = nullptr;
    MCMMFSenderThread* m_sender = nullptr;
};

}  // namespace MsgConnect
