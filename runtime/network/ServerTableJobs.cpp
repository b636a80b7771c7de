// The historical-log, data-logger, trace and recipe table jobs: each run's
// own database connection, its statement built from the request, and the
// result rows as text.
#include "platform/platform.h"

#include "runtime/network/ServerTableJobs.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/network/NetSourceMonitor.h"
#include "runtime/network/ServerJobText.h"
#include "runtime/network/ServerSqlFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Answers client requests on log, trace, logger and recipe tables with a single text: the rows, a
// "no rows" text or an error text. A Run function asks the installed INetTableServices for the
// table's settings, fills empty names through ApplyDefaults, opens a JobDatabase for that one
// call, and has the request turned into SQL; ReadRows then runs it and passes each row to a
// formatter. The recipe job builds its SQL itself and can also write. The service pointer is kept
// between runs, and while it is null the jobs answer with a failure text.
INetTableServices* g_services = nullptr;

// The position is the meaning: BuildHisLogStatement picks 0 for the time, 3 the user, 4 the event,
// 5 the event number and 10 the unique id. A change of order or length must be matched there and
// in ApplyDefaults.
const char16_t* const kHisLogDefaults[12] = {u"TimeCol",  u"MSecCol",  u"LocalCol",  u"UserCol",
                                             u"EventCol", u"EvNumCol", u"EvDescCol", u"DescCol",
                                             u"CommCol",  u"DurCol",   u"UniID",     u"TraID"};
// BuildTraceStatement addresses these by position too: 0 time, 3 user, 9 time stamp, 10 tag name,
// 11 tag group, 12 tag description.
const char16_t* const kTraceDefaults[13] = {
    u"TimeCol",  u"MSecCol",    u"LocalCol",     u"UserCol",    u"ActionCol",       u"BeforeCol", u"AfterCol",
    u"ValueCol", u"QualityCol", u"TimeStampCol", u"TagNameCol", u"TagGroupNameCol", u"TagDescCol"};

// Replaces an empty name only; one the settings already give is kept.
void Default(CString& name, const char16_t* value) {
    if (name.IsEmpty()) name = value;
}

// Copies the names, so the list does not depend on the array afterwards. The array must hold at
// least count entries.
netsql::ColumnList ListOf(const CString* names, int count) { return netsql::ColumnList(names, names + count); }

// "column >= bound" or "column < bound": the SQL Server CE day number (days
// since 1900-01-01, the date less 2, as the loggers write it) or the
// in-memory date text.
CString DateBound(const CString& column, double date, bool lower, bool inMemory) {
    CString text;
    if (inMemory) {
        SYSTEMTIME t{};
        COleDateTime(date).GetAsSystemTime(t);
        // The lower bound includes its moment and the upper one excludes it, so two ranges that
        // meet share no row. The text carries no milliseconds: 2024/03/05 07:08:09.
        text.Format(lower ? u"%s >= '%04u/%02u/%02u %02u:%02u:%02u'" : u"%s < '%04u/%02u/%02u %02u:%02u:%02u'",
                    column.GetString(), unsigned(t.wYear), unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wHour),
                    unsigned(t.wMinute), unsigned(t.wSecond));
    } else {
        // Noon on 2024-01-01 is 45292.5 as an OLE date and is written as 45290.5000000000.
        text.Format(lower ? u"%s >= %.10f" : u"%s < %.10f", column.GetString(), date - 2.0);
    }
    return text;
}

// The first condition brings " WHERE " with its leading blank, so the result can follow a table
// name directly. Conditions are joined without parentheses, so each must be a single comparison.
void AddCondition(CString& where, const CString& condition) {
    where += where.IsEmpty() ? u" WHERE " : u" AND ";
    where += condition;
}

// The column must already be SQL, while the value is raw client text and is compared as text even
// when it looks like a number.
CString Equals(const CString& column, const CString& value) { return column + u" = " + netsql::TextLiteral(value); }

// One run's database: its own in-memory connection, or the SQL Server CE
// file; released when the run ends.
class JobDatabase {
public:
    // False means no connection: no services installed, none created, or the file could not be
    // opened.
    bool Open(const NetTableStore& store) {
        if (store.inMemory) {
            if (!g_services) return false;
            m_imdb.reset(g_services->CreateImdbConnection());
            if (!m_imdb) return false;
            // m_db only borrows the connection that m_imdb owns. No open call is made on this
            // path, so the open mark is set by hand.
            m_db.ImdbHandle = m_imdb.get();
            m_db.IsOpen = 1;
            return true;
        }
        // The SQL Server CE connection is a COM object of the worker's thread.
        m_com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        return m_db.OpenSQLCE(store.file, store.password) != FALSE;
    }
    CSQLDatabase& Database() { return m_db; }
    ~JobDatabase() {
        // Closes while the connection still exists, then takes the borrowed pointer away before
        // the members are destroyed.
        m_db.Close();
        m_db.ImdbHandle = nullptr;
    }

private:
    // Uninitialised after the connection (declared first, destroyed last).
    struct ComScope {
        // True only after a CoInitializeEx that succeeded, because a failed one must not be paired
        // with CoUninitialize.
        bool on = false;
        ~ComScope() {
            if (on) CoUninitialize();
        }
        // Taking a plain bool avoids a temporary ComScope, whose destructor would uninitialise COM
        // straight after the assignment.
        ComScope& operator=(bool value) {
            on = value;
            return *this;
        }
    } m_com;
    // Declared before m_db and so destroyed after it: the owner outlives the object that pointed
    // to it.
    std::unique_ptr<IInMemoryDatabase> m_imdb;
    CSQLDatabase m_db;
};

