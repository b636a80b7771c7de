// A cursor left open on a data logger's in-memory table (a report, a grid
// box, a script's query on a connection of its own) holds back only that
// table's rows: the historical log and the trace, which share the statement
// lock with the data logger, write on while it waits, and the data logger's
// rows arrive once the cursor closes.
#include "tests/runtime/logging/LoggingTestSupport.h"

#include "platform/adoce/AdoCe.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/logging/HisLogThread.h"
#include "runtime/logging/RecipeCommandPool.h"
#include "runtime/logging/TraceDBThread.h"
#include "tests/runtime/app/AppTestSupport.h"

#include <atomic>
#include <fstream>
#include <thread>

namespace loggingtest {
namespace {

class CQuietHisLogProject : public IHisLogProject {
public:
    void ServeEntry(const CHisLogEntry&) override {}
    void AddSysLogMessage(const CString&, UINT) override {}
    bool FindUserPassword(const CString&, CString& password) override {
        password.Empty();
        return false;
    }
};

class CQuietTraceProject : public ITraceProject {
public:
    void AddSysLogMessage(const CString&, UINT) override {}
};

// Set once the data logger's thread asks the time for a write: its wait for
// the table follows at once.
std::atomic<bool> g_loggerWriting{false};
thread_local bool t_loggerThread = false;
void LoggerClock(SYSTEMTIME& now) {
    if (t_loggerThread) g_loggerWriting = true;
    now = g_now;
}

class StuckTableTest : public LoggingTest {
protected:
    void SetUp() override {
        LoggingTest::SetUp();
        g_loggerWriting = false;
        CReport::SetClock(&LoggerClock);
        CHisLogThread::SetClock(&FixedClock);
        CHisLogThread::SetTickClock(&FixedTicks);
        CTraceDBThread::SetClock(&FixedClock);
        CTraceDBThread::SetTickClock(&FixedTicks);
        m_log = new CHisLogThread;
        m_log->m_bAutoDelete = FALSE;
        m_log->Document = &m_hisProject;
        m_log->RowSleepMs = 0;
        m_log->Settings.UseIMDB = true;
        m_log->Settings.LogPath = u"\\";
        m_log->Settings.ProjectFile = u"\\Plant.hmiprj";
        CDBVariableDoc* db = m_db->db.get();
        db->TraceVariables.RemoveAll();
        (*m_db)[u"Setpoint"]->EnableTrace = true;
        db->TraceVariables.AddTail((*m_db)[u"Setpoint"]);
        m_trace = new CTraceDBThread;
        m_trace->m_bAutoDelete = FALSE;
        m_trace->Database = db;
        m_trace->Project = &m_traceProject;
        m_trace->RowSleepMs = 0;
        m_trace->Settings.Trace.UseRoDuvariDI = 1;
        m_trace->Settings.DataPath = u"\\";
        m_trace->Settings.ProjectFile = u"\\Plant.hmiprj";
    }
    void TearDown() override {
        delete m_trace;
        delete m_log;
        CTraceDBThread::SetClock(nullptr);
        CTraceDBThread::SetTickClock(nullptr);
        CHisLogThread::SetClock(nullptr);
        CHisLogThread::SetTickClock(nullptr);
        LoggingTest::TearDown();
    }
    // One event and one value change, each written by its own writer.
    void LogEventAndChange(WORD second) {
        CHisLogEntry e;
        e.type = EVENT_ALARM_ON;
        e.text = u"Level high";
        e.targets = WORD(EVENT_TO_HISTORY);
        e.time = Time(2026, 3, 10, 12, 0, second, 250);
        e.user = u"Op";
        e.eventNumber = LONG(EVENT_ALARM_ON);
        m_log->AddEntry(std::move(e));
        VARIANT before, after;
        VariantInit(&before);
        VariantInit(&after);
        V_VT(&before) = V_VT(&after) = VT_R8;
        V_R8(&before) = second;
        V_R8(&after) = second + 1;
        m_trace->AddEntry((*m_db)[u"Setpoint"], u"Op", u"Object Type : Unknown", &before, &after, &after, 0xC0,
                          Time(2026, 3, 10, 12, 0, second), u"", u"Plant", u"");
        for (int i = 0; i < 50 && m_log->PendingEntries() > 0; ++i) m_log->RunCycle();
        for (int i = 0; i < 50 && m_trace->PendingEntries() + m_trace->QueuedEntries() > 0; ++i) m_trace->RunCycle();
    }

