// Tests of the code builder: the program of each statement form (operation
// codes by number, pushed operands as P(...)), the planner's order and
// kinds, the expression check's conversions and errors, and the bounds of
// the program area.
#include "platform/platform.h"

#include "runtime/imdb/compiler/CodeBuilder.h"
#include "runtime/imdb/core/DateTime.h"
#include "tests/runtime/imdb/compiler/TestCatalog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

using imdbtest::U8;

class ImdbBuilder : public ::testing::Test {
protected:
    void SetUp() override {
        imdbtest::AddStandardTables(catalog);
        catalog.Add(u"K", {{u"id", -83}, {u"n", -89}, {u"s", -47}, {u"m", -89}});
        catalog.Find(u"K")->lengths = {0, 0, 10, 0};
        catalog.Find(u"K")->mandatory = {false, false, false, true};
        catalog.Add(u"D", {{u"d", -85}, {u"f", -81}, {u"i", -90}, {u"x", -88}, {u"g", -89}});
        catalog.Find(u"D")->indexKinds = {2, 1, 1, 1, 3};
        program.assign(8192 + 16, 0xDEADBEEF);
    }

    struct Built {
        int ok = 0;
        int32_t error = 0;
        std::string code;
        int32_t write = 0;
        std::vector<void*> tables;
    };

    Built Build(const std::string& sql, size_t capacity = 8192) {
        Built out;
        imdbtest::Result r = analyser.Run(sql);
        if (!r.ok) {
            out.error = r.error;
            return out;
        }
        void* tables[kImdbTableList] = {};
        out.ok = Imdb::BuildCode(&builder, &analyser.statement(), analyser.parser().outCount, program.data(), capacity,
                                 &out.write, tables);
        out.error = builder.error;
        for (void* t : tables)
            if (t) out.tables.push_back(t);
        if (out.ok) out.code = Render();
        return out;
    }

    std::string Operand(ImdbWord w) {
        for (auto& t : catalog.tables)
            if (reinterpret_cast<ImdbWord>(t.get()) == w) return U8(t->name.data(), int32_t(t->name.size()));
        const CImdbParser& p = analyser.parser();
        auto* tok = reinterpret_cast<const ImdbToken*>(w);
        if (tok >= p.tokens && tok < p.tokens + kImdbMaxTokens) {
            switch (tok->type) {
            case ImdbKind::kString: return "'" + U8(tok->text, tok->length) + "'";
            case ImdbKind::kInteger: return std::to_string(tok->integer);
            case ImdbKind::kFloat: {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%gf", tok->real);
                return buf;
            }
            case ImdbKind::kBoolean: return tok->integer ? "true" : "false";
            case ImdbKind::kNull: return tok->integer ? "NOTNULL" : "NULL";
            case ImdbKind::kAllColumns: return "*";
            case ImdbKind::kSubselect: return "sub" + std::to_string(tok->slot);
            case ImdbKind::kCorrelatedSubselect: return "csub" + std::to_string(tok->slot);
            case 63: return "?";
            default: return U8(tok->text, tok->length);
            }
        }
        if (w == 0) return "0";
        return std::to_string(static_cast<intptr_t>(w));
    }

    // Header words as numbers, operations by code, pushes as P(operand).
    std::string Render() {
        std::string out;
        bool header = true;
        for (size_t i = 0; i < program.size() && (i == 0 || program[i] != 0); ++i) {
            if (!out.empty()) out += ' ';
            if (header) {
                out += std::to_string(program[i]);
                header = false;
                continue;
            }
            int32_t code = Imdb::OpcodeOfWord(program[i]);
            if (code == 92) {
                out += "P(" + Operand(program[++i]) + ")";
            } else {
                out += std::to_string(code);
                // After a block's Stop, the next word is the next block's header.
                if (code == 93 && i + 1 < program.size() && program[i + 1] != 0 &&
                    Imdb::OpcodeOfWord(program[i + 1]) < 0)
                    header = true;
            }
        }
        return out;
    }