// The id must be one whose default text has a %s. The message is passed as an argument, so a
// percent sign in it is not read as a format.
CString ErrorText(const NetJobClient& client, UINT id, const CString& message) {
    CString text;
    text.Format(client.Text(id).GetString(), message.GetString());
    return text;
}

// Takes over the exception: the message is copied first, then e is deleted and must not be used
// again. An empty message is replaced by the code, in the form 0x80040E14.
CString ExceptionMessage(CSQLException* e) {
    CString message = e->Message;
    if (message.IsEmpty()) message.Format(u"0x%08X", unsigned(e->Code));
    CSQLException::Delete(e);
    return message;
}

CString VariantText(const VARIANT& value) {
    CString text;
    // Initialised so that the clear below is valid even when the conversion fails; in that case
    // the returned text is empty.
    VARIANT s;
    VariantInit(&s);
    if (SUCCEEDED(VariantChangeType(&s, const_cast<VARIANT*>(&value), 0, VT_BSTR)))
        text = CString(plat::BstrView(V_BSTR(&s)));
    VariantClear(&s);
    return text;
}

// A row's time to the whole second: its milliseconds travel in their own
// column, and a text rounded to the nearest second would add them twice.
CString WholeSecondText(DATE date) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_DATE;
    // Before 1899-12-30 the fraction counts the other way: left as it is.
    V_DATE(&v) = date >= 0 ? double(std::llround(date * 86400000.0) / 1000) / 86400.0 : date;
    return VariantText(v);
}

// A double in the variant's text when that reads back as the same value,
// else in the shortest form that does, with the variant's decimal separator.
CString DoubleText(double value, const CString& variantText) {
    char16_t separator = u'.';
    for (int i = 0; i < variantText.GetLength(); ++i) {
        // The first character that is no digit, sign or exponent letter is taken as the separator;
        // a text without one, such as 1E+20, leaves the point.
        const char16_t c = variantText[i];
        if (!(c >= u'0' && c <= u'9') && c != u'-' && c != u'+' && c != u'E' && c != u'e') {
            separator = c;
            break;
        }
    }
    CString probe(variantText);
    probe.Replace(separator, u'.');
    const std::string narrow = probe.ToUtf8();
    char* end = nullptr;
    // The variant's text is kept only if all of it converts and gives exactly the same double.
    if (!narrow.empty() && std::strtod(narrow.c_str(), &end) == value && *end == 0) return variantText;
    // Infinity and NaN have no digits to search for, and NaN would not even equal itself in the
    // loop.
    if (!std::isfinite(value)) return variantText;
    char exact[40];
    // Seventeen significant digits identify any double. The sum 0.1 + 0.2 prints as 0.3 with 15
    // and 16 digits, which is another value, and as 0.30000000000000004 with 17.
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(exact, sizeof exact, "%.*g", digits, value);
        if (std::strtod(exact, nullptr) == value) break;
    }
    CString text(exact);
    text.Replace(u'.', separator);
    return text;
}

// One column of the current row as the clients read it. The row's time and
// local time (columns 1 and 3, beside the milliseconds column) are cut to
// the second.
CString FieldText(CSQLRecordset& set, int column) {
    // Positions count from 1 in the result row, not in the table.
    const bool rowTime = column == 1 || column == 3;
    if (IInMemoryDatabase* c = set.ImdbHandle) {
        // The column is read as a date only if there is a current row, the column exists, is not
        // null and has the date type; otherwise the recordset's own text is used.
        if (rowTime && c->HasResult() && c->HasCursor() && column >= 1 && column <= c->GetColumnCount() &&
            !c->IsColumnNull(column) && c->GetColumnType(column) == SQL_COLUMN_DATETIME) {
            SYSTEMTIME st{};
            c->GetColumnDateTime(column, st);
            // The milliseconds are cleared before the conversion, so they cannot push the time
            // into the next second.
            st.wMilliseconds = 0;
            DOUBLE date = 0;
            if (SystemTimeToVariantTime(&st, &date)) return WholeSecondText(date);
        }
        return set.GetFieldValue(column);
    }
    // ADO fields count from 0, the columns here from 1.
    Ado31Field& field = set.Recordset.GetField(column - 1);
    if (field.HasField()) {
        const VARIANT v = field.GetValue();
        if (rowTime && V_VT(&v) == VT_DATE) return WholeSecondText(V_DATE(&v));
        // Only doubles take the exact route; other types keep the recordset's text.
        if (V_VT(&v) == VT_R8) return DoubleText(V_R8(&v), VariantText(v));
    }
    return set.GetFieldValue(column);
}

