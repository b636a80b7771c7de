// The network client's requests to servers: the sending pattern, the
// session, the variable requests, the remote operations and their queues.
#include "platform/platform.h"

#include "platform/net/Winsock.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/VariantCompare.h"
#include "runtime/msgconnect/MCMessenger.h"
#include "runtime/network/MessageText.h"
#include "runtime/network/NetworkClient.h"
#include "runtime/network/NetworkServer.h"
#include "runtime/network/NetworkStrings.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cstdlib>

using namespace MsgConnect;

namespace {
enum : uint32_t {
    kLogOn = 1001,
    kSubscribe = 1002,
    kPoll = 1003,
    kStopMonitoring = 1004,
    kLogOff = 1007,
    kWrite = 1009,
    kVariableType = 1011,
    kScript = 1038,
    kEvent = 1039,
    kAlarmArea = 1040,
};
constexpr UINT kTimeoutMessage = 740;
constexpr uint32_t kClientKind = 7780;
constexpr DWORD kTypeQueryWait = 10000;
std::u16string Key(const CString& s) { return std::u16string(s.GetString(), size_t(s.GetLength())); }
bool ValueResult(uint32_t r) { return r == 1 || r == 7 || r == 8; }
// The IPv4 address (network order) of the host a server address names, as
// the transport connects to it; 0 for the local transport or a name that
// does not resolve.
uint32_t ServerAddressOf(const CString& address) {
    const std::string text = Narrow(address);
    const size_t colon = text.find(':');
    if (colon == std::string::npos || text.compare(0, colon, "mmf") == 0) return 0;
    const size_t end = text.find_first_of(":|", colon + 1);
    const std::string host = text.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
    uint32_t resolved = inet_addr(host.c_str());
    if (resolved == INADDR_NONE && !plat::ResolveHostV4(host.c_str(), &resolved)) return 0;
    return resolved == INADDR_NONE ? 0 : resolved;
}
// A request the server served: the failures told once may be told again,
// and so may the next log-on.
void Served(CClientRules* r) {
    r->LastMessage = 0;
    r->LogOnTold = false;
}
}  // namespace

// 1 when a reply came, 0 when none did (time-out, no route, a failure).
int CNetworkClient::Send(CClientRules* r, MCMessage& m, const CString& text, bool publish, CString* reply) {
    if (!m_set.Messenger || !m_server) return 0;
    m.Param2 = r->Session;
    SetMessageText(m, text);
    const CString address = m_server->BuildRemoteAddress(*r);
    int got = 0;
    if (!address.IsEmpty()) {
        if (publish) {
            std::lock_guard<std::mutex> l(m_flightLock);
            m_inFlight = &m;
        }
        try {
            uint32_t result = 0;
            got = m_set.Messenger->SendMessageTimeout(Narrow(address).c_str(), &m, r->NetworkClientTimeout, 1, 0,
                                                      &result) == 1;
        } catch (...) {
            const CNetException e = DescribeCurrentException();
            if (!StoppedByUs(e.Code))
                GetGlobalData().LogNetClientMessage(IDS_NET_SERVER_ERROR, LOG_COLOUR_ALARM, e.Code, e.Text);
            got = 0;
        }
        if (publish) {
            std::lock_guard<std::mutex> l(m_flightLock);
            m_inFlight = nullptr;
        }
    }
    if (got && reply) GetMessageText(m, *reply);
    free(m.Data);
    m.Data = nullptr;
    m.DataSize = 0;
    return got;
}

// A server name that gives no address (an IPv6 address: the sockets
// speak IPv4) is said as such once, not as a server that does not answer.
bool CNetworkClient::UnusableAddress(CClientRules* r) {
    if (!m_server || !m_server->BuildRemoteAddress(*r).IsEmpty()) return false;
    if (IsStarted()) LogOnce(r, IDS_NET_ADDRESS_UNUSABLE, LOG_COLOUR_ALARM, r->Name);
    return true;
}

// The stop ends the send that waits for its reply (RequestStop).
bool CNetworkClient::StoppedByUs(int code) const { return code == MCError_Cancelled && !IsStarted(); }

