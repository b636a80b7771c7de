// The XAML button and text on screens: their faces in each state, the
// states they show, shared faces, and the conversions to and from the
// classic kinds.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DynamicDrawObj.h"
#include "runtime/drawing/xaml/XAMLDrawButton.h"
#include "runtime/drawing/xaml/XAMLDrawText.h"
#include "runtime/drawing/xaml/XAMLHost.h"
#include "runtime/drawing/xaml/XAMLKinds.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class XamlObjects : public testing::Test {
protected:
    // Templates and kinds are process-wide settings, made once before any test builds an object,
    // by name or directly.
    static void SetUpTestSuite() {
        CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR);
        RegisterXamlKinds();
    }
};

// Gives an object a fixed font, so its picture does not hang on the default one. A negative
// lfHeight asks GDI for character height rather than cell height. At most 31 characters are
// copied, so the last of the zeroed 32 ends the name.
void Face(CDrawObj& o, const char16_t* face, int height) {
    LOGFONTW font{};
    font.lfHeight = -height;
    for (int i = 0; face[i] && i < 31; ++i) font.lfFaceName[i] = face[i];
    o.SetLogFont(font);
}

}  // namespace

TEST_F(XamlObjects, RegistryMakesTheKindsByName) {
    std::unique_ptr<CDrawObj> b(CreateDrawObjectByName(u"XAMLDrawButton", DRAW_KIND_SCREEN));
    std::unique_ptr<CDrawObj> t(CreateDrawObjectByName(u"XAMLDrawText", DRAW_KIND_SCREEN));
    ASSERT_TRUE(dynamic_cast<CXAMLDrawButton*>(b.get()));
    ASSERT_TRUE(dynamic_cast<CXAMLDrawText*>(t.get()));
    EXPECT_TRUE(b->IsXAMLObject());
    // The registry also works in reverse, from the runtime class to the name.
    EXPECT_EQ(GetDrawObjectTypeName(RUNTIME_CLASS(CXAMLDrawButton), DRAW_KIND_SCREEN), CString(u"XAMLDrawButton"));
    // Object lists show each kind with its own image.
    const struct {
        const char16_t* type;
        int image;
    } images[] = {{u"XAMLDrawButton", 153}, {u"XAMLDrawGauge", 154}, {u"XAMLDrawText", 155}, {u"XAMLDrawNumeric", 156}};
    for (const auto& c : images) {
        std::unique_ptr<CDrawObj> o(CreateDrawObjectByName(c.type, DRAW_KIND_SCREEN));
        ASSERT_TRUE(o) << CString(c.type).ToUtf8();
        CString name, typeText;
        EXPECT_EQ(o->GetObjectInfo(name, typeText, FALSE), c.image) << CString(c.type).ToUtf8();
    }
}

TEST_F(XamlObjects, ButtonShowsTheVariantOfItsState) {
    // With kind 23 a tristate button maps Checked 0, 1, 2 to variants 1, 0, 2, so the middle
    // position is variant 0. With kind 1 the same mechanic gives 1 for Checked 1. Without a
    // tristate mechanic it is 1 for pressed, 2 for latched and 0 otherwise.
    const struct {
        int mechanic, kind, checked;
        bool pressed;
        int variant;
    } cases[] = {
        {CDrawButton::mechTristateHor, 23, 0, false, 1},
        {CDrawButton::mechTristateHor, 23, 1, false, 0},
        {CDrawButton::mechTristateVer, 23, 2, false, 2},
        {CDrawButton::mechTristateHor, 1, 1, false, 1},
        {-1, 1, 1, true, 1},  // pressed wins over latched
        {-1, 1, 1, false, 2},
        {-1, 1, 0, false, 0},
    };
    for (auto& c : cases) {
        // The variant comes from the fields alone, so the button needs neither layout nor drawing
        // here.
        CXAMLDrawButton b(RECT{0, 0, 100, 40});
        b.MechanicStyle = c.mechanic;
        b.PushStyleEx2 = static_cast<BYTE>(c.kind);
        b.Checked = static_cast<BYTE>(c.checked);
        b.Pressed = c.pressed;
        EXPECT_EQ(b.ShownVariant(), c.variant) << c.mechanic << "/" << c.kind << "/" << c.checked;
    }
}

