// The trace writer: queues per variable, batches, errors, the overflow file,
// the tables and their maintenance, the deletion messages and the remote
// log services.
#include "platform/platform.h"

#include "runtime/logging/TraceDBThread.h"

#include "platform/adoce/AdoCe.h"
#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/logging/HistoryFiles.h"
#include "runtime/logging/HistoryStrings.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/LoggingStrings.h"
#include "runtime/rtdb/DBConnections.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RecordServices.h"

#include <algorithm>
#include <utility>
#include <cmath>

// Records changes of traced variables in one database table per variable, or in a table several
// variables share. InstallTraceWriter hands the runtime database two functions: one builds and
// starts the thread, the other passes each change to AddEntry, which only queues it. On the writer
// thread RunCycle answers requests, sorts new entries into per-variable queues and lets
// WriteEntries store them. Prepare must have run before the first write, since it settles the
// column names used by each statement. A failed write goes through HandleWriteError, which may
// move entries to an overflow file that a later write reads back. The incoming queues are shared
// under m_queueLock.
IMPLEMENT_DYNCREATE(CTraceDBThread, CHistoryWriterThread)

BEGIN_THREAD_MESSAGE_MAP(CTraceDBThread, CHistoryWriterThread)
ON_THREAD_MESSAGE(WM_TRACEDB_DELETEVAR, OnDeleteVariableTrace)
ON_THREAD_MESSAGE(WM_TRACEDB_DELETEALL, OnDeleteAllTraces)
END_THREAD_MESSAGE_MAP()

using namespace history;

namespace {

// String resource numbers indexed by column number, which is why they do not run in numeric order.
// The same column order is repeated by the names in Prepare, the types in CheckTable and the
// fields in FormatLine, so a new or moved column has to change in all of them together.
const UINT kDefaultColumnIds[TRACE_COLUMNS] = {7200, 7208, 7206, 7201, 7202, 7203, 7204,
                                               7205, 7207, 7209, 7210, 7211, 7212};

// The ADO type a value column of that variable type reads back with.
int AdoTypeOf(BYTE type) {
    // CheckTable compares this code with the type it finds on the existing value column, and a
    // difference makes it alter the three value columns. The integer codes pair with the SQL types
    // chosen in ValueSqlType, so the two switches have to change together.
    switch (type) {
    case enum_VAR_TYPE_BIT: return GetGlobalData().m_bODBCUseBooleanForBitTag ? 11 : 202;
    case enum_VAR_TYPE_SIGNBYTE:
    case enum_VAR_TYPE_BYTE: return 2;
    case enum_VAR_TYPE_SIGNWORD:
    case enum_VAR_TYPE_WORD: return 3;
    case enum_VAR_TYPE_SIGNDWORD:
    case enum_VAR_TYPE_DWORD: return 20;
    case enum_VAR_TYPE_FLOAT: return 4;
    case enum_VAR_TYPE_DOUBLE: return 5;
    default: return 202;
    }
}

// Only the two top bits of the low byte decide, the remaining bits being detail: 0xD8 & 0xC0 is
// 0xC0, so "Good", while 0x18 & 0xC0 is 0, so "Bad". The fourth combination, 0x80, gives an empty
// text, and BuildInsert then leaves the quality column out of the statement.
CString QualityText(WORD quality) {
    switch (quality & 0xC0) {
    case 0xC0: return u"Good";
    case 0x40: return u"Uncertain";
    case 0x00: return u"Bad";
    default: return CString();
    }
}

// An empty result means "no value" to AddValueColumn, which then leaves the column out. The
// variable may be null; the texts for the open and closed states are then empty.
CString ValueText(const VARIANT& value, CDBVariableObj* variable) {
    const VARTYPE vt = V_VT(&value);
    if (vt == VT_R4 || vt == VT_R8) {
        const double d = vt == VT_R4 ? double(V_R4(&value)) : V_R8(&value);
        // Infinity and NaN have no numeric literal in SQL, so they are turned into the empty text
        // here, before any formatting.
        if (!std::isfinite(d)) return CString();
    }
    CString format;
    // The doubled percent sign survives the first formatting: a precision of 6 produces the format
    // "%.6g". A precision of 0 leaves the format empty.
    if ((vt == VT_R4 || vt == VT_R8) && GetGlobalData().m_nFloatingPointPrecision)
        format.Format(u"%%.%ug", GetGlobalData().m_nFloatingPointPrecision);
    CString text;
    FormatVariantValue(value, text, variable ? variable->OpenStr : CString(), variable ? variable->CloseStr : CString(),
                       format);
    return text;
}

// True only if strtod consumes the whole text: "12.5" passes, "12 V" stops at the blank and fails.
// The empty text is refused first, because strtod would stop at once on the terminating zero and
// make it look like a number. The caller must already have put a point in place of the local
// decimal separator.
bool IsNumber(const CString& text) {
    if (text.IsEmpty()) return false;
    const std::string narrow = plat::ToUtf8(text.GetString());
    char* end = nullptr;
    std::strtod(narrow.c_str(), &end);
    return end && *end == 0;
}

}  // namespace

// Registers the strings itself, so it also works before any trace thread has been constructed. A
// column number outside 0 to TRACE_COLUMNS - 1 gives an empty text instead of reading past the
// table.
CString GetTraceDefaultColumnName(int column) {
    RegisterHistoryStrings();
    return column >= 0 && column < TRACE_COLUMNS ? LoadStringResource(kDefaultColumnIds[column]) : CString();
}

// ---- Entries -----------------------------------------------------------------------------

CTraceDBEntry::CTraceDBEntry() {
    // The three variants must be initialised before anything else touches them: VariantClear and
    // VariantCopy read the old type tag and would free whatever random memory it described.
    VariantInit(&Before);
    VariantInit(&After);
    VariantInit(&Value);
}

// Delegates to the default constructor first, because the assignment clears the target variants
// and needs them initialised.
CTraceDBEntry::CTraceDBEntry(const CTraceDBEntry& other) : CTraceDBEntry() { *this = other; }

CTraceDBEntry& CTraceDBEntry::operator=(const CTraceDBEntry& other) {
    if (this == &other) return *this;
    Variable = other.Variable;
    Time = other.Time;
    User = other.User;
    Action = other.Action;
    // VariantCopy duplicates strings and arrays, so each entry owns its values and its destructor
    // can free them without regard to the entry it was copied from. The self-assignment test above
    // matters here, since clearing the target would otherwise destroy the source.
    for (auto [to, from] : {std::pair{&Before, &other.Before}, {&After, &other.After}, {&Value, &other.Value}}) {
        VariantClear(to);
        VariantCopy(to, from);
    }
    Quality = other.Quality;
    TimeStamp = other.TimeStamp;
    TagName = other.TagName;
    Group = other.Group;
    Description = other.Description;
    return *this;
}