void CNetworkClient::ResetSession(CClientRules* r) {
    {
        std::lock_guard<std::mutex> l(m_sessionLock);
        auto it = m_sessions.find(r->Session);
        if (it != m_sessions.end() && it->second == r) {
            m_sessions.erase(it);
            m_sessionHosts.erase(r->Session);
        }
    }
    r->Session = 0;
    r->LoggedOn = false;
}

void CNetworkClient::LogOnce(CClientRules* r, UINT id, int colour, const CString& a, const CString& b) {
    if (r->LastMessage == id) return;
    r->LastMessage = id;
    if (b.IsEmpty())
        GetGlobalData().LogNetClientMessage(id, colour, a);
    else
        GetGlobalData().LogNetClientMessage(id, colour, a, b);
}

BOOL CNetworkClient::EnsureLoggedOn(CClientRules* r) {
    std::lock_guard<std::recursive_mutex> lock(r->ServerLock);
    DWORD listed = 0;
    // A refused log-on waits out the whole black-list time; a server that did
    // not answer is asked again soon, as it may be restarting.
    const DWORD wait = r->LogOnRefused ? TimeCleanBlackList : std::min(TimeCleanBlackList, kLogOnRetryMs);
    if (IsBlackListed(r->Name, &listed) && GetTickCount() - listed < wait) {
        ClearSubscriptions(r);
        return FALSE;
    }
    if (r->LoggedOn) return TRUE;
    ClearSubscriptions(r);
    if (!LogOn(r)) {
        ResetSession(r);
        AddToBlackList(r->Name);
        return FALSE;
    }
    if (!r->LogOnTold) GetGlobalData().LogNetClientMessage(IDS_NET_CLIENT_AUTHENTICATED, LOG_COLOUR_MESSAGE, r->Name);
    r->LogOnTold = true;
    return TRUE;
}

BOOL CNetworkClient::LogOn(CClientRules* r) {
    CString user, password;
    if (INetworkProject* p = m_server ? m_server->GetProjectLink() : nullptr) {
        CNetUser found;
        if (!r->DefaultClientUser.IsEmpty() && p->FindUser(r->DefaultClientUser, found)) {
            user = found.Name;
            if (!p->GetUserPassword(found.Name, password)) password.Empty();
        }
    }
    // The credentials travel only in the request; they are never logged.
    const CString text = user + u"\t" + password + u"\t\t\t\t\t\t\t1152";
    MCMessage m;
    m.MsgCode = kLogOn;
    m.Priority = 125;
    m.Param1 = kClientKind;
    m.ReplyData = 1;
    r->Session = 0;
    CString reply;
    r->LogOnRefused = false;
    if (!Send(r, m, text, true, &reply)) {
        if (IsStarted() && !UnusableAddress(r)) LogOnce(r, kTimeoutMessage, LOG_COLOUR_ALARM, r->Name);
        return FALSE;
    }
    if (m.Result == 1) {
        // The leading decimal number; anything out of range is no session.
        uint64_t session = 0;
        int i = 0;
        for (; i < reply.GetLength() && i < 10 && reply[i] >= u'0' && reply[i] <= u'9'; ++i)
            session = session * 10 + uint64_t(reply[i] - u'0');
        if (session > 0 && session <= 0xFFFFFFFFu) {
            r->Session = uint32_t(session);
            r->LoggedOn = true;
            const uint32_t host = ServerAddressOf(m_server->BuildRemoteAddress(*r));
            {
                std::lock_guard<std::mutex> l(m_sessionLock);
                m_sessions[r->Session] = r;
                m_sessionHosts[r->Session] = host;
            }
            r->LastMessage = 0;
            return TRUE;
        }
    }
    if (m.Result == 2) {
        ResetSession(r);
        AddToBlackList(r->Name);
    }
    r->LogOnRefused = true;
    LogOnce(r, IDS_NET_CLIENT_AUTH_FAILED, LOG_COLOUR_ALARM, r->Name);
    return FALSE;
}

void CNetworkClient::LogOff(CClientRules* r) {
    MCMessage m;
    m.MsgCode = kLogOff;
    m.Priority = 125;
    m.ReplyData = 0;
    Send(r, m, CString(), false, nullptr);
}

