// The threshold's state machine: ON, OFF, acknowledge and reset with their
// times, counters, event-log records, commands and sounds; the start of a
// threshold; the variables that feed it.
#include "platform/platform.h"

#include "runtime/alarms/AlarmThresholdObject.h"

#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmStrings.h"
#include "runtime/alarms/AlarmThread.h"
#include "runtime/alarms/ThresholdTransitions.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace {

// Drives a threshold through no alarm, on, acknowledged, off and reset. The start clears the
// run-time state, registers the threshold, binds its variables and compiles its commands, then
// restores the saved status and asks the alarm thread for an evaluation. ON and OFF may first be
// put to a script, which makes them a request now and a transition at a later call. Acknowledge
// and reset change the state under StateLock, copy what the announcement needs, and announce after
// giving that hold back. Log records keep a pointer to their threshold and get their texts at the
// first read. Changed variables come back in through OnVariableChanged.
enum { SCRIPT_NONE, SCRIPT_WAIT, SCRIPT_CONFIRMED };

SYSTEMTIME Now() { return CAlarmRound::Now(); }

using thresholdstate::ToDate;

// Null without an owner or a manager, so callers pin the result and go on only when IsPinned says
// so.
CAlarmThread* AlarmThreadOf(CAlarmObject* owner) {
    return (owner && owner->GetManager()) ? owner->GetManager()->GetAlarmThread() : nullptr;
}

// Reads a link as a number. Bit 255 stands for the whole variable, any other value for that one
// bit. No variable, a failed read or a value that cannot be converted gives 0.0.
double LinkNumber(CDBVariablePlusBit& link) {
    if (!link.Variable) return 0.0;
    if (link.Bit != 255) return link.Variable->GetBitAsDouble(link.Bit);
    VARIANT value;
    VariantInit(&value);
    double result = 0.0;
    if (link.Variable->GetValue(&value, FALSE)) {
        // A VARIANT's true is -1, and the general conversion would hand that on as -1.0; here true
        // counts as 1.0.
        if (value.vt == VT_BOOL) {
            result = value.boolVal ? 1.0 : 0.0;
        } else {
            VARIANT number;
            VariantInit(&number);
            if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8))) result = number.dblVal;
            VariantClear(&number);
        }
    }
    VariantClear(&value);
    return result;
}

}  // namespace

// A date counts in days, so 500 ms add 500 / 86400000 of one. BuildRecordTexts and ExtraNumber
// subtract two of these dates, and without the fraction their durations would be wrong by up to a
// second. The copy is there because the conversion takes a pointer to a time it may write to.
COleDateTime thresholdstate::ToDate(const SYSTEMTIME& t) {
    DOUBLE d = 0;
    SYSTEMTIME copy = t;
    SystemTimeToVariantTime(&copy, &d);
    // The conversion drops the milliseconds.
    return COleDateTime(d + t.wMilliseconds / 86400000.0);
}

SYSTEMTIME CAlarmRound::ReadClock() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    // Outside a round nothing is kept, so the next call reads the clock again. Within one the
    // time, its packed word and the flag are stored together and describe the same instant.
    if (t_clock.depth == 0) return t;
    t_clock.time = t;
    t_clock.word = alarmtime::Pack(t);
    t_clock.read = true;
    return t;
}

DATE CAlarmRound::ReadDate() {
    SYSTEMTIME t = Now();
    // The date is one of whole seconds: the milliseconds are cleared before the conversion.
    t.wMilliseconds = 0;
    const DATE date = COleDateTime(t).m_dt;
    if (t_clock.depth == 0) return date;
    t_clock.date = date;
    t_clock.dated = true;
    return date;
}

CAlarmRound::Reading CAlarmRound::ReadAll() {
    Reading reading;
    // Time, word and date come from one call of Now, so they cannot straddle a tick. The time and
    // the word keep the milliseconds, the date does not.
    reading.time = Now();
    reading.word = alarmtime::Pack(reading.time);
    SYSTEMTIME whole = reading.time;
    whole.wMilliseconds = 0;
    reading.date = COleDateTime(whole).m_dt;
    if (t_clock.depth == 0) return reading;
    t_clock.date = reading.date;
    t_clock.dated = true;
    return reading;
}

// ---- Start --------------------------------------------------------------------------------

