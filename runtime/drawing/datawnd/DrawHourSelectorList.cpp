// The hour selector's list of one day's time ranges: the list window and
// the two drop-downs it owns, filling the list from the scheduler, typed
// times and values checked and stored, the list written back, the entry
// pads, the refresh after a language change, and the callbacks of the
// list window and the drop-downs.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawHourSelector.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/WinUser.h"
#include "platform/win32/Locale.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/datawnd/DataWndGrid.h"
#include "runtime/drawing/datawnd/DataWndSelectionBox.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/FrameBarLayout.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/shell/GlobalDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <cstring>
#include <utility>

namespace {

// The refused background is also the record of a refusal: no flag is kept per cell, and
// ApplyListToScheduler finds refused values by comparing a cell's background with kRefusedBack.
// Whatever marks a value as refused has to use this colour, and no other look may share it.
constexpr COLORREF kRefusedText = 0xFFFFFF, kRefusedBack = 0x000080;
enum : int { LOOK_DEFAULT = 0, LOOK_EDITED = 1, LOOK_REFUSED = 2 };

// Falls back to the text itself when no string service is installed or the lookup finds nothing,
// so the caller can show the result as it is.
CString Translated(const CString& text) {
    if (IProjectStrings* strings = GetProjectStrings()) {
        CString out;
        if (strings->GetStringFromID(text, out)) return out;
    }
    return text;
}

// The names come as one string divided by '|'. They are set on the box and, when
// CreateDropDownList returns a list, on that list too, which shows them only after RefillList.
void SetBoxList(CDrawEditObj& box, const CString& names) {
    box.ListData = names;
    if (CDrawListBox* list = box.CreateDropDownList()) {
        list->ListData = names;
        list->RefillList();
    }
}

// All digits (and at least one).
bool Digits(const CString& t) {
    // An empty text is refused here because the callers hand accepted text to std::stoi, which
    // throws when there is no digit. They also bound the length, so the number cannot overflow.
    if (t.IsEmpty()) return false;
    for (int i = 0; i < t.GetLength(); ++i)
        if (t[i] < u'0' || t[i] > u'9') return false;
    return true;
}

void ShowMessage(const CString& text, UINT type) {
    if (IMessageBox* box = GetInstalledMessageBox())
        box->Show(text, type, 0);
    else
        ::MessageBoxW(nullptr, text.GetString(), nullptr, type);
}

// The two limits put into a configured message. The message comes from
// the project, so it is never handed to a formatter as it stands: each
// conversion of a number (d, i, u, f, e, g) takes the next limit, integer
// conversions as integers; "%%" is a percent sign; anything else, and any
// conversion after the second, stays as written.
CString FormatLimits(const CString& message, double minimum, double maximum) {
    // With limits 0 and 100, "Enter %d to %d" becomes "Enter 0 to 100", and a third "%d" would
    // stay as typed. The project's text never reaches snprintf whole; it only gets a conversion
    // rebuilt from checked characters.
    const std::u16string& m = message.Str();
    std::u16string out;
    const double limits[2] = {minimum, maximum};
    int used = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        if (m[i] != u'%') {
            out += m[i];
            continue;
        }
        if (i + 1 < m.size() && m[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        std::string conversion = "%";
        // Only flags, digits and the point are collected, so a '*' or a length letter cannot ask
        // snprintf for an argument that is not passed. Once the conversion holds 12 characters,
        // the next one is read as the kind; if it is another digit, the percent sign is written
        // out plainly.
        while (j < m.size() && conversion.size() < 12 &&
               (m[j] == u'-' || m[j] == u'+' || m[j] == u' ' || m[j] == u'#' || m[j] == u'.' ||
                (m[j] >= u'0' && m[j] <= u'9')))
            conversion += static_cast<char>(m[j++]);
        const char16_t kind = j < m.size() ? m[j] : 0;
        const bool integer = kind == u'd' || kind == u'i' || kind == u'u';
        const bool real = kind == u'f' || kind == u'e' || kind == u'g';
        // Only the percent sign is written and i stays on it, so the characters after it are
        // copied by the next rounds of the loop and nothing of the message is lost.
        if (used >= 2 || (!integer && !real)) {
            out += m[i];
            continue;
        }
        char buffer[64] = {};
        if (integer)
            std::snprintf(buffer, sizeof buffer, (conversion + "lld").c_str(), static_cast<long long>(limits[used]));
        else
            std::snprintf(buffer, sizeof buffer, (conversion + static_cast<char>(kind)).c_str(), limits[used]);
        ++used;
        for (const char* c = buffer; *c; ++c) out += static_cast<char16_t>(*c);
        // j stands on the kind letter, and the loop's own step then moves past it.
        i = j;
    }
    return CString(out);
}

// A variable's limits are checked when it has a range.
bool HasRange(const CDBVariableObj& v) { return v.EUMin < v.EUMax; }

}  // namespace

// ---- times -------------------------------------------------------------------------------

char16_t CDrawHourSelector::TimeSeparator() {
    // Only the first character of the user's separator is used. FormatTime and both parsers ask
    // here, which lets a time written into a cell be read back from it.
    char16_t buffer[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, buffer, 8) > 0 && buffer[0]) return buffer[0];
    return u':';
}

// A negative hour means no time and gives an empty text; a negative minute leaves the hour alone.
// So 7 and 5 give "07:05" (with ':' as separator), and 7 and -1 give "07", which ParseTime does
// not accept.
CString CDrawHourSelector::FormatTime(int hour, int minute) {
    CString out;
    if (hour < 0) return out;
    out = plat::Format(u"%02u", static_cast<unsigned>(hour));
    if (minute >= 0) {
        const char16_t sep[2] = {TimeSeparator(), 0};
        out += sep;
        out += CString(plat::Format(u"%02u", static_cast<unsigned>(minute)));
    }
    return out;
}

// The strict reading used for cell texts: a separator with one or two digits on each side. Both
// results are set to -1 before anything is checked, and ApplyListToScheduler relies on this when
// it ignores the return value for an end time. "23:59" passes and "24:00" does not.
bool CDrawHourSelector::ParseTime(const CString& text, int& hour, int& minute) {
    hour = minute = -1;
    const int sep = text.Find(TimeSeparator());
    if (text.IsEmpty() || sep < 0) return false;
    const CString h = text.Left(sep), m = text.Mid(sep + 1);
    if (!Digits(h) || !Digits(m) || h.GetLength() > 2 || m.GetLength() > 2) return false;
    const int hv = std::stoi(h.ToUtf8()), mv = std::stoi(m.ToUtf8());
    if (hv > 23 || mv > 59) return false;
    hour = hv;
    minute = mv;
    return true;
}

