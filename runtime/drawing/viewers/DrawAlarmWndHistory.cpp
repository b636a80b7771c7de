// Alarm window: the history of the selected alarm. Its logged events come
// from the project's historical log (the historical-log window's query on
// the alarm table) or from the server's log (request 1012) and become child
// rows of the alarm's row: one per occurrence, with its acknowledge, off and
// reset events under it. The command runs to its end on the screen's thread.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawAlarmWnd.h"

#include "platform/mfc/OleDateTime.h"
#include "platform/ui/WinUser.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/drawing/viewers/DrawHisLogWndProject.h"
#include "runtime/drawing/viewers/DrawHisLogWndSql.h"
#include "runtime/drawing/viewers/DrawHisLogWndStrings.h"
#include "runtime/drawing/viewers/LogWindowBase.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/InMemoryDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ValueFormat.h"

#include <memory>

namespace {

// Resource ids of the event names. An event arrives as text, so it is recognised by comparing it
// with these strings. The two On events open an occurrence; any other event is placed under one
// when it has a transaction id.
enum : UINT {
    kAlarmOn = 30000,
    kAlarmOff = 30001,
    kAlarmAck = 30002,
    kMessageOn = 30003,
    kMessageOff = 30004,
    kAlarmReset = 30007
};

// A reply that never comes ends the wait after this long, beyond the
// channel's own time-out.
constexpr DWORD kHistoryWaitLimitMs = 60000;

bool Is(const CString& event, UINT id) { return event == LoadStringResource(id); }

// Gives 0 both for a failed read and for a row without data, so callers can treat 0 as no key. An
// alarm's row holds the alarm's key here, a history row its transaction id.
DWORD ItemData(CReportCtrl& control, int item) {
    ReportItemInfo info;
    info.mask = RCIF_DATA;
    info.item = item;
    return control.GetItem(&info) ? static_cast<DWORD>(info.data) : 0;
}

}  // namespace

// Having no single alarm row selected is not an error and returns TRUE; FALSE comes back only when
// LoadLocalHistory cannot open its database. Old history rows are deleted before new ones are
// asked for, so a request that brings nothing leaves the alarm without history rows.
BOOL CDrawAlarmWnd::GetSelHistory() {
    RegisterLogWindowStrings();
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // The destructor puts the old cursor back on every return path below.
    struct Restore {
        HCURSOR cursor;
        ~Restore() { SetCursor(cursor); }
    } restore{old};
    if (!Control.GetSafeHwnd() || Control.GetSelectedItems(nullptr, 0) != 1) return TRUE;
    const int item = Control.GetNextSelectedItem(-1);
    if (item < 0 || IsChildRow(item)) return TRUE;
    const DWORD data = ItemData(Control, item);
    if (!data) return TRUE;
    // History rows hang on a tree node, so the item number is turned into its node before anything
    // is added.
    const structITEM* stored = Control.GetItemStruct(item, 0, 0);
    const HREPORTNODE alarm = stored ? stored->treeNode : 0;
    if (!alarm) return TRUE;
    // A second run shows the same rows once.
    for (const ReportTreeNode* n = Control.GetTreeNode(alarm); n && n->firstChild; n = Control.GetTreeNode(alarm))
        Control.DeleteTreeItem(n->firstChild);

    if (IsNetworkSource()) {
        if (!Net.channel || !Net.loggedOn) return TRUE;
        // Cleared before sending, or rows left from an earlier reply would end the wait at once.
        Net.historyText.Empty();
        Net.historyReady = false;
        Net.historyAlarmId = data;
        SendHistoryRequest();
        const DWORD start = GetTickCount();
        // Ends when rows are ready, when OnHistoryReply reports an answer without rows, when the
        // channel is gone or at the time limit. The unsigned difference stays right when the tick
        // counter wraps: start 0xFFFFFFF0 and now 0x10 give 32 ms.
        while (Net.historyWaiting && !Net.historyReady && Net.channel && GetTickCount() - start < kHistoryWaitLimitMs) {
            Net.channel->Pump();
            // The flags are tested again because Pump may have changed them; a finished reply is
            // not held up by another sleep.
            if (Net.historyWaiting && !Net.historyReady) Sleep(5);
        }
        Net.historyWaiting = false;
        if (!Net.historyReady) return TRUE;
        // The rows: records up to U+0002, the rest a last one.
        CString record;
        for (int pos = 0; viewernet::NextRecord(Net.historyText, pos, record);) AddServerHistoryRecord(alarm, record);
        Net.historyText.Empty();
        Net.historyReady = false;
        Control.Expand(alarm, 1);
        return TRUE;
    }
    CAlarmThresholdObject* threshold = RowThreshold(item);
    if (!threshold) return TRUE;
    // The log is searched by the alarm's unique id, not by the handle that the row holds.
    const BOOL opened = LoadLocalHistory(alarm, threshold->GetState().uniqueId);
    Control.Expand(alarm, 1);
    return opened;
}

