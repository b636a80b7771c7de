// End-to-end test of the sample's main screen and its data logger: the
// runtime runs samples/Plant headless against the stand-in MPI service.
// Every object of "Main" loads, the logger's SQLite table gets a row of
// the tank level every second (read back with the sqlite3 library), and a
// capture of the screen shows the level's fill.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tests/common/WaitUntil.h"
#include "tools/mpiservice/MpiStandIn.h"
#include "tests/common/FileText.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace {

using namespace e2e;

using testutil::ReadFile;

// The first file below the folder whose name starts with the prefix.
fs::path FindFile(const fs::path& folder, const std::string& prefix, const std::string& extension = "") {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0 && (extension.empty() || it->path().extension() == extension)) return it->path();
    }
    return {};
}

struct Row {
    double day;  // time as a day number
    double level;
};

// The logger's rows in the order written; empty while the file or its
// table is missing.
std::vector<Row> LoggedRows(const fs::path& file) {
    std::vector<Row> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT TimeCol, Level FROM TankLog ORDER BY rowid", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (sqlite3_column_type(st, 1) == SQLITE_NULL)
                rows.push_back({sqlite3_column_double(st, 0), NAN});
            else
                rows.push_back({sqlite3_column_double(st, 0), sqlite3_column_double(st, 1)});
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

using Rgb = std::array<int, 3>;

// The pixels of a captured bitmap (24 or 32 bits); empty while the file is
// missing or not complete.
struct Bitmap {
    explicit Bitmap(const fs::path& file) : bytes(ReadFile(file)) {
        auto u32 = [&](size_t at) {
            return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
                   uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
        };
        if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return;
        offset = u32(10);
        width = int(u32(18));
        const int32_t h = int32_t(u32(22));
        topDown = h < 0;
        height = topDown ? -h : h;
        bpp = uint8_t(bytes[28]) | uint8_t(bytes[29]) << 8;
        stride = (size_t(width) * bpp / 8 + 3) & ~size_t(3);
        valid = (bpp == 24 || bpp == 32) && bytes.size() >= offset + stride * size_t(height);
    }
    Rgb At(int x, int y) const {
        const size_t row = topDown ? size_t(y) : size_t(height - 1 - y);
        const size_t at = offset + row * stride + size_t(x) * (bpp / 8);
        return {uint8_t(bytes[at + 2]), uint8_t(bytes[at + 1]), uint8_t(bytes[at])};
    }
    bool Holds(int right, int bottom) const { return valid && right <= width && bottom <= height; }
    std::string bytes;
    size_t offset = 0, stride = 0;
    int width = 0, height = 0, bpp = 0;
    bool topDown = false, valid = false;
};

std::optional<Rgb> PixelAt(const fs::path& bmp, int x, int y) {
    const Bitmap b(bmp);
    if (!b.Holds(x + 1, y + 1)) return std::nullopt;
    return b.At(x, y);
}

// The share of a region in the colour; -1 while the capture is incomplete.
double ColourShare(const fs::path& bmp, int left, int top, int right, int bottom, const Rgb& colour) {
    const Bitmap b(bmp);
    if (!b.Holds(right, bottom)) return -1;
    int hits = 0, all = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x, ++all)
            if (b.At(x, y) == colour) ++hits;
    return all ? double(hits) / all : -1;
}

// A copy of the sample below the runtime's data root.
fs::path CopySample(const std::string& folder) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    fs::remove_all(bin / folder);
    fs::create_directories(bin / folder / "Plant");
    fs::copy(fs::path(SHMI_SAMPLES) / "Plant", bin / folder / "Plant", fs::copy_options::recursive);
    testutil::MoveNetworkPort(bin / folder / "Plant");
    return bin / folder / "Plant";
}

