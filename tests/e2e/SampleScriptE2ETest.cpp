// End-to-end test of scripts/run-sample as its users stop it, on the
// programs of this tree (SHMI_SAMPLE_BIN) and one data root over three
// starts: Ctrl+C in its terminal (SIGINT to its process group), SIGTERM to
// the script alone (a service manager's stop) and SIGHUP (the terminal
// closed). Each road stops the project cleanly and leaves no runtime behind:
// one left running would hold the panel's instance lock and ports, and poll
// a PLC that is gone.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/common/FreePorts.h"
#include "tests/e2e/RuntimeProcess.h"

#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace {

using namespace e2e;

// Whether the process group has no member left within the time.
bool WaitUntilGone(pid_t group, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (kill(-group, 0) == 0 || errno != ESRCH) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

TEST(SampleScriptE2ETest, EveryRoadOfStoppingTheScriptStopsTheProjectCleanly) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const fs::path script = fs::path(SHMI_SAMPLES).parent_path() / "scripts" / "run-sample";
    // The script keeps the project's DATA and LOGS below the program folder.
    fs::remove_all(bin / "Projects" / "Plant");
    const std::vector<std::string> env{"SHMI_SAMPLE_BIN=" + bin.string(),
                                       "SHMI_MPI_PORT=" + std::to_string(testutil::FreeTcpPort()),
                                       "SHMI_INSTANCE_MUTEX=shmi_e2e_script_" + std::to_string(getpid())};
    struct Road {
        const char* name;
        int signal;
        bool group;
    };
    std::string first;
    for (const Road& road :
         {Road{"Ctrl+C", SIGINT, true}, Road{"SIGTERM", SIGTERM, false}, Road{"SIGHUP", SIGHUP, false}}) {
        SCOPED_TRACE(road.name);
        RuntimeProcess run(bin, {"/bin/bash", script.string()}, env);
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitFor("Project running: Plant.hmiprj", 120s)) << run.Explain();
        ASSERT_TRUE(run.WaitFor("PumpStarts = ", 60s)) << run.Output();
        kill(road.group ? -run.Pid() : run.Pid(), road.signal);
        EXPECT_TRUE(run.WaitFor("Project stopped: Plant.hmiprj", 60s)) << run.Explain();
        // Not read to its end: a runtime left behind would hold the output.
        EXPECT_EQ(run.WaitExit(60s, false), 0) << run.Output();
        // Nothing of the run is left in its group: the runtime, the stand-in.
        ASSERT_TRUE(WaitUntilGone(run.Pid(), 30s)) << run.Output();
        const std::string all = run.Output();
        EXPECT_EQ(all.find("ERROR: AddressSanitizer"), std::string::npos) << all;
        if (first.empty())
            first = all;
        else
            EXPECT_EQ(NewErrorLines(first, all), "") << all;
    }
}

}  // namespace
