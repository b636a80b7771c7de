// Pop-up menus on a display: a top-most window for each open level (the
// menu and the sub-menus opened from it), drawn in the menu colours, and the
// modal loop of TrackPopupMenu that follows the pointer and the keys on the
// caller's thread until an item is chosen or the menu is dismissed.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"
#include "platform/ui/Display.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WindowTable.h"

#include <atomic>

namespace plat::ui {

namespace {

// Written by SetPopupMenuHook and read by Open on whichever thread tracks a menu, hence atomic.
// Null means no hook.
std::atomic<plat::PopupMenuHook> g_hook{nullptr};

constexpr int kCheckColumn = 22;  // the check mark's column, left of the text
constexpr int kArrowColumn = 18;  // the sub-menu arrow's column, at the right
constexpr int kSeparatorHeight = 9;

// One row of a level, copied out of the menu by ReadEntries and placed by Measure. Later changes
// to the menu do not show in a level that is already open.
struct Entry {
    std::u16string label, accelerator;  // the text's parts before and after a tab
    UINT state = 0;
    // 0 for an item without a command of its own, such as one that opens a sub-menu. Choose
    // refuses 0, because Choice uses it for "nothing chosen".
    UINT id = 0;
    HMENU sub = nullptr;
    RECT rect{};  // client coordinates of the level's window
    bool Separator() const { return (state & MF_SEPARATOR) != 0; }
    bool Enabled() const { return !(state & (MF_GRAYED | MF_DISABLED)); }
};

// One open level: its menu, its window and the item under the pointer or
// the keys.
struct Level {
    HMENU menu = nullptr;
    HWND wnd = nullptr;
    std::vector<Entry> entries;
    // Index into entries, -1 for none. Step, Hit and the mnemonic search pass over separators, so
    // a separator does not become hot; a disabled item can.
    int hot = -1;
    // Screen coordinates. Hit subtracts its corner to get from the pointer to Entry::rect, and
    // OpenSub adds it to go the other way.
    RECT screen{};  // the window's rectangle
};

HFONT MenuFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

int ItemHeight(HDC dc) {
    // Tall enough for a finger on a panel.
    return std::max(LabelHeight(dc) + 8, 22);
}

// A count of zero or below leaves the list empty, which makes Open fail before it creates a
// window.
std::vector<Entry> ReadEntries(HMENU menu) {
    std::vector<Entry> out;
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        Entry e;
        e.state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        e.sub = GetSubMenu(menu, i);
        const UINT id = GetMenuItemID(menu, i);
        // GetMenuItemID gives -1 for an item that opens a sub-menu.
        e.id = id == static_cast<UINT>(-1) ? 0 : id;
        // Holds 255 characters and the terminator; a longer text is cut.
        char16_t buf[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), buf, 256, MF_BYPOSITION);
        const std::u16string text = buf;
        const size_t tab = text.find(u'\t');
        // Without a tab, find gives npos and substr takes the whole text. "Open\tCtrl+O" becomes
        // the label "Open" and the accelerator "Ctrl+O".
        e.label = text.substr(0, tab);
        if (tab != std::u16string::npos) e.accelerator = text.substr(tab + 1);
        out.push_back(e);
    }
    return out;
}

// The letter after "&" ("&&" is a plain "&"), upper case; 0 without one.
char16_t Mnemonic(const std::u16string& t) {
    // Stops one short of the end, so a trailing "&" has no letter and an empty text is not read.
    // "R&&D &plan" skips the pair and gives "P".
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != u'&') continue;
        if (t[i + 1] == u'&') {
            ++i;
            continue;
        }
        const char16_t c = t[i + 1];
        // Only a to z are raised to upper case; other characters come back as they are.
        // Tracker::Mnemonic folds the typed character the same way, so both sides compare equal.
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    }
    return 0;
}

