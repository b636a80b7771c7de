// The kinds' own interfaces reached from their objects' Basic code, as
// project scripts use them: members by their bare names, indexed members
// bare and through GetObjectInterface, methods, a refused value caught by the
// script; code that does not compile leaves its error in the log.
#include "platform/platform.h"

#include "platform/basic/EngineObject.h"
#include "runtime/drawing/controls/DrawGauge.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/datawnd/DrawDLRwnd.h"
#include "runtime/drawing/datawnd/DrawHourSelector.h"
#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/drawing/viewers/DrawTraceDBWnd.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/ScriptCode.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "tests/runtime/drawing/FakeScreen.h"
#include "tests/common/SysLogLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CPrintLog = testutil::SysLogLines;

using testutil::FakeProject;

// An object of the kind with Basic code of its own.
template <class Kind>
class CScripted : public Kind {
public:
    // The code is in place before any event is fired. The members are reached through this->
    // because the base class is a template parameter, and a bare name would not be looked up in
    // it.
    explicit CScripted(const char16_t* code) : Kind(RECT{0, 0, 300, 200}) {
        this->Script = new CScriptCode(this);
        this->Script->Code = code;
    }
    // Gives the script a project to belong to without loading one.
    CWdeDoc* GetProjectDoc() override { return FakeProject(); }
};

// Sets up what Basic code needs to run, and collects what it prints or reports in a log that the
// tests compare line by line.
class ScriptedAutomation : public ::testing::Test {
protected:
    // The engine class is registered and COM initialised before the script host and the log are
    // installed, so everything is ready when a test fires its first event.
    void SetUp() override {
        plat::basic::RegisterBasicEngineClass();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        InstallDrawScriptHost();
        InstallProjectLink(&log);
    }
    void TearDown() override {
        // The thread's script objects are freed first, while the script host and COM are still
        // there. The remaining steps undo SetUp in reverse order.
        CDrawSaxBasicObj::FreeThreadObjects();
        // The link points at a member of this fixture, so it has to be cleared before the fixture
        // is destroyed.
        InstallProjectLink(nullptr);
        UninstallDrawScriptHost();
        CoUninitialize();
    }
    template <class Object>
    void Click(Object& object) {
        // The object gets its screen and position before the event, as the code may use both. No
        // StartRuntime is involved: these objects run their click code without having been
        // started.
        object.SetScreen(&screen);
        object.RecalcPosition(nullptr, FALSE);
        object.FireEvent(DRAWEVENT_CLICK);
        // Ends the script before the test looks at the object's fields and the log.
        object.StopScript();
    }
    // Converted to UTF-8 strings so that a whole log can be compared with one literal list and
    // printed readably on a mismatch.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const CString& l : log.lines) out.push_back(l.ToUtf8());
        return out;
    }
    CPrintLog log;
    FakeScreen screen;
};

}  // namespace

// Zone 2 is written through the object that GetObjectInterface returns and zone 1 by its bare
// name, then both are read back the same two ways. The error handler is switched on only just
// before StartAngle = 400, so it covers the refused write and not the lines above it.
TEST_F(ScriptedAutomation, AGaugeDrivenByItsOwnCode) {
    CScripted<CDrawGaugeObj> gauge(
        u"Sub Click()\r\n"
        u"  GaugeType = 1\r\n"
        u"  Dim g\r\n"
        u"  Set g = GetObjectInterface()\r\n"
        u"  g.StartWarningZone(2) = 40\r\n"
        u"  StartWarningZone(1) = 30\r\n"
        u"  ScaleUnit = \"bar\"\r\n"
        u"  Debug.Print \"zone \" & g.StartWarningZone(2) & \" \" & StartWarningZone(1) & \" \" & ScaleUnit\r\n"
        u"  On Error Resume Next\r\n"
        u"  StartAngle = 400\r\n"
        u"  Debug.Print \"refused \" & Err.Description\r\n"
        u"  Err.Clear\r\n"
        u"  Debug.Print \"angle \" & StartAngle\r\n"
        u"End Sub\r\n");
    Click(gauge);
    // Type 1 is horizontal, which also shows that the bare name reached the gauge and did not
    // become a new Basic variable.
    EXPECT_EQ(gauge.GaugeStyle, CDrawGaugeObj::horizontal);
    EXPECT_EQ(gauge.Zones[2].Start, 40);
    EXPECT_EQ(gauge.Zones[1].Start, 30);
    EXPECT_EQ(gauge.Units, u"bar");
    // The refused 400 left the angle at its initial 225, and the script went on to print it.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"zone 40 30 bar", "refused Invalid Parameter", "angle 225"}));
}

