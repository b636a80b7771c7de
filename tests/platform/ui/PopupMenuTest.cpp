// Pop-up menus and menu bars shown and used as an operator would: keys,
// mnemonics, sub-menus and clicks on a drawn pop-up, its place on a small
// screen, and the menu bar opened with Alt, F10 or an Alt mnemonic.
#include "tests/platform/ui/UiTestUtil.h"
#include "platform/ui/CommandBar.h"

#include <gtest/gtest.h>

#include <future>
#include <tuple>

namespace plat {
// The display's copy of the window surface (WindowDC.cpp).
bool TryLockSurfaceForCopy();
void UnlockSurfaceForCopy();
}  // namespace plat

namespace {

std::vector<std::pair<UINT, bool>> g_keys;  // key, and whether it is a character
std::vector<HWND> g_shown;

void Key(UINT vk) {
    plat::InjectKey(vk, true);
    plat::InjectKey(vk, false);
}

// Types the case's keys once the first level shows.
void TypeKeys(HWND popup, HMENU) {
    g_shown.push_back(popup);
    if (g_shown.size() > 1) return;
    for (const auto& [k, ch] : g_keys) {
        if (ch)
            plat::InjectChar(static_cast<char16_t>(k));
        else
            Key(k);
    }
}

class PopupMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner = uitest::MakeWindow(WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300);
        SetForegroundWindow(owner);
        SetFocus(owner);
        uitest::Drain();
        menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, 10, u"&Alpha");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING | MF_GRAYED, 11, u"&Beta");
        AppendMenuW(menu, MF_STRING, 12, u"&Gamma\tCtrl+G");
        HMENU more = CreatePopupMenu();
        AppendMenuW(more, MF_STRING, 13, u"&Delta");
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), u"&More");
        g_keys.clear();
        g_shown.clear();
        plat::SetPopupMenuHook(&TypeKeys);
    }
    void TearDown() override {
        plat::SetPopupMenuHook(nullptr);
        DestroyMenu(menu);
        DestroyWindow(owner);
        uitest::Drain();
    }
    HWND owner = nullptr;
    HMENU menu = nullptr;
};

TEST_F(PopupMenuTest, KeysMoveOverItemsOpenSubMenusAndChooseOnlyEnabledCommands) {
    struct Case {
        const char* what;
        std::vector<std::pair<UINT, bool>> keys;
        UINT result;
    };
    const Case cases[] = {
        {"down, enter", {{VK_DOWN, false}, {VK_RETURN, false}}, 10},
        {"the separator is passed, a grey item not chosen",
         {{VK_DOWN, false}, {VK_DOWN, false}, {VK_RETURN, false}, {VK_ESCAPE, false}},
         0},
        {"up wraps to the sub-menu, enter opens it on its first item",
         {{VK_UP, false}, {VK_RETURN, false}, {VK_RETURN, false}},
         13},
        {"right opens, left closes the sub-menu",
         {{VK_END, false}, {VK_RIGHT, false}, {VK_LEFT, false}, {VK_UP, false}, {VK_RETURN, false}},
         12},
        {"a mnemonic key chooses", {{'G', false}}, 12},
        {"a mnemonic character opens a sub-menu", {{u'm', true}, {VK_RETURN, false}}, 13},
        {"escape dismisses", {{VK_ESCAPE, false}}, 0},
        {"alt dismisses", {{VK_MENU, false}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_keys = c.keys;
        g_shown.clear();
        const UINT got = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, 50, 50, 0, owner, nullptr));
        EXPECT_EQ(got, c.result);
        ASSERT_FALSE(g_shown.empty());
        for (HWND level : g_shown) EXPECT_FALSE(IsWindow(level)) << "a level of the menu stays";
    }
}

// The owner hears of each item the keys move to (a command by its id, a
// pop-up by its place, with its state) and, once, of the menu's end.
TEST_F(PopupMenuTest, TheOwnerHearsOfEachSelectedItemAndOfTheEnd) {
    g_keys = {{VK_DOWN, false}, {VK_DOWN, false}, {VK_DOWN, false}, {VK_DOWN, false}, {VK_ESCAPE, false}};
    uitest::TheLog().Take();
    EXPECT_EQ(0, TrackPopupMenu(menu, TPM_RETURNCMD, 50, 50, 0, owner, nullptr));
    std::vector<std::tuple<UINT, UINT, bool>> selected;  // item, flags, whether a menu was named
    for (const uitest::Seen& s : uitest::TheLog().Take())
        if (s.hwnd == owner && s.message == WM_MENUSELECT)
            selected.emplace_back(LOWORD(s.wParam), HIWORD(s.wParam), s.lParam != 0);
    const std::vector<std::tuple<UINT, UINT, bool>> expected = {
        {10, MF_HILITE, true}, {11, MF_HILITE | MF_GRAYED, true},
        {12, MF_HILITE, true}, {4, MF_HILITE | MF_POPUP, true},
        {0, 0xFFFF, false},
    };
    EXPECT_EQ(selected, expected);
}

