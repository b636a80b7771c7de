// One client source of the network server: a station, web client or tool
// that talks to it. The record holds who the client is, how it wants to be
// served, what it watches, the parameters and results of its queued jobs,
// its remote view of a screen and its activity log.
#pragma once

#include "platform/platform.h"

#include "platform/mfc/File.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/network/ServerProjectRequests.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CNetworkServer;
class CNetSourceMonitor;
class CDBVariableObj;
class CSourceRemoteView;

// A user the project admitted: name, access level (-1: the group's) and the
// access mask (the group's when the user's is all ones), copied: no pointer
// to the project's user object, which a run-time user's removal deletes.
// Credential: a digest of the password it logged on with; a session whose
// user's digest differs no longer holds. A session follows its user's
// current level and mask: the server's thread changes them while workers
// read them, hence atomic.
struct CNetUser {
    CString Name;
    std::atomic<int> Level{0};
    std::atomic<uint32_t> AccessMask{0xFFFF0000u};
    uint64_t Credential = 0;

    CNetUser() = default;
    CNetUser(const CNetUser& o) { *this = o; }
    CNetUser& operator=(const CNetUser& o) {
        Name = o.Name;
        Level = o.Level.load();
        AccessMask = o.AccessMask.load();
        Credential = o.Credential;
        return *this;
    }
};

// The digest a project gives as a user's Credential.
uint64_t NetCredentialOf(const CString& password);

// The one access check of what a remote user asks the server to read or
// write (variables, recipe records, plans, alarms): an object's mask of 0 or
// the everyone mask admits every logged-on user, any other mask must share
// a bit with the user's. It holds whether or not password management is on:
// a station far away acts without the panel's operator. No user: nothing.
inline bool NetUserMayAccess(const CNetUser* user, uint32_t objectMask) {
    if (!user) return false;
    if (objectMask == 0 || objectMask == 0xFFFF0000u) return true;
    return (objectMask & user->AccessMask) != 0;
}

// The job kinds of the server's worker pool; 8, 12 and 13 have no job.
enum ServerJobKind : int {
    JobUserVariableMap = 1,
    JobHistoricalLog = 2,
    JobDataLoggerQuery = 3,
    JobTraceQuery = 4,
    JobAlarmRows = 5,
    JobOpenScreen = 6,
    JobScreenImage = 7,
    JobRuntimeStatistics = 9,
    JobScriptStatistics = 10,
    JobLogicStatistics = 11,
    JobSchedulerList = 14,
    JobVariableList = 15,
    JobRecipe = 16,
};

// Client types a connect names in its first parameter.
enum : int32_t {
    ClientTypeMobile1 = REMOTE_CLIENT_MOBILE1,
    ClientTypeMobile2 = REMOTE_CLIENT_MOBILE2,
    ClientTypeJava = REMOTE_CLIENT_JAVA,
    ClientTypeNativeCE = REMOTE_CLIENT_NATIVE_CE,
    ClientTypeNativeWin32 = REMOTE_CLIENT_NATIVE_WIN32,
    ClientTypeNotConnected = 7783,
};

// One variable a source monitors: holds the variable's in-use mark for the
// source while it exists.
class CNetVarChangedMonitor {
public:
    CNetVarChangedMonitor(CDBVariableObj* variable, CNetSourceMonitor* source);
    virtual ~CNetVarChangedMonitor();
    CNetVarChangedMonitor(const CNetVarChangedMonitor&) = delete;
    CNetVarChangedMonitor& operator=(const CNetVarChangedMonitor&) = delete;

    CDBVariableObj* Variable;
    int32_t UseCount = 0;
    CNetSourceMonitor* Source;
};

class CNetSourceMonitor : public CPropertyBaseUpdater {
public:
    // Bits of Flags; the job flags are kept apart (atomic, per kind).
    enum : uint8_t {
        Authenticated = 0x01,  // logged on
        Busy = 0x02,  // a worker runs a job of the source
        DeleteWhenDone = 0x04,  // closing: deleted when the running job ends
        Notify = 0x08,  // accepts notifications
        ViewSettingsReceived = 0x10,
    };

    CNetSourceMonitor(CNetworkServer* server, const CString& address);
    ~CNetSourceMonitor() override;

