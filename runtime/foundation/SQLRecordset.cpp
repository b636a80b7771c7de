// CSQLRecordset: a SELECT and its result rows, read as text.
#include "platform/platform.h"

#include "runtime/foundation/SQLRecordset.h"

#include "platform/adoce/AdoCe.h"
#include "platform/com/OleDate.h"
#include "runtime/foundation/GlobalData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Runs a SELECT on one of two engines and hands its rows out as text. The constructor takes both
// engine pointers from the database, and a set ImdbHandle decides the branch in the methods that
// run and read. Execution leaves the first row fetched and sets FirstRowPending, so the first
// MoveNext only clears that flag and later calls advance. KeepRows moves the remaining rows into
// m_kept, which MoveNext and the field readers ask before either engine. Run a statement, call
// MoveNext until it returns FALSE, and read columns, counted from 1, after each TRUE.
CSQLRecordset::CSQLRecordset() = default;

// Both pointers refer to things the record set does not own, so the database must outlive it. With
// a null database both stay null, and BuildAndExecute then returns FALSE without running anything.
CSQLRecordset::CSQLRecordset(CSQLDatabase* database) {
    if (database) {
        ImdbHandle = database->ImdbHandle;
        Connection = &database->Connection;
    }
}

CSQLRecordset::~CSQLRecordset() { Recordset.Close(); }

CSQLRecordset& CSQLRecordset::operator=(const CSQLRecordset& other) {
    DoubleQuotes = other.DoubleQuotes;
    NewLinesToBlanks = other.NewLinesToBlanks;
    Table = other.Table;
    Statement = other.Statement;
    Where = other.Where;
    ImdbHandle = other.ImdbHandle;
    FirstRowPending = other.FirstRowPending;
    LastError = other.LastError;
    Connection = other.Connection;
    OrderBy = other.OrderBy;
    GroupBy = other.GroupBy;
    Value = other.Value;
    MaxRecords = other.MaxRecords;
    // Share is skipped on self-assignment, where source and target are the same record set.
    if (this != &other) Recordset.Share(other.Recordset);
    return *this;
}

namespace {

// After a SQL Server CE statement: the first row pending, or the failure
// thrown with the engine's text.
BOOL Executed(CSQLRecordset& rs, BOOL executed) {
    Ado31Connection* c = rs.Connection;
    // The connection is shared with other statements, so the row limit set for this one is taken
    // back whether it succeeded or not.
    if (rs.MaxRecords) c->SetMaxRecords(0);
    if (executed) {
        rs.FirstRowPending = 1;
        return TRUE;
    }
    // Without a connection there is no engine result to ask for, and E_FAIL stands in. It is
    // negative, as failed HRESULTs are, so that case throws with an empty engine text.
    rs.LastError = c->HasConnection() ? c->GetLastResult() : E_FAIL;
    if (rs.LastError < 0)
        CSQLDatabase::ThrowAdoException(rs.LastError, rs.Statement,
                                        c->HasConnection() ? c->GetLastErrorText() : CString());
    return FALSE;
}

}  // namespace

BOOL CSQLRecordset::Open(const CString& select) {
    Statement = select;
    return BuildAndExecute();
}

// Runs the text exactly as given: Where, GroupBy and OrderBy are not added here, unlike in the
// Open without values.
BOOL CSQLRecordset::Open(const CString& select, const VARIANT* values, int count) {
    Statement = select;
    // Rows kept from an earlier statement must go first, or MoveNext would go on serving them
    // instead of the new result.
    m_kept.reset();
    if (ImdbHandle)
        CSQLDatabase::ThrowAdoException(E_NOTIMPL, Statement, u"the in-memory database takes no parameters");
    if (!Connection) return FALSE;
    // The result replaces the record set object: none is made beforehand.
    Connection->SetMaxRecords(MaxRecords);
    const BOOL executed = Connection->Execute(Statement, values, count, &Recordset);
    return Executed(*this, executed);
}

// The clauses are appended to Statement itself, in the order SQL demands, so a thrown exception
// shows the full text that ran. "select a from t" with Where "b=1" and OrderBy "a" becomes "select
// a from t where b=1 order by a". Statement must be set afresh before another call, since the
// clauses would be appended again.
BOOL CSQLRecordset::BuildAndExecute() {
    m_kept.reset();
    if (!Where.IsEmpty()) Statement += u" where " + Where;
    if (!GroupBy.IsEmpty()) Statement += u" group by " + GroupBy;
    if (!OrderBy.IsEmpty()) Statement += u" order by " + OrderBy;
    if (ImdbHandle) {
        IInMemoryDatabase* c = ImdbHandle;
        if (!c->ExecSql(Statement.GetString())) CSQLDatabase::ThrowImdbException(ImdbHandle);
        // Puts the cursor on the first row if the engine has not done so. MoveNext takes a missing
        // cursor as the end, so without this fetch it would report no rows at all.
        if (c->HasResult() && !c->HasCursor()) c->FetchNextRow();
        FirstRowPending = 1;
        return TRUE;
    }
    if (!Connection) return FALSE;
    Recordset.CreateRecordset();
    Connection->SetMaxRecords(MaxRecords);
    const BOOL executed = Connection->Execute(Statement, &Recordset);
    return Executed(*this, executed);
}