    imdbtest::Catalog catalog;
    imdbtest::Analyser analyser{catalog};
    CImdbCodeBuilder builder{&catalog};
    std::vector<ImdbWord> program;
};

struct CodeCase {
    const char* sql;
    const char* code;
};

TEST_F(ImdbBuilder, BuildsQueries) {
    const CodeCase cases[] = {
        {"SELECT a, b FROM T", "4 P(T) P(-1) 107 P(b) P(a) 87 93 93 93"},
        {"SELECT DISTINCT a FROM T", "4 P(T) P(-1) 107 P(a) 87 82 93 93 93"},
        {"SELECT TOP 5 a FROM T", "4 P(T) P(-1) 107 P(a) 87 P(5) 231 93 93 93"},
        {"SELECT a + 1 FROM T", "4 P(T) P(-1) 107 113 93 P(a) P(1) 38 93 93 93 93"},
        {"SELECT 1 FROM T", "4 P(T) P(-1) 107 113 93 P(1) 93 93 93 93"},
        {"SELECT DISTINCT a + 1 FROM T", "4 P(T) P(-1) 107 113 93 P(a) P(1) 38 93 P(0) 236 93 93 93"},
        {"SELECT a FROM T ORDER BY a DESC, b", "4 P(T) P(-1) 107 P(a) 87 93 P(b) P(a) 115 93 93 93"},
        // TOP cuts the sorted rows.
        {"SELECT TOP 2 a FROM T ORDER BY a DESC", "4 P(T) P(-1) 107 P(a) 87 93 P(a) 115 P(2) 231 93 93 93"},
        {"SELECT count(*) FROM T", "4 P(T) P(-1) 107 113 93 P(*) 81 93 93 93 93"},
        // Restrictions of one table, in heap order, after the binding.
        {"SELECT a FROM T WHERE a = 1 AND b = 'x'", "4 P(T) P(-1) 107 P(a) P(1) 96 P(b) P('x') 96 P(a) 87 93 93 93"},
        {"SELECT a FROM T WHERE a > 1 AND b LIKE 'x%' AND c BETWEEN 1 AND 2.5",
         "4 P(T) P(-1) 107 P(a) P(1) 98 P(c) P(1f) P(2.5f) 104 P(b) P('x%') 102 P(a) 87 93 93 93"},
        // With OR the condition runs as one scan.
        {"SELECT a FROM T WHERE a = 1 OR b = 'x'",
         "4 P(T) P(-1) 107 106 P(a) P(1) 48 P(b) P('x') 48 44 93 P(a) 87 93 93 93"},
        // A nested OR under AND is one scan range.
        {"SELECT a FROM T WHERE a = 1 AND (b = 'x' OR c < 2)",
         "4 P(T) P(-1) 107 P(a) P(1) 96 106 P(b) P('x') 48 P(c) P(2f) 46 44 93 P(a) 87 93 93 93"},
        // Two columns of one table: a scan.
        {"SELECT a FROM T WHERE a = c", "4 P(T) P(-1) 107 106 P(a) P(c) 48 93 P(a) 87 93 93 93"},
        // The literal goes right, the comparison mirrored.
        {"SELECT a FROM T WHERE 5 < a", "4 P(T) P(-1) 107 P(a) P(5) 98 P(a) 87 93 93 93"},
        {"SELECT a FROM T WHERE 1 = 2", "4 P(T) P(-1) 107 109 P(a) 87 93 93 93"},
        {"SELECT a FROM T WHERE a > ALL (SELECT a FROM U)",
         "4 P(T) P(-1) 107 106 P(a) P(sub1) 31 50 93 P(a) 87 93 93 93 4 P(U) P(-2) 107 P(a) 87 93 93 93"},
        // A value on the left: the quantified set stays on the right, decided
        // per row.
        {"SELECT a FROM T WHERE 20 < ALL (SELECT a FROM U)",
         "4 P(T) P(-1) 107 110 111 P(20) P(sub1) 31 46 93 P(a) 87 93 93 93 4 P(U) P(-2) 107 P(a) 87 93 93 93"},
        {"SELECT a FROM T WHERE 20 >= ANY (SELECT a FROM U)",
         "4 P(T) P(-1) 107 110 111 P(20) P(sub1) 32 49 93 P(a) 87 93 93 93 4 P(U) P(-2) 107 P(a) 87 93 93 93"},
        {"SELECT a FROM T WHERE a + 1 <> SOME (SELECT a FROM U)",
         "4 P(T) P(-1) 107 106 P(a) P(1) 38 P(sub1) 32 51 93 P(a) 87 93 93 93 4 P(U) P(-2) 107 P(a) 87 93 93 93"},
        {"SELECT a FROM T WHERE 1 = 1", "4 P(T) P(-1) 107 P(a) 87 93 93 93"},
        {"SELECT a FROM T WHERE (SELECT max(a) FROM U) > 2",
         "4 P(T) P(-1) 107 110 111 P(sub1) P(2) 50 93 P(a) 87 93 93 93 4 P(U) P(-2) 107 113 93 P(a) 86 93 93 93 93"},
        {"SELECT a FROM T GROUP BY a HAVING count(*) > 1",
         "4 P(T) P(-1) 107 P(a) 114 P(*) 81 P(1) 50 93 P(a) 87 93 93 93"},
        {"SELECT g FROM D GROUP BY g", "4 P(D) P(-1) 107 P(g) 232 P(g) 87 93 93 93"},
        {"SELECT g FROM D WHERE i = 1 GROUP BY g", "4 P(D) P(-1) 107 P(i) P(1) 96 P(g) 88 P(g) 87 93 93 93"},
        {"GRAB TOP 2 a, b FROM T", "4 P(T) P(-1) 107 P(b) P(a) 87 P(2) 231 241 93 93 93"},
        // Joins: an equality join of two tables, then the mixed range.
        {"SELECT T.a FROM T, U WHERE T.a = U.a", "8 P(T) P(-1) P(U) P(-2) 107 108 93 P(a) P(a) 48 93 P(a) 87 93 93 93"},
        {"SELECT T.a FROM T, U WHERE T.a = U.a AND T.c > 1",
         "8 P(T) P(-1) P(U) P(-2) 107 P(c) P(1f) 98 108 93 P(a) P(a) 48 93 P(a) 87 93 93 93"},
        {"SELECT T.a FROM T LEFT JOIN U ON T.a = U.a",
         "8 P(T) P(-1) P(U) P(-2) 107 P(a) P(a) 238 240 P(a) 87 93 93 93"},
    };
    for (const auto& c : cases) {
        Built b = Build(c.sql);
        EXPECT_EQ(b.ok, 1) << c.sql << " error " << b.error;
        EXPECT_EQ(b.code, c.code) << c.sql;
        EXPECT_EQ(b.write, 0) << c.sql;
    }
}

