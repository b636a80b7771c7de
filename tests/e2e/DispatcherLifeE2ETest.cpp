// The stand-in alarm dispatcher ends with the process that started it: a
// runtime killed (SIGKILL) or ended at once by a second stop request cannot
// close its queue, and the dispatcher would serve it for ever.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/e2e/RuntimeProcess.h"

#include <csignal>
#include <fstream>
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

}  // namespace