TEST_F(XamlObjects, ButtonAndTextFacesMatchTheirGoldenPictures) {
    struct Case {
        const char* name;
        // A function rather than an object, so each one is built only when its turn comes; the
        // loop takes ownership of the pointer returned.
        std::function<CDrawObj*()> make;
    };
    const Case cases[] = {
        {"xaml_button_normal",
         [] {
             auto* b = new CXAMLDrawButton(RECT{10, 10, 130, 50});
             b->Text = u"Start";
             b->Brush.lbColor = 0xFF30A030;
             return b;
         }},
        {"xaml_button_pressed",
         [] {
             auto* b = new CXAMLDrawButton(RECT{10, 10, 130, 50});
             b->Text = u"Start";
             b->Brush.lbColor = 0xFF30A030;
             b->Pressed = 1;
             return b;
         }},
        {"xaml_button_latched_gradient",
         [] {
             auto* b = new CXAMLDrawButton(RECT{10, 10, 130, 50});
             b->Text = u"Pump";
             b->PushStyleEx2 = 2;
             b->Brush.lbColor = 0xFFE0E0E0;
             // XAML kinds keep COLORREF byte order under an opaque top byte: 0xFF806020 is red
             // 0x20, green 0x60, blue 0x80.
             b->ExtFillGradColor = 0xFF806020;
             b->ExtFillGrad = 4;
             b->Checked = 1;
             return b;
         }},
        {"xaml_text_fill",
         [] {
             auto* t = new CXAMLDrawText(RECT{10, 10, 130, 50});
             t->Text = u"Level";
             t->Brush.lbColor = 0xFFF0F0F0;
             t->ExtFillBrush.lbColor = 0xFFC08040;
             // Direction 3 fills from the bottom, so the lower 40 % of the box takes the fill
             // colour.
             t->ExtFillValue = 40;
             t->ExtFill = 3;
             t->BorderThickness = 2;
             return t;
         }},
    };
    for (const Case& c : cases) {
        testgdi::Canvas canvas(140, 60);
        canvas.Fill(0xFFFFFF);
        std::unique_ptr<CDrawObj> o(c.make());
        // The font goes in before position and layout are computed, and both are computed before
        // drawing.
        Face(*o, u"DejaVu Sans", 12);
        o->RecalcPosition(nullptr, FALSE);
        o->RecalcLayout(TRUE);
        o->Draw(canvas.dc);
        EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, std::string("drawing/") + c.name), "") << c.name;
    }
}

TEST_F(XamlObjects, EqualButtonsShareAFaceUntilOneIsRecoloured) {
    // Both boxes measure 100 by 40 and differ only in place and, further down, in text. Neither
    // may keep the buttons from sharing a face.
    CXAMLDrawButton a(RECT{0, 0, 100, 40}), b(RECT{0, 50, 100, 90});
    for (CXAMLDrawButton* x : {&a, &b}) {
        x->Brush.lbColor = 0xFF2040C0;
        x->RecalcPosition(nullptr, FALSE);
    }
    a.Text = u"One";
    b.Text = u"Two";
    testgdi::Canvas canvas(100, 100);
    a.Draw(canvas.dc);
    b.Draw(canvas.dc);
    // The visuals are dereferenced from here on, so a missing one has to end the test.
    ASSERT_TRUE(a.Visual(0) && b.Visual(0));
    EXPECT_EQ(SharedVisualInstance(*a.Visual(0)), SharedVisualInstance(*b.Visual(0)));
    // Recolouring must give b a face of its own instead of changing the shared one, which would
    // recolour a as well; the last check reads a's colour for that.
    b.SetBrushColor(0xFF00C000);
    EXPECT_NE(SharedVisualInstance(*a.Visual(0)), SharedVisualInstance(*b.Visual(0)));
    EXPECT_EQ(a.Visual(0)->GetState().backColour, 0xFF2040C0u);
}

