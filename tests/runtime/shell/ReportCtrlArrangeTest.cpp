// The report control's row arrangement: sorting (flat and tree, by the
// header), the tree's expansion and deletion with the focus, searching and
// copying the selected rows as text.
#include "platform/platform.h"

#include "tests/runtime/shell/ReportCtrlTest.h"

#include <gtest/gtest.h>

using rctest::Report;

namespace {

// Builds small reports and compares their rows with expected strings, Rows() joining one
// sub-item's texts in display order with commas. Sorting changes an item's row but not its item
// number, so the tests go between the two with GetRowItem and GetItemIndex; in a tree, a node
// handle leads to its item through GetTreeNode. The owner's answer callback plays the parent's
// reply to a notice, and its notices list grows until a test clears it, which matters before
// counting.
void SetNumbers(CReportCtrl& c, int item, int image, int check) {
    ReportItemInfo info;
    // A negative argument leaves its bit out of the mask, so -1 means that the cell gets no such
    // value, not that -1 is stored.
    info.mask = (image >= 0 ? RCIF_IMAGE : 0) | (check >= 0 ? RCIF_CHECK : 0);
    info.item = item;
    info.subItem = 1;
    info.image = image;
    info.check = check;
    c.SetItem(&info);
}

// Presses and releases in the middle of the column, away from the dividers, where a press would
// start a resize. The column is the header's own item index, which HDM_GETITEMRECT expects.
void ClickHeader(Report& r, int column) {
    RECT rc{};
    r.ctrl.Header().SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&rc));
    const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    r.ctrl.Header().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    r.ctrl.Header().SendMessage(WM_LBUTTONUP, 0, at);
}

HREPORTNODE Child(CReportCtrl& c, HREPORTNODE parent, const char16_t* text, HREPORTNODE after = RCTI_LAST) {
    ReportItemInfo info;
    info.mask = RCIF_TEXT;
    info.text = const_cast<LPTSTR>(text);
    return c.InsertTreeItem(&info, parent, after);
}

}  // namespace

TEST(ReportCtrlArrange, FlatSortOrdersTextsOrdinallyThenChecksThenImages) {
    struct Case {
        const char* name;
        std::vector<std::u16string> texts;  // sub-item 1 texts; empty: no text
        std::vector<std::pair<int, int>> numbers;  // image, check of sub-item 1
        BOOL ascending;
        std::u16string order;  // sub-item 0 in display order
    };
    // Ordinal order goes by character code: B (0x42), a (0x61), b (0x62), so the items b, a, B
    // come out as 2,1,0. In the check case item 1 has the lowest image, 0, and still comes last,
    // because a check on one item makes checks decide instead of images. Missing texts, checks and
    // images sort first when ascending.
    const Case cases[] = {
        {"case-sensitive ordinal", {u"b", u"a", u"B"}, {}, TRUE, u"2,1,0"},
        {"descending", {u"b", u"a", u"B"}, {}, FALSE, u"0,1,2"},
        {"no text before a text", {u"", u"x", u"w"}, {}, TRUE, u"0,2,1"},
        {"by check when any has one", {}, {{1, -1}, {0, 1}, {5, 0}}, TRUE, u"0,2,1"},
        {"by image otherwise", {}, {{7, -1}, {2, -1}, {-1, -1}}, TRUE, u"2,1,0"},
    };
    for (const Case& c : cases) {
        Report r(0);
        for (int i = 0; i < 3; ++i) {
            // Sub-item 0 holds the insertion number while sub-item 1 is sorted, so Rows() spells
            // out the resulting order.
            const std::u16string id = plat::FromUtf8(std::to_string(i));
            r.Add({id.c_str()});
            // An empty string in the table skips the call: the cell then has no text at all,
            // rather than an empty one.
            if (!c.texts.empty() && !c.texts[static_cast<size_t>(i)].empty())
                r.ctrl.SetItemText(i, 1, c.texts[static_cast<size_t>(i)].c_str());
            if (!c.numbers.empty())
                SetNumbers(r.ctrl, i, c.numbers[static_cast<size_t>(i)].first,
                           c.numbers[static_cast<size_t>(i)].second);
        }
        ASSERT_TRUE(r.ctrl.SortItems(1, c.ascending)) << c.name;
        EXPECT_EQ(c.order, r.Rows()) << c.name;
        // The maps from row to item and from item to row must be each other's inverse after the
        // sort.
        for (int row = 0; row < 3; ++row) EXPECT_EQ(row, r.ctrl.GetItemIndex(r.ctrl.GetRowItem(row))) << c.name;
    }
}

