// CMainFrame: the program's main window: the command bar with the menu, the
// status bar with its free-memory, alarm-sound, user, language and state
// panes, the output window, the splash while the runtime starts, the screen
// frames in its client area, the 500 ms timer that drives the user
// interface, and the target of the messages through which other threads and
// programs reach the UI thread. Its close stops the project once every
// screen and companion program has gone.
#pragma once

#include "platform/ui/FrameWnd.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"
#include "runtime/shell/frames/KivStatusBar.h"
#include "runtime/shell/frames/SystemTray.h"

#include <functional>
#include <memory>
#include <vector>

class IProjectMenu;
class CVOImage;

// Private messages of the main frame (their numbers are the interface).
#define WM_MAINFRAME_FOCUSSCREEN (WM_APP + 1279)
#define WM_MAINFRAME_ALARMSOUND (WM_APP + 1290)
#define WM_MAINFRAME_USERCHANGED (WM_APP + 1291)
#define WM_MAINFRAME_LANGUAGE (WM_APP + 1292)
#define WM_MAINFRAME_QUIT (WM_APP + 1293)
#define WM_MAINFRAME_ACKCOMMENT (WM_APP + 1294)
#define WM_MAINFRAME_OPENSCREEN (WM_APP + 1300)

// Registered messages: companion programs register (wParam 1) or leave (0)
// with their process id in lParam, and ask the runtime to close.
inline constexpr const char16_t* kCompanionMessage = u"86016C03-5813-4904-BCAA-FEFF795EDF24";
inline constexpr const char16_t* kCloseRequestMessage = u"86016C03-5453-4704-BAAA-FCFF793EDF24";
inline constexpr const char16_t* kTrayCallbackMessage = u"B76DCFEC-8D7C-42d8-8D49-646D477EC00B";

// Status bar panes (indicator ids).
inline constexpr UINT kPaneMemory = 110, kPaneSound = 109, kPaneUser = 111, kPaneLanguage = 1274, kPaneState = 112;

