// The real-time DBMS link: its table, the batches of changed variables it
// writes, and the periodic read of input variables from their rows.
#include "platform/platform.h"

#include "runtime/rtdb/RealTimeODBCThread.h"

#include "platform/mfc/OleDateTime.h"
#include "platform/ui/WinUser.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/RecordServices.h"

#include <cmath>
#include <mutex>

// Keeps database work off the threads that change variables: OnVariableChanged puts a pointer into
// ChangedQueue, and the link's own thread does the rest in OnIdle. Initialise must come first,
// because it builds the quoted names that the SQL statements use, checks the table and marks the
// variables in use. Each idle pass then writes one batch through WriteBatch and WriteRow, and
// looks at one input variable through PollOne and ReadVariable. QueueLock guards ChangedQueue and
// WorkList; it is not held during database calls. ReportError is the common path for failures tied
// to a variable, and ExitInstance withdraws the marks and closes the database.
IMPLEMENT_DYNCREATE(CRealTimeODBCThread, CSafeWinThreadPointer)

namespace {

constexpr UINT IDS_RTDBMS_NAME = 10121;
constexpr UINT IDS_RTDBMS_TYPE = 10045;
constexpr UINT IDS_OLE_INIT_FAILED = 100;
constexpr UINT IDS_CANNOT_OPEN_DSN = 402;
constexpr UINT IDS_RTDBMS_VARIABLE_ERROR = 723;

const StringResource kStrings[] = {
    {IDS_RTDBMS_NAME, u"Real Time DBMS Manager"},
    {IDS_RTDBMS_TYPE, u"Real Time DBMS Manager"},
};

// Indexed by statistics set. The empty first entry leaves the base names unchanged, so set 0 uses
// "MinVal" and set 1 uses "MinValDay".
const char16_t* const kPeriodSuffix[STAT_COUNT] = {u"", u"Day", u"Week", u"Month", u"Year"};

// Numbers for the statistics columns: "%f", or "%.<p>g" with the settings'
// precision; the formatter always writes "." whatever the locale says.
CString NumberText(double value) {
    const UINT precision = GetGlobalData().m_nFloatingPointPrecision;
    CString text;
    if (precision == 0)
        text.Format(u"%f", value);
    else {
        CString format;
        // The doubled percent sign survives this first pass as one: precision 3 gives "%.3g", and
        // the second pass turns 12.3456 into "12.3".
        format.Format(u"%%.%ug", precision);
        text.Format(format.GetString(), value);
    }
    return text;
}

double ToDouble(const VARIANT& value) {
    VARIANT copy, out;
    VariantInit(&out);
    // This is a shallow copy that shares any string with the source, so it must not be cleared
    // here. A value that cannot be converted to a number yields 0.
    copy = value;  // the conversion only reads its source
    if (FAILED(VariantChangeType(&out, &copy, 0, VT_R8))) return 0;
    return V_R8(&out);
}

}  // namespace

CRealTimeODBCThread::CRealTimeODBCThread() {
    static std::once_flag strings;
    // Registration happens once per program, however many links are constructed.
    std::call_once(strings, [] { RegisterStringResources(kStrings); });
    InitializeCriticalSection(&QueueLock);
}

CRealTimeODBCThread::~CRealTimeODBCThread() {
    Database.Close();
    DeleteCriticalSection(&QueueLock);
}

int CRealTimeODBCThread::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = FormatResourceString(IDS_RTDBMS_NAME);
    typeText = FormatResourceString(IDS_RTDBMS_TYPE);
    return 104;
}

CWdeDoc* CRealTimeODBCThread::GetProjectDoc() { return Document ? Document->GetProjectDoc() : nullptr; }

