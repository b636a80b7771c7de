// The list-window frame: the report control, its columns, the layout of
// title, button bar and list, painting, input, focus and gestures.
#include "platform/platform.h"

#include "runtime/drawing/viewers/ListWindowFrame.h"

#include "runtime/drawing/viewers/FrameBarLayout.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinUser.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/ViewerStrings.h"
#include "runtime/drawing/core/ControlGesture.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/shell/GlobalDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A child window with tab stop, in the control's tree mode.
constexpr DWORD kControlStyle = 0x4001A136;

int FormatOfAlignment(int align) {
    // Left for the left alignments, right for the right ones, else centred.
    const int base = (align == 3 || align == 5) ? HDF_LEFT : (align == 4 || align == 6) ? HDF_RIGHT : HDF_CENTER;
    return base | 0x4000;
}

void FillRectColour(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

}  // namespace

CListWindowFrame::CListWindowFrame() { InitFrameDefaults(); }
CListWindowFrame::CListWindowFrame(const RECT& rect) : CDrawObj(rect) { InitFrameDefaults(); }

// Brush and Pen serve the rows as well as the frame: ApplyColumnSettings hands their colours to
// the control as row background and text.
void CListWindowFrame::InitFrameDefaults() {
    RegisterViewerStrings();
    HasTextStyle = 1;  // the text element is always written
    InitListFont(ListFont);
    // A new list window shows red text on black.
    Brush.lbColor = 0;
    Pen.lopnColor = 0x000000FF;
}

// The order matters. The field chooser works on the control, so it goes first. Both owner pointers
// are cleared before the control is destroyed, so that its closing notifications do not reach an
// object that is being taken apart. The image list goes last, because the control draws from it.
CListWindowFrame::~CListWindowFrame() {
    ReleaseKindAutomation();
    if (FieldChooser && FieldChooser->GetSafeHwnd()) FieldChooser->DestroyWindow();
    Control.m_pOwner = nullptr;
    Control.Header().m_pOwner = nullptr;
    if (Control.GetSafeHwnd()) Control.DestroyWindow();
    Images.DeleteImageList();
}

// Takes over the settings and nothing of the running state: the control window, the computed
// rectangles and the button bits stay this object's own. An existing control shows the new
// settings once ApplyColumnSettings or RecalcLayout runs.
void CListWindowFrame::CopyFrameFrom(const CListWindowFrame& s) {
    Border = s.Border;
    Clickable = s.Clickable;
    AutoLayout = s.AutoLayout;
    ShowControl = s.ShowControl;
    IconButtons = s.IconButtons;
    BarSize = s.BarSize;
    BarPos = s.BarPos;
    ListFont = s.ListFont;
    Columns = s.Columns;
    Buttons = s.Buttons;
}

// ---- captions ------------------------------------------------------------------------------------

CString CListWindowFrame::FieldCaption(int kind) {
    CString text = kind >= 0 && kind < GetFieldCount() ? Columns[static_cast<size_t>(kind)].caption : CString();
    if (text.IsEmpty()) text = GetDefaultFieldCaption(kind);
    if (!Printing && Screen) text = Screen->TranslateString(text);
    return text;
}

CString CListWindowFrame::ButtonCaption(int button) {
    CString text = button >= 0 && button < static_cast<int>(Buttons.size())
                       ? Buttons[static_cast<size_t>(button)].caption
                       : CString();
    if (text.IsEmpty()) text = GetDefaultButtonCaption(button);
    if (Screen) text = Screen->TranslateString(text);
    return text;
}

// RecalcLayout asks this for each button. One that answers false gets an empty rectangle and so is
// not drawn.
bool CListWindowFrame::IsButtonLaidOut(int button) {
    return button >= 0 && button < static_cast<int>(Buttons.size()) && Buttons[static_cast<size_t>(button)].show;
}

// ---- the report control --------------------------------------------------------------------------

bool CListWindowFrame::IsClientCopy() const { return Screen && Screen->IsClientCopy(); }

bool CListWindowFrame::ControlWindowShown() const { return Control.GetSafeHwnd() && !IsClientCopy(); }

// Runs once per object, since an existing list returns at once. If the list can't be made the
// handle stays null, and CreateReportControl then leaves the control without icons.
void CListWindowFrame::EnsureImageList() {
    if (Images.GetSafeHandle()) return;
    // Three 16-pixel row icons: none (0), an alarm that wants the operator
    // (1), and one that wants nothing (2).
    if (!Images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 3, 1)) return;
    HDC screenDc = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screenDc);
    // One strip holds the three icons side by side: icon i covers the pixels from 16 * i to 16 * i
    // + 15. The bitmap is made from the screen DC, because one made from the new memory DC would
    // be monochrome.
    HBITMAP strip = CreateCompatibleBitmap(screenDc, 48, 16);
    ReleaseDC(nullptr, screenDc);
    HGDIOBJ old = SelectObject(dc, strip);
    RECT all{0, 0, 48, 16};
    // Magenta is the mask colour given to Images.Add below. What the shapes leave uncovered
    // becomes transparent.
    FillRectColour(dc, all, 0xFF00FF);
    const COLORREF colours[3] = {0x808080, 0x0000FF, 0x00C0FF};
    for (int i = 0; i < 3; ++i) {
        HBRUSH b = CreateSolidBrush(colours[i]);
        HPEN p = CreatePen(PS_SOLID, 1, 0x202020);
        HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, p);
        if (i == 0)
            Rectangle(dc, i * 16 + 5, 5, i * 16 + 11, 11);
        else
            Ellipse(dc, i * 16 + 3, 3, i * 16 + 13, 13);
        SelectObject(dc, ob);
        SelectObject(dc, op);
        DeleteObject(b);
        DeleteObject(p);
    }
    // The strip must be out of the DC before the image list reads it. The list copies the pixels,
    // so the bitmap can be deleted afterwards.
    SelectObject(dc, old);
    DeleteDC(dc);
    Images.Add(strip, RGB(255, 0, 255));
    DeleteObject(strip);
}

