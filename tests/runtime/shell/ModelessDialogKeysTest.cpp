// The operator's keys in the runtime's modeless dialogs (the field chooser,
// the long-operation window), taken by the thread's own loop as the
// application's and a screen's threads run it: Escape and Enter close what
// they close, Tab leaves a chooser open, a wait window without Cancel
// ignores them.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/shell/dialogs/LongOperation.h"
#include "runtime/shell/reportctrl/FieldChoose.h"
#include "tests/runtime/shell/ReportCtrlTest.h"

#include <gtest/gtest.h>

namespace {

void Key(UINT vk) {
    plat::InjectKey(vk, true);
    plat::InjectKey(vk, false);
}

// The calling thread as a thread object's loop: every message through its
// pre-translation first.
class ThreadLoop : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = AfxGetThread();
        plat::SetCurrentWinThread(&m_thread);
    }
    void TearDown() override { plat::SetCurrentWinThread(m_previous); }
    // Takes what is queued, the key-ups too.
    void Run() {
        const DWORD start = GetTickCount();
        MSG m;
        while (GetTickCount() - start < 50) {
            while (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) m_thread.PumpMessage();
            MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }
    static void Focus(HWND dialog, HWND control) {
        ::SetActiveWindow(dialog);
        ::SetFocus(control);
    }

private:
    CWinThread m_thread;
    CWinThread* m_previous = nullptr;
};

using ModelessDialogKeys = ThreadLoop;

TEST_F(ModelessDialogKeys, FieldChooserClosesWithEscapeAndEnterNotTab) {
    struct Closed : IFieldChooseOwner {
        int count = 0;
        void OnFieldChooseClosed() override { ++count; }
    } owner;
    rctest::Report r(0);
    CFieldChoose chooser;
    ASSERT_TRUE(chooser.Show(&owner, &r.ctrl));
    const HWND list = ::GetDlgItem(chooser.m_hWnd, CFieldChoose::IDC_LIST);
    Focus(chooser.m_hWnd, list);
    Key(VK_TAB);
    Run();
    EXPECT_TRUE(chooser.IsWindowVisible()) << "Tab has nowhere to go but stays";
    EXPECT_EQ(::GetFocus(), list);
    int closed = 0;
    for (UINT vk : {UINT(VK_ESCAPE), UINT(VK_RETURN)}) {
        SCOPED_TRACE(vk == VK_ESCAPE ? "Escape" : "Enter");
        ASSERT_TRUE(chooser.Show(&owner, &r.ctrl));
        Focus(chooser.m_hWnd, list);
        Key(vk);
        Run();
        EXPECT_FALSE(chooser.IsWindowVisible());
        EXPECT_TRUE(::IsWindow(chooser.m_hWnd)) << "hidden, kept for the next Show";
        EXPECT_EQ(owner.count, ++closed);
    }
}

// Opened from the report control, which has the keys, the chooser takes
// them, the first time and every time again: Escape closes it at once (its
// caption has no close box to touch).
TEST_F(ModelessDialogKeys, FieldChooserTakesTheKeysWhenItOpens) {
    struct Closed : IFieldChooseOwner {
        int count = 0;
        void OnFieldChooseClosed() override { ++count; }
    } owner;
    rctest::Report r(0);
    CFieldChoose chooser;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "created" : "shown again");
        ::SetFocus(r.ctrl.GetSafeHwnd());
        ASSERT_TRUE(chooser.Show(&owner, &r.ctrl));
        EXPECT_EQ(::GetFocus(), ::GetDlgItem(chooser.m_hWnd, CFieldChoose::IDC_LIST));
        Key(VK_ESCAPE);
        Run();
        EXPECT_FALSE(chooser.IsWindowVisible());
        EXPECT_EQ(owner.count, round);
    }
}

TEST_F(ModelessDialogKeys, LongOperationAbortsWithEscapeAndEnterUnlessItHasNoCancel) {
    const HWND main = ::CreateWindowExW(0, u"Static", u"Main", WS_POPUP | WS_VISIBLE, 10, 10, 300, 200, nullptr,
                                        nullptr, nullptr, nullptr);
    for (UINT vk : {UINT(VK_ESCAPE), UINT(VK_RETURN)}) {
        SCOPED_TRACE(vk == VK_ESCAPE ? "Escape" : "Enter");
        CLongOperation wait(u"Copying", main, FALSE);
        const HWND dlg = wait.m_hWnd;
        ASSERT_TRUE(::IsWindow(dlg));
        wait.ShowWindow(SW_SHOW);
        Focus(dlg, ::GetDlgItem(dlg, IDCANCEL));
        Key(vk);
        Run();
        EXPECT_FALSE(::IsWindow(dlg));
        EXPECT_TRUE(CLongOperation::IsAborted());
        EXPECT_TRUE(::IsWindowEnabled(main));
    }
    {
        CLongOperation wait(u"Loading", main, TRUE);
        const HWND dlg = wait.m_hWnd;
        wait.ShowWindow(SW_SHOW);
        Focus(dlg, dlg);
        for (UINT vk : {UINT(VK_ESCAPE), UINT(VK_RETURN), UINT(VK_TAB)}) Key(vk);
        Run();
        EXPECT_TRUE(::IsWindow(dlg));
        EXPECT_FALSE(CLongOperation::IsAborted());
    }
    ::DestroyWindow(main);
}

}  // namespace
