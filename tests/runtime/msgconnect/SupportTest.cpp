// The support classes: lists, streams, wait objects and the thread pool.
#include "platform/platform.h"

#include "runtime/msgconnect/MCUtils.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace MsgConnect;

namespace {
// Exercises the support classes on their own, without a messenger or a transport. The list tests
// need only distinct addresses, which is what these ints give. In the pool tests a factory counts
// the workers made, jobs count their runs on worker threads, and the test thread polls those
// atomic counters before it goes on. The thread counts the tests expect hold only because of that
// polling, so the waits are part of the logic.
int g_a, g_b, g_c;
}

TEST(List, InsertBoundsDuplicatesAndGrowth) {
    MCList l;
    EXPECT_EQ(l.Insert(0, &g_a), 0);
    EXPECT_EQ(l.Insert(1, &g_b), 1) << "index = count appends";
    // With two items stored, the valid positions are 0 to 2. Index 3 would leave a hole, so it is
    // refused and the list stays as it was.
    EXPECT_EQ(l.Insert(3, &g_c), -1) << "count + 1 is refused";
    EXPECT_EQ(l.Insert(0, nullptr), -1);
    EXPECT_EQ(l.Capacity(), 32);
    l.m_allowDuplicates = false;
    EXPECT_EQ(l.Insert(0, &g_a), 0);
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.Remove(&g_c), 0);
    // Removal closes the gap: g_b moves from index 1 to index 0.
    EXPECT_EQ(l.Remove(&g_a), 1);
    EXPECT_EQ(l.Get(0), &g_b);
    EXPECT_EQ(l.Get(5), nullptr);
    l.Delete(7);  // beyond the end: nothing

    MCList big;
    int values[200];
    for (int& v : values) big.Add(&v);
    // The 176th item no longer fits a capacity of 175, so 200 items end at 408.
    EXPECT_EQ(big.Capacity(), 408) << "32, 75, 175, 408";
    EXPECT_EQ(big.IndexOf(&values[150]), 150);
}

TEST(List, SortedListAndRemovalCallbacks) {
    // Static because the removal callback has no captures; reset here so that a repeated run
    // starts at zero.
    static int removed;
    removed = 0;
    MCList l;
    l.m_sorted = true;
    l.m_compare = [](const void* a, const void* b) {
        return (long long)(*static_cast<const int*>(a) - *static_cast<const int*>(b));
    };
    l.m_onRemove1 = [](void*) { ++removed; };
    int v[] = {5, 1, 3, 3};
    for (int& x : v) l.Add(&x);
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(*static_cast<int*>(l.Get(0)), 1);
    EXPECT_EQ(*static_cast<int*>(l.Get(3)), 5);
    // The probe has its own address, so it is found only by value through m_compare. In the order
    // 1, 3, 3, 5 that is index 3.
    int probe = 5;
    EXPECT_EQ(l.IndexOf(&probe), 3);
    l.Clear();
    EXPECT_EQ(removed, 4);

    MCStringList s;
    char text[] = "abc";
    s.Add(text);
    text[0] = 'X';
    EXPECT_STREQ(s.GetString(0), "abc") << "a copy is stored";
}

TEST(MemStream, PositionsGrowthAndExternalBuffers) {
    MCMemStream s;
    s.Write("ab", 2);
    // Two bytes are written, so moving to 102 extends the stream by bytes 2 to 101, the 100 that
    // are read back below.
    EXPECT_EQ(s.SetPosition(102), 102u);
    EXPECT_EQ(s.GetSize(), 102u);
    EXPECT_GE(s.Capacity(), 102u);
    s.SetPosition(2);
    uint8_t gap[100];
    // Filled with 0xFF so that the zeros must come from the stream.
    memset(gap, 0xFF, sizeof gap);
    EXPECT_EQ(s.Read(gap, 100), 100u);
    for (uint8_t b : gap) ASSERT_EQ(b, 0) << "the gap reads zeros";
    EXPECT_EQ(s.SetPosition(-1), 102u) << "negative positions are ignored";
    EXPECT_EQ(s.Read(gap, 0), 0u);

    uint8_t external[10] = {};
    s.SetBuffer(external, 10);
    uint8_t twenty[20];
    memset(twenty, 7, sizeof twenty);
    EXPECT_EQ(s.Write(twenty, 20), 10u) << "an external buffer never grows";
    EXPECT_EQ(external[9], 7);
    EXPECT_EQ(s.SetPosition(50), 10u) << "clamped to the size";
    s.Clear();  // never frees the external buffer (ASan would say)
}

TEST(TmpFileStream, RoundTripsAndRemovesItsFile) {
    testutil::ScopedDataRoot root("mcstream");
    ASSERT_TRUE(CreateDirectoryW(u"\\mctemp", nullptr));
    {
        // The inner scope ends the stream before the folder is checked again, since its destructor
        // removes the file.
        MCTmpFileStream s("\\mctemp");
        EXPECT_EQ(s.Write("hello world", 11), 11u);
        EXPECT_EQ(s.GetSize(), 11u);
        s.SetPosition(6);
        char buf[8] = {};
        // Five bytes are left after position 6; the zeroed buffer supplies the terminator for the
        // string compare.
        EXPECT_EQ(s.Read(buf, 8), 5u);
        EXPECT_STREQ(buf, "world");
        EXPECT_FALSE(std::filesystem::is_empty(root.Path() + "/mctemp"));
    }
    EXPECT_TRUE(std::filesystem::is_empty(root.Path() + "/mctemp")) << "the temporary file is gone";
    EXPECT_THROW(MCTmpFileStream("\\nonexistent\\folder"), EMCError);
}