TEST(ReportCtrlArrange, SortKeepsTheFocusOnItsItemAndRefusesWithoutAColumn) {
    Report r(0);
    for (const char16_t* t : {u"c", u"a", u"d", u"b"}) r.Add({t});
    r.ctrl.Select(0, 0, TRUE, FALSE, FALSE, FALSE);  // "c"
    ASSERT_TRUE(r.ctrl.SortItems(0, TRUE));
    EXPECT_EQ(u"a,b,c,d", r.Rows());
    // "c" is third among a,b,c,d, so the focus goes from row 0 to row 2 along with its item, which
    // is still number 0.
    EXPECT_EQ(2, r.ctrl.GetFocusRow());
    EXPECT_EQ(std::vector<int>{0}, r.Selected()) << "items never move";

    // Three refusals follow: a sub-item without a column, a report without items, and one with
    // RCS_OWNERDATA.
    r.ctrl.DeactivateSubItem(2);
    EXPECT_FALSE(r.ctrl.SortItems(2, TRUE));
    Report empty(0);
    EXPECT_FALSE(empty.ctrl.SortItems(0, TRUE));
    Report owner(RCS_OWNERDATA);
    EXPECT_FALSE(owner.ctrl.SortItems(0, TRUE));
}

TEST(ReportCtrlArrange, HeaderClickSortsAndTogglesTheDirection) {
    Report r(0);
    for (const char16_t* t : {u"b", u"c", u"a"}) r.Add({t, u"x"});
    r.ctrl.SetItemText(0, 1, u"3");
    r.ctrl.SetItemText(1, 1, u"1");
    r.ctrl.SetItemText(2, 1, u"2");
    ClickHeader(r, 0);
    EXPECT_EQ(u"a,b,c", r.Rows());
    // Starts as FALSE so that the TRUE below must have been written by GetSortColumn.
    BOOL ascending = FALSE;
    EXPECT_EQ(0, r.ctrl.Header().GetSortColumn(&ascending));
    EXPECT_TRUE(ascending);
    ClickHeader(r, 0);
    EXPECT_EQ(u"c,b,a", r.Rows());
    // Sub-item 1 holds 3, 1, 2 for b, c, a, so ascending order is c,a,b. The descending direction
    // just used on column 0 is not carried over.
    ClickHeader(r, 1);
    EXPECT_EQ(u"c,a,b", r.Rows()) << "another column sorts ascending";
    EXPECT_EQ(3u, r.owner.Count(RCN_HEADERCLICK));

    // The owner may take the click; RCS_NOSORT never sorts.
    r.owner.answer = [](NMHDR* nm) -> LRESULT { return nm->code == RCN_HEADERCLICK; };
    // A sort would give a,b,c here; the unchanged order shows that the owner's nonzero answer
    // stopped it.
    ClickHeader(r, 0);
    EXPECT_EQ(u"c,a,b", r.Rows());
    // Cleared first, so that in the next click the style alone prevents the sort.
    r.owner.answer = nullptr;
    r.ctrl.ModifyStyle(0, RCS_NOSORT);
    ClickHeader(r, 0);
    EXPECT_EQ(u"c,a,b", r.Rows());
}

