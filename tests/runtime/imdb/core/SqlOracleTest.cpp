// Statements through the compiler and the interpreter compared with sqlite3
// on the same data, on the subset where both define the same result:
// explicit AND/OR grouping, no <> on nullable columns, case-sensitive LIKE,
// nulls sorted last, and rows compared as a set where no order is asked.
#include "platform/platform.h"

#include "runtime/foundation/SQLBase.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/CompilerSeam.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/imdb/core/XmlSeam.h"
#include "runtime/imdb/xml/XmlOperations.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/common/SqlRows.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using testutil::Rows;

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The connection's rows, then its cursor closed for the next statement.
Rows ImdbRows(CImdbConnection* db) {
    Rows rows = testutil::ImdbRows(db);
    db->CloseCursor();
    return rows;
}

Rows SqliteRows(sqlite3* db, const std::string& sql) {
    std::string error;
    Rows rows = testutil::SqliteRows(db, sql, &error);
    if (!error.empty()) ADD_FAILURE() << error << ": " << sql;
    return rows;
}

class ImdbSqlOracle : public ::testing::Test {
protected:
    void SetUp() override {
        Imdb::RegisterSqlCompiler();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Imdb::SetSharedMappingName(U16("ImdbOracle-" + std::to_string(getpid()) + "-" + info->name()).c_str());
        m_db = std::make_unique<CImdbHandle>();
        (*m_db)->m_sharedSize = 8 << 20;
        ASSERT_EQ((*m_db)->Open(nullptr), 1);
        ASSERT_EQ(sqlite3_open(":memory:", &m_lite), SQLITE_OK);
        Both("PRAGMA case_sensitive_like = ON", false);
        Both("CREATE TABLE LOG (ID INT, GRP INT, NAME VARCHAR(20), V DOUBLE, TS INT)");
        Both("CREATE TABLE KIND (GRP INT, LABEL VARCHAR(20))");
        Both("CREATE INDEX ON LOG (TS)", true, "CREATE INDEX LOG_TS ON LOG (TS)");
        const char* names[] = {"pump", "valve", "motor", "fan", "heater"};
        for (int i = 1; i <= 60; ++i) {
            std::string name = i % 7 == 0 ? "NULL" : std::string("'") + names[i % 5] + std::to_string(i % 3) + "'";
            std::string v = i % 11 == 0 ? "NULL" : testutil::RealText(i * 1.5 - 20);
            char sql[256];
            std::snprintf(sql, sizeof sql, "INSERT INTO LOG (ID, GRP, NAME, V, TS) VALUES (%d, %d, %s, %s, %d)", i,
                          i % 4, name.c_str(), v.c_str(), 1000 + i * 10);
            Both(sql);
        }
        for (int g = 0; g < 3; ++g)
            Both("INSERT INTO KIND (GRP, LABEL) VALUES (" + std::to_string(g) + ", 'kind" + std::to_string(g) + "')");
    }
    void TearDown() override {
        sqlite3_close(m_lite);
        (*m_db)->Close();
        m_db.reset();
        Imdb::RegisterCompiler(nullptr);
    }

