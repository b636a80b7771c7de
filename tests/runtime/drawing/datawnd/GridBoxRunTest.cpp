// The grid box at run time: rows read from a SQLite file (written and read
// back with the sqlite3 library), the operator's edits, inserts and deletes
// committed as statements, statements that would touch rows nobody edited
// refused, a failure in the middle of a commit, the separated text file
// (read back with Python's csv module), the layout and the painted picture.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawGridBox.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/shell/gridctrl/GridCtrl.h"
#include "tests/common/Canvas.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"
#include "tests/common/Golden.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/SqlRows.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"
#include "tests/common/RuntimeFakes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using logwndtest::U8;

class GridBoxRun : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::make_unique<testutil::ScopedDataRoot>("gridbox");
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        GetGlobalData().m_strADOCEDataSourceExt = u".sdf";
        view = std::make_unique<logwndtest::ViewScreen>();
        view->dataPath = u"\\";
        dbms = std::make_unique<logwndtest::DbmsPage>();
        db = std::make_unique<logwndtest::SqliteFile>(*root, "Plant.sdf");
        db->Exec("CREATE TABLE Batch (Name TEXT, Qty INTEGER, Note TEXT)");
        db->Exec("INSERT INTO Batch VALUES ('Flour', 10, 'dry'), ('Water', 20, 'it''s wet'), ('Salt', 3, NULL)");
    }
    void TearDown() override {
        box.reset();
        db.reset();
        dbms.reset();
        view.reset();
        CoUninitialize();
        root.reset();
    }
    CDrawGridBox& Make(const char16_t* query = u"SELECT * FROM Batch") {
        box = std::make_unique<CDrawGridBox>(RECT{0, 0, 400, 240});
        box->SetScreen(view.get());
        box->DSN = u"Plant";
        box->Query = query;
        box->RecalcPosition(nullptr, FALSE);
        return *box;
    }
    // Started and every row read.
    CDrawGridBox& Loaded(const char16_t* query = u"SELECT * FROM Batch") {
        CDrawGridBox& g = Make(query);
        EXPECT_TRUE(g.StartRuntime(TRUE));
        Serve(g);
        return g;
    }
    static void Serve(CDrawGridBox& g) {
        for (int i = 0; g.IsLoading() && i < 100000; ++i) g.LoadNextRow();
    }
    static std::vector<std::string> Rows(CDrawGridBox& g) {
        std::vector<std::string> out;
        CGridCtrl* c = g.GetGrid();
        for (int r = 0; c && r < c->GetRowCount(); ++r) {
            std::string row;
            for (int col = 0; col < c->GetColumnCount(); ++col) row += (col ? "|" : "") + U8(c->GetItemText(r, col));
            out.push_back(row);
        }
        return out;
    }
    std::vector<std::string> Sqlite(const std::string& sql) {
        std::string error;
        auto rows = testutil::SqliteRows(db->db, sql, &error);
        EXPECT_EQ("", error) << sql;
        return rows;
    }
    // Edits a cell as the screen's text entry does.
    static void Edit(CDrawGridBox& g, int row, int col, const char16_t* text) {
        g.LastSelected = CCellID(row, col);
        g.FireTextChanged(text);
    }
    std::string Dbms() const {
        std::string all;
        for (const auto& l : dbms->lines) all += plat::ToUtf8(std::u16string_view(l.text)) + "\n";
        return all;
    }

    std::unique_ptr<testutil::ScopedDataRoot> root;
    std::unique_ptr<logwndtest::ViewScreen> view;
    std::unique_ptr<logwndtest::DbmsPage> dbms;
    std::unique_ptr<logwndtest::SqliteFile> db;
    std::unique_ptr<CDrawGridBox> box;
};

TEST_F(GridBoxRun, ReadsTheRowsSqliteHasOnePerCallWithLetteredColumns) {
    CDrawGridBox& g = Make(u"SELECT * FROM Batch ORDER BY Qty");
    ASSERT_TRUE(g.StartRuntime(TRUE));
    EXPECT_TRUE(g.IsLoading());
    EXPECT_TRUE(view->IsTimed(&g));
    EXPECT_TRUE(g.LoadNextRow());
    EXPECT_EQ(2, g.GetGrid()->GetRowCount()) << "one row a call";
    Serve(g);
    EXPECT_FALSE(view->IsTimed(&g));
    const std::vector<std::string> expected = {"      |B|C|D", "1|Salt|3|", "2|Flour|10|dry", "3|Water|20|it's wet"};
    EXPECT_EQ(expected, Rows(g));
    std::vector<std::string> fromSqlite = {"      |B|C|D"};
    int n = 0;
    for (const std::string& r : Sqlite("SELECT Name, Qty, ifnull(Note, '') FROM Batch ORDER BY Qty"))
        fromSqlite.push_back(std::to_string(++n) + "|" + r);
    EXPECT_EQ(fromSqlite, Rows(g));
    EXPECT_EQ("", Dbms()) << "the end of a row is no failure";
}

