// End-to-end test of the sample project's alarms: the runtime runs
// samples/Plant headless against the stand-in MPI service, whose simulated
// pump starts and stops every second. The pump alarm goes on, is
// acknowledged by the stopped-pump message's command through its status
// variable, and clears; the status files follow, and the stand-in
// dispatcher, started by the runtime, records the SMS of each step in its
// own data root's records, whatever other dispatcher runs on the machine.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using namespace e2e;

// Waits until the file holds every text; false after the time-out.
bool WaitForFile(const fs::path& file, const std::vector<std::string>& texts, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        const std::string content = Read(file);
        bool all = true;
        for (const std::string& t : texts) all = all && content.find(t) != std::string::npos;
        if (all) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

TEST(SampleAlarmsE2ETest, PumpAlarmRaisesIsAcknowledgedAndClearsWithStatusFilesAndDispatcherRecords) {
    // The data root lies apart from the program folder, as in the by-hand
    // start: the runtime finds its driver below the root and starts the
    // dispatcher beside itself.
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const fs::path root = fs::temp_directory_path() / ("shmi_e2e_alarms_" + std::to_string(getpid()));
    const fs::path project = root / "Plant";
    fs::remove_all(root);
    fs::create_directories(project);
    fs::create_directory_symlink(bin / "DRIVERS", root / "DRIVERS");
    fs::copy(fs::path(SHMI_SAMPLES) / "Plant", project, fs::copy_options::recursive);
    testutil::MoveNetworkPort(project);
    const fs::path records = root / "DispatcherRecords.txt";

    // Another runtime's dispatcher on the machine (the program folder's data
    // root, as a sample run has it) never gets this runtime's records.
    const fs::path otherRecords = root / "OtherRecords.txt";
    RuntimeProcess other(bin, std::vector<std::string>{(bin / "Dispatcher").string(), "--out", otherRecords.string()});
    ASSERT_TRUE(other.WaitFor("Dispatcher: serving", 30s)) << other.Output();

    const std::string port = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    std::string first;
    {
        RuntimeProcess runtime(root, "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(runtime.Started());
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        EXPECT_TRUE(runtime.WaitFor("ALARM ON : Feed pump running", 60s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("ALARM ACK : Feed pump running", 60s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("ALARM OFF : Feed pump running", 60s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("MESSAGE ON : Feed pump stopped", 60s)) << runtime.Output();

        // The dispatcher takes its 10 s to start; then every step is sent. An
        // acknowledge after the pump stopped clears the alarm at once, which
        // the dispatcher hears as its end (the reset event).
        const std::string user = "|2|Operators|Operators|39|02|5550100|||||||operator@plant.example||0";
        EXPECT_TRUE(WaitForFile(records,
                                {"sms|Plant ALARM ON Feed pump running" + user,
                                 "sms|Plant ALARM RESET Feed pump running" + user,
                                 "sms|Plant ALARM OFF Feed pump running" + user,
                                 "sms|Plant ALARM ON Feed pump running|2|Operators" + std::string(13, '|') + "0"},
                                90s))
            << Read(records) << runtime.Output();

        const fs::path status = project / "ALARM" / "Plant_Running__PumpRunning.alr";
        EXPECT_TRUE(WaitForFile(status, {"<Status", "TotNumAck=\""}, 30s)) << Read(status);
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        const std::string all = runtime.Output();
        EXPECT_NE(all.find("Project stopped: Plant.hmiprj"), std::string::npos) << all;
        EXPECT_EQ(all.find("ERROR: AddressSanitizer"), std::string::npos) << all;
        EXPECT_EQ(all.find("Command execution failed"), std::string::npos) << all;
        first = all;
    }
    // The status files carry the counters over the stop.
    const std::string status = Read(project / "ALARM" / "Plant_Running__PumpRunning.alr");
    EXPECT_EQ(status.find("TotNumOn=\"0\""), std::string::npos) << status;
    EXPECT_NE(status.find("UniqueID=\""), std::string::npos) << status;
    // A second start takes its alarms from the compiled file the first
    // wrote, and they act as before.
    ASSERT_TRUE(fs::exists(project / "plant.hmialr_c") || fs::exists(project / "Plant.hmialr_c"));
    {
        RuntimeProcess runtime(root, "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(runtime.Started());
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        EXPECT_TRUE(runtime.WaitFor("ALARM ON : Feed pump running", 60s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("ALARM ACK : Feed pump running", 60s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("MESSAGE ON : Feed pump stopped", 60s)) << runtime.Output();
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        const std::string all = runtime.Output();
        EXPECT_NE(all.find("Loading compiled Alarms..."), std::string::npos) << all;
        EXPECT_EQ(all.find("Compiling Alarms..."), std::string::npos) << all;
        EXPECT_EQ(NewErrorLines(first, all), "") << all;
    }
    EXPECT_EQ(Read(otherRecords).find("sms|"), std::string::npos) << Read(otherRecords);
    unsetenv("SHMI_MPI_PORT");
    fs::remove_all(root);
}

}  // namespace
