// The Inet transport: destination addresses, connection entries, client
// jobs, the listener, and the per-connection job that writes and reads
// station frames, matches replies and polls the far end.
#include "platform/platform.h"

#include "runtime/msgconnect/MCInetTransport.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace MsgConnect {

namespace {

std::mutex g_counterLock;
uint32_t g_counter = 0;

// strtoul of a span of a text, as of a copy of that span alone.
unsigned long NumberOf(std::string_view s) {
    char small[32];
    if (s.size() >= sizeof small) return strtoul(std::string(s).c_str(), nullptr, 10);
    memcpy(small, s.data(), s.size());
    small[s.size()] = 0;
    return strtoul(small, nullptr, 10);
}

uint32_t ParseNumber(std::string_view s, bool& present) {
    present = !s.empty();
    return present ? uint32_t(NumberOf(s)) : 0;
}

std::string Text(const char* p) { return p ? p : ""; }

MCMessageEnvelope* Env(void* p) { return static_cast<MCMessageEnvelope*>(p); }
MCInetConnectionEntry* Entry(void* p) { return static_cast<MCInetConnectionEntry*>(p); }

}  // namespace

uint32_t NextConnectionNumber() {
    std::lock_guard<std::mutex> guard(g_counterLock);
    if (++g_counter == 0) ++g_counter;
    return g_counter;
}

MCRoute ParseRoute(const char* text) {
    // Every frame and every look for a connection parses routes: the pieces
    // are views of the text, not copies.
    MCRoute r;
    const std::string_view s = text ? std::string_view(text) : std::string_view();
    size_t colons[3] = {};
    size_t count = 0;
    for (size_t i = 0; i < s.size() && count < 3; ++i)
        if (s[i] == ':') colons[count++] = i;
    std::string_view prefix, host, port;
    bool hostPart = false;
    if (count >= 3) {
        prefix = s.substr(0, colons[1]);
        host = s.substr(colons[1] + 1, colons[2] - colons[1] - 1);
        port = s.substr(colons[2] + 1);
        hostPart = true;
    } else if (count == 2) {
        prefix = s.substr(0, colons[0]);
        host = s.substr(colons[0] + 1, colons[1] - colons[0] - 1);
        port = s.substr(colons[1] + 1);
        hostPart = true;
    } else if (count == 1) {
        if (colons[0] + 1 == s.size())
            prefix = s.substr(0, colons[0]);
        else {
            host = s.substr(0, colons[0]);
            port = s.substr(colons[0] + 1);
            hostPart = true;
        }
    }
    if (!prefix.empty()) {
        const size_t sep = prefix.find_first_of(":\\");
        r.ConnectionId = ParseNumber(prefix.substr(0, sep), r.HasConnection);
        if (sep != std::string_view::npos) r.LocalNumber = ParseNumber(prefix.substr(sep + 1), r.HasLocal);
    }
    if (hostPart && !host.empty() && !port.empty()) {
        r.HasHost = true;
        r.Host.assign(host);
        r.Port = uint32_t(NumberOf(port));
    }
    return r;
}

char* BuildRouteText(uint32_t connectionId, uint32_t localNumber, const char* host, uint32_t port) {
    char text[kRouteTextSize];
    WriteRouteText(text, connectionId, localNumber, host, port);
    return StrNDup(text);
}

void WriteRouteText(char* text, uint32_t connectionId, uint32_t localNumber, const char* host, uint32_t port) {
    // "%u:%u:%.255s:%u" (or "%u:%u" without a host) without the formatter:
    // every frame makes one.
    struct Number {
        char digits[12];
        size_t length;
        explicit Number(uint32_t v) : length(size_t(std::to_chars(digits, digits + sizeof digits, v).ptr - digits)) {}
    };
    size_t at = 0;
    auto put = [&](const char* p, size_t n) {
        memcpy(text + at, p, n);
        at += n;
    };
    const Number id(connectionId), local(localNumber);
    put(id.digits, id.length);
    put(":", 1);
    put(local.digits, local.length);
    if (host) {
        const Number portText(port);
        put(":", 1);
        put(host, strnlen(host, 255));
        put(":", 1);
        put(portText.digits, portText.length);
    }
    text[at] = 0;
}

bool SameRoute(const char* a, const char* b) {
    if (!a || !*a || !b || !*b) return false;
    const MCRoute ra = ParseRoute(a), rb = ParseRoute(b);
    return ra.HasHost && rb.HasHost && ra.Port == rb.Port && strcasecmp(ra.Host.c_str(), rb.Host.c_str()) == 0;
}

bool SplitHostPort(const char* text, char*& host, uint32_t& port) {
    const char* colon = text ? strchr(text, ':') : nullptr;
    if (!colon) return false;
    host = StrNDup(text, colon - text);
    port = uint32_t(strtoul(colon + 1, nullptr, 10));
    return true;
}

void SplitStationAddress(const std::string& text, MCMessageEnvelope* e, std::string& peer, std::string& path) {
    const size_t bar = text.find('|');
    if (bar == std::string::npos) throw EMCError(MCError_BadAddress);
    // Up to the first "|" or "/", which comes no later than the bar.
    const size_t peerEnd = text.find_first_of("|/");
    peer = text.substr(0, peerEnd);
    if (peer.empty()) throw EMCError(MCError_BadAddress);
    path.clear();
    if (text[peerEnd] == '/') path = text.substr(peerEnd, bar - peerEnd);
    const std::string rest = text.substr(bar + 1);
    std::string queue = rest;
    const size_t last = rest.rfind('|');
    if (last != std::string::npos) {
        e->SetDestinationAddress(rest.substr(0, last).c_str());
        queue = rest.substr(last + 1);
    }
    if (queue.empty()) throw EMCError(MCError_BadAddress);
    e->SetQueueName(queue.c_str());
}

