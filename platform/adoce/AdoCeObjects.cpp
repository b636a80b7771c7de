// The ADO CE connection, record set, field collection and field objects and
// the SQL Server CE engine object, over SQLite. A record set holds the whole
// result of its statement: the runtime reads results forward once, and a
// materialised result leaves no statement open across the caller's writes.
#include "platform/platform.h"

#include "platform/win32/RegularFile.h"

#include "platform/adoce/AdoCe.h"
#include "platform/com/OleDate.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Time.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace plat {
namespace {

// Reference counting and QueryInterface for one interface.
template <class I>
class ComObject : public I {
public:
    // The identifier is kept by reference, so it must outlive the object; the classes below pass
    // global interface identifiers.
    ComObject(REFIID iid) : m_iid(iid) {}
    // Release deletes through this base class, so the virtual destructor is what runs the derived
    // cleanup, such as closing a connection.
    virtual ~ComObject() = default;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return QueryInterfaceOf<I>(this, m_iid, riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is held in a local because the member is gone once the object has deleted
        // itself.
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

private:
    // A new object starts with one reference, which belongs to whoever created it. Storing its
    // pointer in an out parameter therefore needs no AddRef.
    std::atomic<ULONG> m_refs{1};
    const IID& m_iid;
};

// SQLite hands back a null pointer where a column has no declared type, as for an expression. That
// becomes the empty string, which Collect tests for.
std::u16string ToU16(const void* text) {
    return text ? std::u16string(static_cast<const char16_t*>(text)) : std::u16string();
}

// A path that cannot be mapped comes back empty. FileExists treats the empty path as not existing,
// so callers need no separate check before it.
std::string HostPath(std::u16string_view windowsPath) {
    std::string host;
    if (!MapPath(windowsPath, &host)) return {};
    return host;
}

// stat follows links, so a link whose target is missing counts as not existing. CreateDatabase
// relies on this to tell a dangling link from a database.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Local time as the engine stores dates: days since 1900-01-01.
double NowDays() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    DOUBLE ole = 0;
    SystemTimeToVariantTime(&st, &ole);
    // OLE dates count from 1899-12-30, which puts 1900-01-01 at 2.0, hence the subtraction. The
    // milliseconds are added by hand because the OLE conversion ignores them. Example: 1900-01-02
    // 06:00 is 3.25 in OLE and is stored as 1.25.
    return ole - 2.0 + st.wMilliseconds / 86400000.0;
}

void IsNullFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // isnull(x) tests for null; isnull(x, y) is x unless it is null.
    if (argc == 1) {
        // The test yields the integer 1 or 0, never null, so it can stand directly in a condition.
        sqlite3_result_int(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL);
        return;
    }
    sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}

void NowFunction(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_double(ctx, NowDays()); }

// Matches by substring, so the order of tests carries meaning: bigint, smallint and tinyint all
// contain "int" and must be tried before it. A declaration that matches nothing, such as
// nvarchar(40), is text. The storage class counts only when there is no declaration.
LONG AdoTypeOfDeclared(std::u16string decl, int storage) {
    // Folds ASCII letters only, which is enough for the type words; the parameter is a copy, so
    // the caller's text is unchanged.
    for (auto& c : decl) c = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    auto has = [&](const char16_t* w) { return decl.find(w) != std::u16string::npos; };
    if (!decl.empty()) {
        if (has(u"bigint")) return adBigInt;
        if (has(u"smallint")) return adSmallInt;
        if (has(u"tinyint")) return adUnsignedTinyInt;
        if (has(u"int") || has(u"counter")) return adInteger;
        if (has(u"bit") || has(u"bool")) return adBoolean;
        if (has(u"date") || has(u"time")) return adDBTimeStamp;
        if (has(u"money")) return adCurrency;
        if (has(u"numeric") || has(u"decimal")) return adNumeric;
        if (has(u"float") || has(u"real") || has(u"double")) return adDouble;
        if (has(u"uniqueidentifier")) return adGUID;
        if (has(u"binary") || has(u"image") || has(u"blob")) return adVarBinary;
        if (has(u"ntext")) return adLongVarWChar;
        return adVarWChar;
    }
    switch (storage) {
    case SQLITE_INTEGER: return adInteger;
    case SQLITE_FLOAT: return adDouble;
    case SQLITE_BLOB: return adVarBinary;
    default: return adVarWChar;
    }
}

// One value as SQLite stored it. The storage class says which of the other members holds the
// value; for null and for a blob none of them is filled.
struct Cell {
    int storage = SQLITE_NULL;
    sqlite3_int64 i = 0;
    double d = 0;
    std::u16string s;
};

// Collect sets the type after reading the rows, from the declaration or else from the first row's
// value.
struct Column {
    std::u16string name;
    std::u16string declared;
    LONG type = adEmpty;
};

// Each row has exactly one cell per column, so an index checked against the columns is valid in
// every row.
struct Result {
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows;
};

