// VARIANT number/text conversions against the C library's snprintf/strtod.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Times the conversion of six doubles to text and back, through VariantChangeTypeEx and through
// the C library. The loops cycle through the same values by index, and the reading benchmarks
// prepare their texts before the timing starts. main then divides each VARIANT time by that of its
// C counterpart.
const double kValues[] = {0.1, 1234.5678, -3.14159265358979, 1e-7, 123456789012345.0, 42.0};

void BM_VariantR8ToBstr(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        VARIANT src, dst;
        VariantInit(&src);
        VariantInit(&dst);
        src.vt = VT_R8;
        src.dblVal = kValues[i++ % std::size(kValues)];
        VariantChangeTypeEx(&dst, &src, 0x0409, 0, VT_BSTR);
        benchmark::DoNotOptimize(dst.bstrVal);
        // The conversion allocated a new BSTR for dst; freeing it each turn prevents a leak and
        // makes the allocation part of the measured cost.
        VariantClear(&dst);
    }
}
BENCHMARK(BM_VariantR8ToBstr);

void BM_SnprintfR8(benchmark::State& state) {
    size_t i = 0;
    char buf[64];
    for (auto _ : state) {
        // %.15g writes up to 15 significant digits without trailing zeros, so 42.0 becomes 42 and
        // 1e-7 becomes 1e-07.
        std::snprintf(buf, sizeof buf, "%.15g", kValues[i++ % std::size(kValues)]);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_SnprintfR8);

void BM_VariantBstrToR8(benchmark::State& state) {
    BSTR texts[std::size(kValues)];
    for (size_t k = 0; k < std::size(kValues); ++k) VarBstrFromR8(kValues[k], 0x0409, 0, &texts[k]);
    size_t i = 0;
    for (auto _ : state) {
        VARIANT src, dst;
        VariantInit(&dst);
        src.vt = VT_BSTR;
        // src only borrows the BSTR: clearing src would free a text that comes round again six
        // turns later. The texts are freed once, after the loop.
        src.bstrVal = texts[i++ % std::size(kValues)];
        VariantChangeTypeEx(&dst, &src, 0x0409, 0, VT_R8);
        benchmark::DoNotOptimize(dst.dblVal);
    }
    for (BSTR b : texts) SysFreeString(b);
}
BENCHMARK(BM_VariantBstrToR8);

void BM_StrtodR8(benchmark::State& state) {
    char texts[std::size(kValues)][64];
    for (size_t k = 0; k < std::size(kValues); ++k) std::snprintf(texts[k], sizeof texts[k], "%.15g", kValues[k]);
    size_t i = 0;
    for (auto _ : state) {
        const double d = std::strtod(texts[i++ % std::size(kValues)], nullptr);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_StrtodR8);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto cpu = [&](const char* name) { return benchutil::TimesReporter::Find(reporter.cpu, name); };
    // The locals printf and strtod hide the C functions of those names inside main, hence the
    // qualified std::printf below.
    const double toText = cpu("BM_VariantR8ToBstr"), printf = cpu("BM_SnprintfR8");
    const double toNumber = cpu("BM_VariantBstrToR8"), strtod = cpu("BM_StrtodR8");
    std::printf("\n");
    if (toText > 0 && printf > 0)
        std::printf("ratio: a double to text through VariantChangeTypeEx takes %.2f times snprintf (peer)\n",
                    toText / printf);
    if (toNumber > 0 && strtod > 0)
        std::printf("ratio: text to a double through VariantChangeTypeEx takes %.2f times strtod (peer)\n",
                    toNumber / strtod);
    benchmark::Shutdown();
    return 0;
}
