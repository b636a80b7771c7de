// The main window: creation with its bars and the output window, the splash,
// the project's start, the 500 ms timer, the messages of other threads and
// programs, the layout of the screen frames, the project menu, full screen,
// and the close that waits for every secondary window before it stops.
#include "platform/platform.h"

#include "runtime/shell/MainFrame.h"

#include "platform/ui/ui.h"
#include "platform/ui/CommandBar.h"
#include "platform/ui/DC.h"
#include "platform/ui/SenderCheck.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/MemoryStatus.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/shell/TabViewBar.h"
#include "runtime/shell/drawing/VOImage.h"
#include "runtime/shell/frames/ScreenFrames.h"
#include "runtime/shell/frames/SelectLanguage.h"

#include <algorithm>
#include <cstdio>

namespace {

const char16_t kFrameClass[] = u"SolvaneHMIMainFrame";
// WM_TIMER carries these ids in wParam. The main timer repeats for the life of the frame; the
// close timer is killed at its first tick and set again by the next close pass that still has to
// wait.
constexpr UINT_PTR kMainTimer = 778;
constexpr UINT_PTR kCloseTimer = 777;
constexpr UINT kTimerPeriodMs = 500;
constexpr UINT kCommandBarId = 0xE800;
constexpr UINT kStatusBarId = 0xE801;
constexpr UINT kFileClose = 57602;
constexpr UINT kLayoutZoomIn = 33001, kLayoutZoomOut = 33002, kLayoutRefresh = 33003;
constexpr UINT kRunTimeSuffix = 61232, kShuttingDown = 61227, kAppTitleDefault = 319, kSplashBusy = 98;

const StringResource kFrameStrings[] = {
    {kSplashBusy, u"Checking configuration and loading components..."},
    {kShuttingDown, u" - [Shutting down]"},
    {kRunTimeSuffix, u" - [RunTime]"},
};

// Set in OnCreateFrame and cleared in OnDestroyFrame, so GetMainFrame returns null outside the
// window's lifetime and callers have to allow for that.
CMainFrame* g_mainFrame = nullptr;

// Picks the unit by size, and a value of exactly 1024 stays in the smaller one: 1048576 bytes give
// "1024Kb", 3 MB give "3Mb" and 3 GB, being 3072 Mb, give "3.0Gb".
CString FormatAmount(unsigned long long bytes, bool inParentheses) {
    const double kb = static_cast<double>(bytes) / 1024.0;
    char buf[64];
    if (kb <= 1024.0)
        std::snprintf(buf, sizeof buf, inParentheses ? "(%.0fKb)" : "%.0fKb", kb);
    else if (kb / 1024.0 <= 1024.0)
        std::snprintf(buf, sizeof buf, inParentheses ? "(%.0fMb)" : "%.0fMb", kb / 1024.0);
    else
        std::snprintf(buf, sizeof buf, inParentheses ? "(%.1fGb)" : "%.1fGb", kb / 1024.0 / 1024.0);
    return CString(plat::FromUtf8(buf));
}

// The lamps and figures of the owner-drawn panes, drawn in 16 x 16.
void DrawLamp(HDC dc, int x, int y, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Ellipse(dc, x + 2, y + 2, x + 14, y + 14);
    // The old objects go back first, because GDI does not delete a brush that is still selected
    // into a DC. The pen is a stock object and is not deleted.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

// A round head over a rectangular body, inside the same 16 x 16 cell as the lamp. Brush and pen
// are handled as in DrawLamp.
void DrawUser(HDC dc, int x, int y, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Ellipse(dc, x + 5, y + 1, x + 11, y + 7);
    Rectangle(dc, x + 3, y + 8, x + 13, y + 15);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

// Indexed by m_stateLamp: 0 grey for the dark phase, 1 green when the drivers answer, 2 red when
// one does not, 3 yellow while the project is held. A COLORREF has red in its lowest byte, so
// 0x000000FF is red.
constexpr COLORREF kLampColours[] = {0x00808080, 0x0000C000, 0x000000FF, 0x0000FFFF};
constexpr int kUserIconWidth = 16, kUserNameGap = 3;

// A 16 x 16 lamp icon for the tray: the lamp on a transparent square.
HICON MakeLampIcon(COLORREF colour) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP colourBmp = CreateCompatibleBitmap(screen, 16, 16);
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(dc, mask);
    RECT all{0, 0, 16, 16};
    // A white mask pixel keeps the background and a black one lets the colour bitmap through, so
    // the mask is white with a black disc exactly where DrawLamp paints its own.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    Ellipse(dc, 2, 2, 14, 14);
    SelectObject(dc, colourBmp);
    // The part outside the disc has to be black: the colour is combined with the kept background
    // there, and any other value would tint it.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DrawLamp(dc, 0, 0, colour);
    // Takes the colour bitmap out of the DC, since a bitmap still selected could be neither used
    // for the icon nor deleted.
    SelectObject(dc, old);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = colourBmp;
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect makes its own copies of both bitmaps, so they are deleted here. The icon
    // itself belongs to the caller; OnDestroyFrame destroys the ones kept in m_lampIcons.
    DeleteObject(mask);
    DeleteObject(colourBmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return icon;
}

}  // namespace

CMainFrame* GetMainFrame() { return g_mainFrame; }

bool IsCloseRequestAccepted(DWORD senderProcess) {
    if (senderProcess == 0 || senderProcess == GetCurrentProcessId()) return true;
    return plat::IsProcessOfThisUser(senderProcess);
}

CMainFrame::CMainFrame() {
    // The object can outlive its window, which is why the methods that other code may call late
    // test m_hWnd first.
    m_bAutoDelete = FALSE;
    RegisterStringResources(kFrameStrings);
}

// Destroys the window while this class's members and its WindowProc are still in place, so that
// OnDestroyFrame runs; in the base class's destructor it would be too late for that.
CMainFrame::~CMainFrame() { Destroy(); }

// Joins the two amounts without a space: 4 MB virtual and 512 KB physical give "4Mb(512Kb)".
CString CMainFrame::FormatFreeMemory(unsigned long long availVirtual, unsigned long long availPhysical) {
    return FormatAmount(availVirtual, false) + FormatAmount(availPhysical, true);
}

CString CMainFrame::FreeMemoryText(const MEMORYSTATUS& status) {
    // An allocation needs both address space and page file, so the smaller one is the real limit:
    // 1 GB of address space with 300 MB of page file counts as 300 MB.
    const unsigned long long canHave = std::min<unsigned long long>(status.dwAvailVirtual, status.dwAvailPageFile);
    return FormatFreeMemory(canHave, status.dwAvailPhys);
}

CString CMainFrame::AppTitle() {
    const CString& title = GetGlobalData().m_strAppTitle;
    return title.IsEmpty() ? LoadStringResource(kAppTitleDefault) : title;
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    // A plain class without cursor, background or icon: the frame paints
    // its own background (the splash).
    static bool registered = false;
    // The class is registered once for the process. A failed attempt leaves the flag false, so the
    // next creation tries again, and FALSE stops the present one.
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = kFrameClass;
        registered = RegisterClassW(&wc) != 0;
        if (!registered) return FALSE;
    }
    cs.lpszClass = kFrameClass;
    // Keeps the splash and background painting off the bars and the screen frames.
    cs.style |= WS_CLIPCHILDREN;
    GetGlobalData().m_strWndClassName = kFrameClass;
    return TRUE;
}

// The class name is null here because PreCreateWindow fills it in. Creation runs OnCreateFrame
// through WM_CREATE, and a -1 from there makes this return false. The window has no WS_VISIBLE and
// stays hidden until FinishStartup or OnProjectStarted shows it.
bool CMainFrame::Create(const CString& title) {
    m_baseTitle = title;
    m_strTitle = title;
    const CRect screen(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    if (!CreateEx(0, nullptr, title.GetString(), WS_OVERLAPPED | WS_CLIPCHILDREN, screen, nullptr, 0, nullptr))
        return false;
    return m_hWnd != nullptr;
}

void CMainFrame::Destroy() {
    // Makes repeated calls harmless: after OnClose has destroyed the window, the destructor still
    // comes through here.
    if (!m_hWnd) return;
    DestroyWindow();
}

void CMainFrame::SetProjectPath(const CString& path) {
    if (!m_hWnd) return;
    // Built from m_baseTitle each time, so paths do not pile up: "Demo" and then "Test" with the
    // base title "App" give "Demo - App" and "Test - App". An empty path brings back the base
    // title alone.
    m_strTitle = path.IsEmpty() ? m_baseTitle : path + u" - " + m_baseTitle;
    OnUpdateFrameTitle(TRUE);
}

// The argument is ignored: the caption is whatever m_strTitle holds, so a caller changes
// m_strTitle first and then calls this.
void CMainFrame::OnUpdateFrameTitle(BOOL) {
    if (m_hWnd) SetWindowText(m_strTitle.GetString());
}

// Builds everything that hangs on the window and returns 0, or -1 to make the creation fail. The
// bars come before the output window, because GetScreenArea needs them to work out where that
// window lies.
int CMainFrame::OnCreateFrame() {
    GetGlobalData().m_pMainWnd = m_hWnd;
    g_mainFrame = this;
    // The same name gives the same id in every process, which lets separate programs exchange
    // these messages. The ids are known only at run time, so WindowProc hands them to
    // OnRegisteredMessage instead of naming them in its switch.
    m_msgCompanion = RegisterWindowMessageW(kCompanionMessage);
    m_msgCloseRequest = RegisterWindowMessageW(kCloseRequestMessage);
    m_msgTaskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
    m_msgTray = RegisterWindowMessageW(kTrayCallbackMessage);

    // Menu 128: "&File" with "&Close"; "La&yout" with zoom and refresh.
    m_defaultMenu = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, kFileClose, u"&Close");
    HMENU layout = CreatePopupMenu();
    AppendMenuW(layout, MF_STRING, kLayoutZoomIn, u"Zoom &In");
    AppendMenuW(layout, MF_STRING, kLayoutZoomOut, u"Zoom &Out");
    AppendMenuW(layout, MF_STRING, kLayoutRefresh, u"&Refresh");
    // As popups the two menus now belong to m_defaultMenu; destroying that one destroys them too.
    AppendMenuW(m_defaultMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    AppendMenuW(m_defaultMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(layout), u"La&yout");
    m_commandBar = CommandBar_Create(nullptr, m_hWnd, static_cast<int>(kCommandBarId));
    if (!m_commandBar) return -1;
    SetDefaultMenu();
    CommandBar_AddAdornments(m_commandBar, 0, 0);

    if (!m_statusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, kStatusBarId)) return -1;
    m_statusBar.m_pOwner = this;
    // The order here fixes the pane indexes that other methods write as plain numbers: 0 messages,
    // 1 memory, 2 sound, 3 user, 4 language, 5 state. Moving a pane means changing those numbers
    // as well.
    const UINT indicators[] = {ID_SEPARATOR, kPaneMemory, kPaneSound, kPaneUser, kPaneLanguage, kPaneState};
    m_statusBar.SetIndicators(indicators, 6);
    // Used when no DC can be had for measuring.
    int textWidth = 80;
    if (HDC dc = ::GetDC(m_hWnd)) {
        // Measured in the status bar's own font, as the DC's default font would give another
        // width.
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(m_statusBar.SendMessage(WM_GETFONT)));
        SIZE sz{};
        GetTextExtentPoint32W(dc, u"8888XX(8888XX)", 12, &sz);
        SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
        textWidth = sz.cx + 4;
    }
    m_statusBar.SetPaneInfo(0, ID_SEPARATOR, SBPS_STRETCH, 0);
    m_statusBar.SetPaneInfo(1, kPaneMemory, SBPS_NORMAL, textWidth);
    // The owner-drawn panes come back as WM_DRAWITEM and are painted in DrawPane; 16 is the cell
    // width of its figures.
    m_statusBar.SetPaneInfo(2, kPaneSound, SBPS_OWNERDRAW, 16);
    m_statusBar.SetPaneInfo(3, kPaneUser, SBPS_OWNERDRAW, 16);
    m_statusBar.SetPaneInfo(4, kPaneLanguage, SBPS_NORMAL, textWidth);
    m_statusBar.SetPaneInfo(5, kPaneState, SBPS_OWNERDRAW, 16);

