// Gauges: their XML and binary forms, pictures of the three looks, the dial
// geometry, a scale that cannot be divided, and the slider writing its
// variable through drags and keys as the variable database allows.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/controls/DrawGauge.h"
#include "runtime/drawing/controls/ControlPictures.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RecordServices.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kDegree = 0.017453292519943295;

struct World {
    bool loggedOn = false;
    DWORD userMask = 0;
    bool passwordMng = false;
};
World g_world;
alignas(8) char g_databaseTag[8];
alignas(8) char g_projectTag[8];

CDBVariableDoc* Database() { return reinterpret_cast<CDBVariableDoc*>(g_databaseTag); }

class LogPage : public IOutputWindow {
public:
    void AddPageLine(UINT, const CString& text, int) override { lines.push_back(text); }
    std::vector<CString> lines;
};

// A screen that knows a few variables by name.
class VariableScreen : public FakeScreen {
public:
    CDBVariableObj* GetVariableReference(const CString& name, BYTE& bit) override {
        bit = 255;
        auto it = variables.find(name.Str());
        return it == variables.end() ? nullptr : it->second;
    }
    std::map<std::u16string, CDBVariableObj*> variables;
};

class Gauge : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDrawObjectKinds();
        GetGlobalData().m_bRunning = true;
        g_world = World{};
        rtdb::DatabaseServices db;
        db.GetProjectDoc = [](CDBVariableDoc*) { return reinterpret_cast<CWdeDoc*>(g_projectTag); };
        db.QueueInUseChange = [](CDBVariableDoc*, CDBVariableObj*, BOOL) {};
        rtdb::SetDatabaseServices(db);
        rtdb::ProjectServices ps;
        ps.GetActiveUserMask = [](CWdeDoc*, DWORD& mask) -> BOOL {
            mask = g_world.userMask;
            return g_world.loggedOn;
        };
        ps.IsPasswordMngEnabled = [](CWdeDoc*) -> BOOL { return g_world.passwordMng; };
        rtdb::SetProjectServices(ps);
        GetGlobalData().m_pOutputWnd = &log;
    }
    void TearDown() override {
        GetGlobalData().m_pOutputWnd = nullptr;
        for (CDBVariableObj* v : owned) delete v;
        rtdb::SetDatabaseServices({});
        rtdb::SetProjectServices({});
    }
    CDBVariableObj* MakeVariable(const char16_t* name, double value) {
        auto* v = new CDBVariableObj(Database(), enum_VAR_TYPE_DOUBLE, enum_VAR_AREA_FLAG, 0, 0, nullptr);
        v->Name = name;
        v->Retentive = false;
        v->Defined = true;
        EXPECT_TRUE(v->InitValue());
        owned.push_back(v);
        screen.variables[name] = v;
        Set(v, value);
        return v;
    }
    static void Set(CDBVariableObj* v, double value) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_R8;
        x.dblVal = value;
        ASSERT_TRUE(v->SetValue(&x, nullptr, TRUE));
    }
    static double Get(CDBVariableObj* v) { return v->GetValueAsDouble(); }

    LogPage log;
    VariableScreen screen;
    std::vector<CDBVariableObj*> owned;
};

std::unique_ptr<CDrawGaugeObj> FromXML(const CString& doc, IDrawScreen* screen = nullptr) {
    markup::CMarkupArchive ar(0);
    EXPECT_TRUE(ar.SetDoc(doc.GetString()));
    EXPECT_TRUE(ar.FindElem(u"obj"));
    std::unique_ptr<CDrawObj> object(CreateDrawObjectByName(ar.GetAttrib(u"kind"), 0));
    auto* gauge = dynamic_cast<CDrawGaugeObj*>(object.get());
    EXPECT_TRUE(gauge);
    if (!gauge) return nullptr;
    object.release();
    gauge->SetScreen(screen);
    ar.IntoElem();
    gauge->SerializeXML(ar);
    return std::unique_ptr<CDrawGaugeObj>(gauge);
}

CString ToXML(CDrawGaugeObj& gauge) {
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"obj");
    ar.SetAttrib(u"kind", u"Gauge");
    ar.IntoElem();
    gauge.SerializeXML(ar);
    ar.OutOfElem();
    return ar.GetDoc();
}

