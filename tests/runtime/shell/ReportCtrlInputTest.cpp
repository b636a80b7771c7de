// The report control's input: selection by clicks with Shift and Control,
// the owner's veto, key navigation, forwarded keys, in-place editing of
// cells, and column removal into the field chooser's list.
#include "platform/platform.h"

#include "runtime/shell/reportctrl/FieldChoose.h"
#include "runtime/shell/reportctrl/ReportSubItemListCtrl.h"
#include "tests/common/Canvas.h"
#include "tests/runtime/shell/ReportCtrlTest.h"

#include <gtest/gtest.h>
#include <thread>

using rctest::Pump;
using rctest::Report;

namespace {

// Drives the report control with mouse and key messages and compares selection, focus, cell texts
// and the owner's notices with what is expected. A sent message reaches the control at once, while
// a posted one waits for Pump, and a posted key may go to the parent instead, so the two ways are
// not interchangeable. The owner's answer callback decides on notices: a nonzero answer vetoes an
// action or takes it over, and null leaves the control to its default. The later tests bring in
// the header, the field chooser and the in-place editor, windows of their own whose lifetime is
// checked along with the data.
void Fill(Report& r, int rows) {
    for (int i = 0; i < rows; ++i) {
        const std::u16string t = u"r" + plat::FromUtf8(std::to_string(i));
        // The editing tests further down count on the "b" in sub-item 1.
        r.Add({t.c_str(), u"b", u"c"});
    }
}

// Sent straight to the control, so it acts on the key itself; the same key posted with lParam 1
// would be forwarded to the parent.
void Key(Report& r, UINT vk) { r.ctrl.SendMessage(WM_KEYDOWN, vk, 1); }

}  // namespace

TEST(ReportCtrlInput, ClicksSelectWithShiftAndControl) {
    struct Click {
        int row;
        WPARAM keys;
    };
    struct Case {
        const char* name;
        DWORD style;
        std::vector<Click> clicks;
        int vetoItem;  // RCN_SELECTIONCHANGING answered nonzero for this item
        std::vector<int> selected;
        int focus;
    };
    // A Shift range starts at the last plain click: after 2, 5, 2, Shift on 4 selects 2 to 4.
    // Control on a selected row removes it but still moves the focus there, so in the fourth case
    // row 2 has the focus without being selected. The veto value -9 matches no item.
    const Case cases[] = {
        {"plain click", 0, {{1, 0}, {3, 0}}, -9, {3}, 3},
        {"shift range from the last click", 0, {{2, 0}, {5, 0}, {2, 0}, {4, MK_SHIFT}}, -9, {2, 3, 4}, 4},
        {"shift range upwards", 0, {{4, 0}, {1, MK_SHIFT}}, -9, {1, 2, 3, 4}, 1},
        {"control adds and removes one", 0, {{2, 0}, {4, MK_CONTROL}, {5, MK_CONTROL}, {2, MK_CONTROL}}, -9, {4, 5}, 2},
        {"single select ignores control", RCS_SINGLESELECT, {{2, 0}, {4, MK_CONTROL}}, -9, {4}, 4},
        {"single select ignores shift", RCS_SINGLESELECT, {{2, 0}, {4, MK_SHIFT}}, -9, {4}, 4},
        {"veto keeps one row of a range", 0, {{1, 0}, {4, MK_SHIFT}}, 3, {1, 2, 4}, 4},
    };
    for (const Case& c : cases) {
        Report r(c.style);
        Fill(r, 6);
        // The owner is asked for each item of a range, so refusing item 3 leaves a gap in 1 to 4
        // and the rest is selected: 1, 2, 4.
        r.owner.answer = [&](NMHDR* nm) -> LRESULT {
            return nm->code == RCN_SELECTIONCHANGING && reinterpret_cast<ReportNotifyInfo*>(nm)->item == c.vetoItem;
        };
        for (const Click& k : c.clicks) r.Click(k.row, 1, k.keys);
        EXPECT_EQ(c.selected, r.Selected()) << c.name;
        EXPECT_EQ(c.focus, r.ctrl.GetFocusRow()) << c.name;
        for (int row = 0; row < 6; ++row) {
            // Nothing is sorted here, so row and item numbers are the same and one number serves
            // for both.
            const bool sel = std::find(c.selected.begin(), c.selected.end(), row) != c.selected.end();
            // The state bits are compared besides Selected() and GetFocusRow(), so that the
            // control's two ways of telling the selection cannot disagree unnoticed.
            EXPECT_EQ(sel, (r.ctrl.GetItemState(row) & RCIS_SELECTED) != 0) << c.name << " row " << row;
            EXPECT_EQ(row == c.focus, (r.ctrl.GetItemState(row) & RCIS_FOCUSED) != 0) << c.name << " row " << row;
        }
    }
}

