// The user variable map, list and statistics jobs (kinds 1, 9, 10, 11, 14, 15).
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "runtime/network/NetworkServer.h"
#include "runtime/network/ServerProjectRequests.h"

void CNetSourceMonitor::RunUserVariableMapJob() {
    if (INetworkProject* project = Server->GetProjectLink())
        if (HasUser) project->BuildUserVariableMap(User);
    SetJobDone(JobUserVariableMap, true);
}

void CNetSourceMonitor::RunRuntimeStatisticsJob() {
    RuntimeStatisticsResult = RunStatisticsJob(GetProjectDoc(), JobRuntimeStatistics, StatisticsClients);
    SetJobDone(JobRuntimeStatistics, true);
}

void CNetSourceMonitor::RunScriptStatisticsJob() {
    ScriptStatisticsResult = RunStatisticsJob(GetProjectDoc(), JobScriptStatistics);
    SetJobDone(JobScriptStatistics, true);
}

void CNetSourceMonitor::RunLogicStatisticsJob() {
    LogicStatisticsResult = RunStatisticsJob(GetProjectDoc(), JobLogicStatistics);
    SetJobDone(JobLogicStatistics, true);
}

void CNetSourceMonitor::RunSchedulerListJob() {
    SchedulerListResult = ::RunSchedulerListJob(GetProjectDoc(), HasUser ? &User : nullptr, ListParameter);
    SetJobDone(JobSchedulerList, true);
}

void CNetSourceMonitor::RunVariableListJob() {
    VariableListResult = ::RunVariableListJob(GetProjectDoc(), HasUser ? &User : nullptr, ListParameter);
    SetJobDone(JobVariableList, true);
}
