// The report control's data model: packed cells read back as written,
// insertion and deletion keep rows, selection and focus in step, fields
// are renumbered, notifications reach the owner or the parent, and the
// owner supplies rows in owner-data mode.
#include "platform/platform.h"

#include "tests/runtime/shell/ReportCtrlTest.h"

#include <gtest/gtest.h>

using rctest::Report;

namespace {

// The buffer must hold 256 characters, as textMax promises. The result of GetItem is not looked
// at, so callers judge by the mask it leaves in info, which tells what was really filled in. The
// text lands in the caller's buffer, and the next read overwrites it.
ReportItemInfo Read(CReportCtrl& c, int item, int sub, char16_t* buffer) {
    ReportItemInfo info;
    info.mask = RCIF_TEXT;
    info.item = item;
    info.subItem = sub;
    info.text = buffer;
    info.textMax = 256;
    c.GetItem(&info);
    return info;
}

}  // namespace

TEST(ReportCtrlModel, CellsReadBackWhatWasSetAndNothingElse) {
    Report r(0);
    const int item = r.ctrl.AddItem(u"first");
    char16_t buf[256];
    ReportItemInfo got = Read(r.ctrl, item, 0, buf);
    EXPECT_EQ(u"first", std::u16string(buf));
    // Only text was asked for, yet state and data are reported as well. The exact masks further
    // down therefore strip these two bits first.
    EXPECT_EQ(UINT(RCIF_TEXT | RCIF_STATE | RCIF_DATA), got.mask);
    for (int sub : {1, 2}) {
        got = Read(r.ctrl, item, sub, buf);
        EXPECT_EQ(0u, got.mask & (RCIF_TEXT | RCIF_IMAGE | RCIF_CHECK | RCIF_EXTRA)) << sub;
    }

    struct Case {
        const char* name;
        UINT mask;
        int image, extra, check, textColour;
        std::u16string text;
        std::u16string expectText;
        UINT expectMask;
    };
    // 300 characters must come back as 255, which with the terminator is just what the
    // 256-character buffer of Read can take.
    const std::u16string longText(300, u'x');
    // The separator literal is split in two because a \x escape swallows every hex digit after it:
    // written in one piece, \x02cd would be a single character.
    const Case cases[] = {
        {"empty text is a text", RCIF_TEXT, -1, -1, -1, -1, u"", u"", RCIF_TEXT},
        {"cut at 255", RCIF_TEXT, -1, -1, -1, -1, longText, std::u16string(255, u'x'), RCIF_TEXT},
        {"cut at the separator", RCIF_TEXT, -1, -1, -1, -1,
         std::u16string(u"ab\x02"
                        u"cd"),
         u"ab", RCIF_TEXT},
        {"parenthesis in text", RCIF_TEXT, -1, -1, -1, -1, u"(1)x)", u"(1)x)", RCIF_TEXT},
        // Last: the text colour belongs to the row and stays.
        {"all numbers", RCIF_IMAGE | RCIF_EXTRA | RCIF_CHECK | RCIF_TEXTCOLOR, 3, 9, 1, 0x0000FF, u"", u"",
         RCIF_IMAGE | RCIF_EXTRA | RCIF_CHECK | RCIF_TEXTCOLOR},
    };
    for (const Case& c : cases) {
        ReportItemInfo set;
        set.mask = c.mask;
        set.item = item;
        set.subItem = 1;
        set.image = c.image;
        set.extra = c.extra;
        set.check = c.check;
        set.textColour = c.textColour;
        set.text = const_cast<LPTSTR>(c.text.c_str());
        // A fresh cell each time.
        r.ctrl.UndefineSubItem(1);
        // Defining a field does not show it as a column. That is enough here, since cells are
        // written and read by sub-item and not by column.
        ReportSubItemInfo def;
        def.caption = u"B";
        r.ctrl.DefineSubItem(1, def);
        ASSERT_TRUE(r.ctrl.SetItem(&set)) << c.name;
        got = Read(r.ctrl, item, 1, buf);
        // Comparing the whole remaining mask also proves that nothing unset shows up. A case
        // placed after the one with the text colour would find RCIF_TEXTCOLOR here too, because
        // undefining the field does not clear a row's colour.
        EXPECT_EQ(c.expectMask, got.mask & ~(RCIF_STATE | RCIF_DATA)) << c.name;
        if (c.mask & RCIF_TEXT) {
            EXPECT_EQ(c.expectText, std::u16string(buf)) << c.name;
        }
        if (c.mask & RCIF_IMAGE) {
            EXPECT_EQ(3, got.image) << c.name;
        }
        if (c.mask & RCIF_EXTRA) {
            EXPECT_EQ(9, got.extra) << c.name;
        }
        if (c.mask & RCIF_CHECK) {
            EXPECT_EQ(1, got.check) << c.name;
        }
        // The neighbours keep their cells.
        EXPECT_EQ(u"first", r.ctrl.GetItemText(item, 0).Str()) << c.name;
    }
}

