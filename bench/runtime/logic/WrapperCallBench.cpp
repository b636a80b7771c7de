// Script handler calls per second through the engine wrapper, against the
// same Sub run directly on the Basic engine: what the wrapper, the handler
// object, the dispatch packing and the Begin/End events add to each call.
#include "platform/platform.h"

#include "runtime/logic/basic/BasicEngineWrapper.h"
#include "platform/basic/Engine.h"
#include "platform/basic/EngineObject.h"
#include "platform/com/ClassRegistry.h"

#include "bench/common/TimesReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The Sub adds to a module-level variable, so a call does a little real work and leaves a result
// behind. Both benchmarks compile this same text.
const char16_t kCode[] = u"Dim n\r\nSub OnTick(ByVal v As Long)\r\n  n = n + v\r\nEnd Sub\r\n";

// Counts the Begin events, which lets the benchmark check that the calls really reached the
// script.
class CCountingWrapper : public CWW_BasicNoUIObj {
public:
    void Begin() override { ++begins; }
    long begins = 0;
};

void BM_Wrapper_HandlerCall(benchmark::State& state) {
    plat::basic::RegisterBasicEngineClass();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CCountingWrapper w;
    w.CreateEngine();
    // The steps build on each other: the engine takes the code, is enabled, and then hands out the
    // handler object.
    w.SetCode(kCode);
    w.SetEnabled(TRUE);
    // The driver releases the handler's dispatch interface when it is destroyed. It is declared
    // after the wrapper, so that happens while the wrapper still exists.
    COleDispatchDriver handler(w.CreateModuleInstance(u"Sub OnTick(ByVal v As Long)"));
    for (auto _ : state) InvokeScriptHandler(handler, VTS_I4, 1L);
    state.SetItemsProcessed(state.iterations());
    // One Begin is expected per call. A different count means calls were dropped or doubled, and
    // the time per call would be meaningless.
    if (w.begins != static_cast<long>(state.iterations())) state.SkipWithError("events were lost");
}

void BM_Engine_DirectRun(benchmark::State& state) {
    plat::basic::Engine engine;
    if (!engine.Compile(kCode)) state.SkipWithError("compile failed");
    std::vector<plat::basic::Value> args(1);
    for (auto _ : state) {
        // Filled again for each run, so the Sub gets 1 each time, as the wrapper's handler does.
        args[0] = plat::basic::Value::Long(1);
        engine.Run(u"OnTick", args);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Wrapper_HandlerCall);
BENCHMARK(BM_Engine_DirectRun);

}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto w = reporter.cpu.find("BM_Wrapper_HandlerCall");
    auto d = reporter.cpu.find("BM_Engine_DirectRun");
    // The lookup uses find, so a filtered-out benchmark prints nothing. Times are nanoseconds per
    // call: 500 ns gives 1e9 / 500 = 2 million calls per second.
    if (w != reporter.cpu.end() && d != reporter.cpu.end() && d->second > 0 && w->second > 0)
        std::printf("\nhandler call through the wrapper / direct Engine::Run (baseline), CPU time per call: %.2f"
                    "  (%.0f calls/s through the wrapper)\n",
                    w->second / d->second, 1e9 / w->second);
    benchmark::Shutdown();
    return 0;
}
