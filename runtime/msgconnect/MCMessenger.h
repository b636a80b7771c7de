// A station's message endpoint: the transports attached to it, its named
// queues, the incoming list of received envelopes waiting for dispatch and
// the completed list of sent envelopes whose outcome is known.
#pragma once

#include "runtime/msgconnect/MCMessage.h"
#include "runtime/msgconnect/MCUtils.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace MsgConnect {

class MCMessenger;
class MCQueue;
class MCBaseTransport;
class MCBaseRouter;

typedef void (*MCCredentialsProc)(void* userData, MCMessenger* messenger, MCMessage* message,
                                  const uint8_t* credentials, bool& accept);
typedef void (*MCHandlerProc)(void* userData, MCQueue* queue, MCMessage* message, bool& handled);

// Messages that the thread of the connection that received them hands to
// their queue itself, without the dispatching thread: the owner of the
// queues says which, and runs them under its own exclusion.
class MCDirectDispatch {
public:
    virtual ~MCDirectDispatch() = default;
    // Asked on the receiving thread under the incoming list's lock: cheap,
    // and no lock of its own.
    virtual bool Wants(const MCQueue* queue, const MCMessage& message) = 0;
    // False: the message goes to the dispatching thread after all (the
    // owner is not serving). True: Leave follows the dispatch.
    virtual bool Enter() = 0;
    virtual void Leave() = 0;
};

// Inserts an envelope so that envelopes wanting a reply come first, larger
// priorities first within each kind, equal ones in arrival order.
void InsertInSendOrder(MCList& list, MCMessageEnvelope* envelope);

class MCMessenger : public MCObject {
public:
    MCMessenger();
    ~MCMessenger() override;
    MCMessenger(const MCMessenger&) = delete;
    MCMessenger& operator=(const MCMessenger&) = delete;

    // 1 when the reply arrived, 0 on time-out (-1 waits without limit).
    // Throws EMCError for a routing failure or a failed reply.
    int SendMessageTimeout(const char* address, MCMessage* message, uint32_t timeout, uint32_t, uint32_t,
                           uint32_t* result);
    // Posts; the outcome comes through the callbacks. A routing failure
    // throws EMCError 0.
    // The id a SendMessageTimeout of message, still waiting, gave its
    // envelope; false when none waits. Any thread: the id is written by the
    // sending thread, so a caller that cancels the send asks here.
    bool WaitingSendId(const MCMessage* message, MCMessageId& id);
    void SendMessageCallback(const char* address, MCMessage* message, uint32_t timeout, MCReplyProc onReply,
                             MCReplyProc onTimeout, MCErrorProc onError, uintptr_t userData);
    void DispatchMessages();
    void ReplyMessage(MCMessage* message);
    // The connection that carried a received message has logged on for the
    // session the tag names; false when it was not trusted (see
    // MCBaseTransport::TrustConnection).
    bool TrustMessageSource(MCMessage* message, const char* tag);
    bool TrustMessageSource(MCMessage* message, const std::string& tag);
    // Every connection trusted for the session loses that trust.
    void DistrustSources(const char* tag);
    // The posts still waiting to go to a destination's peer are dropped (its
    // session is over); how many.
    int DropPostsTo(const char* address);
    // The transport's address text of the far end of a message being
    // handled; empty otherwise. size is the buffer's capacity.
    void GetMessageSource(MCMessage* message, char* buffer, uint32_t size);
    // A message being handled gets no reply at all (a notice refused at the
    // door): the sender learns nothing.
    void WithholdReply(MCMessage* message);
    // 0 or 1: a caller handle; 2: a message waits; 258: 5000 ms passed;
    // -1: the wait failed.
    int WaitForMessages(int count, HANDLE first, HANDLE second);
    void ProcessCompleted();

    void SetHousekeepingInterval(DWORD ms);
    void SetCredentialsCheck(MCCredentialsProc proc, void* userData) {
        m_credentials = proc;
        m_credentialsUser = userData;
    }
    void SetRouter(MCBaseRouter* router) { m_router = router; }