TEST(ReportCtrlModel, SetItemStateKeepsTheControlsBits) {
    Report r(0);
    const int item = r.Add({u"a"});
    r.ctrl.SetItemState(0, RCIS_SELECTED | RCIS_FOCUSED | RCIS_BOLD, 0xFF);
    ReportItemInfo set;
    set.mask = RCIF_STATE;
    set.item = item;
    set.subItem = 0;
    set.state = 0;
    ASSERT_TRUE(r.ctrl.SetItem(&set));
    // Writing state 0 through SetItem clears the bold bit but leaves selection and focus, which
    // SetItemState had set.
    EXPECT_EQ(UINT(RCIS_SELECTED | RCIS_FOCUSED), r.ctrl.GetItemState(0));
    set.state = RCIS_READONLY | RCIS_EXPANDEDPARENT;
    r.ctrl.SetItem(&set);
    // RCIS_READONLY is taken over, while RCIS_EXPANDEDPARENT is dropped without an error.
    EXPECT_EQ(UINT(RCIS_SELECTED | RCIS_FOCUSED | RCIS_READONLY), r.ctrl.GetItemState(0));
}

TEST(ReportCtrlModel, InsertingInTheMiddleMovesItemsSelectionAndFocus) {
    Report r(0);
    for (const char16_t* t : {u"0", u"1", u"2", u"3", u"4"}) r.Add({t});
    // Selecting row 3 also puts the focus there. The insertion at 2 then has to move both to 4,
    // where the text "3" now stands.
    r.ctrl.Select(3, 3, TRUE, FALSE, FALSE, FALSE);
    ReportItemInfo info;
    info.mask = RCIF_TEXT;
    info.item = 2;
    info.subItem = 0;
    info.text = const_cast<LPTSTR>(u"new");
    EXPECT_EQ(2, r.ctrl.InsertItem(&info));
    EXPECT_EQ(u"0,1,new,2,3,4", r.Rows());
    EXPECT_EQ(2, r.ctrl.GetItemIndex(2));
    EXPECT_EQ(5, r.ctrl.GetItemIndex(5));
    EXPECT_EQ(std::vector<int>{4}, r.Selected());
    EXPECT_EQ(4, r.ctrl.GetFocusRow());
    EXPECT_EQ(u"3", r.ctrl.GetItemText(r.ctrl.GetRowItem(r.ctrl.GetFocusRow()), 0).Str());

    // Deleting: the focus stays on its item's row, selection indexes follow.
    r.owner.notices.clear();
    EXPECT_EQ(1, r.ctrl.DeleteItem(0));
    EXPECT_EQ(u"1,new,2,3,4", r.Rows());
    EXPECT_EQ(std::vector<int>{3}, r.Selected());
    EXPECT_EQ(u"3", r.ctrl.GetItemText(r.ctrl.GetRowItem(r.ctrl.GetFocusRow()), 0).Str());
    // One deletion sends two notices: the first names the deleted item, the second carries -2.
    // Clearing the list beforehand makes them entries 0 and 1.
    ASSERT_EQ(2u, r.owner.Count(RCN_ITEMDELETED));
    EXPECT_EQ(0, r.owner.notices[0].item);
    EXPECT_EQ(-2, r.owner.notices[1].item);

    // Refusals.
    EXPECT_EQ(0, r.ctrl.DeleteItem(-1));
    // info still holds a valid text, so the index alone causes the refusal. The count stays at 5:
    // five rows, one inserted, one deleted.
    info.item = -1;
    EXPECT_EQ(-2, r.ctrl.InsertItem(&info));
    EXPECT_EQ(5, r.ctrl.GetItemCount());
}

TEST(ReportCtrlModel, FieldsAreRenumberedWhenOneIsDefinedInFront) {
    Report r(0, {u"A", u"B"});
    const int item = r.Add({u"a", u"b"});
    EXPECT_EQ(-1, r.ctrl.ActivateSubItem(0, 0)) << "already shown";
    EXPECT_EQ(FALSE, r.ctrl.DeactivateSubItem(5));
    ReportSubItemInfo def;
    def.caption = u"Z";
    // The new field takes index 0 and pushes A to 1 and B to 2. The columns keep their places on
    // screen, so column 0 now maps to field 1, and Z has no column and an empty cell.
    EXPECT_EQ(0, r.ctrl.DefineSubItem(0, def));
    EXPECT_EQ(1, r.ctrl.GetColumnSubItem(0));
    EXPECT_EQ(2, r.ctrl.GetColumnSubItem(1));
    EXPECT_EQ(-1, r.ctrl.FindSubItemColumn(0));
    EXPECT_EQ(u"", r.ctrl.GetItemText(item, 0).Str());
    EXPECT_EQ(u"a", r.ctrl.GetItemText(item, 1).Str());
    EXPECT_EQ(u"b", r.ctrl.GetItemText(item, 2).Str());
    // Two shown columns of 80 each; the hidden Z adds nothing.
    EXPECT_EQ(160, r.ctrl.GetTotalWidth());

    // Undefining a shown field takes its column, width and cells along.
    EXPECT_TRUE(r.ctrl.UndefineSubItem(1));
    // With A gone, B moves down from field 2 to 1 and its cell moves with it.
    EXPECT_EQ(1, r.ctrl.GetColumnCount());
    EXPECT_EQ(1, r.ctrl.GetColumnSubItem(0));
    EXPECT_EQ(u"b", r.ctrl.GetItemText(item, 1).Str());
    EXPECT_EQ(80, r.ctrl.GetTotalWidth());
}

