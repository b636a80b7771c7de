// The data-logger window: its SELECT from a table of filters (both engines),
// the rows of a logger table read one per service against sqlite3's answer
// on the same file, the in-memory database, the logger's columns and their
// map, refused and failing reads, rows of a server's reply, and the
// settings through XML, the compiled record and copies.
#include "platform/platform.h"

#include "runtime/shell/dialogs/DBFilter.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/drawing/ControlTestSupport.h"
#include "tests/runtime/drawing/datawnd/DLRWndTestSupport.h"
#include "tests/runtime/drawing/viewers/ScriptedStation.h"

#include <gtest/gtest.h>

using namespace dlrwndtest;
using controltest::LoadBinary;
using controltest::SaveBinary;
using trendtest::Time;

namespace {

// The captions in the order the operator sees them. A display column is first turned into its
// sub-item, since moving a column changes its place but not its sub-item number. Without a control
// the list is empty.
std::vector<std::string> Shown(CDrawDLRWnd& w) {
    std::vector<std::string> out;
    CReportCtrl* c = w.GetControl();
    for (int col = 0; c && col < c->GetColumnCount(); ++col)
        out.push_back(c->GetSubItem(c->GetColumnSubItem(col)).caption.ToUtf8());
    return out;
}

// Everything after the first cell of a listed row.
std::string AfterTime(const std::string& row) { return row.substr(row.find('|') + 1); }

// Adds nothing to the shared fixture, whose logger table, windows, screen and DBMS page the cases
// below use.
class DLRWnd : public DLRWndFixture {};

}  // namespace

// ---- the statement ---------------------------------------------------------------------------

