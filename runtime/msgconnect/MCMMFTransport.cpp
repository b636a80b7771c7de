// The memory-mapped transport: the receiver's kernel objects, the sender's
// chunked copy into a receiver's block, and reception.
#include "platform/platform.h"

#include "runtime/msgconnect/MCMMFTransport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace MsgConnect {

namespace {

// Byte offsets of the 32-bit header fields at the start of the shared block; the chunk's bytes
// follow at kMMFHeaderSize. Sender and receiver may be different processes, so both must keep to
// this layout. For each chunk the sender fills the block and sets request, the receiver copies it
// out and sets reply, and the sender confirms with receipt.
constexpr uint32_t kOffBlockSize = 0, kOffReserved = 4, kOffFirst = 8, kOffTotal = 12, kOffChunkOffset = 16,
                   kOffChunkLength = 20;

std::u16string ObjectName(const std::string& mapping, const char* suffix) { return plat::FromUtf8(mapping + suffix); }

// A shared object is waited for alone, so that the other process's signal
// wakes this thread at once (a wait that mixed it with the local stop
// event would poll); the stop event is looked at between slices.
// WAIT_OBJECT_0 (or WAIT_ABANDONED_0) for the object, WAIT_OBJECT_0 + 1 for
// the stop event, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitWithStop(HANDLE object, HANDLE stop, DWORD ms) {
    // Elapsed time is an unsigned difference, so it survives the tick counter's wrap: a start of
    // 0xFFFFFFF0 and a now of 0x10 give 32 ms. With ms = 120 and no signal the slices are 50, 50
    // and about 20. The stop event is tested first, so it wins over an object that is also
    // signalled, and a stop is noticed within about 50 ms.
    const DWORD start = GetTickCount();
    for (;;) {
        if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0 + 1;
        const DWORD elapsed = GetTickCount() - start;
        if (ms != INFINITE && elapsed >= ms) return WAIT_TIMEOUT;
        const DWORD slice = ms == INFINITE ? 50 : std::min<DWORD>(50, ms - elapsed);
        const DWORD r = WaitForSingleObject(object, slice);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0) return r;
        if (r != WAIT_TIMEOUT) return WAIT_FAILED;
    }
}

DWORD Remaining(DWORD deadline) {
    const DWORD now = GetTickCount();
    // The signed difference tells a passed deadline from a coming one, even across the counter's
    // wrap: 5 ms late gives -5 and so 0. This holds only for deadlines less than 2^31 ms away.
    return int32_t(deadline - now) > 0 ? deadline - now : 0;
}

void CloseIf(HANDLE& h) {
    if (h) CloseHandle(h);
    h = nullptr;
}

}  // namespace

// Only a short list of ASCII characters passes. A backslash does not, so a name cannot choose a
// kernel namespace such as "Global\". Null and empty names are refused.
bool ValidMappingName(const char* name) {
    if (!name || !*name) return false;
    // Counting stops one past the limit, which is enough to tell that a name is too long without
    // running through all of it.
    const size_t n = strnlen(name, kMMFMaxNameLength + 1);
    if (n > kMMFMaxNameLength) return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.' || c == '(' || c == ')';
        if (!ok) return false;
    }
    return true;
}

// Sender thread.

MCMMFSenderThread::MCMMFSenderThread(MCMMFTransport* transport, bool suspended)
    : MCThread(suspended, "shmi-mcmmfsend"), m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_transport(transport) {}

MCMMFSenderThread::~MCMMFSenderThread() {
    Shutdown();
    // Closed after Shutdown, because Execute and Transfer wait on this event while the thread
    // runs.
    CloseHandle(m_stop);
}

void MCMMFSenderThread::Execute() {
    // The stop event comes first because the wait reports the lowest signalled index: with work
    // also pending, stop still wins.
    const HANDLE handles[2] = {m_stop, m_transport->SenderSemaphore()};
    while (!Terminated()) {
        // Each wake takes one count from the semaphore and at most one envelope from the queue.
        // TakeNext may find nothing to send, and then the loop just waits again. A failed wait
        // ends the thread as a stop does.
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1 || Terminated()) break;
        if (MCMessageEnvelope* e = m_transport->TakeNext(this)) Transfer(e);
    }
}

