// Painting 2,000 rectangles on an 800x480 surface against cairo painting
// the same rectangles (the peer) and a memset of the surface; prints the
// ratios.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "runtime/drawing/shapes/DrawRect.h"

#include <benchmark/benchmark.h>

#include "bench/common/CairoPeer.h"
#include "bench/common/TimesReporter.h"
#include "tests/common/Canvas.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// MakeRects places by these sizes, so a smaller surface also packs the rectangles closer.
constexpr int kW = 800, kH = 480, kCount = 2000;

// The surface painted on: a top-down 32-bit DIB section in a memory DC.
struct Surface : testgdi::Canvas {
    Surface() : Canvas(kW, kH) {}
};

// Uses nothing but the index, so two calls give equal lists and both benchmarks paint the same
// rectangles without sharing them.
std::vector<std::unique_ptr<CDrawRect>> MakeRects() {
    std::vector<std::unique_ptr<CDrawRect>> rects;
    for (int i = 0; i < kCount; ++i) {
        // The remainders leave room for the full size: x is at most 759 and y at most 449, so the
        // edges reach 799 and 479 at most. Rectangle 50 lands at x = 1850 % 760 = 330, y = 2650 %
        // 450 = 400.
        const int x = (i * 37) % (kW - 40), y = (i * 53) % (kH - 30);
        auto r = std::make_unique<CDrawRect>(RECT{x, y, x + 40, y + 30});
        r->Brush = LOGBRUSH{BS_SOLID, static_cast<COLORREF>(0x102030 * (i % 7 + 1)) & 0xFFFFFF, 0};
        r->Pen = LOGPEN{PS_SOLID, {1, 1}, 0};
        // Done once here, so the timed loop has only Draw in it.
        r->RecalcPosition(nullptr, FALSE);
        rects.push_back(std::move(r));
    }
    return rects;
}

void BM_PaintRectangles(benchmark::State& state) {
    Surface surface;
    // Surface and rectangles are made before the loop and stay out of the measured time.
    auto rects = MakeRects();
    for (auto _ : state) {
        for (auto& r : rects) r->Draw(surface.dc);
        benchmark::DoNotOptimize(surface.bits);
    }
    // One iteration paints the full set, so the item rate reads as rectangles per second.
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_PaintRectangles)->Unit(benchmark::kMillisecond);

// The same rectangles, filled and outlined by cairo without antialiasing.
void BM_CairoRectangles(benchmark::State& state) {
    benchpeer::CairoCanvas canvas(kW, kH);
    std::vector<benchpeer::Shape> shapes;
    // The temporary list lives until this loop ends. The shapes keep plain numbers taken from it,
    // so nothing points into it afterwards.
    for (auto& r : MakeRects()) {
        const RECT p = r->GetShapeRect();
        shapes.push_back({benchpeer::Shape::rect, int(p.left), int(p.top), int(p.right), int(p.bottom),
                          static_cast<uint32_t>(r->Brush.lbColor), 0});
    }
    for (auto _ : state) {
        canvas.Draw(shapes);
        benchmark::DoNotOptimize(canvas.Data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CairoRectangles)->Unit(benchmark::kMillisecond);

void BM_MemsetSurface(benchmark::State& state) {
    Surface surface;
    for (auto _ : state) {
        // The cast comes first, so the product is computed as size_t: 1,536,000 bytes.
        std::memset(surface.bits, 0x7F, static_cast<size_t>(kW) * kH * 4);
        benchmark::DoNotOptimize(surface.bits);
        // Without this the compiler might drop a fill whose bytes nobody reads.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetSurface)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Read after the run, which fills the reporter; the keys have to match the function names
    // above.
    const double paint = reporter.cpu["BM_PaintRectangles"], cairo = reporter.cpu["BM_CairoRectangles"],
                 fill = reporter.cpu["BM_MemsetSurface"];
    // Each ratio is printed only if both of its times are above 0, which also keeps the division
    // valid.
    if (paint > 0 && cairo > 0)
        std::printf("ratio: painting %d rectangles takes %.2f times cairo painting the same (peer)\n", kCount,
                    paint / cairo);
    if (paint > 0 && fill > 0)
        std::printf("ratio: painting %d rectangles takes %.1f times a memset of the %dx%d surface\n", kCount,
                    paint / fill, kW, kH);
    benchmark::Shutdown();
    return 0;
}
