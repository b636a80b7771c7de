// What the operator reads of the recipe window: a refused value's box, the
// log lines of a save and a delete on another station's recipe, and that
// station's silence.
#include "platform/platform.h"

#include "platform/ui/WinUser.h"
#include "runtime/foundation/RuntimeServices.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/drawing/datawnd/RecipeWndTestSupport.h"
#include "tests/runtime/drawing/viewers/ScriptedStation.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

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
        return LogOnOr(s, [&](const Sent& q) {
            return ServersRecipesOr(q, [&](const Sent& r) {
                switch (r.param1) {
                case RECIPE_SAVE: return Reply(1, u"");  // an update
                default: return Reply(1, u"A");
                }
            });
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

// The server's refusal of a save or a delete comes as the reply's text in
// place of the recipe's name: it is said, logged as no save or delete, and
// becomes no recipe name of the box.
TEST_F(RecipeWndFixture, AServersRefusalIsSaidAndNamesNoRecipe) {
    MakeRecipe(false);
    Script script;
    g_script = &script;
    SetViewerStationChannelFactory(MakeChannel);
    const CString refusal =
        u"The Database Server has generated the following error : the user may not change the recipe";
    script.answer = [&](const Sent& s) {
        return LogOnOr(
            s, [&](const Sent& q) { return ServersRecipesOr(q, [&](const Sent& r) { return Reply(1, refusal); }); });
    };
    CDrawRecipeWnd& w = MakeWindow();
    w.NetworkServer = u"Plant";
    ASSERT_TRUE(w.StartRuntime(TRUE));
    for (int i = 0; i < 20 && w.RowCount() != 4; ++i) w.OnVariableValueChanged(nullptr);
    ASSERT_EQ(w.CurrentRecipe, u"A");
    logwndtest::DbmsPage system(IDS_PAGE_SYSTEM);
    const auto said = [&](const std::u16string& text) {
        return std::any_of(system.lines.begin(), system.lines.end(),
                           [&](const auto& line) { return line.text.find(text) != std::u16string::npos; });
    };
    m_project.SysLog.clear();
    w.SaveRecipe();
    for (int i = 0; i < 5; ++i) w.OnVariableValueChanged(nullptr);
    w.DeleteRecipe();
    for (int i = 0; i < 5; ++i) w.OnVariableValueChanged(nullptr);
    EXPECT_TRUE(m_project.SysLog.empty()) << m_project.SysLog.front();
    EXPECT_EQ(w.RecipeNames, (std::vector<CString>{u"A", u"B"}));
    EXPECT_EQ(w.CurrentRecipe, u"A");
    EXPECT_EQ(w.RowCount(), 4);
    EXPECT_TRUE(said(u"the server 'Plant' did not save the recipe 'A': " + refusal.Str()));
    EXPECT_TRUE(said(u"the server 'Plant' did not delete the recipe 'A': " + refusal.Str()));
    w.StopRuntime();
    windows.clear();
    SetViewerStationChannelFactory(nullptr);
    g_script = nullptr;
}

// A server that stops answering while the operator works: a save or a
// delete it never confirmed is said with its recipe (the list shows the
// time-out where the values were, and nothing claims it done), Activate
// then writes nothing and says so, and the window binds again by itself
// once the server answers, with no press of Refresh.
TEST_F(RecipeWndFixture, AServerThatStopsAnsweringIsSaidAndTheWindowComesBackByItself) {
    MakeRecipe(false);
    Script script;
    g_script = &script;
    SetViewerStationChannelFactory(MakeChannel);
    bool away = false;
    int refusals = 0;
    script.answer = [&](const Sent& s) {
        if (away) return TimedOut();
        return LogOnOr(s, [&](const Sent& r) {
            if (r.code != VIEWERNET_RECIPE) return Reply(1);
            if (refusals > 0) {
                --refusals;
                return Reply(2);
            }
            switch (r.param1) {
            case RECIPE_NAMES:
                return Reply(1, u"1\x02"
                                u"A\x01\x02");
            case RECIPE_VALUES:
                return Reply(1, u"2\x02"
                                u"5\x01"
                                u"1.5\x01"
                                u"x\x01"
                                u"0\x01\x02");
            default: return Reply(1, u"");
            }
        });
    };
    CDrawRecipeWnd& w = MakeWindow();
    w.NetworkServer = u"Plant";
    ASSERT_TRUE(w.StartRuntime(TRUE));
    for (int i = 0; i < 20 && w.RowCount() != 4; ++i) w.OnVariableValueChanged(nullptr);
    ASSERT_EQ(w.RowCount(), 4);
    logwndtest::DbmsPage system(IDS_PAGE_SYSTEM);
    const auto said = [&](const std::u16string& text) {
        return std::any_of(system.lines.begin(), system.lines.end(),
                           [&](const auto& line) { return line.text.find(text) != std::u16string::npos; });
    };
    struct Case {
        const char* name;
        void (CDrawRecipeWnd::*command)();
        const char16_t* message;
    } cases[] = {
        {"save", &CDrawRecipeWnd::SaveRecipe, u"the server 'Plant' did not answer the save of the recipe 'A'"},
        {"delete", &CDrawRecipeWnd::DeleteRecipe, u"the server 'Plant' did not answer the delete of the recipe 'A'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        away = true;
        system.lines.clear();
        m_project.SysLog.clear();
        (w.*c.command)();
        for (int i = 0; i < 5 && w.RowCount() != 1; ++i) w.OnVariableValueChanged(nullptr);
        ASSERT_EQ(w.RowCount(), 1);
        EXPECT_EQ(w.Cell(0, RECIPE_FIELD_VARIABLE), u"Timeout connecting to the server 'Plant'");
        EXPECT_TRUE(said(c.message));
        EXPECT_TRUE(m_project.SysLog.empty()) << m_project.SysLog.front();

        // Nothing listed, nothing activated: the variables keep their values.
        SetText(u"Label", u"kept");
        w.ActivateRecipe();
        EXPECT_EQ(Var(u"Label")->GetValueText(), u"kept");
        EXPECT_TRUE(said(u"Recipe Manager: the recipe 'A' is not activated: the window shows none of its values"));
        EXPECT_TRUE(m_project.SysLog.empty()) << m_project.SysLog.front();

        // Still away: the screen's ticks reach the window, which asks
        // again and keeps showing the time-out.
        const auto tick = [&] {
            if (view->IsTimed(&w)) w.OnVariableValueChanged(nullptr);
        };
        const size_t asked = script.sent.size();
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                tick();
                return script.sent.size() > asked;
            },
            10000));
        EXPECT_EQ(w.Cell(0, RECIPE_FIELD_VARIABLE), u"Timeout connecting to the server 'Plant'");
        away = false;
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                tick();
                return w.RowCount() == 4;
            },
            10000))
            << w.Cell(0, RECIPE_FIELD_VARIABLE).ToUtf8();
        EXPECT_EQ(w.CurrentRecipe, u"A");
    }

    // The server no longer knows the window's session and refuses the next
    // request: the window logs on again and shows the recipe; refused
    // again, it says so in place of the values.
    const auto tick = [&] {
        if (view->IsTimed(&w)) w.OnVariableValueChanged(nullptr);
    };
    for (const int times : {1, 2}) {
        SCOPED_TRACE(times);
        refusals = times;
        const int logOns = CountCode(script, VIEWERNET_LOGON);
        w.RefreshRecipes();
        for (int i = 0; i < 20 && (w.RowCount() != 4 || refusals > 0); ++i) tick();
        if (times == 1) {
            EXPECT_EQ(w.RowCount(), 4);
            EXPECT_EQ(CountCode(script, VIEWERNET_LOGON), logOns + 1);
        } else {
            ASSERT_GE(w.RowCount(), 1);
            EXPECT_EQ(w.Cell(0, RECIPE_FIELD_VARIABLE), u"Unknown server answer");
            // And binds again by itself.
            EXPECT_TRUE(testutil::WaitUntil(
                [&] {
                    tick();
                    return w.RowCount() == 4;
                },
                10000));
        }
    }

    // A save refused for a session the server ended meanwhile: the window
    // logs on again and sends the operator's values once more, saved once.
    ASSERT_EQ(w.RowCount(), 4);
    w.SetCell(1, RECIPE_FIELD_VALUE, u"2.5");
    m_project.SysLog.clear();
    const auto saves = [&] {
        int n = 0;
        for (const Sent& s : script.sent) n += s.code == VIEWERNET_RECIPE && s.param1 == RECIPE_SAVE;
        return n;
    };
    const int savesBefore = saves();
    refusals = 1;
    w.SaveRecipe();
    for (int i = 0; i < 20 && m_project.SysLog.empty(); ++i) tick();
    EXPECT_EQ(saves(), savesBefore + 2);
    ASSERT_EQ(m_project.SysLog.size(), 1u);
    EXPECT_NE(m_project.SysLog[0].find("has saved the recipe 'A'"), std::string::npos) << m_project.SysLog[0];
    EXPECT_NE(script.sent.back().text.Find(u"Temp\x01"
                                           u"2.5\x02"),
              -1)
        << script.sent.back().text.ToUtf8();
    EXPECT_EQ(w.Cell(1, RECIPE_FIELD_VALUE), u"2.5");
    w.StopRuntime();
    windows.clear();
    SetViewerStationChannelFactory(nullptr);
    g_script = nullptr;
}

}  // namespace

