// The request frame of the network server: every message of the queue "MSQ"
// passes the admission checks, finds its source and is handed to the family
// of its code. Connect and log-off are served here.
#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"

#include "platform/net/Winsock.h"
#include "platform/ui/WinUser.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/network/MessageText.h"
#include "runtime/network/NetworkStrings.h"
#include "runtime/network/VersionSerializer.h"

#include <mutex>
#include <shared_mutex>
#include <thread>

using MsgConnect::MCMessage;
using MsgConnect::MCQueue;

namespace {

std::mutex& QueueMapLock() {
    static std::mutex lock;
    return lock;
}
std::map<MCQueue*, CNetworkServer*>& QueueMap() {
    static std::map<MCQueue*, CNetworkServer*> map;
    return map;
}

enum : uint32_t {
    kConnect = 1001,
    kRead = 1003,
    kLogOff = 1007,
    kChangePost = 1010,
    kDebugClient = 6000,
};
}  // namespace

CNetworkServer* CNetworkServer::ServerOfQueue(MCQueue* queue) {
    std::lock_guard<std::mutex> lock(QueueMapLock());
    auto it = QueueMap().find(queue);
    return it == QueueMap().end() ? nullptr : it->second;
}

void CNetworkServer::MapQueue(MCQueue* queue, CNetworkServer* server) {
    std::lock_guard<std::mutex> lock(QueueMapLock());
    if (server)
        QueueMap()[queue] = server;
    else
        QueueMap().erase(queue);
}

// A variable read is answered on the thread of the connection that brought
// it, by the same admission and the same handler as on the main thread and
// under the same lock; everything else goes to the main thread.
bool CNetworkServer::DirectReads::Wants(const MCQueue* queue, const MCMessage& m) {
    return m.MsgCode == kRead && queue == server.m_queue;
}

namespace {
constexpr int kServeSpins = 400;
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}
// The read being served is a connection thread's own (ServeRequest then
// takes the lock itself and answers only while the loop runs).
thread_local bool t_directRead = false;

// Raised by every change that a kept verdict rests on, of any server.
std::atomic<uint64_t> g_sourcesChanged{1};

// The verdict on the last read a connection's thread served under the
// shared lock: the source text it came from, the session, and what of the
// settings the judgement read. Its next read from the same text (the
// transport's text names the connection and its peer) is served by it
// while no source came or went and no host was banned or let go since.
struct ReadVerdict {
    const CNetworkServer* server = nullptr;
    uint64_t epoch = 0;
    std::string source;
    uint32_t number = 0;
    CNetSourceMonitor* s = nullptr;
    const CNetTransportSettings* transport = nullptr;  // none for a client on the panel
    CString start, end;
    std::vector<CString> bannedList;
    std::string tag;  // the session's name, as its connection is trusted for it
};
thread_local ReadVerdict t_verdict;
}  // namespace

void CNetworkServer::SourcesChanged() { g_sourcesChanged.fetch_add(1); }

bool CNetworkServer::DirectReads::Enter() {
    if (!server.m_serving.load()) return false;
    t_directRead = true;
    return true;
}

void CNetworkServer::DirectReads::Leave() { t_directRead = false; }

void CNetworkServer::HandleRequest(MCQueue* queue, MCMessage* m, bool& handled) {
    CNetworkServer* server = ServerOfQueue(queue);
    if (!server) return;
    server->ServeRequest(m, handled);
}

