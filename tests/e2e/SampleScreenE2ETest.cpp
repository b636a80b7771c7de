// End-to-end test of the sample project's start-up screen: the runtime runs
// samples/Plant headless against the stand-in MPI service and opens "Main"
// in its main window at start. Loading the screen from its XML writes the
// compiled file beside it; a second start reads that file. The tank's level
// rectangle follows the simulated level: a screen command captures "Main"
// at every change of the level, and the blue of the level climbs.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tests/common/WaitUntil.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using namespace e2e;

TEST(SampleScreenE2ETest, MainOpensAtStartAndIsCompiledBesideItsXmlAndRunsItsCodeOnEveryStart) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_screen_" + std::to_string(getpid());
    const fs::path project = CopyPlant(bin, folder);
    const fs::path compiled = project / "RESOURCES" / "Plant" / "Main.hmiscr_c";
    ASSERT_FALSE(fs::exists(compiled));
    // The copy's Main and its start button say when they load, and each
    // has an IL program that writes a variable (the trace shows it).
    {
        const fs::path main = project / "RESOURCES" / "Plant" / "Main.hmiscr";
        std::ifstream in(main, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const size_t list = text.find("<ListSynopticDraw>");
        ASSERT_NE(list, std::string::npos);
        text.insert(list, "<ScriptCode>Sub SynopticLoading()\n  Debug.Print \"Main loading\"\nEnd Sub</ScriptCode>\n"
                          "  <ILCode>L KD 4242\nT BatchSpeed</ILCode>\n  ");
        const size_t click = text.find("<ScriptCode>Sub Click()");
        ASSERT_NE(click, std::string::npos);
        text.insert(click + 12, "Sub SymbolLoading()\n  Debug.Print \"StartButton loading\"\nEnd Sub\n");
        const size_t name = text.find("<Name>StartButton</Name>");
        ASSERT_NE(name, std::string::npos);
        text.insert(name, "<ILCode>L KD 77\nT RecipeStatus</ILCode>\n      ");
        std::ofstream(main, std::ios::binary) << text;
    }

    const std::string port = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    std::string first;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        RuntimeProcess runtime(bin, "\\" + folder + "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(runtime.Started());
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        // The screen's tank rectangle follows the simulated level.
        ASSERT_TRUE(runtime.WaitFor("TankLevel = ", 60s)) << runtime.Output();
        ASSERT_TRUE(testutil::WaitUntil([&] { return fs::exists(compiled); }, 60000)) << runtime.Output();
        // The second start reads Main from the compiled file, code and all.
        EXPECT_TRUE(runtime.WaitFor("Main loading", 60s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("StartButton loading", 60s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("BatchSpeed = 4242", 60s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("RecipeStatus = 77", 60s)) << runtime.Output();
        const std::string out = runtime.Output();
        EXPECT_EQ(out.find("Cannot find the Screen"), std::string::npos) << out;
        EXPECT_EQ(out.find("Cannot understand object type"), std::string::npos) << out;
        EXPECT_EQ(out.find("compiled screen"), std::string::npos) << out;
        if (run == 0)
            first = out;
        else
            EXPECT_EQ(NewErrorLines(first, out), "") << out;
    }
    EXPECT_FALSE(fs::exists(compiled.string() + ".bad"));
    fs::remove_all(bin / folder);
}

// The height of the level's colour in one column of a captured bitmap
// (24 or 32 bits); -1 while the file is missing or not complete.
int LevelHeight(const fs::path& bmp, int x, int top, int bottom) {
    std::ifstream in(bmp, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), {});
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
               uint32_t(uint8_t(b[at + 3])) << 24;
    };
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return -1;
    const uint32_t offset = u32(10), width = u32(18);
    const int32_t height = int32_t(u32(22));
    const int bpp = uint8_t(b[28]) | uint8_t(b[29]) << 8;
    if ((bpp != 24 && bpp != 32) || int(width) <= x || height == 0) return -1;
    const size_t stride = (size_t(width) * bpp / 8 + 3) & ~size_t(3);
    const int rows = height < 0 ? -height : height;
    if (b.size() < offset + stride * size_t(rows)) return -1;
    int count = 0;
    for (int y = top; y < bottom && y < rows; ++y) {
        const size_t row = height < 0 ? size_t(y) : size_t(rows - 1 - y);
        const size_t at = offset + row * stride + size_t(x) * (bpp / 8);
        const int blue = uint8_t(b[at]), green = uint8_t(b[at + 1]), red = uint8_t(b[at + 2]);
        // The fill's colour follows the level through its colour list: any
        // colour but the tank's white counts.
        if (!(red >= 0xF0 && green >= 0xF0 && blue >= 0xF0)) ++count;
    }
    return count;
}

TEST(SampleScreenE2ETest, TankLevelOnMainFollowsTheSimulatedLevel) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_level_" + std::to_string(getpid());
    const fs::path project = CopyPlant(bin, folder);
    // The copy captures Main at every change of the level.
    {
        const fs::path events = project / "Plant.hmievt";
        std::ifstream in(events, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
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

    auto capture = [&]() -> fs::path {
        for (const auto& entry : fs::recursive_directory_iterator(project))
            if (entry.path().filename() == "Main.bmp") return entry.path();
        return {};
    };
    // The level rectangle spans rows 80 to 380; its column at x = 160.
    int first = -1;
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            const fs::path bmp = capture();
            first = bmp.empty() ? -1 : LevelHeight(bmp, 160, 80, 380);
            return first >= 0;
        },
        60000, 200))
        << runtime.Output();
    int later = first;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            const int h = LevelHeight(capture(), 160, 80, 380);
            if (h >= 0) later = h;
            return later >= first + 6;
        },
        60000, 200))
        << "level stayed at " << first << " px\n"
        << runtime.Output();
    EXPECT_LE(later, 300);
    const std::string out = runtime.Output();
    EXPECT_EQ(out.find("Cannot find the variable"), std::string::npos) << out;
    fs::remove_all(bin / folder);
}

}  // namespace
