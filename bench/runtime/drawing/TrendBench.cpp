// Repainting a trend of 8 pens x 10,000 samples on an 800x480 surface,
// against cairo plotting the same samples as 8 polylines (the peer) and a
// memcpy of the same surface; prints the ratios.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/foundation/GlobalData.h"

#include <benchmark/benchmark.h>

#include "bench/common/CairoPeer.h"
#include "bench/common/TimesReporter.h"
#include "tests/common/Canvas.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 800, kH = 480, kPens = 8;
constexpr DWORD kSamples = 10000;

std::unique_ptr<CDrawTrendObj> MakeTrend() {
    GetGlobalData().m_bRunning = false;
    auto t = std::make_unique<CDrawTrendObj>(RECT{0, 0, kW, kH});
    t->ShowTimeArea = t->ShowLegend = 0;
    t->samples = kSamples;
    // 10 minutes at 60 ms: 10,000 samples on the plot.
    t->RequestedPeriod = {0, 0, 0, 60, 4, 0, 10, 0};
    t->TrendBrush = LOGBRUSH{BS_SOLID, 0xFFFFFF, 0};
    for (int p = 0; p < kPens; ++p) {
        CTrendObj pen;
        pen.name = CString(std::to_string(p).c_str());
        pen.min = pen.ScaleMin = 0;
        pen.max = pen.ScaleMax = 100;
        pen.scale = 0;
        pen.stroke.lopnColor = 0x201008 * (p + 1) & 0xFFFFFF;
        t->AddPen(pen);
    }
    t->RecalcPosition(nullptr, FALSE);
    int p = 0;
    for (CTrendObj& pen : t->Pens) {
        for (DWORD i = 0; i < pen.ValueCount; ++i) pen.Values[i] = 50 + 45 * std::sin(i / (40.0 + p * 7));
        ++p;
    }
    t->ValidSamples = kSamples - 1;
    t->CalcPoints();
    return t;
}

// A new sample: the points are computed again and the plot redrawn.
void BM_TrendRepaintNewData(benchmark::State& state) {
    testgdi::Canvas surface(kW, kH);
    auto t = MakeTrend();
    for (auto _ : state) {
        t->CalcPoints();
        t->Draw(surface.dc);
        benchmark::DoNotOptimize(surface.bits);
    }
}
BENCHMARK(BM_TrendRepaintNewData)->Unit(benchmark::kMillisecond);

// A repaint without new data (an overlapping window, the cursor): the
// cached plot is copied.
void BM_TrendRepaintCached(benchmark::State& state) {
    testgdi::Canvas surface(kW, kH);
    auto t = MakeTrend();
    t->Draw(surface.dc);
    for (auto _ : state) {
        t->Draw(surface.dc);
        benchmark::DoNotOptimize(surface.bits);
    }
}
BENCHMARK(BM_TrendRepaintCached)->Unit(benchmark::kMillisecond);

// The peer of a repaint with new data: the samples scaled to the plot and
// drawn as one polyline per pen on a cleared background.
void BM_CairoPlot(benchmark::State& state) {
    benchpeer::CairoCanvas canvas(kW, kH);
    std::vector<std::vector<double>> values(kPens, std::vector<double>(kSamples));
    for (int p = 0; p < kPens; ++p)
        for (DWORD i = 0; i < kSamples; ++i) values[p][i] = 50 + 45 * std::sin(i / (40.0 + p * 7));
    std::vector<float> xy(2 * kSamples);
    for (auto _ : state) {
        canvas.Clear(0xFFFFFF);
        for (int p = 0; p < kPens; ++p) {
            for (DWORD i = 0; i < kSamples; ++i) {
                xy[2 * i] = static_cast<float>(i * (kW - 1.0) / (kSamples - 1));
                xy[2 * i + 1] = static_cast<float>((kH - 1) - values[p][i] * (kH - 1) / 100.0);
            }
            canvas.Polyline(xy.data(), kSamples, 0x201008u * (p + 1) & 0xFFFFFF);
        }
        benchmark::DoNotOptimize(canvas.Data());
    }
}
BENCHMARK(BM_CairoPlot)->Unit(benchmark::kMillisecond);

void BM_MemcpySurface(benchmark::State& state) {
    testgdi::Canvas surface(kW, kH);
    std::vector<uint32_t> copy(static_cast<size_t>(kW) * kH, 0x7F7F7F);
    for (auto _ : state) {
        std::memcpy(surface.bits, copy.data(), copy.size() * 4);
        benchmark::DoNotOptimize(surface.bits);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpySurface)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double fresh = reporter.times["BM_TrendRepaintNewData"], cached = reporter.times["BM_TrendRepaintCached"],
                 copy = reporter.times["BM_MemcpySurface"];
    const double cairo = reporter.times["BM_CairoPlot"];
    if (fresh > 0 && cairo > 0)
        std::printf("ratio: a trend of %d pens x %u samples repaints with new data in %.2f times cairo plotting the "
                    "same samples (peer)\n",
                    kPens, unsigned(kSamples), fresh / cairo);
    if (fresh > 0 && cached > 0 && copy > 0)
        std::printf("ratio: a trend of %d pens x %u samples repaints in %.1f (new data) and %.1f (cached) times a "
                    "memcpy of the %dx%d surface\n",
                    kPens, unsigned(kSamples), fresh / copy, cached / copy, kW, kH);
    benchmark::Shutdown();
    return 0;
}