// An idle window whose server goes away: without a press it shows the
// time-out in place of the values (no last values shown as current), says
// it once, and shows the recipe again by itself once the server answers. A
// server that started again meanwhile (the session unknown to it) gives
// the recipe anew. While the server answers, the idle window's question
// every interval changes nothing in the list.
TEST_F(RecipeWndFixture, AnIdleWindowShowsThatItsServerIsGoneAndComesBackByItself) {
    MakeRecipe(false);
    Script script;
    g_script = &script;
    SetViewerStationChannelFactory(MakeChannel);
    const DWORD interval = std::exchange(CDrawRecipeWnd::ProbeIntervalMs, 50);
    // Also when a check fails: no window outlives the script it talks to.
    struct Restore {
        std::function<void()> run;
        ~Restore() { run(); }
    } restore{[&] {
        windows.clear();
        CDrawRecipeWnd::ProbeIntervalMs = interval;
        SetViewerStationChannelFactory(nullptr);
        g_script = nullptr;
    }};
    bool away = false;
    UINT session = 7;
    CString speed = u"1.5";
    script.answer = [&](const Sent& s) {
        if (away) return TimedOut();
        if (s.code == VIEWERNET_LOGON) return Reply(1, CString(plat::Format(u"%u", session)));
        if (s.param2 != session) return Reply(2);
        if (s.code != VIEWERNET_RECIPE) return Reply(3);
        if (s.param1 == RECIPE_NAMES)
            return Reply(1, u"1\x02"
                            u"A\x01\x02");
        return Reply(1, u"2\x02"
                        u"5\x01" +
                            speed +
                            u"\x01x\x01"
                            u"0\x01\x02");
    };
    logwndtest::DbmsPage netPage(IDS_PAGE_NET_CLIENT);
    CDrawRecipeWnd& w = MakeWindow();
    w.NetworkServer = u"Plant";
    const auto tick = [&] {
        if (view->IsTimed(&w)) w.OnVariableValueChanged(nullptr);
    };
    const auto listed = [&](const char16_t* value) {
        return w.RowCount() == 4 && w.Cell(1, RECIPE_FIELD_VALUE) == value;
    };
    ASSERT_TRUE(w.StartRuntime(TRUE));
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            tick();
            return listed(u"1.5");
        },
        10000));
    // The server answers: the questions come and the list stays.
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            tick();
            return CountCode(script, VIEWERNET_NO_OPERATION) >= 3;
        },
        10000));
    EXPECT_TRUE(listed(u"1.5"));
    EXPECT_EQ(CountCode(script, VIEWERNET_RECIPE), 2);
    EXPECT_TRUE(netPage.lines.empty());

    away = true;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            tick();
            return w.RowCount() == 1 && w.Cell(0, RECIPE_FIELD_VARIABLE) == u"Timeout connecting to the server 'Plant'";
        },
        10000))
        << w.Cell(0, RECIPE_FIELD_VARIABLE).ToUtf8();
    ASSERT_EQ(netPage.lines.size(), 1u);
    // The server runs again, a new run with another session and value.
    session = 8;
    speed = u"2.5";
    away = false;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            tick();
            return listed(u"2.5");
        },
        10000))
        << w.Cell(0, RECIPE_FIELD_VARIABLE).ToUtf8();
    EXPECT_EQ(netPage.lines.size(), 1u);

    // Started again between two questions: the next question is refused
    // and the window gives the new run's recipe.
    session = 9;
    speed = u"3.5";
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            tick();
            return listed(u"3.5");
        },
        10000))
        << w.Cell(0, RECIPE_FIELD_VARIABLE).ToUtf8();
    EXPECT_EQ(netPage.lines.size(), 1u);
    w.StopRuntime();
}
