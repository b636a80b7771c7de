// CTraceDBThread: the trace writer of a running variable database. Every
// change of a traced variable reaches it as a CTraceDBEntry; the writer
// groups the entries by variable and writes them in batches into the
// variable's table (or the table several variables share), in a SQL Server
// CE file or in the in-memory database. Entries the database does not take
// go to an overflow file in the DATA folder, which is written back into the
// table, in order, once the database takes rows again.
#pragma once

#include "platform/win32/Types.h"
#include "platform/com/Variant.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"
#include "runtime/logging/FailureRuns.h"
#include "runtime/logging/HistoryWriterThread.h"
#include "runtime/rtdb/DBConnections.h"
#include "runtime/rtdb/DBVarDoc.h"

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class CDBVariableObj;
namespace rtdb {
struct TraceEntry;
}

enum : UINT {
    WM_TRACEDB_DELETEVAR = 0x0559,
    WM_TRACEDB_DELETEALL = 0x055A,
};

// The columns, in table order.
enum TraceColumn : int {
    TRACE_COL_TIME,
    TRACE_COL_MSEC,
    TRACE_COL_LOCALTIME,
    TRACE_COL_USER,
    TRACE_COL_ACTION,
    TRACE_COL_BEFORE,
    TRACE_COL_AFTER,
    TRACE_COL_VALUE,
    TRACE_COL_QUALITY,
    TRACE_COL_TIMESTAMP,
    TRACE_COL_TAGNAME,
    TRACE_COL_GROUP,
    TRACE_COL_DESCRIPTION,
    TRACE_COLUMNS,
    TRACE_BASIC_COLUMNS = TRACE_COL_TIMESTAMP
};

CString GetTraceDefaultColumnName(int column);

struct CTraceDBEntry {
    CTraceDBEntry();
    CTraceDBEntry(const CTraceDBEntry& other);
    CTraceDBEntry& operator=(const CTraceDBEntry& other);
    virtual ~CTraceDBEntry();

    CDBVariableObj* Variable = nullptr;
    SYSTEMTIME Time{};
    CString User, Action;
    VARIANT Before, After, Value;
    WORD Quality = 0;
    SYSTEMTIME TimeStamp{};
    CString TagName, Group, Description;
};

// What an entry holds in memory, for the bound of the writer's queues.
size_t QueuedBytes(const CTraceDBEntry& entry);

// What the writer needs of the project around it.
class ITraceProject {
public:
    virtual ~ITraceProject() = default;
    // An event of the project's log (30006 "System") for the targets.
    virtual void AddSysLogMessage(const CString& text, UINT targets) = 0;
};

// The settings the variable database hands the writer.
struct CTraceWriterSettings {
    CTraceDBSettings Trace;
    CString ConnectionString, Password;  // the password is never logged
    CString DataPath;  // the DATA folder, ending in a separator
    CString ProjectFile;
    UINT ProjectBuild = 1084;  // the build the project was saved with
};

