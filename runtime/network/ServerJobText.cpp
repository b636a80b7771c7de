// Reading the query jobs' parameter texts and writing their result rows and
// alarm rows, in the field and row separators of the client's kind.
#include "platform/platform.h"

#include "runtime/network/ServerJobText.h"

#include "runtime/network/ServerSqlFilter.h"

#include <cmath>
#include <cwchar>

namespace netjobs {
namespace {

// The fields of a parameter text, taken one at a time from the front.
class FieldReader {
public:
    explicit FieldReader(const CString& text) : m_rest(text) {}
    // The text up to the next "|"; false (and nothing taken) when no "|"
    // follows.
    bool Next(CString& field) {
        const int bar = m_rest.Find(u'|');
        if (bar < 0) return false;
        field = m_rest.Left(bar);
        m_rest = m_rest.Mid(bar + 1);
        return true;
    }
    // A field that may end the text: up to the next "|" or the whole rest;
    // false when it took the rest.
    bool NextOrRest(CString& field) {
        if (Next(field)) return true;
        field = m_rest;
        m_rest.Empty();
        return false;
    }
    const CString& Rest() const { return m_rest; }

private:
    CString m_rest;
};

CString TimeText(const SYSTEMTIME& t, const AlarmClient& c) {
    if (t.wYear == 0 && t.wMonth == 0 && t.wDay == 0 && t.wHour == 0 && t.wMinute == 0 && t.wSecond == 0 &&
        t.wMilliseconds == 0)
        return CString();
    // The second the time falls in, as this station's own alarm window shows
    // it: its milliseconds travel in the next field, and the nearest second
    // would count them twice.
    SYSTEMTIME whole = t;
    whole.wMilliseconds = 0;
    COleDateTime date(whole);
    if (date.GetStatus() != COleDateTime::valid) return CString();
    date.m_dt += (c.clientUtcOffset - c.stationUtcOffset) / 1440.0;
    return date.Format();
}

bool IsSet(const SYSTEMTIME& t) {
    return t.wYear || t.wMonth || t.wDay || t.wHour || t.wMinute || t.wSecond || t.wMilliseconds;
}

CString Number(unsigned long n) {
    CString s;
    s.Format(u"%lu", n);
    return s;
}

CString Signed(long n) {
    CString s;
    s.Format(u"%d", int(n));
    return s;
}

CString Millis(const SYSTEMTIME& t) {
    if (!IsSet(t)) return CString();
    CString s;
    s.Format(u"%03u", unsigned(t.wMilliseconds));
    return s;
}

CString Span(const COleDateTimeSpan& span) { return span.Format(u"%D,%H:%M:%S"); }

}  // namespace

bool IsMobileClient(int clientType) { return clientType == 7777 || clientType == 7778; }

RowForm RowForm::For(int clientType) {
    RowForm f;
    if (IsMobileClient(clientType)) {
        f.field = u'\t';
        f.row = u'\n';
    }
    return f;
}

double ReadDateField(const CString& text) {
    CString t(text);
    t.Trim();
    if (t.IsEmpty()) return 0;
    // Dates arrive at full precision: a 32-bit float would move them by minutes.
    std::wstring wide(t.GetString(), t.GetString() + t.GetLength());
    wchar_t* end = nullptr;
    const double value = std::wcstod(wide.c_str(), &end);
    if (end == wide.c_str() || !std::isfinite(value)) return 0;
    // Outside 1 January 100 .. 31 December 9999 no date exists.
    if (value < -657434.0 || value > 2958465.0) return 0;
    return value;
}

namespace {
// "from|to|orderBy", the sort column possibly ending the text; false where
// the text ends before the sort column's end.
bool ReadBounds(FieldReader& r, double& from, double& to, CString& orderBy) {
    CString f;
    if (!r.Next(f)) return false;
    from = ReadDateField(f);
    if (!r.Next(f)) return false;
    to = ReadDateField(f);
    return r.NextOrRest(orderBy);
}

// "name|user|" and the bounds; a text without "|" is the name alone.
bool ReadNamedBounds(FieldReader& r, const CString& text, CString& name, CString& user, double& from, double& to,
                     CString& orderBy) {
    if (!r.Next(name)) {
        name = text;
        return false;
    }
    return r.Next(user) && ReadBounds(r, from, to, orderBy);
}
}  // namespace

HisLogQuery ParseHisLogQuery(const CString& text) {
    HisLogQuery q;
    FieldReader r(text);
    CString f;
    if (!r.Next(f)) {
        q.table = _wtol(text.GetString());
        return q;
    }
    q.table = _wtol(f.GetString());
    if (!r.Next(q.eventType)) return q;
    if (!r.Next(q.user)) return q;
    if (!r.Next(q.eventNumber)) return q;
    if (!r.Next(f)) return q;
    q.comparison = _wtol(f.GetString());
    if (!ReadBounds(r, q.from, q.to, q.orderBy)) return q;
    q.uniqueId = _wtol(r.Rest().GetString());
    return q;
}

DataLoggerQuery ParseDataLoggerQuery(const CString& text) {
    DataLoggerQuery q;
    FieldReader r(text);
    if (!ReadNamedBounds(r, text, q.name, q.user, q.from, q.to, q.orderBy)) return q;
    if (!r.NextOrRest(q.condition)) return q;
    if (!r.NextOrRest(q.selectList)) return q;
    r.NextOrRest(q.utcColumn);
    return q;
}

TraceQuery ParseTraceQuery(const CString& text) {
    TraceQuery q;
    FieldReader r(text);
    if (!ReadNamedBounds(r, text, q.variable, q.user, q.from, q.to, q.orderBy)) return q;
    if (!r.Next(q.group)) return q;
    if (!r.Next(q.name)) return q;
    if (!r.Next(q.description)) return q;
    q.onTimeStamp = _wtol(r.Rest().GetString());
    return q;
}

RecipeRequest ParseRecipeRequest(const CString& text) {
    RecipeRequest q;
    FieldReader r(text);
    if (!r.Next(q.recipe) || !r.Next(q.table) || !r.Next(q.indexValue) || !r.Next(q.indexColumn)) {
        if (q.table.IsEmpty()) q.table = q.recipe;
        return q;
    }
    if (q.table.IsEmpty()) q.table = q.recipe;
    const CString& data = r.Rest();
    int start = 0;
    while (start < data.GetLength()) {
        const int sep = data.Find(FieldEnd, start);
        if (sep < 0) break;
        int end = data.Find(RowEnd, sep + 1);
        if (end < 0) end = data.GetLength();
        q.values.emplace_back(data.Mid(start, sep - start), data.Mid(sep + 1, end - sep - 1));
        start = end + 1;
    }
    return q;
}

bool ReadRecipeValue(const CString& value, CString& out, bool& isText) {
    if (!value.IsEmpty() && value[0] == u'\'') {
        out = value;
        out.Remove(u'\'');
        isText = true;
        return true;
    }
    isText = false;
    out = value;
    out.Trim();
    return netsql::IsNumberText(out) && out.Find(u' ') < 0;
}

void AppendField(CString& row, const CString& value, const RowForm& form) {
    row += value;
    row += form.field;
}

CString RowTimeText(const CString& localTime, const CString& time, bool viewSettings) {
    if (!viewSettings) return localTime;
    COleDateTime date;
    if (!date.ParseDateTime(time.GetString()) || date.GetStatus() != COleDateTime::valid) return time;
    return date.Format();
}

namespace {

CString Column(const std::vector<CString>& v, int n) {
    return n >= 1 && size_t(n) <= v.size() ? v[size_t(n - 1)] : CString();
}

// The fields joined by the form's field separator, the row closed by its row
// end: the last field is followed directly by the row end.
CString JoinRow(const std::vector<CString>& fields, const RowForm& form) {
    CString row;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) row += form.field;
        row += fields[i];
    }
    row += form.row;
    return row;
}

}  // namespace