    // Made once and kept, because the tray changes its icon every second while it blinks. The
    // indexes are those of kLampColours.
    for (int i = 0; i < 4; ++i) m_lampIcons[i] = MakeLampIcon(kLampColours[i]);

    // The output window: a top-level window of its own, made now so that
    // every later start-up step can log. It lies over the screens' area, so
    // that the menu and the status panes stay in view.
    RecalcLayout();
    CRect area = GetScreenArea();
    // A top-level window is placed in screen coordinates, while GetScreenArea answers in the
    // frame's client coordinates.
    ClientToScreen(&area);
    CTabViewBar* bar = CreateOutputWindow(area, m_hWnd);
    if (!bar || !bar->GetSafeHwnd()) return -1;

    // The timer runs from here so that start-up's lines reach the pages; the
    // project's share of each tick waits for the project's start.
    m_mainTimer = SetTimer(kMainTimer, kTimerPeriodMs);
    RecalcLayout();
    return 0;
}

void CMainFrame::SetDefaultMenu() {
    // With a null instance the name argument carries a menu handle, hence the cast; a null handle,
    // as used elsewhere, takes the menu off the bar.
    CommandBar_InsertMenubarEx(m_commandBar, nullptr, reinterpret_cast<LPWSTR>(m_defaultMenu), 0);
    // m_shownMenu records what is on the bar, so that a built project menu can be told from the
    // default one, which is kept for reuse.
    m_shownMenu = m_defaultMenu;
}

