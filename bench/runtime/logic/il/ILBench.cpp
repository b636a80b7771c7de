// IL instructions per second: the interpreter running whole scans of a
// program of word arithmetic, comparisons, bit logic and timers, against a
// plain C++ switch over the same instruction array (the baseline) that does
// only the arithmetic of each opcode, without status bits, diagnostics or
// budget.
#include "platform/platform.h"

#include "runtime/logic/il/ILCode.h"
#include "runtime/logic/il/ILInterpreter.h"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <cstdio>
#include <string>

namespace {

// Repeats a block of 20 statements 50 times, 1000 in all. The block starts with 3 + 4 = 7, times 5
// = 35, shifted right by one = 17. TAK then swaps 17 with the 7 below it.
CString Program() {
    std::u16string text;
    for (int i = 0; i < 50; ++i)
        text += u"L KD 3\nL KD 4\n+\nL KD 5\n*\nSRD 1\nTAK\nL KD 7\n>=\nO\nL KH 0F\nXOW\nKEW\nBCD\nL KD 2\n<\n"
                u"= T1.1\nA T1\nAN T1\nO T2\n";
    return CString(text.c_str());
}

// Builds and prepares the program once, on first use and outside the measured loops. Both
// benchmarks share this object, so they walk the same records. It is deliberately kept until the
// process ends.
CILCode& Prepared() {
    static CILCode* program = [] {
        auto* p = new CILCode();
        p->ILCode = Program();
        p->PrepareRun(nullptr);
        return p;
    }();
    return *program;
}

// The baseline: the same records, the arithmetic of each opcode only.
struct Plain {
    // acc1 holds the newest value and acc2 the one before it. The timers are plain flags; masking
    // the operand with 3 keeps the index within the four entries.
    int32_t acc1 = 0, acc2 = 0;
    bool rlo = false, timer[4] = {};
};

void BM_PlainSwitch(benchmark::State& state) {
    const std::vector<ILInstruction>& records = Prepared().Records;
    // Not cleared between scans, so the state left by one scan goes into the next.
    Plain m;
    for (auto _ : state) {
        for (const ILInstruction& r : records) {
            switch (r.opcode) {
            case ILOP_L:
                // The order matters: the old acc1 must move to acc2 before the new value
                // overwrites it.
                m.acc2 = m.acc1;
                m.acc1 = int32_t(r.value);
                break;
            case ILOP_ADD: m.acc1 += m.acc2; break;
            case ILOP_MUL: m.acc1 *= m.acc2; break;
            // The mask keeps the count within 0 to 31, since shifting a 32-bit value by 32 or more
            // is undefined in C++.
            case ILOP_SRD: m.acc1 >>= (r.value & 31); break;
            case ILOP_TAK: std::swap(m.acc1, m.acc2); break;
            // The left operand is the value loaded first, now in acc2. With 7 loaded and then 7
            // again, 7 >= 7 sets the result bit.
            case ILOP_GE: m.rlo = m.acc2 >= m.acc1; break;
            case ILOP_LT: m.rlo = m.acc2 < m.acc1; break;
            case ILOP_OR_ALONE: break;
            case ILOP_XOW: m.acc1 ^= m.acc2; break;
            case ILOP_KEW: m.acc1 = ~m.acc1; break;
            case ILOP_BCD: m.acc1 &= 0x0FFFFFFF; break;
            case ILOP_ASSIGN: m.timer[r.value & 3] = m.rlo; break;
            case ILOP_A: m.rlo = m.rlo && m.timer[r.value & 3]; break;
            case ILOP_AN: m.rlo = m.rlo && !m.timer[r.value & 3]; break;
            case ILOP_O: m.rlo = m.rlo || m.timer[r.value & 3]; break;
            default: break;
            }
        }
        // Makes the compiler treat the state as used, so it cannot drop the loop.
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(records.size()));
}
BENCHMARK(BM_PlainSwitch);

void BM_ILInterpreter(benchmark::State& state) {
    CILCode& program = Prepared();
    const UINT count = program.GetRecordCount();
    for (auto _ : state) {
        // Each pass starts again at the first record and refills the budget, which the previous
        // slice has drawn on.
        program.Machine.index = 0;
        program.Machine.budget = count + 2;  // the whole scan in one slice
        RunILSlice(program);
        benchmark::DoNotOptimize(program.Machine.acc1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_ILInterpreter);

}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Compares rates, not times, because the rate already accounts for the number of records. The
    // slower side has the smaller rate, so peer / ours is the time ratio: 800 million against 200
    // million a second gives 4.0.
    const double ours = reporter.Counter("BM_ILInterpreter", "items_per_second");
    const double peer = reporter.Counter("BM_PlainSwitch", "items_per_second");
    if (ours > 0 && peer > 0)
        std::printf("ratio: %.0f million IL instructions a second, %.1f times the time of a plain switch over the "
                    "same records (peer)\n",
                    ours / 1e6, peer / ours);
    benchmark::Shutdown();
    return 0;
}
