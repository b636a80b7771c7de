// Two groups with a list box each on Main of samples/Plant, on the SDL2
// display of a virtual X server of the test's own: one shown until the Start
// button asks for the pump, the other from then on. The list of the hidden
// group shows nowhere and a click at its place reaches no list; the captures
// of the last run are kept beside its data root.
#include <gtest/gtest.h>

#include "tests/picturewalk/PlantWalk.h"

#include <algorithm>
#include <csignal>
#include <fstream>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::WaitUntil;

// The two lists, over the tank's inside (screen coordinates).
struct Box {
    int left, top, right, bottom;
};
constexpr Box kBefore{90, 100, 230, 180}, kAfter{90, 200, 230, 280};

class GroupWindowsWalk : public picturewalk::PlantWalk {
protected:
    GroupWindowsWalk() : PlantWalk("groupwindows", kW, kH) {}
    void SetUp() override {
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path main = m_project / "RESOURCES" / "Plant" / "Main.hmiscr";
        std::string text = Read(main);
        const size_t at = text.rfind("</ListSynopticDraw>");
        ASSERT_NE(at, std::string::npos);
        text.insert(at, Group("BeforeStart", kBefore, "Before A|Before B|Before C", 0) +
                            Group("AfterStart", kAfter, "After A|After B|After C", 1));
        std::ofstream(main, std::ios::binary) << text;
    }
    // A group around a list box, visible while PumpStartRequest is below
    // (condition 0) or above (1) a half.
    static std::string Group(const std::string& name, const Box& r, const std::string& rows, int condition) {
        const std::string w = std::to_string(r.right - r.left), h = std::to_string(r.bottom - r.top);
        return "<child><object>group</object><g x=\"" + std::to_string(r.left) + "\" y=\"" + std::to_string(r.top) +
               "\" width=\"" + w + "\" height=\"" + h + "\" ox=\"0\" oy=\"0\" owidth=\"" + w + "\" oheight=\"" + h +
               "\"/><childs><child><type>ListBox</type><listbox x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h +
               "\"/><Execution ListData=\"" + rows + "\"/><Name>" + name + "List</Name></child></childs><Name>" + name +
               "</Name><Visible Var=\"PumpStartRequest\" Con=\"" + std::to_string(condition) +
               "\" Value=\"0.5\" Blink=\"0\">1</Visible></child>";
    }
    // Coloured pixels (a selected row) inside a rectangle of the screen.
    static int Colour(const picturewalk::Picture& shot, const Box& r) {
        int n = 0;
        for (int y = r.top + kTop + 4; y < r.bottom + kTop - 4; ++y)
            for (int x = r.left + 4; x < r.right - 4; ++x) {
                const unsigned c = shot.At(x, y);
                const int red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
                n += std::max({red, green, blue}) - std::min({red, green, blue}) > 60;
            }
        return n;
    }
    // Dark pixels (a list's text and lines) inside a rectangle of the screen.
    static int Ink(const picturewalk::Picture& shot, const Box& r) {
        int n = 0;
        for (int y = r.top + kTop + 4; y < r.bottom + kTop - 4; ++y)
            for (int x = r.left + 4; x < r.right - 4; ++x) {
                const unsigned c = shot.At(x, y);
                n += ((c >> 16) & 0xFF) < 96 && ((c >> 8) & 0xFF) < 96 && (c & 0xFF) < 96;
            }
        return n;
    }
};

TEST_F(GroupWindowsWalk, AHiddenGroupsListShowsNowhere) {
    std::optional<RuntimeProcess> mpi, started;
    ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, ""));
    RuntimeProcess& runtime = *started;
    picturewalk::Picture shot = Shot("before-start");
    ASSERT_TRUE(WaitUntil(
        [&] {
            shot = Shot("before-start");
            return Ink(shot, kBefore) > 50;
        },
        30s))
        << "the first group's list is not shown\n"
        << runtime.Output();
    EXPECT_EQ(Ink(shot, kAfter), 0) << "the hidden group's list shows";

    // A click on the hidden list's second row: nothing there takes it.
    const int rowX = (kAfter.left + kAfter.right) / 2, rowY = kTop + kAfter.top + 23;
    m_operator->Click(rowX, rowY);
    EXPECT_EQ(Ink(Shot("click-on-hidden"), kAfter), 0);

    m_operator->Click(kMainStartX, kMainStartY);
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = Shot("after-start");
            return Ink(shot, kAfter) > 50 && Ink(shot, kBefore) == 0;
        },
        30s))
        << "the groups did not change places\n"
        << runtime.Output();
    EXPECT_EQ(Colour(shot, kAfter), 0) << "the click while it was hidden chose a row";
    // The list shown now takes the operator's row.
    m_operator->Click(rowX, rowY);
    EXPECT_TRUE(WaitUntil([&] { return Colour(Shot("row-clicked"), kAfter) > 200; }, 10s))
        << "the shown list did not take the click";
    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
}

