// The script objects of data loggers and their columns, driven through the
// Basic engine as a project script reaches them, and the connection that
// GetADOConn hands out.
#include "tests/runtime/logging/LoggingTestSupport.h"

#include "platform/basic/Engine.h"
#include "runtime/logging/ReportAutomation.h"
#include "tests/common/DispatchCall.h"

#include <functional>

namespace loggingtest {
namespace {

// Drives short Basic scripts against the object that a logger definition hands out, and compares
// the text they return with the expected text. Logger loads a definition with one column, Lvl on
// the variable Level, for the in-memory or the file engine. Script wraps the statements in a
// function T, runs it and turns the outcome into text, whether value or error. The scripts act on
// the loaded CReport itself, so the tests can also look at its fields afterwards, and a setting
// made by one script is still there for the next.
class AutomationTest : public LoggingTest {
protected:
    // Runs the statements as the body of a Function and gives its value as
    // text, or "error: " and the script's error text.
    std::string Script(CReport* r, const std::u16string& body) {
        // A new engine for each call: script variables end with the call, and only what the script
        // changed in the definition stays.
        plat::basic::Engine engine;
        // TRUE asks for a reference that this function has to give back. It is released as soon as
        // the engine has been handed the object, so the early returns below need no cleanup.
        IDispatch* object = r->GetAutomationObject(TRUE);
        engine.AddObject(u"DL", object);
        object->Release();
        // The prefix differs from that of a run-time error, so a body that does not compile cannot
        // pass for an expected "error: " result.
        if (!engine.Compile(u"Function T()\n" + body + u"\nEnd Function\n"))
            return "compile: " + engine.LastError().description;
        plat::basic::Value result;
        if (!engine.Run(u"T", &result)) return "error: " + engine.LastError().description;
        // Results are compared as text whatever their type: a Boolean comes out as True or False,
        // the number 7 as "7".
        plat::basic::Value text = result.To(VT_BSTR);
        return CString(text.raw().bstrVal).ToUtf8();
    }
    // Type="1" is what the first RecordType case reads back; RecordOnTime="0" leaves out recording
    // by the clock.
    CReport* Logger(bool inMemory) {
        return Load(CString(u"<Name RecordOnTime=\"0\">Line</Name><DSN UseRoDuvariDI=\"") + (inMemory ? u"1" : u"0") +
                    u"\"></DSN><ColumnList><Column><Name Variable=\"Level\" Type=\"1\">Lvl</Name></Column>"
                    u"</ColumnList>");
    }
};

TEST_F(AutomationTest, MembersByName) {
    // One definition serves the whole table, so the order of the cases matters: RecordType is 1 at
    // first, the next case sets 3, and the refused 4 must leave that 3 in place.
    CReport* r = Logger(true);
    const struct {
        const char16_t* body;
        const char* result;
        std::function<bool()> setting;  // the definition's setting afterwards, when it matters
    } cases[] = {
        {u"T = DL.Name", "Line", nullptr},
        {u"T = DL.TableName", "Line", nullptr},
        {u"DL.TableName = \"Other\": T = DL.TableName", "Other", [&] { return r->TableName == u"Other"; }},
        {u"DL.MaxError = 7: T = DL.MaxError", "7", [&] { return r->MaxError == 7u; }},
        {u"DL.TimeRecSec = 30: T = DL.TimeRecSec", "30", [&] { return r->TimeRecSec == 30; }},
        {u"DL.TimeRecMsec = 500: T = DL.TimeRecMsec", "500", [&] { return r->TimeRecMsec == 500; }},
        {u"DL.RecordOnChangeEnableDeadBand = True: T = DL.RecordOnChangeEnableDeadBand", "True",
         [&] { return r->EnableDeadBand; }},
        {u"DL.RecordOnChangeDeadBandPercent = False: T = DL.RecordOnChangeDeadBandPercent", "False",
         [&] { return !r->DeadBandPercent; }},
        {u"DL.RecordOnChangeDeadBand = 2.5: T = DL.RecordOnChangeDeadBand", "2.5", [&] { return r->DeadBand == 2.5; }},
        {u"DL.Enabled = 5: T = DL.Enabled", "True", [&] { return r->Enabled; }},
        {u"DL.UserName = \"dbuser\": T = DL.UserName", "dbuser", [&] { return r->User == u"dbuser"; }},
        {u"DL.RecVariable = \"Flag\": T = DL.RecVariable", "Flag",
         [&] { return r->VariableNames[REPORT_VAR_RECORD] == u"Flag"; }},
        {u"DL.ReadVariable = \"Count\": T = DL.ReadVariable", "Count",
         [&] { return r->VariableNames[REPORT_VAR_READ] == u"Count"; }},
        {u"DL.CRWReportFile = \"x.rpt\": T = DL.CRWReportFile", "", nullptr},
        {u"DL.SendAdministrativeAlert = True: T = DL.SendAdministrativeAlert", "False", nullptr},
        {u"T = DL.TimeColName & \"/\" & DL.UserColName", "TimeCol/UserCol", nullptr},
        {u"T = DL.UseIMDB", "True", nullptr},
        {u"DL.UseIMDB = False", "error: ", [&] { return r->UseRoDuvariDI; }},
        {u"T = DL.GetColumn(\"Lvl\").Name & \"/\" & DL.GetColumn(\"Lvl\").Variable", "Lvl/Level", nullptr},
        {u"T = DL.GetColumn(\"lvl\") Is Nothing", "True", nullptr},
        {u"T = DL.GetColumn(\"Lvl\").RecordType", "1", nullptr},
        {u"DL.GetColumn(\"Lvl\").RecordType = 3: T = DL.GetColumn(\"Lvl\").RecordType", "3",
         [&] { return r->Columns.front()->Type == 3; }},
        {u"DL.GetColumn(\"Lvl\").RecordType = 4", "error: Invalid Parameter",
         [&] { return r->Columns.front()->Type == 3; }},
        {u"DL.GetColumn(\"Lvl\").AddQualityColumn = True: T = DL.GetColumn(\"Lvl\").AddQualityColumn", "True",
         [&] { return r->Columns.front()->AddQualityCol; }},
        {u"T = DL.GetColumn(\"Lvl\").StatisticNumUpdates", "0", nullptr},
        {u"T = IsEmpty(DL.GetColumn(\"Lvl\").StatisticMinValue)", "True", nullptr},
        {u"T = DL.GetADOConn() Is Nothing", "True", nullptr},
    };
    for (const auto& c : cases) {
        const std::string got = Script(r, c.body);
        // An expectation that begins with "error: " is compared only over its own length. Plain
        // "error: " therefore accepts any message, while "error: Invalid Parameter" also fixes how
        // the message starts.
        if (std::string(c.result).rfind("error: ", 0) == 0)
            EXPECT_EQ(got.substr(0, std::string(c.result).size()), c.result) << CString(c.body).ToUtf8();
        else
            EXPECT_EQ(got, c.result) << CString(c.body).ToUtf8();
        // Checked after failing scripts too: the refused write to UseIMDB must leave UseRoDuvariDI
        // set.
        if (c.setting) {
            EXPECT_TRUE(c.setting()) << CString(c.body).ToUtf8();
        }
    }
    ASSERT_TRUE(r->Start());
    // After the start the working names are there and the column list too.
    EXPECT_EQ(Script(r, u"T = DL.GetColumnNameList() & \"/\" & DL.MSecColName"), "Lvl/MSecCol");
}

// A script's connection runs its statements on the logger's file; the
// object kept after the definition went refuses its calls.
TEST_F(AutomationTest, ConnectionAndOrphanedObject) {
    // The file engine this time, as the in-memory logger above gives Nothing for GetADOConn.
    CReport* r = Logger(false);
    ASSERT_TRUE(r->Start());
    ASSERT_TRUE(r->EnsureDatabaseOpen());
    // The script inserts into Line right away, so the table has to exist before it runs.
    ASSERT_TRUE(r->VerifyTable());
    // Fields count from 1. MoveNext after the only row gives EOF True, the failed DROP TABLE
    // returns False and fills LastError instead of ending the script, and State is 0 after Close.
    EXPECT_EQ(Script(r, u"Set c = DL.GetADOConn()\n"
                        u"ok = c.Execute(\"INSERT INTO Line (Lvl) VALUES (4.5)\")\n"
                        u"Set rs = c.OpenRecordset(\"SELECT Lvl FROM Line\")\n"
                        u"T = CStr(ok) & \"/\" & rs.FieldName(1) & \"=\" & rs.FieldValue(1)\n"
                        u"rs.MoveNext\n"
                        u"T = T & \"/\" & CStr(rs.EOF) & \"/\" & CStr(c.Execute(\"DROP TABLE Nowhere\")) & \"/\" & "
                        u"(Len(c.LastError) > 0)\n"
                        u"c.Close\n"
                        u"T = T & \"/\" & c.State"),
              "True/Lvl=4.5/True/False/True/0");
    // Read from the file itself, not through the script's connection, to show that the row really
    // got there.
    EXPECT_EQ(FileRows("Plant_Line.sdf", "SELECT Lvl FROM Line"), (std::vector<std::string>{"4.5"}));

    // This reference belongs to the test and is given back at the end, after the definition has
    // gone.
    IDispatch* kept = r->GetAutomationObject(TRUE);
    // The definition goes here, so r must not be used below. That is also why the call is made
    // directly and not through Script, which would need r.
    m_reports.clear();
    testutil::Call call;
    testutil::Invoke(call, kept, u"Name", DISPATCH_PROPERTYGET, {});
    EXPECT_TRUE(FAILED(call.hr));
    kept->Release();
}

}  // namespace
}  // namespace loggingtest
