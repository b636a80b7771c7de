// The worker thread base: pins refuse a foreign stop, the stop handshake,
// the work signal's single wake-up per burst, the exception guard of the
// loop, and the message-pumping wait.
#include "platform/platform.h"

#include "runtime/foundation/SafeWinThreadPointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr UINT WM_SYNC = WM_APP + 1;
constexpr UINT WM_THROW = WM_APP + 2;
constexpr UINT WM_PROBE = WM_APP + 3;

// Counts the wake-ups it gets; WM_SYNC sets an event so a test knows every
// message posted before it has been handled.
class CCountingWorker : public CSafeWinThreadPointer {
public:
    CCountingWorker() { synced = CreateEventW(nullptr, FALSE, FALSE, nullptr); }
    ~CCountingWorker() override { CloseHandle(synced); }
    int ExitInstance() override {
        exits++;
        return CSafeWinThreadPointer::ExitInstance();
    }
    void OnKick(WPARAM, LPARAM) { kicks++; }
    void OnSync(WPARAM, LPARAM) { SetEvent(synced); }
    void OnThrow(WPARAM, LPARAM) { AfxThrowNotSupportedException(); }
    void Sync() {
        ASSERT_TRUE(PostThreadMessage(WM_SYNC, 0, 0));
        ASSERT_EQ(WaitForSingleObject(synced, 30000), WAIT_OBJECT_0);
    }

    std::atomic<int> kicks{0};
    std::atomic<int> exits{0};
    HANDLE synced;
    DECLARE_THREAD_MESSAGE_MAP()
};

BEGIN_THREAD_MESSAGE_MAP(CCountingWorker, CSafeWinThreadPointer)
ON_THREAD_MESSAGE(WM_KICKIDLE, OnKick)
ON_THREAD_MESSAGE(WM_SYNC, OnSync)
ON_THREAD_MESSAGE(WM_THROW, OnThrow)
END_THREAD_MESSAGE_MAP()

struct Running {
    Running() { EXPECT_TRUE(w.CreateThread()); }
    ~Running() {
        if (!w.IsTerminated()) w.WaitForExit(INFINITE, 5);
    }
    CCountingWorker w;
};

TEST(SafeWinThreadPointer, ForeignPinRefusesStopUntilReleased) {
    Running r;
    auto pin = std::make_unique<CLockThreadPointer>(&r.w);
    ASSERT_TRUE(pin->IsPinned());
    std::atomic<BOOL> refused{TRUE}, waited{FALSE};
    std::thread b([&] { refused = !r.w.PostQuit(); });
    b.join();
    EXPECT_TRUE(refused);
    EXPECT_FALSE(r.w.IsTerminated());
    // A new pin is still granted while the stop is refused.
    EXPECT_TRUE(CLockThreadPointer(&r.w).IsPinned());

    std::thread c([&] { waited = r.w.WaitForExit(INFINITE, 5); });
    // The waiter keeps retrying the stop; it goes through once the pin is gone.
    pin.reset();
    c.join();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(r.w.IsTerminated());
    EXPECT_EQ(r.w.exits, 1);
}

TEST(SafeWinThreadPointer, WaitTimesOutWhileForeignPinHeld) {
    Running r;
    CLockThreadPointer pin(&r.w);
    std::atomic<BOOL> zero{TRUE}, shortWait{TRUE};
    std::thread b([&] {
        zero = r.w.WaitForExit(0, 1);
        shortWait = r.w.WaitForExit(30, 5);
    });
    b.join();
    EXPECT_FALSE(zero);
    EXPECT_FALSE(shortWait);
    EXPECT_FALSE(r.w.IsTerminated());
}

TEST(SafeWinThreadPointer, OwnPinsDoNotBlockOwnStopAndStopRefusesNewPins) {
    Running r;
    CLockThreadPointer a(&r.w), b(&r.w);
    ASSERT_TRUE(a.IsPinned() && b.IsPinned());
    EXPECT_TRUE(r.w.IsLockedOnlyByCaller());
    EXPECT_TRUE(r.w.PostQuit());
    EXPECT_TRUE(r.w.PostQuit());
    CLockThreadPointer late(&r.w);
    EXPECT_FALSE(late.IsPinned());
    EXPECT_EQ(late.Get(), nullptr);
    EXPECT_TRUE(r.w.WaitForExit(INFINITE, 5));
    EXPECT_EQ(r.w.exits, 1);
}

