// The script thread: queues served in its idle processing, and the ordered
// shutdown of its scripts.
#include "platform/platform.h"

#include "runtime/logic/basic/ScriptExecuterThread.h"

#include "platform/com/com.h"
#include "platform/ui/WinUser.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logic/basic/ScriptExecuter.h"
#include "runtime/logic/basic/ScriptResource.h"

#include <algorithm>

// Engine work is kept on one thread here: callers put executer pointers into queues or post thread
// messages, and the thread picks them up in OnIdle and its message handlers. Register enters an
// executer and queues its set-up, after which OnIdle can fire its Main and its changed variables.
// m_registrationLock guards the list of registered executers and m_workLock the queues; no method
// here locks both at once itself. Shutdown takes repeated PostQuit calls, which return FALSE until
// QuitProcessing has found the scripts finished and closed their engines.
IMPLEMENT_DYNAMIC(CScriptExecuterThread, CSafeWinThreadPointer)

BEGIN_THREAD_MESSAGE_MAP(CScriptExecuterThread, CSafeWinThreadPointer)
ON_THREAD_MESSAGE(WM_SCRIPT_QUIT_PROCESSING, OnQuitProcessingMessage)
ON_THREAD_MESSAGE(WM_SCRIPT_WORK_SWITCH, OnWorkSwitchMessage)
END_THREAD_MESSAGE_MAP()

CScriptExecuterThread::CScriptExecuterThread(bool shared) : m_bShared(shared) {}

CScriptExecuterThread::~CScriptExecuterThread() = default;

BOOL CScriptExecuterThread::InitInstance() {
    plat::SetThreadName(m_bShared ? "shmi-scripts" : "shmi-script");
    CSafeWinThreadPointer::InitInstance();
    // S_FALSE, for COM already initialised on this thread, is not a failure and also needs its
    // CoUninitialize, so it sets the flag below as well.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        // Logged rather than boxed: nobody could answer a box of this thread.
        GetGlobalData().LogSystemMessage(IDS_SCRIPT_OLE_INIT_FAILED, LOG_COLOUR_ALARM);
        return FALSE;
    }
    m_bComInitialized = true;
    return TRUE;
}

int CScriptExecuterThread::ExitInstance() {
    // The engines belong to this thread: they go with it.
    for (CScriptExecuter* executer : RegisteredSnapshot()) executer->ReleaseEngine();
    // This has to follow the release of the engines, since COM objects must be gone before their
    // thread leaves COM. The flag keeps the call paired with a successful CoInitializeEx.
    if (m_bComInitialized) CoUninitialize();
    m_bComInitialized = false;
    return CSafeWinThreadPointer::ExitInstance();
}

// ---- Queues

std::list<CScriptExecuter*> CScriptExecuterThread::RegisteredSnapshot() {
    std::lock_guard guard(m_registrationLock);
    return m_registered;
}

// Adds an executer at most once per queue and returns false when it is already waiting there. The
// wake-up is posted only when the queue goes from empty to one entry, and after the lock is
// released.
bool CScriptExecuterThread::Enqueue(std::list<CScriptExecuter*>& queue, CScriptExecuter* executer) {
    bool wake = false;
    {
        std::lock_guard guard(m_workLock);
        if (std::find(queue.begin(), queue.end(), executer) != queue.end()) return false;
        queue.push_back(executer);
        wake = queue.size() == 1;
    }
    if (wake) PostThreadMessage(WM_KICKIDLE, 0, 0);
    return true;
}

// The entry leaves the queue before it is served, so the same executer can be queued again while
// its work is being done. Returns null for an empty queue.
CScriptExecuter* CScriptExecuterThread::TakeFirst(std::list<CScriptExecuter*>& queue) {
    std::lock_guard guard(m_workLock);
    if (queue.empty()) return nullptr;
    CScriptExecuter* executer = queue.front();
    queue.pop_front();
    return executer;
}

