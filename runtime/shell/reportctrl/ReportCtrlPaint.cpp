// The report control's layout, painting and scrolling. It paints as a
// window and into an owner's device context; every invalidation of its own
// window is also reported to the owner, which may be painting it.
#include "platform/platform.h"

#include "runtime/shell/reportctrl/ReportCtrl.h"

#include "platform/ui/ImageList.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A rectangle turned inside out counts as empty too; Layout leaves one when the window is lower
// than the header and edit row.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// LineTo leaves out its end point, so the second coordinate is exclusive: 10 to 20 draws the
// pixels 10 to 19.
void Line(CDC* dc, int x1, int y1, int x2, int y2) {
    dc->MoveTo(x1, y1);
    dc->LineTo(x2, y2);
}

void FocusRect(CDC* dc, const RECT& r) { ::DrawFocusRect(*dc, &r); }

}  // namespace

// ---- Layout --------------------------------------------------------------------------------

void CReportCtrl::Layout(int width, int height) {
    // Cuts the client area from the top down: header, edit row with its separator, then the rows
    // in m_rectReport. The scroll bars come last because they are worked out from that rectangle.
    // The arrow rectangles stay empty in a window too small for them, and DrawScrollBars then
    // skips the bar.
    m_rectUp = m_rectDown = m_rectLeft = m_rectRight = RECT{};
    m_rectReport = RECT{0, 0, width, height};
    m_rectHeader = RECT{0, 0, width, 0};
    if (m_header.GetSafeHwnd()) {
        WINDOWPOS wp{};
        RECT area = m_rectReport;
        HDLAYOUT hl{&area, &wp};
        // HDM_LAYOUT moves nothing itself: it fills wp with the header's place and lowers the top
        // of area to where the rows begin.
        m_header.SendMessage(HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&hl));
        if (m_dwStyle & RCS_NOHEADER) {
            m_rectHeader = RECT{0, 0, width, 0};
        } else {
            m_rectHeader = RECT{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
            m_rectReport.top = area.top;
        }
    }
    if (m_dwStyle & RCS_EDITROW) {
        // The two dialog frames are the separator. HitTest and DrawReport subtract the same amount
        // to get back to the row.
        m_rectEdit = RECT{m_rectReport.left, m_rectReport.top, m_rectReport.right,
                          m_rectReport.top + m_nRowHeight + 2 * GetSystemMetrics(SM_CYDLGFRAME)};
        m_rectReport.top = m_rectEdit.bottom;
    } else {
        m_rectEdit = RECT{};
    }
    const int cxv = GetSystemMetrics(SM_CXVSCROLL), cyv = GetSystemMetrics(SM_CYVSCROLL);
    const int cxh = GetSystemMetrics(SM_CXHSCROLL), cyh = GetSystemMetrics(SM_CYHSCROLL);
    const RECT& r = m_rectReport;
    if (!Empty(r) && r.bottom - r.top > 2 * cyh) {
        m_rectUp = RECT{r.right, r.top, r.right + cxv, r.top + cyv};
        m_rectDown = RECT{r.right, r.bottom - cyh, r.right + cxv, r.bottom - cyh + cyv};
    }
    if (m_bHorizontalScroll && !Empty(r) && r.right - r.left > 2 * cxh) {
        m_rectLeft = RECT{r.left, r.bottom, r.left + cxh, r.bottom + cyh};
        m_rectRight = RECT{r.right - cxh, r.bottom, r.right, r.bottom + cyh};
    }
    UpdateScrollBar(0, m_nHorzPos);
    UpdateScrollBar(1, ClampFirst(m_nVertPos));
}

// A position equal to m_nRowCount is let through, so callers still test the row against the count
// before using it. An empty report gives 0.
int CReportCtrl::ClampFirst(int first) const { return std::clamp(first, 0, std::max(m_nRowCount, 0)); }

// Gives 0 for a row without a preview or without a valid item, so callers can add the result to
// m_nRowHeight unasked.
int CReportCtrl::RowPreviewHeight(int row) {
    if (!m_bPreviewEnabled) return 0;
    const int item = GetRowItem(row);
    if (item < -1 || (!IsOwnerData() && item >= GetItemCount())) return 0;
    return GetItemStruct(item, -1, RCIF_PREVIEW)->previewHeight;
}

// Walks rows until the height is used up and returns how many it counted. Forwards it starts at
// *first and sets *last; backwards it starts at *last and sets *first. With bar 1 a cut-off row
// does not count: height 50 and rows of 18 give 2, otherwise 3. If none counts going forwards,
// *last is one less than the start.
int CReportCtrl::GetVisibleRows(int bar, int* first, int* last, BOOL backwards) {
    int height = m_rectReport.bottom - m_rectReport.top;
    int count = 0;
    if (!backwards) {
        int row = first ? *first : ClampFirst(m_nVertPos);
        int lastRow = row - 1;
        while (row < m_nRowCount && height > 0) {
            height -= m_nRowHeight + RowPreviewHeight(row);
            if (bar == 1 && height < 0) break;
            lastRow = row++;
            ++count;
        }
        if (last) *last = lastRow;
        if (first && count == 0) *first = std::min(*first, m_nRowCount);
    } else {
        int row = last ? *last : m_nRowCount - 1;
        int firstRow = row + 1;
        while (row >= 0 && height > 0) {
            height -= m_nRowHeight + RowPreviewHeight(row);
            if (bar == 1 && height < 0) break;
            firstRow = row--;
            ++count;
        }
        if (first) *first = firstRow;
    }
    return count;
}