// Runs the statement and formats up to maxRows rows; the database error's
// message in error when it fails.
bool ReadRows(CSQLDatabase& db, const CString& sql, uint32_t maxRows,
              const std::function<CString(const std::vector<CString>&)>& format, CString& rows, CString& error) {
    try {
        CSQLRecordset set(&db);
        // One page is read; maxRows 0 reads none.
        set.MaxRecords = std::max<uint32_t>(maxRows, 1);
        set.Open(sql);
        // The counter is 64 bits wide because the recipe read passes UINT32_MAX: a 32-bit one
        // would wrap to 0 after that value and the limit would not end the loop.
        for (uint64_t n = 1; n <= maxRows && set.MoveNext(); ++n) {
            const int count = set.GetFieldCount();
            std::vector<CString> values;
            // Columns run from 1 but land in values from 0, so the formatters find the time at
            // v[0].
            for (int c = 1; c <= count; ++c) values.push_back(FieldText(set, c));
            rows += format(values);
        }
        return true;
    } catch (CSQLException* e) {
        // Rows formatted before the error stay in rows; the callers return the error text in their
        // place.
        error = ExceptionMessage(e);
        return false;
    }
}

// The first field of a log row from the time and local-time columns.
CString FirstField(const NetJobClient& client, const std::vector<CString>& v) {
    // A row with fewer columns gives an empty text here, not a read past the end. Index 0 is the
    // time and 2 the local time.
    auto at = [&](size_t n) { return n < v.size() ? v[n] : CString(); };
    return netjobs::RowTimeText(at(2), at(0), client.viewSettings);
}

}  // namespace

// Only the pointer is stored, so the services must outlive the jobs that use them. Null takes them
// out again.
void InstallNetTableServices(INetTableServices* services) { g_services = services; }
INetTableServices* GetNetTableServices() { return g_services; }

// Must run before the statement is built, since BuildHisLogStatement quotes whatever names it
// finds, empty ones included.
void NetHisLogTables::ApplyDefaults() {
    for (int i = 0; i < 12; ++i) Default(columns[i], kHisLogDefaults[i]);
    Default(sysTable, u"SysMsgs");
    Default(alarmTable, u"Alarms");
    Default(driverTable, u"Drivers");
}

// The count must agree with kTraceDefaults and with the list BuildTraceStatement makes.
void NetTraceTables::ApplyDefaults() {
    for (int i = 0; i < 13; ++i) Default(columns[i], kTraceDefaults[i]);
}

// Fills the fixed columns only; the names in columns and the table name stay as the definition
// gives them.
void NetLoggerDefinition::ApplyDefaults() {
    Default(timeCol, u"TimeCol");
    Default(msecCol, u"MSecCol");
    Default(localCol, u"LocalCol");
    Default(userCol, u"UserCol");
    Default(reasonCol, u"ReasonCol");
}

// Gives the names in table order, which the indexes of the select list refer to. A recipe has no
// reason column: with one column Temp that keeps quality, the list is time, milliseconds, local
// time, user, Temp, quality name. RunDataLoggerJob builds its layout from the same flags, so the
// two must change together.
std::vector<CString> NetLoggerDefinition::TableColumns() const {
    std::vector<CString> names{timeCol, msecCol, localCol, userCol};
    if (!recipe) names.push_back(reasonCol);
    for (const Column& c : columns) {
        names.push_back(c.name);
        if (c.quality) names.push_back(c.qualityName);
        if (c.timeStamp) names.push_back(c.timeStampName);
        if (c.updates) names.push_back(c.updatesName);
    }
    return names;
}

CString NetJobDefaultText(UINT id) {
    switch (id) {
    case IDS_NETJOB_HISLOG_OPEN_FAILED:
    case IDS_NETJOB_DLR_OPEN_FAILED:
    case IDS_NETJOB_TRACE_OPEN_FAILED: return u"Failed to open the Database source";
    case IDS_NETJOB_HISLOG_DB_ERROR:
    case IDS_NETJOB_DLR_DB_ERROR:
    case IDS_NETJOB_TRACE_DB_ERROR: return u"The Database Server has generated the following error : %s";
    case IDS_NETJOB_HISLOG_NO_ROWS:
    case IDS_NETJOB_DLR_NO_ROWS:
    case IDS_NETJOB_TRACE_NO_ROWS: return u"No Messages";
    case IDS_NETJOB_NO_DLR: return u"Data Logger/Recipe doesn't exist on server";
    case IDS_NETJOB_NO_ALARM: return u"Alarm cannot be found on the server";
    case IDS_NETJOB_GENERIC_ERROR: return u"Generic Server Error";
    // An unknown id gives an empty text, which NetJobClient::Text then uses as its fallback.
    default: return CString();
    }
}