void CMainFrame::FinishStartup(int showCommand) {
    // Switches the splash text from the busy line to the list of components. m_splashOn is left
    // alone, so the splash itself stays until OnProjectStarted.
    StartupPainting = false;
    if (m_hWnd) ShowWindow(showCommand);
}

void CMainFrame::OnProjectStarted(int showCommand) {
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    // Tells the process that started this one to enter it in its m_companions, so that its close
    // waits for this window too. OnDestroyFrame sends the same message with 0 to be taken out
    // again.
    if (SafeModeParentProcess && m_msgCompanion)
        if (HWND starter = plat::FindProcessMainWindow(SafeModeParentProcess))
            ::PostMessageW(starter, m_msgCompanion, 1, static_cast<LPARAM>(GetCurrentProcessId()));
    // From here the main timer treats the project as started and begins to call m_host.
    m_splashOn = false;
    StartupPainting = false;
    const IMainFrameHost::StartSettings settings = m_host->GetStartSettings();
    const bool safe = GetGlobalData().m_bSafeMode;
    CTabViewBar* bar = GetOutputWindow();
    // Done before the start-up screen is opened, so that the screen gets its final area straight
    // away.
    if (settings.startFullScreen) SetFullScreen(true);
    if (bar && bar->GetSafeHwnd())
        ::ShowWindow(bar->GetSafeHwnd(), settings.showTraceBar && !safe ? SW_SHOWNOACTIVATE : SW_HIDE);
    m_statusBar.ShowWindow(settings.showStatusBar ? SW_SHOW : SW_HIDE);
    RecalcLayout();
    m_strTitle = AppTitle() + LoadStringResource(kRunTimeSuffix);
    OnUpdateFrameTitle(TRUE);
    // Without a start-up screen full screen is given up, which brings back the menu bar and the
    // task bar.
    if (!m_host->OpenStartupScreen()) SetFullScreen(false);
    // -1 leaves the frame's visibility as it is.
    if (showCommand != -1) ShowWindow(showCommand);
    RaiseOutputWindow();
    // The tray icon, never in safe mode: the green lamp first.
    if (!safe) {
        m_trayActive = true;
        m_blinkPhase = false;
        if (!m_tray.GetSafeHwnd())
            m_tray.Create(this, m_msgTray, GetGlobalData().m_strAppTitle, m_lampIcons[1]);
        else {
            // On a later project start the tray window already exists and only its icon is shown
            // again, in the grey that belongs to the dark phase set above.
            m_tray.SetIcon(m_lampIcons[0]);
            m_tray.ShowIcon();
        }
    }
    // The slower intervals in OnMainTimer are multiples of this count, so they are measured from
    // the project's start.
    m_tickCount = 0;
    if (!m_mainTimer) m_mainTimer = SetTimer(kMainTimer, kTimerPeriodMs);
    Invalidate(TRUE);
    SetCursor(old);
}

