// The application's message filter on the UI thread (system commands by
// access level, keys to the project, the operator's last interaction) and
// the requests other threads post to it: the console's exit request and a
// later instance's request to come to the front; and the application's
// message-box hook.
#include "platform/platform.h"

#include "runtime/app/KivXCEApp.h"
#include "runtime/app/AppStrings.h"
#include "runtime/app/StopWatchdog.h"

#include "platform/basic/Engine.h"
#include "platform/ui/CommandBar.h"
#include "platform/ui/ui.h"
#include "platform/ui/Wnd.h"
#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drivers/DriverLink.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/screens/SynopticScript.h"
#include "runtime/screens/SynopticView.h"
#include "runtime/shell/MainFrame.h"
#include "runtime/shell/dialogs/GetPasswordDlg.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include <unistd.h>

#ifndef SC_CLOSE
#define SC_CLOSE 0xF060
#endif
#ifndef SC_KEYMENU
#define SC_KEYMENU 0xF100
#endif

namespace {

// The last mouse message the interaction time counts.
constexpr UINT kLastInteractionMouseMessage = 525;
constexpr LPARAM kKeyWasDown = 0x40000000;  // bit 30: the key was down before (auto-repeat)

std::atomic<DWORD> g_exitRequestThread{0};
// An event taken before the start-up was over (its number + 1, 0 for
// none), posted at its end.
std::atomic<DWORD> g_pendingExitEvent{0};
std::atomic<bool> g_startupOver{false};
// The exit request was taken: the stop has begun.
std::atomic<bool> g_stopTaken{false};
// When the first stop event came (0: none yet).
std::atomic<DWORD> g_firstStopTick{0};
// A second event this soon after the first is the same request (the
// terminal's Ctrl+C reaching both the program and a script that passes it
// on), not the operator's insistence.
constexpr DWORD kSameRequestMs = 1000;
// A stop request the main thread has not taken in this time is held by a
// script (within the watchdog's 10 s).
constexpr DWORD kStopHeldByScriptMs = 3000;
// The password level the main window's close needs.
constexpr LONG kCloseLevel = 1023;
// A system command's password prompt is open (the UI thread's only).
bool g_systemPromptOpen = false;

}  // namespace

void PostPendingExitRequest();

namespace {

bool KeyDown(int key) { return (GetKeyState(key) & 0x8000) != 0; }

bool PostExitRequest(DWORD thread, DWORD event) {
    if (PostThreadMessageW(thread, WM_APP_EXIT_REQUEST, event, 0) == FALSE) return false;
    CStopWatchdog::Process().RequestPosted();
    return true;
}

// Runs on the console's own thread: only a message to the UI thread.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        const DWORD now = GetTickCount() | 1;
        DWORD first = 0;
        if (!g_firstStopTick.compare_exchange_strong(first, now)) {
            if (now - first < kSameRequestMs) return TRUE;
            // The stop runs already and the operator asks again: nothing
            // more is waited for.
            std::fputs("A second stop request: the program ends now, without waiting for the stop to finish\n", stderr);
            std::fflush(nullptr);
            _exit(1);
        }
        // The UI thread may be inside a driver's start for a long while yet
        // (a very large settings file): tell the driver from here, or the
        // request would wait in the queue until the start is over.
        drivers::StopDriverStarts();
        // Until the start-up is over the event waits for its end
        // (PostPendingExitRequest): the start-up's own message loops would
        // take a posted request and drop it.
        if (!g_startupOver) {
            g_pendingExitEvent = event + 1;  // Ctrl+C is event 0
            if (g_startupOver) PostPendingExitRequest();  // it ended meanwhile
            return TRUE;
        }
        const DWORD thread = g_exitRequestThread.load();
        return thread && PostExitRequest(thread, event) ? TRUE : FALSE;
    }
    default: return FALSE;
    }
}

// How often a script running on the main thread looks for a close held
// behind it: well within the stall's 3 s.
constexpr unsigned kCloseCheckMs = 200;

// A close of the main window as it waits in the queue: the window manager's
// close, Alt+F4 still as its key, or a press of the panel's close box.
bool IsWaitingClose(const MSG& m) {
    return (m.message == WM_SYSCOMMAND && (m.wParam & 0xFFF0) == SC_CLOSE) ||
           (m.message == WM_SYSKEYDOWN && m.wParam == VK_F4) || CommandBar_IsCloseClick(m);
}

