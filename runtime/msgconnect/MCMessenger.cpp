// The messenger: sending with and without waiting, routing to a transport,
// completion processing with callbacks, dispatch to named queues, replies.
#include "platform/platform.h"

#include "runtime/msgconnect/MCMessenger.h"

#include "runtime/msgconnect/MCTransport.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace MsgConnect {

void InsertInSendOrder(MCList& list, MCMessageEnvelope* e) {
    for (int i = list.Count() - 1; i >= 0; --i) {
        auto* other = static_cast<MCMessageEnvelope*>(list.Get(i));
        const bool otherReply = other->ReplyExpected != 0, newReply = e->ReplyExpected != 0;
        if ((otherReply && !newReply) || (otherReply == newReply && other->Message.Priority >= e->Message.Priority)) {
            list.Insert(i + 1, e);
            return;
        }
    }
    list.Insert(0, e);
}

namespace {
// A copy of the attached transports, taken under the messenger's own lock.
std::vector<MCBaseTransport*> Snapshot(MCList& transports, CRITICAL_SECTION& lock) {
    MCLock guard(lock);
    std::vector<MCBaseTransport*> out;
    for (int i = 0; i < transports.Count(); ++i) out.push_back(static_cast<MCBaseTransport*>(transports.Get(i)));
    return out;
}

CRITICAL_SECTION& TransportsLock() {
    // Innermost: held only to read or change a messenger's transport list.
    static CRITICAL_SECTION* cs = [] {
        auto* c = new CRITICAL_SECTION;
        InitializeCriticalSection(c);
        return c;
    }();
    return *cs;
}

void DeleteEnvelope(void* item) { delete static_cast<MCMessageEnvelope*>(item); }

// A waiting sender's event, kept by its thread for its next send: making
// and closing one for every send took the handle table's write lock twice,
// which every wait and every set of the process reads under.
thread_local std::unique_ptr<MCEvent> t_waitEvent;

// The envelope that this thread dispatches itself (DispatchDirect). It stays
// out of the incoming list: the dispatching thread has nothing to do with
// it, and the handler's calls about its message (its source, its trust, its
// reply) find it here instead of searching a list as long as the number of
// connections, under the lock all of them take.
struct DirectEnvelope {
    const MCMessenger* messenger = nullptr;
    MCMessageEnvelope* envelope = nullptr;
};
thread_local DirectEnvelope t_direct;

MCMessageEnvelope* DirectOf(const MCMessenger* messenger, const MCMessage* message) {
    MCMessageEnvelope* e = t_direct.envelope;
    return e && t_direct.messenger == messenger && &e->Message == message ? e : nullptr;
}
}  // namespace

MCMessenger::MCMessenger() {
    InitializeCriticalSection(&m_completedLock);
    InitializeCriticalSection(&m_incomingLock);
}

MCMessenger::~MCMessenger() {
    std::vector<MCMessageEnvelope*> pending;
    {
        MCLock guard(m_incomingLock);
        while (m_incoming.Count()) pending.push_back(static_cast<MCMessageEnvelope*>(m_incoming.Extract(0)));
    }
    for (MCMessageEnvelope* e : pending) {
        // The peer learns that its message failed.
        e->State = esFailed;
        if (e->ReplyExpected && HasTransport(e->Transport)) {
            try {
                e->Transport->Reply(e);
            } catch (...) {}
        } else
            delete e;
    }
    ProcessCompleted();
    // Transports still attached would keep a dangling messenger.
    for (MCBaseTransport* t : Snapshot(m_transports, TransportsLock())) t->SetMessenger(nullptr);
    {
        MCLock guard(m_completedLock);
        m_completed.m_onRemove1 = DeleteEnvelope;
        m_completed.Clear();
    }
    for (int i = 0; i < m_queues.Count(); ++i) static_cast<MCQueue*>(m_queues.Get(i))->SetMessenger(nullptr);
    DeleteCriticalSection(&m_completedLock);
    DeleteCriticalSection(&m_incomingLock);
}

bool MCMessenger::HasTransport(MCBaseTransport* transport) {
    if (!transport) return false;
    MCLock guard(TransportsLock());
    return m_transports.IndexOf(transport) >= 0;
}

void MCMessenger::AttachTransport(MCBaseTransport* transport) {
    MCLock guard(TransportsLock());
    if (m_transports.IndexOf(transport) < 0) m_transports.Add(transport);
}