std::unique_ptr<CDrawGaugeObj> ThroughBinary(CDrawGaugeObj& gauge) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        gauge.Serialize(ar);
    }
    file.SeekToBegin();
    auto copy = std::make_unique<CDrawGaugeObj>();
    CArchive ar(&file, CArchive::load);
    copy->Serialize(ar);
    return copy;
}

// Fixed colours and font, so that pictures do not depend on the system
// colour table or the default face.
CString GaugeXML(const char16_t* gauge, const char16_t* style, const char16_t* show, const char16_t* execution) {
    CString doc = u"<obj kind=\"Gauge\"><gauge ";
    doc += gauge;
    doc += u" fill=\"rgb(240,240,240)\" stroke=\"rgb(0,0,0)\" stroke-width=\"1\"/><style ";
    doc += style;
    doc += u"<border>0</border><show ";
    doc += show;
    doc += u"/><colors slider=\"8421504\" knob=\"14737632\" barbk=\"16777215\" barfill=\"16744448\" scale=\"0\" "
           u"needleedge=\"4210752\" needlebk=\"255\" needleshadow=\"8421504\"/><execution ";
    doc += execution;
    doc += u"/><scalefont font-family=\"DejaVu Sans\" font-size=\"6\"/></obj>";
    return doc;
}

std::string Paint(CDrawGaugeObj& gauge, double value, const std::string& golden) {
    testgdi::Canvas canvas(120, 120);
    canvas.FillWhite();
    gauge.RecalcPosition(nullptr, FALSE);
    gauge.Value = value;
    gauge.UpdateIndicatorPosition();
    gauge.Draw(canvas.dc);
    return testgolden::CompareGolden(canvas.bmp, "drawing/" + golden);
}

}  // namespace

TEST_F(Gauge, DefaultGaugeWritesOnlyWhatItMust) {
    CDrawGaugeObj gauge(RECT{0, 0, 100, 100});
    const CString doc = ToXML(gauge);
    for (const char16_t* part : {u">2</style>", u"fmtscale=\"x\"", u">0</border>", u"slider=\"", u"knobstyle=\"3\"",
                                 u"<zone0", u"<zone4", u"needlebk=\""})
        EXPECT_NE(doc.Find(part), -1) << std::string(part, part + std::char_traits<char16_t>::length(part));
    for (const char16_t* part : {u"gap=", u"majordiv=", u"maxpercent=", u"min=", u"rslider=", u"var="})
        EXPECT_EQ(doc.Find(part), -1) << std::string(part, part + std::char_traits<char16_t>::length(part));
    gauge.ObjectNumber = 12;
    CString name, type;
    EXPECT_EQ(gauge.GetObjectInfo(name, type, FALSE), 77);
    EXPECT_EQ(name, u"Gauge12");
    gauge.GaugeStyle = CDrawGaugeObj::vertical;
    EXPECT_EQ(gauge.GetStateImage(), 78);
    gauge.GaugeStyle = CDrawGaugeObj::dial;
    gauge.SaveAll = 1;
    const CString all = ToXML(gauge);
    for (const char16_t* part : {u"gap=\"5\"", u"majordiv=\"5\"", u"maxpercent=\"30\"", u"updatevalue=\"1\""})
        EXPECT_NE(all.Find(part), -1);
}

