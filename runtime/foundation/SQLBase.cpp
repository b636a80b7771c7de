// The statement builders and their value rules.
#include "platform/platform.h"

#include "runtime/foundation/SQLBase.h"

#include "platform/com/OleDate.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// An ODBC date, time or time-stamp escape as the runtime writes them:
// {d '...'}, {t '...'} or {ts '...'} holding only digits, blanks and date
// and time separators. Anything else that merely starts with "{d" or "{t" is
// no escape: written as it is it could change the statement.
bool IsOdbcEscape(const CString& value) {
    const std::u16string& v = value.Str();
    if (v.size() < 3 || v[0] != u'{' || (v[1] != u'd' && v[1] != u't')) return false;
    size_t i = (v[1] == u't' && v.size() > 2 && v[2] == u's') ? 3 : 2;
    while (i < v.size() && v[i] == u' ') ++i;
    if (i >= v.size() || v[i] != u'\'') return false;
    size_t close = v.find(u'\'', i + 1);
    if (close == std::u16string::npos) return false;
    for (size_t k = i + 1; k < close; ++k) {
        char16_t c = v[k];
        if (!IsDigit(c) && c != u'-' && c != u'/' && c != u':' && c != u'.' && c != u' ') return false;
    }
    size_t k = close + 1;
    while (k < v.size() && v[k] == u' ') ++k;
    return k + 1 == v.size() && v[k] == u'}';
}

