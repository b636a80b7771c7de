// Trace window: the names of the trace tables, and the SELECT that the window
// and the network server share.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawTraceDBWnd.h"

#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/viewers/DrawHisLogWndSql.h"
#include "runtime/rtdb/DBVarDoc.h"

namespace {

// The index is the TRACE_COL_ value, so the order here has to follow that enum, as does the list
// in FromDatabase. A name added in the wrong place would silently query another column. An enum
// value with no entry at the end would leave a null pointer.
const char16_t* const kTraceColumnDefaults[TRACE_COL_COUNT] = {
    u"TimeCol",  u"MSecCol",    u"LocalCol",     u"UserCol",    u"ActionCol",       u"BeforeCol",  u"AfterCol",
    u"ValueCol", u"QualityCol", u"TimeStampCol", u"TagNameCol", u"TagGroupNameCol", u"TagDescCol",
};

}  // namespace

// Fills the gaps and leaves names already set alone, so a second call changes nothing.
// BuildTraceQuery relies on that and calls it again on names that may have been through here
// before.
void TraceSqlNames::ApplyDefaults() {
    for (int i = 0; i < TRACE_COL_COUNT; ++i)
        if (Columns[i].IsEmpty()) Columns[i] = kTraceColumnDefaults[i];
}

TraceSqlNames TraceSqlNames::FromDatabase(const CDBVariableDoc& database) {
    const CTraceDBSettings& s = database.TraceSettings;
    TraceSqlNames names;
    // Pairs the settings with the enum by position. Entry 4, for example, is ChangerCol, and if
    // that is empty it becomes "ActionCol" from the default table.
    const CString* columns[TRACE_COL_COUNT] = {
        &s.TimeCol,        &s.MSecCol,         &s.LocalTimeCol,      &s.UserCol,    &s.ChangerCol,
        &s.ValueBeforeCol, &s.ValueAfterCol,   &s.ValueCol,          &s.QualityCol, &s.TimeStampCol,
        &s.VarNameCol,     &s.VarGroupNameCol, &s.VarDescriptionCol,
    };
    for (int i = 0; i < TRACE_COL_COUNT; ++i) names.Columns[i] = *columns[i];
    names.UseIMDB = s.UseRoDuvariDI != 0;
    names.ApplyDefaults();
    return names;
}

// Without a project, or with a project that has no database, the result is the default column
// names, and UseIMDB keeps the value a new TraceSqlNames starts with.
TraceSqlNames GetTraceSqlNames(CWdeDoc* project) {
    if (CDBVariableDoc* database = project ? GetCommandHost().GetDatabase(project) : nullptr)
        return TraceSqlNames::FromDatabase(*database);
    TraceSqlNames names;
    names.ApplyDefaults();
    return names;
}

CString CDrawTraceDBWnd::BuildTraceQuery(CWdeDoc* project, const CString& table, const CString& user,
                                         const CString& group, const CString& name, const CString& description,
                                         const COleDateTime& from, const COleDateTime& to, const CString& sortBy,
                                         bool onTimeColumn, bool onTimeStamp) {
    return BuildTraceQuery(GetTraceSqlNames(project), table, user, group, name, description, from, to, sortBy,
                           onTimeColumn, onTimeStamp);
}

CString CDrawTraceDBWnd::BuildTraceQuery(const TraceSqlNames& settings, const CString& table, const CString& user,
                                         const CString& group, const CString& name, const CString& description,
                                         const COleDateTime& from, const COleDateTime& to, const CString& sortBy,
                                         bool onTimeColumn, bool onTimeStamp) {
    using namespace viewersql;
    // Works on a copy, so the caller's settings stay as they are and may come in with empty names.
    TraceSqlNames names = settings;
    names.ApplyDefaults();
    auto column = [&](int c) { return SettingName(names.Columns[c]); };

    CString sql = CString(u"SELECT * FROM ") + DelimitedName(table);
    CString where;
    // The joining word depends on whether a condition is already there. The first gets WHERE and
    // later ones AND, so with no filter at all the statement has no WHERE clause.
    auto add = [&](const CString& condition) {
        where += where.IsEmpty() ? u" WHERE " : u" AND ";
        where += condition;
    };
    // Pairs each filter text with its column. An empty text means no filter on that column, not a
    // search for empty values.
    const std::pair<const CString*, int> texts[] = {
        {&user, TRACE_COL_USER},
        {&group, TRACE_COL_VARGROUP},
        {&name, TRACE_COL_VARNAME},
        {&description, TRACE_COL_VARDESC},
    };
    for (const auto& [text, c] : texts)
        if (!text->IsEmpty()) add(CString(u" ") + column(c) + u"=" + Literal(*text));
    // onTimeStamp wins if both flags are set. With neither set the range applies to the local time
    // column.
    const CString dateColumn = column(onTimeStamp    ? TRACE_COL_TIMESTAMP
                                      : onTimeColumn ? TRACE_COL_TIME
                                                     : TRACE_COL_LOCALTIME);
    // The two ends are tested separately, so a range may be open at either end. The flag tells
    // DateCondition which end it is: true for the start, false for the finish.
    if (!IsNoDate(from)) add(DateCondition(dateColumn, from, true, names.UseIMDB));
    if (!IsNoDate(to)) add(DateCondition(dateColumn, to, false, names.UseIMDB));
    sql += where;
    sql += u" ORDER BY ";
    // The fallback is the time column even where the range above was applied to the local time or
    // time stamp column. DESC holds for a given sort column too.
    sql += sortBy.IsEmpty() ? column(TRACE_COL_TIME) : DelimitedName(sortBy);
    sql += u" DESC";
    return sql;
}
