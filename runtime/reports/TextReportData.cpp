// CTextReport's data: the data source (a data logger's or recipe's table,
// or the historical log), its query and current record, and the values of
// column and variable fields under their formats. A format is never used
// as it stands: it must be a picture or one printf-style conversion of the
// kind its value needs, and it gets exactly the one argument it names.
#include "platform/platform.h"

#include "runtime/reports/TextReport.h"

#include "platform/com/OleDate.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/Report.h"
#include "runtime/reports/ReportProject.h"
#include "runtime/reports/TextReportStrings.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"
#include "runtime/screens/ResourceSynoptic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

CString Quoted(CString name) {
    QuoteSQLName(name);
    return name;
}

// What a checked printf-style format holds.
struct Conversion {
    CTextReport::FormatKind kind = CTextReport::FORMAT_INTEGER;
    bool wide = false;  // "ll" or "I64": a 64-bit argument
    bool picture = false;
};

bool ParseNumberFormat(const CString& format, Conversion& c) {
    const std::u16string& f = format.Str();
    const size_t percent = f.find(u'%');
    if (percent == std::u16string::npos) {
        c.picture = true;
        c.kind = CTextReport::FORMAT_INTEGER;
        return f.find_first_not_of(u"x.") == std::u16string::npos;
    }
    size_t i = percent + 1;
    auto at = [&](size_t k) { return k < f.size() ? f[k] : char16_t(0); };
    if (std::u16string_view(u"-+0 #").find(at(i)) != std::u16string_view::npos && at(i)) ++i;
    while (at(i) >= u'0' && at(i) <= u'9') ++i;
    if (at(i) == u'.') {
        ++i;
        if (!(at(i) >= u'0' && at(i) <= u'9')) return false;
        while (at(i) >= u'0' && at(i) <= u'9') ++i;
    }
    if (f.compare(i, 3, u"I64") == 0) {
        i += 3;
        c.wide = true;
    } else if (f.compare(i, 3, u"I32") == 0) {
        i += 3;
    } else if (f.compare(i, 2, u"ll") == 0) {
        i += 2;
        c.wide = true;
    } else if (at(i) == u'l' || at(i) == u'h') {
        ++i;
    }
    const char16_t letter = at(i);
    if (!letter) return false;
    // "%n" would store into an argument: never accepted.
    if (std::u16string_view(u"cCdiouxXp").find(letter) != std::u16string_view::npos)
        c.kind = CTextReport::FORMAT_INTEGER;
    else if (std::u16string_view(u"eEfgGaA").find(letter) != std::u16string_view::npos)
        c.kind = CTextReport::FORMAT_FLOATING;
    else if (letter == u's' || letter == u'S')
        c.kind = CTextReport::FORMAT_TEXT;
    else
        return false;
    // One conversion only: further text may hold "%%" and nothing else.
    for (size_t k = i + 1; k < f.size(); ++k) {
        if (f[k] != u'%') continue;
        if (at(k + 1) != u'%') return false;
        ++k;
    }
    return true;
}

CString FormatInteger(const CString& format, const Conversion& c, long long value) {
    CString out;
    if (c.wide)
        out.Format(format.GetString(), value);
    else
        out.Format(format.GetString(), LONG(value));
    return out;
}

CString FormatDouble(const CString& format, double value) {
    CString out;
    out.Format(format.GetString(), value);
    return out;
}

bool IsAdoInteger(int t) { return t == 2 || t == 3 || (t >= 16 && t <= 21); }
bool IsAdoFloating(int t) { return t == 4 || t == 5 || t == 14 || t == 131; }
bool IsAdoDate(int t) { return t == 7 || t == 133 || t == 134 || t == 135; }
bool IsAdoText(int t) { return t == 8 || t == 129 || t == 130 || (t >= 200 && t <= 203); }

bool ParseInteger(const CString& text, long long& value) {
    const std::string s = text.ToUtf8();
    if (s.empty()) return false;
    char* end = nullptr;
    value = std::strtoll(s.c_str(), &end, 10);
    return end && end != s.c_str() && *end == 0;
}

bool ParseFloat(const CString& text, float& value) {
    const std::string s = text.ToUtf8();
    if (s.empty()) return false;
    char* end = nullptr;
    value = std::strtof(s.c_str(), &end);
    return end && end != s.c_str() && *end == 0;
}

