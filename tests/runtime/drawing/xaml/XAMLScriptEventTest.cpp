// The Basic code of the XAML objects on the sample's "Faceplate" screen in a
// real view: presses and releases posted to the view run the objects' own
// Click and mouse handlers as they do on the classic objects.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/basic/EngineObject.h"
#include "platform/com/ClassRegistry.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drawing/xaml/XAMLHost.h"
#include "runtime/drawing/xaml/XAMLKinds.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/SynopticBasicObj.h"
#include "runtime/screens/SynopticScript.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/PumpUntil.h"
#include "tests/common/RuntimeFakes.h"
#include "tests/common/SampleVariables.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/SysLogLines.h"
#include "tests/common/FileText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <vector>

namespace {

using testutil::ReadFile;

using CSysLog = testutil::SysLogLines;

// The numeric pad: cancels, so that a press on the field changes nothing.
class Pad : public testutil::PadEntry {
public:
    // Registers the pad for as long as it lives and the destructor takes it out again. The test
    // makes one pad before its loop, so each pass's view finds it installed.
    Pad() { InstallOperatorEntry(this); }
    ~Pad() override { InstallOperatorEntry(nullptr); }
    BOOL AlphaNumericEntry(CString&, BOOL, BOOL, const char16_t*, UINT) override { return FALSE; }
    BOOL NumericEntry(double&, BOOL, const char16_t*, double*, double*, const char16_t*, BYTE) override {
        return FALSE;
    }
    BOOL NumericEntryTyped(double&, char16_t, const char16_t*, double*, double*, const char16_t*, BYTE) override {
        return FALSE;
    }
};

// The sample's screen with Basic code on the object named `name`.
std::string WithCode(std::string screen, const std::string& name, const std::string& code) {
    // The whole tag is searched for, so a name that is only the start of another object's name
    // does not match it.
    const std::string tag = "<Name>" + name + "</Name>";
    const size_t at = screen.find(tag);
    // An empty result means that the screen has no such object. The test asserts on it before it
    // writes the file.
    if (at == std::string::npos) return std::string();
    // The code goes in right after the name, as a sibling element inside the same object. `screen`
    // is a copy, so the caller's text stays as it was.
    return screen.insert(at + tag.size(), "\n      <ScriptCode>" + code + "</ScriptCode>");
}

// This text is pasted into XML as it stands, so Basic's `&` has to be written `&amp;` for the file
// to parse. Each handler prints a word of its own, which lets the log tell the events apart.
const char kCode[] = R"(Sub Click()
  Debug.Print "click"
End Sub
Sub MouseDown(Button As Integer, Shift As Integer, X As Single, Y As Single)
  Debug.Print "down"
End Sub
Sub MouseUp(Button As Integer, Shift As Integer, X As Single, Y As Single)
  Debug.Print "up"
End Sub
Sub KeyDown(KeyCode As Integer, Shift As Integer)
  Debug.Print "key " &amp; KeyCode
End Sub)";