TEST(SafeWinThreadPointer, UnlockRules) {
    CCountingWorker w;  // never started: the pins need no thread
    EXPECT_FALSE(w.UnlockPointer());
    EXPECT_FALSE(w.IsLockedOnlyByCaller());
    CLockThreadPointer none(nullptr);
    EXPECT_FALSE(none.IsPinned());

    CLockThreadPointer mine(&w);
    std::atomic<bool> threw{false};
    std::atomic<BOOL> onlyCaller{TRUE};
    std::thread other([&] {
        onlyCaller = w.IsLockedOnlyByCaller();
        try {
            w.UnlockPointer();
        } catch (CInvalidArgException* e) {
            threw = true;
            e->Delete();
        }
    });
    other.join();
    EXPECT_FALSE(onlyCaller);
    EXPECT_TRUE(threw);
    EXPECT_TRUE(w.IsLockedOnlyByCaller());
}

TEST(SafeWinThreadPointer, SignalWorkWakesOncePerBurst) {
    Running r;
    EXPECT_EQ(r.w.SignalWork(TRUE), TRUE);  // posting result
    EXPECT_EQ(r.w.SignalWork(TRUE), 2);
    EXPECT_EQ(r.w.SignalWork(TRUE), 3);
    r.w.Sync();
    EXPECT_EQ(r.w.kicks, 1);
    EXPECT_EQ(r.w.SignalWork(FALSE), 2);
    EXPECT_EQ(r.w.SignalWork(FALSE), 1);
    EXPECT_EQ(r.w.SignalWork(FALSE), 0);
    r.w.SignalWork(TRUE);
    r.w.Sync();
    EXPECT_EQ(r.w.kicks, 2);
}

TEST(SafeWinThreadPointer, ExceptionInLoopEndsThroughExitInstance) {
    Running r;
    ASSERT_TRUE(r.w.PostThreadMessage(WM_THROW, 0, 0));
    ASSERT_EQ(WaitForSingleObject(r.w.m_hThread, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(r.w.exits, 1);
}

// Runs the pumping wait on a framework thread of its own, with two probes
// and a WM_CLOSE queued; the second probe is what stops the worker, so the
// wait can only succeed by dispatching.
class CWaitingThread : public CSafeWinThreadPointer {
public:
    BOOL InitInstance() override {
        DWORD self = GetCurrentThreadId();
        PostThreadMessageW(self, WM_PROBE, 1, 0);
        PostThreadMessageW(self, WM_CLOSE, 0, 0);
        PostThreadMessageW(self, WM_PROBE, 2, 0);
        result = target->WaitForExitPumpingMessages(30000);
        MSG m;
        leftClose = PeekMessageW(&m, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE);
        return FALSE;
    }
    void OnProbe(WPARAM w, LPARAM) {
        probes++;
        if (w == 2) target->PostQuit();
    }

    CCountingWorker* target = nullptr;
    int probes = 0;
    BOOL result = FALSE, leftClose = TRUE;
    DECLARE_THREAD_MESSAGE_MAP()
};

BEGIN_THREAD_MESSAGE_MAP(CWaitingThread, CSafeWinThreadPointer)
ON_THREAD_MESSAGE(WM_PROBE, OnProbe)
END_THREAD_MESSAGE_MAP()

TEST(SafeWinThreadPointer, PumpingWaitDispatchesAndDropsClose) {
    Running r;
    CWaitingThread waiter;
    waiter.target = &r.w;
    ASSERT_TRUE(waiter.CreateThread());
    ASSERT_EQ(WaitForSingleObject(waiter.m_hThread, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(waiter.probes, 2);
    EXPECT_TRUE(waiter.result);
    EXPECT_FALSE(waiter.leftClose);
    EXPECT_TRUE(r.w.IsTerminated());
}

}  // namespace