TEST_F(DLRWnd, TheQueryOfTheFilter) {
    // BuildQuery is static and gets the logger and the filters as arguments, so the text is
    // checked without a window or a read.
    CReport& file = *MakeLogger(false);
    const COleDateTime none, from(2010, 1, 2, 8, 30, 0), to(2010, 1, 3, 0, 0, 0);
    // A date can be valid and still be 0; the test marks it so explicitly to show that the value 0
    // alone means no bound.
    COleDateTime zero(0.0);
    zero.SetStatus(COleDateTime::valid);
    struct Case {
        const char* what;
        bool inMemory;
        const char16_t* user;
        COleDateTime from, to;
        const char16_t* sort;
        // Picks the column the date bounds apply to: TimeCol when true, LocalCol when false. The
        // bound's number is the same for both.
        bool onTimeColumn;
        const char16_t* expected;
    };
    // 2010-01-02 08:30 is day 40180.3541666667 as an OLE date. Less 2, and less half a millisecond
    // (0.0000000058 day), it gives the 40178.3541666609 expected for a file. The lower bound
    // includes its moment, the upper one does not. A sort name is looked up among the columns and
    // written as the table spells it, so lvl_quality becomes [Lvl_Quality], and text that matches
    // no column falls back to TimeCol. The comparison is literal, down to the double space before
    // UserCol.
    const Case cases[] = {
        {"no filter", false, u"", none, none, u"", false, u"SELECT * FROM Line ORDER BY TimeCol DESC"},
        {"from on a file: day number - 2", false, u"", from, none, u"", false,
         u"SELECT * FROM Line WHERE LocalCol >= 40178.3541666609 ORDER BY TimeCol DESC"},
        {"from in memory: the date text", true, u"", from, none, u"", false,
         u"SELECT * FROM Line WHERE LocalCol >= '2010/01/02 08:30:00' ORDER BY TimeCol DESC"},
        {"user, from, to in order; a quote is doubled", false, u"O'Neil", from, to, u"", true,
         u"SELECT * FROM Line WHERE  UserCol='O''Neil' AND TimeCol >= 40178.3541666609 AND TimeCol < 40178.9999999942"
         u" ORDER BY TimeCol DESC"},
        {"a valid date 0 is no bound", false, u"", zero, zero, u"", false, u"SELECT * FROM Line ORDER BY TimeCol DESC"},
        {"a column of the table, any case", false, u"", none, none, u"lvl_quality", false,
         u"SELECT * FROM Line ORDER BY [Lvl_Quality] DESC"},
        {"a bracketed column", false, u"", none, none, u"[Amount]", false,
         u"SELECT * FROM Line ORDER BY [Amount] DESC"},
        {"the reason column", false, u"", none, none, u"ReasonCol", false,
         u"SELECT * FROM Line ORDER BY [ReasonCol] DESC"},
        {"any other text sorts by time", false, u"", none, none, u"Amount; DROP TABLE Line", false,
         u"SELECT * FROM Line ORDER BY TimeCol DESC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case on the one shared logger; it decides between a day number and a
        // date text for the bounds.
        file.UseRoDuvariDI = c.inMemory;
        EXPECT_EQ(CDrawDLRWnd::BuildQuery(file, c.user, c.from, c.to, c.sort, c.onTimeColumn).ToUtf8(),
                  CString(c.expected).ToUtf8());
    }
}

// ---- rows of a logger table ------------------------------------------------------------------

TEST_F(DLRWnd, TheNewestRowsUpToMaxCountAsSqliteReadsThem) {
    // Ten rows a minute apart, of which the limit of 3 must leave 10:09, 10:08 and 10:07, newest
    // first. The last row alone has 5 milliseconds, so .005 and .000 both appear.
    CReport& r = *MakeLogger(false);
    for (WORD i = 0; i < 10; ++i)
        AddRow(r, Time(2010, 1, 1, 10, i, 0, i == 9 ? 5 : 0), i + 0.5, i, i % 2 ? u"Bad" : u"Good");
    CDrawDLRWnd& w = MakeWindow();
    w.MaxCount = 3;
    w.IncludeMilliseconds = true;
    ASSERT_TRUE(w.StartRuntime(TRUE));
    // The window stands on the screen's timer while rows are outstanding and leaves it when the
    // read ends, so an idle window costs no service.
    EXPECT_TRUE(view->IsTimed(&w));
    EXPECT_EQ(Serve(w), 3);
    EXPECT_FALSE(view->IsTimed(&w));
    const std::vector<std::string> rows = Listed(w);
    ASSERT_EQ(rows.size(), 3u);
    // Local time with the milliseconds, user, reason, then the logger's
    // columns with the quality after its value.
    EXPECT_EQ(rows[0].substr(0, rows[0].find('|')), "1/1/2010 10:09:00 AM.005");
    EXPECT_EQ(rows[2].substr(0, rows[2].find('|')), "1/1/2010 10:07:00 AM.000");
    // The time is left out of the comparison because the window formats it; the remaining cells
    // must be the text sqlite3 gives for the same rows.
    const std::vector<std::string> oracle =
        SqliteRows(u"SELECT UserCol, ReasonCol, Lvl, Lvl_Quality, Amount FROM Line ORDER BY TimeCol DESC LIMIT 3");
    ASSERT_EQ(oracle.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(AfterTime(rows[i]), oracle[i]);
}

// Amounts run 10, 9, 8, 7, 6, 5 over minutes 0 to 5. O'Neil gets minutes 1, 3 and 5, and the bound
// 10:02 leaves 3 and 5. Sorted by amount they list as 7, 5, the reverse of newest first, so a sort
// that was ignored would show.
TEST_F(DLRWnd, TheFilterReachesTheTableAsSqliteFiltersIt) {
    CReport& r = *MakeLogger(false);
    for (WORD i = 0; i < 6; ++i) AddRow(r, Time(2010, 1, 1, 10, i, 0), i, 10 - i);
    Exec(r, u"UPDATE Line SET UserCol='O''Neil' WHERE Amount IN (9, 7, 5)");
    CDrawDLRWnd& w = MakeWindow();
    w.FilterUser = u"O'Neil";
    w.FilterFromDate = COleDateTime(2010, 1, 1, 10, 2, 0);
    w.SortBy = u"amount";
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Serve(w);
    std::vector<std::string> listed;
    for (const std::string& row : Listed(w)) listed.push_back(AfterTime(row));
    // The window's own statement, cut before its ORDER BY and wrapped, gives sqlite3 the same
    // filter, while the sort is written out independently. The time is again kept out of the
    // comparison.
    const CString sql = CDrawDLRWnd::BuildQuery(r, w.FilterUser, w.FilterFromDate, w.FilterToDate, w.SortBy, false);
    const std::vector<std::string> oracle = SqliteRows(u"SELECT UserCol, ReasonCol, Lvl, Lvl_Quality, Amount FROM (" +
                                                       sql.Left(sql.Find(u" ORDER BY")) + u") ORDER BY Amount DESC");
    EXPECT_EQ(listed, oracle);
    EXPECT_EQ(oracle.size(), 2u);  // two of O'Neil's three rows are after the bound

    // A name that closes the literal is only a name.
    w.FilterUser = u"x' OR '1'='1";
    // Undoubled quotes would turn the condition into one that holds for the four rows from 10:02
    // on; as a plain name it matches none. The statement is valid, so LoadData succeeds and the
    // list is just empty.
    ASSERT_TRUE(w.LoadData());
    EXPECT_EQ(Serve(w), 0);
}

// The filter dialog offers the logger's columns to sort by (the fixed ones,
// then each column with its quality, time-stamp and update-count columns);
// OK takes user, dates and sort, drops a script's query and reads anew; a
// served copy only tells its client.
namespace {
// Globals, because the runner is set as a plain function and has no other way to hand back what it
// saw.
std::vector<CString> g_sorts;
int g_filterRuns = 0;
// Takes the dialog's place: notes the sort choices offered, fills in the fields as an operator
// would, and answers OK.
INT_PTR ChooseAmountOfOp(CDBFilter& d) {
    ++g_filterRuns;
    g_sorts = d.m_sortByChoices;
    d.m_strUser = u"Op";
    d.m_strSortBy = u"Amount";
    d.m_fromDate = COleDateTime(2010, 1, 1, 10, 3, 0);
    return IDOK;
}
}  // namespace

// The choice of Op from 10:03 on leaves minutes 3, 4 and 5 with amounts 7, 6 and 5, so the first
// row by amount is the one with 7.
TEST_F(DLRWnd, TheFilterDialogTakesTheOperatorsFilter) {
    CReport& r = *MakeLogger(false);
    for (WORD i = 0; i < 6; ++i) AddRow(r, Time(2010, 1, 1, 10, i, 0), i, 10 - i);
    CDrawDLRWnd& w = MakeWindow();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    EXPECT_EQ(Serve(w), 6);
    // Put in place so that the check for an empty Query after OK has something to clear; a query
    // that stayed would go on hiding the operator's filter.
    w.Query = u"SELECT * FROM Line";
    g_filterRuns = 0;
    CLogWindowBase::SetFilterDialogRunner(ChooseAmountOfOp);
    w.ShowFilterDialog();
    EXPECT_EQ(g_sorts, (std::vector<CString>{u"TimeCol", u"LocalCol", u"MSecCol", u"ReasonCol", u"UserCol", u"Lvl",
                                             u"Lvl_Quality", u"Amount"}));
    EXPECT_TRUE(w.Query.IsEmpty());
    EXPECT_EQ(w.SortBy, u"Amount");
    EXPECT_EQ(Serve(w), 3);
    EXPECT_EQ(AfterTime(Listed(w).front()), "Op|Time|3|Good|7");
    // On a served copy the dialog must not open at this station, so the run counter stays at 1.
    view->clientCopy = true;
    w.ShowFilterDialog();
    view->clientCopy = false;
    EXPECT_EQ(g_filterRuns, 1);
    // The runner is shared by the log windows, so it is taken out again before the next test.
    CLogWindowBase::SetFilterDialogRunner(nullptr);
}

// The date bound is a text here instead of a day number. From 8:01 it leaves minutes 1, 2 and 3,
// and the newest row has level 3 * 2.0 = 6 and amount 3.
TEST_F(DLRWnd, RowsOfTheInMemoryDatabase) {
    CReport& r = *MakeLogger(true);
    for (WORD i = 0; i < 4; ++i) AddRow(r, Time(2011, 3, 4, 8, i, 0), i * 2.0, i);
    CDrawDLRWnd& w = MakeWindow();
    w.FilterFromDate = COleDateTime(2011, 3, 4, 8, 1, 0);
    ASSERT_TRUE(w.StartRuntime(TRUE));
    EXPECT_EQ(Serve(w), 3);
    const std::vector<std::string> rows = Listed(w);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[0].find(" 8:03:00"), std::string::npos) << rows[0];
    EXPECT_EQ(AfterTime(rows[0]), "Op|Time|6|Good|3");
    EXPECT_EQ(AfterTime(rows[2]), "Op|Time|2|Good|1");
}

TEST_F(DLRWnd, ValuesTakeTheirVariablesFormatAndStringReferencesStay) {
    CReport& r = *MakeLogger(false);
    AddRow(r, Time(2010, 1, 1, 10, 0, 0), 2.25, 7);
    // The format belongs to the variable behind the Lvl column and is set before the window starts
    // reading.
    m_db->db->FindVariable(u"Level")->DefaultFormat = u"x.x";
    CDrawDLRWnd& w = MakeWindow();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    ASSERT_EQ(Serve(w), 1);
    // The logger's columns begin at DLR_FIELD_COUNT: Lvl, its quality, then Amount at + 2. 2.25 is
    // exact in binary, so 2.3 also shows that a half is rounded up and not to the even digit.
    EXPECT_EQ(w.GetControl()->GetItemText(0, DLR_FIELD_COUNT), u"2.3");
    EXPECT_EQ(w.GetControl()->GetItemText(0, DLR_FIELD_COUNT + 2), u"7");
}

// ---- the logger's columns --------------------------------------------------------------------

TEST_F(DLRWnd, TheLoggersColumnsFollowTheFixedOnes) {
    MakeLogger(false);
    CDrawDLRWnd& w = MakeWindow();
    // Without the map the columns keep their natural order. Six sub-items exist but five captions
    // show, as the reason column is hidden by default.
    w.UseMapPositions = false;
    ASSERT_TRUE(w.StartRuntime(TRUE));
    CReportCtrl& c = *w.GetControl();
    ASSERT_EQ(c.GetSubItemCount(), DLR_FIELD_COUNT + 3);
    EXPECT_EQ(Shown(w), (std::vector<std::string>{"Event Time", "User", "Lvl", "Lvl_Quality", "Amount"}));

    // Placed by the map: Amount first, the others not listed are hidden.
    w.MapPos.Set(u"Amount", 0);
    w.MapWidth.Set(u"Amount", 77);
    w.UseMapPositions = true;
    w.ApplyColumnSettings();
    EXPECT_EQ(Shown(w), (std::vector<std::string>{"Amount", "Event Time", "User"}));
    // The width is found under the sub-item number, which stays DLR_FIELD_COUNT + 2 although
    // Amount is now shown first.
    EXPECT_EQ(c.GetSubItem(DLR_FIELD_COUNT + 2).width, 77);

    // Naming a logger again shows its columns in their natural order.
    w.SetDataLogger(u"Line");
    EXPECT_EQ(w.GetFoundLogger(), nullptr);
    w.ApplyColumnSettings();
    EXPECT_EQ(Shown(w), (std::vector<std::string>{"Event Time", "User", "Lvl", "Lvl_Quality", "Amount"}));

    // A logger that does not exist leaves the three fixed fields.
    w.SetDataLogger(u"Nope");
    w.ApplyColumnSettings();
    // The sub-items of the earlier logger have to go too, or the list would keep columns that no
    // longer belong to a table.
    EXPECT_EQ(c.GetSubItemCount(), DLR_FIELD_COUNT);
    EXPECT_FALSE(w.LoadData());
}

// ---- refused and failing reads ---------------------------------------------------------------

TEST_F(DLRWnd, AScriptsQueryReadsOnlyThisLoggersTable) {
    // Amounts 0, 1 and 2, so the first query finds two rows and the one on the reason finds all
    // three.
    CReport& r = *MakeLogger(false);
    for (WORD i = 0; i < 3; ++i) AddRow(r, Time(2010, 1, 1, 10, i, 0), i, i);
    CDrawDLRWnd& w = MakeWindow();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Serve(w);
    struct Case {
        const char16_t* query;
        int rows;  // -1: refused
    };
    const Case cases[] = {
        {u"SELECT * FROM Line WHERE Amount >= 1 ORDER BY TimeCol DESC", 2},
        {u"SELECT * FROM Line WHERE ReasonCol = 'Time'", 3},
        {u"DELETE FROM Line", -1},
        {u"SELECT * FROM Line; DROP TABLE Line", -1},
        {u"SELECT * FROM sqlite_master", -1},
        {u"SELECT * FROM Line WHERE Amount = 1 -- comment", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.query).ToUtf8());
        // Emptied for each query, so that the one line expected after a refusal belongs to this
        // query and not to an earlier one.
        dbmsPage->lines.clear();
        w.Query = c.query;
        EXPECT_EQ(w.LoadData(), c.rows >= 0);
        if (c.rows >= 0) {
            EXPECT_EQ(Serve(w), c.rows);
            continue;
        }
        // A refusal clears the list as well: the rows of the query before it must not pass for the
        // answer to this one.
        EXPECT_EQ(w.GetControl()->GetItemCount(), 0);
        ASSERT_EQ(DbmsLines().size(), 1u);
        EXPECT_NE(DbmsLines()[0].find("is refused"), std::string::npos) << DbmsLines()[0];
    }
    // Counted past the window, directly in the file: neither the DELETE nor the DROP TABLE was
    // carried out.
    EXPECT_EQ(SqliteRows(u"SELECT count(*) FROM Line"), (std::vector<std::string>{"3"}));
}

