// The historical-log and trace windows' shared part: texts, script events,
// buttons and keys, the shared runs of the stored forms, the database
// teardown and the run-time start and stop.
#include "platform/platform.h"

#include "runtime/drawing/viewers/LogWindowBase.h"

#include "platform/mfc/Archive.h"
#include "platform/ui/WinUser.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/viewers/DrawHisLogWndProject.h"
#include "runtime/drawing/viewers/DrawHisLogWndStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/InMemoryDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/drawing/viewers/ViewerButtonIcons.h"
#include "runtime/shell/GlobalDrawing.h"
#include "runtime/shell/dialogs/DBFilter.h"

#include <algorithm>
#include <atomic>

using namespace drawxml;
using namespace drawarchive;

namespace {
const char16_t* LogFlag(bool value) { return value ? u"1" : u"0"; }
// Atomic, so the trace can be switched from another thread while a load is ending here.
std::atomic<bool> g_rowTrace{false};
}  // namespace

void SetLogWindowRowTrace(bool on) { g_rowTrace = on; }

// Does nothing when the trace is off or the window has no control. A header line with the row
// count comes first, then one log line per row, numbered from 1.
void CLogWindowBase::TraceShownRows() {
    CReportCtrl* control = GetControl();
    if (!g_rowTrace || !control) return;
    CString name, line;
    GetName(name);
    const int rows = control->GetRowCount();
    line.Format(u"%s: %d rows", name.GetString(), rows);
    GetGlobalData().LogSystemText(line, LOG_COLOUR_NORMAL);
    for (int r = 0; r < rows; ++r) {
        // GetRowItem turns the display row into its item, so the trace follows the order on
        // screen, not the order of insertion. The trailing line break is cut because each row is
        // logged as a line of its own.
        CString cells = control->GetItemAsText(control->GetRowItem(r), u'\t');
        cells.TrimRight(u"\r\n");
        line.Format(u"%s row %d: %s", name.GetString(), r + 1, cells.GetString());
        GetGlobalData().LogSystemText(line, LOG_COLOUR_NORMAL);
    }
}

namespace logwnd {

// Replaces whatever the vector held, captions and show flags included. The bar code indexes
// Buttons with LOGWND_BUTTON_REFRESH (0) and LOGWND_BUTTON_FILTER (1) without a range check, so
// both entries must exist before it runs.
void InitButtons(std::vector<ListButtonSetting>& buttons) { buttons.assign(2, ListButtonSetting{}); }

// Scans once from left to right. A replaced value goes straight to the output and is not scanned
// again, so a project string that itself contains "$(7)" keeps it as text. With a null project all
// references stay as written.
CString ExpandStringReferences(const CString& text, CWdeDoc* project) {
    const std::u16string& s = text.Str();
    if (s.find(u"$(") == std::u16string::npos) return text;
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == u'$' && i + 1 < s.size() && s[i + 1] == u'(') {
            const size_t close = s.find(u')', i + 2);
            if (close != std::u16string::npos) {
                CString value;
                const CString id(s.substr(i + 2, close - i - 2));
                if (project && GetCommandHost().GetStringFromID(project, id, value)) {
                    out += value.Str();
                    i = close + 1;
                    continue;
                }
            }
        }
        // Reached for ordinary characters and for a "$(" that has no closing bracket or no known
        // id. Just one character is copied, so the scan goes on inside the failed reference: in
        // "$(x$(5)" the id "x$(5" is tried first, then "5".
        out += s[i++];
    }
    return CString(out);
}

}  // namespace logwnd

CLogWindowBase::CLogWindowBase() = default;
CLogWindowBase::CLogWindowBase(const RECT& rect) : CListWindowFrame(rect) {}

// The order matters: the network session and the timer let go of the window first, then the
// recordset goes before the database it was opened on. The in-memory handle is taken out of the
// database before Close, and its owner Imdb is released last.
CLogWindowBase::~CLogWindowBase() {
    if (Net.bound) DisconnectNetworkServer();
    if (Screen) Screen->UnregisterTimedObject(this);
    Recordset.reset();
    if (Database) {
        Database->ImdbHandle = nullptr;
        Database->Close();
    }
    Database.reset();
    Imdb.reset();
}

