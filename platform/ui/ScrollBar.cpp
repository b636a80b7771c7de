// Scroll bars: the scroll-bar control and the bars of windows with
// WS_HSCROLL / WS_VSCROLL (range, page and position, drawn in the frame),
// and ScrollWindow.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"

#include <map>

namespace plat::ui {
namespace {

// Keeps range, page and position for each window and bar in one map, shared by scroll-bar controls
// (SB_CTL) and the bars in window frames. Changes go through SetScrollInfo, which clamps the
// position and asks for a repaint; painting and the getters read a copy through Get. A click in
// ScrollBarProc does not move the bar: it sends WM_HSCROLL or WM_VSCROLL to the parent, which is
// expected to set the new position. ScrollWindow is separate, moving child windows and
// invalidating the contents.
struct Bar {
    int min = 0, max = 100;
    UINT page = 0;
    int pos = 0;
    int track = 0;
};

// The bars of windows, by window and bar; dropped with the window.
std::mutex g_barsLock;
// SetScrollInfo adds an entry at its first call for a bar; reading adds none. Entries must go with
// their window, or a later window given the same handle would start with the old values.
std::map<std::pair<HWND, int>, Bar> g_bars;

// The highest position is the one that shows the last full page: 0..99 with a page of 10 stops at
// 90. Pages of 0 and 1 both allow the maximum itself.
int Clamp(const Bar& b, int pos) {
    const int top = b.max - std::max<int>(static_cast<int>(b.page) - 1, 0);
    return std::max(b.min, std::min(pos, std::max(top, b.min)));
}

HWND BarOwner(HWND h, int bar) { return bar == SB_CTL ? h : h; }

// A control's bar is its client area, while a window's own bars lie in the frame, which an
// ordinary invalidation does not reach.
void Redraw(HWND h, int bar) {
    if (bar == SB_CTL)
        InvalidateRect(h, nullptr, TRUE);
    else
        RedrawWindow(h, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
}

void PaintBar(HDC dc, RECT r, const Bar& b, bool vertical, bool enabled) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_SCROLLBAR));
    const int len = vertical ? r.bottom - r.top : r.right - r.left;
    const int thick = vertical ? r.right - r.left : r.bottom - r.top;
    // The arrows are square until the bar gets too short, then each takes half: length 20 and
    // thickness 16 give arrows of 10.
    const int arrow = std::min(thick, len / 2);
    RECT a1 = vertical ? RECT{r.left, r.top, r.right, r.top + arrow} : RECT{r.left, r.top, r.left + arrow, r.bottom};
    RECT a2 =
        vertical ? RECT{r.left, r.bottom - arrow, r.right, r.bottom} : RECT{r.right - arrow, r.top, r.right, r.bottom};
    const UINT off = enabled ? 0u : DFCS_INACTIVE;
    DrawFrameControl(dc, &a1, DFC_SCROLL, (vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | off);
    DrawFrameControl(dc, &a2, DFC_SCROLL, (vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | off);
    // Both limits are valid positions, so 0..99 spans 100.
    const int span = b.max - b.min + 1;
    const int track = len - 2 * arrow;
    // A disabled bar, or one with no room for the smallest thumb, shows only its arrows.
    if (!enabled || span <= 0 || track <= 8) return;
    // The thumb covers the page's share of the track: 25 of 100 on a track of 200 gives 50.
    // Without a page it is as long as the bar is thick. The 64-bit product avoids overflow.
    int thumb = b.page ? static_cast<int>(static_cast<long long>(track) * b.page / span) : thick;
    thumb = std::max(8, std::min(thumb, track));
    // Counts the steps the thumb can travel, matching the limit in Clamp. With span 100, page 25,
    // track 200 and thumb 50, position 30 lies 150 * 30 / 75 = 60 pixels along, and position 75
    // ends flush with the track. A page covering everything gives 0 and keeps the thumb at the
    // start.
    const int range = span - std::max<int>(static_cast<int>(b.page), 1);
    const int at = range > 0 ? static_cast<int>(static_cast<long long>(track - thumb) * (b.pos - b.min) / range) : 0;
    RECT t = vertical ? RECT{r.left, r.top + arrow + at, r.right, r.top + arrow + at + thumb}
                      : RECT{r.left + arrow + at, r.top, r.left + arrow + at + thumb, r.bottom};
    DrawFrameControl(dc, &t, DFC_BUTTON, DFCS_BUTTONPUSH);
}

Bar Get(HWND h, int bar) {
    std::lock_guard<std::mutex> g(g_barsLock);
    auto it = g_bars.find({BarOwner(h, bar), bar});
    return it == g_bars.end() ? Bar{} : it->second;
}

}  // namespace

// Draws the window's own scroll bars in its frame (called by the frame
// painting).
void PaintWindowScrollBars(HWND h, HDC windowDC, const RECT& client, DWORD style) {
    // The bars go just outside the client rectangle, which must be in the coordinates of windowDC.
    // When both are shown, neither paints the corner between them.
    const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    if (style & WS_VSCROLL)
        PaintBar(windowDC, RECT{client.right, client.top, client.right + cx, client.bottom}, Get(h, SB_VERT), true,
                 true);
    if (style & WS_HSCROLL)
        PaintBar(windowDC, RECT{client.left, client.bottom, client.right, client.bottom + cy}, Get(h, SB_HORZ), false,
                 true);
}

void ForgetScrollBars(HWND h) {
    std::lock_guard<std::mutex> g(g_barsLock);
    // One window can have several entries, so the whole map is walked; erase returns the next
    // element, which keeps the iterator valid.
    for (auto it = g_bars.begin(); it != g_bars.end();) it = it->first.first == h ? g_bars.erase(it) : std::next(it);
}

LRESULT CALLBACK ScrollBarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    const bool vertical = (GetWindowLongW(h, GWL_STYLE) & SBS_VERT) != 0;
    switch (m) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        if (dc) PaintBar(dc, r, Get(h, SB_CTL), vertical, IsWindowEnabled(h) != FALSE);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_NCDESTROY: ForgetScrollBars(h); return 0;
    // A second press in time comes as a double click: it steps again.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // A click on the first or last third pages; the arrows step.
        RECT r;
        GetClientRect(h, &r);
        const int p = vertical ? static_cast<SHORT>(HIWORD(l)) : static_cast<SHORT>(LOWORD(l));
        const int len = vertical ? r.bottom : r.right;
        const int thick = vertical ? r.right : r.bottom;
        WORD code;
        // On a bar 200 long and 16 thick, 0 to 15 steps up, 184 and beyond steps down, 16 to 99
        // pages up and 100 to 183 pages down. The thumb's place plays no part.
        if (p < thick)
            code = SB_LINEUP;
        else if (p >= len - thick)
            code = SB_LINEDOWN;
        else
            code = p < len / 2 ? SB_PAGEUP : SB_PAGEDOWN;
        HWND parent = GetParent(h);
        if (parent)
            SendMessageW(parent, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(h));
        // Each click is one finished action, so the end message follows at once without waiting
        // for the button to be released.
        if (parent)
            SendMessageW(parent, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0),
                         reinterpret_cast<LPARAM>(h));
        return 0;
    }
    case SBM_SETPOS: return SetScrollPos(h, SB_CTL, static_cast<int>(w), l != 0);
    case SBM_GETPOS: return GetScrollPos(h, SB_CTL);
    case SBM_SETRANGE: SetScrollRange(h, SB_CTL, static_cast<int>(w), static_cast<int>(l), FALSE); return 0;
    case SBM_GETRANGE: return GetScrollRange(h, SB_CTL, reinterpret_cast<LPINT>(w), reinterpret_cast<LPINT>(l));
    case SBM_SETSCROLLINFO: return SetScrollInfo(h, SB_CTL, reinterpret_cast<LPCSCROLLINFO>(l), w != 0);
    case SBM_GETSCROLLINFO: return GetScrollInfo(h, SB_CTL, reinterpret_cast<LPSCROLLINFO>(l));
    default: return DefWindowProcW(h, m, w, l);
    }
}

}  // namespace plat::ui