// Called on each layout. The first call that finds a screen and a view creates the window and
// defines the fields; later ones refresh the hold interval and apply the column settings. Without
// a view there is no control, so the other methods test its handle before they use it.
void CListWindowFrame::CreateReportControl() {
    if (!Screen) return;
    // A press-drag on the rows comes back as RCN_HOLD steps, at the screen's
    // gesture pace (known once the run starts); none while the project has
    // gestures off.
    Control.m_dwHoldInterval = static_cast<DWORD>(std::clamp(Screen->GetGestureThreshold(), 0.0, 1e6));
    if (!Control.GetSafeHwnd()) {
        // A new control starts with unknown scroll bars. Clearing these makes InvalidateReport
        // compare against the new window and not against an earlier one.
        LastHScroll = ReportScrollInfo{};
        LastVScroll = ReportScrollInfo{};
        CWnd* parent = Screen->GetViewWindow();
        if (!parent) return;
        const bool running = GetGlobalData().m_bRunning;
        // Columns can be dragged at design time. In a running project that needs ShowControl and
        // an object that is not a client copy.
        Control.m_bColumnDrag = !(running && (!ShowControl || IsClientCopy()));
        // The control's keys go through the view (its shortcuts, then this
        // object's hot keys), which hands the rest back to the control.
        if (!Control.Create(kControlStyle, ControlRect, parent, GetReportControlId())) {
            // A failed creation is logged, but the message box is left out on a client copy, where
            // no operator sits at this screen. The next layout tries again, as the handle is still
            // null.
            GetGlobalData().LogSystemMessage(133, LOG_COLOUR_ALARM, GetSourceFileName(), 1);
            if (!IsClientCopy()) MessageBoxFormat(133, 0, MB_ICONERROR | MB_OK, GetSourceFileName(), 1);
            return;
        }
        Control.m_pOwner = this;
        Control.Header().m_pOwner = this;
        EnsureImageList();
        if (Images.GetSafeHandle()) Control.SetImageList(&Images);
        // Selected rows keep the button face while the control has the focus.
        Control.m_crColours[RC_HIGHLIGHT] = GetSysColor(COLOR_BTNFACE);
        Control.m_crColours[RC_HIGHLIGHTTEXT] = GetSysColor(COLOR_BTNTEXT);
        const int format = FormatOfAlignment(GetTextAlign());
        // The owner is taken away while the fields are defined, so that notifications do not reach
        // this object before its fields are complete.
        Control.m_pOwner = nullptr;
        // The sub-item number in the control is the field kind, which is also the index into
        // Columns. Later code depends on this when it goes from a column to its setting.
        for (int kind = 0; kind < GetFieldCount(); ++kind) {
            ReportSubItemInfo field;
            field.caption = FieldCaption(kind);
            field.format = static_cast<UINT>(format);
            field.width = -1;
            field.minWidth = 25;
            field.maxWidth = 0;
            Control.DefineSubItem(kind, field);
        }
        FieldsDefined = true;
        // The control sorts through this callback, and the context is how the static function
        // finds its object.
        Control.m_pCompareFunction = &CListWindowFrame::CompareCallback;
        Control.m_pCompareContext = this;
        Control.m_pOwner = this;
        HeaderAutoFit = false;
        OnControlCreated();
    }
    // While the chooser is open the operator's changes are in the control and not yet in Columns.
    // Applying the stored settings now would throw them away.
    if (!(FieldChooser && FieldChooser->GetSafeHwnd() && FieldChooser->IsWindowVisible())) ApplyColumnSettings();
}

// Rebuilds the visible columns from Columns, then sets colours, captions, alignment, visibility
// and sorting. It can be called at any time and does nothing without a control.
void CListWindowFrame::ApplyColumnSettings() {
    if (!Control.GetSafeHwnd()) return;
    // Without this the width and column changes below would come back as RCN_COLUMNCHANGED, and
    // StoreColumnWidths would overwrite settings that are still being applied. Both owners are set
    // again at the end, so a return added in between has to set them as well.
    Control.m_pOwner = nullptr;
    Control.Header().m_pOwner = nullptr;
    BOOL ascending = TRUE;
    const int sortColumn = Control.Header().GetSortColumn(&ascending);
    // The sort is remembered by field, because the column numbers change once the columns are
    // rebuilt.
    const int sortKind = sortColumn >= 0 ? Control.GetColumnSubItem(sortColumn) : -1;
    Control.DeactivateAllSubItems();
    // What each shown field keeps under AutoLayout, measured once here.
    LeastWidths.assign(static_cast<size_t>(GetFieldCount()), 0);
    // Fields that are not shown keep these start values: no least width, and treated as free text.
    FreeTexts.assign(static_cast<size_t>(GetFieldCount()), true);
    int column = 0;
    // A window shows no more positions than it has fields (the log window's
    // 8 and up, the trace window's 11 and up are never shown).
    for (int p = 0; p <= kMaxShownPosition && p < GetFieldCount(); ++p)
        for (int kind = 0; kind < GetFieldCount(); ++kind) {
            const ListColumnSetting& c = Columns[static_cast<size_t>(kind)];
            if (c.position != p) continue;
            // Columns are numbered in the order found, so gaps close up and equal positions stand
            // in field order. Positions 0, 2, 2 give the columns 0, 1, 2.
            Control.ActivateSubItem(kind, column++);
            // A stored width of -1 stands for the field's default. Stored and default widths are
            // both unzoomed, so both are multiplied here.
            const int width = static_cast<int>((c.width != -1 ? c.width : GetDefaultFieldWidth(kind)) * ZoomX);
            Control.SetSubItemWidth(kind, width);
            if (AutoLayout) {
                LeastWidths[static_cast<size_t>(kind)] = GetLeastFieldWidth(kind);
                FreeTexts[static_cast<size_t>(kind)] = IsFreeTextField(kind);
            }
        }
    ApplyKindColumns();
    // The loop above has put the stored widths back, so a fit that was in force has to be done
    // again. At design time a changed AutoLayout also leads here, which switches the fit on or
    // off.
    if (!GetGlobalData().m_bRunning && AutoLayout != HeaderAutoFit)
        ApplyAutoLayout();
    else if (HeaderAutoFit) {
        HeaderAutoFit = false;
        ApplyAutoLayout();
    }
    Control.m_crColours[RC_WINDOW] = TranslateColor(Brush.lbColor) & 0xFFFFFF;
    Control.m_crColours[RC_TEXT] = TranslateColor(Pen.lopnColor) & 0xFFFFFF;
    const int format = FormatOfAlignment(GetTextAlign());
    for (int kind = 0; kind < GetFieldCount(); ++kind) {
        Control.SetSubItemCaption(kind, FieldCaption(kind));
        const int col = Control.FindSubItemColumn(kind);
        if (col < 0) continue;
        HDITEMW it{};
        it.mask = HDI_FORMAT;
        // The present format is read first, so that replacing the alignment leaves the header's
        // other format bits, such as a sort arrow, as they were.
        Control.Header().SendMessage(HDM_GETITEMW, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&it));
        it.mask = HDI_FORMAT;
        it.fmt = (it.fmt & ~HDF_JUSTIFYMASK) | (format & HDF_JUSTIFYMASK) | HDF_STRING;
        Control.Header().SendMessage(HDM_SETITEMW, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&it));
    }
    // On a client copy the real window stays hidden, and Draw paints the rows instead.
    const bool show = !IsClientCopy() && IsVisibleInChain();
    Control.ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
    // The sorted field may have moved or gone. If it is no longer shown, the sort mark is not set
    // again.
    if (sortKind >= 0) {
        const int col = Control.FindSubItemColumn(sortKind);
        if (col >= 0) Control.Header().SetSortColumn(col, ascending);
    }
    ::InvalidateRect(Control.GetSafeHwnd(), nullptr, FALSE);
    Control.m_pOwner = this;
    Control.Header().m_pOwner = this;
}

