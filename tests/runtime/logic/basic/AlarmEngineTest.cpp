// The alarm threshold's engines: the per-thread pool, the error reports of
// threshold code and the threshold scripts run by the alarm threads.
#include "platform/platform.h"

#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmThread.h"
#include "runtime/logic/basic/AlarmSaxBasicObj.h"
#include "runtime/logic/basic/AlarmScriptEngine.h"
#include "runtime/logic/basic/TypeLibraryConstants.h"
#include "platform/basic/EngineObject.h"
#include "platform/com/ClassRegistry.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/alarms/AlarmTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Collects the engine's debug output in a list instead of passing it on, so a test can check both
// the wording of an error report and that no report came.
class CPrintingAlarmObj : public CAlarmSaxBasicObj {
public:
    void DebugPrint(LPCTSTR text) override { printed.push_back(text); }
    std::vector<CString> printed;
};

class AlarmEnginePoolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::basic::RegisterBasicEngineClass(); }
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    // Releases the engines that a test left in this thread's pool. The tests share one thread, so
    // leftovers would otherwise be handed to the next test.
    void TearDown() override { ReleaseThreadBasicObjects(); }
};

TEST_F(AlarmEnginePoolTest, TakesNewEnginesUntilGivenBackThenReusesThemInOrder) {
    // Counts are compared with this starting value, since objects made elsewhere in the process
    // may still be alive.
    const UINT live = CAlarmSaxBasicObj::GetLiveCount();
    CAlarmSaxBasicObj* first = AcquireThreadAlarmScriptObject(nullptr);
    CAlarmSaxBasicObj* second = AcquireThreadAlarmScriptObject(nullptr);
    ASSERT_NE(first, second);
    EXPECT_TRUE(first->HasEngine());
    EXPECT_TRUE(second->HasEngine());
    EXPECT_EQ(CAlarmSaxBasicObj::GetLiveCount(), live + 2);

    // The pool is a plain container: whoever gives an engine back disables it and clears its code
    // first, then appends it.
    for (CAlarmSaxBasicObj* o : {first, second}) {
        o->SetEnabled(FALSE);
        o->ClearCode();
        GetThreadAlarmScriptPool().push_back(o);
    }
    // The engine given back first comes out first. The unchanged live count below shows that both
    // were reused and none was created.
    EXPECT_EQ(AcquireThreadAlarmScriptObject(nullptr), first);
    EXPECT_EQ(AcquireThreadAlarmScriptObject(nullptr), second);
    EXPECT_EQ(CAlarmSaxBasicObj::GetLiveCount(), live + 2);
    // Acquiring takes an engine out of the pool, so both must go back for the release in TearDown
    // to reach them.
    GetThreadAlarmScriptPool().push_back(first);
    GetThreadAlarmScriptPool().push_back(second);
}

TEST_F(AlarmEnginePoolTest, AThreadsIdleEnginesGoWhenItEnds) {
    const UINT live = CAlarmSaxBasicObj::GetLiveCount();
    // Both flags start with the value the test rejects, so it can't pass unless the worker really
    // wrote them.
    bool hadPoolBefore = true, hasPoolAfter = true;
    std::thread worker([&] {
        plat::SetThreadName("test-alarmpool");
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // A thread that never took an engine has nothing to release.
        hadPoolBefore = HasThreadAlarmScriptPool();
        // Runs before this thread has taken an engine, which covers a release with no pool to
        // empty.
        ReleaseThreadBasicObjects();
        CAlarmSaxBasicObj* o = AcquireThreadAlarmScriptObject(nullptr);
        GetThreadAlarmScriptPool().push_back(o);
        ReleaseThreadBasicObjects();
        hasPoolAfter = HasThreadAlarmScriptPool();
        CoUninitialize();
    });
    // The flags are captured by reference and the count must include the worker's release, so
    // nothing is checked before the join.
    worker.join();
    EXPECT_FALSE(hadPoolBefore);
    EXPECT_FALSE(hasPoolAfter);
    EXPECT_EQ(CAlarmSaxBasicObj::GetLiveCount(), live);
}

// Runs code in a fresh threshold engine, with the one line in front that the
// script set-up puts there.
struct Ran {
    std::vector<CString> printed;
    BOOL enabledAfter = FALSE;
};
Ran RunThresholdCode(const CString& code) {
    CPrintingAlarmObj o;
    o.CreateEngine();
    o.SetCaption(u"Tank Hi");
    o.SetCode(u"' header\r\n" + code);
    o.SetEnabled(TRUE);
    // Declared after the engine object, so the module reference is destroyed before the engine it
    // came from.
    COleDispatchDriver main(o.CreateModuleInstance(u"Sub Main()"));
    InvokeScriptHandler(main, VTS_NONE);
    Ran r;
    r.printed = o.printed;
    r.enabledAfter = o.GetEnabled();
    return r;
}

