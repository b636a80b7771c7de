// Window and client rectangles, coordinate mapping, showing, moving and the
// z-order.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/WindowTable.h"

#include <algorithm>

using namespace plat::ui;

// ---- Geometry ---------------------------------------------------------------

int GetSystemMetrics(int index) {
    const RECT s = ScreenRect();
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CXFULLSCREEN: return s.right;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
    case SM_CYFULLSCREEN: return s.bottom;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVSCROLL: return 13;
    case SM_CYCAPTION: return 20;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 20;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_MOUSEPRESENT: return 1;
    default: return 0;
    }
}

BOOL AdjustWindowRectEx(LPRECT r, DWORD style, BOOL menu, DWORD exStyle) {
    if (!r) return FALSE;
    const RECT f = FrameFor(style & ~(WS_VSCROLL | WS_HSCROLL), exStyle);
    r->left -= f.left;
    r->top -= f.top + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
    r->right += f.right;
    r->bottom += f.bottom;
    return TRUE;
}

namespace {

// A rectangle of a window, of(window) under the table's lock; both
// rectangles of the desktop are the screen.
template <class Of>
BOOL ReadRect(HWND h, LPRECT r, Of&& of) {
    if (!r) return FALSE;
    if (h == Desktop()) {
        *r = ScreenRect();
        return TRUE;
    }
    std::lock_guard<std::mutex> g(Lock());
    Window* w = FindOrFail(h);
    if (!w) return FALSE;
    *r = of(*w);
    return TRUE;
}

}  // namespace

BOOL GetWindowRect(HWND h, LPRECT r) {
    return ReadRect(h, r, [](const Window& w) {
        const POINT o = WindowOrigin(w);
        return RECT{o.x, o.y, o.x + (w.rect.right - w.rect.left), o.y + (w.rect.bottom - w.rect.top)};
    });
}

BOOL GetClientRect(HWND h, LPRECT r) {
    return ReadRect(h, r, [](const Window& w) {
        const LONG cx = (w.rect.right - w.rect.left) - w.frame.left - w.frame.right;
        const LONG cy = (w.rect.bottom - w.rect.top) - w.frame.top - w.frame.bottom;
        return RECT{0, 0, std::max<LONG>(cx, 0), std::max<LONG>(cy, 0)};
    });
}

namespace {

// Adds the client origin to a point (sign 1) or takes it away (-1); the
// desktop's origin is the screen's.
BOOL ShiftByClientOrigin(HWND h, LPPOINT p, int sign) {
    if (!p) return FALSE;
    if (h == Desktop()) return TRUE;
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return FALSE;
    const POINT o = ClientOrigin(*w);
    p->x += sign * o.x;
    p->y += sign * o.y;
    return TRUE;
}

}  // namespace

BOOL ClientToScreen(HWND h, LPPOINT p) { return ShiftByClientOrigin(h, p, 1); }

BOOL ScreenToClient(HWND h, LPPOINT p) { return ShiftByClientOrigin(h, p, -1); }

int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT n) {
    POINT a{0, 0}, b{0, 0};
    if (from && !ClientToScreen(from, &a)) return 0;
    if (to && !ClientToScreen(to, &b)) return 0;
    const LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; pts && i < n; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

namespace {
// The deepest visible window under a screen point, below `start`;
// disabled children pass the point to their parent, as for input.
HWND HitChild(HWND start, POINT pt, bool skipDisabled) {
    Window* w = Find(start);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        const POINT o = WindowOrigin(*cw);
        const RECT r{o.x, o.y, o.x + (cw->rect.right - cw->rect.left), o.y + (cw->rect.bottom - cw->rect.top)};
        if (!RectHas(r, pt) || (cw->region && !PtInRegion(cw->region, pt.x - o.x, pt.y - o.y))) continue;
        if (skipDisabled && (cw->style & WS_DISABLED)) return start;
        return HitChild(c, pt, skipDisabled);
    }
    return start;
}
}  // namespace

namespace plat::ui {
HWND TopLevelAt(POINT pt) {
    for (HWND h : TopLevel()) {
        Window* w = Find(h);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        const RECT r = w->rect;
        if (RectHas(r, pt) && (!w->region || PtInRegion(w->region, pt.x - r.left, pt.y - r.top))) return h;
    }
    return nullptr;
}
HWND WindowAt(POINT pt) {
    HWND top = TopLevelAt(pt);
    return top ? HitChild(top, pt, true) : nullptr;
}
}  // namespace plat::ui