// Returns the width at zoom 1, which ApplyAutoLayout multiplies by ZoomX. With the widest text at
// 80 pixels the result is 80 + 12 + 12 = 104. If no DC can be had it answers 200.
int CListWindowFrame::FittedFieldWidth(int kind, std::initializer_list<CString> texts) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return 200;
    HFONT font = CreateFontIndirectW(&ListFont);
    // The control draws a bold row in the bold of the list font.
    LOGFONTW boldFace = ListFont;
    boldFace.lfWeight = FW_BOLD;
    HFONT bold = HasBoldRows() ? CreateFontIndirectW(&boldFace) : nullptr;
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    int widest = 0;
    auto measure = [&](const CString& t) {
        SIZE size{};
        if (!t.IsEmpty() && GetTextExtentPoint32W(dc, t.GetString(), t.GetLength(), &size))
            widest = std::max<int>(widest, size.cx);
    };
    measure(FieldCaption(kind));
    // The caption has been measured in the normal font. The cell texts are measured in bold if
    // rows can be bold, so that a row turning bold still fits.
    if (bold) SelectObject(dc, bold);
    for (const CString& t : texts) measure(t);
    // The original font goes back in before the two made here are deleted, since one of them is
    // still selected.
    if (old) SelectObject(dc, old);
    if (font) DeleteObject(font);
    if (bold) DeleteObject(bold);
    DeleteDC(dc);
    // Both cell margins, and room for the header's sort mark.
    return widest + 2 * 6 + 12;
}

// With AutoLayout off this brings the horizontal scroll bar back and leaves the widths alone.
void CListWindowFrame::ApplyAutoLayout() {
    if (!Control.GetSafeHwnd()) return;
    Control.SetHorizontalScrollBar(AutoLayout ? FALSE : TRUE);
    const int columns = Control.GetColumnCount();
    // No column is made narrower than this.
    constexpr int kNarrowest = 25;
    if (AutoLayout && columns > 0) {
        // The shown columns share the width of the rows in proportion while
        // they fit. Else a column sized to its texts (a time, a user, a
        // number; in a tree's first column with the rows' level) keeps what
        // they need while the free texts give up room: down to their
        // captions, then down to the narrowest. Only where even that does
        // not fit is every column cut in proportion.
        RECT client{};
        Control.GetClientRect(&client);
        // Room for the vertical scroll bar is kept free even while none shows, so the columns need
        // not be fitted again when rows fill the window.
        const int available = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL);
        int total = 0, wantedTotal = 0, leastTotal = 0, floorTotal = 0;
        // Four widths per column: the present one, the wanted one (at least what its texts need),
        // the least one, and the floor for when space is short. Their totals decide which step
        // applies.
        std::vector<int> widths(static_cast<size_t>(columns)), wanted(widths), least(widths), floor(widths);
        for (int c = 0; c < columns; ++c) {
            const int sub = Control.GetColumnSubItem(c);
            const size_t i = static_cast<size_t>(c);
            // A field without a measured entry counts as free text with no least width, so it can
            // give up room.
            const bool known = sub >= 0 && sub < static_cast<int>(LeastWidths.size());
            widths[i] = Control.GetSubItem(sub).width;
            const int fitted = known ? static_cast<int>(LeastWidths[static_cast<size_t>(sub)] * ZoomX) : 0;
            // The first column also carries the tree's indentation, so its texts need that much
            // more.
            const int indent = c == 0 ? Control.GetTreeIndent() : 0;
            least[i] = fitted > 0 ? fitted + indent : fitted;
            wanted[i] = std::max(widths[i], least[i]);
            const bool free = !known || FreeTexts[static_cast<size_t>(sub)];
            // A free text may shrink to 25 pixels plus indent, while a sized column has its least
            // width as floor and gives up nothing in this step.
            floor[i] = free ? std::min(least[i], kNarrowest + indent) : least[i];
            total += widths[i];
            wantedTotal += wanted[i];
            leastTotal += least[i];
            floorTotal += floor[i];
        }
        // A column's width between two of the steps: the lower, and a share
        // of the room above it in proportion to what the column gives up.
        const auto between = [&](const std::vector<int>& upper, int upperTotal, const std::vector<int>& lower,
                                 int lowerTotal, size_t i) {
            // With 300 available, wanted widths of 100 and 300 and least widths of 100 and 100,
            // the second column gets 100 + 200 * (300 - 200) / (400 - 200) = 200 and the first
            // stays at 100. The divisor can't be zero: this is called where the upper total is
            // above the available width and the lower one is not.
            return lower[i] +
                   static_cast<long long>(upper[i] - lower[i]) * (available - lowerTotal) / (upperTotal - lowerTotal);
        };
        if (available > 0 && total > 0) {
            // The widths set here are computed ones and must not be reported as the operator's.
            // The previous owner is put back, not this object, because ApplyColumnSettings calls
            // this with the owner already cleared.
            IReportCtrlInterface* owner = Control.m_pOwner;
            Control.m_pOwner = nullptr;
            int used = 0;
            for (int c = 0; c < columns; ++c) {
                const int sub = Control.GetColumnSubItem(c);
                const size_t i = static_cast<size_t>(c);
                long long w = 0;
                // The last column takes what is left, so the pixels lost in rounding don't leave a
                // strip at the right edge.
                if (c == columns - 1)
                    w = available - used;
                else if (wantedTotal <= available)
                    w = static_cast<long long>(wanted[i]) * available / wantedTotal;
                else if (leastTotal <= available)
                    w = between(wanted, wantedTotal, least, leastTotal, i);
                else if (floorTotal <= available)
                    w = between(least, leastTotal, floor, floorTotal, i);
                else
                    w = static_cast<long long>(widths[i]) * available / total;
                // The minimum is applied after the share, so on a very narrow window the columns
                // together can be wider than the room. The used total counts the width really set.
                Control.SetSubItemWidth(sub, std::max(static_cast<int>(w), kNarrowest));
                used += std::max(static_cast<int>(w), kNarrowest);
            }
            Control.m_pOwner = owner;
        }
    }
    // Records that the present widths come from the fit. RCN_COLUMNCHANGED checks this before it
    // stores widths, and RecalcLayout before it fits again.
    HeaderAutoFit = AutoLayout;
}

// Reads the column order back from the control into the settings. Clearing the positions first is
// what marks a field the operator took out as hidden.
void CListWindowFrame::MapColumnIndexes() {
    if (!Control.GetSafeHwnd()) return;
    for (ListColumnSetting& c : Columns) c.position = -1;
    for (int col = 0; col < Control.GetColumnCount(); ++col) {
        const int kind = Control.GetColumnSubItem(col);
        if (kind >= 0 && kind < GetFieldCount()) Columns[static_cast<size_t>(kind)].position = col;
    }
}