CScriptExecuter* CScriptExecuterThread::TakeFirstReadyToRun() {
    // One set-up per pass: a run waits while its own executer's set-up is
    // still queued behind another one.
    std::lock_guard guard(m_workLock);
    // Finds the first run whose executer has no set-up pending, which need not be the front one.
    // With set-ups [B] and runs [B, A], A is returned and B stays queued until its set-up has been
    // taken.
    for (auto it = m_runQueue.begin(); it != m_runQueue.end(); ++it)
        if (std::find(m_setupQueue.begin(), m_setupQueue.end(), *it) == m_setupQueue.end()) {
            CScriptExecuter* executer = *it;
            // Set in the same locked step that removes the entry, so a run that has left the queue
            // is already marked as taken. OnIdle clears the mark after Main.
            executer->RunTaken = true;
            m_runQueue.erase(it);
            return executer;
        }
    return nullptr;
}

// Registering twice does not add a second entry but does queue another set-up, unless one is still
// waiting. The inner block ends the registration lock before Enqueue takes the work lock.
void CScriptExecuterThread::Register(CScriptExecuter* executer) {
    {
        std::lock_guard guard(m_registrationLock);
        if (std::find(m_registered.begin(), m_registered.end(), executer) == m_registered.end())
            m_registered.push_back(executer);
    }
    Enqueue(m_setupQueue, executer);
}

// Removes the executer from the registered list only; entries in the work queues stay until Forget
// takes them out.
BOOL CScriptExecuterThread::Unregister(CScriptExecuter* executer) {
    std::lock_guard guard(m_registrationLock);
    auto it = std::find(m_registered.begin(), m_registered.end(), executer);
    if (it == m_registered.end()) return FALSE;
    m_registered.erase(it);
    return TRUE;
}

bool CScriptExecuterThread::IsRegistered(CScriptExecuter* executer) {
    std::lock_guard guard(m_registrationLock);
    return std::find(m_registered.begin(), m_registered.end(), executer) != m_registered.end();
}

size_t CScriptExecuterThread::RegisteredCount() {
    std::lock_guard guard(m_registrationLock);
    return m_registered.size();
}

void CScriptExecuterThread::QueueRun(CScriptExecuter* executer) { Enqueue(m_runQueue, executer); }

bool CScriptExecuterThread::IsQueuedToRun(CScriptExecuter* executer) {
    std::lock_guard guard(m_workLock);
    return std::find(m_runQueue.begin(), m_runQueue.end(), executer) != m_runQueue.end();
}

void CScriptExecuterThread::QueueChangedVariables(CScriptExecuter* executer) { Enqueue(m_active, executer); }

