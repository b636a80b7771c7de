// The ADO CE wrappers, the texts of COM failures, and the creation, repair
// and compaction of SQL Server CE database files.
#include "platform/platform.h"

#include "runtime/foundation/Ado31Connection.h"

#include "platform/adoce/AdoCe.h"
#include "platform/com/ComPtr.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/DamagedFile.h"

#include "platform/win32/PathMap.h"
#include "platform/win32/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <mutex>

namespace {

// The system's texts of the failures this layer meets.
const char16_t* SystemMessageText(HRESULT hr) {
    switch (static_cast<ULONG>(hr)) {
    case 0x80004005: return u"Unspecified error";
    case 0x80004001: return u"Not implemented";
    case 0x80004002: return u"No such interface supported";
    case 0x80004003: return u"Invalid pointer";
    case 0x8007000E: return u"Not enough storage is available to complete this operation.";
    case 0x80070057: return u"The parameter is incorrect.";
    case 0x80040154: return u"Class not registered";
    case 0x800401F0: return u"CoInitialize has not been called.";
    case 0x800401F3: return u"Invalid class string";
    default: return nullptr;
    }
}

// The class identifier of a ProgID, looked up once per process. The stand-in
// components are part of the program, so they are registered on first use.
bool ResolveClass(const char16_t* progId, CLSID* clsid) {
    static std::mutex lock;
    static CLSID connection{}, recordset{};
    static bool haveConnection = false, haveRecordset = false;
    plat::RegisterAdoCe();
    std::lock_guard<std::mutex> guard(lock);
    bool isConnection = std::u16string_view(progId) == std::u16string_view(u"ADOCE.Connection.3.1");
    CLSID& id = isConnection ? connection : recordset;
    bool& have = isConnection ? haveConnection : haveRecordset;
    if (!have && SUCCEEDED(CLSIDFromProgID(progId, &id))) have = true;
    *clsid = id;
    return have;
}

template <class I>
void CreateByProgId(const char16_t* progId, REFIID iid, const char16_t* prefix, I** object) {
    if (*object) return;
    CLSID clsid{};
    HRESULT hr = REGDB_E_CLASSNOTREG;
    if (ResolveClass(progId, &clsid))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(object));
    if (FAILED(hr) || !*object) {
        *object = nullptr;
        GetGlobalData().LogDBMSText(ComErrorText(prefix, FAILED(hr) ? hr : E_FAIL), LOG_COLOUR_NORMAL);
    }
}

template <class I>
void ReleaseInterface(I*& p) {
    if (p) {
        I* q = p;
        p = nullptr;
        q->Release();
    }
}

CComPtr<ISqlCeEngine> CreateEngine() {
    plat::RegisterAdoCe();
    CComPtr<ISqlCeEngine> engine;
    if (FAILED(CoCreateInstance(CLSID_SqlCeEngine, nullptr, CLSCTX_INPROC_SERVER, IID_ISqlCeEngine,
                                reinterpret_cast<void**>(&engine))))
        engine.Release();
    return engine;
}

bool FileExists(const CString& path) { return GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES; }

// The "Data Source" value of a connection text.
CString DataSourceOf(const CString& connectionText) {
    CString lower = connectionText;
    lower.MakeLower();
    const int at = lower.Find(u"data source=");
    if (at < 0) return CString();
    const int start = at + 12;
    const int end = connectionText.Find(u';', start);
    CString value = end < 0 ? connectionText.Mid(start) : connectionText.Mid(start, end - start);
    value.Trim();
    return value;
}

}  // namespace

CString ComErrorText(const CString& prefix, HRESULT hr) {
    CString text = prefix;
    text += u" ";
    const char16_t* message = SystemMessageText(hr);
    text += message ? message : u"Can't get error description";
    text.AppendFormat(u" %08X", static_cast<ULONG>(hr));
    return text;
}

CString MaskConnectionText(const CString& text) {
    // Every "...password=value" part keeps its key and loses its value.
    CString out;
    int start = 0;
    const std::u16string& s = text.Str();
    while (start <= static_cast<int>(s.size())) {
        size_t semi = s.find(u';', static_cast<size_t>(start));
        if (semi == std::u16string::npos) semi = s.size();
        CString part(std::u16string_view(s).substr(static_cast<size_t>(start), semi - static_cast<size_t>(start)));
        int eq = part.Find(u'=');
        if (eq >= 0) {
            CString key = part.Left(eq);
            key.MakeLower();
            if (key.Find(u"password") >= 0 || key.Find(u"pwd") >= 0) part = part.Left(eq + 1) + u"********";
        }
        if (start > 0) out += u";";
        out += part;
        if (semi == s.size()) break;
        start = static_cast<int>(semi) + 1;
    }
    return out;
}