CString HisLogRow(const std::vector<CString>& v, const CString& first, const RowForm& form, bool mobile) {
    if (mobile) return JoinRow({first, Column(v, 7)}, form);
    return JoinRow({first, Column(v, 2), Column(v, 4), Column(v, 5), Column(v, 7), Column(v, 8), Column(v, 10),
                    Column(v, 6), Column(v, 9), Column(v, 11), Column(v, 12)},
                   form);
}

CString TraceRow(const std::vector<CString>& v, const CString& first, const RowForm& form, bool mobile) {
    if (mobile) return JoinRow({first, Column(v, 5), Column(v, 8), Column(v, 9)}, form);
    std::vector<CString> fields{first};
    for (int n : {2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}) fields.push_back(Column(v, n));
    return JoinRow(fields, form);
}

CString DataLoggerRow(const std::vector<CString>& v, const CString& first, const LoggerLayout& layout, bool selectList,
                      int utcColumn, int stationUtcOffsetMinutes, const RowForm& form, bool mobile) {
    std::vector<CString> fields{first};
    const int fixed = layout.FixedCount();
    if (mobile) {
        int n = fixed + 1;
        for (const auto& c : layout.columns) {
            fields.push_back(Column(v, n));
            n += 1 + int(c.quality) + int(c.timeStamp) + int(c.updates);
        }
        return JoinRow(fields, form);
    }
    fields.push_back(Column(v, 2));
    fields.push_back(Column(v, 4));
    fields.push_back(layout.recipe ? CString() : Column(v, 5));
    if (!selectList) {
        int n = fixed + 1;
        for (const auto& c : layout.columns) {
            fields.push_back(Column(v, n++));
            if (c.quality) fields.push_back(Column(v, n++));
            if (c.timeStamp) fields.push_back(Column(v, n++));
            if (c.updates) fields.push_back(Column(v, n++));
        }
        return JoinRow(fields, form);
    }
    bool converted = false;
    for (int n = fixed + 1; size_t(n) <= v.size(); ++n) {
        CString value = Column(v, n);
        if (n - 1 == utcColumn) {
            COleDateTime date;
            if (date.ParseDateTime(value.GetString()) && date.GetStatus() == COleDateTime::valid) {
                date.m_dt -= stationUtcOffsetMinutes / 1440.0;
                value = date.Format();
            }
            converted = true;
        }
        fields.push_back(value);
    }
    if (converted) fields[1].Empty();
    return JoinRow(fields, form);
}