    // ---- Slots of the property base.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 0; }
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    // A watched variable changed (on the writer's thread): queued for posting.
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    // An alarm threshold changed (alarm threads): sound state and queue.
    void OnAlarmStateChanged(CAlarmThresholdObject* threshold, int status) override;
    // The key, and " (user)" when the source has a user.
    CString GetObjectText() const;

    bool Has(uint8_t flag) const { return (Flags & flag) != 0; }
    bool IsWebClient() const { return IsWebClientType(ClientType); }
    bool IsNativeClient() const { return ClientType == ClientTypeNativeCE || ClientType == ClientTypeNativeWin32; }
    bool IsMobileClient() const { return ClientType == ClientTypeMobile1 || ClientType == ClientTypeMobile2; }
    CString UserName() const;

    // ---- Monitored variables (server main thread).
    CNetVarChangedMonitor* FindMonitor(const CString& name) const;
    // The monitor for the name, created for the variable when missing.
    CNetVarChangedMonitor* AddMonitor(const CString& name, CDBVariableObj* variable);
    void RemoveMonitor(const CString& name);
    bool MonitorsName(const CString& name) const { return FindMonitor(name) != nullptr; }
    void RemoveAllMonitors();
    size_t MonitorCount() const { return m_monitors.size(); }

    // ---- Server texts, activity log, reply address, posts.
    CString GetServerText(UINT id);
    BOOL StartActivityLog();
    void WriteActivityLine(const CString& text);
    BOOL CloseActivityLog();
    bool ActivityLogOpen() const { return m_activityLog.m_hFile != CFile::hFileNull; }
    CString ActivityLogPath() const { return m_activityLogPath; }
    void SetReplyAddress();
    void NotifyViewChanged();
    void NotifyClientMessage();
    void NotifyClientError();
    void PostNotification(uint32_t code);

    // ---- Alarm filter (the alarm requests).
    BOOL MatchesAlarmFilter(CAlarmThresholdObject* threshold);

    // ---- Remote view (the remote view requests and the screen jobs).
    BOOL CreateScreenView();
    // TRUE when no view window is left.
    BOOL CloseScreenView();
    // Frees the screen copy, its loader, the view and the image stream.
    void ReleaseRemoteView();

    // ---- Jobs (Part of the worker pool).
    // Runs the oldest pending job kind of the source.
    void ProcessJob();
    // After an exception escaped a job: every kind answers again.
    void ResetJobsAfterFailure();
    bool IsJobRequested(ServerJobKind kind) const { return (m_jobRequested.load() & Bit(kind)) != 0; }
    bool IsJobDone(ServerJobKind kind) const { return (m_jobDone.load() & Bit(kind)) != 0; }
    void SetJobRequested(ServerJobKind kind, bool on);
    void SetJobDone(ServerJobKind kind, bool on);
    // Clears requested and done together.
    void ClearJob(ServerJobKind kind);

    // ---- Identity.
    // Set by each connect on the main thread; read by the workers and by the
    // screen copy's thread.
    std::atomic<int32_t> ClientType{ClientTypeNotConnected};
    int32_t ClientVersion = 0;
    std::deque<ServerJobKind> PendingJobs;  // under the server's job lock
    CString Name;  // the key "%s-%lu"; the address until the server sets it
    CString SourceAddress;  // the normalised address it came from
    CString ReplyAddress;
    // Stamped and cleared by the reads that share the serve lock; counted up
    // only under it alone.
    std::atomic<DWORD> LastActivity{0};
    std::atomic<uint8_t> FailureCount{0};
    // Past its host's lines of the period (a flood of log-ons): its
    // acceptance, log-on attempt and removal are counted, not told, unless
    // it logs on.
    bool Quiet = false;
    int32_t Number = 0;
    bool HasUser = false;
    CNetUser User;
    // Busy is set and cleared by the workers while the main thread sets the
    // others: each change is one atomic step, so none is lost.
    std::atomic<uint8_t> Flags{0};
    bool RecordedWebLogin = false;
    // The notice port did not take a post in its time (tick, 0: never); what
    // the session posts waits that long before it is tried again. And
    // whether the refusal of a full notice queue has been said.
    DWORD NoticeFailedAt = 0;
    bool NoticeQueueFullSaid = false;