TEST_F(Gauge, SettingsSurviveXMLAndTheBinaryForm) {
    const CString doc =
        u"<obj kind=\"Gauge\"><gauge x=\"5\" y=\"6\" width=\"50\" height=\"150\"/>"
        u"<style gap=\"4\" majordiv=\"11\" minordiv=\"4\" labelevery=\"2\" fmtscale=\"x.x\" Units=\"bar\">3</style>"
        u"<border knob=\"2\">1</border><show slider=\"0\" title=\"1\" InvertScale=\"1\"/>"
        u"<execution var=\"Level\" min=\"-5.5\" max=\"250\" startangle=\"200\" maxpercent=\"0\" updatevalue=\"0\"/>"
        u"<zone3 color=\"255\" start=\"20\" end=\"40\" endVar=\"Hi\">1</zone3></obj>";
    std::unique_ptr<CDrawGaugeObj> loaded = FromXML(doc);
    ASSERT_TRUE(loaded);
    std::unique_ptr<CDrawGaugeObj> copies[] = {
        ThroughBinary(*loaded), FromXML(ToXML(*loaded)),
        std::unique_ptr<CDrawGaugeObj>(static_cast<CDrawGaugeObj*>(loaded->Clone(nullptr)))};
    for (auto& g : copies) {
        ASSERT_TRUE(g);
        EXPECT_EQ(g->GaugeStyle, CDrawGaugeObj::verticalThin);
        EXPECT_EQ(g->Gap, 4);
        EXPECT_EQ(g->MajorDiv, 11);
        EXPECT_EQ(g->LabelEvery, 2);
        EXPECT_EQ(g->ScaleFormat, u"x.x");
        EXPECT_EQ(g->Units, u"bar");
        EXPECT_EQ(g->BorderStyle, 1);
        EXPECT_EQ(g->KnobBorder, 2);
        EXPECT_FALSE(g->ShowSlider);
        EXPECT_TRUE(g->ShowTitle);
        EXPECT_TRUE(g->InvertScale);
        EXPECT_EQ(g->Variable, u"Level");
        EXPECT_DOUBLE_EQ(g->MinValue, -5.5);
        EXPECT_DOUBLE_EQ(g->EffectiveMax, 250);
        EXPECT_EQ(g->StartAngle, 200);
        EXPECT_EQ(g->MaxPercent, 0);
        EXPECT_FALSE(g->UpdateValue);
        EXPECT_EQ(g->LogicalRect.bottom, 156);
        EXPECT_TRUE(g->Zones[3].Shown);
        EXPECT_EQ(g->Zones[3].Start, 20);
        EXPECT_EQ(g->Zones[3].End, 40);
        EXPECT_EQ(g->GetZoneVariable(3, true), u"Hi");
        EXPECT_FALSE(g->Zones[4].Shown);  // no element: the default
        EXPECT_EQ(g->Zones[2].End, 100);
    }
}

TEST_F(Gauge, KeptColoursComeBackAfterGreying) {
    CDrawGaugeObj gauge(RECT{0, 0, 50, 50});
    gauge.Colors[CDrawGaugeObj::colKnob] = 0x0000FF;
    gauge.Colors[CDrawGaugeObj::colBarFill] = 0x00FF00;
    COLORREF before[8];
    std::copy(std::begin(gauge.Colors), std::end(gauge.Colors), before);
    gauge.SaveRestoreColors(TRUE);
    gauge.SetGrayColors();
    EXPECT_EQ(gauge.Colors[CDrawGaugeObj::colKnob], 0x555555u);
    gauge.SaveRestoreColors(TRUE);  // a second keep does not overwrite the first
    gauge.SaveRestoreColors(FALSE);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(gauge.Colors[i], before[i]) << i;
        EXPECT_EQ(gauge.KeptColors[i], before[i]) << i;
    }
}