// Brings a position into range, stores it, sets the system's scroll bar and repaints. Bar 0 is
// sideways in pixels, bar 1 is down in rows. The scroll handlers may pass positions past the end,
// since the limits are applied here. Without a window or any room for rows nothing is stored.
void CReportCtrl::UpdateScrollBar(int bar, int position) {
    if (!m_hWnd || Empty(m_rectReport)) return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (bar == 0) {
        const int rowsWidth = m_rectReport.right - m_rectReport.left;
        // The maximum is the last pixel, inclusive. A total of 500 in a view of 300 gives a range
        // of 0 to 499, a page of 300 and a greatest position of 200. When everything fits the
        // range is 0.
        int maximum = rowsWidth < m_nTotalWidth ? m_nTotalWidth - 1 : 0;
        int page = maximum < 1 ? 0 : rowsWidth;
        m_nHorzPos = std::clamp(position, 0, std::max(0, m_nTotalWidth - rowsWidth));
        si.nMax = maximum;
        si.nPage = static_cast<UINT>(page);
        si.nPos = m_nHorzPos;
        ::SetScrollInfo(m_hWnd, SB_HORZ, &si, TRUE);
        if (m_header.GetSafeHwnd()) {
            // Rows come one by one: the header moves only when its place changes.
            const RECT place{-m_nHorzPos, m_rectHeader.top, -m_nHorzPos + std::max(m_nTotalWidth, rowsWidth),
                             m_rectHeader.bottom};
            const bool shown = !(m_dwStyle & RCS_NOHEADER);
            if (!::EqualRect(&place, &m_rectHeaderPlaced) || shown != m_bHeaderShown) {
                m_header.MoveWindow(place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
                m_header.ShowWindow(shown ? SW_SHOW : SW_HIDE);
                m_rectHeaderPlaced = place;
                m_bHeaderShown = shown;
            }
        }
    } else {
        int first = ClampFirst(position);
        int page = GetVisibleRows(1, &first, nullptr, FALSE);
        // The last page is kept full.
        if (first > 0 && first + page >= m_nRowCount) {
            // Counts back from the last row to the top that fills the page. With 33 rows, 10 to a
            // page and position 30 the first count is 3; the way back gives 23, and the page
            // becomes 10.
            int lastRow = m_nRowCount - 1, top = first;
            GetVisibleRows(1, &top, &lastRow, TRUE);
            first = std::min(first, std::max(top, 0));
            page = GetVisibleRows(1, &first, nullptr, FALSE);
        }
        const int maximum = page < m_nRowCount ? m_nRowCount - 1 : 0;
        if (maximum < 1) page = 0;
        m_nVertPos = first;
        si.nMax = maximum;
        si.nPage = static_cast<UINT>(page);
        si.nPos = first;
        ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
        ShowVerticalBar(maximum >= 1);
    }
    if (m_dwStyle & RCS_EDITROW) ::InvalidateRect(m_hWnd, &m_rectEdit, FALSE);
    Invalidate(&m_rectReport);
}

// Adds up the widths before the column in display order. A column not wholly in view is scrolled
// to the left edge as far as UpdateScrollBar allows: with five columns of 100 in a view of 300,
// column 3 asks for 300 and gets 200.
void CReportCtrl::EnsureColumnVisible(int column) {
    if (column < 0 || column >= GetColumnCount()) return;
    int x = 0;
    for (int c = 0; c < column; ++c) {
        HDITEMW it{};
        it.mask = HDI_WIDTH;
        m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(m_arrayColumns[c]), reinterpret_cast<LPARAM>(&it));
        x += it.cxy;
    }
    HDITEMW it{};
    it.mask = HDI_WIDTH;
    m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(m_arrayColumns[column]), reinterpret_cast<LPARAM>(&it));
    const int rowsWidth = m_rectReport.right - m_rectReport.left;
    if (x < m_nHorzPos || x + it.cxy > m_nHorzPos + rowsWidth) UpdateScrollBar(0, x);
}

BOOL CReportCtrl::EnsureVisible(int item) {
    const int row = GetItemIndex(item);
    // The edit row does not scroll, so -1 is a success; an item without a row is not.
    if (row < 0) return row == -1;
    int first = ClampFirst(m_nVertPos);
    int last = first;
    GetVisibleRows(1, &first, &last, FALSE);
    if (row < first) {
        UpdateScrollBar(1, row);
    } else if (row > last) {
        // Scrolls down no further than needed: with 10 rows to a page, row 15 becomes the last
        // whole row and row 6 the top one. A row above the view becomes the top row instead.
        int top = row, bottom = row;
        GetVisibleRows(1, &top, &bottom, TRUE);
        UpdateScrollBar(1, top);
    }
    return TRUE;
}

int CReportCtrl::GetTopIndex() { return ClampFirst(m_nVertPos); }

void CReportCtrl::RedrawRows(int row, int row2) {
    if (!m_hWnd) return;
    // A single row is invalidated alone, while two different rows invalidate the whole rows area
    // and not just the part between them. -2 as the second row also means one row.
    if (row2 == row || row2 == -2) {
        if (row == -2) return;
        RECT r{};
        if (row == -1) {
            r = m_rectEdit;
        } else {
            const int first = ClampFirst(m_nVertPos);
            if (row < first) return;
            int top = m_rectReport.top;
            for (int i = first; i < row && top < m_rectReport.bottom; ++i) top += m_nRowHeight + RowPreviewHeight(i);
            if (top >= m_rectReport.bottom) return;
            r = RECT{m_rectReport.left, top, m_rectReport.right, top + m_nRowHeight + RowPreviewHeight(row)};
        }
        Invalidate(&r);
    } else {
        Invalidate(&m_rectReport);
    }
}

BOOL CReportCtrl::RedrawItem(int item) {
    const int row = GetItemIndex(item);
    // TRUE means that the item has a row, not that the row is in view.
    if (row < -1) return FALSE;
    RedrawRows(row, row);
    return TRUE;
}

