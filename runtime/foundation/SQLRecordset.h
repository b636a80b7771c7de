// CSQLRecordset: runs a SELECT on a CSQLDatabase and reads the result row by
// row and column by column as text, on either engine.
#pragma once

#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SQLDatabase.h"

#include <memory>
#include <vector>

class CSQLRecordset : public CSQLBaseWhere {
public:
    CSQLRecordset();
    explicit CSQLRecordset(CSQLDatabase* database);
    ~CSQLRecordset() override;
    CSQLRecordset& operator=(const CSQLRecordset& other);
    CSQLRecordset(const CSQLRecordset&) = delete;

    BOOL Open(const CString& select);
    // A SELECT with "?" parameters and their values, on a SQL Server CE
    // file only; throws CSQLException* on failure.
    BOOL Open(const CString& select, const VARIANT* values, int count);
    BOOL BuildAndExecute();
    void Reset();
    BOOL MoveNext();
    int GetFieldCount();
    CString GetFieldName(int column);
    int GetFieldType(int column);
    // The column's type as ADO numbers it: the in-memory database answers
    // its own column kinds (SQL_COLUMN_...), whose numbers mean other types
    // to ADO (its date-time, 2, is a small integer there).
    int GetFieldAdoType(int column);
    CString GetFieldValue(int column);
    // Reads the rows still to come (at most maxRows) into the object and
    // lets the engine's result go, and with it the locks it keeps on its
    // tables: a window that shows the rows one at a time does not hold the
    // tables' writers off meanwhile (an in-memory table's writer gives up
    // after a while, and its record is lost). MoveNext and the field readers
    // serve the kept rows from then on; throws as they would.
    void KeepRows(size_t maxRows);

    IInMemoryDatabase* ImdbHandle = nullptr;
    BYTE FirstRowPending = 0;
    Ado31Recordset Recordset;
    LONG LastError = 0;
    Ado31Connection* Connection = nullptr;
    CString OrderBy;
    CString GroupBy;
    CString Value;
    // The rows Open keeps at most, 0 for all: a reader of one page leaves the
    // rest of the result unread.
    uint32_t MaxRecords = 0;

private:
    struct Kept {
        std::vector<CString> names;
        std::vector<int> types;
        std::vector<std::vector<CString>> rows;
        size_t next = 0;  // the row MoveNext goes to
    };
    std::unique_ptr<Kept> m_kept;
    const std::vector<CString>* KeptRow() const;
};