void MCMessenger::DetachTransport(MCBaseTransport* transport) {
    MCLock guard(TransportsLock());
    m_transports.Remove(transport);
}

int MCMessenger::IncomingCount() {
    MCLock guard(m_incomingLock);
    return m_incoming.Count();
}

int MCMessenger::CompletedCount() {
    MCLock guard(m_completedLock);
    return m_completed.Count();
}

void MCMessenger::SetHousekeepingInterval(DWORD ms) {
    if (m_interval == 0 && ms != 0) m_lastHousekeeping = GetTickCount();
    m_interval = ms;
}

MCMessageEnvelope* MCMessenger::NewOutgoing(MCMessage* message) {
    auto* e = new MCMessageEnvelope(message);
    e->ReferenceId = NewMessageId();
    memset(e->Credentials, 0, sizeof e->Credentials);
    return e;
}

void MCMessenger::RouteEnvelope(const char* destination, MCMessageEnvelope* e) {
    std::string address = destination ? destination : "";
    const size_t bar = address.find('|');
    if (m_router && bar != std::string::npos) {
        const std::string head = address.substr(0, bar);
        if (char* r = m_router->Resolve(head.c_str())) {
            address = std::string(r) + "|" + address;
            free(r);
        }
    }
    for (MCBaseTransport* t : Snapshot(m_transports, TransportsLock())) {
        std::vector<char> copy(address.begin(), address.end());
        copy.push_back(0);
        if (!t->AcceptsAddress(copy.data(), false)) continue;
        if (!t->Active()) throw EMCError(MCError_TransportInactive);
        if (t->SendEnvelope(copy.data(), e)) return;
    }
    throw EMCError(MCError_NoTransport);
}

void MCMessenger::Withdraw(MCMessageEnvelope* e) {
    bool held = false;
    if (e->Transport)
        held = e->Transport->Cancel(nullptr, e);
    else
        for (MCBaseTransport* t : Snapshot(m_transports, TransportsLock()))
            if (t->Cancel(nullptr, e)) {
                held = true;
                break;
            }
    if (!held) {
        MCLock guard(m_completedLock);
        const int i = m_completed.IndexOf(e);
        if (i >= 0)
            m_completed.Extract(i);
        else if (e->State != esNew) {
            // A transport thread holds it on its way to the completed list.
            e->Abandoned = 1;
            return;
        }
    }
    delete e;
}

