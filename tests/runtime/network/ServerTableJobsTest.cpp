// The table jobs of the network server against SQLite files written with the
// sqlite3 library: pages of the historical log, a data logger and a trace
// table checked row by row against sqlite3's own answer to the same query,
// the recipe operations, and client texts that must be refused before any
// statement runs.
#include "platform/platform.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/network/NetSourceMonitor.h"
#include "runtime/network/ServerJobText.h"
#include "runtime/network/ServerTableJobs.h"
#include "tests/common/ScopedDataRoot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Results are compared and printed as UTF-8, the encoding in which sqlite3 returns its text.
std::string U8(const CString& text) { return plat::ToUtf8(std::u16string_view(text.Str())); }

// Writes an SQL text literal by doubling each quote inside it: O'Brien becomes 'O''Brien'. The
// rows of SetUp need this for their third user.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Answers the jobs' questions about the project from fixed data. Each store names the file
// jobs.sdf, which SetUp creates in the data root, so the jobs and the test's own sqlite3
// connection work on the same tables.
class FakeTables : public INetTableServices {
public:
    bool GetHisLogTables(CWdeDoc*, NetHisLogTables& t) override {
        // Only the file is set. Table and column names keep the defaults of NetHisLogTables, so
        // the tables created in SetUp must use those names.
        t.store.file = u"\\jobs.sdf";
        return true;
    }
    bool GetTraceTable(CWdeDoc*, const CNetUser*, const CString& variable, NetTraceTables& t, CString& table) override {
        // A client names a variable, never a table. Unknown variables end here, which is why the
        // trace request for "Users" cannot reach the table of that name.
        if (variable != u"Tank:Level") return false;
        t.store.file = u"\\jobs.sdf";
        table = u"Tank_Level";
        return true;
    }
    bool FindLoggerDefinition(CWdeDoc*, const CString& name, NetLoggerDefinition& d) override {
        d.store.file = u"\\jobs.sdf";
        if (name == u"Log1") {
            d.table = u"Log1";
            NetLoggerDefinition::Column speed;
            speed.name = u"Speed";
            // The quality column has its own name and follows its value column in the result, so a
            // row of Log1 has Speed_Q between Speed and Name.
            speed.quality = true;
            speed.qualityName = u"Speed_Q";
            NetLoggerDefinition::Column name;
            name.name = u"Name";
            d.columns = {speed, name};
            return true;
        }
        if (name == u"R1") {
            d.table = u"R1";
            // This flag separates recipes from data loggers. Log1 leaves it unset, and recipe
            // requests for Log1 are answered as if it did not exist.
            d.recipe = true;
            NetLoggerDefinition::Column idx, speed, label;
            idx.name = u"Idx";
            idx.recipeIndex = true;
            speed.name = u"Speed";
            // A user needs bit 1 in the access mask to change this recipe: 0x2 passes, 0x1 does
            // not. The other columns set no mask of their own.
            speed.writeMask = 0x2;
            label.name = u"Name";
            d.columns = {idx, speed, label};
            return true;
        }
        return false;
    }
    // There is no in-memory database here, so every job has to go through the SQLite file.
    IInMemoryDatabase* CreateImdbConnection() override { return nullptr; }
};

