// The project's network client: rules per server, the black list of servers
// that did not answer, the client thread that logs on to servers and keeps
// local variables in step with variables of those servers, and the remote
// operations other threads hand to it.
#pragma once

#include "platform/platform.h"

#include "runtime/foundation/ThreadInterface.h"
#include "runtime/network/ClientRules.h"
#include "runtime/network/StationMessenger.h"
#include "runtime/rtdb/IORequester.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CNetworkServer;
class CNetworkClientThread;
class CNetworkClientCmd;
class CDBVariableObj;
class CDBVariableDoc;
class CTCPIPRASStation;
class CRASStationThreadManager;

// Keeps a server marked in use for the guard's lifetime.
class CSetServerInUse {
public:
    CSetServerInUse(CNetworkClient* client, const CString& server);
    ~CSetServerInUse();
    CSetServerInUse(const CSetServerInUse&) = delete;
    CSetServerInUse& operator=(const CSetServerInUse&) = delete;
    BOOL Result = FALSE;

private:
    CNetworkClient* m_client;
    CString m_server;
};

// One local variable that follows a variable of a server.
struct CNetConnection {
    CString Server;
    CString Remote;
    BYTE Mode = 2;  // 0 read only, 1 write only, 2 both
    signed char Priority = -1;
    DWORD Last = 0;
    bool Subscribed = false;
    bool InUse = false;
};

