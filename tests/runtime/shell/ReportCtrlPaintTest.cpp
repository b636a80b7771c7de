// The report control's painting and scrolling: pictures of a list with
// header, grid, sorted column and selection, of a tree, of the empty text
// and of the control's own scroll bars as an owner paints them; row
// metrics and the scroll range.
#include "platform/platform.h"

#include "platform/ui/Display.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/runtime/shell/ReportCtrlTest.h"

#include <gtest/gtest.h>

#include <memory>

using rctest::Report;

namespace {

// What the window shows on the screen, children included.
std::unique_ptr<testgdi::Canvas> Capture(HWND h) {
    plat::PaintAll();
    RECT r{};
    ::GetWindowRect(h, &r);
    auto canvas = std::make_unique<testgdi::Canvas>(r.right - r.left, r.bottom - r.top);
    HDC src = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(src, plat::GetDesktopSurface());
    ::BitBlt(canvas->dc, 0, 0, r.right - r.left, r.bottom - r.top, src, r.left, r.top, SRCCOPY);
    ::SelectObject(src, old);
    ::DeleteDC(src);
    return canvas;
}

void SetColours(CReportCtrl& c, int item, COLORREF text, COLORREF back) {
    ReportItemInfo info;
    info.mask = RCIF_TEXTCOLOR | RCIF_BACKCOLOR;
    info.item = item;
    info.subItem = 0;
    info.textColour = static_cast<int>(text);
    info.backColour = static_cast<int>(back);
    c.SetItem(&info);
}

}  // namespace

TEST(ReportCtrlPaint, FlatListWithHeaderGridSortAndSelection) {
    Report r(RCS_HGRID | RCS_VGRID | RCS_SHOWSELALWAYS, {u"Time", u"Message", u"Value"}, true, 260, 130);
    const char16_t* rows[][3] = {{u"10:00", u"Pump on", u"12"},
                                 {u"10:05", u"Valve open", u"7"},
                                 {u"10:07", u"Level high", u"93"},
                                 {u"10:09", u"Pump off", u"0"}};
    for (auto& row : rows) r.Add({row[0], row[1], row[2]});
    SetColours(r.ctrl, 2, RGB(200, 0, 0), RGB(255, 255, 160));
    r.ctrl.SetSubItemWidth(2, 60);
    ASSERT_TRUE(r.ctrl.SortItems(1, FALSE));
    r.ctrl.SetFocus();
    r.ctrl.Select(1, 1, TRUE, FALSE, FALSE, FALSE);
    ::InvalidateRect(r.ctrl.m_hWnd, nullptr, FALSE);
    auto shot = Capture(r.parent.m_hWnd);
    EXPECT_GOLDEN_PICTURE(shot->bmp, "reportctrl/flat-sorted-selected");

    // Without the focus the selection keeps a face-coloured band.
    ::SetFocus(r.parent.m_hWnd);
    ::InvalidateRect(r.ctrl.m_hWnd, nullptr, FALSE);
    shot = Capture(r.parent.m_hWnd);
    EXPECT_GOLDEN_PICTURE(shot->bmp, "reportctrl/flat-unfocused-selection");
}