// A handler that loops on the main thread holds the close of the main
// window in the queue behind it. A close that needs no password becomes the
// stop request, which the stall action frees the thread for. One that needs
// the administrator's is asked for here, at the script's next statement, as
// a MsgBox of the script would be: the operator's way out of a panel that a
// handler waiting for a peer holds. Given, the handlers of the main thread
// are stopped and the project stops; refused, the close is dropped and the
// handler goes on.
void NoticeCloseHeldByScript() {
    const DWORD thread = g_exitRequestThread.load();
    if (!thread || GetCurrentThreadId() != thread || !g_startupOver || g_systemPromptOpen || g_stopTaken) return;
    const std::shared_ptr<plat::MessageQueue> queue = plat::CurrentMessageQueue();
    std::vector<MSG> closes;
    for (const MSG& m : queue->Waiting())
        if (IsWaitingClose(m)) closes.push_back(m);
    if (closes.empty()) return;
    static std::atomic<bool> posted{false};
    if (GetKivXCEApp().CloseAllowedUnasked()) {
        if (!posted.exchange(true)) PostExitRequest(thread, CTRL_CLOSE_EVENT);
        return;
    }
    // A log-on prompt the handler itself opened is not covered by another.
    if (CGetPasswordDlg::IsOpen() || CPasswordExpired::IsOpen()) return;
    // This prompt answers them; a close that comes while it shows is dropped
    // as over any other password prompt.
    queue->Discard(closes);
    const bool given = GetKivXCEApp().AskSystemPassword(kCloseLevel);
    // A stop signal the prompt's loop took meanwhile ended the prompt; the
    // main window's close it posted waits behind the handler, which must
    // end as after the password.
    if (!given && !g_stopTaken) {
        // The handler goes on holding the thread: what the prompt covered is
        // drawn now, or the panel would keep showing a prompt that is gone.
        if (CMainFrame* frame = GetKivXCEApp().GetMainFrame()) UpdateWindow(frame->GetSafeHwnd());
        return;
    }
    RegisterAppStrings();
    GetGlobalData().LogSystemMessage(IDS_APP_CLOSE_HELD_BY_SCRIPT, LOG_COLOUR_ALARM);
    if (given && !posted.exchange(true)) PostExitRequest(thread, CTRL_CLOSE_EVENT);
    if (IDrawScriptHost* host = GetDrawScriptHost()) host->StopRunningScripts(thread);
    if (ISynopticScriptHost* host = GetSynopticScriptHost()) host->StopRunningScripts(thread);
}

}  // namespace

BEGIN_THREAD_MESSAGE_MAP(CKivXCEApp, CWinApp)
ON_THREAD_MESSAGE(WM_APP_EXIT_REQUEST, OnExitRequest)
ON_THREAD_MESSAGE(WM_APP_ACTIVATE_INSTANCE, OnActivateInstance)
END_THREAD_MESSAGE_MAP()

void CKivXCEApp::InstallExitRequestHandler() {
    CStopWatchdog::Process().Enable();
    // The UI thread's queue must exist before anyone posts to it.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    g_exitRequestThread = GetCurrentThreadId();
    // A Click or change handler that loops holds the main thread, and with
    // it the stop: its engine is stopped (it ends at its next statement) well
    // before the watchdog would end the program without the stop.
    const DWORD mainThread = GetCurrentThreadId();
    CStopWatchdog::Process().SetStallAction(kStopHeldByScriptMs, [mainThread] {
        RegisterAppStrings();
        GetGlobalData().LogSystemMessage(IDS_APP_STOP_HELD_BY_SCRIPT, LOG_COLOUR_ALARM,
                                         static_cast<unsigned long>(kStopHeldByScriptMs / 1000));
        if (IDrawScriptHost* host = GetDrawScriptHost()) host->StopRunningScripts(mainThread);
        if (ISynopticScriptHost* host = GetSynopticScriptHost()) host->StopRunningScripts(mainThread);
    });
    plat::basic::SetRunCheck(&NoticeCloseHeldByScript, kCloseCheckMs);
    CatchStopSignals();
}

// At the end of the start-up, before the message loop: a stop event taken
// before the UI thread was known is posted now, so that no loop of the
// start-up takes it.
void PostPendingExitRequest() {
    g_startupOver = true;
    const DWORD thread = g_exitRequestThread.load();
    if (!thread) return;
    if (const DWORD pending = g_pendingExitEvent.exchange(0)) PostExitRequest(thread, pending - 1);
}

void CKivXCEApp::CatchStopSignals() {
    static std::once_flag once;
    std::call_once(once, [] { SetConsoleCtrlHandler(&OnConsoleEvent, TRUE); });
}

// An exit request is the operator's close of the main window; before the
// window exists (or after it went) the loop just ends, and the exit still
// stops the project.
void CKivXCEApp::OnExitRequest(WPARAM, LPARAM) {
    g_stopTaken = true;
    CStopWatchdog::Process().StopStarted();
    HWND frame = m_pMainFrame ? m_pMainFrame->GetSafeHwnd() : nullptr;
    if (frame)
        PostMessageW(frame, WM_CLOSE, 0, 0);
    else
        PostQuitMessage(0);
}

void CKivXCEApp::OnActivateInstance(WPARAM, LPARAM) {
    HWND frame = m_pMainFrame ? m_pMainFrame->GetSafeHwnd() : nullptr;
    if (!frame) return;
    ShowWindow(frame, SW_SHOW);
    BringWindowToTop(frame);
    SetForegroundWindow(frame);
}

