// Historical-log window: the SELECT built from the filters, and the rows a
// load shows from a SQLite file written in the writer's table layout.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"

#include <gtest/gtest.h>

using namespace logwndtest;

namespace {

// Checks the historical-log window in two stages: first the SQL text that BuildHisLogQuery makes
// from filter values, with no database, then whole loads from a temporary SQLite file. In the load
// tests Add writes records, Make creates the window, Run starts it and steps the load to its end,
// and Column reads the resulting cells. Later loads in a test go through Reload, which reuses the
// running window with changed settings. The fixture owns the file, the project link, the screen
// and the window, and the window must go before the screen it points to.
COleDateTime Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return COleDateTime(y, mo, d, h, mi, s); }

// One call of BuildHisLogQuery and its result. The kinds are 0 for system, 1 for alarms, 2 for
// drivers and 3 for all three tables.
struct QueryCase {
    const char* name;
    BYTE kind;
    const char16_t* event;
    const char16_t* user;
    const char16_t* number;
    // 0 leaves the number out, 1 compares for equal, 2 for greater, and the other values tried
    // here, 3 and 7, for less.
    BYTE condition;
    COleDateTime from, to;
    const char16_t* sort;
    LONG uniqueId;
    bool universal;
    bool imdb;
    // Null where the exact bound is not pinned down; the loop then looks only for the start of the
    // WHERE clause.
    const char16_t* expected;
};