CString NetJobClient::Text(UINT id) const {
    // The callback may be unset; the text is then empty and the default is used.
    CString t = text ? text(id) : CString();
    // A server text is a format of ours; one without the %s the error texts
    // need is not used as one.
    const CString fallback = NetJobDefaultText(id);
    // Counts the %s marks, and gives -1 as soon as a percent sign is followed by anything else or
    // ends the text, so %d, %% and 100% are all rejected.
    auto marks = [](const CString& s) {
        int n = 0;
        for (int i = 0; i < s.GetLength(); ++i)
            if (s[i] == u'%') {
                if (i + 1 >= s.GetLength() || s[i + 1] != u's') return -1;
                ++n;
            }
        return n;
    };
    // The counts must be equal, not just sufficient: for an error text with one %s, a server text
    // with none or two falls back to the default, as the formatting call passes exactly one
    // argument.
    if (t.IsEmpty() || marks(t) != marks(fallback)) return fallback;
    return t;
}

// ---- Statements -----------------------------------------------------------------------

bool BuildHisLogStatement(const NetHisLogTables& t, const CString& parameters, CString& sql, CString& why) {
    // An empty text or a zero in the query means that filter was not set, and it adds no
    // condition.
    const netjobs::HisLogQuery q = netjobs::ParseHisLogQuery(parameters);
    const netsql::ColumnList columns = ListOf(t.columns, 12);
    auto col = [&](int n) { return netsql::ColumnSql(columns, n); };
    const bool inMemory = t.store.inMemory;
    CString where;
    if (!q.eventType.IsEmpty()) AddCondition(where, Equals(col(4), q.eventType));
    if (!q.user.IsEmpty()) AddCondition(where, Equals(col(3), q.user));
    if (q.comparison != 0) {
        CString c;
        // Comparison 1 is =, 2 is >, any other non-zero value is <. The event number passes
        // through _wtol, so only a number reaches the SQL; a text that does not start with one
        // counts as 0.
        c.Format(u"%s %s %ld", col(5).GetString(),
                 q.comparison == 1   ? u"="
                 : q.comparison == 2 ? u">"
                                     : u"<",
                 long(_wtol(q.eventNumber.GetString())));
        AddCondition(where, c);
    }
    if (q.from != 0) AddCondition(where, DateBound(col(0), q.from, true, inMemory));
    if (q.to != 0) AddCondition(where, DateBound(col(0), q.to, false, inMemory));
    if (q.uniqueId != 0) {
        CString c;
        c.Format(u"%s = %ld", col(10).GetString(), q.uniqueId);
        AddCondition(where, c);
    }
    // Tables 0, 1 and 2 are read alone and any other number means the union of all three. The
    // in-memory store reads one table in every case, the system table unless 1 or 2 is asked for.
    const bool single = (q.table >= 0 && q.table <= 2) || inMemory;
    CString order;
    if (q.orderBy.IsEmpty()) {
        // The union sorts by position, where 1 is the first column, the time; the client may
        // likewise give a position only in that form.
        order = single ? col(0) : CString(u"1");
    } else if (!netsql::ReadOrderBy(columns, q.orderBy, !single, order, why)) {
        return false;
    }
    auto table = [&](const CString& name) {
        CString n(name);
        QuoteSQLName(n);
        return n;
    };
    if (single) {
        // Alarm log for 1, driver log for 2, system log for the rest.
        const CString& name = q.table == 1 ? t.alarmTable : q.table == 2 ? t.driverTable : t.sysTable;
        // The blank before the filter comes from the format, so the filter's own is trimmed. For
        // table 1 and user bob, leaving out name quoting: SELECT * FROM Alarms WHERE UserCol =
        // 'bob' ORDER BY TimeCol DESC.
        sql.Format(u"SELECT * FROM %s %s", table(name).GetString(), where.TrimLeft().GetString());
    } else {
        where.TrimLeft();
        // The same filter is repeated for each part, and UNION ALL needs equal column counts, so
        // the three tables must share one layout.
        sql.Format(u"SELECT * FROM %s %s UNION ALL SELECT * FROM %s %s UNION ALL SELECT * FROM %s %s",
                   table(t.driverTable).GetString(), where.GetString(), table(t.alarmTable).GetString(),
                   where.GetString(), table(t.sysTable).GetString(), where.GetString());
    }
    // Without a filter the format leaves a blank at the end, which goes before the sort clause is
    // added.
    sql.TrimRight();
    sql += u" ORDER BY " + order + u" DESC";
    return true;
}

