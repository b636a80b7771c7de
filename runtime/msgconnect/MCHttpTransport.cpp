// The HTTP transport: header reading (content length or chunked bodies),
// request and response headers in front of each frame, polling of clients.
#include "platform/platform.h"

#include "runtime/msgconnect/MCHttpTransport.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace MsgConnect {

namespace {

// Carries station frames over HTTP/1.1 for the job loop in ServeConnection. Incoming bytes pass
// through a state machine that collects a header, then a body of fixed length or in chunks, and
// leaves the finished frame in the entry's m_input for ProcessFrame. Outgoing frames get a POST or
// a 200 header chosen by the envelope's saved state, followed by the body. Reading and writing
// both run under the entry's lock, and bytes read too far go back to the socket. Negotiate and
// OnConnected must clear the leftovers of a former connection before either begins.
bool Decimal(const std::string& s, uint64_t limit, uint64_t& out) {
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + uint64_t(c - '0');
        // Checked after each digit, so out never grows far enough to wrap: "1000" against 999
        // passes 1, 10 and 100 and fails at 1000. An empty text passes as 0.
        if (out > limit) return false;
    }
    return true;
}

std::string Upper(std::string s) {
    for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Where the empty line that ends a header begins, or npos.
size_t FindBlankLine(const uint8_t* p, size_t n) {
    // Writing the bound as i + 4 <= n keeps it right for n below 4, where n - 4 would wrap. The
    // index found is that of the CR LF ending the last header line, not of the empty line itself.
    for (size_t i = 0; i + 4 <= n; ++i)
        if (p[i] == '\r' && p[i + 1] == '\n' && p[i + 2] == '\r' && p[i + 3] == '\n') return i;
    return std::string::npos;
}

size_t FindLineEnd(const uint8_t* p, size_t n) {
    for (size_t i = 0; i + 2 <= n; ++i)
        if (p[i] == '\r' && p[i + 1] == '\n') return i;
    return std::string::npos;
}

// Route texts come from peers: a host goes into the header only when it is
// a plain name or address, a path only with its blanks and controls
// escaped, so that no peer can add header lines.
bool PlainHost(const std::string& host) {
    if (host.empty() || host.size() > 255) return false;
    for (char c : host)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

std::string EscapedPath(const char* path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = path; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // A blank becomes "%20" (0x20 >> 4 is 2, 0x20 & 15 is 0). The percent sign itself passes
        // unchanged, so a path that is already escaped is not escaped twice.
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else
            out += char(c);
    }
    return out;
}

bool EndsWith(const std::string& text, const char* end) {
    const size_t n = strlen(end);
    return text.size() >= n && strncasecmp(text.c_str() + text.size() - n, end, n) == 0;
}

constexpr size_t kMaxToken = 126;
// What one Fill asks for while a line or a header is being collected; Negotiate sizes the buffer
// to hold at least two such reads.
constexpr size_t kLineRead = 512;

}  // namespace

bool ParseHttpHeader(const char* text, size_t length, MCHttpHeader& h) {
    h = MCHttpHeader();
    const std::string all(text, length);
    size_t at = 0;
    while (at < all.size()) {
        const bool first = at == 0;
        size_t end = all.find("\r\n", at);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(at, end - at);
        // Steps over the CR LF. For a last line without one this lands beyond the end, which stops
        // the loop.
        at = end + 2;
        if (line.empty()) break;
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) return false;
        // The token keeps its colon, so a field matches only when a blank follows the colon:
        // "Content-Length: 5" is read, while "Content-Length:5" has no blank and fails the whole
        // header above.
        const std::string token = Upper(line.substr(0, blank));
        if (token.size() > kMaxToken || line.size() - blank - 1 > kMaxToken) return false;
        const std::string value(plat::Trim(std::string_view(line).substr(blank + 1)));
        uint64_t n = 0;
        if (token == "POST")
            h.Request = true;
        else if (token == "CONTENT-LENGTH:") {
            if (!Decimal(value, 0x7FFFFFFF, n)) return false;
            h.ContentLength = int64_t(n);
        } else if (token == "TRANSFER-ENCODING:") {
            h.Chunked = value.size() >= 7 && strncasecmp(value.c_str(), "CHUNKED", 7) == 0;
        } else if (token == "HTTP/1.1" || token == "HTTP/1.0") {
            // Only the first three characters count: "200 OK" gives 200, and a reason text may
            // follow or be absent.
            if (value.size() < 3 || !Decimal(value.substr(0, 3), 999, n)) return false;
            h.Status = int(n);
        } else if (token == "X-REQUEST-TIME:") {
            if (value.empty())
                n = 1000;
            else if (!Decimal(value, 0xFFFFFFFF, n))
                return false;
            h.HasRequestTime = true;
            h.RequestTime = uint32_t(n);
        } else if (first && (EndsWith(value, " HTTP/1.1") || EndsWith(value, " HTTP/1.0")))
            h.OtherRequest = true;
        // HOST: and every other line are not needed.
    }
    return true;
}