int CAlarmThresholdObject::StartRuntime() {
    CDBVariableObj::SoundFilesChanged();  // its alarm, and so the variable it sounds for, is set now
    // A request left over from an earlier run would make PinnedScriptRequest answer SCRIPT_WAIT to
    // the new run's first ON, and a left-over confirmation would pass for the script's consent.
    OnRequested = OnConfirmed = OffRequested = OffConfirmed = false;
    OffSent = AckSent = false;
    ClearConditionMarks();
    SetDelayRunning(false);
    {
        std::lock_guard guard(StateLock);
        // The ids stay.
        StateLock.totNumOn = 0;
        StateLock.onPeriodStart = StateLock.totalTimeOn = 0.0;
        StateLock.timeOn = StateLock.timeOff = 0;
        // Drops the acknowledge and reset times and counts, the last comment and the values kept
        // apart. The flag on the next line goes with it: it is set again wherever an acknowledge
        // or reset time is written.
        m_cold = ThresholdColdState();
        StateLock.ackResetTimes = false;
        StateLock.status = enum_NOALARM;
    }
    // The status variable is written once the status file is read: none
    // between the last run's state and the one restored.

    CAlarmManager* manager = Owner ? Owner->GetManager() : nullptr;
    if (manager) {
        ThresholdId = manager->NextThresholdId();
        manager->RegisterThreshold(ThresholdId, this);
    }
    // The loading event is passed on before the commands are compiled and the variables bound
    // below.
    if (HasScriptEventHandler(ALARM_EVENT_LOADING)) {
        CLockThreadPointer pin(AlarmThreadOf(Owner));
        if (pin.IsPinned())
            static_cast<CAlarmThread*>(pin.Get())->RunThresholdScriptEvent(this, ALARM_EVENT_LOADING, true);
    }
    // Bit value 4 is in every mask, 1 is added for printing and 2 for logging: with both options
    // the mask is 7, with logging alone 6.
    LogTargets = WORD(4 | (HasOption(ALARM_OPT_PRINT) ? 1 : 0) | (HasOption(ALARM_OPT_LOG) ? 2 : 0));
    {
        std::lock_guard guard(m_textLock);
        m_cachedText.Empty();
    }
    CompileCommands();

    // If the name is not found, the link stays without a variable and the read after it leaves the
    // configured severity as it is. The limits below behave the same way.
    if (!SeverityVar.IsEmpty()) {
        BindVariable(SeverityLink, SeverityVar);
        ReadSeverityVariable();
    }
    if (!ThresholdVar.IsEmpty()) {
        BindVariable(ThresholdLink, ThresholdVar);
        ReadThresholdVariables();
    }
    if (!ThresholdVarLow.IsEmpty()) {
        BindVariable(ThresholdLowLink, ThresholdVarLow);
        ReadThresholdVariables();
    }
    if (!VariableStatus.IsEmpty()) BindVariable(StatusLink, VariableStatus);

    // Colours not set follow the threshold variable, then the alarm variable.
    CDBVariableObj* alarmVariable = Owner ? Owner->GetVariable() : nullptr;
    // The first variable with a colour of its own wins, the threshold's before the alarm's. A LONG
    // of -1 is 0xFFFFFFFF as a COLORREF, the same mark for "not set" the threshold's colours use,
    // so with no colour found they stay unset.
    auto colourOf = [&](bool background) -> COLORREF {
        for (CDBVariableObj* v : {ThresholdLink.Variable, alarmVariable}) {
            if (!v) continue;
            const LONG c = background ? v->BGC : v->FGC;
            if (c != -1) return COLORREF(c);
        }
        return 0xFFFFFFFF;
    };
    if (BackColor == 0xFFFFFFFF) BackColor = colourOf(true);
    if (TextColor == 0xFFFFFFFF) TextColor = colourOf(false);
    // The blink colours default to the normal pair swapped, so this has to follow the two lines
    // that settle that pair. White text on red blinks as red text on white.
    if (BlinkBackColor == 0xFFFFFFFF) BlinkBackColor = TextColor;
    if (BlinkTextColor == 0xFFFFFFFF) BlinkTextColor = BackColor;

    // The variables of the code's variable events.
    m_scriptVariables.clear();
    if (Code) {
        IAlarmProject* project = GetProject();
        CDBVariableDoc* database = project ? project->GetDatabase() : nullptr;
        CStringList names;
        Code->GetVariableEvents(names);
        // A name the database does not know is logged and skipped; the names after it are still
        // linked.
        for (POSITION pos = names.GetHeadPosition(); pos;) {
            const CString name = names.GetNext(pos);
            CDBVariableObj* v = database ? database->GetDynamicVariable(name) : nullptr;
            if (!v) {
                GetGlobalData().LogSystemMessage(IDS_ALARM_SCRIPT_VARIABLE_MISSING, LOG_COLOUR_ALARM, name, m_strName,
                                                 Owner ? Owner->m_strName : CString());
                continue;
            }
            auto link = std::make_unique<CDBVariablePlusBit>(v, BYTE(255));
            link->AcquireInUse(this);
            m_scriptVariables.push_back(std::move(link));
        }
    }

    // Its alarm's copy of the settings it has now (log targets, commands,
    // the status link, the variables' severity and limits).
    RefreshOwnerRoad();
    if (StatusFilePath.IsEmpty()) GetStatusFilePath(StatusFilePath);
    // The order matters: the status file is read first, then the status variable is written from
    // the restored state, and then the alarm thread is asked to evaluate. Written earlier, the
    // variable would briefly show a state that the file then replaces.
    LoadStatus();
    UpdateStatusVariable();  // also without a file: the state bits are those of none
    RequestEvaluation();
    // A restored alarm sounds again only if it is still ON; one already acknowledged stays silent.
    if (GetStatus() == enum_ALARMON && HasSoundFile()) StartSound(true);
    CString text, help;
    GetDisplayTexts(text, help, nullptr);
    return 1;
}

