// The alarm thread: evaluations, re-sorts, acknowledges, resets and
// statistics resets in bounded passes, and the entry through which
// thresholds reach the deferred-work, script and dispatcher threads.
#include "platform/platform.h"

#include "runtime/alarms/AlarmThread.h"

#include "runtime/alarms/AlarmDispatcherThread.h"
#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmStrings.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/alarms/DirtyAlarmWorkThread.h"
#include "runtime/alarms/ScriptAlarmThread.h"
#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"

#include <algorithm>
#include <cstdlib>

// Runs the alarm work that other threads ask for. Callers put alarms or thresholds into locked
// lists and post WM_KICKIDLE when a list was empty; OnIdle then calls ProcessWork, which takes a
// limited share from each list and comes back while HasWork finds more. Evaluation, re-sort and
// the three kinds of request each have their own lock, and the code here works on an object after
// letting the list's lock go. The thread also owns two children, started in InitInstance and on
// first script use, and PostQuit ends them before this thread.
IMPLEMENT_DYNCREATE(CAlarmThread, CSafeWinThreadPointer)

namespace {
// Tells which evaluation list an alarm stands in, and is changed under m_evaluationLock. An alarm
// is in at most one of the three lists, so this value replaces a search for duplicates.
enum : int { QUEUE_NONE = 0, QUEUE_QUEUED = 1, QUEUE_EVALUATION = 2, QUEUE_RECHECK = 3 };
constexpr UINT kIconStop = 0x10;

void ReportHelperFailure(int line, UINT message) {
    MessageBoxFormat(133, 0, kIconStop, u"AlarmThread", line);
    GetGlobalData().LogSystemMessage(message, LOG_COLOUR_NORMAL);
}

// Ends a helper thread: FALSE while it runs on.
bool StopHelper(CSafeWinThreadPointer*& thread) {
    if (!thread) return true;
    {
        // The inner block releases the pin before the thread object can be deleted below.
        CLockThreadPointer pin(thread);
        thread->PostQuit();
    }
    // The pointer stays set while the thread runs on, so the caller can simply try again later.
    if (!thread->IsTerminated()) return false;
    delete thread;
    thread = nullptr;
    return true;
}
}  // namespace

// ---- Request lists ------------------------------------------------------------------------

CAlarmThread::Requests::~Requests() {
    // The map owns the user names. Take copies a name out and leaves the entry, which Add reuses,
    // so they are freed here.
    for (auto& [threshold, user] : users) delete user;
}

// The caller must hold the lock, as Request does. A threshold already waiting in either list is
// skipped together with its user name. True means the request list has just become non-empty:
// adding A, B and A to empty lists gives true, false, false.
bool CAlarmThread::Requests::Add(CAlarmThresholdObject* threshold, const CString& user) {
    if (std::find(requests.begin(), requests.end(), threshold) != requests.end() ||
        std::find(work.begin(), work.end(), threshold) != work.end())
        return false;
    requests.push_back(threshold);
    if (!user.IsEmpty()) {
        auto it = users.find(threshold);
        if (it == users.end())
            users[threshold] = new CString(user);
        else
            *it->second = user;
    }
    return requests.size() == 1;
}

// Emptying the request list lets the next Add report a first entry again, and so wake the thread.
void CAlarmThread::Requests::Move() {
    std::lock_guard guard(lock);
    for (CAlarmThresholdObject* t : requests) work.push_back(t);
    requests.clear();
}

// Takes the oldest threshold and copies its user name under the lock, because Add may overwrite
// the stored string at any time. Without a stored name the user argument is left untouched and
// hasUser is false.
CAlarmThresholdObject* CAlarmThread::Requests::Take(CString& user, bool& hasUser) {
    std::lock_guard guard(lock);
    hasUser = false;
    if (work.empty()) return nullptr;
    CAlarmThresholdObject* t = work.front();
    work.pop_front();
    auto it = users.find(t);
    if (it != users.end()) {
        user = *it->second;
        hasUser = true;
    }
    return t;
}