// Takes over the envelope and parts with it exactly once, through Transferred on success or
// FailMessage on an error.
void MCMMFSenderThread::Transfer(MCMessageEnvelope* e) {
    HANDLE mapping = nullptr, freeMutex = nullptr, request = nullptr, reply = nullptr, receipt = nullptr;
    uint8_t* view = nullptr;
    bool owned = false;
    try {
        // A peer's name reaches a kernel object only when it is one of ours.
        if (!ValidMappingName(e->PeerAddress)) throw EMCError(MCError_Unexpected);
        const std::string peer = e->PeerAddress;
        // A sender never creates a receiver's block: only an existing one is
        // opened.
        mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, ObjectName(peer, "_Mapping").c_str());
        if (!mapping) throw EMCError(MCError_Unexpected);
        view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        // The region size is checked before the header is read. SetUp writes the block size after
        // clearing the block, so a block still being prepared reads 0 here and is refused.
        if (!view || plat::ViewRegionSize(view) < kMMFBlockSize || GetU32(view + kOffBlockSize) != kMMFBlockSize)
            throw EMCError(MCError_Unexpected);
        // These calls open the receiver's objects when they exist. The mutex is not asked for
        // here, since ownership must come from the wait below, and the events reset themselves
        // after releasing one wait.
        freeMutex = CreateMutexW(nullptr, FALSE, ObjectName(peer, "_MMFFreeMutex").c_str());
        request = CreateEventW(nullptr, FALSE, FALSE, ObjectName(peer, "_RequestEvent").c_str());
        reply = CreateEventW(nullptr, FALSE, FALSE, ObjectName(peer, "_ReplyEvent").c_str());
        receipt = CreateEventW(nullptr, FALSE, FALSE, ObjectName(peer, "_ReceiptEvent").c_str());
        if (!freeMutex || !request || !reply || !receipt) throw EMCError(MCError_Unexpected);

        MCMemStream s;
        const char* own = m_transport->MappingName();
        // The own name goes ahead of the envelope header as the return address, a length and then
        // the characters without a terminator: "abc" takes 4 + 3 = 7 bytes. Receive reads it back
        // in the same order.
        const uint32_t ownLength = own ? uint32_t(strlen(own)) : 0;
        if (ownLength) {
            uint8_t word[4];
            PutU32(word, ownLength);
            s.Write(word, 4);
            s.Write(own, ownLength);
        }
        WriteEnvelopeHeader(e, &s);
        if (e->Message.DataSize > 0 && e->Message.Data) s.Write(e->Message.Data, e->Message.DataSize);
        const uint32_t total = s.GetSize();

        const DWORD timeout = m_transport->EffectiveTransferTimeout();
        // One deadline covers the whole message, not each chunk, and time spent waiting for the
        // mutex counts against it.
        const DWORD deadline = GetTickCount() + timeout;
        const DWORD got = WaitWithStop(freeMutex, m_stop, timeout);
        // An abandoned mutex is owned all the same: its last holder ended without releasing it. A
        // stop is reported as a timeout, like a real one.
        if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED_0) throw EMCError(MCError_Timeout);
        owned = true;
        PutU32(view + kOffTotal, total);
        uint32_t position = 0;
        while (position < total) {
            // A total of two full chunks plus 10 bytes takes three rounds, the last with n = 10.
            const uint32_t n = std::min(kMMFChunkSize, total - position);
            PutU32(view + kOffFirst, position == 0 ? 1 : 0);
            PutU32(view + kOffReserved, 0);
            PutU32(view + kOffChunkOffset, position);
            PutU32(view + kOffChunkLength, n);
            memcpy(view + kMMFHeaderSize, s.Data() + position, n);
            // Set only after the header fields and the bytes are in place, since the receiver
            // reads the block as soon as it wakes.
            SetEvent(request);
            const DWORD left = Remaining(deadline);
            if (left == 0 || WaitWithStop(reply, m_stop, left) != WAIT_OBJECT_0) throw EMCError(MCError_Timeout);
            position += n;
            // The last chunk's receipt is held back until Transferred has run.
            if (position < total) SetEvent(receipt);
        }
        // Must come before the final receipt. The receiver does not deliver the message until that
        // receipt, so an envelope that expects a reply is back in the queue as esSent before any
        // answer can arrive.
        m_transport->Transferred(e);
        // The envelope may be deleted or handed on by now, so the handlers below must not touch
        // it.
        e = nullptr;
        SetEvent(receipt);
        ReleaseMutex(freeMutex);
        owned = false;
    } catch (const EMCError& error) {
        // Released before the failure is reported, so other senders need not wait for that.
        // Closing the handle alone would not give up ownership.
        if (owned) ReleaseMutex(freeMutex);
        if (e) {
            e->ErrorCode = uint32_t(error.ErrorCode);
            m_transport->FailMessage(e);
        }
    } catch (...) {
        if (owned) ReleaseMutex(freeMutex);
        if (e) {
            e->ErrorCode = MCError_Unexpected;
            m_transport->FailMessage(e);
        }
    }
    if (view) UnmapViewOfFile(view);
    CloseIf(mapping);
    CloseIf(freeMutex);
    CloseIf(request);
    CloseIf(reply);
    CloseIf(receipt);
}

