// The script executer: set-up of the engine on the script thread, runs of
// the script's Subs, its engine events, soft and forced stops, instances,
// and the manager steps through which the project starts and stops it.
#include "platform/platform.h"

#include "runtime/logic/basic/ScriptExecuter.h"
#include "runtime/logic/objects/CodeFile.h"

#include "runtime/foundation/StopDeadline.h"

#include "platform/com/OleException.h"
#include "platform/ui/WinUser.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logic/basic/ScriptExecuterList.h"
#include "runtime/logic/basic/ScriptExecuterThread.h"
#include "runtime/logic/basic/ScriptMEInterface.h"
#include "runtime/logic/basic/ScriptResource.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/ProjectDriver.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/TabViewBar.h"

#include <algorithm>
#include <cstdlib>

namespace {
// How long a stop waits for a script brought down from outside to unwind.
constexpr DWORD kUnwindMs = 2000;

// Callers pass their arguments in the order of the placeholders: IDS_SCRIPT_VARIABLE_NOT_FOUND
// takes the variable first and the script second. A changed text must keep the number, order and
// type of its placeholders.
const StringResource kScriptStrings[] = {
    {IDS_SCRIPT_OLE_INIT_FAILED,
     u"OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
    {IDS_SCRIPT_INTERNAL_ERROR, u"Internal Error in file '%s' at the line %d. Please contact the Technical Support"},
    {IDS_SCRIPT_NO_MAIN, u"Cannot find the Main method to be executed for the Script '%s'"},
    {IDS_SCRIPT_INITIALIZING, u"Initializing Script Executer '%s'"},
    {IDS_SCRIPT_STARTING, u"Starting Script Executer '%s'"},
    {IDS_SCRIPT_VARIABLE_NOT_FOUND, u"Cannot find the variable '%s' for the Script '%s'"},
    {IDS_SCRIPT_RUN_ERROR, u"Error executing Basic Script '%s' (line %d, offset %d) : \n\n\n\t%s"},
    {IDS_SCRIPT_NOT_FOUND, u"Cannot find the script '%s'"},
    {IDS_SCRIPT_TOO_MANY_INSTANCES, u"Cannot execute the script '%s'. The script is already in execution or the "
                                    u"maximun number of instances has been reached"},
    {IDS_SCRIPT_LOW_MEMORY, u"Cannot execute the script '%s'. Low memory condition"},
    {IDS_SCRIPT_STOPPING, u"Stopping Script manager %s..."},
    {IDS_SCRIPT_WAITING, u"Waiting for Script manager %s..."},
    {IDS_SCRIPT_TERMINATED, u"The Script '%s' did not stop softly and has been terminated brutally"},
};

// SetUp makes one handler object from each of these three prototypes, then releases those whose
// Sub the script does not define.
const char16_t* const kMainPrototype = u"?B1|Sub Main() '#Handles Optional";
const char16_t* const kLoadingPrototype = u"Sub Loading() '#Handles Optional";
const char16_t* const kUnloadingPrototype = u"Sub Unloading() '#Handles Optional";

// Read and written only under g_factoriesLock; SetUp takes a copy and works with that.
ScriptObjectFactories g_factories;
std::mutex g_factoriesLock;

// The shared script thread and the lock of its creation and deletion.
std::mutex g_sharedThreadLock;
// Set in AttachThread and reset in DetachThread, both under g_sharedThreadLock. It is null while
// no executer needs a shared thread.
CScriptExecuterThread* g_sharedThread = nullptr;

// One lock for all executers, so OnReadMacro loads one script resource at a time.
std::mutex g_readMacroLock;

// Runs f with the flag set to value, restoring the old value afterwards.
template <class Flag, class F>
void WithFlag(Flag& flag, bool value, F&& f) {
    // The earlier value is restored instead of a plain false, so an inner use leaves the flag true
    // for the outer one that is still active. An exception restores it too and then travels on.
    const bool saved = flag;
    flag = value;
    try {
        f();
    } catch (...) {
        flag = saved;
        throw;
    }
    flag = saved;
}

// Created suspended so that the priority is set before the thread runs its first instruction.
// Returns null when the thread cannot be created; nothing is left to delete then.
CScriptExecuterThread* CreateScriptThread(bool shared) {
    auto* thread = new CScriptExecuterThread(shared);
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(THREAD_PRIORITY_NORMAL);
    thread->ResumeThread();
    return thread;
}

HWND MainWindow() { return static_cast<HWND>(GetGlobalData().m_pMainWnd); }
}  // namespace

// The constructor of each executer calls this; call_once lets only the first call register the
// table, also when several threads construct at once.
void RegisterScriptStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kScriptStrings); });
}

// Acts on the next SetUp of an executer. Interfaces an executer has already made from the earlier
// factories stay in use.
void SetScriptObjectFactories(const ScriptObjectFactories& factories) {
    std::lock_guard guard(g_factoriesLock);
    g_factories = factories;
}

// ---- CScriptBasicObj: the engine's events go to the executer.

void CScriptBasicObj::Begin() { Executer->OnBegin(); }
// Text events turn a null pointer into an empty string before it reaches the executer. Executer is
// used unchecked in all of these, so it must outlive this object; ReleaseEngine and the executer's
// destructor delete the engine object first.
void CScriptBasicObj::DebugPrint(LPCTSTR text) { Executer->OnDebugPrint(text ? text : u""); }
void CScriptBasicObj::DebugTrace(LPCTSTR text) { Executer->OnDebugTrace(text ? text : u""); }
void CScriptBasicObj::DoEvents() { Executer->OnDoEvents(); }
void CScriptBasicObj::End() { Executer->OnEnd(); }
void CScriptBasicObj::ErrorAlert() { Executer->OnErrorAlert(); }
void CScriptBasicObj::ModalDialog(BOOL entering) { Executer->OnModalDialog(entering); }
void CScriptBasicObj::OverrideModalWindowOwner(HWND& owner) { Executer->OnOverrideModalWindowOwner(owner); }
void CScriptBasicObj::Pause() { Executer->OnPause(); }
void CScriptBasicObj::Pending() { Executer->OnPending(); }
void CScriptBasicObj::Resume() { Executer->OnResume(); }
void CScriptBasicObj::Synchronizing(LPCTSTR text, LONG) { Executer->OnSynchronizing(text ? text : u""); }
HWND CScriptBasicObj::WindowHandle() { return Executer->OnWindowHandle(); }
SHORT CScriptBasicObj::ReadMacro(LPCTSTR name, CString& code) { return Executer->OnReadMacro(name ? name : u"", code); }

