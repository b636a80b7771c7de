// The SQL data-access layer: statement builders and their value rules, name
// quoting, the date texts, and one data-logger workload run through the layer
// on the in-memory database and on a SQL Server CE file (SQLite), with the
// file checked by the sqlite3 program.
#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/SharedMemory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string U8(const CString& s) { return s.ToUtf8(); }

TEST(SQLBuilders, StatementTexts) {
    struct Case {
        std::function<CString()> build;
        const char* text;
    } cases[] = {
        {[] {
             CSQLDelete d(u"T");
             return d.GetStatement();
         },
         "DELETE FROM T"},
        {[] {
             CSQLDelete d(u"T");
             d.AddWhereValue(u"Name", u"", SQL_VALUE_TEXT);
             d.AddWhereValue(u"A", u"NULL", SQL_VALUE_TEXT);
             d.AddWhereValue(u"B", u"null", SQL_VALUE_LITERAL);
             d.AddWhereValue(u"C", u"Null", SQL_VALUE_TEXT);
             return d.GetStatement();
         },
         "DELETE FROM T WHERE isnull(Name) and isnull(A) and isnull(B) and C='Null'"},
        {[] {
             CSQLUpdate u(u"T");
             u.AddValue(u"Val=", u"5", SQL_VALUE_LITERAL);
             u.AddValue(u"Val", u"5", SQL_VALUE_LITERAL);
             u.AddIntValue(u"N", -3);
             u.AddWhere(u"a>1");
             u.AddWhere(u"b<2");
             return u.GetStatement();
         },
         "update T set Val=5, Val=5, N=-3 where a>1 and b<2"},
        {[] {
             CSQLInsert i(u"T");
             i.AddValue(u"a", u"nUlL", SQL_VALUE_TEXT);
             i.AddValue(u"b", u"NOW()", SQL_VALUE_TEXT);
             i.AddValue(u"c", u"{d '2024-01-02'}", SQL_VALUE_TEXT);
             i.AddValue(u"d", u"{ts '2024-01-02 10:11:12.5'}", SQL_VALUE_TEXT);
             i.AddValue(u"e", u"{x}", SQL_VALUE_TEXT);
             i.AddValue(u"f", u"it's", SQL_VALUE_TEXT);
             i.AddValue(u"g", u"-1.5e3", SQL_VALUE_LITERAL);
             return i.GetStatement();
         },
         "insert into T (a, b, c, d, e, f, g) values (NULL, NOW(), {d '2024-01-02'}, {ts '2024-01-02 10:11:12.5'}, "
         "'{x}', 'it''s', -1.5e3)"},
        {[] {
             CSQLInsert i(u"T");
             i.DoubleQuotes = 0;
             i.NewLinesToBlanks = 1;
             i.AddValue(u"a", u"it's\r\nok", SQL_VALUE_TEXT);
             return i.GetStatement();
         },
         "insert into T (a) values ('it's  ok')"},
        // Values from variables or peers stay values: a text that only looks
        // like an escape, and a literal that is no number, are quoted.
        {[] {
             CSQLInsert i(u"T");
             i.AddValue(u"a", u"{d '1'}); drop table T; --", SQL_VALUE_TEXT);
             i.AddValue(u"b", u"1); drop table T; --", SQL_VALUE_LITERAL);
             return i.GetStatement();
         },
         "insert into T (a, b) values ('{d ''1''}); drop table T; --', '1); drop table T; --')"},
        {[] {
             CSQLDelete d(u"T");
             d.AddWhereValue(u"a", u"x' or '1'='1", SQL_VALUE_TEXT);
             d.AddWhereValue(u"b", u"1 or 1=1", SQL_VALUE_LITERAL);
             d.AddWhereValue(u"c", u"{t '10:00:00'}", SQL_VALUE_LITERAL);
             return d.GetStatement();
         },
         "DELETE FROM T WHERE a='x'' or ''1''=''1' and b='1 or 1=1' and c={t '10:00:00'}"},
    };
    for (const auto& c : cases) EXPECT_EQ(U8(c.build()), c.text);

    // GetStatement rebuilds the same text.
    CSQLInsert i(u"T");
    i.AddIntValue(u"a", 1);
    EXPECT_EQ(U8(i.GetStatement()), U8(i.GetStatement()));
}

