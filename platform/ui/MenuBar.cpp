// Menu bars: the row of a menu's items drawn in a top-level window's frame
// (SetMenu) or in a command bar; a click on an item, or Alt, F10 or an Alt
// mnemonic, opens its pop-up under it (or sends its command), and on a
// display the keys and the pointer move along the bar while pop-ups are open.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WindowTable.h"

#include <atomic>
#include <optional>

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

}  // namespace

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

namespace {
// The bar item that is open or selected by the keys (one at a time: menus
// are modal).
std::atomic<HMENU> g_hotMenu{nullptr};
std::atomic<int> g_hotItem{-1};
}  // namespace

void PaintMenuBar(HDC dc, HMENU menu, const RECT& row) {
    FillRect(dc, &row, GetSysColorBrush(COLOR_MENU));
    if (!menu) return;
    const int mode = SetBkMode(dc, TRANSPARENT);
    const std::vector<RECT> items = MenuBarLayout(dc, menu, row);
    const int hot = g_hotMenu.load() == menu ? g_hotItem.load() : -1;
    for (size_t i = 0; i < items.size(); ++i) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        const bool lit = static_cast<int>(i) == hot;
        if (lit) FillRect(dc, &items[i], GetSysColorBrush(COLOR_HIGHLIGHT));
        const COLORREF old = SetTextColor(dc, GetSysColor((state & (MF_GRAYED | MF_DISABLED)) ? COLOR_GRAYTEXT
                                                          : lit                               ? COLOR_HIGHLIGHTTEXT
                                                                                              : COLOR_MENUTEXT));
        RECT r = items[i];
        const std::u16string t = ItemText(menu, static_cast<int>(i));
        DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SetTextColor(dc, old);
    }
    SetBkMode(dc, mode);
}

namespace {

// A menu bar being used: who gets its commands, where it is drawn and
// where its items are on the screen.
struct Bar {
    HWND owner = nullptr;
    HWND drawn = nullptr;  // the command bar, or the frame that draws it
    bool frame = false;
    HMENU menu = nullptr;
    std::vector<RECT> screenItems;
};

void ShowHot(const Bar& bar, int item) {
    g_hotMenu = item >= 0 ? bar.menu : nullptr;
    g_hotItem = item;
    if (bar.frame)
        SendMessageW(bar.drawn, WM_NCPAINT, 1, 0);
    else {
        InvalidateRect(bar.drawn, nullptr, FALSE);
        UpdateWindow(bar.drawn);
    }
}

bool ItemEnabled(HMENU menu, int i) {
    return !(GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED));
}

// Selection on the bar by the keys, nothing open: Left and Right move,
// Down, Up, Enter or a mnemonic open, Escape, Alt or F10 leave. A press on
// a bar item opens it; a press elsewhere leaves and goes on to its window.
// Returns whether to open the (new) current item.
bool SelectOnBar(const Bar& bar, int& item) {
    const int n = static_cast<int>(bar.screenItems.size());
    // A stop of the program leaves the bar.
    const plat::ModalLoopScope loop;
    MSG msg;
    while (!loop.Ended()) {
        const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
        if (r == -1) return false;
        if (r == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        if (!IsWindow(bar.owner)) return false;
        if (plat::TakeThreadMessage(&msg)) continue;
        // The keys the bar takes count for the key state as well: a Ctrl
        // let go here would else stay down, and the letters typed after the
        // bar went would come as control characters.
        TrackKeyState(msg);
        if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
            switch (msg.wParam) {
            case VK_LEFT:
                item = (item - 1 + n) % n;
                ShowHot(bar, item);
                continue;
            case VK_RIGHT:
                item = (item + 1) % n;
                ShowHot(bar, item);
                continue;
            case VK_DOWN:
            case VK_UP:
            case VK_RETURN: return true;
            case VK_ESCAPE:
            case VK_MENU:
            case VK_LMENU:
            case VK_RMENU:
            case VK_F10: return false;
            default:
                if ((msg.wParam >= 'A' && msg.wParam <= 'Z') || (msg.wParam >= '0' && msg.wParam <= '9')) {
                    for (int i = 0; i < n; ++i)
                        if (MenuMnemonic(ItemText(bar.menu, i)) == static_cast<char16_t>(msg.wParam)) {
                            item = i;
                            return true;
                        }
                    MessageBeep(0);
                }
                continue;
            }
        }
        if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) continue;  // key ups, characters
        if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN) {
            POINT p{static_cast<SHORT>(LOWORD(msg.lParam)), static_cast<SHORT>(HIWORD(msg.lParam))};
            if (msg.hwnd) ClientToScreen(msg.hwnd, &p);
            for (int i = 0; i < n; ++i)
                if (RectHas(bar.screenItems[static_cast<size_t>(i)], p)) {
                    item = i;
                    return true;
                }
            DispatchMessageW(&msg);
            return false;
        }
        DispatchMessageW(&msg);
    }
    return false;
}