// defaultPositions must hold at least fieldCount entries. Existing column captions and widths are
// reset too. EnabledBits has one bit per button, so 0x3 covers bits 0 and 1.
void CLogWindowBase::InitLogDefaults(const int* defaultPositions, int fieldCount) {
    Columns.assign(fieldCount, ListColumnSetting{});
    for (int i = 0; i < fieldCount; ++i) Columns[i].position = defaultPositions[i];
    logwnd::InitButtons(Buttons);
    EnabledBits = 0x3;
}

// Takes over settings only. The query and filter state, the database connection and the network
// session are left out, so the copy has to load its rows itself.
void CLogWindowBase::CopyLogFrom(const CLogWindowBase& source) {
    CopyFrameFrom(source);
    IncludeMilliseconds = source.IncludeMilliseconds;
    Project = source.Project;
    MaxCount = source.MaxCount;
    NetworkServer = source.NetworkServer;
    BackupServer = source.BackupServer;
}

CString CLogWindowBase::GetDefaultButtonCaption(int button) const {
    return LoadStringResource(button == LOGWND_BUTTON_FILTER ? IDS_VIEWER_FILTER : IDS_VIEWER_REFRESH);
}

// On false the ids are left untouched, so a caller must not read them for a disabled button.
bool CLogWindowBase::GetButtonIcons(int button, bool enabled, UINT (&ids)[3]) const {
    if (!enabled) return false;
    const UINT* set = button == LOGWND_BUTTON_FILTER ? viewericons::kFilter : viewericons::kRefresh;
    for (int i = 0; i < 3; ++i) ids[i] = set[i];
    return true;
}

int CLogWindowBase::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = LoadStringResource(GetTypeTextId());
    return GetStateImage();
}

// An unnamed window gets its type text followed by its object number, so number 7 yields the type
// text with "7" appended. The Name member itself stays empty.
void CLogWindowBase::GetName(CString& name) {
    name = Name;
    if (name.IsEmpty()) name = LoadStringResource(GetTypeTextId()) + CString(plat::Format(u"%d", ObjectNumber));
}

BOOL CLogWindowBase::GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) {
    // The base is asked without the variable handlers, so that they can be appended below, after
    // this class's two events. They are not added to count here, which grows by two for Refresh
    // and Filter.
    const BOOL base = CDrawObj::GetEventPrototypes(list, count, FALSE);
    list.AddTail(CString(u"Sub OnRefresh(bRet As Boolean) '#Handles Optional"));
    list.AddTail(CString(u"Sub OnFilter(bRet As Boolean) '#Handles Optional"));
    if (count) *count += 2;
    if (withVariables && Script)
        if (IDrawScriptHost* host = GetDrawScriptHost()) host->GetVariableHandlerPrototypes(*Script, list);
    return base;
}

// The texts are the map's keys with empty values, so equal texts share one entry. The set of
// fields must match ReplaceTextStrings: a text listed in just one of the two would be offered but
// not replaced, or the reverse.
void CLogWindowBase::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    for (const ListColumnSetting& c : Columns)
        if (!c.caption.IsEmpty()) map.SetAt(c.caption, CString());
    for (const ListButtonSetting& b : Buttons)
        if (!b.caption.IsEmpty()) map.SetAt(b.caption, CString());
    for (const CString* text : {&Project, &NetworkServer, &BackupServer})
        if (!text->IsEmpty()) map.SetAt(*text, CString());
}

void CLogWindowBase::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    for (ListColumnSetting& c : Columns) ReplaceFromMap(map, c.caption);
    for (ListButtonSetting& b : Buttons) ReplaceFromMap(map, b.caption);
    for (CString* text : {&Project, &NetworkServer, &BackupServer}) ReplaceFromMap(map, *text);
}

// ---- the stored forms' shared runs --------------------------------------------------------