void CNetworkServer::ServeRequest(MCMessage* m, bool& handled) {
    // The messenger and the transport answer where the request came from
    // under their own locks.
    char source[512];
    source[0] = 0;
    if (m_messenger) m_messenger->GetMessageSource(m, source, sizeof source);
    // The text is widened only where the source is judged from it.
    auto raw = [&] { return CString(plat::FromLatin1(source)); };
    LateValue late;
    // The loop ended while a connection's read waited for the lock: like a
    // request that came after it, it is not answered.
    auto ended = [&] {
        if (m_serving) return false;
        if (m_messenger) m_messenger->WithholdReply(m);
        handled = true;
        return true;
    };
    if (t_directRead) {
        bool served = false;
        {
            // A read holds the lock a few microseconds; one that finds the
            // main thread in it looks again for about as long before it
            // sleeps: a sleep and its wake-up cost more than the wait.
            std::shared_lock<CServeLock> serve(m_serveLock, std::defer_lock);
            for (int spin = 0; spin < kServeSpins && !serve.try_lock(); ++spin) CpuRelax();
            if (!serve.owns_lock()) serve.lock();
            if (ended()) return;
            served = ServeKeptRead(source, m, handled, &late) || ServeSourceRequest(raw(), m, handled, &late, true);
        }
        if (!served) {
            // Judged again from the start, alone: what changed meanwhile
            // counts as if the read had come a little later.
            std::lock_guard<CServeLock> serve(m_serveLock);
            if (ended()) return;
            ServeSourceRequest(raw(), m, handled, &late);
        }
    } else {
        // The main thread holds it already for its pass.
        std::lock_guard<CServeLock> serve(m_serveLock);
        ServeSourceRequest(raw(), m, handled, nullptr);
    }
    // The value record needs only the variable and the client's kind: the
    // reads of other connections need not wait for it.
    if (late.variable) SetMessageText(*m, ValueText(late.variable, late.native));
}

bool CNetworkServer::ServeSourceRequest(const CString& raw, MCMessage* m, bool& handled, LateValue* late, bool shared) {
    CGlobalData& g = GetGlobalData();
    const bool notice = m->MsgCode == kChangePost;
    // Under the shared lock only an admitted read of a logged-on session
    // goes on: it reads the maps, the bans and the source, and writes no
    // more than its source's atomic stamps. Every other outcome (a refusal,
    // a ban, a failure count, a source opened or removed, an activity line)
    // is left, untouched, to the exclusive lock.
    if (shared && (notice || m->MsgCode != kRead)) return false;
    // Before the judgement: a change during it leaves its verdict unkept.
    const uint64_t epoch = shared ? g_sourcesChanged.load() : 0;
    // A sender that is refused at the door learns nothing from a notice.
    auto withhold = [&] {
        if (notice && m_messenger) m_messenger->WithholdReply(m);
        handled = true;
    };
    // A notice serves this station's client, also while the services are off
    // for others (the client started the server for it).
    if ((!Settings.EnableNetwork && !notice) || raw.IsEmpty()) {
        if (shared) return false;
        // No source: the connection that carried the request has gone. It is
        // neither judged by what the frame claims nor answered over a new
        // connection.
        withhold();
        return true;
    }
    CString host;
    CSourceMap* map = nullptr;
    const Admission verdict = JudgeSource(raw, host, map);
    if (shared && verdict != Admission::Admitted) return false;
    switch (verdict) {
    case Admission::Admitted: break;
    case Admission::Banned:
        if (Settings.NetworkBeepOnAttack) MessageBeep(MB_ICONHAND);
        withhold();
        if (!notice) m->Result = 101;
        return true;
    case Admission::Blocked:
        g.LogNetServicesMessage(IDS_NET_SOURCE_BLOCKED, LOG_COLOUR_ALARM, host);
        BanSourceName(host);
        withhold();
        return true;
    case Admission::Unjudged:
        CountRefusedConnection(raw.Left(64), kRefusedUnjudged);
        if (m_messenger) m_messenger->WithholdReply(m);
        handled = true;
        return true;
    }
    if (notice) {
        ServeChangeNotice(m, host);
        handled = true;
        return true;
    }
    const CString address = NormalizeSourceAddress(raw);
    CNetSourceMonitor* s = FindSource(address, int32_t(m->Param2));
    if (shared &&
        (!s || !s->Has(CNetSourceMonitor::Authenticated) || int32_t(m->Param2) != s->Number || s->ActivityLogOpen()))
        return false;
    if (!s) {
        // Nothing but a connect opens a source.
        if (m->MsgCode == kConnect) s = AddSource(address, *map, int32_t(m->Param2));
        if (!s) {
            SetMessageText(*m, CString());
            handled = true;
            m->Result = 2;
            return true;
        }
        s->LastActivity = GetTickCount();
    }
    if (!CheckSourceRequest(s, m, shared)) {
        // Judged again under the exclusive lock.
        if (shared) return false;
        // A refused connect leaves no source behind; its refusals count per
        // host and user name, so another client id starts nothing over.
        if (m->MsgCode == kConnect && IsListed(s) && !s->Has(CNetSourceMonitor::Authenticated)) RemoveSource(s, TRUE);
        SetMessageText(*m, CString());
        handled = true;
        m->Result = m->MsgCode == kConnect && m_refusedAsBanned ? 101 : 2;
        return true;
    }
    if (shared) {
        KeepReadVerdict(raw, epoch, map, s);
        ServeCheckedSource(s, m, handled, late, t_verdict.tag);
    } else
        ServeCheckedSource(s, m, handled, late, Narrow(s->Name));
    return true;
}

