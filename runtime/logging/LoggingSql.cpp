// Shared helpers of the data loggers' SQL work.
#include "platform/platform.h"

#include "runtime/logging/LoggingSql.h"

#include "platform/mfc/OleDateTime.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/InMemoryDatabase.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/rtdb/DBVarObj.h"

#include "platform/adoce/AdoCe.h"
#include "platform/win32/PathMap.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cmath>
#include <cstdlib>

// Runs the data loggers' statements on either engine, the in-memory database or a file, and
// derives from the result what the writers need: an error text, and whether the entry itself is
// refused for good. The plain form of ExecLogged goes through ImdbRunWaiting to ImdbWithLockWait,
// which repeats an attempt that met a lock, and the exception comes back to be read and deleted.
// The age purge gets its condition from row times and the clock, with ClockStepHold remembering
// both from one purge to the next. Folder refusals and failed table saves are kept in process-wide
// maps, each under its own mutex, so that a lasting fault is logged once. The last functions turn
// times and values into SQL text. The recursive mutex here lets a thread that already holds it
// lock it again.
std::recursive_mutex& ImdbStatementLock() {
    static std::recursive_mutex lock;
    return lock;
}

// The exception stays the caller's to delete. Its own message comes first; the code is turned into
// text just when there is no message, and null gives an empty text.
CString SqlErrorText(const CSQLException* e) {
    if (!e) return CString();
    if (!e->Message.IsEmpty()) return e->Message;
    return ComErrorText(CString(), HRESULT(e->Code));
}

// Repeats the attempt while another connection holds the lock, giving up the statement guard
// between two turns so that other threads can run the statement that ends the wait. A caller
// should not hold the statement lock itself: it is recursive, so the release here would not free
// it for them. Returns the last attempt's code.
long ImdbWithLockWait(CImdbConnection* c, const std::function<long()>& attempt) {
    // -1 means not read yet. The count has to be read under the guard, since another thread's turn
    // sets it to 0 for a while.
    int32_t turns = -1;
    const DWORD start = GetTickCount();
    // The marks kept between the turns go with the wait, however it ends.
    struct EndTurns {
        CImdbConnection* c;
        ~EndTurns() {
            if (c) c->EndWriterTurns();
        }
    } endTurns{c};
    // The first try is turn 0, so a retry count of 2 allows three attempts: turns 0, 1 and 2.
    for (int32_t turn = 0;; ++turn) {
        {
            ImdbStatementGuard guard;
            // Without a connection there is no retry count to go by: one attempt, still under the
            // guard.
            if (!c) return attempt();
            const int32_t kept = c->m_lockRetryCount;
            if (turns < 0) turns = kept;
            // One attempt, without the engine's wait; the connection's own
            // wait is back for its other users once the turn ends.
            struct Turn {
                CImdbConnection* c;
                int32_t kept;
                ~Turn() {
                    c->m_keepsWriterTurn = false;
                    c->m_lockRetryCount = kept;
                }
            } turnEnd{c, kept};
            c->m_lockRetryCount = 0;
            c->m_keepsWriterTurn = true;
            const long code = attempt();
            // Success and errors other than the two lock codes end the loop at once; a lock code
            // does so on the last turn.
            if ((code != kImdbWriterHolds && code != kImdbReadersHold) || turn >= turns) return code;
            // The unsigned difference stays right when the tick count wraps to 0. The wait can end
            // here before the turns are used up, for instance through StopAllowsLockWait during a
            // stop.
            if (!plat::LockWaitGoesOn(unsigned(GetTickCount() - start))) return code;
        }
        // Placed after the inner block, so the guard is released and the connection's own retry
        // count restored before the thread sleeps.
        Sleep(1);
    }
}