using namespace plat::ui;

int SetScrollInfo(HWND h, int bar, LPCSCROLLINFO si, BOOL redraw) {
    if (!si || !IsWindow(h) || bar < SB_HORZ || bar > SB_CTL) return 0;
    int pos;
    {
        std::lock_guard<std::mutex> g(g_barsLock);
        Bar& b = g_bars[{h, bar}];
        // The order matters: the page is limited by the new range, and the position by both. For
        // 0..99 a page of 500 becomes 100.
        if (si->fMask & SIF_RANGE) {
            b.min = si->nMin;
            b.max = std::max(si->nMin, si->nMax);
        }
        if (si->fMask & SIF_PAGE) b.page = std::min<UINT>(si->nPage, static_cast<UINT>(b.max - b.min + 1));
        if (si->fMask & SIF_POS) b.pos = si->nPos;
        // Clamped even when no position was given, since a new range or page can leave the old one
        // too high: 95 in 0..99 becomes 90 once the page is 10.
        b.pos = Clamp(b, b.pos);
        pos = b.pos;
    }
    // Done after the lock is released, because painting takes the same mutex in Get.
    if (redraw) Redraw(h, bar);
    return pos;
}

BOOL GetScrollInfo(HWND h, int bar, LPSCROLLINFO si) {
    if (!si || !IsWindow(h)) return FALSE;
    const Bar b = Get(h, bar);
    if (si->fMask & SIF_RANGE) {
        si->nMin = b.min;
        si->nMax = b.max;
    }
    if (si->fMask & SIF_PAGE) si->nPage = b.page;
    if (si->fMask & SIF_POS) si->nPos = b.pos;
    if (si->fMask & SIF_TRACKPOS) si->nTrackPos = b.track;
    return TRUE;
}

