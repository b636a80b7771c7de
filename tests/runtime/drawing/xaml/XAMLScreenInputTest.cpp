// The sample's "Faceplate" screen in a real view: presses, moves and
// releases posted to the view as pointer messages enter the set point
// through the numeric pad and drag the bar's thumb and the dial's needle,
// writing the sample's set point, which the numeric field shows at once.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/xaml/XAMLDrawGauge.h"
#include "runtime/drawing/xaml/XAMLDrawNumeric.h"
#include "runtime/drawing/xaml/XAMLHost.h"
#include "runtime/drawing/xaml/XAMLKinds.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/PumpUntil.h"
#include "tests/common/SampleVariables.h"
#include "tests/common/RuntimeFakes.h"
#include "tests/common/Canvas.h"
#include "tests/common/SysLogLines.h"
#include "tests/common/FileText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

namespace {

using testutil::ReadFile;

std::u16string SampleVariables(const std::set<std::string>& names) {
    return testutil::PickVariables(ReadFile(SHMI_SAMPLE_DB), names);
}

// The numeric pad: confirms the number it is given.
class Pad : public testutil::PadEntry {
public:
    Pad() { InstallOperatorEntry(this); }
    ~Pad() override { InstallOperatorEntry(nullptr); }
    BOOL AlphaNumericEntry(CString&, BOOL, BOOL, const char16_t*, UINT) override { return FALSE; }
    BOOL NumericEntry(double& value, BOOL, const char16_t*, double* maximum, double* minimum, const char16_t*,
                      BYTE) override {
        ++opened;
        if (maximum) shownMax = *maximum;
        if (minimum) shownMin = *minimum;
        value = number;
        return TRUE;
    }
    BOOL NumericEntryTyped(double& value, char16_t key, const char16_t* title, double* maximum, double* minimum,
                           const char16_t* mask, BYTE type) override {
        typed += key;
        return NumericEntry(value, FALSE, title, maximum, minimum, mask, type);
    }
    double number = 0;
    int opened = 0;
    std::u16string typed;
    double shownMin = -1, shownMax = -1;
};

bool PumpUntil(const std::function<bool()>& done) { return testutil::PumpUntil(done, 10000); }

LPARAM At(POINT p) { return MAKELPARAM(p.x, p.y); }
POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

class FaceplateView : public testing::Test {
protected:
    void SetUp() override {
        GetGlobalData().m_bRunning = true;
        CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR);
        RegisterDrawObjectKinds();
        RegisterXamlKinds();
        db = std::make_unique<testutil::CTestDatabase>(
            SampleVariables({"TankLevel", "LevelSetpoint", "PumpStartRequest"}).c_str(), testutil::FakeProject());
        project = std::make_unique<screentest::StubScreenProject>(db->db.get());
        project->openAnswer = FALSE;
        SetScreenProject(project.get());
        files = std::make_unique<screentest::ScreenFiles>("xamlfaceplate");
        files->Write("Faceplate.hmiscr", ReadFile(SHMI_SAMPLE_FACEPLATE));
        screen = std::make_unique<CResourceSynoptic>(nullptr, u"Faceplate", files->Windows("Faceplate.hmiscr"));
        ASSERT_TRUE(screen->AcquireResource(nullptr, FALSE));
        screen->SetProject(testutil::FakeProject());
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
        ctx.m_pCurrentDoc = screen.get();
        frame = new CFrameWnd;
        ASSERT_TRUE(frame->Create(nullptr, u"Faceplate", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 432), nullptr, nullptr,
                                  0, &ctx));
        view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
        frame->InitialUpdateFrame(screen.get(), TRUE);
        ASSERT_TRUE(view && view->IsRunning());
        testutil::PumpPending();
    }
    void TearDown() override {
        if (frame) frame->DestroyWindow();
        if (screen) {
            screen->StopRuntime();
            screen->ReleaseResource();
        }
        screen.reset();
        SetScreenProject(nullptr);
        project.reset();
        db.reset();
        files.reset();
        GetGlobalData().m_bRunning = false;
    }
    template <class T>
    T* Find(const char16_t* name) {
        for (CDrawObj* o : screen->GetObjects())
            if (o->Name == name) return dynamic_cast<T*>(o);
        return nullptr;
    }
    // Paints the view now, which places the bar's thumb.
    void Paint() {
        view->Invalidate();
        view->UpdateWindow();
        testutil::PumpPending();
    }

    std::unique_ptr<testutil::CTestDatabase> db;
    std::unique_ptr<screentest::StubScreenProject> project;
    std::unique_ptr<screentest::ScreenFiles> files;
    std::unique_ptr<CResourceSynoptic> screen;
    CFrameWnd* frame = nullptr;
    CSynopticView* view = nullptr;
};

}  // namespace

