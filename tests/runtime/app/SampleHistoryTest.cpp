// The sample project run in this process: the feed pump's alarm appears in
// the alarm window of the main screen and a click posted on "Ack Sel"
// acknowledges it; the historical-log window of the history screen then
// lists its ON and ACK events from the log file and the trace window the
// pump variable's change from the in-memory trace table.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/drawing/viewers/DrawTraceDBWnd.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/SynopticBasicObj.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/PumpUntil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs = 15000) {
    return testutil::PumpUntil(condition, timeoutMs);
}

void PostClick(CWnd* view, int x, int y) {
    view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    view->PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void PostClick(CWnd* view, const RECT& r) { PostClick(view, (r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// One of the project's screens shown in a view of its own.
class ShownScreen {
public:
    ShownScreen(CWdeDoc& doc, const CString& file, const char16_t* name) : screen(nullptr, name, file) {
        ok = screen.AcquireResource(nullptr, FALSE);
        if (!ok) return;
        screen.SetProject(&doc);
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
        ctx.m_pCurrentDoc = &screen;
        frame = new CFrameWnd;
        ok = frame->Create(nullptr, name, WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 480), nullptr, nullptr, 0, &ctx);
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
    template <class T>
    T* Find(const char16_t* name) {
        for (CDrawObj* o : screen.GetObjects())
            if (o->Name == name) return dynamic_cast<T*>(o);
        return nullptr;
    }
    CResourceSynoptic screen;
    CFrameWnd* frame = nullptr;
    CSynopticView* view = nullptr;
    bool ok = false;
};

std::multiset<std::u16string> Column(CReportCtrl* control, int field) {
    std::multiset<std::u16string> texts;
    for (int i = 0; control && i < control->GetItemCount(); ++i)
        texts.insert(control->GetItemText(i, field).GetString());
    return texts;
}

TEST(SampleHistory, TheAcknowledgedAlarmShowsInTheLogWithItsTrace) {
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    fs::copy(fs::path(SHMI_SAMPLES_DIR) / "Plant", folder.Host(""), fs::copy_options::recursive);
    // No PLC: the copy's database has no driver, and the test moves the pump.
    {
        std::string db = folder.Read("Plant.hmirealtimedb");
        const size_t from = db.find("<DriverList>"), to = db.find("</DriverList>");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
        db.erase(from, to + std::strlen("</DriverList>") - from);
        folder.Write("Plant.hmirealtimedb", db);
    }
    // The UI thread's COM, as the program's start makes it.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The trace lives in this process's own in-memory database.
    Imdb::SetSharedMappingName(plat::FromUtf8("samplehistory-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        // No network, no schedulers.
        doc.StartOptions1 = BYTE(doc.StartOptions1 & ~(START_SCHEDULERS | START_CHILD_PROJECTS));
        doc.StartOptions2 = BYTE(doc.StartOptions2 & ~(START_NETWORK_SERVER | START_NETWORK_CLIENT | START_OPC_CLIENT));
        CAlarmManager* alarms = doc.GetAlarmManager();
        ASSERT_TRUE(alarms);
        // No dispatcher for the sample's messages, and a queue of this
        // process's own: other programs may run a dispatcher.
        alarms->DispatcherQueueName = CString(("SampleHistory" + std::to_string(getpid())).c_str());
        alarms->DispatcherProgram = u"\\NoSuchFolder\\Dispatcher.exe";
        alarms->DispatcherStartWaitMs = 0;
        // The stopped-pump message acknowledges the running alarm by its
        // command; here the posted click is to do that.
        for (CAlarmObject* a : alarms->GetDefinitions())
            if (a->m_strName == u"PumpWatch") a->SetEnabled(false);
        ASSERT_TRUE(doc.RunProject(nullptr));
        GetGlobalData().m_bRunning = true;
        CDBVariableObj* pump = doc.GetDatabase()->FindVariable(u"PumpRunning");
        ASSERT_TRUE(pump);
        ASSERT_TRUE(pump->EnableTrace);
        CAlarmThresholdObject* running = nullptr;
        for (CAlarmObject* a : alarms->GetRuntimeAlarms())
            if (a->m_strName == u"PumpRun") running = a->Thresholds.front();
        ASSERT_TRUE(running);
        ASSERT_TRUE(pump->SetValueDouble(1, nullptr));
        ASSERT_TRUE(PumpUntil([&] { return running->GetStatus() == enum_ALARMON; }));

        {
            ShownScreen main(doc, folder.Path("RESOURCES\\Plant\\Main.hmiscr"), u"Main");
            ASSERT_TRUE(main.ok);
            auto* window = main.Find<CDrawAlarmWnd>(u"AlarmWindow");
            ASSERT_TRUE(window);
            CReportCtrl* control = nullptr;
            ASSERT_TRUE(PumpUntil([&] {
                control = window->GetControl();
                return control && control->GetRowCount() == 1;
            }));
            EXPECT_EQ(control->GetItemText(control->GetRowItem(0), CDrawAlarmWnd::fieldText), u"Feed pump running");
            RECT cell{};
            control->GetItemRect(control->GetRowItem(0), 0, &cell);
            const RECT& list = window->ControlRect;
            PostClick(main.view, list.left + (cell.left + cell.right) / 2, list.top + (cell.top + cell.bottom) / 2);
            ASSERT_TRUE(PumpUntil([&] { return control->GetSelectedItems(nullptr, 0) == 1; }));
            ASSERT_EQ(running->GetStatus(), enum_ALARMON);
            PostClick(main.view, window->ButtonRects[CDrawAlarmWnd::buttonAckSel]);
            ASSERT_TRUE(PumpUntil([&] { return running->GetStatus() == enum_ALARMACK; }));
        }
        // The engines of Main's scripts, as a screen thread's end lets them go.
        ReleaseThreadScreenScripts();
        CDrawSaxBasicObj::FreeThreadObjects();

        ShownScreen history(doc, folder.Path("RESOURCES\\Plant\\History.hmiscr"), u"History");
        ASSERT_TRUE(history.ok);
        auto* log = history.Find<CDrawHisLogWnd>(u"AlarmHistory");
        auto* trace = history.Find<CDrawTraceDBWnd>(u"PumpTrace");
        ASSERT_TRUE(log && trace);
        // The trace reads as the log does: dark text on a white list.
        EXPECT_EQ(trace->Pen.lopnColor & 0xFFFFFF, 0x000000u);
        EXPECT_EQ(trace->Brush.lbColor & 0xFFFFFF, 0xFFFFFFu);
        // The writers take a moment: Refresh, posted like a click, reads again.
        const auto shows = [&](CLogWindowBase* window, const std::function<bool()>& rowsThere) {
            for (int attempt = 0; attempt < 20; ++attempt) {
                if (PumpUntil([&] { return !window->IsLoading() && rowsThere(); }, 1500)) return true;
                PostClick(history.view, window->ButtonRects[LOGWND_BUTTON_REFRESH]);
            }
            return false;
        };
        EXPECT_TRUE(shows(log, [&] {
            const auto events = Column(log->GetControl(), HISLOG_FIELD_EVENT);
            return events.count(u"ALARM ON") == 1 && events.count(u"ALARM ACK") == 1;
        })) << log->GetLoadQuery(&doc).ToUtf8();
        EXPECT_EQ(Column(log->GetControl(), HISLOG_FIELD_TEXT).count(u"Feed pump running"), 2u);
        // The pump's one change, from stopped to running.
        EXPECT_TRUE(shows(trace, [&] { return trace->GetControl() && trace->GetControl()->GetItemCount() == 1; }));
        CReportCtrl* rows = trace->GetControl();
        ASSERT_TRUE(rows && rows->GetItemCount() == 1);
        // The variable's own table: no tag name, the bit's texts for its values.
        EXPECT_EQ(rows->GetItemText(0, TRACE_FIELD_BEFORE), u"Off");
        EXPECT_EQ(rows->GetItemText(0, TRACE_FIELD_AFTER), u"On");
        EXPECT_EQ(rows->GetItemText(0, TRACE_FIELD_QUALITY), u"Good");
        EXPECT_TRUE(rows->GetItemText(0, TRACE_FIELD_VARNAME).IsEmpty());

        doc.PrepareStopProject();
        EXPECT_TRUE(doc.StopProject(nullptr));
        // The messages no dispatcher took are kept for the next start: not wanted here.
        std::filesystem::remove(
            plat::MapPath((u"\\SampleHistory" + plat::FromUtf8(std::to_string(getpid())) + u".kept").c_str()));
        GetGlobalData().m_bRunning = false;
    }
    CloseIMDB();
    CoUninitialize();
}

}  // namespace