// Lays the entries out below each other; returns the window size.
SIZE Measure(std::vector<Entry>& entries) {
    // The window does not exist yet, as its size is what is being worked out, so the text is
    // measured on the screen's DC.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, MenuFont());
    const int h = ItemHeight(dc);
    int labels = 0, accelerators = 0;
    for (const Entry& e : entries) {
        SIZE sz{0, 0};
        GetTextExtentPoint32W(dc, e.label.c_str(), static_cast<int>(e.label.size()), &sz);
        labels = std::max<int>(labels, sz.cx);
        if (!e.accelerator.empty()) {
            GetTextExtentPoint32W(dc, e.accelerator.c_str(), static_cast<int>(e.accelerator.size()), &sz);
            // The 16 keeps the widest accelerator apart from the labels. The column takes no width
            // when no entry has an accelerator.
            accelerators = std::max<int>(accelerators, sz.cx + 16);
        }
    }
    // With labels up to 60 wide and no accelerator: 22 + 60 + 12 + 0 + 18 = 112.
    const int width = kCheckColumn + labels + 12 + accelerators + kArrowColumn;
    // A margin of 2 on each side leaves room for the raised edge. Two items of height 22 lie at 2
    // to 24 and 24 to 46, and the window is 48 high.
    int y = 2;
    for (Entry& e : entries) {
        const int eh = e.Separator() ? kSeparatorHeight : h;
        e.rect = RECT{2, y, width - 2, y + eh};
        y += eh;
    }
    // The font goes out of the DC before the DC is released.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return SIZE{width, y + 2};
}

