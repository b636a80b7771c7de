// Running and stopping a project: the manager list in its fixed order, the
// five thread-interface steps called on each manager, the start-up and
// shutdown scripts and commands, and the document's own steps.
#include "platform/platform.h"

#include "runtime/app/ProjectNetwork.h"
#include "runtime/app/ProjectLoggers.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/StopDeadline.h"
#include "runtime/rtdb/ProjectDriver.h"

#include "platform/ui/ui.h"
#include "runtime/app/AppStrings.h"
#include "runtime/app/ProjectIL.h"
#include "runtime/app/ProjectLogic.h"
#include "runtime/app/StartupProject.h"
#include "runtime/app/ValueTrace.h"
#include "runtime/drawing/viewers/LogWindowBase.h"
#include "runtime/app/UserManager.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/drivers/opc/OPCEditorDoc.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/commands/MainThreadCommands.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logic/basic/ScriptExecuterList.h"
#include "runtime/reports/Spooling.h"
#include "runtime/rtdb/DBVarDoc.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// Runs one guarded block of run or stop: an exception is caught, makes the
// result false, and the next block still runs.
template <class F>
bool Guarded(F&& block) {
    try {
        block();
        return true;
    } catch (CException* e) {
        e->Delete();
    } catch (const std::exception&) {}
    return false;
}

// Lets the UI thread serve its messages while managers finish: at most 100,
// none once the next one is WM_QUIT (that one is left for the main loop).
void PumpWaitingMessages() {
    MSG msg;
    for (int i = 0; i < 100; ++i) {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) || msg.message == WM_QUIT) break;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

void CWdeDoc::SetRunStateBits(BYTE set, BYTE clear) {
    BYTE old = m_runState.load();
    while (!m_runState.compare_exchange_weak(old, BYTE((old & ~clear) | set))) {}
}

void CWdeDoc::ShowStatus(UINT stringId) { ShowStatusText(FormatResourceString(stringId)); }

void CWdeDoc::ShowStatusText(const CString& text) {
    if (m_pDialog) m_pDialog->SetStatusText(text);
    GetGlobalData().LogSystemText(text, LOG_COLOUR_NORMAL);
}

void CWdeDoc::ClearRunTimeState() {
    // Scripts left from an earlier run, the screen history and the last
    // screen. The navigation bar's link map is read once per project and
    // stays.
    StopProjectScripts(this);
    ResetScreenRunState();
}