// The list was never started, so it is RefillList that turns ListData into rows 0 and 1. AddString
// then appends row 2, which gives the count 3 and the text "three".
TEST_F(ScriptedAutomation, AListBoxFilledByItsOwnCode) {
    CScripted<CDrawListBox> list(u"Sub Click()\r\n"
                                 u"  ListData = \"one|two\"\r\n"
                                 u"  RefillList\r\n"
                                 u"  AddString \"three\"\r\n"
                                 u"  Debug.Print GetCount() & \" \" & GetText(2)\r\n"
                                 u"End Sub\r\n");
    Click(list);
    ASSERT_EQ(list.Rows.size(), 3u);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"3 three"}));
}

// The three windows write to one log, which is checked once at the end. The history window prints
// nothing, so two lines are expected, in the order of the clicks.
TEST_F(ScriptedAutomation, TheListWindowsDrivenByTheirOwnCode) {
    CScripted<CDrawAlarmWnd> alarms(u"Sub Click()\r\n"
                                    u"  AlarmFilterMask = 31\r\n"
                                    u"  SubItemAckWidth = 77\r\n"
                                    u"  Debug.Print \"alarms \" & GetNumTotalAlarms()\r\n"
                                    u"End Sub\r\n");
    Click(alarms);
    // The script's AlarmFilterMask is stored in a field of another name, FilterType. The column
    // width goes into the entry for the acknowledge column.
    EXPECT_EQ(alarms.FilterType, 31);
    EXPECT_EQ(alarms.Columns[CDrawAlarmWnd::fieldAck].width, 77);

    CScripted<CDrawHisLogWnd> history(u"Sub Click()\r\n"
                                      u"  FilterUser = \"Bob\"\r\n"
                                      u"  EventType = 1\r\n"
                                      u"  SubItemCommentPos = -1\r\n"
                                      u"End Sub\r\n");
    Click(history);
    EXPECT_EQ(history.FilterUser, u"Bob");
    // Ties the script's number 1 to the alarms-only constant.
    EXPECT_EQ(history.EventType, HISLOG_ALARMS);

    CScripted<CDrawTraceDBWnd> trace(u"Sub Click()\r\n"
                                     u"  Variable = \"Level\"\r\n"
                                     u"  Debug.Print \"trace \" & Variable\r\n"
                                     u"End Sub\r\n");
    Click(trace);
    EXPECT_EQ(trace.Variable, u"Level");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"alarms 0", "trace Level"}));
}

// The data-logger window's members bare and through GetObjectInterface; a
// refused button position is caught by the script and changes nothing.
TEST_F(ScriptedAutomation, ADataLoggerWindowDrivenByItsOwnCode) {
    // The apostrophe in O'Neil stands inside a string, so Basic does not take it for the start of
    // a comment. The column position is written through w and printed by its bare name, while
    // ButtonPos is written bare and printed through w, so both routes must reach the same window.
    CScripted<CDrawDLRWnd> window(
        u"Sub Click()\r\n"
        u"  DLR = \"Line\"\r\n"
        u"  MaxCount = 20\r\n"
        u"  Dim w\r\n"
        u"  Set w = GetObjectInterface()\r\n"
        u"  w.FilterUser = \"O'Neil\"\r\n"
        u"  w.SubItemReasonPos = 2\r\n"
        u"  On Error Resume Next\r\n"
        u"  ButtonPos = 4\r\n"
        u"  Debug.Print \"refused \" & Err.Description\r\n"
        u"  Err.Clear\r\n"
        u"  Debug.Print \"pos \" & w.ButtonPos & \" reason \" & SubItemReasonPos & \" print \" & ShowPrintBtn\r\n"
        u"  Debug.Print \"refresh \" & Refresh()\r\n"
        u"End Sub\r\n");
    Click(window);
    EXPECT_EQ(window.DLR, u"Line");
    EXPECT_EQ(window.MaxCount, 20u);
    EXPECT_EQ(window.FilterUser, u"O'Neil");
    EXPECT_EQ(window.Columns[DLR_FIELD_REASON].position, 2);
    // Position 4 was refused, so the bar stays at the bottom, which the script printed as 3.
    EXPECT_EQ(window.BarPos, CListWindowFrame::barBottom);
    // No project lists a logger "Line" here: nothing is read.
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"refused Invalid Parameter", "pos 3 reason 2 print False", "refresh False"}));
}

