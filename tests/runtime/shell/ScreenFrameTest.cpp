// Screen frames: opened, listed (most recently activated first), activated,
// deferred and closed as their views answer the close query, from a table;
// views hear of users and languages; modal locks refuse child styles, run,
// nest, and keep an outer modal screen until the inner one has closed.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "platform/ui/Document.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/TabViewBar.h"
#include "runtime/shell/frames/ScreenFrames.h"
#include "tests/common/PumpUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

// A screen: its answer to the close query and what its view heard.
class FakeScreen : public CDocument, public IFrameScreen {
public:
    explicit FakeScreen(DWORD defer = 5000) : m_defer(defer) { m_bAutoDelete = FALSE; }
    void SetScreenFrame(CFrameWnd* f) override { frame = f; }
    DWORD GetDeferCloseTime() const override { return m_defer; }
    CFrameWnd* frame = nullptr;
    LRESULT answer = 1;
    std::vector<std::pair<UINT, WPARAM>> heard;

private:
    DWORD m_defer;
};

class ScreenView : public CView {
    DECLARE_DYNCREATE(ScreenView)
public:
    void OnDraw(CDC*) override {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        auto* screen = dynamic_cast<FakeScreen*>(GetDocument());
        if (screen && message == WM_QUERYENDSESSION) return screen->answer;
        if (screen && (message == 0x0016 /* WM_ENDSESSION */ || message == WM_SCREEN_USERCHANGED ||
                       message == WM_SCREEN_LANGUAGECHANGED))
            screen->heard.emplace_back(message, wParam);
        return CView::WindowProc(message, wParam, lParam);
    }
};
IMPLEMENT_DYNCREATE(ScreenView, CView)

class ScreenFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDynHistoryCtrl::SetEchoToStderr(false);
        SetMemoryLowProbe([] { return false; });
        // The low-memory warning is the application's, given once a period.
        GetGlobalData().m_bLowMemoryLatch = false;
    }
    void TearDown() override {
        for (CChildFrame* f : GetChildFrames()) f->DestroyWindow();
        for (CChildNotMDIFrame* f : GetOwnWindowFrames()) f->DestroyWindow();
        GetGlobalData().m_bRunning = false;
        SetMemoryLowProbe(nullptr);
    }
    template <class F>
    F* Open(const std::string& name, DWORD defer = 5000) {
        auto& screen = m_screens[name];
        screen = std::make_unique<FakeScreen>(defer);
        CCreateContext context;
        context.m_pNewViewClass = RUNTIME_CLASS(ScreenView);
        context.m_pCurrentDoc = screen.get();
        auto* frame = new F();
        if (auto* child = dynamic_cast<CChildFrame*>(static_cast<CFrameWnd*>(frame))) child->m_deferCloseTime = defer;
        EXPECT_TRUE(frame->LoadFrame(15102, WS_OVERLAPPEDWINDOW, nullptr, &context));
        frame->ShowWindow(SW_SHOW);
        return frame;
    }
    CChildFrame* Child(const std::string& name) { return static_cast<CChildFrame*>(m_screens[name]->frame); }
    std::string ChildOrder() {
        std::string order;
        for (CChildFrame* f : GetChildFrames())
            for (auto& [name, s] : m_screens)
                if (s->frame == f) order += name;
        return order;
    }
    std::map<std::string, std::unique_ptr<FakeScreen>> m_screens;
};

