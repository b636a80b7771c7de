// The historical-log, data-logger and trace query jobs (kinds 2, 3, 4).
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "runtime/network/NetworkServer.h"
#include "runtime/network/NetworkStrings.h"
#include "runtime/network/ServerJobClient.h"

NetJobClient MakeJobClient(CNetSourceMonitor* s) {
    NetJobClient client;
    client.project = s->GetProjectDoc();
    client.user = s->HasUser ? &s->User : nullptr;
    client.clientType = s->ClientType;
    client.viewSettings = s->Has(CNetSourceMonitor::ViewSettingsReceived);
    client.text = [s](UINT id) {
        UINT own = 0;
        switch (id) {
        case IDS_NETJOB_HISLOG_OPEN_FAILED:
        case IDS_NETJOB_DLR_OPEN_FAILED:
        case IDS_NETJOB_TRACE_OPEN_FAILED: own = IDS_NET_JOB_DB_OPEN_FAILED; break;
        case IDS_NETJOB_HISLOG_DB_ERROR:
        case IDS_NETJOB_DLR_DB_ERROR:
        case IDS_NETJOB_TRACE_DB_ERROR: own = IDS_NET_JOB_DB_ERROR; break;
        case IDS_NETJOB_HISLOG_NO_ROWS:
        case IDS_NETJOB_DLR_NO_ROWS:
        case IDS_NETJOB_TRACE_NO_ROWS: own = IDS_NET_JOB_NO_MESSAGES; break;
        case IDS_NETJOB_NO_DLR: own = IDS_NET_JOB_NO_DATALOGGER; break;
        case IDS_NETJOB_NO_ALARM: own = IDS_NET_JOB_NO_ALARM; break;
        case IDS_NETJOB_GENERIC_ERROR: own = IDS_NET_JOB_GENERIC_ERROR; break;
        default: return CString();
        }
        return s->GetServerText(own);
    };
    return client;
}

void CNetSourceMonitor::RunHistoricalLogJob() {
    HisLogResult = RunHisLogJob(MakeJobClient(this), HisLogParameters, HisLogMaxRows);
    SetJobDone(JobHistoricalLog, true);
}

void CNetSourceMonitor::RunDataLoggerQueryJob() {
    DataLoggerResult = RunDataLoggerJob(MakeJobClient(this), DataLoggerParameters, DataLoggerMaxRows);
    SetJobDone(JobDataLoggerQuery, true);
}

void CNetSourceMonitor::RunTraceQueryJob() {
    TraceResult = RunTraceJob(MakeJobClient(this), TraceParameters, TraceMaxRows);
    SetJobDone(JobTraceQuery, true);
}
