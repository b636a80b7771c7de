// CEventThread: the one worker of a project on which event conditions are
// tested and event command lists run. Other threads only queue: value
// changes (one entry per change, in order) and run requests (merged while
// waiting).
#pragma once

#include "platform/win32/QueueBound.h"
#include "runtime/foundation/SafeWinThreadPointer.h"

#include <deque>
#include <mutex>

class CEventObject;
class IEventProject;

class CEventThread : public CSafeWinThreadPointer {
    DECLARE_DYNCREATE(CEventThread)
public:
    CEventThread() = default;
    explicit CEventThread(IEventProject* project) : Project(project) {}

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;
    BOOL PostQuit() override;

    void QueueRun(CEventObject* event);
    void QueueValue(CEventObject* event, double value);

    // One pass of the idle work: at most one value entry and one run
    // request. TRUE while entries remain.
    BOOL ProcessWork();
    bool HasWork();

    IEventProject* Project = nullptr;
    // The bound of the value entries waiting (tests use a small one): while
    // the thread is held up, newer changes are dropped and counted.
    plat::QueueBound ValueLimit;

private:
    // Says the bound's first drop and, once the values drained, the count.
    void ReportValueLimit();
    struct ValueEntry {
        CEventObject* event;
        double value;
    };
    std::mutex m_lock;
    std::deque<ValueEntry> m_incomingValues, m_workingValues;
    std::deque<CEventObject*> m_incomingRuns, m_workingRuns;
    bool m_linksReleased = false;
};