// Receiver thread.

MCMMFReceiverThread::MCMMFReceiverThread(MCMMFTransport* transport, bool suspended)
    : MCThread(suspended, "shmi-mcmmfrecv"), m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_transport(transport) {}

MCMMFReceiverThread::~MCMMFReceiverThread() {
    // Comes first because the running thread reads the view and waits on the handles released
    // below. After a SetUp that threw, some of them are still null and are skipped.
    Shutdown();
    if (m_view) UnmapViewOfFile(m_view);
    CloseIf(m_mapping);
    CloseIf(m_freeMutex);
    CloseIf(m_request);
    CloseIf(m_reply);
    CloseIf(m_receipt);
    CloseHandle(m_stop);
}

// Runs on the activating thread before this one is resumed. A mutex belongs to the thread that
// took it, so both releases must happen in here. On a throw, whatever was already created is left
// to the destructor.
void MCMMFReceiverThread::SetUp(const std::string& name) {
    m_freeMutex = CreateMutexW(nullptr, TRUE, ObjectName(name, "_MMFFreeMutex").c_str());
    // An existing mutex means the name is in use. Asking for initial ownership has no effect then,
    // so there is nothing to release, only a handle to close.
    if (!m_freeMutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseIf(m_freeMutex);
        throw EMCError(103);
    }
    // Taken twice, released twice once the block is ready: no sender gets
    // in before that.
    WaitForSingleObject(m_freeMutex, 0);
    m_request = CreateEventW(nullptr, FALSE, FALSE, ObjectName(name, "_RequestEvent").c_str());
    m_reply = CreateEventW(nullptr, FALSE, FALSE, ObjectName(name, "_ReplyEvent").c_str());
    m_receipt = CreateEventW(nullptr, FALSE, FALSE, ObjectName(name, "_ReceiptEvent").c_str());
    if (!m_request || !m_reply || !m_receipt) {
        ReleaseMutex(m_freeMutex);
        ReleaseMutex(m_freeMutex);
        throw EMCError(103);
    }
    // Left over from an earlier owner of the name.
    ResetEvent(m_request);
    m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kMMFBlockSize,
                                   ObjectName(name, "_Mapping").c_str());
    // Creation also succeeds on an existing mapping, and only the last error tells the two apart.
    // A block that someone else made is not used: m_view stays null and the 102 path follows.
    const bool existed = m_mapping && GetLastError() == ERROR_ALREADY_EXISTS;
    if (m_mapping && !existed) m_view = static_cast<uint8_t*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!m_view) {
        CloseIf(m_mapping);
        ReleaseMutex(m_freeMutex);
        ReleaseMutex(m_freeMutex);
        throw EMCError(102);
    }
    // The view stays mapped for the thread's life: one map per transport
    // instead of one per message.
    memset(m_view, 0, kMMFBlockSize);
    // Transfer looks for this value before it uses the block. Receive clears only from
    // kOffReserved on, so it stays for the thread's life.
    PutU32(m_view + kOffBlockSize, kMMFBlockSize);
    ReleaseMutex(m_freeMutex);
    ReleaseMutex(m_freeMutex);
}

void MCMMFReceiverThread::Execute() {
    while (!Terminated()) {
        const DWORD r = WaitWithStop(m_request, m_stop, INFINITE);
        if (r != WAIT_OBJECT_0 || Terminated()) break;
        try {
            Receive();
        } catch (...) {
            // A reception that cannot be read is dropped; the sender times out.
        }
    }
}

