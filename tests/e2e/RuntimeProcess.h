// A program of the system started for an end-to-end test, headless, with
// its standard output and error collected; by default the runtime on a
// project below the data root.
#pragma once

#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/ProjectPorts.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef SHMI_BUILT_RUNTIME_EXE
// The build's folder of the runtime and its helper programs; the walks keep
// their captures there for a look.
inline fs::path BuildFolder() { return fs::path(SHMI_BUILT_RUNTIME_EXE).parent_path(); }

// The runtime as this test process's own program folder holds it: a folder
// below the machine's temporary one with links to the build's programs,
// plug-ins, drivers and templates. Tests run side by side, each in a process
// of its own; a runtime whose data root is this folder writes what it keeps
// beside its projects (registry.xml, Temp, the image cache, the
// dispatcher's records and kept messages) where no other test does, and
// keys its machine-wide names (queues, shared memory) by a root of its own.
// A program started through a link is still the build's and finds its own
// files beside the real one. The folder goes at the end of a run without a
// failure; after one it stays for a look.
inline const char* OwnRuntimeExe() {
    static const std::string exe = [] {
        const fs::path built(SHMI_BUILT_RUNTIME_EXE);
        static const fs::path folder = fs::temp_directory_path() / ("shmi_tests_" + std::to_string(getpid()));
        std::error_code error;
        fs::remove_all(folder, error);
        fs::create_directories(folder);
        for (const auto& e : fs::directory_iterator(built.parent_path(), error)) {
            const std::string name = e.path().filename().string();
            const bool program =
                e.is_regular_file() && ((e.status().permissions() & fs::perms::owner_exec) != fs::perms::none ||
                                        e.path().extension() == ".so");
            if (program || (e.is_directory() && (name == "DRIVERS" || name == "XAML")))
                fs::create_symlink(e.path(), folder / name, error);
        }
        std::atexit([] {
            std::error_code ignored;
            if (!::testing::UnitTest::GetInstance()->Failed()) fs::remove_all(folder, ignored);
        });
        return (folder / built.filename()).string();
    }();
    return exe.c_str();
}
// The runtime the tests start, and with it (its folder) their data root.
#define SHMI_RUNTIME_EXE ::e2e::OwnRuntimeExe()
#endif

#ifdef SHMI_SAMPLES
// A fresh copy of the sample Plant at root/folder/Plant, its network
// services on a port of the run's own; the copy's project folder.
inline fs::path CopyPlant(const fs::path& root, const std::string& folder) {
    const fs::path project = root / folder / "Plant";
    fs::remove_all(root / folder);
    fs::create_directories(project);
    fs::copy(fs::path(SHMI_SAMPLES) / "Plant", project, fs::copy_options::recursive);
    testutil::MoveNetworkPort(project);
    return project;
}
#endif

