// The ON and OFF of a threshold, inlined where they are made: the
// threshold's own SetAlarmOn and SetAlarmOff, and the one-threshold road of
// its alarm's evaluation (CAlarmObject::EvaluateSingle), which so makes no
// call for the transition of a changed alarm. Only the alarms' own sources
// include it.
#pragma once

#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmThread.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/rtdb/DBVarObj.h"

namespace thresholdstate {

// The current time in whole seconds, as the on-periods count it. A date
// made from the clock's fields is always in range: it needs no check.
[[gnu::always_inline]] inline COleDateTime DateOf(DATE wholeSeconds) {
    COleDateTime date;
    date.m_dt = wholeSeconds;
    return date;
}
[[gnu::always_inline]] inline COleDateTime CurrentDate() { return DateOf(CAlarmRound::WholeSecondsNow()); }

// A local time with its milliseconds as a date.
COleDateTime ToDate(const SYSTEMTIME& t);

// The on-period's total += end - its start, as the date and span operators
// make it; without their calls where both dates are valid and after 1899
// (every date a clock gives), where the difference is a plain one.
[[gnu::always_inline]] inline void AddOnPeriod(ThresholdHotState& state, const COleDateTime& end) {
    static_assert(COleDateTime::valid == 0 && COleDateTimeSpan::valid == 0, "valid is none of the bits");
    if ((state.onPeriodStatus | state.totalStatus | end.m_status) == 0 && state.onPeriodStart >= 0 && end.m_dt >= 0) {
        state.SetTotalTimeOn(COleDateTimeSpan(state.totalTimeOn + (end.m_dt - state.onPeriodStart)));
        return;
    }
    COleDateTimeSpan total = state.TotalTimeOn();
    total += end - state.OnPeriodStart();
    state.SetTotalTimeOn(total);
}

}  // namespace thresholdstate

// The count is read before the files, so a copy made while one changes is
// taken for the count before the change and made again.
[[gnu::always_inline]] inline bool CAlarmThresholdObject::HasSoundFile() const {
    const uint32_t generation = CDBVariableObj::SoundFileGeneration();
    const uint32_t seen = m_sound.load(std::memory_order_relaxed);
    if (seen >> 1 == (generation & 0x7FFFFFFFu)) return (seen & 1) != 0;
    return LookUpSoundFile(generation);
}

// A transition's time: the sample's when the threshold takes the variable's
// time stamp, else (a confirming script's) kept, the time stored when the
// script was asked, else now in whole seconds with its date (true).
// Stamped: the threshold takes the variable's time stamp (its option, read
// once for the transition). The kept time is read only for a confirmed
// transition: the common one does not wait for the state's line to read it.
[[gnu::always_inline]] inline bool CAlarmThresholdObject::TransitionTime(SYSTEMTIME& time, DATE& today,
                                                                         CAlarmObject* owner, bool confirmed,
                                                                         bool stamped, const SYSTEMTIME& kept) {
    if (stamped && owner) {
        time = owner->GetSampleTime();
        return false;
    }
    if (confirmed) {
        time = kept;
        return false;
    }
    CAlarmRound::NowAndWholeSeconds(time, today);
    return true;
}

// An ON or OFF of the alarm thread writes the state's line (m_hot) and
// looks at the variable's sound file: both are asked for before the state
// lock is taken, whose exchange waits for every read still on its way, so
// that they come in beside the lock's line rather than each after it.
[[gnu::always_inline]] inline bool CAlarmThresholdObject::BeforeTransition() {
    __builtin_prefetch(&m_hot, 1);
    return HasSoundFile();
}

// A transition's event type.
[[gnu::always_inline]] inline UINT CAlarmThresholdObject::EventType(int transition) const {
    // A message's ON and OFF lie three after an alarm's: one subtraction.
    static_assert(EVENT_MESSAGE_ON_TYPE - EVENT_ALARM_ON_TYPE == 3 &&
                  EVENT_MESSAGE_OFF_TYPE - EVENT_ALARM_OFF_TYPE == 3);
    const UINT alarm = IsAlarmType() ? 3u : 0u;
    switch (transition) {
    case TRANSITION_ON: return EVENT_MESSAGE_ON_TYPE - alarm;
    case TRANSITION_OFF: return EVENT_MESSAGE_OFF_TYPE - alarm;
    case TRANSITION_ACK: return EVENT_ALARM_ACK_TYPE;
    default: return EVENT_ALARM_RESET_TYPE;
    }
}

// Inlined into each transition, which hands over its record and new status.
[[gnu::always_inline]] inline void CAlarmThresholdObject::Announce(CAlarmObject* owner, int transition,
                                                                   const AlarmLogRecord& record, int status,
                                                                   bool sound) {
    // The status variable and the commands are looked for here, so that a
    // transition without them makes no call for them.
    if (m_statusLinked.load(std::memory_order_relaxed)) UpdateStatusVariable();
    CAlarmManager* manager = owner ? owner->GetManager() : nullptr;
    IAlarmProject* project = manager ? manager->GetProject() : nullptr;
    if (project) project->AddLogMessage(record);

    if (CAlarmThread* thread = manager ? manager->GetAlarmThread() : nullptr) {
        CLockThreadPointer pin(thread);
        if (pin.IsPinned()) thread->NotifyThresholdChanged(this);
    }
    static constexpr int kLists[] = {CMDLIST_ON, CMDLIST_OFF, CMDLIST_ACK, CMDLIST_RESET};
    if (m_commandLists & (1u << kLists[transition])) ExecuteCommands(kLists[transition]);

    if (!sound) return;
    if (transition == TRANSITION_ON)
        StartSound(true);
    else if (transition != TRANSITION_OFF || status == enum_NOALARM)
        StartSound(false);
}

