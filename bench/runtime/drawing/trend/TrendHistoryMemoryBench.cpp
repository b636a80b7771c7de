// The memory a trend of an hour (3600 samples, as the Plant's level trend)
// takes to load its history from a data logger's SQL Server CE file, against
// the length of the log: 3600 rows (the baseline, a log as long as the
// trend), 36,000 (ten hours) and 360,000 (four days, past an hour's soak).
// The figure is the peak of the heap during the load above what it held
// before (every operator new and delete of the program is counted), plus
// sqlite's own high-water mark. A load that reads the whole table grows with
// the log; one bounded by what the trend shows stays flat.
#include "platform/platform.h"

#include "bench/common/BenchLoggingProject.h"
#include "bench/common/TimesReporter.h"
#include "platform/win32/PathMap.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logging/Report.h"
#include "tests/common/TestDatabase.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

namespace {

// Bytes now held, and the highest that figure has been since it was last set back. Both are
// initialized with constants, so they are ready before any static constructor calls operator new.
std::atomic<long long> g_heap{0}, g_peak{0};

// A request for 0 bytes still has to give a valid pointer, so it asks malloc for 1.
void* Counted(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    // fetch_add returns the old total, so the block's size is added once more to get the new one.
    // The usable size is counted, which may exceed n, because Uncounted can read the same figure
    // from the pointer alone.
    const long long now =
        g_heap.fetch_add(static_cast<long long>(malloc_usable_size(p))) + static_cast<long long>(malloc_usable_size(p));
    // Raises the peak without a lock. If another thread changes it first, the exchange fails and
    // reloads peak, and the loop ends once the stored value is at least now.
    for (long long peak = g_peak.load(); now > peak && !g_peak.compare_exchange_weak(peak, now);) {}
    return p;
}

void Uncounted(void* p) {
    if (!p) return;
    // The size has to be read before the block is freed.
    g_heap.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}

}  // namespace

// Replacements work only at global scope, hence the break in the unnamed namespace. The plain,
// array and sized forms all lead to the same pair, so that whatever is added on allocation is
// taken off on release.
void* operator new(size_t n) { return Counted(n); }
void* operator new[](size_t n) { return Counted(n); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }

namespace {

constexpr UINT kSamples = 3600;
// The first length equals kSamples and is the baseline the other two are divided by.
constexpr int kLengths[] = {3600, 36000, 360000};

using benchutil::CBenchProject;

CBenchProject g_project;
std::string g_root;
std::unique_ptr<testutil::CTestDatabase> g_variables;
// Keyed by the number of rows. The finder in Setup doesn't test for empty entries, so Logger must
// fill each entry it creates before a trend looks for its logger.
std::map<int, std::unique_ptr<CReport>> g_loggers;
FakeScreen g_screen;

void Setup() {
    if (!g_root.empty()) return;
    g_root = (std::filesystem::temp_directory_path() / ("trendmembench-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(g_root);
    std::filesystem::create_directories(g_root + "/data");
    plat::SetDataRoot(g_root);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    g_variables =
        std::make_unique<testutil::CTestDatabase>(u"<Variable><Name Type=\"4\" AreaType=\"1\">Level</Name></Variable>");
    g_project.Db = g_variables->db.get();
    GetGlobalData().m_bRunning = true;
    g_screen.dataPath = u"\\data\\";
    CDrawTrendObj::SetDataLoggerFinder([](IDrawScreen*, const CString& name) -> CReport* {
        for (auto& [rows, r] : g_loggers)
            if (r->GetName() == name) return r.get();
        return nullptr;
    });
}

// A logger's file with rows a second apart, as the Plant's tank log.
CReport* Logger(int rows) {
    // The first use of a length creates an empty entry. The reference stays good when others are
    // added, since a map doesn't move its elements.
    std::unique_ptr<CReport>& slot = g_loggers[rows];
    if (slot) return slot.get();
    slot = std::make_unique<CReport>(&g_project);
    CReport& r = *slot;
    r.Name = CString(("TankLog" + std::to_string(rows)).c_str());
    r.RecordOnTime = false;
    r.UseRoDuvariDI = false;
    auto* c = new CReportColumn(&r);
    c->Name = u"Level";
    c->Variable = u"Level";
    r.Columns.push_back(c);
    r.CreateTable();
    r.Database.Close();
    sqlite3* db = nullptr;
    sqlite3_open(plat::MapPath(r.ConnectionString.GetString()).c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    // Six values in the table's order: time, milliseconds, local time, user, a text and Level.
    const std::string insert = "INSERT INTO " + r.QuotedTableName.ToUtf8() + " VALUES (?,?,?,?,?,?)";
    sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr);
    for (int i = 0; i < rows; ++i) {
        // Days since 1 January 1900, two fewer than m_dt gives. The first row is 46021, and each
        // later one is a second further on.
        const double day = COleDateTime(2026, 1, 1, 0, 0, 0).m_dt + i / 86400.0 - 2.0;
        sqlite3_bind_double(st, 1, day);
        sqlite3_bind_int(st, 2, 0);
        sqlite3_bind_double(st, 3, day);
        sqlite3_bind_null(st, 4);
        sqlite3_bind_text(st, 5, "Time On", -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 6, i % 1000);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return slot.get();
}

// A new trend is made for each iteration, so every load starts from empty buffers. These are
// allocated before the measuring starts, so they belong to what was held before and not to the
// cost of the load.
void BM_TrendHistoryPeakMemory(benchmark::State& state) {
    Setup();
    const int rows = int(state.range(0));
    CReport* r = Logger(rows);
    double peakBytes = 0;
    for (auto _ : state) {
        CDrawTrendObj trend(RECT{0, 0, 490, 72});
        trend.SetScreen(&g_screen);
        trend.samples = kSamples;
        trend.logger = r->GetName();
        CTrendObj p;
        p.name = u"Level";
        trend.AddPen(p);
        trend.TimeStamps.assign(trend.samples, SYSTEMTIME{});
        for (CTrendObj& pen : trend.Pens) pen.ResizeValues(trend.samples);
        trend.LinkToDataLogger(FALSE);
        // The argument 1 sets SQLite's high-water mark back to its present use, so that the peak
        // of writing the log doesn't count.
        sqlite3_memory_highwater(1);
        const long long sqliteBefore = sqlite3_memory_used();
        const long long before = g_heap.load();
        // The peak starts from what is held now. If 10 MB are held and the load reaches 12 MB, the
        // figure is 2 MB.
        g_peak.store(before);
        trend.LoadHistory(FALSE);
        const double heap = double(g_peak.load() - before);
        // SQLite takes its memory from malloc and not from operator new, so the counters above
        // miss it and it can be added without counting twice.
        const double engine = double(sqlite3_memory_highwater(0) - sqliteBefore);
        // Overwritten in each iteration, so the counter shows the last one.
        peakBytes = heap + engine;
        // A trend of 3600 samples passes with 3599 valid ones; with fewer, the load was too small
        // for its memory to be compared.
        if (trend.ValidSamples + 1 < kSamples) state.SkipWithError("the trend is not full");
    }
    state.counters["peak_MB"] = peakBytes / (1024.0 * 1024.0);
    state.counters["rows"] = rows;
}
// The row count is passed as the argument and becomes part of the reported name, by which main
// tells the three runs apart.
BENCHMARK(BM_TrendHistoryPeakMemory)
    ->Arg(kLengths[0])
    ->Arg(kLengths[1])
    ->Arg(kLengths[2])
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto peak = [&](int rows) {
        return reporter.Counter("BM_TrendHistoryPeakMemory/" + std::to_string(rows), "peak_MB");
    };
    const double baseline = peak(kLengths[0]);
    // Without a baseline, as when that run was filtered out, nothing is printed, since both lines
    // divide by it.
    if (baseline > 0)
        for (int rows : {kLengths[1], kLengths[2]})
            std::printf("ratio: a trend of %u samples loading from a log of %d rows: %.2f MB at its peak, %.2f "
                        "times the load from a log as long as the trend (baseline, %d rows: %.2f MB)\n",
                        kSamples, rows, peak(rows), peak(rows) / baseline, kLengths[0], baseline);
    // The loggers point to g_project, and that to the variables, so they are released in this
    // order before the folder with their files is deleted.
    g_loggers.clear();
    g_project.Db = nullptr;
    g_variables.reset();
    CoUninitialize();
    plat::SetDataRoot("");
    if (!g_root.empty()) std::filesystem::remove_all(g_root);
    benchmark::Shutdown();
    return 0;
}
