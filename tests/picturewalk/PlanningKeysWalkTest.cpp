// The Planning screen of samples/Plant on the SDL2 display of a virtual X
// server of the test's own, worked with the keyboard as an operator does:
// in the grid box over the tank log a cell chosen with the pointer, values
// typed with Return after each and the arrow keys moving on, Ctrl+S with
// the grid focused storing them (Python's sqlite3 reads the file); in the
// hour selector Space before any cell is focused changes nothing, the arrow
// keys focus an hour's column, Space switches it off and F2 saves, and a
// second start on the same data root shows that plan. The captures of the
// last run are kept beside its data root.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlanningLayout.h"
#include "tests/picturewalk/PlantWalk.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::WaitUntil;

constexpr uint32_t kOn = 0x0078D7;

bool HavePython() { return std::system("python3 -c 'import sqlite3' >/dev/null 2>&1") == 0; }

class PlanningKeysWalk : public picturewalk::PlantWalk {
protected:
    explicit PlanningKeysWalk(std::string name = "planningkeys") : PlantWalk(std::move(name), kW, kH) {}
    void SetUp() override {
        if (!HavePython()) GTEST_SKIP() << "python3 with sqlite3 is not installed: nobody reads the log";
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path screen = m_project / "RESOURCES" / "Plant" / "Planning.hmiscr";
        const auto box = picturewalk::ObjectRect(screen, "TankLogGrid", kTop);
        const auto selector = picturewalk::ObjectRect(screen, "ShiftPlan", kTop);
        ASSERT_TRUE(box && selector) << "the grid box or the hour selector is missing from " << screen;
        m_box = *box;
        m_selector = *selector;
    }
    // Rows of the tank log with the level (Python's sqlite3 reads it).
    int Rows(const std::string& where) {
        const fs::path file = m_project / "DLOGGERS" / "Plant_TankLog.sdf";
        const std::string command = "python3 -c \"import sqlite3; print(sqlite3.connect(r'" + file.string() +
                                    "', timeout=10).execute('SELECT count(*) FROM TankLog WHERE " + where +
                                    "').fetchone()[0])\" 2>/dev/null";
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[64];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out.empty() ? -1 : std::atoi(out.c_str());
    }
    // Planning opened from Main's bar, its week drawn and the log's first
    // three rows listed; the grid box's grid and the hour grid found there,
    // before anything is focused.
    bool OpenPlanning(const std::string& tag) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_operator->Click(BarX(3, 5), kBarY);
            if (WaitUntil(
                    [&] {
                        const picturewalk::Picture p = Shot(tag + "planning");
                        m_grid = picturewalk::FindGridBoxGrid(p, m_box);
                        m_hours = picturewalk::FindHourGrid(p, m_selector);
                        return m_grid.Rows() >= 3 && m_grid.Columns() >= 3 && m_hours.Found() &&
                               p.At(m_hours.CellX(1), m_hours.CellY(0)) == kOn;
                    },
                    10s))
                return true;
        }
        return false;
    }
    // A click on the hour selector's title focuses it.
    void ClickSelectorTitle() { m_operator->Click((m_selector.left + m_selector.right) / 2, m_selector.top + 6); }
    // The focused cell's frame: row r's pixels just under its top line are
    // the frame's from left to right.
    bool CellFramed(const picturewalk::Picture& p, int row, int left, int right) const {
        for (int x = left; x < right; ++x)
            if (p.At(x, m_grid.RowTop(row) + 2) == 0xFFFFFFu) return false;
        return true;
    }
    // The grid box's grid as it is now: the Time column follows its values,
    // wider from 10 o'clock on.
    bool GridNow(const std::string& tag) {
        return WaitUntil(
            [&] {
                m_grid = picturewalk::FindGridBoxGrid(Shot(tag), m_box);
                return m_grid.Rows() >= 3 && m_grid.Columns() >= 3;
            },
            10s);
    }
    int CellX(int hour) const { return m_hours.CellX(hour); }
    int CellY(int day) const { return m_hours.CellY(day); }

    picturewalk::Rect m_box, m_selector;
    picturewalk::GridBoxGrid m_grid;
    picturewalk::HourGrid m_hours;
};