// ---- Construction

CScriptExecuter::CScriptExecuter(CScriptResource* resource, CDBVariableDoc* database)
    : Resource(new CScriptResource(resource->GetProjectDoc(), resource->GetName(), resource->GetFilePath())),
      Database(database ? database : GetCommandHost().GetDatabase(resource->GetProjectDoc())) {
    // The strings must be registered before the first message by id, which can already come a few
    // lines below.
    RegisterScriptStrings();
    // The executer works on its own copy, deleted in the destructor, so the caller's resource can
    // change or go away during a run.
    Resource->CopyFrom(*resource);
    Resource->SetTitle(resource->GetTitle().IsEmpty() ? resource->GetName() : resource->GetTitle());
    if (!Resource->AcquireResource(nullptr, FALSE)) {
        const CString path = Resource->GetFilePath();
        // Tells a file that is there but cannot be read from one that is missing. In both cases
        // construction goes on; the executer then exists without a loaded script.
        if (!path.IsEmpty() && GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES) {
            CString line;
            line.Format(u"Cannot read the script '%s': its file '%s' is damaged or not a script",
                        Resource->GetName().GetString(), path.GetString());
            GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
        } else {
            GetGlobalData().LogSystemMessage(IDS_SCRIPT_NOT_FOUND, LOG_COLOUR_MESSAGE, path);
        }
    }
    // A manual-reset event, not signalled at first. It stays set until Execute resets it, so a run
    // that ends before the caller begins to wait is not missed.
    RunDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CScriptExecuter::~CScriptExecuter() {
    if (ThreadStarted) {
        // Not stopped through the manager steps: stop now, within a limit, so
        // that the thread never keeps a pointer to a deleted executer.
        RequestStop();
        // The limit comes on top of what RequestStop has already waited. With a
        // SyncroScriptTimeout of 3000 this loop polls every 20 ms for up to 8000 ms.
        const DWORD start = GetTickCount();
        while (!WaitStopped() && GetTickCount() - start < Resource->SyncroScriptTimeout + 5000) Sleep(20);
        if (ThreadStarted && Thread) {
            std::lock_guard guard(g_sharedThreadLock);
            Thread.load()->Forget(this);
            Thread.load()->Unregister(this);
        }
    }
    for (CScriptExecuter* instance : Instances) delete instance;
    Instances.clear();
    // The handlers are interfaces into the engine, so they are released before the engine is
    // deleted.
    if (Engine) {
        ReleaseStandardHandlers();
        DeleteBasicObject(Engine);
        Engine = nullptr;
    }
    if (MEObject) MEObject->Detach();
    Resource->ScriptCode.ReleaseVariableLinks();
    Resource->ScriptCode.ReleaseRunTimeData();
    Resource->ScriptCode.VariablesInUse.RemoveAll();
    if (m_pUsedVariables) {
        for (POSITION pos = m_pUsedVariables->GetHeadPosition(); pos;)
            m_pUsedVariables->GetNext(pos)->SetInUse(FALSE, this, 0, nullptr, FALSE);
        delete m_pUsedVariables;
        m_pUsedVariables = nullptr;
    }
    Resource->ReleaseResource();
    delete Resource;
    for (IDispatch** dispatch :
         {&m_pUIDispatch, &m_pMEDispatch, &m_pVarsDispatch, &m_pDBDispatch, &m_pPortDispatch, &m_pUser}) {
        if (*dispatch) (*dispatch)->Release();
        *dispatch = nullptr;
    }
    CloseHandle(RunDone);
}

// Number 0 is the executer the project made and shows the plain name. The first further instance
// of "Pump" shows as "Pump (1)".
CString CScriptExecuter::GetScriptName() const {
    CString name = Resource->GetName();
    if (InstanceNumber) {
        CString suffix;
        suffix.Format(u" (%u)", InstanceNumber);
        name += suffix;
    }
    return name;
}

CString CScriptExecuter::GetCaption() { return GetScriptName(); }

int CScriptExecuter::GetObjectInfo(CString& name, CString& typeText, BOOL full) {
    const int icon = Resource->GetObjectInfo(name, typeText, full);
    if (InstanceNumber) {
        CString suffix;
        suffix.Format(u" (%u)", InstanceNumber);
        name += suffix;
    }
    return icon;
}

int CScriptExecuter::GetStateImage() { return Resource->GetStateImage(); }

void CScriptExecuter::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

CWdeDoc* CScriptExecuter::GetProjectDoc() { return Resource->GetProjectDoc(); }

// AddRef comes before Release so that passing the pointer already held cannot drop its last
// reference in between. Null just clears the user.
void CScriptExecuter::SetUser(IDispatch* user) {
    if (user) user->AddRef();
    if (m_pUser) m_pUser->Release();
    m_pUser = user;
}

// Appends names not yet in the list, first those SetUp found in use, then all event variables
// whether or not the code handles them. Aliases are replaced at the end over the whole list,
// including what the caller had put there.
BOOL CScriptExecuter::GetUsedVariables(CStringList& list) {
    CScriptCode& code = Resource->ScriptCode;
    for (POSITION pos = code.UsedVariableNames.GetHeadPosition(); pos;) {
        const CString& name = code.UsedVariableNames.GetNext(pos);
        if (!name.IsEmpty() && !list.Find(name)) list.AddTail(name);
    }
    for (POSITION pos = code.EventVariables.GetHeadPosition(); pos;) {
        const CString& name = code.EventVariables.GetNext(pos)->VariableName;
        if (!name.IsEmpty() && !list.Find(name)) list.AddTail(name);
    }
    ReplaceAliasesInList(list);
    return TRUE;
}

// ---- Manager steps

void CScriptExecuter::AttachThread() {
    CScriptExecuterThread* thread = nullptr;
    {
        // Held until Register has returned. Otherwise the last other executer could leave in
        // DetachThread, count no registrations and delete the shared thread just before this one
        // joins it. Where both locks are needed, this one is taken before m_threadLock.
        std::lock_guard guard(g_sharedThreadLock);
        if (!Resource->SeparateThread) {
            // A shared thread already shutting down takes no new scripts; its
            // last executer deletes it.
            if (!g_sharedThread || g_sharedThread->IsQuitting()) g_sharedThread = CreateScriptThread(true);
            thread = g_sharedThread;
        } else {
            if (!OwnThread) OwnThread = CreateScriptThread(false);
            thread = OwnThread;
        }
        if (thread) {
            {
                std::lock_guard threadGuard(m_threadLock);
                Thread = thread;
                ThreadStarted = true;
            }
            // Outside the thread lock: the thread runs handlers under its
            // registration lock, and their writes reach OnVariableChanged,
            // which takes the thread lock.
            thread->Register(this);
        }
    }
    if (!thread) MessageBoxFormat(IDS_SCRIPT_INTERNAL_ERROR, 0, MB_OK | MB_ICONERROR, u"..\\ScriptExecuter", __LINE__);
}

// The pointer is cleared under m_threadLock before the thread can be deleted. OnVariableChanged
// holds the same lock while it uses the thread, so it finds either a live thread or null.
void CScriptExecuter::DetachThread() {
    std::lock_guard guard(g_sharedThreadLock);
    CScriptExecuterThread* thread = Thread;
    {
        std::lock_guard threadGuard(m_threadLock);
        Thread = nullptr;
        ThreadStarted = false;
    }
    if (!thread) return;
    thread->Forget(this);
    thread->Unregister(this);
    if (OwnThread == thread) OwnThread = nullptr;
    // Deleted by the last executer that leaves it, so that no other executer
    // on the shared thread is left with a dangling pointer.
    if (thread->RegisteredCount() == 0) {
        if (g_sharedThread == thread) g_sharedThread = nullptr;
        delete thread;
    }
}

// Attaches the thread but leaves Ready alone: Execute refuses runs until ResumeThreads has been
// called.
BOOL CScriptExecuter::StartThreads(IStatusTextWindow*, IProgressBar*) {
    UIFree = true;
    if (Resource->UseOwnTrace)
        if (CTabViewBar* bar = GetOutputWindow()) bar->AddPage(Resource->GetName());
    AttachThread();
    m_nRunning = 1;
    return TRUE;
}

void CScriptExecuter::ResumeThreads(IStatusTextWindow*, IProgressBar*) {
    if (ThreadStarted) {
        CLockThreadPointer pin(Thread);
        if (pin.IsPinned()) Thread.load()->SignalWork(TRUE);
    }
    Ready = true;
}

// The first of two steps: it asks for the end, and WaitStopped must then be called until it
// returns TRUE. For a running script it can block, since Stop waits. Ready goes off so that
// Execute takes no new run, and the instances are stopped one after the other.
void CScriptExecuter::RequestStop(IStatusTextWindow*, IProgressBar*) {
    if (Running) Stop(CString());
    UIFree = true;
    Ready = false;
    m_nRunning = 0;
    if (ThreadStarted) {
        CLockThreadPointer pin(Thread);
        if (pin.IsPinned()) Thread.load()->PostQuit();
    }
    std::lock_guard guard(InstancesLock);
    for (CScriptExecuter* instance : Instances) instance->RequestStop();
}

// Meant to be polled: each call returns FALSE until the thread has ended and posts the quit again.
// Once the thread is detached, later calls go straight to the instances. These are deleted only
// when every one of them has stopped.
BOOL CScriptExecuter::WaitStopped(IStatusTextWindow*, IProgressBar*) {
    UIFree = true;
    if (ThreadStarted) {
        CScriptExecuterThread* thread = Thread;
        {
            CLockThreadPointer pin(thread);
            if (pin.IsPinned()) thread->PostQuit();
        }
        if (!thread->IsTerminated()) {
            // A script that keeps running past its time-out is disabled from
            // here: its thread cannot do it while the code loops.
            if (Running && StopTick && GetTickCount() - StopTick > Resource->SyncroScriptTimeout) DisableFromOutside();
            return FALSE;
        }
        DetachThread();
    }
    if (Resource->UseOwnTrace)
        if (CTabViewBar* bar = GetOutputWindow()) bar->RemovePage(Resource->GetName());
    std::lock_guard guard(InstancesLock);
    // The loop does not break at the first instance still running, so each call moves all of them
    // forward.
    BOOL done = TRUE;
    for (CScriptExecuter* instance : Instances)
        if (!instance->WaitStopped()) done = FALSE;
    if (!done) return FALSE;
    for (CScriptExecuter* instance : Instances) delete instance;
    Instances.clear();
    return TRUE;
}

BOOL CScriptExecuter::PreStopNotice(BOOL flag) {
    UIFree = true;
    if (ThreadStarted) {
        CLockThreadPointer pin(Thread);
        if (pin.IsPinned()) Thread.load()->SignalWork(!flag);
    }
    BOOL result = TRUE;
    std::lock_guard guard(InstancesLock);
    // The call stands left of the && on purpose: the other way round, one FALSE would keep the
    // remaining instances from getting the notice.
    for (CScriptExecuter* instance : Instances) result = instance->PreStopNotice(flag) && result;
    return result;
}

// ---- Run control

BOOL CScriptExecuter::Execute(DWORD waitMs) {
    // Queues a run on the script thread and, with waitMs not 0, waits for RunDone. Without
    // waiting, TRUE means only that the run was queued. FALSE after a wait means that the time ran
    // out; the run is not cancelled by that.
    if (!Ready) return FALSE;
    {
        std::lock_guard guard(PendingLock);
        // Changes left over from before this run are not delivered to its handlers.
        PendingVariables.clear();
    }
    StopRequested = false;
    // A new run starts clean: an error of the last run does not refuse it.
    Aborted = false;
    if (!ThreadStarted) return FALSE;
    BOOL result = FALSE;
    // While Synchronous is set, OnModalDialog and OnOverrideModalWindowOwner leave the main window
    // alone, since its thread may be the one waiting here.
    WithFlag(Synchronous, waitMs != 0, [&] {
        // Must come before QueueRun. Without it the signal of an earlier run would end the wait at
        // once; after QueueRun it could wipe out the signal of a quick run.
        if (waitMs) ResetEvent(RunDone);
        {
            CLockThreadPointer pin(Thread);
            // This leaves only the lambda: result stays FALSE and WithFlag still restores
            // Synchronous.
            if (!pin.IsPinned()) return;
            Thread.load()->QueueRun(this);
        }
        result = waitMs == 0 || WaitForSingleObject(RunDone, waitMs) == WAIT_OBJECT_0;
    });
    return result;
}

// Takes an idle instance if there is one and makes a new one otherwise. FALSE when all are busy
// and the limit is reached, or when Execute fails.
BOOL CScriptExecuter::RunInstance(DWORD waitMs, LPCTSTR parameters, IDispatch* user) {
    CScriptExecuter* instance = nullptr;
    {
        std::lock_guard guard(InstancesLock);
        for (CScriptExecuter* candidate : Instances)
            if (!candidate->IsRunning()) {
                instance = candidate;
                break;
            }
        // The executer itself counts as one, so MaxInstances 3 allows two entries here and 1
        // allows none. A value of 0 wraps to 4294967295, which is in practice no limit.
        if (!instance && Instances.size() < size_t(DWORD(Resource->MaxInstances - 1))) {
            instance = new CScriptExecuter(Resource, Database);
            Instances.push_back(instance);
            // Numbers start at 1 and stay unique, because the list only grows until it is emptied
            // as a whole. Stop finds an instance by this number.
            instance->InstanceNumber = UINT(Instances.size());
            // Both calls are needed before the Execute below, which refuses an executer that is
            // not Ready or has no thread.
            instance->StartThreads(nullptr, nullptr);
            instance->ResumeThreads();
        }
    }
    if (!instance) return FALSE;
    // A reused instance would otherwise still see the parameters of its last run.
    instance->Parameters.Empty();
    if (parameters) instance->Parameters = parameters;
    if (user) instance->SetUser(user);
    return instance->Execute(waitMs);
}

BOOL CScriptExecuter::IsRunning() {
    // The queue first: its thread marks a run taken under the queue's lock
    // as it leaves the queue, so the mark read after cannot miss a run in
    // between (read before, a run just taken counted as none, and an
    // instance was run twice at once past MaxInstances).
    {
        CLockThreadPointer pin(Thread);
        if (pin.IsPinned() && Thread.load()->IsQueuedToRun(this)) {
            // Gives the script thread a message, so that it wakes up while the run is still
            // waiting in its queue.
            Thread.load()->PostThreadMessage(WM_KICKIDLE, 0, 0);
            return TRUE;
        }
    }
    return Running || RunTaken ? TRUE : FALSE;
}

void CScriptExecuter::LogTerminated() {
    const CString title = Resource->GetTitle().IsEmpty() ? Resource->GetName() : Resource->GetTitle();
    GetGlobalData().LogSystemMessage(IDS_SCRIPT_TERMINATED, LOG_COLOUR_ALARM, title);
}

void CScriptExecuter::WaitUntilIdle(DWORD timeoutMs) {
    // The script's own thread cannot wait for itself.
    CScriptExecuterThread* thread = Thread;
    if (thread && thread->m_nThreadID == GetCurrentThreadId()) return;
    // The unsigned difference stays right when the tick counter wraps: from 4294967290 to 10 it
    // gives 16.
    const DWORD start = GetTickCount();
    // During a project's stop no longer than the stop's budget allows.
    const DWORD bound = stopdeadline::Left(timeoutMs);
    while (IsRunning() && GetTickCount() - start < bound) Sleep(20);
}

// Closes the engine but keeps the wrapper object. SetUp sees through HasEngine that the engine is
// gone and creates it again in the same wrapper.
void CScriptExecuter::CloseEngineOnItsThread() {
    std::lock_guard guard(m_engineLock);
    if (!Engine || !Engine->HasEngine()) return;
    try {
        Engine->SetEnabled(FALSE);
        Engine->CloseEngine();
    } catch (CException* e) {
        e->Delete();
    }
}

// m_engineLock keeps ReleaseEngine from deleting the engine between the test and the call. The
// enable switch is used because the engine accepts it from a foreign thread.
void CScriptExecuter::DisableFromOutside() {
    std::lock_guard guard(m_engineLock);
    if (Engine && Engine->HasEngine()) {
        try {
            Engine->SetEnabled(FALSE);
        } catch (CException* e) {
            e->Delete();
        }
    }
}

// Asks first and forces later: the script gets SyncroScriptTimeout to end by itself, then its
// engine is disabled and it gets kUnwindMs more. With 3000 ms the caller waits up to about 5000
// ms.
void CScriptExecuter::Stop(const CString& instanceId) {
    UIFree = true;
    if (!instanceId.IsEmpty()) {
        // Text without a leading number gives 0, which no instance has, so nothing is stopped. An
        // unknown number is passed over silently as well.
        const UINT number = UINT(std::strtoul(instanceId.ToUtf8().c_str(), nullptr, 10));
        std::lock_guard guard(InstancesLock);
        for (CScriptExecuter* instance : Instances)
            if (instance->InstanceNumber == number) instance->Stop(CString());
        return;
    }
    // Set before StopRequested, because OnDoEvents on the script thread reads it as soon as it
    // sees the request. In the other order it could measure from an old tick and cut the script
    // off at once.
    StopTick = GetTickCount();
    StopRequested = true;
    WaitUntilIdle(Resource->SyncroScriptTimeout);
    if (IsRunning()) {
        LogTerminated();
        DisableFromOutside();
        // A disabled engine ends at its next statement; a caller told the
        // script stopped must not find it running. A script held in a call
        // that does not return is left to its thread, not waited for.
        WaitUntilIdle(kUnwindMs);
    }
    // Reached after a soft stop too, so the disable is queued on the script's own thread in either
    // case.
    CLockThreadPointer pin(Thread);
    if (pin.IsPinned()) Thread.load()->QueueForcedDisable(this);
}

// TRUE only when the state changed. A repeated call with the same value returns FALSE and queues
// nothing.
BOOL CScriptExecuter::SetSyncEnabled(BOOL enabled) {
    if (bool(enabled) == SyncEnabled) return FALSE;
    SyncEnabled = enabled != FALSE;
    CLockThreadPointer pin(Thread);
    if (pin.IsPinned()) Thread.load()->QueueSyncSwitch(this, enabled);
    return TRUE;
}

// The two messages are independent: first announces that the limit was reached, a non-zero dropped
// gives the loss once the queue is empty again. The name reads like "the lines to the script 'Pump
// (1)'". Callers come here after letting go of their queue lock.
void CScriptExecuter::ReportSyncLimit(const plat::QueueBound& limit, const char16_t* what, bool first,
                                      uint64_t dropped) const {
    const std::u16string name = std::u16string(what) + u" the script '" + GetScriptName().GetString() + u"'";
    if (first) GetGlobalData().LogSystemText(CString(limit.FullText(name).c_str()), LOG_COLOUR_ALARM);
    if (dropped) GetGlobalData().LogSystemText(CString(plat::QueueBound::DrainedText(name, dropped).c_str()));
}

void CScriptExecuter::AddSyncInput(const CString& text) {
    bool first, full;
    {
        std::lock_guard guard(SyncLock);
        // The variable first has two meanings: for a refused line, that it is the first one
        // dropped; for an accepted line, that it made an empty queue non-empty.
        if ((full = !SyncInputLimit.Admit(SyncLineBytes(text)))) {
            first = SyncInputLimit.TakeFirstDrop();
        } else {
            SyncInput.push_back(text);
            first = SyncInput.size() == 1;
        }
    }
    if (full) {
        if (first) ReportSyncLimit(SyncInputLimit, u"the lines to", true, 0);
        return;
    }
    // Only the line that ended the queue's emptiness wakes the thread; later ones rely on that
    // notice still being on its way.
    if (!first) return;
    CLockThreadPointer pin(Thread);
    if (pin.IsPinned()) Thread.load()->QueueSyncInput(this);
}

BOOL CScriptExecuter::GetSyncOutput(CString& text) {
    uint64_t dropped;
    {
        std::lock_guard guard(SyncTextLock);
        if (SyncOutput.empty()) return FALSE;
        text = SyncOutput.front();
        SyncOutput.pop_front();
        // Gives back the same byte count that OnSynchronizing had admitted for this line. Both
        // sides must measure with SyncLineBytes, or the limit would drift.
        SyncOutputLimit.Left(SyncLineBytes(text));
        dropped = SyncOutputLimit.TakeDrained();
    }
    if (dropped) ReportSyncLimit(SyncOutputLimit, u"the lines from", false, dropped);
    return TRUE;
}

// ---- Variables

void CScriptExecuter::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) {
    // The executer writes StatusVar itself in WriteStatus; accepting its changes here would make
    // the script trigger itself.
    if (StopRequested || !variable || variable == StatusVar) return;
    bool first;
    {
        std::lock_guard guard(PendingLock);
        // A variable waits at most once. Three quick changes before its turn give one handler
        // call, which sees the value current at that moment.
        if (std::find(PendingVariables.begin(), PendingVariables.end(), variable) != PendingVariables.end()) return;
        PendingVariables.push_back(variable);
        first = PendingVariables.size() == 1;
    }
    if (!first) return;
    // Keeps DetachThread from clearing and deleting the thread while the notice is queued.
    std::lock_guard threadGuard(m_threadLock);
    CLockThreadPointer pin(Thread);
    if (pin.IsPinned()) Thread.load()->QueueChangedVariables(this);
}