// The recipe window of Recipes inside a group that shows while the feed
// pump runs (the simulated plant starts and stops it): the recipe box's list,
// dropped while the window shows, goes with the group and is not there when
// the group shows again, where the window has its rows.
class GroupRecipeWalk : public picturewalk::PlantWalk {
protected:
    GroupRecipeWalk() : PlantWalk("grouprecipe", kW, kH) {}
    void SetUp() override {
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path file = m_project / "RESOURCES" / "Plant" / "Recipes.hmiscr";
        std::string text = Read(file);
        // Any operator may drop the recipe box: no log-on box in the way.
        const std::string level = " AccessLevel=\"5\"";
        const size_t named = text.find("<Name" + level + ">BatchRecipes");
        ASSERT_NE(named, std::string::npos);
        text.erase(named + 5, level.size());
        const size_t from = text.find("<child>"), to = text.rfind("</ListSynopticDraw>");
        ASSERT_NE(from, std::string::npos);
        ASSERT_NE(to, std::string::npos);
        // In a group a child names its class in a "type" of its own.
        std::string window = text.substr(from, to - from);
        const size_t object = window.find("<object>RecipeWnd</object>");
        ASSERT_NE(object, std::string::npos);
        window.replace(object, 26, "<type>RecipeWnd</type>");
        text.replace(from, to - from,
                     "<child><object>group</object><g x=\"0\" y=\"0\" width=\"800\" height=\"400\" ox=\"0\" oy=\"0\" "
                     "owidth=\"800\" oheight=\"400\"/><childs>" +
                         window +
                         "</childs><Name>WhileRunning</Name><Visible Var=\"PumpRunning\" Con=\"1\" Value=\"0.5\" "
                         "Blink=\"0\">1</Visible></child>");
        std::ofstream(file, std::ios::binary) << text;
    }
};

TEST_F(GroupRecipeWalk, TheRecipeBoxsListGoesWithItsGroup) {
    std::optional<RuntimeProcess> mpi, started;
    ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, ""));
    RuntimeProcess& runtime = *started;
    m_operator->Click(BarX(2, 5), kBarY);
    // Shown: the window's white list; hidden: the screen's face there.
    const auto shown = [](const picturewalk::Picture& p) { return p.At(400, kTop + 200) == 0xFFFFFFu; };
    // The recipe box's list dropped: its first row (the current recipe)
    // lit where the report's heading is otherwise.
    const auto dropped = [](const picturewalk::Picture& p) {
        const uint32_t c = p.At(200, kTop + 50);
        return (c & 0xFF) > 0x60 && (c >> 16) < 0x40;
    };
    const auto heading = [](const picturewalk::Picture& p) { return p.At(200, kTop + 49) == 0xC0C0C0u; };
    // Nothing of the window or its list anywhere: the screen's face.
    const auto gone = [](const picturewalk::Picture& p) {
        for (int y = kTop + 12; y < kTop + 388; y += 4)
            for (int x = 12; x < 788; x += 4)
                if (p.At(x, y) != 0xF0F0F0u) return false;
        return true;
    };
    // The simulated pump starts and stops by itself: the group comes and
    // goes; the list is dropped while it shows (again, should it go first).
    bool open = false;
    for (int attempt = 0; attempt < 5 && !open; ++attempt) {
        ASSERT_TRUE(WaitUntil(
            [&] {
                const picturewalk::Picture p = Shot("recipes");
                return shown(p) && heading(p);
            },
            120s))
            << runtime.Output();
        m_operator->Click(750, kTop + 32);
        open = WaitUntil([&] { return dropped(Shot("dropped")); }, 3s);
    }
    ASSERT_TRUE(open) << "the recipe box's list did not drop";
    EXPECT_TRUE(WaitUntil([&] { return gone(Shot("group-hidden")); }, 120s))
        << "the list or the window stayed with the group hidden";
    EXPECT_TRUE(WaitUntil(
        [&] {
            const picturewalk::Picture p = Shot("group-shown-again");
            return shown(p) && heading(p) && !dropped(p);
        },
        120s))
        << "shown again, the window is back with its box closed";
    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
}

}  // namespace