TEST_F(PlanningKeysWalk, TheOperatorsKeysEditTheLogAndTheWeek) {
    {
        SCOPED_TRACE("first start");
        std::optional<RuntimeProcess> mpi, started;
        ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, "first-"));
        RuntimeProcess& runtime = *started;
        ASSERT_TRUE(WaitUntil([&] { return Rows("1") >= 4; }, 60s)) << runtime.Output();
        ASSERT_TRUE(OpenPlanning("first-")) << runtime.Output();

        // The hour selector focused by a click on its title: Space changes
        // no cell (it used to switch the whole week); Right focuses the
        // first hour's column, Space switches it off on every day, F2 saves.
        ClickSelectorTitle();
        m_operator->Key(XK_space);
        m_operator->Key(XK_Right);
        m_operator->Key(XK_space);
        EXPECT_TRUE(WaitUntil(
            [&] {
                const picturewalk::Picture p = Shot("week-first-hour-off");
                return p.At(CellX(0), CellY(0)) != kOn && p.At(CellX(0), CellY(6)) != kOn &&
                       p.At(CellX(1), CellY(0)) == kOn;
            },
            10s));
        const fs::path planFile = m_project / "DATA" / "Plant_PlantShift.shp";
        const std::string before = Read(planFile);
        m_operator->Key(XK_F2);
        EXPECT_TRUE(WaitUntil([&] { return Read(planFile) != before; }, 20s)) << "the plan file was not written";

        // The grid box: 4242 into the second row's level, Return, Down to
        // the third, 4343 and Return (levels the plant never logs); a click on another cell of the box keeps the
        // focus in its grid, where Ctrl+S stores both.
        // Columns 0, 1 and 2: Time, Level and Reason.
        ASSERT_TRUE(GridNow("first-columns")) << "the grid box shows no grid";
        m_operator->Click(m_grid.ColumnX(1), m_grid.RowY(2));
        const auto type = [&](const char* digits) {
            for (const char* c = digits; *c; ++c) m_operator->Key(XK_0 + (*c - '0'));
        };
        type("4242");
        m_operator->Key(XK_Return);
        m_operator->Key(XK_Down);
        type("4343");
        m_operator->Key(XK_Return);
        ASSERT_TRUE(GridNow("grid-typed")) << "the grid box shows no grid";
        m_operator->Click(m_grid.ColumnX(2), m_grid.RowY(1));
        m_operator->Chord(XK_Control_L, XK_s);
        EXPECT_TRUE(WaitUntil([&] { return Rows("Level IN (4242, 4343)") == 2; }, 20s))
            << "stored: " << Rows("Level IN (4242, 4343)") << "\n"
            << runtime.Output();
        Shot("grid-saved");
        // The click gave the grid the keys, as Tab into the box does:
        // Shift+Tab walks back to the first row's Level cell, where 77 and
        // Return edit it and Ctrl+S stores it, and Tab goes on to its
        // Reason again (the focused cell's frame, its top line).
        const auto levelFramed = [&](const picturewalk::Picture& p) {
            return CellFramed(p, 1, m_grid.ColumnLeft(1) + 3, m_grid.ColumnRight(1) - 2);
        };
        const auto reasonFramed = [&](const picturewalk::Picture& p) {
            return CellFramed(p, 1, m_grid.ColumnLeft(2) + 3, m_grid.ColumnRight(2) - 2);
        };
        m_operator->Chord(XK_Shift_L, XK_Tab);
        EXPECT_TRUE(WaitUntil([&] { return levelFramed(Shot("grid-shift-tab")); }, 10s))
            << "Shift+Tab after the click walks the cells";
        type("77");
        m_operator->Key(XK_Return);
        m_operator->Chord(XK_Control_L, XK_s);
        EXPECT_TRUE(WaitUntil([&] { return Rows("Level = 77") == 1; }, 20s))
            << "the box kept the keys: " << Rows("Level = 77") << "\n"
            << runtime.Output();
        m_operator->Key(XK_Tab);
        EXPECT_TRUE(WaitUntil(
            [&] {
                const picturewalk::Picture p = Shot("grid-tab");
                return reasonFramed(p) && !levelFramed(p);
            },
            10s))
            << "and Tab";

        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
    }
    {
        SCOPED_TRACE("second start");
        std::optional<RuntimeProcess> mpi, started;
        ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, "second-"));
        RuntimeProcess& runtime = *started;
        ASSERT_TRUE(OpenPlanning("second-")) << runtime.Output();
        const picturewalk::Picture week = Shot("second-week");
        for (int day = 0; day < 7; ++day) {
            EXPECT_NE(week.At(CellX(0), CellY(day)), kOn) << "day " << day << " 00:00 is on again";
            EXPECT_EQ(week.At(CellX(1), CellY(day)), kOn) << "day " << day << " 01:00";
        }
        EXPECT_EQ(Rows("Level IN (4242, 4343)"), 2);
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
    }
}

