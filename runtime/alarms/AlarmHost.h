// What the alarms need of the layers above them. The alarms sit below the
// project document, the users and the logic layer, so they reach them
// through two interfaces: IAlarmProject, one per project document, made by
// the document and handed to its alarm manager; and IAlarmScriptEngine, the
// Basic side of threshold scripts, installed once by the logic layer.
// Without a script engine thresholds have no code and every script answer
// is "go on".
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"

#include <memory>
#include <vector>

class CWdeDoc;
class CDBVariableDoc;
class CDBVariableObj;
class CAlarmThresholdObject;
class CPropertyBaseUpdater;
namespace markup {
class CMarkupArchive;
}

// Event types of the event log.
enum : UINT {
    EVENT_ALARM_ON_TYPE = 30000,
    EVENT_ALARM_OFF_TYPE = 30001,
    EVENT_ALARM_ACK_TYPE = 30002,
    EVENT_MESSAGE_ON_TYPE = 30003,
    EVENT_MESSAGE_OFF_TYPE = 30004,
    EVENT_SYSTEM_TYPE = 30006,
    EVENT_ALARM_RESET_TYPE = 30007,
};

// One event-log record of a threshold transition. Its texts (the display
// or log text, the source and an OFF's duration) are built when first read,
// from the threshold that announces it: most transitions of a busy plant
// are not read in full by anyone but the event log, and that one reads them
// inside the announcement, while the threshold still stands as it did. A
// copy is a record of its own: it builds the texts first, so nothing kept
// points back at the threshold.
struct AlarmLogRecord {
    AlarmLogRecord() : time{} {}  // the ON time is read only as its kind says
    // A threshold's transition, whose texts it builds when first read: made
    // at once with its facts.
    AlarmLogRecord(UINT type, UINT targets, const SYSTEMTIME& time, DWORD severity, DWORD uniqueId, DWORD transactionId,
                   CAlarmThresholdObject* builder)
        : type(type), targets(targets), time(time), severity(severity), uniqueId(uniqueId),
          transactionId(transactionId), m_builder(builder) {}
    // An ON's, whose time the transition then writes into it: the clock's
    // reading goes there at once, with no copy on the way.
    struct TimeLater {};
    AlarmLogRecord(UINT type, UINT targets, DWORD severity, DWORD uniqueId, DWORD transactionId,
                   CAlarmThresholdObject* builder, TimeLater)
        : type(type), targets(targets), severity(severity), uniqueId(uniqueId), transactionId(transactionId),
          m_builder(builder) {}
    // An OFF's, as an ON's, which also gives the time its ON began in 8
    // bytes (alarmtime), or whole when it does not pack (apart).
    AlarmLogRecord(UINT type, UINT targets, DWORD severity, DWORD uniqueId, DWORD transactionId,
                   CAlarmThresholdObject* builder, uint64_t timeOn, const SYSTEMTIME& apart, TimeLater)
        : type(type), targets(targets), severity(severity), uniqueId(uniqueId), transactionId(transactionId),
          m_builder(builder), m_timeOnKind(timeOn != (uint64_t(1) << 63) ? TIME_ON_WORD : TIME_ON_WHOLE) {
        if (__builtin_expect(m_timeOnKind == TIME_ON_WORD, 1))
            m_timeOn.word = timeOn;
        else
            m_timeOn.whole = apart;
    }
    AlarmLogRecord(const AlarmLogRecord& other);
    AlarmLogRecord& operator=(const AlarmLogRecord& other);
    // Inlined wherever a record ends (a transition's among them: it frees
    // nothing unless its texts were made).
    [[gnu::always_inline]] inline ~AlarmLogRecord() = default;

    UINT type = 0;
    UINT targets = 0;
    SYSTEMTIME time;  // set by every constructor (a transition's own: by the transition)
    DWORD severity = 0;
    DWORD uniqueId = 0;
    DWORD transactionId = 0;

    const CString& Text() const;
    const CString& Source() const;
    // An OFF's duration text, an acknowledge's comment.
    const CString& ExtraText() const;
    // An OFF's duration in whole seconds.
    DWORD ExtraNumber() const;
    void SetText(const CString& text);
    void SetSource(const CString& source);
    void SetExtraText(const CString& text);
    // The user the record names; empty: the active user.
    const CString& User() const;
    void SetUser(const CString& user);

    // The threshold builds the texts on first read; an OFF also gives the
    // time its ON began.
    void BuildTextsFrom(CAlarmThresholdObject* threshold, const SYSTEMTIME* timeOn);

private:
    void Build() const;
    // The OFF's ON time (m_timeOnKind is not TIME_ON_NONE).
    SYSTEMTIME TimeOn() const;

    // Made when the texts are built or set: a record nobody reads in full
    // makes no string of them.
    struct Texts {
        CString text, source, extra, user;
    };
    Texts& MakeTexts() const;

    mutable std::unique_ptr<Texts> m_texts;
    // The named user: an acknowledge's or reset's caller's for the record
    // of its announcement (which ends before the call does), else the
    // holder's. None on a transition of the alarm thread, which so makes
    // and frees no string.
    const CString* m_user = nullptr;
    mutable CAlarmThresholdObject* m_builder = nullptr;
    enum : unsigned char { TIME_ON_NONE, TIME_ON_WORD, TIME_ON_WHOLE };
    union TimeOnValue {
        uint64_t word;
        SYSTEMTIME whole;
    } m_timeOn;  // as m_timeOnKind says
    unsigned char m_timeOnKind = TIME_ON_NONE;
    friend class CAlarmThresholdObject;
};

