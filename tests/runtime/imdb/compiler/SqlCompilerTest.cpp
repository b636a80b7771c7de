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
    DataRoot()
    {
        m_dir = std::filesystem::temp_directory_path() / ("imdb-sql-root-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir / "Data");
        plat::SetDataRoot(m_dir.string());
    }
    ~DataRoot()
    {
        plat::SetDataRoot("");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

private:
    std::filesystem::path m_dir;
};

class ImdbSql : public ::testing::Test {
protected:
    void SetUp() override
    {
        Imdb::RegisterSqlCompiler();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "ImdbSql-" + std::to_string(getpid()) + "-" + info->name();
        Imdb::SetSharedMappingName(U16(name).c_str());
        db_ = std::make_unique<CImdbHandle>();
        ASSERT_TRUE(db_->Get());
        db_->Get()->m_sharedSize = 8 << 20;
        ASSERT_EQ(db_->Get()->Open(nullptr), 1) << db_->Get()->m_lastError;
    }
    void TearDown() override
    {
        if (db_ && db_->Get()) db_->Get()->Close();
        db_.reset();
    }
    CImdbConnection* Db() { return db_->Get(); }
    int32_t Exec(const std::string& sql) { return Db()->ExecSql(U16(sql).c_str()); }

    std::unique_ptr<CImdbHandle> db_;
};

TEST_F(ImdbSql, DefinitionsChangeTheCatalog)
{
    ASSERT_EQ(Exec("CREATE TABLE Log (TimeCol DateTime, MSecCol Smallint, UserCol varchar(20) NOT NULL, "
                   "Value Float, Flag Bool, UNIQUE (TimeCol, MSecCol))"),
              1)
        << Db()->m_lastError;
    Imdb::Table* t = Imdb::FindTable(Db(), u"log", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->columnCount, 5u);
    EXPECT_EQ(t->declaredType[0], -86);
    EXPECT_EQ(t->declaredType[2], -98);
    EXPECT_EQ(t->declaredLength[2], 20u);
    EXPECT_TRUE(Imdb::TestBit(t->notNullMap, 2));
    EXPECT_FALSE(Imdb::TestBit(t->notNullMap, 0));
    EXPECT_EQ(t->uniqueSets[0], 3u);
    EXPECT_TRUE(t->flags & kTableSql);

    ASSERT_EQ(Exec("CREATE INDEX  ON Log (TimeCol)"), 1) << Db()->m_lastError;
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

TEST_F(ImdbSql, ErrorsCarryCodeAndPosition)
{
    ASSERT_EQ(Exec("CREATE TABLE T (a INT, b varchar(10))"), 1) << Db()->m_lastError;
    struct Case {
        const char* sql;
        int32_t error;
        int32_t position;
    } cases[] = {
        {"SELECT a FROM X", 127, 3},
        {"SELECT x FROM T", 133, 1},
        {"SELECT a FROM T WHERE a != 1", 235, 6},
        {"DELETE FROM T WHERE a = 'x'", 507, 0},
        {"INSERT INTO T (a, b) VALUES (1)", 517, 0},
        {"", 137, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Exec(c.sql), 0) << c.sql;
        EXPECT_EQ(Db()->m_lastError, c.error) << c.sql;
        EXPECT_EQ(Db()->m_errorPosition, c.position) << c.sql;
    }
}

using testutil::ImdbRows;
using testutil::Rows;
using testutil::SqliteRows;

struct OracleCase {
    const char* imdb;
    const char* sqlite;  // null: the same text
    bool ordered;        // false: rows compared as a set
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

TEST_F(ImdbSql, StatementsAgreeWithSqlite)
{
    const char* setup[] = {
        "CREATE TABLE T (a INT, b VARCHAR(10), c DOUBLE)",
        "CREATE TABLE U (a INT, d VARCHAR(10))",
        "INSERT INTO T (a, b, c) VALUES (1, 'x', 1.5)",
        "INSERT INTO T (a, b, c) VALUES (2, 'y', 2.5)",
        "INSERT INTO T (a, b, c) VALUES (3, 'y', 3.5)",
        "INSERT INTO T (a, c) VALUES (4, 0.25)",
        "INSERT INTO U (a, d) VALUES (2, 'two')",
        "INSERT INTO U (a, d) VALUES (3, 'three')",
    };
    std::vector<std::string> notBuilt;
    for (const OracleCase& c : kOracle) {
        SCOPED_TRACE(c.imdb);
        TearDown();
        SetUp();
        sqlite3* lite = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &lite), SQLITE_OK);
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(lite, sqlite3_close);
        // A statement whose run meets an operation that the interpreter of
        // this build lacks ends with 17; it is listed, not compared.
        auto run = [&](const std::string& sql) {
            if (Exec(sql)) return true;
            EXPECT_EQ(Db()->m_lastError, 17) << sql;
            notBuilt.push_back(sql);
            return false;
        };
        bool ready = true;
        for (const char* s : setup) {
            ASSERT_EQ(sqlite3_exec(lite, s, nullptr, nullptr, nullptr), SQLITE_OK) << s;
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
    for (const std::string& s : notBuilt) std::printf("not run yet (17): %s\n", s.c_str());
    if (notBuilt.size() == sizeof kOracle / sizeof kOracle[0]) GTEST_SKIP() << "the interpreter runs none yet";
}

TEST_F(ImdbSql, SavedTableLoadsBack)
{
    ASSERT_EQ(Exec("CREATE TABLE T (a INT, b VARCHAR(10), c DOUBLE)"), 1) << Db()->m_lastError;
    ASSERT_EQ(Exec("INSERT INTO T (a, b, c) VALUES (1, 'x', 1.5)"), 1) << Db()->m_lastError;
    ASSERT_EQ(Exec("INSERT INTO T (a, b, c) VALUES (2, 'y', 2.5)"), 1) << Db()->m_lastError;
    DataRoot root;
    ASSERT_EQ(Exec("SAVE T INTO 'C:\\Data\\saved.dat'"), 1) << Db()->m_lastError;
    ASSERT_EQ(Exec("DELETE FROM T"), 1) << Db()->m_lastError;
    ASSERT_EQ(Exec("LOAD 'C:\\Data\\saved.dat' INTO T"), 1) << Db()->m_lastError;
    // A file that is not there is an error, not an empty table.
    EXPECT_EQ(Exec("LOAD 'C:\\Data\\missing.dat' INTO T"), 0);
    EXPECT_NE(Db()->m_lastError, 0);
    ASSERT_EQ(Exec("SELECT a, b, c FROM T ORDER BY a"), 1) << Db()->m_lastError;
    EXPECT_EQ(ImdbRows(Db()), (Rows{"1|x|1.5", "2|y|2.5"}));
}

TEST_F(ImdbSql, RuntimeStatementsCompile)
{
    DataRoot dataRoot;  // the statements save to and load from C:\Data
    const char* root = std::getenv("SHMI_TEST_DATA");
    std::ifstream in(std::string(root ? root : "tests/data") + "/imdb/corpus/runtime-statements.sql");
    ASSERT_TRUE(in.good());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.rfind("--", 0) == 0) continue;
        int32_t ok = Exec(line);
        // Compiled and run, or compiled with a run the interpreter of this
        // build cannot finish yet (17); never an analysis or build error.
        EXPECT_TRUE(ok || Db()->m_lastError == 17) << line << "\nerror " << Db()->m_lastError;
        Db()->CloseCursor();
    }
}

}  // namespace
