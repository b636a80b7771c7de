// Tests of the statements carried out during analysis (CREATE TABLE, CREATE
// INDEX, DROP TABLE, RENAME TABLE), the runtime's statement corpus, and
// arbitrary input.
#include "platform/platform.h"

#include "runtime/imdb/core/ErrorText.h"
#include "tests/runtime/imdb/compiler/TestCatalog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace {

using imdbtest::Catalog;
using imdbtest::Result;

// Each word of the set holds 64 columns, so column 70 would be bit 6 of word 1.
bool HasColumn(const ImdbColumnSet& set, int c) { return (set[c / 64] >> (c % 64)) & 1; }

TEST(ImdbDefinition, CreateTableRecordsColumnsOffsetsAndKeys) {
    Catalog cat;
    imdbtest::Analyser a(cat);
    Result r = a.Run("CREATE TABLE T (a INT, b CHAR(10) NOT NULL, c TEXT, f BOOL, g FLOAT UNIQUE, "
                     "h INT KEY, UNIQUE (a, b), KEY (c))");
    ASSERT_EQ(r.ok, 1) << r.error << " at " << r.position;
    EXPECT_EQ(a.parser().outCount, 0);  // nothing to build or run
    imdbtest::Table* t = cat.Find(u"t");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->definitions.size(), 6u);
    const auto& d = t->definitions;
    // Columns with a value start at byte 72 and take 8 bytes each here, CHAR(10) and TEXT
    // included. The BOOL between c and g takes none, so g follows c directly: 88 + 8 = 96.
    EXPECT_EQ(d[0].valueOffset, 72);
    EXPECT_EQ(d[1].valueOffset, 80);
    EXPECT_EQ(d[2].valueOffset, 88);
    EXPECT_EQ(d[3].valueOffset, 0);  // booleans live in the row's bit map
    EXPECT_EQ(d[4].valueOffset, 96);
    EXPECT_EQ(d[1].category, 4);
    EXPECT_EQ(d[1].textSize, 10u);
    EXPECT_EQ(d[2].textSize, 0x80000000u);
    EXPECT_TRUE(d[1].mandatory);
    EXPECT_FALSE(d[0].mandatory);
    // A key written on the column itself is kept in the column's index field: 1 for UNIQUE on g, 2
    // for KEY on h. Keys written as separate entries go to composites, even KEY (c) with its
    // single column.
    EXPECT_EQ(d[4].index, 1);
    EXPECT_EQ(d[5].index, 2);
    EXPECT_EQ(d[3].category, 6);
    ASSERT_EQ(t->composites.size(), 2u);
    EXPECT_TRUE(t->composites[0].second);
    EXPECT_TRUE(HasColumn(t->composites[0].first, 0) && HasColumn(t->composites[0].first, 1));
    EXPECT_FALSE(HasColumn(t->composites[0].first, 2));
    EXPECT_FALSE(t->composites[1].second);

    ASSERT_EQ(a.Run("CREATE TABLE SHARED S (b BOOL, n INT, k COUNTER NOT NULL)").ok, 1);
    imdbtest::Table* s = cat.Find(u"S");
    EXPECT_TRUE(s->shared);
    EXPECT_EQ(s->definitions[1].valueOffset, 72);
    EXPECT_EQ(s->definitions[2].category, 2);
    EXPECT_FALSE(s->definitions[2].mandatory);  // NOT NULL means nothing on a counter
}

// The position counts tokens from 0, with brackets and commas as tokens. In CREATE TABLE T (a INT,
// a INT) the second a is token 7.
struct ErrorCase {
    const char* sql;
    int32_t error;
    int32_t position;
};