TEST_F(Gauge, PicturesFromXMLAndBinaryMatchTheirGoldens) {
    struct Case {
        const char* golden;
        CString xml;
        double value;
    };
    const Case cases[] = {
        {"gauge_dial",
         GaugeXML(u"x=\"5\" y=\"5\" width=\"110\" height=\"110\"", u"majordiv=\"5\">2</style>", u"",
                  u"min=\"0\" max=\"100\""),
         50},
        {"gauge_vertical",
         GaugeXML(u"x=\"20\" y=\"2\" width=\"80\" height=\"116\"", u"gap=\"3\" majordiv=\"6\">0</style>", u"bar=\"1\"",
                  u"min=\"0\" max=\"50\""),
         30},
        {"gauge_horizontal",
         GaugeXML(u"x=\"2\" y=\"10\" width=\"116\" height=\"100\"", u"gap=\"3\" Units=\"%\">1</style>",
                  u"scalerb=\"1\" bar=\"1\"", u"min=\"0\" max=\"100\""),
         75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        std::unique_ptr<CDrawGaugeObj> gauge = FromXML(c.xml, &screen);
        ASSERT_TRUE(gauge);
        EXPECT_EQ(Paint(*gauge, c.value, c.golden), "");
        std::unique_ptr<CDrawGaugeObj> copy = ThroughBinary(*gauge);
        EXPECT_EQ(Paint(*copy, c.value, c.golden), "") << "binary form";
    }
}

// Knob styles 1 to 5 draw the knob pictures of their numbers; a number
// without a picture, style 0 and styles above 5 draw the flat knob.
TEST_F(Gauge, KnobStylesDrawTheirPictures) {
    for (int n : {1010, 1017, 10010, 10017}) EXPECT_TRUE(gaugeknob::Exists(n)) << n;
    for (int n : {1009, 1018, 10009, 10018, 0}) EXPECT_FALSE(gaugeknob::Exists(n)) << n;
    auto knobPixels = [&](int style, BYTE knobStyle) {
        const CString xml = GaugeXML(u"x=\"20\" y=\"2\" width=\"80\" height=\"116\"",
                                     style == 0 ? u"gap=\"3\">0</style>" : u"gap=\"3\">1</style>", u"slider=\"1\"",
                                     u"min=\"0\" max=\"50\"");
        std::unique_ptr<CDrawGaugeObj> gauge = FromXML(xml, &screen);
        gauge->KnobStyle = knobStyle;
        testgdi::Canvas canvas(120, 120);
        gauge->RecalcPosition(nullptr, FALSE);
        gauge->Value = 30;
        gauge->UpdateIndicatorPosition();
        gauge->Draw(canvas.dc);
        EXPECT_FALSE(IsRectEmpty(&gauge->KnobRect));
        std::vector<uint32_t> pixels;
        const RECT k = gauge->KnobRect;
        for (LONG y = k.top; y < k.bottom; ++y)
            for (LONG x = k.left; x < k.right; ++x) pixels.push_back(canvas.Rgb(x, y));
        return pixels;
    };
    struct Case {
        int style;  // 0 vertical, 1 horizontal
        BYTE knobStyle;
        bool picture;
    } cases[] = {{0, 1, true}, {0, 4, true}, {0, 5, false}, {0, 6, false}, {1, 1, true}, {1, 5, true}, {1, 9, false}};
    for (const Case& c : cases) {
        const auto flat = knobPixels(c.style, 0);
        EXPECT_EQ(knobPixels(c.style, c.knobStyle) != flat, c.picture) << c.style << " " << int(c.knobStyle);
    }
}

// A vertical gauge without a slider keeps its units' line under the scale
// inside itself: the line's glyph ends above the object's frame, whatever
// the height.
TEST_F(Gauge, UnitsUnderAVerticalScaleStayInside) {
    for (int height : {80, 116}) {
        const CString size =
            CString(u"x=\"20\" y=\"2\" width=\"80\" height=\"") + CString(std::to_string(height).c_str()) + u"\"";
        const CString xml = GaugeXML(size.GetString(), u"majordiv=\"5\" Units=\"%\">0</style>",
                                     u"slider=\"0\" bar=\"1\" scale=\"1\"", u"min=\"0\" max=\"100\"");
        std::unique_ptr<CDrawGaugeObj> gauge = FromXML(xml, &screen);
        testgdi::Canvas canvas(120, 120);
        canvas.FillWhite();
        gauge->RecalcPosition(nullptr, FALSE);
        gauge->Draw(canvas.dc);
        const RECT s = gauge->ScaleRect;
        ASSERT_FALSE(IsRectEmpty(&s)) << height;
        // The dark pixels of the scale's columns below its last tick.
        int lowest = -1;
        for (LONG y = s.bottom + 2; y < gauge->DrawRect.bottom - 1; ++y)  // above the frame
            for (LONG x = s.left; x < s.right; ++x)
                if ((canvas.Rgb(x, y) & 0xFF) < 0x80) lowest = int(y);
        EXPECT_GT(lowest, int(s.bottom) + 2) << "no units drawn, height " << height;
        EXPECT_LT(lowest, int(gauge->DrawRect.bottom) - 2) << "the units cut at the frame, height " << height;
    }
}

TEST_F(Gauge, DialGeometryFollowsTheAngles) {
    CDrawGaugeObj gauge(RECT{0, 0, 200, 200});
    gauge.RecalcPosition(nullptr, FALSE);
    gauge.Value = 50;
    gauge.UpdateIndicatorPosition();
    // 225 to 135 degrees: the middle of the range points straight up.
    EXPECT_EQ(gauge.NeedlePolygon[0].x, gauge.Center.x);
    EXPECT_LT(gauge.NeedlePolygon[0].y, gauge.Center.y);
    EXPECT_EQ(gauge.NeedlePolygon[0].y, gauge.Center.y - gauge.NeedleLen);
    gauge.InvertScale = true;
    gauge.Value = 0;
    gauge.UpdateIndicatorPosition();
    EXPECT_NEAR(gauge.NeedleAngle, 135 * kDegree, 1e-9);

    // A vertical gauge with bar and slider: column left, bar right; the
    // scale side exchanges them.
    CDrawGaugeObj linear(RECT{0, 0, 200, 300});
    linear.GaugeStyle = CDrawGaugeObj::vertical;
    linear.ShowBar = true;
    for (bool rb : {false, true}) {
        linear.ScaleRB = rb;
        linear.RecalcPosition(nullptr, FALSE);
        EXPECT_EQ(linear.ColumnRect.left < linear.BarRect.left, !rb);
        EXPECT_EQ(linear.ScaleRect.left > linear.BarRect.left, rb);
    }
}

// A range of nothing or fewer than two major ticks cannot be divided: the
// scale is left out, reported once, and nothing divides by zero.
TEST_F(Gauge, UndividableScaleDrawsNothingAndIsReportedOnce) {
    struct Case {
        const char* what;
        BYTE style;
        BYTE majorDiv;
        double min, max;
    };
    const Case cases[] = {
        {"empty range on the dial", CDrawGaugeObj::dial, 5, 50, 50},
        {"one tick on the dial", CDrawGaugeObj::dial, 1, 0, 100},
        {"no ticks, vertical", CDrawGaugeObj::vertical, 0, 0, 100},
        {"empty range, horizontal", CDrawGaugeObj::horizontal, 5, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        CDrawGaugeObj gauge(RECT{0, 0, 120, 120});
        gauge.GaugeStyle = c.style;
        gauge.MajorDiv = c.majorDiv;
        gauge.SetMinValue(c.min);
        gauge.SetMaxValue(c.max);
        gauge.Value = c.min;
        testgdi::Canvas canvas(120, 120);
        gauge.RecalcPosition(nullptr, FALSE);
        gauge.Draw(canvas.dc);
        gauge.Draw(canvas.dc);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].Find(u"scale"), -1);
        gauge.HasFocus = 1;
        gauge.OnKeyDown(0x21, 1, 0);  // not running: ignored, no step computed
        EXPECT_DOUBLE_EQ(gauge.Value, c.min);
    }
}

