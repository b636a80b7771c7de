// Cost of CString::Format for a typical log line against the C library's
// snprintf of the same narrow line.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void BM_CStringFormatLogLine(benchmark::State& state) {
    CString line;
    // Made outside the loop, so the conversion of the literal is not part of the cost of Format.
    const CString source(u"Tank1.Level");
    int n = 0;
    for (auto _ : state) {
        // The counter changes the text from line to line, and the remainder keeps the seconds
        // within 0 to 59. For n = 75 the line reads 15/12/2026 05:30:15 Tank1.Level: value 87.346
        // (75).
        line.Format(u"%02d/%02d/%04d %02d:%02d:%02d %s: value %.3f (%u)", 15, 12, 2026, 5, 30, n % 60, source,
                    12.3456 + n, static_cast<unsigned>(n));
        benchmark::DoNotOptimize(line.GetString());
        ++n;
    }
}
BENCHMARK(BM_CStringFormatLogLine);

void BM_SnprintfLogLine(benchmark::State& state) {
    // Even the largest int in n gives a line of 66 characters, so nothing is cut off and the full
    // formatting work is measured.
    char line[128];
    const char* source = "Tank1.Level";
    int n = 0;
    for (auto _ : state) {
        // Format string and values must stay equal to those of the CString case, or the ratio
        // would compare different lines.
        std::snprintf(line, sizeof line, "%02d/%02d/%04d %02d:%02d:%02d %s: value %.3f (%u)", 15, 12, 2026, 5, 30,
                      n % 60, source, 12.3456 + n, static_cast<unsigned>(n));
        benchmark::DoNotOptimize(line);
        ++n;
    }
}
BENCHMARK(BM_SnprintfLogLine);

}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double format = reporter.times["BM_CStringFormatLogLine"], baseline = reporter.times["BM_SnprintfLogLine"];
    // A benchmark without a time yields no ratio, and the divisor is never zero.
    if (format > 0 && baseline > 0)
        std::printf("ratio: CString::Format of a log line takes %.2f times snprintf of the same line\n",
                    format / baseline);
    benchmark::Shutdown();
    return 0;
}
