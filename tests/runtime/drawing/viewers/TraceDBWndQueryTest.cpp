// Trace window: the SELECT built from the filters, and the lines a load
// shows from a trace file written in the writer's table layout.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawTraceDBWnd.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RecordServices.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"

#include <gtest/gtest.h>

using namespace logwndtest;

namespace {

COleDateTime Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return COleDateTime(y, mo, d, h, mi, s); }

// Compares the whole SELECT text exactly, spaces included: text conditions start with two spaces
// and date conditions with one. Dates on the file are day numbers. 2010-01-01 is 40179 as a
// COleDateTime but 40177 counted from 1900-01-01, and the literal 40176.9999999942 lies about half
// a millisecond below that. In memory the same bound is a quoted date text.
TEST(TraceQuery, BuildsTheSelectOfTheFilters) {
    // A default-constructed date means that no bound is set: the cases that pass it for both ends
    // get no WHERE clause.
    const COleDateTime none;
    COleDateTime invalid;
    // Unlike the default date, a date with invalid status still produces a condition.
    invalid.SetStatus(COleDateTime::invalid);
    struct Case {
        const char* name;
        const char16_t* table;
        const char16_t* user;
        const char16_t* group;
        const char16_t* varName;
        const char16_t* desc;
        COleDateTime from, to;
        const char16_t* sort;
        bool onTime, onStamp, imdb;
        const char16_t* expected;
    } cases[] = {
        {"no filter", u"Level", u"", u"", u"", u"", none, none, u"", false, false, false,
         u"SELECT * FROM [Level] ORDER BY TimeCol DESC"},
        {"texts in order", u"Level", u"Bob", u"Plant\\Area", u"Level", u"Tank level", none, none, u"", false, false,
         false,
         u"SELECT * FROM [Level] WHERE  UserCol='Bob' AND  TagGroupNameCol='Plant\\Area' AND  TagNameCol='Level' AND  "
         u"TagDescCol='Tank level' ORDER BY TimeCol DESC"},
        {"to only on the file", u"Level", u"", u"", u"", u"", none, Date(2010, 1, 1), u"", false, false, false,
         u"SELECT * FROM [Level] WHERE LocalCol < 40176.9999999942 ORDER BY TimeCol DESC"},
        {"to only in memory", u"Level", u"", u"", u"", u"", none, Date(2010, 1, 1), u"", false, false, true,
         u"SELECT * FROM [Level] WHERE LocalCol < '2010/01/01 00:00:00' ORDER BY TimeCol DESC"},
        {"universal time", u"Level", u"", u"", u"", u"", Date(2010, 1, 1), none, u"", true, false, false,
         u"SELECT * FROM [Level] WHERE TimeCol >= 40176.9999999942 ORDER BY TimeCol DESC"},
        {"time stamp wins over universal time", u"Level", u"", u"", u"", u"", Date(2010, 1, 1), Date(2010, 1, 2), u"",
         true, true, false,
         u"SELECT * FROM [Level] WHERE TimeStampCol >= 40176.9999999942 AND TimeStampCol < 40177.9999999942 ORDER BY "
         u"TimeCol DESC"},
        {"an invalid date is a bound", u"Level", u"", u"", u"", u"", invalid, none, u"", false, false, false, nullptr},
        {"quote doubled", u"Level", u"O'Brien", u"", u"", u"", none, none, u"", false, false, false,
         u"SELECT * FROM [Level] WHERE  UserCol='O''Brien' ORDER BY TimeCol DESC"},
        {"sort delimited", u"Level", u"", u"", u"", u"", none, none, u"ValueCol", false, false, false,
         u"SELECT * FROM [Level] ORDER BY [ValueCol] DESC"},
        {"table from outside cannot end its name", u"T] ; DROP TABLE T; --", u"", u"", u"", u"", none, none, u"[x]]y]",
         false, false, false, u"SELECT * FROM [T]] ; DROP TABLE T; --] ORDER BY [x]]]]y] DESC"},
        {"bracketed table taken out first", u"[Tank Level]", u"", u"", u"", u"", none, none, u"", false, false, false,
         u"SELECT * FROM [Tank Level] ORDER BY TimeCol DESC"},
    };
    // In the bracket cases, a name that already has outer brackets loses them first, then each
    // closing bracket left inside is doubled and the name is wrapped again. So [x]]y] becomes
    // x]]y, then [x]]]]y].
    for (const Case& c : cases) {
        TraceSqlNames names;
        names.UseIMDB = c.imdb;
        const CString sql = CDrawTraceDBWnd::BuildTraceQuery(names, c.table, c.user, c.group, c.varName, c.desc, c.from,
                                                             c.to, c.sort, c.onTime, c.onStamp);
        // A null expectation marks the invalid date: only the presence of the lower bound on
        // LocalCol is checked, because the number written for such a date is not fixed here.
        if (!c.expected) {
            EXPECT_GE(sql.Find(u"WHERE LocalCol >= "), 0) << c.name << ": " << U8(sql);
            continue;
        }
        EXPECT_EQ(U8(sql), U8(c.expected)) << c.name;
    }
}

