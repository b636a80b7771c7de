// A live trend of 16 pens x 1,000 samples on an 800x480 surface: each pen's
// variable takes a new value, one sample is taken, moved into the pens'
// buffers, the points computed again and the plot repainted, as the sampling
// thread and the screen do for every sample. The peer is cairo plotting the
// same samples as 16 polylines after shifting in the new values; prints the
// ratio.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/foundation/GlobalData.h"

#include <benchmark/benchmark.h>

#include "bench/common/CairoPeer.h"
#include "bench/common/TimesReporter.h"
#include "tests/common/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 800, kH = 480, kPens = 16;
constexpr DWORD kSamples = 1000;

double Wave(int pen, long i) { return 50 + 45 * std::sin(i / (40.0 + pen * 7)); }
uint32_t Colour(int pen) { return 0x201008u * (pen + 1) & 0xFFFFFF; }

std::unique_ptr<CDrawTrendObj> MakeTrend() {
    GetGlobalData().m_bRunning = false;
    auto t = std::make_unique<CDrawTrendObj>(RECT{0, 0, kW, kH});
    t->ShowTimeArea = t->ShowLegend = 0;
    t->samples = kSamples;
    // 1 minute at 60 ms: 1,000 samples on the plot.
    t->RequestedPeriod = {0, 0, 0, 60, 4, 0, 1, 0};
    t->TrendBrush = LOGBRUSH{BS_SOLID, 0xFFFFFF, 0};
    for (int p = 0; p < kPens; ++p) {
        CTrendObj pen;
        pen.name = CString(std::to_string(p).c_str());
        pen.min = pen.ScaleMin = 0;
        pen.max = pen.ScaleMax = 100;
        pen.scale = 0;
        pen.stroke.lopnColor = Colour(p);
        t->AddPen(pen);
    }
    t->RecalcPosition(nullptr, FALSE);
    int p = 0;
    for (CTrendObj& pen : t->Pens) {
        for (DWORD i = 0; i < pen.ValueCount; ++i) pen.Values[i] = Wave(p, -long(i));
        ++p;
    }
    t->ValidSamples = kSamples - 1;
    t->CalcPoints();
    return t;
}

void BM_LiveTrendNewSample(benchmark::State& state) {
    testgdi::Canvas surface(kW, kH);
    auto t = MakeTrend();
    SYSTEMTIME now;
    GetLocalTime(&now);
    long sample = 0;
    for (auto _ : state) {
        ++sample;
        int p = 0;
        for (CTrendObj& pen : t->Pens) pen.LatestValue.store(Wave(p++, sample));
        t->TakeSample(now);
        t->TransferNewSamples();
        t->ShiftGrid(t->NewSampleCount);
        t->CalcPoints();
        t->Draw(surface.dc);
        benchmark::DoNotOptimize(surface.bits);
    }
    // The pens' colours are on the plot: the repaint drew the lines (a
    // COLORREF is 0xBBGGRR, a pixel 0xRRGGBB).
    auto pixel = [](uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); };
    std::vector<bool> seen(kPens);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int p = 0; p < kPens; ++p)
                if ((surface.At(x, y) & 0xFFFFFF) == pixel(Colour(p))) seen[size_t(p)] = true;
    if (std::count(seen.begin(), seen.end(), true) < kPens) state.SkipWithError("the pens were not drawn");
}
BENCHMARK(BM_LiveTrendNewSample)->Unit(benchmark::kMillisecond);

// The peer: the newest value shifted into each pen's samples, the samples
// scaled to the plot and drawn as one polyline per pen on a cleared
// background.
void BM_CairoLivePlot(benchmark::State& state) {
    benchpeer::CairoCanvas canvas(kW, kH);
    std::vector<std::vector<double>> values(kPens, std::vector<double>(kSamples));
    for (int p = 0; p < kPens; ++p)
        for (DWORD i = 0; i < kSamples; ++i) values[p][i] = Wave(p, -long(i));
    std::vector<float> xy(2 * kSamples);
    long sample = 0;
    for (auto _ : state) {
        ++sample;
        canvas.Clear(0xFFFFFF);
        for (int p = 0; p < kPens; ++p) {
            std::vector<double>& v = values[p];
            std::memmove(v.data() + 1, v.data(), (kSamples - 1) * sizeof(double));
            v[0] = Wave(p, sample);
            for (DWORD i = 0; i < kSamples; ++i) {
                xy[2 * i] = static_cast<float>((kW - 1) - i * (kW - 1.0) / (kSamples - 1));
                xy[2 * i + 1] = static_cast<float>((kH - 1) - v[i] * (kH - 1) / 100.0);
            }
            canvas.Polyline(xy.data(), kSamples, Colour(p));
        }
        benchmark::DoNotOptimize(canvas.Data());
    }
}
BENCHMARK(BM_CairoLivePlot)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.times["BM_LiveTrendNewSample"], cairo = reporter.times["BM_CairoLivePlot"];
    if (ours > 0 && cairo > 0)
        std::printf("ratio: a live trend of %d pens x %u samples takes a sample and repaints in %.2f times cairo "
                    "plotting the same samples (peer)\n",
                    kPens, unsigned(kSamples), ours / cairo);
    benchmark::Shutdown();
    return 0;
}
