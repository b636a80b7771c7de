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

#include <bit>
#include <cmath>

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

}  // namespace thresholdstate

// The count is read before the files, so a copy made while one changes is
// taken for the count before the change and made again.
[[gnu::always_inline]] inline bool CAlarmThresholdObject::HasSoundFile() const {
    const uint32_t generation = CDBVariableObj::SoundFileGeneration();
    const uint32_t seen = m_sound.load(std::memory_order_relaxed);
    // The mark is the count's lower 31 bits over the sound bit: at the same
    // count it is the count without (the common case) or with that bit.
    const uint32_t current = generation << 1;
    if (__builtin_expect(seen == current, 1)) return false;
    return seen == (current | 1) || LookUpSoundFile(generation);
}

// The threshold's own settings for a transition of its own.
[[gnu::always_inline]] inline TransitionSettings CAlarmThresholdObject::OwnSettings(bool sound) const {
    TransitionSettings settings;
    settings.options = Options;
    settings.commandLists = m_commandLists;
    settings.statusLinked = m_statusLinked.load(std::memory_order_relaxed);
    settings.logTargets = LogTargets;
    settings.severity = Severity.load(std::memory_order_relaxed);
    settings.sound = sound;
    return settings;
}

// The alarm's copy of its first threshold's settings, for the one-threshold
// road: the options at once (the transition's time and type need them), the
// rest each where the transition uses it, so that none is held across the
// transition's lock and calls. The sound mark's look behind it when the
// count moved is the threshold's.
class FirstSettingsView {
public:
    [[gnu::always_inline]] FirstSettingsView(const CAlarmObject* owner, const CAlarmThresholdObject* first)
        : options(owner->FirstOptions()), m_owner(owner), m_first(first) {}
    const BYTE options;
    BYTE CommandLists() const { return m_owner->FirstCommandLists(); }
    bool StatusLinked() const { return m_owner->FirstStatusLinked(); }
    bool Extras(unsigned list) const {
        return (m_owner->FirstExtras() & (CAlarmObject::FIRST_STATUS_LINKED | (1u << list))) != 0;
    }
    WORD LogTargets() const { return m_owner->FirstLogTargets(); }
    DWORD Severity() const { return m_owner->FirstSeverity(); }
    [[gnu::always_inline]] bool Sound() const {
        const uint32_t generation = CDBVariableObj::SoundFileGeneration();
        const uint32_t seen = m_owner->FirstSoundMark();
        // No sound file at the same count first: the common case, one compare.
        const uint32_t current = generation << 1;
        if (__builtin_expect(seen == current, 1)) return false;
        return seen == (current | 1) || m_first->LookUpSoundFile(generation);
    }

private:
    const CAlarmObject* m_owner;
    const CAlarmThresholdObject* m_first;
};

// The on-period's total += end - its start, as the date and span operators
// make it; without their calls where both are plain numbers after 1899 (a
// number is NaN while its status is not valid) and the end is valid (every
// date a clock gives), where the difference is a plain one.
[[gnu::always_inline]] inline void CAlarmThresholdObject::AddOnPeriod(const COleDateTime& end) {
    static_assert(COleDateTime::valid == 0, "valid is none of the bits");
    const double start = StateLock.onPeriodStart, total = StateLock.totalTimeOn;
    if (start >= 0 && end.m_dt >= 0 && end.m_status == COleDateTime::valid && total == total) {
        // A finite sum is a valid span, a plain number on the line.
        const double sum = total + (end.m_dt - start);
        if (__builtin_expect(std::isfinite(sum), 1))
            StateLock.totalTimeOn = sum;
        else
            SetTotalTimeOn(COleDateTimeSpan(sum));
        return;
    }
    COleDateTimeSpan sum = TotalTimeOn();
    sum += end - OnPeriodStart();
    SetTotalTimeOn(sum);
}

// A transition's time, with its 8-byte word: the sample's when the
// threshold takes the variable's time stamp, else (a confirming script's)
// the one kept, stored when the script was asked, else now in whole seconds
// with its date (true). Stamped: the threshold takes the variable's time
// stamp (its option, read once for the transition). The kept time is read
// only for a confirmed transition.
[[gnu::always_inline]] inline bool CAlarmThresholdObject::TransitionTime(SYSTEMTIME& time, uint64_t& word, DATE& today,
                                                                         CAlarmObject* owner, bool confirmed,
                                                                         bool stamped, bool on) {
    if (stamped && owner) {
        time = owner->GetSampleTime();
        word = alarmtime::Pack(time);
        if (word == alarmtime::kApart) (on ? m_cold.timeOnApart : m_cold.timeOffApart) = time;
        return false;
    }
    if (confirmed) {
        time = on ? TimeOn() : TimeOff();
        word = on ? StateLock.timeOn : StateLock.timeOff;
        return false;
    }
    CAlarmRound::NowAndWholeSeconds(time, word, today);
    return true;
}

