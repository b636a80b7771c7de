// An object's GetAlias as its own Basic code calls it on a running screen:
// the object stands in a group on the screen, and each of the three levels
// has aliases of its own. Without recursion only the object's table counts;
// with it the object's, then the group's, then the screen's, also for an
// alias the object's script has just set on the screen with ExecuteCommand.
// An object inside an embedded screen: its own table, then the aliases set
// on the embedding object, then the embedded screen's, then the screen
// that shows it.
// Both starts of the project on one folder see the same.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/basic/EngineObject.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/SynopticBasicObj.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/DrawWholeSynObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/PumpUntil.h"
#include "tests/common/ScriptRuntime.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using apptest::ProjectFolder;
using apptest::Section;
using testutil::PumpUntil;

const char kDatabase[] = "<AreaData NumInput=\"16\" NumOutput=\"16\" NumFlag=\"64\" UseSharedMemory=\"0\"/>"
                         "<VariableList>"
                         "<Variable><Name Type=\"9\" Shared=\"0\">Result</Name></Variable>"
                         "<Variable><Name Type=\"9\" Shared=\"0\">CommandText</Name></Variable>"
                         "<Variable><Name Type=\"9\" Shared=\"0\" InitialValue=\"project\">Local</Name></Variable>"
                         "<Variable><Name Type=\"9\" Shared=\"0\">Copy</Name></Variable>"
                         "</VariableList>";

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
}

std::string Aliases(const std::string& level) {
    return "<AliasesList><item key=\"" + level + "\" value=\"" + level + "-value\"/><item key=\"Shared\" value=\"" +
           level + "-shared\"/>" + (level == "own" ? "" : "<item key=\"Upper\" value=\"" + level + "-upper\"/>") +
           "</AliasesList>";
}

// What the object's click reads: each alias without and with recursion,
// then, after its ExecuteCommand set "Late" on the screen, "Late" again.
const char kReaderCode[] =
    "Sub Click()\n"
    "Dim r As String, n\n"
    "For Each n In Array(\"own\", \"group\", \"screen\", \"Shared\", \"Upper\", \"Late\", \"None\")\n"
    "r = r & n & \"=\" & GetAlias(n, False) & \"/\" & GetAlias(n, True) & \";\"\n"
    "Next\n"
    "UIInterface.ExecuteCommand(GetVariableValue(\"CommandText\"))\n"
    "r = r & \"after=\" & GetAlias(\"Late\", False) & \"/\" & GetAlias(\"Late\", True)\n"
    "SetVariableValue \"Result\", r\n"
    "End Sub\n";

// The reader inside an embedded screen reads its aliases the same way.
const char kInnerReaderCode[] =
    "Sub Click()\n"
    "Dim r As String, n\n"
    "For Each n In Array(\"own\", \"embed\", \"inner\", \"screen\", \"Shared\", \"Upper\", \"Deep\", \"None\")\n"
    "r = r & n & \"=\" & GetAlias(n, False) & \"/\" & GetAlias(n, True) & \";\"\n"
    "Next\n"
    "SetVariableValue \"Result\", r\n"
    "End Sub\n";

std::string Table(std::initializer_list<std::pair<const char*, const char*>> items) {
    std::string out = "<AliasesList>";
    for (const auto& [key, value] : items) out += std::string("<item key=\"") + key + "\" value=\"" + value + "\"/>";
    return out + "</AliasesList>";
}

// Outer shows Inset at its own size in Frame; Frame, Inset and Outer each
// have aliases, some of the same name.
std::string InsetFile() {
    const std::string reader =
        "<child><object>base</object><type x=\"10\" y=\"10\" width=\"80\" height=\"40\">rect</type>"
        "<Name>Reader</Name>" +
        Table({{"own", "own-value"}, {"Shared", "own-shared"}}) + "<ScriptCode OutLog=\"0\" OutPrinter=\"0\">" +
        Escaped(kInnerReaderCode) + "</ScriptCode></child>";
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n"
           "<General ID=\"2\" SizeX=\"200\" SizeY=\"150\"/><Style FitInWindow=\"0\"/><ListSynopticDraw>" +
           reader + "</ListSynopticDraw>" +
           Table({{"inner", "inner-value"},
                  {"Shared", "inner-shared"},
                  {"Upper", "inner-upper"},
                  {"Deep", "inner-deep"}}) +
           "\r\n</KivResource>\r\n";
}

