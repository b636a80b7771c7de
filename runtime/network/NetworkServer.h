// The station's network server: the project's network services settings,
// the server messenger with its transports, the main thread and worker pool,
// the client sessions with their log-on check and the quarantine of
// misbehaving hosts.
#pragma once

#include "platform/platform.h"

#include "runtime/foundation/ThreadInterface.h"
#include "runtime/msgconnect/MCInetTransport.h"
#include "runtime/msgconnect/MCMessenger.h"
#include "runtime/network/MessageText.h"
#include "runtime/network/NetSourceMonitor.h"
#include "runtime/network/NetworkSettings.h"
#include "runtime/network/ServeLock.h"
#include "runtime/network/StationMessenger.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VersionSerializer;
class CClientRules;
class CDBVariableDoc;
class CDBVariableObj;
class CNetServerThread;
class CNetworkServerCmd;

namespace markup {
class CMarkupArchive;
}

// What the server asks of its project (the project document implements it).
class INetworkProject {
public:
    virtual ~INetworkProject() = default;
    virtual CString GetProjectFileName() = 0;
    // The project's users: name and password, with the permission of an
    // alternate password; false when the log-on is refused.
    virtual bool CheckUserLogon(const CString& user, const CString& password, bool alternatePassword,
                                CNetUser& found) = 0;
    virtual bool FindUser(const CString& name, CNetUser& found) = 0;
    // The session's user as it is now (level, mask, credential); false when
    // it is disabled or gone. Asked at every request a session makes.
    virtual bool CurrentUser(const CNetUser& session, CNetUser& now) { return FindUser(session.Name, now); }
    // The account a typed name is checked against ("domain\user" and
    // "user@domain" name the user); known: the project has it.
    virtual CString LogOnAccount(const CString& typed, bool& known);
    virtual bool PasswordManagement() = 0;
    virtual bool IsChildProject() = 0;
    virtual CDBVariableDoc* GetVariableDatabase() = 0;
    // The project user's password for a proxy log-on (SOCKSUSer).
    virtual bool GetUserPassword(const CString&, CString&) { return false; }
    // A server notice that a variable a client station subscribed changed.
    virtual bool OnServerVariableChanged(int32_t, const CString&) { return false; }
    // The host (a dotted address) is the server that holds the client's
    // session: only its notices make their connection a logged-on one.
    virtual bool IsSessionServer(int32_t, const CString&) { return false; }
    // The runtimes running on this computer, this one included.
    virtual int RunningInstances() { return 1; }

    // ---- What the request families ask of the project.
    // A "System" event message (targets: 1 printer, 2 historical log, 4
    // output window).
    virtual void AddSysLogMessage(const CString&, int) {}
    // The folder of the network user activity logs, ending with a separator;
    // empty: no activity logs.
    virtual CString GetNetworkUserLogPath() { return CString(); }
    // The user's map of accessible variables (job kind 1 builds it).
    virtual bool HasUserVariableMap(const CNetUser&) { return true; }
    virtual void BuildUserVariableMap(const CNetUser&) {}
    // The user's readable variables for a client type (empty text), or the
    // elements or members of the named variable: 1 complete, 0 cut or no map
    // yet, -1 unknown or neither array nor structure.
    virtual int GetVariableListText(const CNetUser&, CString& text, uint32_t, int32_t) {
        text.Empty();
        return 1;
    }
    // Alarms: observers are told of every threshold change (slot 6); with a
    // list, it is filled with the current thresholds.
    virtual void RegisterAlarmObserver(CPropertyBaseUpdater*, std::deque<CAlarmThresholdObject*>*) {}
    virtual void UnregisterAlarmObserver(CPropertyBaseUpdater*) {}
    virtual bool HasSoundingAlarms(const CNetUser*) { return false; }
};

using CSourceMap = std::map<std::u16string, CNetSourceMonitor*>;

