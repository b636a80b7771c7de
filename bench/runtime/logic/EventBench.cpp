// Event figures: condition evaluations per second over 1,000 events whose
// values cross their limits (edges, latching, changes), directly and through
// the event thread's queue, against a bare loop doing the same comparisons
// and latches on plain arrays.
#include "platform/platform.h"

#include "runtime/logic/objects/EventObject.h"
#include "runtime/logic/objects/EventThread.h"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kEvents = 1000;

// The value the i-th event sees in round r: every event crosses its limit of
// 10 every other round, so half the tests change the latch.
double ValueOf(int i, int64_t round) { return ((i + round) & 1) ? 11.0 : 9.0; }

struct Events {
    Events() {
        for (int i = 0; i < kEvents; ++i) {
            auto event = std::make_unique<CEventObject>(nullptr);
            event->Condition = BYTE(i % 4);
            event->Value = 10.0;
            event->Start();
            list.push_back(std::move(event));
        }
    }
    std::vector<std::unique_ptr<CEventObject>> list;
};

// The same work without the event objects: conditions, limits, latches and
// last values in arrays.
struct BareLoop {
    BareLoop() {
        for (int i = 0; i < kEvents; ++i) condition[i] = BYTE(i % 4);
    }
    void Round(int64_t round) {
        for (int i = 0; i < kEvents; ++i) {
            const double v = ValueOf(i, round);
            bool holds = false;
            switch (condition[i]) {
            case 0:
                if (last[i] != v) {
                    last[i] = v;
                    ++fired;
                }
                continue;
            case 1: holds = v > limit[i]; break;
            case 2: holds = v < limit[i]; break;
            case 3: holds = v == limit[i]; break;
            }
            if (!holds)
                latched[i] = 0;
            else if (!latched[i]) {
                latched[i] = 1;
                ++fired;
            }
        }
        benchmark::DoNotOptimize(fired);
    }
    std::vector<BYTE> condition = std::vector<BYTE>(kEvents), latched = std::vector<BYTE>(kEvents);
    std::vector<double> limit = std::vector<double>(kEvents, 10.0), last = std::vector<double>(kEvents, 0.0);
    int64_t fired = 0;
};

// Evaluations a second come from the library's processor time, so the
// other programs of a shared machine do not count.
void Report(benchmark::State& state) { state.SetItemsProcessed(int64_t(state.iterations()) * kEvents); }

void BM_BareLoop(benchmark::State& state) {
    BareLoop loop;
    int64_t round = 0;
    for (auto _ : state) loop.Round(round++);
    Report(state);
}

void BM_TestCondition(benchmark::State& state) {
    Events events;
    int64_t round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) events.list[i]->TestCondition(ValueOf(i, round));
        ++round;
    }
    Report(state);
}

// Queued as the variable notification queues, taken as the thread's idle
// pass takes them (one value per pass), on the calling thread.
void BM_QueuedEvaluation(benchmark::State& state) {
    Events events;
    CEventThread thread(nullptr);
    int64_t round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) thread.QueueValue(events.list[i].get(), ValueOf(i, round));
        while (thread.ProcessWork()) {}
        ++round;
    }
    Report(state);
}

}  // namespace

BENCHMARK(BM_BareLoop);
BENCHMARK(BM_TestCondition);
BENCHMARK(BM_QueuedEvaluation);

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double peer = benchutil::TimesReporter::Find(reporter.cpu, "BM_BareLoop");
    for (const char* name : {"BM_TestCondition", "BM_QueuedEvaluation"}) {
        const double ours = benchutil::TimesReporter::Find(reporter.cpu, name);
        if (ours > 0 && peer > 0)
            std::printf("ratio: %s, %.1f ns an evaluation, %.1f times a bare loop of the same comparisons and "
                        "latches (peer)\n",
                        name, ours / kEvents, ours / peer);
    }
    benchmark::Shutdown();
    return 0;
}