    void Both(const std::string& sql, bool imdb = true, const std::string& liteText = "") {
        std::string l = liteText.empty() ? sql : liteText;
        ASSERT_EQ(sqlite3_exec(m_lite, l.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << l;
        if (imdb) {
            ASSERT_EQ((*m_db)->ExecSql(U16(sql).c_str()), 1) << sql << " error " << (*m_db)->m_lastError;
            (*m_db)->CloseCursor();
        }
    }

    // The engine's rows against sqlite3's for the query (sqlite3's own text
    // when given), in the same order when `ordered`, else as sets.
    void ExpectSameRows(const std::string& q, const std::string& liteText = "", bool ordered = false) {
        Rows expected = SqliteRows(m_lite, liteText.empty() ? q : liteText);
        ASSERT_EQ((*m_db)->ExecSql(U16(q).c_str()), 1) << q << " error " << (*m_db)->m_lastError;
        Rows actual = ImdbRows(m_db->Get());
        if (!ordered) {
            std::sort(expected.begin(), expected.end());
            std::sort(actual.begin(), actual.end());
        }
        EXPECT_EQ(actual, expected) << q;
    }

    std::unique_ptr<CImdbHandle> m_db;
    sqlite3* m_lite = nullptr;
};

struct Query {
    const char* imdb;
    const char* sqlite;  // null: the same text
    bool ordered;
};

TEST_F(ImdbSqlOracle, QueriesGiveTheSameRows) {
    const Query queries[] = {
        {"SELECT ID, NAME, V FROM LOG", nullptr, false},
        {"SELECT ID FROM LOG WHERE TS >= 1200 AND TS < 1300", nullptr, false},
        {"SELECT ID FROM LOG WHERE TS = 1250", nullptr, false},
        {"SELECT ID FROM LOG WHERE (GRP = 1 AND V > 10) OR (GRP = 2 AND V < 0)", nullptr, false},
        {"SELECT ID FROM LOG WHERE NAME IS NULL", nullptr, false},
        {"SELECT ID FROM LOG WHERE V IS NOT NULL AND GRP IN (0, 3)", nullptr, false},
        {"SELECT ID, NAME FROM LOG WHERE NAME LIKE 'pu%1'", nullptr, false},
        {"SELECT ID FROM LOG WHERE NAME NOT LIKE '%a%' AND NAME IS NOT NULL", nullptr, false},
        {"SELECT ID FROM LOG WHERE V BETWEEN 5 AND 25", nullptr, false},
        {"SELECT ID FROM LOG WHERE V > -5 AND ID > -1", nullptr, false},
        {"SELECT ID FROM LOG WHERE V < -10.5 OR ID = 3", nullptr, false},
        {"SELECT ID, V FROM LOG WHERE V * 2 > ID", nullptr, false},
        {"SELECT ID FROM LOG WHERE ID NOT IN (SELECT GRP FROM KIND)", nullptr, false},
        {"SELECT ID, V FROM LOG ORDER BY V DESC, ID", "SELECT ID, V FROM LOG ORDER BY V DESC NULLS LAST, ID", true},
        {"SELECT ID, NAME FROM LOG ORDER BY NAME, ID", "SELECT ID, NAME FROM LOG ORDER BY NAME NULLS LAST, ID", true},
        {"SELECT GRP, COUNT(*), SUM(V), MIN(V), MAX(ID) FROM LOG GROUP BY GRP", nullptr, false},
        {"SELECT GRP, COUNT(*) FROM LOG GROUP BY GRP HAVING COUNT(*) > 14", nullptr, false},
        {"SELECT DISTINCT GRP FROM LOG", nullptr, false},
        // A null column in a sum is passed over here (V + 1 gives 1), so the sum
        // is compared on rows without nulls.
        {"SELECT ID * 2, V + 1, ID / 4, ID % 4 FROM LOG WHERE ID < 20 AND V IS NOT NULL", nullptr, false},
        {"SELECT LOG.ID, KIND.LABEL FROM LOG, KIND WHERE LOG.GRP = KIND.GRP AND LOG.ID < 30", nullptr, false},
        {"SELECT ID FROM LOG WHERE GRP IN (SELECT GRP FROM KIND WHERE LABEL = 'kind2')", nullptr, false},
        {"SELECT ID FROM LOG WHERE EXISTS (SELECT LABEL FROM KIND WHERE KIND.GRP = LOG.GRP)", nullptr, false},
        {"SELECT ID FROM LOG WHERE V > (SELECT AVG(V) FROM LOG)", nullptr, false},
        {"SELECT TOP 5 ID, TS FROM LOG ORDER BY TS DESC", "SELECT ID, TS FROM LOG ORDER BY TS DESC LIMIT 5", true},
        {"SELECT COUNT(NAME), COUNT(*) FROM LOG", nullptr, false},
        {"SELECT AVG(V) FROM LOG WHERE GRP = 2", nullptr, false},
        // Over no rows an aggregate list still gives its one row, a GROUP BY none.
        {"SELECT COUNT(*), COUNT(NAME) FROM LOG WHERE ID > 1000", nullptr, false},
        {"SELECT GRP, COUNT(*) FROM LOG WHERE ID > 1000 GROUP BY GRP", nullptr, false},
        {"SELECT ID + 1 FROM LOG WHERE ID > 1000", nullptr, false},
        // MIN and MAX over no values (no rows, only nulls) are null, not their
        // start values.
        {"SELECT MIN(V), MAX(V), MIN(ID), MAX(ID) FROM LOG WHERE ID > 1000", nullptr, false},
        {"SELECT GRP, MIN(V), MAX(V), MIN(TS) FROM LOG WHERE ID IN (5, 11, 22, 33, 44) GROUP BY GRP", nullptr, false},
        // A value or an expression on the left of a quantified comparison;
        // sqlite3 has no ALL/ANY, so its form is NOT EXISTS / EXISTS.
        {"SELECT ID FROM LOG WHERE 1 < ALL (SELECT GRP FROM KIND WHERE GRP > 0)",
         "SELECT ID FROM LOG WHERE NOT EXISTS (SELECT GRP FROM KIND WHERE GRP > 0 AND NOT (1 < GRP))", false},
        {"SELECT ID FROM LOG WHERE 2 <= ALL (SELECT GRP FROM KIND WHERE GRP > 1)",
         "SELECT ID FROM LOG WHERE NOT EXISTS (SELECT GRP FROM KIND WHERE GRP > 1 AND NOT (2 <= GRP))", false},
        {"SELECT ID FROM LOG WHERE 2 = ALL (SELECT GRP FROM KIND)",
         "SELECT ID FROM LOG WHERE NOT EXISTS (SELECT GRP FROM KIND WHERE NOT (2 = GRP))", false},
        {"SELECT ID FROM LOG WHERE 2.5 > ALL (SELECT GRP FROM KIND)",
         "SELECT ID FROM LOG WHERE NOT EXISTS (SELECT GRP FROM KIND WHERE NOT (2.5 > GRP))", false},
        {"SELECT ID FROM LOG WHERE 2 >= ALL (SELECT GRP FROM KIND)",
         "SELECT ID FROM LOG WHERE NOT EXISTS (SELECT GRP FROM KIND WHERE NOT (2 >= GRP))", false},
        {"SELECT ID FROM LOG WHERE 3 <> ALL (SELECT GRP FROM KIND)",
         "SELECT ID FROM LOG WHERE NOT EXISTS (SELECT GRP FROM KIND WHERE NOT (3 <> GRP))", false},
        {"SELECT ID FROM LOG WHERE 0 < ANY (SELECT GRP FROM KIND)",
         "SELECT ID FROM LOG WHERE EXISTS (SELECT GRP FROM KIND WHERE 0 < GRP)", false},
        {"SELECT ID FROM LOG WHERE 5 = ANY (SELECT GRP FROM KIND)",
         "SELECT ID FROM LOG WHERE EXISTS (SELECT GRP FROM KIND WHERE 5 = GRP)", false},
        {"SELECT ID FROM LOG WHERE 'kind1' >= SOME (SELECT LABEL FROM KIND)",
         "SELECT ID FROM LOG WHERE EXISTS (SELECT LABEL FROM KIND WHERE 'kind1' >= LABEL)", false},
        {"SELECT ID FROM LOG WHERE ID * 2 > ALL (SELECT ID FROM LOG WHERE ID < 9)",
         "SELECT ID FROM LOG AS O WHERE NOT EXISTS (SELECT ID FROM LOG WHERE ID < 9 AND NOT (O.ID * 2 > ID))", false},
        {"SELECT ID FROM LOG WHERE ID - 40 <= SOME (SELECT GRP FROM KIND)",
         "SELECT ID FROM LOG WHERE EXISTS (SELECT GRP FROM KIND WHERE LOG.ID - 40 <= GRP)", false},
        // ALL over no rows is false here (as ANY is), so the sqlite3 form asks
        // for a row.
        {"SELECT ID FROM LOG WHERE 2 > ALL (SELECT GRP FROM KIND WHERE KIND.GRP < LOG.GRP)",
         "SELECT ID FROM LOG WHERE NOT EXISTS (SELECT GRP FROM KIND WHERE KIND.GRP < LOG.GRP AND NOT (2 > GRP)) "
         "AND EXISTS (SELECT GRP FROM KIND WHERE KIND.GRP < LOG.GRP)",
         false},
        {"SELECT ID FROM LOG WHERE (SELECT MIN(GRP) FROM KIND WHERE GRP > 0) <= ALL (SELECT GRP FROM KIND WHERE GRP > "
         "0)",
         "SELECT ID FROM LOG", false},
        {"SELECT ID FROM LOG WHERE (SELECT MAX(GRP) FROM KIND) < ANY (SELECT GRP FROM KIND) OR ID = 7",
         "SELECT ID FROM LOG WHERE ID = 7", false},
        {"SELECT ID FROM LOG WHERE (SELECT MAX(GRP) FROM KIND) = SOME (SELECT GRP FROM KIND) AND ID < 3",
         "SELECT ID FROM LOG WHERE ID < 3", false},
        // The quantified set written on the left.
        {"SELECT ID FROM LOG WHERE ALL (SELECT GRP FROM KIND) < 3", "SELECT ID FROM LOG", false},
        {"SELECT ID FROM LOG WHERE ANY (SELECT GRP FROM KIND) > ID - 2",
         "SELECT ID FROM LOG WHERE EXISTS (SELECT GRP FROM KIND WHERE GRP > LOG.ID - 2)", false},
        // The quantifier belongs to its own comparison only.
        {"SELECT ID FROM LOG WHERE 1 < ANY (SELECT GRP FROM KIND) AND ID < 8",
         "SELECT ID FROM LOG WHERE EXISTS (SELECT GRP FROM KIND WHERE 1 < GRP) AND ID < 8", false},
        {"SELECT ID FROM LOG WHERE ID < 4 OR (0 > ALL (SELECT GRP FROM KIND) OR ID > 57)",
         "SELECT ID FROM LOG WHERE ID < 4 OR (NOT EXISTS (SELECT GRP FROM KIND WHERE NOT (0 > GRP)) OR ID > 57)",
         false},
        // DISTINCT over computed values with nulls: a null text has no text
        // to read, and a null number is no 0.
        {"SELECT DISTINCT GRP, LEFT(NAME, 4) FROM LOG", "SELECT DISTINCT GRP, NULLIF(substr(NAME, 1, 4), '') FROM LOG",
         false},
        {"SELECT DISTINCT ID % 2, V - V FROM LOG", nullptr, false},
        // An integer column against a double column compares their values.
        {"SELECT ID FROM LOG WHERE V > ID", nullptr, false},
        {"SELECT ID FROM LOG WHERE ID = V", nullptr, false},
        {"SELECT ID FROM LOG WHERE (V <= ID AND GRP = 1) OR ID < V", nullptr, false},
        {"SELECT LOG.ID, KIND.LABEL FROM LOG JOIN KIND ON LOG.V = KIND.GRP", nullptr, false},
        {"SELECT LOG.ID, KIND.LABEL FROM LOG LEFT JOIN KIND ON LOG.V = KIND.GRP WHERE LOG.ID < 20", nullptr, false},
        // Subselects of different conditions each keep their own value.
        {"SELECT ID FROM LOG WHERE ID >= (SELECT MAX(GRP) FROM KIND) AND (V >= (SELECT AVG(V) FROM LOG) AND TS < 1400)",
         nullptr, false},
        {"SELECT ID FROM LOG WHERE (EXISTS (SELECT GRP FROM KIND WHERE GRP > 1) OR ID = 1) AND "
         "(EXISTS (SELECT GRP FROM KIND WHERE GRP > 5) OR ID > 50)",
         nullptr, false},
        // WHERE filters the joined rows of an ON join.
        {"SELECT LOG.ID, KIND.LABEL FROM LOG JOIN KIND ON LOG.GRP = KIND.GRP WHERE (LOG.ID < 10 OR KIND.LABEL = "
         "'kind2')",
         nullptr, false},
        {"SELECT LOG.ID, KIND.LABEL FROM LOG JOIN KIND ON LOG.GRP = KIND.GRP WHERE LOG.ID + KIND.GRP > 50", nullptr,
         false},
        {"SELECT LOG.ID, KIND.LABEL FROM LOG JOIN KIND ON LOG.GRP = KIND.GRP WHERE 1 = 2", nullptr, false},
        {"SELECT LOG.ID, KIND.LABEL FROM LOG JOIN KIND ON LOG.GRP = KIND.GRP WHERE LOG.ID < 30 AND "
         "EXISTS (SELECT LABEL FROM KIND AS K2 WHERE K2.GRP = LOG.ID)",
         nullptr, false},
        {"SELECT LOG.ID FROM LOG LEFT JOIN KIND ON LOG.GRP = KIND.GRP WHERE KIND.LABEL IS NULL", nullptr, false},
        // Three table references with WHERE terms over the joined rows.
        {"SELECT LOG.ID, K2.LABEL FROM LOG JOIN KIND ON LOG.GRP = KIND.GRP JOIN KIND AS K2 ON LOG.V > K2.GRP WHERE "
         "LOG.ID < 15 AND 1 = 2",
         nullptr, false},
        {"SELECT LOG.ID, K2.LABEL FROM LOG JOIN KIND ON LOG.GRP = KIND.GRP JOIN KIND AS K2 ON LOG.V > K2.GRP WHERE "
         "LOG.ID < 15 AND K2.GRP < KIND.GRP",
         nullptr, false},
        // Each subselect binds only its own tables, also after another one.
        {"SELECT ID FROM LOG WHERE EXISTS (SELECT ID FROM LOG AS L2 WHERE L2.V > 50) AND GRP < (SELECT COUNT(*) FROM "
         "KIND WHERE KIND.GRP > 0)",
         nullptr, false},
        {"SELECT ID FROM LOG WHERE ID IN (SELECT GRP FROM KIND WHERE GRP > 0) OR V > (SELECT MAX(V) - 5 FROM LOG AS L2 "
         "WHERE L2.GRP = 1)",
         nullptr, false},
        // A correlated subselect reads the row of the reference it names,
        // also when another reference joins the same table.
        {"SELECT LOG.ID, KIND.GRP, K2.GRP FROM LOG JOIN KIND ON LOG.GRP = KIND.GRP JOIN KIND AS K2 ON LOG.V > K2.GRP "
         "WHERE LOG.ID < 15 AND EXISTS (SELECT LABEL FROM KIND AS K3 WHERE K3.GRP = KIND.GRP AND K3.GRP > 0)",
         nullptr, false},
        {"SELECT LOG.ID, KIND.GRP, K2.GRP FROM LOG JOIN KIND ON LOG.GRP = KIND.GRP LEFT JOIN KIND AS K2 ON "
         "LOG.ID = K2.GRP WHERE LOG.ID < 15 AND K2.GRP < (SELECT MAX(GRP) FROM KIND AS K3 WHERE K3.GRP <= KIND.GRP)",
         nullptr, false},
        // Beside an outer join of three table references the terms see the
        // rows the outer join kept.
        {"SELECT LOG.ID, KIND.LABEL, K2.LABEL FROM LOG JOIN KIND ON LOG.GRP = KIND.GRP LEFT JOIN KIND AS K2 ON "
         "LOG.ID = K2.GRP WHERE LOG.ID < 15 AND K2.LABEL IS NULL",
         nullptr, false},
        {"SELECT LOG.ID, KIND.LABEL, K2.LABEL FROM LOG LEFT JOIN KIND ON LOG.GRP = KIND.GRP LEFT JOIN KIND AS K2 ON "
         "KIND.GRP < K2.GRP WHERE (LOG.ID < 4 OR K2.GRP > KIND.GRP)",
         nullptr, false},
        {"SELECT LOG.ID, KIND.LABEL, K2.LABEL FROM LOG JOIN KIND ON LOG.GRP = KIND.GRP RIGHT JOIN KIND AS K2 ON "
         "LOG.ID = K2.GRP WHERE K2.GRP > 0",
         nullptr, false},
        // LEFT JOIN keeps the table written first, RIGHT JOIN the one joined,
        // whichever column the comparison names first.
        {"SELECT LOG.ID, KIND.LABEL FROM LOG LEFT JOIN KIND ON KIND.GRP = LOG.V WHERE LOG.ID < 20", nullptr, false},
        {"SELECT LOG.ID, KIND.LABEL FROM LOG LEFT JOIN KIND ON KIND.GRP > LOG.GRP WHERE LOG.ID < 12", nullptr, false},
        {"SELECT KIND.LABEL, LOG.ID FROM KIND RIGHT JOIN LOG ON KIND.GRP = LOG.V WHERE LOG.ID < 20", nullptr, false},
        {"SELECT KIND.LABEL, LOG.ID FROM KIND RIGHT JOIN LOG ON LOG.V = KIND.GRP WHERE LOG.ID < 20", nullptr, false},
        {"SELECT LOG.ID, KIND.LABEL FROM LOG LEFT JOIN KIND ON LOG.GRP = KIND.GRP WHERE KIND.GRP > 0 AND LOG.ID < 25",
         nullptr, false},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.imdb);
        ExpectSameRows(q.imdb, q.sqlite ? q.sqlite : "", q.ordered);
    }
}

// A missing value is NOT IN a subselect without rows and IN none; against a
// subselect with rows its place is unknown, which keeps no row. The same
// inside an expression (under OR, NOT, over a correlated subselect) as in a
// table filter, and for the null rows a RIGHT JOIN keeps. Each statement
// runs twice: a kept subselect's rows serve one run only.
TEST_F(ImdbSqlOracle, AMissingValueAgainstAnEmptySubselect) {
    const char* const queries[] = {
        "SELECT ID FROM LOG WHERE V NOT IN (SELECT GRP FROM KIND WHERE GRP > 5)",
        "SELECT ID FROM LOG WHERE (V NOT IN (SELECT GRP FROM KIND WHERE GRP > 5) OR ID = 1)",
        "SELECT ID FROM LOG WHERE (V NOT IN (SELECT GRP FROM KIND WHERE GRP > 0) OR ID = 1)",
        "SELECT ID FROM LOG WHERE (V IN (SELECT GRP FROM KIND WHERE GRP > 5) OR ID = 1)",
        "SELECT ID FROM LOG WHERE (NAME NOT IN (SELECT LABEL FROM KIND WHERE GRP > 5) OR ID = 1)",
        "SELECT ID FROM LOG WHERE NOT (V NOT IN (SELECT GRP FROM KIND WHERE GRP > 5))",
        "SELECT ID FROM LOG WHERE (V NOT IN (SELECT GRP FROM KIND WHERE KIND.GRP > LOG.ID) OR ID = 3)",
        // A later subselect of the condition keeps its own rows.
        "SELECT ID FROM LOG WHERE (V NOT IN (SELECT GRP FROM KIND WHERE GRP > 5) OR ID = 1) AND "
        "(GRP IN (SELECT GRP FROM KIND WHERE GRP > 1) OR ID < 4)",
        "SELECT LOG.ID, K2.LABEL FROM LOG JOIN KIND ON LOG.GRP = KIND.GRP RIGHT JOIN KIND AS K2 ON LOG.ID = K2.GRP "
        "WHERE LOG.ID NOT IN (SELECT GRP FROM KIND WHERE GRP > 5)",
        "SELECT LOG.ID, K2.LABEL FROM LOG JOIN KIND ON LOG.GRP = KIND.GRP RIGHT JOIN KIND AS K2 ON LOG.ID = K2.GRP "
        "WHERE (LOG.GRP NOT IN (SELECT GRP FROM KIND WHERE GRP > 5) OR K2.GRP = 2)",
        "SELECT LOG.ID, K2.LABEL FROM LOG JOIN KIND ON LOG.GRP = KIND.GRP RIGHT JOIN KIND AS K2 ON LOG.ID = K2.GRP "
        "WHERE LOG.ID NOT IN (SELECT GRP FROM KIND WHERE GRP > 1)",
    };
    for (const char* q : queries)
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(std::string(q) + " run " + std::to_string(run));
            ExpectSameRows(q);
        }
}