// What the main frame asks of the running project; the application installs
// it. Every answer has a neutral default, so a frame without a host works.
class IMainFrameHost {
public:
    virtual ~IMainFrameHost() = default;
    struct StartSettings {
        bool showTraceBar = true;
        bool startFullScreen = false;
        bool showStatusBar = true;
    };
    virtual StartSettings GetStartSettings() { return {}; }
    // Opens the project's start-up screen; false when it names one that
    // cannot be opened.
    virtual bool OpenStartupScreen() { return true; }
    // Every 500 ms: the project document's periodic service.
    virtual void PeriodicService() {}
    virtual bool IsProjectHeld() { return false; }
    // lost (may be null) receives the names of the drivers that do not.
    virtual bool DriversAnswer(CStringArray* /*lost*/) { return true; }
    // The shutdown actions, once, before the frame waits for the windows.
    virtual void PrepareStop() {}
    virtual CString GetActiveLanguage() { return {}; }
    // A screen resource posted with WM_MAINFRAME_OPENSCREEN.
    virtual void OpenScreenInMainFrame(LPARAM /*screen*/) {}
    // Log-on (true) or log-off: the user's system variables and settings.
    virtual void OnUserChanged(bool /*logon*/) {}
    // Every 2 s: the automatic log-off.
    virtual void CheckAutoLogOff() {}
    // The user pane: user management on, somebody logged on, the log-on
    // request for a level (true when logged on) and the log-off.
    virtual bool IsUserManagementOn() { return false; }
    virtual bool IsUserLoggedOn() { return false; }
    // The name the user pane shows: the logged-on user's, empty for nobody.
    virtual CString GetActiveUserName() { return {}; }
    virtual bool LogOn(LONG /*level*/) { return false; }
    virtual void LogOff() {}
    // The sound pane: silences a sounding alarm, or lets it sound again.
    virtual void ToggleAlarmSound() {}
    // The language pane: the project's languages in their order.
    virtual void GetLanguages(CStringArray& /*languages*/) {}
    virtual void SetActiveLanguage(const CString& /*language*/) {}
    // WM_MAINFRAME_ACKCOMMENT: an alarm threshold (a handle of the alarms)
    // with its acknowledge parameter waits for a comment; threshold 0 ends a
    // batch of acknowledges, and the comments of those waiting are asked.
    virtual void OnAckComment(WPARAM /*threshold*/, LPARAM /*param*/) {}
};

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Creates the window on the calling (UI) thread, hidden, over the whole
    // screen, with its bars and the output window, and registers it as the
    // program's main window; false when the window system refuses.
    bool Create(const CString& title);
    void Destroy();

    void SetHost(IMainFrameHost* host) { m_host = host; }
    // The project path shown in the title during start-up.
    void SetProjectPath(const CString& path);
    // The project stop, run when the close may proceed; the window then ends
    // the UI thread's message loop.
    void SetCloseHandler(std::function<void()> handler) { m_onClose = std::move(handler); }
    // The main thread's share of the project's work, on the posted WM_TIMER
    // -1 while the project runs and on every tick of the main timer.
    void SetMainThreadWorkHandler(std::function<void()> handler) { m_onMainThreadWork = std::move(handler); }
    // The splash: a status line, and whether components are still loading.
    bool StartupPainting = true;  // splashBusy
    CString SplashStatus;
    // In a safe-mode process: the process that asked for it.
    DWORD SafeModeParentProcess = 0;

    // The project has been opened: the splash ends, the output window and the
    // status bar are shown as the project says, the title is set, the start-up
    // screen opens, the window is shown (unless -1) and the main timer runs.
    void OnProjectStarted(int showCommand);
    // The least start without a project: the frame shows itself.
    void FinishStartup(int showCommand);

    // A screen's menu in the command bar (null: the default menu again).
    void SetProjectMenu(IProjectMenu* menu);
    void SetScreenMenu(IProjectMenu* menu) { SetProjectMenu(menu); }
    void RemoveProjectMenu(bool restoreDefault);
    IProjectMenu* GetProjectMenu() const { return m_projectMenu; }
    void SetFullScreen(bool on);
    bool IsFullScreen() const { return m_fullScreen; }
    // Posts WM_CLOSE to companions and screen frames; true when none is left.
    bool CloseSecondaryWindows();

    // The client area less the visible command bar and status bar.
    CRect GetScreenArea() const;
    CKivStatusBar& GetStatusBar() { return m_statusBar; }
    HWND GetCommandBar() const { return m_commandBar; }
    const std::vector<DWORD>& GetCompanionProcesses() const { return m_companions; }
    bool IsSoundIndicatorOn() const { return m_soundIndicator; }
    bool IsSplashOn() const { return m_splashOn; }
    CSystemTray& GetTray() { return m_tray; }

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void GetMessageString(UINT nID, CString& rMessage) const override;
    void OnUpdateFrameTitle(BOOL bAddToTitle) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void RecalcLayout(BOOL bNotify = TRUE) override;
    void PostNcDestroy() override {}

    // The free-memory pane's text from the available virtual and physical
    // memory in bytes: "2Mb(500Kb)".
    static CString FormatFreeMemory(unsigned long long availVirtual, unsigned long long availPhysical);
    // The pane's text from the platform's memory status. The virtual figure
    // is what the process can still be given: its address space left, but no
    // more than the machine can back with memory and swap (a 64-bit address
    // space alone is thousands of times the machine's memory).
    static CString FreeMemoryText(const MEMORYSTATUS& status);
    // The application's title: General/AppTitle, else "Solvane HMI".
    static CString AppTitle();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int OnCreateFrame();
    void OnMainTimer();
    void OnClose();
    void OnDestroyFrame();
    void PaintSplash(HDC dc);
    void DrawPane(const DRAWITEMSTRUCT& item);
    void UpdateMemoryPane();
    // The language pane's text as its update handler gives it.
    void UpdateLanguagePane();
    void ShowShuttingDown();
    void BroadcastToScreens(UINT message);
    bool OnRegisteredMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void SetDefaultMenu();
    void RaiseOutputWindow();
    void OnPaneCommand(UINT id);
    void RepaintPane(int index);
    // The user pane: its figure, and beside it the user's name, as wide as
    // the name needs.
    void ShowUserName(const CString& name);
    void UpdateTray();

    IMainFrameHost m_defaultHost;
    IMainFrameHost* m_host = &m_defaultHost;
    HWND m_commandBar = nullptr;
    HMENU m_defaultMenu = nullptr;
    HMENU m_shownMenu = nullptr;
    CKivStatusBar m_statusBar;
    CSystemTray m_tray;
    HICON m_lampIcons[4] = {};  // grey, green, red, yellow
    IProjectMenu* m_projectMenu = nullptr;
    std::vector<DWORD> m_companions;
    bool m_trayActive = false;
    bool m_blinkPhase = false;
    bool m_soundIndicator = false;
    bool m_closeConfirmed = false;
    bool m_closing = false;
    bool m_stopped = false;
    bool m_fullScreen = false;
    bool m_splashOn = true;
    UINT_PTR m_mainTimer = 0;
    UINT_PTR m_closeTimer = 0;
    unsigned m_tickCount = 0;
    CRect m_savedRect;
    int m_stateLamp = 1;  // 0 grey, 1 green, 2 red, 3 yellow
    int m_userIcon = 2;  // 0 blank, 1 user, 2 grey user
    CString m_userName;
    std::function<void()> m_onClose;
    std::function<void()> m_onMainThreadWork;
    CString m_baseTitle;
    std::unique_ptr<CVOImage> m_splashPicture;
    bool m_splashLoaded = false;
    UINT m_msgCompanion = 0, m_msgCloseRequest = 0, m_msgTaskbarCreated = 0, m_msgTray = 0;
};

// The one main frame, or null.
CMainFrame* GetMainFrame();
// A close request that names its sender: accepted only from a process of
// this user (a request from inside the process is ours).
bool IsCloseRequestAccepted(DWORD senderProcess);