TEST(ImdbDefinition, RefusedDefinitionsLeaveNoTableBehind) {
    // The case with seven KEY(a) entries passes six of them and fails at the seventh. The entries
    // start at token 6 and each takes five tokens with its comma, so the seventh covers 36 to 40
    // and the error falls on its closing bracket.
    const ErrorCase cases[] = {
        {"CREATE TABLE 'T' (a INT)", 107, 2},
        {"CREATE TABLE X (a INT)", 108, 2},
        {"CREATE TABLE T a INT", 110, 3},
        {"CREATE TABLE T (a INT, a INT)", 109, 7},
        {"CREATE TABLE T (a INT, A INT)", 109, 7},
        {"CREATE TABLE T (x NUMBER)", 113, 5},
        {"CREATE TABLE T (c1 COUNTER, c2 COUNTER)", 70, 8},
        {"CREATE TABLE T (b CHAR 10)", 114, 6},
        {"CREATE TABLE T (b CHAR(x))", 115, 7},
        {"CREATE TABLE T (a INT NOT)", 118, 7},
        {"CREATE TABLE T (f BOOL UNIQUE)", 124, 6},
        {"CREATE TABLE T (a INT, PRIMARY KEY (z))", 120, 10},
        {"CREATE TABLE T (a INT, UNIQUE a)", 114, 8},
        {"CREATE TABLE T (a INT, KEY (a b))", 117, 10},
        {"CREATE TABLE T (1 INT)", 111, 4},
        {"CREATE TABLE T (a INT b INT)", 117, 6},
        {"CREATE TABLE T (a INT, KEY(a), KEY(a), KEY(a), KEY(a), KEY(a), KEY(a), KEY(a))", 166, 40},
        {"CREATE UNIQUE TABLE T (a INT)", 199, 2},
        {"CREATE INDEX T (a)", 197, 2},
        {"CREATE INDEX ON 'X' (a)", 107, 3},
        {"CREATE INDEX ON Y (a)", 127, 3},
        {"CREATE INDEX ON X a", 198, 4},
        {"CREATE INDEX ON X (1)", 111, 5},
        {"CREATE INDEX ON X (z)", 120, 5},
        {"CREATE INDEX ON X (f)", 124, 5},
        {"CREATE INDEX ON X (a b)", 117, 6},
        {"DROP TABLE 1", 107, 2},
        {"DROP TABLE Y", 127, 2},
        {"RENAME TABLE X TO 'Y'", 107, 2},
        {"RENAME TABLE 'X' 'Y'", 311, 3},
        {"RENAME TABLE 'Y' TO 'Z'", 127, 2},
    };
    for (const auto& c : cases) {
        Catalog cat;
        // X gives the statements an existing table to collide with or refer to. An index on its
        // column f gives 124, the same error as UNIQUE on a BOOL.
        cat.Add(u"X", {{u"a", -89}, {u"f", -81}});
        imdbtest::Analyser a(cat);
        Result r = a.Run(c.sql);
        EXPECT_EQ(r.ok, 0) << c.sql;
        EXPECT_EQ(r.error, c.error) << c.sql;
        EXPECT_EQ(r.position, c.position) << c.sql;
        // X must stay the only table, so a definition refused halfway, such as at its second
        // column, may not leave its first part in the catalog.
        EXPECT_EQ(cat.tables.size(), 1u) << c.sql;
        EXPECT_EQ(cat.Find(u"T"), nullptr) << c.sql;
    }
}

TEST(ImdbDefinition, IndexDropAndRename) {
    Catalog cat;
    cat.Add(u"X", {{u"a", -89}, {u"b", -47}, {u"f", -81}});
    cat.tables[0]->shared = true;
    cat.Add(u"L", {{u"a", -89}});
    imdbtest::Analyser a(cat);
    ASSERT_EQ(a.Run("CREATE UNIQUE INDEX  ON X (b)").ok, 1);
    ASSERT_EQ(a.Run("CREATE INDEX ON X (a, b)").ok, 1);
    imdbtest::Table* x = cat.Find(u"X");
    // CREATE INDEX over one column goes to columnIndexes as the pair (column, unique), here column
    // 1 for b. Over several columns it goes to composites.
    ASSERT_EQ(x->columnIndexes.size(), 1u);
    EXPECT_EQ(x->columnIndexes[0], std::make_pair(1, true));
    ASSERT_EQ(x->composites.size(), 1u);
    EXPECT_FALSE(x->composites[0].second);
    EXPECT_TRUE(HasColumn(x->composites[0].first, 0) && HasColumn(x->composites[0].first, 1));

    // A table may be renamed to its own name, but the name of another table gives 108, as creating
    // a table that exists does.
    ASSERT_EQ(a.Run("RENAME TABLE 'X' TO 'X'").ok, 1);
    ASSERT_EQ(a.Run("RENAME TABLE 'X' TO 'Y'").ok, 1);
    EXPECT_NE(cat.Find(u"Y"), nullptr);
    Result r = a.Run("RENAME TABLE 'Y' TO 'L'");
    EXPECT_EQ(r.error, 108);
    // X was marked shared and stays so under its new name Y. This form therefore removes only L,
    // and Y waits for the SHARED form.
    ASSERT_EQ(a.Run("DROP TABLE ALL").ok, 1);
    EXPECT_EQ(cat.Find(u"L"), nullptr);
    EXPECT_NE(cat.Find(u"Y"), nullptr);
    ASSERT_EQ(a.Run("DROP TABLE ALL SHARED").ok, 1);
    EXPECT_TRUE(cat.tables.empty());
}

