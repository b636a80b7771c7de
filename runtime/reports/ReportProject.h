// IReportProject: what embedded reports ask of the project document, which
// sits above them. The application installs its implementation once at
// start; without one a report has no frames of its own and no data source.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"

class CDocTemplate;
class CReport;
class CWdeDoc;

// Where the project keeps its historical log, as a report reads it.
// How long a report waits for the writer's first check of a data logger's
// table (the table is made there when a logger has written nothing yet);
// past it the report reads what is there.
constexpr DWORD kReportTableWaitMs = 3000;

struct ReportHistoricalLog {
    bool inMemory = false;  // in the in-memory database, else a database file
    CString connectionString;  // the file's connection text
    CString password;  // of the historical log's user; empty when none
    // The three tables (the project's settings, or their defaults).
    CString systemTable, alarmTable, driverTable;
    // Column names (the project's settings, or their defaults).
    CString timeColumn, localTimeColumn, durationColumn, uniqueIdColumn;
};

// The counters of an alarm threshold, for the statistics columns.
struct ReportAlarmStatistics {
    COleDateTimeSpan totalTimeOn;
    DWORD numOn = 0, numAck = 0, numReset = 0;
};

class IReportProject {
public:
    virtual ~IReportProject() = default;
    // The embedded-report document template: frames in the main window
    // (false) or windows of their own (true); null when there is none.
    virtual CDocTemplate* GetReportTemplate(bool ownWindow) = 0;
    // A data logger of the project by name (data loggers first, then
    // recipes); null when the project has none of that name.
    virtual CReport* FindDataLogger(CWdeDoc* project, const CString& name) = 0;
    virtual ReportHistoricalLog GetHistoricalLog(CWdeDoc* project) = 0;
    // The statistics of the alarm threshold with that unique ID; false when
    // the project has none.
    virtual bool GetAlarmStatistics(CWdeDoc*, DWORD, ReportAlarmStatistics&) { return false; }
};

IReportProject* GetReportProject();
void SetReportProject(IReportProject* project);
