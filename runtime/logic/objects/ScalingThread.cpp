// The scaling thread: three request lists, the idle pass and the stop.
#include "platform/platform.h"

#include "runtime/logic/objects/ScalingThread.h"

#include "runtime/logic/objects/ScalingObject.h"

#include <algorithm>

// Runs the conversions and re-initialisations of a project's scalings on one worker. Queue enters
// a request under m_lock and wakes the thread with WM_KICKIDLE; OnIdle then calls ProcessWork,
// which takes one entry of each kind and runs them outside the lock. PostQuit empties the lists,
// waits out busy scalings by returning FALSE, and finally drops the in-use marks.
IMPLEMENT_DYNCREATE(CScalingThread, CSafeWinThreadPointer)

BOOL CScalingThread::InitInstance() {
    plat::SetThreadName("shmi-scalings");
    return CSafeWinThreadPointer::InitInstance();
}

void CScalingThread::Queue(Pair& pair, CScalingObject* scaling) {
    bool wake = false;
    {
        std::lock_guard guard(m_lock);
        // A scaling waiting in either list is not queued twice. One that ProcessWork has taken is
        // in neither, so a change during its conversion queues it again and is not lost.
        if (std::find(pair.incoming.begin(), pair.incoming.end(), scaling) != pair.incoming.end() ||
            std::find(pair.working.begin(), pair.working.end(), scaling) != pair.working.end())
            return;
        pair.incoming.push_back(scaling);
        wake = pair.incoming.size() == 1;
    }
    if (wake) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

void CScalingThread::QueueForward(CScalingObject* scaling) { Queue(m_forward, scaling); }
void CScalingThread::QueueInverse(CScalingObject* scaling) { Queue(m_inverse, scaling); }
void CScalingThread::QueueReinit(CScalingObject* scaling) { Queue(m_reinit, scaling); }

bool CScalingThread::HasWork() {
    std::lock_guard guard(m_lock);
    for (Pair* pair : {&m_forward, &m_inverse, &m_reinit})
        if (!pair->incoming.empty() || !pair->working.empty()) return true;
    return false;
}

BOOL CScalingThread::ProcessWork() {
    CScalingObject* taken[3] = {};  // re-initialisation, forward, inverse
    {
        std::lock_guard guard(m_lock);
        // After the stop released the links, a late Start would take the in-use marks again.
        if (m_linksReleased) return FALSE;
        Pair* pairs[3] = {&m_reinit, &m_forward, &m_inverse};
        for (int i = 0; i < 3; ++i) {
            for (CScalingObject* s : pairs[i]->incoming) pairs[i]->working.push_back(s);
            pairs[i]->incoming.clear();
            if (pairs[i]->working.empty()) continue;
            taken[i] = pairs[i]->working.front();
            pairs[i]->working.pop_front();
            // Set under the same lock that emptied its place in the list, so PostQuit finds the
            // scaling either queued or busy.
            taken[i]->SetFlag(CScalingObject::SCALING_BUSY, true);
        }
    }
    // The re-initialisation writes and takes in-use marks, whose
    // notifications queue under the lock: it runs outside it, marked busy.
    if (taken[0]) {
        taken[0]->ReleaseLinks();
        taken[0]->Start();
    }
    if (taken[1]) taken[1]->ScaleForward();
    if (taken[2]) taken[2]->ScaleInverse();
    std::lock_guard guard(m_lock);
    for (CScalingObject* s : taken)
        if (s) s->SetFlag(CScalingObject::SCALING_BUSY, false);
    // Only the working lists count: whatever reached an incoming list since the pass began has
    // posted its own wake-up.
    for (Pair* pair : {&m_forward, &m_inverse, &m_reinit})
        if (!pair->working.empty()) return TRUE;
    return FALSE;
}

BOOL CScalingThread::OnIdle(LONG count) {
    const BOOL base = CSafeWinThreadPointer::OnIdle(count);
    if (PendingWork() <= 0) return base;
    return ProcessWork() || base;
}

BOOL CScalingThread::PostQuit() {
    std::vector<CScalingObject*> scalings;
    if (Project) scalings = Project->GetRunTimeScalings();
    {
        std::lock_guard guard(m_lock);
        for (Pair* pair : {&m_forward, &m_inverse, &m_reinit}) {
            pair->incoming.clear();
            pair->working.clear();
        }
        for (CScalingObject* s : scalings)
            if (s->HasFlag(CScalingObject::SCALING_BUSY)) return FALSE;
        m_linksReleased = true;
    }
    // Outside the lock: the release takes the in-use lock under which
    // notifications come to queue here.
    for (CScalingObject* s : scalings) s->ReleaseLinks();
    return CSafeWinThreadPointer::PostQuit();
}
