// The ADO CE objects over SQLite: the statement translation table, the
// connection and record set reached by ProgID, column changes, and the
// engine's create, repair and compact, checked with the sqlite3 program.
#include "platform/platform.h"

#include "platform/adoce/AdoCe.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/PathMap.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::u16string U16(const std::string& s) { return plat::FromUtf8(s); }
std::string U8(std::u16string_view s) { return plat::ToUtf8(s); }

TEST(AdoCeTranslate, StatementsOfTheRuntime) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        // Table creation as the trace database and data loggers write it.
        {"CREATE TABLE Alarms (TimeCol DateTime,MSecCol Smallint,UserCol nvarchar(255),DurCol Integer)",
         "CREATE TABLE Alarms (TimeCol DateTime,MSecCol Smallint,UserCol nvarchar(255),DurCol Integer)"},
        // Index names are the table's own: one named like its table, and one
        // whose name another table's index has as well.
        {"CREATE INDEX Alarms ON Alarms (TimeCol)", "CREATE INDEX \"Alarms_ix\" ON Alarms (TimeCol)"},
        {"CREATE UNIQUE INDEX RTVar ON RTVar (Name)", "CREATE UNIQUE INDEX \"RTVar_ix\" ON RTVar (Name)"},
        {"CREATE INDEX LocalCol ON Alarms (LocalCol)", "CREATE INDEX \"Alarms_LocalCol\" ON Alarms (LocalCol)"},
        {"create index [Local Col] on [My Log] (x)", "create index \"My Log_Local Col\" on \"My Log\" (x)"},
        {"CREATE INDEX [My Log] ON [My Log] (TimeCol)", "CREATE INDEX \"My Log_ix\" ON \"My Log\" (TimeCol)"},
        // Bracketed names, with "]]" standing for "]".
        {"DROP TABLE [Log 1]", "DROP TABLE \"Log 1\""},
        {"select * from [a]]b] where [x\"y]=1", "select * from \"a]b\" where \"x\"\"y\"=1"},
        // Brackets and braces inside strings are data.
        {"insert into T (a) values ('[x] {d ''2024-01-02''}')", "insert into T (a) values ('[x] {d ''2024-01-02''}')"},
        // ODBC escapes become day numbers since 1900-01-01.
        {"insert into T (d) values ({d '2024-01-02'})", "insert into T (d) values (45291.0000000000)"},
        {"select * from T where d>{ts '1900-01-02 12:00:00'}", "select * from T where d>1.5000000000"},
        {"select {t '06:00:00'}", "select 0.2500000000"},
        {"select {ts '1900-01-01 00:00:00.5'}", "select 0.0000057870"},
        // A broken escape is left for SQLite to refuse.
        {"select {d '2024-13-45'}", "select {d '2024-13-45'}"},
        {"select {d 'x'); drop table T; --'}", "select {d 'x'); drop table T; --'}"},
        // Functions of the connection stay as written.
        {"delete from T where isnull(Name)", "delete from T where adoce_isnull(Name)"},
        {"select ISNULL (a, 0), myisnull(b), c isnull from T",
         "select adoce_isnull (a, 0), myisnull(b), c isnull from T"},
        {"update T set d=now()", "update T set d=now()"},
        // Several columns added at once: one statement each.
        {"ALTER TABLE Var1 ADD TagNameCol nvarchar(255),TagGroupNameCol nvarchar(255),Amount numeric(10,2)",
         "ALTER TABLE Var1 ADD COLUMN TagNameCol nvarchar(255)|ALTER TABLE Var1 ADD COLUMN TagGroupNameCol "
         "nvarchar(255)|ALTER TABLE Var1 ADD COLUMN Amount numeric(10,2)"},
        {"ALTER TABLE [Log] ADD Q nvarchar(24)", "ALTER TABLE \"Log\" ADD COLUMN Q nvarchar(24)"},
        // TOP becomes a LIMIT at the end of one SELECT; what it cannot mean
        // there is left for SQLite to refuse.
        {"SELECT TOP 500 LocalCol, Level FROM TankLog ORDER BY TimeCol DESC",
         "SELECT  LocalCol, Level FROM TankLog ORDER BY TimeCol DESC LIMIT 500"},
        {"select distinct top (3) a from T;", "select distinct  a from T LIMIT 3"},
        {"SELECT TOP 10 PERCENT a FROM T", "SELECT TOP 10 PERCENT a FROM T"},
        {"SELECT TOP 2 a FROM T UNION SELECT b FROM U", "SELECT TOP 2 a FROM T UNION SELECT b FROM U"},
        {"SELECT TOP 2 a FROM T LIMIT 5", "SELECT TOP 2 a FROM T LIMIT 5"},
        {"SELECT a FROM T WHERE b IN (SELECT b FROM U UNION SELECT c FROM V)",
         "SELECT a FROM T WHERE b IN (SELECT b FROM U UNION SELECT c FROM V)"},
        {"SELECT TOP x a FROM T", "SELECT TOP x a FROM T"},
        {"SELECT [Top] FROM T", "SELECT \"Top\" FROM T"},
    };
    for (const auto& c : cases) {
        plat::SqlCeTranslation t = plat::TranslateSqlCe(U16(c.in));
        std::string joined;
        for (const auto& s : t.statements) joined += (joined.empty() ? "" : "|") + U8(s);
        EXPECT_FALSE(t.alterColumn) << c.in;
        EXPECT_EQ(joined, c.out) << c.in;
    }
    plat::SqlCeTranslation t = plat::TranslateSqlCe(u"ALTER TABLE [Var 1] ALTER COLUMN ValueCol float");
    EXPECT_TRUE(t.alterColumn);
    EXPECT_TRUE(t.statements.empty());
    EXPECT_EQ(U8(t.table), "Var 1");
    EXPECT_EQ(U8(t.column), "ValueCol");
    EXPECT_EQ(U8(t.type), "float");
}