int MCMessenger::SendMessageTimeout(const char* address, MCMessage* message, uint32_t timeout, uint32_t, uint32_t,
                                    uint32_t* result) {
    MCMessageEnvelope* e = NewOutgoing(message);
    // A send from a callback that runs during this wait takes its own.
    e->WaitEvent = t_waitEvent ? t_waitEvent.release() : new MCEvent(true, nullptr);
    e->ReplyExpected = 1;
    // Whatever the sender reads beside its answer goes to the messenger's
    // list; a messenger whose requests are dispatched where they arrive
    // leaves the reading to the connection's thread.
    e->MayReadAnswer = m_direct.load() ? 0 : 1;
    {
        std::lock_guard<std::mutex> l(m_waitingLock);
        m_waiting.emplace_back(message, e->Message.MsgID);
    }
    struct Unlist {
        MCMessenger& m;
        const MCMessage* message;
        ~Unlist() {
            std::lock_guard<std::mutex> l(m.m_waitingLock);
            for (auto it = m.m_waiting.begin(); it != m.m_waiting.end(); ++it)
                if (it->first == message) {
                    m.m_waiting.erase(it);
                    break;
                }
        }
    } unlist{*this, message};
    try {
        RouteEnvelope(address, e);
    } catch (EMCError&) {
        if (e->Transport) e->Transport->Cancel(nullptr, e);
        delete e;
        throw;
    }
    const bool forever = timeout == 0xFFFFFFFFu;
    long long remaining = forever ? 0 : timeout;
    bool replied = false;
    if (e->OwnReader && e->Transport) {
        // The request went out on this thread and its answer is this
        // thread's to read: no other thread takes it first only to wake this
        // one. Other messages' callbacks and arrivals take the thread back
        // to the wait below.
        const DWORD start = GetTickCount();
        e->Transport->ReadOwnAnswer(e, forever ? INFINITE : DWORD(remaining), [this] { return OtherWorkWaiting(); });
        if (!forever) remaining = std::max<long long>(remaining - int64_t(GetTickCount() - start), 1);
    }
    for (;;) {
        const HANDLE handles[3] = {e->WaitEvent->Handle(), m_incomingEvent.Handle(), m_completedEvent.Handle()};
        const DWORD start = GetTickCount();
        const DWORD r = WaitForMultipleObjects(3, handles, FALSE, forever ? INFINITE : DWORD(remaining));
        if (r == WAIT_OBJECT_0) {
            replied = true;
            break;
        }
        if (r != WAIT_OBJECT_0 + 1 && r != WAIT_OBJECT_0 + 2) break;
        // Other messages' callbacks, housekeeping and time-outs go on while
        // this caller waits; its own reply may be among them.
        ProcessCompleted();
        if (!forever) {
            remaining -= int64_t(GetTickCount() - start);
            if (remaining < 1) {
                replied = e->WaitEvent->WaitFor(0) == wrSignaled;
                break;
            }
        }
    }
    // The owner's loop still has to see what arrived meanwhile.
    if (IncomingCount()) m_incomingEvent.Set();
    if (!replied) {
        Withdraw(e);
        return 0;
    }
    bool completed;
    {
        MCLock guard(m_completedLock);
        const int i = m_completed.IndexOf(e);
        completed = i >= 0;
        if (completed) m_completed.Extract(i);
    }
    if (completed && !t_waitEvent) {
        // Completed under the list's lock, which the event was set under:
        // nothing sets it any more, and it goes back unset for the next send.
        e->WaitEvent->Reset();
        t_waitEvent.reset(e->WaitEvent);
        e->WaitEvent = nullptr;
    }
    if (e->State == esFailed) {
        const int code = int(e->ErrorCode);
        delete e;
        throw EMCError(code);
    }
    if (result) *result = e->Message.Result;
    message->Result = e->Message.Result;
    if (message->ReplyData == 1) {
        free(message->Data);
        message->Data = nullptr;
        message->DataSize = 0;
        if (e->Message.DataSize && e->Message.Data) {
            message->Data = AllocBuffer(e->Message.DataSize);
            memcpy(message->Data, e->Message.Data, e->Message.DataSize);
            message->DataSize = e->Message.DataSize;
        }
    }
    delete e;
    return 1;
}

bool MCMessenger::OtherWorkWaiting() {
    if (IncomingCount()) return true;
    MCLock guard(m_completedLock);
    for (int i = 0; i < m_completed.Count(); ++i)
        if (!static_cast<MCMessageEnvelope*>(m_completed.Get(i))->WaitEvent) return true;
    return false;
}

bool MCMessenger::WaitingSendId(const MCMessage* message, MCMessageId& id) {
    std::lock_guard<std::mutex> l(m_waitingLock);
    for (const auto& [waiting, waitingId] : m_waiting)
        if (waiting == message) {
            id = waitingId;
            return true;
        }
    return false;
}

void MCMessenger::SendMessageCallback(const char* address, MCMessage* message, uint32_t timeout, MCReplyProc onReply,
                                      MCReplyProc onTimeout, MCErrorProc onError, uintptr_t userData) {
    MCMessageEnvelope* e = NewOutgoing(message);
    e->Timeout = timeout;
    e->OnReply = onReply;
    e->OnTimeout = onTimeout;
    e->OnError = onError;
    e->UserData = userData;
    e->SentTick = GetTickCount();
    e->ReplyExpected = onReply ? 1 : 0;
    try {
        RouteEnvelope(address, e);
    } catch (EMCError& error) {
        if (e->Transport) e->Transport->Cancel(nullptr, e);
        delete e;
        // A post refused for its peer's bound says so: its sender holds the
        // next ones back rather than taking it for a fault of the address.
        throw EMCError(error.ErrorCode == MCError_QueueFull ? MCError_QueueFull : 0);
    }
}

