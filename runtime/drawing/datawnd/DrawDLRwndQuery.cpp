// Data-logger window: the SELECT of the logger's rows, the refresh that runs
// it, one row per service of the screen's timer, and the rows of another
// station's logger.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawDLRwnd.h"

#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/DrawHisLogWndSql.h"
#include "runtime/drawing/viewers/DrawHisLogWndStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/RecipeQueryCheck.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/shell/dialogs/DBFilter.h"

namespace {

// A quoted setting name without its brackets.
CString Unbracketed(CString name) {
    // The delimiters come from the global settings, so the names are stripped with the same pair
    // that is set there.
    const CString open(GetGlobalData().m_chSQLOpenBracket), close(GetGlobalData().m_chSQLCloseBracket);
    // A closing bracket inside a delimited name is doubled. With square brackets, [a]]b] becomes
    // a]b; a name without both outer brackets comes back unchanged.
    if (name.GetLength() >= 2 && name.Left(1) == open && name.Right(1) == close) {
        name = name.Mid(1, name.GetLength() - 2);
        name.Replace(close + close, close);
    }
    return name;
}

}  // namespace

// ---- the statement ------------------------------------------------------------------------

std::vector<CString> CDrawDLRWnd::SortableColumns(const CReport& r) {
    std::vector<CString> names;
    for (const CString* quoted : {&r.QuotedTimeCol, &r.QuotedLocalTimeCol, &r.QuotedMSecCol})
        names.push_back(Unbracketed(*quoted));
    // A recipe has no reason column; LoadData sets HasReason by the same test.
    if (!r.IsRecipe) names.push_back(Unbracketed(r.QuotedReasonCol));
    names.push_back(Unbracketed(r.QuotedUserCol));
    for (const CReportColumn* c : r.Columns) {
        names.push_back(c->Name);
        if (c->AddQualityCol) names.push_back(c->GetQualityColName());
        if (c->AddTimeStampCol) names.push_back(c->GetTimeStampColName());
        if (c->AddNumUpdatesCol) names.push_back(c->GetNumUpdatesColName());
    }
    return names;
}

CString CDrawDLRWnd::BuildQuery(const CReport& r, const CString& user, const COleDateTime& from, const COleDateTime& to,
                                const CString& sortBy, bool onTimeColumn) {
    using namespace viewersql;
    // LoadStep reads the fields by number, so it depends on the table's column order: time,
    // milliseconds, local time, user, reason if any, then the logger's columns.
    CString sql = CString(u"SELECT * FROM ") + r.QuotedTableName;
    CString where;
    auto add = [&](const CString& condition) {
        where += where.IsEmpty() ? u" WHERE " : u" AND ";
        where += condition;
    };
    if (!user.IsEmpty()) add(CString(u" ") + r.QuotedUserCol + u"=" + Literal(user));
    // LoadData asks for the time column only for a client copy, whose rows also show that column
    // instead of the local time.
    const CString& dateColumn = onTimeColumn ? r.QuotedTimeCol : r.QuotedLocalTimeCol;
    // A missing date drops its condition, so a filter with only a start date is open towards the
    // end.
    if (!IsNoDate(from)) add(DateCondition(dateColumn, from, true, r.InMemory()));
    if (!IsNoDate(to)) add(DateCondition(dateColumn, to, false, r.InMemory()));
    sql += where;
    // Only a column of the table sorts; any other text sorts by time.
    CString order = r.QuotedTimeCol;
    // The wanted name may come with or without brackets and in any case. What enters the statement
    // is the matching name from the table's own list, never the caller's text.
    const CString wanted = Unbracketed(sortBy);
    if (!wanted.IsEmpty())
        for (const CString& name : SortableColumns(r))
            if (name.CompareNoCase(wanted) == 0) {
                order = DelimitedName(name);
                break;
            }
    // The order is descending for a named sort column too, not just for the time.
    sql += u" ORDER BY " + order + u" DESC";
    return sql;
}

// ---- the refresh --------------------------------------------------------------------------