// Clears the texts only. The engine pointers, MaxRecords, an open result and kept rows stay as
// they are.
void CSQLRecordset::Reset() {
    Where.Empty();
    Table.Empty();
    Statement.Empty();
    OrderBy.Empty();
    GroupBy.Empty();
    Value.Empty();
}

void CSQLRecordset::KeepRows(size_t maxRows) {
    // Filled as a local and stored in m_kept at the end: while m_kept is unset, MoveNext and the
    // field readers still read from the engine. An exception on the way leaves m_kept as it was.
    auto kept = std::make_unique<Kept>();
    const int columns = std::max(GetFieldCount(), 0);
    for (int c = 1; c <= columns; ++c) {
        kept->names.push_back(GetFieldName(c));
        kept->types.push_back(GetFieldType(c));
    }
    // The count is tested before MoveNext, so no row beyond maxRows is fetched. A row already
    // reached by an earlier MoveNext is not among those kept.
    while (kept->rows.size() < maxRows && MoveNext()) {
        std::vector<CString> row;
        row.reserve(size_t(columns));
        for (int c = 1; c <= columns; ++c) row.push_back(GetFieldValue(c));
        kept->rows.push_back(std::move(row));
    }
    if (ImdbHandle)
        ImdbHandle->CloseResult();
    else
        Recordset.Close();
    FirstRowPending = 0;
    m_kept = std::move(kept);
}

// Null before the first MoveNext and after the last row. It dereferences m_kept, so call it only
// when rows are kept.
const std::vector<CString>* CSQLRecordset::KeptRow() const {
    return m_kept->next >= 1 && m_kept->next <= m_kept->rows.size() ? &m_kept->rows[m_kept->next - 1] : nullptr;
}

BOOL CSQLRecordset::MoveNext() {
    if (m_kept) {
        // The position runs from 0, before the first row, to one past the last, and stops there.
        // With two rows the calls move it to 1, 2 and 3 and return TRUE, TRUE, FALSE; further
        // calls return FALSE without moving it.
        if (m_kept->next > m_kept->rows.size()) return FALSE;
        return ++m_kept->next <= m_kept->rows.size() ? TRUE : FALSE;
    }
    if (ImdbHandle) {
        IInMemoryDatabase* c = ImdbHandle;
        // No cursor: no result, no rows, or past the last row (a fetch from
        // there would start over at the first row).
        if (!c->HasResult() || !c->HasCursor()) return FALSE;
        if (FirstRowPending) {
            FirstRowPending = 0;
            return TRUE;
        }
        return c->FetchNextRow() ? TRUE : FALSE;
    }
    // The end is tested before the pending flag, so an empty result gives FALSE at once rather
    // than a first row that does not exist.
    if (!Recordset.Get() || Recordset.IsEOF()) return FALSE;
    if (FirstRowPending) {
        FirstRowPending = 0;
        return TRUE;
    }
    if (Recordset.IsEOF() || Recordset.IsBOF()) return FALSE;
    Recordset.MoveNext();
    return Recordset.IsEOF() ? FALSE : TRUE;
}

int CSQLRecordset::GetFieldCount() {
    if (m_kept) return static_cast<int>(m_kept->names.size());
    if (ImdbHandle) return ImdbHandle->GetColumnCount();
    return Recordset.GetFieldCount();
}

// A bad column number ends differently by source: kept rows and ADO throw E_INVALIDARG, while the
// in-memory engine gets an error code set and the caller an empty name.
CString CSQLRecordset::GetFieldName(int column) {
    if (m_kept) {
        if (column < 1 || size_t(column) > m_kept->names.size()) {
            LastError = E_INVALIDARG;
            CSQLDatabase::ThrowAdoException(LastError, Statement);
        }
        return m_kept->names[size_t(column - 1)];
    }
    if (ImdbHandle) {
        IInMemoryDatabase* c = ImdbHandle;
        if (!c->HasResult()) {
            c->SetLastError(32);
            return CString();
        }
        const char16_t* name = (column >= 1 && column <= c->GetColumnCount()) ? c->GetColumnName(column) : nullptr;
        if (!name) {
            c->SetLastError(33);
            return CString();
        }
        return CString(name);
    }
    // ADO fields count from 0 and the callers' columns from 1.
    Ado31Field& field = Recordset.GetField(column - 1);
    if (!field.HasField()) {
        LastError = E_INVALIDARG;
        CSQLDatabase::ThrowAdoException(LastError, Statement);
    }
    return field.GetName();
}

int CSQLRecordset::GetFieldType(int column) {
    if (m_kept) {
        if (column < 1 || size_t(column) > m_kept->types.size()) {
            LastError = E_INVALIDARG;
            CSQLDatabase::ThrowAdoException(LastError, Statement);
        }
        return m_kept->types[size_t(column - 1)];
    }
    if (ImdbHandle) return ImdbHandle->GetColumnType(column);
    Ado31Field& field = Recordset.GetField(column - 1);
    if (!field.HasField()) {
        LastError = E_INVALIDARG;
        CSQLDatabase::ThrowAdoException(LastError, Statement);
    }
    return field.GetType();
}