// Two ways a read may not start: one is already running, or the statement fails. In both the
// window must be able to read again afterwards.
TEST_F(DLRWnd, AFailingStatementIsLoggedAndTheNextRefreshTriesAgain) {
    CReport& r = *MakeLogger(false);
    AddRow(r, Time(2010, 1, 1, 10, 0, 0), 1, 1);
    CDrawDLRWnd& w = MakeWindow();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    ASSERT_EQ(Serve(w), 1);

    // A second refresh while rows arrive is refused and keeps the list.
    AddRow(r, Time(2010, 1, 1, 10, 1, 0), 2, 2);
    ASSERT_TRUE(w.LoadData());
    // One step brings one row, so the read is halfway when the second LoadData arrives. It is
    // turned down without disturbing the first, which then finishes with both rows.
    w.LoadStep();
    EXPECT_FALSE(w.LoadData());
    EXPECT_EQ(w.GetControl()->GetItemCount(), 1);
    EXPECT_EQ(Serve(w), 2);

    // With the table renamed the logger's definition still names Line, so the SELECT itself fails.
    // The window must then neither count as loading nor stay on the timer.
    Exec(r, u"ALTER TABLE Line RENAME TO Gone");
    dbmsPage->lines.clear();
    EXPECT_FALSE(w.LoadData());
    EXPECT_FALSE(w.IsLoading());
    EXPECT_FALSE(view->IsTimed(&w));
    ASSERT_EQ(DbmsLines().size(), 1u) << ::testing::PrintToString(DbmsLines());
    EXPECT_NE(DbmsLines()[0].find("\n\n"), std::string::npos) << DbmsLines()[0];
    EXPECT_EQ(dbmsPage->lines[0].colour, LOG_COLOUR_ALARM);

    // The table is back under its name, and the same window reads it without a restart.
    Exec(r, u"ALTER TABLE Gone RENAME TO Line");
    ASSERT_TRUE(w.LoadData());
    EXPECT_EQ(Serve(w), 2);
}