TEST(ReportCtrlInput, ClickNotificationsCarryTheHitAndMayTakeTheClick) {
    Report r(0);
    Fill(r, 3);
    ReportItemInfo d;
    d.mask = RCIF_DATA;
    d.item = 1;
    d.subItem = 0;
    d.data = 4711;
    r.ctrl.SetItem(&d);
    r.Click(1, 2);
    ASSERT_EQ(1u, r.owner.Count(RCN_ITEMCLICK));
    const auto click = std::find_if(r.owner.notices.begin(), r.owner.notices.end(),
                                    [](const rctest::Notice& n) { return n.code == RCN_ITEMCLICK; });
    EXPECT_EQ(1, click->item);
    EXPECT_EQ(2, click->subItem);
    // The data was set through sub-item 0 and the click fell on sub-item 2: the data belongs to
    // the whole item.
    EXPECT_EQ(4711u, click->data);
    EXPECT_EQ(std::vector<int>{1}, r.Selected());

    r.owner.answer = [](NMHDR* nm) -> LRESULT { return nm->code == RCN_ITEMCLICK || nm->code == RCN_RIGHTCLICK; };
    // With a nonzero answer neither this click on row 2 nor the right press on row 0 moves the
    // selection from item 1.
    r.Click(2, 0);
    const POINT p = r.Cell(0, 0);
    r.ctrl.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
    EXPECT_EQ(std::vector<int>{1}, r.Selected());
    r.owner.answer = nullptr;
    // The same press again without an answer selects row 0, so it was the owner's reply that held
    // it back before.
    r.ctrl.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
    EXPECT_EQ(std::vector<int>{0}, r.Selected());
}

TEST(ReportCtrlInput, KeysMoveTheFocus) {
    struct Case {
        const char* name;
        DWORD style;
        int start;  // row clicked first; -2 none
        std::vector<UINT> keys;
        int focus;
        std::vector<int> selected;
        UINT held = 0;  // a modifier key held meanwhile
    };
    // From row 1, Down twice ends at row 3 in three ways: alone it selects only 3, with Shift 1 to
    // 3, and with Control the selection stays at 1. Space on the row just clicked takes its
    // selection away but not the focus. The focus -3 stands for the last visible row, found at run
    // time.
    const Case cases[] = {
        {"shift extends from the anchor", 0, 1, {VK_DOWN, VK_DOWN}, 3, {1, 2, 3}, VK_SHIFT},
        {"control moves only the focus", 0, 1, {VK_DOWN, VK_DOWN}, 3, {1}, VK_CONTROL},
        {"shift end selects to the last row", 0, 3, {VK_END}, 5, {3, 4, 5}, VK_SHIFT},
        {"down", 0, 1, {VK_DOWN, VK_DOWN}, 3, {3}},
        {"down stops at the last row", 0, 4, {VK_DOWN}, 5, {5}},
        {"up stops at row 0", 0, 0, {VK_UP}, 0, {0}},
        {"up from row 0 to the edit row", RCS_EDITROW, 0, {VK_UP}, -1, {-1}},
        {"down from the edit row", RCS_EDITROW, 0, {VK_UP, VK_DOWN}, 0, {0}},
        {"end and home", 0, 2, {VK_END}, 5, {5}},
        {"home", 0, 3, {VK_HOME}, 0, {0}},
        {"space toggles the focus row", 0, 2, {VK_SPACE}, 2, {}},
        {"page down goes to the last visible row", 0, 0, {VK_NEXT}, -3, {}},
    };
    for (const Case& c : cases) {
        Report r(c.style);
        Fill(r, 6);
        if (c.start >= 0) r.Click(c.start, 0);
        // The key state follows the key messages the thread has taken.
        if (c.held) r.ctrl.PostMessage(WM_KEYDOWN, c.held, -1);
        // The modifier has to be taken from the queue before the keys are sent: sent keys overtake
        // posted ones and would find it still up. Its lParam of -1 keeps it from being forwarded
        // to the parent.
        Pump();
        for (UINT k : c.keys) Key(r, k);
        if (c.held) r.ctrl.PostMessage(WM_KEYUP, c.held, -1);
        // Takes the release too, or the modifier would still count as held in the next case.
        Pump();
        // How many rows fit depends on the row height, so the control is asked for its last fully
        // visible row; the selection is not compared in this case.
        if (c.focus == -3) {
            int first = r.ctrl.GetTopIndex(), last = first;
            r.ctrl.GetVisibleRows(1, &first, &last, FALSE);
            EXPECT_EQ(last, r.ctrl.GetFocusRow()) << c.name;
            continue;
        }
        EXPECT_EQ(c.focus, r.ctrl.GetFocusRow()) << c.name;
        EXPECT_EQ(c.selected, r.Selected()) << c.name;
    }
}