// Hidden fields are skipped and keep the width they had, ready for when they are shown again.
void CListWindowFrame::StoreColumnWidths() {
    if (!Control.GetSafeHwnd()) return;
    for (int kind = 0; kind < GetFieldCount() && kind < Control.GetSubItemCount(); ++kind) {
        if (Control.FindSubItemColumn(kind) < 0) continue;
        double w = Control.GetSubItem(kind).width;
        // Widths are stored without the zoom and rounded to the nearest pixel: 100 pixels at zoom
        // 1.5 are 66.67 and are stored as 67. ApplyColumnSettings multiplies them again.
        if (ZoomX != 1.0 && ZoomX > 0) w = w / ZoomX;
        Columns[static_cast<size_t>(kind)].width = static_cast<int>(w < 0 ? std::ceil(w - 0.5) : std::floor(w + 0.5));
    }
}

// Works as a switch: an open chooser is closed and its result stored, otherwise the chooser is
// opened. It refuses when there is no control, when printing, and in a running project without
// ShowControl.
BOOL CListWindowFrame::EditLayout() {
    if (!Control.GetSafeHwnd() || Printing) return FALSE;
    if (GetGlobalData().m_bRunning && !ShowControl) return FALSE;
    const bool show = !IsClientCopy() && IsVisibleInChain();
    if (FieldChooser && FieldChooser->GetSafeHwnd() && FieldChooser->IsWindowVisible()) {
        MapColumnIndexes();
        StoreColumnWidths();
        FieldChooser->ShowWindow(SW_HIDE);
        Control.ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
        HeaderAutoFit = !AutoLayout;
        ApplyAutoLayout();
        return TRUE;
    }
    Control.ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
    // The fit has to be off while the operator edits, or RCN_COLUMNCHANGED would not store the new
    // widths. The scroll bar comes back because the columns may now be wider than the window.
    if (HeaderAutoFit) {
        HeaderAutoFit = false;
        Control.SetHorizontalScrollBar(TRUE);
    }
    if (!FieldChooser) FieldChooser = std::make_unique<CFieldChoose>();
    if (!FieldChooser->Show(this, &Control)) return FALSE;
    // The chooser's list is subclassed once and then used again for later openings. The report
    // pointer is set first, so the list knows its control from its first message on.
    if (!SubItemList.GetSafeHwnd()) {
        if (CWnd* list = FieldChooser->GetDlgItem(CFieldChoose::IDC_LIST)) {
            SubItemList.m_pReport = &Control;
            SubItemList.SubclassWindow(list->GetSafeHwnd());
        }
    }
    if (SubItemList.GetSafeHwnd()) Control.SetSubItemList(&SubItemList);
    return TRUE;
}

// Order and widths are read before the fit runs, since ApplyAutoLayout would replace the
// operator's widths with computed ones.
void CListWindowFrame::OnFieldChooseClosed() {
    MapColumnIndexes();
    StoreColumnWidths();
    HeaderAutoFit = !AutoLayout;
    ApplyAutoLayout();
}

// The chooser is a window of its own, above the screens: left open, it
// would stay over the next screen. Closed as the operator closes it, so
// that the columns taken away stay away.
void CListWindowFrame::OnScreenHidden() {
    if (FieldChooser && FieldChooser->GetSafeHwnd() && FieldChooser->IsWindowVisible())
        FieldChooser->SendMessage(WM_CANCELMODE, 0, 0);
}

// A row counts as a child if its tree node hangs below another node and not directly below the
// root. A row number out of range, or a row without a node, is no child.
BOOL CListWindowFrame::IsChildRow(int item) {
    if (!Control.GetSafeHwnd() || item < 0 || item >= Control.GetItemCount()) return FALSE;
    const structITEM* stored = Control.GetItemStruct(item, 0, 0);
    const ReportTreeNode* node = stored ? Control.GetTreeNode(stored->treeNode) : nullptr;
    return node && node->parent != RCTI_ROOT && node->parent != 0;
}

// The control passes a sub-item for each of the two rows. CompareRows takes the second one's for
// both, so the same field is compared on either side.
int CListWindowFrame::CompareCallback(int item1, int, int item2, int subItem2, void* context) {
    return static_cast<CListWindowFrame*>(context)->CompareRows(item1, subItem2, item2);
}

// Compares by text, and falls back on check state or icon where both cells have no text. The
// result is -1, 0 or 1.
int CListWindowFrame::CompareRows(int item1, int kind, int item2) {
    ReportItemInfo a, b;
    char16_t ta[512] = {}, tb[512] = {};
    a.mask = b.mask = RCIF_TEXT | RCIF_IMAGE | RCIF_CHECK;
    a.item = item1;
    b.item = item2;
    a.subItem = b.subItem = kind;
    a.text = ta;
    b.text = tb;
    // Texts are read into buffers of 512 characters, so differences beyond that length don't
    // influence the order.
    a.textMax = b.textMax = 512;
    Control.GetItem(&a);
    Control.GetItem(&b);
    if (!ta[0] && !tb[0]) {
        // As soon as one of the rows has a check state, the check states of both are compared, so
        // a check is not measured against an icon number.
        const int x = (a.check >= 0 || b.check >= 0) ? a.check : a.image;
        const int y = (a.check >= 0 || b.check >= 0) ? b.check : b.image;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const std::u16string_view sa(ta), sb(tb);
    // The order is by character code, with no regard to language or to numbers: "10" comes before
    // "9", and "Z" before "a".
    return sa < sb ? -1 : sa > sb ? 1 : 0;
}

// ---- layout ----------------------------------------------------------------------------------

void CListWindowFrame::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    RecalcLayout(TRUE);
}

// Computes the three areas, makes sure the control exists, then gives it font and place. The
// argument is passed through as the result and does not influence the layout.
BOOL CListWindowFrame::RecalcLayout(BOOL value) {
    RECT work = DrawRect;
    const int pen = GetPenWidth();
    InflateRect(&work, -pen, -pen);
    std::vector<bool> laidOut(Buttons.size());
    for (int b = 0; b < static_cast<int>(Buttons.size()); ++b) laidOut[static_cast<size_t>(b)] = IsButtonLaidOut(b);
    // On an object 300 pixels wide with the bar at a side, small gives a bar of 30, medium 60 and
    // large 100.
    const int divisor = BarSize == enum_fbz_small ? 10 : BarSize == enum_fbz_medium ? 5 : 3;
    const FrameBarLayout layout =
        LayoutFrameBar(work, Text.IsEmpty() ? 0 : ScaledDigitHeight(*this) + 2, laidOut, divisor, BarPos);
    TitleRect = layout.title;
    ControlRect = layout.body;
    ButtonRects = layout.buttons;
    // ControlRect has to be set before this, as a new control is created with it.
    CreateReportControl();
    if (Control.GetSafeHwnd()) {
        LOGFONTW lf = ListFont;
        // The font height follows the vertical zoom: -10 at zoom 1.5 gives -15. The clamp keeps an
        // extreme zoom within what a LONG can hold.
        lf.lfHeight = static_cast<LONG>(std::clamp(lf.lfHeight * ZoomY, -1e5, 1e5));
        // The font comes from the cache and stays selected in the control and its header, so it is
        // not deleted here.
        HFONT font = CacheFont(lf);
        if (font) {
            Control.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
            Control.Header().SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        }
        Control.MoveWindow(&ControlRect);
        // The move may have changed the width that the columns share.
        if (HeaderAutoFit) ApplyAutoLayout();
    }
    return value;
}

