// CSchedulerObject: settings, the run-mode start, the evaluation, commands
// and holidays. The files and the plan exchange are in SchedulerFiles.cpp.
#include "platform/platform.h"

#include "runtime/logic/schedulers/SchedulerObject.h"
#include "runtime/logic/schedulers/SchedulerCmdTarget.h"
#include "runtime/logic/schedulers/SchedulerHost.h"
#include "runtime/logic/schedulers/SchedulerManager.h"
#include "runtime/logic/schedulers/SchedulerStrings.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <cstring>
#include <string>

namespace {

SchedulerClock g_clock = nullptr;

COleDateTime WholeSeconds(const COleDateTime& t) {
    return COleDateTime(t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(), t.GetSecond());
}

bool SameDayAndMonth(const COleDateTime& a, const COleDateTime& b) {
    return a.GetDay() == b.GetDay() && a.GetMonth() == b.GetMonth();
}

}  // namespace

void SetSchedulerClock(SchedulerClock clock) { g_clock = clock; }

COleDateTime SchedulerNow() { return g_clock ? g_clock() : WholeSeconds(COleDateTime::GetCurrentTime()); }

int SchedulerWeekday(const COleDateTime& date) { return (date.GetDayOfWeek() + 5) % 7; }

bool IsPlanBitSet(const SchedulerPlan& plan, int day, int hour, int minute) {
    const int bit = (day * 24 + hour) * 4 + minute / 15;
    if (bit < 0 || bit >= SCHEDULER_PLAN_BYTES * 8) return false;
    return (plan[bit / 8] >> (bit % 8)) & 1;
}

void RotateOldPlan(SchedulerPlan& plan) {
    BYTE sunday[12];
    std::memcpy(sunday, plan, 12);
    std::memmove(plan, plan + 12, 72);
    std::memcpy(plan + 72, sunday, 12);
}

CSchedulerObject::CSchedulerObject(ISchedulerProject* project) : Project(project), Time(SchedulerNow()) {
    RegisterSchedulerStrings();
}

CSchedulerObject::~CSchedulerObject() {
    ReleaseRuntime();
    CSchedulerCmdTarget* target = nullptr;
    IDispatch* dispatch = nullptr;
    {
        std::lock_guard guard(m_dispatchLock);
        target = m_pCmdTarget;
        dispatch = m_pDispatch;
        m_pCmdTarget = nullptr;
        m_pDispatch = nullptr;
    }
    // Scripts that still hold the object find it orphaned: every later call
    // is refused instead of reaching this freed scheduler.
    if (target) target->Orphan();
    if (dispatch) dispatch->Release();
}

int CSchedulerObject::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = Name;
    typeText = FormatResourceString(IDS_SCHEDULER_KIND);
    return 110;
}

void CSchedulerObject::CopyFrom(const CPropertyBaseUpdater& source) {
    const auto& other = dynamic_cast<const CSchedulerObject&>(source);
    auto& from = const_cast<CSchedulerObject&>(other);
    Name = other.Name;
    Options = other.Options.load();
    EnableVar = other.EnableVar;
    Visible = other.Visible;
    AccessLevelRead = other.AccessLevelRead;
    AccessLevelWrite = other.AccessLevelWrite;
    Type = other.Type.load();
    SetTime(from.GetTime());
    {
        std::scoped_lock locks(ItemLock, from.ItemLock);
        std::memcpy(Plan, other.Plan, sizeof Plan);
        std::memcpy(HolidayPlan, other.HolidayPlan, sizeof HolidayPlan);
        // The item lists as well, each range a copy of its own (the copy
        // builds its commands when it runs).
        auto copy = [](SchedulerWeekItems& to, const SchedulerWeekItems& from) {
            for (size_t d = 0; d < to.size(); ++d) {
                to[d].clear();
                for (const auto& item : from[d]) to[d].push_back(std::make_unique<CSchedulerAtom>(*item));
            }
        };
        copy(PlanItems, other.PlanItems);
        copy(HolidayItems, other.HolidayItems);
        copy(EditedPlanItems, other.EditedPlanItems);
        copy(EditedHolidayItems, other.EditedHolidayItems);
        EditsPending = other.EditsPending;
    }
    Commands.RemoveAll();
    Commands.AddTail(const_cast<CStringList*>(&other.Commands));
    CommandsOff.RemoveAll();
    CommandsOff.AddTail(const_cast<CStringList*>(&other.CommandsOff));
    std::scoped_lock locks(HolidayLock, from.HolidayLock);
    Holidays = other.Holidays;
}