HWND WindowFromPoint(POINT pt) {
    std::lock_guard<std::mutex> g(Lock());
    return WindowAt(pt);
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(parent);
    if (!w) return nullptr;
    const POINT o = ClientOrigin(*w);
    const POINT s{pt.x + o.x, pt.y + o.y};
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (!cw) continue;
        const POINT co = WindowOrigin(*cw);
        const RECT r{co.x, co.y, co.x + (cw->rect.right - cw->rect.left), co.y + (cw->rect.bottom - cw->rect.top)};
        if (RectHas(r, s)) return c;
    }
    const LONG cx = (w->rect.right - w->rect.left) - w->frame.left - w->frame.right;
    const LONG cy = (w->rect.bottom - w->rect.top) - w->frame.top - w->frame.bottom;
    return (pt.x >= 0 && pt.y >= 0 && pt.x < cx && pt.y < cy) ? parent : nullptr;
}

// ---- Show, move, z-order ----------------------------------------------------

BOOL ShowWindow(HWND h, int cmd) {
    bool wasVisible;
    bool child;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = FindOrFail(h);
        if (!w) return FALSE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        child = (w->style & WS_CHILD) != 0;
    }
    const bool show = cmd != SW_HIDE && cmd != SW_MINIMIZE;
    UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
    flags |= show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
    const bool activate =
        show && !child && (cmd == SW_SHOW || cmd == SW_SHOWNORMAL || cmd == SW_SHOWMAXIMIZED || cmd == SW_RESTORE);
    if (!activate) flags |= SWP_NOACTIVATE;
    if (show != wasVisible) {
        Send(h, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        SetWindowPos(h, nullptr, 0, 0, 0, 0, flags);
    }
    if (activate && IsWindow(h)) SetActiveWindow(h);
    if (!show && IsWindow(h)) {
        // Hiding the active window or the one with the focus moves them on.
        HWND top = GetAncestor(h, GA_ROOT);
        if (GetActiveWindow() == top && top == h) SetActiveWindow(NextActiveWindow(h, GetWindow(h, GW_OWNER)));
        HWND f = GetFocus();
        if (f == h || IsChild(h, f)) SetFocus(child ? GetParent(h) : nullptr);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL MoveWindow(HWND h, int x, int y, int cx, int cy, BOOL repaint) {
    return SetWindowPos(h, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

namespace {

// Whether o is owned by h, directly or through its owner's owners.
bool OwnedBy(HWND o, HWND h) {
    for (int depth = 0; o && depth < 64; ++depth) {
        Window* ow = Find(o);
        if (!ow || !ow->owner) return false;
        if (ow->owner == h) return true;
        o = ow->owner;
    }
    return false;
}

// A top-level window is never below a window it owns: a dialog or pad
// (modal: its owner is disabled) would else sit hidden behind its owner,
// and the panel would take no input. The owned ones keep their own order.
void KeepOwnedAbove(std::vector<HWND>& top) {
    // Each move lifts one owned window just above its owner; a few windows
    // at most, so the plain search is fine.
    for (size_t moves = 0; moves <= top.size() * top.size(); ++moves) {
        bool moved = false;
        for (size_t i = 0; i < top.size() && !moved; ++i)
            for (size_t j = i + 1; j < top.size() && !moved; ++j)
                if (OwnedBy(top[j], top[i])) {
                    const HWND owned = top[j];
                    top.erase(top.begin() + static_cast<std::ptrdiff_t>(j));
                    top.insert(top.begin() + static_cast<std::ptrdiff_t>(i), owned);
                    moved = true;
                }
        if (!moved) return;
    }
}

// Moves h in its sibling list after `after` (or to the top/bottom).
void Reorder(Window& w, HWND after) {
    auto& sib = SiblingsOf(w);
    sib.erase(std::remove(sib.begin(), sib.end(), w.hwnd), sib.end());
    if (after == HWND_TOPMOST) w.exStyle |= WS_EX_TOPMOST;
    if (after == HWND_NOTOPMOST) w.exStyle &= ~WS_EX_TOPMOST;
    auto pos = sib.begin();
    if (after == HWND_BOTTOM) {
        pos = sib.end();
    } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        if (!w.parent && !(w.exStyle & WS_EX_TOPMOST)) {
            while (pos != sib.end()) {
                Window* s = Find(*pos);
                if (!s || !(s->exStyle & WS_EX_TOPMOST)) break;
                ++pos;
            }
        }
    } else {
        auto it = std::find(sib.begin(), sib.end(), after);
        pos = it == sib.end() ? sib.begin() : it + 1;
    }
    sib.insert(pos, w.hwnd);
    if (!w.parent) KeepOwnedAbove(sib);
}

}  // namespace

BOOL SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
    WINDOWPOS wp{h, after, x, y, cx, cy, flags};
    RECT oldScreen{};
    bool wasVisible;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = FindOrFail(h);
        if (!w) return FALSE;
        if (flags & SWP_NOMOVE) {
            wp.x = w->rect.left;
            wp.y = w->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            wp.cx = w->rect.right - w->rect.left;
            wp.cy = w->rect.bottom - w->rect.top;
        }
        wasVisible = IsVisibleChain(*w);
        const POINT o = WindowOrigin(*w);
        oldScreen = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    }
    if (!(flags & SWP_NOSENDCHANGING)) Send(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    bool moved = false, sized = false, frameChanged = false;
    RECT newScreen{};
    bool nowVisible;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        if (!w) return FALSE;
        const RECT r{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)};
        moved = r.left != w->rect.left || r.top != w->rect.top;
        if (!(flags & SWP_NOMOVE)) ++w->placements;
        sized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
                (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
        w->rect = r;
        if (flags & SWP_FRAMECHANGED) {
            w->frame = FrameOf(*w);
            frameChanged = true;
        }
        if (!(flags & SWP_NOZORDER)) Reorder(*w, wp.hwndInsertAfter);
        if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
        nowVisible = IsVisibleChain(*w);
        const POINT o = WindowOrigin(*w);
        newScreen = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    }
    const bool zChanged = !(flags & SWP_NOZORDER);
    if (!(flags & SWP_NOREDRAW)) {
        if (wasVisible && (moved || sized || !nowVisible || zChanged)) InvalidateScreen(oldScreen);
        if (nowVisible && (moved || sized || !wasVisible || frameChanged || zChanged)) InvalidateScreen(newScreen);
    }
    wp.flags = flags | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE);
    Send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    if (!(flags & SWP_NOACTIVATE) && nowVisible && !(GetWindowLongW(h, GWL_STYLE) & WS_CHILD) &&
        GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId())
        SetActiveWindow(h);
    return TRUE;
}

