// The station's network server: the project's network services settings,
// the server messenger with its transports, the main thread and worker pool,
// the client sessions with their log-on check and the quarantine of
// misbehaving hosts.
#pragma once

#include "platform/platform.h"

#include "runtime/foundation/ThreadInterface.h"
#include "runtime/msgconnect/MCMessenger.h"
#include "runtime/network/NetSourceMonitor.h"
#include "runtime/network/NetworkSettings.h"
#include "runtime/network/StationMessenger.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <deque>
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
    virtual bool PasswordManagement() = 0;
    virtual bool IsChildProject() = 0;
    virtual CDBVariableDoc* GetVariableDatabase() = 0;
    // The project user's password for a proxy log-on (SOCKSUSer).
    virtual bool GetUserPassword(const CString&, CString&) { return false; }
    // A server notice that a variable a client station subscribed changed.
    virtual bool OnServerVariableChanged(int32_t, const CString&) { return false; }
    // The runtimes running on this computer, this one included.
    virtual int RunningInstances() { return 1; }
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
    void StoreClientVersion(const CString& text);
    // Whether the connect reply carries the server's record: not for a kept
    // client record whose numbers are all 0.
    bool ShouldAnswerVersion() const;
    const VersionSerializer* GetClientVersion() const { return m_clientVersion.get(); }

    // The messaging address of a server the client reaches with these rules;
    // empty when none can be formed. A server name may carry its own port
    // ("host:port"); otherwise the station's port of the transport is used.
    CString BuildRemoteAddress(const CClientRules& rules) const;

    // ---- Sources (main thread).
    CNetSourceMonitor* AddSource(const CString& address, CSourceMap& map, int32_t proposed);
    CNetSourceMonitor* FindSource(const CString& address, int32_t number);
    BOOL CheckSourceLogon(CNetSourceMonitor* source, MsgConnect::MCMessage* request);
    void BanSource(CNetSourceMonitor* source);
    void BanSourceName(const CString& host);
    bool IsBanned(const CString& host) const;
    void RemoveSource(CNetSourceMonitor* source, BOOL fromMaps);
    void CheckInactiveSources();
    void ClearSourceMap(CSourceMap& map);
    int ActiveSourceCount() const;
    CSourceMap& MapForAddress(const CString& address);

    // ---- Requests (main thread): the queue "MSQ"'s handler.
    void DispatchRequest(MsgConnect::MCMessage* message);
    // A watched variable changed (any thread).
    void QueueVariableChange(CDBVariableObj* variable);
    void DistributeVariableChange(CSourceMap& map, CDBVariableObj* variable);

    // ---- Workers.
    void QueueSourceJob(CNetSourceMonitor* source, CNetSourceMonitor::Job* job);
    CNetSourceMonitor* TakePendingSource();
    void SourceJobDone(CNetSourceMonitor* source);
    BOOL UnscheduleSource(CNetSourceMonitor* source);
    int GetWorkerCount() const { return int(m_workers.size()); }
    // The worker pool size and the transport pools' minimum for a setting.
    static int WorkerPoolSize(int32_t setting, int processors);
    static int TransportPoolSize(int32_t setting, int processors);

    // ---- Threads' bodies.
    void ServerThreadProc();
    void ServerLoop();
    void Housekeeping();
    void WorkerThreadProc(int index);

    CNetworkServicesSettings Settings;
    CSourceMap TCPSources, UDPSources, HTTPSources, LocalSources;
    std::vector<CString> BannedSources;
    bool StartedOnDemand = false;
    CNetworkServerCmd* Automation = nullptr;
    std::mutex StartLock;
    MsgConnect::MCMessenger* Messenger() const { return m_messenger; }
    MsgConnect::MCSocketTransport* TCPTransport() const { return m_tcp; }
    CString UnknownUserName() const { return m_unknownUser; }
    DWORD WorkerWaitTimeout() const { return m_workerWait.load(); }

private:
    void ReportServices(UINT id);
    void ConfigureInetTransport(MsgConnect::MCInetTransport& transport, const CNetTransportSettings& settings,
                                uint32_t inactivity, int processors);
    CString ServerMappingName() const;
    CString UserNameOf(const CNetSourceMonitor* s) const;
    CString ProjectFileName() const;
    void ReplyText(MsgConnect::MCMessage* m, uint32_t result, const CString& text);
    CDBVariableObj* FindVariable(const CString& name) const;
    bool HostAllowed(const CString& host, const CNetTransportSettings& transport) const;
    void AddDeferred(CNetSourceMonitor* s);
    void DestroySource(CNetSourceMonitor* s);

    CWdeDoc* m_pProject;
    INetworkProject* m_link;
    std::unique_ptr<VersionSerializer> m_clientVersion;

    MsgConnect::MCMessenger* m_messenger = nullptr;
    MsgConnect::MCQueue* m_queue = nullptr;
    MsgConnect::MCSocketTransport* m_tcp = nullptr;
    CNetworkMessengerSet m_transports; // the listening transports and their transformers; no messenger
    MsgConnect::MCRouter* m_router = nullptr;
    CNetworkMessengerSet m_own;

    HANDLE m_changesQueued = nullptr, m_stop = nullptr, m_mainEnded = nullptr, m_jobQueued = nullptr;
    CNetServerThread* m_main = nullptr;
    std::vector<CNetServerThread*> m_workers;
    std::vector<HANDLE> m_workerEnded;
    std::atomic<DWORD> m_workerWait{86400000};
    uint32_t m_quarantineTicks = 720;
    uint32_t m_housekeepingCount = 0;
    DWORD m_lastHousekeeping = 0;
    DWORD m_stopTick = 0;
    CString m_unknownUser = u"<Unknown>";

    std::mutex m_changeLock;
    std::deque<CDBVariableObj*> m_pendingChanges, m_workChanges;
    std::mutex m_scheduleLock;
    std::deque<CNetSourceMonitor*> m_pendingSources;
    std::mutex m_deferredLock;
    std::deque<CNetSourceMonitor*> m_deferred;
    std::map<std::u16string, uint8_t> m_hostFailures;
};

CString SourceAddressToHost(const CString& text);
CString NormalizeSourceAddress(const CString& text);
