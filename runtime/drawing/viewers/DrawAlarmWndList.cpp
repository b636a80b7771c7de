// Alarm window: the active-alarm list of the project. The alarm side queues
// changed thresholds; the screen's timer moves them to the working list and
// updates at most one row per tick; rows blink one per tick.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawAlarmWnd.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/WinUser.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/ViewerStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/drawing/rcimage/RCImage.h"

#include <algorithm>

namespace {

// Any status without a case of its own is shown with the Off text.
CString StatusName(int status) {
    switch (status) {
    case enum_ALARMOFFACKED: return LoadStringResource(IDS_ALARMWND_STATUS_OFFACK);
    case enum_ALARMON: return LoadStringResource(IDS_ALARMWND_STATUS_ON);
    case enum_ALARMACK: return LoadStringResource(IDS_ALARMWND_STATUS_ACK);
    default: return LoadStringResource(IDS_ALARMWND_STATUS_OFF);
    }
}

// An acknowledged alarm is still on, so the condition has two values where the status has four
// cases.
CString ConditionName(int status) {
    return LoadStringResource(status == enum_ALARMON || status == enum_ALARMACK ? IDS_ALARMWND_STATUS_ON
                                                                                : IDS_ALARMWND_STATUS_OFF);
}

// An unset time gives 0.0, which sorts before present-day times and which CompareRows relies on
// for alarms without an off time. The cast is needed because SystemTimeToVariantTime takes a
// non-const pointer, though it only reads the time.
DATE DateOf(const SYSTEMTIME& t) {
    if (!IsTimeSet(t)) return 0.0;
    DATE d = 0;
    SystemTimeToVariantTime(const_cast<SYSTEMTIME*>(&t), &d);
    return d;
}

// The accumulated time on, with the running period when the alarm is on.
COleDateTimeSpan TotalTimeOn(const ThresholdState& s) {
    COleDateTimeSpan total = s.totalTimeOn;
    // A start of 0.0 means that no period is running. With 10 minutes accumulated and a period
    // begun 2 minutes ago, the result is 12 minutes.
    if (s.onPeriodStart.m_dt != 0.0) total = total + (COleDateTime::GetCurrentTime() - s.onPeriodStart);
    return total;
}

template <class T>
int Compare(T a, T b) {
    return a > b ? 1 : a < b ? -1 : 0;
}

// 0xFFFFFFFF marks a colour that is not set; the fallback is then the window's pen or brush
// colour.
COLORREF OrDefault(COLORREF colour, COLORREF fallback) { return colour == 0xFFFFFFFF ? fallback : colour; }

}  // namespace

// ---- the observer link --------------------------------------------------------------------------

void CDrawAlarmWnd::OnAlarmStateChanged(CAlarmThresholdObject* threshold, int) {
    if (!threshold) return;
    // Pending is shared with the alarm side, so it is touched only under PendingLock. The handle
    // is queued and not the pointer: the threshold may be gone by the next tick, and FindThreshold
    // then returns null instead of leaving a dangling pointer.
    std::lock_guard guard(PendingLock);
    Pending.push_back(threshold->GetHandle());
}

// Registering also fills the list of active alarms, which become the first entries of Working, so
// alarms that were already active show up without a new change. The timer is requested even
// without a manager; UnregisterSource gives it back.
void CDrawAlarmWnd::RegisterSource() {
    Manager = GetAlarmManager();
    Working.clear();
    if (Manager) {
        CThresholdList active;
        Manager->RegisterAlarmObserver(this, &active);
        for (CAlarmThresholdObject* t : active) Working.push_back(t->GetHandle());
    }
    RequestTimer(FALSE);
}

void CDrawAlarmWnd::UnregisterSource() {
    if (Manager) Manager->UnregisterAlarmObserver(this);
    // The count is checked because StopRuntime comes here for a network source too, where
    // RegisterSource may never have requested the timer.
    if (Screen && TimerRequests > 0) ReleaseTimer();
}

BOOL CDrawAlarmWnd::StartRuntime(BOOL firstStart) {
    RegisterViewerStrings();
    CreateReportControl();
    // Without the control nothing else is started: the base class is not called and Running is not
    // set here.
    if (!Control.GetSafeHwnd()) return FALSE;
    CDrawObj::StartRuntime(firstStart);
    PressedBits = PushedBits = 0;
    CheckedBits = 0;
    EnabledBits = 0x1A;
    if (CAlarmManager* manager = GetAlarmManager(); manager && manager->IsAlarmSoundOn(nullptr))
        CheckedBits |= 1u << buttonSound;
    {
        // Emptied before RegisterSource below. Once the window is registered, the alarm side may
        // queue changes at any time, and clearing after that would lose them.
        std::lock_guard guard(PendingLock);
        Pending.clear();
    }
    Working.clear();
    BlinkRow = 0;
    LastBlink = GetTickCount();
    BlinkOn = true;
    RowInsertion = false;
    // Newest alarms first: FALSE asks for descending order. If the On column is not shown no sort
    // column is set here, and CompareRows falls back to the alarm text when the header has none.
    if (Columns[fieldOn].position >= 0) {
        const int col = Control.FindSubItemColumn(fieldOn);
        if (col >= 0) Control.Header().SetSortColumn(col, FALSE);
    }
    if (!IsNetworkSource()) RegisterSource();
    // OnVariableValueChanged and Refresh do nothing useful until this is set, so it comes after
    // the lists and the source are ready.
    Running = 1;
    if (IsNetworkSource() && IsVisible()) RestartNetworkSource();
    return TRUE;
}