void CScriptExecuterThread::QueueSyncSwitch(CScriptExecuter* executer, BOOL value) {
    bool wake = false;
    {
        std::lock_guard guard(m_workLock);
        if (std::find(m_syncSwitchQueue.begin(), m_syncSwitchQueue.end(), executer) != m_syncSwitchQueue.end()) return;
        // Both lists grow and shrink under the same lock, so the value at a given position belongs
        // to the executer at that position.
        m_syncSwitchQueue.push_back(executer);
        m_syncSwitchValues.push_back(value);
        wake = m_syncSwitchQueue.size() == 1;
    }
    if (wake) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

void CScriptExecuterThread::QueueSyncInput(CScriptExecuter* executer) { Enqueue(m_syncInputQueue, executer); }

void CScriptExecuterThread::QueueForcedDisable(CScriptExecuter* executer) { Enqueue(m_disableQueue, executer); }

void CScriptExecuterThread::Forget(CScriptExecuter* executer) {
    std::lock_guard guard(m_workLock);
    for (auto* queue : {&m_active, &m_syncInputQueue, &m_setupQueue, &m_runQueue, &m_disableQueue})
        queue->remove(executer);
    // The values have no executer of their own to search for, so a second iterator walks them in
    // step and erases at the same position.
    auto value = m_syncSwitchValues.begin();
    for (auto it = m_syncSwitchQueue.begin(); it != m_syncSwitchQueue.end();) {
        if (*it == executer) {
            it = m_syncSwitchQueue.erase(it);
            value = m_syncSwitchValues.erase(value);
        } else {
            ++it;
            ++value;
        }
    }
}

// ---- Stop and work signal

BOOL CScriptExecuterThread::PostQuit() {
    // Until m_bDone is set this only posts a request and returns FALSE, so the caller has to ask
    // again. Once QuitProcessing has set it, the next call passes on to the base class.
    if (!m_bDone) {
        m_bQuitRequested = true;
        PostThreadMessage(WM_SCRIPT_QUIT_PROCESSING, 0, 0);
        return FALSE;
    }
    return CSafeWinThreadPointer::PostQuit();
}

LONG CScriptExecuterThread::SignalWork(BOOL add) {
    // The engines are switched through a message so that they are touched on their own thread.
    PostThreadMessage(WM_SCRIPT_WORK_SWITCH, add, 0);
    return CSafeWinThreadPointer::SignalWork(add);
}

void CScriptExecuterThread::OnWorkSwitchMessage(WPARAM wParam, LPARAM) {
    for (CScriptExecuter* executer : RegisteredSnapshot())
        if (executer->Engine && executer->Engine->HasEngine()) {
            try {
                // The property is the inverse of the signal: a nonzero add arrives as a nonzero
                // wParam and sets kWorkDisabled to FALSE. An exception is dropped per engine, so
                // the remaining ones are still switched.
                executer->Engine->SetBoolProperty(basic_dispid::kWorkDisabled, wParam ? FALSE : TRUE);
            } catch (CException* e) {
                e->Delete();
            }
        }
}

void CScriptExecuterThread::OnQuitProcessingMessage(WPARAM, LPARAM) { QuitProcessing(); }

// One pass of the shutdown, repeated until no script holds it up. The registration lock is held
// throughout, so other threads cannot register or unregister executers during a pass.
void CScriptExecuterThread::QuitProcessing() {
    std::lock_guard guard(m_registrationLock);
    // Only the first pass stamps the stop time and fires the unloading event; later passes measure
    // against that same stamp.
    if (!m_bQuitting) {
        m_bQuitting = true;
        for (CScriptExecuter* executer : m_registered) {
            executer->StopTick = GetTickCount();
            if (!executer->Aborted) executer->FireUnloading();
        }
    }
    bool allIdle = true, waiting = false;
    for (CScriptExecuter* executer : m_registered) {
        CScriptBasicObj* engine = executer->Engine;
        if (!engine || !engine->HasEngine()) continue;
        bool shut = false;
        if (!executer->Running) {
            // A running script gets its own SyncroScriptTimeout, counted from StopTick. With a
            // time-out of 5000 and a stamp of 1000, a pass at tick 6000 still waits and one at
            // 6001 shuts the engine.
            shut = true;
        } else if (GetTickCount() - executer->StopTick > executer->Resource->SyncroScriptTimeout) {
            GetGlobalData().LogSystemMessage(IDS_SCRIPT_TERMINATED, LOG_COLOUR_ALARM, executer->GetScriptName());
            shut = true;
        } else {
            waiting = true;
        }
        if (!shut) continue;
        try {
            engine->SetEnabled(FALSE);
            engine->ClearCode();
            // An engine that still reports a run state after being disabled and cleared keeps the
            // shutdown open for another pass.
            if (engine->GetRunState() != 0) allIdle = false;
        } catch (CException* e) {
            e->Delete();
        }
    }
    const bool done = m_registered.empty() || (allIdle && !waiting);
    m_bDone = done;
    if (done) {
        // Engines are closed only when the whole thread is done, so one script still running
        // delays the closing for all of them.
        for (CScriptExecuter* executer : m_registered) executer->CloseEngineOnItsThread();
    } else {
        m_bQuitRequested = false;
    }
}

// ---- Idle processing

BOOL CScriptExecuterThread::OnIdle(LONG count) {
    const BOOL idle = CSafeWinThreadPointer::OnIdle(count);
    // Without pending work the queues are left untouched and their entries wait for a later pass.
    if (PendingWork() <= 0) return idle;

    {
        CScriptExecuter* executer = nullptr;
        BOOL value = FALSE;
        {
            std::lock_guard guard(m_workLock);
            if (!m_syncSwitchQueue.empty()) {
                executer = m_syncSwitchQueue.front();
                value = m_syncSwitchValues.front();
                m_syncSwitchQueue.pop_front();
                m_syncSwitchValues.pop_front();
            }
        }
        if (executer && executer->Engine && executer->Engine->HasEngine()) {
            try {
                executer->Engine->SetBoolProperty(basic_dispid::kSyncSwitch, value);
            } catch (CException* e) {
                e->Delete();
            }
        }
    }
    if (CScriptExecuter* executer = TakeFirst(m_syncInputQueue)) {
        uint64_t dropped;
        {
            std::lock_guard guard(executer->SyncLock);
            // Takes all waiting lines of this executer in one go, in their order. Without an
            // engine the lines are still removed and subtracted from the limit, so they do not
            // pile up.
            while (!executer->SyncInput.empty()) {
                const CString text = executer->SyncInput.front();
                executer->SyncInput.pop_front();
                executer->SyncInputLimit.Left(CScriptExecuter::SyncLineBytes(text));
                if (executer->Engine && executer->Engine->HasEngine()) {
                    try {
                        executer->Engine->SynchronizationInput(text.GetString());
                    } catch (CException* e) {
                        e->Delete();
                    }
                }
            }
            dropped = executer->SyncInputLimit.TakeDrained();
        }
        if (dropped) executer->ReportSyncLimit(executer->SyncInputLimit, u"the lines to", false, dropped);
    }
    // Set-up comes before the run step, so an executer waiting in both queues can be set up and
    // run its Main in the same pass when count is above 0.
    if (CScriptExecuter* executer = TakeFirst(m_setupQueue)) {
        executer->SetUp();
        m_bSetupDone = true;
    }
    if (count > 0)
        if (CScriptExecuter* executer = TakeFirstReadyToRun()) {
            BOOL fired = FALSE;
            if (!executer->Aborted) fired = executer->FireMain();
            if (!fired && !executer->Aborted)
                GetGlobalData().LogSystemMessage(IDS_SCRIPT_NO_MAIN, LOG_COLOUR_MESSAGE, executer->GetScriptName());
            // The mark is cleared before the event is set, so a thread woken by RunDone no longer
            // finds the run taken. The event is also set for an aborted script or one without
            // Main, which releases a waiter in those cases too.
            executer->RunTaken = false;
            SetEvent(executer->RunDone);
            if (executer->CloseAppAfterRun)
                if (HWND main = static_cast<HWND>(GetGlobalData().m_pMainWnd)) PostMessageW(main, WM_CLOSE, 0, 0);
        }
    if (!m_bQuitting)
        if (CScriptExecuter* executer = TakeFirst(m_disableQueue))
            if (executer->Engine && executer->Engine->HasEngine()) {
                try {
                    executer->Engine->SetEnabled(FALSE);
                } catch (CException* e) {
                    e->Delete();
                }
            }

    bool queuesEmpty;
    {
        std::lock_guard guard(m_workLock);
        queuesEmpty = m_setupQueue.empty() && m_runQueue.empty() && m_disableQueue.empty();
    }
    // TRUE asks for another idle pass. Quit requests and changed variables below are therefore
    // reached only when no set-up, run or disable is left.
    if (!queuesEmpty) return TRUE;

    MSG msg;
    // The window handle -1 limits the search to messages posted to the thread itself.
    if (PeekMessageW(&msg, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), WM_SCRIPT_QUIT_PROCESSING,
                     WM_SCRIPT_QUIT_PROCESSING, PM_REMOVE))
        QuitProcessing();

    CScriptExecuter* executer = nullptr;
    {
        std::lock_guard guard(m_workLock);
        if (m_active.empty()) return idle;
        // The first executer that is neither paused nor in a modal dialog is chosen, so a blocked
        // one does not hold up those behind it. It stays in the queue for now.
        for (CScriptExecuter* candidate : m_active)
            if (!candidate->Paused && !candidate->ModalDialogOpen) {
                executer = candidate;
                break;
            }
    }
    if (!executer) {
        // All waiting executers are blocked: TRUE keeps the thread polling for them, and the pause
        // stops it from spinning when the base class has nothing more to do.
        if (!idle) Sleep(10);
        return TRUE;
    }
    if (count > 0) {
        // Fires one variable per pass, so the other queues get their turn in between.
        executer->FireNextVariable();
        std::lock_guard guard(m_workLock);
        // The test and the removal share the lock that QueueChangedVariables takes, so an executer
        // cannot be queued between them and then be lost.
        if (!executer->HasPendingVariables()) m_active.remove(executer);
    }
    if (!idle) Sleep(10);
    return TRUE;
}