// The lenient reading for operator input. With a separator it is ParseTime; without one, up to two
// digits are an hour and the last two of three or four digits are the minutes. "7" is 7:00, "730"
// is 7:30, "1745" is 17:45, and "1275" fails because of its 75 minutes.
bool CDrawHourSelector::ParseTypedTime(const CString& text, int& hour, int& minute) {
    CString t = text;
    t.Trim();
    if (t.Find(TimeSeparator()) >= 0) return ParseTime(t, hour, minute);
    hour = minute = -1;
    if (!Digits(t) || t.GetLength() >= 5) return false;
    int hv = 0, mv = 0;
    if (t.GetLength() <= 2) {
        hv = std::stoi(t.ToUtf8());
    } else {
        hv = std::stoi(t.Left(t.GetLength() - 2).ToUtf8());
        mv = std::stoi(t.Right(2).ToUtf8());
    }
    if (hv > 23 || mv > 59) return false;
    hour = hv;
    minute = mv;
    return true;
}

// ---- the children --------------------------------------------------------------------------

std::unique_ptr<CDrawEditObj> CDrawHourSelector::MakeChildBox(bool editable) {
    auto box = MakeSelectionBox(*this, this, SchedulerRect, editable);
    box->SetScreen(Screen);
    // A box made while the runtime is already going, for instance by a later call of
    // CreateChildControls, has to be started here.
    if (Running || GetGlobalData().m_bRunning) box->StartRuntime(TRUE);
    return box;
}

// May run again on an object that has its children: what exists is kept, what is missing is made,
// and a box whose option is now off is dropped. Without a screen it does nothing.
void CDrawHourSelector::CreateChildControls() {
    if (!Screen) return;
    if (editmode != 0 && !ListGrid) {
        LastHScroll = SCROLLINFO{};
        LastVScroll = SCROLLINFO{};
        if (CWnd* parent = Screen->GetViewWindow()) {
            auto grid = std::make_unique<CGridCtrl>();
            if (!grid->Create(ListRect, parent, 2700, 0x50810000)) {
                // On failure the local pointer destroys the grid object and ListGrid stays null.
                // The list methods return early when GetListGrid gives them nothing, so the object
                // goes on without a list window.
                GetGlobalData().LogSystemMessage(133, LOG_COLOUR_ALARM, u"DrawHourSelector", __LINE__);
            } else {
                ListGrid = std::move(grid);
                ListGrid->SetOwnerInterface(this);
                ListGrid->SetFixedRowCount(1);
                ListGrid->SetFixedColumnCount(1);
                if (GetGlobalData().m_nRowsOneColor == 0) ListGrid->EnableAlternateRows(TRUE);
            }
        }
    }
    // A stop detached the list window; a new start takes it back.
    if (ListGrid) ListGrid->SetOwnerInterface(this);
    if (ShowComboScheduler) {
        // The scheduler box accepts typing only when names can be added or removed; otherwise it
        // is made as a box to choose from.
        if (!SchedulerBox) SchedulerBox = MakeChildBox(ShowAddBtn || ShowRemoveBtn);
        SchedulerBox->Text = WorkingScheduler;
    } else {
        SchedulerBox.reset();
    }
    if (ShowColumVariable) {
        // The picker starts hidden. ShowVariablePicker places it over a cell of the variable
        // column and shows it only then, which is why UpdateChildren sets its font and zoom but no
        // rectangle.
        if (!VariablePicker) {
            VariablePicker = MakeChildBox(false);
            VariablePicker->SetLogFont(ListFont);
            VariablePicker->Visible = 0;
        }
    } else {
        VariablePicker.reset();
    }
    // The children get their fonts and places first; the refresh then sets up the list and, in
    // list mode, fills it.
    UpdateChildren();
    RefreshListGrid();
}

void CDrawHourSelector::UpdateChildren() {
    if (SchedulerBox) {
        if (Font) SchedulerBox->SetLogFont(*Font);
        SchedulerBox->AdaptFont = 0;
        SchedulerBox->ZoomX = ZoomX;
        SchedulerBox->ZoomY = ZoomY;
        SchedulerBox->SetLogicalRect(SchedulerRect);
        SchedulerBox->RecalcPosition(nullptr, FALSE);
    }
    if (VariablePicker) {
        VariablePicker->SetLogFont(ListFont);
        VariablePicker->AdaptFont = 0;
        VariablePicker->ZoomX = ZoomX;
        VariablePicker->ZoomY = ZoomY;
    }
}

// The row height follows the digits of the zoomed font plus 10, and the columns are stretched
// after the window has moved, so that they fit its new width.
void CDrawHourSelector::FitListWindow() {
    CGridCtrl* grid = GetListGrid();
    if (!grid) return;
    LOGFONTW lf{};
    GetScaledLogFont(lf);
    HFONT font = CacheFont(lf);
    if (font) grid->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    grid->SetAllRowHeights(DigitHeight(font) + 10);
    grid->MoveWindow(&ListRect, TRUE);
    grid->ExpandColumnsToFit(TRUE);
}

// ---- the list ------------------------------------------------------------------------------

CString CDrawHourSelector::ColumnHeader(const CString& set, const char16_t* fallback) const {
    // The configured text wins over the built-in fallback, and either one is translated, but only
    // once the object has a screen.
    CString text = set.IsEmpty() ? CString(fallback) : set;
    return Screen ? Translated(text) : text;
}