TEST(WaitObjects, EventAndAbandonedMutex) {
    MCEvent e(true, nullptr);
    EXPECT_EQ(e.WaitFor(0), wrTimeout);
    e.Set();
    EXPECT_EQ(e.WaitFor(0), wrSignaled);
    EXPECT_EQ(e.WaitFor(0), wrSignaled) << "manual reset";

    struct MutexObject : MCSynchroObject {
        MutexObject() { m_handle = CreateMutexW(nullptr, FALSE, nullptr); }
    } mutex;
    // The thread returns without releasing the mutex, which is what makes it abandoned. The join
    // ensures this has happened before the wait.
    std::thread owner([&] { WaitForSingleObject(mutex.Handle(), INFINITE); });  // ends holding it
    owner.join();
    EXPECT_EQ(mutex.WaitFor(1000), wrAbandoned);
}

namespace {

// A job with a gate keeps its worker busy until the gate is set, or for at most 5 seconds so that
// a failed test cannot hang.
struct CountingJob : MCThreadJob {
    std::atomic<int>* runs;
    HANDLE gate;
    explicit CountingJob(std::atomic<int>* r, HANDLE g = nullptr) : runs(r), gate(g) {}
    void Run() override {
        if (gate) WaitForSingleObject(gate, 5000);
        ++*runs;
    }
};

struct Factory : MCThreadFactory {
    std::atomic<int> made{0};
    MCWorkerThread* CreateThread(MCThreadPool* pool, int, int) override {
        ++made;
        return new MCWorkerThread(pool);
    }
};

struct ThrowingJob : MCThreadJob {
    void Run() override { throw EMCError(8); }
};

struct Errors : MCJobErrorHandler {
    std::atomic<int> count{0};
    void HandleError(MCThreadJob*, MCThreadPool*) override { ++count; }
};

}  // namespace

TEST(ThreadPool, StartsWorkersOnlyWhenNoneIsFree) {
    Factory factory;
    Errors errors;
    std::atomic<int> runs{0};
    {
        MCThreadPool pool;
        pool.m_factory = &factory;
        pool.m_errorHandler = &errors;
        // Set before any worker runs: the workers read it without the lock.
        pool.m_idleTime = 5000;
        pool.AddJob(new CountingJob(&runs));
        EXPECT_EQ(factory.made, 1) << "the first job of an empty pool starts a worker";
        // The run is counted inside the job, before the worker is free again. Without the check on
        // BusyCount the next job could find the worker still busy and start a second one.
        ASSERT_TRUE(testutil::WaitUntil([&] { return runs == 1 && pool.BusyCount() == 0; }, 5000));
        pool.AddJob(new CountingJob(&runs));
        EXPECT_EQ(factory.made, 1) << "an idle worker takes the next job";
        ASSERT_TRUE(testutil::WaitUntil([&] { return runs == 2; }, 5000));

        HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        pool.AddJob(new CountingJob(&runs, gate));
        // The gated job must have been taken before the next is added, or the worker would still
        // count as free.
        ASSERT_TRUE(testutil::WaitUntil([&] { return pool.BusyCount() == 1; }, 5000));
        pool.AddJob(new CountingJob(&runs));
        EXPECT_EQ(factory.made, 2) << "the only worker is busy";
        pool.AddJob(new ThrowingJob);
        SetEvent(gate);
        // Four counting jobs make 4 runs; the throwing job shows up only in the error count. The
        // gate can be closed afterwards because its job is among the four.
        ASSERT_TRUE(testutil::WaitUntil([&] { return runs == 4 && errors.count == 1; }, 5000));
        CloseHandle(gate);
    }
    EXPECT_EQ(runs, 4);
}

TEST(ThreadPool, IdleWorkersEndAndCancelStopsARunningJob) {
    Factory factory;
    MCThreadPool pool;
    pool.m_factory = &factory;
    pool.m_idleTime = 50;
    std::atomic<int> runs{0};
    pool.AddJob(new CountingJob(&runs));
    ASSERT_TRUE(testutil::WaitUntil([&] { return pool.ThreadCount() == 0; }, 5000)) << "idle above the minimum";

    struct LoopJob : MCThreadJob {
        std::atomic<bool> started{false};
        void Run() override {
            started = true;
            // Runs until it is cancelled, at most as long as the test waits.
            testutil::WaitUntil([&] { return m_thread->Terminated(); }, 10000, 1);
        }
    };
    auto* job = new LoopJob;
    pool.AddJob(job);
    ASSERT_TRUE(testutil::WaitUntil([&] { return job->started.load(); }, 5000));
    // Cancelling sets the flag that the job polls and returns once the worker is gone, so the
    // thread count is checked without waiting. The job pointer is not used after this.
    pool.CancelJob(job);
    EXPECT_EQ(pool.ThreadCount(), 0);
}
