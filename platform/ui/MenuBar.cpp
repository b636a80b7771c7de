// Menu bars: the row of a menu's items drawn in a top-level window's frame
// (SetMenu) or in a command bar, and the click on an item, which opens its
// pop-up under it or sends its command.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WindowTable.h"

namespace plat::ui {

namespace {

std::u16string ItemText(HMENU menu, int pos) {
    char16_t buf[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(pos), buf, 256, MF_BYPOSITION);
    return buf;
}

// The text as shown: "&" marks the next letter, "&&" is one "&".
std::u16string Shown(const std::u16string& t) {
    std::u16string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == u'&' && i + 1 < t.size()) ++i;
        out += t[i];
    }
    return out;
}

} // namespace

std::vector<RECT> MenuBarLayout(HDC dc, HMENU menu, const RECT& row) {
    std::vector<RECT> items;
    const int n = GetMenuItemCount(menu);
    int x = row.left;
    for (int i = 0; i < n; ++i) {
        const std::u16string t = Shown(ItemText(menu, i));
        SIZE sz{0, 0};
        GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &sz);
        items.push_back(RECT{x, row.top, x + sz.cx + 12, row.bottom});
        x += sz.cx + 12;
    }
    return items;
}

void PaintMenuBar(HDC dc, HMENU menu, const RECT& row) {
    FillRect(dc, &row, GetSysColorBrush(COLOR_MENU));
    if (!menu) return;
    const int mode = SetBkMode(dc, TRANSPARENT);
    const std::vector<RECT> items = MenuBarLayout(dc, menu, row);
    for (size_t i = 0; i < items.size(); ++i) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        const COLORREF old =
            SetTextColor(dc, GetSysColor((state & (MF_GRAYED | MF_DISABLED)) ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
        RECT r = items[i];
        const std::u16string t = ItemText(menu, static_cast<int>(i));
        DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SetTextColor(dc, old);
    }
    SetBkMode(dc, mode);
}

bool ClickMenuBar(HWND owner, HMENU menu, HDC dc, const RECT& row, POINT at, POINT rowScreenOrigin) {
    if (!menu || !RectHas(row, at)) return false;
    const std::vector<RECT> items = MenuBarLayout(dc, menu, row);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!RectHas(items[i], at)) continue;
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (state & (MF_GRAYED | MF_DISABLED)) return true;
        SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
        if (HMENU sub = GetSubMenu(menu, static_cast<int>(i))) {
            TrackPopupMenu(sub, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON,
                           rowScreenOrigin.x + items[i].left, rowScreenOrigin.y + items[i].bottom, 0, owner, nullptr);
        } else {
            const UINT id = GetMenuItemID(menu, static_cast<int>(i));
            if (id && id != static_cast<UINT>(-1)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        }
        return true;
    }
    return true;
}

// The frame's menu bar: painted with the frame, clicked through the default
// handler's WM_LBUTTONDOWN (the bar lies above the client area).
void PaintFrameMenuBar(HWND h, HDC windowDC) {
    HMENU menu;
    RECT row;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        if (!w) return;
        menu = w->menu;
        row = MenuBarRow(*w);
    }
    if (!menu || RectEmpty(row)) return;
    PaintMenuBar(windowDC, menu, row);
}

bool FrameMenuBarClick(HWND h, POINT client) {
    HMENU menu;
    RECT row;
    RECT frame;
    POINT origin;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        if (!w || !w->menu) return false;
        menu = w->menu;
        row = MenuBarRow(*w);
        frame = w->frame;
        origin = WindowOrigin(*w);
    }
    const POINT at{client.x + frame.left, client.y + frame.top};
    HDC dc = GetWindowDC(h);
    const bool hit = ClickMenuBar(h, menu, dc, row, at, origin);
    ReleaseDC(h, dc);
    return hit;
}

} // namespace plat::ui

using namespace plat::ui;

BOOL SetMenu(HWND h, HMENU menu) {
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = FindOrFail(h);
        if (!w || (w->style & WS_CHILD)) return FALSE;
        w->menu = menu;
    }
    // The client area shrinks or grows by the bar.
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

HMENU GetMenu(HWND h) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

BOOL DrawMenuBar(HWND h) {
    if (!IsWindow(h)) return FALSE;
    SendMessageW(h, WM_NCPAINT, 1, 0);
    return TRUE;
}
