// Keyboard and mouse input: routing to the focus and to the window under
// the point or the capture, key messages and characters, GetAsyncKeyState,
// disabled windows behind a modal loop, and the headless message box.
#include "tests/platform/ui/UiTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace uitest;

namespace {

std::vector<Seen> Only(std::initializer_list<UINT> wanted) {
    std::vector<Seen> out;
    for (const Seen& s : TheLog().Take())
        for (UINT w : wanted)
            if (s.message == w) out.push_back(s);
    return out;
}

TEST(Input, KeysGoToTheFocusAndBecomeCharacters) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND edit = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top, 1);
    SetFocus(edit);
    Drain();
    TheLog().Take();
    struct Case {
        std::vector<UINT> keys;  // pressed in order, released in reverse
        std::u16string chars;
    };
    const Case cases[] = {
        {{'A'}, u"a"},
        {{VK_SHIFT, 'A'}, u"A"},
        {{'7'}, u"7"},
        {{VK_SHIFT, '7'}, u"&"},
        {{VK_CONTROL, 'C'}, u"\x03"},
        {{VK_RETURN}, u"\r"},
        {{VK_NUMPAD0 + 5}, u"5"},
        {{0xBE}, u"."},
        {{VK_LEFT}, u""},
    };
    for (const Case& c : cases) {
        for (UINT k : c.keys) plat::InjectKey(k, true);
        for (auto it = c.keys.rbegin(); it != c.keys.rend(); ++it) plat::InjectKey(*it, false);
        Drain();
        std::u16string chars;
        int downs = 0;
        for (const Seen& s : Only({WM_CHAR, WM_KEYDOWN})) {
            EXPECT_EQ(s.hwnd, edit);
            if (s.message == WM_CHAR)
                chars += static_cast<char16_t>(s.wParam);
            else
                ++downs;
        }
        EXPECT_EQ(chars, c.chars) << c.keys.back();
        EXPECT_EQ(downs, static_cast<int>(c.keys.size()));
    }
    DestroyWindow(top);
}

TEST(Input, KeyMessageBitsAndAsyncState) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    Drain();
    GetAsyncKeyState(VK_ESCAPE);
    TheLog().Take();
    plat::InjectKey(VK_ESCAPE, true, 1);
    EXPECT_EQ(static_cast<USHORT>(GetAsyncKeyState(VK_ESCAPE)), 0x8001) << "down, and pressed since the last call";
    EXPECT_EQ(static_cast<USHORT>(GetAsyncKeyState(VK_ESCAPE)), 0x8000);
    plat::InjectKey(VK_ESCAPE, true, 1);  // auto-repeat
    plat::InjectKey(VK_ESCAPE, false, 1);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);
    plat::InjectKey(VK_MENU, true);
    plat::InjectKey('X', true);
    plat::InjectKey('X', false);
    plat::InjectKey(VK_MENU, false);
    Drain();
    const auto keys = Only({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP});
    ASSERT_EQ(keys.size(), 7u);
    const struct {
        UINT message;
        WPARAM vk;
        DWORD bits;  // lParam
    } want[] = {
        {WM_KEYDOWN, VK_ESCAPE, 0x00010001u},  {WM_KEYDOWN, VK_ESCAPE, 0x40010001u}, {WM_KEYUP, VK_ESCAPE, 0xC0010001u},
        {WM_SYSKEYDOWN, VK_MENU, 0x20000001u}, {WM_SYSKEYDOWN, 'X', 0x20000001u},    {WM_SYSKEYUP, 'X', 0xE0000001u},
        {WM_SYSKEYUP, VK_MENU, 0xC0000001u},
    };
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].message, want[i].message) << i;
        EXPECT_EQ(keys[i].wParam, want[i].vk) << i;
        EXPECT_EQ(static_cast<DWORD>(keys[i].lParam), want[i].bits) << i;
    }
    DestroyWindow(top);
}