void CLogWindowBase::SerializeXMLHead(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        StoreXMLHead(ar, nullptr);
        return;
    }
    ReadXMLType(ar);
    ReadFramedBorder(ar, {u"type"}, Border);
}

// keys[i] names the attributes of Columns[i], so Columns must already have at least count entries.
// When reading, a missing "style" element leaves all these settings as they were.
void CLogWindowBase::SerializeXMLStyle(markup::CMarkupArchive& ar, const char16_t* const* keys, int count) {
    if (ar.IsStoring()) {
        ar.AddElem(u"style");
    } else if (!ar.FindElem(u"style")) {
        return;
    }
    SerializeXMLColumns(ar, keys, count);
    if (ar.IsStoring())
        ar.SetAttrib(u"IncludeMilliseconds", FlagText(IncludeMilliseconds));
    else
        ReadBool(ar, u"IncludeMilliseconds", IncludeMilliseconds);
    SerializeXMLWidths(ar, keys, count);
    SerializeXMLBarFlags(ar);
    SerializeXMLBarRest(ar);
}

void CLogWindowBase::StoreXMLExecution(markup::CMarkupArchive& ar, const char16_t* sourceKey, const CString& source) {
    ar.AddElem(u"Execution");
    ar.SetAttrib(u"Project", Project);
    ar.SetAttrib(sourceKey, source);
    ar.SetAttrib(u"MaxCount", U(MaxCount));
    ar.SetAttrib(u"NetworkServer", NetworkServer);
    ar.SetAttrib(u"BackupServer", BackupServer);
}

// Without the element nothing is changed, source included. With it the texts are overwritten,
// while MaxCount passes its present value as the fallback for an attribute that gives no number.
bool CLogWindowBase::ReadXMLExecution(markup::CMarkupArchive& ar, const char16_t* sourceKey, CString& source) {
    if (!ar.FindElem(u"Execution")) return false;
    Project = ar.GetAttrib(u"Project");
    source = ar.GetAttrib(sourceKey);
    MaxCount = ParseUnsigned(ar.GetAttrib(u"MaxCount"), MaxCount);
    NetworkServer = ar.GetAttrib(u"NetworkServer");
    BackupServer = ar.GetAttrib(u"BackupServer");
    return true;
}

void CLogWindowBase::SerializeXMLColumns(markup::CMarkupArchive& ar, const char16_t* const* keys, int count) {
    if (ar.IsStoring()) {
        // Two loops, so that all captions are written before the first position. A key "X" gives
        // the attribute "X" for the caption and "XPos" for the position; SerializeXMLWidths adds
        // "XWidth".
        for (int i = 0; i < count; ++i) ar.SetAttrib(keys[i], Columns[i].caption);
        for (int i = 0; i < count; ++i) ar.SetAttrib(CString(keys[i]) + u"Pos", D(Columns[i].position));
        return;
    }
    for (int i = 0; i < count; ++i) {
        Columns[i].caption = ar.GetAttrib(keys[i]);
        Read(ar, (CString(keys[i]) + u"Pos").GetString(), Columns[i].position);
    }
}

void CLogWindowBase::SerializeXMLWidths(markup::CMarkupArchive& ar, const char16_t* const* keys, int count) {
    for (int i = 0; i < count; ++i) {
        const CString key = CString(keys[i]) + u"Width";
        if (ar.IsStoring())
            ar.SetAttrib(key, D(Columns[i].width));
        else
            Read(ar, key.GetString(), Columns[i].width);
    }
}

void CLogWindowBase::SerializeXMLBarFlags(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.SetAttrib(u"AutoLayout", LogFlag(AutoLayout));
        ar.SetAttrib(u"ShowControl", LogFlag(ShowControl));
        ar.SetAttrib(u"Clickable", LogFlag(Clickable));
        ar.SetAttrib(u"IconBtn", LogFlag(IconButtons));
        ar.SetAttrib(u"Refresh", LogFlag(Buttons[LOGWND_BUTTON_REFRESH].show));
        return;
    }
    ReadBool(ar, u"AutoLayout", AutoLayout);
    ReadBool(ar, u"ShowControl", ShowControl);
    ReadBool(ar, u"Clickable", Clickable);
    ReadBool(ar, u"IconBtn", IconButtons);
    ReadBool(ar, u"Refresh", Buttons[LOGWND_BUTTON_REFRESH].show);
}

