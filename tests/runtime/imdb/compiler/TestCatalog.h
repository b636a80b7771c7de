// The shared catalog under the analyser tests' names, and a helper that
// analyses one statement and writes the analysed statement as readable text.
#pragma once

#include "runtime/imdb/compiler/ImdbParser.h"
#include "tests/common/FakeImdbCatalog.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace imdbtest {

using Table = testutil::FakeImdbTable;
using Catalog = testutil::FakeImdbCatalog;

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
    CImdbParser& parser() { return *m_parser; }
    ImdbAnalysedStatement& statement() { return *m_statement; }
    // Index of the first token whose text is `text` (the n-th when given).
    ImdbToken& Token(const std::string& text, int nth = 0);

private:
    std::unique_ptr<CImdbParser> m_parser;
    std::unique_ptr<ImdbAnalysedStatement> m_statement;
    std::u16string m_copy;
};

std::string Render(const CImdbParser& parser, const ImdbAnalysedStatement& statement);
std::u16string U16(const std::string& s);
std::string U8(const char16_t* s, int32_t n);

}  // namespace imdbtest
