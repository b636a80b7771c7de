// Throughput and latency of the driver library against the test PLC: read
// transactions per second and PLC-change-to-host-callback latency with 10
// stations of 100 tags each, and the rebuild of a task's transactions after
// 10,000 in-use notices; and the time a stop takes while the start is still
// loading a settings file of many jobs.
#include "platform/platform.h"

#include "driver/lib/DriverLibrary.h"
#include "driver/lib/DriverLog.h"
#include "driver/lib/PlugIn.h"

// The test host and the test PLC plug-in, compiled into this program.
#include "tests/driver/common/FakeHost.cpp"
#include "tests/driver/common/TestFolder.h"
#include "tests/driver/common/TestPlc.cpp"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <cstdio>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace shmi_driver_lib;
using testdrv::FakeHost;
using testdrv::TestPlc;

namespace {

// One driver run: settings written, the test PLC plugged in, started, all
// given tags declared in use and read once.
class Run {
public:
    Run(int stations, int tags, uint32_t period, int inUseOffset, bool declareInUse) {
        plat::SetDataRoot(folder.Host());
        FakeHost::Instance().Reset();
        TestPlc::Instance().Reset();
        DriverLog::Instance().Reset();
        DriverLog::Instance().SetLogFileEnabled(false);
        SetDriverFactory(&testdrv::CreateTestConfigurator);
        DriverLibrary& lib = DriverLibrary::Instance();
        lib.RecreateConfigurator();
        lib.SetLogCallback(&FakeHost::LogCallback);
        lib.SetCallbacks(FakeHost::kCookie, &FakeHost::GetValueCallback, &FakeHost::SetValueCallback,
                         &FakeHost::SetInUseCallback);
        std::string jobs, list;
        for (int s = 0; s < stations; ++s) {
            std::string vars;
            for (int t = 0; t < tags; ++t) {
                std::string name = Tag(s, t);
                FakeHost::Instance().Add(name, DRIVER_VAR_WORD, 2);
                vars.append(" V").append(std::to_string(t)).append("=\"").append(name).append("\"");
                names.push_back(name);
            }
            std::string station("S");
            station.append(std::to_string(s));
            jobs += "<Job><Name Station=\"" + station + "\" Type=\"0\" PollingTime=\"" + std::to_string(period) +
                    "\">J" + std::to_string(s) + "</Name><VariableList" + vars +
                    "/><DeviceTaskSettings DeviceAddress=\"DB" + std::to_string(s) + ":0\"/></Job>";
            list += "<Station><Name>" + station + "</Name></Station>";
        }
        folder.WriteFile("P/C/Kaldra.drvsettings",
                         "<R><GeneralSettings InUseOffsetTime=\"" + std::to_string(inUseOffset) +
                             "\" DefRefreshTimeNotInUse=\"100\"/><Debug EnableLogFile=\"false\"/><JobList>" + jobs +
                             "</JobList><StationList>" + list + "</StationList></R>");
        lib.SetLongOperation(false);
        ok = lib.Init("\\P\\C\\Kaldra.drvsettings", &FakeHost::VariableInfoCallback) == 1;
        lib.Start();
        if (declareInUse) DeclareAll(true);
    }
    ~Run() {
        DriverLibrary::Instance().ShutDown();
        DriverLibrary::Instance().ClearSettings();
        SetDriverFactory(nullptr);
        DriverLibrary::Instance().RecreateConfigurator();
        plat::SetDataRoot("");
    }
    void DeclareAll(bool inUse) {
        for (const std::string& n : names) DriverLibrary::Instance().VariableInUse(n, inUse);
    }
    // Built by appending: g++ 12 warns wrongly about the same text written as
    // one concatenation of temporaries.
    static std::string Tag(int s, int t) {
        std::string name("S");
        name.append(std::to_string(s)).append("T").append(std::to_string(t));
        return name;
    }

