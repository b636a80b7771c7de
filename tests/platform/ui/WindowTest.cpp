// Windows: classes, the messages of creation and destruction, the tree and
// its z-order, rectangles and frames, window words and text.
#include "tests/platform/ui/UiTestUtil.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace {

TEST(Window, ClassesRegisterOnceAndIgnoreCase) {
    // Makes sure the class exists, so this test does not depend on an earlier one having made a
    // window.
    RecorderClass();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"RECORDER";
    // The name differs from the registered one in case alone, which is enough to make it a
    // duplicate.
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), 1410u);  // ERROR_CLASS_ALREADY_EXISTS
    WNDCLASSW info{};
    EXPECT_TRUE(GetClassInfoW(nullptr, u"recorder", &info));
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), 1411u);  // ERROR_CLASS_DOES_NOT_EXIST
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // The window above is what holds the class. RecorderClass registers it just once per process,
    // so if this call succeeded, later tests could make no recorder windows.
    EXPECT_FALSE(UnregisterClassW(u"Recorder", nullptr)) << "a class with windows stays";
    char16_t name[32];
    // The returned length leaves out the terminating null.
    EXPECT_EQ(GetClassNameW(w, name, 32), 8);
    EXPECT_EQ(std::u16string(name), u"Recorder");
    DestroyWindow(w);
}

TEST(Window, CreationAndDestructionSendTheirMessagesInOrder) {
    TheLog().Take();
    HWND parent = MakeWindow(WS_POPUP, 0, 0, 200, 100);
    HWND child = MakeWindow(WS_CHILD, 10, 10, 50, 20, parent, 7);
    ASSERT_TRUE(parent && child);
    std::vector<std::pair<HWND, UINT>> got;
    // Other messages are skipped, so the test fixes the relative order of these six without
    // forbidding others between them.
    for (const Seen& s : TheLog().Take())
        if (s.message == WM_NCCREATE || s.message == WM_CREATE || s.message == WM_NCCALCSIZE || s.message == WM_SIZE ||
            s.message == WM_MOVE || s.message == WM_PARENTNOTIFY)
            got.emplace_back(s.hwnd, s.message);
    // The frame is measured before WM_CREATE, so a WM_CREATE handler can already rely on the
    // client size. WM_SIZE and WM_MOVE follow it, and the parent is told of the child only when
    // the child is complete.
    const std::vector<std::pair<HWND, UINT>> want = {
        {parent, WM_NCCREATE}, {parent, WM_NCCALCSIZE}, {parent, WM_CREATE},      {parent, WM_SIZE},
        {parent, WM_MOVE},     {child, WM_NCCREATE},    {child, WM_NCCALCSIZE},   {child, WM_CREATE},
        {child, WM_SIZE},      {child, WM_MOVE},        {parent, WM_PARENTNOTIFY}};
    EXPECT_EQ(got, want);

    // Destroying the parent alone takes the child with it. WM_DESTROY goes from the top down, so a
    // parent can still reach its children while handling it, and WM_NCDESTROY comes back from the
    // bottom up.
    DestroyWindow(parent);
    got.clear();
    for (const Seen& s : TheLog().Take())
        if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) got.emplace_back(s.hwnd, s.message);
    // The parent hears WM_DESTROY first and WM_NCDESTROY last.
    const std::vector<std::pair<HWND, UINT>> gone = {
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(got, gone);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
}