// The hour selector in list mode (its copy in the walk's project): a click
// into its list grid gives the grid the keys, Tab walks the row's cells and
// leaves for the screen's next object at the row's end, Shift+Tab for the
// previous one (the grid box) at its start.
class PlanningListKeysWalk : public PlanningKeysWalk {
protected:
    PlanningListKeysWalk() : PlanningKeysWalk("planninglist") {}
    void SetUp() override {
        PlanningKeysWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path file = m_project / "RESOURCES" / "Plant" / "Planning.hmiscr";
        std::string text = Read(file);
        const size_t at = text.find("editmode=\"0\"");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 12, "editmode=\"1\"");
        std::ofstream(file, std::ios::binary) << text;
    }
};

TEST_F(PlanningListKeysWalk, TabWalksTheListGridAndLeavesIt) {
    std::optional<RuntimeProcess> mpi, started;
    ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, ""));
    RuntimeProcess& runtime = *started;
    ASSERT_TRUE(WaitUntil([&] { return Rows("1") >= 4; }, 60s)) << runtime.Output();
    m_operator->Click(BarX(3, 5), kBarY);
    // The list ruled in black: its top, its heading's bottom, a line under
    // each row; its Start and End the two widest columns.
    picturewalk::Ruling list;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const picturewalk::Picture p = Shot("planning");
            m_grid = picturewalk::FindGridBoxGrid(p, m_box);
            list = picturewalk::FindRuling(p, m_selector.Inset(4), 0x000000, 60);
            return m_grid.Rows() >= 3 && m_grid.Columns() >= 1 && list.rows.size() >= 7 && list.columns.size() >= 3;
        },
        30s))
        << runtime.Output();
    std::vector<std::pair<int, int>> spans;
    for (size_t i = 0; i + 1 < list.columns.size(); ++i) spans.emplace_back(list.columns[i], list.columns[i + 1]);
    std::sort(spans.begin(), spans.end(), [](auto a, auto b) { return a.second - a.first > b.second - b.first; });
    spans.resize(2);
    std::sort(spans.begin(), spans.end());
    const int kStartX = (spans[0].first + spans[0].second) / 2, kEndX = (spans[1].first + spans[1].second) / 2;
    const int listPitch = list.rows[2] - list.rows[1], halfWidth = (spans[0].second - spans[0].first) / 2 - 2;
    // Row r (from 1) of the list, and its cell around x framed.
    const auto ListY = [&](int row) { return list.rows[size_t(row)] + listPitch / 2; };
    const picturewalk::Picture none = Shot("list");
    const auto framed = [&](const picturewalk::Picture& p, int x, int row) {
        for (int y = ListY(row) - listPitch / 2 + 1; y < ListY(row) + listPitch / 2; ++y)
            for (int dx = -halfWidth; dx <= halfWidth; ++dx)
                if (p.At(x + dx, y) != none.At(x + dx, y)) return true;
        return false;
    };
    // The grid box's first Time cell framed.
    const auto timeFramed = [&](const picturewalk::Picture& p) {
        return CellFramed(p, 1, m_grid.ColumnLeft(0) + 3, m_grid.ColumnRight(0) - 2);
    };
    ASSERT_FALSE(framed(none, kStartX, 3));
    ASSERT_FALSE(timeFramed(none));

    // A click on row 3's Start gives the grid the keys; Shift+Tab on the
    // row's first cell leaves for the grid box, whose grid takes Down.
    m_operator->Click(kStartX, ListY(3));
    EXPECT_TRUE(WaitUntil([&] { return framed(Shot("list-clicked"), kStartX, 3); }, 10s));
    m_operator->Chord(XK_Shift_L, XK_Tab);
    m_operator->Key(XK_Down);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const picturewalk::Picture p = Shot("list-shift-tab-down");
            return timeFramed(p) && framed(p, kStartX, 3) && !framed(p, kStartX, 4);
        },
        10s))
        << "Shift+Tab left the list for the grid box";

    // A click on row 2's Start: Tab walks to its End, and the next Tab
    // leaves for the bar's Main button, which Space presses.
    m_operator->Click(kStartX, ListY(2));
    EXPECT_TRUE(WaitUntil([&] { return framed(Shot("list-clicked-again"), kStartX, 2); }, 10s));
    m_operator->Key(XK_Tab);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const picturewalk::Picture p = Shot("list-tab");
            return framed(p, kEndX, 2) && !framed(p, kStartX, 2);
        },
        10s))
        << "Tab walks the row's cells";
    m_operator->Key(XK_Tab);
    m_operator->Key(XK_space);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const picturewalk::Picture p = Shot("list-tab-out-space");
            return p.At(kEndX, ListY(4)) != none.At(kEndX, ListY(4)) &&
                   p.At(kStartX, ListY(5)) != none.At(kStartX, ListY(5));
        },
        10s))
        << "Tab on the row's last cell left the list: Space pressed the next object";
    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
}

