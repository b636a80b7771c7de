// Tests of the main window: it registers itself as the program's main
// window, its close runs the handler once (a close asked again while the
// stop runs is ignored) and waits for the screens, it ends the UI thread's
// message loop; its picture with the output window and the status bar; the
// free-memory pane, the menu prompts of the message pane and the user's name
// in the user pane; companions and close requests.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "platform/ui/Display.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Shell.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/MainFrame.h"
#include "runtime/shell/TabViewBar.h"
#include "runtime/shell/frames/ScreenFrames.h"
#include "tests/common/Golden.h"
#include "tests/common/ScopedDataRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Dispatches the thread's messages until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return condition();
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (condition()) return true;
        if (GetTickCount() - start >= timeoutMs) return condition();
        Sleep(2);
    }
}

CString Title(HWND h) {
    char16_t title[256] = {};
    GetWindowTextW(h, title, 256);
    return title;
}

TEST(MainFrameTest, CloseRunsTheStopOnceAndEndsTheLoop) {
    CMainFrame frame;
    ASSERT_TRUE(frame.Create(u"SolvaneHMI CE"));
    HWND h = frame.GetSafeHwnd();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetGlobalData().m_pMainWnd, static_cast<void*>(h));
    frame.SetProjectPath(u"\\P\\Plant.hmiprj");
    char16_t title[128] = {};
    GetWindowTextW(h, title, 128);
    EXPECT_EQ(CString(title), CString(u"\\P\\Plant.hmiprj - SolvaneHMI CE"));

    int closes = 0;
    frame.SetCloseHandler([&] {
        ++closes;
        // The stop pumps messages; a second close meanwhile must not stop again.
        SendMessageW(h, WM_CLOSE, 0, 0);
    });
    PostMessageW(h, WM_CLOSE, 0, 0);
    MSG msg;
    int guard = 0;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0 && ++guard < 1000) DispatchMessageW(&msg);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(frame.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(GetGlobalData().m_pMainWnd, nullptr);
}

TEST(MainFrameTest, FreeMemoryPaneText) {
    const struct {
        unsigned long long virt, phys;
        const char16_t* text;
    } cases[] = {
        {2000ull * 1024, 500ull * 1024, u"2Mb(500Kb)"},
        {1024ull * 1024, 1024ull * 1024, u"1024Kb(1024Kb)"},
        {1025ull * 1024, 0, u"1Mb(0Kb)"},
        {1024ull * 1024 * 1024, 1536ull * 1024 * 1024, u"1024Mb(1.5Gb)"},
    };
    for (const auto& c : cases) EXPECT_EQ(CString(c.text), CMainFrame::FormatFreeMemory(c.virt, c.phys));

    // A 64-bit address space (128 TB) is not memory the machine has: the
    // pane shows what memory and swap can still back.
    MEMORYSTATUS s{};
    s.dwAvailVirtual = SIZE_T(1) << 47;
    s.dwAvailPageFile = SIZE_T(3) << 30;
    s.dwAvailPhys = SIZE_T(2) << 30;
    EXPECT_EQ(CMainFrame::FreeMemoryText(s), u"3.0Gb(2.0Gb)");
    // A small address space left (a 32-bit process) stays the bound.
    s.dwAvailVirtual = SIZE_T(20) << 20;
    EXPECT_EQ(CMainFrame::FreeMemoryText(s), u"20Mb(2.0Gb)");
    // The live figures are of this machine's size.
    GlobalMemoryStatus(&s);
    EXPECT_LE(std::min(s.dwAvailVirtual, s.dwAvailPageFile), s.dwTotalPageFile);
    EXPECT_EQ(CMainFrame::FreeMemoryText(s).Find(u"131070"), -1);
}

// The close of the main window waits until the screen frames have gone: a
// screen whose view is busy keeps it in "shutting down" with a dot per
// retry; once the view agrees, the stop runs once and the loop ends.
class BusyView : public CView {
    DECLARE_DYNCREATE(BusyView)
public:
    static inline LRESULT answer = 1;
    void OnDraw(CDC*) override {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_QUERYENDSESSION) return answer;
        return CView::WindowProc(message, wParam, lParam);
    }
};
IMPLEMENT_DYNCREATE(BusyView, CView)