TEST(ReportCtrlPaint, TreeWithButtonsIndentAndAlternateRows) {
    Report r(RCS_TREE | RCS_ALTERNATEROWS | RCS_VGRID, {u"Area", u"State"}, true, 220, 140);
    r.ctrl.InsertColor(RGB(236, 244, 255));
    {
        // Alternate rows before any colour: plain rows, no exception.
        Report plain(RCS_ALTERNATEROWS, {u"A"}, true, 100, 60);
        plain.Add({u"0"});
        plain.Add({u"1"});
        testgdi::Canvas canvas(100, 60);
        CDC dc;
        dc.Attach(canvas.dc);
        EXPECT_NO_THROW(plain.ctrl.DrawReport(&dc, TRUE));
        dc.Detach();
    }
    const HREPORTNODE plant = r.ctrl.AddTreeItem(u"Plant");
    ReportItemInfo info;
    info.mask = RCIF_TEXT;
    for (const char16_t* t : {u"Tank 1", u"Tank 2"}) {
        info.text = const_cast<LPTSTR>(t);
        const HREPORTNODE tank = r.ctrl.InsertTreeItem(&info, plant, RCTI_SORT);
        info.text = const_cast<LPTSTR>(u"Inlet");
        r.ctrl.InsertTreeItem(&info, tank, RCTI_LAST);
    }
    r.ctrl.Expand(plant, 1);
    const HREPORTNODE yard = r.ctrl.AddTreeItem(u"Yard");
    info.text = const_cast<LPTSTR>(u"Gate");
    r.ctrl.InsertTreeItem(&info, yard, RCTI_LAST);
    r.ctrl.SetItemText(r.ctrl.GetTreeNode(plant)->item, 1, u"running");
    // Tank 2 expanded, Tank 1 and Yard collapsed.
    r.ctrl.Expand(r.ctrl.GetTreeNode(plant)->firstChild, 0);
    const HREPORTNODE tank2 = r.ctrl.GetTreeNode(r.ctrl.GetTreeNode(plant)->firstChild)->next;
    r.ctrl.Expand(tank2, 1);
    ASSERT_EQ(u"Plant,Tank 1,Tank 2,Inlet,Yard", r.Rows());
    ::InvalidateRect(r.ctrl.m_hWnd, nullptr, FALSE);
    auto shot = Capture(r.parent.m_hWnd);
    EXPECT_GOLDEN_PICTURE(shot->bmp, "reportctrl/tree");
}

TEST(ReportCtrlPaint, EmptyTextAndEditRowAsTheOwnerPaintsThem) {
    Report r(RCS_EDITROW | RCS_HGRID | RCS_GRIDFILL, {u"A", u"B"}, true, 200, 100);
    r.ctrl.m_strEmptyText = u"No alarms";
    r.ctrl.SetItemText(-1, 0, u"new");
    testgdi::Canvas canvas(200, 100);
    CDC dc;
    dc.Attach(canvas.dc);
    r.ctrl.DrawReport(&dc, TRUE);
    dc.Detach();
    EXPECT_GOLDEN_PICTURE(canvas.bmp, "reportctrl/empty-text-edit-row");

    // Nothing but the background without the text.
    r.ctrl.m_strEmptyText.Empty();
    Report plain(0, {u"A"}, true, 200, 100);
    testgdi::Canvas bare(200, 100);
    dc.Attach(bare.dc);
    plain.ctrl.DrawReport(&dc, TRUE);
    dc.Detach();
    const uint32_t window = ::GetSysColor(COLOR_WINDOW);
    const uint32_t rgb = ((window & 0xFF) << 16) | (window & 0xFF00) | ((window >> 16) & 0xFF);
    for (int y = plain.ctrl.GetRowsRect().top; y < 100; ++y)
        for (int x = 0; x < 200; ++x) ASSERT_EQ(rgb, bare.Rgb(x, y)) << x << "," << y;
}

TEST(ReportCtrlPaint, OwnScrollBarsKeepAThumbOfAtLeastFivePixels) {
    Report r(WS_VSCROLL | WS_HSCROLL, {u"A", u"B", u"C", u"D"}, true, 200, 120);
    for (int i = 0; i < 3000; ++i) r.ctrl.AddItem(u"row");
    RECT window{};
    ::GetWindowRect(r.ctrl.m_hWnd, &window);
    testgdi::Canvas canvas(window.right - window.left, window.bottom - window.top);
    CDC dc;
    dc.Attach(canvas.dc);
    SCROLLINFO h{}, v{};
    h.cbSize = v.cbSize = sizeof h;
    h.fMask = v.fMask = SIF_ALL;
    ::GetScrollInfo(r.ctrl.m_hWnd, SB_HORZ, &h);
    ::GetScrollInfo(r.ctrl.m_hWnd, SB_VERT, &v);
    const ReportScrollInfo hs{h.nMin, h.nMax, static_cast<int>(h.nPage), 0};
    const ReportScrollInfo vs{v.nMin, v.nMax, static_cast<int>(v.nPage), 1500};
    r.ctrl.DrawScrollBars(&dc, &hs, &vs, TRUE);
    dc.Detach();
    EXPECT_GOLDEN_PICTURE(canvas.bmp, "reportctrl/scroll-bars");
}

