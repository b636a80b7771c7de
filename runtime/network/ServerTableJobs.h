// The table jobs of the network server: the historical-log, data-logger and
// trace queries and the recipe operations. Each run opens its own database
// connection, builds its statement from the request read into the table's
// own columns and values (ServerSqlFilter), reads the rows and returns the
// result text; nothing outlives the run. What they need of the project, the
// tables' names and where the tables live, comes through
// INetTableServices, which the project document implements.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <cstdint>
#include <functional>
#include <vector>

class CWdeDoc;
class IInMemoryDatabase;
struct CNetUser;

// Where a table lives: the in-memory database, or a SQL Server CE file with
// the password of the project user its settings name.
struct NetTableStore {
    bool inMemory = false;
    CString file, password;
};

// The historical log: its twelve column names in table order and its three
// tables (empty names stand for the defaults).
struct NetHisLogTables {
    CString columns[12];
    CString sysTable, alarmTable, driverTable;
    NetTableStore store;
    void ApplyDefaults();
};

// The trace database: its thirteen column names in table order.
struct NetTraceTables {
    CString columns[13];
    NetTableStore store;
    void ApplyDefaults();
};

// A data logger or recipe definition.
struct NetLoggerDefinition {
    struct Column {
        CString name, qualityName, timeStampName, updatesName;
        bool quality = false, timeStamp = false, updates = false, recipeIndex = false;
        // The write access levels of the column's variable (0: everyone).
        uint32_t writeMask = 0;
    };
    CString table;
    bool recipe = false;
    NetTableStore store;
    CString timeCol, msecCol, localCol, userCol, reasonCol;
    std::vector<Column> columns;
    // Every column of the table in table order.
    std::vector<CString> TableColumns() const;
    void ApplyDefaults();
};

class INetTableServices {
public:
    virtual ~INetTableServices() = default;
    virtual bool GetHisLogTables(CWdeDoc* project, NetHisLogTables& tables) = 0;
    // The trace names, and the trace table of the named variable (its
    // TraceTableName setting, else its name with ":" as "_"). False when the
    // project has no such variable or the user may not read it.
    virtual bool GetTraceTable(CWdeDoc* project, const CNetUser* user, const CString& variable, NetTraceTables& tables,
                               CString& table) = 0;
    // The data logger or recipe of that name (data loggers first).
    virtual bool FindLoggerDefinition(CWdeDoc* project, const CString& name, NetLoggerDefinition& definition) = 0;
    // A new connection of its own on the process's in-memory database, dates
    // year first; the caller deletes it. Null when none runs.
    virtual IInMemoryDatabase* CreateImdbConnection() = 0;
};

void InstallNetTableServices(INetTableServices* services);
INetTableServices* GetNetTableServices();

// The server texts the jobs answer with.
enum : UINT {
    IDS_NETJOB_HISLOG_OPEN_FAILED = 769,
    IDS_NETJOB_HISLOG_DB_ERROR = 770,
    IDS_NETJOB_HISLOG_NO_ROWS = 771,
    IDS_NETJOB_DLR_OPEN_FAILED = 791,
    IDS_NETJOB_TRACE_OPEN_FAILED = 792,
    IDS_NETJOB_DLR_DB_ERROR = 793,
    IDS_NETJOB_DLR_NO_ROWS = 794,
    IDS_NETJOB_TRACE_DB_ERROR = 795,
    IDS_NETJOB_TRACE_NO_ROWS = 796,
    IDS_NETJOB_NO_DLR = 797,
    IDS_NETJOB_NO_ALARM = 800,
    IDS_NETJOB_GENERIC_ERROR = 802,
};
// The program's English text of a job text id.
CString NetJobDefaultText(UINT id);

// What a job knows of its client.
struct NetJobClient {
    CWdeDoc* project = nullptr;
    const CNetUser* user = nullptr;
    int clientType = 0;
    bool viewSettings = false;
    // The server text of an id in the client's language; empty or unset:
    // the program's own text.
    std::function<CString(UINT)> text;
    CString Text(UINT id) const;
};

CString RunHisLogJob(const NetJobClient& client, const CString& parameters, uint32_t maxRows);
CString RunDataLoggerJob(const NetJobClient& client, const CString& parameters, uint32_t maxRows);
CString RunTraceJob(const NetJobClient& client, const CString& parameters, uint32_t maxRows);
// The record a write or delete changed: the recipe's name and its table
// as the statements name it; an empty name when nothing changed.
struct NetRecipeChange {
    CString recipe, table;
};
// operation: 1 list, 2 load, 3 write, other delete. A write or delete
// needs a logged-on client whose user may write every variable of the
// recipe.
CString RunRecipeJob(const NetJobClient& client, const CString& parameters, int32_t operation,
                     NetRecipeChange* change = nullptr);
// The client may change the recipe's stored rows.
bool MayWriteRecipe(const NetJobClient& client, const NetLoggerDefinition& recipe);

// The statements of the jobs (built before any statement runs); false with
// the reason when the request does not read into the table's columns.
bool BuildHisLogStatement(const NetHisLogTables& tables, const CString& parameters, CString& sql, CString& why);
bool BuildTraceStatement(const NetTraceTables& tables, const CString& table, const CString& parameters, CString& sql,
                         CString& why);
// selectList and utcColumn tell the row form (utcColumn: result position,
// -1 none).
bool BuildDataLoggerStatement(const NetLoggerDefinition& definition, const CString& parameters, CString& sql,
                              bool& selectList, int& utcColumn, CString& why);