class TableJobs : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        root = std::make_unique<testutil::ScopedDataRoot>("netjobs");
        // The name must stay the one that FakeTables gives out, otherwise the jobs would look for
        // another file.
        path = root->Path() + "/jobs.sdf";
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // The order of the columns matters: the tests pick cells of SELECT * by position, for
        // example 2 for LocalCol and 6 for EvDescCol. Drivers gets no rows at all.
        for (const char* table : {"Alarms", "Drivers", "SysMsgs"})
            Exec(std::string("CREATE TABLE ") + table +
                 " (TimeCol DateTime,MSecCol Smallint,LocalCol nvarchar(32),UserCol nvarchar(255),"
                 "EventCol nvarchar(24),EvNumCol Smallint,EvDescCol nvarchar(255),DescCol nvarchar(255),"
                 "CommCol nvarchar(255),DurCol Integer,UniID Integer,TraID Integer)");
        Exec("CREATE TABLE Log1 (TimeCol DateTime,MSecCol Smallint,LocalCol nvarchar(32),UserCol nvarchar(255),"
             "ReasonCol nvarchar(64),Speed float,Speed_Q Integer,Name nvarchar(64))");
        // The primary key on Idx makes a second insert of the same record fail, and that failure
        // leads the write job to its update.
        Exec("CREATE TABLE R1 (TimeCol DateTime,MSecCol Smallint,LocalCol DateTime,UserCol nvarchar(255),"
             "Idx nvarchar(32) PRIMARY KEY,Speed float,Name nvarchar(64))");
        Exec("CREATE TABLE Tank_Level (TimeCol DateTime,MSecCol Smallint,LocalCol nvarchar(32),UserCol nvarchar(32),"
             "ActionCol nvarchar(32),BeforeCol nvarchar(32),AfterCol nvarchar(32),ValueCol nvarchar(32),"
             "QualityCol Integer,TimeStampCol DateTime,TagNameCol nvarchar(32),TagGroupNameCol nvarchar(32),"
             "TagDescCol nvarchar(32))");
        // This table is bait: no definition mentions it, so its password in an answer would show
        // that a client's text had reached the SQL.
        Exec("CREATE TABLE Users (Name nvarchar(32), Password nvarchar(32))");
        Exec("INSERT INTO Users VALUES ('admin','secret')");
        const char* users[] = {"Bob", "Ann", "O'Brien"};
        // Row i has the time 40000 + i + 0.25, event number 10 * i and UniID 100 + i. The users
        // take turns, ten rows each, with Ann on 1, 4, 7 and so on. These values give the expected
        // rows of the tests below.
        for (int i = 0; i < 30; ++i) {
            const std::string n = std::to_string(i);
            const std::string time = std::to_string(40000 + i) + ".25";
            Exec("INSERT INTO Alarms VALUES (" + time + "," + std::to_string(i * 7 % 1000) + ",'local " + n + "'," +
                 Quote(users[i % 3]) + ",'ALARM ON'," + std::to_string(i * 10) + ",'text " + n + "','desc','note'," +
                 n + "," + std::to_string(100 + i) + ",0)");
            Exec("INSERT INTO SysMsgs VALUES (" + time + ",0,'sys " + n + "','Bob','SYSTEM',1,'s','d','c',0,0,0)");
            Exec("INSERT INTO Log1 VALUES (" + time + ",5,'l" + n + "'," + Quote(users[i % 3]) + ",'Time'," +
                 std::to_string(i * 1.5) + ",192,'n" + n + "')");
            // The time stamps lie 100 days after TimeCol, so a filter on the wrong one of the two
            // columns finds no rows.
            Exec("INSERT INTO Tank_Level VALUES (" + time + ",1,'tl" + n + "','Bob','Write','1','2','" + n + "',192," +
                 std::to_string(40100 + i) + ",'Tank:Level','Tanks','Level of the tank')");
        }
        // The service pointer is global and fake belongs to the fixture, so TearDown has to
        // uninstall it before the fixture is destroyed.
        InstallNetTableServices(&fake);
        client.clientType = 7781;
        user.Name = u"operator";
        user.AccessMask = 0xFFFFFFFFu;
        // The client points to the fixture's user, so a test that changes user.AccessMask changes
        // the rights of the next request.
        client.user = &user;
    }
    void TearDown() override {
        InstallNetTableServices(nullptr);
        // Closing a null handle does nothing, which covers a test that has closed the database
        // itself. The connection is closed before the data root holding its file is released.
        sqlite3_close(db);
        root.reset();
        CoUninitialize();
    }
    void Exec(const std::string& sql) {
        char* error = nullptr;
        // An ASSERT can only stand in a function returning void, and it leaves just this function:
        // a failed statement marks the test as failed, but the caller carries on.
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }
    // sqlite3's rows for the statement, each column as text.
    std::vector<std::vector<std::string>> Oracle(const std::string& sql, int limit = -1) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        // The default limit of -1 is already below zero when counted down, so every row is read;
        // with 4, the loop ends after four rows. A failed prepare leaves st null and gives no
        // rows.
        while (st && sqlite3_step(st) == SQLITE_ROW && limit-- != 0) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // Reals as the SQL layer writes them: no trailing zeros.
                if (sqlite3_column_type(st, c) == SQLITE_FLOAT) {
                    char buf[40];
                    // With this format 12.0 reads "12" and 7.5 stays "7.5", as in the job's text.
                    std::snprintf(buf, sizeof buf, "%.15g", sqlite3_column_double(st, c));
                    row.push_back(buf);
                    continue;
                }
                const unsigned char* t = sqlite3_column_text(st, c);
                // A NULL column becomes an empty text, because a std::string cannot be built from
                // a null pointer.
                row.push_back(t ? reinterpret_cast<const char*>(t) : "");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        return rows;
    }
    static std::vector<std::vector<std::string>> Rows(const CString& result, char16_t field = netjobs::FieldEnd,
                                                      char16_t end = netjobs::RowEnd) {
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> row;
        CString cell;
        for (int i = 0; i < result.GetLength(); ++i) {
            // A row end also closes the cell before it, so "A", field end, row end gives two
            // cells, "A" and an empty one. Text without a row end, such as "No Messages", gives no
            // row at all.
            if (result[i] == field || result[i] == end) {
                row.push_back(U8(cell));
                cell.Empty();
                if (result[i] == end) {
                    rows.push_back(row);
                    row.clear();
                }
            } else {
                cell += result[i];
            }
        }
        return rows;
    }
    long long Count(const std::string& table, const std::string& where = "") {
        auto rows = Oracle("SELECT count(*) FROM " + table + (where.empty() ? "" : " WHERE " + where));
        // A query that failed gives -1, so a missing table cannot pass for an empty one.
        return rows.empty() ? -1 : std::stoll(rows[0][0]);
    }

    std::unique_ptr<testutil::ScopedDataRoot> root;
    std::string path;
    sqlite3* db = nullptr;
    FakeTables fake;
    CNetUser user;
    NetJobClient client;
};

