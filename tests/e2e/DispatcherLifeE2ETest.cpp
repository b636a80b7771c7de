// The stand-in alarm dispatcher ends with the process that started it: a
// runtime killed (SIGKILL) or ended at once by a second stop request cannot
// close its queue, and the dispatcher would serve it for ever. One that did
// not (hung) is ended by the next runtime of its data root, which starts its
// own. While the sample runs, every alarm record reaches a dispatcher or is
// kept for the next one: with the dispatcher killed, hung, or the runtime's
// process group sent a Ctrl+C, and over a restart under another instance
// name.
#include "platform/platform.h"

#include "tests/common/ChildProcess.h"

#include <gtest/gtest.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"

#include <csignal>
#include <fstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

using namespace e2e;

// True while the process runs (a zombie has ended).
bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Whether the process is stopped by a signal: a SIGSTOP takes effect
// after kill() returns, and until then the process may go on writing.
bool Stopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

TEST(DispatcherLifeE2ETest, TheDispatcherEndsWhenTheProcessThatStartedItIsKilled) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const fs::path root = fs::temp_directory_path() / ("shmi_e2e_dispatcher_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string queue = "DispatcherLife_" + std::to_string(getpid());
    // A shell stands for the runtime: it starts the dispatcher, names its
    // process and waits.
    // The dispatcher writes to a file of its own: the shell's output ends
    // with the shell.
    const fs::path log = root / "dispatcher.txt";
    RuntimeProcess starter(
        root, std::vector<std::string>{
                  "/bin/sh", "-c", "\"$0\" --out \"$1\" --queue \"$2\" >\"$3\" 2>&1 & echo started=$!; wait",
                  (bin / "Dispatcher").string(), (root / "records.txt").string(), queue, log.string()});
    const auto logText = [&] {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(WaitUntil([&] { return logText().find("Dispatcher: serving") != std::string::npos; }, 30s))
        << logText();
    ASSERT_TRUE(starter.WaitFor("started=", 10s)) << starter.Output();
    const std::string out = starter.Output();
    const size_t at = out.find("started=");
    ASSERT_NE(at, std::string::npos) << out;
    const pid_t dispatcher = static_cast<pid_t>(std::stol(out.substr(at + 8)));
    ASSERT_TRUE(Running(dispatcher));
    // Not reaped here: the reader of its output would wait for a dispatcher
    // that runs on; the dispatcher has a new parent from the kill on.
    starter.Signal(SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return !Running(dispatcher); }, 10s)) << "the dispatcher " << dispatcher << " runs on";
    if (Running(dispatcher)) kill(dispatcher, SIGKILL);
    fs::remove_all(root);
}

// A dispatcher of the data root that hangs (stopped: it cannot see its
// starter go), whose starter was killed: the Plant's runtime on that root
// ends it when it first needs the queue, and its own dispatcher serves the
// root. This process takes the orphan in (a subreaper), so that it stays
// stopped and is reaped here.
TEST(DispatcherLifeE2ETest, ARuntimeEndsADispatcherLeftByAnEndedOneAndStartsItsOwn) {
    ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const fs::path root = fs::temp_directory_path() / ("shmi_e2e_stale_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Plant");
    fs::create_directory_symlink(bin / "DRIVERS", root / "DRIVERS");
    fs::copy(fs::path(SHMI_SAMPLES) / "Plant", root / "Plant", fs::copy_options::recursive);
    testutil::MoveNetworkPort(root / "Plant");
    const fs::path log = root / "old.txt";
    // The starter's object lives to the end: its process group, which the
    // dispatcher shares, is killed with it.
    RuntimeProcess starter(root, std::vector<std::string>{
                                     "/bin/sh", "-c", "\"$0\" --out \"$1\" >\"$2\" 2>&1 & echo started=$!; wait",
                                     (bin / "Dispatcher").string(), (root / "old-records.txt").string(), log.string()});
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::ifstream in(log);
            return std::string(std::istreambuf_iterator<char>(in), {}).find("serving") != std::string::npos;
        },
        30s));
    ASSERT_TRUE(starter.WaitFor("started=", 10s)) << starter.Output();
    const std::string out = starter.Output();
    const pid_t old = static_cast<pid_t>(std::stol(out.substr(out.find("started=") + 8)));
    kill(old, SIGSTOP);
    starter.Signal(SIGKILL);
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::ifstream stat("/proc/" + std::to_string(old) + "/stat");
            std::string line;
            std::getline(stat, line);
            return line.find(") T " + std::to_string(getpid()) + " ") != std::string::npos;
        },
        10s));

    const std::string port = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    {
        RuntimeProcess runtime(root, "\\Plant\\Plant.hmiprj");
        unsetenv("SHMI_MPI_PORT");
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        EXPECT_TRUE(runtime.WaitFor("was ended", 90s)) << runtime.Explain();
        EXPECT_TRUE(runtime.WaitFor("Dispatcher: serving", 60s)) << runtime.Output();
        EXPECT_TRUE(WaitUntil([&] { return !Running(old); }, 10s)) << runtime.Output();
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    }
    if (Running(old)) kill(old, SIGKILL);
    waitpid(old, nullptr, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    fs::remove_all(root);
}

