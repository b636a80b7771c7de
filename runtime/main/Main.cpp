// The program's entry: the application's start-up, the UI thread's message
// loop and the exit. SIGINT and SIGTERM become the main window's close, so an
// interrupted program stops its project as the operator's close would.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/MainFrame.h"

// Console signals have no equivalent in the platform layer yet; they are
// taken here by a thread of their own with the signals blocked everywhere
// else, so no work ever runs inside a signal handler.
#include <csignal>
#include <pthread.h>
#include <thread>

namespace {

// Posted to the UI thread by the signal watcher.
constexpr UINT WM_APP_STOP_REQUEST = WM_APP + 3100;

CString JoinArguments(int argc, char** argv) {
    CString line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += u" ";
        const CString word(plat::FromUtf8(argv[i]));
        line += word.Find(u' ') >= 0 || word.IsEmpty() ? u"\"" + word + u"\"" : word;
    }
    return line;
}

} // namespace

int main(int argc, char** argv) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR2); // the watcher's own end
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const DWORD uiThread = GetCurrentThreadId();
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // the UI thread's queue exists from now on
    std::thread watcher([&stopSignals, uiThread] {
        plat::SetThreadName("stop-signals");
        for (;;) {
            int signal = 0;
            if (sigwait(&stopSignals, &signal) != 0) continue;
            if (signal == SIGUSR2) return;
            PostThreadMessageW(uiThread, WM_APP_STOP_REQUEST, 0, 0);
        }
    });

    // Without a display the output window's lines are the program's output.
    const bool headless = plat::ChosenDisplay() == plat::DisplayKind::Headless;
    if (headless) CDynHistoryCtrl::SetEchoToStderr(true);

    CKivXCEApp& app = GetKivXCEApp();
    app.SetTraceValueChanges(headless);
    app.SetCommandLine(JoinArguments(argc, argv));
    int code = 1;
    if (app.InitInstance()) {
        code = 0;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.hwnd == nullptr && msg.message == WM_APP_STOP_REQUEST) {
                CMainFrame* frame = app.GetMainFrame();
                if (frame && frame->GetSafeHwnd()) PostMessageW(frame->GetSafeHwnd(), WM_CLOSE, 0, 0);
                else PostQuitMessage(0);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    const int exitCode = app.ExitInstance();
    if (code == 0) code = exitCode;

    pthread_kill(watcher.native_handle(), SIGUSR2);
    watcher.join();
    return code;
}