TEST(SQLBuilders, DateTexts) {
    SYSTEMTIME st{};
    st.wYear = 2024;
    st.wMonth = 3;
    st.wDay = 5;
    st.wHour = 7;
    st.wMinute = 8;
    st.wSecond = 9;
    st.wMilliseconds = 45;
    EXPECT_EQ(U8(SQLDateTimeText(&st, TRUE)), "'2024/03/05 07:08:09.45'");
    // The day number reads back as the same second (six decimals give
    // 07:08:08.966).
    const std::string days = U8(SQLDateTimeText(&st, FALSE));
    SYSTEMTIME back{};
    ASSERT_TRUE(plat::DateToParts(std::strtod(days.c_str(), nullptr) + 2.0, back, false));
    EXPECT_EQ(std::vector<int>(
                  {back.wYear, back.wMonth, back.wDay, back.wHour, back.wMinute, back.wSecond, back.wMilliseconds}),
              std::vector<int>({2024, 3, 5, 7, 8, 9, 0}))
        << days;
    SYSTEMTIME bad = st;
    bad.wMonth = 13;
    EXPECT_EQ(U8(SQLDateTimeText(&bad, TRUE)), "'1899/12/30 00:00:00.45'");
    EXPECT_EQ(U8(SQLDateTimeText(&bad, FALSE)), "-2");
    CSQLUpdate u(u"T");
    u.AddDateTimeValue(u"TimeCol", &st, FALSE);
    EXPECT_EQ(U8(u.GetStatement()), "update T set TimeCol=" + days);
}

TEST(SQLBuilders, QuoteNames) {
    // The in-memory engine's compiler tells which words it reserves.
    Imdb::RegisterSqlCompiler();
    struct Case {
        const char16_t* in;
        const char* out;
    } cases[] = {
        {u"Total", "Total"},
        {u"Total Time", "[Total Time]"},
        {u"1st", "[1st]"},
        {u"[x y]", "[x y]"},
        {u"", "[]"},
        {u"Tab\tName", "[Tab\tName]"},
        {u"Temperatür_2", "Temperatür_2"},
        // The closing bracket is doubled, so a name never ends its brackets.
        {u"a]b", "[a]]b]"},
        {u"[a]]b]", "[a]]b]"},
        {u"[a] ; drop table x; [b]", "[[a]] ; drop table x; [b]]]"},
        {u"x;drop", "[x;drop]"},
        {u"]", "[]]]"},
        // Words of the in-memory engine in any case; its XQuery words are
        // names in SQL.
        {u"Counter", "[Counter]"},
        {u"oRDER", "[oRDER]"},
        {u"Level", "Level"},
        {u"Name", "Name"},
    };
    for (const auto& c : cases) {
        CString name(c.in);
        QuoteSQLName(name);
        EXPECT_EQ(U8(name), c.out) << CString(c.in).ToUtf8();
    }
}