TEST(Input, MouseGoesUnderThePointOrToTheCapture) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 100);
    HWND button = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, top, 1);
    Drain();
    TheLog().Take();
    struct Case {
        UINT message;
        int x, y;
        bool capture;
        HWND target;
        LPARAM at;  // client coordinates of the target
    };
    const Case cases[] = {
        {WM_MOUSEMOVE, 115, 115, false, button, MAKELPARAM(5, 5)},
        {WM_LBUTTONDOWN, 150, 150, false, top, MAKELPARAM(50, 50)},
        {WM_LBUTTONUP, 150, 150, false, top, MAKELPARAM(50, 50)},
        {WM_MOUSEMOVE, 90, 90, true, button, MAKELPARAM(static_cast<WORD>(-20), static_cast<WORD>(-20))},
        {WM_MOUSEMOVE, 500, 400, false, nullptr, 0},  // over the bare desktop
    };
    for (const Case& c : cases) {
        if (c.capture) SetCapture(button);
        plat::InjectMouse(c.message, c.x, c.y);
        Drain();
        if (c.capture) ReleaseCapture();
        const auto got = Only({c.message});
        if (!c.target) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.x << "," << c.y;
        EXPECT_EQ(got[0].hwnd, c.target) << (got[0].hwnd == top ? "top" : "other");
        EXPECT_EQ(got[0].lParam, c.at);
    }
    // Two quick clicks on a CS_DBLCLKS class make a double click.
    plat::InjectMouse(WM_LBUTTONDOWN, 120, 120);
    plat::InjectMouse(WM_LBUTTONUP, 120, 120);
    plat::InjectMouse(WM_LBUTTONDOWN, 121, 120);
    Drain();
    const auto clicks = Only({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[1].message, static_cast<UINT>(WM_LBUTTONDBLCLK));
    EXPECT_EQ(clicks[1].wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
    plat::InjectMouse(WM_LBUTTONUP, 121, 120);
    DestroyWindow(top);
}

// A press queued while the owner still took input, taken after a modal
// dialog disabled it: it goes nowhere and leaves the dialog in front, or the
// panel would show the disabled owner over the dialog that holds the loop.
TEST(Input, APressQueuedBeforeAModalLoopStaysFromItsDisabledOwner) {
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    plat::InjectMouse(WM_LBUTTONDOWN, 10, 10);
    plat::InjectMouse(WM_LBUTTONUP, 10, 10);
    Drain();
    ASSERT_EQ(GetActiveWindow(), owner);
    TheLog().Take();
    plat::InjectMouse(WM_LBUTTONDOWN, 5, 5);
    HWND dialog = MakeWindow(WS_POPUP | WS_VISIBLE, 20, 20, 40, 40, owner);
    EnableWindow(owner, FALSE);
    SetActiveWindow(dialog);
    plat::InjectMouse(WM_MOUSEMOVE, 6, 6);
    plat::InjectMouse(WM_LBUTTONUP, 6, 6);
    Drain();
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(WindowFromPoint(POINT{30, 30}), dialog);
    for (const Seen& s : TheLog().Take())
        if (s.message >= WM_MOUSEFIRST && s.message <= WM_MOUSELAST) {
            EXPECT_NE(s.hwnd, owner) << std::hex << s.message;
        }
    EnableWindow(owner, TRUE);
    DestroyWindow(dialog);
    DestroyWindow(owner);
}

// A child holding the capture (a press on the panel's screen) loses it
// when a modal dialog disables the panel: else every later click, on the
// next screen too, would go to the window that held it.
TEST(Input, DisablingTheOwnerTakesTheCaptureFromItsChild) {
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    HWND screen = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, owner, 1);
    HWND other = MakeWindow(WS_CHILD | WS_VISIBLE, 100, 0, 100, 100, owner, 2);
    SetCapture(screen);
    ASSERT_EQ(GetCapture(), screen);
    EnableWindow(owner, FALSE);
    EXPECT_EQ(GetCapture(), nullptr);
    EnableWindow(owner, TRUE);
    Drain();
    TheLog().Take();
    plat::InjectMouse(WM_LBUTTONDOWN, 150, 50);
    plat::InjectMouse(WM_LBUTTONUP, 150, 50);
    Drain();
    const auto got = Only({WM_LBUTTONDOWN});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, other);
    DestroyWindow(owner);
}