TEST(MainFrameTest, CloseWaitsForTheScreensAndCountsDots) {
    testutil::ScopedDataRoot root("mainframe");
    CDynHistoryCtrl::SetEchoToStderr(false);
    CMainFrame frame;
    ASSERT_TRUE(frame.Create(u"SolvaneHMI CE"));
    HWND h = frame.GetSafeHwnd();
    int stops = 0;
    frame.SetCloseHandler([&] { ++stops; });

    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(BusyView);
    auto* screen = new CChildFrame();
    ASSERT_TRUE(screen->LoadFrame(15102, WS_OVERLAPPEDWINDOW, &frame, &context));
    BusyView::answer = kQueryBusy;

    PostMessageW(h, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Title(h).Find(u" - [Shutting down]") >= 0; }, 3000)) << Title(h).ToUtf8();
    EXPECT_FALSE(IsWindowEnabled(h));
    EXPECT_EQ(0, stops);
    // One more dot on each retry of the close (every 500 ms).
    ASSERT_TRUE(PumpUntil([&] { return Title(h).Find(u"]..") >= 0; }, 3000)) << Title(h).ToUtf8();
    EXPECT_EQ(0, stops);

    BusyView::answer = 1;
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(h); }, 5000));
    EXPECT_EQ(1, stops);
    EXPECT_TRUE(GetChildFrames().empty());
}

// A dialog shown right after another (the log-on asked again after a wrong
// password) keeps the focus: the frame's deferred move of the focus to its
// screen, asked for when the first dialog gave the frame the focus back, does
// not take it from the dialog (whose keys then went to the screen behind).
namespace {
struct Showing {
    int ticks = 0, wanted = 0;
    bool focusInDialog = false;
};
INT_PTR CALLBACK ShowingProc(HWND dlg, UINT message, WPARAM, LPARAM l) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dlg, DWLP_USER, l);
        SetTimer(dlg, 1, 20, nullptr);
        return TRUE;
    }
    if (message == WM_TIMER) {
        auto* s = reinterpret_cast<Showing*>(GetWindowLongPtrW(dlg, DWLP_USER));
        if (++s->ticks < s->wanted) return TRUE;
        const HWND f = GetFocus();
        s->focusInDialog = f && (f == dlg || IsChild(dlg, f));
        EndDialog(dlg, IDOK);
        return TRUE;
    }
    return FALSE;
}
}  // namespace

TEST(MainFrameTest, ADialogAfterADialogKeepsTheFocus) {
    testutil::ScopedDataRoot root("mainframe");
    CDynHistoryCtrl::SetEchoToStderr(false);
    CMainFrame frame;
    ASSERT_TRUE(frame.Create(u"SolvaneHMI CE"));
    HWND h = frame.GetSafeHwnd();
    frame.SetCloseHandler([] {});
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(BusyView);
    BusyView::answer = 1;
    auto* screen = new CChildFrame();
    ASSERT_TRUE(screen->LoadFrame(15102, WS_OVERLAPPEDWINDOW, &frame, &context));
    ShowWindow(h, SW_SHOW);
    SetActiveWindow(h);
    SetFocus(h);
    PumpUntil([] { return false; }, 50);
    HWND pane = GetDlgItem(screen->GetSafeHwnd(), AFX_IDW_PANE_FIRST);
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(GetFocus(), pane);

    const std::vector<WORD> tpl = plat::BuildDialogTemplate(
        WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 120, 60, u"Log on", 8, u"MS Sans Serif",
        {{DWORD(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP), 10, 10, 100, 12, 100, u"Edit", u""}});
    const auto dialog = reinterpret_cast<LPCDLGTEMPLATE>(tpl.data());
    Showing first{0, 1}, second{0, 10};
    EXPECT_EQ(IDOK, DialogBoxIndirectParamW(nullptr, dialog, h, &ShowingProc, reinterpret_cast<LPARAM>(&first)));
    EXPECT_TRUE(first.focusInDialog);
    EXPECT_EQ(IDOK, DialogBoxIndirectParamW(nullptr, dialog, h, &ShowingProc, reinterpret_cast<LPARAM>(&second)));
    EXPECT_TRUE(second.focusInDialog);
    // With the dialogs gone the screen has the focus again.
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == pane; }, 3000));
    frame.DestroyWindow();
}