// Reads at most MaxCount rows and passes each to AddHistoryRow. FALSE means that the database
// could not be opened; a failing query is logged and still returns TRUE, with the rows read so far
// kept.
BOOL CDrawAlarmWnd::LoadLocalHistory(HREPORTNODE alarm, DWORD uniqueId) {
    CWdeDoc* project = GetProjectDoc();
    IHistoryViewerProject* link = GetHistoryViewerProject();
    const HisLogSqlNames names = GetHisLogSqlNames(project);
    CSQLDatabase database;
    std::unique_ptr<IInMemoryDatabase> imdb;
    if (names.UseIMDB) {
        if (link) imdb.reset(link->CreateImdbConnection());
        if (!imdb) {
            GetGlobalData().LogDBMSText(FormatResourceString(IDS_DBMS_OPEN_ERROR, CString(u"IMDB")), LOG_COLOUR_ALARM);
            return FALSE;
        }
        database.ImdbHandle = imdb.get();
    } else {
        CString password;
        const CString file = link ? link->GetHisLogConnection(project, password) : CString();
        if (file.IsEmpty() || !database.OpenSQLCE(file, password)) {
            GetGlobalData().LogDBMSText(FormatResourceString(IDS_DBMS_OPEN_ERROR, file), LOG_COLOUR_ALARM);
            return FALSE;
        }
    }
    const bool served = IsClientCopy();
    const CString sql = CDrawHisLogWnd::BuildHisLogQuery(names, HISLOG_ALARMS, CString(), CString(), CString(),
                                                         HISLOG_EVNUM_NONE, COleDateTime(0.0), COleDateTime(0.0),
                                                         CString(), static_cast<LONG>(uniqueId), served);
    {
        // The inner block destroys the recordset before the database it reads from is closed.
        CSQLRecordset rows(&database);
        try {
            rows.Open(sql);
            for (DWORD read = 0; read < MaxCount && rows.MoveNext(); ++read) {
                // A client copy reads the time column that WriteHistoryCells later converts from
                // universal time; otherwise the local-time column is read and shown unchanged.
                // Both places must agree on this, or times would be shifted twice or not at all.
                CString time = rows.GetFieldValue(served ? HISLOG_COL_TIME + 1 : HISLOG_COL_LOCALTIME + 1);
                AddHistoryRow(alarm, rows.GetFieldValue(HISLOG_COL_MSEC + 1), time,
                              rows.GetFieldValue(HISLOG_COL_EVENT + 1), rows.GetFieldValue(HISLOG_COL_DURATION + 1),
                              rows.GetFieldValue(HISLOG_COL_UNIQUEID + 1),
                              rows.GetFieldValue(HISLOG_COL_TRANSACTIONID + 1));
            }
        } catch (CSQLException* e) {
            // What was added stays.
            GetGlobalData().LogDBMSText(logwnd::SqlErrorText(e), LOG_COLOUR_ALARM);
            CSQLException::Delete(e);
        }
    }
    // The connection belongs to imdb, which is declared after database and so is destroyed first.
    // Clearing the handle keeps database from holding a dead pointer.
    database.ImdbHandle = nullptr;
    database.Close();
    return TRUE;
}

// Asks for the alarm in Net.historyAlarmId, which must be set first. The result of Send goes into
// historyWaiting, so a failed send ends the loop in GetSelHistory at once.
void CDrawAlarmWnd::SendHistoryRequest() {
    if (!Net.channel || !Net.loggedOn) return;
    CString text;
    // Nine fields parted by bars, with only the table and the alarm id filled in. For id 42 the
    // text after the table number is "||||0|0.000000|0.000000||42".
    text.Format(u"%u|%s|%s|%s|%u|%f|%f|%s|%lu", unsigned(HISLOG_ALARMS), u"", u"", u"", 0u, 0.0, 0.0, u"",
                static_cast<unsigned long>(Net.historyAlarmId));
    // Beside the alarm requests: the refresh cycle does not wait for it.
    Net.historyWaiting = Net.channel->Send(VIEWERNET_HISLOG_ROWS, 0, MaxCount, Net.session, text, true) != FALSE;
}

void CDrawAlarmWnd::OnHistoryReply(UINT result, const CString& text) {
    // The same request is sent again and historyWaiting is not cleared here, so GetSelHistory goes
    // on waiting within its one time limit.
    if (result == 5) {
        // The server is still gathering.
        SendHistoryRequest();
        return;
    }
    // Any other result, or an empty text, ends the wait without setting historyReady, and
    // GetSelHistory then adds no rows.
    if (result == 1 && !text.IsEmpty()) {
        Net.historyText = text;
        Net.historyReady = true;
    }
    Net.historyWaiting = false;
}

void CDrawAlarmWnd::AddServerHistoryRecord(HREPORTNODE parent, const CString& record) {
    // The highest index used below is 10, hence 11 fields. The time is copied because
    // WriteHistoryCells changes it in place.
    const std::vector<CString> f = viewernet::SplitFields(record, 11);
    CString time = f[0];
    AddHistoryRow(parent, f[1], time, f[3], f[6], f[9], f[10]);
}

