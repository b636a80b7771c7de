// Frames of a network client's 800x480 screen copy: a difference frame
// (XOR + snappy) of a whole screen that changed, a PNG frame of it, against
// raw snappy of the same 24-bit bytes; prints frames per second and ratios.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "runtime/screens/encoders/BitmapEncoder.h"
#include "runtime/drawing/rcimage/RCImage.h"

#include <benchmark/benchmark.h>
#include <snappy.h>

#include "bench/common/TimesReporter.h"

#include <cstdio>
#include <vector>

namespace {

// Times three ways of compressing the same two pictures, which are painted once and shared by the
// benchmarks. Each timed loop switches between the pictures, so that no frame equals the one
// before it. Each benchmark also reports the size of its last frame as a counter. The report turns
// the times into frames per second and into ratios to raw snappy.
constexpr int kW = 800, kH = 480;

// A screen-like picture: flat panels, a gradient bar and some text-sized
// detail; the phase moves the detail so that every frame differs.
void PaintScene(RCImage::MemoryBitmap& bmp, int phase) {
    for (int y = 0; y < kH; ++y) {
        uint32_t* row = bmp.Row(y);
        for (int x = 0; x < kW; ++x) {
            // Later tests override earlier ones: the background, then the panel, then the gradient
            // bar, then the detail.
            uint32_t c = 0x00F0F0F0;
            if (x > 40 && x < 300 && y > 40 && y < 440) c = 0x00C8C8C8;
            // Scales x to 0..254 and puts it in the second byte: x = 400 gives 127, so the colour
            // is 0x00007F00.
            if (y > 400 && y < 430) c = static_cast<uint32_t>((x * 255 / kW) << 8);
            // Draws strokes 3 pixels wide every 51 pixels, shifted by 3 pixels every 5 rows. With
            // phase 0 the pixel (357, 0) is on a stroke, as 357 / 3 = 119 = 7 * 17; with phase 7
            // it gives 121 and is not.
            if (((x + phase) / 3 + y / 5) % 17 == 0 && x > 320) c = 0x00203040;
            row[x] = c;
        }
    }
}

struct Scene {
    Scene() : a(kW, kH), b(kW, kH) {
        PaintScene(a, 0);
        PaintScene(b, 7);
    }
    RCImage::MemoryBitmap a, b;
};

Scene& TheScene() {
    // Built on the first call, which each benchmark makes before its loop, so painting is never
    // timed.
    static Scene scene;
    return scene;
}

void BM_FrameXorSnappy(benchmark::State& state) {
    Scene& s = TheScene();
    // One encoder serves the whole loop, since a difference frame depends on the frame encoded
    // before it.
    auto encoder = RCImage::CreateBitmapEncoder(true, 1);
    bool flip = false;
    size_t bytes = 0;
    for (auto _ : state) {
        RCImage::MemoryBitmap& source = flip ? s.b : s.a;
        flip = !flip;
        benchmark::DoNotOptimize(encoder->Encode(source.DC, 0, 0, kW, kH));
        bytes = encoder->GetSize();
    }
    state.counters["frame_bytes"] = static_cast<double>(bytes);
}

void BM_FramePng(benchmark::State& state) {
    Scene& s = TheScene();
    bool flip = false;
    size_t bytes = 0;
    for (auto _ : state) {
        RCImage::MemoryBitmap& source = flip ? s.b : s.a;
        flip = !flip;
        // The vector is made anew for each frame, so its allocation and release count in the PNG
        // time.
        std::vector<BYTE> png = RCImage::EncodePng(source.Row(0), kW, kH, -kW);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["frame_bytes"] = static_cast<double>(bytes);
}

void BM_RawSnappy(benchmark::State& state) {
    Scene& s = TheScene();
    std::vector<char> pixels[2];
    for (int k = 0; k < 2; ++k) {
        RCImage::MemoryBitmap& source = k ? s.b : s.a;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Drops the top byte and stores the other three, lowest first: 0x00203040 becomes
                // 40 30 20. A picture comes to 800 * 480 * 3 = 1,152,000 bytes.
                const uint32_t p = source.Row(y)[x];
                pixels[k].push_back(static_cast<char>(p));
                pixels[k].push_back(static_cast<char>(p >> 8));
                pixels[k].push_back(static_cast<char>(p >> 16));
            }
    }
    // RawCompress does not check the room it has, so the buffer must hold the worst case. Both
    // pictures have the same size, so one buffer does for both.
    std::vector<char> out(snappy::MaxCompressedLength(pixels[0].size()));
    bool flip = false;
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<char>& in = pixels[flip ? 1 : 0];
        flip = !flip;
        snappy::RawCompress(in.data(), in.size(), out.data(), &bytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frame_bytes"] = static_cast<double>(bytes);
}

}  // namespace

// The report computes 1e3 / time as frames per second, which holds only while these three report
// in milliseconds: 4 ms gives 250.
BENCHMARK(BM_FrameXorSnappy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSnappy)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    if (t["BM_RawSnappy"] > 0 && t["BM_FrameXorSnappy"] > 0 && t["BM_FramePng"] > 0) {
        std::printf("frames per second at %dx%d: XOR+snappy %.0f, PNG %.0f, raw snappy of the bytes %.0f\n", kW, kH,
                    1e3 / t["BM_FrameXorSnappy"], 1e3 / t["BM_FramePng"], 1e3 / t["BM_RawSnappy"]);
        std::printf("ratio: a XOR+snappy frame takes %.1f x, a PNG frame %.1f x the time of raw snappy\n",
                    t["BM_FrameXorSnappy"] / t["BM_RawSnappy"], t["BM_FramePng"] / t["BM_RawSnappy"]);
    }
    benchmark::Shutdown();
    return 0;
}