bool CScriptExecuter::HasPendingVariables() {
    std::lock_guard guard(PendingLock);
    return !PendingVariables.empty();
}

// Handles one waiting variable per call. TRUE means that one was taken off the queue, even if no
// handler ran for it or the handler failed; FALSE means that the queue was empty.
BOOL CScriptExecuter::FireNextVariable() {
    CDBVariableObj* variable = nullptr;
    {
        std::lock_guard guard(PendingLock);
        if (PendingVariables.empty()) return FALSE;
        variable = PendingVariables.front();
        // The variable leaves the queue before its handler runs, so a change made during the
        // handler is queued again and not lost. The lock is free by then, so other threads can add
        // changes meanwhile.
        PendingVariables.pop_front();
    }
    auto& handlers = Resource->ScriptCode.VariableHandlers;
    auto it = handlers.find(variable);
    try {
        if (Engine && Engine->HasEngine() && Engine->GetEnabled() && !Aborted && it != handlers.end() &&
            it->second->m_lpDispatch) {
            VARIANT value;
            VariantInit(&value);
            variable->GetValue(&value, FALSE);
            try {
                WithFlag(Running, true, [&] {
                    WriteStatus();
                    // The Sub gets the value by reference, but what it assigns to the parameter is
                    // thrown away with this local copy and not written to the variable.
                    InvokeScriptHandler(*it->second, VTS_PVARIANT, &value);
                });
            } catch (...) {
                // The value may own a string or an array, so it is cleared on the error path too.
                VariantClear(&value);
                throw;
            }
            VariantClear(&value);
        }
        WriteStatus();
    } catch (CException* e) {
        HandleHandlerException(e);
        e->Delete();
    }
    return TRUE;
}

