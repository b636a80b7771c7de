// The list windows' own automation objects. Unless a member says otherwise
// a write only stores the setting; the window uses it at its next load,
// layout or repaint. ButtonSize, ButtonPos and the two filter conditions
// refuse values out of range with Invalid Parameter and change nothing.
#include "platform/platform.h"

#include "runtime/drawing/viewers/ViewerCmdTargets.h"

#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/drawing/core/KindAutomation.h"
#include "runtime/drawing/viewers/DrawAlarmBanner.h"
#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/drawing/viewers/DrawTraceDBWnd.h"

// Lets scripts read and change the settings of the alarm, historical-log and trace windows and run
// their commands. A window creates its automation object when its interfaces are first collected;
// from then on a call goes through the dispatch maps into a member here, which works on the
// window's own fields, such as the Columns and Buttons arrays. The objects keep no copy of a
// setting. IsInvokeAllowed turns calls away when there is no usable owner, so the members use
// Owner without a test. The list control may not exist yet, so members that need it check
// GetControl first. The log and trace objects share a middle class for query, filter and server
// settings.
IMPLEMENT_DYNAMIC(CAlarmWndCmdTarget, CCmdTarget)
IMPLEMENT_DYNAMIC(CHisLogWndCmdTarget, CCmdTarget)
IMPLEMENT_DYNAMIC(CTraceDBWndCmdTarget, CCmdTarget)

using namespace drawauto;

// ---- the windows' side ------------------------------------------------------------------------

void CListWindowFrame::GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                                         CStringArray& eventInterfaceNames) {
    // The base class adds its entries first, so the list window's own interface follows those
    // common to drawing objects.
    CDrawObj::GetAutomationInfo(dispatches, interfaceNames, eventInterfaceNames);
    // The object is made on first demand and kept, so later calls hand out the same one and a
    // script's references stay good between calls.
    if (!KindAutomationObject) {
        KindAutomationObject = CreateKindAutomation();
        // Leaves before any of the three arrays grows. They are parallel, one entry in each per
        // interface, so adding to only some of them would pair later dispatches with the wrong
        // names.
        if (!KindAutomationObject) return;
        // FALSE means no reference is added: the pointer is borrowed and lives only as long as
        // KindAutomationObject. The object's first reference, the one it is constructed with,
        // belongs to the window. GetSelectedAlarm passes TRUE instead because its pointer goes out
        // to a caller that releases it.
        KindAutomationDispatch = KindAutomationObject->GetIDispatch(FALSE);
    }
    dispatches.Add(KindAutomationDispatch);
    interfaceNames.Add(CString(GetKindInterfaceName()));
    eventInterfaceNames.Add(CString(GetKindEventInterfaceName()));
}

// Counterpart of the creation in GetAutomationInfo, for giving up the window's hold on the object.
void CListWindowFrame::ReleaseKindAutomation() { ReleaseKind(this); }

// Each window kind chooses its automation class here, and GetAutomationInfo calls this through the
// frame. The owner passed in has the exact type the class expects, which is what the static_cast
// in its Window method relies on.
CViewerCmdTarget* CDrawAlarmWnd::CreateKindAutomation() { return new CAlarmWndCmdTarget(this); }
CViewerCmdTarget* CDrawHisLogWnd::CreateKindAutomation() { return new CHisLogWndCmdTarget(this); }
CViewerCmdTarget* CDrawTraceDBWnd::CreateKindAutomation() { return new CTraceDBWndCmdTarget(this); }

// ---- shared ----------------------------------------------------------------------------------------

namespace {
// Both limits are allowed values. Callers store the value straight after this call without looking
// at a result, so they rely on InvalidParameter not returning. They must also check before
// narrowing to BYTE: 256 cast first would turn into 0 and pass, and -1 would turn into 255.
void CheckRange(long v, long low, long high) {
    if (v < low || v > high) InvalidParameter();
}
}  // namespace

// EnableAutomation has to run in the constructor, since MFC gives out no IDispatch for a
// CCmdTarget without it and GetAutomationInfo asks for one right after creation.
CViewerCmdTarget::CViewerCmdTarget(CListWindowFrame* owner) : Owner(owner) { EnableAutomation(); }
CViewerCmdTarget::~CViewerCmdTarget() = default;

// MFC asks this before it runs a member from the dispatch map and fails the call on FALSE. A
// script can hold its reference longer than the window lasts, so this one test stands in front of
// every use of Owner in the members below.
BOOL CViewerCmdTarget::IsInvokeAllowed(DISPID) { return Owner && !Orphaned; }

// Runs when the last reference is released, whether that was a script's or the window's.
void CViewerCmdTarget::OnFinalRelease() {
    // Must come before the base call, which deletes this object. Afterwards there would be nothing
    // left to unlink, and the window could keep a pointer to freed memory.
    ForgetOwner(this);
    CCmdTarget::OnFinalRelease();
}

// Without a list control nothing is copied, and the script still gets True.
BOOL CViewerCmdTarget::EditCopy() {
    if (CReportCtrl* control = Owner->GetControl()) control->CopyToClipboard();
    return Bool(true);
}

// Makes stored settings visible at once. Column settings are applied first so that the layout pass
// works with the new columns, and the list control is moved last because it takes its place from
// the ControlRect that is current after that pass.
BOOL CViewerCmdTarget::RecalcLayout() {
    Owner->ApplyColumnSettings();
    Owner->RecalcLayout(TRUE);
    if (CReportCtrl* control = Owner->GetControl()) {
        // ControlRect does not include the scroll offset of the drawing, so the rectangle is
        // converted before the child window is moved; using it directly would misplace the list in
        // a scrolled view.
        RECT r = Owner->GetScrolledRect(Owner->ControlRect);
        control->MoveWindow(&r);
        ::InvalidateRect(control->GetSafeHwnd(), nullptr, TRUE);
    }
    return Bool(true);
}