CWdeDoc* CSchedulerObject::GetProjectDoc() { return Project ? Project->GetDocument() : nullptr; }

COleDateTime CSchedulerObject::GetTime() {
    std::lock_guard guard(TimeLock);
    return Time;
}

void CSchedulerObject::SetTime(const COleDateTime& time) {
    std::lock_guard guard(TimeLock);
    Time = time;
}

COleDateTime CSchedulerObject::GetLastTime() {
    std::lock_guard guard(TimeLock);
    return LastTime;
}

void CSchedulerObject::SetLastTime(const COleDateTime& time) {
    std::lock_guard guard(TimeLock);
    LastTime = time;
}

// ---- Run mode -----------------------------------------------------------------------------

BOOL CSchedulerObject::Start() {
    const COleDateTime now = SchedulerNow();
    RunFlags = RUN_STARTED;
    SetLastTime(now - COleDateTimeSpan(1, 0, 0, 0));
    const LONG type = Type;
    if (type == enum_ST_PLAN || type == enum_ST_DATE) {
        PlanFileName = BuildFileName(u".shp");
        LoadPlanFile();
    } else {
        PlanFileName.Empty();
    }
    StateFileName = BuildFileName(u".sst");
    LoadStateFile();
    if (type == enum_ST_MINUTE || type == enum_ST_HOUR) SetRunFlag(RUN_EXECUTED, false);
    BuildCommands();

    SetRunFlag(RUN_ENABLED, true);
    EnableLink.ReleaseInUse();
    EnableLink.Variable = nullptr;
    EnableLink.Bit = 255;
    if (!EnableVar.IsEmpty()) {
        CDBVariableDoc* database = Project ? Project->GetDatabase() : nullptr;
        const rtdb::VariableReference reference =
            database ? database->GetVariableReference(EnableVar) : rtdb::VariableReference{};
        if (!reference.variable) {
            GetGlobalData().LogSystemMessage(IDS_SCHEDULER_ENABLE_VARIABLE_MISSING, LOG_COLOUR_ALARM, EnableVar, Name);
        } else {
            EnableLink.Variable = reference.variable;
            EnableLink.Bit = reference.bit;
            ReadEnable();
        }
    }
    EnableLink.AcquireInUse(this);
    return TRUE;
}

void CSchedulerObject::ReadEnable() {
    CDBVariableObj* variable = EnableLink.Variable;
    if (!variable) return;
    const double value =
        EnableLink.Bit == 255 ? variable->GetValueAsDouble() : variable->GetBitAsDouble(EnableLink.Bit);
    SetRunFlag(RUN_ENABLED, value != 0.0);
}

void CSchedulerObject::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) {
    if (variable && variable == EnableLink.Variable) ReadEnable();
}

void CSchedulerObject::Fire(const COleDateTime& now) {
    if (HasRunFlag(RUN_EXECUTED)) return;
    SetRunFlag(RUN_EXECUTED, true);
    SetLastTime(now);
    RunOnCommands();
}

void CSchedulerObject::End() {
    if (!HasRunFlag(RUN_EXECUTED)) return;
    SetRunFlag(RUN_EXECUTED, false);
    RunOffCommands();
}

void CSchedulerObject::Check(const COleDateTime& now) {
    if (!HasRunFlag(RUN_STARTED) || !HasOption(OPT_ENABLE)) return;
    if (!HasRunFlag(RUN_ENABLED)) {
        if (HasOption(OPT_OFF_ON_DISABLED)) End();
        return;
    }
    COleDateTime setTime, last;
    {
        std::lock_guard guard(TimeLock);
        setTime = Time;
        last = LastTime;
    }
    const bool atSetTime = now.GetHour() == setTime.GetHour() && now.GetMinute() == setTime.GetMinute();
    const LONG type = Type;
    switch (type) {
    case enum_ST_MINUTE:
        if (last.GetMinute() != now.GetMinute())
            Fire(now);
        else
            End();
        break;
    case enum_ST_HOUR:
        if (last.GetHour() != now.GetHour())
            Fire(now);
        else
            End();
        break;
    case enum_ST_DAY:
    case enum_ST_SUNDAY:
    case enum_ST_MONDAY:
    case enum_ST_TUESDAY:
    case enum_ST_WEDNESDAY:
    case enum_ST_THURSDAY:
    case enum_ST_FRIDAY:
    case enum_ST_SATURDAY: {
        const bool newDay = last.GetDayOfYear() != now.GetDayOfYear() || last.GetYear() != now.GetYear();
        // GetDayOfWeek counts 1 for Sunday, as the types count from 3.
        const bool weekday = type == enum_ST_DAY || now.GetDayOfWeek() == type - 2;
        if (newDay && atSetTime && weekday)
            Fire(now);
        else
            End();
        break;
    }
    case enum_ST_MONTH: {
        const bool newMonth = last.GetMonth() != now.GetMonth() || last.GetYear() != now.GetYear();
        if (newMonth && atSetTime)
            Fire(now);
        else
            End();
        break;
    }
    case enum_ST_DATE:
        if (IsHoliday(now))
            Fire(now);
        else if (SameDayAndMonth(now, setTime) && atSetTime)
            Fire(now);
        else
            End();
        break;
    case enum_ST_PLAN: CheckPlan(now); break;
    default: break;
    }
}