TEST_F(Gauge, SliderDragsWriteTheVariableAsTheDatabaseAllows) {
    CDBVariableObj* level = MakeVariable(u"Level", 10);
    CDrawGaugeObj gauge(RECT{0, 0, 80, 220});
    gauge.GaugeStyle = CDrawGaugeObj::vertical;
    gauge.Variable = u"Level";
    gauge.SetScreen(&screen);
    gauge.RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(gauge.StartRuntime(TRUE));
    gauge.RecalcPosition(nullptr, FALSE);
    ASSERT_DOUBLE_EQ(gauge.Value, 10);
    const RECT bar = gauge.BarRect;
    const double perPixel = 100.0 / (bar.bottom - bar.top);
    auto knobCentre = [&] {
        return POINT{(gauge.KnobRect.left + gauge.KnobRect.right) / 2,
                     (gauge.KnobRect.top + gauge.KnobRect.bottom) / 2};
    };

    // A move of about 20 (under 30 percent) is written; one of about 60 is
    // refused and the knob goes back.
    POINT p = knobCentre();
    ASSERT_TRUE(gauge.OnLButtonDown(0, p));
    EXPECT_TRUE(gauge.IsDragging());
    const int up20 = static_cast<int>(20 / perPixel);
    p.y -= up20;
    gauge.OnMouseMove(0, p);
    EXPECT_NEAR(Get(level), 10 + up20 * perPixel, 2 * perPixel);
    const double written = Get(level);
    p.y -= static_cast<int>(60 / perPixel);
    gauge.OnMouseMove(0, p);
    EXPECT_DOUBLE_EQ(Get(level), written);
    EXPECT_DOUBLE_EQ(gauge.Value, written);
    // The variable changing meanwhile leaves the dragged knob alone.
    Set(level, 90);
    gauge.OnVariableValueChanged(level);
    EXPECT_DOUBLE_EQ(gauge.Value, written);
    gauge.OnLButtonUp(0, p);
    EXPECT_FALSE(gauge.IsDragging());
    EXPECT_DOUBLE_EQ(gauge.Value, 90);  // back to what the variable holds

    // Below the variable's write level every write is refused: the variable
    // keeps its value and the knob returns to it at release, where the
    // operator is told once.
    static std::vector<std::string> told;
    told.clear();
    CDrawGaugeObj::SetRefusalBox([](const CString& text) { told.push_back(text.ToUtf8()); });
    level->AccessLevelWrite = 0x2;
    g_world.passwordMng = true;
    g_world.loggedOn = true;
    g_world.userMask = 0x1;
    gauge.MaxPercent = 0;
    p = knobCentre();
    ASSERT_TRUE(gauge.OnLButtonDown(0, p));
    p.y += 10;
    gauge.OnMouseMove(0, p);
    p.y += 10;
    gauge.OnMouseMove(0, p);
    EXPECT_DOUBLE_EQ(Get(level), 90);
    EXPECT_TRUE(told.empty());
    gauge.OnLButtonUp(0, p);
    EXPECT_DOUBLE_EQ(gauge.Value, 90);
    EXPECT_EQ(told,
              (std::vector<std::string>{"Access Denied writing variable '" + level->GetFullName().ToUtf8() + "'"}));

    // With the user's level the same drag writes every move.
    g_world.userMask = 0x3;
    p = knobCentre();
    gauge.OnLButtonDown(0, p);
    p.y += 10;
    gauge.OnMouseMove(0, p);
    const double first = Get(level);
    EXPECT_LT(first, 90);
    p.y += 10;
    gauge.OnMouseMove(0, p);
    EXPECT_LT(Get(level), first);
    gauge.OnLButtonUp(0, p);
    EXPECT_EQ(told.size(), 1u);  // nothing refused, nothing told

    // An input that its device feeds is the device's: a drag and a key are
    // refused, told once each, and the knob shows the device's value.
    Set(level, 40);
    gauge.OnVariableValueChanged(level);
    level->AreaType = enum_VAR_AREA_INPUT;
    level->DeviceFed = true;
    const std::string readOnly =
        "Variable '" + level->GetFullName().ToUtf8() + "' is read-only: its value comes from the device";
    p = knobCentre();
    gauge.OnLButtonDown(0, p);
    for (int i = 0; i < 3; ++i) {
        p.y -= 10;
        gauge.OnMouseMove(0, p);
    }
    EXPECT_NE(gauge.Value, 40);
    gauge.OnLButtonUp(0, p);
    EXPECT_DOUBLE_EQ(Get(level), 40);
    EXPECT_DOUBLE_EQ(gauge.Value, 40);
    EXPECT_EQ(told, (std::vector<std::string>{told.front(), readOnly}));
    gauge.HasFocus = 1;
    gauge.OnKeyDown(0x26, 1, 0);
    EXPECT_DOUBLE_EQ(Get(level), 40);
    EXPECT_DOUBLE_EQ(gauge.Value, 40);
    EXPECT_EQ(told.size(), 3u);
    level->DeviceFed = false;
    CDrawGaugeObj::SetRefusalBox(nullptr);

    // A drag past the column's end stops there, and the way back moves the
    // knob at once.
    p = knobCentre();
    gauge.OnLButtonDown(0, p);
    p.y += 1000;
    gauge.OnMouseMove(0, p);
    EXPECT_EQ(gauge.KnobRect.bottom, gauge.ColumnRect.bottom);
    const LONG top = gauge.KnobRect.top;
    p = knobCentre();
    p.y -= 5;
    gauge.OnMouseMove(0, p);
    EXPECT_EQ(gauge.KnobRect.top, top - 5);
    gauge.OnCancelMode();
    EXPECT_FALSE(gauge.IsDragging());
    gauge.StopRuntime();
}