TEST(ReportCtrlInput, QueuedKeysGoToTheParentUnlessMarked) {
    Report r(0);
    Fill(r, 3);
    r.Click(0, 0);
    // An ordinary queued key: the parent gets it and the focus stays at row 0.
    r.ctrl.PostMessage(WM_KEYDOWN, VK_DOWN, 1);
    Pump();
    EXPECT_EQ(0, r.ctrl.GetFocusRow());
    ASSERT_EQ(1u, r.parent.keys.size());
    EXPECT_EQ(UINT(VK_DOWN), r.parent.keys[0].wParam);
    // The lParam -1 marks the key as the control's own, so it moves the focus even while
    // forwarding is on.
    r.ctrl.PostMessage(WM_KEYDOWN, VK_DOWN, -1);
    Pump();
    EXPECT_EQ(1, r.ctrl.GetFocusRow());
    // With forwarding off, the unmarked key that went to the parent before now moves the focus
    // from 1 to 2.
    r.ctrl.m_bForwardKeys = FALSE;
    r.ctrl.PostMessage(WM_KEYDOWN, VK_DOWN, 1);
    Pump();
    EXPECT_EQ(2, r.ctrl.GetFocusRow());
}

TEST(ReportCtrlInput, InPlaceEditingStoresOrDiscardsTheText) {
    enum Start { SecondClick, Typing };
    struct Case {
        const char* name;
        Start start;
        std::vector<UINT> keysInEditor;  // posted WM_KEYDOWN before leaving
        const char16_t* typed;  // characters typed into the editor
        std::u16string expect;
    };
    // A second click opens the editor with the caret behind "old", so typing 9 gives "old9";
    // opened by typing, the editor starts with just the "q". Escape leaves the editor open but
    // gives up the edit, so even the "x" typed after it is dropped and "old" stays.
    const Case cases[] = {
        {"second click, caret at the end", SecondClick, {}, u"9", u"old9"},
        {"return does not end", SecondClick, {VK_RETURN}, u"!", u"old!"},
        {"escape then leaving discards", SecondClick, {VK_ESCAPE}, u"x", u"old"},
        {"typing replaces the text", Typing, {}, u"", u"q"},
    };
    for (const Case& c : cases) {
        Report r(RCS_SINGLESELECT | RCS_SUBITEMFOCUS);
        Fill(r, 3);
        r.ctrl.SetItemText(1, 1, u"old");
        r.Click(1, 1);
        ASSERT_EQ(1, r.ctrl.GetFocusColumn()) << c.name;
        // The first click only moves the focus to the cell; an editor already open here would make
        // the second click meaningless.
        ASSERT_EQ(nullptr, r.ctrl.GetEditWindow()) << c.name;
        if (c.start == SecondClick) {
            r.Click(1, 1);
        } else {
            // The key and then its character, in the order a keyboard delivers them.
            Key(r, 'Q');
            r.ctrl.SendMessage(WM_CHAR, u'q', 1);
        }
        HWND editor = r.ctrl.GetEditWindow();
        ASSERT_NE(nullptr, editor) << c.name;
        EXPECT_EQ(editor, ::GetFocus()) << c.name;
        EXPECT_EQ(1u, r.owner.Count(RCN_BEGINEDIT)) << c.name;
        for (UINT k : c.keysInEditor) ::PostMessageW(editor, WM_KEYDOWN, k, 1);
        Pump();
        EXPECT_TRUE(::IsWindow(editor)) << c.name << ": the keys do not close it";
        for (const char16_t* ch = c.typed; *ch; ++ch) ::SendMessageW(editor, WM_CHAR, *ch, 1);
        ::SetFocus(r.parent.m_hWnd);
        // Moving the focus to the parent is what ends the edit, not Return or Escape. The queue is
        // emptied before the editor's window is checked.
        Pump();
        EXPECT_FALSE(::IsWindow(editor)) << c.name;
        EXPECT_EQ(nullptr, r.ctrl.GetEditWindow()) << c.name;
        EXPECT_EQ(c.expect, r.ctrl.GetItemText(1, 1).Str()) << c.name;
        // The end is reported once whether the text was stored or discarded.
        EXPECT_EQ(1u, r.owner.Count(RCN_ENDEDIT)) << c.name;
    }
}

