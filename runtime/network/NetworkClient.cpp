// The network client: rules and black list, the client thread's cycle, the
// variable connections and the requests it sends to servers.
#include "platform/platform.h"

#include "runtime/network/NetworkClient.h"

#include "platform/net/Winsock.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/msgconnect/MCMessenger.h"
#include "runtime/network/MessageText.h"
#include "runtime/network/NetworkServer.h"
#include "runtime/network/NetworkStrings.h"
#include "runtime/network/RasStation.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cstdlib>

using namespace MsgConnect;

IMPLEMENT_DYNAMIC(CNetworkClient, CObject)
IMPLEMENT_DYNAMIC(CNetClientVarChangedMonitor, CObject)

namespace {
constexpr DWORD kBusyWait = 50, kIdleWait = 2000;
// The kind of use the client's own mark is: it keeps the variable's
// requesters, not its use.
constexpr int kNetworkClientUser = 1;

std::u16string Key(const CString& s) { return std::u16string(s.GetString(), size_t(s.GetLength())); }
// The host part of a server name that may carry ":port".
CString HostOf(const CString& server) {
    const int colon = server.ReverseFind(u':');
    return colon > 0 ? server.Left(colon) : server;
}
void Drop(std::deque<CDBVariableObj*>& list, CDBVariableObj* v) {
    list.erase(std::remove(list.begin(), list.end(), v), list.end());
}
bool Contains(const std::deque<CDBVariableObj*>& list, CDBVariableObj* v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}
}  // namespace

class CNetworkClientThread : public CSafeWinThreadPointer {
public:
    explicit CNetworkClientThread(CNetworkClient* client) : m_client(client) {}
    int Run() override {
        plat::SetThreadName("shmi-netclient");
        m_client->ClientThreadProc();
        return 0;
    }

private:
    CNetworkClient* m_client;
};

// ---------------------------------------------------------------------------
CSetServerInUse::CSetServerInUse(CNetworkClient* client, const CString& server) : m_client(client), m_server(server) {
    if (m_client) Result = m_client->SetServerInUse(m_server, TRUE);
}
CSetServerInUse::~CSetServerInUse() {
    if (m_client) m_client->SetServerInUse(m_server, FALSE);
}

// ---------------------------------------------------------------------------
CNetworkClient::CNetworkClient(CWdeDoc* project, CNetworkServer* server)
    : m_pProject(project), m_server(server), m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_queryDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    RegisterNetworkStrings();
}

CNetworkClient::~CNetworkClient() {
    ReleaseClientAutomation(this);
    while (!StopWorkerInSlot(m_rasThread)) Sleep(10);
    DeleteRASStations();
    m_started = false;
    m_enabled = false;
    m_quit = true;
    if (CNetworkClientThread* t = m_thread.exchange(nullptr)) {
        SetEvent(m_wake);
        t->ResumeThread();
        WaitForSingleObject(*t, INFINITE);
        delete t;
    }
    StopListening();
    ClearAll();
    for (CClientRules* r : ConfiguredRules) delete r;
    ConfiguredRules.clear();
    CloseHandle(m_wake);
    CloseHandle(m_queryDone);
}

int CNetworkClient::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = u"Client Settings";
    typeText = u"Client Settings";
    return GetStateImage();
}

void CNetworkClient::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

void CNetworkClient::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) return;
    ar.ResetMainPos();
    if (ar.FindElem(u"defClientRules")) {
        ar.IntoElem();
        DefaultRules.SerializeXML(ar);
        ar.OutOfElem();
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"TimeCleanBlackList")) {
        const CString t = ar.GetData();
        if (!t.IsEmpty() && t[0] >= u'0' && t[0] <= u'9') {
            uint64_t v = 0;
            for (int i = 0; i < t.GetLength() && t[i] >= u'0' && t[i] <= u'9' && v <= 0xFFFFFFFFu; ++i)
                v = v * 10 + uint64_t(t[i] - u'0');
            TimeCleanBlackList = DWORD(std::min<uint64_t>(v, 0xFFFFFFFFu));
        }
    }
    ReadRASStations(ar);
    for (CClientRules* r : ConfiguredRules) delete r;
    ConfiguredRules.clear();
    ar.ResetMainPos();
    if (!ar.FindElem(u"ClientRulesList")) return;
    ar.IntoElem();
    while (ar.FindElem(u"ClientRules")) {
        auto* r = new CClientRules(this);
        ar.IntoElem();
        r->SerializeXML(ar);
        ar.OutOfElem();
        if (r->Name.IsEmpty()) {
            GetGlobalData().LogSystemMessage(IDS_NET_CLIENT_EMPTY_RULES, LOG_COLOUR_ALARM, r->Name, ar.GetFileName());
            delete r;
            continue;
        }
        ConfiguredRules.push_back(r);
    }
    ar.OutOfElem();
    ar.ResetMainPos();
    if (ar.FindElem(u"AliasServerNames")) {
        ar.IntoElem();
        while (ar.FindElem(u"item")) Aliases[Key(ar.GetAttrib(u"key"))] = ar.GetAttrib(u"value");
        ar.OutOfElem();
    }
}