TEST_F(FaceplateView, PressOnTheNumericFieldEntersTheSetPoint) {
    Pad pad;
    pad.number = 70;
    CDBVariableObj* setpoint = (*db)[u"LevelSetpoint"];
    auto* field = Find<CXAMLDrawNumeric>(u"FaceplateSetpoint");
    ASSERT_TRUE(field && setpoint);
    ASSERT_TRUE(PumpUntil([&] { return field->DisplayText == CString(u"50"); })) << field->DisplayText.ToUtf8();
    const POINT p = Centre(field->DrawRect);
    view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(p));
    view->PostMessage(WM_LBUTTONUP, 0, At(p));
    EXPECT_TRUE(PumpUntil([&] { return setpoint->GetValueAsDouble() == 70.0; })) << setpoint->GetValueAsDouble();
    EXPECT_EQ(pad.opened, 1);
    // The pad offers the set point's range as Main's entry field does.
    EXPECT_EQ(pad.shownMin, 5.0);
    EXPECT_EQ(pad.shownMax, 95.0);
    EXPECT_TRUE(PumpUntil([&] { return field->DisplayText == CString(u"70"); })) << field->DisplayText.ToUtf8();
}

TEST_F(FaceplateView, DragsOfTheThumbAndTheNeedleWriteTheSetPoint) {
    CDBVariableObj* level = (*db)[u"LevelSetpoint"];
    auto* bar = Find<CXAMLDrawGauge>(u"FaceplateBar");
    auto* dial = Find<CXAMLDrawGauge>(u"FaceplateDial");
    auto* field = Find<CXAMLDrawNumeric>(u"FaceplateSetpoint");
    ASSERT_TRUE(level && bar && dial && field);
    Paint();
    ASSERT_TRUE(bar->BarVisual());
    const RECT band = bar->BarVisual()->KnobBand();
    ASSERT_LT(band.left, band.right);
    // The thumb from 50 to three quarters along its band: 72.5 on the
    // range 5 to 95.
    POINT p = Centre(bar->BarVisual()->ThumbRect());
    view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(p));
    for (int i = 1; i <= 10; ++i) {
        p.x = band.left + (band.right - band.left) * 3 * i / 40;
        view->PostMessage(WM_MOUSEMOVE, MK_LBUTTON, At(p));
    }
    view->PostMessage(WM_LBUTTONUP, 0, At(p));
    EXPECT_TRUE(PumpUntil([&] { return std::fabs(level->GetValueAsDouble() - 72.5) <= 1; }))
        << level->GetValueAsDouble();
    // The numeric field on the same variable follows the drag.
    EXPECT_TRUE(PumpUntil([&] { return field->DisplayText == level->GetValueText(); }))
        << field->DisplayText.ToUtf8() << " for " << level->GetValueText().ToUtf8();

    // Pressed on the knob, the needle goes from 72.5 back round the rim to
    // straight up, 50 on a scale from 225 over 270 degrees, in steps the
    // gauge takes.
    ASSERT_TRUE(PumpUntil([&] { return std::fabs(dial->Value - level->GetValueAsDouble()) < 1e-9; }));
    Paint();
    const POINT c = dial->Center;
    auto rim = [&](double degrees) {
        return POINT{c.x + static_cast<LONG>(std::lround(80 * std::sin(degrees * M_PI / 180))),
                     c.y - static_cast<LONG>(std::lround(80 * std::cos(degrees * M_PI / 180)))};
    };
    const double from = 225 + 270 * 0.75 - 360;  // 67.5: where 72.5 points
    view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(Centre(dial->KnobRect)));
    for (double a = from; a >= -0.01; a -= 3) view->PostMessage(WM_MOUSEMOVE, MK_LBUTTON, At(rim(a)));
    view->PostMessage(WM_MOUSEMOVE, MK_LBUTTON, At(rim(0)));
    view->PostMessage(WM_LBUTTONUP, 0, At(rim(0)));
    EXPECT_TRUE(PumpUntil([&] { return std::fabs(level->GetValueAsDouble() - 50) <= 1.5; }))
        << level->GetValueAsDouble();
}