TEST_F(ImdbBuilder, BuildsDataChanges) {
    const CodeCase cases[] = {
        {"DELETE FROM T", "4 P(T) 234 93 93 93"},
        {"DELETE FROM T WHERE a = 1", "4 P(T) P(-1) 107 P(a) P(1) 96 P(T) 89 93 93 93"},
        // A top-level NOT keeps the rest of the condition and its negation.
        {"DELETE FROM T WHERE NOT a = 1 AND b = 'x'",
         "4 P(T) P(-1) 107 P(b) P('x') 96 106 P(a) P(1) 48 45 93 P(T) 89 93 93 93"},
        {"DELETE FROM T WHERE NOT (a = 1 OR b = 'x') AND c > 2",
         "4 P(T) P(-1) 107 P(c) P(2f) 98 106 P(a) P(1) 48 P(b) P('x') 48 44 45 93 P(T) 89 93 93 93"},
        {"DELETE FROM T WHERE b = 'x' OR NOT a = 1",
         "4 P(T) P(-1) 107 106 P(b) P('x') 48 P(a) P(1) 48 45 44 93 P(T) 89 93 93 93"},
        {"UPDATE T SET a = 1, c = c + 1 WHERE b = 'x'",
         "4 P(T) P(-1) 107 P(b) P('x') 96 P(a) P(1) 30 112 P(c) P(c) P(1f) 38 30 93 93 93 93"},
        {"UPDATE T SET a = 1 AND b = 'y'", "4 P(T) P(-1) 107 P(a) P(1) 30 P(b) P('y') 30 90 93 93 93 93"},
        {"UPDATE T SET a = 2 WHERE NOT a = 1", "4 P(T) P(-1) 107 106 P(a) P(1) 48 45 93 P(a) P(2) 30 90 93 93 93 93"},
        {"INSERT INTO T (a, b) VALUES (1, 'x')", "0 P(1) P('x') P(T) 91 93 93 93"},
        {"INSERT INTO T VALUES (1, 'x', 2)", "0 P(1) P('x') P(2f) P(T) 91 93 93 93"},
        // The counter column takes no value.
        {"INSERT INTO K VALUES (1, 'x', 3)", "0 P(1) P('x') P(3) P(K) 91 93 93 93"},
        {"INSERT INTO T SELECT a, d, a FROM U",
         "0 P(T) P(sub1) 116 93 93 93 4 P(U) P(-2) 107 P(a) P(d) P(a) 87 93 93 93"},
        {"LOAD 'x.csv' INTO T", "0 P('x.csv') P(T) 117 93 93 93"},
        {"SAVE T INTO 'x.csv'", "0 P(T) P('x.csv') 118 93 93 93"},
    };
    for (const auto& c : cases) {
        Built b = Build(c.sql);
        EXPECT_EQ(b.ok, 1) << c.sql << " error " << b.error;
        EXPECT_EQ(b.code, c.code) << c.sql;
        EXPECT_EQ(b.write, std::string(c.sql).rfind("SAVE", 0) == 0 ? 0 : 1) << c.sql;
    }
    Built b = Build("INSERT INTO K VALUES (1, 'x', 3)");
    EXPECT_EQ(analyser.Token("1").column, 1);
    EXPECT_EQ(analyser.Token("x").column, 2);
    b = Build("INSERT INTO T SELECT a, d, a FROM U");
    EXPECT_EQ(analyser.Token("T").column, -1);
}