// Gives a cell's place as it is scrolled now; sub-item -1 gives the whole row. Part 0 is the full
// cell, 3 its text area, and 4 runs from the cell to the end of the columns. The result is FALSE
// when the row is out of view or the sub-item has no column.
BOOL CReportCtrl::GetItemRect(int item, int subItem, RECT* rect, int part) {
    if (!rect) return FALSE;
    RECT row{};
    if (item == -1) {
        if (!(m_dwStyle & RCS_EDITROW)) return FALSE;
        row = RECT{m_rectEdit.left, m_rectEdit.top, m_rectEdit.right, m_rectEdit.top + m_nRowHeight};
    } else {
        const int r = GetItemIndex(item);
        const int first = ClampFirst(m_nVertPos);
        // Also catches an item without a row, since its negative number is below first.
        if (r < first) return FALSE;
        int top = m_rectReport.top;
        for (int i = first; i < r; ++i) {
            top += m_nRowHeight + RowPreviewHeight(i);
            if (top >= m_rectReport.bottom) return FALSE;
        }
        row = RECT{m_rectReport.left, top, m_rectReport.right, top + m_nRowHeight};
    }
    const int left = row.left - m_nHorzPos;
    if (subItem == -1) {
        *rect = RECT{left, row.top, left + m_nTotalWidth, row.bottom};
        return TRUE;
    }
    const int column = FindSubItemColumn(subItem);
    if (column < 0) return FALSE;
    int x = left;
    int width = 0;
    for (int c = 0; c <= column; ++c) {
        HDITEMW it{};
        it.mask = HDI_WIDTH;
        m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(m_arrayColumns[c]), reinterpret_cast<LPARAM>(&it));
        if (c < column)
            x += it.cxy;
        else
            width = it.cxy;
    }
    RECT cell{x, row.top, x + width, row.bottom};
    if (part == 4) cell.right = left + m_nTotalWidth;
    if (part >= 1 && part <= 3) {
        char16_t buffer[256] = {};
        ReportItemInfo info;
        info.mask = RCIF_TEXT | RCIF_IMAGE | RCIF_CHECK | RCIF_INDENT;
        info.item = item;
        info.subItem = subItem;
        info.text = buffer;
        info.textMax = 256;
        GetItem(&info);
        if (column == 0 && info.indent >= 0) {
            cell.left += info.indent * m_nRowHeight;
            if (cell.left > cell.right) cell.left = cell.right;
        }
        if (part != 3) return FALSE;
        // Parts are taken off from the left as HitTest does. A cell from 0 to 120 with indent 1,
        // row height 18, image 16 and margin 4 leaves 42 to 116 for the text.
        if (info.mask & RCIF_IMAGE) cell.left += m_nImageWidth + m_nCellMargin;
        if (info.mask & RCIF_CHECK) cell.left += m_nCheckWidth + m_nCellMargin;
        cell.left += m_nCellMargin;
        cell.right -= m_nCellMargin;
        // No room is left for text, and BeginEdit then opens no editor.
        if (cell.left >= cell.right) return FALSE;
    }
    *rect = cell;
    return TRUE;
}

// ---- Painting ------------------------------------------------------------------------------

