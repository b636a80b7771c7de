// The project's lookups over its object lists and the acknowledge and reset
// of all its alarms. The lists themselves belong to their managers (alarms,
// events and scalings, schedulers).
#include "platform/platform.h"

#include "runtime/app/WdeDoc.h"

#include "runtime/alarms/AlarmManager.h"
#include "runtime/app/ProjectSchedulers.h"
#include "runtime/logic/schedulers/SchedulerManager.h"
#include "runtime/logic/schedulers/SchedulerObject.h"

CSchedulerObject* CWdeDoc::FindScheduler(const CString& name) {
    if (CSchedulerObject* running = FindProjectScheduler(*this, name)) return running;
    CSchedulerManager& schedulers = GetProjectSchedulers(*this);
    for (CSchedulerObject* definition : schedulers.Definitions)
        if (definition && definition->Name == name) return definition;
    return nullptr;
}

// A child project that does not run by itself hands its alarms to its parent.
CWdeDoc* CWdeDoc::GetAlarmOwner() {
    if (m_pParent && (m_runState.load() & RUNSTATE_RUNNING) == 0) return m_pParent->GetAlarmOwner();
    return this;
}

BOOL CWdeDoc::AckAllAlarms(const CString* user, const CString* areaFilter, bool markAll) {
    CWdeDoc* owner = GetAlarmOwner();
    return owner->m_pAlarms ? owner->m_pAlarms->AckAllAlarms(user, areaFilter, markAll) : FALSE;
}

BOOL CWdeDoc::ResetAllAlarms(const CString* user, const CString* areaFilter) {
    CWdeDoc* owner = GetAlarmOwner();
    return owner->m_pAlarms ? owner->m_pAlarms->ResetAllAlarms(user, areaFilter) : FALSE;
}

BOOL CWdeDoc::ResetAllAlarmStatistics(const CString* user, const CString* areaFilter) {
    CWdeDoc* owner = GetAlarmOwner();
    return owner->m_pAlarms ? owner->m_pAlarms->ResetAllAlarmStatistics(user, areaFilter) : FALSE;
}
