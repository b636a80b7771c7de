// Input on a screen: clicks and keys sent to a real view reach the objects
// of their input lists (covered objects, focus, access denied) and the
// screen's events; drawing-object events through the Basic engine with
// their arguments, results and errors.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/basic/EngineObject.h"
#include "platform/com/ClassRegistry.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/datawnd/DrawGridBox.h"
#include "runtime/drawing/datawnd/DrawHourSelector.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjInput.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/ScriptCode.h"
#include "runtime/screens/SynopticView.h"
#include "runtime/shell/gridctrl/GridCtrl.h"
#include "runtime/shell/reportctrl/ReportCtrl.h"

#include "tests/common/PumpUntil.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/SysLogLines.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

namespace {

// As the application's loop: the windows' pre-translation first (a control
// hands its keys to the view there), then the dispatch.
void PumpAsTheApplication() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        bool taken = false;
        for (HWND h = msg.hwnd; h && ::IsWindow(h) && !taken; h = ::GetParent(h)) {
            if (CWnd* w = CWnd::FromHandlePermanent(h)) taken = w->PreTranslateMessage(&msg);
            if (!(::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;
        }
        if (taken) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A key pressed and let go, with Shift held if asked, and the messages run.
void PressKey(UINT vk, bool shift = false, void (*pump)() = testutil::PumpPending) {
    if (shift) plat::InjectKey(VK_SHIFT, true);
    plat::InjectKey(vk, true);
    plat::InjectKey(vk, false);
    if (shift) plat::InjectKey(VK_SHIFT, false);
    pump();
}

// Stands for the project document: the objects only pass it on.
using testutil::FakeProject;

// An object whose code "handles" the events of its set.
class CInputObj : public CDrawObj {
public:
    CInputObj(const RECT& r, std::set<int> handled) : CDrawObj(r), handled(std::move(handled)) {
        SetLogicalRect(r);
        Script = reinterpret_cast<CScriptCode*>(this);  // opaque to the fake host
    }
    ~CInputObj() override { Script = nullptr; }
    CWdeDoc* GetProjectDoc() override { return FakeProject(); }
    BOOL HasEventHandler(int index) override { return handled.count(index) ? TRUE : FALSE; }
    std::set<int> handled;
};

struct Call {
    CDrawObj* object;
    int index;
    std::vector<double> args;
};

// Records every handler call with its arguments as numbers.
class CRecordingHost : public IDrawScriptHost {
public:
    CScriptCode* ReadCodeXML(CDrawObj&, CScriptCode* code, markup::CMarkupArchive&) override { return code; }
    void WriteCodeXML(CScriptCode&, markup::CMarkupArchive&) override {}
    bool IsCodeEmpty(const CScriptCode&) override { return false; }
    CScriptCode* CopyCode(CDrawObj&, CScriptCode* target, const CScriptCode*) override { return target; }
    void DeleteCode(CScriptCode*) override {}
    CScriptCode* MakeCode(CDrawObj&, const CString&) override { return nullptr; }
    const CString& GetCodeText(const CScriptCode&, int*, int*) override { return m_text; }
    int GetHandlerCache(CScriptCode&, int) override { return -1; }
    void SetHandlerCache(CScriptCode&, int, bool) override {}
    void GetVariableHandlerPrototypes(const CScriptCode&, CStringList&) override {}
    void EmptyRunTables(CScriptCode&) override {}
    bool BindEventVariables(CDrawObj&, CScriptCode&) override { return false; }
    bool IsEngineAvailable() override { return true; }
    void* PrepareScriptObject(CDrawObj& object) override { return object.ScriptObject = this; }
    void ReleaseScriptObject(CDrawObj& object) override { object.ScriptObject = nullptr; }
    void SetScriptEnabled(CDrawObj&, bool) override {}
    bool CallEventHandler(CDrawObj& object, int index, VARIANT* args, int count) override {
        Call c{&object, index, {}};
        for (int i = 0; i < count; ++i) {
            VARIANT d;
            VariantInit(&d);
            VariantChangeType(&d, &args[i], 0, VT_R8);
            c.args.push_back(d.dblVal);
        }
        calls.push_back(c);
        return true;
    }
    void CallVariableHandler(CDrawObj&, CDBVariableObj*) override {}
    void FreeThreadObjects() override {}
    void StopRunningScripts(DWORD) override {}
    bool IsScriptRunning(CDrawObj&) override { return false; }

    std::vector<Call> calls;
    CString m_text = u"code";
};

// A screen that records its own script events.
class CInputScreen : public CResourceSynoptic {
public:
    void FireEvent(int event) override { events.push_back(event); }
    void FireKeyDown(SHORT key, SHORT) override { events.push_back(1000 + key); }
    void FireMouseDown(SHORT, SHORT, float, float) override { events.push_back(SYNEVENT_MOUSEDOWN); }
    std::vector<int> events;
};

using screentest::ViewFrame;

std::vector<UINT> g_beeps;

// The grid box reached by Tab hands the keys to its grid, where the arrows
// and Tab move the cells; Tab where the grid moves no further (Shift+Tab
// backwards) leaves the object for the screen's next or previous one, and
// the next character is the operator's.
TEST(ScreenInput, TheGridBoxsGridTakesTheKeysAndTabLeavesItAtTheRowsEnd) {
    screentest::Running running;
    CRecordingHost host;
    SetDrawScriptHost(&host);
    CInputScreen screen;
    auto* before = new CInputObj(RECT{0, 0, 20, 20}, {DRAWEVENT_KEYDOWN});
    auto* box = new CDrawGridBox(RECT{30, 0, 190, 90});
    auto* after = new CInputObj(RECT{0, 30, 20, 50}, {DRAWEVENT_KEYPRESS});
    for (CDrawObj* o : {static_cast<CDrawObj*>(before), static_cast<CDrawObj*>(box), static_cast<CDrawObj*>(after)})
        screen.AddDrawObject(o);
    {
        ViewFrame vf(screen);
        ASSERT_TRUE(vf.view->IsRunning());
        CGridCtrl* grid = box->GetGrid();
        ASSERT_TRUE(grid && grid->IsWindowVisible());
        grid->InsertColumn(u"#");
        grid->InsertColumn(u"A");
        grid->InsertColumn(u"B");
        grid->SetFixedRowCount(1);
        grid->SetFixedColumnCount(1);
        grid->InsertRow(u"1");
        grid->InsertRow(u"2");
        const HWND view = vf.view->GetSafeHwnd();
        auto press = [](UINT vk, bool shift = false) { PressKey(vk, shift); };
        ::SetFocus(view);
        vf.view->SetFocusObject(before);
        press(VK_TAB);
        ASSERT_EQ(vf.view->GetFocusObject(), box);
        EXPECT_TRUE(box->HasFocus);
        EXPECT_EQ(::GetFocus(), grid->GetSafeHwnd()) << "the grid has the keys";
        press(VK_DOWN);
        EXPECT_EQ(grid->GetFocusCell(), CCellID(1, 1));
        press(VK_TAB);
        EXPECT_EQ(grid->GetFocusCell(), CCellID(1, 2));
        EXPECT_EQ(vf.view->GetFocusObject(), box);
        EXPECT_EQ(::GetFocus(), grid->GetSafeHwnd());

        press(VK_END);
        const int last = grid->GetColumnCount() - 1;
        EXPECT_EQ(grid->GetFocusCell(), CCellID(1, last));
        host.calls.clear();
        press(VK_TAB);
        EXPECT_EQ(vf.view->GetFocusObject(), after) << "Tab on the row's last cell leaves the grid";
        EXPECT_FALSE(box->HasFocus);
        EXPECT_EQ(::GetFocus(), view);
        press('X');
        ASSERT_FALSE(host.calls.empty()) << "the character after the Tab is the operator's";
        EXPECT_EQ(host.calls.back().object, after);
        EXPECT_EQ(host.calls.back().index, DRAWEVENT_KEYPRESS);

        press(VK_TAB, true);
        ASSERT_EQ(vf.view->GetFocusObject(), box);
        EXPECT_EQ(::GetFocus(), grid->GetSafeHwnd());
        EXPECT_EQ(grid->GetFocusCell(), CCellID(1, last));
        press(VK_HOME);
        EXPECT_EQ(grid->GetFocusCell(), CCellID(1, 1));
        press(VK_TAB, true);
        EXPECT_EQ(vf.view->GetFocusObject(), before) << "Shift+Tab on the first cell leaves backwards";
        EXPECT_FALSE(box->HasFocus);
        EXPECT_EQ(::GetFocus(), view);

        // A click on another object while the grid has the keys: the keys
        // (Space) are that object's, not the grid's.
        press(VK_TAB);
        ASSERT_EQ(::GetFocus(), grid->GetSafeHwnd());
        host.calls.clear();
        POINT at{(after->DrawRect.left + after->DrawRect.right) / 2,
                 (after->DrawRect.top + after->DrawRect.bottom) / 2};
        ::ClientToScreen(view, &at);
        plat::InjectMouse(WM_LBUTTONDOWN, at.x, at.y);
        plat::InjectMouse(WM_LBUTTONUP, at.x, at.y);
        press(VK_SPACE);
        EXPECT_EQ(vf.view->GetFocusObject(), after);
        EXPECT_FALSE(box->HasFocus);
        EXPECT_EQ(::GetFocus(), view);
        EXPECT_TRUE(std::any_of(host.calls.begin(), host.calls.end(), [&](const Call& call) {
            return call.object == after && call.index == DRAWEVENT_KEYPRESS;
        })) << "Space is the clicked object's";

        // The grid box the last tab stop: Tab on its last cell leaves the
        // screen without a focus object.
        after->TabSel = 0;
        vf.view->SetFocusObject(before);
        press(VK_TAB);
        ASSERT_EQ(::GetFocus(), grid->GetSafeHwnd());
        press(VK_END);
        press(VK_TAB);
        EXPECT_EQ(vf.view->GetFocusObject(), nullptr);
        EXPECT_FALSE(box->HasFocus);
        EXPECT_EQ(::GetFocus(), view);
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    SetDrawScriptHost(nullptr);
}

// A click into the shown grid gives the grid the keys, as Tab does: Shift+Tab
// from the first cell goes back, a key right after the click moves its
// cells, Tab walks them and leaves the object only at the row's end.
TEST(ScreenInput, AClickIntoTheGridBoxsGridGivesItTheKeys) {
    screentest::Running running;
    CRecordingHost host;
    SetDrawScriptHost(&host);
    CInputScreen screen;
    screen.FitInWindow = false;  // the cells stay where the clicks go
    auto* before = new CInputObj(RECT{0, 0, 20, 20}, {DRAWEVENT_KEYDOWN});
    auto* box = new CDrawGridBox(RECT{30, 0, 190, 90});
    auto* after = new CInputObj(RECT{0, 30, 20, 50}, {DRAWEVENT_KEYPRESS});
    for (CDrawObj* o : {static_cast<CDrawObj*>(before), static_cast<CDrawObj*>(box), static_cast<CDrawObj*>(after)})
        screen.AddDrawObject(o);
    {
        ViewFrame vf(screen);
        CGridCtrl* grid = box->GetGrid();
        ASSERT_TRUE(grid && grid->IsWindowVisible());
        for (const char16_t* c : {u"#", u"A", u"B", u"C"}) grid->InsertColumn(c);
        grid->SetFixedRowCount(1);
        grid->SetFixedColumnCount(1);
        grid->InsertRow(u"1");
        grid->InsertRow(u"2");
        const HWND view = vf.view->GetSafeHwnd();
        auto press = [](UINT vk, bool shift = false) { PressKey(vk, shift); };
        // A click into a cell, scrolled into sight.
        auto clickCell = [&](int row, int col) {
            grid->EnsureVisible(row, col);
            RECT cell{};
            ASSERT_TRUE(grid->GetCellRect(row, col, &cell));
            POINT at{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
            ::ClientToScreen(grid->GetSafeHwnd(), &at);
            plat::InjectMouse(WM_LBUTTONDOWN, at.x, at.y);
            plat::InjectMouse(WM_LBUTTONUP, at.x, at.y);
            testutil::PumpPending();
        };
        ::SetFocus(view);
        vf.view->SetFocusObject(after);
        ASSERT_NO_FATAL_FAILURE(clickCell(1, 1));
        ASSERT_EQ(vf.view->GetFocusObject(), box);
        EXPECT_TRUE(box->HasFocus);
        EXPECT_FALSE(after->HasFocus);
        EXPECT_EQ(::GetFocus(), grid->GetSafeHwnd()) << "the click gave the grid the keys";
        press(VK_TAB, true);
        EXPECT_EQ(vf.view->GetFocusObject(), before) << "Shift+Tab on the first cell leaves backwards";
        EXPECT_FALSE(box->HasFocus);
        EXPECT_EQ(::GetFocus(), view);

        ASSERT_NO_FATAL_FAILURE(clickCell(1, 2));
        ASSERT_EQ(vf.view->GetFocusObject(), box);
        EXPECT_FALSE(before->HasFocus);
        EXPECT_EQ(::GetFocus(), grid->GetSafeHwnd());
        EXPECT_EQ(grid->GetFocusCell(), CCellID(1, 2));
        press(VK_DOWN);
        EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 2)) << "the key right after the click";
        press(VK_TAB);
        EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 3));
        EXPECT_EQ(vf.view->GetFocusObject(), box) << "Tab walks the cells first";
        press(VK_END);
        press(VK_TAB);
        EXPECT_EQ(vf.view->GetFocusObject(), after) << "Tab on the row's last cell leaves the grid";
        EXPECT_EQ(::GetFocus(), view);

        // A click on the screen's empty space takes the keys from the grid
        // for the screen.
        ASSERT_NO_FATAL_FAILURE(clickCell(2, grid->GetColumnCount() - 1));
        ASSERT_EQ(::GetFocus(), grid->GetSafeHwnd());
        POINT empty{100, 95};
        ::ClientToScreen(view, &empty);
        plat::InjectMouse(WM_LBUTTONDOWN, empty.x, empty.y);
        plat::InjectMouse(WM_LBUTTONUP, empty.x, empty.y);
        testutil::PumpPending();
        EXPECT_EQ(vf.view->GetFocusObject(), nullptr);
        EXPECT_FALSE(box->HasFocus);
        EXPECT_EQ(::GetFocus(), view);
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    SetDrawScriptHost(nullptr);
}

// A list box of its own takes the keys in its control by Tab and by a click
// into the control: the object is the focus object, the control has the
// keys (its row focus shows), Down moves the selection, and Tab walks on.
// A box on top that takes the keys gives them back to the control.
TEST(ScreenInput, AListBoxsControlTakesTheKeysByTabAndByClick) {
    screentest::Running running;
    CRecordingHost host;
    SetDrawScriptHost(&host);
    CInputScreen screen;
    screen.FitInWindow = false;
    auto* before = new CInputObj(RECT{0, 0, 20, 20}, {DRAWEVENT_KEYDOWN});
    auto* list = new CDrawListBox(RECT{30, 0, 190, 90});
    list->ListData = u"one|two|three";
    auto* after = new CInputObj(RECT{0, 30, 20, 50}, {DRAWEVENT_KEYPRESS});
    for (CDrawObj* o : {static_cast<CDrawObj*>(before), static_cast<CDrawObj*>(list), static_cast<CDrawObj*>(after)})
        screen.AddDrawObject(o);
    {
        ViewFrame vf(screen);
        testutil::PumpPending();
        CReportCtrl* control = list->GetControl();
        ASSERT_TRUE(control && control->IsWindowVisible());
        ASSERT_EQ(list->Rows.size(), 3u);
        const HWND view = vf.view->GetSafeHwnd();
        const auto pump = PumpAsTheApplication;
        auto press = [](UINT vk, bool shift = false) { PressKey(vk, shift, PumpAsTheApplication); };
        const auto keysInControl = [&] {
            return vf.view->GetFocusObject() == list && list->HasFocus && ::GetFocus() == control->GetSafeHwnd();
        };
        ::SetFocus(view);
        vf.view->SetFocusObject(before);
        press(VK_TAB);
        EXPECT_TRUE(keysInControl()) << "Tab in";
        press(VK_DOWN);
        EXPECT_EQ(list->Selected, 0);
        press(VK_DOWN);
        EXPECT_EQ(list->Selected, 1);
        EXPECT_EQ(control->GetFocusRow(), 1) << "the row focus follows";
        press(VK_TAB);
        EXPECT_EQ(vf.view->GetFocusObject(), after) << "Tab out";
        EXPECT_FALSE(list->HasFocus);
        EXPECT_EQ(::GetFocus(), view);
        press(VK_TAB, true);
        EXPECT_TRUE(keysInControl()) << "Shift+Tab in";
        press(VK_TAB, true);
        EXPECT_EQ(vf.view->GetFocusObject(), before) << "Shift+Tab out";

        // A click into the control's last row; Up right after it.
        POINT at{20, 2 * list->RowHeight() + list->RowHeight() / 2};
        ::ClientToScreen(control->GetSafeHwnd(), &at);
        plat::InjectMouse(WM_LBUTTONDOWN, at.x, at.y);
        plat::InjectMouse(WM_LBUTTONUP, at.x, at.y);
        pump();
        EXPECT_TRUE(keysInControl()) << "the click gave the control the keys";
        EXPECT_FALSE(before->HasFocus);
        const int clicked = list->Selected;
        EXPECT_GE(clicked, 1);
        press(VK_UP);
        EXPECT_EQ(list->Selected, clicked - 1) << "the key right after the click";

        // A box on top takes the keys; they come back to the control when
        // the box goes, or when the view is given them (by its frame).
        for (const bool toView : {false, true}) {
            SCOPED_TRACE(toView ? "given to the view" : "the box goes");
            CWnd box;
            ASSERT_TRUE(box.CreateEx(0, u"STATIC", u"box", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 20), nullptr, 0));
            box.SetFocus();
            pump();
            EXPECT_FALSE(list->HasFocus);
            if (toView) ::SetFocus(view);
            box.DestroyWindow();
            pump();
            EXPECT_TRUE(keysInControl()) << "the keys are back in the control";
        }
        press(VK_TAB);
        EXPECT_EQ(vf.view->GetFocusObject(), after);
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    SetDrawScriptHost(nullptr);
}

// The hour selector's list grid takes the keys as the grid box's grid does:
// a click into a cell makes the selector the focus object with the grid
// keeping the keys; Tab walks the row's cells and leaves for the next
// object at its end, Shift+Tab for the previous one at its start; Tab into
// the selector hands the grid the keys again.
TEST(ScreenInput, TheHourSelectorsListGridTakesTheKeysAndTabLeavesIt) {
    screentest::Running running;
    CRecordingHost host;
    SetDrawScriptHost(&host);
    class Link : public IHourSchedulerLink {
    public:
        bool ReadPlan(CWdeDoc*, const CString&, bool, BYTE*, bool& hasHolidays) override {
            hasHolidays = false;
            return true;
        }
        bool WritePlan(CWdeDoc*, const CString&, bool, const CHourWeekPlan&) override { return true; }
        bool CanWrite(CWdeDoc*, const CString&) override { return true; }
        CWdeDoc* SchedulerProject(CWdeDoc*, const CString&) override { return FakeProject(); }
        bool ReadDayList(CWdeDoc*, const CString&, bool, int, std::vector<CHourListRange>& ranges) override {
            ranges.clear();
            return true;
        }
    } link;
    CDrawHourSelector::SetSchedulerLink(&link);
    CInputScreen screen;
    screen.FitInWindow = false;
    auto* before = new CInputObj(RECT{0, 0, 20, 20}, {DRAWEVENT_KEYDOWN});
    auto* hours = new CDrawHourSelector(RECT{30, 0, 430, 240});
    hours->scheduler = u"Shift";
    hours->editmode = 1;  // the list of the day's ranges
    auto* after = new CInputObj(RECT{0, 30, 20, 50}, {DRAWEVENT_KEYPRESS});
    for (CDrawObj* o : {static_cast<CDrawObj*>(before), static_cast<CDrawObj*>(hours), static_cast<CDrawObj*>(after)})
        screen.AddDrawObject(o);
    {
        ViewFrame vf(screen, 480, 300);
        testutil::PumpPending();
        ASSERT_TRUE(hours->IsListMode());
        CGridCtrl* grid = hours->GetListGrid();
        ASSERT_TRUE(grid && grid->IsWindowVisible());
        const HWND view = vf.view->GetSafeHwnd();
        const int lastCol = grid->GetColumnCount() - 1;
        ASSERT_GE(lastCol, 2);
        const auto pump = PumpAsTheApplication;
        auto press = [](UINT vk, bool shift = false) { PressKey(vk, shift, PumpAsTheApplication); };
        auto clickCell = [&](int row, int col) {
            grid->EnsureVisible(row, col);
            RECT cell{};
            ASSERT_TRUE(grid->GetCellRect(row, col, &cell));
            POINT at{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
            ::ClientToScreen(grid->GetSafeHwnd(), &at);
            plat::InjectMouse(WM_LBUTTONDOWN, at.x, at.y);
            plat::InjectMouse(WM_LBUTTONUP, at.x, at.y);
            pump();
        };
        const auto keysInGrid = [&] {
            return vf.view->GetFocusObject() == hours && hours->HasFocus && ::GetFocus() == grid->GetSafeHwnd();
        };
        ::SetFocus(view);
        vf.view->SetFocusObject(after);
        ASSERT_NO_FATAL_FAILURE(clickCell(1, 1));
        EXPECT_TRUE(keysInGrid()) << "the click made the selector the focus object, the grid has the keys";
        EXPECT_FALSE(after->HasFocus);
        press(VK_TAB, true);
        EXPECT_EQ(vf.view->GetFocusObject(), before) << "Shift+Tab on the row's first cell leaves backwards";
        EXPECT_FALSE(hours->HasFocus);
        EXPECT_EQ(::GetFocus(), view);

        // Another cell (a click on the focused one edits it).
        ASSERT_NO_FATAL_FAILURE(clickCell(2, 1));
        EXPECT_TRUE(keysInGrid());
        EXPECT_FALSE(before->HasFocus);
        press(VK_DOWN);
        EXPECT_EQ(grid->GetFocusCell(), CCellID(3, 1)) << "the key right after the click";
        for (int c = 2; c <= lastCol; ++c) {
            press(VK_TAB);
            EXPECT_EQ(grid->GetFocusCell(), CCellID(3, c));
            EXPECT_EQ(vf.view->GetFocusObject(), hours) << "Tab walks the cells first";
        }
        press(VK_TAB);
        EXPECT_EQ(vf.view->GetFocusObject(), after) << "Tab on the row's last cell leaves the grid";
        EXPECT_FALSE(hours->HasFocus);
        EXPECT_EQ(::GetFocus(), view);

        // Back by Shift+Tab from the next object: the grid has the keys.
        press(VK_TAB, true);
        EXPECT_TRUE(keysInGrid()) << "Shift+Tab in";
        press(VK_UP);
        EXPECT_EQ(grid->GetFocusCell(), CCellID(2, lastCol)) << "the grid took the key";
        press(VK_TAB);
        EXPECT_EQ(vf.view->GetFocusObject(), after);
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    CDrawHourSelector::SetSchedulerLink(nullptr);
    SetDrawScriptHost(nullptr);
}

TEST(ScreenInput, ClicksAndKeysFromATable) {
    screentest::Running running;
    CRecordingHost host;
    SetDrawScriptHost(&host);
    plat::SetBeepObserver([](UINT type) { g_beeps.push_back(type); });
    CInputScreen screen;
    // A handles press, click and keys; B lies over A's right half and only
    // follows the mouse; C is disabled.
    auto* a = new CInputObj(RECT{10, 10, 50, 50}, {DRAWEVENT_CLICK, DRAWEVENT_MOUSEDOWN, DRAWEVENT_KEYDOWN});
    auto* b = new CInputObj(RECT{30, 10, 60, 50}, {DRAWEVENT_MOUSEMOVE});
    auto* c = new CInputObj(RECT{100, 10, 140, 50}, {DRAWEVENT_CLICK, DRAWEVENT_KEYDOWN});
    for (CDrawObj* o : {static_cast<CDrawObj*>(a), static_cast<CDrawObj*>(b), static_cast<CDrawObj*>(c)})
        screen.AddDrawObject(o);
    {
        ViewFrame vf(screen);
        ASSERT_TRUE(vf.view->IsRunning());
        c->Enabled = 0;
        auto click = [&](int x, int y) {
            vf.view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
            vf.view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        };
        const struct {
            const char* what;
            bool covered;  // CheckCoveredOnClick
            std::function<void()> input;
            std::vector<std::pair<CDrawObj*, int>> objectEvents;
            std::vector<int> screenEvents;
            size_t beeps;
        } cases[] = {
            {"click on A alone",
             true,
             [&] { click(20, 20); },
             {{a, DRAWEVENT_MOUSEDOWN}, {a, DRAWEVENT_CLICK}},
             {SYNEVENT_MOUSEDOWN},
             0},
            {"click where B covers A",
             true,
             [&] { click(40, 20); },
             {{a, DRAWEVENT_MOUSEDOWN}},
             {SYNEVENT_MOUSEDOWN, SYNEVENT_CLICK},
             0},
            {"the same without the covered test",
             false,
             [&] { click(40, 20); },
             {{a, DRAWEVENT_MOUSEDOWN}, {a, DRAWEVENT_CLICK}},
             {SYNEVENT_MOUSEDOWN},
             0},
            // MouseDown, like MouseUp and MouseMove, reaches every object of
            // its list wherever the pointer is.
            {"click on the disabled object",
             true,
             [&] { click(120, 20); },
             {{a, DRAWEVENT_MOUSEDOWN}},
             {SYNEVENT_MOUSEDOWN, SYNEVENT_CLICK},
             1},
            {"click on empty space",
             true,
             [&] { click(180, 90); },
             {{a, DRAWEVENT_MOUSEDOWN}},
             {SYNEVENT_MOUSEDOWN, SYNEVENT_CLICK},
             0},
            {"press at negative coordinates",
             true,
             [&] { vf.view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-5, -5)); },
             {},
             {},
             0},
            {"mouse move reaches B far from the pointer",
             true,
             [&] { vf.view->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(150, 80)); },
             {{b, DRAWEVENT_MOUSEMOVE}},
             {},
             0},
            {"key down: A, not the disabled C",
             true,
             [&] { vf.view->SendMessage(WM_KEYDOWN, 'A', 0); },
             {{a, DRAWEVENT_KEYDOWN}},
             {1000 + 'A'},
             0},
            // The application turns F1 into the view's help command: it
            // reaches the objects as the key (a button with the F1 shortcut).
            {"the F1 command as the key F1",
             true,
             [&] { vf.view->SendMessage(WM_COMMAND, 26892, 0); },
             {{a, DRAWEVENT_KEYDOWN}},
             {1000 + VK_F1},
             0},
        };
        for (const auto& t : cases) {
            GetGlobalData().m_bCheckCoveredOnClick = t.covered;
            host.calls.clear();
            screen.events.clear();
            g_beeps.clear();
            t.input();
            std::vector<std::pair<CDrawObj*, int>> got;
            for (const Call& call : host.calls)
                if (call.index != DRAWEVENT_SETFOCUS && call.index != DRAWEVENT_KILLFOCUS)
                    got.emplace_back(call.object, call.index);
            std::vector<int> screenGot;
            for (int e : screen.events)
                if (e != SYNEVENT_SETFOCUS && e != SYNEVENT_KILLFOCUS) screenGot.push_back(e);
            EXPECT_EQ(got, t.objectEvents) << t.what;
            EXPECT_EQ(screenGot, t.screenEvents) << t.what;
            EXPECT_EQ(g_beeps.size(), t.beeps) << t.what;
        }
        GetGlobalData().m_bCheckCoveredOnClick = true;

        // The press arguments: button, shift and the design point.
        host.calls.clear();
        click(21, 33);
        ASSERT_FALSE(host.calls.empty());
        auto down = std::find_if(host.calls.begin(), host.calls.end(),
                                 [](const Call& k) { return k.index == DRAWEVENT_MOUSEDOWN; });
        ASSERT_NE(down, host.calls.end());
        EXPECT_EQ(down->args, (std::vector<double>{1, 0, 21, 33}));

        // The click gave A the focus; Tab moves it on, and the character of
        // that key is not routed.
        EXPECT_EQ(vf.view->GetFocusObject(), a);
        EXPECT_TRUE(a->HasFocus);
        vf.view->SendMessage(WM_KEYDOWN, VK_TAB, 0);
        EXPECT_EQ(vf.view->GetFocusObject(), b);
        EXPECT_FALSE(a->HasFocus);
        host.calls.clear();
        screen.events.clear();
        vf.view->SendMessage(WM_CHAR, VK_TAB, 0);
        vf.view->SendMessage(WM_KEYUP, VK_TAB, 0);
        vf.view->SendMessage(WM_CHAR, 'x', 0);
        EXPECT_TRUE(host.calls.empty());  // B handles no KeyPress
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    plat::SetBeepObserver(nullptr);
    SetDrawScriptHost(nullptr);
}

// A window that edits its focused row on Enter, F2, F4 .. F12 and digits
// (a recipe or grid window opening its pad): it records the keys it took.
class CEditingObj : public CInputObj {
public:
    explicit CEditingObj(const RECT& r) : CInputObj(r, {}) {}
    BOOL WantsKeyboard() override { return TRUE; }
    BOOL OnKeyDown(UINT key, UINT, UINT) override {
        if (!HasFocus) return FALSE;
        taken.push_back(key);
        return TRUE;
    }
    std::vector<UINT> taken;
};

// A screen with a navigation bar (buttons with the shortcuts F1 and F2, as
// the bar gives two linked screens) and a focused editing window:
// a key a shortcut takes runs the button's command and goes no further (the
// command may have put another screen in front: an edit opened behind it
// would hold the panel); every other key reaches the focused window.
TEST(ScreenInput, AKeyThatAShortcutTakesGoesNoFurther) {
    screentest::Running running;
    CInputScreen screen;
    auto* editor = new CEditingObj(RECT{10, 10, 190, 60});
    screen.AddDrawObject(editor);
    // (two: the button pool's peak is a figure another test of this run reads)
    for (int i = 0; i < 2; ++i) {
        auto* button = new CDrawButton(RECT{i * 60, 70, i * 60 + 60, 100});
        button->KeyCode = static_cast<BYTE>(VK_F1 + i);
        button->VirtualKey = 0;
        button->EnableShortcut = true;
        screen.AddDrawObject(button);
    }
    ViewFrame vf(screen);
    ASSERT_TRUE(vf.view->IsRunning());
    vf.view->SetFocusObject(editor);
    ASSERT_TRUE(editor->HasFocus);
    std::vector<UINT> keys = {VK_RETURN};
    for (UINT k = VK_F1; k <= VK_F12; ++k) keys.push_back(k);
    for (UINT k = '0'; k <= '9'; ++k) keys.push_back(k);
    for (const UINT key : keys) {
        SCOPED_TRACE(key);
        editor->taken.clear();
        screen.events.clear();
        vf.view->SendMessage(WM_KEYDOWN, key, 0);
        vf.view->SendMessage(WM_KEYUP, key, 0);
        const bool shortcut = key == VK_F1 || key == VK_F2;
        EXPECT_EQ(editor->taken, shortcut ? std::vector<UINT>{} : std::vector<UINT>{key});
        EXPECT_EQ(std::count(screen.events.begin(), screen.events.end(), 1000 + int(key)), shortcut ? 0 : 1);
        EXPECT_EQ(plat::ModalLoopDepth(), 0);
        EXPECT_EQ(vf.view->GetFocusObject(), editor);
    }
    // The other road of F1: the application's help command routes the key.
    editor->taken.clear();
    vf.view->SendMessage(WM_COMMAND, 26892, 0);
    EXPECT_TRUE(editor->taken.empty());
    for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
}

// The focus leaves the view (a pad, a dialog) and comes back: the object
// that had it is given it again, focused as before, so that its next click
// is taken as the click of a focused object (the edit box's pad opened only
// on the first click after an entry).
TEST(ScreenInput, TheFocusComingBackGoesToTheObjectThatHadIt) {
    screentest::Running running;
    CRecordingHost host;
    SetDrawScriptHost(&host);
    CInputScreen screen;
    auto* a = new CInputObj(RECT{10, 10, 50, 50}, {DRAWEVENT_CLICK, DRAWEVENT_SETFOCUS, DRAWEVENT_KILLFOCUS});
    screen.AddDrawObject(a);
    {
        ViewFrame vf(screen);
        vf.view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
        vf.view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
        ASSERT_TRUE(a->HasFocus);
        CWnd pad;
        ASSERT_TRUE(
            pad.CreateEx(0, AfxRegisterWndClass(0), u"pad", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50), nullptr, 0));
        pad.SetFocus();
        EXPECT_FALSE(a->HasFocus);
        host.calls.clear();
        vf.view->SetFocus();
        EXPECT_EQ(vf.view->GetFocusObject(), a);
        EXPECT_TRUE(a->HasFocus);
        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_EQ(host.calls[0].index, DRAWEVENT_SETFOCUS);
        pad.DestroyWindow();
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    SetDrawScriptHost(nullptr);
}

// An object that takes wheel turns itself.
class CWheelObj : public CInputObj {
public:
    explicit CWheelObj(const RECT& r) : CInputObj(r, {}) {}
    BOOL WantsWheel() override { return TRUE; }
    void OnMouseWheel(int button, int shift, int delta, POINT point) override {
        turns.push_back({double(button), double(shift), double(delta), double(point.x), double(point.y)});
    }
    std::vector<std::vector<double>> turns;
};

// The wheel arrives at the focus window with a point on the screen; the
// view hands the turn to the objects that take it, in client coordinates,
// and fires the MouseWheel events.
TEST(ScreenInput, WheelTurnsReachTheObjectsThatTakeThem) {
    screentest::Running running;
    CRecordingHost host;
    SetDrawScriptHost(&host);
    CInputScreen screen;
    auto* scripted = new CInputObj(RECT{10, 10, 50, 50}, {DRAWEVENT_MOUSEWHEEL});
    auto* taker = new CWheelObj(RECT{60, 10, 100, 50});
    auto* other = new CInputObj(RECT{110, 10, 150, 50}, {DRAWEVENT_CLICK});
    for (CDrawObj* o : {static_cast<CDrawObj*>(scripted), static_cast<CDrawObj*>(taker), static_cast<CDrawObj*>(other)})
        screen.AddDrawObject(o);
    {
        ViewFrame vf(screen);
        ASSERT_TRUE(vf.view->IsRunning());
        POINT at{70, 20};
        ::ClientToScreen(vf.view->GetSafeHwnd(), &at);
        vf.view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), MAKELPARAM(at.x, at.y));
        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_EQ(host.calls[0].object, scripted);
        EXPECT_EQ(host.calls[0].index, DRAWEVENT_MOUSEWHEEL);
        EXPECT_EQ(host.calls[0].args, (std::vector<double>{0, 0, -120, 70, 20}));
        EXPECT_EQ(taker->turns, (std::vector<std::vector<double>>{{0, 0, -120, 70, 20}}));
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    SetDrawScriptHost(nullptr);
}

// A held press on an object with an auto-repeat clicks it again at every
// second timer event.
TEST(ScreenInput, HeldPressAutoRepeatsTheClick) {
    screentest::Running running;
    CRecordingHost host;
    SetDrawScriptHost(&host);
    CInputScreen screen;
    auto* a = new CInputObj(RECT{10, 10, 50, 50}, {DRAWEVENT_CLICK, DRAWEVENT_MOUSEDOWN});
    a->AutoRepeat = 2;
    screen.AddDrawObject(a);
    {
        ViewFrame vf(screen);
        ASSERT_TRUE(vf.view->IsRunning());
        auto clicks = [&] {
            return std::count_if(host.calls.begin(), host.calls.end(),
                                 [&](const Call& c) { return c.object == a && c.index == DRAWEVENT_CLICK; });
        };
        vf.view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
        EXPECT_EQ(vf.view->GetFocusObject(), a);
        EXPECT_EQ(clicks(), 0) << "the press alone is no click";
        // The view's timer events count on the held object.
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                MSG msg;
                while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
                return clicks() >= 2;
            },
            20000));
        vf.view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    SetDrawScriptHost(nullptr);
}