namespace {
size_t VariantBytes(const VARIANT& v) { return v.vt == VT_BSTR && v.bstrVal ? SysStringByteLen(v.bstrVal) : 0; }
}  // namespace

// An estimate of the memory an entry holds: the structure itself, the string payload of the three
// variants in bytes, and the text members, whose lengths count UTF-16 units and are therefore
// multiplied by the size of char16_t. A text of 10 characters adds 20 bytes.
size_t QueuedBytes(const CTraceDBEntry& e) {
    return sizeof(CTraceDBEntry) + VariantBytes(e.Before) + VariantBytes(e.After) + VariantBytes(e.Value) +
           size_t(e.User.GetLength() + e.Action.GetLength() + e.TagName.GetLength() + e.Group.GetLength() +
                  e.Description.GetLength()) *
               sizeof(char16_t);
}

CTraceDBEntry::~CTraceDBEntry() {
    VariantClear(&Before);
    VariantClear(&After);
    VariantClear(&Value);
}

// ---- Thread ------------------------------------------------------------------------------

CTraceDBThread::CTraceDBThread() {
    RegisterLoggingStrings();
    RegisterHistoryStrings();
}

CTraceDBThread::~CTraceDBThread() = default;

// Turns the configured cache size into a usable one: 0 becomes 32767, and anything below 10 is
// raised to 10. ProcessQueue derives its bound per variable from this, so with a setting of 4 the
// limit is 10 and the bound lies at ten times that.
UINT CTraceDBThread::FlushLimit() const {
    const UINT limit = Settings.Trace.MaxCacheBeforeFlush ? Settings.Trace.MaxCacheBeforeFlush : 32767;
    return std::max<UINT>(limit, 10);
}