void CReportCtrl::DrawReport(CDC* dc, BOOL erase) {
    RECT clip{};
    if (dc->GetClipBox(&clip) == NULLREGION || Empty(clip)) return;
    const int saved = dc->SaveDC();
    RECT client{};
    if (m_hWnd) GetClientRect(&client);
    ::IntersectClipRect(*dc, client.left, client.top, client.right, client.bottom);
    // Read again because the clip was just cut to the client area. The loops below use it to skip
    // rows and cells.
    dc->GetClipBox(&clip);
    const int hpos = m_nHorzPos;
    const int first = ClampFirst(m_nVertPos);
    const bool disabled = m_hWnd && (GetStyle() & WS_DISABLED);
    if (erase) DrawBackground(dc, clip, disabled ? m_crColours[RC_DISABLED] : m_crColours[RC_WINDOW]);

    CPen pen;
    pen.CreatePen(m_nGridPenStyle, 1, m_crColours[RC_GRID]);
    HGDIOBJ oldPen = dc->SelectObject(pen);
    HGDIOBJ oldFont = dc->SelectObject(m_font);
    dc->SetBkMode(TRANSPARENT);
    // Has to come before a row is drawn, since DrawRow walks m_arrayColumns. OnHeaderEndDrag set
    // the flag because the header had not applied the new order yet.
    if (m_bOrderDirty) GetColumnOrder();
    const bool editorOpen = m_hEditWnd != nullptr;
    const bool anyGrid = (m_dwStyle & (RCS_HGRID | RCS_VGRID)) != 0;

    if (m_dwStyle & RCS_EDITROW) {
        const int band = 2 * GetSystemMetrics(SM_CYDLGFRAME);
        RECT sep{client.left, m_rectEdit.bottom - band, client.right, m_rectEdit.bottom};
        dc->FillSolidRect(&sep, m_crColours[RC_DISABLED]);
        dc->Draw3dRect(&sep, m_crColours[RC_3DHILIGHT], m_crColours[RC_3DDKSHADOW]);
        ReportItemInfo info;
        info.mask = RCIF_TEXT | RCIF_TEXTCOLOR | RCIF_BACKCOLOR | RCIF_STATE;
        info.item = -1;
        info.subItem = 0;
        // The buffer is shared: DrawRow reads the cells into it too, so the text read here does
        // not outlast that call.
        info.text = m_paintBuffer;
        info.textMax = 256;
        if (GetSubItemCount() > 0) GetItem(&info);
        RECT row{m_rectEdit.left - hpos, m_rectEdit.top, m_rectEdit.left - hpos + std::max(m_nTotalWidth, 0),
                 m_rectEdit.bottom - band};
        row.right = std::max(row.right, row.left);
        DrawRow(dc, row, clip, -1, &info, FALSE);
        // This is the focus on the edit row as a whole; a focused cell is marked in DrawRow. While
        // an editor is open no focus rectangle is drawn.
        if (m_bFocus && !editorOpen && m_nFocusRow == -1 && m_nFocusColumn < 0) {
            RECT f{m_rectEdit.left, m_rectEdit.top, m_rectEdit.right, m_rectEdit.bottom - band};
            if (anyGrid) {
                ++f.left;
                --f.right;
            }
            dc->SetBkColor(m_crColours[RC_WINDOW]);
            dc->SetTextColor(m_crColours[RC_TEXT]);
            FocusRect(dc, f);
        }
    }

    int bottom = m_rectReport.top;
    bool allPainted = true;
    // Rows shown as one text across: no column line crosses them.
    std::vector<std::pair<int, int>> captionRows;
    if (m_nRowCount == 0) {
        if (!m_strEmptyText.IsEmpty()) {
            int width = client.right - client.left;
            // The text is centred over the columns when they are narrower than the window, else
            // over the window.
            if (m_nTotalWidth > 0 && m_nTotalWidth < width) width = m_nTotalWidth;
            RECT band{m_rectReport.left - hpos, m_rectReport.top + 2, m_rectReport.left - hpos + width,
                      m_rectReport.top + 2 + m_nRowHeight};
            dc->SetTextColor(m_crColours[RC_TEXT]);
            CString text = m_strEmptyText;
            dc->DrawText(text, &band, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
    } else {
        int top = m_rectReport.top;
        int row = first;
        for (; row < m_nRowCount && top < clip.bottom && top < m_rectReport.bottom; ++row) {
            ReportItemInfo info;
            info.mask = RCIF_TEXT | RCIF_TEXTCOLOR | RCIF_BACKCOLOR | RCIF_STATE;
            info.item = GetRowItem(row);
            info.subItem = 0;
            info.text = m_paintBuffer;
            info.textMax = 256;
            if (GetSubItemCount() == 0 || !GetItem(&info)) {
                top += m_nRowHeight;
                continue;
            }
            const int preview = m_bPreviewEnabled ? info.previewHeight : 0;
            const int rowBottom = top + m_nRowHeight + preview;
            // Must come before the clip test: the column lines are drawn from the top of the rows
            // area and have to spare caption rows above the clip too.
            if (GetCaptionSubItem(info.item) >= 0) captionRows.emplace_back(top, top + m_nRowHeight);
            if (rowBottom >= clip.top) {
                int left = m_rectReport.left - hpos;
                // The row's rectangle starts behind the indent, so the selection colour leaves the
                // tree button free.
                if (info.indent >= 0) left += info.indent * m_nRowHeight;
                const int right = std::max(left, m_rectReport.left - hpos + m_nTotalWidth);
                RECT rowRect{left, top, right, rowBottom};
                // Stripes go by row number, so they move along with the rows when scrolling.
                DrawRow(dc, rowRect, clip, row, &info, (row & 1) != 0);
                // The preview's content is left to the owner, whose answer is not looked at. A row
                // colour other than the plain one already covers the preview, as DrawRow fills the
                // full height.
                if (preview > 0) {
                    ReportPreviewInfo pv;
                    pv.hdr.hwndFrom = m_hWnd;
                    pv.hdr.idFrom = static_cast<UINT_PTR>(m_hWnd ? GetDlgCtrlID() : 0);
                    pv.hdr.code = RCN_DRAWPREVIEW;
                    pv.item = info.item;
                    pv.state = info.state;
                    pv.dc = *dc;
                    pv.preview = RECT{left, top + m_nRowHeight, right, rowBottom};
                    pv.data = info.data;
                    ForwardNotify(&pv.hdr);
                }
                // Uses the last pixel of the row, for which OnSetFont makes rows one higher with
                // this style.
                if (m_dwStyle & RCS_HGRID) Line(dc, m_rectReport.left - hpos, rowBottom - 1, right, rowBottom - 1);
                if (m_bFocus && !editorOpen && row == m_nFocusRow &&
                    (!(m_dwStyle & RCS_SUBITEMFOCUS) || m_nFocusColumn < 0)) {
                    RECT f = rowRect;
                    if (anyGrid) {
                        ++f.left;
                        --f.right;
                        --f.bottom;
                    }
                    dc->SetBkColor(m_crColours[RC_WINDOW]);
                    dc->SetTextColor(m_crColours[RC_TEXT]);
                    FocusRect(dc, f);
                }
            }
            top = rowBottom;
        }
        bottom = top;
        // False when the loop stopped at the clip or the lower edge. bottom is then not the end of
        // the list, and the fill lines below must not start from it.
        allPainted = row >= m_nRowCount;
    }

    // Grid.
    bottom = std::min(bottom, static_cast<int>(m_rectReport.bottom));
    const int gridBottom = (m_dwStyle & RCS_GRIDFILL) ? static_cast<int>(m_rectReport.bottom) : bottom;
    const int x0 = m_rectReport.left - hpos;
    if (anyGrid && m_nTotalWidth > 0) {
        Line(dc, x0, m_rectReport.top, x0, gridBottom);
        Line(dc, x0 + m_nTotalWidth - 1, m_rectReport.top, x0 + m_nTotalWidth - 1, gridBottom);
    }
    // Carries the row lines on over the empty space: bottom 90 and rows of 18 give lines at 107,
    // 125 and so on.
    if ((m_dwStyle & RCS_HGRID) && (m_dwStyle & RCS_GRIDFILL) && allPainted && m_nRowHeight > 0)
        for (int y = bottom + m_nRowHeight; y - 1 < clip.bottom; y += m_nRowHeight)
            Line(dc, x0, y - 1, x0 + m_nTotalWidth, y - 1);
    if (m_dwStyle & RCS_VGRID) {
        int x = x0;
        for (int c = 0; c < GetColumnCount() && x < clip.right; ++c) {
            HDITEMW it{};
            it.mask = HDI_WIDTH;
            m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(m_arrayColumns[c]), reinterpret_cast<LPARAM>(&it));
            x += it.cxy;
            int from = m_rectReport.top;
            // Breaks the column line at caption rows, which were gathered from top to bottom. Rows
            // area 20 to 128 with a caption at 56 to 74 gives one piece from 20 to 56 and one from
            // 74 to 128.
            for (const auto& [top, end] : captionRows) {
                if (top > from) Line(dc, x - 1, from, x - 1, std::min(top, gridBottom));
                from = std::max(from, end);
            }
            if (from < gridBottom) Line(dc, x - 1, from, x - 1, gridBottom);
        }
    }
    // Font and pen leave the context here because the pen is deleted when it goes out of scope,
    // and GDI does not delete a pen that is still selected.
    dc->SelectObject(oldFont);
    dc->SelectObject(oldPen);
    dc->RestoreDC(saved);
}

// The background goes by rising rank: window colour, alternate row, the item's own colour,
// selection. info arrives with the row's data and is overwritten cell by cell, hence the copies of
// its state, text colour, indent and item.
void CReportCtrl::DrawRow(CDC* dc, RECT row, RECT clip, int rowIndex, ReportItemInfo* info, BOOL odd) {
    const bool disabled = m_hWnd && (GetStyle() & WS_DISABLED);
    const COLORREF windowBack = disabled ? m_crColours[RC_DISABLED] : m_crColours[RC_WINDOW];
    COLORREF back = windowBack;
    // Without a colour in the table alternate rows stay plain (a paint must not throw).
    if ((m_dwStyle & RCS_ALTERNATEROWS) && odd && m_arrayColours.GetSize() > 0) back = m_arrayColours[0];
    if (info->mask & RCIF_BACKCOLOR) back = static_cast<COLORREF>(info->backColour);
    const bool selected = (info->state & RCIS_SELECTED) != 0;
    // Without the focus and without RCS_SHOWSELALWAYS a selected row keeps its normal colours.
    if (selected) {
        if (m_bFocus)
            back = m_crColours[RC_HIGHLIGHT];
        else if (m_dwStyle & RCS_SHOWSELALWAYS)
            back = m_crColours[RC_UNFOCUSEDSEL];
    }
    // A row in the plain colour is not filled, so a background bitmap shows through. The edit row
    // is filled in any case, because with a bitmap DrawBackground paints nothing outside
    // m_rectReport.
    if (back != windowBack || rowIndex == -1) dc->FillSolidRect(&row, back);
    dc->SetBkColor(back);
    HGDIOBJ oldFont = nullptr;
    if (info->state & RCIS_BOLD) oldFont = dc->SelectObject(m_boldFont);
    const bool editorOpen = m_hEditWnd != nullptr;
    const bool anyGrid = (m_dwStyle & (RCS_HGRID | RCS_VGRID)) != 0;
    const UINT rowState = info->state;
    const int rowTextColour = (info->mask & RCIF_TEXTCOLOR) ? info->textColour : -1;
    const int indent = info->indent;
    const int item = info->item;
    const bool subItemFocus = rowIndex == -1 || (m_dwStyle & RCS_SUBITEMFOCUS);
    const int caption = GetCaptionSubItem(item);

    int x = m_rectReport.left - m_nHorzPos;
    for (int c = 0; c < GetColumnCount() && x < clip.right; ++c) {
        HDITEMW hd{};
        hd.mask = HDI_WIDTH | HDI_LPARAM;
        m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(m_arrayColumns[c]), reinterpret_cast<LPARAM>(&hd));
        const int sub = static_cast<int>(hd.lParam);
        RECT cell{x, row.top, x + hd.cxy, row.top + m_nRowHeight};
        x += hd.cxy;
        if (c == 0 && indent >= 0) cell.left = row.left;
        // x has already moved on, so skipping a cell does not shift the next one.
        if (cell.right < clip.left) continue;
        if (sub < 0 || sub >= GetSubItemCount()) continue;
        // Read the cell (the row fields stay as the row's).
        info->mask = RCIF_TEXT | RCIF_IMAGE | RCIF_CHECK | RCIF_STATE | RCIF_TEXTCOLOR;
        info->item = item;
        info->subItem = sub;
        info->text = m_paintBuffer;
        info->textMax = 256;
        GetItem(info);
        COLORREF text = rowTextColour >= 0 ? static_cast<COLORREF>(rowTextColour) : m_crColours[RC_TEXT];
        // The selection's text colour wins over the item's own unless RCS_KEEPTEXTCOLOUR is set.
        if (selected && !((m_dwStyle & RCS_KEEPTEXTCOLOUR) && rowTextColour >= 0)) {
            if (m_bFocus)
                text = m_crColours[RC_HIGHLIGHTTEXT];
            else if (m_dwStyle & RCS_SHOWSELALWAYS)
                text = m_crColours[RC_UNFOCUSEDSELTEXT];
        }
        const bool focusCell = rowIndex == m_nFocusRow && c == m_nFocusColumn && subItemFocus;
        if (focusCell) {
            // The focused cell gets the window's colours, so it stands out from a selected row.
            dc->FillSolidRect(&cell, m_crColours[RC_WINDOW]);
            text = m_crColours[RC_TEXT];
        }
        dc->SetTextColor(text);
        // The button goes into the square left of the indented content, the same place that
        // HitTest checks.
        if (c == 0 && indent >= 0 && (rowState & (RCIS_COLLAPSEDPARENT | RCIS_EXPANDEDPARENT)))
            DrawTreeButton(dc, row.left - m_nRowHeight, row.top, row.left, row.top + m_nRowHeight,
                           (rowState & RCIS_EXPANDEDPARENT) != 0);
        if (c == 0 && caption >= 0) {
            info->mask = RCIF_TEXT | RCIF_IMAGE | RCIF_CHECK | RCIF_STATE | RCIF_TEXTCOLOR;
            info->subItem = caption;
            GetItem(info);
            // A text across the row reads from its start, whatever the
            // alignment of the column it belongs to.
            info->subItem = -1;
            RECT whole{cell.left + m_nCellMargin, cell.top, row.right - m_nCellMargin, cell.bottom};
            DrawCell(dc, whole, info);
            // The caption has taken the whole row, so the other columns are not drawn.
            break;
        }
        RECT inner{cell.left + m_nCellMargin, cell.top, cell.right - m_nCellMargin, cell.bottom};
        DrawCell(dc, inner, info);
        if (m_bFocus && !editorOpen && focusCell) {
            RECT f = cell;
            if (anyGrid) {
                ++f.left;
                --f.right;
                --f.bottom;
            }
            dc->SetBkColor(m_crColours[RC_WINDOW]);
            dc->SetTextColor(m_crColours[RC_TEXT]);
            FocusRect(dc, f);
            // The back colour was changed for the focus rectangle and must be the row's again for
            // the cells that follow.
            dc->SetBkColor(back);
        }
    }
    if (oldFont) dc->SelectObject(oldFont);
}

