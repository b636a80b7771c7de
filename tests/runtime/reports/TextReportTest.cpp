// Text reports over a data logger's table that the sqlite3 library writes:
// templates filled page by page and compared field by field, the formats
// of column and variable fields (and the ones refused), the page limit,
// save, append, print (read back by pdftotext) and view, and the failures
// of each.
#include "platform/platform.h"

#include "platform/adoce/AdoCe.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/commands/CommandServices.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/Report.h"
#include "runtime/reports/ReportProject.h"
#include "runtime/reports/TextReport.h"
#include "tests/common/ScopedTmpfs.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/TestDatabase.h"
#include "tests/runtime/reports/PdfText.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

namespace {

// Runs CTextReport from template to finished file, printout or viewer and compares the result byte
// by byte or word by word. A test writes a small database and a template into the scratch root,
// calls Report() for a new report object, and checks the return code, the output and the lines
// logged. The report finds its data logger, variables and output window through global pointers,
// which SetUp fills with the fixture's fakes and TearDown clears. The later tests add command
// services and viewers, which they install and remove themselves.
CWdeDoc* const kProject = reinterpret_cast<CWdeDoc*>(0x5100);

class LoggerProject : public ILoggingProject {
public:
    CWdeDoc* GetDocument() override { return kProject; }
    CDBVariableDoc* GetDatabase() override { return nullptr; }
    // The root of the scratch folder, where WriteTable puts TankLog.sdf.
    CString GetDataLoggerRecipePath() override { return u"\\"; }
    CString GetProjectName() override { return u"Plant"; }
    UINT GetProjectVersion() override { return 1100; }
    bool TargetsWindowsCE() override { return false; }
    bool FindUserPassword(const CString&, CString& password) override {
        // Empties the caller's string as well as returning false, so no earlier content can pass
        // for a password.
        password.Empty();
        return false;
    }
    CString GetActiveUserName() override { return CString(); }
    void AddSysLogMessage(const CString&, UINT) override {}
    void OnDefinitionsChanged() override {}
};

class Project : public IReportProject {
public:
    CDocTemplate* GetReportTemplate(bool) override { return nullptr; }
    CReport* FindDataLogger(CWdeDoc*, const CString& name) override {
        // Upper and lower case are treated alike. Any other name gives null, which the failure
        // test turns into TR_CANNOT_OPEN_DB with "NoLogger".
        return name.CompareNoCase(logger.Name) == 0 ? &logger : nullptr;
    }
    ReportHistoricalLog GetHistoricalLog(CWdeDoc*) override { return history; }
    // Declared before logger because the logger is constructed with its address; it is also
    // destroyed after it.
    LoggerProject loggingProject;
    CReport logger{&loggingProject};
    ReportHistoricalLog history;
};

class Host : public CCommandHost {
public:
    CDBVariableDoc* GetDatabase(CWdeDoc*) override { return database; }
    CDBVariableDoc* database = nullptr;
};

class Pages : public IOutputWindow {
public:
    void AddPageLine(UINT page, const CString& text, int) override { lines.push_back({page, text.ToUtf8()}); }
    int Count(const std::string& part) const {
        int n = 0;
        // Counts the lines that contain the text, so a line with two occurrences counts once.
        for (const auto& [page, text] : lines) n += text.find(part) != std::string::npos;
        return n;
    }
    std::vector<std::pair<UINT, std::string>> lines;
};

// The rows of the table, oldest first; the report shows the newest first.
struct Row {
    double day;  // OLE date
    double level;
    int count;
    const char* label;
};

class TextReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        plat::RegisterAdoCe();
        // This flag belongs to the process and not to the test, so its value is kept and put back
        // in TearDown.
        m_components = GetGlobalData().m_bDBComponentsPresent;
        GetGlobalData().m_bDBComponentsPresent = true;
        GetGlobalData().m_pOutputWnd = &log;
        SetReportProject(&project);
        SetCommandHost(&host);
        project.logger.Name = u"TankLog";
        project.logger.DSN = u"TankLog";
        project.logger.UseRoDuvariDI = false;
        // The column that orders the records when a report is given no query of its own, which is
        // why the newest comes first in the tests below.
        project.logger.TimeCol = u"TimeCol";
    }
    void TearDown() override {
        SetCommandHost(nullptr);
        SetReportProject(nullptr);
        GetGlobalData().m_pOutputWnd = nullptr;
        // The format tests change the separator to a comma; without this the next test would write
        // its numbers with it.
        GetGlobalData().m_chDecimalSep = u'.';
        GetGlobalData().m_bDBComponentsPresent = m_components;
    }
    // The path for the test's own file access, whereas Win gives the same file as the report sees
    // it. Inside the fixture this method hides the class Host, so the member of that type has to
    // be declared as ::Host.
    std::string Host(const std::string& name) const { return root.Path() + "/" + name; }
    static CString Win(const std::string& name) { return CString(("\\" + name).c_str()); }

    // The data logger's database file, written by the sqlite3 library.
    void WriteTable(const std::vector<Row>& rows, const std::string& file = "TankLog.sdf",
                    const std::string& table = "TankLog") {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Host(file).c_str(), &db), SQLITE_OK);
        std::string sql =
            "CREATE TABLE " + table + " (TimeCol DATETIME, Level FLOAT, Count INTEGER, Label NVARCHAR(32));";
        for (const Row& r : rows) {
            std::ostringstream s;
            // 17 significant digits carry a double through text unchanged. The default of 6 would
            // round a date such as 46371.041667 to 46371 and lose its hour.
            s.precision(17);
            // The file keeps dates as days from 1 January 1900, two less than OLE dates.
            s << "INSERT INTO " << table << " VALUES (" << r.day - 2 << "," << r.level << "," << r.count << ",'"
              << r.label << "');";
            sql += s.str();
        }
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        // The message is allocated by sqlite3 and has to be freed with its own function, which
        // accepts null when there was no error.
        sqlite3_free(error);
        sqlite3_close(db);
    }
    static std::vector<Row> Rows(int n) {
        std::vector<Row> rows;
        static const char* labels[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
        // The rows lie one hour apart and their values follow from the index: row 2 has level 3.5,
        // count 30 and the label "gamma". With five labels, row 5 starts again at "alpha".
        for (int i = 0; i < n; ++i) rows.push_back({46373 + i / 24.0, 1.5 + i, 10 * (i + 1), labels[i % 5]});
        return rows;
    }
    void WriteFile(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before a report opens it.
        std::ofstream(Host(name), std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The one file a save wrote: the stem with its 14 time digits.
    std::string SavedFile(std::string stem, const std::string& extension) const {
        // Finds the file by its stem, extension and exact length, since the time in its name is
        // not known: "out" with ".txt" must have 3 + 14 + 4 = 21 characters. That rules out a
        // template of the same name, such as "fixed.txt", and a name with "_2". An empty result
        // means that nothing matched.
        std::string folder = root.Path();
        if (const size_t slash = stem.rfind('/'); slash != std::string::npos) {
            folder += "/" + stem.substr(0, slash);
            stem = stem.substr(slash + 1);
        }
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(stem, 0) == 0 && name.size() == stem.size() + 14 + extension.size() &&
                name.substr(name.size() - extension.size()) == extension)
                return e.path().string();
        }
        return {};
    }
    CTextReport& Report() {
        // Replaces the previous report, so a reference from an earlier call is invalid afterwards.
        // A test that needs the state of a failed call has to keep using one reference.
        report = std::make_unique<CTextReport>();
        report->m_pDocument = kProject;
        return *report;
    }

    testutil::ScopedDataRoot root{"textreport"};
    Project project;
    ::Host host;
    Pages log;
    std::unique_ptr<CTextReport> report;
    bool m_components = false;
};

