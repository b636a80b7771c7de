// The hour selector's view of the project's schedulers: the packed week
// plan of a scheduler of the plan kind, read and merged under the
// scheduler's item lock, the plan file written after a merge, and the
// active user's write right on the scheduler.
#include "platform/platform.h"

#include "runtime/app/HourSchedulerLink.h"

#include "runtime/app/ProjectSchedulers.h"
#include "runtime/logic/schedulers/SchedulerManager.h"

#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/datawnd/DrawHourSelector.h"
#include "runtime/logic/schedulers/SchedulerObject.h"

#include <cstring>
#include <memory>
#include <mutex>

namespace {

CHourListRange RangeOf(const CSchedulerAtom& a) {
    CHourListRange r;
    r.startHour = a.StartHour;
    r.startMinute = a.StartMin;
    r.endHour = a.EndHour;
    r.endMinute = a.EndMin;
    r.variable = a.Variable;
    r.value = a.Value;
    return r;
}

std::unique_ptr<CSchedulerAtom> AtomOf(const CHourListRange& r) {
    auto a = std::make_unique<CSchedulerAtom>();
    a->StartHour = r.startHour;
    a->StartMin = r.startMinute;
    a->EndHour = r.endHour;
    a->EndMin = r.endMinute;
    a->Variable = r.variable;
    a->Value = r.value;
    return a;
}

CUserManager* UsersOf(CWdeDoc* project) {
    CUserManager* users = project->GetUserManager();
    if (!users)
        if (CWdeDoc* root = project->GetRootDocument()) users = root->GetUserManager();
    return users;
}

CUser* ActiveUser(CWdeDoc* project) {
    CUserManager* users = project ? UsersOf(project) : nullptr;
    return users ? users->GetActiveUser() : nullptr;
}

// The plan of another station, read and written as that station's
// scheduler does it.
std::unique_ptr<CSchedulerObject> Mirror() {
    auto mirror = std::make_unique<CSchedulerObject>(nullptr);
    mirror->Type = enum_ST_PLAN;
    return mirror;
}

// Held while the selector uses it: the scheduler thread may remove it
// meanwhile.
CSchedulerManager::Hold PlanScheduler(CWdeDoc* project, const CString& name) {
    if (!project || name.IsEmpty()) return nullptr;
    CSchedulerManager::Hold scheduler = GetProjectSchedulers(*project).HoldScheduler(name);
    return scheduler && scheduler->Type.load() == enum_ST_PLAN ? scheduler : nullptr;
}

class CHourSchedulerLink : public IHourSchedulerLink {
public:
    bool ReadPlan(CWdeDoc* project, const CString& name, bool holidays, BYTE* packed, bool& hasHolidays) override {
        const CSchedulerManager::Hold scheduler = PlanScheduler(project, name);
        if (!scheduler) return false;
        std::lock_guard guard(scheduler->ItemLock);
        std::memcpy(packed, holidays ? scheduler->HolidayPlan : scheduler->Plan, kHourPlanPackedBytes);
        hasHolidays = scheduler->HasOption(CSchedulerObject::OPT_HAS_HOLIDAYS);
        return true;
    }
    bool WritePlan(CWdeDoc* project, const CString& name, bool holidays, const CHourWeekPlan& plan) override {
        const CSchedulerManager::Hold scheduler = PlanScheduler(project, name);
        if (!scheduler) return false;
        // The merge and the file under one hold of the lock: the scheduler
        // thread never evaluates, nor another writer stores, a half-merged
        // plan, and the file holds exactly the plan that runs.
        std::lock_guard guard(scheduler->ItemLock);
        plan.PackInto(holidays ? scheduler->HolidayPlan : scheduler->Plan);
        return scheduler->SavePlanFile() != FALSE;
    }
    bool CanWrite(CWdeDoc* project, const CString& name) override {
        const CSchedulerManager::Hold scheduler = PlanScheduler(project, name);
        if (!scheduler) return false;
        CUserManager* users = UsersOf(project);
        // Without a user manager there is no password management to ask.
        return !users || users->CheckAccessMask(scheduler->AccessLevelWrite);
    }
    bool ReadDayList(CWdeDoc* project, const CString& name, bool holidays, int day,
                     std::vector<CHourListRange>& ranges) override {
        const CSchedulerManager::Hold scheduler = PlanScheduler(project, name);
        if (!scheduler || day < 0 || day > 6) return false;
        std::lock_guard guard(scheduler->ItemLock);
        const SchedulerItemList& edited = (holidays ? scheduler->EditedHolidayItems : scheduler->EditedPlanItems)[day];
        const SchedulerItemList& stored = (holidays ? scheduler->HolidayItems : scheduler->PlanItems)[day];
        ranges.clear();
        for (const auto& a : edited.empty() ? stored : edited) ranges.push_back(RangeOf(*a));
        return true;
    }
    bool ReadWeekLists(CWdeDoc* project, const CString& name, bool holidays, HourWeekLists& week) override {
        const CSchedulerManager::Hold scheduler = PlanScheduler(project, name);
        if (!scheduler) return false;
        std::lock_guard guard(scheduler->ItemLock);
        for (size_t d = 0; d < 7; ++d) {
            const SchedulerItemList& edited =
                (holidays ? scheduler->EditedHolidayItems : scheduler->EditedPlanItems)[d];
            const SchedulerItemList& stored = (holidays ? scheduler->HolidayItems : scheduler->PlanItems)[d];
            week[d].clear();
            for (const auto& a : edited.empty() ? stored : edited) week[d].push_back(RangeOf(*a));
        }
        return true;
    }
    bool WriteDayList(CWdeDoc* project, const CString& name, bool holidays, int day,
                      const std::vector<CHourListRange>& ranges) override {
        const CSchedulerManager::Hold scheduler = PlanScheduler(project, name);
        if (!scheduler || day < 0 || day > 6) return false;
        std::lock_guard guard(scheduler->ItemLock);
        SchedulerItemList& edited = (holidays ? scheduler->EditedHolidayItems : scheduler->EditedPlanItems)[day];
        edited.clear();
        for (const CHourListRange& r : ranges) edited.push_back(AtomOf(r));
        if (edited.empty()) edited.push_back(std::make_unique<CSchedulerAtom>());
        scheduler->EditsPending = true;
        return true;
    }
    bool IsRuntimeScheduler(CWdeDoc* project, const CString& name) override {
        const CSchedulerManager::Hold scheduler = PlanScheduler(project, name);
        return scheduler && scheduler->HasOption(CSchedulerObject::OPT_RUNTIME);
    }
    CString SchedulerNames(CWdeDoc* project) override {
        CString text;
        if (project) project->GetSchedulerNameList(text, ActiveUser(project), TRUE);
        return text;
    }
    CString VariableNames(CWdeDoc* project) override {
        CString text;
        if (project) project->GetVariableNameList(text, ActiveUser(project), TRUE);
        return text;
    }
    bool AddScheduler(CWdeDoc* project, const CString& name, bool holidaysAsSunday) override {
        return project && project->AddRuntimeScheduler(name, ActiveUser(project), holidaysAsSunday) != FALSE;
    }
    bool RemoveScheduler(CWdeDoc* project, const CString& name) override {
        return project && project->RemoveRuntimeScheduler(name) != FALSE;
    }
    bool HasActiveUser(CWdeDoc* project) override { return ActiveUser(project) != nullptr; }
    bool DecodePlanText(const CString& text, BYTE* packed) override {
        auto mirror = Mirror();
        if (!mirror->SetPlanString(text, FALSE)) return false;
        std::memcpy(packed, mirror->Plan, kHourPlanPackedBytes);
        return true;
    }
    CString EncodePlanText(const BYTE* packed) override {
        auto mirror = Mirror();
        std::memcpy(mirror->Plan, packed, kHourPlanPackedBytes);
        CString text;
        mirror->GetPlanString(text, FALSE);
        return text;
    }
    bool DecodePlanItems(const CString& xml, bool holidays, HourWeekLists& week) override {
        auto mirror = Mirror();
        if (!mirror->SetPlanItemsXml(xml, holidays)) return false;
        const SchedulerWeekItems& items = holidays ? mirror->EditedHolidayItems : mirror->EditedPlanItems;
        for (int d = 0; d < 7; ++d) {
            week[static_cast<size_t>(d)].clear();
            for (const auto& a : items[static_cast<size_t>(d)]) week[static_cast<size_t>(d)].push_back(RangeOf(*a));
        }
        return true;
    }
    CString EncodePlanItems(const HourWeekLists& week, bool holidays) override {
        auto mirror = Mirror();
        SchedulerWeekItems& items = holidays ? mirror->HolidayItems : mirror->PlanItems;
        for (int d = 0; d < 7; ++d)
            for (const CHourListRange& r : week[static_cast<size_t>(d)])
                items[static_cast<size_t>(d)].push_back(AtomOf(r));
        CString text;
        mirror->GetPlanItemsXml(text, holidays);
        return text;
    }
    CWdeDoc* SchedulerProject(CWdeDoc* project, const CString& child) override {
        if (!project || child.IsEmpty()) return project;
        return project->GetChildProject(child);
    }
};

}  // namespace

void InstallHourSchedulerLink() {
    static CHourSchedulerLink link;
    CDrawHourSelector::SetSchedulerLink(&link);
}