unsigned plat::ui::PlacementsOf(HWND h) {
    std::lock_guard<std::mutex> g(Lock());
    const Window* w = Find(h);
    return w ? w->placements : 0;
}

BOOL BringWindowToTop(HWND h) { return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// ---- Window regions and monitors ---------------------------------------------

int SetWindowRgn(HWND h, HRGN rgn, BOOL redraw) {
    RECT before{};
    HRGN old = nullptr;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = FindOrFail(h);
        if (!w) return 0;
        old = w->region;
        w->region = rgn;
        const POINT o = WindowOrigin(*w);
        before = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    }
    if (old) DeleteObject(old);
    if (redraw) InvalidateScreen(before);
    return 1;
}

int GetWindowRgn(HWND h, HRGN rgn) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w || !w->region || !rgn) return ERROR;
    return CombineRgn(rgn, w->region, nullptr, RGN_COPY);
}

namespace {
HMONITOR ThePrimaryMonitor() { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x12340001)); }
}  // namespace

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    const RECT s = ScreenRect();
    if (RectHas(s, pt) || flags != MONITOR_DEFAULTTONULL) return ThePrimaryMonitor();
    return nullptr;
}

HMONITOR MonitorFromWindow(HWND h, DWORD flags) {
    RECT r{};
    if (!GetWindowRect(h, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : ThePrimaryMonitor();
    return MonitorFromPoint(POINT{r.left, r.top}, flags == MONITOR_DEFAULTTONULL ? MONITOR_DEFAULTTONEAREST : flags);
}

BOOL GetMonitorInfoW(HMONITOR m, LPMONITORINFO info) {
    if (m != ThePrimaryMonitor() || !info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
    info->rcMonitor = info->rcWork = ScreenRect();
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT, PVOID param, UINT) {
    if (action != SPI_GETWORKAREA || !param) return FALSE;
    *static_cast<RECT*>(param) = ScreenRect();
    return TRUE;
}