// Only a column name that needs delimiting gets brackets: Who stays bare, while Time Col, with its
// space, becomes [Time Col].
TEST(TraceQuery, NamesComeFromTheTraceSettings) {
    CDBVariableDoc database;
    database.TraceSettings.UserCol = u"Who";
    database.TraceSettings.TimeCol = u"Time Col";
    database.TraceSettings.UseRoDuvariDI = 0;
    const TraceSqlNames names = TraceSqlNames::FromDatabase(database);
    EXPECT_FALSE(names.UseIMDB);
    EXPECT_EQ(U8(CDrawTraceDBWnd::BuildTraceQuery(names, u"T", u"x", u"", u"", u"", COleDateTime(), COleDateTime(), u"",
                                                  false, false)),
              "SELECT * FROM [T] WHERE  Who='x' ORDER BY [Time Col] DESC");
    // A column the settings were not given keeps its default name.
    EXPECT_EQ(U8(names.Columns[TRACE_COL_VARDESC]), "TagDescCol");
}

// ---- loads from a trace file -----------------------------------------------------------------

CDBVariableDoc*& TheDatabase() {
    static CDBVariableDoc* database = nullptr;
    return database;
}

class TraceScreen : public ViewScreen {
public:
    // Only the name Level can resolve, and only once a test has set the variable. Until then the
    // lookup gives null, and the window has to take its table from the variable name alone.
    CDBVariableObj* GetVariableReference(const CString& name, BYTE& bit) override {
        bit = 255;
        return name == u"Level" ? variable : nullptr;
    }
    CDBVariableObj* variable = nullptr;
};