void CDrawHourSelector::RowNumbers(CGridCtrl& grid) {
    for (int r = 1; r < grid.GetRowCount(); ++r) {
        grid.SetItemText(r, 0, CString(plat::Format(u"%d", r)));
        grid.SetItemFormat(r, 0, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

// Fixes the column layout that the rest of the code counts on: 0 is the row number, 1 the start, 2
// the end. The variable takes 3 when shown, and the value takes the next free column, so the value
// is in column 4 only when both are shown and in column 3 when it stands alone.
void CDrawHourSelector::ListHeaders(CGridCtrl& grid) {
    const UINT format = TextFormat | DT_SINGLELINE;
    grid.SetItemText(0, 1, ColumnHeader(StartTimeColText, u"Start"));
    grid.SetItemText(0, 2, ColumnHeader(EndTimeColText, u"End"));
    int col = 3;
    if (ShowColumVariable) grid.SetItemText(0, col++, ColumnHeader(VariableColText, u"Tag"));
    if (ShowColumValue) grid.SetItemText(0, col, ColumnHeader(ValueColText, u"Value"));
    for (int c = 1; c < grid.GetColumnCount(); ++c) grid.SetItemFormat(0, c, format);
}

void CDrawHourSelector::FitRowNumbers(CGridCtrl& grid) {
    LOGFONTW lf{};
    GetScaledLogFont(lf);
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    // Ten times the row count is measured, which makes the column one digit wider than the highest
    // number needs: for 20 rows the width is that of "200".
    const CString widest(plat::Format(u"%d", static_cast<int>(MaxRow) * 10));
    SIZE size{};
    GetTextExtentPoint32W(dc, widest.GetString(), widest.GetLength(), &size);
    // The old font has to go back into the device context before the new one is deleted, since GDI
    // does not delete an object that is still selected.
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
    grid.SetColumnWidth(0, size.cx + 4);
}

// The geometry does not follow the texts or the row count: no relayout,
// which would fill the list again over the operator's edits.
void CDrawHourSelector::ApplyScriptedTexts() {
    if (CGridCtrl* grid = GetListGrid()) ListHeaders(*grid);
    Invalidate();
}

void CDrawHourSelector::ApplyScriptedRowCount() {
    CGridCtrl* grid = GetListGrid();
    // Without edits the full refresh may fill the list from its source again. With edits pending
    // only the number of rows changes, because a refill would discard what the operator typed.
    if (grid && !ListEdited) {
        RefreshListGrid();
    } else if (grid) {
        // Rows beyond the new count go with their edits; the others stay.
        grid->SetRowCount(static_cast<int>(MaxRow) + 1);
        RowNumbers(*grid);
        FitRowNumbers(*grid);
        grid->ExpandColumnsToFit(FALSE);
    }
    Invalidate();
}

void CDrawHourSelector::RefreshListGrid() {
    CGridCtrl* grid = GetListGrid();
    if (!grid) return;
    // The pen's colour serves for text and grid lines and the brush's colour for the background.
    // SetCellLook swaps the same two for an edited cell.
    const COLORREF fore = ResolveColor(Pen.lopnColor) & 0xFFFFFF, back = ResolveColor(Brush.lbColor) & 0xFFFFFF;
    grid->SetGridBkColour(back);
    grid->SetGridLineColour(fore);
    grid->SetDefaultTextColour(fore);
    grid->SetDefaultBkColour(back);
    grid->SetAlternateBkColour(grid->IsAlternateRows() ? [&] { COLORREF c = back; return AdjustColorSaturation(c, 50); }() : back);
    // The list window shows only in list mode, on a screen that is not a client's, and when the
    // object and what contains it are visible.
    const bool shown = ListMode && !IsClientScreen() && IsVisibleInChain();
    // A grid hidden with the keys (the week shown, a group hidden) leaves them
    // to the view, which routes them to this object as before.
    const bool hadKeys = ::GetFocus() == grid->GetSafeHwnd();
    grid->ShowWindow(shown ? SW_SHOW : SW_HIDE);
    if (!shown && hadKeys)
        if (CWnd* view = Screen ? Screen->GetViewWindow() : nullptr) view->SetFocus();
    // Three columns are fixed parts of the list (row number, start, end), and each of the two
    // optional columns adds one.
    const int columns = 3 + (ShowColumValue ? 1 : 0) + (ShowColumVariable ? 1 : 0);
    // A relayout (a move, a zoom, a script's RecalcLayout) over unsaved
    // edits keeps them: the list is filled again only when its shape changes
    // or nothing is pending.
    const bool keepEdits =
        ListEdited && grid->GetColumnCount() == columns && grid->GetRowCount() == static_cast<int>(MaxRow) + 1;
    if (!keepEdits) {
        grid->SetRowCount(static_cast<int>(MaxRow) + 1);
        // Going through zero columns drops the old cells, so no text is left under a column that
        // has changed its meaning, such as column 3 turning from value to variable.
        grid->SetColumnCount(0);
        grid->SetColumnCount(columns);
    }
    grid->SetFixedColumnCount(1);
    grid->SetFixedRowCount(1);
    ListHeaders(*grid);
    RowNumbers(*grid);
    FitRowNumbers(*grid);
    grid->ExpandColumnsToFit(FALSE);
    // FillList clears ListEdited and replaces the rows, so it must not run when edits are kept. In
    // the hour grid mode the list stays unfilled.
    if (ListMode && !keepEdits) FillList();
}

// Sets colours only; neither the text nor the modified flag changes. An edited cell shows the
// object's two colours swapped, and the default look returns the cell to the grid's own colours. A
// cell outside the grid is ignored.
void CDrawHourSelector::SetCellLook(int row, int col, int look) {
    CGridCtrl* grid = GetListGrid();
    if (!grid || !grid->IsValid(row, col)) return;
    switch (look) {
    case LOOK_EDITED:
        grid->SetItemFgColour(row, col, ResolveColor(Brush.lbColor) & 0xFFFFFF);
        grid->SetItemBkColour(row, col, ResolveColor(Pen.lopnColor) & 0xFFFFFF);
        break;
    case LOOK_REFUSED:
        grid->SetItemFgColour(row, col, kRefusedText);
        grid->SetItemBkColour(row, col, kRefusedBack);
        break;
    default:
        grid->SetItemFgColour(row, col, GRID_DEFAULT_COLOUR);
        grid->SetItemBkColour(row, col, GRID_DEFAULT_COLOUR);
        break;
    }
}

// Takes the day's ranges from the first source that has them: the stored list, then the edits made
// in the hour grid, then the day's hour row in the plan. ListEdited is cleared at the start, so
// pending list edits must be saved or given up before the call.
void CDrawHourSelector::FillList() {
    ListEdited = false;
    ShowVariablePicker(FALSE);
    Invalidate();
    CGridCtrl* grid = GetListGrid();
    if (!grid) return;
    std::vector<CHourListRange> ranges;
    if (Attached) {
        if (!NetworkServer.IsEmpty()) {
            // With a server configured the list comes from the local mirror of that day; otherwise
            // the scheduler link reads it from the document. If neither applies, ranges stays
            // empty.
            ranges = MirrorLists[static_cast<size_t>(CurrentDay)];
        } else if (IHourSchedulerLink* link = GetSchedulerLink(); link && SchedulerDocument()) {
            link->ReadDayList(SchedulerDocument(), WorkingScheduler, HolidaysMode, CurrentDay, ranges);
        }
    }
    // Selection and focus cell are cleared before the rows go, so that neither points at a deleted
    // cell. Deleting the rows and setting the count again leaves blank rows, which then need their
    // numbers anew.
    grid->ResetSelectedRange();
    grid->SetFocusCell(-1, -1);
    grid->DeleteNonFixedRows();
    grid->SetRowCount(static_cast<int>(MaxRow) + 1);
    RowNumbers(*grid);
    const UINT format = TextFormat | DT_SINGLELINE;
    // A day stored empty holds one range without times.
    const bool stored = !(ranges.size() == 1 && !ranges.front().IsComplete() && ranges.front().startHour < 0);
    if (!ranges.empty() && stored) {
        int row = 1;
        for (const CHourListRange& r : ranges) {
            // The grid has MaxRow rows below its header, so ranges past that number are not
            // listed.
            if (row > static_cast<int>(MaxRow)) break;
            grid->SetItemText(row, 1, FormatTime(r.startHour, r.startMinute));
            grid->SetItemText(row, 2, FormatTime(r.endHour, r.endMinute));
            int col = 3;
            if (ShowColumVariable) grid->SetItemText(row, col++, Screen ? Translated(r.variable) : r.variable);
            if (ShowColumValue) grid->SetItemText(row, col, r.value);
            for (int c = 1; c < grid->GetColumnCount(); ++c) {
                // Listed cells count as modified from the start, which makes ApplyListToScheduler
                // write the list whenever it runs. Whether there is something to save is told by
                // the object's own flag, which is cleared after the loop.
                grid->SetModified(TRUE, row, c);
                grid->SetItemFormat(row, c, format);
            }
            ++row;
        }
        SetModified(false);
        return;
    }
    // A day stored empty on purpose stays an empty list. Its hour row is not consulted unless the
    // hour grid was edited since.
    if (!ranges.empty() && !ListFromGridEdits) {
        SetModified(false);
        return;
    }
    // Nothing listed yet (or a day stored empty, edited in the hour grid
    // since): the ranges of the day's hour row.
    if (!Attached) return;
    CHourWeekPlan day;
    // The edits of the hour grid exist only in Plan until they are saved, so Plan goes before the
    // stored plan. The other two branches read that stored plan, from the mirror or through the
    // link.
    if (ListFromGridEdits) {
        day = Plan;
    } else if (!NetworkServer.IsEmpty()) {
        // The mirror holds two plans, index 0 for the normal week and index 1 for holidays.
        if (MirrorPlanInView()) day.Unpack(MirrorPlan[HolidaysMode ? 1 : 0]);
    } else if (IHourSchedulerLink* link = GetSchedulerLink(); link && SchedulerDocument()) {
        BYTE packed[kHourPlanPackedBytes] = {};
        bool holidays = false;
        if (link->ReadPlan(SchedulerDocument(), WorkingScheduler, HolidaysMode, packed, holidays)) day.Unpack(packed);
    }
    // The derived ranges come as finished texts made with the current separator, so they go into
    // the cells without FormatTime.
    const std::vector<CHourRange> derived = DeriveDayRanges(day, CurrentDay, TimeSeparator());
    int row = 1;
    for (const CHourRange& r : derived) {
        if (row > static_cast<int>(MaxRow)) break;
        for (int c : {1, 2}) {
            grid->SetItemText(row, c, c == 1 ? r.start : r.end);
            grid->SetModified(TRUE, row, c);
            grid->SetItemFormat(row, c, format);
        }
        ++row;
    }
    if (ListFromGridEdits) {
        // The hour grid's edits are the list's now, stored by Save and on
        // the way back to the grid; a day switched off stores an empty day.
        ListEdited = true;
        // With no range derived there is no filled row to carry a flag. Marking the blank first
        // row makes ApplyListToScheduler see a change and store the day as empty; without it the
        // old ranges would remain.
        if (derived.empty())
            for (int c : {1, 2}) grid->SetModified(TRUE, 1, c);
        SetModified(true);
        return;
    }
    // Ranges derived from the hour row are offered for saving, but ListEdited stays false because
    // the operator typed nothing, and a relayout may therefore derive them again.
    if (!derived.empty()) SetModified(true);
}

void CDrawHourSelector::ReportTimeError() {
    const CString message = Translated(ErrorString);
    // An empty configured text means a beep instead of a message, and on a client screen nothing
    // at all. A client's message is queued on the screen rather than shown in a box here.
    if (ErrorString.IsEmpty()) {
        if (!IsClientScreen()) MessageBeep(MB_ICONHAND);
    } else if (IsClientScreen()) {
        Screen->QueueClientMessage(message);
    } else {
        ShowMessage(message, MB_ICONHAND);
    }
}

// The one way an entered text gets into a cell, used by the entry pads too. It normalises the
// text, colours the cell by the outcome, and marks cell, list and object as changed.
void CDrawHourSelector::FireTextChanged(const CString& text) {
    CDrawObj::FireTextChanged(text);
    CGridCtrl* grid = GetListGrid();
    if (!grid) return;
    // The focus cell is preferred; LastCell stands in when the grid has no valid one by the time
    // the entry is finished.
    if (grid->GetFocusCell().IsValid()) LastCell = grid->GetFocusCell();
    const int row = LastCell.row, col = LastCell.col;
    if (row < 1 || col < 1 || !grid->IsValid(row, col)) return;
    // An entry that leaves the text as it was must not make the list count as edited.
    if (text == grid->GetItemText(row, col)) return;
    const UINT format = TextFormat | DT_SINGLELINE;
    bool error = false;
    // Clearing a cell is accepted in every column. A row whose start time is cleared is left out
    // when the list is written, which is how a range is removed.
    if (text.IsEmpty()) {
        grid->SetItemText(row, col, CString());
        SetCellLook(row, col, LOOK_EDITED);
        grid->SetItemFormat(row, col, format);
        grid->SetModified(TRUE, row, col);
    } else if (col == 1 || col == 2) {
        int h = -1, m = -1;
        // A text that is no time leaves the cell with its old content; only the error is reported.
        if (!ParseTypedTime(text, h, m)) {
            error = true;
        } else {
            int oh = -1, om = -1;
            // A row with only one valid time is in order, and equal times are too. With a start of
            // 08:00 and "730" typed as the end, 480 <= 450 fails: the cell shows 07:30 in the
            // refused look and the error is reported.
            const bool other = ParseTime(grid->GetItemText(row, col == 1 ? 2 : 1), oh, om);
            const int mine = h * 60 + m, theirs = oh * 60 + om;
            const bool inOrder = !other || (col == 1 ? mine <= theirs : theirs <= mine);
            grid->SetItemText(row, col, FormatTime(h, m));
            SetCellLook(row, col, inOrder ? LOOK_EDITED : LOOK_REFUSED);
            error = !inOrder;
            grid->SetModified(TRUE, row, col);
            grid->SetItemFormat(row, col, format);
        }
    } else {
        grid->SetItemText(row, col, text);
        SetCellLook(row, col, LOOK_EDITED);
        grid->SetModified(TRUE, row, col);
        grid->SetItemFormat(row, col, format);
        // A value can be checked only against the variable in its own row, so this needs both
        // columns.
        if (ShowColumValue && ShowColumVariable && col == 4) {
            const CString variable = grid->GetItemText(row, 3);
            if (!NetworkServer.IsEmpty()) {
                if (Net.serverBuild > 1054) {
                    // With a server the check is not done here: the variable and the value go
                    // along as "variable|value", and the cell keeps the edited look meanwhile.
                    Net.pendingText = variable + u"|" + text;
                    NetworkStart(4);
                }
            } else if (!ValidateValue(variable, text)) {
                SetCellLook(row, col, LOOK_REFUSED);
            }
        }
    }
    ListEdited = true;
    if (error) ReportTimeError();
    grid->RedrawRow(row);
    SetModified(true);
    Invalidate();
}

// Works in three passes: refused values stop it, the rows are collected and written if a cell is
// modified, and then flags and colours are reset. FALSE means that nothing was written and the
// edits are still pending.
BOOL CDrawHourSelector::ApplyListToScheduler() {
    CGridCtrl* grid = GetListGrid();
    if (!grid) return TRUE;
    if (Attached && ShowColumVariable && ShowColumValue) {
        for (int r = 1; r < grid->GetRowCount(); ++r) {
            if ((grid->GetItemBkColour(r, 4) & 0xFFFFFF) != kRefusedBack ||
                grid->GetItemBkColour(r, 4) == GRID_DEFAULT_COLOUR)
                continue;
            // A value refused under a server cannot be judged here, so it blocks the save and gets
            // the focus. A local one is checked once more and goes through if the variable's
            // limits now admit it.
            if (!NetworkServer.IsEmpty()) {
                grid->SetFocusCell(r, 4);
                MessageBeep(MB_ICONASTERISK);
                return FALSE;
            }
            if (!ValidateValue(grid->GetItemText(r, 3), grid->GetItemText(r, 4))) {
                grid->SetFocusCell(r, 4);
                return FALSE;
            }
        }
    }
    if (Attached) {
        std::vector<CHourListRange> ranges;
        bool modified = false;
        for (int r = 1; r < grid->GetRowCount(); ++r) {
            // The flags are gathered before rows without a start are skipped, so a range that was
            // just cleared still counts as a change.
            for (int c = 1; c < grid->GetColumnCount(); ++c) modified = modified || grid->GetModified(r, c);
            CHourListRange range;
            if (!ParseTime(grid->GetItemText(r, 1), range.startHour, range.startMinute)) continue;
            // The result is not needed: a missing or unreadable end leaves -1 in both fields, and
            // the range is stored as one without an end.
            ParseTime(grid->GetItemText(r, 2), range.endHour, range.endMinute);
            int col = 3;
            if (ShowColumVariable) range.variable = grid->GetItemText(r, col++);
            if (ShowColumValue) range.value = grid->GetItemText(r, col);
            ranges.push_back(range);
        }
        // A day without a range is stored as one range without times.
        if (ranges.empty()) ranges.emplace_back();
        if (modified) {
            if (!NetworkServer.IsEmpty()) {
                // With a server only the mirror is changed here; this method itself sends nothing.
                MirrorLists[static_cast<size_t>(CurrentDay)] = ranges;
            } else if (IHourSchedulerLink* link = GetSchedulerLink(); link && SchedulerDocument()) {
                // Returning before the flags are reset keeps the edits marked, so that the save
                // can be tried again.
                if (!link->WriteDayList(SchedulerDocument(), WorkingScheduler, HolidaysMode, CurrentDay, ranges)) {
                    CString name;
                    GetName(name);
                    GetGlobalData().LogSystemText(CString(u"Hour Selector: the plan of the scheduler '") +
                                                      WorkingScheduler + u"' was not saved",
                                                  LOG_COLOUR_ALARM);
                    return FALSE;
                }
            }
        }
    }
    SetModified(false);
    ListEdited = false;
    for (int r = 1; r < grid->GetRowCount(); ++r)
        for (int c = 1; c < grid->GetColumnCount(); ++c) {
            grid->SetModified(FALSE, r, c);
            SetCellLook(r, c, LOOK_DEFAULT);
        }
    Invalidate();
    return TRUE;
}

// ---- values --------------------------------------------------------------------------------

void CDrawHourSelector::ReportValueError(CDBVariableObj* v, double minimum, double maximum, bool limits) {
    if (ValueErrorString.IsEmpty()) {
        if (!IsClientScreen()) MessageBeep(MB_ICONHAND);
        return;
    }
    CString message = Screen ? Translated(ValueErrorString) : ValueErrorString;
    if (limits) {
        // Each limit is put through the variable's display format and read back, so that the
        // message names the figure the operator is used to seeing. This needs the variable;
        // without one the limits are used as they are.
        if (v) {
            // The limits as the operator reads them.
            CString shown;
            FormatFloatWithMask(minimum, v->DefaultFormat, v->Type, shown, FALSE);
            minimum = _wtof(shown);
            FormatFloatWithMask(maximum, v->DefaultFormat, v->Type, shown, FALSE);
            maximum = _wtof(shown);
        }
        // A message with one of these conversions is shown as written, without limits filled in,
        // unless it also contains "%d".
        const bool strings = message.Find(u"%s") >= 0 || message.Find(u"%S") >= 0 || message.Find(u"%D") >= 0 ||
                             message.Find(u"%F") >= 0;
        // One "%d" in the message cuts both limits to whole numbers, so that a mixed text stays
        // consistent: a maximum of 99.9 appears as 99 for "%d" and as 99.000000 for "%f".
        if (message.Find(u"%d") >= 0)
            message = FormatLimits(message, std::trunc(minimum), std::trunc(maximum));
        else if (!strings)
            message = FormatLimits(message, minimum, maximum);
    }
    if (IsClientScreen())
        Screen->QueueClientMessage(message);
    else
        ShowMessage(message, MB_ICONHAND);
}

// Returns TRUE when there is nothing to check against: an empty value, an empty variable name or a
// name that GetVariable does not find. A refusal has already been reported when FALSE comes back,
// so callers only mark the cell.
BOOL CDrawHourSelector::ValidateValue(const CString& variable, const CString& value) {
    if (value.IsEmpty() || variable.IsEmpty()) return TRUE;
    BYTE bit = 0;
    CDBVariableObj* v = GetVariable(variable, bit);
    if (!v) return TRUE;
    bool refused = false;
    if (v->Type == VT_STRING_VAR) {
        // For a string variable EUMax is the greatest length allowed. A negative maximum is raised
        // to 0 first, since converting it to unsigned would be undefined, and 0 means no limit.
        const auto limit = static_cast<unsigned>(std::max(0.0, v->EUMax));
        refused = HasRange(*v) && limit > 0 && static_cast<unsigned>(value.GetLength()) > limit;
        if (refused) ReportValueError(nullptr, v->EUMin, v->EUMax, false);
        return refused ? FALSE : TRUE;
    }
    if (!IsNumericText(value, FALSE)) {
        refused = true;
    } else {
        double number = _wtof(value.GetString());
        CString raw;
        FormatNumberWithMask(number, v->DefaultFormat, v->Type, raw);
        // Both limits belong to the range: for 0 to 100, "100" passes and "100.5" is refused.
        // Without a range a number always passes.
        refused = HasRange(*v) && (number < v->EUMin || number > v->EUMax);
    }
    if (refused) ReportValueError(v, v->EUMin, v->EUMax, HasRange(*v));
    return refused ? FALSE : TRUE;
}

// ---- the entry pads, the screen's edit -----------------------------------------------------

BOOL CDrawHourSelector::BeginEdit(BOOL value) {
    // The typed key is taken out of EntryChar as it is used, so the next edit does not begin with
    // it. FALSE is returned with Editing at 0 because the pad has already done the whole edit.
    const char16_t typed = std::exchange(EntryChar, u'\0');
    if (value) OpenEntryPad(typed);
    Editing = 0;
    return FALSE;
}

BOOL CDrawHourSelector::OpenEntryPad(char16_t first) {
    EntryChar = u'\0';
    // PadOpen keeps a second pad from opening while one is up, which could otherwise happen since
    // input is still handled during the entry.
    if (IsClientScreen() || !PromptPad || PadOpen) return FALSE;
    CGridCtrl* grid = GetListGrid();
    if (!grid) return FALSE;
    const CCellID cell = grid->GetFocusCell();
    if (!cell.IsValid()) return FALSE;
    LastCell = cell;
    PadOpen = true;
    // A typed key is the text's start, which the keys after it go on from.
    const bool typed = first != 0;
    CString text = typed ? CString(std::u16string(1, first)) : grid->GetItemText(cell.row, cell.col);
    auto textPad = [&](const char16_t* title, UINT limit) {
        return typed ? AlphaNumericEntryTyped(text, FALSE, title, limit)
                     : GetGlobalData().AlphaNumericEntry(text, FALSE, FALSE, title, limit);
    };
    BOOL confirmed = FALSE;
    auto plainPad = [&] { confirmed = textPad(nullptr, 0); };
    if (cell.col == 1 || cell.col == 2) {
        // Five characters are enough for the longest time, such as "23:59".
        confirmed = textPad(nullptr, 5);
    } else if (cell.col == 3 && ShowColumValue && !ShowColumVariable) {
        plainPad();
    } else if (cell.col == 4 && ShowColumValue && ShowColumVariable) {
        // The value's pad depends on the row's variable: a plain text pad without a known
        // variable, a text pad limited in length for a string, and a number pad for the rest.
        // Column 3 holding a variable gets no pad, because the picker serves it.
        const CString variable = grid->GetItemText(cell.row, 3);
        if (variable.IsEmpty()) {
            plainPad();
        } else if (!NetworkServer.IsEmpty()) {
            if (Net.serverBuild > 1054) {
                // The pad opens when the server told the variable's kind.
                Net.pendingText = variable + u"|" + text;
                // The method leaves without having shown a pad, so the guard must be lifted first;
                // left set, it would block each later call.
                PadOpen = false;
                NetworkStart(5);
                return FALSE;
            }
            plainPad();
        } else {
            BYTE bit = 0;
            CDBVariableObj* v = GetVariable(variable, bit);
            if (!v) {
                plainPad();
            } else if (v->Type == VT_STRING_VAR) {
                const UINT limit = HasRange(*v) ? static_cast<UINT>(std::max(0.0, v->EUMax)) : 0;
                const CString title = variable;
                confirmed = textPad(title.GetString(), limit);
            } else {
                double value = _wtof(text.GetString());
                CString raw;
                FormatNumberWithMask(value, v->DefaultFormat, v->Type, raw);
                double maximum = v->EUMax, minimum = v->EUMin;
                const bool range = HasRange(*v);
                // Limits are passed only when the variable has a range; null pointers stand for
                // none. A confirmed number is turned back into text in the variable's format,
                // since the cell stores text.
                confirmed = GetGlobalData().NumericEntry(value, FALSE, variable.GetString(), range ? &maximum : nullptr,
                                                         range ? &minimum : nullptr, v->DefaultFormat.GetString(),
                                                         static_cast<BYTE>(v->Type));
                if (confirmed) FormatFloatWithMask(value, v->DefaultFormat, v->Type, text, FALSE);
            }
        }
    }
    PadOpen = false;
    // A confirmed text goes through the same checks as any other entry. PadOpen is cleared before,
    // so the pad counts as closed while those checks run and report.
    if (confirmed) FireTextChanged(text);
    HasFocus = 1;
    return confirmed;
}

CString CDrawHourSelector::GetText() {
    CGridCtrl* grid = GetListGrid();
    if (grid && grid->GetFocusCell().IsValid())
        return grid->GetItemText(grid->GetFocusCell().row, grid->GetFocusCell().col);
    return Text;
}

RECT CDrawHourSelector::GetInsideRect() {
    CGridCtrl* grid = GetListGrid();
    // While a cell is edited without a pad, its rectangle is where the screen's entry belongs. The
    // grid gives it relative to its own window, hence the shift by the corner of ListRect.
    if (grid && Editing && !PromptPad && !IsClientScreen()) {
        if (grid->GetFocusCell().IsValid()) LastCell = grid->GetFocusCell();
        RECT cell{};
        if (LastCell.IsValid()) {
            // The variable column is edited by the picker, so the screen's entry gets no area
            // there.
            if (ShowColumVariable && LastCell.col == 3) return RECT{};
            if (grid->GetCellRect(LastCell.row, LastCell.col, &cell)) {
                OffsetRect(&cell, ListRect.left, ListRect.top);
                return cell;
            }
        }
    }
    RECT r = CDrawObj::GetInsideRect();
    if (border >= 1 && border <= 4) InflateRect(&r, -2, -2);
    RECT out{};
    IntersectRect(&out, &r, &Title);
    return out;
}

void CDrawHourSelector::GetScaledLogFont(LOGFONTW& font) {
    font = ListFont;
    const double zoom = std::min(ZoomX, ZoomY);
    const int dpi = std::max(1, GetGlobalData().m_nLogPixelsY);
    // The height is converted to whole points, zoomed and converted back. At 96 dpi and zoom 1.5,
    // a height of -16 is 12 points, becomes 18, and ends as -24. The smaller of the two zooms is
    // used so that the text fits both ways.
    const long long points = static_cast<long long>(font.lfHeight) * 72 / -dpi;
    const long long scaled = std::llround(static_cast<double>(points) * zoom);
    font.lfHeight = static_cast<LONG>(-(dpi * scaled) / 72);
    // A strong reduction can round to 0, which GDI takes as a request for its default height, so
    // the unzoomed height is used instead. Width 0 lets GDI choose the width that suits the
    // height.
    if (font.lfHeight == 0) font.lfHeight = ListFont.lfHeight;
    font.lfWidth = 0;
}

// ---- language change -----------------------------------------------------------------------

void CDrawHourSelector::RefreshVisibilityAndStyle() {
    CDrawObj::RefreshVisibilityAndStyle();
    if (Running) OnLanguageChanged();
}

// The order matters: pending edits are saved while WorkingScheduler still names their plan, then
// the scheduler may change and its plan is loaded over the working one. The event comes last, when
// the new plan is in place.
void CDrawHourSelector::OnLanguageChanged() {
    RefreshListGrid();
    ShowVariablePicker(FALSE);
    IHourSchedulerLink* link = GetSchedulerLink();
    CWdeDoc* document = SchedulerDocument();
    if (VariablePicker && link && document) SetBoxList(*VariablePicker, link->VariableNames(document));
    if (!SchedulerBox) return;
    // Only edits are stored: a language change rewrites no plan file.
    if (IsModified() && FireVetoEvent(HOURSEL_EVENT_SAVE)) Save();
    const CString names = link && document ? link->SchedulerNames(document) : CString();
    SetBoxList(*SchedulerBox, names);
    if (names.IsEmpty()) {
        SchedulerBox->Text.Empty();
    } else {
        bool listed = false;
        // The names are split at the bars and compared whole: "A|B" gives "A" and "B". If the
        // working scheduler is no longer among them, the box moves to the first name.
        for (const CString& n : [&] {
                 std::vector<CString> out;
                 int start = 0;
                 for (;;) {
                     const int bar = names.Find(u'|', start);
                     out.push_back(bar < 0 ? names.Mid(start) : names.Mid(start, bar - start));
                     if (bar < 0) break;
                     start = bar + 1;
                 }
                 return out;
             }())
            listed = listed || n == WorkingScheduler;
        if (!listed) SchedulerBox->Text = FirstName(names);
    }
    SetWorkingScheduler(SchedulerBox->Text);
    if (!NetworkServer.IsEmpty() && link && link->HasActiveUser(document)) CloseServerSession();
    LoadSchedulerPlan();
    UpdateAddRemove();
    FireEvent(HOURSEL_EVENT_SCHEDULERCHANGED);
}

void CDrawHourSelector::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    // The texts are the map's keys, with empty values to be filled in, and equal texts share one
    // entry. ReplaceTextStrings has to go through the same members, or a text would be collected
    // without being replaced.
    for (const CString* t :
         {&scheduler,        &NetworkServer,  &BackupServer,    &ErrorString,     &ValueErrorString, &Project,
          &SaveBtnText,      &CancelBtnText,  &HolidaysBtnText, &GridModeBtnText, &AddBtnText,       &RemoveBtnText,
          &StartTimeColText, &EndTimeColText, &ValueColText,    &VariableColText, &Day[0],           &Day[1],
          &Day[2],           &Day[3],         &Day[4],          &Day[5],          &Day[6],           &Day[7]})
        if (!t->IsEmpty()) map.SetAt(*t, CString());
}

void CDrawHourSelector::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    for (CString* t :
         {&scheduler,        &NetworkServer,  &BackupServer,    &ErrorString,     &ValueErrorString, &Project,
          &SaveBtnText,      &CancelBtnText,  &HolidaysBtnText, &GridModeBtnText, &AddBtnText,       &RemoveBtnText,
          &StartTimeColText, &EndTimeColText, &ValueColText,    &VariableColText, &Day[0],           &Day[1],
          &Day[2],           &Day[3],         &Day[4],          &Day[5],          &Day[6],           &Day[7]})
        ReplaceFromMap(map, *t);
}

// ---- the variable picker -------------------------------------------------------------------

void CDrawHourSelector::ShowVariablePicker(BOOL open) {
    // The picker exists only with the variable column and belongs to the list, so calls in the
    // hour grid mode do nothing.
    if (!VariablePicker || !ListMode) return;
    CGridCtrl* grid = GetListGrid();
    if (open && grid && LastCell.IsValid()) {
        RECT cell{};
        grid->GetCellRect(LastCell.row, LastCell.col, &cell);
        // The rectangle is put in order before use, and the shift below takes the smaller corner
        // of ListRect, so mirrored coordinates still place the picker over the cell.
        if (cell.left > cell.right) std::swap(cell.left, cell.right);
        if (cell.top > cell.bottom) std::swap(cell.top, cell.bottom);
        OffsetRect(&cell, std::min(ListRect.left, ListRect.right), std::min(ListRect.top, ListRect.bottom) + 2);
        cell.bottom = std::max(cell.bottom, cell.top + 1);
        VariablePicker->SetLogicalRect(cell);
        VariablePicker->RecalcPosition(nullptr, FALSE);
        VariablePicker->Text = grid->GetItemText(LastCell.row, LastCell.col);
    }
    if (!open) {
        // Closing is requested from many places, among them each scroll and refill, so a picker
        // that is already hidden causes no redraw.
        if (VariablePicker->IsVisible()) {
            VariablePicker->ShowDropDownList(FALSE);
            VariablePicker->HasFocus = 0;
            VariablePicker->SetVisible(FALSE);
            Invalidate();
        }
        return;
    }
    VariablePicker->SetVisible(TRUE);
    VariablePicker->HasFocus = 1;
    VariablePicker->ShowDropDownList(TRUE);
    Invalidate();
}

// ---- callbacks ------------------------------------------------------------------------------

int CDrawHourSelector::OnGridNotify(GridNotifyInfo* info) {
    if (!info) return 0;
    CGridCtrl* grid = GetListGrid();
    switch (static_cast<int>(info->hdr.code)) {
    // The picker lies over the cell at a fixed place and would be left over another one once the
    // list scrolls.
    case GVN_SCROLLED: ShowVariablePicker(FALSE); return 0;
    case GVN_BEGINLABELEDIT:
        if (!Screen) {
            ShowVariablePicker(FALSE);
            return 0;
        }
        // Without the guard, taking the focus would run FireSetFocus, which hands the keys
        // straight back to the list window.
        FocusGuard = true;
        Screen->SetFocusObject(this);
        FocusGuard = false;
        // The key that opened the edit is its first character, in the
        // screen's entry as in the pad the screen hands the edit to.
        EntryChar = static_cast<char16_t>(info->firstChar < 0x10000 ? info->firstChar : 0);
        // The entry is started by posting WM_CHAR to the view, with the character in lParam, so it
        // begins only after the grid has finished this notification. The variable column is left
        // out because the picker edits it.
        if (!(ShowColumVariable && grid && grid->GetFocusCell().col == 3))
            if (CWnd* view = Screen->GetViewWindow()) {
                if (info->byKey) view->SendMessage(WM_CANCELMODE);
                view->PostMessage(WM_CHAR, 0, static_cast<LPARAM>(EntryChar));
            }
        // The grid's own editor never opens: the screen's entry edits.
        return -1;
    case GVN_CONTENTCHANGED:
        ListEdited = true;
        SetModified(true);
        SetCellLook(info->row, info->column, LOOK_EDITED);
        return 0;
    case GVN_SELCHANGED: {
        if (info->row < 0 || info->column < 0) return 0;
        const CCellID cell(info->row, info->column);
        // Selecting the same cell again must not reopen the picker. For a new cell the call below
        // opens it on a data row of the variable column and closes it anywhere else.
        if (cell == LastCell) return 0;
        LastCell = cell;
        ShowVariablePicker(ShowColumVariable && info->column == 3 && info->row >= 1);
        return 0;
    }
    default: return 0;
    }
}

void CDrawHourSelector::InvalidateGrid(const RECT* rect) {
    CGridCtrl* grid = GetListGrid();
    if (!grid) return;
    SCROLLINFO h, v;
    ReadGridScroll(*grid, h, v);
    // A changed scroll position moves the whole content, so the rectangle given is no longer
    // enough and the entire object is redrawn. The last positions are kept for the next
    // comparison.
    if (!rect || std::memcmp(&h, &LastHScroll, sizeof h) != 0 || std::memcmp(&v, &LastVScroll, sizeof v) != 0) {
        LastHScroll = h;
        LastVScroll = v;
        Invalidate();
        return;
    }
    // A list window on view paints itself; the object needs redrawing only when the window is
    // hidden.
    if (grid->IsWindowVisible()) return;
    RECT r = *rect;
    OffsetRect(&r, ListRect.left, ListRect.top);
    if (!Running)
        Invalidate();
    else if (!IsRectEmpty(&r))
        InvalidateRect(&r);
}

void CDrawHourSelector::OnGridDestroy() {
    // Only the columns and cells are emptied. The grid object stays with ListGrid, so
    // CreateChildControls does not make another.
    if (!ListGrid) return;
    while (ListGrid->GetColumnCount() > 0) ListGrid->DeleteColumn(0);
    ListGrid->DeleteAllItems();
}

// A click into the list grid makes this the focus object and leaves the
// grid the keys, as Tab into the object does (FireSetFocus).
void CDrawHourSelector::OnGridSetFocus() {
    if (!Screen) return;
    FocusGuard = true;
    if (CGridCtrl* grid = GetListGrid())
        Screen->FocusFromOwnWindow(this, grid->GetSafeHwnd());
    else
        Screen->SetFocusObject(this);
    FocusGuard = false;
}

// The list grid takes the keys (arrows, typing, Return edit its cells; Tab
// walks them) while the object has the focus, unless the grid's own focus
// or edit request brought it.
void CDrawHourSelector::FireSetFocus() {
    CDrawObj::FireSetFocus();
    if (FocusGuard || !Screen) return;
    CGridCtrl* grid = GetListGrid();
    if (grid && ListMode && grid->IsWindowVisible() && ::GetFocus() != grid->GetSafeHwnd())
        Screen->HandKeysToWindow(this, grid->GetSafeHwnd());
}

// Tab where the grid moves no further (Shift+Tab backwards) leaves the
// object for the screen's next or previous one.
void CDrawHourSelector::OnGridTabOut(bool backwards) {
    if (Screen && HasFocus) Screen->TabFromFocusObject(backwards);
}

void CDrawHourSelector::OnComboDropDown(CDrawEditObj* box) {
    if (!box) return;
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    if (!NetworkServer.IsEmpty()) {
        // With a server the names are requested over the network, by a different request for each
        // of the two boxes. Locally they are read afresh at each opening, so new schedulers and
        // variables appear.
        NetworkStart(box == SchedulerBox.get() ? 2 : 3);
    } else if (IHourSchedulerLink* link = GetSchedulerLink(); link && SchedulerDocument()) {
        const CString names = box == SchedulerBox.get() ? link->SchedulerNames(SchedulerDocument())
                                                        : link->VariableNames(SchedulerDocument());
        box->ListData = names;
        if (box->DropDown) {
            box->DropDown->ListData = names;
            box->DropDown->RefillList();
        }
    }
    SetCursor(old);
}

void CDrawHourSelector::OnComboSelChange(CDrawEditObj* box) {
    if (!box) return;
    if (box == SchedulerBox.get()) {
        // A typed name that no scheduler has yet may be added.
        const CString chosen = box->Text;
        bool listed = false;
        if (box->DropDown) {
            CString row;
            listed = box->DropDown->GetSelectedText(row) && row == chosen;
        }
        if (!listed) {
            IHourSchedulerLink* link = GetSchedulerLink();
            const CString names = link && SchedulerDocument() ? link->SchedulerNames(SchedulerDocument()) : CString();
            // Bars are put around both the list and the name so that only whole names match:
            // "Pump" is not found in "|Pump1|Pump2|".
            listed = (u"|" + names + u"|").Find(u"|" + chosen + u"|") >= 0;
        }
        if (!listed) {
            // An unknown name changes nothing yet: the current plan stays loaded, and the Add
            // button is enabled if it is shown.
            if (ShowAddBtn) {
                Enabled[HOURBTN_ADD] = true;
                InvalidateRect(&Buttons[HOURBTN_ADD]);
            }
            return;
        }
        SetWorkingScheduler(chosen);
        LoadSchedulerPlan();
        UpdateAddRemove();
        // Two switches end in the hour grid again, after one pass through the list mode with the
        // newly loaded plan.
        if (!ListMode && editmode == 2) {
            SwitchGridMode();
            SwitchGridMode();
        }
        FireEvent(HOURSEL_EVENT_SCHEDULERCHANGED);
        return;
    }
    CGridCtrl* grid = GetListGrid();
    if (box != VariablePicker.get() || !ListMode || !grid || !LastCell.IsValid()) return;
    const int row = LastCell.row, col = LastCell.col;
    grid->SetModified(TRUE, row, col);
    grid->SetItemText(row, col, box->Text);
    SetCellLook(row, col, LOOK_EDITED);
    if (ShowColumValue) {
        // A new variable makes the old verdict on the value void. The refused look has to go
        // before the new check, or ApplyListToScheduler would still take the value for refused.
        SetCellLook(row, 4, LOOK_EDITED);
        const CString value = grid->GetItemText(row, 4);
        if (!NetworkServer.IsEmpty()) {
            if (!value.IsEmpty()) {
                Net.pendingText = box->Text + u"|" + value;
                NetworkStart(4);
            }
        } else if (!ValidateValue(box->Text, value)) {
            SetCellLook(row, 4, LOOK_REFUSED);
            grid->RedrawRow(row);
        }
    }
    grid->SetItemFormat(row, col, TextFormat | DT_SINGLELINE);
    ListEdited = true;
    SetModified(true);
    ShowVariablePicker(FALSE);
}