BOOL CViewerCmdTarget::GetClickable() { return Bool(Owner->Clickable); }
// Automation passes True as -1 while C++ callers may pass 1. Comparing with 0 turns both into
// true; the other Boolean setters do the same.
void CViewerCmdTarget::SetClickable(BOOL v) { Owner->Clickable = v != 0; }
BOOL CViewerCmdTarget::GetAutoLayout() { return Bool(Owner->AutoLayout); }
void CViewerCmdTarget::SetAutoLayout(BOOL v) { Owner->AutoLayout = v != 0; }
SHORT CViewerCmdTarget::GetButtonSize() { return Owner->BarSize; }
void CViewerCmdTarget::SetButtonSize(SHORT v) {
    // The accepted range is tied to the size constants, so a size added outside them is refused
    // until these limits move too. The value is checked while still a SHORT and narrowed
    // afterwards.
    CheckRange(v, enum_fbz_small, enum_fbz_large);
    Owner->BarSize = static_cast<BYTE>(v);
}
SHORT CViewerCmdTarget::GetButtonPos() { return Owner->BarPos; }
void CViewerCmdTarget::SetButtonPos(SHORT v) {
    // The check relies on barLeft being the lowest and barBottom the highest of the bar positions.
    CheckRange(v, CListWindowFrame::barLeft, CListWindowFrame::barBottom);
    Owner->BarPos = static_cast<BYTE>(v);
}
BOOL CViewerCmdTarget::GetGraphicButtons() { return Bool(Owner->IconButtons); }
void CViewerCmdTarget::SetGraphicButtons(BOOL v) { Owner->IconButtons = v != 0; }
BOOL CViewerCmdTarget::LoadExtSettings() { return LoadExtSettingsOf(Owner); }
BOOL CViewerCmdTarget::SaveExtSettings() { return Bool(Owner->SaveExtSettings() != FALSE); }
BSTR CViewerCmdTarget::GetExtSettingsFile() { return Text(Owner->ExtFile); }
void CViewerCmdTarget::SetExtSettingsFile(LPCTSTR v) { Owner->ExtFile = Str(v); }
// Read side of members that exist by name but have no setting behind them, such as OPCAEServer in
// the alarm map, ReportFile in the log map and FileReport in the trace map.
BSTR CViewerCmdTarget::GetEmptyText() { return Text(CString()); }

// The kind is a fixed index into Columns, not the place where the column is shown now, and it is
// not range-checked. The maps supply it as a constant: 0 to 13 for the alarm window, 0 to 7 for
// the historical log and 0 to 10 for the trace. A window's Columns must have an entry for each
// kind its map names.
BSTR CViewerCmdTarget::ColumnTitle(int kind) { return Text(Owner->Columns[static_cast<size_t>(kind)].caption); }
void CViewerCmdTarget::SetColumnTitle(int kind, LPCTSTR v) {
    Owner->Columns[static_cast<size_t>(kind)].caption = Str(v);
}
// The width is the configured one, before zoom. A value of -1 stands for no width set, which
// MoveColumn answers with its default.
SHORT CViewerCmdTarget::ColumnWidth(int kind) {
    return static_cast<SHORT>(Owner->Columns[static_cast<size_t>(kind)].width);
}
void CViewerCmdTarget::SetColumnWidth(int kind, SHORT v) { Owner->Columns[static_cast<size_t>(kind)].width = v; }
// Like the column kinds, the button number is an unchecked index; the alarm map passes the button
// constants of CDrawAlarmWnd, so Buttons has to be laid out in the order of those constants.
BOOL CViewerCmdTarget::ButtonShown(int button) { return Bool(Owner->Buttons[static_cast<size_t>(button)].show); }
void CViewerCmdTarget::SetButtonShown(int button, BOOL v) { Owner->Buttons[static_cast<size_t>(button)].show = v != 0; }
BSTR CViewerCmdTarget::ButtonCaptionText(int button) {
    return Text(Owner->Buttons[static_cast<size_t>(button)].caption);
}
void CViewerCmdTarget::SetButtonCaptionText(int button, LPCTSTR v) {
    Owner->Buttons[static_cast<size_t>(button)].caption = Str(v);
}

// Moves, shows or hides one column of the live list. It does not write Columns[kind].position;
// SetShownPosition and MoveShownColumn differ in what they do about that.
void CViewerCmdTarget::MoveColumn(int kind, SHORT position) {
    CReportCtrl* control = Owner->GetControl();
    if (!control) return;
    // A column already shown is taken out before it is put back, so one kind is not activated
    // twice. For a negative position the work ends here and the column stays hidden.
    if (control->FindSubItemColumn(kind) >= 0) control->DeactivateSubItem(kind);
    if (position >= 0) {
        control->ActivateSubItem(kind, position);
        const int width = Owner->Columns[static_cast<size_t>(kind)].width;
        // The width is set again after each activation. A configured width is scaled by the zoom
        // and cut to whole pixels: 75 at a ZoomX of 1.5 gives 112.5, so 112. With -1 the column
        // gets 200, which is not scaled.
        control->SetSubItemWidth(kind, width != -1 ? static_cast<int>(width * Owner->ZoomX) : 200);
    }
}

// ---- alarm window ----------------------------------------------------------------------------------

CAlarmWndCmdTarget::CAlarmWndCmdTarget(CDrawAlarmWnd* owner) : CViewerCmdTarget(owner) {}
// The cast needs no run-time check because the constructor accepts only a CDrawAlarmWnd. Owner is
// shared with the base class, which knows it only as a frame.
CDrawAlarmWnd& CAlarmWndCmdTarget::Window() const { return *static_cast<CDrawAlarmWnd*>(Owner); }

