// CScalingThread: the one worker of a project that performs every scaling
// conversion after the start. Requests carry no value: the conversion reads
// the variable, so a burst of changes gives one conversion of the latest.
#pragma once

#include "runtime/foundation/SafeWinThreadPointer.h"

#include <deque>
#include <mutex>

class CScalingObject;
class IScalingProject;

class CScalingThread : public CSafeWinThreadPointer {
    DECLARE_DYNCREATE(CScalingThread)
public:
    CScalingThread() = default;
    explicit CScalingThread(IScalingProject* project) : Project(project) {}

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;
    BOOL PostQuit() override;

    void QueueForward(CScalingObject* scaling);
    void QueueInverse(CScalingObject* scaling);
    void QueueReinit(CScalingObject* scaling);

    // One pass: at most one entry of each list. TRUE while entries remain.
    BOOL ProcessWork();
    bool HasWork();

    IScalingProject* Project = nullptr;

private:
    struct Pair {
        std::deque<CScalingObject*> incoming, working;
    };
    void Queue(Pair& pair, CScalingObject* scaling);
    std::mutex m_lock;
    Pair m_forward, m_inverse, m_reinit;
    bool m_linksReleased = false;
};
