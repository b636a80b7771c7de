// The grid control's model from tables of operations: rows, columns and
// cells set, read, inserted, deleted and sorted, colours and marks, sizes,
// selection and scrolling.
#include "platform/platform.h"

#include "tests/runtime/shell/gridctrl/GridCtrlTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using gridtest::Grid;
using gridtest::U8;

namespace {

// Runs short text scripts and direct calls against a grid window and compares the rows, fixed
// counts, colours, widths and scroll range that result. Play turns a script into grid calls and W
// converts its UTF-8 words to CString. The table in kCases goes through one parameterised test,
// which reads the result back with Dump. The other tests build their starting rows with Play or
// with direct calls, then change the grid step by step. Order matters inside a test, because later
// checks rest on the widths, marks, selection or offsets that earlier steps left. Each test makes
// its own Grid, so nothing carries over.
CString W(const std::string& s) { return CString(plat::FromUtf8(s)); }

// One operation a line: "cols A,B" (append headed columns), "row h" (append
// a row headed h), "fixed r c", "set r c text", "insrow pos h", "delrow r",
// "delcol c", "sort c asc|desc", "count r c", "nonfixed".
void Play(CGridCtrl& g, const std::string& script) {
    std::istringstream lines(script);
    std::string line;
    // Operations are split at ';', not at line ends, so no heading or text in a script may contain
    // a semicolon.
    while (std::getline(lines, line, ';')) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        if (op == "cols") {
            std::string list;
            std::getline(in >> std::ws, list);  // headings may hold blanks
            std::istringstream names(list);
            std::string name;
            while (std::getline(names, name, ',')) g.InsertColumn(W(name));
        } else if (op == "row") {
            std::string h;
            in >> h;
            g.InsertRow(W(h));
        } else if (op == "fixed") {
            int r, c;
            in >> r >> c;
            g.SetFixedRowCount(r);
            g.SetFixedColumnCount(c);
        } else if (op == "set") {
            int r, c;
            // Read with >>, so a cell text is a single word; only the headings of "cols" can hold
            // blanks.
            std::string t;
            in >> r >> c >> t;
            g.SetItemText(r, c, W(t));
        } else if (op == "insrow") {
            int pos;
            std::string h;
            in >> pos >> h;
            g.InsertRow(W(h), pos);
        } else if (op == "delrow") {
            int r;
            in >> r;
            g.DeleteRow(r);
        } else if (op == "delcol") {
            int c;
            in >> c;
            g.DeleteColumn(c);
        } else if (op == "sort") {
            int c;
            std::string dir;
            in >> c >> dir;
            g.SortTextItems(c, dir == "asc");
        } else if (op == "count") {
            int r, c;
            in >> r >> c;
            // Rows change before columns. From 2 rows and 3 columns, "count 3 2" adds an empty row
            // and then drops the last column with its text.
            g.SetRowCount(r);
            g.SetColumnCount(c);
        } else if (op == "nonfixed") {
            g.DeleteNonFixedRows();
        } else if (!op.empty()) {
            // A misspelt operation fails the test instead of being skipped; an empty piece, as
            // after a trailing ';', is let through.
            ADD_FAILURE() << "unknown operation " << op;
        }
    }
}

// The field rows is the text Dump must give: cells parted by '|', rows by '/', so "#|A/1|" is a
// heading row and a row headed 1 with an empty cell. The two counts are what the grid must report
// after the script, not what the script sets.
struct OpCase {
    const char* name;
    const char* script;
    const char* rows;
    int fixedRows, fixedCols;
};