class TraceLoad : public ::testing::Test {
protected:
    // Prepares the surroundings a window needs before it starts: a scoped folder holding the trace
    // file with its three tables, the database settings, the two installed services and the
    // screen. The window itself is left to Make, so that a test can add rows first.
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        GetGlobalData().m_bRunning = true;
        root = std::make_unique<testutil::ScopedDataRoot>("tracewnd");
        file = std::make_unique<SqliteFile>(*root, "trace.sdf");
        file->Exec(Create("Level", true));
        file->Exec(Create("Shared", true));
        file->Exec(Create("Old", false));
        database = std::make_unique<CDBVariableDoc>();
        database->TraceSettings.UseRoDuvariDI = 0;
        database->TraceSettings.Dsn = u"\\trace";
        TheDatabase() = database.get();
        rtdb::DatabaseServices services;
        services.GetProjectDatabase = [](CWdeDoc*) { return TheDatabase(); };
        rtdb::SetDatabaseServices(services);
        InstallHistoryViewerProject(&link);
        screen = std::make_unique<TraceScreen>();
    }
    // Takes things down in reverse order of use. The window goes before the screen it points to,
    // and the variable before the database it was constructed with. The services and the static
    // pointer are cleared before the database is freed, so neither is left dangling for the next
    // test.
    void TearDown() override {
        window.reset();
        screen.reset();
        delete variable;
        InstallHistoryViewerProject(nullptr);
        rtdb::SetDatabaseServices({});
        TheDatabase() = nullptr;
        database.reset();
        file.reset();
        root.reset();
        GetGlobalData().m_bRunning = false;
        CoUninitialize();
    }
    // Builds a table of nine columns, or thirteen with the full layout. The column order is a
    // contract with Add, which inserts by position and names no columns.
    static std::string Create(const std::string& table, bool full) {
        std::string sql = "CREATE TABLE " + table +
                          " (TimeCol DateTime,MSecCol Smallint,LocalCol DateTime,UserCol nvarchar(255),"
                          "ActionCol nvarchar(255),BeforeCol Float,AfterCol Float,ValueCol Float,"
                          "QualityCol nvarchar(24)";
        if (full)
            sql += ",TimeStampCol DateTime,TagNameCol nvarchar(255),TagGroupNameCol nvarchar(255),"
                   "TagDescCol nvarchar(255)";
        return sql + ")";
    }
    // Writes one row at 10:00 local time plus the given minutes, with TimeCol an hour earlier.
    // Minute 3 and value 3 give 10:03 local, 09:03 in TimeCol, 2 before, 3 after and 3 as the
    // value. The full flag must match the table's layout, or the number of values differs from the
    // number of columns.
    void Add(const std::string& table, int minute, const std::string& user, double value, const std::string& tag,
             bool full = true, int msec = 0) {
        // The divisor is a double on purpose: an integer division would give 0 for any minute
        // below 1440.
        const double local = DayNumber(2010, 1, 1, 10) + minute / 1440.0;
        std::string sql = "INSERT INTO " + table + " VALUES (" + ExactNum(local - 1.0 / 24) + "," +
                          std::to_string(msec) + "," + ExactNum(local) + "," + Quote(user) + ",'Script'," +
                          Num(value - 1) + "," + Num(value) + "," + Num(value) + ",'Good'";
        if (full) sql += "," + ExactNum(local) + "," + Quote(tag) + ",'Plant','Tank " + tag + "'";
        file->Exec(sql + ")");
    }
    // Creates the window without starting it, so that a test can set limits and filters before
    // calling Run. The reference stays valid until the next Make or TearDown.
    CDrawTraceDBWnd& Make(const char16_t* variableName) {
        window = std::make_unique<CDrawTraceDBWnd>(RECT{0, 0, 400, 300});
        window->SetScreen(screen.get());
        window->Variable = variableName;
        window->RecalcPosition(nullptr, FALSE);
        return *window;
    }
    // Drives a load by hand in place of the screen's timer and returns the number of steps. A
    // window that is already running is not started again, so Reload can use this to finish the
    // load it began. The cap of 10000 steps keeps a load that never ends from hanging the test.
    int Run() {
        int steps = 0;
        if (!window->Running) {
            EXPECT_TRUE(window->StartRuntime(TRUE));
        }
        while (window->IsLoading() && steps < 10000) {
            window->LoadStep();
            ++steps;
        }
        return steps;
    }
    // Needs a running window. A refused load returns false at once, with no steps taken.
    bool Reload() {
        if (!window->LoadData()) return false;
        Run();
        return true;
    }
    // Reads the texts of one column from top to bottom as displayed. A window without a control
    // gives an empty list, just as one without rows does.
    std::vector<std::string> Column(int subItem) {
        std::vector<std::string> out;
        CReportCtrl* control = window->GetControl();
        for (int i = 0; control && i < control->GetItemCount(); ++i)
            out.push_back(U8(control->GetItemText(i, subItem)));
        return out;
    }
    std::unique_ptr<testutil::ScopedDataRoot> root;
    std::unique_ptr<SqliteFile> file;
    std::unique_ptr<CDBVariableDoc> database;
    FakeHistoryProject link;
    std::unique_ptr<TraceScreen> screen;
    std::unique_ptr<CDrawTraceDBWnd> window;
    // Owned by the fixture and deleted in TearDown; the screen only borrows the same pointer.
    CDBVariableObj* variable = nullptr;
};