// A user as the dispatcher reaches it.
struct AlarmRecipientUser {
    CString name;
    CString countryCode, areaCode, phoneNumber, email;
};

// A project document as its alarms see it. Any thread may call it.
class IAlarmProject {
public:
    virtual ~IAlarmProject() = default;
    virtual CWdeDoc* GetDocument() = 0;
    virtual CDBVariableDoc* GetDatabase() = 0;
    // The alarms folder (with its final separator), the project file and
    // the project name (a child project's name as its parent sees it).
    virtual CString GetAlarmsPath() = 0;
    virtual CString GetProjectPath() = 0;
    // The section file that holds the alarms and their scripts; empty when
    // not known.
    virtual CString GetAlarmsFile() { return CString(); }
    virtual CString GetProjectName() = 0;
    virtual bool IsChildProject() = 0;
    virtual bool IsProjectRunning() = 0;
    // Project settings.
    virtual bool StoreUnicodeProject() = 0;
    virtual bool LogStringID() = 0;

    // The event log.
    virtual void AddLogMessage(const AlarmLogRecord& record) = 0;
    virtual void AddSysLogMessage(const CString& text, UINT targets) = 0;

    // The string table in the language of the user (empty: the active
    // user's or the project's); FALSE when the id is none.
    virtual BOOL GetStringFromID(const CString& id, CString& text, const CString& user) = 0;
    virtual BOOL IsStringID(const CString& text) = 0;

    // Users.
    virtual CString GetActiveUserName() = 0;
    virtual bool IsPasswordManagementOn() = 0;
    // The access mask of the user (empty: the active user), the group's
    // when the user's own is 0xFFFFFFFF; false when there is no such user.
    virtual bool GetUserAccessMask(const CString& user, DWORD& mask) = 0;
    // The recipient as a user group: true with the users of every group
    // object of that name, in the order found.
    virtual bool FindRecipientGroup(const CString& name, std::vector<AlarmRecipientUser>& users) = 0;
    // The recipient as an enabled user.
    virtual bool FindRecipientUser(const CString& name, AlarmRecipientUser& user) = 0;

    // The main frame window, null when there is none.
    virtual HWND GetMainWindow() = 0;
    // The user last shown as active by the main frame.
    virtual CString GetShownUserName() = 0;
    // Writes a system variable of the project's database when it exists.
    virtual void SetSystemVariable(const char16_t* name, double value) = 0;
    // A step of the start-up progress.
    virtual void ShowProgress(const CString& text) = 0;
    // An integer of the program's settings (section, entry).
    virtual int GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue) = 0;
    // The compiled alarms file: the run-time alarms read from it (true when
    // it was there, up to date and read) or written to it.
    virtual bool LoadCompiledAlarms() { return false; }
    virtual bool SaveCompiledAlarms() { return false; }
};

// The Basic code of a threshold as the logic layer keeps it.
class CAlarmScriptCode {
public:
    virtual ~CAlarmScriptCode() = default;
    // Reads or writes the code section at the archive's current level.
    virtual void SerializeXML(markup::CMarkupArchive& archive) = 0;
    // No code text and no variable events.
    virtual bool IsEmpty() = 0;
    virtual CAlarmScriptCode* Clone() = 0;
    virtual CString GetCodeText() = 0;
    virtual void GetSelection(int& start, int& length) = 0;
    // The variables whose change runs an event sub, and their full
    // prototypes.
    virtual void GetVariableEvents(CStringList& variables) = 0;
    virtual void GetVariableEventPrototypes(CStringList& prototypes) = 0;
    virtual BOOL SetVariableEvent(BOOL add, const CString& variable) = 0;
};

// The script engine side of threshold scripts (Basic engine objects, event
// handlers, variable handlers). Everything but CreateCode runs on the alarm
// script thread.
class IAlarmScriptEngine {
public:
    virtual ~IAlarmScriptEngine() = default;
    // A new, empty code holder for the threshold.
    virtual CAlarmScriptCode* CreateCode(CAlarmThresholdObject& threshold) = 0;
    // The script thread's start and end (engine pools, COM).
    virtual bool InitScriptThread() = 0;
    virtual void ExitScriptThread() = 0;
    // Runs the sub of the alarm event index (0-7) of the threshold, preparing
    // its engine when needed. arguments: bSet for OnSetAlarm, bRet in and
    // out for the events that answer. FALSE when nothing ran (no engine, no
    // valid handler, a script error): the answer is then left as it was.
    virtual BOOL RunAlarmEvent(CAlarmThresholdObject& threshold, int index, bool set, bool& answer) = 0;
    // Runs the handler of a variable event with the variable's value.
    virtual void RunVariableEvent(CAlarmThresholdObject& threshold, CDBVariableObj* variable) = 0;
    // The threshold's engine is disabled and given back (script thread end).
    virtual void ReleaseThreshold(CAlarmThresholdObject& threshold) = 0;
    // FALSE while the threshold's engine may not be stopped yet.
    virtual BOOL CanStop(CAlarmThresholdObject& threshold) = 0;
};

// Installed once at start by the logic layer (not owned); null: none.
void SetAlarmScriptEngine(IAlarmScriptEngine* engine);
IAlarmScriptEngine* GetAlarmScriptEngine();
