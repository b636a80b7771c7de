// The report control's rows: inserting 10,000 rows and sorting them by a
// text column, against std::sort of the same keys (the baseline); the
// counter ratio_vs_std_sort is the time per run over the baseline's.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/shell/reportctrl/ReportCtrl.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 10000;

const std::vector<std::u16string>& Keys() {
    static const std::vector<std::u16string> keys = [] {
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

double StdSortNs() {
    static const double ns = [] {
        constexpr int kRounds = 50;
        double spent = 0;
        for (int r = 0; r < kRounds; ++r) {
            std::vector<std::u16string> copy = Keys();
            const double start = CpuNs();
            std::sort(copy.begin(), copy.end());
            spent += CpuNs() - start;
        }
        return spent / kRounds;
    }();
    return ns;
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
        for (const auto& k : Keys()) ctrl.AddItem(CString(k));
    }
    CWnd parent;
    CReportCtrl ctrl;
};

void Report(benchmark::State& state, double spent) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
    state.counters["ratio_vs_std_sort"] = (spent / double(state.iterations())) / StdSortNs();
}

void BM_StdSortOfTheKeys(benchmark::State& state) {
    double spent = 0;
    for (auto _ : state) {
        state.PauseTiming();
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
        ascending = !ascending;
    }
    Report(state, spent);
}

}  // namespace

BENCHMARK(BM_StdSortOfTheKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertAndSortRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortRows)->Unit(benchmark::kMillisecond);
