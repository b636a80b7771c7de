// The sample project under object-pool limits far below what its screens
// need (the project's HeapManager): the runtime stays up, every refused
// object is left out with message 8500 and a line naming it, and the next
// start on the same data root without the limit shows every object again,
// also those a compiled screen file would have lost. The navigation bar's
// links stay whole whatever the rectangle pool allows.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/common/WaitUntil.h"
#include "tests/e2e/RuntimeProcess.h"

#include <fstream>
#include <iterator>

namespace {

using namespace e2e;

void Edit(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = Read(file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// How many buttons the bar along the foot of a capture of "Main" shows:
// near its bottom edge each button's frame crosses the row twice (dark on
// the light face), so the dark runs there are twice the buttons; -1 while
// the capture is missing or incomplete.
int BarButtons(const fs::path& bmp) {
    const std::string b = Read(bmp);
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
               uint32_t(uint8_t(b[at + 3])) << 24;
    };
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return -1;
    const uint32_t offset = u32(10), width = u32(18);
    const int32_t height = int32_t(u32(22));
    const int bpp = uint8_t(b[28]) | uint8_t(b[29]) << 8;
    const int rows = height < 0 ? -height : height;
    if ((bpp != 24 && bpp != 32) || width != 800 || rows != 432) return -1;
    const size_t stride = (size_t(width) * bpp / 8 + 3) & ~size_t(3);
    if (b.size() < offset + stride * size_t(rows)) return -1;
    const int y = 428;
    const size_t row = height < 0 ? size_t(y) : size_t(rows - 1 - y);
    int runs = 0;
    bool inRun = false;
    for (uint32_t x = 0; x < width; ++x) {
        const size_t at = offset + row * stride + size_t(x) * (bpp / 8);
        const bool dark = uint8_t(b[at]) < 0x50 && uint8_t(b[at + 1]) < 0x50 && uint8_t(b[at + 2]) < 0x50;
        if (dark && !inRun) ++runs;
        inRun = dark;
    }
    return runs / 2;
}

class PoolLimitsE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("shmi_pools_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        fs::create_directory_symlink(fs::path(SHMI_RUNTIME_EXE).parent_path() / "DRIVERS", m_root / "DRIVERS");
        m_port = std::to_string(testutil::FreeTcpPort());
        const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
        m_plc = std::make_unique<RuntimeProcess>(
            bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", m_port, "--simulate"});
        ASSERT_TRUE(m_plc->WaitFor("MpiService", 30s)) << m_plc->Output();
    }
    void TearDown() override {
        m_plc.reset();
        fs::remove_all(m_root);
    }
    fs::path Project() const { return m_root / "Plant"; }
    // A fresh copy of the sample whose start button says when it loads and
    // whose "Main" is captured at every change of the level.
    void FreshProject(const char* startup) {
        fs::remove_all(Project());
        fs::copy(fs::path(SHMI_SAMPLES) / "Plant", Project(), fs::copy_options::recursive);
        testutil::MoveNetworkPort(Project());
        const fs::path main = Project() / "RESOURCES" / "Plant" / "Main.hmiscr";
        Edit(main, "<ScriptCode>Sub Click()",
             "<ScriptCode>Sub SymbolLoading()\n  Debug.Print \"StartButton loading\"\nEnd Sub\nSub Click()");
        Edit(Project() / "Plant.hmievt", "</EventList>",
             "    <Event>\n      <Name Variable=\"TankLevel\" EnableVariable=\"\" Condition=\"0\" Value=\"0\" "
             "Enable=\"1\" RunAtServer=\"0\">CaptureMain</Name>\n"
             "      <Commands n0=\"&lt;CommandType synoptic=&quot;Main&quot; action=&quot;10&quot;&gt;"
             "Synoptic&lt;/CommandType&gt;\"/>\n    </Event>\n</EventList>");
        Edit(Project() / "Plant.hmiprj", "StartupSynoptic=\"Main\"",
             std::string("StartupSynoptic=\"") + startup + "\"");
    }
    void SetLimit(const char* heap) {
        const fs::path file = Project() / "Plant.hmiprj";
        std::string text = Read(file);
        const size_t old = text.find("<HeapManager");
        if (old != std::string::npos) text.erase(old, text.find("/>", old) + 2 - old);
        if (heap) text.insert(text.find("<CLSID>"), std::string("<HeapManager SetHeapValues=\"1\" ") + heap + "/>");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    fs::path Capture() const { return Project() / "DLOGGERS" / "Main.bmp"; }
    // Starts the project, waits until it runs and `until` holds, stops it
    // and answers the output.
    std::string Run(const std::function<bool(RuntimeProcess&)>& until) {
        fs::remove(Capture());
        RuntimeProcess runtime(
            m_root, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\Plant\\Plant.hmiprj"},
            {"SHMI_MPI_PORT=" + m_port, "SHMI_INSTANCE_MUTEX=shmi_pools_" + std::to_string(getpid())});
        EXPECT_TRUE(runtime.Started());
        EXPECT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        EXPECT_TRUE(testutil::WaitUntil([&] { return until(runtime); }, 60000, 100)) << runtime.Output();
        runtime.Signal(SIGTERM);
        const int status = runtime.WaitExit(60s);
        const std::string output = runtime.Output();
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(output.find("terminate called"), std::string::npos) << output;
        EXPECT_EQ(output.find("ERROR: AddressSanitizer"), std::string::npos) << output;
        return output;
    }
    fs::path m_root;
    std::string m_port;
    std::unique_ptr<RuntimeProcess> m_plc;
};

TEST_F(PoolLimitsE2ETest, TheRuntimeStaysUpAndTheNextStartWithoutTheLimitShowsEveryObject) {
    const struct {
        const char* what;
        const char* heap;
        const char* startup;
        const char* refused;  // the line of a refused object
        bool startButton;  // Main's start button is kept under the limit (Main opened)
        bool bar;  // Main's bar is whole under the limit (Main opened)
    } limits[] = {
        {"a button pool holding Main's own two buttons", "DrawButtonhHeap=\"2\"", "Main",
         "The navigation button 'Monitor' could not be made", true, false},
        {"a button pool holding one of them: the start button's compiled file", "DrawButtonhHeap=\"1\"", "Main",
         "An object of type 'Button' could not be made", false, false},
        // Main is only captured here, without the bar of an opened screen.
        {"an embedded-view pool with a two-page tab", "DrawWholeSynObjhHeap=\"1\"", "Monitor",
         "The page 'PagePump' of a tab control could not be made", false, false},
        {"a rectangle pool below the navigation diagram's", "DrawRecthHeap=\"3\"", "Main",
         "An object of type 'base' could not be made", true, true},
    };
    for (const auto& l : limits) {
        SCOPED_TRACE(l.what);
        FreshProject(l.startup);
        SetLimit(l.heap);
        // Up, and still drawing Main at the level's changes after the refusals.
        // (A capture made while the stop takes the screen down says nothing.)
        int bar = -1;
        const std::string limited = Run([&](RuntimeProcess& r) {
            const std::string out = r.Output();
            bar = BarButtons(Capture());
            return out.find(l.refused) != std::string::npos && bar >= 0 && (!l.bar || bar == 5) &&
                   (!l.startButton || out.find("StartButton loading") != std::string::npos);
        });
        EXPECT_NE(limited.find("Not enough Heap memory ("), std::string::npos) << limited;
        const bool mainOpen = std::string(l.startup) == "Main";
        if (mainOpen) {
            EXPECT_EQ(limited.find("StartButton loading") != std::string::npos, l.startButton) << limited;
        }
        if (l.bar) {
            EXPECT_EQ(bar, 5) << "the bar's links are whole";
        }
        // Without the limit, on the same data root (and its compiled files).
        SetLimit(nullptr);
        const std::string again = Run([&](RuntimeProcess& r) {
            if (!mainOpen) return BarButtons(Capture()) >= 0;
            return r.Output().find("StartButton loading") != std::string::npos && BarButtons(Capture()) == 5;
        });
        EXPECT_EQ(again.find("could not be made"), std::string::npos) << again;
        EXPECT_EQ(again.find("Not enough Heap memory"), std::string::npos) << again;
        EXPECT_FALSE(fs::exists(Project() / "RESOURCES" / "Plant" / "Main.hmiscr_c.bad"));
    }
}

}  // namespace