TEST(ReportCtrlInput, CellsWithoutTextReadOnlyRowsAndOwnersEditors) {
    Report r(RCS_SUBITEMFOCUS);
    Fill(r, 3);
    // Sub-item 2 of row 0 never had a text.
    ReportItemInfo none;
    // Fill gave this cell a "c"; the null text takes it away, and BeginEdit then refuses the cell.
    none.mask = RCIF_TEXT;
    none.item = 0;
    none.subItem = 2;
    none.text = nullptr;
    r.ctrl.SetItem(&none);
    EXPECT_FALSE(r.ctrl.BeginEdit(0, 2, 1));
    EXPECT_EQ(nullptr, r.ctrl.GetEditWindow());
    // Kept as a base, because only an increase caused by the read-only row matters.
    const size_t offered = r.owner.Count(RCN_BEGINEDIT);
    r.ctrl.SetItemState(2, RCIS_READONLY, RCIS_READONLY);
    EXPECT_FALSE(r.ctrl.BeginEdit(2, 1, 1));
    EXPECT_EQ(offered, r.owner.Count(RCN_BEGINEDIT)) << "a read-only row is not offered";
    // The report was made without RCS_EDITROW, so item -1 does not exist.
    EXPECT_FALSE(r.ctrl.BeginEdit(-1, 1, 1)) << "no edit row";

    // An owner that edits itself: its window becomes the editor.
    CWnd own;
    // Created as a child of the control before the edit begins, so the handler only has to hand
    // over its handle.
    own.CreateEx(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), &r.ctrl, 9);
    r.owner.answer = [&](NMHDR* nm) -> LRESULT {
        if (nm->code != RCN_BEGINEDIT) return 0;
        reinterpret_cast<ReportEditNotifyInfo*>(nm)->editor = own.m_hWnd;
        // Nonzero together with a filled editor field makes the owner's window the editor. The
        // other notices get 0, so nothing else is vetoed.
        return 1;
    };
    EXPECT_TRUE(r.ctrl.BeginEdit(1, 1, 1));
    EXPECT_EQ(own.m_hWnd, r.ctrl.GetEditWindow());
    // FALSE ends the edit without storing; the empty text of the owner's window does not replace
    // the "b".
    r.ctrl.EndEdit(FALSE);
    Pump();
    EXPECT_EQ(u"b", r.ctrl.GetItemText(1, 1).Str());
}

