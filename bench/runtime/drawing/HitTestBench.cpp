// 10,000 clicks at spread points of an 800x480 screen of 2,000 mixed objects
// (rectangles, rounded rectangles, ellipses, lines, polylines, polygons and
// groups), each click searched from the topmost object down as the screen
// view does. Baseline: the same search with a bare point-in-rectangle test
// of each object's drawing rectangle; the ratio is printed.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/drawing/shapes/DrawRect.h"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 800, kH = 480, kCount = 2000, kClicks = 10000;

// The index alone decides kind and place: of each six objects four are CDrawRect shapes, one is a
// poly and one a group.
std::unique_ptr<CDrawObj> MakeObject(int i) {
    const int x = (i * 37) % (kW - 60), y = (i * 53) % (kH - 40);
    const RECT r{x, y, x + 40, y + 30};
    switch (i % 6) {
    case 4: {
        auto poly = std::make_unique<CDrawPoly>();
        // This case sees 4, 10, 16, 22 and so on; modulo 12 that is 4 or 10 in turn, so polylines
        // and polygons alternate.
        poly->PolyKind = i % 12 == 4 ? CDrawPoly::polyline : CDrawPoly::polygon;
        poly->Points = {POINT{x, y}, POINT{x + 40, y + 5}, POINT{x + 30, y + 30}, POINT{x + 5, y + 20}};
        // The poly is made without a rectangle, so its bounds have to be worked out once the
        // points are in.
        poly->RecalcBounds(FALSE);
        return poly;
    }
    case 5: {
        auto group = std::make_unique<CDrawGroup>(r);
        // Child rectangles count from 0,0, not from x,y. The two fill opposite quarters of the
        // 40x30 box and leave the other two empty.
        group->AddChild(new CDrawRect(RECT{0, 0, 20, 15}));
        group->AddChild(new CDrawRect(RECT{20, 15, 40, 30}));
        return group;
    }
    default: {
        auto rect = std::make_unique<CDrawRect>(r);
        rect->ShapeKind = i % 6;  // rectangle, rounded rectangle, ellipse, line
        return rect;
    }
    }
}

struct Scene {
    Scene() {
        for (int i = 0; i < kCount; ++i) {
            auto o = MakeObject(i);
            o->RecalcPosition(nullptr, FALSE);
            // The order is the stacking order: CountHits starts at the back, so the last object
            // added is the topmost.
            objects.push_back(std::move(o));
        }
        // A fixed spread of points over the whole surface.
        unsigned seed = 12345;
        for (int i = 0; i < kClicks; ++i) {
            // The unsigned product wraps modulo 2^32, which is well defined and gives the same
            // clicks in each run. The shift drops the low bits, which repeat after few steps. The
            // first step gives 3554416254, so x = 13884438 % 800 = 438.
            seed = seed * 1103515245u + 12345u;
            const LONG x = static_cast<LONG>((seed >> 8) % kW);
            seed = seed * 1103515245u + 12345u;
            clicks.push_back(POINT{x, static_cast<LONG>((seed >> 8) % kH)});
        }
    }
    std::vector<std::unique_ptr<CDrawObj>> objects;
    std::vector<POINT> clicks;
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

// Both benchmarks run this same loop and differ only in the test passed in. A click that hits
// nothing walks through all the objects, the dearest case.
template <class Test>
int CountHits(Scene& s, Test&& test) {
    int hits = 0;
    for (const POINT& p : s.clicks)
        for (auto it = s.objects.rbegin(); it != s.objects.rend(); ++it)
            if ((*it)->IsVisible() && test(**it, p)) {
                ++hits;
                // Leaves the object loop only, so a click counts once, for the topmost object hit.
                break;
            }
    return hits;
}

void BM_HitTestClicks(benchmark::State& state) {
    Scene& s = GetScene();
    // The count is handed to DoNotOptimize, or the search could be removed as unused.
    for (auto _ : state) benchmark::DoNotOptimize(CountHits(s, [](CDrawObj& o, POINT p) { return o.HitTest(p); }));
    state.SetItemsProcessed(state.iterations() * kClicks);
}
BENCHMARK(BM_HitTestClicks)->Unit(benchmark::kMillisecond);

// A point in an object's rectangle but off its outline ends the search here, while HitTest may
// send it on to lower objects. The ratio therefore holds longer searches as well as dearer tests.
void BM_BareRectangleLoop(benchmark::State& state) {
    Scene& s = GetScene();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CountHits(s, [](CDrawObj& o, POINT p) { return PtInRect(&o.GetDrawRect(), p) != FALSE; }));
    // Items are clicks, not object tests, so the rate is clicks per second.
    state.SetItemsProcessed(state.iterations() * kClicks);
}
BENCHMARK(BM_BareRectangleLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double hit = reporter.times["BM_HitTestClicks"], bare = reporter.times["BM_BareRectangleLoop"];
    // Prints nothing unless both times are above 0.
    if (hit > 0 && bare > 0)
        std::printf("ratio: hit-testing %d clicks on %d mixed objects takes %.1f times a bare rectangle test loop\n",
                    kClicks, kCount, hit / bare);
    benchmark::Shutdown();
    return 0;
}
