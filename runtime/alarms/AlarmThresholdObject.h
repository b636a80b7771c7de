// CAlarmThresholdObject: one condition of an alarm on its variable and all
// that happens when it is met: texts, severity, delay, commands per state
// change, colours, sound, printing and logging, access levels, dispatcher
// recipients and an optional Basic script. It also carries its run-time
// state, which its status file keeps across restarts.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"
#include "runtime/alarms/ThresholdStateLock.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CAlarmObject;
class CAlarmThread;
class CAlarmScriptCode;
class CCommandInterpreter;
class IAlarmProject;
struct AlarmLogRecord;
namespace markup {
class CMarkupArchive;
}

enum eAlarmCondition : BYTE {
    enum_AC_MAJOR = 0,
    enum_AC_MINOR = 1,
    enum_AC_EQUAL = 2,
    enum_AC_RATECHANGEMINOR = 3,
    enum_AC_RATECHANGEMAJOR = 4,
    enum_AC_DIFFERENT = 5,
    enum_AC_BETWEEN = 6,
};

// Option bits.
enum : BYTE {
    ALARM_OPT_VAR_TIMESTAMP = 0x01,
    ALARM_OPT_SUPPORT_ACK = 0x02,
    ALARM_OPT_SUPPORT_RESET = 0x04,
    ALARM_OPT_RESET_CONDITION_ON = 0x08,
    ALARM_OPT_BLINK_ON_NEW = 0x10,
    ALARM_OPT_SOUND_CONTINUOUSLY = 0x20,
    ALARM_OPT_PRINT = 0x40,
    ALARM_OPT_LOG = 0x80,
    ALARM_OPT_DEFAULT = 0xDE,
};

// Object type codes.
enum : int { OBJECT_TYPE_ALARM = 60, OBJECT_TYPE_ALARM_THRESHOLD = 61, OBJECT_TYPE_MESSAGE_THRESHOLD = 136 };

// The five command lists, and the four transitions that send.
enum : int { CMDLIST_GENERAL, CMDLIST_ON, CMDLIST_ACK, CMDLIST_RESET, CMDLIST_OFF, CMDLIST_COUNT };
enum : int { SEND_ON, SEND_ACK, SEND_RESET, SEND_OFF, SEND_COUNT };

// The script events of a threshold (indexes of the prototypes).
enum : int {
    ALARM_EVENT_LOADING = 0,
    ALARM_EVENT_UNLOADING = 1,
    ALARM_EVENT_SET = 2,
    ALARM_EVENT_ACK = 3,
    ALARM_EVENT_RESET = 4,
    ALARM_EVENT_HELP = 5,
    ALARM_EVENT_COMMENT = 6,
    ALARM_EVENT_RESET_STATISTICS = 7,
    ALARM_EVENT_COUNT = 8,
};
// Script event codes of the script thread; 7 is OnSetAlarm with bSet False.
enum : int { SCRIPT_CODE_SET_OFF = 7 };

// The run-time state that the status file keeps, as callers see it (the
// threshold keeps it in two parts: its state line and the rest).
struct ThresholdState {
    int status = enum_NOALARM;
    DWORD totNumOn = 0;
    DWORD uniqueId = 0, transactionId = 0;
    COleDateTime onPeriodStart{0.0};  // zero when not on
    COleDateTimeSpan totalTimeOn;
    SYSTEMTIME timeOn{}, timeOff{};
    DWORD totNumAck = 0, totNumReset = 0;
    SYSTEMTIME timeAck{}, timeReset{};
    CString lastComment;
};

bool IsTimeSet(const SYSTEMTIME& time);

// What a transition reads of its threshold's settings: the threshold's own,
// taken at once. (The one-threshold road reads its alarm's copy of them
// where it uses each, FirstSettingsView.) The transitions read options as
// a field and the rest by the same calls on both.
struct TransitionSettings {
    BYTE options = 0, commandLists = 0;
    bool statusLinked = false, sound = false;
    WORD logTargets = 0;
    DWORD severity = 0;

    BYTE CommandLists() const { return commandLists; }
    bool StatusLinked() const { return statusLinked; }
    // The commands of list or a status variable to tell: one look for both.
    bool Extras(unsigned list) const { return statusLinked || (commandLists & (1u << list)) != 0; }
    bool Sound() const { return sound; }
    WORD LogTargets() const { return logTargets; }
    DWORD Severity() const { return severity; }
};
class FirstSettingsView;