// A transition's event type.
[[gnu::always_inline]] inline UINT CAlarmThresholdObject::EventType(int transition, BYTE options) {
    // A message's ON and OFF lie three after an alarm's: one subtraction.
    static_assert(EVENT_MESSAGE_ON_TYPE - EVENT_ALARM_ON_TYPE == 3 &&
                  EVENT_MESSAGE_OFF_TYPE - EVENT_ALARM_OFF_TYPE == 3);
    const UINT alarm = (options & (ALARM_OPT_SUPPORT_ACK | ALARM_OPT_SUPPORT_RESET)) ? 3u : 0u;
    switch (transition) {
    case TRANSITION_ON: return EVENT_MESSAGE_ON_TYPE - alarm;
    case TRANSITION_OFF: return EVENT_MESSAGE_OFF_TYPE - alarm;
    case TRANSITION_ACK: return EVENT_ALARM_ACK_TYPE;
    default: return EVENT_ALARM_RESET_TYPE;
    }
}

// The record to the project's event log, and the alarm thread told.
[[gnu::always_inline]] inline void CAlarmThresholdObject::Hand(CAlarmObject* owner, const AlarmLogRecord& record) {
    CAlarmManager* manager = owner ? owner->GetManager() : nullptr;
    IAlarmProject* project = manager ? manager->GetProject() : nullptr;
    if (project) project->AddLogMessage(record);
    if (CAlarmThread* thread = manager ? manager->GetAlarmThread() : nullptr) {
        CLockThreadPointer pin(thread);
        if (pin.IsPinned()) thread->NotifyThresholdChanged(this);
    }
}

// Inlined into each transition, which hands over its record and new status.
template <class Settings>
[[gnu::always_inline]] inline void CAlarmThresholdObject::Announce(CAlarmObject* owner, int transition,
                                                                   const AlarmLogRecord& record, int status,
                                                                   const Settings& settings) {
    // The status variable and the commands are looked for here, so that a
    // transition without them makes no call for them; one look for both,
    // as a transition seldom has either.
    static constexpr int kLists[] = {CMDLIST_ON, CMDLIST_OFF, CMDLIST_ACK, CMDLIST_RESET};
    const int list = kLists[transition];
    if (__builtin_expect(!settings.Extras(list), 1)) {
        Hand(owner, record);
    } else {
        if (settings.StatusLinked()) UpdateStatusVariable();
        Hand(owner, record);
        if (settings.CommandLists() & (1u << list)) ExecuteCommands(list);
    }

    if (!settings.Sound()) return;
    if (transition == TRANSITION_ON)
        StartSound(true);
    else if (transition != TRANSITION_OFF || status == enum_NOALARM)
        StartSound(false);
}

// An acknowledge's or reset's, from the facts its hold of the state took.
inline void CAlarmThresholdObject::Announce(CAlarmObject* owner, int transition, const TransitionFacts& facts,
                                            const CString* user, const CString* comment, DWORD transactionId) {
    const TransitionSettings settings = OwnSettings(facts.sound);
    AlarmLogRecord record(EventType(transition, settings.options), settings.logTargets, facts.time, settings.severity,
                          facts.uniqueId, transition == TRANSITION_ACK ? transactionId : facts.transactionId, this);
    if (comment && !comment->IsEmpty()) record.MakeTexts().extra = *comment;
    record.m_user = user;
    Announce(owner, transition, record, facts.status, settings);
}

// A transition's hold of its threshold's state lock, which it finds again
// from the threshold at the end (a register the transition keeps anyway)
// rather than keeping the lock's own address, and released as it was taken.
class CTransitionHold {
public:
    [[gnu::always_inline]] explicit CTransitionHold(CAlarmThresholdObject* threshold)
        : m_threshold(threshold), m_hold(threshold->StateLock.Take()) {}
    [[gnu::always_inline]] ~CTransitionHold() { m_threshold->StateLock.Release(m_hold); }
    CTransitionHold(const CTransitionHold&) = delete;
    CTransitionHold& operator=(const CTransitionHold&) = delete;

private:
    CAlarmThresholdObject* const m_threshold;
    const CThresholdStateLock::Hold m_hold;
};