TEST(ScreenInput, ZoomCommandsScaleTheDesignRectangles) {
    screentest::Running running;
    CRecordingHost host;
    SetDrawScriptHost(&host);
    CInputScreen screen;
    screen.FitInWindow = false;
    auto* a = new CInputObj(RECT{10, 10, 50, 50}, {DRAWEVENT_MOUSEDOWN});
    auto* reversed = new CInputObj(RECT{60, 10, 40, 30}, {});
    screen.AddDrawObject(a);
    screen.AddDrawObject(reversed);
    {
        ViewFrame vf(screen);
        const struct {
            UINT command;
            double zoom;
            RECT rect, reversedRect;
        } steps[] = {
            {26753, 1.1, {11, 11, 55, 55}, {66, 11, 44, 33}},  // zoom in by the grid step
            {26753, 1.2, {12, 12, 60, 60}, {72, 12, 48, 36}},
            {26754, 1.1, {11, 11, 55, 55}, {66, 11, 44, 33}},  // zoom out
            {32771, 1.0, {10, 10, 50, 50}, {60, 10, 40, 30}},  // reset
        };
        for (const auto& s : steps) {
            vf.view->SendMessage(WM_COMMAND, s.command, 0);
            EXPECT_NEAR(screen.m_zoomX, s.zoom, 1e-9) << s.command;
            EXPECT_TRUE(EqualRect(&a->LogicalRect, &s.rect))
                << s.command << " " << a->LogicalRect.left << "," << a->LogicalRect.right;
            EXPECT_TRUE(EqualRect(&reversed->LogicalRect, &s.reversedRect)) << s.command;
        }
        // Script events get the design point under zoom.
        vf.view->SendMessage(WM_COMMAND, 26753, 0);
        host.calls.clear();
        vf.view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(22, 33));
        vf.view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(22, 33));
        auto down = std::find_if(host.calls.begin(), host.calls.end(),
                                 [](const Call& k) { return k.index == DRAWEVENT_MOUSEDOWN; });
        ASSERT_NE(down, host.calls.end());
        EXPECT_EQ(down->args, (std::vector<double>{1, 0, 20, 30}));
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    SetDrawScriptHost(nullptr);
}