TEST(SampleMainScreenE2ETest, MainLoadsWholeTheLevelIsLoggedEverySecondAndItsFillShows) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_main_" + std::to_string(getpid());
    const fs::path project = CopySample(folder);
    // The copy captures Main at every change of the level.
    {
        const fs::path events = project / "Plant.hmievt";
        std::string text = ReadFile(events);
        const std::string capture =
            "    <Event>\n      <Name Variable=\"TankLevel\" EnableVariable=\"\" Condition=\"0\" Value=\"0\" "
            "Enable=\"1\" RunAtServer=\"0\">CaptureMain</Name>\n"
            "      <Commands n0=\"&lt;CommandType synoptic=&quot;Main&quot; action=&quot;10&quot;&gt;"
            "Synoptic&lt;/CommandType&gt;\"/>\n    </Event>\n";
        const size_t end = text.find("</EventList>");
        ASSERT_NE(end, std::string::npos);
        text.insert(end, capture);
        std::ofstream(events, std::ios::binary) << text;
    }
    const std::string port = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    RuntimeProcess runtime(bin, "\\" + folder + "\\Plant\\Plant.hmiprj");
    ASSERT_TRUE(runtime.Started());
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();

    // The logger's table: rows of the level on the one-second grid. The
    // database file itself, not its journal beside it while the table is made.
    fs::path table;
    std::vector<Row> rows;
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            if (table.empty()) table = FindFile(project, "Plant_TankLog", ".sdf");
            if (!table.empty()) rows = LoggedRows(table);
            return rows.size() >= 5;
        },
        90000, 250))
        << "table '" << table.string() << "', " << rows.size() << " rows\n"
        << runtime.Output();
    int oneSecondSteps = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        const double seconds = (rows[i].day - rows[i - 1].day) * 86400.0;
        // A slot missed under load is a gap of whole seconds, never a
        // second row in the same second.
        EXPECT_GT(seconds, 0.9) << "row " << i;
        EXPECT_NEAR(seconds, std::round(seconds), 0.1) << "row " << i;
        if (std::fabs(seconds - 1.0) < 0.1) ++oneSecondSteps;
    }
    EXPECT_GE(oneSecondSteps, int(rows.size() - 1) / 2);
    // The simulated level counts up: each row holds the level of its time.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_FALSE(std::isnan(rows[i].level)) << "row " << i;
        EXPECT_GE(rows[i].level, 0.0) << "row " << i;
        if (i) {
            EXPECT_GE(rows[i].level, rows[i - 1].level) << "row " << i;
        }
    }
    EXPECT_GT(rows.back().level, rows.front().level);

    // The captured screen shows the level's fill at the tank's bottom (the
    // level rectangle spans x 80..240, y 80..370; the fill's colour follows
    // the level) and the empty part above it white.
    double filled = -1, empty = -1;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            const fs::path bmp = FindFile(project, "Main", ".bmp");
            if (bmp.empty()) return false;
            const std::optional<Rgb> fill = PixelAt(bmp, 160, 366);
            if (!fill || *fill == Rgb{255, 255, 255}) return false;
            filled = ColourShare(bmp, 90, 360, 230, 368, *fill);
            empty = ColourShare(bmp, 90, 84, 230, 90, Rgb{255, 255, 255});
            return filled > 0.99 && empty > 0.99;
        },
        60000, 250))
        << "fill share " << filled << ", empty share " << empty << "\n"
        << runtime.Output();

    // The PLC stops answering: the logger writes no row of the stale level
    // while the level's quality is bad (one already on its way may come).
    mpi.Signal(SIGTERM);
    ASSERT_TRUE(runtime.WaitFor("Communication error", 60s)) << runtime.Output();
    const size_t before = LoggedRows(table).size();
    EXPECT_FALSE(testutil::WaitUntil([&] { return LoggedRows(table).size() > before + 1; }, 5000, 250))
        << LoggedRows(table).size() - before << " rows while the PLC was away";

    const std::string out = runtime.Output();
    for (const char* fault : {"Cannot find the Screen", "Cannot understand object type", "compiled screen",
                              "Cannot find the variable", "unknown object", "cannot be found for the variable",
                              "failed to initialize", "Failed to create the Data Logger", "ERROR: AddressSanitizer"})
        EXPECT_EQ(out.find(fault), std::string::npos) << fault << "\n" << out;
    // A failed run keeps its folder for a look at the capture and the table;
    // the runtime stops first, as it writes status files there until then.
    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();

    // A second start of the same copy reads the compiled screens, loggers,
    // alarms and events the first wrote: the logger goes on in its table
    // and Main is drawn again.
    const size_t logged = LoggedRows(table).size();
    std::error_code ignored;
    fs::remove(FindFile(project, "Main", ".bmp"), ignored);
    {
        // The PLC answers again: the tank's log takes its values only.
        const std::string plcPort = std::to_string(testutil::FreeTcpPort());
        RuntimeProcess plc(bin,
                           std::vector<std::string>{(bin / "MpiService").string(), "--port", plcPort, "--simulate"});
        ASSERT_TRUE(plc.WaitFor("MpiService", 30s)) << plc.Output();
        setenv("SHMI_MPI_PORT", plcPort.c_str(), 1);
        RuntimeProcess again(bin, "\\" + folder + "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(again.Started());
        ASSERT_TRUE(again.WaitFor("Project running: Plant.hmiprj", 120s)) << again.Explain();
        EXPECT_TRUE(testutil::WaitUntil([&] { return LoggedRows(table).size() >= logged + 3; }, 90000, 250))
            << again.Output();
        EXPECT_TRUE(testutil::WaitUntil([&] { return !FindFile(project, "Main", ".bmp").empty(); }, 60000, 250))
            << again.Output();
        again.Signal(SIGTERM);
        EXPECT_EQ(again.WaitExit(120s), 0) << again.Output();
        const std::string second = again.Output();
        for (const char* fault : {"Cannot find the Screen", "Cannot understand object type", "compiled screen",
                                  "Cannot find the variable", "failed to initialize", "ERROR: AddressSanitizer"})
            EXPECT_EQ(second.find(fault), std::string::npos) << fault << "\n" << second;
        EXPECT_EQ(NewErrorLines(out, second), "") << second;
    }
    if (!HasFailure()) fs::remove_all(bin / folder);
}

