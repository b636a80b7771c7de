// Throughput of the variable database's hot paths: device-side writes through
// the driver host's set-value callback (10,000 variables, 0 or 5 listeners, 1,
// 2 or 4 writer threads on distinct variables; one thread also over 1,000 and
// 100,000 variables) against a bare write into a plain array under one mutex
// per variable, and reference lookups over 100,000 names against a bare hash
// map. Both sides are timed in turns, the runs of one thread on one core; the
// ratios are printed after the runs.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"

#include "runtime/drivers/Driver.h"
#include "runtime/drivers/DriverHost.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/VariableReference.h"

#include <benchmark/benchmark.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kVariables = 10000;
// The sizes of the one-thread write runs: from a set that stays in the
// processor's caches to one that does not.
constexpr int kWriteSizes[] = {1000, kVariables, 100000};
constexpr int kMostVariables = 100000;
constexpr int kNames = 100000;

std::atomic<long> g_heard{0};

// Where a run's threads may go. A run of one thread, ours or the floor's,
// keeps to the core the program started on: on a shared machine the cores
// differ (a busy sibling thread slows one by half), and unpinned runs moved
// between them, so one side's repetitions and not the other's came out up
// to twice as slow. A run of several threads spreads over every core.
struct CorePlacement {
    cpu_set_t every;
    cpu_set_t one;
    bool known = false;
    CorePlacement() {
        CPU_ZERO(&every);
        CPU_ZERO(&one);
        const int cpu = sched_getcpu();
        known = cpu >= 0 && sched_getaffinity(0, sizeof every, &every) == 0;
        if (known) CPU_SET(cpu, &one);
    }
    static CorePlacement& Get() {
        static CorePlacement p;
        return p;
    }
};

// Each thread of a run places itself before its timing starts.
void PlaceThread(const benchmark::State& state) {
    const CorePlacement& p = CorePlacement::Get();
    if (p.known) sched_setaffinity(0, sizeof(cpu_set_t), state.threads() == 1 ? &p.one : &p.every);
}

class CCountingListener : public CPropertyBaseUpdater {
public:
    int GetObjectInfo(CString& name, CString&, BOOL) override {
        name = u"Listener";
        return 0;
    }
    int GetStateImage() override { return 0; }
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override { return nullptr; }
    void OnVariableChanged(CDBVariableObj*, CPropertyBaseUpdater*) override {
        g_heard.fetch_add(1, std::memory_order_relaxed);
    }
};

std::u16string NameOf(int i) {
    std::string n = "Tag" + std::to_string(i);
    return std::u16string(n.begin(), n.end());
}

// The own-value DOUBLE variables of the largest run and the listeners that
// mark them; a run of fewer writes the first ones.
struct WriteWorld {
    std::vector<std::unique_ptr<CDBVariableObj>> variables;
    std::vector<std::u16string> names;
    std::unordered_map<std::u16string, CDBVariableObj*> byName;
    CCountingListener listeners[5];
    std::unique_ptr<CDriver> driver;
    int listenerCount = -1;

    static WriteWorld& Get() {
        static WriteWorld w;
        return w;
    }
    WriteWorld() {
        for (int i = 0; i < kMostVariables; ++i) {
            auto v = std::make_unique<CDBVariableObj>(nullptr, enum_VAR_TYPE_DOUBLE, enum_VAR_AREA_FLAG, 0, 0, nullptr);
            v->Name = NameOf(i).c_str();
            v->Shared = false;
            v->Defined = true;
            v->InitValue();
            names.push_back(NameOf(i));
            byName[names.back()] = v.get();
            variables.push_back(std::move(v));
        }
        drivers::SetVariableLookup([](CDBVariableDoc*, const CString& name) -> CDBVariableObj* {
            auto& map = Get().byName;
            auto it = map.find(name.GetString());
            return it == map.end() ? nullptr : it->second;
        });
        driver = std::make_unique<CDriver>();
    }
    // One write of each variable first: the driver's name cache and the
    // change comments are then in place, so every run times the steady state
    // (the first run would otherwise pay for them).
    void WarmUp() {
        if (warm) return;
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R8;
        for (const std::u16string& name : names)
            drivers::HostSetValue(driver->GetCookie(), name.c_str(), &value, nullptr, nullptr);
        warm = true;
    }
    bool warm = false;
    void SetListeners(int count) {
        if (count == listenerCount) return;
        for (auto& v : variables) {
            for (int k = 0; k < std::max(listenerCount, 0); ++k) v->SetInUse(FALSE, &listeners[k], 0, nullptr, FALSE);
            for (int k = 0; k < count; ++k) v->SetInUse(TRUE, &listeners[k], 0, nullptr, FALSE);
        }
        listenerCount = count;
    }
};

