// The shell's small windows: the tray icon through a shell restart, the
// status bar's double tap, the info box kept on the screen, and the
// language dialog's choice.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/shell/dialogs/ChoiceWindow.h"
#include "runtime/shell/frames/KivStatusBar.h"
#include "runtime/shell/frames/RoPopup.h"
#include "runtime/shell/frames/SelectLanguage.h"
#include "runtime/shell/frames/SystemTray.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/PumpUntil.h"
#include "tests/runtime/shell/DialogDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the shell's small windows through the platform layer with injected input, sent messages
// and simulated shell restarts, and checks what a user or owner window would see. Tests pump the
// queue or run a modal loop before they check an effect that arrives by message. The globals carry
// results out of plain callback functions and outlive a single run, so they are reset before each
// use.
std::vector<UINT> g_beeps;
void RecordBeep(UINT type) { g_beeps.push_back(type); }

}  // namespace

TEST(SmallWindows, TrayTipIsCutAndTheIconComesBackAfterAShellRestart) {
    // With the notification area off, Create returns false, yet the tray remembers the icon as
    // pending and adds it later.
    plat::SetNotificationAreaRunning(false);
    CSystemTray tray;
    // Longer than the 63 characters that are kept, so the cut can be seen.
    const CString tip(u"0123456789012345678901234567890123456789012345678901234567890123456789");
    EXPECT_FALSE(tray.Create(nullptr, WM_APP + 9, tip, nullptr));
    EXPECT_TRUE(tray.IsAddPending());
    EXPECT_EQ(CString(tip.Left(63)), CString(tray.IconData().szTip));
    EXPECT_TRUE(plat::NotifyIcons().empty());

    plat::SetNotificationAreaRunning(true);
    plat::RestartNotificationArea();
    testutil::PumpPending();
    ASSERT_EQ(1u, plat::NotifyIcons().size()) << "added when the shell announces itself";
    EXPECT_EQ(std::u16string(tip.Left(63).GetString()), plat::NotifyIcons()[0].tip);
    EXPECT_FALSE(tray.IsAddPending());

    // A shown icon comes back after a restart too; a removed one does not.
    plat::RestartNotificationArea();
    testutil::PumpPending();
    EXPECT_EQ(1u, plat::NotifyIcons().size());
    EXPECT_TRUE(tray.RemoveIcon());
    EXPECT_TRUE(plat::NotifyIcons().empty());
    plat::RestartNotificationArea();
    testutil::PumpPending();
    EXPECT_TRUE(plat::NotifyIcons().empty());
    // The tray object outlives the removal, so showing the icon again needs neither a new Create
    // nor any pumping.
    EXPECT_TRUE(tray.ShowIcon());
    EXPECT_EQ(1u, plat::NotifyIcons().size());
}

// The double tap comes from the pointer: two presses on a pane, as the
// display delivers them, reach the owner as the pane's command.
TEST(SmallWindows, StatusBarDoubleTapSendsThePaneToTheOwner) {
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, u"Static", u"owner", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
    CKivStatusBar bar;
    ASSERT_TRUE(bar.Create(&owner, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM));
    bar.m_pOwner = &owner;
    // The IDs do not follow the pane order: index 2 carries 109, so a mix-up of index and command
    // would show.
    const UINT panes[] = {ID_SEPARATOR, 110, 109};
    bar.SetIndicators(panes, 3);
    bar.SetPaneInfo(1, 110, SBPS_NORMAL, 40);
    bar.SetPaneInfo(2, 109, SBPS_NORMAL, 40);
    RECT r;
    bar.GetItemRect(2, &r);
    // A point just inside the pane's corner, turned into screen coordinates for the injected
    // mouse.
    POINT at{r.left + 2, r.top + 2};
    ::ClientToScreen(bar.m_hWnd, &at);
    for (int press = 0; press < 2; ++press) {
        plat::InjectMouse(WM_LBUTTONDOWN, at.x, at.y);
        plat::InjectMouse(WM_LBUTTONUP, at.x, at.y);
    }
    // Declared outside the lambda so that the command found there can still be examined after the
    // wait.
    MSG msg{};
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            // Other messages must be dispatched, because the bar makes the command out of the
            // mouse presses. The command itself is held back undispatched, and must be posted,
            // since a sent message is not returned by PeekMessage.
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.hwnd == owner.m_hWnd && msg.message == WM_COMMAND) return true;
                ::DispatchMessageW(&msg);
            }
            return false;
        },
        5000));
    EXPECT_EQ(109u, LOWORD(msg.wParam));
    bar.DestroyWindow();
    owner.DestroyWindow();
}