void MCMessenger::ProcessCompleted() {
    if (m_interval != 0 && GetTickCount() - m_lastHousekeeping >= m_interval) {
        m_lastHousekeeping = GetTickCount();
        for (MCBaseTransport* t : Snapshot(m_transports, TransportsLock())) t->Housekeeping();
    }
    EnterCriticalSection(&m_completedLock);
    for (;;) {
        MCMessageEnvelope* e = nullptr;
        // Envelopes with a wait event belong to their waiting sender.
        for (int i = 0; i < m_completed.Count(); ++i) {
            auto* c = static_cast<MCMessageEnvelope*>(m_completed.Get(i));
            if (!c->WaitEvent) {
                e = static_cast<MCMessageEnvelope*>(m_completed.Extract(i));
                break;
            }
        }
        if (!e) break;
        LeaveCriticalSection(&m_completedLock);
        try {
            if (e->State == esReplied && e->OnReply)
                e->OnReply(e->UserData, &e->Message);
            else if (e->State == esTimedOut && e->OnTimeout)
                e->OnTimeout(e->UserData, &e->Message);
            else if (e->State == esFailed && e->OnError)
                e->OnError(e->UserData, &e->Message, int(e->ErrorCode));
        } catch (...) {
            // A callback's failure must not stop the others.
        }
        delete e;
        EnterCriticalSection(&m_completedLock);
    }
    if (m_completed.Count() == 0) m_completedEvent.Reset();
    LeaveCriticalSection(&m_completedLock);
}

void MCMessenger::Complete(MCMessageEnvelope* e) {
    MCLock guard(m_completedLock);
    if (e->Abandoned) {
        delete e;
        return;
    }
    // Two roads may finish one envelope (a send that failed on its
    // connection, and the transport's shutdown failing what it still lists):
    // listed twice, the sender would take and delete one entry and leave the
    // other for a later pass to read freed.
    if (m_completed.IndexOf(e) >= 0) return;
    m_completed.Add(e);
    // An envelope with a wait event is its sender's alone (ProcessCompleted
    // leaves it): only the sender is woken, and the next wait of the
    // messenger's threads does not find the completed event set for nothing.
    if (e->WaitEvent)
        e->WaitEvent->Set();
    else
        m_completedEvent.Set();
}

MCQueue* MCMessenger::FindQueue(const char* name) {
    for (int i = 0; i < m_queues.Count(); ++i) {
        auto* q = static_cast<MCQueue*>(m_queues.Get(i));
        if (q->Name() && strcasecmp(q->Name(), name) == 0) return q;
    }
    return nullptr;
}

void MCMessenger::DispatchMessages() {
    ProcessCompleted();
    EnterCriticalSection(&m_incomingLock);
    int i = 0;
    while (i < m_incoming.Count()) {
        auto* e = static_cast<MCMessageEnvelope*>(m_incoming.Get(i));
        if (e->State == esHandling) {
            ++i;
            continue;
        }
        e->State = esHandling;
        MCQueue* q = FindQueue(e->QueueName);
        LeaveCriticalSection(&m_incomingLock);
        if (q)
            q->Dispatch(e);
        else {
            {
                MCLock guard(m_incomingLock);
                m_incoming.Remove(e);
            }
            e->ErrorCode = MCError_BadAddress;
            SendReply(e);
        }
        EnterCriticalSection(&m_incomingLock);
    }
    LeaveCriticalSection(&m_incomingLock);
}

void MCMessenger::ReplyMessage(MCMessage* message) {
    MCMessageEnvelope* e = DirectOf(this, message);
    if (e)
        t_direct.envelope = nullptr;  // the transport's from here on
    else {
        MCLock guard(m_incomingLock);
        for (int i = 0; i < m_incoming.Count(); ++i) {
            auto* c = static_cast<MCMessageEnvelope*>(m_incoming.Get(i));
            if (c->Message.MsgID == message->MsgID) {
                e = c;
                m_incoming.Extract(i);
                break;
            }
        }
    }
    if (!e) return;
    if (&e->Message != message) {
        // The record's data block passes to the envelope.
        if (e->Message.Data != message->Data) free(e->Message.Data);
        e->Message = *message;
    }
    SendReply(e);
}

void MCMessenger::SendReply(MCMessageEnvelope* e) {
    e->State = e->ErrorCode ? esFailed : esReplied;
    e->SetQueueName("intREPLY");
    if (e->Message.ReplyData == 0) {
        free(e->Message.Data);
        e->Message.Data = nullptr;
        e->Message.DataSize = 0;
    }
    if (e->ReplyExpected && HasTransport(e->Transport)) {
        free(e->DestinationAddress);
        e->DestinationAddress = e->SourceAddress;
        e->SourceAddress = nullptr;
        e->SentTick = GetTickCount();
        try {
            e->Transport->Reply(e);
        } catch (...) {
            // The transport owns the envelope from the hand-over on.
        }
        return;
    }
    delete e;
}