uint32_t RateQuota(MCRateCounter& c, uint32_t limit, uint32_t chunk, uint32_t mode, DWORD now) {
    if (limit == 0) return chunk;
    if (mode == 1) {
        if (int32_t(now - c.WindowEnd) >= 0) {
            c.WindowEnd = (now / 1000 + 1) * 1000;
            c.Window = 0;
        }
        return c.Window < limit ? std::min(limit, chunk) : 0;
    }
    const uint64_t allowed = uint64_t(limit) * uint64_t(now + 1000 - c.Start) / 1000;
    const uint64_t allowedSince = uint64_t(limit) * uint64_t(now + 1000 - c.Restart) / 1000;
    if (c.Total > allowed || c.SinceRestart > allowedSince) return 0;
    const uint64_t q = std::min({allowed - c.Total, allowedSince - c.SinceRestart, uint64_t(chunk), uint64_t(limit)});
    return uint32_t(q);
}

// Connection entry.

MCInetConnectionEntry::MCInetConnectionEntry() : m_localNumber(NextConnectionNumber()) {
    InitializeCriticalSection(&m_lock);
}

MCInetConnectionEntry::~MCInetConnectionEntry() {
    delete m_input;
    delete m_output;
    free(m_peerRoute);
    free(m_routeCopy);
    DeleteCriticalSection(&m_lock);
}

// Socket thread.

void MCSocketThread::Terminate() {
    // Called under the pool lock, which guards the current job. The flag
    // goes first: a job woken before it would find no reason to stop and
    // wait again, up to its inactivity time-out.
    MCWorkerThread::Terminate();
    if (auto* job = dynamic_cast<MCSocketJob*>(CurrentJob())) job->Wake(0);
}

// Transport.

MCInetTransport::MCInetTransport(const char* typeName) : MCBaseTransport(typeName) {
    m_bindAddress = StrNDup("0.0.0.0");
    m_pool.m_minThreads = 0;
    m_pool.m_maxThreads = 0;
    m_pool.m_idleTime = 5000;
    m_pool.m_factory = this;
    m_pool.m_errorHandler = this;
}

MCInetTransport::~MCInetTransport() {
    SetActive(false);
    m_pool.StopAll();
    MCLock guard(m_transportLock);
    while (m_undelivered.Count()) delete Env(m_undelivered.Extract(0));
    while (m_connections.Count()) delete Entry(m_connections.Extract(0));
    free(m_bindAddress);
}

MCWorkerThread* MCInetTransport::CreateThread(MCThreadPool* pool, int, int) { return new MCSocketThread(pool); }

void MCInetTransport::SetTransportMode(uint32_t mode) {
    if (m_active) {
        SetActive(false);
        m_mode = mode;
        SetActive(true);
    } else
        m_mode = mode;
}

void MCInetTransport::Listen() {
    if (!m_active || !m_messenger || m_listener) return;
    MCInetListenerJob* job = CreateListenerJob();
    {
        // The client jobs read the mode under the lock.
        MCLock guard(m_transportLock);
        m_mode = 0;
    }
    m_listener = job;
    m_pool.AddJob(job);
    while (m_pool.IsQueued(job)) Sleep(1);
}

void MCInetTransport::SetBindAddress(const char* address) {
    if (address && m_bindAddress && strcmp(address, m_bindAddress) == 0) return;
    const bool was = m_active;
    free(m_bindAddress);
    m_bindAddress = nullptr;
    SetActive(false);
    const std::string a = Text(address);
    if (a != "255.255.255.255" && inet_addr(a.c_str()) == INADDR_NONE) throw EMCError(MCError_InvalidAddress);
    m_bindAddress = StrNDup(a.c_str());
    SetActive(was);
}

MCSocket* MCInetTransport::CreateClientSocket() {
    MCStdSocketFactory* f = Factory();
    MCSocket* s = f->CreateClientSocket();
    if (f->m_onCreate) f->m_onCreate(f->m_createUserData, f, s, 0);
    s->Create(skStream, false);
    return s;
}

MCSocket* MCInetTransport::CreateListenSocket() {
    MCStdSocketFactory* f = Factory();
    MCSocket* s = f->CreateServerSocket();
    if (f->m_onCreate) f->m_onCreate(f->m_createUserData, f, s, 1);
    return s;
}

MCInetListenerJob* MCInetTransport::CreateListenerJob() {
    auto* job = new MCInetListenerJob(this);
    job->SetName("Listener");
    try {
        job->Attach(CreateListenSocket());
    } catch (...) {
        delete job;
        throw;
    }
    return job;
}

void MCInetTransport::ActiveChanged(bool on) {
    if (!m_messenger) return;
    if (on) {
        if (m_mode == 0 || m_mode == 1) {
            m_listener = CreateListenerJob();
            m_pool.AddJob(m_listener);
            while (m_pool.IsQueued(m_listener)) Sleep(1);
        }
        return;
    }
    m_pool.StopAll();
    m_listener = nullptr;
    {
        // Jobs that never ran still hold their entries and envelopes.
        MCLock guard(m_transportLock);
        while (m_connections.Count()) {
            MCInetConnectionEntry* entry = Entry(m_connections.Extract(0));
            if (MCInetTransportJob* job = entry->m_job) {
                {
                    MCLock pending(job->m_pendingLock);
                    while (job->m_pending.Count()) {
                        MCMessageEnvelope* e = Env(job->m_pending.Extract(0));
                        if (e->State == esPoll || e->State == esEmptyPoll)
                            delete e;
                        else
                            InsertInSendOrder(m_undelivered, e);
                    }
                }
                // The job's lock goes with it: never held while it is deleted.
                delete job;
            }
            delete entry;
        }
    }
    FailAllPending();
}