bool CAlarmThread::Requests::Empty() {
    std::lock_guard guard(lock);
    return requests.empty() && work.empty();
}

// ---- Thread -------------------------------------------------------------------------------

CAlarmThread::~CAlarmThread() {
    // An orderly PostQuit has already deleted the children and cleared both pointers, and then
    // these lines do nothing.
    delete m_workThread;
    delete m_scriptThread;
}

BOOL CAlarmThread::InitInstance() {
    plat::SetThreadName("shmi-alarms");
    std::srand(GetTickCount());
    m_evaluator.emplace();
    std::lock_guard guard(m_childLock);
    auto* work = new CDirtyAlarmWorkThread(Manager, this);
    // The child starts suspended so that m_workThread is set before any of its code runs.
    if (!work->CreateThread(CREATE_SUSPENDED)) {
        delete work;
        ReportHelperFailure(__LINE__, IDS_ALARM_HELPER_FAILED);
        return FALSE;
    }
    m_workThread = work;
    work->ResumeThread();
    // A signal that came before the child existed reached this thread alone, so it is passed on
    // here.
    if (PendingWork() > 0) work->SignalWork(TRUE);
    return TRUE;
}

LONG CAlarmThread::SignalWork(BOOL add) {
    const LONG result = CSafeWinThreadPointer::SignalWork(add);
    // The lock keeps the child pointers from being cleared or deleted by PostQuit while they are
    // used. The script thread may not exist yet; EnsureScriptThread passes pending work on when it
    // makes one.
    std::lock_guard guard(m_childLock);
    for (CSafeWinThreadPointer* child :
         {static_cast<CSafeWinThreadPointer*>(m_workThread), static_cast<CSafeWinThreadPointer*>(m_scriptThread)}) {
        CLockThreadPointer pin(child);
        if (pin.IsPinned()) child->SignalWork(add);
    }
    return result;
}

BOOL CAlarmThread::OnIdle(LONG count) {
    const BOOL base = CSafeWinThreadPointer::OnIdle(count);
    if (PendingWork() <= 0) return base;
    ProcessWork();
    if (!base) Sleep(10);
    // TRUE keeps the idle loop going without a new message, which the queue functions do not send
    // while a list is still filled.
    return HasWork() ? TRUE : base;
}

// Takes the locks one after the other and not nested, so the answer is a snapshot. An entry added
// just afterwards brings its own wake-up if its list was empty.
bool CAlarmThread::HasWork() {
    {
        std::lock_guard guard(m_evaluationLock);
        if (!m_evaluation.empty() || !m_recheck.empty() || !m_queued.empty()) return true;
    }
    {
        std::lock_guard guard(m_resortLock);
        if (!m_resortWork.empty() || !m_resortRequests.empty()) return true;
    }
    return !m_ack.Empty() || !m_reset.Empty() || !m_statistics.Empty();
}