// ---- Ado31Field

Ado31Field::Ado31Field() { VariantInit(&m_value); }

Ado31Field::~Ado31Field() {
    VariantClear(&m_value);
    ReleaseInterface(m_field);
}

void Ado31Field::Take(IAdoceField* field) {
    VariantClear(&m_value);
    ReleaseInterface(m_field);
    m_field = field;
}

CString Ado31Field::GetName() {
    m_name.Empty();
    BSTR name = nullptr;
    if (m_field && SUCCEEDED(m_field->get_Name(&name))) m_name = CString(plat::BstrView(name));
    SysFreeString(name);
    return m_name;
}

VARIANT Ado31Field::GetValue() {
    VariantClear(&m_value);
    if (m_field && FAILED(m_field->get_Value(&m_value))) {
        VariantClear(&m_value);
        VariantInit(&m_value);
    }
    return m_value;
}

int Ado31Field::GetType() {
    LONG type = adBoolean;
    if (!m_field || FAILED(m_field->get_Type(&type))) return adBoolean;
    return static_cast<int>(type);
}

// ---- Ado31Recordset

Ado31Recordset::~Ado31Recordset() { Close(); }

void Ado31Recordset::CreateRecordset() {
    CreateByProgId(u"ADOCE.Recordset.3.1", IID_IAdoceRecordset, u"CreateRecordset : ", &m_recordset);
}

void Ado31Recordset::Close() {
    m_field.Take(nullptr);
    ReleaseInterface(m_fields);
    if (m_recordset) {
        // A record set shared by a copied CSQLRecordset stays open for the
        // other holder; the last one closes it.
        const ULONG references = m_recordset->AddRef();
        m_recordset->Release();
        LONG state = 0;
        if (references <= 2 && SUCCEEDED(m_recordset->get_State(&state)) && state == 1) m_recordset->Close();
        ReleaseInterface(m_recordset);
    }
}

void Ado31Recordset::Attach(IAdoceRecordset* recordset) {
    Close();
    m_recordset = recordset;
}

void Ado31Recordset::Share(const Ado31Recordset& other) {
    if (this == &other) return;
    // Closing would end the shared object's result: only our reference goes.
    m_field.Take(nullptr);
    ReleaseInterface(m_fields);
    ReleaseInterface(m_recordset);
    m_recordset = other.m_recordset;
    if (m_recordset) m_recordset->AddRef();
}

bool Ado31Recordset::FetchFields() {
    if (!m_fields && m_recordset && FAILED(m_recordset->get_Fields(&m_fields))) m_fields = nullptr;
    return m_fields != nullptr;
}

int Ado31Recordset::GetFieldCount() {
    LONG count = 0;
    if (!FetchFields() || FAILED(m_fields->get_Count(&count))) return -1;
    return static_cast<int>(count);
}

Ado31Field& Ado31Recordset::GetField(int index) {
    IAdoceField* field = nullptr;
    if (FetchFields()) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_I4;
        V_I4(&v) = index;
        if (FAILED(m_fields->get_Item(v, &field))) field = nullptr;
    }
    m_field.Take(field);
    return m_field;
}

bool Ado31Recordset::IsEOF() {
    VARIANT_BOOL v = VARIANT_TRUE;
    if (!m_recordset || FAILED(m_recordset->get_EOF(&v))) return true;
    return v == VARIANT_TRUE;
}

bool Ado31Recordset::IsBOF() {
    VARIANT_BOOL v = VARIANT_TRUE;
    if (!m_recordset || FAILED(m_recordset->get_BOF(&v))) return true;
    return v == VARIANT_TRUE;
}

HRESULT Ado31Recordset::MoveNext() {
    if (!m_recordset) return E_FAIL;
    // The field objects belong to the row they were fetched on.
    m_field.Take(nullptr);
    return m_recordset->MoveNext();
}

// ---- Ado31Connection

Ado31Connection::~Ado31Connection() { Close(); }