// With its in-memory setting the logger writes no SQLite file; its table
// is saved to the table file when the project stops.
TEST(SampleMainScreenE2ETest, InMemorySettingKeepsTheLevelTableInTheInMemoryDatabase) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_mainmem_" + std::to_string(getpid());
    const fs::path project = CopySample(folder);
    {
        const fs::path loggers = project / "Plant.hmidlrec";
        std::string text = ReadFile(loggers);
        const size_t at = text.find("UseRoDuvariDI=\"0\"");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 17, "UseRoDuvariDI=\"1\"");
        std::ofstream(loggers, std::ios::binary) << text;
    }
    const std::string port = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    RuntimeProcess runtime(bin, "\\" + folder + "\\Plant\\Plant.hmiprj");
    ASSERT_TRUE(runtime.Started());
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
    // A few rows on the one-second grid, then a clean stop.
    ASSERT_TRUE(runtime.WaitFor("TankLevel = 3 ", 60s)) << runtime.Output();
    runtime.Signal(SIGTERM);
    const int status = runtime.WaitExit(60s);
    EXPECT_NE(status, -1) << runtime.Output();
    EXPECT_LT(status, 128) << runtime.Output();
    EXPECT_TRUE(FindFile(project, "Plant_TankLog").empty());
    const fs::path saved = FindFile(project, "TankLog", ".dat");
    EXPECT_FALSE(saved.empty()) << runtime.Output();
    if (!saved.empty()) {
        EXPECT_GT(fs::file_size(saved), 0u);
    }
    if (!HasFailure()) fs::remove_all(bin / folder);
}