void CRealTimeODBCThread::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) {
    // Variables with RTDBMode 0 are not mirrored, so their changes stop here.
    if (!variable || variable->RTDBMode == 0) return;
    bool wake = false;
    EnterCriticalSection(&QueueLock);
    // The queue holds pointers, not values: several changes before the next batch become one
    // entry, and WriteRow fetches the value current at that time. WorkList is deliberately not
    // searched, so a change that arrives after the variable moved there is queued again and the
    // newer value still reaches the table.
    if (!ChangedQueue.Find(variable)) {
        ChangedQueue.AddTail(variable);
        // A wake-up is needed just when the queue goes from empty to one entry; later entries find
        // it already requested. With input variables present OnIdle keeps asking to be called
        // again, so no message is needed at all.
        wake = ChangedQueue.GetCount() == 1 && ReadVariables.IsEmpty();
    }
    LeaveCriticalSection(&QueueLock);
    // Posted after the lock is released. Without a thread id the change simply stays queued until
    // a batch runs.
    if (wake && m_nThreadID) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

size_t CRealTimeODBCThread::PendingChanges() {
    EnterCriticalSection(&QueueLock);
    // A variable waiting in both lists counts twice, and the one WriteBatch has just taken out
    // counts in neither: 2 queued and 1 in work give 3.
    size_t n = size_t(ChangedQueue.GetCount() + WorkList.GetCount());
    LeaveCriticalSection(&QueueLock);
    return n;
}

BOOL CRealTimeODBCThread::InitInstance() {
    plat::SetThreadName("shmi-rtdbms");
    CSafeWinThreadPointer::InitInstance();
    OpenFailed = 0;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        MessageBoxFormat(IDS_OLE_INIT_FAILED, 0, MB_OK | MB_ICONERROR);
        return FALSE;
    }
    // Remembers that CoInitializeEx succeeded, so that ExitInstance makes exactly one matching
    // CoUninitialize.
    m_comStarted = true;
    return Initialise();
}

BOOL CRealTimeODBCThread::Initialise() {
    // Must precede CheckTable, which builds its statements from the quoted names.
    PrepareNames();
    PollCursor = nullptr;
    const DWORD now = GetTickCount();
    for (POSITION pos = ReadVariables.GetHeadPosition(); pos;) {
        CDBVariableObj* v = ReadVariables.GetNext(pos);
        // The refresh period starts now, so a variable with a refresh time of 1000 ms is first
        // read no earlier than 1000 ms from here.
        v->RTDBLastRefresh = now;
        v->RTDBErrorReported = false;
        // ReadVariable sets the same quality, 64, when it finds no row for the variable.
        if (v->RTDBUpdateQuality) v->SetQuality(64, this, nullptr, nullptr);
    }
    // Clearing the flag lets the first failure after a start be logged again.
    for (POSITION pos = WriteVariables.GetHeadPosition(); pos;) WriteVariables.GetNext(pos)->RTDBErrorReported = false;
    CheckTable();
    for (POSITION pos = ReadVariables.GetHeadPosition(); pos;)
        ReadVariables.GetNext(pos)->SetInUse(TRUE, this, 0, nullptr, TRUE);
    for (POSITION pos = WriteVariables.GetHeadPosition(); pos;)
        WriteVariables.GetNext(pos)->SetInUse(TRUE, this, 0, nullptr, TRUE);
    // Tells ReleaseVariables that there are marks to withdraw. Both lists must keep their entries
    // until then, since the release walks them again.
    m_marked = true;
    return TRUE;
}

void CRealTimeODBCThread::ReleaseVariables() {
    // A second call, or one without a preceding Initialise, does nothing, so each mark is
    // withdrawn once.
    if (!m_marked) return;
    m_marked = false;
    for (POSITION pos = ReadVariables.GetHeadPosition(); pos;)
        ReadVariables.GetNext(pos)->SetInUse(FALSE, this, 0, nullptr, TRUE);
    for (POSITION pos = WriteVariables.GetHeadPosition(); pos;)
        WriteVariables.GetNext(pos)->SetInUse(FALSE, this, 0, nullptr, TRUE);
}

BOOL CRealTimeODBCThread::OnIdle(LONG count) {
    BOOL more = CSafeWinThreadPointer::OnIdle(count);
    // The result below can keep the idle loop running without a break, so this pause stops it from
    // using a whole processor.
    if (!more) Sleep(10);
    WriteBatch();
    PollOne();
    // Asks for another pass while changes wait or input variables exist. A link that only writes
    // goes quiet once both lists are empty, and the WM_KICKIDLE from OnVariableChanged starts it
    // again.
    return more || PendingChanges() > 0 || !ReadVariables.IsEmpty();
}