void Ado31Connection::ReleaseErrors() { ReleaseInterface(m_errors); }

void Ado31Connection::CreateConnection() {
    CreateByProgId(u"ADOCE.Connection.3.1", IID_IAdoceConnection, u"CreateConnection : ", &m_connection);
}

HRESULT Ado31Connection::Open(const CString& connectionText) {
    ReleaseErrors();
    if (!m_connection) return E_FAIL;
    LONG state = 0;
    if (SUCCEEDED(m_connection->get_State(&state)) && state == 1) m_connection->Close();
    CComBSTR text(connectionText.Str());
    // The password is of no use after the open: it is never kept in the clear.
    m_connectionText = MaskConnectionText(connectionText);
    HRESULT hr = Kept(m_connection->Open(text, nullptr, nullptr, -1));
    if (FAILED(hr)) {
        CString line = ComErrorText(u"OpenConnection : ", hr);
        const CString engine = GetLastErrorText();
        if (!engine.IsEmpty()) line += u" - " + engine;
        // A writer tries again after every back-off: the same failure of
        // this connection is said once, until an open works.
        if (line != m_lastOpenFailure) GetGlobalData().LogDBMSText(line, LOG_COLOUR_NORMAL);
        m_lastOpenFailure = line;
    } else {
        m_lastOpenFailure.Empty();
    }
    return hr;
}

BOOL Ado31Connection::Execute(const CString& statement, Ado31Recordset* recordset) {
    if (!m_connection) return FALSE;
    CComBSTR text(statement.Str());
    VARIANT affected;
    VariantInit(&affected);
    IAdoceRecordset* result = nullptr;
    m_lastResult = Kept(m_connection->Execute(text, &affected, 8, &result));
    VariantClear(&affected);
    if (FAILED(m_lastResult)) {
        if (result) result->Release();
        return FALSE;
    }
    if (recordset)
        recordset->Attach(result);
    else if (result)
        result->Release();
    return TRUE;
}

BOOL Ado31Connection::Execute(const CString& statement, const VARIANT* values, int count, Ado31Recordset* recordset) {
    if (!m_connection) return FALSE;
    CComBSTR text(statement.Str());
    IAdoceRecordset* result = nullptr;
    m_lastResult =
        Kept(m_connection->ExecuteWithParameters(text, LONG(count), values, nullptr, recordset ? &result : nullptr));
    if (FAILED(m_lastResult)) {
        if (result) result->Release();
        return FALSE;
    }
    if (recordset) recordset->Attach(result);
    return TRUE;
}

void Ado31Connection::SetMaxRecords(uint32_t rows) {
    if (m_connection) m_connection->put_MaxRecords(LONG(std::min<uint32_t>(rows, 0x7FFFFFFF)));
}

void Ado31Connection::Close() {
    ReleaseErrors();
    if (m_connection) {
        LONG state = 0;
        if (SUCCEEDED(m_connection->get_State(&state)) && state == 1) m_connection->Close();
        ReleaseInterface(m_connection);
    }
}

HRESULT Ado31Connection::BeginTrans() {
    if (!m_connection) return E_FAIL;
    LONG level = 0;
    return Kept(m_connection->BeginTrans(&level));
}

HRESULT Ado31Connection::CommitTrans() { return m_connection ? Kept(m_connection->CommitTrans()) : E_FAIL; }

HRESULT Ado31Connection::RollbackTrans() { return m_connection ? Kept(m_connection->RollbackTrans()) : E_FAIL; }

HRESULT Ado31Connection::Kept(HRESULT hr) {
    ReleaseErrors();
    if (FAILED(hr) && m_connection && FAILED(m_connection->get_Errors(&m_errors))) m_errors = nullptr;
    return hr;
}