CDBVariableObj* CScriptExecuter::ResolveVariable(const CString& name) {
    return Database ? Database->GetVariableReference(name).variable : nullptr;
}

// Holds a variable at most once: a second request changes nothing, not even VariablesInUse. The
// link belongs to VariableLinks, and ReleaseVariableLinks deletes it.
void CScriptExecuter::LinkVariable(CDBVariableObj* variable, BOOL addToInUse) {
    CScriptCode& code = Resource->ScriptCode;
    if (code.VariableLinks.count(variable)) return;
    auto* link = new CDBVariablePlusBit(variable, 255);
    link->AcquireInUse(this);
    code.VariableLinks[variable] = link;
    if (addToInUse) code.VariablesInUse.AddTail(variable);
}

// ---- Set-up (script thread)

void CScriptExecuter::ReleaseStandardHandlers() {
    m_mainHandler.ReleaseDispatch();
    m_loadingHandler.ReleaseDispatch();
    m_unloadingHandler.ReleaseDispatch();
}

// Can run again on the same executer: engine, automation objects and variable links are reused
// where possible, while the handler objects are always made anew. A failed step goes to
// HandleHandlerException.
void CScriptExecuter::SetUp() {
    {
        std::lock_guard guard(m_engineLock);
        if (!Engine) Engine = new CScriptBasicObj(this);
        try {
            if (!Engine->HasEngine()) Engine->CreateEngine();
        } catch (CException* e) {
            e->Delete();
        }
    }
    try {
        // Without an engine SetUp ends completely here: no Loading is fired and no status written.
        if (!Engine->HasEngine()) return;
        if (GetGlobalData().m_bBasicScriptTrace) Engine->InitOptions();
        Engine->SetBoolProperty(basic_dispid::kHostOption, TRUE);
        CScriptCode& code = Resource->ScriptCode;
        // With status bar and printer on and the log off this gives 4 + 1 = 5. With 0,
        // OnDebugPrint sends nothing to the system log.
        OutputTargets = WORD((code.OutStatusBar ? 4 : 0) | (code.OutLog ? 2 : 0) | (code.OutPrinter ? 1 : 0));
        Engine->SetCaption(GetCaption());
        Engine->AddExtension(u"$Feature ExtensionCache False", nullptr);
        if (Database) {
            // Each automation object is made once and kept in its member until the destructor
            // releases it; a later SetUp only adds it to the engine again.
            if (!m_pVarsDispatch) m_pVarsDispatch = CDBVariableDoc::CreateVariableAutomationObject(Database, this);
            if (!m_pDBDispatch) m_pDBDispatch = CDBVariableDoc::CreateDBAutomationObject(Database, this);
            if (m_pVarsDispatch) Engine->AddExtension(u"", m_pVarsDispatch);
            if (m_pDBDispatch) Engine->AddExtension(u"", m_pDBDispatch);
        }
        if (!MEObject) {
            MEObject = new CScriptMEInterface(this);
            m_pMEDispatch = MEObject->GetIDispatch(FALSE);
        }
        Engine->AddExtension(u"-This.", m_pMEDispatch);
        // The factories are called on a copy, outside the lock. A factory that came back to
        // SetScriptObjectFactories would otherwise block on it.
        ScriptObjectFactories factories;
        {
            std::lock_guard guard(g_factoriesLock);
            factories = g_factories;
        }
        if (!m_pPortDispatch && factories.CreateIOPortInterface)
            m_pPortDispatch = factories.CreateIOPortInterface(*this);
        if (m_pPortDispatch) Engine->AddExtension(u"", m_pPortDispatch);
        if (!Resource->UseUIInterface) {
            Engine->SetStringProperty(basic_dispid::kDisabledCommands,
                                      u"AppActivate AboutWinWrapBasic Shell ShowPopupMenu");
            Engine->SetBoolProperty(basic_dispid::kNoUserInterface, TRUE);
        } else {
            if (!m_pUIDispatch && factories.CreateUIInterface) m_pUIDispatch = factories.CreateUIInterface(*this);
            if (m_pUIDispatch) Engine->AddExtension(u"", m_pUIDispatch);
        }

        const CString text = Resource->GetCode(nullptr, nullptr);
        const CString caption = GetCaption();
        // An unchanged text keeps its code and links. A script in which no used variable was found
        // has an empty list and is therefore loaded again at every SetUp.
        if (code.UsedVariableNames.IsEmpty() || text != LoadedCode) {
            LoadedCode = text;
            Engine->SetCode(text);
            code.ReleaseVariableLinks();
            code.ReleaseRunTimeData();
            code.VariablesInUse.RemoveAll();
            for (POSITION pos = code.EventVariables.GetHeadPosition(); pos;) {
                CVariableChangedObj* entry = code.EventVariables.GetNext(pos);
                CString sub;
                entry->GetEventSubName(sub, FALSE);
                // Only event variables whose Sub name occurs in the text count as used; the others
                // are not linked for it.
                if (text.Find(sub.GetString()) >= 0 && !code.UsedVariableNames.Find(entry->VariableName))
                    code.UsedVariableNames.AddTail(entry->VariableName);
            }
            for (POSITION pos = code.UsedVariableNames.GetHeadPosition(); pos;) {
                const CString& name = code.UsedVariableNames.GetNext(pos);
                if (CDBVariableObj* variable = ResolveVariable(name))
                    LinkVariable(variable, TRUE);
                else
                    GetGlobalData().LogSystemMessage(IDS_SCRIPT_VARIABLE_NOT_FOUND, LOG_COLOUR_MESSAGE, name, caption);
            }
            // Next come the variables the code names outside its event Subs. They are linked as
            // well, but with FALSE, so they do not enter VariablesInUse.
            CVariablePtrList used;
            if (Database && Database->GetScriptUsedVariables(text, used)) {
                for (POSITION pos = used.GetHeadPosition(); pos;) {
                    CDBVariableObj* variable = used.GetNext(pos);
                    if (code.UsedVariableNames.Find(variable->Name)) continue;
                    code.UsedVariableNames.AddTail(variable->Name);
                    LinkVariable(variable, FALSE);
                }
            }
            // Reset before the lookup, so a status variable that is no longer found leaves null,
            // and WriteStatus then writes nothing.
            StatusVar = nullptr;
            if (!Resource->StatusVariable.IsEmpty()) {
                if (CDBVariableObj* variable = ResolveVariable(Resource->StatusVariable)) {
                    StatusVar = variable;
                    LinkVariable(variable, FALSE);
                } else {
                    GetGlobalData().LogSystemMessage(IDS_SCRIPT_VARIABLE_NOT_FOUND, LOG_COLOUR_MESSAGE,
                                                     Resource->StatusVariable, caption);
                }
            }
        }

        ReleaseStandardHandlers();
        m_mainHandler.AttachDispatch(Engine->CreateModuleInstance(kMainPrototype));
        m_loadingHandler.AttachDispatch(Engine->CreateModuleInstance(kLoadingPrototype));
        m_unloadingHandler.AttachDispatch(Engine->CreateModuleInstance(kUnloadingPrototype));

        // The old handler objects go even if the text is unchanged, since new ones are made below.
        // Without a database the map stays empty.
        for (auto& [variable, handler] : code.VariableHandlers) {
            handler->ReleaseDispatch();
            delete handler;
        }
        code.VariableHandlers.clear();
        if (Database) {
            for (POSITION pos = code.EventVariables.GetHeadPosition(); pos;) {
                CVariableChangedObj* entry = code.EventVariables.GetNext(pos);
                CString sub, prototype;
                entry->GetEventSubName(sub, FALSE);
                // A plain text search also finds the name in a comment. Such false hits get a
                // handler object here and lose it again in the IsScriptHandlerDefined pass below.
                if (text.Find(sub.GetString()) < 0) continue;
                CDBVariableObj* variable = Database->GetDynamicVariable(entry->VariableName, 255, TRUE);
                // When two entries lead to the same variable, the first keeps it. Overwriting the
                // map entry would lose the pointer to its handler object.
                if (!variable || code.VariableHandlers.count(variable)) continue;
                entry->GetEventSubName(prototype, TRUE);
                code.VariableHandlers[variable] =
                    new COleDispatchDriver(Engine->CreateModuleInstance(prototype.GetString()), TRUE);
            }
        }

        // Stands between making the handlers and asking whether their Subs are defined; the two
        // loops below rely on the enabled engine.
        Engine->SetEnabled(TRUE);

        // Subs the script does not have end up with a null m_lpDispatch, by which FireHandler
        // knows that there is nothing to call.
        for (COleDispatchDriver* handler : {&m_mainHandler, &m_loadingHandler, &m_unloadingHandler})
            if (!IsScriptHandlerDefined(*handler)) handler->ReleaseDispatch();
        for (auto it = code.VariableHandlers.begin(); it != code.VariableHandlers.end();) {
            if (!IsScriptHandlerDefined(*it->second)) {
                it->second->ReleaseDispatch();
                delete it->second;
                // erase returns the next valid position, so the iterator is advanced in only one
                // of the two branches.
                it = code.VariableHandlers.erase(it);
            } else {
                ++it;
            }
        }
    } catch (CException* e) {
        HandleHandlerException(e);
        e->Delete();
    }
    if (!Aborted) FireLoading();
    WriteStatus();
}