// Indexes in a script count from the state the previous operation left. In "delete a row and a
// column", delrow 1 moves row 2 up to index 1, and delcol 1 then drops A, leaving "#|B/2|y". The
// descending sort tells numbers from text: by value 10 comes before 9, while a text comparison
// would put 9 first.
const OpCase kCases[] = {
    {"headings make row 0", "cols #,Name,Value", "#|Name|Value", 0, 0},
    {"rows take their heading in column 0", "cols #,Name;fixed 1 1;row 1;row 2;set 1 1 pump;set 2 1 valve",
     "#|Name/1|pump/2|valve", 1, 1},
    {"insert in the middle", "cols #,A;fixed 1 1;row 1;row 3;insrow 2 2;set 2 1 mid", "#|A/1|/2|mid/3|", 1, 1},
    {"delete a row and a column", "cols #,A,B;fixed 1 1;row 1;row 2;set 1 2 x;set 2 2 y;delrow 1;delcol 1", "#|B/2|y",
     1, 1},
    {"deleting a fixed row lowers the count", "cols #,A;fixed 1 1;row 1;delrow 0", "1|", 0, 1},
    {"sort by text keeps the headings",
     "cols #,A;fixed 1 1;row 1;row 2;row 3;set 1 1 cc;set 2 1 aa;set 3 1 bb;sort 1 asc", "#|A/2|aa/3|bb/1|cc", 1, 1},
    {"sort numbers by value, descending",
     "cols #,A;fixed 1 1;row 1;row 2;row 3;set 1 1 9;set 2 1 10;set 3 1 -2;sort 1 desc", "#|A/2|10/1|9/3|-2", 1, 1},
    {"cells out of the grid take nothing", "cols #;set 5 0 x;set 0 7 y;set -1 0 z", "#", 0, 0},
    {"counts grow and shrink", "cols #,A,B;row 1;set 1 2 z;count 3 2", "#|A/1|/|", 0, 0},
    {"non-fixed rows go, the headings stay", "cols #,A;fixed 1 1;row 1;row 2;nonfixed", "#|A", 1, 1},
};

}  // namespace

class GridOperations : public ::testing::TestWithParam<OpCase> {};