bool MCMessenger::Receive(MCBaseTransport* transport, MCMessageEnvelope* e, bool* direct) {
    bool accept = true;
    if (m_credentials) m_credentials(m_credentialsUser, this, &e->Message, e->Credentials, accept);
    e->Transport = transport;
    if (!accept) {
        e->ErrorCode = MCError_InvalidCredentials;
        e->State = esFailed;
        return false;
    }
    e->ErrorCode = 0;
    e->State = esSent;
    MCLock guard(m_incomingLock);
    MCDirectDispatch* owner = direct ? m_direct.load() : nullptr;
    if (owner && e->Connection) {
        // A connection's messages are answered in the order it sent them:
        // one goes direct only when none of its connection waits or is
        // being handled (the connection's thread sends the next one only
        // after this returns).
        bool earlier = false;
        for (int i = 0; i < m_incoming.Count() && !earlier; ++i)
            earlier = static_cast<MCMessageEnvelope*>(m_incoming.Get(i))->Connection == e->Connection;
        MCQueue* q = earlier ? nullptr : FindQueue(e->QueueName);
        if (q && owner->Wants(q, e->Message)) {
            // Handled by the caller, out of the list (see t_direct). Its
            // connection sends nothing else meanwhile: the connection's
            // thread reads its next frame after this one is answered.
            e->State = esHandling;
            *direct = true;
            return true;
        }
    }
    InsertInSendOrder(m_incoming, e);
    m_incomingEvent.Set();
    return true;
}

void MCMessenger::DispatchDirect(MCMessageEnvelope* e) {
    MCDirectDispatch* owner = m_direct.load();
    MCQueue* q = nullptr;
    if (owner && owner->Enter()) {
        {
            MCLock guard(m_incomingLock);
            q = FindQueue(e->QueueName);
        }
        if (q) {
            const DirectEnvelope outer = t_direct;
            t_direct = {this, e};
            q->Dispatch(e);
            t_direct = outer;
        }
        owner->Leave();
        if (q) return;
    }
    // The dispatching thread's after all; no later message of its
    // connection has come meanwhile (see Receive).
    MCLock guard(m_incomingLock);
    e->State = esSent;
    InsertInSendOrder(m_incoming, e);
    m_incomingEvent.Set();
}

void MCMessenger::GetMessageSource(MCMessage* message, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = 0;
    if (MCMessageEnvelope* own = DirectOf(this, message)) {
        if (HasTransport(own->Transport)) own->Transport->GetAddressText(own, buffer, size, nullptr);
        return;
    }
    // The transport takes its own locks, which come before this messenger's:
    // it is asked about a copy of the addressing, after the list is left.
    MCMessageEnvelope probe{MCMessageEnvelope::Unstamped{}};
    MCBaseTransport* transport = nullptr;
    {
        MCLock guard(m_incomingLock);
        for (int i = 0; i < m_incoming.Count(); ++i) {
            auto* e = static_cast<MCMessageEnvelope*>(m_incoming.Get(i));
            if (e->Message.MsgID == message->MsgID) {
                transport = e->Transport;
                probe.SetPeerAddress(e->PeerAddress);
                probe.SetRouteText(e->RouteText);
                probe.LocalNumber = e->LocalNumber;
                probe.ConnectionId = e->ConnectionId;
                break;
            }
        }
    }
    if (HasTransport(transport)) transport->GetAddressText(&probe, buffer, size, nullptr);
}

bool MCMessenger::TrustMessageSource(MCMessage* message, const char* tag) {
    return TrustMessageSource(message, std::string(tag ? tag : ""));
}

bool MCMessenger::TrustMessageSource(MCMessage* message, const std::string& tag) {
    if (MCMessageEnvelope* own = DirectOf(this, message))
        return own->Connection && HasTransport(own->Transport) && own->Transport->TrustConnection(own, tag);
    MCMessageEnvelope probe{MCMessageEnvelope::Unstamped{}};
    MCBaseTransport* transport = nullptr;
    {
        MCLock guard(m_incomingLock);
        for (int i = 0; i < m_incoming.Count(); ++i) {
            auto* e = static_cast<MCMessageEnvelope*>(m_incoming.Get(i));
            if (e->Message.MsgID == message->MsgID) {
                transport = e->Transport;
                probe.Connection = e->Connection;
                break;
            }
        }
    }
    // The transport only compares the connection with its own ones.
    const bool trusted = probe.Connection && HasTransport(transport) && transport->TrustConnection(&probe, tag);
    probe.Connection = nullptr;
    return trusted;
}