TEST(ReportCtrlPaint, RowMetricsAndTheVerticalRange) {
    Report r(0, {u"A"}, true, 200, 300);
    const int plain = r.ctrl.GetRowHeight();
    Report grid(RCS_HGRID, {u"A"}, true, 200, 300);
    EXPECT_EQ(plain + 1, grid.ctrl.GetRowHeight());
    EXPECT_TRUE(r.ctrl.ModifyStyle(0, RCS_HGRID));
    EXPECT_EQ(plain + 1, r.ctrl.GetRowHeight());
    EXPECT_FALSE(r.ctrl.ModifyStyle(0, RCS_HGRID)) << "no change";

    // Ten rows in a page of ten: no range; eleven: a page of ten.
    const int h = r.ctrl.GetRowHeight();
    const int header = r.ctrl.GetRowsRect().top;
    r.ctrl.MoveWindow(0, 0, 200, header + 10 * h);
    for (int i = 0; i < 10; ++i) r.ctrl.AddItem(u"x");
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    ::GetScrollInfo(r.ctrl.m_hWnd, SB_VERT, &si);
    EXPECT_EQ(0, si.nMax);
    EXPECT_EQ(0u, si.nPage);
    r.ctrl.AddItem(u"x");
    ::GetScrollInfo(r.ctrl.m_hWnd, SB_VERT, &si);
    EXPECT_EQ(10, si.nMax);
    EXPECT_EQ(10u, si.nPage);

    // Scrolling by rows, and the last page kept full.
    r.ctrl.SendMessage(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_EQ(1, r.ctrl.GetTopIndex());
    r.ctrl.SendMessage(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_EQ(1, r.ctrl.GetTopIndex());
    r.ctrl.SendMessage(WM_VSCROLL, SB_TOP);
    EXPECT_EQ(0, r.ctrl.GetTopIndex());
    r.ctrl.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 9));
    EXPECT_EQ(1, r.ctrl.GetTopIndex());
    r.ctrl.EnsureVisible(0);
    EXPECT_EQ(0, r.ctrl.GetTopIndex());
}

// Rows beyond the page show the vertical bar, and a press on it scrolls: an
// arrow by a row, the track by a page; the bar goes again with the rows. A
// list of alarms taller than its window is reached by touch.
TEST(ReportCtrlPaint, RowsBeyondThePageShowAVerticalBarThatScrolls) {
    Report r(0, {u"A"}, true, 200, 300);
    const int h = r.ctrl.GetRowHeight();
    const int header = r.ctrl.GetRowsRect().top;
    r.ctrl.MoveWindow(0, 0, 200, header + 4 * h);
    const auto barShown = [&] { return (r.ctrl.GetStyle() & WS_VSCROLL) != 0; };
    for (int i = 0; i < 4; ++i) r.ctrl.AddItem(u"x");
    EXPECT_FALSE(barShown()) << "all rows fit";
    for (int i = 0; i < 16; ++i) r.ctrl.AddItem(u"x");
    ASSERT_TRUE(barShown());
    RECT client{};
    r.ctrl.GetClientRect(&client);
    EXPECT_LT(client.right, 200) << "the bar takes its room from the rows";
    const int x = client.right + 2;
    const auto press = [&](int y) {
        r.ctrl.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        r.ctrl.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    };
    press(client.bottom - 2);
    EXPECT_EQ(1, r.ctrl.GetTopIndex()) << "the lower arrow steps a row";
    press(client.top + 2);
    EXPECT_EQ(0, r.ctrl.GetTopIndex()) << "the upper arrow steps back";
    press(client.bottom - GetSystemMetrics(SM_CXVSCROLL) - 2);
    EXPECT_GT(r.ctrl.GetTopIndex(), 1) << "the track below the thumb pages";
    EXPECT_TRUE(r.Selected().empty()) << "a press on the bar selects no row";
    r.ctrl.DeleteAllItems();
    EXPECT_FALSE(barShown());
}

