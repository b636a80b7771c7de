// A catalog of plain tables for the analyser tests, and a helper that
// analyses one statement and writes the analysed statement as readable text.
#pragma once

#include "runtime/imdb/compiler/ImdbParser.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace imdbtest {

struct Table {
    std::u16string name;
    std::vector<std::pair<std::u16string, int32_t>> columns;  // name, type token
    bool shared = false;
    std::vector<ImdbColumnDefinition> definitions;           // CREATE TABLE only
    std::vector<std::u16string> definitionNames;
    std::vector<std::pair<ImdbColumnSet, bool>> composites;   // CREATE INDEX and key groups
    std::vector<std::pair<int32_t, bool>> columnIndexes;
    std::vector<int32_t> indexKinds;   // by column; missing entries are 1
    std::vector<bool> mandatory;
    std::vector<uint32_t> lengths;
};

class Catalog : public IImdbCatalog {
public:
    // "T(a int, b char)" style set-up: name and (column, type token) pairs.
    void Add(std::u16string name, std::vector<std::pair<std::u16string, int32_t>> columns);
    Table* Find(std::u16string_view name);

    void* FindTable(const char16_t* name, int32_t length) override;
    int32_t FindColumn(void* table, const char16_t* name, int32_t length) override;
    int32_t ColumnCount(void* table) override;
    int32_t ColumnType(void* table, int32_t column) override;
    int32_t ColumnIndexKind(void* table, int32_t column) override;
    bool ColumnMandatory(void* table, int32_t column) override;
    uint32_t ColumnLength(void* table, int32_t column) override;
    int32_t AddPreparedArgument(ImdbCell* argument) override;
    bool TransactionOpen() override { return transaction; }
    char16_t DecimalSeparator() override { return separator; }
    int32_t CreateTable(const ImdbTableDefinition& definition) override;
    int32_t SetColumnIndex(void* table, int32_t column, bool unique) override;
    int32_t AddCompositeIndex(void* table, const ImdbColumnSet& columns, bool unique) override;
    int32_t DropTable(const char16_t* name, int32_t length) override;
    int32_t DropAllLocalTables() override;
    int32_t DropAllSharedTables() override;
    int32_t RenameTable(const char16_t* oldName, int32_t oldLength, const char16_t* newName,
                        int32_t newLength) override;

    std::vector<std::unique_ptr<Table>> tables;
    bool transaction = false;
    std::vector<ImdbCell*> arguments;
    char16_t separator = u'.';
};

// The usual tables: T(a int, b char, c double), U(a int, d text), V(e int, a int).
void AddStandardTables(Catalog& catalog);

struct Result {
    int ok = 0;
    int32_t error = 0;
    int32_t position = 0;
    std::string code;  // the analysed statement as text
};

// Analyses UTF-8 SQL text with a parser over the catalog. The parser and
// the statement copy stay alive in the holder until the next call.
class Analyser {
public:
    explicit Analyser(Catalog& catalog);
    Result Run(const std::string& sql);
    CImdbParser& parser() { return *parser_; }
    ImdbAnalysedStatement& statement() { return *statement_; }
    // Index of the first token whose text is `text` (the n-th when given).
    ImdbToken& Token(const std::string& text, int nth = 0);

private:
    std::unique_ptr<CImdbParser> parser_;
    std::unique_ptr<ImdbAnalysedStatement> statement_;
    std::u16string copy_;
};

std::string Render(const CImdbParser& parser, const ImdbAnalysedStatement& statement);
std::u16string U16(const std::string& s);
std::string U8(const char16_t* s, int32_t n);

}  // namespace imdbtest