// Initialises the target without clearing it first, so a value the caller still owned there would
// leak. The column's type picks the variant type only where the stored number fits it; otherwise
// the stored value decides.
void CellToVariant(const Cell& c, LONG type, VARIANT* v) {
    VariantInit(v);
    if (c.storage == SQLITE_NULL || c.storage == SQLITE_BLOB) {
        V_VT(v) = VT_NULL;
        return;
    }
    // SQLite lets a column hold values of another type than declared. Text found in an integer
    // column skips the number cases and is returned as a string.
    bool numeric = c.storage == SQLITE_INTEGER || c.storage == SQLITE_FLOAT;
    double asDouble = c.storage == SQLITE_INTEGER ? double(c.i) : c.d;
    if (numeric) {
        switch (type) {
        case adBoolean:
            V_VT(v) = VT_BOOL;
            V_BOOL(v) = asDouble != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            return;
        case adDBTimeStamp:
        case adDate:
            V_VT(v) = VT_DATE;
            // Undoes the shift made in NowDays and Bind: a stored 1.25 becomes the OLE date 3.25.
            V_DATE(v) = asDouble + 2.0;
            return;
        case adSmallInt:
            // A number outside the declared range is not cut down. 40000 in a smallint column
            // leaves the switch and is returned as VT_I4 below.
            if (c.storage == SQLITE_INTEGER && c.i >= -32768 && c.i <= 32767) {
                V_VT(v) = VT_I2;
                V_I2(v) = SHORT(c.i);
                return;
            }
            break;
        case adUnsignedTinyInt:
            if (c.storage == SQLITE_INTEGER && c.i >= 0 && c.i <= 255) {
                V_VT(v) = VT_UI1;
                V_UI1(v) = BYTE(c.i);
                return;
            }
            break;
        case adBigInt:
            if (c.storage == SQLITE_INTEGER) {
                V_VT(v) = VT_I8;
                V_I8(v) = c.i;
                return;
            }
            break;
        default: break;
        }
        if (c.storage == SQLITE_INTEGER) {
            // Integers take the 32-bit type when they fit and the 64-bit one when not: 3000000000
            // comes out as VT_I8.
            if (c.i >= INT32_MIN && c.i <= INT32_MAX) {
                V_VT(v) = VT_I4;
                V_I4(v) = LONG(c.i);
            } else {
                V_VT(v) = VT_I8;
                V_I8(v) = c.i;
            }
        } else {
            V_VT(v) = VT_R8;
            V_R8(v) = c.d;
        }
        return;
    }
    V_VT(v) = VT_BSTR;
    // The length is passed explicitly, so a zero character inside the text does not end it.
    V_BSTR(v) = SysAllocStringLen(c.s.data(), UINT(c.s.size()));
}

// A field is tied to one row and column and shares ownership of the result. It goes on giving the
// same value after the record set has moved on or been closed.
class Field : public ComObject<IAdoceField> {
public:
    Field(std::shared_ptr<Result> result, size_t row, size_t column)
        : ComObject(IID_IAdoceField), m_result(std::move(result)), m_row(row), m_column(column) {}
    STDMETHODIMP get_Name(BSTR* name) override {
        if (!name) return E_POINTER;
        const auto& n = m_result->columns[m_column].name;
        *name = SysAllocStringLen(n.data(), UINT(n.size()));
        return S_OK;
    }
    STDMETHODIMP get_Value(VARIANT* value) override {
        if (!value) return E_POINTER;
        // A field can be taken while the record set stands past its last row. Its name and type
        // are still readable then, but its value is not.
        if (m_row >= m_result->rows.size()) return ADOCE_E_EOF;
        CellToVariant(m_result->rows[m_row][m_column], m_result->columns[m_column].type, value);
        return S_OK;
    }
    STDMETHODIMP get_Type(LONG* type) override {
        if (!type) return E_POINTER;
        *type = m_result->columns[m_column].type;
        return S_OK;
    }

private:
    std::shared_ptr<Result> m_result;
    size_t m_row, m_column;
};

// Fields needs only a pointer here; its methods are defined after Recordset, where the members
// they read are known.
class Recordset;

// Holds the record set rather than the result, so unlike a Field it follows the current row and
// fails once the record set is closed.
class Fields : public ComObject<IAdoceFields> {
public:
    Fields(Recordset* owner);
    ~Fields() override;
    STDMETHODIMP get_Count(LONG* count) override;
    STDMETHODIMP get_Item(VARIANT index, IAdoceField** field) override;

private:
    Recordset* m_owner;
};

