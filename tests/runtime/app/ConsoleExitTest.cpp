// Tests of the console's stop events, each in a child process of its own
// (the signals are process-wide): the handlers run on the "console-ctrl"
// thread in the order the platform calls them, an unhandled event ends the
// process, and the runtime turns SIGTERM into a clean stop of its project.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/StopWatchdog.h"
#include "runtime/app/WdeDoc.h"
#include "platform/ui/DialogBox.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Menu.h"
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
#include <utility>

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

// The runtime with a modal loop up when SIGTERM comes: the loop on the
// screen and the ones the code runs after it end as cancelled (a log-on
// asked again), and the stop runs from the main loop, which ends with code
// 0. Without a way out of them the child runs until it is killed, or the
// request is never taken and the program ends on its own with code 1. Each
// kind records what its loops returned; all must have been cancelled.
INT_PTR g_results[3] = {-7, -7, -7};
bool g_cancelled = false;  // every loop returned its kind's cancel
HWND MainFrame() { return static_cast<HWND>(GetGlobalData().m_pMainWnd); }
void Cancelled(INT_PTR cancel) {
    g_cancelled = true;
    for (INT_PTR r : g_results) g_cancelled = g_cancelled && r == cancel;
}

// Dialogs from templates, the first raising the signal as it opens.
INT_PTR CALLBACK StopInDialog(HWND, UINT message, WPARAM, LPARAM l) {
    if (message == WM_INITDIALOG && l == 1) raise(SIGTERM);
    return message == WM_INITDIALOG;
}
void CALLBACK ShowDialogs(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    const std::vector<WORD> tpl = plat::BuildDialogTemplate(
        WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 120, 60, u"Log on", 8, u"MS Sans Serif",
        {{DWORD(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP), 10, 10, 100, 12, 100, u"Edit", u""}});
    for (int i = 0; i < 3; ++i)
        g_results[i] = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(tpl.data()), MainFrame(),
                                               &StopInDialog, i == 0 ? 1 : 0);
    Cancelled(IDCANCEL);
}

// The file dialogs (a recipe's export and import): Save As raising the
// signal, then Open and Save As again.
void CALLBACK ShowFileDialogs(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    static bool raised = false;
    plat::SetFileDialogHook([](HWND) {
        if (!std::exchange(raised, true)) raise(SIGTERM);
    });
    for (int i = 0; i < 3; ++i) {
        CFileDialog dialog(i == 1, u"csv", u"Batch.csv", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                           u"Csv files (*.csv)|*.csv||");
        g_results[i] = dialog.DoModal();
    }
    plat::SetFileDialogHook(nullptr);
    Cancelled(IDCANCEL);
}

// Pop-up menus (the view's menu), the first raising the signal as it shows;
// a menu that goes choosing nothing returns 0.
void CALLBACK ShowMenus(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    static bool raised = false;
    plat::SetPopupMenuHook([](HWND, HMENU) {
        if (!std::exchange(raised, true)) raise(SIGTERM);
    });
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 10, u"&Zoom To");
    for (INT_PTR& r : g_results)
        r = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 20, 20, 0, MainFrame(), nullptr);
    DestroyMenu(menu);
    plat::SetPopupMenuHook(nullptr);
    Cancelled(0);
}

// The main thread held by a busy object when SIGTERM comes: the request is
// never taken, and the program ends on its own with code 1.
void CALLBACK StayBusy(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    raise(SIGTERM);
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 120000) Sleep(10);
}
// A stop that was taken and never finishes: a handler that keeps the
// messages flowing (the request is taken, the close runs) and never returns.
// The stop's watchdog ends the program with code 1, by either road to the
// stop: the signal's request, or the main window's close.
void PumpForever() {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 120000) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) continue;
            if (!AfxGetApp()->PreTranslateMessage(&m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}
void CALLBACK SignalAndHang(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    raise(SIGTERM);
    PumpForever();
}
void CALLBACK CloseAndHang(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    PostMessageW(MainFrame(), WM_CLOSE, 0, 0);
    PumpForever();
}

int HeldChild(TIMERPROC hold) {
    // Named by the test that spawned it, which removes it: a child that
    // ends at once leaves it.
    const std::string name = "app_" + std::to_string(getppid()) + "_held";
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
            SetTimer(nullptr, 0, 10, hold);
            if (app.Run() != 0)
                code = 21;
            else if (!g_cancelled)
                code = 24;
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
        if (std::strcmp(mode, "dialogs") == 0) _exit(HeldChild(&ShowDialogs));
        if (std::strcmp(mode, "files") == 0) _exit(HeldChild(&ShowFileDialogs));
        if (std::strcmp(mode, "menus") == 0) _exit(HeldChild(&ShowMenus));
        if (std::strcmp(mode, "busy") == 0) _exit(HeldChild(&StayBusy));
        // The bound of the stop's end, short for the test.
        CStopWatchdog::Process().SetBounds(10000, 2000);
        if (std::strcmp(mode, "unfinished") == 0) _exit(HeldChild(&SignalAndHang));
        if (std::strcmp(mode, "unfinishedclose") == 0) _exit(HeldChild(&CloseAndHang));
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

TEST(ConsoleExitTest, AStopSignalEndsTheModalLoopsAndStopsFromTheMainLoop) {
    for (const char* kind : {"dialogs", "files", "menus"}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(SpawnSelfWithin(kind, 60000), 0);
        fs::remove_all(fs::path(plat::DataRoot()) / ("app_" + std::to_string(getpid()) + "_held"));
    }
}

TEST(ConsoleExitTest, AStopSignalTheBusyMainThreadNeverTakesEndsTheProcess) {
    EXPECT_EQ(SpawnSelfWithin("busy", 60000), 1);
    fs::remove_all(fs::path(plat::DataRoot()) / ("app_" + std::to_string(getpid()) + "_held"));
}

TEST(ConsoleExitTest, AStopThatWasTakenButNeverFinishesEndsTheProcess) {
    for (const char* road : {"unfinished", "unfinishedclose"}) {
        SCOPED_TRACE(road);
        EXPECT_EQ(SpawnSelfWithin(road, 60000), 1);
        fs::remove_all(fs::path(plat::DataRoot()) / ("app_" + std::to_string(getpid()) + "_held"));
    }
}

TEST(ConsoleExitTest, ASecondStopRequestWhileTheStopRunsEndsTheProcessAtOnce) {
    EXPECT_EQ(SpawnSelfWithin("repeated", 30000), 5);
    EXPECT_EQ(SpawnSelfWithin("later", 30000), 1);
}

}  // namespace