void CNetworkClient::ForgetConfiguredRules(CClientRules* rules) {
    ConfiguredRules.erase(std::remove(ConfiguredRules.begin(), ConfiguredRules.end(), rules), ConfiguredRules.end());
}

// ---------------------------------------------------------------------------
// Life cycle.
BOOL CNetworkClient::StartThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) {
    m_started = true;
    m_quit = false;
    {
        std::lock_guard<std::recursive_mutex> c(m_connLock);
        m_all.clear();
        m_polled.clear();
        m_pollPos = 0;
        m_immediate.clear();
        m_unsubscribe.clear();
    }
    {
        std::lock_guard<std::mutex> l(m_inUseLock);
        m_inUseNotices.clear();
    }
    {
        std::lock_guard<std::mutex> l(m_blackLock);
        m_blackList.clear();
    }
    std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
    m_serverToAlias.clear();
    for (auto& [alias, server] : Aliases) m_serverToAlias[Key(server)] = CString(alias.c_str());
    for (bool& f : m_queueFlags) f = false;
    m_enabled = true;
    m_cycleWait = kIdleWait;
    if (statusWnd && progressBar) {
        progressBar->SetRange(0, 3);
        progressBar->SetPos(0);
    }
    ShowNetProgress(statusWnd, progressBar, IDS_NET_PROGRESS_CLIENT_PREPARING);
    m_rules.clear();
    for (CClientRules* configured : ConfiguredRules) {
        auto r = std::make_unique<CClientRules>(this);
        r->CopyFrom(*configured);
        r->InUseCount = 0;
        r->LastMessage = 0;
        r->UsesRAS = r->useRAS && !r->RASStation.IsEmpty();
        m_rules[Key(r->Name)] = std::move(r);
    }
    const CGlobalData& g = GetGlobalData();
    if (g.m_bStartOption || g.m_bSafeMode) {
        for (CClientRules* r : ConfiguredRules) delete r;
        ConfiguredRules.clear();
    }
    if (g.m_bSafeMode) DefaultRules.defProtocol = 4;
    if (!RASStations.empty()) {
        ShowNetProgress(statusWnd, progressBar, IDS_RAS_PROGRESS_LOADING);
        StartRASThread();
    }
    ShowNetProgress(statusWnd, progressBar, IDS_NET_PROGRESS_CLIENT_LOADING);
    return TRUE;
}

void CNetworkClient::ResumeThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) {
    ShowNetProgress(statusWnd, progressBar, IDS_NET_PROGRESS_RAS_STARTING);
    ShowNetProgress(statusWnd, progressBar, IDS_NET_PROGRESS_CLIENT_STARTING);
}

void CNetworkClient::RequestStop(IStatusTextWindow* statusWnd, IProgressBar* progressBar) {
    m_started = false;
    if (statusWnd && progressBar) {
        std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
        progressBar->SetRange(0, int(m_rules.size()) + 2);
    }
    {
        std::lock_guard<std::mutex> l(m_flightLock);
        MCMessageId id;
        if (m_inFlight && m_set.Messenger && m_set.Messenger->WaitingSendId(m_inFlight, id)) {
            // The waiting send ends at once instead of at its time-out.
            MCBaseTransport* transports[] = {m_set.TCP, m_set.Local, m_set.HTTP, m_set.UDP};
            for (MCBaseTransport* t : transports)
                if (t && t->FailMessageById(id, MCError_Cancelled, false)) break;
        }
    }
    ShowNetProgress(statusWnd, progressBar, IDS_NET_PROGRESS_CLIENT_STOPPING);
    m_waitText.End();
    if (CRASStationThreadManager* ras = m_rasThread.load()) ras->PostQuit();
    m_quit = true;
    SetEvent(m_wake);
    if (m_serverStartedByUs && m_server) m_server->RequestStop(statusWnd, progressBar);
}

