// The hour selector's view of the project's schedulers: the packed week
// plan of a scheduler of the plan kind, read and merged under the
// scheduler's item lock, the plan file written after a merge, and the
// active user's write right on the scheduler.
#include "platform/platform.h"

#include "runtime/app/HourSchedulerLink.h"

#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/datawnd/DrawHourSelector.h"
#include "runtime/logic/schedulers/SchedulerObject.h"

#include <cstring>
#include <mutex>

namespace {

CSchedulerObject* PlanScheduler(CWdeDoc* project, const CString& name) {
    if (!project || name.IsEmpty()) return nullptr;
    CSchedulerObject* scheduler = project->FindScheduler(name);
    return scheduler && scheduler->Type.load() == enum_ST_PLAN ? scheduler : nullptr;
}

class CHourSchedulerLink : public IHourSchedulerLink {
public:
    bool ReadPlan(CWdeDoc* project, const CString& name, bool holidays, BYTE* packed, bool& hasHolidays) override {
        CSchedulerObject* scheduler = PlanScheduler(project, name);
        if (!scheduler) return false;
        std::lock_guard guard(scheduler->ItemLock);
        std::memcpy(packed, holidays ? scheduler->HolidayPlan : scheduler->Plan, kHourPlanPackedBytes);
        hasHolidays = scheduler->HasOption(CSchedulerObject::OPT_HAS_HOLIDAYS);
        return true;
    }
    bool WritePlan(CWdeDoc* project, const CString& name, bool holidays, const CHourWeekPlan& plan) override {
        CSchedulerObject* scheduler = PlanScheduler(project, name);
        if (!scheduler) return false;
        // The merge and the file under one hold of the lock: the scheduler
        // thread never evaluates, nor another writer stores, a half-merged
        // plan, and the file holds exactly the plan that runs.
        std::lock_guard guard(scheduler->ItemLock);
        plan.PackInto(holidays ? scheduler->HolidayPlan : scheduler->Plan);
        return scheduler->SavePlanFile() != FALSE;
    }
    bool CanWrite(CWdeDoc* project, const CString& name) override {
        CSchedulerObject* scheduler = PlanScheduler(project, name);
        if (!scheduler) return false;
        CUserManager* users = project->GetUserManager();
        if (!users)
            if (CWdeDoc* root = project->GetRootDocument()) users = root->GetUserManager();
        // Without a user manager there is no password management to ask.
        return !users || users->CheckAccessMask(scheduler->AccessLevelWrite);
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
