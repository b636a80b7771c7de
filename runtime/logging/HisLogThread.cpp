// The historical-log writer: queues, batches, errors, the overflow file,
// the tables and their maintenance, the reset messages and the remote log
// services.
#include "platform/platform.h"

#include "runtime/logging/HisLogThread.h"

#include "platform/adoce/AdoCe.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/logging/HistoryFiles.h"
#include "runtime/logging/HistoryStrings.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/LoggingStrings.h"

#include <algorithm>
#include <utility>

// Resets arrive as thread messages, so tables are emptied on the writer's own thread, the one that
// also runs the cycle.
IMPLEMENT_DYNCREATE(CHisLogThread, CHistoryWriterThread)

BEGIN_THREAD_MESSAGE_MAP(CHisLogThread, CHistoryWriterThread)
ON_THREAD_MESSAGE(WM_HISLOG_RESET_ALARMS, OnResetAlarms)
ON_THREAD_MESSAGE(WM_HISLOG_RESET_SYSMSGS, OnResetSysMsgs)
ON_THREAD_MESSAGE(WM_HISLOG_RESET_DRIVERS, OnResetDrivers)
END_THREAD_MESSAGE_MAP()

using namespace history;

namespace {

// Indexed by the HISLOG_COL_ constants. The ids are not in ascending order, so a column that is
// added or moved needs its id at the matching position here.
const UINT kDefaultColumnIds[HISLOG_COLUMNS] = {7220, 7222, 7223, 7221, 7224, 7225, 7228, 7226, 7227, 7229, 7230, 7232};
const UINT kDefaultTableIds[HISLOG_TABLES] = {7240, 7242, 7243};

}  // namespace

CString GetHisLogDefaultColumnName(int column) {
    RegisterHistoryStrings();
    // An index outside the array gives an empty name instead of a read past its end.
    return column >= 0 && column < HISLOG_COLUMNS ? LoadStringResource(kDefaultColumnIds[column]) : CString();
}

CString GetHisLogDefaultTableName(int table) {
    RegisterHistoryStrings();
    return table >= 0 && table < HISLOG_TABLES ? LoadStringResource(kDefaultTableIds[table]) : CString();
}

// This mapping picks the table, and with it the overflow file, the age limits and the failure run.
// Several types share the alarm table, yet each type keeps its own queue, error count and
// back-off. A type without a case goes to the system table.
int GetHisLogTableOfType(DWORD type) {
    switch (type) {
    case EVENT_ALARM_ON:
    case EVENT_ALARM_OFF:
    case EVENT_ALARM_ACK:
    case EVENT_MESSAGE_ON:
    case EVENT_MESSAGE_OFF:
    case EVENT_ALARM_RESET: return HISLOG_ALARMS;
    case EVENT_COM_DRIVER: return HISLOG_DRIVERS;
    default: return HISLOG_SYSTEM;
    }
}

// ---- Thread ------------------------------------------------------------------------------

CHisLogThread::CHisLogThread() {
    RegisterLoggingStrings();
    RegisterHistoryStrings();
}

CHisLogThread::~CHisLogThread() = default;

// Does its work once and returns TRUE at once on further calls. Until it has run, m_tables and
// m_columns hold no usable names, so it has to come before anything that builds a statement or a
// file path.
BOOL CHisLogThread::Prepare() {
    if (m_prepared) return TRUE;
    m_prepared = true;
    for (int c = 0; c < HISLOG_COLUMNS; ++c) {
        m_columns[c] = Settings.Columns[c].IsEmpty() ? GetHisLogDefaultColumnName(c) : Settings.Columns[c];
        // Quoted once here, so the statements below join the names as they stand. Quoting them
        // again elsewhere would damage them.
        QuoteSQLName(m_columns[c]);
    }
    for (int t = 0; t < HISLOG_TABLES; ++t) {
        m_tables[t] = Settings.Tables[t].IsEmpty() ? GetHisLogDefaultTableName(t) : Settings.Tables[t];
        QuoteSQLName(m_tables[t]);
    }
    history::SettleUnfinishedRewrites(Settings.LogPath, u".HisLogEx");
    // In-memory tables are created and loaded here, before any event is written. The tables of a
    // database file are checked later, at the first write to each, when the connection is open.
    if (InMemory()) {
        OpenIMDB();
        m_db.ImdbHandle = GetProcessIMDB();
        for (int t = 0; t < HISLOG_TABLES; ++t) CheckTable(t);
    }
    // Lower limits for settings that may be too small: a cache of 3 entries becomes 10, and a
    // transaction count of 0 becomes 1. Later code uses both without checking them again.
    if (Settings.MaxCacheBeforeFlush < 10) Settings.MaxCacheBeforeFlush = 10;
    if (Settings.MaxNumberTrans == 0) Settings.MaxNumberTrans = 1;
    return TRUE;
}