CString AlarmStatusName(int status) {
    switch (status) {
    case 2: return u"OFF (ACK)";
    case 3: return u"ON";
    case 4: return u"ACK";
    default: return u"OFF";
    }
}

CString AlarmClientTime(const SYSTEMTIME& time, const AlarmClient& client) { return TimeText(time, client); }

CString FormatAlarmRow(const AlarmRowData& a, const AlarmClient& client, bool idOnly, double now) {
    const RowForm form = RowForm::For(client.clientType);
    CString row = Number(a.uniqueId);
    if (idOnly) return row + form.row;
    if (IsMobileClient(client.clientType)) {
        row += form.field;
        row += AlarmStatusName(a.status);
        row += form.field;
        row += u" " + a.text;
        row += form.field;
        row += u" " + TimeText(a.timeOn, client);
        return row + form.row;
    }
    std::vector<CString> f{row, a.text, a.help};
    for (const SYSTEMTIME* t : {&a.timeOn, &a.timeAck, &a.timeOff}) {
        f.push_back(TimeText(*t, client));
        f.push_back(Millis(*t));
    }
    CString duration;
    if (IsSet(a.timeOff) && IsSet(a.timeOn)) duration = Span(COleDateTime(a.timeOff) - COleDateTime(a.timeOn));
    f.push_back(duration);
    f.push_back(TimeText(a.timeReset, client));
    f.push_back(Millis(a.timeReset));
    f.push_back(Number(a.severity));
    f.push_back(Number(unsigned(a.status)));
    COleDateTimeSpan total = a.totalTimeOn;
    if (a.lastOn != 0 && now > a.lastOn) total += COleDateTimeSpan(now - a.lastOn);
    f.push_back(Span(total));
    if (client.version > 1050) {
        f.push_back(Signed(long(a.textColor)));
        f.push_back(Signed(long(a.backColor)));
    }
    if (client.version > 1080) {
        f.push_back(Signed(long(a.blinkTextColor)));
        f.push_back(Signed(long(a.blinkBackColor)));
        f.push_back(Signed(a.blinkOnNewAlarm ? 1 : 0));
    }
    if (client.version >= 1100) {
        f.push_back(Number(a.onCount));
        f.push_back(Number(a.ackCount));
        f.push_back(Number(a.resetCount));
    }
    return JoinRow(f, form);
}

}  // namespace netjobs
