// The message record every sender fills, the envelope that carries it
// through messengers and transports, its 128-byte serialised header, and
// the id and time-stamp generators.
#pragma once

#include "runtime/msgconnect/MCBase.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace MsgConnect {

class MCEvent;
class MCStream;
class MCBaseTransport;
class MCInetConnectionEntry;

struct MCMessageId {
    uint32_t Time = 0;  // ms since local midnight
    uint32_t Count = 0;  // tick count plus the process-wide counter
    bool operator==(const MCMessageId& o) const { return Time == o.Time && Count == o.Count; }
    bool operator!=(const MCMessageId& o) const { return !(*this == o); }
    bool IsZero() const { return Time == 0 && Count == 0; }
};

struct MCMessage {
    MCMessageId MsgID;
    uint32_t Kind = 0;
    uint16_t Extra = 0;
    int8_t Priority = 0;
    uint32_t MsgCode = 0;
    uint32_t Result = 0;
    uint32_t Param1 = 0;
    uint32_t Param2 = 0;
    uint32_t ReplyData = 0;
    uint32_t DataSize = 0;
    void* Data = nullptr;  // AllocBuffer block, released with free
};

enum MCEnvelopeState : uint32_t {
    esNew = 0,
    esQueued = 1,
    esSent = 2,
    esHandling = 3,
    esReplied = 4,
    esFailed = 5,
    esPoll = 6,
    esEmptyPoll = 7,
    esTimedOut = 8,
};

// The user value is pointer-sized so that a caller can pass an object.
typedef void (*MCReplyProc)(uintptr_t userData, MCMessage* message);
typedef void (*MCErrorProc)(uintptr_t userData, MCMessage* message, int errorCode);

constexpr uint32_t kEnvelopeHeaderSize = 128;
constexpr int kQueueNameSize = 32;

// What an accepted connection holds for its peer: the requests read from it
// and not yet answered, and the answers not yet sent. Shared by the
// connection and the envelopes charged to it, which give their part back
// when they go (the connection may be gone by then).
struct MCHeldBytes {
    std::atomic<int64_t> bytes{0};
    std::atomic<int32_t> entries{0};
    std::atomic<int64_t> peak{0};
};

class MCMessageEnvelope {
public:
    // An empty envelope (control envelopes, received envelopes before their
    // header is read).
    MCMessageEnvelope();
    // An envelope whose header is read next, or that only carries a copy of
    // another's addressing: it takes no time stamp of its own (reading the
    // clock and encoding the date were nearly all of making one).
    struct Unstamped {};
    explicit MCMessageEnvelope(Unstamped) {}
    // Wraps a copy of the message; gives both a new MsgID.
    explicit MCMessageEnvelope(MCMessage* message);
    ~MCMessageEnvelope();
    MCMessageEnvelope(const MCMessageEnvelope&) = delete;
    MCMessageEnvelope& operator=(const MCMessageEnvelope&) = delete;

    void SetRouteText(const char* text) { SetOwnedText(RouteText, text); }
    void SetPeerAddress(const char* text) { SetOwnedText(PeerAddress, text); }
    void SetSourceAddress(const char* text) { SetOwnedText(SourceAddress, text); }
    void SetDestinationAddress(const char* text) { SetOwnedText(DestinationAddress, text); }
    void SetPeerPath(const char* text) { SetOwnedText(PeerPath, text); }
    // At most 31 characters and a NUL.
    void SetQueueName(const char* name);
    // Replaces the data block with a copy of n bytes (0: none).
    void SetData(const void* data, uint32_t n);
    // Charges the envelope's bytes to a connection's account (replacing an
    // earlier charge); Recharge changes the amount, when it is charged.
    void Charge(const std::shared_ptr<MCHeldBytes>& account, int64_t bytes);
    void Recharge(int64_t bytes);

    double CreationTime = 0;
    MCMessageId ReferenceId;
    uint32_t ReplyExpected = 0;
    char QueueName[kQueueNameSize] = {};
    uint8_t Credentials[32] = {};
    uint32_t ErrorCode = 0;
    uint32_t State = esNew;
    MCMessage Message;
    MCEvent* WaitEvent = nullptr;
    MCBaseTransport* Transport = nullptr;
    uintptr_t UserData = 0;
    MCReplyProc OnReply = nullptr;
    MCReplyProc OnTimeout = nullptr;
    MCErrorProc OnError = nullptr;
    uint32_t LocalNumber = 0;
    uint32_t ConnectionId = 0;
    char* RouteText = nullptr;
    char* PeerAddress = nullptr;
    char* PeerPath = nullptr;
    uint32_t SentTick = 0;
    uint32_t Timeout = 0;
    MCInetConnectionEntry* Connection = nullptr;
    // The connection job whose socket the waiting sender reads for its
    // answer (MCBaseTransport::ReadOwnAnswer); set and cleared on the
    // sender's thread.
    void* OwnReader = nullptr;
    // Its sender waits for the answer and may read it itself: no message
    // that arrives meanwhile is to be handled on the sender's thread.
    uint8_t MayReadAnswer = 0;
    uint32_t SavedState = 9;
    uint8_t Transmitted = 0;
    uint32_t FlagWord = 0;
    char* SourceAddress = nullptr;
    char* DestinationAddress = nullptr;
    uint8_t Relayed = 0;
    void* EncodedBody = nullptr;
    uint32_t EncodedBodySize = 0;
    int EncodedEncryption = 0, EncodedCompression = 0, EncodedSealing = 0;
    // Set under the completed-list lock by a sender that stopped waiting
    // while a transport thread still held the envelope: whoever completes it
    // then deletes it.
    uint8_t Abandoned = 0;
    std::shared_ptr<MCHeldBytes> Held;
    int64_t HeldSize = 0;
};

// Bytes an envelope stands for in a connection's account: its data and
// what it costs beside (header, texts, allocator).
inline int64_t HeldSizeOf(const MCMessageEnvelope* e) { return int64_t(e->Message.DataSize) + 512; }

MCMessageId NewMessageId();
// An OLE Automation date; 0 for an invalid date, a time part of 0 for an
// invalid time.
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms);
double NowUtc();

// The 128 header bytes; the data bytes are the caller's. Reading answers
// false when the stream holds fewer than 128 bytes and leaves the envelope
// unchanged then.
void WriteEnvelopeHeader(const MCMessageEnvelope* envelope, MCStream* stream);
bool ReadEnvelopeHeader(MCMessageEnvelope* envelope, MCStream* stream);

}  // namespace MsgConnect
