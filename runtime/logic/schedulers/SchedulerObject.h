// CSchedulerObject: a project object that runs its ON commands when a time
// condition becomes true and its OFF commands when it ends, optionally gated
// by an enable variable. The weekly plan follows a bit map of quarter hours
// or per-day time ranges, with an alternative plan for holidays. Its plan
// and state survive restarts in files of the project's DATA folder.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/OleDateTime.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/logic/objects/AtomicFlags.h"
#include "runtime/logic/schedulers/SchedulerAtom.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <mutex>
#include <vector>

class ISchedulerProject;
class CSchedulerCmdTarget;
class CSchedulerManager;
class CCommandInterpreter;
namespace markup {
class CMarkupArchive;
}

enum eSchedulerTypes : int {
    enum_ST_MINUTE = 0,
    enum_ST_HOUR = 1,
    enum_ST_DAY = 2,
    enum_ST_SUNDAY = 3,
    enum_ST_MONDAY = 4,
    enum_ST_TUESDAY = 5,
    enum_ST_WEDNESDAY = 6,
    enum_ST_THURSDAY = 7,
    enum_ST_FRIDAY = 8,
    enum_ST_SATURDAY = 9,
    enum_ST_MONTH = 10,
    enum_ST_DATE = 11,
    enum_ST_PLAN = 12,
};

// 672 quarter hours, Monday first, 12 bytes a day.
constexpr int SCHEDULER_PLAN_BYTES = 84;
using SchedulerPlan = BYTE[SCHEDULER_PLAN_BYTES];

class CSchedulerObject : public CPropertyBaseUpdater, public ICommandOwner {
public:
    explicit CSchedulerObject(ISchedulerProject* project);
    ~CSchedulerObject() override;

    // Option bits.
    enum : DWORD {
        OPT_ENABLE = 0x01,
        OPT_HAS_HOLIDAYS = 0x02,
        OPT_HOLIDAYS_AS_SUNDAY = 0x04,
        OPT_OFF_ON_DISABLED = 0x08,
        OPT_RUNTIME = 0x10,
    };
    // Run-flag bits.
    enum : BYTE {
        RUN_STARTED = 0x01,
        RUN_CHECKING = 0x02,
        RUN_ENABLED = 0x04,
        RUN_EXECUTED = 0x08,
    };

    // ---- Property owner.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 110; }
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    IDispatch* GetIDispatch(BOOL addRef) override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    BOOL GetUsedVariables(CStringList& list) override;
    // The settings of the project's scheduler section.
    virtual void SerializeXML(markup::CMarkupArchive& ar);

    // ---- Command owner.
    CWdeDoc* GetCommandDocument() override { return GetProjectDoc(); }
    // A scheduler has no screen, text or scope of its own and is never
    // served: the command owner's defaults, its variables the project's.

    // ---- Run mode.
    BOOL Start();
    // One evaluation; the scheduler thread calls it every round.
    void Check(const COleDateTime& now);
    void RunOnCommands();
    void RunOffCommands();
    void BuildCommands();
    // Deletes the built commands of both lists and of every plan item.
    void DeleteCommands();
    // Drops the in-use mark of the enable variable and the built commands
    // (the thread's stop).
    void ReleaseRuntime();
    BOOL Reset();

    // ---- Holidays (only day and month count).
    BOOL IsHoliday(const COleDateTime& date);
    BOOL AddHoliday(const COleDateTime& date);
    BOOL RemoveHoliday(const COleDateTime& date);
    CString GetHolidaysString(const CString& separator);

    // ---- Files.
    // File names in the DATA folder: project name, "_", the name with the
    // characters a file name cannot hold replaced by "_", and the extension.
    CString BuildFileName(const char16_t* extension);
    BOOL SavePlanFile();
    BOOL LoadPlanFile();
    BOOL SaveStateFile();
    BOOL LoadStateFile();
    // Fills the process-wide default holidays from "<project>.defhol", else
    // "holidays.defhol" in the program folder; the list is emptied first.
    static void LoadDefaultHolidays(const CString& projectFilePath, const CString& programFolder);
    static std::vector<COleDateTime> GetDefaultHolidays();
    static void ClearDefaultHolidays();

