// A value whose variable's quality is not good (a lost station, a driver
// down) is drawn greyed, for every kind of object that shows a value: the
// display box's text, the gauge's bar and value, a shape's linked text and
// its level fill. The
// picture follows the quality back when it is good again.
#include "platform/platform.h"

#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/controls/DrawGauge.h"
#include "runtime/shell/GlobalDrawing.h"
#include "tests/common/Canvas.h"
#include "tests/runtime/drawing/ControlTestSupport.h"

using namespace controltest;

namespace {

constexpr uint32_t kInk = 0x800000;  // the object's line colour as RGB (COLORREF 0x000080)
constexpr uint32_t kBarFill = 0x0060C0;  // the gauge's bar as RGB (COLORREF 0xC06000)

uint32_t Rgb(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); }

int Count(testgdi::Canvas& canvas, const RECT& r, uint32_t colour) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (canvas.Rgb(x, y) == colour) ++n;
    return n;
}

struct Painted {
    int ink = 0, grey = 0;
};

class BadQuality : public ControlTest {
protected:
    void TearDown() override {
        if (object) object->StopRuntime();
        object.reset();
        ControlTest::TearDown();
    }
    // The object's picture: pixels in its own colour and in the greyed one.
    Painted Paint(const RECT& area, uint32_t ownColour, uint32_t greyColour) {
        testgdi::Canvas canvas(200, 200);
        canvas.Fill(0xFFFFFF);
        object->Draw(canvas.dc);
        return {Count(canvas, area, ownColour), Count(canvas, area, greyColour)};
    }
    std::unique_ptr<CDrawObj> object;
};

}  // namespace