TEST_F(ScreenFrameTest, OpenListActivateDeferAndCloseFromATable) {
    enum Op { OpenChild, Reactivate, Deactivate, Close };
    const struct {
        Op op;
        const char* screen;
        LRESULT answer;  // the view's answer to the close query
        const char* list;  // the frame list afterwards, most recent first
        bool visible;  // the screen's frame afterwards (when it still exists)
        bool deferTimer;  // a deferred close or retry is waiting
    } steps[] = {
        {OpenChild, "A", 1, "A", true, false},
        {OpenChild, "B", 1, "BA", true, false},
        {Reactivate, "A", 1, "AB", true, false},
        {Deactivate, "B", 1, "AB", false, true},  // hidden, kept for its defer time
        {Reactivate, "B", 1, "BA", true, false},  // shown again at once, same frame
        {Close, "A", kQueryBusy, "BA", false, true},  // busy: hidden, retried
        {Close, "B", kQueryRefuse, "BA", true, false},  // refused: stays
        {Close, "B", 1, "A", false, false},  // agreed: gone
    };
    GetGlobalData().m_bRunning = true;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.screen) + " step to " + s.list);
        if (s.op == OpenChild) {
            Open<CChildFrame>(s.screen);
        } else {
            m_screens[s.screen]->answer = s.answer;
            CChildFrame* f = Child(s.screen);
            ASSERT_NE(nullptr, f);
            if (s.op == Reactivate) f->ReactivateScreen();
            if (s.op == Deactivate) f->DeactivateScreen();
            if (s.op == Close) f->SendMessage(WM_CLOSE);
        }
        EXPECT_EQ(s.list, ChildOrder());
        if (CChildFrame* f = Child(s.screen)) {
            EXPECT_EQ(s.visible, f->IsWindowVisible() != FALSE);
            EXPECT_EQ(s.deferTimer, f->IsDeferTimerRunning());
        } else {
            EXPECT_EQ(std::string::npos, std::string(s.list).find(s.screen)) << "unlinked but listed";
        }
    }
    // A deactivated screen told its view to suspend, and to resume when shown.
    const auto& heardB = m_screens["B"]->heard;
    EXPECT_NE(heardB.end(), std::find(heardB.begin(), heardB.end(), std::make_pair(UINT(0x0016), WPARAM(TRUE))));
    // The busy screen closes at its retry once its view agrees.
    m_screens["A"]->answer = 1;
    EXPECT_TRUE(testutil::PumpUntil([&] { return GetChildFrames().empty(); }, 5000));
    EXPECT_EQ(nullptr, m_screens["A"]->frame);
}

TEST_F(ScreenFrameTest, DeferredCloseEndsAHiddenScreenAndWarnsOnceOnLowMemory) {
    static bool low;
    low = true;  // again on every run: the probe reads it
    SetMemoryLowProbe([] { return low; });
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    GetGlobalData().m_bRunning = true;
    Open<CChildFrame>("A", 30);
    Open<CChildFrame>("B", 30);
    Child("A")->DeactivateScreen();
    Child("B")->DeactivateScreen();
    size_t warnings = 0;
    for (const HistoryLine& l : bar->FindPage(u"System")->GetPendingLines())
        warnings += l.text.Find(u"low memory") >= 0;
    EXPECT_EQ(1u, warnings) << "one warning while memory stays low";
    EXPECT_TRUE(testutil::PumpUntil([&] { return GetChildFrames().empty(); }, 3000));
    low = false;
    DestroyOutputWindow();
}

TEST_F(ScreenFrameTest, LowMemoryClosesTheLeastRecentScreen) {
    Open<CChildFrame>("A");
    Open<CChildFrame>("B");
    Child("A")->ReactivateScreen();  // B is now the least recently activated
    static bool low = false;
    SetMemoryLowProbe([] { return low; });
    low = true;
    Open<CChildFrame>("C");
    low = false;
    EXPECT_TRUE(testutil::PumpUntil([&] { return ChildOrder() == "CA"; }, 3000)) << ChildOrder();
}

TEST_F(ScreenFrameTest, OwnWindowFramesAndBroadcasts) {
    auto* own = Open<CChildNotMDIFrame>("W");
    Open<CChildFrame>("A");
    ASSERT_EQ(1u, GetOwnWindowFrames().size());
    EXPECT_EQ(static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME),
              own->GetStyle() & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME));
    EXPECT_FALSE(CChildFrame::BroadcastToViews(WM_SCREEN_USERCHANGED));
    EXPECT_FALSE(CChildNotMDIFrame::BroadcastToViews(WM_SCREEN_LANGUAGECHANGED));
    testutil::PumpUntil([&] { return !m_screens["W"]->heard.empty() && !m_screens["A"]->heard.empty(); }, 2000);
    ASSERT_EQ(1u, m_screens["A"]->heard.size());
    EXPECT_EQ(UINT(WM_SCREEN_USERCHANGED), m_screens["A"]->heard[0].first);
    ASSERT_EQ(1u, m_screens["W"]->heard.size());
    EXPECT_EQ(UINT(WM_SCREEN_LANGUAGECHANGED), m_screens["W"]->heard[0].first);

    // Busy, the own window hides and tries again; then it goes.
    m_screens["W"]->answer = kQueryBusy;
    own->SendMessage(WM_CLOSE);
    EXPECT_FALSE(own->IsWindowVisible());
    EXPECT_EQ(1u, GetOwnWindowFrames().size());
    m_screens["W"]->answer = 1;
    EXPECT_TRUE(testutil::PumpUntil([] { return GetOwnWindowFrames().empty(); }, 3000));
    EXPECT_TRUE(CChildNotMDIFrame::BroadcastToViews(WM_SCREEN_USERCHANGED)) << "empty list";
}