int CRealTimeODBCThread::ExitInstance() {
    ReleaseVariables();
    // The database is closed while COM is still initialised on this thread; CoUninitialize has to
    // come after it.
    Database.Close();
    if (m_comStarted) CoUninitialize();
    m_comStarted = false;
    return CSafeWinThreadPointer::ExitInstance();
}

BOOL CRealTimeODBCThread::PostQuit() {
    EnterCriticalSection(&QueueLock);
    const bool writing = !WorkList.IsEmpty();
    LeaveCriticalSection(&QueueLock);
    // The two locks are taken one after the other and not nested, so no lock order arises between
    // QueueLock and m_lock. With an empty work list, or when the caller holds the only lock, the
    // pin count is not looked at.
    if (writing && !IsLockedOnlyByCaller()) {
        EnterCriticalSection(&m_lock);
        const bool pinned = m_nPinCount > 0;
        LeaveCriticalSection(&m_lock);
        if (pinned) return FALSE;
    }
    return CSafeWinThreadPointer::PostQuit();
}

void CRealTimeODBCThread::PrepareNames() {
    struct {
        CString* name;
        const char16_t* fallback;
    } names[] = {{&TableName, u"RTVar"},      {&NameCol, u"Name"},          {&ValueCol, u"Val"},
                 {&MinValueCol, u"MinVal"},   {&MaxValueCol, u"MaxVal"},    {&AveValueCol, u"AveVal"},
                 {&TotalTimeCol, u"TotTime"}, {&LastTimeOnCol, u"LastTime"}};
    // Only empty names get a default, so configured names stay.
    for (auto& n : names)
        if (n.name->IsEmpty()) *n.name = n.fallback;
    // The order here is fixed: index 4 is the date column and 0 to 3 are numbers. CreateStatement,
    // CheckTable and WriteRow all address the columns by these indexes.
    const CString base[5] = {MinValueCol, MaxValueCol, AveValueCol, TotalTimeCol, LastTimeOnCol};
    for (int s = 0; s < STAT_COUNT; ++s)
        for (int k = 0; k < 5; ++k) {
            PeriodCols[s][k] = base[k] + kPeriodSuffix[s];
            // Quoting starts from the plain name each time, so running this method again does not
            // quote a name twice.
            QuotedPeriodCols[s][k] = PeriodCols[s][k];
            QuoteSQLName(QuotedPeriodCols[s][k]);
        }
    QuotedTable = TableName;
    QuoteSQLName(QuotedTable);
    QuotedName = NameCol;
    QuoteSQLName(QuotedName);
    QuotedValue = ValueCol;
    QuoteSQLName(QuotedValue);
}

CString CRealTimeODBCThread::TextType() const {
    const LONG maxChars = LONG(GetGlobalData().m_nODBCMaxReadingChars);
    // The smaller limit wins: TextLength 255 with a reading limit of 100 gives "nvarchar(100)" or
    // "varchar(100)".
    const LONG n = LONG(TextLength) < maxChars ? LONG(TextLength) : maxChars;
    CString type;
    type.Format(u"%s(%ld)", GetGlobalData().m_bSQLServerProvider ? u"nvarchar" : u"varchar", n);
    return type;
}

CString CRealTimeODBCThread::CreateStatement() const {
    const CString text = TextType();
    // Only the name is NOT NULL. The statistics columns must accept nulls, because WriteRow leaves
    // out the sets a variable does not keep.
    CString sql =
        u"CREATE TABLE " + QuotedTable + u" (" + QuotedName + u" " + text + u" NOT NULL," + QuotedValue + u" " + text;
    for (int s = 0; s < STAT_COUNT; ++s)
        for (int k = 0; k < 5; ++k) sql += u"," + QuotedPeriodCols[s][k] + (k == 4 ? u" DateTime" : u" Float");
    return sql + u")";
}