// A press anywhere on the dial's face, not only on its knob, turns the
// needle to the pressed place and writes the value there, within the limit
// of one continuous write; a drag then goes on from it.
TEST_F(FaceplateView, APressOnTheDialFaceTurnsTheNeedleThere) {
    CDBVariableObj* level = (*db)[u"LevelSetpoint"];
    auto* dial = Find<CXAMLDrawGauge>(u"FaceplateDial");
    ASSERT_TRUE(level && dial && dial->Visual());
    Paint();
    auto setLevel = [&](double x) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = x;
        ASSERT_TRUE(level->SetValue(&v, nullptr, FALSE));
        ASSERT_TRUE(PumpUntil([&] { return std::fabs(dial->Value - x) < 1e-9; })) << dial->Value;
    };
    auto rim = [&](double degrees) {
        const POINT c = dial->Center;
        return POINT{c.x + static_cast<LONG>(std::lround(80 * std::sin(degrees * M_PI / 180))),
                     c.y - static_cast<LONG>(std::lround(80 * std::cos(degrees * M_PI / 180)))};
    };
    // Degrees of the needle's turn, 0 to 360.
    auto needle = [&] { return std::fmod(dial->Visual()->NeedleDegrees() + 720, 360); };

    // The scale runs clockwise from 225 over the top to 135 degrees, 5 to
    // 95 (3 degrees a percent); the gap at the bottom goes to the nearer
    // end. The set point holds whole percent.
    const struct {
        double from, degrees;
        int maxPercent;
        double written;
    } presses[] = {
        {50, 45, 30, 65}, {50, -45, 30, 35}, {90, 180, 30, 95},
        {10, 190, 30, 5}, {50, 135, 30, 50},  // more than 30 % of the range in one write: refused, the needle goes back
        {50, 135, 0, 95},  // no limit
    };
    for (const auto& c : presses) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " pressed at " << c.degrees << " degrees");
        setLevel(c.from);
        dial->MaxPercent = static_cast<BYTE>(c.maxPercent);
        const POINT p = rim(c.degrees);
        ASSERT_FALSE(PtInRect(&dial->KnobRect, p));
        view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(p));
        view->PostMessage(WM_LBUTTONUP, 0, At(p));
        EXPECT_TRUE(PumpUntil([&] { return !dial->IsDragging(); }));
        EXPECT_EQ(level->GetValueAsDouble(), c.written);
        EXPECT_TRUE(PumpUntil([&] { return dial->Value == c.written; })) << dial->Value;
        EXPECT_NEAR(needle(), std::fmod(225 + 3 * (c.written - 5), 360), 0.5);
    }

    // Pressed straight up, then dragged a quarter round to the right.
    dial->MaxPercent = 30;
    setLevel(50);
    view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(rim(0)));
    for (double a = 10; a <= 90; a += 10) view->PostMessage(WM_MOUSEMOVE, MK_LBUTTON, At(rim(a)));
    view->PostMessage(WM_LBUTTONUP, 0, At(rim(90)));
    EXPECT_TRUE(PumpUntil([&] { return level->GetValueAsDouble() == 80; })) << level->GetValueAsDouble();

    // Without writing at once the needle alone follows until the release.
    dial->UpdateValue = false;
    setLevel(50);
    view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(rim(45)));
    EXPECT_TRUE(PumpUntil([&] { return std::fabs(needle() - 45) < 0.5; })) << needle();
    EXPECT_EQ(level->GetValueAsDouble(), 50.0);
    view->PostMessage(WM_LBUTTONUP, 0, At(rim(45)));
    EXPECT_TRUE(PumpUntil([&] { return level->GetValueAsDouble() == 65; })) << level->GetValueAsDouble();
    EXPECT_TRUE(PumpUntil([&] { return std::fabs(needle() - 45) < 0.5; })) << needle();
}

