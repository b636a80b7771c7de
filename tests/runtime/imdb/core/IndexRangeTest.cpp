// Range conditions on indexed columns: every operator, open and closed
// ends, nulls, duplicates, negative and fractional values, empty ranges and
// a range on an index of several columns. The indexed table must give the
// rows of the same table without indexes in the same order, and the rows
// sqlite3 gives.
#include "platform/platform.h"

#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/CompilerSeam.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/SharedMemory.h"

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

class ImdbIndexRange : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        Imdb::RegisterSqlCompiler();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '-');
        Imdb::SetSharedMappingName(U16("ImdbRange-" + std::to_string(getpid()) + "-" + name).c_str());
        m_db = std::make_unique<CImdbHandle>();
        (*m_db)->m_sharedSize = 8 << 20;
        ASSERT_EQ((*m_db)->Open(nullptr), 1);
        ASSERT_EQ(sqlite3_open(":memory:", &m_lite), SQLITE_OK);
        // R has the indexes, P the same rows without any.
        const std::string shared = GetParam() ? "SHARED " : "";
        for (const char* t : {"R", "P"}) {
            std::string columns =
                std::string(" (ID INT, T INT, U INT") + (t[0] == 'R' ? " UNIQUE" : "") + ", D DOUBLE, A INT, B INT)";
            Imdb("CREATE TABLE " + shared + t + columns);
        }
        Lite("CREATE TABLE R (ID INT, T INT, U INT UNIQUE, D DOUBLE, A INT, B INT)");
        Imdb("CREATE INDEX ON R (T)");
        Imdb("CREATE INDEX ON R (D)");
        Imdb("CREATE INDEX ON R (A, B)");
        Lite("CREATE INDEX R_T ON R (T)");
        Lite("CREATE INDEX R_D ON R (D)");
        Lite("CREATE INDEX R_AB ON R (A, B)");
        // Values out of order, with duplicates, nulls and negatives; the
        // deletes and updates leave the table order apart from the order of
        // the values and of the rows' addresses.
        for (int i = 1; i <= 120; ++i) {
            const int t = (i * 37) % 50 - 20;
            std::string tText = i % 13 == 0 ? "NULL" : std::to_string(t);
            std::string dText = i % 17 == 0 ? "NULL" : testutil::RealText((i * 53 % 40) * 0.25 - 4.125);
            char sql[256];
            std::snprintf(sql, sizeof sql, "INSERT INTO %%s (ID, T, U, D, A, B) VALUES (%d, %s, %d, %s, %d, %d)", i,
                          tText.c_str(), (i * 71) % 240 - 120, dText.c_str(), i % 5, i % 7);
            All(sql);
        }
        All("DELETE FROM %s WHERE ID % 9 = 4");
        // A null in a sum is passed over here (null + 100 gives 100), so only
        // values are moved.
        All("UPDATE %s SET T = T + 100 WHERE ID % 11 = 3 AND T IS NOT NULL");
        All("UPDATE %s SET D = 1000.5 WHERE ID = 50");
        for (int i = 121; i <= 130; ++i)
            All("INSERT INTO %s (ID, T, U, D, A, B) VALUES (" + std::to_string(i) + ", " + std::to_string(i % 3) +
                ", " + std::to_string(200 + i) + ", -0.5, 1, 1)");
    }
    void TearDown() override {
        sqlite3_close(m_lite);
        (*m_db)->Close();
        m_db.reset();
        Imdb::RegisterCompiler(nullptr);
    }
    void Imdb(const std::string& sql) {
        ASSERT_EQ((*m_db)->ExecSql(U16(sql).c_str()), 1) << sql << " error " << (*m_db)->m_lastError;
        (*m_db)->CloseCursor();
    }
    void Lite(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(m_lite, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    // The statement on R and P here and on R in sqlite3 ("%s" is the table).
    void All(const std::string& text) {
        for (const char* t : {"R", "P"}) Imdb(std::regex_replace(text, std::regex("%s"), t));
        Lite(std::regex_replace(text, std::regex("%s"), "R"));
    }
    Rows ImdbRows(const std::string& sql) {
        EXPECT_EQ((*m_db)->ExecSql(U16(sql).c_str()), 1) << sql << " error " << (*m_db)->m_lastError;
        Rows rows = testutil::ImdbRows(m_db->Get());
        (*m_db)->CloseCursor();
        return rows;
    }

    std::unique_ptr<CImdbHandle> m_db;
    sqlite3* m_lite = nullptr;
};

TEST_P(ImdbIndexRange, RangesGiveTheRowsOfTheTableWalk) {
    const char* conditions[] = {
        // The multi-value index on T: each operator, each end, both ends.
        "T < 3",
        "T <= 3",
        "T > 3",
        "T >= 3",
        "T < -5",
        "T <= -20",
        "T > -1",
        "T >= 0",
        "T >= -7 AND T < 12",
        "T > -7 AND T <= 12",
        "T < 12 AND T >= -7",
        "T BETWEEN -3 AND 4",
        "T BETWEEN 100 AND 200",
        "T >= 99 AND T <= 100",
        "T > 5 AND T < 6",
        "T > 10 AND T < 3",
        "T < -1000",
        "T > 1000",
        "T >= -2147483648",
        "T <= 2147483647",
        "T >= 5 AND T < 6 AND ID > 40",
        "T BETWEEN 1 AND 1",
        // The unique index on U.
        "U < -100",
        "U >= 100",
        "U > -8 AND U <= 8",
        "U BETWEEN -60 AND -50",
        "U >= 320 AND U < 330",
        // The double index on D: fractions, zero, negatives, a large value.
        "D < -3.5",
        "D <= -3.875",
        "D > 0",
        "D >= 0",
        "D > -0.5 AND D < 0.5",
        "D >= -0.5 AND D <= -0.5",
        "D BETWEEN -1.125 AND 2.375",
        "D > 5.8",
        "D >= 1000",
        "D > 1000.5",
        "D < -100",
        // A range on an index of two columns, and on its second column.
        "A >= 2 AND A < 4",
        "A > 1 AND B <= 3",
        "B BETWEEN 2 AND 5",
    };
    for (const char* where : conditions) {
        SCOPED_TRACE(where);
        const std::string indexed = std::string("SELECT ID FROM R WHERE ") + where;
        const std::string plain = std::string("SELECT ID FROM P WHERE ") + where;
        Rows rows = ImdbRows(indexed);
        EXPECT_EQ(rows, ImdbRows(plain)) << "the same rows in the same order";
        std::string error;
        Rows expected = testutil::SqliteRows(m_lite, indexed, &error);
        ASSERT_TRUE(error.empty()) << error;
        std::sort(rows.begin(), rows.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(LocalAndShared, ImdbIndexRange, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
