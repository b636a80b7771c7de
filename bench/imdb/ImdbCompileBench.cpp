// Statements compiled per second (analysis and code building) for the two
// statements the runtime sends most: a data logger's INSERT and a history
// query over a time range.
#include "platform/platform.h"

#include "runtime/imdb/compiler/CodeBuilder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct BenchTable {
    std::u16string name;
    std::vector<std::pair<std::u16string, int32_t>> columns;
};

char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool Same(std::u16string_view a, const char16_t* b, int32_t n)
{
    if (a.size() != size_t(n)) return false;
    for (int32_t i = 0; i < n; ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

// The data logger's table with an index on its time column.
class BenchCatalog : public IImdbCatalog {
public:
    BenchCatalog()
    {
        table_.name = u"DataLogger1";
        table_.columns = {{u"TimeCol", -86}, {u"MSecCol", -95}, {u"LocalCol", -86}, {u"UserCol", -98},
                          {u"ReasonCol", -98}, {u"Temperature", -88}, {u"Level", -90}, {u"Label", -98}};
    }
    void* FindTable(const char16_t* name, int32_t length) override
    {
        return Same(table_.name, name, length) ? &table_ : nullptr;
    }
    int32_t FindColumn(void*, const char16_t* name, int32_t length) override
    {
        for (size_t i = 0; i < table_.columns.size(); ++i)
            if (Same(table_.columns[i].first, name, length)) return int32_t(i);
        return -1;
    }
    int32_t ColumnCount(void*) override { return int32_t(table_.columns.size()); }
    int32_t ColumnType(void*, int32_t column) override { return table_.columns[size_t(column)].second; }
    int32_t ColumnIndexKind(void*, int32_t column) override { return column == 0 ? 3 : 1; }
    bool TransactionOpen() override { return false; }
    char16_t DecimalSeparator() override { return u'.'; }
    int32_t CreateTable(const ImdbTableDefinition&) override { return 0; }
    int32_t SetColumnIndex(void*, int32_t, bool) override { return 0; }
    int32_t AddCompositeIndex(void*, const ImdbColumnSet&, bool) override { return 0; }
    int32_t DropTable(const char16_t*, int32_t) override { return 0; }
    int32_t DropAllLocalTables() override { return 0; }
    int32_t DropAllSharedTables() override { return 0; }
    int32_t RenameTable(const char16_t*, int32_t, const char16_t*, int32_t) override { return 0; }

private:
    BenchTable table_;
};

void Compile(benchmark::State& state, const char16_t* sql)
{
    BenchCatalog catalog;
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