void CRealTimeODBCThread::CheckTable() {
    if (!Database.ImdbHandle && !Database.IsOpen) Database.OpenSQLCE(DataSource, Password);
    // The table name is used quoted everywhere, so a name with blanks is
    // checked, dropped and made under the same name.
    std::vector<CString> fields;
    try {
        CSQLRecordset rs(&Database);
        if (rs.Open(u"SELECT * FROM " + QuotedTable)) {
            const int n = rs.GetFieldCount();
            // Field numbers start at 1, not 0.
            for (int i = 1; i <= n; ++i) {
                CString name = rs.GetFieldName(i);
                // The names read from the table are quoted as well, because has() compares them
                // with the quoted names from PrepareNames.
                QuoteSQLName(name);
                fields.push_back(name);
            }
        }
    } catch (CSQLException* e) {
        // These exceptions are thrown as pointers, so each handler must delete the one it catches.
        CSQLException::Delete(e);
        fields.clear();
    }
    auto has = [&](const CString& column) {
        for (const auto& f : fields)
            if (f.CompareNoCase(column) == 0) return true;
        return false;
    };
    try {
        if (!fields.empty()) {
            // A table that lacks columns gets them added: its rows are the
            // outside programs' data and are never dropped for that.
            struct Missing {
                CString column, type;
            };
            std::vector<Missing> missing;
            if (!has(QuotedName)) missing.push_back({QuotedName, TextType()});
            if (!has(QuotedValue)) missing.push_back({QuotedValue, TextType()});
            for (int s = 0; s < STAT_COUNT; ++s)
                for (int k = 0; k < 5; ++k)
                    if (!has(QuotedPeriodCols[s][k]))
                        missing.push_back({QuotedPeriodCols[s][k], k == 4 ? CString(u"DateTime") : CString(u"Float")});
            for (const auto& m : missing) {
                // One statement per column: if one fails, the outer handler logs it, the columns
                // added before it stay and the remaining ones are not tried.
                Database.ExecuteSQL(u"ALTER TABLE " + QuotedTable + u" ADD " + m.column + u" " + m.type);
                CString text;
                text.Format(
                    u"DBMS : Column '%s' not found for the Real Time DBMS '%s'. It has been added to table '%s'.",
                    m.column.GetString(), TableName.GetString(), TableName.GetString());
                GetGlobalData().LogDBMSText(text, LOG_COLOUR_ALARM);
            }
            return;
        }
        try {
            // Has its own handler, because a failed drop must not end the method before the CREATE
            // TABLE.
            Database.ExecuteSQL(u"DROP TABLE " + QuotedTable);
        } catch (CSQLException* e) {
            CSQLException::Delete(e);
        }
        Database.ExecuteSQL(CreateStatement());
        // The unique index allows one row per variable name, which WriteRow relies on when it
        // chooses between update and insert. The index takes the table's own name.
        Database.ExecuteSQL(u"CREATE UNIQUE INDEX " + QuotedTable + u" ON " + QuotedTable + u" (" + QuotedName + u")");
    } catch (CSQLException* e) {
        CString text;
        text.Format(u"DBMS : the table '%s' of the Real Time DBMS could not be prepared (%08X)", TableName.GetString(),
                    static_cast<ULONG>(e->Code));
        // A failure here is logged and not passed on, so Initialise continues and the link still
        // starts.
        GetGlobalData().LogDBMSText(text, LOG_COLOUR_ALARM);
        CSQLException::Delete(e);
    }
}

bool CRealTimeODBCThread::Reopen(CDBVariableObj* variable) {
    // An open database costs just this test, so ReadVariable can call it before each read.
    // Otherwise one attempt to open is made per call.
    if (Database.ImdbHandle || Database.IsOpen) return true;
    OpenFailed = Database.OpenSQLCE(DataSource, Password) ? 0 : 1;
    if (!OpenFailed) return true;
    if (variable) ReportError(variable, FormatResourceString(IDS_CANNOT_OPEN_DSN, DataSource));
    return false;
}