TEST_F(AlarmEnginePoolTest, RunTimeErrorsAreReportedWithTheUsersLineNumbers) {
    // The division is on the user's third line but the engine's fourth, after the header; the
    // report has to say 3.
    Ran r = RunThresholdCode(u"Sub Main()\r\n  Dim a\r\n  a = 1 / 0\r\nEnd Sub\r\n");
    ASSERT_EQ(r.printed.size(), 1u);
    // A position of 0 means the report starts with this text. The check below wants a position
    // above 0, which also rejects the -1 of a missing text.
    EXPECT_EQ(r.printed[0].Find(u"Error executing Basic Script 'Tank Hi' (line 3, offset"), 0) << r.printed[0].ToUtf8();
    EXPECT_GT(r.printed[0].Find(u"Division by zero"), 0) << r.printed[0].ToUtf8();
}

TEST_F(AlarmEnginePoolTest, AUserCancelReEnablesTheEngineSilently) {
    Ran r = RunThresholdCode(u"Sub Main()\r\n  Err.Raise 1001, , \"User pressed cancel.\"\r\nEnd Sub\r\n");
    EXPECT_TRUE(r.printed.empty());
    EXPECT_TRUE(r.enabledAfter);
}

TEST_F(AlarmEnginePoolTest, AnErrorWithoutPositionPrintsNothing) {
    CPrintingAlarmObj o;
    o.CreateEngine();
    o.SetCode(u"Sub Main()\r\nEnd Sub\r\n");
    // Raised outside a run: the engine reports it without a position.
    COleDispatchException e(u"Boom", 0, 1234);
    // The exception lives on the stack, so it must not be deleted by code that handles it.
    e.m_bAutoDelete = FALSE;
    o.RaiseScriptError(&e);
    EXPECT_TRUE(o.printed.empty());
}

TEST_F(AlarmEnginePoolTest, MacroRequestsNeedAStarAndAKnownResource) {
    CAlarmSaxBasicObj o;
    // Starts non-empty so that the empty check proves the refused request cleared it.
    CString code = u"left over";
    EXPECT_EQ(o.ReadMacro(u"Helpers", code), 1);
    EXPECT_TRUE(code.IsEmpty());
    // Without an owner there is no project to look the resource up in.
    EXPECT_EQ(o.ReadMacro(u"*Helpers", code), 1);
}

// ---- threshold scripts through the alarm threads -----------------------------------------

const char16_t kVariables[] = u"<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
                              u"<Variable><Name Type=\"8\" AreaType=\"1\">Seen</Name></Variable>"
                              u"<Variable><Name Type=\"8\" AreaType=\"1\">Cmd</Name></Variable>";

// Runs scripts the way the alarm threads do: Load, then StartAlarms, then Set to change a
// variable. The threads react in their own time, so results are polled with a time limit.
class AlarmScriptRunTest : public alarmtest::AlarmFixture {
protected:
    AlarmScriptRunTest() : AlarmFixture(kVariables) {
        // The process id keeps the queue names of test processes running side by side apart.
        m_manager.DispatcherQueueName = CString(("AlarmScript" + std::to_string(getpid())).c_str());
        m_manager.DispatcherProgram = u"\\NoSuchFolder\\Dispatcher.exe";
        m_manager.DispatcherStartWaitMs = 0;
    }
    static void SetUpTestSuite() { plat::basic::RegisterBasicEngineClass(); }
    void SetUp() override {
        AlarmFixture::SetUp();
        GetGlobalData().m_bScriptEnginePresent = true;
        InstallAlarmScriptEngine();
    }
    void TearDown() override {
        // The alarm threads can run scripts until they have stopped, so the wait comes before the
        // script engine is uninstalled and the base fixture is torn down.
        testutil::StopAndWait(m_manager);
        UninstallAlarmScriptEngine();
        AlarmFixture::TearDown();
    }
    // Builds one alarm on Level with a single threshold at 50. The code is pasted into the XML as
    // it is, so callers must write &gt; and &amp; themselves; more adds elements after the script.
    void Load(const CString& code, const CString& more = CString()) {
        const CString section =
            u"<Alarms><AlarmList><Alarm><Name Variable=\"Level\" Device=\"Pump\">Tank</Name><ThresholdList>" +
            alarmtest::ThresholdXml(u"Hi", u"Threshold=\"50\"", u"<ScriptCode>" + code + u"</ScriptCode>" + more) +
            u"</ThresholdList></Alarm></AlarmList></Alarms>";
        markup::CMarkupArchive ar(0);
        ar.SetDoc(section.GetString());
        // LoadDefinitions is handed the archive already positioned inside the Alarms element.
        ar.FindElem(u"Alarms");
        ar.IntoElem();
        m_manager.LoadDefinitions(ar);
    }
    // Needs a loaded alarm with a threshold, as front() on an empty list is undefined.
    CAlarmThresholdObject* Threshold() { return m_manager.GetRuntimeAlarms().front()->Thresholds.front(); }

