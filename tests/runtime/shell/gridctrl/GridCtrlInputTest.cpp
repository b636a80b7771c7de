// The grid control's pointer, keys and owner interface: the selection
// notices, the owner's veto, the begin-edit request and the in-place
// editor, column sizing, focus and destruction.
#include "platform/platform.h"

#include "platform/ui/WindowTable.h"
#include "tests/runtime/shell/gridctrl/GridCtrlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using gridtest::Grid;
using gridtest::U8;

namespace {

void Fill(Grid& g) {
    g.grid.InsertColumn(u"#");
    g.grid.InsertColumn(u"A");
    g.grid.InsertColumn(u"B");
    g.grid.SetFixedRowCount(1);
    g.grid.SetFixedColumnCount(1);
    for (const char16_t* h : {u"1", u"2", u"3"}) g.grid.InsertRow(h);
    g.grid.SetItemText(1, 1, u"one");
    for (int c = 0; c < 3; ++c) g.grid.SetColumnWidth(c, 60);
    g.grid.SetAllRowHeights(20);
}

}  // namespace

TEST(GridInput, ClickSelectsWithNoticesAndTheOwnerMayRefuse) {
    Grid g;
    Fill(g);
    g.Click(2, 1);
    EXPECT_EQ(CCellID(2, 1), g.grid.GetFocusCell());
    ASSERT_EQ(2u, g.owner.notices.size());
    EXPECT_EQ(GVN_SELCHANGING, g.owner.notices[0].code);
    EXPECT_EQ(GVN_SELCHANGED, g.owner.notices[1].code);
    EXPECT_EQ(2, g.owner.notices[1].row);
    EXPECT_EQ(1, g.owner.notices[1].column);
    EXPECT_EQ(GRID_MOUSE_SELECTING_CELLS, g.owner.notices[1].mouseMode);

    // Shift extends from the anchor.
    g.Click(3, 2, MK_SHIFT);
    const CCellRange r = g.grid.GetSelectedRange();
    EXPECT_EQ(2, r.minRow);
    EXPECT_EQ(3, r.maxRow);
    EXPECT_EQ(1, r.minCol);
    EXPECT_EQ(2, r.maxCol);

    // A heading selects its column.
    g.Click(0, 2);
    EXPECT_EQ(1, g.grid.GetSelectedRange().minRow);
    EXPECT_EQ(3, g.grid.GetSelectedRange().maxRow);
    EXPECT_EQ(2, g.grid.GetSelectedRange().minCol);

    g.owner.answer = [](const GridNotifyInfo& n) { return n.hdr.code == static_cast<UINT>(GVN_SELCHANGING) ? -1 : 0; };
    g.owner.notices.clear();
    g.Click(3, 1);
    EXPECT_EQ(CCellID(1, 2), g.grid.GetFocusCell()) << "refused: the focus stays";
    EXPECT_EQ(std::vector<int>{GVN_SELCHANGING}, g.owner.Codes());
    EXPECT_EQ(GRID_MOUSE_NOTHING, g.grid.GetMouseMode());
}