// The two messages refuse in different ways: WM_NCCREATE by answering FALSE, WM_CREATE by
// answering -1.
TEST(Window, CreateFailsWhenTheProcedureRefuses) {
    const struct {
        UINT message;
        LRESULT answer;
    } cases[] = {{WM_NCCREATE, FALSE}, {WM_CREATE, -1}};
    for (const auto& c : cases) {
        // Answers just the message under test and leaves the rest to the default procedure. It
        // refers to the loop's case, so each pass installs a new handler, and it is reset before
        // the table goes away.
        SetHandler([&](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
            if (m != c.message) return false;
            *r = c.answer;
            return true;
        });
        TheLog().Take();
        EXPECT_EQ(MakeWindow(WS_POPUP, 0, 0, 10, 10), nullptr) << c.message;
        EXPECT_EQ(TheLog().Messages({WM_NCDESTROY}).size(), 1u) << "the half-made window is destroyed";
    }
    SetHandler(nullptr);
    HWND parent = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    EXPECT_EQ(CreateWindowExW(0, RecorderClass(), u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr)
        << "a child needs a parent";
    DestroyWindow(parent);
}

TEST(Window, RectanglesFollowFramesAndParents) {
    struct Case {
        DWORD style, exStyle;
        RECT client;  // expected GetClientRect of a 100x80 window
    };
    // Each border takes its width from both sides: WS_BORDER 1 (100 - 2 = 98), WS_DLGFRAME 3 (94),
    // WS_EX_CLIENTEDGE 2 (96). The scroll bar takes 13 more from the width, 98 - 13 = 85. The
    // caption case loses 6 + 20 from its height, 80 - 26 = 54.
    const Case cases[] = {
        {WS_POPUP, 0, {0, 0, 100, 80}},
        {WS_POPUP | WS_BORDER, 0, {0, 0, 98, 78}},
        {WS_POPUP | WS_DLGFRAME, 0, {0, 0, 94, 74}},
        {WS_POPUP | WS_CAPTION, 0, {0, 0, 94, 54}},  // dialog frame 3 + caption 20
        {WS_POPUP, WS_EX_CLIENTEDGE, {0, 0, 96, 76}},
        {WS_POPUP | WS_BORDER | WS_VSCROLL, 0, {0, 0, 85, 78}},
    };
    for (const Case& c : cases) {
        HWND w = MakeWindow(c.style, 30, 40, 100, 80, nullptr, 0, c.exStyle);
        RECT r;
        ASSERT_TRUE(GetClientRect(w, &r));
        EXPECT_EQ(r.right, c.client.right) << std::hex << c.style;
        EXPECT_EQ(r.bottom, c.client.bottom) << std::hex << c.style;
        // The way back: growing the client rectangle by the same styles must give the 100x80
        // window again. Scroll bars are left out because AdjustWindowRectEx does not allow for
        // them.
        RECT adjusted{0, 0, r.right, r.bottom};
        AdjustWindowRectEx(&adjusted, c.style, FALSE, c.exStyle);
        if (!(c.style & WS_VSCROLL)) {
            EXPECT_EQ(adjusted.right - adjusted.left, 100);
            EXPECT_EQ(adjusted.bottom - adjusted.top, 80);
        }
        DestroyWindow(w);
    }

    HWND top = MakeWindow(WS_POPUP | WS_BORDER, 30, 40, 200, 100);
    HWND child = MakeWindow(WS_CHILD, 5, 6, 50, 20, top, 1);
    RECT wr;
    GetWindowRect(child, &wr);
    // The parent's position, plus its one pixel border, plus the child's offset in the parent's
    // client area.
    EXPECT_EQ(wr.left, 30 + 1 + 5);
    EXPECT_EQ(wr.top, 40 + 1 + 6);
    POINT p{0, 0};
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, 36);
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);
    POINT pts[1] = {{1, 2}};
    // Between these two windows only the child's offset counts: (1, 2) + (5, 6) = (6, 8).
    MapWindowPoints(child, top, pts, 1);
    EXPECT_EQ(pts[0].x, 6);
    EXPECT_EQ(pts[0].y, 8);
    // The new position is relative to the parent's client area, so the left edge comes to 30 + 1 +
    // 20 = 51 on the screen.
    MoveWindow(child, 20, 30, 10, 10, TRUE);
    GetWindowRect(child, &wr);
    EXPECT_EQ(wr.left, 51);
    EXPECT_EQ(wr.right - wr.left, 10);
    DestroyWindow(top);
}