BOOL CNetworkClient::WaitStopped(IStatusTextWindow* statusWnd, IProgressBar* progressBar) {
    m_quit = true;
    if (CNetworkClientThread* t = m_thread.load()) {
        SetEvent(m_wake);
        if (WaitForSingleObject(*t, 0) != WAIT_OBJECT_0) {
            if (m_waitText.First(IDS_NET_PROGRESS_CLIENT_WAITING))
                ShowNetProgress(statusWnd, progressBar, IDS_NET_PROGRESS_CLIENT_WAITING);
            return FALSE;
        }
        m_thread = nullptr;
        delete t;
    }
    if (m_serverStartedByUs && m_server) {
        if (!m_server->WaitStopped(statusWnd, progressBar)) return FALSE;
        m_serverStartedByUs = false;
        m_server->StartedOnDemand = false;
    }
    if (!StopWorkerInSlot(m_rasThread)) {
        if (m_waitText.First(IDS_RAS_PROGRESS_WAITING))
            ShowNetProgress(statusWnd, progressBar, IDS_RAS_PROGRESS_WAITING);
        return FALSE;
    }
    m_waitText.End();
    m_enabled = false;
    StopRASStations();
    StopListening();
    ClearAll();
    return TRUE;
}

BOOL CNetworkClient::PreStopNotice(BOOL flag) {
    if (flag) {
        if (m_work > 0) --m_work;
    } else {
        ++m_work;
        SetEvent(m_wake);
    }
    if (m_serverStartedByUs && m_server) m_server->PreStopNotice(flag);
    return TRUE;
}

void CNetworkClient::ClearAll() {
    {
        std::lock_guard<std::recursive_mutex> c(m_connLock);
        // Every connected variable carries the client's mark, used or not.
        for (CDBVariableObj* v : m_polled) v->SetInUse(FALSE, this, kNetworkClientUser, nullptr, TRUE);
        m_all.clear();
        m_polled.clear();
        m_pollPos = 0;
        m_immediate.clear();
        m_unsubscribe.clear();
    }
    {
        std::lock_guard<std::mutex> l(m_changedLock);
        m_changed.clear();
        m_working.clear();
    }
    {
        std::lock_guard<std::mutex> l(m_sessionLock);
        m_sessions.clear();
        m_sessionHosts.clear();
    }
    std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
    m_rules.clear();
    m_serverToAlias.clear();
}

bool CNetworkClient::StartClientThread() {
    if (!m_started || m_thread.load()) return m_thread.load() != nullptr;
    auto* t = new CNetworkClientThread(this);
    if (!t->CreateThread(CREATE_SUSPENDED)) {
        delete t;
        GetGlobalData().LogSystemMessage(IDS_NET_CLIENT_THREAD_FAILED, LOG_COLOUR_ALARM);
        return false;
    }
    ++m_work;
    m_thread = t;
    t->ResumeThread();
    return true;
}

void CNetworkClient::ClientThreadProc() {
    if (m_started && !m_set.Messenger && m_server) CreateNetworkMessenger(m_server->Settings, m_set);
    while (!m_quit) {
        if (m_work > 0)
            RunCycle();
        else
            WaitForSingleObject(m_wake, 100);
    }
    ThreadExit();
}

void CNetworkClient::ThreadExit() {
    std::vector<CClientRules*> logged;
    {
        std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
        for (auto& kv : m_rules)
            if (kv.second->LoggedOn) logged.push_back(kv.second.get());
    }
    for (CClientRules* r : logged) {
        LogOff(r);
        ResetSession(r);
    }
    DestroyNetworkMessenger(m_set);
    m_set = CNetworkMessengerSet();
}

void CNetworkClient::RunCycle() {
    if (WaitForSingleObject(m_wake, m_cycleWait) == WAIT_OBJECT_0) Sleep(10);
    if (m_quit) return;
    if (m_set.Messenger) m_set.Messenger->DispatchMessages();
    {
        std::unique_lock<std::mutex> l(m_queryLock);
        if (m_queryPending) {
            l.unlock();
            RunTypeQuery();
        }
    }
    m_servedThisCycle.clear();
    ProcessInUseNotices();
    ServeQueues();
    ServeUnsubscribe();
    const bool read = ServeImmediate();
    const bool wrote = ServeWriteBack();
    ServePoll();
    CleanBlackList();
    // Every announcement woke the cycle, but the event keeps one wake for
    // many: what is left of a burst is served at the next cycle, not after
    // the cycle's full wait.
    if (WorkLeft(read, wrote)) SetEvent(m_wake);
}