    CAlarmManager m_manager{&m_project};
};

TEST_F(AlarmScriptRunTest, OnSetAlarmDecidesWithTheVariablesItReads) {
    // 52 is above the threshold of 50, but the script answers 52 > 55 with False, so the alarm
    // stays off. 60 passes both tests.
    Load(u"Sub AlarmLoading()\r\n  Seen = 1\r\nEnd Sub\r\n"
         u"Sub OnSetAlarm(bSet As Boolean, bRet As Boolean)\r\n  bRet = Level &gt; 55\r\nEnd Sub\r\n");
    ASSERT_TRUE(m_manager.StartAlarms(true));
    Set(u"Level", 52);
    // A change that must not happen can't be polled for, so the test gives the threads a fixed
    // time to make it.
    Sleep(300);
    EXPECT_EQ(Threshold()->GetStatus(), enum_NOALARM);
    Set(u"Level", 60);
    EXPECT_TRUE(testutil::WaitUntil([&] { return Threshold()->GetStatus() == enum_ALARMON; }, 10000));
}

TEST_F(AlarmScriptRunTest, AScriptErrorIsLoggedAndTheTransitionGoesOn) {
    // The script fails before it assigns bRet, yet the alarm must still come on.
    Load(u"Sub OnSetAlarm(bSet As Boolean, bRet As Boolean)\r\n  Dim x\r\n  x = 1 / 0\r\nEnd Sub\r\n");
    ASSERT_TRUE(m_manager.StartAlarms(true));
    Set(u"Level", 60);
    EXPECT_TRUE(testutil::WaitUntil([&] { return Threshold()->GetStatus() == enum_ALARMON; }, 10000));
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            // The alarm threads may add messages while this list is being searched.
            std::lock_guard guard(m_project.lock);
            for (const CString& m : m_project.systemMessages)
                if (m.Find(u"(line 3, offset") > 0) return true;
            return false;
        },
        5000));
}

// An alarm's script reads the type library's enumerations as Longs.
TEST_F(AlarmScriptRunTest, EnumerationsReadAsLongs) {
    // Comes before the start, since AlarmLoading already uses the constants; no variable has to
    // change for it to run.
    InstallTypeLibraryConstants();
    Load(u"Sub AlarmLoading()\r\n  Debug.Print \"enums \" &amp; enum_hba_bottom &amp; \"/\" &amp; "
         u"TypeName(enum_hba_bottom) &amp; \" \" &amp; enum_ALARMOFFACKED &amp; \" \" &amp; enum_AC_RATECHANGEMAJOR "
         u"&amp; "
         u"\" \" &amp; enum_ac_EmbeddedRptMail &amp; \" \" &amp; enum_ST_SATURDAY\r\nEnd Sub\r\n");
    ASSERT_TRUE(m_manager.StartAlarms(true));
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            std::lock_guard guard(m_project.lock);
            for (const CString& m : m_project.systemMessages)
                if (m.Find(u"enums 3/Long 2 4 14 9") >= 0) return true;
            return false;
        },
        10000));
}

TEST_F(AlarmScriptRunTest, AVariableEventHandlerGetsTheNewValue) {
    // The handler is tied to Cmd by the event list entry and receives the value as its argument:
    // 21 comes in, and 42 is written to Seen.
    Load(u"Sub OnCmdChanged(ByRef value As Variant)\r\n  Seen = value * 2\r\nEnd Sub\r\n",
         u"<EventVarList n0=\"Cmd\"/>");
    ASSERT_TRUE(m_manager.StartAlarms(true));
    Set(u"Cmd", 21);
    EXPECT_TRUE(testutil::WaitUntil([&] { return m_db[u"Seen"]->GetValueAsDouble() == 42; }, 10000));
}

}  // namespace
