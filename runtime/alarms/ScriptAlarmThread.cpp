// The alarm script thread: threshold events and variable events, one of
// each per pass, with the answers of the events that callers wait for.
#include "platform/platform.h"

#include "runtime/alarms/ScriptAlarmThread.h"

#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmThresholdObject.h"

#include "runtime/foundation/GlobalData.h"

#include <algorithm>
#include <chrono>

namespace {
// Charged to the bound on entry and released by Left when the event is taken out, so both sides
// must use the same size.
constexpr size_t kVariableBytes = sizeof(std::pair<CAlarmThresholdObject*, CDBVariableObj*>);
constexpr size_t kEventBytes = sizeof(std::pair<CAlarmThresholdObject*, int>);
const char16_t* const kVariables = u"the alarms' variable script events";
const char16_t* const kEvents = u"the alarms' script events";
}  // namespace

IMPLEMENT_DYNCREATE(CScriptAlarmThread, CSafeWinThreadPointer)

BOOL CScriptAlarmThread::InitInstance() {
    plat::SetThreadName("shmi-alarmscrpt");
    // If the engine fails to initialise, FALSE keeps the thread out of its message loop; having no
    // engine counts as success.
    if (IAlarmScriptEngine* engine = GetAlarmScriptEngine()) return engine->InitScriptThread() ? TRUE : FALSE;
    return TRUE;
}

int CScriptAlarmThread::ExitInstance() {
    IAlarmScriptEngine* engine = GetAlarmScriptEngine();
    // Unloading runs while the engine is still set up for this thread, so this loop must stay
    // ahead of ExitScriptThread. m_ran holds no duplicates, so a threshold unloads once however
    // many events it ran.
    for (CAlarmThresholdObject* t : m_ran) {
        t->RunScriptEvent(ALARM_EVENT_UNLOADING);
        if (engine) engine->ReleaseThreshold(*t);
    }
    m_ran.clear();
    if (engine) engine->ExitScriptThread();
    return CSafeWinThreadPointer::ExitInstance();
}

// Without wait, 1 means only that the event was queued and 0 that it was dropped. With wait, 1
// means that the script ran within the limit and returned nonzero. The script thread itself must
// not wait here, as it would block the very loop that gives the answer.
int CScriptAlarmThread::RunEvent(CAlarmThresholdObject* threshold, int code, bool wait) {
    if (!wait) {
        bool first;
        {
            std::lock_guard queue(m_lock);
            if (EventLimit.Admit(kEventBytes)) {
                m_eventRequests.emplace_back(threshold, code);
                // One kick is enough for a batch: ProcessEvent empties the whole request list, and
                // OnIdle keeps asking for passes while work remains.
                if (m_eventRequests.size() == 1) PostThreadMessage(WM_KICKIDLE, 0, 0);
                return 1;
            }
            first = EventLimit.TakeFirstDrop();
        }
        Report(EventLimit, kEvents, first, 0);
        return 0;
    }
    // OnIdle leaves the queues alone while PendingWork is zero or less, so the thread is activated
    // for the length of this wait if need be.
    const bool activated = PendingWork() <= 0;
    if (activated) SignalWork(TRUE);
    // Held for the whole wait, because m_awaited, m_done and m_result have room for one caller at
    // a time.
    std::lock_guard waiter(m_waiterLock);
    std::unique_lock queue(m_lock);
    // The waiter is registered before the event is queued: the thread cannot
    // answer it unseen.
    m_awaited = threshold;
    m_done = false;
    m_result = 0;
    // A waited event is counted but never refused, which keeps the count in step with the Left
    // call in ProcessEvent.
    EventLimit.Returned(kEventBytes);
    m_eventRequests.emplace_back(threshold, code);
    if (m_eventRequests.size() == 1) PostThreadMessage(WM_KICKIDLE, 0, 0);
    // The wait releases m_lock, which ProcessEvent needs to take the event and store its result.
    const bool done = m_completed.wait_for(queue, std::chrono::milliseconds(WaitLimitMs), [&] { return m_done; });
    // A timeout also gives 0, but the event stays queued and can still run later.
    const int result = done && m_result != 0 ? 1 : 0;
    m_awaited = nullptr;
    queue.unlock();
    if (activated) SignalWork(FALSE);
    return result;
}