bool CNetworkClient::WorkLeft(bool read, bool wrote) {
    {
        std::lock_guard<std::recursive_mutex> c(m_connLock);
        if (m_enabled && ((read && !m_immediate.empty()) || !m_unsubscribe.empty())) return true;
    }
    // Work that waits (for its subscription, its server, a write before it)
    // does not spin the cycle: only a list that moved asks for the next one.
    std::lock_guard<std::mutex> l(m_changedLock);
    return !m_changed.empty() || (wrote && !m_working.empty());
}

// ---------------------------------------------------------------------------
// Rules, use marks, black list.
CString CNetworkClient::ResolveAlias(const CString& server) const {
    std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
    auto it = Aliases.find(Key(server));
    return it == Aliases.end() ? server : it->second;
}

CClientRules* CNetworkClient::GetClientRules(const CString& name) {
    const CString server = ResolveAlias(name);
    std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
    auto& slot = m_rules[Key(server)];
    if (!slot) {
        slot = std::make_unique<CClientRules>(this);
        slot->CopyFrom(DefaultRules);
        slot->Name = server;
        if (IsLocalHostName(HostOf(server))) {
            slot->DefaultPingTime = 0;
            slot->defProtocol = 4;
        }
    }
    return slot.get();
}

BOOL CNetworkClient::SetServerInUse(const CString& name, BOOL inUse) {
    if (!m_started) return FALSE;
    CClientRules* r = GetClientRules(name);
    std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
    const bool dialUp = !IsLocalHostName(HostOf(r->Name)) && r->useRAS && !r->RASStation.IsEmpty();
    if (inUse) {
        ++r->InUseCount;
        if (!dialUp) return TRUE;
        CTCPIPRASStation* station = FindRASStation(r->RASStation);
        if (!station) {
            GetGlobalData().LogNetClientMessage(IDS_NET_CLIENT_RAS_MISSING, LOG_COLOUR_ALARM, r->RASStation, name);
            return FALSE;
        }
        if (r->InUseCount == 1) {
            CLockThreadPointer pin(m_rasThread.load());
            if (pin.IsPinned()) static_cast<CRASStationThreadManager*>(pin.Get())->CancelDisconnect(station);
        }
    } else if (r->InUseCount > 0) {
        --r->InUseCount;
        CTCPIPRASStation* station = dialUp && r->InUseCount == 0 ? FindRASStation(r->RASStation) : nullptr;
        if (station) {
            CLockThreadPointer pin(m_rasThread.load());
            if (pin.IsPinned()) static_cast<CRASStationThreadManager*>(pin.Get())->RequestDisconnect(station);
        }
    }
    return TRUE;
}

BOOL CNetworkClient::IsServerInUse(const CString& name) {
    if (!m_started) return FALSE;
    std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
    auto it = m_rules.find(Key(ResolveAlias(name)));
    if (it == m_rules.end() || it->second->InUseCount <= 0) return FALSE;
    return !(it->second->useRAS && !it->second->RASStation.IsEmpty()) || FindRASStation(it->second->RASStation);
}

BOOL CNetworkClient::UsesRASStation(const CString& name) {
    std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
    auto it = m_rules.find(Key(ResolveAlias(name)));
    return it != m_rules.end() && it->second->useRAS && !it->second->RASStation.IsEmpty();
}

void CNetworkClient::AddToBlackList(const CString& name) {
    const CString server = ResolveAlias(name);
    CString alias;
    {
        std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
        auto it = m_serverToAlias.find(Key(server));
        if (it != m_serverToAlias.end()) alias = it->second;
    }
    std::lock_guard<std::mutex> l(m_blackLock);
    const DWORD now = GetTickCount();
    auto put = [&](const CString& n) {
        for (auto& e : m_blackList)
            if (e.first == Key(n)) {
                e.second = now;
                return;
            }
        m_blackList.emplace_back(Key(n), now);
    };
    put(server);
    if (!alias.IsEmpty()) put(alias);
}

BOOL CNetworkClient::IsBlackListed(const CString& name, DWORD* listedAt) {
    const CString server = ResolveAlias(name);
    std::lock_guard<std::mutex> l(m_blackLock);
    for (auto& e : m_blackList)
        if (e.first == Key(server)) {
            if (listedAt) *listedAt = e.second;
            return TRUE;
        }
    return FALSE;
}

void CNetworkClient::CleanBlackList() {
    std::lock_guard<std::mutex> l(m_blackLock);
    const DWORD now = GetTickCount();
    for (auto it = m_blackList.begin(); it != m_blackList.end(); ++it)
        if (now - it->second > TimeCleanBlackList) {
            m_blackList.erase(it);
            return;
        }
}