BOOL CWdeDoc::RunProject(CStartupProject* dialog) {
    BOOL result = TRUE;
    SetRunStateBits(RUNSTATE_RUNNING | RUNSTATE_SCREENS_OPEN, RUNSTATE_MANAGERS_RUNNING);
    m_bRunningByte = true;
    m_nRunning = 1;
    ClearRunTimeState();

    std::unique_ptr<CStartupProject> ownDialog;
    if (!dialog) {
        ownDialog = std::make_unique<CStartupProject>(this);
        ownDialog->Show(!GetGlobalData().m_bSafeMode && GetGlobalData().m_pMainWnd != nullptr);
        dialog = ownDialog.get();
    }
    CStartupProject* const savedDialog = m_pDialog;
    m_pDialog = dialog;

    ShowStatus(370);
    if (m_pUsers) {
        m_pUsers->PrepareUsers();
        if (EnableRuntimeUsers || GetRootDocument()->EnableRuntimeUsers) RememberRuntimeUsersFiles();
    }
    // Joined on every way out of this function (the future's destructor).
    std::future<BOOL> lastInteractionWrite;

    if (m_pDatabase) {
        m_pDatabase->CommunicationService = (StartOptions1 & START_DRIVERS) != 0;
        m_pDatabase->StartRuntime();
    }
    StartChildDatabases();
    StartChildProjects();

    m_managers.clear();
    if (StartOptions2 & START_HISLOG_AND_SPOOLER) {
        ShowStatus(416);
        if (m_pDialog) m_pDialog->StepIt();
        Guarded([&] { StartHisLog(); });
        if (!m_strLogPath.IsEmpty()) {
            LastInteractionPath = m_strLogPath + u"LastInteraction.xml";
            UnsafeShutdown = false;
            const DATE last = ReadLastInteraction();
            BootedFromUnsafeShutdown = UnsafeShutdown;
            CString when = u"-";
            if (last != 0) when = COleDateTime(last).Format();
            const CString text = FormatResourceString(UnsafeShutdown ? 799 : 739, when);
            AddSysLogMessage(text, LOG_TARGET_PRINTER | LOG_TARGET_HISTORY | LOG_TARGET_OUTPUT);
            // Marked active while the project runs: a run that ends without its
            // stop leaves "Active" set for the next start to see. The write
            // waits for the disk; the managers start meanwhile, and the
            // project is not reported running before the file is on disk.
            UnsafeShutdown = true;
            try {
                lastInteractionWrite = std::async(std::launch::async, [this] { return WriteLastInteraction(); });
            } catch (const std::system_error&) {
                WriteLastInteraction();
            }
        }
    }
    // The spooler is the first of the managers.
    if ((StartOptions2 & START_HISLOG_AND_SPOOLER) && m_pSpooling) m_managers.push_back(m_pSpooling);
    if (m_pOPCClient) m_pOPCClient->CompiledFile = m_pOPCClient->GetCompiledPath(GetPathName());
    if (m_pDatabase) m_managers.push_back(m_pDatabase);
    if (m_pAlarms && (StartOptions1 & START_ALARMS)) m_managers.push_back(m_pAlarms);
    if (StartOptions1 & START_DATALOGGERS) m_managers.push_back(&GetProjectLoggers(*this));
    if (m_pNetwork) m_pNetwork->AddManagers(m_managers, StartOptions2);
    for (CThreadInterface* extra : m_extraManagers) m_managers.push_back(extra);
    if (m_pOPCClient && (StartOptions2 & START_OPC_CLIENT)) m_managers.push_back(m_pOPCClient);
    m_managers.push_back(this);

    if (!Guarded([&] {
            for (CThreadInterface* manager : m_managers) manager->StartThreads(m_pDialog, m_pDialog);
        }))
        result = FALSE;
    if (m_pNetwork) Guarded([&] { m_pNetwork->ConnectNetworkVariables(); });

    // Screens may be opened from here on: by the start-up script and
    // commands, and the not-destroyable ones.
    if (!m_pParent) StartScreens();
    if ((StartOptions1 & START_STARTUP_SCRIPT) && !StartupScript.IsEmpty()) {
        ShowStatus(368);
        if (m_pDialog) m_pDialog->SetPos(0);
        CString name = StartupScript;
        if (!StartupScriptParameters.IsEmpty()) name += u"," + StartupScriptParameters;
        if (StartOptions2 & START_NORMAL_PROJECT) {
            Guarded([&] { RunScript(name, kScriptOwnTimeout, FALSE, m_pDialog, m_pDialog); });
        } else if (!RunScript(name, 0, TRUE, nullptr, nullptr, nullptr, 1)) {
            // A process started only for its script has nothing else to do.
            MessageBoxFormat(366, 0, MB_ICONSTOP, StartupScript);
            if (HWND main = static_cast<HWND>(GetGlobalData().m_pMainWnd)) PostMessageW(main, WM_CLOSE, 0, 0);
        }
    }
    if ((StartOptions2 & START_COMMANDS_AND_SCREENS) && !StartupCommands.IsEmpty()) {
        ShowStatus(571);
        Guarded([&] { RunCommandList(StartupCommands); });
    }
    if ((StartOptions2 & START_COMMANDS_AND_SCREENS) && ScanAndLoadNotDestroyableScreens)
        Guarded([&] { LoadNotDestroyableScreens(); });

    if (!m_pParent) {
        RunManagers();
        if (EffectiveStartupScreen.IsEmpty()) SelectStartupScreen(nullptr);
        if (!EffectiveStartupScreen.IsEmpty()) {
            ShowStatus(548);
            if (m_pDialog) m_pDialog->SetPos(0);
        }
    }

    if (lastInteractionWrite.valid()) lastInteractionWrite.get();
    SetRunStateBits(RUNSTATE_STARTED, 0);
    if (m_pDatabase) m_pDatabase->ProjectStarted = true;
    m_pDialog = savedDialog;
    GetGlobalData().LogSystemMessage(IDS_APP_PROJECT_RUNNING, LOG_COLOUR_NORMAL, GetProjectTitle());
    if (TraceValueChanges && m_pDatabase && !m_pValueTrace) {
        m_pValueTrace = new CValueTrace(m_pDatabase);
        m_pValueTrace->Start();
        SetLogWindowRowTrace(true);
    }
    return result;
}