TEST(ImdbDefinition, DefinitionsWaitForTheTransaction) {
    const ErrorCase cases[] = {
        {"CREATE TABLE T (a INT)", 25, 0}, {"DROP TABLE X", 26, 0},    {"RENAME TABLE 'X' TO 'Y'", 96, 0},
        {"CREATE INDEX ON X (a)", 60, 0},  {"LOAD 'f' INTO X", 73, 0},
    };
    for (const auto& c : cases) {
        Catalog cat;
        cat.Add(u"X", {{u"a", -89}});
        // With a transaction open each of these fails at position 0 with a code of its own,
        // although X exists in the catalog.
        cat.transaction = true;
        imdbtest::Analyser a(cat);
        Result r = a.Run(c.sql);
        EXPECT_EQ(r.error, c.error) << c.sql;
        EXPECT_EQ(r.position, c.position) << c.sql;
        EXPECT_NE(cat.Find(u"X"), nullptr);
    }
    EXPECT_EQ(std::u16string(Imdb::GetErrorText(73)), u"Unknown Error code");
}

std::string DataPath(const char* relative) {
    const char* root = std::getenv("SHMI_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/" + relative;
}

TEST(ImdbCorpus, RuntimeStatementsAnalyse) {
    std::ifstream in(DataPath("imdb/corpus/runtime-statements.sql"));
    ASSERT_TRUE(in.good());
    // One catalog serves the whole corpus, so a table made by one line is there for later lines
    // and the order of the file matters.
    Catalog cat;
    imdbtest::Analyser a(cat);
    std::string line;
    int statements = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line.rfind("--", 0) == 0) continue;
        ++statements;
        Result r = a.Run(line);
        EXPECT_EQ(r.ok, 1) << line << "\nerror " << r.error << " at token " << r.position;
    }
    // A corpus with only blank lines and comments would otherwise pass without testing anything.
    EXPECT_GT(statements, 0);
}

// Any text gives a result or an error code with a text, never a crash, a
// hang or a write outside the statement area (the sanitizers watch).
TEST(ImdbCorpus, ArbitraryTextIsAnErrorNotACrash) {
    std::ifstream in(DataPath("imdb/corpus/runtime-statements.sql"));
    std::vector<std::string> seeds;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line.rfind("--", 0) != 0) seeds.push_back(line);
    seeds.push_back("SELECT a FROM T WHERE a IN (SELECT a FROM U WHERE EXISTS (SELECT e FROM V))");
    seeds.push_back("GRAB a FROM T LEFT JOIN U ON T.a = U.a");
    const char pieces[] = "()[]{},.'=<>*!:+-$/?@%; \t0123456789aZ";
    // The fixed seed makes a build repeat the same texts on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string s = seeds[rng() % seeds.size()];
        int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits && !s.empty(); ++e) {
            // The index stays below the size, as insert() and the direct access need. The empty
            // check in the loop head prevents a modulo by zero after an erase that took
            // everything; erase() itself cuts a length that runs past the end.
            size_t at = rng() % s.size();
            switch (rng() % 4) {
            case 0: s.erase(at, 1 + rng() % 8); break;
            case 1: s.insert(at, 1, pieces[rng() % (sizeof pieces - 1)]); break;
            case 2: s[at] = char(rng() % 256); break;
            default: s.insert(at, s.substr(rng() % s.size(), rng() % 24)); break;
            }
        }
        // A changed text can still create or drop tables, so each round starts from a new catalog.
        Catalog cat;
        imdbtest::AddStandardTables(cat);
        cat.Add(u"DataLogger1", {{u"TimeCol", -86}, {u"Temperature", -88}});
        imdbtest::Analyser a(cat);
        Result r = a.Run(s);
        if (!r.ok) {
            EXPECT_GT(r.error, 0) << s;
            EXPECT_NE(Imdb::GetErrorText(r.error), nullptr);
        }
        EXPECT_LE(a.parser().outCount, kImdbStatementWords);
    }
}

}  // namespace
