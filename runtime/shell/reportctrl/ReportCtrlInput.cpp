// The report control's input: hit testing, focus and selection by mouse and
// keys, header clicks and drags, long-press reports and in-place editing.
// Every step is offered to the owner first and most can be vetoed there.
#include "platform/platform.h"

#include "runtime/shell/reportctrl/ReportCtrl.h"

#include "platform/ui/ui.h"
#include "runtime/shell/reportctrl/ReportEditCtrl.h"

#include <algorithm>

// The palette messages (the window layer sends none of its own).
#ifndef WM_QUERYNEWPALETTE
#define WM_QUERYNEWPALETTE 0x030F
#endif
#ifndef WM_PALETTECHANGED
#define WM_PALETTECHANGED 0x0311
#endif

namespace {

// The high bit of GetKeyState says that the key is down; the low bit is the toggle state and is
// masked off.
bool KeyDown(int vk) { return (::GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

// ---- Window procedure ----------------------------------------------------------------------

LRESULT CReportCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // LOWORD and HIWORD are unsigned, so the cast to SHORT brings the sign back: 0xFFFB becomes
    // -5. Points left of or above the client area depend on it.
    const auto point = [lParam] {
        return CPoint(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)));
    };
    // A case that returns ends the message here; one that breaks goes on to CWnd::WindowProc after
    // the control's own work.
    switch (message) {
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_SIZE: OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;
    // Nonzero tells Windows that the background is done. DrawReport fills it itself, and erasing
    // here as well would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: OnPaint(); return 0;
    case WM_SYSCOLORCHANGE: LoadColours(); return 0;
    case WM_HSCROLL: OnHScroll(LOWORD(wParam), HIWORD(wParam), nullptr); return 0;
    case WM_VSCROLL: OnVScroll(LOWORD(wParam), HIWORD(wParam), nullptr); return 0;
    case WM_MOUSEWHEEL: OnWheel(static_cast<SHORT>(HIWORD(wParam))); return 0;
    case WM_LBUTTONDOWN: OnLButtonDown(static_cast<UINT>(wParam), point()); return 0;
    case WM_LBUTTONUP: OnLButtonUp(static_cast<UINT>(wParam), point()); break;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(static_cast<UINT>(wParam), point()); return 0;
    case WM_RBUTTONDOWN: OnRButtonDown(static_cast<UINT>(wParam), point()); return 0;
    case WM_MOUSEMOVE: OnMouseMove(static_cast<UINT>(wParam), point()); break;
    case WM_SETCURSOR: ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW)); break;
    case WM_KEYDOWN: OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_CHAR: OnChar(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_GETDLGCODE: return 1;
    case WM_SETFOCUS: {
        const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
        OnSetFocus(nullptr);
        return r;
    }
    case WM_KILLFOCUS: {
        const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
        // Must be stored before OnKillFocus runs, which reads it to see whether the focus went to
        // a child of the control.
        m_hKillFocusNext = reinterpret_cast<HWND>(wParam);
        OnKillFocus(nullptr);
        return r;
    }
    case WM_SETFONT: OnSetFont(reinterpret_cast<HFONT>(wParam), LOWORD(lParam)); return 0;
    // This is the control's own font, built in OnSetFont, so the handle differs from the one sent
    // with WM_SETFONT.
    case WM_GETFONT: return reinterpret_cast<LRESULT>(static_cast<HFONT>(m_font));
    case WM_QUERYNEWPALETTE: Invalidate(nullptr); break;
    case WM_PALETTECHANGED:
        if (reinterpret_cast<HWND>(wParam) != m_hWnd) Invalidate(nullptr);
        break;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        // wParam is the id of the sending child. BeginEdit creates the editor with id 0, so its
        // notices pass; those of a child with another id go to the base class.
        if (!nm || wParam != 0) break;
        if (nm->code == RCN_ENDEDIT) return OnEditEnded(reinterpret_cast<ReportEditNotifyInfo*>(nm));
        if (nm->hwndFrom != m_header.GetSafeHwnd()) break;
        auto* hd = reinterpret_cast<NMHEADERW*>(nm);
        switch (nm->code) {
        case HDN_ITEMCHANGEDW: return OnHeaderItemChanged(hd);
        case HDN_ITEMCLICKW: return OnHeaderItemClick(hd);
        case HDN_BEGINDRAG: return OnHeaderBeginDrag(hd);
        case HDN_ENDDRAG: return OnHeaderEndDrag(hd);
        case HDN_DIVIDERDBLCLICKW: return OnHeaderDividerDblClick(hd);
        default: break;
        }
        break;
    }
    default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// With m_bForwardKeys set, key messages for this window are posted to the parent and dropped here,
// so OnKeyDown and OnChar do not see them. A message whose lParam is -1 is handled here as usual,
// and so is any key when there is no parent.
BOOL CReportCtrl::PreTranslateMessage(MSG* msg) {
    // Only the control's own keys: its editor's keys are the editor's.
    if (m_bForwardKeys && msg->hwnd == m_hWnd && msg->message >= WM_KEYDOWN && msg->message <= 0x108 &&
        msg->lParam != -1) {
        if (HWND parent = ::GetParent(m_hWnd)) {
            ::PostMessageW(parent, msg->message, msg->wParam, msg->lParam);
            return TRUE;
        }
    }
    return CWnd::PreTranslateMessage(msg);
}

// The order matters: the flag is up before anything else runs, the owner hears of the end while
// the items still exist, and the base class comes last. WindowProc returns straight after this
// call, so WM_DESTROY is passed on from here.
void CReportCtrl::OnDestroy() {
    m_bDestroying = TRUE;
    if (m_pOwner) m_pOwner->OnReportDestroy();
    DeleteAllItems();
    CWnd::WindowProc(WM_DESTROY, 0, 0);
}