TEST_F(PopupMenuTest, ClickOnAnItemPostsItsCommandAndAClickOutsideDismisses) {
    HMENU plain = CreatePopupMenu();
    for (UINT id : {21u, 22u, 23u}) AppendMenuW(plain, MF_STRING, id, u"Item");
    struct Case {
        double at;  // fraction of the menu's height; outside below 0
        UINT flags, button, result;
    };
    const Case cases[] = {
        {0.5, 0, WM_LBUTTONUP, 22},
        {0.85, 0, WM_LBUTTONUP, 23},
        {-1, 0, WM_LBUTTONUP, 0},
        {0.5, TPM_RIGHTBUTTON, WM_RBUTTONUP, 22},
    };
    static const Case* current = nullptr;
    plat::SetPopupMenuHook([](HWND popup, HMENU) {
        RECT r;
        GetWindowRect(popup, &r);
        const int x = (r.left + r.right) / 2;
        if (current->at < 0) {
            plat::InjectMouse(WM_LBUTTONDOWN, r.right + 40, r.bottom + 40);
            plat::InjectMouse(WM_LBUTTONUP, r.right + 40, r.bottom + 40);
            return;
        }
        const int y = r.top + static_cast<int>((r.bottom - r.top) * current->at);
        plat::InjectMouse(WM_MOUSEMOVE, x, y);
        plat::InjectMouse(current->button == WM_LBUTTONUP ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, x, y);
        plat::InjectMouse(current->button, x, y);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        current = &c;
        EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(plain, c.flags | TPM_RETURNCMD, 20, 20, 0, owner, nullptr)),
                  c.result);
    }
    // Without TPM_RETURNCMD the choice is posted to the owner.
    current = &cases[0];
    EXPECT_TRUE(TrackPopupMenu(plain, 0, 20, 20, 0, owner, nullptr));
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(LOWORD(m.wParam), 22u);
    DestroyMenu(plain);
}

TEST_F(PopupMenuTest, AMenuAtTheScreensCornerOpensWhollyOnTheScreen) {
    g_keys = {{VK_ESCAPE, false}};
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    TrackPopupMenu(menu, TPM_RETURNCMD, sw - 3, sh - 3, 0, owner, nullptr);
    ASSERT_EQ(g_shown.size(), 1u);
    // The level is gone; its place was reported while it showed.
    static RECT placed;
    plat::SetPopupMenuHook([](HWND popup, HMENU) {
        GetWindowRect(popup, &placed);
        Key(VK_ESCAPE);
    });
    TrackPopupMenu(menu, TPM_RETURNCMD, sw - 3, sh - 3, 0, owner, nullptr);
    EXPECT_GE(placed.left, 0);
    EXPECT_GE(placed.top, 0);
    EXPECT_LE(placed.right, sw);
    EXPECT_LE(placed.bottom, sh);
    EXPECT_GT(placed.bottom - placed.top, 4 * 20) << "the menu's items are tall enough to touch";
}

