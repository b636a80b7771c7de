// The common part of the history writers: start and stop, the remote
// request slots, the users of the audit messages, the table files, the age
// purge and the writing back of an overflow file.
#include "platform/platform.h"

#include "runtime/logging/HistoryWriterThread.h"

#include "runtime/foundation/StopDeadline.h"

#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/logging/HistoryStrings.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/LoggingStrings.h"

#include <cmath>
#include <cstdlib>

IMPLEMENT_DYNAMIC(CHistoryWriterThread, CSafeWinThreadPointer)

using namespace history;

CHistoryWriterThread::~CHistoryWriterThread() {
    // A requester must never wait for a writer that is gone.
    if (m_listDone) SetEvent(m_listDone);
    if (m_exportDone) SetEvent(m_exportDone);
}

BOOL CHistoryWriterThread::InitInstance() {
    plat::SetThreadName(ThreadName());
    CSafeWinThreadPointer::InitInstance();
    if (!InMemory()) {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
            // No box on a worker thread: the log says why the writer ended.
            GetGlobalData().LogSystemMessage(IDS_DL_OLE_INIT_FAILED, 2);
            return FALSE;
        }
        m_comStarted = true;
    }
    return Prepare();
}

int CHistoryWriterThread::ExitInstance() {
    // Entries handed over while the stop was being decided still get their turn.
    for (int i = 0;
         i < 200 && WaitingEntries() > 0 && !m_stopFlushFailed && GetTickCount() - m_stopTick <= StopTimeoutMs; ++i)
        RunCycle();
    ReportQueueBound(true);
    // Said here, once the last cycle is done, so that the counts are what
    // the stop really left.
    for (const auto& [path, entries] : m_stopKept)
        GetGlobalData().LogDBMSMessage(IDS_HF_STOP_KEPT, -1, QueueName(), static_cast<unsigned long long>(entries),
                                       CString(path.c_str()));
    m_stopKept.clear();
    if (const size_t lost = WaitingEntries(); lost > 0 && !m_stopLostReported.exchange(true)) ReportStopLost(lost);
    if (InMemory())
        SaveModifiedTables();
    else
        m_db.Close();
    // Requests that came in during the stop are answered.
    ServeRequests();
    ServeRequests();
    if (m_comStarted) CoUninitialize();
    m_comStarted = false;
    return CSafeWinThreadPointer::ExitInstance();
}

BOOL CHistoryWriterThread::PostQuit() {
    // The time first, so the writer never sees a stop without its start.
    if (!m_stopping.load()) {
        m_stopTick = stopdeadline::WriterStopTick(GetTickCount(), StopTimeoutMs);
        {
            std::lock_guard lock(m_pauseLock);
            m_stopping = true;
        }
        m_pauseWake.notify_all();
    }
    if (WaitingEntries() > 0) {
        if (GetTickCount() - m_stopTick <= StopTimeoutMs && !m_stopFlushFailed) {
            KickIdle();
            return FALSE;
        }
        // Neither the database nor the overflow files take the entries: the
        // stop may not wait for ever, nor for its bound once every file
        // refused them. What they are is said when the writer ends.
    }
    return CSafeWinThreadPointer::PostQuit();
}