    // ---- View settings (connect fields, request 1029).
    int32_t ViewWidth = 0, ViewHeight = 0, Reserved = 0;
    // Read by the screen copy's thread; set once a connect or 1029 sent one.
    std::atomic<int32_t> ClientUTCOffset{0};
    std::atomic<bool> ClientUTCOffsetReceived{false};
    // Connect field 5 or request 1029 as the client sent it (a language code,
    // or language '-' country). Written on the main thread and read by jobs
    // and by the screen copy's threads: through the two calls.
    void SetClientLanguage(const CString& language) {
        std::lock_guard guard(m_languageLock);
        ClientLanguage = language;
    }
    CString GetClientLanguage() const {
        std::lock_guard guard(m_languageLock);
        return ClientLanguage;
    }
    CString ClientLanguage;
    HMODULE LanguageLibrary = nullptr;
    // The library name last found missing: looked for and reported once, not
    // at every text a refresh asks for.
    CString MissingLanguageLibrary;

    // ---- Query jobs (kinds 2, 3, 4) and the recipe job (kind 16).
    CString HisLogParameters, HisLogResult;
    uint32_t HisLogMaxRows = 0;
    CString DataLoggerParameters, DataLoggerResult;
    uint32_t DataLoggerMaxRows = 0;
    CString RecipeParameters, RecipeResult;
    int32_t RecipeOperation = 0;
    CString TraceParameters, TraceResult;
    uint32_t TraceMaxRows = 0;

    // ---- Alarms (requests 1015-1019, 1046, 1047; job kind 5).
    CString AlarmAreaFilter, AlarmTextFilter;
    int32_t AlarmSeverityFilter = 0;
    uint8_t AlarmSeverityMode = 0;
    uint16_t AlarmStatusMask = 0;
    std::mutex AlarmQueueLock;
    std::deque<CAlarmThresholdObject*> AlarmQueue;
    CString AlarmResult;
    int32_t AlarmCountOrId = -1;
    bool AlarmListMode = false;
    std::atomic<bool> AlarmMonitoring{false}, AlarmSoundMonitoring{false};
    std::atomic<bool> Sounding{false};
    bool ReportedSoundState = false;
    std::mutex ChangedAlarmLock;
    std::deque<CAlarmThresholdObject*> ChangedAlarms, AlarmsInProgress;

    // ---- Lists (kinds 14, 15) and statistics (kinds 9, 10, 11).
    CString SchedulerListResult, VariableListResult, ListParameter;
    CString RuntimeStatisticsResult, ScriptStatisticsResult, LogicStatisticsResult;
    // The server's clients when the run-time statistics were asked for.
    NetClientCounts StatisticsClients;
    // The scripts whose remote trace this source claimed (main thread).
    std::vector<CString> TracedScripts;

    CNetworkServer* Server;

    // ---- Remote view: the screen copy, its view and images (owned; made by
    // the first remote-view request).
    CSourceRemoteView* RemoteView = nullptr;
    // A screen job could not open the requested screen (read by the remote view).
    std::atomic<bool> ScreenOpenFailed{false};

private:
    static uint32_t Bit(ServerJobKind kind) { return uint32_t(1) << (int(kind) & 31); }

    // Job runs, one per kind, each in the file of its family.
    void RunUserVariableMapJob();
    void RunHistoricalLogJob();
    void RunDataLoggerQueryJob();
    void RunTraceQueryJob();
    void RunAlarmRowsJob();
    void RunOpenScreenJob();
    void RunScreenImageJob();
    void RunRuntimeStatisticsJob();
    void RunScriptStatisticsJob();
    void RunLogicStatisticsJob();
    void RunSchedulerListJob();
    void RunVariableListJob();
    void RunRecipeJob();

    std::atomic<uint32_t> m_jobRequested{0}, m_jobDone{0};
    mutable std::mutex m_languageLock;
    std::map<std::u16string, std::unique_ptr<CNetVarChangedMonitor>> m_monitors;
    CFile m_activityLog;
    CString m_activityLogPath;
    uint32_t m_activityLogCounter = 0;
};