    CQuietHisLogProject m_hisProject;
    CQuietTraceProject m_traceProject;
    CHisLogThread* m_log = nullptr;
    CTraceDBThread* m_trace = nullptr;
};

TEST_F(StuckTableTest, AnOpenCursorHoldsBackOnlyItsOwnTable) {
    CReport* r = Load(u"<Name RecordOnTime=\"0\">TankLog</Name><DSN MaxError=\"3\" DurationHours=\"2\" "
                      u"UseRoDuvariDI=\"1\"></DSN>"
                      u"<ColumnList><Column><Name Variable=\"Count\">Amount</Name></Column></ColumnList>");
    ASSERT_TRUE(r->Start());
    ASSERT_TRUE(m_log->Prepare());
    ASSERT_TRUE(m_trace->Prepare());
    // The engine's own bound on the wait (some ten seconds) outlasts the
    // rounds below by far, and ends the wait of a writer that holds the
    // statement lock through it, so that such a fault fails the test.
    CImdbHandle reader;
    ASSERT_TRUE(reader->ExecSql(u"SELECT * FROM TankLog"));  // a data source never closed

    const CString reason = u"x";
    for (WORD s = 1; s <= 3; ++s) {
        const SYSTEMTIME t = Time(2026, 3, 10, 12, 0, s);
        r->QueueDataLoggerEntry(&t, &reason);
    }
    std::atomic<bool> loggerDone{false};
    std::thread logger([&] {
        t_loggerThread = true;
        for (int i = 0; i < 20 && m_writer->PendingRows() > 0; ++i) m_writer->RunCycle();
        loggerDone = true;
    });
    EXPECT_TRUE(testutil::WaitUntil([] { return g_loggerWriting.load(); }, 10000));
    // Each round needs the statement lock while the data logger waits.
    for (WORD s = 1; s <= 3; ++s) {
        LogEventAndChange(s);
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                return MemoryRows(u"SELECT EvDescCol FROM Alarms").size() == s &&
                       MemoryRows(u"SELECT ValueCol FROM Setpoint").size() == s;
            },
            5000))
            << "round " << s;
    }
    EXPECT_FALSE(loggerDone.load());  // still waiting for its table
    EXPECT_EQ(m_writer->PendingRows(r), 3u);

    EXPECT_TRUE(reader->CloseCursor());
    EXPECT_TRUE(testutil::WaitUntil([&] { return loggerDone.load(); }, 10000));
    logger.join();
    EXPECT_EQ(MemoryRows(u"SELECT Amount FROM TankLog").size(), 3u);
    EXPECT_EQ(m_writer->PendingRows(r), 0u);
    EXPECT_EQ(m_writer->GetErrorCount(r), 0u);
}

CString MixXml() {
    return u"<Name IsRecipe=\"1\">Mix</Name><DSN UseRoDuvariDI=\"1\"></DSN><Variables Status=\"Status\"/>"
           u"<ColumnList><Column><Name Variable=\"RecipeName\" RecipeIndex=\"1\">Recipe</Name></Column>"
           u"<Column><Name Variable=\"Setpoint\">Setpoint</Name></Column></ColumnList>";
}