TEST(AdoCeTranslate, ConnectionTextValues) {
    std::u16string text =
        u"Provider=Microsoft.SQLSERVER.MOBILE.OLEDB.3.0; Data Source = \\db\\x.sdf ;SSCE:Database Password=pw";
    EXPECT_EQ(U8(plat::ConnectionTextValue(text, u"data source")), "\\db\\x.sdf");
    EXPECT_EQ(U8(plat::ConnectionTextValue(text, u"SSCE:DATABASE PASSWORD")), "pw");
    EXPECT_EQ(U8(plat::ConnectionTextValue(text, u"User")), "");
}

class AdoCe : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        plat::RegisterAdoCe();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::filesystem::temp_directory_path() / ("adoce-" + std::to_string(getpid()) + "-" + info->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        plat::SetDataRoot(m_root.string());
        ASSERT_EQ(CoCreateInstance(Clsid(u"SSCE.Engine.3.0"), nullptr, CLSCTX_INPROC_SERVER, IID_ISqlCeEngine,
                                   reinterpret_cast<void**>(&m_engine)),
                  S_OK);
    }
    void TearDown() override {
        m_engine.Release();
        plat::SetDataRoot("");
        std::filesystem::remove_all(m_root);
        CoUninitialize();
    }
    static CLSID Clsid(const char16_t* progId) {
        CLSID id{};
        EXPECT_EQ(CLSIDFromProgID(progId, &id), S_OK);
        return id;
    }
    std::string Host(const char* name) { return (m_root / name).string(); }
    HRESULT Create(const char16_t* file) {
        CComBSTR text((std::u16string(u"Provider=x;Data Source=") + file).c_str());
        return m_engine->CreateDatabase(text);
    }
    CComPtr<IAdoceConnection> Open(const char16_t* file, HRESULT* hr = nullptr) {
        CComPtr<IAdoceConnection> c;
        EXPECT_EQ(CoCreateInstance(Clsid(u"ADOCE.Connection.3.1"), nullptr, CLSCTX_INPROC_SERVER, IID_IAdoceConnection,
                                   reinterpret_cast<void**>(&c)),
                  S_OK);
        CComBSTR text((std::u16string(u"Provider=x;Data Source=") + file).c_str());
        HRESULT r = c->Open(text, nullptr, nullptr, -1);
        if (hr)
            *hr = r;
        else
            EXPECT_EQ(r, S_OK);
        return c;
    }
    static HRESULT Exec(IAdoceConnection* c, const char* sql, IAdoceRecordset** rs = nullptr) {
        CComBSTR text(U16(sql).c_str());
        return c->Execute(text, nullptr, 8, rs);
    }
    // The connection's error collection as "code: text", empty when it has none.
    static std::string LastError(IAdoceConnection* c) {
        CComPtr<IUnknown> unknown;
        EXPECT_EQ(c->get_Errors(&unknown), S_OK);
        CComPtr<IAdoceErrors> errors;
        EXPECT_EQ(unknown->QueryInterface(IID_IAdoceErrors, reinterpret_cast<void**>(&errors)), S_OK);
        LONG count = -1;
        errors->get_Count(&count);
        if (count == 0) return {};
        BSTR text = nullptr;
        LONG native = 0;
        HRESULT number = S_OK;
        EXPECT_EQ(errors->get_Item(0, &text, &native, &number), S_OK);
        std::string out = std::to_string(native) + ": " + U8(plat::BstrView(text));
        SysFreeString(text);
        return out;
    }
    // The rows of a record set as "v1|v2;..." by the VARIANT conversion to text.
    static std::string Rows(IAdoceRecordset* rs) {
        std::string out;
        CComPtr<IAdoceFields> fields;
        EXPECT_EQ(rs->get_Fields(&fields), S_OK);
        LONG n = 0;
        fields->get_Count(&n);
        VARIANT_BOOL eof = VARIANT_FALSE;
        while (rs->get_EOF(&eof) == S_OK && !eof) {
            for (LONG i = 0; i < n; ++i) {
                CComVariant index(i);
                CComPtr<IAdoceField> f;
                EXPECT_EQ(fields->get_Item(index, &f), S_OK);
                CComVariant v, s;
                f->get_Value(&v);
                std::string text = V_VT(&v) == VT_NULL ? "NULL" : "?";
                if (V_VT(&v) != VT_NULL && VariantChangeType(&s, &v, 0, VT_BSTR) == S_OK)
                    text = U8(plat::BstrView(V_BSTR(&s)));
                out += (i ? "|" : "") + text;
            }
            out += ";";
            rs->MoveNext();
        }
        return out;
    }
    std::string Cli(const std::string& file, const std::string& sql) {
        std::string cmd = "sqlite3 '" + file + "' \"" + sql + "\" 2>&1";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }

    std::filesystem::path m_root;
    CComPtr<ISqlCeEngine> m_engine;
};