BOOL CKivXCEApp::PreTranslateMessage(MSG* pMsg) {
    if (FilterRuntimeMessage(pMsg)) return TRUE;
    return CWinApp::PreTranslateMessage(pMsg);
}

bool CKivXCEApp::CloseAllowedUnasked() {
    if (!GetAppRunFlags().RuntimeActive || !m_pDocument) return true;
    CUserManager* users = m_pDocument->GetUserManager();
    return !users || users->IsAdministratorLogged() || users->CheckAccessLevel(kCloseLevel);
}

// A system command (other than the keyboard menu) and Alt+Tab need a
// level: 1023 to close, else the project's resizing level. True when the
// message may go on.
bool CKivXCEApp::CheckSystemCommand(const MSG& msg) {
    LONG level = -1;
    if (msg.message == WM_SYSCOMMAND && (msg.wParam & 0xFFF0) != SC_KEYMENU)
        level = (msg.wParam & 0xFFF0) == SC_CLOSE ? kCloseLevel : m_pDocument->AllowResizingLevel;
    else if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_TAB)
        level = m_pDocument->AllowResizingLevel;
    if (level <= 0) return true;
    CUserManager* users = m_pDocument->GetUserManager();
    if (!users) return true;
    if (users->IsAdministratorLogged() || users->CheckAccessLevel(level)) return true;
    return AskSystemPassword(level);
}

// One prompt at a time: a command that comes while one is open (the
// display's close pressed again over it) is dropped, or each press would
// open one more over the last.
bool CKivXCEApp::AskSystemPassword(LONG level) {
    if (!m_passwordPrompt || g_systemPromptOpen) return false;
    g_systemPromptOpen = true;
    const bool given = m_passwordPrompt(level);
    g_systemPromptOpen = false;
    return given;
}

namespace {

// F1 is the screen's key: when a window inside a screen has the keys (a
// list window's report control, a grid), the screen that holds it answers
// it, as it answers the keys such a window hands on; a window outside any
// screen (a box's own control) gets it itself.
HWND F1Target(HWND keys) {
    for (HWND h = keys; h; h = ::GetParent(h)) {
        if (dynamic_cast<CSynopticView*>(CWnd::FromHandlePermanent(h))) return h;
        if (!(::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;
    }
    return keys;
}

}  // namespace

BOOL CKivXCEApp::FilterRuntimeMessage(MSG* pMsg) {
    if (!pMsg || !GetAppRunFlags().RuntimeActive || !m_pDocument) return FALSE;
    const UINT message = pMsg->message;
    if (message == WM_ERASEBKGND || message == WM_PAINT || message == WM_DRAWITEM) return FALSE;
    const bool dialogOpen = m_logonDialogOpen || CGetPasswordDlg::IsOpen() || CPasswordExpired::IsOpen();
    // The log-on dialogs' own close needs no level; the main window's close
    // (the display's close over a log-on prompt) does all the same.
    const bool toMainFrame = m_pMainFrame && pMsg->hwnd && pMsg->hwnd == m_pMainFrame->GetSafeHwnd();
    if ((!dialogOpen || toMainFrame) && !CheckSystemCommand(*pMsg)) return TRUE;

    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) {
        const bool ctrl = KeyDown(VK_CONTROL), shift = KeyDown(VK_SHIFT), alt = KeyDown(VK_MENU);
        const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        const UINT key = static_cast<UINT>(pMsg->wParam);
        if (m_keyHandler ? m_keyHandler(key, ctrl, shift, alt, down)
                         : m_pDocument->OnKeyEvent(key, ctrl, shift, alt, down))
            return TRUE;
        if (message == WM_KEYDOWN && pMsg->wParam == VK_F1 && (pMsg->lParam & kKeyWasDown) == 0 && !shift && !ctrl &&
            !alt) {
            PostMessageW(F1Target(pMsg->hwnd), WM_COMMAND, ID_SCREEN_F1_HELP, 0);
            return TRUE;
        }
    }

    const bool key = message >= WM_KEYFIRST && message <= WM_KEYLAST;
    const bool mouse = message >= WM_MOUSEFIRST && message <= kLastInteractionMouseMessage && message != WM_MOUSEMOVE;
    if (key || mouse) {
        if (CUserManager* users = m_pDocument->GetUserManager())
            if (CUser* user = users->GetActiveUser()) user->TouchLastAction();
    }
    return FALSE;
}

LRESULT CKivXCEApp::ProcessWndProcException(CException* e, const MSG* pMsg) {
    if (e && pMsg && !e->IsKindOf(RUNTIME_CLASS(CUserException))) ReportWindowProcedureFault(e, *pMsg);
    return WndProcExceptionResult(pMsg);
}

int CKivXCEApp::DoMessageBox(LPCWSTR prompt, UINT type, UINT idPrompt) {
    // A screen change may have switched the desktop's redraw off; the box
    // must be drawn.
    if (CWnd* desktop = CWnd::GetDesktopWindow()) desktop->SendMessage(WM_SETREDRAW, TRUE, 0);
    return CWinApp::DoMessageBox(prompt, type, idPrompt);
}
