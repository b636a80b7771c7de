// The up-down control driven by posted clicks on its halves and keys in its
// buddy: range ends, the buddy's text and what the parent is told.
#include "tests/platform/ui/UiTestUtil.h"

#include "tests/common/Golden.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace uitest;

namespace {

struct Fixture {
    HWND parent, edit, spin;
};

// The edit has to exist before the up-down control: UDS_AUTOBUDDY takes the sibling just before
// the control in z-order as its buddy. Destroying the parent destroys both children, so that is
// all a test has to clean up.
Fixture Make(DWORD extra, int lo, int hi, const char16_t* text) {
    Fixture f;
    f.parent = MakeWindow(WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 100);
    f.edit = CreateWindowExW(0, u"Edit", text, WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 80, 20, f.parent,
                             reinterpret_cast<HMENU>(7), nullptr, nullptr);
    f.spin = CreateWindowExW(0, UPDOWN_CLASS, u"", WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_ALIGNRIGHT | extra, 0, 0,
                             12, 20, f.parent, reinterpret_cast<HMENU>(8), nullptr, nullptr);
    SendMessageW(f.spin, UDM_SETRANGE32, static_cast<WPARAM>(lo), hi);
    return f;
}

// Posts rather than sends, so the message takes the same way through the queue as real input. The
// queue is drained before returning, so a caller can look at the result at once.
void Post(HWND h, UINT m, WPARAM w, LPARAM l = 0) {
    PostMessageW(h, m, w, l);
    Drain();
}

TEST(UpDown, AutoBuddySitsAtItsRightAndKeepsTheRange) {
    Fixture f = Make(UDS_SETBUDDYINT, 0, 32767, u"5");
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(f.spin, UDM_GETBUDDY, 0, 0)), f.edit);
    RECT e, s;
    GetWindowRect(f.edit, &e);
    GetWindowRect(f.spin, &s);
    // The control makes room for itself inside the buddy's old 80 pixels. With its own width kept
    // at 12, the edit shrinks to 68 and the two together still measure 80.
    EXPECT_EQ(e.right, s.left);
    EXPECT_EQ(s.right - e.left, 80);
    EXPECT_EQ(s.bottom - s.top, 20);
    int lo = 0, hi = 0;
    SendMessageW(f.spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 32767);
    // The 16-bit form packs the upper end into the low word and the lower end into the high word.
    // 32767 is the largest end that fits a signed word.
    EXPECT_EQ(SendMessageW(f.spin, UDM_GETRANGE, 0, 0), MAKELRESULT(32767, 0));
    // The position comes back from what the operator typed.
    SetWindowTextW(f.edit, u"1234");
    EXPECT_EQ(SendMessageW(f.spin, UDM_GETPOS32, 0, 0), 1234);
    BOOL error = FALSE;
    SetWindowTextW(f.edit, u"abc");
    // The two position messages report unreadable text differently: the 32-bit one through the
    // BOOL that lParam points to, the 16-bit one through a nonzero high word.
    SendMessageW(f.spin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error));
    EXPECT_TRUE(error);
    EXPECT_NE(HIWORD(SendMessageW(f.spin, UDM_GETPOS, 0, 0)), 0);
    // 40000 lies above the range, so it is cut to the upper end, 32767, before it is written to
    // the buddy.
    SendMessageW(f.spin, UDM_SETPOS32, 0, 40000);
    EXPECT_EQ(TextOf(f.edit), u"32,767");
    DestroyWindow(f.parent);
}