void CReportCtrl::DrawCell(CDC* dc, RECT rect, ReportItemInfo* info) {
    // The owner draw state, or an image of -2, offers the cell to the owner first. A zero answer
    // falls back to the normal drawing.
    if ((info->state & RCIS_OWNERDRAW) || ((info->mask & RCIF_IMAGE) && info->image == -2)) {
        ReportDrawInfo di;
        di.hdr.hwndFrom = m_hWnd;
        di.hdr.idFrom = static_cast<UINT_PTR>(m_hWnd ? GetDlgCtrlID() : 0);
        di.hdr.code = RCN_DRAWCELL;
        di.item = info;
        di.dc = *dc;
        di.cell = rect;
        if (ForwardNotify(&di.hdr)) return;
    }
    const int w = DrawImage(dc, rect, info);
    RECT text = rect;
    if (w) text.left += w + m_nCellMargin;
    if (!((info->mask & RCIF_IMAGE) && w == 0)) DrawCellText(dc, text, info);
}

// Returns the room the image takes, not whether it was drawn. DrawCell moves the text by this
// amount and the margin.
int CReportCtrl::DrawImage(CDC* dc, RECT rect, ReportItemInfo* info) {
    if (info->mask & RCIF_IMAGE) {
        if (Empty(rect)) return 0;
        // An image is drawn whole or not at all: a narrow column keeps its
        // room but shows no cut-off icon.
        if (m_pImageList && info->image >= 0 && info->image < m_pImageList->GetImageCount() &&
            rect.right - rect.left >= m_nImageWidth && rect.bottom - rect.top >= m_nImageHeight) {
            const POINT at{rect.left, rect.top + (rect.bottom - rect.top - m_nImageHeight) / 2};
            m_pImageList->Draw(dc, info->image, at, ILD_TRANSPARENT);
        }
        return m_nImageWidth;
    }
    const int sub = info->subItem;
    // In such a column a cell without an image keeps the room free, so its text lines up with
    // those that have one.
    if (sub >= 0 && sub < GetSubItemCount() && (m_arraySubItems[sub].format & RCSF_RESERVEIMAGE)) return m_nImageWidth;
    return 0;
}

