// Tests of CreateProcessW, waiting on a process, exit codes and termination,
// with the host's shell and this test program as children.
#include "platform/platform.h"

#include "platform/win32/HostProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Run only as a child of ProcessTest.ArgumentsReachTheChild: succeeds when the
// arguments arrived split as written.
TEST(ProcessChild, DISABLED_ExitSeven) { std::exit(7); }

class ProcessTest : public ::testing::Test {
protected:
    // Rooted Windows paths name host paths from "/".
    void SetUp() override { plat::SetDataRoot("/"); }
    void TearDown() override { plat::SetDataRoot(""); }

    // Starts the program and waits for its end; the exit code, or -1 when it
    // did not start.
    static long long Run(const char16_t* app, const char16_t* line) {
        std::u16string buf = line ? line : u"";
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(app, line ? buf.data() : nullptr, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                            nullptr, nullptr, &pi))
            return -1;
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 60000));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hThread, 0));
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return code;
    }
};

TEST_F(ProcessTest, ExitCodesOfTheShell) {
    struct Case {
        const char* name;
        const char16_t* app;
        const char16_t* line;
        long long code;
    } cases[] = {
        {"program in the line", nullptr, u"\\bin\\sh -c \"exit 3\"", 3},
        {"application name with arguments only", u"\\bin\\sh", u"-c \"exit 5\"", 5},
        {"exe name stands for the file without extension", u"\\BIN\\sh.exe", u"-c \"exit 0\"", 0},
        {"forward slashes", nullptr, u"/bin/sh -c \"exit 42\"", 42},
        {"a signal without TerminateProcess", nullptr, u"/bin/sh -c \"kill -9 $$\"", 128 + 9},
    };
    for (const Case& c : cases) EXPECT_EQ(c.code, Run(c.app, c.line)) << c.name;
}

TEST_F(ProcessTest, ArgumentsReachTheChild) {
    char16_t self[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_GT(n, 0u);
    // The test program as a Windows path with ".exe", from the root "/".
    std::u16string program = std::u16string(self, n) + u".exe";
    for (char16_t& ch : program)
        if (ch == u'/') ch = u'\\';
    const std::u16string args = u"--gtest_also_run_disabled_tests \"--gtest_filter=ProcessChild.DISABLED_ExitSeven\"";
    EXPECT_EQ(7, Run(program.c_str(), args.c_str()));
}

TEST_F(ProcessTest, TimeOutThenTerminate) {
    // exec: the shell must not leave a grandchild holding the test's output open.
    std::u16string line = u"\\bin\\sh -c \"exec sleep 60\"";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    EXPECT_NE(0u, pi.dwProcessId);
    EXPECT_EQ(pi.dwProcessId, GetProcessId(pi.hProcess));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(pi.hProcess, 20));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(DWORD(STILL_ACTIVE), code);

    EXPECT_TRUE(TerminateProcess(pi.hProcess, 1234));
    HANDLE both[] = {pi.hProcess, pi.hThread};
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, TRUE, 60000));
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(1234u, code);
    SetLastError(0);
    EXPECT_FALSE(TerminateProcess(pi.hProcess, 1)) << "already ended";
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST_F(ProcessTest, HandlesClosedWhileTheChildRuns) {
    const size_t before = plat::OpenHandleCount();
    std::u16string line = u"\\bin\\sh -c \"exit 0\"";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    EXPECT_TRUE(CloseHandle(pi.hThread));
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    EXPECT_EQ(before, plat::OpenHandleCount());
}

TEST_F(ProcessTest, Failures) {
    struct Case {
        const char* name;
        const char16_t* app;
        const char16_t* line;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {"missing program", nullptr, u"\\no\\such\\program.exe -x", 0, ERROR_FILE_NOT_FOUND},
        {"a folder is no program", u"\\bin", nullptr, 0, ERROR_FILE_NOT_FOUND},
        {"empty line", nullptr, u"", 0, ERROR_INVALID_PARAMETER},
        {"no line and no name", nullptr, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"suspended start is not supported", u"\\bin\\sh", nullptr, 0x4, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        std::u16string buf = c.line ? c.line : u"";
        PROCESS_INFORMATION pi{};
        SetLastError(0);
        EXPECT_FALSE(CreateProcessW(c.app, c.line ? buf.data() : nullptr, nullptr, nullptr, FALSE, c.flags, nullptr,
                                    nullptr, nullptr, &pi))
            << c.name;
        EXPECT_EQ(c.error, GetLastError()) << c.name;
    }

    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD code = 0;
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeProcess(event, &code)) << "not a process";
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_FALSE(TerminateProcess(event, 1));
    EXPECT_EQ(0u, GetProcessId(event));
    CloseHandle(event);
}

// A program with a console of its own leads a process group of its own, so
// that a Ctrl+C to this program's group does not reach it; without the flag
// it shares this group. Both roads in: a Windows path and a host path.
TEST_F(ProcessTest, ANewConsoleIsAProcessGroupOfItsOwn) {
    struct Case {
        const char* name;
        bool host;
        DWORD flags;
        bool ownGroup;
    } cases[] = {
        {"new console", false, CREATE_NEW_CONSOLE, true},
        {"no flag", false, 0, false},
        {"host path, new console", true, CREATE_NEW_CONSOLE, true},
        {"host path, no flag", true, 0, false},
    };
    for (const Case& c : cases) {
        std::u16string line = u"-c \"sleep 30\"";
        PROCESS_INFORMATION pi{};
        const BOOL started = c.host ? plat::CreateHostProcess("/bin/sh", line.data(), &pi, c.flags)
                                    : CreateProcessW(u"\\bin\\sh", line.data(), nullptr, nullptr, FALSE, c.flags,
                                                     nullptr, nullptr, nullptr, &pi);
        ASSERT_TRUE(started) << c.name;
        const pid_t pid = pid_t(GetProcessId(pi.hProcess));
        EXPECT_EQ(getpgid(pid) == pid, c.ownGroup) << c.name;
        EXPECT_EQ(getpgid(pid) == getpgrp(), !c.ownGroup) << c.name;
        EXPECT_TRUE(TerminateProcess(pi.hProcess, 1));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 10000));
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

}  // namespace