// The columns sized to their text grow with each row while the grid loads:
// a date longer than its heading shows whole from its row on, not cut at
// both ends until the load's end; at the first load and at a refresh.
TEST_F(GridBoxRun, ColumnsGrowWithTheRowsWhileTheGridLoads) {
    db->Exec("CREATE TABLE Log (LocalCol TEXT, Level INTEGER)");
    db->Exec("INSERT INTO Log VALUES ('12/19/2026 10:51:02 AM', 1), ('12/19/2026 10:51:01 AM', 2)");
    CDrawGridBox& g = Make(u"SELECT LocalCol, Level FROM Log");
    g.ColumnList.Add(u"LocalCol");
    g.ColumnList.Add(u"Level");
    for (const bool refresh : {false, true}) {
        SCOPED_TRACE(refresh ? "refresh" : "first load");
        ASSERT_TRUE(refresh ? g.Refresh() : g.StartRuntime(TRUE));
        CGridCtrl* grid = g.GetGrid();
        ASSERT_TRUE(grid);
        const int heading = grid->GetColumnWidth(1);
        ASSERT_TRUE(g.LoadNextRow());
        ASSERT_TRUE(g.IsLoading());
        const int loading = grid->GetColumnWidth(1);
        EXPECT_GT(loading, heading);
        Serve(g);
        EXPECT_EQ(grid->GetColumnWidth(1), loading) << "as wide as the end of the load makes it";
    }
}

TEST_F(GridBoxRun, ColumnListLongerThanTheResultIsADatabaseFailure) {
    CDrawGridBox& g = Make(u"SELECT Name, Qty FROM Batch");
    g.ColumnList.Add(u"Name");
    g.ColumnList.Add(u"Qty");
    g.ColumnList.Add(u"Extra");
    ASSERT_TRUE(g.StartRuntime(TRUE));
    Serve(g);
    EXPECT_EQ((std::vector<std::string>{"      |Name|Qty|Extra", "1|Flour|10|"}), Rows(g));
    EXPECT_NE(std::string::npos, Dbms().find("field 3")) << Dbms();
    EXPECT_FALSE(g.IsLoading());
}