// The whole window is redrawn because DrawRow chooses the selection colours by m_bFocus.
void CReportCtrl::OnSetFocus(CWnd*) {
    m_bFocus = TRUE;
    Invalidate(nullptr);
    if (m_pOwner) m_pOwner->OnReportSetFocus();
}

void CReportCtrl::OnKillFocus(CWnd*) {
    // The own editor taking the focus keeps the control focused.
    if (!(m_hKillFocusNext && ::IsChild(m_hWnd, m_hKillFocusNext))) m_bFocus = FALSE;
    // The redraw and the notice to the owner also happen when the editor took the focus and
    // m_bFocus stayed set. EndEdit clears the flag later if the focus has gone elsewhere by then.
    Invalidate(nullptr);
    if (m_pOwner) m_pOwner->OnReportKillFocus();
}

// ---- Hit testing -----------------------------------------------------------------------------

int CReportCtrl::HitTest(ReportHitTestInfo* info) {
    info->flags = 0;
    // Item codes: -2 is no item, -1 the edit row, 0 and up the items. Rows use the same codes, but
    // a hit in the edit row leaves info->row at -2, so callers turn item -1 into row -1
    // themselves.
    info->item = -2;
    info->subItem = -1;
    info->row = -2;
    info->column = -1;
    info->treeNode = 0;
    info->cell = RECT{};
    const POINT pt = info->point;
    RECT edit = m_rectEdit;
    // Layout makes m_rectEdit taller than its row by the separator, two dialog frames high. With
    // that cut off, a point on the separator counts as above the report.
    edit.bottom -= 2 * GetSystemMetrics(SM_CYDLGFRAME);
    const bool inEdit = (m_dwStyle & RCS_EDITROW) && ::PtInRect(&edit, pt);
    if (!inEdit && !::PtInRect(&m_rectReport, pt)) {
        if (pt.y < m_rectReport.top) info->flags |= RCHT_ABOVE;
        if (pt.y >= m_rectReport.bottom) info->flags |= RCHT_BELOW;
        if (pt.x < m_rectReport.left) info->flags |= RCHT_TOLEFT;
        if (pt.x >= m_rectReport.right) info->flags |= RCHT_TORIGHT;
        return -2;
    }
    RECT band{};
    if (inEdit) {
        info->item = -1;
        info->flags |= RCHT_ONITEMEDITROW;
        band = RECT{edit.left, edit.top, edit.right, edit.top + m_nRowHeight};
    } else {
        int top = m_rectReport.top;
        bool found = false;
        // Previews make rows differ in height, so the row is found by walking down from the first
        // one shown. With row height 18, preview 30 and top 40 a row covers 40 to 87 and its
        // preview starts at 58.
        for (int row = ClampFirst(m_nVertPos); row < m_nRowCount && top < m_rectReport.bottom; ++row) {
            const int preview = RowPreviewHeight(row);
            const int bottom = top + m_nRowHeight + preview;
            if (pt.y >= top && pt.y < bottom) {
                info->row = row;
                info->item = GetRowItem(row);
                if ((m_dwStyle & RCS_TREE) && info->item >= 0 && info->item < GetItemCount())
                    info->treeNode = m_arrayItems[info->item].treeNode;
                if (pt.y >= top + m_nRowHeight) {
                    info->flags |= RCHT_ONITEMPREVIEW;
                    info->cell = RECT{m_rectReport.left, top + m_nRowHeight, m_rectReport.right, bottom};
                    return info->item;
                }
                band = RECT{m_rectReport.left, top, m_rectReport.right, top + m_nRowHeight};
                found = true;
                break;
            }
            top = bottom;
        }
        if (!found) {
            info->flags |= RCHT_NOWHERE;
            return -2;
        }
    }
    // The column.
    const int x = pt.x + m_nHorzPos;
    int indent = -1;
    UINT state = 0;
    {
        ReportItemInfo ri;
        ri.item = info->item;
        ri.subItem = 0;
        if (GetSubItemCount() > 0 && GetItem(&ri)) {
            indent = ri.indent;
            state = ri.state;
        }
    }
    // In a caption row one sub-item is shown across the columns, so a hit counts as that sub-item
    // in column 0 whatever its x.
    if (const int caption = GetCaptionSubItem(info->item); caption >= 0) {
        info->subItem = caption;
        info->column = 0;
        info->cell = RECT{band.left - m_nHorzPos, band.top, band.left - m_nHorzPos + m_nTotalWidth, band.bottom};
    } else {
        // Columns are summed in unscrolled coordinates, which is why x has m_nHorzPos added. With
        // the report at 0, scroll 100 and widths 80 and 90, a point at 30 gives x 130 and column
        // 1; its cell is moved back to -20 to 70.
        int left = m_rectReport.left;
        for (int c = 0; c < GetColumnCount(); ++c) {
            HDITEMW it{};
            it.mask = HDI_WIDTH | HDI_LPARAM;
            m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(m_arrayColumns[c]), reinterpret_cast<LPARAM>(&it));
            if (x >= left && x < left + it.cxy) {
                info->column = c;
                info->subItem = static_cast<int>(it.lParam);
                info->cell = RECT{left - m_nHorzPos, band.top, left - m_nHorzPos + it.cxy, band.bottom};
                break;
            }
            left += it.cxy;
        }
        // Right of the last column there is no cell, yet the row counts as hit: the item is
        // returned and OnLButtonDown still selects it.
        if (info->column < 0) {
            info->flags |= RCHT_NOWHERE;
            return info->item;
        }
    }
    // Within the cell.
    RECT cell = info->cell;
    if (info->column == 0 && indent >= 0) {
        // A level of indent is one row height wide, and the tree button is the square just left of
        // the content. Indent 2 at height 18 from 0 gives content from 36 and a button from 18 to
        // 36.
        cell.left += indent * m_nRowHeight;
        const RECT button{cell.left - m_nRowHeight, cell.top, cell.left, cell.bottom};
        if ((state & (RCIS_COLLAPSEDPARENT | RCIS_EXPANDEDPARENT)) && ::PtInRect(&button, pt)) {
            info->flags |= RCHT_ONITEMTREEBUTTON;
            info->cell = button;
            return info->item;
        }
    }
    ReportItemInfo ci;
    ci.mask = RCIF_IMAGE | RCIF_CHECK;
    ci.item = info->item;
    ci.subItem = info->subItem;
    if (info->subItem >= 0) GetItem(&ci);
    int at = cell.left + m_nCellMargin;
    // The mask is read after GetItem: bits still set are taken as parts the cell has. With
    // cell.left 36, margin 4 and image width 16 the image zone is 40 to 59, and the next part
    // starts at 60.
    if (pt.x >= at && (ci.mask & RCIF_IMAGE)) {
        if (pt.x < at + m_nImageWidth + m_nCellMargin) {
            info->flags |= RCHT_ONITEMIMAGE;
            return info->item;
        }
        at += m_nImageWidth + m_nCellMargin;
    }
    if (pt.x >= at && (ci.mask & RCIF_CHECK)) {
        if (pt.x < at + m_nCheckWidth + m_nCellMargin) {
            info->flags |= RCHT_ONITEMCHECK;
            return info->item;
        }
        at += m_nCheckWidth + m_nCellMargin;
    }
    if (pt.x >= at && pt.x < cell.right - m_nCellMargin)
        info->flags |= RCHT_ONITEMTEXT;
    else
        info->flags |= RCHT_NOWHERE;
    return info->item;
}

