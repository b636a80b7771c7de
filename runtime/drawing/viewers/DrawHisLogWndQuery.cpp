// Historical-log window: the names of the log, and the SELECT that the
// window, the alarm window's history and the network server share.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawHisLogWnd.h"

#include "runtime/drawing/viewers/DrawHisLogWndSql.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLDatabase.h"

#include <atomic>
#include <cmath>

namespace {

// Turns a log's settings and filter values into the SELECT text that reads it. Names come from the
// installed project link, gaps are filled with defaults, and each part of the statement is then
// quoted according to where it comes from: setting names, sort column, text values and numbers
// each have their own helper. The conditions are gathered into one WHERE clause, which goes into a
// single-table SELECT or into each branch of a union of the three tables. The project link is held
// in an atomic pointer that is not owned here.
std::atomic<IHistoryViewerProject*> g_project{nullptr};

// Indexed by HisLogColumn, so the order must follow that enum.
const char16_t* const kHisLogColumnDefaults[HISLOG_COL_COUNT] = {
    u"TimeCol",   u"MSecCol", u"LocalCol", u"UserCol", u"EventCol", u"EvNumCol",
    u"EvDescCol", u"DescCol", u"CommCol",  u"DurCol",  u"UniID",    u"TraID",
};

}  // namespace

void InstallHistoryViewerProject(IHistoryViewerProject* project) { g_project.store(project); }
IHistoryViewerProject* GetHistoryViewerProject() { return g_project.load(); }

// Fills only empty names, so calling it again on completed names changes nothing.
void HisLogSqlNames::ApplyDefaults() {
    for (int i = 0; i < HISLOG_COL_COUNT; ++i)
        if (Columns[i].IsEmpty()) Columns[i] = kHisLogColumnDefaults[i];
    if (AlarmTable.IsEmpty()) AlarmTable = u"Alarms";
    if (DriverTable.IsEmpty()) DriverTable = u"Drivers";
    if (SysTable.IsEmpty()) SysTable = u"SysMsgs";
}

HisLogSqlNames GetHisLogSqlNames(CWdeDoc* project) {
    HisLogSqlNames names;
    // Without a link or a project the names stay empty and UseIMDB stays false, so the result is
    // the default names on the file engine.
    if (IHistoryViewerProject* link = GetHistoryViewerProject(); link && project) link->GetHisLogNames(project, names);
    names.ApplyDefaults();
    return names;
}

namespace viewersql {

// Doubling the quotes keeps the value inside its literal: O'Brien becomes 'O''Brien'.
CString Literal(const CString& text) {
    CString quoted = text;
    quoted.Replace(u"'", u"''");
    return CString(u"'") + quoted + u"'";
}

// Wraps a name in the configured delimiters. With square brackets, TimeCol and [TimeCol] both give
// [TimeCol], as one outer pair is removed first; a closing bracket inside is doubled, so a]b gives
// [a]]b] and can't end the name early.
CString DelimitedName(const CString& name) {
    const CGlobalData& gd = GetGlobalData();
    const char16_t open = gd.m_chSQLOpenBracket, close = gd.m_chSQLCloseBracket;
    std::u16string inner = name.Str();
    if (inner.size() >= 2 && inner.front() == open && inner.back() == close) inner = inner.substr(1, inner.size() - 2);
    std::u16string out(1, open);
    for (char16_t c : inner) {
        out += c;
        if (c == close) out += close;
    }
    out += close;
    return CString(out);
}

CString SettingName(const CString& name) {
    // QuoteSQLName edits its argument, so it works on a copy and the settings stay as they were.
    CString quoted = name;
    QuoteSQLName(quoted);
    return quoted;
}

// A valid date of exactly 0 means that no bound is set.
bool IsNoDate(const COleDateTime& date) {
    return date.GetStatus() == COleDateTime::valid && static_cast<DATE>(date) == 0.0;
}

// The lower bound is inclusive and the upper one exclusive, so adjoining ranges share no row. The
// in-memory engine gets a quoted text, year first; the other engine gets a number of days.
CString DateCondition(const CString& column, const COleDateTime& date, bool lower, bool inMemory) {
    CString text;
    if (inMemory) {
        text.Format(lower ? u"%s >= '%04u/%02u/%02u %02u:%02u:%02u'" : u"%s < '%04u/%02u/%02u %02u:%02u:%02u'",
                    column.GetString(), static_cast<UINT>(date.GetYear()), static_cast<UINT>(date.GetMonth()),
                    static_cast<UINT>(date.GetDay()), static_cast<UINT>(date.GetHour()),
                    static_cast<UINT>(date.GetMinute()), static_cast<UINT>(date.GetSecond()));
    } else {
        // The log writers store a time with every digit, and a row counts as
        // the second it falls in through the nearest millisecond; six
        // decimals of a day are 86 ms and rounded up dropped the row at the
        // bound itself (or kept the one at an exclusive end). The bound is
        // the whole second (a date that came over the network as six
        // decimals snaps back to it) half a millisecond early.
        const double second = std::round(static_cast<DATE>(date) * 86400.0);
        // SQL Server counts days from 1900-01-01, two days after the zero of an OLE date, hence
        // the 2.0. Noon on 1900-01-01 is 2.5 as an OLE date, or 216000 seconds, and is written as
        // 0.4999999942.
        text.Format(lower ? u"%s >= %.10f" : u"%s < %.10f", column.GetString(), (second - 0.0005) / 86400.0 - 2.0);
    }
    return text;
}

// Reads a leading number and never fails: "12abc" gives 12, and an empty text or one without
// digits gives 0.
LONG ReadNumber(const CString& text) {
    const std::u16string& s = text.Str();
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
    long long value = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        value = value * 10 + (s[i] - u'0');
        // Clamped at each digit, so a long text can't overflow. The cap is one above the largest
        // LONG to leave room for the lowest: "-3000000000" gives -2147483648, while "3000000000"
        // is cut to 2147483647 below.
        if (value > 0x80000000LL) value = 0x80000000LL;
    }
    if (negative) value = -value;
    if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
    return static_cast<LONG>(value);
}

}  // namespace viewersql