void CHisLogThread::SaveModifiedTables() {
    // Saves each marked table now, without looking at the write-behind delay.
    for (int t = 0; t < HISLOG_TABLES; ++t)
        if (m_modifiedTick[t]) {
            m_modifiedTick[t] = 0;
            SaveTableFiles(t, false);
        }
}

BOOL CHisLogThread::OnIdle(LONG count) {
    const BOOL more = CSafeWinThreadPointer::OnIdle(count);
    // A stop is not paced: the last entries go out at once, and the writer
    // ends itself once they are stored instead of waiting to be asked again.
    const bool stopping = m_stopping.load();
    if (!more && !stopping) Pause(RowSleepMs);
    // RunCycle stands first in the ||, so a cycle runs even when the base class already asks for
    // another idle call.
    const BOOL work = RunCycle() || more;
    // `stopping` was read before the cycle, so a stop requested during it takes effect at the next
    // idle call. The qualified call goes straight to the base class and passes by any override
    // that could refuse the stop.
    if (stopping && WaitingEntries() == 0) CSafeWinThreadPointer::PostQuit();
    return work;
}

BOOL CHisLogThread::RunCycle() {
    // A stop does not wait out another process's lock on the database.
    const plat::ScopedLockWait bound(&LockWaitAllowed, this);
    ServeRequests();
    BOOL more = ProcessQueue();
    ReportQueueBound();
    // A table that still waits for its delay keeps the result TRUE. Idle calls therefore go on and
    // the save comes due even when no new event arrives.
    if (InMemory())
        for (int t = 0; t < HISLOG_TABLES; ++t)
            if (CheckWriteBehind(t)) more = TRUE;
    return more;
}

size_t CHisLogThread::PendingEntries() {
    std::lock_guard guard(m_queueLock);
    // Both parts are needed: m_incoming holds what the writer has not fetched yet, m_pendingCount
    // what it has fetched and not settled.
    return m_incoming.size() + m_pendingCount.load();
}

void CHisLogThread::ReportStopLost(size_t lost) {
    GetGlobalData().LogDBMSMessage(IDS_HL_STOP_LOST, 2, UINT(lost), Settings.LogPath);
}

bool CHisLogThread::AddEntry(CHisLogEntry&& entry) {
    // A dropped event still reaches the output window and the spooler.
    return Enqueue(m_incoming, std::move(entry));
}

// The user's name travels with the message: PostWithUser stores it, and Reset takes it out again
// with PopUser under the same message number.
BOOL CHisLogThread::PostReset(UINT message, const CString& user) { return PostWithUser(message, 0, user); }

UINT CHisLogThread::GetErrorCount(DWORD type) {
    // Looked up with find, since operator[] would add an entry for a type that has had no error.
    auto it = m_errorCounts.find(type);
    return it == m_errorCounts.end() ? 0 : it->second;
}

void CHisLogThread::LogEvent(const CString& text, UINT targets) {
    if (Document) Document->AddSysLogMessage(text, targets);
}

// ---- The queue ---------------------------------------------------------------------------

