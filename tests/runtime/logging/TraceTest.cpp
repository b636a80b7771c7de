// The trace writer on both engines with a fixed clock: rows of own and
// shared tables, the value columns' forms, a database that fails and
// returns with the overflow file written back, columns added to older
// tables, the deletion messages and the count trim.
#include "tests/runtime/logging/LoggingTestSupport.h"

#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/logging/TraceDBThread.h"
#include "runtime/rtdb/RecordServices.h"
#include "tests/runtime/app/AppTestSupport.h"

#include <cmath>
#include <fstream>

namespace loggingtest {
namespace {

class CFakeTraceProject : public ITraceProject {
public:
    void AddSysLogMessage(const CString& text, UINT targets) override {
        SysLog.push_back(text);
        Targets.push_back(targets);
    }
    std::vector<CString> SysLog;
    std::vector<UINT> Targets;
};

class TraceTest : public LoggingTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        LoggingTest::SetUp();
        CTraceDBThread::SetClock(&FixedClock);
        CTraceDBThread::SetTickClock(&FixedTicks);
        CDBVariableDoc* db = m_db->db.get();
        db->TraceVariables.RemoveAll();
        for (const char16_t* name : {u"Level", u"Count", u"Text", u"Setpoint"}) {
            CDBVariableObj* v = (*m_db)[name];
            v->EnableTrace = true;
            db->TraceVariables.AddTail(v);
        }
        // Count and Setpoint share one table.
        (*m_db)[u"Count"]->TraceTableName = u"Common";
        (*m_db)[u"Setpoint"]->TraceTableName = u"Common";
        MakeWriter();
    }
    void TearDown() override {
        delete m_trace;
        CTraceDBThread::SetClock(nullptr);
        CTraceDBThread::SetTickClock(nullptr);
        LoggingTest::TearDown();
    }
    bool InMemory() const { return GetParam(); }
    // The Level table out of the writer's reach (dropped, or the database
    // file moved aside) and back again.
    void TakeLevelTableAway() {
        if (InMemory()) {
            MemoryRows(u"DROP TABLE Level");
        } else {
            m_trace->GetConnection().Close();
            std::filesystem::rename(FilePath("Plant_TraceDB.sdf"), FilePath("trace.keep"));
        }
    }
    void GiveLevelTableBack() {
        if (InMemory())
            m_trace->CheckTable(u"Level", (*m_db)[u"Level"]);
        else
            std::filesystem::rename(FilePath("trace.keep"), FilePath("Plant_TraceDB.sdf"));
    }
    void MakeWriter() {
        m_trace = new CTraceDBThread;
        m_trace->m_bAutoDelete = FALSE;
        m_trace->Database = m_db->db.get();
        m_trace->Project = &project;
        m_trace->RowSleepMs = 0;
        m_trace->Settings.Trace.UseRoDuvariDI = InMemory() ? 1 : 0;
        m_trace->Settings.Trace.MaxNumberTrans = 5;
        m_trace->Settings.DataPath = u"\\";
        m_trace->Settings.ProjectFile = u"\\Plant.hmiprj";
        if (!InMemory()) {
            m_trace->Settings.ConnectionString = u"\\Plant_TraceDB.sdf";
            if (!std::filesystem::exists(FilePath("Plant_TraceDB.sdf"))) {
                ASSERT_TRUE(CreateSQLCEDatabase(u"\\Plant_TraceDB.sdf", CString()));
            }
        }
    }
    // A writer of its own for a new start, a failed write sending the
    // changes to the file at once.
    void Restart() {
        delete m_trace;
        MakeWriter();
        m_trace->Settings.Trace.MaxError = 0;
        ASSERT_TRUE(m_trace->Prepare());
    }
    // Cycles, each past the back-off of the last failure.
    void FailCycles() {
        for (int i = 0; i < 4; ++i) {
            g_ticks += 20000;
            m_trace->RunCycle();
        }
    }
    static VARIANT R8(double d) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_R8;
        V_R8(&v) = d;
        return v;
    }
    static VARIANT I4(LONG n) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_I4;
        V_I4(&v) = n;
        return v;
    }
    bool Add(const char16_t* name, VARIANT before, VARIANT after, WORD second, WORD quality = 0xC0,
             const char16_t* tag = u"", const char16_t* user = u"Op") {
        g_now = Time(2026, 3, 10, 12, 0, second, 500);
        const BOOL taken = m_trace->AddEntry((*m_db)[name], user, u"Object Type : Unknown", &before, &after, &after,
                                             quality, Time(2026, 3, 10, 12, 0, second), tag, u"Plant\\Line", u"");
        VariantClear(&before);
        VariantClear(&after);
        return taken != FALSE;
    }
    void Drain(int n = 500) {
        for (int i = 0; i < n && m_trace->PendingEntries() + m_trace->QueuedEntries() > 0; ++i) m_trace->RunCycle();
    }
    std::vector<std::string> Rows(const std::string& sql) {
        if (InMemory()) return MemoryRows(CString(plat::FromUtf8(sql).c_str()));
        return FileRows("Plant_TraceDB.sdf", sql);
    }

    CFakeTraceProject project;
    CTraceDBThread* m_trace = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Engines, TraceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InMemory" : "SqlCeFile"; });