TEST(MainFrameTest, CompanionsAndCloseRequests) {
    testutil::ScopedDataRoot root("mainframe");
    CDynHistoryCtrl::SetEchoToStderr(false);
    CMainFrame frame;
    ASSERT_TRUE(frame.Create(u"SolvaneHMI CE"));
    const UINT companion = RegisterWindowMessageW(kCompanionMessage);
    const struct {
        WPARAM registers;
        DWORD pid;
        std::vector<DWORD> after;
    } steps[] = {
        {1, 4711, {4711}},       {1, 4711, {4711}},  // listed once
        {1, 4712, {4711, 4712}}, {0, 4711, {4712}}, {0, 9999, {4712}},  // not listed: nothing changes
        {1, 0, {4712}},  // no process
    };
    for (const auto& s : steps) {
        SendMessageW(frame.GetSafeHwnd(), companion, s.registers, static_cast<LPARAM>(s.pid));
        EXPECT_EQ(s.after, frame.GetCompanionProcesses());
    }

    // A close request is ours from inside the process or from a process of
    // this user; another user's process (init, unless we are root) or one
    // that has gone is refused.
    const bool root_user = geteuid() == 0;
    const struct {
        DWORD pid;
        bool accepted;
    } senders[] = {
        {0, true},      {GetCurrentProcessId(), true}, {static_cast<DWORD>(getppid()), true},
        {1, root_user}, {0x3FFFFFF0u, false},
    };
    for (const auto& s : senders) EXPECT_EQ(s.accepted, IsCloseRequestAccepted(s.pid)) << s.pid;

    const UINT closeRequest = RegisterWindowMessageW(kCloseRequestMessage);
    int stops = 0;
    frame.SetCloseHandler([&] { ++stops; });
    HWND h = frame.GetSafeHwnd();
    SendMessageW(h, closeRequest, 0, 0x3FFFFFF0);
    PumpUntil([] { return false; }, 50);
    EXPECT_TRUE(IsWindow(h));
    SendMessageW(h, closeRequest, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(h); }, 3000));
    EXPECT_EQ(1, stops);
}

// Started with the word "safe": no tray icon and the output window stays
// hidden, whatever the project says; otherwise the tray shows the lamp with
// the application's title as tip.
TEST(MainFrameTest, SafeModeShowsNoTrayAndKeepsTheOutputWindowHidden) {
    testutil::ScopedDataRoot root("mainframe");
    CDynHistoryCtrl::SetEchoToStderr(false);
    struct Host : IMainFrameHost {
        StartSettings GetStartSettings() override { return {true, false, true}; }
    } host;
    const struct {
        bool safe;
        size_t trayIcons;
        bool outputShown;
    } cases[] = {{false, 1, true}, {true, 0, false}};
    GetGlobalData().m_strAppTitle = u"Plant HMI";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.safe ? "safe" : "normal");
        GetGlobalData().m_bSafeMode = c.safe;
        {
            CMainFrame frame;
            frame.SetHost(&host);
            ASSERT_TRUE(frame.Create(u"SolvaneHMI CE"));
            frame.OnProjectStarted(SW_SHOW);
            EXPECT_EQ(c.trayIcons, plat::NotifyIcons().size());
            if (c.trayIcons) {
                EXPECT_EQ(std::u16string(u"Plant HMI"), plat::NotifyIcons()[0].tip);
            }
            EXPECT_EQ(c.outputShown, IsWindowVisible(GetOutputWindow()->GetSafeHwnd()) != FALSE);
            EXPECT_EQ(CString(u"Plant HMI - [RunTime]"), Title(frame.GetSafeHwnd()));
        }
        EXPECT_TRUE(plat::NotifyIcons().empty()) << "the icon goes with the frame";
    }
    GetGlobalData().m_bSafeMode = false;
    GetGlobalData().m_strAppTitle.Empty();
}