// ---- Selection -------------------------------------------------------------------------------

bool CReportCtrl::RowExists(int row) const {
    if (row == -1) return (m_dwStyle & RCS_EDITROW) != 0;
    return row >= 0 && row < m_nRowCount;
}

// Changes one row's selected bit; false when nothing changed.
bool CReportCtrl::SetRowSelected(int row, bool toggle, bool select, bool notify) {
    const int item = GetRowItem(row);
    if (item < -1 || !RowExists(row)) return false;
    const UINT state = GetItemState(row);
    const UINT wanted = toggle ? (state ^ RCIS_SELECTED) : select ? (state | RCIS_SELECTED) : (state & ~RCIS_SELECTED);
    // No change means no notices and a false result, which tells callers that no redraw is needed.
    if (wanted == state) return false;
    // A nonzero answer is the owner's veto. Nothing has been touched yet, so the list and the
    // item's state stay in step.
    if (notify && Notify(RCN_SELECTIONCHANGING, item, -1, wanted, 0)) return false;
    if (wanted & RCIS_SELECTED) {
        // m_listSelection holds item numbers, not rows, and the search keeps an item from being
        // entered twice.
        if (std::find(m_listSelection.begin(), m_listSelection.end(), item) == m_listSelection.end())
            m_listSelection.push_back(item);
    } else {
        m_listSelection.erase(std::remove(m_listSelection.begin(), m_listSelection.end(), item), m_listSelection.end());
    }
    SetItemState(row, wanted, RCIS_SELECTED);
    if (notify) Notify(RCN_SELECTIONCHANGED, item, -1, wanted, 0);
    return true;
}

// Moves the focus to row and, with select, selects or toggles the range between anchor and row.
// Without keep, whatever else was selected is then deselected; with select FALSE the selection
// stays as it is. m_nAnchorRow is not touched here and is up to the callers.
void CReportCtrl::Select(int row, int anchor, BOOL select, BOOL toggle, BOOL keep, BOOL notify) {
    if (m_dwStyle & RCS_SINGLESELECT) {
        anchor = row;
        keep = FALSE;
    }
    // The old row loses its focus bit and is redrawn before m_nFocusRow changes, or its focus
    // rectangle would stay on screen.
    if (m_nFocusRow != row && RowExists(m_nFocusRow)) {
        SetItemState(m_nFocusRow, 0, RCIS_FOCUSED);
        RedrawRows(m_nFocusRow);
    }
    m_nFocusRow = row;
    if (RowExists(row)) SetItemState(row, RCIS_FOCUSED, RCIS_FOCUSED);
    // An anchor that no longer exists, or was not set yet, falls back to the row itself, so the
    // range is one row.
    if (!RowExists(anchor)) anchor = row;
    const int low = std::min(row, anchor), high = std::max(row, anchor);
    if (select)
        for (int r = low; r <= high; ++r) SetRowSelected(r, toggle != FALSE, true, notify != FALSE);
    if (!select || low == high)
        RedrawRows(low, low);
    else
        RedrawRows(low, high);
    if (select && !keep) {
        // SetRowSelected removes entries from m_listSelection, so the rows are gathered first.
        // Deselecting inside the first loop would invalidate its iterator.
        std::vector<int> outside;
        for (int item : m_listSelection) {
            const int r = GetItemIndex(item);
            if (r < low || r > high) outside.push_back(r);
        }
        for (int r : outside) {
            if (r < -1) continue;
            if (SetRowSelected(r, false, false, notify != FALSE)) RedrawRows(r, r);
        }
    }
    // Paints at once instead of when the message queue runs empty, so the selection keeps up while
    // a key repeats.
    if (m_hWnd) UpdateWindow();
}