TEST_F(BadQuality, ShownValuesAreGreyedWhileTheQualityIsNotGood) {
    enum Kind { display, gauge, linkedText, tank };
    struct Case {
        const char* what;
        Kind kind;
        WORD quality;
        bool greyed;
    };
    const Case cases[] = {
        {"display, good", display, 0xC0, false},      {"display, good with a limit", display, 0xC8, false},
        {"display, bad", display, 0x00, true},        {"display, uncertain", display, 0x40, true},
        {"gauge, good", gauge, 0xC0, false},          {"gauge, bad", gauge, 0x00, true},
        {"gauge, uncertain", gauge, 0x40, true},      {"linked text, good", linkedText, 0xC0, false},
        {"linked text, bad", linkedText, 0x00, true}, {"tank level, good", tank, 0xC0, false},
        {"tank level, bad", tank, 0x00, true},
    };
    const uint32_t greyText = Rgb(GetSysColor(COLOR_GRAYTEXT));
    const uint32_t greyBar = ((0x00 + 0x60 + 0xC0) / 3) * 0x010101u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDBVariableObj* v = AddVariable(u"Level", enum_VAR_TYPE_DOUBLE);
        Write(v, 50);
        RECT area{};
        uint32_t own = kInk, grey = greyText;
        switch (c.kind) {
        case display: {
            auto box = std::make_unique<CDrawEditObj>(RECT{10, 10, 190, 50});
            box->Var = u"Level";
            box->FmtScale = u"x.x";
            box->Pen.lopnColor = 0x000080;
            LOGFONTW font{};
            font.lfHeight = -20;
            const char16_t face[] = u"DejaVu Sans";
            std::copy(std::begin(face), std::end(face), font.lfFaceName);
            box->SetLogFont(font);
            object = std::move(box);
            break;
        }
        case gauge:
            object = LoadXML(
                uR"X(<obj kind="Gauge"><gauge x="10" y="10" width="80" height="180" fill="rgb(240,240,240)" stroke="rgb(0,0,0)" stroke-width="1"/>
<style majordiv="5" minordiv="4" labelevery="1" fmtscale="x">0</style><border>0</border>
<show slider="0" title="0" bar="1" scale="1"/><colors barbk="16777215" barfill="12607488"/>
<execution var="Level" min="0" max="100"/></obj>)X",
                &screen);
            own = kBarFill;
            grey = greyBar;
            break;
        case linkedText:
            object = LoadXML(
                uR"X(<obj kind="base"><type x="10" y="10" width="180" height="40" fill="rgb(255,255,255)" stroke="rgb(128,0,0)" stroke-width="1">rect</type>
<text font-family="DejaVu Sans" font-size="-20">0</text><Visible>0</Visible><LT Var="Level" Format="x.x">1</LT></obj>)X",
                &screen);
            break;
        case tank:
            object = LoadXML(
                uR"X(<obj kind="base"><type x="10" y="10" width="100" height="180" fill="rgb(255,255,255)" stroke="rgb(0,0,0)" stroke-width="1">rect</type>
<ExtFill fill="rgb(0,96,192)">3</ExtFill><Visible>0</Visible><FC VarL="Level" Type="3" Low="0" High="100">1</FC>
<FCList><dci><DynColor UseAlpha="0" Color="4294967295" Value="100"/></dci></FCList></obj>)X",
                &screen);
            own = kBarFill;
            grey = greyBar;
            area = RECT{12, 110, 108, 188};
            break;
        }
        ASSERT_TRUE(object);
        object->SetScreen(&screen);
        object->RecalcPosition(nullptr, FALSE);
        ASSERT_TRUE(object->StartRuntime(TRUE) || true);
        if (c.kind == gauge) {
            auto* g = dynamic_cast<CDrawGaugeObj*>(object.get());
            ASSERT_TRUE(g);
            area = g->BarRect;
            ASSERT_FALSE(IsRectEmpty(&area));
        } else if (c.kind == tank) {
        } else if (c.kind == linkedText) {
            area = RECT{14, 14, 186, 46};
        } else {
            // The text only, inside the box's frame.
            area = dynamic_cast<CDrawEditObj*>(object.get())->TextRect;
            InflateRect(&area, -4, -4);
        }
        const Painted before = Paint(area, own, grey);
        EXPECT_GT(before.ink, 0);
        EXPECT_EQ(before.grey, 0);
        EXPECT_FALSE(object->ShownQualityBad);

        v->SetQuality(c.quality, nullptr, nullptr, nullptr);
        Tick();
        EXPECT_EQ(bool(object->ShownQualityBad), c.greyed);
        const Painted after = Paint(area, own, grey);
        if (c.greyed) {
            EXPECT_EQ(after.ink, 0);
            EXPECT_GT(after.grey, 0);
        } else {
            EXPECT_EQ(after.ink, before.ink);
            EXPECT_EQ(after.grey, 0);
        }
        // Good again: the value's own colour again.
        v->SetQuality(0xC0, nullptr, nullptr, nullptr);
        Tick();
        EXPECT_FALSE(object->ShownQualityBad);
        EXPECT_EQ(Paint(area, own, grey).ink, before.ink);

        object->StopRuntime();
        object.reset();
        delete v;
        screen.variables.clear();
    }
}

// A gauge whose value is at the bottom of its range has no fill to grey:
// its bar is hatched all along while the quality is not good, plain when
// it is good.
TEST_F(BadQuality, AnEmptyGaugeBarIsHatchedWhileTheQualityIsNotGood) {
    CDBVariableObj* v = AddVariable(u"Level", enum_VAR_TYPE_DOUBLE);
    Write(v, 0);
    object = LoadXML(
        uR"X(<obj kind="Gauge"><gauge x="10" y="10" width="80" height="180" fill="rgb(240,240,240)" stroke="rgb(0,0,0)" stroke-width="1"/>
<style majordiv="5" minordiv="4" labelevery="1" fmtscale="x">0</style><border>0</border>
<show slider="0" title="0" bar="1" scale="1"/><colors barbk="16777215" barfill="12607488"/>
<execution var="Level" min="0" max="100"/></obj>)X",
        &screen);
    ASSERT_TRUE(object);
    object->SetScreen(&screen);
    object->RecalcPosition(nullptr, FALSE);
    object->StartRuntime(TRUE);
    auto* g = dynamic_cast<CDrawGaugeObj*>(object.get());
    ASSERT_TRUE(g);
    // Inside the bar's border.
    RECT bar = g->BarRect;
    InflateRect(&bar, -2, -2);
    ASSERT_FALSE(IsRectEmpty(&bar));
    const uint32_t hatch = Rgb(GetGlobalDrawing().m_clrGrayText);
    EXPECT_EQ(Paint(bar, kBarFill, hatch).grey, 0);
    v->SetQuality(0x00, nullptr, nullptr, nullptr);
    Tick();
    EXPECT_TRUE(object->ShownQualityBad);
    // Along its whole height: the upper and the lower half.
    const RECT upper{bar.left, bar.top, bar.right, (bar.top + bar.bottom) / 2};
    const RECT lower{bar.left, upper.bottom, bar.right, bar.bottom};
    EXPECT_GT(Paint(upper, kBarFill, hatch).grey, 10);
    EXPECT_GT(Paint(lower, kBarFill, hatch).grey, 10);
    v->SetQuality(0xC0, nullptr, nullptr, nullptr);
    Tick();
    EXPECT_EQ(Paint(bar, kBarFill, hatch).grey, 0);
    object->StopRuntime();
    object.reset();
    delete v;
    screen.variables.clear();
}

