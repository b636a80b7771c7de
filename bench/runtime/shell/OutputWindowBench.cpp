// Lines per second into the output window from 8 threads (queued for the
// display and appended to the page's rotating log file at once) against
// fwrite of the same UTF-16 lines to one file; prints the ratio.
#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/TabViewBar.h"

#include "bench/common/TimesReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace {

constexpr int kThreads = 8;
const CString kLine = u"Driver Kaldra: station 2 answered after 3 retries (read DB10.DBW4)";

std::string TempRoot() {
    static const std::string root = "/tmp/shmi-bench-output-" + std::to_string(getpid());
    return root;
}

CTabViewBar* g_bar = nullptr;
std::FILE* g_file = nullptr;

// The bar and the stream are made once, before any benchmark thread runs.
void BM_OutputWindowLines(benchmark::State& state) {
    for (auto _ : state) g_bar->AddSystemMessage(kLine, -1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OutputWindowLines)->Threads(kThreads)->UseRealTime();

// The baseline: the line with the same time-stamp length, CR LF before it,
// as UTF-16 through one shared stdio stream.
void BM_FwriteLines(benchmark::State& state) {
    const std::u16string text = u"\r\n3/14/2026 9:26:53 AM " + kLine.Str();
    for (auto _ : state) std::fwrite(text.data(), sizeof(char16_t), text.size(), g_file);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FwriteLines)->Threads(kThreads)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    // The default log folder exists, as on a panel: without it every line
    // would try to open its file again.
    std::filesystem::create_directories(TempRoot() + "/Trelvi/SolvaneHMI CE/Log");
    plat::SetDataRoot(TempRoot());
    CDynHistoryCtrl::SetEchoToStderr(false);
    g_bar = CreateHeadlessOutputWindow();
    g_file = std::fopen((TempRoot() + "/fwrite.log").c_str(), "wb");
    if (!g_file) return 1;
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    DestroyOutputWindow();
    std::fclose(g_file);
    double window = 0, plain = 0;
    for (auto& [name, counters] : reporter.counters) {
        const double rate = counters["items_per_second"];
        if (name.find("BM_OutputWindowLines") == 0) window = rate;
        if (name.find("BM_FwriteLines") == 0) plain = rate;
    }
    if (window > 0 && plain > 0)
        std::printf("ratio: output window %.0f lines/s, fwrite of the same lines %.0f lines/s (peer): %.1f times the "
                    "peer's time a line\n",
                    window, plain, plain / window);
    std::filesystem::remove_all(TempRoot());
    benchmark::Shutdown();
    return 0;
}