TEST_F(ImdbBuilder, SubselectRunsFromItsOwnBlock) {
    Built b = Build("SELECT a FROM T WHERE a IN (SELECT a FROM U)");
    ASSERT_EQ(b.ok, 1) << b.error;
    EXPECT_EQ(b.code, "4 P(T) P(-1) 107 P(a) P(sub1) 100 P(a) 87 93 93 93 4 P(U) P(-2) 107 P(a) 87 93 93 93");
    ImdbToken& sub = analyser.Token("SELECT", 1);
    size_t second = b.code.substr(0, b.code.find(" 4 P(U)")).size();
    (void)second;
    // The subselect's token points at the second block's header word.
    auto* header = static_cast<ImdbWord*>(sub.table);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(*header, 4u);
    EXPECT_GT(header, program.data());
    EXPECT_EQ(Imdb::OpcodeOfWord(header[-1]), 93);
    // Only the main block's tables are reported for locking.
    ASSERT_EQ(b.tables.size(), 1u);
    EXPECT_EQ(b.tables[0], catalog.Find(u"T"));

    b = Build("SELECT a FROM T WHERE EXISTS (SELECT d FROM U WHERE U.a = T.a)");
    ASSERT_EQ(b.ok, 1) << b.error;
    EXPECT_EQ(b.code.substr(0, 44), "4 P(T) P(-1) 107 110 111 P(csub1) 75 93 P(a)");
}

