// Traced value changes per second: 4 traced variables, 250 changes each per
// burst, written by the trace writer into each variable's table of a SQL
// Server CE file (SQLite) and of the in-memory database, against sqlite3
// inserting the same rows (13 columns) with one prepared statement per table
// in one transaction (the peer). The writer's time includes the variable
// writes that make the entries.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"
#include "platform/win32/PathMap.h"
#include "runtime/app/RuntimeInstall.h"
#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/logging/TraceDBThread.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestUpdater.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// One burst is 4 x 250 = 1000 rows. The peer below uses the same two constants, so the printed
// ratio compares equal numbers of rows.
constexpr int kVariables = 4, kChanges = 250;
constexpr double kRows = double(kVariables) * kChanges;

// Project stub for the trace writer: system log messages are dropped, so no logging work enters
// the measured time.
class CBenchTraceProject : public ITraceProject {
public:
    void AddSysLogMessage(const CString&, UINT) override {}
};

// Makes an empty directory for one benchmark. The process id and the tag keep concurrent runs and
// the three benchmarks apart, and remove_all clears what an earlier run may have left under the
// same name. The caller deletes the directory at its end.
std::string Root(const char* what) {
    auto root = std::filesystem::temp_directory_path() / ("tracebench-" + std::to_string(getpid()) + "-" + what);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root.string();
}