// Translates between exceptions and the codes the wait loop works with. A file database runs once,
// and its exception passes straight through. On the in-memory one, run may be called several
// times, so it must be repeatable after a lock failure.
void ImdbRunWaiting(CSQLDatabase& db, const std::function<void()>& run) {
    auto* handle = dynamic_cast<CImdbHandle*>(db.ImdbHandle);
    if (!db.ImdbHandle) {
        run();
        return;
    }
    CSQLException* failure = nullptr;
    ImdbWithLockWait(handle ? handle->Get() : nullptr, [&]() -> long {
        // Drops the exception of the turn before. Without this it would leak, and a success after
        // a locked turn would still throw below.
        CSQLException::Delete(failure);
        failure = nullptr;
        try {
            run();
            return 0;
        } catch (CSQLException* e) {
            failure = e;
            // A failure without a code becomes -1, so that it does not look like the 0 of success.
            return e->Code ? long(e->Code) : -1;
        }
    });
    // Throws the last turn's exception as a pointer; whoever catches it must delete it.
    if (failure) throw failure;
}

// Tells a fault of the entry from a passing one such as a lock or a full disk. The sign of the
// code separates the engines: negative codes are a file provider's HRESULTs, the others are the
// in-memory engine's own. True makes the writer stop retrying the entry, so a code belongs here
// just when the same row would fail again.
bool RefusedForGood(const CSQLException* e) {
    if (!e) return false;
    if (e->Code < 0) {
        // A file: its engine's primary code, or the provider's integrity
        // violation where no code came with it.
        switch (e->Native & 0xFF) {
        case 18:  // SQLITE_TOOBIG
        case 19:  // SQLITE_CONSTRAINT
        case 20:  // SQLITE_MISMATCH
            return true;
        default: return e->Native == 0 && ULONG(e->Code) == 0x80040E2FUL;  // DB_E_INTEGRITYVIOLATION
        }
    }
    switch (e->Code) {
    case 10:  // duplicate index value
    case 30:  // column data too large for an index
    case 41:  // mandatory column value missing
    case 45:
    case 67:
    case 68:  // data type mismatch
    case 66:  // conversion from UNICODE failed
    case 101:
    case 102:
    case 103:  // a number or a text too long
    case 505:
    case 507:  // a value the column's type cannot take
    case 519:  // mandatory value missing
    case 521:  // text longer than its column
    case 553:  // value too large
        return true;
    // A code not listed counts as passing, and the entry stays worth another try.
    default:
        // Dates and times the engine cannot read.
        return (e->Code >= 170 && e->Code <= 180) || e->Code == 293;
    }
}

// Turns the exception into a result and writes no log line itself. error is touched on failure
// alone, so a caller that reuses the string must go by the return value; forGood is reset first
// and is valid either way.
bool ExecLogged(CSQLDatabase& db, const CString& statement, CString* error, bool* forGood) {
    if (forGood) *forGood = false;
    try {
        ImdbRunWaiting(db, [&] { db.ExecuteSQL(statement); });
        return true;
    } catch (CSQLException* e) {
        if (error) *error = SqlErrorText(e);
        if (forGood) *forGood = RefusedForGood(e);
        CSQLException::Delete(e);
        return false;
    }
}

// The form with bound values. It calls the database directly, outside the wait loop of the form
// above, and reports errors the same way.
bool ExecLogged(CSQLDatabase& db, const CString& statement, const VARIANT* values, int count, CString* error,
                bool* forGood) {
    if (forGood) *forGood = false;
    try {
        db.ExecuteSQL(statement, values, count);
        return true;
    } catch (CSQLException* e) {
        if (error) *error = SqlErrorText(e);
        if (forGood) *forGood = RefusedForGood(e);
        CSQLException::Delete(e);
        return false;
    }
}

// During a stop, lock waits may use the first half of the time limit, which leaves the rest for
// other work. With 10000 ms, a wait goes on at 4999 ms after the stop request and ends at 5000.
bool StopAllowsLockWait(bool stopping, DWORD stopTick, DWORD stopTimeoutMs) {
    return !stopping || GetTickCount() - stopTick < stopTimeoutMs / 2;
}