TEST_F(PopupMenuTest, MenuBarOpensWithAltF10AndAltMnemonicsAndMovesAlongWithArrows) {
    HWND frame = uitest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 20, u"&Open");
    HMENU edit = CreatePopupMenu();
    AppendMenuW(edit, MF_STRING, 30, u"&Copy");
    AppendMenuW(edit, MF_STRING, 31, u"&Paste");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), u"&Edit");
    SetMenu(frame, bar);
    plat::SetPopupMenuHook([](HWND popup, HMENU) { g_shown.push_back(popup); });
    struct Case {
        const char* what;
        std::vector<UINT> keys;  // 0x100 + letter: Alt and the letter
        UINT command;
    };
    const Case cases[] = {
        {"alt, down opens the first menu", {VK_MENU, VK_DOWN, VK_RETURN}, 20},
        {"f10, right, down", {VK_F10, VK_RIGHT, VK_DOWN, VK_DOWN, VK_RETURN}, 31},
        {"alt and a mnemonic", {0x100 + 'E', 'C'}, 30},
        {"right in an open menu goes to the next one", {0x100 + 'F', VK_RIGHT, VK_RETURN}, 30},
        {"escape leaves the bar", {VK_MENU, VK_ESCAPE, VK_DOWN, VK_RETURN}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetForegroundWindow(frame);
        SetFocus(frame);
        uitest::Drain();
        uitest::TheLog().Take();
        g_shown.clear();
        for (UINT k : c.keys) {
            if (k > 0x100) {
                plat::InjectKey(VK_MENU, true);
                Key(k - 0x100);
                plat::InjectKey(VK_MENU, false);
            } else {
                Key(k);
            }
        }
        // F5 comes after the case's keys: once the frame has it, they are done.
        Key(VK_F5);
        UINT posted = 0;
        EXPECT_TRUE(uitest::PumpUntil([&] {
            bool marker = false;
            for (const uitest::Seen& s : uitest::TheLog().Copy()) {
                if (s.hwnd == frame && s.message == WM_COMMAND) posted = LOWORD(s.wParam);
                if (s.hwnd == frame && s.message == WM_KEYDOWN && s.wParam == VK_F5) marker = true;
            }
            return marker;
        }));
        EXPECT_EQ(posted, c.command);
        if (c.command) {
            EXPECT_FALSE(g_shown.empty());
        }
    }
    DestroyWindow(frame);
}

// A shown frame with the focus whose bar has one menu, "&File" with "&Open" (20).
HWND FrameWithFileMenu() {
    HWND frame = uitest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 20, u"&Open");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    SetMenu(frame, bar);
    SetForegroundWindow(frame);
    SetFocus(frame);
    uitest::Drain();
    return frame;
}

// A Ctrl let go while a menu or the menu bar has the keys is up once it is
// gone (before, it stayed down for the thread, and every letter typed after
// came as a control character: a password typed into the next prompt).
TEST_F(PopupMenuTest, AModifierLetGoInAMenuIsUpAfterIt) {
    HWND frame = FrameWithFileMenu();
    {
        SCOPED_TRACE("Ctrl+F10 selects the bar, Ctrl is let go there, Escape leaves");
        plat::InjectKey(VK_CONTROL, true);
        Key(VK_F10);
        plat::InjectKey(VK_CONTROL, false);
        Key(VK_ESCAPE);
        Key(VK_F5);
        uitest::TheLog().Take();
        EXPECT_TRUE(uitest::PumpUntil([&] {
            for (const uitest::Seen& s : uitest::TheLog().Copy())
                if (s.hwnd == frame && s.message == WM_KEYDOWN && s.wParam == VK_F5) return true;
            return false;
        }));
        EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    }
    {
        SCOPED_TRACE("Ctrl let go in a pop-up menu that Escape closes");
        plat::InjectKey(VK_CONTROL, true);
        uitest::Drain();
        ASSERT_LT(GetKeyState(VK_CONTROL), 0);
        plat::SetPopupMenuHook([](HWND, HMENU) {
            plat::InjectKey(VK_CONTROL, false);
            Key(VK_ESCAPE);
        });
        EXPECT_EQ(0, TrackPopupMenu(menu, TPM_RETURNCMD, 50, 50, 0, owner, nullptr));
        EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    }
    DestroyWindow(frame);
}