// ---- Every record sent or kept ----------------------------------------------------------

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The output without the alarm lines, for a failure's message.
std::string Notes(const std::string& output) {
    std::istringstream in(output);
    std::string notes;
    for (std::string line; std::getline(in, line);)
        if (line.find("ALARM ") == std::string::npos && line.find("MESSAGE ") == std::string::npos)
            notes += line + "\n";
    return notes;
}

using testproc::ChildNamed;

// The sample on a data root of its own against the stand-in MPI service,
// whose pump starts and stops every second: each ALARM ON of the pump is
// one SMS dispatch, whose user record is counted in the dispatchers'
// records and in the kept file.
class DispatcherRecordsE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("shmi_e2e_records_" + std::to_string(getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "Plant");
        fs::create_directory_symlink(m_bin / "DRIVERS", m_root / "DRIVERS");
        fs::copy(fs::path(SHMI_SAMPLES) / "Plant", m_root / "Plant", fs::copy_options::recursive);
        testutil::MoveNetworkPort(m_root / "Plant");
        m_port = std::to_string(testutil::FreeTcpPort());
        m_mpi = std::make_unique<RuntimeProcess>(
            m_bin, std::vector<std::string>{(m_bin / "MpiService").string(), "--port", m_port, "--simulate"});
        ASSERT_TRUE(m_mpi->WaitFor("MpiService", 30s)) << m_mpi->Output();
    }
    void TearDown() override {
        m_mpi.reset();
        fs::remove_all(m_root);
    }
    std::unique_ptr<RuntimeProcess> Start(const std::string& instance) {
        auto runtime = std::make_unique<RuntimeProcess>(
            m_root, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\Plant\\Plant.hmiprj"},
            std::vector<std::string>{"SHMI_MPI_PORT=" + m_port, "SHMI_INSTANCE_MUTEX=" + instance});
        EXPECT_TRUE(runtime->WaitFor("Project running: Plant.hmiprj", 120s)) << runtime->Explain();
        return runtime;
    }
    // The ON dispatches the runtime made so far, and those that reached a
    // dispatcher or the kept file.
    static size_t Dispatched(const std::string& output) { return Count(output, "ALARM ON : Feed pump running"); }
    size_t Sent() const { return Count(Read(m_root / "DispatcherRecords.txt"), kOnRecord); }
    size_t Kept() const { return Count(Read(m_root / "AlrmDsptchMessages.kept"), kOnRecord); }
    // Waits until the dispatcher started by the runtime serves: its process.
    pid_t ServingDispatcher(RuntimeProcess& runtime, size_t sent) {
        pid_t pid = 0;
        EXPECT_TRUE(WaitUntil(
            [&] {
                pid = ChildNamed(runtime.Pid(), "Dispatcher");
                return pid != 0 && Sent() > sent;
            },
            90s))
            << Notes(runtime.Output()) << Read(m_root / "DispatcherRecords.txt");
        return pid;
    }
    // Waits for more ON dispatches, then for each of them to reach a
    // dispatcher.
    void ExpectEveryDispatchSent(RuntimeProcess& runtime, size_t more) {
        const size_t before = Dispatched(runtime.Output());
        ASSERT_TRUE(WaitUntil([&] { return Dispatched(runtime.Output()) >= before + more; }, 60s)) << runtime.Output();
        const size_t made = Dispatched(runtime.Output());
        EXPECT_TRUE(WaitUntil([&] { return Sent() + Kept() >= made; }, 60s))
            << Sent() << " + " << Kept() << " of " << made << "\n"
            << Notes(runtime.Output());
    }
    // Stops the runtime with SIGTERM; its dispatcher goes with it.
    void Stop(RuntimeProcess& runtime) {
        const pid_t dispatcher = ChildNamed(runtime.Pid(), "Dispatcher");
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        if (dispatcher) {
            EXPECT_TRUE(WaitUntil([&] { return !Running(dispatcher); }, 20s));
        }
    }

    static constexpr const char* kOnRecord = "sms|Plant ALARM ON Feed pump running|2|Operators|Operators|";
    const fs::path m_bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    fs::path m_root;
    std::string m_port;
    std::unique_ptr<RuntimeProcess> m_mpi;
};