void CAlarmThresholdObject::StopRuntime() {
    // Gives up the variables, commands and texts but leaves status, counters and times alone; the
    // next StartRuntime clears those.
    SeverityLink.ReleaseInUse();
    ThresholdLink.ReleaseInUse();
    ThresholdLowLink.ReleaseInUse();
    StatusLink.ReleaseInUse();
    DeleteCommands();
    std::lock_guard guard(m_textLock);
    // Has to come before the clear, while the entries whose use is given up are still in the map.
    SetTextVariablesInUse(false);
    m_textVariables.clear();
    m_cachedText.Empty();
    m_scriptVariables.clear();
}

void CAlarmThresholdObject::BindVariable(CDBVariablePlusBit& link, const CString& name) {
    // The old variable is released while the link still points to it; once the pointer is cleared
    // there is nothing left to release. A failed lookup leaves the link empty with Bit at 255, so
    // LinkNumber reads it as 0.0.
    link.ReleaseInUse();
    link.Variable = nullptr;
    link.Bit = 255;
    // The alarm's copy is told "not linked" before the lookup and "linked" only after variable and
    // bit are filled in, so the copy does not announce a status link that has no variable.
    if (&link == &StatusLink) {
        m_statusLinked = false;
        RefreshOwnerRoad();
    }
    IAlarmProject* project = GetProject();
    CDBVariableDoc* database = project ? project->GetDatabase() : nullptr;
    const rtdb::VariableReference reference =
        database ? database->GetVariableReference(name) : rtdb::VariableReference{};
    if (!reference.variable) {
        GetGlobalData().LogSystemMessage(IDS_ALARM_THRESHOLD_VARIABLE_MISSING, LOG_COLOUR_ALARM, name, m_strName,
                                         Owner ? Owner->m_strName : CString());
        return;
    }
    link.Variable = reference.variable;
    link.Bit = reference.bit;
    if (&link == &StatusLink) {
        m_statusLinked = true;
        RefreshOwnerRoad();
    }
    link.AcquireInUse(this);
}

// ---- Commands -----------------------------------------------------------------------------

void CAlarmThresholdObject::CompileCommands() {
    // Starting from empty lists lets this run again without a command being compiled, and later
    // executed, twice.
    DeleteCommands();
    CWdeDoc* document = GetProjectDoc();
    for (int i = 0; i < CMDLIST_COUNT; ++i)
        for (POSITION pos = Commands[i].GetHeadPosition(); pos;) {
            // The list owns the interpreter from here on; DeleteCommands frees it.
            auto* command = new CCommandInterpreter(Commands[i].GetNext(pos).GetString(), nullptr);
            command->BindVariables(document, this);
            m_compiled[i].push_back(command);
            // Bit i says that list i holds at least one command: with lists 0 and 2 filled the
            // value is 1 + 4 = 5. The mark is a byte, so it has room for eight lists.
            m_commandLists |= BYTE(1u << i);
        }
    RefreshOwnerRoad();
}

void CAlarmThresholdObject::DeleteCommands() {
    // Its alarm's copy of the bits follows at the next compile; a look at a
    // list in between finds it empty.
    m_commandLists = 0;
    for (auto& list : m_compiled) {
        for (CCommandInterpreter* command : list) delete command;
        list.clear();
    }
}

void CAlarmThresholdObject::ExecuteCommands(int list) {
    // An empty list costs this one test, without fetching the document.
    if (!(m_commandLists & (1u << list))) return;
    CWdeDoc* document = GetProjectDoc();
    for (CCommandInterpreter* command : m_compiled[list]) command->Execute(document, this);
}

void CAlarmThresholdObject::RequestEvaluation() {
    // Only queues the alarm; the evaluation is not done on the calling thread here. Without a
    // running alarm thread nothing is queued.
    CLockThreadPointer pin(AlarmThreadOf(Owner));
    if (pin.IsPinned()) static_cast<CAlarmThread*>(pin.Get())->QueueAlarm(Owner);
}

// ---- Transitions --------------------------------------------------------------------------

SYSTEMTIME CAlarmThresholdObject::TransitionTime() {
    // With this option the transition carries the time of the alarm's sample instead of the
    // clock's. A threshold without an owner has no sample and falls back to the clock.
    if (HasOption(ALARM_OPT_VAR_TIMESTAMP) && Owner) return Owner->GetSampleTime();
    return Now();
}

