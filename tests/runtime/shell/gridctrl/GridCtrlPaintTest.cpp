// The grid control's picture: headings, alternate rows, a marked cell, the
// focus and a selection, scrolled, as an owner paints it into its own DC
// with the scroll bars; and the window's own painting gives the same.
#include "platform/platform.h"

#include "platform/ui/Display.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/runtime/shell/gridctrl/GridCtrlTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using gridtest::Grid;

namespace {

// Draws one prepared grid twice, through OnDraw into a memory canvas and through the window's own
// painting, and compares the two. Build fills the grid and leaves it scrolled, with a focus cell
// and a selection. The test checks the first picture against a stored one, then compares its
// client pixels with those copied from the desktop surface. Both drawings must see the same grid
// state, so nothing may change the grid between them.
void Build(Grid& g) {
    CGridCtrl& c = g.grid;
    c.InsertColumn(u"      ");
    c.InsertColumn(u"Tag");
    c.InsertColumn(u"Value", DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    c.InsertColumn(u"Unit");
    c.SetFixedRowCount(1);
    c.SetFixedColumnCount(1);
    const char16_t* tags[] = {u"Pump", u"Valve", u"Level", u"Flow", u"Temp", u"Press", u"Speed", u"Alarm"};
    for (int i = 0; i < 8; ++i) {
        // Uses the index InsertRow returns, since the heading row shifts the data: i = 0 lands in
        // row 1.
        const int row = c.InsertRow(CString(plat::FromUtf8(std::to_string(i + 1))));
        c.SetItemText(row, 1, tags[i]);
        c.SetItemText(row, 2, CString(plat::FromUtf8(std::to_string((i + 1) * 12))));
        c.SetItemText(row, 3, i % 2 ? u"bar" : u"m3/h");
    }
    c.SetGridBkColour(RGB(250, 250, 240));
    c.SetGridLineColour(RGB(0, 0, 128));
    c.SetDefaultTextColour(RGB(0, 0, 128));
    c.SetDefaultBkColour(RGB(255, 255, 255));
    c.SetAlternateBkColour(RGB(220, 235, 255));
    c.EnableAlternateRows(TRUE);
    // An edited cell in the inverse of the default cell.
    c.SetItemBkColour(3, 2, RGB(0, 0, 128));
    c.SetItemFgColour(3, 2, RGB(255, 255, 255));
    // The widths add up to 230 and nine rows of 18 to 162, more than the 200 by 130 grid, so both
    // scroll bars show.
    c.SetColumnWidth(0, 30);
    c.SetColumnWidth(1, 70);
    c.SetColumnWidth(2, 60);
    c.SetColumnWidth(3, 70);
    c.SetAllRowHeights(18);
    c.ResetScrollBars();
    c.SetFocusCell(4, 1);
    c.SetSelectedRange(4, 1, 5, 2);
    // Scrolls last, after the focus and selection are set, so the picture is taken at an offset
    // other than 0.
    c.SendMessage(WM_VSCROLL, SB_LINEDOWN);
}

}  // namespace

TEST(GridPaint, OwnerDrawnGridWithScrollBarsMatchesTheWindow) {
    Grid g(200, 130);
    Build(g);
    ASSERT_TRUE(g.grid.GetStyle() & WS_VSCROLL);
    ASSERT_TRUE(g.grid.GetStyle() & WS_HSCROLL);
    RECT wr;
    g.grid.GetWindowRect(&wr);
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;

    testgdi::Canvas canvas(w, h);
    CDC dc;
    dc.Attach(canvas.dc);
    SCROLLINFO hs{}, vs{};
    hs.cbSize = vs.cbSize = sizeof hs;
    hs.fMask = vs.fMask = SIF_ALL;
    ::GetScrollInfo(g.grid.m_hWnd, SB_HORZ, &hs);
    ::GetScrollInfo(g.grid.m_hWnd, SB_VERT, &vs);
    g.grid.OnDraw(&dc);
    g.grid.DrawScrollBars(&dc, &hs, &vs);
    // The canvas's DC is only lent to the CDC, whose destructor would delete it if it were still
    // attached.
    dc.Detach();
    EXPECT_GOLDEN_PICTURE(canvas.bmp, "gridctrl/scrolled-alternate-selection");

    // The window paints the same cells on the screen.
    plat::PaintAll();
    testgdi::Canvas screen(w, h);
    HDC src = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(src, plat::GetDesktopSurface());
    ::BitBlt(screen.dc, 0, 0, w, h, src, wr.left, wr.top, SRCCOPY);
    ::SelectObject(src, old);
    ::DeleteDC(src);
    RECT client;
    g.grid.GetClientRect(&client);
    POINT o{0, 0};
    g.grid.ClientToScreen(&o);
    // OnDraw output and the screen copy both start at the window's corner, so client pixels are
    // shifted by the border.
    const int ox = o.x - wr.left, oy = o.y - wr.top;
    // Compares the client area only; borders and scroll bars are covered by the stored picture
    // alone.
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            ASSERT_EQ(canvas.Rgb(ox + x, oy + y), screen.Rgb(ox + x, oy + y)) << x << "," << y;
}