int CReportCtrl::DrawCellText(CDC* dc, RECT rect, ReportItemInfo* info) {
    if (!(info->mask & RCIF_TEXT) || !info->text || Empty(rect)) return 0;
    const int sub = info->subItem;
    // The low two bits of the format give the side: 1 right, 2 centre, 0 left; with 3 no text is
    // drawn. A sub-item of -1, as set for a caption row, reads from the left.
    const UINT align = (sub >= 0 && sub < GetSubItemCount()) ? (m_arraySubItems[sub].format & 3) : 0;
    if (align == 3) return 0;
    const CString text(info->text);
    // Cell texts are data: an ampersand is shown, not taken as a mnemonic.
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    format |= align == 1 ? DT_RIGHT : align == 2 ? DT_CENTER : DT_LEFT;
    // Measured in the font now selected, so DrawRow has to select the bold font before the cells
    // are drawn.
    const int width = dc->GetTextExtent(text).cx;
    const int room = rect.right - rect.left;
    if (width > room) {
        // A text wider than its cell keeps its start, whatever the column's
        // alignment, and ends in an ellipsis where two letters still fit
        // before it (else the letters say more than the dots).
        format = (format & ~(DT_RIGHT | DT_CENTER)) | DT_LEFT;
        if (dc->GetTextExtent(text.Left(2) + u"...").cx <= room) format |= DT_END_ELLIPSIS;
    }
    dc->DrawText(text, &rect, format);
    return std::max(0, std::min(width, static_cast<int>(rect.right - rect.left)));
}

