// Tests of the main window: it registers itself as the program's main
// window, its close runs the handler once (a close asked again while the
// stop runs is ignored), and it ends the UI thread's message loop.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/MainFrame.h"

#include <gtest/gtest.h>

namespace {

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

} // namespace