CString Ado31Connection::GetLastErrorText() const {
    if (!m_errors) return CString();
    CComPtr<IAdoceErrors> errors;
    LONG count = 0;
    if (FAILED(m_errors->QueryInterface(IID_IAdoceErrors, reinterpret_cast<void**>(&errors))) ||
        FAILED(errors->get_Count(&count)) || count < 1)
        return CString();
    BSTR description = nullptr;
    LONG native = 0;
    HRESULT number = S_OK;
    if (FAILED(errors->get_Item(0, &description, &native, &number))) return CString();
    CString text(plat::BstrView(description));
    SysFreeString(description);
    text.AppendFormat(u" (SQLite error %d)", static_cast<int>(native));
    // A failure of the file rather than of the statement (a full disk, a
    // read-only or locked file, an I/O error) names the file.
    switch (native & 0xFF) {
    case 5:  // busy
    case 6:  // locked
    case 8:  // read-only
    case 10:  // I/O error
    case 11:  // corrupt
    case 13:  // full
    case 14:  // cannot open
    case 26:  // not a database
        if (const CString file = DataSourceOf(m_connectionText); !file.IsEmpty()) text += u" in '" + file + u"'";
        break;
    default: break;
    }
    return text;
}

int Ado31Connection::GetLastNativeError() const {
    if (!m_errors) return 0;
    CComPtr<IAdoceErrors> errors;
    LONG count = 0, native = 0;
    HRESULT number = S_OK;
    if (FAILED(m_errors->QueryInterface(IID_IAdoceErrors, reinterpret_cast<void**>(&errors))) ||
        FAILED(errors->get_Count(&count)) || count < 1 || FAILED(errors->get_Item(0, nullptr, &native, &number)))
        return 0;
    return static_cast<int>(native);
}

// ---- Database files

BOOL CreateSQLCEDatabase(const CString& file, const CString& password) {
    if (FileExists(file)) return FALSE;
    CComPtr<ISqlCeEngine> engine = CreateEngine();
    if (!engine) return FALSE;
    CGlobalData& gd = GetGlobalData();
    CString text = u"Provider=" + gd.m_strADOCEProvider + u";Data Source=" + file;
    if (!gd.m_strADOCEExtendedOptions.IsEmpty()) {
        if (text.Right(1) != u";") text += u";";
        text += gd.m_strADOCEExtendedOptions;
    }
    if (!password.IsEmpty()) text += u";SSCE:Database Password=" + password + u";SSCE:Encrypt Database=TRUE";
    CComBSTR bstr(text.Str());
    return SUCCEEDED(engine->CreateDatabase(bstr)) ? TRUE : FALSE;
}

BOOL CompactSQLCEDatabase(const CString& file, const CString& password) {
    if (GetSettingsProfile().GetProfileInt(u"General", u"CompactAndRepairEnabled", 1) == 0) return TRUE;
    // The extension is matched in any case; the name keeps its own, as the
    // file system tells "Trace.SDF" from "trace.sdf".
    CString database = file, lower = file;
    lower.MakeLower();
    const int ext = lower.ReverseFind(u'.');
    if (ext < 0 || lower.Mid(ext) != u".sdf") return TRUE;
    CString backup = file.Left(ext) + u".bak";
    ForceRemoveFile(backup);
    MoveFileW(database.GetString(), backup.GetString());

    bool repaired = false, compacted = false;
    if (CComPtr<ISqlCeEngine> engine = CreateEngine()) {
        CString source = u"data source=" + backup, destination = u"data source=" + database;
        if (!password.IsEmpty()) {
            source += u";password=" + password + u";encrypt database=TRUE";
            destination += u";password=" + password + u";encrypt database=TRUE";
        }
        CComBSTR src(source.Str()), dst(destination.Str());
        repaired = SUCCEEDED(engine->Repair(src, dst, 1));
        if (repaired) {
            ForceRemoveFile(backup);
            MoveFileW(database.GetString(), backup.GetString());
            compacted = SUCCEEDED(engine->Compact(src, dst));
        }
    }
    if (!compacted) {
        // Whatever step failed, the file that was there before the step goes
        // back under the database's name: a failed repair keeps the original
        // (not a ".err" copy beside an empty new database), a failed
        // compaction keeps the repaired file.
        ForceRemoveFile(database);
        MoveFileW(backup.GetString(), database.GetString());
        GetGlobalData().LogDBMSMessage(178, LOG_COLOUR_ALARM, file);
    }
    return compacted ? TRUE : FALSE;
}