TEST_P(GridOperations, GiveTheRows) {
    Grid g;
    // Expects no fixed rows or columns unless the script has a "fixed" operation, so a new grid
    // has to start with both counts at 0.
    Play(g.grid, GetParam().script);
    EXPECT_EQ(GetParam().rows, g.Dump());
    EXPECT_EQ(GetParam().fixedRows, g.grid.GetFixedRowCount());
    EXPECT_EQ(GetParam().fixedCols, g.grid.GetFixedColumnCount());
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and needs each to be
// unique, so "insert in the middle" becomes insert_in_the_middle. Two case names that differ only
// in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Table, GridOperations, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

TEST(GridCells, ColoursFormatsAndMarks) {
    Grid g;
    Play(g.grid, "cols #,A,B;fixed 1 1;row 1;row 2");
    // New cells follow the default cell and the column's format.
    EXPECT_EQ(GRID_DEFAULT_COLOUR, g.grid.GetItemBkColour(1, 1));
    EXPECT_EQ(GRID_DEFAULT_COLOUR, g.grid.GetItemFgColour(1, 1));
    // The columns were inserted without a format, so this is the format a column gets by default.
    EXPECT_EQ(static_cast<UINT>(DT_CENTER | DT_VCENTER | DT_SINGLELINE), g.grid.GetItemFormat(1, 1));
    EXPECT_TRUE(g.grid.SetItemBkColour(1, 1, RGB(1, 2, 3)));
    EXPECT_TRUE(g.grid.SetItemFgColour(1, 1, RGB(4, 5, 6)));
    EXPECT_TRUE(g.grid.SetItemFormat(1, 2, DT_LEFT));
    EXPECT_EQ(RGB(1, 2, 3), g.grid.GetItemBkColour(1, 1));
    EXPECT_EQ(RGB(4, 5, 6), g.grid.GetItemFgColour(1, 1));
    EXPECT_EQ(static_cast<UINT>(DT_LEFT), g.grid.GetItemFormat(1, 2));
    // Goes back to the GRID_DEFAULT_COLOUR marker, not to a fixed RGB value, so the cell follows
    // the default colours again.
    g.grid.ResetCellColours();
    EXPECT_EQ(GRID_DEFAULT_COLOUR, g.grid.GetItemBkColour(1, 1));
    // Outside the grid: 0 and nothing set.
    EXPECT_EQ(0u, g.grid.GetItemBkColour(9, 9));
    EXPECT_FALSE(g.grid.SetItemBkColour(9, 9, 1));
    EXPECT_EQ("", U8(g.grid.GetItemText(-1, 0)));

    // A cell's mark sets the grid's; clearing the grid's clears them all.
    EXPECT_FALSE(g.grid.GetModified());
    g.grid.SetModified(TRUE, 2, 1);
    EXPECT_TRUE(g.grid.GetModified(2, 1));
    EXPECT_TRUE(g.grid.GetModified());
    g.grid.SetModified(FALSE, 2, 1);
    EXPECT_TRUE(g.grid.GetModified()) << "the grid's mark stays";
    g.grid.SetModified(TRUE, 1, 2);
    // Row -1 addresses the grid as a whole. The mark set on cell (1, 2) just before must go with
    // it.
    g.grid.SetModified(FALSE, -1, 0);
    EXPECT_FALSE(g.grid.GetModified());
    EXPECT_FALSE(g.grid.GetModified(1, 2));

    // Editable: the grid's switch and the cell's read-only mark.
    EXPECT_TRUE(g.grid.IsCellEditable(1, 1));
    g.grid.SetItemReadOnly(1, 1, TRUE);
    EXPECT_FALSE(g.grid.IsCellEditable(1, 1));
    g.grid.SetEditable(FALSE);
    EXPECT_FALSE(g.grid.IsCellEditable(1, 2));
    EXPECT_FALSE(g.grid.IsCellEditable(7, 7));
}

TEST(GridSizes, AutoSizeExpandAndRowHeights) {
    Grid g(300, 120);
    Play(g.grid, "cols #,Short,A much longer heading;fixed 1 1;row 1");
    // Read before any call to AutoSizeColumns, so inserting a column must already size it to its
    // heading.
    const int narrow = g.grid.GetColumnWidth(1), wide = g.grid.GetColumnWidth(2);
    EXPECT_GT(wide, narrow);
    // A fixed width survives auto-sizing; the flagged columns follow their text.
    g.grid.SetColumnWidth(1, 77);
    // The width alone does not hold: with the auto-size flag still on, AutoSizeColumns would fit
    // column 1 to its text again.
    g.grid.SetColumnAutoSize(1, FALSE);
    g.grid.SetItemText(1, 2, u"an even longer text than the heading was");
    g.grid.AutoSizeColumns();
    EXPECT_EQ(77, g.grid.GetColumnWidth(1));
    EXPECT_GT(g.grid.GetColumnWidth(2), wide);

    // Stretching fills the client width exactly, fixed columns untouched when asked.
    Grid s(300, 120);
    Play(s.grid, "cols #,A,B;fixed 1 1;row 1");
    const int fixed = s.grid.GetColumnWidth(0);
    // FALSE leaves the fixed columns out of the stretching, so columns 1 and 2 share all the width
    // that column 0 leaves.
    s.grid.ExpandColumnsToFit(FALSE);
    RECT client;
    s.grid.GetClientRect(&client);
    EXPECT_EQ(fixed, s.grid.GetColumnWidth(0));
    // The sum must match to the pixel, so a remainder from dividing the spare width has to go to
    // some column.
    EXPECT_EQ(client.right, s.grid.GetColumnWidth(0) + s.grid.GetColumnWidth(1) + s.grid.GetColumnWidth(2));

    s.grid.SetAllRowHeights(31);
    EXPECT_EQ(31, s.grid.GetRowHeight(0));
    EXPECT_EQ(31, s.grid.GetRowHeight(1));
    s.grid.InsertRow(u"2");
    EXPECT_EQ(31, s.grid.GetRowHeight(2)) << "new rows take the height";
    s.grid.AutoSizeRows();
    // The rows were forced to 31, so a smaller height shows that AutoSizeRows measured the text
    // and did not keep the old height.
    EXPECT_LT(s.grid.GetRowHeight(1), 31);
}

// A larger font after the columns were sized to their text (the screen's
// font comes once its layout is known): the sized columns grow to hold their
// text in it, so that no date shows cut at both ends; a column of a fixed
// width and a wider one stay as they are.
TEST(GridSizes, ALargerFontWidensTheSizedColumns) {
    Grid g(400, 120);
    Play(g.grid, "cols #,When,Note;fixed 1 1;row 1");
    g.grid.SetItemText(1, 1, u"12/19/2026 10:51:02 AM");
    g.grid.SetItemText(1, 2, u"x");
    g.grid.AutoSizeColumns();
    g.grid.SetColumnWidth(2, 150);
    // Takes column 2 out of auto-sizing, so the font change must leave its 150 pixels alone.
    g.grid.SetColumnAutoSize(2, FALSE);
    const int before = g.grid.GetColumnWidth(1);
    LOGFONTW lf{};
    // A negative height asks for the character height without internal leading, here 24 pixels.
    lf.lfHeight = -24;
    // Copies 12 units: the 11 characters of the name and the terminating null.
    std::char_traits<char16_t>::copy(lf.lfFaceName, u"DejaVu Sans", 12);
    HFONT large = ::CreateFontIndirectW(&lf);
    g.grid.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(large), TRUE);
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, large);
    // Measures the 22 characters of the date in the new font on a separate DC, so the expected
    // width does not come from the grid's own reckoning.
    SIZE text{};
    ::GetTextExtentPoint32W(dc, u"12/19/2026 10:51:02 AM", 22, &text);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    EXPECT_GT(g.grid.GetColumnWidth(1), before);
    EXPECT_GE(g.grid.GetColumnWidth(1), text.cx + 7);
    EXPECT_EQ(150, g.grid.GetColumnWidth(2));
    // Takes the font away from the grid before it is deleted. WM_SETFONT does not hand over
    // ownership, so the grid would otherwise be left with a dead handle.
    g.grid.SendMessage(WM_SETFONT, 0, FALSE);
    ::DeleteObject(large);
}