// The ON's writes in the state's hold, and its record made there (returned
// in place: the one named record is the caller's) from the values written,
// not read back from the state just written (see TakeFacts); the
// transition's time is written straight into it.
template <class Settings>
[[gnu::always_inline]] inline AlarmLogRecord CAlarmThresholdObject::WriteOn(CAlarmObject* owner, bool confirmed,
                                                                            const Settings& settings) {
    const CTransitionHold hold(this);
    const bool stamped = (settings.options & ALARM_OPT_VAR_TIMESTAMP) != 0;
    const DWORD transactionId = StateLock.transactionId >= 0x7FFFFFFFu ? 1 : StateLock.transactionId + 1;
    StateLock.transactionId = transactionId;
    AlarmLogRecord record(EventType(TRANSITION_ON, settings.options), settings.LogTargets(), settings.Severity(),
                          StateLock.uniqueId, transactionId, this, AlarmLogRecord::TimeLater());
    SYSTEMTIME& timeOn = record.time;
    uint64_t word;
    DATE today = 0.0;
    // A start of plain zero (the common ON, after an OFF) by its bits first,
    // on both roads.
    if (__builtin_expect(!stamped && !confirmed, 1)) {
        // Now, whose date the on-period starts at: one road, without the
        // others' looks at how the time was made.
        CAlarmRound::NowAndWholeSeconds(timeOn, word, today);
        StateLock.timeOn = word;
        if (__builtin_expect(std::bit_cast<uint64_t>(StateLock.onPeriodStart) == 0, 1) || OnPeriodIsZero())
            StateLock.onPeriodStart = today;
    } else {
        const bool dated = TransitionTime(timeOn, word, today, owner, confirmed, stamped, true);
        StateLock.timeOn = word;
        if (__builtin_expect(std::bit_cast<uint64_t>(StateLock.onPeriodStart) == 0, 1) || OnPeriodIsZero()) {
            if (stamped)
                SetOnPeriodStart(thresholdstate::ToDate(timeOn));
            else
                StateLock.onPeriodStart = dated ? today : CAlarmRound::WholeSecondsNow();
        }
    }
    SetStatusMirror(enum_ALARMON);
    ++StateLock.totNumOn;
    StateLock.timeOff = 0;
    if (StateLock.ackResetTimes) {
        m_cold.timeAck = m_cold.timeReset = SYSTEMTIME{};
        StateLock.ackResetTimes = false;
    }
    return record;
}

// The OFF's, as the ON's.
template <class Settings>
[[gnu::always_inline]] inline AlarmLogRecord CAlarmThresholdObject::WriteOff(CAlarmObject* owner, int next,
                                                                             bool confirmed, const Settings& settings) {
    const CTransitionHold hold(this);
    const bool stamped = (settings.options & ALARM_OPT_VAR_TIMESTAMP) != 0;
    AlarmLogRecord record(EventType(TRANSITION_OFF, settings.options), settings.LogTargets(), settings.Severity(),
                          StateLock.uniqueId, StateLock.transactionId, this, StateLock.timeOn, m_cold.timeOnApart,
                          AlarmLogRecord::TimeLater());
    SYSTEMTIME& timeOff = record.time;
    uint64_t word;
    DATE today = 0.0;
    const bool dated = TransitionTime(timeOff, word, today, owner, confirmed, stamped, false);
    StateLock.timeOff = word;
    const double start = StateLock.onPeriodStart, total = StateLock.totalTimeOn;
    if (__builtin_expect(dated && start > 0 && total == total, 1)) {
        // The common OFF: the round's date (valid, after 1899), a start that
        // is a plain number after 1899 (so not zero) and a total that is a
        // plain number, whose sum is a valid span.
        StateLock.totalTimeOn = total + (today - start);
        StateLock.onPeriodStart = 0.0;
    } else if (!OnPeriodIsZero()) {
        // The variable's time stamp, or a start or total out of the plain
        // numbers: as the date and span operators make it.
        const COleDateTime end = stamped ? thresholdstate::ToDate(timeOff)
                                         : thresholdstate::DateOf(dated ? today : CAlarmRound::WholeSecondsNow());
        AddOnPeriod(end);
        StateLock.onPeriodStart = 0.0;
    }
    SetStatusMirror(next);
    return record;
}

// The ON once the script (if any) has had its say and the status allows
// it: confirmed when a script agreed, whose time was taken when it was asked.
template <class Settings>
[[gnu::always_inline]] inline void CAlarmThresholdObject::MakeOn(CAlarmObject* owner, bool confirmed,
                                                                 const Settings& settings) {
    const AlarmLogRecord record = WriteOn(owner, confirmed, settings);
    Announce(owner, TRANSITION_ON, record, enum_ALARMON, settings);
}

// The OFF from status (ON or ACK), as for the ON.
template <class Settings>
[[gnu::always_inline]] inline void CAlarmThresholdObject::MakeOff(CAlarmObject* owner, int status, bool confirmed,
                                                                  const Settings& settings) {
    const bool ack = (settings.options & ALARM_OPT_SUPPORT_ACK) != 0;
    const bool reset = (settings.options & ALARM_OPT_SUPPORT_RESET) != 0;
    int next;
    // From ON, the common OFF, first.
    if (__builtin_expect(status == enum_ALARMON, 1))
        next = (ack || reset) ? enum_ALARMOFF : enum_NOALARM;
    else if (ack)
        next = reset ? enum_ALARMOFFACKED : enum_NOALARM;
    else
        next = reset ? enum_ALARMOFF : enum_NOALARM;
    const AlarmLogRecord record = WriteOff(owner, next, confirmed, settings);
    Announce(owner, TRANSITION_OFF, record, next, settings);
}

// The one-threshold road has looked at the status, and its road word says
// the threshold has no code (no script to ask): its settings are the
// alarm's copy.
[[gnu::always_inline]] inline void CAlarmThresholdObject::RoadOn(CAlarmObject* owner) {
    MakeOn(owner, false, FirstSettingsView(owner, this));
}

[[gnu::always_inline]] inline void CAlarmThresholdObject::RoadOff(CAlarmObject* owner, int status) {
    MakeOff(owner, status, false, FirstSettingsView(owner, this));
}