void CAlarmThread::ProcessWork() {
    size_t waiting;
    {
        std::lock_guard guard(m_evaluationLock);
        for (CAlarmObject* alarm : m_queued) {
            alarm->QueueState = QUEUE_EVALUATION;
            m_evaluation.push_back(alarm);
        }
        m_queued.clear();
        waiting = m_evaluation.size();
    }
    // Half of the waiting alarms are handled in a pass, at least 1 and at most 100: 50 waiting
    // gives 25, 500 gives 100. The rest stay for the next pass, so that requests get their turn
    // during a burst. With none waiting the loop ends at its first check.
    const size_t n = std::clamp<size_t>(waiting / 2, 1, 100);
    for (size_t i = 0; i < n; ++i) {
        CAlarmObject* alarm = nullptr;
        {
            std::lock_guard guard(m_evaluationLock);
            if (m_evaluation.empty()) break;
        }
        // The pause is made without the lock, so others can queue alarms meanwhile; the list is
        // therefore checked again afterwards. A full pass of 100 spends at least about a second
        // here.
        Sleep(10);
        {
            std::lock_guard guard(m_evaluationLock);
            if (m_evaluation.empty()) break;
            alarm = m_evaluation.front();
            m_evaluation.pop_front();
            // Cleared before Evaluate, so a change that arrives during the evaluation queues the
            // alarm again instead of being lost.
            alarm->QueueState = QUEUE_NONE;
        }
        CThresholdStateLock::Evaluator::Idle();
        alarm->Evaluate();
    }

    // One alarm is sorted per pass, and evaluated at once because its thresholds may now stand in
    // another order.
    CAlarmObject* resort = nullptr;
    {
        std::lock_guard guard(m_resortLock);
        for (CAlarmObject* alarm : m_resortRequests) m_resortWork.push_back(alarm);
        m_resortRequests.clear();
        if (!m_resortWork.empty()) {
            resort = m_resortWork.front();
            m_resortWork.pop_front();
        }
    }
    if (resort) {
        resort->SortThresholds();
        resort->Evaluate();
    }

    // The moves come first, so a request made before this point can be served in this pass. One
    // threshold is then taken from each of the three lists.
    m_ack.Move();
    m_reset.Move();
    m_statistics.Move();
    ProcessAcknowledge();

    CString user;
    bool hasUser = false;
    // A null user tells ResetAlarm that no name was recorded for the request.
    if (CAlarmThresholdObject* t = m_reset.Take(user, hasUser)) t->ResetAlarm(hasUser ? &user : nullptr);
    if (CAlarmThresholdObject* t = m_statistics.Take(user, hasUser)) t->ResetStatistics();
}

// Handles one acknowledge request. It either acknowledges the threshold, asks the main window for
// a comment first, or drops the request when the threshold does not support acknowledging or is
// neither on nor off.
void CAlarmThread::ProcessAcknowledge() {
    CString user;
    bool hasUser = false;
    CAlarmThresholdObject* t = m_ack.Take(user, hasUser);
    if (!t) return;
    // Both marks are read now because they are cleared below, while the closing message still
    // depends on them.
    const bool commentGiven = t->CommentGiven, ackAll = t->AckAllMark;
    const int status = t->GetStatus();
    if (t->HasOption(ALARM_OPT_SUPPORT_ACK) && (status == enum_ALARMON || status == enum_ALARMOFF)) {
        if (t->CommentOnAck && !commentGiven) {
            {
                std::lock_guard guard(t->StateLock);
                // The request ends here without an acknowledge. The user is kept with the
                // threshold for the time when the comment arrives.
                t->PendingCommentUser = hasUser ? user : CString();
            }
            // A handle of ours crosses to the UI thread, never the object.
            PostMainFrame(WM_APP_ACK_COMMENT, WPARAM(t->GetHandle()), LPARAM(t->GetState().transactionId));
        } else {
            CString comment;
            {
                // The comment is read and emptied under one lock, so it is used for a single
                // acknowledge.
                std::lock_guard guard(t->StateLock);
                comment = t->PendingComment;
                t->PendingComment.Empty();
            }
            t->AckAlarm(t->GetState().transactionId, hasUser ? &user : nullptr, comment);
            t->CommentGiven = false;
        }
    } else {
        t->CommentGiven = false;
    }
    bool done;
    {
        std::lock_guard guard(m_ack.lock);
        done = m_ack.work.empty();
    }
    // Follows the last threshold of a batch with the same message, carrying no handle. It is left
    // out when the comment was given or the mark for acknowledging all was set.
    if (done && !commentGiven && !ackAll) PostMainFrame(WM_APP_ACK_COMMENT, 0, 0);
    t->AckAllMark = false;
}

// Posting does not wait for the window's thread, so the alarm thread cannot block on it. Without a
// project or main window the message is dropped.
void CAlarmThread::PostMainFrame(UINT message, WPARAM wParam, LPARAM lParam) {
    IAlarmProject* project = Manager ? Manager->GetProject() : nullptr;
    if (HWND frame = project ? project->GetMainWindow() : nullptr) PostMessageW(frame, message, wParam, lParam);
}

