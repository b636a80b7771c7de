// The XAML gauges on screens: the bar faces, and the thumb and the needle
// dragged with the pointer writing the gauge's variable.
#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLDrawGauge.h"
#include "runtime/drawing/xaml/XAMLHost.h"
#include "runtime/drawing/xaml/XAMLKinds.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/runtime/drawing/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace controltest;

namespace {

class XamlBar : public ControlTest {
protected:
    static void SetUpTestSuite() {
        CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR);
        RegisterXamlKinds();
    }
};

struct BarCase {
    const char* name;
    BYTE style, kind;
    RECT rect;
    POINT to;  // where the thumb is dragged
    double written;
};

const BarCase kBars[] = {
    {"xaml_gauge_horizontal", CDrawGaugeObj::horizontal, 30, RECT{10, 10, 310, 130}, POINT{0, 0}, 0},
    {"xaml_gauge_vertical", CDrawGaugeObj::vertical, 31, RECT{10, 10, 130, 310}, POINT{0, 0}, 0},
};

std::unique_ptr<CXAMLDrawGauge> MakeBar(const BarCase& c, IDrawScreen* screen) {
    auto g = std::make_unique<CXAMLDrawGauge>(c.rect);
    g->SetScreen(screen);
    g->GaugeStyle = c.style;
    g->KnobStyle = c.kind;
    g->ShowSlider = true;
    g->ShowBar = true;
    g->ShowScale = true;
    g->MajorDiv = 6;
    g->MinorDiv = 1;
    g->LabelEvery = 1;
    g->Zones[0].Shown = g->Zones[1].Shown = g->Zones[2].Shown = 1;
    g->Brush.lbColor = 0xFFF4F4F4;
    g->Colors[CDrawGaugeObj::colBarFill] = 0xFF2080E0;  // COLORREF order: orange
    g->Colors[CDrawGaugeObj::colBarBk] = 0xFFE0E0E0;
    g->Colors[CDrawGaugeObj::colScale] = 0xFF202020;
    g->Value = 40;
    g->RecalcPosition(nullptr, FALSE);
    g->RecalcLayout(TRUE);
    g->RecalcLayout(TRUE);  // the second pass scales the labels
    return g;
}

}  // namespace

TEST_F(XamlBar, FacesMatchTheirGoldenPictures) {
    for (const BarCase& c : kBars) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CXAMLDrawGauge> g = MakeBar(c, &screen);
        ASSERT_TRUE(g->BarVisual());
        EXPECT_NEAR(g->BarVisual()->FillPercent(), 40, 1e-9);
        testgdi::Canvas canvas(c.rect.right + 10, c.rect.bottom + 10);
        canvas.Fill(0xFFFFFF);
        g->Draw(canvas.dc);
        EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, std::string("drawing/") + c.name), "");
    }
}

