// The report control's rows: inserting 10,000 rows and sorting them by a
// text column, against std::sort of the same keys (the baseline), each
// timed in this thread's processor time and compared by the medians.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/shell/reportctrl/ReportCtrl.h"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Three benchmarks work on one shared key list: a plain sort of the strings, a control built,
// filled and sorted in each pass, and one filled control sorted again and again. They add up the
// thread time between two CpuNs readings and hand the sum to Report, which stores it as cpu_ms.
// After the run, main looks that counter up by benchmark name and prints the ratios, so the
// function names and the strings in main must stay in step.
constexpr int kRows = 10000;

const std::vector<std::u16string>& Keys() {
    static const std::vector<std::u16string> keys = [] {
        // The fixed seed makes repeated runs of one build sort the same keys.
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> letter(0, 25);
        std::vector<std::u16string> k(kRows);
        for (auto& s : k)
            for (int i = 0; i < 8; ++i) s += static_cast<char16_t>(u'a' + letter(rng));
        return k;
    }();
    return keys;
}

// This thread's processor time: the machine is shared.
double CpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

struct Control {
    Control() {
        parent.CreateEx(0, AfxRegisterWndClass(0), u"bench", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0);
        ctrl.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), &parent, 1);
        for (int i = 0; i < 2; ++i) {
            ReportSubItemInfo sub;
            sub.caption = i ? u"Text" : u"Key";
            ctrl.DefineSubItem(i, sub);
            ctrl.ActivateSubItem(i, i);
        }
    }
    ~Control() {
        ctrl.DestroyWindow();
        parent.DestroyWindow();
    }
    void Fill() {
        // The CString made from each key falls inside the timed span of BM_InsertAndSortRows, so
        // its cost counts as part of inserting.
        for (const auto& k : Keys()) ctrl.AddItem(CString(k));
    }
    // Members are destroyed in reverse order, so the control object goes before the parent it was
    // created in.
    CWnd parent;
    CReportCtrl ctrl;
};

void Report(benchmark::State& state, double spent) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
    // Nanoseconds over all passes become milliseconds a pass: 50,000,000 ns in 10 passes gives 5.
    state.counters["cpu_ms"] = spent / double(state.iterations()) / 1e6;
}

void BM_StdSortOfTheKeys(benchmark::State& state) {
    double spent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs a new unsorted copy; sorting the same vector again would time input
        // already in order.
        std::vector<std::u16string> copy = Keys();
        state.ResumeTiming();
        const double start = CpuNs();
        std::sort(copy.begin(), copy.end());
        spent += CpuNs() - start;
        benchmark::DoNotOptimize(copy.data());
    }
    Report(state, spent);
}

void BM_InsertAndSortRows(benchmark::State& state) {
    double spent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto c = std::make_unique<Control>();
        state.ResumeTiming();
        const double start = CpuNs();
        c->Fill();
        c->ctrl.SortItems(0, TRUE);
        spent += CpuNs() - start;
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
    Report(state, spent);
}

void BM_SortRows(benchmark::State& state) {
    Control c;
    c.Fill();
    BOOL ascending = TRUE;
    double spent = 0;
    for (auto _ : state) {
        const double start = CpuNs();
        c.ctrl.SortItems(0, ascending);
        spent += CpuNs() - start;
        // Turning the direction makes the next pass reorder the rows instead of meeting them
        // already sorted.
        ascending = !ascending;
    }
    Report(state, spent);
}

}  // namespace

BENCHMARK(BM_StdSortOfTheKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertAndSortRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortRows)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double peer = reporter.Counter("BM_StdSortOfTheKeys", "cpu_ms");
    for (const char* name : {"BM_InsertAndSortRows", "BM_SortRows"}) {
        const double ours = reporter.Counter(name, "cpu_ms");
        // Both times must be above zero, which also keeps the division from having a zero divisor.
        if (ours > 0 && peer > 0)
            std::printf("ratio: %s of %d rows, %.2f ms, %.1f times std::sort of the same keys (peer)\n", name, kRows,
                        ours, ours / peer);
    }
    benchmark::Shutdown();
    return 0;
}