// UnregisterSource still needs Manager, so the pointer is cleared only after it.
void CDrawAlarmWnd::StopRuntime() {
    UnserveNetwork();
    UnregisterSource();
    Manager = nullptr;
    CDrawObj::StopRuntime();
}

// For the local source, registering again queues all active alarms once more. The rows are then
// replaced over the following ticks by the normal cycle, not within this call.
void CDrawAlarmWnd::Refresh() {
    if (!Running) return;
    if (!IsVisible()) return;
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    if (!IsNetworkSource()) {
        UnregisterSource();
        Working.clear();
        RegisterSource();
    } else {
        RestartNetworkSource();
    }
    SetCursor(old);
}

// ---- the refresh cycle ----------------------------------------------------------------------------

BOOL CDrawAlarmWnd::OnVariableValueChanged(CDBVariableObj* variable) {
    // The tick of the window. The base class's result is returned only while the window is not
    // running; afterwards the answer is TRUE.
    const BOOL result = CDrawObj::OnVariableValueChanged(variable);
    if (!Running) return result;
    if (Control.GetSafeHwnd() && AutoLayout != HeaderAutoFit) {
        ApplyAutoLayout();
        Control.MoveWindow(&ControlRect);
    }
    if (!IsNetworkSource() && Net.bound) {
        // The server name was cleared at run time: back to the local source.
        LeaveNetworkServer();
    } else if (IsNetworkSource()) {
        NetworkRefreshCycle();
    } else {
        {
            // The lock is held just long enough to move the handles. Filtering and row work run on
            // Working without it, so the alarm side is not held up by drawing.
            std::lock_guard guard(PendingLock);
            Working.insert(Working.end(), Pending.begin(), Pending.end());
            Pending.clear();
        }
        // One inserted row ends the tick; handles that show nothing do not use it up. With 7, 9,
        // 12 and 15 waiting, where 7 is gone and 9 is filtered out, this tick handles 7, 9 and 12
        // and leaves 15 for the next.
        while (!Working.empty()) {
            const DWORD handle = Working.front();
            // Removed before it is handled, so an alarm that is filtered out or refused is not
            // tried again until it is queued anew.
            Working.erase(Working.begin());
            CAlarmThresholdObject* t = Manager ? Manager->FindThreshold(handle) : nullptr;
            if (!t) {
                OnThresholdGone(handle);
                continue;
            }
            if (InsertOrUpdateAlarm(t)) break;
        }
        if (Control.GetSafeHwnd()) {
            if (Control.GetItemCount() == 0)
                BlinkRow = 0;
            else
                BlinkStep();
        }
    }
    UpdateSoundButton();
    AutoScrollStep();
    return TRUE;
}

void CDrawAlarmWnd::UpdateSoundButton() {
    // A button without a rectangle is not on the screen, so there is nothing to update.
    if (ButtonRects.size() <= buttonSound || IsRectEmpty(&ButtonRects[buttonSound])) return;
    CAlarmManager* manager = Manager ? Manager : GetAlarmManager();
    const bool on = IsNetworkSource() ? Net.serverSound : manager && manager->IsAlarmSoundOn(nullptr);
    const DWORD bit = 1u << buttonSound;
    // Runs on every tick, so the button is redrawn only when the state has really changed.
    if (on == ((CheckedBits & bit) != 0)) return;
    CheckedBits = on ? (CheckedBits | bit) : (CheckedBits & ~bit);
    InvalidateButton(buttonSound);
}

// ---- rows --------------------------------------------------------------------------------------

void CDrawAlarmWnd::OnThresholdGone(DWORD handle) {
    // FindAlarmRow passes over history rows, so a transaction id that happens to equal the handle
    // does not get the wrong row deleted.
    const int gone = FindAlarmRow(handle);
    if (const structITEM* stored = gone >= 0 ? Control.GetItemStruct(gone, 0, 0) : nullptr)
        Control.DeleteTreeItem(stored->treeNode);
}

