// Objects that host a window inside groups: a hidden group, at any depth and
// by any road (its own SetVisible, a script's Visible, a visibility variable),
// hides their windows, and a click at their place reaches no control; shown
// again, the windows are back.
#include "platform/platform.h"
#include "tests/runtime/screens/ScreenTestSupport.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/core/DrawCmdTarget.h"
#include "runtime/drawing/core/DynamicDrawObj.h"
#include "runtime/drawing/datawnd/DrawGridBox.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/SynopticView.h"
#include "runtime/shell/gridctrl/GridCtrl.h"
#include "tests/common/PumpUntil.h"
#include "tests/common/TestDatabase.h"
#include "platform/com/ComPtr.h"

#include <functional>
#include <string>

namespace {

using screentest::ViewFrame;

struct Kind {
    const char* name;
    std::function<CDrawObj*(const RECT&)> make;
    std::function<HWND(CDrawObj*)> window;
};

const RECT kPlace{20, 20, 160, 120};

std::vector<Kind> Kinds() {
    return {
        {"list box",
         [](const RECT& r) {
             auto* list = new CDrawListBox(r);
             list->ListData = u"Red|Green|Blue";
             return static_cast<CDrawObj*>(list);
         },
         [](CDrawObj* o) {
             CReportCtrl* c = static_cast<CDrawListBox*>(o)->GetControl();
             return c ? c->GetSafeHwnd() : HWND{};
         }},
        {"grid box", [](const RECT& r) { return static_cast<CDrawObj*>(new CDrawGridBox(r)); },
         [](CDrawObj* o) {
             CGridCtrl* g = static_cast<CDrawGridBox*>(o)->GetGrid();
             return g ? g->GetSafeHwnd() : HWND{};
         }},
        {"alarm window", [](const RECT& r) { return static_cast<CDrawObj*>(new CDrawAlarmWnd(r)); },
         [](CDrawObj* o) {
             CReportCtrl* c = static_cast<CDrawAlarmWnd*>(o)->GetControl();
             return c ? c->GetSafeHwnd() : HWND{};
         }},
    };
}

// The window that a press at the object's centre goes to.
HWND WindowAtCentreOf(CDrawObj* object, HWND view) {
    POINT at{(object->DrawRect.left + object->DrawRect.right) / 2,
             (object->DrawRect.top + object->DrawRect.bottom) / 2};
    ::ClientToScreen(view, &at);
    return ::WindowFromPoint(at);
}

// Each kind alone in a group and in a group inside a group: hiding the
// outermost or the innermost group hides the window, and a press at its
// place goes to the view; showing it again brings the window back.
TEST(GroupWindows, AHiddenGroupHidesEveryWindowKindInsideIt) {
    screentest::Running running;
    for (const Kind& kind : Kinds()) {
        for (const bool nested : {false, true}) {
            for (const bool hideInner : {false, true}) {
                if (hideInner && !nested) continue;
                SCOPED_TRACE(std::string(kind.name) + (nested ? " in a group in a group" : " in a group") +
                             (hideInner ? ", inner hidden" : ""));
                CResourceSynoptic screen;
                auto* outer = new CDrawGroup(RECT{0, 0, 300, 200});
                CDrawGroup* parent = outer;
                if (nested) {
                    parent = new CDrawGroup(RECT{0, 0, 300, 200});
                    outer->AddChild(parent);
                }
                CDrawObj* object = kind.make(kPlace);
                parent->AddChild(object);
                screen.AddDrawObject(outer);
                ViewFrame vf(screen, 300, 200);
                ASSERT_TRUE(vf.view->IsRunning());
                const HWND view = vf.view->GetSafeHwnd();
                const HWND window = kind.window(object);
                ASSERT_TRUE(window);
                ASSERT_TRUE(::IsWindowVisible(window));
                EXPECT_EQ(WindowAtCentreOf(object, view), window);

                CDrawGroup* hidden = hideInner ? parent : outer;
                hidden->SetVisible(FALSE);
                EXPECT_FALSE(::IsWindowVisible(window));
                EXPECT_TRUE(object->IsVisible()) << "the object keeps its own setting";
                EXPECT_FALSE(object->IsVisibleInChain());
                EXPECT_EQ(WindowAtCentreOf(object, view), view) << "a press there reaches no control";

                hidden->SetVisible(TRUE);
                EXPECT_TRUE(::IsWindowVisible(window));
                EXPECT_EQ(WindowAtCentreOf(object, view), window);

                // A hidden inner group stays hidden when the outer one shows.
                if (nested && !hideInner) {
                    parent->SetVisible(FALSE);
                    outer->SetVisible(FALSE);
                    outer->SetVisible(TRUE);
                    EXPECT_FALSE(::IsWindowVisible(window));
                    parent->SetVisible(TRUE);
                    EXPECT_TRUE(::IsWindowVisible(window));
                }
            }
        }
    }
}

// A drop-down list open under an edit box closes when the box's group is
// hidden, and does not come back by itself.
TEST(GroupWindows, AnOpenDropDownListClosesWithItsGroup) {
    screentest::Running running;
    CResourceSynoptic screen;
    auto* group = new CDrawGroup(RECT{0, 0, 300, 200});
    auto* box = new CDrawEditObj(RECT{20, 20, 160, 44});
    box->HasList = true;
    box->ListData = u"Red|Green|Blue";
    group->AddChild(box);
    screen.AddDrawObject(group);
    ViewFrame vf(screen, 300, 200);
    box->ShowDropDownList(TRUE);
    ASSERT_TRUE(box->DropDown && box->DropDown->GetControl());
    const HWND list = box->DropDown->GetControl()->GetSafeHwnd();
    ASSERT_TRUE(::IsWindowVisible(list));
    group->SetVisible(FALSE);
    EXPECT_FALSE(::IsWindowVisible(list));
    EXPECT_FALSE(box->DropDown->IsVisible());
    group->SetVisible(TRUE);
    EXPECT_FALSE(::IsWindowVisible(list)) << "the operator opens it again";
}

// A screen whose variables come from a database of the test.
class VariableScreen : public CResourceSynoptic {
public:
    explicit VariableScreen(testutil::CTestDatabase& db) : m_db(db) {}
    using CResourceSynoptic::GetVariableReference;
    CDBVariableObj* GetVariableReference(const CString& name, BYTE& bit) override {
        bit = 255;
        return m_db[name.GetString()];
    }

private:
    testutil::CTestDatabase& m_db;
};

// The other roads that hide a group: a script's Visible and a visibility
// variable; both leave the list box's own setting alone.
TEST(GroupWindows, AScriptOrAVariableHidingTheGroupHidesTheWindow) {
    screentest::Running running;
    testutil::CTestDatabase db(u"<Variable><Name Type=\"8\" AreaType=\"1\">Show</Name></Variable>");
    auto set = [&](double value) {
        CComVariant v(value);
        ASSERT_TRUE(db[u"Show"]->SetValue(&v, nullptr, FALSE));
    };
    for (const bool byVariable : {false, true}) {
        SCOPED_TRACE(byVariable ? "visibility variable" : "script Visible");
        set(1);
        VariableScreen screen(db);
        auto* group = new CDrawGroup(RECT{0, 0, 300, 200});
        auto* list = new CDrawListBox(kPlace);
        list->ListData = u"Red|Green|Blue";
        group->AddChild(list);
        screen.AddDrawObject(group);
        if (byVariable) {
            group->Dynamics = new CDynamicDrawObj(group);
            group->Dynamics->Visible.enabled = true;
            group->Dynamics->Visible.Var = u"Show";
            group->Dynamics->Visible.Con = 1;  // shown while above the value
            group->Dynamics->Visible.Value = 0;
        }
        ViewFrame vf(screen, 300, 200);
        ASSERT_TRUE(list->GetControl());
        const HWND window = list->GetControl()->GetSafeHwnd();
        ASSERT_TRUE(::IsWindowVisible(window));
        auto show = [&](bool on) {
            if (byVariable) {
                set(on ? 1 : 0);
                group->OnVariableValueChanged(db[u"Show"]);
            } else {
                group->GetIDispatch(FALSE);
                ASSERT_TRUE(group->AutomationObject);
                group->AutomationObject->SetVisible(on);
            }
        };
        show(false);
        EXPECT_FALSE(group->IsVisible());
        EXPECT_TRUE(list->IsVisible());
        EXPECT_FALSE(::IsWindowVisible(window));
        show(true);
        EXPECT_TRUE(group->IsVisible());
        EXPECT_TRUE(::IsWindowVisible(window));
    }
}

}  // namespace