TEST(ReportCtrlPaint, RowRepaintsMatchAWholeRepaint) {
    Report r(RCS_HGRID | RCS_VGRID, {u"A", u"B"}, true, 200, 150);
    for (const char16_t* t : {u"one", u"two", u"three", u"four", u"five"}) r.Add({t, t});
    r.ctrl.SetFocus();
    r.Click(1, 0);
    Capture(r.parent.m_hWnd);
    // Only the rows whose state changes are repainted, each in its own band.
    r.Click(3, 1, MK_SHIFT);
    r.ctrl.SetItemText(4, 1, u"changed");
    const auto partial = Capture(r.parent.m_hWnd);
    ::InvalidateRect(r.ctrl.m_hWnd, nullptr, FALSE);
    const auto whole = Capture(r.parent.m_hWnd);
    for (int y = 0; y < whole->Height(); ++y)
        for (int x = 0; x < whole->Width(); ++x) ASSERT_EQ(whole->Rgb(x, y), partial->Rgb(x, y)) << x << "," << y;
}

TEST(ReportCtrlPaint, OwnerDrawnCellsAndPreviewAreas) {
    Report r(0, {u"A", u"B"}, true, 200, 120);
    r.Add({u"plain", u"x"});
    r.Add({u"drawn", u"y"});
    ReportItemInfo info;
    info.mask = RCIF_STATE | RCIF_PREVIEW;
    info.item = 1;
    info.subItem = 0;
    info.state = RCIS_OWNERDRAW;
    info.previewHeight = 12;
    r.ctrl.SetItem(&info);
    std::vector<RECT> cells, previews;
    r.owner.answer = [&](NMHDR* nm) -> LRESULT {
        if (nm->code == RCN_DRAWCELL) {
            auto* d = reinterpret_cast<ReportDrawInfo*>(nm);
            cells.push_back(d->cell);
            HBRUSH red = ::CreateSolidBrush(RGB(255, 0, 0));
            ::FillRect(d->dc, &d->cell, red);
            ::DeleteObject(red);
            return d->item->subItem == 0;  // sub-item 1 is left to the control
        }
        if (nm->code == RCN_DRAWPREVIEW) previews.push_back(reinterpret_cast<ReportPreviewInfo*>(nm)->preview);
        return 0;
    };
    testgdi::Canvas canvas(200, 120);
    CDC dc;
    dc.Attach(canvas.dc);
    r.ctrl.DrawReport(&dc, TRUE);
    dc.Detach();
    const int top = r.ctrl.GetRowsRect().top + r.ctrl.GetRowHeight();
    const int h = r.ctrl.GetRowHeight();
    ASSERT_EQ(2u, cells.size()) << "only the owner-draw row's cells";
    EXPECT_EQ(6, cells[0].left);
    EXPECT_EQ(top, cells[0].top);
    EXPECT_EQ(74, cells[0].right) << "inside the cell margins";
    EXPECT_EQ(0xFF0000u, canvas.Rgb(40, top + h / 2));
    ASSERT_EQ(1u, previews.size());
    EXPECT_EQ(top + h, previews[0].top);
    EXPECT_EQ(top + h + 12, previews[0].bottom);
    // The preview band belongs to its row in hit tests.
    ReportHitTestInfo hit;
    hit.point = POINT{40, top + h + 5};
    EXPECT_EQ(1, r.ctrl.HitTest(&hit));
    EXPECT_EQ(UINT(RCHT_ONITEMPREVIEW), hit.flags);
}