// Limits the object's text to the title band, so that it does not run over the list or the
// buttons. A border takes two more pixels from each side of the inside first.
RECT CListWindowFrame::GetInsideRect() {
    RECT r = CDrawObj::GetInsideRect();
    if (Border >= 1 && Border <= 4) InflateRect(&r, -2, -2);
    RECT out{};
    IntersectRect(&out, &r, &TitleRect);
    return out;
}

// ---- painting ---------------------------------------------------------------------------------

void CListWindowFrame::DrawShadow(HDC dc) {
    if (!Shadow || DrawBrush.lbStyle == BS_HOLLOW) return;
    RECT r = DrawRect;
    OffsetRect(&r, ShadowOX, ShadowOY);
    FillRectColour(dc, r, TranslateColor(ShadowColor, 1) & 0xFFFFFF);
}

// Draws from back to front: shadow, frame, the rows if the control can't show them itself,
// buttons, title, then the closing steps. A false from BeginFramePaint means there is nothing to
// undo.
void CListWindowFrame::Draw(HDC dc) {
    int saved = 0;
    if (!BeginFramePaint(*this, dc, saved)) return;
    const drawkind::PaintColours colours = drawkind::TakePaintColours(*this);
    if (RelativeDepth == 0) DrawShadow(dc);
    FillFrameRect(*this, dc, DrawPen, DrawBrush, colours);
    // A hidden control (network-client copies, or no view to show it in) is
    // painted by the window: header, rows and scroll bars.
    if (Control.GetSafeHwnd() && !Control.IsWindowVisible()) {
        const int inner = SaveDC(dc);
        // The clip is set in the object's coordinates and so has to come before the origin moves.
        // Afterwards the control can draw as if its corner were at 0, 0.
        IntersectClipRect(dc, ControlRect.left, ControlRect.top, ControlRect.right, ControlRect.bottom);
        POINT origin{};
        OffsetViewportOrgEx(dc, ControlRect.left, ControlRect.top, &origin);
        CDC* cdc = CDC::FromHandle(dc);
        Control.DrawReport(cdc, TRUE);
        // The header is a window of its own, and DrawReport gets no help from it while hidden. It
        // is asked to print itself at its place inside the control, under a clip and origin that
        // are undone right after.
        if (HWND header = Control.Header().GetSafeHwnd()) {
            RECT hr = Control.GetHeaderRect();
            const int headerSaved = SaveDC(dc);
            OffsetViewportOrgEx(dc, hr.left, hr.top, nullptr);
            IntersectClipRect(dc, 0, 0, hr.right - hr.left, hr.bottom - hr.top);
            ::SendMessageW(header, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), 4 /* PRF_CLIENT */);
            RestoreDC(dc, headerSaved);
        }
        Control.DrawScrollBars(cdc, &LastHScroll, &LastVScroll, FALSE);
        RestoreDC(dc, inner);
    }
    DrawButtonBar(dc);
    {
        const int textSaved = SaveDC(dc);
        // The title is drawn without the 3D effect. The setting is put back at once, because it
        // belongs to the object and is not just for painting.
        const BYTE effect = f3D;
        f3D = 0;
        if (!Text.IsEmpty()) this->DrawText(dc);
        f3D = effect;
        RestoreDC(dc, textSaved);
    }
    EndFramePaint(*this, dc, Border, saved);
}

void CListWindowFrame::DrawButtonBar(HDC dc) {
    for (int b = 0; b < static_cast<int>(ButtonRects.size()); ++b) {
        const RECT& r = ButtonRects[static_cast<size_t>(b)];
        if (IsRectEmpty(&r) || !RectVisible(dc, &r)) continue;
        DrawButton(dc, b);
    }
}

// Tries an icon first, if icons are on and GetButtonIcons has one for this button, and otherwise
// writes the caption. A bitmap that can't be loaded also ends in the caption.
void CListWindowFrame::DrawButton(HDC dc, int b) {
    const RECT& r = ButtonRects[static_cast<size_t>(b)];
    // Pressed, pushed, enabled and checked states are one bit per button in a DWORD, so a button's
    // index has to stay below 32.
    const DWORD bit = 1u << b;
    const bool pushed = (PushedBits & bit) != 0, enabled = (EnabledBits & bit) != 0, checked = (CheckedBits & bit) != 0;
    RECT face = r;
    DrawFrameControl(dc, &face, DFC_BUTTON,
                     DFCS_BUTTONPUSH | ((pushed || checked) ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
    UINT icons[3] = {};
    if (IconButtons && GetButtonIcons(b, enabled, icons)) {
        const UINT id = ChooseFittingBitmapId(r, 1, icons[0], icons[1], icons[2], 0, 0, 0);
        if (HBITMAP bmp = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id))) {
            BITMAP bm{};
            GetObject(bmp, sizeof bm, &bm);
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, bmp);
            // Icon and caption both move one pixel right and down on a sunken button, to go with
            // the sunken face.
            const int shift = (pushed || checked) ? 1 : 0;
            const int x = (r.left + r.right - bm.bmWidth) / 2 + shift, y = (r.top + r.bottom - bm.bmHeight) / 2 + shift;
            TransparentBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight, 0xFF00FF);
            SelectObject(mem, old);
            DeleteDC(mem);
            DeleteObject(bmp);
            return;
        }
    }
    LOGFONTW lf = Font ? *Font : ListFont;
    if (!Font) lf = ListFont;
    lf.lfHeight = static_cast<LONG>(std::clamp(lf.lfHeight * ZoomY, -1e5, 1e5));
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    const int mode = SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    // Keeps the caption off the button's edge. The text is centred and may wrap at word ends, and
    // an ampersand is shown as it is.
    RECT box = face;
    InflateRect(&box, -2, -2);
    if (pushed || checked) OffsetRect(&box, 1, 1);
    const CString text = ButtonCaption(b);
    ::DrawTextW(dc, text.GetString(), text.GetLength(), &box, DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_NOPREFIX);
    SetBkMode(dc, mode);
    SelectObject(dc, old);
    DeleteObject(f);
}

