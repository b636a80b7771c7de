// Historical-log window: the load from the project's own log, one row per
// service of the screen's timer, and the rows it makes.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawHisLogWnd.h"

#include "platform/mfc/OleDateTime.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/DrawHisLogWndSql.h"
#include "runtime/drawing/viewers/DrawHisLogWndStrings.h"
#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/InMemoryDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/shell/dialogs/DBFilter.h"

#include <atomic>

// Loads the historical log into the report control a little at a time. LoadData clears the rows,
// opens the engine and starts the query; each LoadStep then reads one record and passes it to
// AddLogRow, until the records or the row limit run out and EndLoad stops the timer service.
// AddLogRow groups the events of a transaction under one root row, with Rows mapping keys to tree
// nodes and LastTimedRoot marking where the next dated root goes. Rows from a network server enter
// through the same AddLogRow. The filter dialog changes the query state and starts a new load.
CString logwnd::SqlErrorText(const CSQLException* e) {
    CString first = e->Message;
    if (first.IsEmpty()) first = ComErrorText(CString(), HRESULT(e->Code));
    return first + u"\n\n" + e->Statement;
}

// A custom query wins over all filter settings. Otherwise the SELECT is built from them, and a
// client copy has its date bounds compared with the universal-time column, the same column
// LoadStep displays for it.
CString CDrawHisLogWnd::GetLoadQuery(CWdeDoc* project) const {
    if (!Query.IsEmpty()) return Query;
    return BuildHisLogQuery(project, EventType, FilterEvent, FilterUser, FilterEventTypeCol,
                            FilterEventTypeColCondition, FilterFromDate, FilterToDate, SortBy, FilterUniqueID,
                            IsClientCopy());
}

bool CDrawHisLogWnd::LoadData() {
    // Tested before anything is deleted, so a refused load leaves the rows already shown in place.
    if (!IsVisibleInChain() || RefusedWhileLoading()) return false;
    DeleteAllRows();
    RowsRead = 0;
    // Another station's log is read through its network server.
    if (!NetworkServer.IsEmpty()) return StartNetworkLoad();

    CWdeDoc* project = GetProjectDoc();
    IHistoryViewerProject* link = GetHistoryViewerProject();
    // With a child project named, the window never falls back to the parent's log: without a link
    // or a project the result is null and the load ends at the next test.
    if (!Project.IsEmpty()) project = link && project ? link->GetChildProject(project, Project) : nullptr;
    if (!project) return false;

    const HisLogSqlNames names = GetHisLogSqlNames(project);
    if (!Database) Database = std::make_unique<CSQLDatabase>();
    // Kept for the whole load, because LoadStep and EndLoad run later and must treat the engine
    // the load was started with.
    LoadUsesImdb = names.UseIMDB;
    if (!names.UseIMDB) {
        // A file connection stays open after a load, so a later load skips the lookup and the
        // open.
        if (!Database->IsOpen) {
            CString password;
            const CString file = link ? link->GetHisLogConnection(project, password) : CString();
            if (file.IsEmpty() || !Database->OpenSQLCE(file, password)) {
                GetGlobalData().LogDBMSText(FormatResourceString(IDS_DBMS_OPEN_ERROR, file), LOG_COLOUR_ALARM);
                return false;
            }
        }
    } else {
        if (!Imdb && link) Imdb.reset(link->CreateImdbConnection());
        if (!Imdb) {
            GetGlobalData().LogDBMSText(FormatResourceString(IDS_DBMS_OPEN_ERROR, CString(u"IMDB")), LOG_COLOUR_ALARM);
            return false;
        }
        // The database only borrows the handle; Imdb goes on owning the connection, and EndLoad
        // has to clear the handle before it releases it.
        Database->ImdbHandle = Imdb.get();
    }
    // Set before the rows arrive, so that string references in them are resolved against the
    // project whose log is read, which may be a child.
    LoadProject = project;
    return StartRowsLoad(GetLoadQuery(project));
}