TEST(HisLogQuery, BuildsTheSelectOfTheFilters) {
    // A default-constructed date means no bound, while a date with invalid status still produces
    // one, so the two must not be treated alike.
    const COleDateTime none;
    COleDateTime invalid;
    invalid.SetStatus(COleDateTime::invalid);
    // Date bounds are day numbers two below the OLE date, less half a millisecond: 2010-01-01 is
    // OLE day 40179, so 40177 minus about 0.0000000058 gives 40176.9999999942. In-memory tables
    // get a quoted text instead. The comparison is exact, including the two spaces after each
    // table name.
    const QueryCase cases[] = {
        {"no filter, alarms", 1, u"", u"", u"", 0, none, none, u"", 0, false, false,
         u"SELECT * FROM Alarms  ORDER BY TimeCol DESC"},
        {"system table", 0, u"", u"", u"", 0, none, none, u"", 0, false, false,
         u"SELECT * FROM SysMsgs  ORDER BY TimeCol DESC"},
        {"driver table", 2, u"", u"", u"", 0, none, none, u"", 0, false, false,
         u"SELECT * FROM Drivers  ORDER BY TimeCol DESC"},
        {"all tables, by the first column", 3, u"", u"", u"", 0, none, none, u"", 0, false, false,
         u"SELECT * FROM Drivers  UNION ALL SELECT * FROM Alarms  UNION ALL SELECT * FROM SysMsgs  ORDER BY 1 DESC"},
        {"all tables keep the filter on each", 3, u"", u"Bob", u"", 0, none, none, u"UserCol", 0, false, false,
         u"SELECT * FROM Drivers  WHERE UserCol = 'Bob' UNION ALL SELECT * FROM Alarms  WHERE UserCol = 'Bob' "
         u"UNION ALL SELECT * FROM SysMsgs  WHERE UserCol = 'Bob' ORDER BY [UserCol] DESC"},
        {"all tables in memory: the system table", 3, u"", u"", u"", 0, none, none, u"", 0, false, true,
         u"SELECT * FROM SysMsgs  ORDER BY TimeCol DESC"},
        {"event, user, greater", 1, u"ALARM ON", u"Bob", u"30000", 2, none, none, u"", 0, false, false,
         u"SELECT * FROM Alarms  WHERE EventCol = 'ALARM ON' AND UserCol = 'Bob' AND EvNumCol > 30000 ORDER BY "
         u"TimeCol DESC"},
        {"equal with an empty value compares with 0", 1, u"", u"", u"", 1, none, none, u"", 0, false, false,
         u"SELECT * FROM Alarms  WHERE EvNumCol = 0 ORDER BY TimeCol DESC"},
        {"other conditions are less, leading digits count", 1, u"", u"", u" 12abc", 7, none, none, u"", 0, false, false,
         u"SELECT * FROM Alarms  WHERE EvNumCol < 12 ORDER BY TimeCol DESC"},
        {"a value that is no number is 0", 1, u"", u"", u"1 OR 1=1", 3, none, none, u"", 0, false, false,
         u"SELECT * FROM Alarms  WHERE EvNumCol < 1 ORDER BY TimeCol DESC"},
        {"to only, local time, day number", 1, u"", u"", u"", 0, none, Date(2010, 1, 1), u"", 0, false, false,
         u"SELECT * FROM Alarms  WHERE LocalCol < 40176.9999999942 ORDER BY TimeCol DESC"},
        {"both dates on universal time", 1, u"", u"", u"", 0, Date(2010, 1, 1, 12), Date(2010, 1, 2), u"", 0, true,
         false,
         u"SELECT * FROM Alarms  WHERE TimeCol >= 40177.4999999942 AND TimeCol < 40177.9999999942 ORDER BY TimeCol "
         u"DESC"},
        {"dates in memory as text", 1, u"", u"", u"", 0, Date(2010, 1, 1, 8, 30, 5), Date(2010, 2, 3), u"", 0, false,
         true,
         u"SELECT * FROM Alarms  WHERE LocalCol >= '2010/01/01 08:30:05' AND LocalCol < '2010/02/03 00:00:00' ORDER "
         u"BY TimeCol DESC"},
        {"an invalid date is a bound", 1, u"", u"", u"", 0, invalid, none, u"", 0, false, false, nullptr},
        {"unique id", 1, u"", u"", u"", 0, none, none, u"", 42, false, false,
         u"SELECT * FROM Alarms  WHERE UniID = 42 ORDER BY TimeCol DESC"},
        {"quotes doubled", 1, u"it's", u"O'Brien", u"", 0, none, none, u"", 0, false, false,
         u"SELECT * FROM Alarms  WHERE EventCol = 'it''s' AND UserCol = 'O''Brien' ORDER BY TimeCol DESC"},
        {"sort column delimited", 1, u"", u"", u"", 0, none, none, u"EvNumCol", 0, false, false,
         u"SELECT * FROM Alarms  ORDER BY [EvNumCol] DESC"},
        {"bracketed sort column taken out first", 1, u"", u"", u"", 0, none, none, u"[User Col]", 0, false, false,
         u"SELECT * FROM Alarms  ORDER BY [User Col] DESC"},
        {"closing brackets doubled", 1, u"", u"", u"", 0, none, none, u"TimeCol] DESC; DROP TABLE Alarms; --", 0, false,
         false, u"SELECT * FROM Alarms  ORDER BY [TimeCol]] DESC; DROP TABLE Alarms; --] DESC"},
    };
    for (const QueryCase& c : cases) {
        HisLogSqlNames names;
        names.UseIMDB = c.imdb;
        const CString sql = CDrawHisLogWnd::BuildHisLogQuery(names, c.kind, c.event, c.user, c.number, c.condition,
                                                             c.from, c.to, c.sort, c.uniqueId, c.universal);
        if (!c.expected) {
            // The clause must be present even though the date is invalid; the number after it is
            // left open.
            EXPECT_GE(sql.Find(u"WHERE LocalCol >= "), 0) << c.name << ": " << U8(sql);
            continue;
        }
        EXPECT_EQ(U8(sql), U8(c.expected)) << c.name;
    }
}