// The table name comes from the caller, not from the request, and is quoted here. On false sql is
// left untouched and why holds the reason.
bool BuildTraceStatement(const NetTraceTables& t, const CString& tableName, const CString& parameters, CString& sql,
                         CString& why) {
    const netjobs::TraceQuery q = netjobs::ParseTraceQuery(parameters);
    const netsql::ColumnList columns = ListOf(t.columns, 13);
    auto col = [&](int n) { return netsql::ColumnSql(columns, n); };
    CString where;
    if (!q.user.IsEmpty()) AddCondition(where, Equals(col(3), q.user));
    if (!q.group.IsEmpty()) AddCondition(where, Equals(col(11), q.group));
    if (!q.name.IsEmpty()) AddCondition(where, Equals(col(10), q.name));
    if (!q.description.IsEmpty()) AddCondition(where, Equals(col(12), q.description));
    // The date range can apply to the value's time stamp instead of the row's time; the default
    // sort stays on the row's time either way.
    const int dateColumn = q.onTimeStamp > 0 ? 9 : 0;
    if (q.from != 0) AddCondition(where, DateBound(col(dateColumn), q.from, true, t.store.inMemory));
    if (q.to != 0) AddCondition(where, DateBound(col(dateColumn), q.to, false, t.store.inMemory));
    CString order = col(0);
    // A sort position is not accepted here, only one of the thirteen column names.
    if (!q.orderBy.IsEmpty() && !netsql::ReadOrderBy(columns, q.orderBy, false, order, why)) return false;
    CString table(tableName);
    QuoteSQLName(table);
    sql = u"SELECT * FROM " + table + where + u" ORDER BY " + order + u" DESC";
    return true;
}

// Besides the SQL, it reports whether the client chose its own columns and where in the result its
// UTC column stands; the row formatter needs both.
bool BuildDataLoggerStatement(const NetLoggerDefinition& d, const CString& parameters, CString& sql, bool& selectList,
                              int& utcColumn, CString& why) {
    const netjobs::DataLoggerQuery q = netjobs::ParseDataLoggerQuery(parameters);
    const netsql::ColumnList columns = d.TableColumns();
    auto col = [&](const CString& name) {
        CString n(name);
        QuoteSQLName(n);
        return n;
    };
    CString list = u"*";
    std::vector<int> selected;
    selectList = !q.selectList.IsEmpty();
    // A column that is not in the definition refuses the request before any SQL is put together.
    if (selectList && !netsql::ReadSelectList(columns, q.selectList, list, selected, why)) return false;
    // Stays -1 when no UTC column was named, or when the named one is not among the selected
    // columns.
    utcColumn = -1;
    if (selectList && !q.utcColumn.IsEmpty()) {
        const int index = netsql::FindColumn(columns, q.utcColumn);
        if (index < 0) {
            why = u"unknown column '" + q.utcColumn + u"'";
            return false;
        }
        // The position wanted is that in the result, not in the table: for the list B, A over a
        // table A, B, selected is {1, 0} and a UTC column A gives 1. If it is listed twice, the
        // last place wins.
        for (size_t i = 0; i < selected.size(); ++i)
            if (selected[i] == index) utcColumn = int(i);
    }
    CString where;
    if (!q.user.IsEmpty()) AddCondition(where, Equals(col(d.userCol), q.user));
    if (q.from != 0) AddCondition(where, DateBound(col(d.timeCol), q.from, true, d.store.inMemory));
    if (q.to != 0) AddCondition(where, DateBound(col(d.timeCol), q.to, false, d.store.inMemory));
    if (!q.condition.IsEmpty()) {
        CString condition;
        // The parentheses added below keep the client's own OR terms together as one unit, and
        // since AND binds tighter than OR, the user and date filters form the other alternative.
        if (!netsql::ReadCondition(columns, q.condition, condition, why)) return false;
        // Alone it is the whole filter; beside the others it widens them.
        where += where.IsEmpty() ? u" WHERE (" + condition + u")" : u" OR (" + condition + u")";
    }
    CString order = col(d.timeCol);
    if (!q.orderBy.IsEmpty() && !netsql::ReadOrderBy(columns, q.orderBy, false, order, why)) return false;
    sql = u"SELECT " + list + u" FROM " + col(d.table) + where + u" ORDER BY " + order + u" DESC";
    return true;
}

// ---- Jobs -----------------------------------------------------------------------------