TEST_F(DLRWnd, AFileThatCannotOpenIsLogged) {
    CReport& r = *MakeLogger(false);
    // A folder that does not exist makes the open fail. The message shows the path as it was
    // tried, with a leading backslash and the .sdf ending added to the DSN.
    r.DSN = u"nofolder\\deeper\\dlr";
    CDrawDLRWnd& w = MakeWindow();
    dbmsPage->lines.clear();
    EXPECT_FALSE(w.LoadData());
    ASSERT_FALSE(DbmsLines().empty());
    EXPECT_EQ(DbmsLines().back(), "Cannot open DBMS DSN=\\nofolder\\deeper\\dlr.sdf");
    EXPECT_EQ(dbmsPage->lines.back().colour, LOG_COLOUR_ALARM);
    EXPECT_FALSE(w.IsLoading());
}

// ---- another station's rows ------------------------------------------------------------------

TEST_F(DLRWnd, RowsOfAServersReply) {
    MakeLogger(false);
    CDrawDLRWnd& w = MakeWindow();
    w.IncludeMilliseconds = true;
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Serve(w);
    // Universal time moved to the station's zone; a row with fewer values
    // than columns leaves the rest empty.
    w.AddRecordRow(u"2010-01-01 09:00:00\x01"
                   u"5\x01"
                   u"Bob\x01"
                   u"$(x)\x01"
                   u"1.5\x01"
                   u"Good");
    w.AddRecordRow(u"2010-01-01 08:00:00\x01"
                   u"0\x01"
                   u"Ann\x01"
                   u"Time");
    // 09:00:00 with 5 milliseconds becomes 10:00:00.005 one zone further east. The second row has
    // four values, so its last three cells are empty, and the text $(x) is shown as it came.
    EXPECT_EQ(Listed(w), (std::vector<std::string>{"2010-01-01 10:00:00.005|Bob|$(x)|1.5|Good|",
                                                   "2010-01-01 09:00:00.000|Ann|Time|||"}));
    w.FilterUser = u"Bob";
    w.FilterFromDate = COleDateTime(2010, 1, 2, 0, 0, 0);
    w.SortBy = u"Amount";
    // Logger, user, from, to and sort, parted by bars. The date goes as its plain day number,
    // 40180 for 2010-01-02, without the shift of 2 used in a file's statement; an unset bound is
    // 0.
    EXPECT_EQ(w.BuildRowsRequestText(), u"Line|Bob|40180.000000|0.000000|Amount");
}