// While a communication driver does not answer, the message pane names it
// (between newer lines of the output window); answering again ends that.
TEST(MainFrameTest, TheMessagePaneNamesTheDriversThatStoppedAnswering) {
    testutil::ScopedDataRoot root("mainframe");
    CDynHistoryCtrl::SetEchoToStderr(false);
    struct Host : IMainFrameHost {
        StartSettings GetStartSettings() override { return {true, false, true}; }
        bool DriversAnswer(CStringArray* lost) override {
            if (answering) return true;
            if (lost) {
                lost->Add(u"Kaldra");
                lost->Add(u"Modbus");
            }
            return false;
        }
        bool answering = false;
    } host;
    CMainFrame frame;
    frame.SetHost(&host);
    ASSERT_TRUE(frame.Create(u"SolvaneHMI CE"));
    frame.OnProjectStarted(SW_SHOW);
    const CString lost = u"Communication lost: Kaldra, Modbus";
    EXPECT_TRUE(PumpUntil([&] { return frame.GetStatusBar().GetPaneText(0) == lost; }, 5000))
        << frame.GetStatusBar().GetPaneText(0).ToUtf8();
    GetOutputWindow()->AddSystemMessage(u"Driver Kaldra: station PLC1 does not answer", -1);
    EXPECT_TRUE(PumpUntil([&] { return frame.GetStatusBar().GetPaneText(0).Find(u"PLC1") >= 0; }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return frame.GetStatusBar().GetPaneText(0) == lost; }, 5000));
    host.answering = true;
    frame.GetStatusBar().SetPaneText(0, u"Ready");
    EXPECT_FALSE(PumpUntil([&] { return frame.GetStatusBar().GetPaneText(0) == lost; }, 1500));
    frame.Destroy();
}

