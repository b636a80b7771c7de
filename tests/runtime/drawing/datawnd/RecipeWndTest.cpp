// The recipe window: the names and values of the recipe "Batch" and the
// commands on them against its table (a SQLite file read back with the
// sqlite3 library, and the in-memory database), the refused texts of the
// query and filter variables, the values at their variable's width, the
// recipe files (written and read by Python's csv module) and the paths a
// command may name, the button bar, the stored forms, the automation object,
// a server's recipe over a scripted channel and the window's picture.
#include "platform/platform.h"

#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "platform/ui/WindowTable.h"
#include "runtime/drawing/core/DrawObjInput.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/datawnd/RecipeWndCmdTarget.h"
#include "runtime/foundation/RuntimeServices.h"
#include "platform/adoce/AdoCe.h"
#include "runtime/logging/LoggingSql.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/runtime/drawing/ControlTestSupport.h"
#include "tests/runtime/drawing/datawnd/RecipeWndTestSupport.h"
#include "tests/runtime/drawing/viewers/ScriptedStation.h"
#include "tests/common/RuntimeFakes.h"
#include "tests/common/FileText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace recipewndtest;

namespace {

class RecipeWnd : public RecipeWndFixture, public ::testing::WithParamInterface<bool> {};

// Python's answer to a script (its standard output); empty without python3.
std::string Python(const std::string& script) {
    const std::string file = std::filesystem::temp_directory_path() / ("recipe-" + std::to_string(getpid()) + ".py");
    std::ofstream(file) << script;
    std::string out;
    if (FILE* p = popen(("python3 " + file + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    std::filesystem::remove(file);
    return out;
}

bool HavePython() { return Python("print('ok')") == "ok\n"; }

}  // namespace

// Names in index order, the first one chosen; the values of each row in the
// recipe's column order with units and limits; Activate writes every digit
// (an integer above 2^24, a double of fifteen digits) and the name into
// RecipeVar; Read takes the variables back; Save inserts a new name (a
// quote in it) and updates an existing one, both time columns local;
// Delete removes the row and moves to the first name. Both engines.
TEST_P(RecipeWnd, CommandsAgainstTheRecipesTable) {
    CReport& r = *MakeRecipe(GetParam());
    AddRecipe(r, u"'Beta'", u"20", u"2.5", u"'b'");
    AddRecipe(r, u"'Alpha'", u"16777217", u"0.123456789012345", u"'a'", u"'1'");
    AddRecipe(r, u"'Gamma'", u"30", u"3.5", u"'c'");
    Var(u"Speed")->EU = u"rpm";
    CDrawRecipeWnd& w = MakeWindow();
    w.RecipeVar = u"Selected";
    ASSERT_TRUE(w.StartRuntime(TRUE));
    EXPECT_EQ(w.RecipeNames, (std::vector<CString>{u"Alpha", u"Beta", u"Gamma"}));
    EXPECT_EQ(w.CurrentRecipe, u"Alpha");
    EXPECT_EQ(Rows(w),
              (std::vector<std::string>{"Speed||16777217|rpm|0|4294967295", "Temp||0.123456789012345||-1000|1000",
                                        "Label||a||0|12", "Flag||1||0|100"}));
    EXPECT_TRUE(w.Bar.Buttons[CDrawRecipeWnd::buttonSave].enabled);

    w.ActivateRecipe();
    EXPECT_EQ(Var(u"Speed")->GetValueAsDouble(), 16777217.0);
    EXPECT_EQ(Var(u"Temp")->GetValueAsDouble(), 0.123456789012345);
    EXPECT_EQ(Var(u"Label")->GetValueText(), u"a");
    EXPECT_EQ(Var(u"Selected")->GetValueText(), u"Alpha");

    // The operator edits the list; a new name is typed.
    ASSERT_TRUE(w.AcceptEditedValue(0, u"2000000001"));
    ASSERT_TRUE(w.AcceptEditedValue(1, u"-12.000000000001"));
    ASSERT_TRUE(w.AcceptEditedValue(2, u"O'x"));
    w.SelectionBox->Text = u"O'Brien";
    w.OnComboSelChange(w.SelectionBox.get());
    ASSERT_TRUE(w.AcceptEditedValue(0, u"2000000001"));
    ASSERT_TRUE(w.AcceptEditedValue(1, u"-12.000000000001"));
    ASSERT_TRUE(w.AcceptEditedValue(2, u"O'x"));
    w.SaveRecipe();
    const CString oBrien = u"SELECT Speed, Temp, Label, Flag FROM Batch WHERE Code = 'O''Brien'";
    EXPECT_EQ(TableRows(r, oBrien), (std::vector<std::string>{"2000000001|-12.000000000001|O'x|0"}));
    EXPECT_EQ(w.RecipeNames, (std::vector<CString>{u"Alpha", u"Beta", u"Gamma", u"O'Brien"}));
    if (!GetParam()) {
        EXPECT_EQ(SqliteRows("SELECT Speed, printf('%.15g', Temp), Label FROM Batch WHERE Code = 'O''Brien'"),
                  (std::vector<std::string>{"2000000001|-12.000000000001|O'x"}));
        // Both time columns carry the same local time.
        EXPECT_EQ(SqliteRows("SELECT TimeCol = LocalCol, UserCol FROM Batch WHERE Code = 'O''Brien'"),
                  (std::vector<std::string>{"1|Op"}));
    }
    // The same name again: the row is updated, no second one. Saved with
    // nobody logged on, it keeps no name (not the one who saved it before);
    // each save is logged.
    m_project.ActiveUser.Empty();
    ASSERT_TRUE(w.AcceptEditedValue(0, u"7"));
    w.SaveRecipe();
    EXPECT_EQ(TableRows(r, u"SELECT Speed FROM Batch WHERE Code = 'O''Brien'"), (std::vector<std::string>{"7"}));
    if (!GetParam()) {
        EXPECT_EQ(SqliteRows("SELECT count(*) FROM Batch WHERE Code = 'O''Brien' AND UserCol IS NULL"),
                  (std::vector<std::string>{"1"}));
    }
    EXPECT_EQ(m_project.SysLog,
              (std::vector<std::string>{"User 'Op' has activated the recipe 'Alpha' : table name 'Batch'",
                                        "User 'Op' has saved the recipe 'O'Brien' : table name 'Batch'",
                                        "User '' has saved the recipe 'O'Brien' : table name 'Batch'"}));
    m_project.ActiveUser = u"Op";

    // Read takes the variables' values (those of Alpha, activated above).
    w.ReadRecipe();
    EXPECT_EQ(w.Cell(0, RECIPE_FIELD_VALUE), u"16777217");
    EXPECT_EQ(w.Cell(1, RECIPE_FIELD_VALUE), u"0.123456789012345");

    // A delete asks, in the window's own words when the project gave none.
    w.DeleteRecipe();
    EXPECT_TRUE(TableRows(r, oBrien).empty());
    EXPECT_EQ(w.CurrentRecipe, u"Alpha");
    EXPECT_EQ(w.RecipeNames.size(), 3u);
    // The answer No ends a confirmed command before any change.
    w.DeleteConfText = u"Delete the recipe?";
    answer = IDNO;
    w.DeleteRecipe();
    EXPECT_EQ(questions, (std::vector<std::string>{"Delete the recipe 'O'Brien'?", "Delete the recipe?"}));
    EXPECT_EQ(TableRows(r, u"SELECT Code FROM Batch").size(), 3u);
    w.StopRuntime();
}

INSTANTIATE_TEST_SUITE_P(Engines, RecipeWnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InMemory" : "SqliteFile"; });

// A save, delete or query of the window on an in-memory table another
// connection's cursor holds waits off the screen's thread: the call returns
// at once, the buttons show disabled and the window takes no other command
// (a button is refused), the writers of the other tables (the historical
// log and the trace take the same statement lock) go on, and once the
// cursor closes the command takes effect at the window's next tick. A wait
// ended as at the engine's bound fails it with the engine's one line, and
// nothing changes.
TEST_F(RecipeWndFixture, ACommandOnAHeldTableWaitsOffTheScreensThread) {
    CReport& r = *MakeRecipe(true);
    {
        ImdbStatementGuard guard;
        ASSERT_TRUE(GetProcessIMDB()->Get()->ExecSql(u"CREATE TABLE Other (N INTEGER)"));
    }
    auto otherWrite = [](int n) {
        ImdbStatementGuard guard;
        CImdbConnection* c = GetProcessIMDB()->Get();
        const bool ok =
            c->ExecSql((u"INSERT INTO Other VALUES (" + CString(std::to_string(n).c_str()) + u")").GetString());
        c->m_lastError = 0;
        return ok;
    };
    enum Kind { Save, Delete, Query };
    struct Case {
        const char* what;
        Kind kind;
        const char16_t* name;  // the recipe chosen in the box
        std::vector<std::string> after;  // Code|Speed once it took effect
        std::vector<CString> names;  // the box's names then
    };
    const Case cases[] = {
        {"save a new recipe", Save, u"Delta", {"Alpha|16", "Beta|20", "Delta|9"}, {u"Alpha", u"Beta", u"Delta"}},
        {"save over a stored one", Save, u"Alpha", {"Alpha|9", "Beta|20"}, {u"Alpha", u"Beta"}},
        {"delete", Delete, u"Alpha", {"Beta|20"}, {u"Beta"}},
        {"query", Query, u"Alpha", {"Alpha|5", "Beta|5"}, {u"Alpha", u"Beta"}},
    };
    auto command = [&](CDrawRecipeWnd& w, const Case& c) {
        switch (c.kind) {
        case Save: w.SaveRecipe(); break;
        case Delete: w.DeleteRecipe(); break;
        case Query: w.ExecuteRecipeQuery(u"UPDATE Batch SET Speed = 5"); break;
        }
    };
    auto prepare = [&](const Case& c) -> CDrawRecipeWnd& {
        Exec(r, u"DELETE FROM Batch");
        AddRecipe(r, u"'Alpha'", u"16", u"1.5", u"'a'");
        AddRecipe(r, u"'Beta'", u"20", u"2.5", u"'b'");
        CDrawRecipeWnd& w = MakeWindow();
        EXPECT_TRUE(w.StartRuntime(TRUE));
        w.SelectionBox->Text = c.name;
        w.OnComboSelChange(w.SelectionBox.get());
        EXPECT_TRUE(w.AcceptEditedValue(0, u"9"));
        return w;
    };
    // The screen's ticks.
    auto endOf = [](CDrawRecipeWnd& w) {
        return testutil::WaitUntil(
            [&] {
                w.OnVariableValueChanged(reinterpret_cast<CDBVariableObj*>(-1));
                return !w.CommandWaiting();
            },
            15000);
    };
    const auto& buttons = [](CDrawRecipeWnd& w) {
        std::string shown;
        for (const DataWndButton& b : w.Bar.Buttons) shown += b.enabled ? '1' : '0';
        return shown;
    };
    const CString rows = u"SELECT Code, Speed FROM Batch ORDER BY Code";
    const std::vector<std::string> before = {"Alpha|16", "Beta|20"};
    int written = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDrawRecipeWnd& w = prepare(c);
        const std::string idle = buttons(w);
        CImdbHandle reader;
        ASSERT_TRUE(reader->ExecSql(u"SELECT * FROM Batch"));
        const size_t said = dbmsPage->lines.size();
        command(w, c);
        ASSERT_TRUE(w.CommandWaiting());
        EXPECT_EQ(buttons(w), "000000000");
        // Refused while it waits, not queued behind it.
        w.RunButtonCommand(CDrawRecipeWnd::buttonDelete);
        for (int round = 0; round < 3; ++round) EXPECT_TRUE(otherWrite(++written));
        w.OnVariableValueChanged(reinterpret_cast<CDBVariableObj*>(-1));
        EXPECT_TRUE(w.CommandWaiting());
        EXPECT_EQ(TableRows(r, rows), before);
        EXPECT_TRUE(reader->CloseCursor());
        ASSERT_TRUE(endOf(w));
        EXPECT_EQ(TableRows(r, rows), c.after);
        EXPECT_EQ(w.RecipeNames, c.names);
        EXPECT_EQ(buttons(w), idle);
        EXPECT_EQ(dbmsPage->lines.size(), said);
        w.StopRuntime();
    }
    {
        ImdbStatementGuard guard;
        CImdbConnection* c = GetProcessIMDB()->Get();
        ASSERT_TRUE(c->ExecSql(u"SELECT count(*) FROM Other") && c->FetchNextRow());
        EXPECT_EQ(c->GetColumnInt64(1), written);
        c->CloseCursor();
    }

    CRecipeWndJob::SetWaitCheck([](void*, unsigned) { return false; }, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("past the bound: ") + c.what);
        CDrawRecipeWnd& w = prepare(c);
        CImdbHandle reader;
        ASSERT_TRUE(reader->ExecSql(u"SELECT * FROM Batch"));
        const size_t said = dbmsPage->lines.size();
        command(w, c);
        ASSERT_TRUE(endOf(w));
        ASSERT_EQ(dbmsPage->lines.size(), said + 1);
        const std::string line = CString(dbmsPage->lines.back().text.c_str()).ToUtf8();
        EXPECT_NE(line.find("read-locked table"), std::string::npos) << line;
        EXPECT_TRUE(reader->CloseCursor());
        EXPECT_EQ(TableRows(r, rows), before);
        w.StopRuntime();
    }
    CRecipeWndJob::SetWaitCheck(nullptr, nullptr);
}

// The same on a SQL Server CE file that another connection (sqlite3's own)
// holds locked: the save waits off the screen's thread and takes effect once
// the lock goes; a wait ended as at the bound says the engine's line once.
TEST_F(RecipeWndFixture, ASaveOnALockedFileWaitsOffTheScreensThread) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Alpha'", u"16", u"1.5", u"'a'");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2((m_root / "Plant_Batch.sdf").string().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    auto tick = [](CDrawRecipeWnd& w) {
        return testutil::WaitUntil(
            [&] {
                w.OnVariableValueChanged(reinterpret_cast<CDBVariableObj*>(-1));
                return !w.CommandWaiting();
            },
            15000);
    };
    for (bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "past the bound" : "the lock goes");
        if (bound) CRecipeWndJob::SetWaitCheck([](void*, unsigned) { return false; }, nullptr);
        CDrawRecipeWnd& w = MakeWindow();
        ASSERT_TRUE(w.StartRuntime(TRUE));
        EXPECT_TRUE(w.AcceptEditedValue(0, bound ? u"7" : u"9"));
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        const size_t said = dbmsPage->lines.size();
        w.SaveRecipe();
        ASSERT_TRUE(w.CommandWaiting());
        if (!bound) {
            w.OnVariableValueChanged(reinterpret_cast<CDBVariableObj*>(-1));
            EXPECT_TRUE(w.CommandWaiting());
            ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        ASSERT_TRUE(tick(w));
        if (bound) ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(SqliteRows("SELECT Speed FROM Batch"), (std::vector<std::string>{"9"}));
        EXPECT_EQ(dbmsPage->lines.size(), said + (bound ? 1 : 0));
        w.StopRuntime();
    }
    CRecipeWndJob::SetWaitCheck(nullptr, nullptr);
    sqlite3_close(other);
}

