// CSQLRecordset: runs a SELECT on a CSQLDatabase and reads the result row by
// row and column by column as text, on either engine.
#pragma once

#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SQLDatabase.h"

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
    CString GetFieldValue(int column);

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
};