    // Transports' side.
    void RouteEnvelope(const char* address, MCMessageEnvelope* envelope);
    // Reception: the credentials check, then the incoming list; false when
    // refused (the envelope stays the caller's). direct, when given, is set
    // when the envelope is to be dispatched by the caller (DispatchDirect)
    // once it has left its locks; it is then in no list of the messenger
    // (the handler's calls on the caller's thread find it by that thread).
    bool Receive(MCBaseTransport* transport, MCMessageEnvelope* envelope, bool* direct = nullptr);
    // The dispatch of an envelope Receive gave the caller; it goes back to
    // the dispatching thread when the owner declines.
    void DispatchDirect(MCMessageEnvelope* envelope);
    // Set before the transports receive, cleared after they have stopped.
    void SetDirectDispatch(MCDirectDispatch* direct) { m_direct = direct; }
    // A finished envelope into the completed list, its sender's wait event
    // set, or the completed event for one without (an abandoned one is
    // deleted instead).
    void Complete(MCMessageEnvelope* envelope);
    void SendReply(MCMessageEnvelope* envelope);
    bool HasTransport(MCBaseTransport* transport);
    // Called by the transport's SetMessenger under its transformer lock.
    void AttachTransport(MCBaseTransport* transport);
    void DetachTransport(MCBaseTransport* transport);
    int IncomingCount();
    int CompletedCount();
    // Messages wait to be dispatched, or completions with callbacks.
    bool OtherWorkWaiting();

    MCList m_transports;  // changed only through Attach/DetachTransport
    MCList m_queues;
    MCBaseRouter* m_router = nullptr;
    CRITICAL_SECTION m_completedLock;
    CRITICAL_SECTION m_incomingLock;
    MCEvent m_completedEvent{false, nullptr};
    MCEvent m_incomingEvent{false, nullptr};

private:
    MCMessageEnvelope* NewOutgoing(MCMessage* message);
    // Takes a sent envelope back from the transports after a time-out or a
    // routing failure, and deletes it unless a transport thread still holds
    // it (that one deletes it then).
    void Withdraw(MCMessageEnvelope* envelope);
    MCQueue* FindQueue(const char* name);

    std::mutex m_waitingLock;
    std::vector<std::pair<const MCMessage*, MCMessageId>> m_waiting;
    MCList m_completed;
    MCList m_incoming;
    DWORD m_interval = 0;
    DWORD m_lastHousekeeping = 0;
    MCCredentialsProc m_credentials = nullptr;
    void* m_credentialsUser = nullptr;
    std::atomic<MCDirectDispatch*> m_direct{nullptr};
};

struct MCHandler {
    uint8_t Enabled = 1;
    int32_t MsgCodeHigh = 0;
    int32_t MsgCodeLow = 0;
    MCHandlerProc OnMessage = nullptr;
    void* UserData = nullptr;
};

class MCMessageHandlers : public MCList {
public:
    MCMessageHandlers();
    ~MCMessageHandlers() override;
    MCHandler* AddHandler(int32_t low, int32_t high, MCHandlerProc proc, void* userData);
    MCHandler* Handler(int index) const { return static_cast<MCHandler*>(Get(index)); }
};

class MCQueue : public MCObject {
public:
    MCQueue() = default;
    ~MCQueue() override;
    MCQueue(const MCQueue&) = delete;
    MCQueue& operator=(const MCQueue&) = delete;

    void SetMessenger(MCMessenger* messenger);
    MCMessenger* Messenger() const { return m_messenger; }
    void SetName(const char* name) { SetOwnedText(m_name, name); }
    const char* Name() const { return m_name; }
    void Dispatch(MCMessageEnvelope* envelope);

    MCMessageHandlers m_handlers;
    MCHandlerProc m_onUnhandled = nullptr;
    void* m_unhandledUserData = nullptr;

private:
    MCMessenger* m_messenger = nullptr;
    char* m_name = nullptr;
};

}  // namespace MsgConnect