// The script's say on an ON or OFF: SCRIPT_WAIT while it has not answered,
// SCRIPT_CONFIRMED when it agreed (the time was taken when it was asked),
// SCRIPT_NONE when no script takes part.
int CAlarmThresholdObject::PinnedScriptRequest(bool on) {
    // The handler for SET stands for both directions; the code passed below tells the script
    // whether it is asked about an ON or an OFF. The first call stores the time, marks the request
    // and answers SCRIPT_WAIT; further calls answer the same while the mark stands. After the mark
    // is gone and a confirmation is set, one call answers SCRIPT_CONFIRMED.
    if (!HasScriptEventHandler(ALARM_EVENT_SET)) return SCRIPT_NONE;
    CLockThreadPointer pin(AlarmThreadOf(Owner));
    if (!pin.IsPinned()) return SCRIPT_NONE;
    std::atomic<bool>& requested = on ? OnRequested : OffRequested;
    std::atomic<bool>& confirmed = on ? OnConfirmed : OffConfirmed;
    if (requested) return SCRIPT_WAIT;
    if (confirmed) {
        // A confirmation is good for one transition. Left set, it would let the next ON or OFF
        // through without asking the script.
        confirmed = false;
        RefreshOwnerRoad();
        return SCRIPT_CONFIRMED;
    }
    {
        std::lock_guard guard(StateLock);
        if (on)
            SetTimeOn(Now());
        else
            SetTimeOff(Now());
    }
    // Marked before the event is passed on: the script runs on another thread and may answer
    // before the call below returns. Marking afterwards could overwrite that answer and leave the
    // threshold waiting.
    requested = true;
    RefreshOwnerRoad();
    if (static_cast<CAlarmThread*>(pin.Get())->RunThresholdScriptEvent(
            this, on ? int(ALARM_EVENT_SET) : int(SCRIPT_CODE_SET_OFF), false))
        return SCRIPT_WAIT;
    // The event was not taken, so no answer will come. The mark is withdrawn and the transition
    // goes ahead as if there were no script.
    requested = false;
    RefreshOwnerRoad();
    return SCRIPT_NONE;
}

void CAlarmThresholdObject::SetAlarmOn() { SetAlarmOn(Owner); }
void CAlarmThresholdObject::SetAlarmOff() { SetAlarmOff(Owner); }

void CAlarmThresholdObject::SetAlarmOn(CAlarmObject* owner) {
    // Without code there is no script to ask (and no call to make).
    const int script = Code ? PinnedScriptRequest(true) : SCRIPT_NONE;
    if (script == SCRIPT_WAIT) return;
    // Looked up after the script's turn. An ON is made only from no alarm, off or
    // off-acknowledged; a threshold that is already on or acknowledged is left alone, so repeated
    // evaluations do not announce the same alarm again.
    const int status = GetStatus();
    if (status != enum_NOALARM && status != enum_ALARMOFF && status != enum_ALARMOFFACKED) return;
    MakeOn(owner, script == SCRIPT_CONFIRMED, OwnSettings(HasSoundFile()));
}

void CAlarmThresholdObject::SetAlarmOff(CAlarmObject* owner) {
    const int script = Code ? PinnedScriptRequest(false) : SCRIPT_NONE;
    if (script == SCRIPT_WAIT) return;
    // An OFF is made only from on or acknowledged. The status found here goes along to MakeOff as
    // the one being left.
    const int status = GetStatus();
    if (status != enum_ALARMON && status != enum_ALARMACK) return;
    MakeOff(owner, status, script == SCRIPT_CONFIRMED, OwnSettings(HasSoundFile()));
}

void CAlarmThresholdObject::AckAlarm(DWORD transactionId, const CString* user, const CString& comment) {
    TransitionFacts facts;
    {
        // No check is made here that an acknowledge is due: any status but ON takes the second
        // branch below, so the choice of thresholds lies with the caller.
        std::lock_guard guard(StateLock);
        // An acknowledge time that is already set is kept, and the announcement below then carries
        // that time.
        if (!IsTimeSet(m_cold.timeAck)) m_cold.timeAck = Now();
        StateLock.ackResetTimes = true;
        int next;
        // An alarm still ON becomes acknowledged, except when it has no reset and the global
        // setting asks for no alarm on acknowledge. One no longer ON waits for its reset as
        // off-acknowledged if it supports one; otherwise the acknowledge ends it.
        if (StateLock.status.load(std::memory_order_relaxed) == enum_ALARMON)
            next = (HasOption(ALARM_OPT_SUPPORT_RESET) || !GetGlobalData().m_bNoAlarmStatusOnACK) ? enum_ALARMACK
                                                                                                  : enum_NOALARM;
        else
            next = HasOption(ALARM_OPT_SUPPORT_RESET) ? enum_ALARMOFFACKED : enum_NOALARM;
        SetStatusMirror(next);
        ++m_cold.totNumAck;
        // An acknowledge without a comment keeps the earlier one.
        if (!comment.IsEmpty()) m_cold.lastComment = comment;
        // Copied within the hold, so status, ids and times belong to this acknowledge even if
        // another thread changes the state before Announce runs.
        TakeFacts(facts, m_cold.timeAck);
    }
    facts.sound = HasSoundFile();
    Announce(Owner, TRANSITION_ACK, facts, user, &comment, transactionId);
}