TEST_F(Gauge, NeedleAndKeysSetTheValue) {
    CDBVariableObj* level = MakeVariable(u"Level", 0);
    CDrawGaugeObj gauge(RECT{0, 0, 200, 200});
    gauge.Variable = u"Level";
    gauge.UpdateValue = false;
    gauge.SetScreen(&screen);
    gauge.RecalcPosition(nullptr, FALSE);
    gauge.StartRuntime(TRUE);
    gauge.RecalcPosition(nullptr, FALSE);
    struct Turn {
        POINT offset;  // from the centre
        double angle;  // where the needle goes
        double written;
    };
    const Turn turns[] = {
        {{0, 50}, 135, 100},  // the middle of the gap: the nearer end wins ties
        {{-1, 50}, 225, 0},  // just past it
        {{0, -50}, 360, 50},  // straight up
        {{50, 0}, 90, 100 * 225.0 / 270},
    };
    for (const Turn& t : turns) {
        const POINT centre = gauge.Center;
        ASSERT_TRUE(gauge.OnLButtonDown(0, centre));
        const POINT to{centre.x + t.offset.x, centre.y + t.offset.y};
        gauge.OnMouseMove(0, to);
        EXPECT_NEAR(std::fmod(gauge.NeedleAngle + 6.283185307179586, 6.283185307179586),
                    std::fmod(t.angle * kDegree, 6.283185307179586), 1e-6)
            << t.offset.x << "," << t.offset.y;
        gauge.OnLButtonUp(0, to);
        EXPECT_NEAR(Get(level), t.written, 0.5) << t.offset.x << "," << t.offset.y;
    }

    // Keys: steps of the major and minor divisions, the ends, and any other
    // key writes the value unchanged.
    Set(level, 50);
    gauge.OnVariableValueChanged(level);
    gauge.HasFocus = 1;
    struct Key {
        UINT key;
        double value;
    };
    const Key keys[] = {
        {0x21, 70}, {0x26, 70 + 20.0 / 3}, {0x22, 50 + 20.0 / 3}, {0x23, 100}, {0x0D, 100}, {0x21, 100}, {0x24, 0},
        {0x28, 0}};
    for (const Key& k : keys) {
        EXPECT_TRUE(gauge.OnKeyDown(k.key, 1, 0));
        EXPECT_NEAR(Get(level), k.value, 1e-9) << "key " << k.key;
    }
    gauge.HasFocus = 0;
    EXPECT_FALSE(gauge.OnKeyDown(0x21, 1, 0));
    gauge.StopRuntime();
}