void ApplyDecimalSeparator(CString& text) {
    const char16_t separator = GetGlobalData().m_chDecimalSep;
    if (!text.IsEmpty() && separator != u'.') text.Replace(u'.', separator);
}

}  // namespace

bool CTextReport::CheckNumberFormat(const CString& format, FormatKind& kind) {
    Conversion c;
    if (!ParseNumberFormat(format, c)) return false;
    kind = c.kind;
    return true;
}

bool CTextReport::CheckDateFormat(const CString& format) {
    const std::u16string& f = format.Str();
    static const std::u16string_view kLetters = u"aAbBcdHIjmMpSUwWxXyYzZ";
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != u'%') continue;
        size_t k = i + 1;
        if (k < f.size() && (f[k] == u'#' || f[k] == u'%')) ++k;
        if (k >= f.size()) return true;
        if (kLetters.find(f[k]) == std::u16string_view::npos) return false;
        i = k;
    }
    return true;
}

void CTextReport::FormatMessage(const CString& format, const CString& field) {
    GetGlobalData().LogSystemMessage(IDS_TXTREPORT_BAD_FORMAT, LOG_COLOUR_NORMAL, format, field);
}

// ---- The data source

void CTextReport::CloseDataSource() {
    m_rs.reset();
    if (m_db.ImdbHandle) {
        m_db.ImdbHandle = nullptr;
        m_pImdb.reset();
    }
    if (m_db.IsOpen) m_db.Close();
}

bool CTextReport::MoveNextRecord() {
    if (!m_rs) return false;
    try {
        return m_rs->MoveNext() != FALSE;
    } catch (CSQLException* e) {
        CSQLException::Delete(e);
        m_bEndOfData = 1;
        return false;
    }
}

bool CTextReport::OpenDataSource(const CString& name, const CString& queryIn) {
    m_bDataPrinted = m_bNewPage = 0;
    if (name.IsEmpty()) return false;
    CloseDataSource();
    CWdeDoc* document = m_pOwner ? m_pOwner->GetProjectDoc() : m_pDocument;
    IReportProject* host = GetReportProject();
    CString query = queryIn;
    auto bindInMemory = [this] {
        if (!m_pImdb) m_pImdb = std::make_unique<CImdbHandle>();
        m_db.ImdbHandle = m_pImdb.get();
    };
    if (name == u"!HisLog") {
        if (!host) return false;
        const ReportHistoricalLog history = host->GetHistoricalLog(document);
        if (history.inMemory) {
            bindInMemory();
        } else if (!m_db.OpenSQLCE(history.connectionString, history.password)) {
            GetGlobalData().LogDBMSMessage(IDS_TXTREPORT_CANNOT_OPEN_DSN, LOG_COLOUR_ALARM,
                                           MaskConnectionText(history.connectionString));
            return false;
        }
        if (query.IsEmpty()) {
            const CString table = history.alarmTable.IsEmpty() ? LoadStringResource(IDS_TXTREPORT_DEFAULT_ALARM_TABLE)
                                                               : history.alarmTable;
            const CString time = history.timeColumn.IsEmpty() ? CString(u"TimeCol") : history.timeColumn;
            query.Format(u"SELECT * FROM %s ORDER BY %s DESC", Quoted(table).GetString(), Quoted(time).GetString());
        }
    } else if (CReport* logger = host ? host->FindDataLogger(document, name) : nullptr) {
        if (logger->InMemory()) {
            bindInMemory();
        } else {
            logger->WaitTableReady(kReportTableWaitMs);
            CString password;
            if (!logger->User.IsEmpty() && logger->GetProject())
                logger->GetProject()->FindUserPassword(logger->User, password);
            if (!m_db.OpenSQLCE(logger->GetConnectionString(), password)) {
                GetGlobalData().LogDBMSMessage(IDS_TXTREPORT_CANNOT_OPEN_DSN, LOG_COLOUR_ALARM, name);
                return false;
            }
        }
        if (query.IsEmpty()) {
            const CString time = logger->TimeCol.IsEmpty() ? CString(u"TimeCol") : logger->TimeCol;
            query.Format(u"SELECT * FROM %s ORDER BY %s DESC", Quoted(logger->GetTableName()).GetString(),
                         Quoted(time).GetString());
        }
    } else {
        return false;
    }
    if (!m_db.IsOpen && !m_db.ImdbHandle) return false;
    m_rs = std::make_unique<CSQLRecordset>(&m_db);
    try {
        m_rs->Open(query);
        m_columnIndex.clear();
        const int columns = m_rs->GetFieldCount();
        for (int column = 1; column <= columns; ++column) m_columnIndex[m_rs->GetFieldName(column).Str()] = column;
    } catch (CSQLException* e) {
        CString text = e->Message;
        if (!e->Statement.IsEmpty()) text += u"\n\n" + e->Statement;
        if (text.IsEmpty()) text = ComErrorText(CString(), e->Code);
        GetGlobalData().LogDBMSText(text, LOG_COLOUR_ALARM);
        CSQLException::Delete(e);
        CloseDataSource();
        return false;
    }
    m_bEndOfData = 0;
    if (!MoveNextRecord()) {
        if (m_bEndOfData) {  // a failure, not an empty result
            CloseDataSource();
            return false;
        }
        m_bEndOfData = 1;
    } else {
        LoadCurrentRecord();
    }
    return true;
}