int CNetworkClient::BlackListCount() {
    std::lock_guard<std::mutex> l(m_blackLock);
    return int(m_blackList.size());
}

int CNetworkClient::SessionCount() {
    std::lock_guard<std::mutex> l(m_sessionLock);
    return int(m_sessions.size());
}

// ---------------------------------------------------------------------------
// Variable connections.
void CNetworkClient::SetCycleWait() { m_cycleWait = m_polled.empty() ? kIdleWait : kBusyWait; }

bool CNetworkClient::GetConnection(CDBVariableObj* v, CNetConnection& out) {
    std::lock_guard<std::recursive_mutex> c(m_connLock);
    auto it = m_all.find(v);
    if (it == m_all.end()) return false;
    out = *it->second;
    return true;
}

void CNetworkClient::SetServerQuality(CClientRules* r, WORD quality) {
    std::lock_guard<std::recursive_mutex> c(m_connLock);
    for (CDBVariableObj* v : r->Connected) MarkLink(v, quality);
}

void CNetworkClient::MarkLink(CDBVariableObj* v, WORD quality) {
    {
        std::lock_guard<std::mutex> l(m_markLock);
        m_linkMarks[v] = quality;
    }
    v->SetQuality(quality, this, nullptr, nullptr);
}

void CNetworkClient::ForgetLinkMark(CDBVariableObj* v) {
    std::lock_guard<std::mutex> l(m_markLock);
    m_linkMarks.erase(v);
}

CString CNetworkClient::WriteBackState(CDBVariableObj* v) {
    WORD mark = QualityGood;
    {
        std::lock_guard<std::mutex> l(m_markLock);
        auto it = m_linkMarks.find(v);
        if (it != m_linkMarks.end()) mark = it->second;
    }
    // A value changed here while the link was down carries no quality of
    // its own: it goes as good, never with the failure mark.
    if (mark != QualityGood && v->GetQuality() == mark) {
        const WORD good = QualityGood;
        return VariableStateToXML(v, FALSE, &good);
    }
    return VariableStateToXML(v, FALSE);
}

void CNetworkClient::MarkInUse(CDBVariableObj*, CNetConnection& record) {
    if (record.InUse) return;
    record.InUse = true;
    CClientRules* r = GetClientRules(record.Server);
    if (++r->GuardCount == 1) {
        r->Guard = new CSetServerInUse(this, r->Name);
        r->GuardHeld = true;
        SetServerQuality(r, QualityNotConnected);
    }
}

void CNetworkClient::ReleaseInUse(CDBVariableObj*, CNetConnection& record) {
    if (!record.InUse) return;
    record.InUse = false;
    CClientRules* r = GetClientRules(record.Server);
    if (--r->GuardCount == 0) {
        delete r->Guard;
        r->Guard = nullptr;
        r->GuardHeld = false;
        SetServerQuality(r, QualityNotConnected);
    }
}

void CNetworkClient::ClearSubscriptions(CClientRules* r) {
    std::lock_guard<std::recursive_mutex> c(m_connLock);
    for (CDBVariableObj* v : r->Connected) {
        auto it = m_all.find(v);
        if (it != m_all.end()) it->second->Subscribed = false;
    }
}