class CNetworkClient : public CPropertyBaseUpdater,
                       public CObject,
                       public CIORequester,
                       public CThreadInterface,
                       public IVariableInUseListener {
    DECLARE_DYNAMIC(CNetworkClient)
public:
    enum : UINT { QualityUncertain = 0x40, QualityNotConnected = 0x08, QualityFailed = 0x00, QualityGood = 0xC0 };

    explicit CNetworkClient(CWdeDoc* project = nullptr, CNetworkServer* server = nullptr);
    ~CNetworkClient() override;
    CNetworkClient(const CNetworkClient&) = delete;
    CNetworkClient& operator=(const CNetworkClient&) = delete;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 49; }
    // A local change of a connected variable, to be written back.
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    IDispatch* GetIDispatch(BOOL addRef) override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override { return m_pProject; }
    // Reads the client settings section; the runtime never writes it.
    void SerializeXML(markup::CMarkupArchive& ar);
    void SetServer(CNetworkServer* server) { m_server = server; }
    CNetworkServer* GetServer() const { return m_server; }

    // ---- Life cycle.
    BOOL StartThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) override;
    void ResumeThreads(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    void RequestStop(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL WaitStopped(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL PreStopNotice(BOOL flag) override;

    // ---- Servers (names may be aliases).
    CString ResolveAlias(const CString& server) const;
    CClientRules* GetClientRules(const CString& server);
    BOOL SetServerInUse(const CString& server, BOOL inUse);
    BOOL IsServerInUse(const CString& server);
    BOOL UsesRASStation(const CString& server);
    void AddToBlackList(const CString& server);
    BOOL IsBlackListed(const CString& server, DWORD* listedAt = nullptr);
    void CleanBlackList();
    int BlackListCount();
    void ForgetConfiguredRules(CClientRules* rules);

    // ---- Variable connections.
    BOOL ConnectVariable(CDBVariableObj* variable, LPCTSTR server, LPCTSTR remote, BOOL synchronous, BOOL switchServer);
    void DisconnectVariable(CDBVariableObj* variable);
    BOOL OnServerVariableChanged(int32_t session, const CString& remote);
    // The host (a dotted address) is the server that gave the session: the
    // address its rules' name had when the session began.
    BOOL IsSessionServer(int32_t session, const CString& host);
    // The variable database's notice that a connected variable came into or
    // went out of use.
    void NotifyInUse(CDBVariableObj* variable, bool inUse);
    // The database's side: taken while the client runs.
    void OnVariableInUse(CDBVariableObj* variable, bool inUse) override;
    bool GetConnection(CDBVariableObj* variable, CNetConnection& out);

    // ---- Requests (client thread).
    BOOL EnsureLoggedOn(CClientRules* rules);
    BOOL LogOn(CClientRules* rules);
    void LogOff(CClientRules* rules);
    BOOL Subscribe(CClientRules* rules, CDBVariableObj* variable, const CString& remote, signed char priority);
    BOOL PollVariable(CClientRules* rules, CDBVariableObj* variable, const CString& remote, signed char priority);
    BOOL FetchVariableState(CClientRules* rules, CDBVariableObj* variable, const CString& remote, signed char priority,
                            DWORD code);
    void StopMonitoring(CClientRules* rules, const CString& remote);
    // Runs between the changed-meanwhile check of a subscription or poll and
    // its store of the server's state (tests make the race happen there).
    void SetStateStoreHook(std::function<void(CDBVariableObj*)> hook) { m_stateStoreHook = std::move(hook); }
    BOOL WriteVariable(CClientRules* rules, CDBVariableObj* variable, const CString& remote, signed char priority,
                       const CString* state);
    BOOL GetRemoteVariableType(CClientRules* rules, const CString& name, WORD& type, BOOL noLogOn);
    BOOL RunRemoteScript(CClientRules* rules, const CString& script, BOOL stop);
    BOOL FireRemoteEvent(CClientRules* rules, const CString& event);
    BOOL AskAlarmAreaState(CClientRules* rules, const CString& area, int kind);

    // ---- Remote operations other threads hand to the client thread.
    BOOL QueueRunScript(const CString& server, const CString& script, DWORD timeout);
    BOOL QueueStopScript(const CString& server, const CString& script);
    BOOL QueueFireEvent(const CString& server, const CString& event);
    BOOL GetRemoteAlarmAreaState(const CString& server, const CString& area, int kind, DWORD timeout);
    BOOL GetDynamicVariable(const CString& server, const CString& name, WORD& type, BOOL noLogOn);

    // ---- The client thread's body.
    bool StartClientThread();
    void ClientThreadProc();
    void RunCycle();
    bool IsStarted() const { return m_started.load(); }
    bool IsEnabled() const { return m_enabled.load(); }
    DWORD CycleWait() const { return m_cycleWait.load(); }
    int SessionCount();
    // The client thread's messenger and transports (null while stopped).
    const CNetworkMessengerSet& MessengerSet() const { return m_set; }

    // ---- Settings.
    CClientRules DefaultRules{nullptr};
    DWORD TimeCleanBlackList = 60000;
    // A listed server is asked again after this long at the most, so that a
    // station that restarts is found again within seconds; until then its
    // requests fail at once.
    static constexpr DWORD kLogOnRetryMs = 2000;
    std::vector<CClientRules*> ConfiguredRules;
    std::map<std::u16string, CString> Aliases;  // alias -> server

    CNetworkClientCmd* Automation = nullptr;

    // ---- Dial-up stations (RasStation.cpp): owned, in file order.
    std::vector<CTCPIPRASStation*> RASStations;
    CTCPIPRASStation* FindRASStation(const CString& name);
    void ForgetRASStation(CTCPIPRASStation* station);
    CRASStationThreadManager* GetRASThread() const { return m_rasThread.load(); }
    CDBVariableDoc* GetVariableDatabase();

private:
    friend class CNetworkClientThread;
    // 1 when a reply came. Once a stop is requested, a send that ends
    // without one is the station's own doing: neither it nor the callers'
    // time-out is logged against the server.
    int Send(CClientRules* rules, MsgConnect::MCMessage& m, const CString& text, bool publish, CString* reply);
    bool StoppedByUs(int code) const;
    bool UnusableAddress(CClientRules* r);
    void ResetSession(CClientRules* rules);
    // A request that names a resource of the server (a script, an event):
    // a failed send ends the session and blacklists the server; a refusal is
    // logged with the name.
    BOOL SendResourceRequest(CClientRules* rules, MsgConnect::MCMessage& m, const CString& name);
    void LogOnce(CClientRules* rules, UINT id, int colour, const CString& a, const CString& b = CString());
    void ClearSubscriptions(CClientRules* rules);
    void MarkInUse(CDBVariableObj* variable, CNetConnection& record);
    void ReleaseInUse(CDBVariableObj* variable, CNetConnection& record);
    void SetServerQuality(CClientRules* rules, WORD quality);
    // The qualities the client sets itself mark the link, not the value.
    void MarkLink(CDBVariableObj* v, WORD quality);
    void ForgetLinkMark(CDBVariableObj* v);
    // The state text of a write-back: a link mark still on the variable
    // does not travel as the value's quality.
    CString WriteBackState(CDBVariableObj* v);
    void SetCycleWait();
    // Serves one variable with a request; false when the request failed.
    enum class Serve { Read, Write };
    void ServeVariable(CDBVariableObj* v, Serve kind, bool withMessage);
    void Failover(CDBVariableObj* v);
    void ProcessInUseNotices();
    void StopListening();
    void ServeQueues();
    void ServeUnsubscribe();
    // True when a variable left its list (served, or dropped as not to be).
    bool ServeImmediate();
    bool WritePending(CDBVariableObj* v);
    bool ServeWriteBack();
    bool WorkLeft(bool read, bool wrote);
    void ServePoll();
    void RunTypeQuery();
    void ThreadExit();
    void ClearAll();
    BOOL WaitForQueue(CClientRules* rules, int queue, std::mutex& lock, const CString& name, DWORD timeout);
    BOOL QueueName(const CString& server, int queue, const CString& name, DWORD timeout);

    CWdeDoc* m_pProject;
    CNetworkServer* m_server;
    std::atomic<bool> m_started{false}, m_enabled{false}, m_quit{false}, m_serverStartedByUs{false};
    CWaitText m_waitText;

    mutable std::recursive_mutex m_rulesLock;
    std::map<std::u16string, std::unique_ptr<CClientRules>> m_rules;
    std::map<std::u16string, CString> m_serverToAlias;
    bool m_queueFlags[4] = {};

    std::mutex m_blackLock;
    std::vector<std::pair<std::u16string, DWORD>> m_blackList;

    std::mutex m_sessionLock;
    std::map<uint32_t, CClientRules*> m_sessions;
    std::map<uint32_t, uint32_t> m_sessionHosts;  // the server's IPv4 address, network order; 0: none

    std::mutex m_flightLock;
    MsgConnect::MCMessage* m_inFlight = nullptr;

    std::recursive_mutex m_connLock;
    std::map<CDBVariableObj*, std::unique_ptr<CNetConnection>> m_all;
    std::vector<CDBVariableObj*> m_polled;
    size_t m_pollPos = 0;
    std::deque<CDBVariableObj*> m_immediate, m_unsubscribe;
    std::vector<CDBVariableObj*> m_servedThisCycle;

    std::mutex m_changedLock;
    std::deque<CDBVariableObj*> m_changed, m_working;

    std::mutex m_markLock;
    std::function<void(CDBVariableObj*)> m_stateStoreHook;
    std::map<CDBVariableObj*, WORD> m_linkMarks;

    std::mutex m_inUseLock;
    std::map<CDBVariableObj*, bool> m_inUseNotices;
    std::vector<CDBVariableDoc*> m_listened;  // under the connections lock

    std::mutex m_scriptLock, m_eventLock, m_areaLock;

    std::mutex m_typeLock;
    std::map<std::u16string, WORD> m_typeCache;

    void ReadRASStations(markup::CMarkupArchive& ar);
    void StartRASThread();
    void DeleteRASStations();
    void StopRASStations();
    std::atomic<CRASStationThreadManager*> m_rasThread{nullptr};

    std::atomic<CNetworkClientThread*> m_thread{nullptr};
    std::atomic<LONG> m_work{0};
    HANDLE m_wake = nullptr;
    std::atomic<DWORD> m_cycleWait{2000};
    CNetworkMessengerSet m_set;

    // The type query handed to the client thread, one at a time.
    std::mutex m_queryCallLock, m_queryLock;
    HANDLE m_queryDone = nullptr;
    bool m_queryPending = false;
    CString m_queryServer, m_queryName;
    WORD m_queryType = 0;
    BOOL m_queryNoLogOn = FALSE, m_queryResult = FALSE;
};

// The automation objects' hand-over when their target goes (see
// NetworkClientAutomation.cpp).
void ReleaseRulesAutomation(CClientRules* rules);
void ReleaseClientAutomation(CNetworkClient* client);

class CNetClientVarChangedMonitor : public CPropertyBaseUpdater, public CObject, public CIORequester {
    DECLARE_DYNAMIC(CNetClientVarChangedMonitor)
public:
    CNetClientVarChangedMonitor() = default;
    ~CNetClientVarChangedMonitor() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;

    CWdeDoc* m_pProject = nullptr;
};