namespace {
void ReportVariable(CDBVariableObj* v, UINT id, int colour, const CString& a, const CString& b) {
    if (v->NetTimeoutReported.exchange(true)) return;
    GetGlobalData().LogNetClientMessage(id, colour, a, b);
}
// The value and time stamp of a variable, to tell whether another writer
// changed it meanwhile.
class CLocalState {
public:
    explicit CLocalState(CDBVariableObj* v) : m_v(v) {
        VariantInit(&m_value);
        m_v->GetValueState(&m_value, &m_stamp);
    }
    ~CLocalState() { VariantClear(&m_value); }
    CLocalState(const CLocalState&) = delete;
    CLocalState& operator=(const CLocalState&) = delete;
    bool ChangedSince() {
        VARIANT now;
        VariantInit(&now);
        COleDateTime stamp;
        m_v->GetValueState(&now, &stamp);
        const bool changed = !IsVariantEqual(now, m_value) || stamp != m_stamp;
        VariantClear(&now);
        return changed;
    }
    const VARIANT& Value() const { return m_value; }
    const COleDateTime& TimeStamp() const { return m_stamp; }

private:
    CDBVariableObj* m_v;
    VARIANT m_value;
    COleDateTime m_stamp;
};
}  // namespace

BOOL CNetworkClient::Subscribe(CClientRules* r, CDBVariableObj* v, const CString& remote, signed char priority) {
    return FetchVariableState(r, v, remote, priority, kSubscribe);
}

BOOL CNetworkClient::PollVariable(CClientRules* r, CDBVariableObj* v, const CString& remote, signed char priority) {
    return FetchVariableState(r, v, remote, priority, kPoll);
}

// A subscription and a poll differ only in their code: both take the server's
// state of the variable and treat failures alike.
BOOL CNetworkClient::FetchVariableState(CClientRules* r, CDBVariableObj* v, const CString& remote, signed char priority,
                                        DWORD code) {
    MCMessage m;
    m.MsgCode = code;
    m.Priority = priority;
    m.ReplyData = 1;
    CString reply;
    CLocalState before(v);
    if (!Send(r, m, remote, true, &reply)) {
        ResetSession(r);
        AddToBlackList(r->Name);
        if (IsStarted() && !UnusableAddress(r) && !v->NetTimeoutReported.exchange(true))
            GetGlobalData().LogNetClientMessage(kTimeoutMessage, LOG_COLOUR_ALARM, r->Name);
        return FALSE;
    }
    if (ValueResult(m.Result)) {
        // A local change made while the request was out, or still waiting to
        // be written, is newer than the server's value: it stays and goes
        // back to the server. A read-only connection always takes the
        // server's value.
        CNetConnection rec;
        const bool readOnly = GetConnection(v, rec) && rec.Mode == 0;
        bool keptLocal = true;
        if (readOnly || !(WritePending(v) || before.ChangedSince())) {
            if (m_stateStoreHook) m_stateStoreHook(v);
            if (readOnly) {
                ForgetLinkMark(v);
                VariableStateFromXML(v, reply, this, FALSE);
                keptLocal = false;
            } else {
                // A local write after the check above still wins: the store
                // happens only over the value the request started from.
                VariableStateFromXML(v, reply, this, FALSE, nullptr, nullptr, &before.Value(), &before.TimeStamp(),
                                     &keptLocal);
                if (!keptLocal) ForgetLinkMark(v);
            }
        }
        if (keptLocal && v->NetEnableQuality) {
            // The quality still comes from the server, or the client's own
            // failure mark would travel with the write.
            WORD quality = 0;
            if (ReadVariableStateQuality(reply, quality)) {
                ForgetLinkMark(v);
                v->SetQuality(quality, this, nullptr, nullptr);
            }
        }
        v->NetTimeoutReported = false;
        Served(r);
        return TRUE;
    }
    if (m.Result == 2) {
        ResetSession(r);
        AddToBlackList(r->Name);
    }
    ReportVariable(v, IDS_NET_CLIENT_RESOURCE, LOG_COLOUR_MESSAGE, remote, r->Name);
    return FALSE;
}

void CNetworkClient::StopMonitoring(CClientRules* r, const CString& remote) {
    if (!r->LoggedOn) return;
    MCMessage m;
    m.MsgCode = kStopMonitoring;
    m.Priority = 125;
    m.ReplyData = 1;
    Send(r, m, remote, false, nullptr);
}

