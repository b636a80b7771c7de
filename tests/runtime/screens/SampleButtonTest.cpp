// The sample's main screen in a real view: a click posted to the view on the
// start button writes the button's variable through its command, counts the
// press in the screen's own variable, whose changed handler in the button's
// Basic code prints the count, and runs the button's Click code, with the
// sample's own variables.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/basic/EngineObject.h"
#include "platform/com/ClassRegistry.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/SynopticBasicObj.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/SynopticScript.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/PumpUntil.h"
#include "tests/common/SampleVariables.h"
#include "tests/common/SysLogLines.h"

#include <fstream>
#include <regex>
#include <set>
#include <vector>

namespace {

// The address of a function-local static makes a project key that is not null and is the same on
// each call, so the database and the screen name one project. There is only an int behind it: it
// may be compared and passed on, but not dereferenced.
CWdeDoc* SampleProject() {
    static int token;
    return reinterpret_cast<CWdeDoc*>(&token);
}

// Binary mode keeps the line ends as the sample has them. A file that does not open gives an empty
// string and no error, so a wrong path shows up only in the caller's later checks.
std::string SampleFile(const std::string& name) {
    std::ifstream in(std::string(SHMI_SAMPLES_DIR) + "/Plant/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::u16string SampleVariables(const std::set<std::string>& names) {
    return testutil::PickVariables(SampleFile("Plant.hmirealtimedb"), names);
}

using CSysLog = testutil::SysLogLines;

// The flag is set in the constructor's body, after the base has been built, so this value is the
// one that stays.
struct CSampleProject : screentest::StubScreenProject {
    explicit CSampleProject(CDBVariableDoc* db) : StubScreenProject(db) { openAnswer = FALSE; }
};

// The commands' side of the project: the same database.
class CSampleCommandHost : public CCommandHost {
public:
    // The pointer is borrowed: the database has to outlive this host, and the test takes the host
    // back before the database's block ends.
    explicit CSampleCommandHost(CDBVariableDoc* db) : m_db(db) {}
    // The project asked for is ignored; one database answers for whichever document a command
    // names.
    CDBVariableDoc* GetDatabase(CWdeDoc*) override { return m_db; }

private:
    CDBVariableDoc* m_db;
};

// The value is read as it is and then converted, so a number can be compared as text: 2 reads as
// "2". If the conversion fails, the type is not VT_BSTR and the result is an empty string.
CString Text(CDBVariableObj* v) {
    CComVariant value, text;
    v->GetValue(&value, FALSE);
    VariantChangeType(&text, &value, 0, VT_BSTR);
    return text.vt == VT_BSTR && text.bstrVal ? CString(text.bstrVal) : CString();
}

TEST(SampleScreenButton, PostedClickWritesTheButtonsVariableAndRunsItsScript) {
    plat::basic::RegisterBasicEngineClass();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    InstallDrawScriptHost();
    InstallSynopticScriptHost();
    CSysLog log;
    // The log is a local handed over by pointer. It is declared before the inner block and
    // unhooked after it, so lines printed while the screen is being taken down still find it.
    InstallProjectLink(&log);
    RegisterDrawObjectKinds();
    {
        // The inner block bounds the lives of the database, the project, the command host and the
        // screen. They all end while the script hosts and COM are still up.
        testutil::CTestDatabase db(SampleVariables({"PumpStartRequest", "StatusText", "TankLevel", "PumpRunning",
                                                    "LevelHigh", "LevelSetpoint"})
                                       .c_str(),
                                   SampleProject());
        CDBVariableObj* request = db[u"PumpStartRequest"];
        CDBVariableObj* status = db[u"StatusText"];
        ASSERT_NE(request, nullptr);
        ASSERT_NE(status, nullptr);
        // The start text is checked first, so that the other text expected at the end can only
        // have been written during the test.
        ASSERT_EQ(Text(status), CString(u"Plant ready"));
        CSampleProject project(db.db.get());
        SetScreenProject(&project);
        CSampleCommandHost commands(db.db.get());
        SetCommandHost(&commands);

        screentest::ScreenFiles files("samplebutton");
        files.Write("Main.hmiscr", SampleFile("RESOURCES/Plant/Main.hmiscr"));
        CResourceSynoptic screen(nullptr, u"Main", files.Windows("Main.hmiscr"));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        // The screen was built with a null project. It gets its key here, before a view starts it,
        // and the key is the one the database was made with.
        screen.SetProject(SampleProject());
        CDrawObj* button = nullptr;
        // There is no break, so with two objects of this name the last one would be taken.
        for (CDrawObj* o : screen.GetObjects())
            if (o->Name == u"StartButton") button = o;
        ASSERT_NE(button, nullptr);
        {
            CCreateContext ctx;
            ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
            ctx.m_pCurrentDoc = &screen;
            // In the MFC manner a frame window deletes itself when its window is destroyed. It is
            // therefore made with new and ended with DestroyWindow, without a delete.
            auto* frame = new CFrameWnd;
            ASSERT_TRUE(frame->Create(nullptr, u"Main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 480), nullptr, nullptr,
                                      0, &ctx));
            auto* view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
            // The initial update comes before the check that the view is running; the cast's
            // result is tested in the same check, so a view of another class fails there and is
            // not used.
            frame->InitialUpdateFrame(&screen, TRUE);
            ASSERT_TRUE(view && view->IsRunning());
            testutil::PumpPending();

            // Pressed and released inside the button, as the pointer does.
            const RECT& r = button->DrawRect;
            const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            // Lines logged before the first press are left out of the counts below, which start at
            // this index.
            const size_t started = log.lines.size();
            // The second press is posted only after the first one's line has been waited for, so
            // each pass checks one step of the count.
            for (const char16_t* line : {u"Start presses: 1", u"Start presses: 2"}) {
                view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
                view->PostMessage(WM_LBUTTONUP, 0, at);
                auto printed = [&] {
                    for (const CString& l : log.lines)
                        if (l == line) return true;
                    return false;
                };
                // Posted messages are handled only when this thread pumps, so the condition pumps
                // on each try. The request is already 1 when the second pass begins; from then on
                // the printed line is what tells that the second press arrived.
                EXPECT_TRUE(testutil::WaitUntil(
                    [&] {
                        testutil::PumpPending();
                        return request->GetValueAsDouble() == 1.0 && printed();
                    },
                    10000))
                    << "request " << request->GetValueAsDouble() << ", " << log.lines.size() << " log lines, last "
                    << (log.lines.empty() ? std::string() : log.lines.back().ToUtf8());
            }
            // Whole lines are compared, and each match adds 1 to the sum.
            auto count = [&](const char16_t* text) {
                size_t n = 0;
                for (size_t i = started; i < log.lines.size(); ++i) n += log.lines[i] == text;
                return n;
            };
            // Exactly two: a Click code that ran twice for one press would pass the waits above
            // but fail here.
            EXPECT_EQ(count(u"Start button pressed"), 2u);
            EXPECT_EQ(count(u"Start presses: 0"), 0u) << "the handler hears changes only";
            // This variable is looked up in the screen, not in the database: it is not among the
            // names picked from the sample's file.
            CDBVariableObj* presses = screen.FindLocalVariable(u"StartPresses");
            ASSERT_NE(presses, nullptr);
            EXPECT_EQ(Text(presses), CString(u"2"));
            EXPECT_EQ(Text(status), CString(u"Pump start asked for"));
            // The window goes first, while the screen it shows is still loaded; only then is the
            // screen stopped and released.
            frame->DestroyWindow();
        }
        screen.StopRuntime();
        screen.ReleaseResource();
        // The engines hold the database's automation objects: they go first.
        ReleaseThreadScreenScripts();
        CDrawSaxBasicObj::FreeThreadObjects();
        // Both pointers lead to locals of this block, so they are cleared before those locals are
        // destroyed.
        SetScreenProject(nullptr);
        SetCommandHost(nullptr);
    }
    InstallProjectLink(nullptr);
    UninstallSynopticScriptHost();
    UninstallDrawScriptHost();
    CoUninitialize();
    // This flag is global and would outlast the test, so it is cleared for the tests that run
    // later in the same process.
    GetGlobalData().m_bRunning = false;
}

}  // namespace