// Ends the load on success, on error and when the connection has gone. Only the in-memory engine
// is released here; a file database stays open for the next load.
void CDrawHisLogWnd::EndLoad() {
    LoadRunning = 0;
    if (Screen) Screen->UnregisterTimedObject(this);
    if (LoadUsesImdb) {
        // The order matters: the recordset goes first, then the borrowed handle is cleared, and
        // only then is the connection it points to destroyed.
        Recordset.reset();
        if (Database) Database->ImdbHandle = nullptr;
        Imdb.reset();
    }
}

// One service of the timer: returns true when a row was read and more may follow, false when the
// load is over or was not running.
bool CDrawHisLogWnd::LoadStep() {
    if (!LoadRunning) return false;
    if (!NetworkServer.IsEmpty()) return NetworkLoadStep();
    // Checked on each step, since the connection may have been closed between two timer services;
    // the two engines show an open state in different ways.
    const bool open = Database && Recordset && (LoadUsesImdb ? Database->ImdbHandle != nullptr : Database->IsOpen != 0);
    if (!open) {
        EndLoad();
        return false;
    }
    try {
        // RowsRead counts the rows already taken, so with MaxCount 100 the hundredth record passes
        // as 99 + 1 and the next one ends the load.
        if (Recordset->MoveNext() && RowsRead + 1 <= MaxCount) {
            ++RowsRead;
            CString cells[HISLOG_COL_COUNT];
            // Recordset fields are numbered from 1 and the log columns from 0. The SELECT takes
            // every column, so the table's column order has to match HisLogColumn.
            for (int c = 0; c < HISLOG_COL_COUNT; ++c) cells[c] = Recordset->GetFieldValue(c + 1);
            // A client copy takes universal time, which WriteRowCells then shifts by the viewer's
            // offset; otherwise the local time is shown as stored.
            CString time = cells[IsClientCopy() ? HISLOG_COL_TIME : HISLOG_COL_LOCALTIME];
            AddLogRow(cells[HISLOG_COL_MSEC], time, cells[HISLOG_COL_USER], cells[HISLOG_COL_EVENT],
                      cells[HISLOG_COL_EVENTTEXT], cells[HISLOG_COL_DESC], cells[HISLOG_COL_DURATION],
                      cells[HISLOG_COL_EVENTNUM], cells[HISLOG_COL_COMMENT], cells[HISLOG_COL_UNIQUEID],
                      cells[HISLOG_COL_TRANSACTIONID]);
            return true;
        }
    } catch (CSQLException* e) {
        // After the report, control falls through to EndLoad, so an error ends the load and the
        // rows read before it stay.
        ReportSqlException(e);
    }
    EndLoad();
    TraceShownRows();
    return false;
}

CString CDrawHisLogWnd::ExpandStringReferences(const CString& text) {
    // The project being loaded comes first; before any load has set it, the window's own project
    // is used.
    return logwnd::ExpandStringReferences(text, LoadProject ? LoadProject : GetProjectDoc());
}

bool CDrawHisLogWnd::GetRowKeys(int item, DWORD& uniqueId, DWORD& transactionId) const {
    for (const LogRow& row : Rows)
        if (row.item == item) {
            uniqueId = row.uniqueId;
            transactionId = row.transactionId;
            return true;
        }
    return false;
}

// Returns an index into Rows, not a control item or a node. Both keys must match, and the first
// match wins.
int CDrawHisLogWnd::FindTransactionRow(DWORD uniqueId, DWORD transactionId) {
    for (size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].uniqueId == uniqueId && Rows[i].transactionId == transactionId) return static_cast<int>(i);
    return -1;
}

namespace {

// A text without digits gives 0, which as a transaction id means that the record belongs to no
// transaction.
DWORD ReadKey(const CString& text) { return static_cast<DWORD>(viewersql::ReadNumber(text)); }

// The event is recognised by comparing its text with the string resources, so a log written with
// other event texts gets no image (-1).
int EventImage(const CString& event) {
    if (event == LoadStringResource(30000)) return 1;
    if (event == LoadStringResource(30003)) return 2;
    return -1;
}

}  // namespace

