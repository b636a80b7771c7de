// Child processes on posix_spawn. A reaper thread per child waits for its end
// and signals the process object under the wait lock, so WaitForSingleObject
// and WaitForMultipleObjects treat a process like any other object.
#include "platform/platform.h"

#include "platform/win32/CommandLine.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Process.h"
#include "platform/win32/Shortcut.h"
#include "platform/win32/HostProcess.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace plat {
namespace {

class ProcessObject final : public Waitable {
public:
    explicit ProcessObject(pid_t pid) : m_pid(pid) {}
    const char* KindName() const override { return "Process"; }
    bool IsSignaledFor(DWORD) override { return m_ended; }
    bool Acquire(DWORD) override { return false; }

    pid_t Pid() const { return m_pid; }
    // Under WaitLock().
    bool Ended() const { return m_ended; }
    DWORD ExitCode() const { return m_exitCode; }
    void SetTerminateCode(UINT code) {
        m_terminateCode = code;
        m_terminated = true;
    }

    void Reap() {
        int status = 0;
        pid_t r;
        do r = waitpid(m_pid, &status, 0);
        while (r < 0 && errno == EINTR);
        std::lock_guard<std::mutex> guard(WaitLock());
        if (r == m_pid && WIFEXITED(status))
            m_exitCode = DWORD(WEXITSTATUS(status));
        else if (r == m_pid && WIFSIGNALED(status))
            m_exitCode = m_terminated ? m_terminateCode : DWORD(128 + WTERMSIG(status));
        else
            m_exitCode = DWORD(-1);
        m_ended = true;
        NotifyWaiters();
    }

private:
    pid_t m_pid;
    bool m_ended = false;
    bool m_terminated = false;
    UINT m_terminateCode = 0;
    DWORD m_exitCode = STILL_ACTIVE;
};

bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

BOOL SpawnProgram(const std::string& host, const std::vector<std::u16string>& args, DWORD creationFlags,
                  LPPROCESS_INFORMATION lpProcessInformation);

// The arguments of a line that holds no program name.
std::vector<std::u16string> SplitArguments(const char16_t* line) {
    std::vector<std::u16string> out;
    if (!line || !*line) return out;
    // The splitter reads its first token by the program-name rules; a stand-in
    // name keeps the real arguments on the argument rules.
    const std::u16string withName = std::u16string(u"x ") + line;
    int count = 0;
    LPWSTR* args = SplitCommandLine(withName.c_str(), &count);
    if (!args) return out;
    for (int i = 1; i < count; ++i) out.emplace_back(args[i]);
    FreeSplitCommandLine(args);
    return out;
}

}  // namespace