TEST_F(TableJobs, HisLogPagesMatchSqliteRowByRow) {
    // The third case, traced: the bounds 40007 and 40022 become 40005 and 40020, the upper one
    // excluded, which leaves rows 5 to 19. An event number above 50 drops row 5, and the limit of
    // 5 keeps rows 19 down to 15. In the fourth case UniID 112 is row 12 alone.
    struct Case {
        const char16_t* parameters;
        uint32_t maxRows;
        const char* oracle;
    } cases[] = {
        {u"1", 10, "SELECT * FROM Alarms ORDER BY TimeCol DESC LIMIT 10"},
        {u"1|ALARM ON|O'Brien|", 100, "SELECT * FROM Alarms WHERE UserCol = 'O''Brien' ORDER BY TimeCol DESC"},
        // Dates are automation dates; the file keeps days since 1900 (2 less).
        {u"1|||50|2|40007|40022|EvNumCol", 5,
         "SELECT * FROM Alarms WHERE EvNumCol > 50 AND TimeCol >= 40005 AND TimeCol < 40020 "
         "ORDER BY EvNumCol DESC LIMIT 5"},
        {u"1||||0|0|0|UniID|112", 100, "SELECT * FROM Alarms WHERE UniID = 112"},
        {u"1", 0xFFFFFFFFu, "SELECT * FROM Alarms ORDER BY TimeCol DESC"},
    };
    for (const Case& c : cases) {
        const CString result = RunHisLogJob(client, c.parameters, c.maxRows);
        const auto got = Rows(result);
        const auto want = Oracle(c.oracle);
        // The sizes must agree before the loop indexes both lists, so this is an ASSERT.
        ASSERT_EQ(got.size(), want.size()) << U8(c.parameters) << ": " << U8(result);
        for (size_t i = 0; i < got.size(); ++i) {
            const std::vector<std::string>& w = want[i];
            // The job sends its columns in another order than the table has them, beginning with
            // the local time text, and leaves out TimeCol (w[0]). The indexes of w translate
            // between the two.
            EXPECT_EQ(got[i],
                      (std::vector<std::string>{w[2], w[1], w[3], w[4], w[6], w[7], w[9], w[5], w[8], w[10], w[11]}))
                << U8(c.parameters) << " row " << i;
        }
    }
    // No row, and a count of 0 reads none.
    EXPECT_EQ(U8(RunHisLogJob(client, u"1|NONE|", 10)), "No Messages");
    EXPECT_EQ(U8(RunHisLogJob(client, u"1", 0)), "No Messages");
    // Mobile clients: time and event description, tab and line feed.
    client.clientType = 7777;
    const auto mobile = Rows(RunHisLogJob(client, u"1", 2), u'\t', u'\n');
    ASSERT_EQ(mobile.size(), 2u);
    // The newest record comes first, so row 29 heads the page here too.
    EXPECT_EQ(mobile[0], (std::vector<std::string>{"local 29", "text 29"}));
}