// Reads of a file another connection holds locked wait off the screen's
// thread as well and follow once the lock goes: the Refresh button shows a
// recipe written meanwhile, a recipe chosen in the box shows its values, a
// window started meanwhile binds.
TEST_F(RecipeWndFixture, AReadOfALockedFileWaitsOffTheScreensThread) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Alpha'", u"16", u"1.5", u"'a'");
    AddRecipe(r, u"'Beta'", u"20", u"2.5", u"'b'");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2((m_root / "Plant_Batch.sdf").string().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    CDrawRecipeWnd& w = MakeWindow();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    auto run = [&](const std::function<void()>& command, const char* meanwhile) {
        EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        command();
        EXPECT_TRUE(w.CommandWaiting());
        if (meanwhile) EXPECT_EQ(sqlite3_exec(other, meanwhile, nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                w.OnVariableValueChanged(reinterpret_cast<CDBVariableObj*>(-1));
                return !w.CommandWaiting();
            },
            15000));
    };
    const size_t said = dbmsPage->lines.size();
    run([&] { w.RunButtonCommand(CDrawRecipeWnd::buttonRefresh); },
        "INSERT INTO Batch (Code, Speed) VALUES ('Gamma', 30)");
    EXPECT_EQ(w.RecipeNames, (std::vector<CString>{u"Alpha", u"Beta", u"Gamma"}));
    run(
        [&] {
            w.SelectionBox->Text = u"Beta";
            w.OnComboSelChange(w.SelectionBox.get());
        },
        nullptr);
    EXPECT_EQ(w.CurrentRecipe, u"Beta");
    EXPECT_EQ(w.Cell(0, RECIPE_FIELD_VALUE), u"20");
    EXPECT_EQ(dbmsPage->lines.size(), said);
    w.StopRuntime();

    // A window started on the locked file binds once the lock goes; the
    // open's failure says once that the file is locked.
    CDrawRecipeWnd& late = MakeWindow();
    EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(late.StartRuntime(TRUE));
    EXPECT_TRUE(late.CommandWaiting());
    EXPECT_TRUE(late.RecipeNames.empty());
    EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            late.OnVariableValueChanged(reinterpret_cast<CDBVariableObj*>(-1));
            return !late.CommandWaiting();
        },
        15000));
    EXPECT_EQ(late.RecipeNames, (std::vector<CString>{u"Alpha", u"Beta", u"Gamma"}));
    EXPECT_EQ(late.CurrentRecipe, u"Alpha");
    EXPECT_EQ(dbmsPage->lines.size(), said + 1);
    late.StopRuntime();
    sqlite3_close(other);
}

