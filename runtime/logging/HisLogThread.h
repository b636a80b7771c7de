// CHisLogThread: the historical-log writer of a running project. The event
// log hands it every event meant for the history; the writer serves the
// events' output-window and spooler targets in arrival order, sorts them by
// type and writes them in batches into the alarm, driver and system tables
// of a SQL Server CE file or of the in-memory database. Events the database
// does not take go to an overflow file beside the tables, which is written
// back into the table, in order, once the database takes rows again.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"
#include "runtime/logging/FailureRuns.h"
#include "runtime/logging/HisLogEntry.h"
#include "runtime/logging/HistoryWriterThread.h"

#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// The columns, in table order.
enum HisLogColumn : int {
    HISLOG_COL_TIME,
    HISLOG_COL_MSEC,
    HISLOG_COL_LOCALTIME,
    HISLOG_COL_USER,
    HISLOG_COL_EVENT,
    HISLOG_COL_EVENTNUM,
    HISLOG_COL_EVENTTEXT,
    HISLOG_COL_DESCRIPTION,
    HISLOG_COL_COMMENT,
    HISLOG_COL_DURATION,
    HISLOG_COL_UNIQUEID,
    HISLOG_COL_TRANSACTIONID,
    HISLOG_COLUMNS
};

enum HisLogTable : int { HISLOG_ALARMS, HISLOG_DRIVERS, HISLOG_SYSTEM, HISLOG_TABLES };

// Thread messages of the reset commands: empty the alarm, system, driver table.
enum : UINT {
    WM_HISLOG_RESET_ALARMS = 0x511,
    WM_HISLOG_RESET_SYSMSGS = 0x512,
    WM_HISLOG_RESET_DRIVERS = 0x513,
};

// What the writer needs of its project document.
class IHisLogProject {
public:
    virtual ~IHisLogProject() = default;
    // The output-window and spooler targets of an event (the writer's thread).
    virtual void ServeEntry(const CHisLogEntry& entry) = 0;
    // A "System" event of the project (type 30006) for the targets.
    virtual void AddSysLogMessage(const CString& text, UINT targets) = 0;
    // The password of the enabled project user of that name; never logged.
    virtual bool FindUserPassword(const CString& user, CString& password) = 0;
};

// The settings the document hands the writer before it runs.
struct CHisLogSettings {
    bool UseIMDB = false;
    UINT MaxError = 3, MaxNumberTrans = 5, MaxCacheBeforeFlush = 32767;
    LONG DefVarCharPrecision = 255;
    CString ConnectionString, User;
    // Table order; empty = the default name.
    CString Columns[HISLOG_COLUMNS];
    CString Tables[HISLOG_TABLES];
    // Keep-times of the alarm, driver and system table.
    LONG AgeDays[HISLOG_TABLES] = {180, 180, 180}, AgeHours[HISLOG_TABLES] = {}, AgeMinutes[HISLOG_TABLES] = {};
    bool IMDBSharedTable = true, IMDBSaveColumnName = true, IMDBExportXMLTable = false, IMDBExportCSVTable = false,
         IMDBCryptFile = false;
    UINT SecWriteBehindDelay = 10, MaxRecordsNumber = 0;
    char16_t cIMDBDelimiter = 0, cIMDBEndOfLine = 0;
    // The project's log folder (ending in a separator) and its project file.
    CString LogPath, ProjectFile;
};

// Default names and the table of an event type.
CString GetHisLogDefaultColumnName(int column);
CString GetHisLogDefaultTableName(int table);
int GetHisLogTableOfType(DWORD type);

class CHisLogThread : public CHistoryWriterThread, public CHistoryWriterClock<CHisLogThread>, public IHisLogQueue {
    DECLARE_DYNCREATE(CHisLogThread)
    DECLARE_THREAD_MESSAGE_MAP()
public:
    CHisLogThread();
    ~CHisLogThread() override;

    BOOL OnIdle(LONG count) override;

    // ---- Any thread.
    bool AddEntry(CHisLogEntry&& entry) override;
    // Posts a reset message; the user is named in the audit line.
    BOOL PostReset(UINT message, const CString& user);
    size_t PendingEntries();

    // ---- The writer's own thread (tests drive these directly).
    // Names, maps and the in-memory tables; InitInstance calls it.
    BOOL Prepare() override;
    BOOL RunCycle() override;
    BOOL ProcessQueue();
    void WriteEntries(std::deque<CHisLogEntry>& queue);
    void HandleWriteError(DWORD type, const CString& error, std::deque<CHisLogEntry>& queue);
    // Appends the queue to the table's overflow file; a line leaves the
    // queue only once it is in the file. TRUE when the queue is empty.
    bool FlushToFile(DWORD type, std::deque<CHisLogEntry>& queue);
    // Writes the table's overflow file back into the table; TRUE when no file
    // is left.
    bool ReplayOverflowFile(int table, CString& error);
    CString GetOverflowFilePath(int table) const;
    BOOL CheckTable(int table);
    void PurgeByAge(DWORD type);
    void TrimByCount(int table);
    void SetTableModified(int table, bool on);
    BOOL SaveTableFiles(int table, bool quiet);
    BOOL CheckWriteBehind(int table);
    void ClearTable(int table, const CString& user);
    void ServeRequests() override;
    UINT GetErrorCount(DWORD type);
    const CString& GetTableName(int table) const { return m_tables[table]; }
    const CString& GetColumnName(int column) const { return m_columns[column]; }

    // One text per line of the overflow file.
    CString FormatLine(const CHisLogEntry& entry) const;

    IHisLogProject* Document = nullptr;
    CHisLogSettings Settings;
    // The last opening of its database failed (_SysVar_:HisLogODBCStatus).
    std::atomic<bool> OpenFailed{false};
    CString Password;  // of Settings.User; never logged

protected:
    bool InMemory() const override { return Settings.UseIMDB; }
    const char* ThreadName() const override { return "shmi-hislog"; }
    CString QueueName() const override { return u"historical log"; }
    size_t WaitingEntries() override { return PendingEntries(); }
    void ReportStopLost(size_t lost) override;
    const std::vector<CString>& ExportNames(const TrelviUtils::IO::LogExportRequest& request) const override {
        return request.HistoricalLogNames;
    }
    void SaveModifiedTables() override;

private:
    void OnResetAlarms(WPARAM, LPARAM);
    void OnResetSysMsgs(WPARAM, LPARAM);
    void OnResetDrivers(WPARAM, LPARAM);
    void Reset(UINT message, int table);
    bool EnsureOpen(CString& error) override;
    CString BuildInsert(int table, const CHisLogEntry& entry, const SYSTEMTIME& local) const;
    CString TextType(LONG width) const;
    CString TableFilePath(int table, const char16_t* extension) const;
    void LogEvent(const CString& text, UINT targets);

    std::deque<CHisLogEntry> m_incoming;
    std::deque<CHisLogEntry> m_work;
    std::map<DWORD, std::deque<CHisLogEntry>> m_typeQueues;
    std::list<DWORD> m_roundRobin;
    std::map<DWORD, UINT> m_errorCounts;
    std::map<DWORD, DWORD> m_lastErrorTick;
    std::map<DWORD, COleDateTime> m_lastPurge;
    CString m_columns[HISLOG_COLUMNS];
    CString m_tables[HISLOG_TABLES];
    std::set<int> m_checkedTables;
    DWORD m_modifiedTick[HISLOG_TABLES] = {};
    // A table whose writes keep failing: its failure is said once (again
    // only for another error text) and its end with the count.
    FailureRuns<int> m_failureRuns;
    bool m_writeFailed = false;
    void EndFailureRun(int table);
};
