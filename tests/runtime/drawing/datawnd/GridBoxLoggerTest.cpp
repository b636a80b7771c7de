// A grid box over a data logger's file: before the logger's first record
// has made its table the list is empty without an error, as the trend
// reads it; a query of a table that is not there otherwise stays an error.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawGridBox.h"
#include "runtime/shell/gridctrl/GridCtrl.h"
#include "tests/runtime/drawing/datawnd/RecipeWndTestSupport.h"

#include <filesystem>

namespace recipewndtest {
namespace {

TEST_F(RecipeWndFixture, GridBoxBeforeTheLoggersFirstRecordIsEmptyWithoutAnError) {
    CReport& r = *MakeRecipe(false);
    Exec(r, u"DROP TABLE " + r.QuotedTableName);
    struct Case {
        const char16_t* query;
        bool reported;
    } cases[] = {
        {u"SELECT * FROM Batch", false},
        {u"SELECT Missing FROM NotATable", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.query).ToUtf8());
        dbmsPage->lines.clear();
        CDrawGridBox box(RECT{0, 0, 400, 240});
        box.SetScreen(view.get());
        box.DSN = u"Batch";
        box.Query = c.query;
        box.RecalcPosition(nullptr, FALSE);
        box.StartRuntime(TRUE);
        for (int i = 0; box.IsLoading() && i < 1000; ++i) box.LoadNextRow();
        ASSERT_NE(box.GetGrid(), nullptr);
        EXPECT_EQ(box.GetGrid()->GetRowCount(), 1) << "the header row only";
        EXPECT_EQ(!dbmsPage->lines.empty(), c.reported);
        box.StopRuntime();
    }
    // Once the logger has made its table, its rows show.
    ASSERT_TRUE(r.CreateTable());
    AddRecipe(r, u"'Beta'", u"20", u"2.5", u"'b'");
    CDrawGridBox box(RECT{0, 0, 400, 240});
    box.SetScreen(view.get());
    box.DSN = u"Batch";
    box.Query = u"SELECT Code FROM Batch";
    box.RecalcPosition(nullptr, FALSE);
    box.StartRuntime(TRUE);
    for (int i = 0; box.IsLoading() && i < 1000; ++i) box.LoadNextRow();
    EXPECT_EQ(box.GetGrid()->GetRowCount(), 2);
    EXPECT_EQ(box.GetGrid()->GetItemText(1, 1), u"Beta");
    box.StopRuntime();
}

// A logger kept in the in-memory database: the grid reads its table there
// (before, it made an empty database file of the logger's name and showed
// nothing), and a changed cell is written back into that table.
TEST_F(RecipeWndFixture, GridBoxOverAnInMemoryLoggerReadsAndWritesItsTable) {
    CReport& r = *MakeRecipe(true);
    AddRecipe(r, u"'Beta'", u"20", u"2.5", u"'b'");
    AddRecipe(r, u"'Alpha'", u"10", u"1.5", u"'a'");
    CDrawGridBox box(RECT{0, 0, 400, 240});
    box.SetScreen(view.get());
    box.DSN = u"Batch";
    box.Query = u"SELECT Code, Speed FROM Batch ORDER BY Code";
    box.RecalcPosition(nullptr, FALSE);
    box.StartRuntime(TRUE);
    for (int i = 0; box.IsLoading() && i < 1000; ++i) box.LoadNextRow();
    ASSERT_NE(box.GetGrid(), nullptr);
    ASSERT_EQ(box.GetGrid()->GetRowCount(), 3);
    EXPECT_EQ(box.GetGrid()->GetItemText(1, 1), u"Alpha");
    EXPECT_EQ(box.GetGrid()->GetItemText(2, 2), u"20");
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_root))
        EXPECT_NE(e.path().stem(), "Batch") << e.path();
    box.RecordCellEdit(2, 2, u"25");
    EXPECT_TRUE(box.CommitChanges()) << [&] {
        std::string all;
        for (const auto& l : dbmsPage->lines) all += CString(l.text.c_str()).ToUtf8() + "\n";
        return all;
    }();
    EXPECT_EQ(TableRows(r, u"SELECT Code, Speed FROM Batch ORDER BY Code"),
              (std::vector<std::string>{"Alpha|10", "Beta|25"}));
    box.StopRuntime();
}

}  // namespace
}  // namespace recipewndtest
