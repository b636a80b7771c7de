// CSQLDatabase, CSQLException and QuoteSQLName.
#include "platform/platform.h"

#include "runtime/foundation/SQLDatabase.h"

#include "runtime/foundation/GlobalData.h"

#include <atomic>
#include <cwctype>

// Runs SQL statements on an in-memory database when ImdbHandle is set and on the ADO connection
// otherwise, and brackets names for use in statements. Each operation tests the handle first,
// since the connection is not used in that mode. A failed statement throws a CSQLException
// allocated with new, which the catcher releases through Delete, while opening and the transaction
// calls report failure by their return value.
void CSQLException::Delete(CSQLException* e) { delete e; }

namespace {

// Letters, digits and "_" need no brackets; characters beyond ASCII count as
// letters, as the engines read them.
bool IsPlainNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c >= 0x80;
}

// Atomic, so a check can be installed while another thread quotes names. Null means that no word
// counts as reserved.
std::atomic<SqlReservedWordCheck> g_reservedWord{nullptr};

}  // namespace

void SetSqlReservedWordCheck(SqlReservedWordCheck check) { g_reservedWord = check; }

// Changes the name in place and only when needed. With "[" and "]" as brackets, "Order Id" becomes
// "[Order Id]", "a]b" becomes "[a]]b]" and an empty name "[]", while "[a]]b]" stays as it is.
void QuoteSQLName(CString& name) {
    const CGlobalData& gd = GetGlobalData();
    const char16_t open = gd.m_chSQLOpenBracket, close = gd.m_chSQLCloseBracket;
    const std::u16string& s = name.Str();
    // The length test matters when both brackets are the same character: a single one would
    // otherwise match as front and back.
    if (s.size() >= 2 && s.front() == open && s.back() == close) {
        // One bracketed name: inside it every closing bracket is doubled.
        bool wellFormed = true;
        for (size_t i = 1; i + 1 < s.size(); ++i) {
            if (s[i] != close) continue;
            // The final bracket may not serve as the second half of a pair. In "[a]]" the bracket
            // at index 2 fails 2 + 2 < 4, so the text is no quoted name and is enclosed as a
            // whole.
            if (i + 2 < s.size() && s[i + 1] == close)
                ++i;
            else {
                wellFormed = false;
                break;
            }
        }
        if (wellFormed) return;
    }
    bool enclose = s.empty() || std::iswdigit(static_cast<wint_t>(s[0]));
    // Blanks beyond ASCII pass IsPlainNameChar, hence the separate test for white space.
    for (char16_t c : s)
        if (std::iswspace(static_cast<wint_t>(c)) || !IsPlainNameChar(c)) enclose = true;
    if (!enclose) {
        // Loaded once, so the pointer tested is the pointer called.
        const SqlReservedWordCheck reserved = g_reservedWord.load();
        if (!reserved || !reserved(s.data(), s.size())) return;
    }
    std::u16string quoted(1, open);
    for (char16_t c : s) {
        quoted += c;
        if (c == close) quoted += close;
    }
    quoted += close;
    name = quoted;
}

CSQLDatabase::CSQLDatabase() = default;

CSQLDatabase::~CSQLDatabase() { Close(); }

// The password is added only when it is not empty and m_bSQLServerProvider is set.
CString CSQLDatabase::MakeConnectionText(const CString& file, const CString& password) {
    const CGlobalData& gd = GetGlobalData();
    CString text = u"Provider=" + gd.m_strADOCEProvider + u";Data Source=" + file;
    if (gd.m_bSQLServerProvider && !password.IsEmpty()) text += u";SSCE:Database Password=" + password;
    return text;
}

// While open, a further call returns TRUE without looking at its arguments; another file needs
// Close first. LastError takes the result of the open, success included.
BOOL CSQLDatabase::OpenSQLCE(const CString& file, const CString& password) {
    if (IsOpen) return TRUE;
    Connection.CreateConnection();
    HRESULT hr = Connection.Open(MakeConnectionText(file, password));
    LastError = hr;
    if (FAILED(hr)) return FALSE;
    IsOpen = 1;
    return TRUE;
}

// With an in-memory handle only IsOpen changes; the handle is neither closed nor reset here.
BOOL CSQLDatabase::Close() {
    if (!ImdbHandle) Connection.Close();
    IsOpen = 0;
    return TRUE;
}

void CSQLDatabase::ThrowImdbException(IInMemoryDatabase* handle) {
    auto* e = new CSQLException;
    // The code must be read before the reset to 0, and the message is then looked up by the saved
    // code.
    e->Code = handle->GetLastError();
    handle->SetLastError(0);
    e->Message = CString(u"IMDB - ") + handle->GetErrorText(e->Code);
    throw e;
}

void CSQLDatabase::ThrowAdoException(HRESULT hr, const CString& statement, const CString& engineText, LONG native) {
    auto* e = new CSQLException;
    e->Code = hr;
    e->Native = native;
    e->Statement = statement;
    // "no such table" with E_FAIL becomes "no such table 80004005"; without an engine text no
    // message is set here.
    if (!engineText.IsEmpty()) {
        e->Message = engineText;
        e->Message.AppendFormat(u" %08X", static_cast<ULONG>(hr));
    }
    throw e;
}

BOOL CSQLDatabase::ExecuteSQL(const CString& statement) {
    if (ImdbHandle) {
        if (!ImdbHandle->ExecSql(statement.GetString())) ThrowImdbException(ImdbHandle);
        return TRUE;
    }
    if (!Connection.Execute(statement, nullptr)) {
        LastError = Connection.HasConnection() ? Connection.GetLastResult() : E_FAIL;
        // The connection may report a success code although Execute failed; E_FAIL keeps the
        // thrown code a failure.
        if (SUCCEEDED(LastError)) LastError = E_FAIL;
        ThrowAdoException(LastError, CString(), Connection.GetLastErrorText(), Connection.GetLastNativeError());
    }
    // Reached only on success, as ThrowAdoException does not return. With AutoCommit on, each
    // statement is committed by itself, so statements grouped in a transaction need it off.
    if (AutoCommit) Connection.CommitTrans();
    return TRUE;
}

// An in-memory database is refused before anything runs, even with a count of 0.
BOOL CSQLDatabase::ExecuteSQL(const CString& statement, const VARIANT* values, int count) {
    if (ImdbHandle) ThrowAdoException(E_NOTIMPL, statement, u"the in-memory database takes no parameters");
    if (!Connection.Execute(statement, values, count, nullptr)) {
        LastError = Connection.HasConnection() ? Connection.GetLastResult() : E_FAIL;
        if (SUCCEEDED(LastError)) LastError = E_FAIL;
        ThrowAdoException(LastError, CString(), Connection.GetLastErrorText(), Connection.GetLastNativeError());
    }
    if (AutoCommit) Connection.CommitTrans();
    return TRUE;
}

// FALSE also stands for an in-memory database, where CommitTrans does nothing and returns TRUE but
// RollbackTrans is passed on to the handle.
BOOL CSQLDatabase::BeginTrans() {
    if (ImdbHandle || !Connection.HasConnection()) return FALSE;
    return SUCCEEDED(Connection.BeginTrans()) ? TRUE : FALSE;
}

BOOL CSQLDatabase::CommitTrans() {
    if (ImdbHandle) return TRUE;
    return SUCCEEDED(Connection.CommitTrans()) ? TRUE : FALSE;
}

BOOL CSQLDatabase::RollbackTrans() {
    if (ImdbHandle) {
        ImdbHandle->Rollback();
        return TRUE;
    }
    return SUCCEEDED(Connection.RollbackTrans()) ? TRUE : FALSE;
}
