// CScrollView: the scroll sizes, the bars of the view's window, scrolling
// by line, page, thumb and wheel, and the drawing offset.
#include "platform/platform.h"

#include "platform/ui/ScrollView.h"

// Scrolls a drawing larger than its window by keeping one position, m_pos, in pixels. Bar messages
// and the wheel work out a target and pass it to ScrollToPosition, which clamps it, stores it,
// updates both bars and has the window repainted. OnPrepareDC then shifts the drawing by that
// position. UpdateBars runs when the window or the drawing changes size; it shows or hides the
// bars and brings m_pos back within bounds.
IMPLEMENT_DYNAMIC(CScrollView, CView)

BEGIN_MESSAGE_MAP(CScrollView, CView)
ON_WM_SIZE()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

CScrollView::CScrollView() = default;

void CScrollView::SetScrollSizes(int mode, SIZE total, const SIZE& page, const SIZE& line) {
    m_nMapMode = mode;
    m_totalLog = total;
    // A total of 1000 gives a page of 100 and a line of 10. A line is at least 1, so a small
    // drawing still scrolls.
    m_pageDev = CSize(page.cx ? page.cx : total.cx / 10, page.cy ? page.cy : total.cy / 10);
    m_lineDev = CSize(line.cx ? line.cx : std::max<LONG>(m_pageDev.cx / 10, 1),
                      line.cy ? line.cy : std::max<LONG>(m_pageDev.cy / 10, 1));
    // Before the window exists the sizes are only stored; OnSize applies them later.
    if (m_hWnd) UpdateBars();
}

void CScrollView::UpdateBars() {
    CRect c;
    GetClientRect(&c);
    const bool h = m_totalLog.cx > c.Width(), v = m_totalLog.cy > c.Height();
    ModifyStyle(h ? 0 : WS_HSCROLL, h ? WS_HSCROLL : 0, SWP_FRAMECHANGED);
    ModifyStyle(v ? 0 : WS_VSCROLL, v ? WS_VSCROLL : 0, SWP_FRAMECHANGED);
    // Read again because showing or hiding a bar changes the client area.
    GetClientRect(&c);
    // The position stays where the whole drawing still fills the window.
    m_pos.x = std::max<LONG>(0, std::min<LONG>(m_pos.x, m_totalLog.cx - c.Width()));
    // The outer max covers a drawing smaller than the window: 300 in 400 would give -100 and
    // becomes 0.
    m_pos.y = std::max<LONG>(0, std::min<LONG>(m_pos.y, m_totalLog.cy - c.Height()));
    // The range ends at the last pixel and the page is the window's size, so the bar stops where
    // m_pos does: total 1000 and width 300 give 999 - 299 = 700.
    SCROLLINFO si{sizeof(si),
                  SIF_RANGE | SIF_PAGE | SIF_POS,
                  0,
                  std::max<int>(m_totalLog.cx - 1, 0),
                  static_cast<UINT>(c.Width()),
                  m_pos.x,
                  0};
    ::SetScrollInfo(m_hWnd, SB_HORZ, &si, TRUE);
    si = SCROLLINFO{sizeof(si),
                    SIF_RANGE | SIF_PAGE | SIF_POS,
                    0,
                    std::max<int>(m_totalLog.cy - 1, 0),
                    static_cast<UINT>(c.Height()),
                    m_pos.y,
                    0};
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
}

void CScrollView::ScrollToPosition(POINT pt) {
    CRect c;
    GetClientRect(&c);
    pt.x = std::max<LONG>(0, std::min<LONG>(pt.x, m_totalLog.cx - c.Width()));
    pt.y = std::max<LONG>(0, std::min<LONG>(pt.y, m_totalLog.cy - c.Height()));
    if (pt.x == m_pos.x && pt.y == m_pos.y) return;
    // Old minus new: scrolling down by 30 gives a dy of -30, which moves child windows up.
    const int dx = m_pos.x - pt.x, dy = m_pos.y - pt.y;
    // Stored before ScrollWindow, since the repaint that follows takes its offset from m_pos.
    m_pos = pt;
    ::SetScrollPos(m_hWnd, SB_HORZ, m_pos.x, TRUE);
    ::SetScrollPos(m_hWnd, SB_VERT, m_pos.y, TRUE);
    ::ScrollWindow(m_hWnd, dx, dy, nullptr, nullptr);
}

void CScrollView::OnPrepareDC(CDC* dc, void* info) {
    // The negative origin brings the scrolled part into view: at position 0, 200 the drawing's row
    // 200 appears at the window's top.
    dc->SetViewportOrg(-m_pos.x, -m_pos.y);
    CView::OnPrepareDC(dc, info);
}

void CScrollView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    UpdateBars();
}

void CScrollView::Scroll(int bar, UINT code, UINT thumb) {
    CPoint p = m_pos;
    // Refers into the copy p, not m_pos; ScrollToPosition compares the two and would see no change
    // if m_pos were altered here.
    LONG& v = bar == SB_HORZ ? p.x : p.y;
    const LONG line = bar == SB_HORZ ? m_lineDev.cx : m_lineDev.cy;
    const LONG page = bar == SB_HORZ ? m_pageDev.cx : m_pageDev.cy;
    switch (code) {
    case SB_LINEUP: v -= line; break;
    case SB_LINEDOWN: v += line; break;
    case SB_PAGEUP: v -= page; break;
    case SB_PAGEDOWN: v += page; break;
    case SB_TOP: v = 0; break;
    // Deliberately past the end; ScrollToPosition cuts it back to the total less the window's
    // size.
    case SB_BOTTOM: v = bar == SB_HORZ ? m_totalLog.cx : m_totalLog.cy; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: v = static_cast<LONG>(thumb); break;
    // Codes that move nothing, such as SB_ENDSCROLL, end here.
    default: return;
    }
    ScrollToPosition(p);
}

void CScrollView::OnHScroll(UINT code, UINT pos, CScrollBar*) { Scroll(SB_HORZ, code, pos); }
void CScrollView::OnVScroll(UINT code, UINT pos, CScrollBar*) { Scroll(SB_VERT, code, pos); }

// A positive delta scrolls towards the top: with a line of 10, a delta of 240 lowers the position
// by 60, and ScrollToPosition stops it at 0.
BOOL CScrollView::OnMouseWheel(UINT, short delta, CPoint) {
    // One notch (120) scrolls three lines.
    ScrollToPosition(CPoint(m_pos.x, m_pos.y - delta / 120 * 3 * m_lineDev.cy));
    return TRUE;
}