TEST_F(AdoCe, StatementsAndResultsThroughTheConnection) {
    ASSERT_EQ(Create(u"\\db.sdf"), S_OK);
    EXPECT_EQ(Create(u"\\db.sdf"), E_FAIL);  // an existing file is never replaced
    auto c = Open(u"\\db.sdf");
    LONG state = 0;
    c->get_State(&state);
    EXPECT_EQ(state, 1);
    ASSERT_EQ(Exec(c, "CREATE TABLE [Log 1] (TimeCol DateTime,Flag bit,N Integer,Name nvarchar(20),V float)"), S_OK);
    ASSERT_EQ(Exec(c, "CREATE INDEX [Log 1] ON [Log 1] (TimeCol)"), S_OK);
    ASSERT_EQ(Exec(c, "insert into [Log 1] (TimeCol, Flag, N, Name, V) values ({d '2024-01-02'}, 1, 7, 'it''s', 2.5)"),
              S_OK);
    ASSERT_EQ(Exec(c, "insert into [Log 1] (TimeCol, Flag, N, Name, V) values (now(), 0, NULL, NULL, -1)"), S_OK);

    CComPtr<IAdoceRecordset> rs;
    ASSERT_EQ(Exec(c, "select Flag, N, Name, V from [Log 1] order by V desc", &rs), S_OK);
    EXPECT_EQ(Rows(rs), "-1|7|it's|2.5;0|NULL|NULL|-1;");

    // Types as ADO names them, dates back as OLE dates.
    rs.Release();
    ASSERT_EQ(Exec(c, "select TimeCol, Flag, N, Name, V from [Log 1] where isnull(N)=0", &rs), S_OK);
    CComPtr<IAdoceFields> fields;
    ASSERT_EQ(rs->get_Fields(&fields), S_OK);
    LONG expected[] = {adDBTimeStamp, adBoolean, adInteger, adVarWChar, adDouble};
    for (LONG i = 0; i < 5; ++i) {
        CComPtr<IAdoceField> f;
        ASSERT_EQ(fields->get_Item(CComVariant(i), &f), S_OK);
        LONG type = -1;
        f->get_Type(&type);
        EXPECT_EQ(type, expected[i]) << i;
    }
    CComPtr<IAdoceField> f;
    ASSERT_EQ(fields->get_Item(CComVariant(LONG(0)), &f), S_OK);
    CComVariant v;
    f->get_Value(&v);
    ASSERT_EQ(V_VT(&v), VT_DATE);
    EXPECT_DOUBLE_EQ(V_DATE(&v), 45293.0);  // 2024-01-02 as an OLE date
    CComPtr<IAdoceField> bad;
    EXPECT_EQ(fields->get_Item(CComVariant(LONG(5)), &bad), E_INVALIDARG);

    // An empty result is at its end and its beginning at once.
    rs.Release();
    ASSERT_EQ(Exec(c, "select * from [Log 1] where N=99", &rs), S_OK);
    VARIANT_BOOL eof = 0, bof = 0;
    rs->get_EOF(&eof);
    rs->get_BOF(&bof);
    EXPECT_EQ(eof, VARIANT_TRUE);
    EXPECT_EQ(bof, VARIANT_TRUE);

    // The other side sees the rows and the index named apart from the table.
    EXPECT_EQ(Cli(Host("db.sdf"), "select N, Name from 'Log 1' where N is not null"), "7|it's\n");
    EXPECT_EQ(Cli(Host("db.sdf"), "select name from sqlite_master where type='index'"), "Log 1_ix\n");
}