void CLogWindowBase::SerializeXMLBarRest(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.SetAttrib(u"Filter", LogFlag(Buttons[LOGWND_BUTTON_FILTER].show));
        ar.SetAttrib(u"Size", U(BarSize));
        ar.SetAttrib(u"Pos", U(BarPos));
        ar.SetAttrib(u"RefreshTxt", Buttons[LOGWND_BUTTON_REFRESH].caption);
        ar.SetAttrib(u"FilterTxt", Buttons[LOGWND_BUTTON_FILTER].caption);
        return;
    }
    ReadBool(ar, u"Filter", Buttons[LOGWND_BUTTON_FILTER].show);
    Read(ar, u"Size", BarSize);
    Read(ar, u"Pos", BarPos);
    // Clamped right after reading, before the layout can use a size or side out of range.
    ClampBar();
    Buttons[LOGWND_BUTTON_REFRESH].caption = ar.GetAttrib(u"RefreshTxt");
    Buttons[LOGWND_BUTTON_FILTER].caption = ar.GetAttrib(u"FilterTxt");
}

// The binary form has no keys, so the order is the format: six flags, size, side, two captions.
// The storing and the loading list must be changed together, or older files read shifted values.
void CLogWindowBase::SerializeBar(CArchive& ar) {
    ListButtonSetting& refresh = Buttons[LOGWND_BUTTON_REFRESH];
    ListButtonSetting& filter = Buttons[LOGWND_BUTTON_FILTER];
    if (ar.IsStoring()) {
        for (bool b : {AutoLayout, ShowControl, Clickable, IconButtons, refresh.show, filter.show}) StoreBool(ar, b);
        ar << BarSize << BarPos;
        ar << refresh.caption << filter.caption;
        return;
    }
    for (bool* b : {&AutoLayout, &ShowControl, &Clickable, &IconButtons, &refresh.show, &filter.show})
        *b = LoadBool(ar);
    ar >> BarSize >> BarPos;
    ClampBar();
    ar >> refresh.caption >> filter.caption;
}

// A size or side beyond the known ones (a damaged or foreign file) reads as
// the largest, as the alarm and recipe windows read theirs.
void CLogWindowBase::ClampBar() {
    if (BarSize > enum_fbz_large) BarSize = enum_fbz_large;
    if (BarPos > barBottom) BarPos = barBottom;
}

// ---- the frame's hooks --------------------------------------------------------------------

bool CLogWindowBase::IsButtonLaidOut(int button) {
    // Filtering needs the station's own dialog: a network client's copy has none.
    if (button == LOGWND_BUTTON_FILTER && IsClientCopy()) return false;
    return CListWindowFrame::IsButtonLaidOut(button);
}

// Clicks through RunButtonAction and the keys in OnKeyDown both end here, so a script can refuse
// either way of starting the action. Other button numbers do nothing.
void CLogWindowBase::RunButton(int button) {
    if (button == LOGWND_BUTTON_REFRESH) {
        if (FireEventBool(LOGWND_EVENT_REFRESH)) LoadData();
    } else if (button == LOGWND_BUTTON_FILTER) {
        if (FireEventBool(LOGWND_EVENT_FILTER)) ShowFilterDialog();
    }
}

// The keys work even when the matching button is not shown, since just Running, Clickable and the
// focus are tested. On a client copy F2 is swallowed without firing the script event.
BOOL CLogWindowBase::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (Running && Clickable && HasFocus) {
        if (key == VK_F5) {
            RunButton(LOGWND_BUTTON_REFRESH);
            return TRUE;
        }
        if (key == VK_F2) {
            if (!IsClientCopy()) RunButton(LOGWND_BUTTON_FILTER);
            return TRUE;
        }
    }
    return CListWindowFrame::OnKeyDown(key, repeat, flags);
}