// Killed while the runtime runs: the runtime notices, keeps what it had not
// read and starts another, which gets those records first.
TEST_F(DispatcherRecordsE2ETest, AKilledDispatcherIsStartedAgainAndLosesNoRecord) {
    auto runtime = Start("DispatcherKilled" + std::to_string(getpid()));
    const pid_t first = ServingDispatcher(*runtime, 0);
    ASSERT_NE(first, 0);
    kill(first, SIGKILL);
    ASSERT_TRUE(runtime->WaitFor(
        "Dispatcher Alarm : the alarm dispatcher (process " + std::to_string(first) + ") has ended", 30s))
        << runtime->Output();
    const pid_t second = ServingDispatcher(*runtime, Sent());
    EXPECT_NE(second, first);
    ExpectEveryDispatchSent(*runtime, 3);
    Stop(*runtime);
    EXPECT_EQ(Sent() + Kept(), Dispatched(runtime->Output())) << Notes(runtime->Output());
}

// Hung (stopped) while the runtime runs: after the bound the runtime ends it,
// keeps what it had not read and starts another.
TEST_F(DispatcherRecordsE2ETest, AHungDispatcherIsEndedAndStartedAgainAndLosesNoRecord) {
    auto runtime = Start("DispatcherHung" + std::to_string(getpid()));
    const pid_t first = ServingDispatcher(*runtime, 0);
    ASSERT_NE(first, 0);
    kill(first, SIGSTOP);
    // Ended by the watch of its queue, or (stopped inside one of the queue's
    // locks) by the watch of the queue call it holds.
    const std::string ended = "Dispatcher Alarm : the alarm dispatcher (process " + std::to_string(first) + ") has ";
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string output = runtime->Output();
            return output.find(ended + "read nothing for 10.0 s and was ended") != std::string::npos ||
                   output.find(ended + "held its queue for") != std::string::npos;
        },
        90s))
        << Notes(runtime->Output());
    EXPECT_TRUE(WaitUntil([&] { return !Running(first); }, 10s));
    const pid_t second = ServingDispatcher(*runtime, Sent());
    EXPECT_NE(second, first);
    ExpectEveryDispatchSent(*runtime, 3);
    Stop(*runtime);
    EXPECT_EQ(Sent() + Kept(), Dispatched(runtime->Output())) << Notes(runtime->Output());
}

// A long run keeps the record file within its bound: the sample's pump alarm
// writes about a megabyte an hour, which the file took for ever. Here the
// bound is 2000 bytes: the full file moves aside (".1") and begins again,
// every record whole, the newest in the file.
TEST_F(DispatcherRecordsE2ETest, TheRecordFileKeepsItsNewestRecordsWithinItsBound) {
    const fs::path file = m_root / "DispatcherRecords.txt";
    const fs::path aside = m_root / "DispatcherRecords.txt.1";
    setenv("SHMI_DISPATCHER_RECORDS_MAX", "2000", 1);
    auto runtime = Start("DispatcherBound" + std::to_string(getpid()));
    unsetenv("SHMI_DISPATCHER_RECORDS_MAX");
    ASSERT_NE(ServingDispatcher(*runtime, 0), 0);
    // Turned twice: the file aside is the later turn's (the pump's records
    // repeat, so the file is known by its inode, not its text).
    const auto inode = [&] {
        struct stat s {};
        return stat(aside.c_str(), &s) == 0 ? s.st_ino : ino_t(0);
    };
    ino_t first = 0;
    ASSERT_TRUE(WaitUntil([&] { return (first = inode()) != 0; }, 90s)) << Notes(runtime->Output());
    ASSERT_TRUE(WaitUntil([&] { return inode() != 0 && inode() != first; }, 90s)) << Notes(runtime->Output());
    Stop(*runtime);
    for (const fs::path& f : {file, aside}) {
        EXPECT_LE(fs::file_size(f), 2000u) << f;
        std::istringstream in(Read(f));
        for (std::string line; std::getline(in, line);)
            EXPECT_TRUE(line.size() > 2 && line.compare(line.size() - 2, 2, "|0") == 0) << f << ": " << line;
    }
    EXPECT_GT(Sent(), 0u);
}

// A Ctrl+C in the runtime's terminal goes to its process group: the
// dispatcher has a group of its own, so it is not ended with the runtime
// but by it, after the stop's last dispatch, which it records.
TEST_F(DispatcherRecordsE2ETest, ACtrlCToTheRuntimesGroupLeavesTheDispatcherToTheStop) {
    auto runtime = Start("DispatcherCtrlC" + std::to_string(getpid()));
    const pid_t dispatcher = ServingDispatcher(*runtime, 0);
    ASSERT_NE(dispatcher, 0);
    EXPECT_NE(getpgid(dispatcher), getpgid(runtime->Pid()));
    ExpectEveryDispatchSent(*runtime, 2);
    kill(-getpgid(runtime->Pid()), SIGINT);
    EXPECT_EQ(runtime->WaitExit(120s), 0) << runtime->Output();
    EXPECT_TRUE(WaitUntil([&] { return !Running(dispatcher); }, 20s));
    const std::string output = runtime->Output();
    EXPECT_EQ(output.find("The Alarm dispatcher returned the error"), std::string::npos) << output;
    EXPECT_EQ(Sent() + Kept(), Dispatched(output)) << Notes(output);
}

