// Recipe window: the split into title, selection box, value list and button
// bar, the list's six column kinds, the painting and the list's notices.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawRecipeWnd.h"

#include "runtime/drawing/datawnd/DataWndSelectionBox.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/WinUser.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/FrameBarLayout.h"
#include "runtime/foundation/GlobalData.h"

#include <algorithm>
#include <cmath>

// Divides the window's rectangle into title, selection box, value list and button bar, fits the
// child controls to it, paints what the list control does not, and answers the list's notices.
// RecalcLayout is the centre: position changes end there, and it asks LayoutButtons for the bar's
// rectangle before it creates or moves the controls. The rectangles it stores are used later by
// painting and hit testing, so a change of title, border or bar shows only after another pass.
// LayoutButtons copies the window's button settings into Bar each time; on a served copy the
// buttons from buttonCopy onwards get no place even when switched on.
RECT CDrawRecipeWnd::LayoutButtons(const RECT& area) {
    // A served copy has no clipboard and no files of its own.
    const bool served = IsClientCopy();
    for (int b = 0; b < buttonCount; ++b) {
        DataWndButton& button = Bar.Buttons[static_cast<size_t>(b)];
        button.show = Buttons[static_cast<size_t>(b)].show;
        button.caption = Buttons[static_cast<size_t>(b)].caption;
        button.laidOut = button.show && !(served && b >= buttonCopy);
    }
    return Bar.Layout(area, BarSize, BarPos, true);
}

// Works from the top down, as each part starts where the one above ends. With inner.top 10, a
// digit height of 16 and a title, the title takes 10 to 28 and the list starts at 28, or at 52
// when the selection box is shown. Without title text the title strip has no height. The argument
// comes back unchanged as the result.
BOOL CDrawRecipeWnd::RecalcLayout(BOOL value) {
    RECT inner = DrawRect;
    const int pen = GetPenWidth();
    InflateRect(&inner, -pen, -pen);
    TitleRect = SelectionRect = ListRect = inner;
    const int h = ScaledDigitHeight(*this);
    if (!Text.IsEmpty())
        TitleRect.bottom = inner.top + h + 2;
    else
        TitleRect.bottom = inner.top;
    SelectionRect.top = TitleRect.bottom;
    SelectionRect.bottom = inner.bottom;
    // The list starts below the selection box (a line of text and its frame).
    ListRect.top = TitleRect.bottom + (ShowComboSelection ? h + 8 : 0);
    // The bar only gets the space below the selection box, so whichever side it is on, it takes
    // room from the list and never from the title.
    const RECT bar = LayoutButtons(RECT{inner.left, ListRect.top, inner.right, inner.bottom});
    if (!IsRectEmpty(&bar)) {
        switch (BarPos) {
        case CDataWndButtonBar::posLeft: ListRect.left = bar.right; break;
        case CDataWndButtonBar::posTop: ListRect.top = bar.bottom; break;
        case CDataWndButtonBar::posRight: ListRect.right = bar.left; break;
        default: ListRect.bottom = bar.top; break;
        }
    }
    // In a low window the title and the box can push the top past the bottom edge. With top 52 and
    // bottom 40 the bottom becomes 52, an empty list instead of a negative height.
    if (ListRect.bottom < ListRect.top) ListRect.bottom = ListRect.top;
    ControlRect = ListRect;
    ButtonRects.assign(Buttons.size(), RECT{});
    // Comes after the split because a new selection box is made with SelectionRect.
    CreateControls();
    if (CReportCtrl* control = GetControl()) {
        LOGFONTW lf = ListFont;
        // ListFont itself stays unscaled, otherwise each pass would multiply the zoom again. The
        // clamp keeps the product inside the range of LONG before the cast.
        lf.lfHeight = static_cast<LONG>(std::clamp(lf.lfHeight * ZoomY, -1e5, 1e5));
        if (HFONT listFont = CacheFont(lf)) {
            control->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(listFont), TRUE);
            // The header is a window of its own and has to be given the font separately.
            control->Header().SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(listFont), TRUE);
        }
        control->MoveWindow(&ControlRect);
        if (HeaderAutoFit) ApplyAutoLayout();
    }
    if (SelectionBox) {
        if (Font) SelectionBox->SetLogFont(*Font);
        SelectionBox->AdaptFont = 0;
        SelectionBox->ZoomX = ZoomX;
        SelectionBox->ZoomY = ZoomY;
        SelectionBox->SetLogicalRect(SelectionRect);
        SelectionBox->RecalcPosition(nullptr, FALSE);
    }
    return value;
}