TEST_F(XamlBar, ThumbDraggedWithThePointerWritesTheVariable) {
    for (const BarCase& c : kBars) {
        SCOPED_TRACE(c.name);
        CDBVariableObj* v = AddVariable(u"Level", enum_VAR_TYPE_DOUBLE);
        Write(v, 40);
        std::unique_ptr<CXAMLDrawGauge> g = MakeBar(c, &screen);
        g->Variable = u"Level";
        g->StartRuntime(TRUE);
        testgdi::Canvas canvas(c.rect.right + 10, c.rect.bottom + 10);
        g->Draw(canvas.dc);  // places the thumb
        const RECT band = g->BarVisual()->KnobBand();
        ASSERT_LT(band.left, band.right);
        const RECT t = g->BarVisual()->ThumbRect();
        const POINT from{(t.left + t.right) / 2, (t.top + t.bottom) / 2};
        // A point a fraction along the band; beyond its end.
        const bool vert = c.kind == 31;
        auto along = [&](double f) {
            return vert ? POINT{from.x, band.bottom - static_cast<LONG>((band.bottom - band.top) * f)}
                        : POINT{band.left + static_cast<LONG>((band.right - band.left) * f), from.y};
        };
        const POINT to = along(0.75);
        const POINT beyond = vert ? POINT{from.x, band.top - 40} : POINT{band.right + 40, from.y};
        ASSERT_TRUE(g->OnLButtonDown(MK_LBUTTON, from));
        // One write may change at most 30 % of the range: a jump from 40 to
        // 75 is refused and the thumb stays; in steps the thumb follows.
        g->OnMouseMove(MK_LBUTTON, to);
        EXPECT_EQ(Read(v), 40);
        EXPECT_EQ(g->Value, 40);
        g->OnMouseMove(MK_LBUTTON, along(0.6));
        g->OnMouseMove(MK_LBUTTON, to);
        EXPECT_NEAR(Read(v), 75, 1.0);
        g->OnMouseMove(MK_LBUTTON, beyond);
        g->OnLButtonUp(0, beyond);
        EXPECT_EQ(Read(v), 100);
        EXPECT_EQ(g->Value, 100);
        // Given up half way, a drag leaves the thumb at the value and later
        // moves drag nothing.
        g->OnLButtonDown(MK_LBUTTON, [&] {
            g->Draw(canvas.dc);
            const RECT t2 = g->BarVisual()->ThumbRect();
            return POINT{(t2.left + t2.right) / 2, (t2.top + t2.bottom) / 2};
        }());
        g->OnMouseMove(MK_LBUTTON, along(0.8));
        EXPECT_NEAR(Read(v), 80, 1.0);
        g->OnCancelMode();
        g->OnMouseMove(MK_LBUTTON, along(0.6));
        EXPECT_NEAR(Read(v), 80, 1.0);
        // A press beside the thumb drags nothing.
        Write(v, 10);
        g->OnLButtonDown(MK_LBUTTON, POINT{c.rect.left + 2, c.rect.top + 2});
        g->OnMouseMove(MK_LBUTTON, to);
        g->OnLButtonUp(0, to);
        EXPECT_EQ(Read(v), 10);
        g->StopRuntime();
        g.reset();
        for (auto& [name, var] : screen.variables) delete var;
        screen.variables.clear();
    }
}

// The slider's thumb stands where the value belongs along its range, also
// inverted, and is the press area; a horizontal bar without scale and bar
// widens its knob band's margins by half before it lays the slider out.
TEST_F(XamlBar, TheThumbIsThePressAreaAtTheValueAndTheBareBarWidensItsBand) {
    for (const BarCase& c : kBars) {
        for (bool inverted : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inverted ? " inverted" : ""));
            std::unique_ptr<CXAMLDrawGauge> g = MakeBar(c, &screen);
            g->InvertScale = inverted;
            g->RecalcLayout(TRUE);
            const RECT t = g->ThumbRect(), r = g->RangeRect();
            ASSERT_LT(t.left, t.right);
            ASSERT_LT(t.top, t.bottom);
            const bool vert = c.kind == 31;
            const double f = inverted ? 0.6 : 0.4;  // 40 of 0 to 100
            if (vert)
                EXPECT_NEAR((t.top + t.bottom) / 2.0, r.bottom - f * (r.bottom - r.top), 1.0);
            else
                EXPECT_NEAR((t.left + t.right) / 2.0, r.left + f * (r.right - r.left), 1.0);
            const RECT drawn = g->BarVisual()->ThumbRect();
            EXPECT_TRUE(EqualRect(&t, &drawn)) << "the knob is drawn where it is pressed";
            // A press beside the thumb, on the range, is no drag.
            const POINT beside =
                vert ? POINT{(t.left + t.right) / 2, r.top + 1} : POINT{r.right - 1, (t.top + t.bottom) / 2};
            g->OnLButtonDown(MK_LBUTTON, beside);
            g->OnLButtonUp(0, beside);
            EXPECT_EQ(g->Value, 40);
        }
    }
    std::unique_ptr<CXAMLDrawGauge> bare = MakeBar(kBars[0], &screen);
    bare->ShowScale = false;
    bare->ShowBar = false;
    bare->RecalcLayout(TRUE);
    // A new size lays the face out again with the band's own margins.
    const RECT d = bare->DrawRect;
    bare->Visual()->SetSize(d.right - d.left, d.bottom - d.top, 0);
    double top = 0, left = 0, bottom = 0, right = 0;
    bare->Visual()->GetElementMargins("Knob", top, left, bottom, right);
    bare->RecalcLayout(TRUE);
    double top2 = 0, left2 = 0, bottom2 = 0, right2 = 0;
    bare->Visual()->GetElementMargins("Knob", top2, left2, bottom2, right2);
    EXPECT_DOUBLE_EQ(left2, 1.5 * left);
    EXPECT_DOUBLE_EQ(right2, 1.5 * right);
    EXPECT_DOUBLE_EQ(top2, top);
    EXPECT_EQ(bare->RangeRect().left - d.left, static_cast<LONG>(std::trunc(left2 + 0.5)));
}