CAlarmThresholdObject* CDrawAlarmWnd::RowThreshold(int item) {
    // A server row's data is the alarm's unique id on the server.
    if (IsNetworkSource()) return nullptr;
    // A history row is refused because its data is a transaction id; looked up as a handle, it
    // could return some unrelated threshold.
    if (!Control.GetSafeHwnd() || item < 0 || item >= Control.GetItemCount() || IsChildRow(item)) return nullptr;
    ReportItemInfo info;
    info.mask = RCIF_DATA;
    info.item = item;
    if (!Control.GetItem(&info) || !info.data) return nullptr;
    CAlarmManager* manager = Manager ? Manager : GetAlarmManager();
    return manager ? manager->FindThreshold(info.data) : nullptr;
}

// A changed alarm's row goes and comes back in its sorted place; the
// operator's selection of it (and the keyboard's row) comes back with it, or
// every change of the alarm, its comment too, would take it away.
CDrawAlarmWnd::RowSelection CDrawAlarmWnd::DeleteAlarmRow(int item) {
    RowSelection kept;
    // An alarm without a row arrives here as -2 and gets an empty selection, so the caller needs
    // no separate path for new alarms.
    if (item < 0) return kept;
    // State and focus are kept by row position, not by item number, and must be read before the
    // item is deleted. A negative position means that the item has no row at present.
    const int row = Control.GetItemIndex(item);
    if (row >= 0) {
        kept.selected = (Control.GetItemState(row) & RCIS_SELECTED) != 0;
        kept.focused = row == Control.GetFocusRow();
    }
    const structITEM* stored = Control.GetItemStruct(item, 0, 0);
    if (stored && stored->treeNode) Control.DeleteTreeItem(stored->treeNode);
    return kept;
}

void CDrawAlarmWnd::RestoreSelection(int item, RowSelection kept) {
    // Focus comes back only together with the selection; a row that had the focus without being
    // selected does not get it again.
    if (kept.selected && item >= 0) Control.SelectItem(item, kept.focused);
}

// Returns -2 when there is no row. A handle of 0 is refused because history rows without a
// transaction also hold 0.
int CDrawAlarmWnd::FindAlarmRow(DWORD handle) {
    if (!Control.GetSafeHwnd() || !handle) return -2;
    ReportFindInfo find;
    find.flags = RCFI_DATA;
    find.data = handle;
    // The search includes its start item: a history row with the same data
    // must be stepped over, not found again.
    for (int item = Control.FindItem(&find, -1); item >= 0; item = Control.FindItem(&find, item + 1))
        if (!IsChildRow(item)) return item;
    return -2;
}

// Every filter must let the alarm through. The text is filled in only once area and severity have
// passed, so the caller may use it only after TRUE.
BOOL CDrawAlarmWnd::FilterAlarm(CAlarmThresholdObject* t, CString& text) {
    if (!FilterArea.IsEmpty() && !WildcardMatch(t->Area, FilterArea)) return FALSE;
    // A filter severity of 0 switches this test off. With 500, condition 0 lets through only 500,
    // condition 1 lets through 500 and 300, and condition 2 lets through 500 and 700.
    if (FilterSeverity != 0) {
        const DWORD severity = t->Severity.load();
        if (FilterCondition == 0 && severity != FilterSeverity) return FALSE;
        if (FilterCondition == 1 && severity > FilterSeverity) return FALSE;
        if (FilterCondition == 2 && severity < FilterSeverity) return FALSE;
    }
    CString help;
    t->GetDisplayTexts(text, help, nullptr);
    if (!FilterAlarmText.IsEmpty() && !WildcardMatch(text, FilterAlarmText)) return FALSE;
    // Each status has one bit in FilterType, and 16 stands for any status not listed. A FilterType
    // of 3 therefore shows alarms that are on or acknowledged and hides the rest.
    WORD bit = 16;
    switch (t->GetStatus()) {
    case enum_ALARMON: bit = 1; break;
    case enum_ALARMACK: bit = 2; break;
    case enum_ALARMOFFACKED: bit = 4; break;
    case enum_ALARMOFF: bit = 8; break;
    default: break;
    }
    return (FilterType & bit) != 0;
}

CString CDrawAlarmWnd::FormatAlarmTime(const SYSTEMTIME& time) {
    // A time that is not set gives an empty cell, not a zero date.
    if (!IsTimeSet(time)) return CString();
    CString text = VariantTimeToString(DateOf(time), FormatDateTime);
    // Padded to three digits, so 5 ms reads ".005".
    if (IncludeMilliseconds) text += CString(plat::Format(u".%03u", static_cast<unsigned>(time.wMilliseconds)));
    return text;
}

CString CDrawAlarmWnd::FormatAlarmDuration(const COleDateTimeSpan& span) {
    return FormatDuration(span, FormatDurationText, LoadStringResource(IDS_ALARMWND_DURATION_FORMAT));
}