void CSchedulerObject::ApplyEdits() {
    EditsPending = false;
    for (SchedulerWeekItems* week : {&PlanItems, &HolidayItems})
        for (auto& day : *week)
            for (auto& item : day) item->DeleteCommand();
    auto apply = [](SchedulerWeekItems& current, SchedulerWeekItems& edited) {
        for (int d = 0; d < 7; ++d) {
            if (edited[d].empty()) continue;
            current[d].clear();
            // A first item without all four times stands for "clear the day".
            if (edited[d].front()->HasAllTimes())
                for (auto& item : edited[d]) current[d].push_back(std::make_unique<CSchedulerAtom>(*item));
            edited[d].clear();
        }
    };
    apply(PlanItems, EditedPlanItems);
    apply(HolidayItems, EditedHolidayItems);
    BuildPlanItemCommands();
    SavePlanFile();
}

void CSchedulerObject::CheckPlan(const COleDateTime& now) {
    {
        std::lock_guard guard(ItemLock);
        if (EditsPending) ApplyEdits();
    }
    int day = SchedulerWeekday(now);
    bool holidayPlan = false;
    if (IsHoliday(now)) {
        if (HasOption(OPT_HOLIDAYS_AS_SUNDAY))
            day = 6;
        else
            holidayPlan = true;
    }
    std::vector<CCommandInterpreter*> itemCommands;
    bool useBits = true, bitOn = false, contained = false, runOn = false;
    {
        std::lock_guard guard(ItemLock);
        SchedulerWeekItems& items = holidayPlan ? HolidayItems : PlanItems;
        for (auto& list : items) useBits = useBits && list.empty();
        if (useBits) {
            bitOn = IsPlanBitSet(holidayPlan ? HolidayPlan : Plan, day, now.GetHour(), now.GetMinute());
        } else {
            for (auto& item : items[day]) {
                if (!item->Contains(now.GetHour(), now.GetMinute())) {
                    item->Flags &= BYTE(~CSchedulerAtom::ATOM_ACTIVE);
                    continue;
                }
                contained = true;
                if (!(item->Flags & CSchedulerAtom::ATOM_ACTIVE) && item->Command) {
                    item->Flags |= CSchedulerAtom::ATOM_ACTIVE;
                    SetRunFlag(RUN_EXECUTED, true);
                    itemCommands.push_back(item->Command);
                } else if (!HasRunFlag(RUN_EXECUTED)) {
                    SetRunFlag(RUN_EXECUTED, true);
                    runOn = true;
                }
            }
        }
    }
    // Commands run outside the item lock. Item commands belong to the items,
    // which only this thread replaces, so they stay valid meanwhile.
    if (useBits) {
        if (bitOn)
            Fire(now);
        else
            End();
        return;
    }
    CWdeDoc* document = GetProjectDoc();
    for (CCommandInterpreter* command : itemCommands) command->Execute(document, this);
    if (runOn) RunOnCommands();
    if (!contained) End();
}

// ---- Commands -----------------------------------------------------------------------------

void CSchedulerObject::RunCommandList(std::vector<CCommandInterpreter*>& list) {
    CWdeDoc* document = GetProjectDoc();
    for (CCommandInterpreter* command : list) command->Execute(document, this);
}

void CSchedulerObject::RunOnCommands() {
    RunCommandList(m_onCommands);
    SaveStateFile();
}

void CSchedulerObject::RunOffCommands() {
    RunCommandList(m_offCommands);
    SaveStateFile();
}

