// The trace comment dialog refuses a comment of blanks; the wait indicator
// shows only the outermost task and the idle prompt at its end; the key
// snapshots name Shift and Ctrl.
#include "platform/platform.h"

#include "platform/ui/StatusBar.h"
#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/shell/dialogs/KeyStateSnapshot.h"
#include "runtime/shell/dialogs/TraceComment.h"
#include "runtime/shell/dialogs/WaitProgress.h"
#include "tests/runtime/shell/DialogDriver.h"

#include <gtest/gtest.h>

#include <thread>

using namespace shelltest;

namespace {

// Builds the steps that a driver runs against an open dialog, and checks the shell's small dialogs
// and indicators with them. DoModal blocks until the dialog ends, so the steps are handed over
// beforehand and run in the order given. Typing is posted, not sent, so its effect is checked in a
// later step. The wait indicator needs no driver: it works on a real frame and status bar that the
// test makes itself.
Step Type(char16_t c) {
    return [c](HWND dlg) { ::PostMessageW(::GetDlgItem(dlg, 1045), WM_CHAR, c, 0); };
}
Step OkEnabled(bool enabled) {
    return [enabled](HWND dlg) { EXPECT_EQ(enabled, ::IsWindowEnabled(::GetDlgItem(dlg, IDOK)) != FALSE); };
}

}  // namespace

TEST(TraceComment, BlanksCannotBeConfirmed) {
    Driven<CTraceComment> dlg({OkEnabled(false), [](HWND d) { EXPECT_EQ(::GetDlgItem(d, 1045), ::GetFocus()); },
                               Type(u' '), OkEnabled(false), Type(u'x'), OkEnabled(true), Press(IDOK)},
                              0, nullptr);
    dlg.m_strName = u"Tank.Level";
    dlg.m_strCurrentValue = u"1.5";
    EXPECT_EQ(IDOK, dlg.DoModal());
    // The blank typed first is kept: only a comment made up wholly of blanks is refused, and
    // nothing is trimmed.
    EXPECT_EQ(CString(u" x"), dlg.m_strComment);
}

TEST(WaitProgress, OnlyTheOutermostShowsAndTheIdlePromptReturns) {
    static const StringResource texts[] = {{64001, u"Opening the project"}, {64002, u"Loading screens"}};
    RegisterStringResources(texts);
    CGlobalData& gd = GetGlobalData();
    // The indicator works on the user interface thread only, so this thread has to be named as
    // that one.
    gd.m_dwUIThreadId = ::GetCurrentThreadId();
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, u"Static", u"frame", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
    CStatusBar bar;
    ASSERT_TRUE(bar.Create(&frame));
    const UINT panes[] = {ID_SEPARATOR};
    bar.SetIndicators(panes, 1);
    void* const before = gd.m_pMainWnd;
    gd.m_pMainWnd = frame.m_hWnd;
    {
        CWaitProgress outer(0, 3, 1, 64001);
        EXPECT_EQ(CString(u"Opening the project"), bar.GetPaneText(0));
        {
            CWaitProgress inner(0, 1, 1, 64002);
            // An inner indicator gives -1 and leaves the pane to the outer one, which goes on
            // counting from its own steps.
            EXPECT_EQ(-1, inner.Step(64002));
            EXPECT_EQ(CString(u"Opening the project"), bar.GetPaneText(0));
        }
        EXPECT_EQ(1, outer.Step(static_cast<UINT>(-1)));
        EXPECT_EQ(CString(u"Opening the project"), bar.GetPaneText(0)) << "counting keeps the text";
        EXPECT_EQ(2, outer.Step(64002));
        EXPECT_EQ(CString(u"Loading screens"), bar.GetPaneText(0));
        // Another thread's indicator does nothing.
        std::thread([] {
            // Made while the outer one still stands, and joined before that ends. It must neither
            // count nor touch the pane.
            CWaitProgress other(0, 1, 1, 64002);
            EXPECT_EQ(-1, other.Step(64002));
        }).join();
    }
    EXPECT_EQ(CString(), bar.GetPaneText(0));
    MSG msg;
    ASSERT_TRUE(::PeekMessageW(&msg, frame.m_hWnd, 0x0362, 0x0362, PM_REMOVE)) << "the idle prompt is asked for";
    EXPECT_EQ(0xE001u, msg.wParam);
    // Put back before the frame is destroyed, so the global does not keep a dead window handle.
    gd.m_pMainWnd = before;
    bar.DestroyWindow();
    frame.DestroyWindow();
}

TEST(KeyStates, SnapshotsNameTheirKeys) {
    const CKeyStateSnapshot shift;
    const CControlKeyState ctrl;
    EXPECT_EQ(16, shift.m_nVirtualKey);
    EXPECT_EQ(17, ctrl.m_nVirtualKey);
    // A key that is down sets the top bit, which makes the result negative. Comparing with the
    // live state lets the test pass whether or not a key is held.
    EXPECT_EQ(::GetKeyState(VK_SHIFT) < 0, shift.m_bDown);
    EXPECT_EQ(::GetKeyState(VK_CONTROL) < 0, ctrl.m_bDown);
}