void CNetworkServer::ServeCheckedSource(CNetSourceMonitor* s, MCMessage* m, bool& handled, LateValue* late,
                                        const std::string& tag) {
    s->LastActivity = GetTickCount();
    // A log-on that passed, or a request of a logged-on session: its
    // connection counts as logged on for this session (a share of
    // connections per session), until the session ends.
    if ((m->MsgCode == kConnect || s->Has(CNetSourceMonitor::Authenticated)) && m_messenger)
        m_messenger->TrustMessageSource(m, tag);
    if (RequestHook) RequestHook(s, m);
    ServeAdmitted(s, m, handled, late);
}

void CNetworkServer::KeepReadVerdict(const CString& raw, uint64_t epoch, CSourceMap* map, CNetSourceMonitor* s) {
    ReadVerdict& v = t_verdict;
    v.server = this;
    v.epoch = epoch;
    v.source = Narrow(raw);
    v.number = uint32_t(s->Number);
    v.s = s;
    v.transport = map == &TCPSources    ? &Settings.TCP
                  : map == &HTTPSources ? &Settings.HTTP
                  : map == &UDPSources  ? &Settings.UDP
                                        : nullptr;
    if (v.transport) {
        v.start = v.transport->StartingIPAddress;
        v.end = v.transport->EndingIPAddress;
        v.bannedList = Settings.BannedIPList;
    }
    v.tag = Narrow(s->Name);
}

bool CNetworkServer::ServeKeptRead(const char* source, MCMessage* m, bool& handled, LateValue* late) {
    const ReadVerdict& v = t_verdict;
    // The same server, nothing changed since, the same connection and peer,
    // the same session, the network on and the settings as they were: the
    // judgement of the source would come out the same.
    if (v.server != this || !v.s || v.epoch != g_sourcesChanged.load() || m->MsgCode != kRead ||
        !Settings.EnableNetwork || uint32_t(m->Param2) != v.number || v.source != source)
        return false;
    if (v.transport && (v.transport->StartingIPAddress != v.start || v.transport->EndingIPAddress != v.end ||
                        Settings.BannedIPList != v.bannedList))
        return false;
    // What the session's record says is read again: a log-on of it, its
    // activity log.
    CNetSourceMonitor* s = v.s;
    if (!s->Has(CNetSourceMonitor::Authenticated) || int32_t(m->Param2) != s->Number || s->ActivityLogOpen() ||
        !CheckSourceRequest(s, m, true))
        return false;
    ServeCheckedSource(s, m, handled, late, v.tag);
    return true;
}

void CNetworkServer::ServeChangeNotice(MCMessage* m, const CString& host) {
    // Another station's server tells this station's client of a change; a
    // notice only asks the client for a read.
    CString name;
    GetMessageText(*m, name);
    SetMessageText(*m, CString());
    if (!m_link || !m_link->OnServerVariableChanged(int32_t(m->Param2), name) || !m_messenger) return;
    // Only the server that holds the session, from its own host, makes the
    // notice's connection as good as a logged-on one, and for that session
    // alone: a session read from a log and sent by anyone else keeps nothing.
    if (!m_link->IsSessionServer(int32_t(m->Param2), host)) return;
    CString tag;
    tag.Format(u"notice:%lu", static_cast<unsigned long>(m->Param2));
    m_messenger->TrustMessageSource(m, Narrow(tag).c_str());
}