// With focus the item is added through Select, which keeps the others unless RCS_SINGLESELECT is
// set. Without it the selected bit changes and the focus stays. The anchor is left alone both
// ways.
void CReportCtrl::SelectItem(int item, BOOL focus) {
    const int row = GetItemIndex(item);
    if (!RowExists(row)) return;
    if (focus) {
        Select(row, row, TRUE, FALSE, TRUE, TRUE);
        return;
    }
    if (SetRowSelected(row, false, true, true)) RedrawRows(row, row);
}

// ---- Mouse -----------------------------------------------------------------------------------

void CReportCtrl::FillNotifyFromHit(ReportNotifyInfo& info, UINT code, UINT keys, const ReportHitTestInfo& hit) {
    FillNotify(info, code);
    info.keys = keys;
    info.x = hit.point.x;
    info.y = hit.point.y;
    info.hitFlags = hit.flags;
    info.treeNode = hit.treeNode;
    info.item = hit.item;
    info.subItem = hit.subItem;
    // m_arrayItems is read just for items the control holds itself; in owner-data mode and for the
    // codes -1 and -2 the data field is left as it was.
    if (hit.item >= 0 && !IsOwnerData() && hit.item < GetItemCount()) info.data = m_arrayItems[hit.item].data;
}

void CReportCtrl::OnLButtonDown(UINT keys, CPoint point) {
    if (IsWindowVisible() && ::GetFocus() != m_hWnd) SetFocus();
    // Comes before m_bButtonDown is set, so a press on the scroll bar starts no hold reports and
    // its release sends none.
    if (PressOnVerticalBar(point)) return;
    m_bButtonDown = TRUE;
    m_ptDown = m_ptLast = m_ptLastReport = point;
    m_dwDownTick = m_dwLastReportTick = ::GetTickCount();
    ReportHitTestInfo hit;
    hit.point = point;
    HitTest(&hit);
    if (IsTree() && (hit.flags & RCHT_ONITEMTREEBUTTON)) {
        // Nonzero refuses the change; either way the press ends here with focus and selection as
        // they were. The arrow keys pass Expand 0 for an open node and 1 for a closed one, while 2
        // is passed here in both states.
        if (!Notify(RCN_ITEMEXPANDING, hit.item, hit.subItem, 0, 0)) {
            Expand(hit.treeNode, 2);
            Notify(RCN_ITEMEXPANDED, hit.item, hit.subItem, 0, 0);
        }
        return;
    }
    ReportNotifyInfo ni;
    FillNotifyFromHit(ni, RCN_ITEMCLICK, keys, hit);
    if (ForwardNotify(&ni.hdr)) return;
    const int oldRow = m_nFocusRow, oldColumn = m_nFocusColumn;
    // -1 is focus on the row as a whole. It stays so when the style gives cells no focus, the
    // click missed the columns or the sub-item refuses focus.
    m_nFocusColumn = -1;
    if ((m_dwStyle & RCS_SUBITEMFOCUS) && hit.column >= 0) {
        const int sub = GetColumnSubItem(hit.column);
        if (sub >= 0 && !(m_arraySubItems[sub].format & RCSF_NOFOCUS)) m_nFocusColumn = hit.column;
    }
    if (hit.item == -2) return;
    const int r = hit.item == -1 ? -1 : hit.row;
    const bool shift = (keys & MK_SHIFT) != 0, control = (keys & MK_CONTROL) != 0;
    // Shift with Control toggles the range and moves the anchor. Shift alone leaves the anchor, so
    // further clicks stretch or shrink one range: from anchor 3, Shift on 7 and then on 5 selects
    // 3 to 7 and then 3 to 5.
    if (shift && control) {
        Select(r, m_nAnchorRow, TRUE, TRUE, FALSE, TRUE);
        m_nAnchorRow = r;
    } else if (shift) {
        Select(r, m_nAnchorRow, TRUE, FALSE, FALSE, TRUE);
    } else if (control) {
        Select(r, r, TRUE, TRUE, TRUE, TRUE);
        m_nAnchorRow = r;
    } else {
        Select(r, r, TRUE, FALSE, FALSE, TRUE);
        m_nAnchorRow = r;
        // A plain click on a cell that already had the focus opens the editor; the edit row needs
        // no cell focus style for it. The 1 is not a typed character: BeginEdit answers it by
        // putting the caret at the end.
        if (oldRow == r && oldColumn == m_nFocusColumn && (r == -1 || (m_dwStyle & RCS_SUBITEMFOCUS)))
            BeginEdit(m_nFocusRow, m_nFocusColumn, 1);
    }
}

// The report reuses fields of the common notice: the keys travel in hitFlags and the elapsed
// milliseconds in state. The item is the focused one, not the one under the pointer, and the
// owner's answer is ignored.
void CReportCtrl::NotifyHold(UINT keys, POINT from, POINT to, DWORD elapsed) {
    ReportNotifyInfo ni;
    FillNotify(ni, RCN_HOLD);
    ni.x = from.x;
    ni.y = from.y;
    ni.x2 = to.x;
    ni.y2 = to.y;
    ni.hitFlags = keys;
    ni.item = GetRowItem(m_nFocusRow);
    ni.subItem = GetColumnSubItem(m_nFocusColumn);
    ni.state = elapsed;
    if (ni.item >= 0 && !IsOwnerData() && ni.item < GetItemCount()) ni.data = m_arrayItems[ni.item].data;
    ForwardNotify(&ni.hdr);
}

