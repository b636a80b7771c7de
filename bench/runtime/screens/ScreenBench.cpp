// Repainting a 2,000-object screen at 800x480 (whole and a 50x50 dirty
// area) against cairo drawing the same rectangles (the peer) and a memset
// and a memcpy of the surface, and loading a
// 1,000-object screen from its XML against its compiled file; prints the
// ratios.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/win32/PathMap.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/screens/ResourceSynoptic.h"

#include <benchmark/benchmark.h>

#include "bench/common/CairoPeer.h"
#include "bench/common/TimesReporter.h"
#include "tests/common/Canvas.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times painting and loading of synoptic screens next to simpler work of the same size. The
// painting benchmarks build their objects before the loop and repaint them inside a clip; the
// cairo side repeats the same positions, sizes and colours, so the two sets of formulas must be
// changed together. The loading benchmarks write one XML screen into a temporary data root and
// switch a global running flag to choose the kind of load. The report uses processor times, found
// by benchmark name.
constexpr int kW = 800, kH = 480, kPaintCount = 2000, kLoadCount = 1000;

// The surface painted on: a top-down 32-bit DIB section in a memory DC.
struct Surface : testgdi::Canvas {
    Surface() : Canvas(kW, kH) {}
};

void Fill(CResourceSynoptic& screen) {
    screen.SizeX = kW;
    screen.SizeY = kH;
    for (int i = 0; i < kPaintCount; ++i) {
        // Spreads the objects over the screen without crossing its edges: x is at most 759 and y
        // at most 449, so the 40x30 rectangles end by 799 and 479. Object 100 lands at 3700 % 760
        // = 660 and 5300 % 450 = 350. No two of the 2,000 objects share a position, though many
        // overlap.
        const int x = (i * 37) % (kW - 40), y = (i * 53) % (kH - 30);
        auto* r = new CDrawRect(RECT{x, y, x + 40, y + 30});
        // Seven fill colours in turn, from 0x102030 to 0x70E150.
        r->Brush = LOGBRUSH{BS_SOLID, static_cast<COLORREF>(0x102030 * (i % 7 + 1)) & 0xFFFFFF, 0};
        r->Pen = LOGPEN{PS_SOLID, {1, 1}, 0};
        r->RecalcPosition(nullptr, FALSE);
        screen.AddDrawObject(r);
    }
}

void Repaint(benchmark::State& state, RECT clip) {
    Surface surface;
    CResourceSynoptic screen;
    Fill(screen);
    for (auto _ : state) {
        // IntersectClipRect can only narrow the clip, so the saved state is restored after each
        // repaint. Setting and undoing the clip is timed here and on the cairo side alike.
        const int saved = SaveDC(surface.dc);
        IntersectClipRect(surface.dc, clip.left, clip.top, clip.right, clip.bottom);
        // The rectangle is given twice: as the clip of the device context above, and here as the
        // area to repaint.
        screen.PaintScreen(surface.dc, clip);
        RestoreDC(surface.dc, saved);
        benchmark::DoNotOptimize(surface.bits);
    }
}
void BM_RepaintFull(benchmark::State& state) { Repaint(state, RECT{0, 0, kW, kH}); }
// A 50x50 area around the centre of the screen, (400, 240); right and bottom are exclusive.
void BM_RepaintDirty50(benchmark::State& state) { Repaint(state, RECT{375, 215, 425, 265}); }
BENCHMARK(BM_RepaintFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintDirty50)->Unit(benchmark::kMillisecond);

// The peer: cairo drawing the same rectangles inside the same clip.
void CairoRepaint(benchmark::State& state, RECT clip) {
    std::vector<benchpeer::Shape> shapes;
    for (int i = 0; i < kPaintCount; ++i) {
        // Must stay the same as the positions in Fill, or the two sides would draw different
        // pictures.
        const int x = (i * 37) % (kW - 40), y = (i * 53) % (kH - 30);
        shapes.push_back({benchpeer::Shape::rect, x, y, x + 40, y + 30,
                          static_cast<uint32_t>(0x102030 * (i % 7 + 1)) & 0xFFFFFF, 0});
    }
    benchpeer::CairoCanvas canvas(kW, kH);
    for (auto _ : state) {
        canvas.Clip(clip.left, clip.top, clip.right, clip.bottom);
        canvas.Draw(shapes);
        canvas.ResetClip();
        benchmark::DoNotOptimize(canvas.Data());
    }
}
void BM_CairoRepaintFull(benchmark::State& state) { CairoRepaint(state, RECT{0, 0, kW, kH}); }
void BM_CairoRepaintDirty50(benchmark::State& state) { CairoRepaint(state, RECT{375, 215, 425, 265}); }
BENCHMARK(BM_CairoRepaintFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoRepaintDirty50)->Unit(benchmark::kMillisecond);