// Command variables set while a command waits stay set and run, in their
// order, once it ended: a save then a delete of the same recipe leaves no
// row. A window stopped or deleted while its command waits ends the wait;
// the failure is said once, and nothing changes.
TEST_F(RecipeWndFixture, WhatComesWhileACommandWaits) {
    CReport& r = *MakeRecipe(true);
    const CString rows = u"SELECT Code, Speed FROM Batch ORDER BY Code";
    auto prepare = [&]() -> CDrawRecipeWnd& {
        Exec(r, u"DELETE FROM Batch");
        AddRecipe(r, u"'Alpha'", u"16", u"1.5", u"'a'");
        AddRecipe(r, u"'Beta'", u"20", u"2.5", u"'b'");
        CDrawRecipeWnd& w = MakeWindow();
        w.Tags[CDrawRecipeWnd::tagSave] = u"Cmd.1";
        w.Tags[CDrawRecipeWnd::tagDelete] = u"Cmd.2";
        EXPECT_TRUE(w.StartRuntime(TRUE));
        EXPECT_EQ(w.CurrentRecipe, u"Alpha");
        EXPECT_TRUE(w.AcceptEditedValue(0, u"9"));
        return w;
    };
    auto tick = [](CDrawRecipeWnd& w) { w.OnVariableValueChanged(reinterpret_cast<CDBVariableObj*>(-1)); };
    {
        CDrawRecipeWnd& w = prepare();
        CImdbHandle reader;
        ASSERT_TRUE(reader->ExecSql(u"SELECT * FROM Batch"));
        Var(u"Cmd")->SetValueOfBit(1.0, 1, nullptr, 0);
        w.OnVariableValueChanged(Var(u"Cmd"));
        ASSERT_TRUE(w.CommandWaiting());
        EXPECT_EQ(Var(u"Cmd")->GetBitAsDouble(1), 0.0);  // taken
        Var(u"Cmd")->SetValueOfBit(1.0, 2, nullptr, 0);
        w.OnVariableValueChanged(Var(u"Cmd"));
        EXPECT_EQ(Var(u"Cmd")->GetBitAsDouble(2), 1.0);  // held back
        EXPECT_EQ(TableRows(r, rows), (std::vector<std::string>{"Alpha|16", "Beta|20"}));
        EXPECT_TRUE(reader->CloseCursor());
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                tick(w);
                return !w.CommandWaiting() && Var(u"Cmd")->GetBitAsDouble(2) == 0.0;
            },
            15000));
        EXPECT_EQ(TableRows(r, rows), (std::vector<std::string>{"Beta|20"}));
        w.StopRuntime();
    }
    enum Road { Stop, Delete };
    for (Road road : {Stop, Delete}) {
        SCOPED_TRACE(road == Stop ? "stopped" : "deleted");
        CDrawRecipeWnd& w = prepare();
        CImdbHandle reader;
        ASSERT_TRUE(reader->ExecSql(u"SELECT * FROM Batch"));
        const size_t said = dbmsPage->lines.size();
        w.SaveRecipe();
        ASSERT_TRUE(w.CommandWaiting());
        if (road == Stop) {
            w.StopRuntime();
            EXPECT_FALSE(w.CommandWaiting());
        } else {
            windows.pop_back();
        }
        EXPECT_TRUE(testutil::WaitUntil([&] { return dbmsPage->lines.size() > said; }, 15000));
        EXPECT_TRUE(reader->CloseCursor());
        // Said once, whoever took the end of the wait.
        EXPECT_EQ(dbmsPage->lines.size(), said + 1);
        EXPECT_EQ(TableRows(r, rows), (std::vector<std::string>{"Alpha|16", "Beta|20"}));
    }
}

// The statement of TagQueryString runs only as one statement on the
// recipe's own table, the condition of TagFilterString only over its
// columns; anything else is refused with status bit 4 and leaves the table
// as it was. The command variables are level-triggered bits the window
// clears.
namespace {
struct Text {
    bool filter;
    const char16_t* text;
    bool runs;
};
void PrintTo(const Text& t, std::ostream* os) { *os << (t.filter ? "filter " : "query ") << CString(t.text).ToUtf8(); }
const Text kTexts[] = {
    {false, u"UPDATE Batch SET Speed = 99 WHERE Code = 'Beta'", true},
    {false, u"UPDATE Batch SET Speed = 1; DROP TABLE Batch", false},
    {false, u"DROP TABLE Batch", false},
    {false, u"DELETE FROM Other", false},
    {false, u"UPDATE Batch SET Speed = 1 -- all", false},
    {false, u"UPDATE Batch SET Speed = (SELECT 1 FROM sqlite_master)", false},
    {true, u"Speed > 25", true},
    {true, u"1=1; DROP TABLE Batch", false},
    {true, u"Speed > (SELECT count(*) FROM sqlite_master)", false},
    {true, u"Code = 'x' /* c */", false},
};
class RecipeTexts : public RecipeWndFixture, public ::testing::WithParamInterface<Text> {};
}  // namespace

TEST_P(RecipeTexts, OnlyTheRecipesOwnTableIsReached) {
    const Text& t = GetParam();
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Beta'", u"20", u"2.5", u"'b'");
    AddRecipe(r, u"'Gamma'", u"30", u"3.5", u"'c'");
    CDrawRecipeWnd& w = MakeWindow();
    w.Tags[t.filter ? CDrawRecipeWnd::tagExecuteFilter : CDrawRecipeWnd::tagExecuteQuery] = u"Cmd.3";
    w.Tags[t.filter ? CDrawRecipeWnd::tagFilterString : CDrawRecipeWnd::tagQueryString] =
        t.filter ? u"FilterText" : u"QueryText";
    w.Tags[CDrawRecipeWnd::tagStatus] = u"Status";
    ASSERT_TRUE(w.StartRuntime(TRUE));
    SetText(t.filter ? u"FilterText" : u"QueryText", t.text);
    Var(u"Cmd")->SetValueOfBit(1.0, 3, nullptr, 0);
    w.OnVariableValueChanged(Var(u"Cmd"));
    EXPECT_EQ(Var(u"Cmd")->GetBitAsDouble(3), 0.0);
    EXPECT_EQ(Var(u"Status")->GetBitAsDouble(4), t.runs ? 0.0 : 1.0);
    EXPECT_EQ(SqliteRows("SELECT count(*) FROM Batch"), (std::vector<std::string>{"2"}));
    if (t.runs && !t.filter) {
        EXPECT_EQ(SqliteRows("SELECT Speed FROM Batch WHERE Code = 'Beta'"), (std::vector<std::string>{"99"}));
    }
    if (t.runs && t.filter) {
        EXPECT_EQ(w.RecipeNames, (std::vector<CString>{u"Gamma"}));
    }
    if (!t.runs) {
        EXPECT_NE(dbmsPage->lines.back().text.find(u"is refused"), std::u16string::npos);
    }
    w.StopRuntime();
}

INSTANTIATE_TEST_SUITE_P(Texts, RecipeTexts, ::testing::ValuesIn(kTexts));

// An edited value is checked against its variable: the range of a number
// (ErrorString's "%d" filled with the limits), a bit's 0 or 1, a text's
// length; a refused value keeps the old one.
TEST_F(RecipeWndFixture, EditedValuesAreCheckedAgainstTheirVariable) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Beta'", u"20", u"2.5", u"'b'");
    CDrawRecipeWnd& w = MakeWindow();
    w.ErrorString = u"Between %d and %d";
    ASSERT_TRUE(w.StartRuntime(TRUE));
    EXPECT_FALSE(w.AcceptEditedValue(1, u"1000.5"));
    EXPECT_EQ(w.Cell(1, RECIPE_FIELD_VALUE), u"2.5");
    EXPECT_EQ(questions, (std::vector<std::string>{"Between -1000 and 1000"}));
    EXPECT_FALSE(w.AcceptEditedValue(3, u"2"));
    EXPECT_TRUE(w.AcceptEditedValue(3, u"1"));
    EXPECT_FALSE(w.AcceptEditedValue(2, u"a text far too long"));
    EXPECT_EQ(w.Cell(2, RECIPE_FIELD_VALUE), u"b");
    EXPECT_TRUE(w.AcceptEditedValue(1, u"-1000"));
    // A row whose variable is not the recipe's takes no value.
    ASSERT_TRUE(w.ParseRecipeText(u"Variable;Description;Value;Units;\r\nUnknown;;1;;0;10;"));
    EXPECT_FALSE(w.AcceptEditedValue(0, u"5"));
    EXPECT_EQ(w.Cell(0, RECIPE_FIELD_VALUE), u"1");
    w.StopRuntime();
}

// The pad the window opens, answering with a set value: what it was
// opened with, one line a pad. Installed for its life, so that a test that
// ends early leaves no pad behind.
class RecordedPad : public testutil::PadEntry {
public:
    RecordedPad() { InstallOperatorEntry(this); }
    ~RecordedPad() override { InstallOperatorEntry(nullptr); }
    RecordedPad(const RecordedPad&) = delete;
    RecordedPad& operator=(const RecordedPad&) = delete;
    BOOL AlphaNumericEntry(CString& value, BOOL, BOOL, const char16_t*, UINT) override {
        return Answer("text " + value.ToUtf8(), value);
    }
    BOOL AlphaNumericEntryTyped(CString& value, BOOL, const char16_t*, UINT) override {
        return Answer("text typed " + value.ToUtf8(), value);
    }
    BOOL NumericEntry(double& value, BOOL, const char16_t*, double*, double*, const char16_t*, BYTE) override {
        opened.push_back("number " + std::to_string(static_cast<int>(value)));
        value = number;
        return TRUE;
    }
    BOOL NumericEntryTyped(double& value, char16_t typed, const char16_t*, double*, double*, const char16_t*,
                           BYTE) override {
        opened.push_back("number typed " + std::string(1, static_cast<char>(typed)));
        value = number;
        return TRUE;
    }
    BOOL Answer(std::string line, CString& value) {
        opened.push_back(std::move(line));
        value = text;
        return TRUE;
    }
    std::vector<std::string> opened;
    double number = 0;
    CString text;
};

