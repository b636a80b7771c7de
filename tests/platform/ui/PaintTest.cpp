// Painting: update areas, the order and content of WM_PAINT and
// WM_ERASEBKGND, and what reaches the desktop surface through window DCs,
// clipped by the windows above and by the update area.
#include "tests/platform/ui/UiTestUtil.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// The surface pixel at a screen point, as 0x00RRGGBB.
DWORD SurfacePixel(int x, int y) {
    DIBSECTION ds{};
    GetObjectW(plat::GetDesktopSurface(), sizeof(ds), &ds);
    const auto* row = static_cast<const uint8_t*>(ds.dsBm.bmBits) + static_cast<size_t>(y) * ds.dsBm.bmWidthBytes;
    const uint8_t* p = row + x * 4;
    return (DWORD(p[2]) << 16) | (DWORD(p[1]) << 8) | p[0];
}

DWORD Rgb(COLORREF c) { return (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c); }

TEST(Paint, InvalidationGivesOneWmPaintWithTheUnion) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    plat::PaintAll();
    RECT r;
    EXPECT_FALSE(GetUpdateRect(w, &r, FALSE)) << "painted";
    RECT a{10, 10, 20, 20}, b{30, 5, 40, 15};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, TRUE);
    ASSERT_TRUE(GetUpdateRect(w, &r, FALSE));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 20);
    RECT got{};
    BOOL erase = FALSE;
    int paints = 0;
    SetHandler([&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (h != w || m != WM_PAINT) return false;
        ++paints;
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        got = ps.rcPaint;
        erase = ps.fErase;
        EndPaint(h, &ps);
        return true;
    });
    TheLog().Take();
    plat::PaintAll();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(got.left, 10);
    EXPECT_EQ(got.right, 40);
    EXPECT_FALSE(erase) << "the default WM_ERASEBKGND erased";
    EXPECT_EQ(TheLog().Messages({WM_ERASEBKGND}).size(), 1u);
    // Validating part of the area leaves the rest.
    InvalidateRect(w, nullptr, FALSE);
    RECT left{0, 0, 50, 100};
    ValidateRect(w, &left);
    GetUpdateRect(w, &r, FALSE);
    EXPECT_EQ(r.left, 50);
    ValidateRect(w, nullptr);
    EXPECT_FALSE(GetUpdateRect(w, &r, FALSE));
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    SetHandler(nullptr);
    DestroyWindow(w);
}

TEST(Paint, ParentsPaintBeforeChildrenAndHiddenWindowsNever) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, top, 1);
    HWND hidden = MakeWindow(WS_CHILD, 40, 40, 20, 20, top, 2);
    TheLog().Take();
    plat::PaintAll();
    std::vector<HWND> order;
    for (const Seen& s : TheLog().Take())
        if (s.message == WM_PAINT) order.push_back(s.hwnd);
    EXPECT_EQ(order, (std::vector<HWND>{top, child}));
    (void)hidden;

    // Without WS_CLIPCHILDREN the children are invalidated with the parent.
    const struct {
        DWORD parentStyle;
        size_t childPaints;
    } cases[] = {{0, 1}, {WS_CLIPCHILDREN, 0}};
    for (const auto& c : cases) {
        SetWindowLongW(top, GWL_STYLE, WS_POPUP | c.parentStyle);
        InvalidateRect(top, nullptr, TRUE);
        TheLog().Take();
        plat::PaintAll();
        size_t childPaints = 0;
        for (const Seen& s : TheLog().Take())
            if (s.message == WM_PAINT && s.hwnd == child) ++childPaints;
        EXPECT_EQ(childPaints, c.childPaints) << c.parentStyle;
    }

    // Many small pieces beside the child merge into one box that covers it:
    // the parent paints over the child, so the child paints again.
    SetWindowLongW(top, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    plat::PaintAll();
    for (int i = 0; i < 40; ++i) {
        RECT piece{i * 2, i < 20 ? 0 : 90, i * 2 + 1, i < 20 ? 5 : 95};
        InvalidateRect(top, &piece, FALSE);
    }
    RECT r;
    EXPECT_TRUE(GetUpdateRect(child, &r, FALSE)) << "the child under the merged box keeps its old pixels";
    plat::PaintAll();

    // A child painted on its own before its parent's turn paints again after
    // the parent, which paints over it.
    InvalidateRect(top, nullptr, FALSE);
    UpdateWindow(child);
    EXPECT_FALSE(GetUpdateRect(child, &r, FALSE));
    TheLog().Take();
    plat::PaintAll();
    order.clear();
    for (const Seen& s : TheLog().Take())
        if (s.message == WM_PAINT) order.push_back(s.hwnd);
    EXPECT_EQ(order, (std::vector<HWND>{top, child}));
    DestroyWindow(top);
}