// Adds one record to the tree. An opening event makes or fills the root row of its transaction;
// another event goes below that root, and a placeholder root is made first if there is none. With
// FlatGrid the later events become root rows too.
void CDrawHisLogWnd::AddLogRow(const CString& msec, CString& time, const CString& user, const CString& event,
                               const CString& eventText, const CString& description, const CString& duration,
                               const CString& eventNum, const CString& comment, const CString& uniqueIdText,
                               const CString& transactionIdText) {
    CReportCtrl* control = GetControl();
    if (!control) return;
    const CString text = ExpandStringReferences(eventText);
    const DWORD uniqueId = ReadKey(uniqueIdText), transactionId = ReadKey(transactionIdText);
    const CString alarmOn = LoadStringResource(30000), messageOn = LoadStringResource(30003);
    // An opening event is one whose text equals string 30000 or 30003; the others are treated as
    // later events of a transaction.
    const bool opening = event == alarmOn || event == messageOn;
    HREPORTNODE parent = RCTI_ROOT;
    // Under an event filter the opening records may be absent from the result, so no grouping is
    // tried and each record gets a root row of its own.
    if (transactionId != 0 && FilterEvent.IsEmpty()) {
        int found = FindTransactionRow(uniqueId, transactionId);
        if (found >= 0 && opening) {
            // The transaction's opening row was made as a placeholder by a
            // later event read first: this record fills it in.
            const int item = Rows[found].item;
            control->SetItemText(item, HISLOG_FIELD_TEXT, text);
            ReportItemInfo info;
            info.mask = RCIF_IMAGE;
            info.item = item;
            info.subItem = HISLOG_FIELD_TEXT;
            info.image = EventImage(event);
            control->SetItem(&info);
            WriteRowCells(item, msec, time, user, event, description, duration, eventNum, comment);
            const HREPORTNODE node = Rows[found].node;
            // Now that the row has its own time, it moves up from the waiting rows to just below
            // the last dated root, or to the top if it is the first. Its children stay with it.
            if (const ReportTreeNode* n = control->GetTreeNode(node); n && n->parent == RCTI_ROOT) {
                control->MoveTreeItem(node, LastTimedRoot ? LastTimedRoot : RCTI_FIRST);
                LastTimedRoot = node;
            }
            return;
        }
        // Example, newest first: event 30004 of transaction 7 at 10:05 is read before its opening
        // 30003 at 10:00. The first record makes a placeholder root and a child below it; the
        // second finds the placeholder, writes 10:00 into it and moves it among the dated roots.
        if (found < 0 && !opening) {
            // The nested call rewrites time into its displayed form. Without this copy the child
            // row would parse an already formatted, possibly shifted text.
            const CString received = time;
            const CString placeholder = event == LoadStringResource(30004) ? messageOn : alarmOn;
            MakingPlaceholder = true;
            // The nested call passes an opening event, so it skips this branch and can't recurse
            // again. The flag makes it append the row at the end and leave LastTimedRoot alone.
            AddLogRow(msec, time, user, placeholder, eventText, description, duration, eventNum, comment, uniqueIdText,
                      transactionIdText);
            MakingPlaceholder = false;
            time = received;
            found = FindTransactionRow(uniqueId, transactionId);
        }
        if (found >= 0 && !opening) parent = Rows[found].node;
    }
    // Done after the placeholder step, so a flat grid still gets the opening row; only the nesting
    // is dropped.
    if (FlatGrid) parent = RCTI_ROOT;

    ReportItemInfo info;
    info.mask = RCIF_TEXT | RCIF_DATA | RCIF_IMAGE;
    info.text = const_cast<LPTSTR>(text.GetString());
    info.image = EventImage(event);
    info.data = uniqueId;
    const bool timedRoot = parent == RCTI_ROOT && !MakingPlaceholder;
    // Children and placeholders are appended in reading order. A dated root goes right after the
    // previous dated one, which keeps it above the placeholders still waiting at the end.
    const HREPORTNODE after = !timedRoot ? RCTI_LAST : LastTimedRoot ? LastTimedRoot : RCTI_FIRST;
    const HREPORTNODE node = control->InsertTreeItem(&info, parent, after);
    const ReportTreeNode* treeNode = node ? control->GetTreeNode(node) : nullptr;
    if (!treeNode) return;
    if (timedRoot) LastTimedRoot = node;
    // Stored only after the insert succeeded, so each entry refers to a node the control has
    // returned.
    Rows.push_back(LogRow{node, treeNode->item, uniqueId, transactionId});
    WriteRowCells(treeNode->item, msec, time, user, event, description, duration, eventNum, comment);
}