// [$name$|format] is a column and [&name&] a built-in value. On the integer column the pattern
// sets the width, so 30 through "xxxx" gets two blanks in front. On the float column it sets just
// the decimals: 3.5 through "xx.x" is not padded.
const char* const kRowTemplate = "Level=[$Level$|xx.x] Count=[$Count$|xxxx] Label=[$Label$|] Page=[&pageinfo&]\r\n";

TEST_F(TextReportTest, PlainTemplateMakesOnePagePerRecordNewestFirst) {
    WriteTable(Rows(3));
    WriteFile("row.txt", kRowTemplate);
    // The empty query takes the logger's own table, and 0 sets no page limit. The template holds
    // one record, so three rows make three pages, numbered from 1.
    ASSERT_EQ(Report().SaveReport(Win("row.txt"), Win("out.txt"), u"TankLog", CString(), 0), 0)
        << (log.lines.empty() ? "" : log.lines.back().second);
    const std::string saved = SavedFile("out", ".txt");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(ReadFile(saved), "Level=3.5 Count=  30 Label=gamma Page=1\r\n"
                               "Level=2.5 Count=  20 Label=beta Page=2\r\n"
                               "Level=1.5 Count=  10 Label=alpha Page=3\r\n");
}

// Two saves of one second (two presses, two commands on one file) keep
// both reports: the second name gets "_2" before its extension.
TEST_F(TextReportTest, SavesOfOneSecondKeepBothFiles) {
    WriteTable(Rows(3));
    WriteFile("row.txt", kRowTemplate);
    WriteFile("fixed.txt", "No fields");
    // The clock may move on between the two saves, and then the names differ anyway and prove
    // nothing. Such an attempt is repeated, up to five times, each in an emptied folder.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::filesystem::remove_all(root.Path() + "/both");
        std::filesystem::create_directories(root.Path() + "/both");
        SYSTEMTIME before{}, after{};
        GetLocalTime(&before);
        ASSERT_EQ(Report().SaveReport(Win("row.txt"), Win("both/out.txt"), u"TankLog", CString(), 0), 0);
        // Uses a template without fields, so its content tells which of the two files came from
        // the second save.
        ASSERT_EQ(Report().SaveReport(Win("fixed.txt"), Win("both/out.txt"), CString(), CString(), 0), 0);
        GetLocalTime(&after);
        if (before.wSecond != after.wSecond) continue;  // a second apart: two names anyway
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(root.Path() + "/both"))
            names.push_back(e.path().filename().string());
        // The point sorts before the underscore, so the plain name comes first and the one with
        // "_2" second.
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0].size(), std::string("out.txt").size() + 14) << names[0];
        // Cutting 4 characters removes ".txt"; the rest, time digits included, must be the same in
        // both names.
        EXPECT_EQ(names[1], names[0].substr(0, names[0].size() - 4) + "_2.txt");
        EXPECT_EQ(ReadFile(root.Path() + "/both/" + names[1]), "No fields");
        EXPECT_NE(ReadFile(root.Path() + "/both/" + names[0]).find("Level="), std::string::npos);
        return;
    }
    FAIL() << "no two saves within one second";
}

TEST_F(TextReportTest, NextRecordFieldsPutSeveralRecordsOnAPage) {
    // Five records for pages of two: the "!" in the second field moves on to the next record
    // before it is filled. The third page takes 50 and finds no further record, so that field
    // stays empty and the page reads "50/;". The query puts the counts in ascending order instead
    // of newest first.
    WriteTable(Rows(5));
    WriteFile("two.txt", "[$Count$|%d]/[!$Count$|%d];");
    ASSERT_EQ(Report().SaveReport(Win("two.txt"), Win("two"), u"TankLog", u"SELECT * FROM TankLog ORDER BY Count", 0),
              0);
    // Pages of two records; the last page finds one and then the end.
    EXPECT_EQ(ReadFile(SavedFile("two", "")), "10/20;30/40;50/;");
}