// A recipe command on a table another connection's cursor holds: the
// historical log and the trace write on while it waits, and once the cursor
// closes the command takes effect. Held past the engine's bound, the command
// fails with its one message and changes nothing.
TEST_F(StuckTableTest, ARecipeCommandOnAHeldTableHoldsBackNoOtherWriter) {
    apptest::OutputWindow output;
    CReport* r = Load(MixXml());
    ASSERT_TRUE(r->Start());
    ASSERT_TRUE(m_log->Prepare());
    ASSERT_TRUE(m_trace->Prepare());
    struct Case {
        const char* what;
        int code;
        const char16_t* name;  // the index variable's value
        const char16_t* query;  // the statement of the query command
        std::vector<std::string> after;  // Recipe|Setpoint after the command took effect
    };
    const Case cases[] = {
        {"save a new recipe", RECIPE_CMD_INSERT, u"B", nullptr, {"A|1", "B|2"}},
        {"save over a stored one", RECIPE_CMD_INSERT, u"A", nullptr, {"A|2"}},
        {"delete", RECIPE_CMD_DELETE, u"A", nullptr, {}},
        {"query", RECIPE_CMD_EXECUTE, u"A", u"UPDATE Mix SET Setpoint = 5", {"A|5"}},
    };
    WORD second = 0;
    auto run = [&](const Case& c) {
        CRecipeEntry entry;
        entry.Definition = r;
        entry.Code = c.code;
        entry.User = u"Op";
        if (c.query) entry.Text1 = c.query;
        CRecipeCommandRequest::Run(entry, m_writer);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryRows(u"DELETE FROM Mix");
        SetText(u"RecipeName", u"A");
        SetDouble(u"Setpoint", 1);
        run({"seed", RECIPE_CMD_INSERT, u"A", nullptr, {}});
        ASSERT_EQ(MemoryRows(u"SELECT Recipe, Setpoint FROM Mix"), std::vector<std::string>{"A|1"});
        SetText(u"RecipeName", c.name);
        SetDouble(u"Setpoint", 2);

        CImdbHandle reader;
        ASSERT_TRUE(reader->ExecSql(u"SELECT * FROM Mix"));
        std::atomic<bool> done{false};
        std::thread command([&] {
            run(c);
            done = true;
        });
        EXPECT_TRUE(testutil::WaitUntil([&] { return (*m_db)[u"Status"]->GetBitAsDouble(0) == 1.0; }, 10000));
        // Each round needs the statement lock while the command waits.
        for (int round = 0; round < 2; ++round) {
            ++second;
            LogEventAndChange(second);
            EXPECT_TRUE(testutil::WaitUntil(
                [&] {
                    return MemoryRows(u"SELECT EvDescCol FROM Alarms").size() == second &&
                           MemoryRows(u"SELECT ValueCol FROM Setpoint").size() == second;
                },
                5000))
                << "round " << round;
        }
        EXPECT_FALSE(done.load());  // still waiting for its table
        EXPECT_TRUE(reader->CloseCursor());
        EXPECT_TRUE(testutil::WaitUntil([&] { return done.load(); }, 15000));
        command.join();
        EXPECT_EQ(MemoryRows(u"SELECT Recipe, Setpoint FROM Mix ORDER BY Recipe"), c.after);
        EXPECT_EQ((*m_db)[u"Status"]->GetBitAsDouble(4), 0.0);  // not failed
    }

    // Held past the bound of the wait: the command fails with the engine's
    // text, through the writer's error count and once more as its own line.
    CImdbConnection* c = GetProcessIMDB()->Get();
    const int32_t bound = c->m_lockRetryCount;
    c->m_lockRetryCount = 50;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        MemoryRows(u"DELETE FROM Mix");
        SetText(u"RecipeName", u"A");
        SetDouble(u"Setpoint", 1);
        run({"seed", RECIPE_CMD_INSERT, u"A", nullptr, {}});
        SetText(u"RecipeName", k.name);
        SetDouble(u"Setpoint", 2);
        CImdbHandle reader;
        ASSERT_TRUE(reader->ExecSql(u"SELECT * FROM Mix"));
        const int before = DbmsLines(u"read-locked table");
        run(k);
        EXPECT_EQ(DbmsLines(u"read-locked table"), before + 2);
        EXPECT_EQ((*m_db)[u"Status"]->GetBitAsDouble(4), 1.0);  // failed
        EXPECT_TRUE(reader->CloseCursor());
        EXPECT_EQ(MemoryRows(u"SELECT Recipe, Setpoint FROM Mix"), std::vector<std::string>{"A|1"});
    }
    c->m_lockRetryCount = bound;
}

