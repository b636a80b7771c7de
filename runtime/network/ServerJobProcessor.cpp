// The server's job processor: one queued job kind of a source per turn of a
// worker, and the reset after a job failed.
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "runtime/network/NetworkServer.h"
#include "runtime/network/NetworkStrings.h"

void CNetSourceMonitor::ProcessJob() {
    ServerJobKind kind;
    {
        std::lock_guard<std::mutex> lock(Server->JobLock());
        if (PendingJobs.empty()) return;
        kind = PendingJobs.front();
        PendingJobs.pop_front();
    }
    switch (kind) {
    case JobUserVariableMap: RunUserVariableMapJob(); break;
    case JobHistoricalLog: RunHistoricalLogJob(); break;
    case JobDataLoggerQuery: RunDataLoggerQueryJob(); break;
    case JobTraceQuery: RunTraceQueryJob(); break;
    case JobAlarmRows: RunAlarmRowsJob(); break;
    case JobOpenScreen: RunOpenScreenJob(); break;
    case JobScreenImage: RunScreenImageJob(); break;
    case JobRuntimeStatistics: RunRuntimeStatisticsJob(); break;
    case JobScriptStatistics: RunScriptStatisticsJob(); break;
    case JobLogicStatistics: RunLogicStatisticsJob(); break;
    case JobSchedulerList: RunSchedulerListJob(); break;
    case JobVariableList: RunVariableListJob(); break;
    case JobRecipe: RunRecipeJob(); break;
    default: break;  // 8, 12, 13 and anything else: no job
    }
}

void CNetSourceMonitor::ResetJobsAfterFailure() {
    {
        std::lock_guard<std::mutex> lock(Server->JobLock());
        Flags &= uint8_t(~Busy);
    }
    const CString error = GetServerText(IDS_NET_JOB_GENERIC_ERROR);
    // The query and alarm kinds that were asked for answer with the error;
    // every other kind starts afresh with its next request, so no request
    // stays pending for good.
    struct {
        ServerJobKind kind;
        CString* result;
    } answered[] = {{JobHistoricalLog, &HisLogResult},
                    {JobDataLoggerQuery, &DataLoggerResult},
                    {JobTraceQuery, &TraceResult},
                    {JobAlarmRows, &AlarmResult}};
    for (auto& a : answered) {
        *a.result = error;
        if (IsJobRequested(a.kind)) SetJobDone(a.kind, true);
    }
    for (ServerJobKind k : {JobUserVariableMap, JobOpenScreen, JobScreenImage, JobRuntimeStatistics,
                            JobScriptStatistics, JobLogicStatistics, JobSchedulerList, JobVariableList, JobRecipe})
        ClearJob(k);
    ScreenOpenFailed = false;
}