TEST_F(ImdbBuilder, HashJoinCarriesTheColumnLists) {
    Built b = Build("SELECT T.a FROM T, V WHERE T.a = V.a AND T.c = V.e");
    ASSERT_EQ(b.ok, 1) << b.error;
    EXPECT_EQ(b.code, "8 P(T) P(-1) P(V) P(-2) 107 108 93 P(a) P(a) 48 93 P(a) 87 93 93 93");
    ImdbToken& ta = analyser.Token("a", 1);  // T.a of the condition
    ImdbToken& va = analyser.Token("a", 2);
    EXPECT_TRUE(ta.joinHints & kImdbHashJoinMark);
    EXPECT_EQ(ta.integer, (1 << 8) | 3);  // T.a then T.c, each plus one
    EXPECT_EQ(va.integer, (2 << 8) | 1);  // V.a then V.e

    std::string nine = "SELECT T.a FROM T, V WHERE T.a = V.a";
    for (int i = 0; i < 8; ++i) nine += " AND T.a = V.e";
    EXPECT_EQ(Build(nine).error, 569);
}

TEST_F(ImdbBuilder, CheckConvertsLiteralsToTheColumnType) {
    Built b = Build("SELECT d FROM D WHERE d = '01/02/2005' AND f = 1 AND i = 2.9 AND x = 3");
    ASSERT_EQ(b.ok, 1) << b.error;
    ImdbDateTimeParts parts{};
    parts.year = 2005;
    parts.month = 1;
    parts.day = 2;
    ImdbToken& date = analyser.Token("01/02/2005");
    EXPECT_EQ(date.type, ImdbKind::kInteger);
    EXPECT_EQ(date.integer, Imdb::EncodeDateTime(parts));
    EXPECT_EQ(date.nullType, -85);
    EXPECT_EQ(analyser.Token("1").type, ImdbKind::kBoolean);
    // No integer is 2.9: the test becomes one that no value passes.
    EXPECT_EQ(analyser.Token("2.9").type, ImdbKind::kInteger);
    EXPECT_EQ(analyser.Token("2.9").integer, INT64_MIN);
    EXPECT_EQ(analyser.Token("3").type, ImdbKind::kFloat);

    b = Build("SELECT a FROM T WHERE a = ? AND b = ?");
    ASSERT_EQ(b.ok, 1) << b.error;
    ASSERT_EQ(catalog.arguments.size(), 2u);
    EXPECT_EQ(catalog.arguments[0]->type, ImdbKind::kInteger);
    EXPECT_EQ(catalog.arguments[1]->type, ImdbKind::kString);
}

