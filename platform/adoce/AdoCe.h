// The ADO CE connection and record-set objects and the SQL Server CE engine
// object (create, repair, compact a database file), over SQLite: a "SQL Server
// CE database file" is an SQLite file at that path. The objects are created by
// ProgID through the class registry once plat::RegisterAdoCe has run. The SQL
// that the runtime writes for SQL Server CE is translated where SQLite differs.
#pragma once

#include "platform/com/ClassRegistry.h"
#include "platform/com/Variant.h"

#include <string>
#include <vector>

DEFINE_GUID(IID_IAdoceConnection, 0x113033DE, 0xF682, 0x11D2, 0xBB, 0x62, 0x00, 0xC0, 0x4F, 0x68, 0x0A, 0xCC);
DEFINE_GUID(IID_IAdoceRecordset, 0x113033F6, 0xF682, 0x11D2, 0xBB, 0x62, 0x00, 0xC0, 0x4F, 0x68, 0x0A, 0xCC);
DEFINE_GUID(CLSID_SqlCeEngine, 0x1397D36A, 0xD960, 0x4A1A, 0xA0, 0x2B, 0xD7, 0x49, 0x68, 0x33, 0xC9, 0x53);
DEFINE_GUID(IID_ISqlCeEngine, 0x2CE55E82, 0xC49F, 0x4E21, 0xBF, 0xF8, 0x6E, 0x59, 0xB8, 0x19, 0x57, 0x6A);
// Our own identifiers for the classes and the collection interfaces.
DEFINE_GUID(CLSID_AdoceConnection, 0x5C1E2A01, 0x7B3D, 0x4E6F, 0x9A, 0x10, 0x53, 0x48, 0x4D, 0x49, 0x00, 0x01);
DEFINE_GUID(CLSID_AdoceRecordset, 0x5C1E2A01, 0x7B3D, 0x4E6F, 0x9A, 0x10, 0x53, 0x48, 0x4D, 0x49, 0x00, 0x02);
DEFINE_GUID(IID_IAdoceFields, 0x5C1E2A01, 0x7B3D, 0x4E6F, 0x9A, 0x10, 0x53, 0x48, 0x4D, 0x49, 0x00, 0x03);
DEFINE_GUID(IID_IAdoceField, 0x5C1E2A01, 0x7B3D, 0x4E6F, 0x9A, 0x10, 0x53, 0x48, 0x4D, 0x49, 0x00, 0x04);
DEFINE_GUID(IID_IAdoceErrors, 0x5C1E2A01, 0x7B3D, 0x4E6F, 0x9A, 0x10, 0x53, 0x48, 0x4D, 0x49, 0x00, 0x05);

// Failures the objects answer with (the values of the OLE DB codes).
#define DB_E_ERRORSINCOMMAND SHMI_HR(0x80040E14)
#define DB_E_NOTABLE SHMI_HR(0x80040E37)
#define DB_E_INTEGRITYVIOLATION SHMI_HR(0x80040E2F)
#define DB_E_DATABASE_NOT_FOUND SHMI_HR(0x80004005)
#define XACT_E_NOTRANSACTION SHMI_HR(0x8004D00E)
#define ADOCE_E_EOF SHMI_HR(0x800A0BCD)

// ADO data types of Field::get_Type.
enum AdoceDataType : LONG {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adDate = 7,
    adBoolean = 11,
    adTinyInt = 16,
    adUnsignedTinyInt = 17,
    adBigInt = 20,
    adGUID = 72,
    adNumeric = 131,
    adDBTimeStamp = 135,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adVarBinary = 204,
};

struct IAdoceRecordset;

struct IAdoceField : IUnknown {
    STDMETHOD(get_Name)(BSTR* name) PURE;
    STDMETHOD(get_Value)(VARIANT* value) PURE;
    STDMETHOD(get_Type)(LONG* type) PURE;

protected:
    ~IAdoceField() = default;
};

struct IAdoceFields : IUnknown {
    STDMETHOD(get_Count)(LONG* count) PURE;
    STDMETHOD(get_Item)(VARIANT index, IAdoceField** field) PURE;

protected:
    ~IAdoceFields() = default;
};

// The error collection of a connection: the failures of its last call, none
// after a call that succeeded.
struct IAdoceErrors : IUnknown {
    STDMETHOD(get_Count)(LONG* count) PURE;
    // The engine's own text (a BSTR the caller frees), its code, and the
    // HRESULT the call answered with.
    STDMETHOD(get_Item)(LONG index, BSTR* description, LONG* nativeError, HRESULT* number) PURE;

protected:
    ~IAdoceErrors() = default;
};

