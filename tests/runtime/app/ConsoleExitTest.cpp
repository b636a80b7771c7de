// Tests of the console's stop events, each in a child process of its own
// (the signals are process-wide): the handlers run on the "console-ctrl"
// thread in the order the platform calls them, an unhandled event ends the
// process, and the runtime turns SIGTERM into a clean stop of its project.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/WdeDoc.h"
#include "platform/ui/DialogBox.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/SpawnSelf.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>

namespace {

namespace fs = std::filesystem;

struct Calls {
    std::mutex lock;
    std::vector<std::pair<char, DWORD>> events;  // which handler, which event
    DWORD thread = 0;
    std::string threadName;
};
Calls g_calls;
HANDLE g_called = nullptr;
DWORD g_mainThread = 0;

void Record(char who, DWORD event) {
    std::lock_guard guard(g_calls.lock);
    g_calls.events.emplace_back(who, event);
    g_calls.thread = GetCurrentThreadId();
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    g_calls.threadName = name;
}

BOOL WINAPI Declines(DWORD event) {
    Record('A', event);
    return FALSE;
}

BOOL WINAPI Handles(DWORD event) {
    Record('B', event);
    SetEvent(g_called);
    return TRUE;
}

// Handlers run on their own thread, the last added first; Ctrl+C can be
// ignored while the other events still arrive.
int HandlerChild() {
    g_mainThread = GetCurrentThreadId();
    g_called = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!SetConsoleCtrlHandler(&Declines, TRUE) || !SetConsoleCtrlHandler(&Handles, TRUE)) return 2;
    raise(SIGTERM);
    if (WaitForSingleObject(g_called, 10000) != WAIT_OBJECT_0) return 3;
    {
        std::lock_guard guard(g_calls.lock);
        if (g_calls.events != std::vector<std::pair<char, DWORD>>{{'B', CTRL_SHUTDOWN_EVENT}}) return 4;
        if (g_calls.thread == g_mainThread || g_calls.threadName != "console-ctrl") return 5;
        g_calls.events.clear();
    }
    SetConsoleCtrlHandler(nullptr, TRUE);
    raise(SIGINT);
    raise(SIGHUP);
    if (WaitForSingleObject(g_called, 10000) != WAIT_OBJECT_0) return 6;
    {
        std::lock_guard guard(g_calls.lock);
        if (g_calls.events != std::vector<std::pair<char, DWORD>>{{'B', CTRL_CLOSE_EVENT}}) return 7;
        g_calls.events.clear();
    }
    if (!SetConsoleCtrlHandler(&Handles, FALSE)) return 8;
    if (SetConsoleCtrlHandler(&Handles, FALSE)) return 9;  // removed already
    return 0;
}

// Every handler declines: the signal's own action ends the process.
int UnhandledChild() {
    if (!SetConsoleCtrlHandler(&Declines, TRUE)) return 2;
    raise(SIGTERM);
    Sleep(10000);
    return 3;
}

// The signal that ended a child of this test program, 0 when it exited.
int SpawnSelfAndGetSignal(const std::string& mode) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("APP_CONSOLE_CHILD=" + mode);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The runtime on a small project: SIGTERM during the run closes the main
// window, the close stops the project, and the loop ends with code 0.
int ProgramChild() {
    const std::string name = "app_" + std::to_string(getpid()) + "_console";
    const fs::path host = fs::path(plat::DataRoot()) / name;
    fs::create_directories(host);
    std::ofstream(host / "A.hmiprj") << apptest::Section("ProjectSettings", "");
    const CString project(plat::FromUtf8("\\" + name + "\\A.hmiprj"));
    int code = 0;
    {
        CKivXCEApp app;
        app.SetProgramPath(CString(plat::FromUtf8("\\" + name + "\\SolvaneHMICE")));
        app.SetInstanceMutexName(CString(plat::FromUtf8("shmi_console_" + std::to_string(getpid()))));
        app.SetInstanceManagerName(CString(plat::FromUtf8("shmi_console_m_" + std::to_string(getpid()))));
        app.InstallExitRequestHandler();
        app.SetCommandLine(project);
        if (!app.InitInstance()) {
            code = 20;
        } else {
            raise(SIGTERM);
            if (app.Run() != 0)
                code = 21;
            else if (app.GetDocument() != nullptr)
                code = 22;
        }
    }
    // The stop wrote the last-interaction file as a clean end.
    std::ifstream in(host / "LOGS" / "LastInteraction.xml");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (code == 0 && text.find("Active=\"0\"") == std::string::npos) code = 23;
    fs::remove_all(host);
    return code;
}