void MCMessenger::DistrustSources(const char* tag) {
    for (MCBaseTransport* t : Snapshot(m_transports, TransportsLock())) t->DistrustConnections(tag ? tag : "");
}

int MCMessenger::DropPostsTo(const char* address) {
    int n = 0;
    if (address)
        for (MCBaseTransport* t : Snapshot(m_transports, TransportsLock())) n += t->DropPostsTo(address);
    return n;
}

void MCMessenger::WithholdReply(MCMessage* message) {
    if (MCMessageEnvelope* own = DirectOf(this, message)) {
        own->ReplyExpected = 0;
        return;
    }
    MCLock guard(m_incomingLock);
    for (int i = 0; i < m_incoming.Count(); ++i) {
        auto* e = static_cast<MCMessageEnvelope*>(m_incoming.Get(i));
        if (e->Message.MsgID == message->MsgID) {
            // SendReply deletes an envelope that wants no reply.
            e->ReplyExpected = 0;
            return;
        }
    }
}

int MCMessenger::WaitForMessages(int, HANDLE first, HANDLE second) {
    ProcessCompleted();
    {
        MCLock guard(m_incomingLock);
        for (int i = 0; i < m_incoming.Count(); ++i)
            if (static_cast<MCMessageEnvelope*>(m_incoming.Get(i))->State == esSent) return 2;
    }
    HANDLE handles[4] = {m_incomingEvent.Handle(), m_completedEvent.Handle()};
    int results[4] = {2, -2};
    DWORD n = 2;
    if (first) handles[n] = first, results[n++] = 0;
    if (second) handles[n] = second, results[n++] = 1;
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= 5000) return 258;
        const DWORD r = WaitForMultipleObjects(n, handles, FALSE, 5000 - spent);
        if (r == WAIT_TIMEOUT) return 258;
        if (r >= WAIT_OBJECT_0 + n) return -1;
        const int what = results[r - WAIT_OBJECT_0];
        if (what != -2) return what;
        ProcessCompleted();
    }
}

// Queues.

MCMessageHandlers::MCMessageHandlers() {
    m_onRemove1 = [](void* item) { delete static_cast<MCHandler*>(item); };
}

MCMessageHandlers::~MCMessageHandlers() { Clear(); }

MCHandler* MCMessageHandlers::AddHandler(int32_t low, int32_t high, MCHandlerProc proc, void* userData) {
    auto* h = new MCHandler;
    h->MsgCodeLow = low;
    h->MsgCodeHigh = high;
    h->OnMessage = proc;
    h->UserData = userData;
    Add(h);
    return h;
}

MCQueue::~MCQueue() {
    m_messenger = nullptr;
    free(m_name);
}

void MCQueue::SetMessenger(MCMessenger* messenger) {
    if (m_messenger) m_messenger->m_queues.Remove(this);
    m_messenger = messenger;
    if (messenger && messenger->m_queues.IndexOf(this) < 0) messenger->m_queues.Add(this);
}

void MCQueue::Dispatch(MCMessageEnvelope* e) {
    if (!m_messenger) return;
    MCMessage* m = &e->Message;
    bool handled = false;
    try {
        for (int i = 0; i < m_handlers.Count() && !handled; ++i) {
            MCHandler* h = m_handlers.Handler(i);
            const int32_t code = int32_t(m->MsgCode);
            if (h->OnMessage && h->Enabled && h->MsgCodeLow <= code && code <= h->MsgCodeHigh)
                h->OnMessage(h->UserData, this, m, handled);
        }
        if (!handled && m_onUnhandled) m_onUnhandled(m_unhandledUserData, this, m, handled);
    } catch (...) {
        // The sender gets an error reply instead of waiting for its time-out.
        e->ErrorCode = MCError_Unexpected;
        handled = false;
    }
    if (!handled) m->Result = 0;
    m_messenger->ReplyMessage(m);
}

}  // namespace MsgConnect
