// CTarkonDriverApp: the application class of a communication driver built
// on the driver framework: the module's identity (driver name, version
// text), the host's callbacks and the typed host operations that jobs and
// stations use, the framework's model (jobs, stations by name, general
// settings) with its settings file and lists, its life cycle over the work
// thread and the stations' protocol threads, and the driver operations that
// the exported entry points call.
#pragma once

#include "driver/app/ThreadBase.h"
#include "runtime/drivers/DriverInterface.h"

#include <map>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

class CJob;
class CStation;
class CDirtyWorkThread;
struct CRuntimeClass;
namespace markup {
class CMarkupArchive;
}

// The automation object that receives the job events (1 new data, 2 data
// sent, 3 quality changed).
class IDriverEventTarget {
public:
    virtual ~IDriverEventTarget() = default;
    virtual void FireJobEvent(int kind, const std::u16string& jobName) = 0;
};

class CEventSinkThread;

class CTarkonDriverApp : public tarkon::CThreadInterface {
public:
    CTarkonDriverApp();
    virtual ~CTarkonDriverApp();

    // Module start and end. The module's file name fixes the driver name.
    virtual BOOL InitInstance(const std::u16string& modulePath);
    virtual int ExitInstance();

    // Driver operations, in the order of the interface table.
    virtual INT SetLogMessageCallback(DriverLogMessageCallback callback);
    virtual INT RW();
    virtual INT Init(LPBYTE inputArea, LPBYTE outputArea, DWORD inputSize, DWORD outputSize, INT_PTR reserved1,
                     INT_PTR reserved2, LPCWSTR settingsFolder, INT_PTR reserved3,
                     DriverVariableInfoCallback variableInfo);
    virtual INT Startup();
    virtual INT LongOperation(INT flag);
    virtual INT ShutDown();
    virtual INT IsStarted();
    virtual INT VariableInUse(LPCWSTR name, INT inUse);
    virtual INT RemoveDynSettings(LPCWSTR text);
    virtual INT DynamicVariable(LPCWSTR path);
    virtual INT ProbeDynamicVar(LPCWSTR text, BYTE* type);
    virtual INT ChangeUpdateRate(INT first, INT second);
    virtual INT DeviceRead(INT unused);
    virtual INT VariableChanged(LPCWSTR name);
    virtual INT SetNewCallbacks(DWORD cookie, DriverGetValueCallback getValue, DriverSetValueCallback setValue,
                                DriverSetInUseCallback setInUse);
    virtual INT SetDriver(INT_PTR w1, INT_PTR w2, INT_PTR w3, INT_PTR w4, INT_PTR w5);
    virtual INT SetVariableDriver(INT_PTR w1, INT_PTR w2, INT_PTR w3, INT_PTR w4, INT_PTR w5, INT_PTR w6);
    virtual INT CrossRefList(LPCSTR folder, LPCSTR outputPath);
    virtual void* GetDispInterface(INT addRef);
    virtual INT AddDriverDiagVar(LPCWSTR outputPath);
    // "ProductName" into the buffer; major * 65536 + minor of the version.
    virtual INT GetDriverVersion(LPWSTR buffer, INT capacity);
    // A scratch job of the protocol; none until the protocol's jobs exist.
    virtual CJob* CreateJob();
    // 0 when the text is the driver's key text exactly, 1 otherwise.
    virtual INT CheckDriverKey(const std::u16string& text) = 0;
    virtual CStation* CreateStation(const std::u16string& name);

    // The settings file in the framework's layout. LoadSettings refuses to
    // replace the settings of an initialised driver.
    virtual BOOL LoadSettings(const std::u16string& path);
    virtual BOOL SaveSettings(const std::u16string& path);
    // The general settings of the file alone, for an application whose jobs
    // and stations another part reads; FALSE when the file does not open.
    BOOL LoadGeneralSettings(const std::u16string& path);
    // "GeneralSettings"; derived classes add their elements after it.
    virtual void SerializeGeneral(markup::CMarkupArchive& ar);
    virtual DWORD GetBaseClassBuild() const { return 261; }

