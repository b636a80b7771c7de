// The CSV files of tables and recipe values, read and written on the other
// side by Python's csv module: both separators (with a decimal comma where
// the field separator leaves it free), both engines, and the operations
// that must report their failure.
#include "tests/runtime/logging/LoggingTestSupport.h"

#include "platform/win32/Locale.h"
#include "runtime/logging/RecipeCommandPool.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace loggingtest {
namespace {

// Reads (mode "read") or rewrites a CSV file with Python's csv module and
// prints one line per row, fields joined by '|', numbers as Python's repr.
const char kPython[] = R"PY(
import csv, sys
mode, path, sep, decimal, encoding = sys.argv[1:6]
def number(text):
    return repr(float(text.replace(decimal, '.'))) if text else ''
if mode == 'read':
    with open(path, newline='', encoding=encoding) as f:
        for row in csv.reader(f, delimiter=sep, quoting=csv.QUOTE_NONE):
            print('|'.join(row))
elif mode == 'numbers':
    with open(path, newline='', encoding=encoding) as f:
        rows = list(csv.reader(f, delimiter=sep, quoting=csv.QUOTE_NONE))
    column = int(sys.argv[6])
    for row in rows[1:]:
        print(number(row[column]))
elif mode == 'edit-table':
    with open(path, newline='', encoding=encoding) as f:
        rows = list(csv.reader(f, delimiter=sep, quoting=csv.QUOTE_NONE))
    header = rows[0]
    v = header.index('Setpoint')
    for row in rows[1:]:
        row[3] = 'Mallory'
        if row[4] == 'A':
            row[v] = ('2' + decimal + '5')
    new = list(rows[1])
    new[4], new[v] = 'C', '0' + decimal + '1'
    rows.append(new)
    with open(path, 'w', newline='', encoding='utf-16') as f:
        csv.writer(f, delimiter=sep, lineterminator='\r\n', quoting=csv.QUOTE_NONE).writerows(rows)
elif mode == 'write-values':
    with open(path, 'w', newline='', encoding='utf-16') as f:
        w = csv.writer(f, delimiter=sep, lineterminator='\r\n', quoting=csv.QUOTE_MINIMAL)
        w.writerow(['Variable', 'Description', 'Value', 'Units', ''])
        w.writerow(['Setpoint', 'the set point', '0' + decimal + '125', 'l/h', ''])
        w.writerow(['Nothing', '', '99', '', ''])
        w.writerow(['Text', '', '"quoted"', '', ''])
)PY";

