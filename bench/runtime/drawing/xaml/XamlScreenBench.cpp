// A screen of 200 XAML buttons and 20 XAML dial gauges whose values change,
// drawn on an 800x480 surface, against the same screen of classic buttons
// and gauges; prints the ratio of the two.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/controls/DrawGauge.h"
#include "runtime/drawing/xaml/XAMLDrawButton.h"
#include "runtime/drawing/xaml/XAMLDrawGauge.h"
#include "runtime/drawing/xaml/XAMLHost.h"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"
#include "tests/common/Canvas.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Screen lays out either family of controls on the same grid, and Run times its Draw alone, so
// building and layout stay outside the measurement. The controls are held by their classic base
// types, which lets one drawing loop serve both. main divides processor times, not elapsed times,
// found by benchmark name.
constexpr int kW = 800, kH = 480, kButtons = 200, kGauges = 20;

template <class Button, class Gauge>
struct Screen {
    std::vector<std::unique_ptr<CDrawButton>> buttons;
    std::vector<std::unique_ptr<CDrawGaugeObj>> gauges;
    Screen() {
        for (int i = 0; i < kButtons; ++i) {
            // 20 columns and 10 rows fill y = 0 to 240; button 199 starts at 760, 216 and ends at
            // 798, 238.
            const int x = (i % 20) * 40, y = (i / 20) * 24;
            auto b = std::make_unique<Button>(RECT{x, y, x + 38, y + 22});
            b->Text = u"Go";
            b->RecalcPosition(nullptr, FALSE);
            b->RecalcLayout(TRUE);
            buttons.push_back(std::move(b));
        }
        for (int i = 0; i < kGauges; ++i) {
            // Two rows of ten below the buttons; gauge 19 spans 720, 360 to 798, 438, inside the
            // 480 lines.
            const int x = (i % 10) * 80, y = 240 + (i / 10) * 120;
            auto g = std::make_unique<Gauge>(RECT{x, y, x + 78, y + 78});
            g->GaugeStyle = CDrawGaugeObj::dial;
            g->RecalcPosition(nullptr, FALSE);
            g->RecalcLayout(TRUE);
            gauges.push_back(std::move(g));
        }
    }
    void Draw(HDC dc, int tick) {
        for (size_t i = 0; i < gauges.size(); ++i) {
            // Factor 13 gives the 20 gauges different values, and each tick moves them by 7,
            // wrapping at 100: tick 1, gauge 3 gives 7 + 39 = 46.
            gauges[i]->Value = (tick * 7 + static_cast<int>(i) * 13) % 100;
            gauges[i]->UpdateIndicatorPosition();
        }
        for (auto& b : buttons) b->Draw(dc);
        for (auto& g : gauges) g->Draw(dc);
    }
};

template <class Button, class Gauge>
void Run(benchmark::State& state) {
    // Set before the screen is built; the classic run does it too, as both share this body.
    CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR);
    testgdi::Canvas surface(kW, kH);
    Screen<Button, Gauge> screen;
    int tick = 0;
    for (auto _ : state) {
        screen.Draw(surface.dc, ++tick);
        benchmark::DoNotOptimize(surface.bits);
    }
}

void BM_XamlScreen(benchmark::State& state) { Run<CXAMLDrawButton, CXAMLDrawGauge>(state); }
BENCHMARK(BM_XamlScreen)->Unit(benchmark::kMillisecond);

void BM_ClassicScreen(benchmark::State& state) { Run<CDrawButton, CDrawGaugeObj>(state); }
BENCHMARK(BM_ClassicScreen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double xaml = reporter.cpu["BM_XamlScreen"], classic = reporter.cpu["BM_ClassicScreen"];
    if (xaml > 0 && classic > 0)
        std::printf("ratio: a screen of %d XAML buttons and %d XAML gauges takes %.2f times the classic screen\n",
                    kButtons, kGauges, xaml / classic);
    benchmark::Shutdown();
    return 0;
}