void CHistoryWriterThread::KickIdle() {
    if (m_nThreadID) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

bool CHistoryWriterThread::Exec(const CString& statement, CString* error, bool* forGood) {
    return ExecLogged(m_db, statement, error, forGood);
}

bool CHistoryWriterThread::FlushWorthSaying(const CString& path, bool ok) {
    if (ok) return m_flushFailed.erase(path.Str()), true;
    return m_flushFailed.insert(path.Str()).second;
}

bool CHistoryWriterThread::BeginTransaction(bool wanted) {
    if (InMemory() || !wanted || !m_db.BeginTrans()) return false;
    m_db.AutoCommit = 0;
    return true;
}

BOOL CHistoryWriterThread::PostWithUser(UINT message, WPARAM wParam, const CString& user) {
    {
        std::lock_guard guard(m_queueLock);
        m_messageUsers[message].push_back(user);
    }
    if (!m_nThreadID) return FALSE;
    return PostThreadMessage(message, wParam, 0);
}

CString CHistoryWriterThread::PopUser(UINT message) {
    std::lock_guard guard(m_queueLock);
    auto it = m_messageUsers.find(message);
    if (it == m_messageUsers.end() || it->second.empty()) return CString();
    CString user = it->second.front();
    it->second.pop_front();
    return user;
}

// ---- Remote-access requests --------------------------------------------------------------

void CHistoryWriterThread::QueueLogList(std::vector<TrelviUtils::IO::LogDescriptor>& logs, HANDLE done) {
    {
        std::lock_guard guard(m_queueLock);
        m_listRequest = &logs;
        m_listDone = done;
    }
    KickIdle();
}

void CHistoryWriterThread::QueueLogExport(const TrelviUtils::IO::LogExportRequest& request, HANDLE done) {
    {
        std::lock_guard guard(m_queueLock);
        m_exportNames = ExportNames(request);
        m_exportRequest = true;
        m_exportDone = done;
    }
    KickIdle();
}

bool CHistoryWriterThread::TakeRequest(std::vector<TrelviUtils::IO::LogDescriptor>*& list, bool& exportRequest,
                                       std::vector<CString>& names, HANDLE& done) {
    list = nullptr;
    exportRequest = false;
    done = nullptr;
    std::lock_guard guard(m_queueLock);
    if (m_listRequest) {
        list = m_listRequest;
        done = m_listDone;
        m_listRequest = nullptr;
        m_listDone = nullptr;
    } else if (m_exportRequest) {
        exportRequest = true;
        names.swap(m_exportNames);
        done = m_exportDone;
        m_exportRequest = false;
        m_exportDone = nullptr;
    }
    return list || exportRequest;
}

void CHistoryWriterThread::ExportTable(const CString& table, const CString& csv, UINT errorId) {
    using namespace TrelviUtils::IO;
    IFileSystem* fs = GetFileSystem();
    if (InMemory() && fs && fs->FileExists(Path(csv.GetString())) && ExportFileToLogsFolder(Path(csv.GetString())))
        return;
    try {
        CString error;
        if (!EnsureOpen(error)) return;
        ImdbStatementGuard guard;
        ExportQueryToCsv(m_db, table, Path(Unbracketed(table).GetString()));
    } catch (CSQLException* e) {
        GetGlobalData().LogDBMSMessage(errorId, 1, table, SqlErrorText(e));
        CSQLException::Delete(e);
    }
}

// ---- Tables ------------------------------------------------------------------------------

BOOL CHistoryWriterThread::SaveImdbTable(const CString& table, const CString& pathBase, const TableFileOptions& o,
                                         bool quiet) {
    CImdbHandle* handle = GetProcessIMDB();
    if (!handle) return FALSE;
    ImdbStatementGuard guard;
    BOOL result =
        quiet ? SaveIMDBTableToFile(handle, table, pathBase + u".dat", o.Crypt, o.Delimiter, o.EndOfLine, FALSE, TRUE)
              : SaveTableFileSaid(handle, table, pathBase + u".dat", o.Crypt, o.Delimiter, o.EndOfLine, FALSE);
    if (result && o.ExportXML) result = SaveIMDBTableToXML(handle, table, pathBase + u".xml");
    if (result && o.ExportCSV)
        result =
            SaveTableFileSaid(handle, table, pathBase + u".csv", FALSE, o.Delimiter, o.EndOfLine, o.SaveColumnName);
    return result;
}

CString CHistoryWriterThread::CreateTableText(const CString& table, const CString* columns, const CString* types,
                                              int count) {
    CString create = u"CREATE TABLE " + table + u" (";
    for (int c = 0; c < count; ++c) create += (c ? u"," : u"") + columns[c] + u" " + types[c];
    return create + u")";
}

bool CHistoryWriterThread::ListColumns(const CString& table, std::vector<CString>& present,
                                       const std::function<void(CSQLRecordset&, int, const CString&)>& each) {
    bool listed = false;
    try {
        ImdbStatementGuard guard;
        CSQLRecordset rs(&m_db);
        if (rs.Open(u"SELECT * FROM " + table + u" WHERE 1=0")) {
            listed = true;
            for (int i = 1, n = rs.GetFieldCount(); i <= n; ++i) {
                CString field = rs.GetFieldName(i);
                QuoteSQLName(field);
                field.MakeUpper();
                present.push_back(field);
                if (each) each(rs, i, field);
            }
        }
    } catch (CSQLException* e) {
        CSQLException::Delete(e);
    }
    return listed && !present.empty();
}

CString CHistoryWriterThread::MissingColumns(const CString* columns, const CString* types, int count,
                                             const std::vector<CString>& present, std::vector<CString>& added) {
    CString add;
    for (int c = 0; c < count; ++c) {
        CString upper = columns[c];
        upper.MakeUpper();
        if (std::find(present.begin(), present.end(), upper) != present.end()) continue;
        add += (add.IsEmpty() ? u"" : u",") + columns[c] + u" " + types[c];
        added.push_back(columns[c]);
    }
    return add;
}

int CHistoryWriterThread::CreateImdbTable(const CString& createText, const CString& table, bool shared,
                                          std::vector<CString> indexed, const CString& pathBase, char16_t delimiter,
                                          char16_t endOfLine, CString& engineError) {
    CString create = createText;
    if (shared) create.Insert(create.Find(table), u"SHARED ");
    const CString on = u" ON " + table + u" (";
    // A table already in the catalog (a project started again in this
    // process) is loaded all the same, without a red line for each start.
    std::vector<CString> present;
    if (!ListColumns(table, present)) {
        CString error;
        bool ok = Exec(create, &error);
        for (const CString& column : indexed) {
            if (!ok) break;
            ok = Exec(u"CREATE INDEX " + on + column + u")", &error);
        }
        if (!ok) GetGlobalData().LogDBMSMessage(IDS_DL_IMDB_ERROR, -1, error);
    }
    CImdbHandle* handle = GetProcessIMDB();
    if (!handle) return 0;
    const CString dat = pathBase + u".dat";
    BOOL loaded;
    {
        ImdbStatementGuard guard;
        loaded = LoadIMDBTableFromFile(handle, table, dat, delimiter, endOfLine);
    }
    if (loaded) return 1;
    const CString backup = pathBase + u".datbackup";
    DeleteFileW(backup.GetString());
    MoveFileW(dat.GetString(), backup.GetString());
    const LONG code = handle->GetLastError();
    handle->SetLastError(0);
    engineError = handle->GetErrorText(code);
    return -1;
}

void CHistoryWriterThread::GetUtcNow(void (*getNow)(SYSTEMTIME&), COleDateTime& now) {
    SYSTEMTIME local;
    getNow(local);
    const SYSTEMTIME utc = ToUtc(local);
    now = COleDateTime(utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond);
}

bool CHistoryWriterThread::AgePurgeCondition(LONG days, LONG hours, LONG minutes, const COleDateTime* last,
                                             COleDateTime& now, const CString& table, const CString& timeColumn,
                                             CString& condition) {
    const double period = days ? 1.0 : hours ? 1.0 / 24 : 1.0 / 1440;
    if (last && now.m_dt - last->m_dt <= period && now.m_dt >= last->m_dt) return false;
    const double keep = days + hours / 24.0 + minutes / 1440.0;
    double from = 0;
    if (m_clockHolds[std::u16string(table.GetString())].Holds(
            table, now.m_dt, keep, period, TableRowTimes(m_db, InMemory(), table, timeColumn), &from))
        condition = ::AgePurgeCondition(m_db, InMemory(), table, timeColumn, COleDateTime(from), keep, false);
    else
        condition = ::AgePurgeCondition(m_db, InMemory(), table, timeColumn, now, keep);
    return true;
}

// ---- Overflow file -----------------------------------------------------------------------

bool CHistoryWriterThread::ReplayFile(const CString& path, const CString& table, UINT replayedId, CString& error,
                                      size_t& written, const std::function<CString(const CString& line)>& statementOf) {
    written = 0;
    // A leftover that can take the file's place now is written back too.
    CString why;
    history::TakeBackLeftover(path, why);
    if (GetFileAttributesW(path.GetString()) == INVALID_FILE_ATTRIBUTES) return true;
    std::vector<CString> lines;
    if (!ReadLines(path, lines)) {
        error = FormatResourceString(IDS_HL_REPLAY_FAILED, path);
        return false;
    }
    const bool transaction = BeginTransaction(true);
    // Line by line, what reached the table stays there whatever follows.
    if (!transaction && !lines.empty() && !history::ReadyForRewrite(path, error)) {
        m_db.AutoCommit = 1;
        return false;
    }
    history::RefusedLines refused(path, MaxOverflowFileBytes, m_refusedBound);
    bool failed = false;
    for (const CString& line : lines) {
        const CString statement = history::IsBlankLine(line) ? CString() : statementOf(line);
        // A line this program did not write is left out (statementOf said so).
        CString failure;
        bool forGood = false;
        if (!statement.IsEmpty() && !Exec(statement, &failure, &forGood)) {
            if (forGood) refused.Note(line, failure);
            // Line by line it is set aside at once: what follows may stop
            // the write back, and it leaves the file with the lines before it.
            if (!forGood || (!transaction && !refused.Write(failure))) {
                error = failure;
                failed = true;
                break;
            }
        }
        ++written;
    }
    if (transaction) {
        // Set aside before the commit: where they cannot be, the file waits whole.
        if (!failed && !refused.Write(error)) failed = true;
        if (failed || !m_db.CommitTrans()) {
            if (!failed) error = CommitFailedText(m_db);
            m_db.RollbackTrans();
            refused.Undo();
            failed = true;
            written = 0;  // nothing of the file reached the table
        }
    }
    m_db.AutoCommit = 1;
    refused.Say(table);
    if (!failed) {
        history::RemoveReplayedFile(path);
        m_overflowBound.Took(path);
        m_stopKept.erase(path.Str());
        // A file that held nothing (made on a full disk) is no news.
        if (const size_t stored = written - refused.Count(); stored > 0)
            GetGlobalData().LogDBMSMessage(replayedId, -1, UINT(stored), table, path);
        return true;
    }
    // What reached the table leaves the file, so nothing is written twice.
    if (written > 0 && !history::LeaveStoredLines(path, lines, written))
        GetGlobalData().LogDBMSMessage(IDS_HF_REWRITE_FAILED, LOG_COLOUR_ALARM, path, UINT(written), table);
    return false;
}