// A text wider than its cell keeps its first letters at the cell's left and
// ends in an ellipsis inside the cell, also in a centred column; a text that
// fits stands as its column says.
TEST(ReportCtrlPaint, LongCellTextsKeepTheirStartAndEndInAnEllipsis) {
    Report r(0, {u"Left"}, true, 200, 80);
    ReportSubItemInfo centred;
    centred.width = 80;
    centred.caption = u"Centre";
    centred.format = HDF_CENTER | HDF_STRING;
    r.ctrl.DefineSubItem(1, centred);
    testgdi::Canvas canvas(200, 30);
    canvas.Fill(0xFFFFFF);
    CDC dc;
    dc.Attach(canvas.dc);
    dc.SetTextColor(0);
    dc.SetBkMode(TRANSPARENT);
    auto inkColumns = [&](int left, int right) {
        std::pair<int, int> span{-1, -1};
        for (int x = left; x < right; ++x)
            for (int y = 0; y < 30; ++y)
                if (canvas.Rgb(x, y) == 0) {
                    if (span.first < 0) span.first = x;
                    span.second = x;
                }
        return span;
    };
    for (int sub : {0, 1}) {
        canvas.Fill(0xFFFFFF);
        ReportItemInfo info;
        info.mask = RCIF_TEXT;
        info.subItem = sub;
        info.text = const_cast<LPTSTR>(u"Feed pump stopped unexpectedly");
        r.ctrl.DrawCellText(&dc, RECT{20, 0, 100, 30}, &info);
        const auto [from, to] = inkColumns(0, 200);
        EXPECT_GE(from, 20) << sub;
        EXPECT_LE(from, 24) << "the start is shown: " << canvas.Picture(0);
        EXPECT_LT(to, 100) << "nothing beyond the cell: " << canvas.Picture(0);
        EXPECT_GT(to, 85) << "the cell is used to its end";
    }
    // A short text in the centred column stands in the middle.
    canvas.Fill(0xFFFFFF);
    ReportItemInfo info;
    info.mask = RCIF_TEXT;
    info.subItem = 1;
    info.text = const_cast<LPTSTR>(u"ON");
    r.ctrl.DrawCellText(&dc, RECT{20, 0, 100, 30}, &info);
    const auto [from, to] = inkColumns(0, 200);
    EXPECT_NEAR((from + to) / 2.0, 60, 2);
    dc.Detach();
}

// A row shown as one text (a window's state row): it reads from the row's
// start across the columns, and no column line runs through it; the rows
// around it keep theirs. In a flat list and in a tree (after its indent).
TEST(ReportCtrlPaint, ARowShownAcrossReadsFromItsStartWithNoColumnLineThroughIt) {
    for (const DWORD tree : {DWORD(0), DWORD(RCS_TREE)}) {
        SCOPED_TRACE(tree ? "tree" : "flat");
        Report r(RCS_HGRID | RCS_VGRID | tree, {u"A", u"B", u"C"}, true, 260, 120);
        const CString text = u"The server 'Main' does not answer";
        int across = -1;
        if (tree) {
            r.ctrl.AddTreeItem(u"x");
            const HREPORTNODE node = r.ctrl.AddTreeItem(text);
            ASSERT_TRUE(r.ctrl.SetNodeCaptionSubItem(node, 0));
            r.ctrl.AddTreeItem(u"x");
            across = r.ctrl.GetTreeNode(node)->item;
        } else {
            r.Add({u"x", u"y", u"z"});
            across = r.Add({text.GetString()});
            ASSERT_TRUE(r.ctrl.SetItemCaptionSubItem(across, 0));
            r.Add({u"x", u"y", u"z"});
        }
        EXPECT_EQ(r.ctrl.GetCaptionSubItem(across), 0);
        EXPECT_EQ(r.ctrl.GetCaptionSubItem(r.ctrl.GetRowItem(0)), -1);
        ::InvalidateRect(r.ctrl.m_hWnd, nullptr, FALSE);
        const auto shot = Capture(r.parent.m_hWnd);
        const RECT& rows = r.ctrl.GetRowsRect();
        const int h = r.ctrl.GetRowHeight();
        auto ink = [&](int row, int left, int right) {
            int n = 0;
            for (int y = rows.top + row * h + 2; y < rows.top + (row + 1) * h - 2; ++y)
                for (int x = left; x < right; ++x) n += shot->Rgb(x, y) == 0;
            return n;
        };
        // The text starts at the row's left and runs on into the next column.
        EXPECT_GT(ink(1, rows.left, rows.left + 40), 0) << shot->Picture(0);
        EXPECT_GT(ink(1, rows.left + 90, rows.left + 160), 0) << shot->Picture(0);
        // The line between the first two columns: through the rows around,
        // not through the row across.
        const int line = rows.left + 79;
        const COLORREF grid = shot->Rgb(line, rows.top + h / 2);
        EXPECT_NE(grid, shot->Rgb(line - 3, rows.top + h / 2)) << "a column line in the first row";
        int crossing = 0;
        for (int y = rows.top + h + 1; y < rows.top + 2 * h - 2; ++y) crossing += shot->Rgb(line, y) == grid;
        EXPECT_LT(crossing, 3) << shot->Picture(0);
        EXPECT_EQ(shot->Rgb(line, rows.top + 2 * h + h / 2), grid);
    }
}