bool MCInetTransport::SendEnvelope(char* address, MCMessageEnvelope* e) {
    if (!AcceptsAddress(address, true)) return false;
    e->Transport = this;
    std::string peer, path;
    SplitStationAddress(address, e, peer, path);
    std::string peerAddress = peer;
    const MCRoute route = ParseRoute(peer.c_str());
    if (route.HasConnection || route.HasLocal) {
        e->ConnectionId = route.ConnectionId;
        e->LocalNumber = route.LocalNumber;
        peerAddress = peer.substr(peer.find(':') + 1);
    }
    if (!e->WaitEvent && PostsOverBound(peerAddress.c_str(), HeldSizeOf(e))) throw EMCError(MCError_QueueFull);
    e->State = esQueued;
    e->SetPeerAddress(peerAddress.c_str());
    free(e->PeerPath);
    e->PeerPath = static_cast<char*>(AllocBuffer(int64_t(path.size()) + 1));
    memcpy(e->PeerPath, path.c_str(), path.size() + 1);
    QueueForAddress(peerAddress.c_str(), e);
    return true;
}

namespace {
bool IsPost(const MCMessageEnvelope* e) { return e->State == esQueued && !e->WaitEvent && !e->Transmitted; }
}  // namespace

bool MCInetTransport::PostsOverBound(const char* peer, int64_t adding) {
    if (!m_maxQueuedBytesPerPeer && !m_maxQueuedPerPeer) return false;
    int64_t bytes = adding;
    uint32_t count = 1;
    auto add = [&](const MCList& list) {
        for (int i = 0; i < list.Count(); ++i) {
            const MCMessageEnvelope* e = Env(list.Get(i));
            if (IsPost(e) && SameRoute(e->PeerAddress, peer)) {
                bytes += HeldSizeOf(e);
                ++count;
            }
        }
    };
    MCLock guard(m_transportLock);
    add(m_undelivered);
    for (int i = 0; i < m_connections.Count(); ++i) {
        MCInetConnectionEntry* c = Entry(m_connections.Get(i));
        MCLock entry(c->m_lock);
        if (!c->m_job || !(SameRoute(c->m_peerRoute, peer) || SameRoute(c->m_routeCopy, peer))) continue;
        MCLock pending(c->m_job->m_pendingLock);
        add(c->m_job->m_pending);
    }
    return (m_maxQueuedBytesPerPeer && bytes > int64_t(m_maxQueuedBytesPerPeer)) ||
           (m_maxQueuedPerPeer && count > m_maxQueuedPerPeer);
}

int MCInetTransport::DropPostsTo(const char* address) {
    std::string copy = Text(address);
    if (!AcceptsAddress(copy.data(), true)) return 0;
    const std::string peer = copy.substr(0, copy.find_first_of("|/"));
    std::vector<MCMessageEnvelope*> dropped;
    auto take = [&](MCList& list, const MCMessageEnvelope* current) {
        for (int i = 0; i < list.Count();) {
            MCMessageEnvelope* e = Env(list.Get(i));
            // A message whose sender waits for a reply is its sender's to end.
            if (e != current && IsPost(e) && !e->ReplyExpected && SameRoute(e->PeerAddress, peer.c_str())) {
                list.Extract(i);
                dropped.push_back(e);
            } else
                ++i;
        }
    };
    {
        MCLock guard(m_transportLock);
        take(m_undelivered, nullptr);
        for (int i = 0; i < m_connections.Count(); ++i) {
            MCInetConnectionEntry* c = Entry(m_connections.Get(i));
            MCLock entry(c->m_lock);
            if (!c->m_job || !(SameRoute(c->m_peerRoute, peer.c_str()) || SameRoute(c->m_routeCopy, peer.c_str())))
                continue;
            {
                MCLock pending(c->m_job->m_pendingLock);
                take(c->m_job->m_pending, c->m_current);
            }
            // A job that tries to connect for them alone ends.
            WakeJob(c->m_job, 1);
        }
    }
    for (MCMessageEnvelope* e : dropped) delete e;
    return int(dropped.size());
}

int64_t MCInetTransport::HeldBytes() {
    MCLock guard(m_transportLock);
    int64_t sum = 0;
    for (int i = 0; i < m_connections.Count(); ++i) sum += Entry(m_connections.Get(i))->m_held->bytes.load();
    for (const auto& h : m_endedLarge) sum += h->bytes.load();
    return sum;
}

void MCInetTransport::NoteEndedConnection(const std::shared_ptr<MCHeldBytes>& held) {
    if (held->peak.load() < kLargeConnection) return;
    MCLock guard(m_transportLock);
    m_endedLarge.push_back(held);
}

bool MCInetTransport::LargeConnectionsGone() {
    MCLock guard(m_transportLock);
    const size_t before = m_endedLarge.size();
    m_endedLarge.erase(
        std::remove_if(m_endedLarge.begin(), m_endedLarge.end(), [](const auto& h) { return h->entries.load() <= 0; }),
        m_endedLarge.end());
    return m_endedLarge.size() < before;
}

void MCInetTransport::Reply(MCMessageEnvelope* e) {
    // The answer takes the request's place in its connection's account.
    e->Recharge(HeldSizeOf(e));
    std::string address = Text(e->PeerAddress);
    if (!ConnectsForReplies()) {
        const MCRoute r = ParseRoute(e->PeerAddress);
        char* c = BuildRouteText(r.ConnectionId, r.LocalNumber, nullptr, 0);
        address = Text(c);
        free(c);
    } else if (e->LocalNumber) {
        // Answered on the thread of the connection it came over: that
        // connection is there, and its job takes the reply on its next pass.
        MCInetConnectionEntry* own = ServedConnection();
        if (own && e->Connection == own && own->m_localNumber == e->LocalNumber && own->m_job) {
            MCLock entry(own->m_lock);
            e->ConnectionId = own->m_connectionId;
            bool dropped;
            {
                MCLock pending(own->m_job->m_pendingLock);
                dropped = own->m_job->PendingOverCap();
                if (!dropped) InsertInSendOrder(own->m_job->m_pending, e);
            }
            if (dropped) delete e;
            return;
        }
        // The request came over a connection that has gone since: its
        // sender waited on that connection and matches its reply there, so a
        // new connection would only cost a job, a socket and its retries.
        MCLock guard(m_transportLock);
        if (!FindConnection(address.c_str(), e)) {
            delete e;
            return;
        }
        QueueForAddress(address.c_str(), e, true);
        return;
    }
    QueueForAddress(address.c_str(), e, true);
}