// A window brought to the top takes the windows it owns (a pad, a dialog,
// its own owned ones after them) above itself: a modal box is never left
// behind the window whose input it holds.
TEST(Window, OwnedWindowsStayAboveTheirOwner) {
    // A chain of owners: frame owns pad and pad owns box, while other belongs to nobody. Being the
    // newest and largest, other covers all three at first.
    HWND frame = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND pad = MakeWindow(WS_POPUP | WS_VISIBLE, 50, 50, 100, 100, frame);
    HWND box = MakeWindow(WS_POPUP | WS_VISIBLE, 60, 60, 40, 40, pad);
    HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    ASSERT_EQ(GetWindow(pad, GW_OWNER), frame);
    EXPECT_EQ(WindowFromPoint(POINT{55, 55}), other);
    // Runs once without and once with activation of the frame, since the owned windows must follow
    // it either way.
    for (const UINT flags : {UINT(SWP_NOACTIVATE), UINT(0)}) {
        // Covers the chain again, so the second pass does not start from the result of the first.
        SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | flags);
        // Each point singles out one layer: (70, 70) lies in all four windows, (55, 55) is outside
        // box, (10, 10) is outside pad too, and (250, 250) lies in other alone.
        EXPECT_EQ(WindowFromPoint(POINT{70, 70}), box);
        EXPECT_EQ(WindowFromPoint(POINT{55, 55}), pad);
        EXPECT_EQ(WindowFromPoint(POINT{10, 10}), frame);
        EXPECT_EQ(WindowFromPoint(POINT{250, 250}), other);
    }
    BringWindowToTop(frame);
    EXPECT_EQ(WindowFromPoint(POINT{70, 70}), box);
    // An owned window may go below others of its own, never below its owner.
    SetWindowPos(pad, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint(POINT{55, 55}), pad);
    EXPECT_EQ(WindowFromPoint(POINT{70, 70}), box);
    // Owned windows go first, because destroying an owner destroys what it owns and would leave
    // stale handles for the later calls.
    for (HWND h : {box, pad, frame, other}) DestroyWindow(h);
}

TEST(Window, ZOrderAndHitTesting) {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND b = MakeWindow(WS_POPUP | WS_VISIBLE, 50, 50, 100, 100);
    // The windows overlap from 50 to 100 both ways, so (60, 60) lies in both and the z-order alone
    // decides.
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), b) << "the newer window is on top";
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), b);

    // Unlike top-level windows, a new child goes below its siblings. On the screen c1 covers 50 to
    // 90 and c2 70 to 110, so the point (75, 75) used below lies in both.
    HWND c1 = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 40, 40, b, 1);
    HWND c2 = MakeWindow(WS_CHILD | WS_VISIBLE, 20, 20, 40, 40, b, 2);
    EXPECT_EQ(GetWindow(b, GW_CHILD), c1) << "children keep the order they were made in";
    EXPECT_EQ(WindowFromPoint(POINT{50 + 25, 50 + 25}), c1);
    EnableWindow(c1, FALSE);
    // The point does not fall through to c2, although c2 is enabled and lies there too. It takes
    // hiding c1 to uncover c2.
    EXPECT_EQ(WindowFromPoint(POINT{50 + 25, 50 + 25}), b) << "a disabled child leaves the point to its parent";
    ShowWindow(c1, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(POINT{50 + 25, 50 + 25}), c2);
    // This call takes client coordinates of b, so (25, 25) is the same spot as (75, 75) on the
    // screen.
    EXPECT_EQ(ChildWindowFromPoint(b, POINT{25, 25}), c1) << "hidden and disabled children count here";
    EXPECT_EQ(GetDlgItem(b, 2), c2);
    EXPECT_EQ(GetDlgCtrlID(c1), 1);
    EXPECT_TRUE(IsChild(b, c1));
    EXPECT_FALSE(IsChild(a, c1));

    int count = 0;
    // The callback counts through the pointer in its LPARAM. Returning FALSE would stop the
    // enumeration, which the limit of 100 does if it ever ran away.
    EnumChildWindows(
        b, [](HWND, LPARAM l) -> BOOL { return ++*reinterpret_cast<int*>(l) < 100; }, reinterpret_cast<LPARAM>(&count));
    EXPECT_EQ(count, 2);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(Window, WordsTextAndProperties) {
    HWND w = CreateWindowExW(0, RecorderClass(), u"Title", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    char16_t buf[16];
    EXPECT_EQ(GetWindowTextW(w, buf, 16), 5);
    EXPECT_EQ(std::u16string(buf), u"Title");
    // The size includes the terminator, so a buffer of 3 has room for two characters.
    EXPECT_EQ(GetWindowTextW(w, buf, 3), 2) << "cut to the buffer, always terminated";
    EXPECT_EQ(std::u16string(buf), u"Ti");
    SetWindowTextW(w, u"New");
    EXPECT_EQ(GetWindowTextLengthW(w), 3);

    // Returns the previous value, 0 for a fresh window.
    EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 42), 0);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 42);
    // A result of 0 could also be a stored value, so the last error is what tells the failure
    // apart.
    EXPECT_EQ(GetWindowLongPtrW(w, 64), 0) << "no extra bytes in this class";
    EXPECT_EQ(GetLastError(), 1413u);
    SetWindowLongW(w, GWL_STYLE, WS_POPUP | WS_BORDER);
    EXPECT_EQ(GetWindowLongW(w, GWL_STYLE) & WS_BORDER, WS_BORDER);
    EXPECT_EQ(TheLog().Messages({WM_STYLECHANGED}).size(), 1u);

    // Set, read and removed with three spellings: property names ignore case. Removing hands back
    // the stored value.
    SetPropW(w, u"Key", reinterpret_cast<HANDLE>(7));
    EXPECT_EQ(GetPropW(w, u"KEY"), reinterpret_cast<HANDLE>(7));
    EXPECT_EQ(RemovePropW(w, u"key"), reinterpret_cast<HANDLE>(7));
    EXPECT_EQ(GetPropW(w, u"Key"), nullptr);

    HWND d = CreateWindowExW(0, RecorderClass(), u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND e = MakeWindow(WS_CHILD, 0, 0, 5, 5, d, 3);
    // The cases sit on the edges of both ranges: 4294967295 is the largest unsigned value and one
    // more fails, while 2147483648 is one past the largest signed value. Failures give 0, so only
    // the flag tells them from a real zero.
    const struct {
        const char16_t* text;
        BOOL bSigned, ok;
        UINT value;
    } ints[] = {{u"12", FALSE, TRUE, 12},         {u"-5", TRUE, TRUE, static_cast<UINT>(-5)},
                {u"-5", FALSE, FALSE, 0},         {u"4294967295", FALSE, TRUE, 4294967295u},
                {u"4294967296", FALSE, FALSE, 0}, {u"2147483648", TRUE, FALSE, 0},
                {u"12x", FALSE, FALSE, 0},        {u"", FALSE, FALSE, 0}};
    for (const auto& c : ints) {
        SetWindowTextW(e, c.text);
        // Starts as neither TRUE nor FALSE, so a match proves that the call wrote it.
        BOOL ok = 2;
        EXPECT_EQ(GetDlgItemInt(d, 3, &ok, c.bSigned), c.value) << plat::ToUtf8(c.text);
        EXPECT_EQ(ok, c.ok) << plat::ToUtf8(c.text);
    }
    // The same bits read as unsigned would be 4294967279. The last argument makes them come out as
    // -17.
    SetDlgItemInt(d, 3, static_cast<UINT>(-17), TRUE);
    GetDlgItemTextW(d, 3, buf, 16);
    EXPECT_EQ(std::u16string(buf), u"-17");
    DestroyWindow(d);
    DestroyWindow(w);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), 1400u);  // ERROR_INVALID_WINDOW_HANDLE
}