TEST(GridInput, ArrowKeysMoveTheFocusInsideTheNonFixedCells) {
    Grid g;
    Fill(g);
    g.grid.SendMessage(WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(CCellID(1, 1), g.grid.GetFocusCell()) << "the first key finds the first cell";
    g.grid.SendMessage(WM_KEYDOWN, VK_UP);
    EXPECT_EQ(CCellID(1, 1), g.grid.GetFocusCell()) << "never into the headings";
    g.grid.SendMessage(WM_KEYDOWN, VK_END);
    EXPECT_EQ(CCellID(1, 2), g.grid.GetFocusCell());
    g.grid.SendMessage(WM_KEYDOWN, VK_NEXT);
    EXPECT_EQ(CCellID(3, 2), g.grid.GetFocusCell());
    g.grid.SendMessage(WM_CHAR, VK_TAB);
    EXPECT_EQ(CCellID(3, 2), g.grid.GetFocusCell()) << "Tab stops at the last column";
}

// Tab walks a row's cells; where it goes no further (Shift+Tab: backwards)
// the owner is asked to hand the focus on. Not for a Tab the owner posted on
// itself (lParam -1), which moves on by itself.
TEST(GridInput, TabWhereItMovesNoFurtherLeavesTheGrid) {
    struct Case {
        const char* name;
        CCellID from;  // invalid: no focus cell
        bool shift;
        LPARAM lParam;
        CCellID to;
        std::vector<bool> tabOuts;
    };
    const Case cases[] = {
        {"Tab inside the row", {2, 1}, false, 1, {2, 2}, {}},
        {"Tab on the last column", {2, 2}, false, 1, {2, 2}, {false}},
        {"Shift+Tab inside the row", {2, 2}, true, 1, {2, 1}, {}},
        {"Shift+Tab on the first column", {3, 1}, true, 1, {3, 1}, {true}},
        {"no focus cell", {}, false, 1, {}, {false}},
        {"the owner's own Tab", {2, 2}, false, -1, {2, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g;
        Fill(g);
        if (c.from.IsValid()) g.grid.SetFocusCell(c.from.row, c.from.col);
        MSG shift{};
        shift.message = c.shift ? WM_KEYDOWN : WM_KEYUP;
        shift.wParam = VK_SHIFT;
        plat::ui::TrackKeyState(shift);
        g.grid.SendMessage(WM_CHAR, VK_TAB, c.lParam);
        shift.message = WM_KEYUP;
        plat::ui::TrackKeyState(shift);
        EXPECT_EQ(c.to, g.grid.GetFocusCell());
        EXPECT_EQ(c.tabOuts, g.owner.tabOuts);
    }
}

namespace {

// A window under the grid that notes the keys it is sent.
class KeyParent : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_KEYDOWN || message == WM_KEYUP)
            keys.push_back((message == WM_KEYUP ? "up " : "") + std::to_string(wParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<std::string> keys;
};

void Control(bool down) {
    MSG m{};
    m.message = down ? WM_KEYDOWN : WM_KEYUP;
    m.wParam = VK_CONTROL;
    plat::ui::TrackKeyState(m);
}

}  // namespace

// With the focus in the grid, the keys of its owner (Save with Ctrl+S,
// Refresh with F5, Insert, Delete) reach the screen under it, which hands
// them to the focused object; the grid's own keys stay its own, and what
// the owner posts on to the grid (lParam -1) goes no further.
TEST(GridInput, KeysTheGridHasNoUseForGoToTheScreenUnderIt) {
    KeyParent parent;
    parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP | WS_VISIBLE, CRect(10, 10, 270, 150), nullptr, 0);
    CGridCtrl grid;
    grid.Create(CRect(10, 10, 250, 130), &parent, 1700);
    grid.InsertColumn(u"#");
    grid.InsertColumn(u"A");
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    grid.InsertRow(u"1");
    grid.InsertRow(u"2");
    const LPARAM typed = 1;
    grid.SendMessage(WM_KEYDOWN, VK_DOWN, typed);
    grid.SendMessage(WM_KEYDOWN, VK_DOWN, typed);
    EXPECT_EQ(CCellID(2, 1), grid.GetFocusCell());
    for (UINT key : {UINT(VK_F5), UINT(VK_INSERT), UINT(VK_DELETE)}) grid.SendMessage(WM_KEYDOWN, key, typed);
    Control(true);
    grid.SendMessage(WM_KEYDOWN, u'S', typed);
    grid.SendMessage(WM_KEYUP, u'S', typed | static_cast<LPARAM>(3u << 30));
    Control(false);
    EXPECT_EQ((std::vector<std::string>{"116", "45", "46", "83", "up 83"}), parent.keys);
    parent.keys.clear();
    grid.SendMessage(WM_KEYDOWN, VK_F5, -1);
    grid.SendMessage(WM_KEYDOWN, VK_UP, typed);
    grid.SendMessage(WM_KEYDOWN, VK_TAB, typed);
    grid.SendMessage(WM_KEYDOWN, u'A', typed);
    EXPECT_TRUE(parent.keys.empty());
    EXPECT_EQ(CCellID(1, 1), grid.GetFocusCell());
    grid.DestroyWindow();
    parent.DestroyWindow();
}

TEST(GridInput, TypingAsksTheOwnerBeforeTheEditorOpens) {
    Grid g;
    Fill(g);
    g.grid.SetFocus();
    g.Click(1, 1);
    // The owner keeps the grid's editor closed, as the data windows do.
    g.owner.answer = [](const GridNotifyInfo& n) {
        return n.hdr.code == static_cast<UINT>(GVN_BEGINLABELEDIT) ? -1 : 0;
    };
    g.owner.notices.clear();
    g.grid.SendMessage(WM_CHAR, 'x');
    ASSERT_EQ(std::vector<int>{GVN_BEGINLABELEDIT}, g.owner.Codes());
    EXPECT_TRUE(g.owner.notices[0].byKey);
    EXPECT_EQ(1, g.owner.notices[0].row);
    EXPECT_FALSE(g.grid.IsEditing());
    EXPECT_EQ("one", U8(g.grid.GetItemText(1, 1)));

    // Allowed: the editor opens with the typed character; Enter commits.
    g.owner.answer = nullptr;
    g.owner.notices.clear();
    g.grid.SendMessage(WM_CHAR, 'x');
    ASSERT_TRUE(g.grid.IsEditing());
    HWND edit = ::GetFocus();
    ASSERT_NE(edit, g.grid.m_hWnd);
    ::SendMessageW(edit, WM_CHAR, 'y', 0);
    ::SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    testutil::PumpPending();
    EXPECT_FALSE(g.grid.IsEditing());
    EXPECT_EQ("xy", U8(g.grid.GetItemText(1, 1)));
    EXPECT_TRUE(g.grid.GetModified(1, 1));
    EXPECT_EQ((std::vector<int>{GVN_BEGINLABELEDIT, GVN_ENDLABELEDIT, GVN_CONTENTCHANGED}), g.owner.Codes());

    // Escape drops the text; a double click edits without a key.
    g.owner.notices.clear();
    g.grid.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, g.CellPoint(2, 2));
    ASSERT_TRUE(g.grid.IsEditing());
    EXPECT_FALSE(g.owner.notices.back().byKey);
    ::SendMessageW(::GetFocus(), WM_CHAR, 'z', 0);
    ::SendMessageW(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
    testutil::PumpPending();
    EXPECT_FALSE(g.grid.IsEditing());
    EXPECT_EQ("", U8(g.grid.GetItemText(2, 2)));
    EXPECT_FALSE(g.grid.GetModified(2, 2));

    // A read-only grid asks nothing.
    g.grid.SetEditable(FALSE);
    g.owner.notices.clear();
    g.grid.SendMessage(WM_CHAR, 'x');
    EXPECT_TRUE(g.owner.notices.empty());
}

TEST(GridInput, DraggingADividerSizesTheColumnWhenAllowed) {
    Grid g;
    Fill(g);
    const int right = 120;  // columns 0 and 1 of 60
    g.grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(right, 5));
    EXPECT_EQ(GRID_MOUSE_SIZING_COLUMN, g.grid.GetMouseMode());
    g.grid.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(right + 25, 5));
    g.grid.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(right + 25, 5));
    EXPECT_EQ(85, g.grid.GetColumnWidth(1));
    EXPECT_FALSE(g.grid.IsColumnAutoSize(1));

    g.grid.SetColumnResize(FALSE);
    g.grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(145, 5));
    EXPECT_NE(GRID_MOUSE_SIZING_COLUMN, g.grid.GetMouseMode());
    g.grid.SendMessage(WM_CANCELMODE);
    EXPECT_EQ(GRID_MOUSE_NOTHING, g.grid.GetMouseMode());
}