BOOL CNetworkClient::ConnectVariable(CDBVariableObj* v, LPCTSTR server, LPCTSTR remote, BOOL synchronous,
                                     BOOL switchServer) {
    if (!v) return FALSE;
    DisconnectVariable(v);
    if (!m_enabled) return FALSE;
    if (m_server && !GetGlobalData().m_bSafeMode) {
        std::lock_guard<std::mutex> l(m_server->StartLock);
        if (!m_server->Messenger()) {
            m_server->StartedOnDemand = true;
            m_serverStartedByUs = true;
            m_server->StartThreads(nullptr, nullptr);
            m_server->ResumeThreads();
        }
    }
    CClientRules* r = nullptr;
    {
        std::lock_guard<std::recursive_mutex> c(m_connLock);
        StartClientThread();
        if (v->CurrentRemoteServer.IsEmpty()) v->NetTimeoutReported = false;
        auto it = m_all.find(v);
        CNetConnection* rec = it != m_all.end() ? it->second.get() : nullptr;
        std::unique_ptr<CNetConnection> fresh;
        if (!rec) {
            fresh = std::make_unique<CNetConnection>();
            rec = fresh.get();
        }
        if (!v->EnableNetworkClient) {
            if (server && *server) {
                rec->Server = server;
                v->RemoteServer = server;
            }
            if (v->RemoteServer.IsEmpty()) return FALSE;
            if (remote && *remote) rec->Remote = remote;
            if (rec->Remote.IsEmpty()) rec->Remote = v->GetFullName();
            rec->Priority = -1;
        } else {
            if (v->RemoteServer.IsEmpty()) return FALSE;
            rec->Remote = v->RemoteVariable.IsEmpty() ? v->GetFullName() : v->RemoteVariable;
            rec->Priority = v->NetPriority;
        }
        rec->Mode = v->NetMode;
        CString chosen = v->RemoteServer;
        if (switchServer && !v->CurrentRemoteServer.IsEmpty() && v->CurrentRemoteServer != v->BkRemoteServer &&
            !v->BkRemoteServer.IsEmpty())
            chosen = v->BkRemoteServer;
        rec->Server = chosen;
        v->CurrentRemoteServer = chosen;

        r = GetClientRules(chosen);
        rec->Last = GetTickCount();
        const bool usedElsewhere = v->InUseCount > 0;
        r->Connected.push_back(v);
        r->RemoteNames[Key(rec->Remote)] = v;
        MarkLink(v, QualityUncertain);
        v->SetInUse(TRUE, this, kNetworkClientUser, nullptr, TRUE);
        if (v->Database && std::find(m_listened.begin(), m_listened.end(), v->Database) == m_listened.end()) {
            m_listened.push_back(v->Database);
            v->Database->SetInUseListener(this);
        }
        if (fresh) m_all[v] = std::move(fresh);
        m_polled.push_back(v);
        m_pollPos = m_polled.size();
        if (usedElsewhere || synchronous) {
            MarkInUse(v, *rec);
            if (rec->Mode != 1 && !Contains(m_immediate, v)) m_immediate.push_back(v);
            SetEvent(m_wake);
        }
        SetCycleWait();
    }
    if (synchronous) {
        for (int i = 0; i < 50; ++i) {
            const WORD q = v->GetQuality();
            if (q != QualityUncertain && q != QualityNotConnected) break;
            SetEvent(m_wake);
            Sleep(100);
        }
    }
    return TRUE;
}

void CNetworkClient::DisconnectVariable(CDBVariableObj* v) {
    if (!m_enabled || !v) return;
    std::lock_guard<std::recursive_mutex> c(m_connLock);
    auto it = m_all.find(v);
    if (it == m_all.end()) return;
    CNetConnection& rec = *it->second;
    auto polled = std::find(m_polled.begin(), m_polled.end(), v);
    if (polled == m_polled.end()) return;  // not connected now
    v->SetInUse(FALSE, this, kNetworkClientUser, nullptr, TRUE);
    m_pollPos = 0;
    m_polled.erase(polled);
    if (rec.Subscribed) {
        Drop(m_immediate, v);
        if (!Contains(m_unsubscribe, v)) m_unsubscribe.push_back(v);
    }
    SetCycleWait();
    CClientRules* r = GetClientRules(rec.Server);
    r->Connected.erase(std::remove(r->Connected.begin(), r->Connected.end(), v), r->Connected.end());
    r->RemoteNames.erase(Key(rec.Remote));
    ReleaseInUse(v, rec);
    ForgetLinkMark(v);
}

void CNetworkClient::NotifyInUse(CDBVariableObj* v, bool inUse) {
    {
        // A notice that undoes one still waiting cancels it.
        std::lock_guard<std::mutex> l(m_inUseLock);
        auto it = m_inUseNotices.find(v);
        if (it != m_inUseNotices.end() && it->second != inUse)
            m_inUseNotices.erase(it);
        else
            m_inUseNotices[v] = inUse;
    }
    SetEvent(m_wake);
}

void CNetworkClient::OnVariableInUse(CDBVariableObj* v, bool inUse) {
    if (m_enabled && m_thread.load()) NotifyInUse(v, inUse);
}

void CNetworkClient::StopListening() {
    std::lock_guard<std::recursive_mutex> c(m_connLock);
    for (CDBVariableDoc* db : m_listened) db->RemoveInUseListener(this);
    m_listened.clear();
}

