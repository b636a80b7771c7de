// Trace window: the load from the project's own trace database, one row per
// service of the screen's timer, and the lines it makes.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawTraceDBWnd.h"

#include "platform/mfc/OleDateTime.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/drawing/viewers/DrawHisLogWndStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/InMemoryDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/shell/dialogs/DBFilter.h"
#include "runtime/rtdb/DBConnections.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>

// Fills the trace list step by step, so that a long table does not have to be read in one go.
// LoadData empties the list, then either starts the network load or opens the project's database,
// resolves the variable and starts the query. Each LoadStep fetches one record for AddTraceRow,
// until the records or MaxCount run out and EndLoad closes the database. Records of another
// station enter through AddRecordRow and end in the same AddTraceRow. ShowFilterDialog changes the
// filters and loads again. LoadRunning, Database, Recordset, RowsRead and Link carry the state
// between steps.
void CDrawTraceDBWnd::ResolveVariable() {
    // Cleared first, so that an empty name or a missing Screen does not leave the link on the
    // variable of an earlier load.
    Link.Variable = nullptr;
    Link.Bit = 255;
    CString name = Variable;
    ReplaceAliases(name, FALSE);
    if (name.IsEmpty() || !Screen) return;
    BYTE bit = 255;
    Link.Variable = GetVariable(name, bit);
    Link.Bit = bit;
}

CString CDrawTraceDBWnd::GetTableName() const {
    // Depends on Link, so ResolveVariable has to run first. Without a trace table of its own, a
    // Variable text such as Motor:Speed gives the table Motor_Speed.
    if (Link.Variable && !Link.Variable->TraceTableName.IsEmpty()) return Link.Variable->TraceTableName;
    CString name = Variable;
    const_cast<CDrawTraceDBWnd*>(this)->ReplaceAliases(name, FALSE);
    name.Replace(u":", u"_");
    return name;
}

CString CDrawTraceDBWnd::GetLoadQuery(CWdeDoc* project) const {
    // A custom query is used whole: filters, dates and sort column have no effect while it is set.
    // MaxCount still applies, since LoadStep does the counting.
    if (!Query.IsEmpty()) return Query;
    return BuildTraceQuery(project, GetTableName(), FilterUser, FilterVarGroup, FilterVarName, FilterVarDesc,
                           FilterFromDate, FilterToDate, SortBy, IsClientCopy(), FilterUseTimeStamp);
}

void CDrawTraceDBWnd::EndLoad() {
    LoadRunning = 0;
    if (Screen) Screen->UnregisterTimedObject(this);
    CloseDatabase();
}

bool CDrawTraceDBWnd::LoadData() {
    // A refused load returns before the list is emptied, so the rows already shown stay.
    if (!IsVisibleInChain() || RefusedWhileLoading()) return false;
    if (CReportCtrl* control = GetControl()) control->DeleteAllItems();
    RowsRead = 0;
    // Another station's trace is read through its network server.
    if (!NetworkServer.IsEmpty()) return StartNetworkLoad();

    CWdeDoc* project = GetProjectDoc();
    if (!Project.IsEmpty()) {
        IHistoryViewerProject* link = GetHistoryViewerProject();
        project = link && project ? link->GetChildProject(project, Project) : nullptr;
    }
    // Also reached when a child project is named but cannot be found; the list is empty by then.
    if (!project) return false;
    CDBVariableDoc* variables = GetCommandHost().GetDatabase(project);
    const TraceSqlNames names = variables ? TraceSqlNames::FromDatabase(*variables) : GetTraceSqlNames(nullptr);

    if (!Database) Database = std::make_unique<CSQLDatabase>();
    // The order matters: the recordset goes before the database it reads from, and ImdbHandle, a
    // plain pointer to what Imdb owns, is cleared before Imdb frees it.
    Recordset.reset();
    Database->ImdbHandle = nullptr;
    Database->Close();
    Imdb.reset();
    LoadUsesImdb = names.UseIMDB;
    if (names.UseIMDB) {
        IHistoryViewerProject* link = GetHistoryViewerProject();
        Imdb.reset(link ? link->CreateImdbConnection() : nullptr);
        if (!Imdb) {
            GetGlobalData().LogDBMSText(FormatResourceString(IDS_DBMS_OPEN_ERROR, CString(u"IMDB")), LOG_COLOUR_ALARM);
            return false;
        }
        Database->ImdbHandle = Imdb.get();
    } else {
        CString password;
        const CString file = variables ? rtdb::GetTraceDBConnectionString(*variables, FALSE, &password) : CString();
        // An empty file name, as when the project has no variable database, counts as a failed
        // open and is reported without trying.
        if (file.IsEmpty() || !Database->OpenSQLCE(file, password)) {
            GetGlobalData().LogDBMSText(FormatResourceString(IDS_DBMS_OPEN_ERROR, file), LOG_COLOUR_ALARM);
            return false;
        }
    }
    // Must come before GetLoadQuery, which would otherwise take the table name from the previously
    // linked variable.
    ResolveVariable();
    return StartRowsLoad(GetLoadQuery(project));
}