bool MCInetTransport::ReadOwnAnswer(MCMessageEnvelope* e, DWORD ms, const std::function<bool()>& elsewhere) {
    auto* job = static_cast<MCInetTransportJob*>(e->OwnReader);
    return job && job->ReadForCaller(e, ms, elsewhere);
}

MCInetConnectionEntry* MCInetTransport::FindConnection(const char* address, MCMessageEnvelope* e) {
    MCLock guard(m_transportLock);
    if (e && e->LocalNumber)
        for (int i = 0; i < m_connections.Count(); ++i)
            if (Entry(m_connections.Get(i))->m_localNumber == e->LocalNumber) return Entry(m_connections.Get(i));
    if (e && e->ConnectionId) {
        for (int i = 0; i < m_connections.Count(); ++i) {
            MCInetConnectionEntry* c = Entry(m_connections.Get(i));
            MCLock entry(c->m_lock);
            if (c->m_connectionId != e->ConnectionId) continue;
            const bool connecting = c->m_job && c->m_job->Socket() && !c->m_job->Socket()->IsServerSide();
            if (!connecting || SameRoute(c->m_peerRoute, address) || SameRoute(c->m_routeCopy, address)) return c;
        }
        return nullptr;
    }
    for (int i = 0; i < m_connections.Count(); ++i) {
        MCInetConnectionEntry* c = Entry(m_connections.Get(i));
        MCLock entry(c->m_lock);
        if (SameRoute(c->m_peerRoute, address) || SameRoute(c->m_routeCopy, address)) return c;
    }
    return nullptr;
}

void MCInetTransport::QueueForAddress(const char* address, MCMessageEnvelope* e, bool reply) {
    MCLock guard(m_transportLock);
    if (MCInetConnectionEntry* c = FindConnection(address, e)) {
        MCLock entry(c->m_lock);
        e->ConnectionId = c->m_connectionId;
        e->LocalNumber = c->m_localNumber;
        if (c->m_job) {
            if (!reply && c->m_job->WriteNow(e)) return;
            bool dropped = false;
            {
                MCLock pending(c->m_job->m_pendingLock);
                dropped = reply && c->m_job->PendingOverCap();
                if (!dropped) InsertInSendOrder(c->m_job->m_pending, e);
            }
            if (dropped) delete e;
            WakeJob(c->m_job, 1);
            return;
        }
    }
    InsertInSendOrder(m_undelivered, e);
    bool start = ConnectsForReplies();
    if (!start && e->State == esQueued) {
        const char* colon = address ? strchr(address, ':') : nullptr;
        start = !colon || (colon != address && colon[1] != 0);
    }
    if (start) StartClientJob();
}

void MCInetTransport::StartClientJob() {
    MCLock guard(m_transportLock);
    if (!(m_mode == 0 || m_mode == 2) || m_undelivered.Count() == 0 || !m_active || !m_messenger) return;
    const std::string target = Text(Env(m_undelivered.Get(0))->PeerAddress);
    if (!ParseRoute(target.c_str()).HasHost) return;  // nowhere to connect to: it waits for its time-out
    MCInetConnectionEntry* entry = CreateConnectionEntry();
    {
        MCLock transformers(m_transformerLock);
        if (m_compression) entry->m_compression = m_compression->GetId();
        if (m_encryption) entry->m_encryption = m_encryption->GetId();
        if (m_sealing) entry->m_sealing = m_sealing->GetId();
    }
    MCInetTransportJob* job = CreateJob();
    job->SetName("Client worker job");
    m_connections.Add(entry);
    for (int i = 0; i < m_undelivered.Count();) {
        MCMessageEnvelope* e = Env(m_undelivered.Get(i));
        if (SameRoute(e->PeerAddress, target.c_str()) || Text(e->PeerAddress) == target) {
            m_undelivered.Extract(i);
            e->LocalNumber = entry->m_localNumber;
            e->ConnectionId = entry->m_connectionId;
            InsertInSendOrder(job->m_pending, e);
        } else
            ++i;
    }
    try {
        job->Attach(this, CreateClientSocket(), entry);
    } catch (...) {
        // No wake-up: the envelopes wait for the next connection.
        m_connections.Remove(entry);
        while (job->m_pending.Count()) InsertInSendOrder(m_undelivered, Env(job->m_pending.Extract(0)));
        delete job;
        delete entry;
        return;
    }
    entry->m_job = job;
    entry->m_peerRoute = StrNDup(target.c_str());
    entry->m_routeCopy = StrNDup(target.c_str());
    m_pool.AddJob(job);
}

