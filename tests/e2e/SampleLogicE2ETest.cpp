// End-to-end test of the sample project's logic: the runtime runs
// samples/Plant headless against the stand-in MPI service, whose simulated
// tank level rises by 1 mm a second while the pump starts and stops every
// second. The scaling shows the level in percent, the event above 2 % marks
// the limit and runs the level script, the project's IL program counts the
// pump starts and the all-week scheduler switches the shift on. The console
// trace of the values shows each effect.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"

#include <cstdlib>
#include <regex>

namespace {

using namespace e2e;

// The last value the trace showed for the variable; -1 when none.
double LastTraced(const std::string& output, const std::string& name) {
    const std::regex line("(?:^|\n)[^\n]* " + name + " = (-?[0-9.]+) \\(quality");
    double last = -1;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
        last = std::stod((*it)[1].str());
    return last;
}

size_t Count(const std::string& output, const std::string& text) {
    size_t n = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
    return n;
}

// The trace's text of a level in tenths of a percent: "2", "2.5".
std::string PercentText(int tenths) {
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "");
}

TEST(SampleLogicE2ETest, ScalingEventScriptILProgramAndSchedulerActOnTheSimulatedPlant) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_logic_" + std::to_string(getpid());
    const fs::path project = CopyPlant(bin, folder);

    const std::string port = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    double pumpStarts = -1;
    std::string firstOutput;
    {
        RuntimeProcess runtime(bin, "\\" + folder + "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(runtime.Started());
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();

        // The scheduler's plan is on at every hour of the week.
        EXPECT_TRUE(runtime.WaitFor("ShiftOn = 1 (", 60s)) << runtime.Output();

        // The scaled level follows the raw one: 1000 mm are 100 %.
        ASSERT_TRUE(runtime.WaitFor("TankLevel = ", 60s)) << runtime.Output();
        const int raw = int(LastTraced(runtime.Output(), "TankLevel")) + 3;
        EXPECT_TRUE(runtime.WaitFor("TankLevel = " + std::to_string(raw) + " (", 60s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("TankLevelPercent = " + PercentText(raw) + " (", 30s)) << runtime.Output();

        // Above 2 % the event sets the limit and runs the script once.
        EXPECT_TRUE(runtime.WaitFor("LevelHigh = 1 (", 90s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("LevelScriptRuns = 1 (", 30s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("StatusText = Tank level above its limit (", 30s)) << runtime.Output();
        ASSERT_TRUE(runtime.WaitFor("Level script: tank at ", 30s)) << runtime.Output();
        {
            const std::string all = runtime.Output();
            const size_t at = all.find("Level script: tank at ") + std::string("Level script: tank at ").size();
            EXPECT_GT(std::stod(all.substr(at)), 2.0) << "the event ran before the level passed its limit";
        }

        // The IL program counts rising edges of the pump bit, not cycles.
        EXPECT_TRUE(runtime.WaitFor("PumpStarts = 3 (", 60s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("PumpWasRunning = 1 (", 30s)) << runtime.Output();

        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        const std::string all = runtime.Output();
        EXPECT_LE(LastTraced(all, "PumpStarts"), double(Count(all, "PumpRunning = 1 (") + 1)) << all;
        EXPECT_EQ(Count(all, "LevelScriptRuns = "), 1u) << "the event runs once as the level crosses" << all;
        EXPECT_NE(all.find("Project stopped: Plant.hmiprj"), std::string::npos) << all;
        EXPECT_EQ(all.find("ERROR: AddressSanitizer"), std::string::npos) << all;
        EXPECT_EQ(all.find("Cannot find the script"), std::string::npos) << all;
        EXPECT_EQ(all.find("Command execution failed"), std::string::npos) << all;
        pumpStarts = LastTraced(all, "PumpStarts");
        firstOutput = all;
    }
    // The run-time alarms and events the first start built are kept beside
    // the project for the next.
    for (const char* extension : {".hmialr_c", ".hmievt_c"}) {
        bool found = false;
        for (const auto& entry : fs::directory_iterator(project))
            found = found || entry.path().extension() == extension;
        EXPECT_TRUE(found) << extension;
    }
    // The counters are retentive: a restart goes on counting from the
    // saved value, never from zero.
    {
        RuntimeProcess runtime(bin, "\\" + folder + "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(runtime.Started());
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        ASSERT_TRUE(runtime.WaitFor("PumpStarts = ", 60s)) << runtime.Output();
        const std::regex first(" PumpStarts = (-?[0-9.]+) \\(quality");
        std::smatch m;
        const std::string out = runtime.Output();
        ASSERT_TRUE(std::regex_search(out, m, first)) << out;
        // The first trace may be the restored value itself.
        EXPECT_GE(std::stod(m[1].str()), pumpStarts) << out;
        // The IL program still counts, the scaling still follows.
        EXPECT_TRUE(runtime.WaitFor("PumpStarts = " + std::to_string(int(pumpStarts) + 2) + " (", 60s))
            << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("TankLevelPercent = ", 60s)) << runtime.Output();
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        // Alarms and events came from their compiled files.
        const std::string all = runtime.Output();
        EXPECT_NE(all.find("Loading compiled Events..."), std::string::npos) << all;
        EXPECT_EQ(all.find("Compiling Events..."), std::string::npos) << all;
        EXPECT_EQ(all.find("Compiling Alarms..."), std::string::npos) << all;
        EXPECT_EQ(NewErrorLines(firstOutput, all), "") << all;
    }
    unsetenv("SHMI_MPI_PORT");
    fs::remove_all(bin / folder);
    fs::remove(bin / "DispatcherRecords.txt");
}

}  // namespace