TEST_F(XamlBar, NeedleDraggedWithThePointerWritesTheVariable) {
    CDBVariableObj* v = AddVariable(u"Level", enum_VAR_TYPE_DOUBLE);
    Write(v, 0);
    auto g = std::make_unique<CXAMLDrawGauge>(RECT{0, 0, 200, 200});
    g->SetScreen(&screen);
    g->GaugeStyle = CDrawGaugeObj::dial;
    g->ShowSlider = true;
    g->Variable = u"Level";
    g->RecalcPosition(nullptr, FALSE);
    g->RecalcLayout(TRUE);
    g->StartRuntime(TRUE);
    testgdi::Canvas canvas(200, 200);
    g->Draw(canvas.dc);
    const RECT k = g->KnobRect;
    ASSERT_TRUE(g->OnLButtonDown(MK_LBUTTON, POINT{(k.left + k.right) / 2, (k.top + k.bottom) / 2}));
    // Round the rim in small steps (a jump too far is refused) to straight
    // right of the centre: 90 degrees on a scale from 225 over 270.
    const POINT c = g->Center;
    POINT p{};
    for (double a = 225; a <= 450.01; a += 3) {
        p = POINT{c.x + static_cast<LONG>(std::lround(80 * std::sin(a * M_PI / 180))),
                  c.y - static_cast<LONG>(std::lround(80 * std::cos(a * M_PI / 180)))};
        g->OnMouseMove(MK_LBUTTON, p);
    }
    g->OnLButtonUp(0, p);
    EXPECT_NEAR(Read(v), 100.0 * 225 / 270, 1.5);
    EXPECT_NEAR(g->Visual()->NeedleDegrees(), 90 + 360, 2.0);
    g->StopRuntime();
}

#include "runtime/drawing/controls/GaugeCmdTargets.h"

// The automation's setters on XAML gauges: the ones with a look reach the
// visual, the others are ignored.
TEST_F(XamlBar, AutomationReachesTheVisual) {
    for (const BarCase& c : kBars) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CXAMLDrawGauge> g = MakeBar(c, &screen);
        auto* t = new CGaugeCmdTarget(g.get());
        testgdi::Canvas canvas(c.rect.right + 10, c.rect.bottom + 10);
        t->SetScaleColor(0x0000C0);
        t->SetScaleMajorDiv(3);
        t->SetBarFillColor(0x00FF00);
        t->SetKnobColor(0x808000);
        t->SetGeneralGap(9);  // no look on a XAML gauge
        t->SetBarVisible(FALSE);
        t->SetSliderVisible(FALSE);
        g->SetGradientColor(0xFF0000FF);
        g->SetGradient(4);
        g->Draw(canvas.dc);
        const XAMLObjectState& s = g->BarVisual()->GetState();
        EXPECT_EQ(s.scaleColour, 0x0000C0u);
        EXPECT_EQ(s.majorDivisions, 3);
        EXPECT_EQ(s.barFillColour, 0xFF00FF00u);
        EXPECT_EQ(g->Colors[CDrawGaugeObj::colKnob], 0xFF808000u);
        EXPECT_EQ(g->Gap, 5);
        EXPECT_EQ(s.showBar, 0);
        EXPECT_EQ(s.showSlider, 0);
        EXPECT_EQ(s.gradientColour, 0xFF0000FFu);
        EXPECT_EQ(s.gradientStyle, 4);
        EXPECT_EQ(g->BarVisual()->Root()->FindName("Bar")->visibility, plat::xaml::Visibility::Collapsed);
        EXPECT_TRUE(g->BarVisual()->Root()->FindName("Label2"));
        EXPECT_FALSE(g->BarVisual()->Root()->FindName("Label3"));
        t->InternalRelease();
    }
}