TEST(ReportCtrlArrange, TreeRowsFollowExpansionAndSortedInsertion) {
    Report r(RCS_TREE, {u"A", u"B"});
    const HREPORTNODE top = r.ctrl.AddTreeItem(u"top");
    ASSERT_NE(0u, top);
    for (const char16_t* t : {u"m", u"c", u"x"}) Child(r.ctrl, top, t, RCTI_SORT);
    const HREPORTNODE equal = Child(r.ctrl, top, u"m", RCTI_SORT);
    // Both nodes read "m"; the mark in sub-item 1 is what tells the later one apart in the row
    // check below.
    r.ctrl.SetItemText(r.ctrl.GetTreeNode(equal)->item, 1, u"new");
    EXPECT_EQ(u"top", r.Rows()) << "children of a collapsed node are hidden";
    EXPECT_EQ(UINT(RCIS_COLLAPSEDPARENT), r.ctrl.GetItemState(0) & (RCIS_COLLAPSEDPARENT | RCIS_EXPANDEDPARENT));
    // The second argument opens the node with 1 and closes it with 0.
    EXPECT_TRUE(r.ctrl.Expand(top, 1));
    EXPECT_EQ(u"top,c,m,m,x", r.Rows());
    EXPECT_EQ(u",,new,,", r.Rows(1)) << "an equal child goes before the existing one";
    ReportItemInfo info;
    info.item = r.ctrl.GetRowItem(1);
    info.subItem = 0;
    r.ctrl.GetItem(&info);
    // "c" lies one level below a top node and reads 2, so the indent is not a depth counted from
    // 0.
    EXPECT_EQ(2, info.indent);
    EXPECT_EQ(UINT(RCIS_EXPANDEDPARENT), r.ctrl.GetItemState(0) & (RCIS_COLLAPSEDPARENT | RCIS_EXPANDEDPARENT));

    // Sorting the tree sorts siblings only.
    const HREPORTNODE b = r.ctrl.AddTreeItem(u"b");
    Child(r.ctrl, b, u"z");
    r.ctrl.Expand(b, 1);
    // Descending puts "top" before "b", each followed by its own children. A flat sort of the same
    // texts would give z,x,top,m,m,c,b and tear them from their parents.
    ASSERT_TRUE(r.ctrl.SortItems(0, FALSE));
    EXPECT_EQ(u"top,x,m,m,c,b,z", r.Rows());
    for (int row = 0; row < r.ctrl.GetRowCount(); ++row) EXPECT_EQ(row, r.ctrl.GetItemIndex(r.ctrl.GetRowItem(row)));

    // Flat operations refuse in tree mode, tree operations outside it.
    EXPECT_EQ(-2, r.ctrl.AddItem(u"flat"));
    Report flat(0);
    // A failed node insertion gives 0, while AddItem gives -2, since -1 is the edit row's item
    // number.
    EXPECT_EQ(0u, flat.ctrl.AddTreeItem(u"t"));
    EXPECT_FALSE(flat.ctrl.Expand(RCTI_ROOT, 1));
}

TEST(ReportCtrlArrange, TreeFocusMovesWithCollapseAndDeletion) {
    Report r(RCS_TREE);
    const HREPORTNODE p = r.ctrl.AddTreeItem(u"p");
    const HREPORTNODE c1 = Child(r.ctrl, p, u"c1");
    const HREPORTNODE c2 = Child(r.ctrl, p, u"c2");
    Child(r.ctrl, c2, u"g");
    // Both levels have to be open before "g" has a row of its own.
    r.ctrl.Expand(p, 1);
    r.ctrl.Expand(c2, 1);
    r.ctrl.AddTreeItem(u"q");
    ASSERT_EQ(u"p,c1,c2,g,q", r.Rows());

    // Collapsing the parent of the focus: focus to the parent, hidden rows deselected.
    r.ctrl.Select(1, 3, TRUE, FALSE, FALSE, FALSE);
    // Rows 1 to 3 are c1, c2 and g, all below p, so closing p hides the whole selection and the
    // focus together.
    ASSERT_EQ(3u, r.Selected().size());
    r.ctrl.Expand(p, 0);
    EXPECT_EQ(u"p,q", r.Rows());
    EXPECT_EQ(0, r.ctrl.GetFocusRow());
    EXPECT_TRUE(r.Selected().empty());
    EXPECT_TRUE(r.ctrl.GetItemState(0) & RCIS_FOCUSED);

    // Deleting the focused node: to its next sibling, else its parent.
    r.ctrl.Expand(p, 1);
    r.ctrl.Select(1, 1, TRUE, FALSE, FALSE, FALSE);  // c1
    r.owner.notices.clear();
    EXPECT_TRUE(r.ctrl.DeleteTreeItem(c1));
    // The notice comes twice for each deleted item: 2 for c1 here, and 4 for c2 with its child g
    // further down.
    EXPECT_EQ(2u, r.owner.Count(RCN_ITEMDELETED));
    // "g" is visible without another Expand: c2 stayed expanded while p was closed.
    EXPECT_EQ(u"p,c2,g,q", r.Rows());
    EXPECT_EQ(u"c2", r.ctrl.GetItemText(r.ctrl.GetRowItem(r.ctrl.GetFocusRow()), 0).Str());
    r.owner.notices.clear();
    EXPECT_TRUE(r.ctrl.DeleteTreeItem(c2));
    EXPECT_EQ(4u, r.owner.Count(RCN_ITEMDELETED)) << "the subtree goes with it";
    EXPECT_EQ(u"p,q", r.Rows());
    // c2 had no sibling left, so the focus went up to p in row 0.
    EXPECT_EQ(0, r.ctrl.GetFocusRow());
    EXPECT_EQ(2, r.ctrl.GetItemCount());
    EXPECT_EQ(r.ctrl.GetTreeNode(p)->item, r.ctrl.GetRowItem(0));
}