TEST(Input, ClickActivatesAndModalLoopDisablesTheOwner) {
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    EXPECT_EQ(GetActiveWindow(), other);
    plat::InjectMouse(WM_LBUTTONDOWN, 10, 10);
    plat::InjectMouse(WM_LBUTTONUP, 10, 10);
    Drain();
    EXPECT_EQ(GetActiveWindow(), owner) << "a click activates its top-level window";

    // A modal loop: the owner is disabled and gets no input; the dialog
    // ends the loop on a click.
    HWND dialog = MakeWindow(WS_POPUP | WS_VISIBLE, 20, 20, 40, 40, owner);
    EnableWindow(owner, FALSE);
    static bool done = false;
    done = false;
    SetHandler([dialog](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (h == dialog && m == WM_LBUTTONUP) done = true;
        return false;
    });
    TheLog().Take();
    plat::InjectMouse(WM_LBUTTONDOWN, 5, 5);  // on the owner: nowhere
    plat::InjectMouse(WM_LBUTTONUP, 5, 5);
    plat::InjectMouse(WM_LBUTTONDOWN, 30, 30);  // on the dialog
    plat::InjectMouse(WM_LBUTTONUP, 30, 30);
    EXPECT_TRUE(plat::RunModalLoop(&done, dialog));
    for (const Seen& s : TheLog().Take())
        if (s.message >= WM_MOUSEFIRST && s.message <= WM_MOUSELAST) {
            EXPECT_EQ(s.hwnd, dialog);
        }
    EnableWindow(owner, TRUE);
    DestroyWindow(dialog);

    // WM_QUIT ends a modal loop and is passed on to the outer loop.
    done = false;
    PostQuitMessage(4);
    EXPECT_FALSE(plat::RunModalLoop(&done, nullptr));
    MSG m;
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 4u);
    SetHandler(nullptr);
    DestroyWindow(owner);
    DestroyWindow(other);
}

// A box that held the main window disabled and goes (hidden or destroyed)
// leaves the activation and the keys with the main window, not with nobody:
// its owner first, else the topmost window that can take it, an owned tool
// window above the main window giving it to its owner. A window still
// disabled is passed over.
TEST(Input, TheActiveWindowThatHidesOrGoesHandsTheActivationOn) {
    struct Case {
        const char* name;
        bool destroy;
        bool ownedByMain;
        bool enabledInItsDestroy;  // else before it goes; never when the main window stays disabled
        bool mainStaysDisabled;
    };
    const Case cases[] = {
        {"hidden, no owner", false, false, false, false},
        {"destroyed, no owner", true, false, false, false},
        {"destroyed, owned by the main window", true, true, false, false},
        {"destroyed, the main window enabled in its destroy message", true, false, true, false},
        {"destroyed, the main window still disabled", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND main = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
        HWND view = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, main, 1);
        SetFocus(view);
        EnableWindow(main, FALSE);
        HWND box = MakeWindow(WS_POPUP | WS_VISIBLE, 20, 20, 50, 50, c.ownedByMain ? main : nullptr);
        // The output window: owned by the main window, shown over it.
        HWND tool = c.mainStaysDisabled ? nullptr : MakeWindow(WS_POPUP, 0, 150, 200, 50, main);
        if (tool) {
            ShowWindow(tool, SW_SHOWNOACTIVATE);
            SetWindowPos(tool, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        SetActiveWindow(box);
        ASSERT_EQ(GetActiveWindow(), box);
        SetHandler([&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
            if (h == box && m == WM_DESTROY && c.enabledInItsDestroy) EnableWindow(main, TRUE);
            return false;
        });
        if (!c.enabledInItsDestroy && !c.mainStaysDisabled) EnableWindow(main, TRUE);
        if (c.destroy)
            DestroyWindow(box);
        else
            ShowWindow(box, SW_HIDE);
        SetHandler(nullptr);
        Drain();
        if (c.mainStaysDisabled) {
            EXPECT_EQ(GetActiveWindow(), nullptr);
        } else {
            EXPECT_EQ(GetActiveWindow(), main);
            EXPECT_EQ(GetForegroundWindow(), main);
            // A key at once goes to the main window's focus.
            HWND focus = GetFocus();
            EXPECT_TRUE(focus == main || IsChild(main, focus));
            TheLog().Take();
            plat::InjectKey(VK_F9, true);
            plat::InjectKey(VK_F9, false);
            Drain();
            const std::vector<Seen> keys = Only({WM_KEYDOWN});
            ASSERT_EQ(keys.size(), 1u);
            EXPECT_EQ(keys[0].hwnd, focus);
        }
        EnableWindow(main, TRUE);
        if (tool) DestroyWindow(tool);
        if (IsWindow(box)) DestroyWindow(box);
        DestroyWindow(main);
        Drain();
    }
}

// A key pressed while no window has the foreground, as when the active
// window has gone and the next is not yet active, is not lost: it waits in
// the queue of the thread that had the keys and goes to the window that has
// the focus when that thread takes it.
TEST(Input, AKeyWhileTheActivationChangesHandsGoesToTheNextFocus) {
    HWND box = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    ASSERT_EQ(GetActiveWindow(), box);
    DestroyWindow(box);
    if (GetActiveWindow()) GTEST_SKIP() << "another test's window took the activation";
    ASSERT_EQ(GetForegroundWindow(), nullptr);
    TheLog().Take();
    plat::InjectKey(VK_F9, true);
    plat::InjectKey(VK_F9, false);
    plat::InjectChar(u'7');
    HWND main = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND view = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, main, 1);
    SetFocus(view);
    Drain();
    const std::vector<Seen> keys = Only({WM_KEYDOWN, WM_KEYUP, WM_CHAR});
    ASSERT_EQ(keys.size(), 3u);
    for (const Seen& k : keys) EXPECT_EQ(k.hwnd, view);
    EXPECT_EQ(keys[0].wParam, WPARAM(VK_F9));
    EXPECT_EQ(keys[2].wParam, WPARAM(u'7'));
    DestroyWindow(main);
    Drain();
}

TEST(Input, HeadlessMessageBoxIsAnsweredByTheHook) {
    struct Case {
        UINT type;
        bool hook;
        int answer;
    };
    const Case cases[] = {{MB_OK, false, IDOK},
                          {MB_YESNO, false, IDYES},
                          {MB_ABORTRETRYIGNORE, false, IDABORT},
                          {MB_RETRYCANCEL, false, IDRETRY},
                          {MB_YESNO | MB_ICONSTOP, true, IDNO}};
    // The hooks are plain functions, so what they saw lives in statics:
    // emptied here, or a repeated run would see the last run's box and beeps.
    static std::u16string seen;
    seen.clear();
    for (const Case& c : cases) {
        plat::MessageBoxAnswerer hook = [](HWND, const std::u16string& t, const std::u16string& cap, UINT) {
            seen = cap + u":" + t;
            return IDNO;
        };
        plat::SetMessageBoxAnswerer(c.hook ? hook : nullptr);
        EXPECT_EQ(MessageBoxW(nullptr, u"Text", u"Caption", c.type), c.answer);
    }
    EXPECT_EQ(seen, u"Caption:Text");
    plat::SetMessageBoxAnswerer(nullptr);
    static std::vector<UINT> beeps;
    beeps.clear();
    plat::SetBeepObserver([](UINT t) { beeps.push_back(t); });
    MessageBeep(MB_ICONEXCLAMATION);
    EXPECT_EQ(beeps, std::vector<UINT>{MB_ICONEXCLAMATION});
    plat::SetBeepObserver(nullptr);
}

}  // namespace