std::vector<HMENU> g_menus;
std::vector<UINT> g_menuKeys;

// Through the display's input: a right press where no object lies opens the
// view's menu, whose "Zoom To" arms the band; a press and drag draws the band
// and the release zooms to it; over an object the right press opens no menu.
TEST(ScreenInput, ZoomToABandAndTheContextMenuWhereNoObjectLies) {
    screentest::Running running;
    CRecordingHost host;
    SetDrawScriptHost(&host);
    CInputScreen screen;
    screen.FitInWindow = false;
    auto* a = new CInputObj(RECT{10, 10, 50, 50}, {DRAWEVENT_MOUSEDOWN});
    screen.AddDrawObject(a);
    g_menus.clear();
    plat::SetPopupMenuHook([](HWND, HMENU menu) {
        g_menus.push_back(menu);
        for (UINT key : g_menuKeys) {
            plat::InjectKey(key, true);
            plat::InjectKey(key, false);
        }
    });
    {
        ViewFrame vf(screen);
        ASSERT_TRUE(vf.view->IsRunning());
        RECT client{};
        vf.view->GetClientRect(&client);
        auto mouse = [&](UINT message, int x, int y) {
            POINT p{x, y};
            ::ClientToScreen(vf.view->GetSafeHwnd(), &p);
            plat::InjectMouse(message, p.x, p.y, message == WM_MOUSEMOVE ? MK_LBUTTON : 0);
            testutil::PumpPending();
        };
        // The menu's mnemonic for "Zoom To".
        g_menuKeys = {'Z'};
        mouse(WM_RBUTTONDOWN, 150, 80);
        mouse(WM_RBUTTONUP, 150, 80);
        ASSERT_EQ(g_menus.size(), 1u);
        ASSERT_TRUE(testutil::WaitUntil(
            [&] {
                testutil::PumpPending();
                return vf.view->IsZoomRectArmed();
            },
            5000));

        // A band of half the window's width and height from (20, 20).
        const int w = client.right / 2, h = client.bottom / 2;
        host.calls.clear();
        mouse(WM_LBUTTONDOWN, 20, 20);
        EXPECT_TRUE(vf.view->IsZoomBandActive());
        mouse(WM_MOUSEMOVE, 20 + w / 2, 20 + h / 2);
        mouse(WM_MOUSEMOVE, 20 + w, 20 + h);
        mouse(WM_LBUTTONUP, 20 + w, 20 + h);
        EXPECT_FALSE(vf.view->IsZoomBandActive());
        EXPECT_FALSE(vf.view->IsZoomRectArmed());
        EXPECT_NEAR(screen.m_zoomX, double(client.right) / w, 1e-9);
        EXPECT_NEAR(screen.m_zoomY, double(client.bottom) / h, 1e-9);
        // The band's corner is the window's corner now.
        const RECT expected{10 * 2 - 40, 10 * 2 - 40, 50 * 2 - 40, 50 * 2 - 40};
        if (client.right == 2 * w && client.bottom == 2 * h) {
            EXPECT_TRUE(EqualRect(&a->LogicalRect, &expected))
                << a->LogicalRect.left << "," << a->LogicalRect.top << " " << a->LogicalRect.right;
        }
        // The band took the press: no object heard it.
        EXPECT_TRUE(std::none_of(host.calls.begin(), host.calls.end(),
                                 [](const Call& c) { return c.index == DRAWEVENT_MOUSEDOWN; }));

        // Over the object the right press is the object's.
        g_menuKeys = {VK_ESCAPE};
        mouse(WM_RBUTTONDOWN, 30, 30);
        mouse(WM_RBUTTONUP, 30, 30);
        EXPECT_EQ(g_menus.size(), 1u);
        // Escape takes the zoom back.
        plat::InjectKey(VK_ESCAPE, true);
        plat::InjectKey(VK_ESCAPE, false);
        testutil::PumpPending();
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                testutil::PumpPending();
                return screen.m_zoomX == 1.0;
            },
            5000));
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    plat::SetPopupMenuHook(nullptr);
    SetDrawScriptHost(nullptr);
}