TEST(HisLogQuery, NamesFromTheSettingsAreQuoted) {
    // Only names that need it get brackets: the space in Alarm Log and the bracket in User]Name
    // force them, with the inner bracket doubled, while Time stays bare.
    HisLogSqlNames names;
    names.AlarmTable = u"Alarm Log";
    names.Columns[HISLOG_COL_USER] = u"User]Name";
    names.Columns[HISLOG_COL_TIME] = u"Time";
    const CString sql =
        CDrawHisLogWnd::BuildHisLogQuery(names, 1, u"", u"x", u"", 0, COleDateTime(), COleDateTime(), u"", 0, false);
    EXPECT_EQ(U8(sql), "SELECT * FROM [Alarm Log]  WHERE [User]]Name] = 'x' ORDER BY Time DESC");
    // Without a project link the defaults stand.
    InstallHistoryViewerProject(nullptr);
    EXPECT_EQ(U8(CDrawHisLogWnd::BuildHisLogQuery(Project(), 2, u"", u"", u"", 0, COleDateTime(), COleDateTime(), u"",
                                                  0, false)),
              "SELECT * FROM Drivers  ORDER BY TimeCol DESC");
}

// ---- loads from a SQLite file --------------------------------------------------------------

class HisLogLoad : public ::testing::Test {
protected:
    // Builds the surroundings in order of dependence: COM and the running flag, the data root, the
    // file inside it, the project link that names the file, and last the screen.
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        GetGlobalData().m_bRunning = true;
        root = std::make_unique<testutil::ScopedDataRoot>("hislogwnd");
        file = std::make_unique<SqliteFile>(*root, "hislog.sdf");
        // All three tables share one column list, because UNION ALL over them needs the same
        // number of columns in each SELECT.
        for (const char* table : {"Alarms", "Drivers", "SysMsgs"})
            file->Exec(std::string("CREATE TABLE ") + table +
                       " (TimeCol DateTime,MSecCol Smallint,LocalCol DateTime,UserCol nvarchar(255),"
                       "EventCol nvarchar(24),EvNumCol Smallint,EvDescCol nvarchar(255),DescCol nvarchar(255),"
                       "CommCol nvarchar(255),DurCol Integer,UniID Integer,TraID Integer)");
        // Must name the file created above; the load finds its database through this link.
        link.file = u"\\hislog.sdf";
        InstallHistoryViewerProject(&link);
        screen = std::make_unique<ViewScreen>();
    }
    void TearDown() override {
        // The window holds a raw pointer to the screen, so it is destroyed first. The file is
        // closed before its directory object goes, and CoUninitialize comes last to balance SetUp.
        window.reset();
        screen.reset();
        InstallHistoryViewerProject(nullptr);
        file.reset();
        root.reset();
        GetGlobalData().m_bRunning = false;
        CoUninitialize();
    }
    // One event at the local time of the given minute of 2010-01-01 10:00.
    void Add(const char* table, int minute, const std::string& user, const std::string& event, int number,
             const std::string& text, int duration = 0, int uniqueId = 0, int transactionId = 0, int msec = 0) {
        // The universal time is written one hour before the local one: minute 5 gives 10:05 local
        // and 09:05 universal. A test that mixes up the two columns is therefore an hour off.
        const double local = DayNumber(2010, 1, 1, 10, minute, 0);
        // The values follow the column order of the CREATE TABLE in SetUp, since the INSERT names
        // no columns. Every record gets the fixed texts desc and note.
        file->Exec(std::string("INSERT INTO ") + table + " VALUES (" + ExactNum(local - 1.0 / 24) + "," +
                   std::to_string(msec) + "," + ExactNum(local) + "," + Quote(user) + "," + Quote(event) + "," +
                   std::to_string(number) + "," + Quote(text) + ",'desc','note'," + std::to_string(duration) + "," +
                   std::to_string(uniqueId) + "," + std::to_string(transactionId) + ")");
    }
    CDrawHisLogWnd& Make(BYTE kind) {
        window = std::make_unique<CDrawHisLogWnd>(RECT{0, 0, 400, 300});
        window->SetScreen(screen.get());
        window->EventType = kind;
        // A fixed format keeps the expected time texts independent of the machine's regional
        // settings.
        window->FormatDateTime = u"%Y-%m-%d %H:%M:%S";
        window->RecalcPosition(nullptr, FALSE);
        return *window;
    }
    // Starts the window (which loads) and serves it until the load ends.
    int Run() {
        int steps = 0;
        // Only the first call starts the window. After a Reload it is already running and just the
        // stepping remains.
        if (!window->Running) {
            EXPECT_TRUE(window->StartRuntime(TRUE));
        }
        // The cap turns a load that does not end into a failed expectation instead of a hang.
        while (window->IsLoading() && steps < 10000) {
            window->LoadStep();
            ++steps;
        }
        // Counts the closing step too, so six rows take seven steps.
        return steps;
    }
    bool Reload() {
        // A refused or failed load returns false at once, with no stepping.
        if (!window->LoadData()) return false;
        Run();
        return true;
    }
    // Reads the items in stored order, which need not be the order of the rows on display. Without
    // a control the result is empty.
    std::vector<std::string> Column(int subItem) {
        std::vector<std::string> out;
        CReportCtrl* control = window->GetControl();
        for (int i = 0; control && i < control->GetItemCount(); ++i)
            out.push_back(U8(control->GetItemText(i, subItem)));
        return out;
    }
    std::unique_ptr<testutil::ScopedDataRoot> root;
    std::unique_ptr<SqliteFile> file;
    FakeHistoryProject link;
    std::unique_ptr<ViewScreen> screen;
    std::unique_ptr<CDrawHisLogWnd> window;
};