// Every row selected; the focus stays on the row that had it.
LONG CAlarmWndCmdTarget::SelectAll() {
    // No control means no rows, so the count returned is 0.
    CReportCtrl* control = Owner->GetControl();
    if (!control) return 0;
    const int rows = control->GetRowCount();
    if (rows > 0) {
        // The focus row is read before the selection is touched, as the calls that follow may move
        // it.
        const int focus = control->GetFocusRow();
        control->ClearSelection();
        control->Select(0, rows - 1, TRUE, FALSE, FALSE, TRUE);
        // Puts the focus back with a second call that covers just that row. The test skips this
        // when no row had the focus (a negative index) or the index lies outside the rows counted
        // above.
        if (focus >= 0 && focus < rows) control->Select(focus, focus, FALSE, FALSE, TRUE, FALSE);
    }
    // Called with no buffer, this serves only to get the number of selected items. An empty list
    // skips the block above and arrives here directly.
    return control->GetSelectedItems(nullptr, 0);
}
// The window's refresh reports no result to pass on, so the script gets True in every case. The
// log windows' Refresh returns the outcome of the load instead.
BOOL CAlarmWndCmdTarget::Refresh() {
    Window().Refresh();
    return Bool(true);
}
BOOL CAlarmWndCmdTarget::EditLayout() { return Bool(Window().EditLayout() != FALSE); }
BOOL CAlarmWndCmdTarget::AckSelectedAlarms() { return Bool(Window().AckSelectedAlarms() != FALSE); }
BOOL CAlarmWndCmdTarget::ResetSelectedAlarms() { return Bool(Window().ResetSelectedAlarms() != FALSE); }
// Automation carries the value as a signed 32-bit number while the window keeps it unsigned. The
// casts keep the bits, so what a script writes is what it reads back.
LONG CAlarmWndCmdTarget::GetBlinkTime() { return static_cast<LONG>(Window().BlinkTime); }
void CAlarmWndCmdTarget::SetBlinkTime(LONG v) { Window().BlinkTime = static_cast<DWORD>(v); }
BSTR CAlarmWndCmdTarget::GetAreaFilter() { return Text(Window().FilterArea); }
void CAlarmWndCmdTarget::SetAreaFilter(LPCTSTR v) { Window().FilterArea = Str(v); }
BSTR CAlarmWndCmdTarget::GetAlarmFilter() { return Text(Window().FilterAlarmText); }
void CAlarmWndCmdTarget::SetAlarmFilter(LPCTSTR v) { Window().FilterAlarmText = Str(v); }
// The mask uses all 16 bits, but scripts see it as a signed number. A mask of 0x8000 reads as
// -32768, and writing -1 sets every bit, stored as 65535.
SHORT CAlarmWndCmdTarget::GetAlarmFilterMask() { return static_cast<SHORT>(Window().FilterType); }
void CAlarmWndCmdTarget::SetAlarmFilterMask(SHORT v) { Window().FilterType = static_cast<WORD>(v); }
BSTR CAlarmWndCmdTarget::GetFormatDateTime() { return Text(Window().FormatDateTime); }
void CAlarmWndCmdTarget::SetFormatDateTime(LPCTSTR v) { Window().FormatDateTime = Str(v); }
BSTR CAlarmWndCmdTarget::GetFormatDuration() { return Text(Window().FormatDurationText); }
void CAlarmWndCmdTarget::SetFormatDuration(LPCTSTR v) { Window().FormatDurationText = Str(v); }
BOOL CAlarmWndCmdTarget::GetIncludeMilliseconds() { return Bool(Window().IncludeMilliseconds); }
void CAlarmWndCmdTarget::SetIncludeMilliseconds(BOOL v) { Window().IncludeMilliseconds = v != 0; }

// Gives the threshold of the first selected row. A script gets a null object when there is no
// list, no selection or no threshold for the row, so it has to test the result before using it.
LPDISPATCH CAlarmWndCmdTarget::GetSelectedAlarm() {
    CReportCtrl* control = Owner->GetControl();
    if (!control) return nullptr;
    // Starting from -1 makes the search begin at the first item; only that one is used, even when
    // several are selected.
    const int item = control->GetNextSelectedItem(-1);
    if (item < 0) return nullptr;
    CAlarmThresholdObject* threshold = Window().RowThreshold(item);
    // TRUE adds a reference for the caller, who releases it when done. Without it that release
    // would take away a reference held by someone else.
    return threshold ? threshold->GetIDispatch(TRUE) : nullptr;
}
LONG CAlarmWndCmdTarget::GetNumTotalAlarms() {
    CReportCtrl* control = Owner->GetControl();
    // Counts the items the list holds now, so it is 0 until the control exists.
    return control ? control->GetItemCount() : 0;
}

// A bound window leaves its server; the next refresh binds to the new name.
BSTR CAlarmWndCmdTarget::GetNetworkServer() { return Text(Window().NetworkServer); }
void CAlarmWndCmdTarget::SetNetworkServer(LPCTSTR v) {
    // The name is stored before the window leaves its server, so a bind that follows finds the new
    // name and not the old one. The backup server below keeps the same order.
    Window().NetworkServer = Str(v);
    Window().LeaveNetworkServer();
}
BSTR CAlarmWndCmdTarget::GetNetworkBackupServerName() { return Text(Window().BackupServer); }
void CAlarmWndCmdTarget::SetNetworkBackupServerName(LPCTSTR v) {
    Window().BackupServer = Str(v);
    Window().LeaveNetworkServer();
}
LONG CAlarmWndCmdTarget::GetRefreshTimePoll() { return Window().RefreshTime; }
void CAlarmWndCmdTarget::SetRefreshTimePoll(LONG v) { Window().RefreshTime = static_cast<WORD>(v); }
LONG CAlarmWndCmdTarget::GetAlarmFilterSeverity() { return static_cast<LONG>(Window().FilterSeverity); }
void CAlarmWndCmdTarget::SetAlarmFilterSeverity(LONG v) { Window().FilterSeverity = static_cast<DWORD>(v); }
SHORT CAlarmWndCmdTarget::GetAlarmFilterSeverityCondition() { return Window().FilterCondition; }
void CAlarmWndCmdTarget::SetAlarmFilterSeverityCondition(SHORT v) {
    // Three conditions are accepted, 0 to 2. The historical log's event-type condition has its own
    // limit of 3, so the two checks are not interchangeable.
    CheckRange(v, 0, 2);
    Window().FilterCondition = static_cast<BYTE>(v);
}
// Without the script event the button asks first.
BOOL CAlarmWndCmdTarget::GetSelHistory() { return Window().GetSelHistory(); }
// ---- the banner's members ----

CDrawAlarmBanner* CAlarmWndCmdTarget::Banner() const { return dynamic_cast<CDrawAlarmBanner*>(Owner); }