bool CWdeDoc::AreDriversHealthy(CStringArray* lost) {
    bool healthy = true;
    for (const auto& [name, child] : m_loadedChildren)
        if (child && !child->AreDriversHealthy(lost)) healthy = false;
    if (!(StartOptions1 & START_DRIVERS) || !m_pDatabase) return healthy;
    for (POSITION pos = m_pDatabase->Drivers.GetHeadPosition(); pos;) {
        IProjectDriver* driver = m_pDatabase->Drivers.GetNext(pos);
        if (!driver || driver->CallRW() == 0) continue;
        healthy = false;
        if (!lost) return false;
        lost->Add(driver->GetName());
    }
    return healthy;
}

BOOL CWdeDoc::RunManagers() {
    const std::vector<CThreadInterface*> managers = m_managers;
    const bool ok = Guarded([&] {
        for (CThreadInterface* manager : managers) manager->ResumeThreads(m_pDialog, m_pDialog);
    });
    SetRunStateBits(RUNSTATE_MANAGERS_RUNNING | RUNSTATE_SCREENS_OPEN, RUNSTATE_MANAGERS_PENDING);
    m_bRunningByte = true;
    BOOL children = TRUE;
    for (const auto& [entry, child] : m_loadedChildren)
        if (child && !child->m_managers.empty() && !child->RunManagers()) children = FALSE;
    return ok && children ? TRUE : FALSE;
}

void CWdeDoc::StartChildDatabases() {
    if (m_loadedChildren.empty() && !ChildProjectPaths.IsEmpty()) LoadAllChildProjects();
    if (m_loadedChildren.empty()) return;
    if (m_pDialog) m_pDialog->SetStatusText(CString());
    for (const auto& [entry, child] : m_loadedChildren) {
        if (!child) continue;
        if (CDBVariableDoc* database = child->GetDatabase()) database->StartRuntime();
        child->StartChildDatabases();
    }
}

void CWdeDoc::StartChildProjects() {
    for (const auto& [entry, child] : m_loadedChildren) {
        if (!child) continue;
        child->StartOptions1 = StartOptions1;
        child->StartOptions2 = StartOptions2;
        child->m_nRunning = 0;
        const auto it = ChildProjectSettings.find(entry);
        const BYTE flags = it != ChildProjectSettings.end() ? it->second.Flags : 0;
        const BYTE both = CChildProjectInfo::CHILD_STARTABLE | CChildProjectInfo::START_WITH_FATHER;
        // A child that failed to open keeps its entry as path: no such file.
        const bool exists = GetFileAttributesW(child->GetPathName().GetString()) != INVALID_FILE_ATTRIBUTES;
        if ((StartOptions1 & START_CHILD_PROJECTS) && (flags & both) == both && exists) {
            ShowStatusText(FormatResourceString(280, child->GetProjectTitle()));
            child->RunProject(m_pDialog);
            continue;
        }
        // The light start: the child's variables and network client only.
        child->StartOptions1 = 0;
        child->StartOptions2 = 0;
        child->m_managers.clear();
        CStartupProject* const savedDialog = child->m_pDialog;
        child->m_pDialog = m_pDialog;
        if (CDBVariableDoc* database = child->GetDatabase()) {
            Guarded([&] { database->StartThreads(m_pDialog, nullptr); });
            ShowStatus(1049);
            if (m_pDialog) m_pDialog->StepIt();
            database->StartInUseNotifier();
            child->m_managers.push_back(database);
        }
        if (child->m_pNetwork) {
            Guarded([&] { child->m_pNetwork->Client.StartThreads(m_pDialog, nullptr); });
            child->m_managers.push_back(&child->m_pNetwork->Client);
        }
        child->StartChildProjects();
        child->m_pDialog = savedDialog;
        child->SetRunStateBits(RUNSTATE_STARTED, 0);
    }
}

BOOL CWdeDoc::NotifyManagers(BOOL flag) {
    BOOL result = TRUE;
    for (const auto& [entry, child] : m_loadedChildren)
        if (child && !child->m_managers.empty() && !child->NotifyManagers(flag)) result = FALSE;
    const std::vector<CThreadInterface*> managers = m_managers;
    for (CThreadInterface* manager : managers) {
        BOOL answer = TRUE;
        if (!Guarded([&] { answer = manager->PreStopNotice(flag); })) answer = FALSE;
        result = result && answer;
    }
    return result;
}