void CRealTimeODBCThread::ReportError(CDBVariableObj* variable, const CString& text) {
    if (!variable) return;
    // Logs the first failure only, until Initialise, a successful read or a commit clears the
    // flag; the quality below is set on each failure. Ten failed polls in a row give one log entry
    // and ten SetQuality calls.
    if (!variable->RTDBErrorReported) {
        variable->RTDBErrorReported = true;
        const CString message = FormatResourceString(IDS_RTDBMS_VARIABLE_ERROR, variable->GetFullName(), text);
        GetGlobalData().LogDBMSText(message, LOG_COLOUR_MESSAGE);
        const auto& services = rtdb::GetProjectServices();
        // The log service is optional and is tested before the call.
        if (services.AddLogMessage) services.AddLogMessage(GetProjectDoc(), message, 0, 7, CString(), CString());
    }
    if (variable->RTDBUpdateQuality) variable->SetQuality(0, this, nullptr, nullptr);
}

CString CRealTimeODBCThread::RowReadStatement() const {
    // Shared by the existence test in WriteRow and by ReadVariable. Both bind the full name to the
    // single marker, and the value is field 1 of the result.
    return u"select " + QuotedValue + u" from " + QuotedTable + u" where " + QuotedName + u"=?";
}

void CRealTimeODBCThread::WriteBatch() {
    // The whole queue moves over in one short hold of the lock; changes that arrive later collect
    // in the emptied queue for the next batch.
    EnterCriticalSection(&QueueLock);
    while (!ChangedQueue.IsEmpty()) WorkList.AddTail(ChangedQueue.RemoveHead());
    // Only looked at, not removed: it is the variable to report if the database cannot be opened.
    CDBVariableObj* first = WorkList.IsEmpty() ? nullptr : WorkList.GetHead();
    LeaveCriticalSection(&QueueLock);
    if (!first) return;
    if (!Database.ImdbHandle && !Database.IsOpen) {
        if (!Reopen(first)) {
            EnterCriticalSection(&QueueLock);
            // The lock was free during the attempt to open, so the head is compared again before
            // it is removed. The other entries wait, and the next pass reports on the next
            // variable.
            if (!WorkList.IsEmpty() && WorkList.GetHead() == first) WorkList.RemoveHead();
            LeaveCriticalSection(&QueueLock);
            return;
        }
    }
    Database.AutoCommit = 1;
    // From here AutoCommit 0 means that this batch has an open transaction; the end of the method
    // reads it to decide on commit or rollback. If BeginTrans fails, the rows commit one by one.
    if (UseTransactions && Database.BeginTrans()) Database.AutoCommit = 0;
    UINT written = 0;
    CDBVariableObj* last = nullptr;
    bool failed = false;
    // With 25 changes waiting and MaxNumberTrans 10, three passes write 10, 10 and 5 rows. The
    // pause before each row spreads the load.
    while (written < MaxNumberTrans) {
        Sleep(10);
        EnterCriticalSection(&QueueLock);
        // The lock covers just the removal, so threads that report changes do not wait for the
        // database.
        CDBVariableObj* v = WorkList.IsEmpty() ? nullptr : WorkList.RemoveHead();
        LeaveCriticalSection(&QueueLock);
        if (!v) break;
        try {
            WriteRow(v);
            last = v;
            ++written;
        } catch (CSQLException* e) {
            // The engine's own message is preferred; without one the text is built from the error
            // code. The entries after the failed one stay in WorkList for a later batch.
            ReportError(v, e->Message.IsEmpty() ? ComErrorText(u"Execute :", e->Code) : e->Message);
            CSQLException::Delete(e);
            failed = true;
            break;
        }
    }
    if (failed) {
        // Without a transaction there is nothing to undo, and rows written before the failure stay
        // in the table.
        if (!Database.AutoCommit) Database.RollbackTrans();
    } else if (!Database.AutoCommit) {
        if (Database.CommitTrans()) {
            if (last) last->RTDBErrorReported = false;
            UseTransactions = 1;
        } else {
            // The next batch runs without a transaction of its own.
            CString text = ComErrorText(u"CommitTrans :", Database.Connection.GetLastResult());
            const CString engine = Database.Connection.GetLastErrorText();
            if (!engine.IsEmpty()) text += u" - " + engine;
            ReportError(last, text);
            UseTransactions = 0;
        }
    }
    // The next batch, with or without a transaction of its own, starts from
    // statements that commit themselves.
    Database.AutoCommit = 1;
}

