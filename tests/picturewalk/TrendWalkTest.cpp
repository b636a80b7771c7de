// Main's level trend of samples/Plant on the SDL2 display, over four starts
// of one copy, as an operator sees it: the page filled again from the data
// logger's rows at a start (a short log: its curve ends at the oldest row,
// with no drop to zero beside the band of the slots still waiting), paused
// by its key with the logger's gap marked by a band, its cursor moved by
// keys and the wheel, zoom on and off, paged back and forth through a log
// longer than a page, the PLC stand-in stopped (the level's mark turns grey
// and the plot holds still, no flat line as if the level were good) and
// started again (the time it missed in a band, as the paused trend marks a
// gap), and a start on a logger file that is not a database (set
// aside with a clear message; the trend runs on).
// The logger's rows are seeded between starts with sqlite3. The captures of
// the last run are kept beside its data root.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sqlite3.h>

#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Count;
using picturewalk::Picture;
using picturewalk::WaitUntil;

// The trend's plot in the window (the screen from y 24 on): the pen's curve
// runs from x 341 to 766, 1000 mm at y 355 and 0 mm at y 381; the level's
// mark (an arrow in the pen's colour, grey while the level's quality is
// bad) lies right of it.
constexpr int kPlotLeft = 341, kPlotRight = 767, kPlotTop = 355, kPlotBottom = 382;
constexpr int kBandRow = 374;  // between the grid's lines, below 500 mm
constexpr uint32_t kPen = 0x0060C0, kBand = 0xE0E0E0;

int Ink(const Picture& p, int left, int top, int right, int bottom, uint32_t colour = kPen) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) n += p.At(x, y) == colour;
    return n;
}
// The row of a level in mm.
int LevelRow(double mm) { return kPlotBottom - 1 - int(mm / 1000.0 * (kPlotBottom - 1 - kPlotTop) + 0.5); }
// The leftmost pen pixel along a row, -1 for none.
int LeftmostInk(const Picture& p, int y) {
    for (int x = kPlotLeft; x < kPlotRight; ++x)
        if (p.At(x, y) == kPen) return x;
    return -1;
}
// The longest run of the band's colour along the band row that starts off
// the plot's left edge (the slots still waiting start at that edge).
int InnerBand(const Picture& p) {
    int best = 0, run = 0, from = 0;
    for (int x = kPlotLeft; x < kPlotRight; ++x) {
        if (p.At(x, kBandRow) == kBand) {
            if (run++ == 0) from = x;
            if (from > kPlotLeft + 4) best = std::max(best, run);
        } else {
            run = 0;
        }
    }
    return best;
}
// The paused trend's cursor: a column inverted across the plot; its x, or
// -1 when none shows.
int CursorX(const Picture& p) {
    for (int x = kPlotLeft; x < kPlotRight; ++x) {
        int dark = 0;
        for (int y = kPlotTop + 1; y < kPlotBottom - 1; ++y) {
            const uint32_t c = p.At(x, y);
            dark += (c >> 16 & 0xFF) < 0x40 && (c >> 8 & 0xFF) < 0x40 && (c & 0xFF) < 0x40;
        }
        if (dark >= (kPlotBottom - kPlotTop) / 2) return x;
    }
    return -1;
}
bool CursorShown(const Picture& p) { return CursorX(p) >= 0; }
int MarkInk(const Picture& p) { return Ink(p, 768, 348, 784, 388); }
// The level gauge's bar beside the setpoint: hatched grey while the level's
// quality is bad.
int GaugeHatch(const Picture& p) { return Ink(p, 764, 100, 779, 236, 0x808080); }
int MarkGrey(const Picture& p) { return Ink(p, 768, 348, 784, 388, 0x808080); }
std::vector<uint32_t> Plot(const Picture& p) {
    std::vector<uint32_t> out;
    for (int y = kPlotTop - 1; y < kPlotBottom; ++y)
        for (int x = kPlotLeft; x < kPlotRight; ++x) out.push_back(p.At(x, y));
    return out;
}

