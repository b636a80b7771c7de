// Statements compiled per second (analysis and code building) for the two
// statements the runtime sends most: a data logger's INSERT and a history
// query over a time range.
#include "platform/platform.h"

#include "runtime/imdb/compiler/CodeBuilder.h"
#include "tests/common/FakeImdbCatalog.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The data logger's table with an index on its time column.
void AddDataLoggerTable(testutil::FakeImdbCatalog& catalog)
{
    catalog.Add(u"DataLogger1", {{u"TimeCol", -86}, {u"MSecCol", -95}, {u"LocalCol", -86}, {u"UserCol", -98},
                                 {u"ReasonCol", -98}, {u"Temperature", -88}, {u"Level", -90}, {u"Label", -98}});
    catalog.Find(u"DataLogger1")->indexKinds = {3};
}

void Compile(benchmark::State& state, const char16_t* sql)
{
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

void BM_DataLoggerInsert(benchmark::State& state)
{
    Compile(state, u"insert into DataLogger1 (TimeCol, MSecCol, LocalCol, UserCol, ReasonCol, Temperature, "
                   u"Level, Label) values ('2026/12/15 07:01:02.345', 345, '2026/12/15 08:01:02.345', 'Admin', "
                   u"'Recording Variable', 21.5, 3, 'ok')");
}
BENCHMARK(BM_DataLoggerInsert);

void BM_HistorySelect(benchmark::State& state)
{
    Compile(state, u"SELECT TimeCol, MSecCol, Temperature FROM DataLogger1 WHERE TimeCol >= '2026/12/15 00:00:00' "
                   u"AND TimeCol <= '2026/12/15 23:59:59' ORDER BY TimeCol DESC, MSecCol");
}
BENCHMARK(BM_HistorySelect);

}  // namespace