class CTraceDBThread : public CHistoryWriterThread,
                       public CHistoryWriterClock<CTraceDBThread>,
                       public rtdb::ITraceWriterStatus {
    DECLARE_DYNCREATE(CTraceDBThread)
    DECLARE_THREAD_MESSAGE_MAP()
public:
    CTraceDBThread();
    ~CTraceDBThread() override;

    BOOL OnIdle(LONG count) override;

    // ---- Any thread.
    BOOL AddEntry(CDBVariableObj* variable, const CString& user, const CString& action, const VARIANT* before,
                  const VARIANT* after, const VARIANT* value, WORD quality, SYSTEMTIME timeStamp,
                  const CString& tagName, const CString& group, const CString& description);
    BOOL AddEntry(const rtdb::TraceEntry& entry);
    // Posts a deletion message; the user is named in the audit line.
    BOOL PostDelete(UINT message, CDBVariableObj* variable, const CString& user);
    // The incoming queue and the working list (_SysVar_:PendingTraceEntries).
    size_t PendingEntries();
    size_t QueuedEntries();
    std::atomic<bool> OpenFailed{false};  // _SysVar_:TraceODBCStatus
    bool TraceOpenFailed() const override { return OpenFailed.load(); }
    ULONG PendingTraceEntries() override { return ULONG(PendingEntries()); }

    // ---- The writer's own thread (tests drive these directly).
    BOOL Prepare() override;
    BOOL RunCycle() override;
    BOOL ProcessQueue();
    void WriteEntries(std::deque<CTraceDBEntry>& queue);
    void HandleWriteError(CDBVariableObj* variable, const CString& error, std::deque<CTraceDBEntry>& queue);
    bool FlushToFile(CDBVariableObj* variable, std::deque<CTraceDBEntry>& queue);
    bool ReplayOverflowFile(CDBVariableObj* variable, const CString& table, CString& error);
    CString GetOverflowFilePath(CDBVariableObj* variable) const;
    CString FormatLine(const CTraceDBEntry& entry) const;
    CString GetTableName(CDBVariableObj* variable) const;
    // The marker that the tables of an older project have been upgraded.
    CString GetUpgradeMarkerPath() const;
    bool IsUpgradeDue() const;
    void CheckTable(const CString& table, CDBVariableObj* variable);
    void PurgeByAge(CDBVariableObj* variable, const CString& table);
    void TrimByCount(const CString& table);
    void SetTableModified(const CString& table, bool on);
    BOOL SaveTableFiles(const CString& table);
    BOOL CheckWriteBehind(const CString& table);
    void DeleteVariableTrace(CDBVariableObj* variable, const CString& user);
    void DeleteAllTraces(const CString& user);
    void ServeRequests() override;
    UINT GetErrorCount(CDBVariableObj* variable);
    const CString& GetColumnName(int column) const { return m_columns[column]; }
    // The value type of a table (eVariableType) as the traced variables give it.
    BYTE GetTableValueType(const CString& table, CDBVariableObj* variable) const;
    CString ValueSqlType(BYTE type) const;

    CDBVariableDoc* Database = nullptr;
    ITraceProject* Project = nullptr;
    std::unique_ptr<ITraceProject> OwnedProject;
    CTraceWriterSettings Settings;

protected:
    bool InMemory() const override { return Settings.Trace.UseRoDuvariDI != 0; }
    const char* ThreadName() const override { return "shmi-trace"; }
    CString QueueName() const override { return u"trace"; }
    size_t WaitingEntries() override { return PendingEntries() + QueuedEntries(); }
    void ReportStopLost(size_t lost) override;
    const std::vector<CString>& ExportNames(const TrelviUtils::IO::LogExportRequest& request) const override {
        return request.TraceNames;
    }
    void SaveModifiedTables() override;

private:
    void OnDeleteVariableTrace(WPARAM variable, LPARAM);
    void OnDeleteAllTraces(WPARAM, LPARAM);
    bool EnsureOpen(CString& error) override;
    CString BuildInsert(const CString& table, const CTraceDBEntry& e) const;
    void AddValueColumn(class CSQLInsert& insert, int column, const VARIANT& value, CDBVariableObj* variable,
                        bool textTable) const;
    CString TableFilePath(const CString& table, const char16_t* extension) const;
    void LogEvent(const CString& text, UINT targets);
    UINT FlushLimit() const;

    std::deque<CTraceDBEntry> m_incoming, m_work;
    std::map<CDBVariableObj*, std::deque<CTraceDBEntry>> m_queues;
    std::list<CDBVariableObj*> m_rotation;
    std::map<CDBVariableObj*, UINT> m_errorCounts;
    std::map<CDBVariableObj*, CString> m_lastErrors;
    // A variable whose writes keep failing: said once (again only for
    // another error text), its end with the count.
    FailureRuns<CDBVariableObj*> m_failureRuns;
    bool m_writeFailed = false;
    std::map<CDBVariableObj*, COleDateTime> m_lastPurge;
    std::map<CDBVariableObj*, DWORD> m_lastErrorTick;
    std::vector<CString> m_preparedTables;
    std::map<CString, BYTE> m_valueTypes;
    std::map<CString, DWORD> m_modified;
    CString m_columns[TRACE_COLUMNS];
};

// Makes, fills and starts the trace writer of a started database (null when
// it has no traced variable, the file cannot be opened or the thread cannot
// be made). The caller keeps it and stops it with the database.
CTraceDBThread* StartTraceDBThread(CDBVariableDoc& database, ITraceProject* project);
// Installs the trace writer into the variable database (once at start).
void InstallTraceWriter();