bool MCInetTransport::Cancel(MCList* list, MCMessageEnvelope* e) {
    MCLock guard(m_transportLock);
    bool found = false;
    auto fromJob = [&](MCInetConnectionEntry* c) {
        MCLock entry(c->m_lock);
        if (c->m_current == e) {
            c->m_current = nullptr;
            // A frame already on its way is finished, so the peer's stream
            // stays in step; one not yet started is dropped.
            if (c->m_output && c->m_output->GetPosition() == 0 && c->m_job) {
                delete c->m_output;
                c->m_output = nullptr;
                c->m_job->FinishSendCancelled();
            }
        }
        if (c->m_job) {
            MCLock pending(c->m_job->m_pendingLock);
            if (c->m_job->m_pending.Remove(e)) found = true;
        }
    };
    if (MCInetConnectionEntry* c = FindConnection(e->PeerAddress, e)) fromJob(c);
    if (list) {
        if (list->Remove(e)) found = true;
    } else {
        for (int i = 0; i < m_connections.Count(); ++i) fromJob(Entry(m_connections.Get(i)));
        if (m_undelivered.Remove(e)) found = true;
    }
    return found;
}

void MCInetTransport::Housekeeping() {
    MCLock guard(m_transportLock);
    const DWORD now = GetTickCount();
    auto expired = [&](MCMessageEnvelope* e) { return e->Timeout && now - e->SentTick >= e->Timeout; };
    // Taken out where they are found, under the locks a connection's thread
    // matches an answer under: an answer that came meanwhile has taken its
    // envelope already, and is not followed by a time-out of the same one.
    std::vector<MCMessageEnvelope*> done;
    auto take = [&](MCList& list, const MCMessageEnvelope* current) {
        for (int i = 0; i < list.Count();) {
            MCMessageEnvelope* e = Env(list.Get(i));
            if (expired(e) && e != current)
                done.push_back(Env(list.Extract(i)));
            else
                ++i;
        }
    };
    take(m_undelivered, nullptr);
    for (int c = 0; c < m_connections.Count(); ++c) {
        MCInetConnectionEntry* entry = Entry(m_connections.Get(c));
        MCLock lock(entry->m_lock);
        if (!entry->m_job) continue;
        MCLock pending(entry->m_job->m_pendingLock);
        take(entry->m_job->m_pending, entry->m_current);
    }
    for (MCMessageEnvelope* e : done) {
        if (e->State == esPoll || e->State == esEmptyPoll) {
            delete e;
            continue;
        }
        e->State = esTimedOut;
        CompleteEnvelope(e);
    }
}

void MCInetTransport::FailAllPending() {
    MCLock guard(m_transportLock);
    while (m_undelivered.Count()) {
        MCMessageEnvelope* e = Env(m_undelivered.Get(0));
        if (!FailMessageById(e->Message.MsgID, MCError_Shutdown, false) && m_undelivered.Remove(e)) {
            e->State = esFailed;
            e->ErrorCode = MCError_Shutdown;
            CompleteEnvelope(e);
        }
    }
}

MCMessageEnvelope* MCInetTransport::TakeEnvelope(const MCMessageId& id) {
    MCLock guard(m_transportLock);
    for (int i = 0; i < m_undelivered.Count(); ++i)
        if (Env(m_undelivered.Get(i))->Message.MsgID == id) return Env(m_undelivered.Extract(i));
    for (int c = 0; c < m_connections.Count(); ++c) {
        MCInetConnectionEntry* entry = Entry(m_connections.Get(c));
        if (!entry->m_job) continue;
        // A connection's thread matches an answer to its request under these
        // two locks: taken under them, the envelope is either still here or
        // already the answer's.
        MCLock lock(entry->m_lock);
        MCLock pending(entry->m_job->m_pendingLock);
        MCList& list = entry->m_job->m_pending;
        for (int i = 0; i < list.Count(); ++i) {
            MCMessageEnvelope* e = Env(list.Get(i));
            if (e->Message.MsgID != id) continue;
            list.Extract(i);
            if (entry->m_current == e) {
                entry->m_current = nullptr;
                // As in Cancel: a frame on its way is finished, one not begun
                // is dropped.
                if (entry->m_output && entry->m_output->GetPosition() == 0) {
                    delete entry->m_output;
                    entry->m_output = nullptr;
                    entry->m_job->FinishSendCancelled();
                }
            }
            return e;
        }
    }
    return nullptr;
}

void MCInetTransport::GetAddressText(MCMessageEnvelope* e, char* buffer, uint32_t size, uint32_t* length) {
    std::string far;
    bool gone = false;
    if (MCInetConnectionEntry* own = ServedConnection();
        own && e->Connection == own && e->LocalNumber == own->m_localNumber) {
        MCLock entry(own->m_lock);
        // Every request of the connection asks on its thread: the text is
        // written in place where it fits.
        const char* name = AddressName();
        const char* route = own->m_peerRoute;
        if (!length && buffer && name && route && *route && ParseRoute(route).HasHost) {
            const size_t n = strlen(name), r = strlen(route);
            if (n + 1 + r < size) {
                memcpy(buffer, name, n);
                buffer[n] = ':';
                memcpy(buffer + n + 1, route, r + 1);
                return;
            }
        }
        far = Text(own->m_peerRoute);
    } else {
        MCLock guard(m_transportLock);
        MCInetConnectionEntry* c = FindConnection(e->PeerAddress, e);
        if (c) {
            MCLock entry(c->m_lock);
            far = Text(c->m_peerRoute);
        } else {
            // A message that came over a connection of a transport that
            // connects for its replies names no source once that connection
            // has gone: whoever sent it is not there to be judged or answered.
            gone = e->LocalNumber != 0 && ConnectsForReplies();
        }
    }
    if (far.empty()) far = Text(e->RouteText);
    // A far end without a host of its own cannot be judged: no source is
    // named for it.
    if (!ParseRoute(far.c_str()).HasHost) gone = true;
    std::string text = gone ? std::string() : std::string(AddressName()) + ":" + far;
    if (length) *length = uint32_t(text.size());
    if (!buffer || size == 0) return;
    if (text.size() + 1 > size) text.clear();
    memcpy(buffer, text.c_str(), text.size() + 1);
}

