// The in-memory database as the SQL layer uses it: one connection that runs a
// statement and hands out its result row by row. The engine (runtime/imdb)
// implements it; the SQL layer never links the engine.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

// Column kinds of GetColumnType (the engine's public column types).
enum : int {
    SQL_COLUMN_NONE = 0,
    SQL_COLUMN_BOOLEAN = 1,
    SQL_COLUMN_DATETIME = 2,
    SQL_COLUMN_INTEGER = 3,
    SQL_COLUMN_DOUBLE = 4,
    SQL_COLUMN_TEXT = 5,
};

class IInMemoryDatabase {
public:
    virtual ~IInMemoryDatabase() = default;
    // False with the engine's error code in GetLastError.
    virtual bool ExecSql(const char16_t* statement) = 0;
    virtual void Rollback() = 0;
    virtual LONG GetLastError() = 0;
    virtual void SetLastError(LONG code) = 0;
    // The engine's text of an error code.
    virtual CString GetErrorText(LONG code) = 0;

    // The result of the last statement: whether there is one, and whether its
    // cursor stands on a row (none before the first fetch and past the last).
    virtual bool HasResult() = 0;
    virtual bool HasCursor() = 0;
    virtual bool FetchNextRow() = 0;
    // Columns count from 1; -1 without a result.
    virtual int GetColumnCount() = 0;
    // Null for a column that is not there.
    virtual const char16_t* GetColumnName(int column) = 0;
    virtual int GetColumnType(int column) = 0;
    virtual bool IsColumnNull(int column) = 0;
    virtual bool GetColumnBool(int column) = 0;
    virtual LONG GetColumnInt(int column) = 0;
    virtual double GetColumnDouble(int column) = 0;
    virtual CString GetColumnString(int column) = 0;
    // Year to second; the other fields 0.
    virtual void GetColumnDateTime(int column, SYSTEMTIME& time) = 0;
    // Lets the result go, and the read locks it keeps on its tables.
    virtual void CloseResult() = 0;
};