void MCMMFReceiverThread::Receive() {
    // A signal left by an earlier transfer that broke off would otherwise pass for one of this
    // transfer.
    ResetEvent(m_receipt);
    ResetEvent(m_reply);
    const DWORD timeout = m_transport->EffectiveTransferTimeout();
    const DWORD deadline = GetTickCount() + timeout;
    // Every number in the block is the sender's word: checked before use.
    const uint32_t total = GetU32(m_view + kOffTotal);
    // The largest stream allowed is the body limit plus the name's length word, the longest name
    // and the envelope header. The sum is made in 64 bits so that it cannot wrap.
    const uint64_t limit = uint64_t(std::min<uint32_t>(m_transport->m_maxMessageSize, 0x7FFFDFFF)) + 4 +
                           kMMFMaxNameLength + kEnvelopeHeaderSize;
    if (total < 4 + kEnvelopeHeaderSize || total > limit) return;
    MCMemStream s;
    while (s.GetSize() < total) {
        // Read once into locals, so the values checked are the values used even if the shared
        // block changes meanwhile.
        const uint32_t offset = GetU32(m_view + kOffChunkOffset), length = GetU32(m_view + kOffChunkLength);
        // A zero length would never advance the loop, and an offset past the bytes received so far
        // would leave a gap. The end is computed in 64 bits so that a large offset cannot wrap
        // below total.
        if (length == 0 || length > kMMFChunkSize || offset > s.GetSize() || uint64_t(offset) + length > total) return;
        s.SetPosition(offset);
        if (s.Write(m_view + kMMFHeaderSize, length) != length) return;
        // Must come before the reply, after which the sender may write the next chunk. A request
        // without a new chunk then finds length 0 and is refused.
        memset(m_view + kOffReserved, 0, kMMFBlockSize - kOffReserved);
        SetEvent(m_reply);
        DWORD left = Remaining(deadline);
        if (left == 0 || WaitWithStop(m_receipt, m_stop, left) != WAIT_OBJECT_0) return;
        // No request follows the last chunk, so waiting for one would only run into the deadline.
        if (s.GetSize() < total) {
            left = Remaining(deadline);
            if (left == 0 || WaitWithStop(m_request, m_stop, left) != WAIT_OBJECT_0) return;
        }
    }
    s.SetPosition(0);
    uint8_t word[4];
    if (!s.ReadExact(word, 4)) return;
    const uint32_t nameLength = GetU32(word);
    // Checked against the bytes really left before a string of that size is made.
    if (nameLength == 0 || nameLength > kMMFMaxNameLength || nameLength > s.Remaining()) return;
    std::string name(nameLength, '\0');
    s.ReadExact(name.data(), nameLength);
    if (!ValidMappingName(name.c_str()) || name.size() != nameLength) return;
    auto* e = new MCMessageEnvelope;
    e->SetRouteText(name.c_str());
    if (!ReadEnvelopeHeader(e, &s)) {
        delete e;
        return;
    }
    // The stream now stands at the first byte of the body, and the envelope belongs to Received.
    m_transport->Received(e, s, Terminated());
}

// Transport.

MCMMFTransport::MCMMFTransport() : MCSimpleTransport("MMF") {}

MCMMFTransport::~MCMMFTransport() {
    SetActive(false);
    StopThreads();
    // Freed after the threads are stopped, because Transfer reads the name on the sender thread.
    free(m_mappingName);
    m_mappingName = nullptr;
}

void MCMMFTransport::SetMappingName(const char* name) {
    if ((!name && !m_mappingName) || (name && m_mappingName && strcmp(name, m_mappingName) == 0)) return;
    // Checked before anything is stopped, so a bad name leaves an active transport as it was.
    if (name && !ValidMappingName(name)) throw EMCError(101);
    const bool was = Active();
    // The kernel objects carry the name and the sender thread reads it, so the change is made
    // while inactive.
    SetActive(false);
    SetOwnedText(m_mappingName, name);
    SetActive(was);
}

bool MCMMFTransport::SendEnvelope(char* address, MCMessageEnvelope* e) {
    if (!AcceptsAddress(address, true)) return false;
    e->Transport = this;
    const char* bar = strchr(address, '|');
    // "peerA|orders" splits at the first bar into peer "peerA" and queue "orders"; an empty part
    // on either side is an error.
    if (!bar || bar == address || bar[1] == 0) throw EMCError(MCError_BadAddress);
    const std::string peer(address, size_t(bar - address));
    e->SetPeerAddress(peer.c_str());
    e->SetQueueName(bar + 1);
    e->SetRouteText(m_mappingName);
    // Every field is set before the envelope is queued, since the sender thread may take it as
    // soon as the lock is released.
    e->State = esQueued;
    MCLock guard(m_transportLock);
    m_queue.Add(e);
    SignalSender(true);
    return true;
}

// The semaphore keeps its count, so a signal given while the sender is busy is not lost. The
// argument plays no part.
void MCMMFTransport::SignalSender(bool) { ReleaseSemaphore(m_senderSemaphore, 1, nullptr); }