BOOL CHisLogThread::ProcessQueue() {
    bool worked = false;
    {
        // The lock is held only while entries are moved, so threads that add events do not wait
        // for database work. Each entry is counted in m_pendingCount under the same lock that
        // takes it out of m_incoming, so PendingEntries cannot miss one on its way.
        std::lock_guard guard(m_queueLock);
        while (!m_incoming.empty()) {
            m_work.push_back(std::move(m_incoming.front()));
            m_incoming.pop_front();
            ++m_pendingCount;
        }
    }
    while (!m_work.empty()) {
        CHisLogEntry entry = std::move(m_work.front());
        m_work.pop_front();
        // Every entry passes here in queue order, whether or not it is meant for the history,
        // because the output window and the spooler are served from this call.
        if (Document) Document->ServeEntry(entry);
        if (entry.targets & EVENT_TO_HISTORY) {
            // Copied first, because `entry` is moved from on the next line and the type is still
            // needed for the rotation.
            const DWORD type = entry.type;
            m_typeQueues[type].push_back(std::move(entry));
            // A type stands in the rotation once, however many entries it has. Three entries of
            // one type and one of another give two turns to serve, so a flood of one type does not
            // crowd out the others.
            if (std::find(m_roundRobin.begin(), m_roundRobin.end(), type) == m_roundRobin.end())
                m_roundRobin.push_back(type);
            worked = true;
        } else {
            // An entry without the history target has nothing left to wait for, so it is settled
            // at once, as a range of one.
            Settled(&entry, &entry + 1);
        }
        Pause(PaceMs());
    }
    if (!m_roundRobin.empty()) {
        Pause(PaceMs());
        // The helper gets the queues by reference together with the ways to empty them: storing in
        // the table, or moving to the overflow file. What neither takes stays queued for a later
        // cycle.
        ServeRotation(
            m_roundRobin, m_typeQueues, m_lastErrorTick, Settings.MaxCacheBeforeFlush, &Ticks,
            [this](std::deque<CHisLogEntry>& q) { WriteEntries(q); },
            [this](DWORD type, std::deque<CHisLogEntry>& q) { FlushToFile(type, q); },
            [this](DWORD type) {
                const int table = GetHisLogTableOfType(type);
                // Said once while the table keeps failing, as the failure.
                if (!m_failureRuns.FirstOf(table, FailureRuns<int>::Limit)) return;
                GetGlobalData().LogDBMSMessage(IDS_HL_MAX_ENTRIES, 2, m_tables[table]);
            });
    }
    // Types left in the rotation ask for another cycle even when nothing new came in.
    return worked || !m_roundRobin.empty();
}

bool CHisLogThread::EnsureOpen(CString& error) {
    // In-memory tables need no connection, and an open one is reused. `error` is set only when the
    // function returns false.
    if (InMemory() || m_db.IsOpen) return true;
    CString password;
    // Looked up at each attempt to open, so a changed password is picked up by the next try.
    // Without a configured user the password stays empty.
    if (Document && !Settings.User.IsEmpty()) Document->FindUserPassword(Settings.User, password);
    OpenFailed = !m_db.OpenSQLCE(Settings.ConnectionString, password);
    if (!OpenFailed) return true;
    // The connection text goes to the log with its password masked.
    error = FormatResourceString(IDS_DL_CANNOT_OPEN_DSN, MaskConnectionText(Settings.ConnectionString));
    return false;
}

CString CHisLogThread::BuildInsert(int table, const CHisLogEntry& e, const SYSTEMTIME& local) const {
    const bool mem = InMemory();
    // CheckTable gives the text columns this same width, so text cut to it fits a table made here.
    // The event column has its own fixed width of 24 in both places.
    const LONG width = Settings.DefVarCharPrecision;
    CSQLInsert insert(m_tables[table]);
    const SYSTEMTIME utc = ToUtc(local);
    AddDateValue(insert, m_columns[HISLOG_COL_TIME], utc, mem);
    insert.AddIntValue(m_columns[HISLOG_COL_MSEC], int(utc.wMilliseconds));
    AddDateValue(insert, m_columns[HISLOG_COL_LOCALTIME], local, mem);
    // Empty texts, and ids of 0 further down, are left out of the statement instead of being
    // stored as blank values.
    if (!e.user.IsEmpty()) insert.AddValue(m_columns[HISLOG_COL_USER], Cut(e.user, width), SQL_VALUE_TEXT);
    // An event type's number is also the id of its text in the string table. A type without a text
    // gets no value in the event column.
    const CString typeText = LoadStringResource(e.type);
    if (!typeText.IsEmpty()) insert.AddValue(m_columns[HISLOG_COL_EVENT], Cut(typeText, 24), SQL_VALUE_TEXT);
    // An entry whose eventNumber is -1 is stored with its type as the number; one with 17 is
    // stored with 17.
    const DWORD number = e.eventNumber == -1 ? e.type : DWORD(e.eventNumber);
    insert.AddIntValue(m_columns[HISLOG_COL_EVENTNUM], int(number));
    if (!e.description.IsEmpty())
        insert.AddValue(m_columns[HISLOG_COL_DESCRIPTION], Cut(e.description, width), SQL_VALUE_TEXT);
    if (!e.comment.IsEmpty()) insert.AddValue(m_columns[HISLOG_COL_COMMENT], Cut(e.comment, width), SQL_VALUE_TEXT);
    if (!e.text.IsEmpty()) insert.AddValue(m_columns[HISLOG_COL_EVENTTEXT], Cut(e.text, width), SQL_VALUE_TEXT);
    insert.AddIntValue(m_columns[HISLOG_COL_DURATION], int(e.duration));
    if (e.uniqueId) insert.AddIntValue(m_columns[HISLOG_COL_UNIQUEID], int(e.uniqueId));
    if (e.transactionId) insert.AddIntValue(m_columns[HISLOG_COL_TRANSACTIONID], int(e.transactionId));
    return insert.GetStatement();
}

