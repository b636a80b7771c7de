// The recipe window's refusal of an edited value shows the box the entry
// pads show for theirs: "Error" with the exclamation icon, for a number out
// of its range as for a text too long for its variable.
#include "platform/platform.h"

#include "platform/ui/WinUser.h"
#include "tests/runtime/drawing/datawnd/RecipeWndTestSupport.h"

#include <gtest/gtest.h>

using namespace recipewndtest;

namespace {

struct Shown {
    std::u16string caption;
    UINT type;
};
std::vector<Shown> g_shown;

TEST_F(RecipeWndFixture, ARefusedValueReadsAsThePadsRefusals) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Beta'", u"20", u"2.5", u"'b'");
    CDrawRecipeWnd& w = MakeWindow();
    w.ErrorString = u"Between %d and %d";
    // The window's own box, not the fixture's recorder.
    CDrawRecipeWnd::SetQuestionBox(nullptr);
    g_shown.clear();
    plat::SetMessageBoxAnswerer([](HWND, const std::u16string&, const std::u16string& caption, UINT type) {
        g_shown.push_back({caption, type});
        return IDOK;
    });
    struct Restore {
        ~Restore() { plat::SetMessageBoxAnswerer(nullptr); }
    } restore;
    ASSERT_TRUE(w.StartRuntime(TRUE));
    EXPECT_FALSE(w.AcceptEditedValue(1, u"1000.5"));  // past its range
    EXPECT_FALSE(w.AcceptEditedValue(2, u"a text far too long"));  // past its length
    w.StopRuntime();
    ASSERT_EQ(g_shown.size(), 2u);
    for (const Shown& s : g_shown) {
        EXPECT_EQ(s.caption, u"Error");
        EXPECT_EQ(s.type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
    }
}

}  // namespace
