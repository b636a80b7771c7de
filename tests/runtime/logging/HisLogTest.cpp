// The historical-log writer on both engines with a fixed clock: rows of the
// three tables read back through sqlite3 (files) or the engine, a database
// that fails and returns, the overflow file and its replay, the tables'
// maintenance, the reset messages and the stop.
#include "tests/runtime/logging/LoggingTestSupport.h"

#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/logging/HisLogThread.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/TabViewBar.h"
#include "tests/runtime/app/AppTestSupport.h"

#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace loggingtest {
namespace {

class CFakeHisLogProject : public IHisLogProject {
public:
    void ServeEntry(const CHisLogEntry& entry) override {
        if (entry.targets & EVENT_TO_OUTPUT) Served.push_back(entry.text);
    }
    void AddSysLogMessage(const CString& text, UINT targets) override {
        SysLog.push_back(text);
        Targets.push_back(targets);
    }
    bool FindUserPassword(const CString&, CString& password) override {
        password.Empty();
        return false;
    }
    std::vector<CString> Served, SysLog;
    std::vector<UINT> Targets;
};

class HisLogTest : public LoggingTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        LoggingTest::SetUp();
        CHisLogThread::SetClock(&FixedClock);
        CHisLogThread::SetTickClock(&FixedTicks);
        MakeWriter();
    }
    void TearDown() override {
        delete m_log;
        CHisLogThread::SetClock(nullptr);
        CHisLogThread::SetTickClock(nullptr);
        LoggingTest::TearDown();
    }
    bool InMemory() const { return GetParam(); }
    // A new writer on the same data root, as the next start makes; maxError
    // when given.
    void RestartWriter(std::optional<UINT> maxError = std::nullopt) {
        delete m_log;
        m_log = nullptr;
        MakeWriter();
        if (maxError) m_log->Settings.MaxError = *maxError;
        ASSERT_TRUE(m_log->Prepare());
    }
    void MakeWriter() {
        m_log = new CHisLogThread;
        m_log->m_bAutoDelete = FALSE;
        m_log->Document = &project;
        m_log->RowSleepMs = 0;
        m_log->Settings.UseIMDB = InMemory();
        m_log->Settings.LogPath = u"\\";
        m_log->Settings.ProjectFile = u"\\Plant.hmiprj";
        m_log->Settings.MaxNumberTrans = 5;
        if (!InMemory()) {
            m_log->Settings.ConnectionString = u"\\Plant_HisLog.sdf";
            if (!std::filesystem::exists(FilePath("Plant_HisLog.sdf"))) {
                ASSERT_TRUE(CreateSQLCEDatabase(u"\\Plant_HisLog.sdf", CString()));
            }
        }
    }
    bool Add(DWORD type, const char16_t* text, WORD second, DWORD targets = EVENT_TO_ALL,
             const char16_t* description = nullptr, DWORD unique = 0, DWORD transaction = 0,
             const char16_t* user = u"Op") {
        CHisLogEntry e;
        e.type = type;
        e.text = text;
        e.targets = WORD(targets);
        e.description = description ? description : u"";
        e.time = Time(2026, 3, 10, 12, 0, second, 250);
        e.user = user;
        e.eventNumber = LONG(type);
        e.uniqueId = unique;
        e.transactionId = transaction;
        return m_log->AddEntry(std::move(e));
    }
    void Drain(int n = 500) {
        for (int i = 0; i < n && m_log->PendingEntries() > 0; ++i) m_log->RunCycle();
    }
    std::vector<std::string> Rows(const std::string& sql) {
        if (InMemory()) return MemoryRows(CString(plat::FromUtf8(sql).c_str()));
        return FileRows("Plant_HisLog.sdf", sql);
    }
    void DatabaseAway() {
        if (InMemory()) {
            ImdbStatementGuard guard;
            GetProcessIMDB()->Get()->ExecSql(u"DROP TABLE Alarms");
            GetProcessIMDB()->Get()->m_lastError = 0;
        } else {
            m_log->GetConnection().Close();
            std::filesystem::rename(FilePath("Plant_HisLog.sdf"), FilePath("hislog.keep"));
        }
    }
    void DatabaseBack() {
        if (InMemory()) {
            m_log->CheckTable(HISLOG_ALARMS);
        } else {
            std::filesystem::rename(FilePath("hislog.keep"), FilePath("Plant_HisLog.sdf"));
        }
    }
    // A statement of another connection on the alarm table's database.
    void Exec(const std::string& sql) {
        if (InMemory()) {
            ImdbStatementGuard guard;
            CImdbConnection* c = GetProcessIMDB()->Get();
            EXPECT_TRUE(c->ExecSql(CString(plat::FromUtf8(sql).c_str()).GetString())) << sql;
            c->CloseCursor();
            c->m_lastError = 0;
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(FilePath("Plant_HisLog.sdf").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Ids one each, and these taken by rows of the text by.
    void TakeIds(const char* by, std::initializer_list<int> ids) {
        Exec(InMemory() ? "CREATE UNIQUE INDEX ON Alarms (UniID)" : "CREATE UNIQUE INDEX OneEach ON Alarms (UniID)");
        for (int id : ids)
            Exec(std::string("INSERT INTO Alarms (EvDescCol, UniID) VALUES ('") + by + "', " + std::to_string(id) +
                 ")");
    }
    // Alarm "A<n>" at second n. Every event has an id of its own (10 + n):
    // the in-memory engine's unique index takes no two NULLs either.
    void AddNumbered(int n) {
        const std::u16string text = u"A" + plat::FromUtf8(std::to_string(n));
        Add(EVENT_ALARM_ON, text.c_str(), WORD(n), EVENT_TO_ALL, nullptr, DWORD(10 + n));
    }
    // Cycles, each past the back-off of the last failure.
    void FailCycles() {
        for (int i = 0; i < 4; ++i) {
            g_ticks += 20000;
            m_log->RunCycle();
        }
    }
    std::u16string FileText(const std::string& name) {
        std::ifstream in(FilePath(name), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() < 2) return {};
        return std::u16string(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    }

    CFakeHisLogProject project;
    CHisLogThread* m_log = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Engines, HisLogTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InMemory" : "SqlCeFile"; });

// Each type reaches its table with the columns of the entry; empty texts and
// ids of 0 stay NULL; texts are cut to their widths; the output targets are
// served in arrival order, entries without the history flag included.
TEST_P(HisLogTest, EventsReachTheirTables) {
    m_log->Settings.DefVarCharPrecision = 8;
    ASSERT_TRUE(m_log->Prepare());
    Add(EVENT_ALARM_ON, u"Level high", 1, EVENT_TO_ALL, u"Tank1", 7, 2, u"OperatorWithLongName");
    Add(EVENT_COM_DRIVER, u"Link down", 2, EVENT_TO_OUTPUT | EVENT_TO_HISTORY);
    Add(EVENT_SYSTEM, u"only shown", 3, EVENT_TO_OUTPUT);
    Add(EVENT_SYSTEM, u"Started", 4, EVENT_TO_HISTORY, nullptr, 0, 0, u"");
    Add(EVENT_TRACE, u"Changed", 5);
    Add(31000, u"Other", 6);
    Drain();
    EXPECT_EQ(m_log->PendingEntries(), 0u);
    EXPECT_EQ(project.Served, (std::vector<CString>{u"Level high", u"Link down", u"only shown", u"Changed", u"Other"}));
    EXPECT_EQ(Rows("SELECT MSecCol, UserCol, EventCol, EvNumCol, EvDescCol, DescCol, CommCol, DurCol, UniID, TraID "
                   "FROM Alarms"),
              (std::vector<std::string>{"250|Operator|ALARM ON|30000|Level hi|Tank1|NULL|0|7|2"}));
    EXPECT_EQ(Rows("SELECT EventCol, EvDescCol FROM Drivers"), (std::vector<std::string>{"Com. Driver|Link dow"}));
    EXPECT_EQ(Rows("SELECT UserCol, EventCol, EvNumCol, EvDescCol FROM SysMsgs ORDER BY LocalCol"),
              (std::vector<std::string>{"NULL|System|30006|Started", "Op|Trace|30008|Changed", "Op|NULL|31000|Other"}));
    if (!InMemory()) {
        // Each table has its three indexes, though the tables share their columns' names.
        EXPECT_EQ(Rows("SELECT tbl_name, count(*) FROM sqlite_master WHERE type='index' GROUP BY tbl_name "
                       "ORDER BY tbl_name"),
                  (std::vector<std::string>{"Alarms|3", "Drivers|3", "SysMsgs|3"}));
    }
    // The time column holds universal time (one hour behind), the local one local time.
    if (InMemory()) {
        EXPECT_EQ(Rows("SELECT TimeCol, LocalCol FROM Alarms"),
                  (std::vector<std::string>{"2026-03-10 11:00:01|2026-03-10 12:00:01"}));
    } else {
        const COleDateTime local(2026, 3, 10, 12, 0, 1);
        const std::vector<std::string> times = Rows("SELECT TimeCol, LocalCol FROM Alarms");
        ASSERT_EQ(times.size(), 1u);
        double utc = 0, loc = 0;
        ASSERT_EQ(sscanf(times[0].c_str(), "%lf|%lf", &utc, &loc), 2);
        EXPECT_NEAR(loc, local.m_dt - 2.0 + 0.25 / 86400, 1e-9);
        EXPECT_NEAR(utc, loc - 1.0 / 24, 1e-9);
    }
}

// A logged time reads back through the record set as the second it falls
// in on both engines, its milliseconds in their own column: the viewers
// append them, so the nearest second would put .500 and later a second late.
TEST_P(HisLogTest, ALoggedTimeReadsAsItsSecond) {
    ASSERT_TRUE(m_log->Prepare());
    for (const WORD ms : {0, 499, 500, 969}) {
        CHisLogEntry e;
        e.type = EVENT_ALARM_ON;
        e.text = u"Level high";
        e.targets = WORD(EVENT_TO_HISTORY);
        e.time = Time(2026, 12, 31, 16, 17, 29, ms);
        e.eventNumber = LONG(EVENT_ALARM_ON);
        m_log->AddEntry(std::move(e));
    }
    Drain();
    std::vector<std::string> read;
    {
        std::optional<ImdbStatementGuard> guard;
        if (InMemory()) guard.emplace();
        CSQLRecordset rows(&m_log->GetConnection());
        rows.Open(u"SELECT LocalCol, MSecCol FROM Alarms ORDER BY MSecCol");
        while (rows.MoveNext()) read.push_back(rows.GetFieldValue(1).ToUtf8() + "|" + rows.GetFieldValue(2).ToUtf8());
    }
    EXPECT_EQ(read, (std::vector<std::string>{"12/31/2026 4:17:29 PM|0", "12/31/2026 4:17:29 PM|499",
                                              "12/31/2026 4:17:29 PM|500", "12/31/2026 4:17:29 PM|969"}));
}

// The next start's writer meets the table the first one made (a file's
// tables are made as their first rows come): it keeps its rows, makes no
// second set of indexes and writes on.
TEST_P(HisLogTest, TheNextStartWritesOnInTheSameTables) {
    apptest::OutputWindow output;
    ASSERT_TRUE(m_log->Prepare());
    Add(EVENT_ALARM_ON, u"First run", 1);
    Drain();
    delete m_log;
    m_log = nullptr;
    MakeWriter();
    ASSERT_TRUE(m_log->Prepare());
    Add(EVENT_ALARM_ON, u"Second run", 2);
    Drain();
    EXPECT_EQ(m_log->PendingEntries(), 0u);
    for (const CString& line : project.SysLog) ADD_FAILURE() << line.ToUtf8();
    for (const auto& line : GetOutputWindow()->FindPage(u"DBMS Log")->GetPendingLines())
        EXPECT_EQ(line.text.Find(u"error"), -1) << line.text.ToUtf8();
    EXPECT_EQ(Rows("SELECT EvDescCol FROM Alarms ORDER BY LocalCol"),
              (std::vector<std::string>{"First run", "Second run"}));
    if (!InMemory()) {
        EXPECT_EQ(Rows("SELECT tbl_name, count(*) FROM sqlite_master WHERE type='index' GROUP BY tbl_name "
                       "ORDER BY tbl_name"),
                  (std::vector<std::string>{"Alarms|3"}));
    }
}

// The database goes away: events wait, back off, and after MaxError failures
// go to the overflow file; when the database returns the file is written
// back first, in order, and nothing reaches the table twice.
TEST_P(HisLogTest, DatabaseFailsAndReturns) {
    m_log->Settings.MaxError = 2;
    ASSERT_TRUE(m_log->Prepare());
    Add(EVENT_ALARM_ON, u"A0", 0);
    Drain();
    DatabaseAway();
    for (WORD s = 1; s <= 3; ++s) Add(EVENT_ALARM_ON, s == 1 ? u"A1" : s == 2 ? u"A2" : u"A3", s);
    for (int i = 0; i < 12 && m_log->PendingEntries() > 0; ++i) {
        g_ticks += 20000;  // past the back-off
        m_log->RunCycle();
    }
    EXPECT_EQ(m_log->PendingEntries(), 0u);
    const std::u16string file = FileText("Alarms.HisLogEx");
    EXPECT_NE(file.find(u"2026-03-10 12:00:01.250\t250\t2026-03-10 12:00:01.250\tOp\tALARM ON\t30000\tA1"),
              std::u16string::npos);
    // The errors of the alarm table were logged as system events for all targets.
    ASSERT_FALSE(project.SysLog.empty());
    EXPECT_NE(project.SysLog[0].Find(u"for the Historical Log table 'Alarms'"), -1);
    EXPECT_EQ(project.Targets[0], UINT(EVENT_TO_ALL));

    Add(EVENT_ALARM_OFF, u"A4", 4);
    DatabaseBack();
    g_ticks += 20000;
    Drain();
    // (A shared in-memory table keeps its rows in the shared store when dropped.)
    const std::vector<std::string> expected{"A0", "A1", "A2", "A3", "A4"};
    EXPECT_EQ(Rows("SELECT EvDescCol FROM Alarms ORDER BY LocalCol"), expected);
    EXPECT_FALSE(std::filesystem::exists(FilePath("Alarms.HisLogEx")));
    EXPECT_EQ(m_log->GetErrorCount(EVENT_ALARM_ON), 0u);
    // A later cycle writes nothing again.
    g_ticks += 20000;
    Drain();
    EXPECT_EQ(Rows("SELECT count(*) FROM Alarms"), std::vector<std::string>{std::to_string(expected.size())});
}

// A folder in the database file's place fails every write: the failure is
// said once, the following ones only counted and said with the recovery;
// after MaxError failures the waiting events still go to the overflow file,
// and they reach the table once the file is back.
TEST_P(HisLogTest, ARepeatedFailureIsSaidOnceAndItsEndWithACount) {
    if (InMemory()) GTEST_SKIP() << "no file to replace";
    const auto dbmsLines = &loggingtest::DbmsLines;
    m_log->Settings.MaxError = 3;
    m_log->Settings.MaxCacheBeforeFlush = 10;
    ASSERT_TRUE(m_log->Prepare());
    Add(EVENT_ALARM_ON, u"A0", 0);
    Drain();
    DatabaseAway();
    std::filesystem::create_directories(FilePath("Plant_HisLog.sdf"));
    const int failures = 10;
    for (int i = 1; i <= failures; ++i) {
        Add(EVENT_ALARM_ON, CString(std::to_string(i).c_str()).GetString(), WORD(i));
        g_ticks += 20000;  // past the back-off: each cycle tries once
        m_log->RunCycle();
        if (i == 3) {
            EXPECT_EQ(m_log->PendingEntries(), 3u) << "kept until MaxError is passed";
        }
    }
    EXPECT_EQ(dbmsLines(u"for the Historical Log table 'Alarms'"), 1);
    EXPECT_EQ(project.SysLog.size(), 1u);
    // Every fourth failure sends what waits to the overflow file, said once.
    EXPECT_EQ(dbmsLines(u"have been written to the file"), 1);
    EXPECT_EQ(m_log->PendingEntries(), size_t(failures % 4));
    EXPECT_NE(FileText("Alarms.HisLogEx").find(u"\t30000\t8\t"), std::u16string::npos);
    // A flood past the queue's limit: each cycle writes, fails and sends the
    // queue to the file; the limit is said once as well.
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (int i = 0; i < 12; ++i) Add(EVENT_ALARM_ON, u"flood", WORD(20 + cycle));
        m_log->RunCycle();
        EXPECT_EQ(m_log->PendingEntries(), 0u);
    }
    EXPECT_EQ(dbmsLines(u"max number limit for 'Alarms'"), 1);
    EXPECT_EQ(dbmsLines(u"for the Historical Log table 'Alarms'"), 1);

    // The connection's own line of the failed open is said once too.
    EXPECT_EQ(dbmsLines(u"OpenConnection"), 1);

    std::filesystem::remove(FilePath("Plant_HisLog.sdf"));
    DatabaseBack();
    Add(EVENT_ALARM_ON, u"back", 40);
    g_ticks += 20000;
    Drain();
    EXPECT_EQ(dbmsLines(u"The Historical Log table 'Alarms' is written again, after failed writes: 13"), 1);
    EXPECT_EQ(Rows("SELECT count(*) FROM Alarms"), std::vector<std::string>{std::to_string(failures + 1 + 36 + 1)});
    // A new failure is a new one: said again.
    DatabaseAway();
    std::filesystem::create_directories(FilePath("Plant_HisLog.sdf"));
    Add(EVENT_ALARM_ON, u"B", 30);
    g_ticks += 20000;
    m_log->RunCycle();
    EXPECT_EQ(dbmsLines(u"for the Historical Log table 'Alarms'"), 2);
    std::filesystem::remove(FilePath("Plant_HisLog.sdf"));
    DatabaseBack();
    g_ticks += 20000;
    Drain();
    EXPECT_EQ(dbmsLines(u"The Historical Log table 'Alarms' is written again"), 2);
    int once = 0;
    for (const auto& line : GetOutputWindow()->FindPage(u"DBMS Log")->GetPendingLines())
        if (line.text.Find(u"'Alarms' is written again, after failed writes: 1") >= 0 &&
            line.text.Right(3) == CString(u": 1"))
            ++once;
    EXPECT_EQ(once, 1);
}

// An overflow file that holds no event (a full disk let its writer make it
// and nothing more) is taken away without a word: "0 entries have been
// written" at every cycle would only flood the log.
TEST_P(HisLogTest, AnOverflowFileWithoutEventsGoesWithoutAWord) {
    apptest::OutputWindow output;
    ASSERT_TRUE(m_log->Prepare());
    for (const char* bytes : {"", "\xFF\xFE"}) {
        SCOPED_TRACE(std::string(bytes).empty() ? "empty" : "its mark only");
        std::ofstream(FilePath("Alarms.HisLogEx"), std::ios::binary) << bytes;
        Add(EVENT_ALARM_ON, u"A0", 0);
        g_ticks += 20000;
        Drain();
        EXPECT_FALSE(std::filesystem::exists(FilePath("Alarms.HisLogEx")));
        EXPECT_EQ(loggingtest::DbmsLines(u"entries have been written from the overflow file"), 0);
    }
    EXPECT_EQ(Rows("SELECT count(*) FROM Alarms"), std::vector<std::string>{"2"});
}

// A kill during a rewrite of the overflow file leaves its ".tmp" beside it.
// At the next start a ".tmp" beside a whole file is unfinished and goes; one
// whose old file had already gone holds the events still to be written and
// takes its place. Either is said once, a second start on the same folder
// has nothing left to say, and every event reaches the table once.
TEST_P(HisLogTest, AnUnfinishedRewriteIsSettledAtTheStart) {
    apptest::OutputWindow output;
    m_log->Settings.MaxError = 2;
    ASSERT_TRUE(m_log->Prepare());
    DatabaseAway();
    Add(EVENT_ALARM_ON, u"A1", 1);
    for (int i = 0; i < 12 && m_log->PendingEntries() > 0; ++i) {
        g_ticks += 20000;
        m_log->RunCycle();
    }
    ASSERT_EQ(m_log->PendingEntries(), 0u);
    const std::u16string whole = FileText("Alarms.HisLogEx");
    ASSERT_NE(whole.find(u"\tA1"), std::u16string::npos);
    DatabaseBack();
    const auto write = [&](const char* name, const std::u16string& text) {
        const std::u16string marked = u"\xFEFF" + text;
        std::ofstream(FilePath(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(marked.data()), std::streamsize(marked.size() * 2));
    };
    const auto restart = [&] { RestartWriter(); };
    struct Case {
        const char* name;
        bool oldFileThere;
        const char16_t* said;
    };
    const Case cases[] = {
        {"the old file is whole", true, u"has been removed and the overflow file is written back as it was"},
        {"the old file had gone", false, u"it has been taken back from"},
    };
    int replayed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = loggingtest::DbmsLines(u"was being rewritten when the program stopped");
        if (c.oldFileThere) {
            write("Alarms.HisLogEx", whole);
            write("Alarms.HisLogEx.tmp", whole.substr(0, whole.size() / 2));  // stopped halfway
        } else {
            std::filesystem::remove(FilePath("Alarms.HisLogEx"));
            write("Alarms.HisLogEx.tmp", whole);
        }
        for (int start = 0; start < 2; ++start) {
            restart();
            EXPECT_FALSE(std::filesystem::exists(FilePath("Alarms.HisLogEx.tmp")));
            EXPECT_EQ(loggingtest::DbmsLines(u"was being rewritten when the program stopped"), before + 1);
            EXPECT_EQ(loggingtest::DbmsLines(c.said), 1);
        }
        EXPECT_EQ(FileText("Alarms.HisLogEx"), whole);
        Add(EVENT_ALARM_OFF, u"A2", 2);
        g_ticks += 20000;
        Drain();
        ++replayed;
        EXPECT_FALSE(std::filesystem::exists(FilePath("Alarms.HisLogEx")));
        EXPECT_EQ(Rows("SELECT count(*) FROM Alarms WHERE EvDescCol = 'A1'"),
                  std::vector<std::string>{std::to_string(replayed)});
    }
}

// A ".tmp" left alone by a killed rewrite holds the events still to be
// written; one that cannot take the file's place at the start (another
// program holds it, a folder or FIFO has the file's name) stays, said once. While it
// stays no new file is made beside it, which the next start would take for
// the whole one and so remove the leftover: failing events stay queued, said
// once. Once it can move, the next flush puts it back first and appends; two
// starts later every event is in the table once, in order.
TEST_P(HisLogTest, ALeftoverThatCannotTakeItsPlaceKeepsItsEvents) {
    apptest::OutputWindow output;
    const auto restart = [&] { RestartWriter(0); };
    enum Taken { Held, Folder, Fifo };
    struct Case {
        const char* name;
        Taken taken;  // what keeps the leftover from its place
        const char16_t* why;  // of the refused flush
    };
    const Case cases[] = {
        {"another program holds it", Held, u"cannot take its place: another program holds it)"},
        {"a folder has the file's name", Folder, u"cannot take its place: '\\Alarms.HisLogEx' is a folder)"},
        {"a FIFO has the file's name", Fifo, u"cannot take its place: '\\Alarms.HisLogEx' is a FIFO)"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const std::u16string first = u"A1-" + plat::FromUtf8(std::to_string(round));
        const std::u16string second = u"A2-" + plat::FromUtf8(std::to_string(round));
        const std::u16string third = u"A3-" + plat::FromUtf8(std::to_string(round));
        restart();
        DatabaseAway();
        Add(EVENT_ALARM_ON, first.c_str(), 1);
        FailCycles();
        ASSERT_EQ(m_log->PendingEntries(), 0u);
        DatabaseBack();
        // What an earlier build's rewrite left: the new file whole, the old one gone.
        std::filesystem::rename(FilePath("Alarms.HisLogEx"), FilePath("Alarms.HisLogEx.tmp"));
        CFile hold;
        if (c.taken == Folder)
            std::filesystem::create_directory(FilePath("Alarms.HisLogEx"));
        else if (c.taken == Fifo)
            ASSERT_EQ(mkfifo(FilePath("Alarms.HisLogEx").c_str(), 0600), 0);
        else
            ASSERT_TRUE(hold.Open(u"\\Alarms.HisLogEx.tmp", CFile::modeRead | CFile::shareDenyWrite));
        const int notKept = loggingtest::DbmsLines(u"cannot be taken back from");
        restart();
        EXPECT_EQ(loggingtest::DbmsLines(u"cannot be taken back from"), notKept + 1);
        ASSERT_TRUE(std::filesystem::is_regular_file(FilePath("Alarms.HisLogEx.tmp")));
        DatabaseAway();
        Add(EVENT_ALARM_ON, second.c_str(), 2);
        FailCycles();
        EXPECT_EQ(m_log->PendingEntries(), 1u) << "no file beside the leftover";
        EXPECT_FALSE(std::filesystem::is_regular_file(FilePath("Alarms.HisLogEx")));
        EXPECT_EQ(loggingtest::DbmsLines(u"could not be written to the file '\\Alarms.HisLogEx'"), round);
        EXPECT_EQ(loggingtest::DbmsLines(c.why), 1);
        // Free again: the leftover takes its place before the queue is appended.
        if (c.taken == Held)
            hold.Close();
        else
            std::filesystem::remove(FilePath("Alarms.HisLogEx"));
        FailCycles();
        EXPECT_EQ(m_log->PendingEntries(), 0u);
        EXPECT_FALSE(std::filesystem::exists(FilePath("Alarms.HisLogEx.tmp")));
        const std::u16string text = FileText("Alarms.HisLogEx");
        const size_t at1 = text.find(u"\t" + first + u"\t"), at2 = text.find(u"\t" + second + u"\t");
        EXPECT_NE(at1, std::u16string::npos);
        EXPECT_NE(at2, std::u16string::npos);
        EXPECT_LT(at1, at2);
        DatabaseBack();
        // The second start on the same folder has nothing to settle.
        restart();
        Add(EVENT_ALARM_OFF, third.c_str(), 3);
        g_ticks += 20000;
        Drain();
        EXPECT_FALSE(std::filesystem::exists(FilePath("Alarms.HisLogEx")));
        const std::string like = " WHERE EvDescCol LIKE 'A_-" + std::to_string(round) + "'";
        EXPECT_EQ(Rows("SELECT EvDescCol FROM Alarms" + like + " ORDER BY LocalCol"),
                  (std::vector<std::string>{plat::ToUtf8(first), plat::ToUtf8(second), plat::ToUtf8(third)}));
    }
}

// A write back that stops part-way (a row the table refuses) while an
// unfinished rewrite that another program holds sits beside the whole
// file. In memory the events before the refused one stay stored, so they
// have to leave the file: with no rewrite beside it they are blanked in the
// file itself; while the file cannot be written either, the write back
// waits, said once, and the file stays whole. On a file nothing of the file
// reaches the table. Two starts later every event is in the table once, in
// order.
TEST_P(HisLogTest, AWriteBackThatStopsPartWayStoresNoEventTwice) {
    apptest::OutputWindow output;
    RestartWriter(0);
    AddNumbered(0);
    Drain();
    DatabaseAway();
    for (int n = 1; n <= 3; ++n) AddNumbered(n);
    FailCycles();
    ASSERT_EQ(m_log->PendingEntries(), 0u);
    const std::u16string whole = FileText("Alarms.HisLogEx");
    DatabaseBack();
    {
        const std::u16string half = u"\xFEFF" + whole.substr(0, whole.size() / 2);
        std::ofstream(FilePath("Alarms.HisLogEx.tmp"), std::ios::binary)
            .write(reinterpret_cast<const char*>(half.data()), std::streamsize(half.size() * 2));
    }
    CFile hold, holdFile;
    ASSERT_TRUE(hold.Open(u"\\Alarms.HisLogEx.tmp", CFile::modeRead | CFile::shareDenyWrite));
    ASSERT_TRUE(holdFile.Open(u"\\Alarms.HisLogEx", CFile::modeRead | CFile::shareDenyWrite));
    RestartWriter(0);
    EXPECT_EQ(loggingtest::DbmsLines(u"the unfinished file '\\Alarms.HisLogEx.tmp' cannot be removed"), 1);
    // The table refuses the second event of the file (the in-memory table
    // is loaded from its file at the start: after it), and a folder in the
    // place of the file that would take it aside keeps it where it is: the
    // write back stops there as at a failure that passes.
    std::filesystem::create_directories(FilePath("Alarms.HisLogEx.refused"));
    TakeIds("blocker", {12});
    AddNumbered(4);
    FailCycles();
    const char16_t* const waits = u"The overflow file '\\Alarms.HisLogEx' is not written back while the unfinished "
                                  u"file '\\Alarms.HisLogEx.tmp' beside it cannot be removed and the file cannot be "
                                  u"written (another program holds it; another program holds it)";
    EXPECT_EQ(loggingtest::DbmsLines(waits), InMemory() ? 1 : 0);
    EXPECT_EQ(FileText("Alarms.HisLogEx"), whole);
    EXPECT_EQ(Rows("SELECT EvDescCol FROM Alarms ORDER BY UniID"), (std::vector<std::string>{"A0", "blocker"}));
    // The file is free, its leftover still held.
    holdFile.Close();
    FailCycles();
    EXPECT_EQ(m_log->PendingEntries(), 0u) << "in the file after the whole one's entries";
    EXPECT_EQ(loggingtest::DbmsLines(waits), InMemory() ? 1 : 0);
    EXPECT_EQ(loggingtest::DbmsLines(u"cannot be set aside in '\\Alarms.HisLogEx.refused' (it is a folder): the "
                                     u"write back waits at it"),
              1);
    const std::u16string text = FileText("Alarms.HisLogEx");
    EXPECT_EQ(text.find(u"\tA1\t") == std::u16string::npos, InMemory());
    for (const char16_t* left : {u"\tA2\t", u"\tA3\t", u"\tA4\t"}) EXPECT_NE(text.find(left), std::u16string::npos);
    EXPECT_EQ(Rows("SELECT EvDescCol FROM Alarms ORDER BY UniID"),
              InMemory() ? (std::vector<std::string>{"A0", "A1", "blocker"})
                         : (std::vector<std::string>{"A0", "blocker"}));
    hold.Close();
    for (int start = 0; start < 2; ++start) {
        RestartWriter(0);
        if (start == 0) {
            Exec("DELETE FROM Alarms WHERE EvDescCol = 'blocker'");
            std::filesystem::remove(FilePath("Alarms.HisLogEx.refused"));
        }
        AddNumbered(5 + start);
        g_ticks += 20000;
        Drain();
        EXPECT_FALSE(std::filesystem::exists(FilePath("Alarms.HisLogEx")));
        EXPECT_FALSE(std::filesystem::exists(FilePath("Alarms.HisLogEx.tmp")));
    }
    EXPECT_EQ(Rows("SELECT EvDescCol FROM Alarms ORDER BY LocalCol"),
              (std::vector<std::string>{"A0", "A1", "A2", "A3", "A4", "A5", "A6"}));
    EXPECT_EQ(loggingtest::DbmsLines(u"holds a line that is not an entry"), 0);
    EXPECT_FALSE(std::filesystem::exists(FilePath("Alarms.HisLogEx.refused")));
}

// Lines of the overflow file that the table refuses for good (a unique id
// another row has taken) are set aside once in the ".refused" file beside
// it, said once with the table, the reason and the file, and the lines after
// them are written back, on both engines (in memory line by line, on a file
// in the write back's one transaction). The next start neither meets them
// again nor writes anything twice.
TEST_P(HisLogTest, LinesTheTableRefusesForGoodAreSetAside) {
    apptest::OutputWindow output;
    RestartWriter(0);  // a failed write sends the queue to the file at once
    AddNumbered(0);
    Drain();
    DatabaseAway();
    for (int n = 1; n <= 5; ++n) AddNumbered(n);
    g_ticks += 20000;
    Drain();
    ASSERT_EQ(m_log->PendingEntries(), 0u);
    DatabaseBack();
    TakeIds("taken", {12, 14});
    const std::u16string file = FileText("Alarms.HisLogEx");
    AddNumbered(6);
    g_ticks += 20000;
    Drain();
    const std::vector<std::string> stored{"A0", "A1", "taken", "A3", "taken", "A5", "A6"};
    EXPECT_EQ(Rows("SELECT EvDescCol FROM Alarms ORDER BY UniID"), stored);
    EXPECT_FALSE(std::filesystem::exists(FilePath("Alarms.HisLogEx")));
    // The refused lines as the overflow file had them, in its own form.
    const auto line = [&](const char16_t* text) {
        const size_t at = file.find(text);
        const size_t begin = file.rfind(u"\r\n", at) + 2, end = file.find(u"\r\n", at) + 2;
        return file.substr(begin, end - begin);
    };
    EXPECT_EQ(FileText("Alarms.HisLogEx.refused"), line(u"\tA2\t") + line(u"\tA4\t"));
    const CString said = u"The table 'Alarms' refuses 2 entries of the overflow file '\\Alarms.HisLogEx' for good (";
    EXPECT_EQ(loggingtest::DbmsLines(said.GetString()), 1);
    EXPECT_EQ(loggingtest::DbmsLines(u"they are set aside in '\\Alarms.HisLogEx.refused'"), 1);
    EXPECT_EQ(loggingtest::DbmsLines(u"3 entries have been written from the overflow file into the table 'Alarms'"), 1);
    EXPECT_EQ(loggingtest::DbmsLines(u"DBMS has reported the following error for the Historical Log table 'Alarms' :"),
              1)
        << "only the table that went away";

    for (int start = 0; start < 2; ++start) {
        RestartWriter(0);
        AddNumbered(7 + start);
        g_ticks += 20000;
        Drain();
    }
    EXPECT_EQ(Rows("SELECT EvDescCol FROM Alarms ORDER BY UniID"),
              (std::vector<std::string>{"A0", "A1", "taken", "A3", "taken", "A5", "A6", "A7", "A8"}));
    EXPECT_EQ(FileText("Alarms.HisLogEx.refused"), line(u"\tA2\t") + line(u"\tA4\t"));
    EXPECT_EQ(loggingtest::DbmsLines(u"for good"), 1);
}

// An entry the table refuses for good as it comes goes to the overflow file
// at once, whose write back sets it aside, instead of holding the entries
// after it for MaxError back-offs: they are stored in the same turn (no
// back-off passes here), and the failure is said once.
TEST_P(HisLogTest, AnEntryTheTableRefusesForGoodHoldsNoneBack) {
    apptest::OutputWindow output;
    m_log->Settings.MaxError = 3;
    ASSERT_TRUE(m_log->Prepare());
    AddNumbered(0);
    Drain();
    TakeIds("taken", {12});
    for (int n = 1; n <= 3; ++n) AddNumbered(n);
    Drain();
    EXPECT_EQ(m_log->PendingEntries(), 0u);
    EXPECT_EQ(Rows("SELECT EvDescCol FROM Alarms ORDER BY UniID"),
              (std::vector<std::string>{"A0", "A1", "taken", "A3"}));
    EXPECT_FALSE(std::filesystem::exists(FilePath("Alarms.HisLogEx")));
    const std::u16string refused = FileText("Alarms.HisLogEx.refused");
    EXPECT_NE(refused.find(u"\tA2\t"), std::u16string::npos);
    EXPECT_EQ(refused.find(u"\tA1\t"), std::u16string::npos);
    EXPECT_EQ(loggingtest::DbmsLines(u"The table 'Alarms' refuses 1 entries of the overflow file"), 1);
    EXPECT_EQ(loggingtest::DbmsLines(u"DBMS has reported the following error for the Historical Log table 'Alarms' :"),
              1);
}

// A stop while a leftover of a rewrite cannot take its place (the table
// fails too): the other tables' events still get their turn and go to
// their files, and the leftover itself takes its table's events unless
// another program holds it. What the stop says is what it left: the events
// kept, by file, and only those neither took as lost, with their count.
// The next start writes every kept event once.
TEST_P(HisLogTest, AStopBesideAHeldLeftoverSaysWhatItKeptAndLost) {
    apptest::OutputWindow output;
    const auto stop = [&] {
        const DWORD start = GetTickCount();
        while (!m_log->PostQuit() && GetTickCount() - start < 60000) m_log->RunCycle();
        m_log->ExitInstance();
        return GetTickCount() - start;
    };
    struct Case {
        const char* name;
        bool held;  // else a folder has the file's name
    };
    const Case cases[] = {{"another program holds the leftover", true}, {"a folder has the file's name", false}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const auto text = [&](const char* what) { return what + std::to_string(round); };
        const auto add = [&](DWORD type, const char* what, WORD second) {
            const std::u16string t = plat::FromUtf8(text(what));
            Add(type, t.c_str(), second);
        };
        const char16_t* const keptDrivers =
            u"The historical log stopped with 1 entries kept in the overflow file '\\Drivers.HisLogEx'";
        const char16_t* const keptAlarms =
            u"The historical log stopped with 1 entries kept in the overflow file '\\Alarms.HisLogEx.tmp'";
        const char16_t* const lost =
            u"The Historical Log stopped with 1 entries that neither the database nor an overflow file";
        const int keptDriversBefore = loggingtest::DbmsLines(keptDrivers),
                  keptAlarmsBefore = loggingtest::DbmsLines(keptAlarms), lostBefore = loggingtest::DbmsLines(lost),
                  stoppedBefore = loggingtest::DbmsLines(u"stopped with");
        RestartWriter(0);
        DatabaseAway();
        add(EVENT_ALARM_ON, "A", 1);
        FailCycles();
        ASSERT_EQ(m_log->PendingEntries(), 0u);
        DatabaseBack();
        std::filesystem::rename(FilePath("Alarms.HisLogEx"), FilePath("Alarms.HisLogEx.tmp"));
        CFile hold;
        if (c.held)
            ASSERT_TRUE(hold.Open(u"\\Alarms.HisLogEx.tmp", CFile::modeRead | CFile::shareDenyWrite));
        else
            std::filesystem::create_directory(FilePath("Alarms.HisLogEx"));
        RestartWriter(0);
        DatabaseAway();
        if (InMemory()) {
            ImdbStatementGuard guard;
            GetProcessIMDB()->Get()->ExecSql(u"DROP TABLE Drivers");
            GetProcessIMDB()->Get()->m_lastError = 0;
        }
        // The alarm table comes first in the rotation.
        add(EVENT_ALARM_ON, "B", 2);
        add(EVENT_COM_DRIVER, "D", 2);
        EXPECT_LT(stop(), 5000u) << "no wait for the stop's bound";
        EXPECT_NE(FileText("Drivers.HisLogEx").find(plat::FromUtf8("\t" + text("D") + "\t")), std::u16string::npos);
        EXPECT_EQ(loggingtest::DbmsLines(keptDrivers), keptDriversBefore + 1);
        EXPECT_EQ(loggingtest::DbmsLines(keptAlarms), keptAlarmsBefore + (c.held ? 0 : 1));
        EXPECT_EQ(loggingtest::DbmsLines(lost), lostBefore + (c.held ? 1 : 0));
        EXPECT_EQ(loggingtest::DbmsLines(u"stopped with"), stoppedBefore + 2);
        // Free again: the next start takes everything back, once.
        if (c.held)
            hold.Close();
        else
            std::filesystem::remove(FilePath("Alarms.HisLogEx"));
        DatabaseBack();
        if (InMemory()) m_log->CheckTable(HISLOG_DRIVERS);
        RestartWriter(0);
        add(EVENT_ALARM_ON, "C", 3);
        add(EVENT_COM_DRIVER, "E", 3);
        g_ticks += 20000;
        Drain();
        for (const char* file : {"Alarms.HisLogEx", "Alarms.HisLogEx.tmp", "Drivers.HisLogEx"})
            EXPECT_FALSE(std::filesystem::exists(FilePath(file))) << file;
        const std::string like = " WHERE EvDescCol LIKE '_" + std::to_string(round) + "' ORDER BY LocalCol";
        EXPECT_EQ(Rows("SELECT EvDescCol FROM Alarms" + like),
                  c.held ? (std::vector<std::string>{text("A"), text("C")})
                         : (std::vector<std::string>{text("A"), text("B"), text("C")}));
        EXPECT_EQ(Rows("SELECT EvDescCol FROM Drivers" + like), (std::vector<std::string>{text("D"), text("E")}));
    }
}

// A table that never comes back fills no disk: the overflow file keeps the
// oldest events up to its bound, newer ones are dropped (the queue does not
// grow for them either), and the bound is said once a run. A second start
// finds the file full as it was; once the table takes the file back, the
// count of that run's drops is said, and the kept events are in the table.
TEST_P(HisLogTest, AFullOverflowFileKeepsItsOldestEvents) {
    apptest::OutputWindow output;
    const char16_t* const full = u"has reached its bound of";
    const auto restart = [&] { RestartWriter(0); };
    const auto failWith = [&](const char16_t* text, WORD second) {
        Add(EVENT_ALARM_ON, text, second);
        for (int i = 0; i < 3; ++i) {
            g_ticks += 20000;
            m_log->RunCycle();
        }
        EXPECT_EQ(m_log->PendingEntries(), 0u) << "nothing stays queued";
    };
    restart();
    DatabaseAway();
    failWith(u"E1", 1);
    const uintmax_t line = std::filesystem::file_size(FilePath("Alarms.HisLogEx")) - 2;
    // Room for one more line, not for a third.
    const ULONGLONG bound = 2 + 3 * line - 1;
    m_log->MaxOverflowFileBytes = bound;
    for (WORD s = 2; s <= 5; ++s) failWith(CString(u"E" + plat::FromUtf8(std::to_string(s))).GetString(), s);
    EXPECT_EQ(std::filesystem::file_size(FilePath("Alarms.HisLogEx")), 2 + 2 * line);
    EXPECT_EQ(loggingtest::DbmsLines(full), 1);
    EXPECT_EQ(loggingtest::DbmsLines(
                  (u"'\\Alarms.HisLogEx' has reached its bound of " + plat::FromUtf8(std::to_string(bound)) + u" bytes")
                      .c_str()),
              1);
    DatabaseBack();
    restart();
    m_log->MaxOverflowFileBytes = bound;
    DatabaseAway();
    failWith(u"E6", 6);
    EXPECT_EQ(std::filesystem::file_size(FilePath("Alarms.HisLogEx")), 2 + 2 * line);
    EXPECT_EQ(loggingtest::DbmsLines(full), 2);
    DatabaseBack();
    Add(EVENT_ALARM_ON, u"E7", 7);
    g_ticks += 20000;
    Drain();
    EXPECT_FALSE(std::filesystem::exists(FilePath("Alarms.HisLogEx")));
    EXPECT_EQ(loggingtest::DbmsLines(u"'\\Alarms.HisLogEx' takes entries again; 1 entries were dropped"), 1);
    EXPECT_EQ(Rows("SELECT EvDescCol FROM Alarms ORDER BY LocalCol"), (std::vector<std::string>{"E1", "E2", "E7"}));
}

// Neither the table nor the overflow file takes the events (a folder has
// the file's name), and the writer is held up: its queues stop at their
// bound, in entries or in bytes. They keep the oldest events; newer ones are
// refused (the event log still shows them), counted, and said once with the
// bound. Once table and file take them again, the kept events are in the
// table in order, the count is said once the queue has drained, and new
// events are taken again.
TEST_P(HisLogTest, QueuesStopAtTheirBoundWhileTableAndFileRefuse) {
    apptest::OutputWindow output;
    const char16_t* const full = u"The queue of the historical log has reached its bound of";
    struct Case {
        const char* name;
        bool bytes;  // the byte bound comes first
        const char16_t* prefix;
    };
    const Case cases[] = {{"entries", false, u"E"}, {"bytes", true, u"F"}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const auto text = [&](int n) { return c.prefix + plat::FromUtf8(std::to_string(n)); };
        delete m_log;
        m_log = nullptr;
        MakeWriter();
        m_log->Settings.MaxError = 0;
        ASSERT_TRUE(m_log->Prepare());
        if (c.bytes) {
            CHisLogEntry e;
            e.text = text(1).c_str();
            e.user = u"Op";
            m_log->QueueLimit.MaxBytes = 3 * QueuedBytes(e) + 1;
        } else {
            m_log->QueueLimit.MaxEntries = 3;
        }
        DatabaseAway();
        std::filesystem::create_directories(FilePath("Alarms.HisLogEx"));
        // Held up: no cycle runs between them.
        for (int n = 1; n <= 5; ++n) EXPECT_EQ(Add(EVENT_ALARM_ON, text(n).c_str(), WORD(n)), n <= 3) << n;
        for (int n = 6; n <= 7; ++n) {
            EXPECT_FALSE(Add(EVENT_ALARM_ON, text(n).c_str(), WORD(n))) << n;
            for (int i = 0; i < 3; ++i) {
                g_ticks += 20000;
                m_log->RunCycle();
            }
        }
        EXPECT_EQ(m_log->PendingEntries(), 3u);
        EXPECT_EQ(loggingtest::DbmsLines(full), round);
        EXPECT_EQ(loggingtest::DbmsLines(u"has drained"), round - 1);
        std::filesystem::remove_all(FilePath("Alarms.HisLogEx"));
        DatabaseBack();
        for (int i = 0; i < 50 && m_log->PendingEntries() > 0; ++i) {
            g_ticks += 20000;
            m_log->RunCycle();
        }
        EXPECT_EQ(m_log->PendingEntries(), 0u);
        EXPECT_EQ(loggingtest::DbmsLines(u"The queue of the historical log has drained; 4 entries were dropped"),
                  round);
        EXPECT_TRUE(Add(EVENT_ALARM_ON, text(8).c_str(), 8));
        g_ticks += 20000;
        Drain();
        const std::string like = " WHERE EvDescCol LIKE '" + plat::ToUtf8(c.prefix) + "%'";
        const std::string p = plat::ToUtf8(c.prefix);
        EXPECT_EQ(Rows("SELECT EvDescCol FROM Alarms" + like + " ORDER BY LocalCol"),
                  (std::vector<std::string>{p + "1", p + "2", p + "3", p + "8"}));
        EXPECT_EQ(loggingtest::DbmsLines(full), round);
    }
}

// Neither the database nor the overflow file takes the events: they stay
// queued; once the file refused them during the stop too, the stop gives up
// at once, not at the end of its bound, and says how many were lost.
TEST_P(HisLogTest, StopIsBoundedWhenDatabaseAndFileFail) {
    m_log->Settings.MaxError = 0;
    m_log->StopTimeoutMs = 60000;
    ASSERT_TRUE(m_log->Prepare());
    Add(EVENT_ALARM_ON, u"A0", 0);
    Drain();
    DatabaseAway();
    std::filesystem::create_directories(FilePath("Alarms.HisLogEx"));  // no file can be made there
    Add(EVENT_ALARM_ON, u"A1", 1);
    for (int i = 0; i < 4; ++i) {
        g_ticks += 20000;
        m_log->RunCycle();
    }
    EXPECT_EQ(m_log->PendingEntries(), 1u);
    // The first request starts the stop; the entry waits for the stop's try.
    EXPECT_FALSE(m_log->PostQuit());
    m_log->RunCycle();
    EXPECT_EQ(m_log->PendingEntries(), 1u);
    EXPECT_TRUE(m_log->PostQuit());
    std::filesystem::remove_all(FilePath("Alarms.HisLogEx"));
    DatabaseBack();
}

// An event that comes while the stop is under way, after the queues had
// drained, still gets its turn: a drained queue is no refused one.
TEST_P(HisLogTest, AStopWritesEventsThatComeDuringIt) {
    apptest::OutputWindow output;
    ASSERT_TRUE(m_log->Prepare());
    Add(EVENT_ALARM_ON, u"A1", 1);
    EXPECT_FALSE(m_log->PostQuit());
    m_log->RunCycle();
    EXPECT_EQ(m_log->PendingEntries(), 0u);
    Add(EVENT_ALARM_ON, u"A2", 2);
    EXPECT_FALSE(m_log->PostQuit());
    m_log->RunCycle();
    EXPECT_TRUE(m_log->PostQuit());
    m_log->ExitInstance();
    EXPECT_EQ(loggingtest::DbmsLines(u"stopped with"), 0);
    EXPECT_EQ(Rows("SELECT EvDescCol FROM Alarms ORDER BY LocalCol"), (std::vector<std::string>{"A1", "A2"}));
}

// Another process holds the database locked during the stop (in memory:
// cursors another connection left open hold the tables): the writer waits
// for the lock for half the stop's bound at most, not the engine's ten
// seconds for each statement; once one table's try failed the other
// tables' events go to their overflow files at once, and none is lost.
TEST_P(HisLogTest, StopWithALockedDatabaseKeepsEventsInFiles) {
    m_log->StopTimeoutMs = 2000;
    ASSERT_TRUE(m_log->Prepare());
    const DWORD types[] = {EVENT_ALARM_ON, EVENT_SYSTEM, EVENT_COM_DRIVER};
    for (DWORD type : types) Add(type, u"before", 0, EVENT_TO_HISTORY);
    Drain();
    FILE* holder = nullptr;
    std::vector<std::unique_ptr<CImdbHandle>> readers;
    if (InMemory()) {
        for (const char16_t* table : {u"Alarms", u"SysMsgs", u"Drivers"}) {
            readers.push_back(std::make_unique<CImdbHandle>());
            ASSERT_TRUE((*readers.back())->ExecSql((u"SELECT * FROM " + CString(table)).GetString()));
        }
    } else {
        holder = popen(("sqlite3 '" + FilePath("Plant_HisLog.sdf") + "' > /dev/null 2>&1").c_str(), "w");
        ASSERT_NE(holder, nullptr);
        fputs(".timeout 5000\nBEGIN EXCLUSIVE;\n", holder);
        fflush(holder);
        ASSERT_TRUE(testutil::WaitUntil(
            [&] {
                const auto rows = FileRows("Plant_HisLog.sdf", "select count(*) from Alarms");
                return rows.empty() || rows[0].find("locked") != std::string::npos;
            },
            10000));
    }
    for (DWORD type : types) Add(type, u"during", 1, EVENT_TO_HISTORY);
    const DWORD start = GetTickCount();
    EXPECT_FALSE(m_log->PostQuit());
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            m_log->RunCycle();
            return m_log->PendingEntries() == 0;
        },
        90000, 0));
    const DWORD took = GetTickCount() - start;
    if (holder) {
        fputs("ROLLBACK;\n.quit\n", holder);
        pclose(holder);
    }
    readers.clear();
    // Within the stop's bound, well before one lock time-out of the engine.
    EXPECT_LT(took, m_log->StopTimeoutMs + 1500);
    for (const char* file : {"Alarms.HisLogEx", "SysMsgs.HisLogEx", "Drivers.HisLogEx"})
        EXPECT_NE(FileText(file).find(u"during"), std::u16string::npos) << file;
    EXPECT_TRUE(m_log->PostQuit());
}

// A write error of the system table goes to the output window and the
// printer only: it must not come back to the table that failed.
TEST_P(HisLogTest, SystemTableErrorsAreNotQueuedBack) {
    ASSERT_TRUE(m_log->Prepare());
    if (InMemory()) {
        ImdbStatementGuard guard;
        GetProcessIMDB()->Get()->ExecSql(u"DROP TABLE SysMsgs");
        GetProcessIMDB()->Get()->m_lastError = 0;
    } else {
        FileExec("Plant_HisLog.sdf", "CREATE TABLE SysMsgs (TimeCol int CHECK (TimeCol < 0))");
    }
    Add(EVENT_SYSTEM, u"S1", 1);
    g_ticks += 20000;
    m_log->RunCycle();
    ASSERT_FALSE(project.Targets.empty());
    for (UINT targets : project.Targets) EXPECT_EQ(targets & EVENT_TO_HISTORY, 0u);
    // The engine's own reason is what the line says.
    if (!InMemory()) {
        bool said = false;
        for (const CString& line : project.SysLog)
            if (line.Find(u"CHECK constraint failed: TimeCol < 0 (SQLite error 275)") >= 0) said = true;
        EXPECT_TRUE(said) << (project.SysLog.empty() ? std::string() : project.SysLog.back().ToUtf8());
    }
}

// Purge by age on the fixed clock: once per period per type; a count trim
// keeps the newest rows by time, whatever order they were written in.
TEST_P(HisLogTest, MaintenanceByAgeAndCount) {
    struct Case {
        LONG days, hours, minutes;
        int periodMinutes;
    };
    for (const Case& c : {Case{2, 0, 0, 24 * 60}, Case{0, 5, 0, 60}, Case{0, 0, 30, 1}}) {
        delete m_log;
        if (!InMemory()) std::filesystem::remove(FilePath("Plant_HisLog.sdf"));
        MakeWriter();
        m_log->Settings.AgeDays[HISLOG_SYSTEM] = c.days;
        m_log->Settings.AgeHours[HISLOG_SYSTEM] = c.hours;
        m_log->Settings.AgeMinutes[HISLOG_SYSTEM] = c.minutes;
        ASSERT_TRUE(m_log->Prepare());
        if (InMemory()) {
            ImdbStatementGuard guard;
            m_log->GetConnection().ExecuteSQL(u"DELETE FROM SysMsgs");
        }
        g_now = Time(2026, 3, 10, 12, 0, 0);
        const double age = c.days + c.hours / 24.0 + c.minutes / 1440.0;
        // One row older than the keep-time, one younger.
        COleDateTime now(2026, 3, 10, 12, 0, 0), old(now.m_dt - age - 1.0 / 1440), young(now.m_dt - age + 1.0 / 1440);
        for (const COleDateTime& t : {old, young}) {
            CHisLogEntry e;
            e.type = EVENT_SYSTEM;
            e.text = u"x";
            e.targets = EVENT_TO_HISTORY;
            t.GetAsSystemTime(e.time);
            m_log->AddEntry(std::move(e));
        }
        Drain();
        // The first batch purged before it wrote: both rows are there.
        EXPECT_EQ(Rows("SELECT count(*) FROM SysMsgs"), std::vector<std::string>{"2"});
        // Within the period nothing is purged; after it the old row goes.
        COleDateTime inPeriod(now.m_dt + (c.periodMinutes - 0.5) / 1440.0);
        inPeriod.GetAsSystemTime(g_now);
        Add(EVENT_SYSTEM, u"y", 0, EVENT_TO_HISTORY);
        Drain();
        EXPECT_EQ(Rows("SELECT count(*) FROM SysMsgs"), std::vector<std::string>{"3"}) << c.periodMinutes;
        COleDateTime after(now.m_dt + (c.periodMinutes + 0.5) / 1440.0);
        after.GetAsSystemTime(g_now);
        Add(EVENT_SYSTEM, u"z", 0, EVENT_TO_HISTORY);
        Drain();
        // The limit counts from the newest row (y, at the first time): the
        // old row goes, the young one stays.
        EXPECT_EQ(Rows("SELECT EvDescCol FROM SysMsgs ORDER BY EvDescCol"), (std::vector<std::string>{"x", "y", "z"}))
            << c.periodMinutes;
    }
    if (!InMemory()) return;
    // The count trim (in-memory tables): rows written newest first.
    delete m_log;
    MakeWriter();
    m_log->Settings.MaxRecordsNumber = 3;
    ASSERT_TRUE(m_log->Prepare());
    MemoryRows(u"DELETE FROM Drivers");
    for (WORD s = 5; s >= 1; --s)
        Add(EVENT_COM_DRIVER, s == 5 ? u"5" : s == 4 ? u"4" : s == 3 ? u"3" : s == 2 ? u"2" : u"1", s);
    Drain();
    EXPECT_EQ(Rows("SELECT EvDescCol FROM Drivers ORDER BY LocalCol"), (std::vector<std::string>{"3", "4", "5"}));
}

// The clock stepped a day ahead keeps the rows younger than the keep-time
// before the newest row; stepped back, the next purge is due at once and
// counts from now, as the newest row is then ahead of the clock.
TEST_P(HisLogTest, AgePurgeAcrossClockSteps) {
    m_log->Settings.AgeDays[HISLOG_SYSTEM] = 0;
    m_log->Settings.AgeHours[HISLOG_SYSTEM] = 2;
    ASSERT_TRUE(m_log->Prepare());
    if (InMemory()) MemoryRows(u"DELETE FROM SysMsgs");
    const struct {
        SYSTEMTIME now;
        const char* text;
        std::vector<std::string> rows;
    } steps[] = {
        {Time(2026, 3, 10, 9, 0, 0), "a", {"a"}},
        {Time(2026, 3, 10, 11, 0, 0), "b", {"a", "b"}},
        {Time(2026, 3, 10, 11, 30, 0), "c", {"a", "b", "c"}},
        // A day ahead: the cutoff is 9:30, two hours before the newest row.
        {Time(2026, 3, 11, 12, 0, 0), "d", {"b", "c", "d"}},
        // Back to 13:20 of the first day: cutoff 11:20, b goes.
        {Time(2026, 3, 10, 13, 20, 0), "e", {"c", "d", "e"}},
    };
    for (const auto& step : steps) {
        g_now = step.now;
        CHisLogEntry e;
        e.type = EVENT_SYSTEM;
        e.text = u"x";
        e.description = CString(plat::FromUtf8(step.text).c_str());
        e.targets = EVENT_TO_HISTORY;
        e.time = step.now;
        m_log->AddEntry(std::move(e));
        Drain();
        EXPECT_EQ(Rows("SELECT DescCol FROM SysMsgs ORDER BY DescCol"), step.rows) << step.text;
    }
}

// The clock stepped ten years ahead while the log runs: the step is said,
// and the rows it makes old stay for one purge period, so that an operator
// who sets the clock back loses none; left ahead, they go after it. Two
// kinds of event share a table: the second kind's purge after the step
// must not count from the first kind's row written after it.
TEST_P(HisLogTest, AClockStepForwardHoldsThePurgeForOnePeriod) {
    struct Step {
        SYSTEMTIME now;
        DWORD type;
        const char* text;
        std::vector<std::string> rows;
    };
    const DWORD on = EVENT_ALARM_ON, off = EVENT_ALARM_OFF;
    const std::vector<Step> setBack = {
        {Time(2026, 3, 10, 9, 0, 0), on, "a", {"a"}},
        {Time(2026, 3, 10, 10, 30, 0), on, "b", {"a", "b"}},
        {Time(2036, 3, 10, 10, 31, 0), on, "c", {"a", "b", "c"}},
        // Set back within the period: nothing of the first day went.
        {Time(2026, 3, 10, 10, 45, 0), on, "d", {"a", "b", "c", "d"}},
    };
    const std::vector<Step> leftAhead = {
        {Time(2026, 3, 10, 9, 0, 0), on, "a", {"a"}},
        {Time(2026, 3, 10, 10, 30, 0), on, "b", {"a", "b"}},
        {Time(2036, 3, 10, 10, 31, 0), on, "c", {"a", "b", "c"}},
        {Time(2036, 3, 10, 11, 0, 0), on, "d", {"a", "b", "c", "d"}},
        // One purge period after the step the clock stands: they go.
        {Time(2036, 3, 10, 11, 35, 0), on, "e", {"c", "d", "e"}},
    };
    const std::vector<Step> twoKinds = {
        {Time(2026, 3, 10, 9, 0, 0), on, "a", {"a"}},
        {Time(2026, 3, 10, 9, 30, 0), off, "b", {"a", "b"}},
        {Time(2036, 3, 10, 10, 31, 0), on, "c", {"a", "b", "c"}},
        {Time(2036, 3, 10, 10, 40, 0), off, "d", {"a", "b", "c", "d"}},
    };
    apptest::OutputWindow output;
    const auto stepLines = [] {
        int n = 0;
        for (const auto& line : GetOutputWindow()->FindPage(u"System")->GetPendingLines())
            if (line.text.Find(u"The clock stepped forward by") >= 0) ++n;
        return n;
    };
    for (const std::vector<Step>* steps : {&setBack, &leftAhead, &twoKinds}) {
        delete m_log;
        if (!InMemory()) std::filesystem::remove(FilePath("Plant_HisLog.sdf"));
        MakeWriter();
        m_log->Settings.AgeDays[HISLOG_ALARMS] = 0;
        m_log->Settings.AgeHours[HISLOG_ALARMS] = 2;
        ASSERT_TRUE(m_log->Prepare());
        if (InMemory()) MemoryRows(u"DELETE FROM Alarms");
        const int lines = stepLines();
        for (const Step& step : *steps) {
            g_now = step.now;
            CHisLogEntry e;
            e.type = step.type;
            e.text = u"x";
            e.description = CString(plat::FromUtf8(step.text).c_str());
            e.targets = EVENT_TO_HISTORY;
            e.time = step.now;
            m_log->AddEntry(std::move(e));
            Drain();
            EXPECT_EQ(Rows("SELECT DescCol FROM Alarms ORDER BY DescCol"), step.rows) << step.text;
        }
        EXPECT_EQ(stepLines() - lines, 1);
    }
}

// A machine that starts with its clock ten years ahead: the first purge of
// the run is judged against the rows written before the start, so the
// history stays one purge period with a line, also over a restart within
// that period and for the second kind of event that shares the table. Set
// back, nothing is lost; left ahead, the old rows go after the period.
TEST_P(HisLogTest, AClockAheadFromTheStartKeepsTheHistoryOnePeriod) {
    struct Step {
        bool restart;
        SYSTEMTIME now;
        DWORD type;
        const char* text;
        std::vector<std::string> rows;
    };
    const DWORD on = EVENT_ALARM_ON, off = EVENT_ALARM_OFF;
    const std::vector<Step> before = {
        {false, Time(2026, 3, 10, 9, 0, 0), on, "a", {"a"}},
        {false, Time(2026, 3, 10, 9, 30, 0), off, "b", {"a", "b"}},
        {true, Time(2036, 3, 10, 10, 31, 0), on, "c", {"a", "b", "c"}},
        {false, Time(2036, 3, 10, 10, 40, 0), off, "d", {"a", "b", "c", "d"}},
        {true, Time(2036, 3, 10, 10, 50, 0), on, "e", {"a", "b", "c", "d", "e"}},
    };
    std::vector<Step> leftAhead = before, setBack = before;
    // Over an hour after the start ahead (and the last purge of the kind).
    leftAhead.push_back({false, Time(2036, 3, 10, 11, 55, 0), on, "f", {"c", "d", "e", "f"}});
    setBack.push_back({false, Time(2026, 3, 10, 10, 45, 0), on, "g", {"a", "b", "c", "d", "e", "g"}});
    apptest::OutputWindow output;
    const auto aheadLines = [] {
        int n = 0;
        for (const auto& line : GetOutputWindow()->FindPage(u"System")->GetPendingLines())
            if (line.text.Find(u"days ahead of the newest row of the table 'Alarms'") >= 0 ||
                line.text.Find(u"The table 'Alarms' has no rows for the") >= 0)
                ++n;
        return n;
    };
    for (const std::vector<Step>* steps : {&leftAhead, &setBack}) {
        delete m_log;
        if (!InMemory()) std::filesystem::remove(FilePath("Plant_HisLog.sdf"));
        MakeWriter();
        const auto start = [&] {
            m_log->Settings.AgeDays[HISLOG_ALARMS] = 0;
            m_log->Settings.AgeHours[HISLOG_ALARMS] = 2;
            ASSERT_TRUE(m_log->Prepare());
        };
        start();
        if (InMemory()) MemoryRows(u"DELETE FROM Alarms");
        const int lines = aheadLines();
        for (const Step& step : *steps) {
            if (step.restart) {
                if (InMemory()) {
                    ASSERT_TRUE(m_log->SaveTableFiles(HISLOG_ALARMS, true));
                }
                delete m_log;
                MakeWriter();
                if (InMemory()) MemoryRows(u"DELETE FROM Alarms");  // the next start loads the table file
                start();
            }
            g_now = step.now;
            CHisLogEntry e;
            e.type = step.type;
            e.text = u"x";
            e.description = CString(plat::FromUtf8(step.text).c_str());
            e.targets = EVENT_TO_HISTORY;
            e.time = step.now;
            m_log->AddEntry(std::move(e));
            Drain();
            EXPECT_EQ(Rows("SELECT DescCol FROM Alarms ORDER BY DescCol"), step.rows) << step.text;
        }
        // One line at each start ahead.
        EXPECT_EQ(aheadLines() - lines, 2);
    }
}

// An in-memory table with XML export that becomes empty has no XML file,
// and that save is done: no save again at every write-behind delay.
TEST_P(HisLogTest, AnEmptiedTableWithXmlExportIsSavedOnce) {
    if (!InMemory()) GTEST_SKIP() << "table files are the in-memory database's";
    m_log->Settings.IMDBExportXMLTable = true;
    ASSERT_TRUE(m_log->Prepare());
    const auto dueSave = [&] {
        g_ticks += m_log->Settings.SecWriteBehindDelay * 1000 + 1000;
        return m_log->CheckWriteBehind(HISLOG_SYSTEM);
    };
    Add(EVENT_SYSTEM, u"sys", 1);
    Drain();
    EXPECT_FALSE(dueSave());
    EXPECT_TRUE(std::filesystem::exists(FilePath("SysMsgs.xml")));
    // A save that is still due after the delay would say so here.
    EXPECT_FALSE(m_log->CheckWriteBehind(HISLOG_SYSTEM));

    MemoryRows(u"DELETE FROM SysMsgs");
    m_log->SetTableModified(HISLOG_SYSTEM, true);
    EXPECT_FALSE(dueSave());
    EXPECT_FALSE(m_log->CheckWriteBehind(HISLOG_SYSTEM));
    EXPECT_FALSE(std::filesystem::exists(FilePath("SysMsgs.xml")));
}

// A table that lacks columns gets them added; its rows stay. The reset
// message empties only its table and names the user who ran the command.
TEST_P(HisLogTest, MissingColumnsAddedAndResetNamesTheUser) {
    if (!InMemory()) {
        FileExec("Plant_HisLog.sdf", "CREATE TABLE Alarms (TimeCol datetime, MSecCol smallint, LocalCol datetime, "
                                     "UserCol nvarchar(255), EventCol nvarchar(24), EvNumCol smallint, EvDescCol "
                                     "nvarchar(255), DescCol nvarchar(255), CommCol nvarchar(255), DurCol int, UniID "
                                     "int); INSERT INTO Alarms (EvDescCol) VALUES ('old')");
    }
    ASSERT_TRUE(m_log->Prepare());
    Add(EVENT_ALARM_ON, u"new", 1, EVENT_TO_ALL, nullptr, 0, 9);
    Add(EVENT_SYSTEM, u"sys", 2);
    Drain();
    if (!InMemory()) {
        EXPECT_EQ(Rows("SELECT EvDescCol, TraID FROM Alarms ORDER BY rowid"),
                  (std::vector<std::string>{"old|NULL", "new|9"}));
    }
    m_log->PostReset(WM_HISLOG_RESET_SYSMSGS, u"Anna");  // no thread yet: the user waits for the message
    m_log->ClearTable(HISLOG_SYSTEM, u"Anna");
    EXPECT_EQ(Rows("SELECT count(*) FROM SysMsgs"), std::vector<std::string>{"0"});
    EXPECT_NE(Rows("SELECT count(*) FROM Alarms"), std::vector<std::string>{"0"});
    ASSERT_FALSE(project.SysLog.empty());
    EXPECT_EQ(project.SysLog.back(), CString(u"User 'Anna' has deleted Historyc table name 'SysMsgs'"));
}

// The thread itself: events posted from another thread reach the table, the
// reset message runs on the writer's thread, the stop waits for the queue.
TEST_P(HisLogTest, RunningThread) {
    m_log->RowSleepMs = 1;
    ASSERT_TRUE(m_log->CreateThread(0));
    Add(EVENT_ALARM_ON, u"A", 1);
    Add(EVENT_COM_DRIVER, u"D", 2);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] { return Rows("SELECT count(*) FROM Drivers") == std::vector<std::string>{"1"}; }, 10000));
    EXPECT_TRUE(m_log->PostReset(WM_HISLOG_RESET_DRIVERS, u"Bert"));
    EXPECT_TRUE(testutil::WaitUntil(
        [&] { return Rows("SELECT count(*) FROM Drivers") == std::vector<std::string>{"0"}; }, 10000));
    Add(EVENT_ALARM_OFF, u"B", 3);
    EXPECT_TRUE(m_log->WaitForExit(20000, 10));
    WaitForSingleObject(m_log->m_hThread, INFINITE);
    EXPECT_EQ(Rows("SELECT EvDescCol FROM Alarms ORDER BY LocalCol"), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace loggingtest

namespace loggingtest {
namespace {

// The writer keeps whether its last opening failed (the system variable
// HisLogODBCStatus): set while the file's folder is missing, cleared once
// the file opens.
TEST_P(HisLogTest, AFailedOpeningIsKeptUntilTheFileOpens) {
    if (InMemory()) GTEST_SKIP() << "the in-memory database opens nothing";
    m_log->Settings.ConnectionString = u"\\Missing\\Plant_HisLog.sdf";
    ASSERT_TRUE(m_log->Prepare());
    EXPECT_FALSE(m_log->OpenFailed);
    Add(EVENT_ALARM_ON, u"A", 1);
    m_log->RunCycle();
    EXPECT_TRUE(m_log->OpenFailed);
    m_log->Settings.ConnectionString = u"\\Plant_HisLog.sdf";
    g_ticks += 20000;  // past the back-off
    Add(EVENT_ALARM_ON, u"B", 2);
    m_log->RunCycle();
    EXPECT_FALSE(m_log->OpenFailed);
}

// The connection text reaches the logs with its password masked.
TEST_P(HisLogTest, ConnectionTextIsLoggedMasked) {
    if (InMemory()) GTEST_SKIP() << "the in-memory database has no connection text";
    m_log->Settings.ConnectionString = u"\\Missing\\Plant_HisLog.sdf;ssce:database password=Secret7";
    ASSERT_TRUE(m_log->Prepare());
    Add(EVENT_ALARM_ON, u"A", 1);
    m_log->RunCycle();
    ASSERT_FALSE(project.SysLog.empty());
    for (const CString& line : project.SysLog) {
        EXPECT_EQ(line.Find(u"Secret7"), -1) << line.ToUtf8();
        EXPECT_NE(line.Find(u"password=********"), -1) << line.ToUtf8();
    }
}

}  // namespace
}  // namespace loggingtest