// A fraction against an integer column takes the integer and the operator
// that select the numeric comparison's rows; the test stays an integer one.
TEST_F(ImdbBuilder, FractionsAgainstIntegerColumnsRoundByTheOperator) {
    const struct {
        const char* condition;
        const char* code;
    } cases[] = {
        {"i < 2.5", "P(i) P(3) 94"},
        {"i <= 2.5", "P(i) P(2) 95"},
        {"i > 2.5", "P(i) P(2) 98"},
        {"i >= 2.5", "P(i) P(3) 97"},
        {"i < -2.5", "P(i) P(-2) 94"},
        {"i <= -2.5", "P(i) P(-3) 95"},
        {"i > -2.5", "P(i) P(-3) 98"},
        {"i >= -2.5", "P(i) P(-2) 97"},
        {"i = 3.0", "P(i) P(3) 96"},
        {"i = 2.5", "P(i) P(-9223372036854775808) 94"},
        {"i <> 2.5", "P(i) P(-9223372036854775808) 97"},
        {"i <> -7.0", "P(i) P(-7) 99"},
        {"2.5 > i", "P(i) P(3) 94"},
        {"-2.5 <= i", "P(i) P(-2) 97"},
        {"2.5 = i", "P(i) P(-9223372036854775808) 94"},
        {"i < 99999999999999999999999.5", "P(i) P(9223372036854775807) 95"},
        {"i >= 99999999999999999999999.5", "P(i) P(9223372036854775807) 98"},
        {"i > -99999999999999999999999.5", "P(i) P(-9223372036854775808) 97"},
        {"i <= -99999999999999999999999.5", "P(i) P(-9223372036854775808) 94"},
        {"i = 99999999999999999999999.5", "P(i) P(-9223372036854775808) 94"},
        {"i BETWEEN 1.5 AND 4.5", "P(i) P(2) P(4) 104"},
        {"i BETWEEN -4.5 AND -1.5", "P(i) P(-4) P(-2) 104"},
        {"i BETWEEN 4.5 AND 1.5", "P(i) P(2) P(4) 104"},
        {"i BETWEEN 2.5 AND 2.7", "P(i) P(-9223372036854775808) P(9223372036854775807) 105"},
        {"i NOT BETWEEN 2.5 AND 2.7", "P(i) P(-9223372036854775808) P(9223372036854775807) 104"},
        {"i NOT BETWEEN 1.5 AND 3", "P(i) P(2) P(3) 105"},
        {"i BETWEEN -99999999999999999999999.5 AND 99999999999999999999999.5",
         "P(i) P(-9223372036854775808) P(9223372036854775807) 104"},
        // A fraction among other values stays a double, which equals no
        // integer at run time.
        {"i IN (1, 2.5, 3.0)", "P(i) P(1) P(2.5f) P(3) 100"},
        {"i NOT IN (2.5, 4)", "P(i) P(2.5f) P(4) 101"},
        {"i IN (2.5, 3.5, 4.5)", "P(i) P(2.5f) P(3.5f) P(4.5f) 100"},
        {"i IN (2.5)", "P(i) P(-9223372036854775808) 94"},
        {"i NOT IN (2.5)", "P(i) P(-9223372036854775808) 97"},
        {"i IN (2.5, 3.5)", "P(i) P(-9223372036854775808) P(9223372036854775807) 105"},
        {"i NOT IN (2.5, 3.5)", "P(i) P(-9223372036854775808) P(9223372036854775807) 104"},
        // Beside a prepared argument (an integer 0 until it is set) each
        // fraction is rounded on its own.
        {"i BETWEEN 2.5 AND ?", "P(i) P(3) P(0) 104"},
        {"i BETWEEN ? AND -2.5", "P(i) P(0) P(-3) 104"},
        {"i IN (?, 2.5)", "P(i) P(0) P(2.5f) 100"},
        {"i IN (?, 2.5, 7)", "P(i) P(0) P(2.5f) P(7) 100"},
        // Floating columns and numbers alone keep the fraction.
        {"x < 2.5", "P(x) P(2.5f) 94"},
    };
    for (const auto& c : cases) {
        Built b = Build(std::string("SELECT d FROM D WHERE ") + c.condition);
        ASSERT_EQ(b.ok, 1) << c.condition << ": " << b.error;
        EXPECT_NE(b.code.find(c.code), std::string::npos) << c.condition << ": " << b.code;
    }
    // 2 < 2.5 is decided as numbers: true, so every row.
    Built b = Build("SELECT d FROM D WHERE 2 < 2.5");
    ASSERT_EQ(b.ok, 1) << b.error;
    EXPECT_EQ(b.code.find(" 109"), std::string::npos) << b.code;
    b = Build("SELECT d FROM D WHERE 2 > 2.5");
    ASSERT_EQ(b.ok, 1) << b.error;
    EXPECT_NE(b.code.find(" 109"), std::string::npos) << b.code;
}

struct ErrorCase {
    const char* sql;
    int32_t error;
};