// A cap on the rows a result keeps: the first rows in the statement's
// order, every row at 0 or above the count, and statements without rows
// untouched by it.
TEST_F(AdoCe, MaxRecordsKeepsTheFirstRowsOfAResult) {
    ASSERT_EQ(Create(u"\\cap.sdf"), S_OK);
    auto c = Open(u"\\cap.sdf");
    ASSERT_EQ(Exec(c, "CREATE TABLE T (N Integer)"), S_OK);
    for (int n = 1; n <= 5; ++n)
        ASSERT_EQ(Exec(c, ("insert into T (N) values (" + std::to_string(n) + ")").c_str()), S_OK);
    const struct {
        LONG cap;
        const char* rows;
    } cases[] = {{0, "5;4;3;2;1;"}, {1, "5;"}, {3, "5;4;3;"}, {5, "5;4;3;2;1;"}, {50, "5;4;3;2;1;"}};
    for (const auto& k : cases) {
        ASSERT_EQ(c->put_MaxRecords(k.cap), S_OK);
        CComPtr<IAdoceRecordset> rs;
        ASSERT_EQ(Exec(c, "select N from T order by N desc", &rs), S_OK) << k.cap;
        EXPECT_EQ(Rows(rs), k.rows) << k.cap;
    }
    // Under a cap of one, a change still reaches every row.
    ASSERT_EQ(c->put_MaxRecords(1), S_OK);
    ASSERT_EQ(Exec(c, "update T set N = N * 10"), S_OK);
    ASSERT_EQ(c->put_MaxRecords(0), S_OK);
    CComPtr<IAdoceRecordset> rs;
    ASSERT_EQ(Exec(c, "select sum(N) from T", &rs), S_OK);
    EXPECT_EQ(Rows(rs), "150;");
    EXPECT_EQ(c->put_MaxRecords(-1), E_INVALIDARG);
    // TOP, as statements written for an in-memory table have it, counts
    // after the order.
    ASSERT_EQ(c->put_MaxRecords(0), S_OK);
    CComPtr<IAdoceRecordset> top;
    ASSERT_EQ(Exec(c, "SELECT TOP 2 N FROM T ORDER BY N DESC", &top), S_OK);
    EXPECT_EQ(Rows(top), "50;40;");
}