std::string OuterFile() {
    const std::string frame = "<child><object>EmbView</object>"
                              "<EmbeddedView x=\"20\" y=\"20\" width=\"200\" height=\"150\" Name=\"Inset\"/>"
                              "<Name>Frame</Name>" +
                              Table({{"embed", "embed-value"}, {"Shared", "embed-shared"}, {"Upper", "embed-upper"}}) +
                              "</child>";
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n"
           "<General ID=\"1\" SizeX=\"400\" SizeY=\"200\"/><Style FitInWindow=\"0\"/><ListSynopticDraw>" +
           frame + "</ListSynopticDraw>" +
           Table({{"screen", "screen-value"}, {"Upper", "screen-upper"}, {"Deep", "screen-deep"}}) +
           "\r\n</KivResource>\r\n";
}

// LocalOuter shows LocalInset, whose local "Local" hides the project's.
// Inside it, "Writer" (its status read from "Local") appends to the local from its
// script and copies it to "Result"; the button "Copier" copies it to "Copy"
// by a command.
std::string LocalInsetFile() {
    const std::string writer =
        "<child><object>base</object><type x=\"10\" y=\"10\" width=\"80\" height=\"40\">rect</type>"
        "<Name StatusVariable=\"Local\">Writer</Name><ScriptCode OutLog=\"0\" OutPrinter=\"0\">" +
        Escaped("Sub Click()\nLocal = Local & \"+script\"\nSetVariableValue \"Result\", Local\nEnd Sub\n") +
        "</ScriptCode></child>";
    const std::string copier =
        "<child><object>Button</object><type x=\"110\" y=\"10\" width=\"80\" height=\"40\">normal</type>"
        "<Mechanic>0</Mechanic><Commands n0=\"" +
        Escaped("<CommandType variable=\"Local\" action=\"12\" SecondVariable=\"Copy\">Variable</CommandType>") +
        "\"/><Name>Copier</Name><text>Copy</text></child>";
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n"
           "<General ID=\"4\" SizeX=\"200\" SizeY=\"150\"/><Style FitInWindow=\"0\"/><ListSynopticDraw>" +
           writer + copier +
           "</ListSynopticDraw><VariableList><Variable><Name Type=\"9\" InitialValue=\"inset\">Local</Name>"
           "</Variable></VariableList>\r\n</KivResource>\r\n";
}

std::string LocalOuterFile() {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n"
           "<General ID=\"3\" SizeX=\"400\" SizeY=\"200\"/><Style FitInWindow=\"0\"/><ListSynopticDraw>"
           "<child><object>EmbView</object>"
           "<EmbeddedView x=\"20\" y=\"20\" width=\"200\" height=\"150\" Name=\"LocalInset\"/>"
           "<Name>Frame</Name></child></ListSynopticDraw>\r\n</KivResource>\r\n";
}

std::string ScreenFile() {
    const std::string reader = "<child><type>base</type><type x=\"10\" y=\"10\" width=\"80\" height=\"40\">rect</type>"
                               "<Name>Reader</Name>" +
                               Aliases("own") + "<ScriptCode OutLog=\"0\" OutPrinter=\"0\">" + Escaped(kReaderCode) +
                               "</ScriptCode></child>";
    const std::string group = "<child><object>group</object><Name>Holder</Name>"
                              "<g id=\"1\" x=\"10\" y=\"10\" width=\"80\" height=\"40\"/><childs>" +
                              reader + "</childs>" + Aliases("group") + "</child>";
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n"
           "<General ID=\"1\" SizeX=\"400\" SizeY=\"200\"/><Style FitInWindow=\"0\"/><ListSynopticDraw>" +
           group + "</ListSynopticDraw>" + Aliases("screen") + "\r\n</KivResource>\r\n";
}

class ObjectAliasScriptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::basic::RegisterBasicEngineClass(); }
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        savedRunning = GetGlobalData().m_bRunning;
        savedUIThread = GetGlobalData().m_dwUIThreadId;
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
        folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        folder.Write("RESOURCES/Plant/Aliases.hmiscr", ScreenFile());
        folder.Write("RESOURCES/Plant/Inset.hmiscr", InsetFile());
        folder.Write("RESOURCES/Plant/Outer.hmiscr", OuterFile());
        folder.Write("RESOURCES/Plant/LocalInset.hmiscr", LocalInsetFile());
        folder.Write("RESOURCES/Plant/LocalOuter.hmiscr", LocalOuterFile());
    }
    void TearDown() override {
        GetGlobalData().m_bRunning = savedRunning;
        GetGlobalData().m_dwUIThreadId = savedUIThread;
        CoUninitialize();
    }

    // One start: the screen shown, the reader clicked; what it wrote.
    // `after` looks at the running screen once the click has been answered.
    std::string ClickTheReader(const char16_t* screenName = u"Aliases", POINT at = {30, 30},
                               const std::function<void(CWdeDoc&, CResourceSynoptic&, CSynopticView&)>& after = {}) {
        std::string seen;
        CWdeDoc doc;
        EXPECT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        GetGlobalData().m_bRunning = true;
        EXPECT_TRUE(doc.RunProject(nullptr));
        {
            CDBVariableObj* command = doc.GetDatabase()->FindVariable(u"CommandText");
            CComVariant text(u"<CommandType action=\"18\" alias=\"Late\" value=\"set-late\">Variable</CommandType>");
            command->SetValue(&text, nullptr, FALSE);
            const std::string file = "RESOURCES\\Plant\\" + CString(screenName).ToUtf8() + ".hmiscr";
            CResourceSynoptic screen(&doc, screenName, folder.Path(file));
            EXPECT_TRUE(screen.AcquireResource(nullptr, FALSE));
            CCreateContext ctx;
            ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
            ctx.m_pCurrentDoc = &screen;
            auto* frame = new CFrameWnd;
            EXPECT_TRUE(frame->Create(nullptr, u"Aliases", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 200), nullptr,
                                      nullptr, 0, &ctx));
            auto* view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
            frame->InitialUpdateFrame(&screen, TRUE);
            EXPECT_TRUE(view && view->IsRunning());
            CDBVariableObj* result = doc.GetDatabase()->FindVariable(u"Result");
            // An embedded screen shows its objects from its first timer on.
            for (CDrawObj* object : screen.GetObjects())
                if (auto* embedded = dynamic_cast<CDrawWholeSynObj*>(object)) {
                    EXPECT_TRUE(PumpUntil([&] { return !embedded->GetChildren().empty(); }, 10000));
                }
            if (view) {
                view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
                view->PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
                EXPECT_TRUE(PumpUntil([&] { return !result->GetValueText().IsEmpty(); }, 10000));
            }
            seen = result->GetValueText().ToUtf8();
            if (after && view) after(doc, screen, *view);
            CString late;
            if (CString(screenName) == u"Aliases") {
                EXPECT_TRUE(screen.GetAlias(u"Late", late));
                EXPECT_EQ(late, u"set-late");
            }
            frame->DestroyWindow();
            screen.StopRuntime();
            screen.ReleaseResource();
        }
        doc.PrepareStopProject();
        doc.StopProject(nullptr);
        ReleaseThreadScreenScripts();
        CDrawSaxBasicObj::FreeThreadObjects();
        GetGlobalData().m_bRunning = false;
        return seen;
    }

    bool savedRunning = false;
    DWORD savedUIThread = 0;
    apptest::OutputWindow output;
    ProjectFolder folder;
    testutil::ScopedScriptRuntime running;
};

