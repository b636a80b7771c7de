// The SQL data-access layer: CSQLDatabase, one connection to either the
// process-wide in-memory database or a SQL Server CE file through ADO CE;
// CSQLException, the failure that both engines throw by pointer; and
// QuoteSQLName, which encloses table and column names in the configured
// name brackets.
#pragma once

#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/InMemoryDatabase.h"

// Thrown by pointer; the catcher reports it and frees it with Delete.
struct CSQLException {
    LONG Code = 0;  // in-memory error code or ADO HRESULT
    CString Message;  // "IMDB - " + the engine's text; for ADO the engine's text and " %08X" of Code, or empty
    CString Statement;  // the failed statement of an ADO record set
    LONG Native = 0;  // a file's own code of the failure (SQLite's extended code), 0 when none
    static void Delete(CSQLException* e);
};

// The in-memory engine's codes for a table another connection's writer or
// readers hold, after the engine's wait.
constexpr LONG kImdbWriterHolds = 93, kImdbReadersHold = 94;
inline bool ImdbTableHeld(const CSQLException* e) {
    return e && (e->Code == kImdbWriterHolds || e->Code == kImdbReadersHold);
}

// Encloses the name in the SQL name brackets when it needs them (empty, white
// space, a leading digit, any character that is not a letter, digit or "_",
// or a word the in-memory engine reserves), doubling every closing bracket
// inside. A name that already is one well-formed bracketed name stays as it
// is.
void QuoteSQLName(CString& name);

// The in-memory engine's check of its reserved words, installed by its SQL
// compiler (the engine lives above this layer); null: no word is reserved.
using SqlReservedWordCheck = bool (*)(const char16_t* word, size_t length);
void SetSqlReservedWordCheck(SqlReservedWordCheck check);

class CSQLDatabase {
public:
    CSQLDatabase();
    virtual ~CSQLDatabase();
    CSQLDatabase(const CSQLDatabase&) = delete;
    CSQLDatabase& operator=(const CSQLDatabase&) = delete;

    // TRUE when already open; FALSE with the HRESULT in LastError.
    BOOL OpenSQLCE(const CString& file, const CString& password);
    BOOL Close();
    // Throws CSQLException* on failure.
    BOOL ExecuteSQL(const CString& statement);
    // A statement with "?" parameters and their values, on a SQL Server CE
    // file only (the in-memory engine takes values in the text); throws
    // CSQLException* on failure.
    BOOL ExecuteSQL(const CString& statement, const VARIANT* values, int count);
    BOOL BeginTrans();
    BOOL CommitTrans();
    BOOL RollbackTrans();

    // The connection text of OpenSQLCE (the password, when it is added, in
    // the clear: the text goes to the engine only).
    static CString MakeConnectionText(const CString& file, const CString& password);

    IInMemoryDatabase* ImdbHandle = nullptr;  // not owned
    Ado31Connection Connection;
    LONG LastError = 0;
    BYTE IsOpen = 0;
    BYTE AutoCommit = 1;

    // Throws the in-memory engine's current error (its code reset to 0).
    [[noreturn]] static void ThrowImdbException(IInMemoryDatabase* handle);
    [[noreturn]] static void ThrowAdoException(HRESULT hr, const CString& statement,
                                               const CString& engineText = CString(), LONG native = 0);
};