// The highlighted item of a menu shows its prompt in the message pane and
// keeps it there while output lines come in; pop-ups and items without a
// prompt leave the pane empty; once the menu has closed the pane shows the
// latest line.
TEST(MainFrameTest, TheMessagePaneShowsTheHighlightedMenuItemsPrompt) {
    testutil::ScopedDataRoot root("mainframe");
    CDynHistoryCtrl::SetEchoToStderr(false);
    struct Host : IMainFrameHost {
        StartSettings GetStartSettings() override { return {true, false, true}; }
    } host;
    struct Menu : IProjectMenu {
        void ExecuteItem(UINT) override {}
        bool GetItemState(UINT, bool&, int&) override { return false; }
        CString GetCommandPrompt(UINT id) override { return id == 15001 ? u"Saves the shift report" : u""; }
        HMENU BuildMenu() override {
            HMENU bar = CreateMenu(), file = CreatePopupMenu();
            AppendMenuW(file, MF_STRING, 15001, u"Shift &report");
            AppendMenuW(file, MF_STRING, 15002, u"&Close");
            AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
            return bar;
        }
    } menu;
    CMainFrame frame;
    frame.SetHost(&host);
    ASSERT_TRUE(frame.Create(u"SolvaneHMI CE"));
    frame.OnProjectStarted(SW_SHOW);
    frame.SetProjectMenu(&menu);
    HWND h = frame.GetSafeHwnd();
    CKivStatusBar& bar = frame.GetStatusBar();
    bar.SetPaneText(0, u"Ready");
    HMENU popup = CreatePopupMenu();
    const auto select = [&](UINT item, UINT flags) {
        SendMessageW(h, WM_MENUSELECT, MAKEWPARAM(item, flags), reinterpret_cast<LPARAM>(popup));
        return bar.GetPaneText(0);
    };
    EXPECT_EQ(select(0, MF_POPUP | MF_HILITE), u"") << "a pop-up has no prompt";
    EXPECT_EQ(select(15001, MF_HILITE), u"Saves the shift report");
    GetOutputWindow()->AddSystemMessage(u"Level script: tank at 50 %", -1);
    EXPECT_FALSE(PumpUntil([&] { return bar.GetPaneText(0) != u"Saves the shift report"; }, 1500))
        << "an output line took the prompt's place: " << bar.GetPaneText(0).ToUtf8();
    EXPECT_EQ(select(15002, MF_HILITE), u"");
    EXPECT_EQ(select(57602, MF_HILITE), u"") << "the frame's own items have no prompt";
    SendMessageW(h, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    EXPECT_GE(bar.GetPaneText(0).Find(u"Level script: tank at 50 %"), 0) << bar.GetPaneText(0).ToUtf8();
    // Without a menu open the lines go to the pane as they come.
    GetOutputWindow()->AddSystemMessage(u"Start button pressed", -1);
    EXPECT_TRUE(PumpUntil([&] { return bar.GetPaneText(0).Find(u"Start button pressed") >= 0; }, 3000));
    DestroyMenu(popup);
    frame.Destroy();
}

// Lines that reach two pages between two ticks: the pane shows the one that
// came last, whichever page holds it (a failed log-on, then a good one).
TEST(MainFrameTest, TheMessagePaneShowsTheNewestLineOfAllPages) {
    testutil::ScopedDataRoot root("mainframe");
    CDynHistoryCtrl::SetEchoToStderr(false);
    struct Host : IMainFrameHost {
        StartSettings GetStartSettings() override { return {true, false, true}; }
    } host;
    CMainFrame frame;
    frame.SetHost(&host);
    ASSERT_TRUE(frame.Create(u"SolvaneHMI CE"));
    frame.OnProjectStarted(SW_SHOW);
    CKivStatusBar& bar = frame.GetStatusBar();
    CTabViewBar* output = GetOutputWindow();
    ASSERT_TRUE(output);
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        const CString failed = u"Login failed. User 'operator'", good = u"User 'Operators\\operator' has logged in";
        if (order == 0) {
            output->AddUsersLogMessage(failed, LOG_COLOUR_ALARM);
            output->AddSystemMessage(good, -1);
        } else {
            output->AddSystemMessage(failed, -1);
            output->AddUsersLogMessage(good, LOG_COLOUR_MESSAGE);
        }
        EXPECT_TRUE(PumpUntil([&] { return bar.GetPaneText(0).Find(u"has logged in") >= 0; }, 3000))
            << bar.GetPaneText(0).ToUtf8();
        EXPECT_FALSE(PumpUntil([&] { return bar.GetPaneText(0).Find(u"Login failed") >= 0; }, 600))
            << "the earlier line came back: " << bar.GetPaneText(0).ToUtf8();
        bar.SetPaneText(0, u"Ready");
    }
    frame.Destroy();
}

// After a log-on the user pane shows the user's name beside the figure, as
// wide as the name needs (the message pane gives the room); a log-off takes
// the name away and the pane back to the figure's width.
TEST(MainFrameTest, TheUserPaneNamesTheLoggedOnUser) {
    testutil::ScopedDataRoot root("mainframe");
    CDynHistoryCtrl::SetEchoToStderr(false);
    struct Host : IMainFrameHost {
        StartSettings GetStartSettings() override { return {false, false, true}; }
        CString GetActiveUserName() override { return name; }
        CString name;
    } host;
    CMainFrame frame;
    frame.SetHost(&host);
    ASSERT_TRUE(frame.Create(u"SolvaneHMI CE"));
    frame.OnProjectStarted(SW_SHOW);
    CKivStatusBar& bar = frame.GetStatusBar();
    const auto pane = [&](int i) {
        RECT r{};
        bar.GetItemRect(i, &r);
        return r;
    };
    const RECT figure = pane(3), message = pane(0), language = pane(4);
    SIZE name{};
    HDC dc = GetDC(bar.GetSafeHwnd());
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(bar.SendMessage(WM_GETFONT));
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));  // as the bar paints
    GetTextExtentPoint32W(dc, u"maintenance", 11, &name);
    SelectObject(dc, old);
    ReleaseDC(bar.GetSafeHwnd(), dc);

    host.name = u"maintenance";
    SendMessageW(frame.GetSafeHwnd(), WM_MAINFRAME_USERCHANGED, 1, 0);
    const RECT named = pane(3);
    EXPECT_GE(named.right - named.left, (figure.right - figure.left) + name.cx);
    EXPECT_EQ(named.right, figure.right) << "the panes to its right stay";
    EXPECT_EQ(pane(4).left, language.left);
    EXPECT_EQ(message.right - pane(0).right, figure.left - named.left) << "the message pane gives the room";

    host.name.Empty();
    SendMessageW(frame.GetSafeHwnd(), WM_MAINFRAME_USERCHANGED, 0, 0);
    const RECT after = pane(3);
    EXPECT_EQ(after.left, figure.left);
    EXPECT_EQ(after.right, figure.right);
    frame.Destroy();
}

