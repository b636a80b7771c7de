// A framework exception thrown by a window's handler ends the message, not
// the program, on every road the message comes by: posted, sent by the
// window's own thread, sent from another thread. The thread's object (none:
// the base's report) reports it and chooses the answer; a failed WM_CREATE
// fails the creation and a failed WM_PAINT is not asked again at once.
#include "tests/platform/ui/UiTestUtil.h"

#include "platform/ui/Wnd.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace uitest;

namespace {

constexpr UINT kThrowMemory = WM_APP + 40;
constexpr UINT kThrowUser = WM_APP + 41;
constexpr UINT kAnswer = WM_APP + 42;

class Thrower : public CWnd {
public:
    bool failCreate = false, failPaint = false, failCommand = false;
    std::atomic<int> paints{0}, thrown{0};

protected:
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        if (m == kThrowMemory || (m == WM_CREATE && failCreate) || (m == WM_COMMAND && failCommand)) {
            ++thrown;
            AfxThrowMemoryException();
        }
        if (m == kThrowUser) {
            ++thrown;
            AfxThrowUserException();
        }
        if (m == WM_PAINT && failPaint) {
            ++paints;
            AfxThrowMemoryException();
        }
        if (m == kAnswer) return 7;
        return CWnd::WindowProc(m, w, l);
    }
};

std::atomic<int> g_reports{0};
CString g_lastReport;
int CountReport(const CString& text, UINT) {
    g_lastReport = text;
    ++g_reports;
    return IDOK;
}

struct ReportHook {
    ReportHook() {
        g_reports = 0;
        previous = plat::SetReportErrorHook(&CountReport);
    }
    ~ReportHook() { plat::SetReportErrorHook(previous); }
    plat::ReportErrorHook previous;
};

BOOL Make(Thrower& w) {
    return w.CreateEx(0, RecorderClass(), u"t", WS_POPUP | WS_VISIBLE, RECT{0, 0, 40, 40}, nullptr, 0);
}

TEST(WndProcException, EveryRoadOfTheWindowsOwnThreadEndsTheMessageAndIsReported) {
    ReportHook hook;
    Thrower w;
    ASSERT_TRUE(Make(w));
    const struct {
        const char* road;
        UINT message;
        bool post;
        int reports;  // a CUserException's thrower has told the operator
    } roads[] = {
        {"sent", kThrowMemory, false, 1},
        {"posted", kThrowMemory, true, 1},
        {"sent user", kThrowUser, false, 0},
        {"posted user", kThrowUser, true, 0},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        g_reports = 0;
        w.thrown = 0;
        if (r.post) {
            ASSERT_TRUE(w.PostMessage(r.message));
            ASSERT_TRUE(PumpUntil([&] { return w.thrown == 1; }));
        } else {
            EXPECT_EQ(w.SendMessage(r.message), 0);
            EXPECT_EQ(w.thrown, 1);
        }
        EXPECT_EQ(g_reports, r.reports);
        // The window and its loop go on.
        EXPECT_EQ(w.SendMessage(kAnswer), 7);
    }
    EXPECT_EQ(g_lastReport, CString(u"Out of memory."));

    // A failed command counts as handled, so nobody else runs it.
    w.failCommand = true;
    EXPECT_EQ(w.SendMessage(WM_COMMAND, 100), TRUE);
    w.failCommand = false;

    // A failed paint validates the window: it is not painted again until it
    // is invalidated again.
    w.failPaint = true;
    w.Invalidate();
    ASSERT_TRUE(PumpUntil([&] { return w.paints >= 1; }));
    Drain();
    EXPECT_EQ(w.paints, 1);
    EXPECT_FALSE(GetUpdateRect(w.m_hWnd, nullptr, FALSE));
    w.failPaint = false;
    w.DestroyWindow();

    // A failed WM_CREATE fails the creation.
    Thrower failing;
    failing.failCreate = true;
    EXPECT_FALSE(Make(failing));
    EXPECT_EQ(failing.m_hWnd, nullptr);
}

// The window's own thread object answers for it, also for a message another
// thread sends and waits for.
class WindowThread : public CWinThread {
public:
    LRESULT ProcessWndProcException(CException* e, const MSG* msg) override {
        ++caught;
        lastMessage = msg->message;
        (void)e;
        return 42;
    }
    BOOL InitInstance() override {
        m_bAutoDelete = FALSE;
        if (!Make(window)) return FALSE;
        hwnd = window.m_hWnd;
        return TRUE;
    }
    int ExitInstance() override {
        window.DestroyWindow();
        return CWinThread::ExitInstance();
    }
    Thrower window;
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<int> caught{0};
    std::atomic<UINT> lastMessage{0};
};

TEST(WndProcException, AnotherThreadsWindowIsAnsweredByItsThreadObject) {
    ReportHook hook;
    WindowThread t;
    ASSERT_TRUE(t.CreateThread());
    ASSERT_TRUE(testutil::WaitUntil([&] { return t.hwnd.load() != nullptr; }, 10000));
    const HWND h = t.hwnd;
    // Sent from this thread: the sender gets the thread object's answer.
    EXPECT_EQ(SendMessageW(h, kThrowMemory, 0, 0), 42);
    EXPECT_EQ(t.caught, 1);
    EXPECT_EQ(t.lastMessage, kThrowMemory);
    // Posted: the other thread's loop takes it and goes on.
    ASSERT_TRUE(PostMessageW(h, kThrowUser, 0, 0));
    ASSERT_TRUE(testutil::WaitUntil([&] { return t.caught == 2; }, 10000));
    EXPECT_EQ(SendMessageW(h, kAnswer, 0, 0), 7);
    EXPECT_EQ(g_reports, 0) << "the override reports, not the base";
    t.PostThreadMessage(WM_QUIT, 0, 0);
    EXPECT_EQ(WaitForSingleObject(t.m_hThread, 10000), WAIT_OBJECT_0);
}

}  // namespace