TEST_F(TextReportTest, RtfReportSeparatesPagesAndEscapesValues) {
    // The second row is a day newer and so becomes the first page. The label of the older one
    // holds a backslash and both braces, the characters that would break the document if they were
    // copied as they are.
    WriteTable({{46373, 1, 1, "a\\b{c}"}, {46374, 2, 2, "plain"}});
    WriteFile("row.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard [$Label$|] [abc] [] [x\\par}");
    ASSERT_EQ(Report().SaveReport(Win("row.rtf"), Win("out.rtf"), u"TankLog", CString(), 0), 0);
    const std::string text = ReadFile(SavedFile("out", ".rtf"));
    // Pages are joined into one document: the first loses its closing brace, \page follows, and
    // the second loses its opening "{\rtf1". Brackets that hold no field stay as they are, even
    // the one that is never closed. The zero byte that ends the file is added on its own because a
    // string literal would be cut off there.
    EXPECT_EQ(text, std::string("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard plain [abc] [] [x\\par\\page"
                                "\\ansi{\\fonttbl{\\f0 Arial;}}\\pard a\\\\b\\{c\\} [abc] [] [x\\par}") +
                        std::string(1, '\0'));
}

TEST_F(TextReportTest, PageLimitStopsTheReportAndSaysSo) {
    WriteTable(Rows(10));
    WriteFile("row.txt", kRowTemplate);
    // Ten records with a limit of 2. The report still succeeds with 0, but the second page gets a
    // remark before its line end, and one message goes to the log.
    ASSERT_EQ(Report().SaveReport(Win("row.txt"), Win("limited.txt"), u"TankLog", CString(), 2), 0);
    EXPECT_EQ(ReadFile(SavedFile("limited", ".txt")),
              "Level=10.5 Count= 100 Label=epsilon Page=1\r\n"
              "Level=9.5 Count=  90 Label=delta Page=2 (Other data are present...)\r\n");
    EXPECT_EQ(log.Count("TXT Report - Max number of pages exceeded for the command 'TXT Report Save'"), 1);
}

TEST_F(TextReportTest, TemplateWithoutFieldsOrDataIsCopied) {
    WriteFile("fixed.txt", "No [fields] here ] [&Foo&] [&date&|x]");
    // Without a logger name no database is needed, so none is written. "[fields]" has no field
    // marks and is copied, the unknown "[&Foo&]" comes out as its name in lower case, and the date
    // field with the format "x" leaves nothing.
    ASSERT_EQ(Report().SaveReport(Win("fixed.txt"), Win("fixed.txt"), CString(), CString(), 0), 0);
    EXPECT_EQ(ReadFile(SavedFile("fixed", ".txt")), "No [fields] here ] &foo& ");
}

TEST_F(TextReportTest, Utf16TemplatesGiveUtf16Files) {
    WriteTable(Rows(1));
    std::string bytes = "\xFF\xFE";
    // Each character becomes its low byte and a zero byte, matching the FF FE mark in front. The
    // braces matter: they make a string of two characters, while parentheses would be read as a
    // count and a fill character.
    for (char c : std::string("[$Label$|]\xE9")) bytes += std::string{c, '\0'};
    WriteFile("wide.txt", bytes);
    ASSERT_EQ(Report().SaveReport(Win("wide.txt"), Win("wide.txt"), u"TankLog", CString(), 0), 0);
    std::string expected = "\xFF\xFE";
    for (char c : std::string("alpha\xE9")) expected += std::string{c, '\0'};
    EXPECT_EQ(ReadFile(SavedFile("wide", ".txt")), expected);
}

// ---- Formats

struct ColumnCase {
    const char* column;
    const char* format;
    const char* expected;
    // True if the format is turned down with a message in the log; an empty result alone does not
    // say so, since a missing column gives one as well.
    bool refused;
};

TEST_F(TextReportTest, ColumnFormats) {
    // The half day is noon, which the format with %H:%M shows as 12:00.
    WriteTable({{46373 + 0.5, 0.1, 12345, "abc"}});
    CTextReport& r = Report();
    // Opens the table on its first record, from which FormatColumnField then reads without a
    // template or an output file.
    ASSERT_TRUE(r.OpenDataSource(u"TankLog", CString()));
    // In an integer the digits after the point of "xxx.xx" are its last ones: 12345 becomes
    // 123.45. Level passes through single precision, where 0.1 is about 0.1000000015, hence the 1
    // in the ninth decimal. An exponent has three digits. The date pattern "dd.mm.yyyy" contains
    // no conversion and gives an empty text without a message.
    const ColumnCase cases[] = {
        {"Count", "xxx.xx", "123.45", false},
        {"Count", "xxxxxxx", "  12345", false},
        {"Count", "%X", "3039", false},
        {"Count", "%08d", "00012345", false},
        {"Count", "", "12345", false},
        {"Count", "%s", "", true},
        {"Count", "%n", "", true},
        {"Count", "%d%s", "", true},
        {"Count", "%d %% done", "12345 % done", false},
        {"Count", "XX", "", true},
        {"Count", "%.f", "", true},
        {"Level", "x.xxxxxxxxx", "0.100000001", false},
        {"Level", "%d", "0", false},
        {"Level", "%.3e", "1.000e-001", false},
        {"Label", "xxxxxx", "abc   ", false},
        {"Label", "%s", "abc", false},
        {"TimeCol", "%d.%m.%Y %H:%M", "17.12.2026 12:00", false},
        {"TimeCol", "dd.mm.yyyy", "", false},
        {"TimeCol", "%5.1f", "", true},
        {"Missing", "%d", "", false},
    };
    for (const ColumnCase& c : cases) {
        // Cleared for each case, so that the count below tells 0 from 1 message for this format
        // alone.
        log.lines.clear();
        EXPECT_EQ(r.FormatColumnField(CString(c.column), CString(c.format)).ToUtf8(), c.expected)
            << c.column << " " << c.format;
        EXPECT_EQ(log.Count("TXT Report - Format string not correct. Format: " + std::string(c.format) +
                            " Field: " + c.column),
                  c.refused ? 1 : 0)
            << c.column << " " << c.format;
    }
    // The configured decimal separator goes into numbers of columns.
    GetGlobalData().m_chDecimalSep = u',';
    EXPECT_EQ(r.FormatColumnField(u"Count", u"xxx.xx"), CString(u"123,45"));
}

