// The project's scripts by name: the start-up and shutdown scripts, and the
// run, stop and unload services with their refusals, the executer they keep
// per script, and the hand-off of a child project's scripts to its server.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/basic/EngineObject.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/logic/basic/ScriptExecuter.h"
#include "runtime/logic/basic/ScriptExecuterList.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "tests/common/ScriptRuntime.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

const char kDatabase[] = "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"256\" UseSharedMemory=\"0\"/>"
                         "<VariableList>"
                         "<Variable><Name Type=\"6\" AreaType=\"1\">Starts</Name></Variable>"
                         "<Variable><Name Type=\"6\" AreaType=\"1\">Stops</Name></Variable>"
                         "<Variable><Name Type=\"6\" AreaType=\"1\">Out</Name></Variable>"
                         "<Variable><Name Type=\"6\" AreaType=\"1\">ScriptState</Name></Variable>"
                         "</VariableList>";

// A script resource: its code and the attributes of its Execution and Mode
// elements.
std::string ScriptFile(const std::string& code, const std::string& execution = "", const std::string& mode = "") {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivResource><ScriptCode OutLog=\"0\" "
                       "OutPrinter=\"0\">" +
                       code + "</ScriptCode>";
    if (!execution.empty()) text += "<Execution " + execution + "/>";
    if (!mode.empty()) text += "<Mode " + mode + "/>";
    return text + "</KivResource>\n";
}

std::string Count(const char* variable) {
    return std::string("Sub Main()\n SetVariableValue \"") + variable + "\", GetVariableValue(\"" + variable +
           "\") + 1\nEnd Sub";
}

// The background a "System" line containing the text was given (it tells
// the colour kinds apart); 0 when none has it.
COLORREF SystemLineColour(const std::u16string& part) {
    CTabViewBar* bar = GetOutputWindow();
    if (!bar || !bar->FindPage(u"System")) return 0;
    for (const auto& line : bar->FindPage(u"System")->GetPendingLines())
        if (std::u16string(line.text.GetString()).find(part) != std::u16string::npos) return line.backColour;
    return 0;
}

// The "System" lines about scripts written after the first `from` lines
// (the running project writes lines of its own meanwhile).
std::vector<std::u16string> ScriptLinesSince(size_t from) {
    std::vector<std::u16string> found;
    const auto texts = apptest::SystemTexts();
    for (size_t i = from; i < texts.size(); ++i)
        if (texts[i].find(u"the script '") != std::u16string::npos) found.push_back(texts[i]);
    return found;
}

// Since the first `from` lines: exactly one script line, holding the
// message and in the alarm colour; none without a message.
void ExpectScriptLine(size_t from, const char16_t* message) {
    const auto texts = ScriptLinesSince(from);
    if (!message) {
        EXPECT_TRUE(texts.empty());
        return;
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(message), std::u16string::npos);
    EXPECT_EQ(SystemLineColour(message), SystemLineColour(u"alarm-coloured"));
}

class ProjectScriptsTest : public ::testing::Test {
protected:
    // The program registers the engine at its start.
    static void SetUpTestSuite() { plat::basic::RegisterBasicEngineClass(); }
    void TearDown() override { CGlobalData::SetAvailableVirtualProbe(nullptr); }
    void Open(const char* execution) {
        folder.Write("Plant.hmiprj", Section("ProjectSettings", execution));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        folder.Write("RESOURCES/Plant/Begin.hmibas", ScriptFile(Count("Starts")));
        folder.Write("RESOURCES/Plant/End.hmibas", ScriptFile(Count("Stops")));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        // The colour the refusals must have.
        GetGlobalData().LogSystemText(u"alarm-coloured", LOG_COLOUR_ALARM);
        GetGlobalData().LogSystemText(u"message-coloured", LOG_COLOUR_MESSAGE);
        ASSERT_NE(SystemLineColour(u"alarm-coloured"), SystemLineColour(u"message-coloured"));
    }
    void Script(const char* name, const std::string& code, const std::string& execution = "",
                const std::string& mode = "") {
        folder.Write(std::string("RESOURCES/Plant/") + name + ".hmibas", ScriptFile(code, execution, mode));
    }
    double Value(const char16_t* name) { return doc.GetDatabase()->FindVariable(name)->GetValueAsDouble(); }
    void StopProject() {
        doc.PrepareStopProject();
        EXPECT_TRUE(doc.StopProject(nullptr));
    }