void CSchedulerObject::DeleteCommands() {
    for (auto* list : {&m_onCommands, &m_offCommands}) {
        for (CCommandInterpreter* command : *list) delete command;
        list->clear();
    }
    std::lock_guard guard(ItemLock);
    for (SchedulerWeekItems* week : {&PlanItems, &HolidayItems})
        for (auto& day : *week)
            for (auto& item : day) item->DeleteCommand();
}

void CSchedulerObject::BuildCommands() {
    DeleteCommands();
    CWdeDoc* document = GetProjectDoc();
    // The ON and OFF lists often name the same variable (set to 1, set to 0).
    CCommandInterpreter::SaidLines said;
    auto build = [&](const CStringList& texts, std::vector<CCommandInterpreter*>& out) {
        for (POSITION pos = texts.GetHeadPosition(); pos;) {
            auto* command = new CCommandInterpreter(texts.GetNext(pos).GetString(), this);
            command->BindVariables(document, this, &said);
            out.push_back(command);
        }
    };
    build(Commands, m_onCommands);
    build(CommandsOff, m_offCommands);
    std::lock_guard guard(ItemLock);
    BuildPlanItemCommands(&said);
}

CCommandInterpreter* CSchedulerObject::BuildItemCommand(const CSchedulerAtom& item,
                                                        CCommandInterpreter::SaidLines* said) {
    if (item.Variable.IsEmpty() && item.Value.IsEmpty()) return nullptr;
    CString xml;
    // The first Variable command of the ON list lends its other attributes.
    for (POSITION pos = Commands.GetHeadPosition(); pos && xml.IsEmpty();) {
        CCommandInterpreter probe(Commands.GetNext(pos).GetString(), this);
        if (probe.GetType() != enum_ct_variable) continue;
        VariableCommandArgs args;
        probe.GetVariableCommand(args);
        if (!item.Variable.IsEmpty()) args.variable = item.Variable;
        if (!item.Value.IsEmpty()) args.value = item.Value;
        probe.SetVariableCommand(args);
        xml = probe.GetXML();
    }
    if (xml.IsEmpty()) {
        CCommandInterpreter fresh;
        fresh.SetCommandType(enum_ct_variable);
        VariableCommandArgs args;
        args.action = enum_svm_set;
        args.variable = item.Variable;
        args.value = item.Value;
        args.max.Empty();
        args.min.Empty();
        fresh.SetVariableCommand(args);
        xml = fresh.GetXML();
    }
    auto* command = new CCommandInterpreter(xml.GetString(), this);
    command->BindVariables(GetProjectDoc(), this, said);
    return command;
}

void CSchedulerObject::BuildPlanItemCommands(CCommandInterpreter::SaidLines* said) {
    CCommandInterpreter::SaidLines own;
    if (!said) said = &own;
    for (SchedulerWeekItems* week : {&PlanItems, &HolidayItems})
        for (auto& day : *week)
            for (auto& item : day) {
                item->DeleteCommand();
                item->Command = BuildItemCommand(*item, said);
            }
}

void CSchedulerObject::ReleaseRuntime() {
    EnableLink.ReleaseInUse();
    DeleteCommands();
}

BOOL CSchedulerObject::Reset() {
    if (HasRunFlag(RUN_EXECUTED)) {
        SetRunFlag(RUN_EXECUTED, false);
        RunOffCommands();
    }
    const COleDateTime now = SchedulerNow();
    if (Type == enum_ST_MONTH) {
        int year = now.GetYear(), month = now.GetMonth() - 1;
        if (month < 1) month = 12, --year;
        SetLastTime(COleDateTime(year, month, 1, now.GetHour(), now.GetMinute(), now.GetSecond()));
    } else {
        SetLastTime(now - COleDateTimeSpan(1, 0, 0, 0));
    }
    return SaveStateFile();
}

// ---- Holidays -----------------------------------------------------------------------------

namespace {
std::mutex g_defaultHolidayLock;
std::vector<COleDateTime>& DefaultHolidays() {
    static std::vector<COleDateTime> list;
    return list;
}
}  // namespace

std::vector<COleDateTime> CSchedulerObject::GetDefaultHolidays() {
    std::lock_guard guard(g_defaultHolidayLock);
    return DefaultHolidays();
}

void CSchedulerObject::ClearDefaultHolidays() {
    std::lock_guard guard(g_defaultHolidayLock);
    DefaultHolidays().clear();
}

void SetDefaultHolidayList(std::vector<COleDateTime> list) {
    std::lock_guard guard(g_defaultHolidayLock);
    DefaultHolidays() = std::move(list);
}

