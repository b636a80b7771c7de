// Tests of the start-up progress window: a real dialog whose title, status
// field, log box and progress bar can be read back; what a run and a stop
// write into it while the managers start and stop; and the windows it
// disables and gives back.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/ui/ui.h"
#include "runtime/app/StartupProject.h"
#include "runtime/app/WdeDoc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

std::u16string ControlText(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return u"<none>";
    char16_t buf[4096] = {};
    GetWindowTextW(control, buf, 4096);
    return buf;
}

int BarPos(HWND dialog) {
    return static_cast<int>(SendDlgItemMessageW(dialog, IDC_STARTUP_PROGRESS, PBM_GETPOS, 0, 0));
}

// A visible top-level window standing in for the main frame.
class MainWindow {
public:
    explicit MainWindow(bool visible) {
        m_hWnd = CreateWindowExW(0, u"Static", u"main", WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), 0, 0, 300,
                                 200, nullptr, nullptr, nullptr, nullptr);
        GetGlobalData().m_pMainWnd = m_hWnd;
    }
    ~MainWindow() {
        GetGlobalData().m_pMainWnd = nullptr;
        DestroyWindow(m_hWnd);
    }
    HWND m_hWnd;
};

TEST(StartupDialogTest, ControlsShowTitleStatusLogAndBar) {
    CWdeDoc doc;
    doc.SetPathName(u"\\P\\Plant.hmiprj");
    CStartupProject dialog(&doc);
    const HWND h = dialog.GetSafeHwnd();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ControlText(h, IDC_STARTUP_TITLE), u"Plant.hmiprj");
    for (int id : {IDC_STARTUP_PICTURE, IDC_STARTUP_STATUS, IDC_STARTUP_LOG, IDC_STARTUP_PROGRESS})
        EXPECT_NE(GetDlgItem(h, id), nullptr) << id;
    // Centred on the work area, not at its top-left corner.
    RECT box{}, area{};
    GetWindowRect(h, &box);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_LE(std::abs((box.left - area.left) - (area.right - box.right)), 1) << box.left << " " << box.right;
    EXPECT_LE(std::abs((box.top - area.top) - (area.bottom - box.bottom)), 1) << box.top << " " << box.bottom;
    EXPECT_GT(box.left, area.left);

    // Only a changed text adds a line, also when it is set directly into
    // the field (the managers write it so).
    dialog.SetStatusText(u"a");
    dialog.SetStatusText(u"a");
    SetDlgItemTextW(h, IDC_STARTUP_STATUS, u"b");
    dialog.SetStatusText(u"a");
    EXPECT_EQ(ControlText(h, IDC_STARTUP_STATUS), u"a");
    EXPECT_EQ(dialog.GetStatusText(), CString(u"a"));
    EXPECT_EQ(ControlText(h, IDC_STARTUP_LOG), u"a\r\nb\r\na\r\n");
    EXPECT_EQ(dialog.GetLog(), (std::vector<CString>{u"a", u"b", u"a"}));

    // The bar steps by one and starts again past its end, as the control does.
    dialog.SetRange(0, 2);
    dialog.StepIt();
    dialog.StepIt();
    EXPECT_EQ(dialog.GetPos(), 2);
    EXPECT_EQ(BarPos(h), 2);
    dialog.StepIt();
    EXPECT_EQ(BarPos(h), 1);
    dialog.SetPos(7);
    EXPECT_EQ(BarPos(h), 2);

    // Enter and Esc do not close it; only its owner does.
    SendMessageW(h, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(IsWindow(h));
}

TEST(StartupDialogTest, TextFromAnotherThreadReachesTheWindowThroughItsQueue) {
    CWdeDoc doc;
    CStartupProject dialog(&doc);
    std::thread worker([&] {
        plat::SetThreadName("startup-test");
        dialog.SetStatusText(u"from a worker");
        dialog.StepIt();
    });
    worker.join();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(ControlText(dialog.GetSafeHwnd(), IDC_STARTUP_STATUS), u"from a worker");
    EXPECT_EQ(dialog.GetLog(), std::vector<CString>{u"from a worker"});
    EXPECT_EQ(BarPos(dialog.GetSafeHwnd()), 1);
}