// Draws the whole level each time, background included, which is why PopupMenuProc can skip
// erasing. The entry rectangles must have been set by Measure.
void PaintLevel(HDC dc, const Level& level) {
    RECT c{0, 0, level.screen.right - level.screen.left, level.screen.bottom - level.screen.top};
    FillRect(dc, &c, GetSysColorBrush(COLOR_MENU));
    DrawEdge(dc, &c, EDGE_RAISED, BF_RECT);
    HGDIOBJ old = SelectObject(dc, MenuFont());
    const int mode = SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < level.entries.size(); ++i) {
        const Entry& e = level.entries[i];
        RECT r = e.rect;
        if (e.Separator()) {
            RECT line{r.left + 4, (r.top + r.bottom) / 2 - 1, r.right - 4, (r.top + r.bottom) / 2 + 1};
            DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
            continue;
        }
        const bool hot = static_cast<int>(i) == level.hot;
        if (hot) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        // Disabled comes before hot: a greyed item under the pointer gets the highlight bar but
        // keeps grey text.
        const COLORREF text = GetSysColor(!e.Enabled() ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
        SetTextColor(dc, text);
        if (e.state & MF_CHECKED) {
            // A tick: two strokes in the check column.
            HPEN pen = CreatePen(PS_SOLID, 2, text);
            HGDIOBJ oldPen = SelectObject(dc, pen);
            const int cx = r.left + kCheckColumn / 2, cy = (r.top + r.bottom) / 2;
            MoveToEx(dc, cx - 5, cy, nullptr);
            LineTo(dc, cx - 2, cy + 3);
            LineTo(dc, cx + 4, cy - 4);
            // The pen has to leave the DC before it is deleted; the brush of the arrow below
            // follows the same order.
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        }
        // Label and accelerator share this rectangle, one aligned left and the other right.
        // Measure made it wide enough for the widest of both.
        RECT label{r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom};
        DrawTextW(dc, e.label.c_str(), static_cast<int>(e.label.size()), &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (!e.accelerator.empty())
            DrawTextW(dc, e.accelerator.c_str(), static_cast<int>(e.accelerator.size()), &label,
                      DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (e.sub) {
            // A small triangle pointing right.
            HBRUSH brush = CreateSolidBrush(text);
            HGDIOBJ oldBrush = SelectObject(dc, brush);
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
            const int ax = r.right - kArrowColumn / 2 - 2, ay = (r.top + r.bottom) / 2;
            const POINT tri[3] = {{ax, ay - 4}, {ax + 4, ay}, {ax, ay + 4}};
            Polygon(dc, tri, 3);
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            DeleteObject(brush);
        }
    }
    SetBkMode(dc, mode);
    SelectObject(dc, old);
}

bool IsMouse(UINT m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }
bool IsKey(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }

// The modal state of one TrackPopupMenu call.
class Tracker {
public:
    // Keeps the bar pointer without copying what it points to, so the MenuBarTrack must outlive
    // the tracker. Both owner and bar may be null.
    Tracker(HWND owner, UINT flags, const MenuBarTrack* bar) : m_owner(owner), m_flags(flags), m_bar(bar) {}
    ~Tracker() {
        while (!m_levels.empty()) CloseDeepest();
    }

    // Opens a level at a point (the first) or beside an item of the level
    // above (sub-menus).
    bool Open(HMENU menu, POINT at, const RECT* beside) {
        // Stays local until the window exists; a failure on the way frees it and leaves m_levels
        // as it was.
        auto level = std::make_unique<Level>();
        level->menu = menu;
        if (m_owner && !m_levels.empty() && !(m_flags & TPM_NONOTIFY))
            SendMessageW(m_owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                         MAKELPARAM(static_cast<WORD>(m_levels.back()->hot), 0));
        // Read after WM_INITMENUPOPUP has returned, so that changes the owner makes to the
        // sub-menu in its handler are shown.
        level->entries = ReadEntries(menu);
        if (level->entries.empty()) return false;
        const SIZE size = Measure(level->entries);
        const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        int x = at.x, y = at.y;
        if (beside) {
            // Right of the item, or left of its level when the screen ends.
            x = beside->right;
            // Entries start 2 below the window's top, so the first entry of the sub-menu lines up
            // with the item that opened it.
            y = beside->top - 2;
            // On a screen 800 wide, a sub-menu of 150 beside an item ending at 700 would reach
            // 850. With its parent level starting at 560 it goes to 410 instead.
            if (x + size.cx > sw) x = std::max(0, static_cast<int>(beside->left) - static_cast<int>(size.cx));
        } else {
            if (m_flags & TPM_CENTERALIGN)
                x -= size.cx / 2;
            else if (m_flags & TPM_RIGHTALIGN)
                x -= size.cx;
            if (m_flags & TPM_VCENTERALIGN)
                y -= size.cy / 2;
            else if (m_flags & TPM_BOTTOMALIGN)
                y -= size.cy;
            if (x + size.cx > sw) x = sw - size.cx;
            // Below a menu bar item that has no room under it the menu opens
            // above the item.
            if (y + size.cy > sh && m_bar && m_bar->current >= 0 &&
                m_bar->items[static_cast<size_t>(m_bar->current)].top - size.cy >= 0)
                y = m_bar->items[static_cast<size_t>(m_bar->current)].top - size.cy;
        }
        // The bottom is fitted first and the top last. A menu 700 high on a screen of 600 goes to
        // -100 and then to 0, so its first entries stay visible and the end is cut off.
        if (y + size.cy > sh) y = sh - size.cy;
        x = std::max(0, x);
        y = std::max(0, y);
        level->screen = RECT{x, y, x + size.cx, y + size.cy};
        level->wnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, u"#32768", u"", WS_POPUP, x,
                                     y, size.cx, size.cy, nullptr, nullptr, nullptr, nullptr);
        if (!level->wnd) return false;
        // The window procedure paints from this pointer, so it is set before the window is shown.
        // The Level is on the heap and does not move when m_levels grows.
        SetWindowLongPtrW(level->wnd, 0, reinterpret_cast<LONG_PTR>(level.get()));
        ShowWindow(level->wnd, SW_SHOWNOACTIVATE);
        UpdateWindow(level->wnd);
        m_levels.push_back(std::move(level));
        // The first level holds the capture however many are open, and Run takes any other holder
        // as the end of the menu. That is why this has to be done before Open returns.
        SetCapture(m_levels.front()->wnd);
        // A bar menu opened by the keys starts with its first selectable item hot; one opened with
        // the pointer starts with none.
        if (!beside && m_bar && m_bar->byKeys) Step(0, 1);
        if (auto hook = g_hook.load()) hook(m_levels.back()->wnd, menu);
        return true;
    }

    // Needs a level opened before it. The key handlers close a level only when another remains
    // above it, so m_levels is not empty while they run.
    void Run() {
        // A stop of the program closes the menu, choosing nothing.
        const plat::ModalLoopScope loop;
        MSG msg;
        while (!m_done && !loop.Ended()) {
            // No window filter: messages for all windows of this thread arrive here. Mouse and key
            // messages go to the menu instead of their windows; timers, paints and the rest are
            // dispatched as usual.
            const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
            if (r == -1) break;
            if (r == 0) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
                break;
            }
            // A handler run by the loop may have destroyed the owner. The menu then ends without a
            // choice.
            if (m_owner && !IsWindow(m_owner)) break;
            if (plat::TakeThreadMessage(&msg)) continue;
            // The keys and buttons the menu takes count for the key state (see
            // the menu bar's loop).
            TrackKeyState(msg);
            if (IsMouse(msg.message))
                Mouse(msg);
            else if (IsKey(msg.message))
                Key(msg);
            else if (msg.message == WM_CANCELMODE)
                break;
            else
                DispatchMessageW(&msg);
            // Another window took the mouse: the menu goes.
            if (!m_done && !m_levels.empty() && GetCapture() != m_levels.front()->wnd) break;
        }
    }

    // The command is 0 when nothing was chosen and the bar item -1 when the menu does not move on.
    // The byKeys part has a meaning only together with a bar item.
    PopupChoice Choice() const { return PopupChoice{m_command, m_nextBarItem, m_nextByKeys}; }

private:
    void CloseDeepest() {
        // Taken out of the list first, so that messages sent while the window is destroyed find
        // m_levels without it; the Level itself lives until this method returns.
        std::unique_ptr<Level> level = std::move(m_levels.back());
        m_levels.pop_back();
        if (GetCapture() == level->wnd) ReleaseCapture();
        if (level->wnd && IsWindow(level->wnd)) {
            // Cleared before the destruction, so that a paint arriving during it finds no level
            // and draws nothing.
            SetWindowLongPtrW(level->wnd, 0, 0);
            DestroyWindow(level->wnd);
        }
        // Gives the capture back to the first level if closing this one left nobody with it. A
        // capture held by another window is not touched.
        if (!m_levels.empty() && GetCapture() == nullptr) SetCapture(m_levels.front()->wnd);
    }

    // Closes the levels deeper than depth, then makes item hot; -1 clears the highlight. When a
    // level was closed the owner is told even if the item is the same, since its last message may
    // have been about the closed level.
    void SetHot(size_t depth, int item) {
        const bool closed = m_levels.size() > depth + 1;
        while (m_levels.size() > depth + 1) CloseDeepest();
        Level& level = *m_levels[depth];
        if (level.hot == item && !closed) return;
        if (level.hot != item) {
            level.hot = item;
            InvalidateRect(level.wnd, nullptr, FALSE);
            // Paints at once instead of waiting for the loop to get to WM_PAINT.
            UpdateWindow(level.wnd);
        }
        NotifySelect(level);
    }

    // The owner hears of the item the pointer or the keys are on (a frame
    // shows its prompt): a command by its id, a pop-up by its position.
    void NotifySelect(const Level& level) const {
        if (!m_owner) return;
        if (level.hot < 0) {
            SendMessageW(m_owner, WM_MENUSELECT, 0, reinterpret_cast<LPARAM>(level.menu));
            return;
        }
        const Entry& e = level.entries[static_cast<size_t>(level.hot)];
        const UINT flags =
            MF_HILITE | (e.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR)) | (e.sub ? MF_POPUP : 0);
        const UINT item = e.sub ? static_cast<UINT>(level.hot) : e.id;
        SendMessageW(m_owner, WM_MENUSELECT, MAKEWPARAM(item, flags), reinterpret_cast<LPARAM>(level.menu));
    }

    // Does nothing for an item without a sub-menu, a disabled one, or when a deeper level is
    // already open. The keys pass selectFirst so that they have an item to go on from; the pointer
    // does not.
    void OpenSub(size_t depth, bool selectFirst) {
        Level& level = *m_levels[depth];
        if (level.hot < 0) return;
        const Entry& e = level.entries[static_cast<size_t>(level.hot)];
        if (!e.sub || !e.Enabled() || m_levels.size() > depth + 1) return;
        RECT beside = e.rect;
        OffsetRect(&beside, level.screen.left, level.screen.top);
        // Open puts a sub-menu without room at the right to the left of this edge. Taking the
        // level's edge instead of the item's keeps it off the parent window.
        beside.left = level.screen.left;
        if (Open(e.sub, POINT{0, 0}, &beside) && selectFirst) Step(m_levels.size() - 1, 1);
    }

    // Moves the hot item by one selectable item (wrapping).
    void Step(size_t depth, int dir) {
        Level& level = *m_levels[depth];
        const int n = static_cast<int>(level.entries.size());
        int i = level.hot;
        for (int k = 0; k < n; ++k) {
            // From no hot item, down starts at 0 and up at n - 1. Adding n keeps the remainder
            // positive: with 5 entries, up from 0 gives (0 - 1 + 5) % 5 = 4. At most n tries, so a
            // menu of separators alone ends without a change.
            i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
            if (!level.entries[static_cast<size_t>(i)].Separator()) {
                SetHot(depth, i);
                return;
            }
        }
    }

    // An entry with a sub-menu, a disabled one or one without an id changes nothing, and the menu
    // stays open.
    void Choose(const Entry& e) {
        if (e.sub) return;
        if (!e.Enabled() || !e.id) return;
        m_command = e.id;
        m_done = true;
    }

    // The deepest level under a screen point, and its item there.
    bool Hit(POINT p, size_t& depth, int& item) const {
        // Deepest first, because a sub-menu can cover part of the levels above it. True with item
        // -1 means the point is on a border or a separator.
        for (size_t d = m_levels.size(); d-- > 0;) {
            const Level& level = *m_levels[d];
            if (!RectHas(level.screen, p)) continue;
            depth = d;
            item = -1;
            const POINT local{p.x - level.screen.left, p.y - level.screen.top};
            for (size_t i = 0; i < level.entries.size(); ++i)
                if (RectHas(level.entries[i].rect, local) && !level.entries[i].Separator()) item = static_cast<int>(i);
            return true;
        }
        return false;
    }

    int BarItemAt(POINT p) const {
        if (!m_bar) return -1;
        for (size_t i = 0; i < m_bar->items.size(); ++i)
            if (RectHas(m_bar->items[i], p)) return static_cast<int>(i);
        return -1;
    }

    void Mouse(const MSG& msg) {
        // The halves are signed: with the capture set, the pointer can be left of or above the
        // window, and a negative position must not turn into a large one.
        POINT p{static_cast<SHORT>(LOWORD(msg.lParam)), static_cast<SHORT>(HIWORD(msg.lParam))};
        if (msg.message == WM_MOUSEWHEEL) return;
        // A message without a window is taken to be in screen coordinates already.
        if (msg.hwnd) ClientToScreen(msg.hwnd, &p);
        size_t depth = 0;
        int item = -1;
        const bool inside = Hit(p, depth, item);
        const bool down = msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN ||
                          msg.message == WM_LBUTTONDBLCLK || msg.message == WM_RBUTTONDBLCLK ||
                          msg.message == WM_MBUTTONDOWN;
        const bool up = msg.message == WM_LBUTTONUP || (msg.message == WM_RBUTTONUP && (m_flags & TPM_RIGHTBUTTON));
        if (msg.message == WM_MOUSEMOVE || down) {
            if (inside) {
                // On a border or separator item is -1, which clears the highlight and closes the
                // deeper levels.
                SetHot(depth, item);
                if (item >= 0) OpenSub(depth, false);
                return;
            }
            const int bar = BarItemAt(p);
            // BarItemAt gives -1 without a bar, so m_bar is not null once bar >= 0 holds. Moving
            // onto another bar item is enough to switch menus; no press is needed.
            if (bar >= 0 && bar != m_bar->current) {
                m_nextBarItem = bar;
                m_nextByKeys = false;
                m_done = true;
                return;
            }
            // A press outside the menu (or on its own bar item) dismisses it.
            if (down) m_done = true;
            return;
        }
        // A release outside the levels is ignored, so the button that opened the menu can be let
        // go without closing it.
        if (up && inside && item >= 0) Choose(m_levels[depth]->entries[static_cast<size_t>(item)]);
    }

    void Key(const MSG& msg) {
        // Run does not call TranslateMessage, so key presses make no WM_CHAR here; letters and
        // digits are handled from the key-down below, and this takes characters posted by others.
        if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
            Mnemonic(static_cast<char16_t>(msg.wParam));
            return;
        }
        // With Alt held, keys arrive as WM_SYSKEYDOWN. Key releases are ignored.
        if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return;
        const size_t depth = m_levels.size() - 1;
        Level& level = *m_levels[depth];
        switch (msg.wParam) {
        case VK_DOWN: Step(depth, 1); return;
        case VK_UP: Step(depth, -1); return;
        case VK_HOME:
            // Makes Step start from the end of the list, and makes SetHot see a change and
            // repaint.
            level.hot = -1;
            Step(depth, 1);
            return;
        case VK_END:
            level.hot = -1;
            Step(depth, -1);
            return;
        case VK_RIGHT:
            if (level.hot >= 0 && level.entries[static_cast<size_t>(level.hot)].sub)
                OpenSub(depth, true);
            else if (m_bar && !m_bar->items.empty()) {
                // Wraps around: from item 2 of 3, (2 + 1) % 3 = 0. The tracker only reports the
                // item; its own menu closes with it.
                m_nextBarItem = (m_bar->current + 1) % static_cast<int>(m_bar->items.size());
                m_done = true;
            }
            return;
        case VK_LEFT:
            if (depth > 0)
                CloseDeepest();
            else if (m_bar && !m_bar->items.empty()) {
                const int n = static_cast<int>(m_bar->items.size());
                // Adding n keeps the result from going negative: from item 0 of 3, (0 - 1 + 3) % 3
                // = 2.
                m_nextBarItem = (m_bar->current - 1 + n) % n;
                m_done = true;
            }
            return;
        case VK_RETURN:
            if (level.hot < 0) return;
            if (level.entries[static_cast<size_t>(level.hot)].sub)
                OpenSub(depth, true);
            else
                Choose(level.entries[static_cast<size_t>(level.hot)]);
            return;
        case VK_ESCAPE:
            // Escape goes back one level at a time, while Alt and F10 below end the whole menu.
            if (depth > 0)
                CloseDeepest();
            else
                m_done = true;
            return;
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
        case VK_F10: m_done = true; return;
        default:
            // The key codes of the letters and the digits above them equal their upper-case
            // characters, so they can be compared with a mnemonic directly.
            if ((msg.wParam >= 'A' && msg.wParam <= 'Z') || (msg.wParam >= '0' && msg.wParam <= '9'))
                Mnemonic(static_cast<char16_t>(msg.wParam));
            return;
        }
    }

    // Searches the deepest level only, and the first match wins. A disabled match becomes hot but
    // is not chosen. This member hides the free function of the same name, so the label's letter
    // is fetched through MenuMnemonic.
    void Mnemonic(char16_t c) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        const size_t depth = m_levels.size() - 1;
        Level& level = *m_levels[depth];
        for (size_t i = 0; i < level.entries.size(); ++i) {
            if (level.entries[i].Separator() || plat::ui::MenuMnemonic(level.entries[i].label) != c) continue;
            SetHot(depth, static_cast<int>(i));
            if (level.entries[i].sub)
                OpenSub(depth, true);
            else
                Choose(level.entries[i]);
            return;
        }
    }

    HWND m_owner;
    UINT m_flags;
    const MenuBarTrack* m_bar;
    // From the first menu to the deepest sub-menu; the index is the depth. Opening adds at the
    // back and closing takes from there.
    std::vector<std::unique_ptr<Level>> m_levels;
    bool m_done = false;
    UINT m_command = 0;
    int m_nextBarItem = -1;
    // Only a pointer move or press onto another bar item sets this to false.
    bool m_nextByKeys = true;
};

}  // namespace