BOOL CNetworkClient::WriteVariable(CClientRules* r, CDBVariableObj* v, const CString& remote, signed char priority,
                                   const CString* state) {
    MCMessage m;
    m.MsgCode = kWrite;
    m.Priority = priority;
    m.ReplyData = 1;
    const CString text = remote + u"\t" + (state ? *state : WriteBackState(v));
    if (!Send(r, m, text, true, nullptr)) {
        ResetSession(r);
        AddToBlackList(r->Name);
        if (IsStarted() && !UnusableAddress(r) && !v->NetTimeoutReported.exchange(true))
            GetGlobalData().LogNetClientMessage(kTimeoutMessage, LOG_COLOUR_ALARM, r->Name);
        return FALSE;
    }
    if (m.Result == 1) {
        v->NetTimeoutReported = false;
        Served(r);
        return TRUE;
    }
    if (m.Result == 1042) {
        // The server wants a comment for the change; a cancelled (or, without
        // an operator, unanswered) entry ends with the server's value.
        CString title;
        title.Format(u"Object Type %s, %s, %u", r->Name.GetString(), u"Client Rules", 105u);
        CString comment;
        const double value = v->GetValueAsDouble();
        int answer =
            GetGlobalData().TraceCommentEntry(value, value, title, v->GetFullName(), comment, nullptr, v->Type);
        for (int tries = 0; answer == 1 && comment.IsEmpty() && tries < 3; ++tries) {
            answer =
                GetGlobalData().TraceCommentEntry(value, value, title, v->GetFullName(), comment, nullptr, v->Type);
        }
        if (answer != 1 || comment.IsEmpty()) return PollVariable(r, v, remote, r->defPriority);
        v->LastChangeComment = comment;
        v->Reserved = GetGlobalData().m_strUIUserName;
        const CString withComment = WriteBackState(v);
        v->LastChangeComment.Empty();
        return WriteVariable(r, v, remote, priority, &withComment);
    }
    if (m.Result == 2) {
        ResetSession(r);
        AddToBlackList(r->Name);
    }
    GetGlobalData().LogNetClientMessage(IDS_NET_CLIENT_RESOURCE, LOG_COLOUR_MESSAGE, remote, r->Name);
    return FALSE;
}

BOOL CNetworkClient::GetRemoteVariableType(CClientRules* r, const CString& name, WORD& type, BOOL noLogOn) {
    MCMessage m;
    m.MsgCode = kVariableType;
    m.Priority = 125;
    m.ReplyData = 1;
    const int got = Send(r, m, name, true, nullptr);
    if (noLogOn) {
        if (got) Served(r);
        return got != 0;
    }
    if (!got) {
        ResetSession(r);
        AddToBlackList(r->Name);
        if (IsStarted() && !UnusableAddress(r)) LogOnce(r, kTimeoutMessage, LOG_COLOUR_ALARM, r->Name);
        return FALSE;
    }
    if (m.Result < 10) {
        if (m.Result == 2) {
            ResetSession(r);
            AddToBlackList(r->Name);
        }
        LogOnce(r, IDS_NET_CLIENT_RESOURCE, LOG_COLOUR_MESSAGE, name, r->Name);
        return FALSE;
    }
    type = WORD(m.Result - 10);
    Served(r);
    return TRUE;
}

BOOL CNetworkClient::RunRemoteScript(CClientRules* r, const CString& script, BOOL stop) {
    MCMessage m;
    m.MsgCode = kScript;
    m.Priority = 125;
    m.Param1 = stop ? 1 : 0;
    m.ReplyData = 1;
    return SendResourceRequest(r, m, script);
}

BOOL CNetworkClient::FireRemoteEvent(CClientRules* r, const CString& event) {
    MCMessage m;
    m.MsgCode = kEvent;
    m.Priority = 125;
    m.ReplyData = 1;
    return SendResourceRequest(r, m, event);
}

BOOL CNetworkClient::SendResourceRequest(CClientRules* r, MCMessage& m, const CString& name) {
    if (!Send(r, m, name, true, nullptr)) {
        ResetSession(r);
        AddToBlackList(r->Name);
        return FALSE;
    }
    if (m.Result == 1)
        Served(r);
    else
        GetGlobalData().LogNetClientMessage(IDS_NET_CLIENT_RESOURCE, LOG_COLOUR_MESSAGE, name, r->Name);
    return TRUE;
}

