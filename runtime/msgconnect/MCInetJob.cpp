// The per-connection job of the Inet transports: connecting or accepting,
// the I/O loop with its speed limits, station frames out and in, replies
// and polls matched to their connection, and the end of a connection.
#include "platform/platform.h"

#include "runtime/msgconnect/MCInetTransport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace MsgConnect {

namespace {

MCMessageEnvelope* Env(void* p) { return static_cast<MCMessageEnvelope*>(p); }

std::string PeerName(const char* route) {
    const MCRoute r = ParseRoute(route);
    if (!r.HasHost) return "";
    char text[300];
    snprintf(text, sizeof text, "%.255s:%u", r.Host.c_str(), r.Port);
    return text;
}

thread_local MCInetConnectionEntry* t_served = nullptr;

}  // namespace

MCInetConnectionEntry* ServedConnection() { return t_served; }

void AppendString(MCStream& s, const char* text, uint32_t n) {
    uint8_t len[4];
    PutU32(len, n);
    s.Write(len, 4);
    if (n) s.Write(text, n);
}

namespace {
uint32_t TextLength(const char* p) { return p ? uint32_t(strlen(p)) : 0; }
}  // namespace

uint32_t FrameHeaderLength(const MCMessageEnvelope* e) {
    return 14 + TextLength(e->RouteText) + TextLength(e->SourceAddress) + TextLength(e->DestinationAddress) +
           uint32_t(strnlen(e->QueueName, kQueueNameSize));
}

void WriteFrameHeader(MCStream& s, const MCMessageEnvelope* e, uint32_t frameLength, uint32_t headerLength,
                      int compression, int encryption, int sealing) {
    uint8_t head[kFrameHeaderSize];
    memcpy(head, "EIDP", 4);
    PutU32(head + 4, frameLength);
    PutU32(head + 8, uint32_t(compression));
    PutU32(head + 12, uint32_t(encryption));
    PutU32(head + 16, uint32_t(sealing));
    PutU32(head + 20, headerLength);
    s.Write(head, sizeof head);
    s.Write(e->RouteText ? e->RouteText : "", TextLength(e->RouteText));
    const uint8_t tail[2] = {0, uint8_t(e->FlagWord)};
    s.Write(tail, 2);
    AppendString(s, e->SourceAddress, TextLength(e->SourceAddress));
    AppendString(s, e->DestinationAddress, TextLength(e->DestinationAddress));
    AppendString(s, e->QueueName, uint32_t(strnlen(e->QueueName, kQueueNameSize)));
}

bool TakeString(const std::vector<uint8_t>& h, size_t& at, std::string& out) {
    if (h.size() - at < 4) return false;
    const uint32_t n = GetU32(&h[at]);
    at += 4;
    if (n > h.size() - at) return false;
    out.assign(reinterpret_cast<const char*>(&h[at]), n);
    at += n;
    return true;
}

bool ReadFrameHeader(const std::vector<uint8_t>& h, std::string& route, uint8_t& flag, std::string& source,
                     std::string& destination, std::string& queue) {
    const auto zero = std::find(h.begin(), h.end(), uint8_t(0));
    route.assign(h.begin(), zero);
    if (zero == h.end()) return true;
    size_t at = size_t(zero - h.begin()) + 1;
    if (at >= h.size()) return false;
    flag = h[at++];
    return TakeString(h, at, source) && TakeString(h, at, destination) && TakeString(h, at, queue);
}

MCInetTransportJob::MCInetTransportJob() : m_readBuffer(8192), m_writeBuffer(8192) {
    InitializeCriticalSection(&m_pendingLock);
}

MCInetTransportJob::~MCInetTransportJob() {
    if (m_waitSet != INVALID_SOCKET) closesocket(m_waitSet);
    if (m_callerWake != INVALID_SOCKET) closesocket(m_callerWake);
    delete m_socket;
    {
        MCLock guard(m_pendingLock);
        while (m_pending.Count()) delete Env(m_pending.Extract(0));
    }
    DeleteCriticalSection(&m_pendingLock);
}

void MCInetTransportJob::Attach(MCInetTransport* transport, MCSocket* socket, MCInetConnectionEntry* entry) {
    m_transport = transport;
    Initialize();
    m_socket = socket;
    m_entry = entry;
    m_readBuffer.assign(std::max<uint32_t>(m_readChunk, 8), 0);
    m_writeBuffer.assign(std::max<uint32_t>(m_writeChunk, 1), 0);
}

void MCInetTransportJob::Run() {
    try {
        if (m_socket && m_socket->IsServerSide())
            RunServer();
        else
            RunClient();
    } catch (...) {
        // The run ends quietly; the entry is still released below.
        if (m_entry) EndJob(MCError_ConnectionLost);
    }
}

std::string MCInetTransportJob::LocalHost() {
    return m_socket && !m_socket->LocalAddress().empty() ? m_socket->LocalAddress() : "0.0.0.0";
}

bool MCInetTransportJob::SendSlice(MCStream* out) {
    const uint32_t n =
        std::min<uint32_t>({out->Remaining(), std::max<uint32_t>(m_writeQuota, 1), uint32_t(m_writeBuffer.size())});
    if (n == 0) return true;
    const uint32_t at = out->GetPosition();
    out->Read(m_writeBuffer.data(), n);
    int sent = 0;
    const int r = m_socket->Send(m_writeBuffer.data(), int(n), sent);
    if (r == WSAEWOULDBLOCK)
        sent = 0;
    else if (r != 0)
        return false;
    m_outRate.Count(uint64_t(sent));
    out->SetPosition(at + uint32_t(sent));
    return true;
}

void MCInetTransportJob::SetPeerAddress() {
    const MCRoute r = ParseRoute(m_entry->m_peerRoute);
    if (r.HasHost) {
        m_socket->SetRemoteAddress(r.Host.c_str());
        m_socket->SetRemotePort(uint16_t(r.Port));
    }
}

void MCInetTransportJob::OnDataSent() { m_lastActivity = m_lastWrite = GetTickCount(); }
void MCInetTransportJob::OnDataReceived() { m_lastActivity = m_lastRead = GetTickCount(); }