// A writer waiting for a table's readers gets its turn against readers
// that keep coming: those arriving while it waits wait behind it (for a
// while),
// and the statement lock's holders read past it, as its next turn needs
// that lock.
TEST_F(StuckTableTest, AWaitingWriterGetsItsTurnAgainstNewReaders) {
    apptest::OutputWindow output;
    CReport* r = Load(MixXml());
    ASSERT_TRUE(r->Start());
    SetText(u"RecipeName", u"A");
    SetDouble(u"Setpoint", 1);
    ASSERT_TRUE(r->SaveRecipe(u"Op"));
    auto save = [&](const char16_t* name, std::atomic<bool>& done) {
        SetText(u"RecipeName", name);
        SetDouble(u"Setpoint", 2);
        return std::thread([&done, r, this] {
            CRecipeEntry entry;
            entry.Definition = r;
            entry.Code = RECIPE_CMD_INSERT;
            entry.User = u"Op";
            CRecipeCommandRequest::Run(entry, m_writer);
            done = true;
        });
    };

    // Two readers in turn, each letting go only once the other holds the
    // table again (or could not for a while): the table is never free.
    {
        CImdbHandle handles[2];
        std::atomic<int> opens[2] = {0, 0};
        std::atomic<int> failures{0};
        std::atomic<bool> stop{false};
        auto relay = [&](int me) {
            CImdbConnection* c = handles[me].Get();
            while (!stop) {
                const int seen = opens[1 - me];
                if (!c->ExecSql(u"SELECT * FROM Mix")) {
                    ++failures;
                    return;
                }
                ++opens[me];
                // Well within the time a reader waits behind the writer.
                testutil::WaitUntil([&] { return stop || opens[1 - me] != seen; }, kImdbReaderPatienceMs / 5);
                c->CloseCursor();
            }
        };
        std::thread readers[2] = {std::thread(relay, 0), std::thread(relay, 1)};
        EXPECT_TRUE(testutil::WaitUntil([&] { return opens[0] > 2 && opens[1] > 2; }, 10000));
        std::atomic<bool> done{false};
        std::thread writer = save(u"B", done);
        // The engine's bound (some ten seconds) would end a writer that
        // never got in; it gets in once the reader holding the table lets go.
        EXPECT_TRUE(testutil::WaitUntil([&] { return done.load(); }, 6000));
        stop = true;
        for (std::thread& t : readers) t.join();
        writer.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ((*m_db)[u"Status"]->GetBitAsDouble(4), 0.0);  // not failed
        EXPECT_EQ(MemoryRows(u"SELECT Recipe, Setpoint FROM Mix ORDER BY Recipe"),
                  (std::vector<std::string>{"A|1", "B|2"}));
    }

    // A cursor left open: the writer waits; a reader of another connection
    // waits behind it for a while (then reads all the same), one under the
    // statement lock reads at once.
    {
        CImdbHandle stuck, late;
        ASSERT_TRUE(stuck->ExecSql(u"SELECT * FROM Mix"));
        std::atomic<bool> done{false};
        std::thread writer = save(u"C", done);
        ASSERT_TRUE(testutil::WaitUntil(
            [&] {
                CImdbHandle probe;
                probe.Get()->m_lockRetryCount = 0;
                const bool refused = !probe->ExecSql(u"SELECT * FROM Mix");
                return refused && probe.Get()->m_lastError == 93;
            },
            10000))
            << "the writer keeps no mark";
        late.Get()->m_lockRetryCount = 20;
        EXPECT_FALSE(late->ExecSql(u"SELECT * FROM Mix"));
        EXPECT_EQ(late.Get()->m_lastError, 93);
        EXPECT_EQ(MemoryRows(u"SELECT Recipe FROM Mix ORDER BY Recipe"), (std::vector<std::string>{"A", "B"}));
        {
            CImdbHandle patient;
            EXPECT_TRUE(patient->ExecSql(u"SELECT * FROM Mix"));
        }
        EXPECT_FALSE(done.load());
        EXPECT_TRUE(stuck->CloseCursor());
        EXPECT_TRUE(testutil::WaitUntil([&] { return done.load(); }, 15000));
        writer.join();
        EXPECT_EQ(MemoryRows(u"SELECT Recipe FROM Mix ORDER BY Recipe"), (std::vector<std::string>{"A", "B", "C"}));
        // The wait over, nothing holds back the next reader.
        late.Get()->m_lockRetryCount = 0;
        EXPECT_TRUE(late->ExecSql(u"SELECT * FROM Mix"));
    }
}