LPARAM At(POINT p) { return MAKELPARAM(p.x, p.y); }
POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST(XAMLScriptEvents, PressAndReleaseRunTheObjectsClickAndMouseHandlers) {
    GetGlobalData().m_bRunning = true;
    plat::basic::RegisterBasicEngineClass();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    InstallDrawScriptHost();
    InstallSynopticScriptHost();
    CSysLog log;
    // The log is a local object, so the link to it is taken out below before the test returns.
    InstallProjectLink(&log);
    CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR);
    RegisterDrawObjectKinds();
    RegisterXamlKinds();
    Pad pad;
    // The button, the numeric field, the text and the gauges.
    for (const char16_t* name :
         {u"FaceplateStart", u"FaceplateSetpoint", u"FaceplateTitle", u"FaceplateDial", u"FaceplateBar"}) {
        SCOPED_TRACE(CString(name).ToUtf8());
        // Database, project and screen file are made anew for each object, so what a click on the
        // start button writes does not carry over into the next pass.
        testutil::CTestDatabase db(
            testutil::PickVariables(ReadFile(SHMI_SAMPLE_DB), {"TankLevel", "LevelSetpoint", "PumpStartRequest"})
                .c_str(),
            testutil::FakeProject());
        screentest::StubScreenProject project(db.db.get());
        project.openAnswer = FALSE;
        SetScreenProject(&project);
        screentest::ScreenFiles files("xamlscript");
        const std::string text = WithCode(ReadFile(SHMI_SAMPLE_FACEPLATE), CString(name).ToUtf8(), kCode);
        ASSERT_FALSE(text.empty());
        files.Write("Faceplate.hmiscr", text);
        // The counts below are exact, one of each line per object, so the lines of the pass before
        // must go first.
        log.lines.clear();
        {
            // The inner block ends the screen's life before the thread's script objects are
            // released below.
            CResourceSynoptic screen(nullptr, u"Faceplate", files.Windows("Faceplate.hmiscr"));
            ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
            screen.SetProject(testutil::FakeProject());
            CDrawObj* object = nullptr;
            for (CDrawObj* o : screen.GetObjects())
                if (o->Name == name) object = o;
            ASSERT_NE(object, nullptr);
            // Checked before a view exists, so code that was not read shows up here and not as a
            // wait that runs out later.
            EXPECT_NE(object->Script, nullptr) << "the code was not read";
            EXPECT_TRUE(object->HasEventHandler(DRAWEVENT_CLICK));
            CCreateContext ctx;
            ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
            ctx.m_pCurrentDoc = &screen;
            // Made with new and not deleted here: by the MFC convention a frame window frees
            // itself when DestroyWindow ends it.
            auto* frame = new CFrameWnd;
            ASSERT_TRUE(frame->Create(nullptr, u"Faceplate", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 480), nullptr,
                                      nullptr, 0, &ctx));
            auto* view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
            frame->InitialUpdateFrame(&screen, TRUE);
            ASSERT_TRUE(view && view->IsRunning());
            testutil::PumpPending();

            const POINT p = Centre(object->DrawRect);
            // Both messages are only queued here. They are handled while the wait below pumps the
            // queue.
            view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(p));
            view->PostMessage(WM_LBUTTONUP, 0, At(p));
            EXPECT_TRUE(testutil::PumpUntil([&] { return log.Count(u"up") == 1; }, 10000))
                << log.lines.size() << " log lines";
            // "down" and "click" are checked without a further wait, so both must already be in
            // the log when "up" is seen.
            EXPECT_EQ(log.Count(u"down"), 1u);
            EXPECT_EQ(log.Count(u"click"), 1u);
            // Space after the click reaches the object's KeyDown; a click
            // comes from the pointer only, as on the classic objects.
            view->PostMessage(WM_KEYDOWN, VK_SPACE, 0);
            // VK_SPACE is 0x20, so the handler's "key " joined with KeyCode prints "key 32".
            view->PostMessage(WM_KEYUP, VK_SPACE, 0);
            EXPECT_TRUE(testutil::PumpUntil([&] { return log.Count(u"key 32") == 1; }, 10000))
                << log.lines.size() << " log lines";
            EXPECT_EQ(log.Count(u"click"), 1u);
            // The window goes first, while the screen it shows as its document is still there,
            // then the runtime stops and the resource is given back.
            frame->DestroyWindow();
            screen.StopRuntime();
            screen.ReleaseResource();
        }
        ReleaseThreadScreenScripts();
        CDrawSaxBasicObj::FreeThreadObjects();
        // The project is a local of this pass, so the global pointer to it is cleared before it
        // goes out of scope.
        SetScreenProject(nullptr);
    }
    InstallProjectLink(nullptr);
    UninstallSynopticScriptHost();
    UninstallDrawScriptHost();
    CoUninitialize();
    GetGlobalData().m_bRunning = false;
}

}  // namespace