// The logger's SQLite file, opened for one statement at a time.
class LoggerFile {
public:
    explicit LoggerFile(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &m_db); }
    ~LoggerFile() { sqlite3_close(m_db); }
    bool Exec(const std::string& sql) {
        char* error = nullptr;
        const bool ok = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
        if (!ok) ADD_FAILURE() << sql << ": " << (error ? error : "?");
        sqlite3_free(error);
        return ok;
    }
    long long Number(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        long long n = -1;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return n;
    }

private:
    sqlite3* m_db = nullptr;
};

// n rows of the level mm a second apart, the newest `before` seconds older
// than the oldest row logged so far.
std::string OlderRows(int n, int before, int mm) {
    const std::string n_ = std::to_string(n), b = std::to_string(before);
    return "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < " + n_ +
           " - 1) INSERT INTO TankLog SELECT (SELECT min(TimeCol) FROM TankLog) - (" + b +
           " + n) / 86400.0, 0, (SELECT min(LocalCol) FROM TankLog) - (" + b + " + n) / 86400.0, '', 'Time On', " +
           std::to_string(mm) + " FROM k";
}

class TrendWalk : public picturewalk::PlantWalk {
protected:
    TrendWalk() : PlantWalk("trendwalk", kW, kH) {}

    void StartPlc() {
        m_mpi.emplace(m_bin, std::vector<std::string>{(m_bin / "MpiService").string(), "--port", m_port, "--simulate"});
        ASSERT_TRUE(m_mpi->WaitFor("MpiService", 30s)) << m_mpi->Output();
    }
    // The runtime on the display with the PLC stand-in of the run's port,
    // until Main shows.
    void Start(const std::string& tag) {
        if (!m_mpi) {
            ASSERT_NO_FATAL_FAILURE(StartPlc());
        }
        setenv("SHMI_MPI_PORT", m_port.c_str(), 1);
        m_runtime.emplace(m_bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
                          std::vector<std::string>{"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(),
                                                   "SHMI_INSTANCE_MUTEX=Shmi_" + m_folder});
        unsetenv("SHMI_MPI_PORT");
        ASSERT_TRUE(m_runtime->Started());
        ASSERT_TRUE(m_runtime->WaitFor("Project running: Plant.hmiprj", 120s)) << m_runtime->Explain();
        ASSERT_TRUE(WaitUntil([&] { return Shot(tag + "main").At(80, 24 + 422) == 0xC0C0C0u; }, 60s));
    }
    void Stop() {
        m_runtime->Signal(SIGTERM);
        EXPECT_EQ(m_runtime->WaitExit(120s), 0) << m_runtime->Output();
        EXPECT_EQ(m_runtime->Output().find("ERROR: AddressSanitizer"), std::string::npos) << m_runtime->Output();
    }
    std::filesystem::path Logger() const { return m_project / "DLOGGERS" / "Plant_TankLog.sdf"; }

    std::string m_port = std::to_string(testutil::FreeTcpPort());
    std::optional<RuntimeProcess> m_mpi, m_runtime;
};