// The recipe table's import on a table another connection's cursor holds:
// the other writers go on while it waits, and the rows arrive once the
// cursor closes. A wait ended as at the engine's bound fails the import.
TEST_F(StuckTableTest, ARecipeTableImportOnAHeldTableHoldsBackNoOtherWriter) {
    apptest::OutputWindow output;
    CReport* r = Load(MixXml());
    ASSERT_TRUE(r->Start());
    ASSERT_TRUE(m_log->Prepare());
    ASSERT_TRUE(m_trace->Prepare());
    {
        std::ofstream f(FilePath("In.csv"), std::ios::binary);
        f << "\xFF\xFE";
        for (char16_t c : std::u16string(u"TimeCol;MSecCol;LocalCol;UserCol;Recipe;Setpoint;\r\n"
                                         u"x;0;x;u;A;4;\r\nx;0;x;u;B;3;\r\n"))
            f.put(char(c & 0xFF)).put(char(c >> 8));
    }
    SetText(u"RecipeName", u"A");
    SetDouble(u"Setpoint", 1);
    ASSERT_TRUE(r->SaveRecipe(u"Op"));
    static std::atomic<bool> waiting;
    auto import = [&](bool goOn) {
        const plat::ScopedLockWait seen(
            [](void* goOn, unsigned) {
                waiting = true;
                return *static_cast<bool*>(goOn);
            },
            &goOn);
        return r->ImportRecipeTable(u";", u"\\In.csv");
    };

    CImdbHandle reader;
    ASSERT_TRUE(reader->ExecSql(u"SELECT * FROM Mix"));
    const int before = DbmsLines(u"read-locked table");
    EXPECT_FALSE(import(false));
    EXPECT_EQ(DbmsLines(u"read-locked table"), before + 1);
    EXPECT_EQ(MemoryRows(u"SELECT Recipe, Setpoint FROM Mix ORDER BY Recipe"), std::vector<std::string>{"A|1"});

    waiting = false;
    std::atomic<bool> done{false};
    BOOL imported = FALSE;
    std::thread worker([&] {
        imported = import(true);
        done = true;
    });
    EXPECT_TRUE(testutil::WaitUntil([] { return waiting.load(); }, 10000));
    LogEventAndChange(1);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            return MemoryRows(u"SELECT EvDescCol FROM Alarms").size() == 1 &&
                   MemoryRows(u"SELECT ValueCol FROM Setpoint").size() == 1;
        },
        5000));
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(reader->CloseCursor());
    EXPECT_TRUE(testutil::WaitUntil([&] { return done.load(); }, 15000));
    worker.join();
    EXPECT_TRUE(imported);
    EXPECT_EQ(MemoryRows(u"SELECT Recipe, Setpoint FROM Mix ORDER BY Recipe"),
              (std::vector<std::string>{"A|4", "B|3"}));
}