namespace {
// A spin-button setting that changes relays the banner out again.
template <class T>
void SetSpinSetting(CDrawAlarmBanner* banner, T CDrawAlarmBanner::*field, T value) {
    // Leaves without a new layout when the window is no banner or the value is the same. T is
    // deduced from both the field and the value, so their types must match exactly; this is why
    // the Boolean setters pass v != 0, a bool, and not the BOOL they receive.
    if (!banner || banner->*field == value) return;
    // Stored before the notification, since the new layout has to be made from the new value.
    banner->*field = value;
    banner->OnBannerSettingsChanged();
}
}  // namespace

BOOL CAlarmWndCmdTarget::GetAutoscroll() { return Banner() ? Bool(Banner()->UseScroll) : FALSE; }
void CAlarmWndCmdTarget::SetAutoscroll(BOOL v) {
    // Only the flag changes and no layout follows, unlike the spin settings, which go through
    // SetSpinSetting.
    if (Banner()) Banner()->UseScroll = v != 0;
}
BOOL CAlarmWndCmdTarget::GetHasSpin() { return Banner() ? Bool(Banner()->HasSpinButton) : FALSE; }
void CAlarmWndCmdTarget::SetHasSpin(BOOL v) { SetSpinSetting(Banner(), &CDrawAlarmBanner::HasSpinButton, v != 0); }
BOOL CAlarmWndCmdTarget::GetHorizontalSpin() { return Banner() ? Bool(Banner()->SpinButtonHor) : FALSE; }
void CAlarmWndCmdTarget::SetHorizontalSpin(BOOL v) {
    SetSpinSetting(Banner(), &CDrawAlarmBanner::SpinButtonHor, v != 0);
}
BYTE CAlarmWndCmdTarget::GetSpinSize() { return Banner() ? Banner()->SpinSize : 0; }
void CAlarmWndCmdTarget::SetSpinSize(BYTE v) {
    // Sizes 0, 1 and 2 are accepted. A larger value is dropped without an error, so a script sees
    // that only by reading the property back; ButtonSize raises Invalid Parameter in the same
    // case. BYTE is unsigned, so no lower limit is tested.
    if (v <= 2) SetSpinSetting(Banner(), &CDrawAlarmBanner::SpinSize, v);
}
BOOL CAlarmWndCmdTarget::GetShowDateTime() { return Banner() ? Bool(Banner()->ShowDateTime) : FALSE; }
void CAlarmWndCmdTarget::SetShowDateTime(BOOL v) {
    if (Banner()) Banner()->ShowDateTime = v != 0;
}
BOOL CAlarmWndCmdTarget::GetShowHigherSeverity() { return Banner() ? Bool(Banner()->ShowHigherSeverity) : FALSE; }
// The order of the list the banner holds follows at its next refresh.
void CAlarmWndCmdTarget::SetShowHigherSeverity(BOOL v) {
    if (Banner()) Banner()->ShowHigherSeverity = v != 0;
}
LONG CAlarmWndCmdTarget::GetScrollTime() { return Banner() ? static_cast<LONG>(Banner()->ScrollTime) : 0; }
void CAlarmWndCmdTarget::SetScrollTime(LONG v) {
    if (Banner()) Banner()->ScrollTime = static_cast<DWORD>(v);
}

// Colours travel as plain numbers in COLORREF order, with red in the lowest byte: pure red is 255
// and pure blue is 16711680. A script that uses the web order gets red and blue swapped.
LONG CAlarmWndCmdTarget::GetHisLogBackColor() { return static_cast<LONG>(Window().BackHisCol); }
void CAlarmWndCmdTarget::SetHisLogBackColor(LONG v) { Window().BackHisCol = static_cast<COLORREF>(v); }
LONG CAlarmWndCmdTarget::GetHisLogTextColor() { return static_cast<LONG>(Window().TextHisCol); }
void CAlarmWndCmdTarget::SetHisLogTextColor(LONG v) { Window().TextHisCol = static_cast<COLORREF>(v); }

// Reads the window's record and not the control, so it answers before the list exists as well. A
// negative value means the column is not shown.
SHORT CViewerCmdTarget::ShownPosition(int kind) {
    return static_cast<SHORT>(Owner->Columns[static_cast<size_t>(kind)].position);
}
// Before the list exists the position is the one its columns are built with.
void CViewerCmdTarget::SetShownPosition(int kind, SHORT position) {
    if (!Owner->GetControl()) {
        // All negative positions are reduced to -1, the one mark for a hidden column: -5 is stored
        // as -1, while 3 stays 3.
        Owner->Columns[static_cast<size_t>(kind)].position = position < 0 ? -1 : position;
        return;
    }
    // With a live list the column is moved first and the mapping is rebuilt afterwards, because
    // MapColumnIndexes has to see the new order. Moving one column can shift its neighbours too,
    // so one entry alone would not be enough.
    MoveColumn(kind, position);
    Owner->MapColumnIndexes();
}

// Fixes the class name, so a row of the map gives only the name, the id, the two accessors and the
// type.
#define ALARM_PROP(name, id, get, set, vt) DISP_PROPERTY_EX_ID(CAlarmWndCmdTarget, name, id, get, set, vt)
// Adds title, position and width of one column as three properties. A map entry can hand no extra
// argument to its accessor, so the kind is built in as a template argument: the row for kind 0
// binds GetTitle<0> to id 10, GetPos<0> to 18 and GetWidth<0> to 26. The k given must be the
// column's index in Columns.
#define ALARM_COLUMN(k, title, tid, pos, pid, width, wid)                                                              \
    ALARM_PROP(title, tid, GetTitle<k>, SetTitle<k>, VT_BSTR)                                                          \
    ALARM_PROP(pos, pid, GetPos<k>, SetPos<k>, VT_I2)                                                                  \
    ALARM_PROP(width, wid, GetWidth<k>, SetWidth<k>, VT_I2)
// Does the same for a button, with its visibility and its caption as two properties. Some buttons
// are written out below as separate rows because their two ids are not listed side by side.
#define ALARM_BUTTON(b, show, sid, text, tid)                                                                          \
    ALARM_PROP(show, sid, GetShown<b>, SetShown<b>, VT_BOOL)                                                           \
    ALARM_PROP(text, tid, GetCaption<b>, SetCaption<b>, VT_BSTR)