bool ParseChunkSize(const char* text, size_t length, uint64_t& size) {
    size = 0;
    // Chunk extensions (";name=value") are allowed by HTTP and ignored.
    size_t digits = 0;
    while (digits < length && isxdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (digits == 0 || digits > 31) return false;
    // Looks for the first character that is not a separator. Directly behind the digits it spoils
    // the line ("1G"); after a separator it begins an extension and the rest is ignored ("1A;x").
    for (size_t i = digits; i < length; ++i)
        if (text[i] != ';' && text[i] != ' ' && text[i] != '\t') {
            if (i == digits) return false;
            break;
        }
    for (size_t i = 0; i < digits; ++i) {
        // The next step shifts the value by four bits, so a set top digit would be lost. Leading
        // zeros do no harm: "001A" gives 1 * 16 + 10 = 26.
        if (size >> 60) return false;
        const char c = text[i];
        size = size * 16 + uint64_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return true;
}

// Connection entry.

MCHttpConnectionEntry::~MCHttpConnectionEntry() { free(m_requestPath); }

void MCHttpConnectionEntry::Reset() {
    MCLock guard(m_lock);
    m_proxyFlag = false;
    m_proxyAddress = 0;
    m_proxyPort = 0;
    m_bodyLength = 0;
    free(m_requestPath);
    m_requestPath = nullptr;
    m_complete = 0;
    delete m_input;
    m_input = nullptr;
    delete m_output;
    m_output = nullptr;
    m_expected = 0;
    m_attempts = 0;
    // With -1 nothing is chosen yet; FrameOf treats it as 0 until a frame sets the ids.
    m_compression = m_encryption = m_sealing = -1;
    // Only the pointer is dropped: the envelope sits in the job's pending list, which owns it.
    m_current = nullptr;
    free(m_peerRoute);
    m_peerRoute = nullptr;
    free(m_routeCopy);
    m_routeCopy = nullptr;
}

// Transport.

MCHttpTransport::MCHttpTransport() : MCInetTransport("HTTP") { m_requestTime = 1000; }

MCHttpTransport::~MCHttpTransport() {
    // Stops the jobs while this object is still whole.
    SetActive(false);
    m_pool.StopAll();
    free(m_webProxyHost);
}

void MCHttpTransport::ActiveChanged(bool on) {
    if (on && m_useWebProxy) {
        // Resolved before anything starts, so that a bad name leaves the
        // transport as it was.
        uint32_t address = 0;
        const char* host = m_webProxyHost ? m_webProxyHost : "";
        // The lookup runs before the lock is taken, so a slow name server holds up no thread that
        // needs the transport lock.
        if (!*host || !plat::ResolveHostV4(host, &address)) throw EMCError(MCError_InvalidAddress);
        MCLock guard(m_transportLock);
        m_proxyAddress = address;
        m_proxyPort = m_webProxyPort;
    } else {
        MCLock guard(m_transportLock);
        m_proxyAddress = 0;
        m_proxyPort = 0;
    }
    MCInetTransport::ActiveChanged(on);
}

MCInetConnectionEntry* MCHttpTransport::CreateConnectionEntry() {
    auto* e = new MCHttpConnectionEntry;
    MCLock guard(m_transportLock);
    // The entry takes its own copy of the proxy under the lock, so a later change of the
    // transport's settings reaches new entries only. An address of 0 means a direct connection.
    e->m_proxyFlag = m_proxyAddress != 0;
    e->m_proxyAddress = m_proxyAddress;
    e->m_proxyPort = m_proxyPort;
    return e;
}

MCInetTransportJob* MCHttpTransport::CreateJob() {
    auto* job = new MCHttpTransportJob;
    job->m_readChunk = m_readBufferSize ? m_readBufferSize : 8192;
    job->m_writeChunk = m_writeBufferSize ? m_writeBufferSize : 8192;
    job->m_incomingLimit = m_incomingSpeedLimit;
    job->m_outgoingLimit = m_outgoingSpeedLimit;
    job->m_pollInterval = 1000;
    return job;
}

void MCHttpTransport::WakeJob(MCInetTransportJob* job, uint8_t byte) {
    // A job with a frame on its way gets no wake byte: ServeConnection looks for the next envelope
    // by itself once that frame is done.
    if (job && !job->IsSending()) job->Wake(byte);
}

// Job.

MCHttpTransportJob::MCHttpTransportJob() { m_pollInterval = 1000; }

MCHttpTransportJob::~MCHttpTransportJob() = default;

void MCHttpTransportJob::ClearReceive() {
    m_state = 0;
    m_fill = 0;
    m_chunked = false;
    m_chunkSize = m_chunkReceived = m_chunkTotal = 0;
}

bool MCHttpTransportJob::Fill(size_t n) {
    // Cut to the room left behind the held bytes. A full buffer leaves 0, which fails without
    // setting m_peerGone, so ReadData puts it down to what the peer sent.
    n = std::min(n, m_readBuffer.size() - m_fill);
    if (n == 0) return false;
    int got = 0;
    const int r = m_socket->Receive(m_readBuffer.data() + m_fill, int(n), got);
    // No data yet is a success with m_fill unchanged; callers must cope with a Fill that brought
    // nothing new.
    if (r == WSAEWOULDBLOCK) return true;
    if (r != 0 || got <= 0) {
        m_peerGone = true;
        return false;
    }
    m_inRate.Count(uint64_t(got));
    m_fill += size_t(got);
    return true;
}

void MCHttpTransportJob::PushBackFrom(size_t at) {
    // Bytes behind a header or line belong to the body or the next message. With 512 held and at =
    // 200, 312 go back, and ServeConnection sees them through HasBufferedData without waiting on
    // the socket.
    if (at < m_fill) m_socket->PushBack(m_readBuffer.data() + at, int(m_fill - at));
    m_fill = 0;
}

bool MCHttpTransportJob::StartBody(const MCHttpHeader& h) {
    const uint64_t limit = m_transport->m_maxMessageSize ? m_transport->m_maxMessageSize : 0x7FFFFFFFu;
    // A chunked body has no length to judge here; its size is bounded chunk by chunk as the size
    // lines arrive.
    if (!h.Chunked && (h.ContentLength < 0 || uint64_t(h.ContentLength) > limit)) return false;
    m_chunked = h.Chunked;
    delete m_entry->m_input;
    if (m_transport->m_useTempFilesIncoming &&
        (m_chunked || h.ContentLength > m_transport->m_incomingTempFileThreshold))
        m_entry->m_input = new MCTmpFileStream(m_transport->m_tempFileFolder.c_str());
    else
        m_entry->m_input = new MCMemStream;
    if (m_chunked) {
        m_state = 1;
        m_chunkTotal = 0;
    } else {
        m_entry->m_expected = h.ContentLength;
        m_state = 4;
        if (h.ContentLength == 0) {
            // Nothing to carry: no frame.
            delete m_entry->m_input;
            m_entry->m_input = nullptr;
            m_state = 0;
            m_receiving = false;
        }
    }
    return true;
}

bool MCHttpTransportJob::AppendBody(const uint8_t* data, size_t n) {
    const uint64_t limit = m_transport->m_maxMessageSize ? m_transport->m_maxMessageSize : 0x7FFFFFFFu;
    // Tested before the write, so the stream never holds more than the limit, whatever lengths the
    // peer announced.
    if (uint64_t(m_entry->m_input->GetSize()) + n > limit) return false;
    m_entry->m_input->SetPosition(m_entry->m_input->GetSize());
    m_entry->m_input->Write(data, int64_t(n));
    return true;
}

bool MCHttpTransportJob::ReadData() {
    // A read that fails while the peer is still there failed on what it
    // sent: no request of this transport, or one past the bounds.
    m_peerGone = false;
    const bool ok = ReadHttpData();
    // ReadHttpData has given up its entry lock by now, so the refusal callback does not run under
    // it.
    if (!ok && !m_peerGone) NotFramed();
    return ok;
}

bool MCHttpTransportJob::ReadHttpData() {
    MCLock entry(m_entry->m_lock);
    MCHttpConnectionEntry* e = HttpEntry();
    // At least 1, because a read of 0 bytes would count as a failure in Fill.
    const size_t quota = std::max<uint32_t>(m_readQuota, 1);
    // State 0 awaits a header and 4 a body of known length. Chunked bodies go from 1 (size line)
    // to 2 (data) to 3 (the CR LF behind it) and back to 1, until a size of 0 leads to 5, the
    // trailer. Each call makes at most one Fill, and a true result with an unchanged state just
    // means more bytes are needed.
    switch (m_state) {
    case 0: {
        if (!Fill(kLineRead)) return false;
        e->m_expected = 0;
        e->m_complete = 0;
        // Set before the header is whole, so that Overdue also times a header that trickles in.
        m_receiving = true;
        const size_t end = FindBlankLine(m_readBuffer.data(), m_fill);
        if (end == std::string::npos) return m_fill < m_readBuffer.size();  // a header larger than the buffer fails
        MCHttpHeader h;
        // end + 2 keeps the CR LF of the last header line; the push-back starts at end + 4, behind
        // the empty line.
        const bool parsed = ParseHttpHeader(reinterpret_cast<const char*>(m_readBuffer.data()), end + 2, h);
        PushBackFrom(end + 4);
        // A browser's or a probe's GET is no request of this transport:
        // the connection ends at once rather than at its time limits.
        if (!parsed || h.OtherRequest || !(h.Request || h.Status == 200)) return false;
        // A peer cannot make this station poll without pause.
        if (h.HasRequestTime) m_pollInterval = h.RequestTime ? h.RequestTime : 1000;
        return StartBody(h);
    }
    case 1:
    case 3:
    case 5: {
        if (!Fill(kLineRead)) return false;
        if (m_state == 3) {
            // The two bytes may arrive apart; a lone CR stays in the buffer for the next call.
            if (m_fill < 2) return true;
            if (m_readBuffer[0] != '\r' || m_readBuffer[1] != '\n') throw EMCError(MCError_BadHttpHeader);
            PushBackFrom(2);
            m_state = 1;
            return true;
        }
        if (m_state == 5) {
            // The trailer: an empty line at once, or header lines and one.
            size_t end = std::string::npos;
            if (m_fill >= 2 && m_readBuffer[0] == '\r' && m_readBuffer[1] == '\n')
                end = 2;
            else if (const size_t b = FindBlankLine(m_readBuffer.data(), m_fill); b != std::string::npos)
                end = b + 4;
            if (end == std::string::npos) return m_fill < m_readBuffer.size();
            PushBackFrom(end);
            e->m_complete = 1;
            // Until this point m_expected is 0, so IsFrameComplete cannot take a half-read chunked
            // body for a frame. Now it equals the stream's size and the frame is released.
            e->m_expected = int64_t(m_chunkTotal);
            m_state = 0;
            // A body without bytes carries no frame, as with a content length of 0.
            if (m_chunkTotal == 0) {
                delete e->m_input;
                e->m_input = nullptr;
                m_receiving = false;
            }
            return true;
        }
        const size_t end = FindLineEnd(m_readBuffer.data(), m_fill);
        if (end == std::string::npos) return m_fill < m_readBuffer.size();
        uint64_t size = 0;
        const bool ok = ParseChunkSize(reinterpret_cast<const char*>(m_readBuffer.data()), end, size);
        PushBackFrom(end + 2);
        const uint64_t limit = m_transport->m_maxMessageSize ? m_transport->m_maxMessageSize : 0x7FFFFFFFu;
        // Testing size alone first keeps the sum within twice the limit, so a huge chunk size
        // cannot wrap it past the check.
        if (!ok || size > limit || m_chunkTotal + size > limit) return false;
        m_chunkSize = size;
        m_chunkReceived = 0;
        m_chunkTotal += size;
        m_state = size > 0 ? 2 : 5;
        return true;
    }
    case 2: {
        // Never asks beyond the chunk, so nothing needs pushing back. A chunk of 20000 with a
        // quota and buffer of 8192 takes at least three reads: 8192, 8192 and 3616.
        const size_t want =
            size_t(std::min<uint64_t>(m_chunkSize - m_chunkReceived, std::min(quota, m_readBuffer.size())));
        m_fill = 0;
        if (!Fill(want)) return false;
        if (!AppendBody(m_readBuffer.data(), m_fill)) return false;
        m_chunkReceived += m_fill;
        m_fill = 0;
        if (m_chunkReceived == m_chunkSize) m_state = 3;
        return true;
    }
    case 4: {
        const int64_t have = e->m_input->GetSize();
        const size_t want =
            size_t(std::min<int64_t>(e->m_expected - have, int64_t(std::min(quota, m_readBuffer.size()))));
        m_fill = 0;
        // Nothing left to read must skip Fill, which would report a request for 0 bytes as an
        // error.
        if (want > 0) {
            if (!Fill(want)) return false;
            if (!AppendBody(m_readBuffer.data(), m_fill)) return false;
            m_fill = 0;
        }
        if (e->m_input->GetSize() == e->m_expected) {
            e->m_complete = 1;
            // The next read expects a header again, while the finished body stays in m_input for
            // ProcessFrame.
            m_state = 0;
        }
        return true;
    }
    default: return false;
    }
}

void MCHttpTransportJob::PrepareSelect() {
    MCLock entry(m_entry->m_lock);
    MCHttpConnectionEntry* e = HttpEntry();
    // Runs after BuildFrame has chosen the envelope and before WriteData needs the path for its
    // request line.
    if (e->m_current) SetOwnedText(e->m_requestPath, e->m_current->PeerPath);
}

bool MCHttpTransportJob::WriteData() {
    MCLock entry(m_entry->m_lock);
    MCHttpConnectionEntry* e = HttpEntry();
    if (!m_sending || !e->m_output) {
        // A frame withdrawn while its header was on its way: the peer's
        // stream cannot be put back in step.
        return m_headerSent == 0 || m_header.empty();
    }
    MCStream* out = e->m_output;
    if (!m_bodyPhase) {
        // A header is good only for the stream and length it was made for. If either changed after
        // part of it went out, the peer already holds a wrong beginning and the connection has to
        // end.
        if (m_header.empty() || m_headerFor != out || e->m_bodyLength != out->GetSize()) {
            if (m_headerSent > 0 && m_headerSent < m_header.size()) return false;
            e->m_bodyLength = out->GetSize();
            // BuildFrame has set State to esSent by now; only SavedState still tells a request
            // from a reply. Without an envelope the frame counts as a reply.
            const uint32_t state = e->m_current ? e->m_current->SavedState : esReplied;
            if (state == esQueued || state == esPoll) {
                const MCRoute r = ParseRoute(e->m_peerRoute);
                if (!PlainHost(r.Host)) return false;
                const std::string& host = r.Host;
                const std::string path = e->m_requestPath && *e->m_requestPath ? EscapedPath(e->m_requestPath) : "/";
                // The request line names the full address of the final peer, which a web proxy
                // needs to pass the request on.
                m_header = "POST http://" + host + ":" + std::to_string(r.Port) + path + " HTTP/1.1\r\nHost: " + host +
                           "\r\nUser-Agent: MsgConnect\r\nContent-Length: " + std::to_string(e->m_bodyLength) +
                           "\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n";
            } else {
                // The request time tells the client how often to poll; its ReadHttpData takes the
                // value over into m_pollInterval.
                m_header = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(e->m_bodyLength) +
                           "\r\nX-Request-Time: " + std::to_string(m_transport->m_requestTime) + "\r\n\r\n";
            }
            m_headerSent = 0;
            m_headerFor = out;
        }
        int sent = 0;
        const int r = m_socket->Send(m_header.data() + m_headerSent, int(m_header.size() - m_headerSent), sent);
        if (r == WSAEWOULDBLOCK)
            sent = 0;
        else if (r != 0)
            return false;
        m_outRate.Count(uint64_t(sent));
        m_headerSent += size_t(sent);
        // The rest of the header waits for the next writable socket; the body must not start
        // before it is out.
        if (m_headerSent < m_header.size()) return true;
        m_bodyPhase = true;
    }
    if (!SendSlice(out)) return false;
    if (out->Remaining() == 0) {
        // The next frame starts again with a header.
        m_bodyPhase = false;
        m_header.clear();
        m_headerSent = 0;
        m_headerFor = nullptr;
    }
    return true;
}

bool MCHttpTransportJob::ConnectionFlag() {
    MCLock entry(m_entry->m_lock);
    return HttpEntry()->m_complete != 0;
}

void MCHttpTransportJob::SetPeerAddress() {
    MCHttpConnectionEntry* e = HttpEntry();
    if (e->m_proxyFlag) {
        // Only the socket goes to the proxy; WriteData still takes the host of its header from the
        // entry's route.
        m_socket->SetRemoteAddress(FormatAddress(e->m_proxyAddress).c_str());
        m_socket->SetRemotePort(e->m_proxyPort);
        return;
    }
    MCInetTransportJob::SetPeerAddress();
}

bool MCHttpTransportJob::Negotiate() {
    // No transformer negotiation over HTTP: the frames name them.
    MCLock entry(m_entry->m_lock);
    ClearReceive();
    // A whole header must fit, whatever the configured chunk.
    m_readBuffer.assign(std::max<size_t>(m_readBuffer.size(), 2 * kLineRead), 0);
    return true;
}

bool MCHttpTransportJob::IsPollDue() {
    if (!m_socket || m_socket->IsServerSide()) return false;
    const DWORD now = GetTickCount();
    // Unsigned differences stay right when the tick count wraps around.
    const DWORD sinceRead = now - m_lastRead, sincePoll = now - m_lastPoll;
    // Both times must be older than the interval: at 1000, a read 1500 ms ago and a poll 400 ms
    // ago give 400, so no poll is due.
    if (std::min(sinceRead, sincePoll) <= m_pollInterval) return false;
    // Noted at once, since ServeConnection queues the poll and starts its loop over, where this
    // would otherwise be true again.
    m_lastPoll = now;
    return true;
}

void MCHttpTransportJob::OnDataSent() {
    // The base method would set the activity to now, and an idle client would then outlive the
    // inactivity limit by polling. The later of the last real read and write is kept instead; the
    // signed difference survives a tick wrap.
    if (m_lastSentState == esPoll || m_lastSentState == esEmptyPoll) {
        // Polling alone does not keep a connection active.
        m_lastActivity = int32_t(m_lastRead - m_lastWrite) > 0 ? m_lastRead : m_lastWrite;
        return;
    }
    MCInetTransportJob::OnDataSent();
}

void MCHttpTransportJob::OnDataReceived() {
    if (m_lastReceivedState == esPoll || m_lastReceivedState == esEmptyPoll) {
        m_lastActivity = int32_t(m_lastRead - m_lastWrite) > 0 ? m_lastRead : m_lastWrite;
        return;
    }
    MCInetTransportJob::OnDataReceived();
}

void MCHttpTransportJob::OnConnected() {
    MCInetTransportJob::OnConnected();
    // A connection not accepted in the base call is closed by its caller and needs no send state.
    if (!m_accepted) return;
    // A header half sent on the former connection must not be continued on this one; the next
    // frame starts with a fresh header.
    m_bodyPhase = false;
    m_header.clear();
    m_headerSent = 0;
    m_headerFor = nullptr;
    // Counts as a poll just made, so IsPollDue waits a full interval; the first poll of a new
    // connection comes from RunClient.
    m_lastPoll = GetTickCount();
    m_pollInterval = 1000;
}

}  // namespace MsgConnect
