// The names a screen's script and an object's script see in a running
// project: another object by its symbol name, "UIInterface", the project's
// own members and the script objects of its structures and arrays. Each
// kind of name is tried from the screen's code and from an object's code.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/basic/EngineObject.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/SynopticBasicObj.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/shell/dialogs/LongOperation.h"
#include "tests/common/ScriptRuntime.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

// "Levels" carries Intellisense="1" and is read from scripts as a member expression, Levels.e2.
// "Flow" has no such mark and is used by its plain name in the test of the code's variables.
const char kDatabase[] = "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"256\" UseSharedMemory=\"0\"/>"
                         "<VariableList>"
                         "<Variable><Name Type=\"10\" ElementType=\"4\" AreaType=\"1\" Bit=\"4\" "
                         "Intellisense=\"1\">Levels</Name></Variable>"
                         "<Variable><Name Type=\"4\" AreaType=\"1\" Address=\"20\">Flow</Name></Variable>"
                         "</VariableList>";

// A screen with the code on the screen or on its "Probe" object, and the
// object "TankShell" known by its symbol name.
std::string ScreenFile(const std::string& code, bool onObject) {
    // The snippet becomes the body of Sub Click, so nothing of it runs until a test fires the
    // click event on the side that holds the script.
    const std::string script =
        "<ScriptCode OutLog=\"0\" OutPrinter=\"0\">Sub Click()\n" + code + "\nEnd Sub\n</ScriptCode>";
    // The script lands in exactly one place: before the object list for the screen, or inside the
    // "Probe" child for the object. The order of the children matters too, because the tests take
    // "TankShell" as GetObjects()[0] and "Probe" as GetObjects()[1].
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n"
           "<General ID=\"1\" SizeX=\"200\" SizeY=\"100\"/>" +
           (onObject ? std::string() : script) +
           "<ListSynopticDraw>"
           "<child><object>base</object><type x=\"1\" y=\"1\" width=\"20\" height=\"20\">rect</type>"
           "<Name GlobalName=\"1\">TankShell</Name></child>"
           "<child><object>base</object><type x=\"30\" y=\"1\" width=\"20\" height=\"20\">rect</type>"
           "<Name>Probe</Name>" +
           (onObject ? script : std::string()) + "</child></ListSynopticDraw>\r\n</KivResource>\r\n";
}

// Opens and runs a small project for each test, and the tests then load their own screens into it.
// The document is declared last, so it is destroyed first, while the folder, the script runtime
// and the output window still exist.
class ScriptNamesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::basic::RegisterBasicEngineClass(); }
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // The running flag is global to the process, so its old value is kept here and put back in
        // TearDown for the tests that follow.
        savedRunning = GetGlobalData().m_bRunning;
        GetGlobalData().m_bRunning = true;
        // Both files must be on disk before OnOpenDocument reads the project. The file name
        // "Plant" is also what the "project" case expects to read back as the title.
        folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        // A failed ASSERT here skips the test's body, but TearDown still runs.
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
    }
    void TearDown() override {
        // The project stops first, then this thread's script engines are let go, and only after
        // that are the running flag restored and COM closed.
        doc.PrepareStopProject();
        doc.StopProject(nullptr);
        // The test thread's engines, as a screen thread's end lets them go.
        ReleaseThreadScreenScripts();
        CDrawSaxBasicObj::FreeThreadObjects();
        GetGlobalData().m_bRunning = savedRunning;
        CoUninitialize();
    }
    bool savedRunning = false;

    apptest::OutputWindow output;
    ProjectFolder folder;
    testutil::ScopedScriptRuntime running;
    CWdeDoc doc;
};