// The whole way of a remote read: log-on, request for rows, reply, list. The script plays the
// server and keeps what was sent to it.
TEST_F(DLRWnd, AServersRowsThroughItsChannel) {
    using namespace scriptedstation;
    MakeLogger(false);  // the local definition gives the columns
    Script script;
    // The channels reach the script through this global pointer to a local variable, so it must be
    // cleared before the test returns.
    g_script = &script;
    SetViewerStationChannelFactory(MakeChannel);
    // LogOnOr answers the log-on itself and passes any other request to the inner function. In the
    // reply \x02 ends one row and starts the next.
    script.answer = [](const Sent& s) {
        return LogOnOr(s, [](const Sent&) {
            return Reply(1, u"2010-01-01 09:00:00\x01"
                            u"0\x01"
                            u"Bob\x01"
                            u"Time\x01"
                            u"1.5\x01"
                            u"Good\x01"
                            u"3\x02"
                            u"2010-01-01 08:00:00\x01"
                            u"0\x01"
                            u"Ann\x01"
                            u"Time\x01"
                            u"0.5\x01"
                            u"Bad\x01"
                            u"1");
        });
    };
    CDrawDLRWnd& w = MakeWindow();
    w.NetworkServer = u"Main";
    w.MaxCount = 40;
    w.FilterUser = u"Bob";
    ASSERT_TRUE(w.StartRuntime(TRUE));
    EXPECT_EQ(w.GetControl()->GetItemText(0, DLR_FIELD_TIME), u"Connecting to the server...");
    // Each call is one turn of the timer. The bound of 500 lets a read that never ends fail the
    // checks instead of hanging.
    for (int i = 0; i < 500 && w.IsLoading(); ++i) w.OnVariableValueChanged(nullptr);
    EXPECT_FALSE(view->IsTimed(&w));
    ASSERT_EQ(CountCode(script, VIEWERNET_DLR_ROWS), 1);
    // Entry 0 is the log-on, so the request for rows is the second message sent.
    const Sent& rows = script.sent[1];
    EXPECT_EQ(rows.param1, 40u);
    EXPECT_EQ(rows.param2, 7u);
    // No dates and no sort are set: the dates go as 0 and the text ends with an empty last field.
    EXPECT_EQ(rows.text, u"Line|Bob|0.000000|0.000000|");
    // Universal times shown in the station's zone, one hour east.
    EXPECT_EQ(Listed(w), (std::vector<std::string>{"2010-01-01 10:00:00|Bob|Time|1.5|Good|3",
                                                   "2010-01-01 09:00:00|Ann|Time|0.5|Bad|1"}));
    // The windows go first, while the factory and the script their channels use are still there.
    windows.clear();
    SetViewerStationChannelFactory(nullptr);
    g_script = nullptr;
}

