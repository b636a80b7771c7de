// What the remote-access connector asks of the project's three log writers
// (data loggers, historical log, trace): the logs each one has, which each
// writer fills in, and the logs to export (nothing of a writer whose list
// is empty).
#pragma once

#include "platform/mfc/String.h"
#include "runtime/logging/DataLoggerManagerThread.h"

#include <vector>

struct RemoteLogsRequest {
    std::vector<DataLoggerLogDescriptor> DataLoggers, HistoricalLog, Trace;
};

struct RemoteLogExportRequest {
    // The quoted table names of the data loggers; the log names of the others.
    std::vector<CString> DataLoggers, HistoricalLog, Trace;
};