TEST_F(HisLogLoad, RowsNewestFirstOneRowPerServiceAtMostMaxCount) {
    // Minutes 0 to 5 are written oldest first, so the expected order, Message 5 down to Message 0,
    // is the reverse of insertion.
    for (int i = 0; i < 6; ++i) Add("SysMsgs", i, "sys", "System", 30006, "Message " + std::to_string(i));
    // This later record would come first if the system window also read the alarm table.
    Add("Alarms", 9, "Bob", "ALARM ON", 30000, "Not an alarm window row");
    CDrawHisLogWnd& w = Make(HISLOG_SYSTEM);
    EXPECT_EQ(Run(), 7);  // six rows, then the step that finds the end
    EXPECT_EQ(Column(HISLOG_FIELD_TEXT),
              (std::vector<std::string>{"Message 5", "Message 4", "Message 3", "Message 2", "Message 1", "Message 0"}));
    EXPECT_EQ(Column(HISLOG_FIELD_TIME)[0], "2010-01-01 10:05:00");
    // Once the load has ended, the window must have given up its timer on the screen.
    EXPECT_FALSE(screen->IsTimed(&w));
    w.MaxCount = 1;
    ASSERT_TRUE(Reload());
    EXPECT_EQ(Column(HISLOG_FIELD_TEXT), (std::vector<std::string>{"Message 5"}));
    // Zero means no rows at all, not an unlimited number.
    w.MaxCount = 0;
    ASSERT_TRUE(Reload());
    EXPECT_TRUE(Column(HISLOG_FIELD_TEXT).empty());
}