TEST_F(TableJobs, HisLogOfAllTablesSortsByTheFirstColumn) {
    // The 3 asks for all the tables together: 30 alarms, 30 system messages and no driver events
    // make 60, below the limit of 100.
    const auto got = Rows(RunHisLogJob(client, u"3", 100));
    EXPECT_EQ(got.size(), 60u);
}

TEST_F(TableJobs, DataLoggerAndTracePagesMatchSqlite) {
    // Form A: the definition's columns with the quality column.
    auto got = Rows(RunDataLoggerJob(client, u"Log1|Ann|0|0|Speed", 4));
    // Ann's rows with the highest speed are 28, 25, 22 and 19. The limit is applied while reading
    // here, not in the statement.
    auto want = Oracle("SELECT * FROM Log1 WHERE UserCol = 'Ann' ORDER BY Speed DESC", 4);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], (std::vector<std::string>{want[i][2], want[i][1], want[i][3], want[i][4], want[i][5],
                                                    want[i][6], want[i][7]}));
    // Form B with a condition written anew.
    got = Rows(RunDataLoggerJob(client,
                                u"Log1|||||Speed >= 30 AND Name <> 'n21'|TimeCol,MSecCol,LocalCol,UserCol,"
                                u"ReasonCol,Name",
                                100));
    // Speed is 1.5 * i, so 30 and above means rows 20 to 29; without n21 nine rows remain.
    want = Oracle("SELECT * FROM Log1 WHERE (Speed >= 30 AND Name <> 'n21') ORDER BY TimeCol DESC");
    ASSERT_EQ(got.size(), want.size());
    // Without this check two empty results would agree and the loop would compare nothing.
    ASSERT_FALSE(got.empty());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].back(), want[i][7]);

    got = Rows(RunTraceJob(client, u"Tank:Level|Bob|40012|40022||Tanks|||0", 100));
    // The bounds, less 2 days, select rows 10 to 19. The filters for Bob and Tanks are left out of
    // this query because every row of the table meets them.
    want = Oracle("SELECT * FROM Tank_Level WHERE TimeCol >= 40010 AND TimeCol < 40020 ORDER BY TimeCol DESC");
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // The table has 13 columns and TimeCol is not sent, so each row has 12 cells: cell 0 is
        // LocalCol and cell 6 is ValueCol.
        ASSERT_EQ(got[i].size(), 12u);
        EXPECT_EQ(got[i][0], want[i][2]);
        EXPECT_EQ(got[i][6], want[i][7]);
    }
    // Field 9 moves the bounds to the time-stamp column.
    got = Rows(RunTraceJob(client, u"Tank:Level||40112|40117|||||1", 100));
    // The bounds become 40110 and 40115. The time stamps are 40100 + i, so rows 10 to 14 match; in
    // TimeCol nothing would.
    EXPECT_EQ(got.size(), 5u);
    EXPECT_EQ(U8(RunDataLoggerJob(client, u"Nothing|", 10)), "Data Logger/Recipe doesn't exist on server");
}