// The pad runs inside the key down that opens it, so the key's character
// is handed to it: a digit starts a number, a letter starts a text as
// typed (Shift and Caps Lock), and the keys that only open an edit (Enter,
// F2) or a letter on a number propose the cell's value.
TEST_F(RecipeWndFixture, APadOpenedByAKeyStartsFromThatKey) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Beta'", u"20", u"2.5", u"'b'");
    RecordedPad pad;
    CDrawRecipeWnd& w = MakeWindow();
    w.Pad = true;
    ASSERT_TRUE(w.StartRuntime(TRUE));
    w.HasFocus = 1;
    CReportCtrl& control = *w.GetControl();
    const auto key = [](UINT vk, bool down) {
        MSG m{};
        m.message = down ? WM_KEYDOWN : WM_KEYUP;
        m.wParam = vk;
        plat::ui::TrackKeyState(m);
    };
    control.Select(1, 1, TRUE, FALSE, FALSE, FALSE);  // Temp
    pad.number = 75;
    w.OnKeyDown(u'7', 1, 0);
    EXPECT_EQ(w.Cell(1, RECIPE_FIELD_VALUE), u"75");
    w.OnKeyDown(VK_RETURN, 1, 0);
    w.OnKeyDown(VK_F2, 1, 0);
    w.OnKeyDown(u'A', 1, 0);
    control.Select(2, 2, TRUE, FALSE, FALSE, FALSE);  // Label
    pad.text = u"hot";
    w.OnKeyDown(u'H', 1, 0);
    EXPECT_EQ(w.Cell(2, RECIPE_FIELD_VALUE), u"hot");
    key(VK_SHIFT, true);
    w.OnKeyDown(u'H', 1, 0);
    key(VK_SHIFT, false);
    w.OnKeyDown(VK_SPACE, 1, 0);
    EXPECT_EQ(pad.opened, (std::vector<std::string>{"number typed 7", "number 75", "number 75", "number 75",
                                                    "text typed h", "text typed H", "text hot"}));
    w.StopRuntime();
}

// A name typed into the recipe box's pad is the recipe the window shows
// and saves: a new name saves a new recipe and leaves the one shown before
// as it was, also across a log-on.
TEST_F(RecipeWndFixture, ANameTypedIntoTheBoxsPadIsTheRecipeSaved) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Alpha'", u"1", u"1.5", u"'a'");
    RecordedPad pad;
    CDrawRecipeWnd& w = MakeWindow();
    w.Pad = true;
    ASSERT_TRUE(w.StartRuntime(TRUE));
    ASSERT_TRUE(w.SelectionBox);
    EXPECT_EQ(w.CurrentRecipe, u"Alpha");
    pad.text = u"Gamma";
    w.SelectionBox->OpenEntryPad();
    EXPECT_EQ(pad.opened, (std::vector<std::string>{"text Alpha"}));
    EXPECT_EQ(w.CurrentRecipe, u"Gamma");
    EXPECT_TRUE(w.AcceptEditedValue(1, u"7.5"));
    // The log-on a Save may ask for comes in between and keeps the edits.
    w.RefreshVisibilityAndStyle();
    EXPECT_EQ(w.CurrentRecipe, u"Gamma");
    EXPECT_EQ(w.Cell(1, RECIPE_FIELD_VALUE), u"7.5");
    w.RunButtonCommand(CDrawRecipeWnd::buttonSave);
    EXPECT_EQ(TableRows(r, u"SELECT Code, Temp FROM Batch ORDER BY Code"),
              (std::vector<std::string>{"Alpha|1.5", "Gamma|7.5"}));
    w.StopRuntime();
}

// ---- recipe files ------------------------------------------------------------------------

// An export is the list as UTF-16 little-endian text with its mark, ";"
// closing each field, Python's csv module reads it back cell for cell; a
// file Python wrote is imported; a broken line keeps the list; an export
// over a longer file leaves nothing of its tail.
TEST_F(RecipeWndFixture, FilesRoundTripThroughPythonsCsvModule) {
    if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Beta'", u"16777219", u"0.1", u"'b'");
    CDrawRecipeWnd& w = MakeWindow();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    const std::string file = (m_root / "Batch_Beta.csv").string();
    ASSERT_TRUE(w.ExportRecipeToCSV(u"\\Batch_Beta.csv"));
    const std::string bytes = testutil::ReadFile(file);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(";\0", 2));
    EXPECT_EQ(Python("import csv\n"
                     "with open('" +
                     file +
                     "', encoding='utf-16', newline='') as f:\n"
                     "    for row in csv.reader(f, delimiter=';'): print('|'.join(row))\n"),
              "Variable|Description|Value|Units|Min|Max|\n"
              "Speed||16777219||0|4294967295|\n"
              "Temp||0.1||-1000|1000|\n"
              "Label||b||0|12|\n"
              "Flag||0||0|100|\n");

    const std::string written = (m_root / "written.csv").string();
    Python("import csv\n"
           "with open('" +
           written +
           "', 'w', encoding='utf-16', newline='') as f:\n"
           "    out = csv.writer(f, delimiter=';', lineterminator='\\r\\n')\n"
           "    out.writerow(['Variable', 'Description', 'Value', 'Units', ''])\n"
           "    out.writerow(['Speed', 'fast', '4294967295', 'rpm', '0', '4294967295', ''])\n"
           "    out.writerow(['Temp', '', '-0.000000000000001', '', '', '', ''])\n");
    ASSERT_TRUE(w.ImportRecipeFromCSV(u"\\written.csv"));
    EXPECT_EQ(Rows(w),
              (std::vector<std::string>{"Speed|fast|4294967295|rpm|0|4294967295", "Temp||-0.000000000000001|||"}));
    w.ActivateRecipe();
    EXPECT_EQ(Var(u"Speed")->GetValueAsDouble(), 4294967295.0);
    EXPECT_EQ(Var(u"Temp")->GetValueAsDouble(), -0.000000000000001);

    std::ofstream(m_root / "broken.csv", std::ios::binary) << std::string("\xFF\xFEV\0;\0\r\0\n\0S\0;\0x\0", 16);
    EXPECT_FALSE(w.ImportRecipeFromCSV(u"\\broken.csv"));
    EXPECT_EQ(w.RowCount(), 2);

    // A longer file: the export truncates it.
    std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
    ASSERT_TRUE(w.ExportRecipeToCSV(u"\\Batch_Beta.csv"));
    EXPECT_LT(testutil::ReadFile(file).size(), 4096u);
    EXPECT_EQ(testutil::ReadFile(file).find("xx"), std::string::npos);
    w.StopRuntime();
}

// A recipe file or a pasted text holding a value the operator could not
// type (a number beyond its variable's range, a text longer than its
// limit) is refused whole: the rows stay, Activate writes the old values,
// and the log names the value, the variable and its limits; a stored
// recipe holding such a value is not activated. A file that cannot be
// written or read, or that is no recipe, is said in the log.
TEST_F(RecipeWndFixture, AFileOrAPasteBeyondTheLimitsIsRefusedAndEveryFailureIsSaid) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Beta'", u"20", u"2.5", u"'b'");
    // Stored before its limits were checked: activated it writes nothing.
    AddRecipe(r, u"'Wide'", u"30", u"2000", u"'w'");
    CDrawRecipeWnd& w = MakeWindow();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    logwndtest::DbmsPage system(IDS_PAGE_SYSTEM);
    const auto said = [&](const std::u16string& text) {
        return std::any_of(system.lines.begin(), system.lines.end(),
                           [&](const auto& line) { return line.text.find(text) != std::u16string::npos; });
    };
    const auto file = [&](const char* name, const std::u16string& text) {
        std::ofstream out(m_root / name, std::ios::binary);
        out << "\xFF\xFE";
        for (char16_t c : text) out.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
    };
    const std::u16string header = u"Variable;Description;Value;Units;\r\n";
    const std::vector<std::string> before = Rows(w);
    struct Case {
        const char16_t* rows;
        const char16_t* message;  // empty: taken
    } cases[] = {
        {u"Temp;;-1000.5;;;", u"the value '-1000.5' of 'Temp' is outside its limits -1000 to 1000"},
        {u"Speed;;4294967296;;;", u"the value '4294967296' of 'Speed' is outside its limits 0 to 4294967295"},
        {u"Temp;;1;;;\r\nLabel;;abcdefghijklm;;;",
         u"the value 'abcdefghijklm' of 'Label' is outside its limits 0 to 12"},
        {u"Speed;;4294967295;;;\r\nTemp;;-1000;;;\r\nLabel;;abcdefghijkl;;;\r\nUnknown;;1e99;;;", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.rows).ToUtf8());
        system.lines.clear();
        file("limits.csv", header + c.rows);
        const bool taken = !*c.message;
        EXPECT_EQ(w.ImportRecipeFromCSV(u"\\limits.csv") != FALSE, taken);
        if (!taken) {
            EXPECT_TRUE(said(u"Recipe Manager: the file '\\limits.csv' is not taken: " + std::u16string(c.message)));
            EXPECT_EQ(Rows(w), before);
            // The paste road.
            system.lines.clear();
            plat::SetClipboardText(header + c.rows);
            w.PasteRecipe();
            EXPECT_TRUE(said(u"Recipe Manager: the pasted text is not taken: " + std::u16string(c.message)));
            EXPECT_EQ(Rows(w), before);
            w.ActivateRecipe();
            EXPECT_EQ(Var(u"Temp")->GetValueAsDouble(), 2.5);
            EXPECT_EQ(Var(u"Speed")->GetValueAsDouble(), 20.0);
        } else {
            EXPECT_EQ(w.RowCount(), 4);
            EXPECT_TRUE(system.lines.empty());
        }
    }

    w.MoveNextRecipe();
    ASSERT_EQ(w.CurrentRecipe, u"Wide");
    system.lines.clear();
    w.ActivateRecipe();
    EXPECT_TRUE(said(u"Recipe Manager: the recipe 'Wide' is not activated: the value '2000' of 'Temp' is outside its "
                     u"limits -1000 to 1000"));
    EXPECT_EQ(Var(u"Speed")->GetValueAsDouble(), 20.0);
    EXPECT_EQ(Var(u"Temp")->GetValueAsDouble(), 2.5);

    system.lines.clear();
    file("broken.csv", header + u"Speed;1");
    EXPECT_FALSE(w.ImportRecipeFromCSV(u"\\broken.csv"));
    EXPECT_TRUE(said(u"Recipe Manager: the file '\\broken.csv' holds no recipe"));
    EXPECT_FALSE(w.ImportRecipeFromCSV(u"\\missing.csv"));
    EXPECT_TRUE(said(u"Recipe Manager: the file '\\missing.csv' could not be read"));
    // No such folder, and a name longer than a file name may be (a long
    // recipe name in the default name).
    const std::u16string longName = u"\\Batch_" + std::u16string(300, u'n') + u".csv";
    for (const std::u16string& name : {std::u16string(u"\\nofolder\\Batch.csv"), longName}) {
        system.lines.clear();
        EXPECT_FALSE(w.ExportRecipeToCSV(CString(name)));
        EXPECT_TRUE(said(u"Recipe Manager: the recipe could not be written to the file '" + name + u"'"));
    }
    w.StopRuntime();
}