void CLogWindowBase::OnControlCreated() {
    // Alternate row colours are the default; a nonzero global setting keeps all rows in one
    // colour. The second colour is derived from the window's own background brush.
    if (!GetGlobalData().m_nRowsOneColor) {
        Control.ModifyStyle(0, RCS_ALTERNATEROWS);
        Control.InsertColor(GetHighlightColor(Brush.lbColor));
    }
}

void CLogWindowBase::SetVisible(BOOL show) {
    // Read before the base call, which may change it. A hidden window refuses to load, so the
    // change from hidden to visible has to fetch the rows; showing a window that is already shown
    // does not load again.
    const bool wasShown = Shown;
    CDrawObj::SetVisible(show);
    ApplyColumnSettings();
    if (Visible && !wasShown && Running) LoadData();
}

BOOL CLogWindowBase::CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags,
                                   int& counter, BOOL children) {
    const BOOL result = CDrawObj::CopyStyleFrom(symbol, keep, pubName, keepFlags, counter, children);
    // The class test makes the cast below valid: the symbol must be of this window's own class or
    // derived from it. The text flag keeps the present font whether it comes from the window's
    // options or from the caller.
    if (symbol && symbol != this && symbol->IsKindOf(GetRuntimeClass()) &&
        !((GetPresOptions() | keepFlags) & kPresText))
        ListFont = static_cast<CLogWindowBase*>(symbol)->ListFont;
    Invalidate();
    return result;
}

// ---- run time -----------------------------------------------------------------------------

int CLogWindowBase::ViewerTimeOffsetMinutes() const { return RegionOf(Screen).utcOffsetMinutes; }

// Pads on the left, because the text is a number of milliseconds: "7" turns "12:00:05" into
// "12:00:05.007", and an empty text gives ".000".
void CLogWindowBase::AppendMilliseconds(CString& time, const CString& msec) const {
    if (!IncludeMilliseconds) return;
    CString ms = msec;
    while (ms.GetLength() < 3) ms = CString(u"0") + ms;
    time += u".";
    time += ms;
}

namespace {
INT_PTR RunFilterModal(CDBFilter& dialog) { return dialog.DoModal(); }
// Holds a callable function at all times, since SetFilterDialogRunner stores RunFilterModal in
// place of null. RunFilterDialog can therefore call it without a test.
std::atomic<CLogWindowBase::FilterDialogRunner> g_filterRunner{&RunFilterModal};
}  // namespace

void CLogWindowBase::SetFilterDialogRunner(FilterDialogRunner runner) {
    g_filterRunner.store(runner ? runner : &RunFilterModal);
}

INT_PTR CLogWindowBase::RunFilterDialog(CDBFilter& dialog) { return g_filterRunner.load()(dialog); }

bool CLogWindowBase::RefuseFilterOnClientCopy() {
    if (!IsClientCopy()) return false;
    if (Screen) Screen->QueueClientMessage(CString(u"Filter not available in remote mode"));
    return true;
}

void CLogWindowBase::ShowUniversalTime(CString& time) const {
    viewernet::ShowUniversalTime(time, ViewerTimeOffsetMinutes());
}

// Takes ownership of the exception: it is deleted here once its text is logged, so a caller must
// not touch it afterwards.
void CLogWindowBase::ReportSqlException(CSQLException* e) {
    GetGlobalData().LogDBMSText(logwnd::SqlErrorText(e), LOG_COLOUR_ALARM);
    CSQLException::Delete(e);
}

// Same order as in the destructor, but the closed Database object is kept, whereas the recordset
// and the in-memory link are destroyed.
void CLogWindowBase::CloseDatabase() {
    Recordset.reset();
    if (Database) {
        Database->ImdbHandle = nullptr;
        Database->Close();
    }
    Imdb.reset();
}