    // The application's own threads (the work thread).
    BOOL ThreadStart(DWORD w1, DWORD w2) override;
    BOOL ThreadRun(DWORD w1, DWORD w2) override;
    BOOL ThreadStopRequest(DWORD w1, DWORD w2, DWORD w3, DWORD w4, BOOL& success) override;
    BOOL ThreadStopAndCleanUp(DWORD w1, DWORD w2, DWORD w3, DWORD w4, BOOL& success) override;
    BOOL ThreadLongOperation(BOOL flag) override;
    int ThreadGetHandles(HANDLE* handles) override;
    virtual CRuntimeClass* GetWorkThreadClass();
    // A job leaves a station or its protocol thread: back to the work
    // thread, or deleted when it is AutoDelete.
    virtual void JobReleased(CJob* job);
    // Stops the threads as ShutDown does but keeps callbacks, areas and the
    // names of the jobs in use, so that a later Init restarts the driver.
    void Terminate();
    // Every station's per-pass hook.
    void PollStations();

    // Job events: each job's name is collected once per kind; the first
    // name of a delivery starts the event delay, after which DeliverEvents
    // fires them on the event target (on the driver's event thread).
    enum EventKind { NewData = 1, DataSent = 2, QualityChanged = 3 };
    virtual void OnNewData(CJob* job);
    virtual void OnDataSent(CJob* job);
    virtual void OnQualityChanged(CJob* job);
    bool RegisterEventTarget(IDriverEventTarget* target);
    void UnregisterEventTarget(IDriverEventTarget* target);
    void DeliverEvents();
    DWORD eventDelay = 100;
    bool IsStartedFlag() const { return m_started; }
    CDirtyWorkThread* WorkThread() const { return m_workThread; }
    std::vector<std::u16string>& RememberedInUseJobs() { return m_rememberedInUseJobs; }

    // Automation: the driver's automation object (made by GetDispInterface,
    // forgotten when its last reference goes), its tasks and stations.
    virtual CCmdTarget* CreateAutomationObject();
    void ForgetAutomationObject();
    CCmdTarget* AutomationObject() const { return m_automationObject; }
    virtual LPDISPATCH AddAutomationTask(const std::u16string& name, const std::u16string& settings);
    virtual BOOL RemoveAutomationTask(const std::u16string& name);
    virtual LPDISPATCH GetAutomationTask(const std::u16string& name);
    virtual LPDISPATCH GetStationObject(const std::u16string& name);

    // Dynamic variables: the work thread places the checked variables
    // (dynamic key -> (name, settings text)) in jobs; false without one.
    virtual bool HandOverDynamicVariables(const std::map<std::u16string, std::pair<std::u16string, std::u16string>>&);

    // Typed host operations: the host's callbacks with the cookie.
    INT SetValue(const char16_t* name, const VARIANT* value, DATE timeStamp, WORD quality);
    INT GetValue(const char16_t* name, VARIANT* value);
    INT SetQuality(const char16_t* name, WORD quality);
    INT SetQualityAndTime(const char16_t* name, DATE timeStamp, WORD quality);
    INT SetInUse(const char16_t* name, bool inUse);
    // A non-zero sizeOverride replaces the size the host reports.
    INT GetVariableInfo(const char16_t* name, LONG& type, DWORD& size, DWORD sizeOverride);
    void LogMessage(const std::u16string& text);
    // Init's flag: no operator dialogs.
    bool IsSilent() const { return m_silent; }

    // The station map and the jobs.
    bool FindStation(const std::u16string& name, CStation*& station);
    // A job's station: by name, or the only station for an empty name.
    CStation* FindStationOfJob(const std::u16string& name);
    CStation* GetOrCreateStation(const std::u16string& name);
    bool IsStationName(const std::u16string& name);
    void RemoveAllJobs();
    void RemoveAllStations();
    void AttachJobs(const std::vector<CJob*>& list, bool computeLayout);
    void AttachJobsToStations();
    const std::vector<CJob*>& Jobs() const { return m_jobs; }
    std::vector<CStation*> Stations();
    bool IsInitialised() const { return m_initialised; }

