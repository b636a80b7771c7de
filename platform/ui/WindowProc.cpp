// The default window procedure.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/ControlsInternal.h"
#include "platform/ui/WindowTable.h"

#include <algorithm>

#ifndef SC_CLOSE
#define SC_CLOSE 0xF060
#endif

using namespace plat::ui;

// ---- Window procedures ------------------------------------------------------

LRESULT CallWindowProcW(WNDPROC proc, HWND h, UINT m, WPARAM w, LPARAM l) {
    return proc ? proc(h, m, w, l) : DefWindowProcW(h, m, w, l);
}

namespace plat::ui {
LRESULT DefaultPaintMessage(HWND h, UINT m, WPARAM w, LPARAM l);  // Paint.cpp
LRESULT DefaultInputMessage(HWND h, UINT m, WPARAM w, LPARAM l);  // Input.cpp
}  // namespace plat::ui

namespace {

// f(window) under the table's lock; `none` when there is no such window.
template <class F>
LRESULT WithWindow(HWND h, LRESULT none, F&& f) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    return w ? f(*w) : none;
}

// The window keeps the text it was made with.
LRESULT OnNcCreate(HWND h, LPARAM lp) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
        WithWindow(h, 0, [&](Window& w) {
            w.text = cs->lpszName;
            return 0;
        });
    return TRUE;
}

// The client area is the window rectangle less the frame.
LRESULT OnNcCalcSize(HWND h, LPARAM lp) {
    auto* r = reinterpret_cast<RECT*>(lp);
    if (!r) return 0;
    return WithWindow(h, 0, [&](Window& w) {
        const RECT f = FrameOf(w);
        r->left += f.left;
        r->top += f.top;
        r->right -= f.right;
        r->bottom -= f.bottom;
        if (r->right < r->left) r->right = r->left;
        if (r->bottom < r->top) r->bottom = r->top;
        return 0;
    });
}

LRESULT OnSetText(HWND h, LPARAM lp) {
    return WithWindow(h, FALSE, [&](Window& w) {
        LPCWSTR text = reinterpret_cast<LPCWSTR>(lp);
        w.text = text ? std::u16string(text) : std::u16string();
        w.ncPaint = true;
        return TRUE;
    });
}

LRESULT OnGetText(HWND h, WPARAM wp, LPARAM lp) {
    auto* buf = reinterpret_cast<LPWSTR>(lp);
    const size_t max = static_cast<size_t>(wp);
    if (!buf || max == 0) return 0;
    return WithWindow(h, 0, [&](Window& w) {
        const size_t n = std::min(w.text.size(), max - 1);
        std::copy_n(w.text.data(), n, buf);
        buf[n] = 0;
        return static_cast<LRESULT>(n);
    });
}

LRESULT OnSetFont(HWND h, WPARAM wp, LPARAM lp) {
    WithWindow(h, 0, [&](Window& w) {
        w.font = reinterpret_cast<HFONT>(wp);
        return 0;
    });
    if (LOWORD(lp)) InvalidateClient(h, nullptr, true, false);
    return 0;
}

// A move or resize is told as WM_MOVE (the client origin in the parent) and
// WM_SIZE (the client size).
LRESULT OnWindowPosChanged(HWND h, LPARAM lp) {
    auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
    if (!pos) return 0;
    if (!(pos->flags & SWP_NOSIZE)) {
        RECT c;
        GetClientRect(h, &c);
        SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
    }
    if (!(pos->flags & SWP_NOMOVE)) {
        const LPARAM at = WithWindow(
            h, 0, [](Window& w) { return MAKELPARAM(w.rect.left + w.frame.left, w.rect.top + w.frame.top); });
        SendMessageW(h, WM_MOVE, 0, at);
    }
    return 0;
}

// The frame's menu bar and the caption's OK box lie above the client area.
LRESULT OnLButtonDown(HWND h, LPARAM lp) {
    const POINT p{static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))};
    if (p.y < 0) {
        const RECT ok = CaptionOkRect(h);
        if (RectHas(ok, p))
            PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        else
            FrameMenuBarClick(h, p);
    }
    return 0;
}

LRESULT OnNcHitTest(HWND h, LPARAM lp) {
    POINT p{static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))};
    RECT wr;
    if (!GetWindowRect(h, &wr) || !RectHas(wr, p)) return HTNOWHERE;
    ScreenToClient(h, &p);
    RECT c;
    GetClientRect(h, &c);
    if (RectHas(c, p)) return HTCLIENT;
    return (GetWindowLongW(h, GWL_STYLE) & WS_CAPTION) == WS_CAPTION && p.y < 0 ? HTCAPTION : HTBORDER;
}

}  // namespace

LRESULT DefWindowProcW(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_NCCREATE: return OnNcCreate(h, lp);
    case WM_NCCALCSIZE: return OnNcCalcSize(h, lp);
    case WM_SETTEXT: return OnSetText(h, lp);
    case WM_GETTEXT: return OnGetText(h, wp, lp);
    case WM_GETTEXTLENGTH: return WithWindow(h, 0, [](Window& w) { return static_cast<LRESULT>(w.text.size()); });
    case WM_SETFONT: return OnSetFont(h, wp, lp);
    case WM_GETFONT: return WithWindow(h, 0, [](Window& w) { return reinterpret_cast<LRESULT>(w.font); });
    case WM_SETREDRAW:
        WithWindow(h, 0, [&](Window& w) {
            w.redraw = wp != 0;
            return 0;
        });
        return 0;
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_SYSCOMMAND:
        if ((wp & 0xFFF0) == SC_CLOSE) SendMessageW(h, WM_CLOSE, 0, 0);
        return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_WINDOWPOSCHANGED: return OnWindowPosChanged(h, lp);
    case WM_LBUTTONDOWN: return OnLButtonDown(h, lp);
    case WM_NCHITTEST: return OnNcHitTest(h, lp);
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_ERASEBKGND:
    case WM_PAINT:
    case WM_NCPAINT:
    case WM_PRINTCLIENT: return DefaultPaintMessage(h, m, wp, lp);
    case WM_ACTIVATE:
    case WM_MOUSEACTIVATE:
    case WM_SETCURSOR:
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSCHAR:
    case WM_CHAR: return DefaultInputMessage(h, m, wp, lp);
    default: return 0;
    }
}