// A server that stops answering: the window shows the failure, says it
// once however often it asks again, and lists the rows by itself once the
// server answers, without Refresh. The window opened while the server is
// away, and Refresh (F5) pressed while it is away, come back alike.
TEST_F(DLRWnd, AServerThatStopsAnsweringIsSaidOnceAndTheRowsComeBackByThemselves) {
    using namespace scriptedstation;
    MakeLogger(false);
    Script script;
    g_script = &script;
    SetViewerStationChannelFactory(MakeChannel);
    // While gone is true the log-on too gets this outcome, so the server is wholly out of reach
    // and not just refusing rows.
    Outcome away = TimedOut();
    bool gone = true;
    script.answer = [&](const Sent& s) {
        if (gone) return away;
        return LogOnOr(s, [](const Sent&) {
            return Reply(1, u"2010-01-01 09:00:00\x01"
                            u"0\x01"
                            u"Bob\x01"
                            u"Time\x01"
                            u"1.5\x01"
                            u"Good\x01"
                            u"3");
        });
    };
    // Collects the lines of the network client page, where the failure has to appear a single
    // time.
    logwndtest::DbmsPage netPage(IDS_PAGE_NET_CLIENT);
    CDrawDLRWnd& w = MakeWindow();
    w.NetworkServer = u"Main";
    // Serves the window as a screen would, solely while it is on the timer. A window that took
    // itself off would no longer ask, and the waits below would run out.
    const auto tick = [&] {
        if (view->IsTimed(&w)) w.OnVariableValueChanged(nullptr);
    };
    const auto first = [&] { return w.GetControl()->GetItemText(0, DLR_FIELD_TIME).ToUtf8(); };
    const std::vector<std::string> rows{"2010-01-01 10:00:00|Bob|Time|1.5|Good|3"};
    struct Case {
        const char* name;
        Outcome outcome;
        const char* shown;
    } cases[] = {
        {"time-out at the start", TimedOut(), "Timeout connecting to the server 'Main'"},
        {"refused on F5", TransportError(10061), "The server 'Main' does not answer (transport error 10061)"},
    };
    // Both cases use the same window: the first starts it with the server away, the second presses
    // F5 in the running window after the rows have come back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        away = c.outcome;
        gone = true;
        netPage.lines.clear();
        if (!w.Running) {
            ASSERT_TRUE(w.StartRuntime(TRUE));
        } else {
            // The key is meant for the window that has the focus, so the focus is given before F5.
            w.HasFocus = 1;
            ASSERT_TRUE(w.OnKeyDown(VK_F5, 1, 0));
        }
        // Waits in real time, as the failure comes after several turns; up to 10 seconds are
        // allowed.
        ASSERT_TRUE(testutil::WaitUntil(
            [&] {
                tick();
                return Listed(w).size() == 1 && first() == c.shown;
            },
            10000))
            << first();
        // Still away: the window asks again, twice, and keeps the failure
        // shown; the page has it once.
        for (int again = 0; again < 2; ++again) {
            // A higher number of log-ons proves a new attempt, and the end of loading that the
            // attempt has failed. Just looking at the text could pass without any new attempt.
            const int logOns = CountCode(script, VIEWERNET_LOGON);
            ASSERT_TRUE(testutil::WaitUntil(
                [&] {
                    tick();
                    return CountCode(script, VIEWERNET_LOGON) > logOns && !w.IsLoading();
                },
                10000));
            EXPECT_EQ(first(), c.shown);
        }
        // One line after at least three failed attempts. The page was emptied at the start of the
        // case, so the second failure has to be reported afresh after the recovery.
        ASSERT_EQ(netPage.lines.size(), 1u);
        EXPECT_EQ(CString(netPage.lines[0].text).ToUtf8(), c.shown);
        // Nothing but the server changes here; neither Refresh nor a restart helps the window to
        // its rows.
        gone = false;
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                tick();
                return Listed(w) == rows;
            },
            10000))
            << first();
        EXPECT_FALSE(view->IsTimed(&w)) << "nothing more is asked";
        // The recovery itself adds no line.
        EXPECT_EQ(netPage.lines.size(), 1u);
    }
    w.StopRuntime();
    windows.clear();
    SetViewerStationChannelFactory(nullptr);
    g_script = nullptr;
}