// The import and export paths of a command name files below the data
// root: a relative name is in the project's recipe folder, ".." stays
// below the root, and a link out of it or a network path is refused with a
// message.
TEST_F(RecipeWndFixture, FilesOnlyBelowTheDataRoot) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Beta'", u"1", u"1", u"'b'");
    const std::filesystem::path outside = std::filesystem::temp_directory_path() / ("recipe-out-" + m_tag);
    std::filesystem::create_directories(outside);
    std::filesystem::create_symlink(outside, m_root / "out");
    CDrawRecipeWnd& w = MakeWindow();
    w.Tags[CDrawRecipeWnd::tagExport] = u"Cmd.0";
    w.Tags[CDrawRecipeWnd::tagExportPath] = u"PathText";
    ASSERT_TRUE(w.StartRuntime(TRUE));
    struct Path {
        const char16_t* name;
        bool written;
        std::filesystem::path at;
    } paths[] = {
        {u"relative.csv", true, m_root / "relative.csv"},
        {u"\\..\\..\\up.csv", true, m_root / "up.csv"},
        {u"\\out\\escaped.csv", false, outside / "escaped.csv"},
        {u"\\\\server\\share\\remote.csv", false, m_root / "remote.csv"},
    };
    for (const Path& p : paths) {
        SCOPED_TRACE(CString(p.name).ToUtf8());
        SetText(u"PathText", p.name);
        Var(u"Cmd")->SetValueOfBit(1.0, 0, nullptr, 0);
        w.OnVariableValueChanged(Var(u"Cmd"));
        EXPECT_EQ(Var(u"Cmd")->GetBitAsDouble(0), 0.0);
        EXPECT_EQ(std::filesystem::exists(p.at), p.written);
    }
    EXPECT_FALSE(w.ImportRecipeFromCSV(u"\\out\\escaped.csv"));
    w.StopRuntime();
    std::filesystem::remove_all(outside);
}

// Files an operator may pick by mistake: each is refused with a message,
// by the call and by the command variable, the list keeps the recipe it
// showed and the stored recipes stay as they were. A pipe does not hold
// the screen, nor does a file of any size fill the memory.
TEST_F(RecipeWndFixture, BadFilesAreRefusedAndTheRecipeStays) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Beta'", u"20", u"2.5", u"'b'");
    CDrawRecipeWnd& w = MakeWindow();
    w.Tags[CDrawRecipeWnd::tagImport] = u"Cmd.0";
    w.Tags[CDrawRecipeWnd::tagImportPath] = u"PathText";
    ASSERT_TRUE(w.StartRuntime(TRUE));
    logwndtest::DbmsPage system(IDS_PAGE_SYSTEM);
    const auto said = [&](const std::u16string& text) {
        return std::any_of(system.lines.begin(), system.lines.end(),
                           [&](const auto& line) { return line.text.find(text) != std::u16string::npos; });
    };
    const auto utf16 = [](const std::u16string& text) {
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        return bytes;
    };
    const std::u16string header = u"Variable;Description;Value;Units;Min;Max;\r\n";
    const std::string good = utf16(header + u"Speed;;5;;;\r\nTemp;;1;;;");
    const std::u16string notRecipe = u"it holds no value of a variable of the recipe";
    std::string huge = utf16(header);
    while (huge.size() <= CDrawRecipeWnd::kMaxRecipeFileBytes) huge += utf16(u"Speed;;5;;;\r\n").substr(2);
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string message;
    } cases[] = {
        {"empty", "", notRecipe},
        {"mark only", "\xFF\xFE", notRecipe},
        {"cut by a byte", good.substr(0, good.size() - 1), notRecipe},
        {"8-bit text", "Variable;Description;Value;Units;\r\nSpeed;;5;;;\r\n", notRecipe},
        {"another recipe's", utf16(header + u"Pressure;;3;;;\r\nFlow;;2;;;"), notRecipe},
        {"no number", utf16(header + u"Speed;;fast;;;\r\nTemp;;1;;;"), u"the value 'fast' of 'Speed' is no number"},
        {"a bit no number", utf16(header + u"Flag;;on;;;"), u"the value 'on' of 'Flag' is no number"},
        {"fields shifted", utf16(header + u"Label;;a;b;;0;12;"), u"holds no recipe"},
        {"too large", huge, u"it is larger than a recipe file may be"},
    };
    const std::vector<std::string> before = Rows(w);
    const std::vector<std::string> stored = SqliteRows("SELECT Code, Speed, Temp, Label FROM Batch");
    for (const Case& c : cases)
        for (const bool byVariable : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byVariable ? " by the variable" : " by the call"));
            std::ofstream(m_root / "bad.csv", std::ios::binary) << c.bytes;
            system.lines.clear();
            if (byVariable) {
                SetText(u"PathText", u"\\bad.csv");
                Var(u"Cmd")->SetValueOfBit(1.0, 0, nullptr, 0);
                w.OnVariableValueChanged(Var(u"Cmd"));
                EXPECT_EQ(Var(u"Cmd")->GetBitAsDouble(0), 0.0);
            } else {
                EXPECT_FALSE(w.ImportRecipeFromCSV(u"\\bad.csv"));
            }
            EXPECT_TRUE(said(u"Recipe Manager: the file '\\bad.csv' ")) << CString(c.message).ToUtf8();
            EXPECT_TRUE(said(c.message));
            EXPECT_EQ(Rows(w), before);
        }
    // The button and Ctrl+I ask for the file: the same checks.
    std::ofstream(m_root / "bad.csv", std::ios::binary) << "";
    CDrawRecipeWnd::SetFileChooser([](bool save, const CString&, const CString&, CString& chosen) {
        chosen = u"\\bad.csv";
        return !save;
    });
    w.HasFocus = 1;
    for (const bool key : {false, true}) {
        SCOPED_TRACE(key ? "Ctrl+I" : "the button");
        system.lines.clear();
        if (key) {
            MSG m{};
            m.message = WM_KEYDOWN;
            m.wParam = VK_CONTROL;
            plat::ui::TrackKeyState(m);
            w.OnKeyDown(u'I', 1, 0);
            m.message = WM_KEYUP;
            plat::ui::TrackKeyState(m);
        } else {
            w.RunButtonCommand(CDrawRecipeWnd::buttonImport);
        }
        EXPECT_TRUE(said(u"Recipe Manager: the file '\\bad.csv' is not taken: " + notRecipe));
        EXPECT_EQ(Rows(w), before);
    }
    // A folder and a pipe by that name.
    std::filesystem::remove(m_root / "bad.csv");
    std::filesystem::create_directory(m_root / "bad.csv");
    system.lines.clear();
    EXPECT_FALSE(w.ImportRecipeFromCSV(u"\\bad.csv"));
    EXPECT_TRUE(said(notRecipe));
    ASSERT_EQ(mkfifo((m_root / "pipe.csv").c_str(), 0600), 0);
    system.lines.clear();
    EXPECT_FALSE(w.ImportRecipeFromCSV(u"\\pipe.csv"));
    EXPECT_TRUE(said(notRecipe));
    EXPECT_EQ(Rows(w), before);
    // What was shown is still what Activate writes, and nothing was stored.
    w.ActivateRecipe();
    EXPECT_EQ(Var(u"Speed")->GetValueAsDouble(), 20.0);
    EXPECT_EQ(SqliteRows("SELECT Code, Speed, Temp, Label FROM Batch"), stored);
    // The good file is taken.
    std::ofstream(m_root / "good.csv", std::ios::binary) << good;
    EXPECT_TRUE(w.ImportRecipeFromCSV(u"\\good.csv"));
    EXPECT_EQ(Rows(w), (std::vector<std::string>{"Speed||5|||", "Temp||1|||"}));
    w.StopRuntime();
}

