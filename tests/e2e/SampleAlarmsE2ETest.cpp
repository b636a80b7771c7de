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
#include <regex>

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
        // The traced status variable of the pump alarm goes from state to
        // state: no value holds two of the state bits (4 to 7).
        static const std::regex traced(R"(PumpAlarmStatus = (\d+) )");
        int seen = 0;
        for (std::sregex_iterator it(all.begin(), all.end(), traced), end; it != end; ++it, ++seen)
            EXPECT_LE(__builtin_popcount(std::stoi((*it)[1]) & 0xF0), 1) << it->str();
        EXPECT_GE(seen, 2) << all;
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

// The second of the day of the first output line that holds the text (its
// "h:mm:ss AM" stamp); -1 when there is none.
int LineSecond(const std::string& output, const std::string& text) {
    const size_t at = output.find(text);
    if (at == std::string::npos) return -1;
    const size_t begin = output.rfind('\n', at) == std::string::npos ? 0 : output.rfind('\n', at) + 1;
    static const std::regex stamp(R"((\d{1,2}):(\d{2}):(\d{2}) (AM|PM))");
    std::smatch m;
    const std::string line = output.substr(begin, at - begin);
    if (!std::regex_search(line, m, stamp)) return -1;
    const int hour = std::stoi(m[1]) % 12 + (m[4] == "PM" ? 12 : 0);
    return hour * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
}

// A stop while the pump ran leaves its alarm ON in the status file; the next
// start finds the pump stopped. The driver's first reading is the 0 the
// variable starts with: it ends the restored ON at once (the stopped-pump
// message acknowledges it on the way), not after the restored state's bound,
// and no new ON is written.
TEST(SampleAlarmsE2ETest, ARestoredPumpAlarmGoesOffAtTheFirstReadingOfTheStoppedPump) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const fs::path root = fs::temp_directory_path() / ("shmi_e2e_restored_" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path project = CopyPlant(root, "r");
    fs::create_directory_symlink(bin / "DRIVERS", root / "DRIVERS");
    const fs::path status = project / "ALARM" / "Plant_Running__PumpRunning.alr";
    const std::string port = std::to_string(testutil::FreeTcpPort());
    const std::vector<std::string> env{"SHMI_MPI_PORT=" + port,
                                       "SHMI_INSTANCE_MUTEX=Shmi_restored_" + std::to_string(getpid())};
    auto start = [&] {
        return RuntimeProcess(root, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\r\\Plant\\Plant.hmiprj"}, env);
    };
    {
        RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
        ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
        RuntimeProcess runtime = start();
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        ASSERT_TRUE(runtime.WaitFor("ALARM ON : Feed pump running", 60s)) << runtime.Output();
        ASSERT_TRUE(WaitForFile(status, {"TotNumOn=\""}, 30s)) << Read(status);
        runtime.Signal(SIGTERM);
        ASSERT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    }
    // The state the stop left depends on the pump's second; the one of a
    // stop while it ran is put in its place: the running alarm ON, the
    // stopped message off (restored ON, it would not come on again at the
    // start, and its command, which acknowledges the first, would not run).
    auto putState = [](const fs::path& file, const char* state) {
        std::string text = Read(file);
        const size_t open = text.find("\">"), close = text.find("</Status>");
        ASSERT_TRUE(open != std::string::npos && close != std::string::npos && open < close) << text;
        text.replace(open + 2, close - open - 2, state);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    };
    putState(status, "ON");
    const fs::path stopped = project / "ALARM" / "Plant_Stopped__PumpRunning.alr";
    if (fs::exists(stopped)) putState(stopped, "none");

    // The stand-in without its simulation: the pump stays stopped.
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    RuntimeProcess runtime = start();
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
    ASSERT_TRUE(runtime.WaitFor("Communication established : station PLC1", 60s)) << runtime.Output();
    ASSERT_TRUE(runtime.WaitFor("ALARM OFF : Feed pump running", 60s)) << runtime.Output();
    EXPECT_TRUE(WaitForFile(status, {">none</Status>"}, 30s)) << Read(status);
    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    const std::string all = runtime.Output();
    // The first reading comes half a second after the link; the bound that
    // held the restored state without it was ten seconds.
    const int linked = LineSecond(all, "Communication established : station PLC1");
    const int off = LineSecond(all, "ALARM OFF : Feed pump running");
    ASSERT_TRUE(linked >= 0 && off >= 0) << all;
    EXPECT_LE((off - linked + 86400) % 86400, 5) << all;
    EXPECT_EQ(all.find("ALARM ON : Feed pump running"), std::string::npos) << all;
    EXPECT_EQ(all.find("ERROR: AddressSanitizer"), std::string::npos) << all;
    fs::remove_all(root);
}

}  // namespace