// A file's whole content; empty when it cannot be read.
inline std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A started runtime with its standard error collected line by line.
class RuntimeProcess {
public:
    RuntimeProcess(const fs::path& root, const std::string& project)
        : RuntimeProcess(root, std::vector<std::string>{SHMI_RUNTIME_EXE, project}) {}
    // Any program: argv[0] is its path. extraEnv entries ("NAME=value") are
    // added in place of the same names of this process's environment; one
    // naming SHMI_DISPLAY takes the place of the headless display.
    RuntimeProcess(const fs::path& root, std::vector<std::string> argv, const std::vector<std::string>& extraEnv = {}) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
#ifdef SHMI_BUILT_RUNTIME_EXE
        // It works in this test process's program folder: what a program
        // writes to its working folder (a driver's default log, "log_N.txt"
        // when "log.txt" is there) stays out of the build's folder, which
        // every run shares, and out of the data root, which tests look at.
        const std::string working = fs::path(OwnRuntimeExe()).parent_path().string();
        posix_spawn_file_actions_addchdir_np(&actions, working.c_str());
#endif
        std::vector<std::string> env;
        std::vector<std::string> replaced{"SHMI_ROOT=", "SHMI_DISPLAY="};
        for (const std::string& entry : extraEnv) replaced.push_back(entry.substr(0, entry.find('=') + 1));
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            bool keep = true;
            for (const std::string& name : replaced) keep = keep && entry.rfind(name, 0) != 0;
            if (keep) env.push_back(entry);
        }
        env.push_back("SHMI_ROOT=" + root.string());
        bool display = false;
        for (const std::string& entry : extraEnv) {
            env.push_back(entry);
            if (entry.rfind("SHMI_DISPLAY=", 0) == 0) display = true;
        }
        if (!display) env.push_back("SHMI_DISPLAY=headless");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        // A process group of its own, killed whole at the end. The alarm
        // dispatcher the runtime starts has one of its own (as with a
        // console of its own) and shares the output pipe: it ends when the
        // runtime is gone.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&m_pid, argv[0].c_str(), &actions, &attributes, args.data(), envp.data()) != 0) m_pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        m_fd = pipeFds[0];
        m_reader = std::thread([this] { ReadOutput(); });
    }
    ~RuntimeProcess() {
        if (m_pid > 0 && !m_reaped) {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        } else if (m_pid > 0 && kill(m_pid, 0) != 0 && errno == ESRCH) {
            // What it left behind. Its group keeps the number reserved while
            // a member lives; a process of that number is a reuse, whose
            // group is not ours.
            kill(-m_pid, SIGKILL);
        }
        if (m_reader.joinable()) m_reader.join();
        if (m_fd >= 0) close(m_fd);
    }
    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Waits until the output holds the text; false after the time-out.
    bool WaitFor(const std::string& text, std::chrono::seconds timeout) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_output.find(text) != std::string::npos || m_eof; }) &&
               m_output.find(text) != std::string::npos;
    }
    // The exit status once the process ended, -1 after the time-out; with
    // readToEnd the output is then read to its end, which a program it
    // started and left running (a restart) holds open.
    int WaitExit(std::chrono::seconds timeout, bool readToEnd = true) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                if (readToEnd && m_reader.joinable()) m_reader.join();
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
    // For a failed wait: the output and, while the process lives, where its
    // threads stand (gdb, when installed), so that a start that hangs
    // before its first line still says where.
    std::string Explain() {
        std::string text = Output();
        if (m_pid <= 0 || m_reaped || kill(m_pid, 0) != 0) return text;
        const std::string command =
            "timeout 60 gdb -batch -nx -p " + std::to_string(m_pid) + " -ex 'thread apply all bt 25' 2>&1";
        text += "\n--- threads of process " + std::to_string(m_pid) + " ---\n";
        if (FILE* gdb = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, gdb)) > 0;) text.append(buffer, n);
            pclose(gdb);
        }
        return text;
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

// The lines of a runtime's output that tell of a fault, without the page
// and time in front of them. The sample's network server listens on a fixed
// port, which another run of a sample on the machine may hold at the time
// ("Exception 10048", address in use): that line tells of the machine, not
// of the start, and is left out.
inline std::set<std::string> ErrorLines(const std::string& output) {
    static const std::regex stamp(R"(^[A-Za-z ]+: \d+/\d+/\d+ \d+:\d+:\d+ [AP]M )");
    std::set<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        bool fault = false;
        for (const char* word : {"rror", "annot", "ailed", "not valid", "damaged", "AddressSanitizer"})
            fault = fault || line.find(word) != std::string::npos;
        if (fault && line.find("Exception 10048") == std::string::npos)
            lines.insert(std::regex_replace(line, stamp, ""));
    }
    return lines;
}

// The fault lines of a later start that the first did not have.
inline std::string NewErrorLines(const std::string& first, const std::string& later) {
    const std::set<std::string> before = ErrorLines(first);
    std::string added;
    for (const std::string& line : ErrorLines(later))
        if (!before.count(line)) added += line + "\n";
    return added;
}

}  // namespace e2e