void CNetworkClient::ProcessInUseNotices() {
    std::map<CDBVariableObj*, bool> notices;
    {
        std::lock_guard<std::mutex> l(m_inUseLock);
        notices.swap(m_inUseNotices);
    }
    std::lock_guard<std::recursive_mutex> c(m_connLock);
    for (auto& [v, inUse] : notices) {
        if (std::find(m_polled.begin(), m_polled.end(), v) == m_polled.end()) continue;
        CNetConnection& rec = *m_all[v];
        if (inUse && !rec.InUse) {
            MarkInUse(v, rec);
            if (rec.Mode != 1 && !Contains(m_immediate, v)) m_immediate.push_back(v);
            SetEvent(m_wake);
        } else if (!inUse && rec.InUse) {
            ReleaseInUse(v, rec);
        }
    }
}

BOOL CNetworkClient::OnServerVariableChanged(int32_t session, const CString& remote) {
    CClientRules* r = nullptr;
    {
        std::lock_guard<std::mutex> l(m_sessionLock);
        auto it = m_sessions.find(uint32_t(session));
        if (it != m_sessions.end()) r = it->second;
    }
    if (!r) return FALSE;
    std::lock_guard<std::recursive_mutex> c(m_connLock);
    auto v = r->RemoteNames.find(Key(remote));
    if (v == r->RemoteNames.end()) return FALSE;
    auto rec = m_all.find(v->second);
    if (rec == m_all.end() || rec->second->Mode == 1) return FALSE;
    // A notice only asks for a read: a forged one can cost a poll, never a value.
    if (!Contains(m_immediate, v->second) && !Contains(m_unsubscribe, v->second)) {
        m_immediate.push_back(v->second);
        SetEvent(m_wake);
    }
    return TRUE;
}

BOOL CNetworkClient::IsSessionServer(int32_t session, const CString& host) {
    const uint32_t address = inet_addr(Narrow(host).c_str());
    std::lock_guard<std::mutex> l(m_sessionLock);
    auto it = m_sessionHosts.find(uint32_t(session));
    return it != m_sessionHosts.end() && it->second && it->second != INADDR_NONE && it->second == address;
}

void CNetworkClient::OnVariableChanged(CDBVariableObj* v, CPropertyBaseUpdater* changer) {
    if (changer == this || !m_enabled) return;
    {
        std::lock_guard<std::mutex> l(m_changedLock);
        if (Contains(m_changed, v) || Contains(m_working, v)) return;
        m_changed.push_back(v);
    }
    SetEvent(m_wake);
}

// The request for one variable with its failure handling; the connections
// lock is not held while it is sent.
void CNetworkClient::ServeVariable(CDBVariableObj* v, Serve kind, bool withMessage) {
    CNetConnection rec;
    if (!GetConnection(v, rec)) return;
    CClientRules* r = GetClientRules(rec.Server);
    if (!IsServerInUse(r->Name)) {
        MarkLink(v, QualityNotConnected);
        return;
    }
    if (!EnsureLoggedOn(r)) {
        MarkLink(v, QualityFailed);
        Failover(v);
        return;
    }
    BOOL ok = FALSE;
    bool subscribedNow = false;
    if (kind == Serve::Write || rec.Mode == 1) {
        ok = WriteVariable(r, v, rec.Remote, rec.Priority, nullptr);
    } else if (!rec.Subscribed) {
        ok = Subscribe(r, v, rec.Remote, rec.Priority);
        subscribedNow = ok;
    } else {
        ok = PollVariable(r, v, rec.Remote, r->defPriority);
    }
    {
        std::lock_guard<std::recursive_mutex> c(m_connLock);
        auto it = m_all.find(v);
        if (it != m_all.end()) {
            if (ok || !(kind == Serve::Read && rec.Mode == 1)) it->second->Last = GetTickCount();
            if (subscribedNow) it->second->Subscribed = true;
        }
    }
    if (!ok) {
        MarkLink(v, QualityFailed);
        Failover(v);
        return;
    }
    if (subscribedNow && withMessage)
        GetGlobalData().LogNetClientMessage(IDS_NET_CLIENT_SUBSCRIBED, LOG_COLOUR_INVERTED, r->Name, v->GetFullName(),
                                            rec.Remote);
    const bool writeOnly = rec.Mode == 1 && kind == Serve::Read;
    if (writeOnly || !v->NetEnableQuality) MarkLink(v, QualityGood);
}

void CNetworkClient::Failover(CDBVariableObj* v) {
    if (v->BkRemoteServer.IsEmpty()) return;
    if (IsBlackListed(v->BkRemoteServer) && v->CurrentRemoteServer != v->BkRemoteServer) return;
    ConnectVariable(v, nullptr, nullptr, FALSE, TRUE);
}

