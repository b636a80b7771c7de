// The program's entry: the application's start-up, the UI thread's message
// loop and the exit. The console's stop events (Ctrl+C, the console's close,
// the system's shutdown: SIGINT, SIGHUP, SIGTERM) become the main window's
// close, so an interrupted program stops its project as the operator's
// close would; a second one, while the stop runs, ends the program at once.
#include "platform/platform.h"

#include "platform/gdi/FontResource.h"
#include "platform/ui/Display.h"
#include "platform/ui/ui.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/RemoteAccessLink.h"
#include "runtime/app/RuntimeInstall.h"
#include "runtime/app/SystemExitActions.h"
#include "runtime/shell/DynHistoryCtrl.h"

#include <cstdio>

namespace {

CString JoinArguments(int argc, char** argv) {
    CString line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += u" ";
        const CString word(plat::FromUtf8(argv[i]));
        line += word.Find(u' ') >= 0 || word.IsEmpty() ? u"\"" + word + u"\"" : word;
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, so that a stop signal of the first moments is not lost:
    // a parent (nohup, a script's "&") may have left SIGINT ignored, and the
    // display library would otherwise take the signals for itself.
    CKivXCEApp::CatchStopSignals();
    // The main window's bars realise fonts early in the start: the machine's
    // font configuration is read meanwhile.
    plat::PrepareSystemFonts();
    InstallRuntimeServices();
    // The machine is powered off only where the settings allow it.
    InstallSystemExitActions();
    // The router may ask before a project is open: the connector answers
    // from the start.
    StartRemoteAccessConnector();
    // The output window's lines are also the program's output: headless they
    // are all there is, and in a window the project may keep the output
    // window hidden so that its screens show.
    const bool headless = plat::ChosenDisplay() == plat::DisplayKind::Headless;
    CDynHistoryCtrl::SetEchoToStderr(true);
    // The windows are shown from here on: in the SDL window, or kept in
    // memory headless. Without a display to open the program runs headless.
    if (!plat::StartDisplay()) std::fprintf(stderr, "No display could be opened: running headless\n");

    CKivXCEApp& app = GetKivXCEApp();
    app.InstallExitRequestHandler();
    app.SetTraceValueChanges(headless);
    app.SetCommandLine(JoinArguments(argc, argv));
    // What main started is stopped and joined before the exit's destructors
    // run, also when the program ends moments after its start (a second
    // instance).
    if (!app.InitInstance()) {
        app.ExitInstance();
        StopRemoteAccessConnector();
        plat::StopDisplay();
        return 1;
    }
    // The loop ends with the main window's close (its WM_QUIT) and returns
    // the exit's code.
    const int code = app.Run();
    StopRemoteAccessConnector();
    plat::StopDisplay();
    return code;
}