    // ---- Plan exchange (PLAN schedulers).
    BOOL GetPlanString(CString& text, BOOL holidays);
    BOOL SetPlanString(const CString& text, BOOL holidays);
    BOOL GetPlanItemsXml(CString& text, BOOL holidays);
    BOOL SetPlanItemsXml(const CString& text, BOOL holidays);

    // ---- Automation object.
    // The automation object is going away (its final release).
    void DetachAutomationObject(CSchedulerCmdTarget* target);

    // ---- Fields.
    CString Name;
    CStringList Commands, CommandsOff;
    std::atomic<LONG> Type{enum_ST_DAY};
    SchedulerPlan Plan{};
    SchedulerPlan HolidayPlan{};
    SchedulerWeekItems PlanItems, HolidayItems, EditedPlanItems, EditedHolidayItems;
    bool EditsPending = false;  // under the item lock
    bool Visible = false;
    DWORD AccessLevelRead = 0xFFFF0000, AccessLevelWrite = 0xFFFF0000;
    std::atomic<DWORD> Options{OPT_ENABLE | OPT_OFF_ON_DISABLED};
    std::vector<COleDateTime> Holidays;  // under the holiday lock
    CString EnableVar;
    std::atomic<BYTE> RunFlags{0};
    CDBVariablePlusBit EnableLink;
    CString PlanFileName, StateFileName;
    ISchedulerProject* Project;
    // The list the scheduler is a definition of, or null.
    CSchedulerManager* Manager = nullptr;

    // The set time (its hour and minute, for DATE also day and month) and
    // the time of the last firing, under the time lock.
    COleDateTime GetTime();
    void SetTime(const COleDateTime& time);
    COleDateTime GetLastTime();
    void SetLastTime(const COleDateTime& time);

    // Locks: the item lock before the holiday lock.
    std::recursive_mutex ItemLock;
    std::recursive_mutex HolidayLock;

    bool HasOption(DWORD bit) const { return HasFlagBit(Options, bit); }
    void SetOption(DWORD bit, bool on) { SetFlagBit(Options, bit, on); }
    bool HasRunFlag(BYTE bit) const { return HasFlagBit(RunFlags, bit); }
    void SetRunFlag(BYTE bit, bool on) { SetFlagBit(RunFlags, bit, on); }

private:
    // Fire: the ON commands once per firing; end: the OFF commands once.
    void Fire(const COleDateTime& now);
    void End();
    void CheckPlan(const COleDateTime& now);
    void ApplyEdits();
    // `said` gathers the missing-variable lines of one build (the items' own
    // when null), so that a variable named by several commands is said once.
    void BuildPlanItemCommands(CCommandInterpreter::SaidLines* said = nullptr);
    CCommandInterpreter* BuildItemCommand(const CSchedulerAtom& item, CCommandInterpreter::SaidLines* said);
    void RunCommandList(std::vector<CCommandInterpreter*>& list);
    void SerializeItems(markup::CMarkupArchive& ar, bool holidays, SchedulerWeekItems& items);
    void SerializePlan(markup::CMarkupArchive& ar, const char16_t* element, SchedulerPlan& plan, LONG build);
    BOOL ReportSaveFailure(CString& fileName);
    void ReadEnable();

    std::vector<CCommandInterpreter*> m_onCommands, m_offCommands;
    std::mutex TimeLock;
    COleDateTime Time;
    COleDateTime LastTime;
    std::mutex m_dispatchLock;
    CSchedulerCmdTarget* m_pCmdTarget = nullptr;
    IDispatch* m_pDispatch = nullptr;
};

// The weekday of the plan: Monday 0 ... Sunday 6.
int SchedulerWeekday(const COleDateTime& date);
// The bit of the plan for the day, hour and minute.
bool IsPlanBitSet(const SchedulerPlan& plan, int day, int hour, int minute);
// Plans of builds before 1008 start with Sunday: its 12 bytes move to the end.
void RotateOldPlan(SchedulerPlan& plan);
// Replaces the process-wide default holidays.
void SetDefaultHolidayList(std::vector<COleDateTime> list);