void BM_MemsetSurface(benchmark::State& state) {
    Surface surface;
    for (auto _ : state) {
        // Four bytes a pixel, 1,536,000 bytes in all, is the cost of touching each pixel of the
        // surface once.
        std::memset(surface.bits, 0x7F, static_cast<size_t>(kW) * kH * 4);
        benchmark::DoNotOptimize(surface.bits);
        // Makes the compiler treat the written memory as read, so that it cannot drop the memset
        // as a store nobody uses.
        benchmark::ClobberMemory();
    }
}
void BM_MemcpySurface(benchmark::State& state) {
    Surface surface;
    std::vector<uint8_t> source(static_cast<size_t>(kW) * kH * 4, 0x3C);
    for (auto _ : state) {
        std::memcpy(surface.bits, source.data(), source.size());
        benchmark::DoNotOptimize(surface.bits);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetSurface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySurface)->Unit(benchmark::kMillisecond);

// A data root with one 1,000-object screen.
struct LoadFiles {
    LoadFiles() : root("/tmp/shmi-screenbench-" + std::to_string(getpid())) {
        std::filesystem::create_directories(root + "/S");
        plat::SetDataRoot(root);
        // The stream is closed when the constructor ends, so the whole file is written before a
        // benchmark loads it.
        std::ofstream out(root + "/S/Big.hmiscr", std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n<General SizeX=\"800\" "
               "SizeY=\"480\"/>\r\n<ListSynopticDraw>\r\n";
        for (int i = 0; i < kLoadCount; ++i)
            out << "<child><object>base</object><type x=\"" << (i * 37) % 760 << "\" y=\"" << (i * 53) % 450
                << "\" width=\"40\" height=\"30\" fill=\"rgb(16,32,48)\" stroke=\"rgb(0,0,0)\">rect</type><Name>R" << i
                << "</Name></child>\r\n";
        out << "</ListSynopticDraw>\r\n</KivResource>\r\n";
    }
    ~LoadFiles() {
        plat::SetDataRoot("");
        std::error_code ec;
        // The overload with an error code reports a failed removal through `ec` instead of
        // throwing, which would end the program from within a destructor.
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
};

void Load(benchmark::State& state, bool compiled) {
    RegisterDrawObjectKinds();
    LoadFiles files;
    // A global flag, set before any screen is loaded because it is what differs between the two
    // benchmarks; the path they load is the same.
    GetGlobalData().m_bRunning = compiled;
    // One load and release goes ahead of the timing, so the loop measures repeated loads and not
    // the first one under the running flag.
    if (compiled) {
        CResourceSynoptic first(nullptr, u"Big", u"\\S\\Big.hmiscr");
        first.AcquireResource(nullptr, FALSE);
        first.ReleaseResource();
    }
    for (auto _ : state) {
        // A new screen in each iteration makes every load start from an empty object;
        // constructing, releasing and destroying it are part of the time.
        CResourceSynoptic screen(nullptr, u"Big", u"\\S\\Big.hmiscr");
        screen.AcquireResource(nullptr, FALSE);
        benchmark::DoNotOptimize(screen.GetObjectCount());
        screen.ReleaseResource();
    }
    // The flag outlives this function, so it is put back for whatever runs next in the process.
    GetGlobalData().m_bRunning = false;
}
void BM_LoadXml(benchmark::State& state) { Load(state, false); }
void BM_LoadCompiled(benchmark::State& state) { Load(state, true); }
BENCHMARK(BM_LoadXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCompiled)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Processor time, not real time, although the name is the one used for the map of times.
    auto& t = reporter.cpu;
    if (t["BM_CairoRepaintFull"] > 0 && t["BM_CairoRepaintDirty50"] > 0)
        std::printf("ratio: full repaint of %d objects %.2f x cairo drawing the same (peer); 50x50 dirty repaint "
                    "%.2f x cairo in the same clip (peer)\n",
                    kPaintCount, t["BM_RepaintFull"] / t["BM_CairoRepaintFull"],
                    t["BM_RepaintDirty50"] / t["BM_CairoRepaintDirty50"]);
    // Both times are divisors below, so neither may be zero. All the painting benchmarks report in
    // milliseconds, so the dirty repaint can be divided by a whole-surface memset directly.
    if (t["BM_MemsetSurface"] > 0 && t["BM_MemcpySurface"] > 0) {
        std::printf("ratio: full repaint of %d objects %.1f x memset, %.1f x memcpy of the %dx%d surface\n",
                    kPaintCount, t["BM_RepaintFull"] / t["BM_MemsetSurface"],
                    t["BM_RepaintFull"] / t["BM_MemcpySurface"], kW, kH);
        std::printf("ratio: 50x50 dirty repaint %.2f x memset, %.2f x memcpy of the surface\n",
                    t["BM_RepaintDirty50"] / t["BM_MemsetSurface"], t["BM_RepaintDirty50"] / t["BM_MemcpySurface"]);
    }
    if (t["BM_LoadCompiled"] > 0 && t["BM_LoadXml"] > 0)
        std::printf("ratio: loading %d objects from the compiled file takes %.2f times loading them from XML (peer)\n",
                    kLoadCount, t["BM_LoadCompiled"] / t["BM_LoadXml"]);
    benchmark::Shutdown();
    return 0;
}