// Fills fields 1 to 7 of a row; the text in field 0 is set by the caller. The time argument is
// changed in place to the displayed form.
void CDrawHisLogWnd::WriteRowCells(int item, const CString& msec, CString& time, const CString& user,
                                   const CString& event, const CString& description, const CString& duration,
                                   const CString& eventNum, const CString& comment) {
    CReportCtrl* control = GetControl();
    COleDateTime date;
    // A text that doesn't parse as a date is shown as it came and isn't recorded as the row's
    // time.
    const bool isTime = date.ParseDateTime(time.GetString(), 0, LANG_USER_DEFAULT) != FALSE;
    if (isTime) {
        // In these two cases the time is shifted by the viewer's offset in minutes, before it is
        // formatted and remembered, so both agree.
        if (IsClientCopy() || !NetworkServer.IsEmpty()) {
            date += COleDateTimeSpan(0, 0, ViewerTimeOffsetMinutes(), 0);
        }
        SYSTEMTIME st{};
        if (date.GetAsSystemTime(st)) time = FormatSystemTime(st, FormatDateTime);
        RememberRowTime(item, date.m_dt, msec);
    }
    // A row that holds a text in place of a time ("No Messages") has no
    // milliseconds to show.
    if (isTime || !msec.IsEmpty()) AppendMilliseconds(time, msec);
    // The duration is a count of seconds: "125" becomes 2 minutes 5 seconds, and an empty text
    // becomes zero.
    const COleDateTimeSpan span(0, 0, 0, viewersql::ReadNumber(duration));
    const CString durationText = ::FormatDuration(span, FormatDuration, LoadStringResource(IDS_DURATION_FORMAT));
    const CString* cells[] = {&time, &user, &event, &description, &durationText, &eventNum, &comment};
    // The array follows HisLogField from HISLOG_FIELD_TIME on, hence i + 1; reordering either one
    // puts texts into the wrong columns.
    for (int i = 0; i < 7; ++i) control->SetItemText(item, i + 1, *cells[i]);
}

// ---- another station's log ----------------------------------------------------------------

void CDrawHisLogWnd::DeleteAllRows() {
    CLogWindowBase::DeleteAllRows();
    Rows.clear();
    LastTimedRoot = 0;
}

CString CDrawHisLogWnd::BuildRowsRequestText() const {
    CString text;
    // %f writes six decimals of a day, steps of about 0.086 s; DateCondition rounds a bound back
    // to the whole second.
    text.Format(u"%u|%s|%s|%s|%u|%f|%f|%s|%lu", unsigned(EventType), FilterEvent.GetString(), FilterUser.GetString(),
                FilterEventTypeCol.GetString(), unsigned(FilterEventTypeColCondition), double(FilterFromDate.m_dt),
                double(FilterToDate.m_dt), SortBy.GetString(), static_cast<unsigned long>(FilterUniqueID));
    return text;
}

void CDrawHisLogWnd::AddRecordRow(const CString& record) {
    std::vector<CString> f = viewernet::SplitFields(record, 11);
    AddLogRow(f[1], f[0], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]);
}

// ---- the Filter command -------------------------------------------------------------------

