// The project's start-up and shutdown scripts: each runs once, from the
// project's resource folder, and sees the project's variables.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/basic/EngineObject.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/logic/basic/ScriptExecuter.h"
#include "runtime/logic/basic/ScriptExecuterList.h"
#include "runtime/rtdb/Dbvardoc.h"
#include "runtime/rtdb/Dbvarobj.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

const char kDatabase[] = "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"256\" UseSharedMemory=\"0\"/>"
                         "<VariableList>"
                         "<Variable><Name Type=\"6\" AreaType=\"1\">Starts</Name></Variable>"
                         "<Variable><Name Type=\"6\" AreaType=\"1\">Stops</Name></Variable>"
                         "<Variable><Name Type=\"6\" AreaType=\"1\">Out</Name></Variable>"
                         "</VariableList>";

std::string Script(const char* variable) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivResource><ScriptCode OutLog=\"0\" "
                       "OutPrinter=\"0\">Sub Main()\n SetVariableValue \"") +
           variable + "\", GetVariableValue(\"" + variable + "\") + 1\nEnd Sub</ScriptCode></KivResource>\n";
}

class ProjectScriptsTest : public ::testing::Test {
protected:
    // The program registers the engine at its start.
    static void SetUpTestSuite() { plat::basic::RegisterBasicEngineClass(); }
    void Open(const char* execution) {
        folder.Write("Plant.hmiprj", Section("ProjectSettings", execution));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        folder.Write("RESOURCES/Plant/Begin.hmibas", Script("Starts"));
        folder.Write("RESOURCES/Plant/End.hmibas", Script("Stops"));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    }
    double Value(const char16_t* name) { return doc.GetDatabase()->FindVariable(name)->GetValueAsDouble(); }

    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
};

TEST_F(ProjectScriptsTest, StartupAndShutdownScriptsRunOnceEach) {
    Open("<ProjectExecution StartupScript=\"Begin\" ShutdownScript=\"End\"/>");
    ASSERT_TRUE(doc.RunProject(nullptr));
    EXPECT_TRUE(testutil::WaitUntil([&] { return Value(u"Starts") == 1; }, 10000));
    doc.PrepareStopProject();
    ASSERT_TRUE(doc.StopProject(nullptr));
    EXPECT_TRUE(testutil::WaitUntil([&] { return Value(u"Stops") == 1; }, 10000));
    // The stop ended the project's executers.
    EXPECT_EQ(FindProjectScript(&doc, u"Begin"), nullptr);
    EXPECT_EQ(Value(u"Starts"), 1);
    EXPECT_EQ(Value(u"Stops"), 1);
}

TEST_F(ProjectScriptsTest, AMissingStartupScriptIsReportedAndTheProjectRuns) {
    Open("<ProjectExecution StartupScript=\"Nowhere\"/>");
    ASSERT_TRUE(doc.RunProject(nullptr));
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Nowhere"));
    doc.PrepareStopProject();
    EXPECT_TRUE(doc.StopProject(nullptr));
}

// The script services by name: parameters after the name, the script's own
// time-out for -1, a busy script refused unless another instance may run,
// and an unload that stops the script first.
TEST_F(ProjectScriptsTest, ScriptServicesByName) {
    Open("");
    auto write = [&](const char* name, const char* code, const char* execution) {
        folder.Write(std::string("RESOURCES/Plant/") + name + ".hmibas",
                     std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivResource><ScriptCode>") + code +
                         "</ScriptCode><Execution " + execution + "/></KivResource>\n");
    };
    write("Echo", "Sub Main()\n SetVariableValue \"Out\", CInt(GetParameter(0)) * 10 + CInt(GetParameter(1))\nEnd Sub",
          "SyncroScriptTimeout=\"10000\"");
    write("Busy", "Sub Main()\n Do While Not IsStopping()\n  DoEvents\n Loop\n Stops = Stops + 1\nEnd Sub",
          "MaxInstances=\"2\"");
    ASSERT_TRUE(doc.RunProject(nullptr));
    // Set by the start-up once the project is open; scripts run only then.
    GetAppRunFlags().RuntimeActive = true;
    struct Reset {
        ~Reset() { GetAppRunFlags().RuntimeActive = false; }
    } reset;
    // -1: the script's own time-out, so the run has ended when it returns.
    EXPECT_TRUE(doc.RunScript(u"Echo,1,2", DWORD(-1), FALSE));
    EXPECT_EQ(Value(u"Out"), 12);

    EXPECT_TRUE(doc.RunScript(u"Busy", 0, FALSE));
    ASSERT_TRUE(testutil::WaitUntil([&] { return FindProjectScript(&doc, u"Busy")->Running.load(); }, 10000));
    EXPECT_FALSE(doc.RunScript(u"Busy", 0, FALSE));
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Cannot execute the script 'Busy'"));
    EXPECT_TRUE(doc.RunScript(u"Busy", 0, TRUE)) << "a second instance is allowed";
    EXPECT_TRUE(doc.UnloadScript(u"Busy"));
    EXPECT_FALSE(IsProjectScriptRunning(&doc, u"Busy"));
    EXPECT_TRUE(doc.RunScript(u"Busy", 0, FALSE)) << "an unloaded script runs again";
    EXPECT_TRUE(doc.StopScript(u"Busy"));
    EXPECT_FALSE(doc.StopScript(u"Nowhere"));
    doc.PrepareStopProject();
    EXPECT_TRUE(doc.StopProject(nullptr));
}

} // namespace