TEST_F(HisLogLoad, FiltersSelectTheRowsTheyName) {
    Add("Alarms", 0, "Bob", "ALARM ON", 30000, "Tank high");
    Add("Alarms", 1, "O'Brien", "ALARM ACK", 30002, "Tank high");
    Add("Alarms", 2, "x' OR '1'='1", "ALARM OFF", 30001, "Tank high");
    Add("Alarms", 3, "Bob", "ALARM ON", 30000, "Pump fault");
    CDrawHisLogWnd& w = Make(HISLOG_ALARMS);
    w.FlatGrid = true;
    Run();
    // Sets the baseline: with no filter all four records show, so each shorter list below is the
    // filter's doing.
    ASSERT_EQ(Column(HISLOG_FIELD_USER).size(), 4u);

    // Expected users are listed newest first. With number 30001, greater leaves only 30002,
    // O'Brien's, and less leaves Bob's two records with 30000. A from bound of 10:02 keeps minutes
    // 2 and 3, a to bound of 10:01 keeps only minute 0, and equal bounds leave an empty range.
    struct Filter {
        const char* name;
        const char16_t* event;
        const char16_t* user;
        const char16_t* number;
        BYTE condition;
        COleDateTime from, to;
        std::vector<std::string> users;
    } filters[] = {
        {"user", u"", u"Bob", u"", 0, {}, {}, {"Bob", "Bob"}},
        {"user with a quote", u"", u"O'Brien", u"", 0, {}, {}, {"O'Brien"}},
        {"an injection is a name", u"", u"x' OR '1'='1", u"", 0, {}, {}, {"x' OR '1'='1"}},
        {"a statement in a value runs nowhere", u"", u"'; DROP TABLE Alarms; --", u"", 0, {}, {}, {}},
        {"event", u"ALARM OFF", u"", u"", 0, {}, {}, {"x' OR '1'='1"}},
        {"number greater", u"", u"", u"30001", 2, {}, {}, {"O'Brien"}},
        {"number less", u"", u"", u"30001", 3, {}, {}, {"Bob", "Bob"}},
        {"from inclusive", u"", u"", u"", 0, Date(2010, 1, 1, 10, 2), {}, {"Bob", "x' OR '1'='1"}},
        {"to exclusive", u"", u"", u"", 0, {}, Date(2010, 1, 1, 10, 1), {"Bob"}},
        {"from equal to gives nothing", u"", u"", u"", 0, Date(2010, 1, 1, 10, 1), Date(2010, 1, 1, 10, 1), {}},
    };
    for (const Filter& f : filters) {
        // Each pass assigns every filter field, because the window is reused and a value left from
        // the previous case would be ANDed into the next query.
        w.FilterEvent = f.event;
        w.FilterUser = f.user;
        w.FilterEventTypeCol = f.number;
        w.FilterEventTypeColCondition = f.condition;
        w.FilterFromDate = f.from;
        w.FilterToDate = f.to;
        ASSERT_TRUE(Reload()) << f.name;
        EXPECT_EQ(Column(HISLOG_FIELD_USER), f.users) << f.name << ": " << U8(w.GetLoadQuery(Project()));
    }
    // All records are still there after the value that contains a DROP TABLE statement was used as
    // a user name.
    EXPECT_EQ(file->Count("Alarms"), 4);
}

// The writers store a time with every digit; a bound must keep the row of
// its own second on its side even where six decimals of a day round up,
// also when the bound itself came over the network as six decimals.
TEST_F(HisLogLoad, DateBoundsKeepTheRowsOfTheirOwnSecond) {
    // Written directly because Add works in whole minutes. The user name carries the second, so s2
    // is the record of 10:00:02.
    for (int second = 0; second < 6; ++second) {
        const double local = DayNumber(2010, 1, 1, 10, 0, second);
        file->Exec("INSERT INTO Alarms VALUES (" + ExactNum(local - 1.0 / 24) + ",0," + ExactNum(local) + ",'s" +
                   std::to_string(second) + "','ALARM ON',30000,'x','','',0,0,0)");
    }
    CDrawHisLogWnd& w = Make(HISLOG_ALARMS);
    w.FlatGrid = true;
    Run();
    ASSERT_EQ(Column(HISLOG_FIELD_USER).size(), 6u);
    // 10:00:02 and 10:00:04 are seconds whose six decimals lie above them.
    const COleDateTime sixDecimals(std::stod(Num(DayNumber(2010, 1, 1, 10, 0, 2))) + 2.0);
    // Makes sure the sample really is rounded up. 10:00:02 is 0.4166898148 of a day and 0.416690
    // with six decimals, about 0.016 seconds later. That is more than the half millisecond taken
    // off a bound, so without such a sample the loop would prove nothing about rounding.
    ASSERT_GT(static_cast<DATE>(sixDecimals), static_cast<DATE>(Date(2010, 1, 1, 10, 0, 2)));
    // The exact and the rounded start must select the same records: s2 is kept by the inclusive
    // start and s4 is dropped by the exclusive end.
    for (const COleDateTime& from : {Date(2010, 1, 1, 10, 0, 2), sixDecimals}) {
        w.FilterFromDate = from;
        w.FilterToDate = Date(2010, 1, 1, 10, 0, 4);
        ASSERT_TRUE(Reload());
        EXPECT_EQ(Column(HISLOG_FIELD_USER), (std::vector<std::string>{"s3", "s2"})) << U8(w.GetLoadQuery(Project()));
    }
}

