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

constexpr int kWorkers = 2;
constexpr size_t kLimit = 100;
constexpr int kBatch = 10000;

struct Counter {
    std::atomic<int> done{0};
    std::mutex m;
    std::condition_variable cv;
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
    Hit(Counter& c, int target) : c_(c), target_(target) {}
    void Execute(DWORD) override { c_.Hit(target_); }

private:
    Counter& c_;
    int target_;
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
BENCHMARK(BM_ThreadPool)->UseRealTime();

// The baseline: bounded queue of heap-allocated tasks, two condition variables.
class BareQueue {
public:
    BareQueue() {
        for (int i = 0; i < kWorkers; ++i) threads_.emplace_back([this] { Loop(); });
    }
    ~BareQueue() {
        {
            std::lock_guard<std::mutex> g(m_);
            stop_ = true;
        }
        notEmpty_.notify_all();
        for (auto& t : threads_) t.join();
    }
    void Push(std::function<void()>* task) {
        std::unique_lock<std::mutex> g(m_);
        notFull_.wait(g, [&] { return q_.size() < kLimit; });
        q_.push_back(task);
        notEmpty_.notify_one();
    }

private:
    void Loop() {
        for (;;) {
            std::function<void()>* task;
            {
                std::unique_lock<std::mutex> g(m_);
                notEmpty_.wait(g, [&] { return stop_ || !q_.empty(); });
                if (q_.empty()) return;
                task = q_.front();
                q_.pop_front();
                notFull_.notify_one();
            }
            (*task)();
            delete task;
        }
    }
    std::mutex m_;
    std::condition_variable notEmpty_, notFull_;
    std::deque<std::function<void()>*> q_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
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