TEST_F(AdoCe, FailuresAndTransactions) {
    HRESULT hr = S_OK;
    Open(u"\\missing.sdf", &hr);
    EXPECT_EQ(hr, DB_E_DATABASE_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists(Host("missing.sdf")));  // opening never creates
    {
        std::ofstream junk(Host("junk.sdf"));
        junk << "this is no database file, not even close to one; padding padding padding padding padding";
    }
    Open(u"\\junk.sdf", &hr);
    EXPECT_EQ(hr, E_FAIL);

    ASSERT_EQ(Create(u"\\t.sdf"), S_OK);
    auto c = Open(u"\\t.sdf");
    ASSERT_EQ(Exec(c, "CREATE TABLE T (a Integer NOT NULL, b nvarchar(10))"), S_OK);
    // Each failure keeps the engine's own text and code in the error
    // collection until the next call.
    struct Case {
        const char* sql;
        HRESULT hr;
        const char* error;
    } cases[] = {
        {"select * from Nope", DB_E_ERRORSINCOMMAND, "1: no such table: Nope"},
        {"selec * from T", DB_E_ERRORSINCOMMAND, "1: near \"selec\": syntax error"},
        {"insert into T (a) values (NULL)", DB_E_INTEGRITYVIOLATION, "1299: NOT NULL constraint failed: T.a"},
        // never a second statement
        {"insert into T (a) values (1); drop table T", DB_E_ERRORSINCOMMAND,
         "1: the command has more than one statement"},
        {"", DB_E_ERRORSINCOMMAND, "1: the command has no statement"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(Exec(c, k.sql), k.hr) << k.sql;
        EXPECT_EQ(LastError(c), k.error) << k.sql;
    }
    EXPECT_EQ(Exec(c, "select 1"), S_OK);
    EXPECT_EQ(LastError(c), "");
    EXPECT_EQ(Cli(Host("t.sdf"), "select count(*) from T"), "0\n");

    EXPECT_EQ(c->CommitTrans(), XACT_E_NOTRANSACTION);
    LONG level = 0;
    ASSERT_EQ(c->BeginTrans(&level), S_OK);
    ASSERT_EQ(Exec(c, "insert into T (a) values (1)"), S_OK);
    ASSERT_EQ(c->RollbackTrans(), S_OK);
    ASSERT_EQ(c->BeginTrans(&level), S_OK);
    ASSERT_EQ(Exec(c, "insert into T (a) values (2)"), S_OK);
    ASSERT_EQ(c->CommitTrans(), S_OK);
    EXPECT_EQ(Cli(Host("t.sdf"), "select a from T"), "2\n");
}

// A database that is not a file is refused at once instead of holding the
// opener, and none is read or written through a link: the link's target
// keeps what it had, and a new database replaces a dangling link.
TEST_F(AdoCe, DatabasesThatAreNotFilesOrAreLinksAreRefused) {
    ASSERT_EQ(mkfifo(Host("fifo.sdf").c_str(), 0666), 0);
    HRESULT hr = S_OK;
    Open(u"\\fifo.sdf", &hr);
    EXPECT_EQ(hr, E_FAIL);
    std::filesystem::create_directory(Host("folder.sdf"));
    Open(u"\\folder.sdf", &hr);
    EXPECT_EQ(hr, E_FAIL);

    ASSERT_EQ(Create(u"\\real.sdf"), S_OK);
    std::filesystem::create_symlink(Host("real.sdf"), Host("link.sdf"));
    Open(u"\\link.sdf", &hr);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(Host("real.sdf-journal")));

    std::filesystem::create_symlink(Host("elsewhere.sdf"), Host("dangling.sdf"));
    ASSERT_EQ(Create(u"\\dangling.sdf"), S_OK);
    EXPECT_FALSE(std::filesystem::exists(Host("elsewhere.sdf")));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Host("dangling.sdf"))));
}