TEST_F(ImdbBuilder, RefusesIllTypedStatements) {
    const ErrorCase cases[] = {
        // Two constants of kinds that never meet: an invalid constant range.
        {"SELECT a FROM T WHERE 'a' = 1", 533},
        {"SELECT a FROM T WHERE 1 = 1.5", 0},
        {"SELECT a FROM T WHERE 1 = a + 1 OR 'x' = 'x'", 0},
        {"SELECT a FROM T WHERE ? = 5", 535},
        {"SELECT a FROM T WHERE a = 'x'", 507},
        {"SELECT T.a FROM T, U WHERE T.a = U.d", 505},
        {"SELECT T.a FROM T, U WHERE T.b = U.a", 505},
        {"SELECT s FROM K WHERE s = 'abcdefghijk'", 521},
        {"SELECT sum(b) FROM T", 532},
        {"SELECT a * 'x' FROM T", 529},
        {"SELECT f + 1 FROM D", 528},
        {"SELECT a FROM T WHERE count(a) > 1", 539},
        {"SELECT d FROM D WHERE d = '13/45/2005'", 172},
        {"SELECT d FROM D WHERE d = 'soon'", 170},
        {"SELECT a FROM T WHERE b NEAR 'x'", 315},
        {"SELECT d FROM D WHERE d NEAR '01/02/2005'", 0},
        {"SELECT upper(a) FROM T", 515},
        {"SELECT left(b, 'x') FROM T", 513},
        {"GRAB a + 1 FROM T", 309},
        {"SELECT a FROM T GROUP BY a HAVING c > 1", 185},
        {"SELECT a FROM T ORDER BY 'x'", 142},
        {"INSERT INTO T (a, b) VALUES (1)", 517},
        {"INSERT INTO T (a) VALUES (1, 2)", 518},
        {"INSERT INTO T VALUES (1, 'x', 2, 3)", 518},
        {"INSERT INTO K (id, n) VALUES (1, 2)", 520},
        {"INSERT INTO K (n, m) VALUES (1, NULL)", 519},
        {"INSERT INTO K VALUES (1, 'x')", 517},
        {"INSERT INTO T VALUES (1, 2, 3)", 507},
    };
    for (const auto& c : cases) {
        Built b = Build(c.sql);
        EXPECT_EQ(b.ok, c.error == 0 ? 1 : 0) << c.sql;
        EXPECT_EQ(b.error, c.error) << c.sql;
    }
}

TEST_F(ImdbBuilder, ProgramNeverPassesItsArea) {
    // The same statement in areas too small for it: an error, and the words
    // after the area untouched.
    for (size_t capacity : {2u, 5u, 9u, 17u, 30u}) {
        program.assign(64, 0xDEADBEEF);
        Built b = Build("SELECT a, b, c FROM T WHERE a = 1 AND b = 'x' ORDER BY c", capacity);
        EXPECT_EQ(b.ok, 0) << capacity;
        EXPECT_EQ(b.error, 18) << capacity;
        for (size_t i = capacity; i < program.size(); ++i) ASSERT_EQ(program[i], 0xDEADBEEF) << capacity;
    }
    program.assign(64, 0);
    EXPECT_EQ(Build("SELECT a, b, c FROM T WHERE a = 1 AND b = 'x' ORDER BY c", 64).ok, 1);
}

std::string DataPath(const char* relative) {
    const char* root = std::getenv("SHMI_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/" + relative;
}

TEST_F(ImdbBuilder, RuntimeStatementsBuild) {
    std::ifstream in(DataPath("imdb/corpus/runtime-statements.sql"));
    ASSERT_TRUE(in.good());
    catalog.dateOrder = 2;  // as the runtime's connections read the dates they write
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.rfind("--", 0) == 0) continue;
        Built b = Build(line);
        EXPECT_EQ(b.ok, 1) << line << "\nerror " << b.error;
    }
}

}  // namespace
