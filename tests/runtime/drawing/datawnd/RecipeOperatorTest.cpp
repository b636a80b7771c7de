// What the operator reads of the recipe window: a refused value's box, and
// the log lines of a save and a delete on another station's recipe.
#include "platform/platform.h"

#include "platform/ui/WinUser.h"
#include "tests/runtime/drawing/datawnd/RecipeWndTestSupport.h"
#include "tests/runtime/drawing/viewers/ScriptedStation.h"

#include <gtest/gtest.h>

using namespace recipewndtest;

namespace {

struct Shown {
    std::u16string caption;
    UINT type;
};
std::vector<Shown> g_shown;

// A refused value shows the box the entry pads show for theirs: "Error"
// with the exclamation icon, for a number out of its range as for a text
// too long for its variable.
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

using namespace scriptedstation;

// A save and a delete of the server's recipe are logged on this station as
// its own would be: who saved or deleted which recipe.
TEST_F(RecipeWndFixture, AServersRecipeSavedOrDeletedIsLoggedHere) {
    MakeRecipe(false);
    Script script;
    g_script = &script;
    SetViewerStationChannelFactory(MakeChannel);
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent& r) {
            if (r.code != VIEWERNET_RECIPE) return Reply(1);
            switch (r.param1) {
            case RECIPE_NAMES:
                return Reply(1, u"1\x02"
                                u"A\x01\x02"
                                u"B\x01\x02");
            case RECIPE_VALUES:
                return Reply(1, u"2\x02"
                                u"5\x01"
                                u"1.5\x01"
                                u"x\x01"
                                u"0\x01\x02");
            case RECIPE_SAVE: return Reply(1, u"");  // an update
            default: return Reply(1, u"A");
            }
        });
    };
    CDrawRecipeWnd& w = MakeWindow();
    w.NetworkServer = u"Plant";
    ASSERT_TRUE(w.StartRuntime(TRUE));
    for (int i = 0; i < 20 && w.RowCount() != 4; ++i) w.OnVariableValueChanged(nullptr);
    ASSERT_EQ(w.CurrentRecipe, u"A");
    m_project.SysLog.clear();
    m_project.ActiveUser.Empty();
    w.SaveRecipe();
    for (int i = 0; i < 5 && m_project.SysLog.empty(); ++i) w.OnVariableValueChanged(nullptr);
    w.DeleteRecipe();
    for (int i = 0; i < 5 && m_project.SysLog.size() < 2; ++i) w.OnVariableValueChanged(nullptr);
    ASSERT_EQ(m_project.SysLog.size(), 2u);
    // Nobody is logged on here: the user named is the one the server was
    // logged on as, in whose name it changed the recipe.
    EXPECT_NE(m_project.SysLog[0].find("User 'op' has saved the recipe 'A'"), std::string::npos) << m_project.SysLog[0];
    EXPECT_NE(m_project.SysLog[1].find("User 'op' has deleted the recipe 'A'"), std::string::npos)
        << m_project.SysLog[1];
    w.StopRuntime();
    windows.clear();
    SetViewerStationChannelFactory(nullptr);
    g_script = nullptr;
}

}  // namespace