TEST_F(ImdbSqlOracle, AnIndexAddedLaterCoversEveryRow) {
    // A unique index and a second index made after the rows, on columns
    // whose first value is 0: lookups through both still find every row.
    Both("CREATE TABLE K (A INT UNIQUE, B INT)", true, "CREATE TABLE K (A INT UNIQUE, B INT)");
    for (int i = 0; i < 5; ++i)
        Both("INSERT INTO K (A, B) VALUES (" + std::to_string(i) + ", " + std::to_string(i % 2) + ")");
    Both("CREATE INDEX ON K (B)", true, "CREATE INDEX K_B ON K (B)");
    for (const char* q : {"SELECT A FROM K WHERE A = 0", "SELECT A FROM K WHERE A = 3", "SELECT A FROM K WHERE B = 0",
                          "SELECT A FROM K WHERE B = 1"}) {
        SCOPED_TRACE(q);
        ExpectSameRows(q);
    }
    // The unique index still refuses a second 3.
    EXPECT_EQ((*m_db)->ExecSql(u"INSERT INTO K (A, B) VALUES (3, 9)"), 0);
    EXPECT_EQ((*m_db)->m_lastError, 10);
}

TEST_F(ImdbSqlOracle, LargerJoinsGiveTheSameRows) {
    // 120 x 90 rows: enough pairs for the joins to hash their right side.
    Both("CREATE TABLE A (K INT, X INT)");
    Both("CREATE TABLE B (K INT, Y VARCHAR(10))");
    Both("CREATE TABLE C (K DOUBLE, Z INT)");
    for (int i = 0; i < 120; ++i)
        Both("INSERT INTO A (K, X) VALUES (" + std::to_string(i % 40) + ", " + std::to_string(i) + ")");
    for (int i = 0; i < 90; ++i) {
        Both("INSERT INTO B (K, Y) VALUES (" + std::to_string(i % 30) + ", 'y" + std::to_string(i) + "')");
        Both("INSERT INTO C (K, Z) VALUES (" + testutil::RealText(i % 60 * 0.5) + ", " + std::to_string(i) + ")");
    }
    for (const char* q :
         {"SELECT A.X, B.Y FROM A, B WHERE A.K = B.K",
          "SELECT A.X, B.Y FROM A, B WHERE A.K = B.K AND A.X >= 5 AND B.Y LIKE 'y%'",
          "SELECT A.X, B.Y FROM A JOIN B ON A.K = B.K WHERE A.X < 100",
          // A condition join tests every pair; with an outer mark as well.
          "SELECT A.X, B.Y FROM A JOIN B ON A.K = B.K OR A.X = B.K",
          "SELECT A.X, B.Y FROM A LEFT JOIN B ON A.K < B.K AND A.X = B.K", "SELECT A.X, B.Y FROM A JOIN B ON A.X < B.K",
          "SELECT A.X, B.Y FROM A LEFT JOIN B ON A.X > B.K AND A.K = B.K",
          // Integer keys against double keys, hashed by value.
          "SELECT A.X, C.Z FROM A, C WHERE A.K = C.K", "SELECT A.X, C.Z FROM A JOIN C ON C.K = A.K WHERE A.X < 100",
          "SELECT A.X, C.Z FROM A LEFT JOIN C ON A.K = C.K",
          "SELECT C.Z, B.Y FROM C, B WHERE C.K = B.K AND C.Z = B.K"}) {
        SCOPED_TRACE(q);
        ExpectSameRows(q);
    }
}