void MCMMFTransport::SetReturnAddress(MCMessageEnvelope* e) { e->SetRouteText(m_mappingName); }

MCMMFSenderThread* MCMMFTransport::CreateSenderThread(bool suspended) { return new MCMMFSenderThread(this, suspended); }

MCMMFReceiverThread* MCMMFTransport::CreateReceiverThread(bool suspended) {
    return new MCMMFReceiverThread(this, suspended);
}

void MCMMFTransport::StopThreads() {
    StopThreadPair(m_receiver, m_sender, [](auto* t) { SetEvent(t->StopEvent()); });
}

void MCMMFTransport::ActiveChanged(bool on) {
    if (!m_messenger) return;
    if (on) {
        if (!m_mappingName) {
            m_active = false;
            throw EMCError(101);
        }
        // Both threads are created suspended, so the block is ready and both pointers are set
        // before either runs. A failure at any step stops what exists and leaves the transport
        // inactive.
        try {
            m_receiver = CreateReceiverThread(true);
            m_receiver->SetUp(m_mappingName);
            MCMMFSenderThread* sender = CreateSenderThread(true);
            {
                MCLock guard(m_transportLock);
                m_sender = sender;
            }
            m_receiver->Resume();
            m_sender->Resume();
        } catch (...) {
            StopThreads();
            m_active = false;
            throw;
        }
        return;
    }
    // Threads first, so that neither is still working on the queue when the pending envelopes are
    // failed.
    StopThreads();
    FailAllPending();
}

MCMessageEnvelope* MCMMFTransport::TakeNext(MCMMFSenderThread* sender) {
    MCLock guard(m_transportLock);
    for (int i = 0; i < m_queue.Count(); ++i) {
        auto* e = static_cast<MCMessageEnvelope*>(m_queue.Get(i));
        // Envelopes in esSent are passed over, as they stay queued for their answer: with one
        // esSent ahead of one esQueued, the second is taken.
        if (e->State == esQueued || e->State == esReplied || e->State == esFailed) {
            m_queue.Extract(i);
            // Clears a mark left from the previous message, under the lock, so that it cannot be
            // taken for one on this message.
            sender->m_marked = MCMessageId();
            return e;
        }
    }
    return nullptr;
}

void MCMMFTransport::Transferred(MCMessageEnvelope* e) {
    if (IsMarkedMessage(e)) {
        // Withdrawn while it was on its way: its owner has let go of it,
        // and the messenger deletes it.
        e->State = esFailed;
        e->ErrorCode = MCError_Cancelled;
        CompleteEnvelope(e);
        return;
    }
    // A request goes back into the queue to wait for its answer, and TakeNext will not pick it up
    // again in this state.
    if (e->State == esQueued && e->ReplyExpected) {
        MCLock guard(m_transportLock);
        e->State = esSent;
        e->Transmitted = 1;
        m_queue.Add(e);
        return;
    }
    // A waiting sender's envelope goes through the messenger, never away.
    if (e->WaitEvent) {
        e->State = esFailed;
        e->ErrorCode = MCError_Unexpected;
        CompleteEnvelope(e);
    } else
        delete e;
}

void MCMMFTransport::Received(MCMessageEnvelope* e, MCMemStream& s, bool stopping) {
    // The header's size is kept aside and the envelope emptied, so it never claims data it has no
    // buffer for, even if it is deleted or sent back early.
    const uint32_t dataSize = e->Message.DataSize;
    e->Message.DataSize = 0;
    e->Message.Data = nullptr;
    if (e->State == esQueued) {
        // The header promised more than arrived, say 100 bytes with 40 left. A peer that expects a
        // reply gets the envelope back as failed, unless the thread is stopping; otherwise it is
        // dropped.
        if (s.Remaining() < dataSize) {
            if (e->ReplyExpected && !stopping) {
                e->ErrorCode = MCError_Unexpected;
                e->State = esFailed;
                Reply(e);
            } else
                delete e;
            return;
        }
        if (dataSize) {
            e->Message.Data = AllocBuffer(dataSize);
            s.Read(e->Message.Data, dataSize);
            e->Message.DataSize = dataSize;
        }
        e->Message.MsgID = NewMessageId();
        e->Transport = this;
        e->SentTick = GetTickCount();
        DeliverIncoming(e);
        return;
    }
    // Any other state marks an answer to an earlier request. The announced size is passed along
    // because the envelope's own was zeroed above.
    AnswerRequest(e, s, dataSize);
}

}  // namespace MsgConnect