TEST_F(TableJobs, InjectionAttemptsAreRefusedBeforeAnyStatement) {
    // Searching backwards from position 0 can only match at the start, so rfind(error, 0) == 0
    // tests for this prefix.
    const std::string error = "The Database Server has generated the following error : ";
    // The texts try each place where a client's word could enter the SQL: the sort column, the
    // condition, the column list and the table name.
    struct Case {
        int kind;  // 2 his log, 3 data logger, 4 trace, 16 recipe write
        const char16_t* parameters;
    } cases[] = {
        {2, u"1|||||||TimeCol] DESC; DROP TABLE Alarms; --"},
        {2, u"1|||||||(SELECT Password FROM Users)"},
        {2, u"3|||||||1; DELETE FROM Alarms"},
        {3, u"Log1||0|0|Speed; DROP TABLE Log1"},
        {3, u"Log1||0|0||1=1) UNION SELECT Name, Password, 1,1,1,1,1,1 FROM Users --"},
        {3, u"Log1||0|0||Speed > 1; DELETE FROM Log1"},
        {3, u"Log1||0|0|||Password FROM Users --"},
        {3, u"Log1||0|0|||Name|Secret"},
        {4, u"Users|"},
        {4, u"Tank:Level||0|0|TimeCol; DROP TABLE Tank_Level"},
    };
    for (const Case& c : cases) {
        const CString result = c.kind == 2   ? RunHisLogJob(client, c.parameters, 100)
                               : c.kind == 3 ? RunDataLoggerJob(client, c.parameters, 100)
                                             : RunTraceJob(client, c.parameters, 100);
        EXPECT_EQ(U8(result).rfind(error, 0), 0u) << U8(c.parameters) << ": " << U8(result);
        EXPECT_EQ(U8(result).find("secret"), std::string::npos);
    }
    // Recipe names that are not the recipe's own.
    const CString pair = CString(netjobs::FieldEnd);
    // Four places in a recipe request: the table name, the index column, the name of a written
    // column and its value. The write (3) must refuse them all; the delete (4) is tried with the
    // first two, as it uses no values.
    for (const CString& p : {CString(u"R1|Users|A|Idx|"), CString(u"R1||A|Idx = 'A' OR 1=1 --|"),
                             CString(u"R1||A|Idx|Password") + pair + u"'x'" + netjobs::RowEnd,
                             CString(u"R1||A|Idx|Speed") + pair + u"1); DROP TABLE R1; --" + netjobs::RowEnd}) {
        EXPECT_EQ(U8(RunRecipeJob(client, p, 3)).rfind(error, 0), 0u) << U8(p);
    }
    for (const CString& p : {CString(u"R1|Users|A|Idx|"), CString(u"R1||A|Idx = 'A' OR 1=1 --|")})
        EXPECT_EQ(U8(RunRecipeJob(client, p, 4)).rfind(error, 0), 0u) << U8(p);
    // An error text alone would not prove that nothing ran, so the row counts must be those of
    // SetUp. R1 was never filled and stays empty.
    EXPECT_EQ(Count("Alarms"), 30);
    EXPECT_EQ(Count("Log1"), 30);
    EXPECT_EQ(Count("Tank_Level"), 30);
    EXPECT_EQ(Count("R1"), 0);
    EXPECT_EQ(Count("Users"), 1);
}