// A literal that is a number (or a boolean word): the only literals that
// cannot change what a statement does.
bool IsPlainLiteral(const CString& value) {
    if (value.CompareNoCase(u"TRUE") == 0 || value.CompareNoCase(u"FALSE") == 0) return true;
    const std::u16string& v = value.Str();
    size_t i = 0;
    if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) ++i;
    size_t digits = 0;
    while (i < v.size() && IsDigit(v[i])) ++i, ++digits;
    if (i < v.size() && v[i] == u'.') {
        ++i;
        while (i < v.size() && IsDigit(v[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < v.size() && (v[i] == u'e' || v[i] == u'E')) {
        ++i;
        if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) ++i;
        size_t exponent = 0;
        while (i < v.size() && IsDigit(v[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == v.size();
}

}  // namespace

CString CSQLBase::PrepareText(const CString& value) const {
    CString text = value;
    if (DoubleQuotes) text.Replace(u"'", u"''");
    if (NewLinesToBlanks) {
        text.Replace(u'\n', u' ');
        text.Replace(u'\r', u' ');
    }
    return u"'" + text + u"'";
}

CString CSQLBase::ValueText(const CString& value, int kind) const {
    if (value.CompareNoCase(u"NULL") == 0) return u"NULL";
    if (IsOdbcEscape(value)) return value;
    if (value.CompareNoCase(u"now()") == 0) return value;
    if (kind == SQL_VALUE_LITERAL && IsPlainLiteral(value)) return value;
    // Text, and a literal that is no number: quoted, so it stays one value.
    return PrepareText(value);
}

void CSQLBaseWhere::AddWhere(const CString& condition) {
    if (!Where.IsEmpty()) Where += u" and ";
    Where += condition;
}

void CSQLBaseWhere::AddWhereValue(const CString& column, const CString& value, int kind) {
    if (!Where.IsEmpty()) Where += u" and ";
    if (value.IsEmpty() || value == u"NULL" || value == u"null") {
        Where += u"isnull(" + column + u")";
        return;
    }
    Where += column + u"=";
    if (IsOdbcEscape(value))
        Where += value;
    else if (kind == SQL_VALUE_LITERAL && IsPlainLiteral(value))
        Where += value;
    else
        Where += PrepareText(value);
}

CString CSQLDelete::GetStatement() {
    Statement = u"DELETE FROM " + Table;
    if (!Where.IsEmpty()) Statement += u" WHERE " + Where;
    return Statement;
}

void CSQLUpdate::AddItem(const CString& column, const CString& text) {
    if (!SetList.IsEmpty()) SetList += u", ";
    SetList += column;
    if (column.Find(u'=') < 0) SetList += u"=";
    SetList += text;
}

void CSQLUpdate::AddValue(const CString& column, const CString& value, int kind) {
    AddItem(column, ValueText(value, kind));
}

void CSQLUpdate::AddIntValue(const CString& column, int value) {
    CString text;
    text.Format(u"%d", value);
    AddItem(column, text);
}

void CSQLUpdate::AddDateTimeValue(const CString& column, const SYSTEMTIME* time, BOOL asText) {
    AddItem(column, SQLDateTimeText(time, asText));
}

CString CSQLUpdate::GetStatement() {
    Statement = u"update " + Table + u" set " + SetList;
    if (!Where.IsEmpty()) Statement += u" where " + Where;
    return Statement;
}

void CSQLInsert::AddItem(const CString& column, const CString& text) {
    if (!Columns.IsEmpty()) Columns += u", ";
    Columns += column;
    if (!Values.IsEmpty()) Values += u", ";
    Values += text;
}

void CSQLInsert::AddValue(const CString& column, const CString& value, int kind) {
    AddItem(column, ValueText(value, kind));
}

void CSQLInsert::AddIntValue(const CString& column, int value) {
    CString text;
    text.Format(u"%d", value);
    AddItem(column, text);
}

void CSQLInsert::AddDateTimeValue(const CString& column, const SYSTEMTIME* time, BOOL asText) {
    AddItem(column, SQLDateTimeText(time, asText));
}

CString CSQLInsert::GetStatement() {
    Statement = u"insert into " + Table + u" (" + Columns + u") values (" + Values + u")";
    return Statement;
}

VARIANT SqlNumberParameter(double value) {
    VARIANT v;
    VariantInit(&v);
    // Such a double prints as an integer literal, which the engine keeps as
    // an integer (a text column then holds "5", not "5.0").
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9223372036854775808.0) {
        V_VT(&v) = VT_I8;
        V_I8(&v) = static_cast<LONGLONG>(value);
    } else {
        V_VT(&v) = VT_R8;
        V_R8(&v) = value;
    }
    return v;
}

VARIANT SqlTextParameter(const CString& text) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
    return v;
}

VARIANT SqlLiteralParameter(const CString& value) {
    VARIANT v;
    VariantInit(&v);
    if (value.CompareNoCase(u"NULL") == 0) {
        V_VT(&v) = VT_NULL;
        return v;
    }
    if (!IsPlainLiteral(value)) return SqlTextParameter(value);
    if (value.CompareNoCase(u"TRUE") == 0 || value.CompareNoCase(u"FALSE") == 0) {
        V_VT(&v) = VT_I8;
        V_I8(&v) = value.CompareNoCase(u"TRUE") == 0 ? 1 : 0;
        return v;
    }
    const std::string text = plat::ToUtf8(value.Str());
    const bool integral = text.find_first_of(".eE") == std::string::npos;
    if (integral) {
        errno = 0;
        char* end = nullptr;
        const long long n = std::strtoll(text.c_str(), &end, 10);
        if (errno == 0 && end && *end == 0) {
            V_VT(&v) = VT_I8;
            V_I8(&v) = n;
            return v;
        }
    }
    V_VT(&v) = VT_R8;
    V_R8(&v) = std::strtod(text.c_str(), nullptr);
    return v;
}

void CSqlParameters::Clear() {
    for (VARIANT& v : m_values) VariantClear(&v);
    m_values.clear();
}

namespace {

// The automation date of the time's whole seconds (0 for none or an invalid one).
DOUBLE WholeSecondsDate(const SYSTEMTIME* time) {
    if (!time) return 0;
    SYSTEMTIME st = *time;
    st.wMilliseconds = 0;
    st.wDayOfWeek = 0;
    DOUBLE date = 0;
    return SystemTimeToVariantTime(&st, &date) ? date : 0;
}

}  // namespace

double SQLDateTimeDays(const SYSTEMTIME* time) { return WholeSecondsDate(time) - 2.0; }

CString SQLDateTimeText(const SYSTEMTIME* time, BOOL asText) {
    const DOUBLE date = WholeSecondsDate(time);
    CString text;
    if (asText) {
        SYSTEMTIME parts{};
        VariantTimeToSystemTime(date, &parts);
        text.Format(u"'%04u/%02u/%02u %02u:%02u:%02u.%u'", UINT(parts.wYear), UINT(parts.wMonth), UINT(parts.wDay),
                    UINT(parts.wHour), UINT(parts.wMinute), UINT(parts.wSecond), UINT(time ? time->wMilliseconds : 0));
    } else {
        // Every digit: six decimals cannot hold a second, and a reader that
        // cuts to whole seconds would find the one before.
        text.Format(u"%.17g", date - 2.0);
    }
    return text;
}