// Handlers first, then the engine they point into. Only the engine part needs the lock, which
// keeps DisableFromOutside off a wrapper being deleted.
void CScriptExecuter::ReleaseEngine() {
    ReleaseStandardHandlers();
    for (auto& [variable, handler] : Resource->ScriptCode.VariableHandlers) {
        handler->ReleaseDispatch();
        delete handler;
    }
    Resource->ScriptCode.VariableHandlers.clear();
    std::lock_guard guard(m_engineLock);
    if (Engine) {
        DeleteBasicObject(Engine);
        Engine = nullptr;
    }
}

// ---- Firing handlers

BOOL CScriptExecuter::FireHandler(COleDispatchDriver& handler) {
    if (!Engine || !Engine->HasEngine()) return FALSE;
    try {
        // An engine that was disabled is switched on again for this call, unless the run was
        // aborted.
        if (!Engine->GetEnabled() && !Aborted) Engine->SetEnabled(TRUE);
        if (!handler.m_lpDispatch || Aborted) return FALSE;
        WithFlag(Running, true, [&] {
            WriteStatus();
            InvokeScriptHandler(handler, VTS_NONE);
        });
        WriteStatus();
    } catch (CException* e) {
        HandleHandlerException(e);
        e->Delete();
        WriteStatus();
    }
    return TRUE;
}