void CHisLogThread::WriteEntries(std::deque<CHisLogEntry>& q) {
    if (q.empty()) return;
    // The queues are kept by type, so the first entry gives the type and the table for the whole
    // queue.
    const DWORD type = q.front().type;
    const int table = GetHisLogTableOfType(type);
    const bool mem = InMemory();
    // WriteBatch reports trouble only through the callback below. HandleWriteError sets this flag
    // there, and the end of this method reads it to tell a success from a failure.
    m_writeFailed = false;
    if (!mem) {
        CString error;
        if (!EnsureOpen(error)) {
            HandleWriteError(type, error, q);
            return;
        }
        // insert().second is true only for a table not seen before, so the check runs at its first
        // write and is not repeated, whatever it returned.
        if (m_checkedTables.insert(table).second) CheckTable(table);
    }
    // Events the file kept are older than the queued ones: they go first.
    {
        CString error;
        if (!ReplayOverflowFile(table, error)) {
            HandleWriteError(type, error, q);
            return;
        }
    }
    WriteBatch(
        q, type, Settings.MaxNumberTrans, m_errorCounts, m_lastErrorTick, [&] { PurgeByAge(type); },
        [&](const CHisLogEntry& e) { return BuildInsert(table, e, e.time); },
        [&] {
            if (mem) SetTableModified(table, true);
        },
        [&](const CString& error) { HandleWriteError(type, error, q); });
    // Reached with the flag still false only when the batch met no error, so this is where a run
    // of failures ends.
    if (!m_writeFailed) EndFailureRun(table);
    // The row limit applies to in-memory tables only, and 0 turns it off.
    if (mem && Settings.MaxRecordsNumber > 0) TrimByCount(table);
}

void CHisLogThread::EndFailureRun(int table) {
    // End returns 0 when no run was open, so ordinary successes stay silent. After five failures
    // in a row the first success gives one line with the number 5.
    const UINT failures = m_failureRuns.End(table);
    if (!failures) return;
    const CString text = FormatResourceString(IDS_HL_WRITTEN_AGAIN, m_tables[table], failures);
    GetGlobalData().LogDBMSText(text, -1);
    LogEvent(text, table == HISLOG_SYSTEM ? (EVENT_TO_OUTPUT | EVENT_TO_SPOOLER) : EVENT_TO_ALL);
}

// The common path for a database that will not open, an overflow file that cannot be replayed and
// a batch that fails. It reports the error, then decides whether the queue stays in memory or
// moves to the file, and when the type is tried again.
void CHisLogThread::HandleWriteError(DWORD type, const CString& error, std::deque<CHisLogEntry>& q) {
    const int table = GetHisLogTableOfType(type);
    const CString text = FormatResourceString(IDS_HL_DBMS_ERROR, m_tables[table], error);
    m_writeFailed = true;
    // A failure that repeats (every back-off while a file stays unusable)
    // is counted, not said again: it would bury every other line.
    const bool repeated = !m_failureRuns.Failed(table, error);
    // A full or read-only folder is said once for all its tables.
    if (!repeated && !ReportFolderRefusal(Settings.ConnectionString, error)) {
        GetGlobalData().LogDBMSText(text, 1);
        // An error of the system table is not queued for the same table again.
        LogEvent(text, table == HISLOG_SYSTEM ? (EVENT_TO_OUTPUT | EVENT_TO_SPOOLER) : EVENT_TO_ALL);
    }
    // An entry the table refuses for good goes to the file at once, and the
    // file is written back: the entry is set aside, the entries after it are
    // stored without a back-off.
    if (std::exchange(m_refusedForGood, false) && FlushToFile(type, q)) {
        // FlushToFile returns true only with an emptied queue, so nothing of this type waits here
        // any more. The table itself works, so neither the error count nor the back-off may hold
        // up the next entries.
        m_errorCounts[type] = 0;
        m_lastErrorTick.erase(type);
        CString replayError;
        // The exchange above has cleared the flag, so this nested call takes the ordinary way of
        // counting and back-off unless the replay has set it again.
        if (!ReplayOverflowFile(table, replayError)) HandleWriteError(type, replayError, q);
        return;
    }
    // Kept in the overflow file rather than dropped.
    if (CountError(m_errorCounts, type, Settings.MaxError)) FlushToFile(type, q);
    // Set even after a successful flush: the entries are out of memory, but the table still fails
    // and its type has to wait before the next try.
    m_lastErrorTick[type] = Ticks();
}

// ---- Overflow file -----------------------------------------------------------------------