// A cursor over a finished result. Holding a result is what "open" means here: a record set
// created through its registered class has none, so it reports state 0 and its other methods fail
// until Take is called.
class Recordset : public ComObject<IAdoceRecordset> {
public:
    Recordset() : ComObject(IID_IAdoceRecordset) {}
    void Take(std::shared_ptr<Result> r) {
        m_result = std::move(r);
        m_row = 0;
    }
    STDMETHODIMP get_State(LONG* state) override {
        if (!state) return E_POINTER;
        *state = m_result ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP Close() override {
        if (!m_result) return E_FAIL;
        // Drops this object's share only; Field objects handed out earlier keep the data alive.
        m_result.reset();
        return S_OK;
    }
    // Each call makes a new object whose single reference belongs to the caller. That object in
    // turn keeps this record set alive.
    STDMETHODIMP get_Fields(IAdoceFields** fields) override {
        if (!fields) return E_POINTER;
        if (!m_result) return E_FAIL;
        *fields = new Fields(this);
        return S_OK;
    }
    STDMETHODIMP get_EOF(VARIANT_BOOL* eof) override {
        if (!eof) return E_POINTER;
        // A statement that returns no rows still gives an open record set, one that is at its end
        // from the start.
        if (!m_result) return E_FAIL;
        *eof = m_row >= m_result->rows.size() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP get_BOF(VARIANT_BOOL* bof) override {
        // Forward only: before the first row only when there is none.
        if (!bof) return E_POINTER;
        if (!m_result) return E_FAIL;
        *bof = m_result->rows.empty() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP MoveNext() override {
        if (!m_result) return E_FAIL;
        // Moving off the last row succeeds and makes EOF true; the next move fails. With 3 rows
        // the index runs from 0 to 3 and never goes beyond.
        if (m_row >= m_result->rows.size()) return ADOCE_E_EOF;
        ++m_row;
        return S_OK;
    }

    // Public because Fields reads both members directly.
    std::shared_ptr<Result> m_result;
    size_t m_row = 0;
};

// The reference lets a caller release the record set and still use its fields. There is no cycle,
// as the record set does not store this object.
Fields::Fields(Recordset* owner) : ComObject(IID_IAdoceFields), m_owner(owner) { m_owner->AddRef(); }
Fields::~Fields() { m_owner->Release(); }

STDMETHODIMP Fields::get_Count(LONG* count) {
    if (!count) return E_POINTER;
    if (!m_owner->m_result) return E_FAIL;
    *count = LONG(m_owner->m_result->columns.size());
    return S_OK;
}

STDMETHODIMP Fields::get_Item(VARIANT index, IAdoceField** field) {
    if (!field) return E_POINTER;
    *field = nullptr;
    auto& r = m_owner->m_result;
    if (!r) return E_FAIL;
    // The value -1 stands for "not found". An unknown name, a variant of another type and a
    // negative index all end in the range check below.
    LONG i = -1;
    if (V_VT(&index) == VT_I4)
        i = V_I4(&index);
    else if (V_VT(&index) == VT_I2)
        i = V_I2(&index);
    else if (V_VT(&index) == VT_BSTR) {
        // Names are compared without regard to case. The loop does not stop at a match, so of
        // several columns with the same name the last one is taken: with "id" at 0 and 2 the
        // result is 2.
        std::u16string_view name = plat::BstrView(V_BSTR(&index));
        for (size_t c = 0; c < r->columns.size(); ++c)
            if (CompareNoCase(r->columns[c].name, name) == 0) i = LONG(c);
    }
    if (i < 0 || size_t(i) >= r->columns.size()) return E_INVALIDARG;
    *field = new Field(r, m_owner->m_row, size_t(i));
    return S_OK;
}

// A check that can end a lock wait early, with the context handed back to it. A null check means
// no extra bound.
struct LockWaitHook {
    LockWaitCheck check = nullptr;
    void* context = nullptr;
};
// One hook per thread, so a bound set by one thread does not shorten the waits of another.
thread_local LockWaitHook t_lockWait;

// The failure of a connection's last call.
struct LastError {
    // A success code here means that there is no error to report; get_Count and Execute both test
    // it.
    HRESULT hr = S_OK;
    int code = SQLITE_OK;
    std::u16string text;
};

// Works on a copy of the error, so later calls on the connection do not change an object already
// handed out.
class Errors : public ComObject<IAdoceErrors> {
public:
    explicit Errors(LastError e) : ComObject(IID_IAdoceErrors), m_error(std::move(e)) {}
    STDMETHODIMP get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = FAILED(m_error.hr) ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP get_Item(LONG index, BSTR* description, LONG* nativeError, HRESULT* number) override {
        // There is at most one error, so 0 is the only valid index, and only after a failure. Each
        // of the three outputs may be null when the caller does not want it.
        if (index != 0 || !FAILED(m_error.hr)) return E_INVALIDARG;
        if (description) *description = SysAllocStringLen(m_error.text.data(), UINT(m_error.text.size()));
        if (nativeError) *nativeError = m_error.code;
        if (number) *number = m_error.hr;
        return S_OK;
    }

private:
    LastError m_error;
};

// Owns one SQLite handle, the compiled statements kept on it and the last error. Open, the execute
// methods and the transaction methods clear the error first, so get_Errors must be called before
// the next of them.
class Connection : public ComObject<IAdoceConnection> {
public:
    Connection() : ComObject(IID_IAdoceConnection) {}
    // Close returns an error on a connection that is not open; that result has no meaning here and
    // is dropped.
    ~Connection() override { Close(); }

    STDMETHODIMP get_State(LONG* state) override {
        if (!state) return E_POINTER;
        *state = m_db ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP Close() override {
        if (!m_db) return E_FAIL;
        // The kept statements belong to the handle and must go first. sqlite3_close_v2 would
        // otherwise keep the handle, and with it the file, until they were finalised.
        DropPrepared();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return S_OK;
    }
    STDMETHODIMP Open(BSTR connectionString, BSTR, BSTR, LONG) override {
        m_error = {};
        if (m_db) return E_FAIL;
        std::u16string source = ConnectionTextValue(BstrView(connectionString), u"Data Source");
        std::string path = HostPath(source);
        // SQL Server CE opens only an existing database; creating one is the
        // engine object's business.
        if (!FileExists(path)) return Fail(DB_E_DATABASE_NOT_FOUND, source + u" does not exist", SQLITE_CANTOPEN);
        // SQLite would wait on a FIFO for good, and would write rows and its
        // journal through a link in the file's place to wherever it points.
        // Links in the folders above (a data root reached through one) are
        // the operator's layout and are followed.
        struct stat own {};
        if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode))
            return Fail(E_FAIL, source + u" is a link", SQLITE_CANTOPEN);
        // This has to come before the open call, which could already block on something that is
        // not a regular file. The returned text is the reason, empty for a regular file.
        const std::string notAFile = plat::NotARegularFile(path);
        if (!notAFile.empty()) return Fail(E_FAIL, source + u" " + FromUtf8(notAFile), SQLITE_CANTOPEN);
        sqlite3* db = nullptr;
        // Without the create flag a file that vanishes after the check above is not made anew as
        // an empty database. The full mutex lets several threads use the handle in turn.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
            // The message lives in the handle, so it is copied before the close. SQLite usually
            // returns a handle even when opening fails, and that handle must be closed too.
            const HRESULT hr = Fail(E_FAIL, db);
            sqlite3_close_v2(db);
            return hr;
        }
        // Another connection's commit holds the file for a moment: the check
        // below waits for it like every later statement does.
        sqlite3_busy_handler(db, &Connection::Busy, this);
        // A damaged or foreign file fails here, not at the first statement.
        if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
            const HRESULT hr = Fail(E_FAIL, db);
            sqlite3_close_v2(db);
            return hr;
        }
        sqlite3_create_function(db, "adoce_isnull", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, IsNullFunction,
                                nullptr, nullptr);
        sqlite3_create_function(db, "adoce_isnull", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, IsNullFunction,
                                nullptr, nullptr);
        // Registered without the deterministic flag, because the result changes from one call to
        // the next.
        sqlite3_create_function(db, "now", 0, SQLITE_UTF8, nullptr, NowFunction, nullptr, nullptr);
        sqlite3_create_function(db, "getdate", 0, SQLITE_UTF8, nullptr, NowFunction, nullptr, nullptr);
        // Set last, so any failure above leaves the connection closed and Open can be tried again.
        m_db = db;
        return S_OK;
    }
    // Translates the command, runs the resulting statements in order and hands the rows over in a
    // record set. The first failure stops the run; statements that already ran are not undone
    // here.
    STDMETHODIMP Execute(BSTR commandText, VARIANT* recordsAffected, LONG, IAdoceRecordset** result) override {
        m_error = {};
        if (result) *result = nullptr;
        if (!m_db) return Fail(E_FAIL, u"the connection is not open");
        SqlCeTranslation t = TranslateSqlCe(BstrView(commandText));
        auto data = std::make_shared<Result>();
        int changes = 0;
        HRESULT hr = S_OK;
        if (t.alterColumn) hr = AlterColumn(t.table, t.column, t.type);
        for (const auto& s : t.statements) {
            // Each run clears the result first, so the record set shows the rows of the last
            // statement.
            hr = RunOne(s, data.get());
            if (FAILED(hr)) break;
            changes += sqlite3_changes(m_db);
        }
        if (FAILED(hr)) {
            // A more exact error recorded further down, such as the one for a second statement, is
            // kept. Otherwise the text is taken from the handle.
            if (!FAILED(m_error.hr)) Fail(hr, m_db);
            return hr;
        }
        if (recordsAffected) {
            // Frees what the caller's variant held, so it must have been initialised before the
            // call.
            VariantClear(recordsAffected);
            V_VT(recordsAffected) = VT_I4;
            V_I4(recordsAffected) = changes;
        }
        if (result) {
            // Made for statements without rows too. When the caller passes no pointer the data is
            // simply discarded.
            auto* rs = new Recordset();
            rs->Take(std::move(data));
            *result = rs;
        }
        return S_OK;
    }
    // Runs one command whose compiled form is kept for reuse, in the order bind, step, reset,
    // clear. The statement must be left reset and unbound on each way out, since the next call
    // with the same text gets the same one.
    STDMETHODIMP ExecuteWithParameters(BSTR commandText, LONG count, const VARIANT* values, VARIANT* recordsAffected,
                                       IAdoceRecordset** result) override {
        m_error = {};
        if (result) *result = nullptr;
        if (!m_db) return Fail(E_FAIL, u"the connection is not open");
        if (count < 0 || (count > 0 && !values)) return E_INVALIDARG;
        sqlite3_stmt* st = nullptr;
        HRESULT hr = Prepared(BstrView(commandText), &st);
        if (FAILED(hr)) {
            if (!FAILED(m_error.hr)) Fail(hr, m_db);
            return hr;
        }
        if (sqlite3_bind_parameter_count(st) != count)
            return Fail(DB_E_ERRORSINCOMMAND, u"the command's parameters and the values given differ in number");
        for (LONG i = 0; i < count; ++i) {
            // SQLite numbers its parameters from 1, the array from 0.
            hr = Bind(st, int(i) + 1, values[i]);
            if (FAILED(hr)) {
                // Text is bound without a copy, so the statement must not keep pointers into the
                // caller's strings after this returns.
                sqlite3_clear_bindings(st);
                return hr;
            }
        }
        auto data = std::make_shared<Result>();
        hr = Collect(st, data.get());
        // Reset at once: a statement left stepping would hold the file's
        // read lock until the next use.
        if (FAILED(hr) && !FAILED(m_error.hr)) Fail(hr, m_db);
        sqlite3_reset(st);
        // The caller's strings are guaranteed only for the length of this call, and the statement
        // outlives it.
        sqlite3_clear_bindings(st);
        if (FAILED(hr)) return hr;
        if (recordsAffected) {
            VariantClear(recordsAffected);
            V_VT(recordsAffected) = VT_I4;
            V_I4(recordsAffected) = sqlite3_changes(m_db);
        }
        if (result) {
            auto* rs = new Recordset();
            rs->Take(std::move(data));
            *result = rs;
        }
        return S_OK;
    }
    STDMETHODIMP BeginTrans(LONG* level) override {
        m_error = {};
        // Autocommit is on exactly when no transaction is open, so a second, nested begin is
        // refused here.
        if (!m_db || !sqlite3_get_autocommit(m_db)) return E_FAIL;
        // A plain BEGIN takes no lock yet. A conflict with another connection shows up at the
        // first statement that reads or writes.
        if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return Fail(E_FAIL, m_db);
        // Transactions do not nest, so the level is 1 whenever this succeeds.
        if (level) *level = 1;
        return S_OK;
    }
    STDMETHODIMP CommitTrans() override { return EndTransaction("COMMIT"); }
    STDMETHODIMP RollbackTrans() override { return EndTransaction("ROLLBACK"); }
    STDMETHODIMP get_Errors(IUnknown** errors) override {
        // The new object copies the current error, and its one reference goes to the caller. It is
        // made even when there is no error; its count is then 0.
        if (!errors) return E_POINTER;
        *errors = static_cast<IAdoceErrors*>(new Errors(m_error));
        return S_OK;
    }
    STDMETHODIMP put_MaxRecords(LONG rows) override {
        if (rows < 0) return E_INVALIDARG;
        // Zero means no limit. The value applies to statements run from now on, not to results
        // already collected.
        m_maxRecords = size_t(rows);
        return S_OK;
    }

private:
    HRESULT EndTransaction(const char* sql) {
        m_error = {};
        // Also covers a transaction that SQLite has itself rolled back after a severe error:
        // autocommit is on again then, and there is nothing left to end.
        if (!m_db || sqlite3_get_autocommit(m_db)) return XACT_E_NOTRANSACTION;
        return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? S_OK : Fail(E_FAIL, m_db);
    }

