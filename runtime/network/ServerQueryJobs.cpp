// The historical-log, data-logger and trace query jobs (kinds 2, 3, 4).
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "runtime/network/NetworkServer.h"

// Completes three query jobs without running a query: each empties its own result first and then
// reports done, so no earlier result outlasts the job.
void CNetSourceMonitor::RunHistoricalLogJob() {
    HisLogResult.Empty();
    SetJobDone(JobHistoricalLog, true);
}

void CNetSourceMonitor::RunDataLoggerQueryJob() {
    DataLoggerResult.Empty();
    SetJobDone(JobDataLoggerQuery, true);
}

void CNetSourceMonitor::RunTraceQueryJob() {
    TraceResult.Empty();
    SetJobDone(JobTraceQuery, true);
}