CString CDrawHisLogWnd::BuildHisLogQuery(CWdeDoc* project, BYTE tableKind, const CString& eventFilter,
                                         const CString& userFilter, const CString& eventNumValue,
                                         BYTE eventNumCondition, const COleDateTime& from, const COleDateTime& to,
                                         const CString& sortBy, LONG uniqueId, bool universalTime) {
    return BuildHisLogQuery(GetHisLogSqlNames(project), tableKind, eventFilter, userFilter, eventNumValue,
                            eventNumCondition, from, to, sortBy, uniqueId, universalTime);
}

CString CDrawHisLogWnd::BuildHisLogQuery(const HisLogSqlNames& settings, BYTE tableKind, const CString& eventFilter,
                                         const CString& userFilter, const CString& eventNumValue,
                                         BYTE eventNumCondition, const COleDateTime& from, const COleDateTime& to,
                                         const CString& sortBy, LONG uniqueId, bool universalTime) {
    using namespace viewersql;
    // Works on a completed copy, because a caller of this overload may pass names with gaps, and
    // an empty one would break the statement.
    HisLogSqlNames names = settings;
    names.ApplyDefaults();
    auto column = [&](int c) { return SettingName(names.Columns[c]); };

    CString where;
    // The first condition opens the clause with WHERE and later ones join with AND; with no
    // condition the clause stays empty and all rows are selected.
    auto add = [&](const CString& condition) {
        where += where.IsEmpty() ? u" WHERE " : u" AND ";
        where += condition;
    };
    if (!eventFilter.IsEmpty()) add(column(HISLOG_COL_EVENT) + u" = " + Literal(eventFilter));
    if (!userFilter.IsEmpty()) add(column(HISLOG_COL_USER) + u" = " + Literal(userFilter));
    if (eventNumCondition != HISLOG_EVNUM_NONE) {
        // Any condition other than none, equal or greater is taken as less.
        const char16_t* op = eventNumCondition == HISLOG_EVNUM_EQUAL     ? u"="
                             : eventNumCondition == HISLOG_EVNUM_GREATER ? u">"
                                                                         : u"<";
        CString condition;
        // The value passes through ReadNumber, so only a number can reach the statement, whatever
        // the filter text holds.
        condition.Format(u"%s %s %ld", column(HISLOG_COL_EVENTNUM).GetString(), op, ReadNumber(eventNumValue));
        add(condition);
    }
    const CString dateColumn = column(universalTime ? HISLOG_COL_TIME : HISLOG_COL_LOCALTIME);
    if (!IsNoDate(from)) add(DateCondition(dateColumn, from, true, names.UseIMDB));
    if (!IsNoDate(to)) add(DateCondition(dateColumn, to, false, names.UseIMDB));
    if (uniqueId != 0) {
        CString condition;
        condition.Format(u"%s = %ld", column(HISLOG_COL_UNIQUEID).GetString(), uniqueId);
        add(condition);
    }
    // Any kind outside the three single tables counts as all, not just HISLOG_ALL.
    const bool all = tableKind != HISLOG_SYSTEM && tableKind != HISLOG_ALARMS && tableKind != HISLOG_DRIVERS;
    CString sql;
    // The in-memory engine always gets a single-table SELECT; there, a kind other than alarms or
    // drivers reads the system table.
    if (!all || names.UseIMDB) {
        const CString& table = tableKind == HISLOG_ALARMS    ? names.AlarmTable
                               : tableKind == HISLOG_DRIVERS ? names.DriverTable
                                                             : names.SysTable;
        sql.Format(u"SELECT * FROM %s %s", SettingName(table).GetString(), where.GetString());
        sql += u" ORDER BY ";
        // Without a sort column the universal time is used, so with DESC the newest records come
        // first, the order AddLogRow relies on.
        sql += sortBy.IsEmpty() ? column(HISLOG_COL_TIME) : DelimitedName(sortBy);
        sql += u" DESC";
        return sql;
    }
    // A WHERE clause belongs to its own SELECT, so it is repeated in each branch. UNION ALL keeps
    // equal rows, and the three tables need matching columns in the same order.
    sql.Format(u"SELECT * FROM %s %s UNION ALL SELECT * FROM %s %s UNION ALL SELECT * FROM %s %s",
               SettingName(names.DriverTable).GetString(), where.GetString(), SettingName(names.AlarmTable).GetString(),
               where.GetString(), SettingName(names.SysTable).GetString(), where.GetString());
    sql += u" ORDER BY ";
    // One ORDER BY sorts the whole union. The default is the position 1, the first column, which
    // is the universal time in the tables' column order.
    sql += sortBy.IsEmpty() ? CString(u"1") : DelimitedName(sortBy);
    sql += u" DESC";
    return sql;
}