// Centres a box of 9 by 9 pixels in a square as high as the row: for height 18 at 0, 0 the centre
// is 9 and the box covers 5 to 13. An open node shows a minus, a closed one gets the upright
// stroke for a plus.
int CReportCtrl::DrawTreeButton(CDC* dc, int left, int top, int right, int bottom, BOOL expanded) {
    if (right < left) return right;
    const int height = bottom - top;
    const int cx = left + height / 2, cy = top + height / 2;
    RECT box{cx - 4, cy - 4, cx + 5, cy + 5};
    dc->FillSolidRect(&box, m_crColours[RC_3DSHADOW]);
    RECT inside{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    dc->FillSolidRect(&inside, m_crColours[RC_WINDOW]);
    dc->FillSolidRect(cx - 2, cy, 5, 1, m_crColours[RC_TEXT]);
    if (!expanded) dc->FillSolidRect(cx, cy - 2, 1, 5, m_crColours[RC_TEXT]);
    return left + height;
}

// Fills with the plain colour and returns FALSE, or tiles the bitmap and returns TRUE. The tiles
// cover the rows area alone; the rest of rect is then left as it was.
BOOL CReportCtrl::DrawBackground(CDC* dc, const RECT& rect, COLORREF colour) {
    if (!m_bitmapBackground.GetSafeHandle()) {
        dc->FillSolidRect(&rect, colour);
        return FALSE;
    }
    RECT area{};
    if (!::IntersectRect(&area, &rect, &m_rectReport)) return TRUE;
    CDC mem;
    mem.CreateCompatibleDC(dc);
    HGDIOBJ old = mem.SelectObject(m_bitmapBackground);
    // At least 1, since both are divisors and step widths below.
    const int w = std::max(m_nBackgroundWidth, 1), h = std::max(m_nBackgroundHeight, 1);
    const int originX = m_rectReport.left - m_nHorzPos;
    // Finds the tile that covers the left edge: origin -50, width 64 and left edge 100 give -50 +
    // 2 * 64 = 78. The tiles move with sideways scrolling, but vertically they stay fixed to the
    // top of the rows area.
    int startX = originX + ((area.left - originX) / w) * w;
    if (startX > area.left) startX -= w;
    int startY = m_rectReport.top + ((area.top - m_rectReport.top) / h) * h;
    for (int y = startY; y < area.bottom; y += h)
        for (int x = startX; x < area.right; x += w) {
            const int l = std::max(x, static_cast<int>(area.left)), t = std::max(y, static_cast<int>(area.top));
            const int r = std::min(x + w, static_cast<int>(area.right)),
                      b = std::min(y + h, static_cast<int>(area.bottom));
            // Tiles at the edges are copied in part; l - x and t - y are the offsets into the
            // bitmap.
            if (r > l && b > t) dc->BitBlt(l, t, r - l, b - t, &mem, l - x, t - y, SRCCOPY);
        }
    mem.SelectObject(old);
    return TRUE;
}

void CReportCtrl::FillTrack(CDC* dc, const RECT& rect, COLORREF colour1, COLORREF colour2) {
    static const WORD pattern[8] = {0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555};
    CBitmap bmp;
    bmp.CreateBitmap(8, 8, 1, 1, pattern);
    CBrush brush;
    brush.CreatePatternBrush(bmp);
    // A brush made from a one-bit bitmap takes its two colours from the context's text and
    // background colours, so both are set for the fill and put back afterwards.
    const COLORREF oldText = dc->SetTextColor(colour1);
    const COLORREF oldBack = dc->SetBkColor(colour2);
    ::SetBrushOrgEx(*dc, rect.left, rect.top, nullptr);
    HGDIOBJ old = dc->SelectObject(brush);
    ::PatBlt(*dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, PATCOPY);
    dc->SelectObject(old);
    dc->SetTextColor(oldText);
    dc->SetBkColor(oldBack);
}

// Draws the bars from the values passed in, at the arrow places that Layout worked out. A null
// pointer leaves that bar out. With frame set, the whole window rectangle gets the track pattern
// first.
void CReportCtrl::DrawScrollBars(CDC* dc, const ReportScrollInfo* horizontal, const ReportScrollInfo* vertical,
                                 BOOL frame) {
    RECT window{};
    if (m_hWnd) {
        ::GetWindowRect(m_hWnd, &window);
        ::OffsetRect(&window, -window.left, -window.top);
    }
    if (frame) FillTrack(dc, window, m_crColours[RC_TRACK], m_crColours[RC_TRACK2]);
    for (int bar = 0; bar < 2; ++bar) {
        const RECT& a1 = bar == 0 ? m_rectLeft : m_rectUp;
        const RECT& a2 = bar == 0 ? m_rectRight : m_rectDown;
        const ReportScrollInfo* si = bar == 0 ? horizontal : vertical;
        if (!si || Empty(a1) || Empty(a2)) continue;
        const int button = bar == 0 ? a1.right - a1.left : a1.bottom - a1.top;
        const int extent = bar == 0 ? window.right - window.left : window.bottom - window.top;
        const int track = extent - 3 * button;
        const int range = si->maximum - si->minimum + 1;
        if (range <= 0) continue;
        const int page = si->page ? si->page : 1;
        // The thumb is to the track as the page is to the range, but at least 5 pixels. Track 200,
        // range 100 and page 10 give 20; that leaves 180 free, and position 45 out of 90 puts it
        // at 90. long long keeps the products from overflowing.
        const int thumb = std::max(5, static_cast<int>(static_cast<long long>(si->page) * track / range));
        const int free = track - thumb;
        int pos = range - page > 0
                      ? static_cast<int>(static_cast<long long>(si->position - si->minimum) * free / (range - page))
                      : 0;
        pos = std::clamp(pos, 0, std::max(free, 0));
        // If the track is shorter than the thumb, the bar is left out, arrows included.
        if (!(thumb > 0 && thumb <= track)) continue;
        RECT trackRect, thumbRect;
        if (bar == 0) {
            trackRect = RECT{a1.right, a1.top, a2.left, a1.bottom};
            thumbRect = RECT{a1.left + button + pos, a1.top, a1.left + button + pos + thumb, a1.bottom};
        } else {
            trackRect = RECT{a1.left, a1.bottom, a1.right, a2.top};
            thumbRect = RECT{a1.left, a1.top + button + pos, a1.right, a1.top + button + pos + thumb};
        }
        FillTrack(dc, trackRect, m_crColours[RC_TRACK], m_crColours[RC_TRACK2]);
        ::DrawEdge(*dc, &thumbRect, EDGE_RAISED, BF_RECT | BF_ADJUST);
        ::FillRect(*dc, &thumbRect, ::GetSysColorBrush(COLOR_3DFACE));
        // Copies, because DrawFrameControl asks for a RECT it may write to.
        RECT b1 = a1, b2 = a2;
        ::DrawFrameControl(*dc, &b1, DFC_SCROLL, bar == 0 ? DFCS_SCROLLLEFT : DFCS_SCROLLUP);
        ::DrawFrameControl(*dc, &b2, DFC_SCROLL, bar == 0 ? DFCS_SCROLLRIGHT : DFCS_SCROLLDOWN);
    }
}

void CReportCtrl::ShowVerticalBar(bool needed) {
    // ShowScrollBar changes the client width, so WM_SIZE arrives during the call and leads back
    // here through Layout and UpdateScrollBar. The flag stops that inner call. m_bVerticalBarKept
    // switches the whole adjustment off.
    if (m_bVerticalBarKept || m_bShowingVerticalBar || !m_hWnd) return;
    if (((GetStyle() & WS_VSCROLL) != 0) == needed) return;
    m_bShowingVerticalBar = true;
    ::ShowScrollBar(m_hWnd, SB_VERT, needed);
    m_bShowingVerticalBar = false;
}

// Takes a press that arrives as a client message though it lies right of the client area, on the
// vertical bar. Any other point gives false, and OnLButtonDown goes on with it.
bool CReportCtrl::PressOnVerticalBar(CPoint point) {
    RECT client{};
    GetClientRect(&client);
    if (!(GetStyle() & WS_VSCROLL) || point.x < client.right || point.y < client.top || point.y >= client.bottom)
        return false;
    // In a very low window the two arrows share the height, half each.
    const int arrow = std::min<int>(GetSystemMetrics(SM_CXVSCROLL), (client.bottom - client.top) / 2);
    UINT code = SB_PAGEDOWN;
    if (point.y < client.top + arrow) {
        code = SB_LINEUP;
    } else if (point.y >= client.bottom - arrow) {
        code = SB_LINEDOWN;
    } else {
        // Above the thumb pages up, below it down.
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        ::GetScrollInfo(m_hWnd, SB_VERT, &si);
        const int track = client.bottom - client.top - 2 * arrow;
        const int span = si.nMax - si.nMin + 1;
        // The number of steps the position can move. With track 200, 100 rows, page 20 and
        // position 40 the thumb is 40 long, range is 80, and the thumb starts 160 * 40 / 80 = 80
        // below the upper arrow.
        const int range = span - std::max<int>(static_cast<int>(si.nPage), 1);
        const int thumb = span > 0 ? std::clamp(static_cast<int>(static_cast<long long>(track) * si.nPage / span), 8,
                                                std::max(track, 8))
                                   : 0;
        const int at =
            range > 0 ? static_cast<int>(static_cast<long long>(track - thumb) * (si.nPos - si.nMin) / range) : 0;
        if (point.y < client.top + arrow + at) code = SB_PAGEUP;
    }
    OnVScroll(code, 0, nullptr);
    OnVScroll(SB_ENDSCROLL, 0, nullptr);
    return true;
}

// ---- Window messages of painting and scrolling -----------------------------------------------

void CReportCtrl::OnPaint() {
    // Made before any return: CPaintDC begins and ends the paint, and without that WM_PAINT would
    // keep coming.
    CPaintDC dc(this);
    // The header is a child window that paints itself, so its place is kept out of the clip.
    if (!(m_dwStyle & RCS_NOHEADER) && !Empty(m_rectHeader))
        ::ExcludeClipRect(dc, m_rectHeader.left, m_rectHeader.top, m_rectHeader.right, m_rectHeader.bottom);
    RECT clip{};
    dc.GetClipBox(&clip);
    if (Empty(clip)) return;
    if (!m_bDoubleBuffer || !IsWindowVisible()) {
        DrawReport(&dc, TRUE);
        return;
    }
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    CBitmap bmp;
    bmp.CreateCompatibleBitmap(dc, clip.right - clip.left, clip.bottom - clip.top);
    HGDIOBJ old = mem.SelectObject(bmp);
    // The bitmap is just as large as the clip. Moving the origin lets DrawReport keep its client
    // coordinates: with clip.left 40, x 40 lands in column 0 of the bitmap.
    mem.SetViewportOrg(-clip.left, -clip.top);
    ::IntersectClipRect(mem, clip.left, clip.top, clip.right, clip.bottom);
    DrawReport(&mem, TRUE);
    // The copy below reads from 0, 0 of the bitmap, so the origin has to be back first.
    mem.SetViewportOrg(0, 0);
    // Keeps the copy from painting over the open editor.
    if (m_hEditWnd && ::IsWindow(m_hEditWnd)) {
        RECT er;
        ::GetWindowRect(m_hEditWnd, &er);
        POINT tl{er.left, er.top}, br{er.right, er.bottom};
        ::ScreenToClient(m_hWnd, &tl);
        ::ScreenToClient(m_hWnd, &br);
        ::ExcludeClipRect(dc, tl.x, tl.y, br.x, br.y);
    }
    dc.BitBlt(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, &mem, 0, 0, SRCCOPY);
    mem.SelectObject(old);
}

void CReportCtrl::OnSize(UINT, int cx, int cy) {
    // Stored first, since the new layout can move the cell away from under the editor.
    CommitEdit();
    Layout(cx, cy);
}

void CReportCtrl::OnSetFont(HFONT font, BOOL redraw) {
    LOGFONTW lf{};
    // A null handle, or one that is not a font, falls back to the system font.
    if (!font || !::GetObjectW(font, sizeof lf, &lf)) font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    ::GetObjectW(font, sizeof lf, &lf);
    // The control builds a normal and a bold font of its own from the description, so it does not
    // depend on the caller's font afterwards.
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&lf);
    lf.lfWeight = FW_BOLD;
    m_boldFont.DeleteObject();
    m_boldFont.CreateFontIndirect(&lf);
    HDC screen = ::GetDC(nullptr);
    HGDIOBJ old = ::SelectObject(screen, m_font);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(screen, &tm);
    ::SelectObject(screen, old);
    ::ReleaseDC(nullptr, screen);
    // A text height of 16 without leading gives 18, and 19 with the row line. An image 32 high
    // raises that to 33.
    m_nRowHeight = tm.tmHeight + tm.tmExternalLeading + 2;
    if (m_dwStyle & RCS_HGRID) ++m_nRowHeight;
    if (m_pImageList && m_nImageHeight + 1 >= m_nRowHeight) m_nRowHeight = m_nImageHeight + 1;
    m_nCheckWidth = m_nCheckHeight = m_nRowHeight - 2;
    if (m_hWnd && redraw) {
        RECT client;
        GetClientRect(&client);
        Layout(client.right, client.bottom);
    }
}