// Wide enough for the caption and a typical entry: a late time of day with
// two-digit fields, a day's duration, a severity of three digits; the
// alarm text keeps the control's default and takes the most room.
int CDrawAlarmWnd::GetDefaultFieldWidth(int kind) {
    SYSTEMTIME late{};
    late.wYear = 2028, late.wMonth = 12, late.wDay = 28, late.wHour = 23, late.wMinute = 58, late.wSecond = 58;
    late.wMilliseconds = 888;
    const COleDateTimeSpan day(0, 23, 58, 58);
    switch (kind) {
    case fieldOn:
    case fieldAck:
    case fieldOff:
    case fieldReset: return FittedFieldWidth(kind, {FormatAlarmTime(late)});
    case fieldDuration:
    case fieldTotalTimeOn: return FittedFieldWidth(kind, {FormatAlarmDuration(day)});
    case fieldSeverity:
    case fieldTotalNumOn:
    case fieldTotalNumAck:
    case fieldTotalNumReset: return FittedFieldWidth(kind, {CString(u"8888")});
    case fieldStatus:
    case fieldCondition:
        // All four names are measured, since the longest one depends on the loaded strings.
        return FittedFieldWidth(kind, {StatusName(enum_ALARMOFF), StatusName(enum_ALARMOFFACKED),
                                       StatusName(enum_ALARMON), StatusName(enum_ALARMACK)});
    case fieldImage: return FittedFieldWidth(kind, {});
    default: return CListWindowFrame::GetDefaultFieldWidth(kind);
    }
}

// The alarm text gives up room before a time, a state or a number is cut.
bool CDrawAlarmWnd::IsFreeTextField(int kind) { return kind == fieldText; }