// The picture of the running main window: the menu bar, the output window
// with a line of every colour kind on its "System" page and the tabs, the
// status bar with its panes. Byte for byte, headless.
TEST(MainFramePictureTest, MainFrameWithOutputWindowAndStatusBar) {
    testutil::ScopedDataRoot root("mainframe");
    CDynHistoryCtrl::SetEchoToStderr(false);
    CDynHistoryCtrl::SetLineClock([] { return COleDateTime(2026, 3, 14, 9, 26, 53); });
    DestroyOutputWindow();  // a fresh output window, without other tests' lines
    struct Host : IMainFrameHost {
        StartSettings GetStartSettings() override { return {true, false, true}; }
    } host;
    CMainFrame frame;
    frame.SetHost(&host);
    ASSERT_TRUE(frame.Create(u"SolvaneHMI CE"));
    CTabViewBar* bar = GetOutputWindow();
    ASSERT_TRUE(bar && bar->GetSafeHwnd());
    EXPECT_FALSE(IsWindowVisible(bar->GetSafeHwnd())) << "hidden until the project has started";
    bar->AddSystemMessage(u"Runtime started", -1);
    bar->AddSystemMessage(u"Inverted line", 0);
    bar->AddSystemMessage(u"Project message", 1);
    bar->AddSystemMessage(u"Alarm: tank level high", 2);
    bar->AddSystemMessage(u"Driver Kaldra: no answer\r\nfrom PLC 2", 3);
    frame.OnProjectStarted(SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(bar->GetSafeHwnd()));
    EXPECT_FALSE(frame.IsSplashOn());
    bar->FlushPages(100);
    // What the flush handed over last goes to the status bar's message pane.
    frame.GetStatusBar().SetPaneText(0, bar->TakeLatestLine().GetString());
    plat::PaintAll();
    EXPECT_EQ("", testgolden::CompareGolden(plat::GetDesktopSurface(), "mainframe/main_output_status"));

    // A click on the second tab shows its own (empty) page.
    RECT tabs;
    GetClientRect(bar->GetTabsHwnd(), &tabs);
    SendMessageW(bar->GetTabsHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(93, tabs.bottom - 9));
    EXPECT_EQ(CString(u"Default"), bar->GetActivePage());
    plat::PaintAll();
    EXPECT_EQ("", testgolden::CompareGolden(plat::GetDesktopSurface(), "mainframe/main_output_default_tab"));

    // A right click on a page offers "Clear all Messages": the visible lines
    // go, the waiting ones and the log file stay.
    bar->SetActivePage(u"System");
    bar->AddSystemMessage(u"still waiting", -1);
    plat::SetPopupMenuChooser([](HMENU menu, int, int) {
        char16_t text[64] = {};
        GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
        return CString(text) == u"Clear all Messages" ? UINT(ID_CLEAR_ALL_MESSAGES) : 0u;
    });
    SendMessageW(bar->FindPage(u"System")->m_hWnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
    plat::SetPopupMenuChooser(nullptr);
    PumpUntil([&] { return bar->FindPage(u"System")->GetVisibleLines().empty(); }, 2000);
    EXPECT_TRUE(bar->FindPage(u"System")->GetVisibleLines().empty());
    EXPECT_EQ(1u, bar->FindPage(u"System")->GetPendingLines().size());

    frame.Destroy();
    CDynHistoryCtrl::SetLineClock(nullptr);
    EXPECT_EQ(nullptr, bar->GetSafeHwnd());
    EXPECT_NE(nullptr, bar->FindPage(u"System")) << "the pages outlive the window";
}

}  // namespace
