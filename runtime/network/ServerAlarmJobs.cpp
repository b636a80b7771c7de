// The alarm rows job (kind 5).
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/network/NetworkServer.h"
#include "runtime/network/NetworkStrings.h"
#include "runtime/network/ServerProjectRequests.h"

void CNetSourceMonitor::RunAlarmRowsJob() {
    netjobs::AlarmClient client;
    client.clientType = ClientType;
    client.version = ClientVersion;
    client.clientUtcOffset = ClientUTCOffset;
    client.stationUtcOffset = GetGlobalData().m_nUTCOffsetMinutes;
    const CNetUser* user = HasUser ? &User : nullptr;
    CWdeDoc* project = GetProjectDoc();
    INetProjectServices* services = GetNetProjectServices();
    CString result = ::RunAlarmRowsJob(
        project, NetAlarmQueues{AlarmQueueLock, AlarmQueue, ChangedAlarmLock, ChangedAlarms, AlarmsInProgress},
        AlarmListMode, AlarmCountOrId, client,
        [this](CAlarmThresholdObject* t) { return MatchesAlarmFilter(t) != FALSE; },
        GetServerText(IDS_NET_JOB_NO_ALARM),
        [&](CAlarmThresholdObject* t) { return services && services->CanReadAlarm(project, t, user); });
    AlarmResult = result;
    SetJobDone(JobAlarmRows, true);
}
