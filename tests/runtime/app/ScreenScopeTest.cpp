// What a screen owns, seen by the commands and scripts of the screen and of
// its objects in a running project: its local variables (one shadows a
// project variable of the same name), its aliases and the text of the object
// that runs a command. The variable command modes that use them run from a
// button's click and its shortcut key on the panel, from an object script's
// UIInterface.ExecuteCommand and from a copy served to a network client;
// the screen's and an object's scripts read and assign a local variable and
// its changed handlers fire. Each test starts the project twice on the same
// folder: the second start reads the compiled screens the first one wrote.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/basic/EngineObject.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/SynopticBasicObj.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/PumpUntil.h"
#include "tests/common/ScriptRuntime.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/network/ClientStation.h"
#include "tests/runtime/network/TestPorts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::ProjectFolder;
using apptest::Section;
using testutil::PumpUntil;
using testutil::WaitUntil;

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
}

std::string VariableCommand(const std::string& attributes) {
    return Escaped("<CommandType " + attributes + ">Variable</CommandType>");
}

// The project's variables: "Entry" of the project, which the screen's local
// "Entry" hides, the probe's "Result" and the runner's "CommandText".
const char kDatabase[] = "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"256\" UseSharedMemory=\"0\"/>"
                         "<VariableList>"
                         "<Variable><Name Type=\"9\" Shared=\"0\" InitialValue=\"project\">Entry</Name></Variable>"
                         "<Variable><Name Type=\"9\" Shared=\"0\">Result</Name></Variable>"
                         "<Variable><Name Type=\"9\" Shared=\"0\">CommandText</Name></Variable>"
                         "</VariableList>";

// Where the objects stand (80 x 40 each, along the top).
constexpr POINT kStartButton{50, 30}, kProbe{150, 30}, kRunner{250, 30}, kCounter{350, 30}, kBackground{200, 150};
constexpr UINT kShortcut = VK_F2;

std::string Rect(int x, const std::string& name, const std::string& rest) {
    return "<child><object>base</object><type x=\"" + std::to_string(x) +
           "\" y=\"10\" width=\"80\" height=\"40\">rect</type><Name>" + name + "</Name>" + rest + "</child>";
}

std::string Script(const std::string& code) {
    return "<ScriptCode OutLog=\"0\" OutPrinter=\"0\">" + code + "</ScriptCode>";
}

// The screen of the mode cases: the button "StartButton" (text "Start",
// shortcut F2) runs the command of the case; the button "Probe" copies what
// the alias "Target" names into the project's "Result"; "Runner" (text
// "Start") executes the project's "CommandText" from its script.
std::string ScopeScreen(const std::string& command) {
    const std::string button = "<child><object>Button</object><type x=\"10\" y=\"10\" width=\"80\" height=\"40\">normal"
                               "</type><Mechanic>0</Mechanic><Commands n0=\"" +
                               command + "\"/><KeyCode VirtualKey=\"0\" EnableShortcut=\"1\">" +
                               std::to_string(kShortcut) +
                               "</KeyCode><Name>StartButton</Name><text>Start</text></child>";
    const std::string probe =
        "<child><object>Button</object><type x=\"110\" y=\"10\" width=\"80\" height=\"40\">normal</type>"
        "<Mechanic>0</Mechanic><Commands n0=\"" +
        VariableCommand("variable=\"&lt;&lt;Target&gt;&gt;\" action=\"12\" SecondVariable=\"Result\"") +
        "\"/><Name>Probe</Name><text>Probe</text></child>";
    const std::string runner = Rect(210, "Runner",
                                    Script("Sub Click()\nDebug.Print \"executed \" &amp; "
                                           "UIInterface.ExecuteCommand(GetVariableValue(\"CommandText\"))\nEnd Sub\n") +
                                        "<text>Start</text>");
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n"
           "<General ID=\"1\" SizeX=\"400\" SizeY=\"200\"/><Style FitInWindow=\"0\"/><ListSynopticDraw>" +
           button + probe + runner +
           "</ListSynopticDraw><VariableList>"
           "<Variable><Name Type=\"9\">Entry</Name></Variable>"
           "<Variable><Name Type=\"9\" InitialValue=\"other\">Other</Name></Variable>"
           "</VariableList><AliasesList><item key=\"Target\" value=\"Entry\"/></AliasesList>\r\n</KivResource>\r\n";
}