std::string MapProgramPath(std::u16string_view windowsPath) {
    // The program's own module outside the data root is named by its host
    // path (GetModuleFileNameW), which maps to nothing below the root: a
    // restart of the program itself still finds it.
    char own[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", own, sizeof own - 1);
    if (n > 0 && windowsPath == ToWindowsPath(std::string_view(own, size_t(n)))) return std::string(own, size_t(n));
    std::string host = MapPath(windowsPath);
    if (host.empty()) return host;
    if (windowsPath.size() > 4 && !IsFile(host)) {
        std::u16string ext(windowsPath.substr(windowsPath.size() - 4));
        for (char16_t& c : ext)
            if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        // Mapped again without the extension, so the name is still found
        // ignoring case.
        if (ext == u".exe") return MapPath(windowsPath.substr(0, windowsPath.size() - 4));
    }
    return host;
}

}  // namespace plat

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPVOID lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation) {
    if (!lpProcessInformation || (dwCreationFlags & 0x00000004 /* CREATE_SUSPENDED */) || lpEnvironment ||
        lpCurrentDirectory || lpStartupInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string program;
    std::vector<std::u16string> args;
    if (lpApplicationName && *lpApplicationName) {
        program = lpApplicationName;
        args = plat::SplitArguments(lpCommandLine);
    } else if (lpCommandLine && *lpCommandLine) {
        int count = 0;
        LPWSTR* all = SplitCommandLine(lpCommandLine, &count);
        if (!all || count < 1) {
            if (all) FreeSplitCommandLine(all);
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        program = all[0];
        for (int i = 1; i < count; ++i) args.emplace_back(all[i]);
        FreeSplitCommandLine(all);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    // A shortcut file runs the program it names, with its arguments first.
    auto isShortcut = [](const std::u16string& p) {
        if (p.size() <= 4) return false;
        std::u16string end = p.substr(p.size() - 4);
        for (char16_t& c : end)
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        return end == u".lnk";
    };
    if (isShortcut(program)) {
        const std::string file = plat::MapPath(program);
        std::u16string line;
        if (file.empty() || !plat::IsFile(file)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        int count = 0;
        LPWSTR* all = plat::ReadShortcutFile(file, line) ? SplitCommandLine(line.data(), &count) : nullptr;
        if (!all || count < 1) {
            if (all) FreeSplitCommandLine(all);
            SetLastError(ERROR_BAD_FORMAT);
            return FALSE;
        }
        program = all[0];
        std::vector<std::u16string> front;
        for (int i = 1; i < count; ++i) front.emplace_back(all[i]);
        FreeSplitCommandLine(all);
        args.insert(args.begin(), front.begin(), front.end());
    }
    const std::string host = plat::MapProgramPath(program);
    if (host.empty()) return FALSE;  // the mapping set the error
    return plat::SpawnProgram(host, args, dwCreationFlags, lpProcessInformation);
}

BOOL plat::CreateHostProcess(const std::string& host, LPWSTR commandLine, LPPROCESS_INFORMATION information,
                             DWORD creationFlags) {
    if (!information || (creationFlags & 0x00000004 /* CREATE_SUSPENDED */)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return SpawnProgram(host, plat::SplitArguments(commandLine), creationFlags, information);
}

namespace plat {
namespace {

BOOL SpawnProgram(const std::string& host, const std::vector<std::u16string>& args, DWORD creationFlags,
                  LPPROCESS_INFORMATION lpProcessInformation) {
    if (!plat::IsFile(host)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::vector<std::string> argv8{host};
    for (const std::u16string& a : args) argv8.push_back(plat::ToUtf8(a));
    std::vector<char*> argv;
    for (std::string& a : argv8) argv.push_back(a.data());
    argv.push_back(nullptr);

    // A program with a console of its own is in a process group of its own:
    // the stop keys of this program's terminal (Ctrl+C, the group's
    // signals) do not reach it, as they would not reach another console.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (creationFlags & CREATE_NEW_CONSOLE) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = 0;
    const int err = posix_spawn(&pid, host.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (err != 0) {
        SetLastError(plat::Win32ErrorFromErrno(err));
        return FALSE;
    }
    auto process = std::make_shared<plat::ProcessObject>(pid);
    // The reaper keeps the object alive until the child has ended, so closing
    // the handles early is safe; it blocks in waitpid only.
    std::thread([process] { process->Reap(); }).detach();
    lpProcessInformation->hProcess = plat::RegisterHandle(process);
    lpProcessInformation->hThread = plat::RegisterHandle(process);
    lpProcessInformation->dwProcessId = DWORD(pid);
    lpProcessInformation->dwThreadId = DWORD(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace
}  // namespace plat

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    auto process = plat::LookupHandleAs<plat::ProcessObject>(hProcess);
    if (!process) return FALSE;
    if (!lpExitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    *lpExitCode = process->ExitCode();
    return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
    auto process = plat::LookupHandleAs<plat::ProcessObject>(hProcess);
    if (!process) return FALSE;
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    if (process->Ended()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Until the reaper has run, the pid still names our unreaped child.
    process->SetTerminateCode(uExitCode);
    kill(process->Pid(), SIGKILL);
    return TRUE;
}

namespace plat {

bool IsProcessRunning(uint32_t pid) {
    if (pid == 0 || pid > uint32_t(INT32_MAX)) return false;
    if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || (line[close + 2] != 'Z' && line[close + 2] != 'X');
}

bool EndProgramProcess(uint32_t pid, std::string_view programName, DWORD waitMs) {
    if (!IsProcessRunning(pid) || pid == uint32_t(getpid())) return false;
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    std::string_view exe(target, size_t(n));
    if (exe.size() > 10 && exe.substr(exe.size() - 10) == " (deleted)") exe.remove_suffix(10);
    const size_t slash = exe.rfind('/');
    if (exe.substr(slash == std::string_view::npos ? 0 : slash + 1) != programName) return false;
    kill(pid_t(pid), SIGTERM);
    kill(pid_t(pid), SIGCONT);  // a stopped process takes the request too
    const DWORD start = GetTickCount();
    while (IsProcessRunning(pid) && GetTickCount() - start < waitMs) Sleep(20);
    if (IsProcessRunning(pid)) kill(pid_t(pid), SIGKILL);
    for (int i = 0; i < 50 && IsProcessRunning(pid); ++i) Sleep(20);
    return !IsProcessRunning(pid);
}

}  // namespace plat

DWORD GetProcessId(HANDLE hProcess) {
    auto process = plat::LookupHandleAs<plat::ProcessObject>(hProcess);
    return process ? DWORD(process->Pid()) : 0;
}
