// Start-up benchmarks: the time from starting the runtime program to its
// "Project running" line, for the sample project and for a generated project
// of 20,000 variables, against reading the same section files with the XML
// archive alone; and the time a running project takes to stop, by size,
// against growing in step with the smallest project.
#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/app/RuntimeInstall.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n";

// The sample project: $SHMI_SAMPLES, else "samples" in the working folder or
// one of its parents.
fs::path SamplesFolder() {
    if (const char* env = std::getenv("SHMI_SAMPLES")) return env;
    for (fs::path p = fs::current_path(); !p.empty(); p = p.parent_path()) {
        if (fs::exists(p / "samples" / "Plant")) return p / "samples";
        if (p == p.parent_path()) break;
    }
    return "samples";
}
fs::path RuntimeProgram() { return fs::path(plat::ProgramFolder()).parent_path() / "bin" / "SolvaneHMICE"; }

// A data root of its own with the project in "Plant" and the build's drivers.
struct ProjectRoot {
    fs::path root;
    explicit ProjectRoot(const std::string& name) {
        root = fs::temp_directory_path() / ("shmi_bench_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "Plant");
        fs::create_directory_symlink(RuntimeProgram().parent_path() / "DRIVERS", root / "DRIVERS");
    }
    ~ProjectRoot() { fs::remove_all(root); }
};

void CopySample(const ProjectRoot& r) {
    // The sample keeps its screens' resources in a folder of its own.
    fs::copy(SamplesFolder() / "Plant", r.root / "Plant",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void GenerateProject(const ProjectRoot& r, int variables, bool inUseManaged = false) {
    std::ofstream(r.root / "Plant" / "Plant.hmiprj")
        << kHeader << "<ProjectSettings><Build>1100</Build></ProjectSettings>\n";
    std::ofstream db(r.root / "Plant" / "plant.hmirealtimedb");
    db << kHeader << "<RealTimeDB>\n<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"" << variables * 4
       << "\" UseSharedMemory=\"0\" EnableInUseVarMng=\"" << (inUseManaged ? 1 : 0) << "\"/>\n<VariableList>\n";
    // Words and floats of 4 bytes each, one after the other in the flag area
    // it is sized to, so that every variable is valid.
    for (int i = 0; i < variables; ++i)
        db << "<Variable><Name Type=\"" << (i % 2 ? 7 : 4) << "\" AreaType=\"1\" Address=\"" << i * 4
           << "\" Shared=\"1\" Description=\"Generated " << i << "\">Var" << i << "</Name></Variable>\n";
    db << "</VariableList>\n</RealTimeDB>\n";
}

// Starts the program, waits for "Project running" and answers the seconds it
// took; the program is then stopped with SIGTERM and waited for.
double RunUntilRunning(const ProjectRoot& r) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // Not the benchmark's own output: a runtime left behind by a benchmark
    // that died would hold it open for whoever reads it.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The caller's own values of these would come first and win.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool own = false;
        for (std::string_view name : {"SHMI_ROOT=", "SHMI_DISPLAY=", "SHMI_MPI_PORT=", "SHMI_INSTANCE_MUTEX="})
            own = own || entry.substr(0, name.size()) == name;
        if (!own) env.emplace_back(entry);
    }
    env.push_back("SHMI_ROOT=" + r.root.string());
    env.push_back("SHMI_DISPLAY=headless");
    env.push_back("SHMI_MPI_PORT=10199");
    // A runtime that another program (a test) runs meanwhile must not make
    // this one the second instance, which ends at once.
    env.push_back("SHMI_INSTANCE_MUTEX=shmi_bench_" + std::to_string(getpid()));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = RuntimeProgram().string(), project = "\\Plant\\Plant.hmiprj";
    char* argv[] = {exe.data(), project.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    double seconds = -1;
    if (spawned == 0) {
        std::string out;
        char buffer[8192];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
            out.append(buffer, size_t(n));
            if (out.find("Project running") != std::string::npos) {
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                break;
            }
        }
        kill(pid, SIGTERM);
        while (read(fds[0], buffer, sizeof buffer) > 0) {}
        waitpid(pid, nullptr, 0);
    }
    close(fds[0]);
    return seconds;
}

// Reads every element and attribute of the section files with the archive.
void ReadWithArchive(const ProjectRoot& r) {
    for (const char* name : {"Plant.hmiprj", "plant.hmirealtimedb", "plant.hmirtmembers"}) {
        const fs::path file = r.root / "Plant" / name;
        if (!fs::exists(file)) continue;
        markup::CMarkupArchive ar(0);
        const std::u16string path = plat::ToWindowsPath(file.string());
        if (!ar.Open(path.c_str(), false)) continue;
        size_t elements = 0;
        std::function<void()> walk = [&] {
            while (ar.FindElem()) {
                ++elements;
                benchmark::DoNotOptimize(ar.GetAttrib(u"Type"));
                ar.IntoElem();
                walk();
                ar.OutOfElem();
            }
        };
        walk();
        benchmark::DoNotOptimize(elements);
        ar.Close();
    }
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void StartToRunning(benchmark::State& state, bool generated) {
    ProjectRoot r(generated ? "gen" : "sample");
    if (generated)
        GenerateProject(r, 20000);
    else
        CopySample(r);
    std::vector<double> runs;
    for (auto _ : state) {
        const double seconds = RunUntilRunning(r);
        if (seconds < 0) {
            state.SkipWithError("the runtime did not report the running project");
            break;
        }
        state.SetIterationTime(seconds);
        runs.push_back(seconds);
    }
    if (runs.empty()) return;
    // The sample's goal is an absolute one: 50 ms to the running project (a
    // median: one run that a busy machine holds up would move a mean far).
    // The generated project's start has no peer here: a process start
    // against an in-process read would compare unlike work; the in-process
    // open below stands against the archive.
    if (!generated) state.counters["ratio_vs_50ms"] = Median(runs) / 0.050;
}

void ArchiveOnly(benchmark::State& state, bool generated) {
    ProjectRoot r(generated ? "genxml" : "samplexml");
    if (generated)
        GenerateProject(r, 20000);
    else
        CopySample(r);
    plat::SetDataRoot(r.root.string());
    for (auto _ : state) ReadWithArchive(r);
    plat::SetDataRoot("");
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// In-process: where the program's start spends its time. Each open follows
// an archive read of the same files, so that both meet the same machine: the
// ratio is the median open over the median read, in wall-clock time
// ("ratio_vs_archive") and in the thread's processor time
// ("cpu_ratio_vs_archive", which a busy machine's waits do not reach).
void OpenAndRun(benchmark::State& state, bool run) {
    InstallRuntimeServices();
    ProjectRoot r(run ? "genrun" : "genopen");
    GenerateProject(r, 20000);
    plat::SetDataRoot(r.root.string());
    // Warm: the first read of a process pays for the heap's growth.
    ReadWithArchive(r);
    std::vector<double> reads, readsCpu, opens, opensCpu;
    for (auto _ : state) {
        if (!run) {
            state.PauseTiming();
            const auto start = std::chrono::steady_clock::now();
            const double cpu = ThreadCpuSeconds();
            ReadWithArchive(r);
            readsCpu.push_back(ThreadCpuSeconds() - cpu);
            reads.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        const double cpu = ThreadCpuSeconds();
        auto doc = std::make_unique<CWdeDoc>();
        if (!doc->OnOpenDocument(u"\\Plant\\Plant.hmiprj")) {
            state.SkipWithError("the project did not open");
            break;
        }
        if (run) {
            doc->RunProject(nullptr);
            state.PauseTiming();
            doc->StopProject(nullptr);
            state.ResumeTiming();
        } else {
            opensCpu.push_back(ThreadCpuSeconds() - cpu);
            opens.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            // The document's end (freeing 20,000 variables) is not the open's.
            state.PauseTiming();
            doc.reset();
            state.ResumeTiming();
        }
    }
    plat::SetDataRoot("");
    if (!run && !opens.empty()) {
        state.counters["ratio_vs_archive"] = Median(opens) / Median(reads);
        state.counters["cpu_ratio_vs_archive"] = Median(opensCpu) / Median(readsCpu);
        state.counters["archive_ms"] = Median(reads) * 1000;
    }
}

void BM_Open_20000Variables(benchmark::State& s) { OpenAndRun(s, false); }
void BM_OpenAndRun_20000Variables(benchmark::State& s) { OpenAndRun(s, true); }
BENCHMARK(BM_Open_20000Variables)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_OpenAndRun_20000Variables)->Unit(benchmark::kMillisecond)->Iterations(3);

// The stop of a running project of `state.range(0)` variables. The program
// prints each size's stop time per variable against that of the
// 1,000-variable project of the same kind, from the medians: 1 or less means
// the stop does not grow faster than the project.
//
// With `allInUse`, the database tells its drivers of in-use changes, and
// every variable is marked in use by one requester just before the stop: the
// stop comes with all of those changes still queued.
struct MarkAll : CPropertyBaseUpdater {
    int GetObjectInfo(CString&, CString&, BOOL) override { return 0; }
    int GetStateImage() override { return 0; }
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override { return nullptr; }
};

void MarkEveryVariableInUse(CWdeDoc& doc, MarkAll& requester) {
    CDBVariableDoc* db = doc.GetDatabase();
    if (!db) return;
    for (POSITION pos = db->Variables.GetStartPosition(); pos;) {
        CString name;
        void* variable = nullptr;
        db->Variables.GetNextAssoc(pos, name, variable);
        LinkUpdaterToVariable(&requester, static_cast<CDBVariableObj*>(variable));
    }
}

double StopSeconds(int variables, bool allInUse = false) {
    ProjectRoot r("stop" + std::to_string(variables) + (allInUse ? "inuse" : ""));
    GenerateProject(r, variables, allInUse);
    plat::SetDataRoot(r.root.string());
    double seconds = -1;
    {
        MarkAll requester;
        CWdeDoc doc;
        if (doc.OnOpenDocument(u"\\Plant\\Plant.hmiprj")) {
            doc.RunProject(nullptr);
            if (allInUse) MarkEveryVariableInUse(doc, requester);
            const auto start = std::chrono::steady_clock::now();
            doc.StopProject(nullptr);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    plat::SetDataRoot("");
    return seconds;
}

void StopRunningProject(benchmark::State& state, bool allInUse) {
    InstallRuntimeServices();
    const int variables = int(state.range(0));
    for (auto _ : state) {
        const double seconds = StopSeconds(variables, allInUse);
        if (seconds < 0) {
            state.SkipWithError("the project did not open");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
void BM_StopRunningProject(benchmark::State& s) { StopRunningProject(s, false); }
void BM_StopRunningProject_AllInUse(benchmark::State& s) { StopRunningProject(s, true); }
BENCHMARK(BM_StopRunningProject)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_StopRunningProject_AllInUse)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_StartToRunning_Sample(benchmark::State& s) { StartToRunning(s, false); }
void BM_StartToRunning_20000Variables(benchmark::State& s) { StartToRunning(s, true); }
void BM_ArchiveOnly_Sample(benchmark::State& s) { ArchiveOnly(s, false); }
void BM_ArchiveOnly_20000Variables(benchmark::State& s) { ArchiveOnly(s, true); }

BENCHMARK(BM_StartToRunning_Sample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartToRunning_20000Variables)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArchiveOnly_Sample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveOnly_20000Variables)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string kind : {"BM_StopRunningProject", "BM_StopRunningProject_AllInUse"}) {
        const double base = benchutil::TimesReporter::Find(reporter.times, kind + "/1000");
        for (int n : {10000, 100000}) {
            const double ours = benchutil::TimesReporter::Find(reporter.times, kind + "/" + std::to_string(n));
            if (base > 0 && ours > 0)
                std::printf("ratio: %s of %d variables, %.1f ms, %.2f times the 1,000-variable stop (%.1f ms; "
                            "linear growth would be %d)\n",
                            kind.c_str(), n, ours, ours / base, base, n / 1000);
        }
    }
    const double open = reporter.Counter("BM_Open_20000Variables", "cpu_ratio_vs_archive");
    if (open > 0)
        std::printf("ratio: opening 20,000 variables takes %.2f times the processor time of the archive reading the "
                    "same files (peer)\n",
                    open);
    const double sample = reporter.Counter("BM_StartToRunning_Sample", "ratio_vs_50ms");
    if (sample > 0) std::printf("goal: the sample runs in %.2f of 50 ms\n", sample);
    benchmark::Shutdown();
    return 0;
}