TEST(ReportCtrlInput, ColumnsDraggedOutOfTheHeaderGoToTheFieldList) {
    for (const bool removal : {false, true}) {
        Report r(removal ? RCS_COLUMNREMOVAL : 0, {u"Time", u"Text", u"Area", u"State", u"Value"}, true, 420, 200);
        CFieldChoose chooser;
        ASSERT_TRUE(chooser.Show(nullptr, &r.ctrl));
        CReportSubItemListCtrl list;
        // The list object takes over the list box inside the chooser, so the chooser's window has
        // to exist first and must outlive the subclassing.
        ASSERT_TRUE(list.SubclassDlgItem(CFieldChoose::IDC_LIST, &chooser));
        r.ctrl.SetSubItemList(&list);
        // Each of the five sub-items still has a column, so there is nothing to offer.
        EXPECT_EQ(0, list.GetCount());

        // Drag column 4 ("Value", sub-item 4) far below the header.
        RECT rc{};
        CWnd& header = r.ctrl.Header();
        header.SendMessage(HDM_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&rc));
        const int x = (rc.left + rc.right) / 2, y = (rc.top + rc.bottom) / 2;
        header.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        // The drop point is 150 below the middle of the header, well outside it; with
        // RCS_COLUMNREMOVAL that removes the column.
        header.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x - 30, y + 150));
        header.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x - 30, y + 150));
        // Begin and end of the drag are reported with and without the style; only the outcome
        // differs.
        EXPECT_EQ(1u, r.owner.Count(RCN_BEGINDRAG));
        EXPECT_EQ(1u, r.owner.Count(RCN_ENDDRAG));
        if (!removal) {
            EXPECT_EQ(5, r.ctrl.GetColumnCount());
            EXPECT_EQ(0, list.GetCount());
            continue;
        }
        EXPECT_EQ(4, r.ctrl.GetColumnCount());
        EXPECT_EQ(-1, r.ctrl.FindSubItemColumn(4));
        ASSERT_EQ(1, list.GetCount());
        // An entry's data is its sub-item number, which leads from the list back to the column.
        EXPECT_EQ(4u, list.GetItemData(0));
        // Five columns of 80 made 400; four are left.
        EXPECT_EQ(320, r.ctrl.GetTotalWidth());
        // Shown again by the owner: the entry goes.
        r.ctrl.ActivateSubItem(4, 4);
        EXPECT_EQ(0, list.GetCount());
        // The control lets go of the list first, then the list object gives the window back, both
        // while the chooser still exists.
        r.ctrl.SetSubItemList(nullptr);
        list.UnsubclassWindow();
    }
}

TEST(ReportCtrlInput, FieldChooserClosesByHidingAndShowsAgain) {
    struct Closed : IFieldChooseOwner {
        int count = 0;
        void OnFieldChooseClosed() override { ++count; }
    } owner;
    Report r(0);
    CFieldChoose chooser;
    ASSERT_TRUE(chooser.Show(&owner, &r.ctrl));
    const HWND first = chooser.m_hWnd;
    ASSERT_NE(nullptr, ::GetDlgItem(first, CFieldChoose::IDC_LIST));
    // Two of these are button commands and the third is a message of its own, hence the two ways
    // of sending below.
    for (const UINT close : {UINT(IDOK), UINT(IDCANCEL), UINT(WM_CANCELMODE)}) {
        // Each round ends with the window hidden, so it is shown again; otherwise the visibility
        // check would pass without any closing.
        chooser.ShowWindow(SW_SHOW);
        if (close == WM_CANCELMODE)
            chooser.SendMessage(WM_CANCELMODE);
        else
            chooser.SendMessage(WM_COMMAND, MAKEWPARAM(close, BN_CLICKED));
        EXPECT_TRUE(::IsWindow(first));
        EXPECT_FALSE(chooser.IsWindowVisible());
    }
    // One report for each closing, none for the ShowWindow calls between them.
    EXPECT_EQ(3, owner.count);
    EXPECT_TRUE(chooser.Show(&owner, &r.ctrl));
    // The same handle proves that Show used the hidden window again instead of creating another.
    EXPECT_EQ(first, chooser.m_hWnd);
    EXPECT_TRUE(chooser.IsWindowVisible());
}

TEST(ReportCtrlInput, DividerDoubleClickFitsTheWidestCellUnlessRefused) {
    Report r(0, {u"A", u"B"});
    r.Add({u"short", u"x"});
    const int wide = r.Add({u"a much longer cell text", u"x"});
    RECT need{};
    r.ctrl.MeasureItem(wide, 0, &need, FALSE);
    // The column starts at 80; a text that needed no more would make a fit look like no change.
    ASSERT_GT(need.right, 80);
    // With column 0 being 80 wide, x = 80 is its right edge, which is the divider that belongs to
    // it.
    const auto dblclick = [&] { r.ctrl.Header().SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(80, 5)); };
    r.owner.answer = [](NMHDR* nm) -> LRESULT { return nm->code == RCN_DIVIDERDBLCLICK; };
    dblclick();
    EXPECT_EQ(80, r.ctrl.GetSubItem(0).width);
    r.owner.answer = nullptr;
    dblclick();
    EXPECT_EQ(need.right, r.ctrl.GetSubItem(0).width);
    // Only column A grows; B keeps its 80.
    EXPECT_EQ(need.right + 80, r.ctrl.GetTotalWidth()) << "the total follows the header";
    EXPECT_LE(1u, r.owner.Count(RCN_COLUMNCHANGED));
    // A field that refuses automatic width keeps its width.
    ReportSubItemInfo fixed;
    fixed.format = HDF_LEFT | HDF_STRING | RCSF_NOAUTOWIDTH;
    fixed.width = 50;
    fixed.caption = u"F";
    r.ctrl.DefineSubItem(2, fixed);
    r.ctrl.ActivateSubItem(2, 2);
    // The right edge of the third column: the fitted A, then 80 for B, then 50 for this one.
    r.ctrl.Header().SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(need.right + 80 + 50, 5));
    EXPECT_EQ(50, r.ctrl.GetSubItem(2).width);
}