TEST_F(TextReportTest, VariableFormats) {
    testutil::CTestDatabase db(u"<Variable><Name Type=\"4\" AreaType=\"1\">Word</Name></Variable>"
                               u"<Variable><Name Type=\"6\" AreaType=\"1\">DWord</Name></Variable>"
                               u"<Variable><Name Type=\"7\" AreaType=\"1\">Real</Name></Variable>"
                               u"<Variable><Name Type=\"9\" AreaType=\"1\">Text</Name></Variable>");
    host.database = db.db.get();
    GetGlobalData().m_pOutputWnd = &log;  // the database made an output window of its own
    // The value is passed as a copy, so SetValue gets the address of the lambda's own VARIANT. For
    // the text, that copy still points to the string of v, which therefore has to live until the
    // call is over.
    auto set = [&](const char16_t* name, VARIANT v) { db[name]->SetValue(&v, nullptr, FALSE); };
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = 12345;
    set(u"Word", v);
    // Only the number changes; the type is still VT_I4 from the assignment above.
    V_I4(&v) = 7;
    set(u"DWord", v);
    V_VT(&v) = VT_R8;
    V_R8(&v) = 1.5;
    set(u"Real", v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(u"ab");
    set(u"Text", v);
    // Frees the string allocated for Text. This has to come after the value has been set.
    VariantClear(&v);

    CTextReport& r = Report();
    // Variables follow other rules than columns: 7 through "xxxx" is filled with zeros to "0007",
    // not with blanks, and an empty format gives an empty text where a column shows its value. A
    // pattern without a digit before the point, ".xx", comes out unchanged. An unknown variable
    // leaves nothing and logs nothing.
    const ColumnCase cases[] = {
        {"Word", "xxx.xx", "123.45", false}, {"DWord", "xxxx", "0007", false}, {"Real", "x.xx", "1.50", false},
        {"Real", "%d", "1", false},          {"Word", "%X", "3039", false},    {"DWord", "", "", false},
        {"DWord", ".xx", ".xx", false},      {"Text", "xxxx", "ab  ", false},  {"DWord", "%n", "", true},
        {"DWord", "%d%d", "", true},         {"DWord", "%s", "", true},        {"Unknown", "%d", "", false},
    };
    for (const ColumnCase& c : cases) {
        log.lines.clear();
        EXPECT_EQ(r.FormatVariableField(CString(c.column), CString(c.format)).ToUtf8(), c.expected)
            << c.column << " " << c.format;
        EXPECT_EQ(log.Count("Format string not correct"), c.refused ? 1 : 0) << c.column << " " << c.format;
    }
    // Variables keep the point whatever the setting.
    GetGlobalData().m_chDecimalSep = u',';
    EXPECT_EQ(r.FormatVariableField(u"Word", u"xxx.xx"), CString(u"123.45"));
    // The database is a local of this test, so the host must not keep its address.
    host.database = nullptr;
}

TEST(TextReportFormats, CheckNumberAndDateFormats) {
    // The functions checked here are static and need neither a report object nor the fixture's
    // database.
    CTextReport::FormatKind kind{};
    struct Number {
        const char* format;
        bool valid;
        CTextReport::FormatKind kind;
    } numbers[] = {
        {"xx.x", true, CTextReport::FORMAT_INTEGER},
        {"%-5d", true, CTextReport::FORMAT_INTEGER},
        {"%I64u", true, CTextReport::FORMAT_INTEGER},
        {"%lld", true, CTextReport::FORMAT_INTEGER},
        {"%10.3f", true, CTextReport::FORMAT_FLOATING},
        {"%s", true, CTextReport::FORMAT_TEXT},
        {"%", false, {}},
        {"%.f", false, {}},
        {"%q", false, {}},
        {"%n", false, {}},
        {"%d%n", false, {}},
        {"%f and %f", false, {}},
        {"x y", false, {}},
        {"%+-5d", false, {}},
    };
    for (const auto& n : numbers) {
        EXPECT_EQ(CTextReport::CheckNumberFormat(CString(n.format), kind), n.valid) << n.format;
        // For a refused format the kind in the table is a mere filler and is not compared.
        if (n.valid) {
            EXPECT_EQ(kind, n.kind) << n.format;
        }
    }
    // The flag in %#H and the doubled percent sign are both accepted, and so is a text with no
    // conversion at all.
    EXPECT_TRUE(CTextReport::CheckDateFormat(u"%d/%m/%Y %#H:%M:%S %%"));
    EXPECT_TRUE(CTextReport::CheckDateFormat(u"no conversion"));
    EXPECT_FALSE(CTextReport::CheckDateFormat(u"%5.1f"));
    EXPECT_FALSE(CTextReport::CheckDateFormat(u"%n"));
}

// ---- Output

TEST_F(TextReportTest, AppendSplicesPagesAndNeverTruncates) {
    // There are two rows, but an append adds a single page with the newest record, so the count is
    // 20 each time. What changes between the calls is the page number, taken from the pages that
    // the file already holds.
    WriteTable(Rows(2));
    WriteFile("page.rtf", "{\\rtf1\\ansi\\pard Page [&pageinfo&] [$Count$|%d]\\par}");
    const std::string out = Host("log.rtf");
    ASSERT_EQ(Report().AppendReport(Win("page.rtf"), Win("log.rtf"), u"TankLog", CString(), 0), 0);
    // The first call creates the file, with the same closing zero byte as a saved RTF report.
    EXPECT_EQ(ReadFile(out), std::string("{\\rtf1\\ansi\\pard Page 1 20\\par}") + '\0');
    ASSERT_EQ(Report().AppendReport(Win("page.rtf"), Win("log.rtf"), u"TankLog", CString(), 0), 0);
    // The brace and zero byte at the old end give way to \page and the new page without its
    // "{\rtf1"; the end is then written anew.
    EXPECT_EQ(ReadFile(out),
              std::string("{\\rtf1\\ansi\\pard Page 1 20\\par\\page\\ansi\\pard Page 2 20\\par}") + '\0');
    // The third page is the last of a limit of 3; a fourth is not written.
    ASSERT_EQ(Report().AppendReport(Win("page.rtf"), Win("log.rtf"), u"TankLog", CString(), 3), 0);
    const std::string three = ReadFile(out);
    // Cleared so that the message counted below comes from the fourth append. That call still
    // returns 0, although it writes nothing.
    log.lines.clear();
    ASSERT_EQ(Report().AppendReport(Win("page.rtf"), Win("log.rtf"), u"TankLog", CString(), 3), 0);
    EXPECT_EQ(ReadFile(out), three);
    EXPECT_EQ(log.Count("Max number of pages exceeded for the command 'TXT Report Append'"), 1);

    // A plain-text file grows at its end.
    WriteFile("line.txt", "[$Count$|%d]\n");
    WriteFile("lines.txt", "kept\n");
    ASSERT_EQ(Report().AppendReport(Win("line.txt"), Win("lines.txt"), u"TankLog", CString(), 0), 0);
    EXPECT_EQ(ReadFile(Host("lines.txt")), "kept\n20\n");

    // An RTF file without a closing brace is not spliced, and stays whole.
    WriteFile("broken.rtf", "no brace here");
    // Without a closing brace there is no place to insert the page, so the call fails before the
    // file is changed.
    EXPECT_EQ(Report().AppendReport(Win("page.rtf"), Win("broken.rtf"), u"TankLog", CString(), 0),
              CTextReport::TR_APPEND_ERROR);
    EXPECT_EQ(ReadFile(Host("broken.rtf")), "no brace here");
}

// A folder that fills up or turns read-only while a report is written: the
// save fails (-6) and leaves no cut report under a report's name; an append
// fails (-7) and leaves the earlier pages as they were, RTF and plain text.
TEST_F(TextReportTest, AFullOrReadOnlyFolderKeepsTheEarlierReports) {
    WriteTable(Rows(40));
    std::string wide = "{\\rtf1\\ansi\\pard Page [&pageinfo&] [$Count$|%d]";
    // Forty lines of 60 characters make each RTF page about 2400 bytes, and the plain-text page
    // has over 3000. Neither fits into the 1024 bytes that are left free later.
    for (int i = 0; i < 40; ++i) wide += " padding padding padding padding padding padding padding\\par";
    wide += "}";
    WriteFile("wide.rtf", wide);
    WriteFile("wide.txt", "[$Count$|%d]" + std::string(3000, 'p') + "\n");
    const std::string dir = Host("full");
    std::filesystem::create_directories(dir);
    testutil::ScopedTmpfs disk(dir, "64k");
    // Mounting needs rights that a test machine may not grant, and the test is then skipped
    // instead of failing.
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    // An earlier page of each file, then the disk nearly full.
    ASSERT_EQ(Report().AppendReport(Win("wide.rtf"), Win("full/log.rtf"), u"TankLog", CString(), 0), 0);
    ASSERT_EQ(Report().AppendReport(Win("wide.txt"), Win("full/log.txt"), u"TankLog", CString(), 0), 0);
    // The content before any failure, against which both files are compared after each round of
    // attempts.
    const std::string rtf = ReadFile(dir + "/log.rtf"), txt = ReadFile(dir + "/log.txt");
    disk.FillLeaving(1024);
    auto files = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    };
    // Taken after the disk has been filled, so the later comparison finds any new name, be it a
    // cut report or a leftover temporary file.
    const std::set<std::string> before = files();
    for (const char* state : {"full", "read-only"}) {
        SCOPED_TRACE(state);
        EXPECT_EQ(Report().SaveReport(Win("wide.rtf"), Win("full/out.rtf"), u"TankLog", CString(), 0),
                  CTextReport::TR_SAVE_ERROR);
        EXPECT_EQ(Report().AppendReport(Win("wide.rtf"), Win("full/log.rtf"), u"TankLog", CString(), 0),
                  CTextReport::TR_APPEND_ERROR);
        EXPECT_EQ(Report().AppendReport(Win("wide.txt"), Win("full/log.txt"), u"TankLog", CString(), 0),
                  CTextReport::TR_APPEND_ERROR);
        // The target does not exist yet: a failed append must not leave an empty or cut file under
        // the new name.
        EXPECT_EQ(Report().AppendReport(Win("wide.txt"), Win("full/new.txt"), u"TankLog", CString(), 0),
                  CTextReport::TR_APPEND_ERROR);
        EXPECT_EQ(files(), before);
        EXPECT_EQ(ReadFile(dir + "/log.rtf"), rtf);
        EXPECT_EQ(ReadFile(dir + "/log.txt"), txt);
        // Called at the end of the first round, so the second one finds the same full folder, now
        // read-only, and must end with the same codes and files.
        ASSERT_TRUE(disk.SetReadOnly(true));
    }
}