int CAlarmThread::ExitInstance() {
    // The alarms are stopped while the evaluator still exists; it is released afterwards.
    if (Manager)
        for (CAlarmObject* alarm : Manager->GetRuntimeAlarms()) alarm->StopRuntime();
    m_evaluator.reset();
    return CSafeWinThreadPointer::ExitInstance();
}

// Returns FALSE while something still has to finish, and has to be called again until it succeeds.
// It waits in turn for scripts that cannot stop yet, queued samples, the script thread, the
// deferred-work thread, and this thread's own evaluations.
BOOL CAlarmThread::PostQuit() {
    if (Manager) {
        IAlarmScriptEngine* engine = GetAlarmScriptEngine();
        for (CAlarmObject* alarm : Manager->GetRuntimeAlarms()) {
            for (CAlarmThresholdObject* t : alarm->Thresholds)
                if (engine && t->ScriptObject && !engine->CanStop(*t)) return FALSE;
            if (alarm->HasQueuedSamples()) return FALSE;
        }
    }
    {
        std::lock_guard guard(m_childLock);
        // StopHelper needs a reference to a base class pointer, so a local one is passed and
        // written back, which also carries over the null after a delete.
        CSafeWinThreadPointer* script = m_scriptThread;
        const bool scriptDone = StopHelper(script);
        m_scriptThread = static_cast<CScriptAlarmThread*>(script);
        if (!scriptDone) return FALSE;
        CSafeWinThreadPointer* work = m_workThread;
        const bool workDone = StopHelper(work);
        m_workThread = static_cast<CDirtyAlarmWorkThread*>(work);
        if (!workDone) return FALSE;
    }
    bool idle;
    {
        std::lock_guard guard(m_evaluationLock);
        idle = m_queued.empty() && m_evaluation.empty();
    }
    // Without pending work OnIdle no longer empties the lists, so waiting for them would not end;
    // the thread then quits even if alarms are left.
    if (PendingWork() <= 0 || idle) return CSafeWinThreadPointer::PostQuit();
    return FALSE;
}

// ---- Queues for other threads -------------------------------------------------------------

