// CScriptExecuter: runs one project script resource. It owns a private copy
// of the resource, the engine object the script runs in and the automation
// objects the script sees; it fires the script's Main, Loading, Unloading
// and variable-changed Subs on a script thread (CScriptExecuterThread),
// keeps the script's status variable, runs extra instances of the script
// and stops it softly or by force. The project drives it through the
// thread-manager steps of CThreadInterface.
//
// Three sides use it: the project's thread (construction, the manager
// steps, Execute, RunInstance, Stop), the script thread (set-up, handlers,
// engine events: everything that touches the engine) and the threads of
// changing variables and remote stations, which only queue requests.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/QueueBound.h"
#include "platform/win32/Sync.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/com/OleDispatchDriver.h"
#include "runtime/foundation/ThreadInterface.h"
#include "runtime/logic/basic/BasicEngineWrapper.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

class CScriptResource;
class CScriptExecuter;
class CScriptExecuterThread;
class CScriptMEInterface;
class CDBVariableDoc;
class CDBVariableObj;
class CException;

// Texts of the script executer in the string table.
enum : UINT {
    IDS_SCRIPT_OLE_INIT_FAILED = 100,
    IDS_SCRIPT_INTERNAL_ERROR = 133,
    IDS_SCRIPT_NO_MAIN = 358,
    IDS_SCRIPT_INITIALIZING = 359,
    IDS_SCRIPT_STARTING = 360,
    IDS_SCRIPT_VARIABLE_NOT_FOUND = 361,
    IDS_SCRIPT_NOT_FOUND = 366,
    IDS_SCRIPT_TOO_MANY_INSTANCES = 367,
    IDS_SCRIPT_RUN_ERROR = 365,
    IDS_SCRIPT_STOPPING = 528,
    IDS_SCRIPT_WAITING = 542,
    IDS_SCRIPT_TERMINATED = 829,
    IDS_SCRIPT_LOW_MEMORY = 1147,
};
void RegisterScriptStrings();

// The engine object of one executer: hands the engine's events to it.
class CScriptBasicObj : public CWW_BasicNoUIObj {
public:
    explicit CScriptBasicObj(CScriptExecuter* executer) : Executer(executer) {}

    void Begin() override;
    void DebugClear() override {}
    void DebugPrint(LPCTSTR text) override;
    void DebugTrace(LPCTSTR text) override;
    void DoEvents() override;
    void End() override;
    void ErrorAlert() override;
    void ModalDialog(BOOL entering) override;
    void OverrideModalWindowOwner(HWND& owner) override;
    void Pause() override;
    void Pending() override;
    void Resume() override;
    void Synchronizing(LPCTSTR text, LONG value) override;
    HWND WindowHandle() override;
    SHORT ReadMacro(LPCTSTR name, CString& code) override;

    CScriptExecuter* Executer;
};

// The user-interface and serial-port objects of scripts come from the layer
// that builds them; without a factory the script has neither.
struct ScriptObjectFactories {
    IDispatch* (*CreateUIInterface)(CScriptExecuter& executer) = nullptr;
    IDispatch* (*CreateIOPortInterface)(CScriptExecuter& executer) = nullptr;
};
void SetScriptObjectFactories(const ScriptObjectFactories& factories);

// Status variable bits.
enum : BYTE {
    SCRIPT_STATUS_RUNNING = 0,
    SCRIPT_STATUS_PAUSED = 1,
    SCRIPT_STATUS_ABORTED = 2,
    SCRIPT_STATUS_RESERVED = 4,
    SCRIPT_STATUS_DOEVENTS = 5,
};

class CScriptExecuter : public CPropertyBaseUpdater, public CObject, public CThreadInterface {
public:
    // Makes a private copy of the resource and loads it from the resource's
    // file. database: the variables the script sees (the project's when
    // null).
    explicit CScriptExecuter(CScriptResource* resource, CDBVariableDoc* database = nullptr);
    ~CScriptExecuter() override;