void CListWindowFrame::InvalidateButton(int b) {
    if (b < 0 || b >= static_cast<int>(ButtonRects.size())) return;
    RECT r = ButtonRects[static_cast<size_t>(b)];
    if (IsRectEmpty(&r)) return;
    InvalidateRect(&r);
}

// ---- visibility and style ---------------------------------------------------------------------

void CListWindowFrame::RefreshVisibilityAndStyle() {
    CDrawObj::RefreshVisibilityAndStyle();
    ApplyColumnSettings();
    Refresh();
}

void CListWindowFrame::SetVisible(BOOL show) {
    // Read before the base call, which may change it. A refresh is needed just on the change from
    // hidden to shown in a running project.
    const bool wasShown = Shown;
    CDrawObj::SetVisible(show);
    ApplyColumnSettings();
    if (Visible && !wasShown && Running) Refresh();
}

// Compares the control window's visibility before and after the settings are applied, and reads
// the rows anew if it has just appeared in a running project.
BOOL CListWindowFrame::SyncChildWindow(BOOL value) {
    const bool was = Control.GetSafeHwnd() && Control.IsWindowVisible();
    ApplyColumnSettings();
    if (!was && Running && Control.GetSafeHwnd() && Control.IsWindowVisible()) Refresh();
    return value;
}

// The base is called for its effect and its answer is dropped: a list window reports links for
// whatever mask is asked.
BOOL CListWindowFrame::UsesLinks(DWORD mask) {
    CDrawObj::UsesLinks(mask);
    return TRUE;
}

// Stops notifications from the control while the object is loaded. ApplyColumnSettings connects
// both owners again.
void CListWindowFrame::OnPreLoad() {
    CDrawObj::OnPreLoad();
    Control.m_pOwner = nullptr;
    Control.Header().m_pOwner = nullptr;
}

// ---- input ---------------------------------------------------------------------------------------

bool CListWindowFrame::IsKeyDown(int virtualKey) { return (GetKeyState(virtualKey) & 0x8000) != 0; }

UINT CListWindowFrame::KeyFlags() const {
    UINT flags = 0;
    if (IsKeyDown(VK_CONTROL)) flags |= MK_CONTROL;
    if (IsKeyDown(VK_SHIFT)) flags |= MK_SHIFT;
    return flags;
}

int CListWindowFrame::ButtonAt(POINT point) const {
    for (int b = 0; b < static_cast<int>(ButtonRects.size()); ++b)
        if (PointInRect(point, ButtonRects[static_cast<size_t>(b)])) return b;
    return -1;
}

// Passes a mouse message on in the coordinates of the window it is for, the header or the rows.
// Without the focus nothing is passed on.
void CListWindowFrame::ForwardMouse(UINT message, UINT flags, POINT point) {
    if (!HasFocus || !Control.GetSafeHwnd()) return;
    POINT p{point.x - ControlRect.left, point.y - ControlRect.top};
    // Just the left button is taken from the given flags. Ctrl and Shift are read from the
    // keyboard.
    const LPARAM buttons = static_cast<LPARAM>((flags & MK_LBUTTON) | KeyFlags());
    const RECT header = Control.GetHeaderRect();
    if (Control.Header().GetSafeHwnd() && PointInRect(p, header)) {
        POINT h{p.x - header.left, p.y - header.top};
        Control.Header().SendMessage(message, static_cast<WPARAM>(buttons), MAKELPARAM(h.x, h.y));
        return;
    }
    RECT client{};
    Control.GetClientRect(&client);
    // A press outside the client area is dropped, but moves and releases still go through, so that
    // a drag begun on the rows can end outside them.
    if (!PointInRect(p, client) && message == WM_LBUTTONDOWN) return;
    Control.SendMessage(message, static_cast<WPARAM>(buttons), MAKELPARAM(p.x, p.y));
}

// A press on an enabled button starts a button press, and anything else goes to the control.
// PressedBits remembers where the press began, PushedBits whether the button now looks down.
BOOL CListWindowFrame::OnLButtonDown(UINT flags, POINT point) {
    CDrawObj::OnLButtonDown(flags, point);
    if (!Clickable) return FALSE;
    // Another object may lie on top at this point, and the press then belongs to that one.
    if (Screen && PointInRect(point, DrawRect) && Screen->IsPointCoveredAbove(this, point)) return FALSE;
    const int b = ButtonAt(point);
    if (b >= 0 && (EnabledBits & (1u << b))) {
        PressedBits |= 1u << b;
        PushedBits |= 1u << b;
        InvalidateButton(b);
        return TRUE;
    }
    ForwardMouse(WM_LBUTTONDOWN, flags | MK_LBUTTON, point);
    return TRUE;
}

BOOL CListWindowFrame::OnMouseMove(UINT flags, POINT point) {
    CDrawObj::OnMouseMove(flags, point);
    if (!Clickable) return FALSE;
    // While a button is held the moves belong to it and do not reach the list. Leaving the button
    // lifts it and coming back pushes it down again, with a repaint just on the change.
    for (int b = 0; b < static_cast<int>(ButtonRects.size()); ++b) {
        const DWORD bit = 1u << b;
        if (!(PressedBits & bit)) continue;
        const bool inside = PointInRect(point, ButtonRects[static_cast<size_t>(b)]) != FALSE;
        if (inside != ((PushedBits & bit) != 0)) {
            PushedBits = inside ? (PushedBits | bit) : (PushedBits & ~bit);
            InvalidateButton(b);
        }
        return TRUE;
    }
    ForwardMouse(WM_MOUSEMOVE, flags, point);
    return TRUE;
}

BOOL CListWindowFrame::OnLButtonUp(UINT flags, POINT point) {
    CDrawObj::OnLButtonUp(flags, point);
    if (!Clickable) return FALSE;
    for (int b = 0; b < static_cast<int>(ButtonRects.size()); ++b) {
        const DWORD bit = 1u << b;
        if (!(PressedBits & bit) && !(PushedBits & bit)) continue;
        // The action needs a press that began on this button, a button still down and a release
        // inside it. Sliding off before letting go therefore cancels the click.
        const bool run =
            (PressedBits & bit) && (PushedBits & bit) && PointInRect(point, ButtonRects[static_cast<size_t>(b)]);
        // The bits are cleared before the action runs, so an action that opens a dialog doesn't
        // leave the button held down.
        PressedBits &= ~bit;
        PushedBits &= ~bit;
        InvalidateButton(b);
        if (run) RunButtonAction(b);
        return TRUE;
    }
    ForwardMouse(WM_LBUTTONUP, flags, point);
    return TRUE;
}

