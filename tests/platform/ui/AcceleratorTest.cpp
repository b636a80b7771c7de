// Accelerator tables: making, copying, loading from the program's
// resources, and TranslateAccelerator on typed keys with their modifiers.
#include "tests/platform/ui/UiTestUtil.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace {

ACCEL kTable[] = {
    {FVIRTKEY | FCONTROL, 'S', 100},
    {FVIRTKEY | FCONTROL | FSHIFT, 'S', 101},
    {FVIRTKEY, VK_F5, 102},
    {FVIRTKEY | FALT, VK_F4, 103},
    {0, 'q', 104},  // the character, not the key
    {FALT, 'x', 105},  // Alt + character: WM_SYSCHAR
};

TEST(Accelerator, TablesAreMadeCopiedAndDestroyed) {
    EXPECT_EQ(CreateAcceleratorTableW(nullptr, 2), nullptr);
    EXPECT_EQ(CreateAcceleratorTableW(kTable, 0), nullptr);
    HACCEL h = CreateAcceleratorTableW(kTable, 6);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CopyAcceleratorTableW(h, nullptr, 0), 6);
    ACCEL two[2] = {};
    EXPECT_EQ(CopyAcceleratorTableW(h, two, 2), 2);
    EXPECT_EQ(two[1].cmd, 101);
    EXPECT_TRUE(DestroyAcceleratorTable(h));
    EXPECT_FALSE(DestroyAcceleratorTable(h));
    EXPECT_EQ(CopyAcceleratorTableW(h, nullptr, 0), 0);
    MSG m{nullptr, WM_KEYDOWN, VK_F5, 0, 0, {}};
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    EXPECT_EQ(TranslateAcceleratorW(w, h, &m), 0) << "a destroyed table translates nothing";
    DestroyWindow(w);
}

TEST(Accelerator, ResourcesLoadByIdOrNameAsOneSharedTable) {
    plat::RegisterAcceleratorResource(MAKEINTRESOURCEW(7), kTable, 3);
    plat::RegisterAcceleratorResource(u"MainKeys", kTable, 6);
    HACCEL byId = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(7));
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(7)), byId);
    EXPECT_EQ(CopyAcceleratorTableW(byId, nullptr, 0), 3);
    HACCEL byName = LoadAcceleratorsW(nullptr, u"mainkeys");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(CopyAcceleratorTableW(byName, nullptr, 0), 6);
    EXPECT_TRUE(DestroyAcceleratorTable(byName));
    EXPECT_EQ(CopyAcceleratorTableW(byName, nullptr, 0), 6) << "a loaded table stays";
    EXPECT_EQ(LoadAcceleratorsW(nullptr, u"Missing"), nullptr);
    EXPECT_EQ(GetLastError(), 1814u);
}

// Typed keys go through a loop that offers each message to the table first,
// as a program's main loop does.
TEST(Accelerator, TypedKeysBecomeCommandsWithExactModifiers) {
    HACCEL h = CreateAcceleratorTableW(kTable, 6);
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    SetForegroundWindow(top);
    SetFocus(top);
    Drain();
    struct Case {
        std::vector<UINT> keys;  // pressed in order, released in reverse
        int command;  // 0: none
        bool charSeen;  // a WM_CHAR/WM_SYSCHAR reached the window
    } cases[] = {
        {{VK_CONTROL, 'S'}, 100, false},
        {{VK_CONTROL, VK_SHIFT, 'S'}, 101, false},
        {{'S'}, 0, true},
        {{VK_SHIFT, 'S'}, 0, true},
        {{VK_F5}, 102, false},
        {{VK_CONTROL, VK_F5}, 0, false},
        {{VK_MENU, VK_F4}, 103, false},
        {{'Q'}, 104, false},  // 'q' typed: the character entry
        {{VK_SHIFT, 'Q'}, 0, true},  // 'Q' is another character
        {{VK_MENU, 'X'}, 105, false},
        {{'X'}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.back());
        TheLog().Take();
        for (UINT k : c.keys) plat::InjectKey(k, true);
        for (auto it = c.keys.rbegin(); it != c.keys.rend(); ++it) plat::InjectKey(*it, false);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (TranslateAcceleratorW(top, h, &m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        int command = 0;
        bool charSeen = false;
        for (const Seen& s : TheLog().Take()) {
            if (s.hwnd != top) continue;
            if (s.message == WM_COMMAND) {
                EXPECT_EQ(HIWORD(s.wParam), 1) << "from an accelerator";
                command = LOWORD(s.wParam);
            }
            if (s.message == WM_CHAR || s.message == WM_SYSCHAR) charSeen = true;
        }
        EXPECT_EQ(command, c.command);
        EXPECT_EQ(charSeen, c.charSeen);
    }
    DestroyWindow(top);
    DestroyAcceleratorTable(h);
}

}  // namespace