// Runs its body once; later calls return at the flag. It reports TRUE even if a table or the
// database could not be set up, because the failures are logged and the writes go through
// EnsureOpen again.
BOOL CTraceDBThread::Prepare() {
    if (m_prepared) return TRUE;
    m_prepared = true;
    const CTraceDBSettings& t = Settings.Trace;
    const CString* names[TRACE_COLUMNS] = {&t.TimeCol,          &t.MSecCol,        &t.LocalTimeCol,  &t.UserCol,
                                           &t.ChangerCol,       &t.ValueBeforeCol, &t.ValueAfterCol, &t.ValueCol,
                                           &t.QualityCol,       &t.TimeStampCol,   &t.VarNameCol,    &t.VarGroupNameCol,
                                           &t.VarDescriptionCol};
    // An empty setting falls back to the default name from the string table. Quoting is done here
    // once, so the rest of the code puts m_columns into statements as they stand and must not
    // quote them again.
    for (int c = 0; c < TRACE_COLUMNS; ++c) {
        m_columns[c] = names[c]->IsEmpty() ? GetTraceDefaultColumnName(c) : *names[c];
        QuoteSQLName(m_columns[c]);
    }
    // A transaction size of 0 would leave WriteBatch without a usable batch size, so the smallest
    // one, a single row, is used.
    if (Settings.Trace.MaxNumberTrans == 0) Settings.Trace.MaxNumberTrans = 1;
    history::SettleUnfinishedRewrites(Settings.DataPath, u".TraceDBEx");
    if (InMemory()) {
        OpenIMDB();
        m_db.ImdbHandle = GetProcessIMDB();
    }
    // The in-memory tables exist only once made and loaded; the file tables
    // of a project saved before build 1084 get their later columns once, at
    // the first start, instead of table by table as they are written.
    bool upgrade = IsUpgradeDue();
    if (upgrade && !InMemory()) {
        // A file that does not open now leaves the pass to the next start;
        // the writes report the failure.
        CString error;
        upgrade = EnsureOpen(error);
    }
    if ((InMemory() || upgrade) && Database)
        for (POSITION pos = Database->TraceVariables.GetHeadPosition(); pos;) {
            CDBVariableObj* v = Database->TraceVariables.GetNext(pos);
            const CString table = GetTableName(v);
            // Variables that share a table name lead to one check. The table is entered in the
            // list before CheckTable runs, so WriteEntries does not repeat the check later.
            if (std::find(m_preparedTables.begin(), m_preparedTables.end(), table) != m_preparedTables.end()) continue;
            m_preparedTables.push_back(table);
            CheckTable(table, v);
        }
    if (upgrade) {
        // The marker is written after the loop, so a pass that is interrupted halfway is repeated
        // at the next start. Its content does not matter: IsUpgradeDue looks only at whether the
        // file exists.
        const CString marker = GetUpgradeMarkerPath();
        HANDLE file =
            CreateFileW(marker.GetString(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            GetGlobalData().LogDBMSMessage(IDS_TR_UPGRADE_MARKER, 2, marker);
        else
            CloseHandle(file);
    }
    return TRUE;
}

// Puts the marker beside the project file by replacing the extension: "plant.prj" gives
// "plant.traceupg". A name without a dot just gets the ending appended.
CString CTraceDBThread::GetUpgradeMarkerPath() const {
    CString path = Settings.ProjectFile;
    const int dot = path.ReverseFind(u'.');
    if (dot >= 0) path = path.Left(dot);
    return path + u".traceupg";
}

// Without a project file there is nowhere to keep the marker, so no upgrade is due. Otherwise it
// takes both an old build number and a missing marker; deleting the marker therefore makes the
// pass run again for such a project.
bool CTraceDBThread::IsUpgradeDue() const {
    if (Settings.ProjectFile.IsEmpty() || Settings.ProjectBuild >= 1084) return false;
    return GetFileAttributesW(GetUpgradeMarkerPath().GetString()) == INVALID_FILE_ATTRIBUTES;
}

// Saves what is marked without waiting for the write-behind delay. Each mark is removed before its
// save, and a failed save does not set it again, so the loop ends even if no file can be written.
void CTraceDBThread::SaveModifiedTables() {
    while (!m_modified.empty()) {
        const CString table = m_modified.begin()->first;
        m_modified.erase(m_modified.begin());
        SaveTableFiles(table);
    }
}

// A non-zero result asks the message loop for another idle call. The pause comes before the cycle,
// so a thread with constant work still gives up time.
BOOL CTraceDBThread::OnIdle(LONG count) {
    const BOOL more = CSafeWinThreadPointer::OnIdle(count);
    Pause(RowSleepMs);
    return RunCycle() || more;
}

BOOL CTraceDBThread::RunCycle() {
    // A stop does not wait out another process's lock on the database.
    const plat::ScopedLockWait bound(&LockWaitAllowed, this);
    // Requests come before the queue, so a long run of entries does not keep a waiting requester
    // any longer than the cycle already under way.
    ServeRequests();
    BOOL more = ProcessQueue();
    ReportQueueBound();
    if (InMemory() && !m_modified.empty()) {
        // The first table that is due is saved, one a cycle; a table whose
        // save failed (marked again) does not hold up the others. Copies:
        // the check may erase the entry.
        std::vector<CString> tables;
        for (const auto& entry : m_modified) tables.push_back(entry.first);
        for (const CString& table : tables)
            if (!CheckWriteBehind(table)) break;
        // Tables still marked keep the cycle going, since nothing else would bring the thread back
        // to look at their delay once the queues are empty.
        if (!m_modified.empty()) more = TRUE;
    }
    return more;
}

// Counts entries not yet sorted by variable, those in m_incoming and m_work. Once ProcessQueue has
// taken an entry out of m_work it is counted in m_pendingCount, which QueuedEntries returns, so
// the two figures do not overlap.
size_t CTraceDBThread::PendingEntries() {
    std::lock_guard guard(m_queueLock);
    return m_incoming.size() + m_work.size();
}

size_t CTraceDBThread::QueuedEntries() { return m_pendingCount.load(); }

void CTraceDBThread::ReportStopLost(size_t lost) { GetGlobalData().LogDBMSMessage(IDS_TR_STOP_LOST, 2, UINT(lost)); }

// Called on the producer's side: it takes copies of everything and only queues, so the caller can
// free its variants on return. Time is the moment of this call, while timeStamp is the caller's
// and goes to a column of its own. A null value pointer leaves the variant empty. FALSE means that
// Enqueue did not take the entry.
BOOL CTraceDBThread::AddEntry(CDBVariableObj* variable, const CString& user, const CString& action,
                              const VARIANT* before, const VARIANT* after, const VARIANT* value, WORD quality,
                              SYSTEMTIME timeStamp, const CString& tagName, const CString& group,
                              const CString& description) {
    CTraceDBEntry e;
    e.Variable = variable;
    GetNow(e.Time);
    e.User = user;
    e.Action = action;
    if (before) VariantCopy(&e.Before, before);
    if (after) VariantCopy(&e.After, after);
    if (value) VariantCopy(&e.Value, value);
    e.Quality = quality;
    e.TimeStamp = timeStamp;
    e.TagName = tagName;
    e.Group = group;
    e.Description = description;
    return Enqueue(m_incoming, std::move(e)) ? TRUE : FALSE;
}

// The mapping is not obvious from the names: the comment becomes the action, the old and new
// values become before and after, the requested value fills the value column, and the entry's own
// time becomes the time stamp.
BOOL CTraceDBThread::AddEntry(const rtdb::TraceEntry& e) {
    return AddEntry(e.variable, e.user, e.comment, e.oldValue, e.newValue, e.requestedValue, e.quality, e.time,
                    e.itemName, e.group, e.description);
}

BOOL CTraceDBThread::PostDelete(UINT message, CDBVariableObj* variable, const CString& user) {
    return PostWithUser(message, WPARAM(variable), user);
}

UINT CTraceDBThread::GetErrorCount(CDBVariableObj* variable) {
    auto it = m_errorCounts.find(variable);
    return it == m_errorCounts.end() ? 0 : it->second;
}

void CTraceDBThread::LogEvent(const CString& text, UINT targets) {
    if (Project) Project->AddSysLogMessage(text, targets);
}

// Returns the quoted name, which also serves as the key in m_preparedTables, m_valueTypes and
// m_modified. Looking up an unquoted name there could miss the entry. Variables with the same
// TraceTableName get the same key and so share one table.
CString CTraceDBThread::GetTableName(CDBVariableObj* v) const {
    CString name = v->TraceTableName.IsEmpty() ? CDBVariableDoc::GetDBName(v) : v->TraceTableName;
    QuoteSQLName(name);
    return name;
}

// ---- The queue ---------------------------------------------------------------------------

BOOL CTraceDBThread::ProcessQueue() {
    bool worked = false;
    {
        // Producers add to m_incoming, and everything that has arrived is moved over in one step.
        // Entries that arrive later wait for the next cycle, so the loop below has an end even
        // under constant load.
        std::lock_guard guard(m_queueLock);
        while (!m_incoming.empty()) {
            m_work.push_back(std::move(m_incoming.front()));
            m_incoming.pop_front();
        }
    }
    const size_t limit = FlushLimit();
    std::map<CDBVariableObj*, std::deque<CTraceDBEntry>> overflow;
    for (;;) {
        CTraceDBEntry e;
        {
            // The lock is taken anew for each entry and released before the pause, so producers
            // are not held up while the thread sleeps. The pending count rises in the same locked
            // step that removes the entry from m_work, so it cannot fall out of sight between the
            // two counts.
            std::lock_guard guard(m_queueLock);
            if (m_work.empty()) break;
            e = std::move(m_work.front());
            m_work.pop_front();
            ++m_pendingCount;
        }
        worked = true;
        Pause(RowSleepMs);
        CDBVariableObj* v = e.Variable;
        std::deque<CTraceDBEntry>& q = m_queues[v];
        // The queue accepts entries while it holds up to ten times the limit, so with a limit of
        // 10 the 101st entry still goes in and the 102nd is set aside. What is set aside is newer
        // than what stays queued, so rows can reach the table out of time order.
        if (q.size() > size_t(10) * limit) {
            overflow[v].push_back(std::move(e));
        } else {
            q.push_back(std::move(e));
            // A variable appears in the rotation once at most, however many entries it has, so a
            // busy variable does not get more turns than a quiet one.
            if (std::find(m_rotation.begin(), m_rotation.end(), v) == m_rotation.end()) m_rotation.push_back(v);
        }
    }
    for (auto& [v, list] : overflow) {
        Pause(RowSleepMs);
        if (m_failureRuns.FirstOf(v, FailureRuns<CDBVariableObj*>::Limit))
            GetGlobalData().LogDBMSMessage(IDS_TR_MAX_ENTRIES, 2, v->GetFullName());
        FlushToFile(v, list);
        // What the file did not take waits in the variable's queue.
        std::deque<CTraceDBEntry>& q = m_queues[v];
        for (CTraceDBEntry& e : list) q.push_back(std::move(e));
        if (!q.empty() && std::find(m_rotation.begin(), m_rotation.end(), v) == m_rotation.end())
            m_rotation.push_back(v);
    }
    // ServeRotation decides whose turn it is. The callbacks give it the three things it can do
    // with a variable: write its queue, move it to the overflow file, or report that its limit was
    // reached. m_lastErrorTick lets it hold back variables whose last write failed.
    if (!m_rotation.empty())
        ServeRotation(
            m_rotation, m_queues, m_lastErrorTick, limit, &Ticks,
            [this](std::deque<CTraceDBEntry>& q) { WriteEntries(q); },
            [this](CDBVariableObj* v, std::deque<CTraceDBEntry>& q) { FlushToFile(v, q); },
            [this](CDBVariableObj* v) {
                if (m_failureRuns.FirstOf(v, FailureRuns<CDBVariableObj*>::Limit))
                    GetGlobalData().LogDBMSMessage(IDS_TR_MAX_ENTRIES, 2, v->GetFullName());
            });
    return worked || !m_rotation.empty();
}

// The in-memory database needs no connection, so it counts as open here. OpenFailed changes only
// when an open is really attempted. The connection string is masked before it goes into the error
// text, as that text ends up in logs.
bool CTraceDBThread::EnsureOpen(CString& error) {
    if (InMemory() || m_db.IsOpen) return true;
    const bool ok = m_db.OpenSQLCE(Settings.ConnectionString, Settings.Password) != FALSE;
    OpenFailed = !ok;
    if (!ok) error = FormatResourceString(IDS_DL_CANNOT_OPEN_DSN, MaskConnectionText(Settings.ConnectionString));
    return ok;
}

void CTraceDBThread::AddValueColumn(CSQLInsert& insert, int column, const VARIANT& value, CDBVariableObj* variable,
                                    bool textTable) const {
    const CString text = ValueText(value, variable);
    if (text.IsEmpty()) return;
    const VARTYPE vt = V_VT(&value);
    // Strings, booleans and arrays are stored as quoted text, and so is everything else if the
    // table's value columns are text. Only a number bound for a numeric column goes on to become a
    // literal.
    if (vt == VT_BSTR || vt == VT_BOOL || (vt & VT_ARRAY) || textTable) {
        insert.AddValue(m_columns[column], Cut(text, LONG(Settings.Trace.DefVarCharPrecision)), SQL_VALUE_TEXT);
        return;
    }
    CString number = text;
    const char16_t sep = GetGlobalData().m_chDecimalSep.load();
    // A literal in SQL needs a decimal point whatever the local format is: with a comma as
    // separator, "3,5" has to become 3.5, or the comma would split the value list.
    if (sep != u'.') number.Replace(CString(sep).GetString(), u".");
    insert.AddValue(m_columns[column], number, SQL_VALUE_LITERAL);
}

// Builds the INSERT for one entry. User, action, values and quality are left out when empty, so
// those columns keep their default; tag name, group and description are set in every row. Texts
// are cut to the configured width with which CheckTable declares the columns.
CString CTraceDBThread::BuildInsert(const CString& table, const CTraceDBEntry& e) const {
    const bool mem = InMemory();
    const LONG width = LONG(Settings.Trace.DefVarCharPrecision);
    auto type = m_valueTypes.find(table);
    // A table whose type is not known yet is treated as text. CheckTable records the type, so it
    // has to run before the first insert if numbers are to be written as literals.
    const bool textTable = type == m_valueTypes.end() || QuotedVariableTypeCode(type->second);
    CSQLInsert insert(table);
    const SYSTEMTIME utc = ToUtc(e.Time);
    AddDateValue(insert, m_columns[TRACE_COL_TIME], utc, mem);
    insert.AddIntValue(m_columns[TRACE_COL_MSEC], int(e.Time.wMilliseconds));
    AddDateValue(insert, m_columns[TRACE_COL_LOCALTIME], e.Time, mem);
    if (!e.User.IsEmpty()) insert.AddValue(m_columns[TRACE_COL_USER], Cut(e.User, width), SQL_VALUE_TEXT);
    if (!e.Action.IsEmpty()) insert.AddValue(m_columns[TRACE_COL_ACTION], Cut(e.Action, width), SQL_VALUE_TEXT);
    AddValueColumn(insert, TRACE_COL_BEFORE, e.Before, e.Variable, textTable);
    AddValueColumn(insert, TRACE_COL_AFTER, e.After, e.Variable, textTable);
    AddValueColumn(insert, TRACE_COL_VALUE, e.Value, e.Variable, textTable);
    const CString quality = QualityText(e.Quality);
    // 24 is the width CheckTable gives the quality column, so the two have to change together.
    if (!quality.IsEmpty()) insert.AddValue(m_columns[TRACE_COL_QUALITY], Cut(quality, 24), SQL_VALUE_TEXT);
    AddDateValue(insert, m_columns[TRACE_COL_TIMESTAMP], e.TimeStamp, mem);
    insert.AddValue(m_columns[TRACE_COL_TAGNAME], Cut(e.TagName, width), SQL_VALUE_TEXT);
    insert.AddValue(m_columns[TRACE_COL_GROUP], Cut(e.Group, width), SQL_VALUE_TEXT);
    insert.AddValue(m_columns[TRACE_COL_DESCRIPTION], Cut(e.Description, width), SQL_VALUE_TEXT);
    return insert.GetStatement();
}

// Stores the queue of one variable, whose entries must all belong to it, as the first one names
// the table for the rest. The order is fixed: open the database, check the table, write back the
// overflow file, then write the batch. A failure in opening or writing back leaves the queue to
// HandleWriteError and ends the call.
void CTraceDBThread::WriteEntries(std::deque<CTraceDBEntry>& q) {
    if (q.empty()) return;
    CDBVariableObj* v = q.front().Variable;
    const CString table = GetTableName(v);
    const bool mem = InMemory();
    // HandleWriteError sets this flag, possibly from within WriteBatch, so clearing it here lets
    // the code below tell whether this very call failed.
    m_writeFailed = false;
    if (mem && !m_db.ImdbHandle) {
        OpenIMDB();
        m_db.ImdbHandle = GetProcessIMDB();
    }
    if (!mem) {
        CString error;
        if (!EnsureOpen(error)) {
            HandleWriteError(v, error, q);
            return;
        }
    }
    if (std::find(m_preparedTables.begin(), m_preparedTables.end(), table) == m_preparedTables.end()) {
        m_preparedTables.push_back(table);
        CheckTable(table, v);
    }
    {
        CString error;
        // The set-aside entries go first, and new ones wait if that fails. CheckTable has run by
        // now, so the replay knows whether the value columns are numeric.
        if (!ReplayOverflowFile(v, table, error)) {
            HandleWriteError(v, error, q);
            return;
        }
    }
    // The callbacks supply what differs from other writers: the purge by age, the statement for an
    // entry, the mark that makes an in-memory table due for saving, and the error path, which
    // receives the same queue and may empty it.
    WriteBatch(
        q, v, Settings.Trace.MaxNumberTrans, m_errorCounts, m_lastErrorTick, [&] { PurgeByAge(v, table); },
        [&](const CTraceDBEntry& e) { return BuildInsert(table, e); },
        [&] {
            if (mem) SetTableModified(table, true);
        },
        [&](const CString& error) { HandleWriteError(v, error, q); });
    // A run of failures ends only if this call had none. End returns how many there were, and a
    // count of 0 means there is nothing to report.
    if (const UINT failures = m_writeFailed ? 0 : m_failureRuns.End(v)) {
        const CString text = FormatResourceString(IDS_TR_WRITTEN_AGAIN, v->GetFullName(), failures);
        GetGlobalData().LogDBMSText(text, -1);
        LogEvent(text, EVENT_TO_ALL);
    }
    if (mem && Settings.Trace.MaxRecordsNumber > 0) TrimByCount(table);
}

// Counts and reports a failed write and decides where the entries wait. They stay in the queue
// until CountError says the allowed number of errors is reached and then move to the overflow
// file. The tick noted at the end starts the back-off.
void CTraceDBThread::HandleWriteError(CDBVariableObj* v, const CString& error, std::deque<CTraceDBEntry>& q) {
    const CString text = FormatResourceString(IDS_TR_DBMS_ERROR, v->GetFullName(), error);
    m_writeFailed = true;
    // A failure that repeats after every back-off is counted, not said again.
    if (m_failureRuns.Failed(v, error)) {
        GetGlobalData().LogDBMSText(text, 1);
        LogEvent(text, EVENT_TO_ALL);
    }
    m_lastErrors[v] = error;
    // A change the table refuses for good goes to the file at once, and the
    // file is written back: the change is set aside, the changes after it
    // are stored without a back-off.
    if (std::exchange(m_refusedForGood, false) && FlushToFile(v, q)) {
        m_errorCounts[v] = 0;
        m_lastErrorTick.erase(v);
        CString replayError;
        if (!ReplayOverflowFile(v, GetTableName(v), replayError)) HandleWriteError(v, replayError, q);
        return;
    }
    if (CountError(m_errorCounts, v, Settings.Trace.MaxError)) FlushToFile(v, q);
    m_lastErrorTick[v] = Ticks();
}

// ---- Overflow file -----------------------------------------------------------------------

CString CTraceDBThread::GetOverflowFilePath(CDBVariableObj* v) const {
    const CString name = v->TraceTableName.IsEmpty() ? v->GetFullName() : v->TraceTableName;
    return Settings.DataPath + Unbracketed(name) + u".TraceDBEx";
}

// Writes one entry as 13 tab-separated fields in column order. The first and the third field both
// carry the local time, and replay recomputes UTC from the third. Values are formatted through the
// entry's variable, which must not be null here, unlike in ValueText.
CString CTraceDBThread::FormatLine(const CTraceDBEntry& e) const {
    const CString time = TimeText(e.Time);
    CString ms;
    ms.Format(u"%03u", UINT(e.Time.wMilliseconds));
    CString before, after, value;
    FormatVariantValue(e.Before, before, e.Variable->OpenStr, e.Variable->CloseStr, e.Variable->DefaultFormat);
    FormatVariantValue(e.After, after, e.Variable->OpenStr, e.Variable->CloseStr, e.Variable->DefaultFormat);
    FormatVariantValue(e.Value, value, e.Variable->OpenStr, e.Variable->CloseStr, e.Variable->DefaultFormat);
    const CString fields[TRACE_COLUMNS] = {time,
                                           ms,
                                           time,
                                           Field(e.User),
                                           Field(e.Action),
                                           Field(before),
                                           Field(after),
                                           Field(value),
                                           QualityText(e.Quality),
                                           TimeText(e.TimeStamp),
                                           Field(e.TagName),
                                           Field(e.Group),
                                           Field(e.Description)};
    CString line;
    for (int i = 0; i < TRACE_COLUMNS; ++i) {
        if (i) line += u"\t";
        line += fields[i];
    }
    return line + u"\r\n";
}

// Moves the queue to the variable's overflow file and returns true once the queue is empty,
// including when entries were dropped at the file's bound. On false the entries not taken are
// still in the queue and remain the caller's.
bool CTraceDBThread::FlushToFile(CDBVariableObj* v, std::deque<CTraceDBEntry>& q) {
    // The queues and the file are the writer thread's: producers do not wait.
    const CString path = GetOverflowFilePath(v);
    CString why;
    if (!TakeBackLeftover(path, why)) {
        // At the stop the leftover itself takes them, after its own
        // entries, for the next start to take back (held, it takes none).
        if (m_stopping &&
            AppendQueue(
                path + u".tmp", q, [this](const CTraceDBEntry& e) { return FormatLine(e); }, true) &&
            q.empty())
            return true;
        if (FlushWorthSaying(path, false))
            GetGlobalData().LogDBMSText(
                FormatResourceString(IDS_TR_FLUSH_FAILED, v->GetFullName(), path) + u" (" + why + u")", -1);
        return false;
    }
    // All dropped at the file's bound: that said it.
    if (!AppendQueue(path, q, [this](const CTraceDBEntry& e) { return FormatLine(e); }) && q.empty()) return true;
    // The success message appears only the first time in a run of failures, while a failure is
    // reported whenever FlushWorthSaying allows it for this path.
    const bool worth = FlushWorthSaying(path, q.empty());
    if (worth && (!q.empty() || m_failureRuns.FirstOf(v, FailureRuns<CDBVariableObj*>::Flushed)))
        GetGlobalData().LogDBMSMessage(q.empty() ? IDS_TR_FLUSHED : IDS_TR_FLUSH_FAILED, -1, v->GetFullName(), path);
    return q.empty();
}

// Turns each line of the overflow file back into an INSERT and lets ReplayFile execute it. False
// means that the file could not be written back in full, with the reason in error.
bool CTraceDBThread::ReplayOverflowFile(CDBVariableObj* v, const CString& table, CString& error) {
    const CString path = GetOverflowFilePath(v);
    const bool mem = InMemory();
    auto type = m_valueTypes.find(table);
    const bool textTable = type == m_valueTypes.end() || QuotedVariableTypeCode(type->second);
    const LONG width = LONG(Settings.Trace.DefVarCharPrecision);
    size_t written = 0;
    const bool done = ReplayFile(path, table, IDS_TR_REPLAYED, error, written, [&](const CString& line) {
        const std::vector<CString> f = SplitTabs(line);
        SYSTEMTIME local{}, stamp{};
        // A line needs exactly 13 fields and a readable local time, as both time columns are
        // derived from it. Anything else is logged and returns an empty statement, so there is
        // nothing to execute for that line.
        if (f.size() != size_t(TRACE_COLUMNS) || !ParseTime(f[TRACE_COL_LOCALTIME], local)) {
            GetGlobalData().LogDBMSMessage(IDS_HL_REPLAY_BAD_LINE, 2, path, line);
            return CString();
        }
        const bool hasStamp = ParseTime(f[TRACE_COL_TIMESTAMP], stamp);
        CSQLInsert insert(table);
        AddDateValue(insert, m_columns[TRACE_COL_TIME], ToUtc(local), mem);
        insert.AddIntValue(m_columns[TRACE_COL_MSEC], int(local.wMilliseconds));
        AddDateValue(insert, m_columns[TRACE_COL_LOCALTIME], local, mem);
        for (int c : {int(TRACE_COL_USER), int(TRACE_COL_ACTION)})
            if (!f[c].IsEmpty()) insert.AddValue(m_columns[c], Cut(f[c], width), SQL_VALUE_TEXT);
        for (int c : {int(TRACE_COL_BEFORE), int(TRACE_COL_AFTER), int(TRACE_COL_VALUE)}) {
            if (f[c].IsEmpty()) continue;
            CString number = f[c];
            const char16_t sep = GetGlobalData().m_chDecimalSep.load();
            if (sep != u'.') number.Replace(CString(sep).GetString(), u".");
            // The file holds formatted text, so each field is tested again. With a comma as
            // separator, "3,5" is tested as "3.5" and stored as a literal. A field such as "12 V",
            // or any field for a text table, is stored as quoted text with its original spelling.
            if (!textTable && IsNumber(number))
                insert.AddValue(m_columns[c], number, SQL_VALUE_LITERAL);
            else
                insert.AddValue(m_columns[c], Cut(f[c], width), SQL_VALUE_TEXT);
        }
        if (!f[TRACE_COL_QUALITY].IsEmpty())
            insert.AddValue(m_columns[TRACE_COL_QUALITY], Cut(f[TRACE_COL_QUALITY], 24), SQL_VALUE_TEXT);
        if (hasStamp) AddDateValue(insert, m_columns[TRACE_COL_TIMESTAMP], stamp, mem);
        for (int c : {int(TRACE_COL_TAGNAME), int(TRACE_COL_GROUP), int(TRACE_COL_DESCRIPTION)})
            insert.AddValue(m_columns[c], Cut(f[c], width), SQL_VALUE_TEXT);
        return insert.GetStatement();
    });
    // Even a replay that stopped early may have stored rows, so the mark depends on the number
    // written and not on the result.
    if (written > 0 && mem) SetTableModified(table, true);
    return done;
}

// ---- Tables ------------------------------------------------------------------------------

BYTE CTraceDBThread::GetTableValueType(const CString& table, CDBVariableObj* variable) const {
    auto own = [](CDBVariableObj* v) {
        return QuotedVariableTypeCode(v->Type) ? BYTE(enum_VAR_TYPE_STRING) : BYTE(v->Type);
    };
    if (!variable) return enum_VAR_TYPE_STRING;
    if (variable->TraceTableName.IsEmpty() || !Database) return own(variable);
    bool same = true, textual = false;
    const BYTE first = own(variable);
    for (POSITION pos = Database->TraceVariables.GetHeadPosition(); pos;) {
        CDBVariableObj* v = Database->TraceVariables.GetNext(pos);
        if (GetTableName(v) != table) continue;
        const BYTE t = own(v);
        if (t != first) same = false;
        if (t == enum_VAR_TYPE_STRING) textual = true;
    }
    if (same) return first;
    return textual ? BYTE(enum_VAR_TYPE_STRING) : BYTE(enum_VAR_TYPE_DOUBLE);
}

CString CTraceDBThread::ValueSqlType(BYTE type) const {
    const CString text = history::TextType(InMemory(), LONG(Settings.Trace.DefVarCharPrecision));
    // Integers get a type wide enough for the signed and the unsigned variant alike: 65535 does
    // not fit a signed 16-bit Smallint, so WORD uses Integer, and 4294967295 does not fit 32
    // signed bits, so DWORD uses a larger type.
    switch (type) {
    case enum_VAR_TYPE_SIGNBYTE:
    case enum_VAR_TYPE_BYTE: return u"Smallint";
    case enum_VAR_TYPE_SIGNWORD:
    case enum_VAR_TYPE_WORD: return u"Integer";
    case enum_VAR_TYPE_SIGNDWORD:
    // The name of the large integer type depends on the database, which is recognised here by the
    // spelling of its text type.
    case enum_VAR_TYPE_DWORD: return text.Left(8) == u"nvarchar" ? CString(u"bigint") : CString(u"Long");
    case enum_VAR_TYPE_FLOAT:
    case enum_VAR_TYPE_DOUBLE: return u"Float";
    default: return text;
    }
}

// Brings a table into the expected form and records its value type for later inserts. A table in
// the file database whose columns can be listed is extended in place; otherwise it is created with
// its indexes. An in-memory table is always created and loaded from its files.
void CTraceDBThread::CheckTable(const CString& table, CDBVariableObj* v) {
    const BYTE valueType = GetTableValueType(table, v);
    m_valueTypes[table] = valueType;
    const LONG width = LONG(Settings.Trace.DefVarCharPrecision);
    const CString text = history::TextType(InMemory(), width), shortText = history::TextType(InMemory(), 24),
                  value = ValueSqlType(valueType);
    const CString types[TRACE_COLUMNS] = {u"DateTime", u"Smallint", u"DateTime", text, text, value, value,
                                          value,       shortText,   u"DateTime", text, text, text};
    if (!InMemory()) {
        std::vector<CString> present;
        bool typeChange = false;
        CString valueColumn = m_columns[TRACE_COL_VALUE];
        valueColumn.MakeUpper();
        if (ListColumns(table, present, [&](CSQLRecordset& rs, int i, const CString& field) {
                if (field == valueColumn && rs.GetFieldType(i) != AdoTypeOf(valueType)) typeChange = true;
            })) {
            // Missing columns are added, never by dropping the table: its rows stay.
            std::vector<CString> added;
            const CString add = MissingColumns(m_columns, types, TRACE_COLUMNS, present, added);
            CString error;
            if (!add.IsEmpty()) {
                if (Exec(u"ALTER TABLE " + table + u" ADD " + add, &error)) {
                    for (const CString& c : added) GetGlobalData().LogDBMSMessage(IDS_TR_COLUMN_ADDED, 2, c, table);
                } else {
                    GetGlobalData().LogDBMSMessage(IDS_TR_ALTER_FAILED, 2, table, error);
                }
            }
            // Before, after and value share one type, so a mismatch found on the value column
            // changes all three. The loop stops at the first refusal, so the same failure is not
            // logged three times.
            if (typeChange)
                for (int c : {int(TRACE_COL_BEFORE), int(TRACE_COL_AFTER), int(TRACE_COL_VALUE)})
                    if (!Exec(u"ALTER TABLE " + table + u" ALTER COLUMN " + m_columns[c] + u" " + value, &error)) {
                        GetGlobalData().LogDBMSMessage(IDS_TR_ALTER_FAILED, 2, table, error);
                        break;
                    }
            return;
        }
    }
    const CString create = CreateTableText(table, m_columns, types, TRACE_COLUMNS);
    if (!InMemory()) {
        const CString on = u" ON " + table + u" (";
        // The chain stops at the first statement that fails, and the three run as one transaction,
        // so a table does not remain behind without its indexes.
        const bool ok = InOneTransaction([&] {
            return Exec(create, nullptr) &&
                   Exec(u"CREATE INDEX " + table + on + m_columns[TRACE_COL_TIME] + u")", nullptr) &&
                   Exec(u"CREATE INDEX " + m_columns[TRACE_COL_LOCALTIME] + on + m_columns[TRACE_COL_LOCALTIME] + u")",
                        nullptr);
        });
        if (ok) GetGlobalData().LogDBMSMessage(IDS_DL_TABLE_CREATED, -1, table);
        return;
    }
    // Loading needs the same delimiter and line end that SaveTableFiles writes with, which is why
    // both take them from the same settings.
    CString engineError;
    if (CreateImdbTable(create, table, Settings.Trace.IMDBSharedTable != 0,
                        {m_columns[TRACE_COL_TIME], m_columns[TRACE_COL_LOCALTIME]}, TableFilePath(table, u""),
                        Settings.Trace.cIMDBDelimiter, Settings.Trace.cIMDBEndOfLine, engineError) < 0)
        GetGlobalData().LogSystemMessage(IDS_TR_IMDB_LOAD_FAILED, 2, table, TableFilePath(table, u".dat"));
}

CString CTraceDBThread::TableFilePath(const CString& table, const char16_t* extension) const {
    return Settings.DataPath + table + extension;
}

// Called through WriteBatch. PurgeDue decides from the last purge and the variable's retention
// time whether anything is to be done and supplies the condition on the UTC time column. Removed
// rows also have to vanish from the table's files, hence the mark.
void CTraceDBThread::PurgeByAge(CDBVariableObj* v, const CString& table) {
    CString condition;
    if (!PurgeDue(m_lastPurge, v, v->TraceDurationDays, v->TraceDurationHours, v->TraceDurationMinutes, &GetNow, table,
                  m_columns[TRACE_COL_TIME], condition))
        return;
    CSQLDelete del(table);
    del.AddWhere(condition);
    if (Exec(del.GetStatement(), nullptr) && InMemory()) SetTableModified(table, true);
}

void CTraceDBThread::TrimByCount(const CString& table) {
    CImdbHandle* handle = GetProcessIMDB();
    if (!handle) return;
    // The oldest rows by time go, whatever order the rows were stored in
    // (TrimOldest takes the statement lock for each of its statements).
    if (TrimOldest(handle->Get(), table, m_columns[TRACE_COL_TIME], int64_t(Settings.Trace.MaxRecordsNumber)))
        SetTableModified(table, true);
}

// A table already marked keeps its first tick. Otherwise a table written to all the time would
// push its save ahead of itself and never reach the end of the delay.
void CTraceDBThread::SetTableModified(const CString& table, bool on) {
    if (!on)
        m_modified.erase(table);
    else if (!m_modified.count(table))
        m_modified[table] = Ticks() | 1;
}

BOOL CTraceDBThread::SaveTableFiles(const CString& table) {
    const CTraceDBSettings& s = Settings.Trace;
    const TableFileOptions options{s.IMDBCryptFile != 0,      s.IMDBExportXMLTable != 0, s.IMDBExportCSVTable != 0,
                                   s.IMDBSaveColumnName != 0, s.cIMDBDelimiter,          s.cIMDBEndOfLine};
    return SaveImdbTable(table, TableFilePath(table, u""), options, false);
}

// TRUE means the table is still waiting for its delay. FALSE means it was not marked or a save has
// just been tried, and RunCycle then ends its round, which limits it to one save a cycle.
BOOL CTraceDBThread::CheckWriteBehind(const CString& table) {
    auto it = m_modified.find(table);
    if (it == m_modified.end()) return FALSE;
    // The setting is in seconds and the ticks are in milliseconds: with a delay of 5, an age of
    // 5000 still waits and 5001 is saved.
    if (Ticks() - it->second <= Settings.Trace.SecWriteBehindDelay * 1000) return TRUE;
    m_modified.erase(it);
    // A failed save is tried again after the delay, and at the stop.
    if (!SaveTableFiles(table)) SetTableModified(table, true);
    return FALSE;
}

// ---- Deletion ----------------------------------------------------------------------------

void CTraceDBThread::OnDeleteVariableTrace(WPARAM variable, LPARAM) {
    // The name is taken before the variable is tested, because each message sent by PostDelete
    // left one behind. Skipping it for a null variable would give the next message the wrong user.
    const CString user = PopUser(WM_TRACEDB_DELETEVAR);
    if (variable) DeleteVariableTrace(reinterpret_cast<CDBVariableObj*>(variable), user);
}

void CTraceDBThread::OnDeleteAllTraces(WPARAM, LPARAM) { DeleteAllTraces(PopUser(WM_TRACEDB_DELETEALL)); }

void CTraceDBThread::DeleteVariableTrace(CDBVariableObj* v, const CString& user) {
    const CString table = GetTableName(v);
    CString error;
    if (!EnsureOpen(error)) {
        LogEvent(error, EVENT_TO_OUTPUT);
        return;
    }
    CSQLDelete del(table);
    // In a shared table only the rows with this variable's name are removed. A table of its own
    // gets no condition and is emptied.
    if (!v->TraceTableName.IsEmpty()) del.AddWhereValue(m_columns[TRACE_COL_TAGNAME], v->GetFullName(), SQL_VALUE_TEXT);
    if (!Exec(del.GetStatement(), &error)) {
        LogEvent(error, EVENT_TO_OUTPUT);
        return;
    }
    if (InMemory()) {
        // The files are written at once, so the mark is cleared first and write-behind does not
        // save the same table a second time.
        SetTableModified(table, false);
        SaveTableFiles(table);
    }
    LogEvent(FormatResourceString(IDS_HL_TABLE_DELETED, user, table), EVENT_TO_ALL);
}

void CTraceDBThread::DeleteAllTraces(const CString& user) {
    if (!Database) return;
    CString error;
    if (!EnsureOpen(error)) {
        LogEvent(error, EVENT_TO_ALL);
        return;
    }
    std::set<CString> done;
    for (POSITION pos = Database->TraceVariables.GetHeadPosition(); pos;) {
        CDBVariableObj* v = Database->TraceVariables.GetNext(pos);
        const CString table = GetTableName(v);
        // A shared table is emptied and reported once.
        if (!done.insert(table).second) continue;
        CSQLDelete del(table);
        // A failed delete ends the whole pass for in-memory tables, without the closing message,
        // while the file database goes on with the next table.
        if (!Exec(del.GetStatement(), &error)) {
            if (InMemory()) {
                LogEvent(error, EVENT_TO_ALL);
                return;
            }
            continue;
        }
        if (InMemory()) {
            SetTableModified(table, false);
            SaveTableFiles(table);
        }
        LogEvent(FormatResourceString(IDS_HL_TABLE_DELETED, user, table), EVENT_TO_ALL);
    }
    LogEvent(FormatResourceString(IDS_TR_ALL_DELETED, user), EVENT_TO_ALL);
}

// ---- Remote-access requests --------------------------------------------------------------

void CTraceDBThread::ServeRequests() {
    using namespace TrelviUtils::IO;
    std::vector<LogDescriptor>* list;
    std::vector<CString> names;
    bool exportRequest;
    HANDLE done;
    // Takes over the request left by another thread. A null list and a false export flag mean that
    // nothing of that kind was asked for. Both answers cover the tables checked so far, so a table
    // not written or prepared yet does not appear.
    TakeRequest(list, exportRequest, names, done);
    if (list) {
        for (const CString& table : m_preparedTables) {
            LogDescriptor d;
            d.Name = table;
            try {
                LogFileInfo info(Path(Settings.ProjectFile.GetString()), Path(Settings.DataPath.GetString()),
                                 Path(table.GetString()));
                d.LastModified = GetLogFileModifiedTime(info).c_str();
            } catch (const std::exception&) {
                // A table without a file of its own is listed without a time.
            }
            list->push_back(d);
        }
    }
    if (exportRequest) {
        for (const CString& table : m_preparedTables) {
            if (std::find(names.begin(), names.end(), table) == names.end()) continue;
            ExportTable(table, TableFilePath(table, u".csv"), IDS_TR_DBMS_ERROR);
        }
    }
    // The event is set last, because the list belongs to the requester and has to be complete
    // before it goes on.
    if (done) SetEvent(done);
}

// ---- Start -------------------------------------------------------------------------------

CTraceDBThread* StartTraceDBThread(CDBVariableDoc& database, ITraceProject* project) {
    if (database.TraceVariables.IsEmpty()) return nullptr;
    const bool inMemory = database.TraceSettings.UseRoDuvariDI != 0;
    if (!rtdb::OpenTraceDB(database, inMemory)) return nullptr;
    CTraceDBThread* thread = nullptr;
    try {
        thread = static_cast<CTraceDBThread*>(RUNTIME_CLASS(CTraceDBThread)->CreateObject());
    } catch (...) {
        thread = nullptr;
    }
    if (!thread) {
        GetGlobalData().LogSystemText(u"Cannot start DB Trace Thread", -1);
        return nullptr;
    }
    thread->m_bAutoDelete = FALSE;
    thread->Database = &database;
    thread->Project = project;
    // The settings are copied, so the writer can adjust them, as Prepare does, without touching
    // the document's own.
    thread->Settings.Trace = database.TraceSettings;
    if (!inMemory)
        thread->Settings.ConnectionString =
            rtdb::GetTraceDBConnectionString(database, FALSE, &thread->Settings.Password);
    const rtdb::ProjectServices& ps = rtdb::GetProjectServices();
    CWdeDoc* owner = database.GetProjectDoc();
    if (owner && ps.GetDataPath) thread->Settings.DataPath = ps.GetDataPath(owner);
    thread->Settings.ProjectFile = database.GetProjectPath();
    thread->Settings.ProjectBuild = database.ProjectVersion;
    // Created suspended and resumed only after that, so all fields are set before the thread runs
    // its first instruction. If creation fails no thread uses the object, and it is deleted here.
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        GetGlobalData().LogSystemText(u"Cannot start DB Trace Thread", -1);
        return nullptr;
    }
    thread->ResumeThread();
    return thread;
}

namespace {

// The project of a database's trace writer: its events go to the project's log.
class CTraceProjectLink : public ITraceProject {
public:
    // Keeps a plain pointer, so the database has to outlive the link and the writer that holds it.
    explicit CTraceProjectLink(CDBVariableDoc* database) : m_database(database) {}
    // Without a database, a project or an installed log function the text goes to the system log,
    // so an event is not lost.
    void AddSysLogMessage(const CString& text, UINT targets) override {
        const rtdb::ProjectServices& ps = rtdb::GetProjectServices();
        CWdeDoc* project = m_database ? m_database->GetProjectDoc() : nullptr;
        if (project && ps.AddLogMessage)
            ps.AddLogMessage(project, text, EVENT_SYSTEM, targets, CString(), CString());
        else
            GetGlobalData().LogSystemText(text, LOG_COLOUR_NORMAL);
    }

private:
    CDBVariableDoc* m_database;
};

// The thread receives a plain pointer to the link while it starts, and ownership follows. Moving
// the unique_ptr does not move the object, so the pointer stays valid. If the start fails, the
// link is freed on return.
CSafeWinThreadPointer* MakeTraceWriter(CDBVariableDoc& database) {
    auto link = std::make_unique<CTraceProjectLink>(&database);
    CTraceDBThread* thread = StartTraceDBThread(database, link.get());
    if (thread) thread->OwnedProject = std::move(link);
    return thread;
}

// The cast gives null for a null writer or one of another class, and the entry is then refused
// with FALSE.
BOOL PassTraceEntry(CSafeWinThreadPointer* writer, const rtdb::TraceEntry& entry) {
    auto* trace = dynamic_cast<CTraceDBThread*>(writer);
    return trace ? trace->AddEntry(entry) : FALSE;
}

}  // namespace

// Has to run before a database starts tracing, since the runtime database reaches this writer only
// through these two functions. No thread is started here.
void InstallTraceWriter() { rtdb::SetTraceWriter(&MakeTraceWriter, &PassTraceEntry); }