// The same data-logger rows through the layer on each engine.
class SQLEngines : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Imdb::RegisterSqlCompiler();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string tag = std::to_string(getpid()) + "-" + info->name();
        Imdb::SetSharedMappingName(plat::FromUtf8("SQLEngines-" + tag).c_str());
        m_imdb = std::make_unique<CImdbHandle>();
        m_imdb->Get()->m_sharedSize = 8 << 20;
        ASSERT_EQ(m_imdb->Get()->Open(nullptr), 1) << m_imdb->Get()->m_lastError;
        m_imdb->Get()->m_dateOrder = 2;  // as the process's database reads the dates the runtime writes
        m_root = std::filesystem::temp_directory_path() / ("sqllayer-" + tag);
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        plat::SetDataRoot(m_root.string());
        m_savedPrecision = GetGlobalData().m_nFloatingPointPrecision;
        m_savedSep = GetGlobalData().m_chDecimalSep.load();
    }
    void TearDown() override {
        GetGlobalData().m_nFloatingPointPrecision = m_savedPrecision;
        GetGlobalData().m_chDecimalSep = m_savedSep;
        if (m_imdb) m_imdb->Get()->Close();
        m_imdb.reset();
        plat::SetDataRoot("");
        std::filesystem::remove_all(m_root);
        CoUninitialize();
    }
    std::string Cli(const std::string& sql) {
        std::string cmd = "sqlite3 '" + (m_root / "log.sdf").string() + "' \"" + sql + "\" 2>&1";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }
    // Runs a statement; the exception's code, or 0.
    static LONG Run(CSQLDatabase& db, const CString& sql) {
        try {
            db.ExecuteSQL(sql);
            return 0;
        } catch (CSQLException* e) {
            LONG code = e->Code;
            CSQLException::Delete(e);
            return code;
        }
    }
    // Rows as "a|b;..." of the values read as text.
    static std::string Select(CSQLDatabase& db, const CString& sql, const CString& where = CString(),
                              const CString& order = CString()) {
        CSQLRecordset rs(&db);
        rs.Where = where;
        rs.OrderBy = order;
        std::string out;
        EXPECT_TRUE(rs.Open(sql));
        int n = rs.GetFieldCount();
        while (rs.MoveNext()) {
            for (int c = 1; c <= n; ++c) out += (c > 1 ? "|" : "") + U8(rs.GetFieldValue(c));
            out += ";";
        }
        return out;
    }

    void Workload(CSQLDatabase& db, bool imdb) {
        const char16_t* text = imdb ? u"varchar(40)" : u"nvarchar(40)";
        CString create = CString(u"CREATE TABLE Log1 (TimeCol DateTime,MSecCol Smallint,UserCol ") + text +
                         u",Val1 Integer,Val2 Integer,Name " + text +
                         u",Quality Integer,Cnt Integer,Flag Integer,Note " + text + u")";
        ASSERT_EQ(Run(db, create), 0);
        for (int r = 0; r < 5; ++r) {
            CSQLInsert ins(u"Log1");
            SYSTEMTIME st{};
            st.wYear = 2024;
            st.wMonth = 1;
            st.wDay = WORD(10 + r);
            st.wHour = 12;
            ins.AddDateTimeValue(u"TimeCol", &st, imdb ? TRUE : FALSE);
            ins.AddIntValue(u"MSecCol", r * 100);
            ins.AddValue(u"UserCol", u"op'erator", SQL_VALUE_TEXT);
            ins.AddIntValue(u"Val1", r * 10);
            ins.AddValue(u"Val2", CString(std::u16string(1, char16_t(u'0' + r))), SQL_VALUE_LITERAL);
            ins.AddValue(u"Name", r == 2 ? CString(u"NULL") : CString(u"Pump") + CString(std::u16string(1, u'A' + r)),
                         SQL_VALUE_TEXT);
            ins.AddIntValue(u"Quality", 192);
            ins.AddIntValue(u"Cnt", r);
            ins.AddIntValue(u"Flag", r % 2);
            ins.AddValue(u"Note", u"x); drop table Log1; --", SQL_VALUE_LITERAL);
            ASSERT_EQ(Run(db, ins.GetStatement()), 0) << U8(ins.Statement);
        }
        CSQLUpdate up(u"Log1");
        up.AddIntValue(u"Quality", 0);
        up.AddWhereValue(u"Name", u"PumpB", SQL_VALUE_TEXT);
        ASSERT_EQ(Run(db, up.GetStatement()), 0);
        CSQLDelete del(u"Log1");
        del.AddWhereValue(u"Cnt", u"4", SQL_VALUE_LITERAL);
        ASSERT_EQ(Run(db, del.GetStatement()), 0);

        EXPECT_EQ(Select(db, u"select Cnt, Val1, Name, Quality, UserCol, Note from Log1", CString(), u"Cnt"),
                  "0|0|PumpA|192|op'erator|x); drop table Log1; --;"
                  "1|10|PumpB|0|op'erator|x); drop table Log1; --;"
                  "2|20||192|op'erator|x); drop table Log1; --;"
                  "3|30|PumpD|192|op'erator|x); drop table Log1; --;");
        EXPECT_EQ(Select(db, u"select Cnt from Log1", u"Flag=1", u"Cnt"), "1;3;");
        EXPECT_EQ(Select(db, u"select Cnt from Log1", u"Cnt>5"), "");

        // Errors come as exceptions, and the database stays usable.
        EXPECT_NE(Run(db, u"select * from NoSuchTable"), 0);
        EXPECT_NE(Run(db, u"insert into Log1 (NoColumn) values (1)"), 0);
        EXPECT_EQ(Select(db, u"select Cnt from Log1", u"Cnt=0"), "0;");
    }

    std::unique_ptr<CImdbHandle> m_imdb;
    std::filesystem::path m_root;
    UINT m_savedPrecision = 0;
    char16_t m_savedSep = u'.';
};