// 0.0 and -0.0 are equal: one distinct value, one group, one join key.
TEST_F(ImdbSqlOracle, FractionsAgainstIntegerColumnsCompareAsNumbers) {
    // I has an index, J the same values without one; both have nulls and the
    // extremes of the integers, which the bounds of "no row" and "every
    // value" must not reach past. "<>" of a fraction keeps no null, as the
    // numeric comparison does ("<>" of a whole number on a table filter
    // does keep them, and is not asked here).
    Both("CREATE TABLE N (ID INT, I INT, J INT)");
    Both("CREATE INDEX ON N (I)", true, "CREATE INDEX N_I ON N (I)");
    const char* values[] = {
        "-4", "-3", "-2", "-1", "0", "1", "2", "3", "4", "NULL", "2", "-3", "NULL", "0", "9223372036854775807"};
    int id = 0;
    for (const char* v : values)
        Both("INSERT INTO N (ID, I, J) VALUES (" + std::to_string(++id) + ", " + v + ", " + v + ")");
    // The least integer is no literal of its own in either reader.
    Both("UPDATE N SET I = I - 9223372036854775807 - 1, J = J - 9223372036854775807 - 1 WHERE ID = 14");
    const char* conditions[] = {
        "# < 2.5", "# <= 2.5", "# = 2.5", "# >= 2.5", "# > 2.5", "# <> 2.5", "# < -2.5", "# <= -2.5", "# = -2.5",
        "# >= -2.5", "# > -2.5", "# <> -2.5", "# = 2.0", "# < 2.0", "# >= -3.0", "2.5 > #", "2.5 <= #", "-2.5 < #",
        "-2.5 >= #", "2.9 = #", "2.9 <> #", "0.5 > #", "-0.5 < #",
        // Past the integers: every value or none.
        "# < 99999999999999999999999.5", "# >= 99999999999999999999999.5", "# > -99999999999999999999999.5",
        "# <= -99999999999999999999999.5", "# = 99999999999999999999999.5", "# <> 99999999999999999999999.5",
        "# BETWEEN 1.5 AND 3.5", "# BETWEEN -3.5 AND -1.5", "# BETWEEN -2.5 AND 2", "# BETWEEN 2.5 AND 2.7",
        "# NOT BETWEEN 2.5 AND 2.7", "# NOT BETWEEN -1.5 AND 1.5", "# BETWEEN -0.5 AND 0.5",
        "# BETWEEN -99999999999999999999999.5 AND 99999999999999999999999.5", "# IN (2.5)", "# NOT IN (2.5)",
        "# IN (2.5, 3)", "# IN (-2.5, -3.0, 4)", "# NOT IN (1.5, -2)", "# IN (2.5, 3.5)", "# NOT IN (2.5, -3.5)",
        "# IN (1, 2.0, 3.0)", "# IN (2.5, 3.5, 4.5)", "# NOT IN (2.5, 3.5, 4.5)", "# IN (0.5, -0.5, 1.5, 3)",
        "# NOT IN (0.5, -0.5, 99999999999999999999999.5, -3)",
        // Whole numbers past the integers are numbers too, not wrapped ones.
        "# < 99999999999999999999999", "# >= 12345678901234567890", "# > -99999999999999999999999",
        "# <= -9223372036854775809", "# = 12345678901234567890", "# IN (12345678901234567890, 3)",
        // The extremes are where they should be.
        "# < -9223372036854775807", "# = 9223372036854775807"};
    for (const char* condition : conditions) {
        for (const char* column : {"I", "J"}) {
            std::string c = condition;
            c.replace(c.find('#'), 1, column);
            // A filter of the table, an expression (under OR) and a term
            // after another filter of the same table.
            for (const std::string& where : {c, "(" + c + ") OR ID < 0", "ID > 1 AND " + c}) {
                const std::string q = "SELECT ID FROM N WHERE " + where;
                SCOPED_TRACE(q);
                ExpectSameRows(q);
            }
        }
    }
    // The same numbers from subselects and from an outer row: F's V holds
    // one of them on every row, L a list of them.
    Both("CREATE TABLE F (ID INT, V DOUBLE)");
    Both("CREATE TABLE L (V DOUBLE)");
    for (int i = 1; i <= id; ++i) Both("INSERT INTO F (ID, V) VALUES (" + std::to_string(i) + ", 0)");
    const struct {
        const char* number;
        bool whole;  // "<>" of a whole number keeps a null here (as above)
    } numbers[] = {{"2.5", false},
                   {"-2.5", false},
                   {"0.5", false},
                   {"-0.5", false},
                   {"2.9", false},
                   {"2.0", true},
                   {"-3.0", true},
                   {"99999999999999999999999.5", false},
                   {"-99999999999999999999999.5", false},
                   {"12345678901234567890", false},
                   {"9223372036854775807", false},  // 2^63 as a double, just past the greatest integer
                   {"-9223372036854775809", true}};
    const std::string ops[] = {"<", "<=", "=", ">=", ">", "<>"};
    const std::string mirrored[] = {">", ">=", "=", "<=", "<", "<>"};
    for (const auto& n : numbers) {
        Both(std::string("UPDATE F SET V = ") + n.number);
        // Joined on the two columns: equal by value only.
        for (const std::string column : {"I", "J"}) {
            ExpectSameRows("SELECT N.ID, F.ID FROM N JOIN F ON N." + column + " = F.V");
            ExpectSameRows("SELECT N.ID, F.ID FROM N, F WHERE F.V = N." + column);
        }
        for (size_t o = 0; o < 6; ++o) {
            if (n.whole && ops[o] == "<>") continue;
            for (const std::string column : {"I", "J"}) {
                const std::string& op = ops[o];
                const std::string scalar = "(SELECT MAX(V) FROM F)";
                for (const std::string& c :
                     {column + " " + op + " " + scalar, scalar + " " + mirrored[o] + " " + column}) {
                    for (const std::string& where : {c, "(" + c + ") OR ID < 0", "ID > 1 AND " + c}) {
                        const std::string q = "SELECT ID FROM N WHERE " + where;
                        SCOPED_TRACE(q);
                        ExpectSameRows(q);
                    }
                }
                // A quantified set; sqlite3 has no ALL/ANY (ALL over no
                // rows is false here, and a null never compares).
                const std::string any = "SELECT ID FROM N WHERE " + column + " " + op + " ANY (SELECT V FROM F)";
                const std::string all = "SELECT ID FROM N WHERE " + column + " " + op + " ALL (SELECT V FROM F)";
                ExpectSameRows(any,
                               "SELECT ID FROM N WHERE EXISTS (SELECT V FROM F WHERE N." + column + " " + op + " V)");
                ExpectSameRows(all, "SELECT ID FROM N WHERE " + column +
                                        " IS NOT NULL AND NOT EXISTS (SELECT V FROM F "
                                        "WHERE NOT (N." +
                                        column + " " + op + " V))");
                // A group's aggregate meets it in HAVING, through the
                // index (I) or by hashing (J), group after group.
                const std::string having = "SELECT " + column + ", COUNT(*) FROM N GROUP BY " + column +
                                           " HAVING MAX(" + column + ") " + op + " (SELECT MAX(V) FROM F)";
                ExpectSameRows(having);
                // F's row meets N's column in the filter of a correlated
                // subselect, and in an expression there.
                for (const std::string& term :
                     {"N." + column + " " + op + " F.V", "F.V " + mirrored[o] + " N." + column,
                      "(N." + column + " " + op + " F.V OR N.ID < 0)"}) {
                    const std::string q =
                        "SELECT ID FROM F WHERE EXISTS (SELECT ID FROM N WHERE N.ID = F.ID AND " + term + ")";
                    SCOPED_TRACE(q);
                    ExpectSameRows(q);
                }
            }
        }
    }
    // IN a subselect's set of numbers.
    for (const auto& list : std::vector<std::vector<const char*>>{{"2.5"},
                                                                  {"2.5", "3"},
                                                                  {"-2.5", "-3.0", "4"},
                                                                  {"2.5", "3.5", "4.5"},
                                                                  {"0.5", "-0.5", "99999999999999999999999.5"},
                                                                  {"12345678901234567890", "1.5", "2"}}) {
        Both("DELETE FROM L");
        for (const char* v : list) Both(std::string("INSERT INTO L (V) VALUES (") + v + ")");
        for (const char* column : {"I", "J"}) {
            for (const char* in : {" IN ", " NOT IN "}) {
                const std::string c = std::string(column) + in + "(SELECT V FROM L)";
                for (const std::string& where : {c, "(" + c + ") OR ID < 0", "ID > 1 AND " + c}) {
                    const std::string q = "SELECT ID FROM N WHERE " + where;
                    SCOPED_TRACE(q);
                    ExpectSameRows(q);
                }
            }
        }
    }
    // Computed integers and aggregates meet the fraction as numbers too.
    for (const char* q :
         {"SELECT ID FROM N WHERE ID + 1 < 4.5", "SELECT ID FROM N WHERE ID * 2 >= 7.5",
          "SELECT ID FROM N WHERE 8.5 > ID - 1", "SELECT I, COUNT(*) FROM N GROUP BY I HAVING COUNT(*) > 1.5",
          "SELECT I, COUNT(*) FROM N GROUP BY I HAVING COUNT(*) < 1.5",
          "SELECT J, COUNT(*) FROM N GROUP BY J HAVING MAX(J) > (SELECT MAX(ID) - 13 FROM N)",
          "SELECT I, COUNT(*) FROM N GROUP BY I HAVING MIN(I) < (SELECT MIN(ID) FROM N)"}) {
        SCOPED_TRACE(q);
        ExpectSameRows(q);
    }
    // Changes find the same rows.
    for (const std::string& change : {std::string("UPDATE N SET J = 7 WHERE I < 1.5 AND I >= -1.5"),
                                      std::string("DELETE FROM N WHERE J = 2.5 OR I > 3.5")}) {
        Both(change);
        const std::string q = "SELECT ID, I, J FROM N";
        SCOPED_TRACE(change);
        ExpectSameRows(q);
    }
    // A double past the integers copied into an integer column stops at its
    // end (sqlite3 keeps such a value as a real, so there is no oracle).
    ASSERT_EQ((*m_db)->ExecSql(u"INSERT INTO N (ID, I, J) SELECT 100, ID * 1000000000000000000000.5, ID * "
                               u"-1000000000000000000000.5 FROM N WHERE ID = 1"),
              1)
        << (*m_db)->m_lastError;
    ASSERT_EQ((*m_db)->ExecSql(u"SELECT I, J FROM N WHERE ID = 100"), 1) << (*m_db)->m_lastError;
    EXPECT_EQ(ImdbRows(m_db->Get()), (Rows{"9223372036854775807|-9223372036854775808"}));
}