TEST_F(ScriptNamesTest, ScreenAndObjectScriptsSeeObjectsUIInterfaceProjectAndScriptObjects) {
    // The value 7 goes in through the database as Levels[2] and must come out of the script as
    // Levels.e2, which shows that both forms reach the same element.
    CDBVariableObj* levels = doc.GetDatabase()->FindReference(u"Levels[2]", FALSE);
    ASSERT_NE(levels, nullptr);
    ASSERT_TRUE(levels->SetValueDouble(7, nullptr));
    // Each row has a label for the trace, the body of the click handler and the text to look for
    // in the output. In the enumerations row, enum_hba_bottom gives "3/Long" and the other five
    // constants give 4, 8, 19, 9 and 14, in the order they are printed.
    const struct {
        const char* kind;
        const char* code;
        std::u16string printed;
    } cases[] = {
        {"object", "TankShell.Visible = False\nDebug.Print \"shell \" & TankShell.Visible", u"shell False"},
        {"ui", "Debug.Print \"ui \" & UIInterface.GetNumMonitors()", u"ui 1"},
        {"project", "Debug.Print \"title \" & GetProjectTitle()", u"title Plant"},
        {"script object", "Debug.Print \"level \" & Levels.e2", u"level 7"},
        // The type library's enumerations, as Longs.
        {"enumerations",
         "Debug.Print \"enums \" & enum_hba_bottom & \"/\" & TypeName(enum_hba_bottom) & \" \" & enum_ALARMACK & \" \" "
         "& "
         "enum_ops_openprev & \" \" & enum_port_LPT2 & \" \" & enum_eds_min_Week & \" \" & enum_ONCHANGE_BITMAP",
         u"enums 3/Long 4 8 19 9 14"},
    };
    for (bool onObject : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.kind) + (onObject ? " from an object" : " from the screen"));
            // The row's index comes from pointer subtraction, so the first row gives "Ss0.hmiscr"
            // for the screen and "So0.hmiscr" for the object. With a name of its own, no run loads
            // the screen of another.
            const std::string file = std::string("S") + (onObject ? "o" : "s") + std::to_string(&c - cases) + ".hmiscr";
            folder.Write(file, ScreenFile(c.code, onObject));
            CResourceSynoptic screen(&doc, u"Names", folder.Path(file));
            ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
            // Guards the two fixed indexes below.
            ASSERT_EQ(screen.GetObjects().size(), 2u);
            CDrawObj* shell = screen.GetObjects()[0];
            CDrawObj* probe = screen.GetObjects()[1];
            ASSERT_TRUE(screen.StartRuntime());
            // No view is created in this test, so it starts the objects itself, after the screen.
            for (CDrawObj* object : screen.GetObjects()) object->StartRuntime(TRUE);
            ASSERT_EQ(screen.FindSymbol(u"TankShell"), shell);
            // Counted just before the event. The screen's run and the object's run print the same
            // text, so without this mark "shell False" from the first would satisfy the second.
            const size_t before = apptest::SystemTexts().size();
            if (onObject)
                probe->FireEvent(DRAWEVENT_CLICK);
            else
                screen.FireEvent(SYNEVENT_CLICK);
            EXPECT_TRUE(testutil::WaitUntil(
                [&] {
                    // Fetched again at each poll, so that a text which arrives after the event is
                    // still found.
                    const auto texts = apptest::SystemTexts();
                    for (size_t i = before; i < texts.size(); ++i)
                        if (texts[i].find(c.printed) != std::u16string::npos) return true;
                    return false;
                },
                5000))
                << plat::ToUtf8(c.printed);
            // The printed text only shows what the script read back; this checks that the
            // assignment reached the drawing object itself.
            if (std::string(c.kind) == "object") {
                EXPECT_FALSE(shell->IsVisible());
            }
            // Undoes the start in reverse order, objects before the screen, and releases the
            // resource last, before the local screen goes out of scope.
            for (CDrawObj* object : screen.GetObjects()) object->StopRuntime();
            screen.StopRuntime();
            screen.ReleaseResource();
        }
}