TEST(SmallWindows, InfoBoxStaysOnTheScreenAndClosesAtTheNextTouch) {
    const int sw = ::GetSystemMetrics(SM_CXSCREEN), sh = ::GetSystemMetrics(SM_CYSCREEN);
    ::SetCursorPos(sw - 1, sh - 1);
    auto* box = new CRoPopup(u"A help text\twith a tab, long enough to need some room");
    ASSERT_TRUE(CRoPopup::IsOpen());
    // Kept because the box pointer is not used after the touch, while IsWindow can still be asked
    // about a handle whose window has gone.
    HWND h = box->m_hWnd;
    RECT r;
    ::GetWindowRect(h, &r);
    EXPECT_LE(r.right, sw);
    EXPECT_LE(r.bottom, sh);
    // An empty rectangle would pass both edge checks, so the width is checked too.
    EXPECT_GT(r.right - r.left, 0);
    // Holding the capture brings the box the next press even when it lands outside it.
    EXPECT_EQ(h, ::GetCapture());
    ::SendMessageW(h, WM_LBUTTONDOWN, 0, 0);
    testutil::PumpPending();
    EXPECT_FALSE(::IsWindow(h));
    EXPECT_FALSE(CRoPopup::IsOpen());
}

TEST(SmallWindows, LanguageDialogPreselectsTheActiveAndTakesADoubleTap) {
    CStringArray languages;
    languages.Add(u"English");
    languages.Add(u"Deutsch");
    languages.Add(u"Italiano");
    {
        // The steps build on each other: index 1 is Deutsch, then index 2, Italiano, is selected,
        // then the double tap takes it. LB_SETCURSEL does not notify the dialog, so the double tap
        // is sent by hand.
        shelltest::Driven<CSelectLanguage> dlg(
            {[](HWND d) { EXPECT_EQ(1, ::SendDlgItemMessageW(d, 1044, LB_GETCURSEL, 0, 0)); },
             [](HWND d) { ::SendDlgItemMessageW(d, 1044, LB_SETCURSEL, 2, 0); },
             [](HWND d) {
                 ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(1044, LBN_DBLCLK),
                                reinterpret_cast<LPARAM>(::GetDlgItem(d, 1044)));
             }},
            languages, u"Deutsch", nullptr);
        EXPECT_EQ(IDOK, dlg.DoModal());
        EXPECT_EQ(CString(u"Italiano"), dlg.m_strLanguage);
    }
    {
        // OK without a selection beeps and stays.
        g_beeps.clear();
        plat::SetBeepObserver(&RecordBeep);
        // The active language is not in the list, so nothing is selected when OK arrives. The
        // IDCANCEL result shows that OK did not end the dialog.
        shelltest::Driven<CSelectLanguage> dlg({[](HWND d) { ::SendMessageW(d, WM_COMMAND, IDOK, 0); },
                                                [](HWND d) { ::SendMessageW(d, WM_COMMAND, IDCANCEL, 0); }},
                                               languages, u"Klingon", nullptr);
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
        // Removed before the ASSERT below, which leaves the test at once on failure and would keep
        // the observer installed.
        plat::SetBeepObserver(nullptr);
        ASSERT_EQ(1u, g_beeps.size());
        EXPECT_EQ(static_cast<UINT>(MB_ICONASTERISK), g_beeps[0]);
    }
}

// A stop of the program while the list is open: the main window's close
// ends the modal loops. The list still open a second later is let go by
// Escape (which keeps the ticks).
int g_stopTicks = 0;
// Ticks count only while no modal loop runs. At 10 ms each, the hundredth comes after about a
// second, and the equality test injects Escape just once. In a running loop the first tick removes
// the timer and then ends the loops.
void CALLBACK StopInChoices(HWND, UINT, UINT_PTR id, DWORD) {
    if (plat::ModalLoopDepth() > 0) {
        ::KillTimer(nullptr, id);
        plat::EndModalLoops();
    } else if (++g_stopTicks == 100) {
        plat::InjectKey(VK_ESCAPE, true);
        plat::InjectKey(VK_ESCAPE, false);
    }
}

