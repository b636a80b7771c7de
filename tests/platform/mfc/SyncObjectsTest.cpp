// The framework's synchronisation classes and lock guards.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(SyncObjects, EventConstructorArguments) {
    struct Case {
        BOOL initiallyOwn, manualReset;
        DWORD first, second;
    };
    const Case cases[] = {
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {TRUE, FALSE, WAIT_OBJECT_0, WAIT_TIMEOUT},  // auto reset: one wait takes it
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
    };
    for (const Case& c : cases) {
        // A new event per row keeps the state one row leaves from reaching the next. The first
        // wait shows the initial state, the second whether that first wait used it up.
        CEvent ev(c.initiallyOwn, c.manualReset);
        ASSERT_NE(static_cast<HANDLE>(ev), nullptr);
        EXPECT_EQ(WaitForSingleObject(ev, 0), c.first);
        EXPECT_EQ(WaitForSingleObject(ev, 0), c.second);
    }
    CEvent ev;
    ev.SetEvent();
    CSingleLock lock(&ev);
    EXPECT_TRUE(lock.Lock(0));
    EXPECT_TRUE(lock.IsLocked());
    // Unlocking gives up the guard's hold but does not signal the event again, so the next Lock(0)
    // finds it unset.
    EXPECT_TRUE(lock.Unlock());
    EXPECT_FALSE(lock.Lock(0)) << "auto reset";
}

TEST(SyncObjects, SingleLockTimesOutAndUnlocksInItsDestructor) {
    CMutex mutex;
    {
        CSingleLock lock(&mutex, TRUE);
        EXPECT_TRUE(lock.IsLocked());
        // The contender must be another thread, since a mutex lets its owning thread take it
        // again. The join inside the block makes the attempt end while the first guard still
        // holds.
        std::thread([&] {
            CSingleLock other(&mutex);
            EXPECT_FALSE(other.Lock(20));
            EXPECT_FALSE(other.IsLocked());
        }).join();
    }
    std::thread([&] {
        CSingleLock other(&mutex);
        EXPECT_TRUE(other.Lock(1000)) << "released by the first guard's destructor";
    }).join();
}

TEST(SyncObjects, CriticalSectionAndSemaphoreThroughSingleLock) {
    CCriticalSection cs;
    {
        CSingleLock a(&cs, TRUE);
        CSingleLock b(&cs, TRUE);  // recursive
        EXPECT_TRUE(b.IsLocked());
        std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(cs)); }).join();
    }
    std::thread([&] {
        EXPECT_TRUE(TryEnterCriticalSection(cs));
        LeaveCriticalSection(cs);
    }).join();

    CSemaphore sem(1, 2);
    // The semaphore starts at 1 of 2, so s1 takes the only unit and s2 finds none.
    CSingleLock s1(&sem, TRUE);
    CSingleLock s2(&sem);
    EXPECT_FALSE(s2.Lock(0));
    LONG prev = -1;
    // prev receives the count before the release, which is 0 because s1 held the only unit. It
    // starts at -1 so that a 0 must have been written by the call.
    EXPECT_TRUE(s1.Unlock(1, &prev));
    EXPECT_EQ(prev, 0);
    EXPECT_TRUE(s2.Lock(0));
}

TEST(SyncObjects, MultiLockAnyAndAll) {
    // Both events are manual reset, so a successful wait leaves them set. That is why b still
    // counts towards the wait for all further down.
    CEvent a(FALSE, TRUE), b(FALSE, TRUE);
    CSyncObject* objs[] = {&a, &b};
    CMultiLock lock(objs, 2);
    EXPECT_EQ(lock.Lock(0, FALSE), WAIT_TIMEOUT);
    b.SetEvent();
    // A wait for any reports the index of the object that was set: b is at index 1.
    EXPECT_EQ(lock.Lock(0, FALSE), WAIT_OBJECT_0 + 1);
    EXPECT_TRUE(lock.IsLocked(1));
    EXPECT_FALSE(lock.IsLocked(0));
    // b is set but a is not, so waiting for all times out.
    EXPECT_EQ(lock.Lock(0, TRUE), WAIT_TIMEOUT);
    a.SetEvent();
    EXPECT_EQ(lock.Lock(0, TRUE), WAIT_OBJECT_0);
    EXPECT_TRUE(lock.IsLocked(0));
    EXPECT_FALSE(lock.IsLocked(5));
}

TEST(SyncObjects, NamedMutexReportsAnExistingInstance) {
    // The process id in the name keeps test runs at the same time from meeting on one mutex.
    const std::u16string name = u"shmi-test-cmutex-" + plat::FromUtf8(std::to_string(getpid()));
    CMutex first(TRUE, name.c_str());
    CMutex second(FALSE, name.c_str());
    // Must directly follow the second constructor, as another call could overwrite the last error.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    std::thread([&] {
        CSingleLock lock(&second);
        EXPECT_FALSE(lock.Lock(0)) << "the same mutex, owned by the first";
    }).join();
    // Ownership belongs to the thread that built first with TRUE, so the release has to happen on
    // this thread.
    first.Unlock();
}

}  // namespace