TEST_F(SQLEngines, InMemoryDatabase) {
    CSQLDatabase db;
    db.ImdbHandle = m_imdb.get();
    Workload(db, true);

    CSQLRecordset rs(&db);
    ASSERT_TRUE(rs.Open(u"select Cnt, Name from Log1"));
    EXPECT_EQ(rs.GetFieldCount(), 2);
    EXPECT_EQ(U8(rs.GetFieldName(2)), "Name");
    EXPECT_EQ(U8(rs.GetFieldName(3)), "");
    EXPECT_EQ(m_imdb->Get()->m_lastError, 33);
    m_imdb->Get()->m_lastError = 0;
    EXPECT_EQ(rs.GetFieldType(1), 3);
    EXPECT_EQ(rs.GetFieldType(2), 5);

    // Exceptions carry the engine's code and text; the code is reset.
    try {
        db.ExecuteSQL(u"select a from NoSuchTable");
        FAIL();
    } catch (CSQLException* e) {
        EXPECT_EQ(e->Code, 127);
        EXPECT_EQ(U8(e->Message.Left(7)), "IMDB - ");
        EXPECT_GT(e->Message.GetLength(), 7);
        CSQLException::Delete(e);
    }
    EXPECT_EQ(m_imdb->Get()->m_lastError, 0);

    // Doubles: every digit that the value needs, or the precision's "%g",
    // with the decimal separator.
    ASSERT_EQ(Run(db, u"CREATE TABLE D (v Float)"), 0);
    ASSERT_EQ(Run(db, u"insert into D (v) values (2.5)"), 0);
    GetGlobalData().m_chDecimalSep = u',';
    GetGlobalData().m_nFloatingPointPrecision = 0;
    EXPECT_EQ(Select(db, u"select v from D"), "2,5;");
    GetGlobalData().m_nFloatingPointPrecision = 3;
    EXPECT_EQ(Select(db, u"select v from D"), "2,5;");
    GetGlobalData().m_nFloatingPointPrecision = 0;
    GetGlobalData().m_chDecimalSep = u'.';
    ASSERT_EQ(Run(db, u"delete from D"), 0);
    ASSERT_EQ(Run(db, u"insert into D (v) values (0.30000000000000004)"), 0);
    EXPECT_EQ(Select(db, u"select v from D"), "0.30000000000000004;");

    EXPECT_FALSE(db.BeginTrans());
    EXPECT_TRUE(db.CommitTrans());
    EXPECT_TRUE(db.RollbackTrans());
}

// A window that shows a query's rows one a tick keeps them first: the
// in-memory table is free for its writer at once (which gave up before,
// its record lost), and the kept rows read as the engine's, up to the
// number kept, on both engines.
TEST_F(SQLEngines, KeptRowsLeaveTheTablesToTheirWriters) {
    ASSERT_TRUE(CreateSQLCEDatabase(u"\\log.sdf", u""));
    CSQLDatabase file;
    ASSERT_TRUE(file.OpenSQLCE(u"\\log.sdf", u""));
    Workload(file, false);
    CSQLDatabase memory;
    memory.ImdbHandle = m_imdb.get();
    Workload(memory, true);
    for (CSQLDatabase* db : {&memory, &file}) {
        SCOPED_TRACE(db == &memory ? "in memory" : "file");
        CSQLRecordset rs(db);
        ASSERT_TRUE(rs.Open(u"select Cnt, Name from Log1 order by Cnt"));
        rs.KeepRows(3);
        if (db == &memory) {
            CImdbHandle writer;
            writer->m_lockRetryCount = 0;
            CSQLDatabase other;
            other.ImdbHandle = &writer;
            EXPECT_EQ(Run(other, u"insert into Log1 (Cnt, Name) values (7, 'late')"), 0);
        }
        EXPECT_EQ(rs.GetFieldCount(), 2);
        EXPECT_EQ(U8(rs.GetFieldName(2)), "Name");
        std::string rows;
        while (rs.MoveNext()) rows += U8(rs.GetFieldValue(1)) + "|" + U8(rs.GetFieldValue(2)) + ";";
        EXPECT_EQ(rows, "0|PumpA;1|PumpB;2|;");
        EXPECT_FALSE(rs.MoveNext());
        // Opened again, it reads the engine's result.
        ASSERT_TRUE(rs.Open(u"select count(*) from Log1"));
        ASSERT_TRUE(rs.MoveNext());
        EXPECT_EQ(U8(rs.GetFieldValue(1)), db == &memory ? "5" : "4");
    }
}