namespace {

// Another process's lock on the file: SQLite locks bytes of the page at
// 1 GiB (pending, reserved and the shared range). Locks of this process
// never conflict with its own query, so only others' are seen.
bool LockedByAnotherProcess(const std::string& host) {
    const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000000;
    lock.l_len = 512;
    const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Whether a failure of the engine says the file's content is not a sound
// database, rather than that it could not be reached (access, disk, lock).
bool IsDamage(int native) {
    const int primary = native & 0xff;
    return primary == 11 /* SQLITE_CORRUPT */ || primary == 26 /* SQLITE_NOTADB */;
}

// Empty when the database opens and passes the quick check, else why not;
// *damaged tells whether the cause is the file's content.
CString DatabaseFault(const CString& file, const CString& password, bool* damaged) {
    *damaged = true;
    CString text = u"Provider=" + GetGlobalData().m_strADOCEProvider + u";Data Source=" + file;
    if (!password.IsEmpty()) text += u";SSCE:Database Password=" + password;
    Ado31Connection connection;
    connection.CreateConnection();
    // No connection object at all says nothing about the file.
    if (!connection.HasConnection()) return CString();
    if (FAILED(connection.Open(text))) {
        *damaged = IsDamage(connection.GetLastNativeError());
        return *damaged ? CString(u"it does not open") : u"it does not open: " + connection.GetLastErrorText();
    }
    Ado31Recordset rs;
    CString verdict;
    if (!connection.Execute(u"PRAGMA quick_check", &rs)) {
        *damaged = IsDamage(connection.GetLastNativeError());
        verdict = *damaged ? CString(u"the integrity check fails")
                           : u"the integrity check fails: " + connection.GetLastErrorText();
    } else if (rs.IsEOF() || rs.GetFieldCount() < 1)
        verdict = u"the integrity check gives no answer";
    else {
        VARIANT v = rs.GetField(0).GetValue();
        const CString answer = v.vt == VT_BSTR && v.bstrVal ? CString(v.bstrVal) : CString();
        if (answer != u"ok") verdict = u"integrity check: " + (answer.IsEmpty() ? CString(u"no text") : answer);
    }
    rs.Close();
    connection.Close();
    return verdict;
}

}  // namespace

bool IsSQLCEDatabaseHeldElsewhere(const CString& file) {
    const std::string host = plat::MapPath(file.GetString());
    return !host.empty() && LockedByAnotherProcess(host);
}

CString SQLCEDatabaseNotAFile(const CString& file) {
    const std::string host = plat::MapPath(file.GetString());
    if (host.empty()) return CString();
    const std::string kind = plat::NotARegularFile(host);
    return kind.rfind("is ", 0) == 0 ? CString(kind.c_str()) : CString();
}

BOOL EnsureSoundSQLCEDatabase(const CString& file, const CString& password) {
    const std::string host = plat::MapPath(file.GetString());
    if (host.empty() || !plat::NotARegularFile(host, false).empty()) return FALSE;
    if (LockedByAnotherProcess(host)) return TRUE;
    // The calling thread may not have COM yet.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    struct ComScope {
        bool on;
        ~ComScope() {
            if (on) CoUninitialize();
        }
    } comScope{com};
    bool damaged = true;
    CString fault = DatabaseFault(file, password, &damaged);
    if (fault.IsEmpty()) return TRUE;
    // A file that cannot be reached is not mended by a new one: the caller
    // reports it, and the rows stay.
    if (!damaged) return FALSE;
    // A repair that works keeps every row; only what it cannot mend is set aside.
    if (CompactSQLCEDatabase(file, password) && DatabaseFault(file, password, &damaged).IsEmpty()) return TRUE;
    if (LockedByAnotherProcess(host)) return TRUE;
    if (!damaged) return FALSE;

    const CString aside = DamagedAsideName(file);
    if (!MoveFileW(file.GetString(), aside.GetString())) {
        GetGlobalData().LogDBMSMessage(29751, LOG_COLOUR_ALARM, file, fault, aside);
        return FALSE;
    }
    // The journal of the damaged file belongs to it, not to the new one.
    for (const char16_t* companion : {u"-journal", u"-wal", u"-shm"}) {
        if (FileExists(file + companion)) MoveFileW((file + companion).GetString(), (aside + companion).GetString());
    }
    if (!CreateSQLCEDatabase(file, password)) {
        GetGlobalData().LogDBMSMessage(29752, LOG_COLOUR_ALARM, file, fault, aside);
        return FALSE;
    }
    GetGlobalData().LogDBMSMessage(29750, LOG_COLOUR_ALARM, file, fault, aside);
    return DatabaseFault(file, password, &damaged).IsEmpty() ? TRUE : FALSE;
}