// A local time in 8 bytes: its fields packed as they stand, so that a time
// comes back exactly as it went in. Every time in range packs (a clock's, a
// date's, a status file's); one out of range (a state a caller set to
// nonsense) is kApart, and its owner keeps it whole elsewhere.
namespace alarmtime {
constexpr uint64_t kApart = uint64_t(1) << 63;
[[gnu::always_inline]] inline bool Packs(const SYSTEMTIME& t) {
    return (t.wMilliseconds >> 10 | t.wSecond >> 6 | t.wMinute >> 6 | t.wHour >> 5 | t.wDay >> 5 | t.wDayOfWeek >> 3 |
            t.wMonth >> 4) == 0;
}
[[gnu::always_inline]] inline uint64_t Pack(const SYSTEMTIME& t) {
    if (!Packs(t)) return kApart;
    return uint64_t(t.wMilliseconds) | uint64_t(t.wSecond) << 10 | uint64_t(t.wMinute) << 16 | uint64_t(t.wHour) << 22 |
           uint64_t(t.wDay) << 27 | uint64_t(t.wDayOfWeek) << 32 | uint64_t(t.wMonth) << 35 | uint64_t(t.wYear) << 39;
}
// Of a word that is not kApart.
[[gnu::always_inline]] inline SYSTEMTIME Unpack(uint64_t w) {
    SYSTEMTIME t;
    t.wMilliseconds = WORD(w & 0x3FF);
    t.wSecond = WORD(w >> 10 & 0x3F);
    t.wMinute = WORD(w >> 16 & 0x3F);
    t.wHour = WORD(w >> 22 & 0x1F);
    t.wDay = WORD(w >> 27 & 0x1F);
    t.wDayOfWeek = WORD(w >> 32 & 0x7);
    t.wMonth = WORD(w >> 35 & 0xF);
    t.wYear = WORD(w >> 39);
    return t;
}
}  // namespace alarmtime

// The state lock with what an evaluation and its ON or OFF write beside it,
// in one cache line: the status, the counters and ids, the on-period and its
// total as plain numbers (a date or span whose status is not valid, or
// whose number is past any date's, is kept whole in the cold part, the
// number here NaN), the ON and OFF times in 8
// bytes each (alarmtime; kApart: kept whole in the cold part) and the
// evaluation's marks. Its fields start in the lock's tail.
class alignas(64) ThresholdStateLine : public CThresholdStateLock {
    friend class CAlarmThresholdObject;
    std::atomic<int> status{enum_NOALARM};
    DWORD totNumOn = 0, uniqueId = 0, transactionId = 0;
    // The acknowledge or reset time may be set: while not, an ON has
    // nothing to clear there and leaves their line be.
    bool ackResetTimes = false;
    // Evaluation marks (alarm thread; not under the lock).
    bool conditionTrue = false, conditionFalse = false, delayRunning = false;
    double onPeriodStart = 0.0;  // zero when not on
    double totalTimeOn = 0.0;
    uint64_t timeOn = 0, timeOff = 0;
};
static_assert(sizeof(ThresholdStateLine) == 64, "one line");

// The acknowledge's and reset's part of the state, and the parts of the
// line's that do not fit there.
struct ThresholdColdState {
    DWORD totNumAck = 0, totNumReset = 0;
    SYSTEMTIME timeAck{}, timeReset{};
    CString lastComment;
    SYSTEMTIME timeOnApart{}, timeOffApart{};
    COleDateTime onPeriodApart{0.0};
    COleDateTimeSpan totalApart;
};

// One evaluation round of the calling thread: the transitions in it take
// their time from one reading of the clock, made at the first that needs
// it. Rounds nest (the inner one is part of the outer); outside a round
// every transition reads the clock. A round that waits between its samples
// restarts its clock after the wait.
// The round's clock: read at the first transition of a round, so a round
// that changes nothing reads no clock and one that changes thousands reads
// it once. Constant-initialised, so a use is a plain thread-local access
// (an evaluation makes several).
struct AlarmRoundClock {
    int depth = 0;
    bool read = false, dated = false;
    SYSTEMTIME time{};
    uint64_t word = 0;  // time in 8 bytes (alarmtime), made with it
    DATE date = 0.0;
};

