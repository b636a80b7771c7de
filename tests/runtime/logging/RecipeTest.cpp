// Recipes driven through their command variables (the writer hands the
// commands to the pool), the texts from variables that may reach the
// database, and in-memory table files saved and loaded back.
#include "tests/runtime/logging/LoggingTestSupport.h"
#include "tests/common/OutputLines.h"

#include "runtime/logging/RecipeCommandPool.h"
#include "runtime/logging/RecipeQueryCheck.h"

#include <fstream>

namespace loggingtest {
namespace {

CString RecipeXml(bool inMemory) {
    return CString(u"<Name IsRecipe=\"1\">Mix</Name><DSN TableName=\"\" UseRoDuvariDI=\"") + (inMemory ? u"1" : u"0") +
           u"\"></DSN>"
           u"<Variables Status=\"Status\" ListRecipe=\"List\" Insert=\"Command.0\" Delete=\"Command.1\" "
           u"MoveFirst=\"Command.2\" MoveNext=\"Command.3\" MovePrev=\"Command.4\" Requery=\"Command.5\" "
           u"FilterVariable=\"FilterText\" SortVariable=\"SortText\" QueryVariable=\"QueryText\" "
           u"Execute=\"Command.6\"/>"
           u"<ColumnList><Column><Name Variable=\"RecipeName\" RecipeIndex=\"1\">Recipe</Name></Column>"
           u"<Column><Name Variable=\"Setpoint\">Setpoint</Name></Column></ColumnList>";
}

class RecipeTest : public LoggingTest, public ::testing::WithParamInterface<bool> {
protected:
    void Begin() {
        m_recipe = Load(RecipeXml(GetParam()));
        ASSERT_TRUE(m_recipe->Start());
        m_writer->StartRecipePool();
    }
    // A command variable bit goes to 1; the command runs to its end.
    void Command(int bit) {
        (*m_db)[u"Command"]->SetValueOfBit(1.0, BYTE(bit), &m_operator, 0);
        ASSERT_TRUE(testutil::WaitUntil(
            [&] {
                m_writer->RunCycle();
                // The bits are also clear while the pool holds the command
                // but has not started it.
                return !m_writer->HasQueuedWork() && m_writer->GetRecipePool()->Outstanding() == 0 &&
                       (*m_db)[u"Command"]->GetBitAsDouble(bit) == 0.0 && (*m_db)[u"Status"]->GetBitAsDouble(0) == 0.0;
            },
            10000))
            << "command bit " << bit;
        // The status bit clears after the action has reset its variable.
        ASSERT_TRUE(testutil::WaitUntil([&] { return (*m_db)[u"Status"]->GetBitAsDouble(0) == 0.0; }, 10000));
    }
    CReport* m_recipe = nullptr;
};

enum { INSERT = 0, DELETE = 1, FIRST = 2, NEXT = 3, PREV = 4, REQUERY = 5, EXECUTE = 6 };

TEST_P(RecipeTest, CommandsFromATable) {
    Begin();
    struct Step {
        const char16_t* name;  // the index value written before the command, or null
        double setpoint;  // written with it
        int command;
        const char* list;  // ListRecipe after the command
        const char* current;  // index variable after the command
        double expectSetpoint;
    } steps[] = {
        {u"10", 1.5, INSERT, "10", "10", 1.5},
        {u"2", 0.1 + 0.2, INSERT, "10|2", "2", 0.1 + 0.2},
        {u"9", 7.25, INSERT, "10|2|9", "9", 7.25},
        {u"9", 8.5, INSERT, "10|2|9", "9", 8.5},  // an existing recipe is updated
        {nullptr, 0, FIRST, "10|2|9", "10", 1.5},
        {nullptr, 0, NEXT, "10|2|9", "2", 0.1 + 0.2},  // full precision back
        {nullptr, 0, NEXT, "10|2|9", "9", 8.5},
        {nullptr, 0, NEXT, "10|2|9", "10", 1.5},  // wraps to the first
        {nullptr, 0, PREV, "10|2|9", "9", 8.5},  // wraps to the last
        {u"it's", 4.0, INSERT, "10|2|9|it's", "it's", 4.0},  // a quote in the name
        {u"it's", 4.0, DELETE, "10|2|9", "it's", 4.0},
        {u"9", 8.5, DELETE, "10|2", "9", 8.5},
    };
    for (const Step& s : steps) {
        if (s.name) {
            SetText(u"RecipeName", s.name);
            SetDouble(u"Setpoint", s.setpoint);
        }
        Command(s.command);
        // The result variables may follow the command bit's reset.
        testutil::WaitUntil(
            [&] {
                return Text(u"List").ToUtf8() == s.list && Text(u"RecipeName").ToUtf8() == s.current &&
                       Double(u"Setpoint") == s.expectSetpoint;
            },
            10000);
        EXPECT_EQ(Text(u"List").ToUtf8(), s.list) << "command " << s.command;
        EXPECT_EQ(Text(u"RecipeName").ToUtf8(), s.current) << "command " << s.command;
        EXPECT_EQ(Double(u"Setpoint"), s.expectSetpoint) << "command " << s.command;
    }
    // The failed bit stayed clear; on the last recipe of the list bit 2 is set.
    EXPECT_EQ((*m_db)[u"Status"]->GetBitAsDouble(4), 0.0);
    Command(FIRST);
    testutil::WaitUntil(
        [&] { return (*m_db)[u"Status"]->GetBitAsDouble(1) == 1.0 && (*m_db)[u"Status"]->GetBitAsDouble(2) == 0.0; },
        10000);
    EXPECT_EQ((*m_db)[u"Status"]->GetBitAsDouble(1), 1.0);
    EXPECT_EQ((*m_db)[u"Status"]->GetBitAsDouble(2), 0.0);
}

// A recipe command on a file another process holds locked: a stop ends
// within its bound instead of the command waiting out the engine's lock
// time for each of its statements.
TEST_F(LoggingTest, RecipeCommandOnALockedFileEndsWithTheStop) {
    CReport* recipe = Load(RecipeXml(false));
    ASSERT_TRUE(recipe->Start());
    m_writer->StartRecipePool();
    m_writer->StopTimeoutMs = 2000;
    SetText(u"RecipeName", u"first");
    SetDouble(u"Setpoint", 1.0);
    (*m_db)[u"Command"]->SetValueOfBit(1.0, 0, &m_operator, 0);
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            m_writer->RunCycle();
            return FileRows("Plant_Mix.sdf", "select count(*) from Mix") == std::vector<std::string>{"1"};
        },
        10000));
    ASSERT_TRUE(testutil::WaitUntil([&] { return m_writer->GetRecipePool()->Outstanding() == 0; }, 10000));
    FILE* holder = popen(("sqlite3 '" + FilePath("Plant_Mix.sdf") + "' > /dev/null 2>&1").c_str(), "w");
    ASSERT_NE(holder, nullptr);
    fputs(".timeout 5000\nBEGIN EXCLUSIVE;\n", holder);
    fflush(holder);
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            const std::vector<std::string> rows = FileRows("Plant_Mix.sdf", "select count(*) from Mix");
            return !rows.empty() && rows[0].find("locked") != std::string::npos;
        },
        10000));
    SetText(u"RecipeName", u"second");
    (*m_db)[u"Command"]->SetValueOfBit(1.0, 0, &m_operator, 0);
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            m_writer->RunCycle();
            return m_writer->GetRecipePool()->Outstanding() > 0;
        },
        10000));
    const DWORD start = GetTickCount();
    while (!m_writer->PostQuit() && GetTickCount() - start < 60000) m_writer->RunCycle();
    m_writer->StopRecipePool();
    const DWORD took = GetTickCount() - start;
    fputs("ROLLBACK;\n.quit\n", holder);
    pclose(holder);
    EXPECT_LT(took, m_writer->StopTimeoutMs + 1500);
    EXPECT_EQ(FileRows("Plant_Mix.sdf", "select Recipe from Mix"), std::vector<std::string>{"first"});
}