bool CDrawTraceDBWnd::LoadStep() {
    if (!LoadRunning) return false;
    if (!NetworkServer.IsEmpty()) return NetworkLoadStep();
    // The in-memory database is recognised by its handle, a file database by IsOpen; either one is
    // enough.
    const bool open = Database && Recordset && (Database->ImdbHandle != nullptr || Database->IsOpen != 0);
    if (!open) {
        EndLoad();
        return false;
    }
    try {
        // The row is counted after it is fetched. With MaxCount 2, rows 1 and 2 are shown, the
        // third makes RowsRead 3 and ends the load unseen.
        if (Recordset->MoveNext() && ++RowsRead <= MaxCount) {
            CString cells[TRACE_COL_COUNT];
            const int columns = Recordset->GetFieldCount();
            // Tables of the older layout end after the quality.
            const int read = columns > 9 ? TRACE_COL_COUNT : 9;
            // Cell 0 comes from field 1. For a table of nine columns the cells from the tenth on
            // stay empty strings.
            for (int c = 0; c < read; ++c) cells[c] = Recordset->GetFieldValue(c + 1);
            const CString& time = cells[IsClientCopy() ? TRACE_COL_TIME : TRACE_COL_LOCALTIME];
            AddTraceRow(time, cells[TRACE_COL_MSEC], cells[TRACE_COL_USER], cells[TRACE_COL_ACTION],
                        cells[TRACE_COL_BEFORE], cells[TRACE_COL_AFTER], cells[TRACE_COL_VALUE],
                        cells[TRACE_COL_QUALITY], cells[TRACE_COL_TIMESTAMP], cells[TRACE_COL_VARNAME],
                        cells[TRACE_COL_VARGROUP], cells[TRACE_COL_VARDESC]);
            return true;
        }
    } catch (CSQLException* e) {
        ReportSqlException(e);
    }
    // Reached at the end of the records, at the row limit and after an SQL error; rows added
    // before an error stay in the list.
    EndLoad();
    TraceShownRows();
    return false;
}