// Searches two levels: the occurrences under the alarm, then the events under each. An occurrence
// is tested before its own children, so for a shared transaction id the opening row is found and
// further events do not nest deeper. Returns 0 if there is none.
HREPORTNODE CDrawAlarmWnd::FindHistoryRow(HREPORTNODE alarm, DWORD transactionId) {
    const ReportTreeNode* a = Control.GetTreeNode(alarm);
    for (HREPORTNODE h = a ? a->firstChild : 0; h;) {
        const ReportTreeNode* n = Control.GetTreeNode(h);
        if (!n) break;
        if (ItemData(Control, n->item) == transactionId) return h;
        for (HREPORTNODE c = n->firstChild; c;) {
            const ReportTreeNode* cn = Control.GetTreeNode(c);
            if (!cn) break;
            if (ItemData(Control, cn->item) == transactionId) return c;
            c = cn->next;
        }
        h = n->next;
    }
    return 0;
}

void CDrawAlarmWnd::AddHistoryRow(HREPORTNODE parent, const CString& msec, CString& time, const CString& event,
                                  const CString& duration, const CString& uniqueId, const CString& transactionId) {
    (void)uniqueId;
    if (!Control.GetSafeHwnd()) return;
    const DWORD transaction = static_cast<DWORD>(viewersql::ReadNumber(transactionId));
    // Events may be read in any order. If the Off event of transaction 57 comes first, an On row
    // without a time is made and Off goes under it; when the On event of 57 is read, it fills that
    // row instead of adding another.
    const bool opening = Is(event, kAlarmOn) || Is(event, kMessageOn);
    HREPORTNODE under = parent;
    int completed = -1;
    // Without a transaction id nothing can be matched, so the event gets a row of its own directly
    // under the alarm.
    if (transaction != 0) {
        HREPORTNODE found = FindHistoryRow(parent, transaction);
        if (found && opening) {
            // The occurrence's placeholder, made by a later event read first.
            completed = Control.GetTreeNode(found)->item;
            Control.SetItemText(completed, fieldText, event);
        } else if (!found && !opening) {
            const CString received = time;
            const CString placeholder = LoadStringResource(Is(event, kMessageOff) ? kMessageOn : kAlarmOn);
            CString none;
            // This call goes only one level deep: the placeholder is an opening event, and those
            // never ask for a placeholder.
            AddHistoryRow(parent, CString(), none, placeholder, CString(), uniqueId, transactionId);
            time = received;
            found = FindHistoryRow(parent, transaction);
        }
        if (found && !opening) under = found;
    }
    int item = completed;
    if (item < 0) {
        ReportItemInfo info;
        info.mask = RCIF_TEXT | RCIF_DATA;
        info.text = const_cast<LPTSTR>(event.GetString());
        info.data = transaction;
        // The previous value is put back instead of false, so an insertion already under way keeps
        // its flag.
        const bool previous = RowInsertion;
        RowInsertion = true;
        const HREPORTNODE node = Control.InsertTreeItem(&info, under, RCTI_LAST);
        RowInsertion = previous;
        const ReportTreeNode* n = node ? Control.GetTreeNode(node) : nullptr;
        if (!n) return;
        item = n->item;
    }
    WriteHistoryCells(item, msec, time, event, duration);
}

void CDrawAlarmWnd::WriteHistoryCells(int item, const CString& msec, CString& time, const CString& event,
                                      const CString& duration) {
    // The Text cell carries the row's colours.
    ReportItemInfo colours;
    colours.mask = RCIF_TEXTCOLOR | RCIF_BACKCOLOR;
    colours.item = item;
    colours.subItem = fieldText;
    colours.textColour = static_cast<int>(TranslateColor(TextHisCol));
    colours.backColour = static_cast<int>(TranslateColor(BackHisCol));
    Control.SetItem(&colours);
    // The history of a served copy or a server is in universal time.
    if (!time.IsEmpty() && (IsClientCopy() || IsNetworkSource()))
        viewernet::ShowUniversalTime(time, RegionOf(Screen).utcOffsetMinutes);
    // Three digits, as the alarm's own row has them: ".5" would read as half
    // a second.
    if (IncludeMilliseconds && !msec.IsEmpty()) {
        // "5" becomes "005", so 5 ms after the second shows as ".005".
        CString ms = msec;
        while (ms.GetLength() < 3) ms = CString(u"0") + ms;
        time += u"." + ms;
    }
    int cell = -1;
    if (Is(event, kAlarmOn) || Is(event, kMessageOn))
        cell = fieldOn;
    else if (Is(event, kAlarmOff) || Is(event, kMessageOff))
        cell = fieldOff;
    else if (Is(event, kAlarmAck))
        cell = fieldAck;
    else if (Is(event, kAlarmReset))
        cell = fieldReset;
    // The alarm table holds these six only; another event's time shows in
    // the On cell of its own row.
    else
        cell = fieldOn;
    Control.SetItemText(item, cell, time);
    // Only an Off event ends a period, so only its row shows a duration.
    if (cell == fieldOff) Control.SetItemText(item, fieldDuration, duration);
}
