// Expression variables: "A*B+C-D/2" in place of a variable name, and one of
// its four variables changed; timed until the computed variable holds the
// new result (the expression manager hears the change, evaluates the text on
// its own thread and writes the result), with the manager's pause before a
// re-evaluation (10 ms, its default) and without it. The peer is the same
// arithmetic as a compiled C++ lambda called through std::function.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"
#include "platform/basic/EngineObject.h"
#include "runtime/logic/objects/ExpEvaluatorThread.h"
#include "tests/common/TestDatabase.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

const char16_t kVariables[] = u"<Variable><Name Type=\"8\" AreaType=\"1\">A</Name></Variable>"
                              u"<Variable><Name Type=\"8\" AreaType=\"1\">B</Name></Variable>"
                              u"<Variable><Name Type=\"8\" AreaType=\"1\">C</Name></Variable>"
                              u"<Variable><Name Type=\"8\" AreaType=\"1\">D</Name></Variable>";

// Spins until the variable reads the value, at most 5 s.
bool Reads(CDBVariableObj* v, double value) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (v->GetValueAsDouble() != value) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

void BM_ExpressionVariableChange(benchmark::State& state) {
    static const bool registered = (plat::basic::RegisterBasicEngineClass(), true);
    (void)registered;
    GetGlobalData().m_bScriptEnginePresent = true;
    testutil::CTestDatabase db(kVariables);
    StartExpressionEvaluator(nullptr, db.db.get());
    CDBVariableObj* const a = db[u"A"];
    db[u"B"]->SetValueDouble(3, nullptr);
    db[u"C"]->SetValueDouble(5, nullptr);
    db[u"D"]->SetValueDouble(8, nullptr);
    CDBVariableObj* const result = db.db->FindReference(u"A*B+C-D/2", TRUE);
    CExpEvaluatorThread* manager = GetExpressionEvaluator(db.db.get());
    if (!result || !manager) {
        state.SkipWithError("the expression was not registered");
    } else {
        manager->EvaluationPauseMs = static_cast<DWORD>(state.range(0));
        double x = 0;
        for (auto _ : state) {
            x += 1;
            a->SetValueDouble(x, nullptr);
            if (!Reads(result, x * 3 + 5 - 4)) {
                state.SkipWithError("the expression did not follow its variable");
                break;
            }
        }
    }
    StopExpressionEvaluator(db.db.get());
}
BENCHMARK(BM_ExpressionVariableChange)->ArgName("pause_ms")->Arg(10)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_StdFunctionLambda(benchmark::State& state) {
    const std::function<double(double, double, double, double)> expression = [](double a, double b, double c,
                                                                                double d) { return a * b + c - d / 2; };
    double a = 0, b = 3, c = 5, d = 8;
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(d);
    for (auto _ : state) {
        a += 1;
        benchmark::DoNotOptimize(expression(a, b, c, d));
    }
}
BENCHMARK(BM_StdFunctionLambda);

}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    // The lambda's time is in nanoseconds, the expression's in microseconds.
    const double lambda = t["BM_StdFunctionLambda"] / 1e3;
    const double paced = t["BM_ExpressionVariableChange/pause_ms:10"],
                 bare = t["BM_ExpressionVariableChange/pause_ms:0"];
    if (lambda > 0 && bare > 0)
        std::printf("ratio: a change reaches an expression variable over 4 variables in %.0f times the same arithmetic "
                    "as a lambda called through std::function (peer) without the manager's pause, %.0f with its "
                    "10 ms pause\n",
                    bare / lambda, paced / lambda);
    benchmark::Shutdown();
    return 0;
}
