// The alarm window against the project's real alarms, as its tests share it:
// two alarms on two variables, the manager running them, a screen with a
// view window for the report control, timer ticks and posted clicks.
#pragma once

#include "platform/platform.h"

#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/alarms/AlarmTestSupport.h"
#include "tests/runtime/drawing/FakeScreen.h"
#include "tests/common/PumpUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace alarmwndtest {

using namespace alarmtest;

// Runs the real alarm manager against a real alarm window. SetUp loads two alarm definitions from
// markup, starts the manager and creates the view. A test then calls Make and Start, writes
// variables with Set, waits for the manager with WaitStatus and drives the window with TickUntil.
// The window and the manager meet through a resolver that reads a global pointer, so that pointer
// must stay set while a window lives. TearDown undoes this from the window backwards.
inline const char16_t kVariables[] = u"<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
                                     u"<Variable><Name Type=\"8\" AreaType=\"1\">Pump</Name></Variable>";

// Builds one alarm with a single threshold that supports acknowledge and reset. The texts go into
// the markup unescaped, so arguments must hold no quotes, ampersands or angle brackets.
inline CString Alarm(const char16_t* name, const char16_t* variable, const char16_t* area, const char16_t* title,
                     const char16_t* threshold, const char16_t* severity) {
    return CString(u"<Alarm><Name Variable=\"") + variable + u"\" Area=\"" + area + u"\">" + name +
           u"</Name><ThresholdList><Threshold><Name Title=\"" + title + u"\">T</Name><Execution Threshold=\"" +
           threshold + u"\" Severity=\"" + severity +
           u"\"/><Style SupportAck=\"1\" SupportReset=\"1\" BeepEnabled=\"0\"/></Threshold></ThresholdList></Alarm>";
}

// The resolver lambda captures nothing, so it finds the fixture's manager here. SetUp sets it and
// TearDown clears it.
inline CAlarmManager* g_manager = nullptr;

// A screen with a view window for the report control.
class ViewScreen : public FakeScreen {
public:
    // Gives a non-null document pointer with no CWdeDoc behind it. The resolver ignores its
    // argument; nothing may read through this pointer.
    CWdeDoc* GetProjectDocument() override { return reinterpret_cast<CWdeDoc*>(this); }
    // Null until SetUp has created the view, and null again once TearDown has destroyed it.
    CWnd* GetViewWindow() override { return view.GetSafeHwnd() ? &view : nullptr; }
    double GetGestureThreshold() const override { return gestureThreshold; }
    CWnd view;
    double gestureThreshold = 100;
};

inline void Pump() { testutil::PumpPending(); }

class AlarmWndRun : public AlarmFixture {
protected:
    AlarmWndRun() : AlarmFixture(kVariables) {}
    void SetUp() override {
        AlarmFixture::SetUp();
        g_manager = &m_manager;
        SetAlarmManagerResolver([](CWdeDoc*) { return g_manager; });
        markup::CMarkupArchive ar(0);
        // The order fixes the indexes the tests use: 0 is the pump's alarm with threshold 1, 1 is
        // the level's with threshold 50.
        const CString section =
            u"<Alarms><AlarmList>" + Alarm(u"PumpTrip", u"Pump", u"Pumps", u"Pump tripped", u"1", u"2") +
            Alarm(u"TankHigh", u"Level", u"Tanks", u"Tank high", u"50", u"5") + u"</AlarmList></Alarms>";
        ar.SetDoc(section.GetString());
        ar.FindElem(u"Alarms");
        ar.IntoElem();
        m_manager.LoadDefinitions(ar);
        ASSERT_TRUE(m_manager.StartAlarms(true));
        ASSERT_TRUE(m_screen.view.CreateEx(0, AfxRegisterWndClass(0), u"view", WS_POPUP | WS_VISIBLE,
                                           CRect(0, 0, 640, 400), nullptr, 0));
    }
    void TearDown() override {
        // The window goes first, while the manager, the view and the resolver it works with still
        // exist.
        if (m_window) {
            m_window->StopRuntime();
            m_window.reset();
        }
        m_manager.RequestStop();
        // RequestStop only asks, so the loop polls for up to 30 seconds. The unsigned difference
        // stays right when the tick count wraps.
        const DWORD start = GetTickCount();
        while (!m_manager.WaitStopped() && GetTickCount() - start < 30000) Sleep(20);
        m_screen.view.DestroyWindow();
        SetAlarmManagerResolver(nullptr);
        g_manager = nullptr;
        AlarmFixture::TearDown();
    }
    // Replaces any earlier window, so a reference from a previous call dangles. Start must follow
    // before the control is used.
    CDrawAlarmWnd& Make() {
        m_window = std::make_unique<CDrawAlarmWnd>(RECT{10, 10, 610, 310});
        m_window->SetScreen(&m_screen);
        m_window->BlinkTime = 0;
        m_window->RecalcPosition(nullptr, FALSE);
        return *m_window;
    }
    void Start() {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(m_window->StartRuntime(TRUE));
        m_window->HasFocus = 1;
    }
    CAlarmThresholdObject* Threshold(int alarm) {
        return m_manager.GetRuntimeAlarms()[static_cast<size_t>(alarm)]->Thresholds.front();
    }
    // Waits for the manager alone and does not tick the window, whose rows may still lag behind
    // the status.
    bool WaitStatus(int alarm, int status) {
        return testutil::WaitUntil([&] { return Threshold(alarm)->GetStatus() == status; }, 10000);
    }
    // Timer ticks until the condition holds.
    bool TickUntil(const std::function<bool()>& condition) {
        return testutil::WaitUntil(
            [&] {
                // Changes are taken over first, then posted messages are delivered, so the
                // condition sees the result of both.
                m_window->ProcessPendingChanges();
                Pump();
                return condition();
            },
            10000);
    }
    CReportCtrl& Control() { return *m_window->GetControl(); }
    int Rows() { return Control().GetRowCount(); }
    // The pump's and the level's alarms on, both listed.
    void BothAlarmsListed() {
        // 1 reaches the pump's threshold of 1, and 60 lies above the level's 50.
        Set(u"Pump", 1);
        Set(u"Level", 60);
        ASSERT_TRUE(WaitStatus(0, enum_ALARMON));
        ASSERT_TRUE(WaitStatus(1, enum_ALARMON));
        ASSERT_TRUE(TickUntil([&] { return Rows() == 2; }));
    }
    // Rows are display positions and items are storage positions, so the row is translated first.
    CString Cell(int row, int kind) { return Control().GetItemText(Control().GetRowItem(row), kind); }
    // A click posted to the control on the row, as the view forwards it.
    void ClickRow(int row) {
        RECT r{};
        Control().GetItemRect(Control().GetRowItem(row), 0, &r);
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        // Posted messages wait in the queue until Pump delivers them.
        Control().PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        Control().PostMessage(WM_LBUTTONUP, 0, at);
        Pump();
    }
    // A press and release on a button of the bar, as the view routes them.
    void ClickButton(int button) {
        const RECT& r = m_window->ButtonRects[static_cast<size_t>(button)];
        const POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        m_window->OnLButtonDown(MK_LBUTTON, p);
        m_window->OnLButtonUp(0, p);
    }

    ViewScreen m_screen;
    CAlarmManager m_manager{&m_project};
    // Declared last, so it is destroyed before the manager and the screen even without TearDown.
    std::unique_ptr<CDrawAlarmWnd> m_window;
};

}  // namespace alarmwndtest
