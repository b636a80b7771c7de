// Throughput of the thread pool against a bare queue of std::thread workers
// on a mutex and condition variable: the same number of workers, the same
// queue limit and the same small requests.
#include "platform/platform.h"

#include "runtime/foundation/ThreadPool.h"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <cstdio>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Each iteration pushes 10,000 tiny tasks from the benchmark thread and waits on a Counter for the
// batch, so the time covers queueing, hand-over and wake-ups rather than work. The pool and
// BareQueue are created ahead of the timed loop, so thread start-up is not counted. main looks up
// wall-clock results, whose names end in /real_time.
constexpr int kWorkers = 2;
constexpr size_t kLimit = 100;
constexpr int kBatch = 10000;

struct Counter {
    std::atomic<int> done{0};
    std::mutex m;
    std::condition_variable cv;
    // The increment gives each caller its own number, so one hit of a batch reaches the target and
    // takes the mutex; the others cost an atomic step.
    void Hit(int target) {
        if (++done == target) {
            std::lock_guard<std::mutex> g(m);
            cv.notify_all();
        }
    }
    void WaitFor(int target) {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return done.load() >= target; });
    }
};

class Hit : public ThreadRequest {
public:
    Hit(Counter& c, int target) : m_c(c), m_target(target) {}
    void Execute(DWORD) override { m_c.Hit(m_target); }

private:
    Counter& m_c;
    int m_target;
};

void BM_ThreadPool(benchmark::State& state) {
    ThreadPool pool(kWorkers, kLimit);
    pool.Start();
    for (auto _ : state) {
        Counter c;
        for (int i = 0; i < kBatch; ++i) pool.QueueRequest(new Hit(c, kBatch));
        c.WaitFor(kBatch);
    }
    pool.Shutdown();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
// The requests run on other threads while this one waits, so its own processor time would leave
// them out; wall time is measured instead.
BENCHMARK(BM_ThreadPool)->UseRealTime();

// The baseline: bounded queue of heap-allocated tasks, two condition variables.
class BareQueue {
public:
    BareQueue() {
        for (int i = 0; i < kWorkers; ++i) m_threads.emplace_back([this] { Loop(); });
    }
    ~BareQueue() {
        {
            // Setting the flag under the mutex keeps a worker from testing it and then missing the
            // wake-up just before it sleeps.
            std::lock_guard<std::mutex> g(m_mutex);
            m_stop = true;
        }
        m_notEmpty.notify_all();
        for (auto& t : m_threads) t.join();
    }
    // Takes ownership of the task: the worker deletes it after running it. Blocks while 100 tasks
    // are waiting.
    void Push(std::function<void()>* task) {
        std::unique_lock<std::mutex> g(m_mutex);
        m_notFull.wait(g, [&] { return m_q.size() < kLimit; });
        m_q.push_back(task);
        m_notEmpty.notify_one();
    }

private:
    void Loop() {
        for (;;) {
            std::function<void()>* task;
            {
                // The lock ends with this block, so the workers can run their tasks in parallel.
                std::unique_lock<std::mutex> g(m_mutex);
                m_notEmpty.wait(g, [&] { return m_stop || !m_q.empty(); });
                // Stop alone does not end a worker; it leaves once the queue is empty, so tasks
                // queued before the stop still run.
                if (m_q.empty()) return;
                task = m_q.front();
                m_q.pop_front();
                m_notFull.notify_one();
            }
            (*task)();
            delete task;
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_notEmpty, m_notFull;
    std::deque<std::function<void()>*> m_q;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

void BM_BareStdThreadQueue(benchmark::State& state) {
    BareQueue q;
    for (auto _ : state) {
        Counter c;
        for (int i = 0; i < kBatch; ++i) q.Push(new std::function<void()>([&c] { c.Hit(kBatch); }));
        c.WaitFor(kBatch);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareStdThreadQueue)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    if (t["BM_ThreadPool/real_time"] > 0 && t["BM_BareStdThreadQueue/real_time"] > 0)
        std::printf("ratio: a batch through the thread pool takes %.2f times the bare std::thread queue (peer)\n",
                    t["BM_ThreadPool/real_time"] / t["BM_BareStdThreadQueue/real_time"]);
    benchmark::Shutdown();
    return 0;
}
