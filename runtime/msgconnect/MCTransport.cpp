// The transport base, the simple transport's send queue and the routers.
#include "platform/platform.h"

#include "runtime/msgconnect/MCTransport.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace MsgConnect {

MCBaseTransport::MCBaseTransport(const char* typeName) : m_creatorThread(GetCurrentThreadId()), m_typeName(typeName) {
    InitializeCriticalSection(&m_transformerLock);
    InitializeCriticalSection(&m_transportLock);
}

MCBaseTransport::~MCBaseTransport() {
    SetActive(false);
    SetMessenger(nullptr);
    {
        MCLock guard(m_transformerLock);
        m_compression = nullptr;
        m_encryption = nullptr;
        m_sealing = nullptr;
    }
    DeleteCriticalSection(&m_transformerLock);
    DeleteCriticalSection(&m_transportLock);
    free(m_name);
}

void MCBaseTransport::SetActive(bool on) {
    if (on == m_active) return;
    m_active = on;
    if (m_messenger) ActiveChanged(on);
}

void MCBaseTransport::Reactivate() {
    if (m_active) ActiveChanged(true);
}

void MCBaseTransport::Shutdown() {
    if (m_shuttingDown) {
        FailAllPending();
        return;
    }
    if (!m_active) return;
    m_shuttingDown = true;
    SetActive(false);
    m_shuttingDown = false;
}

void MCBaseTransport::SetCompression(MCBaseCompression* t) {
    MCLock guard(m_transformerLock);
    m_compression = t;
}
void MCBaseTransport::SetEncryption(MCCBaseEncryption* t) {
    MCLock guard(m_transformerLock);
    m_encryption = t;
}
void MCBaseTransport::SetSealing(MCBaseSealing* t) {
    MCLock guard(m_transformerLock);
    m_sealing = t;
}

void MCBaseTransport::SetMessenger(MCMessenger* messenger) {
    if (messenger == m_messenger) return;
    const bool was = m_active;
    SetActive(false);
    {
        MCLock guard(m_transformerLock);
        if (m_messenger) m_messenger->DetachTransport(this);
        m_messenger = messenger;
        if (messenger) messenger->AttachTransport(this);
    }
    SetActive(was);
}

bool MCBaseTransport::AcceptsAddress(char* address, bool strip) {
    const char* name = AddressName();
    if (!address || !name) return false;
    const size_t n = strlen(name);
    if (strncasecmp(address, name, n) != 0 || address[n] != ':') return false;
    if (strip) memmove(address, address + n + 1, strlen(address + n + 1) + 1);
    return true;
}

void MCBaseTransport::GetAddressText(MCMessageEnvelope* e, char* buffer, uint32_t size, uint32_t* length) {
    const char* name = AddressName();
    std::string text;
    if (name) text = std::string(name) + ":" + (e && e->RouteText ? e->RouteText : "");
    if (length) *length = uint32_t(text.size());
    if (!buffer || size == 0) return;
    if (text.size() + 1 > size) text.clear();
    memcpy(buffer, text.c_str(), text.size() + 1);
}

void MCBaseTransport::Resend(MCMessageEnvelope* e) {
    MCMessenger* messenger;
    std::string address;
    {
        MCLock guard(m_transformerLock);
        messenger = m_messenger;
        if (!messenger) return;
        address = std::string(e->DestinationAddress ? e->DestinationAddress : "") + "|" + e->QueueName;
        free(e->DestinationAddress);
        e->DestinationAddress = nullptr;
    }
    // Routing takes transport locks, which come before this one.
    messenger->RouteEnvelope(address.c_str(), e);
}

bool MCBaseTransport::FailMessageById(const MCMessageId& id, int code, bool discard) {
    MCMessageEnvelope* e = TakeEnvelope(id);
    if (!e) return false;
    e->State = esFailed;
    e->ErrorCode = uint32_t(code);
    // A waiting sender still holds its envelope: it is never deleted here.
    if (discard && !e->WaitEvent)
        delete e;
    else
        CompleteEnvelope(e);
    return true;
}

void MCBaseTransport::CompleteEnvelope(MCMessageEnvelope* e) {
    MCLock guard(m_transformerLock);
    if (m_messenger)
        m_messenger->Complete(e);
    else
        delete e;
}

void MCBaseTransport::TakeReply(MCMessageEnvelope* original, const MCMessageEnvelope* reply, MCMemStream& data,
                                uint32_t dataSize) {
    if (original->Message.ReplyData == 1) {
        free(original->Message.Data);
        original->Message.Data = nullptr;
        original->Message.DataSize = 0;
        const uint32_t n = std::min(dataSize, data.Remaining());
        if (n) {
            original->Message.Data = AllocBuffer(n);
            data.Read(original->Message.Data, n);
            original->Message.DataSize = n;
        }
    }
    original->Message.Result = reply->Message.Result;
    original->ErrorCode = reply->ErrorCode;
    original->State = reply->State == esReplied ? esReplied : esFailed;
    // A failure without a code of its own must still read as one.
    if (original->State == esFailed && original->ErrorCode == 0) original->ErrorCode = MCError_Unexpected;
}