    // Returns the code it was given, so a caller can record the error and return in one
    // expression.
    HRESULT Fail(HRESULT hr, std::u16string text, int code = SQLITE_ERROR) {
        m_error.hr = hr;
        m_error.code = code;
        m_error.text = std::move(text);
        return hr;
    }
    // The engine's text of the handle's last failure.
    HRESULT Fail(HRESULT hr, sqlite3* db) {
        // SQLite gives no handle at all only when it could not allocate one.
        if (!db) return Fail(hr, u"out of memory", SQLITE_NOMEM);
        // The extended code says more than the basic one, for instance which kind of constraint
        // was broken.
        const int code = sqlite3_extended_errcode(db);
        if (code == SQLITE_OK) return Fail(hr, u"the statement failed");
        return Fail(hr, ToU16(sqlite3_errmsg16(db)), code);
    }

    // Another connection holds the file: wait for it in short steps, for at
    // most kLockWaitMs and no longer than the thread's own bound allows.
    static int Busy(void* self, int count) {
        auto* c = static_cast<Connection*>(self);
        const auto now = std::chrono::steady_clock::now();
        // SQLite counts the calls for one lock from 0, so 0 marks a new wait and restarts the
        // clock. The steady clock is not disturbed by changes to the system time.
        if (count == 0) c->m_busySince = now;
        const auto waited =
            unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(now - c->m_busySince).count());
        if (waited >= kLockWaitMs) return 0;
        // Returning 0 ends the wait, and the statement fails as busy; returning 1 makes SQLite try
        // the lock again.
        if (!LockWaitGoesOn(waited)) return 0;
        // The first ten pauses are 5 ms, so a short commit costs little delay. After about 50 ms
        // the pauses grow to 25 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 5 : 25));
        return 1;
    }

    static HRESULT FromSqlite(int rc) {
        // The low byte of an extended code is the basic code: 2067, a broken unique constraint,
        // gives 19, which is SQLITE_CONSTRAINT.
        switch (rc & 0xFF) {
        case SQLITE_CONSTRAINT: return DB_E_INTEGRITYVIOLATION;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return E_FAIL;
        default: return DB_E_ERRORSINCOMMAND;
        }
    }

    // Compiles one statement; text after it is refused, never run, as SQL
    // Server CE runs one statement per call.
    HRESULT Compile(const std::u16string& sql, sqlite3_stmt** out, unsigned flags = 0) {
        *out = nullptr;
        sqlite3_stmt* st = nullptr;
        const void* tail = nullptr;
        // The length is in bytes, so 10 characters are passed as 20. On success tail points just
        // behind the first statement.
        int rc = sqlite3_prepare16_v3(m_db, sql.c_str(), int(sql.size() * sizeof(char16_t)), flags, &st, &tail);
        if (rc != SQLITE_OK) return FromSqlite(rc);
        // Blank text or a lone comment compiles without error but gives no statement.
        if (!st) return Fail(DB_E_ERRORSINCOMMAND, u"the command has no statement");
        // Blanks and semicolons may follow. For "SELECT 1; SELECT 2" the tail is " SELECT 2", and
        // its S causes the refusal.
        for (const char16_t* p = static_cast<const char16_t*>(tail); p && *p; ++p) {
            if (*p != u' ' && *p != u'\t' && *p != u'\r' && *p != u'\n' && *p != u';') {
                sqlite3_finalize(st);
                return Fail(DB_E_ERRORSINCOMMAND, u"the command has more than one statement");
            }
        }
        *out = st;
        return S_OK;
    }

    // One statement; its rows, when it has any, go into result.
    HRESULT RunOne(const std::u16string& sql, Result* result) {
        sqlite3_stmt* st = nullptr;
        const HRESULT hr = Compile(sql, &st);
        if (FAILED(hr)) return hr;
        const HRESULT run = Collect(st, result);
        // Finalising reports the step's failure once more, so the handle still holds the error
        // text when Execute asks for it.
        sqlite3_finalize(st);
        return run;
    }

    // The compiled statement of a command with parameters, compiled on its
    // first use. The kept statements are few (a writer has one or two per
    // table); a connection that collects more starts over.
    static constexpr size_t kPreparedStatements = 64;
    // The map is keyed by the caller's own text, so a repeated command skips translation as well
    // as compiling. The map keeps ownership: callers must not finalise the statement.
    HRESULT Prepared(std::u16string_view text, sqlite3_stmt** out) {
        *out = nullptr;
        auto it = m_prepared.find(text);
        if (it != m_prepared.end()) {
            *out = it->second;
            return S_OK;
        }
        SqlCeTranslation t = TranslateSqlCe(text);
        if (t.alterColumn || t.statements.size() != 1)
            return Fail(DB_E_ERRORSINCOMMAND, u"a command with parameters is one statement");
        sqlite3_stmt* st = nullptr;
        // The flag tells SQLite that the statement will be kept for long, so it avoids using its
        // small pool of fast memory for it.
        const HRESULT hr = Compile(t.statements.front(), &st, SQLITE_PREPARE_PERSISTENT);
        if (FAILED(hr)) return hr;
        // Emptied before the new statement is added: with 64 kept, the next new command ends up
        // alone in the map. A pointer from an earlier call is invalid after this, so none may be
        // held across calls.
        if (m_prepared.size() >= kPreparedStatements) DropPrepared();
        m_prepared.emplace(std::u16string(text), st);
        *out = st;
        return S_OK;
    }
    void DropPrepared() {
        for (auto& p : m_prepared) sqlite3_finalize(p.second);
        m_prepared.clear();
    }

    // Stores a variant in the form CellToVariant expects to read back. The type must match
    // exactly; a variant holding a reference to a value falls to the default case and is refused.
    HRESULT Bind(sqlite3_stmt* st, int index, const VARIANT& value) {
        int rc = SQLITE_OK;
        switch (V_VT(&value)) {
        case VT_EMPTY:
        case VT_NULL: rc = sqlite3_bind_null(st, index); break;
        case VT_I1: rc = sqlite3_bind_int64(st, index, V_I1(&value)); break;
        case VT_I2: rc = sqlite3_bind_int64(st, index, V_I2(&value)); break;
        case VT_I4: rc = sqlite3_bind_int64(st, index, V_I4(&value)); break;
        case VT_INT: rc = sqlite3_bind_int64(st, index, V_INT(&value)); break;
        case VT_I8: rc = sqlite3_bind_int64(st, index, V_I8(&value)); break;
        case VT_UI1: rc = sqlite3_bind_int64(st, index, V_UI1(&value)); break;
        case VT_UI2: rc = sqlite3_bind_int64(st, index, V_UI2(&value)); break;
        case VT_UI4: rc = sqlite3_bind_int64(st, index, V_UI4(&value)); break;
        case VT_UINT: rc = sqlite3_bind_int64(st, index, V_UINT(&value)); break;
        // 9223372036854775807 is the largest value bound as an integer; one more is bound as a
        // real.
        case VT_UI8:
            // As a literal of that size would be: a real beyond the integers.
            if (V_UI8(&value) > ULONGLONG(INT64_MAX))
                rc = sqlite3_bind_double(st, index, double(V_UI8(&value)));
            else
                rc = sqlite3_bind_int64(st, index, sqlite3_int64(V_UI8(&value)));
            break;
        // VARIANT_TRUE is -1; it is stored as 1.
        case VT_BOOL: rc = sqlite3_bind_int64(st, index, V_BOOL(&value) ? 1 : 0); break;
        case VT_R4: rc = sqlite3_bind_double(st, index, V_R4(&value)); break;
        case VT_R8: rc = sqlite3_bind_double(st, index, V_R8(&value)); break;
        // Shifts from the OLE day count to the stored one, the reverse of CellToVariant: 3.25 is
        // stored as 1.25.
        case VT_DATE: rc = sqlite3_bind_double(st, index, V_DATE(&value) - 2.0); break;
        case VT_BSTR: {
            // The text is bound in place, not copied, so it must stay valid until the bindings are
            // cleared. ExecuteWithParameters does that before it returns.
            const std::u16string_view text = BstrView(V_BSTR(&value));
            // A null pointer would bind NULL: the empty text stays a text.
            rc = sqlite3_bind_text16(st, index, text.empty() ? u"" : text.data(), int(text.size() * sizeof(char16_t)),
                                     SQLITE_STATIC);
            break;
        }
        default: return Fail(DB_E_ERRORSINCOMMAND, u"a parameter's value has a type the engine does not store");
        }
        return rc == SQLITE_OK ? S_OK : Fail(E_FAIL, m_db);
    }

    // Steps a compiled statement; its rows, when it has any, go into result.
    HRESULT Collect(sqlite3_stmt* st, Result* result) {
        int rc = SQLITE_OK;
        // Zero for statements such as INSERT, which then run to their end in a single step and
        // leave no rows.
        int n = sqlite3_column_count(st);
        result->columns.clear();
        result->rows.clear();
        for (int c = 0; c < n; ++c)
            result->columns.push_back(
                {ToU16(sqlite3_column_name16(st, c)), ToU16(sqlite3_column_decltype16(st, c)), adEmpty});
        // The limit is tested before stepping. With a limit of 2 the third row is never fetched,
        // and rc stays at SQLITE_ROW.
        while ((m_maxRecords == 0 || result->rows.size() < m_maxRecords) && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<Cell> row(static_cast<size_t>(n));
            for (int c = 0; c < n; ++c) {
                Cell& cell = row[size_t(c)];
                // Read before the text is fetched, as a conversion by SQLite can make the reported
                // type unreliable.
                cell.storage = sqlite3_column_type(st, c);
                if (cell.storage == SQLITE_INTEGER)
                    cell.i = sqlite3_column_int64(st, c);
                else if (cell.storage == SQLITE_FLOAT)
                    cell.d = sqlite3_column_double(st, c);
                else if (cell.storage == SQLITE_TEXT) {
                    auto* text = static_cast<const char16_t*>(sqlite3_column_text16(st, c));
                    // The byte count must be asked for after the UTF-16 text, so that it refers to
                    // that form. "abc" gives 6 bytes and 3 characters.
                    cell.s.assign(text, size_t(sqlite3_column_bytes16(st, c)) / sizeof(char16_t));
                }
                // Tested before the row is added, so just the first row decides. If its value is
                // null the column is typed as text, whatever later rows hold.
                if (result->rows.empty() && result->columns[size_t(c)].declared.empty())
                    result->columns[size_t(c)].type = AdoTypeOfDeclared({}, cell.storage);
            }
            result->rows.push_back(std::move(row));
        }
        // A declared type names the column's type; an expression takes the
        // type of its first value.
        for (auto& col : result->columns)
            if (!col.declared.empty())
                col.type = AdoTypeOfDeclared(col.declared, SQLITE_NULL);
            else if (col.type == adEmpty)
                col.type = adVarWChar;
        // SQLITE_ROW is success too: it means the row limit ended the loop.
        return rc == SQLITE_DONE || rc == SQLITE_ROW ? S_OK : FromSqlite(rc);
    }

    HRESULT Exec8(const std::string& sql) {
        return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? S_OK : DB_E_ERRORSINCOMMAND;
    }

    // Doubles quotes inside the name, so a"b becomes "a""b" and stays one identifier.
    static std::string Quote8(std::u16string_view name) {
        std::string out = "\"";
        for (char c : ToUtf8(name)) {
            if (c == '"') out += '"';
            out += c;
        }
        return out + "\"";
    }

    // SQLite's ALTER TABLE cannot change a column's type: the table is
    // rebuilt with the new type, its rows copied and its indexes made again,
    // all or nothing under a savepoint.
    HRESULT AlterColumn(const std::u16string& table, const std::u16string& column, const std::u16string& type) {
        std::string t = Quote8(table), temp = Quote8(table + u"__alter");
        sqlite3_stmt* st = nullptr;
        std::string defs, names;
        bool found = false;
        if (sqlite3_prepare_v2(m_db, ("PRAGMA table_info(" + t + ")").c_str(), -1, &st, nullptr) != SQLITE_OK)
            return DB_E_NOTABLE;
        // In the rows of table_info, column 1 is the name, 2 the declared type and 3 the NOT NULL
        // flag.
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            std::string decl =
                sqlite3_column_text(st, 2) ? reinterpret_cast<const char*>(sqlite3_column_text(st, 2)) : "";
            bool notNull = sqlite3_column_int(st, 3) != 0;
            if (CompareNoCase(FromUtf8(name), column) == 0) {
                // Only the type is replaced; the column keeps its place and its NOT NULL.
                decl = ToUtf8(type);
                found = true;
            }
            if (!defs.empty()) {
                defs += ",";
                names += ",";
            }
            // The two lists grow in step. A table with Id and Name gives "Id" int NOT NULL,"Name"
            // nvarchar(40) for the definition and "Id","Name" for the copy.
            defs += Quote8(FromUtf8(name)) + " " + decl + (notNull ? " NOT NULL" : "");
            names += Quote8(FromUtf8(name));
        }
        sqlite3_finalize(st);
        if (defs.empty()) return DB_E_NOTABLE;
        if (!found) return DB_E_ERRORSINCOMMAND;
        // The index statements must be read now, because dropping the table removes them from the
        // schema. Indexes SQLite makes by itself have no SQL text and are left out.
        std::vector<std::string> indexes;
        if (sqlite3_prepare_v2(m_db,
                               "SELECT sql FROM sqlite_master WHERE type='index' AND tbl_name=? AND sql IS NOT NULL",
                               -1, &st, nullptr) == SQLITE_OK) {
            std::string t8 = ToUtf8(table);
            sqlite3_bind_text(st, 1, t8.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                indexes.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        // A savepoint works both inside a transaction of the caller and without one, where BEGIN
        // would fail in the first case.
        if (FAILED(Exec8("SAVEPOINT adoce_alter"))) return E_FAIL;
        HRESULT hr = Exec8("CREATE TABLE " + temp + " (" + defs + ")");
        if (SUCCEEDED(hr)) hr = Exec8("INSERT INTO " + temp + " (" + names + ") SELECT " + names + " FROM " + t);
        // The old table must go before the rename, which needs its name to be free.
        if (SUCCEEDED(hr)) hr = Exec8("DROP TABLE " + t);
        if (SUCCEEDED(hr)) hr = Exec8("ALTER TABLE " + temp + " RENAME TO " + t);
        // The saved statements name the original table, so they can run only after the rename.
        for (size_t i = 0; SUCCEEDED(hr) && i < indexes.size(); ++i) hr = Exec8(indexes[i]);
        // Rolling back to a savepoint undoes the changes but leaves the savepoint open, so the
        // release below is needed on both paths.
        if (FAILED(hr)) Exec8("ROLLBACK TO adoce_alter");
        Exec8("RELEASE adoce_alter");
        return hr;
    }

    sqlite3* m_db = nullptr;
    // Looked up by the caller's text as it is, without a copy.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>()(text); }
    };
    // Owns the statements; DropPrepared finalises them. The transparent hash and comparison are
    // both needed for a lookup by string view.
    std::unordered_map<std::u16string, sqlite3_stmt*, TextHash, std::equal_to<>> m_prepared;
    size_t m_maxRecords = 0;
    LastError m_error;
    std::chrono::steady_clock::time_point m_busySince;
};