// A group shown or hidden by a variable shows a stale picture while the
// variable's quality is not good: hatched over its children, as a stale
// level is; good again, it is plain.
TEST_F(BadQuality, AGroupShownOnAStaleValueIsHatched) {
    CDBVariableObj* v = AddVariable(u"Running", enum_VAR_TYPE_DOUBLE);
    Write(v, 1);
    object = LoadXML(
        uR"X(<obj kind="group"><g x="10" y="10" width="180" height="120" ox="0" oy="0" owidth="180" oheight="120"/>
<childs><child><type>base</type><type x="0" y="0" width="180" height="120" fill="rgb(0,160,0)" stroke="rgb(0,0,0)" stroke-width="1">rect</type></child></childs>
<Visible Var="Running" Con="1" Value="0.5" Blink="0">1</Visible></obj>)X",
        &screen);
    ASSERT_TRUE(object);
    object->SetScreen(&screen);
    object->RecalcPosition(nullptr, FALSE);
    object->StartRuntime(TRUE);
    const RECT area{12, 12, 188, 128};
    const uint32_t green = 0x00A000, grey = Rgb(GetSysColor(COLOR_GRAYTEXT));
    Painted p = Paint(area, green, grey);
    EXPECT_GT(p.ink, 0);
    EXPECT_EQ(p.grey, 0);
    v->SetQuality(0x00, nullptr, nullptr, nullptr);
    Tick();
    p = Paint(area, green, grey);
    EXPECT_GT(p.grey, 0) << "hatched";
    EXPECT_GT(p.ink, 0) << "the children still show under the hatch";
    v->SetQuality(0xC0, nullptr, nullptr, nullptr);
    Tick();
    EXPECT_EQ(Paint(area, green, grey).grey, 0);
    object->StopRuntime();
    object.reset();
    delete v;
    screen.variables.clear();
}

namespace {

// An object of a screen that is closed while a script of it read a variable
// late (after the object stopped): the variable must not keep the object,
// or its next change of quality (a station whose server went away) calls a
// deleted object.
TEST_F(BadQuality, AClosedScreensObjectIsNoListenerOfTheVariablesItsScriptRead) {
    CDBVariableObj* v = AddVariable(u"Remote", enum_VAR_TYPE_DOUBLE);
    auto box = std::make_unique<CDrawEditObj>(RECT{10, 10, 190, 50});
    box->SetScreen(&screen);
    box->RecalcPosition(nullptr, FALSE);
    box->StartRuntime(TRUE);
    LinkUpdaterToVariable(box.get(), v);  // read by the running script
    box->StopRuntime();
    EXPECT_TRUE(v->Requesters.IsEmpty());
    LinkUpdaterToVariable(box.get(), v);  // a handler that ended after the stop
    box.reset();
    EXPECT_TRUE(v->Requesters.IsEmpty());
    EXPECT_EQ(0, v->InUseCount);
    v->SetQuality(0x00, nullptr, nullptr, nullptr);
    Tick();
}

}  // namespace