TEST_F(ObjectAliasScriptTest, RecursiveLookupClimbsFromTheObjectThroughItsGroupToTheScreen) {
    const std::string expected = "own=own-value/own-value;"
                                 "group=/group-value;"
                                 "screen=/screen-value;"
                                 "Shared=own-shared/own-shared;"
                                 "Upper=/group-upper;"
                                 "Late=/;"
                                 "None=/;"
                                 "after=/set-late";
    EXPECT_EQ(ClickTheReader(), expected) << "first start";
    ASSERT_TRUE(folder.Exists("RESOURCES/Plant/Aliases.hmiscr_c")) << "the first start wrote the compiled screen";
    EXPECT_EQ(ClickTheReader(), expected) << "second start, compiled screen";
}

TEST_F(ObjectAliasScriptTest, RecursiveLookupInAnEmbeddedScreenAsksTheEmbedderThenTheInnerScreen) {
    // The embedding object lends its own aliases only; the inner screen's
    // come before those of the screen that shows it.
    const std::string expected = "own=own-value/own-value;"
                                 "embed=/embed-value;"
                                 "inner=/inner-value;"
                                 "screen=/screen-value;"
                                 "Shared=own-shared/own-shared;"
                                 "Upper=/embed-upper;"
                                 "Deep=/inner-deep;"
                                 "None=/;";
    // The reader stands at (10, 10) in Inset, and Inset at (20, 20) in Outer.
    EXPECT_EQ(ClickTheReader(u"Outer", POINT{50, 50}), expected) << "first start";
    EXPECT_EQ(ClickTheReader(u"Outer", POINT{50, 50}), expected) << "second start, compiled screens";
}

TEST_F(ObjectAliasScriptTest, ObjectsInAnEmbeddedScreenUseItsLocalVariablesBeforeTheProjects) {
    // The writer stands at (30, 30) in LocalOuter, the copier at (130, 30).
    const auto look = [&](CWdeDoc& doc, CResourceSynoptic& screen, CSynopticView& view) {
        CDBVariableObj* project = doc.GetDatabase()->FindVariable(u"Local");
        CDBVariableObj* copy = doc.GetDatabase()->FindVariable(u"Copy");
        view.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(170, 50));
        view.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(170, 50));
        EXPECT_TRUE(PumpUntil([&] { return !copy->GetValueText().IsEmpty(); }, 10000));
        EXPECT_EQ(copy->GetValueText(), u"inset+script") << "the command read the embedded screen's local";
        EXPECT_EQ(project->GetValueText(), u"project") << "the project's variable is untouched";
        CDrawWholeSynObj* frame = nullptr;
        for (CDrawObj* object : screen.GetObjects())
            if (auto* embedded = dynamic_cast<CDrawWholeSynObj*>(object)) frame = embedded;
        ASSERT_TRUE(frame && frame->GetInnerScreen());
        BYTE bit = 255;
        CDBVariableObj* local = frame->GetInnerScreen()->GetVariableReference(u"Local", bit);
        ASSERT_TRUE(local && local != project);
        for (CDrawObj* child : frame->GetChildren()) {
            CString name;
            child->GetName(name);
            if (name == u"Writer") {
                EXPECT_EQ(child->StatusLink.Variable, local) << "the status link";
            }
            EXPECT_EQ(child->GetParentProjectDocument(), &doc);
        }
        CComVariant empty(u"");
        copy->SetValue(&empty, nullptr, FALSE);
    };
    EXPECT_EQ(ClickTheReader(u"LocalOuter", POINT{50, 50}, look), "inset+script") << "first start";
    EXPECT_EQ(ClickTheReader(u"LocalOuter", POINT{50, 50}, look), "inset+script") << "second start, compiled screens";
}

}  // namespace