TEST_F(GridBoxRun, TableNameOfTheQuery) {
    struct Case {
        const char16_t* query;
        const char* table;
    } cases[] = {
        {u"SELECT * from [My Table] WHERE x=1", "[My Table]"},
        {u"SELECT * FROM Batch ORDER BY Qty", "Batch"},
        {u"SELECT * FROM Batch", "Batch"},
        {u"SELECT * From Batch", ""},
        {u"SELECT * FROM [Open", "[Open"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.table, U8(CDrawGridBox::TableNameOf(c.query))) << U8(c.query);
}

// Each case acts on the loaded grid (rows keyed 1 Flour, 2 Water, 3 Salt)
// and commits; the table as sqlite3 reads it afterwards.
TEST_F(GridBoxRun, CommitsWhatTheOperatorChanged) {
    struct Case {
        const char* name;
        std::function<void(CDrawGridBox&)> act;
        std::vector<std::string> table;
    } cases[] = {
        {"edit twice, last text wins",
         [](CDrawGridBox& g) {
             Edit(g, 2, 2, u"25");
             Edit(g, 2, 2, u"30");
         },
         {"Flour|10|dry", "Salt|3|<null>", "Water|30|it's wet"}},
        {"quote inside a text",
         [](CDrawGridBox& g) { Edit(g, 1, 3, u"o'clock"); },
         {"Flour|10|o'clock", "Salt|3|<null>", "Water|20|it's wet"}},
        {"keywords inside a text",
         [](CDrawGridBox& g) { Edit(g, 2, 3, u"x where 1=1 or"); },
         {"Flour|10|dry", "Salt|3|<null>", "Water|20|x where 1=1 or"}},
        {"emptied cell becomes NULL",
         [](CDrawGridBox& g) { Edit(g, 1, 3, u""); },
         {"Flour|10|<null>", "Salt|3|<null>", "Water|20|it's wet"}},
        {"insert with two cells",
         [](CDrawGridBox& g) {
             g.InsertGridRow();
             Edit(g, 4, 1, u"Sugar");
             Edit(g, 4, 2, u"7");
         },
         {"Flour|10|dry", "Salt|3|<null>", "Sugar|7|<null>", "Water|20|it's wet"}},
        {"insert without typing writes nothing",
         [](CDrawGridBox& g) { g.InsertGridRow(); },
         {"Flour|10|dry", "Salt|3|<null>", "Water|20|it's wet"}},
        {"delete the focused row",
         [](CDrawGridBox& g) {
             g.GetGrid()->SetFocusCell(2, 1);
             g.DeleteGridRow();
         },
         {"Flour|10|dry", "Salt|3|<null>"}},
        {"an inserted row deleted again writes nothing",
         [](CDrawGridBox& g) {
             g.InsertGridRow();
             Edit(g, 4, 1, u"Sugar");
             g.GetGrid()->SetFocusCell(4, 1);
             g.DeleteGridRow();
         },
         {"Flour|10|dry", "Salt|3|<null>", "Water|20|it's wet"}},
        {"edited then deleted row is found by its first values",
         [](CDrawGridBox& g) {
             Edit(g, 3, 1, u"Pepper");
             g.GetGrid()->SetFocusCell(3, 1);
             g.DeleteGridRow();
         },
         {"Flour|10|dry", "Water|20|it's wet"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->Exec("DELETE FROM Batch");
        db->Exec("INSERT INTO Batch VALUES ('Flour', 10, 'dry'), ('Water', 20, 'it''s wet'), ('Salt', 3, NULL)");
        CDrawGridBox& g = Loaded();
        c.act(g);
        EXPECT_TRUE(g.CommitChanges()) << Dbms();
        EXPECT_TRUE(g.GetPendingCommits().empty());
        EXPECT_EQ(c.table, Sqlite("SELECT Name, Qty, ifnull(Note, '<null>') FROM Batch ORDER BY Name"));
        box.reset();
    }
}

TEST_F(GridBoxRun, AChangeThatWouldTouchDuplicatesIsRefusedAndKeptPending) {
    db->Exec("INSERT INTO Batch VALUES ('Flour', 10, 'dry')");
    CDrawGridBox& g = Loaded();
    Edit(g, 1, 2, u"11");
    EXPECT_FALSE(g.CommitChanges());
    EXPECT_EQ(1u, g.GetPendingCommits().count(u"1"));
    EXPECT_EQ((std::vector<std::string>{"10", "10"}), Sqlite("SELECT Qty FROM Batch WHERE Name='Flour'"));
    EXPECT_NE(std::string::npos, Dbms().find("would change 2 rows")) << Dbms();

    // A delete of one of the twins is refused the same way.
    g.GetGrid()->SetFocusCell(4, 1);
    g.DeleteGridRow();
    EXPECT_FALSE(g.CommitChanges());
    EXPECT_EQ(4u, static_cast<size_t>(db->Count("Batch")));
}

TEST_F(GridBoxRun, AChangeOfARowThatNoLongerMatchesIsRefusedAndKeptPending) {
    CDrawGridBox& g = Loaded();
    db->Exec("UPDATE Batch SET Qty = 12 WHERE Name = 'Salt'");
    Edit(g, 3, 2, u"4");
    EXPECT_FALSE(g.CommitChanges()) << "an update that changes nothing is no success";
    EXPECT_EQ(1u, g.GetPendingCommits().size());
    EXPECT_EQ((std::vector<std::string>{"12"}), Sqlite("SELECT Qty FROM Batch WHERE Name='Salt'"));
    EXPECT_NE(std::string::npos, Dbms().find("would change 0 rows")) << Dbms();
}

// Dates are stored as days since 1900-01-01, often with milliseconds the
// cell does not show: the row is found by its date, not one two days off.
TEST_F(GridBoxRun, ARowIsFoundByItsDateWithinTheShownSecond) {
    db->Exec("CREATE TABLE Shift (Day datetime, Qty INTEGER)");
    db->Exec("INSERT INTO Shift VALUES (julianday('2026-12-16 08:00:00.400') - julianday('1900-01-01'), 1), "
             "(julianday('2026-12-14 08:00:00.400') - julianday('1900-01-01'), 2)");
    CDrawGridBox& g = Loaded(u"SELECT * FROM Shift ORDER BY Day DESC");
    ASSERT_EQ(2, g.GetGrid()->GetRowCount() - 1);
    Edit(g, 1, 2, u"9");
    EXPECT_TRUE(g.CommitChanges()) << Dbms();
    EXPECT_EQ(
        (std::vector<std::string>{"2026-12-14 08:00:00.400|2", "2026-12-16 08:00:00.400|9"}),
        Sqlite("SELECT strftime('%Y-%m-%d %H:%M:%f', julianday('1900-01-01') + Day), Qty FROM Shift ORDER BY Day"));
    // A text that is no date is refused, not stored as the calendar's first
    // day; the cell shows the stored date again.
    const CString shown = g.GetGrid()->GetItemText(2, 1);
    Edit(g, 2, 1, u"tomorrow");
    EXPECT_FALSE(g.CommitChanges());
    EXPECT_NE(std::string::npos, Dbms().find("'tomorrow' is not a date for the column 'Day'")) << Dbms();
    EXPECT_EQ((std::vector<std::string>{"2026-12-14 08:00:00.400"}),
              Sqlite("SELECT strftime('%Y-%m-%d %H:%M:%f', julianday('1900-01-01') + Day) FROM Shift WHERE Qty=2"));
    EXPECT_EQ(U8(shown), U8(g.GetGrid()->GetItemText(2, 1)));
}

// The screen's entry ends as it does for every object, setting the text
// while the object is still marked as edited: a cell's entry keeps the title.
TEST_F(GridBoxRun, ACellsEntryLeavesTheTitle) {
    CDrawGridBox& g = Loaded();
    g.Text = u"Batches";
    g.LastSelected = CCellID(2, 2);
    g.Editing = 1;
    g.SetText(u"25");
    g.Editing = 0;
    g.FireTextChanged(u"25");
    EXPECT_EQ(CString(u"Batches"), g.Text);
    EXPECT_EQ(CString(u"25"), g.GetGrid()->GetItemText(2, 2));
    g.SetText(u"Lots");
    EXPECT_EQ(CString(u"Lots"), g.Text);
}

// The screen's in-place entry goes where GetInsideRect says. A chosen cell
// gives its rectangle inside the grid; after a Refresh, while the rows load
// and until a cell is chosen again, nothing: not the title strip, whose
// typed "999" no cell would take.
TEST_F(GridBoxRun, AnEntryOpensOnAChosenCellAndNeverOnTheTitle) {
    CDrawGridBox& g = Loaded();
    g.Text = u"Tank log";
    g.PromptPad = 0;
    g.RecalcLayout(TRUE);
    const RECT title = g.GetTitleRect();
    ASSERT_FALSE(IsRectEmpty(&title));
    const auto entry = [&] {
        g.Editing = 1;
        const RECT r = g.GetInsideRect();
        g.Editing = 0;
        return r;
    };
    g.GetGrid()->SetFocusCell(2, 2);
    RECT cell{};
    ASSERT_TRUE(g.GetGrid()->GetCellRect(2, 2, &cell));
    OffsetRect(&cell, g.GetGridRect().left, g.GetGridRect().top);
    const RECT chosen = entry();
    EXPECT_TRUE(EqualRect(&chosen, &cell));
    ASSERT_TRUE(g.Refresh());
    ASSERT_TRUE(g.IsLoading());
    RECT r = entry();
    EXPECT_TRUE(IsRectEmpty(&r)) << "while the rows load";
    Serve(g);
    r = entry();
    EXPECT_TRUE(IsRectEmpty(&r)) << "no cell chosen since the refresh";
    g.FireTextChanged(u"999");
    EXPECT_EQ(CString(u"Tank log"), g.Text);
    for (const std::string& row : Rows(g)) EXPECT_EQ(std::string::npos, row.find("999")) << row;
    g.GetGrid()->SetFocusCell(1, 1);
    r = entry();
    EXPECT_FALSE(IsRectEmpty(&r));
    // Not editing, the inside rectangle is the title's, for its text.
    const RECT inside = g.GetInsideRect();
    RECT common{};
    EXPECT_TRUE(IntersectRect(&common, &inside, &title));
}

// The alphanumeric pad as the operator meets it: opened on the cell's text
// (selected, so the first key replaces it) or on the key that opened it
// (which the next keys follow).
class CellPad : public testutil::PadEntry {
public:
    BOOL AlphaNumericEntry(CString& value, BOOL, BOOL, const char16_t*, UINT maxChars) override {
        return Answer(value, maxChars, keys);
    }
    BOOL AlphaNumericEntryTyped(CString& value, BOOL, const char16_t*, UINT maxChars) override {
        return Answer(value, maxChars, value + keys);
    }
    BOOL NumericEntry(double&, BOOL, const char16_t*, double*, double*, const char16_t*, BYTE) override {
        return FALSE;
    }
    BOOL Answer(CString& value, UINT maxChars, const CString& result) {
        ++opened;
        shown = value;
        limit = maxChars;
        value = result;
        return TRUE;
    }
    CString keys, shown;
    UINT limit = 0;
    int opened = 0;
};

TEST_F(GridBoxRun, ThePadEditsTheCellStartingWithTheKeyThatOpenedIt) {
    CellPad pad;
    InstallOperatorEntry(&pad);
    CDrawGridBox& g = Loaded();
    g.PromptPad = true;
    CGridCtrl& grid = *g.GetGrid();
    const struct {
        const char* what;
        UINT message;
        WPARAM key;
        const char16_t* keys;
        const char* shown;
        const char* cell;
    } cases[] = {
        {"a digit starts the text", WM_CHAR, '1', u"630", "1", "1630"},
        {"Return edits the cell's text", WM_KEYDOWN, VK_RETURN, u"7", "20", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        grid.SetItemText(2, 2, u"20");
        grid.SetFocusCell(2, 2);
        g.LastSelected = CCellID(2, 2);
        grid.SendMessage(c.message, c.key, 1);
        pad.keys = c.keys;
        // As the screen hands the edit over to an object with its own entry.
        g.BeginEdit(TRUE);
        EXPECT_EQ(c.shown, U8(pad.shown));
        EXPECT_EQ(1000u, pad.limit);
        EXPECT_EQ(c.cell, U8(grid.GetItemText(2, 2)));
    }
    // A read-only grid opens no pad.
    g.ReadOnly = true;
    pad.opened = 0;
    EXPECT_FALSE(g.OpenEntryPad());
    EXPECT_EQ(0, pad.opened);
    InstallOperatorEntry(nullptr);
}

TEST_F(GridBoxRun, AFailedStatementIsDroppedAndTheRestStayPending) {
    CDrawGridBox& g = Loaded();
    Edit(g, 1, 2, u"ten; DROP TABLE Batch");  // not a number for an integer column
    Edit(g, 2, 2, u"21");
    Edit(g, 3, 2, u"4");
    EXPECT_FALSE(g.CommitChanges());
    EXPECT_EQ(0u, g.GetPendingCommits().count(u"1")) << "the failed one is dropped";
    EXPECT_EQ(2u, g.GetPendingCommits().size()) << "those not reached wait";
    EXPECT_NE(std::string::npos, Dbms().find("is not a number")) << Dbms();
    EXPECT_EQ((std::vector<std::string>{"Flour|10", "Salt|3", "Water|20"}),
              Sqlite("SELECT Name, Qty FROM Batch ORDER BY Name"));
    // The refused cell shows what is stored, and a new edit of the row is
    // found by it.
    EXPECT_EQ("10", U8(g.GetGrid()->GetItemText(1, 2)));
    Edit(g, 1, 2, u"11");
    EXPECT_TRUE(g.CommitChanges()) << Dbms();
    EXPECT_EQ((std::vector<std::string>{"Flour|11", "Salt|4", "Water|21"}),
              Sqlite("SELECT Name, Qty FROM Batch ORDER BY Name"));
}

TEST_F(GridBoxRun, RefreshDropsPendingChangesWithAMessage) {
    logwndtest::DbmsPage system(IDS_PAGE_SYSTEM);
    CDrawGridBox& g = Loaded();
    Edit(g, 1, 2, u"99");
    ASSERT_EQ(1u, g.GetPendingCommits().size());
    EXPECT_TRUE(g.Refresh());
    Serve(g);
    EXPECT_TRUE(g.GetPendingCommits().empty());
    ASSERT_FALSE(system.lines.empty());
    EXPECT_NE(std::u16string::npos, system.lines.back().text.find(u"dropped"));
    EXPECT_TRUE(g.CommitChanges());
    EXPECT_EQ((std::vector<std::string>{"10"}), Sqlite("SELECT Qty FROM Batch WHERE Name='Flour'"));
}

// The operator's Refresh with cell changes not saved asks first: No keeps
// the changes and the rows; Yes refreshes and drops them.
TEST_F(GridBoxRun, TheOperatorsRefreshAsksBeforeDroppingChanges) {
    struct Answers : IMessageBox {
        int Show(const CString& text, UINT type, UINT) override {
            asked.push_back(U8(text));
            EXPECT_EQ(UINT(MB_YESNO), type & MB_TYPEMASK);
            return answer;
        }
        std::vector<std::string> asked;
        int answer = IDNO;
    } answers;
    InstallMessageBox(&answers);
    CDrawGridBox& g = Loaded();
    g.RunButton(GRIDBTN_REFRESH);  // nothing changed: no question
    Serve(g);
    EXPECT_TRUE(answers.asked.empty());
    Edit(g, 1, 2, u"99");
    g.RunButton(GRIDBTN_REFRESH);
    ASSERT_EQ(1u, answers.asked.size());
    EXPECT_NE(std::string::npos, answers.asked[0].find("not saved")) << answers.asked[0];
    EXPECT_FALSE(g.IsLoading());
    EXPECT_EQ(1u, g.GetPendingCommits().size());
    EXPECT_EQ("99", U8(g.GetGrid()->GetItemText(1, 2)));
    answers.answer = IDYES;
    g.RunButton(GRIDBTN_REFRESH);
    Serve(g);
    EXPECT_EQ(2u, answers.asked.size());
    EXPECT_TRUE(g.GetPendingCommits().empty());
    EXPECT_EQ("10", U8(g.GetGrid()->GetItemText(1, 2)));
    InstallMessageBox(nullptr);
}

TEST_F(GridBoxRun, NoTableNameRefusesTheCommit) {
    CDrawGridBox& g = Loaded(u"SELECT * From Batch");
    Edit(g, 1, 2, u"11");
    EXPECT_FALSE(g.CommitChanges());
    EXPECT_EQ(1u, g.GetPendingCommits().size());
}

TEST_F(GridBoxRun, EditedCellsAreMarkedUntilSaved) {
    CDrawGridBox& g = Loaded();
    g.Pen.lopnColor = RGB(0, 0, 128);
    g.Brush.lbColor = RGB(255, 255, 255);
    Edit(g, 1, 1, u"Rye");
    EXPECT_EQ(RGB(0, 0, 128), g.GetGrid()->GetItemBkColour(1, 1));
    EXPECT_EQ(RGB(255, 255, 255), g.GetGrid()->GetItemFgColour(1, 1));
    // The same text again records nothing.
    Edit(g, 2, 1, u"Water");
    EXPECT_EQ(0u, g.GetPendingCommits().count(u"2"));
    g.SaveGrid();
    EXPECT_EQ(GRID_DEFAULT_COLOUR, g.GetGrid()->GetItemBkColour(1, 1));
    EXPECT_EQ((std::vector<std::string>{"Rye"}), Sqlite("SELECT Name FROM Batch WHERE Qty=10"));
}

TEST_F(GridBoxRun, TextFileSavedReadsBackWithPythonCsv) {
    CDrawGridBox& g = Make();
    g.DSN.Empty();
    g.TextFileName = u"plan.txt";
    g.Separator = u";";
    {
        // UTF-16 LE with its mark, LF line ends (a CR before one is dropped),
        // the last line without LF still read.
        std::u16string text = u"\xFEFFNo;Name;Qty\n1;Flour;10\r\n2;Sal\u00E9;3\n3;Lost;0";
        std::ofstream f(root->Path() + "/plan.txt", std::ios::binary);
        f.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * 2));
    }
    ASSERT_TRUE(g.StartRuntime(TRUE));
    EXPECT_EQ((std::vector<std::string>{"No|Name|Qty", "1|Flour|10", "2|Sal\xC3\xA9|3", "3|Lost|0"}), Rows(g));
    g.InsertGridRow();
    Edit(g, 4, 1, u"Oil");
    g.SaveGrid();
    const std::string command = "python3 -c \"import csv,sys; f=open(sys.argv[1], encoding='utf-16', newline='');"
                                " print('/'.join('|'.join(r) for r in csv.reader(f, delimiter=';')))\" " +
                                root->Path() + "/plan.txt";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    char buffer[512] = {};
    const size_t n = fread(buffer, 1, sizeof buffer - 1, p);
    pclose(p);
    EXPECT_EQ("No|Name|Qty/1|Flour|10/2|Sal\xC3\xA9|3/3|Lost|0/|Oil|\n", std::string(buffer, n));
}

TEST_F(GridBoxRun, TextFileThatIsNoTextLoadsNothing) {
    CDrawGridBox& g = Make();
    g.DSN.Empty();
    g.TextFileName = u"plan.bin";
    {
        const char bytes[] = {'\xFF', '\xFE', 'A', 0, 0, 0, 0, '\xD8', '\n', 0};
        std::ofstream f(root->Path() + "/plan.bin", std::ios::binary);
        f.write(bytes, sizeof bytes);
    }
    view->clientCopy = true;  // no message box
    ASSERT_TRUE(g.StartRuntime(TRUE));
    EXPECT_FALSE(g.Refresh());
    EXPECT_EQ(1, g.GetGrid()->GetRowCount()) << "the headings the object set up, nothing of the file";
}

// Button bar and grid rectangle from the object's rectangle (pen width 1).
TEST_F(GridBoxRun, LayoutOfTitleBandButtonsAndGrid) {
    struct Case {
        const char* name;
        BYTE size, pos;
        bool allButtons, text;
        RECT grid, firstButton;
    } cases[] = {
        {"no buttons, no text", 0, enum_gba_bottom, false, false, {1, 1, 299, 199}, {}},
        {"three at the bottom, medium", 1, enum_gba_bottom, true, false, {1, 1, 299, 160}, {1, 160, 100, 199}},
        {"left, large", 2, enum_gba_left, true, false, {100, 1, 299, 199}, {1, 1, 100, 34}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDrawGridBox g(RECT{0, 0, 300, 200});
        g.SetScreen(view.get());
        g.Pen.lopnWidth.x = 1;
        g.Size = c.size;
        g.Pos = c.pos;
        g.RefreshBtn = g.SaveBtn = g.DeleteBtn = c.allButtons;
        g.UpdateBtn = g.SelectAllBtn = g.InsertBtn = c.pos == enum_gba_left && c.allButtons;
        g.RecalcPosition(nullptr, FALSE);
        EXPECT_TRUE(IsRectEmpty(&g.GetTitleRect()));
        const RECT& r = g.GetGridRect();
        EXPECT_EQ(c.grid.left, r.left);
        EXPECT_EQ(c.grid.top, r.top);
        EXPECT_EQ(c.grid.right, r.right);
        EXPECT_EQ(c.grid.bottom, r.bottom);
        if (c.allButtons) {
            const RECT& b = g.GetButtonRect(GRIDBTN_REFRESH);
            EXPECT_EQ(c.firstButton.left, b.left);
            EXPECT_EQ(c.firstButton.top, b.top);
            EXPECT_EQ(c.firstButton.right, b.right);
            EXPECT_EQ(c.firstButton.bottom, b.bottom);
        }
    }
}

TEST_F(GridBoxRun, ButtonRunsOnlyWhenReleasedOverIt) {
    CDrawGridBox& g = Loaded();
    g.HasFocus = 1;
    Edit(g, 1, 2, u"12");
    const RECT save = g.GetButtonRect(GRIDBTN_SAVE);
    const POINT on{(save.left + save.right) / 2, (save.top + save.bottom) / 2};
    const POINT off{on.x, 5};
    g.OnLButtonDown(0, on);
    EXPECT_TRUE(g.IsButtonPressed(GRIDBTN_SAVE));
    g.OnMouseMove(MK_LBUTTON, off);
    EXPECT_FALSE(g.IsButtonPressed(GRIDBTN_SAVE));
    g.OnLButtonUp(0, off);
    EXPECT_TRUE(g.IsButtonArmed(GRIDBTN_SAVE)) << "stays armed";
    EXPECT_EQ(1u, g.GetPendingCommits().size()) << "nothing ran";
    g.OnMouseMove(MK_LBUTTON, on);
    EXPECT_TRUE(g.IsButtonPressed(GRIDBTN_SAVE));
    g.OnLButtonUp(0, on);
    EXPECT_TRUE(g.GetPendingCommits().empty());
    EXPECT_EQ((std::vector<std::string>{"12"}), Sqlite("SELECT Qty FROM Batch WHERE Name='Flour'"));
}

TEST_F(GridBoxRun, PaintedOnAClientCopyWithItsGridAndButtons) {
    view->clientCopy = true;
    CDrawGridBox& g = Make();
    g.Text = u"Batches";
    g.Pen.lopnColor = RGB(0, 0, 128);
    g.Brush.lbColor = RGB(255, 255, 240);
    g.Size = enum_gbz_medium;
    g.RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(g.StartRuntime(TRUE));
    Serve(g);
    ASSERT_FALSE(g.GetGrid()->IsWindowVisible());
    Edit(g, 2, 2, u"25");
    g.InvalidateGrid(nullptr);
    testgdi::Canvas canvas(400, 240);
    g.Draw(canvas.dc);
    EXPECT_GOLDEN_PICTURE(canvas.bmp, "datawnd/gridbox-client-copy");
}

// What the grid's window shows, through the drawing its paint uses.
std::string GridPicture(CDrawGridBox& g) {
    CGridCtrl* grid = g.GetGrid();
    RECT r{};
    if (!grid || !::GetWindowRect(grid->m_hWnd, &r)) return std::string();
    testgdi::Canvas canvas(r.right - r.left, r.bottom - r.top);
    canvas.Fill(0x00FF00FF);
    grid->OnDraw(CDC::FromHandle(canvas.dc));
    return std::string(static_cast<const char*>(canvas.bits), size_t(canvas.Width()) * canvas.Height() * 4);
}

IDispatch* GridInterface(CDrawGridBox& g) {
    CPtrArray dispatches;
    CStringArray names, events;
    g.GetAutomationInfo(dispatches, names, events);
    for (INT_PTR i = 0; i < names.GetSize(); ++i)
        if (names[i] == u"GridWndInterface") {
            EXPECT_EQ("_GridWnd", U8(events[events.GetSize() - 1]));
            return static_cast<IDispatch*>(dispatches[i]);
        }
    return nullptr;
}

double Number(IDispatch* d, const char16_t* name, std::initializer_list<VARIANT> args = {}) {
    testutil::Call c;
    testutil::Invoke(c, d, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args);
    EXPECT_EQ(S_OK, c.hr) << U8(name);
    return c.Number();
}

std::string Words(IDispatch* d, const char16_t* name, std::initializer_list<VARIANT> args = {}) {
    testutil::Call c;
    testutil::Invoke(c, d, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args);
    EXPECT_EQ(S_OK, c.hr) << U8(name);
    return U8(c.Text());
}

HRESULT Put(IDispatch* d, const char16_t* name, std::initializer_list<VARIANT> args) {
    testutil::Call c;
    testutil::Invoke(c, d, name, DISPATCH_PROPERTYPUT, args);
    return c.hr;
}

// A refresh empties the grid and reads it again a row a tick; until the first
// new row is there the operator sees the old rows and their heading, not a
// blank grid, on every road a refresh takes. A refresh that reads nothing
// lets go of the old picture at once.
TEST_F(GridBoxRun, ARefreshShowsTheOldRowsUntilTheFirstNewOne) {
    CDrawGridBox& g = Loaded(u"SELECT * FROM Batch ORDER BY Qty");
    ASSERT_NE(g.GetGrid()->m_hWnd, nullptr);
    const std::string loaded = GridPicture(g);
    const struct {
        const char* road;
        std::function<BOOL()> refresh;
    } roads[] = {
        {"Refresh", [&] { return g.Refresh(); }},
        {"the operator's", [&] { return g.RefreshAsked(); }},
        {"automation", [&] { return Number(GridInterface(g), u"Refresh") != 0 ? TRUE : FALSE; }},
    };
    std::string before = loaded;
    for (const auto& r : roads) {
        db->Exec("INSERT INTO Batch VALUES ('Yeast', 1, 'new')");
        ASSERT_TRUE(r.refresh()) << r.road;
        ASSERT_TRUE(g.IsLoading()) << r.road;
        EXPECT_EQ(1, g.GetGrid()->GetRowCount()) << r.road << ": the rows are gone from the grid";
        EXPECT_EQ(before, GridPicture(g)) << r.road << ": the old rows stay on screen";
        ASSERT_TRUE(g.LoadNextRow());
        EXPECT_FALSE(g.GetGrid()->IsPictureHeld()) << r.road;
        const std::string first = GridPicture(g);
        EXPECT_NE(before, first) << r.road << ": the first new row shows";
        Serve(g);
        before = GridPicture(g);
        EXPECT_NE(first, before) << r.road;
    }
    // The query now fails: nothing held, the grid shows what it has.
    db->Exec("DROP TABLE Batch");
    EXPECT_FALSE(g.Refresh());
    EXPECT_FALSE(g.GetGrid()->IsPictureHeld());
    EXPECT_NE(before, GridPicture(g));
}

TEST_F(GridBoxRun, ScriptsReadCellsAndCommitThroughTheOperatorsPath) {
    using testutil::VBstr;
    using testutil::VI2;
    using testutil::VI4;
    CDrawGridBox& g = Loaded();
    IDispatch* d = GridInterface(g);
    ASSERT_TRUE(d);
    // Without a focus cell.
    EXPECT_EQ("", Words(d, u"FocusCellText"));
    EXPECT_EQ(-1, Number(d, u"FocusCellBkColor"));
    EXPECT_EQ(S_OK, Put(d, u"FocusCellText", {VBstr(u"ignored")}));
    EXPECT_TRUE(g.GetPendingCommits().empty());
    EXPECT_EQ(0, Number(d, u"DeleteRow"));
    // Counts without the headings; validity with them.
    EXPECT_EQ(3, Number(d, u"GetRowCount"));
    EXPECT_EQ(3, Number(d, u"GetColCount"));
    EXPECT_NE(0, Number(d, u"IsCellValid", {VI4(0), VI4(0)}));
    EXPECT_EQ(0, Number(d, u"IsCellValid", {VI4(5), VI4(0)}));
    EXPECT_EQ("Water", Words(d, u"CellText", {VI4(2), VI4(1)}));
    // CellText writes the grid only; FocusCellText records the edit.
    EXPECT_EQ(S_OK, Put(d, u"CellText", {VI4(1), VI4(1), VBstr(u"Rye")}));
    EXPECT_TRUE(g.GetPendingCommits().empty());
    g.GetGrid()->SetFocusCell(3, 2);
    EXPECT_EQ(S_OK, Put(d, u"FocusCellText", {VBstr(u"5")}));
    EXPECT_EQ("5", Words(d, u"FocusCellText"));
    EXPECT_NE(0, Number(d, u"UpdateDatabase"));
    EXPECT_EQ((std::vector<std::string>{"Flour|10", "Salt|5", "Water|20"}),
              Sqlite("SELECT Name, Qty FROM Batch ORDER BY Name"));
    // A selection down one column.
    g.GetGrid()->SetSelectedRange(1, 2, 2, 2);
    EXPECT_EQ(-1, Number(d, u"FocusCellRow"));
    EXPECT_EQ(2, Number(d, u"FocusCellCol"));
    // Ranges refused; copy members do nothing.
    EXPECT_NE(S_OK, Put(d, u"ButtonSize", {VI2(3)}));
    EXPECT_EQ(S_OK, Put(d, u"ButtonPos", {VI2(enum_gba_top)}));
    EXPECT_EQ(enum_gba_top, g.Pos);
    EXPECT_EQ(0, Number(d, u"ShowCopyBtn"));
    EXPECT_NE(S_OK, Put(d, u"CellEditable", {VI4(1), VI4(1), testutil::VBool(false)}));
}

TEST_F(GridBoxRun, ScriptColumnsAndTextFiles) {
    using testutil::VBstr;
    CDrawGridBox& g = Make();
    ASSERT_TRUE(g.StartRuntime(TRUE));
    Serve(g);
    IDispatch* d = GridInterface(g);
    ASSERT_TRUE(d);
    EXPECT_EQ(0, Number(d, u"LoadFromTextFile")) << "no file name";
    Number(d, u"AddColumn", {VBstr(u"Extra")});
    EXPECT_EQ("Extra", U8(g.ColumnList[0]));
    EXPECT_EQ("Extra", U8(g.GetGrid()->GetItemText(0, g.GetGrid()->GetColumnCount() - 1)));
    EXPECT_EQ(0, Number(d, u"DeleteColumn", {VBstr(u"extra")})) << "names compare case-sensitively";
    EXPECT_NE(0, Number(d, u"DeleteColumn", {VBstr(u"Extra")}));
    EXPECT_EQ(0, g.ColumnList.GetSize());
    // An empty separator reads with ','.
    g.TextFileName = u"t.txt";
    {
        std::u16string text = u"\uFEFFa,b\n1,2\n";
        std::ofstream f(root->Path() + "/t.txt", std::ios::binary);
        f.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * 2));
    }
    EXPECT_NE(0, Number(d, u"LoadFromTextFile"));
    EXPECT_EQ((std::vector<std::string>{"a|b", "1|2"}), Rows(g));
    EXPECT_NE(0, Number(d, u"SaveToTextFile"));
}

}  // namespace
