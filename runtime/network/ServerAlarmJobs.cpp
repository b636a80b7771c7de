// The alarm rows job (kind 5).
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "runtime/network/NetworkServer.h"

void CNetSourceMonitor::RunAlarmRowsJob() {
    AlarmResult.Empty();
    SetJobDone(JobAlarmRows, true);
}