TEST(UpDown, ClicksAndKeysStepWithinTheRange) {
    using Action = std::function<void(const Fixture&)>;
    // Builds an action to be run later: the table is filled before a case has windows, so the
    // fixture comes in as an argument. The point is two pixels from the top or bottom edge, well
    // inside the wanted half.
    auto click = [](bool up) {
        return Action([up](const Fixture& f) {
            RECT r;
            GetClientRect(f.spin, &r);
            const LPARAM at = MAKELPARAM(r.right / 2, up ? 2 : r.bottom - 2);
            Post(f.spin, WM_LBUTTONDOWN, MK_LBUTTON, at);
            Post(f.spin, WM_LBUTTONUP, 0, at);
        });
    };
    // The keys go to the edit, not to the control. They move the position only because
    // UDS_ARROWKEYS lets the control see its buddy's arrow keys.
    auto key = [](UINT vk, int n) {
        return Action([vk, n](const Fixture& f) {
            for (int i = 0; i < n; ++i) {
                Post(f.edit, WM_KEYDOWN, vk);
                Post(f.edit, WM_KEYUP, vk);
            }
        });
    };
    struct Case {
        const char* what;
        DWORD style;
        int lo, hi;
        const char16_t* start;
        std::vector<Action> actions;
        const char16_t* text;
        // Counts the steps that really changed the position: three up keys from 9 in a range to 10
        // give one, because the last two find the position at its end.
        int scrolls;  // SB_THUMBPOSITION seen by the parent
    };
    // Two starts need a closer look. Text "-100" is first brought to the lower end 0, and one step
    // up then gives 1. In the range 10 to 0, up moves toward the end called upper, which is 0, so
    // 4 becomes 3.
    const Case cases[] = {
        {"up click", UDS_SETBUDDYINT, 0, 10, u"4", {click(true)}, u"5", 1},
        {"down click", UDS_SETBUDDYINT, 0, 10, u"4", {click(false), click(false)}, u"2", 2},
        {"stops at the top", UDS_SETBUDDYINT | UDS_ARROWKEYS, 0, 10, u"9", {key(VK_UP, 3)}, u"10", 1},
        {"stops at the bottom", UDS_SETBUDDYINT | UDS_ARROWKEYS, 0, 10, u"1", {key(VK_DOWN, 3)}, u"0", 1},
        {"wraps", UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_WRAP, 0, 10, u"10", {key(VK_UP, 1)}, u"0", 1},
        {"out of range text is brought in",
         UDS_SETBUDDYINT | UDS_ARROWKEYS,
         0,
         32767,
         u"-100",
         {key(VK_UP, 1)},
         u"1",
         1},
        {"no arrow keys without the style", UDS_SETBUDDYINT, 0, 10, u"4", {key(VK_UP, 2)}, u"4", 0},
        {"thousands grouped", UDS_SETBUDDYINT, 0, 5000, u"999", {click(true)}, u"1,000", 1},
        {"no thousands", UDS_SETBUDDYINT | UDS_NOTHOUSANDS, 0, 5000, u"999", {click(true)}, u"1000", 1},
        {"reversed range: up goes toward the upper end", UDS_SETBUDDYINT, 10, 0, u"4", {click(true)}, u"3", 1},
        {"buddy untouched without buddy int", 0, 0, 10, u"x", {click(true)}, u"x", 1},
    };
    for (const Case& c : cases) {
        Fixture f = Make(c.style, c.lo, c.hi, c.start);
        // Drops what creating the windows logged, so the counts below cover the actions alone.
        TheLog().Take();
        for (const Action& a : c.actions) a(f);
        EXPECT_EQ(TextOf(f.edit), std::u16string(c.text)) << c.what;
        int scrolls = 0, ends = 0, deltas = 0;
        for (const Seen& s : TheLog().Take()) {
            if (s.hwnd != f.parent) continue;
            if (s.message == WM_VSCROLL && LOWORD(s.wParam) == SB_THUMBPOSITION) {
                ++scrolls;
                EXPECT_EQ(reinterpret_cast<HWND>(s.lParam), f.spin) << c.what;
            }
            if (s.message == WM_VSCROLL && LOWORD(s.wParam) == SB_ENDSCROLL) ++ends;
            if (s.message == WM_NOTIFY) ++deltas;
        }
        EXPECT_EQ(scrolls, c.scrolls) << c.what;
        // Only a lower bound, because deltas counts each WM_NOTIFY whatever its code, including
        // one for a step that ends up changing nothing.
        EXPECT_GE(deltas, c.scrolls) << c.what;
        if (c.scrolls) {
            EXPECT_GE(ends, 1) << c.what;
        }
        DestroyWindow(f.parent);
    }
}