TEST_F(TrendWalk, TheLevelTrendOverFourStartsAndAStoppedPlc) {
    // 1. A clean start: the logger writes the level once a second.
    ASSERT_NO_FATAL_FAILURE(Start("1-"));
    ASSERT_TRUE(m_runtime->WaitFor("Communication established", 60s)) << m_runtime->Output();
    ASSERT_TRUE(WaitUntil([&] { return LoggerFile(Logger()).Number("SELECT count(*) FROM TankLog") >= 10; }, 90s));
    Stop();

    // 2. Forty rows of 500 mm, half a minute before the run's: at the start
    // they fill the page behind the run's rows, and the slots beyond them
    // wait. The curve ends at the oldest row: nothing of the pen below the
    // 500 mm row beside its left end, where the band of the waiting slots
    // begins.
    ASSERT_TRUE(LoggerFile(Logger()).Exec(OlderRows(40, 30, 500)));
    ASSERT_NO_FATAL_FAILURE(Start("2-"));
    const int plateau = LevelRow(500);
    Picture shot;
    ASSERT_TRUE(WaitUntil(
        [&] {
            shot = Shot("2-refilled");
            return Ink(shot, kPlotLeft, plateau, kPlotRight, plateau + 1) > 100;
        },
        60s))
        << "the logged 500 mm are not on the page";
    const int left = LeftmostInk(shot, plateau);
    ASSERT_GT(left, kPlotLeft + 20) << "the page should not be full";
    EXPECT_EQ(Ink(shot, left - 6, plateau + 2, left + 6, kPlotBottom), 0)
        << "a line from the oldest row to zero (the capture is " << (m_shots / "2-refilled.png") << ")";
    // Forty rows, once each: a page is two minutes on 420 pixels.
    const int width = Ink(shot, kPlotLeft, plateau, kPlotRight, plateau + 1);
    EXPECT_GT(width, 40 * 420 / 120 - 20);
    EXPECT_LT(width, 40 * 420 / 120 + 20);

    // The plot takes the keys after a click: S pauses (the cursor shows) and
    // loads the logger's rows again, the half-minute without rows marked by
    // a band of its own between the run's rows and the 500 mm.
    m_operator->Click(560, plateau);
    m_operator->Key(XK_s);
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = Shot("2-paused");
            return CursorShown(shot) && InnerBand(shot) > 80;
        },
        20s))
        << "no cursor or no band over the logger's gap (" << (m_shots / "2-paused.png") << ")";
    // The cursor walks to older samples with Left and the wheel turned up,
    // back with Right.
    const int cursor = CursorX(shot);
    for (int i = 0; i < 10; ++i) m_operator->Key(XK_Left);
    int moved = -1;
    EXPECT_TRUE(WaitUntil([&] { return (moved = CursorX(Shot("2-cursor-left"))) >= 0 && moved < cursor - 25; }, 10s))
        << cursor << " -> " << moved;
    for (int i = 0; i < 5; ++i) m_operator->ClickButton(560, plateau, 4);
    int wheeled = -1;
    EXPECT_TRUE(
        WaitUntil([&] { return (wheeled = CursorX(Shot("2-cursor-wheel"))) >= 0 && wheeled < moved - 10; }, 10s))
        << moved << " -> " << wheeled;
    for (int i = 0; i < 15; ++i) m_operator->Key(XK_Right);
    EXPECT_TRUE(WaitUntil([&] { return std::abs(CursorX(Shot("2-cursor-back")) - cursor) <= 2; }, 10s));
    // Z arms the zoom (its rectangle's red handles), Z again leaves it.
    m_operator->Key(XK_z);
    EXPECT_TRUE(WaitUntil([&] { return Ink(Shot("2-zoom"), 330, 350, 780, 390, 0xFF0000) > 10; }, 10s));
    m_operator->Key(XK_z);
    EXPECT_TRUE(WaitUntil([&] { return Ink(Shot("2-zoom-off"), 330, 350, 780, 390, 0xFF0000) == 0; }, 10s));
    // S again runs on: the cursor goes.
    m_operator->Key(XK_s);
    EXPECT_TRUE(WaitUntil([&] { return !CursorShown(Shot("2-running")); }, 20s));
    Stop();

    // 3. Six minutes of 800 mm a minute before them: the log is longer than
    // a page.
    ASSERT_TRUE(LoggerFile(Logger()).Exec(OlderRows(360, 60, 800)));
    ASSERT_NO_FATAL_FAILURE(Start("3-"));
    ASSERT_TRUE(m_runtime->WaitFor("Communication established", 60s)) << m_runtime->Output();
    const int high = LevelRow(800);
    m_operator->Click(560, plateau);
    m_operator->Key(XK_s);
    ASSERT_TRUE(WaitUntil([&] { return CursorShown(Shot("3-paused")); }, 20s));
    // Home: the oldest page, 800 mm all along; End: the newest, without.
    m_operator->Key(XK_Home);
    EXPECT_TRUE(WaitUntil([&] { return Ink(Shot("3-home"), kPlotLeft, high, kPlotRight, high + 1) > 300; }, 10s));
    m_operator->Key(XK_End);
    Picture newest;
    EXPECT_TRUE(WaitUntil(
        [&] {
            newest = Shot("3-end");
            return Ink(newest, kPlotLeft, high, kPlotRight, high + 1) < 10;
        },
        10s));
    // Page Down goes a page back, Page Up the page forward again.
    m_operator->Key(XK_Next);
    EXPECT_TRUE(WaitUntil([&] { return Plot(Shot("3-older")) != Plot(newest); }, 10s));
    m_operator->Key(XK_Prior);
    EXPECT_TRUE(WaitUntil([&] { return Plot(Shot("3-newer")) == Plot(newest); }, 10s));
    m_operator->Key(XK_s);
    ASSERT_TRUE(WaitUntil([&] { return !CursorShown(Shot("3-running")); }, 20s));
    // Running on, the live trend refilled at this start marks the time the
    // runtime was off as the paused one does: a band, no plunge or join.
    EXPECT_TRUE(WaitUntil([&] { return InnerBand(Shot("3-live-band")) > 5; }, 20s))
        << "the live trend after the start shows no band over the gap between starts (" << (m_shots / "3-live-band.png")
        << ")";
    ASSERT_TRUE(WaitUntil([&] { return MarkInk(Shot("3-good")) > 5; }, 20s));

    // The PLC stops: the level's mark turns grey, the gauge's bar is
    // hatched and the plot holds still (no samples of a level that is not
    // known).
    EXPECT_EQ(GaugeHatch(Shot("3-good")), 0);
    m_mpi.reset();
    ASSERT_TRUE(m_runtime->WaitFor("Communication error", 60s)) << m_runtime->Output();
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = Shot("3-plc-stopped");
            return MarkInk(shot) == 0 && MarkGrey(shot) > 50 && GaugeHatch(shot) > 50;
        },
        20s));
    // The samples taken before the driver gave up come in with the next
    // refresh (later on a loaded machine); from then on nothing moves.
    std::vector<uint32_t> held = Plot(Shot("3-held"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::this_thread::sleep_for(4s);
            std::vector<uint32_t> now = Plot(Shot("3-held"));
            std::swap(now, held);
            return now == held;
        },
        40s));
    const auto errors = Count(m_runtime->Output(), "Communication error");
    EXPECT_FALSE(WaitUntil([&] { return Plot(Shot("3-held-later")) != held; }, 5s))
        << "the plot moved on while the level was not known";
    EXPECT_EQ(Count(m_runtime->Output(), "Communication error"), errors);
    // Back: the mark in the pen's colour again, and the plot runs on.
    ASSERT_NO_FATAL_FAILURE(StartPlc());
    EXPECT_TRUE(WaitUntil([&] { return Count(m_runtime->Output(), "Communication established") >= 2; }, 60s));
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = Shot("3-plc-back");
            return MarkInk(shot) > 5 && GaugeHatch(shot) == 0;
        },
        30s));
    EXPECT_TRUE(WaitUntil([&] { return Plot(Shot("3-running-again")) != held; }, 20s));
    // The time the level was not known lies in a band, as the paused trend
    // marks a gap in the log: no line joins the level's two sides of it.
    EXPECT_TRUE(WaitUntil([&] { return InnerBand(Shot("3-gap-band")) > 5; }, 30s))
        << "the live trend joined the levels across the time it missed";
    Stop();

    // 4. The logger's file is not a database: it is set aside with a clear
    // message and the trend runs on a new one.
    { std::ofstream(Logger(), std::ios::binary | std::ios::trunc) << std::string(4096, 'x'); }
    ASSERT_NO_FATAL_FAILURE(Start("4-"));
    EXPECT_TRUE(m_runtime->WaitFor("has been set aside", 60s)) << m_runtime->Output();
    EXPECT_TRUE(WaitUntil(
        [&] {
            const Picture p = Shot("4-running");
            return Ink(p, kPlotRight - 60, kPlotTop, kPlotRight, kPlotBottom) > 10 && MarkInk(p) > 5;
        },
        60s))
        << "no curve on a new logger file";
    Stop();
}

}  // namespace