TEST_F(ImdbSqlOracle, ZerosOfEitherSignAreOneValue) {
    for (const char* t : {"Z1", "Z2"}) Both(std::string("CREATE TABLE ") + t + " (D DOUBLE, N INT)");
    for (int i = 0; i < 80; ++i) {
        const std::string d = i % 2 ? "-0.0" : "0.0";
        Both("INSERT INTO Z1 (D, N) VALUES (" + d + ", " + std::to_string(i) + ")");
        Both("INSERT INTO Z2 (D, N) VALUES (" + d + ", " + std::to_string(i) + ")");
    }
    const struct {
        const char* sql;
        Rows rows;
    } cases[] = {
        {"SELECT DISTINCT D FROM Z1", {"0"}},
        {"SELECT DISTINCT D * 2 FROM Z1", {"0"}},
        {"SELECT D, COUNT(*) FROM Z1 GROUP BY D", {"0|80"}},
        {"SELECT COUNT(*) FROM Z1, Z2 WHERE Z1.D = Z2.D", {"6400"}},
        {"SELECT COUNT(*) FROM Z1 JOIN Z2 ON Z1.D = Z2.N", {"80"}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ((*m_db)->ExecSql(U16(c.sql).c_str()), 1) << c.sql << " error " << (*m_db)->m_lastError;
        Rows rows = ImdbRows(m_db->Get());
        // The sign a kept zero shows is either.
        for (auto& r : rows)
            if (r.rfind("-0", 0) == 0) r.erase(0, 1);
        EXPECT_EQ(rows, c.rows) << c.sql;
    }
    // MIN and MAX keep the first of equal values, the zero's sign with it,
    // as sqlite3 does (whose typed column would store either zero as 0).
    Both("CREATE TABLE Z3 (ID INT, G INT, D DOUBLE)", true, "CREATE TABLE Z3 (ID INT, G INT, D)");
    const char* zeros[] = {"-0.0", "0.0", "0.0", "-0.0", "-0.0", "-0.0", "0.0", "-0.0"};
    for (int i = 0; i < 8; ++i)
        Both("INSERT INTO Z3 (ID, G, D) VALUES (" + std::to_string(i) + ", " + std::to_string(i / 2) + ", " + zeros[i] +
             ")");
    // Values past the doubles' start values (+-1e300: no exponent in
    // this dialect, nor such a long literal) are results too.
    Both("INSERT INTO Z3 (ID, G, D) VALUES (8, 8, -1.0)");
    Both("INSERT INTO Z3 (ID, G, D) VALUES (9, 9, 1.0)");
    for (int i = 0; i < 15; ++i) Both("UPDATE Z3 SET D = D * 100000000000000000000.0 WHERE ID > 7");
    for (const char* q :
         {"SELECT MAX(D), MIN(D) FROM Z3 WHERE ID < 8", "SELECT MAX(D), MIN(D) FROM Z3 WHERE ID > 0 AND ID < 8",
          "SELECT MAX(D * 1), MIN(D * 1) FROM Z3 WHERE ID < 8", "SELECT G, MAX(D), MIN(D) FROM Z3 GROUP BY G",
          "SELECT G, MAX(D * 1), MIN(D * 1) FROM Z3 GROUP BY G HAVING COUNT(*) > 1",
          "SELECT MAX(D) FROM Z3 WHERE ID = 8", "SELECT MIN(D * 2) FROM Z3 WHERE ID = 9"}) {
        SCOPED_TRACE(q);
        ExpectSameRows(q);
    }
}

// Results of several thousand tuples fill more than one tuple block.
TEST_F(ImdbSqlOracle, ResultsOverManyTupleBlocksGiveTheSameRows) {
    Both("CREATE TABLE BIG (ID INT, G INT, V DOUBLE, S VARCHAR(12))");
    Both("BEGIN", false);
    for (int i = 0; i < 9000; ++i) {
        std::string v = testutil::RealText((i * 7919) % 10007 * 0.25);
        Both("INSERT INTO BIG (ID, G, V, S) VALUES (" + std::to_string(i) + ", " + std::to_string(i % 37) + ", " + v +
             ", 's" + std::to_string(i % 101) + "')");
    }
    Both("COMMIT", false);
    const Query queries[] = {
        {"SELECT ID, V FROM BIG ORDER BY V DESC, ID", nullptr, true},
        {"SELECT S, ID FROM BIG ORDER BY S, ID", nullptr, true},
        {"SELECT G, COUNT(*), SUM(V), MAX(ID) FROM BIG GROUP BY G", nullptr, false},
        {"SELECT DISTINCT S FROM BIG", nullptr, false},
        {"SELECT BIG.ID, KIND.LABEL FROM BIG, KIND WHERE BIG.G = KIND.GRP", nullptr, false},
        {"SELECT ID * 2, V + 1 FROM BIG WHERE ID > 100", nullptr, false},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.imdb);
        ExpectSameRows(q.imdb, q.sqlite ? q.sqlite : "", q.ordered);
    }
    Both("UPDATE BIG SET V = V * 2 WHERE G < 20");
    Both("DELETE FROM BIG WHERE G > 30");
    Rows expected = SqliteRows(m_lite, "SELECT ID, G, V, S FROM BIG ORDER BY ID");
    ASSERT_EQ((*m_db)->ExecSql(u"SELECT ID, G, V, S FROM BIG ORDER BY ID"), 1);
    EXPECT_EQ(ImdbRows(m_db->Get()), expected);
}