void CAlarmThread::QueueAlarm(CAlarmObject* alarm) {
    bool wake = false;
    {
        std::lock_guard guard(m_evaluationLock);
        if (alarm->QueueState != QUEUE_NONE) return;
        alarm->QueueState = QUEUE_QUEUED;
        m_queued.push_back(alarm);
        // One wake-up is enough for a filled list, because OnIdle keeps running while HasWork is
        // true. It is posted after the lock is released.
        wake = m_queued.size() == 1;
    }
    if (wake) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

void CAlarmThread::QueueAlarmForRecheck(CAlarmObject* alarm) {
    bool wake = false;
    {
        std::lock_guard guard(m_evaluationLock);
        // Waiting to be evaluated anyway, or there already.
        if (alarm->QueueState != QUEUE_NONE) return;
        alarm->QueueState = QUEUE_RECHECK;
        m_recheck.push_back(alarm);
        wake = m_recheck.size() == 1;
    }
    if (wake) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

// Hands out the oldest alarm from the recheck list, or null when there is none. Its state is
// cleared, so the caller may queue it again at once.
CAlarmObject* CAlarmThread::TakeRecheck() {
    std::lock_guard guard(m_evaluationLock);
    if (m_recheck.empty()) return nullptr;
    CAlarmObject* alarm = m_recheck.front();
    m_recheck.pop_front();
    alarm->QueueState = QUEUE_NONE;
    return alarm;
}

void CAlarmThread::QueueAlarmForResort(CAlarmObject* alarm) {
    bool wake = false;
    {
        std::lock_guard guard(m_resortLock);
        // The search covers new requests and not those already moved to the work list, so an alarm
        // can be sorted a second time for a later change.
        if (std::find(m_resortRequests.begin(), m_resortRequests.end(), alarm) != m_resortRequests.end()) return;
        m_resortRequests.push_back(alarm);
        wake = m_resortRequests.size() == 1;
    }
    if (wake) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

void CAlarmThread::Request(Requests& requests, const std::vector<CAlarmThresholdObject*>& thresholds,
                           const CString* user) {
    // The name is settled once for the whole batch: the given user, else the project's active
    // user, else empty, in which case Add stores none.
    CString name;
    if (user)
        name = *user;
    else if (Manager && Manager->GetProject())
        name = Manager->GetProject()->GetActiveUserName();
    bool wake = false;
    {
        std::lock_guard guard(requests.lock);
        // Add stands before the or on purpose: the other way round, the first true result would
        // keep the remaining thresholds from being added.
        for (CAlarmThresholdObject* t : thresholds) wake = requests.Add(t, name) || wake;
    }
    if (wake) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

void CAlarmThread::RequestAcknowledge(const std::vector<CAlarmThresholdObject*>& thresholds, const CString* user) {
    Request(m_ack, thresholds, user);
}
void CAlarmThread::RequestReset(const std::vector<CAlarmThresholdObject*>& thresholds, const CString* user) {
    Request(m_reset, thresholds, user);
}
void CAlarmThread::RequestResetStatistics(const std::vector<CAlarmThresholdObject*>& thresholds, const CString* user) {
    Request(m_statistics, thresholds, user);
}

void CAlarmThread::NotifyThresholdChanged(CAlarmThresholdObject* threshold) {
    CSafeWinThreadPointer* work;
    {
        std::lock_guard guard(m_childLock);
        // The pointer is copied under the lock and pinned after it, so m_childLock is not held
        // during Notify.
        work = m_workThread;
    }
    CLockThreadPointer pin(work);
    if (pin.IsPinned()) static_cast<CDirtyAlarmWorkThread*>(work)->Notify(threshold, threshold->GetStatus());
}

void CAlarmThread::QueueDispatch(CAlarmThresholdObject* threshold, int kind) {
    // The dispatcher is started on first need; if that fails, the dispatch is dropped.
    if (!Manager || !Manager->StartAlarmDispatcherThread()) return;
    CLockThreadPointer pin(Manager->GetDispatcherThread());
    if (pin.IsPinned()) static_cast<CAlarmDispatcherThread*>(pin.Get())->QueueDispatch(threshold, kind);
}

BOOL CAlarmThread::EnsureScriptThread() {
    // Check and creation share one lock, so two threads that need scripts at the same moment
    // cannot create two script threads. A failed start leaves the pointer null, and the next call
    // tries again.
    std::lock_guard guard(m_childLock);
    if (m_scriptThread) return TRUE;
    auto* script = new CScriptAlarmThread(Manager);
    if (!script->CreateThread(CREATE_SUSPENDED)) {
        delete script;
        ReportHelperFailure(__LINE__, IDS_ALARM_SCRIPT_HELPER_FAILED);
        return FALSE;
    }
    m_scriptThread = script;
    script->ResumeThread();
    if (PendingWork() > 0) script->SignalWork(TRUE);
    return TRUE;
}

CScriptAlarmThread* CAlarmThread::GetScriptThread() {
    std::lock_guard guard(m_childLock);
    return m_scriptThread;
}

void CAlarmThread::QueueScriptEvent(CAlarmThresholdObject* threshold, CDBVariableObj* variable) {
    if (!EnsureScriptThread()) return;
    CScriptAlarmThread* script = GetScriptThread();
    CLockThreadPointer pin(script);
    if (pin.IsPinned()) script->QueueVariableEvent(threshold, variable);
}

// Returns the script thread's result, or 0 when that thread cannot be started or pinned, so a
// caller cannot tell this apart from an event that returns 0.
int CAlarmThread::RunThresholdScriptEvent(CAlarmThresholdObject* threshold, int code, bool wait) {
    if (!EnsureScriptThread()) return 0;
    CScriptAlarmThread* script = GetScriptThread();
    CLockThreadPointer pin(script);
    if (!pin.IsPinned()) return 0;
    return script->RunEvent(threshold, code, wait);
}