TEST(GridScroll, EnsureVisibleScrollBarsAndCellFromPoint) {
    Grid g(200, 120);
    Play(g.grid, "cols #,A,B,C,D,E;fixed 1 1");
    // Row 0 holds the headings, so row i is also the row headed i, and the last index is 40.
    for (int i = 1; i <= 40; ++i) g.grid.InsertRow(W(std::to_string(i)));
    for (int c = 1; c < 6; ++c) g.grid.SetColumnWidth(c, 80);
    // 40 rows of 20 make 800 pixels and 5 columns of 80 make 400, more than a 200 by 120 window
    // shows either way, so both bars must appear.
    g.grid.SetAllRowHeights(20);
    g.grid.ResetScrollBars();
    EXPECT_TRUE(g.grid.GetStyle() & WS_VSCROLL);
    EXPECT_TRUE(g.grid.GetStyle() & WS_HSCROLL);
    EXPECT_TRUE(g.grid.IsCellVisible(1, 1));
    EXPECT_FALSE(g.grid.IsCellVisible(40, 5));

    g.grid.EnsureVisible(40, 5);
    EXPECT_TRUE(g.grid.IsCellVisible(40, 5));
    EXPECT_FALSE(g.grid.IsCellVisible(1, 1));
    EXPECT_TRUE(g.grid.IsCellVisible(0, 0)) << "the fixed corner stays";
    EXPECT_TRUE(g.grid.IsCellVisible(40, 0)) << "the fixed column scrolls only up and down";
    SCROLLINFO v{};
    v.cbSize = sizeof v;
    v.fMask = SIF_ALL;
    ::GetScrollInfo(g.grid.m_hWnd, SB_VERT, &v);
    EXPECT_EQ(g.grid.GetScrollOffset().y, v.nPos);
    // The range counts pixels of the non-fixed rows only and is inclusive from 0: 40 rows of 20
    // end at 799. The heading row is not in it.
    EXPECT_EQ(40 * 20 - 1, v.nMax);

    // The owner hears of each scroll, and repaints the whole control.
    g.owner.notices.clear();
    g.owner.whole = 0;
    g.grid.SendMessage(WM_VSCROLL, SB_TOP);
    EXPECT_EQ(0, g.grid.GetScrollOffset().y);
    EXPECT_EQ(std::vector<int>{GVN_SCROLLED}, g.owner.Codes());
    EXPECT_GE(g.owner.whole, 1);
    g.grid.SendMessage(WM_VSCROLL, SB_LINEDOWN);
    // One line is one row, 20 pixels here.
    EXPECT_EQ(20, g.grid.GetScrollOffset().y);
    g.grid.SendMessage(WM_VSCROLL, SB_PAGEDOWN);
    EXPECT_GT(g.grid.GetScrollOffset().y, 20);
    // A positive wheel delta scrolls up, so this leaves the offset short of the end that SB_BOTTOM
    // reaches below.
    g.grid.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    const int afterWheel = g.grid.GetScrollOffset().y;
    g.grid.SendMessage(WM_VSCROLL, SB_BOTTOM);
    g.grid.SendMessage(WM_VSCROLL, SB_LINEDOWN);
    // The furthest position is the one where the last page just fits. With a page of 80, say, it
    // would be 799 - 80 + 1 = 720.
    EXPECT_EQ(v.nMax - static_cast<int>(v.nPage) + 1, g.grid.GetScrollOffset().y) << "clamped to the last page";
    EXPECT_LT(afterWheel, g.grid.GetScrollOffset().y);
    g.owner.notices.clear();
    g.grid.SendMessage(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_TRUE(g.owner.notices.empty()) << "no move, no notice";

    // Cell from point, under the scroll.
    g.grid.SendMessage(WM_VSCROLL, SB_TOP);
    g.grid.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 80));
    RECT cell;
    g.grid.GetCellRect(3, 2, &cell);
    // GetCellRect and GetCellFromPt must apply the same scroll offset, or the point would land in
    // a neighbouring cell.
    EXPECT_EQ(CCellID(3, 2), g.grid.GetCellFromPt(POINT{cell.left + 2, cell.top + 2}));
    EXPECT_EQ(CCellID(0, 0), g.grid.GetCellFromPt(POINT{2, 2}));
    EXPECT_FALSE(g.grid.GetCellFromPt(POINT{-1, 5}).IsValid());
}

