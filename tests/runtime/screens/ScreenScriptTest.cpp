// The screen's Basic code through the Basic engine: read with the screen and
// its objects, events with their arguments, the close query's answer, a
// consumed gesture, and the engines' reuse by the next screen of the thread.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/basic/EngineObject.h"
#include "platform/com/ClassRegistry.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/ScriptCode.h"
#include "runtime/logic/basic/SynopticBasicObj.h"
#include "runtime/screens/SynopticScript.h"
#include "tests/common/SysLogLines.h"

#include <vector>

using screentest::ScreenFiles;
using screentest::XmlFile;

namespace {

using testutil::FakeProject;

using CSysLog = testutil::SysLogLines;

struct Engines {
    Engines() {
        plat::basic::RegisterBasicEngineClass();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        InstallDrawScriptHost();
        InstallSynopticScriptHost();
        InstallProjectLink(&log);
    }
    ~Engines() {
        ReleaseThreadScreenScripts();
        CDrawSaxBasicObj::FreeThreadObjects();
        InstallProjectLink(nullptr);
        UninstallSynopticScriptHost();
        UninstallDrawScriptHost();
        CoUninitialize();
    }
    CSysLog log;
};

const char kScreen[] = R"(<General ID="3" SizeX="200" SizeY="100"/>
<ScriptCode>Sub KeyDown(KeyCode As Integer, Shift As Integer)
  Debug.Print "key " &amp; KeyCode &amp; " " &amp; Shift
End Sub
Sub OnQueryEndSession(bRet As Boolean)
  bRet = False
End Sub
Sub OnGesture(Button As Integer, Shift As Integer, X1 As Integer, Y1 As Integer, X2 As Integer, Y2 As Integer, ElapsedTime As Single, bRet As Boolean)
  Debug.Print "gesture " &amp; X1 &amp; " " &amp; X2
  bRet = True
End Sub
</ScriptCode>
<ListSynopticDraw><child><object>base</object><type x="1" y="1" width="5" height="5">rect</type><Name>Knob</Name><ScriptCode>Sub Click()
  Debug.Print "click"
End Sub
</ScriptCode></child></ListSynopticDraw>)";

TEST(ScreenScript, CodeOfTheScreenAndItsObjectsRunsThroughTheEngine) {
    Engines engines;
    RegisterDrawObjectKinds();
    ScreenFiles files("scrscript");
    files.Write("S.hmiscr", XmlFile(kScreen));
    CResourceSynoptic screen(nullptr, u"S", files.Windows("S.hmiscr"));
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    screen.SetProject(FakeProject());
    ASSERT_NE(screen.GetScript(), nullptr);
    ASSERT_EQ(screen.GetObjects().size(), 1u);
    CDrawObj* knob = screen.GetObjects().front();
    ASSERT_NE(knob->Script, nullptr);

    const struct {
        int index;
        bool handled;
    } handlers[] = {{SYNEVENT_KEYDOWN, true},
                    {SYNEVENT_QUERYENDSESSION, true},
                    {SYNEVENT_GESTURE, true},
                    {SYNEVENT_CLICK, false},
                    {SYNEVENT_LOADING, false}};
    for (const auto& h : handlers) EXPECT_EQ(screen.HasEventHandler(h.index) != FALSE, h.handled) << h.index;

    EXPECT_EQ(screen.m_pScriptObject, nullptr);
    screen.FireKeyDown(65, 2);
    ASSERT_NE(screen.m_pScriptObject, nullptr);
    ASSERT_EQ(engines.log.lines.size(), 1u);
    EXPECT_EQ(engines.log.lines[0], CString(u"key 65 2"));

    // The close query takes the handler's answer; a gesture the script
    // consumed takes no default action.
    EXPECT_FALSE(screen.FireQueryEndSession());
    EXPECT_FALSE(screen.HandleGesture(1, 0, 10, 5, 90, 5, 0.2f));
    EXPECT_EQ(engines.log.lines.back(), CString(u"gesture 10 90"));

    knob->FireEvent(DRAWEVENT_CLICK);
    EXPECT_EQ(engines.log.lines.back(), CString(u"click"));

    // Released at the stop; the next screen of the thread takes the same
    // engine, captioned with its own name.
    void* engine = screen.m_pScriptObject;
    screen.StopRuntime();
    EXPECT_EQ(screen.m_pScriptObject, nullptr);
    knob->StopScript();
    CResourceSynoptic second(nullptr, u"Second");
    auto* code = new CScriptCode(second.GetRequester());
    code->Code = u"Sub Click()\r\n  Debug.Print \"second\"\r\nEnd Sub\r\n";
    second.SetScript(code);
    second.SetProject(FakeProject());
    second.FireEvent(SYNEVENT_CLICK);
    EXPECT_EQ(second.m_pScriptObject, engine);
    EXPECT_EQ(engines.log.lines.back(), CString(u"second"));
    CString caption;
    static_cast<CSynopticBasicObj*>(second.m_pScriptObject)->GetCaption(caption);
    EXPECT_EQ(caption, second.GetTypeText());
    second.StopRuntime();
    screen.ReleaseResource();
}

TEST(ScreenScript, ScreenWithoutCodeFiresNothingAndMayClose) {
    Engines engines;
    CResourceSynoptic screen;
    screen.SetProject(FakeProject());
    EXPECT_TRUE(screen.FireQueryEndSession());
    screen.FireEvent(SYNEVENT_CLICK);
    EXPECT_EQ(screen.m_pScriptObject, nullptr);
    EXPECT_FALSE(screen.IsScriptExecuting());
    CStringList prototypes;
    int count = 0;
    screen.GetEventPrototypes(prototypes, &count, TRUE);
    EXPECT_EQ(count, kSynopticEventCount);
    EXPECT_EQ(prototypes.GetTail(), CString(u"Sub OnSize(nWidth As Integer, nHeight As Integer) '#Handles Optional"));
}

}  // namespace