    // ---- Manager steps (project thread).
    BOOL StartThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) override;
    void ResumeThreads(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    void RequestStop(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL WaitStopped(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL PreStopNotice(BOOL flag) override;

    // ---- Run control (project thread).
    // Hands the run of Main to the thread; waitMs 0 returns at once, else
    // waits up to waitMs for the run's end (FALSE on time-out).
    BOOL Execute(DWORD waitMs);
    // Runs a further instance (reused when one is idle); FALSE beyond
    // MaxInstances.
    BOOL RunInstance(DWORD waitMs, LPCTSTR parameters, IDispatch* user);
    BOOL IsRunning();
    // Empty id: this executer; else the instances of that number.
    void Stop(const CString& instanceId);
    // Synchronisation with a remote station.
    BOOL SetSyncEnabled(BOOL enabled);
    void AddSyncInput(const CString& text);
    BOOL GetSyncOutput(CString& text);
    // The user on whose behalf the script runs (a reference is kept).
    void SetUser(IDispatch* user);
    IDispatch* GetUser() const { return m_pUser; }

    // ---- Property-owner operations.
    int GetObjectInfo(CString& name, CString& typeText, BOOL full) override;
    int GetStateImage() override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    BOOL GetUsedVariables(CStringList& list) override;

    // ---- Script thread.
    void SetUp();
    // Fires Loading, Main or Unloading; FALSE when it was not fired.
    BOOL FireMain() { return FireHandler(m_mainHandler); }
    BOOL FireLoading() { return FireHandler(m_loadingHandler); }
    BOOL FireUnloading() { return FireHandler(m_unloadingHandler); }
    // Takes the first pending variable and fires its handler; TRUE when
    // variables stay pending.
    BOOL FireNextVariable();
    bool HasPendingVariables();
    // Closes and deletes the engine and its handler objects (thread end).
    void ReleaseEngine();
    void WriteStatus();

    // ---- Engine events (script thread).
    void OnBegin();
    void OnDebugPrint(const CString& text);
    void OnDebugTrace(const CString& text);
    void OnDoEvents();
    void OnEnd();
    void OnErrorAlert();
    void OnModalDialog(BOOL entering);
    void OnOverrideModalWindowOwner(HWND& owner);
    void OnPause();
    void OnPending();
    void OnResume();
    void OnSynchronizing(const CString& text);
    HWND OnWindowHandle();
    SHORT OnReadMacro(const CString& name, CString& code);

    CString GetScriptName() const;
    CString GetCaption();

    CScriptResource* Resource;  // owned private copy
    CScriptBasicObj* Engine = nullptr;
    CDBVariableDoc* Database;
    CScriptExecuterThread* OwnThread = nullptr;
    std::atomic<CScriptExecuterThread*> Thread{nullptr};  // own or shared, while attached
    std::atomic<bool> Running{false};
    // From the moment its thread takes a queued run until the run's end:
    // between the two the executer is neither queued nor Running.
    std::atomic<bool> RunTaken{false};
    std::atomic<bool> Paused{false};
    std::atomic<bool> Aborted{false};
    std::atomic<bool> ThreadStarted{false};
    std::atomic<bool> Ready{false};
    bool DocumentFlag = false;
    std::atomic<bool> Synchronous{false};
    std::atomic<bool> ModalDialogOpen{false};
    std::atomic<bool> UIFree{true};
    std::atomic<bool> CloseAppAfterRun{false};
    std::atomic<bool> StopRequested{false};
    bool SyncEnabled = false;
    COleDateTime StartTime, EndTime;
    COleDateTimeSpan TotalRunTime;
    CString LastError;
    HANDLE RunDone;
    WORD OutputTargets = 0;
    std::atomic<DWORD> StopTick{0};
    CString Parameters;
    UINT InstanceNumber = 0;
    CString LoadedCode;
    CDBVariableObj* StatusVar = nullptr;
    // Subtracted from the engine's error lines; the engine counts the
    // script's own lines from 1, with nothing put in front of them.
    SHORT LineOffset = 0;
    CScriptMEInterface* MEObject = nullptr;

    std::mutex PendingLock;
    std::deque<CDBVariableObj*> PendingVariables;
    std::mutex InstancesLock;
    std::vector<CScriptExecuter*> Instances;
    std::mutex SyncLock, SyncTextLock;
    // The lines from and for a remote station. Bounded (tests use small
    // bounds): a station that stops fetching, or a script that stops
    // reading, drops newer lines rather than exhaust the memory.
    std::deque<CString> SyncInput, SyncOutput;
    plat::QueueBound SyncInputLimit, SyncOutputLimit;
    static size_t SyncLineBytes(const CString& text) {
        return sizeof(CString) + size_t(text.GetLength()) * sizeof(char16_t);
    }
    // Says a bound's first drop and the count once its queue drained
    // (outside the queue's lock).
    void ReportSyncLimit(const plat::QueueBound& limit, const char16_t* what, bool first, uint64_t dropped) const;

    // Disables and closes the engine, against a disable from another thread.
    void CloseEngineOnItsThread();

private:
    BOOL FireHandler(COleDispatchDriver& handler);
    // The catch path of a handler call.
    void HandleHandlerException(CException* e);
    void ReleaseStandardHandlers();
    void AttachThread();
    void DetachThread();
    // Polls IsRunning every 20 ms up to timeoutMs.
    void WaitUntilIdle(DWORD timeoutMs);
    // Property 20 may be put from any thread: the stop of a script that
    // loops without giving its thread back.
    void DisableFromOutside();
    void LogTerminated();
    void LinkVariable(CDBVariableObj* variable, BOOL addToInUse);
    CDBVariableObj* ResolveVariable(const CString& name);

    std::mutex m_engineLock;  // Engine's creation and deletion against DisableFromOutside
    std::mutex m_threadLock;  // Thread against its detachment
    IDispatch* m_pUser = nullptr;
    IDispatch* m_pMEDispatch = nullptr;
    IDispatch* m_pUIDispatch = nullptr;
    IDispatch* m_pVarsDispatch = nullptr;
    IDispatch* m_pDBDispatch = nullptr;
    IDispatch* m_pPortDispatch = nullptr;
    COleDispatchDriver m_mainHandler, m_loadingHandler, m_unloadingHandler;
};
