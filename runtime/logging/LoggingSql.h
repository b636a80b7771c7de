// Shared helpers of the data loggers' SQL work. The process's in-memory
// database is one connection whose current result belongs to whoever holds
// the statement lock, so that a writer's INSERT never replaces the result
// rows a recipe is reading.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/imdb/core/Connection.h"
#include "platform/com/Variant.h"

#include <functional>
#include <mutex>

class CSQLDatabase;
struct CSQLException;

std::recursive_mutex& ImdbStatementLock();

// The statement lock. Its holders' statements pass the marks of writers
// that wait for a table turn by turn (ImdbWithLockWait): such a writer
// needs the lock for its next turn.
class ImdbStatementGuard {
public:
    ImdbStatementGuard() : m_guard(ImdbStatementLock()) {}

private:
    std::lock_guard<std::recursive_mutex> m_guard;
    ImdbPassWaitingWriters m_pass;
};

class CImdbConnection;
// Runs one in-memory statement on connection c under the statement lock.
// `attempt` runs it and returns the engine's code (0: done). A table that
// another connection holds (a cursor left open) is tried once per turn and
// the statement lock given up between turns, as many turns as the engine
// would wait itself, so that while one table is stuck the writers of the
// other tables go on. A writer that the table's readers hold back keeps its
// mark between the turns, so that readers arriving meanwhile (but those of
// the statement lock's holders) wait behind it. A stop of the calling thread's writer ends the wait as
// the engine's bound does (plat::ScopedLockWait). The code of the last turn
// is returned.
long ImdbWithLockWait(CImdbConnection* c, const std::function<long()>& attempt);
// The same for statements of db that throw CSQLException* (ExecuteSQL, a
// record set opened and read): the failure of the last turn is thrown. A
// turn that failed may have run in part, so `run` starts afresh each turn.
// Statements of a SQL Server CE file run as they are, without the statement
// lock, which guards the in-memory connection only.
void ImdbRunWaiting(CSQLDatabase& db, const std::function<void()>& run);

// The text of a failure of the SQL layer.
CString SqlErrorText(const CSQLException* e);
// Whether the failure is the statement's own values, which the table refuses
// whenever they come (a unique key taken, a value its column cannot take, a
// text or value too long), not the database's state (away, locked, a full
// disk, out of memory), which passes.
bool RefusedForGood(const CSQLException* e);
// Runs one statement; false with the failure's text in error, and in
// forGood whether the table refuses the statement for good (RefusedForGood).
bool ExecLogged(CSQLDatabase& db, const CString& statement, CString* error = nullptr, bool* forGood = nullptr);
// The same for a statement with "?" parameters on a SQL Server CE file.
bool ExecLogged(CSQLDatabase& db, const CString& statement, const VARIANT* values, int count, CString* error,
                bool* forGood = nullptr);
// Whether a writer may wait on for another process's lock on its database:
// always while it runs; once its stop began, for the first half of the
// stop's bound only, so that the rest is left for the overflow files.
bool StopAllowsLockWait(bool stopping, DWORD stopTick, DWORD stopTimeoutMs);

// A write that failed because the folder of `file` is full or read-only:
// true when that is so. The first time for a folder one line says which
// folder and why; callers then leave out their own line for every table and
// every try. `reason`, the engine's text of the first failure, goes into
// the line.
bool ReportFolderRefusal(const CString& file, const CString& reason = CString());
// A write into the folder of `file` succeeded.
void FolderWritable(const CString& file);

class CImdbHandle;
// Writes an in-memory table to its file (SaveIMDBTableToFile). A failure is
// said once until a save of that file works again, the folder's refusal
// when it is full or read-only, else the engine's error with the file; the
// save that works after failures says so. The rows stay in memory for the
// caller's next try.
BOOL SaveTableFileSaid(CImdbHandle* handle, const CString& table, const CString& file, BOOL cipher, char16_t separator,
                       char16_t endOfLine, BOOL header);

// "COMMIT failed" with the engine's reason, read before anything else runs
// on the connection.
CString CommitFailedText(const CSQLDatabase& db);

// The age purge of a log table: the condition on its time column that picks
// the rows older than keepDays. The age counts from the table's newest row
// when that is older than now, so that a clock stepped forward (or wrong at
// start) keeps the history; with fromNewest false it counts from now.
class COleDateTime;
CString AgePurgeCondition(CSQLDatabase& db, bool inMemory, const CString& table, const CString& timeColumn,
                          const COleDateTime& now, double keepDays, bool fromNewest = true);
// The OLE date of the table's newest row older than `before` (newest true)
// or of its oldest row at or after it (newest false); 0 when there is none
// or it cannot be read.
using RowTimeQuery = std::function<double(double before, bool newest)>;
RowTimeQuery TableRowTimes(CSQLDatabase& db, bool inMemory, const CString& table, const CString& timeColumn);

// Watches the age purges of one table for a clock that would make the whole
// history old at once. At the first purge of a run (before the run has
// written a row into the table) the rows are those written before this
// start: a clock ahead of all of them by more than the keep time, or kept
// rows that begin after a gap longer than the keep time (a clock that
// stepped forward in an earlier run of this period), is logged. While
// running, a step forward by more than the keep time (more wall-clock time
// passed than the machine's own ticks say) is logged too. In each case the
// age counts, for one purge period, from the time before the step, so that
// a clock set wrong loses no history; a clock set back ends the wait.
class ClockStepHold {
public:
    // At a purge that is due: true with *from, the time the age counts from,
    // while the hold lasts.
    bool Holds(const CString& table, double nowDays, double keepDays, double periodDays, const RowTimeQuery& rows,
               double* from);

private:
    void Hold(double from, double stepAt, double until);
    bool m_seen = false, m_holding = false;
    double m_lastDate = 0, m_from = 0, m_stepAt = 0, m_until = 0;
    unsigned long long m_lastTick = 0;
};

// The UTC time of the table's newest row; false when it has none or it
// cannot be read.
bool NewestRowTime(CSQLDatabase& db, bool inMemory, const CString& table, const CString& timeColumn,
                   COleDateTime& newest);

// The local time minus the station's offset from UTC (milliseconds kept).
SYSTEMTIME ToUtc(const SYSTEMTIME& local);
// A date value: for SQL Server CE files the day number they keep (days since
// 1900-01-01) to the millisecond at full precision, for the in-memory
// database its date text; kind receives how the builder must add it.
CString DateValue(const SYSTEMTIME& time, bool inMemory, int& kind);
// The day number of DateValue for a SQL Server CE file.
double DateDays(const SYSTEMTIME& time);
template <class Builder>
void AddDateValue(Builder& builder, const CString& column, const SYSTEMTIME& time, bool inMemory) {
    int kind = SQL_VALUE_LITERAL;
    const CString text = DateValue(time, inMemory, kind);
    builder.AddValue(column, text, kind);
}
class CDBVariableObj;
// Whether a value of the variable goes into a table as quoted text: texts,
// arrays and structures, bits unless the settings store them as booleans,
// and the values of a missing variable.
bool QuotedVariableType(CDBVariableObj* variable);
// The same rule for a variable type code.
bool QuotedVariableTypeCode(BYTE type);
// The text of a variant for a table: reals with every digit (or the
// configured significant digits), nothing for a real that is not finite.
CString LoggerValueText(const VARIANT& value);
// A field of the current row as text; reals keep every digit (the record
// set's own text rounds them).
class CSQLRecordset;
CString RecordsetValueText(CSQLRecordset& rs, int column);