// One connection keeps its token array and program area between
// statements and clears only what the last one used: a short statement
// after a long one, after one that failed half-way, or after XQuery must
// not meet anything the earlier one left.
TEST_F(ImdbSqlOracle, EachStatementStartsCleanAfterALongerOne) {
    struct Step {
        const char* imdb;
        const char* sqlite;  // null: the same text; "" with fails: an error is expected
        bool fails;
    };
    const std::string longWhere = [] {
        std::string w = "SELECT ID FROM LOG WHERE (ID = 1";
        for (int i = 2; i < 60; ++i) w += " OR ID = " + std::to_string(i * 3);
        return w + ") AND V > (SELECT AVG(V) FROM LOG WHERE GRP IN (SELECT GRP FROM KIND))";
    }();
    const Step steps[] = {
        {longWhere.c_str(), nullptr, false},
        {"SELECT ID FROM LOG", nullptr, false},
        {"SELECT GRP, COUNT(*), SUM(V), MIN(V), MAX(ID) FROM LOG WHERE ID * 2 > GRP + 3 GROUP BY GRP ORDER BY GRP",
         nullptr, false},
        {"SELECT TOP 1 ID FROM LOG ORDER BY ID", "SELECT ID FROM LOG ORDER BY ID LIMIT 1", false},
        {longWhere.c_str(), nullptr, false},
        // Refused after a long tokenisation, and refused at once.
        {"SELECT ID, NAME, V FROM LOG WHERE (GRP = 1 AND V > 10) OR (GRP = 2 AND", "", true},
        {"SELECT", "", true},
        {"SELECT NAME FROM KIND", "", true},
        {"DELETE FROM KIND WHERE GRP = 9", nullptr, false},
        {"SELECT LABEL FROM KIND", nullptr, false},
        {"FOR $k IN KIND RETURN $k/LABEL/text()", nullptr, false},
        {"SELECT GRP FROM KIND", nullptr, false},
    };
    ImdbXml::RegisterXmlOperations();
    struct Unregister {
        ~Unregister() { Imdb::RegisterXmlLibrary(nullptr); }
    } unregister;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.imdb);
        std::string text = st.imdb;
        if (text.rfind("FOR ", 0) == 0) {
            ASSERT_EQ((*m_db)->ExecXql(U16(text).c_str()), 1) << (*m_db)->m_lastError;
            EXPECT_EQ(ImdbRows(m_db->Get()).size(), 3u);
            continue;
        }
        if (st.fails) {
            EXPECT_EQ((*m_db)->ExecSql(U16(text).c_str()), 0);
            EXPECT_NE((*m_db)->m_lastError, 0);
            continue;
        }
        Rows expected = SqliteRows(m_lite, st.sqlite ? st.sqlite : text);
        ASSERT_EQ((*m_db)->ExecSql(U16(text).c_str()), 1) << (*m_db)->m_lastError;
        Rows actual = ImdbRows(m_db->Get());
        if (text.find("ORDER BY") == std::string::npos) {
            std::sort(expected.begin(), expected.end());
            std::sort(actual.begin(), actual.end());
        }
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(ImdbSqlOracle, ChangesLeaveTheSameTable) {
    const struct {
        const char* imdb;
        const char* sqlite;  // null: the same text
    } changes[] = {
        {"UPDATE LOG SET V = V * 2 WHERE GRP = 1", nullptr},
        {"UPDATE LOG SET NAME = 'renamed' WHERE ID IN (SELECT GRP FROM KIND)", nullptr},
        // An empty text is no value here: the column becomes null.
        {"UPDATE LOG SET NAME = '' WHERE ID < 9", "UPDATE LOG SET NAME = NULL WHERE ID < 9"},
        {"DELETE FROM LOG WHERE (V < 0 AND GRP = 3) OR NAME IS NULL", nullptr},
        {"INSERT INTO LOG (ID, GRP, NAME, V, TS) VALUES (100, 9, 'new', 0.5, 99)", nullptr},
        {"INSERT INTO LOG SELECT GRP, GRP, LABEL, 1.5, 7 FROM KIND", nullptr},
        {"DELETE FROM LOG WHERE NOT (GRP = 2)", nullptr},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.imdb);
        Both(c.imdb, true, c.sqlite ? c.sqlite : "");
        ExpectSameRows("SELECT ID, GRP, NAME, V, TS FROM LOG");
    }
}

