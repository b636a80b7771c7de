// The command bar control: its menu row, the close adornment, and sizing to
// its parent's width.
#include "platform/platform.h"

#include "platform/ui/CommandBar.h"

#include "platform/ui/ControlsInternal.h"
#include "platform/ui/WindowTable.h"
#include "platform/ui/Menu.h"

#ifndef SC_CLOSE
#define SC_CLOSE 0xF060
#endif

namespace plat::ui {
namespace {

constexpr char16_t kClass[] = u"CommandBar";

struct BarState {
    HMENU menu = nullptr;
    bool adornments = false;
};

int Height() { return GetSystemMetrics(SM_CYMENU) + 4; }

RECT CloseBox(HWND h) {
    RECT c;
    GetClientRect(h, &c);
    const int side = c.bottom - 4;
    return RECT{c.right - side - 2, 2, c.right - 2, 2 + side};
}

RECT MenuRow(HWND h, const BarState* s) {
    RECT c;
    GetClientRect(h, &c);
    RECT row{c.left + 2, c.top + 2, c.right - 2, c.bottom - 2};
    if (s->adornments) row.right = CloseBox(h).left - 2;
    return row;
}

void Paint(HWND h, HDC dc, BarState* s) {
    RECT c;
    GetClientRect(h, &c);
    FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ old = SelectControlFont(h, dc);
    RECT row = MenuRow(h, s);
    if (s->menu) {
        PaintMenuBar(dc, s->menu, row);
    }
    if (s->adornments) {
        RECT box = CloseBox(h);
        DrawFrameControl(dc, &box, DFC_CAPTION, DFCS_CAPTIONCLOSE);
    }
    if (old) SelectObject(dc, old);
}

}  // namespace

LRESULT CALLBACK CommandBarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    BarState* s = ControlState<BarState>(h);
    if (!s && m != WM_NCCREATE) return DefWindowProcW(h, m, w, l);
    switch (m) {
    case WM_NCCREATE: AttachState<BarState>(h); return DefWindowProcW(h, m, w, l);
    case WM_NCDESTROY: DetachState<BarState>(h); return 0;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc, s); });
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: {
        const POINT p{static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l))};
        HWND parent = GetParent(h);
        if (s->adornments && RectHas(CloseBox(h), p)) {
            // As the title bar's close box: a system command, which the
            // program may guard, before the window's WM_CLOSE.
            PostMessageW(parent, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        }
        POINT origin{0, 0};
        ClientToScreen(h, &origin);
        HDC dc = GetDC(h);
        HGDIOBJ old = SelectControlFont(h, dc);
        ClickMenuBar(parent, s->menu, dc, MenuRow(h, s), p, origin, h, false);
        if (old) SelectObject(dc, old);
        ReleaseDC(h, dc);
        TrackClickedMenuBar();
        return 0;
    }
    default: return DefWindowProcW(h, m, w, l);
    }
}

namespace {

BarState* State(HWND h) {
    char16_t cls[32] = {};
    GetClassNameW(h, cls, 32);
    return std::u16string(cls) == kClass ? ControlState<BarState>(h) : nullptr;
}

}  // namespace

bool CommandBarRow(HWND h, HMENU* menu, RECT* row) {
    BarState* s = State(h);
    if (!s) return false;
    *menu = s->menu;
    *row = MenuRow(h, s);
    return true;
}

}  // namespace plat::ui

using namespace plat::ui;

HWND CommandBar_Create(HINSTANCE instance, HWND parent, int id) {
    RECT c{0, 0, 0, 0};
    GetClientRect(parent, &c);
    return CreateWindowExW(0, kClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, c.right, Height(), parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

BOOL CommandBar_InsertMenubarEx(HWND cb, HINSTANCE instance, LPWSTR menu, WORD) {
    BarState* s = State(cb);
    if (!s || instance) return FALSE;  // menus come as handles only
    HMENU m = reinterpret_cast<HMENU>(menu);
    if (m && !IsMenu(m)) return FALSE;
    s->menu = m;
    InvalidateRect(cb, nullptr, TRUE);
    return TRUE;
}

HMENU CommandBar_GetMenu(HWND cb, WORD) {
    BarState* s = State(cb);
    return s ? s->menu : nullptr;
}

BOOL CommandBar_DrawMenuBar(HWND cb, WORD) { return InvalidateRect(cb, nullptr, TRUE); }

BOOL CommandBar_AddAdornments(HWND cb, DWORD, DWORD) {
    BarState* s = State(cb);
    if (!s) return FALSE;
    s->adornments = true;
    InvalidateRect(cb, nullptr, TRUE);
    return TRUE;
}

bool CommandBar_IsCloseClick(const MSG& msg) {
    if (msg.message != WM_LBUTTONDOWN) return false;
    BarState* s = State(msg.hwnd);
    const POINT p{static_cast<SHORT>(LOWORD(msg.lParam)), static_cast<SHORT>(HIWORD(msg.lParam))};
    return s && s->adornments && RectHas(CloseBox(msg.hwnd), p);
}

BOOL CommandBar_Show(HWND cb, BOOL show) {
    if (!State(cb)) return FALSE;
    ShowWindow(cb, show ? SW_SHOWNOACTIVATE : SW_HIDE);
    return TRUE;
}

BOOL CommandBar_IsVisible(HWND cb) { return State(cb) && IsWindowVisible(cb); }

int CommandBar_Height(HWND cb) {
    RECT r{};
    return State(cb) && GetWindowRect(cb, &r) ? r.bottom - r.top : 0;
}

void CommandBar_Destroy(HWND cb) {
    if (State(cb)) DestroyWindow(cb);
}
