// One dial gauge face (200 x 200: rim, face, three warning arcs, 17 ticks,
// five labels, needle and knob) rendered by its XAML visual with a new
// needle angle every time, against cairo drawing the same shapes directly
// (the floor); prints the ratio of the two.
#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLGauge.h"
#include "runtime/drawing/xaml/XAMLHost.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "bench/common/TimesReporter.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Both benchmarks step the needle by the same rule, (++tick * 7) % 100, so successive values
// always differ. The XAML side keeps one gauge object, built from DialState, and asks it to render
// after each new value; the cairo side wipes and redraws one pixel buffer. main looks the two
// times up by benchmark function name, so renaming a function means changing its string there too.
constexpr int kSize = 200, kMajors = 5, kMinors = 3;
constexpr double kPi = 3.14159265358979323846;

// Zero-initialised first, so a field not set here is 0. Colours hold red in the lowest byte:
// 0xFF00FFFF is the yellow that the cairo side draws as 1, 1, 0.
XAMLObjectState DialState() {
    XAMLObjectState s{};
    s.kind = 15;
    s.width = s.height = kSize;
    s.alpha = 255;
    s.backColour = 0xFFF8F8F8;
    // The scale runs clockwise from 225 through 0 to 135 degrees: 360 - 225 + 135 = 270, the sweep
    // used on the cairo side.
    s.startAngle = 225;
    s.endAngle = 135;
    s.majorDivisions = kMajors;
    s.minorDivisions = kMinors;
    s.maximum = 100;
    s.labelStep = 1;
    s.showScale = s.showNeedle = 1;
    s.scaleColour = 0xFF000000;
    s.needleColour = 0xFF0000FF;
    const XAMLZone zones[5] = {{0, 70, 1, 0xFF00FF00}, {70, 90, 1, 0xFF00FFFF}, {90, 100, 1, 0xFF0000FF}, {}, {}};
    for (int i = 0; i < 5; ++i) s.zones[i] = zones[i];
    SetStateText(s.numberFormat, u"x");
    return s;
}

void BM_XamlGaugeFace(benchmark::State& state) {
    CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR);
    CXAMLGaugeObject gauge(nullptr);
    gauge.Initialize(DialState());
    int tick = 0;
    for (auto _ : state) {
        gauge.SetValue((++tick * 7) % 100, true);
        benchmark::DoNotOptimize(gauge.RenderIfDirty());
    }
}
BENCHMARK(BM_XamlGaugeFace)->Unit(benchmark::kMicrosecond);

// The same face drawn with cairo calls, no tree and no layout.
void BM_CairoGaugeFace(benchmark::State& state) {
    // cairo draws straight into this memory and does not own it, so it must outlive the surface; a
    // row is 200 * 4 = 800 bytes.
    std::vector<unsigned char> pixels(kSize * kSize * 4);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, kSize, kSize, kSize * 4);
    const double c = kSize / 2.0, sweep = 270, start = 225;
    // Gauge degrees start at the top, cairo's at the right, both clockwise as y points down: 225
    // becomes 135 degrees, the lower left.
    auto rad = [](double gaugeDeg) { return (gaugeDeg - 90) * kPi / 180; };
    int tick = 0;
    for (auto _ : state) {
        const double value = (++tick * 7) % 100;
        cairo_t* cr = cairo_create(surface);
        // The surface still holds the last frame, so it is wiped first; OVER must come back before
        // the shapes, which would otherwise erase instead of paint.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgb(cr, 0.235, 0.235, 0.235);
        cairo_arc(cr, c, c, c, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.965, 0.965, 0.965);
        cairo_arc(cr, c, c, c - 5, 0, 2 * kPi);
        cairo_fill(cr);
        const double zones[3][5] = {{0, 70, 0, 1, 0}, {70, 90, 1, 1, 0}, {90, 100, 1, 0, 0}};
        cairo_set_line_width(cr, 12);
        for (const auto& z : zones) {
            cairo_set_source_rgb(cr, z[2], z[3], z[4]);
            cairo_new_path(cr);
            cairo_arc(cr, c, c, 100 - 6, rad(start + z[0] * sweep / 100), rad(start + z[1] * sweep / 100));
            cairo_stroke(cr);
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        const int ticks = (kMajors - 1) * (kMinors + 1) + 1;
        for (int k = 0; k < ticks; ++k) {
            const double a = rad(start + k * sweep / (ticks - 1));
            // The 17 ticks stand 270 / 16 = 16.875 degrees apart; k = 0, 4, 8, 12 and 16 are the
            // long ones.
            const double len = k % (kMinors + 1) == 0 ? 10 : 5;
            cairo_save(cr);
            cairo_translate(cr, c, c);
            cairo_rotate(cr, a);
            cairo_rectangle(cr, c - len, -0.8, len, 1.6);
            // The path was fixed in device space as it was built, so undoing the rotation before
            // the fill leaves the tick in place.
            cairo_restore(cr);
            cairo_fill(cr);
        }
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 11);
        for (int i = 0; i < kMajors; ++i) {
            const double a = rad(start + i * sweep / (kMajors - 1));
            char text[8];
            std::snprintf(text, sizeof text, "%d", i * 25);
            cairo_move_to(cr, c + std::cos(a) * 60 - 6, c + std::sin(a) * 60 + 4);
            cairo_show_text(cr, text);
        }
        cairo_save(cr);
        cairo_translate(cr, c, c);
        // A value of 50 gives 225 + 135 = 360, straight up.
        cairo_rotate(cr, rad(start + value * sweep / 100));
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_move_to(cr, -10, -3);
        cairo_line_to(cr, 85, 0);
        cairo_line_to(cr, -10, 3);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_restore(cr);
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_arc(cr, c, c, 10, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(pixels.data());
    }
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoGaugeFace)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double xaml = reporter.times["BM_XamlGaugeFace"], floor = reporter.times["BM_CairoGaugeFace"];
    // Both times must be positive, which also keeps zero out of the divisor.
    if (xaml > 0 && floor > 0)
        std::printf("ratio: one XAML dial face takes %.2f times cairo drawing the same shapes directly\n",
                    xaml / floor);
    benchmark::Shutdown();
    return 0;
}