TEST_F(XamlObjects, ClassicButtonToXamlAndBackKeepsItsSettings) {
    // The classic push style and the XAML kind are different numberings, and each pair has to hold
    // in both directions.
    const struct { int classicStyle, kind; } cases[] = {{14, 1}, {21, 2}, {4, 3}, {6, 4}, {2, 36}};
    for (auto& c : cases) {
        CDrawButton classic(RECT{5, 6, 105, 46});
        classic.PushStyleEx2 = static_cast<BYTE>(c.classicStyle);
        classic.Text = u"Valve";
        // Classic colours have a zero top byte, XAML colours 0xFF for opaque: 0x123456 becomes
        // 0xFF123456 and loses the top byte again on the way back.
        classic.Brush.lbColor = 0x123456;
        classic.Pen.lopnColor = 0x0000FF;
        // The gradient colour takes part in the way back: with this one kind 1 returns to style
        // 14, while with yellow it gives 13, as checked after the loop.
        classic.ExtFillGradColor = 0x00AA00;
        classic.Commands.AddTail(CString(u"Open"));
        std::unique_ptr<CDrawObj> x(classic.ConvertToXAML(nullptr));
        auto* xb = dynamic_cast<CXAMLDrawButton*>(x.get());
        ASSERT_TRUE(xb) << c.classicStyle;
        EXPECT_EQ(xb->PushStyleEx2, c.kind);
        EXPECT_EQ(xb->Brush.lbColor, 0xFF123456u);
        EXPECT_EQ(xb->Pen.lopnColor, 0xFF0000FFu);
        std::unique_ptr<CDrawObj> back(xb->ConvertFromXAML(nullptr));
        auto* cb = dynamic_cast<CDrawButton*>(back.get());
        ASSERT_TRUE(cb);
        // A cast to CDrawButton also succeeds for classes derived from it, so this second cast is
        // what rules out a XAML button.
        EXPECT_FALSE(dynamic_cast<CXAMLDrawButton*>(back.get()));
        EXPECT_EQ(cb->PushStyleEx2, c.classicStyle);
        EXPECT_EQ(cb->Text, CString(u"Valve"));
        EXPECT_EQ(cb->Brush.lbColor, 0x123456u);
        EXPECT_EQ(cb->Pen.lopnColor, 0x0000FFu);
        EXPECT_EQ(cb->ExtFillGradColor, 0x00AA00u);
        EXPECT_EQ(cb->Commands.GetCount(), 1);
        EXPECT_EQ(cb->LogicalRect.right, 105);
    }
    // Kinds 1, 2 and 4 with one of the four gradient colours take its style.
    EXPECT_EQ(CXAMLDrawButton::ClassicStyleOf(1, 0xFF000000 | RGB(255, 255, 0)), 13);
    // Yellow is passed without the opaque byte here and with it in the call above; both match, so
    // the lookup does not depend on the top byte.
    EXPECT_EQ(CXAMLDrawButton::ClassicStyleOf(2, RGB(255, 255, 0)), 5);
    EXPECT_EQ(CXAMLDrawButton::ClassicStyleOf(4, RGB(2, 134, 175)), 21);
    // -1 says that a kind has no classic style. ConvertToClassic answers null for such a button,
    // so callers have to check its result.
    EXPECT_EQ(CXAMLDrawButton::ClassicStyleOf(5, 0), -1);
    CXAMLDrawButton noClassic(RECT{0, 0, 10, 10});
    noClassic.PushStyleEx2 = 33;
    EXPECT_EQ(noClassic.ConvertToClassic(nullptr), nullptr);
}

