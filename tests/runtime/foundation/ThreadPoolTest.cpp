// The thread pool: the bounded queue blocks its producer, requests that
// throw keep their worker, shutdown drains the queue and calls each exit
// hook once, and a stopped pool refuses new requests.
#include "platform/platform.h"

#include "runtime/foundation/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class CountingPool : public ThreadPool {
public:
    using ThreadPool::ThreadPool;
    void OnThreadStart(DWORD) override { starts++; }
    void OnThreadExit(DWORD id) override {
        std::lock_guard<std::mutex> g(lock);
        exitIds.push_back(id);
    }
    std::atomic<int> starts{0};
    std::mutex lock;
    std::vector<DWORD> exitIds;
};

// Runs fn on the worker.
template <class F>
class FnRequest : public ThreadRequest {
public:
    explicit FnRequest(F f, bool autoDelete = true) : ThreadRequest(autoDelete), fn(std::move(f)) {}
    void Execute(DWORD id) override { fn(id); }
    F fn;
};
template <class F>
ThreadRequest* Make(F f) {
    return new FnRequest<F>(std::move(f));
}

TEST(ThreadPool, FullQueueBlocksProducerUntilWorkerTakesOne) {
    CountingPool pool(1, 100);
    ASSERT_EQ(pool.Start(), 1);
    ManualEvent release(FALSE), started(FALSE);
    pool.QueueRequest(Make([&](DWORD) {
        started.Set();
        release.Wait();
    }));
    ASSERT_EQ(started.Wait(30000), WAIT_OBJECT_0);
    std::atomic<int> ran{0};
    for (int i = 0; i < 100; ++i) pool.QueueRequest(Make([&](DWORD) { ran++; }));

    // The 101st waits for room; the producer thread is observed through the
    // event it sets after QueueRequest returns.
    ManualEvent queued(FALSE);
    std::thread producer([&] {
        pool.QueueRequest(Make([&](DWORD) { ran++; }));
        queued.Set();
    });
    EXPECT_EQ(queued.Wait(50), static_cast<DWORD>(WAIT_TIMEOUT));
    release.Set();
    EXPECT_EQ(queued.Wait(30000), WAIT_OBJECT_0);
    producer.join();
    pool.Shutdown();
    EXPECT_EQ(ran, 101);
}

TEST(ThreadPool, ThrowingRequestKeepsItsWorker) {
    CountingPool pool(1, 10);
    pool.Start();
    std::atomic<DWORD> first{0}, second{0};
    ManualEvent done(FALSE);
    pool.QueueRequest(Make([&](DWORD id) {
        first = id;
        throw std::runtime_error("request failed");
    }));
    pool.QueueRequest(Make([&](DWORD id) {
        second = id;
        done.Set();
    }));
    ASSERT_EQ(done.Wait(30000), WAIT_OBJECT_0);
    EXPECT_EQ(first.load(), second.load());
    EXPECT_NE(first.load(), 0u);
    pool.Shutdown();
    EXPECT_EQ(pool.exitIds.size(), 1u);
}

TEST(ThreadPool, ShutdownRunsQueuedRequestsAndEachExitHookOnce) {
    CountingPool pool(3, 100);
    ASSERT_EQ(pool.Start(), 3);
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i) pool.QueueRequest(Make([&](DWORD) { ran++; }));
    pool.Shutdown();
    EXPECT_EQ(ran, 50);
    EXPECT_EQ(pool.starts, 3);
    std::set<DWORD> ids(pool.exitIds.begin(), pool.exitIds.end());
    EXPECT_EQ(pool.exitIds.size(), 3u);
    EXPECT_EQ(ids.size(), 3u);
}

TEST(ThreadPool, StoppedPoolRefusesRequestsAndCallerKeepsThem) {
    ThreadPool pool(1, 10);
    bool ranOnce = false;
    FnRequest req([&](DWORD) { ranOnce = true; }, false);
    EXPECT_THROW(pool.QueueRequest(&req), ThreadPoolShutdownException);
    pool.Start();
    pool.Shutdown();
    EXPECT_THROW(pool.QueueRequest(&req), ThreadPoolShutdownException);
    EXPECT_FALSE(ranOnce);
}

TEST(ThreadPool, RequestRecordsItsPoolAndDefaultCountIsPerProcessor) {
    ThreadPool pool(-1, 100);
    EXPECT_GE(pool.ThreadCount(), 1);
    EXPECT_EQ(pool.Start(), pool.ThreadCount());
    EXPECT_EQ(pool.Start(), pool.ThreadCount());  // already running: nothing new
    ManualEvent done(FALSE);
    std::atomic<ThreadPool*> seen{nullptr};
    struct Probe : ThreadRequest {
        Probe(std::atomic<ThreadPool*>& s, ManualEvent& d) : ThreadRequest(false), seen(s), done(d) {}
        void Execute(DWORD) override {
            seen = m_pPool;
            done.Set();
        }
        std::atomic<ThreadPool*>& seen;
        ManualEvent& done;
    } probe(seen, done);
    pool.QueueRequest(&probe);
    ASSERT_EQ(done.Wait(30000), WAIT_OBJECT_0);
    pool.Shutdown();
    EXPECT_EQ(seen.load(), &pool);
}

}  // namespace