// A server that refuses the data request: a refusal that may pass (a
// session it does not know, a request it left unhandled) is shown, said
// once, and asked again after the pause with a new log-on, so the rows come
// back by themselves; one that stays (a request it does not serve, a
// banned station) is shown and said once and nothing more is asked until
// Refresh.
TEST_F(DLRWnd, ARefusalThatMayPassIsAskedAgainAndOneThatStaysIsSaidOnce) {
    using namespace scriptedstation;
    MakeLogger(false);
    Script script;
    g_script = &script;
    SetViewerStationChannelFactory(MakeChannel);
    UINT refusal = 2;
    // Counts down with each refused request for rows; at 0 the script answers with the row.
    // Log-ons are accepted throughout.
    int refusals = 0;
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent&) {
            if (refusals > 0) {
                --refusals;
                return Reply(refusal);
            }
            return Reply(1, u"2010-01-01 09:00:00\x01"
                            u"0\x01"
                            u"Bob\x01"
                            u"Time\x01"
                            u"1.5\x01"
                            u"Good\x01"
                            u"3");
        });
    };
    logwndtest::DbmsPage netPage(IDS_PAGE_NET_CLIENT);
    const std::vector<std::string> rows{"2010-01-01 10:00:00|Bob|Time|1.5|Good|3"};
    // The answers 2 and 0 are taken as passing, 3 and 101 as lasting.
    struct Case {
        UINT result;
        bool passes;
    } cases[] = {{2, true}, {0, true}, {3, false}, {101, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        refusal = c.result;
        // Two refusals let the third request succeed. 100 is more than the case ever asks for, so
        // there the refusal lasts.
        refusals = c.passes ? 2 : 100;
        netPage.lines.clear();
        // The log-ons and requests are counted per case, so the record starts empty. The old
        // window is dropped before the new one is made, and its reference ends with the loop's
        // turn.
        script.sent.clear();
        windows.clear();
        CDrawDLRWnd& w = MakeWindow();
        w.NetworkServer = u"Main";
        const auto tick = [&] {
            if (view->IsTimed(&w)) w.OnVariableValueChanged(nullptr);
        };
        const std::string shown =
            "The server 'Main' refused the data request (answer " + std::to_string(c.result) + ")";
        ASSERT_TRUE(w.StartRuntime(TRUE));
        // Stops at the first refusal, before a second request can go out, so the text checked next
        // is the one after a single try.
        ASSERT_TRUE(testutil::WaitUntil(
            [&] {
                tick();
                return !w.IsLoading() && CountCode(script, VIEWERNET_DLR_ROWS) == 1;
            },
            10000));
        EXPECT_EQ(w.GetControl()->GetItemText(0, DLR_FIELD_TIME).ToUtf8(), shown);
        if (c.passes) {
            EXPECT_TRUE(testutil::WaitUntil(
                [&] {
                    tick();
                    return Listed(w) == rows;
                },
                15000))
                << w.GetControl()->GetItemText(0, DLR_FIELD_TIME).ToUtf8();
            // Each try logs on anew: the refused session is not kept.
            EXPECT_EQ(CountCode(script, VIEWERNET_DLR_ROWS), 3);
            EXPECT_EQ(CountCode(script, VIEWERNET_LOGON), 3);
            EXPECT_FALSE(view->IsTimed(&w));
        } else {
            // Off the timer the tick does nothing, so 200 of them must leave the count of requests
            // at 1.
            for (int i = 0; i < 200; ++i) tick();
            EXPECT_FALSE(view->IsTimed(&w));
            EXPECT_EQ(CountCode(script, VIEWERNET_DLR_ROWS), 1);
            // Refresh asks again (on the kept session, then once on a new
            // one); refused again, it is not said again.
            ASSERT_TRUE(w.LoadData());
            for (int i = 0; i < 200 && w.IsLoading(); ++i) tick();
            EXPECT_EQ(CountCode(script, VIEWERNET_DLR_ROWS), 3);
            EXPECT_FALSE(view->IsTimed(&w));
            EXPECT_EQ(w.GetControl()->GetItemText(0, DLR_FIELD_TIME).ToUtf8(), shown);
        }
        // One line for the whole case, be it two refusals before the rows or three in a row.
        ASSERT_EQ(netPage.lines.size(), 1u);
        EXPECT_EQ(CString(netPage.lines[0].text).ToUtf8(), shown);
        w.StopRuntime();
    }
    windows.clear();
    SetViewerStationChannelFactory(nullptr);
    g_script = nullptr;
}

// ---- settings ----------------------------------------------------------------------------------

