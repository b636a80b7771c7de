// The base of every transport: name and activity, the three transformers,
// the messenger attachment, the address test, and the transformer chain
// over outgoing and incoming blocks. The simple transport adds a send queue
// served by a sender thread; routers rewrite destination addresses.
#pragma once

#include "runtime/msgconnect/MCMessenger.h"
#include "runtime/msgconnect/MCTransformers.h"
#include "runtime/msgconnect/MCUtils.h"

#include <functional>

namespace MsgConnect {

class MCBaseTransport : public MCObject {
public:
    explicit MCBaseTransport(const char* typeName);
    ~MCBaseTransport() override;
    MCBaseTransport(const MCBaseTransport&) = delete;
    MCBaseTransport& operator=(const MCBaseTransport&) = delete;

    // Accepted when the address begins with "name:" (or "type:") ignoring
    // case; strip removes that prefix in place.
    virtual bool AcceptsAddress(char* address, bool strip);
    virtual void Resend(MCMessageEnvelope* envelope);
    // Takes an envelope back; true when this transport held it.
    virtual bool Cancel(MCList* list, MCMessageEnvelope* envelope) = 0;
    // address is the transport's private copy; true when the envelope was
    // taken.
    virtual bool SendEnvelope(char* address, MCMessageEnvelope* envelope) = 0;
    virtual void ActiveChanged(bool) {}
    virtual void Reactivate();
    virtual void Reply(MCMessageEnvelope* envelope) = 0;
    virtual void Housekeeping() = 0;
    virtual void FailAllPending() = 0;
    virtual bool FailMessageById(const MCMessageId& id, int errorCode, bool discard);
    // The envelope of a message id, taken out of the transport's lists in one
    // step under the locks the threads that finish envelopes take: found and
    // then taken, it could be finished by its answer (or its connection's
    // end) in between and then once more here. Null when it is not, or no
    // longer, the transport's.
    virtual MCMessageEnvelope* TakeEnvelope(const MCMessageId&) { return nullptr; }
    // The text is the name (or type), ":" and the far end; length receives
    // its length. size is the buffer's capacity. Empty for a message whose
    // connection has gone where the reply would need a new one.
    virtual void GetAddressText(MCMessageEnvelope* envelope, char* buffer, uint32_t size, uint32_t* length);
    virtual int PendingCount() = 0;
    // Drops the posts (messages nobody waits for) still queued for the peer
    // of a destination address; how many.
    virtual int DropPostsTo(const char*) { return 0; }
    // The connection that carried an envelope has logged on for a session
    // (the tag names it): it leaves the bounds of connections that have not.
    // False when it stays as it was: no such connection, or the session holds
    // its share of trusted connections already (MCInetTransport).
    virtual bool TrustConnection(const MCMessageEnvelope*, const std::string&) { return false; }
    // The session logged off or ended: its connections lose the trust it
    // gave them.
    virtual void DistrustConnections(const std::string&) {}
    // The sender of an envelope that the transport marked for it
    // (OwnReader) reads its answer itself, up to ms or until elsewhere()
    // asks for it; true when the envelope was completed meanwhile. Only the
    // Inet transports mark envelopes so; the default has nothing to read.
    virtual bool ReadOwnAnswer(MCMessageEnvelope*, DWORD, const std::function<bool()>&) { return false; }

    void SetActive(bool on);
    bool Active() const { return m_active; }
    void Shutdown();
    void SetName(const char* name) { SetOwnedText(m_name, name); }
    // The name, or the type name when none is set.
    const char* AddressName() const { return m_name ? m_name : m_typeName; }
    void SetCompression(MCBaseCompression* t);
    void SetEncryption(MCCBaseEncryption* t);
    void SetSealing(MCBaseSealing* t);
    MCBaseCompression* Compression() const { return m_compression; }
    MCCBaseEncryption* Encryption() const { return m_encryption; }
    MCBaseSealing* Sealing() const { return m_sealing; }
    void SetMessenger(MCMessenger* messenger);
    MCMessenger* Messenger() const { return m_messenger; }
    bool ShuttingDown() const { return m_shuttingDown; }