void CAlarmThresholdObject::ResetAlarm(const CString* user) {
    if (!HasOption(ALARM_OPT_SUPPORT_RESET)) return;
    int old;
    TransitionFacts facts;
    {
        std::lock_guard guard(StateLock);
        old = StateLock.status.load(std::memory_order_relaxed);
        // Three ways to a reset: acknowledged and still on, if the option allows a reset while the
        // condition holds; off, if the threshold takes no acknowledge that would have to come
        // first; or off and acknowledged. With acknowledge supported, an alarm that is merely off
        // is refused here.
        const bool allowed = (old == enum_ALARMACK && HasOption(ALARM_OPT_RESET_CONDITION_ON)) ||
                             (old == enum_ALARMOFF && !HasOption(ALARM_OPT_SUPPORT_ACK)) || old == enum_ALARMOFFACKED;
        if (!allowed) return;
        if (!IsTimeSet(m_cold.timeReset)) m_cold.timeReset = Now();
        StateLock.ackResetTimes = true;
        StateLock.status = enum_NOALARM;
        ++m_cold.totNumReset;
        TakeFacts(facts, m_cold.timeReset);
    }
    facts.sound = HasSoundFile();
    Announce(Owner, TRANSITION_RESET, facts, user, nullptr, 0);
    // The alarm was reset while its condition could still hold, so it is evaluated again and may
    // go straight back to ON.
    if (old == enum_ALARMACK) RequestEvaluation();
}

void CAlarmThresholdObject::ResetStatistics() {
    {
        // Clears the totals and counts in one hold; the status and the ON and OFF times are left
        // alone.
        std::lock_guard guard(StateLock);
        if (!IsTimeSet(m_cold.timeReset)) m_cold.timeReset = Now();
        StateLock.ackResetTimes = true;
        SetTotalTimeOn(COleDateTimeSpan());
        SetOnPeriodStart(COleDateTime(0.0));
        StateLock.totNumOn = m_cold.totNumAck = m_cold.totNumReset = 0;
    }
    CLockThreadPointer pin(AlarmThreadOf(Owner));
    if (pin.IsPinned()) static_cast<CAlarmThread*>(pin.Get())->NotifyThresholdChanged(this);
}

// Reads several fields that belong together, so the caller must hold StateLock. The lock already
// orders the relaxed load.
void CAlarmThresholdObject::TakeFacts(TransitionFacts& facts, const SYSTEMTIME& time) const {
    facts.status = StateLock.status.load(std::memory_order_relaxed);
    facts.time = time;
    facts.timeOn = TimeOn();
    facts.uniqueId = StateLock.uniqueId;
    facts.transactionId = StateLock.transactionId;
}

// The record's texts as a transition logged them: the log text is the
// display text before its variables are filled in, unless the log keeps
// string IDs. The display text is only looked at here for its variables,
// which follow a text that has changed; there is nothing to follow while
// neither this text nor the one they were taken for names any.
void CAlarmThresholdObject::BuildRecordTexts(const AlarmLogRecord& record) {
    IAlarmProject* project = GetProject();
    CString display = BaseDisplayText(project, nullptr);
    if (m_textNamesVariables || display.Find(u"%(") >= 0) {
        std::lock_guard guard(m_textLock);
        KeepTextVariablesFor(display, project);
    }
    AlarmLogRecord::Texts& texts = record.MakeTexts();
    if (project && project->LogStringID())
        GetLogText(texts.text);
    else
        texts.text = std::move(display);
    GetSourceText(texts.source);
    // Only a record with an ON time gets a duration, from that time to the record's own.
    if (record.m_timeOnKind != AlarmLogRecord::TIME_ON_NONE)
        FormatDuration(texts.extra, ToDate(record.time) - ToDate(record.TimeOn()));
}

AlarmLogRecord::AlarmLogRecord(const AlarmLogRecord& other) { *this = other; }

AlarmLogRecord& AlarmLogRecord::operator=(const AlarmLogRecord& other) {
    if (this == &other) return *this;
    // The source is made to build its texts first, so the copy gets finished strings and needs no
    // threshold: its own m_builder is null.
    other.Build();
    type = other.type;
    targets = other.targets;
    time = other.time;
    severity = other.severity;
    uniqueId = other.uniqueId;
    transactionId = other.transactionId;
    m_texts = other.m_texts ? std::make_unique<Texts>(*other.m_texts) : nullptr;
    // m_user points at a string and cannot simply be copied: it would go on pointing at the
    // source's string, or at this record's texts that were just replaced. SetUser stores the name
    // in this record's own texts and points there.
    m_user = nullptr;
    if (other.m_user) SetUser(*other.m_user);
    m_builder = nullptr;
    m_timeOn = other.m_timeOn;
    m_timeOnKind = other.m_timeOnKind;
    return *this;
}