void CDrawHisLogWnd::ShowFilterDialog() {
    if (RefuseFilterOnClientCopy()) return;
    CDBFilter dialog(0);
    dialog.m_strEventType = FilterEvent;
    dialog.m_strUser = FilterUser;
    dialog.m_fromDate = FilterFromDate;
    dialog.m_toDate = FilterToDate;
    dialog.m_strSortBy = SortBy;
    dialog.m_nSeverity = static_cast<int>(viewersql::ReadNumber(FilterEventTypeCol));
    dialog.m_nSeverityConditionIndex = FilterEventTypeColCondition;
    dialog.m_bDatesInUtc = NetworkServer.IsEmpty() ? 0 : 1;
    const HisLogSqlNames names = GetHisLogSqlNames(GetProjectDoc());
    for (int column :
         {HISLOG_COL_TIME, HISLOG_COL_MSEC, HISLOG_COL_LOCALTIME, HISLOG_COL_USER, HISLOG_COL_EVENT,
          HISLOG_COL_EVENTNUM, HISLOG_COL_DESC, HISLOG_COL_EVENTTEXT, HISLOG_COL_COMMENT, HISLOG_COL_DURATION})
        dialog.m_sortByChoices.push_back(names.Columns[column]);
    // Resource strings that are empty are left out of the list of event types.
    for (UINT id = 30000; id <= 30008; ++id)
        if (const CString text = LoadStringResource(id); !text.IsEmpty()) dialog.m_eventTypeChoices.push_back(text);
    // Nothing has been changed up to here, so leaving the dialog without OK keeps the filters and
    // the shown rows.
    if (RunFilterDialog(dialog) != IDOK) return;
    FilterEvent = dialog.m_strEventType;
    FilterUser = dialog.m_strUser;
    FilterFromDate = dialog.m_fromDate;
    FilterToDate = dialog.m_toDate;
    SortBy = dialog.m_strSortBy;
    FilterEventTypeCol.Format(u"%u", static_cast<unsigned>(dialog.m_nSeverity));
    const int condition = dialog.m_nSeverityConditionIndex;
    // The condition must stay within the four HISLOG_EVNUM values; an index outside 0 to 3, such
    // as -1 for no selection, means no condition.
    FilterEventTypeColCondition = static_cast<BYTE>(condition >= 0 && condition <= 3 ? condition : 0);
    // Must come before LoadData: GetLoadQuery returns a non-empty custom query and would ignore
    // the new filters.
    Query.Empty();
    LoadData();
}

// ---- starting column widths ---------------------------------------------------------------

namespace {

// A late time of day with two-digit fields: as wide as a time gets.
SYSTEMTIME WideTime() {
    SYSTEMTIME t{};
    t.wYear = 2028, t.wMonth = 12, t.wDay = 28, t.wHour = 23, t.wMinute = 58, t.wSecond = 58;
    return t;
}

}  // namespace

// Times, durations, numbers, users and qualities get what their texts need;
// the free texts keep the control's default and share the rest.
int CDrawHisLogWnd::GetDefaultFieldWidth(int kind) {
    CString time = FormatSystemTime(WideTime(), FormatDateTime);
    // Three wide digits stand for the milliseconds, since the cells show them after the time.
    AppendMilliseconds(time, u"888");
    switch (kind) {
    case HISLOG_FIELD_TIME: return FittedFieldWidth(kind, {time});
    case HISLOG_FIELD_USER: return FittedFieldWidth(kind, {CString(u"Administrator")});
    case HISLOG_FIELD_EVENT: return FittedFieldWidth(kind, {LoadStringResource(30007), LoadStringResource(30004)});
    case HISLOG_FIELD_DURATION:
        // The sample uses the window's own duration format, so the width follows that setting.
        return FittedFieldWidth(kind, {::FormatDuration(COleDateTimeSpan(0, 23, 58, 58), FormatDuration,
                                                        LoadStringResource(IDS_DURATION_FORMAT))});
    case HISLOG_FIELD_EVENTNUM: return FittedFieldWidth(kind, {CString(u"88888")});
    default: return CListWindowFrame::GetDefaultFieldWidth(kind);
    }
}

// The texts, descriptions and comments give up room before a time, a user
// or a number is cut.
bool CDrawHisLogWnd::IsFreeTextField(int kind) {
    return kind == HISLOG_FIELD_TEXT || kind == HISLOG_FIELD_DESC || kind == HISLOG_FIELD_COMMENT;
}