// Keeps no state: each method opens the files it needs and closes them before it returns.
class Engine : public ComObject<ISqlCeEngine> {
public:
    Engine() : ComObject(IID_ISqlCeEngine) {}

    STDMETHODIMP CreateDatabase(BSTR connectionString) override {
        std::string path = HostPath(ConnectionTextValue(BstrView(connectionString), u"Data Source"));
        // An existing database is never overwritten, and a path that cannot be mapped fails here
        // as well.
        if (path.empty() || FileExists(path)) return E_FAIL;
        // A dangling link in the database's place is replaced, not followed.
        struct stat st {};
        // FileExists has just said no, so a link found here has no target. SQLite would otherwise
        // create the database where the link points.
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(path.c_str());
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // Writing the header makes the file a database at once, not at the
        // first table.
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA application_id = 1397", nullptr, nullptr, nullptr);
        // Closed before the failure check, so the file is no longer open when it is removed.
        // Closing a null handle does nothing.
        sqlite3_close_v2(db);
        if (rc != SQLITE_OK) {
            ::unlink(path.c_str());
            return E_FAIL;
        }
        return S_OK;
    }

    // The destination is made from a source that passes SQLite's integrity
    // check; a damaged source fails and leaves no destination behind.
    STDMETHODIMP Repair(BSTR source, BSTR destination, LONG) override { return Copy(source, destination, false); }
    // Compact writes the contents anew without unused pages, while Repair copies the pages as they
    // are.
    STDMETHODIMP Compact(BSTR source, BSTR destination) override { return Copy(source, destination, true); }

private:
    static HRESULT Copy(BSTR source, BSTR destination, bool vacuum) {
        std::string from = HostPath(ConnectionTextValue(BstrView(source), u"data source"));
        std::string to = HostPath(ConnectionTextValue(BstrView(destination), u"data source"));
        // The destination must not exist yet, so the removal after a failure is meant for a file
        // begun here. A refusal at this point removes nothing.
        if (!FileExists(from) || !plat::NotARegularFile(from).empty() || to.empty() || FileExists(to)) return E_FAIL;
        sqlite3* src = nullptr;
        int rc = sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READONLY, nullptr);
        bool ok = rc == SQLITE_OK;
        if (ok) {
            sqlite3_stmt* st = nullptr;
            // A sound database gives the single row "ok"; otherwise the first row describes a
            // problem and the copy is not made.
            ok = sqlite3_prepare_v2(src, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
                 sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) &&
                 std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
            // Needed before the copy: VACUUM refuses to run while another statement on the same
            // handle is still active.
            sqlite3_finalize(st);
        }
        if (ok && vacuum) {
            sqlite3_stmt* st = nullptr;
            ok = sqlite3_prepare_v2(src, "VACUUM INTO ?", -1, &st, nullptr) == SQLITE_OK;
            if (ok) {
                // Binding the path avoids having to quote it inside the SQL text.
                sqlite3_bind_text(st, 1, to.c_str(), -1, SQLITE_TRANSIENT);
                ok = sqlite3_step(st) == SQLITE_DONE;
            }
            sqlite3_finalize(st);
        } else if (ok) {
            sqlite3* dst = nullptr;
            ok = sqlite3_open_v2(to.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
            if (ok) {
                sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
                // The argument -1 copies all pages in one step, so anything but SQLITE_DONE is a
                // failure.
                ok = b && sqlite3_backup_step(b, -1) == SQLITE_DONE;
                // Must be called to free the backup, and it also reports errors met while copying.
                // It accepts the null left by a failed start.
                if (sqlite3_backup_finish(b) != SQLITE_OK) ok = false;
            }
            sqlite3_close_v2(dst);
        }
        sqlite3_close_v2(src);
        if (!ok) {
            ::unlink(to.c_str());
            return E_FAIL;
        }
        return S_OK;
    }
};