// A screen script sends a message too long for the dispatcher's queue at
// every start: the call answers False with one line that names it, and
// every alarm is still dispatched, on two starts of one data root (nothing
// the first start kept holds the second).
TEST_F(DispatcherRecordsE2ETest, AMessageTooLongForTheQueueHoldsNoAlarmOnTwoStarts) {
    {
        const fs::path main = m_root / "Plant" / "RESOURCES" / "Plant" / "Main.hmiscr";
        std::string text = Read(main);
        const size_t list = text.find("<ListSynopticDraw>");
        ASSERT_NE(list, std::string::npos);
        text.insert(list, "<ScriptCode>Sub SynopticLoading()\n  Debug.Print \"Shift report answered \" &amp; "
                          "SendDispatcherMessage(\"sms\", \"Shift report \" &amp; Space(40000), \"Operators\", 1)\n"
                          "End Sub</ScriptCode>\n  ");
        std::ofstream(main, std::ios::binary) << text;
    }
    size_t dispatched = 0;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        auto runtime = Start("DispatcherLong" + std::to_string(run) + "_" + std::to_string(getpid()));
        EXPECT_TRUE(runtime->WaitFor("Shift report answered False", 60s)) << Notes(runtime->Output());
        ServingDispatcher(*runtime, Sent());
        ExpectEveryDispatchSent(*runtime, 3);
        Stop(*runtime);
        const std::string output = runtime->Output();
        dispatched += Dispatched(output);
        EXPECT_EQ(Count(output, "is longer than the alarm dispatcher's queue takes"), 1u) << Notes(output);
        EXPECT_EQ(output.find("The Alarm dispatcher returned the error"), std::string::npos) << Notes(output);
        EXPECT_EQ(output.find("Shift report " + std::string(100, ' ')), std::string::npos);
        EXPECT_EQ(Sent() + Kept(), dispatched) << Notes(output);
        EXPECT_EQ(Read(m_root / "DispatcherRecords.txt").find("Shift report"), std::string::npos);
    }
}

// A stop while the dispatcher hangs keeps what it had not read in the data
// root; the next start, under another instance name (whose queue has
// another name), sends it first.
TEST_F(DispatcherRecordsE2ETest, RecordsKeptAtAStopReachTheDispatcherOfAStartUnderAnotherInstanceName) {
    std::string first;
    {
        auto runtime = Start("DispatcherKeptA" + std::to_string(getpid()));
        const pid_t dispatcher = ServingDispatcher(*runtime, 0);
        ASSERT_NE(dispatcher, 0);
        kill(dispatcher, SIGSTOP);
        ASSERT_TRUE(WaitUntil([&] { return Stopped(dispatcher); }, 10s));
        // Stopped, it records nothing more: every dispatch beyond what it
        // recorded waits unread in its queue. Two of them, the stop before
        // the bound. The records count what it read, not the runtime's
        // lines: those reach the output through a reader of their own and
        // may come after the record of their dispatch.
        const size_t sent = Sent();
        ASSERT_TRUE(WaitUntil([&] { return Dispatched(runtime->Output()) >= sent + 2; }, 60s)) << runtime->Output();
        // Within the stall bound (10 s), or the runtime ends this one and
        // starts another, which sends them.
        EXPECT_EQ(Sent(), sent) << Notes(runtime->Output());
        // The stop gives it its delivery time (2 s), then ends it without
        // waiting again for a process just seen not to read.
        Stop(*runtime);
        first = runtime->Output();
        EXPECT_NE(first.find("does not read and was ended at the stop"), std::string::npos) << first;
        EXPECT_NE(first.find("the stop came before the alarm dispatcher had read everything"), std::string::npos)
            << first;
        EXPECT_GE(Kept(), 2u) << first;
        EXPECT_EQ(Sent() + Kept(), Dispatched(first)) << Notes(first);
    }
    const size_t kept = Kept();
    auto runtime = Start("DispatcherKeptB" + std::to_string(getpid()));
    ServingDispatcher(*runtime, Sent());
    EXPECT_TRUE(runtime->WaitFor("kept alarm dispatcher records have been sent", 60s)) << runtime->Output();
    EXPECT_TRUE(WaitUntil([&] { return Kept() == 0; }, 30s));
    Stop(*runtime);
    EXPECT_GE(Sent(), kept);
    EXPECT_EQ(Sent() + Kept(), Dispatched(first) + Dispatched(runtime->Output())) << Notes(runtime->Output());
}

}  // namespace