TEST(SmallWindows, ChoicePopupTicksAndCloses) {
    const int sw = ::GetSystemMetrics(SM_CXVIRTUALSCREEN), sh = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    CWnd view;
    // Placed at 0, 0 without a border and as large as the virtual screen, so the object rectangles
    // in its client area can be compared with screen limits.
    ASSERT_TRUE(view.CreateEx(0, u"Static", u"view", WS_POPUP | WS_VISIBLE, CRect(0, 0, sw, sh), nullptr, 0));
    struct Case {
        RECT object;
        std::vector<UINT> keys;
        BOOL accepted;
        BOOL firstTicked, secondTicked;
        bool stop = false;
    } cases[] = {
        // Down selects the first, space ticks it, Enter accepts.
        {{10, 10, 300, 30}, {VK_DOWN, VK_SPACE, VK_RETURN}, TRUE, TRUE, TRUE},
        // Escape: not accepted, though the ticks were copied back.
        {{10, 10, 300, 30}, {VK_DOWN, VK_DOWN, VK_SPACE, VK_ESCAPE}, FALSE, FALSE, FALSE},
        // At the bottom right: moved up and left until it fits.
        {{sw - 5, sh - 5, sw - 1, sh - 1}, {VK_RETURN}, TRUE, FALSE, TRUE},
        // A stop after a tick: cancelled, the ticks as they were.
        {{10, 10, 300, 30}, {VK_DOWN, VK_SPACE}, FALSE, FALSE, TRUE, true},
    };
    // Each case starts afresh with Visible unticked and Blinking ticked. In the second case two
    // Downs reach Blinking and space clears it, so both end up unticked although Escape means not
    // accepted.
    for (const Case& c : cases) {
        CChoiceWindowBtn carrier;
        ASSERT_TRUE(carrier.Create(u"", WS_CHILD, c.object, &view, 777));
        EXPECT_FALSE(::IsWindowEnabled(carrier.m_hWnd)) << "no choices yet";
        carrier.AddChoice(u"Visible", FALSE);
        EXPECT_TRUE(::IsWindowEnabled(carrier.m_hWnd));
        carrier.AddChoice(u"Blinking", TRUE);
        RECT owner;
        ::GetWindowRect(carrier.m_hWnd, &owner);
        carrier.ShowChoices();
        HWND popup = carrier.Popup().m_hWnd;
        RECT p;
        ::GetWindowRect(popup, &p);
        EXPECT_GE(p.right - p.left, c.object.right - c.object.left) << "at least as wide as the object";
        EXPECT_LE(p.right, sw);
        EXPECT_LE(p.bottom, sh);
        // The bottom right object is left out, because its list has to move away from the place
        // just below it.
        if (c.object.top < 100) {
            EXPECT_EQ(owner.bottom, p.top) << "opens just below the object";
        }
        // The keys are injected once the list is shown and before its loop starts, so the loop
        // finds them waiting.
        for (UINT k : c.keys) {
            plat::InjectKey(k, true);
            plat::InjectKey(k, false);
        }
        // The count is global and would otherwise carry over from an earlier run.
        g_stopTicks = 0;
        // Without a window, SetTimer chooses the ID itself, and it is nonzero on success, so 0 can
        // stand for no timer.
        const UINT_PTR stop = c.stop ? ::SetTimer(nullptr, 0, 10, &StopInChoices) : 0;
        // The loop returns 2 in every case, accepted or not, so the outcome has to be read from
        // m_bAccepted.
        EXPECT_EQ(2, carrier.RunModalLoop());
        // The callback may have removed the timer already, in which case this second KillTimer
        // merely fails. A count of 100 means that Escape had to be used.
        if (stop) {
            ::KillTimer(nullptr, stop);
            EXPECT_LT(g_stopTicks, 100) << "the list stayed open";
        }
        EXPECT_EQ(c.accepted, carrier.m_bAccepted);
        EXPECT_EQ(c.firstTicked, carrier.GetChoice(0).isTicked);
        EXPECT_EQ(c.secondTicked, carrier.GetChoice(1).isTicked);
        EXPECT_FALSE(::IsWindowVisible(popup));
    }
    view.DestroyWindow();
}
