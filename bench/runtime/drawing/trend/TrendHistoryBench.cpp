// Loading 1,000,000 logged rows of two columns into a trend, from a SQL
// Server CE file (SQLite) and from the in-memory database, against a bare
// SELECT of the same rows on each engine (every field read once). The file's
// bare SELECT is sqlite3's own, a peer; the in-memory one is our engine's, so
// that figure is the trend's overhead over its engine, not a peer ratio.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"
#include "platform/win32/PathMap.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/Report.h"
#include "tests/common/TestDatabase.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include "bench/common/BenchLoggingProject.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// At one row a second this is a log of about eleven and a half days.
constexpr int kRows = 1000000;

using benchutil::CBenchProject;

// Slot 0 logs to the file, slot 1 to the in-memory database; each is filled on first use.
std::unique_ptr<CReport> g_logger[2];
CBenchProject g_project;
std::string g_root;
std::unique_ptr<testutil::CTestDatabase> g_variables;

// A screen that only names the data folder.
FakeScreen g_screen;

// Dates count in days, so a second is 1/86400. Row 90 falls at 00:01:30 on 1 January, row 86,400
// at midnight on 2 January.
SYSTEMTIME RowTime(int i) {
    COleDateTime t(2026, 1, 1, 0, 0, 0);
    t.m_dt += i / 86400.0;
    SYSTEMTIME st{};
    t.GetAsSystemTime(st);
    return st;
}