void CRealTimeODBCThread::WriteRow(CDBVariableObj* variable) {
    // The values go in as parameters: a name or value never changes what a
    // statement does, and the statements compile once per connection.
    const CString name = variable->GetFullName();
    // Decides between update and insert below. The recordset lives inside the try block, so it is
    // destroyed before the row is written.
    bool exists = false;
    try {
        CSQLRecordset rs(&Database);
        CSqlParameters key;
        key.Add(SqlTextParameter(name));
        // The cursor starts before the first row, so MoveNext is what tells whether a row exists;
        // it runs only after a successful Open.
        exists = rs.Open(RowReadStatement(), key.Data(), key.Count()) && rs.MoveNext();
    } catch (CSQLException* e) {
        // A failed lookup counts as "no row". The insert that follows has no handler here, so its
        // own exception reaches WriteBatch.
        CSQLException::Delete(e);
    }

    VARIANT value;
    VariantInit(&value);
    variable->GetValue(&value, FALSE);
    CString text;
    const bool real = V_VT(&value) == VT_R4 || V_VT(&value) == VT_R8;
    const double asDouble = V_VT(&value) == VT_R4 ? double(V_R4(&value)) : V_VT(&value) == VT_R8 ? V_R8(&value) : 0;
    // NaN and infinity have no text for the table, so text stays empty for them.
    if (!real || std::isfinite(asDouble)) {
        CString mask;
        const UINT precision = GetGlobalData().m_nFloatingPointPrecision;
        // Precision 4 gives the mask "%.4g"; other types and precision 0 pass an empty mask.
        if (real && precision != 0) mask.Format(u"%%.%ug", precision);
        FormatVariantValue(value, text, variable->OpenStr, variable->CloseStr, mask);
    }
    VariantClear(&value);

    struct Column {
        // Points into the member QuotedPeriodCols, which outlives this local list.
        const CString* name;
        CString literal;
        bool date;
        SYSTEMTIME time;
    };
    std::vector<Column> stats;
    for (int s = 0; s < STAT_COUNT; ++s) {
        const CStatisticDataValue* st = variable->Statistics[s];
        // A set the variable does not keep is skipped, which leaves its columns in an existing row
        // as they are.
        if (!st) continue;
        stats.push_back({&QuotedPeriodCols[s][0], NumberText(ToDouble(st->MinValue)), false, {}});
        stats.push_back({&QuotedPeriodCols[s][1], NumberText(ToDouble(st->MaxValue)), false, {}});
        stats.push_back({&QuotedPeriodCols[s][2], NumberText(ToDouble(st->AveValue)), false, {}});
        // Rounded to whole seconds: 90.6 becomes 91, written as "91.000000" when the precision is
        // 0.
        stats.push_back({&QuotedPeriodCols[s][3], NumberText(std::round(st->TotTimeOn.GetTotalSeconds())), false, {}});
        Column last{&QuotedPeriodCols[s][4], CString(), true, {}};
        // When the time cannot be converted, the structure is zeroed so that no half-filled fields
        // go on to the date conversion.
        if (!st->LastTimeOn.GetAsSystemTime(last.time)) last.time = SYSTEMTIME{};
        stats.push_back(last);
    }

    CSqlParameters values;
    CString columns;
    // Adds a column and its value together, so the nth marker belongs to the nth value. An update
    // collects "Val=?, MinVal=?", an insert just "Val, MinVal" (shown without quoting).
    auto add = [&](const CString& column, const VARIANT& value) {
        if (!columns.IsEmpty()) columns += u", ";
        columns += column + (exists ? u"=?" : u"");
        values.Add(value);
    };
    // An update does not set the name; it uses it in the where clause instead.
    if (!exists) add(QuotedName, SqlTextParameter(name));
    // A row that is there keeps its value when the variable has no text; a
    // new row gets the empty text.
    if (!exists || !text.IsEmpty()) add(QuotedValue, SqlTextParameter(text));
    for (const auto& c : stats)
        add(*c.name, c.date ? SqlNumberParameter(SQLDateTimeDays(&c.time)) : SqlLiteralParameter(c.literal));
    if (exists) {
        // With no text and no statistics the set clause would be empty and the statement invalid.
        if (values.IsEmpty()) return;
        // Markers are filled by position, so the name goes in last, to match the one in the where
        // clause.
        values.Add(SqlTextParameter(name));
        Database.ExecuteSQL(u"update " + QuotedTable + u" set " + columns + u" where " + QuotedName + u"=?",
                            values.Data(), values.Count());
        return;
    }
    // An insert has at least the name and the value, so starting with one marker is right; three
    // values give "?,?,?".
    CString marks = u"?";
    for (int i = 1; i < values.Count(); ++i) marks += u",?";
    Database.ExecuteSQL(u"insert into " + QuotedTable + u" (" + columns + u") values (" + marks + u")", values.Data(),
                        values.Count());
}