// The map names CCmdTarget as its base, so members inherited from CViewerCmdTarget have to be
// listed here too or scripts cannot reach them. Ids are given explicitly, which lets rows move
// without changing them; a new row needs an id not used in this map. Column ids come in two runs:
// kinds 0 to 7 use 10, 18 and 26 plus the kind, while kinds 8 to 13 start at 81, 87 and 93.
BEGIN_DISPATCH_MAP(CAlarmWndCmdTarget, CCmdTarget)
DISP_FUNCTION_ID(CAlarmWndCmdTarget, "SelectAll", 1, SelectAll, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CAlarmWndCmdTarget, "EditCopy", 2, EditCopy, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CAlarmWndCmdTarget, "Refresh", 4, Refresh, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CAlarmWndCmdTarget, "EditLayout", 5, EditLayout, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CAlarmWndCmdTarget, "AckSelectedAlarms", 6, AckSelectedAlarms, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CAlarmWndCmdTarget, "ResetSelectedAlarms", 7, ResetSelectedAlarms, VT_BOOL, VTS_NONE)
ALARM_PROP("Clickable", 8, GetClickable, SetClickable, VT_BOOL)
ALARM_PROP("BlinkTime", 9, GetBlinkTime, SetBlinkTime, VT_I4)
ALARM_COLUMN(0, "SubItemText", 10, "SubItemTextPos", 18, "SubItemTextWidth", 26)
ALARM_COLUMN(1, "SubItemOn", 11, "SubItemOnPos", 19, "SubItemOnWidth", 27)
ALARM_COLUMN(2, "SubItemAck", 12, "SubItemAckPos", 20, "SubItemAckWidth", 28)
ALARM_COLUMN(3, "SubItemOff", 13, "SubItemOffPos", 21, "SubItemOffWidth", 29)
ALARM_COLUMN(4, "SubItemReset", 14, "SubItemResetPos", 22, "SubItemResetWidth", 30)
ALARM_COLUMN(5, "SubItemDuration", 15, "SubItemDurationPos", 23, "SubItemDurationWidth", 31)
ALARM_COLUMN(6, "SubItemSeverity", 16, "SubItemSeverityPos", 24, "SubItemSeverityWidth", 32)
ALARM_COLUMN(7, "SubItemStatus", 17, "SubItemStatusPos", 25, "SubItemStatusWidth", 33)
ALARM_COLUMN(8, "SubItemCondition", 81, "SubItemConditionPos", 87, "SubItemConditionWidth", 93)
ALARM_COLUMN(9, "SubItemImage", 82, "SubItemImagePos", 88, "SubItemImageWidth", 94)
ALARM_COLUMN(10, "SubItemTotalTimeOn", 83, "SubItemTotalTimeOnPos", 89, "SubItemTotalTimeOnWidth", 95)
ALARM_COLUMN(11, "SubItemTotalNumOn", 84, "SubItemTotalNumOnPos", 90, "SubItemTotalNumOnWidth", 96)
ALARM_COLUMN(12, "SubItemTotalNumAck", 85, "SubItemTotalNumAckPos", 91, "SubItemTotalNumAckWidth", 97)
ALARM_COLUMN(13, "SubItemTotalNumReset", 86, "SubItemTotalNumResetPos", 92, "SubItemTotalNumResetWidth", 98)
ALARM_PROP("AutoLayout", 34, GetAutoLayout, SetAutoLayout, VT_BOOL)
ALARM_PROP("AreaFilter", 35, GetAreaFilter, SetAreaFilter, VT_BSTR)
ALARM_PROP("AlarmFilter", 36, GetAlarmFilter, SetAlarmFilter, VT_BSTR)
ALARM_PROP("AlarmFilterMask", 37, GetAlarmFilterMask, SetAlarmFilterMask, VT_I2)
ALARM_PROP("FormatDateTime", 38, GetFormatDateTime, SetFormatDateTime, VT_BSTR)
ALARM_PROP("FormatDuration", 39, GetFormatDuration, SetFormatDuration, VT_BSTR)
ALARM_PROP("IncludeMilliseconds", 40, GetIncludeMilliseconds, SetIncludeMilliseconds, VT_BOOL)
DISP_FUNCTION_ID(CAlarmWndCmdTarget, "GetSelectedAlarm", 41, GetSelectedAlarm, VT_DISPATCH, VTS_NONE)
DISP_FUNCTION_ID(CAlarmWndCmdTarget, "GetNumTotalAlarms", 42, GetNumTotalAlarms, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CAlarmWndCmdTarget, "RecalcLayout", 43, RecalcLayout, VT_BOOL, VTS_NONE)
ALARM_PROP("ShowAckSelBtn", 44, GetShown<CDrawAlarmWnd::buttonAckSel>, SetShown<CDrawAlarmWnd::buttonAckSel>, VT_BOOL)
ALARM_PROP("ShowAckAllBtn", 45, GetShown<CDrawAlarmWnd::buttonAckAll>, SetShown<CDrawAlarmWnd::buttonAckAll>, VT_BOOL)
ALARM_PROP("ShowResetSelBtn", 46, GetShown<CDrawAlarmWnd::buttonResetSel>, SetShown<CDrawAlarmWnd::buttonResetSel>,
           VT_BOOL)
ALARM_PROP("ShowResetAllBtn", 47, GetShown<CDrawAlarmWnd::buttonResetAll>, SetShown<CDrawAlarmWnd::buttonResetAll>,
           VT_BOOL)
ALARM_PROP("ShowSoundOnBtn", 48, GetShown<CDrawAlarmWnd::buttonSound>, SetShown<CDrawAlarmWnd::buttonSound>, VT_BOOL)
ALARM_PROP("ButtonSize", 49, GetButtonSize, SetButtonSize, VT_I2)
ALARM_PROP("ButtonPos", 50, GetButtonPos, SetButtonPos, VT_I2)
ALARM_PROP("AckSelBtnText", 51, GetCaption<CDrawAlarmWnd::buttonAckSel>, SetCaption<CDrawAlarmWnd::buttonAckSel>,
           VT_BSTR)
