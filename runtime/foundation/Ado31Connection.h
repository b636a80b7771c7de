// The runtime's thin layer over ADO CE and the SQL Server CE engine: the
// connection, record-set and field wrappers that the SQL layer embeds, the
// text of a COM failure, and the creation, repair and compaction of database
// files with their ".bak" and ".err" companions.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/com/Variant.h"

struct IAdoceConnection;
struct IAdoceRecordset;
struct IAdoceFields;
struct IAdoceField;
struct IUnknown;

// prefix, a blank, the system's text for hr (or "Can't get error
// description"), then " %08X" of hr.
CString ComErrorText(const CString& prefix, HRESULT hr);

// A connection text with the value of every password key replaced by
// asterisks: the only form in which a connection text is kept or shown.
CString MaskConnectionText(const CString& text);

class Ado31Field {
public:
    Ado31Field();
    virtual ~Ado31Field();
    Ado31Field(const Ado31Field&) = delete;
    Ado31Field& operator=(const Ado31Field&) = delete;

    CString GetName();
    VARIANT GetValue();  // owned by the wrapper; valid until the next call
    int GetType();  // 11 (boolean) when no field is held
    bool HasField() const { return m_field != nullptr; }
    void Take(IAdoceField* field);  // takes over the reference

private:
    IAdoceField* m_field = nullptr;
    VARIANT m_value;
    CString m_name;
};

class Ado31Recordset {
public:
    Ado31Recordset() = default;
    virtual ~Ado31Recordset();
    Ado31Recordset(const Ado31Recordset&) = delete;
    Ado31Recordset& operator=(const Ado31Recordset&) = delete;

    void CreateRecordset();
    void Close();
    int GetFieldCount();
    Ado31Field& GetField(int index);
    // The record set object; Attach takes over a reference, Share adds one.
    void Attach(IAdoceRecordset* recordset);
    void Share(const Ado31Recordset& other);
    IAdoceRecordset* Get() const { return m_recordset; }
    bool IsEOF();
    bool IsBOF();
    HRESULT MoveNext();

private:
    bool FetchFields();
    IAdoceRecordset* m_recordset = nullptr;
    IAdoceFields* m_fields = nullptr;
    Ado31Field m_field;
};

class Ado31Connection {
public:
    Ado31Connection() = default;
    virtual ~Ado31Connection();
    Ado31Connection(const Ado31Connection&) = delete;
    Ado31Connection& operator=(const Ado31Connection&) = delete;

    void CreateConnection();
    HRESULT Open(const CString& connectionText);
    BOOL Execute(const CString& statement, Ado31Recordset* recordset);
    // One statement with "?" parameters and their values (see
    // IAdoceConnection::ExecuteWithParameters); compiled once per text.
    BOOL Execute(const CString& statement, const VARIANT* values, int count, Ado31Recordset* recordset);
    // The rows the next results keep at most, 0 for all.
    void SetMaxRecords(uint32_t rows);
    void Close();
    HRESULT BeginTrans();
    HRESULT CommitTrans();
    HRESULT RollbackTrans();

    bool HasConnection() const { return m_connection != nullptr; }
    HRESULT GetLastResult() const { return m_lastResult; }
    // The engine's own text and code of the last call's failure, as
    // "near \"SELEC\": syntax error (SQLite error 1)"; empty after a success.
    CString GetLastErrorText() const;
    // The engine's code of the last call's failure (SQLite's extended code),
    // 0 when there is none.
    int GetLastNativeError() const;
    // The text of the last Open, its password masked.
    const CString& GetConnectionText() const { return m_connectionText; }

private:
    void ReleaseErrors();
    // Takes the error collection of a call that failed; answers hr.
    HRESULT Kept(HRESULT hr);
    IAdoceConnection* m_connection = nullptr;
    IUnknown* m_errors = nullptr;
    CString m_connectionText;
    CString m_lastOpenFailure;
    HRESULT m_lastResult = 0;
};

// TRUE when a new, empty database file was made; FALSE when the file exists
// or the engine refuses.
BOOL CreateSQLCEDatabase(const CString& file, const CString& password);
// Repairs and compacts a ".sdf" file through its ".bak" copy. TRUE when
// nothing was to be done or both steps succeeded; on failure the original
// file stays under its own name.
BOOL CompactSQLCEDatabase(const CString& file, const CString& password);
// Makes sure a database file that is there opens and passes SQLite's quick
// check, repairing it first if need be. A file that stays damaged is set
// aside as "<name>.damaged-<UTC time><extension>" beside it, logged with both
// names, and a new, empty database made in its place. A file another process
// holds locked is in use, not damaged: it is left as it is, and so is one that
// fails for a cause that is not its content (no access, a full disk). TRUE when the
// file now opens; a missing file or one that is not a regular file is left
// to the caller (FALSE).
BOOL EnsureSoundSQLCEDatabase(const CString& file, const CString& password);
// Whether another process holds a lock on the database file now.
bool IsSQLCEDatabaseHeldElsewhere(const CString& file);
// "is a FIFO", "is a device" and the like when the database file's place
// holds something that is no file; empty for a file or for nothing there.
CString SQLCEDatabaseNotAFile(const CString& file);