// The modal lock, driven by a thread timer that acts as the operator.
struct ModalScript {
    static inline int state = 0;
    static inline DWORD start = 0;
    static inline HWND outer = nullptr;  // a handle: the frame object goes with its window
    static inline bool outerSurvived = false;
    static inline size_t deepest = 0;
    static inline BOOL innerResult = FALSE;
    static inline CCreateContext* context = nullptr;
};

void CALLBACK ModalTick(HWND, UINT, UINT_PTR, DWORD) {
    using S = ModalScript;
    S::deepest = std::max(S::deepest, CModalFrameLock::ActiveLocks().size());
    if (GetTickCount() - S::start > 8000) {  // a guard, so a fault cannot hang the test
        if (CFrameWnd* f = CModalFrameLock::CurrentFrame()) f->PostMessage(WM_CLOSE);
        return;
    }
    switch (S::state) {
    case 0:
        S::outer = CModalFrameLock::CurrentFrame()->GetSafeHwnd();
        S::state = 1;
        S::innerResult = CModalFrameLock::RunModal(RUNTIME_CLASS(CChildModalFrame), 15103, nullptr, WS_POPUP, nullptr,
                                                   S::context, TRUE, FALSE);
        S::state = 4;
        break;
    case 1:  // the inner screen is open: the outer one is asked to close
        if (CModalFrameLock::ActiveLocks().size() < 2) break;
        ::PostMessageW(S::outer, WM_CLOSE, 0, 0);
        S::start = GetTickCount();
        S::state = 2;
        break;
    case 2:  // it waits in 200 ms steps while the inner one is open
        if (GetTickCount() - S::start < 500) break;
        S::outerSurvived = ::IsWindow(S::outer) != FALSE;
        if (CFrameWnd* inner = CModalFrameLock::CurrentFrame()) inner->PostMessage(WM_CLOSE);
        S::state = 3;
        break;
    default: break;
    }
}

TEST_F(ScreenFrameTest, ModalLocksRefuseChildStylesAndNest) {
    FakeScreen screen;
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(ScreenView);
    context.m_pCurrentDoc = &screen;
    EXPECT_FALSE(CModalFrameLock::RunModal(RUNTIME_CLASS(CChildModalFrame), 15103, nullptr, WS_CHILD | WS_POPUP,
                                           nullptr, &context, TRUE, FALSE));
    EXPECT_TRUE(CModalFrameLock::ActiveLocks().empty());

    ModalScript::context = &context;
    ModalScript::start = GetTickCount();
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &ModalTick);
    const RECT rect{10, 10, 310, 210};
    const BOOL outer = CModalFrameLock::RunModal(RUNTIME_CLASS(CChildModalFrame), 15103, &rect, WS_POPUP, nullptr,
                                                 &context, FALSE, TRUE);
    KillTimer(nullptr, timer);
    EXPECT_TRUE(outer);
    EXPECT_TRUE(ModalScript::innerResult);
    EXPECT_EQ(2u, ModalScript::deepest);
    EXPECT_TRUE(ModalScript::outerSurvived) << "the outer modal screen closed before the inner one";
    EXPECT_EQ(4, ModalScript::state);
    EXPECT_TRUE(CModalFrameLock::ActiveLocks().empty());
    EXPECT_EQ(nullptr, CModalFrameLock::CurrentFrame());
}

}  // namespace