// The database must be open already. This call fetches and keeps the result; the rows themselves
// are put in the list later by LoadStep.
bool CLogWindowBase::StartRowsLoad(const CString& statement) {
    Recordset = std::make_unique<CSQLRecordset>(Database.get());
    // No more rows from the engine than the window shows: the SQL Server CE
    // layer reads a result into memory whole, and a log of days would be
    // held there at every load.
    Recordset->MaxRecords = std::max<uint32_t>(uint32_t(MaxCount), 1);
    try {
        Recordset->Open(statement);
        // The rows are shown one a tick: the tables stay free for their
        // writers meanwhile.
        Recordset->KeepRows(MaxCount);
    } catch (CSQLException* e) {
        ReportSqlException(e);
        // At this point LoadRunning is not yet set and the window not yet registered by this call,
        // so a kind's EndLoad must cope with a load that got no further than its statement.
        EndLoad();
        return false;
    }
    if (Screen) Screen->RegisterTimedObject(this, false);
    LoadRunning = 1;
    return true;
}

int CLogWindowBase::CompareRows(int item1, int kind, int item2) {
    if (kind == GetTimeField()) {
        // Falls back to comparing texts when either row has no remembered time. Equal times give
        // 0, as the last comparison yields 1 or 0.
        const auto a = RowTimes.find(item1), b = RowTimes.find(item2);
        if (a != RowTimes.end() && b != RowTimes.end()) return a->second < b->second ? -1 : a->second > b->second;
    }
    return CListWindowFrame::CompareRows(item1, kind, item2);
}

// An OLE date counts days, so milliseconds are divided by the 86,400,000 in a day: 432 ms adds
// 0.000005. Reading stops at the first non-digit, and a value of 1000 or more, such as "1234",
// counts as 0. A negative item, as from a failed insertion, is ignored.
void CLogWindowBase::RememberRowTime(int item, double date, const CString& msec) {
    if (item < 0) return;
    int ms = 0;
    for (const char16_t* c = msec.GetString(); c && *c >= u'0' && *c <= u'9' && ms < 1000; ++c)
        ms = ms * 10 + (*c - u'0');
    RowTimes[item] = date + (ms < 1000 ? ms : 0) / 86400000.0;
}

BOOL CLogWindowBase::StartRuntime(BOOL firstStart) {
    RecalcLayout(TRUE);
    // Without a control the start is given up before the base class is started.
    if (!GetControl()) return FALSE;
    CDrawObj::StartRuntime(firstStart);
    PressedBits = PushedBits = CheckedBits = 0;
    EnabledBits = 0x3;
    // The result is not looked at: a window whose load is refused or fails still starts and can be
    // refreshed later.
    LoadData();
    Running = 1;
    return TRUE;
}

void CLogWindowBase::StopRuntime() {
    // A load cut short by the stop ends with it: the next start loads
    // again instead of finding a load that no tick serves any more.
    if (LoadRunning) {
        // A load from a network server has no local query to end, so it just leaves the timer. The
        // session is not logged off here; the destructor does that.
        if (NetworkServer.IsEmpty())
            EndLoad();
        else
            EndNetworkLoad();
    }
    if (Screen) Screen->UnregisterTimedObject(this);
    CDrawObj::StopRuntime();
}

// Drives the window at run time: a call makes one step of the load and one of the scrolling,
// whatever variable is passed. TRUE is returned when the base, the layout or one of the steps
// reports work.
BOOL CLogWindowBase::OnVariableValueChanged(CDBVariableObj* variable) {
    BOOL worked = CDrawObj::OnVariableValueChanged(variable);
    // Picks up a change of AutoLayout made while running. ApplyAutoLayout has to bring
    // HeaderAutoFit level with it, or this block would run again at the next call.
    if (GetControl() && AutoLayout != HeaderAutoFit) {
        ApplyAutoLayout();
        Control.MoveWindow(&ControlRect);
        worked = TRUE;
    }
    if (LoadStep()) worked = TRUE;
    if (AutoScrollStep()) worked = TRUE;
    return worked;
}