BOOL CNetworkClient::AskAlarmAreaState(CClientRules* r, const CString& area, int kind) {
    MCMessage m;
    m.MsgCode = kAlarmArea;
    m.Priority = 125;
    m.Param1 = uint32_t(kind);
    m.ReplyData = 1;
    if (!Send(r, m, area, true, nullptr)) {
        ResetSession(r);
        AddToBlackList(r->Name);
        return FALSE;
    }
    Served(r);
    return m.Result == 1;
}

// ---------------------------------------------------------------------------
// Queues of remote operations.
namespace {
int FlagOf(int queue) { return queue <= CClientRules::StopScript ? queue : queue == CClientRules::FireEvent ? 2 : 3; }
}  // namespace

BOOL CNetworkClient::QueueName(const CString& server, int queue, const CString& name, DWORD timeout) {
    if (!m_enabled) return FALSE;
    CClientRules* r = GetClientRules(ResolveAlias(server));
    std::mutex& lock = queue <= CClientRules::StopScript  ? m_scriptLock
                       : queue == CClientRules::FireEvent ? m_eventLock
                                                          : m_areaLock;
    CClientRequestQueue& q = r->Queues[queue];
    {
        std::lock_guard<std::mutex> l(lock);
        if (q.IsPending(name)) {
            if (queue == CClientRules::FireEvent) return FALSE;
            if (queue == CClientRules::AreaOn || queue == CClientRules::AreaActive) {
                auto it = q.Results.find(Key(name));
                return it != q.Results.end() && it->second;
            }
            return TRUE;
        }
        if (queue == CClientRules::AreaOn || queue == CClientRules::AreaActive) {
            // Without a wait the stored answer of an earlier ask is given.
            q.Pending.push_back(name);
        } else {
            q.Pending.push_back(name);
            q.Results.erase(Key(name));
        }
        ResetEvent(q.Served);
    }
    {
        std::lock_guard<std::recursive_mutex> rl(m_rulesLock);
        m_queueFlags[FlagOf(queue)] = true;
    }
    SetEvent(m_wake);
    if (timeout == 0) {
        if (queue == CClientRules::AreaOn || queue == CClientRules::AreaActive) {
            std::lock_guard<std::mutex> l(lock);
            auto it = q.Results.find(Key(name));
            return it == q.Results.end() ? TRUE : it->second;
        }
        return TRUE;
    }
    return WaitForQueue(r, queue, lock, name, timeout);
}

BOOL CNetworkClient::WaitForQueue(CClientRules* r, int queue, std::mutex& lock, const CString& name, DWORD timeout) {
    CClientRequestQueue& q = r->Queues[queue];
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= timeout) return FALSE;
        if (WaitForSingleObject(q.Served, timeout - spent) != WAIT_OBJECT_0) return FALSE;
        std::lock_guard<std::mutex> l(lock);
        auto it = q.Results.find(Key(name));
        if (it != q.Results.end() && !q.IsPending(name)) return it->second;
    }
}

BOOL CNetworkClient::QueueRunScript(const CString& server, const CString& script, DWORD timeout) {
    return QueueName(server, CClientRules::RunScript, script, timeout);
}
BOOL CNetworkClient::QueueStopScript(const CString& server, const CString& script) {
    return QueueName(server, CClientRules::StopScript, script, 0);
}
BOOL CNetworkClient::QueueFireEvent(const CString& server, const CString& event) {
    return QueueName(server, CClientRules::FireEvent, event, 0);
}
BOOL CNetworkClient::GetRemoteAlarmAreaState(const CString& server, const CString& area, int kind, DWORD timeout) {
    return QueueName(server, kind == 1 ? CClientRules::AreaOn : CClientRules::AreaActive, area, timeout);
}

