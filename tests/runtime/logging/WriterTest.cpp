// The writer thread: one logger workload on both engines read back row by
// row (the SQL Server CE file through sqlite3 itself), purges by age and by
// count on a fixed clock, a database that goes away and returns, and the
// overflow file.
#include "tests/runtime/logging/LoggingTestSupport.h"

#include "runtime/logging/DataLoggerManagerThread.h"
#include "runtime/rtdb/DBVarStat.h"
#include "tests/runtime/app/AppTestSupport.h"
#include "tests/common/ScopedTmpfs.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace loggingtest {
namespace {

CString LoggerXml(bool inMemory, const char16_t* name) {
    return CString(u"<Name RecordOnTime=\"0\">") + name +
           u"</Name><DSN TableName=\"\" MaxError=\"3\" DurationDays=\"0\" DurationHours=\"2\" UseRoDuvariDI=\"" +
           (inMemory ? u"1" : u"0") +
           u"\"></DSN><Variables Reset=\"Command\"/>"
           u"<ColumnList><Column><Name Variable=\"Level\" AddQualityCol=\"1\">Lvl</Name></Column>"
           u"<Column><Name Variable=\"Count\">Amount</Name></Column>"
           u"<Column><Name Variable=\"Text\">Label</Name></Column></ColumnList>";
}

// The day number of a SQL Server CE row time.
std::string DayNumber(const SYSTEMTIME& t) {
    COleDateTime d(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    char buf[40];
    snprintf(buf, sizeof buf, "%.17g", d.m_dt + t.wMilliseconds / 86400000.0 - 2.0);
    return buf;
}

std::string Real(double d) {
    char buf[40];
    snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

class WriterTest : public LoggingTest, public ::testing::WithParamInterface<bool> {
protected:
    // The logger of table started (again, when r runs already: its table
    // saved, the next start of an in-memory one loading that file, and a
    // writer of its own for the new start).
    void StartLogger(CReport*& r, bool mem, const char16_t* table) {
        if (r) {
            if (mem) {
                ASSERT_TRUE(r->SaveIMDBTableFiles());
                MemoryRows(CString(u"DELETE FROM ") + table);
            }
            r->SetWriterThread(nullptr);
            delete m_writer;
            m_writer = new CDataLoggerThread;
            m_writer->m_bAutoDelete = FALSE;
            m_writer->Document = m_project.get();
            m_writer->RowSleepMs = 0;
        }
        r = Load(LoggerXml(mem, table));
        ASSERT_TRUE(r->Start());
    }

    // The "Lots" logger's helpers for the tests of rows its table refuses.
    void SetCount(int n) {
        VARIANT count;
        VariantInit(&count);
        V_VT(&count) = VT_I4;
        V_I4(&count) = n;
        Set(u"Count", count);
    }
    // A row of amount n, stamped n seconds past noon.
    void QueueLots(CReport* r, int n) {
        SetCount(n);
        const SYSTEMTIME t = Time(2026, 3, 10, 12, 0, WORD(n));
        r->QueueDataLoggerEntry(&t, &m_reason);
    }
    // The overflow file as the writer makes it, of these amounts.
    void LotsToFile(CReport* r, std::initializer_list<int> amounts) {
        DataLoggerEntryList rows;
        for (int n : amounts) {
            SetCount(n);
            rows.push_back(std::make_unique<CDataLoggerEntry>(r, Time(2026, 3, 10, 12, 0, WORD(n)), &m_reason, u"Op"));
        }
        m_writer->FlushToFile(r, rows);
        ASSERT_TRUE(rows.empty());
    }
    // A statement run on the table behind the writer's back.
    void ExecOnLots(bool mem, const std::string& sql) {
        if (mem) {
            EXPECT_TRUE(MemoryRows(CString(plat::FromUtf8(sql).c_str())).empty()) << sql;
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(FilePath("Plant_Lots.sdf").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Amounts one each, and amount 2 taken: the table refuses a row of 2 for good.
    void TakeAmountTwo(bool mem) {
        ExecOnLots(mem, mem ? "CREATE UNIQUE INDEX ON Lots (Amount)" : "CREATE UNIQUE INDEX OneEach ON Lots (Amount)");
        ExecOnLots(mem, "INSERT INTO Lots (Amount, Lvl) VALUES (2, -1)");
    }
    std::string Bytes(const char* name) {
        std::ifstream in(FilePath(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> LotsRows(bool mem, const std::string& sql) {
        return mem ? MemoryRows(CString(plat::FromUtf8(sql).c_str())) : FileRows("Plant_Lots.sdf", sql);
    }

    const CString m_reason = u"x";
};

// The same rows through both engines: times in UTC and local time to the
// millisecond, doubles with every digit, texts with quotes, qualities.
TEST_P(WriterTest, RowsOfTwoLoggersReadBack) {
    const bool mem = GetParam();
    CReport* a = Load(LoggerXml(mem, u"LineA"));
    CReport* b = Load(LoggerXml(mem, u"LineB"));
    ASSERT_TRUE(a->Start());
    ASSERT_TRUE(b->Start());
    std::vector<std::string> expectA, expectB;
    for (int i = 0; i < 25; ++i) {
        const double level = 0.1 * i + 1.0 / 3.0;
        SetDouble(u"Level", level);
        VARIANT count;
        VariantInit(&count);
        V_VT(&count) = VT_I4;
        V_I4(&count) = i;
        Set(u"Count", count);
        SetText(u"Text", i % 2 ? u"it's" : u"plain");
        g_now = Time(2026, 3, 10, 12, 0, WORD(i), WORD(10 * i));
        const CString reason = u"Time On";
        (i % 3 ? a : b)->QueueDataLoggerEntry(&g_now, &reason);
        const SYSTEMTIME utc = Time(2026, 3, 10, 11, 0, WORD(i), WORD(10 * i));
        std::string row =
            (mem ? "2026-03-10 11:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) : DayNumber(utc)) + "|" +
            std::to_string(10 * i) + "|Op|Time On|" + Real(level) + "|Good|" + std::to_string(i) + "|" +
            (i % 2 ? "it's" : "plain");
        (i % 3 ? expectA : expectB).push_back(row);
    }
    Drain();
    EXPECT_EQ(m_writer->PendingRows(), 0u);
    const char* cols = "TimeCol, MSecCol, UserCol, ReasonCol, Lvl, Lvl_Quality, Amount, Label";
    for (auto [r, expect] : {std::pair{a, &expectA}, std::pair{b, &expectB}}) {
        std::vector<std::string> rows;
        if (mem)
            rows = MemoryRows(CString(u"SELECT ") + plat::FromUtf8(cols).c_str() + u" FROM " + r->QuotedTableName);
        else
            rows = FileRows(("Plant_" + r->Name.ToUtf8() + ".sdf"),
                            std::string("select ") + cols + " from " + r->Name.ToUtf8() + " order by rowid");
        EXPECT_EQ(rows, *expect) << r->Name.ToUtf8();
    }
    if (!mem) {
        // The local time column keeps the row's own time.
        EXPECT_EQ(FileRows("Plant_LineB.sdf", "select LocalCol from LineB order by rowid limit 1"),
                  std::vector<std::string>{DayNumber(Time(2026, 3, 10, 12, 0, 0, 0))});
    }
    // A batch is at most MaxNumberTrans rows: 17 rows of A took two batches.
    EXPECT_EQ(expectA.size(), 16u);
}

// Rows older than the configured age go, exactly: 2 hours before the newest
// row on the fixed clock keep the row of 1:59:59 before it and drop the one
// of 2:00:01 before it; a reset deletes everything older than now.
TEST_P(WriterTest, PurgesByAgeAndReset) {
    const bool mem = GetParam();
    CReport* r = Load(LoggerXml(mem, u"Aged"));
    ASSERT_TRUE(r->Start());
    const CString reason = u"x";
    const SYSTEMTIME rows[] = {Time(2026, 3, 10, 10, 59, 58), Time(2026, 3, 10, 11, 0, 0),
                               Time(2026, 3, 10, 11, 30, 0)};
    g_now = Time(2026, 3, 10, 12, 0, 0);
    for (const SYSTEMTIME& t : rows) r->QueueDataLoggerEntry(&t, &reason);
    Drain();  // the purge runs before the rows of the first batch
    auto count = [&] {
        if (mem) return MemoryRows(u"SELECT LocalCol FROM Aged");
        return FileRows("Plant_Aged.sdf", "select MSecCol from Aged");
    };
    EXPECT_EQ(count().size(), 3u);
    // Within the hour no purge runs; an hour later the next check deletes
    // what is older than two hours before the newest row.
    const SYSTEMTIME newest = Time(2026, 3, 10, 12, 59, 59), later = Time(2026, 3, 10, 13, 0, 1);
    for (const SYSTEMTIME& t : {newest, later}) {
        g_now = t;
        r->QueueDataLoggerEntry(&t, &reason);
        Drain();
    }
    // Cutoff 10:59:59 local (9:59:59 UTC): the row of 10:59:58 goes.
    if (mem)
        EXPECT_EQ(MemoryRows(u"SELECT LocalCol FROM Aged").size(), 4u);
    else
        EXPECT_EQ(
            FileRows("Plant_Aged.sdf", "select LocalCol from Aged order by rowid"),
            (std::vector<std::string>{DayNumber(Time(2026, 3, 10, 11, 0, 0)), DayNumber(Time(2026, 3, 10, 11, 30, 0)),
                                      DayNumber(newest), DayNumber(later)}));
    // Reset through its command variable: everything older than now goes.
    g_now = Time(2026, 3, 10, 13, 5, 0);
    VARIANT one;
    VariantInit(&one);
    V_VT(&one) = VT_I4;
    V_I4(&one) = 1;
    Set(u"Command", one);
    Drain();
    EXPECT_EQ(count().size(), 0u);
    EXPECT_EQ(m_project->SysLog.size(), 1u);
    r->OnManagerStep();  // writes the reset variable back
    EXPECT_EQ(Double(u"Command"), 0.0);
}

// The age counts from the newest stored row when the clock is ahead of it: a
// day's step forward keeps the rows younger than two hours before the newest
// one; a step back makes the next purge due at once instead of a day later.
TEST_P(WriterTest, AgePurgeAcrossClockSteps) {
    const bool mem = GetParam();
    CReport* r = Load(LoggerXml(mem, u"Stepped"));
    ASSERT_TRUE(r->Start());
    const CString reason = u"x";
    auto queue = [&](const SYSTEMTIME& t) {
        g_now = t;
        r->QueueDataLoggerEntry(&t, &reason);
        Drain();
        if (mem) return MemoryRows(u"SELECT LocalCol FROM Stepped").size();
        return FileRows("Plant_Stepped.sdf", "select LocalCol from Stepped").size();
    };
    EXPECT_EQ(queue(Time(2026, 3, 10, 9, 0, 0)), 1u);
    EXPECT_EQ(queue(Time(2026, 3, 10, 11, 0, 0)), 2u);
    EXPECT_EQ(queue(Time(2026, 3, 10, 11, 30, 0)), 3u);
    // A day ahead: the cutoff is 9:30, two hours before the newest row.
    EXPECT_EQ(queue(Time(2026, 3, 11, 12, 0, 0)), 3u);
    // Back to 13:20 of the first day: cutoff 11:20, the row of 11:00 goes.
    EXPECT_EQ(queue(Time(2026, 3, 10, 13, 20, 0)), 3u);
}

// A start with the clock ten years ahead keeps the rows of the earlier run
// one purge period, also when the logger has written rows at the new time
// and the plant starts once more within that period; then they go.
TEST_P(WriterTest, AClockAheadFromTheStartKeepsTheRowsOnePeriod) {
    apptest::OutputWindow output;
    const bool mem = GetParam();
    const CString reason = u"x";
    CReport* r = nullptr;
    const auto start = [&] { StartLogger(r, mem, u"Ahead"); };
    const auto queue = [&](const SYSTEMTIME& t) {
        g_now = t;
        r->QueueDataLoggerEntry(&t, &reason);
        Drain();
        if (mem) return MemoryRows(u"SELECT LocalCol FROM Ahead").size();
        return FileRows("Plant_Ahead.sdf", "select LocalCol from Ahead").size();
    };
    start();
    EXPECT_EQ(queue(Time(2026, 3, 10, 9, 0, 0)), 1u);
    EXPECT_EQ(queue(Time(2026, 3, 10, 9, 30, 0)), 2u);
    start();
    EXPECT_EQ(queue(Time(2036, 3, 10, 10, 31, 0)), 3u);
    start();
    EXPECT_EQ(queue(Time(2036, 3, 10, 10, 50, 0)), 4u);
    EXPECT_EQ(queue(Time(2036, 3, 10, 11, 40, 0)), 5u);
    // Over an hour after the last purge, and the period is over.
    EXPECT_EQ(queue(Time(2036, 3, 10, 11, 55, 0)), 4u);
    // The later starts met their table and said nothing of it.
    for (const auto& line : GetOutputWindow()->FindPage(u"DBMS Log")->GetPendingLines())
        EXPECT_EQ(line.text.Find(u"error"), -1) << line.text.ToUtf8();
}

// Columns named after words the in-memory engine reserves are bracketed, and
// reals keep every digit in the table, in the in-memory table file and back.
TEST_P(WriterTest, ReservedColumnNamesAndExactReals) {
    const bool mem = GetParam();
    CReport* r = Load(CString(u"<Name RecordOnTime=\"0\">Words</Name><DSN UseRoDuvariDI=\"") + (mem ? u"1" : u"0") +
                      u"\"></DSN><ColumnList><Column><Name Variable=\"Level\">Level</Name></Column>"
                      u"<Column><Name Variable=\"Count\">Counter</Name></Column>"
                      u"<Column><Name Variable=\"Setpoint\">Order</Name></Column></ColumnList>");
    ASSERT_TRUE(r->Start());
    std::vector<std::string> expect;
    const double reals[] = {1.0 / 3.0, 0.1 + 0.2, 123456.78901234567, -2.5e-7, 1e15 + 0.5};
    for (int i = 0; i < 5; ++i) {
        SetDouble(u"Level", reals[i]);
        SetDouble(u"Setpoint", reals[4 - i] * 3);
        VARIANT count;
        VariantInit(&count);
        V_VT(&count) = VT_I4;
        V_I4(&count) = i;
        Set(u"Count", count);
        const CString reason = u"Time On";
        g_now = Time(2026, 3, 10, 12, 0, WORD(i));
        r->QueueDataLoggerEntry(&g_now, &reason);
        expect.push_back(Real(reals[i]) + "|" + std::to_string(i) + "|" + Real(reals[4 - i] * 3));
    }
    Drain();
    if (!mem) {
        EXPECT_EQ(FileRows("Plant_Words.sdf", "select Level, Counter, \"Order\" from Words order by rowid"), expect);
        return;
    }
    const CString select = u"SELECT [Level], [Counter], [Order] FROM Words";
    EXPECT_EQ(MemoryRows(select), expect);
    ASSERT_TRUE(r->SaveIMDBTableFiles());
    EXPECT_EQ(MemoryRows(u"DELETE FROM Words"), std::vector<std::string>{});
    ASSERT_TRUE(r->LoadIMDBTableFile());
    EXPECT_EQ(MemoryRows(select), expect);
}

// Integers of every width that a column's value may hold (a script sets a
// statistic to any of them) are stored with all their digits on both engines.
TEST_P(WriterTest, WideIntegersKeepTheirDigits) {
    const bool mem = GetParam();
    CReport* r = Load(CString(u"<Name RecordOnTime=\"0\">Wide</Name><DSN UseRoDuvariDI=\"") + (mem ? u"1" : u"0") +
                      u"\"></DSN><ColumnList><Column><Name Variable=\"Count\" Type=\"2\">Peak</Name></Column>"
                      u"</ColumnList>");
    ASSERT_TRUE(r->Start());
    ASSERT_EQ(r->Columns.size(), 1u);
    CStatisticDataValue* stats = r->Columns.front()->Statistics;
    ASSERT_NE(stats, nullptr);
    struct Case {
        VARTYPE type;
        LONGLONG value;
        const char* stored;
    } cases[] = {
        {VT_I8, -9007199254740993LL, "-9007199254740993"},
        {VT_I8, 5000000000LL, "5000000000"},
        {VT_UI8, 4000000000000LL, "4000000000000"},
        {VT_INT, -7, "-7"},
        {VT_UINT, 4000000000LL, "4000000000"},
    };
    std::vector<std::string> expect;
    WORD second = 0;
    for (const Case& c : cases) {
        VariantClear(&stats->MaxValue);
        V_VT(&stats->MaxValue) = c.type;
        if (c.type == VT_INT)
            V_INT(&stats->MaxValue) = INT(c.value);
        else if (c.type == VT_UINT)
            V_UINT(&stats->MaxValue) = UINT(c.value);
        else
            V_I8(&stats->MaxValue) = c.value;
        stats->Updates = 1;
        const CString reason = u"Time On";
        g_now = Time(2026, 3, 10, 12, 0, second++);
        r->QueueDataLoggerEntry(&g_now, &reason);
        expect.push_back(c.stored);
    }
    Drain();
    if (mem)
        EXPECT_EQ(MemoryRows(u"SELECT [Peak] FROM Wide"), expect);
    else
        EXPECT_EQ(FileRows("Plant_Wide.sdf", "select Peak from Wide order by rowid"), expect);
}

// The tables of the loggers started with the writer are made in its first
// cycle, before any row: a reader waits for that (bounded) and finds the
// table empty, not missing. An in-memory table is made by the start itself.
TEST_F(LoggingTest, TablesAreMadeBeforeTheFirstRowAndReadersWaitForThem) {
    CReport* file = Load(LoggerXml(false, u"LineA"));
    CReport* mem = Load(LoggerXml(true, u"LineM"));
    ASSERT_TRUE(file->Start());
    ASSERT_TRUE(mem->Start());
    m_writer->QueueTableCheck(file);
    m_writer->QueueTableCheck(mem);
    EXPECT_TRUE(mem->WaitTableReady(0));
    EXPECT_FALSE(file->WaitTableReady(20)) << "the writer has not run";
    EXPECT_TRUE(FileRows("Plant_LineA.sdf", "select name from sqlite_master where name = 'LineA'").empty());
    m_writer->RunCycle();
    EXPECT_TRUE(file->WaitTableReady(0));
    EXPECT_EQ(FileRows("Plant_LineA.sdf", "select count(*) from LineA"), std::vector<std::string>{"0"});
    // Checked once: the first batch writes into it without a second check.
    const CString reason = u"Time On";
    file->QueueDataLoggerEntry(&g_now, &reason);
    Drain();
    EXPECT_EQ(FileRows("Plant_LineA.sdf", "select count(*) from LineA"), std::vector<std::string>{"1"});
}

// A SQL Server CE file takes the values as statement parameters: stored
// with the types and values the statement text gave them (a whole day an
// integer day number, a missing real NULL), and a text is only ever its
// text, whatever SQL it holds.
TEST_F(LoggingTest, FileRowsKeepTypesAndTextsAsTheyAre) {
    CReport* r = Load(LoggerXml(false, u"Typed"));
    ASSERT_TRUE(r->Start());
    struct Row {
        SYSTEMTIME time;
        double level;
        const char16_t* text;
        const char16_t* reason;
        const char* stored;  // typeof and value of TimeCol, MSecCol, ReasonCol, Lvl, Amount, Label
    } rows[] = {
        {Time(2026, 3, 10, 12, 0, 1, 250), 0.5, u"O'Brien'); drop table Typed; --", u"it's",
         "real|real|250|integer|it's|text|0.5|real|7|integer|O'Brien'); drop table Typed; --|text"},
        // Midnight UTC is a whole day; a whole real stays a real in its column.
        {Time(2026, 3, 11, 1, 0, 0, 0), 5.0, u"NULL", u"x",
         "46090|integer|0|integer|x|text|5|real|7|integer|NULL|text"},
        {Time(2026, 3, 11, 1, 0, 0, 5), std::nan(""), u"{d '2024-01-02'}", u"now()",
         "real|real|5|integer|now()|text|NULL|null|7|integer|{d '2024-01-02'}|text"},
    };
    VARIANT count;
    VariantInit(&count);
    V_VT(&count) = VT_I4;
    V_I4(&count) = 7;
    Set(u"Count", count);
    for (const Row& row : rows) {
        SetDouble(u"Level", row.level);
        SetText(u"Text", row.text);
        const CString reason = row.reason;
        r->QueueDataLoggerEntry(&row.time, &reason);
    }
    Drain();
    const std::vector<std::string> got = FileRows(
        "Plant_Typed.sdf", "select case typeof(TimeCol) when 'integer' then TimeCol else 'real' end, "
                           "typeof(TimeCol), MSecCol, typeof(MSecCol), ReasonCol, typeof(ReasonCol), Lvl, "
                           "typeof(Lvl), Amount, typeof(Amount), Label, typeof(Label) from Typed order by rowid");
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], rows[i].stored) << i;
    // The day numbers are the row times to the millisecond, UTC and local.
    EXPECT_EQ(FileRows("Plant_Typed.sdf", "select TimeCol, LocalCol from Typed where MSecCol = 250"),
              std::vector<std::string>{DayNumber(Time(2026, 3, 10, 11, 0, 1, 250)) + "|" +
                                       DayNumber(Time(2026, 3, 10, 12, 0, 1, 250))});
}

// The rows' UTC times rest on the offset the fixture sets; the database's
// once-a-second locale refresh must leave it as it is, or a test that runs
// longer than a second under load writes its rows an hour off.
TEST_F(LoggingTest, OffsetOutlastsLocaleRefresh) {
    CGlobalData& g = GetGlobalData();
    g.m_nUTCOffsetMinutes = 12345;
    ASSERT_TRUE(testutil::WaitUntil([&] { return g.m_nUTCOffsetMinutes != 12345; }, 10000));
    EXPECT_EQ(g.m_nUTCOffsetMinutes, 60);
}

// A kill during a rewrite of the overflow file leaves its ".tmp" beside it.
// At the next start a ".tmp" beside a whole file is unfinished and goes; one
// whose old file had already gone holds the rows still to be written and
// takes its place. One that cannot be removed or moved is said at every
// start, with why; the whole file's rows still reach the table, the
// leftover's once it can be moved. A second start on the
// same folder has nothing left to say, and every row reaches the table once.
TEST_P(WriterTest, AnUnfinishedRewriteIsSettledAtTheStart) {
    apptest::OutputWindow output;
    const bool mem = GetParam();
    const CString reason = u"x";
    CReport* r = nullptr;
    const auto start = [&] { StartLogger(r, mem, u"Kill"); };
    const auto setCount = [&](int n) {
        VARIANT count;
        VariantInit(&count);
        V_VT(&count) = VT_I4;
        V_I4(&count) = n;
        Set(u"Count", count);
    };
    const auto count = [&](int amount) {
        const std::string sql = "select count(*) from Kill where Amount = " + std::to_string(amount);
        const std::vector<std::string> rows =
            mem ? MemoryRows(CString(plat::FromUtf8(sql).c_str())) : FileRows("Plant_Kill.sdf", sql);
        return rows.size() == 1 ? std::stoi(rows[0]) : -1;
    };
    start();
    // The overflow file as the writer makes it: rows 1 and 2.
    {
        DataLoggerEntryList rows;
        for (int n = 1; n <= 2; ++n) {
            setCount(n);
            rows.push_back(std::make_unique<CDataLoggerEntry>(r, Time(2026, 3, 10, 12, 0, WORD(n)), &reason, u"Op"));
        }
        m_writer->FlushToFile(r, rows);
    }
    std::ifstream in(FilePath("Kill.DataLoggerEx"), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    ASSERT_GT(whole.size(), 2u);
    std::filesystem::remove(FilePath("Kill.DataLoggerEx"));
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(FilePath(name), std::ios::binary) << bytes;
    };
    const char16_t* const stopped = u"was being rewritten when the program stopped";
    struct Case {
        const char* name;
        bool oldFileThere;
        bool held;  // the leftover cannot be removed or moved
        const char16_t* said;
    };
    const Case cases[] = {
        {"the old file is whole", true, false, u"has been removed and the overflow file is written back as it was"},
        {"the old file had gone", false, false, u"it has been taken back from"},
        {"the leftover cannot be removed", true, true, u"cannot be removed (another program holds it)"},
        {"the leftover cannot be moved", false, true, u"cannot be taken back from"},
    };
    int replayed = 0, queued = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = DbmsLines(stopped), saidBefore = DbmsLines(c.said);
        const std::string half = whole.substr(0, whole.size() / 2 & ~size_t(1));  // stopped halfway
        write("Kill.DataLoggerEx.tmp", c.oldFileThere ? half : whole);
        if (c.oldFileThere) write("Kill.DataLoggerEx", whole);
        CFile hold;
        if (c.held) ASSERT_TRUE(hold.Open(u"\\Kill.DataLoggerEx.tmp", CFile::modeRead | CFile::shareDenyWrite));
        ++replayed;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run ? "second start" : "first start");
            start();
            setCount(++queued);
            const SYSTEMTIME t = Time(2026, 3, 10, 12, 1, WORD(queued % 60));
            r->QueueDataLoggerEntry(&t, &reason);
            Drain();
            EXPECT_EQ(count(queued), 1);
            EXPECT_EQ(std::filesystem::exists(FilePath("Kill.DataLoggerEx.tmp")), c.held);
            // Held, each start says it again; else the first said all.
            EXPECT_EQ(DbmsLines(stopped), before + (c.held ? run + 1 : 1));
            EXPECT_EQ(DbmsLines(c.said), saidBefore + (c.held ? run + 1 : 1));
            if (c.held && !c.oldFileThere && run == 0) {
                // No new overflow file is made beside it: the rows stay.
                DataLoggerEntryList rows;
                rows.push_back(std::make_unique<CDataLoggerEntry>(r, t, &reason, u"Op"));
                m_writer->FlushToFile(r, rows);
                EXPECT_EQ(rows.size(), 1u);
                EXPECT_FALSE(std::filesystem::exists(FilePath("Kill.DataLoggerEx")));
                EXPECT_EQ(DbmsLines(u"to flush Data Logger entries for 'Kill'"), 1);
            }
            // Rows only the leftover holds wait until it can be moved.
            const int reached = c.held && !c.oldFileThere ? replayed - 1 : replayed;
            EXPECT_EQ(count(1), reached);
            EXPECT_EQ(count(2), reached);
        }
        if (c.held) {
            // Beside a whole file replayed, the file stays, empty, so that
            // the leftover is not taken for rows still to be written.
            EXPECT_EQ(std::filesystem::exists(FilePath("Kill.DataLoggerEx")), c.oldFileThere);
            hold.Close();
            start();
            setCount(++queued);
            const SYSTEMTIME t = Time(2026, 3, 10, 12, 2, 0);
            r->QueueDataLoggerEntry(&t, &reason);
            Drain();
            EXPECT_FALSE(std::filesystem::exists(FilePath("Kill.DataLoggerEx.tmp")));
            EXPECT_EQ(count(1), replayed);
            EXPECT_EQ(count(2), replayed);
        }
        EXPECT_FALSE(std::filesystem::exists(FilePath("Kill.DataLoggerEx")));
    }
}

// A table that never comes back fills no disk: a logger's overflow file
// keeps its oldest rows up to its bound and drops the later ones, said once
// a run; a second start finds it full as it was, and once the table takes
// the file back the run's count of drops is said.
TEST_P(WriterTest, AFullOverflowFileKeepsItsOldestRows) {
    apptest::OutputWindow output;
    const bool mem = GetParam();
    const CString reason = u"x";
    const char16_t* const full = u"'\\Spill.DataLoggerEx' has reached its bound of";
    CReport* r = nullptr;
    const auto rows = [&](int from, int to) {
        DataLoggerEntryList list;
        for (int n = from; n <= to; ++n) {
            VARIANT count;
            VariantInit(&count);
            V_VT(&count) = VT_I4;
            V_I4(&count) = n;
            Set(u"Count", count);
            list.push_back(std::make_unique<CDataLoggerEntry>(r, Time(2026, 3, 10, 12, 0, WORD(n)), &reason, u"Op"));
        }
        return list;
    };
    const auto size = [&] { return std::filesystem::file_size(FilePath("Spill.DataLoggerEx")); };
    StartLogger(r, mem, u"Spill");
    DataLoggerEntryList first = rows(1, 1);
    m_writer->FlushToFile(r, first);
    const uintmax_t line = size() - 2;
    const ULONGLONG bound = 2 + 2 * line;
    m_writer->MaxOverflowFileBytes = bound;
    DataLoggerEntryList more = rows(2, 4);
    m_writer->FlushToFile(r, more);
    EXPECT_TRUE(more.empty()) << "no row stays queued for a full file";
    EXPECT_EQ(size(), bound);
    EXPECT_EQ(DbmsLines(full), 1);
    more = rows(5, 5);
    m_writer->FlushToFile(r, more);
    EXPECT_EQ(DbmsLines(full), 1);
    StartLogger(r, mem, u"Spill");
    m_writer->MaxOverflowFileBytes = bound;
    more = rows(6, 6);
    m_writer->FlushToFile(r, more);
    EXPECT_EQ(size(), bound);
    EXPECT_EQ(DbmsLines(full), 2);
    const SYSTEMTIME t = Time(2026, 3, 10, 12, 1, 0);
    r->QueueDataLoggerEntry(&t, &reason);
    Drain();
    EXPECT_FALSE(std::filesystem::exists(FilePath("Spill.DataLoggerEx")));
    EXPECT_EQ(DbmsLines(u"'\\Spill.DataLoggerEx' takes entries again; 1 entries were dropped"), 1);
    const std::string sql = "select Amount from Spill order by LocalCol";
    const std::vector<std::string> amounts =
        mem ? MemoryRows(CString(plat::FromUtf8(sql).c_str())) : FileRows("Plant_Spill.sdf", sql);
    EXPECT_EQ(amounts, (std::vector<std::string>{"1", "2", "6"}));
}

// Neither the table nor the overflow file takes the rows (a folder has the
// file's name) and the writer is held up: its queues stop at their bound, in
// rows or in bytes, keep the oldest rows and drop newer ones, said once;
// once both take them again the kept rows are in the table and the count is
// said once the queue has drained.
TEST_P(WriterTest, QueuesStopAtTheirBoundWhileTableAndFileRefuse) {
    apptest::OutputWindow output;
    const bool mem = GetParam();
    const CString reason = u"x";
    struct Case {
        const char* name;
        bool bytes;
    };
    int round = 0;
    for (const Case& c : {Case{"Rows", false}, Case{"Bytes", true}}) {
        SCOPED_TRACE(c.name);
        ++round;
        const std::string table = std::string("Stuck") + c.name;
        CReport* r = Load(LoggerXml(mem, plat::FromUtf8(table).c_str()));
        r->MaxError = 0;
        ASSERT_TRUE(r->Start());
        const auto queue = [&](int n) {
            VARIANT count;
            VariantInit(&count);
            V_VT(&count) = VT_I4;
            V_I4(&count) = n;
            Set(u"Count", count);
            return m_writer->QueueEntry(r, Time(2026, 3, 10, 12, 0, WORD(n)), &reason, u"Op");
        };
        const std::string sql = "select Amount from " + table + " order by LocalCol";
        const auto amounts = [&] {
            return mem ? MemoryRows(CString(plat::FromUtf8(sql).c_str())) : FileRows("Plant_" + table + ".sdf", sql);
        };
        const std::string file = table + ".DataLoggerEx";
        EXPECT_TRUE(queue(0));
        Drain();
        m_writer->QueueLimit.MaxEntries = c.bytes ? history::kQueueMaxEntries : 3;
        m_writer->QueueLimit.MaxBytes = history::kQueueMaxBytes;
        if (mem) {
            MemoryRows(CString(u"DROP TABLE ") + plat::FromUtf8(table).c_str());
        } else {
            r->Database.Close();
            std::filesystem::rename(FilePath("Plant_" + table + ".sdf"), FilePath("stuck.keep"));
        }
        std::filesystem::create_directories(FilePath(file));
        EXPECT_TRUE(queue(1));
        // Each row of this logger holds as much: room for three.
        if (c.bytes) m_writer->QueueLimit.MaxBytes = 3 * m_writer->QueueLimit.Bytes() + 1;
        EXPECT_TRUE(queue(2));
        EXPECT_TRUE(queue(3));
        EXPECT_FALSE(queue(4));
        for (int i = 0; i < 4; ++i) {
            g_ticks += 20000;
            m_writer->RunCycle();
            EXPECT_FALSE(queue(5));
        }
        EXPECT_EQ(m_writer->PendingRows(), 3u);
        EXPECT_EQ(DbmsLines(u"The queue of the data loggers has reached its bound of"), round);
        std::filesystem::remove_all(FilePath(file));
        if (mem)
            ASSERT_TRUE(r->CreateTable());
        else
            std::filesystem::rename(FilePath("stuck.keep"), FilePath("Plant_" + table + ".sdf"));
        for (int i = 0; i < 50 && m_writer->PendingRows() > 0; ++i) {
            g_ticks += 20000;
            m_writer->RunCycle();
        }
        EXPECT_EQ(DbmsLines(u"The queue of the data loggers has drained; 5 entries were dropped"), round);
        EXPECT_TRUE(queue(6));
        g_ticks += 20000;
        Drain();
        // In memory the first row went with the table.
        EXPECT_EQ(amounts(), mem ? (std::vector<std::string>{"1", "2", "3", "6"})
                                 : (std::vector<std::string>{"0", "1", "2", "3", "6"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, WriterTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InMemory" : "SqlServerFile"; });

TEST_F(LoggingTest, InMemoryRowLimit) {
    CReport* r = Load(LoggerXml(true, u"Limited"));
    r->MaxRecordsNumber = 5;
    ASSERT_TRUE(r->Start());
    const CString reason = u"x";
    for (WORD i = 0; i < 8; ++i) {
        VARIANT count;
        VariantInit(&count);
        V_VT(&count) = VT_I4;
        V_I4(&count) = i;
        Set(u"Count", count);
        const SYSTEMTIME t = Time(2026, 3, 10, 12, 0, i);
        r->QueueDataLoggerEntry(&t, &reason);
    }
    Drain();
    EXPECT_EQ(MemoryRows(u"SELECT Amount FROM Limited"), (std::vector<std::string>{"3", "4", "5", "6", "7"}));
}

// A table with XML export that becomes empty has no XML file, and that save
// is done: it is not made again at every write-behind delay.
TEST_F(LoggingTest, AnEmptiedTableWithXmlExportIsSavedOnce) {
    CReport* r = Load(LoggerXml(true, u"Exported"));
    r->IMDBExportXMLTable = true;
    ASSERT_TRUE(r->Start());
    const auto xml = [&] { return std::filesystem::exists(plat::MapPath(r->GetIMDBTableFilePath(u".xml").Str())); };
    // The first change lies a delay back: the next cycle saves.
    const auto dueSave = [&] {
        r->DirtySinceTick = (GetTickCount() - r->SecWriteBehindDelay * 1000 - 1000) | 1;
        m_writer->RunCycle();
    };
    const CString reason = u"x";
    const SYSTEMTIME t = Time(2026, 3, 10, 12, 0, 0);
    r->QueueDataLoggerEntry(&t, &reason);
    Drain();
    dueSave();
    EXPECT_EQ(r->DirtySinceTick.load(), 0u);
    EXPECT_TRUE(xml());

    MemoryRows(u"DELETE FROM Exported");
    ASSERT_TRUE(m_writer->QueueTableSave(r));
    dueSave();
    EXPECT_EQ(r->DirtySinceTick.load(), 0u);
    EXPECT_FALSE(xml());
    EXPECT_FALSE(m_writer->HasQueuedWork());
}

// The file goes away: rows wait (in order, none twice) while the database
// is down, and reach the table when it returns; after too many failures
// they go to the overflow file instead of being dropped.
TEST_F(LoggingTest, DatabaseAwayAndBack) {
    CReport* r = Load(LoggerXml(false, u"Away"));
    r->MaxError = 3;
    ASSERT_TRUE(r->Start());
    const CString reason = u"x";
    auto queue = [&](WORD second) {
        VARIANT count;
        VariantInit(&count);
        V_VT(&count) = VT_I4;
        V_I4(&count) = second;
        Set(u"Count", count);
        const SYSTEMTIME t = Time(2026, 3, 10, 12, 0, second);
        r->QueueDataLoggerEntry(&t, &reason);
    };
    queue(0);
    Drain();
    ASSERT_EQ(FileRows("Plant_Away.sdf", "select Amount from Away").size(), 1u);

    r->Database.Close();
    std::filesystem::rename(FilePath("Plant_Away.sdf"), FilePath("away.keep"));
    for (WORD s = 1; s <= 3; ++s) queue(s);
    for (int failure = 1; failure <= 3; ++failure) {
        g_ticks += 20000;  // past the wait after a failure
        m_writer->RunCycle();
        m_writer->RunCycle();
        EXPECT_EQ(m_writer->GetErrorCount(r), UINT(failure));
    }
    EXPECT_EQ(m_writer->PendingRows(r), 3u);
    std::filesystem::rename(FilePath("away.keep"), FilePath("Plant_Away.sdf"));
    g_ticks += 20000;
    Drain();
    EXPECT_EQ(FileRows("Plant_Away.sdf", "select Amount from Away order by rowid"),
              (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(m_writer->GetErrorCount(r), 0u);

    // Down again past MaxError: the rows are kept in the overflow file.
    r->Database.Close();
    std::filesystem::rename(FilePath("Plant_Away.sdf"), FilePath("away.keep"));
    queue(4);
    queue(5);
    for (int i = 0; i < 6 && m_writer->PendingRows(r) > 0; ++i) {
        g_ticks += 20000;
        m_writer->RunCycle();
    }
    EXPECT_EQ(m_writer->PendingRows(r), 0u);
    std::ifstream in(FilePath("Away.DataLoggerEx"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
    const std::u16string text(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    EXPECT_NE(text.find(u"2026-03-10 12:00:04.000\t000\t"), std::u16string::npos);
    EXPECT_NE(text.find(u"2026-03-10 12:00:05.000\t000\t"), std::u16string::npos);
    std::filesystem::rename(FilePath("away.keep"), FilePath("Plant_Away.sdf"));
    EXPECT_EQ(FileRows("Plant_Away.sdf", "select count(*) from Away"), std::vector<std::string>{"4"});
}

// The table's file replaced by a folder: every back-off tries again and
// fails the same way. The failure is said once and counted, the overflow and
// limit lines once, and the first batch written says the end with the count;
// every row reaches the table.
TEST_F(LoggingTest, ARepeatedFailureIsSaidOnceAndItsEndWithACount) {
    apptest::OutputWindow output;
    const auto dbmsLines = &loggingtest::DbmsLines;
    CReport* r = Load(LoggerXml(false, u"Folder"));
    r->MaxError = 3;
    r->MaxCacheBeforeFlush = 5;
    ASSERT_TRUE(r->Start());
    const CString reason = u"x";
    WORD second = 0;
    auto queue = [&] {
        const SYSTEMTIME t = Time(2026, 3, 10, 12, second / 60, second % 60);
        ++second;
        r->QueueDataLoggerEntry(&t, &reason);
    };
    auto away = [&] {
        r->Database.Close();
        std::filesystem::rename(FilePath("Plant_Folder.sdf"), FilePath("folder.keep"));
        std::filesystem::create_directories(FilePath("Plant_Folder.sdf"));
    };
    auto back = [&] {
        std::filesystem::remove(FilePath("Plant_Folder.sdf"));
        std::filesystem::rename(FilePath("folder.keep"), FilePath("Plant_Folder.sdf"));
    };
    queue();
    Drain();
    ASSERT_EQ(FileRows("Plant_Folder.sdf", "select count(*) from Folder"), std::vector<std::string>{"1"});
    const size_t sysLines = m_project->SysLog.size();

    away();
    const int failures = 10;
    for (int i = 1; i <= failures; ++i) {
        queue();
        g_ticks += 20000;  // past the back-off: each cycle tries once
        m_writer->RunCycle();
        EXPECT_EQ(m_writer->GetErrorCount(r), UINT(i % 4)) << i;
        if (i == 3) {
            EXPECT_EQ(m_writer->PendingRows(r), 3u) << "kept until MaxError is passed";
        }
    }
    EXPECT_EQ(dbmsLines(u"for the Data Logger 'Folder' :"), 1);
    EXPECT_EQ(dbmsLines(u"Cannot open DBMS DSN=\\Plant_Folder.sdf"), 1);
    EXPECT_EQ(m_project->SysLog.size(), sysLines + 1);
    // Every fourth failure sends what waits to the overflow file, said once.
    EXPECT_EQ(dbmsLines(u"Data Logger entries for 'Folder' have been flushed"), 1);
    EXPECT_EQ(m_writer->PendingRows(r), size_t(failures % 4));
    // A flood past MaxCacheBeforeFlush: each cycle tries without waiting out
    // the back-off, fails and sends the rows to the file; the limit is said once.
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (int i = 0; i < 7; ++i) queue();
        m_writer->RunCycle();
        EXPECT_EQ(m_writer->PendingRows(r), 0u) << cycle;
    }
    EXPECT_EQ(dbmsLines(u"max number limit for 'Folder'"), 1);
    EXPECT_EQ(dbmsLines(u"for the Data Logger 'Folder' :"), 1);
    EXPECT_EQ(dbmsLines(u"Data Logger entries for 'Folder' have been flushed"), 1);

    back();
    queue();
    g_ticks += 20000;
    Drain();
    EXPECT_EQ(dbmsLines(u"The Data Logger 'Folder' is written again, after failed writes: 13"), 1);
    ASSERT_EQ(m_project->SysLog.size(), sysLines + 2);
    EXPECT_EQ(m_project->SysLog.back(), CString(u"The Data Logger 'Folder' is written again, after failed writes: 13"));
    EXPECT_EQ(FileRows("Plant_Folder.sdf", "select count(*) from Folder"),
              std::vector<std::string>{std::to_string(1 + failures + 21 + 1)});
    EXPECT_EQ(dbmsLines(u"entries have been written from the overflow file into the table 'Folder'"), 1);
    EXPECT_FALSE(std::filesystem::exists(FilePath("Folder.DataLoggerEx")));

    // A new failure is a new run: said again, and its end with its own count.
    away();
    queue();
    g_ticks += 20000;
    m_writer->RunCycle();
    EXPECT_EQ(dbmsLines(u"for the Data Logger 'Folder' :"), 2);
    back();
    g_ticks += 20000;
    Drain();
    EXPECT_EQ(dbmsLines(u"The Data Logger 'Folder' is written again"), 2);
    EXPECT_EQ(m_project->SysLog.back(), CString(u"The Data Logger 'Folder' is written again, after failed writes: 1"));
    EXPECT_EQ(FileRows("Plant_Folder.sdf", "select count(*) from Folder"),
              std::vector<std::string>{std::to_string(1 + failures + 21 + 2)});
}

// The loggers' folder replaced by a file: neither the database nor the
// overflow file can be made there, the rows stay queued, and the failure
// line says why.
TEST_F(LoggingTest, AnOverflowFileThatCannotBeMadeSaysWhy) {
    apptest::OutputWindow output;
    std::ofstream(FilePath("DLOGGERS"), std::ios::binary) << "not a folder";
    m_project->DataLoggerPath = u"\\DLOGGERS\\";
    CReport* r = Load(LoggerXml(false, u"Lost"));
    ASSERT_TRUE(r->Start());
    const CString reason = u"x";
    for (WORD second = 1; second <= 2; ++second) {
        const SYSTEMTIME t = Time(2026, 3, 10, 12, 0, second);
        r->QueueDataLoggerEntry(&t, &reason);
    }
    for (int i = 0; i < 6; ++i) {
        g_ticks += 20000;  // past the wait after a failure
        m_writer->RunCycle();
    }
    EXPECT_EQ(m_writer->PendingRows(r), 2u);
    size_t said = 0;
    for (const auto& line : GetOutputWindow()->FindPage(u"DBMS Log")->GetPendingLines())
        if (line.text.Find(u"'\\DLOGGERS\\Lost.DataLoggerEx' caused by an DBMS error : something must be wrong "
                           u"today ! (its folder '\\DLOGGERS' is a file)") >= 0)
            ++said;
    EXPECT_EQ(said, 1u) << "said once, with the reason";
}

// A write back that stops part-way (a row the table refuses) while an
// unfinished rewrite that another program holds sits beside the whole
// file: in memory the rows stored before the refused one are blanked in the
// file, so that none is written again; on a file nothing of the file
// reaches the table. Two starts later every row is in the table once.
TEST_P(WriterTest, AWriteBackThatStopsPartWayStoresNoRowTwice) {
    apptest::OutputWindow output;
    const bool mem = GetParam();
    CReport* r = nullptr;
    const auto start = [&] {
        StartLogger(r, mem, u"Lots");
        r->MaxError = 0;  // a failed write sends the row to the file at once
    };
    start();
    QueueLots(r, 0);
    Drain();
    // The overflow file: rows 1 to 3.
    LotsToFile(r, {1, 2, 3});
    const std::string whole = Bytes("Lots.DataLoggerEx");
    std::ofstream(FilePath("Lots.DataLoggerEx.tmp"), std::ios::binary)
        << whole.substr(0, whole.size() / 2 & ~size_t(1));
    CFile hold;
    ASSERT_TRUE(hold.Open(u"\\Lots.DataLoggerEx.tmp", CFile::modeRead | CFile::shareDenyWrite));
    start();
    // The table refuses the file's second row (an in-memory table is loaded
    // from its file at the start: after it), and a folder in the place of
    // the file that would take it aside keeps it where it is: the write back
    // stops there as at a failure that passes.
    std::filesystem::create_directories(FilePath("Lots.DataLoggerEx.refused"));
    TakeAmountTwo(mem);
    QueueLots(r, 4);
    g_ticks += 20000;
    Drain();
    const std::string amounts = "select Amount from Lots order by Amount";
    EXPECT_EQ(LotsRows(mem, amounts),
              mem ? (std::vector<std::string>{"0", "1", "2"}) : (std::vector<std::string>{"0", "2"}));
    EXPECT_EQ(DbmsLines(u"cannot be set aside in '\\Lots.DataLoggerEx.refused' (it is a folder): the write back "
                        u"waits at it"),
              1);
    hold.Close();
    for (int run = 0; run < 2; ++run) {
        start();
        if (run == 0) {
            ExecOnLots(mem, "DELETE FROM Lots WHERE Lvl = -1");
            std::filesystem::remove(FilePath("Lots.DataLoggerEx.refused"));
        }
        QueueLots(r, 5 + run);
        g_ticks += 20000;
        Drain();
        EXPECT_FALSE(std::filesystem::exists(FilePath("Lots.DataLoggerEx")));
        EXPECT_FALSE(std::filesystem::exists(FilePath("Lots.DataLoggerEx.tmp")));
    }
    EXPECT_EQ(LotsRows(mem, amounts), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(DbmsLines(u"holds a line that is not an entry"), 0);
}

// Rows of the overflow file that the table refuses for good (a unique
// amount another row has taken) are set aside once in the ".refused" file
// beside it, in the file's own form, and the rows after them are written
// back, on both engines; the next starts meet them no more and write nothing
// twice. At its bound the refused file keeps what it holds: a newer refused
// row is dropped, said once, and the rest still goes on.
TEST_P(WriterTest, RowsTheTableRefusesForGoodAreSetAside) {
    apptest::OutputWindow output;
    const bool mem = GetParam();
    CReport* r = nullptr;
    const auto queue = [&](int n) {
        QueueLots(r, n);
        g_ticks += 20000;
        Drain();
    };
    const auto amounts = [&] { return LotsRows(mem, "select Amount, Lvl from Lots order by Amount"); };
    StartLogger(r, mem, u"Lots");
    queue(0);
    TakeAmountTwo(mem);
    ExecOnLots(mem, "INSERT INTO Lots (Amount, Lvl) VALUES (4, -1)");
    LotsToFile(r, {1, 2, 3, 4, 5});
    const std::string file = Bytes("Lots.DataLoggerEx");
    queue(6);
    const std::vector<std::string> stored = amounts();
    ASSERT_EQ(stored.size(), 7u);
    for (size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].substr(0, 1), std::to_string(i));
        EXPECT_EQ(stored[i].find("-1") != std::string::npos, i == 2 || i == 4) << stored[i];
    }
    EXPECT_FALSE(std::filesystem::exists(FilePath("Lots.DataLoggerEx")));
    // The second and fourth lines of the file, as they were (UTF-16, CR LF).
    const std::u16string text(reinterpret_cast<const char16_t*>(file.data()), file.size() / 2);
    std::vector<std::u16string> lines;
    for (size_t at = 1, end; (end = text.find(u"\r\n", at)) != std::u16string::npos; at = end + 2)
        lines.push_back(text.substr(at, end + 2 - at));
    ASSERT_EQ(lines.size(), 5u);
    const std::u16string refused = u"\xFEFF" + lines[1] + lines[3];
    const auto refusedText = [&] {
        const std::string b = Bytes("Lots.DataLoggerEx.refused");
        return std::u16string(reinterpret_cast<const char16_t*>(b.data()), b.size() / 2);
    };
    EXPECT_EQ(refusedText(), refused);
    EXPECT_EQ(DbmsLines(u"refuses 2 entries of the overflow file '\\Lots.DataLoggerEx' for good"), 1);
    EXPECT_EQ(DbmsLines(u"they are set aside in '\\Lots.DataLoggerEx.refused'"), 1);
    EXPECT_EQ(DbmsLines(u"DBMS has reported the following error for the Data Logger"), 0);

    for (int run = 0; run < 2; ++run) {
        StartLogger(r, mem, u"Lots");
        queue(7 + run);
    }
    EXPECT_EQ(amounts().size(), 9u);
    EXPECT_EQ(refusedText(), refused);
    EXPECT_EQ(DbmsLines(u"for good"), 1);

    // The refused file at its bound.
    LotsToFile(r, {2, 9});
    m_writer->MaxOverflowFileBytes = std::max(std::filesystem::file_size(FilePath("Lots.DataLoggerEx.refused")),
                                              std::filesystem::file_size(FilePath("Lots.DataLoggerEx")));
    queue(10);
    EXPECT_EQ(amounts().size(), 11u);
    EXPECT_EQ(refusedText(), refused);
    EXPECT_FALSE(std::filesystem::exists(FilePath("Lots.DataLoggerEx")));
    EXPECT_EQ(DbmsLines(u"The file '\\Lots.DataLoggerEx.refused' of the entries refused for good has reached its "
                        u"bound"),
              1);
}

// A row the table refuses for good as it comes goes to the overflow file at
// once, whose write back sets it aside, instead of holding the rows after it
// for MaxError back-offs: they are stored in the same turn.
TEST_P(WriterTest, ARowTheTableRefusesForGoodHoldsNoneBack) {
    apptest::OutputWindow output;
    const bool mem = GetParam();
    CReport* r = nullptr;
    StartLogger(r, mem, u"Lots");
    r->MaxError = 3;
    QueueLots(r, 0);
    Drain();
    TakeAmountTwo(mem);
    for (int n = 1; n <= 3; ++n) QueueLots(r, n);
    Drain();
    EXPECT_EQ(m_writer->PendingRows(r), 0u);
    EXPECT_EQ(LotsRows(mem, "select Amount from Lots order by Amount"), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_FALSE(std::filesystem::exists(FilePath("Lots.DataLoggerEx")));
    EXPECT_TRUE(std::filesystem::exists(FilePath("Lots.DataLoggerEx.refused")));
    EXPECT_EQ(DbmsLines(u"refuses 1 entries of the overflow file '\\Lots.DataLoggerEx' for good"), 1);
    EXPECT_EQ(DbmsLines(u"DBMS has reported the following error for the Data Logger 'Lots'"), 1);
}

// A stop with the database down: the rows of a failed logger go to its
// overflow file at once, not after MaxError more tries; when no file can be
// made either, the stop ends at once, well within its bound, and says what
// was lost.
TEST_F(LoggingTest, StopWithTheDatabaseDown) {
    apptest::OutputWindow output;
    CReport* r = Load(LoggerXml(false, u"Down"));
    r->MaxError = 100;
    ASSERT_TRUE(r->Start());
    const CString reason = u"x";
    const SYSTEMTIME t = Time(2026, 3, 10, 12, 0, 1);
    r->QueueDataLoggerEntry(&t, &reason);
    Drain();
    r->Database.Close();
    std::filesystem::rename(FilePath("Plant_Down.sdf"), FilePath("down.keep"));
    // A folder in its place: no new database can be made there either.
    std::filesystem::create_directories(FilePath("Plant_Down.sdf"));
    auto failOnce = [&](WORD second) {
        const SYSTEMTIME at = Time(2026, 3, 10, 12, 0, second);
        r->QueueDataLoggerEntry(&at, &reason);
        g_ticks += 20000;
        m_writer->RunCycle();
        m_writer->RunCycle();
    };
    // No file can be made where the overflow file goes: the row stays.
    std::filesystem::create_directories(FilePath("Down.DataLoggerEx"));
    failOnce(2);
    ASSERT_EQ(m_writer->PendingRows(r), 1u);
    m_writer->StopTimeoutMs = 60000;
    EXPECT_FALSE(m_writer->PostQuit());
    m_writer->RunCycle();
    EXPECT_EQ(m_writer->PendingRows(r), 1u);
    // The file refused the row during the stop: the stop is taken long
    // before its bound, and the writer's end says what was lost.
    EXPECT_TRUE(m_writer->PostQuit());
    m_writer->ExitInstance();
    const auto lines = GetOutputWindow()->FindPage(u"DBMS Log")->GetPendingLines();
    bool said = false;
    for (const auto& line : lines)
        if (line.text.Find(u"stopped with 1 rows that neither the database nor an overflow file took") >= 0)
            said = true;
    EXPECT_TRUE(said);
    // With a file possible, the failed logger's row goes there at once, not
    // after MaxError more tries.
    std::filesystem::remove_all(FilePath("Down.DataLoggerEx"));
    m_writer->RunCycle();
    EXPECT_EQ(m_writer->PendingRows(r), 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(FilePath("Down.DataLoggerEx")));
    std::filesystem::remove_all(FilePath("Down.DataLoggerEx"));
    std::filesystem::remove_all(FilePath("Plant_Down.sdf"));
    std::filesystem::rename(FilePath("down.keep"), FilePath("Plant_Down.sdf"));
}

// A stop while a logger's leftover of a rewrite cannot take its place and
// the databases are down: the other logger still gets its turn and its
// rows go to its file; the leftover itself takes its logger's rows unless
// another program holds it. Said when the writer ends: the rows kept, by
// file, and only those neither took as lost, with their count.
class StopBesideALeftover : public LoggingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StopBesideALeftover, SaysWhatItKeptAndLost) {
    apptest::OutputWindow output;
    const bool held = GetParam();
    const CString reason = u"x";
    CReport* left = Load(LoggerXml(false, u"Left"));
    CReport* right = Load(LoggerXml(false, u"Right"));
    for (CReport* r : {left, right}) {
        r->MaxError = 100;
        ASSERT_TRUE(r->Start());
    }
    const auto queue = [&](WORD second) {
        const SYSTEMTIME t = Time(2026, 3, 10, 12, 0, second);
        for (CReport* r : {left, right}) r->QueueDataLoggerEntry(&t, &reason);
    };
    queue(1);
    Drain();
    // The leftover as an earlier build's rewrite left it: the new file
    // whole, the old one gone.
    {
        DataLoggerEntryList rows;
        const SYSTEMTIME t = Time(2026, 3, 10, 12, 0, 2);
        rows.push_back(std::make_unique<CDataLoggerEntry>(left, t, &reason, u"Op"));
        m_writer->FlushToFile(left, rows);
        ASSERT_TRUE(rows.empty());
    }
    std::filesystem::rename(FilePath("Left.DataLoggerEx"), FilePath("Left.DataLoggerEx.tmp"));
    CFile hold;
    if (held)
        ASSERT_TRUE(hold.Open(u"\\Left.DataLoggerEx.tmp", CFile::modeRead | CFile::shareDenyWrite));
    else
        std::filesystem::create_directory(FilePath("Left.DataLoggerEx"));
    for (CReport* r : {left, right}) {
        r->Database.Close();
        const std::string file = "Plant_" + r->Name.ToUtf8() + ".sdf";
        std::filesystem::rename(FilePath(file), FilePath(file + ".keep"));
        std::filesystem::create_directories(FilePath(file));
    }
    queue(3);
    const DWORD start = GetTickCount();
    while (!m_writer->PostQuit() && GetTickCount() - start < 60000) m_writer->RunCycle();
    m_writer->ExitInstance();
    EXPECT_LT(GetTickCount() - start, 5000u) << "no wait for the stop's bound";
    const auto lines = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t n = 0;
        for (size_t at = bytes.find(std::string("\r\0\n\0", 4)); at != std::string::npos;
             at = bytes.find(std::string("\r\0\n\0", 4), at + 4))
            ++n;
        return n;
    };
    EXPECT_EQ(lines(FilePath("Right.DataLoggerEx")), 1u);
    EXPECT_EQ(lines(FilePath("Left.DataLoggerEx.tmp")), held ? 1u : 2u);
    EXPECT_EQ(DbmsLines(u"The data loggers stopped with 1 entries kept in the overflow file '\\Right.DataLoggerEx'"),
              1);
    EXPECT_EQ(DbmsLines(u"The data loggers stopped with 1 entries kept in the overflow file '\\Left.DataLoggerEx.tmp'"),
              held ? 0 : 1);
    EXPECT_EQ(DbmsLines(u"The Data Loggers stopped with 1 rows that neither the database nor an overflow file took"),
              held ? 1 : 0);
    EXPECT_EQ(DbmsLines(u"stopped with"), 2);
    hold.Close();
    std::filesystem::remove_all(FilePath("Left.DataLoggerEx"));
    for (CReport* r : {left, right}) {
        const std::string file = "Plant_" + r->Name.ToUtf8() + ".sdf";
        std::filesystem::remove_all(FilePath(file));
        std::filesystem::rename(FilePath(file + ".keep"), FilePath(file));
    }
}

INSTANTIATE_TEST_SUITE_P(Leftover, StopBesideALeftover, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Held" : "ItsNameTaken"; });

// A stop request waits for the queued rows.
TEST_F(LoggingTest, StopWaitsForQueuedRows) {
    CReport* r = Load(LoggerXml(true, u"Stopping"));
    ASSERT_TRUE(r->Start());
    const CString reason = u"x";
    r->QueueDataLoggerEntry(&g_now, &reason);
    EXPECT_FALSE(m_writer->PostQuit());
    Drain();
    EXPECT_EQ(MemoryRows(u"SELECT Amount FROM Stopping").size(), 1u);
}

}  // namespace
}  // namespace loggingtest

namespace loggingtest {
namespace {

// The two threads running as in a project: the manager's schedule queues a
// row per record period on the fixed clock, the Record variable one more,
// and the writer writes them; the Record variable goes back to 0.
// The wall clock stepped back ten minutes: the schedule starts again from the
// new time instead of waiting ten minutes for the old next time; a step
// forward records once and re-aligns.
TEST_F(LoggingTest, ScheduleFollowsClockSteps) {
    CReport* r = Load(u"<Name RecordOnTime=\"1\" TimeRecSec=\"5\">Steps</Name><DSN UseRoDuvariDI=\"1\"></DSN>"
                      u"<ColumnList><Column><Name Variable=\"Count\">Amount</Name></Column></ColumnList>");
    g_now = Time(2026, 3, 10, 12, 0, 3, 200);
    ASSERT_TRUE(r->Start());
    const struct {
        SYSTEMTIME now;
        size_t rows;
    } steps[] = {
        {Time(2026, 3, 10, 12, 0, 4, 900), 0},  {Time(2026, 3, 10, 12, 0, 5, 100), 1},
        {Time(2026, 3, 10, 11, 50, 5, 200), 1},  // back: next 11:50:10
        {Time(2026, 3, 10, 11, 50, 10, 0), 2},  {Time(2026, 3, 10, 11, 50, 12, 0), 2},
        {Time(2026, 3, 10, 11, 50, 15, 10), 3}, {Time(2026, 3, 10, 12, 30, 0, 0), 4},
        {Time(2026, 3, 10, 12, 30, 4, 0), 4},   {Time(2026, 3, 10, 12, 30, 5, 0), 5},
    };
    for (const auto& step : steps) {
        g_now = step.now;
        r->OnManagerStep();
        Drain();
        EXPECT_EQ(MemoryRows(u"SELECT LocalCol FROM Steps").size(), step.rows)
            << step.now.wHour << ":" << step.now.wMinute << ":" << step.now.wSecond;
    }
}

TEST_F(LoggingTest, ThreadsRecordOnTimeAndOnTheRecordVariable) {
    CReport* r = Load(u"<Name RecordOnTime=\"1\" RecordOnVariable=\"1\" TimeRecSec=\"5\">Timed</Name>"
                      u"<DSN UseRoDuvariDI=\"1\"></DSN><Variables Record=\"Flag\"/>"
                      u"<ColumnList><Column><Name Variable=\"Count\">Amount</Name></Column></ColumnList>");
    g_now = Time(2026, 3, 10, 12, 0, 3, 200);
    ASSERT_TRUE(r->Start());
    ASSERT_TRUE(m_writer->CreateThread(0));
    auto* manager = new CDataLoggerManagerThread;
    manager->m_bAutoDelete = FALSE;
    manager->Document = m_project.get();
    manager->Definitions.push_back(r);
    ASSERT_TRUE(manager->CreateThread(0));
    auto rows = [&] { return MemoryRows(u"SELECT ReasonCol FROM Timed"); };
    // Nothing is due before 12:00:05; then one row per period.
    Sleep(50);
    EXPECT_EQ(rows().size(), 0u);
    g_now = Time(2026, 3, 10, 12, 0, 5, 100);
    EXPECT_TRUE(testutil::WaitUntil([&] { return rows().size() == 1; }, 10000));
    g_now = Time(2026, 3, 10, 12, 0, 10, 0);
    EXPECT_TRUE(testutil::WaitUntil([&] { return rows().size() == 2; }, 10000));
    (*m_db)[u"Flag"]->SetValueOfBit(1.0, 255, &m_operator, 0);
    EXPECT_TRUE(testutil::WaitUntil([&] { return rows().size() == 3 && Double(u"Flag") == 0.0; }, 10000));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Time On", "Time On", "Recording Variable"}));

    std::atomic<CDataLoggerManagerThread*> slot{manager};
    EXPECT_TRUE(testutil::WaitUntil([&] { return StopWorkerInSlot(slot); }, 10000));
    std::atomic<CDataLoggerThread*> writer{m_writer};
    EXPECT_TRUE(testutil::WaitUntil([&] { return StopWorkerInSlot(writer); }, 10000));
    m_writer = new CDataLoggerThread;  // the fixture deletes one
    r->SetWriterThread(nullptr);
}

}  // namespace
}  // namespace loggingtest

namespace loggingtest {
namespace {

// Recipe commands that wait for a writer held up stop at their bound: the
// oldest are kept, newer ones dropped, said once, and the count once taken.
TEST_F(LoggingTest, RecipeCommandsStopAtTheirBound) {
    apptest::OutputWindow output;
    const auto systemLines = [](const char16_t* text) {
        int n = 0;
        for (const auto& line : GetOutputWindow()->FindPage(u"System")->GetPendingLines())
            if (line.text.Find(text) >= 0) ++n;
        return n;
    };
    m_writer->RecipeLimit.MaxEntries = 2;
    for (int i = 0; i < 4; ++i) {
        CRecipeEntry entry;
        entry.Code = RECIPE_CMD_INSERT;
        entry.User = u"Op";
        m_writer->QueueRecipeEntry(entry);
    }
    EXPECT_EQ(m_writer->RecipeLimit.Entries(), 2u);
    EXPECT_EQ(systemLines(u"The queue of the recipe commands has reached its bound of 2 entries"), 1);
    for (int i = 0; i < 4 && m_writer->HasQueuedWork(); ++i) m_writer->RunCycle();
    EXPECT_FALSE(m_writer->HasQueuedWork());
    EXPECT_EQ(systemLines(u"The queue of the recipe commands has drained; 2 entries were dropped"), 1);
}

// Neither the database nor the overflow file can take the rows: they stay
// queued, and reach the table once it is back.
TEST_F(LoggingTest, RowsStayWhenTheOverflowFileFails) {
    CReport* r = Load(LoggerXml(false, u"Stuck"));
    r->MaxError = 0;
    ASSERT_TRUE(r->Start());
    const CString reason = u"x";
    r->QueueDataLoggerEntry(&g_now, &reason);
    Drain();
    r->Database.Close();
    std::filesystem::rename(FilePath("Plant_Stuck.sdf"), FilePath("stuck.keep"));
    std::filesystem::create_directories(FilePath("Stuck.DataLoggerEx"));  // no file can be made there
    for (WORD s = 0; s < 3; ++s) {
        const SYSTEMTIME t = Time(2026, 3, 10, 12, 0, s);
        r->QueueDataLoggerEntry(&t, &reason);
    }
    for (int i = 0; i < 4; ++i) {
        g_ticks += 20000;
        m_writer->RunCycle();
    }
    EXPECT_EQ(m_writer->PendingRows(r), 3u);
    std::filesystem::rename(FilePath("stuck.keep"), FilePath("Plant_Stuck.sdf"));
    g_ticks += 20000;
    Drain();
    EXPECT_EQ(FileRows("Plant_Stuck.sdf", "select count(*) from Stuck"), std::vector<std::string>{"4"});
}

}  // namespace
}  // namespace loggingtest

namespace loggingtest {
namespace {

using testutil::ScopedTmpfs;

class StorageFaultTest : public LoggingTest {
protected:
    void SetUp() override {
        LoggingTest::SetUp();
        m_disk = std::make_unique<ScopedTmpfs>(m_root.string(), "1m");
        if (!m_disk->Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
        m_writer->StopTimeoutMs = 2000;
    }
    void TearDown() override {
        m_reports.clear();
        m_disk.reset();
        LoggingTest::TearDown();
    }
    CReport* Logger(const char16_t* name) {
        CReport* r = Load(LoggerXml(false, name));
        r->MaxError = 100;
        EXPECT_TRUE(r->Start());
        return r;
    }
    void Queue(CReport* r, WORD second) {
        static const CString reason = u"x";
        const SYSTEMTIME t = Time(2026, 3, 10, 12, 0, second);
        r->QueueDataLoggerEntry(&t, &reason);
    }
    // Asks for the stop and runs the writer as its thread would until the
    // stop is taken and the writer ends; answers the time it took.
    DWORD Stop() {
        const DWORD start = GetTickCount();
        while (!m_writer->PostQuit() && GetTickCount() - start < 60000) m_writer->RunCycle();
        m_writer->ExitInstance();
        return GetTickCount() - start;
    }
    static std::vector<std::string> DbmsLines(const char16_t* containing) {
        std::vector<std::string> found;
        for (const auto& line : GetOutputWindow()->FindPage(u"DBMS Log")->GetPendingLines())
            if (line.text.Find(containing) >= 0) found.push_back(line.text.ToUtf8());
        return found;
    }

    apptest::OutputWindow m_output;
    std::unique_ptr<ScopedTmpfs> m_disk;
};

// Another process holds the logger's database locked when the stop comes:
// the rows go to the overflow file within the stop's bound instead of each
// statement waiting out the engine's lock time-out; the stored row stays.
class LockedAtStop : public LoggingTest, public ::testing::WithParamInterface<bool> {};

// The lock comes after a first row was stored, or before any statement of
// the writer ran against the file.
TEST_P(LockedAtStop, StopWithADatabaseLockedByAnotherProcess) {
    const bool stored = GetParam();
    apptest::OutputWindow output;
    CReport* r = Load(LoggerXml(false, u"Held"));
    ASSERT_TRUE(r->Start());
    const CString reason = u"x";
    const SYSTEMTIME first = Time(2026, 3, 10, 12, 0, 0);
    if (stored) {
        r->QueueDataLoggerEntry(&first, &reason);
        Drain();
    }
    if (stored) {
        ASSERT_EQ(FileRows("Plant_Held.sdf", "select count(*) from Held"), std::vector<std::string>{"1"});
    }
    FILE* holder = popen(("sqlite3 '" + FilePath("Plant_Held.sdf") + "' > /dev/null 2>&1").c_str(), "w");
    ASSERT_NE(holder, nullptr);
    fputs(".timeout 5000\nBEGIN EXCLUSIVE;\n", holder);
    fflush(holder);
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            // Nothing at all comes back while the holder is still starting.
            const std::vector<std::string> rows = FileRows("Plant_Held.sdf", "select count(*) from Held");
            return !rows.empty() && rows[0].find("locked") != std::string::npos;
        },
        10000));
    for (WORD s = 1; s <= 3; ++s) {
        const SYSTEMTIME t = Time(2026, 3, 10, 12, 0, s);
        r->QueueDataLoggerEntry(&t, &reason);
    }
    m_writer->StopTimeoutMs = 2000;
    const DWORD start = GetTickCount();
    while (!m_writer->PostQuit() && GetTickCount() - start < 60000) m_writer->RunCycle();
    const DWORD took = GetTickCount() - start;
    fputs("ROLLBACK;\n.quit\n", holder);
    pclose(holder);
    EXPECT_LT(took, m_writer->StopTimeoutMs + 1500);
    EXPECT_EQ(m_writer->PendingRows(r), 0u);
    std::ifstream in(FilePath("Held.DataLoggerEx"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 2u);
    const std::u16string text(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    for (const char16_t* row : {u"2026-03-10 12:00:01.000", u"2026-03-10 12:00:02.000", u"2026-03-10 12:00:03.000"})
        EXPECT_NE(text.find(row), std::u16string::npos);
    bool said = false;
    for (const auto& line : GetOutputWindow()->FindPage(u"DBMS Log")->GetPendingLines())
        if (line.text.Find(u"database is locked (SQLite error 5)") >= 0) said = true;
    EXPECT_TRUE(said);
    if (stored) {
        EXPECT_EQ(FileRows("Plant_Held.sdf", "select count(*) from Held"), std::vector<std::string>{"1"});
    }
}

INSTANTIATE_TEST_SUITE_P(FirstRow, LockedAtStop, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Stored" : "NotYet"; });

// The disk fills: the write fails, the overflow file cannot take the rows
// either, the folder is said once with the engine's reason, and the stop
// ends within its bound saying once what was lost; the rows stored before
// are all there.
TEST_F(StorageFaultTest, TheDiskFills) {
    CReport* r = Logger(u"Full");
    Queue(r, 0);
    Drain();
    ASSERT_EQ(FileRows("Plant_Full.sdf", "select count(*) from Full"), std::vector<std::string>{"1"});
    {
        std::ofstream filler(FilePath("filler"), std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) {}
    }
    for (WORD s = 1; s <= 3; ++s) Queue(r, s);
    g_ticks += 20000;
    m_writer->RunCycle();
    EXPECT_EQ(m_writer->PendingRows(r), 3u);
    // One line says which folder is full, not one a statement, and no
    // line without the engine's reason.
    EXPECT_EQ(DbmsLines(u"' is full (database or disk is full (SQLite error 13)").size(), 1u);
    EXPECT_TRUE(DbmsLines(u"Can't get error description").empty());
    EXPECT_LT(Stop(), m_writer->StopTimeoutMs + 1500);
    // The overflow file's failure goes in the folder's line.
    EXPECT_EQ(DbmsLines(u"An error occurred while attempting to flush Data Logger entries for 'Full'").size(), 0u);
    EXPECT_EQ(DbmsLines(u"stopped with 3 rows that neither the database nor an overflow file took").size(), 1u);
    std::filesystem::remove(FilePath("filler"));
    EXPECT_EQ(FileRows("Plant_Full.sdf", "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(FileRows("Plant_Full.sdf", "select Amount from Full"), std::vector<std::string>{"0"});
}

// The data root turns read-only: the same.
TEST_F(StorageFaultTest, TheDataRootTurnsReadOnly) {
    CReport* r = Logger(u"Frozen");
    Queue(r, 0);
    Drain();
    ASSERT_EQ(FileRows("Plant_Frozen.sdf", "select count(*) from Frozen"), std::vector<std::string>{"1"});
    // Nothing may be open for writing while the file system turns read-only.
    r->Database.Close();
    ASSERT_TRUE(m_disk->SetReadOnly(true)) << strerror(errno);
    for (WORD s = 1; s <= 3; ++s) Queue(r, s);
    g_ticks += 20000;
    m_writer->RunCycle();
    EXPECT_EQ(m_writer->PendingRows(r), 3u);
    EXPECT_EQ(DbmsLines(u"' is read-only (").size(), 1u);
    EXPECT_TRUE(DbmsLines(u"Can't get error description").empty());
    EXPECT_LT(Stop(), m_writer->StopTimeoutMs + 1500);
    EXPECT_EQ(DbmsLines(u"An error occurred while attempting to flush Data Logger entries for 'Frozen'").size(), 0u);
    EXPECT_EQ(DbmsLines(u"stopped with 3 rows that neither the database nor an overflow file took").size(), 1u);
    r->Database.Close();
    ASSERT_TRUE(m_disk->SetReadOnly(false)) << strerror(errno);
    EXPECT_EQ(FileRows("Plant_Frozen.sdf", "select Amount from Frozen"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace loggingtest