TEST_F(TextReportTest, PagesCountedForAppendsOfPlainText) {
    std::string output;
    for (int i = 0; i < 25; ++i) output += "x\n";
    WriteFile("out.txt", output);
    WriteFile("ten.txt", std::string(10, '\n'));
    CTextReport& r = Report();
    CString text;
    ASSERT_TRUE(r.LoadTemplate(Win("ten.txt"), text));
    // The count expected is the line feeds of the file plus one: 25 give 26 and 10 give 11, with
    // the ten-line template loaded in both cases. A file that does not exist counts as 0, so an
    // append to it starts with page 1.
    EXPECT_EQ(r.CountPages(Win("out.txt")), 26);
    EXPECT_EQ(r.CountPages(Win("ten.txt")), 11);
    EXPECT_EQ(r.CountPages(Win("missing.txt")), 0);
}

TEST_F(TextReportTest, FailuresGiveTheirCodesAndMessages) {
    WriteTable(Rows(1));
    WriteFile("row.txt", kRowTemplate);
    // One report object for the whole test, because GetErrorMessage builds its text from the names
    // used in the last call. A message is therefore checked right after the failure it belongs to.
    CTextReport& r = Report();
    EXPECT_EQ(r.SaveReport(Win("none.txt"), Win("x.txt"), u"TankLog", CString(), 0), CTextReport::TR_TEMPLATE_ERROR);
    EXPECT_EQ(r.GetErrorMessage(-5), CString(u"TXT Report - Error opening the report file (\\none.txt)"));
    EXPECT_EQ(r.SaveReport(Win("row.txt"), Win("x.txt"), u"NoLogger", CString(), 0), CTextReport::TR_CANNOT_OPEN_DB);
    EXPECT_EQ(r.GetErrorMessage(-1), CString(u"TXT Report - Cannot open DB for Datalogger NoLogger"));
    // A failing query: the engine's text on the DBMS page.
    EXPECT_EQ(r.SaveReport(Win("row.txt"), Win("x.txt"), u"TankLog", u"SELECT * FROM Nowhere", 0),
              CTextReport::TR_CANNOT_OPEN_DB);
    // An output that cannot be created.
    EXPECT_EQ(r.SaveReport(Win("row.txt"), Win("missing/folder/x.txt"), u"TankLog", CString(), 0),
              CTextReport::TR_SAVE_ERROR);
    EXPECT_EQ(r.AppendReport(Win("row.txt"), Win("missing/folder/x.txt"), u"TankLog", CString(), 0),
              CTextReport::TR_APPEND_ERROR);
    EXPECT_NE(r.GetErrorMessage(-7).Find(u"Error appending the report file"), -1);
}