void CDrawDLRWnd::BindColumnVariables(CReport& logger) {
    // Rebuilt at each refresh and keyed by column name. A column without a variable, or whose
    // variable is not found, gets no entry, and FormatColumnValue then shows its value as read.
    ColumnVariables.clear();
    CDBVariableDoc* database = logger.GetDatabaseDoc();
    if (!database) return;
    for (const CReportColumn* c : logger.Columns) {
        if (c->Variable.IsEmpty()) continue;
        const rtdb::VariableReference ref = database->GetVariableReference(c->Variable);
        if (!ref.variable) continue;
        ColumnVariables[c->Name.Str()] = std::make_unique<CDBVariablePlusBit>(ref.variable, ref.bit);
    }
}

void CDrawDLRWnd::EndLoad() {
    // Ends a read whether it finished or failed: the timer is released, the database closed and
    // the logger forgotten. LoggerCopy stays, because column builds and rows from a server still
    // need it.
    LoadRunning = 0;
    if (Screen) Screen->UnregisterTimedObject(this);
    CloseDatabase();
    Logger = nullptr;
}

bool CDrawDLRWnd::LoadData() {
    // Tested before anything is cleared, so a refresh refused here leaves the rows in the list.
    if (!IsVisibleInChain() || RefusedWhileLoading()) return false;
    DeleteAllRows();
    Net.awaitingReply = false;
    RowsRead = 0;
    CReport* logger = FindLogger();
    if (!logger) return false;
    BindColumnVariables(*logger);
    HasReason = !logger->IsRecipe;
    Logger = logger;
    // Renewed at each refresh, so that the rows are split into cells by the definition the
    // statement is built from.
    if (!LoggerCopy) LoggerCopy = std::make_unique<CReport>(logger->GetProject());
    *LoggerCopy = *logger;
    // Another station's logger is read through its network server; the
    // local definition still gives the columns.
    if (!NetworkServer.IsEmpty()) return StartNetworkLoad();

    if (!Database) Database = std::make_unique<CSQLDatabase>();
    // Closes what an earlier read left open before the new source is attached.
    CloseDatabase();
    LoadUsesImdb = logger->InMemory();
    if (LoadUsesImdb) {
        auto handle = std::make_unique<CImdbHandle>();
        // Dates of the statements are year/month/day.
        handle->Get()->m_dateOrder = 2;
        // Database gets only a bare pointer. Ownership moves to Imdb on the next line, and the
        // handle must live as long as Database uses it.
        Database->ImdbHandle = handle.get();
        Imdb = std::move(handle);
    } else {
        // Stays empty when the logger names no user or has no project.
        CString password;
        if (!logger->User.IsEmpty() && logger->GetProject())
            logger->GetProject()->FindUserPassword(logger->User, password);
        const CString file = logger->GetConnectionString();
        if (!Database->OpenSQLCE(file, password)) {
            GetGlobalData().LogDBMSText(FormatResourceString(IDS_DBMS_OPEN_ERROR, file), LOG_COLOUR_ALARM);
            // Logger is already set at this point, so a failed open has to go through EndLoad to
            // clear it.
            EndLoad();
            return false;
        }
    }
    // A custom query takes precedence over the filter settings, which are used only when it is
    // empty.
    CString statement = Query;
    if (statement.IsEmpty()) {
        statement = BuildQuery(*logger, FilterUser, FilterFromDate, FilterToDate, SortBy, IsClientCopy());
    } else if (CString why; !IsDefinitionSelect(*logger, statement, &why)) {
        // A script's query reads this logger's own table and nothing else.
        CString text;
        text.Format(u"The query of the window '%s' is refused (%s): %s", Name.GetString(), why.GetString(),
                    statement.GetString());
        GetGlobalData().LogDBMSText(text, LOG_COLOUR_ALARM);
        EndLoad();
        return false;
    }
    return StartRowsLoad(statement);
}