// Must wrap the text as PaintPreview draws it, or lines would be cut off. The 40 taken from the
// width is the left inset used there, and the 4 added to the height is its 2 at the top and 2 at
// the bottom. With columns 500 wide the text wraps at 460, and a measured 32 gives 36. An empty
// text needs no preview; 60 is used when nothing can be measured.
int CDrawAlarmWnd::MeasurePreviewHeight(const CString& text) {
    if (text.IsEmpty()) return 0;
    if (!Control.GetSafeHwnd()) return 60;
    HDC dc = ::GetDC(Control.GetSafeHwnd());
    if (!dc) return 60;
    // The control's own font is selected for measuring, because a fresh device context has a
    // different one.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(Control.SendMessage(WM_GETFONT, 0, 0)));
    int width = 0;
    for (int c = 0; c < Control.GetColumnCount(); ++c) width += Control.GetSubItem(Control.GetColumnSubItem(c)).width;
    RECT r{0, 0, std::max(width - 40, 1), 0};
    const int h = ::DrawTextW(dc, text.GetString(), text.GetLength(), &r,
                              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    // The old font goes back in before the context is released; the control's font is not ours to
    // leave selected.
    SelectObject(dc, old);
    ::ReleaseDC(Control.GetSafeHwnd(), dc);
    return h >= 1 ? h + 4 : 0;
}

// The help text if the alarm has one, otherwise the alarm text. TogglePreview uses this to tell
// whether the preview would only repeat the row.
CString CDrawAlarmWnd::PreviewText(CAlarmThresholdObject* t) {
    CString text, help;
    t->GetDisplayTexts(text, help, nullptr);
    return help.IsEmpty() ? text : help;
}

// Replaces the alarm's row by a new one in its sorted place. TRUE means that a row was inserted
// and ends the tick in OnVariableValueChanged; FALSE lets the next handle be tried. Refused by the
// event handler, the alarm keeps its present row; failing the filter or the read access, it loses
// it.
BOOL CDrawAlarmWnd::InsertOrUpdateAlarm(CAlarmThresholdObject* t) {
    if (!t) return FALSE;
    if (HasEventHandler(eventInsertOrUpdate) && !FireEventObjectBool(eventInsertOrUpdate, t->GetIDispatch(FALSE)))
        return FALSE;
    if (!Control.GetSafeHwnd()) return FALSE;
    CString text;
    const BOOL passed = FilterAlarm(t, text);
    IReportCtrlInterface* owner = Control.m_pOwner;
    // Deleted before the filter result is looked at, so an alarm that no longer matches disappears
    // from the list.
    const RowSelection kept = DeleteAlarmRow(FindAlarmRow(t->GetHandle()));
    if (!passed || !t->CheckReadAccess(nullptr)) return FALSE;
    const ThresholdState s = t->GetState();
    const int status = s.status;
    // While this is set, CompareRows takes the column and direction from the header.
    RowInsertion = true;
    // The row is sorted in before its cells are written, so CompareRows would find them empty. The
    // texts it may need for the new row are laid out here first.
    PendingTexts.clear();
    PendingTexts[fieldSeverity] = CString(plat::Format(u"%u", static_cast<unsigned>(t->Severity.load())));
    PendingTexts[fieldStatus] = StatusName(status);
    PendingTexts[fieldCondition] = ConditionName(status);
    ReportItemInfo info;
    info.mask = RCIF_TEXT | RCIF_DATA | RCIF_PREVIEW;
    info.text = const_cast<LPTSTR>(text.GetString());
    info.data = t->GetHandle();
    info.previewHeight = OpenPreview ? MeasurePreviewHeight(PreviewText(t)) : 0;
    // The number the new row is expected to get: with items 0 to 2 present, it is 3. CompareRows
    // uses it to tell when to look in PendingTexts.
    InsertingItem = Control.GetItemCount();
    const HREPORTNODE node = Control.InsertTreeItem(&info, RCTI_ROOT, RCTI_SORT);
    // Back to a number that no row has, so later comparisons read the cells again.
    InsertingItem = -2;
    RowInsertion = false;
    PendingTexts.clear();
    if (!node) return FALSE;
    const ReportTreeNode* n = Control.GetTreeNode(node);
    // The item number is taken from the node, not from the guess used during sorting.
    const int item = n ? n->item : -2;
    if (item < 0) return FALSE;
    (void)owner;
    auto setText = [&](int kind, const CString& value) { Control.SetItemText(item, kind, value); };
    // The Text cell carries the row's colours, icon and bold state.
    ReportItemInfo first;
    first.mask = RCIF_TEXT | RCIF_TEXTCOLOR | RCIF_BACKCOLOR | RCIF_IMAGE | RCIF_STATE;
    first.item = item;
    first.subItem = fieldText;
    first.text = const_cast<LPTSTR>(text.GetString());
    first.textColour = static_cast<int>(OrDefault(t->TextColor, Pen.lopnColor));
    first.backColour = static_cast<int>(OrDefault(t->BackColor, Brush.lbColor));
    // Statuses up to enum_ALARMOFF get image 0. Above that, image 1 marks an alarm that supports
    // acknowledge or reset, and image 2 one that supports neither.
    first.image = status <= enum_ALARMOFF
                      ? 0
                      : (t->HasOption(ALARM_OPT_SUPPORT_ACK) || t->HasOption(ALARM_OPT_SUPPORT_RESET) ? 1 : 2);
    // Only an alarm that is on and not yet acknowledged is bold.
    first.state = status == enum_ALARMON ? RCIS_BOLD : 0;
    Control.SetItem(&first);
    setText(fieldOn, FormatAlarmTime(s.timeOn));
    setText(fieldAck, FormatAlarmTime(s.timeAck));
    setText(fieldOff, FormatAlarmTime(s.timeOff));
    // Blank until the alarm has an off time; then off minus on.
    setText(fieldDuration,
            IsTimeSet(s.timeOff) ? FormatAlarmDuration(COleDateTime(s.timeOff) - COleDateTime(s.timeOn)) : CString());
    setText(fieldReset, FormatAlarmTime(s.timeReset));
    setText(fieldSeverity, CString(plat::Format(u"%u", static_cast<unsigned>(t->Severity.load()))));
    setText(fieldStatus, StatusName(status));
    setText(fieldCondition, ConditionName(status));
    // Worked out when the row is written, so the cell of an alarm that is on does not grow until
    // its row is next updated.
    setText(fieldTotalTimeOn, FormatAlarmDuration(TotalTimeOn(s)));
    setText(fieldTotalNumOn, CString(plat::Format(u"%lu", static_cast<unsigned long>(s.totNumOn))));
    setText(fieldTotalNumAck, CString(plat::Format(u"%lu", static_cast<unsigned long>(s.totNumAck))));
    setText(fieldTotalNumReset, CString(plat::Format(u"%lu", static_cast<unsigned long>(s.totNumReset))));
    ReportItemInfo image;
    image.mask = RCIF_IMAGE;
    image.item = item;
    // The picture for this cell is drawn in the RCN_DRAWCELL case of OnListNotify.
    image.subItem = fieldImage;
    image.image = -2;
    Control.SetItem(&image);
    // Selected last, when the row has its final place and cells.
    RestoreSelection(item, kept);
    return TRUE;
}

// ---- sorting -----------------------------------------------------------------------------------

int CDrawAlarmWnd::CompareRows(int item1, int kind, int item2) {
    // Compares by the alarms' values where both rows have a threshold and the column has a
    // comparable value, otherwise by cell text. During an insertion the given column is replaced
    // by the header's and the direction is applied here; at other times the result is always
    // ascending.
    bool descending = false;
    if (RowInsertion) {
        BOOL ascending = TRUE;
        const int col = Control.Header().GetSortColumn(&ascending);
        kind = col >= 0 ? Control.GetColumnSubItem(col) : fieldText;
        descending = !ascending;
    }
    int result = 0;
    CAlarmThresholdObject* a = RowThreshold(item1);
    CAlarmThresholdObject* b = RowThreshold(item2);
    // Server rows and history rows have no threshold and are compared as text.
    bool generic = !a || !b;
    if (!generic) {
        // Each state is taken once, so a comparison does not mix values from before and after a
        // change.
        const ThresholdState sa = a->GetState(), sb = b->GetState();
        switch (kind) {
        case fieldOn: result = Compare(DateOf(sa.timeOn), DateOf(sb.timeOn)); break;
        case fieldAck: result = Compare(DateOf(sa.timeAck), DateOf(sb.timeAck)); break;
        case fieldOff: result = Compare(DateOf(sa.timeOff), DateOf(sb.timeOff)); break;
        case fieldReset: result = Compare(DateOf(sa.timeReset), DateOf(sb.timeReset)); break;
        // 10 seconds gives -10 and 60 seconds gives -60, so the shorter one is greater. Without an
        // off time DateOf gives 0, the difference is the whole On date, and such an alarm ranks
        // above finished ones.
        case fieldDuration:
            // The spans ON - OFF: a shorter duration compares greater.
            result = Compare(DateOf(sa.timeOn) - DateOf(sa.timeOff), DateOf(sb.timeOn) - DateOf(sb.timeOff));
            break;
        case fieldSeverity: result = Compare(a->Severity.load(), b->Severity.load()); break;
        case fieldTotalNumOn: result = Compare(sa.totNumOn, sb.totNumOn); break;
        case fieldTotalNumAck: result = Compare(sa.totNumAck, sb.totNumAck); break;
        case fieldTotalNumReset: result = Compare(sa.totNumReset, sb.totNumReset); break;
        case fieldTotalTimeOn: result = Compare(TotalTimeOn(sa).m_span, TotalTimeOn(sb).m_span); break;
        // Text, status, condition and the remaining columns have no value of their own here and go
        // on to the text comparison.
        default: generic = true; break;
        }
    }
    if (generic) {
        auto textOf = [&](int item, CString& out) {
            // Only the row being inserted has waiting texts; for a column not among them its cell
            // is read like any other.
            if (item == InsertingItem) {
                auto it = PendingTexts.find(kind);
                if (it != PendingTexts.end()) {
                    out = it->second;
                    return true;
                }
            }
            return false;
        };
        CString ta, tb;
        const bool pa = textOf(item1, ta), pb = textOf(item2, tb);
        if (!pa) ta = Control.GetItemText(item1, kind);
        if (!pb) tb = Control.GetItemText(item2, kind);
        // Two empty cells say nothing about the order, so the base class decides. Other texts are
        // compared by character code, without language rules: "B" comes before "a".
        if (ta.IsEmpty() && tb.IsEmpty())
            result = CListWindowFrame::CompareRows(item1, kind, item2);
        else
            result = Compare(std::u16string_view(ta.Str()), std::u16string_view(tb.Str()));
    }
    return descending ? -result : result;
}

// ---- blinking ---------------------------------------------------------------------------------

void CDrawAlarmWnd::SetRowColours(int item, CAlarmThresholdObject* t, bool blinkPhase) {
    ReportItemInfo info;
    info.mask = RCIF_TEXTCOLOR | RCIF_BACKCOLOR;
    info.item = item;
    info.subItem = fieldText;
    // For colours that are not set, the blink phase swaps the window's text and background
    // colours, so the row shows inverted.
    if (blinkPhase) {
        info.textColour = static_cast<int>(OrDefault(t->BlinkTextColor, Brush.lbColor));
        info.backColour = static_cast<int>(OrDefault(t->BlinkBackColor, Pen.lopnColor));
    } else {
        info.textColour = static_cast<int>(OrDefault(t->TextColor, Pen.lopnColor));
        info.backColour = static_cast<int>(OrDefault(t->BackColor, Brush.lbColor));
    }
    Control.SetItem(&info);
}

// Once BlinkTime has passed, each call handles one visible row. LastBlink is set only after the
// last one, so the calls in between go straight on; then the phase flips and the next pass waits
// for BlinkTime again. A BlinkTime of 0 turns blinking off.
void CDrawAlarmWnd::BlinkStep() {
    if (BlinkTime == 0) return;
    const DWORD now = GetTickCount();
    if (now - LastBlink <= BlinkTime) return;
    const int rowHeight = std::max(Control.GetRowHeight(), 1);
    const RECT& rows = Control.GetRowsRect();
    const int top = Control.GetTopIndex();
    // Counts the whole rows, then one more if the list goes on below. A height of 205 with rows of
    // 20 gives 10, and an eleventh row that is partly visible. The limit after that keeps the
    // count within the rows that exist.
    int shown = (rows.bottom - rows.top) / rowHeight;
    if (top + shown < Control.GetRowCount()) ++shown;
    shown = std::min(shown, Control.GetRowCount() - top);
    if (BlinkRow >= shown) {
        BlinkRow = 0;
        LastBlink = now;
        BlinkOn = !BlinkOn;
        return;
    }
    const int item = Control.GetRowItem(top + BlinkRow);
    // Advanced before any return below, so a row that does not blink cannot stop the pass. The
    // later state checks subtract 1 to get back to this row.
    ++BlinkRow;
    if (IsNetworkSource()) {
        if (item < 0 || IsChildRow(item)) return;
        ReportItemInfo info;
        info.mask = RCIF_DATA;
        info.item = item;
        if (!Control.GetItem(&info)) return;
        // Server rows have no threshold; their blink data is kept under the id that the row
        // carries.
        auto found = Net.blink.find(static_cast<DWORD>(info.data));
        if (found == Net.blink.end() || !found->second.blink) return;
        if (found->second.status != 3 && found->second.status != 1) return;
        if (Control.GetItemState(top + BlinkRow - 1) & RCIS_SELECTED) return;
        SetServerRowColours(item, found->second, BlinkOn);
        return;
    }
    CAlarmThresholdObject* t = RowThreshold(item);
    if (!t || !t->HasOption(ALARM_OPT_BLINK_ON_NEW)) return;
    const int status = t->GetStatus();
    // Only these two statuses blink; once acknowledged, an alarm keeps still.
    if (status != enum_ALARMON && status != enum_ALARMOFF) return;
    // A selected row is passed over and keeps the colours it last had.
    if (Control.GetItemState(top + BlinkRow - 1) & RCIS_SELECTED) return;
    SetRowColours(item, t, BlinkOn);
}

// ---- the control's notices ----------------------------------------------------------------------

void CDrawAlarmWnd::TogglePreview(int item) {
    // Server rows and history rows have no threshold and so no preview to open.
    CAlarmThresholdObject* t = RowThreshold(item);
    if (!t) return;
    ReportItemInfo info;
    info.mask = RCIF_PREVIEW | RCIF_TEXT;
    info.item = item;
    char16_t buffer[512] = {};
    info.text = buffer;
    info.textMax = 512;
    if (!Control.GetItem(&info)) return;
    ReportItemInfo set;
    set.mask = RCIF_PREVIEW;
    set.item = item;
    // An open preview is closed without measuring anything.
    if (info.previewHeight > 0) {
        set.previewHeight = 0;
        Control.SetItem(&set);
        Invalidate();
        return;
    }
    const CString preview = PreviewText(t);
    // A help text that differs from the row's text is worth showing. If they are the same, the
    // preview opens only when the text does not fit its column, as it would otherwise just repeat
    // the row.
    bool wanted = preview != CString(buffer);
    if (!wanted && Control.GetSafeHwnd()) {
        HDC dc = ::GetDC(Control.GetSafeHwnd());
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(Control.SendMessage(WM_GETFONT, 0, 0)));
        SIZE size{};
        GetTextExtentPoint32W(dc, preview.GetString(), preview.GetLength(), &size);
        SelectObject(dc, old);
        ::ReleaseDC(Control.GetSafeHwnd(), dc);
        // A width of -1 means that none is set, and 200 is taken. At zoom 1.5 that makes 300, so a
        // text 270 wide plus the margin of 40 does not fit and the preview opens.
        const int width = Columns[fieldText].width == -1 ? 200 : Columns[fieldText].width;
        wanted = width * ZoomX < size.cx + 40;
    }
    set.previewHeight = wanted ? MeasurePreviewHeight(preview) : 0;
    Control.SetItem(&set);
}