// Texts from variables reach the database only as a condition or sort list
// over the recipe's columns, or one statement on its own table.
TEST_P(RecipeTest, TextsFromVariables) {
    Begin();
    for (const char16_t* name : {u"1", u"2", u"3"}) {
        SetText(u"RecipeName", name);
        SetDouble(u"Setpoint", 1.0);
        Command(INSERT);
    }
    SetText(u"FilterText", u"Recipe <> '2'");
    Command(REQUERY);
    EXPECT_EQ(Text(u"List"), u"1|3");
    // Another statement behind the filter is refused; the list is unfiltered.
    SetText(u"FilterText", u"1=1; DROP TABLE Mix");
    Command(REQUERY);
    EXPECT_EQ(Text(u"List"), u"1|2|3");
    SetText(u"FilterText", u"");
    // A statement on another table is refused and fails the command.
    SetText(u"QueryText", u"DELETE FROM Other");
    Command(EXECUTE);
    EXPECT_EQ((*m_db)[u"Status"]->GetBitAsDouble(4), 1.0);
    SetText(u"QueryText", u"DELETE FROM Mix WHERE Recipe = '3'");
    Command(EXECUTE);
    EXPECT_EQ((*m_db)[u"Status"]->GetBitAsDouble(4), 0.0);
    EXPECT_EQ(Text(u"List"), u"1|2");

    const struct {
        const char16_t* text;
        int kind;  // 0 condition, 1 sort, 2 statement
        bool ok;
    } cases[] = {
        {u"Setpoint > 1.5 AND Recipe LIKE 'a%'", 0, true},
        {u"(Setpoint BETWEEN 1 AND 2) OR Recipe IS NULL", 0, true},
        {u"Setpoint > 1 -- comment", 0, false},
        {u"Setpoint IN (SELECT Pass FROM Users)", 0, false},
        {u"Recipe = 'x' UNION SELECT 1", 0, false},
        {u"Recipe DESC, Setpoint", 1, true},
        {u"Recipe; DROP TABLE Mix", 1, false},
        {u"Secret", 1, false},
        {u"SELECT * FROM Mix WHERE Setpoint > 2", 2, true},
        {u"UPDATE Mix SET Setpoint = 3 WHERE Recipe = '1'", 2, true},
        {u"SELECT * FROM Mix, Users", 2, false},
        {u"DROP TABLE Mix", 2, false},
        {u"DELETE FROM Mix /* all */", 2, false},
    };
    for (const auto& c : cases) {
        const bool ok = c.kind == 0   ? IsRecipeCondition(*m_recipe, c.text)
                        : c.kind == 1 ? IsRecipeSortList(*m_recipe, c.text)
                                      : IsRecipeStatement(*m_recipe, c.text);
        EXPECT_EQ(ok, c.ok) << CString(c.text).ToUtf8();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RecipeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InMemory" : "SqlServerFile"; });

// The in-memory table saved to its files and loaded back at the next start;
// a file that cannot be loaded becomes the backup and an older backup stays.
TEST_F(LoggingTest, InMemoryTableFilesSavedAndLoadedBack) {
    CReport* r = Load(u"<Name RecordOnTime=\"0\">Kept</Name><DSN UseRoDuvariDI=\"1\" IMDBExportCSVTable=\"1\" "
                      u"SecWriteBehindDelay=\"0\"></DSN>"
                      u"<ColumnList><Column><Name Variable=\"Level\">Lvl</Name></Column></ColumnList>");
    ASSERT_TRUE(r->Start());
    const CString reason = u"x";
    // Values the table file keeps exactly (its text form rounds to six
    // digits, a matter of the file functions).
    for (double d : {0.5, 0.25, 1024.0}) {
        SetDouble(u"Level", d);
        r->QueueDataLoggerEntry(&g_now, &reason);
    }
    Drain();
    // The write-behind saves once its delay has passed.
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            m_writer->RunCycle();
            return r->DirtySinceTick.load() == 0;
        },
        5000));
    EXPECT_TRUE(std::filesystem::exists(FilePath("Kept.dat")));
    EXPECT_TRUE(std::filesystem::exists(FilePath("Kept.csv")));
    const auto saved = MemoryRows(u"SELECT Lvl FROM Kept");
    ASSERT_EQ(saved.size(), 3u);

    GetProcessIMDB()->ExecSql(u"DELETE FROM Kept");
    ASSERT_TRUE(r->LoadIMDBTableFile());
    EXPECT_EQ(MemoryRows(u"SELECT Lvl FROM Kept"), saved);

    // A damaged file: it becomes the backup, the earlier backup is kept.
    std::ofstream(FilePath("Kept.datbackup")) << "older backup";
    std::ofstream(FilePath("Kept.dat"), std::ios::binary) << "\xff\xfe"
                                                          << "not a table";
    GetProcessIMDB()->ExecSql(u"DROP TABLE Kept");
    ASSERT_TRUE(r->CreateAndLoadIMDBTable());
    EXPECT_FALSE(std::filesystem::exists(FilePath("Kept.dat")));
    EXPECT_TRUE(std::filesystem::exists(FilePath("Kept.datbackup")));
    std::ifstream older(FilePath("Kept.datbackup1"));
    std::string text;
    std::getline(older, text);
    EXPECT_EQ(text, "older backup");
}

}  // namespace
}  // namespace loggingtest