// An export whose write fails (a full disk, here the process's file size
// limit) leaves the file it would have replaced as it was; a cell the file
// cannot hold (the separator, a quote, a line break) is refused before
// anything is written. Texts of other scripts and blanks inside go out and
// come back cell for cell, in a second window on the same data root as in
// the first, with no file of the export's own left behind.
TEST_F(RecipeWndFixture, ExportsThatCannotBeReadBackAreNotWritten) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Beta'", u"20", u"2.5", u"'K\u00fchl \u6e29\u5ea6 \U0001F525'");
    CDrawRecipeWnd& w = MakeWindow();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    logwndtest::DbmsPage system(IDS_PAGE_SYSTEM);
    const auto said = [&](const std::u16string& text) {
        return std::any_of(system.lines.begin(), system.lines.end(),
                           [&](const auto& line) { return line.text.find(text) != std::u16string::npos; });
    };
    const std::filesystem::path file = m_root / "Batch_Beta.csv";
    const std::string old = "old export";
    std::ofstream(file, std::ios::binary) << old;

    // The limit lets the old file be but not the recipe's text.
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const struct rlimit small = {64, limit.rlim_max};
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const BOOL written = w.ExportRecipeToCSV(u"\\Batch_Beta.csv");
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_TRUE(said(u"Recipe Manager: the recipe could not be written to the file '\\Batch_Beta.csv'"));
    EXPECT_EQ(testutil::ReadFile(file.string()), old);

    const std::vector<std::string> shown = Rows(w);
    for (const char16_t* text : {u"a;b", u"say \"hi\"", u"two\r\nlines"}) {
        SCOPED_TRACE(CString(text).ToUtf8());
        system.lines.clear();
        w.SetCell(2, RECIPE_FIELD_VALUE, text);
        EXPECT_FALSE(w.ExportRecipeToCSV(u"\\Batch_Beta.csv"));
        EXPECT_TRUE(said(u"Recipe Manager: the recipe could not be written to the file '\\Batch_Beta.csv': the text '" +
                         std::u16string(text) + u"' of 'Label' holds the separator"));
        EXPECT_EQ(testutil::ReadFile(file.string()), old);
    }
    w.SetCell(2, RECIPE_FIELD_VALUE, u"K\u00fchl \u6e29\u5ea6 \U0001F525");
    ASSERT_EQ(Rows(w), shown);
    ASSERT_TRUE(w.ExportRecipeToCSV(u"\\Batch_Beta.csv"));
    w.StopRuntime();

    CDrawRecipeWnd& again = MakeWindow();
    ASSERT_TRUE(again.StartRuntime(TRUE));
    again.SetCell(0, RECIPE_FIELD_VALUE, u"7");
    again.SetCell(2, RECIPE_FIELD_VALUE, u"x");
    ASSERT_NE(Rows(again), shown);
    ASSERT_TRUE(again.ImportRecipeFromCSV(u"\\Batch_Beta.csv"));
    EXPECT_EQ(Rows(again), shown);
    again.StopRuntime();
    for (const auto& entry : std::filesystem::directory_iterator(m_root))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// ---- the bar, the stored forms and the automation object ----------------------------------

TEST(RecipeWndLayout, TheButtonsTakeOneOrTwoRows) {
    struct Case {
        int shown;
        int rows;  // of the bar
        int firstRow;  // buttons in the first row
        bool filler;
    } cases[] = {{5, 1, 5, false}, {6, 2, 3, false}, {7, 2, 4, true}, {9, 2, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        CDataWndButtonBar bar;
        bar.Buttons.assign(9, DataWndButton{});
        for (int b = 0; b < 9; ++b) bar.Buttons[static_cast<size_t>(b)].laidOut = b < c.shown;
        const RECT area{0, 0, 400, 300};
        const RECT r = bar.Layout(area, 0, CDataWndButtonBar::posBottom, true);
        EXPECT_EQ(r.bottom - r.top, c.rows * 30);
        int inFirst = 0;
        for (const DataWndButton& b : bar.Buttons)
            if (b.laidOut && b.rect.top == r.top) ++inFirst;
        EXPECT_EQ(inFirst, c.firstRow);
        EXPECT_EQ(!IsRectEmpty(&bar.Filler), c.filler);
        if (c.filler) {
            EXPECT_EQ(bar.Filler.left, (c.shown - c.firstRow) * (400 / c.firstRow));
        }
    }
}

// The recipe box drops down as a drop-down box does: its arrow and F4 open
// and close it, the arrows move in the list, Enter takes another recipe and
// Escape closes the list leaving the recipe. While the list is open the
// report's window steps aside for it.
TEST_F(RecipeWndFixture, TheRecipeBoxDropsDownAndTakesAnotherRecipe) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Alpha'", u"1", u"1.5", u"'a'");
    AddRecipe(r, u"'Beta'", u"2", u"2.5", u"'b'");
    AddRecipe(r, u"'Gamma'", u"3", u"3.5", u"'c'");
    CDrawRecipeWnd& w = MakeWindow();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    w.HasFocus = 1;
    ASSERT_EQ(w.CurrentRecipe, u"Alpha");
    auto open = [&] { return w.SelectionBox->DropDown && w.SelectionBox->DropDown->IsVisible(); };
    testgdi::Canvas canvas(520, 320);
    const RECT arrow = w.SelectionBox->RectA;
    const POINT at{(arrow.left + arrow.right) / 2, (arrow.top + arrow.bottom) / 2};
    w.OnLButtonDown(MK_LBUTTON, at);
    w.OnLButtonUp(0, at);
    ASSERT_TRUE(open());
    EXPECT_EQ(w.SelectionBox->DropDown->Rows.size(), 3u);
    w.Draw(canvas.dc);
    EXPECT_FALSE(w.GetControl()->IsWindowVisible());
    w.OnLButtonDown(MK_LBUTTON, at);
    w.OnLButtonUp(0, at);
    EXPECT_FALSE(open());
    w.Draw(canvas.dc);
    EXPECT_TRUE(w.GetControl()->IsWindowVisible());

    // The list opens on the current recipe, selected in its control, and
    // the arrows go on from there: F4, Down, Enter takes the next one.
    CDrawListBox& list = *w.SelectionBox->DropDown;
    const auto selectedInControl = [&] {
        CReportCtrl* control = list.GetControl();
        return control ? control->GetNextSelectedItem(-1) : -2;
    };
    w.OnKeyDown(VK_F4, 1, 0);
    ASSERT_TRUE(open());
    EXPECT_EQ(list.Selected, 0);
    EXPECT_EQ(selectedInControl(), 0);
    w.OnKeyDown(VK_DOWN, 1, 0);
    EXPECT_EQ(selectedInControl(), 1);
    w.OnKeyDown(VK_RETURN, 1, 0);
    EXPECT_FALSE(open());
    EXPECT_EQ(w.CurrentRecipe, u"Beta");
    EXPECT_EQ(w.Cell(0, RECIPE_FIELD_VALUE), u"2");
    w.OnKeyDown(VK_F4, 1, 0);
    EXPECT_EQ(list.Selected, 1);
    w.OnKeyDown(VK_DOWN, 1, 0);
    w.OnKeyDown(VK_ESCAPE, 1, 0);
    EXPECT_FALSE(open());
    EXPECT_EQ(w.CurrentRecipe, u"Beta");
    // Up from the first row stays there; the last one is the end.
    w.OnKeyDown(VK_F4, 1, 0);
    w.OnKeyDown(VK_UP, 1, 0);
    w.OnKeyDown(VK_UP, 1, 0);
    w.OnKeyDown(VK_RETURN, 1, 0);
    EXPECT_EQ(w.CurrentRecipe, u"Alpha");

    // Hidden, or told that a group above it hid, the window closes the list;
    // shown again, the operator opens it.
    w.OnKeyDown(VK_F4, 1, 0);
    ASSERT_TRUE(open());
    w.SetVisible(FALSE);
    EXPECT_FALSE(open());
    w.SetVisible(TRUE);
    EXPECT_FALSE(open());
    w.OnKeyDown(VK_F4, 1, 0);
    ASSERT_TRUE(open());
    CDrawGroup group(RECT{0, 0, 600, 400});
    w.VisibilityParent = &group;
    group.Visible = 0;
    w.SyncChildWindow(TRUE);
    EXPECT_FALSE(open());
    w.VisibilityParent = &w;
    w.StopRuntime();
}