// The scheduler runs ranges on two days (its copy in the walk's project):
// the hour selector draws each as a bar over its day's cells, in the
// cells' colour patterned with the object's back colour, from its start
// (a start in the middle of an hour included) to its end, an unset end to
// the end of the day. An edit of the week saved with F2 writes the plan
// file, from which a second start shows the same bars.
class PlanningRangesWalk : public PlanningKeysWalk {
protected:
    PlanningRangesWalk() : PlanningKeysWalk("planningranges") {}
    void SetUp() override {
        PlanningKeysWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path file = m_project / "Plant.hmisch";
        std::string text = Read(file);
        const size_t at = text.find("</plan>");
        ASSERT_NE(at, std::string::npos);
        text.insert(at + 7,
                    "<ListItems2><Item StartHour=\"8\" StartMin=\"30\" EndHour=\"11\" EndMin=\"15\" Variable=\"\" "
                    "Value=\"\"/></ListItems2><ListItems4><Item StartHour=\"20\" StartMin=\"0\" EndHour=\"-1\" "
                    "EndMin=\"-1\" Variable=\"\" Value=\"\"/></ListItems4>");
        std::ofstream(file, std::ios::binary) << text;
    }
    // The first and the last x of the day's row where the pattern shows the
    // back colour between the cells' colour; -1 without any.
    std::pair<int, int> Bar(const picturewalk::Picture& p, int day) const {
        int first = -1, last = -1;
        const int reach = m_hours.RowPitch() / 3;
        for (int y = CellY(day) - reach; y <= CellY(day) + reach; ++y)
            for (int x = m_hours.Left(); x < m_hours.Left() + 24 * m_hours.ColPitch(); ++x)
                if (p.At(x, y) == kBack) {
                    first = first < 0 ? x : std::min(first, x);
                    last = std::max(last, x);
                }
        return {first, last};
    }
    // The bars of Wednesday 08:30-11:15 and Friday 20:00 to the end of the
    // day where they belong (within the pattern's period), none on Thursday.
    bool BarsShown(const picturewalk::Picture& p) const {
        const int x0 = m_hours.Left(), pitch = m_hours.ColPitch();
        const auto near = [](int x, int expected) { return x >= expected && x <= expected + 2; };
        const auto [wedFirst, wedLast] = Bar(p, 2);
        const auto [friFirst, friLast] = Bar(p, 4);
        return near(wedFirst, x0 + 8 * pitch + 30 * pitch / 60) &&
               near(wedLast + 2, x0 + 11 * pitch + 15 * pitch / 60) && near(friFirst, x0 + 20 * pitch) &&
               near(friLast + 2, x0 + 23 * pitch + 59 * pitch / 60) && Bar(p, 3).first == -1;
    }
    static constexpr uint32_t kBack = 0xE0E0E0;
};