// The object starts with one reference and QueryInterface adds the caller's. Releasing the first
// leaves the caller as sole owner, or destroys the object when the interface is not supported.
template <class T, class I>
HRESULT Make(REFIID riid, void** ppv) {
    T* object = new T();
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

}  // namespace

ScopedLockWait::ScopedLockWait(LockWaitCheck check, void* context)
    : m_check(t_lockWait.check), m_context(t_lockWait.context) {
    // The previous hook was saved in the initialisers above, so scopes can be nested; the
    // innermost one applies.
    t_lockWait = {check, context};
}

// Restores the hook of the thread it runs on, so a scope must end on the thread that began it,
// inner scopes first.
ScopedLockWait::~ScopedLockWait() { t_lockWait = {m_check, m_context}; }

bool LockWaitGoesOn(unsigned waitedMs) {
    // Works on a copy, so a check that itself opens a ScopedLockWait does not disturb this call.
    const LockWaitHook hook = t_lockWait;
    // Without a check the answer is yes, and in Busy the wait is then bounded by kLockWaitMs
    // alone.
    return !hook.check || hook.check(hook.context, waitedMs);
}

void RegisterAdoCe() {
    static std::once_flag once;
    // Repeated or simultaneous calls register the classes once; a second caller waits until the
    // first has finished.
    std::call_once(once, [] {
        RegisterComClass(CLSID_AdoceConnection, u"ADOCE.Connection.3.1", &Make<Connection, IAdoceConnection>);
        RegisterComClass(CLSID_AdoceRecordset, u"ADOCE.Recordset.3.1", &Make<Recordset, IAdoceRecordset>);
        RegisterComClass(CLSID_SqlCeEngine, u"SSCE.Engine.3.0", &Make<Engine, ISqlCeEngine>);
    });
}

}  // namespace plat