ALARM_PROP("AckAllBtnText", 52, GetCaption<CDrawAlarmWnd::buttonAckAll>, SetCaption<CDrawAlarmWnd::buttonAckAll>,
           VT_BSTR)
ALARM_PROP("ResetSelBtnText", 53, GetCaption<CDrawAlarmWnd::buttonResetSel>, SetCaption<CDrawAlarmWnd::buttonResetSel>,
           VT_BSTR)
ALARM_PROP("ResetAllSelBtnText", 54, GetCaption<CDrawAlarmWnd::buttonResetAll>,
           SetCaption<CDrawAlarmWnd::buttonResetAll>, VT_BSTR)
ALARM_PROP("SoundOnBtnText", 55, GetCaption<CDrawAlarmWnd::buttonSound>, SetCaption<CDrawAlarmWnd::buttonSound>,
           VT_BSTR)
ALARM_PROP("NetworkServer", 56, GetNetworkServer, SetNetworkServer, VT_BSTR)
ALARM_PROP("OPCAEServer", 57, GetEmptyText, SetIgnoredText, VT_BSTR)
ALARM_PROP("RefreshTimePoll", 58, GetRefreshTimePoll, SetRefreshTimePoll, VT_I4)
ALARM_PROP("MaxOPCAEEvents", 59, GetZero, SetIgnoredLong, VT_I4)
ALARM_BUTTON(CDrawAlarmWnd::buttonHelp, "ShowHelpBtn", 60, "HelpBtnText", 61)
ALARM_PROP("AlarmFilterSeverity", 62, GetAlarmFilterSeverity, SetAlarmFilterSeverity, VT_I4)
ALARM_PROP("AlarmFilterSeverityCondition", 63, GetAlarmFilterSeverityCondition, SetAlarmFilterSeverityCondition, VT_I2)
DISP_FUNCTION_ID(CAlarmWndCmdTarget, "GetSelHistory", 64, GetSelHistory, VT_BOOL, VTS_NONE)
ALARM_BUTTON(CDrawAlarmWnd::buttonHistory, "ShowGetHistoryBtn", 65, "GetHistoryBtnText", 66)
ALARM_PROP("HisLogBackColor", 67, GetHisLogBackColor, SetHisLogBackColor, VT_I4)
ALARM_PROP("HisLogTextColor", 68, GetHisLogTextColor, SetHisLogTextColor, VT_I4)
DISP_FUNCTION_ID(CAlarmWndCmdTarget, "LoadExtSettings", 69, LoadExtSettings, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CAlarmWndCmdTarget, "SaveExtSettings", 70, SaveExtSettings, VT_BOOL, VTS_NONE)
ALARM_PROP("ExtSettingsFile", 71, GetExtSettingsFile, SetExtSettingsFile, VT_BSTR)
// The banner's members: a plain alarm window reads them as False or 0.
ALARM_PROP("Autoscroll", 72, GetAutoscroll, SetAutoscroll, VT_BOOL)
ALARM_PROP("HasSpin", 73, GetHasSpin, SetHasSpin, VT_BOOL)
ALARM_PROP("HorizontalSpin", 74, GetHorizontalSpin, SetHorizontalSpin, VT_BOOL)
ALARM_PROP("SpinSize", 75, GetSpinSize, SetSpinSize, VT_UI1)
ALARM_PROP("ShowDateTime", 76, GetShowDateTime, SetShowDateTime, VT_BOOL)
ALARM_PROP("ShowHigherSeverity", 77, GetShowHigherSeverity, SetShowHigherSeverity, VT_BOOL)
ALARM_PROP("ScrollTime", 78, GetScrollTime, SetScrollTime, VT_I4)
ALARM_PROP("NetworkBackupServerName", 79, GetNetworkBackupServerName, SetNetworkBackupServerName, VT_BSTR)
ALARM_PROP("GraphicButtons", 80, GetGraphicButtons, SetGraphicButtons, VT_BOOL)
END_DISPATCH_MAP()

// ---- historical-log and trace windows ------------------------------------------------------------

CLogWndCmdTarget::CLogWndCmdTarget(CLogWindowBase* owner) : CViewerCmdTarget(owner) {}
// Valid for both derived classes, since each constructor passes on a window that is a
// CLogWindowBase.
CLogWindowBase& CLogWndCmdTarget::LogWindow() const { return *static_cast<CLogWindowBase*>(Owner); }