// The operator's own mouse, on a view that fits the screen into a lower
// window: a press held on the dial's hub makes the view take the mouse and
// leaves the needle where it is (the hub has no direction; its centre used
// to read as three o'clock, and the press wrote 80); the moves out of it and
// round the rim turn the needle, and the release leaves the value it points
// to.
TEST_F(FaceplateView, TheOperatorsMouseDragsTheDialFromItsHub) {
    CDBVariableObj* level = (*db)[u"LevelSetpoint"];
    auto* dial = Find<CXAMLDrawGauge>(u"FaceplateDial");
    ASSERT_TRUE(level && dial && dial->Visual());
    frame->MoveWindow(0, 0, 800, 400);
    testutil::PumpPending();
    Paint();
    dial->MaxPercent = 0;  // any jump would be written
    auto onScreen = [&](POINT p) {
        ::ClientToScreen(view->GetSafeHwnd(), &p);
        return p;
    };
    auto rim = [&](double degrees, double radius) {
        return onScreen(
            POINT{dial->Center.x + static_cast<LONG>(std::lround(radius * std::sin(degrees * M_PI / 180))),
                  dial->Center.y - static_cast<LONG>(std::lround(radius * std::cos(degrees * M_PI / 180)))});
    };
    auto needle = [&] { return std::fmod(dial->Visual()->NeedleDegrees() + 720, 360); };
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = 50;
    ASSERT_TRUE(level->SetValue(&v, nullptr, FALSE));
    ASSERT_TRUE(PumpUntil([&] { return dial->Value == 50; })) << dial->Value;
    ASSERT_NEAR(needle(), 0, 0.5);

    // Pressed on the hub's centre, then a move to the right inside it.
    POINT p = onScreen(dial->Center);
    plat::InjectMouse(WM_LBUTTONDOWN, p.x, p.y);
    ASSERT_TRUE(PumpUntil([&] { return dial->IsDragging() && ::GetCapture() == view->GetSafeHwnd(); }));
    p = rim(90, 6);
    plat::InjectMouse(WM_MOUSEMOVE, p.x, p.y);
    testutil::PumpPending();
    EXPECT_NEAR(needle(), 0, 0.5);
    EXPECT_EQ(level->GetValueAsDouble(), 50.0);
    // Out of the hub at one o'clock, round to two. Two o'clock on the
    // window is a steeper angle on the screen, which the view squeezes
    // from 432 rows into 400: the needle follows the pointer there, and
    // the release shows the whole percent written.
    const double squeeze = 400.0 / 432;
    const double onScale = std::atan2(std::sin(M_PI / 3), std::cos(M_PI / 3) / squeeze) * 180 / M_PI;
    for (double a = 30; a <= 60; a += 10) {
        p = rim(a, 80);
        plat::InjectMouse(WM_MOUSEMOVE, p.x, p.y);
    }
    EXPECT_TRUE(PumpUntil([&] { return std::fabs(needle() - onScale) < 2; })) << needle() << " for " << onScale;
    plat::InjectMouse(WM_LBUTTONUP, p.x, p.y);
    EXPECT_TRUE(PumpUntil([&] { return !dial->IsDragging() && ::GetCapture() == nullptr; }));
    EXPECT_TRUE(PumpUntil([&] { return std::fabs(level->GetValueAsDouble() - (50 + onScale / 3)) <= 1; }))
        << level->GetValueAsDouble();
    const double written = level->GetValueAsDouble();
    EXPECT_EQ(written, std::round(written));
    const double wantNeedle = std::fmod(225 + 3 * (written - 5), 360);
    EXPECT_TRUE(PumpUntil([&] { return std::fabs(needle() - wantNeedle) < 0.5; })) << needle();

    // A press and release on the hub alone changes nothing.
    p = onScreen(dial->Center);
    plat::InjectMouse(WM_LBUTTONDOWN, p.x, p.y);
    plat::InjectMouse(WM_LBUTTONUP, p.x, p.y);
    EXPECT_TRUE(PumpUntil([&] { return !dial->IsDragging() && ::GetCapture() == nullptr; }));
    EXPECT_EQ(level->GetValueAsDouble(), written);
    EXPECT_NEAR(needle(), wantNeedle, 0.5);
}

