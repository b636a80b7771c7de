// CStatusBar: panes, their layout and their drawing.
#include "platform/platform.h"

#include "platform/ui/StatusBar.h"

// Keeps a row of panes and draws them in a bar at the bottom of its parent. SetIndicators builds
// the panes, SetPaneInfo and SetPaneText change them, and both OnPaint and GetItemRect take their
// rectangles from Layout, so the drawn and the reported places agree. Rectangles are not stored
// but worked out anew from the client area and the pane widths.
IMPLEMENT_DYNAMIC(CStatusBar, CWnd)

BEGIN_MESSAGE_MAP(CStatusBar, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CStatusBar::CStatusBar() = default;

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
    if (!parent) return FALSE;
    CRect pc;
    parent->GetClientRect(&pc);
    const int h = CalcHeight();
    // Panes answer a double tap, as the platform's status bar does.
    LPCTSTR cls = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                      reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1)));
    // CBRS_BOTTOM is masked off so that the window does not carry its bit as a style. With a
    // parent 300 high and a bar 19 high, the top is at 281.
    return CreateEx(0, cls, u"", (style & ~CBRS_BOTTOM) | WS_CHILD, CRect(0, pc.bottom - h, pc.right, pc.bottom),
                    parent, id);
}

int CStatusBar::CalcHeight() const {
    HDC dc = ::GetDC(nullptr);
    // Create asks for the height before the window exists, when there is no window font to read,
    // so the stock font stands in.
    HGDIOBJ old = ::SelectObject(dc, m_hWnd && GetFont() ? GetFont() : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    // A font 16 high gives a bar of 22; one 10 high counts as 13 and gives 19.
    return std::max<int>(tm.tmHeight, 13) + 6;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
    if (count < 0 || (count && !ids)) return FALSE;
    // The old panes go with their texts and any settings from SetPaneInfo; a count of 0 leaves the
    // bar empty.
    m_panes.clear();
    for (int i = 0; i < count; ++i) {
        Pane p;
        p.id = ids[i];
        p.style = ids[i] == ID_SEPARATOR ? SBPS_STRETCH | SBPS_NOBORDERS : SBPS_NORMAL;
        p.width = ids[i] == ID_SEPARATOR ? 0 : 60;
        m_panes.push_back(p);
    }
    if (m_hWnd) Invalidate();
    return TRUE;
}

int CStatusBar::CommandToIndex(UINT id) const {
    for (size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i].id == id) return static_cast<int>(i);
    return -1;
}

// The 0 for an index out of range is also ID_SEPARATOR, so the result alone does not tell the two
// apart.
UINT CStatusBar::GetItemID(int i) const { return i >= 0 && i < GetCount() ? m_panes[static_cast<size_t>(i)].id : 0; }

// Fixed panes take their widths from the right; the stretching pane takes
// what is left.
void CStatusBar::Layout(std::vector<CRect>& rects) const {
    CRect c;
    GetClientRect(&c);
    rects.assign(m_panes.size(), CRect());
    int fixed = 0;
    for (const Pane& p : m_panes)
        if (!(p.style & SBPS_STRETCH)) fixed += p.width + 6;
    int x = 2;
    // The 6 added to a fixed pane is 4 inside its rectangle and 2 of gap. In a client 400 wide
    // with a separator and two panes of 60, fixed is 132 and stretch 264: the panes span 2 to 266,
    // 268 to 332 and 334 to 398.
    const int stretch = std::max(0, c.Width() - 4 - fixed);
    for (size_t i = 0; i < m_panes.size(); ++i) {
        const int w = (m_panes[i].style & SBPS_STRETCH) ? stretch : m_panes[i].width + 4;
        rects[i] = CRect(x, 2, x + w, c.bottom - 1);
        x += w + 2;
    }
}

void CStatusBar::GetItemRect(int i, LPRECT r) const {
    std::vector<CRect> rects;
    Layout(rects);
    *r = i >= 0 && i < GetCount() ? rects[static_cast<size_t>(i)] : CRect();
}

void CStatusBar::GetPaneInfo(int i, UINT& id, UINT& style, int& width) const {
    // A bad index leaves the caller's three variables as they were, so set them beforehand.
    if (i < 0 || i >= GetCount()) return;
    id = m_panes[static_cast<size_t>(i)].id;
    style = m_panes[static_cast<size_t>(i)].style;
    width = m_panes[static_cast<size_t>(i)].width;
}

void CStatusBar::SetPaneInfo(int i, UINT id, UINT style, int width) {
    if (i < 0 || i >= GetCount()) return;
    // The new pane is built with a copy of the old text before it is assigned, so the text
    // survives.
    m_panes[static_cast<size_t>(i)] = Pane{id, style, width, m_panes[static_cast<size_t>(i)].text};
    if (m_hWnd) Invalidate();
}

CString CStatusBar::GetPaneText(int i) const {
    return i >= 0 && i < GetCount() ? m_panes[static_cast<size_t>(i)].text : CString();
}

BOOL CStatusBar::SetPaneText(int i, LPCTSTR text, BOOL update) {
    if (i < 0 || i >= GetCount()) return FALSE;
    const CString t(text ? text : u"");
    // An equal text causes no repaint, even when the earlier call stored it with update off.
    if (m_panes[static_cast<size_t>(i)].text == t) return TRUE;
    m_panes[static_cast<size_t>(i)].text = t;
    if (update && m_hWnd) {
        CRect r;
        GetItemRect(i, &r);
        InvalidateRect(&r, TRUE);
    }
    return TRUE;
}

void CStatusBar::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CStatusBar::OnEraseBkgnd(CDC* dc) {
    CRect c;
    GetClientRect(&c);
    dc->FillRect(&c, GetSysColorBrush(COLOR_BTNFACE));
    return TRUE;
}

void CStatusBar::OnPaint() {
    CPaintDC dc(this);
    std::vector<CRect> rects;
    Layout(rects);
    HGDIOBJ old = dc.SelectObject(GetFont() ? static_cast<HGDIOBJ>(GetFont()) : GetStockObject(DEFAULT_GUI_FONT));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
    for (size_t i = 0; i < m_panes.size(); ++i) {
        CRect r = rects[i];
        const Pane& p = m_panes[i];
        // BF_ADJUST shrinks r to the inside of the edge, so neither the text nor an owner's
        // drawing starts on the border.
        if (!(p.style & SBPS_NOBORDERS))
            ::DrawEdge(dc, &r, (p.style & SBPS_POPOUT) ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
        if (p.style & SBT_OWNERDRAW) {
            DRAWITEMSTRUCT di{
                0, static_cast<UINT>(GetDlgCtrlID()), static_cast<UINT>(i), ODA_DRAWENTIRE, 0, m_hWnd, dc.m_hDC, r, 0};
            // The item id passed on is the pane's index, not its command id. The continue skips
            // the pane's text, which DrawItem must draw if it is wanted.
            DrawItem(&di);
            continue;
        }
        r.DeflateRect(2, 0);
        // A text longer than its pane ends in "...", so that the cut shows.
        if (!(p.style & SBPS_DISABLED))
            dc.DrawText(p.text, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    dc.SelectObject(old);
}