// A variable's own table and a shared one: the columns of each change; a
// value that is not finite and the quality 0x80 stay NULL; the precision
// setting rounds reals; a shared table of WORD and DOUBLE holds numbers.
TEST_P(TraceTest, ChangesReachTheirTables) {
    GetGlobalData().m_nFloatingPointPrecision = 6;
    ASSERT_TRUE(m_trace->Prepare());
    Add(u"Level", R8(1.5), R8(1234.56789), 1);
    Add(u"Level", R8(std::nan("")), R8(3), 2, 0x80);
    Add(u"Count", I4(4), I4(5), 3, 0x40, u"Count");
    Add(u"Setpoint", R8(0.5), R8(7.25), 4, 0x00, u"Setpoint");
    Drain();
    // An empty tag name and description are written as empty texts (the
    // in-memory engine keeps an empty text as NULL).
    const std::string empty = InMemory() ? "NULL" : "";
    EXPECT_EQ(Rows("SELECT MSecCol, UserCol, ActionCol, BeforeCol, QualityCol, TagNameCol, TagGroupNameCol, "
                   "TagDescCol FROM Level ORDER BY LocalCol"),
              (std::vector<std::string>{"500|Op|Object Type : Unknown|1.5|Good|" + empty + "|Plant\\Line|" + empty,
                                        "500|Op|Object Type : Unknown|NULL|NULL|" + empty + "|Plant\\Line|" + empty}));
    const std::vector<std::string> after = Rows("SELECT AfterCol, ValueCol FROM Level ORDER BY LocalCol");
    ASSERT_EQ(after.size(), 2u);
    double a = 0, v = 0;
    ASSERT_EQ(sscanf(after[0].c_str(), "%lf|%lf", &a, &v), 2);
    EXPECT_DOUBLE_EQ(a, 1234.57);
    EXPECT_DOUBLE_EQ(v, 1234.57);
    EXPECT_EQ(after[1], "3|3");
    EXPECT_EQ(Rows("SELECT TagNameCol, BeforeCol, AfterCol, QualityCol FROM Common ORDER BY LocalCol"),
              (std::vector<std::string>{"Count|4|5|Uncertain", "Setpoint|0.5|7.25|Bad"}));
    EXPECT_EQ(m_trace->ValueSqlType(m_trace->GetTableValueType(u"Common", (*m_db)[u"Count"])), CString(u"Float"));
}