void MCBaseTransport::ReplyArrived(MCMessageEnvelope* e) { CompleteEnvelope(e); }

void MCBaseTransport::DeliverIncoming(MCMessageEnvelope* e) {
    MCMessenger* direct = nullptr;
    {
        MCLock guard(m_transformerLock);
        if (!m_messenger) {
            delete e;
            return;
        }
        // Once accepted the envelope belongs to the messenger's list.
        bool here = false;
        if (m_messenger->Receive(this, e, &here)) {
            if (!here) return;
            direct = m_messenger;
        }
    }
    if (direct) {
        // Outside the transport's locks: the handler replies through them.
        // The messenger outlives the transport's threads.
        direct->DispatchDirect(e);
        return;
    }
    // Refused: the peer learns it when it waits for a reply.
    if (e->ReplyExpected)
        Reply(e);
    else
        delete e;
}

void MCBaseTransport::EncodeOutgoing(const char* context, void* data, uint32_t size, void*& outData, uint32_t& outSize,
                                     int& encryption, int& compression, int& sealing) {
    outData = data;
    outSize = size;
    // A frame that asks for no transformer (nearly every one on a station
    // without them) needs none and no lock: the lock is the transport's
    // alone, and every frame of every connection took it.
    if (compression <= 0 && sealing == 0 && encryption == 0) {
        compression = 0;
        return;
    }
    MCLock guard(m_transformerLock);
    auto step = [&](MCBaseTransformer* t, int& id, bool positiveOnly) {
        if (!(positiveOnly ? id > 0 : id != 0) || !t || t->GetId() != id) {
            id = 0;
            return;
        }
        int applied = 1;
        void* o = nullptr;
        uint32_t os = 0;
        t->Encode(context, outData, outSize, o, os, applied);
        if (applied) {
            outData = o;
            outSize = os;
        } else
            id = 0;
    };
    step(m_compression, compression, true);
    step(m_sealing, sealing, false);
    step(m_encryption, encryption, false);
}

bool MCBaseTransport::DecodeIncoming(const char* context, void* data, uint32_t size, void*& outData, uint32_t& outSize,
                                     int encryption, int compression, int sealing) {
    outData = data;
    outSize = size;
    if (encryption == 0 && sealing == 0 && compression == 0) return true;
    MCLock guard(m_transformerLock);
    auto step = [&](MCBaseTransformer* t, int id) {
        if (id == 0) return true;
        if (!t || t->GetId() != id) return false;
        int success = 1;
        void* o = nullptr;
        uint32_t os = 0;
        t->Decode(context, outData, outSize, o, os, id, success);
        outData = o;
        outSize = os;
        return success != 0;
    };
    const bool ok = step(m_encryption, encryption) && step(m_sealing, sealing) && compression >= 0 &&
                    step(m_compression, compression);
    if (!ok) {
        free(outData);
        outData = nullptr;
        outSize = 0;
    }
    return ok;
}

// Simple transport.

MCSimpleTransport::MCSimpleTransport(const char* typeName) : MCBaseTransport(typeName) {
    m_senderSemaphore = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFE, nullptr);
}

MCSimpleTransport::~MCSimpleTransport() {
    SetActive(false);
    {
        MCLock guard(m_transportLock);
        while (m_queue.Count()) delete static_cast<MCMessageEnvelope*>(m_queue.Extract(0));
    }
    CloseHandle(m_senderSemaphore);
}

bool MCSimpleTransport::Cancel(MCList* list, MCMessageEnvelope* e) {
    if (list) return false;
    MarkMessage(e);
    MCLock guard(m_transportLock);
    return m_queue.Remove(e) != 0;
}

void MCSimpleTransport::MarkMessage(MCMessageEnvelope* e) {
    MCLock guard(m_transportLock);
    if (MCMessageId* mark = SenderMark()) *mark = e->Message.MsgID;
}

bool MCSimpleTransport::IsMarkedMessage(MCMessageEnvelope* e) {
    MCLock guard(m_transportLock);
    const MCMessageId* mark = SenderMark();
    return mark && !e->Message.MsgID.IsZero() && *mark == e->Message.MsgID;
}