    testdrv::TestFolder folder;
    std::vector<std::string> names;
    bool ok = false;
};

void BM_ReadTransactionsPerSecond(benchmark::State& state) {
    Run run(10, 100, 0, 1, true);
    if (!run.ok) {
        state.SkipWithError("Init failed");
        return;
    }
    TestPlc& plc = TestPlc::Instance();
    FakeHost::Instance().WaitFor([&] { return plc.reads >= 10; });
    int64_t total = 0;
    for (auto _ : state) {
        int start = plc.reads;
        FakeHost::Instance().WaitFor([&] { return plc.reads >= start + 1000; }, 60000);
        total += plc.reads - start;
    }
    state.SetItemsProcessed(total);
    state.counters["tags_per_transaction"] = 100;
}
BENCHMARK(BM_ReadTransactionsPerSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer of the transactions: the test PLC's bare request and answer, 1,000
// reads of the same 100 word tags straight from its memory.
void BM_BarePlcTransactions(benchmark::State& state) {
    TestPlc& plc = TestPlc::Instance();
    plc.Reset();
    plc.Write("DB5", 0, std::vector<uint8_t>(200, 7));
    uint8_t value[2];
    for (auto _ : state)
        for (int transaction = 0; transaction < 1000; ++transaction)
            for (uint32_t tag = 0; tag < 100; ++tag) {
                const std::vector<uint8_t> bytes = plc.Read("DB5", tag * 2, 2);
                std::copy(bytes.begin(), bytes.end(), value);
                benchmark::DoNotOptimize(value);
            }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_BarePlcTransactions)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChangeToCallbackLatency(benchmark::State& state) {
    Run run(10, 100, uint32_t(state.range(0)), 1, true);
    if (!run.ok) {
        state.SkipWithError("Init failed");
        return;
    }
    FakeHost& host = FakeHost::Instance();
    const std::string watched = Run::Tag(5, 50);
    host.WaitFor([&] { return host.Quality(watched) == DRIVER_QUALITY_GOOD; });
    uint16_t value = 1;
    for (auto _ : state) {
        ++value;
        TestPlc::Instance().Write("DB5", 100, {uint8_t(value), uint8_t(value >> 8)});
        host.WaitFor([&] { return host.Number(watched) == value; }, 60000);
    }
}
BENCHMARK(BM_ChangeToCallbackLatency)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RebuildAfterInUseNotices(benchmark::State& state) {
    Run run(1, 10000, 1000, 1, false);
    if (!run.ok) {
        state.SkipWithError("Init failed");
        return;
    }
    TestPlc& plc = TestPlc::Instance();
    FakeHost::Instance().WaitFor([] { return FakeHost::Instance().HasLog("Communication established"); });
    bool inUse = true;
    for (auto _ : state) {
        int sets = plc.madeReadSets;
        run.DeclareAll(inUse);
        // The notices arrive as one burst and give one rebuild.
        FakeHost::Instance().WaitFor([&] { return plc.madeReadSets > sets; }, 60000);
        inUse = !inUse;
    }
    state.counters["notices"] = 10000;
}
BENCHMARK(BM_RebuildAfterInUseNotices)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// A settings file of `jobs` read jobs of one variable each on one station.
struct LargeStart {
    explicit LargeStart(int jobs) {
        plat::SetDataRoot(folder.Host());
        FakeHost::Instance().Reset();
        DriverLog::Instance().Reset();
        DriverLog::Instance().SetLogFileEnabled(false);
        SetDriverFactory(&testdrv::CreateTestConfigurator);
        DriverLibrary& lib = DriverLibrary::Instance();
        lib.RecreateConfigurator();
        lib.SetLogCallback(&FakeHost::LogCallback);
        std::string xml = "<R><Debug EnableLogFile=\"false\"/><JobList>";
        for (int i = 0; i < jobs; ++i) {
            std::string n = std::to_string(i);
            FakeHost::Instance().Add("T" + n, DRIVER_VAR_WORD, 2);
            xml.append("<Job><Name Station=\"S1\" Type=\"0\">J").append(n).append("</Name><VariableList V0=\"T");
            xml.append(n).append("\"/><DeviceTaskSettings DeviceAddress=\"DB1:").append(std::to_string(i * 4));
            xml.append("\"/></Job>");
        }
        xml += "</JobList><StationList><Station><Name>S1</Name></Station></StationList></R>";
        folder.WriteFile("P/C/Kaldra.drvsettings", xml);
    }
    ~LargeStart() {
        DriverLibrary::Instance().ShutDown();
        DriverLibrary::Instance().ClearSettings();
        SetDriverFactory(nullptr);
        DriverLibrary::Instance().RecreateConfigurator();
        plat::SetDataRoot("");
    }
    static int Init() {
        return DriverLibrary::Instance().Init("\\P\\C\\Kaldra.drvsettings", &FakeHost::VariableInfoCallback);
    }
    testdrv::TestFolder folder;
};

// Seconds of a whole start, then its shutdown.
double FullStartSeconds(int jobs) {
    LargeStart start(jobs);
    auto t0 = std::chrono::steady_clock::now();
    LargeStart::Init();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    DriverLibrary::Instance().ShutDown();
    return seconds;
}

// What the stop below is held against: a whole start of the same file.
void BM_FullStart(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(FullStartSeconds(int(state.range(0))));
}
BENCHMARK(BM_FullStart)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The host's stop thread asks for the stop (stop notice, ShutDown) while its
// start thread is in Init; the time is from the notice to ShutDown's return.
// The program prints it against a whole start of the same file (1 would mean
// the stop waited for the whole start).
void BM_StopDuringStart(benchmark::State& state) {
    const int jobs = int(state.range(0));
    LargeStart start(jobs);
    DriverLibrary& lib = DriverLibrary::Instance();
    for (auto _ : state) {
        std::atomic<bool> entered{false};
        std::thread starter([&] {
            entered = true;
            LargeStart::Init();
        });
        while (!entered || !lib.Initialising()) std::this_thread::yield();
        auto t0 = std::chrono::steady_clock::now();
        lib.SetLongOperation(true);
        lib.ShutDown();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        starter.join();
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_StopDuringStart)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    const double ours = t["BM_ReadTransactionsPerSecond/real_time"], bare = t["BM_BarePlcTransactions/real_time"];
    if (ours > 0 && bare > 0)
        std::printf("ratio: 1,000 read transactions of 100 tags take %.1f times the test PLC's bare request and answer "
                    "(peer)\n",
                    ours / bare);
    for (int period : {0, 20}) {
        const double latency = t["BM_ChangeToCallbackLatency/" + std::to_string(period) + "/real_time"];
        const double floor = period + (bare > 0 ? bare / 1000 : 0);
        if (latency > 0 && floor > 0)
            std::printf("ratio: change-to-callback latency at a %d ms polling period: %.3f ms, %.2f times the period "
                        "plus one bare transaction (peer, %.3f ms)\n",
                        period, latency, latency / floor, floor);
    }
    for (int jobs : {10000, 100000}) {
        const std::string arg = "/" + std::to_string(jobs);
        const double stop = benchutil::TimesReporter::Find(t, "BM_StopDuringStart" + arg);
        const double full = benchutil::TimesReporter::Find(t, "BM_FullStart" + arg);
        if (stop > 0 && full > 0)
            std::printf("ratio: a stop during the start of %d jobs takes %.2f ms, %.2g of a whole start (%.1f ms; 1 "
                        "would be a stop that waits for the start)\n",
                        jobs, stop, stop / full, full);
    }
    benchmark::Shutdown();
    return 0;
}