void CScriptExecuter::HandleHandlerException(CException* e) {
    // Let go first of all, so that other scripts waiting for the global lock are not held up by
    // the error handling.
    if (MEObject && MEObject->HoldsGlobalLock()) MEObject->ReleaseGlobalLock();
    // While the error is raised no further handler may start: FireHandler and FireNextVariable
    // both test Aborted. Afterwards the flag has its former value again.
    WithFlag(Aborted, true, [&] {
        // An exception caused by stopping the script is no script error, so it is not reported.
        if (IsBasicStopException(e) || StopRequested || !Engine) return;
        const SHORT savedOffset = LineOffset;
        LineOffset = 0;
        try {
            Engine->RaiseScriptError(e);
        } catch (CException* inner) {
            inner->Delete();
        }
        LineOffset = savedOffset;
    });
}

// Writes all four bits on each call from the current flags, so callers change the flag first and
// call this afterwards. The executer passes itself as the writer.
void CScriptExecuter::WriteStatus() {
    if (!StatusVar) return;
    StatusVar->SetValueOfBit(Running ? 1.0 : 0.0, SCRIPT_STATUS_RUNNING, this, 0);
    StatusVar->SetValueOfBit(Paused ? 1.0 : 0.0, SCRIPT_STATUS_PAUSED, this, 0);
    StatusVar->SetValueOfBit(Aborted ? 1.0 : 0.0, SCRIPT_STATUS_ABORTED, this, 0);
    StatusVar->SetValueOfBit(0.0, SCRIPT_STATUS_RESERVED, this, 0);
}

