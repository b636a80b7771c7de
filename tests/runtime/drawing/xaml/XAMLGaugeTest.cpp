// The dial gauge visual: its scale, labels, warning arcs and needle.
#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLGauge.h"
#include "runtime/drawing/xaml/XAMLHost.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using plat::xaml::Element;

namespace {

class XamlGauge : public testing::Test {
protected:
    // The host is one shared instance, so the folder is set once, before the first gauge of the
    // suite looks for its template.
    static void SetUpTestSuite() { CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR); }
};

// The default dial sweeps 270 degrees clockwise, from 225 through 0 at the top to 135, for values
// 0 to 100; one unit is 2.7 degrees. Fields not set here stay zero, so the zones are hidden and
// the scale is not inverted.
XAMLObjectState Dial(int start = 225, int end = 135, int majors = 5) {
    XAMLObjectState s{};
    s.kind = 15;
    s.width = s.height = 200;
    s.alpha = 255;
    s.backColour = 0xFFF8F8F8;
    s.startAngle = start;
    s.endAngle = end;
    s.majorDivisions = majors;
    s.minorDivisions = 0;
    s.minimum = 0;
    s.maximum = 100;
    s.labelStep = 1;
    s.showScale = 1;
    s.showNeedle = 1;
    s.scaleColour = 0xFF000000;
    s.needleColour = 0xFF0000FF;
    SetStateText(s.numberFormat, u"x");
    return s;
}

// Folds an angle into 0 up to but not including 360. The inner fmod keeps the sign, so 360 is
// added before the second one: -90 becomes 270, and 495 becomes 135.
double Norm(double a) { return std::fmod(std::fmod(a, 360) + 360, 360); }

}  // namespace

TEST_F(XamlGauge, MajorTicksAndLabelsFollowTheSweep) {
    CXAMLGaugeObject g(nullptr);
    g.Initialize(Dial());
    Element* ticks = g.Root()->FindName("TickLayout");
    ASSERT_TRUE(ticks);
    ASSERT_EQ(ticks->children.size(), 5u);
    // Five major ticks leave four intervals of 270 / 4 = 67.5 degrees and 25 units; the third tick
    // lands on 360, which is 0 here.
    const double gauge[] = {225, 292.5, 0, 67.5, 135};
    const char* labels[] = {"0", "25", "50", "75", "100"};
    for (int i = 0; i < 5; ++i) {
        // A tick's render angle runs 90 degrees ahead of the gauge angle, so 90 comes off before
        // comparing.
        EXPECT_NEAR(Norm(ticks->children[i]->renderTransform->angle - 90), gauge[i], 1e-9) << i;
        Element* l = g.Root()->FindName("Label" + std::to_string(i));
        ASSERT_TRUE(l) << i;
        EXPECT_EQ(l->text, labels[i]);
    }
    // Label step 2: labels at 0, 2 and 4 only.
    XAMLObjectState s = Dial();
    s.labelStep = 2;
    CXAMLGaugeObject g2(nullptr);
    g2.Initialize(s);
    EXPECT_TRUE(g2.Root()->FindName("Label2"));
    EXPECT_FALSE(g2.Root()->FindName("Label1"));
}

TEST_F(XamlGauge, WarningArcsTakeTheLargeArcFlagOfTheirSweep) {
    XAMLObjectState s = Dial();
    // Each zone is start, end, shown and colour. The first spans 70 % of 270 degrees, 189, which
    // is more than a half circle; the second spans 54. The third is not shown and must add no
    // child, hence two arcs.
    s.zones[0] = {0, 70, 1, 0xFF00FF00};
    s.zones[1] = {70, 90, 1, 0xFF00FFFF};
    s.zones[2] = {90, 100, 0, 0xFF0000FF};
    CXAMLGaugeObject g(nullptr);
    g.Initialize(s);
    Element* warnings = g.Root()->FindName("Warnings");
    ASSERT_TRUE(warnings);
    ASSERT_EQ(warnings->children.size(), 2u);
    // In XAML path data an arc's radii are followed by rotation, large arc flag and sweep flag, so
    // the middle digit is the one under test: 1 for 189 degrees, 0 for 54.
    EXPECT_NE(warnings->children[0]->data.find(" 1 1 1 "), std::string::npos) << warnings->children[0]->data;
    EXPECT_NE(warnings->children[1]->data.find(" 1 0 1 "), std::string::npos) << warnings->children[1]->data;
    plat::xaml::PathGeometry geo;
    EXPECT_TRUE(plat::xaml::ParsePathData(warnings->children[0]->data, geo));
}

// The needle steps in whole value units from the minimum.
TEST_F(XamlGauge, NeedleMovesInWholeUnitsAndStaysInTheRange) {
    // The offset from the minimum is cut to whole units before it is turned into an angle: 57.9
    // counts as 57, giving 225 + 153.9. Inverted, 12.5 in 10 to 20 is two units of ten, taken back
    // from the end: 135 - 54 = 81. An empty or reversed range leaves the needle at the start
    // angle.
    const struct {
        double min, max, value;
        bool inverted;
        double angle;
    } cases[] = {
        {0, 100, 57.9, false, 225 + 0.57 * 270},
        {10, 20, 12.5, true, 135 - 0.2 * 270},
        {0, 100, 0, true, 135},
        {0, 100, 100, false, 135},
        {0, 1, 0.5, false, 225},
        {0, 1, 1, false, 135},
        {0, 100, 150, false, 135},
        {0, 100, -5, false, 225},
        {50, 50, 60, false, 225},
        {80, 20, 50, false, 225},
    };
    for (auto& c : cases) {
        XAMLObjectState s = Dial();
        s.minimum = c.min;
        s.maximum = c.max;
        s.inverted = c.inverted;
        CXAMLGaugeObject g(nullptr);
        g.Initialize(s);
        g.SetValue(c.value, true);
        // Both sides are folded because a needle past the top may be given as more than 360
        // degrees, such as 495 for 135.
        EXPECT_NEAR(Norm(g.NeedleDegrees()), Norm(c.angle), 1e-3) << c.min << ".." << c.max << " at " << c.value;
    }
}