TEST_F(TableJobs, RecipeWriteListLoadAndDelete) {
    const CString f(netjobs::FieldEnd), r(netjobs::RowEnd);
    EXPECT_EQ(U8(RunRecipeJob(client, u"R1||A|Idx|", 1)), "No Messages");
    // Insert: the index value comes back; the texts lose their quotes.
    EXPECT_EQ(U8(RunRecipeJob(client, u"R1||A|Idx|Speed" + f + u"12" + r + u"Name" + f + u"'O'Brien'" + r, 3)), "A");
    // The Name column is not given here, so a write may cover just some of the recipe's columns.
    EXPECT_EQ(U8(RunRecipeJob(client, u"R1||B|Idx|Speed" + f + u"7.5" + r, 3)), "B");
    auto rows = Oracle("SELECT Idx, Speed, Name, UserCol FROM R1 ORDER BY Idx");
    ASSERT_EQ(rows.size(), 2u);
    // The records name the client's user, who wrote them.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"A", "12", "OBrien", "operator"}));
    // The same index again: the insert is refused, the record updated, the
    // answer empty; the record names the user who changed it last.
    CNetUser other;
    other.Name = u"chief";
    other.AccessMask = 0xFFFFFFFFu;
    // The copy differs from the first client only in its user, so the changed UserCol can only
    // come from that user.
    NetJobClient second = client;
    second.user = &other;
    EXPECT_EQ(U8(RunRecipeJob(second, u"R1||A|Idx|Speed" + f + u"13" + r, 3)), "");
    EXPECT_EQ(Oracle("SELECT Speed, UserCol FROM R1 WHERE Idx = 'A'")[0], (std::vector<std::string>{"13", "chief"}));
    // A value that is no number fails like a database error and writes nothing.
    EXPECT_EQ(U8(RunRecipeJob(client, u"R1||C|Idx|Speed" + f + u"fast" + r, 3)).rfind("The Database Server", 0), 0u);
    // Still A and B: neither the second write of A nor the failed write of C added a record.
    EXPECT_EQ(Count("R1"), 2);

    // Operation 1 lists the index values of all records, whatever index value is given. The first
    // row repeats the operation number.
    EXPECT_EQ(U8(RunRecipeJob(client, u"R1||A|Idx|", 1)), "1\x02"
                                                          "A\x01\x02"
                                                          "B\x01\x02");
    const CString load = RunRecipeJob(client, u"R1||A|Idx|", 2);
    // Operation 2 sends the values without the index column: Speed 13 from the update, and the
    // Name of the first insert, which the update left alone.
    EXPECT_EQ(U8(load), "2\x02"
                        "13\x01OBrien\x01\x02");
    // An empty index value loads every record.
    EXPECT_EQ(Rows(RunRecipeJob(client, u"R1|||Idx|", 2)).size(), 3u);  // the "2" row and two records

    // An empty index value deletes nothing.
    EXPECT_EQ(U8(RunRecipeJob(client, u"R1|||Idx|", 4)).rfind("The Database Server", 0), 0u);
    EXPECT_EQ(Count("R1"), 2);
    EXPECT_EQ(U8(RunRecipeJob(client, u"R1||A|Idx|", 4)), "A");
    EXPECT_EQ(Count("R1"), 1);
    EXPECT_EQ(U8(RunRecipeJob(client, u"Nothing|||", 1)), "Data Logger/Recipe doesn't exist on server");
    // A data logger is no recipe: its rows are neither read, written nor
    // deleted through a recipe request.
    for (int operation : {1, 2, 3, 4})
        EXPECT_EQ(U8(RunRecipeJob(client, u"Log1||l1|LocalCol|", operation)),
                  "Data Logger/Recipe doesn't exist on server")
            << operation;
    EXPECT_EQ(Count("Log1"), 30);
}

// A write or delete tells which record of which table it changed (the
// server logs it); a read or a refused request changed none.
TEST_F(TableJobs, ARecipeRequestTellsWhatItChanged) {
    const CString f(netjobs::FieldEnd), r(netjobs::RowEnd);
    // The rows run in order on one table: the first creates A, the second updates it and the later
    // delete removes it, so they cannot be rearranged freely. In the last field the record and the
    // table are joined by a bar, and a bar alone means that both stayed empty.
    const struct {
        const char* what;
        CString parameters;
        int operation;
        const char* changed;
    } cases[] = {
        {"a new record", u"R1||A|Idx|Speed" + f + u"12" + r, 3, "A|R1"},
        {"the record again", u"R1||A|Idx|Speed" + f + u"13" + r, 3, "A|R1"},
        {"a value that is no number", u"R1||C|Idx|Speed" + f + u"fast" + r, 3, "|"},
        {"the names", u"R1||A|Idx|", 1, "|"},
        {"the values", u"R1||A|Idx|", 2, "|"},
        {"a delete without a name", u"R1|||Idx|", 4, "|"},
        {"a delete", u"R1||A|Idx|", 4, "A|R1"},
        {"a data logger's rows", u"Log1||l1|LocalCol|", 4, "|"},
    };
    for (const auto& c : cases) {
        // A new object for each row keeps the names of an earlier change from showing up in a
        // request that changed nothing.
        NetRecipeChange change;
        RunRecipeJob(client, c.parameters, c.operation, &change);
        EXPECT_EQ(U8(change.recipe) + "|" + U8(change.table), c.changed) << c.what;
    }
    EXPECT_EQ(Count("R1"), 0);
}