// The Plant started again and again beside a PLC that has long been running,
// on the same data root, as after every restart on a panel: each start's
// first row of the tank's log is the level the PLC holds, never a 0 taken
// before the driver's first read. The first start only makes the stand-in's
// PLC (it counts from its first connection) and is not counted.
TEST(SampleMainScreenE2ETest, StartsBesideARunningPlcLogTheLevelReadFirst) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_starts_" + std::to_string(getpid());
    const fs::path project = CopySample(folder);
    const std::string port = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    fs::path table;
    constexpr int kStarts = 20;
    std::vector<double> firsts;
    for (int start = 0; start <= kStarts && !HasFatalFailure(); ++start) {
        const size_t before = table.empty() ? 0 : LoggedRows(table).size();
        RuntimeProcess runtime(bin, "\\" + folder + "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(runtime.Started());
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        std::vector<Row> rows;
        ASSERT_TRUE(testutil::WaitUntil(
            [&] {
                if (table.empty()) table = FindFile(project, "Plant_TankLog", ".sdf");
                if (!table.empty()) rows = LoggedRows(table);
                // The warm-up start waits until the PLC's level has moved.
                return rows.size() > before && (start > 0 || rows.back().level > 0);
            },
            60000, 100))
            << "start " << start << "\n"
            << runtime.Output();
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(60s), 0) << "start " << start << "\n" << runtime.Output();
        if (start == 0) continue;
        firsts.push_back(rows[before].level);
        EXPECT_NE(rows[before].level, 0.0) << "start " << start << "\n" << runtime.Output();
        EXPECT_EQ(runtime.Output().find("TankLevel = 0 ("), std::string::npos) << "start " << start;
    }
    // The level counts on between the starts: every first row is a new one.
    for (size_t i = 1; i < firsts.size(); ++i) EXPECT_GT(firsts[i], firsts[i - 1]) << "start " << i + 1;
    if (!HasFailure()) fs::remove_all(bin / folder);
}

// The operator's level set point outlives a restart: the first start sends
// its initial 50 to the PLC, a set point written while the Plant runs is kept
// in the project's DATA folder, and the next start sends that one (the PLC
// lost it meanwhile), not 50. The PLC runs in this process, so that its
// memory can be looked at.
TEST(SampleMainScreenE2ETest, TheLevelSetPointIsKeptAcrossARestartAndSentToThePlc) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_setpoint_" + std::to_string(getpid());
    const fs::path project = CopySample(folder);
    const fs::path events = project / "Plant.hmievt";
    const std::string original = ReadFile(events);
    mpistandin::MpiStandIn plc;
    std::map<int, size_t> blocks;
    for (int db = 1; db <= 10; ++db) blocks[db] = 1024;
    plc.SetDefaultDataBlocks(blocks);
    plc.SetSimulation(true);
    ASSERT_TRUE(plc.Start(0));
    setenv("SHMI_MPI_PORT", std::to_string(plc.Port()).c_str(), 1);
    // The write task's word DB2.DBW4, big-endian as S7 keeps it.
    auto plcSetpoint = [&] {
        const std::vector<uint8_t> w = plc.Read(2, mpistandin::Area::DataBlock, 2, 4, 2);
        return w.size() == 2 ? w[0] << 8 | w[1] : -1;
    };
    auto run = [&](int expected, const char* what) {
        RuntimeProcess runtime(bin, "\\" + folder + "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(runtime.Started());
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        EXPECT_TRUE(testutil::WaitUntil([&] { return plcSetpoint() == expected; }, 60000, 50))
            << what << ": the PLC holds " << plcSetpoint() << "\n"
            << runtime.Output();
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(60s), 0) << runtime.Output();
    };
    run(50, "first start");
    // The operator's 70, here from an event of the project at the level's
    // first change.
    {
        std::string text = original;
        const std::string setter =
            "    <Event>\n      <Name Variable=\"TankLevel\" EnableVariable=\"\" Condition=\"0\" Value=\"0\" "
            "Enable=\"1\" RunAtServer=\"0\">Operator</Name>\n"
            "      <Commands n0=\"&lt;CommandType variable=&quot;LevelSetpoint&quot; action=&quot;0&quot; "
            "value=&quot;70&quot;&gt;Variable&lt;/CommandType&gt;\"/>\n    </Event>\n";
        text.insert(text.find("</EventList>"), setter);
        std::ofstream(events, std::ios::binary | std::ios::trunc) << text;
    }
    run(70, "the operator's set point");
    EXPECT_TRUE(fs::exists(project / "DATA" / "Plant_LevelSetpoint.var")) << "the kept value's file";
    std::ofstream(events, std::ios::binary | std::ios::trunc) << original;
    // The PLC forgot it (a cold start of the PLC); the Plant tells it again.
    plc.Write(2, mpistandin::Area::DataBlock, 2, 4, {0, 0});
    run(70, "the next start");
    plc.Stop();
    if (!HasFailure()) fs::remove_all(bin / folder);
}

}  // namespace
