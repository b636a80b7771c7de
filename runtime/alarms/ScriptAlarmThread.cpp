// The alarm script thread: threshold events and variable events, one of
// each per pass, with the answers of the events that callers wait for.
#include "platform/platform.h"

#include "runtime/alarms/ScriptAlarmThread.h"

#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmThresholdObject.h"

#include <algorithm>
#include <chrono>

IMPLEMENT_DYNCREATE(CScriptAlarmThread, CSafeWinThreadPointer)

BOOL CScriptAlarmThread::InitInstance() {
    plat::SetThreadName("shmi-alarmscrpt");
    if (IAlarmScriptEngine* engine = GetAlarmScriptEngine()) return engine->InitScriptThread() ? TRUE : FALSE;
    return TRUE;
}

int CScriptAlarmThread::ExitInstance() {
    IAlarmScriptEngine* engine = GetAlarmScriptEngine();
    for (CAlarmThresholdObject* t : m_ran) {
        t->RunScriptEvent(ALARM_EVENT_UNLOADING);
        if (engine) engine->ReleaseThreshold(*t);
    }
    m_ran.clear();
    if (engine) engine->ExitScriptThread();
    return CSafeWinThreadPointer::ExitInstance();
}

int CScriptAlarmThread::RunEvent(CAlarmThresholdObject* threshold, int code, bool wait) {
    if (!wait) {
        std::lock_guard queue(m_lock);
        m_eventRequests.emplace_back(threshold, code);
        if (m_eventRequests.size() == 1) PostThreadMessage(WM_KICKIDLE, 0, 0);
        return 1;
    }
    const bool activated = PendingWork() <= 0;
    if (activated) SignalWork(TRUE);
    std::lock_guard waiter(m_waiterLock);
    std::unique_lock queue(m_lock);
    // The waiter is registered before the event is queued: the thread cannot
    // answer it unseen.
    m_awaited = threshold;
    m_done = false;
    m_result = 0;
    m_eventRequests.emplace_back(threshold, code);
    if (m_eventRequests.size() == 1) PostThreadMessage(WM_KICKIDLE, 0, 0);
    const bool done = m_completed.wait_for(queue, std::chrono::milliseconds(WaitLimitMs), [&] { return m_done; });
    const int result = done && m_result != 0 ? 1 : 0;
    m_awaited = nullptr;
    queue.unlock();
    if (activated) SignalWork(FALSE);
    return result;
}

void CScriptAlarmThread::QueueVariableEvent(CAlarmThresholdObject* threshold, CDBVariableObj* variable) {
    std::lock_guard guard(m_lock);
    m_variableRequests.emplace_back(threshold, variable);
    if (m_variableRequests.size() == 1) PostThreadMessage(WM_KICKIDLE, 0, 0);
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
    return HasWork() ? TRUE : base;
}

void CScriptAlarmThread::RememberThreshold(CAlarmThresholdObject* threshold) {
    if (std::find(m_ran.begin(), m_ran.end(), threshold) == m_ran.end()) m_ran.push_back(threshold);
}

void CScriptAlarmThread::ProcessVariableEvent() {
    std::pair<CAlarmThresholdObject*, CDBVariableObj*> event{nullptr, nullptr};
    {
        std::lock_guard guard(m_lock);
        for (auto& e : m_variableRequests) m_variableWork.push_back(e);
        m_variableRequests.clear();
        if (m_variableWork.empty()) return;
        event = m_variableWork.front();
        m_variableWork.pop_front();
    }
    event.first->RunVariableScriptEvent(event.second);
    RememberThreshold(event.first);
}

void CScriptAlarmThread::ProcessEvent() {
    std::pair<CAlarmThresholdObject*, int> event{nullptr, 0};
    {
        std::lock_guard guard(m_lock);
        for (auto& e : m_eventRequests) m_eventWork.push_back(e);
        m_eventRequests.clear();
        if (m_eventWork.empty()) return;
        event = m_eventWork.front();
        m_eventWork.pop_front();
    }
    auto [t, code] = event;
    const bool known = code >= 0 && code < ALARM_EVENT_COUNT;
    const int result = known && t->RunScriptEvent(code) ? 1 : 0;
    if (code == ALARM_EVENT_SET || code == SCRIPT_CODE_SET_OFF) {
        std::atomic<bool>& requested = code == ALARM_EVENT_SET ? t->OnRequested : t->OffRequested;
        std::atomic<bool>& confirmed = code == ALARM_EVENT_SET ? t->OnConfirmed : t->OffConfirmed;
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