bool CDrawDLRWnd::LoadStep() {
    // A waiting retry comes first: no read is running during the pause, so the next test would end
    // the step before the retry was seen.
    if (Net.retryAt) return RebindStep();
    if (!LoadRunning) return false;
    if (!NetworkServer.IsEmpty()) return NetworkLoadStep();
    // The in-memory database counts as open by its handle, a database file by its open flag.
    const bool open = Logger && Database && Recordset && (Database->ImdbHandle != nullptr || Database->IsOpen != 0);
    try {
        // The limit is tested after the move: with MaxCount 100 the 101st row is fetched but not
        // added, and the read ends.
        if (open && Recordset->MoveNext() && RowsRead + 1 <= MaxCount) {
            ++RowsRead;
            const int count = Recordset->GetFieldCount();
            int next = 1;
            // Fields are numbered from 1. The counter also advances past the last field, so
            // missing fields at the end give empty texts.
            auto field = [&]() {
                CString value;
                if (next <= count) value = Recordset->GetFieldValue(next);
                ++next;
                return value;
            };
            // The four calls run from left to right, each taking the next field, so the order of
            // the names must match the table.
            const CString utc = field(), msec = field(), local = field(), user = field();
            // Reading a reason for a recipe would take the first logger value and shift all cells
            // after it.
            const CString reason = HasReason ? field() : CString();
            CString time = IsClientCopy() ? utc : local;
            if (IsClientCopy()) ShowUniversalTime(time);
            AppendMilliseconds(time, msec);
            CWdeDoc* project = GetLoggerProject();
            std::vector<CString> cells;
            for (const CReportColumn* c : LoggerCopy->Columns) {
                cells.push_back(FormatColumnValue(c->Name, logwnd::ExpandStringReferences(field(), project)));
                // The extra fields follow their column in the order of the captions. They are
                // shown as read, without the variable's format.
                for (bool extra : {c->AddQualityCol, c->AddTimeStampCol, c->AddNumUpdatesCol})
                    if (extra) cells.push_back(field());
            }
            AddRow(time, user, logwnd::ExpandStringReferences(reason, project), cells);
            return true;
        }
    } catch (CSQLException* e) {
        ReportSqlException(e);
    }
    // Reached at the end of the rows, at the limit, when the source is not open and after a
    // database error.
    EndLoad();
    return false;
}

CString CDrawDLRWnd::FormatColumnValue(const CString& column, const CString& value) const {
    const auto it = ColumnVariables.find(column.Str());
    CDBVariableObj* v = it != ColumnVariables.end() ? it->second->Variable : nullptr;
    // Without a variable or a default format the value is returned unchanged, as it is when
    // formatting fails.
    if (!v || v->DefaultFormat.IsEmpty()) return value;
    CString formatted;
    return ParseFloatString(value, v->DefaultFormat, v->Type, formatted, FALSE) ? formatted : value;
}

void CDrawDLRWnd::AddRow(const CString& time, const CString& user, const CString& reason,
                         const std::vector<CString>& cells) {
    CReportCtrl* control = GetControl();
    if (!control) return;
    const int item = control->AddItem(time);
    // A negative index means the row was not added, so there is nothing to fill.
    if (item < 0) return;
    control->SetItemText(item, DLR_FIELD_USER, user);
    if (HasReason) control->SetItemText(item, DLR_FIELD_REASON, reason);
    // Cell 0 goes to sub-item 3, cell 1 to sub-item 4, matching LoggerColumnCaptions.
    for (size_t i = 0; i < cells.size(); ++i)
        control->SetItemText(item, DLR_FIELD_COUNT + static_cast<int>(i), cells[i]);
}

// ---- another station's logger -------------------------------------------------------------

CString CDrawDLRWnd::BuildRowsRequestText() const {
    CString text;
    // The order of the fields is part of the request. The dates go as numbers with six decimals,
    // so 45000.5 is sent as 45000.500000, a resolution of about a tenth of a second.
    text.Format(u"%s|%s|%f|%f|%s", DLR.GetString(), FilterUser.GetString(), double(FilterFromDate.m_dt),
                double(FilterToDate.m_dt), SortBy.GetString());
    return text;
}

void CDrawDLRWnd::AddRecordRow(const CString& record) {
    if (!LoggerCopy) return;
    CString rest = record, field;
    auto next = [&]() {
        // The row ends at its first missing field.
        const int at = rest.Find(u'\x0001');
        // A, separator, separator, B gives A, an empty field, B and then false. An empty field
        // counts only when a separator follows it.
        if (at < 0) {
            field = rest;
            const bool any = !rest.IsEmpty();
            rest.Empty();
            return any;
        }
        field = rest.Left(at);
        rest = rest.Mid(at + 1);
        return true;
    };
    // Unlike a local row, the record has no local time, and its reason is read even for a recipe,
    // where AddRow leaves it out.
    CString time = next() ? field : CString();
    const CString msec = next() ? field : CString();
    const CString user = next() ? field : CString();
    const CString reason = next() ? field : CString();
    ShowUniversalTime(time);
    AppendMilliseconds(time, msec);
    std::vector<CString> cells;
    for (const CReportColumn* c : LoggerCopy->Columns) {
        // A missing column value ends the row, while a missing extra value gives an empty cell, so
        // the cells before the end keep their sub-items.
        if (!next()) break;
        cells.push_back(FormatColumnValue(c->Name, field));
        for (bool extra : {c->AddQualityCol, c->AddTimeStampCol, c->AddNumUpdatesCol})
            if (extra) cells.push_back(next() ? field : CString());
    }
    AddRow(time, user, reason, cells);
}

