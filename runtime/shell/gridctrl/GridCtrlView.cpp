// The grid control on the screen: painting (in its window or into an
// owner's DC), scrolling, the pointer and keys, and the in-place editor.
#include "platform/platform.h"

#include "runtime/shell/gridctrl/GridCtrl.h"

#include "platform/ui/ui.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kCellMargin = 3;
constexpr int kDividerSlack = 3;
constexpr UINT kEndEditMessage = WM_USER + 0x4E1;  // wParam: commit

// The in-place editor: Enter and losing the focus commit, Escape cancels;
// the grid ends it from its own message, never inside the editor's.
class CGridEdit : public CEdit {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_TAB) {
                Finish(wParam != VK_ESCAPE);
                return 0;
            }
            break;
        case WM_KILLFOCUS: {
            const LRESULT r = CEdit::WindowProc(message, wParam, lParam);
            Finish(TRUE);
            return r;
        }
        default: break;
        }
        return CEdit::WindowProc(message, wParam, lParam);
    }
    void PostNcDestroy() override {}

private:
    void Finish(BOOL commit) {
        if (m_bDone) return;
        m_bDone = true;
        ::PostMessageW(::GetParent(m_hWnd), kEndEditMessage, commit, 0);
    }
    bool m_bDone = false;
};

COLORREF Resolve(COLORREF c, COLORREF fallback) { return c == GRID_DEFAULT_COLOUR ? fallback : c; }

}  // namespace