CString CHisLogThread::GetOverflowFilePath(int table) const {
    // The file belongs to the table, not to the type, so all types of a table share it. LogPath
    // must already end with a separator, as none is added. The extension must stay the one that
    // Prepare passes to SettleUnfinishedRewrites.
    return Settings.LogPath + Unbracketed(m_tables[table]) + u".HisLogEx";
}

CString CHisLogThread::FormatLine(const CHisLogEntry& e) const {
    const CString time = TimeText(e.time);
    CString ms, number, duration, unique, transaction;
    ms.Format(u"%03u", UINT(e.time.wMilliseconds));
    number.Format(u"%u", e.eventNumber == -1 ? UINT(e.type) : UINT(e.eventNumber));
    duration.Format(u"%u", UINT(e.duration));
    // An id of 0 leaves its field empty. The replay reads the empty field back as 0 and leaves the
    // column out, just as BuildInsert does.
    if (e.uniqueId) unique.Format(u"%u", UINT(e.uniqueId));
    if (e.transactionId) transaction.Format(u"%u", UINT(e.transactionId));
    // The order must follow the HISLOG_COL_ constants, because the replay picks the fields by
    // them. Both time fields hold local time; the replay works out UTC again from the second one.
    const CString fields[HISLOG_COLUMNS] = {time,
                                            ms,
                                            time,
                                            Field(e.user),
                                            Field(LoadStringResource(e.type)),
                                            number,
                                            Field(e.text),
                                            Field(e.description),
                                            Field(e.comment),
                                            duration,
                                            unique,
                                            transaction};
    CString line;
    // Tabs stand only between fields, so a line splits back into HISLOG_COLUMNS parts even when
    // some are empty. The replay rejects any other count, so a new column also makes lines already
    // in a file unreadable.
    for (int i = 0; i < HISLOG_COLUMNS; ++i) {
        if (i) line += u"\t";
        line += fields[i];
    }
    return line + u"\r\n";
}

// Returns true when the queue is empty afterwards, which includes entries dropped at the file's
// bound. On false the queue still holds entries, and the caller must keep them.
bool CHisLogThread::FlushToFile(DWORD type, std::deque<CHisLogEntry>& q) {
    const int table = GetHisLogTableOfType(type);
    const CString path = GetOverflowFilePath(table);
    CString why;
    if (!TakeBackLeftover(path, why)) {
        // At the stop the leftover itself takes them, after its own
        // entries, for the next start to take back (held, it takes none).
        if (m_stopping &&
            AppendQueue(
                path + u".tmp", q, [this](const CHisLogEntry& e) { return FormatLine(e); }, true) &&
            q.empty())
            return true;
        if (FlushWorthSaying(path, false))
            GetGlobalData().LogDBMSText(
                FormatResourceString(IDS_HL_FLUSH_FAILED, m_tables[table], path) + u" (" + why + u")", -1);
        return false;
    }
    // All dropped at the file's bound: that said it.
    if (!AppendQueue(path, q, [this](const CHisLogEntry& e) { return FormatLine(e); }) && q.empty()) return true;
    // While the table keeps failing, its queue goes to the file every
    // MaxError failures: once said is enough.
    const bool worth = FlushWorthSaying(path, q.empty());
    // FirstOf marks the line as said when it is asked within a run. It is therefore asked only
    // after q.empty(), or a failed flush would use up the one message of a later successful one.
    const bool said = q.empty() && !m_failureRuns.FirstOf(table, FailureRuns<int>::Flushed);
    if (worth && !said && (q.empty() || !ReportFolderRefusal(path)))
        GetGlobalData().LogDBMSMessage(q.empty() ? IDS_HL_FLUSHED : IDS_HL_FLUSH_FAILED, -1, m_tables[table], path);
    return q.empty();
}