class CAlarmRound {
public:
    // Outside every round the clock's marks are clear (they are set only
    // inside one and cleared as the outermost ends).
    CAlarmRound() { ++t_clock.depth; }
    ~CAlarmRound() {
        if (--t_clock.depth == 0) t_clock.read = t_clock.dated = false;
    }
    CAlarmRound(const CAlarmRound&) = delete;
    CAlarmRound& operator=(const CAlarmRound&) = delete;
    static void Restart() { t_clock.read = t_clock.dated = false; }
    // The local time: the round's, or the clock's outside a round.
    // (Read and dated are set only inside a round.)
    static SYSTEMTIME Now() {
        if (t_clock.read) return t_clock.time;
        return ReadClock();
    }
    // The current time in whole seconds as a date, as the on-periods count
    // it: the round's, or the clock's outside a round.
    static DATE WholeSecondsNow() {
        if (t_clock.dated) return t_clock.date;
        return ReadDate();
    }
    // All three at one look (a round that has its date has its time).
    static void NowAndWholeSeconds(SYSTEMTIME& time, uint64_t& word, DATE& date) {
        if (t_clock.dated) {
            time = t_clock.time;
            word = t_clock.word;
            date = t_clock.date;
            return;
        }
        const Reading reading = ReadAll();
        time = reading.time;
        word = reading.word;
        date = reading.date;
    }

private:
    static SYSTEMTIME ReadClock();
    static DATE ReadDate();
    // The three from one reading of the clock, within a round or outside
    // one (where a time and its date read apart could straddle a second).
    // Returned whole: the caller's own need not lie in memory.
    struct Reading {
        SYSTEMTIME time;
        uint64_t word;
        DATE date;
    };
    static Reading ReadAll();
    // In the program's own static block (the alarms live in the program,
    // never in a module: a module that linked them would fail to link, not
    // run wrong): reached from the thread pointer at an offset fixed at
    // link time, with neither the general look-up nor a load of the offset.
    static inline thread_local AlarmRoundClock t_clock [[gnu::tls_model("local-exec")]];
};

// Aligned to a cache line, so that what a transition touches of it (at its
// head) takes the fewest lines.
class alignas(64) CAlarmThresholdObject : public CPropertyBaseUpdater, public CObject, public CObjectNameHolder {
    DECLARE_DYNCREATE(CAlarmThresholdObject)
public:
    CAlarmThresholdObject();
    explicit CAlarmThresholdObject(CAlarmObject* owner);
    ~CAlarmThresholdObject() override;

    // Pooled when General/AlarmObjHeap is not 0 (message 8500 past the
    // limit); aligned either way.
    static void* operator new(size_t size);
    static void operator delete(void* p);
    static UINT GetLiveCount();