void CReportCtrl::OnLButtonUp(UINT keys, CPoint point) {
    // Read before the flag is cleared: a release whose press was not taken by the control sends no
    // report.
    const bool wasDown = m_bButtonDown != FALSE;
    m_bButtonDown = FALSE;
    if (m_dwHoldInterval && wasDown) NotifyHold(keys, m_ptDown, point, ::GetTickCount() - m_dwDownTick);
}

// Each step reaches from the point of the last report to this one, so that an
// owner that scrolls by the steps sees the whole way the finger went, also the
// moves that fell between two reports.
void CReportCtrl::OnMouseMove(UINT keys, CPoint point) {
    if (m_dwHoldInterval && m_bButtonDown) {
        const DWORD now = ::GetTickCount();
        // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives
        // 32 ms.
        if (now - m_dwLastReportTick >= m_dwHoldInterval) {
            NotifyHold(keys, m_ptLastReport, point, now - m_dwLastReportTick);
            m_dwLastReportTick = now;
            m_ptLastReport = point;
        }
    }
    m_ptLast = point;
}

// The owner can stop the toggle by answering the double click with nonzero. Items without children
// do nothing more.
void CReportCtrl::OnLButtonDblClk(UINT keys, CPoint point) {
    ReportHitTestInfo hit;
    hit.point = point;
    HitTest(&hit);
    ReportNotifyInfo ni;
    FillNotifyFromHit(ni, RCN_ITEMDBLCLICK, keys, hit);
    if (ForwardNotify(&ni.hdr)) return;
    if (!(m_dwStyle & RCS_TREE) || hit.item < 0) return;
    const ReportTreeNode* node = GetTreeNode(hit.treeNode);
    if (node && node->firstChild) {
        Expand(hit.treeNode, 2);
        Notify(RCN_ITEMEXPANDED, hit.item, hit.subItem, 0, 0);
    }
}

void CReportCtrl::OnRButtonDown(UINT keys, CPoint point) {
    ReportHitTestInfo hit;
    hit.point = point;
    HitTest(&hit);
    ReportNotifyInfo ni;
    FillNotifyFromHit(ni, RCN_RIGHTCLICK, keys, hit);
    if (ForwardNotify(&ni.hdr)) return;
    // With Shift or Control held the selection is left alone. Otherwise the row under the pointer
    // replaces it, even if it was one of several selected.
    if (hit.item == -2 || (keys & (MK_SHIFT | MK_CONTROL))) return;
    const int r = hit.item == -1 ? -1 : hit.row;
    Select(r, r, TRUE, FALSE, FALSE, TRUE);
    m_nAnchorRow = r;
}

// ---- Keys ------------------------------------------------------------------------------------

void CReportCtrl::OnKeyDown(UINT key, UINT, UINT) {
    // WM_CHAR follows its WM_KEYDOWN, so this flag tells OnChar whether the key may open the
    // editor. Keys with a case of their own below, and keys the owner took, leave it FALSE.
    m_bTypingStartsEdit = FALSE;
    {
        ReportNotifyInfo ni;
        FillNotify(ni, RCN_KEYDOWN);
        ni.keys = key;
        ni.item = GetRowItem(m_nFocusRow);
        ni.subItem = GetColumnSubItem(m_nFocusColumn);
        if (ni.item >= 0 && !IsOwnerData() && ni.item < GetItemCount()) ni.data = m_arrayItems[ni.item].data;
        if (ForwardNotify(&ni.hdr)) return;
    }
    const bool control = KeyDown(VK_CONTROL), shift = KeyDown(VK_SHIFT);
    const int count = m_nRowCount;
    int first = ClampFirst(m_nVertPos), last = first;
    GetVisibleRows(1, &first, &last, FALSE);
    // GetVisibleRows counted whole rows. If not even one fits, last comes back as first - 1 and is
    // raised here.
    last = std::max(last, first);
    // Control moves the focus without selecting and wins over Shift. Shift stretches from the
    // anchor. A plain key selects the target and sets the anchor there.
    const auto move = [&](int target) {
        if (control) {
            Select(target, target, FALSE, FALSE, FALSE, TRUE);
            m_nAnchorRow = m_nFocusRow;
        } else if (shift) {
            Select(target, m_nAnchorRow, TRUE, FALSE, FALSE, TRUE);
        } else {
            m_nAnchorRow = target;
            Select(target, target, TRUE, FALSE, FALSE, TRUE);
        }
    };
    switch (key) {
    case VK_ESCAPE: break;
    case VK_SPACE:
        if (RowExists(m_nFocusRow)) Select(m_nFocusRow, m_nFocusRow, TRUE, TRUE, control, TRUE);
        break;
    case VK_PRIOR: {
        if (count == 0) break;
        int target = first;
        if (m_nFocusRow == first) {
            OnVScroll(SB_PAGEUP, 0, nullptr);
            target = ClampFirst(m_nVertPos);
        }
        int f = ClampFirst(m_nVertPos), l = f;
        GetVisibleRows(1, &f, &l, FALSE);
        move(std::min(target, std::max(l, f)));
        break;
    }
    case VK_NEXT: {
        if (count == 0) break;
        int target = std::min(last, count - 1);
        // With rows 20 to 29 in view and enough below, the first press goes to 29; the next
        // scrolls to 30 to 39 and goes to 39.
        if (m_nFocusRow == target) {
            OnVScroll(SB_PAGEDOWN, 0, nullptr);
            int f = ClampFirst(m_nVertPos), l = f;
            GetVisibleRows(1, &f, &l, FALSE);
            target = std::min(std::max(l, f), count - 1);
        }
        move(target);
        break;
    }
    case VK_END:
        if (m_nFocusRow < count && count > 0) {
            OnVScroll(SB_BOTTOM, 0, nullptr);
            if (!shift) m_nAnchorRow = count - 1;
            Select(count - 1, m_nAnchorRow, !control, FALSE, FALSE, TRUE);
        }
        break;
    case VK_HOME:
        if (m_nFocusRow > 0 && count > 0) {
            OnVScroll(SB_TOP, 0, nullptr);
            if (!shift) m_nAnchorRow = 0;
            Select(0, m_nAnchorRow, !control, FALSE, FALSE, TRUE);
        }
        break;
    case VK_UP: {
        const bool toEditRow = m_nFocusRow == 0 && (m_dwStyle & RCS_EDITROW);
        if (m_nFocusRow < 1 && !toEditRow) break;
        move(m_nFocusRow - 1);
        EnsureVisible(GetRowItem(m_nFocusRow));
        break;
    }
    case VK_DOWN: {
        if (m_nFocusRow >= count - 1) break;
        // Without an edit row, no focus (-2) is raised to -1 so that the step below lands on row
        // 0. With one, -2 + 1 gives -1, the edit row itself.
        if (m_nFocusRow == -2 && !(m_dwStyle & RCS_EDITROW) && count > 0) m_nFocusRow = -1;
        move(m_nFocusRow + 1);
        EnsureVisible(GetRowItem(m_nFocusRow));
        break;
    }
    case VK_LEFT: OnKeyLeft(); break;
    case VK_RIGHT: OnKeyRight(); break;
    default:
        if (!control) m_bTypingStartsEdit = TRUE;
        break;
    }
}