TEST(ReportCtrlArrange, TreeButtonClickExpandsUnlessVetoed) {
    Report r(RCS_TREE);
    const HREPORTNODE p = r.ctrl.AddTreeItem(u"p");
    Child(r.ctrl, p, u"c");
    // The button lies in the square left of the indented text.
    const RECT& rows = r.ctrl.GetRowsRect();
    const int h = r.ctrl.GetRowHeight();
    // Half a row height in from the left and from the top is the middle of the button's square in
    // row 0.
    const LPARAM at = MAKELPARAM(rows.left + h / 2, rows.top + h / 2);
    ReportHitTestInfo hit;
    hit.point = POINT{rows.left + h / 2, rows.top + h / 2};
    EXPECT_EQ(r.ctrl.GetTreeNode(p)->item, r.ctrl.HitTest(&hit));
    EXPECT_EQ(UINT(RCHT_ONITEMTREEBUTTON), hit.flags);
    r.owner.answer = [](NMHDR* nm) -> LRESULT { return nm->code == RCN_ITEMEXPANDING; };
    r.ctrl.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    // RCN_ITEMEXPANDING is sent before anything changes, so a nonzero answer leaves the node
    // closed. The same press goes through once the answer is removed.
    EXPECT_EQ(u"p", r.Rows());
    r.owner.answer = nullptr;
    r.ctrl.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    EXPECT_EQ(u"p,c", r.Rows());
    // One notice for two presses: the vetoed one reports no expansion, and neither counts as a
    // click on the item.
    EXPECT_EQ(1u, r.owner.Count(RCN_ITEMEXPANDED));
    EXPECT_EQ(0u, r.owner.Count(RCN_ITEMCLICK));
    // A double click on the row toggles it back.
    const POINT text = r.Cell(0, 1);
    r.ctrl.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(text.x, text.y));
    EXPECT_EQ(u"p", r.Rows());
}