void AlarmLogRecord::BuildTextsFrom(CAlarmThresholdObject* threshold, const SYSTEMTIME* timeOn) {
    // The threshold is remembered, not owned. It has to stay alive until the texts are first read
    // or set, since that is when Build calls it.
    m_builder = threshold;
    m_timeOnKind = TIME_ON_NONE;
    if (timeOn) {
        m_timeOn.whole = *timeOn;
        m_timeOnKind = TIME_ON_WHOLE;
    }
}

SYSTEMTIME AlarmLogRecord::TimeOn() const {
    // The kind says which form of the time is filled in. It has to be tested for TIME_ON_NONE
    // before calling this, as BuildRecordTexts and ExtraNumber do.
    return m_timeOnKind == TIME_ON_WORD ? alarmtime::Unpack(m_timeOn.word) : m_timeOn.whole;
}

void AlarmLogRecord::Build() const {
    CAlarmThresholdObject* builder = m_builder;
    if (!builder) return;
    // Cleared before the call, so the texts are built once and a getter or setter used during the
    // building does not start it again.
    m_builder = nullptr;
    builder->BuildRecordTexts(*this);
}

AlarmLogRecord::Texts& AlarmLogRecord::MakeTexts() const {
    if (!m_texts) m_texts = std::make_unique<Texts>();
    return *m_texts;
}

namespace {
// One lasting empty string, so the getters can return a reference even when the record has no
// texts.
const CString& NoText() {
    static const CString empty;
    return empty;
}
}  // namespace

const CString& AlarmLogRecord::Text() const {
    Build();
    return m_texts ? m_texts->text : NoText();
}
const CString& AlarmLogRecord::Source() const {
    Build();
    return m_texts ? m_texts->source : NoText();
}
const CString& AlarmLogRecord::ExtraText() const {
    Build();
    return m_texts ? m_texts->extra : NoText();
}

DWORD AlarmLogRecord::ExtraNumber() const {
    if (m_timeOnKind == TIME_ON_NONE) return 0;
    const double seconds = (ToDate(time) - ToDate(TimeOn())).GetTotalSeconds();
    // Rounded to whole seconds: 90.4 gives 90 and 90.5 gives 91. An ON time later than the
    // record's gives 0, not a huge unsigned number.
    return seconds > 0 ? DWORD(std::floor(seconds + 0.5)) : 0;
}

void AlarmLogRecord::SetText(const CString& text) {
    // Any pending build is done first; done later, it would overwrite the text set here. The two
    // setters below do the same.
    Build();
    MakeTexts().text = text;
}
void AlarmLogRecord::SetSource(const CString& source) {
    Build();
    MakeTexts().source = source;
}
void AlarmLogRecord::SetExtraText(const CString& text) {
    Build();
    MakeTexts().extra = text;
}

const CString& AlarmLogRecord::User() const { return m_user ? *m_user : NoText(); }

void AlarmLogRecord::SetUser(const CString& user) {
    // No Build is needed: the user is not among the texts the threshold builds. The pointer stays
    // good because MakeTexts makes the texts once and keeps them.
    Texts& texts = MakeTexts();
    texts.user = user;
    m_user = &texts.user;
}

bool CAlarmThresholdObject::LookUpSoundFile(uint32_t generation) const {
    CDBVariableObj* v = Owner ? Owner->GetVariable() : nullptr;
    const bool sound = !m_sndFile.IsEmpty() || (v && !v->GetSndFile().IsEmpty());
    // The lowest bit is the answer and the bits above it are the generation it was found in:
    // generation 5 gives 11 with a sound and 10 without. One store thus publishes both, and a
    // reader can tell an outdated answer by its generation.
    const uint32_t mark = (generation << 1) | (sound ? 1u : 0u);
    m_sound.store(mark, std::memory_order_relaxed);
    if (Owner) Owner->CopySoundMark(this, mark);
    return sound;
}

void CAlarmThresholdObject::SetSndFile(const CString& file) {
    // Setting the same name again is not announced as a change.
    if (m_sndFile == file) return;
    m_sndFile = file;
    CDBVariableObj::SoundFilesChanged();
}

CString CAlarmThresholdObject::ResolveSoundFile() {
    // The threshold's own file goes before the alarm variable's. LookUpSoundFile considers the
    // same two, so the answers agree.
    if (!m_sndFile.IsEmpty()) return m_sndFile;
    CDBVariableObj* v = Owner ? Owner->GetVariable() : nullptr;
    return v ? v->GetSndFile() : CString();
}

void CAlarmThresholdObject::StartSound(bool on) {
    CAlarmManager* manager = Owner ? Owner->GetManager() : nullptr;
    if (!manager) return;
    CString file;
    // Stopping needs no file: the manager gets the threshold and an empty name.
    if (on) {
        file = ResolveSoundFile();
        if (IAlarmProject* project = GetProject()) ResolveProjectPath(project->GetProjectPath(), file);
    }
    manager->PlayAlarmSound(this, file, on);
}

// ---- State access -------------------------------------------------------------------------