// In a tree with the focus on the whole row the key closes an open node, else goes to the parent,
// and from a top node to the edit row if there is one. That branch returns even when nothing could
// be done, so it does not scroll.
void CReportCtrl::OnKeyLeft() {
    const int item = GetRowItem(m_nFocusRow);
    if (IsTree() && m_nFocusColumn == -1 && item >= 0 && !IsOwnerData() && item < GetItemCount()) {
        const HREPORTNODE h = m_arrayItems[item].treeNode;
        const ReportTreeNode* node = GetTreeNode(h);
        if (node && node->firstChild && node->expanded) {
            Expand(h, 0);
        } else if (node && node->parent != RCTI_ROOT && GetTreeNode(node->parent)) {
            const int row = GetItemIndex(GetTreeNode(node->parent)->item);
            if (row >= 0) {
                Select(row, row, TRUE, FALSE, FALSE, TRUE);
                m_nAnchorRow = row;
                EnsureVisible(GetRowItem(row));
            }
        } else if (m_dwStyle & RCS_EDITROW) {
            Select(-1, -1, TRUE, FALSE, FALSE, TRUE);
            m_nAnchorRow = -1;
        }
        return;
    }
    if (!(m_dwStyle & RCS_SUBITEMFOCUS)) {
        OnHScroll(SB_LINELEFT, 0, nullptr);
        return;
    }
    // If no column further left takes the focus, -1 gives it back to the row as a whole, from
    // where the next press works on the tree.
    int column = -1;
    for (int c = m_nFocusColumn - 1; c >= 0; --c) {
        const int sub = GetColumnSubItem(c);
        if (sub >= 0 && !(m_arraySubItems[sub].format & RCSF_NOFOCUS)) {
            column = c;
            break;
        }
    }
    m_nFocusColumn = column;
    if (column >= 0) EnsureColumnVisible(column);
    RedrawRows(m_nFocusRow, m_nFocusRow);
}

// The counterpart of OnKeyLeft: a closed node is opened, an open one passes the focus to its first
// child. A node without children goes on to the column or scroll step.
void CReportCtrl::OnKeyRight() {
    const int item = GetRowItem(m_nFocusRow);
    if (IsTree() && m_nFocusColumn == -1 && item >= 0 && !IsOwnerData() && item < GetItemCount()) {
        const HREPORTNODE h = m_arrayItems[item].treeNode;
        const ReportTreeNode* node = GetTreeNode(h);
        if (node && node->firstChild) {
            if (!node->expanded) {
                Expand(h, 1);
            } else if (const ReportTreeNode* child = GetTreeNode(node->firstChild)) {
                const int row = GetItemIndex(child->item);
                if (row >= 0) {
                    Select(row, row, TRUE, FALSE, FALSE, TRUE);
                    m_nAnchorRow = row;
                    EnsureVisible(child->item);
                }
            }
            return;
        }
    }
    if (!(m_dwStyle & RCS_SUBITEMFOCUS)) {
        OnHScroll(SB_LINERIGHT, 0, nullptr);
        return;
    }
    for (int c = m_nFocusColumn + 1; c < GetColumnCount(); ++c) {
        const int sub = GetColumnSubItem(c);
        if (sub >= 0 && !(m_arraySubItems[sub].format & RCSF_NOFOCUS)) {
            m_nFocusColumn = c;
            EnsureColumnVisible(c);
            break;
        }
    }
    RedrawRows(m_nFocusRow, m_nFocusRow);
}

// The character that opens the editor is handed on as its first input. It needs a focused column
// and, outside the edit row, the style that gives cells focus.
void CReportCtrl::OnChar(UINT ch, UINT, UINT) {
    if (m_bTypingStartsEdit && m_nFocusColumn != -1 && (m_nFocusRow == -1 || (m_dwStyle & RCS_SUBITEMFOCUS)))
        BeginEdit(m_nFocusRow, m_nFocusColumn, ch);
}

BOOL CReportCtrl::OnSetCursor(CWnd*, UINT, UINT) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    return FALSE;
}

// ---- In-place editing ------------------------------------------------------------------------