TEST_F(TraceLoad, RowsOfTheVariablesTableNewestFirstAtMostMaxCount) {
    for (int i = 0; i < 100; ++i) Add("Level", i, "u" + std::to_string(i), i, "Level");
    CDrawTraceDBWnd& w = Make(u"Level");
    w.MaxCount = 5;
    EXPECT_EQ(Run(), 6);  // five lines, then the step that ends the load
    EXPECT_EQ(Column(TRACE_FIELD_USER), (std::vector<std::string>{"u99", "u98", "u97", "u96", "u95"}));
    // Once the load has ended, the window must no longer be registered with the screen's timer.
    EXPECT_FALSE(screen->IsTimed(&w));
    EXPECT_FALSE(w.IsLoading());
    EXPECT_EQ(Column(TRACE_FIELD_QUALITY), std::vector<std::string>(5, "Good"));
    EXPECT_EQ(Column(TRACE_FIELD_ACTION), std::vector<std::string>(5, "Script"));
    EXPECT_EQ(Column(TRACE_FIELD_VARDESC), std::vector<std::string>(5, "Tank Level"));
    // Zero means no lines at all, not an unlimited number.
    w.MaxCount = 0;
    ASSERT_TRUE(Reload());
    EXPECT_TRUE(Column(TRACE_FIELD_USER).empty());
    // Rows are flat whatever the data.
    w.MaxCount = 1000;
    ASSERT_TRUE(Reload());
    EXPECT_EQ(w.GetControl()->GetItemCount(), 100);
    EXPECT_EQ(w.GetControl()->GetRowCount(), 100);
}

TEST_F(TraceLoad, FiltersAndSortOnASharedTable) {
    Add("Shared", 0, "Bob", 1, "Level");
    Add("Shared", 1, "O'Brien", 2, "Flow");
    Add("Shared", 2, "x' OR '1'='1", 3, "Level");
    Add("Shared", 3, "Bob", 4, "Flow");
    CDrawTraceDBWnd& w = Make(u"Shared");
    Run();
    EXPECT_EQ(Column(TRACE_FIELD_USER), (std::vector<std::string>{"Bob", "x' OR '1'='1", "O'Brien", "Bob"}));
    // An empty date pair leaves the range open. The lower bound is inclusive and the upper
    // exclusive: from 10:01 to 10:03 keeps minutes 1 and 2, shown newest first.
    struct Filter {
        const char* name;
        const char16_t* user;
        const char16_t* varName;
        COleDateTime from, to;
        const char16_t* sort;
        std::vector<std::string> users;
    } filters[] = {
        {"user with a quote", u"O'Brien", u"", {}, {}, u"", {"O'Brien"}},
        {"injection is a value", u"x' OR '1'='1", u"", {}, {}, u"", {"x' OR '1'='1"}},
        {"statement in a value", u"'; DROP TABLE Shared; --", u"", {}, {}, u"", {}},
        {"variable name", u"", u"Flow", {}, {}, u"", {"Bob", "O'Brien"}},
        {"dates", u"", u"", Date(2010, 1, 1, 10, 1), Date(2010, 1, 1, 10, 3), u"", {"x' OR '1'='1", "O'Brien"}},
        {"sort by user, descending", u"", u"", {}, {}, u"UserCol", {"x' OR '1'='1", "O'Brien", "Bob", "Bob"}},
    };
    // The same window serves all the cases, so each pass assigns all five settings and nothing
    // carries over from the case before.
    for (const Filter& f : filters) {
        w.FilterUser = f.user;
        w.FilterVarName = f.varName;
        w.FilterFromDate = f.from;
        w.FilterToDate = f.to;
        w.SortBy = f.sort;
        ASSERT_TRUE(Reload()) << f.name;
        EXPECT_EQ(Column(TRACE_FIELD_USER), f.users) << f.name << ": " << U8(w.GetLoadQuery(Project()));
    }
    // All four rows are still there, so the DROP TABLE text given as a user name was compared as a
    // value and not executed.
    EXPECT_EQ(file->Count("Shared"), 4);
    // On the time stamp the same bounds hold (it equals the local time here).
    w.SortBy = u"";
    w.FilterUseTimeStamp = true;
    w.FilterFromDate = Date(2010, 1, 1, 10, 3);
    w.FilterToDate = COleDateTime();
    ASSERT_TRUE(Reload());
    EXPECT_EQ(Column(TRACE_FIELD_USER), (std::vector<std::string>{"Bob"}));
}

