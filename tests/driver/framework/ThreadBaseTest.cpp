// The framework's thread base: pins per thread, the stop request refused
// while a foreign pin exists, the work signal and the scope pin.
#include "platform/platform.h"

#include "driver/app/ThreadBase.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using tarkon::CLockThreadPointer;
using tarkon::CSafeWinThreadPointer;
using tarkon::CThreadInterface;

namespace {

constexpr UINT kMarker = WM_APP + 7;

// Counts the wake-ups it receives; a marker message reports the count, so
// the test knows every earlier message has been handled.
class CountingWorker : public CSafeWinThreadPointer {
public:
    std::atomic<int> kicks{0};
    std::atomic<int> kicksAtMarker{-1};
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KICKIDLE) ++kicks;
        if (msg->message == kMarker) {
            kicksAtMarker = kicks.load();
            return TRUE;
        }
        return CSafeWinThreadPointer::PreTranslateMessage(msg);
    }
};

// A pin taken on another thread, which ends still holding it.
void PinFromAnotherThread(CSafeWinThreadPointer& t) {
    std::thread other([&] { EXPECT_TRUE(t.Pin()); });
    other.join();
}

TEST(DriverThreadBase, PinsCountOncePerThread) {
    CSafeWinThreadPointer t;
    EXPECT_TRUE(t.Pin());
    EXPECT_TRUE(t.Pin());
    EXPECT_EQ(t.PinCount(), 1u);
    EXPECT_TRUE(t.IsPinnedByCurrentThread());
    EXPECT_TRUE(t.OnlyCurrentThreadPins());
    EXPECT_TRUE(t.Unpin());
    EXPECT_EQ(t.PinCount(), 0u);
    EXPECT_FALSE(t.Unpin());
    EXPECT_FALSE(t.OnlyCurrentThreadPins());
    // Unpin of a thread that holds none still answers TRUE while pins exist.
    PinFromAnotherThread(t);
    EXPECT_TRUE(t.Unpin());
    EXPECT_EQ(t.PinCount(), 1u);
}

TEST(DriverThreadBase, StopRequestWaitsForForeignPinsOnly) {
    CSafeWinThreadPointer own;
    ASSERT_TRUE(own.Pin());
    EXPECT_TRUE(own.PostQuit());  // the only pin is the caller's
    EXPECT_FALSE(own.Pin());  // stopping: no new pin
    EXPECT_TRUE(own.PostQuit());  // accepted again, posts nothing new
    EXPECT_TRUE(own.Unpin());  // existing pins can still be released

    CSafeWinThreadPointer foreign;
    PinFromAnotherThread(foreign);
    EXPECT_FALSE(foreign.PostQuit());
    EXPECT_FALSE(foreign.RetryPostQuit(0, 1));
    EXPECT_FALSE(foreign.RetryPostQuit(30, 5));
    EXPECT_TRUE(foreign.Pin());  // still not stopping
}

TEST(DriverThreadBase, WorkSignalWakesOncePerBurstAndStops) {
    auto* worker = new CountingWorker;
    ASSERT_TRUE(worker->CreateThread(CREATE_SUSPENDED));
    worker->ResumeThread();
    for (int i = 0; i < 3; ++i) worker->SignalWork(TRUE);
    EXPECT_TRUE(worker->HasPendingWork());
    worker->PostThreadMessage(kMarker, 0, 0);
    ASSERT_TRUE(testutil::WaitUntil([&] { return worker->kicksAtMarker.load() >= 0; }, 10000));
    EXPECT_EQ(worker->kicksAtMarker.load(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(worker->HasPendingWork());
        worker->SignalWork(FALSE);
    }
    EXPECT_FALSE(worker->HasPendingWork());

    {
        CLockThreadPointer pin(worker, TRUE);
        ASSERT_TRUE(pin.IsLocked());
        EXPECT_EQ(pin.Get(), worker);
    }
    EXPECT_EQ(worker->PinCount(), 0u);
    EXPECT_FALSE(worker->IsTerminated());
    ASSERT_TRUE(worker->RetryPostQuit(INFINITE, 1));
    ASSERT_TRUE(testutil::WaitUntil([&] { return worker->IsTerminated() != FALSE; }, 10000));
    CLockThreadPointer late(worker, TRUE);
    EXPECT_FALSE(late.IsLocked());
    EXPECT_EQ(late.Get(), nullptr);
    delete worker;
}

TEST(DriverThreadBase, ScopePinOnNoThreadAndTheInterfaceDefaults) {
    {
        CLockThreadPointer none(nullptr, TRUE);
        EXPECT_FALSE(none.IsLocked());
        none.Unlock();
    }
    CThreadInterface t;
    BOOL ok = TRUE;
    EXPECT_EQ(t.IsRunning(), 0);
    EXPECT_TRUE(t.ThreadStart(0, 0));
    EXPECT_EQ(t.IsRunning(), 1);
    EXPECT_TRUE(t.ThreadStopRequest(0, 0, 0, 0, ok));
    EXPECT_EQ(t.IsRunning(), 0);
    EXPECT_TRUE(t.ThreadStopAndCleanUp(0, 0, 0, 0, ok));
    EXPECT_TRUE(t.ThreadLongOperation(TRUE));
    EXPECT_EQ(t.ThreadGetHandles(nullptr), 0);
}

}  // namespace