// The modal use of a bar from an item on: pop-ups open under their items,
// Left and Right (and the pointer) move between them, a chosen command goes
// to the owner.
void TrackBar(const Bar& bar, int item, bool open, bool byKeys) {
    if (item < 0 || item >= static_cast<int>(bar.screenItems.size())) return;
    SendMessageW(bar.owner, WM_INITMENU, reinterpret_cast<WPARAM>(bar.menu), 0);
    for (;;) {
        ShowHot(bar, item);
        if (!open) {
            if (!SelectOnBar(bar, item)) break;
            byKeys = true;
        }
        open = true;
        ShowHot(bar, item);
        if (!ItemEnabled(bar.menu, item)) break;
        HMENU sub = GetSubMenu(bar.menu, item);
        if (!sub) {
            const UINT id = GetMenuItemID(bar.menu, item);
            if (id && id != static_cast<UINT>(-1)) PostMessageW(bar.owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
            break;
        }
        SendMessageW(bar.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(item, 0));
        SendMessageW(bar.owner, WM_MENUSELECT, MAKEWPARAM(item, MF_POPUP | MF_HILITE),
                     reinterpret_cast<LPARAM>(bar.menu));
        const RECT& r = bar.screenItems[static_cast<size_t>(item)];
        const MenuBarTrack track{bar.screenItems, item, byKeys};
        const PopupChoice c = TrackPopupOnScreen(sub, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_NONOTIFY,
                                                 POINT{r.left, r.bottom}, bar.owner, &track);
        if (c.nextBarItem >= 0) {
            item = c.nextBarItem;
            byKeys = c.byKeys;
            continue;
        }
        if (c.command) PostMessageW(bar.owner, WM_COMMAND, MAKEWPARAM(c.command, 0), 0);
        break;
    }
    ShowHot(bar, -1);
    NotifyMenuClosed(bar.owner);
}

// A click on a bar item, tracked once the clicked control has released
// its DC (one at a time: menus are modal, and all run on the UI thread).
struct PendingClick {
    Bar bar;
    int item;
};
thread_local std::optional<PendingClick> g_pendingClick;

Bar MakeBar(HWND owner, HWND drawn, bool frame, HMENU menu, HDC dc, const RECT& row, POINT origin) {
    Bar bar{owner, drawn, frame, menu, MenuBarLayout(dc, menu, row)};
    for (RECT& r : bar.screenItems) OffsetRect(&r, origin.x, origin.y);
    return bar;
}

}  // namespace

bool ClickMenuBar(HWND owner, HMENU menu, HDC dc, const RECT& row, POINT at, POINT rowScreenOrigin, HWND drawn,
                  bool frame) {
    if (!menu || !RectHas(row, at)) return false;
    const std::vector<RECT> items = MenuBarLayout(dc, menu, row);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!RectHas(items[i], at)) continue;
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (state & (MF_GRAYED | MF_DISABLED)) return true;
        // The menu opens once the caller has let go of its DC: a DC held
        // through the modal loop keeps the display from showing anything.
        if (plat::PopupMenusShown() && !plat::ui::HasPopupMenuChooser()) {
            Bar bar{owner, drawn, frame, menu, items};
            for (RECT& r : bar.screenItems) OffsetRect(&r, rowScreenOrigin.x, rowScreenOrigin.y);
            g_pendingClick = PendingClick{std::move(bar), static_cast<int>(i)};
            return true;
        }
        SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
        if (HMENU sub = GetSubMenu(menu, static_cast<int>(i))) {
            TrackPopupMenu(sub, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, rowScreenOrigin.x + items[i].left,
                           rowScreenOrigin.y + items[i].bottom, 0, owner, nullptr);
        } else {
            const UINT id = GetMenuItemID(menu, static_cast<int>(i));
            if (id && id != static_cast<UINT>(-1)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        }
        return true;
    }
    return true;
}

void TrackClickedMenuBar() {
    std::optional<PendingClick> click = std::move(g_pendingClick);
    g_pendingClick.reset();
    if (click) TrackBar(click->bar, click->item, true, false);
}

namespace {

// The menu bar of a top-level window: its own (SetMenu) or that of a
// visible command bar among its children.
bool BarOf(HWND root, Bar& bar) {
    HMENU menu = nullptr;
    RECT row{};
    POINT origin{};
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(root);
        if (!w) return false;
        if (w->menu) {
            menu = w->menu;
            row = MenuBarRow(*w);
            origin = WindowOrigin(*w);
        }
    }
    if (menu) {
        HDC dc = GetWindowDC(root);
        bar = MakeBar(root, root, true, menu, dc, row, origin);
        ReleaseDC(root, dc);
        return !bar.screenItems.empty();
    }
    for (HWND child = GetWindow(root, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child) || !CommandBarRow(child, &menu, &row) || !menu) continue;
        POINT o{0, 0};
        ClientToScreen(child, &o);
        HDC dc = GetDC(child);
        HGDIOBJ old = SelectControlFont(child, dc);
        bar = MakeBar(root, child, false, menu, dc, row, o);
        if (old) SelectObject(dc, old);
        ReleaseDC(child, dc);
        return !bar.screenItems.empty();
    }
    return false;
}

}  // namespace

void TrackMenuBarKeys(HWND root, int item, bool open) {
    Bar bar;
    if (!plat::PopupMenusShown() || HasPopupMenuChooser() || !BarOf(root, bar)) return;
    TrackBar(bar, item, open, true);
}

int MenuBarItemOfMnemonic(HWND root, char16_t letter) {
    Bar bar;
    if (!BarOf(root, bar)) return -1;
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
    for (int i = 0; i < static_cast<int>(bar.screenItems.size()); ++i)
        if (MenuMnemonic(ItemText(bar.menu, i)) == letter) return i;
    return -1;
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
    const bool hit = ClickMenuBar(h, menu, dc, row, at, origin, h, true);
    ReleaseDC(h, dc);
    TrackClickedMenuBar();
    return hit;
}

}  // namespace plat::ui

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