TEST_F(XamlGauge, ScalesThatCannotBeDividedShowAFaceWithoutTicks) {
    // One major tick leaves no interval to divide by, and an equal or reversed range has no span.
    // The first element names the tuple type that the braced ones after it take.
    for (auto [majors, min, max] : {std::tuple{1, 0.0, 100.0}, {0, 0.0, 100.0}, {5, 10.0, 10.0}, {5, 10.0, 0.0}}) {
        XAMLObjectState s = Dial(225, 135, majors);
        s.minimum = min;
        s.maximum = max;
        CXAMLGaugeObject g(nullptr);
        g.Initialize(s);
        EXPECT_TRUE(g.Root()->FindName("TickLayout")->children.empty()) << majors << " " << min << ".." << max;
        // The same range is applied once more through the setter, so that path has to cope with it
        // too before the face is drawn.
        g.SetLabelFormat(min, max, u"x.x", 0, 0);
        testgdi::Canvas canvas(200, 200);
        g.Draw(canvas.dc);
        // Black counts as undrawn here, since this canvas is not filled beforehand; the point lies
        // near the top of the face.
        EXPECT_NE(canvas.Rgb(100, 20), 0u);
    }
}

TEST_F(XamlGauge, HiddenScaleStoresNoFontOrFormat) {
    XAMLObjectState s = Dial();
    s.showScale = 0;
    SetStateText(s.units, u"mm");
    CXAMLGaugeObject g(nullptr);
    g.Initialize(s);
    EXPECT_TRUE(g.Root()->FindName("TickLayout")->children.empty());
    EXPECT_EQ(g.Root()->FindName("EngUnit")->visibility, plat::xaml::Visibility::Collapsed);
    // With the scale hidden, both setters leave the state as it was: the font size stays 0, and
    // the maximum stays 100 although 50 is passed.
    g.SetScaleFont(u"Arial", 20, false, 700, true);
    EXPECT_EQ(g.GetState().scaleFontSize, 0);
    g.SetLabelFormat(0, 50, u"x.x", 0, 0);
    EXPECT_EQ(g.GetState().maximum, 100);
}

TEST_F(XamlGauge, DialMatchesItsGoldenPicture) {
    // Six major ticks make five intervals of 20 units, 54 degrees each.
    XAMLObjectState s = Dial(225, 135, 6);
    s.minorDivisions = 3;
    s.zones[0] = {0, 70, 1, 0xFF00C000};
    s.zones[1] = {70, 90, 1, 0xFF00D0FF};
    s.zones[2] = {90, 100, 1, 0xFF0000E0};
    s.scaleFontSize = 12;
    SetStateText(s.scaleFontFace, u"DejaVu Sans");
    SetStateText(s.units, u"%");
    s.knobColour = 0xFF606060;
    s.showNeedleShadow = 1;
    CXAMLGaugeObject g(nullptr);
    g.Initialize(s);
    g.SetValue(63, true);
    // The format is set after the value, so the picture also covers relabelling a gauge whose
    // needle has already moved.
    g.SetLabelFormat(0, 100, u"x", 0, 0);
    testgdi::Canvas canvas(200, 200);
    canvas.Fill(0xFFFFFF);
    g.Draw(canvas.dc);
    EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, "drawing/xaml_gauge_dial"), "");
}

// A turned needle is drawn over the kept face: the picture is that of a dial
// drawn afresh at the new value, also after a change under the needle.
TEST_F(XamlGauge, ATurnedNeedleDrawsAsADialDrawnAfresh) {
    XAMLObjectState s = Dial(225, 135, 6);
    s.zones[0] = {70, 100, 1, 0xFF0000E0};
    s.showNeedleShadow = 1;
    s.knobColour = 0xFF606060;
    // Returns all the pixels, so two pictures compare with ==. The white fill gives both the same
    // ground where the dial draws nothing.
    auto picture = [](CXAMLGaugeObject& g) {
        testgdi::Canvas canvas(200, 200);
        canvas.Fill(0xFFFFFF);
        g.Draw(canvas.dc);
        std::vector<uint32_t> px(200 * 200);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) px[size_t(y) * 200 + x] = canvas.At(x, y);
        return px;
    };
    CXAMLGaugeObject turned(nullptr);
    turned.Initialize(s);
    turned.SetValue(10, true);
    // Drawn once before the first step, so that the gauge already has a face to keep when its
    // needle turns.
    picture(turned);
    struct Step {
        double value;
        uint32_t back;  // 0: unchanged
    } steps[] = {{63, 0}, {100, 0}, {0, 0}, {37, 0xFFE0FFE0}, {81, 0}, {250, 0}};
    for (const Step& step : steps) {
        if (step.back) {
            const auto before = picture(turned);
            turned.SetBackColor(step.back, 0);
            EXPECT_FALSE(picture(turned) == before) << "a new face colour shows";
            // The fresh dials are built from this state, so it has to follow the new colour or
            // this and all later steps would differ.
            s.backColour = step.back;
        }
        turned.SetValue(step.value, false);
        CXAMLGaugeObject fresh(nullptr);
        fresh.Initialize(s);
        fresh.SetValue(step.value, true);
        EXPECT_TRUE(picture(turned) == picture(fresh)) << "at " << step.value;
    }
}