// The window layer keeps no owned window above its owner: the frame lifts
// the output window whenever it comes to the front itself.
void CMainFrame::RaiseOutputWindow() {
    // Changes the stacking order only. The window must not be activated, because this runs while
    // the frame itself is being activated and would take the activation away again.
    CTabViewBar* bar = GetOutputWindow();
    if (bar && bar->GetSafeHwnd() && ::IsWindowVisible(bar->GetSafeHwnd()))
        ::SetWindowPos(bar->GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The client area less the visible bars, or an empty rectangle without a window. A client area of
// 800 x 480 with a 26-pixel menu bar and a 20-pixel status bar leaves top 26 and bottom 460.
CRect CMainFrame::GetScreenArea() const {
    CRect c;
    if (!m_hWnd) return c;
    ::GetClientRect(m_hWnd, &c);
    // The bars' own visibility: the frame itself may still be hidden.
    if (m_commandBar && (::GetWindowLongW(m_commandBar, GWL_STYLE) & WS_VISIBLE))
        c.top += CommandBar_Height(m_commandBar);
    if (m_statusBar.GetSafeHwnd() && (m_statusBar.GetStyle() & WS_VISIBLE)) c.bottom -= m_statusBar.CalcHeight();
    // A very low frame would turn the rectangle upside down: height 30 with the same bars gives
    // bottom 10 under top 26, which becomes a height of zero.
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

// Puts the menu bar at the top, the status bar at the bottom and every screen frame on the same
// area between them. It has to be called after any change of a bar's visibility, as that changes
// the area without a WM_SIZE for the frame.
void CMainFrame::RecalcLayout(BOOL) {
    if (!m_hWnd) return;
    CRect c;
    GetClientRect(&c);
    if (m_commandBar) ::MoveWindow(m_commandBar, 0, 0, c.Width(), CommandBar_Height(m_commandBar), TRUE);
    if (m_statusBar.GetSafeHwnd()) {
        const int h = m_statusBar.CalcHeight();
        m_statusBar.MoveWindow(0, c.bottom - h, c.Width(), h, TRUE);
    }
    const CRect area = GetScreenArea();
    for (CChildFrame* f : GetChildFrames())
        if (f->GetSafeHwnd()) {
            f->MoveWindow(&area, TRUE);
            f->Invalidate(TRUE);
        }
}

void CMainFrame::SetProjectMenu(IProjectMenu* menu) {
    if (menu == m_projectMenu) return;
    // With another menu to follow, the default one is not put back in between; only a null menu
    // restores it.
    if (m_projectMenu || !menu) RemoveProjectMenu(menu == nullptr);
    if (menu) {
        CommandBar_InsertMenubarEx(m_commandBar, nullptr, nullptr, 0);
        m_projectMenu = menu;
        // Paired with ReleaseMenu in RemoveProjectMenu or OnDestroyFrame, whichever comes first;
        // both clear m_projectMenu, so it is released once.
        menu->AcquireMenu();
        if (HMENU built = menu->BuildMenu()) {
            CommandBar_InsertMenubarEx(m_commandBar, nullptr, reinterpret_cast<LPWSTR>(built), 0);
            m_shownMenu = built;
        }
        CommandBar_DrawMenuBar(m_commandBar, 0);
    }
    CommandBar_Show(m_commandBar, TRUE);
    RecalcLayout();
}

void CMainFrame::RemoveProjectMenu(bool restoreDefault) {
    // The resource is let go even when the bar has gone: its project may
    // go next.
    SetCurrentMenuResource(nullptr);
    if (m_projectMenu) m_projectMenu->ReleaseMenu();
    m_projectMenu = nullptr;
    if (!m_commandBar) return;
    CommandBar_InsertMenubarEx(m_commandBar, nullptr, nullptr, 0);
    // Destroyed only after the line above has taken it off the bar. The default menu is spared
    // because SetDefaultMenu shows it again.
    if (m_shownMenu && m_shownMenu != m_defaultMenu) DestroyMenu(m_shownMenu);
    m_shownMenu = nullptr;
    if (restoreDefault) SetDefaultMenu();
    if (m_fullScreen && CommandBar_IsVisible(m_commandBar)) {
        CommandBar_Show(m_commandBar, FALSE);
        RecalcLayout();
    }
}

void CMainFrame::SetFullScreen(bool on) {
    // The second test protects m_savedRect: switching on twice would overwrite it with the
    // full-screen rectangle, and the old position would be lost.
    if (!m_hWnd || on == m_fullScreen) return;
    // The class of the Windows CE task bar; without such a window the steps for it are skipped.
    HWND taskBar = FindWindowW(u"HHTaskBar", nullptr);
    ::SetForegroundWindow(m_hWnd);
    if (on) {
        GetWindowRect(&m_savedRect);
        if (m_commandBar) CommandBar_Show(m_commandBar, FALSE);
        if (taskBar) ::ShowWindow(taskBar, SW_HIDE);
        SetWindowPos(nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        if (m_commandBar) CommandBar_Show(m_commandBar, TRUE);
        if (taskBar) ::ShowWindow(taskBar, SW_SHOWNOACTIVATE);
        MoveWindow(&m_savedRect, TRUE);
    }
    m_fullScreen = on;
    // Needed even though a move can bring WM_SIZE: if the frame already had the screen's size no
    // such message comes, yet the hidden or shown menu bar has changed the area.
    RecalcLayout();
}

BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    if (nCode == static_cast<int>(CN_UPDATE_COMMAND_UI) && pExtra) {
        auto* ui = static_cast<CCmdUI*>(pExtra);
        // The project menu is asked first, both here and in OnCommand, so its ids win over the
        // fixed ones.
        if (UpdateProjectMenuItem(ui, m_projectMenu)) return TRUE;
        if (nID == kPaneUser) {
            // The conditions are those OnPaneCommand tests before a log-on or log-off, so the pane
            // looks enabled only when a click can do something.
            ui->Enable(GetGlobalData().m_bRunning.load() && !m_host->IsProjectHeld() && m_host->IsUserManagementOn());
            return TRUE;
        }
        if (nID == kPaneLanguage) {
            const bool running = GetGlobalData().m_bRunning.load();
            ui->Enable(running);
            // An empty text clears the pane once no project runs; UpdateLanguagePane reads this
            // text back.
            ui->SetText(running ? m_host->GetActiveLanguage().GetString() : u"");
            return TRUE;
        }
    }
    if (CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    // Commands nobody took go to the views of the screens, most recent first.
    for (CChildFrame* f : GetChildFrames()) {
        if (!f->GetSafeHwnd()) continue;
        // The view is the frame's first pane. Only a window that already has a CWnd object is
        // asked, and the first one to take the command ends the search.
        if (CWnd* view = CWnd::FromHandlePermanent(::GetDlgItem(f->GetSafeHwnd(), AFX_IDW_PANE_FIRST)))
            if (view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    }
    return FALSE;
}

BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (ExecuteProjectMenuItem(id, m_projectMenu)) return TRUE;
    switch (id) {
    // Posted so that the close starts after this command has returned.
    case kFileClose: PostMessage(WM_CLOSE); return TRUE;
    case kPaneSound:
    case kPaneUser:
    case kPaneLanguage: OnPaneCommand(id); return TRUE;
    default: break;
    }
    return CFrameWnd::OnCommand(wParam, lParam);
}

// The index is the pane's position in the bar, not its command id.
void CMainFrame::RepaintPane(int index) {
    if (!m_statusBar.GetSafeHwnd()) return;
    RECT r;
    m_statusBar.GetItemRect(index, &r);
    m_statusBar.InvalidateRect(&r, TRUE);
}

// Acts on a click in the language, sound or user pane while a project runs. The language is dealt
// with before the test for a held project, so it can be changed even then; sound and log-on
// cannot.
void CMainFrame::OnPaneCommand(UINT id) {
    if (!GetGlobalData().m_bRunning.load()) return;
    if (id == kPaneLanguage) {
        CStringArray languages;
        m_host->GetLanguages(languages);
        // Without languages there is nothing to choose.
        if (languages.GetSize() == 0) return;
        CSelectLanguage dialog(languages, m_host->GetActiveLanguage(), this);
        if (dialog.DoModal() == IDOK) m_host->SetActiveLanguage(dialog.m_strLanguage);
        return;
    }
    if (m_host->IsProjectHeld()) return;
    if (id == kPaneSound) {
        m_host->ToggleAlarmSound();
        return;
    }
    if (!m_host->IsUserManagementOn()) return;
    // One pane serves both ways: with a user logged on the click logs off, otherwise it asks for a
    // log-on.
    if (m_host->IsUserLoggedOn()) {
        m_host->LogOff();
        return;
    }
    // The blank figure while the log-on is asked for; the log-on's own
    // message shows the user afterwards.
    const int shown = m_userIcon;
    m_userIcon = 0;
    RepaintPane(3);
    // m_userIcon is still 0 only if no WM_MAINFRAME_USERCHANGED arrived meanwhile. A cancelled
    // log-on thus goes from 2 to 0 and back to 2, while a figure set by that message is not
    // overwritten with the old one.
    if (!m_host->LogOn(1) && m_userIcon == 0) {
        m_userIcon = shown;
        RepaintPane(3);
    }
}

void CMainFrame::GetMessageString(UINT nID, CString& rMessage) const {
    if (!ProjectMenuPrompt(nID, m_projectMenu, rMessage)) CFrameWnd::GetMessageString(nID, rMessage);
}

// Screens live in two kinds of frames, those laid out inside the main frame and those with a
// window of their own, and both have to hear it.
void CMainFrame::BroadcastToScreens(UINT message) {
    CChildFrame::BroadcastToViews(message);
    CChildNotMDIFrame::BroadcastToViews(message);
}

void CMainFrame::UpdateMemoryPane() {
    MEMORYSTATUS ms{};
    ms.dwLength = sizeof ms;
    GlobalMemoryStatus(&ms);
    m_statusBar.SetPaneText(1, FreeMemoryText(ms).GetString());
}

// Gets the text by sending an update request through OnCmdMsg, so the rule for the pane stands in
// one place.
void CMainFrame::UpdateLanguagePane() {
    if (!m_statusBar.GetSafeHwnd()) return;
    CCmdUI ui;
    ui.m_nID = kPaneLanguage;
    ui.m_nIndex = 4;
    ui.DoUpdate(this, FALSE);
    // Written only when it differs, since this runs at every tick and would otherwise repaint the
    // pane twice a second.
    if (ui.m_bTextSet && m_statusBar.GetPaneText(4) != ui.m_strText)
        m_statusBar.SetPaneText(4, ui.m_strText.GetString());
}

// Runs every 500 ms. Each tick serves the language pane, the project's periodic work and the
// main-thread work; the lamps and log pages follow every second tick, the automatic log-off every
// fourth (2 s) and the memory pane every tenth (5 s). Before the project's start only the log
// pages and the main-thread work are served.
void CMainFrame::OnMainTimer() {
    ++m_tickCount;
    const bool started = !m_splashOn;
    // The tests for 4 and 10 lie inside this block, which works because both are even; an interval
    // of 5 ticks would be met only at every tenth.
    if (m_tickCount % 2 == 0) {
        CString lostText;
        if (started) {
            m_blinkPhase = !m_blinkPhase;
            CStringArray lost;
            // A held project shows yellow whatever the drivers do, and they are not asked then.
            // Otherwise the call decides between green and red and names the silent ones.
            m_stateLamp = m_host->IsProjectHeld() ? 3 : (m_host->DriversAnswer(&lost) ? 1 : 2);
            // The message pane names what stopped talking while it is so.
            lostText.Empty();
            // Two silent drivers A and B give "Communication lost: A, B". In any other state the
            // text stays empty.
            for (INT_PTR i = 0; m_stateLamp == 2 && i < lost.GetSize(); ++i)
                lostText += (i ? CString(u", ") : CString(u"Communication lost: ")) + lost[i];
            RECT r;
            m_statusBar.GetItemRect(5, &r);
            m_statusBar.InvalidateRect(&r, FALSE);
            if (m_soundIndicator) {
                m_statusBar.GetItemRect(2, &r);
                m_statusBar.InvalidateRect(&r, FALSE);
            }
            UpdateTray();
            if (m_tickCount % 4 == 0) m_host->CheckAutoLogOff();
        }
        // An open menu's prompt stays in the message pane; these lines
        // show once the menu has closed.
        if (CTabViewBar* bar = GetOutputWindow()) {
            bar->FlushPages(GetGlobalData().m_nMaxProcessingLogLine);
            const CString latest = bar->TakeLatestLine();
            // A new log line goes first; the lost-communication text comes back a second later if
            // no further line has arrived.
            if (!latest.IsEmpty() && m_statusBar.GetSafeHwnd())
                SetIdleMessageText(latest.GetString());
            else if (!lostText.IsEmpty() && m_statusBar.GetSafeHwnd())
                SetIdleMessageText(lostText.GetString());
        } else if (!lostText.IsEmpty() && m_statusBar.GetSafeHwnd()) {
            SetIdleMessageText(lostText.GetString());
        }
        if (started && m_tickCount % 10 == 0) UpdateMemoryPane();
    }
    if (started) {
        UpdateLanguagePane();
        m_host->PeriodicService();
    }
    // Also runs before the project has started, so the work handed over must not count on a
    // running project.
    if (m_onMainThreadWork) m_onMainThreadWork();
}

// The tray blinks the state lamp: bright phase the state, dark phase grey.
void CMainFrame::UpdateTray() {
    if (GetGlobalData().m_bSafeMode || !m_trayActive || !m_tray.GetSafeHwnd()) return;
    // Uses the lamp and phase that OnMainTimer has just set, so the tray and the state pane blink
    // together.
    m_tray.SetIcon(m_lampIcons[m_blinkPhase ? m_stateLamp : 0]);
}

// Shows that the close is still waiting: each pass adds a dot to the title, and once ten are there
// the next pass starts again without dots. At one pass in 500 ms a round takes some five seconds.
void CMainFrame::ShowShuttingDown() {
    const CString suffix = LoadStringResource(kShuttingDown);
    if (m_strTitle.Find(suffix.GetString()) < 0 || m_strTitle.Find(u"..........") >= 0)
        m_strTitle = AppTitle() + suffix;
    else
        m_strTitle += u".";
    OnUpdateFrameTitle(TRUE);
}

// Asks everything secondary to close and returns true only when nothing is left. The requests are
// posted, so the frames close after this has returned: the first pass with an open screen always
// answers false, and OnClose has to come back.
bool CMainFrame::CloseSecondaryWindows() {
    bool waiting = false;
    for (DWORD pid : m_companions)
        if (HWND w = plat::FindProcessMainWindow(pid)) {
            ::PostMessageW(w, WM_CLOSE, 0, 0);
            waiting = true;
        }
    for (CChildNotMDIFrame* f : GetOwnWindowFrames())
        if (f->GetSafeHwnd()) f->PostMessage(WM_CLOSE);
    for (CChildFrame* f : GetChildFrames())
        if (f->GetSafeHwnd()) f->PostMessage(WM_CLOSE);
    if (waiting || !GetChildFrames().empty() || !GetOwnWindowFrames().empty()) {
        // Keeps the operator from using the frame between the passes; the last pass enables it
        // again.
        EnableWindow(FALSE);
        ShowShuttingDown();
        return false;
    }
    EnableWindow(TRUE);
    return true;
}

// Works in passes. A pass ends early while a dialog has to go or secondary windows are open, and a
// posted WM_CLOSE or the close timer starts the next. Only the pass that finds nothing left stops
// the program.
void CMainFrame::OnClose() {
    if (m_stopped) return;
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    // Set by the close timer: its retries skip the dialog checks and the preparation, which an
    // earlier pass has been through.
    if (!m_closeConfirmed) {
        // A dialog's modal loop is running: ask it to go; the close is tried
        // again by the operator or the posted messages.
        if (!CModalFrameLock::ActiveLocks().empty() || !IsWindowEnabled()) {
            if (CModalFrameLock* lock = CModalFrameLock::CurrentLock()) {
                lock->PostMessage(WM_COMMAND, IDCANCEL);
                lock->PostMessage(WM_CLOSE);
                SetCursor(old);
                return;
            }
        }
        // A modal dialog or message box (a log-on asked again, a question
        // of a script): its loop ends as cancelled, and the close runs again
        // from the loop it returns to. The stop never runs inside a dialog.
        if (plat::ModalLoopDepth() > 0) {
            plat::EndModalLoops();
            PostMessage(WM_CLOSE);
            SetCursor(old);
            return;
        }
        // WM_CLOSE can arrive many times during one close; this lets PrepareStop run only for the
        // first.
        if (!m_closing) {
            m_closing = true;
            if (GetGlobalData().m_bRunning.load()) m_host->PrepareStop();
        }
    }
    // The confirmation holds for one pass; a WM_CLOSE from elsewhere goes through the checks
    // again.
    m_closeConfirmed = false;
    if (!CloseSecondaryWindows()) {
        if (!m_closeTimer) m_closeTimer = SetTimer(kCloseTimer, kTimerPeriodMs);
        SetCursor(old);
        return;
    }
    // Set before the callback, so that a WM_CLOSE handled while it runs returns at once and the
    // stop is not entered twice.
    m_stopped = true;
    if (m_onClose) m_onClose();
    SetCursor(old);
    // WM_DESTROY is handled inside this call, so OnDestroyFrame has finished before the quit
    // message is posted.
    DestroyWindow();
    PostQuitMessage(0);
}

void CMainFrame::OnDestroyFrame() {
    // Brings back the task bar, which would otherwise stay hidden after the program has ended. It
    // comes first because it still needs the window and the menu bar.
    SetFullScreen(false);
    if (SafeModeParentProcess && m_msgCompanion)
        if (HWND starter = plat::FindProcessMainWindow(SafeModeParentProcess))
            ::PostMessageW(starter, m_msgCompanion, 0, static_cast<LPARAM>(GetCurrentProcessId()));
    if (m_mainTimer) KillTimer(m_mainTimer);
    if (m_closeTimer) KillTimer(m_closeTimer);
    m_mainTimer = m_closeTimer = 0;
    if (m_projectMenu) m_projectMenu->ReleaseMenu();
    m_projectMenu = nullptr;
    // The icon leaves the tray before its window goes, and both go before the lamp icons they use
    // are destroyed below.
    if (m_tray.GetSafeHwnd()) {
        m_tray.RemoveIcon();
        m_tray.DestroyWindow();
    }
    m_trayActive = false;
    for (HICON& icon : m_lampIcons) {
        if (icon) DestroyIcon(icon);
        icon = nullptr;
    }
    // The menu comes off the bar before it is destroyed. Child windows still exist during
    // WM_DESTROY, so the bar can be used here; the system then destroys it with the frame, and
    // only the handle is forgotten.
    if (m_commandBar) CommandBar_InsertMenubarEx(m_commandBar, nullptr, nullptr, 0);
    if (m_shownMenu && m_shownMenu != m_defaultMenu) DestroyMenu(m_shownMenu);
    if (m_defaultMenu) DestroyMenu(m_defaultMenu);
    m_shownMenu = m_defaultMenu = nullptr;
    m_commandBar = nullptr;
    // Cleared only if they still point to this frame, so that another frame's entry is not wiped
    // out.
    if (GetGlobalData().m_pMainWnd == m_hWnd) GetGlobalData().m_pMainWnd = nullptr;
    if (g_mainFrame == this) g_mainFrame = nullptr;
    // The output window's window goes with the frame; its pages stay, so the
    // lines of the stop still reach the log files.
    if (CTabViewBar* bar = GetOutputWindow()) bar->DestroyWnd();
}

// Called from WM_ERASEBKGND. After the splash has ended it only fills the background, which shows
// when no screen is open.
void CMainFrame::PaintSplash(HDC dc) {
    CRect client;
    GetClientRect(&client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    if (!m_splashOn) return;
    if (!m_splashLoaded) {
        // The picture beside the program; without one the splash is text only.
        m_splashLoaded = true;
        char16_t module[MAX_PATH + 1] = {};
        CString folder(std::u16string(module, GetModuleFileNameW(nullptr, module, MAX_PATH)));
        // Ends at the last separator: "\App\rt.exe" gives 4, and Left(5) is "\App\". Without a
        // separator it stays -1, Left(0) is empty and the bare file name is used.
        int cut = -1;
        for (int i = 0; i < folder.GetLength(); ++i)
            if (folder[i] == u'\\' || folder[i] == u'/') cut = i;
        const CString path = folder.Left(cut + 1) + u"splash.bmp";
        if (GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES) {
            m_splashPicture = std::make_unique<CVOImage>();
            if (!m_splashPicture->Load(dc, path)) m_splashPicture.reset();
        }
    }
    // A picture larger than the client area gets a negative origin and loses the same amount on
    // both sides: 1000 pixels on 800 start at -100.
    if (m_splashPicture)
        m_splashPicture->DrawAlpha(dc, (client.Width() - m_splashPicture->GetWidth()) / 2,
                                   (client.Height() - m_splashPicture->GetHeight()) / 2);
    CString text = u"SolvaneHMI CE 4.0.1152.16";
    if (!SplashStatus.IsEmpty()) text += u"\n\r\n\r" + SplashStatus;
    const CGlobalData& g = GetGlobalData();
    if (StartupPainting) {
        text += u"\n\r\n\r" + LoadStringResource(kSplashBusy);
    } else {
        if (g.m_bDBComponentsPresent) text += u"\n\r\n\rADOCE Installed. Provider = " + g.m_strADOCEProvider;
        if (g.m_bScriptEnginePresent) text += u"\n\r\n\rScript Engine Installed";
        if (g.m_bUseOffScreenMem) text += u"\n\r\n\rUsing OffScreen Buffers";
        if (!g.m_bDontUseDecorativeFont) text += u"\n\r\n\rUsing Decorative Fonts";
        if (g.m_nMaxCacheFont != 0) text += u"\n\r\n\rUsing Cache Fonts";
    }
    CRect r = client;
    // Keeps the text clear of the menu bar.
    if (m_commandBar && ::IsWindowVisible(m_commandBar)) r.top += CommandBar_Height(m_commandBar);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    DrawTextW(dc, text.GetString(), text.GetLength(), &r, DT_CENTER | DT_VCENTER);
    SelectObject(dc, old);
}

// Stores the name and fits the user pane to it; without a name the pane shrinks to the icon's
// width. DrawPane does the drawing.
void CMainFrame::ShowUserName(const CString& name) {
    if (!m_statusBar.GetSafeHwnd()) return;
    m_userName = name;
    int width = kUserIconWidth;
    if (!name.IsEmpty())
        if (HDC dc = ::GetDC(m_statusBar.GetSafeHwnd())) {
            HGDIOBJ font = reinterpret_cast<HGDIOBJ>(m_statusBar.SendMessage(WM_GETFONT));
            HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
            SIZE sz{};
            GetTextExtentPoint32W(dc, name.GetString(), name.GetLength(), &sz);
            SelectObject(dc, old);
            ::ReleaseDC(m_statusBar.GetSafeHwnd(), dc);
            // A long name leaves the message pane a third of the bar.
            CRect bar;
            m_statusBar.GetClientRect(&bar);
            // On a bar 800 wide a name of 90 pixels takes 16 + 3 + 90 + 2 = 111, while one of 400
            // would need 421 and is held to 266. The inner maximum keeps room for the icon on a
            // very narrow bar.
            width = std::min<int>(kUserIconWidth + kUserNameGap + sz.cx + 2, std::max(kUserIconWidth, bar.Width() / 3));
        }
    m_statusBar.SetPaneInfo(3, kPaneUser, SBPS_OWNERDRAW, width);
}

void CMainFrame::DrawPane(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    const int x = item.rcItem.left, y = item.rcItem.top;
    // itemID is the pane's index; the bar turns it into the id that was set for the pane.
    switch (m_statusBar.GetItemID(static_cast<int>(item.itemID))) {
    case kPaneState: DrawLamp(dc, x, y, kLampColours[m_blinkPhase ? m_stateLamp : 0]); break;
    case kPaneSound:
        if (m_soundIndicator && m_blinkPhase) DrawLamp(dc, x, y, 0x000000FF);
        break;
    case kPaneUser: {
        // 1 is a user logged on and 2 nobody; 0 draws no figure, which is the blank state
        // OnPaneCommand shows while it asks for the log-on.
        if (m_userIcon == 1)
            DrawUser(dc, x, y, 0x00C08000);
        else if (m_userIcon == 2)
            DrawUser(dc, x, y, 0x00A0A0A0);
        if (m_userName.IsEmpty()) break;
        RECT text = item.rcItem;
        text.left += kUserIconWidth + kUserNameGap;
        // DT_NOPREFIX shows an ampersand in a name as it is, and the ellipsis marks a name that
        // ShowUserName has cut to a third of the bar.
        DrawTextW(dc, m_userName.GetString(), m_userName.GetLength(), &text,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        break;
    }
    default: break;
    }
}

// Returns true when the message was one of the frame's registered ones; with false WindowProc
// passes it on to the base class.
bool CMainFrame::OnRegisteredMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    // A failed registration leaves 0 as the id, which must not match anything.
    if (message == 0) return false;
    if (message == m_msgCompanion) {
        const DWORD pid = static_cast<DWORD>(lParam);
        auto it = std::find(m_companions.begin(), m_companions.end(), pid);
        // A process is entered once and 0 is never entered. wParam decides between the two lines,
        // so the iterator is not used after push_back may have made it invalid.
        if (wParam == 1 && it == m_companions.end() && pid != 0) m_companions.push_back(pid);
        if (wParam == 0 && it != m_companions.end()) m_companions.erase(it);
        return true;
    }
    if (message == m_msgCloseRequest) {
        // Only a program of this user may close the runtime.
        if (IsCloseRequestAccepted(static_cast<DWORD>(lParam)))
            PostMessage(WM_CLOSE);
        else if (CTabViewBar* bar = GetOutputWindow())
            bar->AddSystemMessage(u"A close request from another user's process was refused", 2);
        return true;
    }
    if (message == m_msgTray) {
        // The tray's callback carries the mouse message in lParam; only a double click brings the
        // frame to the front.
        if (lParam == WM_LBUTTONDBLCLK) {
            ShowWindow(SW_SHOW);
            ::SetActiveWindow(m_hWnd);
            ::SetFocus(m_hWnd);
            ::SetForegroundWindow(m_hWnd);
        }
        return true;
    }
    if (message == m_msgTaskbarCreated) return true;  // the tray adds its icon again itself
    return false;
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        // The base class handles the creation first, and its refusal is passed on before anything
        // of the frame's own is built.
        if (CFrameWnd::WindowProc(message, wParam, lParam) == -1) return -1;
        return OnCreateFrame();
    }
    case WM_SIZE: {
        const LRESULT r = DefWindowProc(message, wParam, lParam);
        RecalcLayout();
        return r;
    }
    // Posted, so that the focus moves on to a screen after the present change of focus is
    // complete; the handler then checks who holds it.
    case WM_SETFOCUS: PostMessage(WM_MAINFRAME_FOCUSSCREEN); return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) RaiseOutputWindow();
        break;
    case WM_MAINFRAME_FOCUSSCREEN:
        // Only while the frame still holds the focus: a dialog shown since
        // (a log-on asked again) keeps it.
        if (::GetFocus() != m_hWnd) return 0;
        // The first frame that has a pane gets the focus, and the search stops there.
        for (CChildFrame* f : GetChildFrames())
            if (f->GetSafeHwnd())
                if (HWND pane = ::GetDlgItem(f->GetSafeHwnd(), AFX_IDW_PANE_FIRST)) {
                    ::SetFocus(pane);
                    break;
                }
        return 0;
    case WM_ERASEBKGND:
        // Open screens cover the area, so painting beneath them would only flicker; 1 reports the
        // background as done.
        if (!m_splashOn && !GetChildFrames().empty()) return 1;
        PaintSplash(reinterpret_cast<HDC>(wParam));
        return 1;
    case WM_DRAWITEM:
        if (wParam == kStatusBarId && lParam) {
            DrawPane(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        }
        break;
    case WM_TIMER:
        if (wParam == kMainTimer) {
            OnMainTimer();
            return 0;
        }
        if (wParam == kCloseTimer) {
            // Makes the timer fire once. Clearing m_closeTimer lets the next waiting pass of
            // OnClose set a new one.
            KillTimer(kCloseTimer);
            m_closeTimer = 0;
            m_closeConfirmed = true;
            PostMessage(WM_CLOSE);
            return 0;
        }
        // A timer with this id does only the project's share of a tick, and only while the project
        // runs; panes, lamps and log pages are left to the main timer.
        if (wParam == WPARAM(UINT_PTR(-1))) {
            if (GetGlobalData().m_bRunning.load()) {
                m_host->PeriodicService();
                if (m_onMainThreadWork) m_onMainThreadWork();
            }
            return 0;
        }
        break;
    case WM_CLOSE: OnClose(); return 0;
    case WM_DESTROY: OnDestroyFrame(); break;
    case WM_CANCELMODE: {
        const LRESULT r = CFrameWnd::WindowProc(message, wParam, lParam);
        // The message reaches only the frame, so it is passed on to the panes of all three kinds
        // of frames; otherwise a pane would keep a mouse capture or a pressed state.
        for (CChildFrame* f : GetChildFrames())
            if (f->GetSafeHwnd()) PostToPanes(f->GetSafeHwnd(), WM_CANCELMODE, 0, 0);
        for (CChildNotMDIFrame* f : GetOwnWindowFrames())
            if (f->GetSafeHwnd()) PostToPanes(f->GetSafeHwnd(), WM_CANCELMODE, 0, 0);
        for (CModalFrameLock* lock : CModalFrameLock::ActiveLocks())
            if (CFrameWnd* f = lock->GetFrame(); f && f->GetSafeHwnd())
                PostToPanes(f->GetSafeHwnd(), WM_CANCELMODE, 0, 0);
        return r;
    }
    case WM_MAINFRAME_ALARMSOUND: {
        m_soundIndicator = wParam != 0;
        RECT r;
        m_statusBar.GetItemRect(2, &r);
        // Erases as well, because DrawPane draws nothing once the indicator is off and the old
        // lamp would stay.
        m_statusBar.InvalidateRect(&r, TRUE);
        return 0;
    }
    case WM_MAINFRAME_USERCHANGED: {
        // Changing m_userIcon here also tells a log-on still running in OnPaneCommand that the
        // figure is up to date.
        m_userIcon = wParam ? 1 : 2;
        RECT r;
        m_statusBar.GetItemRect(3, &r);
        m_statusBar.InvalidateRect(&r, TRUE);
        BroadcastToScreens(WM_SCREEN_USERCHANGED);
        m_host->OnUserChanged(wParam != 0);
        // Asked for after the host has been told of the change; the call also adjusts the pane's
        // width to the new name.
        ShowUserName(m_host->GetActiveUserName());
        return 0;
    }
    case WM_MAINFRAME_LANGUAGE:
        // Shows the new language at once and not only at the next tick.
        UpdateLanguagePane();
        BroadcastToScreens(WM_SCREEN_LANGUAGECHANGED);
        return 0;
    case WM_MAINFRAME_QUIT: PostMessage(WM_CLOSE); return 0;
    case WM_MAINFRAME_OPENSCREEN:
        if (lParam) m_host->OpenScreenInMainFrame(lParam);
        return 0;
    case WM_MAINFRAME_ACKCOMMENT: m_host->OnAckComment(wParam, lParam); return 0;
    default:
        // The range from which RegisterWindowMessage takes its ids.
        if (message >= 0xC000 && message <= 0xFFFF) {
            LRESULT result = 0;
            if (OnRegisteredMessage(message, wParam, lParam, result)) return result;
        }
        break;
    }
    return CFrameWnd::WindowProc(message, wParam, lParam);
}