TEST_F(DLRWnd, DefaultsAndTheScreenFilesForms) {
    // Built directly with a rectangle, without the fixture's screen or a logger: defaults and
    // storage need no running window.
    CDrawDLRWnd w(RECT{10, 20, 410, 320});
    EXPECT_TRUE(w.Clickable);
    EXPECT_EQ(w.MaxCount, 1000u);
    EXPECT_EQ(w.Border, 4);
    EXPECT_EQ(w.Columns[DLR_FIELD_TIME].position, 0);
    EXPECT_EQ(w.Columns[DLR_FIELD_USER].position, 1);
    // Position -1 means hidden, so the reason column exists but does not show until a screen
    // places it.
    EXPECT_EQ(w.Columns[DLR_FIELD_REASON].position, -1);
    EXPECT_EQ(w.Columns[DLR_FIELD_REASON].width, -1);
    EXPECT_TRUE(w.AutoLayout && w.ShowControl);
    EXPECT_EQ(w.BarSize, 0);
    EXPECT_EQ(w.BarPos, CListWindowFrame::barBottom);
    EXPECT_EQ(w.GetStateImage(), 100);

    // Made by its type name; a file without style and Execution keeps
    // every default.
    const auto made =
        controltest::LoadXML(u"<obj kind=\"DLRWnd\"><type x=\"1\" y=\"2\" width=\"30\" height=\"40\"/></obj>");
    // The cast checks that the name DLRWnd leads to this class and not just to some drawing
    // object.
    auto* bare = dynamic_cast<CDrawDLRWnd*>(made.get());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->MaxCount, 1000u);
    EXPECT_EQ(bare->Columns[DLR_FIELD_USER].position, 1);
    EXPECT_FALSE(bare->UseMapPositions);

    w.DLR = u"Line";
    w.Project = u"Child";
    w.MaxCount = 25;
    w.NetworkServer = u"Main";
    w.BackupServer = u"Spare";
    // Caption, position, width. Like the other values set here it differs from the default, so a
    // field that was not stored would be noticed.
    w.Columns[DLR_FIELD_REASON] = {u"Why", 2, 90};
    w.IncludeMilliseconds = true;
    w.Buttons[LOGWND_BUTTON_FILTER].caption = u"Choose";
    w.MapPos.Set(u"Lvl", 3);
    w.MapPos.Set(u"Amount", 4);
    w.MapWidth.Set(u"Amount", 60);
    const CString xml = controltest::SaveXML(w, u"DLRWnd");
    // The three ways must agree on one set of checks. XML makes a new object from the type name;
    // the compiled record and the copy fill a default window instead, so r points to whichever was
    // used.
    for (const char* how : {"xml", "binary", "copy"}) {
        SCOPED_TRACE(how);
        std::unique_ptr<CDrawObj> loaded;
        CDrawDLRWnd other;
        if (std::string(how) == "xml")
            loaded = controltest::LoadXML(xml);
        else if (std::string(how) == "binary")
            LoadBinary(other, SaveBinary(w));
        else
            other.CopyFrom(w, nullptr);
        auto* r = loaded ? dynamic_cast<CDrawDLRWnd*>(loaded.get()) : &other;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->DLR, u"Line");
        EXPECT_EQ(r->Project, u"Child");
        EXPECT_EQ(r->MaxCount, 25u);
        EXPECT_EQ(r->BackupServer, u"Spare");
        EXPECT_EQ(r->Columns[DLR_FIELD_REASON].caption, u"Why");
        EXPECT_EQ(r->Columns[DLR_FIELD_REASON].position, 2);
        EXPECT_EQ(r->Columns[DLR_FIELD_REASON].width, 90);
        EXPECT_TRUE(r->IncludeMilliseconds);
        EXPECT_EQ(r->Buttons[LOGWND_BUTTON_FILTER].caption, u"Choose");
        EXPECT_EQ(r->MapPos.Entries, w.MapPos.Entries);
        EXPECT_EQ(r->MapWidth.Entries, w.MapWidth.Entries);
        // The test never sets this flag itself: with both positions and widths present it comes
        // out true.
        EXPECT_TRUE(r->UseMapPositions);
        // The right edge of the rectangle given at the top, to show that the base object's place
        // travels along with the window's settings.
        EXPECT_EQ(r->LogicalRect.right, 410);
    }

    // Positions without widths: the columns in their natural order.
    w.MapWidth.Clear();
    const auto fromXml = controltest::LoadXML(controltest::SaveXML(w, u"DLRWnd"));
    auto* r = dynamic_cast<CDrawDLRWnd*>(fromXml.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->MapPos.Entries.size(), 2u);
    EXPECT_FALSE(r->UseMapPositions);
    CDrawDLRWnd fromBinary;
    LoadBinary(fromBinary, SaveBinary(w));
    EXPECT_FALSE(fromBinary.UseMapPositions);
}