void CDrawRecipeWnd::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    RecalcLayout(TRUE);
}

void CDrawRecipeWnd::SetPosition(const RECT& rect) {
    // Compared before the base call takes over the new rectangle. An unchanged one skips the
    // layout pass.
    const bool changed = !EqualRect(&rect, &LogicalRect);
    CDrawObj::SetPosition(rect);
    if (changed) RecalcLayout(TRUE);
}

// Runs on every layout pass, so it must bear repetition: the box is made only while there is none
// and a screen is known. The drop-down list is added only at runtime.
void CDrawRecipeWnd::CreateControls() {
    CreateReportControl();
    if (!SelectionBox && Screen) {
        auto box = MakeSelectionBox(*this, this, SelectionRect, true);
        box->XOffset = XOffset;
        box->YOffset = YOffset;
        if (Font) box->SetLogFont(*Font);
        box->SetScreen(Screen);
        box->RecalcPosition(nullptr, FALSE);
        if (GetGlobalData().m_bRunning) {
            box->StartRuntime(TRUE);
            box->CreateDropDownList();
        }
        SelectionBox = std::move(box);
    }
}

void CDrawRecipeWnd::OnControlCreated() {
    // The rows are a flat list in the recipe's column order.
    Control.ModifyStyle(RCS_TREE, RCS_NOSORT);
    CLogWindowBase::OnControlCreated();
}

void CDrawRecipeWnd::FollowSelectionList() {
    if (!Running || !ShowControl || IsClientCopy() || !Control.GetSafeHwnd()) return;
    const bool open = SelectionBox && SelectionBox->DropDown && SelectionBox->DropDown->IsVisible();
    // The list window should be visible exactly when the drop-down is closed. Unequal values mean
    // that already holds; equal ones, such as open and still visible, mean it has to be switched.
    if (open != bool(Control.IsWindowVisible())) return;
    // Read before the window is hidden, because hiding it can move the focus.
    const bool focused = ::GetFocus() == Control.GetSafeHwnd();
    CWnd* view = Screen ? Screen->GetViewWindow() : nullptr;
    if (open) {
        Control.ShowWindow(SW_HIDE);
        // The keys go on to this window through the view.
        if (focused && view) view->SetFocus();
    } else {
        Control.ShowWindow(SW_SHOW);
        // The focus returns to the list only if the view still has it, so a window the operator
        // has gone to meanwhile does not lose it.
        if (HasFocus && view && ::GetFocus() == view->GetSafeHwnd()) Control.SetFocus();
    }
}

void CDrawRecipeWnd::OnReportKillFocus() {
    // The control's window stepping aside for the list keeps the focus here.
    if (SelectionBox && SelectionBox->DropDown && SelectionBox->DropDown->IsVisible()) return;
    CListWindowFrame::OnReportKillFocus();
}

void CDrawRecipeWnd::Draw(HDC dc) {
    if (!IsVisible()) return;
    FollowSelectionList();
    // The editing flag must not make the title an edit field.
    const BYTE editing = Editing;
    Editing = 0;
    CListWindowFrame::Draw(dc);
    Editing = editing;
    RECT bounds = GetBoundingRect();
    InflateRect(&bounds, 1, 1);
    if (!RectVisible(dc, &bounds)) return;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    DrawButtons(dc);
    // Painted last, so that the box lies over the buttons where they overlap.
    if (SelectionBox && ShowComboSelection) SelectionBox->Draw(dc);
    RestoreDC(dc, saved);
}

void CDrawRecipeWnd::DrawButtons(HDC dc) {
    LOGFONTW lf = Font ? *Font : ListFont;
    lf.lfHeight = static_cast<LONG>(std::clamp(lf.lfHeight * ZoomY, -1e5, 1e5));
    Bar.Draw(*this, dc, IconButtons, &lf);
}