// The runtime with dialogs up when SIGTERM comes: the dialog on the screen
// and the two the code shows after it (a log-on asked again) end as
// cancelled, and the stop runs from the main loop, which ends with code 0.
// Without a way out of the dialogs the child runs until it is killed.
INT_PTR g_dialogResults[3] = {};
INT_PTR CALLBACK StopInDialog(HWND, UINT message, WPARAM, LPARAM l) {
    if (message == WM_INITDIALOG && l == 1) raise(SIGTERM);
    return message == WM_INITDIALOG;
}
void CALLBACK ShowDialogs(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    const std::vector<WORD> tpl = plat::BuildDialogTemplate(
        WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 120, 60, u"Log on", 8, u"MS Sans Serif",
        {{DWORD(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP), 10, 10, 100, 12, 100, u"Edit", u""}});
    HWND frame = static_cast<HWND>(GetGlobalData().m_pMainWnd);
    for (int i = 0; i < 3; ++i)
        g_dialogResults[i] = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(tpl.data()), frame,
                                                     &StopInDialog, i == 0 ? 1 : 0);
}
// The main thread held by a busy object when SIGTERM comes: the request is
// never taken, and the program ends on its own with code 1.
void CALLBACK StayBusy(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    raise(SIGTERM);
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 120000) Sleep(10);
}
int HeldChild(bool dialogs) {
    const std::string name = "app_" + std::to_string(getpid()) + "_held";
    const fs::path host = fs::path(plat::DataRoot()) / name;
    fs::create_directories(host);
    std::ofstream(host / "A.hmiprj") << apptest::Section("ProjectSettings", "");
    int code = 0;
    {
        CKivXCEApp app;
        app.SetProgramPath(CString(plat::FromUtf8("\\" + name + "\\SolvaneHMICE")));
        app.SetInstanceMutexName(CString(plat::FromUtf8("shmi_console_" + std::to_string(getpid()))));
        app.SetInstanceManagerName(CString(plat::FromUtf8("shmi_console_m_" + std::to_string(getpid()))));
        app.InstallExitRequestHandler();
        app.SetCommandLine(CString(plat::FromUtf8("\\" + name + "\\A.hmiprj")));
        if (!app.InitInstance()) {
            code = 20;
        } else {
            SetTimer(nullptr, 0, 10, dialogs ? &ShowDialogs : &StayBusy);
            if (app.Run() != 0) code = 21;
            for (INT_PTR r : g_dialogResults)
                if (code == 0 && r != IDCANCEL) code = 24;
        }
    }
    fs::remove_all(host);
    return code;
}

// SIGINT ignored by the parent (nohup, a script's "&") and sent at once:
// taken from the start, the request waits for the UI thread and then
// stops the program as any other.
int IgnoredAtStartChild() {
    signal(SIGINT, SIG_IGN);
    CKivXCEApp::CatchStopSignals();
    raise(SIGINT);
    const std::string name = "app_" + std::to_string(getpid()) + "_early";
    const fs::path host = fs::path(plat::DataRoot()) / name;
    fs::create_directories(host);
    std::ofstream(host / "A.hmiprj") << apptest::Section("ProjectSettings", "");
    int code = 0;
    {
        CKivXCEApp app;
        app.SetProgramPath(CString(plat::FromUtf8("\\" + name + "\\SolvaneHMICE")));
        app.SetInstanceMutexName(CString(plat::FromUtf8("shmi_console_" + std::to_string(getpid()))));
        app.SetInstanceManagerName(CString(plat::FromUtf8("shmi_console_m_" + std::to_string(getpid()))));
        app.InstallExitRequestHandler();
        app.SetCommandLine(CString(plat::FromUtf8("\\" + name + "\\A.hmiprj")));
        if (!app.InitInstance())
            code = 20;
        else if (app.Run() != 0)
            code = 21;
    }
    fs::remove_all(host);
    return code;
}