namespace loggingtest {
namespace {

using SystemPage = testutil::OutputLines;

// Columns whose variables the database lacks: each missing name is said once
// per column, also where the column's own variable stands in for its
// temporary one, and the start fails.
TEST_F(LoggingTest, RecipeColumnsWithMissingVariablesAreEachSaidOnce) {
    SystemPage page;
    CReport* recipe = Load(u"<Name IsRecipe=\"1\">Batch</Name><DSN TableName=\"\" UseRoDuvariDI=\"1\"></DSN>"
                           u"<ColumnList><Column><Name Variable=\"RecipeName\" RecipeIndex=\"1\">Recipe</Name></Column>"
                           u"<Column><Name Variable=\"Gone\">A</Name></Column>"
                           u"<Column><Name Variable=\"GoneToo\" TempVar=\"GoneTemp\">B</Name></Column>"
                           u"<Column><Name Variable=\"Setpoint\" TempVar=\"NoTemp\">C</Name></Column></ColumnList>");
    EXPECT_FALSE(recipe->Start());
    auto line = [](const char* name) {
        return std::string("Cannot find the variable '") + name + "' for the DataLogger/Recipe 'Batch'";
    };
    for (const char* name : {"Gone", "GoneToo", "GoneTemp", "NoTemp"}) EXPECT_EQ(page.Count(line(name)), 1u) << name;
    EXPECT_EQ(page.lines.size(), 4u) << testing::PrintToString(page.lines);
}

}  // namespace
}  // namespace loggingtest