ThresholdState CAlarmThresholdObject::GetState() const {
    ThresholdState state;
    // One hold for the whole copy, so that no transition falls between two of its fields.
    std::lock_guard guard(StateLock);
    state.status = StateLock.status.load(std::memory_order_relaxed);
    state.totNumOn = StateLock.totNumOn;
    state.uniqueId = StateLock.uniqueId;
    state.transactionId = StateLock.transactionId;
    state.onPeriodStart = OnPeriodStart();
    state.totalTimeOn = TotalTimeOn();
    state.timeOn = TimeOn();
    state.timeOff = TimeOff();
    state.totNumAck = m_cold.totNumAck;
    state.totNumReset = m_cold.totNumReset;
    state.timeAck = m_cold.timeAck;
    state.timeReset = m_cold.timeReset;
    state.lastComment = m_cold.lastComment;
    return state;
}

void CAlarmThresholdObject::SetState(const ThresholdState& state) {
    std::lock_guard guard(StateLock);
    StateLock.status = state.status;
    StateLock.totNumOn = state.totNumOn;
    StateLock.uniqueId = state.uniqueId;
    StateLock.transactionId = state.transactionId;
    SetOnPeriodStart(state.onPeriodStart);
    SetTotalTimeOn(state.totalTimeOn);
    SetTimeOn(state.timeOn);
    SetTimeOff(state.timeOff);
    m_cold.totNumAck = state.totNumAck;
    m_cold.totNumReset = state.totNumReset;
    m_cold.timeAck = state.timeAck;
    m_cold.timeReset = state.timeReset;
    m_cold.lastComment = state.lastComment;
    // Set whether or not the incoming times are, as they have just been written.
    StateLock.ackResetTimes = true;
}

// A plain number on the state's line is at most this, so that an OFF's
// sum of two of them (a total and a day's difference) is never past a
// double's range: NaN and infinity are kept whole, as a number past it is.
constexpr double kPlainLimit = 1e15;

COleDateTime CAlarmThresholdObject::OnPeriodStart() const {
    const double start = StateLock.onPeriodStart;
    // A number unequal to itself is NaN, the mark that the whole date is kept in m_cold because it
    // did not fit on the state's line.
    if (start != start) return m_cold.onPeriodApart;
    COleDateTime date;
    date.m_dt = start;
    return date;
}

void CAlarmThresholdObject::SetOnPeriodStart(const COleDateTime& date) {
    // 45000.5 with a valid status is stored as the plain number. An invalid date, or one of 2e15,
    // is stored whole with NaN as its mark. A date that is itself NaN fails the comparison and
    // goes the same way.
    if (date.m_status == COleDateTime::valid && std::fabs(date.m_dt) <= kPlainLimit) {
        StateLock.onPeriodStart = date.m_dt;
        return;
    }
    StateLock.onPeriodStart = std::numeric_limits<double>::quiet_NaN();
    m_cold.onPeriodApart = date;
}

COleDateTimeSpan CAlarmThresholdObject::TotalTimeOn() const {
    const double total = StateLock.totalTimeOn;
    // The same mark as for the period's start: NaN sends the reader to the span kept whole.
    if (total != total) return m_cold.totalApart;
    COleDateTimeSpan span;
    span.m_span = total;
    return span;
}

void CAlarmThresholdObject::SetTotalTimeOn(const COleDateTimeSpan& span) {
    // The status has to be tested as well as the size: the plain number alone could not bring an
    // invalid span back as invalid.
    if (span.m_status == COleDateTimeSpan::valid && std::fabs(span.m_span) <= kPlainLimit) {
        StateLock.totalTimeOn = span.m_span;
        return;
    }
    StateLock.totalTimeOn = std::numeric_limits<double>::quiet_NaN();
    m_cold.totalApart = span;
}

// ---- Variables ----------------------------------------------------------------------------

void CAlarmThresholdObject::UpdateStatusVariable() {
    CDBVariableObj* v = StatusLink.Variable;
    // A variable of one bit has no room for the four state bits.
    if (!v || v->Type == enum_VAR_TYPE_BIT) return;
    // One write of the four state bits: a reader of the variable sees the
    // state before and the state after, never a mix of the two.
    const int status = GetStatus();
    // The mask 0xF0 covers bits 4 to 7: a status value of 1 sets bit 4 (0x10), a value of 4 sets
    // bit 7 (0x80). A status outside the range clears the four. The lower bits, where
    // OnVariableChanged looks for requests, are not touched.
    const uint64_t bits = status >= enum_ALARMOFF && status <= enum_ALARMACK ? uint64_t(1) << (3 + status) : 0;
    v->SetValueOfBits(0xF0, bits, this);
}

void CAlarmThresholdObject::ReadSeverityVariable() {
    if (!SeverityLink.Variable) return;
    try {
        const double value = LinkNumber(SeverityLink);
        // Held within a DWORD's range before the conversion, which is undefined for numbers beyond
        // it: -3 gives 0, 12.7 gives 12 and 5e9 gives 0xFFFFFFFF.
        Severity = value <= 0 ? 0u : value >= 4294967295.0 ? 0xFFFFFFFFu : DWORD(value);
        RefreshOwnerRoad();
    } catch (CException* e) {
        // MFC exceptions are caught by pointer and freed with Delete. A read that throws leaves
        // the severity at its last value.
        e->Delete();
    } catch (...) {}
}