TEST_F(XamlObjects, TextTakesTahomaAndScalesItsFontWithItsWidth) {
    CXAMLDrawText t(RECT{0, 0, 100, 30});
    t.Text = u"Tank";
    t.RecalcPosition(nullptr, FALSE);
    t.RecalcLayout(TRUE);
    ASSERT_TRUE(t.Visual());
    // A reference into the visual's own state. No font was set on the object, so these are the
    // defaults it hands over.
    const XAMLObjectState& s = t.Visual()->GetState();
    EXPECT_EQ(std::u16string(s.fontFace), u"Tahoma");
    EXPECT_EQ(s.fontSize, 11);
    EXPECT_EQ(s.fontWeight, 400);
    // Only the width doubles, from 100 to 200, and the text element's font doubles with it, from
    // 11 to 22.
    t.LogicalRect = RECT{0, 0, 200, 30};
    t.RecalcPosition(nullptr, FALSE);
    t.RecalcLayout(TRUE);
    auto* v = dynamic_cast<CXAMLObject*>(t.Visual());
    ASSERT_TRUE(v && v->Root());
    plat::xaml::Element* text = v->Root()->FindName("Text");
    ASSERT_TRUE(text);
    EXPECT_DOUBLE_EQ(text->fontSize, 22);
    testgdi::Canvas before(200, 30), after(200, 30);
    before.Fill(0xFFFFFF);
    after.Fill(0xFFFFFF);
    t.Draw(before.dc);
    // Rotation must not alter the picture of this kind: the two canvases are compared byte by
    // byte, at four bytes a pixel.
    t.SetTextRotation(90);
    t.Draw(after.dc);
    EXPECT_EQ(std::memcmp(before.bits, after.bits, 200 * 30 * 4), 0);
    // The filling animation's level reaches the visual.
    t.ExtFill = 3;
    t.ExtFillValue = 60;
    // The two fields above were written directly, so the visual learns of them only through this
    // call. The offset setters further down pass their values on themselves.
    t.OnExtFillChanged(TRUE);
    EXPECT_EQ(t.Visual()->GetState().fillLevel, 60);
    EXPECT_EQ(t.Visual()->GetState().fillDirection, 3);
    // So do the text margins.
    t.SetXOffset(7);
    t.SetYOffset(4);
    EXPECT_EQ(t.Visual()->GetState().textMarginLeft, 7);
    EXPECT_EQ(t.Visual()->GetState().textMarginTop, 4);
    // The element found earlier is read again, so the margin has to arrive at that same element of
    // the existing tree.
    EXPECT_EQ(text->margin.left, 7);
    EXPECT_EQ(text->margin.top, 4);
    t.Dynamics = new CDynamicDrawObj(&t);
    t.Dynamics->FC.list.emplace_back(true);
    // Half transparent on purpose: the classic kind has no alpha, so the conversion drops the
    // 0x80, leaving 0x0000C000, and switches UseAlpha off.
    t.Dynamics->FC.list[0].Color = 0x8000C000;
    std::unique_ptr<CDrawObj> classic(t.ConvertToClassic(nullptr));
    auto* r = dynamic_cast<CDrawRect*>(classic.get());
    // The classic counterpart of a XAML text is a rectangle that carries text.
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->Dynamics && r->Dynamics->FC.list.size() == 1);
    EXPECT_EQ(r->Dynamics->FC.list[0].Color, 0x0000C000u);
    EXPECT_FALSE(r->Dynamics->FC.list[0].UseAlpha);
    EXPECT_EQ(r->Text, CString(u"Tank"));
    EXPECT_EQ(r->Brush.lbColor & 0xFF000000u, 0u);
}

#include "runtime/drawing/xaml/XAMLDrawGauge.h"

