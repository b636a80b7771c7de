// Rows per second through the data logger writer for 10 loggers of 20
// columns, into SQL Server CE files (SQLite) and into the in-memory database,
// against a bare prepared SQLite insert of the same rows (10 per commit).
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"
#include "platform/win32/PathMap.h"
#include "runtime/app/RuntimeInstall.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/logging/DataLoggerThread.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/Report.h"
#include "tests/common/TestDatabase.h"

#include "bench/common/BenchLoggingProject.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// One iteration writes 10 * 10 = 100 rows, so the 20 iterations registered below write 2000 rows
// per benchmark.
constexpr int kLoggers = 10, kColumns = 20, kRowsPerLogger = 10;

using benchutil::CBenchProject;

std::string Root(const char* what) {
    auto root = std::filesystem::temp_directory_path() / ("dlbench-" + std::to_string(getpid()) + "-" + what);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root.string();
}

// Declares the variables V0 to V19 as XML for the test database. The names must match those
// RunWriter gives to the report columns.
CString Variables() {
    CString text;
    for (int c = 0; c < kColumns; ++c) {
        CString one;
        one.Format(u"<Variable><Name Type=\"8\" AreaType=\"1\">V%d</Name></Variable>", c);
        text += one;
    }
    return text;
}

// Drives the real writer on the calling thread: rows are queued by the loggers and then written by
// direct calls of RunCycle. The data root, the mapping name and the SQL compiler are in place
// before OpenIMDB, and the end of the function undoes the setup in reverse.
void RunWriter(benchmark::State& state, bool inMemory) {
    const std::string root = Root(inMemory ? "mem" : "file");
    plat::SetDataRoot(root);
    GetSettingsProfile().SetSettingsFilePath(u"\\bench.ini");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Imdb::SetSharedMappingName(plat::FromUtf8("dlbench-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    OpenIMDB();
    {
        // The block ends before CloseIMDB, so the loggers, the writer, the project and the test
        // database are destroyed, in that order, while the in-memory database is still open.
        const CString variables = Variables();
        testutil::CTestDatabase db(variables.GetString());
        CBenchProject project(db.db.get());
        CDataLoggerThread writer;
        // The writer is a local object, so it must not delete itself.
        writer.m_bAutoDelete = FALSE;
        writer.RowSleepMs = 0;
        std::vector<std::unique_ptr<CReport>> loggers;
        for (int l = 0; l < kLoggers; ++l) {
            auto r = std::make_unique<CReport>(&project);
            r->Name.Format(u"Log%d", l);
            r->RecordOnTime = false;
            // Apart from the folder name, this flag is the only thing that differs between the two
            // writer benchmarks.
            r->UseRoDuvariDI = inMemory;
            for (int c = 0; c < kColumns; ++c) {
                auto* column = new CReportColumn(r.get());
                column->Variable.Format(u"V%d", c);
                r->Columns.push_back(column);
            }
            // All ten loggers share the one writer, and each gets it before it is started.
            r->SetWriterThread(&writer);
            r->Start();
            loggers.push_back(std::move(r));
        }
        const CString reason = u"Time On";
        // Taken once, so every queued row carries the same time and reading the clock is not part
        // of the measurement.
        SYSTEMTIME now;
        GetLocalTime(&now);
        long long rows = 0;
        for (auto _ : state) {
            // Rows are queued in turn, one for each logger and then the next round, so the
            // loggers' rows arrive interleaved. The loop after it runs cycles until the writer
            // reports neither pending rows nor queued work, so the time covers both queueing and
            // writing.
            for (int i = 0; i < kRowsPerLogger; ++i)
                for (auto& r : loggers) r->QueueDataLoggerEntry(&now, &reason);
            while (writer.PendingRows() > 0 || writer.HasQueuedWork()) writer.RunCycle();
            rows += kLoggers * kRowsPerLogger;
        }
        state.SetItemsProcessed(rows);
        // Done while the loggers, the project and the test database still exist.
        for (auto& r : loggers) r->SetCommandVariablesInUse(FALSE);
    }
    CloseIMDB();
    CoUninitialize();
    plat::SetDataRoot("");
    std::filesystem::remove_all(root);
}

void BM_WriterSqlServerFile(benchmark::State& state) { RunWriter(state, false); }
void BM_WriterInMemory(benchmark::State& state) { RunWriter(state, true); }

// The same rows with one prepared statement per table, ten rows a commit:
// into files for the file writer, into SQLite's own memory databases for the
// in-memory one (a file's syncs are no part of that work).
void BarePreparedSqlite(benchmark::State& state, bool inMemory) {
    const std::string root = Root(inMemory ? "barememory" : "bare");
    // The two vectors run in parallel: index l is one logger's connection and its prepared insert.
    std::vector<sqlite3*> dbs;
    std::vector<sqlite3_stmt*> inserts;
    for (int l = 0; l < kLoggers; ++l) {
        sqlite3* db = nullptr;
        // Each open of :memory: gives a separate database, so there are ten databases in either
        // mode. The temporary path string lives until the call returns, which keeps its c_str()
        // valid.
        sqlite3_open(inMemory ? ":memory:" : (root + "/log" + std::to_string(l) + ".sdf").c_str(), &db);
        std::string create = "CREATE TABLE L (TimeCol datetime, MSecCol smallint, LocalCol datetime, UserCol "
                             "nvarchar(255), ReasonCol nvarchar(255)";
        std::string insert = "INSERT INTO L VALUES (?,?,?,?,?";
        // Columns and placeholders grow together, because the insert names no columns and their
        // counts must agree: 5 fixed ones and 20 values make 25. The closing parenthesis is added
        // where each text is used.
        for (int c = 0; c < kColumns; ++c) {
            create += ", V" + std::to_string(c) + " float";
            insert += ",?";
        }
        sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr);
        dbs.push_back(db);
        inserts.push_back(st);
    }
    long long rows = 0;
    for (auto _ : state) {
        for (int l = 0; l < kLoggers; ++l) {
            // One transaction per logger and iteration holds its ten rows, so an iteration makes
            // ten commits.
            sqlite3_exec(dbs[size_t(l)], "BEGIN", nullptr, nullptr, nullptr);
            for (int i = 0; i < kRowsPerLogger; ++i) {
                sqlite3_stmt* st = inserts[size_t(l)];
                sqlite3_bind_double(st, 1, 46000.5);
                sqlite3_bind_int(st, 2, i);
                sqlite3_bind_double(st, 3, 46000.54);
                sqlite3_bind_text(st, 4, "Op", -1, SQLITE_STATIC);
                sqlite3_bind_text(st, 5, "Time On", -1, SQLITE_STATIC);
                // SQLite numbers parameters from 1 and the fixed columns take 1 to 5, so V0 is
                // parameter 6 and V19 is parameter 25.
                for (int c = 0; c < kColumns; ++c) sqlite3_bind_double(st, 6 + c, 0.0);
                sqlite3_step(st);
                sqlite3_reset(st);
            }
            sqlite3_exec(dbs[size_t(l)], "COMMIT", nullptr, nullptr, nullptr);
        }
        rows += kLoggers * kRowsPerLogger;
    }
    state.SetItemsProcessed(rows);
    for (size_t l = 0; l < dbs.size(); ++l) {
        // Statements go before their connection, which otherwise would not close.
        sqlite3_finalize(inserts[l]);
        sqlite3_close(dbs[l]);
    }
    std::filesystem::remove_all(root);
}

// A fixed iteration count becomes part of the benchmark's name, as in
// BM_WriterSqlServerFile/iterations:20. main looks the times up by that full name, so a changed
// count must be changed there too.
BENCHMARK(BM_WriterSqlServerFile)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WriterInMemory)->Unit(benchmark::kMillisecond)->Iterations(20);
void BM_BarePreparedSqlite(benchmark::State& state) { BarePreparedSqlite(state, false); }
void BM_BarePreparedSqliteInMemory(benchmark::State& state) { BarePreparedSqlite(state, true); }