// A reader that opens the file while another connection commits (the
// historical log's writer, under a log job of the network server) gets in
// once the commit is done instead of failing at once.
TEST_F(AdoCe, OpenWaitsForAnotherConnectionsCommit) {
    ASSERT_EQ(Create(u"\\busy.sdf"), S_OK);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(Host("busy.sdf").c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; CREATE TABLE T (a Integer); INSERT INTO T VALUES (7)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // The writer holds the file for a while, as a slow commit does.
    std::thread commit([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    });
    HRESULT hr = E_FAIL;
    auto c = Open(u"\\busy.sdf", &hr);
    commit.join();
    sqlite3_close(writer);
    ASSERT_EQ(hr, S_OK);
    CComPtr<IAdoceRecordset> rs;
    ASSERT_EQ(Exec(c, "select a from T", &rs), S_OK);
    EXPECT_EQ(Rows(rs), "7;");
}

// A lock another connection holds past its commit: the wait ends when the
// calling thread's bound says so, long before the engine's own time-out, and
// the statement fails as busy with the engine's text; without a bound it
// waits for the lock's end.
TEST_F(AdoCe, ALockWaitEndsAtTheThreadsBound) {
    ASSERT_EQ(Create(u"\\held.sdf"), S_OK);
    auto c = Open(u"\\held.sdf");
    ASSERT_EQ(Exec(c, "CREATE TABLE T (a Integer)"), S_OK);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(Host("held.sdf").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    struct Bound {
        unsigned limitMs;
        unsigned lastSeen = 0;
    } bound{300};
    {
        const plat::ScopedLockWait wait(
            [](void* context, unsigned waited) {
                auto* b = static_cast<Bound*>(context);
                b->lastSeen = waited;
                return waited < b->limitMs;
            },
            &bound);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Exec(c, "insert into T (a) values (1)"), DB_E_ERRORSINCOMMAND);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(plat::kLockWaitMs / 2));
        EXPECT_GE(bound.lastSeen, bound.limitMs);
        EXPECT_EQ(LastError(c), "5: database is locked");
    }
    // Outside the bound's scope the statement waits for the holder.
    const unsigned seen = bound.lastSeen;
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(Exec(c, "insert into T (a) values (2)"), S_OK);
    release.join();
    sqlite3_close(holder);
    EXPECT_EQ(bound.lastSeen, seen);  // the ended scope's bound is not asked
    EXPECT_EQ(Cli(Host("held.sdf"), "select a from T"), "2\n");
}

TEST_F(AdoCe, ColumnChangeKeepsRowsAndIndexes) {
    ASSERT_EQ(Create(u"\\a.sdf"), S_OK);
    auto c = Open(u"\\a.sdf");
    ASSERT_EQ(Exec(c, "CREATE TABLE [Var 1] (TimeCol DateTime,ValueCol bigint NOT NULL,Q nvarchar(24))"), S_OK);
    ASSERT_EQ(Exec(c, "CREATE INDEX [Var 1] ON [Var 1] (TimeCol)"), S_OK);
    ASSERT_EQ(Exec(c, "insert into [Var 1] (TimeCol,ValueCol,Q) values (1.5, 42, 'good')"), S_OK);
    ASSERT_EQ(Exec(c, "ALTER TABLE [Var 1] ALTER COLUMN ValueCol float"), S_OK);
    ASSERT_EQ(Exec(c, "insert into [Var 1] (TimeCol,ValueCol) values (2.5, 0.25)"), S_OK);
    EXPECT_EQ(Cli(Host("a.sdf"), "select ValueCol, Q from 'Var 1' order by TimeCol"), "42.0|good\n0.25|\n");
    EXPECT_EQ(Cli(Host("a.sdf"), "select type from pragma_table_info('Var 1') where name='ValueCol'"), "float\n");
    EXPECT_EQ(Cli(Host("a.sdf"), "select name from sqlite_master where type='index'"), "Var 1_ix\n");
    EXPECT_EQ(Exec(c, "ALTER TABLE [Var 1] ALTER COLUMN Nope float"), DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(Exec(c, "ALTER TABLE Nope ALTER COLUMN ValueCol float"), DB_E_NOTABLE);
    ASSERT_EQ(Exec(c, "ALTER TABLE [Var 1] ADD TagCol nvarchar(255),GroupCol nvarchar(255)"), S_OK);
    EXPECT_EQ(Cli(Host("a.sdf"), "select count(*) from pragma_table_info('Var 1')"), "5\n");
}

TEST_F(AdoCe, RepairAndCompact) {
    ASSERT_EQ(Create(u"\\r.sdf"), S_OK);
    {
        auto c = Open(u"\\r.sdf");
        ASSERT_EQ(Exec(c, "CREATE TABLE T (a Integer)"), S_OK);
        ASSERT_EQ(Exec(c, "insert into T (a) values (5)"), S_OK);
    }
    std::filesystem::rename(Host("r.sdf"), Host("r.bak"));
    CComBSTR src(u"data source=\\r.bak"), dst(u"data source=\\r.sdf");
    ASSERT_EQ(m_engine->Repair(src, dst, 1), S_OK);
    EXPECT_EQ(m_engine->Repair(src, dst, 1), E_FAIL);  // the destination exists
    std::filesystem::remove(Host("r.bak"));
    std::filesystem::rename(Host("r.sdf"), Host("r.bak"));
    ASSERT_EQ(m_engine->Compact(src, dst), S_OK);
    EXPECT_EQ(Cli(Host("r.sdf"), "select a from T"), "5\n");

    // A damaged source fails and leaves no destination.
    {
        std::ofstream junk(Host("bad.bak"));
        junk << std::string(8192, 'x');
    }
    CComBSTR badSrc(u"data source=\\bad.bak"), badDst(u"data source=\\bad.sdf");
    EXPECT_EQ(m_engine->Repair(badSrc, badDst, 1), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(Host("bad.sdf")));
    EXPECT_EQ(m_engine->Compact(badSrc, badDst), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(Host("bad.sdf")));
}

}  // namespace