// The filling animation as the operator sees it: the level's share of the
// box in the fill colour, from the side its direction names, over the
// box's own background; the rest of the box keeps the background.
TEST_F(XamlObjects, TextFillLevelIsDrawnInItsColourFromItsSide) {
    // Canvas.Rgb answers in red, green, blue order, the reverse of the brush colours below:
    // 0x0078D7 here is 0xD77800 there. The grey reads the same both ways.
    const uint32_t blue = 0x0078D7, white = 0xFAFAFA;
    // In a box of 100 by 100 the level is also a pixel count: 60 % from the bottom fills y from 40
    // down, so 50, 80 is filled and 50, 20 is not. A point at -1 is skipped.
    const struct {
        const char* name;
        int direction, level;
        // a point that is filled and one that is not (none for 0 % or 100 %)
        POINT filled, plain;
    } cases[] = {
        {"bottom up, 60 %", 3, 60, {50, 80}, {50, 20}},     {"top down, 25 %", 4, 25, {50, 10}, {50, 60}},
        {"left to right, 30 %", 1, 30, {20, 50}, {60, 50}}, {"right to left, 50 %", 2, 50, {80, 50}, {20, 50}},
        {"bottom up, 100 %", 3, 100, {50, 10}, {-1, -1}},   {"bottom up, 0 %", 3, 0, {-1, -1}, {50, 90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CXAMLDrawText t(RECT{0, 0, 100, 100});
        t.Brush.lbColor = 0xFF000000u | 0xFAFAFA;
        t.ExtFillBrush.lbColor = 0xFF000000u | 0xD77800;  // COLORREF of argb(255,0,120,215)
        t.ExtFill = static_cast<BYTE>(c.direction);
        t.RecalcPosition(nullptr, FALSE);
        t.RecalcLayout(TRUE);
        t.SetFillLevel(c.level);
        testgdi::Canvas canvas(100, 100);
        // Black is neither of the expected colours, so a spot left undrawn fails whichever check
        // reads it.
        canvas.Fill(0x000000);
        t.Draw(canvas.dc);
        if (c.filled.x >= 0) {
            EXPECT_EQ(canvas.Rgb(c.filled.x, c.filled.y), blue);
        }
        if (c.plain.x >= 0) {
            EXPECT_EQ(canvas.Rgb(c.plain.x, c.plain.y), white);
        }
    }
}

TEST_F(XamlObjects, NewGaugeHasFixedZoneColoursAndFollowsItsValue) {
    std::unique_ptr<CDrawObj> o(CreateDrawObjectByName(u"XAMLDrawGauge", DRAW_KIND_SCREEN));
    auto* g = dynamic_cast<CXAMLDrawGauge*>(o.get());
    ASSERT_TRUE(g);
    // In COLORREF order with an opaque top byte, the first three are green, yellow and red. Both
    // arrays are indexed up to kZones, so a further zone needs an entry in each.
    const COLORREF colours[] = {0xFF00FF00, 0xFF00FFFF, 0xFF0000FF, 0xFF808080, 0xFFC0C0C0};
    const int ends[] = {70, 90, 100, 0, 0};
    for (int i = 0; i < CDrawGaugeObj::kZones; ++i) {
        EXPECT_EQ(g->Zones[i].Color, colours[i]) << i;
        EXPECT_EQ(g->Zones[i].End, ends[i]) << i;
        EXPECT_EQ(g->Zones[i].Shown, 0) << i;
    }
    CXAMLDrawGauge second;
    EXPECT_EQ(second.Zones[3].Color, g->Zones[3].Color);  // the same defaults every time

    g->LogicalRect = RECT{0, 0, 200, 200};
    g->RecalcPosition(nullptr, FALSE);
    g->RecalcLayout(TRUE);
    ASSERT_TRUE(g->Visual());
    // The default range is 0 to 100 over 270 degrees from 225. Whole units count, so 0.5 stays at
    // 225 and 1.5 moves one unit to 227.7; 250 stops at the end. Angles are not folded here: 495
    // is 135 plus a full turn.
    for (auto [value, angle] : {std::pair{0.0, 225.0}, {50.0, 360.0}, {0.5, 225.0}, {1.5, 227.7}, {250.0, 495.0}}) {
        g->Value = value;
        // Value is a plain field, so the needle moves only once this is called.
        g->UpdateIndicatorPosition();
        EXPECT_NEAR(g->Visual()->NeedleDegrees(), angle, 1e-3) << value;
    }
    testgdi::Canvas canvas(200, 200);
    canvas.Fill(0xFFFFFF);
    g->Draw(canvas.dc);
    EXPECT_NE(canvas.Rgb(100, 100), 0xFFFFFFu);  // the knob
}

TEST_F(XamlObjects, ClassicGaugeToXamlAndBackKeepsItsSettings) {
    CDrawGaugeObj classic(RECT{10, 10, 210, 210});
    // The style is chosen explicitly, as the XAML gauge it is turned into is a dial.
    classic.GaugeStyle = CDrawGaugeObj::dial;
    classic.MajorDiv = 7;
    classic.MinValue = -20;
    classic.MaxValue = 80;
    classic.Units = u"bar";
    classic.Colors[CDrawGaugeObj::colNeedleBk] = 0x0000FF;
    classic.Zones[1].Color = 0x00C0C0;
    classic.Zones[1].Start = 60;
    classic.Zones[1].End = 85;
    classic.Zones[1].Shown = 1;
    classic.ExtFillGradColor = 0x00A000;
    // A colour animation: its colours turn opaque and back.
    classic.Dynamics = new CDynamicDrawObj(&classic);
    // Both the colour and the blink colour of an animation step have to gain the opaque byte, and
    // UseAlpha has to go on with them; the way back undoes all three.
    classic.Dynamics->BG.list.emplace_back();
    classic.Dynamics->BG.list[0].Color = 0x0000FF;
    classic.Dynamics->BG.list[0].BlinkColor = 0x00FF00;
    std::unique_ptr<CDrawObj> x(classic.ConvertToXAML(nullptr));
    auto* xg = dynamic_cast<CXAMLDrawGauge*>(x.get());
    ASSERT_TRUE(xg);
    EXPECT_EQ(xg->ExtFillGradColor, 0xFF00A000u);
    ASSERT_TRUE(xg->Dynamics && xg->Dynamics->BG.list.size() == 1);
    EXPECT_EQ(xg->Dynamics->BG.list[0].Color, 0xFF0000FFu);
    EXPECT_EQ(xg->Dynamics->BG.list[0].BlinkColor, 0xFF00FF00u);
    EXPECT_TRUE(xg->Dynamics->BG.list[0].UseAlpha);
    // The test never sets a knob style: the XAML gauge has 15, and the classic gauge made from it
    // has 8.
    EXPECT_EQ(xg->KnobStyle, 15);
    EXPECT_EQ(xg->Colors[CDrawGaugeObj::colNeedleBk], 0xFF0000FFu);
    EXPECT_EQ(xg->Zones[1].Color, 0xFF00C0C0u);
    std::unique_ptr<CDrawObj> back(xg->ConvertFromXAML(nullptr));
    auto* cg = dynamic_cast<CDrawGaugeObj*>(back.get());
    ASSERT_TRUE(cg);
    EXPECT_FALSE(dynamic_cast<CXAMLDrawGauge*>(back.get()));
    EXPECT_EQ(cg->MajorDiv, 7);
    EXPECT_EQ(cg->MinValue, -20);
    EXPECT_EQ(cg->MaxValue, 80);
    EXPECT_EQ(cg->Units, CString(u"bar"));
    EXPECT_EQ(cg->Colors[CDrawGaugeObj::colNeedleBk], 0x0000FFu);
    // This colour was left alone in the classic gauge and must return as plain 0, with no opaque
    // byte left in it.
    EXPECT_EQ(cg->Colors[CDrawGaugeObj::colScale], 0u);
    EXPECT_EQ(cg->Zones[1].Color, 0x00C0C0u);
    EXPECT_EQ(cg->Zones[1].Start, 60);
    EXPECT_EQ(cg->Zones[1].Shown, 1);
    EXPECT_EQ(cg->KnobStyle, 8);
    EXPECT_EQ(cg->ExtFillGradColor, 0x00A000u);
    ASSERT_TRUE(cg->Dynamics && cg->Dynamics->BG.list.size() == 1);
    EXPECT_EQ(cg->Dynamics->BG.list[0].Color, 0x0000FFu);
    EXPECT_EQ(cg->Dynamics->BG.list[0].BlinkColor, 0x00FF00u);
    EXPECT_FALSE(cg->Dynamics->BG.list[0].UseAlpha);
}

#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/shapes/DrawRect.h"

// A group converts its members that have a counterpart and keeps the
// others, a nested group included, each in its member's place; converted
// back it holds the classic kinds again. The group converted stays as it is.
TEST_F(XamlObjects, AGroupConvertsItsMembersBothWays) {
    // The children are allocated with new, handed to the group and not deleted by this test.
    CDrawGroup group(RECT{0, 0, 300, 200});
    group.GroupID = u"Pump set";
    auto* button = new CDrawButton(RECT{5, 5, 105, 45});
    button->PushStyleEx2 = 14;
    button->Text = u"Start";
    auto* gauge = new CDrawGaugeObj(RECT{110, 5, 210, 105});
    gauge->GaugeStyle = CDrawGaugeObj::dial;
    gauge->MaxValue = 80;
    auto* frame = new CDrawRect(RECT{0, 150, 300, 200});
    auto* inner = new CDrawGroup(RECT{220, 110, 300, 150});
    auto* innerButton = new CDrawButton(RECT{0, 0, 80, 40});
    // The inner button uses another style than the outer one, and its place is given from 0, 0
    // rather than in the outer group's range.
    innerButton->PushStyleEx2 = 21;
    innerButton->Text = u"Stop";
    inner->AddChild(innerButton);
    // The order of adding is the order that the class lists below expect. The explicit element
    // type is needed because the four pointers differ in type.
    for (CDrawObj* o : std::initializer_list<CDrawObj*>{button, gauge, frame, inner}) group.AddChild(o);

    // Lists the class names of a group's children in order, each followed by a space, and checks
    // on the way that every child points back to this group. GetNext returns the current child and
    // moves p on, to null after the last.
    auto kinds = [](CDrawGroup& g) {
        std::string list;
        for (POSITION p = g.Children.GetHeadPosition(); p;) {
            CDrawObj* o = g.Children.GetNext(p);
            EXPECT_EQ(o->Parent, &g);
            list += std::string(o->GetRuntimeClass()->m_lpszClassName) + " ";
        }
        return list;
    };
    std::unique_ptr<CDrawObj> x(group.ConvertToXAML(nullptr));
    auto* xg = dynamic_cast<CDrawGroup*>(x.get());
    ASSERT_TRUE(xg);
    EXPECT_EQ(kinds(*xg), "CXAMLDrawButton CXAMLDrawGauge CDrawRect CDrawGroup ");
    // Run on the source after converting: its children must keep both their classes and their
    // parent, so none may have been moved into the new group.
    EXPECT_EQ(kinds(group), "CDrawButton CDrawGaugeObj CDrawRect CDrawGroup ");
    EXPECT_EQ(xg->GroupID, CString(u"Pump set"));
    EXPECT_EQ(xg->OriginalRect.right, 300);
    auto* xbutton = dynamic_cast<CXAMLDrawButton*>(xg->Children.GetHead());
    ASSERT_TRUE(xbutton);
    EXPECT_EQ(xbutton->Text, CString(u"Start"));
    EXPECT_EQ(xbutton->LogicalRect.right, 105);
    auto* xinner = dynamic_cast<CDrawGroup*>(xg->Children.GetTail());
    // The nested group has to be a new object; with the same pointer in both groups, its child
    // could not be classic in one and XAML in the other.
    ASSERT_TRUE(xinner && xinner != inner);
    EXPECT_EQ(kinds(*xinner), "CXAMLDrawButton ");

    std::unique_ptr<CDrawObj> back(xg->ConvertFromXAML(nullptr));
    auto* cg = dynamic_cast<CDrawGroup*>(back.get());
    ASSERT_TRUE(cg);
    EXPECT_EQ(kinds(*cg), "CDrawButton CDrawGaugeObj CDrawRect CDrawGroup ");
    auto* cbutton = dynamic_cast<CDrawButton*>(cg->Children.GetHead());
    ASSERT_TRUE(cbutton);
    // The push style has been through the XAML numbering and back, from 14 to kind 1 to 14, this
    // time as a member of a group.
    EXPECT_EQ(cbutton->PushStyleEx2, 14);
    EXPECT_EQ(cbutton->Text, CString(u"Start"));
    auto* cgauge = dynamic_cast<CDrawGaugeObj*>(cg->Children.GetAt(cg->Children.FindIndex(1)));
    // FindIndex counts from zero, so 1 is the gauge, the second child added.
    ASSERT_TRUE(cgauge);
    EXPECT_EQ(cgauge->MaxValue, 80);
    // The nested group is reached through the outer conversion alone, so this shows that the way
    // back descends into it too.
    EXPECT_EQ(kinds(*dynamic_cast<CDrawGroup*>(cg->Children.GetTail())), "CDrawButton ");
}