// The old layout lacks the time stamp and the three tag columns. Its rows must still load, with
// those fields shown empty.
TEST_F(TraceLoad, OldLayoutTablesAndTheTableNames) {
    Add("Old", 0, "u", 5, "", false, 7);
    CDrawTraceDBWnd& w = Make(u"Old");
    w.IncludeMilliseconds = true;
    Run();
    EXPECT_EQ(Column(TRACE_FIELD_USER), (std::vector<std::string>{"u"}));
    EXPECT_EQ(Column(TRACE_FIELD_VARNAME), (std::vector<std::string>{""}));
    EXPECT_EQ(Column(TRACE_FIELD_TIMESTAMP), (std::vector<std::string>{""}));
    // The seven milliseconds come from their own column and are padded to three digits.
    EXPECT_EQ(Column(TRACE_FIELD_TIME)[0].substr(Column(TRACE_FIELD_TIME)[0].size() - 4), ".007");
    // The table of a name with a structure member.
    w.Variable = u"Tank:Level";
    EXPECT_EQ(U8(w.GetTableName()), "Tank_Level");
    // A variable's own trace table wins.
    variable = new CDBVariableObj(database.get(), enum_VAR_TYPE_DOUBLE, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    variable->Name = u"Level";
    variable->TraceTableName = u"Shared";
    // The screen must know the variable before ResolveVariable asks for it. The table then comes
    // from TraceTableName, Shared, and no longer from the name Level.
    screen->variable = variable;
    w.Variable = u"Level";
    w.ResolveVariable();
    EXPECT_EQ(U8(w.GetTableName()), "Shared");
    // No variable and no query: the empty table name is refused by the
    // database and reported.
    DbmsPage page;
    w.Variable = u"";
    EXPECT_FALSE(w.LoadData());
    EXPECT_EQ(page.lines.size(), 1u);
}

// Only the value column follows the variable's format; the before and after columns keep their
// plain numbers. The row has three different numbers, so a mix-up of columns would show.
TEST_F(TraceLoad, ValueFollowsTheVariablesFormat) {
    variable = new CDBVariableObj(database.get(), enum_VAR_TYPE_DOUBLE, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    variable->Name = u"Level";
    variable->DefaultFormat = u"x.x";
    screen->variable = variable;
    file->Exec("INSERT INTO Level VALUES (1,0,1,'u','Script',1.23456,2.34567,3.45678,'Good',1,'Level','','')");
    Make(u"Level");
    Run();
    ASSERT_EQ(Column(TRACE_FIELD_VALUE).size(), 1u);
    CString expected;
    ASSERT_TRUE(ParseFloatString(u"3.45678", u"x.x", enum_VAR_TYPE_DOUBLE, expected, FALSE));
    EXPECT_EQ(Column(TRACE_FIELD_VALUE)[0], U8(expected));
    // Makes sure that the format really changes the text; otherwise the comparison above would
    // also pass for an unformatted value.
    EXPECT_NE(Column(TRACE_FIELD_VALUE)[0], "3.45678");
    EXPECT_EQ(Column(TRACE_FIELD_BEFORE)[0], "1.23456");
    EXPECT_EQ(Column(TRACE_FIELD_AFTER)[0], "2.34567");
}

TEST_F(TraceLoad, StopClosesTheDatabaseAndRefreshWhileLoadingIsRefused) {
    for (int i = 0; i < 3; ++i) Add("Level", i, "u", i, "Level");
    CDrawTraceDBWnd& w = Make(u"Level");
    ASSERT_TRUE(w.StartRuntime(TRUE));
    ASSERT_TRUE(w.IsLoading());
    w.LoadStep();
    // One step has loaded one line and two rows remain, so a second load is refused while the
    // first is under way.
    EXPECT_FALSE(w.LoadData());
    w.StopRuntime();
    EXPECT_FALSE(w.IsLoading());
    EXPECT_FALSE(screen->IsTimed(&w));
    // Stopping keeps the line already loaded.
    EXPECT_EQ(Column(TRACE_FIELD_USER).size(), 1u);
    // The next run opens the database again.
    Run();
    // Three lines and not four: the restart begins with an empty list instead of adding to the
    // line left over.
    EXPECT_EQ(Column(TRACE_FIELD_USER).size(), 3u);
}

}  // namespace