TEST(UpDown, TheParentCanRefuseAStep) {
    Fixture f = Make(UDS_SETBUDDYINT | UDS_ARROWKEYS, 0, 10, u"4");
    int seenPos = -1, seenDelta = 0;
    // Answering UDN_DELTAPOS with a nonzero result refuses the step. The notification comes before
    // the change, so iPos is still the old position, 4, and iDelta the step asked for, -1.
    SetHandler([&](HWND, UINT m, WPARAM, LPARAM l, LRESULT* r) {
        if (m != WM_NOTIFY) return false;
        const NMUPDOWN* nm = reinterpret_cast<const NMUPDOWN*>(l);
        if (nm->hdr.code != UDN_DELTAPOS) return false;
        seenPos = nm->iPos;
        seenDelta = nm->iDelta;
        *r = 1;
        return true;
    });
    Post(f.edit, WM_KEYDOWN, VK_DOWN);
    // The handler holds references to this test's locals and must be gone before they are.
    SetHandler(nullptr);
    EXPECT_EQ(seenPos, 4);
    EXPECT_EQ(seenDelta, -1);
    EXPECT_EQ(TextOf(f.edit), u"4");
    DestroyWindow(f.parent);
}

}  // namespace

namespace {

// The control with its upper half held down, beside its buddy. (The
// caption's OK box is left out: caption text metrics depend on the fonts
// earlier tests made.)
TEST(UpDown, PressedHalfMatchesAGoldenPicture) {
    HWND frame = MakeWindow(WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 160, 80, nullptr, 0, WS_EX_CAPTIONOKBTN);
    SetWindowTextW(frame, u"Range");
    HWND edit = CreateWindowExW(0, u"Edit", u"12", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 80, 22, frame,
                                reinterpret_cast<HMENU>(1), nullptr, nullptr);
    HWND spin =
        CreateWindowExW(0, UPDOWN_CLASS, u"", WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT,
                        0, 0, 14, 22, frame, reinterpret_cast<HMENU>(2), nullptr, nullptr);
    SendMessageW(spin, UDM_SETRANGE32, 0, 100);
    // The press alone makes the step from 12 to 13. The button is released only after the picture
    // is taken, so the upper half is still drawn pressed.
    Post(spin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 3));
    EXPECT_EQ(TextOf(edit), u"13");
    // Everything is invalidated, frame and children included, so the picture does not depend on
    // what was painted before.
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    plat::PaintAll();
    DIBSECTION ds{};
    GetObjectW(plat::GetDesktopSurface(), sizeof ds, &ds);
    BITMAPINFO bi{};
    POINT origin{0, 0};
    ClientToScreen(frame, &origin);
    // The negative height makes the bitmap top-down, so row 0 is the top row as in the copy below.
    // At 32 bits a pixel a row takes 160 * 4 = 640 bytes.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 160, -50, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP shot = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Starts at the screen row of the client area's top, which leaves the caption out. The source
    // advances by the desktop's own row width, which may differ from 640.
    for (int y = 0; y < 50; ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + y * 640,
                    static_cast<const uint8_t*>(ds.dsBm.bmBits) +
                        static_cast<size_t>(y + origin.y) * ds.dsBm.bmWidthBytes,
                    640);
    EXPECT_GOLDEN_PICTURE(shot, "dialogs/updown-pressed");
    DeleteObject(shot);
    Post(spin, WM_LBUTTONUP, 0, MAKELPARAM(5, 3));
    DestroyWindow(frame);
}

}  // namespace