struct IAdoceConnection : IUnknown {
    STDMETHOD(get_State)(LONG* state) PURE;  // 1 = open
    STDMETHOD(Close)() PURE;
    STDMETHOD(Open)(BSTR connectionString, BSTR user, BSTR password, LONG options) PURE;
    STDMETHOD(Execute)(BSTR commandText, VARIANT* recordsAffected, LONG options, IAdoceRecordset** result) PURE;
    STDMETHOD(BeginTrans)(LONG* level) PURE;
    STDMETHOD(CommitTrans)() PURE;
    STDMETHOD(RollbackTrans)() PURE;
    // The error collection (IAdoceErrors) of the last call.
    STDMETHOD(get_Errors)(IUnknown** errors) PURE;
    // The rows a result of Execute keeps at most, 0 (the default) for all:
    // a reader that wants one page does not pay for the rows after it.
    STDMETHOD(put_MaxRecords)(LONG rows) PURE;
    // Execute for one statement whose "?" parameters take values[0..count)
    // in order, never through the statement's text: VT_EMPTY and VT_NULL
    // are NULL, the integer types and VT_BOOL (1 or 0) integers, VT_R4 and
    // VT_R8 reals, VT_DATE the day number the engine keeps for dates,
    // VT_BSTR text (a null BSTR is the empty text). The connection keeps the
    // compiled statement per text until it closes; a statement whose tables
    // changed is compiled again by the engine.
    STDMETHOD(ExecuteWithParameters)
    (BSTR commandText, LONG count, const VARIANT* values, VARIANT* recordsAffected, IAdoceRecordset** result) PURE;

protected:
    ~IAdoceConnection() = default;
};

struct IAdoceRecordset : IUnknown {
    STDMETHOD(get_State)(LONG* state) PURE;
    STDMETHOD(Close)() PURE;
    STDMETHOD(get_Fields)(IAdoceFields** fields) PURE;
    STDMETHOD(get_EOF)(VARIANT_BOOL* eof) PURE;
    STDMETHOD(get_BOF)(VARIANT_BOOL* bof) PURE;
    STDMETHOD(MoveNext)() PURE;

protected:
    ~IAdoceRecordset() = default;
};

struct ISqlCeEngine : IUnknown {
    STDMETHOD(CreateDatabase)(BSTR connectionString) PURE;
    STDMETHOD(Repair)(BSTR source, BSTR destination, LONG option) PURE;
    STDMETHOD(Compact)(BSTR source, BSTR destination) PURE;

protected:
    ~ISqlCeEngine() = default;
};

namespace plat {

// Registers "ADOCE.Connection.3.1", "ADOCE.Recordset.3.1" and the engine
// class. Idempotent; any thread.
void RegisterAdoCe();

// How long a statement of the calling thread waits for another connection's
// lock: asked each time the wait goes on, with the milliseconds waited so
// far; false ends the wait and the statement fails as busy. Without one, or
// when it says yes, the wait ends after kLockWaitMs all the same. A writer
// that must stop within a bound installs one for its work.
constexpr unsigned kLockWaitMs = 10000;
using LockWaitCheck = bool (*)(void* context, unsigned waitedMs);
class ScopedLockWait {
public:
    ScopedLockWait(LockWaitCheck check, void* context);
    ~ScopedLockWait();
    ScopedLockWait(const ScopedLockWait&) = delete;
    ScopedLockWait& operator=(const ScopedLockWait&) = delete;

private:
    LockWaitCheck m_check;
    void* m_context;
};
// Whether a wait of the calling thread for another connection's lock, on
// for waitedMs so far, may go on: what its ScopedLockWait says, true
// without one. Waits of other engines than SQLite ask it too.
bool LockWaitGoesOn(unsigned waitedMs);

// One SQL Server CE statement as SQLite runs it: one or more statements, or
// a column change that the connection carries out by rebuilding the table.
struct SqlCeTranslation {
    std::vector<std::u16string> statements;
    bool alterColumn = false;
    std::u16string table, column, type;  // of an ALTER COLUMN
};
// Rewrites ODBC date, time and time-stamp escapes to day numbers as the
// engine stores dates (days since 1900-01-01), an index that is named like
// its table to a name of its own, a multi-column ALTER TABLE ... ADD to one
// statement per column, SELECT TOP n to a LIMIT, and recognises ALTER TABLE
// ... ALTER COLUMN.
// isnull(x) becomes the connection's function adoce_isnull(x); now() is a
// function of the connection and stays as written.
SqlCeTranslation TranslateSqlCe(std::u16string_view statement);

// The value of a key of a connection text ("Data Source", "SSCE:Database
// Password" ...), keys compared without case; empty when absent.
std::u16string ConnectionTextValue(std::u16string_view text, std::u16string_view key);

}  // namespace plat