// The screen of the scripts: the screen's code and the object "Counter"'s
// code each add to the local "Count" on a click and print what they read
// back, and each prints the value its changed handler hears.
std::string CountScreen() {
    const std::string counter =
        Rect(310, "Counter",
             Script("Sub Click()\nCount = Count + 1\nDebug.Print \"object read \" &amp; Count\nEnd Sub\n"
                    "Sub OnCountChanged(ByRef value As Variant)\nDebug.Print \"object saw \" &amp; value\nEnd Sub\n") +
                 "<EventVarList n0=\"Count\"/>");
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n"
           "<General ID=\"2\" SizeX=\"400\" SizeY=\"200\"/><Style FitInWindow=\"0\"/>" +
           Script("Sub Click()\nCount = Count + 10\nDebug.Print \"screen read \" &amp; Count\nEnd Sub\n"
                  "Sub OnCountChanged(ByRef value As Variant)\nDebug.Print \"screen saw \" &amp; value\nEnd Sub\n") +
           "<EventVarList n0=\"Count\"/><ListSynopticDraw>" + counter +
           "</ListSynopticDraw><VariableList><Variable><Name Type=\"4\">Count</Name></Variable></VariableList>"
           "\r\n</KivResource>\r\n";
}

// One command of every mode that takes the screen's names; what the local
// "Entry" holds after it ran on an empty "Entry", or, for the alias, what
// the probe copies once the alias names "Other".
struct ModeCase {
    const char* what;
    std::string attributes;
    std::u16string entry;
    bool alias = false;
};

std::vector<ModeCase> ModeCases() {
    const std::u16string sep(1, GetGlobalData().m_chDecimalSep.load());
    return {
        {"0 set", "variable=\"Entry\" action=\"0\" value=\"5\"", u"5"},
        {"0 set through the screen's alias", "variable=\"&lt;&lt;Target&gt;&gt;\" action=\"0\" value=\"7\"", u"7"},
        {"8 append the object's text", "variable=\"Entry\" action=\"8\"", u"Start"},
        {"17 a string-table text", "variable=\"Entry\" action=\"17\" value=\"Greeting\"", u"Hello"},
        {"18 set the screen's alias", "action=\"18\" alias=\"Target\" value=\"Other\"", u"", true},
        {"20 append the object's text", "variable=\"Entry\" action=\"20\"", u"Start"},
        {"21 decimal entry and append", "variable=\"Entry\" action=\"21\" value=\"5\"", u"0" + sep + u"5"},
    };
}

// A screen of the project shown in a view of its own, as the panel shows it.
class ShownScreen {
public:
    ShownScreen(CWdeDoc& doc, const CString& file, const char16_t* name) : screen(&doc, name, file) {
        ok = screen.AcquireResource(nullptr, FALSE);
        if (!ok) return;
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
        ctx.m_pCurrentDoc = &screen;
        frame = new CFrameWnd;
        ok = frame->Create(nullptr, name, WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 200), nullptr, nullptr, 0, &ctx);
        if (!ok) return;
        view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
        frame->InitialUpdateFrame(&screen, TRUE);
        ok = view && view->IsRunning();
    }
    ~ShownScreen() {
        if (frame) frame->DestroyWindow();
        screen.StopRuntime();
        screen.ReleaseResource();
    }
    void Click(POINT at) {
        view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        view->PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    }
    void Key(UINT key) {
        view->PostMessage(WM_KEYDOWN, key, 0);
        view->PostMessage(WM_KEYUP, key, 0);
    }
    CString Local(const char16_t* name) {
        CDBVariableObj* v = screen.FindLocalVariable(name);
        return v ? v->GetValueText() : CString(u"<none>");
    }
    CString Alias(const char16_t* name) {
        CString value;
        return screen.GetAlias(name, value) ? value : CString(u"<none>");
    }
    CResourceSynoptic screen;
    CFrameWnd* frame = nullptr;
    CSynopticView* view = nullptr;
    bool ok = false;
};

class ScreenScopeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::basic::RegisterBasicEngineClass(); }
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        savedRunning = GetGlobalData().m_bRunning;
        savedUIThread = GetGlobalData().m_dwUIThreadId;
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
        folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        folder.Write("plantstring.English",
                     Section("strings", "<list>\n<item key=\"Greeting\" value=\"Hello\"/>\n</list>\n"));
        const std::vector<ModeCase> cases = ModeCases();
        for (size_t i = 0; i < cases.size(); ++i)
            folder.Write(ScreenFile(i), ScopeScreen(VariableCommand(cases[i].attributes)));
    }
    void TearDown() override {
        GetGlobalData().m_bRunning = savedRunning;
        GetGlobalData().m_dwUIThreadId = savedUIThread;
        CoUninitialize();
    }
    static std::string ScreenFile(size_t i) { return "RESOURCES/Plant/Scope" + std::to_string(i) + ".hmiscr"; }

    // Opens and runs the project; the test runs, then the project stops.
    void Started(const std::function<void(CWdeDoc&)>& test) {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        GetGlobalData().m_bRunning = true;
        ASSERT_TRUE(doc.RunProject(nullptr));
        test(doc);
        doc.PrepareStopProject();
        doc.StopProject(nullptr);
        // The test thread's engines, as a screen thread's end lets them go.
        ReleaseThreadScreenScripts();
        CDrawSaxBasicObj::FreeThreadObjects();
        GetGlobalData().m_bRunning = false;
    }
    CDBVariableObj* Project(CWdeDoc& doc, const char16_t* name) { return doc.GetDatabase()->FindVariable(name); }

    bool savedRunning = false;
    DWORD savedUIThread = 0;
    apptest::OutputWindow output;
    ProjectFolder folder;
    testutil::ScopedScriptRuntime running;
};

// Runs every mode case on the panel by the road given; what the screen holds
// afterwards, one line a case, for comparing the two starts.
std::vector<std::string> RunModesOnThePanel(CWdeDoc& doc, ProjectFolder& folder, const char* road,
                                            const std::function<void(ShownScreen&)>& act) {
    std::vector<std::string> seen;
    const std::vector<ModeCase> cases = ModeCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        const ModeCase& c = cases[i];
        SCOPED_TRACE(std::string(c.what) + " by " + road);
        ShownScreen shown(doc, folder.Path("RESOURCES\\Plant\\Scope" + std::to_string(i) + ".hmiscr"),
                          CString(plat::FromUtf8("Scope" + std::to_string(i)).c_str()));
        if (!shown.ok) {
            ADD_FAILURE() << "the screen is not shown";
            continue;
        }
        CDBVariableObj* result = doc.GetDatabase()->FindVariable(u"Result");
        CComVariant empty(u"");
        result->SetValue(&empty, nullptr, FALSE);
        CDBVariableObj* command = doc.GetDatabase()->FindVariable(u"CommandText");
        CComVariant text(plat::FromUtf8("<CommandType " + c.attributes + ">Variable</CommandType>").c_str());
        command->SetValue(&text, nullptr, FALSE);

        act(shown);
        if (c.alias) {
            EXPECT_TRUE(PumpUntil([&] { return shown.Alias(u"Target") == CString(u"Other"); }, 5000))
                << shown.Alias(u"Target").ToUtf8();
            // The probe uses the alias: it restarts and copies the variable
            // the alias now names.
            // A click every 50 ms leaves the view's timer, which restarts it,
            // its turn.
            EXPECT_TRUE(PumpUntil(
                [&] {
                    shown.Click(kProbe);
                    return result->GetValueText() == CString(u"other");
                },
                5000, 50))
                << result->GetValueText().ToUtf8();
        } else {
            EXPECT_TRUE(PumpUntil([&] { return shown.Local(u"Entry") == CString(c.entry.c_str()); }, 5000))
                << shown.Local(u"Entry").ToUtf8();
            EXPECT_EQ(shown.Alias(u"Target").ToUtf8(), "Entry");
        }
        seen.push_back(std::string(c.what) + ": " + shown.Local(u"Entry").ToUtf8() + " | " +
                       shown.Alias(u"Target").ToUtf8() + " | " + result->GetValueText().ToUtf8());
    }
    return seen;
}

TEST_F(ScreenScopeTest, CommandModesFindTheScreensNamesFromAClickAKeyAndAnObjectScript) {
    std::vector<std::string> first;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start ? "second start, compiled screens" : "first start");
        if (start) {
            ASSERT_TRUE(folder.Exists(ScreenFile(0) + "_c")) << "the first start wrote the compiled screen";
        }
        std::vector<std::string> seen;
        Started([&](CWdeDoc& doc) {
            const size_t before = apptest::SystemTexts().size();
            for (const auto& [road, act] : std::vector<std::pair<const char*, std::function<void(ShownScreen&)>>>{
                     {"a click", [](ShownScreen& s) { s.Click(kStartButton); }},
                     {"the shortcut key", [](ShownScreen& s) { s.Key(kShortcut); }},
                     {"an object script's ExecuteCommand", [](ShownScreen& s) { s.Click(kRunner); }},
                 }) {
                const std::vector<std::string> lines = RunModesOnThePanel(doc, folder, road, act);
                seen.insert(seen.end(), lines.begin(), lines.end());
            }
            // The project's "Entry" stays what it was: the screen's hides it.
            EXPECT_EQ(Project(doc, u"Entry")->GetValueText().ToUtf8(), "project");
            const auto texts = apptest::SystemTexts();
            for (size_t i = before; i < texts.size(); ++i) {
                EXPECT_EQ(texts[i].find(u"not found"), std::u16string::npos) << plat::ToUtf8(texts[i]);
                EXPECT_EQ(texts[i].find(u"failed"), std::u16string::npos) << plat::ToUtf8(texts[i]);
            }
            EXPECT_TRUE(apptest::HasText(texts, u"executed True"));
        });
        if (start == 0)
            first = seen;
        else
            EXPECT_EQ(seen, first);
    }
}

}  // namespace

