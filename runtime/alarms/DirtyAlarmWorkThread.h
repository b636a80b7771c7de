// CDirtyAlarmWorkThread: the slow and periodic alarm work taken off the
// alarm thread. After each state change of a threshold it queues the
// dispatches the new status asks for, updates the project's alarm lists and
// writes the status file; and it hands alarms of the re-check list back to
// the alarm thread, one per pass.
#pragma once

#include "platform/win32/QueueBound.h"
#include "runtime/foundation/SafeWinThreadPointer.h"

#include <deque>
#include <mutex>
#include <set>
#include <utility>

class CAlarmThread;
class CAlarmThresholdObject;
class CAlarmManager;

class CDirtyAlarmWorkThread : public CSafeWinThreadPointer {
    DECLARE_DYNCREATE(CDirtyAlarmWorkThread)
public:
    CDirtyAlarmWorkThread() = default;
    CDirtyAlarmWorkThread(CAlarmManager* manager, CAlarmThread* alarmThread)
        : Manager(manager), AlarmThread(alarmThread) {}

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;

    // Called by the alarm thread's NotifyThresholdChanged.
    void Notify(CAlarmThresholdObject* threshold, int status);
    void ProcessNotification();
    void DispatchForStatus(CAlarmThresholdObject* threshold, int status);
    bool HasWork();

    CAlarmManager* Manager = nullptr;
    CAlarmThread* AlarmThread = nullptr;
    // The bound of the notifications waiting (under the lock; tests use a
    // small one): while slow status writes hold the thread up, newer ones
    // are dropped and counted.
    plat::QueueBound Limit;

private:
    std::mutex m_lock;
    std::deque<std::pair<CAlarmThresholdObject*, int>> m_requests, m_work;
    std::set<CAlarmThresholdObject*> m_retry;  // status files to write again (this thread)
};