void CDrawAlarmWnd::PaintPreview(ReportPreviewInfo* pv) {
    CAlarmThresholdObject* t = RowThreshold(pv->item);
    if (!t) return;
    const CString text = PreviewText(t);
    // These insets match the 40 and the 4 in MeasurePreviewHeight; change them together.
    RECT r = pv->preview;
    r.left += 40;
    r.top += 2;
    r.bottom -= 2;
    COLORREF colour;
    // A selected row is in the highlight colours only while the control has
    // the focus; without it the row keeps its own text on the grey of an
    // unfocused selection, and so does its help line.
    if ((pv->state & RCIS_SELECTED) && ::GetFocus() == Control.GetSafeHwnd())
        colour = GetSysColor(COLOR_HIGHLIGHTTEXT);
    else if (BlinkOn && t->HasOption(ALARM_OPT_BLINK_ON_NEW) &&
             (t->GetStatus() == enum_ALARMON || t->GetStatus() == enum_ALARMOFF) && BlinkTime)
        colour = TranslateColor(OrDefault(t->BlinkTextColor, Brush.lbColor));
    else
        colour = TranslateColor(OrDefault(t->TextColor, Pen.lopnColor));
    const int mode = SetBkMode(pv->dc, TRANSPARENT);
    // The mask drops the top byte and leaves plain red, green and blue. The old colour and mode go
    // back afterwards, since the context belongs to the control.
    const COLORREF old = SetTextColor(pv->dc, colour & 0xFFFFFF);
    ::DrawTextW(pv->dc, text.GetString(), text.GetLength(), &r, DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SetTextColor(pv->dc, old);
    SetBkMode(pv->dc, mode);
}

// TRUE tells the control that the drawing was done here; FALSE leaves it to the control. Clicks
// return FALSE even when they were acted on.
LRESULT CDrawAlarmWnd::OnListNotify(NMHDR* nm) {
    switch (nm->code) {
    case RCN_DRAWPREVIEW: {
        auto* pv = reinterpret_cast<ReportPreviewInfo*>(nm);
        if (IsChildRow(pv->item)) return FALSE;
        PaintPreview(pv);
        return TRUE;
    }
    case RCN_ITEMCLICK: {
        auto* info = reinterpret_cast<ReportNotifyInfo*>(nm);
        // Empty space, history rows and rows whose threshold is gone do not react to a click.
        if (info->item < 0 || IsChildRow(info->item) || !RowThreshold(info->item)) return FALSE;
        // Ctrl alone runs the alarm's commands, Shift alone fetches its history if the script
        // event allows it, and neither or both together opens or closes the preview.
        const bool ctrl = (info->keys & MK_CONTROL) != 0, shift = (info->keys & MK_SHIFT) != 0;
        if (ctrl && !shift) {
            if (!IsNetworkSource()) RunAlarmCommands(RowThreshold(info->item));
        } else if (shift && !ctrl) {
            if (FireEventBool(eventGetHistory)) GetSelHistory();
        } else {
            TogglePreview(info->item);
        }
        return FALSE;
    }
    case RCN_DRAWCELL: {
        auto* di = reinterpret_cast<ReportDrawInfo*>(nm);
        if (IsNetworkSource() || !di->item || di->item->subItem != fieldImage) return FALSE;
        CAlarmThresholdObject* t = RowThreshold(di->item->item);
        if (!t) return FALSE;
        // The alarm's own picture comes first, then that of the variable it watches. With neither,
        // the control draws the cell.
        CString file = t->BmpFile;
        if (file.IsEmpty() && t->GetOwner()) {
            if (CDBVariableObj* v = t->GetOwner()->VariableLink.Variable) file = v->BmpFile;
        }
        if (file.IsEmpty()) return FALSE;
        const RECT& cell = di->cell;
        // The picture is drawn as a centred square with the cell's shorter side. A cell 60 by 20
        // gives a side of 20, starting 20 from the left edge and 0 from the top.
        const int side = std::min(cell.right - cell.left, cell.bottom - cell.top);
        const int x = cell.left + (cell.right - cell.left - side) / 2,
                  y = cell.top + (cell.bottom - cell.top - side) / 2;
        RCImage::ImageHandle image;
        const SIZE native = image.Open(file.Str());
        // A picture without a size cannot be drawn, so the cell is left to the control.
        if (native.cx <= 0 || native.cy <= 0) return FALSE;
        image.Draw(file.Str(), di->dc, x, y, side, side, 0xFFFFFFFF);
        image.Release();
        return TRUE;
    }
    default: return FALSE;
    }
}

// Works in three passes: build and bind all commands, run them in order, delete them. The alarm's
// list is read only in the first pass, so a command that changes the alarm while running does not
// disturb the loop.
void CDrawAlarmWnd::RunAlarmCommands(CAlarmThresholdObject* t) {
    if (!t || t->Commands[CMDLIST_GENERAL].IsEmpty() || !Screen) return;
    std::vector<CCommandInterpreter*> commands;
    // The parent project's document is preferred, so variables are looked up there first; the
    // window's own project is the fallback.
    CWdeDoc* document = GetParentProjectDocument() ? GetParentProjectDocument() : GetProjectDoc();
    for (POSITION pos = t->Commands[CMDLIST_GENERAL].GetHeadPosition(); pos;) {
        auto* command =
            new CCommandInterpreter(t->Commands[CMDLIST_GENERAL].GetNext(pos).GetString(), Screen->GetCommandOwner());
        command->BindVariables(document, this);
        commands.push_back(command);
    }
    for (CCommandInterpreter* command : commands) command->Execute(document, this);
    // The interpreters are owned by this method and are freed only after the last one has run.
    for (CCommandInterpreter* command : commands) delete command;
}