int MCInetTransport::PendingCount() {
    MCLock guard(m_transportLock);
    int n = 0;
    for (int c = 0; c < m_connections.Count(); ++c) {
        MCInetConnectionEntry* entry = Entry(m_connections.Get(c));
        if (!entry->m_job) continue;
        MCLock pending(entry->m_job->m_pendingLock);
        n += entry->m_job->m_pending.Count();
    }
    return n;
}

void MCInetTransport::FailMessage(MCMessageEnvelope* e) {
    if (e->WaitEvent ||
        (m_messenger && (e->State == esQueued || e->State == esSent) && e->ReplyExpected && !e->Relayed)) {
        e->State = esFailed;
        CompleteEnvelope(e);
    } else
        delete e;
}

int MCInetTransport::CountServerConnections() {
    MCLock guard(m_transportLock);
    int n = 0;
    for (int c = 0; c < m_connections.Count(); ++c) {
        MCInetConnectionEntry* e = Entry(m_connections.Get(c));
        if (e->m_job && e->m_job->Socket() && e->m_job->Socket()->IsServerSide()) ++n;
    }
    return n;
}

int MCInetTransport::CountUntrustedConnections() {
    MCLock guard(m_transportLock);
    int n = 0;
    for (int c = 0; c < m_connections.Count(); ++c) {
        MCInetConnectionEntry* e = Entry(m_connections.Get(c));
        if (e->m_job && e->m_job->Socket() && e->m_job->Socket()->IsServerSide() && !e->m_trusted && !e->m_drop) ++n;
    }
    return n;
}

namespace {
// A connection that carries this many sessions records no further one: it
// is trusted already, and the sources per host bound them anyway.
constexpr size_t kMaxTrustTags = 64;
bool HasTag(const MCInetConnectionEntry* c, const std::string& tag) {
    return std::find(c->m_trustTags.begin(), c->m_trustTags.end(), tag) != c->m_trustTags.end();
}
}  // namespace

bool MCInetTransport::TrustConnection(const MCMessageEnvelope* envelope, const std::string& tag) {
    if (!envelope || !envelope->Connection) return false;
    if (MCInetConnectionEntry* own = ServedConnection();
        own && envelope->Connection == own && envelope->LocalNumber == own->m_localNumber) {
        // Every request of a logged-on session asks; on its connection's
        // thread the answer for a session it holds already needs no walk.
        MCLock entry(own->m_lock);
        if (HasTag(own, tag)) return true;
    }
    MCLock guard(m_transportLock);
    // The envelope's connection is only compared until found: it may have
    // gone meanwhile.
    MCInetConnectionEntry* found = nullptr;
    uint32_t ofTag = 0;
    for (int c = 0; c < m_connections.Count(); ++c) {
        MCInetConnectionEntry* e = Entry(m_connections.Get(c));
        if (e == envelope->Connection) found = e;
        if (HasTag(e, tag)) ++ofTag;
    }
    if (!found) return false;
    if (HasTag(found, tag)) return true;
    // One session is one client: past its share, its requests over further
    // connections are served, but those connections have their time to log
    // on and go, like any that has not.
    const uint32_t bound = m_maxConnectionsPerTag.load();
    if (bound && ofTag >= bound) return false;
    MCLock entry(found->m_lock);
    if (found->m_trustTags.size() < kMaxTrustTags) found->m_trustTags.push_back(tag);
    found->m_trusted = true;
    return true;
}

void MCInetTransport::DistrustConnections(const std::string& tag) {
    MCLock guard(m_transportLock);
    const DWORD now = GetTickCount();
    for (int c = 0; c < m_connections.Count(); ++c) {
        MCInetConnectionEntry* e = Entry(m_connections.Get(c));
        MCLock entry(e->m_lock);
        auto it = std::find(e->m_trustTags.begin(), e->m_trustTags.end(), tag);
        if (it == e->m_trustTags.end()) continue;
        e->m_trustTags.erase(it);
        if (!e->m_trustTags.empty()) continue;
        // Not logged on any more: the connection has its time to log on
        // again from now (the reply to a log-off still goes out), and counts
        // against the bound of those that have not.
        e->m_trusted = false;
        e->m_creationTick = now;
    }
}

int MCInetTransport::CountClientConnections() {
    MCLock guard(m_transportLock);
    int n = 0;
    for (int c = 0; c < m_connections.Count(); ++c) {
        MCInetConnectionEntry* e = Entry(m_connections.Get(c));
        if (e->m_job && e->m_job->Socket() && !e->m_job->Socket()->IsServerSide()) ++n;
    }
    return n;
}

// Listener.

namespace {
// Posted by the admission to a listener that left the rest on the socket's
// queue: there is room again.
constexpr uint8_t kRoomByte = 2;
}  // namespace

MCAdmissionThread::MCAdmissionThread(MCInetListenerJob* listener)
    : MCThread(true, "shmi-mcadmit"), m_listener(listener) {}

void MCAdmissionThread::Terminate() {
    MCThread::Terminate();
    m_listener->m_admitWake.Post(0);
}

void MCAdmissionThread::Execute() {
    MCInetListenerJob& listener = *m_listener;
    while (!m_terminated) {
        // The late connections are looked at after each batch, and at least
        // as often as the listener used to between its waits.
        plat::SocketWait w = {listener.m_admitWake.Handle(), true, false, false, false, false, false};
        if (plat::WaitSockets(&w, 1, 500) > 0)
            while (listener.m_admitWake.Read() >= 0) {}
        // Cleared before the batch is taken: what comes after it posts.
        listener.m_admitPosted = false;
        if (m_terminated) break;
        listener.AdmitWaiting(*this);
        if (!m_terminated) listener.DropLateConnections();
    }
}

MCInetListenerJob::MCInetListenerJob(MCInetTransport* transport) : m_transport(transport) {
    InitializeCriticalSection(&m_listeningLock);
    InitializeCriticalSection(&m_waitingLock);
}