// The recipe window inside a group (a group inside a group too): hiding
// either group closes the open recipe box and hides its list's window and
// the report's; shown again, the window is back with the box closed, and
// the operator opens it as before.
TEST_F(RecipeWndFixture, AGroupHidingTheWindowClosesItsRecipeBox) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Alpha'", u"1", u"1.5", u"'a'");
    AddRecipe(r, u"'Beta'", u"2", u"2.5", u"'b'");
    for (const bool hideInner : {false, true}) {
        SCOPED_TRACE(hideInner ? "the inner group hides" : "the outer group hides");
        CDrawGroup outer(RECT{0, 0, 600, 400});
        outer.SetScreen(view.get());
        auto* inner = new CDrawGroup(RECT{0, 0, 600, 400});
        outer.AddChild(inner);
        auto* w = new CDrawRecipeWnd(RECT{0, 0, 500, 300});
        w->DLR = u"Batch";
        w->Pad = false;
        inner->AddChild(w);
        w->RecalcPosition(nullptr, FALSE);
        ASSERT_TRUE(outer.StartRuntime(TRUE));
        ASSERT_TRUE(w->SelectionBox);
        w->HasFocus = 1;
        auto open = [&] { return w->SelectionBox->DropDown && w->SelectionBox->DropDown->IsVisible(); };
        auto listWindow = [&]() -> HWND {
            CDrawListBox* list = w->SelectionBox->DropDown;
            return list && list->GetControl() ? list->GetControl()->GetSafeHwnd() : HWND{};
        };
        w->OnKeyDown(VK_F4, 1, 0);
        ASSERT_TRUE(open());
        ASSERT_TRUE(listWindow());
        EXPECT_TRUE(::IsWindowVisible(listWindow()));

        CDrawGroup& hidden = hideInner ? *inner : outer;
        hidden.SetVisible(FALSE);
        EXPECT_FALSE(open());
        EXPECT_FALSE(::IsWindowVisible(listWindow()));
        EXPECT_FALSE(w->GetControl()->IsWindowVisible());
        EXPECT_FALSE(w->IsVisibleInChain()) << "the screen routes nothing to the window and its box";

        hidden.SetVisible(TRUE);
        EXPECT_FALSE(open()) << "shown again, the box is closed";
        EXPECT_EQ(w->CurrentRecipe, u"Alpha") << "and the window keeps its recipe";
        EXPECT_EQ(w->Cell(0, RECIPE_FIELD_VALUE), u"1");
        EXPECT_FALSE(::IsWindowVisible(listWindow()));
        EXPECT_TRUE(w->GetControl()->IsWindowVisible());
        EXPECT_TRUE(w->IsVisibleInChain());
        w->OnKeyDown(VK_F4, 1, 0);
        EXPECT_TRUE(open()) << "the operator opens it again";
        w->OnKeyDown(VK_ESCAPE, 1, 0);
        outer.StopRuntime();
    }
}

// A window whose group is hidden when the screen opens cannot bind then;
// the group shown, it binds and lists its recipes, and its box drops them.
// Shown again later it keeps the operator's unsaved edit.
TEST_F(RecipeWndFixture, AWindowInAGroupHiddenAtTheStartBindsWhenShown) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Alpha'", u"1", u"1.5", u"'a'");
    AddRecipe(r, u"'Beta'", u"2", u"2.5", u"'b'");
    CDrawGroup group(RECT{0, 0, 600, 400});
    group.SetScreen(view.get());
    auto* w = new CDrawRecipeWnd(RECT{0, 0, 500, 300});
    w->DLR = u"Batch";
    w->Pad = false;
    group.AddChild(w);
    w->RecalcPosition(nullptr, FALSE);
    group.Visible = 0;
    group.StartRuntime(TRUE);
    EXPECT_FALSE(w->GetControl()->IsWindowVisible());
    EXPECT_EQ(w->RowCount(), 0) << "hidden, it reads nothing";
    group.SetVisible(TRUE);
    EXPECT_TRUE(w->GetControl()->IsWindowVisible());
    EXPECT_EQ(w->CurrentRecipe, u"Alpha");
    EXPECT_EQ(w->Cell(0, RECIPE_FIELD_VALUE), u"1");
    w->HasFocus = 1;
    w->OnKeyDown(VK_F4, 1, 0);
    ASSERT_TRUE(w->SelectionBox->DropDown && w->SelectionBox->DropDown->IsVisible());
    EXPECT_EQ(w->SelectionBox->DropDown->Rows.size(), 2u);
    w->OnKeyDown(VK_ESCAPE, 1, 0);

    w->SetCell(0, RECIPE_FIELD_VALUE, u"7");  // as an edit not saved yet
    group.SetVisible(FALSE);
    group.SetVisible(TRUE);
    EXPECT_EQ(w->Cell(0, RECIPE_FIELD_VALUE), u"7") << "shown again, the edit is still there";
    group.StopRuntime();
}

// The project's users as the window's access checks see them: password
// management on, a user of level `level` logged on (none at -1), and a
// log-on prompt that the operator cancels.
class Users : public IDrawUserAccess {
public:
    bool IsPasswordManagementOn(CWdeDoc*) override { return true; }
    bool GetActiveUser(CWdeDoc*, CDrawUser& user) override {
        if (level < 0) return false;
        user.level = static_cast<SHORT>(level);
        user.mask = 0xFFFFFFFF;
        user.groupMask = 0xFFFFFFFF;
        return true;
    }
    bool CheckAccessLevel(CWdeDoc*, int needed) override { return level >= needed; }
    bool LogOnForLevel(CWdeDoc*, int needed) override {
        prompts.push_back(needed);
        if (logOnAs < 0) return false;
        level = logOnAs;
        return true;
    }
    bool GetExecCmdOnLogin(CWdeDoc*) override { return execOnLogin; }
    int level = -1;
    int logOnAs = -1;  // the level of the user the prompt logs on, -1 cancelled
    bool execOnLogin = false;
    std::vector<int> prompts;
};

// Browsing the recipes is free; Delete (and Save and Activate) need the
// window's level and ask for a log-on without it, by the button and by its
// key alike. A command variable's delete is the command's to allow: it only
// asks before it deletes.
TEST_F(RecipeWndFixture, ADeleteAsksAndNeedsTheWindowsLevel) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Heavy'", u"1", u"1.5", u"'h'");
    AddRecipe(r, u"'Light'", u"2", u"2.5", u"'l'");
    Users users;
    SetDrawUserAccess(&users);
    CDrawRecipeWnd& w = MakeWindow();
    w.AccessLevel = 5;
    w.Tags[CDrawRecipeWnd::tagDelete] = u"Cmd.4";
    ASSERT_TRUE(w.StartRuntime(TRUE));
    w.HasFocus = 1;
    const auto names = [&] { return TableRows(r, u"SELECT Code FROM Batch ORDER BY Code").size(); };
    // Nobody logged on: the window takes presses and keys to look through
    // the recipes, but the Delete button and Ctrl+D ask for a user of level
    // 5; the prompt cancelled, nothing is asked or deleted.
    EXPECT_TRUE(w.CheckAccess(TRUE, nullptr));
    const RECT button = w.Bar.Buttons[CDrawRecipeWnd::buttonDelete].rect;
    const POINT at{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
    w.OnLButtonDown(MK_LBUTTON, at);
    w.OnLButtonUp(0, at);
    const auto control = [](bool down) {
        MSG m{};
        m.message = down ? WM_KEYDOWN : WM_KEYUP;
        m.wParam = VK_CONTROL;
        plat::ui::TrackKeyState(m);
    };
    control(true);
    w.OnKeyDown(u'D', 1, 0);
    control(false);
    EXPECT_EQ(users.prompts, (std::vector<int>{5, 5}));
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(names(), 2u);
    // A user below the level is refused the same way.
    users.level = 3;
    w.RunButtonCommand(CDrawRecipeWnd::buttonDelete);
    EXPECT_EQ(users.prompts.size(), 3u);
    EXPECT_EQ(names(), 2u);
    // With the level the button asks; No keeps the recipe, Yes deletes it.
    users.level = 5;
    answer = IDNO;
    w.RunButtonCommand(CDrawRecipeWnd::buttonDelete);
    EXPECT_EQ(questions, (std::vector<std::string>{"Delete the recipe 'Heavy'?"}));
    EXPECT_EQ(names(), 2u);
    answer = IDYES;
    w.RunButtonCommand(CDrawRecipeWnd::buttonDelete);
    EXPECT_EQ(names(), 1u);
    EXPECT_EQ(w.CurrentRecipe, u"Light");
    // The command variable: asked, with nobody logged on, and deleted.
    users.level = -1;
    questions.clear();
    g_db->db->FindVariable(u"Cmd")->SetValueDouble(16, nullptr);
    w.OnVariableValueChanged(nullptr);
    EXPECT_EQ(questions, (std::vector<std::string>{"Delete the recipe 'Light'?"}));
    EXPECT_EQ(names(), 0u);
    EXPECT_EQ(users.prompts.size(), 3u);
    w.StopRuntime();
    SetDrawUserAccess(nullptr);
}

// A Save that asks for a log-on: with the project's setting to carry the
// operation out after the log-on, the recipe is saved at once; without it
// nothing is saved, and the log says the operator is logged on and is to
// save again, not that the right is missing; a second Save saves.
TEST_F(RecipeWndFixture, ASaveThatAskedForALogOnSavesAfterIt) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Alpha'", u"1", u"1.5", u"'a'");
    Users users;
    users.logOnAs = 5;
    SetDrawUserAccess(&users);
    CDrawRecipeWnd& w = MakeWindow();
    w.AccessLevel = 5;
    ASSERT_TRUE(w.StartRuntime(TRUE));
    const auto saved = [&] { return TableRows(r, u"SELECT Code, Temp FROM Batch ORDER BY Code"); };
    logwndtest::DbmsPage usersLog(IDS_PAGE_USERS_LOG);
    const auto UsersLogLines = [&](const char16_t* text) {
        return static_cast<int>(std::count_if(usersLog.lines.begin(), usersLog.lines.end(), [&](const auto& line) {
            return line.text.find(text) != std::u16string::npos;
        }));
    };
    const int denied = 0, loggedOn = 0;
    // Not carried out after the log-on: told so, not as a refusal.
    EXPECT_TRUE(w.AcceptEditedValue(1, u"7.5"));
    w.RunButtonCommand(CDrawRecipeWnd::buttonSave);
    EXPECT_EQ(users.prompts, (std::vector<int>{5}));
    EXPECT_EQ(saved(), (std::vector<std::string>{"Alpha|1.5"}));
    EXPECT_EQ(UsersLogLines(u"denied"), denied);
    EXPECT_EQ(UsersLogLines(u"Logged on:"), loggedOn + 1);
    w.RunButtonCommand(CDrawRecipeWnd::buttonSave);
    EXPECT_EQ(saved(), (std::vector<std::string>{"Alpha|7.5"}));
    EXPECT_EQ(users.prompts.size(), 1u);
    // Carried out after the log-on (the samples' setting): saved at once.
    users.level = -1;
    users.execOnLogin = true;
    EXPECT_TRUE(w.AcceptEditedValue(1, u"9.5"));
    w.RunButtonCommand(CDrawRecipeWnd::buttonSave);
    EXPECT_EQ(users.prompts.size(), 2u);
    EXPECT_EQ(saved(), (std::vector<std::string>{"Alpha|9.5"}));
    EXPECT_EQ(UsersLogLines(u"Logged on:"), loggedOn + 1);
    EXPECT_EQ(UsersLogLines(u"denied"), denied);
    // A cancelled prompt is the missing right it always was.
    users.level = -1;
    users.logOnAs = -1;
    w.RunButtonCommand(CDrawRecipeWnd::buttonSave);
    EXPECT_EQ(UsersLogLines(u"denied"), denied + 1);
    EXPECT_EQ(UsersLogLines(u"Logged on:"), loggedOn + 1);
    w.StopRuntime();
    SetDrawUserAccess(nullptr);
}