TEST(ReportCtrlInput, HoldReportsTheButtonUpWithTheDownPoint) {
    Report r(0);
    Fill(r, 3);
    // Far longer than the test takes, so no step falls due and the one notice is the release's.
    r.ctrl.m_dwHoldInterval = 60000;
    r.Click(1, 1);
    ASSERT_EQ(1u, r.owner.Count(RCN_HOLD));
    r.ctrl.m_dwHoldInterval = 0;
    r.Click(2, 1);
    EXPECT_EQ(1u, r.owner.Count(RCN_HOLD)) << "no interval, no reports";
    const auto hold = std::find_if(r.owner.notices.begin(), r.owner.notices.end(),
                                   [](const rctest::Notice& n) { return n.code == RCN_HOLD; });
    EXPECT_EQ(1, hold->item);
    // The click was in column 1, but without RCS_SUBITEMFOCUS the notice names no sub-item.
    EXPECT_EQ(-1, hold->subItem) << "no sub-item focus";
}

// A press-drag is reported as steps, each from where the last one ended, and
// the release as the whole way from the press with the button gone from the
// flags: what the list windows scroll by.
TEST(ReportCtrlInput, HoldStepsFollowTheDragAndTheReleaseSpansIt) {
    Report r(0);
    Fill(r, 3);
    r.ctrl.m_dwHoldInterval = 1;
    const POINT down = r.Cell(1, 1);
    // The tick count must move on for the interval to pass.
    const auto nextTick = [] {
        // GetTickCount advances in steps of several milliseconds, so two messages in a row can see
        // the same tick and the interval would not have passed.
        const DWORD start = ::GetTickCount();
        const DWORD limit = start + 5000;
        while (::GetTickCount() == start && ::GetTickCount() != limit) std::this_thread::yield();
    };
    // Filters the notices anew on each call, so the last check also sees what came after h was
    // taken.
    const auto holds = [&] {
        std::vector<rctest::Notice> v;
        for (const rctest::Notice& n : r.owner.notices)
            if (n.code == RCN_HOLD) v.push_back(n);
        return v;
    };
    r.ctrl.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
    nextTick();
    r.ctrl.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(down.x, down.y - 7));
    nextTick();
    r.ctrl.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(down.x + 2, down.y - 19));
    // No wait before this one: the release is reported whether or not the interval has passed.
    r.ctrl.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(down.x + 3, down.y - 20));
    const std::vector<rctest::Notice> h = holds();
    // Two moves and one release. For a press at (x, y) the steps run from (x, y) to y - 7 and from
    // there to (x + 2, y - 19); the release runs from (x, y) to (x + 3, y - 20).
    ASSERT_EQ(3u, h.size());
    EXPECT_EQ(down.x, h[0].from.x);
    EXPECT_EQ(down.y, h[0].from.y);
    EXPECT_EQ(down.y - 7, h[0].to.y);
    // In this notice hitFlags holds the mouse keys of the message, so the release below reads 0.
    EXPECT_EQ(UINT(MK_LBUTTON), h[0].hitFlags);
    EXPECT_LE(1u, h[0].state) << "milliseconds of the step";
    EXPECT_EQ(down.y - 7, h[1].from.y) << "the second step starts where the first ended";
    EXPECT_EQ(down.x + 2, h[1].to.x);
    EXPECT_EQ(down.y - 19, h[1].to.y);
    EXPECT_EQ(down.x, h[2].from.x) << "the release spans the whole drag";
    EXPECT_EQ(down.y, h[2].from.y);
    EXPECT_EQ(down.x + 3, h[2].to.x);
    EXPECT_EQ(down.y - 20, h[2].to.y);
    EXPECT_EQ(0u, h[2].hitFlags);
    EXPECT_EQ(1, h[2].item) << "the press still selected its row";
    // Moves with the button up report nothing.
    r.ctrl.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(down.x, down.y));
    EXPECT_EQ(3u, holds().size());
}