BENCHMARK(BM_BarePreparedSqlite)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_BarePreparedSqliteInMemory)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // Runs before any benchmark, since the benchmarks use the runtime's own classes.
    InstallRuntimeServices();
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Rows of one iteration, to match the times, which are also per iteration. At 50 ms, for
    // example, 100 / (50 / 1e3) gives 2000 rows per second.
    const double rows = kLoggers * kRowsPerLogger;
    const double file = reporter.times["BM_WriterSqlServerFile/iterations:20"];
    const double mem = reporter.times["BM_WriterInMemory/iterations:20"];
    const double bare = reporter.times["BM_BarePreparedSqlite/iterations:20"];
    const double bareMem = reporter.times["BM_BarePreparedSqliteInMemory/iterations:20"];
    // Both output lines use all four times, so a run filtered to some of the benchmarks prints
    // neither, and no division by zero can occur.
    if (file > 0 && mem > 0 && bare > 0 && bareMem > 0) {
        // Adjusted times are in the benchmarks' unit (milliseconds).
        std::printf("rows per second: writer into SQL Server CE files %.0f, into the in-memory database %.0f; bare "
                    "prepared SQLite insert into files %.0f, into memory %.0f\n",
                    rows / (file / 1e3), rows / (mem / 1e3), rows / (bare / 1e3), rows / (bareMem / 1e3));
        std::printf("ratio: time per row, the file writer %.2f times the bare insert into files (peer), the "
                    "in-memory writer %.2f times the bare insert into SQLite's memory databases (peer)\n",
                    file / bare, mem / bareMem);
    }
    benchmark::Shutdown();
    return 0;
}