void CDrawTraceDBWnd::AddTraceRow(CString time, const CString& msec, const CString& user, const CString& action,
                                  const CString& before, const CString& after, const CString& value,
                                  const CString& quality, const CString& timeStamp, const CString& varName,
                                  const CString& group, const CString& description) {
    CReportCtrl* control = GetControl();
    if (!control) return;
    // The record time is universal time: shown in the viewer's own zone.
    if (IsClientCopy() || !NetworkServer.IsEmpty()) ShowUniversalTime(time);
    COleDateTime date;
    // Parsed after the zone change but before the milliseconds are appended, so the remembered
    // time matches the shown one and the parser sees no added suffix.
    const bool isTime = date.ParseDateTime(time.GetString(), 0, LANG_USER_DEFAULT) != FALSE;
    AppendMilliseconds(time, msec);
    CString shownValue = value;
    if (CDBVariableObj* v = Link.Variable; v && !v->DefaultFormat.IsEmpty()) {
        CString formatted;
        // If formatting fails, the value is shown as stored. Before and After are not formatted
        // here.
        if (ParseFloatString(value, v->DefaultFormat, v->Type, formatted, FALSE)) shownValue = formatted;
    }
    const int item = control->AddItem(time);
    if (item < 0) return;
    // A row whose time text cannot be parsed is still listed, but no time is remembered for it.
    if (isTime) RememberRowTime(item, date.m_dt, msec);
    const CString* cells[] = {&user,    &action,    &before,  &after, &shownValue,
                              &quality, &timeStamp, &varName, &group, &description};
    // Sub-item 0 already holds the time, so the array starts at 1 with the user and ends at 10
    // with the description, matching the TraceField numbers.
    for (int i = 0; i < 10; ++i) control->SetItemText(item, i + 1, *cells[i]);
}

// ---- another station's trace --------------------------------------------------------------

CString CDrawTraceDBWnd::BuildRowsRequestText() const {
    CString variable = Variable;
    const_cast<CDrawTraceDBWnd*>(this)->ReplaceAliases(variable, FALSE);
    // Servers before build 1084 name member tables with "_".
    if (Net.serverBuild < 1084) variable.Replace(u':', u'_');
    CString text;
    // The dates travel as day numbers with six decimals: 2.500000 is noon on 1 January 1900.
    if (Net.serverBuild < 1100)
        text.Format(u"%s|%s|%f|%f|%s", variable.GetString(), FilterUser.GetString(), double(FilterFromDate.m_dt),
                    double(FilterToDate.m_dt), SortBy.GetString());
    else
        text.Format(u"%s|%s|%f|%f|%s|%s|%s|%s|%u", variable.GetString(), FilterUser.GetString(),
                    double(FilterFromDate.m_dt), double(FilterToDate.m_dt), SortBy.GetString(),
                    FilterVarGroup.GetString(), FilterVarName.GetString(), FilterVarDesc.GetString(),
                    FilterUseTimeStamp ? 1u : 0u);
    return text;
}

void CDrawTraceDBWnd::AddRecordRow(const CString& record) {
    // The twelve fields arrive in the order of AddTraceRow's parameters, time first and
    // description last.
    const std::vector<CString> f = viewernet::SplitFields(record, 12);
    AddTraceRow(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11]);
}

// ---- the Filter command -------------------------------------------------------------------