MCInetListenerJob::~MCInetListenerJob() {
    // The admission ends with the run; one that never ran has none.
    if (m_admission) {
        m_admission->Shutdown();
        delete m_admission;
    }
    for (const Waiting& w : m_waiting) closesocket(w.handle);
    delete m_listening;
    DeleteCriticalSection(&m_waitingLock);
    DeleteCriticalSection(&m_listeningLock);
}

void MCInetListenerJob::Attach(MCSocket* listening) {
    // Set up before the admission may see it. The old one's port is given
    // up first; the admission makes its sockets from it meanwhile.
    std::unique_ptr<MCSocket> socket(listening);
    if (m_listening) {
        MCLock guard(m_listeningLock);
        m_listening->Close(false);
    }
    m_ready = false;
    auto fail = [](int code) {
        if (code) throw EMCError(code);
    };
    if (!m_wake.IsOpen()) Initialize();
    fail(socket->Create(skStream, true));
    socket->SetLocalAddress(m_transport->BindAddress());
    socket->SetLocalPort(uint16_t(m_transport->m_port));
    if (m_transport->m_reuseAddress) fail(socket->SetReuseAddress());
    fail(socket->Bind());
    fail(socket->Listen(5));
    // Each wake-up takes what waits until the queue is empty: the socket
    // answers at once when it is.
    ULONG on = 1;
    if (ioctlsocket(socket->Handle(), LONG(FIONBIO), &on) != 0) fail(WSAGetLastError());
    // Port 0 takes what the system gives; route texts must name that one.
    if (m_transport->m_port == 0) m_transport->m_port = socket->LocalPort();
    {
        MCLock guard(m_listeningLock);
        std::swap(m_listening, listening);
        socket.release();
    }
    // listening is the old one now.
    delete listening;
    m_ready = true;
}

void MCInetListenerJob::Restart() {
    // The wake-up stays: other threads may be posting to it. What was taken
    // stays for the admission.
    Attach(m_transport->CreateListenSocket());
}

void MCInetListenerJob::Run() {
    // The listening socket's queue is short, and a crowd that finds it full
    // waits for its connects' retries, a second or more each: this thread
    // only takes connections off it, and the admission does the rest.
    m_admitWake.Open();
    m_admission = new MCAdmissionThread(this);
    m_admission->Resume();
    while (!(m_thread && m_thread->Terminated())) {
        plat::SocketWait w[2] = {{m_wake.Handle(), true, false, false, false, false, false},
                                 {m_listening->Handle(), true, false, false, false, false, false}};
        // With the admission's list full the rest waits on the socket's
        // queue; the admission posts when there is room.
        const bool room = m_waitingCount.load() < kWaitingBound;
        const int r = plat::WaitSockets(w, room ? 2 : 1, 500);
        if (m_thread && m_thread->Terminated()) break;
        if (r == SOCKET_ERROR || w[0].readable) {
            if (w[0].readable && ReadWakeByte() != 0) continue;
            Restart();
            continue;
        }
        if (room && r > 0 && w[1].readable) {
            ++m_transport->m_acceptRounds;
            if (!AcceptConnection()) Restart();
        }
    }
    // Admitted ones are the transport's; the others close with this job.
    // The admission has ended before it is deleted.
    m_admission->Shutdown();
    delete m_admission;
    m_admission = nullptr;
}

bool MCInetListenerJob::AcceptConnection() {
    // Taken in one go, handed on in one go: the admission's thread, once
    // woken, does not take this one's processor between two accepts, and
    // nothing here waits for a lock that the admission holds for long.
    std::vector<Waiting> taken;
    bool failed = false;
    const size_t room = kWaitingBound - std::min(kWaitingBound, m_waitingCount.load());
    while (taken.size() < room) {
        if (m_listening->State() != ssListening) {
            failed = true;
            break;
        }
        // A failure that names no code is a failure, not an empty queue.
        WSASetLastError(0);
        // Only the handle here: the socket is made by the admission.
        Waiting next{};
        next.handle = m_listening->Take(next.remote);
        if (next.handle == INVALID_SOCKET) {
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) break;
            // A connection that went before it was taken costs only itself.
            if (error == WSAECONNABORTED || error == WSAEINTR) continue;
            failed = true;
            break;
        }
        next.tick = GetTickCount();
        taken.push_back(next);
    }
    if (!taken.empty()) {
        m_transport->m_acceptedConnections += uint32_t(taken.size());
        {
            MCLock guard(m_waitingLock);
            m_waiting.insert(m_waiting.end(), taken.begin(), taken.end());
            m_waitingCount = m_waiting.size();
        }
        if (!m_admitPosted.exchange(true)) m_admitWake.Post(1);
    }
    return !failed;
}

void MCInetListenerJob::AdmitWaiting(const MCThread& admission) {
    std::vector<Waiting> batch;
    bool wasFull;
    {
        MCLock guard(m_waitingLock);
        batch.swap(m_waiting);
        wasFull = m_waitingCount.load() >= kWaitingBound;
        m_waitingCount = 0;
    }
    if (wasFull) Wake(kRoomByte);
    for (size_t i = 0; i < batch.size(); ++i) {
        if (admission.Terminated())
            closesocket(batch[i].handle);
        else
            Admit(batch[i]);
    }
}

void MCInetListenerJob::TellRefused(const std::string& host, MCRefusal why) {
    if (m_transport->m_onRefused)
        m_transport->m_onRefused(m_transport->m_refusedUserData, m_transport, host.c_str(), why);
}

