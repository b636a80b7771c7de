// A grid box over a data logger's file: before the logger's first record
// has made its table the list is empty without an error, as the trend
// reads it; a query of a table that is not there otherwise stays an error.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawGridBox.h"
#include "runtime/shell/gridctrl/GridCtrl.h"
#include "tests/runtime/drawing/datawnd/RecipeWndTestSupport.h"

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

}  // namespace
}  // namespace recipewndtest
