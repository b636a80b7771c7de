// The project's alarms as the network server's sources watch them: the
// sources observe the alarm owner's thresholds (a child project that does
// not run by itself: its parent's).
#include "platform/platform.h"

#include "runtime/app/ProjectNetwork.h"

#include "runtime/alarms/AlarmManager.h"
#include "runtime/app/WdeDoc.h"

namespace {
CAlarmManager* AlarmsOf(CWdeDoc* project) {
    CWdeDoc* owner = project ? project->GetAlarmOwner() : nullptr;
    return owner ? owner->GetAlarmManager() : nullptr;
}
}  // namespace

void CProjectNetwork::RegisterAlarmObserver(CPropertyBaseUpdater* observer, std::deque<CAlarmThresholdObject*>* list) {
    CAlarmManager* alarms = AlarmsOf(m_project);
    if (!alarms) return;
    CThresholdList current;
    alarms->RegisterAlarmObserver(observer, list ? &current : nullptr);
    if (list) list->assign(current.begin(), current.end());
}

void CProjectNetwork::UnregisterAlarmObserver(CPropertyBaseUpdater* observer) {
    if (CAlarmManager* alarms = AlarmsOf(m_project)) alarms->UnregisterAlarmObserver(observer);
}

bool CProjectNetwork::HasSoundingAlarms(const CNetUser* user) {
    CAlarmManager* alarms = AlarmsOf(m_project);
    if (!alarms) return false;
    const CString name = user ? user->Name : CString();
    return alarms->HasSoundingAlarms(user ? &name : nullptr);
}