TEST_F(TextReportTest, TimestampedNames) {
    const CString a = CTextReport::MakeTimestampedName(u"\\Reports\\Shift.rtf");
    EXPECT_EQ(a.GetLength(), CString(u"\\Reports\\Shift.rtf").GetLength() + 14);
    // "\Reports\Shift" has 14 characters, the same number as the time digits that follow it.
    EXPECT_EQ(a.Left(14), CString(u"\\Reports\\Shift"));
    EXPECT_EQ(a.Right(4), CString(u".rtf"));
    const CString b = CTextReport::MakeTimestampedName(u".rtf");
    // A name that begins with its only point is treated as having no extension, so the digits go
    // to the end: 4 + 14 = 18.
    EXPECT_EQ(b.Left(4), CString(u".rtf"));
    EXPECT_EQ(b.GetLength(), 18);
}

TEST_F(TextReportTest, PrintPutsEveryRecordOnItsPage) {
    WriteTable(Rows(3));
    WriteFile("print.rtf", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\fs24 Tank report page "
                           "[&pageinfo&]\\par Level [$Level$|xx.x] Count [$Count$|%d] Label [$Label$|]\\par}");
    // The PDF of a print job goes into this folder.
    std::filesystem::create_directories(Host("Print"));
    // The four values of 20 are margins in millimetres. As no printer is named, the job goes to
    // the default one.
    ASSERT_EQ(Report().PrintReport(Win("print.rtf"), u"TankLog", CString(), 0, 20, 20, 20, 20, FALSE, FALSE), 0);
    std::string pdf;
    for (const auto& e : std::filesystem::directory_iterator(Host("Print")))
        if (e.path().extension() == ".pdf") pdf = e.path().string();
    ASSERT_FALSE(pdf.empty());
    ASSERT_EQ(pdftext::PageCount(pdf), 3);
    const char* expected[] = {"Tank report page 1 Level 3.5 Count 30 Label gamma",
                              "Tank report page 2 Level 2.5 Count 20 Label beta",
                              "Tank report page 3 Level 1.5 Count 10 Label alpha"};
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(pdftext::Text(pdftext::Words(pdf, page)), expected[page - 1]) << page;
    const auto words = pdftext::Words(pdf, 1);
    ASSERT_FALSE(words.empty());
    // Millimetres to points: 20 / 25.4 inches times 72 are about 56.7.
    EXPECT_NEAR(words[0].xMin, 20 / 25.4 * 72, 2);  // the 20 mm margin

    // A control word the printer does not know: nothing printed, -8.
    WriteFile("bad.rtf", "{\\rtf1\\ansi\\pard x\\sa200 y\\par}");
    CTextReport& r = Report();
    // The unknown word comes after text, where CheckControlWords refuses it. The message then
    // names both the template and the word that stopped the print.
    EXPECT_EQ(r.PrintReport(Win("bad.rtf"), CString(), CString(), 0, -1, -1, -1, -1, FALSE, FALSE),
              CTextReport::TR_NOT_PRINTABLE);
    EXPECT_EQ(r.GetErrorMessage(-8),
              CString(u"TXT Report - Print of this report is not supported. \\bad.rtf (bad command:\\sa200)"));
    // A printer the system does not have.
    EXPECT_EQ(Report().PrintReport(Win("print.rtf"), CString(), CString(), 0, -1, -1, -1, -1, FALSE, FALSE,
                                   u"No such printer"),
              CTextReport::TR_NO_PRINTER);
}