void CWdeDoc::PrepareStopProject() {
    if (GetRunState() & RUNSTATE_MANAGERS_PENDING) NotifyManagers(FALSE);
    SetRunStateBits(0, RUNSTATE_SCREENS_OPEN);
    m_bRunningByte = false;
    if (m_pLogic) m_pLogic->PreStop();
    if ((StartOptions2 & START_COMMANDS_AND_SCREENS) && !ShuttingCommands.IsEmpty())
        Guarded([&] { RunCommandList(ShuttingCommands); });
    if (!ShutdownScript.IsEmpty()) {
        Guarded([&] { RunScript(ShutdownScript, kScriptOwnTimeout, TRUE); });
        m_bShutdownScriptRun = true;
    }
    SetRunStateBits(0, RUNSTATE_RUNNING);
}

namespace {

// Polls a stop that ends on its own, pumping the main thread's messages in
// between. Workers end within microseconds of their quit signal, or after
// work of their own (queued in-use changes, a last commit) that a loaded
// machine stretches: a pause that doubled from 1 ms cost every stop a
// millisecond per poll and turned 9 ms of work into 15, 17 into 31. The
// pause starts at 50 us and grows to at most 1 ms for the first second; only
// a stop that waits longer (a script past its time-out) backs off to 50 ms.
template <class Done>
void PollUntil(Done done) {
    const auto start = std::chrono::steady_clock::now();
    std::chrono::microseconds pause{50};
    for (;;) {
        const bool finished = done();
        PumpWaitingMessages();
        if (finished) return;
        std::this_thread::sleep_for(pause);
        const bool longWait = std::chrono::steady_clock::now() - start > std::chrono::seconds(1);
        pause = std::min(pause * 2, std::chrono::microseconds(longWait ? 50000 : 1000));
    }
}

}  // namespace

BOOL CWdeDoc::StopProject(CStartupProject* dialog) {
    BOOL result = TRUE;
    // Every wait of the stop (scripts, writers) comes out of one budget.
    stopdeadline::Begin();
    struct StopScope {
        ~StopScope() { stopdeadline::End(); }
    } stopScope;
    // The shutdown script runs once: here only when the stop preparation
    // has not run it, so its effects are not doubled.
    if (!ShutdownScript.IsEmpty() && !m_bShutdownScriptRun) {
        ShowStatus(369);
        if (dialog) dialog->SetPos(0);
        Guarded([&] { RunScript(ShutdownScript, kScriptOwnTimeout, TRUE); });
    }
    m_bShutdownScriptRun = false;
    if (m_pValueTrace) {
        SetLogWindowRowTrace(false);
        m_pValueTrace->Stop();
        delete m_pValueTrace;
        m_pValueTrace = nullptr;
    }
    m_nRunning = 0;
    SetRunStateBits(0, RUNSTATE_RUNNING);
    StopScreens();

    std::unique_ptr<CStartupProject> ownDialog;
    if (!dialog) {
        ownDialog = std::make_unique<CStartupProject>(this);
        ownDialog->Show(!GetGlobalData().m_bSafeMode && GetGlobalData().m_pMainWnd != nullptr);
        dialog = ownDialog.get();
    }
    CStartupProject* const savedDialog = m_pDialog;
    m_pDialog = dialog;

    ShowStatusText(FormatResourceString(512, GetProjectTitle()));
    if (m_pDialog) m_pDialog->SetRange(0, 0);

    // The children stop before this project's managers they lean on.
    for (const auto& [entry, child] : m_loadedChildren)
        if (child && !child->m_managers.empty() && !child->StopProject(m_pDialog)) result = FALSE;

    // The database's own worker ends first; the drivers hear of the long
    // operation before anyone is asked to stop.
    if (m_pDatabase) {
        if (!Guarded([&] { m_pDatabase->PreStopNotice(TRUE); })) result = FALSE;
    }
    // The OPC client thread ends before the managers whose variables it feeds.
    if (m_pOPCClient && !Guarded([&] { m_pOPCClient->StopOPCClient(m_pDialog, m_pDialog); })) result = FALSE;

    std::vector<CThreadInterface*> remaining;
    for (CThreadInterface* manager : m_managers)
        if (manager != m_pDatabase) remaining.push_back(manager);

    if (!Guarded([&] {
            for (auto it = remaining.rbegin(); it != remaining.rend(); ++it) (*it)->RequestStop(m_pDialog, m_pDialog);
        }))
        result = FALSE;

    if (!Guarded([&] {
            PollUntil([&] {
                for (auto it = remaining.rbegin(); it != remaining.rend(); ++it)
                    if (!(*it)->WaitStopped(m_pDialog, m_pDialog)) return false;
                return true;
            });
        }))
        result = FALSE;

    // The project's scripts end once nothing is left to start them, and
    // before the database they read and write goes.
    if (!Guarded([&] { DeleteScriptExecuters(); })) result = FALSE;

    // The run reached its stop: the next start sees a clean end.
    UnsafeShutdown = false;
    WriteLastInteraction();
    // The historical log goes last: the stops above log their events to it.
    if (!Guarded([&] { StopHisLog(); })) result = FALSE;

    if (m_pDatabase && !m_managers.empty()) {
        if (!Guarded([&] { m_pDatabase->RequestStop(m_pDialog, m_pDialog); })) result = FALSE;
        if (!Guarded([&] { PollUntil([&] { return m_pDatabase->WaitStopped(m_pDialog, m_pDialog) != FALSE; }); }))
            result = FALSE;
    }

    m_managers.clear();
    // Handed-over commands that did not run any more are dropped.
    if (m_pMainThreadCommands) m_pMainThreadCommands->Clear();
    SetRunStateBits(0, RUNSTATE_MANAGERS_RUNNING);
    m_pDialog = savedDialog;
    GetGlobalData().LogSystemMessage(IDS_APP_PROJECT_STOPPED, LOG_COLOUR_NORMAL, GetProjectTitle());
    return result;
}