    // Compression, then sealing, then encryption; each id in: wanted, out:
    // 0 unless applied. The caller owns the final block.
    void EncodeOutgoing(const char* context, void* data, uint32_t size, void*& outData, uint32_t& outSize,
                        int& encryption, int& compression, int& sealing);
    // The reverse; false when a named transformation could not be undone
    // (the block is then freed).
    bool DecodeIncoming(const char* context, void* data, uint32_t size, void*& outData, uint32_t& outSize,
                        int encryption, int compression, int sealing);
    void DeliverIncoming(MCMessageEnvelope* envelope);
    void ReplyArrived(MCMessageEnvelope* envelope);
    // Moves a reply's outcome into the message it answers: the reply data
    // (at most dataSize bytes left in the stream) when the sender asked for
    // it, the result, and the state with an error code of its own on failure.
    static void TakeReply(MCMessageEnvelope* original, const MCMessageEnvelope* reply, MCMemStream& data,
                          uint32_t dataSize);

    uint32_t m_maxMessageSize = 0x7FFFDFFF;
    CRITICAL_SECTION m_transformerLock;
    CRITICAL_SECTION m_transportLock;

protected:
    // Into the messenger's completed list with both events set; deleted
    // without a messenger.
    void CompleteEnvelope(MCMessageEnvelope* envelope);

    char* m_name = nullptr;
    DWORD m_creatorThread;
    const char* m_typeName;
    bool m_active = false;
    MCBaseCompression* m_compression = nullptr;
    MCCBaseEncryption* m_encryption = nullptr;
    MCMessenger* m_messenger = nullptr;
    MCBaseSealing* m_sealing = nullptr;
    bool m_shuttingDown = false;
};

class MCSimpleTransport : public MCBaseTransport {
public:
    explicit MCSimpleTransport(const char* typeName);
    ~MCSimpleTransport() override;

    bool Cancel(MCList* list, MCMessageEnvelope* envelope) override;
    void Reply(MCMessageEnvelope* envelope) override;
    void Housekeeping() override;
    void FailAllPending() override;
    MCMessageEnvelope* TakeEnvelope(const MCMessageId& id) override;
    int PendingCount() override;

    virtual void FailMessage(MCMessageEnvelope* envelope);
    virtual void SignalSender(bool) {}
    // A withdrawn message that the sender thread may have on its way is
    // marked, so that the thread completes it as cancelled.
    virtual void MarkMessage(MCMessageEnvelope* envelope);
    virtual bool IsMarkedMessage(MCMessageEnvelope* envelope);
    virtual void SetReturnAddress(MCMessageEnvelope*) {}

protected:
    // The reply completes the request it answers, once that went out and
    // waits in the queue (which it leaves); the reply is deleted.
    void AnswerRequest(MCMessageEnvelope* reply, MCMemStream& data, uint32_t dataSize);
    // Where the sender thread keeps the marked id; null without one. Under
    // the transport lock.
    virtual MCMessageId* SenderMark() { return nullptr; }
    // Takes both threads out (the sender under the transport lock, which
    // sending looks at), marks each terminated and wakes it. Each destructor
    // waits for its thread to end; the sender may need the transport lock
    // until then.
    template <class Receiver, class Sender, class Wake>
    void StopThreadPair(Receiver*& receiver, Sender*& sender, Wake wake) {
        Receiver* r = receiver;
        Sender* s;
        {
            MCLock guard(m_transportLock);
            s = sender;
            sender = nullptr;
        }
        receiver = nullptr;
        if (r) {
            r->Terminate();
            wake(r);
        }
        if (s) {
            s->Terminate();
            wake(s);
        }
        delete r;
        delete s;
    }

    HANDLE m_senderSemaphore;
    MCList m_queue;
};

class MCBaseRouter;
typedef void (*MCResolveProc)(void* userData, MCBaseRouter* router, const char* address, char*& result, bool& proceed);

class MCBaseRouter : public MCObject {
public:
    MCBaseRouter();
    ~MCBaseRouter() override;
    MCBaseRouter(const MCBaseRouter&) = delete;
    MCBaseRouter& operator=(const MCBaseRouter&) = delete;
    // A new AllocBuffer text, or null when nothing matches.
    virtual char* Resolve(const char* address);

    MCResolveProc m_onResolve = nullptr;
    void* m_resolveUserData = nullptr;
    MCMessenger* m_messenger = nullptr;

protected:
    CRITICAL_SECTION m_lock;
};

class MCRouter : public MCBaseRouter {
public:
    // Replaces the entry of the name ("TRANSPORT:address" or "TRANSPORT:*");
    // an empty route only removes it.
    void AddRoute(const char* name, const char* route);
    char* Resolve(const char* address) override;
    const MCStringList& Routes() const { return m_routes; }

private:
    MCStringList m_routes;
};

}  // namespace MsgConnect