namespace {

TEST_F(ScreenScopeTest, ScreenAndObjectScriptsReadAndAssignTheLocalVariable) {
    folder.Write("RESOURCES/Plant/Count.hmiscr", CountScreen());
    std::vector<std::string> first;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start ? "second start, compiled screen" : "first start");
        std::vector<std::string> seen;
        Started([&](CWdeDoc& doc) {
            ShownScreen shown(doc, folder.Path("RESOURCES\\Plant\\Count.hmiscr"), u"Count");
            ASSERT_TRUE(shown.ok);
            const size_t before = apptest::SystemTexts().size();
            auto printed = [&](const std::u16string& text) {
                return PumpUntil(
                    [&] {
                        const auto texts = apptest::SystemTexts();
                        for (size_t i = before; i < texts.size(); ++i)
                            if (texts[i].find(text) != std::u16string::npos) return true;
                        return false;
                    },
                    5000);
            };
            shown.Click(kBackground);
            EXPECT_TRUE(printed(u"screen read 10"));
            EXPECT_TRUE(PumpUntil([&] { return shown.Local(u"Count") == CString(u"10"); }, 5000));
            EXPECT_TRUE(printed(u"screen saw 10"));
            EXPECT_TRUE(printed(u"object saw 10"));
            // A click that an object takes is not the screen's.
            shown.Click(kCounter);
            EXPECT_TRUE(printed(u"object read 11"));
            EXPECT_TRUE(PumpUntil([&] { return shown.Local(u"Count") == CString(u"11"); }, 5000))
                << shown.Local(u"Count").ToUtf8();
            EXPECT_TRUE(printed(u"object saw 11"));
            EXPECT_TRUE(printed(u"screen saw 11"));
            const auto texts = apptest::SystemTexts();
            for (size_t i = before; i < texts.size(); ++i)
                if (texts[i].find(u" read ") != std::u16string::npos || texts[i].find(u" saw ") != std::u16string::npos)
                    seen.push_back(plat::ToUtf8(texts[i]));
        });
        if (start == 0)
            first = seen;
        else
            EXPECT_EQ(seen, first);
    }
}

}  // namespace

namespace {

// The faults a screen reports at its start, each once and with its texts: a
// button's command on an unknown variable, an unknown alias, an unknown
// enable variable and a member without a default structure.
TEST_F(ScreenScopeTest, FaultsOfAScreenAreReportedOnceWithTheirTexts) {
    const std::string faults =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n"
        "<General ID=\"3\" SizeX=\"400\" SizeY=\"200\"/><ListSynopticDraw>"
        "<child><object>Button</object><type x=\"10\" y=\"10\" width=\"80\" height=\"40\">normal</type>"
        "<Mechanic>0</Mechanic><Commands n0=\"" +
        VariableCommand("variable=\"NoSuchVariable\" action=\"0\" value=\"1\"") + "\"/><Name>StartButton</Name>" +
        Script("Sub Click()\nDebug.Print \"pressed\"\nEnd Sub\n") + "<text>Start</text></child>" +
        Rect(110, "Lamp", "") + Rect(210, "Gauge1", "") +
        "<child><object>Button</object><type x=\"310\" y=\"10\" width=\"80\" height=\"40\">normal</type>"
        "<Mechanic>0</Mechanic><Commands n0=\"" +
        VariableCommand("variable=\"&lt;&lt;Unknown&gt;&gt;\" action=\"0\" value=\"1\"") +
        "\"/><Name>AliasButton</Name></child>"
        "</ListSynopticDraw>\r\n</KivResource>\r\n";
    std::string file = faults;
    file.replace(file.find("<Name>Lamp</Name>"), 17, "<Name EnableVariable=\"NoSuchEnable\">Lamp</Name>");
    file.replace(file.find("<Name>Gauge1</Name>"), 19, "<Name StatusVariable=\":Speed\">Gauge1</Name>");
    folder.Write("RESOURCES/Plant/Faults.hmiscr", file);
    Started([&](CWdeDoc& doc) {
        const size_t before = apptest::SystemTexts().size();
        ShownScreen shown(doc, folder.Path("RESOURCES\\Plant\\Faults.hmiscr"), u"Faults");
        ASSERT_TRUE(shown.ok);
        std::vector<std::u16string> texts = apptest::SystemTexts();
        texts.erase(texts.begin(), texts.begin() + std::ptrdiff_t(before));
        EXPECT_EQ(apptest::CountText(texts, u"Command Variable not found for 'StartButton"), 1u);
        EXPECT_EQ(apptest::CountText(texts, u"Alias Unknown from AliasButton not found in symbol AliasButton"), 1u);
        EXPECT_EQ(apptest::CountText(texts, u"Cannot find the variable 'NoSuchEnable', action 'Enable', object 'Lamp'"),
                  1u);
        EXPECT_EQ(
            apptest::CountText(
                texts, u"Cannot find the variable ':Speed', action 'Default structure undefined', object 'Gauge1'"),
            1u);
        EXPECT_EQ(apptest::CountText(texts, u"action ''"), 0u);
    });
}

}  // namespace