// Runs the load at once, and with it the query and filter settings stored by the setters below
// take effect. The script gets the result of the load.
BOOL CLogWndCmdTarget::Refresh() { return Bool(LogWindow().LoadData()); }
// A screen copy that serves a network client opens no chooser.
BOOL CLogWndCmdTarget::EditLayout() {
    // Returns False before the dialog is reached, so a script running for a network client cannot
    // leave a modal chooser open on the serving machine.
    if (Owner->IsClientCopy()) return 0;
    return Bool(Owner->EditLayout() != FALSE);
}
BSTR CLogWndCmdTarget::GetQuery() { return Text(LogWindow().Query); }
// Stores the text as given; nothing is parsed or run until the next load, so an error in the query
// does not show up here.
void CLogWndCmdTarget::SetQuery(LPCTSTR v) { LogWindow().Query = Str(v); }
LONG CLogWndCmdTarget::GetMaxCount() { return static_cast<LONG>(LogWindow().MaxCount); }
void CLogWndCmdTarget::SetMaxCount(LONG v) { LogWindow().MaxCount = static_cast<DWORD>(v); }
BSTR CLogWndCmdTarget::GetProject() { return Text(LogWindow().Project); }
void CLogWndCmdTarget::SetProject(LPCTSTR v) { LogWindow().Project = Str(v); }
BOOL CLogWndCmdTarget::GetIncludeMilliseconds() { return Bool(LogWindow().IncludeMilliseconds); }
void CLogWndCmdTarget::SetIncludeMilliseconds(BOOL v) { LogWindow().IncludeMilliseconds = v != 0; }
// The windows read their local history only: a server name is kept for the
// next load.
BSTR CLogWndCmdTarget::GetNetworkServerName() { return Text(LogWindow().NetworkServer); }
// A new name unbinds the window; the next load binds to it.
void CLogWndCmdTarget::SetNetworkServerName(LPCTSTR v) {
    LogWindow().NetworkServer = Str(v);
    // Only a bound window has a connection to drop; otherwise storing the name is enough. The name
    // is already in place when the disconnect runs.
    if (LogWindow().Net.bound) LogWindow().DisconnectNetworkServer();
}
BSTR CLogWndCmdTarget::GetNetworkBackupServerName() { return Text(LogWindow().BackupServer); }
void CLogWndCmdTarget::SetNetworkBackupServerName(LPCTSTR v) {
    LogWindow().BackupServer = Str(v);
    // A changed backup name also drops the connection, so the next bind starts with both names as
    // they now stand.
    if (LogWindow().Net.bound) LogWindow().DisconnectNetworkServer();
}
BSTR CLogWndCmdTarget::GetFilterUser() { return Text(LogWindow().FilterUser); }
void CLogWndCmdTarget::SetFilterUser(LPCTSTR v) { LogWindow().FilterUser = Str(v); }
// The conversion to DATE passes on the number alone, so a script cannot tell from it whether the
// stored date was marked valid.
DATE CLogWndCmdTarget::GetFilterFromDate() { return LogWindow().FilterFromDate; }
void CLogWndCmdTarget::SetFilterFromDate(DATE v) {
    // A DATE counts days from 30 December 1899 with the time as the fraction: 2.5 is noon on 1
    // January 1900. Zero is therefore a real date here and does not clear the filter.
    LogWindow().FilterFromDate = COleDateTime(v);
    // Marks the limit as set, whatever state the field was in before. The upper limit below is
    // treated the same way.
    LogWindow().FilterFromDate.SetStatus(COleDateTime::valid);
}
DATE CLogWndCmdTarget::GetFilterToDate() { return LogWindow().FilterToDate; }
void CLogWndCmdTarget::SetFilterToDate(DATE v) {
    LogWindow().FilterToDate = COleDateTime(v);
    LogWindow().FilterToDate.SetStatus(COleDateTime::valid);
}
BSTR CLogWndCmdTarget::GetSortBy() { return Text(LogWindow().SortBy); }
void CLogWndCmdTarget::SetSortBy(LPCTSTR v) { LogWindow().SortBy = Str(v); }

// Returns the configured position, which MoveShownColumn leaves alone. If a column is configured
// at 1 and moved to 3, this still gives 1. The alarm window's SetShownPosition goes on to rebuild
// the mapping after a move.
SHORT CLogWndCmdTarget::ConfiguredPosition(int kind) {
    return static_cast<SHORT>(Owner->Columns[static_cast<size_t>(kind)].position);
}
// The configured positions stay what they are; the next RecalcLayout shows
// the columns where they say.
void CLogWndCmdTarget::MoveShownColumn(int kind, SHORT position) { MoveColumn(kind, position); }

CHisLogWndCmdTarget::CHisLogWndCmdTarget(CDrawHisLogWnd* owner) : CLogWndCmdTarget(owner) {}
// Hands back the concrete window for the settings that only the historical log has; those shared
// with the trace window go through LogWindow.
CDrawHisLogWnd& CHisLogWndCmdTarget::Window() const { return *static_cast<CDrawHisLogWnd*>(Owner); }

SHORT CHisLogWndCmdTarget::GetEventType() { return Window().EventType; }
void CHisLogWndCmdTarget::SetEventType(SHORT v) { Window().EventType = static_cast<BYTE>(v); }
BSTR CHisLogWndCmdTarget::GetFilterEvent() { return Text(Window().FilterEvent); }
void CHisLogWndCmdTarget::SetFilterEvent(LPCTSTR v) { Window().FilterEvent = Str(v); }
BSTR CHisLogWndCmdTarget::GetFilterEventTypeCol() { return Text(Window().FilterEventTypeCol); }
void CHisLogWndCmdTarget::SetFilterEventTypeCol(LPCTSTR v) { Window().FilterEventTypeCol = Str(v); }
SHORT CHisLogWndCmdTarget::GetFilterEventTypeColCondition() { return Window().FilterEventTypeColCondition; }
void CHisLogWndCmdTarget::SetFilterEventTypeColCondition(SHORT v) {
    // Four conditions, 0 to 3, are accepted; the check comes before the cast so that an
    // out-of-range number cannot wrap into a valid one.
    CheckRange(v, 0, 3);
    Window().FilterEventTypeColCondition = static_cast<BYTE>(v);
}
LONG CHisLogWndCmdTarget::GetFilterUniqueID() { return Window().FilterUniqueID; }
void CHisLogWndCmdTarget::SetFilterUniqueID(LONG v) { Window().FilterUniqueID = v; }
BSTR CHisLogWndCmdTarget::GetFormatDuration() { return Text(Window().FormatDuration); }
void CHisLogWndCmdTarget::SetFormatDuration(LPCTSTR v) { Window().FormatDuration = Str(v); }
BSTR CHisLogWndCmdTarget::GetFormatDateTime() { return Text(Window().FormatDateTime); }
void CHisLogWndCmdTarget::SetFormatDateTime(LPCTSTR v) { Window().FormatDateTime = Str(v); }
BOOL CHisLogWndCmdTarget::GetShowFlatGrid() { return Bool(Window().FlatGrid); }
// Changes the flag only; a list already on screen is not touched from here.
void CHisLogWndCmdTarget::SetShowFlatGrid(BOOL v) { Window().FlatGrid = v != 0; }

// LOG_COMMON takes the ids of the shared log members by place, so the order of the numbers
// matters: exchanging two of them would bind both names to the wrong ids. The trace map passes its
// own numbers in the same order, 40 first where this one has 24. Column kinds are indexes into
// this window's Columns and cannot be carried over to the other maps: SubItemTime has id 12 in
// both log maps but is kind 1 here and kind 0 there.
BEGIN_DISPATCH_MAP(CHisLogWndCmdTarget, CCmdTarget)
LOG_COMMON(CHisLogWndCmdTarget, 24, 58, 26, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 55, 56, 57, 59)
LOG_PROP(CHisLogWndCmdTarget, "ReportFile", 40, GetEmptyText, SetIgnoredText, VT_BSTR)
LOG_PROP(CHisLogWndCmdTarget, "EventType", 5, GetEventType, SetEventType, VT_I2)
LOG_PROP(CHisLogWndCmdTarget, "FilterEvent", 25, GetFilterEvent, SetFilterEvent, VT_BSTR)
LOG_PROP(CHisLogWndCmdTarget, "FilterEventTypeCol", 27, GetFilterEventTypeCol, SetFilterEventTypeCol, VT_BSTR)
LOG_PROP(CHisLogWndCmdTarget, "FilterEventTypeColCondition", 28, GetFilterEventTypeColCondition,
         SetFilterEventTypeColCondition, VT_I2)