// A parent that does not clip its children and paints over a child's frame
// (its border and scroll bar) has the child paint its frame again, as it
// paints its client area again: a list's scroll bar does not vanish when
// the screen under it repaints. Each case invalidates a part of the parent:
// the whole of it, and the scroll bar's strip alone.
TEST(Paint, AChildsFrameUnderItsParentsPaintIsPaintedAgain) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 20, 20, 100, 100, top, 1);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMax = 99;
    si.nPage = 10;
    SetScrollInfo(child, SB_VERT, &si, TRUE);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SetHandler([&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (h != top || m != WM_PAINT) return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT all{0, 0, 200, 200};
        FillRect(dc, &all, red);
        EndPaint(h, &ps);
        return true;
    });
    plat::PaintAll();
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    // A point on the scroll bar's track and one on the border, in screen
    // coordinates (the top window is at the origin).
    const POINT onBar{20 + 100 - 1 - bar / 2, 20 + 50}, onBorder{20, 20 + 50};
    ASSERT_NE(SurfacePixel(onBar.x, onBar.y), 0xFF0000u) << "the first paint drew no scroll bar";
    const struct {
        const char* name;
        RECT area;  // in the parent's client coordinates
    } cases[] = {{"the whole parent", {0, 0, 200, 200}},
                 {"the scroll bar's strip", {onBar.x - 2, 0, onBar.x + 2, 200}},
                 {"the border's strip", {onBorder.x, 0, onBorder.x + 1, 200}}};
    for (const auto& c : cases) {
        InvalidateRect(top, &c.area, FALSE);
        TheLog().Take();
        plat::PaintAll();
        EXPECT_NE(SurfacePixel(onBar.x, onBar.y), 0xFF0000u) << c.name << ": the scroll bar is gone";
        EXPECT_NE(SurfacePixel(onBorder.x, onBorder.y), 0xFF0000u) << c.name << ": the border is gone";
    }
    SetHandler(nullptr);
    DeleteObject(red);
    DestroyWindow(top);
}

TEST(Paint, DrawingReachesTheSurfaceOnlyWhereTheWindowShows) {
    HWND below = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND above = MakeWindow(WS_POPUP | WS_VISIBLE, 50, 50, 100, 100);
    plat::PaintAll();
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(SurfacePixel(10, 10), Rgb(window)) << "erased with the class brush";
    EXPECT_EQ(SurfacePixel(300, 300), Rgb(GetSysColor(COLOR_DESKTOP)));

    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HDC dc = GetDC(below);
    RECT all{0, 0, 100, 100};
    FillRect(dc, &all, red);
    ReleaseDC(below, dc);
    EXPECT_EQ(SurfacePixel(10, 10), 0xFF0000u);
    EXPECT_EQ(SurfacePixel(60, 60), Rgb(window)) << "the window above is not drawn over";

    // Inside BeginPaint only the update area is drawn.
    InvalidateRect(above, nullptr, FALSE);
    RECT part{0, 0, 10, 10};
    ValidateRect(above, nullptr);
    InvalidateRect(above, &part, FALSE);
    SetHandler([&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (h != above || m != WM_PAINT) return false;
        PAINTSTRUCT ps;
        HDC pdc = BeginPaint(h, &ps);
        RECT everything{0, 0, 100, 100};
        FillRect(pdc, &everything, red);
        EndPaint(h, &ps);
        return true;
    });
    plat::PaintAll();
    EXPECT_EQ(SurfacePixel(55, 55), 0xFF0000u);
    EXPECT_EQ(SurfacePixel(70, 70), Rgb(window));
    RECT dirty;
    EXPECT_TRUE(plat::TakeDirtyRect(&dirty));
    EXPECT_FALSE(plat::TakeDirtyRect(&dirty)) << "taken";

    // Moving the window away shows what was below it again.
    SetHandler(nullptr);
    MoveWindow(above, 300, 300, 100, 100, TRUE);
    plat::PaintAll();
    EXPECT_EQ(SurfacePixel(60, 60), Rgb(window)) << "the window below repainted (erased)";
    EXPECT_EQ(SurfacePixel(200, 200), Rgb(GetSysColor(COLOR_DESKTOP)));
    DeleteObject(red);
    DestroyWindow(above);
    DestroyWindow(below);
}

}  // namespace