// ---- The document's own steps -------------------------------------------------------------
// The IL logic threads, events and scalings (and the evaluator's and
// schedulers' call points) start with the document's start, get their work
// signal in its run step, lose it in the pre-stop step and end in its wait
// step. The data loggers are a manager of their own.

BOOL CWdeDoc::StartThreads(IStatusTextWindow* statusWnd, IProgressBar*) {
    m_nRunning = 1;
    StartProjectIL();
    return m_pLogic ? m_pLogic->Start(statusWnd != nullptr) : TRUE;
}

void CWdeDoc::ResumeThreads(IStatusTextWindow*, IProgressBar*) {
    if (m_pIL) m_pIL->SignalThreads();
    if (m_pLogic) m_pLogic->Run();
}

void CWdeDoc::RequestStop(IStatusTextWindow*, IProgressBar*) {
    m_nRunning = 0;
    StopProjectIL();
}

BOOL CWdeDoc::WaitStopped(IStatusTextWindow*, IProgressBar*) {
    BOOL il = m_pIL ? m_pIL->WaitThreadsStopped() : TRUE;
    BOOL logic = m_pLogic ? m_pLogic->WaitStopped() : TRUE;
    return il && logic;
}

BOOL CWdeDoc::PreStopNotice(BOOL) { return TRUE; }

// ---- Commands of the project --------------------------------------------------------------

void CWdeDoc::RunCommandList(const CStringList& commands) {
    for (POSITION pos = commands.GetHeadPosition(); pos;) {
        CCommandInterpreter command(commands.GetNext(pos).GetString(), this);
        command.Synchronous = true;
        command.BindVariables(this, nullptr);
        command.Execute(this, nullptr);
    }
}

BOOL CWdeDoc::QueueMainThreadCommand(CCommandInterpreter* command) {
    CWdeDoc* root = GetRootDocument();
    if (!root->m_pMainThreadCommands) return FALSE;
    if (root->m_pMainThreadCommands->Append(command))
        if (HWND frame = static_cast<HWND>(GetGlobalData().m_pMainWnd))
            PostMessageW(frame, WM_TIMER, WPARAM(UINT_PTR(-1)), 0);
    return TRUE;
}

void CWdeDoc::RunMainThreadCommands() {
    if (m_pMainThreadCommands) m_pMainThreadCommands->Run();
}