    // ---- Read on the way to the evaluation lines, never by a transition
    // of the alarm thread: they fill the line the bases end on.
    CAlarmObject* Owner = nullptr;
    std::atomic<double> ThresholdLow{0.0};  // read on the alarm thread while variables change it
    DWORD DelayStart = 0;

private:
    // Set with m_textVariables when they are not empty; may stay set after.
    std::atomic<bool> m_textNamesVariables{false};

public:
    // ---- What an evaluation and its ON or OFF touch of it: the state lock
    // with the state beside it, one line. The first threshold's settings the
    // one-threshold road reads lie in its alarm (CAlarmObject's copy), so
    // the road reads no other line of it.
    mutable ThresholdStateLine StateLock;

public:
    BYTE Condition = enum_AC_MAJOR;
    BYTE Options = ALARM_OPT_DEFAULT;
    WORD LogTargets = 7;
    // Script requests.
    std::atomic<bool> OnRequested{false}, OnConfirmed{false}, OffRequested{false}, OffConfirmed{false};

private:
    // Which command lists have commands (bit per list).
    BYTE m_commandLists = 0;

public:
    DWORD SecDelay = 0;
    std::atomic<DWORD> Severity{1};

private:
    // Whether a sound file is there (bit 0), its own or its variable's, as
    // it stood at a count of the sound-file changes (the other bits; 0: not
    // looked at yet): a transition does not read the variable for it.
    mutable std::atomic<uint32_t> m_sound{0};
    // Whether StatusLink has a variable, set wherever its variable is: a
    // transition looks here, not at the link further on.
    std::atomic<bool> m_statusLinked{false};

public:
    // Read on the alarm thread while variables change it on theirs.
    std::atomic<double> Threshold{1.0};
    CAlarmScriptCode* Code = nullptr;  // owned

private:
    ThresholdColdState m_cold;  // under StateLock

public:
    CDBVariablePlusBit StatusLink;

public:
    // ---- Property-owner operations.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 0; }
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                           CStringArray& eventInterfaceNames) override;
    // Removes it from its alarm (unless keepInOwner) and deletes it (unless
    // keepObject).
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    const CString* GetScriptCode(int* first, int* second) override;
    BOOL GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) override;
    BOOL SetScriptLink(BOOL add, void* variableName) override;
    BOOL GetCodeVariables(CStringList& list) override;
    BOOL GetUsedVariables(CStringList& list) override;
    virtual void SerializeXML(markup::CMarkupArchive& archive);

    int GetObjectType() const;
    // Whether its alarm's evaluation must take the general way for it: a
    // rate condition, code, a delay or a script's request. Whatever changes
    // one of those at run time calls RefreshOwnerRoad.
    bool TakesGeneralRoad() const {
        return Condition == enum_AC_RATECHANGEMINOR || Condition == enum_AC_RATECHANGEMAJOR || Code != nullptr ||
               SecDelay != 0 || OnRequested.load() || OnConfirmed.load() || OffRequested.load() || OffConfirmed.load();
    }
    void RefreshOwnerRoad();
    bool IsAlarmType() const { return (Options & (ALARM_OPT_SUPPORT_ACK | ALARM_OPT_SUPPORT_RESET)) != 0; }
    bool HasOption(BYTE option) const { return (Options & option) != 0; }
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    IAlarmProject* GetProject() const;
    CAlarmObject* GetOwner() const { return Owner; }

    // ---- The state machine (alarm thread; a commented acknowledge on the UI thread).
    int StartRuntime();
    void SetAlarmOn();
    void SetAlarmOff();
    // The same for its alarm's evaluation, which hands its alarm (the
    // Owner) over: the transition then reads no line of the threshold
    // beside its two.
    void SetAlarmOn(CAlarmObject* owner);
    void SetAlarmOff(CAlarmObject* owner);
    // The ON and OFF of the one-threshold road, which has looked at the
    // status (the OFF's is handed over), inlined there
    // (ThresholdTransitions.h).
    inline void RoadOn(CAlarmObject* owner);
    inline void RoadOff(CAlarmObject* owner, int status);
    void AckAlarm(DWORD transactionId, const CString* user, const CString& comment);
    void ResetAlarm(const CString* user);
    // Called when the alarm thread ends: the variables go out of use and
    // the compiled commands are freed.
    void StopRuntime();
    void UpdateStatusVariable();
    void ReadSeverityVariable();
    void ReadThresholdVariables();
    void SetSeverityVariable(const CString& previous);
    void SetThresholdVariable(const CString& previous);
    void SetThresholdLowVariable(const CString& previous);
    void SetStatusVariable(const CString& previous);
    void CompileCommands();
    void DeleteCommands();
    void ExecuteCommands(int list);
    void RequestEvaluation();
    // The statistics reset of the alarm thread.
    void ResetStatistics();

    // ---- Status file.
    void GetStatusFilePath(CString& path);
    bool LoadStatus();
    bool SaveStatus();

    // ---- Texts and access.
    void GetDisplayTexts(CString& text, CString& help, const CString* user);
    void GetSourceText(CString& text);
    void GetLogText(CString& text);
    void FormatDuration(CString& text, const COleDateTimeSpan& span);
    // The texts of a record this threshold announced, built when first read.
    void BuildRecordTexts(const AlarmLogRecord& record);
    static void ParseTextVariables(const CString& text, CStringList& names);
    void SetTextVariablesInUse(bool inUse);
    void ExpandTextVariables(CString& text);
    bool CheckReadAccess(const CString* user);
    bool CheckWriteAccess(const CString* user);

    // ---- Scripts (RunScriptEvent and RunVariableScriptEvent on the script thread).
    bool HasScriptEventHandler(int index);
    bool RunScriptEvent(int code);
    void RunVariableScriptEvent(CDBVariableObj* variable);
    bool FireAckScript();
    bool FireResetScript();
    bool FireCommentScript();

    // What the alarm's copy of the first threshold's settings takes
    // (CAlarmObject::RefreshRoad).
    uint32_t SoundMark() const { return m_sound.load(std::memory_order_relaxed); }
    BYTE CommandLists() const { return m_commandLists; }
    bool StatusLinked() const { return m_statusLinked.load(std::memory_order_relaxed); }
    // Whether a sound file is there when the count of the sound-file changes
    // moved since the mark was taken; the mark is stored with it, and its
    // alarm's copy (out of line: seldom).
    [[gnu::noinline]] bool LookUpSoundFile(uint32_t generation) const;

    // Asks for the line an ON or OFF writes (the one-threshold road, as soon
    // as it has the threshold: it then comes in beside the settings' line
    // rather than after it).
    void PrefetchTransitionState() const { __builtin_prefetch(&StateLock, 1); }

    // ---- State access (any thread).
    ThresholdState GetState() const;
    int GetStatus() const { return StateLock.status.load(); }
    // The status beside the state, for readers without the lock; set under
    // StateLock. A release store: a transition holds no fence for it.
    void SetStatusMirror(int status) { StateLock.status.store(status, std::memory_order_release); }
    // Tests and the automation objects set a restored state directly.
    void SetState(const ThresholdState& state);

    // ---- The evaluation's marks (alarm thread).
    void MarkCondition(bool holds) {
        StateLock.conditionTrue = holds;
        StateLock.conditionFalse = !holds;
    }
    void ClearConditionMarks() { StateLock.conditionTrue = StateLock.conditionFalse = false; }
    bool ConditionTrue() const { return StateLock.conditionTrue; }
    bool ConditionFalse() const { return StateLock.conditionFalse; }
    bool DelayRunning() const { return StateLock.delayRunning; }
    void SetDelayRunning(bool running) { StateLock.delayRunning = running; }

    // ---- Settings.
    CString Area, Title, Help, DurationFormat;
    DWORD ReadAccessLevel = 0xFFFF0000u, WriteAccessLevel = 0xFFFF0000u;
    CString ThresholdVar;
    CString ThresholdVarLow, VariableStatus;
    CString SeverityVar;
    CStringList Commands[CMDLIST_COUNT];
    COLORREF BackColor = 0xFFFFFFFF, TextColor = 0xFFFFFFFF, BlinkBackColor = 0xFFFFFFFF, BlinkTextColor = 0xFFFFFFFF;
    CString BmpFile;
    // Its own sound file, else the variable's plays.
    const CString& GetSndFile() const { return m_sndFile; }
    void SetSndFile(const CString& file);
    bool BeepEnabled = true;
    bool CommentOnAck = false;
    CString Recipient, Attachment, DispatchingText;
    bool SendEmail[SEND_COUNT] = {}, SendSMS[SEND_COUNT] = {};

    // ---- Run-time fields.
    DWORD ThresholdId = 0;
    CString StatusFilePath;
    std::atomic<double> LastStatusIO{0.0};  // time of the last status load or save
    // The last write of the status file failed: it is tried again.
    std::atomic<bool> SaveFailed{false};
    // The pending commented acknowledge.
    std::atomic<bool> CommentGiven{false};
    std::atomic<bool> AckAllMark{false};
    CString PendingComment, PendingCommentUser;  // under the state lock
    // Dispatcher marks (deferred-work thread).
    bool OffSent = false, AckSent = false;
    // The bound variables.
    CDBVariablePlusBit SeverityLink, ThresholdLink, ThresholdLowLink;
    // A handle of ours for the UI thread's messages (never the pointer).
    DWORD GetHandle() const { return ThresholdId; }
    // The script engine's object for this threshold (logic layer).
    std::atomic<void*> ScriptObject{nullptr};

    // ---- Automation (AlarmAutomation.cpp): the object is made on first
    // request; the threshold keeps one reference.
    IDispatch* GetIDispatch(BOOL addRef) override;
    // Destroys the threshold, or hands it to its automation object while a
    // script still holds that (the object destroys it at its last release).
    static void Destroy(CAlarmThresholdObject* threshold);
    IDispatch* AutomationDispatch = nullptr;
    void* AutomationObject = nullptr;

