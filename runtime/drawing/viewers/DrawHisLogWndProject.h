// What the historical-log and trace windows ask of the project document. The
// viewers sit below the application, so the project document answers through
// this interface, which the application installs at start; without it the
// default names apply, the historical log is read from no file and a child
// project is never found.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

class CWdeDoc;
class CDBVariableDoc;
class IInMemoryDatabase;

// Columns of the historical-log tables, in the tables' column order.
enum HisLogColumn : int {
    HISLOG_COL_TIME = 0,  // universal time
    HISLOG_COL_MSEC,  // milliseconds
    HISLOG_COL_LOCALTIME,  // local time
    HISLOG_COL_USER,
    HISLOG_COL_EVENT,  // event type text
    HISLOG_COL_EVENTNUM,  // event number
    HISLOG_COL_EVENTTEXT,  // sub-event-type column
    HISLOG_COL_DESC,
    HISLOG_COL_COMMENT,
    HISLOG_COL_DURATION,
    HISLOG_COL_UNIQUEID,
    HISLOG_COL_TRANSACTIONID,
    HISLOG_COL_COUNT
};

// The names and engine of a project's historical log, as the settings give
// them; an empty name stands for its default.
struct HisLogSqlNames {
    CString Columns[HISLOG_COL_COUNT];
    CString AlarmTable, DriverTable, SysTable;
    bool UseIMDB = false;
    // Every empty name takes its default.
    void ApplyDefaults();
};

// Columns of the trace tables, in the tables' column order.
enum TraceColumn : int {
    TRACE_COL_TIME = 0,
    TRACE_COL_MSEC,
    TRACE_COL_LOCALTIME,
    TRACE_COL_USER,
    TRACE_COL_ACTION,
    TRACE_COL_BEFORE,
    TRACE_COL_AFTER,
    TRACE_COL_VALUE,
    TRACE_COL_QUALITY,
    TRACE_COL_TIMESTAMP,
    TRACE_COL_VARNAME,
    TRACE_COL_VARGROUP,
    TRACE_COL_VARDESC,
    TRACE_COL_COUNT
};

struct TraceSqlNames {
    CString Columns[TRACE_COL_COUNT];
    bool UseIMDB = false;
    void ApplyDefaults();
    // The names and engine of a variable database's trace settings.
    static TraceSqlNames FromDatabase(const CDBVariableDoc& database);
};

class IHistoryViewerProject {
public:
    virtual ~IHistoryViewerProject() = default;
    // The historical-log settings of the project (names may be left empty).
    virtual void GetHisLogNames(CWdeDoc* project, HisLogSqlNames& names) = 0;
    // The SQL Server CE file of the project's historical log and the
    // password of the project user the settings name (empty when none).
    virtual CString GetHisLogConnection(CWdeDoc* project, CString& password) = 0;
    // The child project of that name; null when there is none.
    virtual CWdeDoc* GetChildProject(CWdeDoc* project, const CString& name) = 0;
    // A new connection of its own on the process's in-memory database, its
    // dates read year first; the caller deletes it. Null when no in-memory
    // database runs.
    virtual IInMemoryDatabase* CreateImdbConnection() = 0;
};

void InstallHistoryViewerProject(IHistoryViewerProject* project);
IHistoryViewerProject* GetHistoryViewerProject();

// The names of the project's historical log with the defaults filled in.
HisLogSqlNames GetHisLogSqlNames(CWdeDoc* project);
// The trace names of the project's variable database with the defaults
// filled in (the defaults alone without a database).
TraceSqlNames GetTraceSqlNames(CWdeDoc* project);