void CDrawRecipeWnd::InvalidateBarButton(int button) {
    if (button < 0 || button >= static_cast<int>(Bar.Buttons.size())) return;
    RECT r = Bar.Buttons[static_cast<size_t>(button)].rect;
    if (!IsRectEmpty(&r)) InvalidateRect(&r);
}

RECT CDrawRecipeWnd::GetInsideRect() {
    RECT r = CDrawObj::GetInsideRect();
    if (Border >= 1 && Border <= 4) InflateRect(&r, -2, -2);
    RECT out{};
    IntersectRect(&out, &r, &TitleRect);
    // IntersectRect leaves an empty rectangle when there is no overlap, so the inside never
    // reaches beyond the title strip.
    return out;
}

CString CDrawRecipeWnd::GetText() {
    CReportCtrl* control = GetControl();
    const int item = control ? control->GetNextSelectedItem(-1) : -1;
    // The window's text is the value in the first selected row, and empty without a selection.
    // SetEditedText writes to the same cell.
    return item >= 0 ? Cell(item, RECIPE_FIELD_VALUE) : CString();
}

void CDrawRecipeWnd::SetEditedText(const CString& text) {
    CReportCtrl* control = GetControl();
    const int item = control ? control->GetNextSelectedItem(-1) : -1;
    if (item >= 0 && !IsClientCopy()) SetCell(item, RECIPE_FIELD_VALUE, text);
}

void CDrawRecipeWnd::GetScaledLogFont(LOGFONTW& font) {
    font = ListFont;
    HDC dc = GetDC(nullptr);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    // Goes through whole points: a height of -16 at 96 dpi is 12 points, a zoom of 1.5 makes it
    // 18, and that gives -24. The smaller zoom counts, so the text fits in both directions.
    const double points = -font.lfHeight * 72.0 / dpi * std::min(ZoomX, ZoomY);
    font.lfHeight = -static_cast<LONG>(std::lround(std::lround(points) * dpi / 72.0));
    font.lfWidth = 0;
}

bool CDrawRecipeWnd::IsOverEditableCell(POINT point) {
    return !GetGlobalData().m_bRunning && PointInRect(point, TitleRect);
}

// ---- the list's notices ------------------------------------------------------------------

LRESULT CDrawRecipeWnd::OnListNotify(NMHDR* nm) {
    CReportCtrl* control = GetControl();
    switch (nm->code) {
    case RCN_ITEMCLICK: {
        // At runtime a list that is not clickable answers clicks and edit requests alike with
        // TRUE, before any editing starts.
        if (!Clickable && GetGlobalData().m_bRunning) return TRUE;
        auto* info = reinterpret_cast<ReportNotifyInfo*>(nm);
        // A list the window paints itself edits on a click; else the view
        // ends its own text entry.
        if (!ShowControl && HasFocus && control && Columns[RECIPE_FIELD_VALUE].position >= 0)
            control->BeginEdit(info->item, Columns[RECIPE_FIELD_VALUE].position, 1);
        else if (GetGlobalData().m_bRunning && Screen)
            if (CWnd* view = Screen->GetViewWindow()) view->SendMessage(WM_CANCELMODE, 0, 0);
        return FALSE;
    }
    case RCN_BEGINEDIT: {
        if (!Clickable && GetGlobalData().m_bRunning) return TRUE;
        auto* info = reinterpret_cast<ReportEditNotifyInfo*>(nm);
        // Only values are edited; with the entry pad, not in the cell.
        if (info->subItem != RECIPE_FIELD_VALUE || Pad) {
            if (info->subItem == RECIPE_FIELD_VALUE) OpenEntryPad();
            return TRUE;
        }
        return FALSE;
    }
    case RCN_ENDEDIT: {
        auto* info = reinterpret_cast<ReportEditNotifyInfo*>(nm);
        // Escape or a missing text leaves the old value; anything else goes through
        // AcceptEditedValue.
        if (info->endKey == VK_ESCAPE || !info->text) return TRUE;
        AcceptEditedValue(info->item, CString(info->text));
        return TRUE;
    }
    default: return FALSE;
    }
}