void BM_DriverSetValue(benchmark::State& state) {
    PlaceThread(state);
    WriteWorld& w = WriteWorld::Get();
    if (state.thread_index() == 0) {
        w.WarmUp();
        w.SetListeners(static_cast<int>(state.range(0)));
    }
    // Each writer thread serves its own slice of the variables, as each
    // station of a driver does.
    const int threads = state.threads();
    const int slice = static_cast<int>(state.range(1)) / threads;
    const int first = state.thread_index() * slice;
    const DWORD cookie = w.driver->GetCookie();
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    long n = 0;
    for (auto _ : state) {
        const int i = first + static_cast<int>(n % slice);
        value.dblVal = static_cast<double>(n++);
        benchmark::DoNotOptimize(drivers::HostSetValue(cookie, w.names[i].c_str(), &value, nullptr, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DriverSetValue)->ArgsProduct({{0, 5}, {kVariables}})->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_DriverSetValue)->ArgsProduct({{0}, {kWriteSizes[0], kWriteSizes[2]}})->Threads(1)->UseRealTime();

// The floor: find the slot, lock it, copy the value in, call each listener.
struct BareSlot {
    std::mutex lock;
    double value = 0;
};
using BareCallback = void (*)(int);
void BareListener(int) { g_heard.fetch_add(1, std::memory_order_relaxed); }

// The slots, the name index and the names of one size of run.
struct BareWorld {
    std::vector<BareSlot> slots;
    std::unordered_map<std::u16string, int> index;
    std::vector<std::u16string> names;
    explicit BareWorld(int size) : slots(size) {
        for (int i = 0; i < size; ++i) {
            names.push_back(NameOf(i));
            index[names.back()] = i;
        }
    }
    static BareWorld& Of(int size) {
        static BareWorld worlds[] = {BareWorld(kWriteSizes[0]), BareWorld(kWriteSizes[1]), BareWorld(kWriteSizes[2])};
        for (BareWorld& w : worlds)
            if (static_cast<int>(w.slots.size()) == size) return w;
        return worlds[1];
    }
};

void BM_BaselineMutexMemcpyCallback(benchmark::State& state) {
    PlaceThread(state);
    BareWorld& world = BareWorld::Of(static_cast<int>(state.range(1)));
    std::vector<BareSlot>& slots = world.slots;
    const std::unordered_map<std::u16string, int>& index = world.index;
    const std::vector<std::u16string>& names = world.names;
    const int listeners = static_cast<int>(state.range(0));
    const BareCallback callbacks[5] = {BareListener, BareListener, BareListener, BareListener, BareListener};
    const int slice = static_cast<int>(slots.size()) / state.threads();
    const int first = state.thread_index() * slice;
    long n = 0;
    for (auto _ : state) {
        const int i = index.find(names[first + n % slice])->second;
        const double x = static_cast<double>(n++);
        {
            std::lock_guard<std::mutex> guard(slots[i].lock);
            std::memcpy(&slots[i].value, &x, sizeof x);
        }
        for (int k = 0; k < listeners; ++k) callbacks[k](i);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineMutexMemcpyCallback)
    ->ArgsProduct({{0, 5}, {kVariables}})
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->UseRealTime();
BENCHMARK(BM_BaselineMutexMemcpyCallback)
    ->ArgsProduct({{0}, {kWriteSizes[0], kWriteSizes[2]}})
    ->Threads(1)
    ->UseRealTime();

// ---- Reference lookups ------------------------------------------------------

class CMapScope : public rtdb::CReferenceScope {
public:
    CMapScope() {
        for (int i = 0; i < 16; ++i) {
            auto v = std::make_unique<CDBVariableObj>(nullptr, enum_VAR_TYPE_WORD, enum_VAR_AREA_FLAG, 0, 0, nullptr);
            v->Defined = true;
            pool.push_back(std::move(v));
        }
        table.InitHashTable(131071);
        for (int i = 0; i < kNames; ++i) {
            names.push_back(NameOf(i));
            table.SetAt(CString(names.back().c_str()), pool[i % pool.size()].get());
        }
    }
    CDBVariableObj* LookupVariable(const CString& name) override {
        void* v = nullptr;
        return table.Lookup(name, v) ? static_cast<CDBVariableObj*>(v) : nullptr;
    }
    BOOL LookupRenamed(const CString&, CString&) override { return FALSE; }
    CDBVariableObj* LookupDynamicName(const CString&) override { return nullptr; }
    CDBVariableObj* GetDynamicVariable(const CString& text, BYTE, BOOL allowExpression, const CString&) override {
        if (text.GetString()[0] == u'[') return nullptr;
        return rtdb::FindVariable(*this, text, allowExpression, TRUE, TRUE);
    }
    CReferenceScope* ParentScope() override { return nullptr; }
    CReferenceScope* ChildScope(const CString&) override { return nullptr; }
    BOOL IsProjectRunning() override { return TRUE; }
    BOOL IsDatabaseRunning() override { return TRUE; }
    CString ChildNetworkServer() override { return CString(); }
    BOOL CheckAreaAddress(CDBVariableObj*) override { return TRUE; }
    BOOL CreateStructMembers(CDBVariableObj*) override { return FALSE; }
    CDBVariableObj* FindMember(CDBVariableObj*, const CString&) override { return nullptr; }
    CDBVariableObj* RegisterExpression(const CString&, CDBVariableObj*) override { return nullptr; }

    std::vector<std::unique_ptr<CDBVariableObj>> pool;
    std::vector<std::u16string> names;
    CMapStringToPtr table;
};

CMapScope& Scope() {
    static CMapScope scope;
    return scope;
}

void BM_FindVariable(benchmark::State& state) {
    PlaceThread(state);
    CMapScope& scope = Scope();
    std::vector<CString> texts;
    for (int i = 0; i < kNames; ++i) texts.emplace_back(scope.names[(i * 7919) % kNames].c_str());
    size_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(rtdb::FindVariable(scope, texts[n++ % kNames], FALSE, TRUE, TRUE));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindVariable);

void BM_GetVariableReferenceWithBit(benchmark::State& state) {
    PlaceThread(state);
    CMapScope& scope = Scope();
    std::vector<CString> texts;
    for (int i = 0; i < kNames; ++i) texts.emplace_back((scope.names[(i * 7919) % kNames] + u".3").c_str());
    size_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(rtdb::GetVariableReference(scope, texts[n++ % kNames], FALSE));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetVariableReferenceWithBit);

void BM_BaselineUnorderedMap(benchmark::State& state) {
    PlaceThread(state);
    CMapScope& scope = Scope();
    std::unordered_map<std::u16string, CDBVariableObj*> map;
    for (int i = 0; i < kNames; ++i) map[scope.names[i]] = scope.pool[i % scope.pool.size()].get();
    std::vector<std::u16string> texts;
    for (int i = 0; i < kNames; ++i) texts.push_back(scope.names[(i * 7919) % kNames]);
    size_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(map.find(texts[n++ % kNames])->second);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineUnorderedMap);

}  // namespace

// The adjusted real time of a threaded run is wall time per write of all
// threads together, so its inverse is the combined write rate. The ratios
// are taken from the medians of the repetitions.
int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    CorePlacement::Get();
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The console reporter ends its last line with a colour reset only.
    std::printf("\n");
    auto timeOfName = [&](const std::string& key) {
        auto it = reporter.times.find(key);
        return it == reporter.times.end() ? 0.0 : it->second;
    };
    auto timeOf = [&](const char* name, int listeners, int threads, int variables = kVariables) {
        return timeOfName(std::string(name) + "/" + std::to_string(listeners) + "/" + std::to_string(variables) +
                          "/real_time/threads:" + std::to_string(threads));
    };
    for (int listeners : {0, 5}) {
        const double single = timeOf("BM_DriverSetValue", listeners, 1);
        const double bareSingle = timeOf("BM_BaselineMutexMemcpyCallback", listeners, 1);
        for (int threads : {1, 2, 4}) {
            const double driver = timeOf("BM_DriverSetValue", listeners, threads);
            const double bare = timeOf("BM_BaselineMutexMemcpyCallback", listeners, threads);
            if (driver > 0 && bare > 0)
                std::printf("ratio: %d listeners, %d threads: a driver write takes %.2f times a write into an "
                            "array under one mutex per variable\n",
                            listeners, threads, driver / bare);
            if (threads > 1 && driver > 0 && single > 0 && bare > 0 && bareSingle > 0)
                std::printf("ratio: %d listeners, %d threads: driver writes reach %.2f times the single-thread "
                            "rate (the array under mutexes: %.2f)\n",
                            listeners, threads, single / driver, bareSingle / bare);
        }
    }
    // The goals, each against its baseline.
    const double write1 = timeOf("BM_DriverSetValue", 0, 1);
    const double write4 = timeOf("BM_DriverSetValue", 0, 4);
    for (int variables : kWriteSizes) {
        const double ours = timeOf("BM_DriverSetValue", 0, 1, variables);
        const double bare = timeOf("BM_BaselineMutexMemcpyCallback", 0, 1, variables);
        if (ours > 0 && bare > 0)
            std::printf("goal: 1-thread writes without listeners over %d variables take %.2f times the mutex, "
                        "memcpy and callback baseline (at most 3)\n",
                        variables, ours / bare);
    }
    if (write1 > 0 && write4 > 0)
        std::printf("goal: 4 threads writing distinct variables reach %.2f times the 1-thread rate (at least 3; "
                    "the load of the machine lowers it)\n",
                    write1 / write4);
    const double lookup = timeOfName("BM_FindVariable");
    const double lookupBit = timeOfName("BM_GetVariableReferenceWithBit");
    const double map = timeOfName("BM_BaselineUnorderedMap");
    if (lookup > 0 && map > 0)
        std::printf("goal: a lookup by name takes %.2f times an unordered_map lookup (at most 1.0)\n", lookup / map);
    if (lookupBit > 0 && map > 0)
        std::printf("ratio: a reference with a bit takes %.2f times an unordered_map lookup\n", lookupBit / map);
    benchmark::Shutdown();
    return 0;
}