CSynopticView* g_busyView = nullptr;
std::atomic<bool> g_menuDone{false}, g_menuForced{false};

// A rebuild of the view's object lists asked for while the view is busy in a
// modal loop of its own (its menu, opened by a right press) waits for the
// first tick after it: posted again at every pass of that loop, it kept the
// menu from ever taking a key or a click, or painting (the panel froze).
TEST(ScreenInput, AListRebuildAskedForUnderTheViewsMenuLeavesTheMenuItsKeys) {
    screentest::Running running;
    CRecordingHost host;
    SetDrawScriptHost(&host);
    CInputScreen screen;
    screen.FitInWindow = false;
    auto* a = new CInputObj(RECT{10, 10, 50, 50}, {DRAWEVENT_MOUSEDOWN});
    screen.AddDrawObject(a);
    g_menuDone = false;
    g_menuForced = false;
    plat::SetPopupMenuHook([](HWND menuWindow, HMENU) {
        g_busyView->RebuildObjectLists();
        plat::InjectKey(VK_ESCAPE, true);
        plat::InjectKey(VK_ESCAPE, false);
        // A menu that never takes its Escape is ended late, and says so.
        std::thread([menuWindow] {
            if (testutil::WaitUntil([] { return g_menuDone.load(); }, 10000)) return;
            g_menuForced = true;
            ::PostMessageW(menuWindow, WM_CANCELMODE, 0, 0);
        }).detach();
    });
    {
        ViewFrame vf(screen);
        ASSERT_TRUE(vf.view->IsRunning());
        g_busyView = vf.view;
        vf.view->ForgetObject(a);
        ASSERT_EQ(vf.view->GetHoleCount(CSynopticView::LIST_MOUSEDOWN), 1);
        POINT p{150, 80};
        ::ClientToScreen(vf.view->GetSafeHwnd(), &p);
        plat::InjectMouse(WM_RBUTTONDOWN, p.x, p.y, 0);
        plat::InjectMouse(WM_RBUTTONUP, p.x, p.y, 0);
        testutil::PumpPending();
        g_menuDone = true;
        EXPECT_FALSE(g_menuForced) << "the menu did not take its Escape";
        // The rebuild comes with the next tick.
        vf.view->OnSlowTick();
        EXPECT_EQ(vf.view->GetHoleCount(CSynopticView::LIST_MOUSEDOWN), 0);
        g_busyView = nullptr;
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    plat::SetPopupMenuHook(nullptr);
    SetDrawScriptHost(nullptr);
}

// ---- the access checks -----------------------------------------------------------------------

class CUsers : public IDrawUserAccess {
public:
    bool IsPasswordManagementOn(CWdeDoc*) override { return on; }
    bool GetActiveUser(CWdeDoc*, CDrawUser& u) override {
        if (!loggedOn) return false;
        u = user;
        return true;
    }
    bool CheckAccessLevel(CWdeDoc*, int level) override { return loggedOn && user.EffectiveLevel() >= level; }
    bool LogOnForLevel(CWdeDoc*, int) override {
        ++prompts;
        return logOnSucceeds;
    }
    bool GetExecCmdOnLogin(CWdeDoc*) override { return execOnLogin; }
    bool on = true, loggedOn = true, logOnSucceeds = false, execOnLogin = false;
    CDrawUser user;
    int prompts = 0;
};

TEST(DrawObjAccess, MasksLevelsAndPromptsFromATable) {
    CUsers users;
    SetDrawUserAccess(&users);
    const struct {
        const char* what;
        bool on, loggedOn;
        DWORD acw;
        SHORT needed, level, groupLevel;
        DWORD mask, groupMask;
        BOOL ui;
        bool logOn, exec;
        BOOL allowed;
        int prompts;
    } cases[] = {
        {"management off", false, false, 0x1, 5, 0, 0, 0, 0, TRUE, false, false, TRUE, 0},
        {"everyone, nobody logged on", true, false, 0xFFFF0000, 0, 0, 0, 0, 0, TRUE, false, false, TRUE, 0},
        {"a mask, nobody logged on", true, false, 0x1, 0, 0, 0, 0, 0, FALSE, false, false, FALSE, 0},
        {"mask matches", true, true, 0x6, 0, 0, 0, 0x2, 0, FALSE, false, false, TRUE, 0},
        {"mask misses", true, true, 0x6, 0, 0, 0, 0x8, 0, FALSE, false, false, FALSE, 0},
        {"group mask", true, true, 0x6, 0, 0, 0, 0xFFFFFFFF, 0x4, FALSE, false, false, TRUE, 0},
        {"level suffices", true, true, 0xFFFF0000, 5, 7, 0, 0, 0, TRUE, false, false, TRUE, 0},
        {"group level", true, true, 0xFFFF0000, 5, -1, 9, 0, 0, TRUE, false, false, TRUE, 0},
        {"level low, silent", true, true, 0xFFFF0000, 5, 1, 0, 0, 0, FALSE, true, true, FALSE, 0},
        {"level low, prompt fails", true, true, 0xFFFF0000, 5, 1, 0, 0, 0, TRUE, false, true, FALSE, 1},
        {"level low, log-on without exec", true, true, 0xFFFF0000, 5, 1, 0, 0, 0, TRUE, true, false, FALSE, 1},
        {"level low, log-on and exec", true, true, 0xFFFF0000, 5, 1, 0, 0, 0, TRUE, true, true, TRUE, 1},
    };
    for (const auto& t : cases) {
        CInputObj object(RECT{0, 0, 10, 10}, {});
        object.acw = t.acw;
        object.AccessLevel = t.needed;
        users.on = t.on;
        users.loggedOn = t.loggedOn;
        users.user = CDrawUser{t.level, t.mask, t.groupLevel, t.groupMask};
        users.logOnSucceeds = t.logOn;
        users.execOnLogin = t.exec;
        users.prompts = 0;
        EXPECT_EQ(object.CheckAccess(t.ui, nullptr) != FALSE, t.allowed != FALSE) << t.what;
        EXPECT_EQ(users.prompts, t.prompts) << t.what;
    }
    // Without a project document nothing may be seen or operated.
    CDrawObj orphan(RECT{0, 0, 1, 1});
    users.on = false;
    EXPECT_FALSE(orphan.HasReadAccess(nullptr));
    EXPECT_FALSE(orphan.CheckAccess(FALSE, nullptr));
    SetDrawUserAccess(nullptr);
}

// The log-on box that a press or a key opened: modal over the panel, so the
// mouse button's release (or the key's) goes to it, never to the view. The
// operator logs on with a level of 9, or types a wrong password and cancels.
class CLogOnBox : public IDrawUserAccess {
public:
    bool IsPasswordManagementOn(CWdeDoc*) override { return true; }
    bool GetActiveUser(CWdeDoc*, CDrawUser& u) override {
        if (level < 0) return false;
        u = CDrawUser{level, 0xFFFFFFFF, 0, 0xFFFFFFFF};
        return true;
    }
    bool CheckAccessLevel(CWdeDoc*, int needed) override { return level >= needed; }
    bool LogOnForLevel(CWdeDoc*, int) override {
        ++prompts;
        ::EnableWindow(frame, FALSE);
        if (whileOpen) whileOpen();
        testutil::PumpPending();
        ::EnableWindow(frame, TRUE);
        if (!good) return false;
        level = 9;
        return true;
    }
    bool GetExecCmdOnLogin(CWdeDoc*) override { return exec; }
    HWND frame = nullptr;
    std::function<void()> whileOpen;
    SHORT level = -1;
    bool good = true, exec = true;
    int prompts = 0;
};

class CProtectedButton : public CDrawButton {
public:
    explicit CProtectedButton(const RECT& r) : CDrawButton(r) { SetLogicalRect(r); }
    CWdeDoc* GetProjectDoc() override { return FakeProject(); }
};

CString RecordedCommand(const char16_t* tag) {
    return CString(u"<CommandType synoptic=\"") + tag + u"\" action=\"0\">Synoptic</CommandType>";
}

std::vector<std::u16string> g_ran;

// Synoptic commands recorded in g_ran by their tag while it lives.
struct RecordedSynopticCommands {
    RecordedSynopticCommands() : previous(GetCommandAction(enum_ct_synoptic)) {
        SetCommandAction(enum_ct_synoptic, [](CCommandInterpreter& c, CWdeDoc*, CPropertyBaseUpdater*) -> BOOL {
            g_ran.push_back(c.GetAttribute(u"synoptic").Str());
            return TRUE;
        });
    }
    ~RecordedSynopticCommands() { SetCommandAction(enum_ct_synoptic, previous); }
    const CommandAction previous;
};

// A button and a plain object with a command, each needing level 5 with
// nobody logged on. A press or Enter on them asks for a log-on; with the
// project's setting on, the command runs once, at once, as if given after
// the log-on, and nothing stays pressed; with it off, or a wrong password,
// nothing runs. The next press runs it once as ever.
TEST(ScreenInput, AnInputThatAskedForALogOnGoesOnOnceAfterIt) {
    screentest::Running running;
    CRecordingHost host;
    SetDrawScriptHost(&host);
    const RecordedSynopticCommands recorded;
    CLogOnBox users;
    SetDrawUserAccess(&users);
    CInputScreen screen;
    screen.FitInWindow = false;
    auto* button = new CProtectedButton(RECT{10, 10, 90, 40});
    button->Commands.AddTail(RecordedCommand(u"button"));
    button->AccessLevel = 5;
    // (with a shortcut it takes its keys as key downs, not as characters)
    button->KeyCode = VK_F5;
    button->EnableShortcut = true;
    auto* plain = new CInputObj(RECT{110, 10, 190, 40}, {DRAWEVENT_CLICK});
    plain->ListCommands = new CStringList;
    plain->ListCommands->AddTail(RecordedCommand(u"plain"));
    plain->AccessLevel = 5;
    screen.AddDrawObject(button);
    screen.AddDrawObject(plain);
    {
        ViewFrame vf(screen);
        ASSERT_TRUE(vf.view->IsRunning());
        users.frame = vf.frame->GetSafeHwnd();
        const HWND view = vf.view->GetSafeHwnd();
        auto mouse = [&](UINT message, POINT at) {
            ::ClientToScreen(view, &at);
            plat::InjectMouse(message, at.x, at.y, 0);
        };
        auto key = [&](UINT vk, bool down) { plat::InjectKey(vk, down); };
        // Each road gives its input; the release goes to the log-on box when
        // one opens (always the first time), else to the view after it.
        struct Road {
            const char* what;
            bool mouse;
            std::function<void(CDrawObj*, POINT, bool)> give;
        };
        const Road roads[] = {
            {"a mouse press", true,
             [&](CDrawObj*, POINT at, bool inBox) {
                 users.whileOpen = [&, at] { mouse(WM_LBUTTONUP, at); };
                 mouse(WM_LBUTTONDOWN, at);
                 testutil::PumpPending();
                 if (!inBox || users.prompts == 0) mouse(WM_LBUTTONUP, at);
             }},
            // Its release queued for the view before the box opened: the
            // box's loop passes it on, and the view leaves it to the box.
            {"a quick mouse click", true,
             [&](CDrawObj*, POINT at, bool) {
                 users.whileOpen = nullptr;
                 mouse(WM_LBUTTONDOWN, at);
                 mouse(WM_LBUTTONUP, at);
                 testutil::PumpPending();
             }},
            {"Enter on the focused object", false,
             [&](CDrawObj* object, POINT, bool inBox) {
                 if (vf.view->GetFocusObject() != object) {
                     // Focused as by Tab: the character of that key is spent.
                     vf.view->SetFocusObject(object);
                     vf.view->SendMessage(WM_CHAR, VK_TAB, 0);
                     vf.view->SendMessage(WM_KEYUP, VK_TAB, 0);
                 }
                 ::SetFocus(view);
                 users.whileOpen = [&] { key(VK_RETURN, false); };
                 key(VK_RETURN, true);
                 testutil::PumpPending();
                 if (!inBox || users.prompts == 0) key(VK_RETURN, false);
             }},
        };
        const struct {
            const char* what;
            bool exec, good;
            size_t runs;
        } settings[] = {
            {"carried out after the log-on", true, true, 1},
            {"not carried out after the log-on", false, true, 0},
            {"a wrong password, then cancel", true, false, 0},
        };
        auto clicks = [&](CDrawObj* object) {
            return std::count_if(host.calls.begin(), host.calls.end(),
                                 [&](const Call& c) { return c.object == object && c.index == DRAWEVENT_CLICK; });
        };
        for (const Road& road : roads)
            for (const auto& setting : settings)
                for (const auto& [object, name] : {std::pair<CDrawObj*, const char16_t*>{button, u"button"},
                                                   std::pair<CDrawObj*, const char16_t*>{plain, u"plain"}}) {
                    SCOPED_TRACE(std::string(road.what) + ", " + setting.what + ", " +
                                 (object == button ? "the button" : "the plain object"));
                    users.level = -1;
                    users.exec = setting.exec;
                    users.good = setting.good;
                    users.prompts = 0;
                    g_ran.clear();
                    host.calls.clear();
                    const RECT& r = object->LogicalRect;
                    const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
                    road.give(object, at, true);
                    ASSERT_TRUE(testutil::PumpUntil([&] { return users.prompts > 0; }, 5000));
                    // Whatever is still on its way.
                    testutil::PumpPending();
                    EXPECT_EQ(users.prompts, 1);
                    EXPECT_EQ(g_ran, std::vector<std::u16string>(setting.runs, name));
                    if (road.mouse && object == plain) {
                        EXPECT_EQ(clicks(plain), long(setting.runs));
                    }
                    EXPECT_FALSE(object->Pressed);
                    EXPECT_FALSE(button->PressInProgress);
                    EXPECT_EQ(plat::ModalLoopDepth(), 0);
                    // The same input again: logged on, it runs once as ever;
                    // refused, it asks again, once (the box took the release:
                    // a Click handler does not ask a second time).
                    g_ran.clear();
                    users.whileOpen = nullptr;
                    road.give(object, at, false);
                    testutil::PumpPending();
                    const bool loggedOn = users.level >= 5;
                    EXPECT_EQ(g_ran, std::vector<std::u16string>(loggedOn ? 1 : 0, name));
                    EXPECT_EQ(users.prompts, loggedOn ? 1 : 2);
                    EXPECT_FALSE(object->Pressed);
                    EXPECT_FALSE(button->PressInProgress);
                }
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    SetDrawUserAccess(nullptr);
    SetDrawScriptHost(nullptr);
}

// An object that counts the ticks' calls for its changes.
class CShownObj : public CInputObj {
public:
    explicit CShownObj(const RECT& r) : CInputObj(r, {DRAWEVENT_TIMER}) {}
    BOOL ProcessPendingChanges() override {
        ++served;
        return TRUE;
    }
    int served = 0;
};

// While the log-on box that a press or Enter opened runs its loop, the
// view's ticks still serve the changed objects, so that the screen behind
// the box shows live values; the screen's timer events (scripts) wait until
// the box has closed. A handler that waits without a box of its own keeps
// the ticks out as before.
TEST(ScreenInput, TheScreenBehindALogOnBoxKeepsShowingItsValues) {
    screentest::Running running;
    CRecordingHost host;
    SetDrawScriptHost(&host);
    CLogOnBox users;
    SetDrawUserAccess(&users);
    CInputScreen screen;
    screen.FitInWindow = false;
    auto* button = new CProtectedButton(RECT{10, 10, 90, 40});
    button->AccessLevel = 5;
    auto* shown = new CShownObj(RECT{110, 10, 190, 40});
    screen.AddDrawObject(button);
    screen.AddDrawObject(shown);
    {
        ViewFrame vf(screen);
        ASSERT_TRUE(vf.view->IsRunning());
        users.frame = vf.frame->GetSafeHwnd();
        const HWND view = vf.view->GetSafeHwnd();
        const auto timerEvents = [&] {
            return std::count_if(host.calls.begin(), host.calls.end(),
                                 [&](const Call& c) { return c.object == shown && c.index == DRAWEVENT_TIMER; });
        };
        const struct {
            const char* what;
            bool key, box;
        } cases[] = {
            {"a press, the box's loop", false, true},
            {"Enter on the focused button, the box's loop", true, true},
            {"a press, a wait without a loop", false, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            users.level = -1;
            users.good = false;
            users.prompts = 0;
            host.calls.clear();
            int servedInBox = -1;
            long eventsInBox = -1;
            users.whileOpen = [&] {
                std::optional<plat::ModalLoopScope> loop;
                if (c.box) loop.emplace();
                // The variable behind the object changes; the box's loop
                // dispatches the view's timers.
                const int before = shown->served;
                const long events = timerEvents();
                {
                    CSingleLock pending(&screen.GetPendingChangeLock(), TRUE);
                    screen.QueueChangedObject(shown);
                }
                for (int i = 0; i < 12; ++i) vf.view->OnFastTick();
                vf.view->OnSlowTick();
                servedInBox = shown->served - before;
                eventsInBox = timerEvents() - events;
            };
            if (c.key) {
                vf.view->SetFocusObject(button);
                vf.view->SendMessage(WM_CHAR, VK_TAB, 0);
                vf.view->SendMessage(WM_KEYUP, VK_TAB, 0);
                ::SetFocus(view);
                plat::InjectKey(VK_RETURN, true);
                testutil::PumpPending();
                plat::InjectKey(VK_RETURN, false);
            } else {
                POINT at{50, 25};
                ::ClientToScreen(view, &at);
                plat::InjectMouse(WM_LBUTTONDOWN, at.x, at.y, 0);
                testutil::PumpPending();
                plat::InjectMouse(WM_LBUTTONUP, at.x, at.y, 0);
            }
            ASSERT_TRUE(testutil::PumpUntil([&] { return users.prompts > 0; }, 5000));
            testutil::PumpPending();
            EXPECT_EQ(users.prompts, 1);
            if (c.box) {
                EXPECT_GE(servedInBox, 1);
            } else {
                EXPECT_EQ(servedInBox, 0);
            }
            EXPECT_EQ(eventsInBox, 0);
            EXPECT_EQ(plat::ModalLoopDepth(), 0);
            // Once the box has gone the ticks run in full again.
            const long after = timerEvents();
            for (int i = 0; i < 40 && timerEvents() == after; ++i) vf.view->OnFastTick();
            EXPECT_GT(timerEvents(), after);
        }
        users.whileOpen = nullptr;
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    SetDrawUserAccess(nullptr);
    SetDrawScriptHost(nullptr);
}

// A protected button's shortcut is offered to it only after the view's
// silent access check: with nobody of its level logged on the key is refused
// without a report or a log-on box (every key goes past every shortcut, so
// a box here would open at any key), while a press or Enter on the focused
// button asks for the log-on. Logged on, the shortcut runs the commands.
TEST(ScreenInput, AProtectedShortcutIsRefusedSilentlyAndAPressAsks) {
    screentest::Running running;
    const RecordedSynopticCommands recorded;
    CLogOnBox users;
    SetDrawUserAccess(&users);
    CInputScreen screen;
    screen.FitInWindow = false;
    auto* button = new CProtectedButton(RECT{10, 10, 90, 40});
    button->Commands.AddTail(RecordedCommand(u"button"));
    button->AccessLevel = 5;
    button->KeyCode = VK_F6;
    button->EnableShortcut = true;
    screen.AddDrawObject(button);
    {
        ViewFrame vf(screen);
        ASSERT_TRUE(vf.view->IsRunning());
        users.frame = vf.frame->GetSafeHwnd();
        const HWND view = vf.view->GetSafeHwnd();
        users.good = false;
        const auto shortcut = [&] {
            ::SetFocus(view);
            plat::InjectKey(VK_F6, true);
            plat::InjectKey(VK_F6, false);
            testutil::PumpPending();
        };
        // Without and with the focus on the button: no box, nothing runs.
        for (const bool focused : {false, true}) {
            SCOPED_TRACE(focused ? "focused" : "not focused");
            if (focused) vf.view->SetFocusObject(button);
            g_ran.clear();
            shortcut();
            EXPECT_EQ(users.prompts, 0);
            EXPECT_TRUE(g_ran.empty());
            EXPECT_FALSE(button->Pressed);
        }
        // The press asks, once; refused, nothing runs.
        POINT at{50, 25};
        ::ClientToScreen(view, &at);
        plat::InjectMouse(WM_LBUTTONDOWN, at.x, at.y, 0);
        testutil::PumpPending();
        plat::InjectMouse(WM_LBUTTONUP, at.x, at.y, 0);
        ASSERT_TRUE(testutil::PumpUntil([&] { return users.prompts > 0; }, 5000));
        testutil::PumpPending();
        EXPECT_EQ(users.prompts, 1);
        EXPECT_TRUE(g_ran.empty());
        // Of its level, the shortcut runs the commands without a box.
        users.level = 9;
        vf.view->KillFocusObject();
        shortcut();
        EXPECT_EQ(users.prompts, 1);
        EXPECT_EQ(g_ran, std::vector<std::u16string>{u"button"});
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    g_ran.clear();
    SetDrawUserAccess(nullptr);
}

// ---- events through the Basic engine ------------------------------------------------------------

using CSysLog = testutil::SysLogLines;

class CCodeObj : public CDrawObj {
public:
    explicit CCodeObj(const char16_t* code) : CDrawObj(RECT{0, 0, 10, 10}) {
        Name = u"Knob";
        Script = new CScriptCode(this);
        Script->Code = code;
    }
    CWdeDoc* GetProjectDoc() override { return FakeProject(); }
};

struct EngineSetUp {
    EngineSetUp() {
        plat::basic::RegisterBasicEngineClass();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        InstallDrawScriptHost();
        InstallProjectLink(&log);
    }
    ~EngineSetUp() {
        CDrawSaxBasicObj::FreeThreadObjects();
        InstallProjectLink(nullptr);
        UninstallDrawScriptHost();
        CoUninitialize();
    }
    CSysLog log;
};

TEST(DrawObjScript, EventsReachTheirHandlersWithTheirArguments) {
    EngineSetUp setUp;
    CCodeObj object(
        u"Sub MouseDown(Button As Integer, Shift As Integer, X As Single, Y As Single)\r\n"
        u"  Debug.Print \"down \" & Button & \" \" & Shift & \" \" & X & \" \" & Y\r\n"
        u"End Sub\r\n"
        u"Sub OnTextChanging(bRet As Boolean)\r\n"
        u"  bRet = False\r\n"
        u"End Sub\r\n"
        u"Sub OnTextChanged(ChangedText As String)\r\n"
        u"  Debug.Print \"text \" & ChangedText\r\n"
        u"End Sub\r\n"
        u"Sub OnGesture(Button As Integer, Shift As Integer, X1 As Integer, Y1 As Integer, X2 As Integer, Y2 As "
        u"Integer, ElapsedTime As Single, bRet As Boolean)\r\n"
        u"  bRet = (X2 - X1 = 30)\r\n"
        u"End Sub\r\n"
        u"Sub KeyUp(KeyCode As Integer, Shift As Integer)\r\n"
        u"  Dim z As Integer\r\n"
        u"  z = 1 / 0\r\n"
        u"End Sub\r\n"
        u"' Sub Click( in a comment counts as a handler\r\n");

    // No engine object before the first event with a handler.
    EXPECT_EQ(object.ScriptObject, nullptr);
    object.FireEvent(DRAWEVENT_DBLCLICK);
    EXPECT_EQ(object.ScriptObject, nullptr);

    object.FireMouseDown(1, 2, 12.5f, 40.0f);
    ASSERT_NE(object.ScriptObject, nullptr);
    ASSERT_EQ(setUp.log.lines.size(), 1u);
    EXPECT_EQ(setUp.log.lines[0], CString(u"down 1 2 12.5 40"));

    const struct {
        const char* what;
        std::function<BOOL()> fire;
        BOOL result;
    } results[] = {
        {"OnTextChanging sets FALSE", [&] { return object.FireTextChanging(); }, FALSE},
        {"gesture answer TRUE", [&] { return object.FireGestureEvent(1, 0, 10, 10, 40, 10, 0.5f); }, TRUE},
        {"gesture answer FALSE", [&] { return object.FireGestureEvent(1, 0, 10, 10, 20, 10, 0.5f); }, FALSE},
        {"no promoter handler: TRUE", [&] { return object.FireChangeExecutionToPromoter(); }, TRUE},
    };
    for (const auto& r : results) EXPECT_EQ(r.fire(), r.result) << r.what;

    object.FireTextChanged(u"abc");
    ASSERT_EQ(setUp.log.lines.size(), 2u);
    EXPECT_EQ(setUp.log.lines[1], CString(u"text abc"));

    // The handler test is a case-sensitive search, cached per code object.
    EXPECT_TRUE(object.HasEventHandler(DRAWEVENT_CLICK));
    EXPECT_FALSE(object.HasEventHandler(DRAWEVENT_TIMER));
    object.Script->Code += u"\r\nSub OnTimer()\r\nEnd Sub\r\n";
    EXPECT_FALSE(object.HasEventHandler(DRAWEVENT_TIMER));

    // A run-time error names the object and the user's own line.
    object.FireKeyUp(65, 0);
    ASSERT_EQ(setUp.log.lines.size(), 3u);
    EXPECT_GE(setUp.log.lines[2].Find(u"Error executing Basic Script 'Knob' (line 15,"), 0);

    // Suspended: nothing runs; resumed: it does again.
    object.SuspendScript(TRUE);
    object.FireMouseDown(1, 0, 0, 0);
    EXPECT_EQ(setUp.log.lines.size(), 3u);
    object.SuspendScript(FALSE);
    object.FireMouseDown(1, 0, 0, 0);
    EXPECT_EQ(setUp.log.lines.size(), 4u);

    // Released at the stop into the thread's free list, and taken again by
    // the next object of the thread.
    void* engine = object.ScriptObject;
    object.StopScript();
    EXPECT_EQ(object.ScriptObject, nullptr);
    EXPECT_EQ(CDrawSaxBasicObj::GetThreadFreeCount(), 1u);
    CCodeObj other(u"Sub Click()\r\n  Debug.Print \"other\"\r\nEnd Sub\r\n");
    other.FireEvent(DRAWEVENT_CLICK);
    EXPECT_EQ(other.ScriptObject, engine);
    EXPECT_EQ(setUp.log.lines.back(), CString(u"other"));
    other.StopScript();
}

TEST(DrawObjScript, ObjectWithoutCodeFiresNothingAndAnswersDefaults) {
    EngineSetUp setUp;
    CDrawObj object(RECT{0, 0, 10, 10});
    EXPECT_TRUE(object.FireEventBool(DRAWEVENT_TEXTCHANGING));
    EXPECT_TRUE(object.FireTextChanging());
    EXPECT_TRUE(object.FireChangeExecutionToPromoter());
    EXPECT_FALSE(object.FireGestureEvent(1, 0, 0, 0, 1, 1, 0.1f));
    object.FireEvent(DRAWEVENT_CLICK);
    EXPECT_EQ(object.ScriptObject, nullptr);
    CStringList prototypes;
    int count = 0;
    object.GetEventPrototypes(prototypes, &count, TRUE);
    EXPECT_EQ(count, DRAWEVENT_COUNT);
    EXPECT_EQ(prototypes.GetHead(), CString(u"Sub OnPreSymbolLoading() '#Handles Optional"));
}

// A screen whose view thread does not end in time stops the scripts looping
// there, from the closing thread.
TEST(DrawObjScript, LoopingHandlerIsStoppedFromAnotherThread) {
    plat::basic::RegisterBasicEngineClass();
    InstallDrawScriptHost();
    std::atomic<DWORD> threadId{0};
    std::atomic<bool> returned{false};
    CCodeObj* looping = nullptr;
    std::thread screenThread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            CCodeObj object(u"Sub Click()\r\n  Do\r\n  Loop\r\nEnd Sub\r\n");
            looping = &object;
            threadId = GetCurrentThreadId();
            object.FireEvent(DRAWEVENT_CLICK);
            returned = true;
            object.StopScript();
        }
        CDrawSaxBasicObj::FreeThreadObjects();
        CoUninitialize();
    });
    IDrawScriptHost* host = GetDrawScriptHost();
    EXPECT_TRUE(testutil::WaitUntil(
        [&] { return threadId && looping && looping->ScriptObject && host->IsScriptRunning(*looping); }, 10000));
    EXPECT_FALSE(returned);
    host->StopRunningScripts(threadId);
    EXPECT_TRUE(testutil::WaitUntil([&] { return returned.load(); }, 10000));
    screenThread.join();
    UninstallDrawScriptHost();
}

TEST(ScreenZoom, CornerRadiiAndPointsFollowTheZoomFromTheirDesignWithoutDrift) {
    screentest::Running running;
    CResourceSynoptic screen;
    auto* round = new CDrawRect(RECT{10, 10, 50, 30});
    round->SetLogicalRect(RECT{10, 10, 50, 30});
    round->Roundness = POINT{8, 6};
    screen.AddDrawObject(round);
    auto* line = new CDrawPoly(RECT{0, 0, 60, 40});
    line->Points = {POINT{10, 10}, POINT{70, 50}};
    line->RecalcBounds(FALSE);
    screen.AddDrawObject(line);
    {
        ViewFrame vf(screen);
        ASSERT_TRUE(vf.view->IsRunning());
        const struct {
            double zoom;
            POINT rounding, lineEnd;
            const char* rect;
        } steps[] = {
            {2.0, {16, 12}, {140, 100}, "20,20,100,60"}, {1.5, {12, 9}, {105, 75}, "15,15,75,45"},
            {1.0, {8, 6}, {70, 50}, "10,10,50,30"},      {2.5, {20, 15}, {175, 125}, "25,25,125,75"},
            {2.0, {16, 12}, {140, 100}, "20,20,100,60"},
        };
        for (const auto& s : steps) {
            SCOPED_TRACE(s.zoom);
            vf.view->ApplyZoom(s.zoom, s.zoom, 0, 0);
            EXPECT_EQ(round->Roundness.x, s.rounding.x);
            EXPECT_EQ(round->Roundness.y, s.rounding.y);
            const RECT& r = round->GetLogicalRect();
            EXPECT_EQ(std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                          std::to_string(r.bottom),
                      s.rect);
            ASSERT_EQ(line->Points.size(), 2u);
            EXPECT_EQ(line->Points[0].x, static_cast<LONG>(10 * s.zoom));
            EXPECT_EQ(line->Points[1].x, s.lineEnd.x);
            EXPECT_EQ(line->Points[1].y, s.lineEnd.y);
        }
    }
}

TEST(ScreenPrint, ThePrintCommandPutsTheScreenOnAPageAndLeavesTheScreenAsItWas) {
    screentest::Running running;
    screentest::ScreenFiles files("scrprint");
    setenv("SHMI_PRINT_FOLDER", "\\Proj\\Print", 1);
    CResourceSynoptic screen;
    screen.SetName(u"PrintMe");
    screen.SizeX = 200;
    screen.SizeY = 100;
    screen.FitInWindow = false;  // the zoom set below stays
    auto* box = new CDrawRect(RECT{10, 10, 50, 30});
    box->SetLogicalRect(RECT{10, 10, 50, 30});
    screen.AddDrawObject(box);
    {
        ViewFrame vf(screen);
        ASSERT_TRUE(vf.view->IsRunning());
        vf.view->ApplyZoom(1.5, 1.5, 0, 0);
        vf.view->SendMessage(WM_COMMAND, 0xE107, 0);
        // The clones are gone and the shown screen kept its zoom.
        EXPECT_EQ(screen.GetObjectCount(), 1);
        EXPECT_EQ(screen.m_zoomX, 1.5);
        EXPECT_EQ(box->GetLogicalRect().right, 75);
    }
    std::string pdf;
    for (const auto& entry : std::filesystem::directory_iterator(files.Root() + "/Proj/Print"))
        if (entry.path().extension() == ".pdf") pdf = entry.path().string();
    ASSERT_FALSE(pdf.empty());
    std::ifstream in(pdf, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");
    unsetenv("SHMI_PRINT_FOLDER");
}

}  // namespace

// A button that a click focused takes Space and Return as one that Tab
// focused does, also once the window focus went away and came back (the pad
// or log-on box its click opened): the ring it shows promises it. A button
// with a shortcut takes the keys as key downs, once, and its shortcut too.
TEST(ScreenInput, AFocusedButtonTakesSpaceAndReturnByEveryRoad) {
    screentest::Running running;
    const RecordedSynopticCommands recorded;
    CInputScreen screen;
    screen.FitInWindow = false;
    auto* plain = new CProtectedButton(RECT{10, 10, 90, 40});
    plain->Commands.AddTail(RecordedCommand(u"plain"));
    auto* keyed = new CProtectedButton(RECT{110, 10, 190, 40});
    keyed->Commands.AddTail(RecordedCommand(u"keyed"));
    keyed->KeyCode = VK_F5;
    keyed->EnableShortcut = true;
    for (CDrawButton* b : {plain, keyed}) {
        b->TabSel = 1;
        screen.AddDrawObject(b);
    }
    {
        ViewFrame vf(screen);
        ASSERT_TRUE(vf.view->IsRunning());
        const HWND view = vf.view->GetSafeHwnd();
        auto click = [&](CDrawObj* object) {
            const RECT& r = object->LogicalRect;
            const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            vf.view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
            vf.view->SendMessage(WM_LBUTTONUP, 0, at);
        };
        auto press = [&](UINT vk) {
            ::SetFocus(view);
            plat::InjectKey(vk, true);
            plat::InjectKey(vk, false);
            testutil::PumpPending();
        };
        const struct {
            const char* what;
            std::function<void(CDrawObj*)> focus;
        } roads[] = {
            {"a click", [&](CDrawObj* object) { click(object); }},
            {"a click, then a pad had the window focus",
             [&](CDrawObj* object) {
                 click(object);
                 CWnd pad;
                 ASSERT_TRUE(pad.CreateEx(0, AfxRegisterWndClass(0), u"pad", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50),
                                          nullptr, 0));
                 pad.SetFocus();
                 EXPECT_FALSE(object->HasFocus);
                 vf.view->SetFocus();
                 pad.DestroyWindow();
             }},
            {"Tab",
             [&](CDrawObj* object) {
                 vf.view->KillFocusObject();
                 for (int i = 0; i < 3 && vf.view->GetFocusObject() != object; ++i) press(VK_TAB);
             }},
        };
        for (const auto& road : roads)
            for (const auto& [button, name] : {std::pair<CDrawButton*, const char16_t*>{plain, u"plain"},
                                               std::pair<CDrawButton*, const char16_t*>{keyed, u"keyed"}})
                for (const UINT key : {UINT(VK_SPACE), UINT(VK_RETURN)}) {
                    SCOPED_TRACE(std::string(road.what) + (button == plain ? ", plain" : ", keyed") +
                                 (key == VK_SPACE ? ", Space" : ", Return"));
                    road.focus(button);
                    testutil::PumpPending();
                    ASSERT_EQ(vf.view->GetFocusObject(), button);
                    ASSERT_TRUE(button->HasFocus);
                    g_ran.clear();
                    press(key);
                    EXPECT_EQ(g_ran, std::vector<std::u16string>{name});
                    EXPECT_FALSE(button->Pressed);
                    press(key);
                    EXPECT_EQ(g_ran, std::vector<std::u16string>(2, name));
                }
        // Tab pressed twice so fast that the display reports the second as a
        // repeat and drops the first release: the focus moves twice (from
        // the last button past the end to the first), and the next Space
        // presses the button it came to.
        click(keyed);
        ::SetFocus(view);
        plat::InjectKey(VK_TAB, true);
        plat::InjectKey(VK_TAB, true);
        plat::InjectKey(VK_TAB, false);
        testutil::PumpPending();
        ASSERT_EQ(vf.view->GetFocusObject(), plain);
        g_ran.clear();
        press(VK_SPACE);
        EXPECT_EQ(g_ran, std::vector<std::u16string>{u"plain"}) << "the Space after a held Tab was lost";
        // Focused or not, the shortcut acts once; the plain button keeps the
        // focus it had.
        click(plain);
        g_ran.clear();
        press(VK_F5);
        EXPECT_EQ(g_ran, std::vector<std::u16string>{u"keyed"});
        EXPECT_EQ(vf.view->GetFocusObject(), plain);
        click(keyed);
        g_ran.clear();
        press(VK_F5);
        EXPECT_EQ(g_ran, std::vector<std::u16string>{u"keyed"});
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    g_ran.clear();
}

// A button above the operator's level, focused by a click that asked for a
// log-on and was refused: Space asks again, as a click does, and after a
// good log-on runs the commands once.
TEST(ScreenInput, SpaceOnAProtectedClickedButtonAsksForALogOn) {
    screentest::Running running;
    const RecordedSynopticCommands recorded;
    CLogOnBox users;
    SetDrawUserAccess(&users);
    CInputScreen screen;
    screen.FitInWindow = false;
    auto* button = new CProtectedButton(RECT{10, 10, 90, 40});
    button->Commands.AddTail(RecordedCommand(u"button"));
    button->AccessLevel = 5;
    screen.AddDrawObject(button);
    {
        ViewFrame vf(screen);
        ASSERT_TRUE(vf.view->IsRunning());
        users.frame = vf.frame->GetSafeHwnd();
        const HWND view = vf.view->GetSafeHwnd();
        // The box has the window focus while it is open.
        CWnd box;
        ASSERT_TRUE(
            box.CreateEx(0, AfxRegisterWndClass(0), u"box", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50), nullptr, 0));
        users.whileOpen = [&] {
            box.SetFocus();
            ::SetFocus(view);
        };
        users.good = false;
        vf.view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 25));
        vf.view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(50, 25));
        testutil::PumpPending();
        EXPECT_EQ(users.prompts, 1);
        EXPECT_TRUE(g_ran.empty());
        ASSERT_EQ(vf.view->GetFocusObject(), button);
        users.good = true;
        ::SetFocus(view);
        plat::InjectKey(VK_SPACE, true);
        plat::InjectKey(VK_SPACE, false);
        testutil::PumpPending();
        EXPECT_EQ(users.prompts, 2);
        EXPECT_EQ(g_ran, std::vector<std::u16string>{u"button"});
        EXPECT_FALSE(button->Pressed);
        box.DestroyWindow();
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    }
    g_ran.clear();
    SetDrawUserAccess(nullptr);
}