// Stop requests while the first is still being handled: one right after
// the first is the same request (the child goes on and ends with 5); one a
// moment later ends the process at once with code 1.
int RepeatedChild(bool later) {
    CKivXCEApp app;
    app.InstallExitRequestHandler();
    raise(SIGTERM);
    raise(SIGINT);
    Sleep(300);
    raise(SIGTERM);
    Sleep(200);
    if (!later) return 5;
    Sleep(1000);
    raise(SIGTERM);
    Sleep(10000);
    return 3;
}

// The exit code of a child of this test program, -2 when it was still
// running after the time-out (it is killed then), 128 + n for a signal.
int SpawnSelfWithin(const std::string& mode, DWORD timeoutMs) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("APP_CONSOLE_CHILD=" + mode);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (!testutil::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs, 20)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -2;
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

class ConsoleChild : public ::testing::Environment {
public:
    void SetUp() override {
        const char* mode = std::getenv("APP_CONSOLE_CHILD");
        if (!mode) return;
        if (std::strcmp(mode, "handlers") == 0) _exit(HandlerChild());
        if (std::strcmp(mode, "unhandled") == 0) _exit(UnhandledChild());
        if (std::strcmp(mode, "program") == 0) _exit(ProgramChild());
        if (std::strcmp(mode, "ignored") == 0) _exit(IgnoredAtStartChild());
        if (std::strcmp(mode, "repeated") == 0) _exit(RepeatedChild(false));
        if (std::strcmp(mode, "later") == 0) _exit(RepeatedChild(true));
        if (std::strcmp(mode, "dialogs") == 0) _exit(HeldChild(true));
        if (std::strcmp(mode, "busy") == 0) _exit(HeldChild(false));
        _exit(99);
    }
};
[[maybe_unused]] ::testing::Environment* const g_consoleChild = ::testing::AddGlobalTestEnvironment(new ConsoleChild);

TEST(ConsoleExitTest, HandlersRunOnTheirOwnThreadLastAddedFirst) {
    EXPECT_EQ(testutil::SpawnSelfAndWait("APP_CONSOLE_CHILD", "handlers"), 0);
}

TEST(ConsoleExitTest, AnEventNoHandlerTakesEndsTheProcessAsTheSignalWould) {
    EXPECT_EQ(SpawnSelfAndGetSignal("unhandled"), SIGTERM);
}

TEST(ConsoleExitTest, TerminationSignalStopsTheRuntimeCleanly) {
    EXPECT_EQ(testutil::SpawnSelfAndWait("APP_CONSOLE_CHILD", "program"), 0);
}

TEST(ConsoleExitTest, AnInterruptIgnoredByTheParentAndSentAtOnceStillStopsTheRuntime) {
    EXPECT_EQ(SpawnSelfWithin("ignored", 60000), 0);
}

TEST(ConsoleExitTest, AStopSignalEndsTheModalDialogsAndStopsFromTheMainLoop) {
    EXPECT_EQ(SpawnSelfWithin("dialogs", 60000), 0);
}

TEST(ConsoleExitTest, AStopSignalTheBusyMainThreadNeverTakesEndsTheProcess) {
    EXPECT_EQ(SpawnSelfWithin("busy", 60000), 1);
}

TEST(ConsoleExitTest, ASecondStopRequestWhileTheStopRunsEndsTheProcessAtOnce) {
    EXPECT_EQ(SpawnSelfWithin("repeated", 30000), 5);
    EXPECT_EQ(SpawnSelfWithin("later", 30000), 1);
}

}  // namespace