namespace {

// A web client operates each mode case's screen through the network server:
// the copy's commands find the copy's own names, and the probe's copy into
// the project's "Result" shows what they changed.
TEST_F(ScreenScopeTest, CommandModesOfAServedCopyFindTheCopysNames) {
    std::vector<std::string> first;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start ? "second start, compiled screens" : "first start");
        std::vector<std::string> seen;
        Started([&](CWdeDoc& doc) {
            nettest::CFakeProject users;
            users.users[u"op"] = {u"pw", 5};
            const uint16_t port = nettest::FreePort();
            auto server = std::make_unique<CNetworkServer>(&doc, &users);
            server->Settings.TCP.Port = port;
            server->Settings.NetworkJobProcessingPoolSize = 2;
            ASSERT_TRUE(server->StartThreads(nullptr, nullptr));
            server->ResumeThreads();
            {
                nettest::ClientStation client(port, nettest::FreePort());
                uint32_t session = 0;
                auto send = [&](uint32_t code, int32_t param, const CString& text = CString()) {
                    client.param1 = static_cast<uint32_t>(param);
                    return client.Send(code, session, text);
                };
                auto repeat = [&](uint32_t code, int32_t param, const CString& text = CString()) {
                    nettest::Reply r;
                    EXPECT_TRUE(WaitUntil(
                        [&] {
                            r = send(code, param, text);
                            return r.result != 5;
                        },
                        10000, 5));
                    return r;
                };
                auto click = [&](POINT at) {
                    EXPECT_EQ(send(1025, MAKELONG(at.x, at.y)).result, 1u);
                    EXPECT_EQ(send(1026, MAKELONG(at.x, at.y)).result, 1u);
                };
                const nettest::Reply logOn = send(1001, 7779, u"op\tpw\t400\t200\t\t\t\t0");
                ASSERT_EQ(logOn.result, 1u);
                session = static_cast<uint32_t>(std::atoi(logOn.text.ToUtf8().c_str()));
                CDBVariableObj* result = Project(doc, u"Result");
                const std::vector<ModeCase> cases = ModeCases();
                for (size_t i = 0; i < cases.size(); ++i) {
                    const ModeCase& c = cases[i];
                    SCOPED_TRACE(c.what);
                    CComVariant empty(u"");
                    result->SetValue(&empty, nullptr, FALSE);
                    const nettest::Reply opened =
                        repeat(1022, 0, CString(plat::FromUtf8("Scope" + std::to_string(i)).c_str()));
                    ASSERT_EQ(opened.result, 1u);
                    click(kStartButton);
                    const CString wanted = c.alias ? CString(u"other") : CString(c.entry.c_str());
                    EXPECT_TRUE(WaitUntil(
                        [&] {
                            click(kProbe);
                            return result->GetValueText() == wanted;
                        },
                        10000, 100))
                        << result->GetValueText().ToUtf8();
                    seen.push_back(std::string(c.what) + ": " + result->GetValueText().ToUtf8());
                }
                EXPECT_EQ(send(1007, 0).result, 1u);
            }
            server->RequestStop();
            EXPECT_TRUE(WaitUntil([&] { return server->WaitStopped() != FALSE; }, 20000));
            EXPECT_EQ(Project(doc, u"Entry")->GetValueText().ToUtf8(), "project");
        });
        if (start == 0)
            first = seen;
        else
            EXPECT_EQ(seen, first);
    }
}

}  // namespace