// Makes the logger and its million rows once and keeps them, so the trend and the bare SELECT read
// the same table. Setup must have run before, as the variables, the data root and the in-memory
// database are used here.
CReport* Logger(bool inMemory) {
    std::unique_ptr<CReport>& slot = g_logger[inMemory ? 1 : 0];
    if (slot) return slot.get();
    slot = std::make_unique<CReport>(&g_project);
    CReport& r = *slot;
    r.Name = inMemory ? u"MemLine" : u"FileLine";
    r.RecordOnTime = false;
    // This flag decides whether the logger's table lives in the in-memory database or in a file.
    r.UseRoDuvariDI = inMemory;
    for (const char16_t* name : {u"Level", u"Flow"}) {
        auto* c = new CReportColumn(&r);
        c->Name = name;
        c->Variable = name;
        r.Columns.push_back(c);
    }
    // The table has to exist before the inserts. They name no columns, so their seven values must
    // follow its order: time, milliseconds, local time, user, a text, then Level and Flow.
    r.CreateTable();
    if (inMemory) {
        CImdbHandle* h = GetProcessIMDB();
        ImdbStatementGuard guard;
        // A single transaction around the whole fill, as in the file's branch below.
        h->ExecSql(u"BEGIN TRANSACTION");
        for (int i = 0; i < kRows; ++i) {
            const SYSTEMTIME st = RowTime(i);
            CString text;
            // Row 1234 gets the level 234.25 and the flow 2, since 1234 is 16 times 77 plus 2. The
            // file's branch stores the same two values.
            text.Format(u"INSERT INTO %s VALUES ('%04u/%02u/%02u %02u:%02u:%02u', 0, '%04u/%02u/%02u %02u:%02u:%02u', "
                        u"'Op', 'Time', %d.25, %d)",
                        r.QuotedTableName.GetString(), st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                        st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, i % 1000, i % 77);
            // The first failure ends the fill, which avoids a message for each remaining row. The
            // table is then short, and the row checks of the benchmarks report it.
            if (!h->ExecSql(text.GetString())) {
                std::fprintf(stderr, "insert %d failed: %s\n", i, h->GetErrorText(h->GetLastError()).ToUtf8().c_str());
                h->SetLastError(0);
                break;
            }
        }
        h->ExecSql(u"COMMIT");
    } else {
        // The logger's own connection is let go before sqlite3 opens the file for writing.
        r.Database.Close();
        sqlite3* db = nullptr;
        sqlite3_open(plat::MapPath(r.ConnectionString.GetString()).c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        // Compiled once and reused for each row, which spares a million parses.
        sqlite3_prepare_v2(db, "INSERT INTO FileLine VALUES (?,?,?,?,?,?,?)", -1, &st, nullptr);
        for (int i = 0; i < kRows; ++i) {
            // m_dt counts days from 30 December 1899, the file from 1 January 1900, two days
            // later. So 1 January 2026 is 46023 in the first and 46021 in the second, and row
            // 43,200 adds half a day.
            const double day = COleDateTime(2026, 1, 1, 0, 0, 0).m_dt + i / 86400.0 - 2.0;
            sqlite3_bind_double(st, 1, day);
            sqlite3_bind_int(st, 2, 0);
            sqlite3_bind_double(st, 3, day);
            // SQLITE_STATIC tells SQLite not to copy the text. That holds because a literal
            // outlives the statement.
            sqlite3_bind_text(st, 4, "Op", -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 5, "Time", -1, SQLITE_STATIC);
            sqlite3_bind_double(st, 6, i % 1000 + 0.25);
            sqlite3_bind_double(st, 7, i % 77);
            sqlite3_step(st);
            // A statement that has been stepped must be reset before new values can be bound. Old
            // bindings survive a reset, but all seven are overwritten on the next pass.
            sqlite3_reset(st);
        }
        // Finalized before the close, because sqlite3_close refuses a connection that still has
        // open statements.
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    return slot.get();
}

// Does its work only on the first call. The order matters: the settings file is written below the
// data root and named to the profile before OpenIMDB, so that the memory limits in it are known
// when the database starts.
void Setup() {
    if (!g_root.empty()) return;
    g_root = (std::filesystem::temp_directory_path() / ("trendbench-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(g_root);
    std::filesystem::create_directories(g_root + "/data");
    plat::SetDataRoot(g_root);
    {
        // Room for a million rows in the in-memory database.
        FILE* ini = std::fopen((g_root + "/bench.ini").c_str(), "w");
        if (ini) {
            std::fputs(
                "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<Settings><General><IMDBMaxLMemory>268435456"
                "</IMDBMaxLMemory><IMDBMaxHMemory>1073741824</IMDBMaxHMemory></General></Settings>",
                ini);
            std::fclose(ini);
        }
    }
    GetSettingsProfile().SetSettingsFilePath(u"\\bench.ini");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Imdb::SetSharedMappingName(plat::FromUtf8("trendbench-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    OpenIMDB();
    // Float columns, as for double variables.
    g_variables =
        std::make_unique<testutil::CTestDatabase>(u"<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
                                                  u"<Variable><Name Type=\"8\" AreaType=\"1\">Flow</Name></Variable>");
    // Set before any logger is made, since the type of a logged column follows from its variable.
    g_project.Db = g_variables->db.get();
    GetGlobalData().m_bRunning = true;
    g_screen.dataPath = u"\\data\\";
    // The trend asks for its logger by name. Empty slots are passed over, because a run may build
    // only one of the two.
    CDrawTrendObj::SetDataLoggerFinder([](IDrawScreen*, const CString& name) -> CReport* {
        for (auto& r : g_logger)
            if (r && r->GetName() == name) return r.get();
        return nullptr;
    });
}

// The trend is made and linked once, outside the time. Each iteration then loads the complete
// history again into the same buffers.
void LoadTrend(benchmark::State& state, bool inMemory) {
    Setup();
    CReport* r = Logger(inMemory);
    CDrawTrendObj trend(RECT{0, 0, 400, 200});
    trend.SetScreen(&g_screen);
    // One sample more than there are rows, so that the whole log fits and the check below can ask
    // for exactly 1,000,000 valid samples.
    trend.samples = kRows + 1;
    trend.logger = r->GetName();
    for (const char16_t* name : {u"Level", u"Flow"}) {
        CTrendObj p;
        p.name = name;
        trend.AddPen(p);
    }
    // The trend isn't started here, so its buffers are sized by hand. The time stamps and each
    // pen's values need the same length as samples, and must have it before LoadHistory fills
    // them.
    trend.TimeStamps.assign(trend.samples, SYSTEMTIME{});
    for (CTrendObj& p : trend.Pens) p.ResizeValues(trend.samples);
    trend.LinkToDataLogger(FALSE);
    for (auto _ : state) {
        trend.LoadHistory(FALSE);
        if (trend.ValidSamples != DWORD(kRows)) state.SkipWithError("not every row loaded");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

// Each iteration opens its handle or connection anew, so opening and preparing are part of the
// time on both engines.
void BareSelect(benchmark::State& state, bool inMemory) {
    Setup();
    CReport* r = Logger(inMemory);
    double sum = 0;
    for (auto _ : state) {
        int rows = 0;
        if (inMemory) {
            CImdbHandle handle;
            handle.Get()->m_dateOrder = 2;
            const CString statement =
                u"SELECT LocalCol, Level, Flow FROM " + r->QuotedTableName + u" ORDER BY TimeCol DESC";
            handle.ExecSql(statement.GetString());
            // This engine numbers its columns from 1, SQLite from 0, so the indexes here are one
            // higher than in the other branch.
            while (handle.FetchNextRow()) {
                SYSTEMTIME st{};
                handle.GetColumnDateTime(1, st);
                // All three fields go into the sum, so that none of the reads can be left out. Its
                // value has no meaning and differs between the engines, as the time is split into
                // parts here and is a plain number in the file.
                sum += st.wSecond + handle.GetColumnDouble(2) + handle.GetColumnDouble(3);
                ++rows;
            }
        } else {
            sqlite3* db = nullptr;
            sqlite3_open_v2(plat::MapPath(r->ConnectionString.GetString()).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT LocalCol, Level, Flow FROM FileLine ORDER BY TimeCol DESC", -1, &st,
                               nullptr);
            while (sqlite3_step(st) == SQLITE_ROW) {
                sum += sqlite3_column_double(st, 0) + sqlite3_column_double(st, 1) + sqlite3_column_double(st, 2);
                ++rows;
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        // A failed statement also ends up here, with too few rows, so the errors above need no
        // checks of their own.
        if (rows != kRows) state.SkipWithError("not every row read");
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void BM_TrendLoadSqlServerFile(benchmark::State& state) { LoadTrend(state, false); }
void BM_BareSelectSqlServerFile(benchmark::State& state) { BareSelect(state, false); }
void BM_TrendLoadInMemory(benchmark::State& state) { LoadTrend(state, true); }
void BM_BareSelectInMemory(benchmark::State& state) { BareSelect(state, true); }

// Three iterations are fixed because one pass over a million rows is long. The count shows up in
// the reported names.
BENCHMARK(BM_TrendLoadSqlServerFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareSelectSqlServerFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TrendLoadInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareSelectInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The keys must match the reported names to the letter, "/iterations:3" included. Otherwise
    // the time reads as 0 and the comparison is left out.
    const double fileLoad = reporter.times["BM_TrendLoadSqlServerFile/iterations:3"];
    const double fileBare = reporter.times["BM_BareSelectSqlServerFile/iterations:3"];
    const double memLoad = reporter.times["BM_TrendLoadInMemory/iterations:3"];
    const double memBare = reporter.times["BM_BareSelectInMemory/iterations:3"];
    if (fileLoad > 0 && fileBare > 0)
        std::printf("ratio: SQL Server CE file: trend load %.0f ms, %.2f times sqlite3's bare SELECT of the same rows "
                    "(peer, %.0f ms)\n",
                    fileLoad, fileLoad / fileBare, fileBare);
    if (memLoad > 0 && memBare > 0)
        std::printf("overhead: in-memory database: trend load %.0f ms, %.2f times a bare SELECT on the same engine "
                    "(%.0f ms; our engine, not a peer)\n",
                    memLoad, memLoad / memBare, memBare);
    // The loggers go first, as they point to g_project and through it to the variables. The
    // in-memory database is closed after them, and the folder is removed when nothing uses its
    // files.
    for (auto& r : g_logger) r.reset();
    g_project.Db = nullptr;
    g_variables.reset();
    CloseIMDB();
    CoUninitialize();
    plat::SetDataRoot("");
    if (!g_root.empty()) std::filesystem::remove_all(g_root);
    benchmark::Shutdown();
    return 0;
}