void CAlarmThresholdObject::ReadThresholdVariables() {
    try {
        // A limit without a linked variable keeps its configured value.
        if (ThresholdLink.Variable) Threshold = LinkNumber(ThresholdLink);
        if (ThresholdLowLink.Variable) ThresholdLow = LinkNumber(ThresholdLowLink);
        RefreshOwnerRoad();
    } catch (CException* e) {
        e->Delete();
    } catch (...) {}
}

void CAlarmThresholdObject::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) {
    if (!variable) return;
    if (variable == ThresholdLink.Variable || variable == ThresholdLowLink.Variable) {
        // The new limits are read before the alarm is queued, so the alarm thread sorts by the new
        // values.
        ReadThresholdVariables();
        CLockThreadPointer pin(AlarmThreadOf(Owner));
        if (pin.IsPinned()) static_cast<CAlarmThread*>(pin.Get())->QueueAlarmForResort(Owner);
    } else if (variable == SeverityLink.Variable) {
        ReadSeverityVariable();
    } else if (variable == StatusLink.Variable && changer != this) {
        CAlarmManager* manager = Owner ? Owner->GetManager() : nullptr;
        // The writer's thread is the calling one: its logged-on user acts
        // (rights and log), not whoever the alarm thread finds later.
        CString writer;
        if (IAlarmProject* project = GetProject()) writer = project->GetActiveUserName();
        const CString* user = writer.IsEmpty() ? nullptr : &writer;
        // The requests taken are cleared by one write, after both were passed on.
        uint64_t taken = 0;
        // Bit 0 asks for an acknowledge and bit 1 for a reset. With both set the acknowledge is
        // passed on first, and taken becomes 3.
        if (manager && variable->GetBitAsDouble(0) != 0.0) {
            manager->AckAlarms({this}, false, user, nullptr, false, nullptr);
            taken |= 1;
        }
        if (manager && variable->GetBitAsDouble(1) != 0.0) {
            manager->ResetAlarms({this}, false, user, nullptr);
            taken |= 2;
        }
        // Writing as this object makes the changer test above skip the notification this write
        // causes. The same holds for UpdateStatusVariable's writes.
        if (taken) variable->SetValueOfBits(taken, 0, this);
    }
    // Stands apart from the chain above, so a variable that feeds a limit can also raise a script
    // event. The break limits it to one event per change even if the code names the variable
    // twice.
    for (const auto& link : m_scriptVariables)
        if (link->Variable == variable) {
            CLockThreadPointer pin(AlarmThreadOf(Owner));
            if (pin.IsPinned()) static_cast<CAlarmThread*>(pin.Get())->QueueScriptEvent(this, variable);
            break;
        }
}

void CAlarmThresholdObject::RebindVariable(CDBVariablePlusBit& link, const CString& name, const CString& previous,
                                           bool read) {
    if (previous == name) return;
    link.ReleaseInUse();
    link.Variable = nullptr;
    link.Bit = 255;
    if (&link == &StatusLink) {
        m_statusLinked = false;
        RefreshOwnerRoad();
    }
    // An empty new name leaves the link unbound, and the last value read stays in force.
    if (!name.IsEmpty()) {
        BindVariable(link, name);
        if (link.Variable) {
            // The status link is bound without reading: its variable takes the state from here and
            // does not supply a setting.
            if (read) {
                if (&link == &SeverityLink)
                    ReadSeverityVariable();
                else
                    ReadThresholdVariables();
            }
            CLockThreadPointer pin(AlarmThreadOf(Owner));
            if (pin.IsPinned()) static_cast<CAlarmThread*>(pin.Get())->QueueAlarmForResort(Owner);
        }
    }
    std::lock_guard guard(m_textLock);
    // The text variables are kept by name, so the entry under the previous name is released and
    // dropped.
    auto it = m_textVariables.find(previous.Str());
    if (it != m_textVariables.end()) {
        it->second->ReleaseInUse();
        m_textVariables.erase(it);
    }
}

void CAlarmThresholdObject::SetSeverityVariable(const CString& previous) {
    // The new name must already be in SeverityVar, with the old one passed in; if the two are
    // equal nothing happens. The three setters below work the same way.
    RebindVariable(SeverityLink, SeverityVar, previous, true);
}
void CAlarmThresholdObject::SetThresholdVariable(const CString& previous) {
    RebindVariable(ThresholdLink, ThresholdVar, previous, true);
}
void CAlarmThresholdObject::SetThresholdLowVariable(const CString& previous) {
    RebindVariable(ThresholdLowLink, ThresholdVarLow, previous, true);
}
void CAlarmThresholdObject::SetStatusVariable(const CString& previous) {
    RebindVariable(StatusLink, VariableStatus, previous, false);
}
