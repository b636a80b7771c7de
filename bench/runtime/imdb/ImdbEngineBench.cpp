// Benchmarks of the in-memory database against SQLite in memory, in the
// same process on the same data: inserting data-logger rows, selecting a
// time range through an index, GROUP BY with aggregates, and ORDER BY.
// Each IMDB benchmark prints ratio_vs_sqlite: its time over SQLite's.
#include "platform/platform.h"

#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/SharedMemory.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 100000;

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A data-logger row: a time stamp and ten numbers.
std::string InsertText(int i) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "INSERT INTO DL (TS, G, V1, V2, V3, V4, V5, V6, V7, V8, V9, V10) VALUES (%d, %d, %d.5, %d.25, 1.0, "
                  "2.0, 3.0, 4.0, 5.0, 6.0, 7.0, %d.0)",
                  i * 10, i % 100, (i * 7919) % 100000, i % 1000, i);
    return buf;
}

const char* kCreate = "CREATE TABLE DL (TS INT, G INT, V1 DOUBLE, V2 DOUBLE, V3 DOUBLE, V4 DOUBLE, V5 DOUBLE, "
                      "V6 DOUBLE, V7 DOUBLE, V8 DOUBLE, V9 DOUBLE, V10 DOUBLE)";

struct Imdb {
    std::unique_ptr<CImdbHandle> db;
    Imdb() {
        static bool once = [] {
            ::Imdb::RegisterSqlCompiler();
            ::Imdb::SetSharedMappingName(U16("ImdbBench-" + std::to_string(getpid())).c_str());
            return true;
        }();
        (void)once;
        db = std::make_unique<CImdbHandle>();
        (*db)->m_sharedSize = 64 << 20;
        (*db)->Open(nullptr);
    }
    ~Imdb() { (*db)->Close(); }
    bool Exec(const std::string& sql) { return (*db)->ExecSql(U16(sql).c_str()) != 0; }
    int64_t Drain() {
        int64_t n = 0;
        while ((*db)->FetchNextRow()) ++n;
        (*db)->CloseCursor();
        return n;
    }
    void Fill(bool index) {
        Exec(kCreate);
        for (int i = 0; i < kRows; ++i) Exec(InsertText(i));
        if (index) Exec("CREATE INDEX ON DL (TS)");
    }
};

struct Lite {
    sqlite3* db = nullptr;
    Lite() { sqlite3_open(":memory:", &db); }
    ~Lite() { sqlite3_close(db); }
    void Exec(const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    int64_t Query(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        int64_t n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) ++n;
        sqlite3_finalize(st);
        return n;
    }
    void Fill(bool index) {
        Exec(kCreate);
        Exec("BEGIN");
        for (int i = 0; i < kRows; ++i) Exec(InsertText(i));
        Exec("COMMIT");
        if (index) Exec("CREATE INDEX I ON DL (TS)");
    }
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The SQLite baseline of a fill, in seconds.
double SqliteFillSeconds() {
    auto start = Clock::now();
    Lite l;
    l.Fill(false);
    return Seconds(start);
}

// Each IMDB fill is followed by a SQLite fill (not timed by the benchmark),
// so that both meet the same load of a shared machine.
void BM_InsertImdb(benchmark::State& state) {
    double imdb = 0, lite = 0;
    for (auto _ : state) {
        {
            auto start = Clock::now();
            Imdb e;
            e.Fill(false);
            imdb += Seconds(start);
        }
        state.PauseTiming();
        lite += SqliteFillSeconds();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    if (lite > 0) state.counters["ratio_vs_sqlite"] = imdb / lite;
}

void BM_InsertSqlite(benchmark::State& state) {
    for (auto _ : state) {
        Lite l;
        l.Fill(false);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

const char* kRange = "SELECT TS, V1 FROM DL WHERE TS >= 500000 AND TS < 510000";
const char* kGroup = "SELECT G, COUNT(*), SUM(V1), AVG(V2), MAX(V10) FROM DL GROUP BY G";
const char* kOrder = "SELECT TS, V1 FROM DL ORDER BY V1";

// The IMDB query timed by the benchmark, and the same query on SQLite (the
// named baseline, same data and index) timed alongside for the ratio.
template <bool Index>
void QueryImdb(benchmark::State& state, const char* sql, int64_t expected) {
    Imdb e;
    e.Fill(Index);
    Lite l;
    l.Fill(Index);
    double imdb = 0, lite = 0;
    int64_t liteRuns = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        e.Exec(sql);
        int64_t n = e.Drain();
        imdb += Seconds(start);
        if (n != expected) state.SkipWithError("wrong row count");
        state.PauseTiming();
        start = Clock::now();
        if (l.Query(sql) != expected) state.SkipWithError("wrong SQLite row count");
        lite += Seconds(start);
        ++liteRuns;
        state.ResumeTiming();
    }
    if (liteRuns && lite > 0) state.counters["ratio_vs_sqlite"] = (imdb / double(liteRuns)) / (lite / double(liteRuns));
}

template <bool Index>
void QuerySqlite(benchmark::State& state, const char* sql, int64_t expected) {
    Lite l;
    l.Fill(Index);
    for (auto _ : state) {
        if (l.Query(sql) != expected) state.SkipWithError("wrong row count");
    }
}

void BM_RangeImdb(benchmark::State& s) { QueryImdb<true>(s, kRange, 1000); }
void BM_RangeSqlite(benchmark::State& s) { QuerySqlite<true>(s, kRange, 1000); }
// The same range without an index: the table walk, against SQLite's scan.
void BM_RangeNoIndexImdb(benchmark::State& s) { QueryImdb<false>(s, kRange, 1000); }
void BM_GroupImdb(benchmark::State& s) { QueryImdb<false>(s, kGroup, 100); }
void BM_GroupSqlite(benchmark::State& s) { QuerySqlite<false>(s, kGroup, 100); }
void BM_OrderImdb(benchmark::State& s) { QueryImdb<false>(s, kOrder, kRows); }
void BM_OrderSqlite(benchmark::State& s) { QuerySqlite<false>(s, kOrder, kRows); }

}  // namespace

BENCHMARK(BM_InsertImdb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RangeImdb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeNoIndexImdb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupImdb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderImdb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderSqlite)->Unit(benchmark::kMillisecond);
