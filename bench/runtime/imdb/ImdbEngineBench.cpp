// Benchmarks of the in-memory database against SQLite in memory, in the
// same process on the same data: inserting data-logger rows, selecting a
// time range with and without an index, GROUP BY with aggregates, and ORDER
// BY. The program prints each ratio from the medians of both sides.
#include "platform/platform.h"

#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/SharedMemory.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "bench/common/TimesReporter.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Imdb and Lite give both engines the same small interface and fill their tables from the same
// CreateText and InsertText, so the data match. The insert benchmarks build a new database per
// iteration; the query benchmarks share one filled database per engine, made on first use ahead of
// the timed loop. Each query's row count is checked, so a wrong count is reported as an error.
// main pairs the benchmarks by name and prints a ratio where both have a time.
constexpr int kRows = 100000;

// Widens byte by byte, which is right for ASCII text alone; the statements here are ASCII.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A data-logger row: a time stamp and ten numbers.
std::string InsertText(const char* table, int i) {
    char buf[512];
    // For i = 123 the row has TS 1230, G 23, V1 74037.5, V2 123.25 and V10 123.0. 7919 shares no
    // factor with 100000, so V1 takes 100,000 different values in scattered order, which leaves
    // ORDER BY real sorting to do; the largest product, 791,892,081, still fits an int.
    std::snprintf(buf, sizeof buf,
                  "INSERT INTO %s (TS, G, V1, V2, V3, V4, V5, V6, V7, V8, V9, V10) VALUES (%d, %d, %d.5, %d.25, 1.0, "
                  "2.0, 3.0, 4.0, 5.0, 6.0, 7.0, %d.0)",
                  table, i * 10, i % 100, (i * 7919) % 100000, i % 1000, i);
    return buf;
}

std::string CreateText(const char* table) {
    return std::string("CREATE TABLE ") + table +
           " (TS INT, G INT, V1 DOUBLE, V2 DOUBLE, V3 DOUBLE, V4 DOUBLE, V5 DOUBLE, V6 DOUBLE, V7 DOUBLE, V8 DOUBLE, "
           "V9 DOUBLE, V10 DOUBLE)";
}

struct Imdb {
    std::unique_ptr<CImdbHandle> db;
    explicit Imdb(int sharedSize = 64 << 20) {
        // Registration and naming happen once per process, however many databases follow. Inside
        // this struct Imdb means the struct itself, so ::Imdb is needed to reach the namespace.
        static bool once = [] {
            ::Imdb::RegisterSqlCompiler();
            ::Imdb::SetSharedMappingName(U16("ImdbBench-" + std::to_string(getpid())).c_str());
            return true;
        }();
        (void)once;
        // The size is set between creating the handle and opening it, so Open finds it in place.
        db = std::make_unique<CImdbHandle>();
        (*db)->m_sharedSize = sharedSize;
        (*db)->Open(nullptr);
    }
    ~Imdb() { (*db)->Close(); }
    bool Exec(const std::string& sql) { return (*db)->ExecSql(U16(sql).c_str()) != 0; }
    // Walks the result to its end to count it, then closes the cursor before the next statement.
    int64_t Drain() {
        int64_t n = 0;
        while ((*db)->FetchNextRow()) ++n;
        (*db)->CloseCursor();
        return n;
    }
    void Fill(const char* table, bool index) {
        Exec(CreateText(table));
        for (int i = 0; i < kRows; ++i) Exec(InsertText(table, i));
        // Indexing after the rows are in spares each insert the upkeep of the index.
        if (index) Exec(std::string("CREATE INDEX ON ") + table + " (TS)");
    }
};

struct Lite {
    sqlite3* db = nullptr;
    // Each :memory: connection is a database of its own, so the insert runs start empty and leave
    // LiteData alone.
    Lite() { sqlite3_open(":memory:", &db); }
    ~Lite() { sqlite3_close(db); }
    void Exec(const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    int64_t Query(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        // Any code but SQLITE_ROW ends the loop, an error included, so a query that fails midway
        // shows as a short count.
        int64_t n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) ++n;
        sqlite3_finalize(st);
        return n;
    }
    void Fill(const char* table, bool index) {
        Exec(CreateText(table));
        // Without one transaction around the rows SQLite would commit after every INSERT.
        Exec("BEGIN");
        for (int i = 0; i < kRows; ++i) Exec(InsertText(table, i));
        Exec("COMMIT");
        if (index) Exec(std::string("CREATE INDEX I_") + table + " ON " + table + " (TS)");
    }
};