void MCInetListenerJob::DropLateConnections() {
    const uint32_t limit = m_transport->m_untrustedTimeLimit.load();
    if (!limit) return;
    const DWORD now = GetTickCount();
    std::vector<std::string> late;
    {
        MCLock guard(m_transport->m_transportLock);
        MCList& connections = m_transport->Connections();
        for (int i = 0; i < connections.Count(); ++i) {
            auto* c = static_cast<MCInetConnectionEntry*>(connections.Get(i));
            if (!c->m_job || !c->m_job->Socket() || !c->m_job->Socket()->IsServerSide() || c->m_trusted || c->m_drop)
                continue;
            if (DWORD(now - c->m_creationTick) > limit) late.push_back(Drop(c));
        }
    }
    for (const std::string& host : late) TellRefused(host, rfLogOnTime);
}

std::string MCInetListenerJob::Drop(MCInetConnectionEntry* c) {
    // The job closes on the wake, or at its first look if it waits for a
    // thread still.
    c->m_drop = true;
    c->m_job->Wake(0);
    ++m_transport->m_droppedConnections;
    return c->m_job->Socket() ? c->m_job->Socket()->RemoteAddress() : std::string();
}

void MCInetListenerJob::Admit(const Waiting& connection) {
    MCSocket* s = nullptr;
    try {
        MCLock guard(m_listeningLock);
        s = m_listening->Adopt(connection.handle, connection.remote);
    } catch (...) {
        // Adopt closed it: no socket object for it.
        return;
    }
    const std::string host = s->RemoteAddress();
    if (host.empty()) {
        // A peer without an address cannot be judged.
        ++m_transport->m_refusedConnections;
        delete s;
        return;
    }
    std::string dropped;
    int refused = -1;
    MCInetTransportJob* started = nullptr;
    {
        MCLock guard(m_transport->m_transportLock);
        const uint32_t maxUntrusted = m_transport->m_maxUntrustedConnections.load();
        if (m_transport->m_maxServerConnections || m_transport->m_maxConnectionsPerHost || maxUntrusted) {
            // Past a limit the connection is closed at once: it costs the
            // station no job, no thread and no buffers. Every connection of
            // a host counts against its share, logged on or not: a session
            // does not carry a host past it. Those not logged on are bounded
            // apart as well: logged-on clients are never pushed out by them,
            // and past their bound the oldest goes.
            uint32_t trusted = 0, untrusted = 0, ofHost = 0;
            // Those not logged on, by host: the one to go is the oldest of
            // the host that has most of them (the new one counted), so that
            // a flood from one host pushes out its own, not a slow client.
            struct HostShare {
                const std::string* host;
                uint32_t count;
                MCInetConnectionEntry* oldest;
            };
            std::vector<HostShare> shares;
            MCList& connections = m_transport->Connections();
            for (int i = 0; i < connections.Count(); ++i) {
                auto* c = static_cast<MCInetConnectionEntry*>(connections.Get(i));
                if (!c->m_job || !c->m_job->Socket() || !c->m_job->Socket()->IsServerSide() || c->m_drop) continue;
                const std::string& remote = c->m_job->Socket()->RemoteAddress();
                if (strcasecmp(remote.c_str(), host.c_str()) == 0) ++ofHost;
                if (c->m_trusted) {
                    ++trusted;
                    continue;
                }
                ++untrusted;
                auto it = std::find_if(shares.begin(), shares.end(), [&](const HostShare& h) {
                    return strcasecmp(h.host->c_str(), remote.c_str()) == 0;
                });
                if (it == shares.end()) {
                    shares.push_back({&remote, 0, c});
                    it = shares.end() - 1;
                }
                ++it->count;
                if (int32_t(c->m_creationTick - it->oldest->m_creationTick) < 0) it->oldest = c;
            }
            MCInetConnectionEntry* oldest = nullptr;
            uint32_t most = 0;
            for (const HostShare& h : shares) {
                const uint32_t count = h.count + (strcasecmp(h.host->c_str(), host.c_str()) == 0 ? 1 : 0);
                if (count > most ||
                    (count == most && oldest && int32_t(h.oldest->m_creationTick - oldest->m_creationTick) < 0)) {
                    most = count;
                    oldest = h.oldest;
                }
            }
            if (m_transport->m_maxServerConnections && trusted >= m_transport->m_maxServerConnections)
                refused = rfTrustedBound;
            else if (m_transport->m_maxConnectionsPerHost && ofHost >= m_transport->m_maxConnectionsPerHost)
                refused = rfHostBound;
            if (refused >= 0) {
                ++m_transport->m_refusedConnections;
                delete s;
                s = nullptr;
            } else if (maxUntrusted && untrusted >= maxUntrusted && oldest)
                dropped = Drop(oldest);
        }
        if (s) {
            MCInetTransportJob* job = m_transport->CreateJob();
            job->SetName("Server worker job");
            MCInetConnectionEntry* entry = m_transport->CreateConnectionEntry();
            try {
                job->Attach(m_transport, s, entry);
            } catch (...) {
                delete job;
                delete entry;
                delete s;
                s = nullptr;
            }
            if (s) {
                char route[300];
                snprintf(route, sizeof route, "%s:%d", host.c_str(), int(s->RemotePort()));
                entry->m_peerRoute = StrNDup(route);
                entry->m_creationTick = connection.tick;
                entry->m_job = job;
                m_transport->Connections().Add(entry);
                ULONG on = 1;
                ioctlsocket(s->Handle(), LONG(FIONBIO), &on);
                started = job;
            }
        }
    }
    // A worker may have to be started for it: the other connections' work
    // does not wait for that under the transport lock. The job stays until
    // it has run, or until the transport stops (which deletes it with its
    // entry): a drop meanwhile finds it whole.
    if (started) m_transport->Pool().AddJob(started);
    if (refused >= 0) TellRefused(host, MCRefusal(refused));
    if (!dropped.empty()) TellRefused(dropped, rfUntrustedBound);
}

}  // namespace MsgConnect