TEST_F(ImdbSqlOracle, TimeStampsRoundTripAtEveryMillisecond) {
    // The time stamp as the data loggers and the trace database write it
    // (milliseconds as a plain number after the point), on the runtime's
    // year-month-day connection; sqlite3 reads the same instant in ISO form.
    // The last second of a year: a misread fraction carries into the next.
    (*m_db)->m_dateOrder = 2;
    Both("CREATE TABLE STAMP (MS INT, TS DATETIME)", true, "CREATE TABLE STAMP (MS INT, TS TEXT)");
    std::vector<std::string> written(1000);
    for (int ms = 0; ms < 1000; ++ms) {
        SYSTEMTIME st{};
        st.wYear = 2026;
        st.wMonth = 12;
        st.wDay = 31;
        st.wHour = 23;
        st.wMinute = 59;
        st.wSecond = 59;
        st.wMilliseconds = WORD(ms);
        written[size_t(ms)] = plat::ToUtf8(std::u16string(SQLDateTimeText(&st, TRUE).GetString()));
        char iso[64];
        std::snprintf(iso, sizeof iso, "'2026-12-31 23:59:59.%03d'", ms);
        const std::string values = "VALUES (" + std::to_string(ms) + ", ";
        ASSERT_EQ(sqlite3_exec(m_lite, ("INSERT INTO STAMP (MS, TS) " + values + iso + ")").c_str(), nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        ASSERT_EQ((*m_db)->ExecSql(U16("INSERT INTO STAMP (MS, TS) " + values + written[size_t(ms)] + ")").c_str()), 1)
            << written[size_t(ms)] << " error " << (*m_db)->m_lastError;
        (*m_db)->CloseCursor();
    }
    // Milliseconds since 1 January 1601 in both engines.
    Rows expected = SqliteRows(m_lite, "SELECT MS, (CAST(strftime('%s', TS) AS INTEGER) + 11644473600) * 1000 + "
                                       "CAST(substr(strftime('%f', TS), 4) AS INTEGER) FROM STAMP");
    ASSERT_EQ((*m_db)->ExecSql(u"SELECT MS, TS FROM STAMP"), 1) << (*m_db)->m_lastError;
    Rows actual;
    while ((*m_db)->FetchNextRow()) {
        const int64_t ticks = (*m_db)->GetColumnInt64(2);
        EXPECT_EQ(ticks % 10000, 0) << "whole milliseconds";
        actual.push_back(std::to_string((*m_db)->GetColumnInt64(1)) + "|" + std::to_string(ticks / 10000));
    }
    (*m_db)->CloseCursor();
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
    // The same text in a condition finds the one row it wrote.
    for (int ms = 0; ms < 1000; ++ms) {
        const std::string q = "SELECT MS FROM STAMP WHERE TS = " + written[size_t(ms)];
        ASSERT_EQ((*m_db)->ExecSql(U16(q).c_str()), 1) << q << " error " << (*m_db)->m_lastError;
        EXPECT_EQ(ImdbRows(m_db->Get()), Rows{std::to_string(ms)}) << q;
    }
}

// sqlite3 has no regular expression functions of its own: these stand for
// REGEXP and REGINDEX over the C++ library's matcher.
void LiteRegex(sqlite3_context* ctx, int, sqlite3_value** args, bool index) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    std::smatch m;
    bool found = std::regex_search(text, m, std::regex(reinterpret_cast<const char*>(sqlite3_value_text(args[1]))));
    if (index)
        sqlite3_result_int64(ctx, found ? m.position(0) + 1 : 0);
    else if (found && m.length(0) > 0)
        sqlite3_result_text(ctx, m.str(0).c_str(), -1, SQLITE_TRANSIENT);
    else
        sqlite3_result_null(ctx);
}

TEST_F(ImdbSqlOracle, TextSearchFunctionsGiveTheSameValues) {
    auto regexpFn = [](sqlite3_context* c, int n, sqlite3_value** a) { LiteRegex(c, n, a, false); };
    auto regindexFn = [](sqlite3_context* c, int n, sqlite3_value** a) { LiteRegex(c, n, a, true); };
    ASSERT_EQ(sqlite3_create_function(m_lite, "REGEXP", 2, SQLITE_UTF8, nullptr, regexpFn, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_create_function(m_lite, "REGINDEX", 2, SQLITE_UTF8, nullptr, regindexFn, nullptr, nullptr),
              SQLITE_OK);
    const Query queries[] = {
        // A computed integer of a null column reads as 0 here, so integer
        // results are compared on rows with a name.
        {"SELECT ID, CHARINDEX(NAME, 'o') FROM LOG WHERE NAME IS NOT NULL",
         "SELECT ID, instr(NAME, 'o') FROM LOG WHERE NAME IS NOT NULL", false},
        {"SELECT ID, SUBSTRING(NAME, 'e') FROM LOG",
         "SELECT ID, CASE WHEN instr(NAME, 'e') > 0 THEN substr(NAME, instr(NAME, 'e')) END FROM LOG", false},
        {"SELECT ID, REGEXP(NAME, '[aeiou]+[a-z]') FROM LOG", nullptr, false},
        {"SELECT ID, REGEXP(NAME, '(va|mo)[a-z]*[12]$') FROM LOG", nullptr, false},
        {"SELECT ID, REGINDEX(NAME, 'o.?[0-9]') FROM LOG WHERE NAME IS NOT NULL", nullptr, false},
        {"SELECT ID FROM LOG WHERE REGINDEX(NAME, '^(pump|fan)') > 0", nullptr, false},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.imdb);
        ExpectSameRows(q.imdb, q.sqlite ? q.sqlite : "");
    }
    // A pattern that is not one, or one that would run too long on a row,
    // fails the statement with its code.
    Both("CREATE TABLE BIG (T VARCHAR(30000))", true, "CREATE TABLE BIG (T TEXT)");
    Both("INSERT INTO BIG (T) VALUES ('" + std::string(20000, 'a') + "')");
    const struct {
        const char* sql;
        int32_t error;
    } failures[] = {
        {"SELECT REGEXP(NAME, '(ab') FROM LOG", 570},
        {"SELECT REGINDEX(T, '(a?){500}a{500}x') FROM BIG", 571},
    };
    for (const auto& f : failures) {
        EXPECT_EQ((*m_db)->ExecSql(U16(f.sql).c_str()), 0) << f.sql;
        EXPECT_EQ((*m_db)->m_lastError, f.error) << f.sql;
        (*m_db)->CloseCursor();
    }
}

}  // namespace
