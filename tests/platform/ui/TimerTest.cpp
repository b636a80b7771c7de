// Window timers: with and without a window, with and without a procedure,
// replacement, KillTimer, and one message for a timer that was due several
// times.
#include "tests/platform/ui/UiTestUtil.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace {

std::vector<std::pair<HWND, UINT_PTR>> g_procCalls;
void CALLBACK Proc(HWND h, UINT m, UINT_PTR id, DWORD) {
    if (m == WM_TIMER) g_procCalls.emplace_back(h, id);
}

TEST(Timer, MessagesFromTable) {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    struct Case {
        bool window;
        UINT_PTR id;
        bool proc;
    };
    const Case cases[] = {{true, 7, false}, {true, 8, true}, {false, 0, false}, {false, 0, true}};
    for (const Case& c : cases) {
        g_procCalls.clear();
        TheLog().Take();
        const HWND h = c.window ? w : nullptr;
        const UINT_PTR id = SetTimer(h, c.id, 20, c.proc ? &Proc : nullptr);
        ASSERT_NE(id, 0u);
        if (c.window) {
            EXPECT_EQ(id, c.id) << "a window timer keeps the caller's id";
        }
        MSG m{};
        // Wait for the WM_TIMER itself rather than dispatching it blindly.
        const DWORD start = GetTickCount();
        bool got = false;
        while (!got && GetTickCount() - start < 10000) {
            MsgWaitForMultipleObjectsEx(0, nullptr, 10000, QS_TIMER, MWMO_INPUTAVAILABLE);
            got = PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE);
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(m.hwnd, h);
        EXPECT_EQ(m.wParam, id);
        EXPECT_EQ(m.lParam, c.proc ? reinterpret_cast<LPARAM>(&Proc) : 0);
        DispatchMessageW(&m);
        if (c.proc) {
            ASSERT_EQ(g_procCalls.size(), 1u);
            EXPECT_EQ(g_procCalls[0], std::make_pair(h, id));
        } else if (c.window) {
            EXPECT_EQ(TheLog().Messages({WM_TIMER}).size(), 1u);
        }
        EXPECT_TRUE(KillTimer(h, id));
        EXPECT_FALSE(KillTimer(h, id)) << "killed once";
    }
    DestroyWindow(w);
}

TEST(Timer, LateTimerGivesOneMessageAndReplacementResets) {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    SetTimer(w, 1, 10, nullptr);
    // Let it fall due several times over without looking at the queue.
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, 80);
    CloseHandle(never);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
    // One message however late: a next one only comes a full period after
    // it, never as a backlog of the missed ones.
    const DWORD first = m.time;
    if (PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        EXPECT_GE(m.time - first, 9u);
    }

    // The same id again replaces the timer: one timer, the new period.
    SetTimer(w, 1, 60000, nullptr);
    SetTimer(w, 2, 10, nullptr);
    int ones = 0, twos = 0;
    auto count = [&] {
        for (const Seen& s : TheLog().Take()) {
            if (s.message != WM_TIMER || s.hwnd != w) continue;
            if (s.wParam == 1) ++ones;
            if (s.wParam == 2) ++twos;
        }
        return twos >= 2;
    };
    EXPECT_TRUE(PumpUntil(count));
    EXPECT_EQ(ones, 0);
    DestroyWindow(w);
    EXPECT_FALSE(KillTimer(w, 2)) << "destroying the window killed its timers";
}

// A handler that runs longer than its timer's period does not starve the
// timer after it in the list: the timer due longest goes first.
TEST(Timer, ASlowHandlerDoesNotStarveALaterTimer) {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int slow = 0, later = 0;
    SetHandler([&](HWND h, UINT m, WPARAM id, LPARAM, LRESULT* r) {
        if (h != w || m != WM_TIMER) return false;
        if (id == 1) {
            ++slow;
            WaitForSingleObject(never, 30);  // three of its periods
        }
        if (id == 2) ++later;
        *r = 0;
        return true;
    });
    SetTimer(w, 1, 10, nullptr);
    SetTimer(w, 2, 10, nullptr);
    // One message at a time: a starved timer must fail the test, not hold it.
    const DWORD start = GetTickCount();
    while ((later < 3 || slow < 3) && GetTickCount() - start < 10000) {
        MSG m;
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        else
            MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    EXPECT_TRUE(later >= 3 && slow >= 3) << slow << " slow, " << later << " later";
    // Taken in turn, neither runs twice in a row for long.
    EXPECT_LE(slow, later + 2);
    SetHandler(nullptr);
    DestroyWindow(w);
    CloseHandle(never);
}

TEST(Timer, ThreadTimersWakeAWaitingThread) {
    const UINT_PTR id = SetTimer(nullptr, 0, 15, nullptr);
    ASSERT_NE(id, 0u);
    const DWORD r = MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_TIMER);
    EXPECT_EQ(r, WAIT_OBJECT_0);
    MSG m;
    EXPECT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(m.wParam, id);
    KillTimer(nullptr, id);
    EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7777)), 1, 10, nullptr), 0u);
}

}  // namespace

namespace {

// A framework thread's message loop calls thread timer procedures too.
class TimerThread : public CWinThread {
public:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        PostQuitMessage(17);
    }
    BOOL InitInstance() override {
        m_bAutoDelete = FALSE;
        return SetTimer(nullptr, 0, 10, &Tick) != 0;
    }
};

TEST(Timer, FrameworkLoopRunsThreadTimerProcedures) {
    TimerThread t;
    ASSERT_TRUE(t.CreateThread());
    ASSERT_EQ(WaitForSingleObject(t.m_hThread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t.m_hThread, &code);
    EXPECT_EQ(code, 17u);
}

}  // namespace