namespace {

std::mutex g_refusedLock;
// An entry lasts from the first refusal until FolderWritable removes it.
std::map<std::string, bool> g_refusedFolders;  // host folder, said

// Accepts a plain path or a connection text and returns the host folder without a trailing slash,
// or an empty text when the mapped path has no slash.
std::string HostFolderOf(const CString& file) {
    std::u16string path = file.Str();
    // A connection text names its file after "Data Source=".
    const size_t source = CString(path).MakeLower().Str().find(u"data source=");
    if (source != std::u16string::npos) {
        // 12 is the length of "data source=". From "Data Source=C:\Logs\a.db;Mode=1" this leaves
        // "C:\Logs\a.db"; without a semicolon the rest of the text is taken.
        path = path.substr(source + 12);
        path = path.substr(0, path.find(u';'));
    }
    const std::string host = plat::MapPath(path);
    const size_t slash = host.rfind('/');
    // A file directly under the root keeps the "/" instead of becoming an empty folder name.
    return slash == std::string::npos ? std::string() : host.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

// True when the folder itself explains the failure, whether or not a line was logged this time, so
// the caller can leave out its own message. False also when the folder cannot be examined, for
// example because it does not exist.
bool ReportFolderRefusal(const CString& file, const CString& reason) {
    const std::string folder = HostFolderOf(file);
    if (folder.empty()) return false;
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return false;
    const char16_t* why = nullptr;
    // Read-only is tested before full. Full means under 65536 bytes or no free inode: with blocks
    // of 4096 bytes, 15 free ones are full and 16 are not. Root counts the reserved blocks too,
    // since it may use them.
    if ((vfs.f_flag & ST_RDONLY) || ::access(folder.c_str(), W_OK) != 0)
        why = u"read-only";
    else if ((geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail) * vfs.f_frsize < 64 * 1024 || vfs.f_favail == 0)
        why = u"full";  // less than a few pages left
    if (!why) return false;
    std::lock_guard guard(g_refusedLock);
    // The lookup creates a missing entry as false, so the first refusal logs and later ones for
    // any file in this folder stay quiet.
    if (!g_refusedFolders[folder]) {
        g_refusedFolders[folder] = true;
        CString line;
        line.Format(u"The folder '%s' is %s%s: what is written there waits and goes to the file once it takes files "
                    u"again",
                    plat::ToWindowsPath(folder).c_str(), why,
                    reason.IsEmpty() ? u"" : (u" (" + reason + u")").GetString());
        GetGlobalData().LogDBMSText(line, LOG_COLOUR_ALARM);
    }
    return true;
}

// Call after a successful write: the folder's next refusal is logged again. The test for an empty
// map spares the path mapping in the usual case.
void FolderWritable(const CString& file) {
    std::lock_guard guard(g_refusedLock);
    if (g_refusedFolders.empty()) return;
    g_refusedFolders.erase(HostFolderOf(file));
}

namespace {

std::mutex g_tableFileLock;
// A file has an entry just while its saves fail. The key is the path as passed, so the same file
// must be named the same way each time.
std::map<std::u16string, uint32_t> g_tableFileFailures;  // file, failed saves in a row

}  // namespace

// Saves the table and logs changes of state, not each result. With three failures and then a
// success, the first failure is logged, the next two return FALSE quietly, and the success logs
// the count 3.
BOOL SaveTableFileSaid(CImdbHandle* handle, const CString& table, const CString& file, BOOL cipher, char16_t separator,
                       char16_t endOfLine, BOOL header) {
    // Without a handle there is no error code to read, so the result is passed on and not counted.
    if (!handle) return SaveIMDBTableToFile(handle, table, file, cipher, separator, endOfLine, header, TRUE);
    (*handle)->m_lastError = 0;
    const BOOL saved = SaveIMDBTableToFile(handle, table, file, cipher, separator, endOfLine, header, TRUE);
    // The code was cleared before the save, so it belongs to this save; it is cleared again so
    // that later users of the connection do not take it for theirs.
    const int32_t code = (*handle)->m_lastError;
    (*handle)->m_lastError = 0;
    std::unique_lock guard(g_tableFileLock);
    if (saved) {
        const auto it = g_tableFileFailures.find(file.Str());
        if (it == g_tableFileFailures.end()) return TRUE;
        const uint32_t failures = it->second;
        g_tableFileFailures.erase(it);
        // The mutex is released before FolderWritable takes the folder mutex and before logging,
        // so the two locks are not nested.
        guard.unlock();
        FolderWritable(file);
        CString line;
        line.Format(u"The table file '%s' is written again, after failed saves: %u", file.GetString(), failures);
        GetGlobalData().LogDBMSText(line, LOG_COLOUR_NORMAL);
        return TRUE;
    }
    // The count is compared before it is raised: 0 is the first failure and goes on to the log.
    if (g_tableFileFailures[file.Str()]++ > 0) return FALSE;
    guard.unlock();
    const CString reason = code ? CString(Imdb::GetErrorText(code)) : CString(u"Error: the file could not be written");
    // A read-only or full folder gets one line for the folder instead of one for each table file
    // in it.
    if (!ReportFolderRefusal(file, reason))
        GetGlobalData().LogDBMSMessage(1165, LOG_COLOUR_NORMAL, reason + u" ('" + file + u"')");
    return FALSE;
}

// Reads the connection's last error, so it must come before the rollback, as in WriteBatch. The
// in-memory database gives the general text alone.
CString CommitFailedText(const CSQLDatabase& db) {
    const CString engine = db.ImdbHandle ? CString() : db.Connection.GetLastErrorText();
    return engine.IsEmpty() ? CString(u"COMMIT failed") : u"COMMIT failed: " + engine;
}

namespace {

// The time column compared with a time: for a file the day number it keeps
// (days since 1900-01-01, two less than the OLE date), for the in-memory
// database its date text to the second.
CString TimeComparison(bool inMemory, const CString& timeColumn, const char16_t* op, double oleDate) {
    CString condition;
    if (!inMemory) {
        // 17 significant digits reproduce a double exactly. The OLE date 45000.5 is compared as
        // 44998.5.
        condition.Format(u"%s %s %.17g", timeColumn.GetString(), op, oleDate - 2.0);
    } else {
        // The same 45000.5 becomes '2023/03/15 12:00:00' here.
        SYSTEMTIME st{};
        COleDateTime(oleDate).GetAsSystemTime(st);
        condition.Format(u"%s %s '%04u/%02u/%02u %02u:%02u:%02u'", timeColumn.GetString(), op, UINT(st.wYear),
                         UINT(st.wMonth), UINT(st.wDay), UINT(st.wHour), UINT(st.wMinute), UINT(st.wSecond));
    }
    return condition;
}

// The newest (or oldest) row time of the table, among the rows that meet
// the condition when one is given.
bool BoundingRowTime(CSQLDatabase& db, bool inMemory, const CString& table, const CString& timeColumn, bool newest,
                     const CString& where, COleDateTime& time) {
    const CString filter = where.IsEmpty() ? CString() : u" WHERE " + where;
    if (inMemory) {
        CImdbHandle* handle = GetProcessIMDB();
        if (!handle) return false;
        // Held until the cursor is closed, because the process-wide connection has one cursor that
        // another thread's statement would disturb.
        ImdbStatementGuard guard;
        CImdbConnection* c = handle->Get();
        bool found = false;
        const CString select = u"SELECT " + timeColumn + u" FROM " + table + filter + u" ORDER BY " + timeColumn +
                               (newest ? u" DESC" : u"");
        // Sorting puts the wanted row first, so one fetch is enough. An empty table, an error or a
        // NULL in that row leaves found false.
        if (c->ExecSql(select.GetString()) && c->FetchNextRow() && !c->IsColumnNull(1)) {
            ImdbDateTimeParts t{};
            c->GetColumnDateTime(1, &t);
            time = COleDateTime(int(t.year), int(t.month), int(t.day), int(t.hour), int(t.minute), int(t.second));
            found = time.GetStatus() == COleDateTime::valid;
        }
        // Done on failure too: an open cursor or an old error code would otherwise remain on the
        // shared connection.
        c->CloseCursor();
        c->m_lastError = 0;
        return found;
    }
    try {
        CSQLRecordset rs(&db);
        if (!rs.Open(CString(newest ? u"SELECT MAX(" : u"SELECT MIN(") + timeColumn + u") FROM " + table + filter) ||
            !rs.MoveNext())
            return false;
        const std::string text = rs.GetFieldValue(1).ToUtf8();
        char* end = nullptr;
        const double day = std::strtod(text.c_str(), &end);
        // MAX or MIN over no rows still returns a row, holding NULL; its empty text is rejected
        // here.
        if (text.empty() || end == text.c_str() || !std::isfinite(day)) return false;
        // The file keeps days since 1900-01-01: two days less than the OLE date.
        time.m_dt = day + 2.0;
        time.SetStatus(COleDateTime::valid);
        return true;
    } catch (CSQLException* e) {
        CSQLException::Delete(e);
        return false;
    }
}

// Labels the time without converting it: the date passed in must already be UTC.
CString UtcText(double oleDate) {
    SYSTEMTIME st{};
    COleDateTime(oleDate).GetAsSystemTime(st);
    CString text;
    text.Format(u"%04u-%02u-%02u %02u:%02u UTC", UINT(st.wYear), UINT(st.wMonth), UINT(st.wDay), UINT(st.wHour),
                UINT(st.wMinute));
    return text;
}

}  // namespace

// False for an empty table as well as for a failed query; newest is not to be used then.
bool NewestRowTime(CSQLDatabase& db, bool inMemory, const CString& table, const CString& timeColumn,
                   COleDateTime& newest) {
    return BoundingRowTime(db, inMemory, table, timeColumn, true, CString(), newest);
}

// The returned function keeps a reference to db and must not outlive it; the names are copied. It
// gives the newest row before the time, or the oldest at or after it, and 0.0 when there is none
// or the query fails.
RowTimeQuery TableRowTimes(CSQLDatabase& db, bool inMemory, const CString& table, const CString& timeColumn) {
    return [&db, inMemory, table, timeColumn](double before, bool newest) {
        COleDateTime t;
        const CString where = TimeComparison(inMemory, timeColumn, newest ? u"<" : u">=", before);
        return BoundingRowTime(db, inMemory, table, timeColumn, newest, where, t) ? t.m_dt : 0.0;
    };
}

// With now 45000, 7 days to keep and the newest row at 44990, rows before 44983 go when counting
// from the newest row, and before 44993 otherwise. A newest row later than now is ignored, as it
// would move the limit forward and purge too much.
CString AgePurgeCondition(CSQLDatabase& db, bool inMemory, const CString& table, const CString& timeColumn,
                          const COleDateTime& now, double keepDays, bool fromNewest) {
    COleDateTime newest;
    const double from = fromNewest && NewestRowTime(db, inMemory, table, timeColumn, newest) && newest.m_dt < now.m_dt
                            ? newest.m_dt
                            : now.m_dt;
    return TimeComparison(inMemory, timeColumn, u"<", from - keepDays);
}

void ClockStepHold::Hold(double from, double stepAt, double until) {
    m_holding = true;
    m_from = from;
    m_stepAt = stepAt;
    m_until = until;
}

// Times and spans are in days. The object remembers one table's last call, so it must be kept
// between purges and not be shared between tables. When it returns true, the caller counts the age
// from *from instead of now; otherwise *from is left as it was.
bool ClockStepHold::Holds(const CString& table, double now, double keep, double period, const RowTimeQuery& rows,
                          double* from) {
    const unsigned long long tick = GetTickCount64();
    if (m_holding && (now < m_stepAt || now >= m_until)) m_holding = false;  // set back, or the period is over
    if (!m_seen && keep > 0) {
        // The first purge of this run: every row was written before this
        // start. The newest row the purge would take, and the oldest it keeps.
        const double cutoff = now - keep;
        const double old = rows(cutoff, true);
        // Asked just when there are rows to purge; 0 then means that the purge would empty the
        // table.
        const double kept = old > 0 ? rows(cutoff, false) : 0.0;
        CString line;
        // With now 45100, 30 days to keep and the last row at 45000, the limit is 45070 and
        // nothing lies after it. The hold counts from 45000, so rows from 44970 on stay for one
        // period.
        if (old > 0 && kept == 0) {
            Hold(old, now, now + period);
            line.Format(u"The clock (%s) is %.1f days ahead of the newest row of the table '%s', more than the %.4g "
                        u"days it keeps (a clock set ahead, or a long stop): its rows are kept until %s and purged "
                        u"then, unless the clock is set back",
                        UtcText(now).GetString(), now - old, table.GetString(), keep, UtcText(m_until).GetString());
        } else if (old > 0 && kept <= now && kept - old > keep && now < kept + period) {
            // A hold an earlier run of this period began (its rows follow the
            // gap) lasts over the restart.
            Hold(old, kept, kept + period);
            // Example: rows end at 45000 and resume at 45100, with 30 days to keep and a period of
            // 1. At 45100.5 the gap of 100 days is too long and the period still runs, so the hold
            // is set up again until 45101, not one period from now.
            line.Format(u"The table '%s' has no rows for the %.1f days before %s, more than the %.4g days it keeps (a "
                        u"clock set ahead, or a long stop): its older rows are kept until %s and purged then, unless "
                        u"the clock is set back",
                        table.GetString(), kept - old, UtcText(kept).GetString(), keep, UtcText(m_until).GetString());
        }
        if (!line.IsEmpty()) GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
    } else if (!m_holding && m_seen && keep > 0) {
        // The tick count does not follow changes of the clock, so it gives the time that really
        // passed since the last call.
        const double ticked = double(tick - m_lastTick) / 86400000.0;
        const double step = now - m_lastDate - ticked;
        // Last call at 45000, now 45101 and one day ticked make a step of 100 days; the age then
        // counts from 45001 or a later row. A clock set back gives a negative step and starts no
        // hold.
        if (step > keep) {
            // The age counts from the clock as it was, or from the newest
            // row written before the step when that is later.
            Hold(std::max(m_lastDate + ticked, rows(now, true)), now, now + period);
            CString line;
            line.Format(u"The clock stepped forward by %.1f days, more than the %.4g days the table '%s' keeps: its "
                        u"rows this makes old are purged one purge period later",
                        step, keep, table.GetString());
            GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
        }
    }
    // Recorded on each call, also while holding or with nothing to keep, so that the next step is
    // measured from this call and not found twice.
    m_seen = true;
    m_lastDate = now;
    m_lastTick = tick;
    if (m_holding) *from = m_from;
    return m_holding;
}

SYSTEMTIME ToUtc(const SYSTEMTIME& local) {
    COleDateTime t(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
    // The offset is local time minus UTC: with 60 minutes, 00:30 becomes 23:30 of the day before.
    const double date = t.m_dt - GetGlobalData().m_nUTCOffsetMinutes / 1440.0;
    SYSTEMTIME utc{};
    COleDateTime(date).GetAsSystemTime(utc);
    // Carried over separately, since the date above is built from whole seconds.
    utc.wMilliseconds = local.wMilliseconds;
    return utc;
}

// kind tells the caller whether the result is a text to be quoted or a number to be written as it
// is.
CString DateValue(const SYSTEMTIME& time, bool inMemory, int& kind) {
    CString text;
    if (inMemory) {
        kind = SQL_VALUE_TEXT;
        text.Format(u"%04u/%02u/%02u %02u:%02u:%02u.%u", UINT(time.wYear), UINT(time.wMonth), UINT(time.wDay),
                    UINT(time.wHour), UINT(time.wMinute), UINT(time.wSecond), UINT(time.wMilliseconds));
        return text;
    }
    kind = SQL_VALUE_LITERAL;
    text.Format(u"%.17g", DateDays(time));
    return text;
}

// The same day count that TimeComparison writes for a file, so stored times and purge limits
// compare directly: noon on 2023-03-15 gives 44998.5. The two must change together.
double DateDays(const SYSTEMTIME& time) {
    COleDateTime t(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
    return t.m_dt + time.wMilliseconds / 86400000.0 - 2.0;
}

// An unknown variable is treated as text.
bool QuotedVariableType(CDBVariableObj* variable) { return !variable || QuotedVariableTypeCode(variable->Type); }

bool QuotedVariableTypeCode(BYTE type) {
    switch (type) {
    case enum_VAR_TYPE_STRING:
    case enum_VAR_TYPE_ARRAY:
    case enum_VAR_TYPE_STRUCT: return true;
    case enum_VAR_TYPE_BIT: return !GetGlobalData().m_bODBCUseBooleanForBitTag;
    default: return false;
    }
}

// Gives numbers in a form both engines read, with a point and without an exponent.
CString LoggerValueText(const VARIANT& value) {
    const VARTYPE type = V_VT(&value);
    if (type == VT_R4 || type == VT_R8) {
        const double d = type == VT_R4 ? double(V_R4(&value)) : V_R8(&value);
        // Infinity and NaN have no SQL number; the caller gets an empty text.
        if (!std::isfinite(d)) return CString();
        // Precision 0 selects 9 or 17 digits, enough to read the same float or double back.
        const UINT precision = GetGlobalData().m_nFloatingPointPrecision;
        CString format;
        if (precision)
            format.Format(u"%%.%ug", precision);
        else
            format = type == VT_R4 ? u"%.9g" : u"%.17g";
        CString text;
        text.Format(format.GetString(), d);
        // The in-memory engine reads no exponent: the same digits in
        // positional form.
        const int e = text.Find(u'e');
        if (e >= 0) {
            const int exponent = _wtoi(text.Mid(e + 1).GetString());
            const int digits = precision ? int(precision) : (type == VT_R4 ? 9 : 17);
            // 1.5e-07 with precision 6 needs 6 - 1 + 7 = 12 decimals: "0.000000150000", trimmed to
            // "0.00000015". Large numbers would go below zero and get none. The cap of 340 covers
            // the smallest double at 17 digits, 16 + 324.
            const int decimals = std::max(0, std::min(340, digits - 1 - exponent));
            text.Format(u"%.*f", decimals, d);
            // Without a point the zeros are part of the number: trimming 100000000000000000000
            // would leave 1.
            if (text.Find(u'.') >= 0) {
                text.TrimRight(u'0');
                text.TrimRight(u'.');
            }
        }
        return text;
    }
    CString text;
    // The display formatter knows the variables' own types only; a 64-bit or
    // machine-sized integer (a statistic set by a script) keeps its digits.
    switch (type) {
    case VT_I8: text.Format(u"%I64d", V_I8(&value)); return text;
    case VT_UI8: text.Format(u"%I64u", V_UI8(&value)); return text;
    case VT_INT: text.Format(u"%d", V_INT(&value)); return text;
    case VT_UINT: text.Format(u"%u", V_UINT(&value)); return text;
    default: break;
    }
    FormatVariantValue(value, text, CString(), CString(), CString());
    return text;
}

// Floating-point columns go through LoggerValueText, so a value read back has the same form as one
// written. Columns count from 1.
CString RecordsetValueText(CSQLRecordset& rs, int column) {
    if (IInMemoryDatabase* c = rs.ImdbHandle) {
        // The cursor, the range and NULL are checked before the type and the value are asked for;
        // what fails a check goes to the record set's own text.
        if (c->HasCursor() && column >= 1 && column <= c->GetColumnCount() && !c->IsColumnNull(column) &&
            c->GetColumnType(column) == SQL_COLUMN_DOUBLE) {
            VARIANT v;
            VariantInit(&v);
            V_VT(&v) = VT_R8;
            V_R8(&v) = c->GetColumnDouble(column);
            return LoggerValueText(v);
        }
        return rs.GetFieldValue(column);
    }
    // The provider's fields count from 0.
    Ado31Field& field = rs.Recordset.GetField(column - 1);
    if (field.HasField()) {
        VARIANT v = field.GetValue();
        if (V_VT(&v) == VT_R8 || V_VT(&v) == VT_R4) return LoggerValueText(v);
    }
    return rs.GetFieldValue(column);
}
