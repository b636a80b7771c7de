// Statements per second of the Basic engine against Lua 5.4 running the same
// programs in the same process: a numeric loop (s = s + i * 0.5) and its
// other shapes (a product of locals, a Long sum, a literal on the left, an
// array element), building a string, reading
// a property of an automation object late-bound (in Lua through an __index
// function that makes the same GetIDsOfNames and Invoke calls) and a
// recursion heavy in calls (fib 25). Each benchmark runs one whole program
// per iteration; items are the loop bodies' statements executed (calls for
// fib). After the runs, each program's time against Lua's is printed with
// its goal.
#include "platform/platform.h"

#include "platform/basic/Engine.h"

#include "bench/common/TimesReporter.h"

#include <benchmark/benchmark.h>
#include <lua5.4/lua.hpp>

#include <cstdio>
#include <string>

namespace {

using plat::basic::Engine;
using plat::basic::Value;

// Pairs each Basic program with a Lua program that does the same work and measures both in one
// process. RunBasic and RunLua follow one plan: they prepare the engine, the program and any setup
// outside the timing, then run the whole program once per iteration. LuaIndex gives Lua access to
// the kind of object that the Basic engine gets through AddObject. After the runs, main matches
// the two halves of a pair by the shared end of their names and divides their CPU times.
constexpr int kLoop = 100000;
// The program texts spell these bounds out as literals and the constants serve only the item
// counts, so a new bound must go into both places.
constexpr int kStringLoop = 5000;

class CBenchObject : public CCmdTarget {
public:
    CBenchObject() { EnableAutomation(); }
    LONG m_value = 3;
    DECLARE_DISPATCH_MAP()
};

BEGIN_DISPATCH_MAP(CBenchObject, CCmdTarget)
DISP_PROPERTY(CBenchObject, "Value", m_value, VT_I4)
END_DISPATCH_MAP()

const char* const kBasicNumeric = "Function Main()\n Dim i As Long, s As Double\n For i = 1 To 100000\n  s = s + i * "
                                  "0.5\n Next\n Main = s\nEnd Function\n";
// The 0.0 makes s a float, like the Double in Basic. Both sums end at 0.5 * 5000050000 =
// 2500025000.
const char* const kLuaNumeric = "local s = 0.0 for i = 1, 100000 do s = s + i * 0.5 end return s";

// The loop's other shapes: a product of two locals, a Long sum (to 65,000,
// whose sum stays a Long), a literal on the left, an element of an array
// filled once before the runs.
constexpr int kLongLoop = 65000;
const char* const kBasicLocals = "Function Main()\n Dim i As Long, j As Double, s As Double\n j = 0.5\n For i = 1 To "
                                 "100000\n  s = s + i * j\n Next\n Main = s\nEnd Function\n";
const char* const kLuaLocals = "local s, j = 0.0, 0.5 for i = 1, 100000 do s = s + i * j end return s";
// 65000 * 65001 / 2 = 2112532500 fits in a 32-bit Long, whose largest value is 2147483647; 65535
// is the last bound for which the sum still fits.
const char* const kBasicLongSum =
    "Function Main()\n Dim i As Long, n As Long\n For i = 1 To 65000\n  n = n + i\n Next\n Main = n\nEnd Function\n";
const char* const kLuaLongSum = "local n = 0 for i = 1, 65000 do n = n + i end return n";
const char* const kBasicLiteralLeft =
    "Function Main()\n Dim i As Long, s As Double\n For i = 1 To 100000\n  s = 0.5 * i "
    "+ s\n Next\n Main = s\nEnd Function\n";
const char* const kLuaLiteralLeft = "local s = 0.0 for i = 1, 100000 do s = 0.5 * i + s end return s";
// The array sits at module level so that Fill and Main share it, and it must keep its values from
// one run of Main to the next. Since a(i) * k is i * 0.125, the sum is 625006250.
const char* const kBasicElement =
    "Dim a(100000) As Double\nSub Fill()\n Dim i As Long\n For i = 0 To 100000\n  a(i) = i * 0.25\n Next\nEnd Sub\n"
    "Function Main()\n Dim i As Long, k As Double, s As Double\n k = 0.5\n For i = 1 To 100000\n  s = s + a(i) * k\n"
    " Next\n Main = s\nEnd Function\n";
// A is a global because a local would end with the setup chunk; the timed chunk copies the
// reference to a local once per run.
const char* const kLuaElementFill = "A = {} for i = 0, 100000 do A[i] = i * 0.25 end";
const char* const kLuaElement = "local a, k, s = A, 0.5, 0.0 for i = 1, 100000 do s = s + a[i] * k end return s";

// i Mod 10 adds one digit a turn, so the text grows to 5000 characters and Main returns 5000.
const char* const kBasicString = "Function Main()\n Dim i As Long, s As String\n For i = 1 To 5000\n  s = s & CStr(i "
                                 "Mod 10)\n Next\n Main = Len(s)\nEnd Function\n";
const char* const kLuaString = "local s = '' for i = 1, 5000 do s = s .. tostring(i % 10) end return #s";

const char* const kBasicProperty = "Function Main()\n Dim i As Long, v As Long\n For i = 1 To 100000\n  v = v + "
                                   "Obj.Value\n Next\n Main = v\nEnd Function\n";
const char* const kLuaProperty = "local v = 0 for i = 1, 100000 do v = v + Obj.Value end return v";

const char* const kBasicFib =
    "Function Fib(n As Long) As Long\n If n < 2 Then\n  Fib = n\n Else\n  Fib = Fib(n - 1) + Fib(n - 2)\n End If\n"
    "End Function\nFunction Main()\n Main = Fib(25)\nEnd Function\n";
const char* const kLuaFib =
    "local function fib(n) if n < 2 then return n else return fib(n - 1) + fib(n - 2) end end return fib(25)";
// fib(n) takes 2 * F(n + 1) - 1 calls, where F is the Fibonacci number: for n = 25 that is 2 *
// 121393 - 1 = 242785.
constexpr int kFibCalls = 242785;  // calls of fib(25)

// The compile and the setup procedure run once before the timing, and one Engine serves every
// iteration, so what setup stored in module variables is there for each Main. A failed compile
// skips setup; either failure ends the benchmark with the engine's own message.
void RunBasic(benchmark::State& state, const char* module, int statements, IDispatch* obj = nullptr,
              const char16_t* setup = nullptr) {
    Engine e;
    if (obj) e.AddObject(u"Obj", obj);
    if (!e.Compile(plat::FromUtf8(module)) || (setup && !e.Run(setup))) {
        state.SkipWithError(e.LastError().description.c_str());
        return;
    }
    for (auto _ : state) {
        Value r;
        if (!e.Run(u"Main", &r)) {
            state.SkipWithError(e.LastError().description.c_str());
            return;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * statements);
}

// Obj.Value in Lua: the same name lookup and property get through IDispatch.
int LuaIndex(lua_State* L) {
    auto* d = *static_cast<IDispatch**>(lua_touserdata(L, 1));
    std::u16string name = plat::FromUtf8(luaL_checkstring(L, 2));
    LPOLESTR names[1] = {name.data()};
    DISPID id = 0;
    if (FAILED(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return luaL_error(L, "no member");
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    // Asking for a property get and a method call at once is the usual form of a late-bound read,
    // since the syntax obj.Name does not tell which of the two it is.
    if (FAILED(d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, &r, nullptr, nullptr)))
        return luaL_error(L, "invoke failed");
    lua_pushinteger(L, r.vt == VT_I4 ? r.lVal : 0);
    VariantClear(&r);
    return 1;
}

void RunLua(benchmark::State& state, const char* program, int statements, IDispatch* obj = nullptr,
            const char* setup = nullptr) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (setup && luaL_dostring(L, setup) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    // The userdata borrows obj without AddRef and has no __gc, so the caller must keep its
    // reference until RunLua has returned.
    if (obj) {
        *static_cast<IDispatch**>(lua_newuserdatauv(L, sizeof(IDispatch*), 0)) = obj;
        lua_newtable(L);
        lua_pushcfunction(L, LuaIndex);
        // The function lies on top of the metatable, so -2 is the table here; in the next call the
        // table is on top and -2 is the userdata.
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "Obj");
    }
    if (luaL_loadstring(L, program) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    // luaL_loadstring only compiles. The function is kept in the registry because lua_pcall takes
    // it off the stack, so each turn has to push it again.
    int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
            // The message lives in the Lua state, so it is read before lua_close; break instead of
            // return leads to that close.
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        // Without the pop, every turn would leave one more value on the stack.
        lua_pop(L, 1);
    }
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * statements);
}

// Two statements a turn: the body's assignment and the loop's step.
void BM_Basic_NumericLoop(benchmark::State& s) { RunBasic(s, kBasicNumeric, 2 * kLoop); }
void BM_Lua_NumericLoop(benchmark::State& s) { RunLua(s, kLuaNumeric, 2 * kLoop); }
void BM_Basic_ProductOfLocals(benchmark::State& s) { RunBasic(s, kBasicLocals, 2 * kLoop); }
void BM_Lua_ProductOfLocals(benchmark::State& s) { RunLua(s, kLuaLocals, 2 * kLoop); }
void BM_Basic_LongSum(benchmark::State& s) { RunBasic(s, kBasicLongSum, 2 * kLongLoop); }
void BM_Lua_LongSum(benchmark::State& s) { RunLua(s, kLuaLongSum, 2 * kLongLoop); }
void BM_Basic_LiteralLeft(benchmark::State& s) { RunBasic(s, kBasicLiteralLeft, 2 * kLoop); }
void BM_Lua_LiteralLeft(benchmark::State& s) { RunLua(s, kLuaLiteralLeft, 2 * kLoop); }
void BM_Basic_ArrayElement(benchmark::State& s) { RunBasic(s, kBasicElement, 2 * kLoop, nullptr, u"Fill"); }
void BM_Lua_ArrayElement(benchmark::State& s) { RunLua(s, kLuaElement, 2 * kLoop, nullptr, kLuaElementFill); }
void BM_Basic_StringBuilding(benchmark::State& s) { RunBasic(s, kBasicString, 2 * kStringLoop); }
void BM_Lua_StringBuilding(benchmark::State& s) { RunLua(s, kLuaString, 2 * kStringLoop); }

// GetIDispatch(FALSE) adds no reference. InternalRelease drops the one from new only after
// RunBasic has destroyed its Engine, so the object is there for the whole run.
void BM_Basic_LateBoundProperty(benchmark::State& s) {
    auto* obj = new CBenchObject;
    RunBasic(s, kBasicProperty, 2 * kLoop, obj->GetIDispatch(FALSE));
    obj->InternalRelease();
}
void BM_Lua_LateBoundProperty(benchmark::State& s) {
    auto* obj = new CBenchObject;
    RunLua(s, kLuaProperty, 2 * kLoop, obj->GetIDispatch(FALSE));
    obj->InternalRelease();
}

void BM_Basic_Fib25(benchmark::State& s) { RunBasic(s, kBasicFib, kFibCalls); }
void BM_Lua_Fib25(benchmark::State& s) { RunLua(s, kLuaFib, kFibCalls); }

BENCHMARK(BM_Basic_NumericLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_NumericLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Basic_ProductOfLocals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_ProductOfLocals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Basic_LongSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_LongSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Basic_LiteralLeft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_LiteralLeft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Basic_ArrayElement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_ArrayElement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Basic_StringBuilding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_StringBuilding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Basic_LateBoundProperty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_LateBoundProperty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Basic_Fib25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Fib25)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::StayOnThisCore();
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // name must equal the part after BM_Basic_ and BM_Lua_, or the row is left out without a
    // message; goal is the largest quotient that counts as met.
    static const struct {
        const char* name;
        const char* program;
        double goal;
    } ratios[] = {
        {"NumericLoop", "numeric loop", 1.0},
        {"ProductOfLocals", "loop s = s + i * j", 1.0},
        {"LongSum", "loop n = n + i (Long)", 1.0},
        {"LiteralLeft", "loop s = 0.5 * i + s", 1.0},
        {"ArrayElement", "loop s = s + a(i) * k", 1.0},
        {"StringBuilding", "string building", 1.5},
        {"LateBoundProperty", "late-bound property read", 1.3},
        {"Fib25", "fib 25", 1.3},
    };
    std::printf("\nBasic time / Lua 5.4 time (CPU):\n");
    for (const auto& r : ratios) {
        auto b = reporter.cpu.find(std::string("BM_Basic_") + r.name);
        auto l = reporter.cpu.find(std::string("BM_Lua_") + r.name);
        // A pair is skipped when a filter left out either half; the test of the Lua time also
        // prevents a division by zero.
        if (b == reporter.cpu.end() || l == reporter.cpu.end() || l->second <= 0) continue;
        double ratio = b->second / l->second;
        // Times of 6 ms and 5 ms give 1.20, which meets a goal of 1.3 and misses one of 1.0.
        std::printf("  %-26s %5.2f  (goal <= %.1f%s)\n", r.program, ratio, r.goal, ratio <= r.goal ? "" : ", missed");
    }
    benchmark::Shutdown();
    // A missed goal changes only the printed text, not the exit code.
    return 0;
}