bool CHisLogThread::ReplayOverflowFile(int table, CString& error) {
    const CString path = GetOverflowFilePath(table);
    const bool mem = InMemory();
    size_t written = 0;
    // The callback turns one line of the file into an INSERT. ReplayFile reads the file, runs the
    // statements and reports in `written` how many rows went in.
    const bool done = ReplayFile(path, m_tables[table], IDS_HL_REPLAYED, error, written, [&](const CString& line) {
        const std::vector<CString> f = SplitTabs(line);
        CHisLogEntry e;
        // The field count is tested first, since the indexes below rely on it. A line that fails
        // either test is logged with its text and gives an empty statement.
        if (f.size() != size_t(HISLOG_COLUMNS) || !ParseTime(f[HISLOG_COL_LOCALTIME], e.time)) {
            GetGlobalData().LogDBMSMessage(IDS_HL_REPLAY_BAD_LINE, 2, path, line);
            return CString();
        }
        e.user = f[HISLOG_COL_USER];
        e.text = f[HISLOG_COL_EVENTTEXT];
        e.description = f[HISLOG_COL_DESCRIPTION];
        e.comment = f[HISLOG_COL_COMMENT];
        e.duration = DWORD(wcstoul(f[HISLOG_COL_DURATION].GetString(), nullptr, 10));
        e.uniqueId = DWORD(wcstoul(f[HISLOG_COL_UNIQUEID].GetString(), nullptr, 10));
        e.transactionId = DWORD(wcstoul(f[HISLOG_COL_TRANSACTIONID].GetString(), nullptr, 10));
        // FormatLine has already replaced -1 by the type, so the number is used as it is. It
        // writes numbers unsigned: -5 stands in the file as 4294967291, and the cast to LONG turns
        // that back into -5.
        e.eventNumber = LONG(wcstoul(f[HISLOG_COL_EVENTNUM].GetString(), nullptr, 10));
        // The type text of the file is written as it is.
        CSQLInsert insert(m_tables[table]);
        const SYSTEMTIME utc = ToUtc(e.time);
        AddDateValue(insert, m_columns[HISLOG_COL_TIME], utc, mem);
        insert.AddIntValue(m_columns[HISLOG_COL_MSEC], int(utc.wMilliseconds));
        AddDateValue(insert, m_columns[HISLOG_COL_LOCALTIME], e.time, mem);
        const LONG width = Settings.DefVarCharPrecision;
        if (!e.user.IsEmpty()) insert.AddValue(m_columns[HISLOG_COL_USER], Cut(e.user, width), SQL_VALUE_TEXT);
        if (!f[HISLOG_COL_EVENT].IsEmpty())
            insert.AddValue(m_columns[HISLOG_COL_EVENT], Cut(f[HISLOG_COL_EVENT], 24), SQL_VALUE_TEXT);
        insert.AddIntValue(m_columns[HISLOG_COL_EVENTNUM], int(e.eventNumber));
        if (!e.description.IsEmpty())
            insert.AddValue(m_columns[HISLOG_COL_DESCRIPTION], Cut(e.description, width), SQL_VALUE_TEXT);
        if (!e.comment.IsEmpty()) insert.AddValue(m_columns[HISLOG_COL_COMMENT], Cut(e.comment, width), SQL_VALUE_TEXT);
        if (!e.text.IsEmpty()) insert.AddValue(m_columns[HISLOG_COL_EVENTTEXT], Cut(e.text, width), SQL_VALUE_TEXT);
        insert.AddIntValue(m_columns[HISLOG_COL_DURATION], int(e.duration));
        if (e.uniqueId) insert.AddIntValue(m_columns[HISLOG_COL_UNIQUEID], int(e.uniqueId));
        if (e.transactionId) insert.AddIntValue(m_columns[HISLOG_COL_TRANSACTIONID], int(e.transactionId));
        return insert.GetStatement();
    });
    // Depends on the rows written, not on `done`: a replay that stopped halfway has still changed
    // the table, and that part must be saved too.
    if (written > 0 && mem) SetTableModified(table, true);
    return done;
}

// ---- Tables ------------------------------------------------------------------------------

CString CHisLogThread::TextType(LONG width) const { return history::TextType(InMemory(), width); }