SIZE CGridCtrl::ClientSize() const {
    RECT r{};
    if (m_hWnd) ::GetClientRect(m_hWnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

int CGridCtrl::Notify(int code, int row, int col, BOOL byKey, UINT firstChar) {
    if (!m_pOwner) return 0;
    GridNotifyInfo info;
    info.hdr.hwndFrom = m_hWnd;
    info.hdr.idFrom = m_hWnd ? static_cast<UINT_PTR>(::GetDlgCtrlID(m_hWnd)) : 0;
    info.hdr.code = static_cast<UINT>(code);
    info.row = row;
    info.column = col;
    info.mouseMode = m_mouseMode;
    info.byKey = byKey;
    info.firstChar = firstChar;
    return m_pOwner->OnGridNotify(&info);
}

// Every repaint request reaches the owner too: a hidden window paints
// nothing, the owner does.
void CGridCtrl::Invalidate(const RECT* rect) {
    if (m_hWnd) ::InvalidateRect(m_hWnd, rect, FALSE);
    if (m_pOwner) {
        if (!rect) {
            m_pOwner->InvalidateGrid(nullptr);
        } else {
            RECT w = *rect;
            if (m_hWnd) {
                // Client to window coordinates.
                RECT wr;
                ::GetWindowRect(m_hWnd, &wr);
                POINT o{0, 0};
                ::ClientToScreen(m_hWnd, &o);
                ::OffsetRect(&w, o.x - wr.left, o.y - wr.top);
            }
            m_pOwner->InvalidateGrid(&w);
        }
    }
}

void CGridCtrl::RedrawCell(int row, int col) {
    RECT r;
    if (GetCellRect(row, col, &r)) Invalidate(&r);
}

void CGridCtrl::RedrawRow(int row) {
    if (row < 0 || row >= GetRowCount()) return;
    const RECT r{0, RowTop(row), std::max<LONG>(ClientSize().cx, TotalWidth()), RowTop(row) + GetRowHeight(row)};
    Invalidate(&r);
}

void CGridCtrl::Refresh() { Invalidate(nullptr); }

// ---- Scrolling -------------------------------------------------------------------------------------

void CGridCtrl::ClampScroll() {
    const SIZE client = ClientSize();
    const int maxX = std::max(0, TotalWidth() - FixedWidth() - std::max<int>(client.cx - FixedWidth(), 0));
    const int maxY = std::max(0, TotalHeight() - FixedHeight() - std::max<int>(client.cy - FixedHeight(), 0));
    m_scrollX = std::clamp(m_scrollX, 0, maxX);
    m_scrollY = std::clamp(m_scrollY, 0, maxY);
}

void CGridCtrl::ResetScrollBars() {
    if (!m_hWnd || m_bInScrollBars) {
        ClampScroll();
        return;
    }
    m_bInScrollBars = true;
    // Showing one bar narrows the room for the other: settle in two passes.
    for (int pass = 0; pass < 2; ++pass) {
        const SIZE client = ClientSize();
        const DWORD style = GetStyle();
        const int pageX = std::max<int>(client.cx - FixedWidth(), 0);
        const int pageY = std::max<int>(client.cy - FixedHeight(), 0);
        const int rangeX = TotalWidth() - FixedWidth();
        const int rangeY = TotalHeight() - FixedHeight();
        const bool wantH = rangeX > pageX;
        const bool wantV = rangeY > pageY;
        if (wantH != ((style & WS_HSCROLL) != 0)) ::ShowScrollBar(m_hWnd, SB_HORZ, wantH);
        if (wantV != ((style & WS_VSCROLL) != 0)) ::ShowScrollBar(m_hWnd, SB_VERT, wantV);
    }
    ClampScroll();
    const SIZE client = ClientSize();
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    si.nMin = 0;
    si.nMax = std::max(TotalWidth() - FixedWidth() - 1, 0);
    si.nPage = static_cast<UINT>(std::max<int>(client.cx - FixedWidth(), 0));
    si.nPos = m_scrollX;
    ::SetScrollInfo(m_hWnd, SB_HORZ, &si, TRUE);
    si.nMax = std::max(TotalHeight() - FixedHeight() - 1, 0);
    si.nPage = static_cast<UINT>(std::max<int>(client.cy - FixedHeight(), 0));
    si.nPos = m_scrollY;
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
    m_bInScrollBars = false;
}

void CGridCtrl::ScrollTo(int x, int y) {
    const int oldX = m_scrollX, oldY = m_scrollY;
    m_scrollX = x;
    m_scrollY = y;
    ClampScroll();
    if (oldX == m_scrollX && oldY == m_scrollY) return;
    if (m_hWnd) {
        ::SetScrollPos(m_hWnd, SB_HORZ, m_scrollX, TRUE);
        ::SetScrollPos(m_hWnd, SB_VERT, m_scrollY, TRUE);
    }
    if (m_pEdit) EndEdit(TRUE);
    Invalidate(nullptr);
    Notify(GVN_SCROLLED, -1, -1);
}

void CGridCtrl::OnScroll(int bar, UINT code) {
    const SIZE client = ClientSize();
    const bool vertical = bar == SB_VERT;
    int pos = vertical ? m_scrollY : m_scrollX;
    const int line = vertical ? m_nDefaultHeight : 20;
    const int page =
        vertical ? std::max<int>(client.cy - FixedHeight(), line) : std::max<int>(client.cx - FixedWidth(), line);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    ::GetScrollInfo(m_hWnd, bar, &si);
    switch (LOWORD(code)) {
    case SB_LINEUP: pos -= line; break;
    case SB_LINEDOWN: pos += line; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = si.nMax; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = static_cast<SHORT>(HIWORD(code)); break;
    default: return;
    }
    if (vertical)
        ScrollTo(m_scrollX, pos);
    else
        ScrollTo(pos, m_scrollY);
}

// ---- Painting ---------------------------------------------------------------------------------------

void CGridCtrl::DrawCell(CDC* dc, int row, int col, const RECT& rect) {
    const GridCell& cell = m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(col)];
    const bool fixed = row < m_nFixedRows || col < m_nFixedCols;
    COLORREF back, text;
    if (fixed) {
        back = Resolve(cell.backColour, m_crFixedBk);
        text = Resolve(cell.textColour, m_crFixedText);
    } else {
        const bool alternate = m_bAlternateRows && ((row - m_nFixedRows) % 2) == 1;
        back = Resolve(cell.backColour, alternate ? m_crAlternateBk : m_crBk);
        text = Resolve(cell.textColour, m_crText);
        if (m_selection.InRange(row, col) && m_focus != CCellID(row, col)) {
            back = ::GetSysColor(COLOR_HIGHLIGHT);
            text = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
        }
    }
    RECT r = rect;
    dc->FillSolidRect(&r, back);
    if (fixed) {
        RECT edge = r;
        ::DrawEdge(*dc, &edge, BDR_RAISEDINNER, BF_RECT);
    }
    // Grid lines at the right and bottom of every cell.
    CPen pen(PS_SOLID, 1, m_crGridLine);
    HGDIOBJ oldPen = dc->SelectObject(pen);
    dc->MoveTo(r.left, r.bottom - 1);
    dc->LineTo(r.right - 1, r.bottom - 1);
    dc->LineTo(r.right - 1, r.top - 1);
    dc->SelectObject(oldPen);
    if (!fixed && m_focus == CCellID(row, col)) {
        RECT f{r.left + 1, r.top + 1, r.right - 2, r.bottom - 2};
        HBRUSH frame = ::CreateSolidBrush(text);
        ::FrameRect(*dc, &f, frame);
        ::DeleteObject(frame);
    }
    if (cell.text.IsEmpty()) return;
    RECT t{r.left + kCellMargin, r.top + 1, r.right - kCellMargin - 1, r.bottom - 2};
    dc->SetTextColor(text);
    dc->SetBkMode(TRANSPARENT);
    UINT format = cell.formatSet ? cell.format : m_cols[static_cast<size_t>(col)].format;
    dc->DrawText(cell.text, &t, format | DT_NOPREFIX);
}

void CGridCtrl::OnDraw(CDC* dc) {
    const int saved = dc->SaveDC();
    // The border, then the client area at its place in the window.
    POINT clientOrigin{0, 0};
    if (m_hWnd) {
        RECT wr;
        ::GetWindowRect(m_hWnd, &wr);
        ::ClientToScreen(m_hWnd, &clientOrigin);
        clientOrigin.x -= wr.left;
        clientOrigin.y -= wr.top;
        if (GetStyle() & WS_BORDER) {
            RECT b{0, 0, wr.right - wr.left, wr.bottom - wr.top};
            HBRUSH frame = ::CreateSolidBrush(::GetSysColor(COLOR_WINDOWFRAME));
            ::FrameRect(*dc, &b, frame);
            ::DeleteObject(frame);
        }
    }
    dc->OffsetViewportOrg(clientOrigin.x, clientOrigin.y);
    DrawClient(dc);
    dc->RestoreDC(saved);
}

void CGridCtrl::HoldPicture(BOOL hold) {
    if (!hold) {
        if (m_heldPicture.DeleteObject()) Invalidate(nullptr);
        return;
    }
    if (IsPictureHeld()) return;
    const SIZE client = ClientSize();
    if (client.cx <= 0 || client.cy <= 0) return;
    CDC mem;
    mem.CreateCompatibleDC(nullptr);
    CBitmap picture;
    HDC screen = ::GetDC(nullptr);
    picture.CreateCompatibleBitmap(screen, client.cx, client.cy);
    ::ReleaseDC(nullptr, screen);
    if (!mem.GetSafeHdc() || !picture.GetSafeHandle()) return;
    HGDIOBJ old = mem.SelectObject(picture);
    DrawClient(&mem);
    mem.SelectObject(old);
    m_heldPicture.Attach(picture.Detach());
    m_heldSize = client;
}

void CGridCtrl::DrawClient(CDC* dc) {
    const SIZE client = ClientSize();
    if (IsPictureHeld()) {
        CDC mem;
        mem.CreateCompatibleDC(dc);
        HGDIOBJ old = mem.SelectObject(m_heldPicture);
        const RECT all{0, 0, client.cx, client.cy};
        dc->FillSolidRect(&all, m_crGridBk);
        dc->BitBlt(0, 0, std::min(client.cx, m_heldSize.cx), std::min(client.cy, m_heldSize.cy), &mem, 0, 0, SRCCOPY);
        mem.SelectObject(old);
        return;
    }
    const int saved = dc->SaveDC();
    ::IntersectClipRect(*dc, 0, 0, client.cx, client.cy);
    HGDIOBJ oldFont = dc->SelectObject(m_hFont ? static_cast<HGDIOBJ>(m_hFont) : GetStockObject(DEFAULT_GUI_FONT));
    const RECT all{0, 0, client.cx, client.cy};
    dc->FillSolidRect(&all, m_crGridBk);
    const int fixedW = FixedWidth(), fixedH = FixedHeight();
    // Four passes: scrolled cells, fixed rows, fixed columns, the corner.
    for (int pass = 0; pass < 4; ++pass) {
        const bool rowsFixed = pass == 1 || pass == 3;
        const bool colsFixed = pass == 2 || pass == 3;
        const int saveClip = dc->SaveDC();
        const RECT area{colsFixed ? 0 : fixedW, rowsFixed ? 0 : fixedH, colsFixed ? fixedW : client.cx,
                        rowsFixed ? fixedH : client.cy};
        if (area.right > area.left && area.bottom > area.top) {
            ::IntersectClipRect(*dc, area.left, area.top, area.right, area.bottom);
            const int r0 = rowsFixed ? 0 : m_nFixedRows, r1 = rowsFixed ? m_nFixedRows : GetRowCount();
            const int c0 = colsFixed ? 0 : m_nFixedCols, c1 = colsFixed ? m_nFixedCols : GetColumnCount();
            // Tops and lefts accumulate: no sum from the first row per cell.
            std::vector<int> lefts;
            for (int c = c0; c < c1; ++c) lefts.push_back(ColumnLeft(c));
            int top = RowTop(r0);
            for (int r = r0; r < r1; ++r) {
                const int bottom = top + GetRowHeight(r);
                const int rowTop = top;
                top = bottom;
                if (bottom <= area.top) continue;
                if (rowTop >= area.bottom) break;
                for (int c = c0; c < c1; ++c) {
                    const int left = lefts[static_cast<size_t>(c - c0)];
                    const RECT cell{left, rowTop, left + GetColumnWidth(c), bottom};
                    if (cell.right <= area.left) continue;
                    if (cell.left >= area.right) break;
                    DrawCell(dc, r, c, cell);
                }
            }
        }
        dc->RestoreDC(saveClip);
    }
    dc->SelectObject(oldFont);
    dc->RestoreDC(saved);
}

void CGridCtrl::DrawScrollBars(CDC* dc, const SCROLLINFO* horizontal, const SCROLLINFO* vertical) {
    if (!m_hWnd) return;
    RECT wr;
    ::GetWindowRect(m_hWnd, &wr);
    POINT o{0, 0};
    ::ClientToScreen(m_hWnd, &o);
    const SIZE client = ClientSize();
    const RECT c{o.x - wr.left, o.y - wr.top, o.x - wr.left + client.cx, o.y - wr.top + client.cy};
    const int cx = ::GetSystemMetrics(SM_CXVSCROLL), cy = ::GetSystemMetrics(SM_CYHSCROLL);
    auto bar = [&](RECT r, const SCROLLINFO* si, bool vert) {
        if (!si || si->nMax <= si->nMin || r.right <= r.left || r.bottom <= r.top) return;
        ::FillRect(*dc, &r, ::GetSysColorBrush(COLOR_SCROLLBAR));
        const int len = vert ? r.bottom - r.top : r.right - r.left;
        const int thick = vert ? r.right - r.left : r.bottom - r.top;
        const int arrow = std::min(thick, len / 2);
        RECT a1 = vert ? RECT{r.left, r.top, r.right, r.top + arrow} : RECT{r.left, r.top, r.left + arrow, r.bottom};
        RECT a2 =
            vert ? RECT{r.left, r.bottom - arrow, r.right, r.bottom} : RECT{r.right - arrow, r.top, r.right, r.bottom};
        ::DrawFrameControl(*dc, &a1, DFC_SCROLL, vert ? DFCS_SCROLLUP : DFCS_SCROLLLEFT);
        ::DrawFrameControl(*dc, &a2, DFC_SCROLL, vert ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT);
        const int span = si->nMax - si->nMin + 1;
        const int track = len - 2 * arrow;
        if (track <= 8) return;
        int thumb = si->nPage ? static_cast<int>(static_cast<long long>(track) * si->nPage / span) : thick;
        thumb = std::clamp(thumb, 8, track);
        const int range = span - std::max<int>(static_cast<int>(si->nPage), 1);
        const int at = range > 0 ? static_cast<int>(static_cast<long long>(track - thumb) *
                                                    std::clamp(si->nPos - si->nMin, 0, range) / range)
                                 : 0;
        RECT t = vert ? RECT{r.left, r.top + arrow + at, r.right, r.top + arrow + at + thumb}
                      : RECT{r.left + arrow + at, r.top, r.left + arrow + at + thumb, r.bottom};
        ::DrawFrameControl(*dc, &t, DFC_BUTTON, DFCS_BUTTONPUSH);
    };
    const DWORD style = GetStyle();
    if (style & WS_VSCROLL) bar(RECT{c.right, c.top, c.right + cx, c.bottom}, vertical, true);
    if (style & WS_HSCROLL) bar(RECT{c.left, c.bottom, c.right, c.bottom + cy}, horizontal, false);
    if ((style & WS_VSCROLL) && (style & WS_HSCROLL)) {
        const RECT corner{c.right, c.bottom, c.right + cx, c.bottom + cy};
        ::FillRect(*dc, &corner, ::GetSysColorBrush(COLOR_3DFACE));
    }
}

void CGridCtrl::OnPaint() {
    CPaintDC paint(this);
    RECT clip{};
    paint.GetClipBox(&clip);
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    const SIZE client = ClientSize();
    // Through a memory DC: the cells are drawn over each other's lines.
    CDC mem;
    mem.CreateCompatibleDC(&paint);
    CBitmap bmp;
    bmp.CreateCompatibleBitmap(paint, std::max<LONG>(client.cx, 1), std::max<LONG>(client.cy, 1));
    HGDIOBJ old = mem.SelectObject(bmp);
    DrawClient(&mem);
    paint.BitBlt(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, &mem, clip.left, clip.top,
                 SRCCOPY);
    mem.SelectObject(old);
}

// ---- Pointer and keys ----------------------------------------------------------------------------------

int CGridCtrl::DividerAt(POINT p, bool columns) const {
    if (columns) {
        if (p.y >= FixedHeight()) return -1;
        for (int c = 0; c < GetColumnCount(); ++c) {
            const int right = ColumnLeft(c) + GetColumnWidth(c);
            if (std::abs(p.x - right) <= kDividerSlack) return c;
        }
    } else {
        if (p.x >= FixedWidth()) return -1;
        for (int r = 0; r < GetRowCount(); ++r) {
            const int bottom = RowTop(r) + GetRowHeight(r);
            if (std::abs(p.y - bottom) <= kDividerSlack) return r;
        }
    }
    return -1;
}

// Focus and selection follow a click or a key; Shift extends from the anchor.
void CGridCtrl::MoveFocus(int row, int col, UINT keys) {
    if (!IsValid(row, col)) return;
    if (!m_bSelectable) {
        SetFocusCell(row, col);
        return;
    }
    if (Notify(GVN_SELCHANGING, row, col) < 0) return;
    if ((keys & MK_SHIFT) && m_anchor.IsValid()) {
        m_selection = CCellRange(std::min(m_anchor.row, row), std::min(m_anchor.col, col), std::max(m_anchor.row, row),
                                 std::max(m_anchor.col, col));
    } else {
        m_anchor = CCellID(row, col);
        m_selection = CCellRange(row, col, row, col);
    }
    m_focus = CCellID(row, col);
    EnsureVisible(row, col);
    Invalidate(nullptr);
    Notify(GVN_SELCHANGED, row, col);
}

void CGridCtrl::OnLButtonDown(UINT keys, POINT p) {
    if (m_pEdit) EndEdit(TRUE);
    if (::GetFocus() != m_hWnd) ::SetFocus(m_hWnd);
    const int sizeCol = m_bColumnResize ? DividerAt(p, true) : -1;
    const int sizeRow = sizeCol < 0 && m_bRowResize ? DividerAt(p, false) : -1;
    if (sizeCol >= 0 || sizeRow >= 0) {
        m_mouseMode = sizeCol >= 0 ? GRID_MOUSE_SIZING_COLUMN : GRID_MOUSE_SIZING_ROW;
        m_sizingIndex = sizeCol >= 0 ? sizeCol : sizeRow;
        m_sizingStart = sizeCol >= 0 ? ColumnLeft(sizeCol) : RowTop(sizeRow);
        ::SetCapture(m_hWnd);
        return;
    }
    const CCellID cell = GetCellFromPt(p);
    if (!cell.IsValid()) return;
    ::SetCapture(m_hWnd);
    if (cell.row < m_nFixedRows && cell.col >= m_nFixedCols && GetRowCount() > m_nFixedRows) {
        // A heading selects its column.
        m_mouseMode = GRID_MOUSE_SELECTING_COLUMNS;
        MoveFocus(m_nFixedRows, cell.col, 0);
        if (m_bSelectable) SetSelectedRange(m_nFixedRows, cell.col, GetRowCount() - 1, cell.col);
    } else if (cell.col < m_nFixedCols && cell.row >= m_nFixedRows && GetColumnCount() > m_nFixedCols) {
        m_mouseMode = GRID_MOUSE_SELECTING_ROWS;
        MoveFocus(cell.row, m_nFixedCols, 0);
        if (m_bSelectable) SetSelectedRange(cell.row, m_nFixedCols, cell.row, GetColumnCount() - 1);
    } else if (cell.row >= m_nFixedRows && cell.col >= m_nFixedCols) {
        m_mouseMode = GRID_MOUSE_SELECTING_CELLS;
        MoveFocus(cell.row, cell.col, keys);
    }
}

void CGridCtrl::OnMouseMove(UINT, POINT p) {
    switch (m_mouseMode) {
    case GRID_MOUSE_SIZING_COLUMN: {
        const int w = std::max<int>(p.x - m_sizingStart, 0);
        if (w != GetColumnWidth(m_sizingIndex)) {
            SetColumnWidth(m_sizingIndex, w);
            SetColumnAutoSize(m_sizingIndex, FALSE);
            ResetScrollBars();
            Invalidate(nullptr);
        }
        break;
    }
    case GRID_MOUSE_SIZING_ROW: {
        const int h = std::max<int>(p.y - m_sizingStart, 1);
        if (h != GetRowHeight(m_sizingIndex)) {
            SetRowHeight(m_sizingIndex, h);
            ResetScrollBars();
            Invalidate(nullptr);
        }
        break;
    }
    case GRID_MOUSE_SELECTING_CELLS: {
        const CCellID cell = GetCellFromPt(p);
        if (cell.IsValid() && cell.row >= m_nFixedRows && cell.col >= m_nFixedCols && cell != m_focus && m_bSelectable)
            MoveFocus(cell.row, cell.col, MK_SHIFT);
        break;
    }
    default: break;
    }
}

void CGridCtrl::OnLButtonUp(UINT, POINT) {
    m_mouseMode = GRID_MOUSE_NOTHING;
    m_sizingIndex = -1;
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
}

void CGridCtrl::OnLButtonDblClk(UINT, POINT p) {
    const CCellID cell = GetCellFromPt(p);
    if (cell.IsValid() && cell.row >= m_nFixedRows && cell.col >= m_nFixedCols) BeginEdit(cell.row, cell.col, 0, FALSE);
}

bool CGridCtrl::OnKeyDown(UINT key) {
    if (!m_focus.IsValid()) {
        if (key != VK_DOWN && key != VK_RIGHT && key != VK_HOME) return false;
        if (GetRowCount() > m_nFixedRows && GetColumnCount() > m_nFixedCols) MoveFocus(m_nFixedRows, m_nFixedCols, 0);
        return true;
    }
    const UINT keys = ::GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0;
    int row = m_focus.row, col = m_focus.col;
    const int page = std::max(1, (ClientSize().cy - FixedHeight()) / std::max(m_nDefaultHeight, 1));
    switch (key) {
    case VK_UP: --row; break;
    case VK_DOWN: ++row; break;
    case VK_LEFT: --col; break;
    case VK_RIGHT: ++col; break;
    case VK_PRIOR: row -= page; break;
    case VK_NEXT: row += page; break;
    case VK_HOME: col = m_nFixedCols; break;
    case VK_END: col = GetColumnCount() - 1; break;
    case VK_F2:
    case VK_RETURN: BeginEdit(row, col, 0, TRUE); return true;
    default: return false;
    }
    row = std::clamp(row, m_nFixedRows, GetRowCount() - 1);
    col = std::clamp(col, m_nFixedCols, GetColumnCount() - 1);
    if (CCellID(row, col) != m_focus) MoveFocus(row, col, keys);
    return true;
}

bool CGridCtrl::IsOwnersKey(UINT key, LPARAM lParam) {
    // What the owner posts on to the grid (lParam -1) stops here.
    if (lParam == -1) return false;
    if ((key >= VK_F1 && key <= VK_F12) || key == VK_INSERT || key == VK_DELETE) return true;
    return ::GetKeyState(VK_CONTROL) < 0 && key != VK_CONTROL && key != VK_LCONTROL && key != VK_RCONTROL &&
           key != VK_SHIFT && key != VK_LSHIFT && key != VK_RSHIFT;
}

void CGridCtrl::OnChar(UINT ch, LPARAM lParam) {
    if (ch == VK_TAB) {
        // Tab walks the cells of a row; where it can go no further, the
        // operator leaves the grid, as Tab does between a screen's objects.
        // Not for a Tab its owner posted on (lParam -1): the owner moves on
        // by itself.
        const bool backwards = ::GetKeyState(VK_SHIFT) < 0;
        const CCellID was = m_focus;
        if (was.IsValid()) OnKeyDown(backwards ? VK_LEFT : VK_RIGHT);
        if (m_focus == was && lParam != -1 && m_pOwner) m_pOwner->OnGridTabOut(backwards);
        return;
    }
    if (!m_focus.IsValid()) return;
    // A printable character opens the editor with it.
    if (ch >= 0x20) BeginEdit(m_focus.row, m_focus.col, ch, TRUE);
}

// ---- In-place editing ---------------------------------------------------------------------------------

BOOL CGridCtrl::BeginEdit(int row, int col, UINT firstChar, BOOL byKey) {
    if (m_pEdit || !m_hWnd || !IsCellEditable(row, col) || row < m_nFixedRows || col < m_nFixedCols) return FALSE;
    EnsureVisible(row, col);
    if (Notify(GVN_BEGINLABELEDIT, row, col, byKey, firstChar) < 0) return FALSE;
    RECT r;
    GetCellRect(row, col, &r);
    auto* edit = new CGridEdit;
    if (!edit->Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, r, this, 1)) {
        delete edit;
        return FALSE;
    }
    m_pEdit = edit;
    m_editCell = CCellID(row, col);
    edit->SetFont(m_hFont ? m_hFont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    CString text = GetItemText(row, col);
    if (firstChar) text = CString(static_cast<char16_t>(firstChar));
    edit->SetWindowText(text);
    ::SendMessageW(edit->m_hWnd, EM_SETSEL, static_cast<WPARAM>(text.GetLength()), text.GetLength());
    edit->SetFocus();
    return TRUE;
}

void CGridCtrl::EndEdit(BOOL commit) {
    if (!m_pEdit) return;
    CWnd* edit = m_pEdit;
    m_pEdit = nullptr;
    CString text;
    if (edit->m_hWnd) edit->GetWindowText(text);
    const CCellID cell = m_editCell;
    m_editCell = CCellID();
    const bool hadFocus = edit->m_hWnd && ::GetFocus() == edit->m_hWnd;
    if (edit->m_hWnd) edit->DestroyWindow();
    delete edit;
    if (hadFocus && m_hWnd) ::SetFocus(m_hWnd);
    if (!commit || !IsValid(cell.row, cell.col)) return;
    if (Notify(GVN_ENDLABELEDIT, cell.row, cell.col) < 0) return;
    if (text == GetItemText(cell.row, cell.col)) return;
    SetItemText(cell.row, cell.col, text);
    SetModified(TRUE, cell.row, cell.col);
    RedrawCell(cell.row, cell.col);
    Notify(GVN_CONTENTCHANGED, cell.row, cell.col);
}

// ---- Messages ---------------------------------------------------------------------------------------------

LRESULT CGridCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const POINT p{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
    switch (message) {
    case WM_PAINT: OnPaint(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
        if (m_pEdit) EndEdit(TRUE);
        ResetScrollBars();
        Invalidate(nullptr);
        return 0;
    case WM_SETFONT: {
        const bool changed = m_hFont != reinterpret_cast<HFONT>(wParam);
        m_hFont = reinterpret_cast<HFONT>(wParam);
        // Columns sized to their text grow to hold it in the new font (none
        // shrinks: a stretched or wider column keeps its width).
        if (changed) {
            for (int c = 0; c < GetColumnCount(); ++c) {
                if (!m_cols[static_cast<size_t>(c)].autoSize) continue;
                const int width = m_cols[static_cast<size_t>(c)].width;
                AutoSizeColumn(c);
                m_cols[static_cast<size_t>(c)].width = std::max(width, m_cols[static_cast<size_t>(c)].width);
            }
            ResetScrollBars();
        }
        if (lParam) Invalidate(nullptr);
        return 0;
    }
    case WM_GETFONT: return reinterpret_cast<LRESULT>(m_hFont);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_HSCROLL: OnScroll(SB_HORZ, static_cast<UINT>(wParam)); return 0;
    case WM_VSCROLL: OnScroll(SB_VERT, static_cast<UINT>(wParam)); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_CHAR:
        // Disabled (while its owner loads): forwarded input does nothing either.
        if (!::IsWindowEnabled(m_hWnd)) return 0;
        break;
    default: break;
    }
    switch (message) {
    case WM_MOUSEWHEEL: {
        const int delta = static_cast<SHORT>(HIWORD(wParam));
        ScrollTo(m_scrollX, m_scrollY - delta / 120 * 3 * m_nDefaultHeight);
        return 0;
    }
    case WM_LBUTTONDOWN: OnLButtonDown(static_cast<UINT>(wParam), p); return 0;
    case WM_LBUTTONUP: OnLButtonUp(static_cast<UINT>(wParam), p); return 0;
    case WM_MOUSEMOVE: OnMouseMove(static_cast<UINT>(wParam), p); return 0;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(static_cast<UINT>(wParam), p); return 0;
    case WM_CANCELMODE:
        OnLButtonUp(0, p);
        if (m_pEdit) EndEdit(FALSE);
        break;
    // The screen the grid lies on takes the keys the grid has no use for,
    // as it does while it has the focus itself: its owner's Save, Refresh,
    // Insert and Delete keys work while the grid has the focus.
    case WM_KEYDOWN:
        if (!OnKeyDown(static_cast<UINT>(wParam)) && IsOwnersKey(static_cast<UINT>(wParam), lParam))
            if (HWND parent = ::GetParent(m_hWnd)) ::SendMessageW(parent, message, wParam, lParam);
        return 0;
    case WM_KEYUP:
        if (IsOwnersKey(static_cast<UINT>(wParam), lParam))
            if (HWND parent = ::GetParent(m_hWnd)) ::SendMessageW(parent, message, wParam, lParam);
        return 0;
    case WM_CHAR: OnChar(static_cast<UINT>(wParam), lParam); return 0;
    case WM_SETFOCUS:
        if (m_pOwner) m_pOwner->OnGridSetFocus();
        break;
    case WM_KILLFOCUS:
        if (m_pOwner) m_pOwner->OnGridKillFocus();
        break;
    case WM_DESTROY:
        if (m_pEdit) EndEdit(FALSE);
        if (m_pOwner) m_pOwner->OnGridDestroy();
        break;
    default:
        if (message == kEndEditMessage) {
            EndEdit(static_cast<BOOL>(wParam));
            return 0;
        }
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
