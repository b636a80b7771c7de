// The user variable map, list and statistics jobs (kinds 1, 9, 10, 11, 14, 15).
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "runtime/network/NetworkServer.h"

void CNetSourceMonitor::RunUserVariableMapJob() {
    if (INetworkProject* project = Server->GetProjectLink())
        if (HasUser) project->BuildUserVariableMap(User);
    SetJobDone(JobUserVariableMap, true);
}

void CNetSourceMonitor::RunRuntimeStatisticsJob() {
    RuntimeStatisticsResult.Empty();
    SetJobDone(JobRuntimeStatistics, true);
}

void CNetSourceMonitor::RunScriptStatisticsJob() {
    ScriptStatisticsResult.Empty();
    SetJobDone(JobScriptStatistics, true);
}

void CNetSourceMonitor::RunLogicStatisticsJob() {
    LogicStatisticsResult.Empty();
    SetJobDone(JobLogicStatistics, true);
}

void CNetSourceMonitor::RunSchedulerListJob() {
    SchedulerListResult.Empty();
    SetJobDone(JobSchedulerList, true);
}

void CNetSourceMonitor::RunVariableListJob() {
    VariableListResult.Empty();
    SetJobDone(JobVariableList, true);
}