bool CTextReport::LoadCurrentRecord() {
    m_recordValues.clear();
    if (!m_rs) return true;
    try {
        const int columns = m_rs->GetFieldCount();
        for (int column = 1; column <= columns; ++column)
            m_recordValues[m_rs->GetFieldName(column).Str()] = m_rs->GetFieldValue(column).Str();
    } catch (CSQLException* e) {
        CSQLException::Delete(e);
    }
    return true;
}

// ---- Column fields

CString CTextReport::FormatColumnField(const CString& name, const CString& format) {
    if (m_bEndOfData) return CString();
    const bool inMemory = m_db.ImdbHandle != nullptr;
    int type = -1;
    CString text;
    if (auto found = m_columnIndex.find(name.Str()); found != m_columnIndex.end() && m_rs) {
        try {
            type = m_rs->GetFieldType(found->second);
            if (inMemory) {
                text = m_rs->GetFieldValue(found->second);
            } else if (auto value = m_recordValues.find(name.Str()); value != m_recordValues.end()) {
                text = CString(value->second);
            } else {
                m_bEndOfData = 1;
            }
        } catch (CSQLException* e) {
            CSQLException::Delete(e);
            m_bEndOfData = 1;
            return CString();
        }
    }
    const bool isDate = inMemory ? type == SQL_COLUMN_DATETIME : IsAdoDate(type);
    const bool isInteger = inMemory ? type == SQL_COLUMN_INTEGER : IsAdoInteger(type);
    const bool isFloating = inMemory ? type == SQL_COLUMN_DOUBLE : IsAdoFloating(type);
    const bool isText = !inMemory && IsAdoText(type);

    Conversion c;
    if (isDate ? !CheckDateFormat(format) : !ParseNumberFormat(format, c)) {
        FormatMessage(format, name);
        return CString();
    }
    if (type < 0) return CString();  // the result has no such column

    // The effective number format and the width of padded texts.
    CString effective = format;
    int padWidth = -1;
    int decimals = 0;
    if (c.picture) {
        const int dot = format.Find(u'.');
        if (dot < 0) {
            padWidth = format.GetLength();
            effective.Format(u"%%%dd", padWidth);
        } else {
            padWidth = dot;
            decimals = format.GetLength() - dot - 1;
            effective.Format(u"%%%d.%df", dot, decimals);
        }
    } else {
        padWidth = format.Find(u'.');
    }
    Conversion ce;
    ParseNumberFormat(effective, ce);

    if (isInteger || isFloating) {
        if (c.kind == FORMAT_TEXT) {
            FormatMessage(format, name);
            return CString();
        }
        CString out;
        if (isInteger) {
            long long v = 0;
            if (!ParseInteger(text, v)) return text;
            if (c.picture && decimals > 0)
                out = FormatDouble(effective, double(float(double(v) / std::pow(10.0, decimals))));
            else if (ce.kind == FORMAT_FLOATING)
                out = FormatDouble(effective, double(v));
            else
                out = FormatInteger(effective, ce, v);
        } else {
            CString number = text;
            const char16_t separator = GetGlobalData().m_chDecimalSep;
            if (separator != u'.') number.Replace(separator, u'.');
            float f = 0;
            if (!ParseFloat(number, f)) return text;
            if (ce.kind == FORMAT_FLOATING)
                out = FormatDouble(effective, double(f));
            else
                out = FormatInteger(effective, ce, (long long)(std::trunc(double(f))));
        }
        ApplyDecimalSeparator(out);
        return out;
    }
    if (isDate) {
        const CGlobalData& data = GetGlobalData();
        if (!inMemory && data.m_chTimeSep != u'.' && data.m_chDateSep != u'.') {
            const int dot = text.Find(u'.');
            if (dot >= 0) text = text.Left(dot);
        }
        COleDateTime when;
        if (!when.ParseDateTime(text.GetString())) return CString(u"Invalid DateTime");
        return format.Find(u'%') >= 0 ? when.Format(format.GetString()) : CString();
    }
    if (isText) {
        while (padWidth > 0 && text.GetLength() < padWidth) text += u' ';
        return text;
    }
    return text;
}