// Fixture for the tests that run once for each pair of engine and field separator. The parameter's
// first part picks the in-memory engine, the second the separator, and the decimal sign follows
// from it: a point with ',' and a comma with ';'. SetUp brings the runtime's locale in line with
// that and writes the Python script that the tests call through Python().
class CsvTest : public LoggingTest, public ::testing::WithParamInterface<std::tuple<bool, char16_t>> {
protected:
    bool InMemory() const { return std::get<0>(GetParam()); }
    char16_t Sep() const { return std::get<1>(GetParam()); }
    // A decimal comma wherever the field separator leaves it free.
    char16_t Decimal() const { return Sep() == u',' ? u'.' : u','; }
    // The order counts: the base fixture first, then the locale, then the refresh that reads the
    // separators from it.
    void SetUp() override {
        LoggingTest::SetUp();
        // The runtime refreshes its separators from the locale: a German one
        // gives the decimal comma.
        plat::SetProcessLocale(Decimal() == u',' ? 0x0407 : 0x0409);
        GetGlobalData().RefreshLocaleSettings();
        // Stops the test here if the locale did not take effect, since the number checks further
        // on would otherwise fail for a misleading reason.
        ASSERT_EQ(GetGlobalData().m_chDecimalSep.load(), Decimal());
        m_script = FilePath("csvcheck.py");
        // The stream is a temporary and closes at the end of the statement, so the script is
        // complete on disk before Python reads it.
        std::ofstream(m_script) << kPython;
    }
    // Locale and file chooser are process-wide and would reach into the next test, so both are put
    // back before the base fixture is taken down.
    void TearDown() override {
        plat::SetProcessLocale(0);
        GetGlobalData().RefreshLocaleSettings();
        CReport::SetCsvFileChooser(nullptr);
        LoggingTest::TearDown();
    }
    // Runs one mode of the script on a file and returns its output, one entry per line. The extra
    // argument is the column number, counted from 0, that only the "numbers" mode reads.
    std::vector<std::string> Python(const std::string& mode, const std::string& file, const char* encoding,
                                    const std::string& extra = "") {
        // The single quotes matter: without them the shell would take the separator ';' as the end
        // of the command.
        std::string command = "python3 '" + m_script + "' " + mode + " '" + FilePath(file) + "' '" + char(Sep()) +
                              "' '" + char(Decimal()) + "' " + encoding + " " + extra;
        std::vector<std::string> lines;
        FILE* p = popen(command.c_str(), "r");
        if (!p) return {"cannot run python3"};
        char buffer[4096];
        while (fgets(buffer, sizeof buffer, p)) {
            // Only the line end is cut off. An empty line stays as an empty entry, so the entries
            // still match the rows when a number field is empty.
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            lines.push_back(line);
        }
        // pclose waits for Python to end. An exception in the script gives a status other than 0
        // and fails the test, though the lines read so far are still returned.
        EXPECT_EQ(pclose(p), 0) << command;
        return lines;
    }
    CString Separator() const { return CString(Sep()); }
    // Loads and starts the recipe Mix. RecipeIndex="1" marks the column that holds the recipe's
    // name, by which the import below finds the rows to update.
    CReport* Recipe() {
        CReport* r =
            Load(CString(u"<Name IsRecipe=\"1\">Mix</Name><DSN UseRoDuvariDI=\"") + (InMemory() ? u"1" : u"0") +
                 u"\"></DSN><ColumnList>"
                 u"<Column><Name Variable=\"RecipeName\" RecipeIndex=\"1\">Recipe</Name></Column>"
                 u"<Column><Name Variable=\"Setpoint\">Setpoint</Name></Column>"
                 u"<Column><Name Variable=\"Text\">Text</Name></Column></ColumnList>");
        // EXPECT and not ASSERT, because ASSERT returns without a value and works only in void
        // functions.
        EXPECT_TRUE(r->Start());
        return r;
    }
    // Stores one recipe as a command would: the values go into the variables first, then the
    // insert runs on them. Op is given as the user and shows up later in UserCol.
    void Save(CReport* r, const char16_t* name, double setpoint, const char16_t* text) {
        SetText(u"RecipeName", name);
        SetDouble(u"Setpoint", setpoint);
        SetText(u"Text", text);
        CRecipeEntry entry;
        entry.Definition = r;
        entry.Code = RECIPE_CMD_INSERT;
        entry.User = u"Op";
        CRecipeCommandRequest::Run(entry, nullptr);
    }
    // The same SQL goes to either engine; for the file engine the database is Plant_Mix.sdf, named
    // after project and definition.
    std::vector<std::string> Rows(CReport* r, const char* sql) {
        return InMemory() ? MemoryRows(CString(sql)) : FileRows("Plant_Mix" + std::string(".sdf"), sql);
    }
    std::string m_script;
};

// Both need 16 or 17 digits to come back as the same double. Written with 15 digits, kSum would be
// 0.3, which is another number.
const double kThird = 1.0 / 3.0, kSum = 0.1 + 0.2;

