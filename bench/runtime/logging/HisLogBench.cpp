// Historical-log rows per second from 8 producer threads through the writer
// into SQL Server CE files (SQLite) and into the in-memory database, against
// a bare prepared SQLite insert of the same rows (10 per commit); and the
// producers' worst wait for AddEntry while the writer flushes a backlog to
// its overflow file.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"
#include "platform/win32/PathMap.h"
#include "runtime/app/RuntimeInstall.h"
#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/logging/HisLogThread.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

constexpr int kProducers = 8, kRowsPerProducer = 250;
// 8 * 250 = 2000 rows per iteration, kept as a double for the rate calculations in main. The bare
// insert steps through it in tens, so it must stay a multiple of 10.
constexpr double kRows = kProducers * kRowsPerProducer;
// The longest wait over all iterations of BM_ProducerWaitDuringFlush, which main prints. It stays
// 0 if that benchmark does not run.
std::atomic<long long> g_worstWaitNs{0};

// A project whose callbacks do nothing and find no user, so that the times hold the writer's work
// and not a project's.
class CBenchProject : public IHisLogProject {
public:
    void ServeEntry(const CHisLogEntry&) override {}
    void AddSysLogMessage(const CString&, UINT) override {}
    bool FindUserPassword(const CString&, CString&) override { return false; }
};

std::string Root(const char* what) {
    auto root = std::filesystem::temp_directory_path() / ("hlbench-" + std::to_string(getpid()) + "-" + what);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root.string();
}

CHisLogEntry MakeEntry(int producer, int i) {
    // The order matches the tables of BarePreparedSqlite: i % 3 selects the type here and the
    // insert statement there. Entry 4, for example, is EVENT_COM_DRIVER and goes to Drivers.
    static const DWORD kTypes[3] = {EVENT_ALARM_ON, EVENT_COM_DRIVER, EVENT_SYSTEM};
    CHisLogEntry e;
    e.type = kTypes[i % 3];
    e.text.Format(u"Event %d of producer %d", i, producer);
    e.description = u"Tank1";
    e.targets = EVENT_TO_HISTORY;
    e.user = u"Op";
    e.eventNumber = LONG(e.type);
    // Both ids start at 1. uniqueId repeats from one producer to the next, so only together with
    // transactionId does it tell the entries of one Produce call apart.
    e.uniqueId = DWORD(i + 1);
    e.transactionId = DWORD(producer + 1);
    GetLocalTime(&e.time);
    return e;
}

// Producers add entries; returns the worst AddEntry wait in nanoseconds.
long long Produce(CHisLogThread& writer, std::atomic<bool>* stop = nullptr) {
    // Shared by the producer threads through a reference; they are joined before the function
    // returns, so the reference stays valid.
    std::atomic<long long> worst{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            // Without stop a producer adds exactly 250 entries. With stop it adds at least 250 and
            // goes on until the flag is set, so the load lasts as long as the work being measured.
            for (int i = 0; i < kRowsPerProducer || (stop && !stop->load()); ++i) {
                // The entry is built before the clock starts, so only AddEntry counts as waiting
                // time.
                CHisLogEntry e = MakeEntry(p, i);
                const auto start = std::chrono::steady_clock::now();
                writer.AddEntry(std::move(e));
                const long long ns =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                        .count();
                long long seen = worst.load();
                // Raises the shared maximum without a lock. If worst was 500, this thread has 800
                // and another stores 900 first, the exchange fails and reloads seen with 900; 800
                // is no longer larger, so the loop ends and 900 stays.
                while (ns > seen && !worst.compare_exchange_weak(seen, ns)) {}
                // Past the fixed quota the producers only keep up pressure, so they give way to
                // other threads after each entry.
                if (stop && i >= kRowsPerProducer) std::this_thread::yield();
            }
        });
    for (auto& t : threads) t.join();
    return worst.load();
}