TEST(Window, ShowAndActivation) {
    TheLog().Take();
    HWND a = MakeWindow(WS_POPUP, 0, 0, 50, 50);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, a, 1);
    EXPECT_FALSE(IsWindowVisible(child)) << "a visible child of a hidden parent is not visible";
    ShowWindow(a, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a) << "the default WM_ACTIVATE gives the focus to the window";
    HWND b = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    EXPECT_EQ(GetActiveWindow(), b);
    TheLog().Take();
    SetFocus(child);
    EXPECT_EQ(GetActiveWindow(), a) << "focus on a child activates its top level";
    std::vector<std::pair<HWND, UINT>> got;
    for (const Seen& s : TheLog().Take())
        if (s.message == WM_ACTIVATE || s.message == WM_SETFOCUS || s.message == WM_KILLFOCUS)
            got.emplace_back(s.hwnd, s.message);
    // First b is deactivated and a activated. The default handling of WM_ACTIVATE then moves the
    // focus from b to a itself, and only after that does the focus that was asked for go on to the
    // child. That is why a gains the focus and loses it again.
    const std::vector<std::pair<HWND, UINT>> want = {{b, WM_ACTIVATE}, {a, WM_ACTIVATE},  {b, WM_KILLFOCUS},
                                                     {a, WM_SETFOCUS}, {a, WM_KILLFOCUS}, {child, WM_SETFOCUS}};
    EXPECT_EQ(got, want);
    EnableWindow(child, FALSE);
    EXPECT_EQ(GetFocus(), nullptr) << "a disabled window loses the focus";
    // The inactive window goes first, so destroying a afterwards leaves no window to activate.
    DestroyWindow(b);
    DestroyWindow(a);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

}  // namespace
