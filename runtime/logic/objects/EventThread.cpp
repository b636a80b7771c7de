// The event thread: the two queues, the idle pass and the stop.
#include "platform/platform.h"

#include "runtime/logic/objects/EventThread.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/logic/objects/EventObject.h"

#include <algorithm>

IMPLEMENT_DYNCREATE(CEventThread, CSafeWinThreadPointer)

BOOL CEventThread::InitInstance() {
    // Done here because InitInstance runs on the new thread itself.
    plat::SetThreadName("shmi-events");
    return CSafeWinThreadPointer::InitInstance();
}

// An event waits in the queues at most once, so repeated requests before it runs become one run.
// Once taken out of the queue it can be queued again, even while its commands execute.
void CEventThread::QueueRun(CEventObject* event) {
    bool wake = false;
    {
        std::lock_guard guard(m_lock);
        if (std::find(m_incomingRuns.begin(), m_incomingRuns.end(), event) != m_incomingRuns.end() ||
            std::find(m_workingRuns.begin(), m_workingRuns.end(), event) != m_workingRuns.end())
            return;
        m_incomingRuns.push_back(event);
        // Only the first entry posts a wake-up; later ones are collected by the same ProcessWork
        // pass.
        wake = m_incomingRuns.size() == 1;
    }
    if (wake) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

void CEventThread::QueueValue(CEventObject* event, double value) {
    bool wake = false;
    {
        std::lock_guard guard(m_lock);
        // At the limit the new value is dropped and the queued ones stay; ReportValueLimit logs it
        // later from the event thread.
        if (!ValueLimit.Admit(sizeof(ValueEntry))) return;
        m_incomingValues.push_back({event, value});
        wake = m_incomingValues.size() == 1;
    }
    if (wake) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

bool CEventThread::HasWork() {
    std::lock_guard guard(m_lock);
    return !m_incomingValues.empty() || !m_workingValues.empty() || !m_incomingRuns.empty() || !m_workingRuns.empty();
}

// Handles at most one value and one run request per call, and returns TRUE while more are waiting.
// Three values and one request take three calls, which return TRUE, TRUE, FALSE if nothing else
// arrives.
BOOL CEventThread::ProcessWork() {
    CEventObject* valueEvent = nullptr;
    double value = 0;
    CEventObject* runEvent = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (m_linksReleased) return FALSE;
        for (const ValueEntry& entry : m_incomingValues) m_workingValues.push_back(entry);
        m_incomingValues.clear();
        for (CEventObject* event : m_incomingRuns) m_workingRuns.push_back(event);
        m_incomingRuns.clear();
        if (!m_workingValues.empty()) {
            valueEvent = m_workingValues.front().event;
            value = m_workingValues.front().value;
            m_workingValues.pop_front();
            ValueLimit.Left(sizeof(ValueEntry));
            // Set under the same lock that removes the entry, so PostQuit finds the event either
            // still queued or busy, not in a gap between.
            valueEvent->SetFlag(CEventObject::EVENT_BUSY, true);
        }
        if (!m_workingRuns.empty()) {
            runEvent = m_workingRuns.front();
            m_workingRuns.pop_front();
            runEvent->SetFlag(CEventObject::EVENT_BUSY, true);
        }
    }
    // Takes m_lock itself, so it runs after the block above has released it. The commands below
    // also run unlocked, which lets other threads go on queueing.
    ReportValueLimit();
    if (valueEvent) valueEvent->TestCondition(value);
    if (runEvent) runEvent->RunCommands();
    {
        std::lock_guard guard(m_lock);
        // Both flags are cleared only after both jobs, because the value and the request may
        // belong to the same event.
        if (valueEvent) valueEvent->SetFlag(CEventObject::EVENT_BUSY, false);
        if (runEvent) runEvent->SetFlag(CEventObject::EVENT_BUSY, false);
        return !m_workingValues.empty() || !m_workingRuns.empty();
    }
}

void CEventThread::ReportValueLimit() {
    bool first;
    uint64_t dropped;
    {
        std::lock_guard guard(m_lock);
        // The counters are taken under the lock and the texts logged after it, so logging does not
        // hold up threads that queue values.
        first = ValueLimit.TakeFirstDrop();
        dropped = ValueLimit.TakeDrained();
    }
    const std::u16string what = u"the event objects' value changes";
    if (first) GetGlobalData().LogSystemText(CString(ValueLimit.FullText(what).c_str()), LOG_COLOUR_ALARM);
    if (dropped) GetGlobalData().LogSystemText(CString(plat::QueueBound::DrainedText(what, dropped).c_str()));
}

BOOL CEventThread::OnIdle(LONG count) {
    const BOOL base = CSafeWinThreadPointer::OnIdle(count);
    // Entries queued before the project's run step wait for the work signal.
    if (PendingWork() <= 0) return base;
    // ProcessWork stands first: after a true base result, the short circuit would skip it.
    return ProcessWork() || base;
}

// Returns FALSE while an event is busy, and the stop then has to be asked for again. Queued values
// are discarded even by such an attempt; run requests stay queued, but ProcessWork takes none once
// m_linksReleased is set.
BOOL CEventThread::PostQuit() {
    std::vector<CEventObject*> events;
    if (Project) events = Project->GetRunTimeEvents();
    {
        std::lock_guard guard(m_lock);
        m_incomingValues.clear();
        m_workingValues.clear();
        ValueLimit.Cleared();
        for (CEventObject* event : events)
            if (event->HasFlag(CEventObject::EVENT_BUSY)) return FALSE;
        // No more work from here on, so the links can go outside the lock:
        // notifications arrive under the variables' in-use lock and queue
        // under this one, and the release takes the in-use lock.
        m_linksReleased = true;
    }
    for (CEventObject* event : events) event->StopLinks();
    return CSafeWinThreadPointer::PostQuit();
}
