// The project's start-up and shutdown scripts: each runs once, from the
// project's resource folder, and sees the project's variables.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/basic/EngineObject.h"
#include "runtime/app/WdeDoc.h"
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

} // namespace
