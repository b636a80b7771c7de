// End-to-end test of the runtime program: the built SolvaneHMICE runs a small
// project with the test driver module headless, says that the project runs,
// keeps a second instance out, and stops cleanly on SIGTERM.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A started runtime with its standard error collected line by line.
class RuntimeProcess {
public:
    RuntimeProcess(const fs::path& root, const std::string& project) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("SHMI_ROOT=", 0) != 0 && entry.rfind("SHMI_DISPLAY=", 0) != 0) env.push_back(entry);
        }
        env.push_back("SHMI_ROOT=" + root.string());
        env.push_back("SHMI_DISPLAY=headless");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = SHMI_RUNTIME_EXE;
        std::string arg = project;
        char* argv[] = {exe.data(), arg.data(), nullptr};
        if (posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        m_fd = pipeFds[0];
        m_reader = std::thread([this] { ReadOutput(); });
    }
    ~RuntimeProcess() {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable()) m_reader.join();
        if (m_fd >= 0) close(m_fd);
    }
    bool Started() const { return m_pid > 0; }
    // Waits until the output holds the text; false after the time-out.
    bool WaitFor(const std::string& text, std::chrono::seconds timeout) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_output.find(text) != std::string::npos || m_eof; }) &&
               m_output.find(text) != std::string::npos;
    }
    // The exit status once the process ended, -1 after the time-out.
    int WaitExit(std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                if (m_reader.joinable()) m_reader.join();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::unique_lock guard(m_lock);
            m_changed.wait_for(guard, 100ms);
        }
        return -1;
    }
    void Signal(int signal) { kill(m_pid, signal); }
    std::string Output() {
        std::lock_guard guard(m_lock);
        return m_output;
    }

private:
    void ReadOutput() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            std::lock_guard guard(m_lock);
            if (n <= 0) {
                m_eof = true;
                m_changed.notify_all();
                return;
            }
            m_output.append(buffer, size_t(n));
            m_changed.notify_all();
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_reaped = false;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_output;
    bool m_eof = false;
};

class RuntimeE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("shmi_e2e_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "Plant");
        // The test driver module lives beside the test programs.
        const fs::path drivers = fs::path(SHMI_RUNTIME_EXE).parent_path().parent_path() / "tests" / "DRIVERS";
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

// One test, so no second runtime of this suite holds the instance lock at once.
TEST_F(RuntimeE2ETest, RunsHeadlessKeepsOneInstanceAndStopsOnSigterm) {
    RuntimeProcess runtime(m_root, "\\Plant\\Plant.hmiprj");
    ASSERT_TRUE(runtime.Started());
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Output();
    const std::string started = runtime.Output();
    EXPECT_NE(started.find("Reading Real Time DB settings..."), std::string::npos);
    EXPECT_NE(started.find("'TestDriver' has been started"), std::string::npos) << started;

    // A second start while the first runs ends at once, quietly.
    {
        RuntimeProcess second(m_root, "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(second.Started());
        EXPECT_EQ(second.WaitExit(120s), 1);
        EXPECT_EQ(second.Output().find("Project running"), std::string::npos);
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

} // namespace