TEST_F(Gauge, VariablesSetRangeZonesAndFormat) {
    CDBVariableObj* level = MakeVariable(u"Level", 12.5);
    level->EngineeringData = true;
    level->EUMin = -50;
    level->EUMax = 50;
    CDBVariableObj* zoneEnd = MakeVariable(u"ZoneEnd", 150);
    CDBVariableObj* format = MakeVariable(u"Digits", 2);
    CDBVariableObj* top = MakeVariable(u"Top", 80);
    CDrawGaugeObj gauge(RECT{0, 0, 200, 200});
    gauge.Variable = u"Level";
    gauge.ZoneVars[1 * 2 + 1] = u"ZoneEnd";
    gauge.FormatVar = u"Digits";
    gauge.SetScreen(&screen);
    gauge.RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(gauge.StartRuntime(TRUE));
    // Without range variables the variable's engineering range holds.
    EXPECT_DOUBLE_EQ(gauge.EffectiveMin, -50);
    EXPECT_DOUBLE_EQ(gauge.EffectiveMax, 50);
    EXPECT_DOUBLE_EQ(gauge.Value, 12.5);
    // A zone bound is taken as it stands at start and limited on changes.
    EXPECT_EQ(gauge.Zones[1].End, 150);
    Set(zoneEnd, 140);
    gauge.OnVariableValueChanged(zoneEnd);
    EXPECT_EQ(gauge.Zones[1].End, 100);
    EXPECT_EQ(gauge.CurrentFormat, u"x.xx");
    EXPECT_EQ(gauge.FormatScaleValue(3.14159), u"3.14");
    Set(format, 0);
    gauge.OnVariableValueChanged(format);
    EXPECT_EQ(gauge.CurrentFormat, u"x");
    gauge.StopRuntime();

    // A maximum variable replaces the engineering maximum.
    gauge.MaxVar = u"Top";
    ASSERT_TRUE(gauge.StartRuntime(TRUE));
    EXPECT_DOUBLE_EQ(gauge.EffectiveMax, 80);
    Set(top, 120);
    gauge.OnVariableValueChanged(top);
    EXPECT_DOUBLE_EQ(gauge.EffectiveMax, 120);
    // An unknown name is reported and leaves its link unbound.
    gauge.StopRuntime();
    log.lines.clear();
    gauge.OffsetVar = u"Missing";
    gauge.StartRuntime(TRUE);
    EXPECT_FALSE(log.lines.empty());
    EXPECT_FALSE(gauge.GetLink(CDrawGaugeObj::linkOffset).Variable);
    gauge.StopRuntime();
}