BOOL CSchedulerObject::IsHoliday(const COleDateTime& date) {
    if (!HasOption(OPT_HAS_HOLIDAYS)) return FALSE;
    {
        std::lock_guard guard(HolidayLock);
        for (const COleDateTime& d : Holidays)
            if (SameDayAndMonth(d, date)) return TRUE;
    }
    if (Type != enum_ST_PLAN) return FALSE;
    std::lock_guard guard(g_defaultHolidayLock);
    for (const COleDateTime& d : DefaultHolidays())
        if (SameDayAndMonth(d, date)) return TRUE;
    return FALSE;
}

BOOL CSchedulerObject::AddHoliday(const COleDateTime& date) {
    if (!HasOption(OPT_HAS_HOLIDAYS) || date.GetStatus() != COleDateTime::valid) return FALSE;
    std::scoped_lock locks(ItemLock, HolidayLock);
    for (const COleDateTime& d : Holidays)
        if (SameDayAndMonth(d, date)) return FALSE;
    Holidays.push_back(date);
    for (auto& item : HolidayItems[SchedulerWeekday(date)]) item->Flags &= BYTE(~CSchedulerAtom::ATOM_ACTIVE);
    return TRUE;
}

BOOL CSchedulerObject::RemoveHoliday(const COleDateTime& date) {
    if (!HasOption(OPT_HAS_HOLIDAYS)) return FALSE;
    std::scoped_lock locks(ItemLock, HolidayLock);
    for (auto it = Holidays.begin(); it != Holidays.end(); ++it) {
        if (!SameDayAndMonth(*it, date)) continue;
        Holidays.erase(it);
        for (auto& item : PlanItems[SchedulerWeekday(date)]) item->Flags &= BYTE(~CSchedulerAtom::ATOM_ACTIVE);
        return TRUE;
    }
    return FALSE;
}

CString CSchedulerObject::GetHolidaysString(const CString& separator) {
    CString result;
    if (!HasOption(OPT_HAS_HOLIDAYS)) return result;
    CGlobalData& g = GetGlobalData();
    const CString shortFormat = g.ShortDateFormat();
    const bool dayFirst = shortFormat.IsEmpty() || shortFormat[0] == u'd';
    const char16_t dateSeparator = g.m_chDateSep.load();
    std::lock_guard guard(HolidayLock);
    for (size_t i = 0; i < Holidays.size(); ++i) {
        const int first = dayFirst ? Holidays[i].GetDay() : Holidays[i].GetMonth();
        const int second = dayFirst ? Holidays[i].GetMonth() : Holidays[i].GetDay();
        CString day, month;
        day.Format(u"%02d", first);
        month.Format(u"%02d", second);
        if (i) result += separator;
        result += day;
        result += CString(std::u16string(1, dateSeparator).c_str());
        result += month;
    }
    return result;
}

// ---- Project object -----------------------------------------------------------------------

void CSchedulerObject::Remove(BOOL keepObject, BOOL keepInOwner) {
    if (Manager && !keepInOwner) Manager->RemoveDefinition(this);
    if (Project) Project->SetModified();
    if (!keepObject) delete this;
}

BOOL CSchedulerObject::GetUsedVariables(CStringList& list) {
    auto add = [&](const CString& name) {
        if (!name.IsEmpty() && !list.Find(name)) list.AddTail(name);
    };
    for (const CStringList* texts : {&Commands, &CommandsOff})
        for (POSITION pos = texts->GetHeadPosition(); pos;) {
            CCommandInterpreter command(texts->GetNext(pos).GetString(), nullptr);
            if (command.GetType() != enum_ct_variable) continue;
            VariableCommandArgs args;
            command.GetVariableCommand(args);
            add(args.variable);
            add(args.secondVariable);
        }
    add(EnableVar);
    ReplaceAliasesInList(list);
    return TRUE;
}

IDispatch* CSchedulerObject::GetIDispatch(BOOL addRef) {
    static std::mutex* classLock = new std::mutex;
    std::lock_guard classGuard(*classLock);
    std::lock_guard guard(m_dispatchLock);
    if (!m_pCmdTarget) {
        m_pCmdTarget = new CSchedulerCmdTarget(this);
        m_pDispatch = m_pCmdTarget->GetIDispatch(FALSE);
    }
    if (addRef) m_pDispatch->AddRef();
    return m_pDispatch;
}

void CSchedulerObject::DetachAutomationObject(CSchedulerCmdTarget* target) {
    std::lock_guard guard(m_dispatchLock);
    if (m_pCmdTarget != target) return;
    m_pCmdTarget = nullptr;
    m_pDispatch = nullptr;
}