BOOL CReportCtrl::BeginEdit(int row, int column, UINT firstChar) {
    // The owner may bring its own editor, else a CReportEditCtrl is made. FALSE means that no
    // editor opened: no such cell, a read-only one, one without text for the own editor, or an
    // owner's refusal.
    if (row == -2 || column < 0 || (row == -1 && !(m_dwStyle & RCS_EDITROW))) return FALSE;
    // An open edit is stored first, because EndEdit writes to m_nEditItem and m_nEditSubItem,
    // which are about to change.
    if (m_hEditWnd) CommitEdit();
    const int item = GetRowItem(row);
    const int sub = GetColumnSubItem(column);
    if (item < -1 || sub < 0) return FALSE;
    m_nEditItem = item;
    m_nEditSubItem = sub;
    char16_t buffer[256] = {};
    ReportItemInfo info;
    info.mask = RCIF_TEXT | RCIF_STATE | RCIF_DATA;
    info.item = item;
    info.subItem = sub;
    info.text = buffer;
    info.textMax = 256;
    if (!GetItem(&info) || (info.state & RCIS_READONLY)) return FALSE;
    const bool hasText = (info.mask & RCIF_TEXT) != 0;
    ReportEditNotifyInfo en;
    FillEditHeader(en, RCN_BEGINEDIT);
    en.item = item;
    en.subItem = sub;
    if (!GetItemRect(item, sub, &en.cell, 0)) en.cell = RECT{};
    en.text = hasText ? buffer : nullptr;
    en.data = info.data;
    // Nonzero means the owner takes over: the window in en.editor becomes the editor, and without
    // one the edit is refused. Zero goes on to the own editor, which still reads en.wantButton
    // from the notice.
    if (::GetParent(m_hWnd) && ForwardNotify(&en.hdr)) {
        if (!en.editor) return FALSE;
        m_hEditWnd = en.editor;
        ::SetFocus(m_hEditWnd);
        return TRUE;
    }
    if (!hasText) return FALSE;
    RECT r{};
    // Part 3 is the text area without indent, image, check and margins. It fails for a row out of
    // view or a cell too narrow for text.
    if (!GetItemRect(item, sub, &r, 3)) return FALSE;
    r.top += 2;
    auto* editor = new CReportEditCtrl(item, sub, en.wantButton);
    // The id 0 is needed: with another one WindowProc would not bring the end of the edit to
    // OnEditEnded. After a failed Create the object has to be deleted here.
    if (!editor->Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, r, this, 0)) {
        delete editor;
        return FALSE;
    }
    editor->SetFont((info.state & RCIS_BOLD) ? static_cast<HFONT>(m_boldFont) : static_cast<HFONT>(m_font), FALSE);
    editor->SetWindowText(CString(buffer));
    const int length = static_cast<int>(std::char_traits<char16_t>::length(buffer));
    if (firstChar == 1 || firstChar == VK_RETURN) {
        editor->SetSel(length, length);
    } else if (firstChar == VK_BACK) {
        // Backspace takes off the last character: for "abc" 2 to 3 is selected and "ab" remains.
        // The max keeps an empty text at 0.
        editor->SetSel(std::max(length - 1, 0), length);
        editor->ReplaceSel(u"");
    } else if (firstChar == VK_TAB || (firstChar >= 0x20 && firstChar <= 0x28)) {
        editor->SetSel(0, -1);
    } else {
        editor->SetSel(0, -1);
        const char16_t text[2] = {static_cast<char16_t>(firstChar), 0};
        editor->ReplaceSel(text);
    }
    editor->SendMessage(EM_SCROLLCARET);
    // Stored before the focus moves, since SetFocus sends its messages at once and OnEditEnded
    // drops notices from an editor it does not know.
    m_hEditWnd = editor->m_hWnd;
    editor->SetFocus();
    return TRUE;
}

// Ends the edit, storing the text if commit is set. In owner-data mode nothing is stored here in
// either case. A text that came with the end notice is preferred to reading the window.
void CReportCtrl::EndEdit(BOOL commit, ReportEditNotifyInfo* end) {
    HWND editor = m_hEditWnd;
    // Our own editor reports no second end once we end it.
    if (auto* own = dynamic_cast<CReportEditCtrl*>(CWnd::FromHandlePermanent(editor))) own->SetDone();
    if (!IsOwnerData() && commit) {
        bool have = false;
        CString text;
        if (end && end->text) {
            text = CString(end->text);
            have = true;
        } else if (editor && ::IsWindow(editor)) {
            char16_t buffer[256] = {};
            ::SetLastError(0);
            const int n = ::GetWindowTextW(editor, buffer, 256);
            // A length of 0 can mean an empty text or a failure. The error code, cleared
            // beforehand, tells them apart, so an emptied cell is stored and a failed read is not.
            have = n > 0 || ::GetLastError() == 0;
            text = CString(buffer);
        }
        if (have) SetItemText(m_nEditItem, m_nEditSubItem, text);
    }
    // Posted, not sent: this may run inside a notice from the editor, whose window has to outlive
    // that call.
    if (editor && ::IsWindow(editor)) ::PostMessageW(editor, WM_CLOSE, 0, 0);
    m_hEditWnd = nullptr;
    // OnKillFocus left m_bFocus set while the editor had the focus. It is cleared here if the
    // focus is now on neither the control nor the closing editor.
    if (m_hWnd && ::GetFocus() != m_hWnd && !(editor && ::GetFocus() == editor)) m_bFocus = FALSE;
    RedrawRows(m_nFocusRow, m_nFocusRow);
}

// Does nothing without an open edit, so code that scrolls, resizes or changes columns can call it
// first. The editor is placed once, in BeginEdit, and would otherwise stand over the wrong cell.
void CReportCtrl::CommitEdit() {
    if (m_hEditWnd) EndEdit(TRUE, nullptr);
}