// The wheel scrolls the rows of a focused window; on a copy served to a
// client the hidden control scrolls and the window paints its rows again.
void CListWindowFrame::OnMouseWheel(int, int, int delta, POINT point) {
    if (!Clickable || !HasFocus || !Control.GetSafeHwnd()) return;
    POINT p{point.x - ControlRect.left, point.y - ControlRect.top};
    RECT client{};
    Control.GetClientRect(&client);
    if (!PointInRect(p, client)) return;
    // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages forwarded here.
    POINT screenPoint = p;
    Control.ClientToScreen(&screenPoint);
    Control.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(KeyFlags(), static_cast<SHORT>(delta)),
                        MAKELPARAM(screenPoint.x, screenPoint.y));
    if (!ControlWindowShown()) InvalidateRect(&ControlRect);
}

BOOL CListWindowFrame::OnLButtonDblClk(UINT flags, POINT point) {
    if (!Clickable) return FALSE;
    ForwardMouse(WM_LBUTTONDBLCLK, flags | MK_LBUTTON, point);
    return TRUE;
}

void CListWindowFrame::OnCancelMode() {
    CDrawObj::OnCancelMode();
    // The old bits are kept for the repaint, since the buttons must already count as released when
    // they are drawn. No button action runs.
    const DWORD pushed = PushedBits;
    PressedBits = PushedBits = 0;
    for (int b = 0; b < static_cast<int>(ButtonRects.size()); ++b)
        if (pushed & (1u << b)) InvalidateButton(b);
    if (Control.Header().GetSafeHwnd()) Control.Header().PostMessage(WM_CANCELMODE, 0, 0);
    if (Control.GetSafeHwnd()) Control.PostMessage(WM_CANCELMODE, 0, 0);
    if (FieldChooser && FieldChooser->GetSafeHwnd() && FieldChooser->IsWindowVisible())
        FieldChooser->PostMessage(WM_CANCELMODE, 0, 0);
}

// The keys are tried in a fixed order: refresh, copy, the object's hot keys, then the control. A
// key the object handles thus doesn't move the rows as well.
BOOL CListWindowFrame::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (!Running || !Clickable || !HasFocus) return CDrawObj::OnKeyDown(key, repeat, flags);
    const bool ctrl = IsKeyDown(VK_CONTROL);
    if (key == VK_F5) {
        Refresh();
        return TRUE;
    }
    if ((key == 0x43 || key == 0x63) && ctrl) {
        if (Control.GetSafeHwnd()) Control.CopyToClipboard();
        return TRUE;
    }
    if (OnHotKey(key, ctrl)) return TRUE;
    if (Control.GetSafeHwnd()) Control.PostMessage(WM_KEYDOWN, key, static_cast<LPARAM>(-1));
    return TRUE;
}

// ---- focus -------------------------------------------------------------------------------------

// The focus object's control takes the keys (its row focus shows, the
// arrows move it); the view keeps the object focused while it has them.
void CListWindowFrame::FireSetFocus() {
    CDrawObj::FireSetFocus();
    // The guard is set while the focus comes from the control itself. Handing the keys back then
    // would send the two round in a circle.
    if (FocusGuard || !Control.GetSafeHwnd() || !Control.IsWindowVisible()) return;
    if (::GetFocus() == Control.GetSafeHwnd()) return;
    if (Screen)
        Screen->HandKeysToWindow(this, Control.GetSafeHwnd());
    else
        Control.SetFocus();
}

// The other direction: the control got the focus, for instance by a click, and the screen is told
// to focus this object. The guard stops FireSetFocus from passing the keys on during that call.
void CListWindowFrame::OnReportSetFocus() {
    if (FocusGuard) return;
    FocusGuard = true;
    if (Screen) Screen->FocusFromOwnWindow(this, Control.GetSafeHwnd());
    FocusGuard = false;
}

void CListWindowFrame::OnReportKillFocus() { OwnWindowKillFocus(); }

// The chooser works on the control, so it can't outlive it.
void CListWindowFrame::OnReportDestroy() {
    if (FieldChooser && FieldChooser->GetSafeHwnd()) FieldChooser->DestroyWindow();
    FieldsDefined = false;
}

// ---- notifications ------------------------------------------------------------------------------

void CListWindowFrame::UpdateSelectionButtons() {
    const bool any = Control.GetSafeHwnd() && Control.GetNextSelectedItem(-1) >= 0;
    const DWORD mask = GetSelectionButtons();
    for (int b = 0; b < static_cast<int>(Buttons.size()); ++b) {
        const DWORD bit = 1u << b;
        if (!(mask & bit) || !Buttons[static_cast<size_t>(b)].show) continue;
        const DWORD before = EnabledBits;
        EnabledBits = any ? (EnabledBits | bit) : (EnabledBits & ~bit);
        if (before != EnabledBits) InvalidateButton(b);
    }
}

LRESULT CListWindowFrame::OnReportNotify(NMHDR* nm) {
    if (!nm) return FALSE;
    switch (nm->code) {
    case RCN_SELECTIONCHANGED:
    case RCN_ITEMDELETED: UpdateSelectionButtons(); return FALSE;
    case RCN_COLUMNCHANGED:
        // Widths from the automatic fit are not stored, or they would replace the ones the
        // operator chose.
        if (!HeaderAutoFit) StoreColumnWidths();
        return FALSE;
    case RCN_HEADERRCLICK:
        if (IsClientCopy() || Printing || (GetGlobalData().m_bRunning && !ShowControl)) return FALSE;
        EditLayout();
        // By now the chooser has been opened or closed. The answer depends on whether a single
        // column is left, as it does for a drag below.
        return Control.GetColumnCount() == 1;
    case RCN_BEGINDRAG:
        if (GetGlobalData().m_bRunning && (!ShowControl || IsClientCopy())) return TRUE;
        return Control.GetColumnCount() == 1;
    case RCN_HOLD: return OnControlGesture(*reinterpret_cast<const ReportNotifyInfo*>(nm));
    default: return OnListNotify(nm);
    }
}

// Called with the part of the control that changed, in the control's coordinates. A moved or
// resized scroll bar repaints the whole object.
void CListWindowFrame::InvalidateReport(const RECT* rect) {
    if (!Control.GetSafeHwnd()) return;
    auto read = [&](int bar) {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        ::GetScrollInfo(Control.GetSafeHwnd(), bar, &si);
        ReportScrollInfo out;
        out.minimum = si.nMin;
        out.maximum = si.nMax;
        out.page = static_cast<int>(si.nPage);
        out.position = si.nPos;
        return out;
    };
    const ReportScrollInfo h = read(SB_HORZ), v = read(SB_VERT);
    auto same = [](const ReportScrollInfo& a, const ReportScrollInfo& b) {
        return a.minimum == b.minimum && a.maximum == b.maximum && a.page == b.page && a.position == b.position;
    };
    if (rect && same(h, LastHScroll) && same(v, LastVScroll)) {
        // With the bars unchanged, a control that shows itself also paints itself, so the object
        // has nothing to do.
        if (ShowControl && !IsClientCopy()) return;
        RECT r = *rect;
        // From the control's coordinates to the object's, since Draw paints the rows at
        // ControlRect.
        OffsetRect(&r, ControlRect.left, ControlRect.top);
        if (Running)
            InvalidateRect(&r);
        else
            Invalidate();
        return;
    }
    // Kept for the next comparison, and for DrawScrollBars, which gets them when Draw paints a
    // hidden control.
    LastHScroll = h;
    LastVScroll = v;
    Invalidate();
}

