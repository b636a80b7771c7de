// CSchedulerThread: the round-robin checks of the running schedulers.
#include "platform/platform.h"

#include "runtime/logic/schedulers/SchedulerThread.h"
#include "runtime/logic/schedulers/SchedulerHost.h"
#include "runtime/logic/schedulers/SchedulerManager.h"
#include "runtime/logic/schedulers/SchedulerObject.h"

#include <vector>

// Checks the running schedulers in batches from the idle loop of a worker thread. A round picks
// and marks its batch under the manager's list lock, evaluates it unlocked, then clears the marks.
// While a mark is set a quit request is refused, so runtime data is not released in mid-check.
IMPLEMENT_DYNAMIC(CSchedulerThread, CSafeWinThreadPointer)

CSchedulerThread::CSchedulerThread(CSchedulerManager* manager) : Manager(manager) {}

BOOL CSchedulerThread::InitInstance() {
    plat::SetThreadName("shmi-scheduler");
    std::lock_guard guard(Manager->ListLock);
    m_position = 0;
    m_counter = 0;
    return CSafeWinThreadPointer::InitInstance();
}

void CSchedulerThread::ResetPosition() {
    std::lock_guard guard(Manager->ListLock);
    m_position = 0;
}

BOOL CSchedulerThread::OnIdle(LONG count) {
    const BOOL result = CSafeWinThreadPointer::OnIdle(count);
    if (PendingWork() == 0) return result;
    Sleep(StepMs);
    // Three steps only sleep and apply pending changes; the fourth also runs a round, before the
    // changes.
    if (++m_counter < 4) {
        if (Manager->ApplyPendingChanges()) ResetPosition();
        return TRUE;
    }
    m_counter = 0;
    CheckRound();
    if (Manager->ApplyPendingChanges()) ResetPosition();
    return TRUE;
}

void CSchedulerThread::CheckRound() {
    const COleDateTime now = SchedulerNow();
    std::vector<CSchedulerObject*> batch;
    {
        std::lock_guard guard(Manager->ListLock);
        if (m_stopping) return;
        std::vector<CSchedulerObject*>& running = Manager->Running;
        // A round stops at the list's end and the next one wraps: 250 schedulers go as 100, 100,
        // 50, then from the head again, so a short list is not checked twice in one round.
        if (m_position >= running.size()) m_position = 0;
        while (m_position < running.size() && batch.size() < MaxPerRound) {
            CSchedulerObject* scheduler = running[m_position++];
            scheduler->SetRunFlag(CSchedulerObject::RUN_CHECKING, true);
            batch.push_back(scheduler);
        }
    }
    // The list lock is free here, so long checks do not hold up other users of the list.
    for (CSchedulerObject* scheduler : batch) scheduler->Check(now);
    std::lock_guard guard(Manager->ListLock);
    for (CSchedulerObject* scheduler : batch) scheduler->SetRunFlag(CSchedulerObject::RUN_CHECKING, false);
}

BOOL CSchedulerThread::PostQuit() {
    {
        std::lock_guard guard(Manager->ListLock);
        m_counter = 0;
        for (CSchedulerObject* scheduler : Manager->Running)
            if (scheduler->HasRunFlag(CSchedulerObject::RUN_CHECKING)) return FALSE;
        // A repeated call skips the release and goes straight to the base class.
        if (!m_stopping) {
            m_stopping = true;
            for (CSchedulerObject* scheduler : Manager->Running) scheduler->ReleaseRuntime();
        }
    }
    return CSafeWinThreadPointer::PostQuit();
}