namespace {

// Records what a running object asks the views to repaint.
class RepaintScreen : public VariableScreen {
public:
    void UpdateAllViews(int hint, CObject* what) override {
        VariableScreen::UpdateAllViews(hint, what);
        if (hint == DRAW_HINT_RECT) areas.push_back(static_cast<CSynopticUpdater*>(what)->Rect);
        if (hint == DRAW_HINT_OBJECT) areas.push_back(static_cast<CDrawObj*>(what)->GetBoundingRect());
    }
    bool Covers(const RECT& r) const {
        for (const RECT& a : areas) {
            RECT both{};
            UnionRect(&both, &a, &r);
            if (EqualRect(&both, &a)) return true;
        }
        return false;
    }
    std::vector<RECT> areas;
};

}  // namespace

// A new value moves the thumb: the area repainted holds where it was and
// where it goes, so no old thumb stays beside the new one.
TEST_F(XamlBar, NewValueRepaintsTheOldAndTheNewThumb) {
    for (const BarCase& c : kBars) {
        SCOPED_TRACE(c.name);
        RepaintScreen views;
        views.variables = screen.variables;
        CDBVariableObj* v = AddVariable(u"Level", enum_VAR_TYPE_DOUBLE);
        views.variables[u"Level"] = v;
        Write(v, 10);
        std::unique_ptr<CXAMLDrawGauge> g = MakeBar(c, &views);
        g->Variable = u"Level";
        g->StartRuntime(TRUE);
        testgdi::Canvas canvas(c.rect.right + 10, c.rect.bottom + 10);
        g->Draw(canvas.dc);
        const RECT before = g->BarVisual()->ThumbRect();
        views.areas.clear();
        Write(v, 80);
        g->OnVariableValueChanged(v);
        for (CDrawObj* o : views.TakeQueue()) o->ProcessPendingChanges();
        g->Draw(canvas.dc);
        const RECT after = g->BarVisual()->ThumbRect();
        ASSERT_FALSE(EqualRect(&before, &after));
        ASSERT_FALSE(views.areas.empty());
        EXPECT_TRUE(views.Covers(before));
        EXPECT_TRUE(views.Covers(after));
        g->StopRuntime();
        g.reset();
        for (auto& [name, var] : screen.variables) delete var;
        screen.variables.clear();
    }
}

// "GaugeType" turns a dial into a bar and back: new visuals of the style's
// kind, with the flags of that kind and the scale kept.
TEST_F(XamlBar, StyleChangeReplacesTheVisuals) {
    auto g = std::make_unique<CXAMLDrawGauge>(RECT{0, 0, 300, 120});
    g->SetScreen(&screen);
    g->GaugeStyle = CDrawGaugeObj::dial;
    g->MajorDiv = 6;
    g->ShowBar = true;
    g->RecalcPosition(nullptr, FALSE);
    g->RecalcLayout(TRUE);
    ASSERT_EQ(g->Visual()->GetState().kind, 15);
    auto* t = new CGaugeCmdTarget(g.get());
    const struct {
        SHORT style;
        int kind;
        bool bar, shadow;
    } steps[] = {{CDrawGaugeObj::horizontal, 30, true, false},
                 {CDrawGaugeObj::vertical, 31, true, true},
                 {CDrawGaugeObj::dial, 15, false, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.style);
        t->SetGaugeType(s.style);
        EXPECT_EQ(g->KnobStyle, s.kind);
        ASSERT_TRUE(g->Visual());
        EXPECT_EQ(g->Visual()->GetState().kind, s.kind);
        EXPECT_EQ(g->BarVisual() != nullptr, s.bar);
        EXPECT_EQ(g->Visual()->GetState().majorDivisions, 6);
        EXPECT_TRUE(g->ShowSlider);
        EXPECT_FALSE(g->ShowBar);
        EXPECT_EQ(g->NeedleShadow, s.shadow);
        testgdi::Canvas canvas(310, 130);
        g->Draw(canvas.dc);
    }
    t->InternalRelease();
}