// The data root comes first, as the settings file and the databases are named by paths without a
// host folder. The mapping name and the compiler are set before OpenIMDB. Each call needs a
// matching Teardown with the same root.
void Setup(const std::string& root) {
    plat::SetDataRoot(root);
    GetSettingsProfile().SetSettingsFilePath(u"\\bench.ini");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Imdb::SetSharedMappingName(plat::FromUtf8("hlbench-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    OpenIMDB();
}

void Teardown(const std::string& root) {
    // The database is closed before COM is released, and the folder is deleted last, when nothing
    // should be using its files.
    CloseIMDB();
    CoUninitialize();
    plat::SetDataRoot("");
    std::filesystem::remove_all(root);
}

void RunWriter(benchmark::State& state, bool inMemory) {
    const std::string root = Root(inMemory ? "mem" : "file");
    Setup(root);
    {
        // Declared before the writer, which keeps a pointer to it in Document, so the project is
        // destroyed after the writer.
        CBenchProject project;
        CHisLogThread writer;
        writer.m_bAutoDelete = FALSE;
        writer.RowSleepMs = 0;
        writer.Document = &project;
        writer.Settings.UseIMDB = inMemory;
        // The same ten rows per commit as the bare insert, without which the two times would not
        // compare.
        writer.Settings.MaxNumberTrans = 10;
        writer.Settings.LogPath = u"\\";
        // Only the file variant needs a connection string and an existing database file; both are
        // in place before Prepare is called.
        if (!inMemory) {
            writer.Settings.ConnectionString = u"\\Bench_HisLog.sdf";
            CreateSQLCEDatabase(writer.Settings.ConnectionString, CString());
        }
        writer.Prepare();
        long long rows = 0;
        for (auto _ : state) {
            // The producers run while the writer works its queue off.
            std::atomic<bool> done{false};
            std::thread producers([&] {
                Produce(writer);
                // Set only after Produce has joined its threads, so no entry can follow it. The
                // loop below therefore tests done before the pending count: in the other order it
                // could see an empty queue, miss entries added just afterwards, then find done set
                // and stop too early.
                done = true;
            });
            while (!done || writer.PendingEntries() > 0) writer.RunCycle();
            // The thread refers to done, which is local to this iteration, so it must be joined
            // before the iteration ends.
            producers.join();
            rows += static_cast<long long>(kRows);
        }
        state.SetItemsProcessed(rows);
    }
    Teardown(root);
}

void BM_HisLogSqlServerFile(benchmark::State& state) { RunWriter(state, false); }
void BM_HisLogInMemory(benchmark::State& state) { RunWriter(state, true); }

// The same rows with one prepared statement per table, ten rows a commit:
// into a file for the file writer, into SQLite's own memory database for the
// in-memory one (a file's syncs are no part of that work).
void BarePreparedSqlite(benchmark::State& state, bool inMemory) {
    const std::string root = Root(inMemory ? "barememory" : "bare");
    sqlite3* db = nullptr;
    sqlite3_open(inMemory ? ":memory:" : (root + "/bare.sdf").c_str(), &db);
    std::vector<sqlite3_stmt*> inserts;
    // The position in this list is the index used with i % 3 below, so the order must follow
    // kTypes in MakeEntry.
    for (const char* table : {"Alarms", "Drivers", "SysMsgs"}) {
        sqlite3_exec(db,
                     (std::string("CREATE TABLE ") + table +
                      " (TimeCol datetime, MSecCol smallint, LocalCol datetime, UserCol nvarchar(255), EventCol "
                      "nvarchar(24), EvNumCol smallint, EvDescCol nvarchar(255), DescCol nvarchar(255), CommCol "
                      "nvarchar(255), DurCol int, UniID int, TraID int)")
                         .c_str(),
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, (std::string("INSERT INTO ") + table + " VALUES (?,?,?,?,?,?,?,?,?,?,?,?)").c_str(), -1,
                           &st, nullptr);
        inserts.push_back(st);
    }
    long long rows = 0;
    for (auto _ : state) {
        // 2000 rows in blocks of ten make 200 transactions per iteration.
        for (int n = 0; n < int(kRows); n += 10) {
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            for (int i = n; i < n + 10; ++i) {
                // Built inside the timed loop, as the producers build their entries within the
                // writer's time.
                const CHisLogEntry e = MakeEntry(i % kProducers, i);
                sqlite3_stmt* st = inserts[size_t(i % 3)];
                const std::string text = e.text.ToUtf8();
                sqlite3_bind_double(st, 1, 46000.5);
                sqlite3_bind_int(st, 2, e.time.wMilliseconds);
                sqlite3_bind_double(st, 3, 46000.54);
                sqlite3_bind_text(st, 4, "Op", -1, SQLITE_STATIC);
                sqlite3_bind_text(st, 5, "ALARM ON", -1, SQLITE_STATIC);
                sqlite3_bind_int(st, 6, int(e.type));
                // The text is a local string that is gone before the statement's next binding, so
                // SQLITE_TRANSIENT has SQLite take its own copy. The literals need none.
                sqlite3_bind_text(st, 7, text.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 8, "Tank1", -1, SQLITE_STATIC);
                sqlite3_bind_null(st, 9);
                sqlite3_bind_int(st, 10, 0);
                sqlite3_bind_int(st, 11, int(e.uniqueId));
                sqlite3_bind_int(st, 12, int(e.transactionId));
                sqlite3_step(st);
                sqlite3_reset(st);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        rows += static_cast<long long>(kRows);
    }
    state.SetItemsProcessed(rows);
    for (sqlite3_stmt* st : inserts) sqlite3_finalize(st);
    sqlite3_close(db);
    std::filesystem::remove_all(root);
}

// The producers' worst wait while the writer flushes a backlog of 20000
// entries to its overflow file.
void BM_ProducerWaitDuringFlush(benchmark::State& state) {
    const std::string root = Root("flush");
    Setup(root);
    {
        CBenchProject project;
        for (auto _ : state) {
            // Each iteration gets a fresh writer, so entries the producers queued in the last one
            // do not carry over.
            CHisLogThread writer;
            writer.m_bAutoDelete = FALSE;
            writer.RowSleepMs = 0;
            writer.Document = &project;
            writer.Settings.UseIMDB = true;
            writer.Settings.LogPath = u"\\";
            writer.Prepare();
            std::deque<CHisLogEntry> backlog;
            // MakeEntry picks the type by i % 3, so the multiples of 3 make all 20000 entries
            // EVENT_ALARM_ON, the type passed to FlushToFile.
            for (int i = 0; i < 20000; ++i) backlog.push_back(MakeEntry(0, i * 3));
            std::atomic<bool> flushed{false};
            long long worst = 0;
            // worst is a plain variable written by this thread; it is read only after the join,
            // which makes the access safe. The producers start before the flush and run until the
            // flag is set after it, so they are adding entries for its whole length.
            std::thread producers([&] { worst = Produce(writer, &flushed); });
            writer.FlushToFile(EVENT_ALARM_ON, backlog);
            flushed = true;
            producers.join();
            // Keeps the largest value of all iterations. Only the benchmark's own thread writes
            // it, so a separate load and store are enough.
            g_worstWaitNs = std::max(g_worstWaitNs.load(), worst);
            // The overflow file is deleted so that the next iteration starts without the entries
            // of this one.
            std::filesystem::remove(root + "/Alarms.HisLogEx");
        }
    }
    Teardown(root);
}

// The count becomes part of the name, and main looks up the times with the suffix /iterations:5.
// The flush benchmark's count can change freely, as its result reaches main through g_worstWaitNs.
BENCHMARK(BM_HisLogSqlServerFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HisLogInMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_BarePreparedSqlite(benchmark::State& state) { BarePreparedSqlite(state, false); }
void BM_BarePreparedSqliteInMemory(benchmark::State& state) { BarePreparedSqlite(state, true); }

BENCHMARK(BM_BarePreparedSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BarePreparedSqliteInMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProducerWaitDuringFlush)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    InstallRuntimeServices();
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double file = reporter.times["BM_HisLogSqlServerFile/iterations:5"];
    const double mem = reporter.times["BM_HisLogInMemory/iterations:5"];
    const double bare = reporter.times["BM_BarePreparedSqlite/iterations:5"];
    const double bareMem = reporter.times["BM_BarePreparedSqliteInMemory/iterations:5"];
    // The two lines need all four times. With 400 ms per iteration, 2000 / (400 / 1e3) gives 5000
    // rows per second.
    if (file > 0 && mem > 0 && bare > 0 && bareMem > 0) {
        std::printf("rows per second from %d producers: writer into SQL Server CE files %.0f, into the in-memory "
                    "database %.0f; bare prepared SQLite insert into a file %.0f, into memory %.0f\n",
                    kProducers, kRows / (file / 1e3), kRows / (mem / 1e3), kRows / (bare / 1e3),
                    kRows / (bareMem / 1e3));
        std::printf("ratio: time per row, the file writer %.2f times the bare insert into a file (peer), the "
                    "in-memory writer %.2f times the bare insert into SQLite's memory database (peer)\n",
                    file / bare, mem / bareMem);
    }
    // Nanoseconds to milliseconds: 2,500,000 is printed as 2.500.
    std::printf("producers' worst AddEntry wait while a flush of 20000 entries runs: %.3f ms\n",
                double(g_worstWaitNs.load()) / 1e6);
    benchmark::Shutdown();
    return 0;
}