void CNetworkClient::ServeQueues() {
    auto serveOne = [&](CClientRules* r, int queue, std::mutex& lock) {
        CString name;
        CClientRequestQueue& q = r->Queues[queue];
        {
            std::lock_guard<std::mutex> l(lock);
            if (q.Pending.empty()) return false;
            name = q.Pending.front();
        }
        BOOL result = FALSE;
        {
            CSetServerInUse guard(this, r->Name);
            if (IsServerInUse(r->Name) && EnsureLoggedOn(r)) {
                if (queue == CClientRules::RunScript || queue == CClientRules::StopScript)
                    result = RunRemoteScript(r, name, queue == CClientRules::StopScript);
                else if (queue == CClientRules::FireEvent)
                    result = FireRemoteEvent(r, name);
                else
                    result = AskAlarmAreaState(r, name, queue == CClientRules::AreaOn ? 1 : 0);
            }
        }
        std::lock_guard<std::mutex> l(lock);
        if (!q.Pending.empty() && q.Pending.front() == name) q.Pending.pop_front();
        q.Results[Key(name)] = result;
        SetEvent(q.Served);
        return true;
    };
    auto rulesList = [&] {
        std::vector<CClientRules*> list;
        std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
        for (auto& kv : m_rules) list.push_back(kv.second.get());
        return list;
    };
    auto flag = [&](int f) {
        std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
        return m_queueFlags[f];
    };
    auto clear = [&](int f) {
        std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
        m_queueFlags[f] = false;
    };
    const int kinds[] = {CClientRules::RunScript, CClientRules::StopScript, CClientRules::FireEvent};
    for (int queue : kinds) {
        if (!flag(FlagOf(queue))) continue;
        std::mutex& lock = queue == CClientRules::FireEvent ? m_eventLock : m_scriptLock;
        bool any = true;
        while (any && !m_quit) {
            any = false;
            for (CClientRules* r : rulesList())
                if (serveOne(r, queue, lock)) {
                    any = true;
                    break;
                }
        }
        clear(FlagOf(queue));
    }
    if (flag(3)) {
        bool any = false;
        for (CClientRules* r : rulesList()) {
            const bool on = serveOne(r, CClientRules::AreaOn, m_areaLock);
            const bool active = serveOne(r, CClientRules::AreaActive, m_areaLock);
            if (on || active) {
                any = true;
                break;
            }
        }
        if (!any) clear(3);
    }
}

// ---------------------------------------------------------------------------
// Type queries.
BOOL CNetworkClient::GetDynamicVariable(const CString& server, const CString& name, WORD& type, BOOL noLogOn) {
    StartClientThread();
    if (!m_thread.load() || m_work <= 0) return FALSE;
    std::lock_guard<std::mutex> call(m_queryCallLock);
    {
        std::lock_guard<std::mutex> l(m_queryLock);
        m_queryServer = server;
        m_queryName = name;
        m_queryType = type;
        m_queryNoLogOn = noLogOn;
        m_queryResult = FALSE;
        m_queryPending = true;
        ResetEvent(m_queryDone);
    }
    SetEvent(m_wake);
    const bool done = WaitForSingleObject(m_queryDone, kTypeQueryWait) == WAIT_OBJECT_0;
    std::lock_guard<std::mutex> l(m_queryLock);
    m_queryPending = false;
    if (!done) return FALSE;
    type = m_queryType;
    return m_queryResult;
}

void CNetworkClient::RunTypeQuery() {
    CString server, name;
    WORD type = 0;
    BOOL noLogOn = FALSE;
    {
        std::lock_guard<std::mutex> l(m_queryLock);
        server = m_queryServer;
        name = m_queryName;
        type = m_queryType;
        noLogOn = m_queryNoLogOn;
    }
    BOOL result = FALSE;
    if (m_enabled) {
        server = ResolveAlias(server);
        const std::u16string key = Key(server) + Key(name);
        bool cached = false;
        if (!noLogOn) {
            std::lock_guard<std::mutex> l(m_typeLock);
            auto it = m_typeCache.find(key);
            if (it != m_typeCache.end()) {
                type = it->second;
                result = TRUE;
                cached = true;
            }
        }
        if (!cached) {
            CSetServerInUse guard(this, server);
            if (IsServerInUse(server)) {
                CClientRules* r = GetClientRules(server);
                if (noLogOn || EnsureLoggedOn(r)) {
                    result = GetRemoteVariableType(r, name, type, noLogOn);
                    if (result && !noLogOn) {
                        std::lock_guard<std::mutex> l(m_typeLock);
                        m_typeCache[key] = type;
                    }
                }
            }
        }
    }
    std::lock_guard<std::mutex> l(m_queryLock);
    if (!m_queryPending) return;
    m_queryType = type;
    m_queryResult = result;
    m_queryPending = false;
    SetEvent(m_queryDone);
}