// An acknowledge's or reset's, from the facts its hold of the state took.
inline void CAlarmThresholdObject::Announce(CAlarmObject* owner, int transition, const TransitionFacts& facts,
                                            const CString* user, const CString* comment, DWORD transactionId) {
    AlarmLogRecord record(EventType(transition), LogTargets, facts.time, Severity.load(std::memory_order_relaxed),
                          facts.uniqueId, transition == TRANSITION_ACK ? transactionId : facts.transactionId, this,
                          nullptr);
    if (comment && !comment->IsEmpty()) record.MakeTexts().extra = *comment;
    record.m_user = user;
    Announce(owner, transition, record, facts.status, facts.sound);
}

// The ON's writes in the state's hold, and its record made there (returned
// in place) from the values written, not read back from the state just
// written (see TakeFacts).
[[gnu::always_inline]] inline AlarmLogRecord CAlarmThresholdObject::WriteOn(CAlarmObject* owner, bool confirmed,
                                                                            bool stamped) {
    using namespace thresholdstate;
    std::lock_guard guard(StateLock);
    SYSTEMTIME timeOn;
    DATE today = 0.0;
    const bool dated = TransitionTime(timeOn, today, owner, confirmed, stamped, m_hot.timeOn);
    m_hot.timeOn = timeOn;
    if (m_hot.onPeriodStart == 0.0) {
        if (stamped)
            m_hot.SetOnPeriodStart(ToDate(timeOn));
        else
            m_hot.SetOnPeriodStart(dated ? DateOf(today) : CurrentDate());
    }
    const DWORD transactionId = m_hot.transactionId >= 0x7FFFFFFFu ? 1 : m_hot.transactionId + 1;
    m_hot.transactionId = transactionId;
    SetStatusMirror(enum_ALARMON);
    ++m_hot.totNumOn;
    m_hot.timeOff = SYSTEMTIME{};
    if (m_ackResetTimes) {
        m_cold.timeAck = m_cold.timeReset = SYSTEMTIME{};
        m_ackResetTimes = false;
    }
    return AlarmLogRecord(EventType(TRANSITION_ON), LogTargets, timeOn, Severity.load(std::memory_order_relaxed),
                          m_hot.uniqueId, transactionId, this, nullptr);
}

// The OFF's, as the ON's.
[[gnu::always_inline]] inline AlarmLogRecord CAlarmThresholdObject::WriteOff(CAlarmObject* owner, int next,
                                                                             bool confirmed, bool stamped) {
    using namespace thresholdstate;
    std::lock_guard guard(StateLock);
    SYSTEMTIME timeOff;
    DATE today = 0.0;
    const bool dated = TransitionTime(timeOff, today, owner, confirmed, stamped, m_hot.timeOff);
    m_hot.timeOff = timeOff;
    if (m_hot.onPeriodStart != 0.0) {
        const COleDateTime end = stamped ? ToDate(timeOff) : dated ? DateOf(today) : CurrentDate();
        AddOnPeriod(m_hot, end);
        m_hot.SetOnPeriodStart(COleDateTime(0.0));
    }
    SetStatusMirror(next);
    return AlarmLogRecord(EventType(TRANSITION_OFF), LogTargets, timeOff, Severity.load(std::memory_order_relaxed),
                          m_hot.uniqueId, m_hot.transactionId, this, &m_hot.timeOn);
}

// The ON once the script (if any) has had its say and the status allows
// it: confirmed when a script agreed, whose time was taken when it was asked.
[[gnu::always_inline]] inline void CAlarmThresholdObject::MakeOn(CAlarmObject* owner, bool confirmed) {
    const bool sound = BeforeTransition();
    const bool stamped = HasOption(ALARM_OPT_VAR_TIMESTAMP);
    const AlarmLogRecord record = WriteOn(owner, confirmed, stamped);
    Announce(owner, TRANSITION_ON, record, enum_ALARMON, sound);
}

// The OFF from status (ON or ACK), as for the ON.
[[gnu::always_inline]] inline void CAlarmThresholdObject::MakeOff(CAlarmObject* owner, int status, bool confirmed) {
    const bool ack = HasOption(ALARM_OPT_SUPPORT_ACK), reset = HasOption(ALARM_OPT_SUPPORT_RESET);
    int next;
    if (status == enum_ALARMON)
        next = (ack || reset) ? enum_ALARMOFF : enum_NOALARM;
    else if (ack)
        next = reset ? enum_ALARMOFFACKED : enum_NOALARM;
    else
        next = reset ? enum_ALARMOFF : enum_NOALARM;
    const bool sound = BeforeTransition();
    const bool stamped = HasOption(ALARM_OPT_VAR_TIMESTAMP);
    const AlarmLogRecord record = WriteOff(owner, next, confirmed, stamped);
    Announce(owner, TRANSITION_OFF, record, next, sound);
}

// The road has looked at the status; without code there is no script to
// ask, else the threshold's own SetAlarmOn asks it.
[[gnu::always_inline]] inline void CAlarmThresholdObject::RoadOn(CAlarmObject* owner) {
    if (Code)
        SetAlarmOn(owner);
    else
        MakeOn(owner, false);
}

[[gnu::always_inline]] inline void CAlarmThresholdObject::RoadOff(CAlarmObject* owner, int status) {
    if (Code)
        SetAlarmOff(owner);
    else
        MakeOff(owner, status, false);
}