// The window under the mouse is asked for the cursor before it gets the
// move or click; a parent that answers TRUE decides for its children; a
// captured mouse asks nobody.
TEST(Input, MouseMovesAndClicksAskForTheCursor) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 30, 30, top, 1);
    SetForegroundWindow(top);
    Drain();
    bool parentDecides = false;
    SetHandler([&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m == WM_SETCURSOR && h == top && parentDecides) {
            *r = TRUE;
            return true;
        }
        return false;
    });
    struct Case {
        UINT message;
        int x, y;
        bool parentDecides, capture;
        std::vector<HWND> asked;  // WM_SETCURSOR receivers in order
    } cases[] = {
        {WM_MOUSEMOVE, 60, 60, false, false, {top}},       {WM_MOUSEMOVE, 20, 20, false, false, {child, top}},
        {WM_MOUSEMOVE, 20, 20, true, false, {child, top}}, {WM_LBUTTONDOWN, 20, 20, false, false, {child, top}},
        {WM_LBUTTONUP, 20, 20, false, false, {}},          {WM_MOUSEMOVE, 20, 20, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        parentDecides = c.parentDecides;
        if (c.capture) SetCapture(child);
        TheLog().Take();
        plat::InjectMouse(c.message, c.x, c.y);
        Drain();
        if (c.capture) ReleaseCapture();
        std::vector<HWND> asked;
        bool mouseSeen = false;
        for (const Seen& s : TheLog().Take()) {
            if (s.message == c.message) mouseSeen = true;
            if (s.message != WM_SETCURSOR) continue;
            EXPECT_FALSE(mouseSeen) << "asked before the mouse message";
            EXPECT_EQ(LOWORD(s.lParam), HTCLIENT);
            EXPECT_EQ(HIWORD(s.lParam), c.message);
            EXPECT_EQ(reinterpret_cast<HWND>(s.wParam), c.asked.empty() ? nullptr : c.asked.front());
            asked.push_back(s.hwnd);
        }
        EXPECT_TRUE(mouseSeen);
        EXPECT_EQ(asked, c.asked);
    }
    SetHandler(nullptr);
    DestroyWindow(top);
}