    // The framework's dynamic settings file of the settings folder.
    std::u16string GetDynSettingsPath() const;
    // The settings folder, the driver name and the extension.
    std::u16string BuildPath(const std::u16string& folder, const std::u16string& extension) const;
    const std::u16string& GetDriverName() const { return m_driverName; }
    const std::u16string& ModulePath() const { return m_modulePath; }
    // The version as (major << 16 | minor) << 8 ... in the order of the
    // four parts: bytes 1st, 3rd, 2nd, 4th from the highest.
    DWORD GetVersionNumber() const;
    bool IsShuttingDown() const { return m_shuttingDown; }
    bool IsDirectWriteIO() const { return DirectWriteIO != 0; }
    bool GetSynchroStart() const { return SynchroStart != 0; }

    // General settings, with their defaults.
    DWORD WaitTime = 0;
    DWORD TimeOut = 2000;
    BYTE SynchroStart = 0;
    DWORD MinimumJobThreshold = 5;
    DWORD PollingTime = 0;
    DWORD PollingTimeNotInUse = 10000;
    DWORD PriorityProtocolThread = 0;
    BYTE DirectWriteIO = 0;
    BYTE SetInUseStructureFields = 0;
    BYTE SuspendTasksInError = 1;
    DWORD DefRefreshTimeNotInUse = 10000;
    BYTE EnableCOMInterface = 0;
    LONG szWinCEProtocolPriority = -1;
    LONG BaseClassBuild = 0;
    DWORD DriverVersion = 0;
    DWORD AggregationLimit = 0;
    DWORD MaxTransactionSize = 0;
    DWORD InUseOffsetTime = 50;

    // Host callbacks kept for the framework's jobs and stations.
    DriverGetValueCallback getValueCallback = nullptr;
    DriverSetValueCallback setValueCallback = nullptr;
    DriverSetInUseCallback setInUseCallback = nullptr;
    DriverVariableInfoCallback variableInfoCallback = nullptr;
    DriverLogMessageCallback logCallback = nullptr;
    DWORD hostCookie = 0;

protected:
    // The cross-reference list; dialUp: the dial-up application's form.
    INT WriteCrossRefList(LPCSTR folder, LPCSTR outputPath, bool dialUp);
    // The steps of ShutDown and Terminate that stop every thread.
    void StopThreads(BOOL& success);
    void CollectEvent(int kind, CJob* job);
    void StartEventSink();
    void StopEventSink();
    template <class Fn>
    bool ForEachThreadInterface(bool includeSelf, Fn fn);

    bool m_shuttingDown = false;
    bool m_initialised = false;
    std::u16string m_modulePath;
    std::u16string m_driverName;
    std::u16string m_settingsFolder;
    std::recursive_mutex m_appLock;
    std::recursive_mutex m_stationLock;
    std::vector<CJob*> m_jobs;
    std::map<std::u16string, CStation*> m_stations;
    std::vector<tarkon::CThreadInterface*> m_threadInterfaces;
    CDirtyWorkThread* m_workThread = nullptr;
    std::vector<std::u16string> m_rememberedInUseJobs;
    bool m_started = false;
    // Until the first dynamic request after Init: the last run's dynamic
    // jobs may still be loaded, and the first request's are saved.
    bool m_firstDynamicLoadPending = false;
    bool m_silent = false;
    IDriverEventTarget* m_eventTarget = nullptr;
    CCmdTarget* m_automationObject = nullptr;
    LPDISPATCH m_automationDispatch = nullptr;
    std::mutex m_eventLock;
    std::vector<std::u16string> m_collected[3];
    std::vector<std::u16string> m_pendingEvents[3];
    bool m_eventTimerRunning = false;
    CEventSinkThread* m_eventSink = nullptr;
    LPBYTE m_inputArea = nullptr;
    LPBYTE m_outputArea = nullptr;
    DWORD m_inputSize = 0;
    DWORD m_outputSize = 0;
};

// The one application object of the module, or null.
CTarkonDriverApp* GetDriverApp();
void SetDriverApp(CTarkonDriverApp* app);
