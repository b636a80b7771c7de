// The stand-in alarm dispatcher ends with the process that started it: a
// runtime killed (SIGKILL) or ended at once by a second stop request cannot
// close its queue, and the dispatcher would serve it for ever. One that did
// not (hung) is ended by the next runtime of its data root, which starts its
// own.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/e2e/RuntimeProcess.h"

#include <csignal>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <iterator>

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

    const std::string port = std::to_string(20000 + (getpid() + 17) % 20000);
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    {
        RuntimeProcess runtime(root, "\\Plant\\Plant.hmiprj");
        unsetenv("SHMI_MPI_PORT");
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("was ended", 90s)) << runtime.Output();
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

}  // namespace