TEST(StartupDialogTest, DisablesTheMainAndTheActiveWindowAndGivesThemBack) {
    MainWindow main(true);
    HWND other = CreateWindowExW(0, u"Static", u"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    SetActiveWindow(other);
    ASSERT_EQ(GetActiveWindow(), other);
    {
        CWdeDoc doc;
        CStartupProject dialog(&doc);
        EXPECT_FALSE(IsWindowEnabled(main.m_hWnd));
        EXPECT_FALSE(IsWindowEnabled(other));
        dialog.Show(true);
        EXPECT_TRUE(dialog.IsShown());
    }
    EXPECT_TRUE(IsWindowEnabled(main.m_hWnd));
    EXPECT_TRUE(IsWindowEnabled(other));
    DestroyWindow(other);
}

TEST(StartupDialogTest, HiddenMainWindowKeepsTheDialogHiddenButItStillRecords) {
    MainWindow main(false);
    CWdeDoc doc;
    CStartupProject dialog(&doc);
    dialog.Show(true);
    EXPECT_FALSE(dialog.IsShown());
    dialog.SetStatusText(u"x");
    EXPECT_EQ(dialog.GetLog(), std::vector<CString>{u"x"});
}

// What a manager sees of the run's own dialog while it starts and stops.
class ObservingManager : public CThreadInterface {
public:
    struct Seen {
        bool dialog = false, shown = false, mainEnabled = true;
        int pos = -1;
        std::vector<CString> log;
    };
    BOOL StartThreads(IStatusTextWindow* statusWnd, IProgressBar*) override {
        started = Observe(dynamic_cast<CStartupProject*>(statusWnd));
        if (throwOnStart) throw std::runtime_error("start failed");
        return CThreadInterface::StartThreads(statusWnd, nullptr);
    }
    // The stop's dialog is found by its title, whatever the step is given.
    BOOL WaitStopped(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override {
        HWND h = FindWindowW(nullptr, u"Solvane HMI");
        stopping = Observe(h ? dynamic_cast<CStartupProject*>(CWnd::FromHandlePermanent(h)) : nullptr);
        return TRUE;
    }
    Seen Observe(CStartupProject* dialog) const {
        Seen s;
        if (!dialog) return s;
        s.dialog = true;
        s.shown = dialog->IsShown();
        s.pos = dialog->GetPos();
        s.log = dialog->GetLog();
        s.mainEnabled = IsWindowEnabled(static_cast<HWND>(GetGlobalData().m_pMainWnd)) != FALSE;
        return s;
    }
    bool throwOnStart = false;
    Seen started, stopping;
};

class StartupDialogRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Write("Plant.hmiprj", Section("ProjectSettings", "<ProjectExecution StartupSynoptic=\"Main\"/>"));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", "<AreaData NumInput=\"8\" NumOutput=\"8\" "
                                                                  "NumFlag=\"8\" UseSharedMemory=\"0\"/>"));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        doc.AddExtraManager(&manager);
    }
    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
    ObservingManager manager;
};

TEST_F(StartupDialogRunTest, RunShowsItsDialogWithTheStepsSoFarAndClosesIt) {
    MainWindow main(true);
    ASSERT_TRUE(doc.RunProject(nullptr));
    const ObservingManager::Seen& s = manager.started;
    ASSERT_TRUE(s.dialog);
    EXPECT_TRUE(s.shown);
    EXPECT_FALSE(s.mainEnabled);  // the dialog keeps the main window disabled
    ASSERT_FALSE(s.log.empty());
    EXPECT_EQ(s.log.front(), CString(u"Initialize and Loading Users..."));
    // The alarms start with the database, the network client after it,
    // both before the extra managers.
    const auto alarms = std::find(s.log.begin(), s.log.end(), CString(u"Compiling Alarms..."));
    EXPECT_NE(alarms, s.log.end());
    EXPECT_EQ(s.log.back(), CString(u"Loading Network Client Manager..."));
    EXPECT_GT(s.log.end() - alarms, 1);
    EXPECT_EQ(s.pos, 2);  // the client's bar: two of its three steps
    // Closed and destroyed at the end of the run; the main window is back.
    EXPECT_TRUE(IsWindowEnabled(main.m_hWnd));
    EXPECT_EQ(FindWindowW(nullptr, u"Solvane HMI"), nullptr);

    // The stop has a dialog of its own, which has shown the stop's first text.
    doc.PrepareStopProject();
    ASSERT_TRUE(doc.StopProject(nullptr));
    const ObservingManager::Seen& t = manager.stopping;
    ASSERT_TRUE(t.dialog);
    EXPECT_TRUE(t.shown);
    EXPECT_FALSE(t.mainEnabled);
    ASSERT_FALSE(t.log.empty());
    EXPECT_EQ(t.log.front(), CString(u"Initiate Stopping procedure for project Plant.hmiprj"));
    EXPECT_TRUE(IsWindowEnabled(main.m_hWnd));
}

TEST_F(StartupDialogRunTest, SafeModeKeepsTheDialogHidden) {
    MainWindow main(true);
    GetGlobalData().m_bSafeMode = true;
    ASSERT_TRUE(doc.RunProject(nullptr));
    GetGlobalData().m_bSafeMode = false;
    EXPECT_TRUE(manager.started.dialog);
    EXPECT_FALSE(manager.started.shown);
    ASSERT_TRUE(doc.StopProject(nullptr));
}

// Shown or kept hidden, the run's dialog leaves the main window active and
// with the focus, so that the operator's first keys reach it without a
// click; after the stop's dialog as well.
TEST_F(StartupDialogRunTest, TheMainWindowHasTheKeysAfterTheRunAndTheStop) {
    for (const bool safe : {false, true}) {
        SCOPED_TRACE(safe ? "dialog kept hidden" : "dialog shown");
        MainWindow main(true);
        ASSERT_EQ(GetActiveWindow(), main.m_hWnd);
        GetGlobalData().m_bSafeMode = safe;
        ASSERT_TRUE(doc.RunProject(nullptr));
        EXPECT_EQ(manager.started.shown, !safe);
        EXPECT_EQ(GetActiveWindow(), main.m_hWnd);
        EXPECT_EQ(GetFocus(), main.m_hWnd);
        doc.PrepareStopProject();
        ASSERT_TRUE(doc.StopProject(nullptr));
        GetGlobalData().m_bSafeMode = false;
        EXPECT_EQ(GetActiveWindow(), main.m_hWnd);
        EXPECT_EQ(GetFocus(), main.m_hWnd);
    }
}

TEST_F(StartupDialogRunTest, AFailedStepStillGivesTheMainWindowBack) {
    MainWindow main(true);
    manager.throwOnStart = true;
    EXPECT_FALSE(doc.RunProject(nullptr));
    EXPECT_TRUE(manager.started.dialog);
    EXPECT_TRUE(IsWindowEnabled(main.m_hWnd));
    ASSERT_TRUE(doc.StopProject(nullptr));
}

}  // namespace