void CRealTimeODBCThread::PollOne() {
    if (ReadVariables.IsEmpty()) return;
    // GetNext leaves the cursor null after the last entry, so the round starts again at the head.
    // With three variables the fourth call looks at the first one again. The cursor points into
    // ReadVariables, so its entry must not be removed meanwhile.
    if (!PollCursor) PollCursor = ReadVariables.GetHeadPosition();
    CDBVariableObj* v = ReadVariables.GetNext(PollCursor);
    const DWORD now = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100 is
    // 0x200, or 512 ms.
    if (DWORD(now - v->RTDBLastRefresh) >= v->RTDBRefreshTime) {
        // Set before the read, so a failing variable also waits its full refresh time before the
        // next attempt.
        v->RTDBLastRefresh = now;
        ReadVariable(v);
    }
}

void CRealTimeODBCThread::ReadVariable(CDBVariableObj* variable) {
    if (!Reopen(variable)) return;
    try {
        CSQLRecordset rs(&Database);
        CSqlParameters key;
        key.Add(SqlTextParameter(variable->GetFullName()));
        // Without a row the variable keeps its value and at most its quality changes.
        if (!rs.Open(RowReadStatement(), key.Data(), key.Count()) || !rs.MoveNext()) {
            if (variable->RTDBUpdateQuality) variable->SetQuality(64, this, nullptr, nullptr);
            return;
        }
        CString dbText = rs.GetFieldValue(1);
        VARIANT raw;
        VariantInit(&raw);
        WORD quality = 192;
        COleDateTime timeStamp;
        // Fetches the current quality and time stamp too, because they are handed back to SetValue
        // unless replaced below.
        variable->GetValue(&raw, TRUE, &quality, &timeStamp);
        CString current;
        FormatVariantValue(raw, current, variable->OpenStr, variable->CloseStr, CString());
        VariantClear(&raw);
        // For a format that starts with "x" and contains a comma, the thousands separators are
        // removed from the table's text before it is compared and set: with "," as separator,
        // "1,234" becomes "1234".
        if (variable->DefaultFormat.Left(1) == u"x" && variable->DefaultFormat.Find(u',') >= 0)
            dbText.Remove(GetGlobalData().m_chThousandSep.load());
        variable->RTDBErrorReported = false;
        // Without RTDBUpdateQuality the quality read from the variable goes back unchanged.
        if (variable->RTDBUpdateQuality) quality = 192;
        // The time stamp moves on only when the text in the table differs from the variable's
        // text, so repeated reads of the same value keep the old time.
        if (dbText != current) timeStamp = COleDateTime::GetCurrentTime();
        VARIANT text;
        VariantInit(&text);
        V_VT(&text) = VT_BSTR;
        // The string is allocated here and freed by the VariantClear after SetValue.
        V_BSTR(&text) = SysAllocString(dbText.GetString());
        variable->SetValue(&text, this, TRUE, &quality, &timeStamp);
        VariantClear(&text);
    } catch (CSQLException* e) {
        // The exception ends here, so one failed read does not stop the thread; PollOne tries the
        // variable again after its next refresh time.
        ReportError(variable, e->Message.IsEmpty() ? ComErrorText(u"Execute :", e->Code) : e->Message);
        CSQLException::Delete(e);
    }
}