BOOL CHisLogThread::CheckTable(int table) {
    const CString& name = m_tables[table];
    const CString text = TextType(Settings.DefVarCharPrecision), shortText = TextType(24);
    // One type for each column, in the order of the HISLOG_COL_ constants, because MissingColumns
    // and CreateTableText pair this array with m_columns by position.
    const CString types[HISLOG_COLUMNS] = {u"DateTime", u"Smallint", u"DateTime", text,       shortText,  u"Smallint",
                                           text,        text,        text,        u"Integer", u"Integer", u"Integer"};
    if (!InMemory()) {
        // A table that exists but lacks columns gets them; its rows stay.
        std::vector<CString> present;
        // False means that no columns could be listed; the table is then taken as missing and
        // created below.
        if (ListColumns(name, present)) {
            std::vector<CString> added;
            const CString add = MissingColumns(m_columns, types, HISLOG_COLUMNS, present, added);
            if (add.IsEmpty()) return TRUE;
            CString error;
            if (!Exec(u"ALTER TABLE " + name + u" ADD " + add, &error)) {
                GetGlobalData().LogDBMSMessage(IDS_HL_DBMS_ERROR, 1, name, error);
                return FALSE;
            }
            for (const CString& column : added) GetGlobalData().LogDBMSMessage(IDS_HL_COLUMN_ADDED, 2, column, name);
            return TRUE;
        }
    }
    const CString create = CreateTableText(name, m_columns, types, HISLOG_COLUMNS);
    if (!InMemory()) {
        const CString on = u" ON " + name + u" (";
        bool created = false;
        const bool ok = InOneTransaction([&] {
            CString error;
            if (!Exec(create, &error)) return false;
            // The index on the time column carries the table's name, the other two carry their
            // column's. All of these names are already quoted.
            if (!Exec(u"CREATE INDEX " + name + on + m_columns[HISLOG_COL_TIME] + u")", nullptr)) return false;
            if (!Exec(u"CREATE INDEX " + m_columns[HISLOG_COL_LOCALTIME] + on + m_columns[HISLOG_COL_LOCALTIME] + u")",
                      nullptr))
                return false;
            created = true;
            return Exec(u"CREATE INDEX " + m_columns[HISLOG_COL_UNIQUEID] + on + m_columns[HISLOG_COL_UNIQUEID] + u")",
                        nullptr);
        });
        if (created) GetGlobalData().LogDBMSMessage(IDS_DL_TABLE_CREATED, -1, name);
        return ok;
    }
    CString engineError;
    const int loaded =
        CreateImdbTable(create, name, Settings.IMDBSharedTable,
                        {m_columns[HISLOG_COL_TIME], m_columns[HISLOG_COL_LOCALTIME], m_columns[HISLOG_COL_UNIQUEID]},
                        TableFilePath(table, u""), Settings.cIMDBDelimiter, Settings.cIMDBEndOfLine, engineError);
    // Below 0 the reason is logged. A result of 0 also returns FALSE, but without a line in the
    // log.
    if (loaded < 0) GetGlobalData().LogSystemMessage(IDS_DL_IMDB_LOAD_FAILED, 2, name, engineError);
    return loaded > 0;
}

CString CHisLogThread::TableFilePath(int table, const char16_t* extension) const {
    // Keeps the quoted table name, unlike GetOverflowFilePath. With an empty extension it is the
    // base path for both loading and saving an in-memory table, so the two have to stay the same.
    return Settings.LogPath + m_tables[table] + extension;
}

void CHisLogThread::PurgeByAge(DWORD type) {
    const int table = GetHisLogTableOfType(type);
    CString condition;
    // The age limits belong to the table, but the time of the last purge is kept by type, so each
    // type of a shared table comes due by itself. PurgeDue fills `condition` for the DELETE below.
    if (!PurgeDue(m_lastPurge, type, Settings.AgeDays[table], Settings.AgeHours[table], Settings.AgeMinutes[table],
                  &GetNow, m_tables[table], m_columns[HISLOG_COL_TIME], condition))
        return;
    CSQLDelete del(m_tables[table]);
    del.AddWhere(condition);
    if (Exec(del.GetStatement(), nullptr)) SetTableModified(table, true);
}

void CHisLogThread::TrimByCount(int table) {
    CImdbHandle* handle = GetProcessIMDB();
    // Without an engine handle there is nothing to trim, and the table stays as it is.
    if (!handle) return;
    // The oldest rows by time go, whatever order the rows were stored in
    // (TrimOldest takes the statement lock for each of its statements).
    if (TrimOldest(handle->Get(), m_tables[table], m_columns[HISLOG_COL_TIME], int64_t(Settings.MaxRecordsNumber)))
        SetTableModified(table, true);
}

void CHisLogThread::SetTableModified(int table, bool on) {
    if (!on)
        m_modifiedTick[table] = 0;
    else if (!m_modifiedTick[table])
        m_modifiedTick[table] = Ticks() | 1;
}

BOOL CHisLogThread::SaveTableFiles(int table, bool quiet) {
    // The delimiter and the line end are the ones CheckTable loads the table with; if they
    // differed, a saved file could not be read back.
    const TableFileOptions options{Settings.IMDBCryptFile,      Settings.IMDBExportXMLTable,
                                   Settings.IMDBExportCSVTable, Settings.IMDBSaveColumnName,
                                   Settings.cIMDBDelimiter,     Settings.cIMDBEndOfLine};
    return SaveImdbTable(m_tables[table], TableFilePath(table, u""), options, quiet);
}