TEST_F(PlanningRangesWalk, TheSchedulersRangesAreBarsOverTheirDays) {
    const fs::path planFile = m_project / "DATA" / "Plant_PlantShift.shp";
    {
        SCOPED_TRACE("first start");
        std::optional<RuntimeProcess> mpi, started;
        ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, "ranges-first-"));
        RuntimeProcess& runtime = *started;
        // The grid box lists the rows of the log it finds as Planning opens.
        ASSERT_TRUE(WaitUntil([&] { return Rows("1") >= 4; }, 60s)) << runtime.Output();
        ASSERT_TRUE(OpenPlanning("ranges-first-")) << runtime.Output();
        EXPECT_TRUE(WaitUntil([&] { return BarsShown(Shot("ranges-first-bars")); }, 10s));
        // The arrow keys walk the focus from the first hour's column to
        // Tuesday 03:00: it is drawn there, and the cells it left are as
        // they were before any focus.
        const picturewalk::Picture unfocused = Shot("ranges-unfocused");
        ClickSelectorTitle();
        for (KeySym k : {XK_Right, XK_Down, XK_Down, XK_Right, XK_Right, XK_Right}) m_operator->Key(k);
        const auto columnSame = [&](const picturewalk::Picture& p, int hour, int fromDay, int toDay) {
            const int left = m_hours.Left() + m_hours.ColPitch() * hour, right = left + m_hours.ColPitch();
            const int half = m_hours.RowPitch() / 2 - 1;
            for (int y = CellY(fromDay) - half; y <= CellY(toDay) + half; ++y)
                for (int x = left; x < right; ++x)
                    if (p.At(x, y) != unfocused.At(x, y)) return false;
            return true;
        };
        EXPECT_TRUE(WaitUntil(
            [&] {
                const picturewalk::Picture p = Shot("ranges-focus-moved");
                return !columnSame(p, 3, 1, 1) && columnSame(p, 0, 0, 6) && columnSame(p, 3, 2, 6);
            },
            10s));
        // Tuesday 02:00 to its first quarter, saved with F2.
        const std::string before = Read(planFile);
        m_operator->Click(CellX(2), CellY(1));
        EXPECT_TRUE(WaitUntil([&] { return Shot("ranges-edited").At(CellX(2) + 6, CellY(1)) != kOn; }, 10s));
        m_operator->Key(XK_F2);
        EXPECT_TRUE(WaitUntil([&] { return Read(planFile) != before; }, 20s)) << "the plan file was not written";
        EXPECT_NE(Read(planFile).find("ListItems4"), std::string::npos) << "the ranges kept in the plan file";
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
    }
    {
        SCOPED_TRACE("second start");
        std::optional<RuntimeProcess> mpi, started;
        ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, "ranges-second-"));
        RuntimeProcess& runtime = *started;
        ASSERT_TRUE(OpenPlanning("ranges-second-")) << runtime.Output();
        const picturewalk::Picture week = Shot("ranges-second-week");
        EXPECT_TRUE(BarsShown(week));
        EXPECT_EQ(week.At(CellX(2), CellY(1)), kOn) << "Tuesday 02:00's first quarter";
        EXPECT_NE(week.At(CellX(2) + 6, CellY(1)), kOn) << "Tuesday 02:15 off";
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
    }
}

}  // namespace