LOG_PROP(CHisLogWndCmdTarget, "FilterUniqueID", 54, GetFilterUniqueID, SetFilterUniqueID, VT_I4)
LOG_PROP(CHisLogWndCmdTarget, "FormatDuration", 60, GetFormatDuration, SetFormatDuration, VT_BSTR)
LOG_PROP(CHisLogWndCmdTarget, "FormatDateTime", 61, GetFormatDateTime, SetFormatDateTime, VT_BSTR)
LOG_PROP(CHisLogWndCmdTarget, "ShowFlatGrid", 62, GetShowFlatGrid, SetShowFlatGrid, VT_BOOL)
LOG_COLUMN(CHisLogWndCmdTarget, 0, "SubItemText", 10, "SubItemTextPos", 15, "SubItemTextWidth", 19)
LOG_COLUMN(CHisLogWndCmdTarget, 1, "SubItemTime", 12, "SubItemTimePos", 16, "SubItemTimeWidth", 20)
LOG_COLUMN(CHisLogWndCmdTarget, 2, "SubItemUser", 13, "SubItemUserPos", 17, "SubItemUserWidth", 21)
LOG_COLUMN(CHisLogWndCmdTarget, 3, "SubItemEventId", 14, "SubItemEventIdPos", 18, "SubItemEventIdWidth", 22)
LOG_COLUMN(CHisLogWndCmdTarget, 4, "SubItemDesc", 41, "SubItemDescPos", 45, "SubItemDescWidth", 46)
LOG_COLUMN(CHisLogWndCmdTarget, 5, "SubItemDuration", 42, "SubItemDurationPos", 47, "SubItemDurationWidth", 48)
LOG_COLUMN(CHisLogWndCmdTarget, 6, "SubItemEventNum", 43, "SubItemEventNumPos", 49, "SubItemEventNumWidth", 50)
// The type library calls 52 and 53 SetSubItemCommentPos and
// SetSubItemCommentWidth; scripts call them by these names.
LOG_COLUMN(CHisLogWndCmdTarget, 7, "SubItemComment", 44, "SubItemCommentPos", 52, "SubItemCommentWidth", 53)
END_DISPATCH_MAP()

CTraceDBWndCmdTarget::CTraceDBWndCmdTarget(CDrawTraceDBWnd* owner) : CLogWndCmdTarget(owner) {}
// The constructor takes only a CDrawTraceDBWnd, so the cast matches the owner's real type.
CDrawTraceDBWnd& CTraceDBWndCmdTarget::Window() const { return *static_cast<CDrawTraceDBWnd*>(Owner); }

// Taken by the next load.
BSTR CTraceDBWndCmdTarget::GetVariable() { return Text(Window().Variable); }
void CTraceDBWndCmdTarget::SetVariable(LPCTSTR v) { Window().Variable = Str(v); }

// Ids of the later columns do not follow the kinds in one step. For kinds 7 to 10 the positions
// run from 59 to 62 and the widths from 63 to 66, but the titles are 67, 68, 70 and 69, with the
// group before the description. Copy the numbers row by row and do not derive them from the kind.
BEGIN_DISPATCH_MAP(CTraceDBWndCmdTarget, CCmdTarget)
LOG_COMMON(CTraceDBWndCmdTarget, 40, 57, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 54, 55, 56, 58)
LOG_PROP(CTraceDBWndCmdTarget, "FileReport", 53, GetEmptyText, SetIgnoredText, VT_BSTR)
LOG_PROP(CTraceDBWndCmdTarget, "Variable", 39, GetVariable, SetVariable, VT_BSTR)
LOG_COLUMN(CTraceDBWndCmdTarget, 0, "SubItemTime", 12, "SubItemTimePos", 16, "SubItemTimeWidth", 20)
LOG_COLUMN(CTraceDBWndCmdTarget, 1, "SubItemUser", 13, "SubItemUserPos", 17, "SubItemUserWidth", 21)
LOG_COLUMN(CTraceDBWndCmdTarget, 2, "SubItemAction", 24, "SubItemActionPos", 29, "SubItemActionWidth", 34)
LOG_COLUMN(CTraceDBWndCmdTarget, 3, "SubItemBefore", 25, "SubItemBeforePos", 30, "SubItemBeforeWidth", 35)
LOG_COLUMN(CTraceDBWndCmdTarget, 4, "SubItemAfter", 26, "SubItemAfterPos", 31, "SubItemAfterWidth", 36)
LOG_COLUMN(CTraceDBWndCmdTarget, 5, "SubItemValue", 27, "SubItemValuePos", 32, "SubItemValueWidth", 37)
LOG_COLUMN(CTraceDBWndCmdTarget, 6, "SubItemQuality", 28, "SubItemQualityPos", 33, "SubItemQualityWidth", 38)
LOG_COLUMN(CTraceDBWndCmdTarget, 7, "SubItemTimeStamp", 67, "SubItemTimeStampPos", 59, "SubItemTimeStampWidth", 63)
LOG_COLUMN(CTraceDBWndCmdTarget, 8, "SubItemVarName", 68, "SubItemVarNamePos", 60, "SubItemVarNameWidth", 64)
LOG_COLUMN(CTraceDBWndCmdTarget, 9, "SubItemVarGroup", 70, "SubItemVarGroupPos", 61, "SubItemVarGroupWidth", 65)
LOG_COLUMN(CTraceDBWndCmdTarget, 10, "SubItemVarDesc", 69, "SubItemVarDescPos", 62, "SubItemVarDescWidth", 66)
END_DISPATCH_MAP()