// Input is taken in the order it came: a key typed right after a click goes
// to the window the click focused, even when both wait in the queue before
// the thread takes either.
TEST(Input, AKeyAfterAClickGoesToTheWindowTheClickFocused) {
    struct Case {
        const char* name;
        bool otherTopLevel;  // the clicked window is another top-level window
        bool nested;  // the clicked control lies inside a child view
    };
    const Case cases[] = {
        {"a sibling control", false, false},
        {"another window of the thread", true, false},
        {"a control inside a view", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND main = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
        HWND before = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 100, 50, main, 1);
        HWND other = c.otherTopLevel ? MakeWindow(WS_POPUP | WS_VISIBLE, 300, 0, 100, 100) : nullptr;
        if (other) SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        HWND view = c.nested ? MakeWindow(WS_CHILD | WS_VISIBLE, 0, 100, 200, 100, main, 2) : nullptr;
        HWND clicked = other  ? other
                       : view ? MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 50, 30, view, 3)
                              : MakeWindow(WS_CHILD | WS_VISIBLE, 0, 100, 100, 50, main, 3);
        SetActiveWindow(main);
        SetFocus(before);
        Drain();
        // A control takes the focus when pressed, as buttons and lists do.
        SetHandler([](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
            if (m == WM_LBUTTONDOWN) SetFocus(h);
            return false;
        });
        TheLog().Take();
        RECT r;
        GetWindowRect(clicked, &r);
        plat::InjectMouse(WM_LBUTTONDOWN, r.left + 5, r.top + 5);
        plat::InjectMouse(WM_LBUTTONUP, r.left + 5, r.top + 5);
        plat::InjectKey(VK_SPACE, true);
        plat::InjectKey(VK_SPACE, false);
        Drain();
        SetHandler(nullptr);
        const std::vector<Seen> keys = Only({WM_KEYDOWN, WM_CHAR, WM_KEYUP});
        ASSERT_EQ(keys.size(), 3u);
        for (const Seen& k : keys) EXPECT_EQ(k.hwnd, clicked) << k.message;
        EXPECT_EQ(GetFocus(), clicked);
        if (other) DestroyWindow(other);
        DestroyWindow(main);
        Drain();
    }
}

// The clicked window belongs to another thread, held busy while the click
// and the key arrive: the key waits behind the click in that thread's queue
// and goes to the focus that thread has when it takes it, or, when the click
// did not activate its window, on to the window that keeps the keys.
TEST(Input, AKeyAfterAClickOnAnotherThreadsWindowFollowsTheClick) {
    for (const bool activates : {true, false}) {
        SCOPED_TRACE(activates ? "the click activates" : "a window that does not activate");
        HWND main = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
        HWND before = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 100, 50, main, 1);
        SetFocus(before);
        Drain();
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<HWND> peer{nullptr};
        std::atomic<DWORD> peerTid{0};
        std::atomic<bool> stop{false};
        std::thread thread([&] {
            peer = MakeWindow(WS_POPUP, 300, 0, 100, 100, nullptr, 0, activates ? 0 : WS_EX_NOACTIVATE);
            ShowWindow(peer, SW_SHOWNOACTIVATE);
            peerTid = GetCurrentThreadId();
            SetEvent(ready);
            WaitForSingleObject(go, INFINITE);
            PumpUntil([&] { return stop.load(); });
            DestroyWindow(peer);
        });
        WaitForSingleObject(ready, INFINITE);
        SetActiveWindow(main);
        SetFocus(before);
        Drain();
        TheLog().Take();
        plat::InjectMouse(WM_LBUTTONDOWN, 310, 10);
        plat::InjectMouse(WM_LBUTTONUP, 310, 10);
        plat::InjectKey(VK_F9, true);
        plat::InjectKey(VK_F9, false);
        SetEvent(go);
        HWND want = activates ? peer.load() : before;
        std::vector<Seen> keys;
        const auto arrived = [&] {
            for (const Seen& s : TheLog().Take())
                if (s.message == WM_KEYDOWN || s.message == WM_KEYUP) keys.push_back(s);
            return keys.size() >= 2;
        };
        // The keys may reach the other thread, which does not wake this one.
        for (int i = 0; i < 500 && !arrived(); ++i) PumpUntil(arrived, 20);
        ASSERT_EQ(keys.size(), 2u);
        for (const Seen& k : keys) EXPECT_EQ(k.hwnd, want) << k.message;
        stop = true;
        PostThreadMessageW(peerTid, WM_NULL, 0, 0);
        thread.join();
        CloseHandle(ready);
        CloseHandle(go);
        DestroyWindow(main);
        Drain();
    }
}
