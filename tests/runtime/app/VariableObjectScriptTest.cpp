// The members of a variable's object and of the database's object as a
// project's Basic script reaches them: each is read (and, where it takes a
// value, written) by the startup script of a running project, and what the
// script saw comes back through a text variable. A member the dispatch map
// lacks stops the script at that line, so every row is checked.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/basic/EngineObject.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "tests/common/ScriptRuntime.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

const char kDatabase[] = "<AreaData NumInput=\"16\" NumOutput=\"16\" NumFlag=\"64\" UseSharedMemory=\"0\"/>"
                         "<VariableList>"
                         "<Variable><Name Type=\"4\" AreaType=\"1\" Address=\"0\" StatisticData=\"1\" BGC=\"255\" "
                         "FGC=\"65280\">Level</Name></Variable>"
                         "<Variable><Name Type=\"4\" AreaType=\"1\" Address=\"4\">Plain</Name></Variable>"
                         "<Variable><Name Type=\"9\" Shared=\"0\">Result</Name></Variable>"
                         "</VariableList>";

const char kAlarms[] = "<AlarmList><Alarm><Name Variable=\"Level\">LevelAlarm</Name>"
                       "<ThresholdList><Threshold><Name>Hi</Name><Execution Threshold=\"500\"/></Threshold>"
                       "</ThresholdList></Alarm></AlarmList>";

const char kEvents[] = "<EventList><Event><Name Variable=\"Level\" Condition=\"0\" Value=\"999\">LevelEvent</Name>"
                       "</Event></EventList>";

// One row: the Basic expression read, and what the script must see. The
// rows run in order in one script, so a write row is followed by its read.
struct Row {
    const char* expression;
    const char* expected;
};

// Every expression becomes one line "expression=value" or
// "expression=error N"; the script never stops at a row.
std::string ScriptOf(const std::vector<Row>& rows, const std::string& before) {
    std::string code = "Sub Main()\nDim v As Object, p As Object, o As Object, r As String, x\n"
                       "Set v = GetVariableObject(\"Level\")\nSet p = GetVariableObject(\"Plain\")\n" +
                       before + "On Error Resume Next\n";
    for (const Row& row : rows) {
        std::string quoted;
        for (const char* c = row.expression; *c; ++c) quoted += *c == '"' ? std::string("\"\"") : std::string(1, *c);
        const std::string e = row.expression;
        code += "Err.Clear\n";
        if (e.rfind("let ", 0) == 0) {
            code += e.substr(4) + "\nx = \"done\"\n";
        } else if (e.rfind("obj ", 0) == 0) {
            code += "Set o = " + e.substr(4) + "\nIf o Is Nothing Then x = \"Nothing\" Else x = o.Name\n";
        } else {
            code += "x = " + e + "\n";
        }
        code += "If Err.Number <> 0 Then x = \"error \" & Err.Number\nr = r & \"" + quoted + "=\" & x & Chr(10)\n";
    }
    code += "SetVariableValue \"Result\", r\nEnd Sub\n";
    return code;
}

std::string ScriptFile(const std::string& code) {
    std::string escaped;
    for (char c : code)
        escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivResource><ScriptCode OutLog=\"0\" OutPrinter=\"0\">" +
           escaped + "</ScriptCode></KivResource>\n";
}

class VariableObjectScriptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::basic::RegisterBasicEngineClass(); }
    void SetUp() override {
        savedUI = GetGlobalData().m_dwUIThreadId;
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
    }
    void TearDown() override { GetGlobalData().m_dwUIThreadId = savedUI; }

    // Runs the rows in the startup script of a fresh start of the project;
    // the lines the script wrote.
    std::vector<std::string> Run(const std::vector<Row>& rows, const std::string& before = "") {
        folder.Write("Plant.hmiprj", Section("ProjectSettings", "<ProjectExecution StartupScript=\"Probe\"/>"));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        folder.Write("plant.hmialr", Section("Alarms", kAlarms));
        folder.Write("plant.hmievt", Section("Events", kEvents));
        folder.Write("RESOURCES/Plant/Probe.hmibas", ScriptFile(ScriptOf(rows, before)));
        CWdeDoc doc;
        EXPECT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        EXPECT_TRUE(doc.RunProject(nullptr));
        CDBVariableObj* result = doc.GetDatabase()->FindVariable(u"Result");
        EXPECT_TRUE(testutil::WaitUntil([&] { return !result->GetValueText().IsEmpty(); }, 10000));
        const std::string text = result->GetValueText().ToUtf8();
        doc.PrepareStopProject();
        doc.StopProject(nullptr);
        std::vector<std::string> lines;
        size_t from = 0;
        for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
            lines.push_back(text.substr(from, nl - from));
        return lines;
    }
    void Expect(const std::vector<Row>& rows, const std::string& before = "") {
        const std::vector<std::string> lines = Run(rows, before);
        ASSERT_EQ(lines.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(lines[i], std::string(rows[i].expression) + "=" + rows[i].expected);
    }

    apptest::OutputWindow output;
    ProjectFolder folder;
    testutil::ScopedScriptRuntime running;
    DWORD savedUI = 0;
};

// The members a script once stopped at, with their values on a variable
// that keeps statistics and one that keeps none.
TEST_F(VariableObjectScriptTest, EveryMemberOfTheVariableObjectAnswers) {
    // Three samples: 100, 300 and 0; the variable was on between the first
    // and the last.
    const std::string samples = "SetVariableValue \"Level\", 100\nSetVariableValue \"Level\", 300\n"
                                "SetVariableValue \"Level\", 0\n";
    Expect(
        {
            {"v.BGColorProp", "255"},
            {"v.FGColorProp", "65280"},
            {"let v.BGColorProp = 16711680", "done"},
            {"v.BGColorProp", "16711680"},
            {"v.StatisticDataNumSamples", "3"},
            {"v.StatisticDataMinValue", "0"},
            {"v.StatisticDataMaxValue", "300"},
            {"v.StatisticDataAverage", "133"},
            {"let v.StatisticDataMaxValue = 999", "done"},
            {"v.StatisticDataMaxValue", "999"},
            {"let v.StatisticDataNumSamples = 10", "done"},
            {"v.StatisticDataNumSamples", "10"},
            {"v.StatisticTotalTimeOn", "0"},
            // Read only: the framework's refusal (438 would be a missing member).
            {"let v.StatisticTotalTimeOn = 5", "error 383"},
            {"obj v.GetAlarmObject(\"LevelAlarm\")", "LevelAlarm"},
            {"obj v.GetAlarmObject(\"NoSuch\")", "Nothing"},
            {"obj v.GetEventObject(\"LevelEvent\")", "LevelEvent"},
            {"obj v.GetEventObject(\"LevelAlarm\")", "Nothing"},
            {"TypeName(v.GetInUseObjectAt(-1))", "Nothing"},
            {"TypeName(v.GetInUseObjectAt(v.GetInUseCount))", "Nothing"},
            // Without statistics: empty, 0, and writes that change nothing.
            {"IsEmpty(p.StatisticDataMinValue)", "True"},
            {"let p.StatisticDataMinValue = 4", "done"},
            {"IsEmpty(p.StatisticDataMinValue)", "True"},
            {"let p.StatisticDataNumSamples = 4", "done"},
            {"p.StatisticDataNumSamples", "0"},
            {"p.StatisticTotalTimeOn", "0"},
            {"p.BGColorProp", "-1"},
            {"obj p.GetAlarmObject(\"LevelAlarm\")", "Nothing"},
            // The database's object: the trace database's file and a
            // connection of the script's own to it.
            {"GetTraceDBDSNConnectionString() = TraceDBDsn", "True"},
            {"InStr(GetTraceDBDSNConnectionString(), \"_TraceDB\") > 0", "True"},
            {"TypeName(GetTraceDBADOConn())", "Object"},
        },
        samples);
}

// The script's own in-use mark names the script in the requester list.
TEST_F(VariableObjectScriptTest, TheInUseObjectsAreTheRequestersOfTheVariable) {
    Expect({
        {"let v.InUse = True", "done"},
        {"v.GetInUseCount > 0", "True"},
        {"TypeName(v.GetInUseObjectAt(0))", "Object"},
        {"TypeName(v.GetInUseObjectAt(v.GetInUseCount - 1))", "Object"},
    });
}

}  // namespace