TEST(ReportCtrlInput, ColumnsMovedInsideTheHeaderAreReadBeforeTheNextPaint) {
    Report r(RCS_COLUMNREMOVAL, {u"A", u"B", u"C"});
    r.Add({u"a", u"b", u"c"});
    CWnd& header = r.ctrl.Header();
    // Column A dropped behind C, still inside the header.
    header.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 5));
    // The columns are 80 wide: the press at 40 is in the middle of A, and 230 lies in the right
    // half of C (160 to 240), so A ends up last.
    header.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(230, 5));
    header.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(230, 5));
    EXPECT_EQ(1u, r.owner.Count(RCN_ENDDRAG));
    testgdi::Canvas canvas(300, 200);
    CDC dc;
    dc.Attach(canvas.dc);
    // Drawing has the control take over the header's new order, which the checks below read.
    r.ctrl.DrawReport(&dc, FALSE);
    // Without this the CDC's destructor would delete the DC that belongs to the canvas.
    dc.Detach();
    EXPECT_EQ(3, r.ctrl.GetColumnCount()) << "a move removes nothing";
    EXPECT_EQ(u"b\tc\ta\r\n", r.ctrl.GetItemAsText(0, u'\t').Str());
    // Sub-item 0 keeps its number and is now found in column 2; a move changes columns, not
    // sub-items.
    EXPECT_EQ(2, r.ctrl.FindSubItemColumn(0));
}

TEST(ReportCtrlInput, TheEditorsButtonLetsTheOwnerReplaceTheText) {
    Report r(RCS_SUBITEMFOCUS, {u"A", u"B"}, true, 300, 200);
    Fill(r, 2);
    r.owner.answer = [](NMHDR* nm) -> LRESULT {
        if (nm->code == RCN_BEGINEDIT) {
            // Asks for a button beside the control's own editor; the 0 returned next lets the
            // control go on and create both.
            reinterpret_cast<ReportEditNotifyInfo*>(nm)->wantButton = TRUE;
            return 0;
        }
        if (nm->code == RCN_EDITBUTTON) {
            auto* e = reinterpret_cast<ReportEditNotifyInfo*>(nm);
            // The text buffer serves both ways: it arrives with the editor's current text and
            // takes the replacement.
            EXPECT_EQ(u"b", std::u16string(e->text));
            const std::u16string picked = u"picked";
            std::copy(picked.begin(), picked.end(), e->text);
            // The copy brings no terminator, so it is written here; the buffer needs room for the
            // six characters and this zero.
            e->text[picked.size()] = 0;
            return 1;
        }
        return 0;
    };
    ASSERT_TRUE(r.ctrl.BeginEdit(0, 1, 1));
    HWND editor = r.ctrl.GetEditWindow();
    RECT er{};
    ::GetWindowRect(editor, &er);
    // Two pixels right of the editor at half its height, in screen coordinates as WindowFromPoint
    // expects. The asserts rule out having hit the editor again or no window.
    POINT right{er.right + 2, (er.top + er.bottom) / 2};
    HWND button = ::WindowFromPoint(right);
    ASSERT_NE(editor, button);
    ASSERT_NE(nullptr, button);
    ::SetFocus(button);
    // No click is sent: the button acts on receiving the focus. Afterwards the focus is back in
    // the editor, so the edit is not taken for ended.
    Pump();
    EXPECT_EQ(1u, r.owner.Count(RCN_EDITBUTTON));
    EXPECT_TRUE(::IsWindow(editor)) << "editing goes on";
    EXPECT_EQ(editor, ::GetFocus());
    ::SetFocus(r.parent.m_hWnd);
    Pump();
    // The replacement reaches the cell only now, when leaving the editor stores its text.
    EXPECT_EQ(u"picked", r.ctrl.GetItemText(0, 1).Str());
    EXPECT_FALSE(::IsWindow(button)) << "the button goes with the editor";
}