TEST(GridSelection, RangesFocusAndSelectAll) {
    Grid g;
    Play(g.grid, "cols #,A,B;fixed 1 1;row 1;row 2;row 3");
    EXPECT_FALSE(g.grid.GetFocusCell().IsValid());
    // Select all means the non-fixed cells, hence the range starts at (1, 1) and not at the
    // headings.
    g.grid.SelectAllCells();
    const CCellRange all = g.grid.GetSelectedRange();
    EXPECT_EQ(1, all.minRow);
    EXPECT_EQ(1, all.minCol);
    EXPECT_EQ(3, all.maxRow);
    EXPECT_EQ(2, all.maxCol);
    EXPECT_TRUE(g.grid.IsCellSelected(2, 2));
    EXPECT_FALSE(g.grid.IsCellSelected(0, 1));
    g.grid.SetSelectedRange(1, 1, 9, 9);
    EXPECT_EQ(3, g.grid.GetSelectedRange().maxRow) << "clipped to the grid";
    g.grid.DeleteRow(2);
    EXPECT_FALSE(g.grid.GetSelectedRange().IsValid()) << "a deleted row clears the selection";
    // With row 2 deleted, three rows remain and index 2 is the last valid one.
    g.grid.SetFocusCell(2, 1);
    EXPECT_EQ(CCellID(2, 1), g.grid.GetFocusCell());
    // A row outside the grid clears the focus cell; it is neither clipped nor ignored.
    g.grid.SetFocusCell(7, 1);
    EXPECT_FALSE(g.grid.GetFocusCell().IsValid());
    g.grid.EnableSelection(FALSE);
    g.grid.SelectAllCells();
    EXPECT_FALSE(g.grid.GetSelectedRange().IsValid());
}

TEST(GridScroll, TheRangeFollowsRowsAddedRemovedAndResized) {
    Grid g(200, 120);
    g.grid.InsertColumn(u"#");
    g.grid.InsertColumn(u"A");
    g.grid.SetFixedRowCount(1);
    g.grid.SetAllRowHeights(20);
    for (int i = 0; i < 50000; ++i) g.grid.InsertRow(u"r");
    // Asks the window's own scroll bar, so the checks see what was really set on it and not only
    // the grid's internal sums.
    auto vmax = [&] {
        SCROLLINFO v{};
        v.cbSize = sizeof v;
        v.fMask = SIF_ALL;
        ::GetScrollInfo(g.grid.m_hWnd, SB_VERT, &v);
        return v.nMax;
    };
    // No ResetScrollBars came before this: inserting rows must keep the range up to date by
    // itself.
    EXPECT_EQ(50000 * 20 - 1, vmax());
    g.grid.DeleteRow(7);
    EXPECT_EQ(49999 * 20 - 1, vmax());
    g.grid.SetRowHeight(9, 50);
    g.grid.ResetScrollBars();
    // 49,999 rows of 20 and 30 extra for the row now 50 high give a last pixel of 1,000,009, far
    // beyond 16 bits.
    EXPECT_EQ(49999 * 20 + 30 - 1, vmax());
    g.grid.InsertRow(u"last");
    EXPECT_EQ(50000 * 20 + 30 - 1, vmax());
    g.grid.EnsureVisible(50000, 1);
    EXPECT_TRUE(g.grid.IsCellVisible(50000, 1));
    RECT cell;
    g.grid.GetCellRect(50000, 1, &cell);
    // Hit-testing at the far end must count the one taller row on the way, or it would be off by
    // 30 pixels.
    EXPECT_EQ(CCellID(50000, 1), g.grid.GetCellFromPt(POINT{cell.left + 1, cell.top + 1}));
    g.grid.DeleteNonFixedRows();
    // With no rows left the range is 0, not the -1 that height minus one would give.
    EXPECT_EQ(0, vmax());
}