namespace {

// A command with "?" parameters, run through ExecuteWithParameters.
HRESULT ExecWith(IAdoceConnection* c, const char* sql, std::vector<CComVariant> values,
                 IAdoceRecordset** rs = nullptr) {
    CComBSTR text(U16(sql).c_str());
    std::vector<VARIANT> raw;
    for (auto& v : values) raw.push_back(v);
    return c->ExecuteWithParameters(text, LONG(raw.size()), raw.data(), nullptr, rs);
}

CComVariant Typed(VARTYPE type, double value) {
    CComVariant v;
    V_VT(&v) = type;
    switch (type) {
    case VT_NULL: break;
    case VT_BOOL: V_BOOL(&v) = value ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_I2: V_I2(&v) = SHORT(value); break;
    case VT_UI4: V_UI4(&v) = ULONG(value); break;
    case VT_I8: V_I8(&v) = LONGLONG(value); break;
    case VT_UI8: V_UI8(&v) = value < 0 ? ~0ull : ULONGLONG(value); break;  // -1: the largest
    case VT_R4: V_R4(&v) = FLOAT(value); break;
    case VT_DATE: V_DATE(&v) = value; break;
    default: V_R8(&v) = value; break;
    }
    return v;
}

}  // namespace

TEST_F(AdoCe, ParametersAreValuesNeverText) {
    ASSERT_EQ(Create(u"\\p.sdf"), S_OK);
    CComPtr<IAdoceConnection> c = Open(u"\\p.sdf");
    ASSERT_EQ(Exec(c, "CREATE TABLE [P T] (Name nvarchar(40), Val nvarchar(40), F float, I integer, D datetime)"),
              S_OK);
    const char* insert = "insert into [P T] (Name, Val, F, I, D) values (?, ?, ?, ?, ?)";
    struct Case {
        const char* name;
        CComVariant val, f, i, d;
        const char* stored;  // typeof and quote of Val, F, I, D as sqlite3 shows them
    } cases[] = {
        {"quotes", CComVariant(u"it's '); drop table [P T]; --"), Typed(VT_R8, 1.5), Typed(VT_I2, -3),
         Typed(VT_DATE, 45293.5), "text|'it''s ''); drop table [P T]; --'|real|1.5|integer|-3|real|45291.5"},
        // The empty text stays a text; VT_NULL and VT_EMPTY are NULL.
        {"empty", CComVariant(u""), Typed(VT_NULL, 0), CComVariant(), Typed(VT_NULL, 0),
         "text|''|null|NULL|null|NULL|null|NULL"},
        // SQL text in a value is data: no escape, no function, no NULL word.
        {"words", CComVariant(u"NULL"), Typed(VT_R4, 0.25), Typed(VT_BOOL, 1), CComVariant(u"{d '2024-01-02'}"),
         "text|'NULL'|real|0.25|integer|1|text|'{d ''2024-01-02''}'"},
        // Integers beyond the signed range go in as reals, as their literals would.
        {"wide", CComVariant(u"now()"), Typed(VT_UI8, -1), Typed(VT_UI4, 4294967295.0), Typed(VT_I8, -5000000000.0),
         "text|'now()'|real|1.84467440737095516156e+19|integer|4294967295|integer|-5000000000"},
    };
    for (auto& k : cases)
        ASSERT_EQ(ExecWith(c, insert, {CComVariant(U16(k.name).c_str()), k.val, k.f, k.i, k.d}), S_OK)
            << k.name << LastError(c);
    for (auto& k : cases)
        EXPECT_EQ(
            Cli(Host("p.sdf"), std::string("select typeof(Val), quote(Val), typeof(F), quote(F), typeof(I), quote(I), "
                                           "typeof(D), quote(D) from [P T] where Name='") +
                                   k.name + "'"),
            std::string(k.stored) + "\n")
            << k.name;

    // A SELECT with a parameter answers its rows; the same text runs again
    // with other values.
    for (const char* name : {"quotes", "wide"}) {
        CComPtr<IAdoceRecordset> rs;
        ASSERT_EQ(ExecWith(c, "select I from [P T] where Name = ?", {CComVariant(U16(name).c_str())}, &rs), S_OK);
        EXPECT_EQ(Rows(rs), std::string(name) == "quotes" ? "-3;" : "4294967295;");
    }
    // The kept statement follows the table: a column added, the table made
    // again under the same name.
    ASSERT_EQ(Exec(c, "ALTER TABLE [P T] ADD Extra integer"), S_OK);
    ASSERT_EQ(ExecWith(c, insert,
                       {CComVariant(u"after"), CComVariant(u"x"), Typed(VT_R8, 2), Typed(VT_I2, 2), Typed(VT_R8, 2)}),
              S_OK);
    ASSERT_EQ(Exec(c, "DROP TABLE [P T]"), S_OK);
    EXPECT_NE(ExecWith(c, insert,
                       {CComVariant(u"gone"), CComVariant(u"x"), Typed(VT_R8, 2), Typed(VT_I2, 2), Typed(VT_R8, 2)}),
              S_OK);
    EXPECT_NE(LastError(c), "");
    ASSERT_EQ(Exec(c, "CREATE TABLE [P T] (Name nvarchar(40), Val nvarchar(40), F float, I integer, D datetime)"),
              S_OK);
    ASSERT_EQ(ExecWith(c, insert,
                       {CComVariant(u"again"), CComVariant(u"y"), Typed(VT_R8, 3), Typed(VT_I2, 3), Typed(VT_R8, 3)}),
              S_OK)
        << LastError(c);
    EXPECT_EQ(Cli(Host("p.sdf"), "select Name, Val from [P T]"), "again|y\n");

    // Refused: values that do not match the parameters, two statements, a
    // value of a type the engine does not store. Nothing is written.
    EXPECT_EQ(ExecWith(c, insert, {CComVariant(u"few")}), DB_E_ERRORSINCOMMAND);
    EXPECT_NE(LastError(c).find("in number"), std::string::npos);
    EXPECT_EQ(ExecWith(c, "insert into [P T] (Name) values (?); delete from [P T]", {CComVariant(u"two")}),
              DB_E_ERRORSINCOMMAND);
    CComVariant currency;
    V_VT(&currency) = VT_CY;
    V_CY(&currency).int64 = 15000;
    EXPECT_EQ(ExecWith(c, "insert into [P T] (Name) values (?)", {currency}), DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(Cli(Host("p.sdf"), "select count(*) from [P T]"), "1\n");
    // Closed, the connection drops its statements; opened again it compiles
    // them anew.
    ASSERT_EQ(c->Close(), S_OK);
    EXPECT_EQ(ExecWith(c, insert,
                       {CComVariant(u"closed"), CComVariant(u"z"), Typed(VT_R8, 4), Typed(VT_I2, 4), Typed(VT_R8, 4)}),
              E_FAIL);
    CComBSTR text(u"Provider=x;Data Source=\\p.sdf");
    ASSERT_EQ(c->Open(text, nullptr, nullptr, -1), S_OK);
    ASSERT_EQ(ExecWith(c, insert,
                       {CComVariant(u"open"), CComVariant(u"z"), Typed(VT_R8, 4), Typed(VT_I2, 4), Typed(VT_R8, 4)}),
              S_OK);
    EXPECT_EQ(Cli(Host("p.sdf"), "select count(*) from [P T]"), "2\n");
}