// ---- Engine events

void CScriptExecuter::OnBegin() {
    Paused = false;
    Aborted = false;
    StartTime = COleDateTime::GetCurrentTime();
    LastError.Empty();
    WriteStatus();
}

void CScriptExecuter::OnDebugPrint(const CString& text) {
    // The script's own page and the system log are separate targets; a line can go to both, one or
    // neither.
    if (Resource->UseOwnTrace)
        if (CTabViewBar* bar = GetOutputWindow()) bar->AddPageMessage(Resource->GetName().GetString(), text);
    if (OutputTargets != 0)
        if (IProjectLink* link = GetProjectLink(); link && GetProjectDoc())
            link->AddSysLogMessage(GetProjectDoc(), text, OutputTargets);
}

void CScriptExecuter::OnDebugTrace(const CString& text) {
    // The trace page is only written to when it is already there; it is not created here.
    if (CTabViewBar* bar = GetOutputWindow())
        if (bar->FindPage(u"Script Debug Trace")) bar->AddPageMessage(u"Script Debug Trace", text);
}

void CScriptExecuter::OnDoEvents() {
    if (StatusVar) StatusVar->SetValueOfBit(1.0, SCRIPT_STATUS_DOEVENTS, this, 0);
    // A script that calls DoEvents past its stop time is disabled here on its own thread, with the
    // same time limit that Stop uses from outside.
    if (StopRequested && GetTickCount() - StopTick > Resource->SyncroScriptTimeout) {
        LogTerminated();
        if (Engine) Engine->SetEnabled(FALSE);
    }
    if (CWinThread* thread = AfxGetThread()) thread->OnIdle(0);
    if (UIFree) {
        // At most 100 messages per call, so that a steady stream of them cannot hold the script
        // inside a single DoEvents.
        for (int i = 0; i < 100; ++i) {
            MSG msg{};
            // Looks without removing, so that a WM_QUIT stays in the queue for the thread's own
            // loop. Taken out here, the request to end the thread would be lost.
            if (!PeekMessageW(&msg, nullptr, 0, 0x7FFF, PM_NOREMOVE) || msg.message == WM_QUIT) break;
            if (!PeekMessageW(&msg, nullptr, 0, 0x7FFF, PM_REMOVE)) break;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Slows down a script that loops around DoEvents by SleepExecution milliseconds per call; 0
    // turns this off.
    if (!Paused && Resource->SleepExecution) Sleep(Resource->SleepExecution);
    if (StatusVar) StatusVar->SetValueOfBit(0.0, SCRIPT_STATUS_DOEVENTS, this, 0);
}

void CScriptExecuter::OnEnd() {
    // A script that ends without giving back the global lock would block all others that wait for
    // it.
    if (MEObject && MEObject->HoldsGlobalLock()) MEObject->ReleaseGlobalLock();
    Paused = false;
    EndTime = COleDateTime::GetCurrentTime();
    // Adds up over all runs of this executer; OnBegin sets only StartTime anew.
    TotalRunTime += EndTime - StartTime;
    WriteStatus();
}

void CScriptExecuter::OnErrorAlert() {
    // Synchronous callers are released once the error is fully handled, so
    // that they see the lock free and the message written.
    struct Release {
        HANDLE event;
        ~Release() { SetEvent(event); }
    } release{RunDone};
    if (MEObject && MEObject->HoldsGlobalLock()) MEObject->ReleaseGlobalLock();
    Aborted = true;
    WriteStatus();
    if (!Engine) return;
    CString text;
    Engine->GetErrorText(text);
    if (text.IsEmpty()) return;
    // A cancel by the user is not logged as an error; the engine is enabled again so that it can
    // go on.
    if (text.Find(u"User pressed cancel.") >= 0) {
        Engine->SetEnabled(TRUE);
        return;
    }
    CString caption;
    Engine->GetCaption(caption);
    const SHORT offset = Engine->GetErrorOffset();
    // With an offset of -1 the handling ends without a log line and without setting LastError.
    if (offset == -1) return;
    const LONG line = Engine->GetErrorLine();
    LastError = FormatScriptErrorText(caption, Resource ? Resource->GetFilePath() : CString(), LONG(line - LineOffset),
                                      LONG(offset), text);
    OnDebugPrint(LastError);
    // Logged, not shown in a box: a modal box would hold the script thread
    // and every script on it until somebody answers it.
    GetGlobalData().LogSystemText(LastError, LOG_COLOUR_ALARM);
}

void CScriptExecuter::OnModalDialog(BOOL entering) {
    ModalDialogOpen = entering != FALSE;
    CScriptExecuterThread* thread = Thread;
    if (!Resource->ModalDialogs || Synchronous || (thread && thread->IsQuitting())) return;
    const HWND main = MainWindow();
    // Asks the main window for a sign of life within 500 ms. EnableWindow would otherwise make the
    // script thread wait on a window that does not answer.
    DWORD_PTR answer = 0;
    if (!main || !SendMessageTimeoutW(main, WM_KICKIDLE, 0, 0, SMTO_NORMAL, 500, &answer)) return;
    EnableWindow(main, entering ? FALSE : TRUE);
    // Cancels a menu or mouse capture still active in the focused window before the dialog takes
    // over.
    if (entering)
        if (HWND focus = GetFocus()) PostMessageW(focus, WM_CANCELMODE, 0, 0);
}

void CScriptExecuter::OnOverrideModalWindowOwner(HWND& owner) {
    // The dialog has no owner unless the main window may be used and answers within 500 ms, the
    // same tests as in OnModalDialog.
    owner = nullptr;
    CScriptExecuterThread* thread = Thread;
    if (!Resource->ModalDialogs || Synchronous || (thread && thread->IsQuitting())) return;
    const HWND main = MainWindow();
    DWORD_PTR answer = 0;
    if (main && SendMessageTimeoutW(main, WM_KICKIDLE, 0, 0, SMTO_NORMAL, 500, &answer)) owner = main;
}

void CScriptExecuter::OnPause() {
    Paused = true;
    UIFree = true;
    WriteStatus();
}

void CScriptExecuter::OnPending() { UIFree = true; }

void CScriptExecuter::OnResume() {
    Paused = false;
    WriteStatus();
}

HWND CScriptExecuter::OnWindowHandle() { return Resource->ModalDialogs ? MainWindow() : nullptr; }

SHORT CScriptExecuter::OnReadMacro(const CString& name, CString& code) {
    // "*Name" is the code of the project's script resource of that name.
    std::lock_guard guard(g_readMacroLock);
    // The text is emptied first, so a return of 1 always comes with empty code; 0 means that it
    // was filled.
    code.Empty();
    // At least one character must follow the star: "*Utils" asks for the script "Utils", while "*"
    // alone and names without a star are refused.
    if (name.GetLength() < 2 || name[0] != u'*') return 1;
    const CString script = name.Mid(1);
    CScriptResource resource(GetProjectDoc(), script, GetProjectScriptPath(GetProjectDoc(), script));
    if (!resource.AcquireResource(nullptr, FALSE)) return 1;
    code = resource.GetCode(nullptr, nullptr);
    resource.ReleaseResource();
    return 0;
}

// A line beyond the limit is dropped, not waited for, so the script never blocks on a slow reader.
// The first drop is logged after the lock is released; GetSyncOutput later reports the number
// lost.
void CScriptExecuter::OnSynchronizing(const CString& text) {
    bool first = false;
    {
        std::lock_guard guard(SyncTextLock);
        if (SyncOutputLimit.Admit(SyncLineBytes(text)))
            SyncOutput.push_back(text);
        else
            first = SyncOutputLimit.TakeFirstDrop();
    }
    if (first) ReportSyncLimit(SyncOutputLimit, u"the lines from", true, 0);
}