// The queries' data, filled once: DL with an index on the time, DLN the same
// rows without one. The engine holds one database a process, so the insert
// benchmark closes this one first and the next query fills it again.
std::unique_ptr<Imdb>& ImdbQueryData() {
    static std::unique_ptr<Imdb> data;
    return data;
}
Imdb& ImdbData() {
    auto& data = ImdbQueryData();
    if (!data) {
        data = std::make_unique<Imdb>(128 << 20);
        data->Fill("DL", true);
        data->Fill("DLN", false);
    }
    return *data;
}
Lite& LiteData() {
    static std::unique_ptr<Lite> data;
    if (!data) {
        data = std::make_unique<Lite>();
        data->Fill("DL", true);
        data->Fill("DLN", false);
    }
    return *data;
}

void BM_InsertImdb(benchmark::State& state) {
    // Does nothing when no query has filled the data yet.
    ImdbQueryData().reset();
    for (auto _ : state) {
        // Creation, opening and closing fall inside the timed loop along with the inserts.
        Imdb e;
        e.Fill("DL", false);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_InsertSqlite(benchmark::State& state) {
    for (auto _ : state) {
        Lite l;
        l.Fill("DL", false);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// TS steps by 10, so the half-open range holds rows 50,000 to 50,999, which makes 1,000.
const char* kRange = "SELECT TS, V1 FROM DL WHERE TS >= 500000 AND TS < 510000";
const char* kRangeNoIndex = "SELECT TS, V1 FROM DLN WHERE TS >= 500000 AND TS < 510000";
// G is i % 100, which makes 100 groups of 1,000 rows.
const char* kGroup = "SELECT G, COUNT(*), SUM(V1), AVG(V2), MAX(V10) FROM DLN GROUP BY G";
const char* kOrder = "SELECT TS, V1 FROM DLN ORDER BY V1";

void QueryImdb(benchmark::State& state, const char* sql, int64_t expected) {
    Imdb& e = ImdbData();
    for (auto _ : state) {
        // The statement goes in as text every time, just as Lite::Query prepares it anew for
        // SQLite.
        e.Exec(sql);
        if (e.Drain() != expected) state.SkipWithError("wrong row count");
    }
}

void QuerySqlite(benchmark::State& state, const char* sql, int64_t expected) {
    Lite& l = LiteData();
    for (auto _ : state) {
        if (l.Query(sql) != expected) state.SkipWithError("wrong row count");
    }
}

void BM_RangeImdb(benchmark::State& s) { QueryImdb(s, kRange, 1000); }
void BM_RangeSqlite(benchmark::State& s) { QuerySqlite(s, kRange, 1000); }
// The same range without an index: the table walk, against SQLite's scan.
void BM_RangeNoIndexImdb(benchmark::State& s) { QueryImdb(s, kRangeNoIndex, 1000); }
void BM_RangeNoIndexSqlite(benchmark::State& s) { QuerySqlite(s, kRangeNoIndex, 1000); }
void BM_GroupImdb(benchmark::State& s) { QueryImdb(s, kGroup, 100); }
void BM_GroupSqlite(benchmark::State& s) { QuerySqlite(s, kGroup, 100); }
void BM_OrderImdb(benchmark::State& s) { QueryImdb(s, kOrder, kRows); }
void BM_OrderSqlite(benchmark::State& s) { QuerySqlite(s, kOrder, kRows); }

}  // namespace

// The fixed count adds /iterations:3 to the reported name; main passes the name without it to
// Find.
BENCHMARK(BM_InsertImdb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RangeImdb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeNoIndexImdb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeNoIndexSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupImdb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderImdb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderSqlite)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const struct {
        const char* ours;
        const char* peer;
        const char* what;
    } pairs[] = {
        {"BM_InsertImdb", "BM_InsertSqlite", "inserting 100000 rows, a statement each,"},
        {"BM_RangeImdb", "BM_RangeSqlite", "a time range of 1000 rows through an index"},
        {"BM_RangeNoIndexImdb", "BM_RangeNoIndexSqlite", "the same range without an index"},
        {"BM_GroupImdb", "BM_GroupSqlite", "GROUP BY with COUNT, SUM, AVG and MAX over 100000 rows"},
        {"BM_OrderImdb", "BM_OrderSqlite", "ORDER BY over 100000 rows"},
    };
    for (const auto& p : pairs) {
        const double ours = benchutil::TimesReporter::Find(reporter.times, p.ours);
        const double peer = benchutil::TimesReporter::Find(reporter.times, p.peer);
        if (ours > 0 && peer > 0)
            std::printf("ratio: %s takes %.2f times SQLite in memory on the same data (peer)\n", p.what, ours / peer);
    }
    benchmark::Shutdown();
    // Closes the database while main still runs, not during the destruction of statics.
    ImdbQueryData().reset();
    return 0;
}