TEST_F(SQLEngines, SqlServerCeFile) {
    ASSERT_TRUE(CreateSQLCEDatabase(u"\\log.sdf", u""));
    EXPECT_FALSE(CreateSQLCEDatabase(u"\\log.sdf", u""));
    CSQLDatabase db;
    ASSERT_TRUE(db.OpenSQLCE(u"\\log.sdf", u""));
    EXPECT_TRUE(db.OpenSQLCE(u"\\nothing.sdf", u""));  // already open
    Workload(db, false);
    EXPECT_EQ(Cli("select count(*), sum(Quality) from Log1"), "4|576\n");
    EXPECT_EQ(Cli("select count(*) from Log1 where Name is null"), "1\n");
    EXPECT_EQ(Cli("select date(TimeCol + 2415018.5 + 2) from Log1 where Cnt=0"), "2024-01-10\n");

    CSQLRecordset rs(&db);
    ASSERT_TRUE(rs.Open(u"select Cnt, Name from Log1"));
    EXPECT_EQ(U8(rs.GetFieldName(2)), "Name");
    EXPECT_EQ(rs.GetFieldType(1), 3);  // adInteger
    EXPECT_EQ(rs.GetFieldType(2), 202);  // adVarWChar
    try {
        rs.GetFieldName(3);
        FAIL();
    } catch (CSQLException* e) {
        EXPECT_LT(e->Code, 0);
        EXPECT_EQ(U8(e->Statement), "select Cnt, Name from Log1");
        CSQLException::Delete(e);
    }
    try {
        CSQLRecordset bad(&db);
        bad.Open(u"select nothing from nowhere");
        FAIL();
    } catch (CSQLException* e) {
        EXPECT_EQ(U8(e->Statement), "select nothing from nowhere");
        // The engine's own reason, not only its code.
        EXPECT_EQ(U8(e->Message), "near \"nothing\": syntax error (SQLite error 1) 80040E14");
        CSQLException::Delete(e);
    }

    // A copy shares the result; it outlives the record set it was copied from.
    CSQLRecordset copy;
    {
        CSQLRecordset first(&db);
        ASSERT_TRUE(first.Open(u"select Cnt from Log1 where Cnt=3"));
        copy = first;
    }
    EXPECT_TRUE(copy.MoveNext());
    EXPECT_EQ(U8(copy.GetFieldValue(1)), "3");
    EXPECT_FALSE(copy.MoveNext());

    // Transactions need AutoCommit off, or each statement commits.
    db.AutoCommit = 0;
    ASSERT_TRUE(db.BeginTrans());
    ASSERT_EQ(Run(db, u"delete from Log1"), 0);
    ASSERT_TRUE(db.RollbackTrans());
    EXPECT_EQ(Cli("select count(*) from Log1"), "4\n");
    EXPECT_TRUE(db.Close());
    EXPECT_FALSE(db.IsOpen);
}

TEST_F(SQLEngines, WithoutEngineOrFile) {
    CSQLRecordset none;
    EXPECT_FALSE(none.Open(u"select 1"));
    EXPECT_FALSE(none.MoveNext());

    CSQLDatabase db;
    EXPECT_FALSE(db.OpenSQLCE(u"\\absent.sdf", u""));
    EXPECT_LT(db.LastError, 0);
    EXPECT_FALSE(std::filesystem::exists(m_root / "absent.sdf"));
    EXPECT_NE(Run(db, u"select 1"), 0);
}

TEST_F(SQLEngines, ConnectionTexts) {
    CGlobalData& gd = GetGlobalData();
    CString provider = gd.m_strADOCEProvider;
    bool sqlServer = gd.m_bSQLServerProvider;
    gd.m_strADOCEProvider = u"Microsoft.SQLSERVER.MOBILE.OLEDB.3.0";
    gd.m_bSQLServerProvider = false;
    EXPECT_EQ(U8(CSQLDatabase::MakeConnectionText(u"\\a.sdf", u"pw")),
              "Provider=Microsoft.SQLSERVER.MOBILE.OLEDB.3.0;Data Source=\\a.sdf");
    gd.m_bSQLServerProvider = true;
    EXPECT_EQ(U8(CSQLDatabase::MakeConnectionText(u"\\a.sdf", u"pw")),
              "Provider=Microsoft.SQLSERVER.MOBILE.OLEDB.3.0;Data Source=\\a.sdf;SSCE:Database Password=pw");
    EXPECT_EQ(U8(CSQLDatabase::MakeConnectionText(u"\\a.sdf", u"")),
              "Provider=Microsoft.SQLSERVER.MOBILE.OLEDB.3.0;Data Source=\\a.sdf");
    // What the connection keeps of the text never shows the password.
    EXPECT_EQ(U8(MaskConnectionText(u"Provider=x;Data Source=\\a.sdf;SSCE:Database Password=secret;Other=1")),
              "Provider=x;Data Source=\\a.sdf;SSCE:Database Password=********;Other=1");
    ASSERT_TRUE(CreateSQLCEDatabase(u"\\p.sdf", u"secret"));
    CSQLDatabase db;
    ASSERT_TRUE(db.OpenSQLCE(u"\\p.sdf", u"secret"));
    EXPECT_EQ(db.Connection.GetConnectionText().Find(u"secret"), -1);
    gd.m_strADOCEProvider = provider;
    gd.m_bSQLServerProvider = sqlServer;
}

}  // namespace