// The hour selector's list settings bare and through GetObjectInterface;
// a refused row count is caught by the script and changes nothing.
TEST_F(ScriptedAutomation, AnHourSelectorDrivenByItsOwnCode) {
    // MaxRow is set to 8 first so that the refused 0 has a value to leave alone. ShowColumVariable
    // is never written and prints False, which shows that ShowColumValue sets only its own column.
    CScripted<CDrawHourSelector> hours(
        u"Sub Click()\r\n"
        u"  MaxRow = 8\r\n"
        u"  ShowAddBtn = True\r\n"
        u"  AddBtnText = \"New\"\r\n"
        u"  Dim h\r\n"
        u"  Set h = GetObjectInterface()\r\n"
        u"  h.StartTimeColText = \"From\"\r\n"
        u"  h.ShowColumValue = True\r\n"
        u"  h.GraphicButtons = True\r\n"
        u"  Scheduler = \"Night\"\r\n"
        u"  On Error Resume Next\r\n"
        u"  MaxRow = 0\r\n"
        u"  Debug.Print \"refused \" & Err.Description\r\n"
        u"  Err.Clear\r\n"
        u"  Debug.Print \"rows \" & h.MaxRow & \" add \" & ShowAddBtn & \" \" & AddBtnText & \" \" & "
        u"StartTimeColText\r\n"
        u"  Debug.Print \"value \" & ShowColumValue & \" variable \" & h.ShowColumVariable & \" \" & Scheduler\r\n"
        u"End Sub\r\n");
    Click(hours);
    EXPECT_EQ(hours.MaxRow, 8u);
    EXPECT_TRUE(hours.ShowAddBtn);
    EXPECT_EQ(hours.AddBtnText, u"New");
    EXPECT_EQ(hours.StartTimeColText, u"From");
    EXPECT_TRUE(hours.ShowColumValue);
    // The script's GraphicButtons is stored under another name, IconBtn.
    EXPECT_TRUE(hours.IconBtn);
    EXPECT_EQ(hours.scheduler, u"Night");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"refused Invalid Parameter", "rows 8 add True New From",
                                                 "value True variable False Night"}));
}

// A syntax error stops the whole script: it is logged with the object, the
// line as the user wrote it and the engine's message, also when the code's
// own output is switched off.
TEST_F(ScriptedAutomation, CodeThatDoesNotCompileIsLogged) {
    for (const bool outputs : {true, false}) {
        // Both rounds share the fixture's log. Lines and targets are cleared together because
        // targets[0] is read below as belonging to lines[0].
        log.lines.clear();
        log.targets.clear();
        // The bracket opened on the third line is never closed. The assignment on the second line
        // is valid and would make the gauge horizontal if any of the code ran.
        CScripted<CDrawGaugeObj> gauge(u"Sub Click()\r\n"
                                       u"  GaugeType = 1\r\n"
                                       u"  StartWarningZone(2) = (40 +\r\n"
                                       u"End Sub\r\n");
        gauge.Script->OutStatusBar = gauge.Script->OutLog = gauge.Script->OutPrinter = outputs;
        CString name, type;
        // Fetches the object's name, from which the expected start of the message is built.
        gauge.GetObjectInfo(name, type, TRUE);
        Click(gauge);
        // Compilation fails before the first statement, so not even the valid assignment took
        // effect.
        EXPECT_NE(gauge.GaugeStyle, CDrawGaugeObj::horizontal);
        ASSERT_EQ(log.lines.size(), 1u) << outputs;
        const std::string line = log.lines[0].ToUtf8();
        EXPECT_NE(line.find("'" + name.ToUtf8() + "' (line 3,"), std::string::npos) << line;
        EXPECT_NE(line.find("Expected"), std::string::npos) << line;
        // A bit test, as a line may go to several targets. The output target must be among them
        // even in the round with all three switches off.
        EXPECT_TRUE(log.targets[0] & LOG_TARGET_OUTPUT) << outputs;
    }
}