private:
    // What the destructor gives back outside the threshold (variables, the
    // code, the manager's registry); done early at a hand-over.
    void ReleaseLinks();

    void CommonInit();
    // The line's times, dates and span as callers see them, and their
    // stores, the parts that do not fit the line kept whole in m_cold
    // (StateLock held).
    SYSTEMTIME TimeOn() const {
        return StateLock.timeOn == alarmtime::kApart ? m_cold.timeOnApart : alarmtime::Unpack(StateLock.timeOn);
    }
    SYSTEMTIME TimeOff() const {
        return StateLock.timeOff == alarmtime::kApart ? m_cold.timeOffApart : alarmtime::Unpack(StateLock.timeOff);
    }
    void SetTimeOn(const SYSTEMTIME& time) {
        StateLock.timeOn = alarmtime::Pack(time);
        if (StateLock.timeOn == alarmtime::kApart) m_cold.timeOnApart = time;
    }
    void SetTimeOff(const SYSTEMTIME& time) {
        StateLock.timeOff = alarmtime::Pack(time);
        if (StateLock.timeOff == alarmtime::kApart) m_cold.timeOffApart = time;
    }
    COleDateTime OnPeriodStart() const;
    void SetOnPeriodStart(const COleDateTime& date);
    COleDateTimeSpan TotalTimeOn() const;
    void SetTotalTimeOn(const COleDateTimeSpan& span);
    // Whether the on-period's start is zero (not on), as its date's number.
    bool OnPeriodIsZero() const {
        const double start = StateLock.onPeriodStart;
        return start == 0.0 || (start != start && m_cold.onPeriodApart.m_dt == 0.0);
    }
    // The on-period's total += end - its start; without the date and span
    // operators where both numbers are plain and after 1899 (every date a
    // clock gives), where the difference is a plain one.
    inline void AddOnPeriod(const COleDateTime& end);
    enum : int { TRANSITION_ON, TRANSITION_OFF, TRANSITION_ACK, TRANSITION_RESET };
    // What a transition's log record takes of the state, read in the
    // transition's own hold of the state lock.
    struct TransitionFacts {
        int status = enum_NOALARM;
        SYSTEMTIME time{}, timeOn{};
        DWORD uniqueId = 0, transactionId = 0;
        bool sound = false;  // a sound file is there, looked at before the state lock
    };
    // Under StateLock. Filled in place, field by field, and never from what
    // the same hold has just stored: a load that spans stores it cannot be
    // forwarded from (a returned copy moved by wide loads, two fields read
    // as one) waits until every store before it, the state's lines among
    // them, has reached the cache.
    void TakeFacts(TransitionFacts& facts, const SYSTEMTIME& time) const;
    // comment: an acknowledge's, else null.
    void Announce(CAlarmObject* owner, int transition, const TransitionFacts& facts, const CString* user,
                  const CString* comment, DWORD transactionId);
    // The announcement of a transition's record (made under StateLock) and
    // its new status.
    template <class Settings>
    void Announce(CAlarmObject* owner, int transition, const AlarmLogRecord& record, int status,
                  const Settings& settings);
    // The record to the project, and the alarm thread told of the change.
    void Hand(CAlarmObject* owner, const AlarmLogRecord& record);
    static UINT EventType(int transition, BYTE options);
    // Its own settings for a transition; sound: whether a sound file is there.
    inline TransitionSettings OwnSettings(bool sound) const;
    bool TransitionTime(SYSTEMTIME& time, uint64_t& word, DATE& today, CAlarmObject* owner, bool confirmed,
                        bool stamped, bool on);
    // An ON and an OFF past the script's request and the status look
    // (confirmed: a script agreed), with the settings they read.
    template <class Settings>
    inline void MakeOn(CAlarmObject* owner, bool confirmed, const Settings& settings);
    template <class Settings>
    inline void MakeOff(CAlarmObject* owner, int status, bool confirmed, const Settings& settings);
    // Their writes under StateLock, which return the transition's record
    // (next: the OFF's new status).
    template <class Settings>
    inline AlarmLogRecord WriteOn(CAlarmObject* owner, bool confirmed, const Settings& settings);
    template <class Settings>
    inline AlarmLogRecord WriteOff(CAlarmObject* owner, int next, bool confirmed, const Settings& settings);
    void StartSound(bool on);
    CString ResolveSoundFile();
    // From the copy while no sound file changed since it was taken.
    bool HasSoundFile() const;
    // The display text before its variables are filled in.
    CString BaseDisplayText(IAlarmProject* project, const CString* user);
    // The variables named in text taken in use, unless they were for it
    // (m_textLock held).
    void KeepTextVariablesFor(const CString& text, IAlarmProject* project);
    int PinnedScriptRequest(bool on);
    SYSTEMTIME TransitionTime();
    void BindVariable(CDBVariablePlusBit& link, const CString& name);
    void RebindVariable(CDBVariablePlusBit& link, const CString& name, const CString& previous, bool read);

    CString m_sndFile;
    std::vector<CCommandInterpreter*> m_compiled[CMDLIST_COUNT];
    // The cached display text and the variables named in it.
    std::recursive_mutex m_textLock;
    CString m_cachedText;
    std::map<std::u16string, std::unique_ptr<CDBVariablePlusBit>> m_textVariables;
    // Which event subs the code defines: -1 not looked up yet.
    signed char m_hasHandler[ALARM_EVENT_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1};
    CString m_codeText;
    // The variables of the code's variable events.
    std::vector<std::unique_ptr<CDBVariablePlusBit>> m_scriptVariables;
};