void CReportCtrl::OnHScroll(UINT code, UINT pos, CScrollBar*) {
    CommitEdit();
    const int rowsWidth = m_rectReport.right - m_rectReport.left;
    // A line step is an eighth of the view, a page the whole view. Positions past the end are cut
    // back in UpdateScrollBar, and codes not listed, such as SB_ENDSCROLL, do not scroll.
    const int step = rowsWidth / 8;
    int x = m_nHorzPos;
    switch (code) {
    case SB_LINELEFT: x = std::max(0, x - step); break;
    case SB_LINERIGHT: x = std::min(x + step, std::max(0, m_nTotalWidth - rowsWidth)); break;
    case SB_PAGELEFT: x = std::max(0, x - rowsWidth); break;
    case SB_PAGERIGHT: x = std::min(x + rowsWidth, m_nTotalWidth); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: x = static_cast<int>(pos); break;
    case SB_LEFT: x = 0; break;
    case SB_RIGHT: x = m_nTotalWidth; break;
    default: return;
    }
    UpdateScrollBar(0, x);
}

// Three rows a notch; the part of a notch that a fine wheel sends is kept
// for the next turn.
void CReportCtrl::OnWheel(int delta) {
    constexpr int kNotch = 120, kRowsPerNotch = 3;
    // Two turns of 30: the first gives 30 * 3 / 120 = 0 rows and is kept; the second makes 60,
    // which is one row and leaves 20.
    m_nWheelRest += delta;
    const int rows = m_nWheelRest * kRowsPerNotch / kNotch;
    // Returns before CommitEdit, so a turn too small to scroll does not end an open edit.
    if (rows == 0) return;
    m_nWheelRest -= rows * kNotch / kRowsPerNotch;
    CommitEdit();
    // A positive delta moves towards the first row, hence the minus.
    const int first = std::clamp(ClampFirst(m_nVertPos) - rows, 0, std::max(m_nRowCount, 0));
    UpdateScrollBar(1, first);
}

void CReportCtrl::OnVScroll(UINT code, UINT pos, CScrollBar*) {
    CommitEdit();
    int first = ClampFirst(m_nVertPos);
    int f = first;
    const int visible = GetVisibleRows(1, &f, nullptr, FALSE);
    switch (code) {
    case SB_LINEUP:
        if (first > 0) --first;
        break;
    case SB_LINEDOWN:
        // Stops once the last row is wholly in view.
        if (first + visible < m_nRowCount) ++first;
        break;
    case SB_PAGEUP: {
        int top = 0, bottom = first - 1;
        if (bottom >= 0) {
            GetVisibleRows(1, &top, &bottom, TRUE);
            first = std::max(0, top - 1);
        }
        break;
    }
    // Moves by at least one row; otherwise a row taller than the view would stop paging.
    case SB_PAGEDOWN: first = first + std::max(visible, 1); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: first = std::min(static_cast<int>(pos), m_nRowCount); break;
    case SB_TOP: first = 0; break;
    case SB_BOTTOM: {
        int top = 0, bottom = m_nRowCount - 1;
        // Counts back from the last row to find the top of the last full page.
        GetVisibleRows(1, &top, &bottom, TRUE);
        first = std::max(top, 0);
        break;
    }
    default: return;
    }
    // UpdateScrollBar keeps the last page full.
    UpdateScrollBar(1, first);
}
