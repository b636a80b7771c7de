// Shared helpers of the data loggers' SQL work. The process's in-memory
// database is one connection whose current result belongs to whoever holds
// the statement lock, so that a writer's INSERT never replaces the result
// rows a recipe is reading.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/SQLBase.h"
#include "platform/com/Variant.h"

#include <mutex>

class CSQLDatabase;
struct CSQLException;

std::recursive_mutex& ImdbStatementLock();

class ImdbStatementGuard {
public:
    ImdbStatementGuard() : m_guard(ImdbStatementLock()) {}

private:
    std::lock_guard<std::recursive_mutex> m_guard;
};

// The text of a failure of the SQL layer.
CString SqlErrorText(const CSQLException* e);
// Runs one statement; false with the failure's text in error.
bool ExecLogged(CSQLDatabase& db, const CString& statement, CString* error = nullptr);

// The local time minus the station's offset from UTC (milliseconds kept).
SYSTEMTIME ToUtc(const SYSTEMTIME& local);
// A date value: for SQL Server CE files the day number they keep (days since
// 1900-01-01) to the millisecond at full precision, for the in-memory
// database its date text; kind receives how the builder must add it.
CString DateValue(const SYSTEMTIME& time, bool inMemory, int& kind);
template <class Builder>
void AddDateValue(Builder& builder, const CString& column, const SYSTEMTIME& time, bool inMemory) {
    int kind = SQL_VALUE_LITERAL;
    const CString text = DateValue(time, inMemory, kind);
    builder.AddValue(column, text, kind);
}
// The text of a variant for a table: reals with every digit (or the
// configured significant digits), nothing for a real that is not finite.
CString LoggerValueText(const VARIANT& value);
// A field of the current row as text; reals keep every digit (the record
// set's own text rounds them).
class CSQLRecordset;
CString RecordsetValueText(CSQLRecordset& rs, int column);