BOOL CHisLogThread::CheckWriteBehind(int table) {
    const DWORD mark = m_modifiedTick[table];
    if (!mark) return FALSE;
    if (Ticks() - mark <= Settings.SecWriteBehindDelay * 1000) return TRUE;
    // Cleared before the save, because SetTableModified keeps a mark that is already there. With
    // the old tick left in place, a failed save would be tried again in each cycle instead of
    // after a new delay.
    m_modifiedTick[table] = 0;
    // A failed save is tried again after the delay, and at the stop.
    if (!SaveTableFiles(table, false)) SetTableModified(table, true);
    return FALSE;
}

void CHisLogThread::ClearTable(int table, const CString& user) {
    const CString& name = m_tables[table];
    if (name.IsEmpty()) return;
    const CString failure = FormatResourceString(IDS_HL_RESET_FAILED, name);
    CString error;
    if (!EnsureOpen(error)) {
        LogEvent(error, EVENT_TO_ALL);
        return;
    }
    CSQLDelete del(name);
    // The overflow file is deleted only once this has worked. If the file stayed, the next write
    // would replay its events into the emptied table. Events still queued in memory are not
    // removed and are stored after the reset.
    if (!Exec(del.GetStatement(), &error)) {
        LogEvent(failure + u" " + error, EVENT_TO_ALL);
        return;
    }
    // The file's events belong to the table that is now empty.
    DeleteFileW(GetOverflowFilePath(table).GetString());
    if (InMemory()) {
        // The empty table is saved right below, so no delayed save is needed. Without that save
        // the files would bring the old rows back at the next load.
        SetTableModified(table, false);
        SaveTableFiles(table, true);
    }
    LogEvent(FormatResourceString(IDS_HL_TABLE_DELETED, user, name), EVENT_TO_ALL);
}

void CHisLogThread::Reset(UINT message, int table) { ClearTable(table, PopUser(message)); }

void CHisLogThread::OnResetAlarms(WPARAM, LPARAM) { Reset(WM_HISLOG_RESET_ALARMS, HISLOG_ALARMS); }
void CHisLogThread::OnResetSysMsgs(WPARAM, LPARAM) { Reset(WM_HISLOG_RESET_SYSMSGS, HISLOG_SYSTEM); }
void CHisLogThread::OnResetDrivers(WPARAM, LPARAM) { Reset(WM_HISLOG_RESET_DRIVERS, HISLOG_DRIVERS); }

// ---- Remote-access requests --------------------------------------------------------------

void CHisLogThread::ServeRequests() {
    using namespace TrelviUtils::IO;
    std::vector<LogDescriptor>* list;
    std::vector<CString> names;
    bool exportRequest;
    HANDLE done;
    // All four variables start without a value and are read below, so TakeRequest has to set each
    // of them even when no request waits.
    TakeRequest(list, exportRequest, names, done);
    if (list) {
        for (int t = 0; t < HISLOG_TABLES; ++t) {
            const CString& name = m_tables[t];
            if (name.IsEmpty()) continue;
            bool readable = false;
            try {
                CString error;
                if (EnsureOpen(error)) {
                    ImdbStatementGuard guard;
                    CSQLRecordset rs(&m_db);
                    // The condition is never true, so no rows are fetched; this only tests whether
                    // the table can be opened.
                    readable = rs.Open(u"select * from " + name + u" where 1=0") != FALSE;
                }
            } catch (CSQLException* e) {
                // The table then counts as unreadable and is left out, and the loop goes on with
                // the next one.
                CSQLException::Delete(e);
            }
            if (!readable) continue;
            LogDescriptor d;
            d.Name = name;
            try {
                // An in-memory table is looked up under its own name. The tables of a database
                // file share the name "hislog", so they all get the same time.
                const CString logName = InMemory() ? name : CString(u"hislog");
                LogFileInfo info(Path(Settings.ProjectFile.GetString()), Path(Settings.LogPath.GetString()),
                                 Path(logName.GetString()));
                d.LastModified = GetLogFileModifiedTime(info).c_str();
            } catch (const std::exception&) {}
            list->push_back(d);
        }
    }
    if (exportRequest) {
        // Requests name the tables by these fixed words, not by their configured names. The order
        // must match the table constants, since the same index picks the table.
        static const char16_t* const kWords[HISLOG_TABLES] = {u"Alarms", u"Drivers", u"SysMsgs"};
        for (int t = 0; t < HISLOG_TABLES; ++t) {
            if (std::find(names.begin(), names.end(), CString(kWords[t])) == names.end()) continue;
            ExportTable(m_tables[t], TableFilePath(t, u".csv"), IDS_HL_DBMS_ERROR);
        }
    }
    // Signalled last: the list belongs to the requester and is filled through its pointer, so it
    // must be complete before the waiting thread wakes up.
    if (done) SetEvent(done);
}
