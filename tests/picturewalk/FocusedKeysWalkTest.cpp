// Keys on what Tab or a click focused, in samples/Plant on the SDL2 display
// of a virtual X server of the test's own: Tab on Main reaches the set point
// box, which shows its focus mark, and Return opens its pad as a click does
// (a value typed there is written); on Planning, F5 after a click on a row
// header of the grid box over the tank log loads the log again. The
// captures of the last run are kept beside its data root.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlanningLayout.h"
#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <vector>

namespace {

using namespace e2e;
using picturewalk::Picture;
using picturewalk::WaitUntil;
using namespace picturewalk::plant;

// Main's set point box (560, 80, 120 x 30): its focus mark runs 2 pixels
// inside its edge, its text in the middle.
constexpr picturewalk::Rect kBox{560, kTop + 80, 680, kTop + 110};
// The alarm banner's line (10, 8, 780 x 40), left of its spin buttons.
constexpr picturewalk::Rect kBanner{10, kTop + 8, 650, kTop + 48};

// A focus mark's top line: dots, every other pixel, along one of the rows
// just inside the area's edge.
bool Dotted(const Picture& p, const picturewalk::Rect& area) {
    for (int y = area.top + 1; y <= area.top + 4; ++y) {
        int changes = 0;
        for (int x = area.left + 6; x < area.right - 6; ++x) changes += p.At(x, y) != p.At(x + 1, y);
        if (changes > (area.right - area.left) / 2) return true;
    }
    return false;
}

std::vector<uint32_t> Pixels(const Picture& p, const picturewalk::Rect& r) {
    std::vector<uint32_t> out;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) out.push_back(p.At(x, y));
    return out;
}
int Differing(const Picture& a, const Picture& b, const picturewalk::Rect& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += a.At(x, y) != b.At(x, y);
    return n;
}

class FocusedKeysWalk : public picturewalk::PlantWalk {
protected:
    FocusedKeysWalk() : PlantWalk("focusedkeys", kW, kH) {}
};

TEST_F(FocusedKeysWalk, TabAndClicksFocusWhatTheKeysThenWork) {
    std::optional<RuntimeProcess> mpi, started;
    ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, ""));
    RuntimeProcess& runtime = *started;

    const Picture before = Shot("main");
    // The first Tab leaves the alarm window for the banner, whose focus mark
    // shows 2 pixels inside its edge; Shift+Tab walks back to the box.
    m_operator->Key(XK_Tab);
    EXPECT_TRUE(WaitUntil([&] { return Dotted(Shot("banner-focused"), kBanner); }, 10s))
        << "Tab went nowhere to be seen\n"
        << runtime.Output();
    bool marked = false;
    for (int tab = 0; tab < 8 && !marked; ++tab) {
        m_operator->Chord(XK_Shift_L, XK_Tab);
        marked = WaitUntil([&] { return Dotted(Shot("box-tab" + std::to_string(tab)), kBox); }, 3s);
    }
    ASSERT_TRUE(marked) << "Shift+Tab reached no box with its focus mark\n" << runtime.Output();
    // Return: the pad, as a click on the box opens it; 42 and Return write
    // it, and the box shows it.
    const picturewalk::Rect screen{100, 100, 700, 400};
    const picturewalk::Rect text{kBox.left + 6, kBox.top + 6, kBox.right - 6, kBox.bottom - 6};
    m_operator->Key(XK_Return);
    ASSERT_TRUE(WaitUntil([&] { return Differing(Shot("box-return"), before, screen) > 20000; }, 10s))
        << "Return on the focused box opened no pad\n"
        << runtime.Output();
    m_operator->Key(XK_4);
    m_operator->Key(XK_2);
    m_operator->Key(XK_Return);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const Picture p = Shot("box-entered");
            return Differing(p, before, screen) < 20000 && Pixels(p, text) != Pixels(before, text);
        },
        10s))
        << "the value typed on the pad did not reach the box";

    // Planning: a click on the third row's header, then F5. The log grows
    // by a row a second; the grid shows what it loaded until it loads again.
    ASSERT_TRUE(WaitUntil([&] { return picturewalk::TankLogRows(m_project) >= 4; }, 30s))
        << "the tank log holds fewer than 4 rows";
    m_operator->Click(BarX(3, 5), kBarY);
    const fs::path planning = m_project / "RESOURCES" / "Plant" / "Planning.hmiscr";
    const auto box = picturewalk::ObjectRect(planning, "TankLogGrid", kTop);
    ASSERT_TRUE(box);
    picturewalk::GridBoxGrid grid;
    ASSERT_TRUE(WaitUntil(
        [&] {
            grid = picturewalk::FindGridBoxGrid(Shot("planning"), *box);
            return grid.Rows() >= 3 && grid.Columns() >= 3;
        },
        20s));
    // The row headers lie left of the first field's column.
    m_operator->Click((box->left + grid.ColumnLeft(0)) / 2, grid.RowY(3));
    const picturewalk::Rect newest{grid.ColumnLeft(0) + 2, grid.RowTop(1) + 2, grid.ColumnRight(0) - 2,
                                   grid.RowTop(2) - 1};
    // The click's own repaint has come once the row holds still for a
    // second; then, for longer than the log takes to grow a row, it stays.
    std::vector<uint32_t> loaded = Pixels(Shot("row-header"), newest);
    auto still = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::vector<uint32_t> now = Pixels(Shot("row-header"), newest);
            if (now != loaded) {
                loaded = std::move(now);
                still = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - still >= 1s;
        },
        20s))
        << "the grid never held still after the click";
    ASSERT_FALSE(WaitUntil([&] { return Pixels(Shot("row-header-later"), newest) != loaded; }, 2500ms))
        << "the grid loaded by itself";
    m_operator->Key(XK_F5);
    EXPECT_TRUE(WaitUntil([&] { return Pixels(Shot("row-header-f5"), newest) != loaded; }, 10s))
        << "F5 after the click on the row header loaded nothing\n"
        << runtime.Output();

    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
}

}  // namespace
