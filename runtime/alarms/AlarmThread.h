// CAlarmThread: the one worker of a project on which alarms are evaluated
// and acknowledge, reset and statistics-reset requests are carried out.
// Other threads only queue work for it. It owns the deferred-work thread
// and, from the first script event on, the alarm script thread.
#pragma once

#include "runtime/alarms/ThresholdStateLock.h"
#include "runtime/foundation/SafeWinThreadPointer.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>

class CAlarmObject;
class CAlarmThresholdObject;
class CAlarmManager;
class CDBVariableObj;
class CDirtyAlarmWorkThread;
class CScriptAlarmThread;
class CString;

class CAlarmThread : public CSafeWinThreadPointer {
    DECLARE_DYNCREATE(CAlarmThread)
public:
    CAlarmThread() = default;
    explicit CAlarmThread(CAlarmManager* manager) : Manager(manager) {}
    ~CAlarmThread() override;

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;
    BOOL PostQuit() override;
    LONG SignalWork(BOOL add) override;

    // One pass of the work (OnIdle).
    void ProcessWork();

    // ---- For other threads; none waits for the work.
    void QueueAlarm(CAlarmObject* alarm);
    void QueueAlarmForRecheck(CAlarmObject* alarm);
    void QueueAlarmForResort(CAlarmObject* alarm);
    // The first alarm of the re-check list, taken out (deferred-work thread).
    CAlarmObject* TakeRecheck();
    // user null: the calling thread's active user.
    void RequestAcknowledge(const std::vector<CAlarmThresholdObject*>& thresholds, const CString* user);
    void RequestReset(const std::vector<CAlarmThresholdObject*>& thresholds, const CString* user);
    void RequestResetStatistics(const std::vector<CAlarmThresholdObject*>& thresholds, const CString* user);
    void NotifyThresholdChanged(CAlarmThresholdObject* threshold);
    void QueueDispatch(CAlarmThresholdObject* threshold, int kind);
    BOOL EnsureScriptThread();
    void QueueScriptEvent(CAlarmThresholdObject* threshold, CDBVariableObj* variable);
    // The script's answer (1 true, 0 false or not answered); 0 when the
    // script thread cannot be had.
    int RunThresholdScriptEvent(CAlarmThresholdObject* threshold, int code, bool wait);

    // Waiting work, for tests and the stop.
    bool HasWork();
    CDirtyAlarmWorkThread* GetWorkThread() const { return m_workThread; }
    CScriptAlarmThread* GetScriptThread();

    CAlarmManager* Manager = nullptr;

private:
    // A request list with its work list and its user map.
    struct Requests {
        std::mutex lock;
        std::deque<CAlarmThresholdObject*> requests, work;
        std::map<CAlarmThresholdObject*, CString*> users;  // owned texts; kept for later requests
        ~Requests();
        bool Add(CAlarmThresholdObject* threshold, const CString& user);
        void Move();
        CAlarmThresholdObject* Take(CString& user, bool& hasUser);
        bool Empty();
    };
    void Request(Requests& requests, const std::vector<CAlarmThresholdObject*>& thresholds, const CString* user);
    void ProcessAcknowledge();
    void PostMainFrame(UINT message, WPARAM wParam, LPARAM lParam);

    // This thread takes its state locks by plain stores (from its start to
    // its end, on it).
    std::optional<CThresholdStateLock::Evaluator> m_evaluator;
    // The two helper threads, created and signalled under this lock.
    std::mutex m_childLock;
    CDirtyAlarmWorkThread* m_workThread = nullptr;
    CScriptAlarmThread* m_scriptThread = nullptr;
    std::mutex m_evaluationLock;
    std::deque<CAlarmObject*> m_queued, m_evaluation, m_recheck;
    std::mutex m_resortLock;
    std::deque<CAlarmObject*> m_resortRequests, m_resortWork;
    Requests m_ack, m_reset, m_statistics;
};