void CScriptAlarmThread::QueueVariableEvent(CAlarmThresholdObject* threshold, CDBVariableObj* variable) {
    bool first;
    {
        std::lock_guard guard(m_lock);
        if (VariableLimit.Admit(kVariableBytes)) {
            m_variableRequests.emplace_back(threshold, variable);
            if (m_variableRequests.size() == 1) PostThreadMessage(WM_KICKIDLE, 0, 0);
            return;
        }
        first = VariableLimit.TakeFirstDrop();
    }
    Report(VariableLimit, kVariables, first, 0);
}

// Callers release m_lock first, so that logging doesn't hold up the queues.
void CScriptAlarmThread::Report(const plat::QueueBound& limit, const char16_t* what, bool first, uint64_t dropped) {
    if (first) GetGlobalData().LogSystemText(CString(limit.FullText(what).c_str()), LOG_COLOUR_ALARM);
    if (dropped) GetGlobalData().LogSystemText(CString(plat::QueueBound::DrainedText(what, dropped).c_str()));
}

bool CScriptAlarmThread::HasWork() {
    std::lock_guard guard(m_lock);
    return !m_variableRequests.empty() || !m_variableWork.empty() || !m_eventRequests.empty() || !m_eventWork.empty();
}

BOOL CScriptAlarmThread::OnIdle(LONG count) {
    const BOOL base = CSafeWinThreadPointer::OnIdle(count);
    if (PendingWork() <= 0) return base;
    ProcessVariableEvent();
    ProcessEvent();
    if (!base) Sleep(10);
    // With three variable events and one threshold event queued, the first pass runs one of each
    // and two more passes finish the rest.
    return HasWork() ? TRUE : base;
}

void CScriptAlarmThread::RememberThreshold(CAlarmThresholdObject* threshold) {
    if (std::find(m_ran.begin(), m_ran.end(), threshold) == m_ran.end()) m_ran.push_back(threshold);
}

void CScriptAlarmThread::ProcessVariableEvent() {
    std::pair<CAlarmThresholdObject*, CDBVariableObj*> event{nullptr, nullptr};
    uint64_t dropped;
    {
        std::lock_guard guard(m_lock);
        for (auto& e : m_variableRequests) m_variableWork.push_back(e);
        m_variableRequests.clear();
        if (m_variableWork.empty()) return;
        event = m_variableWork.front();
        m_variableWork.pop_front();
        VariableLimit.Left(kVariableBytes);
        dropped = VariableLimit.TakeDrained();
    }
    Report(VariableLimit, kVariables, false, dropped);
    event.first->RunVariableScriptEvent(event.second);
    RememberThreshold(event.first);
}

void CScriptAlarmThread::ProcessEvent() {
    std::pair<CAlarmThresholdObject*, int> event{nullptr, 0};
    uint64_t dropped;
    {
        std::lock_guard guard(m_lock);
        for (auto& e : m_eventRequests) m_eventWork.push_back(e);
        m_eventRequests.clear();
        if (m_eventWork.empty()) return;
        event = m_eventWork.front();
        m_eventWork.pop_front();
        EventLimit.Left(kEventBytes);
        dropped = EventLimit.TakeDrained();
    }
    Report(EventLimit, kEvents, false, dropped);
    auto [t, code] = event;
    // An unknown code runs no script and yields 0, but a waiting caller is still answered.
    const bool known = code >= 0 && code < ALARM_EVENT_COUNT;
    const int result = known && t->RunScriptEvent(code) ? 1 : 0;
    if (code == ALARM_EVENT_SET || code == SCRIPT_CODE_SET_OFF) {
        std::atomic<bool>& requested = code == ALARM_EVENT_SET ? t->OnRequested : t->OffRequested;
        std::atomic<bool>& confirmed = code == ALARM_EVENT_SET ? t->OnConfirmed : t->OffConfirmed;
        // The answer is stored before the request is cleared, so whoever sees the request gone can
        // already read the answer.
        confirmed = result != 0;
        requested = false;
        t->RefreshOwnerRoad();
        if (result) t->RequestEvaluation();
    }
    {
        std::lock_guard guard(m_lock);
        if (m_awaited == t) {
            m_result = result;
            m_done = true;
            m_completed.notify_all();
        }
    }
    RememberThreshold(t);
}