// Runs the whole life of a trace writer on the calling thread: set up the environment, change
// traced variables, drain the writer, tear down. The flag picks the in-memory database or the file
// as the target; the rest of the path is the same for both.
void RunTrace(benchmark::State& state, bool inMemory) {
    const std::string root = Root(inMemory ? "mem" : "file");
    // Must come before the paths below that start with a backslash: the ini file is written under
    // root here and then named as \bench.ini.
    plat::SetDataRoot(root);
    // Room for every row of the run: the tables keep all of them, as the
    // file's do (the default 4 MB holds a few bursts).
    if (FILE* ini = std::fopen((root + "/bench.ini").c_str(), "w")) {
        // 536870912 is 512 x 1024 x 1024, that is 512 MB.
        std::fputs("<Settings><General><IMDBMaxHMemory>536870912</IMDBMaxHMemory></General></Settings>\n", ini);
        std::fclose(ini);
    }
    // Set before OpenIMDB, so that the memory limit is in place when the database opens.
    GetSettingsProfile().SetSettingsFilePath(u"\\bench.ini");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The process id in the name keeps two runs at the same time from opening one shared block.
    Imdb::SetSharedMappingName(plat::FromUtf8("tracebench-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    OpenIMDB();
    InstallTraceWriter();
    {
        // This inner scope makes the test database and the writer go away before CloseIMDB is
        // called.
        CString variables;
        for (int i = 0; i < kVariables; ++i) {
            CString one;
            one.Format(u"<Variable><Name Type=\"8\" AreaType=\"1\">V%d</Name></Variable>", i);
            variables += one;
        }
        testutil::CTestDatabase db(variables.GetString());
        std::vector<CDBVariableObj*> traced;
        for (int i = 0; i < kVariables; ++i) {
            CString name;
            name.Format(u"V%d", i);
            CDBVariableObj* v = db[name.GetString()];
            // A variable is prepared for tracing in two steps, the flag on the variable and its
            // entry in the database's trace list. Both are done before Prepare is called.
            v->EnableTrace = true;
            db.db->TraceVariables.AddTail(v);
            traced.push_back(v);
        }
        // Declared before the writer, which keeps a pointer to it, so it is destroyed after the
        // writer.
        CBenchTraceProject project;
        CTraceDBThread trace;
        // The writer lives on the stack, so the thread object must not delete itself.
        trace.m_bAutoDelete = FALSE;
        trace.Database = db.db.get();
        trace.Project = &project;
        trace.RowSleepMs = 0;
        trace.Settings.Trace.UseRoDuvariDI = inMemory ? 1 : 0;
        // One commit per table and burst, as the peer's one transaction.
        trace.Settings.Trace.MaxNumberTrans = kChanges;
        trace.Settings.DataPath = u"\\";
        trace.Settings.ProjectFile = u"\\Bench.hmiprj";
        if (!inMemory) {
            // The file the connection string names is created before Prepare is called.
            trace.Settings.ConnectionString = u"\\Bench_TraceDB.sdf";
            CreateSQLCEDatabase(u"\\Bench_TraceDB.sdf", CString());
        }
        testutil::CTestUpdater changer{u"Operator"};
        // After an error is reported here the measuring loop runs no iterations, but the code
        // behind it still runs and cleans up.
        if (!trace.Prepare()) state.SkipWithError("the trace writer did not prepare");
        // From here on the variables' database knows the writer. The pointer is cleared again
        // after the loop, before the writer on the stack is destroyed.
        db.db->TraceManager = &trace;
        // Carried across bursts, so a write never repeats the value before it. 0.25 is exact in
        // binary: the first burst runs from 0.25 to 62.5, the second starts at 62.75.
        double value = 0;
        long long rows = 0;
        for (auto _ : state) {
            for (int c = 0; c < kChanges; ++c) {
                value += 0.25;
                for (CDBVariableObj* v : traced) {
                    // A VT_R8 variant owns no memory, so it needs no VariantClear.
                    VARIANT x;
                    VariantInit(&x);
                    V_VT(&x) = VT_R8;
                    V_R8(&x) = value;
                    v->SetValue(&x, &changer, FALSE);
                }
            }
            // Writes out the burst inside the measured time. Both counts are summed because an
            // entry may still be pending or already queued. The limit of 100000 cycles turns a
            // writer that makes no progress into a reported error instead of an endless loop.
            for (int i = 0; i < 100000 && trace.PendingEntries() + trace.QueuedEntries() > 0; ++i) trace.RunCycle();
            if (trace.PendingEntries() + trace.QueuedEntries() > 0) {
                state.SkipWithError("entries left unwritten");
                break;
            }
            // Counted after the drain, so a burst that was not fully written adds nothing to the
            // rate.
            rows += static_cast<long long>(kRows);
        }
        state.SetItemsProcessed(rows);
        db.db->TraceManager = nullptr;
    }
    // Taken down in the reverse order of the set-up: the database first, then COM, and the
    // directory last, when its files are no longer in use.
    CloseIMDB();
    CoUninitialize();
    plat::SetDataRoot("");
    std::filesystem::remove_all(root);
}

void BM_TraceWriterSqlServerFile(benchmark::State& state) { RunTrace(state, false); }
void BM_TraceWriterInMemory(benchmark::State& state) { RunTrace(state, true); }

// The same rows, as the writer's tables hold them: a prepared insert per
// table, one transaction per burst.
void BM_SqliteInsertOneTransaction(benchmark::State& state) {
    const std::string root = Root("bare");
    sqlite3* db = nullptr;
    sqlite3_open((root + "/trace.sdf").c_str(), &db);
    std::vector<sqlite3_stmt*> inserts;
    // One table and one prepared statement per variable, kept in the same order. The 13
    // placeholders match the 13 columns.
    for (int t = 0; t < kVariables; ++t) {
        const std::string table = "V" + std::to_string(t);
        sqlite3_exec(db,
                     ("CREATE TABLE " + table +
                      " (TimeCol datetime, MSecCol smallint, LocalCol datetime, UserCol nvarchar(255), ActionCol "
                      "nvarchar(255), BeforeCol float, AfterCol float, ValueCol float, QualityCol nvarchar(24), "
                      "TimeStampCol datetime, TagNameCol nvarchar(255), TagGroupNameCol nvarchar(255), TagDescCol "
                      "nvarchar(255))")
                         .c_str(),
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, ("INSERT INTO " + table + " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)").c_str(), -1, &st,
                           nullptr);
        inserts.push_back(st);
    }
    double value = 0;
    long long rows = 0;
    for (auto _ : state) {
        // Without an explicit transaction SQLite would commit after each insert, and the commits
        // would dominate the time.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int c = 0; c < kChanges; ++c) {
            for (sqlite3_stmt* st : inserts) {
                // SQLITE_STATIC lets SQLite use the text without copying it, which is valid
                // because string literals outlive the statement.
                sqlite3_bind_text(st, 1, "2026-12-17 23:00:00", -1, SQLITE_STATIC);
                sqlite3_bind_int(st, 2, c % 1000);
                sqlite3_bind_text(st, 3, "2026-12-18 00:00:00", -1, SQLITE_STATIC);
                sqlite3_bind_text(st, 4, "Op", -1, SQLITE_STATIC);
                sqlite3_bind_text(st, 5, "Operator", -1, SQLITE_STATIC);
                // Before, after and current value. With value 0.5 the row holds 0.5, 0.75 and
                // 0.75, and the next change starts from 0.75, as a real series of changes would.
                sqlite3_bind_double(st, 6, value);
                sqlite3_bind_double(st, 7, value + 0.25);
                sqlite3_bind_double(st, 8, value + 0.25);
                sqlite3_bind_text(st, 9, "Good", -1, SQLITE_STATIC);
                sqlite3_bind_text(st, 10, "2026-12-18 00:00:00", -1, SQLITE_STATIC);
                sqlite3_bind_text(st, 11, "", -1, SQLITE_STATIC);
                sqlite3_bind_text(st, 12, "", -1, SQLITE_STATIC);
                sqlite3_bind_text(st, 13, "", -1, SQLITE_STATIC);
                if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
                // A statement must be reset before it can be bound and stepped again. The bindings
                // survive the reset, but the next pass sets all 13 anew.
                sqlite3_reset(st);
            }
            value += 0.25;
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        rows += static_cast<long long>(kRows);
    }
    state.SetItemsProcessed(rows);
    // Statements are finalized first, since sqlite3_close refuses to close a connection that still
    // has some open.
    for (sqlite3_stmt* st : inserts) sqlite3_finalize(st);
    sqlite3_close(db);
    std::filesystem::remove_all(root);
}

// The unit matters to main, which divides these times by 1e3 to get seconds.
BENCHMARK(BM_TraceWriterSqlServerFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceWriterInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsertOneTransaction)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    InstallRuntimeServices();
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark left out by a filter reads as 0 here, which is why the times are tested before
    // they are used as divisors.
    auto& t = reporter.times;
    const double file = t["BM_TraceWriterSqlServerFile"], mem = t["BM_TraceWriterInMemory"],
                 bare = t["BM_SqliteInsertOneTransaction"];
    // The times are per burst of 1000 rows, so 2 ms gives 1000 / 0.002 = 500000 changes per
    // second.
    if (bare > 0) {
        // Adjusted times are in the benchmarks' unit (milliseconds).
        std::printf("traced changes per second: into a SQL Server CE file %.0f, into the in-memory database %.0f; "
                    "sqlite3 inserts of the same rows %.0f\n",
                    file > 0 ? kRows / (file / 1e3) : 0.0, mem > 0 ? kRows / (mem / 1e3) : 0.0, kRows / (bare / 1e3));
        std::printf("ratio: %d traced changes take %.2f (file) and %.2f (in-memory) times sqlite3 inserting the same "
                    "rows in one transaction (peer)\n",
                    int(kRows), file / bare, mem / bare);
    }
    benchmark::Shutdown();
    return 0;
}