    apptest::OutputWindow output;
    ProjectFolder folder;
    testutil::ScopedScriptRuntime running;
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

// A script that never ends, on the shared thread and on one of its own,
// with long time-outs of its own: the stop takes no longer than the stop's
// budget, and says the scripts were ended.
TEST_F(ProjectScriptsTest, EndlessScriptsHoldTheStopNoLongerThanItsBudget) {
    Open("");
    Script("Endless", "Sub Main()\n Dim n\n Do\n  n = n + 1\n Loop\nEnd Sub", "SyncroScriptTimeout=\"30000\"");
    Script("Alone", "Sub Main()\n Dim n\n Do\n  n = n + 1\n Loop\nEnd Sub", "SyncroScriptTimeout=\"30000\"",
           "SeparateThread=\"1\"");
    ASSERT_TRUE(doc.RunProject(nullptr));
    ASSERT_TRUE(doc.RunScript(u"Endless", 0, FALSE));
    ASSERT_TRUE(doc.RunScript(u"Alone", 0, FALSE));
    ASSERT_TRUE(testutil::WaitUntil([&] { return IsProjectScriptRunning(&doc, u"Alone") != FALSE; }, 10000));
    const DWORD start = GetTickCount();
    StopProject();
    const DWORD took = GetTickCount() - start;
    std::fprintf(stderr, "stop with endless scripts: %u ms\n", unsigned(took));
    EXPECT_LT(took, 10000u);
}

TEST_F(ProjectScriptsTest, AMissingStartupScriptIsReportedAndTheProjectRuns) {
    Open("<ProjectExecution StartupScript=\"Nowhere\"/>");
    ASSERT_TRUE(doc.RunProject(nullptr));
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Nowhere"));
    StopProject();
}

// Nothing runs while the application does not run or has no engine, and a
// first run under the memory limit makes no executer.
TEST_F(ProjectScriptsTest, RunsOnlyWithTheRuntimeTheEngineAndEnoughMemory) {
    Open("");
    Script("Echo", Count("Out"));
    ASSERT_TRUE(doc.RunProject(nullptr));
    static SIZE_T available = 0;
    CGlobalData::SetAvailableVirtualProbe([] { return available; });
    const SIZE_T limit = GetGlobalData().m_nMaxAvailVirtual;
    struct Case {
        const char* what;
        bool active, engine;
        SIZE_T available;
        BOOL result;
        const char16_t* message;  // null: none
    } cases[] = {
        {"runtime not active", false, true, limit, FALSE, nullptr},
        {"no script engine", true, false, limit, FALSE, nullptr},
        {"memory below the limit", true, true, limit - 1, FALSE,
         u"Cannot execute the script 'Echo'. Low memory condition"},
        {"memory at the limit", true, true, limit, TRUE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t lines = apptest::SystemTexts().size();
        testutil::ScopedScriptRuntime state(c.active, c.engine);
        available = c.available;
        EXPECT_EQ(doc.RunScript(u"Echo", DWORD(-1), FALSE), c.result);
        ExpectScriptLine(lines, c.message);
        EXPECT_EQ(FindProjectScript(&doc, u"Echo") != nullptr, c.result != FALSE);
    }
    EXPECT_EQ(Value(u"Out"), 1);
    // Once made, the executer runs also under the limit.
    available = 0;
    EXPECT_TRUE(doc.RunScript(u"Echo", DWORD(-1), FALSE));
    EXPECT_EQ(Value(u"Out"), 2);
    StopProject();
}

// The services by name, one step after the other on the same scripts.
TEST_F(ProjectScriptsTest, RunStopAndUnloadByName) {
    Open("");
    Script("Echo", "Sub Main()\n SetVariableValue \"Out\", CInt(GetParameter(0)) * 10 + CInt(GetParameter(1))\nEnd Sub",
           "SyncroScriptTimeout=\"10000\"");
    Script("Busy", "Sub Main()\n Do While Not IsStopping()\n  DoEvents\n Loop\n Stops = Stops + 1\nEnd Sub",
           "MaxInstances=\"2\"", "SeparateThread=\"1\"");
    folder.Write("RESOURCES/Plant/Damaged.hmibas", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivRes");
    ASSERT_TRUE(doc.RunProject(nullptr));
    auto busyRunning = [&] {
        return testutil::WaitUntil([&] { return IsProjectScriptRunning(&doc, u"Busy") != FALSE; }, 10000);
    };
    enum Op { Run, Stop, Unload };
    const char16_t* const kBusyRefused = u"Cannot execute the script 'Busy'. The script is already in execution or the "
                                         u"maximun number of instances has been reached";
    struct Step {
        const char* what;
        Op op;
        const char16_t* text;
        DWORD timeout;
        BOOL spawn;
        BOOL result;
        const char16_t* message;  // a System line in the alarm colour; null: no new line
        std::function<void()> check;
    } steps[] = {
        {"parameters after the name; -1 waits the script's own time-out", Run, u"Echo,1,2", DWORD(-1), FALSE, TRUE,
         nullptr, [&] { EXPECT_EQ(Value(u"Out"), 12); }},
        {"unknown script", Run, u"Nowhere,1", 0, FALSE, FALSE, u"Cannot find the script 'Nowhere'", nullptr},
        {"damaged script: its file is named", Run, u"Damaged", 0, FALSE, FALSE,
         u"\\RESOURCES\\Plant\\Damaged.hmibas' is damaged or not a script", nullptr},
        {"stop of an unknown script", Stop, u"Nowhere", 0, FALSE, FALSE, u"Cannot find the script 'Nowhere'", nullptr},
        {"unload of an unknown script", Unload, u"Nowhere", 0, FALSE, FALSE, u"Cannot find the script 'Nowhere'",
         nullptr},
        {"stop of a script that never ran", Stop, u"Busy", 0, FALSE, FALSE, nullptr, nullptr},
        {"unload of a script that never ran", Unload, u"Busy", 0, FALSE, FALSE, nullptr, nullptr},
        {"first run", Run, u"Busy", 0, FALSE, TRUE, nullptr, [&] { EXPECT_TRUE(busyRunning()); }},
        {"busy, no spawning", Run, u"Busy", 0, FALSE, FALSE, kBusyRefused, nullptr},
        {"busy, a second instance", Run, u"Busy", 0, TRUE, TRUE, nullptr, nullptr},
        {"busy, beyond MaxInstances", Run, u"Busy", 0, TRUE, FALSE, kBusyRefused, nullptr},
        {"stop of the script itself", Stop, u"Busy", 0, FALSE, TRUE, nullptr,
         [&] {
             CScriptExecuter* busy = FindProjectScript(&doc, u"Busy").get();
             EXPECT_FALSE(busy->IsRunning());
             std::lock_guard guard(busy->InstancesLock);
             ASSERT_EQ(busy->Instances.size(), 1u);
             EXPECT_TRUE(busy->Instances[0]->IsRunning()) << "its instance runs on";
         }},
        {"stop of instance 1", Stop, u"Busy,1", 0, FALSE, TRUE, nullptr,
         [&] {
             CScriptExecuter* busy = FindProjectScript(&doc, u"Busy").get();
             std::lock_guard guard(busy->InstancesLock);
             EXPECT_FALSE(busy->Instances[0]->IsRunning());
         }},
        {"run again", Run, u"Busy", 0, FALSE, TRUE, nullptr, [&] { EXPECT_TRUE(busyRunning()); }},
        {"a script of the shared thread is stopped and stays", Unload, u"Echo", 0, FALSE, TRUE, nullptr,
         [&] { EXPECT_NE(FindProjectScript(&doc, u"Echo"), nullptr); }},
        {"a script of its own thread is stopped and its executer ends", Unload, u"Busy", 0, FALSE, TRUE, nullptr,
         [&] { EXPECT_EQ(FindProjectScript(&doc, u"Busy"), nullptr); }},
        {"an unloaded script runs again", Run, u"Busy", 0, FALSE, TRUE, nullptr, [&] { EXPECT_TRUE(busyRunning()); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const size_t lines = apptest::SystemTexts().size();
        const BOOL result = s.op == Run    ? doc.RunScript(s.text, s.timeout, s.spawn)
                            : s.op == Stop ? doc.StopScript(s.text)
                                           : doc.UnloadScript(s.text);
        EXPECT_EQ(result, s.result);
        ExpectScriptLine(lines, s.message);
        if (s.check) s.check();
    }
    StopProject();
    EXPECT_EQ(FindProjectScript(&doc, u"Busy"), nullptr);
}

// The caller's object and the close-after-run flag reach the executer.
TEST_F(ProjectScriptsTest, CallerAndFlagGoToTheExecuter) {
    Open("");
    Script("Echo", Count("Out"));
    ASSERT_TRUE(doc.RunProject(nullptr));
    IDispatch* caller = doc.GetDispatch(FALSE);
    ASSERT_TRUE(doc.RunScript(u"Echo", DWORD(-1), FALSE, nullptr, nullptr, caller, 2));
    CScriptExecuter* echo = FindProjectScript(&doc, u"Echo").get();
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->GetUser(), caller);
    EXPECT_FALSE(echo->CloseAppAfterRun) << "a flag other than 1 clears it";
    // The flag 1 of a script run on its own asks for the close; no main
    // window here to receive it.
    ASSERT_TRUE(doc.RunScript(u"Echo", DWORD(-1), FALSE, nullptr, nullptr, nullptr, 1));
    EXPECT_TRUE(echo->CloseAppAfterRun);
    ASSERT_TRUE(doc.RunScript(u"Echo", DWORD(-1), FALSE));
    EXPECT_TRUE(echo->CloseAppAfterRun) << "flag 0 leaves it";
    EXPECT_EQ(Value(u"Out"), 3);
    StopProject();
}

// A network client's request holds the executer it found: an unload and the
// project's stop take it from the list, not from under the request.
TEST_F(ProjectScriptsTest, AHeldExecuterOutlivesItsUnloadAndTheProjectsStop) {
    Open("");
    Script("Alone", Count("Out"), "", "SeparateThread=\"1\"");
    Script("Shared", Count("Out"));
    ASSERT_TRUE(doc.RunProject(nullptr));
    ASSERT_TRUE(doc.RunScript(u"Alone", DWORD(-1), FALSE));
    ASSERT_TRUE(doc.RunScript(u"Shared", DWORD(-1), FALSE));
    const std::shared_ptr<CScriptExecuter> alone = FindProjectScript(&doc, u"Alone");
    const std::shared_ptr<CScriptExecuter> shared = FindProjectScript(&doc, u"Shared");
    ASSERT_TRUE(alone && shared);
    EXPECT_TRUE(doc.UnloadScript(u"Alone"));
    EXPECT_EQ(FindProjectScript(&doc, u"Alone"), nullptr);
    EXPECT_FALSE(alone->IsRunning()) << "still readable after its unload";
    StopProject();
    EXPECT_EQ(FindProjectScript(&doc, u"Shared"), nullptr);
    EXPECT_FALSE(shared->IsRunning()) << "still readable after the project's stop";
    CString line;
    EXPECT_FALSE(shared->GetSyncOutput(line));
}

// A script whose thread does not end within twice its time-out stays loaded
// and runs again once the thread has ended.
TEST_F(ProjectScriptsTest, AnUnloadThatTimesOutKeepsTheScriptUsable) {
    Open("");
    // Each DoEvents sleeps 3 s, and a stop is seen only between statements:
    // once the script is inside a DoEvents (its status says so), the stop
    // cannot reach it within 2 x 100 ms.
    Script("Stubborn",
           "Sub Main()\n SetVariableValue \"Out\", GetVariableValue(\"Out\") + 1\n Do\n  DoEvents\n Loop\nEnd Sub",
           "SyncroScriptTimeout=\"100\" SleepExecution=\"3000\" StatusVariable=\"ScriptState\"",
           "SeparateThread=\"1\"");
    ASSERT_TRUE(doc.RunProject(nullptr));
    ASSERT_TRUE(doc.RunScript(u"Stubborn", 0, FALSE));
    ASSERT_TRUE(testutil::WaitUntil([&] { return Value(u"Out") == 1; }, 10000));
    const auto inDoEvents = [&] { return (int(Value(u"ScriptState")) >> SCRIPT_STATUS_DOEVENTS & 1) != 0; };
    ASSERT_TRUE(testutil::WaitUntil(inDoEvents, 10000));
    CScriptExecuter* stubborn = FindProjectScript(&doc, u"Stubborn").get();
    // FALSE: the wait ended before the thread did (a wait without its limit
    // would have seen the thread end).
    EXPECT_FALSE(doc.UnloadScript(u"Stubborn"));
    EXPECT_EQ(FindProjectScript(&doc, u"Stubborn").get(), stubborn) << "still registered";
    EXPECT_TRUE(testutil::WaitUntil([&] { return doc.RunScript(u"Stubborn", 0, FALSE) != FALSE; }, 10000));
    EXPECT_TRUE(testutil::WaitUntil([&] { return Value(u"Out") == 2; }, 10000));
    StopProject();
    EXPECT_EQ(FindProjectScript(&doc, u"Stubborn"), nullptr);
}

// A child project whose parent gives it a network server runs its "run at
// server" scripts there: its network client answers (the server never
// does: no answer within the wait, a stop merely queued). Other scripts,
// and every script of a child without a server, run at home.
TEST_F(ProjectScriptsTest, ChildProjectsHandServerScriptsToTheirServer) {
    // Started with the parent, so that their variables take the scripts' writes.
    const std::string child = "<ChildProjectsList><ChildProject ChildProjectName=\"Remote\" "
                              "ChildProjectAutoStart=\"1\" ChildProjectNetworkServer=\"Panel2\">"
                              "Remote.hmiprj</ChildProject>"
                              "<ChildProject ChildProjectAutoStart=\"1\">Local.hmiprj</ChildProject>"
                              "</ChildProjectsList>";
    folder.Write("Plant.hmiprj", Section("ProjectSettings", child));
    for (const char* name : {"Remote", "Local"}) {
        const std::string lower = name == std::string("Remote") ? "remote" : "local";
        folder.Write(std::string(name) + ".hmiprj", Section("ProjectSettings", ""));
        folder.Write(lower + ".hmirealtimedb", Section("RealTimeDB", kDatabase));
        folder.Write(std::string("RESOURCES/") + name + "/AtServer.hmibas",
                     ScriptFile(Count("Out"), "SyncroScriptTimeout=\"500\""));
        folder.Write(std::string("RESOURCES/") + name + "/AtHome.hmibas",
                     ScriptFile(Count("Starts"), "", "RunAtServer=\"0\""));
    }
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
    ASSERT_TRUE(doc.RunProject(nullptr));
    struct Case {
        const char16_t* child;
        const char16_t* script;
        BOOL result;
        bool ranHere;
        BOOL stopped;
    } cases[] = {
        {u"Remote", u"AtServer,7", FALSE, false, TRUE},
        {u"Remote", u"AtHome", TRUE, true, TRUE},
        {u"Local", u"AtServer", TRUE, true, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((CString(c.child) + u"/" + c.script).ToUtf8());
        CWdeDoc* project = doc.GetChildProject(c.child);
        ASSERT_NE(project, nullptr);
        EXPECT_EQ(project->RunScript(c.script, DWORD(-1), FALSE), c.result);
        CString name = c.script;
        if (name.Find(u',') >= 0) name = name.Left(name.Find(u','));
        EXPECT_EQ(FindProjectScript(project, name) != nullptr, c.ranHere);
        EXPECT_EQ(project->StopScript(name), c.stopped);
    }
    CWdeDoc* remote = doc.GetChildProject(u"Remote");
    EXPECT_EQ(remote->GetDatabase()->FindVariable(u"Out")->GetValueAsDouble(), 0);
    EXPECT_EQ(remote->GetDatabase()->FindVariable(u"Starts")->GetValueAsDouble(), 1);
    EXPECT_EQ(doc.GetChildProject(u"Local")->GetDatabase()->FindVariable(u"Out")->GetValueAsDouble(), 1);
    doc.DeleteScriptExecuters();
    EXPECT_EQ(FindProjectScript(remote, u"AtHome"), nullptr) << "children first";
    StopProject();
}

}  // namespace