// Returns the old position, unlike SetScrollInfo, which returns the new one after clamping.
int SetScrollPos(HWND h, int bar, int pos, BOOL redraw) {
    const int old = GetScrollPos(h, bar);
    SCROLLINFO si{sizeof(si), SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(h, bar, &si, redraw);
    return old;
}

int GetScrollPos(HWND h, int bar) { return Get(h, bar).pos; }

BOOL SetScrollRange(HWND h, int bar, int lo, int hi, BOOL redraw) {
    SCROLLINFO si{sizeof(si), SIF_RANGE, lo, hi, 0, 0, 0};
    return SetScrollInfo(h, bar, &si, redraw), TRUE;
}

BOOL GetScrollRange(HWND h, int bar, LPINT lo, LPINT hi) {
    const Bar b = Get(h, bar);
    if (lo) *lo = b.min;
    if (hi) *hi = b.max;
    return TRUE;
}

BOOL ShowScrollBar(HWND h, int bar, BOOL show) {
    if (bar == SB_CTL) return ShowWindow(h, show ? SW_SHOW : SW_HIDE), TRUE;
    LONG st = GetWindowLongW(h, GWL_STYLE);
    const LONG bits = bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    SetWindowLongW(h, GWL_STYLE, show ? (st | bits) : (st & ~bits));
    // SWP_FRAMECHANGED has the frame worked out again, so the client area gives up or regains the
    // bar's room; the other flags keep size, place and order. The stored range and position are
    // untouched.
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

// Scrolling repaints what moved instead of copying pixels: the surface is
// shared, and a repaint gives the same picture.
BOOL ScrollWindow(HWND h, int dx, int dy, const RECT* r, const RECT*) {
    if (!IsWindow(h)) return FALSE;
    // Children move only when the whole window scrolls; with a rectangle they stay put.
    if (!r) {
        // Children move with the contents.
        for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            RECT wr;
            GetWindowRect(c, &wr);
            POINT p{wr.left, wr.top};
            // GetWindowRect answers in screen coordinates, but a child is placed in its parent's
            // client coordinates.
            ScreenToClient(h, &p);
            SetWindowPos(c, nullptr, p.x + dx, p.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // The window must already hold its new scroll position, because the repaint draws the contents
    // from it. A null r invalidates the whole client area.
    InvalidateRect(h, r, TRUE);
    return TRUE;
}