// A local array of the screen marked for scripts is an object of the
// screen's code and of its objects' code.
TEST_F(ScriptNamesTest, LocalArraysOfTheScreenAreScriptObjects) {
    for (bool onObject : {false, true}) {
        SCOPED_TRACE(onObject ? "from an object" : "from the screen");
        std::string file = ScreenFile("Local.e1 = 5\nDebug.Print \"local \" & Local.e1", onObject);
        // The list goes in after the object list, as a direct child of the root, so "Local"
        // belongs to the screen and not to the project's database.
        file.insert(file.find("\r\n</KivResource>"), "<VariableList><Variable><Name Type=\"10\" ElementType=\"4\" "
                                                     "Bit=\"3\" Intellisense=\"1\">Local</Name></Variable>"
                                                     "</VariableList>");
        const std::string name = onObject ? "LocalO.hmiscr" : "LocalS.hmiscr";
        folder.Write(name, file);
        CResourceSynoptic screen(&doc, u"Local", folder.Path(name));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        ASSERT_TRUE(screen.StartRuntime());
        for (CDrawObj* object : screen.GetObjects()) object->StartRuntime(TRUE);
        // Both passes print "local 5", so only texts added after this point count.
        const size_t before = apptest::SystemTexts().size();
        if (onObject)
            screen.GetObjects()[1]->FireEvent(DRAWEVENT_CLICK);
        else
            screen.FireEvent(SYNEVENT_CLICK);
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                const auto texts = apptest::SystemTexts();
                for (size_t i = before; i < texts.size(); ++i)
                    if (texts[i].find(u"local 5") != std::u16string::npos) return true;
                return false;
            },
            5000));
        for (CDrawObj* object : screen.GetObjects()) object->StopRuntime();
        screen.StopRuntime();
        screen.ReleaseResource();
    }
}

// The long-operation window a script opens through its "UIInterface" goes
// when the screen's close query releases the script sites, the object's
// and the screen's own.
TEST_F(ScriptNamesTest, TheCloseQueryClosesTheLongOperationWindows) {
    for (bool onObject : {false, true}) {
        SCOPED_TRACE(onObject ? "from an object" : "from the screen");
        const std::string name = onObject ? "LongO.hmiscr" : "LongS.hmiscr";
        folder.Write(name, ScreenFile("UIInterface.ShowLongOperationDialog \"Filling\", False", onObject));
        CResourceSynoptic screen(&doc, u"Long", folder.Path(name));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        ASSERT_TRUE(screen.StartRuntime());
        for (CDrawObj* object : screen.GetObjects()) object->StartRuntime(TRUE);
        CDrawObj* probe = screen.GetObjects()[1];
        if (onObject)
            probe->FireEvent(DRAWEVENT_CLICK);
        else
            screen.FireEvent(SYNEVENT_CLICK);
        // Checked without waiting: the handler must have run, and the window must still be open,
        // by the time FireEvent returns.
        EXPECT_TRUE(CLongOperation::IsShown());
        // Each pass releases the side that opened the window. IsShown is asked of the class and
        // not of one window, so a window left over from the first pass would make the second
        // pass's opening check meaningless.
        if (onObject)
            probe->ReleaseScriptSite();
        else
            screen.CloseLongOperationDialog();
        EXPECT_FALSE(CLongOperation::IsShown());
        for (CDrawObj* object : screen.GetObjects()) object->StopRuntime();
        screen.StopRuntime();
        screen.ReleaseResource();
    }
}

// The object's script code says which variables it uses; the list is
// empty without code.
TEST_F(ScriptNamesTest, ObjectCodeNamesTheVariablesItUses) {
    folder.Write("Uses.hmiscr", ScreenFile("Debug.Print Flow + 1", true));
    CResourceSynoptic screen(&doc, u"Uses", folder.Path("Uses.hmiscr"));
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    CStringList names;
    // The leftover entry shows that GetCodeVariables empties the list even when it returns false
    // for "TankShell", which has no code.
    names.AddTail(u"stale");
    EXPECT_FALSE(screen.GetObjects()[0]->GetCodeVariables(names));
    EXPECT_TRUE(names.IsEmpty());
    // The screen is acquired but never started, so the names must be available without running the
    // script.
    EXPECT_TRUE(screen.GetObjects()[1]->GetCodeVariables(names));
    EXPECT_NE(names.Find(u"Flow"), nullptr);
    screen.ReleaseResource();
}

}  // namespace