// ---- gestures -------------------------------------------------------------------------------------

bool CListWindowFrame::CanScroll(int direction) {
    HWND hwnd = Control.GetSafeHwnd();
    if (!hwnd || direction == scrollNone) return false;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    // Relies on the order of the direction values: the vertical ones come from scrollUp on, the
    // horizontal ones before it.
    const bool vertical = direction >= scrollUp;
    if (!::GetScrollInfo(hwnd, vertical ? SB_VERT : SB_HORZ, &si)) return false;
    // The highest position a scroll bar reaches is less than its maximum by the page size minus
    // one. With a range of 0 to 99 and a page of 10 the last position is 90.
    const int last = si.nMax - std::max<int>(static_cast<int>(si.nPage) - 1, 0);
    return direction == scrollLeft || direction == scrollUp ? si.nPos > si.nMin : si.nPos < last;
}

bool CListWindowFrame::ScrollLine(int direction) {
    if (!CanScroll(direction)) return false;
    const bool back = direction == scrollLeft || direction == scrollUp;
    ::SendMessageW(Control.GetSafeHwnd(), direction >= scrollUp ? WM_VSCROLL : WM_HSCROLL,
                   back ? SB_LINEUP : SB_LINEDOWN, 0);
    return true;
}

// The object's own event goes first and ends the matter if it returns TRUE. Otherwise button 1 is
// a step of a drag in progress and button 0 its release, which may start the list rolling on by
// itself.
BOOL CListWindowFrame::FireGestureEvent(int button, int shift, int x1, int y1, int x2, int y2, float seconds) {
    if (Screen && CDrawObj::FireGestureEvent(button, shift, x1, y1, x2, y2, seconds)) return TRUE;
    if (!Control.GetSafeHwnd() || !PointInRect(POINT{x1, y1}, ControlRect)) return FALSE;
    const int dx = x2 - x1, dy = y2 - y1;
    const bool vertical = std::abs(dx) <= std::abs(dy);
    if (button == 1) {
        if ((dx == 0 && dy == 0) || !(seconds > 0)) return FALSE;
        // The speed in pixels per second along the longer direction: 40 pixels in 0.1 seconds are
        // 400. The release below uses the speed of the last step.
        GestureSpeed = std::max(std::abs(dx), std::abs(dy)) / static_cast<double>(seconds);
        const int step = vertical ? dy : dx;
        if (step != 0)
            ScrollLine(vertical ? (step < 0 ? scrollDown : scrollUp) : (step < 0 ? scrollRight : scrollLeft));
        return TRUE;
    }
    if (button != 0) return FALSE;
    const double threshold = Screen ? Screen->GetGestureThreshold() : 100;
    if ((dx == 0 && dy == 0) || GestureSpeed < threshold) return FALSE;
    const int step = vertical ? dy : dx;
    int direction = scrollNone;
    if (step > 0) direction = vertical ? scrollUp : scrollLeft;
    if (step < 0) direction = vertical ? scrollDown : scrollRight;
    // At the end of the list there is nothing left to roll, so no timer is registered.
    if (!CanScroll(direction)) direction = scrollNone;
    if (direction != scrollNone && GestureSpeed > 0) {
        AutoScrollDirection = direction;
        AutoScrollTick = 0;
        // A faster flick gives a shorter pause between lines. With a rate of 100 and a threshold
        // of 200, a speed of 400 gives 100 / 400 * 200 = 50 milliseconds.
        AutoScrollInterval = static_cast<DWORD>(GetGlobalData().m_nMaxGestureSpeedRate / GestureSpeed * threshold);
        if (Screen) Screen->RegisterTimedObject(this, false);
    }
    // Cleared so that the next release can't start a roll with the speed of this one.
    GestureSpeed = 0;
    return TRUE;
}

BOOL CListWindowFrame::OnControlGesture(const ReportNotifyInfo& step) {
    return FireControlGesture(*this, ControlRect, step);
}

// Called repeatedly while the list rolls on. TRUE means it is still rolling, FALSE that it has
// stopped and its state is cleared.
BOOL CListWindowFrame::AutoScrollStep() {
    if (AutoScrollDirection == scrollNone) return FALSE;
    if (AutoScrollInterval > 250) {
        AutoScrollDirection = scrollNone;
        AutoScrollTick = AutoScrollInterval = 0;
        return FALSE;
    }
    const DWORD now = GetTickCount();
    // A tick of 0 means no line has been scrolled yet, so the first one comes without a wait. The
    // unsigned difference stays right when the tick count wraps round.
    if (AutoScrollTick && now - AutoScrollTick <= AutoScrollInterval) return TRUE;
    const bool scrolled = ScrollLine(AutoScrollDirection);
    // The pause grows by a quarter with each line until it passes 250. Starting at 100 it becomes
    // 125, 156, 195, 243 and 303, so five lines are scrolled before the roll ends.
    AutoScrollInterval += AutoScrollInterval / 4;
    // A real tick count of 0 is stored as 1, because 0 is taken to mean that nothing was scrolled
    // yet.
    AutoScrollTick = now ? now : 1;
    if (!scrolled) {
        AutoScrollDirection = scrollNone;
        AutoScrollTick = AutoScrollInterval = 0;
        return FALSE;
    }
    if (Screen) Screen->RegisterTimedObject(this, false);
    return TRUE;
}

// ---- style --------------------------------------------------------------------------------

void CListWindowFrame::TakeStyleColors(const CListWindowFrame& style, bool back, bool fore) {
    if (back) Brush = style.Brush;
    if (fore) Pen = style.Pen;
}

void CListWindowFrame::ApplyStyleSource() {
    CDrawObj::ApplyStyleSource();
    if ((StyleSourceBack || StyleSourceFore || StyleSourceFont) && Screen) {
        CDrawObj* found = Screen->FindStyleTemplate(GetRuntimeClass());
        // The template must be a list window of this object's class and not the object itself. If
        // none is found, the object keeps its own look.
        if (auto* style = dynamic_cast<CListWindowFrame*>(found);
            style && style != this && style->IsKindOf(GetRuntimeClass())) {
            TakeStyleColors(*style, StyleSourceBack, StyleSourceFore);
            if (StyleSourceFont) {
                ListFont = style->ListFont;
                // A new font changes the control, so the layout runs again.
                RecalcLayout(TRUE);
            }
        }
    }
    // Needed even without a new font, since this is what brings changed colours to the control.
    ApplyColumnSettings();
}