// ---- Variable fields

CDBVariableObj* CTextReport::FindVariable(const CString& name) {
    BYTE bit = 255;
    if (m_pOwner) {
        if (auto* object = dynamic_cast<CDrawObj*>(m_pOwner)) return object->GetVariable(name, bit);
        if (auto* screen = dynamic_cast<CResourceSynoptic*>(m_pOwner)) return screen->GetVariableReference(name, bit);
    }
    CWdeDoc* document = m_pOwner ? m_pOwner->GetProjectDoc() : m_pDocument;
    CDBVariableDoc* database = GetCommandHost().GetDatabase(document);
    if (!database) return nullptr;
    if (CDBVariableObj* variable = database->FindReference(name, FALSE, TRUE, TRUE)) return variable;
    return database->GetDynamicVariable(name, 255, FALSE);
}

CString CTextReport::FormatVariableField(const CString& name, const CString& formatIn) {
    Conversion checked;
    if (!ParseNumberFormat(formatIn, checked)) {
        FormatMessage(formatIn, name);
        return CString();
    }
    CDBVariableObj* variable = FindVariable(name);
    if (!variable) return CString();
    CString format = formatIn;
    format.MakeLower();
    // A picture: n "x" before its "." and m after.
    int n = 0, m = 0;
    bool picture = format.Str().find_first_not_of(u"x.") == std::u16string::npos &&
                   std::count(format.Str().begin(), format.Str().end(), u'.') <= 1;
    if (picture) {
        const int dot = format.Find(u'.');
        n = dot < 0 ? format.GetLength() : dot;
        m = dot < 0 ? 0 : format.GetLength() - dot - 1;
        if (n > 0) {
            if (m > 0)
                format.Format(u"%%0%d.%df", n, m);
            else
                format.Format(u"%%0%dd", n);
        }
    }
    Conversion c;
    ParseNumberFormat(format, c);
    const int type = variable->Type;
    if (type == enum_VAR_TYPE_STRING) {
        CString text = variable->GetValueText();
        while (text.GetLength() < n) text += u' ';
        return text;
    }
    if (type == enum_VAR_TYPE_ARRAY || type == enum_VAR_TYPE_STRUCT) return name;
    if (checked.kind == FORMAT_TEXT) {
        FormatMessage(formatIn, name);
        return CString();
    }
    const double value = variable->GetValueAsDouble();
    if (type == enum_VAR_TYPE_FLOAT || type == enum_VAR_TYPE_DOUBLE) {
        if (m > 0 || c.kind == FORMAT_FLOATING) return FormatDouble(format, value);
        return FormatInteger(format, c, (long long)(std::trunc(value)));
    }
    const long long v = type == enum_VAR_TYPE_BIT ? (value != 0 ? 1 : 0) : (long long)(value);
    if (m > 0) return FormatDouble(format, double(v) / std::pow(10.0, m));
    if (n > 0) return FormatInteger(format, c, v);
    if (c.kind == FORMAT_FLOATING) return FormatDouble(format, double(v));
    return FormatInteger(format, c, v);
}
