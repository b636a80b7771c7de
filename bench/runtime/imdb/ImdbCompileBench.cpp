// Statements compiled per second (analysis and code building) for the two
// statements the runtime sends most: a data logger's INSERT and a history
// query over a time range; against sqlite3_prepare_v2 of the same
// statements on the same table (the peer); prints the ratios.
#include "platform/platform.h"

#include "runtime/imdb/compiler/CodeBuilder.h"
#include "tests/common/FakeImdbCatalog.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "bench/common/TimesReporter.h"

#include <cstdio>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The data logger's table with an index on its time column.
void AddDataLoggerTable(testutil::FakeImdbCatalog& catalog) {
    catalog.Add(u"DataLogger1", {{u"TimeCol", -86},
                                 {u"MSecCol", -95},
                                 {u"LocalCol", -86},
                                 {u"UserCol", -98},
                                 {u"ReasonCol", -98},
                                 {u"Temperature", -88},
                                 {u"Level", -90},
                                 {u"Label", -98}});
    catalog.Find(u"DataLogger1")->indexKinds = {3};
}

void Compile(benchmark::State& state, const char16_t* sql) {
    testutil::FakeImdbCatalog catalog;
    catalog.dateOrder = 2;  // the runtime's connections read year, month, day
    AddDataLoggerTable(catalog);
    auto parser = std::make_unique<CImdbParser>(&catalog);
    auto statement = std::make_unique<ImdbAnalysedStatement>();
    CImdbCodeBuilder builder(&catalog);
    std::vector<ImdbWord> program(Imdb::kProgramAreaWords);
    std::u16string source(sql);
    std::u16string copy;
    for (auto _ : state) {
        // The connection hands over a fresh copy of the text every time.
        copy = source;
        std::memset(static_cast<void*>(statement.get()), 0, sizeof(*statement));
        int32_t code = 0;
        int32_t position = 0;
        int32_t write = 0;
        void* tables[kImdbTableList] = {};
        if (!Imdb::AnalyseSql(parser.get(), statement.get(), copy.data(), copy.size(), &code, &position) ||
            !Imdb::BuildCode(&builder, statement.get(), parser->outCount, program.data(), program.size(), &write,
                             tables)) {
            state.SkipWithError("statement did not compile");
            break;
        }
        benchmark::DoNotOptimize(program.data());
    }
    state.SetItemsProcessed(state.iterations());
}

const char16_t kInsert[] = u"insert into DataLogger1 (TimeCol, MSecCol, LocalCol, UserCol, ReasonCol, Temperature, "
                           u"Level, Label) values ('2026/12/15 07:01:02.345', 345, '2026/12/15 08:01:02.345', 'Admin', "
                           u"'Recording Variable', 21.5, 3, 'ok')";
const char16_t kSelect[] =
    u"SELECT TimeCol, MSecCol, Temperature FROM DataLogger1 WHERE TimeCol >= '2026/12/15 00:00:00' "
    u"AND TimeCol <= '2026/12/15 23:59:59' ORDER BY TimeCol DESC, MSecCol";

void BM_DataLoggerInsert(benchmark::State& state) { Compile(state, kInsert); }
BENCHMARK(BM_DataLoggerInsert);
void BM_HistorySelect(benchmark::State& state) { Compile(state, kSelect); }
BENCHMARK(BM_HistorySelect);

// The peer: sqlite3 parsing and planning the same text into its program on
// a table of the same columns and index.
void Prepare(benchmark::State& state, const char16_t* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE DataLogger1 (TimeCol TEXT, MSecCol INTEGER, LocalCol TEXT, UserCol TEXT, "
                 "ReasonCol TEXT, Temperature REAL, Level INTEGER, Label TEXT);"
                 "CREATE INDEX DataLogger1Time ON DataLogger1 (TimeCol);",
                 nullptr, nullptr, nullptr);
    std::string text;
    for (const char16_t* c = sql; *c; ++c) text += static_cast<char>(*c);
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &statement, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
        benchmark::DoNotOptimize(statement);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}
void BM_SqlitePrepareInsert(benchmark::State& state) { Prepare(state, kInsert); }
BENCHMARK(BM_SqlitePrepareInsert);
void BM_SqlitePrepareSelect(benchmark::State& state) { Prepare(state, kSelect); }
BENCHMARK(BM_SqlitePrepareSelect);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    if (t["BM_SqlitePrepareInsert"] > 0 && t["BM_SqlitePrepareSelect"] > 0)
        std::printf("ratio: compiling the logger's INSERT takes %.2f times sqlite3_prepare_v2 of it (peer); the "
                    "history SELECT %.2f times\n",
                    t["BM_DataLoggerInsert"] / t["BM_SqlitePrepareInsert"],
                    t["BM_HistorySelect"] / t["BM_SqlitePrepareSelect"]);
    benchmark::Shutdown();
    return 0;
}