void MCInetTransportJob::OnConnected() {
    // Frames go out in as few sends as their size allows: holding a small
    // one back until the last is acknowledged only adds the peer's delayed
    // acknowledgement (about 40 ms) to every frame that follows another.
    if (m_socket && m_socket->Handle() != INVALID_SOCKET) {
        const int on = 1;
        setsockopt(m_socket->Handle(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    }
    const DWORD now = GetTickCount();
    m_inRate.Reset(now);
    m_outRate.Reset(now);
    m_lastActivity = now;
    m_accepted = true;
    if (m_transport->m_onConnect)
        m_transport->m_onConnect(m_transport->m_connectUserData, m_transport, m_socket->IsServerSide(),
                                 m_socket->RemoteAddress().c_str(), m_socket->RemotePort(), m_accepted);
}

void MCInetTransportJob::OnDisconnected() {
    if (m_accepted && m_transport->m_onDisconnect)
        m_transport->m_onDisconnect(m_transport->m_disconnectUserData, m_transport, m_socket->IsServerSide(),
                                    m_socket->RemoteAddress().c_str(), m_socket->RemotePort());
}

bool MCInetTransportJob::IsFrameComplete() {
    MCLock guard(m_entry->m_lock);
    return m_entry->m_input && m_entry->m_expected > 0 && int64_t(m_entry->m_input->GetSize()) == m_entry->m_expected;
}

MCMessageEnvelope* MCInetTransportJob::ControlEnvelope(uint32_t state) {
    auto* e = new MCMessageEnvelope;
    e->State = state;
    char* route =
        BuildRouteText(m_entry->m_connectionId, m_entry->m_localNumber, LocalHost().c_str(), m_transport->m_port);
    e->RouteText = route;
    e->SetPeerAddress(m_entry->m_peerRoute);
    e->SentTick = GetTickCount();
    e->Timeout = m_transport->m_messageTimeout;
    return e;
}

void MCInetTransportJob::QueuePollAtHead() {
    MCMessageEnvelope* poll = ControlEnvelope(esPoll);
    MCLock guard(m_pendingLock);
    m_pending.Insert(0, poll);
}

void MCInetTransportJob::QueueErrorReply(MCMessageEnvelope* request, int code, const char* peer, const char* route) {
    auto* e = new MCMessageEnvelope;
    e->State = esFailed;
    e->ErrorCode = uint32_t(code);
    if (request) {
        e->ReferenceId = request->ReferenceId;
        e->SetSourceAddress(request->SourceAddress);
    }
    e->SentTick = GetTickCount();
    e->Timeout = m_transport->m_messageTimeout;
    e->SetPeerAddress(peer);
    e->SetRouteText(route);
    MCLock guard(m_pendingLock);
    m_pending.Add(e);
}

MCMessageEnvelope* MCInetTransportJob::NextEnvelope() {
    MCLock guard(m_pendingLock);
    for (int i = 0; i < m_pending.Count(); ++i) {
        MCMessageEnvelope* e = Env(m_pending.Get(i));
        if (m_entry->m_connectionId == 0) {
            if (e->State == esPoll) return e;
            continue;
        }
        if (e->State == esQueued || e->State == esReplied || e->State == esFailed || e->State == esPoll ||
            e->State == esEmptyPoll)
            return e;
    }
    return nullptr;
}

bool MCInetTransportJob::BuildFrame() {
    // Most passes of the I/O loop have nothing to send; a frame is built
    // under the connection's own locks. The transport lock, which every
    // connection and every thread that queues a reply shares, is not taken:
    // taken on each pass, it made one connection wait for another about
    // twice an exchange, and still half a time when taken only to build.
    // The entry lock alone keeps the envelope: Cancel and Housekeeping take
    // it too before they touch one of this connection's envelopes.
    MCLock entry(m_entry->m_lock);
    if (m_sending || (!m_entry->m_current && !NextEnvelope())) return false;
    MCMessageEnvelope* e = m_entry->m_current;
    if (!e) {
        e = NextEnvelope();
        if (!e) return false;
        e->SavedState = e->State;
        e->State = esSent;
        m_entry->m_current = e;
    }
    try {
        MCStream* out = FrameOf(e);
        delete m_entry->m_output;
        m_entry->m_output = out;
        m_sending = true;
        m_frameStarted = false;
        return true;
    } catch (...) {
        // Building fails quietly: the envelope stays pending.
        e->State = e->SavedState;
        m_entry->m_current = nullptr;
        return false;
    }
}

MCStream* MCInetTransportJob::FrameOf(MCMessageEnvelope* e) {
    char* route =
        BuildRouteText(m_entry->m_connectionId, m_entry->m_localNumber, LocalHost().c_str(), m_transport->m_port);
    free(e->RouteText);
    e->RouteText = route;
    void* body = nullptr;
    uint32_t bodySize = 0;
    int comp, enc, seal;
    // A body that no transformer changes goes from its stream into the
    // frame, without a copy of its own.
    MCMemStream plainBody;
    bool owned = true;
    if (e->EncodedBody) {
        body = AllocBuffer(e->EncodedBodySize);
        if (body) memcpy(body, e->EncodedBody, e->EncodedBodySize);
        bodySize = e->EncodedBodySize;
        comp = e->EncodedCompression;
        enc = e->EncodedEncryption;
        seal = e->EncodedSealing;
    } else {
        const uint32_t state = e->State;
        e->State = e->SavedState;
        plainBody.Reserve(int64_t(kEnvelopeHeaderSize) + (e->Message.Data ? e->Message.DataSize : 0));
        WriteEnvelopeHeader(e, &plainBody);
        e->State = state;
        if (e->Message.DataSize > 0 && e->Message.Data) plainBody.Write(e->Message.Data, e->Message.DataSize);
        bodySize = plainBody.GetSize();
        comp = std::max(m_entry->m_compression, 0);
        enc = std::max(m_entry->m_encryption, 0);
        seal = std::max(m_entry->m_sealing, 0);
        // The peer's name is for the transformers alone: a frame without
        // any goes without it.
        const bool transformed = comp > 0 || enc != 0 || seal != 0;
        if (transformed) {
            body = AllocBuffer(bodySize);
            memcpy(body, plainBody.Data(), bodySize);
        } else {
            body = plainBody.Data();
            owned = false;
        }
        void* out = nullptr;
        uint32_t outSize = 0;
        m_transport->EncodeOutgoing(transformed ? PeerName(e->PeerAddress).c_str() : "", body, bodySize, out, outSize,
                                    enc, comp, seal);
        body = out;
        bodySize = outSize;
        m_entry->m_compression = comp;
        m_entry->m_encryption = enc;
        m_entry->m_sealing = seal;
    }
    const uint32_t headerLength = FrameHeaderLength(e);
    const uint64_t frameLength = uint64_t(kFrameHeaderSize) + headerLength + bodySize;
    if (frameLength > 0xFFFFFFFFull) {
        if (owned) free(body);
        throw EMCError(MCError_OutOfMemory);
    }
    MCStream* out;
    if (m_transport->m_useTempFilesOutgoing && frameLength > m_transport->m_outgoingTempFileThreshold)
        out = new MCTmpFileStream(m_transport->m_tempFileFolder.c_str());
    else {
        auto* memory = new MCMemStream;
        out = memory;
        try {
            memory->Reserve(int64_t(frameLength));
        } catch (...) {
            delete memory;
            if (owned) free(body);
            throw;
        }
    }
    WriteFrameHeader(*out, e, uint32_t(frameLength), headerLength, comp, enc, seal);
    if (bodySize) out->Write(body, bodySize);
    if (owned) free(body);
    out->SetPosition(0);
    return out;
}

bool MCInetTransportJob::WriteNow(MCMessageEnvelope* e) {
    // A request of another thread (a caller waiting for its answer) goes out
    // on that thread when the connection has nothing else to send: the
    // connection's thread then only reads the answer, where handing the
    // request over cost a wake-up, a wait and a look at the socket. The
    // caller holds the transport lock, so the socket and the entry stay; it
    // builds and sends under the entry lock, which the connection's thread
    // takes to read, to build a frame and to send.
    if (!WritesAtOnce() || m_outgoingLimit || m_transport->m_useTempFilesOutgoing) return false;
    if (!m_servingThread.load() || OnServingThread()) return false;
    if (e->State != esQueued || !e->ReplyExpected || e->Relayed) return false;
    MCLock entry(m_entry->m_lock);
    if (m_sending || m_entry->m_current || m_entry->m_output || m_entry->m_connectionId == 0 || m_entry->m_drop)
        return false;
    if (!m_socket || m_socket->State() != ssConnected) return false;
    {
        MCLock pending(m_pendingLock);
        if (NextEnvelope()) return false;
    }
    e->SavedState = e->State;
    e->State = esSent;
    MCMemStream* out = nullptr;
    try {
        out = dynamic_cast<MCMemStream*>(FrameOf(e));
    } catch (...) {
        out = nullptr;
    }
    if (!out) {
        e->State = e->SavedState;
        return false;
    }
    // The answer is the caller's to read where it can be: the socket is
    // taken out of the connection thread's watch before the request goes,
    // so that the answer does not wake that thread as well.
    if (CallerMayRead(e) && ArmSocket(false, m_armedWrite)) {
        m_callerReading = true;
        e->OwnReader = this;
    }
    // In the list before the first byte goes: the answer may come at once,
    // and the connection's thread matches it there once the lock is left.
    e->Transmitted = 1;
    {
        MCLock pending(m_pendingLock);
        InsertInSendOrder(m_pending, e);
    }
    int sent = 0;
    const int r = m_socket->Send(out->Data(), int(out->GetSize()), sent);
    if (r != 0) sent = 0;
    if (sent <= 0) {
        // Nothing went (a full buffer, or an error the connection's thread
        // meets on its own): the envelope waits for that thread as usual.
        {
            MCLock pending(m_pendingLock);
            m_pending.Remove(e);
        }
        e->Transmitted = 0;
        e->State = e->SavedState;
        delete out;
        if (e->OwnReader) ReleaseCaller(e);
        return false;
    }
    const DWORD now = GetTickCount();
    m_entry->m_attempts = 0;
    m_lastActivity = now;
    if (uint32_t(sent) == out->GetSize()) {
        delete out;
        return true;
    }
    // The rest is the connection's thread's, as for a frame it began itself.
    e->Transmitted = 0;
    out->SetPosition(sent);
    m_entry->m_current = e;
    m_entry->m_output = out;
    m_writeMoved = now;
    m_sending = true;
    Wake(1);
    return true;
}

bool MCInetTransportJob::CallerMayRead(const MCMessageEnvelope* e) const {
    // Under the entry lock. Nothing of a frame may be half read: the caller
    // starts at a frame's first byte, as the connection's thread would.
    return m_callerReadsOpen && m_waitSet != INVALID_SOCKET && !m_callerReading && e->MayReadAnswer &&
           !m_incomingLimit && !m_receiving && !m_entry->m_input && m_entry->m_expected == 0 &&
           !m_socket->HasBufferedData();
}

bool MCInetTransportJob::ArmSocket(bool read, bool write) {
    // Under the entry lock.
    if (m_waitSet == INVALID_SOCKET) return false;
    if (read == m_armedRead && write == m_armedWrite) return true;
    if (!plat::WatchSocket(m_waitSet, m_socket->Handle(), read, write, false)) return false;
    m_armedRead = read;
    m_armedWrite = write;
    return true;
}

void MCInetTransportJob::OpenCallerReads() {
    // Only a connection this station opened: a served one answers its
    // requests on its own thread, and its peer reads the answers.
    m_callerFailed = false;
    if (!WritesAtOnce() || !m_socket || m_socket->IsServerSide()) return;
    if (m_callerWake == INVALID_SOCKET) m_callerWake = plat::CreateWakeHandle();
    if (m_callerWake == INVALID_SOCKET) return;
    const SOCKET set = plat::CreateWaitSet();
    if (set == INVALID_SOCKET) return;
    if (!plat::WatchSocket(set, m_wake.Handle(), true, false, true) ||
        !plat::WatchSocket(set, m_socket->Handle(), true, false, true)) {
        closesocket(set);
        return;
    }
    MCLock entry(m_entry->m_lock);
    m_waitSet = set;
    m_armedRead = true;
    m_armedWrite = false;
    m_callerReadsOpen = true;
}

void MCInetTransportJob::CloseCallerReads() {
    if (m_waitSet == INVALID_SOCKET) return;
    {
        MCLock entry(m_entry->m_lock);
        m_callerReadsOpen = false;
    }
    // A caller still reading is asked for the socket and gives it back at
    // once; nothing is held meanwhile that its reading could need.
    while (m_callerReading.load()) {
        m_reclaim = true;
        plat::PostWakeHandle(m_callerWake);
        Sleep(1);
    }
    m_reclaim = false;
    while (plat::TakeWakeHandle(m_callerWake)) {}
    MCLock entry(m_entry->m_lock);
    closesocket(m_waitSet);
    m_waitSet = INVALID_SOCKET;
    m_armedRead = m_armedWrite = false;
}

void MCInetTransportJob::ReleaseCaller(MCMessageEnvelope* e) {
    bool wake;
    {
        MCLock entry(m_entry->m_lock);
        e->OwnReader = nullptr;
        // Data that came after the answer (the socket's level wakes the
        // connection's thread once it watches again) or what the caller
        // already read beyond it (which no socket tells) is that thread's.
        const bool armed = ArmSocket(true, m_armedWrite);
        m_callerReading = false;
        wake = !armed || m_socket->HasBufferedData() || m_callerFailed.load() || m_receiving;
    }
    if (wake) Wake(1);
}

bool MCInetTransportJob::ReadForCaller(MCMessageEnvelope* e, DWORD ms, const std::function<bool()>& elsewhere) {
    // Looks again now and then: another thread may complete or fail the
    // envelope (a time-out, the connection's end), or the caller's
    // messenger may have other work for it.
    constexpr DWORD kLookAgain = 50;
    const DWORD start = GetTickCount();
    bool answered = false;
    for (;;) {
        if (m_reclaim.load()) break;
        bool buffered;
        {
            MCLock entry(m_entry->m_lock);
            buffered = m_socket->HasBufferedData();
        }
        if (!buffered) {
            const DWORD spent = GetTickCount() - start;
            if (ms != INFINITE && spent >= ms) break;
            const DWORD slice = ms == INFINITE ? kLookAgain : std::min<DWORD>(kLookAgain, ms - spent);
            plat::SocketWait w[2] = {{m_callerWake, true, false, false, false, false, false},
                                     {m_socket->Handle(), true, false, false, false, false, false}};
            const int r = plat::WaitSockets(w, 2, slice);
            if (r == SOCKET_ERROR || w[0].readable) break;
            if (r == 0 || !w[1].readable) {
                if (e->WaitEvent->WaitFor(0) == wrSignaled) {
                    answered = true;
                    break;
                }
                if (elsewhere()) break;
                continue;
            }
        }
        m_readQuota = m_readChunk;
        if (!ReadData()) {
            // The end of the connection, or bytes that are no frame: its
            // thread closes it, as it would have on reading them.
            m_callerFailed = true;
            break;
        }
        if (IsFrameComplete()) ProcessFrame();
        m_lastActivity = GetTickCount();
        if (e->WaitEvent->WaitFor(0) == wrSignaled) {
            answered = true;
            break;
        }
    }
    ReleaseCaller(e);
    return answered;
}

void MCInetTransportJob::FinishSend() {
    MCMessageEnvelope* done = nullptr;
    {
        MCLock entry(m_entry->m_lock);
        m_entry->m_attempts = 0;
        MCMessageEnvelope* e = m_entry->m_current;
        if (e) {
            e->Transmitted = 1;
            m_lastSentState = e->SavedState;
            if (!(e->SavedState == esQueued && e->ReplyExpected && !e->Relayed)) {
                MCLock pending(m_pendingLock);
                m_pending.Remove(e);
                done = e;
            }
        }
        delete m_entry->m_output;
        m_entry->m_output = nullptr;
        m_entry->m_current = nullptr;
        m_sending = false;
    }
    if (done) {
        // A waiting sender's envelope goes through the messenger, never away.
        if (done->WaitEvent) {
            done->State = esFailed;
            done->ErrorCode = MCError_Unexpected;
            m_transport->FailMessage(done);
        } else
            delete done;
    }
}

bool MCInetTransportJob::ProcessFrame() {
    EnterCriticalSection(&m_entry->m_lock);
    struct Leave {
        CRITICAL_SECTION* cs;
        bool held = true;
        ~Leave() {
            if (held) LeaveCriticalSection(cs);
        }
        void Release() {
            if (held) LeaveCriticalSection(cs);
            held = false;
        }
    } leave{&m_entry->m_lock};
    MCStream* in = m_entry->m_input;
    m_entry->m_input = nullptr;
    m_entry->m_expected = 0;
    m_receiving = false;
    struct Drop {
        MCStream* s;
        ~Drop() { delete s; }
    } drop{in};
    if (!in) return false;
    in->SetPosition(0);
    uint8_t head[kFrameHeaderSize];
    if (!in->ReadExact(head, sizeof head)) return true;
    const int comp = int(GetU32(head + 8)), enc = int(GetU32(head + 12)), seal = int(GetU32(head + 16));
    const uint32_t headerLength = GetU32(head + 20);
    const uint64_t limit = std::min<uint64_t>(m_transport->m_maxMessageSize, 2147475455u) + 8192;
    if (headerLength == 0 || headerLength >= limit || headerLength > in->Remaining()) return true;
    std::vector<uint8_t> h(headerLength);
    if (!in->ReadExact(h.data(), headerLength)) return true;
    std::string route, source, destination, queue;
    uint8_t flag = 0;
    if (!ReadFrameHeader(h, route, flag, source, destination, queue)) return true;

    // The route of the far end as this connection knows it.
    const MCRoute r = ParseRoute(route.c_str());
    if (m_entry->m_connectionId == 0)
        m_entry->m_connectionId = r.HasConnection && r.ConnectionId ? r.ConnectionId : NextConnectionNumber();
    const bool accepted = m_socket && m_socket->IsServerSide();
    std::string host = r.Host;
    uint32_t port = r.Port;
    bool hasHost = r.HasHost;
    if (accepted) {
        // On an accepted connection the far end is the socket's peer on every
        // frame, whatever the frame claims or leaves out: the address range,
        // the bans, every bound per host and the log judge the source by it.
        // Only the port is the peer's word, where it names one: notices go
        // to its listener there; else it is the socket's own.
        host = m_socket->RemoteAddress();
        if (host.empty() || inet_addr(host.c_str()) == INADDR_NONE) {
            // A far end that cannot be judged is not served: the connection closes.
            m_entry->m_drop = true;
            return false;
        }
        if (!r.HasHost || r.Port == 0 || r.Port > 65535) port = m_socket->RemotePort();
        hasHost = true;
    } else if (const MCRoute own = ParseRoute(m_entry->m_peerRoute); own.HasHost) {
        // A connection this station opened keeps the far end it was opened
        // to; only the connection id is the peer's to give. Its claim (its
        // own address behind a port forward, a NAT or a proxy, or whatever a
        // hostile peer names) would send the next connection elsewhere.
        host = own.Host;
        port = own.Port;
        hasHost = true;
    } else if (host == "0.0.0.0") {
        host = ParseRoute(m_entry->m_peerRoute).Host;
    }
    // The far end's route is nearly always the one of the frame before:
    // only a changed one is made anew.
    char peerRoute[kRouteTextSize];
    WriteRouteText(peerRoute, m_entry->m_connectionId, m_entry->m_localNumber, hasHost ? host.c_str() : nullptr, port);
    if (!m_entry->m_peerRoute || strcmp(m_entry->m_peerRoute, peerRoute) != 0) {
        free(m_entry->m_peerRoute);
        m_entry->m_peerRoute = StrNDup(peerRoute);
    }
    const char* newRoute = peerRoute;

    int refuse = 0;
    if (!destination.empty()) {
        if (!m_transport->m_allowForwarding)
            refuse = MCError_ForwardingRefused;
        else {
            source = std::string(m_transport->AddressName()) + ":" + peerRoute + (source.empty() ? "" : "|" + source);
        }
    } else if (accepted) {
        auto mismatch = [&](int id, MCBaseTransformer* t, bool required) {
            if (id != 0) return !t || t->GetId() != id;
            // With the same transformers required, a frame may not skip one;
            // a transport that encrypts takes no frame in clear at all.
            return required && t != nullptr;
        };
        const bool same = m_transport->m_requireSameTransformers;
        if (mismatch(comp, m_transport->Compression(), false) || mismatch(enc, m_transport->Encryption(), true) ||
            mismatch(seal, m_transport->Sealing(), same))
            refuse = MCError_TransformersRefused;
        m_entry->m_compression = comp;
        m_entry->m_encryption = enc;
        m_entry->m_sealing = seal;
    }

    // The body: envelope and data through the incoming chain. Where no
    // transformer changes it, it is read where the frame's stream holds it.
    const uint32_t bodySize = in->Remaining();
    const bool transformed = enc != 0 || comp != 0 || seal != 0;
    auto* memory = transformed ? nullptr : dynamic_cast<MCMemStream*>(in);
    void* body;
    if (memory)
        body = memory->Data() + memory->GetPosition();
    else {
        body = AllocBuffer(bodySize);
        if (bodySize && !in->ReadExact(body, bodySize)) {
            free(body);
            return true;
        }
    }
    void* plain = nullptr;
    uint32_t plainSize = 0;
    const bool decoded = m_transport->DecodeIncoming(transformed ? PeerName(newRoute).c_str() : "", body, bodySize,
                                                     plain, plainSize, enc, comp, seal);
    MCMemStream s;
    s.SetBuffer(plain, plainSize);
    auto* e = new MCMessageEnvelope(MCMessageEnvelope::Unstamped{});
    struct FreePlain {
        void* p;
        ~FreePlain() { free(p); }
    } freePlain{memory ? nullptr : plain};
    if (!decoded || !ReadEnvelopeHeader(e, &s)) {
        if (refuse) QueueErrorReply(nullptr, refuse, peerRoute, route.c_str());
        delete e;
        return true;
    }
    if (refuse) {
        // The refused message is not handled; its sender learns why.
        if (e->State == esQueued && e->ReplyExpected) QueueErrorReply(e, refuse, peerRoute, route.c_str());
        delete e;
        return true;
    }
    // The route a reply takes once the connection has gone names the
    // socket's peer on an accepted connection: the frame's own claim never
    // names the source. It is the far end's route made above.
    e->SetRouteText(accepted ? peerRoute : route.c_str());
    e->SetPeerAddress(peerRoute);
    e->Connection = m_entry;
    e->Timeout = m_transport->m_messageTimeout;
    e->SentTick = GetTickCount();
    e->FlagWord = flag;
    e->SetSourceAddress(source.empty() ? nullptr : source.c_str());
    if (accepted && (!m_entry->m_routeCopy || strcmp(m_entry->m_routeCopy, peerRoute) != 0)) {
        free(m_entry->m_routeCopy);
        m_entry->m_routeCopy = StrNDup(peerRoute);
    }
    e->ConnectionId = m_entry->m_connectionId;
    e->LocalNumber = m_entry->m_localNumber;
    const uint32_t dataSize = e->Message.DataSize;
    e->Message.DataSize = 0;
    m_lastReceivedState = e->State;

    switch (e->State) {
    case esQueued: {
        if (s.Remaining() < dataSize) {
            if (e->ReplyExpected && !Stopping()) QueueErrorReply(e, MCError_Unexpected, peerRoute, e->RouteText);
            delete e;
            return true;
        }
        if (dataSize) {
            e->Message.Data = AllocBuffer(dataSize);
            s.Read(e->Message.Data, dataSize);
            e->Message.DataSize = dataSize;
        }
        e->Message.MsgID = NewMessageId();
        if (m_socket && m_socket->IsServerSide()) e->Charge(m_entry->m_held, HeldSizeOf(e));
        leave.Release();
        m_transport->DeliverIncoming(e);
        return true;
    }
    case esReplied:
    case esFailed: {
        MCMessageEnvelope* original = nullptr;
        {
            MCLock guard(m_pendingLock);
            for (int i = 0; i < m_pending.Count(); ++i) {
                MCMessageEnvelope* p = Env(m_pending.Get(i));
                if (p->ReferenceId == e->ReferenceId && p->Transmitted && p->SavedState == esQueued) {
                    original = p;
                    m_pending.Extract(i);
                    break;
                }
            }
        }
        if (original) {
            MCBaseTransport::TakeReply(original, e, s, dataSize);
            leave.Release();
            m_transport->ReplyArrived(original);
        }
        delete e;
        return true;
    }
    case esPoll: {
        delete e;
        leave.Release();
        MCLock transport(m_transport->m_transportLock);
        MCLock entry(m_entry->m_lock);
        MCLock pending(m_pendingLock);
        MCList& undelivered = m_transport->Undelivered();
        for (int i = 0; i < undelivered.Count();) {
            MCMessageEnvelope* u = Env(undelivered.Get(i));
            const bool mine = u->ConnectionId ? u->ConnectionId == m_entry->m_connectionId
                                              : SameRoute(u->RouteText, m_entry->m_peerRoute) ||
                                                    SameRoute(u->PeerAddress, m_entry->m_peerRoute);
            if (mine) {
                undelivered.Extract(i);
                u->ConnectionId = m_entry->m_connectionId;
                u->LocalNumber = m_entry->m_localNumber;
                InsertInSendOrder(m_pending, u);
            } else
                ++i;
        }
        bool waiting = false;
        for (int i = 0; i < m_pending.Count() && !waiting; ++i) {
            const uint32_t st = Env(m_pending.Get(i))->State;
            waiting = st == esQueued || st == esReplied || st == esFailed;
        }
        if (!waiting) m_pending.Add(ControlEnvelope(esEmptyPoll));
        return true;
    }
    default: delete e; return true;
    }
}

void MCInetTransportJob::ClearStreams() {
    MCLock entry(m_entry->m_lock);
    delete m_entry->m_input;
    m_entry->m_input = nullptr;
    m_entry->m_expected = 0;
    delete m_entry->m_output;
    m_entry->m_output = nullptr;
    if (MCMessageEnvelope* e = m_entry->m_current) {
        if (!e->Transmitted) e->State = e->SavedState;
        m_entry->m_current = nullptr;
    }
    m_sending = false;
    m_receiving = false;
}

bool MCInetTransportJob::Overdue(DWORD now) {
    if (m_entry->m_drop.load()) return true;
    const DWORD limit = m_transport->EffectiveFrameTimeLimit();
    int64_t length = 0;
    bool inFrame;
    {
        MCLock entry(m_entry->m_lock);
        inFrame = m_receiving || m_entry->m_expected < 0;
        length = m_entry->m_expected;
    }
    if (inFrame && !m_inFrame) m_readBegan = now;
    m_inFrame = inFrame;
    if (inFrame) {
        // A speed limit stretches what a long frame may take.
        uint64_t allowed = limit;
        if (m_incomingLimit && length > 0) allowed += uint64_t(length) * 1000 / m_incomingLimit;
        if (uint64_t(DWORD(now - m_readBegan)) > allowed) return Stalled();
    }
    if (m_sending) {
        uint64_t allowed = limit;
        if (m_outgoingLimit) allowed += uint64_t(m_writeChunk) * 1000 / m_outgoingLimit;
        if (uint64_t(DWORD(now - m_writeMoved)) > allowed) return Stalled();
    } else {
        m_writeMoved = now;
    }
    bool over;
    {
        MCLock pending(m_pendingLock);
        over = PendingOverCap();
    }
    return over && Stalled();
}

bool MCInetTransportJob::Stalled() {
    // No lock is held here: the server counts it under its own.
    if (m_socket && m_socket->IsServerSide() && m_transport->m_onRefused)
        m_transport->m_onRefused(m_transport->m_refusedUserData, m_transport, m_socket->RemoteAddress().c_str(),
                                 rfStalled);
    return true;
}

void MCInetTransportJob::NotFramed() {
    if (m_socket && m_socket->IsServerSide() && m_transport->m_onRefused)
        m_transport->m_onRefused(m_transport->m_refusedUserData, m_transport, m_socket->RemoteAddress().c_str(),
                                 rfNotFramed);
}

bool MCInetTransportJob::HeldBack() const {
    // Only where answers go back over the connection they came by: an HTTP
    // peer's answers wait for its next poll, which must be read.
    if (!m_socket || !m_socket->IsServerSide() || !m_transport->ConnectsForReplies()) return false;
    const MCHeldBytes& h = *m_entry->m_held;
    return (m_transport->m_maxHeldBytesPerConnection &&
            h.bytes.load() >= int64_t(m_transport->m_maxHeldBytesPerConnection)) ||
           (m_transport->m_maxHeldPerConnection && h.entries.load() >= int32_t(m_transport->m_maxHeldPerConnection));
}

bool MCInetTransportJob::PendingOverCap() const {
    return m_accepted && m_socket && m_socket->IsServerSide() && m_transport->m_maxPendingPerConnection &&
           uint32_t(m_pending.Count()) > m_transport->m_maxPendingPerConnection;
}

bool MCInetTransportJob::ServeConnection() {
    struct Serving {
        std::atomic<DWORD>& thread;
        Serving(std::atomic<DWORD>& t, MCInetConnectionEntry* entry) : thread(t) {
            thread = GetCurrentThreadId();
            t_served = entry;
        }
        ~Serving() {
            t_served = nullptr;
            thread = 0;
        }
    } serving(m_servingThread, m_entry);
    OpenCallerReads();
    struct Closing {
        MCInetTransportJob& job;
        ~Closing() { job.CloseCallerReads(); }
    } closing{*this};
    m_inRate.Reset(GetTickCount());
    m_outRate.Reset(GetTickCount());
    m_inFrame = false;
    m_writeMoved = GetTickCount();
    try {
        for (;;) {
            if (Stopping()) return true;
            // A reading caller met the connection's end or a broken frame.
            if (m_callerFailed.exchange(false)) return true;
            // Neither a frame that trickles in nor one the peer never takes
            // holds the connection (its thread, its buffers) for ever.
            if (Overdue(GetTickCount())) return true;
            if (!m_sending) BuildFrame();
            if (IsPollDue()) {
                QueuePollAtHead();
                continue;
            }
            PrepareSelect();
            const DWORD now = GetTickCount();
            const uint32_t inLimit = m_incomingLimit, outLimit = m_outgoingLimit;
            const uint32_t mode = m_transport->m_speedLimitMode;
            // A peer that sends faster than the station answers, or reads
            // nothing of the answers, is read no further meanwhile.
            const bool heldBack = HeldBack();
            const uint32_t readQuota = heldBack ? 0 : RateQuota(m_inRate, inLimit, m_readChunk, mode, now);
            const uint32_t writeQuota = m_sending ? RateQuota(m_outRate, outLimit, m_writeChunk, mode, now) : 0;
            DWORD timeout = m_pollInterval ? std::min<DWORD>(m_pollInterval, 1000) : m_transport->m_inactivityTimeout;
            const bool limited = inLimit || outLimit;
            if (limited && (m_transport->m_inactivityTimeout == 0 || m_transport->m_inactivityTimeout > 1000))
                timeout = 1000;
            // A frame under way is looked at again within its time limit.
            const bool watched = m_inFrame || m_sending;
            if (watched && (timeout == 0 || timeout > 1000)) timeout = 1000;
            // Nothing wakes the job when the station answers: it looks again.
            if (heldBack && (timeout == 0 || timeout > 20)) timeout = 20;
            bool readable = false, writable = false;
            // A caller reading its answer has the socket's data meanwhile.
            bool callerReads = false, buffered = false;
            if (m_waitSet != INVALID_SOCKET) {
                MCLock entry(m_entry->m_lock);
                callerReads = m_callerReading.load();
                if (!ArmSocket(readQuota > 0 && !callerReads, writeQuota > 0)) return true;
                buffered = !callerReads && m_socket->HasBufferedData();
            } else {
                buffered = m_socket->HasBufferedData();
            }
            if (readQuota && buffered)
                readable = true;
            else {
                plat::SocketWait w[2] = {
                    {m_wake.Handle(), true, false, false, false, false, false},
                    {m_socket->Handle(), readQuota > 0 && !callerReads, writeQuota > 0, false, false, false, false}};
                const DWORD ms = timeout ? timeout : INFINITE;
                const int r = m_waitSet != INVALID_SOCKET ? plat::WaitSocketSet(m_waitSet, w, 2, ms)
                                                          : plat::WaitSockets(w, 2, ms);
                if (r == SOCKET_ERROR) continue;
                if (r == 0) {
                    if (watched || heldBack) continue;
                    // Callers that read their own answers keep the connection
                    // busy without waking its thread: idle is idle since the
                    // last exchange, and never while one waits for its answer.
                    if (m_waitSet != INVALID_SOCKET &&
                        (m_callerReading.load() ||
                         (m_transport->m_inactivityTimeout &&
                          GetTickCount() - m_lastActivity < m_transport->m_inactivityTimeout)))
                        continue;
                    if (!m_pollInterval && !limited) return false;
                    if (m_transport->m_inactivityTimeout &&
                        GetTickCount() - m_lastActivity > m_transport->m_inactivityTimeout)
                        return false;
                    continue;
                }
                if (w[0].readable) {
                    const int byte = ReadWakeByte();
                    if (byte == 0) return true;
                    continue;
                }
                readable = w[1].readable;
                writable = w[1].writable;
            }
            if (readable) {
                m_readQuota = readQuota;
                if (!ReadData()) return true;
                if (IsFrameComplete()) ProcessFrame();
                OnDataReceived();
            }
            if (writable && m_sending) {
                if (!m_frameStarted) {
                    m_outRate.RestartFrame(GetTickCount());
                    m_frameStarted = true;
                }
                m_writeQuota = writeQuota;
                if (!WriteData()) return true;
                m_writeMoved = GetTickCount();
                bool exhausted;
                {
                    MCLock entry(m_entry->m_lock);
                    exhausted = !m_entry->m_output || m_entry->m_output->Remaining() == 0;
                }
                if (exhausted) FinishSend();
                OnDataSent();
            }
        }
    } catch (...) {
        return true;
    }
}

void MCInetTransportJob::NewSocket() {
    MCSocket* fresh = m_transport->CreateClientSocket();
    // Other threads look at the socket while they search the connections.
    MCLock transport(m_transport->m_transportLock);
    delete m_socket;
    m_socket = fresh;
}

void MCInetTransportJob::WaitWake(DWORD ms) {
    if (Stopping()) return;
    plat::SocketWait w = {m_wake.Handle(), true, false, false, false, false, false};
    if (plat::WaitSockets(&w, 1, ms) > 0 && w.readable) ReadWakeByte();
}

bool MCInetTransportJob::ConnectToPeer() {
    MCInetTransport& t = *m_transport;
    m_socket->m_useSocks = t.m_useSocksProxy;
    m_socket->m_socksHost = t.m_socksHost;
    m_socket->m_socksPort = uint16_t(t.m_socksPort);
    m_socket->m_socksUser = t.m_socksUser;
    m_socket->m_socksPassword = t.m_socksPassword;
    m_socket->m_socksVersion = int(t.m_socksVersion);
    m_socket->m_socksAuthentication = int(t.m_socksAuthentication);
    m_socket->m_socksResolveRemotely = t.m_socksResolveRemotely;
    m_socket->m_useHttpProxy = t.m_useHttpProxy;
    m_socket->m_httpProxyHost = t.m_httpProxyHost;
    m_socket->m_httpProxyPort = uint16_t(t.m_httpProxyPort);
    m_socket->m_httpProxyAuthentication = int(t.m_httpProxyAuthentication);
    m_socket->m_httpProxyUser = t.m_httpProxyUser;
    m_socket->m_httpProxyPassword = t.m_httpProxyPassword;
    try {
        SetPeerAddress();
        if (m_socket->ConnectTimed(&m_wake, t.m_connectTimeout ? t.m_connectTimeout : 30000) != 1) return false;
    } catch (EMCError&) {
        return false;
    }
    OnConnected();
    if (!m_accepted) {
        m_socket->Close(false);
        return false;
    }
    return true;
}

bool MCInetTransportJob::FailFirstPending(int code) {
    MCMessageEnvelope* failed = nullptr;
    bool more;
    {
        MCLock entry(m_entry->m_lock);
        MCLock pending(m_pendingLock);
        while (m_pending.Count() &&
               (Env(m_pending.Get(0))->State == esPoll || Env(m_pending.Get(0))->State == esEmptyPoll))
            delete Env(m_pending.Extract(0));
        failed = m_entry->m_current ? m_entry->m_current : Env(m_pending.Get(0));
        if (failed) {
            m_pending.Remove(failed);
            if (failed == m_entry->m_current) {
                m_entry->m_current = nullptr;
                delete m_entry->m_output;
                m_entry->m_output = nullptr;
                m_sending = false;
            }
        }
        more = m_pending.Count() > 0;
    }
    if (failed) {
        failed->ErrorCode = uint32_t(code);
        if (failed->State == esSent && !failed->Transmitted) failed->State = failed->SavedState;
        m_transport->FailMessage(failed);
    }
    return more;
}

bool MCInetTransportJob::NothingToSend() {
    MCLock entry(m_entry->m_lock);
    if (m_entry->m_current) return false;
    MCLock pending(m_pendingLock);
    for (int i = 0; i < m_pending.Count(); ++i) {
        const uint32_t state = Env(m_pending.Get(i))->State;
        if (state != esPoll && state != esEmptyPoll) return false;
    }
    return true;
}

uint32_t MCInetTransportJob::AttemptLimit() {
    if (m_transport->m_maxConnectAttempts) return m_transport->m_maxConnectAttempts;
    // No limit is set: a caller waiting for its message bounds the retries
    // with its own time-out. Posts and polls that nobody waits for get the
    // framework's usual number of attempts, never retries for ever.
    MCLock entry(m_entry->m_lock);
    if (m_entry->m_current && m_entry->m_current->WaitEvent) return 0;
    MCLock pending(m_pendingLock);
    for (int i = 0; i < m_pending.Count(); ++i)
        if (Env(m_pending.Get(i))->WaitEvent) return 0;
    return kUnwaitedConnectAttempts;
}

void MCInetTransportJob::RunClient() {
    bool connected = false;
    while (!Stopping()) {
        const uint32_t max = AttemptLimit();
        // Nothing left to send (the posts were dropped, or timed out): no
        // connection is made for nothing. (An HTTP client polls for what its
        // server holds for it: its polls are its errand.)
        if (!connected && m_transport->ConnectsForReplies() && NothingToSend()) break;
        if (!connected) {
            uint32_t attempts;
            {
                MCLock entry(m_entry->m_lock);
                attempts = ++m_entry->m_attempts;
            }
            if (max == 0 || attempts <= max) {
                if (attempts > 1) Sleep(0);
                connected = ConnectToPeer();
                if (connected && !Negotiate()) {
                    OnDisconnected();
                    m_socket->Close(false);
                    connected = false;
                }
                if (connected) {
                    MCLock entry(m_entry->m_lock);
                    if (m_entry->m_connectionId == 0 && !m_entry->m_current) QueuePollAtHead();
                }
            }
            if (!connected) {
                if (max && attempts > max) {
                    if (!FailFirstPending(MCError_ConnectionLost)) break;
                    MCLock entry(m_entry->m_lock);
                    m_entry->m_attempts = 0;
                } else {
                    NewSocket();
                    WaitWake(m_transport->GetRetryInterval());
                }
                continue;
            }
        }
        const bool closed = ServeConnection();
        OnDisconnected();
        if (!closed) break;
        ClearStreams();
        connected = false;
        if (Stopping()) break;
        uint32_t attempts;
        {
            MCLock entry(m_entry->m_lock);
            attempts = m_entry->m_attempts;
        }
        if (max && attempts >= max) {
            if (!FailFirstPending(MCError_ConnectionFailed)) break;
            MCLock entry(m_entry->m_lock);
            m_entry->m_attempts = 0;
        }
        NewSocket();
        WaitWake(m_transport->GetRetryInterval());
        MCLock entry(m_entry->m_lock);
        bool allTransmitted = true;
        {
            MCLock pending(m_pendingLock);
            for (int i = 0; i < m_pending.Count(); ++i)
                if (!Env(m_pending.Get(i))->Transmitted) allTransmitted = false;
        }
        if (!m_entry->m_current && (allTransmitted || m_entry->m_connectionId == 0)) QueuePollAtHead();
    }
    EndJob(m_socket && m_socket->RemoteUnresolved() ? MCError_InvalidAddress : MCError_ConnectionLost);
}

void MCInetTransportJob::RunServer() {
    m_socket->ServerHandshake();
    OnConnected();
    if (m_accepted && !Stopping() && Negotiate()) ServeConnection();
    OnDisconnected();
    {
        MCLock entry(m_entry->m_lock);
        m_entry->m_attempts = 0;
    }
    EndJob(MCError_ConnectionLost);
}

void MCInetTransportJob::EndJob(int code) {
    if (!m_entry) return;
    {
        MCLock transport(m_transport->m_transportLock);
        m_transport->Connections().Remove(m_entry);
    }
    const std::shared_ptr<MCHeldBytes> held = m_entry->m_held;
    std::vector<MCMessageEnvelope*> failed;
    {
        MCLock transport(m_transport->m_transportLock);
        MCLock pending(m_pendingLock);
        delete m_entry;
        m_entry = nullptr;
        delete m_socket;
        m_socket = nullptr;
        while (m_pending.Count()) {
            MCMessageEnvelope* e = Env(m_pending.Extract(0));
            if (e->State == esSent && !e->Transmitted) e->State = e->SavedState;
            if (e->State == esPoll || e->State == esEmptyPoll)
                delete e;
            else if (m_transport->ShuttingDown()) {
                if (!e->WaitEvent)
                    delete e;
                else {
                    e->ErrorCode = uint32_t(code);
                    failed.push_back(e);
                }
            } else if ((e->State == esReplied || e->State == esFailed) && m_transport->ConnectsForReplies()) {
                // A reply belongs to the connection its request came over.
                delete e;
            } else {
                e->LocalNumber = 0;
                e->Connection = nullptr;
                InsertInSendOrder(m_transport->Undelivered(), e);
            }
        }
    }
    for (MCMessageEnvelope* e : failed) m_transport->FailMessage(e);
    m_transport->NoteEndedConnection(held);
}

}  // namespace MsgConnect