void CNetworkClient::ServeUnsubscribe() {
    CDBVariableObj* v = nullptr;
    CString remote, server;
    {
        std::lock_guard<std::recursive_mutex> c(m_connLock);
        if (m_unsubscribe.empty()) return;
        v = m_unsubscribe.front();
        m_unsubscribe.pop_front();
        auto it = m_all.find(v);
        if (it == m_all.end()) return;
        it->second->Subscribed = false;
        remote = it->second->Remote;
        server = it->second->Server;
    }
    StopMonitoring(GetClientRules(server), remote);
}

bool CNetworkClient::WritePending(CDBVariableObj* v) {
    std::lock_guard<std::mutex> l(m_changedLock);
    return Contains(m_changed, v) || Contains(m_working, v);
}

bool CNetworkClient::ServeImmediate() {
    CDBVariableObj* v = nullptr;
    bool guarded = false;
    {
        std::lock_guard<std::recursive_mutex> c(m_connLock);
        if (m_immediate.empty() || !m_enabled) return false;
        v = m_immediate.front();
        auto it = m_all.find(v);
        // A local change waiting to be written goes first once it can go:
        // reading now would only fetch the server's older value. Before the
        // subscription it cannot, and the subscription keeps the local value.
        if (WritePending(v) && it != m_all.end() && it->second->Subscribed) {
            m_immediate.pop_front();
            m_immediate.push_back(v);
            return false;
        }
        if (it != m_all.end()) {
            if (it->second->Mode != 1) MarkInUse(v, *it->second);
            guarded = GetClientRules(it->second->Server)->GuardHeld;
        }
    }
    if (guarded) ServeVariable(v, Serve::Read, true);
    std::lock_guard<std::recursive_mutex> c(m_connLock);
    Drop(m_immediate, v);
    m_servedThisCycle.push_back(v);
    return true;
}

bool CNetworkClient::ServeWriteBack() {
    CDBVariableObj* v = nullptr;
    {
        std::lock_guard<std::mutex> l(m_changedLock);
        m_working.insert(m_working.end(), m_changed.begin(), m_changed.end());
        m_changed.clear();
        if (m_working.empty()) return false;
        v = m_working.front();
        m_working.pop_front();
    }
    CNetConnection rec;
    if (!GetConnection(v, rec) || rec.Mode == 0) return true;
    {
        std::lock_guard<std::recursive_mutex> c(m_connLock);
        if (std::find(m_polled.begin(), m_polled.end(), v) == m_polled.end()) return true;
    }
    // Before the server confirmed the subscription the change waits: the
    // subscription keeps it and it is written after.
    if (!GetClientRules(rec.Server)->GuardHeld || !(rec.Subscribed || rec.Mode == 1)) {
        std::lock_guard<std::mutex> l(m_changedLock);
        m_working.push_back(v);
        return false;
    }
    ServeVariable(v, Serve::Write, false);
    return true;
}

void CNetworkClient::ServePoll() {
    CDBVariableObj* v = nullptr;
    CNetConnection rec;
    {
        std::lock_guard<std::recursive_mutex> c(m_connLock);
        for (size_t tried = 0; tried < m_polled.size() && !v; ++tried) {
            if (m_pollPos >= m_polled.size()) m_pollPos = 0;
            CDBVariableObj* candidate = m_polled[m_pollPos++];
            // A subscribed variable with a change to write waits for the
            // write; an unsubscribed one must subscribe first.
            if (std::find(m_servedThisCycle.begin(), m_servedThisCycle.end(), candidate) != m_servedThisCycle.end() ||
                Contains(m_immediate, candidate) || Contains(m_unsubscribe, candidate) ||
                (WritePending(candidate) && m_all[candidate]->Subscribed))
                continue;
            v = candidate;
        }
        if (!v) return;
        CNetConnection& live = *m_all[v];
        MarkInUse(v, live);
        rec = live;
    }
    CClientRules* r = GetClientRules(rec.Server);
    if ((GetTickCount() - rec.Last > r->NetworkClientTimeout || r->defProtocol == 4) && r->GuardHeld)
        ServeVariable(v, Serve::Read, false);
}

// ---------------------------------------------------------------------------
CNetClientVarChangedMonitor::~CNetClientVarChangedMonitor() = default;
int CNetClientVarChangedMonitor::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = u"Network Monitor";
    typeText = u"Network Monitor";
    return 0;
}
int CNetClientVarChangedMonitor::GetStateImage() { return 0; }
void CNetClientVarChangedMonitor::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}
CWdeDoc* CNetClientVarChangedMonitor::GetProjectDoc() { return m_pProject; }