TEST_F(TextReportTest, LongRecordPagesGoOnOverSeveralSheets) {
    WriteTable(Rows(2));
    std::string body = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\fs24 ";
    // Seventy lines of 12 points need more height than an A4 sheet has, so each record runs on to
    // a second sheet and the two together need at least four.
    for (int line = 1; line <= 70; ++line) body += "Rec [$Count$|%d] line " + std::to_string(line) + "\\par ";
    WriteFile("long.rtf", body + "}");
    std::filesystem::create_directories(Host("Print"));
    ASSERT_EQ(Report().PrintReport(Win("long.rtf"), u"TankLog", CString(), 0, -1, -1, -1, -1, FALSE, FALSE), 0);
    std::string pdf;
    for (const auto& e : std::filesystem::directory_iterator(Host("Print")))
        if (e.path().extension() == ".pdf") pdf = e.path().string();
    ASSERT_FALSE(pdf.empty());
    const int pages = pdftext::PageCount(pdf);
    EXPECT_GE(pages, 4);  // two records of more than a sheet each
    std::string all;
    for (int page = 1; page <= pages; ++page) all += pdftext::Text(pdftext::Words(pdf, page)) + " ";
    // Each search starts behind the previous match, so lines that are missing or in the wrong
    // order are both found. The record with count 20 is the newer one and comes first.
    size_t at = 0;
    for (int count : {20, 10})
        for (int line = 1; line <= 70; ++line) {
            const std::string want = "Rec " + std::to_string(count) + " line " + std::to_string(line) + " ";
            const size_t found = all.find(want, at);
            ASSERT_NE(found, std::string::npos) << want;
            at = found + want.size();
        }
}

TEST_F(TextReportTest, PrintJobThatCannotBeWrittenFails) {
    WriteFile("row.txt", kRowTemplate);
    // A plain file takes the name of the print folder, so the folder cannot be made and the PDF
    // has no place to go. This is reported with the same code as an unknown printer.
    WriteFile("Print", "a file where the print folder should be");
    EXPECT_EQ(Report().PrintReport(Win("row.txt"), CString(), CString(), 0, -1, -1, -1, -1, FALSE, FALSE),
              CTextReport::TR_NO_PRINTER);
}

class DataFolder : public CCommandServices {
public:
    // Puts the viewer's temporary copy into the scratch root, where the tests look for leftovers.
    CString GetDataLoggerRecipePath(CWdeDoc*) override { return u"\\"; }
};

class FakeViewer : public ITextReportViewer {
public:
    CString GetOpenCommand(const CString& extension) override {
        asked.push_back(extension);
        // The report has to take the program out of its quotes and leave the rest of the command
        // aside. For other extensions, the empty one included, the answer is an empty string,
        // meaning that no viewer is known.
        return extension == u".txt" || extension == u".rtf" ? CString(u"\"viewer.exe\" \"%1\" /x") : CString();
    }
    bool RunViewer(const CString& program, const CString& file, DWORD timeout) override {
        this->program = program;
        this->file = file;
        std::string host;
        plat::MapPath(file.Str(), &host);
        std::ifstream in(host, std::ios::binary);
        // The content has to be read during this call, since the copy is deleted once the viewer
        // is done.
        seen = std::string(std::istreambuf_iterator<char>(in), {});
        waited = timeout;
        return true;
    }
    std::vector<CString> asked;
    CString program, file;
    std::string seen;
    DWORD waited = 0;
};

TEST_F(TextReportTest, ViewHandsTheViewerATemporaryCopy) {
    FakeViewer viewer;
    SetTextReportViewer(&viewer);
    DataFolder services;
    SetCommandServices(&services);
    WriteTable(Rows(1));
    WriteFile("row.txt", kRowTemplate);
    // The same template without an extension, for which the fake viewer has no command.
    WriteFile("row", kRowTemplate);
    ASSERT_EQ(Report().ViewReport(Win("row.txt"), u"TankLog", CString(), 0), 0);
    EXPECT_EQ(viewer.program, CString(u"viewer.exe"));
    EXPECT_EQ(viewer.file.Right(4), CString(u".txt"));
    EXPECT_EQ(viewer.seen, "Level=1.5 Count=  10 Label=alpha Page=1\r\n");
    EXPECT_GT(viewer.waited, 0u);
    // The wait for the viewer must have an end; a limit of INFINITE would hold the report for as
    // long as the program stays open.
    EXPECT_NE(viewer.waited, INFINITE);
    std::string host;
    plat::MapPath(viewer.file.Str(), &host);
    EXPECT_FALSE(std::filesystem::exists(host));  // deleted afterwards
    // Without an association: -3 and no temporary file.
    const size_t before = std::distance(std::filesystem::directory_iterator(root.Path()), {});
    EXPECT_EQ(Report().ViewReport(Win("row"), u"TankLog", CString(), 0), CTextReport::TR_NO_VIEWER);
    EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(root.Path()), {})), before);
    // Both pointers lead to locals of this test and are removed before these go out of scope.
    SetTextReportViewer(nullptr);
    SetCommandServices(nullptr);
}

// The Report and Alarm commands' text-report actions, from their XML to the
// file, through the services the application installs.
class ReportServices : public CCommandServices {
public:
    CString GetProjectPath(CWdeDoc*) override { return u"\\"; }
    // Differs from the project folder, so the test can tell that templates are read from one and
    // reports written to the other.
    CString GetDataLoggerRecipePath(CWdeDoc*) override { return u"\\Out\\"; }
    int RunTextReport(const TextReportRequest& request, CString& error) override {
        // Leads from the command to the report: the interpreter fills the request from its XML,
        // and this call runs it for the project.
        return RunTextReportRequest(request, kProject, error);
    }
};