CString RunHisLogJob(const NetJobClient& client, const CString& parameters, uint32_t maxRows) {
    NetHisLogTables tables;
    // Missing services and missing log settings give the same answer as a database that does not
    // open.
    if (!g_services || !g_services->GetHisLogTables(client.project, tables))
        return client.Text(IDS_NETJOB_HISLOG_OPEN_FAILED);
    tables.ApplyDefaults();
    JobDatabase db;
    if (!db.Open(tables.store)) return client.Text(IDS_NETJOB_HISLOG_OPEN_FAILED);
    CString sql, why;
    // A refused request text is reported through the database error text, with the parser's reason
    // as its message.
    if (!BuildHisLogStatement(tables, parameters, sql, why)) return ErrorText(client, IDS_NETJOB_HISLOG_DB_ERROR, why);
    const netjobs::RowForm form = netjobs::RowForm::For(client.clientType);
    const bool mobile = netjobs::IsMobileClient(client.clientType);
    CString rows, error;
    if (!ReadRows(
            db.Database(), sql, maxRows,
            [&](const std::vector<CString>& v) { return netjobs::HisLogRow(v, FirstField(client, v), form, mobile); },
            rows, error))
        return ErrorText(client, IDS_NETJOB_HISLOG_DB_ERROR, error);
    // An empty result becomes the "no rows" text, which is also what maxRows 0 leads to.
    return rows.IsEmpty() ? client.Text(IDS_NETJOB_HISLOG_NO_ROWS) : rows;
}

// The parameters are parsed twice: here for the variable that leads to the table, and again in
// BuildTraceStatement for the filters.
CString RunTraceJob(const NetJobClient& client, const CString& parameters, uint32_t maxRows) {
    const netjobs::TraceQuery q = netjobs::ParseTraceQuery(parameters);
    NetTraceTables tables;
    CString table;
    if (!g_services) return client.Text(IDS_NETJOB_TRACE_OPEN_FAILED);
    // The services get the client's user together with the variable. A lookup that fails is
    // reported as an unknown variable, not as a failed open.
    if (!g_services->GetTraceTable(client.project, client.user, q.variable, tables, table))
        return ErrorText(client, IDS_NETJOB_TRACE_DB_ERROR, u"unknown variable '" + q.variable + u"'");
    tables.ApplyDefaults();
    JobDatabase db;
    if (!db.Open(tables.store)) return client.Text(IDS_NETJOB_TRACE_OPEN_FAILED);
    CString sql, why;
    // Table and column names both come from the settings found above; the request adds only filter
    // values and the sort column.
    if (!BuildTraceStatement(tables, table, parameters, sql, why))
        return ErrorText(client, IDS_NETJOB_TRACE_DB_ERROR, why);
    const netjobs::RowForm form = netjobs::RowForm::For(client.clientType);
    const bool mobile = netjobs::IsMobileClient(client.clientType);
    CString rows, error;
    if (!ReadRows(
            db.Database(), sql, maxRows,
            [&](const std::vector<CString>& v) { return netjobs::TraceRow(v, FirstField(client, v), form, mobile); },
            rows, error))
        return ErrorText(client, IDS_NETJOB_TRACE_DB_ERROR, error);
    return rows.IsEmpty() ? client.Text(IDS_NETJOB_TRACE_NO_ROWS) : rows;
}

CString RunDataLoggerJob(const NetJobClient& client, const CString& parameters, uint32_t maxRows) {
    const netjobs::DataLoggerQuery q = netjobs::ParseDataLoggerQuery(parameters);
    NetLoggerDefinition d;
    // Without services or a matching definition the client is told the logger does not exist,
    // before any database is opened.
    if (!g_services || !g_services->FindLoggerDefinition(client.project, q.name, d))
        return client.Text(IDS_NETJOB_NO_DLR);
    d.ApplyDefaults();
    JobDatabase db;
    if (!db.Open(d.store)) return client.Text(IDS_NETJOB_DLR_OPEN_FAILED);
    CString sql, why;
    bool selectList = false;
    int utcColumn = -1;
    if (!BuildDataLoggerStatement(d, parameters, sql, selectList, utcColumn, why))
        return ErrorText(client, IDS_NETJOB_DLR_DB_ERROR, why);
    netjobs::LoggerLayout layout;
    layout.recipe = d.recipe;
    // Copied in the order of the definition, because the formatter has only this layout to tell a
    // value from its quality, time stamp and update columns.
    for (const auto& c : d.columns) layout.columns.push_back({c.quality, c.timeStamp, c.updates});
    const netjobs::RowForm form = netjobs::RowForm::For(client.clientType);
    const bool mobile = netjobs::IsMobileClient(client.clientType);
    // Read once, so all rows of the answer use the same offset.
    const int offset = GetGlobalData().m_nUTCOffsetMinutes;
    CString rows, error;
    if (!ReadRows(
            db.Database(), sql, maxRows,
            [&](const std::vector<CString>& v) {
                return netjobs::DataLoggerRow(v, FirstField(client, v), layout, selectList, utcColumn, offset, form,
                                              mobile);
            },
            rows, error))
        return ErrorText(client, IDS_NETJOB_DLR_DB_ERROR, error);
    return rows.IsEmpty() ? client.Text(IDS_NETJOB_DLR_NO_ROWS) : rows;
}