TEST_F(HisLogLoad, SortColumnFromOutsideStaysAName) {
    Add("Alarms", 0, "Ann", "ALARM ON", 30000, "a");
    Add("Alarms", 1, "Cid", "ALARM ON", 30000, "b");
    Add("Alarms", 2, "Bob", "ALARM ON", 30000, "c");
    // Collects what is logged to the DBMS page while it is in scope, so it must exist before the
    // failing load.
    DbmsPage page;
    CDrawHisLogWnd& w = Make(HISLOG_ALARMS);
    // By time the order would be Bob, Cid, Ann; the expected Cid, Bob, Ann can only come from
    // sorting by user, descending.
    w.SortBy = u"UserCol";
    Run();
    EXPECT_EQ(Column(HISLOG_FIELD_USER), (std::vector<std::string>{"Cid", "Bob", "Ann"}));
    // A sort text that tries to end the name stays one name: no statement
    // of its own runs, and the table stays whole.
    w.SortBy = u"TimeCol] DESC; DROP TABLE Alarms; --";
    // The result is deliberately not checked: whether the load succeeds with an unknown column
    // does not matter here, only that the table keeps its three records.
    Reload();
    EXPECT_EQ(file->Count("Alarms"), 3);
    // A custom query naming a table that is not there fails on the DBMS
    // page, with the statement.
    w.SortBy = u"";
    // A set query takes the place of the one built from the filters.
    w.Query = u"SELECT * FROM Nowhere";
    EXPECT_FALSE(w.LoadData());
    EXPECT_FALSE(w.IsLoading());
    ASSERT_FALSE(page.lines.empty());
    EXPECT_EQ(page.lines.back().colour, LOG_COLOUR_ALARM);
    // The logged text carries the statement after an empty line, so the message shows which query
    // failed.
    EXPECT_NE(page.lines.back().text.find(u"\n\nSELECT * FROM Nowhere"), std::u16string::npos);
}

TEST_F(HisLogLoad, AllTablesTogetherOnTheFile) {
    Add("Alarms", 1, "a", "ALARM ON", 30000, "alarm");
    Add("Drivers", 2, "d", "Com. Driver", 30005, "driver");
    Add("SysMsgs", 0, "s", "System", 30006, "system");
    // The records lie at minutes 1, 2 and 0, so the driver's at 10:02 must lead and the system's
    // at 10:00 must close the list.
    Make(HISLOG_ALL);
    window->FlatGrid = true;
    Run();
    // Ordered by the first column (universal time), newest first.
    EXPECT_EQ(Column(HISLOG_FIELD_TEXT), (std::vector<std::string>{"driver", "alarm", "system"}));
}