// A click on a bar's title (press and release, as a pointer gives them)
// opens its menu, and a click on an item there sends the item's command:
// for the frame's own bar and for a command bar over the client area. While
// the menu is open no DC is held, or the display could not show it.
TEST_F(PopupMenuTest, AClickOnTheMenuBarOpensTheMenuAndAClickOnAnItemSendsItsCommand) {
    const auto makeBar = [] {
        HMENU bar = CreateMenu();
        HMENU file = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, 20, u"&Open");
        AppendMenuW(file, MF_STRING, 21, u"&Close");
        HMENU edit = CreatePopupMenu();
        AppendMenuW(edit, MF_STRING, 30, u"&Copy");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), u"&Edit");
        return bar;
    };
    static POINT item{};
    static bool surfaceFree = false;
    plat::SetPopupMenuHook([](HWND popup, HMENU) {
        g_shown.push_back(popup);
        surfaceFree = std::async(std::launch::async, [] {
                          const bool ok = plat::TryLockSurfaceForCopy();
                          if (ok) plat::UnlockSurfaceForCopy();
                          return ok;
                      }).get();
        RECT r;
        GetWindowRect(popup, &r);
        item = POINT{(r.left + r.right) / 2, r.top + (r.bottom - r.top) / 4};  // the first of two items
        plat::InjectMouse(WM_MOUSEMOVE, item.x, item.y);
        plat::InjectMouse(WM_LBUTTONDOWN, item.x, item.y);
        plat::InjectMouse(WM_LBUTTONUP, item.x, item.y);
    });
    for (const bool commandBar : {false, true}) {
        SCOPED_TRACE(commandBar ? "command bar" : "frame's bar");
        HWND frame = uitest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
        HMENU bar = makeBar();
        POINT title{};
        if (commandBar) {
            HWND cb = CommandBar_Create(nullptr, frame, 0xE800);
            ASSERT_TRUE(CommandBar_InsertMenubarEx(cb, nullptr, reinterpret_cast<LPWSTR>(bar), 0));
            title = POINT{12, CommandBar_Height(cb) / 2};
            ClientToScreen(cb, &title);
        } else {
            SetMenu(frame, bar);
            title = POINT{12, -GetSystemMetrics(SM_CYMENU) / 2};
            ClientToScreen(frame, &title);
        }
        SetForegroundWindow(frame);
        SetFocus(frame);
        uitest::Drain();
        uitest::TheLog().Take();
        g_shown.clear();
        surfaceFree = false;
        plat::InjectMouse(WM_MOUSEMOVE, title.x, title.y);
        plat::InjectMouse(WM_LBUTTONDOWN, title.x, title.y);
        plat::InjectMouse(WM_LBUTTONUP, title.x, title.y);
        UINT posted = 0;
        EXPECT_TRUE(uitest::PumpUntil(
            [&] {
                for (const uitest::Seen& s : uitest::TheLog().Copy())
                    if (s.hwnd == frame && s.message == WM_COMMAND) posted = LOWORD(s.wParam);
                return posted != 0;
            },
            3000));
        EXPECT_EQ(posted, 20u);
        EXPECT_FALSE(g_shown.empty()) << "the menu was shown";
        EXPECT_TRUE(surfaceFree) << "the display can copy the surface while the menu is open";
        DestroyWindow(frame);
        DestroyMenu(bar);
        uitest::Drain();
    }
}

// The program's stop ends every modal loop of the thread (EndModalLoops,
// from the main window's close): an open pop-up goes choosing nothing, the
// bar's selection by the keys is left, and the next key reaches the window.
// A loop that stays is let go by Escape after a while, and fails the case.
bool g_escaped = false;
void CALLBACK EndLoopsOnceInOne(HWND, UINT, UINT_PTR id, DWORD) {
    if (plat::ModalLoopDepth() == 0) return;
    KillTimer(nullptr, id);
    plat::EndModalLoops();
    Key(VK_F5);
}
void CALLBACK EscapeAtLast(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    g_escaped = true;
    Key(VK_ESCAPE);
}

TEST_F(PopupMenuTest, TheEndOfTheModalLoopsClosesAMenuAndLeavesTheBar) {
    plat::SetPopupMenuHook([](HWND popup, HMENU) { g_shown.push_back(popup); });
    g_escaped = false;
    UINT_PTR end = SetTimer(nullptr, 0, 50, &EndLoopsOnceInOne);
    UINT_PTR escape = SetTimer(nullptr, 0, 5000, &EscapeAtLast);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 20, 20, 0, owner, nullptr), 0);
    EXPECT_EQ(g_shown.size(), 1u);
    EXPECT_FALSE(g_escaped) << "the menu stayed open";
    EXPECT_EQ(plat::ModalLoopDepth(), 0);
    KillTimer(nullptr, end);
    KillTimer(nullptr, escape);
    uitest::Drain();

    HWND frame = FrameWithFileMenu();
    uitest::TheLog().Take();
    g_escaped = false;
    end = SetTimer(nullptr, 0, 50, &EndLoopsOnceInOne);
    escape = SetTimer(nullptr, 0, 5000, &EscapeAtLast);
    Key(VK_F10);
    bool command = false;
    EXPECT_TRUE(uitest::PumpUntil([&] {
        bool marker = false;
        for (const uitest::Seen& seen : uitest::TheLog().Copy()) {
            command = command || (seen.hwnd == frame && seen.message == WM_COMMAND);
            marker = marker || (seen.hwnd == frame && seen.message == WM_KEYDOWN && seen.wParam == VK_F5);
        }
        return marker;
    }));
    EXPECT_FALSE(command);
    EXPECT_FALSE(g_escaped) << "the bar kept the keys";
    EXPECT_EQ(plat::ModalLoopDepth(), 0);
    KillTimer(nullptr, end);
    KillTimer(nullptr, escape);
    DestroyWindow(frame);
}

}  // namespace