class CNetworkServer : public CPropertyBaseUpdater, public CThreadInterface {
public:
    explicit CNetworkServer(CWdeDoc* project, INetworkProject* link = nullptr);
    ~CNetworkServer() override;
    CNetworkServer(const CNetworkServer&) = delete;
    CNetworkServer& operator=(const CNetworkServer&) = delete;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override { return m_pProject; }
    // The script object, made on first request (NetworkServerAutomation.cpp).
    IDispatch* GetIDispatch(BOOL addRef) override;
    void SerializeXML(markup::CMarkupArchive& archive);
    void SetProjectLink(INetworkProject* link) { m_link = link; }
    INetworkProject* GetProjectLink() const { return m_link; }

    // ---- Life cycle.
    BOOL StartThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) override;
    void ResumeThreads(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    void RequestStop(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL WaitStopped(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL PreStopNotice(BOOL) override { return TRUE; }
    void CreateOwnMessenger();
    void ReleaseAll();

    // ---- Version exchange on connect.
    CString GetServerVersionText() const;
    void ReadClientVersion(const CString& text);
    // Whether the connect reply carries the server's record: not for a kept
    // client record whose numbers are all 0.
    bool ShouldAnswerVersion() const;
    const VersionSerializer* GetClientVersion() const { return m_clientVersion.get(); }

    // The messaging address of a server the client reaches with these rules;
    // empty when none can be formed.
    CString BuildRemoteAddress(const CClientRules& rules) const;

    // ---- Sources (main thread).
    CNetSourceMonitor* AddSource(const CString& address, CSourceMap& map, int32_t proposed);
    CNetSourceMonitor* FindSource(const CString& address, int32_t number);
    // shared: a read under the shared serve lock, which changes nothing; a
    // refusal then asks for the judgement under the exclusive lock.
    BOOL CheckSourceRequest(CNetSourceMonitor* source, MsgConnect::MCMessage* request, bool shared = false);
    // The session's user's current rights taken over; false when the user no
    // longer holds (the session is then removed, unless shared).
    bool FollowSessionUser(CNetSourceMonitor* source, bool shared);
    void RemoveSource(CNetSourceMonitor* source, BOOL fromMaps);
    void CheckInactiveSources();
    void ClearSourceMap(CSourceMap& map);
    int ActiveSourceCount() const;
    NetClientCounts CountClients() const;
    // The counts of the last housekeeping pass, for other threads.
    NetClientCounts PublishedCounts() const;
    CSourceMap& MapForAddress(const CString& address);
    CString UserNameOf(const CNetSourceMonitor* s) const;
    // Sources one host may hold: a quarter of MaxNumberConnectedClients, at
    // most MaxSourcesPerHost, at least 1.
    uint32_t SourcesPerHost() const;
    // The program's bounds per far host (no project setting): the sources it
    // may hold, and the connections it may hold open on a listening
    // transport, logged on or not (read at start). A gateway host with more
    // clients, or a benchmark on loopback, raises them.
    std::atomic<uint32_t> MaxSourcesPerHost{64};
    std::atomic<uint32_t> ConnectionsPerHost{32};
    // Connections that have not logged on, from all hosts (past it the
    // oldest of them is dropped), and the time a connection has to log on,
    // ms (read at start; 0: no bound).
    std::atomic<uint32_t> UnauthenticatedConnections{64};
    std::atomic<uint32_t> LogOnTimeLimit{15000};
    // Connections one session makes logged-on ones (read at start); its
    // requests over further ones are served, but those stay bounded as
    // connections that have not logged on.
    std::atomic<uint32_t> ConnectionsPerSession{4};

    // ---- Hosts (any thread; the host lock guards the banned list and the
    // refused log-ons, the refusal lock the refused connections). A host is
    // the address the transport reports for the far end, never a frame's
    // claim.
    enum class Admission {
        Admitted,
        Banned,  // on the banned list: 101
        Blocked,  // BannedIPList, the transport's address range: banned now
        Unjudged,  // names no address that can be judged: no answer
    };
    // The verdict on a message's source address; the host is set in every
    // case, the source map when admitted.
    Admission JudgeSource(const CString& address, CString& host, CSourceMap*& map);
    void BanSource(CNetSourceMonitor* source);
    void BanSourceName(const CString& host);
    bool IsBanned(const CString& host) const;
    // The quarantine ends: false when nobody was banned.
    bool ClearBannedSources();
    // Refused log-ons are counted per host and account. Locked: the account
    // is refused from that host without a check, for a while after repeated
    // failures, or because the table has no room for another host's
    // guesses (they could not be counted).
    bool LogOnLocked(const CString& host, const CString& account, bool known);
    // The source's refused log-on; the lock-out when there were too many.
    void LogOnFailed(CNetSourceMonitor* source, const CString& host, const CString& account, bool known);
    // all: every record that locks nothing now (the quarantine's cleaning);
    // else room is made among the records that guard nothing.
    void ForgetLogOnFailures(bool all);
    size_t LogOnRecordCount() const;
    // Records of refused log-ons kept before room is made (records of made-up
    // names and of nothing go then; accounts' counts stay, up to sixteen
    // times this, past which hosts without a record are refused unchecked).
    std::atomic<uint32_t> LogOnRecordLimit{4096};
    // A listening transport refused or dropped a connection of the host (or
    // the server a source it could not judge); counted, not logged.
    enum : int { kRefusedUnjudged = MsgConnect::rfRefusalKinds, kRefusalKinds };
    void CountRefusedConnection(const CString& host, int why);
    // One line per host for a period that has ended, at most a few hosts'
    // and one for the rest (housekeeping); force: the period ends now.
    void ReportRefusedConnections(bool force = false);
    std::atomic<uint32_t> RefusalReportPeriod{30000};
    // A host's first few sources of a report period are told line by line
    // (accepted, or refused at a limit); the rest of a flood of log-ons is
    // counted and told in one line when the period ends (housekeeping).
    static constexpr uint32_t kSourceLinesPerHost = 5;
    bool TellSourceLine(const CString& host, bool refused);
    void ReportUntoldSources(bool force = false);

    // ---- Requests (main thread): the default handler of the queue "MSQ".
    // handled stays false for what is no request (the sender gets result 0).
    static void HandleRequest(MsgConnect::MCQueue* queue, MsgConnect::MCMessage* message, bool& handled);
    // The frame for this server's queue (HandleRequest after the queue map).
    void ServeRequest(MsgConnect::MCMessage* message, bool& handled);
    // A read's value record, written once the serve lock is left.
    struct LateValue {
        CDBVariableObj* variable = nullptr;
        bool native = false;
    };
    // The rest of it under the serve lock: raw is the transport's address
    // text of the request's far end. late: the read's value record may wait.
    // shared: the lock is shared with other reads; false, with nothing done,
    // when the request needs it alone (any path but an admitted read).
    bool ServeSourceRequest(const CString& raw, MsgConnect::MCMessage* message, bool& handled, LateValue* late,
                            bool shared = false);
    // What a source's verdict rests on changed: a source was added or
    // removed, a host banned or the bans cleared. The verdict a connection's
    // thread keeps for its next read is judged again after it (the settings
    // it read are compared on every read).
    static void SourcesChanged();
    // The server that owns a request queue (the process-wide queue map).
    static CNetworkServer* ServerOfQueue(MsgConnect::MCQueue* queue);
    static void MapQueue(MsgConnect::MCQueue* queue, CNetworkServer* server);
    // Runs on the main thread for every admitted request before its family
    // serves it; tests hold the thread here to order it against a stop.
    std::function<void(CNetSourceMonitor*, MsgConnect::MCMessage*)> RequestHook;
    // An admitted request of a checked source to the family of its code.
    void ServeAdmitted(CNetSourceMonitor* source, MsgConnect::MCMessage* message, bool& handled,
                       LateValue* late = nullptr);
    // The request families; each sets handled as its first step and leaves
    // it false for a code it does not serve.
    void HandleConnect(CNetSourceMonitor* source, MsgConnect::MCMessage* message, bool& handled);
    void HandleLogOff(CNetSourceMonitor* source, MsgConnect::MCMessage* message, bool& handled);
    void HandleVariableRequest(CNetSourceMonitor* source, MsgConnect::MCMessage* message, bool& handled,
                               LateValue* late = nullptr);
    void HandleAlarmRequest(CNetSourceMonitor* source, MsgConnect::MCMessage* message, bool& handled);
    void HandleRemoteViewRequest(CNetSourceMonitor* source, MsgConnect::MCMessage* message, bool& handled);
    void HandleProjectServiceRequest(CNetSourceMonitor* source, MsgConnect::MCMessage* message, bool& handled);
    // The job handshake of a long request. Neither flag: storeParameters
    // runs, the kind is queued and the answer is 5 (false). Requested, not
    // done: 5 again and the workers are woken (false). Done: both flags are
    // cleared and the caller delivers the result (true).
    template <class Store>
    bool JobHandshake(CNetSourceMonitor* s, ServerJobKind kind, MsgConnect::MCMessage* m, Store&& storeParameters) {
        if (!s->IsJobRequested(kind)) {
            storeParameters();
            s->SetJobDone(kind, false);
            s->SetJobRequested(kind, true);
            QueueJob(s, kind);
            m->Result = 5;
            return false;
        }
        if (!s->IsJobDone(kind)) {
            WakeWorkers();
            m->Result = 5;
            return false;
        }
        s->ClearJob(kind);
        return true;
    }
    // A watched variable changed (any thread).
    // A source's own write is posted to the other sources only.
    void QueueVariableChange(CDBVariableObj* variable, CNetSourceMonitor* writer = nullptr);
    // A source polled the variable: its next change is posted again.
    void ForgetAnnounced(CDBVariableObj* variable);
    void PostVariableChanged(CSourceMap& map, CDBVariableObj* variable);
    // The name a change post carries: "parent:member" for a member.
    static CString PostedName(CDBVariableObj* variable);
    // Posts one message to a source's reply address (1008, 1010, 1020, 1021,
    // 1032); false when it could not be sent.
    bool PostToSource(CNetSourceMonitor* s, uint32_t code, const CString* text);
    static void OnPostTimeout(uintptr_t server, MsgConnect::MCMessage* post);

    // ---- Workers.
    void QueueJob(CNetSourceMonitor* source, ServerJobKind kind);
    CNetSourceMonitor* TakeReadySource();
    void ReleaseSource(CNetSourceMonitor* source);
    BOOL UnscheduleSource(CNetSourceMonitor* source);
    void WakeWorkers();
    // The server's job lock: pending kinds of every source and the ready list.
    std::mutex& JobLock() { return m_scheduleLock; }
    int GetWorkerCount() const { return int(m_workers.size()); }
    // The worker pool size and the transport pools' minimum for a setting.
    static int WorkerPoolSize(int32_t setting, int processors);
    static int TransportPoolSize(int32_t setting, int processors);

    // ---- Threads' bodies.
    void ServerThreadProc();
    // A main thread whose loop ended without a stop brings the server down
    // and, after RestartPause ms, up again; a stop of the project meanwhile
    // cancels the restart.
    void RestartAfterFailure();
    std::atomic<DWORD> RestartPause{60000};
    // The first lock-out of a user name from one host after more than
    // NetworkMaxFailsNum refused log-ons, ms; each further one doubles it.
    std::atomic<DWORD> LogOnLockout{10000};
    // Runs on the main thread at every pass of its loop; tests make it throw.
    std::function<void()> LoopHook;
    void ServerLoop();
    void Housekeeping();
    // Deletes one activity log older than CleanUserLogFile days, at most once
    // a day; never in the project's own folder. now: a FILETIME count, 0 for
    // the current time.
    void CleanUserLogFolder(ULONGLONG now = 0);
    void WorkerThreadProc(int index);

    CNetworkServicesSettings Settings;
    CSourceMap TCPSources, UDPSources, HTTPSources, LocalSources;
    bool StartedOnDemand = false;
    // True when the project's client will start this disabled server on demand.
    std::function<bool()> StartedByClient;
    CNetworkServerCmd* Automation = nullptr;
    std::mutex StartLock;
    MsgConnect::MCMessenger* Messenger() const { return m_messenger; }
    MsgConnect::MCSocketTransport* TCPTransport() const { return m_tcp; }
    // The transport the server's own posts (change notices) leave by.
    MsgConnect::MCSocketTransport* NoticeTransport() const { return m_own.TCP; }
    CString UnknownUserName() const { return m_unknownUser; }
    DWORD WorkerWaitTimeout() const { return m_workerWait.load(); }

    // Transports whose port was taken at the start, sending meanwhile (main
    // thread once started).
    bool WaitsForItsPort() const { return m_portsWaited.load() != 0; }

private:
    void ReportServices(UINT id);
    const char16_t* TransportName(const MsgConnect::MCBaseTransport* t) const;
    unsigned PortOf(const MsgConnect::MCBaseTransport* t) const;
    // Each transport whose port was taken tries to listen again.
    void ListenAgain();
    std::vector<MsgConnect::MCInetTransport*> m_notListening;
    std::atomic<int> m_portsWaited{0};
    void ConfigureInetTransport(MsgConnect::MCInetTransport& transport, const CNetTransportSettings& settings,
                                uint32_t inactivity, int processors);
    CString ServerMappingName() const;
    CString ProjectFileName() const;
    void ReplyText(MsgConnect::MCMessage* m, uint32_t result, const CString& text);
    CDBVariableObj* LookupVariable(const CString& name) const;
    // Published to the server and open to the source's user.
    bool MayAccess(const CNetSourceMonitor* s, const CDBVariableObj* v, bool write) const;
    CString ValueForSource(const CNetSourceMonitor* s, CDBVariableObj* v) const;
    static CString ValueText(CDBVariableObj* v, bool native);
    uint32_t WriteVariable(CNetSourceMonitor* s, const CString& name, const CString& value);
    bool HostAllowed(const CString& host, const CNetTransportSettings& transport) const;
    bool IsListed(const CNetSourceMonitor* s) const;
    void AddDeferred(CNetSourceMonitor* s);
    void DestroySource(CNetSourceMonitor* s);

    CWdeDoc* m_pProject;
    INetworkProject* m_link;
    std::unique_ptr<VersionSerializer> m_clientVersion;

    MsgConnect::MCMessenger* m_messenger = nullptr;
    MsgConnect::MCQueue* m_queue = nullptr;
    // What the requests are served from (the sources, the bans, the log-on
    // records, every member said to be the main thread's) is the main
    // thread's under this lock: it holds it for each pass of its loop. A
    // connection's thread that answers a variable read itself (without the
    // two hand-overs to the main thread and back) shares it with the other
    // connections' reads when the read is admitted as it stands, and holds
    // it alone for every other outcome.
    CServeLock m_serveLock;
    std::atomic<bool> m_serving{false};  // changed under m_serveLock alone: the main thread's loop runs
    struct DirectReads : MsgConnect::MCDirectDispatch {
        explicit DirectReads(CNetworkServer& s) : server(s) {}
        bool Wants(const MsgConnect::MCQueue* queue, const MsgConnect::MCMessage& m) override;
        bool Enter() override;
        void Leave() override;
        CNetworkServer& server;
    } m_directReads{*this};
    MsgConnect::MCSocketTransport* m_tcp = nullptr;
    CNetworkMessengerSet m_transports;  // the listening transports and their transformers; no messenger
    MsgConnect::MCRouter* m_router = nullptr;
    CNetworkMessengerSet m_own;

    HANDLE m_changesQueued = nullptr, m_stop = nullptr, m_mainEnded = nullptr, m_jobQueued = nullptr;
    CNetServerThread* m_main = nullptr;
    std::atomic<bool> m_resumed{false};  // the threads of this start run
    // The restart: cancelled by any stop from outside the restarting thread;
    // the lock keeps a stop and a restart from running into each other. A
    // main thread that released its server is joined by the next release.
    bool OnRestartingThread() const { return m_restartingThread.load() == GetCurrentThreadId(); }
    HANDLE m_restartCancel = nullptr;
    std::recursive_mutex m_restartLock;
    std::atomic<DWORD> m_restartingThread{0};
    CNetServerThread* m_retiredMain = nullptr;
    std::vector<CNetServerThread*> m_workers;
    std::vector<HANDLE> m_workerEnded;
    std::atomic<DWORD> m_workerWait{86400000};
    uint32_t m_quarantineTicks = 720;
    uint32_t m_housekeepingCount = 0;
    mutable std::mutex m_publishedLock;
    NetClientCounts m_published;
    DWORD m_lastHousekeeping = 0;
    DWORD m_stopTick = 0;
    CWaitText m_waitText;
    CString m_unknownUser = u"<Unknown>";
    // The main thread and worker 0 clean; whoever finds the lock taken skips.
    std::mutex m_logCleaningLock;
    ULONGLONG m_lastLogCleaning = 0;  // under m_logCleaningLock

    std::mutex m_changeLock;
    // New changes, to post, announced (posted, not polled since).
    std::deque<CDBVariableObj*> m_pendingChanges, m_workChanges, m_announced;
    std::map<CDBVariableObj*, CNetSourceMonitor*> m_changeWriter;  // under m_changeLock
    std::mutex m_scheduleLock;
    std::deque<CNetSourceMonitor*> m_pendingSources;
    std::mutex m_deferredLock;
    std::deque<CNetSourceMonitor*> m_deferred;
    // The hosts: banned ones, and refused log-ons per host and account,
    // however the name was spelt.
    mutable std::mutex m_hostLock;
    std::vector<CString> m_banned;  // under m_hostLock
    struct LogOnFailures {
        uint8_t count = 0;  // since the last lock-out
        uint8_t lockouts = 0;  // each doubles the next lock
        bool known = false;  // an account of the project
        DWORD lockedAt = 0, lockedFor = 0;
    };
    std::map<std::u16string, LogOnFailures> m_logOnFailures;  // under m_hostLock
    bool m_logOnTableFullTold = false;  // under m_hostLock; once a quarantine
    void MakeLogOnRoom();  // under m_hostLock
    bool m_refusedAsBanned = false;  // the last log-on check met a locked name (main thread)
    // Counts per host of one report period: the hosts kept are bounded, the
    // others add up in one number.
    template <class Counts>
    struct HostPeriod {
        std::map<std::u16string, Counts> hosts;
        uint64_t other = 0;  // of hosts past those kept
        DWORD start = 0;
        // The host's counts, made while there is room; null when there is none.
        Counts* Find(const std::u16string& host, size_t kept) {
            if (hosts.empty() && !other) start = GetTickCount();
            auto it = hosts.find(host);
            if (it != hosts.end()) return &it->second;
            if (hosts.size() >= kept) return nullptr;
            return &hosts.emplace(host, Counts{}).first->second;
        }
        // Takes the period when it is over (or forced) and holds anything;
        // the counts start again.
        bool Take(bool force, DWORD period, HostPeriod& taken) {
            if (hosts.empty() && !other) return false;
            if (!force && DWORD(GetTickCount() - start) < period) return false;
            taken.hosts.swap(hosts);
            taken.other = other;
            taken.start = start;
            other = 0;
            return true;
        }
    };
    // Refused connections of the current period, per host.
    struct RefusedCounts {
        uint32_t n[kRefusalKinds] = {};
    };
    std::mutex m_refusalLock;
    HostPeriod<RefusedCounts> m_refused;  // under m_refusalLock; other: connections
    struct SourceLines {
        uint32_t told = 0, accepted = 0, refused = 0;  // the last two: not told
    };
    HostPeriod<SourceLines> m_sourceLines;  // under m_refusalLock; other: untold lines
    // A flood's connections are gone: the allocator gives back what it kept
    // (main thread).
    uint32_t m_connectionPeak = 0;
    void TrimAfterFlood();
    static void OnConnectionRefused(void* server, MsgConnect::MCInetTransport*, const char* host,
                                    MsgConnect::MCRefusal why);
    // A change notice from another station's server, its host admitted.
    void ServeChangeNotice(MsgConnect::MCMessage* message, const CString& host);
    // A read served by the verdict its connection's thread kept from its
    // last read; false, with nothing done, when that verdict does not hold.
    bool ServeKeptRead(const char* source, MsgConnect::MCMessage* message, bool& handled, LateValue* late);
    // The read was admitted under the shared lock: its connection's thread
    // keeps the verdict (epoch: the count before it was judged).
    void KeepReadVerdict(const CString& raw, uint64_t epoch, CSourceMap* map, CNetSourceMonitor* s);
    // The admitted source's last steps: its stamp, its connection's trust,
    // the family of the code.
    void ServeCheckedSource(CNetSourceMonitor* s, MsgConnect::MCMessage* message, bool& handled, LateValue* late,
                            const std::string& tag);
};

CString GetSourceHost(const CString& text);
CString NormalizeSourceAddress(const CString& text);