// The keyboard alone: Tab walks the screen's objects in their order, each
// focused one shows the dotted frame of the XAML button inside its face, and
// only the focused one takes its keys: the numeric field opens its pad on
// Return, Space or a digit typed (which the pad opens with), the gauges
// step the set point with the arrows and the page keys.
TEST_F(FaceplateView, TheKeyboardWalksTheFaceplateAndTheFocusedObjectTakesTheKeys) {
    Pad pad;
    CDBVariableObj* level = (*db)[u"LevelSetpoint"];
    auto* button = Find<CDrawObj>(u"FaceplateStart");
    auto* dial = Find<CXAMLDrawGauge>(u"FaceplateDial");
    auto* field = Find<CXAMLDrawNumeric>(u"FaceplateSetpoint");
    auto* bar = Find<CXAMLDrawGauge>(u"FaceplateBar");
    ASSERT_TRUE(level && button && dial && field && bar);
    ASSERT_TRUE(PumpUntil([&] { return field->DisplayText == CString(u"50"); }));
    Paint();
    const auto key = [&](UINT vk) {
        view->PostMessage(WM_KEYDOWN, vk, 1);
        view->PostMessage(WM_KEYUP, vk, 0xC0000001);
        testutil::PumpPending();
    };
    // The pixels the focus changes in an object's face, drawn alone.
    const auto markPixels = [&](CDrawObj* object) {
        const auto draw = [&](bool focused, testgdi::Canvas& canvas) {
            canvas.Fill(0xFF808080);
            const BYTE was = object->HasFocus;
            object->HasFocus = focused ? 1 : 0;
            object->Draw(canvas.dc);
            object->HasFocus = was;
        };
        testgdi::Canvas plain(800, 480), focused(800, 480);
        draw(false, plain);
        draw(true, focused);
        std::vector<POINT> changed;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 800; ++x)
                if (plain.At(x, y) != focused.At(x, y)) changed.push_back(POINT{x, y});
        return changed;
    };
    for (CDrawObj* object : std::vector<CDrawObj*>{button, dial, field, bar}) {
        SCOPED_TRACE(object->Name.ToUtf8());
        key(VK_TAB);
        ASSERT_EQ(view->GetFocusObject(), object);
        EXPECT_TRUE(object->HasFocus);
        // The mark: on the frame 2 pixels inside the object's rectangle,
        // round all four sides, and nowhere else.
        const std::vector<POINT> mark = markPixels(object);
        RECT r = object->DrawRect;
        InflateRect(&r, -2, -2);
        int sides[4] = {};
        for (const POINT& p : mark) {
            const bool onFrame =
                ((p.x == r.left || p.x == r.right - 1 || p.x == r.right) && p.y >= r.top && p.y <= r.bottom) ||
                ((p.y == r.top || p.y == r.bottom - 1 || p.y == r.bottom) && p.x >= r.left && p.x <= r.right);
            if (object != button) EXPECT_TRUE(onFrame) << p.x << "," << p.y;
            sides[0] += p.x <= r.left + 8;
            sides[1] += p.x >= r.right - 8;
            sides[2] += p.y <= r.top + 8;
            sides[3] += p.y >= r.bottom - 8;
        }
        for (int side : sides) EXPECT_GT(side, 10) << "the focus shows on every side";
        // Keys the object does not take leave the other objects alone: the
        // numeric field opens no pad while another object has the focus.
        if (object != field) {
            key(VK_SPACE);
            key(VK_RETURN);
            key(u'7');
            EXPECT_EQ(pad.opened, 0);
        }
    }

    // Back to the field: Return, Space and a digit open its pad.
    key(VK_TAB);  // past the last: nothing focused
    EXPECT_EQ(view->GetFocusObject(), nullptr);
    // Shift+Tab walks back from nothing to the last, then before it.
    view->PostMessage(WM_KEYDOWN, VK_SHIFT, 1);
    key(VK_TAB);
    EXPECT_EQ(view->GetFocusObject(), bar);
    key(VK_TAB);
    view->PostMessage(WM_KEYUP, VK_SHIFT, 0xC0000001);
    testutil::PumpPending();
    ASSERT_EQ(view->GetFocusObject(), field) << (view->GetFocusObject() ? view->GetFocusObject()->Name.ToUtf8() : "");
    pad.number = 60;
    key(VK_RETURN);
    EXPECT_EQ(pad.opened, 1);
    EXPECT_TRUE(PumpUntil([&] { return level->GetValueAsDouble() == 60.0; })) << level->GetValueAsDouble();
    pad.number = 55;
    key(VK_SPACE);
    EXPECT_EQ(pad.opened, 2);
    pad.number = 70;
    key(u'7');
    EXPECT_EQ(pad.opened, 3);
    EXPECT_EQ(pad.typed, u"7");
    EXPECT_TRUE(PumpUntil([&] { return level->GetValueAsDouble() == 70.0; })) << level->GetValueAsDouble();
    key(VK_UP);  // not the field's: nothing
    EXPECT_EQ(pad.opened, 3);
    EXPECT_EQ(level->GetValueAsDouble(), 70.0);

    // The gauges: the range 5 to 95, a large step of 90 / 7 (7 major
    // ticks); the bar has 1 minor division, the dial 3. From 70, Up adds a
    // small step, Right takes one, Page Down takes a large one, End and Home
    // go to the set point's own ends; the set point is a whole number. The
    // needle or the thumb follow.
    struct Step {
        UINT vk;
        double barAfter, dialAfter;
    };
    const Step steps[] = {
        {VK_UP, 70 + 90.0 / 7, 70 + 90.0 / 21},
        {VK_RIGHT, 70 - 90.0 / 7, 70 - 90.0 / 21},
        {VK_NEXT, 70 - 90.0 / 7, 70 - 90.0 / 7},
        {VK_END, 95, 95},
        {VK_HOME, 5, 5},
    };
    for (CXAMLDrawGauge* gauge : {bar, dial}) {
        SCOPED_TRACE(gauge->Name.ToUtf8());
        view->SetFocusObject(gauge);
        for (const Step& step : steps) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_R8;
            v.dblVal = 70;
            ASSERT_TRUE(level->SetValue(&v, nullptr, FALSE));
            ASSERT_TRUE(PumpUntil([&] { return std::fabs(gauge->Value - 70) < 1e-9; })) << gauge->Value;
            key(step.vk);
            const double want = std::round(gauge == bar ? step.barAfter : step.dialAfter);
            EXPECT_TRUE(PumpUntil([&] { return level->GetValueAsDouble() == want && gauge->Value == want; }))
                << step.vk << ": " << level->GetValueAsDouble() << " and " << gauge->Value << " for " << want;
        }
    }
    EXPECT_EQ(pad.opened, 3);
}