// The database fails: entries back off, then go to the overflow file after
// MaxError failures; when it returns the file is written back first, in
// order, and nothing twice.
TEST_P(TraceTest, DatabaseFailsAndReturns) {
    m_trace->Settings.Trace.MaxError = 1;
    ASSERT_TRUE(m_trace->Prepare());
    Add(u"Level", R8(0), R8(1), 1);
    Drain();
    TakeLevelTableAway();
    Add(u"Level", R8(1), R8(2), 2);
    Add(u"Level", R8(2), R8(3), 3);
    for (int i = 0; i < 8 && m_trace->PendingEntries() + m_trace->QueuedEntries() > 0; ++i) {
        g_ticks += 20000;
        m_trace->RunCycle();
    }
    EXPECT_EQ(m_trace->QueuedEntries(), 0u);
    EXPECT_TRUE(std::filesystem::exists(FilePath("Level.TraceDBEx")));
    GiveLevelTableBack();
    Add(u"Level", R8(3), R8(4), 4);
    g_ticks += 20000;
    Drain();
    EXPECT_EQ(Rows("SELECT AfterCol FROM Level ORDER BY LocalCol"), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_FALSE(std::filesystem::exists(FilePath("Level.TraceDBEx")));
}

// A line of the overflow file with a value its column can never take (a
// text in the real column of an in-memory table) is set aside once in the
// ".refused" file beside it, and the changes after it are written back; the
// next start meets it no more.
TEST_P(TraceTest, AValueTheColumnCannotTakeIsSetAside) {
    if (!InMemory()) GTEST_SKIP() << "a file's column takes a value of any type";
    apptest::OutputWindow output;
    m_trace->Settings.Trace.MaxError = 0;
    ASSERT_TRUE(m_trace->Prepare());
    Add(u"Level", R8(0), R8(1), 1);
    Drain();
    TakeLevelTableAway();
    for (WORD s = 2; s <= 4; ++s) Add(u"Level", R8(s - 1), R8(s), s);
    g_ticks += 20000;
    Drain();
    GiveLevelTableBack();
    // The second change's value after it a text, as an older type's file has it.
    std::u16string text;
    {
        std::ifstream in(FilePath("Level.TraceDBEx"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    }
    const std::u16string second = u"\t2.000000\t3.000000\t3.000000\t";
    const size_t at = text.find(second);
    ASSERT_NE(at, std::u16string::npos);
    text.replace(at, second.size(), u"\t2.000000\tabc\t3.000000\t");
    std::ofstream(FilePath("Level.TraceDBEx"), std::ios::binary)
        .write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size() * 2));
    const size_t begin = text.rfind(u"\r\n", at) + 2, end = text.find(u"\r\n", at) + 2;
    const std::u16string refused = u"\xFEFF" + text.substr(begin, end - begin);
    const auto refusedText = [&] {
        std::ifstream in(FilePath("Level.TraceDBEx.refused"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    };
    for (int start = 0; start < 2; ++start) {
        if (start > 0) Restart();
        Add(u"Level", R8(4 + start), R8(5 + start), WORD(5 + start));
        g_ticks += 20000;
        Drain();
        EXPECT_FALSE(std::filesystem::exists(FilePath("Level.TraceDBEx")));
        EXPECT_EQ(refusedText(), refused);
    }
    EXPECT_EQ(Rows("SELECT AfterCol FROM Level ORDER BY LocalCol"),
              (std::vector<std::string>{"1", "2", "4", "5", "6"}));
    EXPECT_EQ(loggingtest::DbmsLines(u"The table 'Level' refuses 1 entries of the overflow file '\\Level.TraceDBEx' "
                                     u"for good"),
              1);
}

// The trace's overflow files are settled at its start as well: a ".tmp" a
// killed rewrite left beside one goes, said once over two starts.
TEST_P(TraceTest, AnUnfinishedRewriteGoesAtTheStart) {
    apptest::OutputWindow output;
    std::ofstream(FilePath("Level.TraceDBEx"), std::ios::binary) << "\xFF\xFE";
    std::ofstream(FilePath("Level.TraceDBEx.tmp"), std::ios::binary) << "\xFF\xFE2";
    for (int start = 0; start < 2; ++start) {
        if (start > 0) {
            delete m_trace;
            MakeWriter();
        }
        ASSERT_TRUE(m_trace->Prepare());
        EXPECT_FALSE(std::filesystem::exists(FilePath("Level.TraceDBEx.tmp")));
        EXPECT_TRUE(std::filesystem::exists(FilePath("Level.TraceDBEx")));
        EXPECT_EQ(loggingtest::DbmsLines(u"the unfinished file '\\Level.TraceDBEx.tmp' has been removed"), 1);
    }
}

// A ".tmp" left alone that another program holds at the start keeps its
// changes: no new overflow file is made beside it while it stays (the next
// start would remove the leftover for it), the changes that fail stay
// queued, said once; freed, it takes its place before the queue is appended,
// and after a second start every change is in the table once.
TEST_P(TraceTest, ALeftoverThatCannotTakeItsPlaceKeepsItsChanges) {
    apptest::OutputWindow output;
    const auto away = [&](bool gone) {
        if (gone)
            TakeLevelTableAway();
        else
            GiveLevelTableBack();
    };
    const auto queued = [&] { return m_trace->PendingEntries() + m_trace->QueuedEntries(); };
    Restart();
    away(true);
    Add(u"Level", R8(0), R8(1), 1);
    FailCycles();
    ASSERT_EQ(queued(), 0u);
    away(false);
    std::filesystem::rename(FilePath("Level.TraceDBEx"), FilePath("Level.TraceDBEx.tmp"));
    CFile hold;
    ASSERT_TRUE(hold.Open(u"\\Level.TraceDBEx.tmp", CFile::modeRead | CFile::shareDenyWrite));
    Restart();
    EXPECT_EQ(loggingtest::DbmsLines(u"cannot be taken back from '\\Level.TraceDBEx.tmp'"), 1);
    away(true);
    Add(u"Level", R8(1), R8(2), 2);
    FailCycles();
    EXPECT_EQ(queued(), 1u);
    EXPECT_FALSE(std::filesystem::exists(FilePath("Level.TraceDBEx")));
    EXPECT_EQ(loggingtest::DbmsLines(u"could not be written to the file '\\Level.TraceDBEx'"), 1);
    hold.Close();
    FailCycles();
    EXPECT_EQ(queued(), 0u);
    EXPECT_FALSE(std::filesystem::exists(FilePath("Level.TraceDBEx.tmp")));
    away(false);
    Restart();
    Add(u"Level", R8(2), R8(3), 3);
    g_ticks += 20000;
    Drain();
    EXPECT_FALSE(std::filesystem::exists(FilePath("Level.TraceDBEx")));
    EXPECT_EQ(Rows("SELECT AfterCol FROM Level ORDER BY LocalCol"), (std::vector<std::string>{"1", "2", "3"}));
}

// A stop while a folder has the overflow file's name beside a leftover:
// the leftover itself takes the queued change, after its own, and the stop
// says so when the writer ends, with no change lost; the next start, the
// folder gone, writes every change once.
TEST_P(TraceTest, AStopBesideALeftoverKeepsItsChangesThere) {
    apptest::OutputWindow output;
    Restart();
    TakeLevelTableAway();
    Add(u"Level", R8(0), R8(1), 1);
    FailCycles();
    ASSERT_EQ(m_trace->PendingEntries() + m_trace->QueuedEntries(), 0u);
    std::filesystem::rename(FilePath("Level.TraceDBEx"), FilePath("Level.TraceDBEx.tmp"));
    std::filesystem::create_directory(FilePath("Level.TraceDBEx"));
    GiveLevelTableBack();
    Restart();
    TakeLevelTableAway();
    Add(u"Level", R8(1), R8(2), 2);
    const DWORD start = GetTickCount();
    while (!m_trace->PostQuit() && GetTickCount() - start < 60000) m_trace->RunCycle();
    m_trace->ExitInstance();
    EXPECT_EQ(
        loggingtest::DbmsLines(u"The trace stopped with 1 entries kept in the overflow file '\\Level.TraceDBEx.tmp'"),
        1);
    EXPECT_EQ(loggingtest::DbmsLines(u"The trace stopped with"), 1) << "nothing lost";
    std::filesystem::remove(FilePath("Level.TraceDBEx"));
    GiveLevelTableBack();
    Restart();
    Add(u"Level", R8(2), R8(3), 3);
    g_ticks += 20000;
    Drain();
    EXPECT_FALSE(std::filesystem::exists(FilePath("Level.TraceDBEx")));
    EXPECT_FALSE(std::filesystem::exists(FilePath("Level.TraceDBEx.tmp")));
    EXPECT_EQ(Rows("SELECT AfterCol FROM Level ORDER BY LocalCol"), (std::vector<std::string>{"1", "2", "3"}));
}

// The trace's overflow file has the same bound: the oldest changes stay,
// the later ones are dropped instead of queued, said once, and the count
// once the table takes the file back.
TEST_P(TraceTest, AFullOverflowFileKeepsItsOldestChanges) {
    apptest::OutputWindow output;
    m_trace->Settings.Trace.MaxError = 0;
    ASSERT_TRUE(m_trace->Prepare());
    Add(u"Level", R8(0), R8(0), 0);
    Drain();
    TakeLevelTableAway();
    const auto fail = [&](WORD n) {
        Add(u"Level", R8(n - 1), R8(n), n);
        for (int i = 0; i < 3; ++i) {
            g_ticks += 20000;
            m_trace->RunCycle();
        }
        EXPECT_EQ(m_trace->PendingEntries() + m_trace->QueuedEntries(), 0u);
    };
    fail(1);
    const uintmax_t line = std::filesystem::file_size(FilePath("Level.TraceDBEx")) - 2;
    m_trace->MaxOverflowFileBytes = 2 + line;
    for (WORD n = 2; n <= 4; ++n) fail(n);
    EXPECT_EQ(std::filesystem::file_size(FilePath("Level.TraceDBEx")), 2 + line);
    EXPECT_EQ(loggingtest::DbmsLines(u"'\\Level.TraceDBEx' has reached its bound of"), 1);
    GiveLevelTableBack();
    Add(u"Level", R8(4), R8(5), 5);
    g_ticks += 20000;
    Drain();
    EXPECT_EQ(loggingtest::DbmsLines(u"'\\Level.TraceDBEx' takes entries again; 3 entries were dropped"), 1);
    EXPECT_EQ(Rows("SELECT AfterCol FROM Level ORDER BY LocalCol"), (std::vector<std::string>{"0", "1", "5"}));
}

// Neither the table nor the overflow file takes the changes (a folder has
// the file's name) and the writer is held up: the queues stop at their bound
// in entries or in bytes (long texts count), keep the oldest changes and
// drop newer ones, said once; once both take them again the kept changes are
// in the table, and the count is said once the queue has drained.
TEST_P(TraceTest, QueuesStopAtTheirBoundWhileTableAndFileRefuse) {
    apptest::OutputWindow output;
    m_trace->Settings.Trace.MaxError = 0;
    ASSERT_TRUE(m_trace->Prepare());
    Add(u"Level", R8(0), R8(0), 0);
    Drain();
    const std::u16string longTag(4000, u'T');
    struct Case {
        const char* name;
        bool bytes;
    };
    int round = 0;
    for (const Case& c : {Case{"entries", false}, Case{"bytes", true}}) {
        SCOPED_TRACE(c.name);
        ++round;
        m_trace->QueueLimit.MaxEntries = c.bytes ? history::kQueueMaxEntries : 3;
        TakeLevelTableAway();
        std::filesystem::create_directories(FilePath("Level.TraceDBEx"));
        const WORD base = WORD(round * 10);
        EXPECT_TRUE(Add(u"Level", R8(0), R8(base + 1), base + 1));
        EXPECT_TRUE(Add(u"Level", R8(0), R8(base + 2), base + 2));
        if (c.bytes) {
            // Room for one more change, of a long tag name, and none after it.
            const size_t small = m_trace->QueueLimit.Bytes() / 2;
            m_trace->QueueLimit.MaxBytes = 3 * small + longTag.size() * sizeof(char16_t);
            EXPECT_TRUE(Add(u"Level", R8(0), R8(base + 3), base + 3, 0xC0, longTag.c_str()));
            EXPECT_FALSE(Add(u"Level", R8(0), R8(base + 4), base + 4, 0xC0, longTag.c_str()));
            EXPECT_FALSE(Add(u"Level", R8(0), R8(base + 5), base + 5)) << "the queue is full until it drains";
        } else {
            EXPECT_TRUE(Add(u"Level", R8(0), R8(base + 3), base + 3));
            EXPECT_FALSE(Add(u"Level", R8(0), R8(base + 4), base + 4));
        }
        for (int i = 0; i < 4; ++i) {
            g_ticks += 20000;
            m_trace->RunCycle();
            EXPECT_FALSE(Add(u"Level", R8(0), R8(base + 6), base + 6));
        }
        EXPECT_EQ(m_trace->PendingEntries() + m_trace->QueuedEntries(), 3u);
        EXPECT_EQ(loggingtest::DbmsLines(u"The queue of the trace has reached its bound of"), round);
        std::filesystem::remove_all(FilePath("Level.TraceDBEx"));
        GiveLevelTableBack();
        for (int i = 0; i < 50 && m_trace->PendingEntries() + m_trace->QueuedEntries() > 0; ++i) {
            g_ticks += 20000;
            m_trace->RunCycle();
        }
        const std::string count = std::to_string(c.bytes ? 6 : 5);
        EXPECT_EQ(
            loggingtest::DbmsLines(
                (u"The queue of the trace has drained; " + plat::FromUtf8(count) + u" entries were dropped").c_str()),
            1);
        EXPECT_TRUE(Add(u"Level", R8(0), R8(base + 7), base + 7));
        g_ticks += 20000;
        Drain();
    }
    EXPECT_EQ(Rows("SELECT AfterCol FROM Level ORDER BY LocalCol"),
              (std::vector<std::string>{"0", "11", "12", "13", "17", "21", "22", "23", "27"}));
}

// A folder in the file's place fails every write: the failure is said once,
// its end once with the count, and every change reaches the table after.
TEST_P(TraceTest, ARepeatedFailureIsSaidOnceAndItsEndWithACount) {
    if (InMemory()) GTEST_SKIP() << "no file to replace";
    const auto dbmsLines = &loggingtest::DbmsLines;
    m_trace->Settings.Trace.MaxError = 1;
    ASSERT_TRUE(m_trace->Prepare());
    Add(u"Level", R8(0), R8(0), 0);
    Drain();
    m_trace->GetConnection().Close();
    std::filesystem::rename(FilePath("Plant_TraceDB.sdf"), FilePath("trace.keep"));
    std::filesystem::create_directories(FilePath("Plant_TraceDB.sdf"));
    for (int i = 1; i <= 8; ++i) {
        Add(u"Level", R8(i - 1), R8(i), WORD(i));
        g_ticks += 20000;
        m_trace->RunCycle();
    }
    EXPECT_EQ(dbmsLines(u"for the TraceDB variable 'Level'"), 1);
    EXPECT_EQ(dbmsLines(u"Trace entries for 'Level' have been written to the file"), 1);
    EXPECT_EQ(dbmsLines(u"OpenConnection"), 1);
    std::filesystem::remove(FilePath("Plant_TraceDB.sdf"));
    std::filesystem::rename(FilePath("trace.keep"), FilePath("Plant_TraceDB.sdf"));
    Add(u"Level", R8(8), R8(9), 9);
    g_ticks += 20000;
    Drain();
    EXPECT_EQ(dbmsLines(u"The TraceDB variable 'Level' is written again, after failed writes: 8"), 1);
    EXPECT_EQ(Rows("SELECT count(*) FROM Level"), std::vector<std::string>{"10"});
}

// An older file table: one with the nine basic columns gets the four later
// ones in one statement, one without the quality column gets it too; the
// rows stay in both.
TEST_P(TraceTest, OlderTablesGetTheirColumns) {
    if (InMemory()) GTEST_SKIP() << "in-memory tables are made at every start";
    FileExec("Plant_TraceDB.sdf",
             "CREATE TABLE Level (TimeCol datetime, MSecCol smallint, LocalCol datetime, UserCol nvarchar(255), "
             "ActionCol nvarchar(255), BeforeCol float, AfterCol float, ValueCol float, QualityCol nvarchar(24));"
             "INSERT INTO Level (UserCol) VALUES ('old');"
             "CREATE TABLE Text (TimeCol datetime, MSecCol smallint, LocalCol datetime, UserCol nvarchar(255), "
             "ActionCol nvarchar(255), BeforeCol nvarchar(255), AfterCol nvarchar(255), ValueCol nvarchar(255));"
             "INSERT INTO Text (UserCol) VALUES ('old');");
    ASSERT_TRUE(m_trace->Prepare());
    Add(u"Level", R8(1), R8(2), 1);
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    V_VT(&a) = VT_BSTR;
    V_BSTR(&a) = SysAllocString(u"x");
    V_VT(&b) = VT_BSTR;
    V_BSTR(&b) = SysAllocString(u"y");
    Add(u"Text", a, b, 2);
    Drain();
    EXPECT_EQ(Rows("SELECT UserCol, TagGroupNameCol FROM Level ORDER BY rowid"),
              (std::vector<std::string>{"old|NULL", "Op|Plant\\Line"}));
    EXPECT_EQ(Rows("SELECT UserCol, AfterCol, QualityCol FROM Text ORDER BY rowid"),
              (std::vector<std::string>{"old|NULL|NULL", "Op|y|Good"}));
}

// A project saved before build 1084 has its file tables upgraded at the
// first start, before anything is written, and the marker keeps the next
// start from doing it again; a newer project's tables wait for their first
// write.
TEST_P(TraceTest, OlderProjectsUpgradeTheirTablesOnce) {
    if (InMemory()) GTEST_SKIP() << "in-memory tables are made at every start";
    const char* nineColumns = " (TimeCol datetime, MSecCol smallint, LocalCol datetime, UserCol nvarchar(255), "
                              "ActionCol nvarchar(255), BeforeCol float, AfterCol float, ValueCol float, "
                              "QualityCol nvarchar(24));";
    const auto hasTagColumn = [&](const std::string& table) {
        return Rows("SELECT count(*) FROM pragma_table_info('" + table + "') WHERE name = 'TagNameCol'") ==
               std::vector<std::string>{"1"};
    };
    FileExec("Plant_TraceDB.sdf", std::string("CREATE TABLE Level") + nineColumns);
    m_trace->Settings.ProjectBuild = 1083;
    ASSERT_TRUE(m_trace->Prepare());
    // Every traced variable's table, before anything is written.
    EXPECT_TRUE(hasTagColumn("Level"));
    EXPECT_TRUE(hasTagColumn("Common"));
    EXPECT_TRUE(std::filesystem::exists(FilePath("Plant.traceupg")));
    EXPECT_EQ(m_trace->GetUpgradeMarkerPath(), CString(u"\\Plant.traceupg"));

    // The marker is there: the next start leaves the tables to their writes.
    FileExec("Plant_TraceDB.sdf", std::string("DROP TABLE Text; CREATE TABLE Text") + nineColumns);
    for (UINT build : {1083u, 1100u}) {
        delete m_trace;
        MakeWriter();
        m_trace->Settings.ProjectBuild = build;
        ASSERT_TRUE(m_trace->Prepare());
        EXPECT_FALSE(hasTagColumn("Text")) << build;
        std::filesystem::remove(FilePath("Plant.traceupg"));
    }
    EXPECT_FALSE(std::filesystem::exists(FilePath("Plant.traceupg")));
}

// Deleting one variable of a shared table removes its rows only; deleting
// all empties every table; both audit lines name the user who asked.
TEST_P(TraceTest, DeleteOneAndAll) {
    ASSERT_TRUE(m_trace->Prepare());
    Add(u"Count", I4(1), I4(2), 1, 0xC0, u"Count");
    Add(u"Setpoint", R8(1), R8(2), 2, 0xC0, u"Setpoint");
    Add(u"Level", R8(1), R8(2), 3);
    Drain();
    m_trace->DeleteVariableTrace((*m_db)[u"Count"], u"Anna");
    EXPECT_EQ(Rows("SELECT TagNameCol FROM Common"), std::vector<std::string>{"Setpoint"});
    ASSERT_FALSE(project.SysLog.empty());
    EXPECT_EQ(project.SysLog.back(), CString(u"User 'Anna' has deleted Historyc table name 'Common'"));
    m_trace->DeleteAllTraces(u"Bert");
    EXPECT_EQ(Rows("SELECT count(*) FROM Common"), std::vector<std::string>{"0"});
    EXPECT_EQ(Rows("SELECT count(*) FROM Level"), std::vector<std::string>{"0"});
    EXPECT_EQ(project.SysLog.back(), CString(u"User 'Bert' has deleted all traces"));
}

// The row limit of an in-memory table keeps the newest rows by time, also
// when older changes were written last (a replayed file, a shared table).
TEST_P(TraceTest, CountTrimKeepsNewestByTime) {
    if (!InMemory()) GTEST_SKIP() << "the row limit is the in-memory tables'";
    m_trace->Settings.Trace.MaxRecordsNumber = 2;
    ASSERT_TRUE(m_trace->Prepare());
    MemoryRows(u"DELETE FROM Level");
    for (WORD s : {WORD(9), WORD(3), WORD(7), WORD(1)}) Add(u"Level", R8(0), R8(s), s);
    Drain();
    EXPECT_EQ(Rows("SELECT AfterCol FROM Level ORDER BY LocalCol"), (std::vector<std::string>{"7", "9"}));
}

// A start with the clock ten years ahead keeps the rows written before it
// one purge period, also for the second variable of a shared table, whose
// first purge comes after the first one's row at the new time.
TEST_P(TraceTest, AClockAheadFromTheStartKeepsTheRows) {
    for (const char16_t* name : {u"Count", u"Setpoint"}) {
        (*m_db)[name]->TraceDurationDays = 0;
        (*m_db)[name]->TraceDurationHours = 2;
    }
    const auto change = [&](const char16_t* name, LONG value, const SYSTEMTIME& at) {
        g_now = at;
        VARIANT before = I4(0), after = I4(value);
        m_trace->AddEntry((*m_db)[name], u"Op", u"x", &before, &after, &after, 0xC0, at, u"", u"", u"");
        Drain();
        return Rows("SELECT AfterCol FROM Common ORDER BY AfterCol");
    };
    ASSERT_TRUE(m_trace->Prepare());
    if (InMemory()) MemoryRows(u"DELETE FROM Common");
    EXPECT_EQ(change(u"Count", 1, Time(2026, 3, 10, 9, 0, 0)), (std::vector<std::string>{"1"}));
    EXPECT_EQ(change(u"Setpoint", 2, Time(2026, 3, 10, 9, 30, 0)), (std::vector<std::string>{"1", "2"}));
    delete m_trace;
    MakeWriter();
    ASSERT_TRUE(m_trace->Prepare());
    EXPECT_EQ(change(u"Count", 3, Time(2036, 3, 10, 10, 31, 0)), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(change(u"Setpoint", 4, Time(2036, 3, 10, 10, 40, 0)), (std::vector<std::string>{"1", "2", "3", "4"}));
    // Left ahead, they go one period later.
    EXPECT_EQ(change(u"Count", 5, Time(2036, 3, 10, 11, 40, 0)), (std::vector<std::string>{"3", "4", "5"}));
}

}  // namespace
}  // namespace loggingtest

namespace loggingtest {
namespace {

// A change of a traced variable travels through the variable database to
// the writer and into the variable's table.
TEST_P(TraceTest, AChangeReachesTheTableThroughTheDatabase) {
    InstallTraceWriter();
    ASSERT_TRUE(m_trace->Prepare());
    m_db->db->TraceManager = m_trace;
    SetDouble(u"Level", 42);
    m_db->db->TraceManager = nullptr;
    Drain();
    EXPECT_EQ(Rows("SELECT AfterCol, ValueCol, QualityCol FROM Level"), std::vector<std::string>{"42|42|Good"});
}

}  // namespace
}  // namespace loggingtest