TEST_F(TextReportTest, ReportAndAlarmCommandsSaveTheirReports) {
    ReportServices services;
    SetCommandServices(&services);
    GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
    std::filesystem::create_directories(Host("Out"));
    WriteTable(Rows(2));
    WriteFile("row.txt", kRowTemplate);
    // Builds the command's XML from its type and attributes, as in <CommandType action="17"
    // ...>Report</CommandType>, and returns what Execute reports.
    auto run = [](const char16_t* type, const char16_t* attributes) {
        CCommandInterpreter command(
            (CString(u"<CommandType ") + attributes + u">" + type + u"</CommandType>").GetString(), nullptr);
        return command.Execute(nullptr, nullptr);
    };
    // Report command, save: the template from the project folder, the file
    // in the data-logger folder.
    EXPECT_TRUE(run(u"Report", u"action=\"17\" dlr=\"TankLog\" TemplateFile=\"row.txt\" "
                               u"DestinationFile=\"shift.txt\" MaxPages=\"1\""));
    // Action 17 saves under a name with time digits, so the file is found through SavedFile.
    // Action 18, used below, appends under the plain name.
    EXPECT_EQ(ReadFile(SavedFile("Out/shift", ".txt")),
              "Level=2.5 Count=  20 Label=beta Page=1 (Other data are present...)\r\n");
    // Append twice: the file grows. A plain-text page's number counts the
    // file's lines by the template's (1 + line feeds of each).
    EXPECT_TRUE(run(u"Report", u"action=\"18\" dlr=\"TankLog\" TemplateFile=\"row.txt\" DestinationFile=\"day.txt\""));
    EXPECT_TRUE(run(u"Report", u"action=\"18\" dlr=\"TankLog\" TemplateFile=\"row.txt\" DestinationFile=\"day.txt\""));
    // The second page is number 3, not 2: the single line feed in the file counts as two lines,
    // and the new page is the one after them.
    EXPECT_EQ(ReadFile(Host("Out/day.txt")),
              "Level=2.5 Count=  20 Label=beta Page=1\r\nLevel=2.5 Count=  20 Label=beta Page=3\r\n");

    // Alarm command over the historical log.
    project.history.connectionString = u"\\HisLog.sdf";
    project.history.alarmTable = u"Alarms";
    project.history.timeColumn = u"TimeCol";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Host("HisLog.sdf").c_str(), &db), SQLITE_OK);
    // The fraction of a stored date is its time of day: .25 is 06:00 and .5 is 12:00. The alarm at
    // noon is the newer one and so comes first in the report.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE Alarms (TimeCol DATETIME, MsgCol NVARCHAR(64));"
                           "INSERT INTO Alarms VALUES (46371.25, 'Tank high');"
                           "INSERT INTO Alarms VALUES (46371.5, 'Pump failed');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the command runs, because the report opens the same file.
    sqlite3_close(db);
    WriteFile("alarm.txt", "[$MsgCol$|] at [$TimeCol$|%H:%M];");
    EXPECT_TRUE(run(u"Alarm", u"action=\"8\" TemplateFile=\"alarm.txt\" DestinationFile=\"alarms.txt\""));
    EXPECT_EQ(ReadFile(SavedFile("Out/alarms", ".txt")), "Pump failed at 12:00;Tank high at 06:00;");

    // A template that is not there: FALSE and the report's message.
    log.lines.clear();
    // The action fails as a whole, and the message names the template with the project folder in
    // front of it.
    EXPECT_FALSE(run(u"Report", u"action=\"17\" dlr=\"TankLog\" TemplateFile=\"none.txt\" DestinationFile=\"x.txt\""));
    EXPECT_EQ(log.Count("TXT Report - Error opening the report file (\\none.txt)"), 1);
    SetCommandServices(nullptr);
}

TEST_F(TextReportTest, ViewRunsTheAssociatedProgramOnTheFile) {
    // No fake viewer is installed here, so the report looks the program up in the registry and
    // really starts it.
    DataFolder services;
    SetCommandServices(&services);
    WriteTable(Rows(1));
    WriteFile("row.txt", kRowTemplate);
    // A viewer that keeps a copy of what it was given; the file name has a
    // blank and a quote-free shell word in it, which must reach it as one
    // argument.
    WriteFile("view er.sh",
              "#!/bin/sh\ncp \"$1\" \"" + Host("seen.txt") + "\"\necho $# > \"" + Host("args.txt") + "\"\n");
    // The script has to be executable, or the viewer could not be started.
    std::filesystem::permissions(Host("view er.sh"), std::filesystem::perms::owner_all);
    HKEY key = nullptr;
    // The association takes two steps: the extension's default value names the type "txtfile", and
    // the open command is found under that type.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u".txt", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    const char16_t type[] = u"txtfile";
    // The size is given in bytes and includes the closing zero of the array, which a REG_SZ value
    // should contain.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(type), sizeof type);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"txtfile\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              0);
    const char16_t command[] = u"\"\\view er.sh\" \"%1\"";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command), sizeof command);
    RegCloseKey(key);
    ASSERT_EQ(Report().ViewReport(Win("row.txt"), u"TankLog", CString(), 0), 0);
    EXPECT_EQ(ReadFile(Host("seen.txt")), "Level=1.5 Count=  10 Label=alpha Page=1\r\n");
    // The script writes the number of its arguments. More than one would mean that the path had
    // been split on its way through the command line.
    EXPECT_EQ(ReadFile(Host("args.txt")), "1\n");
    // The temporary copies have names that begin with "rpi", and none may be left in the folder
    // once the viewer has ended.
    for (const auto& e : std::filesystem::directory_iterator(root.Path()))
        EXPECT_NE(e.path().filename().string().rfind("rpi", 0), 0u) << "the copy is deleted";
    SetCommandServices(nullptr);
}

}  // namespace
