// Tests of the SQL analysers: the analysed statement of every statement form
// (operands by their text, codes by number), name resolution with its
// annotations, and the error number and token position of malformed
// statements.
#include "platform/platform.h"

#include "tests/runtime/imdb/compiler/TestCatalog.h"

#include <gtest/gtest.h>

namespace {

struct CodeCase {
    const char* sql;
    const char* code;
};

class ImdbAnalyser : public ::testing::Test {
protected:
    void SetUp() override { imdbtest::AddStandardTables(catalog); }
    imdbtest::Catalog catalog;
    imdbtest::Analyser analyser{catalog};
};

TEST_F(ImdbAnalyser, WritesQueriesInBlockForm) {
    const CodeCase cases[] = {
        {"SELECT a FROM T", "4 502 T 503 508 a 87 509 93"},
        {"select * from T where a = 1", "4 500 a 1 48 501 502 T 503 508 * 87 509 93"},
        // AND and OR group from the left without precedence.
        {"SELECT a FROM T WHERE a = 1 OR b = 'x' AND c > 2.5",
         "4 500 a 1 48 b 'x' 48 44 c 2.5f 50 43 501 502 T 503 508 a 87 509 93"},
        {"SELECT a FROM T WHERE a IN (1, 2 'x')", "4 500 a 1 2 'x' 70 501 502 T 503 508 a 87 509 93"},
        {"SELECT a FROM T WHERE a NOT IN (?)", "4 500 a ? 71 501 502 T 503 508 a 87 509 93"},
        {"SELECT a FROM T WHERE b LIKE 'x%' AND b NOT LIKE '%y'",
         "4 500 b 'x%' 72 b '%y' 73 43 501 502 T 503 508 a 87 509 93"},
        {"SELECT a FROM T WHERE a BETWEEN 1 AND 5 OR a NOT BETWEEN -3 AND ?",
         "4 500 a 1 5 77 a -3 ? 80 44 501 502 T 503 508 a 87 509 93"},
        {"SELECT a FROM T WHERE b NEAR 'x'", "4 500 b 'x' 74 501 502 T 503 508 a 87 509 93"},
        {"SELECT a FROM T WHERE a IS NULL OR c IS NOT NULL",
         "4 500 a NULL 48 c NOTNULL 48 44 501 502 T 503 508 a 87 509 93"},
        {"SELECT a FROM T WHERE NOT (a = 1)", "4 500 a 1 48 45 501 502 T 503 508 a 87 509 93"},
        {"SELECT a FROM T WHERE a < b < c", "4 500 a b 46 c 46 501 502 T 503 508 a 87 509 93"},
        {"SELECT a FROM T WHERE (a + 1) * 2 >= c", "4 500 a 1 38 2 40 c 49 501 502 T 503 508 a 87 509 93"},
        {"SELECT a + c * 2 - 1, upper(b), left(b, 2) FROM T",
         "4 502 T 503 508 a c 2 40 38 1 39 87 b 3 87 b 2 7 87 509 93"},
        {"SELECT count(*), sum(a), max(c) FROM T", "4 502 T 503 508 * 81 87 a 84 87 c 86 87 509 93"},
        {"SELECT DISTINCT TOP 10 PERCENT a FROM T", "4 502 T 503 508 82 231 10f a 87 509 93"},
        {"SELECT TOP 5 a AS x, b y FROM T ORDER BY a DESC, 2 ASC, c",
         "4 502 T 503 508 231 5 a 87 b 87 509 510 a 519 2 518 c 518 511 93"},
        {"SELECT a, count(b) FROM T WHERE c > 0 GROUP BY a HAVING count(b) > 1 ORDER BY a",
         "4 500 c 0 50 501 502 T 503 504 a 505 506 b 81 1 50 507 508 a 87 b 81 87 509 510 a 518 511 93"},
        // An aggregate written in WHERE marks its column instead of a call.
        {"SELECT b FROM T WHERE count(a) > 1", "4 500 a 1 50 501 502 T 503 508 b 87 509 93"},
        {"SELECT t.a, u.d FROM T t, U AS u WHERE t.a = u.a", "8 500 a a 48 501 502 t u 503 508 a 87 d 87 509 93"},
        {"SELECT x.a FROM T x, U y WHERE x.a = y.a", "8 500 a a 48 501 502 x y 503 508 a 87 509 93"},
        {"SELECT T.* FROM T, U", "8 502 T U 503 508 * 87 509 93"},
        {"SELECT T.a FROM T LEFT OUTER JOIN U ON T.a = U.a", "8 566 a a 60 237 567 502 T U 503 508 a 87 509 93"},
        {"SELECT T.a FROM T RIGHT JOIN U ON T.a < U.a", "8 566 a a 52 237 567 502 T U 503 508 a 87 509 93"},
        {"SELECT T.a FROM T FULL JOIN U ON T.a <> U.a", "8 566 a a 69 237 567 502 T U 503 508 a 87 509 93"},
        // The table written first is kept by LEFT (the joined one by RIGHT)
        // whichever column the comparison names first: the star moves to it.
        {"SELECT T.a FROM T LEFT JOIN U ON U.a = T.a", "8 566 a a 54 237 567 502 T U 503 508 a 87 509 93"},
        {"SELECT T.a FROM T RIGHT JOIN U ON U.a < T.a", "8 566 a a 58 237 567 502 T U 503 508 a 87 509 93"},
        {"SELECT x.a FROM T x LEFT JOIN T y ON y.a = x.a", "8 566 a a 54 237 567 502 x y 503 508 a 87 509 93"},
        {"SELECT x.a FROM T x LEFT JOIN T y ON x.a = y.a", "8 566 a a 60 237 567 502 x y 503 508 a 87 509 93"},
        {"SELECT T.a FROM T JOIN U ON T.a = U.a JOIN V ON U.a = V.e WHERE T.b = 'x'",
         "12 500 b 'x' 48 501 566 a a 48 237 a e 48 237 567 502 T U V 503 508 a 87 509 93"},
        {"SELECT T.b FROM T CROSS JOIN U", "8 502 T U 503 508 b 87 509 93"},
        {"SELECT a FROM T FOR UPDATE", "4 502 T 503 523 a 87 509 93"},
        {"GRAB TOP 3 a, b FROM T WHERE a > 1 ORDER BY b",
         "4 500 a 1 50 501 502 T 503 568 231 3 a 87 b 87 569 510 b 518 511 93"},
    };
    for (const auto& c : cases) {
        imdbtest::Result r = analyser.Run(c.sql);
        EXPECT_EQ(r.ok, 1) << c.sql << " error " << r.error << " at " << r.position;
        EXPECT_EQ(r.code, c.code) << c.sql;
    }
}

TEST_F(ImdbAnalyser, AppendsSubselectBlocksInRegistrationOrder) {
    const CodeCase cases[] = {
        {"SELECT a FROM T WHERE a IN (SELECT a FROM U)",
         "4 500 a sub1 70 501 502 T 503 508 a 87 509 93 4 502 U 503 508 a 87 509 93"},
        {"SELECT a FROM T WHERE EXISTS (SELECT d FROM U WHERE U.a = T.a)",
         "4 500 csub1 75 501 502 T 503 508 a 87 509 93 4 500 a a 48 501 502 U 503 508 d 87 509 93"},
        {"SELECT a FROM T WHERE NOT EXISTS (SELECT d FROM U) AND a = ANY (SELECT e FROM V)",
         "4 500 sub1 76 a sub2 32 48 43 501 502 T 503 508 a 87 509 93 "
         "4 502 U 503 508 d 87 509 93 4 502 V 503 508 e 87 509 93"},
        {"SELECT a FROM T WHERE a > ALL (SELECT e FROM V WHERE e IN (SELECT a FROM U))",
         "4 500 a sub1 31 50 501 502 T 503 508 a 87 509 93 "
         "4 500 e sub2 70 501 502 V 503 508 e 87 509 93 4 502 U 503 508 a 87 509 93"},
        {"SELECT a FROM T WHERE a = (SELECT max(a) FROM U)",
         "4 500 a sub1 48 501 502 T 503 508 a 87 509 93 4 502 U 503 508 a 86 87 509 93"},
        {"INSERT INTO T SELECT * FROM U", "0 516 T 91 sub1 520 517 93 4 502 U 503 508 * 87 509 93"},
    };
    for (const auto& c : cases) {
        imdbtest::Result r = analyser.Run(c.sql);
        EXPECT_EQ(r.ok, 1) << c.sql << " error " << r.error << " at " << r.position;
        EXPECT_EQ(r.code, c.code) << c.sql;
    }
}

TEST_F(ImdbAnalyser, WritesDataStatements) {
    const CodeCase cases[] = {
        {"DELETE FROM T", "4 512 T 513 93"},
        {"DELETE FROM T WHERE a = 1 AND (b = 'x' OR c < 2)", "4 500 a 1 48 b 'x' 48 c 2 46 44 43 501 512 T 513 93"},
        // NOT before a relation negates exactly that relation; the rest of
        // the condition stays.
        {"DELETE FROM T WHERE NOT a = 1", "4 500 a 1 48 45 501 512 T 513 93"},
        {"DELETE FROM T WHERE NOT a = 1 AND b = 'x'", "4 500 a 1 48 45 b 'x' 48 43 501 512 T 513 93"},
        {"DELETE FROM T WHERE b = 'x' OR NOT a IN (1, 2)", "4 500 b 'x' 48 a 1 2 70 45 44 501 512 T 513 93"},
        {"DELETE FROM T WHERE NOT (a = 1) AND b = 'x'", "4 500 a 1 48 45 b 'x' 48 43 501 512 T 513 93"},
        // A name alone tests for a value.
        {"DELETE FROM T WHERE b", "4 500 b NOTNULL 48 501 512 T 513 93"},
        {"DELETE FROM T WHERE NOT b AND a = 2", "4 500 b NULL 48 a 2 48 43 501 512 T 513 93"},
        {"DELETE FROM T t WHERE t.a = 1", "4 500 a 1 48 501 512 t 513 93"},
        {"DELETE FROM T WHERE (b)", "4 500 b NOTNULL 48 501 512 T 513 93"},
        {"UPDATE T SET a = 1 AND b = 'x' WHERE c > 2", "4 500 c 2 50 501 502 T 503 514 a 1 48 b 'x' 48 515 93"},
        {"UPDATE T SET a = a + 1, c = ? WHERE NOT b = 'x'",
         "4 500 b 'x' 48 45 501 502 T 503 514 a a 1 38 48 c ? 48 515 93"},
        {"UPDATE T SET b = upper(b)", "4 502 T 503 514 b b 3 48 515 93"},
        {"INSERT INTO T (a, b) VALUES (1, 'x')", "0 516 T a b 91 1 'x' 522 517 93"},
        {"insert into T values (?, NULL, -2.5, true)", "0 516 T 91 ? NULL -2.5f true 522 517 93"},
        {"LOAD SHARED 'a.csv', 'b.csv' INTO T", "0 524 'a.csv' 'b.csv' T 117 528 93"},
        {"SAVE T INTO 'x.csv'", "0 525 T 'x.csv' 118 528 93"},
        {"SAVE 'T' INTO 'x.csv'", "0 525 'T' 'x.csv' 118 528 93"},
    };
    for (const auto& c : cases) {
        imdbtest::Result r = analyser.Run(c.sql);
        EXPECT_EQ(r.ok, 1) << c.sql << " error " << r.error << " at " << r.position;
        EXPECT_EQ(r.code, c.code) << c.sql;
    }
}

TEST_F(ImdbAnalyser, AnnotatesResolvedNames) {
    ASSERT_EQ(analyser.Run("SELECT c, V.a FROM T, V WHERE e = 1").ok, 1);
    ImdbToken& c = analyser.Token("c");
    EXPECT_EQ(c.column, 2);
    EXPECT_EQ(c.nullType, -87);
    EXPECT_EQ(c.slot, 1);  // T is the second table from the last
    EXPECT_EQ(c.table, catalog.Find(u"T"));
    ImdbToken& va = analyser.Token("a");
    EXPECT_EQ(va.column, 1);
    EXPECT_EQ(va.slot, 0);
    ImdbToken& t = analyser.Token("T");
    EXPECT_TRUE(t.joinHints & ImdbFlag::kTable);
    EXPECT_EQ(t.slot, -1);  // binding numbers count down from -1
    EXPECT_EQ(analyser.Token("V", 1).slot, -2);

    // The outer reference of a correlated subselect carries the binding.
    ASSERT_EQ(analyser.Run("SELECT a FROM T WHERE a IN (SELECT e FROM V WHERE V.a = T.c)").ok, 1);
    ImdbToken& tc = analyser.Token("c");
    EXPECT_EQ(tc.slot, -1);
    ImdbToken& sub = analyser.Token("SELECT", 1);
    EXPECT_EQ(sub.type, ImdbKind::kCorrelatedSubselect);
    EXPECT_EQ(sub.slot, 1);
    EXPECT_TRUE(sub.joinHints & ImdbFlag::kCorrelated);

    // Inner tables hide outer ones for a name alone.
    ASSERT_EQ(analyser.Run("SELECT a FROM T WHERE a IN (SELECT a FROM U WHERE a > 1)").ok, 1);
    EXPECT_EQ(analyser.Token("a", 3).table, catalog.Find(u"U"));
    EXPECT_EQ(analyser.Token("SELECT", 1).type, ImdbKind::kSubselect);

    ASSERT_EQ(analyser.Run("SELECT b FROM T WHERE count(DISTINCT a) > 1").ok, 1);
    EXPECT_EQ(analyser.Token("a").joinHints & ImdbFlag::kAggregates, ImdbFlag::kCount | ImdbFlag::kDistinct);
}

struct ErrorCase {
    const char* sql;
    int32_t error;
    int32_t position;
};

TEST_F(ImdbAnalyser, ReportsMalformedStatements) {
    const ErrorCase cases[] = {
        {"SELEKT a FROM T", 137, 0},
        {"CREATE VIEW x", 125, 1},
        {"DROP INDEX x", 126, 1},
        {"RENAME COLUMN x", 310, 1},
        {"SELECT 1", 138, 2},
        {"SELECT a FROM X", 127, 3},
        {"SELECT a FROM T t WHERE T.a = 1", 131, 6},
        {"SELECT a FROM T, U", 132, 1},
        {"SELECT b FROM T, U WHERE a = 1", 132, 7},
        {"SELECT x FROM T", 133, 1},
        {"SELECT a FROM T WHERE T.x = 1", 133, 7},
        {"SELECT a FROM T, T", 129, 5},
        {"SELECT a FROM T U", 130, 4},
        {"SELECT a AS FROM T", 134, 3},
        {"SELECT T. FROM T", 190, 3},
        {"SELECT a FROM 'T'", 128, 3},
        {"SELECT a FROM T ORDER a", 139, 0},
        {"SELECT a FROM T GROUP a", 140, 0},
        {"SELECT a FROM T HAVING a = 1", 141, 0},
        {"SELECT a FROM T ORDER BY 'x'", 142, 6},
        {"SELECT a FROM T GROUP BY 1", 145, 6},
        {"SELECT a FROM T FOR 1", 194, 4},
        {"SELECT a FROM T ORDER BY a FOR UPDATE", 195, 0},
        {"SELECT d FROM T, U FOR UPDATE", 196, 0},
        {"SELECT TOP 'x' a FROM T", 294, 2},
        {"SELECT b FROM T NATURAL JOIN U", 302, 4},
        {"SELECT b FROM T UNION JOIN U", 297, 4},
        {"SELECT b FROM T JOIN U ON T.a = U.a USING", 298, 14},
        {"SELECT b FROM T JOIN U WHERE b = 'x'", 303, 4},
        {"SELECT b FROM T CROSS JOIN U ON T.a = U.a", 300, 11},
        {"SELECT b FROM T JOIN U ON T.a == U.a", 301, 10},
        {"SELECT b FROM T, U ON T.a = U.a", 299, 10},
        {"SELECT b FROM T WHERE 'x' = b", 0, 0},
        {"GRAB a FROM T GROUP BY a", 307, 4},
        {"GRAB a FROM T FOR UPDATE", 308, 4},
        {"SELECT a FROM T WHERE a = 1 AND", 147, 9},
        {"SELECT a FROM T WHERE a IN 1", 152, 7},
        {"SELECT a FROM T WHERE a IN (b)", 148, 8},
        {"SELECT a FROM T WHERE b LIKE 1", 192, 7},
        {"SELECT a FROM T WHERE a BETWEEN 1 5", 149, 8},
        {"SELECT a FROM T WHERE a BETWEEN b AND 1", 169, 7},
        {"SELECT a FROM T WHERE b NEAR 1", 313, 7},
        {"SELECT a FROM T WHERE a = NOT ANY (SELECT a FROM U)", 191, 8},
        {"SELECT a FROM T WHERE EXISTS a", 151, 6},
        // What stands after a condition continues it or opens a clause: a
        // missing AND is no shorter condition.
        {"SELECT a FROM T WHERE a = 1 b", 146, 8},
        {"SELECT a FROM T WHERE a = 1 b = 2 ORDER BY a", 146, 8},
        {"SELECT a FROM T WHERE a = 1 ORDER BY a", 0, 0},
        {"DELETE FROM T WHERE a = 1 (b = 2)", 146, 7},
        {"SELECT b FROM T JOIN U ON T.a U.a", 303, 4},
        {"SELECT a FROM T WHERE a AND b = 1", 296, 6},
        {"SELECT a FROM T WHERE 1 AND b = 1", 232, 6},
        {"SELECT a FROM T WHERE (a = 1 b = 2)", 146, 9},
        {"SELECT upper b FROM T", 143, 2},
        {"SELECT b FROM T WHERE sum(max(a)) > 1", 234, 9},
        {"DELETE", 138, 1},
        {"DELETE FROM T WHERE", 147, 4},
        {"DELETE FROM T a = 1", 154, 3},
        {"UPDATE T a = 1", 155, 5},
        {"UPDATE X SET a = 1", 127, 1},
        {"UPDATE T SET 1 = 2", 156, 3},
        {"UPDATE T SET a 1", 157, 4},
        {"UPDATE T SET a =", 158, 5},
        {"UPDATE T SET a = b = 1", 156, 6},
        {"INSERT VALUES (1)", 159, 5},
        {"INSERT INTO T (a, x) VALUES (1, 2)", 133, 6},
        {"INSERT INTO T (a, 1) VALUES (1)", 163, 6},
        {"INSERT INTO T a VALUES (1)", 162, 3},
        {"INSERT INTO T (a)", 160, 6},
        {"INSERT INTO T VALUES 1", 164, 4},
        {"INSERT INTO T VALUES (1, +)", 147, 7},
        {"INSERT INTO 'T' VALUES (1)", 128, 2},
        {"LOAD 'a'", 116, 0},
        {"LOAD 'a' T", 201, 2},
        {"LOAD x INTO T", 201, 1},
        {"LOAD 'a' INTO 'T'", 48, 0},
        {"LOAD 'a' INTO X", 127, 3},
        {"SAVE 1 INTO 'x'", 52, 0},
        {"SAVE X INTO 'x'", 127, 1},
        {"SAVE T 'x'", 203, 0},
        {"SAVE T INTO x", 202, 3},
    };
    for (const auto& c : cases) {
        imdbtest::Result r = analyser.Run(c.sql);
        EXPECT_EQ(r.ok, c.error == 0 ? 1 : 0) << c.sql;
        EXPECT_EQ(r.error, c.error) << c.sql;
        EXPECT_EQ(r.position, c.position) << c.sql;
    }
}

TEST_F(ImdbAnalyser, EnforcesStatementLimits) {
    // Values side by side need no commas; 200 of them fit.
    EXPECT_EQ(analyser
                  .Run("SELECT a FROM T WHERE a IN (" +
                       std::string(400, ' ').replace(0, 400,
                                                     [] {
                                                         std::string v;
                                                         for (int i = 0; i < 200; ++i) v += "1 ";
                                                         return v;
                                                     }()) +
                       ")")
                  .ok,
              1);
    imdbtest::Result r;
    std::string subs;
    for (int i = 0; i < 17; ++i) subs += (i ? " OR " : "") + std::string("EXISTS (SELECT d FROM U)");
    r = analyser.Run("SELECT a FROM T WHERE " + subs);
    EXPECT_EQ(r.error, 19);
    subs = subs.substr(0, subs.rfind(" OR "));
    EXPECT_EQ(analyser.Run("SELECT a FROM T WHERE " + subs).ok, 1);

    std::string tables;
    for (int i = 1; i <= 31; ++i) tables += (i > 1 ? ", T x" : "T x") + std::to_string(i);
    EXPECT_EQ(analyser.Run("SELECT x1.a FROM " + tables).ok, 1);
    r = analyser.Run("SELECT x1.a FROM " + tables + ", T x32");
    EXPECT_EQ(r.error, 136);
    EXPECT_EQ(r.position, 6 + 31 * 3);

    // 511 tokens: "SELECT c FROM T ORDER BY c" (7) and 252 times ", c".
    std::string order = "SELECT c FROM T ORDER BY c";
    for (int i = 0; i < 252; ++i) order += ", c";
    r = analyser.Run(order);
    EXPECT_EQ(analyser.parser().tokenCount, 511);
    EXPECT_NE(r.error, 16);
    r = analyser.Run(order + " DESC");
    EXPECT_EQ(r.error, 16);
    EXPECT_EQ(r.position, 512);
}

TEST_F(ImdbAnalyser, FullStatementAreaIsAnOverrunNotAnOverwrite) {
    // An IN list of 255 values fits twice over in tokens but not in words.
    std::string in = "SELECT a FROM T WHERE a IN (";
    for (int i = 0; i < 255; ++i) in += " 1";
    in += ") OR b IN ('x'";
    for (int i = 0; i < 100; ++i) in += " 'x'";
    in += ")";
    imdbtest::Result r = analyser.Run(in);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, 18);
    EXPECT_LE(analyser.parser().outCount, kImdbStatementWords);
}

}  // namespace