TEST_F(HisLogLoad, TransactionsGroupUnderTheirOpeningRow) {
    // Newest first: the OFF of transaction 7 is read before its ON.
    Add("Alarms", 0, "op", "ALARM ON", 30000, "Level", 0, 5, 7);
    // 120 seconds is the duration expected later as 0,00:02:00; the ON record above has 0, which
    // tells the two apart.
    Add("Alarms", 2, "op", "ALARM OFF", 30001, "Level", 120, 5, 7);
    // No ON record exists for transaction 8, so its parent row stays a placeholder, labelled
    // MESSAGE ON to match the OFF.
    Add("Alarms", 3, "op", "MESSAGE OFF", 30004, "Door", 0, 6, 8);
    Add("Alarms", 4, "sys", "System", 30006, "Loose", 0, 0, 0);
    // The four records are read as Loose, Door OFF, Level OFF, Level ON. Each OFF adds a parent
    // and a child, and the ON fills an existing parent, which makes five rows.
    CDrawHisLogWnd& w = Make(HISLOG_ALARMS);
    Run();
    CReportCtrl* control = w.GetControl();
    ASSERT_TRUE(control);
    // Stored order: Loose; Door placeholder (MESSAGE ON) and its OFF child;
    // Level placeholder (later rewritten by the ON) and its OFF child.
    EXPECT_EQ(Column(HISLOG_FIELD_EVENT),
              (std::vector<std::string>{"System", "MESSAGE ON", "MESSAGE OFF", "ALARM ON", "ALARM OFF"}));
    EXPECT_EQ(Column(HISLOG_FIELD_TIME)[3], "2010-01-01 10:00:00");  // the ON record filled the placeholder in
    // The placeholder first held the OFF's values; zero here shows that the ON record replaced
    // them.
    EXPECT_EQ(Column(HISLOG_FIELD_DURATION)[3], "0,00:00:00");
    EXPECT_EQ(Column(HISLOG_FIELD_DURATION)[4], "0,00:02:00");
    const std::vector<bool> child = {false, false, true, false, true};
    // Only the two OFF rows, at indexes 2 and 4, have a parent.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w.IsChildRow(i) != FALSE, child[static_cast<size_t>(i)]) << i;
    DWORD unique = 0, transaction = 0;
    // The parent row carries the unique id and the transaction of its records, 5 and 7, not empty
    // keys.
    ASSERT_TRUE(w.GetRowKeys(3, unique, transaction));
    EXPECT_EQ(unique, 5u);
    EXPECT_EQ(transaction, 7u);

    // Flat: the placeholders stay, but no row has a parent.
    w.FlatGrid = true;
    ASSERT_TRUE(Reload());
    EXPECT_EQ(control->GetItemCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(w.IsChildRow(i)) << i;
    // MaxCount counts the records read: an ON beyond it leaves its
    // placeholder, so three records show as five rows.
    w.FlatGrid = false;
    // Three records end the load after Level OFF, just before the ON that would have filled its
    // placeholder.
    w.MaxCount = 3;
    ASSERT_TRUE(Reload());
    EXPECT_EQ(Column(HISLOG_FIELD_EVENT),
              (std::vector<std::string>{"System", "MESSAGE ON", "MESSAGE OFF", "ALARM ON", "ALARM OFF"}));
    EXPECT_EQ(Column(HISLOG_FIELD_DURATION)[3], "0,00:02:00");  // the OFF's values: its ON was not read
    // Lifted again so that the single row expected next is due to the filter and not to the limit.
    w.MaxCount = 1000;
    // With an event filter nothing is grouped.
    w.FilterEvent = u"ALARM OFF";
    ASSERT_TRUE(Reload());
    EXPECT_EQ(Column(HISLOG_FIELD_EVENT), (std::vector<std::string>{"ALARM OFF"}));
}

TEST_F(HisLogLoad, CellTexts) {
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, shown after a day count as 0,01:02:05. The
    // last argument, 7 milliseconds, must appear padded as .007.
    Add("SysMsgs", 0, "u", "System", 30006, "Plain", 3725, 0, 0, 7);
    CDrawHisLogWnd& w = Make(HISLOG_SYSTEM);
    w.IncludeMilliseconds = true;
    Run();
    EXPECT_EQ(Column(HISLOG_FIELD_DURATION), (std::vector<std::string>{"0,01:02:05"}));
    EXPECT_EQ(Column(HISLOG_FIELD_TIME), (std::vector<std::string>{"2010-01-01 10:00:00.007"}));
    EXPECT_EQ(Column(HISLOG_FIELD_EVENTNUM), (std::vector<std::string>{"30006"}));
    EXPECT_EQ(Column(HISLOG_FIELD_DESC), (std::vector<std::string>{"desc"}));
    EXPECT_EQ(Column(HISLOG_FIELD_COMMENT), (std::vector<std::string>{"note"}));
    // A time text that is no date is shown as received.
    w.GetControl()->DeleteAllItems();
    CString time = u"not a date";
    // The time is passed by reference and changed: the milliseconds, 12 padded to .012, are
    // appended even to a text that does not parse as a date. That is why both the cell and the
    // variable are checked.
    w.AddLogRow(u"12", time, u"u", u"System", u"t", u"d", u"", u"1", u"", u"0", u"0");
    EXPECT_EQ(Column(HISLOG_FIELD_TIME), (std::vector<std::string>{"not a date.012"}));
    EXPECT_EQ(U8(time), "not a date.012");
}

TEST_F(HisLogLoad, RefusedLoads) {
    Add("SysMsgs", 0, "u", "System", 30006, "one");
    Add("SysMsgs", 1, "u", "System", 30006, "two");
    CDrawHisLogWnd& w = Make(HISLOG_SYSTEM);
    // Started directly rather than through Run, which would finish the load; the checks below need
    // it still open.
    ASSERT_TRUE(w.StartRuntime(TRUE));
    ASSERT_TRUE(w.IsLoading());
    EXPECT_TRUE(screen->IsTimed(&w));
    // One step reads one record, the newest, so only two is listed while one is still to come.
    w.LoadStep();
    // A second refresh while the load runs does nothing.
    EXPECT_FALSE(w.LoadData());
    EXPECT_EQ(Column(HISLOG_FIELD_TEXT), (std::vector<std::string>{"two"}));
    // The refused refresh must not have disturbed the running load, which goes on to its second
    // record.
    Run();
    EXPECT_EQ(Column(HISLOG_FIELD_TEXT), (std::vector<std::string>{"two", "one"}));
    // Hidden: no load.
    w.Visible = 0;
    EXPECT_FALSE(w.LoadData());
    // Restored so that the next refusal can only come from the project name.
    w.Visible = 1;
    // A child project that does not exist: no load, no message.
    DbmsPage page;
    w.Project = u"Nobody";
    EXPECT_FALSE(w.LoadData());
    // An unknown project is refused silently, unlike a database that cannot be opened, which logs
    // a line.
    EXPECT_TRUE(page.lines.empty());
    // The child project reads its own log; the connection is kept open.
    w.Project = u"Child";
    EXPECT_TRUE(Reload());
    EXPECT_EQ(Column(HISLOG_FIELD_TEXT).size(), 2u);
    w.StopRuntime();
}

TEST_F(HisLogLoad, ALogThatCannotBeOpenedIsReported) {
    DbmsPage page;
    link.file = u"\\missing.sdf";
    CDrawHisLogWnd& w = Make(HISLOG_SYSTEM);
    // The start itself succeeds although its load fails, so the window keeps running and can load
    // later.
    ASSERT_TRUE(w.StartRuntime(TRUE));
    EXPECT_FALSE(w.IsLoading());
    ASSERT_FALSE(page.lines.empty());
    EXPECT_EQ(page.lines.back().text, u"Cannot open DBMS DSN=\\missing.sdf");
    EXPECT_EQ(page.lines.back().colour, LOG_COLOUR_ALARM);
    // Once the file is there the next load opens it.
    link.file = u"\\hislog.sdf";
    w.Query = u"SELECT * FROM SysMsgs";
    // True means that the load has begun, not that its rows are in; the window is stopped without
    // stepping it.
    EXPECT_TRUE(w.LoadData());
    w.StopRuntime();
}

}  // namespace
