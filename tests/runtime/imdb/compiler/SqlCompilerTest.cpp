// Whole statements through a connection of the engine: definitions carried
// out on the core's catalog, errors with their positions, and queries and
// data changes compared with sqlite3 on the SQL both engines share.
#include "platform/platform.h"

#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Catalog.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/SharedMemory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/common/SqlRows.h"
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A data root of its own with the "Data" folder the statements name.
class DataRoot {
public:
    // The process id keeps test processes running side by side out of each other's folder.
    DataRoot() {
        m_dir = std::filesystem::temp_directory_path() / ("imdb-sql-root-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir / "Data");
        plat::SetDataRoot(m_dir.string());
    }
    ~DataRoot() {
        plat::SetDataRoot("");
        // The error_code form of remove_all() does not throw for file system errors, so a folder
        // that cannot be removed does not end the process from a destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

private:
    std::filesystem::path m_dir;
};

// Gives each test a connection of its own on a shared mapping of its own.
// StatementsAgreeWithSqlite also calls TearDown() and SetUp() itself, so the pair must work
// repeatedly within one test.
class ImdbSql : public ::testing::Test {
protected:
    void SetUp() override {
        Imdb::RegisterSqlCompiler();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "ImdbSql-" + std::to_string(getpid()) + "-" + info->name();
        // Process id and test name keep tests that run at the same time from opening one mapping
        // and seeing each other's tables. The name has to be set before Open().
        Imdb::SetSharedMappingName(U16(name).c_str());
        m_db = std::make_unique<CImdbHandle>();
        ASSERT_TRUE(m_db->Get());
        m_db->Get()->m_sharedSize = 8 << 20;
        ASSERT_EQ(m_db->Get()->Open(nullptr), 1) << m_db->Get()->m_lastError;
    }
    // GoogleTest calls this also after a failed assertion in SetUp(), when the handle can still be
    // empty or hold no connection, hence the checks. The connection is closed before its handle
    // goes.
    void TearDown() override {
        if (m_db && m_db->Get()) m_db->Get()->Close();
        m_db.reset();
    }
    CImdbConnection* Db() { return m_db->Get(); }
    // Gives 1 for a statement carried out and 0 for a refused one, whose code and token position
    // are then in m_lastError and m_errorPosition. A query leaves its rows to FetchNextRow().
    int32_t Exec(const std::string& sql) { return Db()->ExecSql(U16(sql).c_str()); }

    std::unique_ptr<CImdbHandle> m_db;
};

TEST_F(ImdbSql, DefinitionsChangeTheCatalog) {
    ASSERT_EQ(Exec("CREATE TABLE Log (TimeCol DateTime, MSecCol Smallint, UserCol varchar(20) NOT NULL, "
                   "Value Float, Flag Bool, UNIQUE (TimeCol, MSecCol))"),
              1)
        << Db()->m_lastError;
    // The lookup ignores case: log finds Log. The pointer is used again after the CREATE INDEX
    // statements, which are expected to change this same table entry in place.
    Imdb::Table* t = Imdb::FindTable(Db(), u"log", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->columnCount, 5u);
    EXPECT_EQ(t->declaredType[0], -86);
    EXPECT_EQ(t->declaredType[2], -98);
    EXPECT_EQ(t->declaredLength[2], 20u);
    EXPECT_TRUE(Imdb::TestBit(t->notNullMap, 2));
    EXPECT_FALSE(Imdb::TestBit(t->notNullMap, 0));
    // The composite key is a bit set of its columns: TimeCol is bit 0 and MSecCol bit 1, so 1 + 2
    // = 3.
    EXPECT_EQ(t->uniqueSets[0], 3u);
    EXPECT_TRUE(t->flags & kTableSql);

    ASSERT_EQ(Exec("CREATE INDEX  ON Log (TimeCol)"), 1) << Db()->m_lastError;
    // A plain index marks its column in multiMap, a unique one in uniqueMap.
    EXPECT_TRUE(Imdb::TestBit(t->multiMap, 0));
    ASSERT_EQ(Exec("CREATE UNIQUE INDEX ON Log (UserCol)"), 1) << Db()->m_lastError;
    EXPECT_TRUE(Imdb::TestBit(t->uniqueMap, 2));

    EXPECT_EQ(Exec("CREATE TABLE Log (a INT)"), 0);
    EXPECT_EQ(Db()->m_lastError, 108);
    EXPECT_EQ(Db()->m_errorPosition, 2);
    EXPECT_EQ(Exec("CREATE TABLE Bad (a INT, a INT)"), 0);
    EXPECT_EQ(Db()->m_lastError, 109);
    EXPECT_EQ(Imdb::FindTable(Db(), u"BAD", 0), nullptr);

    ASSERT_EQ(Exec("RENAME TABLE 'Log' TO 'Log2'"), 1) << Db()->m_lastError;
    EXPECT_EQ(Imdb::FindTable(Db(), u"LOG", 0), nullptr);
    ASSERT_EQ(Exec("DROP TABLE Log2"), 1) << Db()->m_lastError;
    EXPECT_EQ(Imdb::FindTable(Db(), u"LOG2", 0), nullptr);
}

TEST_F(ImdbSql, ErrorsCarryCodeAndPosition) {
    ASSERT_EQ(Exec("CREATE TABLE T (a INT, b varchar(10))"), 1) << Db()->m_lastError;
    // Positions count tokens from 0: in the != case the operator is token 6. The INSERT with one
    // value too few and the empty statement report 0.
    struct Case {
        const char* sql;
        int32_t error;
        int32_t position;
    } cases[] = {
        {"SELECT a FROM X", 127, 3},
        {"SELECT x FROM T", 133, 1},
        {"SELECT a FROM T WHERE a != 1", 235, 6},
        {"DELETE FROM T WHERE a = 'x'", 507, 6},
        {"INSERT INTO T (a, b) VALUES (1)", 517, 0},
        {"", 137, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Exec(c.sql), 0) << c.sql;
        EXPECT_EQ(Db()->m_lastError, c.error) << c.sql;
        EXPECT_EQ(Db()->m_errorPosition, c.position) << c.sql;
    }
}

// A date, date-time or time literal means what the engine's date readers
// make of the same text: in an INSERT value and in a WHERE comparison.
TEST_F(ImdbSql, DateLiteralsReadAsTheEngineReadsThem) {
    ASSERT_EQ(Exec("CREATE TABLE D (d DATE, t DATETIME, h TIME)"), 1) << Db()->m_lastError;
    // An error of 0 means the literal is accepted and value is what must be read back; otherwise
    // both statements must fail with that error. Order 1 reads month, day, year, order 2 year,
    // month, day, and order 3 day, month, year; 4 is refused with 293. Two-digit years are
    // completed: 99 gives 1999, 39 gives 2039. A day that does not exist gives 172 for a DATE but
    // 179 for a DATETIME.
    struct Case {
        int32_t order;
        const char* column;
        const char* literal;
        int32_t error;
        const char* value;  // year-month-day hour:minute:second.millisecond
    } cases[] = {
        {1, "d", "12/31/99", 0, "1999-12-31 00:00:00.000"},
        {1, "d", "1/2/39", 0, "2039-01-02 00:00:00.000"},
        {1, "d", "02/29/2024", 0, "2024-02-29 00:00:00.000"},
        {1, "d", "02/29/2023", 172, nullptr},
        {1, "d", "02/30/2024", 172, nullptr},
        {1, "d", "13/01/2024", 172, nullptr},
        {1, "d", "2024/03/05", 172, nullptr},  // month, day, year: 2024 is no month
        {1, "d", "soon", 170, nullptr},
        {1, "d", "01/02/2005xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 173, nullptr},
        {1, "t", "02/29/2023 10:00", 179, nullptr},
        {1, "t", "Foo/01/2024 10:00", 171, nullptr},
        {2, "d", "2024-Mar-05", 0, "2024-03-05 00:00:00.000"},
        {2, "d", "2024 march 5", 0, "2024-03-05 00:00:00.000"},
        {2, "d", "2024-Foo-05", 171, nullptr},
        {2, "d", "2024/03/05 07:08:09", 0, "2024-03-05 00:00:00.000"},  // the time of a date is dropped
        {2, "t", "2024/03/05", 178, nullptr},  // a date-time needs its time
        {2, "t", "24/03/05 07:08", 0, "2024-03-05 07:08:00.000"},
        {2, "t", "2024-03-05T14:07:09.123", 0, "2024-03-05 14:07:09.123"},
        // The runtime's writers put the milliseconds after the point as a
        // plain number: ".45" is 45 ms, ".5" is 5 ms.
        {2, "t", "2024/03/05 07:08:09.45", 0, "2024-03-05 07:08:09.045"},
        {2, "t", "2024/03/05 07:08:09.5", 0, "2024-03-05 07:08:09.005"},
        {2, "t", "2024-03-05 14:07:09.1.2.3.4", 178, nullptr},
        {3, "d", "05.03.2024", 0, "2024-03-05 00:00:00.000"},
        {3, "t", "31/12/99 23:59:59", 0, "1999-12-31 23:59:59.000"},
        {4, "d", "1/2/2024", 293, nullptr},
        // A time of day lies on 1 January 1971.
        {1, "h", "09:05", 0, "1971-01-01 09:05:00.000"},
        {1, "h", "23:59:59.250", 0, "1971-01-01 23:59:59.250"},
        {1, "h", "9:05", 175, nullptr},
        {1, "h", "24:00", 176, nullptr},
        {1, "h", "09:05:60", 176, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " '" + c.literal + "' order " + std::to_string(c.order));
        // The same text can mean another date under another order, so the order is set before both
        // statements that read the literal.
        Db()->m_dateOrder = c.order;
        ASSERT_EQ(Exec("DELETE FROM D"), 1) << Db()->m_lastError;
        const std::string insert = std::string("INSERT INTO D (") + c.column + ") VALUES ('" + c.literal + "')";
        const std::string select =
            std::string("SELECT ") + c.column + " FROM D WHERE " + c.column + " = '" + c.literal + "'";
        if (c.error) {
            EXPECT_EQ(Exec(insert), 0);
            EXPECT_EQ(Db()->m_lastError, c.error);
            // The table is empty here, so the error has to come from reading the literal and not
            // from comparing it with a row.
            EXPECT_EQ(Exec(select), 0);
            EXPECT_EQ(Db()->m_lastError, c.error);
            continue;
        }
        ASSERT_EQ(Exec(insert), 1) << Db()->m_lastError;
        ASSERT_EQ(Exec(select), 1) << Db()->m_lastError;
        // INSERT and SELECT read the literal separately. Finding the row shows that both got the
        // same value, and the parts compared below show that it is the right one.
        ASSERT_EQ(Db()->FetchNextRow(), 1) << "the comparison finds the row it wrote";
        ImdbDateTimeParts p{};
        Db()->GetColumnDateTime(1, &p);
        char text[40];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                      p.second, p.millisecond);
        EXPECT_STREQ(text, c.value);
        Db()->CloseCursor();
    }
}

// The type check's errors name the operand that does not fit, also when
// neither side is a column.
TEST_F(ImdbSql, TypeErrorsPointAtTheirOperand) {
    ASSERT_EQ(Exec("CREATE TABLE T (a INT, b varchar(10), d DATE)"), 1) << Db()->m_lastError;
    // For 533 the position is that of the operand that is not text, on whichever side it stands:
    // in 'x' = 1 it is token 7, in 1.5 < 'x' token 5. The other errors name the value or parameter
    // that does not fit; in the INSERT that is the 2 meant for the varchar column b, token 12.
    struct Case {
        const char* sql;
        int32_t error;
        int32_t position;
    } cases[] = {
        // Constants of kinds that never meet: an invalid constant range.
        {"SELECT a FROM T WHERE 'x' = 1", 533, 7},
        {"SELECT a FROM T WHERE 1.5 < 'x'", 533, 5},
        {"SELECT a FROM T WHERE a > 0 AND TRUE = 'x'", 533, 9},
        {"SELECT a FROM T WHERE a > 0 OR 'x' <> 2", 533, 11},
        {"DELETE FROM T WHERE 2 = 'y'", 533, 4},
        {"SELECT a FROM T WHERE ? = 5", 535, 5},
        {"SELECT a FROM T WHERE a = 'x'", 507, 7},
        {"SELECT a FROM T WHERE d = '02/30/2024'", 172, 7},
        {"INSERT INTO T (a, b) VALUES (1, 2)", 507, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Exec(c.sql), 0) << c.sql;
        EXPECT_EQ(Db()->m_lastError, c.error) << c.sql;
        EXPECT_EQ(Db()->m_errorPosition, c.position) << c.sql;
    }
    // Constants of one kind still compare.
    EXPECT_EQ(Exec("SELECT a FROM T WHERE 'x' = 'x' AND 1 < 1.5"), 1) << Db()->m_lastError;
}

using testutil::ImdbRows;
using testutil::Rows;
using testutil::SqliteRows;

// Arithmetic with a null column: a sum passes the null side over, every
// other operation gives null; the computed column keeps one type on every
// row. Rows: (1, null, null, null), (2, 5, 2.5, 'x'), (3, null, 4.5, null).
TEST_F(ImdbSql, ArithmeticWithNullColumns) {
    // Columns left out of an INSERT stay null, which gives the combinations needed: row 1 has only
    // id, row 3 has id and d.
    for (const char* s :
         {"CREATE TABLE N (id INT, i INT, d DOUBLE, s VARCHAR(10))", "INSERT INTO N (id) VALUES (1)",
          "INSERT INTO N (id, i, d, s) VALUES (2, 5, 2.5, 'x')", "INSERT INTO N (id, d) VALUES (3, 4.5)"})
        ASSERT_EQ(Exec(s), 1) << s << " error " << Db()->m_lastError;
    // rows[0] belongs to id 1. For i + 2 it is the integer 2, since the null i is passed over,
    // while row 2 gives 5 + 2 = 7. Two nulls give null, as d + i does in row 1. The type follows
    // from the expression and not from the row: i + 1.5 is a double even where i is null. Between
    // integers i / 2 drops the fraction, 5 / 2 = 2.
    struct Case {
        const char* expression;
        const char* rows[3];  // type letter and value, or NULL
    } cases[] = {
        {"i + 2", {"i2", "i7", "i2"}},          {"2 + i", {"i2", "i7", "i2"}},
        {"i + 1.5", {"d1.5", "d6.5", "d1.5"}},  // a fraction stays one
        {"i * 0.5", {"NULL", "d2.5", "NULL"}},  {"1.5 * i", {"NULL", "d7.5", "NULL"}},
        {"i / 2.0", {"NULL", "d2.5", "NULL"}},  {"id * 1.5 - i", {"NULL", "d-2", "NULL"}},
        {"d + 1", {"d1", "d3.5", "d5.5"}},      {"d + i", {"NULL", "d7.5", "d4.5"}},
        {"i + d", {"NULL", "d7.5", "d4.5"}},    {"id + i", {"i1", "i7", "i3"}},
        {"s + 'y'", {"ty", "txy", "ty"}},       {"i - 2", {"NULL", "i3", "NULL"}},
        {"2 - i", {"NULL", "i-3", "NULL"}},     {"i * 2", {"NULL", "i10", "NULL"}},
        {"i / 2", {"NULL", "i2", "NULL"}},      {"i % 2", {"NULL", "i1", "NULL"}},
        {"d - 1", {"NULL", "d1.5", "d3.5"}},    {"d * i", {"NULL", "d12.5", "NULL"}},
        {"id - d", {"NULL", "d-0.5", "d-1.5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // The id comes along so that a result can be put in its place whatever order the rows
        // arrive in.
        ASSERT_EQ(Exec(std::string("SELECT id, ") + c.expression + " FROM N"), 1) << Db()->m_lastError;
        std::vector<std::string> rows(3);
        while (Db()->FetchNextRow()) {
            int64_t id = Db()->GetColumnInt64(1);
            ASSERT_TRUE(id >= 1 && id <= 3);
            std::string& cell = rows[size_t(id - 1)];
            // Null is asked first. The type letter then comes from the type reported for this very
            // row, so a column that changed its type between rows would fail the comparison.
            if (Db()->IsColumnNull(2)) {
                cell = "NULL";
                continue;
            }
            switch (Db()->GetColumnType(2)) {
            case kPublicInteger: cell = "i" + std::to_string(Db()->GetColumnInt64(2)); break;
            case kPublicDouble: cell = "d" + testutil::RealText(Db()->GetColumnDouble(2)); break;
            case kPublicText: {
                int32_t n = 0;
                const char16_t* t = Db()->GetColumnString(2, &n);
                cell = "t" + plat::ToUtf8(std::u16string(t, size_t(n)));
                break;
            }
            default: cell = "type " + std::to_string(Db()->GetColumnType(2)); break;
            }
        }
        Db()->CloseCursor();
        for (int r = 0; r < 3; ++r) EXPECT_EQ(rows[size_t(r)], c.rows[r]) << "row " << r + 1;
    }
}

// Where the dialects differ, sqlite holds the counterpart: TOP 2 becomes LIMIT 2, and so does TOP
// 50 PERCENT, as T has four rows. ordered is true for the queries with ORDER BY, since SQL fixes
// no row order without it.
struct OracleCase {
    const char* imdb;
    const char* sqlite;  // null: the same text
    bool ordered;  // false: rows compared as a set
};

// The shared subset: the same rows in both engines for every query and
// change. Tables: T(a INT, b VARCHAR(10), c DOUBLE), U(a INT, d VARCHAR(10)).
const OracleCase kOracle[] = {
    {"SELECT a, b, c FROM T", nullptr, false},
    {"SELECT a FROM T WHERE a = 2", nullptr, false},
    {"SELECT a FROM T WHERE a > 1 AND b = 'y'", nullptr, false},
    {"SELECT a FROM T WHERE a = 1 OR c < 2", nullptr, false},
    {"SELECT a FROM T WHERE NOT a = 1", nullptr, false},
    {"SELECT a FROM T WHERE NOT (a = 1 OR a = 3) AND c > 0", nullptr, false},
    {"SELECT a FROM T WHERE a IN (1, 3) OR b LIKE 'z%'", nullptr, false},
    {"SELECT a FROM T WHERE a NOT IN (1) AND c BETWEEN 1 AND 3", nullptr, false},
    {"SELECT a FROM T WHERE b IS NULL", nullptr, false},
    {"SELECT a, c FROM T ORDER BY c DESC", nullptr, true},
    {"SELECT TOP 2 a FROM T ORDER BY a", "SELECT a FROM T ORDER BY a LIMIT 2", true},
    {"SELECT TOP 2 a, c FROM T ORDER BY c DESC", "SELECT a, c FROM T ORDER BY c DESC LIMIT 2", true},
    {"SELECT TOP 50 PERCENT a FROM T ORDER BY a DESC", "SELECT a FROM T ORDER BY a DESC LIMIT 2", true},
    {"SELECT b, count(*) FROM T GROUP BY b", nullptr, false},
    {"SELECT b, count(*) FROM T GROUP BY b HAVING count(*) > 1", nullptr, false},
    {"SELECT DISTINCT b FROM T", nullptr, false},
    {"SELECT a FROM T WHERE (a > 1 AND c < 3) OR (NOT a > 1 AND b = 'x')", nullptr, false},
    {"SELECT T.a, U.d FROM T, U WHERE T.a = U.a", nullptr, false},
    {"SELECT T.a, U.d FROM T JOIN U ON T.a = U.a WHERE T.c > 1", nullptr, false},
    {"SELECT a FROM T WHERE a IN (SELECT a FROM U)", nullptr, false},
    {"SELECT a FROM T WHERE a = (SELECT max(a) FROM U)", nullptr, false},
    {"SELECT a FROM T WHERE (SELECT max(a) FROM U) > 2", nullptr, false},
    {"SELECT a FROM T WHERE EXISTS (SELECT d FROM U WHERE U.a = T.a)", nullptr, false},
    {"SELECT a + 1, c * 2 FROM T", nullptr, false},
    {"DELETE FROM T WHERE NOT a = 2 AND c > 2.5", nullptr, false},
    {"UPDATE T SET c = c + 1 WHERE NOT (a = 1)", nullptr, false},
    {"UPDATE T SET b = 'w' WHERE a IN (SELECT a FROM U)", nullptr, false},
    {"INSERT INTO T (a, b, c) VALUES (9, 'q', 0.5)", nullptr, false},
    {"INSERT INTO T SELECT a, d, 1.5 FROM U", nullptr, false},
};

TEST_F(ImdbSql, StatementsAgreeWithSqlite) {
    const char* setup[] = {
        "CREATE TABLE T (a INT, b VARCHAR(10), c DOUBLE)", "CREATE TABLE U (a INT, d VARCHAR(10))",
        "INSERT INTO T (a, b, c) VALUES (1, 'x', 1.5)",    "INSERT INTO T (a, b, c) VALUES (2, 'y', 2.5)",
        "INSERT INTO T (a, b, c) VALUES (3, 'y', 3.5)",    "INSERT INTO T (a, c) VALUES (4, 0.25)",
        "INSERT INTO U (a, d) VALUES (2, 'two')",          "INSERT INTO U (a, d) VALUES (3, 'three')",
    };
    for (const OracleCase& c : kOracle) {
        SCOPED_TRACE(c.imdb);
        // The changes in kOracle alter T, so each case gets a new connection, just as it gets a
        // new in-memory SQLite database.
        TearDown();
        SetUp();
        sqlite3* lite = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &lite), SQLITE_OK);
        // Closes the database on every way out of the pass, be it continue or an assertion that
        // returns from the test.
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(lite, sqlite3_close);
        // Every statement runs: a failure (whatever its error) fails the case.
        auto run = [&](const std::string& sql) {
            // ADD_FAILURE() records the failure without leaving the function, so the callers need
            // the returned value to stop the case.
            if (Exec(sql)) return true;
            ADD_FAILURE() << sql << " failed with error " << Db()->m_lastError;
            return false;
        };
        bool ready = true;
        for (const char* s : setup) {
            // SQLite is the reference, so a failure there ends the whole test; one in the engine
            // ends only this case and the next ones still run.
            ASSERT_EQ(sqlite3_exec(lite, s, nullptr, nullptr, nullptr), SQLITE_OK) << s;
            // The assignment inside the condition is intended: break leaves only the inner loop,
            // and ready tells the outer one to skip the case.
            if (!(ready = run(s))) break;
        }
        if (!ready) continue;
        std::string text = c.sqlite ? c.sqlite : c.imdb;
        bool query = text.rfind("SELECT", 0) == 0;
        std::string error;
        Rows expected;
        Rows actual;
        if (query) {
            expected = SqliteRows(lite, text, &error);
            ASSERT_TRUE(error.empty()) << error;
            if (!run(c.imdb)) continue;
            actual = ImdbRows(Db());
        } else {
            // A change has no rows of its own to compare, so both engines run it and then T is
            // read whole from each. DELETE with NOT a = 2 AND c > 2.5 removes only the row with a
            // = 3; were NOT applied to the whole condition, all four rows would go.
            ASSERT_EQ(sqlite3_exec(lite, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            if (!run(c.imdb)) continue;
            Db()->CloseCursor();
            expected = SqliteRows(lite, "SELECT a, b, c FROM T", &error);
            if (!run("SELECT a, b, c FROM T")) continue;
            actual = ImdbRows(Db());
        }
        if (!c.ordered) {
            std::sort(expected.begin(), expected.end());
            std::sort(actual.begin(), actual.end());
        }
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(ImdbSql, SavedTableLoadsBack) {
    ASSERT_EQ(Exec("CREATE TABLE T (a INT, b VARCHAR(10), c DOUBLE)"), 1) << Db()->m_lastError;
    ASSERT_EQ(Exec("INSERT INTO T (a, b, c) VALUES (1, 'x', 1.5)"), 1) << Db()->m_lastError;
    ASSERT_EQ(Exec("INSERT INTO T (a, b, c) VALUES (2, 'y', 2.5)"), 1) << Db()->m_lastError;
    // Lives until the end of the test, so that SAVE and both LOAD statements see the same Data
    // folder.
    DataRoot root;
    ASSERT_EQ(Exec("SAVE T INTO 'C:\\Data\\saved.dat'"), 1) << Db()->m_lastError;
    // The rows are removed first, so what the query finds later can only come from the file.
    ASSERT_EQ(Exec("DELETE FROM T"), 1) << Db()->m_lastError;
    ASSERT_EQ(Exec("LOAD 'C:\\Data\\saved.dat' INTO T"), 1) << Db()->m_lastError;
    // A file that is not there is an error, not an empty table.
    EXPECT_EQ(Exec("LOAD 'C:\\Data\\missing.dat' INTO T"), 0);
    EXPECT_NE(Db()->m_lastError, 0);
    // This also shows that the failed LOAD left the two rows alone.
    ASSERT_EQ(Exec("SELECT a, b, c FROM T ORDER BY a"), 1) << Db()->m_lastError;
    EXPECT_EQ(ImdbRows(Db()), (Rows{"1|x|1.5", "2|y|2.5"}));
}

TEST_F(ImdbSql, RuntimeStatementsCompile) {
    DataRoot dataRoot;  // the statements save to and load from C:\Data
    const char* root = std::getenv("SHMI_TEST_DATA");
    std::ifstream in(std::string(root ? root : "tests/data") + "/imdb/corpus/runtime-statements.sql");
    ASSERT_TRUE(in.good());
    Db()->m_dateOrder = 2;  // as the runtime's connections read the dates they write
    std::string line;
    // The statements run in file order on one connection, so each finds the tables and files that
    // earlier ones left.
    while (std::getline(in, line)) {
        if (line.empty() || line.rfind("--", 0) == 0) continue;
        int32_t ok = Exec(line);
        // Compiled and run, or compiled with a run the interpreter of this
        // build cannot finish yet (17); never an analysis or build error.
        EXPECT_TRUE(ok || Db()->m_lastError == 17) << line << "\nerror " << Db()->m_lastError;
        // A query can leave its cursor open, so it is closed before the next statement runs.
        Db()->CloseCursor();
    }
}

}  // namespace