int CSQLRecordset::GetFieldAdoType(int column) {
    const int type = GetFieldType(column);
    // Tests the engine and not m_kept: KeepRows stores the engine's own type numbers, so kept
    // in-memory rows need the same translation.
    if (!ImdbHandle) return type;
    switch (type) {
    case SQL_COLUMN_BOOLEAN: return 11;  // adBoolean
    case SQL_COLUMN_DATETIME: return 135;  // adDBTimeStamp
    case SQL_COLUMN_INTEGER: return 20;  // adBigInt
    case SQL_COLUMN_DOUBLE: return 5;  // adDouble
    case SQL_COLUMN_TEXT: return 202;  // adVarWChar
    default: return 0;
    }
}

CString CSQLRecordset::GetFieldValue(int column) {
    // Emptied first, so a null or a failed conversion reads as empty text and not as the previous
    // column's value.
    Value.Empty();
    if (m_kept) {
        // No current row is treated like a bad column, so reading before the first MoveNext or
        // after the last row throws.
        const std::vector<CString>* row = KeptRow();
        if (!row || column < 1 || size_t(column) > row->size()) {
            LastError = E_INVALIDARG;
            CSQLDatabase::ThrowAdoException(LastError, Statement);
        }
        Value = (*row)[size_t(column - 1)];
        return Value;
    }
    if (ImdbHandle) {
        IInMemoryDatabase* c = ImdbHandle;
        // A null reads as an empty text on both engines.
        if (c->HasResult() && c->HasCursor() && column >= 1 && column <= c->GetColumnCount() && c->IsColumnNull(column))
            return Value;
        const CGlobalData& gd = GetGlobalData();
        switch (c->GetColumnType(column)) {
        case SQL_COLUMN_BOOLEAN: Value.Format(u"%d", c->GetColumnBool(column) ? 1 : 0); break;
        case SQL_COLUMN_DATETIME: {
            SYSTEMTIME st{};
            c->GetColumnDateTime(column, st);
            DOUBLE date = 0;
            SystemTimeToVariantTime(&st, &date);
            // Stays null if the conversion fails, which SysFreeString accepts.
            BSTR text = nullptr;
            if (SUCCEEDED(VarBstrFromDate(date, LOCALE_USER_DEFAULT, 0, &text))) Value = CString(plat::BstrView(text));
            SysFreeString(text);
            break;
        }
        case SQL_COLUMN_INTEGER: Value.Format(u"%ld", c->GetColumnInt(column)); break;
        case SQL_COLUMN_DOUBLE: {
            double d = c->GetColumnDouble(column);
            // Every digit unless the settings ask for fewer: the fewest that
            // read back as the same double.
            if (gd.m_nFloatingPointPrecision == 0) {
                // Fifteen digits keep 0.1 as "0.1". The sum 0.1 + 0.2 would print as "0.3", which
                // reads back as another double, so it is printed again with 17 digits as
                // "0.30000000000000004".
                Value.Format(u"%.15g", d);
                if (std::strtod(Value.ToUtf8().c_str(), nullptr) != d) Value.Format(u"%.17g", d);
            } else {
                CString format;
                // Builds the format from the setting: a precision of 6 gives "%.6g", the doubled
                // percent sign leaving a single one.
                format.Format(u"%%.%ug", gd.m_nFloatingPointPrecision);
                Value.Format(format.GetString(), d);
            }
            // Comes after the read-back test, which needs the text as Format wrote it, before the
            // user's separator goes in.
            Value.Replace(u'.', gd.m_chDecimalSep.load());
            break;
        }
        case SQL_COLUMN_TEXT: Value = c->GetColumnString(column); break;
        default: break;
        }
        return Value;
    }
    Ado31Field& field = Recordset.GetField(column - 1);
    if (!field.HasField()) {
        LastError = E_INVALIDARG;
        CSQLDatabase::ThrowAdoException(LastError, Statement);
    }
    // Dates are rounded to whole milliseconds before the cut to seconds, because a day fraction
    // stored a hair under a full second would otherwise lose that second.
    VARIANT v = field.GetValue();
    // A date reads as the second its time falls in, as on the in-memory
    // engine: the milliseconds of a time travel in a column of their own,
    // and the nearest second would count them twice (12:00:29.969 read
    // "12:00:30" and shown "12:00:30.969"). Before 1899-12-30 the fraction
    // counts the other way: left as it is.
    if (V_VT(&v) == VT_DATE && V_DATE(&v) >= 0)
        V_DATE(&v) = double(std::llround(V_DATE(&v) * 86400000.0) / 1000) / 86400.0;
    if (V_VT(&v) == VT_BSTR)
        Value = CString(plat::BstrView(V_BSTR(&v)));
    else {
        VARIANT s;
        VariantInit(&s);
        if (SUCCEEDED(VariantChangeType(&s, &v, 0, VT_BSTR))) Value = CString(plat::BstrView(V_BSTR(&s)));
        VariantClear(&s);
    }
    return Value;
}