TEST(ReportCtrlArrange, FindWalksFromTheStartWithOrWithoutWrapping) {
    Report r(RCS_EDITROW);
    for (const char16_t* t : {u"pump", u"valve", u"pump 2", u"motor", u"pumps"}) r.Add({t});
    // Item -1 is the edit row, which lies above row 0.
    r.ctrl.SetItemText(-1, 0, u"pump");
    ReportItemInfo d;
    d.mask = RCIF_DATA;
    d.item = 3;
    d.subItem = 0;
    d.data = 0xBEEF;
    r.ctrl.SetItem(&d);
    struct Case {
        const char* name;
        UINT flags;
        const char16_t* text;
        DWORD data;
        int start;
        int expect;
    };
    // The start item is itself tested, so "pump" from 0 gives 0. From 1 the exact search passes
    // "pump 2" and "pumps" and ends with -2; with RCFI_WRAP it goes round and meets the edit row,
    // -1, before item 0. Backwards from 3 the prefix fails on "motor" and fits "pump 2" at 2. With
    // text and data both asked for, both must match, so "motor" with the wrong data is not found.
    const Case cases[] = {
        {"exact", RCFI_TEXT, u"pump", 0, 0, 0},
        {"exact from 1 ends", RCFI_TEXT, u"pump", 0, 1, -2},
        {"wraps to the edit row", RCFI_TEXT | RCFI_WRAP, u"pump", 0, 1, -1},
        {"prefix", RCFI_TEXT | RCFI_PARTIAL, u"pump", 0, 1, 2},
        {"prefix from 3", RCFI_TEXT | RCFI_PARTIAL, u"pump", 0, 3, 4},
        {"backwards", RCFI_TEXT | RCFI_PARTIAL | RCFI_UP, u"pump", 0, 3, 2},
        {"backwards wraps to the end", RCFI_TEXT | RCFI_UP | RCFI_WRAP, u"pumps", 0, 3, 4},
        {"nothing anywhere", RCFI_TEXT | RCFI_WRAP, u"fan", 0, 2, -2},
        {"by data", RCFI_DATA, nullptr, 0xBEEF, 0, 3},
        {"text and data", RCFI_TEXT | RCFI_DATA, u"motor", 0x1, 0, -2},
    };
    for (const Case& c : cases) {
        ReportFindInfo f;
        f.flags = c.flags;
        f.text = c.text;
        f.data = c.data;
        EXPECT_EQ(c.expect, r.ctrl.FindItem(&f, c.start)) << c.name;
    }
    // A cell without text never matches a text search.
    r.ctrl.SetItemText(-1, 0, u"");
    ReportItemInfo none;
    none.mask = RCIF_TEXT;
    none.item = -1;
    none.subItem = 0;
    // A null text with RCIF_TEXT in the mask leaves the cell without any text, which is not the
    // same as an empty one.
    none.text = nullptr;
    r.ctrl.SetItem(&none);
    ReportFindInfo any;
    any.flags = RCFI_TEXT | RCFI_PARTIAL | RCFI_WRAP;
    any.text = u"";
    // The empty prefix fits every text, so a search from -1 would stop at the edit row if its
    // missing text counted. It goes on to item 0.
    EXPECT_EQ(0, r.ctrl.FindItem(&any, -1));
}

TEST(ReportCtrlArrange, CopyPutsSelectedRowsInRowOrderAsTabbedText) {
    Report r(0);
    r.Add({u"d", u"e", u"f"});
    r.Add({u"x", u"y", u"z"});
    r.Add({u"a", u"b\tq", u"c"});
    r.ctrl.SortItems(0, TRUE);
    r.ctrl.Select(2, 2, TRUE, FALSE, FALSE, FALSE);  // x
    // The fifth argument keeps what is already selected; with the fourth TRUE as well, the last
    // call toggles x off. The rows are picked as d, then a, so the copied text shows row order and
    // not the order of selection.
    r.ctrl.Select(1, 1, TRUE, FALSE, TRUE, FALSE);  // d
    r.ctrl.Select(0, 0, TRUE, FALSE, TRUE, FALSE);  // a
    r.ctrl.Select(2, 2, TRUE, TRUE, TRUE, FALSE);  // x off again
    ASSERT_TRUE(r.ctrl.CopyToClipboard());
    // The tab inside "b\tq" becomes a space, otherwise that line would gain a fourth column.
    EXPECT_EQ(u"a\tb q\tc\r\nd\te\tf\r\n", plat::GetClipboardText());

    // Images and checks stand in for missing texts; a tree row shows its place.
    Report t(RCS_TREE);
    const HREPORTNODE p = t.ctrl.AddTreeItem(u"p");
    const HREPORTNODE c = Child(t.ctrl, p, u"c");
    Child(t.ctrl, c, u"g");
    t.ctrl.Expand(p, 1);
    SetNumbers(t.ctrl, t.ctrl.GetTreeNode(c)->item, 12, -1);
    SetNumbers(t.ctrl, t.ctrl.GetTreeNode(p)->item, -1, 1);
    // The prefix is "-" for an open node and "+" for a closed one with children, after two spaces
    // for the level below the top. The empty last column still gets its tab.
    EXPECT_EQ(u"-p\t1\t\r\n", t.ctrl.GetItemAsText(t.ctrl.GetTreeNode(p)->item, u'\t').Str());
    EXPECT_EQ(u"  +c\t12\t\r\n", t.ctrl.GetItemAsText(t.ctrl.GetTreeNode(c)->item, u'\t').Str());
}