void MCSimpleTransport::AnswerRequest(MCMessageEnvelope* e, MCMemStream& s, uint32_t dataSize) {
    MCMessageEnvelope* original = nullptr;
    {
        MCLock guard(m_transportLock);
        for (int i = 0; i < m_queue.Count(); ++i) {
            auto* p = static_cast<MCMessageEnvelope*>(m_queue.Get(i));
            if (p->State == esSent && p->Transmitted && p->ReferenceId == e->ReferenceId) {
                original = p;
                m_queue.Extract(i);
                break;
            }
        }
    }
    if (original) {
        TakeReply(original, e, s, dataSize);
        ReplyArrived(original);
    }
    delete e;
}

void MCSimpleTransport::Reply(MCMessageEnvelope* e) {
    free(e->PeerAddress);
    e->PeerAddress = e->RouteText;
    e->RouteText = nullptr;
    SetReturnAddress(e);
    MCLock guard(m_transportLock);
    InsertInSendOrder(m_queue, e);
    SignalSender(true);
}

void MCSimpleTransport::Housekeeping() {
    MCLock guard(m_transportLock);
    const DWORD now = GetTickCount();
    for (int i = 0; i < m_queue.Count();) {
        auto* e = static_cast<MCMessageEnvelope*>(m_queue.Get(i));
        if (e->Timeout && now - e->SentTick >= e->Timeout) {
            Cancel(nullptr, e);
            e->State = esTimedOut;
            CompleteEnvelope(e);
        } else
            ++i;
    }
}

void MCSimpleTransport::FailAllPending() {
    MCLock guard(m_transportLock);
    while (m_queue.Count()) {
        auto* e = static_cast<MCMessageEnvelope*>(m_queue.Get(0));
        if (!FailMessageById(e->Message.MsgID, MCError_Shutdown, false)) m_queue.Extract(0);
    }
}

MCMessageEnvelope* MCSimpleTransport::TakeEnvelope(const MCMessageId& id) {
    // The receiver matches answers under this lock too.
    MCLock guard(m_transportLock);
    for (int i = 0; i < m_queue.Count(); ++i) {
        auto* e = static_cast<MCMessageEnvelope*>(m_queue.Get(i));
        if (e->Message.MsgID == id) {
            MarkMessage(e);
            return static_cast<MCMessageEnvelope*>(m_queue.Extract(i));
        }
    }
    return nullptr;
}

int MCSimpleTransport::PendingCount() {
    MCLock guard(m_transportLock);
    return m_queue.Count();
}

void MCSimpleTransport::FailMessage(MCMessageEnvelope* e) {
    if (e->WaitEvent || (m_messenger && (e->State == esQueued || e->State == esSent) && e->ReplyExpected)) {
        e->State = esFailed;
        CompleteEnvelope(e);
    } else
        delete e;
}

// Routers.

MCBaseRouter::MCBaseRouter() { InitializeCriticalSection(&m_lock); }
MCBaseRouter::~MCBaseRouter() { DeleteCriticalSection(&m_lock); }

char* MCBaseRouter::Resolve(const char* address) {
    if (!m_onResolve) return nullptr;
    char* result = nullptr;
    bool proceed = true;
    m_onResolve(m_resolveUserData, this, address, result, proceed);
    return result;
}

void MCRouter::AddRoute(const char* name, const char* route) {
    if (!name) return;
    MCLock guard(m_lock);
    const size_t n = strlen(name);
    for (int i = 0; i < m_routes.Count(); ++i) {
        const char* entry = m_routes.GetString(i);
        const char* eq = strchr(entry, '=');
        if (eq && size_t(eq - entry) == n && strncasecmp(entry, name, n) == 0) {
            m_routes.Delete(i);
            break;
        }
    }
    if (route && *route) m_routes.AddCopy((std::string(name) + "=" + route).c_str());
}

char* MCRouter::Resolve(const char* address) {
    if (m_onResolve) {
        char* result = nullptr;
        bool proceed = true;
        m_onResolve(m_resolveUserData, this, address, result, proceed);
        if (!proceed) return result;
        free(result);
    }
    if (!address) return nullptr;
    const char* colon = strchr(address, ':');
    if (!colon || colon == address || colon[1] == 0) return nullptr;
    const std::string transport(address, colon), rest(colon + 1);
    MCLock guard(m_lock);
    for (int i = 0; i < m_routes.Count(); ++i) {
        const char* entry = m_routes.GetString(i);
        const char* c = strchr(entry, ':');
        const char* eq = c ? strchr(c, '=') : nullptr;
        if (!eq) continue;
        const std::string t(entry, c), a(c + 1, eq);
        if (strcasecmp(t.c_str(), transport.c_str()) == 0 && (a == "*" || a == rest)) return StrNDup(eq + 1);
    }
    return nullptr;
}

}  // namespace MsgConnect