void CDrawTraceDBWnd::ShowFilterDialog() {
    if (RefuseFilterOnClientCopy()) return;
    CDBFilter dialog(0);
    dialog.m_strUser = FilterUser;
    dialog.m_fromDate = FilterFromDate;
    dialog.m_toDate = FilterToDate;
    dialog.m_strSortBy = SortBy;
    dialog.m_strTagGroup = FilterVarGroup;
    dialog.m_strTagName = FilterVarName;
    dialog.m_strTagDescription = FilterVarDesc;
    dialog.m_bUseTimeStamp = FilterUseTimeStamp ? 1 : 0;
    // A server compares its universal-time column unless the time stamps are.
    dialog.m_bDatesInUtc = !FilterUseTimeStamp && !NetworkServer.IsEmpty() ? 1 : 0;
    CWdeDoc* project = GetProjectDoc();
    const TraceSqlNames names = GetTraceSqlNames(project);
    for (int column : {TRACE_COL_TIME, TRACE_COL_LOCALTIME, TRACE_COL_MSEC, TRACE_COL_USER, TRACE_COL_ACTION,
                       TRACE_COL_BEFORE, TRACE_COL_AFTER, TRACE_COL_VALUE, TRACE_COL_QUALITY, TRACE_COL_TIMESTAMP,
                       TRACE_COL_VARNAME, TRACE_COL_VARGROUP, TRACE_COL_VARDESC})
        dialog.m_sortByChoices.push_back(names.Columns[column]);
    // A table that several variables may share offers their names and groups.
    CDBVariableObj* own = Link.Variable;
    CDBVariableDoc* database = project ? GetCommandHost().GetDatabase(project) : nullptr;
    // With a resolved variable its trace table is compared; without one, the Variable text itself
    // is taken as the table name.
    if (database && (!own || !own->TraceTableName.IsEmpty())) {
        const CString table = own ? own->TraceTableName : Variable;
        for (POSITION pos = database->AllVariables.GetHeadPosition(); pos;) {
            auto* v = static_cast<CDBVariableObj*>(database->AllVariables.GetNext(pos));
            if (!v || v->TraceTableName != table) continue;
            dialog.m_tagNameChoices.push_back(v->GetFullName());
            // An array member is listed under its array's group, otherwise a structure member
            // under its structure's, and any other variable under its own.
            const CDBVariableObj* holder = v->ArrayParent ? v->ArrayParent : v->StructParent ? v->StructParent : v;
            CString group = holder->Group;
            group.Replace(u".", u"\\");
            // Each group is offered once and an empty one not at all; Plant.Line appears as
            // Plant\Line.
            if (!group.IsEmpty() && std::find(dialog.m_tagGroupChoices.begin(), dialog.m_tagGroupChoices.end(),
                                              group) == dialog.m_tagGroupChoices.end())
                dialog.m_tagGroupChoices.push_back(group);
        }
    }
    // Cancelling leaves filters, custom query and list as they were.
    if (RunFilterDialog(dialog) != IDOK) return;
    FilterUser = dialog.m_strUser;
    FilterFromDate = dialog.m_fromDate;
    FilterToDate = dialog.m_toDate;
    SortBy = dialog.m_strSortBy;
    FilterVarGroup = dialog.m_strTagGroup;
    FilterVarName = dialog.m_strTagName;
    FilterVarDesc = dialog.m_strTagDescription;
    FilterUseTimeStamp = dialog.m_bUseTimeStamp != 0;
    // Emptied before loading, because GetLoadQuery would otherwise return the custom query and
    // ignore the new filters.
    Query.Empty();
    LoadData();
}

// ---- starting column widths ---------------------------------------------------------------

// Times, users, values and qualities get what their texts need; the names
// and descriptions keep the control's default and share the rest.
int CDrawTraceDBWnd::GetDefaultFieldWidth(int kind) {
    SYSTEMTIME late{};
    // A sample in which month, day, hour, minute and second all have two digits, so that the
    // measured text is a long one.
    late.wYear = 2028, late.wMonth = 12, late.wDay = 28, late.wHour = 23, late.wMinute = 58, late.wSecond = 58;
    CString time = FormatSystemTime(late, CString());
    AppendMilliseconds(time, u"888");
    switch (kind) {
    case TRACE_FIELD_TIME:
    case TRACE_FIELD_TIMESTAMP: return FittedFieldWidth(kind, {time});
    case TRACE_FIELD_USER: return FittedFieldWidth(kind, {CString(u"Administrator")});
    case TRACE_FIELD_ACTION: return FittedFieldWidth(kind, {CString(u"Variable Change")});
    case TRACE_FIELD_BEFORE:
    case TRACE_FIELD_AFTER:
    case TRACE_FIELD_VALUE: return FittedFieldWidth(kind, {CString(u"-88888.888")});
    case TRACE_FIELD_QUALITY: return FittedFieldWidth(kind, {CString(u"Uncertain")});
    default: return CListWindowFrame::GetDefaultFieldWidth(kind);
    }
}

// The names and descriptions give up room before a time, a user or a value
// is cut.
bool CDrawTraceDBWnd::IsFreeTextField(int kind) {
    // The same three kinds that fall to the default case in GetDefaultFieldWidth; keep the two in
    // step.
    return kind == TRACE_FIELD_VARNAME || kind == TRACE_FIELD_VARGROUP || kind == TRACE_FIELD_VARDESC;
}