TEST_F(RecipeWndFixture, ASharedCopyLaysOutFiveButtons) {
    view->clientCopy = true;
    CDrawRecipeWnd& w = MakeWindow();
    int laid = 0;
    for (const DataWndButton& b : w.Bar.Buttons) laid += b.laidOut ? 1 : 0;
    EXPECT_EQ(laid, 5);
    view->clientCopy = false;
}

TEST(RecipeWndSettings, StoredFormsAndOldSettingsWithoutMinAndMax) {
    CDrawRecipeWnd a(RECT{1, 2, 301, 202});
    EXPECT_EQ(a.Columns[RECIPE_FIELD_MIN].position, 4);
    a.Separator = u',';
    a.Tags[CDrawRecipeWnd::tagSave] = u"Cmd.2";
    a.SelectRecipeVar = u"Selected";
    a.Buttons[CDrawRecipeWnd::buttonCopy].show = false;
    a.ErrorString = u"Out of range";
    markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
    out.AddElem(u"child");
    out.IntoElem();
    a.SerializeXML(out);
    out.OutOfElem();
    const CString xml = out.GetDoc();
    EXPECT_NE(xml.Find(u"Separator=\"44\""), -1);
    CDrawRecipeWnd b;
    markup::CMarkupArchive in(0);
    in.SetDoc(xml.GetString());
    in.FindElem(u"child");
    in.IntoElem();
    b.SerializeXML(in);
    EXPECT_EQ(b.Separator, u',');
    EXPECT_EQ(b.Tags[CDrawRecipeWnd::tagSave], u"Cmd.2");
    EXPECT_FALSE(b.Buttons[CDrawRecipeWnd::buttonCopy].show);
    EXPECT_EQ(b.Columns[RECIPE_FIELD_MIN].position, 4);

    CDrawRecipeWnd c;
    c.Separator = u';';
    markup::CMarkupArchive old(0);
    old.SetDoc(u"<child><style ItemVariablePos=\"0\" ItemValuePos=\"1\"/></child>");
    old.FindElem(u"child");
    old.IntoElem();
    c.SerializeXML(old);
    EXPECT_EQ(c.Columns[RECIPE_FIELD_MIN].position, -1);
    EXPECT_EQ(c.Columns[RECIPE_FIELD_MAX].position, -1);
    EXPECT_EQ(c.Columns[RECIPE_FIELD_VALUE].position, 1);

    CDrawRecipeWnd d;
    controltest::LoadBinary(d, controltest::SaveBinary(a));
    EXPECT_EQ(d.Separator, u',');
    EXPECT_EQ(d.SelectRecipeVar, u"Selected");
    EXPECT_EQ(d.ErrorString, u"Out of range");

    // Only the selection and current-recipe variables are the window's
    // variables; the command variables are not.
    CStringList used;
    a.GetUsedVariables(used);
    EXPECT_TRUE(used.Find(u"Selected"));
    EXPECT_FALSE(used.Find(u"Cmd.2"));
}

TEST_F(RecipeWndFixture, TheAutomationObject) {
    MakeRecipe(false);
    CDrawRecipeWnd& w = MakeWindow();
    CRecipeWndCmdTarget t(&w);
    // Refresh on a window without its recipe bound does nothing and answers true.
    EXPECT_TRUE(t.Refresh());
    t.SetButtonPos(3);
    EXPECT_EQ(w.BarPos, 3);
    bool refused = false;
    try {
        t.SetButtonPos(4);
    } catch (COleDispatchException* e) {
        refused = true;
        e->Delete();
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(w.BarPos, 3);
    EXPECT_FALSE(t.GetFalse());
    t.SetImpExpSeparator(u'|');
    EXPECT_EQ(w.Separator, u'|');
    ASSERT_TRUE(w.StartRuntime(TRUE));
    t.SetPos<RECIPE_FIELD_MIN>(-1);
    EXPECT_EQ(w.Columns[RECIPE_FIELD_MIN].position, -1);
    EXPECT_EQ(w.GetControl()->FindSubItemColumn(RECIPE_FIELD_MIN), -1);
    EXPECT_TRUE(t.Reconnect());
    w.StopRuntime();
}

// ---- another station's recipe ----------------------------------------------------------------

using namespace scriptedstation;

// The exchange of a server window: log-on, names (kind 1), the first name's
// values (kind 2), a save (kind 3) with the listed values quoted or
// numeric, a delete (kind 4) that moves to the first name.
TEST_F(RecipeWndFixture, AServersRecipeOverItsChannel) {
    MakeRecipe(false);
    Script script;
    g_script = &script;
    SetViewerStationChannelFactory(MakeChannel);
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent& q) {
            return ServersRecipesOr(q, [&](const Sent& r) {
                switch (r.param1) {
                case RECIPE_SAVE: return Reply(1, u"C");
                default: {
                    // The name the request gave ("name|table|recipe|index|").
                    CString rest = r.text;
                    for (int field = 0; field < 2; ++field) rest = rest.Mid(rest.Find(u'|') + 1);
                    return Reply(1, rest.Left(rest.Find(u'|')));
                }
                }
            });
        });
    };
    CDrawRecipeWnd& w = MakeWindow();
    w.NetworkServer = u"Plant";
    ASSERT_TRUE(w.StartRuntime(TRUE));
    for (int i = 0; i < 20 && w.RowCount() != 4; ++i) w.OnVariableValueChanged(nullptr);
    EXPECT_EQ(w.RecipeNames, (std::vector<CString>{u"A", u"B"}));
    EXPECT_EQ(w.CurrentRecipe, u"A");
    EXPECT_EQ(Rows(w).front(), "Speed||5||0|4294967295");
    w.SelectionBox->Text = u"C";
    w.OnComboSelChange(w.SelectionBox.get());
    w.SaveRecipe();
    for (int i = 0; i < 5; ++i) w.OnVariableValueChanged(nullptr);
    EXPECT_EQ(w.RecipeNames, (std::vector<CString>{u"A", u"B", u"C"}));
    const Sent* save = nullptr;
    for (const Sent& s : script.sent)
        if (s.code == VIEWERNET_RECIPE && s.param1 == RECIPE_SAVE) save = &s;
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text.ToUtf8(), "Batch|Batch|C|Code|Speed\x01"
                                   "5\x02"
                                   "Temp\x01"
                                   "1.5\x02"
                                   "Label\x01'x'\x02"
                                   "Flag\x01'0'\x02");
    w.DeleteRecipe();
    for (int i = 0; i < 5; ++i) w.OnVariableValueChanged(nullptr);
    EXPECT_EQ(w.RecipeNames, (std::vector<CString>{u"A", u"B"}));
    EXPECT_EQ(w.CurrentRecipe, u"A");
    w.StopRuntime();
    windows.clear();
    SetViewerStationChannelFactory(nullptr);
    g_script = nullptr;
}

// The window's picture: title, selection box, rows and two rows of buttons.
TEST_F(RecipeWndFixture, MatchesItsGoldenPicture) {
    CReport& r = *MakeRecipe(false);
    AddRecipe(r, u"'Beta'", u"1200", u"21.5", u"'blue'");
    view->clientCopy = true;  // the window paints the hidden control itself
    CDrawRecipeWnd& w = MakeWindow();
    const char16_t face[] = u"DejaVu Sans";
    std::copy(std::begin(face), std::end(face), w.ListFont.lfFaceName);
    w.ListFont.lfHeight = -12;
    LOGFONTW title{};
    title.lfHeight = -13;
    std::copy(std::begin(face), std::end(face), title.lfFaceName);
    w.SetLogFont(title);
    w.Text = u"Recipes";
    w.AutoLayout = false;
    for (ListColumnSetting& c : w.Columns) c.width = 78;
    w.BarSize = 1;
    w.RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(w.StartRuntime(TRUE));
    testgdi::Canvas canvas(510, 310);
    canvas.FillWhite();
    w.Draw(canvas.dc);
    EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, "drawing/recipewnd_values_buttons"), "");
    w.StopRuntime();
}