// Range variables move the dial's whole scale: the labels show the new
// range and the needle stands where the value belongs in it; a true
// boolean counts 1 and a text that is no number keeps the range.
TEST_F(XamlBar, RangeVariablesMoveTheScaleAndTheNeedle) {
    CDBVariableObj* v = AddVariable(u"Level", enum_VAR_TYPE_DOUBLE);
    CDBVariableObj* lo = AddVariable(u"Low", enum_VAR_TYPE_BIT);
    CDBVariableObj* hi = AddVariable(u"High", enum_VAR_TYPE_STRING);
    Write(v, 25);
    WriteText(hi, u"100");
    auto g = std::make_unique<CXAMLDrawGauge>(RECT{0, 0, 200, 200});
    g->SetScreen(&screen);
    g->ShowScale = true;
    g->MajorDiv = 6;
    g->Variable = u"Level";
    g->MinVar = u"Low";
    g->MaxVar = u"High";
    g->RecalcPosition(nullptr, FALSE);
    g->RecalcLayout(TRUE);
    g->StartRuntime(TRUE);
    Tick();
    auto label = [&](int i) {
        auto* e = g->Visual()->Root()->FindName("Label" + std::to_string(i));
        return e ? e->text : std::string("?");
    };
    auto needle = [&] { return std::fmod(g->Visual()->NeedleDegrees() + 720, 360); };
    // 0 to 100 over 270 degrees from 225: 25 points at 292.5.
    EXPECT_NEAR(needle(), 292.5, 0.01);
    WriteText(hi, u"50");
    g->OnVariableValueChanged(hi);
    Tick();
    EXPECT_EQ(g->MaxValue, 50);
    EXPECT_EQ(label(5), "50");
    EXPECT_NEAR(needle(), 0, 0.01);  // half way
    Write(lo, 1);
    g->OnVariableValueChanged(lo);
    Tick();
    EXPECT_EQ(g->MinValue, 1);
    EXPECT_EQ(label(0), "1");
    EXPECT_NEAR(needle(), 225 + 270 * 24.0 / 49, 0.01);
    WriteText(hi, u"high");
    g->OnVariableValueChanged(hi);
    Tick();
    EXPECT_EQ(g->MaxValue, 50);
    EXPECT_EQ(label(5), "50");
    // The layout keeps the range the variables gave.
    g->RecalcLayout(TRUE);
    EXPECT_EQ(label(5), "50");
    g->StopRuntime();

    // Without a scale the needle follows the range too.
    auto bare = std::make_unique<CXAMLDrawGauge>(RECT{0, 0, 200, 200});
    bare->SetScreen(&screen);
    bare->ShowScale = false;
    bare->Variable = u"Level";
    bare->MaxVar = u"High";
    WriteText(hi, u"100");
    bare->RecalcPosition(nullptr, FALSE);
    bare->RecalcLayout(TRUE);
    bare->StartRuntime(TRUE);
    Tick();
    WriteText(hi, u"50");
    bare->OnVariableValueChanged(hi);
    Tick();
    EXPECT_NEAR(std::fmod(bare->Visual()->NeedleDegrees() + 720, 360), 0, 0.01);
    bare->StopRuntime();
}

// Bound to an integer variable, a mask with decimals reads the stored
// number in tenths: the labels of 0 to 1000 show 0.0 to 100.0, as on the
// plain gauge.
TEST_F(XamlBar, IntegerVariableScalesTheLabelsByTheMask) {
    AddVariable(u"Level", enum_VAR_TYPE_WORD);
    auto g = std::make_unique<CXAMLDrawGauge>(RECT{0, 0, 200, 200});
    g->SetScreen(&screen);
    g->ShowScale = true;
    g->MajorDiv = 6;
    g->MaxValue = 1000;
    g->ScaleFormat = u"xxx.x";
    g->Variable = u"Level";
    g->RecalcPosition(nullptr, FALSE);
    g->RecalcLayout(TRUE);
    g->StartRuntime(TRUE);
    testgdi::Canvas canvas(200, 200);
    g->Draw(canvas.dc);
    auto* last = g->Visual()->Root()->FindName("Label5");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text, "100.0");
    EXPECT_EQ(g->FormatScaleValue(1000), CString(u"100.0"));
    g->StopRuntime();
}