TEST(ReportCtrlModel, NotificationsGoToTheOwnerOrTheParentUnlessMasked) {
    {
        Report r(0);
        r.Add({u"a"});
        // Clearing this bit silences RCN_ITEMDELETED, although the row is still deleted.
        r.ctrl.m_nNotifyMask &= ~(1u << 7);
        r.ctrl.DeleteAllItems();
        EXPECT_EQ(0u, r.owner.Count(RCN_ITEMDELETED));
    }
    Report r(0, {u"A"}, false);
    r.Add({u"a"});
    r.ctrl.DeleteItem(0);
    ASSERT_EQ(2u, r.parent.notifies.size());
    EXPECT_EQ(RCN_ITEMDELETED, r.parent.notifies[0]);
    EXPECT_EQ(77u, r.parent.ids[0]);
}

TEST(ReportCtrlModel, DestroyingTellsTheOwnerAndDeletesTheRows) {
    Report r(0);
    r.Add({u"a"});
    r.Add({u"b"});
    // The control object outlives its window, so its row count can still be asked afterwards.
    r.ctrl.DestroyWindow();
    EXPECT_TRUE(r.owner.destroyed);
    EXPECT_EQ(2u, r.owner.Count(RCN_ITEMDELETED));
    EXPECT_EQ(0, r.ctrl.GetItemCount());
}

TEST(ReportCtrlModel, OwnerDataRowsComeFromTheOwner) {
    Report r(RCS_OWNERDATA);
    int requests = 0;
    // The owner answers by filling the request in place; the mask it leaves says which fields
    // count. The cast is valid only after the code has been checked.
    r.owner.answer = [&](NMHDR* nm) -> LRESULT {
        if (nm->code != RCN_GETITEM) return 0;
        ++requests;
        auto* req = reinterpret_cast<ReportItemRequest*>(nm);
        ReportItemInfo& it = req->item;
        if (it.item == 1 || !it.text) {
            it.mask = 0;  // the owner has nothing for row 1, nor row-only fields
            return 0;
        }
        const std::u16string t =
            u"row" + plat::FromUtf8(std::to_string(it.item)) + u"." + plat::FromUtf8(std::to_string(it.subItem));
        // The copy brings no terminator, so it is added by hand: "row2.1" fills indexes 0 to 5 and
        // the zero goes to 6.
        std::copy(t.begin(), t.end(), it.text);
        it.text[t.size()] = 0;
        it.mask = RCIF_TEXT | RCIF_IMAGE;
        it.image = 4;
        return 0;
    };
    r.ctrl.SetRowCount(3);
    EXPECT_EQ(u"row2.1", r.ctrl.GetItemText(2, 1).Str());
    char16_t buf[256];
    ReportItemInfo got = Read(r.ctrl, 1, 0, buf);
    // An owner that clears the mask leaves the cell without text or image; state and data are
    // still reported.
    EXPECT_EQ(UINT(RCIF_STATE | RCIF_DATA), got.mask);
    EXPECT_EQ(-1, got.image);

    // The cache keeps a row once read.
    r.ctrl.m_bCacheEnabled = TRUE;
    // The cache is emptied and the counter reset, so that earlier reads cannot affect the count.
    r.ctrl.InvalidateCache(-2);
    requests = 0;
    r.ctrl.GetItemText(0, 0);
    r.ctrl.GetItemText(0, 0);
    EXPECT_EQ(1, requests);
    r.ctrl.SetItemState(0, RCIS_BOLD, RCIS_BOLD);
    r.ctrl.GetItemText(0, 0);
    // The counter runs on from 1: the read after the state change had to ask the owner again.
    EXPECT_EQ(2, requests) << "a state change drops the cached row";

    // Storing refuses.
    EXPECT_FALSE(r.ctrl.SetItemText(0, 0, u"x"));
    // The refusal value is -2, the same as for an insertion at a bad index.
    EXPECT_EQ(-2, r.ctrl.AddItem(u"x"));
    EXPECT_FALSE(r.ctrl.DeleteAllItems());
}