void CNetworkServer::ServeAdmitted(CNetSourceMonitor* s, MCMessage* m, bool& handled, LateValue* late) {
    switch (m->MsgCode) {
    case kConnect: HandleConnect(s, m, handled); break;
    case kLogOff: HandleLogOff(s, m, handled); break;
    case 1002:
    case 1003:
    case 1004:
    case 1005:
    case 1006:
    case 1009:
    case 1011:
    case 1044:
    case 1045: HandleVariableRequest(s, m, handled, late); break;
    case 1015:
    case 1016:
    case 1017:
    case 1018:
    case 1019:
    case 1040:
    case 1046:
    case 1047: HandleAlarmRequest(s, m, handled); break;
    case 1022:
    case 1023:
    case 1024:
    case 1025:
    case 1026:
    case 1027:
    case 1028:
    case 1029:
    case 1030:
    case 1031:
    case 1033: HandleRemoteViewRequest(s, m, handled); break;
    case 1012:
    case 1013:
    case 1014:
    case 1034:
    case 1035:
    case 1036:
    case 1037:
    case 1038:
    case 1039:
    case 1041:
    case 6001:
    case 6002:
    case 6003:
    case 6004:
    case 6005:
    case 6006: HandleProjectServiceRequest(s, m, handled); break;
    default:
        // Posts (1008, 1020, 1021, 1032), answer codes (1042, 1043) and
        // unknown codes are no requests: the sender gets result 0.
        break;
    }
}

bool CNetworkServer::IsListed(const CNetSourceMonitor* s) const {
    for (const CSourceMap* m : {&TCPSources, &UDPSources, &HTTPSources, &LocalSources})
        for (const auto& kv : *m)
            if (kv.second == s) return true;
    return false;
}

void CNetworkServer::HandleConnect(CNetSourceMonitor* s, MCMessage* m, bool& handled) {
    handled = true;
    CString text;
    GetMessageText(*m, text);
    SetMessageText(*m, CString());
    s->Flags |= CNetSourceMonitor::Authenticated;
    s->ClientType = int32_t(m->Param1);
    if (s->IsWebClient() && !s->RecordedWebLogin) {
        const CString user = s->UserName();
        if (s->HasUser && !user.IsEmpty() && user != CString(u"_DefaultAccount_") && m_link) {
            CString line;
            line.Format(LoadStringResource(IDS_NET_WEB_LOGIN), user.GetString());
            m_link->AddSysLogMessage(line, 7);
        }
        s->RecordedWebLogin = true;
    }
    ReadClientVersion(text);

    // Fields 2-9 of the connect text; an empty field keeps its value, and any
    // non-empty field shows that the client sent its view settings.
    int index = 0;
    int start = 0;
    for (;;) {
        const int tab = text.Find(u'\t', start);
        const CString field = tab < 0 ? text.Mid(start) : text.Mid(start, tab - start);
        if (!field.IsEmpty()) {
            s->Flags |= CNetSourceMonitor::ViewSettingsReceived;
            const int32_t number = int32_t(_wtol(field));
            switch (index) {
            case 2: s->ViewWidth = number; break;
            case 3: s->ViewHeight = number; break;
            case 4: s->Reserved = number; break;
            case 5: s->SetClientLanguage(field); break;
            case 6:
                s->ClientUTCOffset = number;
                s->ClientUTCOffsetReceived = true;
                break;
            case 7:
                if (number)
                    s->Flags |= CNetSourceMonitor::Notify;
                else
                    s->Flags &= uint8_t(~CNetSourceMonitor::Notify);
                break;
            case 8: s->ClientVersion = number; break;
            case 9:
                if (number && !s->AlarmSoundMonitoring.exchange(true) && m_link) {
                    s->Sounding = m_link->HasSoundingAlarms(s->HasUser ? &s->User : nullptr);
                    m_link->RegisterAlarmObserver(s, nullptr);
                }
                break;
            default: break;
            }
        }
        if (tab < 0) break;
        start = tab + 1;
        ++index;
    }

    CString reply;
    if (s->IsWebClient())
        reply.Format(u"%d", s->Number);
    else
        reply.Format(u"%d|%u", s->Number, unsigned(kRuntimeBuildNumber));
    if (ShouldAnswerVersion()) reply += GetServerVersionText();
    SetMessageText(*m, reply);
    m->Result = m->Param2 == kDebugClient ? uint32_t(kDebugClient) : 1u;
    if (Settings.LogUserActivities) s->StartActivityLog();
}

void CNetworkServer::HandleLogOff(CNetSourceMonitor* s, MCMessage* m, bool& handled) {
    handled = true;
    SetMessageText(*m, CString());
    GetGlobalData().LogNetServicesMessage(IDS_NET_SOURCE_LOGGED_OFF, LOG_COLOUR_INVERTED, s->Name, UserNameOf(s));
    s->Flags &= uint8_t(~CNetSourceMonitor::Authenticated);
    RemoveSource(s, TRUE);
    m->Result = 1;
}
