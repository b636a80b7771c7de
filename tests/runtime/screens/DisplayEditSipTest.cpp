// The in-place editor and the soft input panel: with the General setting
// ShowSIP the panel comes up with the control and goes with it, unless the
// operator had it up before; without the setting the panel is left alone.
// The panel is a stand-in registered as the system's before anything looks
// it up (the runtime resolves it once per process).
#include "platform/platform.h"

#include "platform/ui/FrameWnd.h"
#include "platform/ui/ui.h"
#include "platform/win32/Module.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/screens/DisplayEdit.h"
#include "tests/common/PumpUntil.h"

#include <gtest/gtest.h>

namespace {

struct SipState {
    bool shown = false;
    int showCalls = 0;
};
SipState g_sip;

BOOL StandInSipShowIM(DWORD flags) {
    ++g_sip.showCalls;
    g_sip.shown = (flags & 1) != 0;
    return TRUE;
}

// SIPINFO: its flags word follows the size.
BOOL StandInSipGetInfo(void* info) {
    if (!info) return FALSE;
    static_cast<DWORD*>(info)[1] = g_sip.shown ? 1 : 0;
    return TRUE;
}

const bool g_registered = [] {
    plat::RegisterSystemExport(u"coredll.dll", "SipShowIM",
                               reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&StandInSipShowIM)));
    plat::RegisterSystemExport(u"coredll.dll", "SipGetInfo",
                               reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&StandInSipGetInfo)));
    return true;
}();

}  // namespace

TEST(InPlaceEditSip, ThePanelIsUpWhileTheControlLivesAndOnlyWhatItRaisedGoes) {
    ASSERT_TRUE(g_registered);
    struct Case {
        int showSip;
        bool upBefore;
        bool upWhileOpen, upAfter;
        int calls;  // SipShowIM calls for one control
    } cases[] = {
        {1, false, true, false, 2},
        {1, true, true, true, 1},
        {0, false, false, false, 0},
        {0, true, true, true, 0},
    };
    const int saved = GetGlobalData().m_nShowSIP;
    CFrameWnd* frame = new CFrameWnd;
    ASSERT_TRUE(
        frame->Create(nullptr, u"Sip", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 100), nullptr, nullptr, 0, nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ShowSIP " << c.showSip << ", up before " << c.upBefore);
        GetGlobalData().m_nShowSIP = c.showSip;
        g_sip = SipState{c.upBefore, 0};
        {
            CDisplayEdit edit;
            ASSERT_TRUE(
                edit.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, CRect(10, 10, 150, 40), frame, kDisplayEditId));
            edit.OnCreated();  // as the view does after creating it
            EXPECT_EQ(g_sip.shown, c.upWhileOpen);
            EXPECT_EQ(edit.m_bSipWasOn != FALSE, c.showSip != 0 && c.upBefore);
            edit.DestroyWindow();
            testutil::PumpPending();
        }
        EXPECT_EQ(g_sip.shown, c.upAfter);
        EXPECT_EQ(g_sip.showCalls, c.calls);
    }
    GetGlobalData().m_nShowSIP = saved;
    frame->DestroyWindow();
    testutil::PumpPending();
}
