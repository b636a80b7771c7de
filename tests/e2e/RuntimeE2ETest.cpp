// End-to-end test of the runtime program: the built SolvaneHMICE runs a small
// project with the test driver module headless, says that the project runs,
// keeps a second instance out, and stops cleanly on SIGTERM.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/e2e/RuntimeProcess.h"

#include <fstream>

namespace {

using namespace e2e;

class RuntimeE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("shmi_e2e_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "Plant");
        // The test driver module lives beside the test programs.
        const fs::path drivers = BuildFolder().parent_path() / "tests" / "DRIVERS";
        fs::create_directory_symlink(drivers, m_root / "DRIVERS");
        Write("Plant/Plant.hmiprj", "<ProjectSettings><Build>1100</Build><CLSID>{5A0C3E2B-7D41-4C8E-9B6A-"
                                    "1F2E3D4C5B6A}</CLSID></ProjectSettings>");
        Write("Plant/plant.hmirealtimedb",
              "<RealTimeDB><AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"64\" UseSharedMemory=\"0\"/>"
              "<VariableList><Variable><Name Type=\"4\" AreaType=\"0\" Address=\"0\" Shared=\"1\">Level</Name>"
              "</Variable></VariableList><DriverList><Driver><Name FileName=\"RtdbTestDriver.dll\">TestDriver</Name>"
              "</Driver></DriverList></RealTimeDB>");
    }
    void TearDown() override { fs::remove_all(m_root); }
    void Write(const std::string& name, const std::string& body) {
        std::ofstream(m_root / name, std::ios::binary) << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n" << body;
    }
    fs::path m_root;
};

// One test, so no second runtime of this process holds the instance lock at once.
TEST_F(RuntimeE2ETest, RunsHeadlessKeepsOneInstanceAndStopsOnSigterm) {
    RuntimeProcess runtime(m_root, "\\Plant\\Plant.hmiprj");
    ASSERT_TRUE(runtime.Started());
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
    const std::string started = runtime.Output();
    EXPECT_NE(started.find("Reading Real Time DB settings..."), std::string::npos);
    EXPECT_NE(started.find("'TestDriver' has been started"), std::string::npos) << started;

    // A second start while the first runs ends at once, quietly, and stops
    // what it started before its exit (it once freed the connector's
    // objects under the connector's thread now and then).
    for (int i = 0; i < 20; ++i) {
        RuntimeProcess second(m_root, "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(second.Started());
        EXPECT_EQ(second.WaitExit(120s), 1) << i;
        const std::string out = second.Output();
        EXPECT_EQ(out.find("Project running"), std::string::npos);
        ASSERT_EQ(out.find("Sanitizer"), std::string::npos) << i << "\n" << out;
        ASSERT_EQ(out.find("runtime error:"), std::string::npos) << i << "\n" << out;
    }

    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    const std::string all = runtime.Output();
    EXPECT_NE(all.find("Project stopped: Plant.hmiprj"), std::string::npos) << all;
    EXPECT_EQ(all.find("ERROR: AddressSanitizer"), std::string::npos) << all;
    // The stop marked the run as ended cleanly.
    std::ifstream last(m_root / "Plant" / "LOGS" / "LastInteraction.xml");
    const std::string text((std::istreambuf_iterator<char>(last)), {});
    EXPECT_NE(text.find("Active=\"0\""), std::string::npos) << text;
}

}  // namespace