// ---- the Filter command -------------------------------------------------------------------

void CDrawDLRWnd::ShowFilterDialog() {
    CReport* logger = FindLogger();
    if (!logger || RefuseFilterOnClientCopy()) return;
    CDBFilter dialog(0);
    dialog.m_strUser = FilterUser;
    dialog.m_fromDate = FilterFromDate;
    dialog.m_toDate = FilterToDate;
    dialog.m_strSortBy = SortBy;
    dialog.m_bDatesInUtc = NetworkServer.IsEmpty() ? 0 : 1;
    dialog.m_sortByChoices = SortableColumns(*logger);
    // Any answer but OK leaves the filter, the custom query and the rows as they were.
    if (RunFilterDialog(dialog) != IDOK) return;
    FilterUser = dialog.m_strUser;
    FilterFromDate = dialog.m_fromDate;
    FilterToDate = dialog.m_toDate;
    SortBy = dialog.m_strSortBy;
    // LoadData would prefer a custom query to the filter just chosen.
    Query.Empty();
    LoadData();
}

// ---- a server that went away -------------------------------------------------------------------

void CDrawDLRWnd::OnServerTimeout(UINT code) {
    // An answer arriving after the stop must not start a new retry.
    if (!Running) return;
    CLogWindowBase::OnServerTimeout(code);
    // Comes after the base has reacted: if a read is running by then, ScheduleRebind leaves it
    // alone.
    ScheduleRebind();
}

void CDrawDLRWnd::OnServerError(UINT code, long error) {
    if (!Running) return;
    CLogWindowBase::OnServerError(code, error);
    ScheduleRebind();
}

void CDrawDLRWnd::OnServerReply(UINT code, UINT param1, UINT result, const CString& text) {
    if (!Running) return;
    // Taken before the base handles the reply, which may replace the session.
    const bool reused = Net.sessionReused;
    CLogWindowBase::OnServerReply(code, param1, result, text);
    if (code != GetRowsRequestCode() || result == 5) return;
    if (result == 1) {
        // An accepted request lets the next refusal be logged again.
        RefusalSaid = false;
        return;
    }
    // A kept session refused is replaced at once by the base.
    if (reused || LoadRunning) return;
    const CString server = Net.ServerName(NetworkServer);
    CString shown;
    shown.Format(u"The server '%s' refused the data request (answer %u)", server.GetString(), result);
    DeleteAllRows();
    AddStatusRow(shown);
    // The exchange sets the flag and gives its old value, so only the first of several refusals in
    // a row is logged; the list shows each one.
    if (!std::exchange(RefusalSaid, true)) viewernet::LogNetClient(shown);
    if (!IsPassingRefusal(result)) return;
    // The session must be dropped before the retry, so that the window logs on again instead of
    // repeating the refused one.
    ForgetSession();
    ScheduleRebind();
}

void CDrawDLRWnd::ScheduleRebind() {
    if (LoadRunning || !Net.channel) return;
    Net.ScheduleRetry();
    // The screen's timer drives the wait: its service reaches LoadStep, which passes to RebindStep
    // while a retry is set.
    if (Screen) Screen->RegisterTimedObject(this, false);
}

bool CDrawDLRWnd::RebindStep() {
    if (!Net.TakeDueRetry()) return false;
    CReportCtrl* control = GetControl();
    // Taken now because LoadData deletes all rows, the failure text in the first one included.
    const CString shown = control && control->GetItemCount() > 0 ? control->GetItemText(0, 0) : CString();
    if (!LoadData()) {
        // A read that could not start begins the next pause, so the attempts go on.
        ScheduleRebind();
        return false;
    }
    // The failure stays in the list until the server answers.
    if (!shown.IsEmpty()) {
        DeleteAllRows();
        AddStatusRow(shown);
    }
    return true;
}