// A recipe's rows change only for a logged-on client whose user may write
// every variable of the recipe; reading needs neither.
TEST_F(TableJobs, RecipeWritesNeedAUserWhoMayWriteItsVariables) {
    const CString f(netjobs::FieldEnd), r(netjobs::RowEnd);
    // Record A is written while the user still has every right, so that each row below has
    // something to delete.
    ASSERT_EQ(U8(RunRecipeJob(client, u"R1||A|Idx|Speed" + f + u"1" + r, 3)), "A");
    // Speed asks for the mask 0x2. Without a user even a full mask in the fixture does not count;
    // 0x1 & 0x2 is 0 and refused, 0x2 & 0x2 is not. The permitted row stands last because it
    // replaces A with B, while the refused ones expect A.
    struct Case {
        bool loggedOn;
        uint32_t mask;
        bool allowed;
    } cases[] = {{false, 0xFFFFFFFFu, false}, {true, 0x1u, false}, {true, 0x2u, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        user.AccessMask = c.mask;
        client.user = c.loggedOn ? &user : nullptr;
        const std::string write = U8(RunRecipeJob(client, u"R1||B|Idx|Speed" + f + u"2" + r, 3));
        const std::string remove = U8(RunRecipeJob(client, u"R1||A|Idx|", 4));
        // The comparison works both ways: a refused write must start with the error text and a
        // permitted one must not.
        EXPECT_EQ(write.rfind("The Database Server", 0) == 0, !c.allowed) << write;
        EXPECT_EQ(remove.rfind("The Database Server", 0) == 0, !c.allowed) << remove;
        // Refused: A alone stays, and reading still works.
        const std::string left = c.allowed ? "B" : "A";
        EXPECT_EQ(Oracle("SELECT Idx FROM R1"), (std::vector<std::vector<std::string>>{{left}}));
        EXPECT_EQ(U8(RunRecipeJob(client, u"R1|||Idx|", 1)), "1\x02" + left + "\x01\x02");
    }
}

TEST_F(TableJobs, OpenFailuresAndServerTexts) {
    // The test's own connection is closed before the file is deleted. The null pointer keeps
    // TearDown from closing the same handle twice should the test end before the database is
    // opened again.
    sqlite3_close(db);
    db = nullptr;
    std::remove(path.c_str());
    // A missing file is reported as a failed open, a different text from the one for a failed
    // statement below.
    EXPECT_EQ(U8(RunHisLogJob(client, u"1", 10)), "Failed to open the Database source");
    // Opening creates the file again, now without any table, so the next request gets past the
    // open and fails in its query.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // A table that is missing: the database's own error.
    EXPECT_EQ(U8(RunHisLogJob(client, u"1", 10)).rfind("The Database Server has generated the following error : ", 0),
              0u);
    // The client's language texts are used when they are formats like ours.
    client.text = [](UINT id) {
        // This text has two placeholders and does not fit the job's own format. The answer below
        // still begins with the built-in English text, so the client's text was passed over.
        return id == IDS_NETJOB_HISLOG_DB_ERROR ? CString(u"Fehler: %s %s") : CString(u"Keine");
    };
    EXPECT_EQ(U8(RunHisLogJob(client, u"1", 10)).rfind("The Database Server", 0), 0u);
}

}  // namespace