char16_t MenuMnemonic(const std::u16string& text) { return Mnemonic(text); }

LRESULT CALLBACK PopupMenuProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    // Reports the background as erased; PaintLevel fills all of it, and erasing first would only
    // flicker.
    case WM_ERASEBKGND: return 1;
    // A click on the menu leaves the active window as it is.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_PAINT:
        return PaintControl(h, [&](HDC dc) {
            if (const auto* level = reinterpret_cast<const Level*>(GetWindowLongPtrW(h, 0))) PaintLevel(dc, *level);
        });
    default: return DefWindowProcW(h, m, w, l);
    }
}

PopupChoice TrackPopupOnScreen(HMENU menu, UINT flags, POINT at, HWND owner, const MenuBarTrack* bar) {
    PopupChoice choice;
    {
        // The inner block destroys the tracker, and with it the remaining windows, before the
        // owner hears that the menu has closed.
        Tracker tracker(owner, flags, bar);
        if (tracker.Open(menu, at, nullptr)) {
            tracker.Run();
            choice = tracker.Choice();
        }
    }
    // A menu bar's pop-ups follow each other: the bar tells when its menu ends.
    if (!bar) NotifyMenuClosed(owner);
    return choice;
}

void NotifyMenuClosed(HWND owner) {
    // Flags of 0xFFFF with a null menu are the platform's sign that a menu was closed. The choice
    // may have ended because the owner is gone, hence the check.
    if (owner && IsWindow(owner)) SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
}

}  // namespace plat::ui

namespace plat {
// Null takes the hook away. The hook runs inside Open, on the tracking thread, with the level's
// window already shown, so the menu waits until it returns.
void SetPopupMenuHook(PopupMenuHook hook) { ui::g_hook.store(hook); }
bool PopupMenusShown() { return ui::g_hook.load() != nullptr || DisplayRunning(); }
}  // namespace plat
