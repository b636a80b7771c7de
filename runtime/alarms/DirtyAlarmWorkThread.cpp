// The deferred alarm work: dispatches, the project's alarm lists and the
// status files after each state change, and the re-checks of alarms whose
// conditions are followed without a change of their variable.
#include "platform/platform.h"

#include "runtime/alarms/DirtyAlarmWorkThread.h"

#include "runtime/alarms/AlarmDispatcherThread.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmThread.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/foundation/GlobalData.h"

#include <algorithm>
#include <cstdlib>

IMPLEMENT_DYNCREATE(CDirtyAlarmWorkThread, CSafeWinThreadPointer)

namespace {
// A failed status write is tried again after this long.
constexpr double kRetryDays = 5.0 / 86400.0;
}  // namespace

BOOL CDirtyAlarmWorkThread::InitInstance() {
    plat::SetThreadName("shmi-alarmwork");
    std::srand(GetTickCount());
    return TRUE;
}

BOOL CDirtyAlarmWorkThread::OnIdle(LONG count) {
    const BOOL base = CSafeWinThreadPointer::OnIdle(count);
    if (PendingWork() <= 0) return base;
    if (!base) Sleep(10);
    if (AlarmThread)
        if (CAlarmObject* alarm = AlarmThread->TakeRecheck()) AlarmThread->QueueAlarm(alarm);
    ProcessNotification();
    return TRUE;
}

namespace {
constexpr size_t kNoticeBytes = sizeof(std::pair<CAlarmThresholdObject*, int>);
const char16_t* const kNotices = u"the alarms' status changes";
}  // namespace

void CDirtyAlarmWorkThread::Notify(CAlarmThresholdObject* threshold, int status) {
    bool first;
    {
        std::lock_guard guard(m_lock);
        if (Limit.Admit(kNoticeBytes)) {
            m_requests.emplace_back(threshold, status);
            return;
        }
        first = Limit.TakeFirstDrop();
    }
    if (first) GetGlobalData().LogSystemText(CString(Limit.FullText(kNotices).c_str()), LOG_COLOUR_ALARM);
}

bool CDirtyAlarmWorkThread::HasWork() {
    std::lock_guard guard(m_lock);
    return !m_requests.empty() || !m_work.empty();
}

void CDirtyAlarmWorkThread::ProcessNotification() {
    {
        std::lock_guard guard(m_lock);
        for (auto& entry : m_requests) m_work.push_back(entry);
        m_requests.clear();
    }
    if (m_work.empty()) {
        // Status files whose last write failed are written again.
        const double now = COleDateTime::GetCurrentTime().m_dt;
        for (auto it = m_retry.begin(); it != m_retry.end();) {
            if (now > (*it)->LastStatusIO + kRetryDays && (*it)->SaveStatus())
                it = m_retry.erase(it);
            else
                ++it;
        }
        return;
    }
    // HasWork reads the list from other threads under the lock.
    std::unique_lock guard(m_lock);
    auto [threshold, status] = m_work.front();
    m_work.pop_front();
    Limit.Left(kNoticeBytes);
    const uint64_t dropped = Limit.TakeDrained();
    guard.unlock();
    if (dropped) GetGlobalData().LogSystemText(CString(plat::QueueBound::DrainedText(kNotices, dropped).c_str()));
    DispatchForStatus(threshold, status);
    if (Manager) Manager->UpdateAlarmLists(threshold, status);
    const bool again = std::any_of(m_work.begin(), m_work.end(), [&](const auto& e) { return e.first == threshold; });
    // Within a burst of changes of one threshold the file is written at most
    // every 3 s; the last change of the burst is always written.
    const double last = threshold->LastStatusIO;
    if (!again || (last != 0.0 && last + 3.0 / 86400.0 < COleDateTime::GetCurrentTime().m_dt)) {
        if (threshold->SaveStatus())
            m_retry.erase(threshold);
        else
            m_retry.insert(threshold);
    }
}

void CDirtyAlarmWorkThread::DispatchForStatus(CAlarmThresholdObject* threshold, int status) {
    CAlarmObject* alarm = threshold->Owner;
    if (!alarm || !alarm->IsDispatchingEnabled() || !AlarmThread) return;
    // The send events and the dispatch kinds share their order: ON, ACK, RESET, OFF.
    auto queue = [&](int event) {
        if (threshold->SendSMS[event]) AlarmThread->QueueDispatch(threshold, DISPATCH_SMS_ON + event);
        if (threshold->SendEmail[event]) AlarmThread->QueueDispatch(threshold, DISPATCH_EMAIL_ON + event);
    };
    auto ack = [&] {
        if (threshold->AckSent) return;
        threshold->AckSent = true;
        queue(SEND_ACK);
    };
    switch (status) {
    case enum_ALARMON:
        threshold->OffSent = threshold->AckSent = false;
        queue(SEND_ON);
        break;
    case enum_ALARMOFF:
    case enum_ALARMOFFACKED:
        if (!threshold->OffSent) {
            threshold->OffSent = true;
            queue(SEND_OFF);
        } else {
            ack();
        }
        break;
    case enum_ALARMACK: ack(); break;
    case enum_NOALARM: queue(SEND_RESET); break;
    default: break;
    }
}