// The write check of request 1041 (the user against the access levels of
// every variable the recipe writes); the network server's general check of
// a source's write access can take its place.
bool MayWriteRecipe(const NetJobClient& client, const NetLoggerDefinition& recipe) {
    // Without a logged-in user there is nothing to compare, so the write is refused.
    if (!client.user) return false;
    for (const NetLoggerDefinition::Column& c : recipe.columns) {
        // A mask of 0 or 0xFFFF0000 restricts nobody; otherwise one shared bit is enough. Mask 0x6
        // admits a user with 0x4 and refuses one with 0x1. All columns of the recipe are checked,
        // including those the request does not set.
        const uint32_t mask = c.writeMask;
        if (mask != 0 && mask != 0xFFFF0000u && (mask & client.user->AccessMask) == 0) return false;
    }
    return true;
}

// Operation 1 lists the index values, 2 reads records, 3 saves one, and any other number deletes
// one. change may be null and is filled only after a write has succeeded.
CString RunRecipeJob(const NetJobClient& client, const CString& parameters, int32_t operation,
                     NetRecipeChange* change) {
    const netjobs::RecipeRequest r = netjobs::ParseRecipeRequest(parameters);
    NetLoggerDefinition d;
    // A recipe request works on a recipe's records: a data logger's rows are
    // the plant's history, neither written nor deleted from afar.
    if (!g_services || !g_services->FindLoggerDefinition(client.project, r.recipe, d) || !d.recipe)
        return client.Text(IDS_NETJOB_NO_DLR);
    d.ApplyDefaults();
    const netsql::ColumnList columns = d.TableColumns();
    auto fail = [&](const CString& why) { return ErrorText(client, IDS_NETJOB_DLR_DB_ERROR, why); };
    // Every name of the request is one of the definition's: the index column,
    // the write columns, and the table, which must be the definition's own.
    CString table(d.table);
    // The SQL uses the definition's table name throughout; the name in the request is only
    // compared with it.
    QuoteSQLName(table);
    CString index;
    if (!r.indexColumn.IsEmpty()) {
        const int i = netsql::FindColumn(columns, r.indexColumn);
        if (i < 0) return fail(u"unknown column '" + r.indexColumn + u"'");
        index = netsql::ColumnSql(columns, i);
    }
    // Checked for writes only. The request may give the table's name or the recipe's, in any case,
    // or leave it empty.
    if (operation != 1 && operation != 2 && !r.table.IsEmpty() && r.table.CompareNoCase(d.table) != 0 &&
        r.table.CompareNoCase(r.recipe) != 0)
        return fail(u"not the recipe's table '" + r.table + u"'");
    // Only a read without an index value can do without the index column, as it has no WHERE to
    // build.
    if (index.IsEmpty() && (operation != 2 || !r.indexValue.IsEmpty())) return fail(u"no index column");
    std::vector<std::pair<CString, CString>> values;
    // All names are resolved before the database is opened, so one unknown column stops the
    // request with nothing written. The values are still raw text here.
    for (const auto& [name, value] : r.values) {
        const int i = netsql::FindColumn(columns, name);
        if (i < 0) return fail(u"unknown column '" + name + u"'");
        values.emplace_back(netsql::ColumnSql(columns, i), value);
    }

    const bool reading = operation == 1 || operation == 2;
    // The permission check comes before the connection, so a refused user's request does not open
    // the database.
    if (!reading && !MayWriteRecipe(client, d)) return fail(u"the user may not change the recipe");

    JobDatabase db;
    if (!db.Open(d.store)) return client.Text(IDS_NETJOB_DLR_OPEN_FAILED);
    CSQLDatabase& database = db.Database();

    if (reading) {
        CString sql;
        if (operation == 1) {
            sql = u"SELECT " + index + u" FROM " + table + u" ORDER BY " + index;
        } else {
            CString list;
            for (const auto& c : d.columns) {
                // Index columns are left out of the list; if no other column remains, the star
                // below takes the whole row.
                if (c.recipeIndex) continue;
                CString n(c.name);
                QuoteSQLName(n);
                if (!list.IsEmpty()) list += u", ";
                list += n;
            }
            if (list.IsEmpty()) list = u"*";
            sql = u"SELECT " + list + u" FROM " + table;
            // Without an index value the read returns every record of the recipe.
            if (!r.indexValue.IsEmpty()) sql += u" WHERE " + index + u" = " + netsql::TextLiteral(r.indexValue);
        }
        CString rows, error;
        // Runs without a practical row limit, unlike the log jobs, which are given one.
        const bool ok = ReadRows(
            database, sql, UINT32_MAX,
            [](const std::vector<CString>& v) {
                CString row;
                for (const CString& value : v) row += value + netjobs::FieldEnd;
                return row + netjobs::RowEnd;
            },
            rows, error);
        if (!ok) return fail(error);
        if (rows.IsEmpty()) return client.Text(IDS_NETJOB_DLR_NO_ROWS);
        // The answer starts with a row holding the operation number. Two index values A and B give
        // 1, A and B, each closed by RowEnd, with a FieldEnd after each value.
        return CString(operation == 1 ? u"1" : u"2") + netjobs::RowEnd + rows;
    }

    if (operation == 3) {
        struct Value {
            CString column, text;
            int kind;
        };
        // All values are converted before the first statement, so a bad number is refused before
        // the insert is tried, and the insert and the update write the same literals.
        std::vector<Value> literals;
        for (const auto& [name, value] : values) {
            CString text;
            bool isText = false;
            if (!netjobs::ReadRecipeValue(value, text, isText)) return fail(u"not a number: '" + value + u"'");
            // A text goes in as SQL_VALUE_TEXT, whereas a number is written as the literal that
            // ReadRecipeValue returned.
            literals.push_back({name, text, isText ? SQL_VALUE_TEXT : SQL_VALUE_LITERAL});
        }
        SYSTEMTIME now{};
        // Taken once, so the time and local-time columns get the same moment, and an update after
        // a refused insert carries it too.
        GetLocalTime(&now);
        auto name = [](const CString& n) {
            CString q(n);
            QuoteSQLName(q);
            return q;
        };
        // The record names the client's user, who changed it.
        const CString user = client.user ? client.user->Name : CString();
        CSQLInsert insert(table);
        insert.AddDateTimeValue(name(d.timeCol), &now, d.store.inMemory);
        insert.AddIntValue(name(d.msecCol), now.wMilliseconds);
        insert.AddDateTimeValue(name(d.localCol), &now, d.store.inMemory);
        insert.AddValue(name(d.userCol), user, SQL_VALUE_TEXT);
        // The index value is written as text, just as the update and the delete compare it, so all
        // three address the same record.
        insert.AddValue(index, r.indexValue, SQL_VALUE_TEXT);
        for (const Value& v : literals) insert.AddValue(v.column, v.text, v.kind);
        // Called after a statement has succeeded, so a failed write leaves change as it was. The
        // table is reported in its quoted form.
        const auto changed = [&] {
            if (change) *change = {r.indexValue, table};
        };
        try {
            // The insert goes first and its failure is the sign to update, so no separate query
            // for the record is needed.
            database.ExecuteSQL(insert.GetStatement());
            changed();
            // A new record answers with its index value, an updated one with an empty text, so the
            // caller can tell the two apart.
            return r.indexValue;
        } catch (CSQLException* e) {
            // A table still held by another connection after the engine's
            // wait would hold the update as long: that is the job's failure.
            if (ImdbTableHeld(e)) return fail(ExceptionMessage(e));
            // A refused insert (the record exists) becomes the update.
            CSQLException::Delete(e);
        }
        CSQLUpdate update(table);
        update.AddDateTimeValue(name(d.timeCol), &now, d.store.inMemory);
        update.AddIntValue(name(d.msecCol), now.wMilliseconds);
        update.AddDateTimeValue(name(d.localCol), &now, d.store.inMemory);
        update.AddValue(name(d.userCol), user, SQL_VALUE_TEXT);
        for (const Value& v : literals) update.AddValue(v.column, v.text, v.kind);
        // Limits the update to the one index value; without it every record of the table would be
        // overwritten.
        update.AddWhereValue(index, r.indexValue, SQL_VALUE_TEXT);
        try {
            database.ExecuteSQL(update.GetStatement());
            changed();
            return CString();
        } catch (CSQLException* e) {
            // If the insert failed for some other reason than an existing record, the client sees
            // the update's error, as the insert's was deleted.
            return fail(ExceptionMessage(e));
        }
    }

    // An empty index value names no record: it would select the rows whose
    // index is null, or every row to a careless statement.
    if (r.indexValue.IsEmpty()) return fail(u"no index value");
    // The permission, table and index column checks above have already passed when control gets
    // here.
    CSQLDelete remove(table);
    remove.AddWhereValue(index, r.indexValue, SQL_VALUE_TEXT);
    try {
        database.ExecuteSQL(remove.GetStatement());
        if (change) *change = {r.indexValue, table};
        // Returned whenever the statement raises no error, so deleting a record that does not
        // exist gives the same answer.
        return r.indexValue;
    } catch (CSQLException* e) {
        return fail(ExceptionMessage(e));
    }
}
