// CScriptAlarmThread: the one thread of a project on which threshold
// scripts run, so that their engine objects stay on the thread that made
// them and a slow script never blocks the alarm thread. Numbered events can
// be waited for (up to 5 s); variable events are never waited for.
#pragma once

#include "platform/win32/QueueBound.h"
#include "runtime/foundation/SafeWinThreadPointer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

class CAlarmThresholdObject;
class CAlarmManager;
class CDBVariableObj;

class CScriptAlarmThread : public CSafeWinThreadPointer {
    DECLARE_DYNCREATE(CScriptAlarmThread)
public:
    CScriptAlarmThread() = default;
    explicit CScriptAlarmThread(CAlarmManager* manager) : Manager(manager) {}

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;

    // Queues the event; with wait, waits up to 5 s for its answer (1 true,
    // 0 false or late). Without wait the result is 1.
    int RunEvent(CAlarmThresholdObject* threshold, int code, bool wait);
    void QueueVariableEvent(CAlarmThresholdObject* threshold, CDBVariableObj* variable);
    void ProcessVariableEvent();
    void ProcessEvent();
    bool HasWork();

    CAlarmManager* Manager = nullptr;
    // Set by RunEvent's waiting time limit; tests shorten it.
    DWORD WaitLimitMs = 5000;
    // The bounds of the variable events and of the events (under the
    // queues' lock; tests use small ones): while a script holds the thread
    // up, newer ones are dropped and counted. An event a caller waits for is
    // always taken: each caller waits for one at most.
    plat::QueueBound VariableLimit, EventLimit;

private:
    void RememberThreshold(CAlarmThresholdObject* threshold);
    // Says a bound's first drop and, once its queue drained, the count.
    static void Report(const plat::QueueBound& limit, const char16_t* what, bool first, uint64_t dropped);

    std::mutex m_waiterLock;  // one waiting caller at a time
    std::mutex m_lock;  // the queues and the completion record
    std::condition_variable m_completed;
    CAlarmThresholdObject* m_awaited = nullptr;
    bool m_done = false;
    int m_result = 0;
    std::deque<std::pair<CAlarmThresholdObject*, CDBVariableObj*>> m_variableRequests, m_variableWork;
    std::deque<std::pair<CAlarmThresholdObject*, int>> m_eventRequests, m_eventWork;
    std::vector<CAlarmThresholdObject*> m_ran;  // script thread only
};