TEST_P(CsvTest, RecipeTableExportAndImport) {
    CReport* r = Recipe();
    Save(r, u"A", kSum, u"one two");
    Save(r, u"B", kThird, u"x");
    ASSERT_TRUE(r->ExportRecipeTable(Separator(), u"\\Mix.csv"));
    // Byte order mark, CR LF, a separator after every field.
    std::ifstream raw(FilePath("Mix.csv"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // The length 4 is needed because the text holds zero bytes: CR LF in UTF-16 with the low byte
    // first is 0D 00 0A 00.
    EXPECT_NE(bytes.find(std::string("\r\0\n\0", 4)), std::string::npos);

    const auto rows = Python("read", "Mix.csv", "utf-16");
    // The header and two recipes.
    ASSERT_EQ(rows.size(), 3u);
    // The separator after the last field gives csv one more, empty field, hence the '|' at the
    // end. Counted from 0, Setpoint is column 5, the number passed to the "numbers" mode below.
    EXPECT_EQ(rows[0], "TimeCol|MSecCol|LocalCol|UserCol|Recipe|Setpoint|Text|");
    // Compared from the user on, as the time columns before it are not what this test is about.
    EXPECT_EQ(rows[1].substr(rows[1].find("|Op|")),
              "|Op|A|" + std::string(Sep() == u',' ? "0.30000000000000004" : "0,30000000000000004") + "|one two|");
    // Every digit survives.
    EXPECT_EQ(Python("numbers", "Mix.csv", "utf-16", "5"),
              (std::vector<std::string>{"0.30000000000000004", "0.3333333333333333"}));
    // Each recipe exported is in the audit trail.
    ASSERT_GE(m_project->SysLog.size(), 2u);
    EXPECT_EQ(m_project->SysLog.back(), u"User 'Op' has exported recipe 'B' : table name 'Mix'");

    // Python edits A, adds C and writes another user into every line.
    Python("edit-table", "Mix.csv", "utf-16");
    // Neither the user who saved the recipes nor the Mallory that Python wrote into the file: the
    // rows must carry the user active during the import.
    m_project->ActiveUser = u"Importer";
    // Leaves only the import's entries for the count below.
    m_project->SysLog.clear();
    ASSERT_TRUE(r->ImportRecipeTable(Separator(), u"\\Mix.csv"));
    // A got "2,5" or "2.5" depending on the separator, B keeps its value, and C is a copy of A's
    // line with 0.1, which is why its text is "one two" too. The query prints 17 digits, so
    // 0.33333333333333331 is the same double as the 0.3333333333333333 above.
    EXPECT_EQ(Rows(r, "SELECT Recipe, Setpoint, [Text], UserCol FROM Mix ORDER BY Recipe"),
              (std::vector<std::string>{"A|2.5|one two|Importer", "B|0.33333333333333331|x|Importer",
                                        "C|0.10000000000000001|one two|Importer"}));
    // One entry for each line of the file, whether the recipe was updated (A, B) or added (C).
    EXPECT_EQ(m_project->SysLog.size(), 3u);
    EXPECT_EQ(m_project->SysLog.front(), u"User 'Importer' has imported recipe 'A' : table name 'Mix'");
    // The list of names has to take in C as well, not just the table.
    EXPECT_EQ(r->RecipeNames.GetCount(), 3);
    // The status bits of the export and the import are clear again.
    EXPECT_EQ(Double(u"Status"), 0.0);
}

TEST_P(CsvTest, DataLoggerTableExport) {
    CReport* r =
        Load(CString(u"<Name RecordOnTime=\"0\">Line</Name><DSN UseRoDuvariDI=\"") + (InMemory() ? u"1" : u"0") +
             u"\"></DSN><ColumnList><Column><Name Variable=\"Level\">Lvl</Name></Column>"
             u"<Column><Name Variable=\"Text\">Txt</Name></Column></ColumnList>");
    ASSERT_TRUE(r->Start());
    const CString reason = u"why";
    // The last value adds a sign and an exponent to the two long fractions.
    for (double d : {kSum, kThird, -2.0e-7}) {
        SetDouble(u"Level", d);
        SetText(u"Text", u"a b");
        r->QueueDataLoggerEntry(&g_now, &reason);
    }
    // Queued entries wait in the writer, so the export has to come after the drain to find three
    // rows.
    Drain();
    const BOOL stamp = FALSE;
    ASSERT_TRUE(r->ExportTableToCsv(Sep(), u"\\export\\Line.csv", &stamp));
    // No byte order mark, LF alone.
    std::ifstream raw(FilePath("export/Line.csv"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_NE(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(bytes.find(std::string("\r\0", 2)), std::string::npos);
    // With no byte order mark in the file, the encoding has to name the byte order itself.
    const auto rows = Python("read", "export/Line.csv", "utf-16-le");
    ASSERT_EQ(rows.size(), 4u);
    // ReasonCol stands where a recipe has its index column, so the value is again column 5.
    EXPECT_EQ(rows[0], "TimeCol|MSecCol|LocalCol|UserCol|ReasonCol|Lvl|Txt|");
    EXPECT_EQ(Python("numbers", "export/Line.csv", "utf-16-le", "5"),
              (std::vector<std::string>{"0.30000000000000004", "0.3333333333333333", "-2e-07"}));
}

TEST_P(CsvTest, RecipeValuesExportAndImport) {
    // Nothing is saved first: this export takes the current values of the variables, not a row of
    // the table.
    CReport* r = Recipe();
    SetText(u"RecipeName", u"A");
    SetDouble(u"Setpoint", kSum);
    SetText(u"Text", u"hello");
    ASSERT_TRUE(r->ExportRecipeValues(Sep(), u"\\values\\Mix.csv", FALSE));
    // Unlike the table export, this file shows the number with a decimal point under either
    // locale, so one expectation covers all four runs.
    const auto rows = Python("read", "values/Mix.csv", "utf-16");
    // No index column, no CR LF after the last line.
    EXPECT_EQ(rows, (std::vector<std::string>{"Variable|Description|Value|Units|", "Setpoint||0.30000000000000004||",
                                              "Text||hello||"}));
    std::ifstream raw(FilePath("values/Mix.csv"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    // The file ends with the separator after the last field, stored as its character code and a
    // zero byte.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(1, char(Sep())) + '\0');

    // A file of Python's with a decimal comma where the separator allows it,
    // a name that matches no column and a value in quotes.
    Python("write-values", "values/In.csv", "utf-16");
    // The unmatched row must not make the import fail. Python doubles the quotes inside the text
    // and adds a pair around it, so the file holds three on each side, and none of them may reach
    // the variable.
    ASSERT_TRUE(r->ImportRecipeValues(Sep(), u"\\values\\In.csv"));
    EXPECT_EQ(Double(u"Setpoint"), 0.125);
    EXPECT_EQ(Text(u"Text"), u"quoted");
    EXPECT_EQ(Double(u"Status"), 0.0);
}

// Two engines times two separators give four runs of each test.
INSTANTIATE_TEST_SUITE_P(EnginesAndSeparators, CsvTest,
                         ::testing::Combine(::testing::Values(false, true), ::testing::Values(u',', u';')),
                         [](const auto& info) {
                             // Gives names such as InMemoryComma, made of letters only, as
                             // GoogleTest allows no punctuation in them.
                             return std::string(std::get<0>(info.param) ? "InMemory" : "SqlServerFile") +
                                    (std::get<1>(info.param) == u',' ? "Comma" : "Semicolon");
                         });

// Stands in for a user who closes the file dialog without choosing.
bool g_cancel(bool, const CString&, const CString&, CString&) { return false; }

// Every way an operation can fail reports FALSE; none opens a box off the
// UI thread.
TEST_F(LoggingTest, CsvFailuresAreReported) {
    CReport* r = Load(u"<Name IsRecipe=\"1\">Mix</Name><DSN UseRoDuvariDI=\"1\"></DSN><ColumnList>"
                      u"<Column><Name Variable=\"RecipeName\" RecipeIndex=\"1\">Recipe</Name></Column>"
                      u"<Column><Name Variable=\"Setpoint\">Setpoint</Name></Column></ColumnList>");
    CReport* logger = Load(u"<Name RecordOnTime=\"0\">Line</Name><DSN UseRoDuvariDI=\"1\"></DSN><ColumnList>"
                           u"<Column><Name Variable=\"Level\">Lvl</Name></Column></ColumnList>");
    ASSERT_TRUE(r->Start());
    ASSERT_TRUE(logger->Start());
    // A plain file under the name that two cases use as a folder, so that folder can be neither
    // opened nor created.
    std::ofstream(FilePath("plain")) << "a file, no folder";
    // Writes UTF-16 by hand, the low byte first, to match the mark FF FE at the start.
    auto write = [&](const char* name, const std::u16string& text) {
        std::ofstream f(FilePath(name), std::ios::binary);
        f << "\xFF\xFE";
        for (char16_t c : text) f.put(char(c & 0xFF)).put(char(c >> 8));
    };
    // The header has the value column but not Recipe, the index column, so the row cannot be
    // assigned to a recipe.
    write("noindex.csv", u"TimeCol;MSecCol;LocalCol;UserCol;Setpoint;\r\n1;2;3;u;5;\r\n");
    const BOOL stamp = FALSE;
    // The calls run in the loop below, in this order, and the log check after it depends on that.
    const struct {
        const char* what;
        std::function<BOOL()> run;
    } cases[] = {
        {"import of a missing file", [&] { return r->ImportRecipeTable(u";", u"\\missing.csv"); }},
        {"values import of a missing file", [&] { return r->ImportRecipeValues(u';', u"\\missing.csv"); }},
        {"export into a file's name as folder", [&] { return r->ExportRecipeValues(u';', u"\\plain\\x.csv", FALSE); }},
        {"table export into a file's name as folder",
         [&] { return logger->ExportTableToCsv(u';', u"\\plain\\x.csv", &stamp); }},
        {"import without the index column", [&] { return r->ImportRecipeTable(u";", u"\\noindex.csv"); }},
        {"no file named off the UI thread", [&] { return logger->ExportTableToCsv(u';', u"\\folder", &stamp); }},
        {"recipe table export of a data logger", [&] { return logger->ExportRecipeTable(u";", u"\\x.csv"); }},
        {"recipe values export of a data logger", [&] { return logger->ExportRecipeValues(u';', u"\\x.csv", FALSE); }},
        {"cancelled dialog",
         [&] {
             // Set only around this one call, since the chooser is static and would otherwise
             // serve later calls too.
             CReport::SetCsvFileChooser(&g_cancel);
             const BOOL ok = r->ImportRecipeValues(u';', u"");
             CReport::SetCsvFileChooser(nullptr);
             return ok;
         }},
    };
    for (const auto& c : cases) EXPECT_FALSE(c.run()) << c.what;
    // The 5 comes from the row of noindex.csv. As this is the last entry, the cases that follow
    // that import add none of their own.
    EXPECT_EQ(m_project->SysLog.back(), u"User 'Op' import recipe '5' : table name 'Mix' failed");
    // Status bits never stay set.
    EXPECT_EQ(Double(u"Status"), 0.0);
}

TEST_F(LoggingTest, CsvFieldsAndTimeStampedNames) {
    // The text after the last separator is a field and one more empty field follows unless that
    // text was empty, so "a;b;" and "a;b" give the same three. Each character of the separator
    // text splits on its own, and a '\r' is kept as content.
    const struct {
        const char16_t* line;
        const char16_t* separators;
        std::vector<CString> fields;
    } cases[] = {
        {u"a;b;", u";", {u"a", u"b", u""}},
        {u"a;b", u";", {u"a", u"b", u""}},
        {u";;x;\r", u";", {u"", u"", u"x", u"\r", u""}},
        {u"a,b;c", u",;", {u"a", u"b", u"c", u""}},
        {u"", u";", {u""}},
    };
    for (const auto& c : cases) {
        std::vector<CString> fields;
        SplitCsvFields(c.line, c.separators, fields);
        EXPECT_EQ(fields, c.fields) << CString(c.line).ToUtf8();
    }
    CReport* r = Load(u"<Name IsRecipe=\"1\">Mix</Name><DSN UseRoDuvariDI=\"1\"></DSN>");
    CString name;
    // TRUE puts the test clock's date and time before the file name, and the call also creates the
    // folder.
    ASSERT_TRUE(r->MakeRecipeCsvFileName(name, u"\\Data\\Mix.csv", TRUE));
    EXPECT_EQ(name, u"\\Data\\\\10032026_120000_Mix.csv");
    EXPECT_TRUE(std::filesystem::is_directory(FilePath("Data")));
    // With FALSE the name comes back as it was given, and an extension other than .csv is left
    // alone.
    ASSERT_TRUE(r->MakeRecipeCsvFileName(name, u"\\Data\\Mix.txt", FALSE));
    EXPECT_EQ(name, u"\\Data\\Mix.txt");
}

}  // namespace
}  // namespace loggingtest
