// The socket transport's job: frames byte by byte over TCP and the
// transformer negotiation.
#include "platform/platform.h"

#include "runtime/msgconnect/MCSocketTransport.h"

#include <algorithm>
#include <cstring>

namespace MsgConnect {

namespace {
constexpr uint32_t kReserveIncoming = 64 * 1024;
}

MCSocketTransport::~MCSocketTransport() {
    // Stops the jobs while this object is still whole.
    SetActive(false);
    m_pool.StopAll();
}

MCInetTransportJob* MCSocketTransport::CreateJob() {
    // A buffer size of 0 in the transport's settings means 8192 bytes a pass. Sizes and limits are
    // copied here, so a later change to the settings does not reach a job already made.
    auto* job = new MCSocketTransportJob;
    job->m_readChunk = m_readBufferSize ? m_readBufferSize : 8192;
    job->m_writeChunk = m_writeBufferSize ? m_writeBufferSize : 8192;
    job->m_incomingLimit = m_incomingSpeedLimit;
    job->m_outgoingLimit = m_outgoingSpeedLimit;
    return job;
}

void MCSocketTransport::WakeJob(MCInetTransportJob* job, uint8_t byte) {
    // A reply its own thread queued (a read answered there) goes out on
    // that thread's next pass; a close always goes.
    if (job && !job->IsSending() && (byte == 0 || !job->OnServingThread())) job->Wake(byte);
}

void MCSocketTransportJob::OnConnected() {
    MCInetTransportJob::OnConnected();
    if (m_accepted) m_helloSent = false;
}

// NotFramed runs only after ReadFrameData has returned and so released the entry's lock; calling
// it inside would run it with that lock held.
bool MCSocketTransportJob::ReadData() {
    bool notFramed = false;
    const bool ok = ReadFrameData(notFramed);
    if (notFramed) NotFramed();
    return ok;
}

// Makes at most one receive a call. Until 8 prefix bytes are in, m_expected holds minus the number
// gathered; from then on it is the whole frame's length and m_receiving is set. True also covers a
// receive that would block; false means the connection failed, closed or sent something that is no
// frame.
bool MCSocketTransportJob::ReadFrameData(bool& notFramed) {
    // The limit is set before the transport starts, as the frame reader's
    // own check reads it: no wait on the transport's lock for each read.
    const uint32_t maxSize = m_transport->m_maxMessageSize;
    MCLock entry(m_entry->m_lock);
    // At least one byte is asked for even with the quota used up, because a receive of 0 bytes
    // would be taken for a closed connection below.
    const uint32_t quota = std::max<uint32_t>(m_readQuota, 1);
    if (!m_receiving) {
        // After 3 bytes of a prefix m_expected is -3, so this receive appends at offset 3. The 3
        // bytes themselves wait in m_readBuffer, which nothing may overwrite before the prefix is
        // complete.
        const int held = int(m_entry->m_expected < 0 ? -m_entry->m_expected : 0);
        // A frame mostly arrives whole: its prefix and what follows come in
        // one receive, and what lies beyond the frame goes back to the
        // socket's buffer for the next one.
        const int room = std::max(8, int(std::min<uint32_t>(quota, uint32_t(m_readBuffer.size()))));
        int got = 0;
        const int r = m_socket->Receive(m_readBuffer.data() + held, room - held, got);
        if (r == WSAEWOULDBLOCK) return true;
        if (r != 0 || got <= 0) return false;
        const int total = held + got;
        if (total < 8) {
            m_inRate.Count(uint64_t(got));
            m_entry->m_expected = -total;
            return true;
        }
        // Only prefix bytes not counted by an earlier call: with 3 held, 5 are added here. Body
        // bytes are counted below, and pushed-back ones when they are received again.
        m_inRate.Count(uint64_t(8 - held));
        if (memcmp(m_readBuffer.data(), "EIDP", 4) != 0) {
            m_entry->m_expected = 0;
            notFramed = true;
            return false;
        }
        // The length covers the whole frame, these 8 bytes included. The check below guarantees at
        // least a header, so length - 8 cannot wrap. A maximum of 0 means no bound.
        const uint32_t length = GetU32(m_readBuffer.data() + 4);
        // Past the bound, shorter than its own header, or (while negotiating)
        // other than the 24-byte negotiation frame: not a frame of a peer.
        if ((maxSize && length > maxSize) || length < kFrameHeaderSize ||
            (m_negotiating && length != kFrameHeaderSize)) {
            notFramed = true;
            return false;
        }
        delete m_entry->m_input;
        m_entry->m_input = nullptr;
        if (m_transport->m_useTempFilesIncoming && length > m_transport->m_incomingTempFileThreshold)
            m_entry->m_input = new MCTmpFileStream(m_transport->m_tempFileFolder.c_str());
        else {
            // Room for the frame at once, up to a bound: a peer's length
            // alone does not buy it more memory than it has sent.
            auto* memory = new MCMemStream;
            m_entry->m_input = memory;
            memory->Reserve(std::min<uint32_t>(length, kReserveIncoming));
        }
        m_entry->m_input->Write(m_readBuffer.data(), 8);
        m_entry->m_expected = length;
        m_receiving = true;
        m_inRate.RestartFrame(GetTickCount());
        // With 100 bytes in and a frame of 40, beyond is 92, body is 32 and the remaining 60 go
        // back to the socket.
        const uint32_t beyond = uint32_t(total - 8);
        const uint32_t body = std::min<uint32_t>(beyond, length - 8);
        if (body) {
            m_inRate.Count(body);
            m_entry->m_input->Write(m_readBuffer.data() + 8, body);
        }
        if (beyond > body) m_socket->PushBack(m_readBuffer.data() + 8 + body, int(beyond - body));
        return true;
    }
    // The stream's size is the progress counter: the frame is complete when it equals m_expected.
    const uint32_t have = m_entry->m_input->GetSize();
    const uint32_t want = std::min<uint32_t>(uint32_t(m_entry->m_expected) - have,
                                             std::min<uint32_t>(quota, uint32_t(m_readBuffer.size())));
    // A complete frame that has not been taken yet stops reading here, so the bytes of the next
    // one stay in the socket until m_receiving is reset.
    if (want == 0) return true;
    int got = 0;
    const int r = m_socket->Receive(m_readBuffer.data(), int(want), got);
    if (r == WSAEWOULDBLOCK) return true;
    if (r != 0 || got <= 0) return false;
    m_inRate.Count(uint64_t(got));
    m_entry->m_input->SetPosition(have);
    m_entry->m_input->Write(m_readBuffer.data(), got);
    return true;
}

// True with nothing to send, and also after a partial send: the caller looks at Remaining() to
// learn whether the frame is out, then frees it.
bool MCSocketTransportJob::WriteData() {
    MCLock entry(m_entry->m_lock);
    if (!m_sending || !m_entry->m_output) return true;
    MCStream* out = m_entry->m_output;
    return SendSlice(out);
}

MCStream* MCSocketTransportJob::NegotiationFrame(int compression, int encryption, int sealing) {
    auto* s = new MCMemStream;
    uint8_t f[kFrameHeaderSize];
    memcpy(f, "EIDP", 4);
    PutU32(f + 4, kFrameHeaderSize);
    PutU32(f + 8, uint32_t(compression));
    PutU32(f + 12, uint32_t(encryption));
    PutU32(f + 16, uint32_t(sealing));
    // An id of -1 travels as 0xFFFFFFFF and becomes -1 again when the receiver casts it to int.
    // The caller owns the stream, which is rewound so that sending starts at the first byte.
    PutU32(f + 20, 0);
    s->Write(f, sizeof f);
    s->SetPosition(0);
    return s;
}

// The client sends its ids first, the server answers with what it accepts, and the client judges
// the answer. The server is done once its answer is sent, the client once it has checked it. The
// agreed ids are left in the entry.
bool MCSocketTransportJob::Negotiate() {
    MCInetTransport& t = *m_transport;
    const bool server = m_socket->IsServerSide();
    auto idOf = [](MCBaseTransformer* x) { return x ? x->GetId() : 0; };
    const int ids[3] = {idOf(t.Compression()), idOf(t.Encryption()), idOf(t.Sealing())};
    MCBaseTransformer* mine[3] = {t.Compression(), t.Encryption(), t.Sealing()};
    // Clears m_negotiating on every way out; left set, ReadFrameData would reject all frames
    // longer than 24 bytes.
    struct Flag {
        bool& f;
        ~Flag() { f = false; }
    } clear{m_negotiating};
    m_negotiating = true;
    if (!server) {
        MCLock entry(m_entry->m_lock);
        delete m_entry->m_output;
        m_entry->m_output = NegotiationFrame(ids[0], ids[1], ids[2]);
        m_sending = true;
    }
    bool result = false;
    // The exchange of two 24-byte frames has a frame's time limit, however
    // slowly its bytes come.
    const DWORD began = GetTickCount(), limit = t.EffectiveFrameTimeLimit();
    for (;;) {
        if (Stopping()) break;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100
        // gives 512 ms.
        const DWORD spent = GetTickCount() - began;
        if (spent >= limit) {
            Stalled();
            break;
        }
        bool readable = false, writable = false;
        // The client reads only after its hello is out. The server stops reading while its answer
        // waits to go, so the client's next bytes are not taken for another negotiation frame.
        const bool wantRead = server ? !(m_sending && !m_receiving) : m_helloSent;
        // Pushed-back bytes do not make the handle readable, so waiting for it could stall with
        // data already here.
        if (wantRead && m_socket->HasBufferedData())
            readable = true;
        else {
            plat::SocketWait w[2] = {{m_wake.Handle(), true, false, false, false, false, false},
                                     {m_socket->Handle(), wantRead, bool(m_sending), false, false, false, false}};
            DWORD wait = limit - spent;
            if (t.m_inactivityTimeout && t.m_inactivityTimeout < wait) wait = t.m_inactivityTimeout;
            const int r = plat::WaitSockets(w, 2, wait);
            if (r == 0) Stalled();
            if (r <= 0) break;
            if (w[0].readable) {
                // 0 asks for a close and -1 means no byte could be read; both end the negotiation.
                // Any other value just repeats the wait.
                if (ReadWakeByte() <= 0) break;
                continue;
            }
            readable = w[1].readable;
            writable = w[1].writable;
        }
        if (writable && m_sending) {
            m_writeQuota = m_writeChunk;
            if (!WriteData()) break;
            bool exhausted;
            {
                MCLock entry(m_entry->m_lock);
                exhausted = m_entry->m_output->Remaining() == 0;
                if (exhausted) {
                    delete m_entry->m_output;
                    m_entry->m_output = nullptr;
                    m_sending = false;
                }
            }
            if (exhausted) {
                if (server) {
                    result = true;
                    break;
                }
                m_helloSent = true;
            }
        }
        if (readable) {
            m_readQuota = m_readChunk;
            if (!ReadData()) break;
            if (!IsFrameComplete()) continue;
            uint8_t f[kFrameHeaderSize];
            {
                MCLock entry(m_entry->m_lock);
                m_entry->m_input->SetPosition(0);
                m_entry->m_input->Read(f, sizeof f);
                delete m_entry->m_input;
                m_entry->m_input = nullptr;
                m_entry->m_expected = 0;
                m_receiving = false;
            }
            // On the server these are the client's wishes, on the client the server's answer.
            const int offered[3] = {int(GetU32(f + 8)), int(GetU32(f + 12)), int(GetU32(f + 16))};
            // An end that encrypts never agrees to talk in clear: the log-on's
            // password would travel readable.
            auto required = [&](int i) { return t.m_requireSameTransformers || i == 1; };
            if (server) {
                // Equal ids are confirmed. Otherwise the answer is 0, meaning none, unless this
                // end has a transformer there that it requires, which gives -1. With compression 1
                // here and 2 offered, the answer is 0, or -1 when the same transformers are
                // required.
                int answer[3];
                for (int i = 0; i < 3; ++i) {
                    if (mine[i] && ids[i] == offered[i])
                        answer[i] = offered[i];
                    else if (!required(i) || !mine[i])
                        answer[i] = 0;
                    else
                        answer[i] = -1;
                }
                MCLock entry(m_entry->m_lock);
                m_entry->m_compression = answer[0];
                m_entry->m_encryption = answer[1];
                m_entry->m_sealing = answer[2];
                delete m_entry->m_output;
                m_entry->m_output = NegotiationFrame(answer[0], answer[1], answer[2]);
                m_sending = true;
                continue;
            }
            bool ok = true;
            for (int i = 0; i < 3; ++i) {
                const int a = offered[i];
                // The client accepts its own id, or 0 where it has no transformer or does not
                // insist on it. A server without encryption answers 0, and a client with
                // encryption refuses that here.
                if (a == -1)
                    ok = false;
                else if (!((mine[i] && ids[i] == a) || (a == 0 && (!required(i) || !mine[i]))))
                    ok = false;
            }
            if (ok) {
                MCLock entry(m_entry->m_lock);
                m_entry->m_compression = offered[0];
                m_entry->m_encryption = offered[1];
                m_entry->m_sealing = offered[2];
            }
            result = ok;
            break;
        }
    }
    // Success and failure both end here, so that a half-read or half-sent negotiation frame is
    // freed and the next read starts at a fresh prefix.
    m_helloSent = false;
    {
        MCLock entry(m_entry->m_lock);
        delete m_entry->m_output;
        m_entry->m_output = nullptr;
        delete m_entry->m_input;
        m_entry->m_input = nullptr;
        m_entry->m_expected = 0;
    }
    m_sending = false;
    m_receiving = false;
    return result;
}

}  // namespace MsgConnect