LRESULT CReportCtrl::OnEditEnded(ReportEditNotifyInfo* info) {
    // Drops late notices from an editor that was already ended or replaced.
    if (!m_hEditWnd || info->hdr.hwndFrom != m_hEditWnd) return 0;
    ReportEditNotifyInfo mine;
    FillEditHeader(mine, RCN_ENDEDIT);
    mine.item = m_nEditItem;
    mine.subItem = m_nEditSubItem;
    mine.wantButton = info->wantButton;
    mine.editor = info->editor;
    mine.endKey = info->endKey;
    mine.text = info->text;
    // An owner that answers nonzero has dealt with the text, so it is not stored here. Otherwise
    // it is stored unless Escape ended the edit.
    if (::GetParent(m_hWnd) && ForwardNotify(&mine.hdr))
        EndEdit(FALSE, nullptr);
    else
        EndEdit(info->endKey != VK_ESCAPE, info);
    return 0;
}

// ---- Header notifications --------------------------------------------------------------------

int CReportCtrl::HeaderItemSubItem(int index) {
    HDITEMW it{};
    it.mask = HDI_LPARAM;
    if (!m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it))) return -1;
    return static_cast<int>(it.lParam);
}

LRESULT CReportCtrl::OnHeaderItemChanged(NMHEADERW* nm) {
    if (!nm->pitem || !(nm->pitem->mask & (HDI_WIDTH | HDI_FORMAT))) return 0;
    CommitEdit();
    const int sub = HeaderItemSubItem(nm->iItem);
    if (sub < 0 || sub >= GetSubItemCount()) return 0;
    structSUBITEM& s = m_arraySubItems[sub];
    // The low two bits are the alignment and follow the header; the other bits are the sub-item's
    // flags and must survive.
    if (nm->pitem->mask & HDI_FORMAT) s.format = (s.format & ~3u) | (static_cast<UINT>(nm->pitem->fmt) & 3u);
    if (nm->pitem->mask & HDI_WIDTH) {
        HDITEMW it{};
        it.mask = HDI_WIDTH;
        m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(nm->iItem), reinterpret_cast<LPARAM>(&it));
        // The total follows by the difference, so s.width must still hold the old width here: 80
        // to 100 turns a total of 300 into 320.
        m_nTotalWidth += it.cxy - s.width;
        s.width = it.cxy;
        if (!m_header.IsBatchResizing()) UpdateScrollBar(0, m_nHorzPos);
    }
    if (!m_header.IsSettingSortMark()) Notify(RCN_COLUMNCHANGED, -2, sub, 0, 0);
    return 0;
}

LRESULT CReportCtrl::OnHeaderItemClick(NMHEADERW* nm) {
    CommitEdit();
    const int sub = HeaderItemSubItem(nm->iItem);
    if (NotifyHeader(RCN_HEADERCLICK, sub)) return 0;
    if (m_dwStyle & (RCS_OWNERDATA | RCS_NOSORT)) return 0;
    BOOL ascending = TRUE;
    // A click on the column already sorted upwards turns it round; otherwise the clicked column is
    // sorted upwards.
    const bool sortedUp = m_header.GetSortColumn(&ascending) == nm->iItem && ascending;
    SortItems(sub, sortedUp ? FALSE : TRUE);
    return 0;
}

LRESULT CReportCtrl::OnHeaderBeginDrag(NMHEADERW* nm) {
    CommitEdit();
    return Notify(RCN_BEGINDRAG, -2, HeaderItemSubItem(nm->iItem), 0, 0) ? 1 : 0;
}

LRESULT CReportCtrl::OnHeaderEndDrag(NMHEADERW* nm) {
    const int sub = HeaderItemSubItem(nm->iItem);
    if (Notify(RCN_ENDDRAG, -2, sub, 0, 0)) return 1;
    const int drop = m_header.GetDropResult();
    // A column dropped outside is taken out if the style permits it. Returning 1 keeps the header
    // from reordering either way.
    if (drop == FH_DROP_OUTSIDE || drop == FH_DROP_TARGET) {
        if (m_dwStyle & RCS_COLUMNREMOVAL) DeactivateSubItem(sub);
        return 1;
    }
    // The header applies the new order after this returns 0, so it cannot be read yet. DrawReport
    // reads it when it finds the flag set.
    m_bOrderDirty = TRUE;
    Invalidate(nullptr);
    return 0;
}

LRESULT CReportCtrl::OnHeaderDividerDblClick(NMHEADERW* nm) {
    CommitEdit();
    const int sub = HeaderItemSubItem(nm->iItem);
    if (NotifyHeader(RCN_DIVIDERDBLCLICK, sub)) return 0;
    if (IsOwnerData() || sub < 0 || sub >= GetSubItemCount() || (m_arraySubItems[sub].format & RCSF_NOAUTOWIDTH))
        return 0;
    // Without items the width would come out as 0 and the column would vanish.
    if (GetItemCount() == 0) return 0;
    int width = 0;
    for (int i = 0; i < GetItemCount(); ++i) {
        RECT r{};
        MeasureItem(i, sub, &r, FALSE);
        width = std::max(width, static_cast<int>(r.right - r.left));
    }
    HDITEMW it{};
    it.mask = HDI_WIDTH;
    it.cxy = width;
    // The header answers with HDN_ITEMCHANGED, and OnHeaderItemChanged then updates the stored
    // width, the total and the scroll bar.
    m_header.SendMessage(HDM_SETITEMW, static_cast<WPARAM>(nm->iItem), reinterpret_cast<LPARAM>(&it));
    return 0;
}
