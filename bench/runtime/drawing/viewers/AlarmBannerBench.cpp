// The banner's choice of line among 10,000 active alarms of a server: per
// step one alarm comes, the oldest one goes and the operator spins to the
// next one, most severe first. Against a linear scan of the same alarms
// for each of these choices.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"
#include "runtime/drawing/viewers/DrawAlarmBanner.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr int kActive = 10000;  // the compared size; 1,000 shows the growth

// The record of alarm id as a server sends it: id, text, the ON time and
// milliseconds, severity and status ON, the rest empty.
CString Record(DWORD id) {
    CString r;
    r.Format(u"%lu\x01"
             u"Alarm %lu\x01\x01"
             u"2026-03-01 10:00:00\x01"
             u"250\x01\x01\x01\x01\x01\x01\x01\x01%lu\x01"
             u"3"
             u"\x01\x01\x01\x01\x01\x01"
             u"0",
             static_cast<unsigned long>(id), static_cast<unsigned long>(id), static_cast<unsigned long>(id % 10));
    return r;
}

CString Withdrawal(DWORD id) {
    CString r;
    r.Format(u"%lu", static_cast<unsigned long>(id));
    return r;
}

void BM_BannerChoice(benchmark::State& state) {
    CDrawAlarmBanner banner(RECT{0, 0, 400, 30});
    banner.NetworkServer = u"Plant";
    banner.ShowHigherSeverity = true;
    banner.BlinkTime = 0;
    banner.RecalcPosition(nullptr, FALSE);
    const int active = int(state.range(0));
    std::deque<DWORD> ids;
    DWORD next = 1;
    for (; next <= DWORD(active); ++next) {
        banner.ApplyServerRecord(Record(next));
        ids.push_back(next);
    }
    for (auto _ : state) {
        banner.ApplyServerRecord(Record(next));
        ids.push_back(next++);
        banner.ApplyServerRecord(Withdrawal(ids.front()));
        ids.pop_front();
        banner.ShowNextAlarm();
        benchmark::DoNotOptimize(banner.ShownId());
    }
    if (banner.ActiveCount() != size_t(active)) state.SkipWithError("the banner lost alarms");
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The same choices over an unordered array: the line shown is the most
// severe, newest alarm; a step goes to the alarm just after the shown one
// in that order; every choice scans the whole array.
struct Entry {
    DWORD id;
    int64_t severity, order;
    BannerServerRecord record;
};

bool Before(const Entry& a, const Entry& b) {
    return a.severity != b.severity ? a.severity > b.severity : a.order > b.order;
}

struct LinearBanner {
    std::vector<Entry> entries;
    const Entry* shown = nullptr;
    DWORD shownId = 0;
    CString line;
    int64_t counter = 0;

    void Show(const Entry* e) {
        shown = e;
        shownId = e ? e->id : 0;
        line = e ? e->record.onTime + u" " + e->record.text : CString();
    }
    const Entry* Find(DWORD id) const {
        for (const Entry& e : entries)
            if (e.id == id) return &e;
        return nullptr;
    }
    const Entry* First() const {
        const Entry* best = nullptr;
        for (const Entry& e : entries)
            if (!best || Before(e, *best)) best = &e;
        return best;
    }
    void Apply(const CString& text) {
        const BannerServerRecord r = BannerServerRecord::Parse(text);
        if (r.text.IsEmpty()) {
            for (size_t i = 0; i < entries.size(); ++i)
                if (entries[i].id == r.id) {
                    entries[i] = entries.back();
                    entries.pop_back();
                    break;
                }
            // The array moved: the shown alarm is looked up again.
            const Entry* still = Find(shownId);
            Show(still ? still : First());
            return;
        }
        entries.push_back(Entry{r.id, int64_t(r.severity), ++counter, r});
        const Entry* was = Find(shownId);
        if (!was || was->severity <= int64_t(r.severity))
            Show(&entries.back());
        else
            shown = was;
    }
    void Next() {
        if (!shown) return;
        const Entry* after = nullptr;
        for (const Entry& e : entries)
            if (Before(*shown, e) && (!after || Before(e, *after))) after = &e;
        if (after) Show(after);
    }
};

void BM_LinearScan(benchmark::State& state) {
    const int active = int(state.range(0));
    LinearBanner banner;
    banner.entries.reserve(size_t(active) + 1);
    std::deque<DWORD> ids;
    DWORD next = 1;
    for (; next <= DWORD(active); ++next) {
        banner.Apply(Record(next));
        ids.push_back(next);
    }
    for (auto _ : state) {
        banner.Apply(Record(next));
        ids.push_back(next++);
        banner.Apply(Withdrawal(ids.front()));
        ids.pop_front();
        banner.Next();
        benchmark::DoNotOptimize(banner.shownId);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_BannerChoice)->Arg(1000)->Arg(kActive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearScan)->Arg(1000)->Arg(kActive)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string size = "/" + std::to_string(kActive);
    const double banner = reporter.times["BM_BannerChoice" + size];
    const double linear = reporter.times["BM_LinearScan" + size];
    if (banner > 0 && linear > 0)
        std::printf("among %d active alarms: banner %.2f us a step, linear scan %.2f us, ratio %.3f\n", kActive, banner,
                    linear, banner / linear);
    benchmark::Shutdown();
    return 0;
}
