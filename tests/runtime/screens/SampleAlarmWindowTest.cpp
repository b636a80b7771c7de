// The sample's main screen in a real view with the sample's alarms running:
// the pump's alarm appears in the screen's alarm window, a click posted to
// the view selects its row and a click posted on the window's "Ack Sel"
// button acknowledges it; with a second alarm the wheel scrolls the rows.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/PumpUntil.h"
#include "tests/runtime/alarms/AlarmTestSupport.h"
#include "tests/common/SampleVariables.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>

namespace {

CWdeDoc* SampleProject() {
    static int token;
    return reinterpret_cast<CWdeDoc*>(&token);
}

std::string SampleFile(const std::string& name) {
    std::ifstream in(std::string(SHMI_SAMPLES_DIR) + "/Plant/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::u16string SampleVariables(const std::set<std::string>& names) {
    return testutil::PickVariables(SampleFile("Plant.hmirealtimedb"), names);
}

struct CAlarmScreenProject : screentest::StubScreenProject {
    explicit CAlarmScreenProject(CDBVariableDoc* db) : StubScreenProject(db) { openAnswer = FALSE; }
};

CAlarmManager* g_sampleAlarms = nullptr;

TEST(SampleScreenAlarmWindow, ThePumpAlarmAppearsAndAPostedClickAcknowledgesIt) {
    RegisterDrawObjectKinds();
    testutil::ScopedDataRoot root("samplealarmwnd");
    std::filesystem::create_directories(root.Path() + "/ALARMS");
    {
        testutil::CTestDatabase db(SampleVariables({"PumpRunning", "PumpAlarmStatus", "PumpStartRequest", "StatusText",
                                                    "TankLevel", "LevelHigh", "LevelSetpoint"})
                                       .c_str(),
                                   SampleProject());
        CAlarmScreenProject project(db.db.get());
        SetScreenProject(&project);
        alarmtest::CTestCommandHost commands(db.db.get());
        SetCommandHost(&commands);
        // The pump runs before the alarms start: the running alarm comes on
        // and the stopped-pump message never does.
        ASSERT_TRUE(db[u"PumpRunning"]->SetValueDouble(1, nullptr));
        // As the driver's first read: an input no device has fed yet holds
        // its alarms until one does.
        db[u"PumpRunning"]->DeviceFed = true;
        alarmtest::CTestAlarmProject alarmProject(db.db.get());
        CAlarmManager alarms(&alarmProject);
        // No dispatcher program for the sample's messages, and a queue of
        // this process's own: other programs may run a dispatcher.
        alarms.DispatcherQueueName = CString(("SampleAlarmWnd" + std::to_string(getpid())).c_str());
        alarms.DispatcherProgram = u"\\NoSuchFolder\\Dispatcher.exe";
        alarms.DispatcherStartWaitMs = 0;
        {
            markup::CMarkupArchive ar(0);
            const std::string section = SampleFile("Plant.hmialr");
            ar.SetDoc(std::u16string(section.begin(), section.end()).c_str());
            ASSERT_TRUE(ar.FindElem(u"Alarms"));
            ar.IntoElem();
            alarms.LoadDefinitions(ar);
        }
        ASSERT_TRUE(alarms.StartAlarms(true));
        g_sampleAlarms = &alarms;
        SetAlarmManagerResolver([](CWdeDoc*) { return g_sampleAlarms; });
        CAlarmThresholdObject* running = nullptr;
        for (CAlarmObject* a : alarms.GetRuntimeAlarms())
            if (a->m_strName == u"PumpRun") running = a->Thresholds.front();
        ASSERT_NE(running, nullptr);
        ASSERT_TRUE(testutil::WaitUntil([&] { return running->GetStatus() == enum_ALARMON; }, 10000));

        screentest::ScreenFiles files("samplealarm");
        files.Write("Main.hmiscr", SampleFile("RESOURCES/Plant/Main.hmiscr"));
        {
            CResourceSynoptic screen(nullptr, u"Main", files.Windows("Main.hmiscr"));
            ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
            screen.SetProject(SampleProject());
            CDrawAlarmWnd* window = nullptr;
            for (CDrawObj* o : screen.GetObjects())
                if (o->Name == u"AlarmWindow") window = dynamic_cast<CDrawAlarmWnd*>(o);
            ASSERT_NE(window, nullptr);
            // A list of about one row, for the wheel below.
            window->LogicalRect.bottom = window->LogicalRect.top + 48;
            window->RecalcPosition(nullptr, FALSE);
            CCreateContext ctx;
            ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
            ctx.m_pCurrentDoc = &screen;
            auto* frame = new CFrameWnd;
            ASSERT_TRUE(frame->Create(nullptr, u"Main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 480), nullptr, nullptr,
                                      0, &ctx));
            auto* view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
            frame->InitialUpdateFrame(&screen, TRUE);
            ASSERT_TRUE(view && view->IsRunning());

            // The screen's timer brings the alarm's row.
            CReportCtrl* control = nullptr;
            ASSERT_TRUE(testutil::WaitUntil(
                [&] {
                    testutil::PumpPending();
                    control = window->GetControl();
                    return control && control->GetRowCount() == 1;
                },
                10000));
            const int item = control->GetRowItem(0);
            EXPECT_EQ(control->GetItemText(item, CDrawAlarmWnd::fieldText), u"Feed pump running");
            EXPECT_FALSE(control->GetItemText(item, CDrawAlarmWnd::fieldOn).IsEmpty());

            // A click posted to the view on the row selects it, one on
            // "Ack Sel" acknowledges it.
            RECT cell{};
            control->GetItemRect(item, 0, &cell);
            const RECT& list = window->ControlRect;
            const LPARAM onRow =
                MAKELPARAM(list.left + (cell.left + cell.right) / 2, list.top + (cell.top + cell.bottom) / 2);
            view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, onRow);
            view->PostMessage(WM_LBUTTONUP, 0, onRow);
            ASSERT_TRUE(testutil::WaitUntil(
                [&] {
                    testutil::PumpPending();
                    return control->GetSelectedItems(nullptr, 0) == 1;
                },
                5000));
            const RECT& ack = window->ButtonRects[CDrawAlarmWnd::buttonAckSel];
            ASSERT_FALSE(IsRectEmpty(&ack));
            const LPARAM onButton = MAKELPARAM((ack.left + ack.right) / 2, (ack.top + ack.bottom) / 2);
            view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, onButton);
            view->PostMessage(WM_LBUTTONUP, 0, onButton);
            EXPECT_TRUE(testutil::WaitUntil(
                [&] {
                    testutil::PumpPending();
                    return running->GetStatus() == enum_ALARMACK;
                },
                10000));
            // The row follows: no longer bold (ON rows are).
            EXPECT_TRUE(testutil::WaitUntil(
                [&] {
                    testutil::PumpPending();
                    return control->GetRowCount() == 1 && (control->GetItemState(0) & RCIS_BOLD) == 0;
                },
                10000));

            // The tank's alarm makes a second row below the first; the wheel
            // turned over the list, through the display's input, scrolls to
            // it and back.
            ASSERT_TRUE(db[u"LevelHigh"]->SetValueDouble(1, nullptr));
            ASSERT_TRUE(testutil::WaitUntil(
                [&] {
                    testutil::PumpPending();
                    return control->GetRowCount() == 2;
                },
                10000));
            ASSERT_EQ(control->GetTopIndex(), 0);
            POINT over{(list.left + list.right) / 2, list.bottom - 4};
            ::ClientToScreen(view->GetSafeHwnd(), &over);
            plat::InjectMouse(WM_MOUSEWHEEL, over.x, over.y, 0, -120);
            EXPECT_TRUE(testutil::WaitUntil(
                [&] {
                    testutil::PumpPending();
                    return control->GetTopIndex() == 1;
                },
                5000));
            plat::InjectMouse(WM_MOUSEWHEEL, over.x, over.y, 0, 120);
            EXPECT_TRUE(testutil::WaitUntil(
                [&] {
                    testutil::PumpPending();
                    return control->GetTopIndex() == 0;
                },
                5000));
            frame->DestroyWindow();
            screen.StopRuntime();
            screen.ReleaseResource();
        }
        testutil::StopAndWait(alarms);
        SetAlarmManagerResolver(nullptr);
        g_sampleAlarms = nullptr;
        SetScreenProject(nullptr);
        SetCommandHost(nullptr);
    }
    GetGlobalData().m_bRunning = false;
}

}  // namespace