// A stop while cursors hold a data logger's table and a recipe's: the waits
// end within the stop's bound, the logger's rows go to its overflow file
// (its failure said once) and reach the table on the next start.
TEST_F(StuckTableTest, AStopEndsTheWaitsForHeldTables) {
    apptest::OutputWindow output;
    CReport* logger = Load(u"<Name RecordOnTime=\"0\">TankLog</Name><DSN UseRoDuvariDI=\"1\"></DSN>"
                           u"<ColumnList><Column><Name Variable=\"Count\">Amount</Name></Column></ColumnList>");
    ASSERT_TRUE(logger->Start());
    CReport* recipe = Load(MixXml());
    ASSERT_TRUE(recipe->Start());
    m_writer->StartRecipePool();
    m_writer->StopTimeoutMs = 2000;
    CImdbHandle logReader, recipeReader;
    ASSERT_TRUE(logReader->ExecSql(u"SELECT * FROM TankLog"));
    ASSERT_TRUE(recipeReader->ExecSql(u"SELECT * FROM Mix"));

    SetText(u"RecipeName", u"A");
    SetDouble(u"Setpoint", 1);
    CRecipeEntry save;
    save.Definition = recipe;
    save.Code = RECIPE_CMD_INSERT;
    save.User = u"Op";
    m_writer->QueueRecipeEntry(save);
    // The commands the start queued go first; the save then waits.
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            if (m_writer->HasQueuedWork()) m_writer->RunCycle();
            return !m_writer->HasQueuedWork() && (*m_db)[u"Status"]->GetBitAsDouble(0) == 1.0;
        },
        10000));
    const CString reason = u"x";
    for (WORD s = 1; s <= 3; ++s) {
        const SYSTEMTIME t = Time(2026, 3, 10, 12, 0, s);
        logger->QueueDataLoggerEntry(&t, &reason);
    }

    const DWORD start = GetTickCount();
    while (!m_writer->PostQuit() && GetTickCount() - start < 60000) m_writer->RunCycle();
    m_writer->StopRecipePool();
    const DWORD took = GetTickCount() - start;
    EXPECT_LT(took, m_writer->StopTimeoutMs + 1500);
    EXPECT_EQ(m_writer->PendingRows(logger), 0u);
    EXPECT_EQ((*m_db)[u"Status"]->GetBitAsDouble(4), 1.0);  // the save failed
    EXPECT_EQ(DbmsLines(u"'TankLog' :  IMDB - Info: Query timed out due to a read-locked table"), 1);

    std::ifstream in(FilePath("TankLog.DataLoggerEx"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 2u);
    const std::u16string text(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    for (const char16_t* row : {u"2026-03-10 12:00:01.000", u"2026-03-10 12:00:02.000", u"2026-03-10 12:00:03.000"})
        EXPECT_NE(text.find(row), std::u16string::npos) << CString(row).ToUtf8();
    EXPECT_TRUE(logReader->CloseCursor());
    EXPECT_TRUE(recipeReader->CloseCursor());
    EXPECT_TRUE(MemoryRows(u"SELECT Amount FROM TankLog").empty());
    EXPECT_TRUE(MemoryRows(u"SELECT Recipe FROM Mix").empty());

    // The next start: a writer of its own takes the file's rows first.
    m_writer->StopRecipePool();
    delete m_writer;
    m_writer = new CDataLoggerThread;
    m_writer->m_bAutoDelete = FALSE;
    m_writer->Document = m_project.get();
    m_writer->RowSleepMs = 0;
    logger->SetWriterThread(m_writer);
    recipe->SetWriterThread(m_writer);
    const SYSTEMTIME t = Time(2026, 3, 10, 12, 0, 4);
    logger->QueueDataLoggerEntry(&t, &reason);
    Drain();
    EXPECT_EQ(MemoryRows(u"SELECT LocalCol FROM TankLog ORDER BY LocalCol"),
              (std::vector<std::string>{"2026-03-10 12:00:01", "2026-03-10 12:00:02", "2026-03-10 12:00:03",
                                        "2026-03-10 12:00:04"}));
    EXPECT_FALSE(std::filesystem::exists(FilePath("TankLog.DataLoggerEx")));
    EXPECT_EQ(m_writer->GetErrorCount(logger), 0u);
}

}  // namespace
}  // namespace loggingtest