TEST(GridInput, FocusRepaintsAndDestructionReachTheOwner) {
    Grid g;
    Fill(g);
    g.grid.SetFocus();
    EXPECT_GE(g.owner.focusIn, 1);
    ::SetFocus(g.parent.m_hWnd);
    EXPECT_GE(g.owner.focusOut, 1);
    // A changed cell asks for its own rectangle, in window coordinates
    // (the border moves it by one).
    g.owner.rects.clear();
    g.grid.RedrawCell(1, 1);
    ASSERT_EQ(1u, g.owner.rects.size());
    RECT cell;
    g.grid.GetCellRect(1, 1, &cell);
    EXPECT_EQ(cell.left + 1, g.owner.rects[0].left);
    EXPECT_EQ(cell.top + 1, g.owner.rects[0].top);
    g.grid.DestroyWindow();
    EXPECT_EQ(1, g.owner.destroyed);
}

TEST(GridInput, ADisabledGridIgnoresForwardedInput) {
    Grid g;
    Fill(g);
    g.grid.EnableWindow(FALSE);
    g.Click(2, 1);
    g.grid.SendMessage(WM_KEYDOWN, VK_DOWN);
    g.grid.SendMessage(WM_CHAR, 'x');
    EXPECT_FALSE(g.grid.GetFocusCell().IsValid());
    EXPECT_TRUE(g.owner.notices.empty());
    g.grid.EnableWindow(TRUE);
    g.Click(2, 1);
    EXPECT_EQ(CCellID(2, 1), g.grid.GetFocusCell());
}
