// Trend pens and trend settings: defaults, XML and binary forms, copies and
// value formatting.
#include "platform/platform.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendFormat.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/common/RuntimeFakes.h"
#include "tests/common/StoredForms.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testutil::LoadBinary;
using testutil::LoadXML;
using testutil::SaveBinary;
using testutil::SaveXML;

// Several tests change the process-wide GlobalData, so SetUp puts the running flag and both
// separators at known values and TearDown puts them back. A test that changes any other global has
// to restore it itself, as PoolLimitRefusesTheThirdTrend does with its limit.
class TrendSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // CreateDrawObjectByName in the registry tests looks kinds up by name, so they are
        // registered before each test body runs.
        RegisterDrawObjectKinds();
        GetGlobalData().m_bRunning = true;
        GetGlobalData().m_chDecimalSep = u'.';
        GetGlobalData().m_chThousandSep = u',';
    }
    void TearDown() override {
        GetGlobalData().m_bRunning = false;
        GetGlobalData().m_chDecimalSep = u'.';
        GetGlobalData().m_chThousandSep = u',';
    }
};

// The attribute of the first element of that name, or "<none>".
std::string Attr(const CString& doc, const char16_t* element, const char16_t* key) {
    markup::CMarkupArchive ar(0);
    // The three marker strings keep a document that does not parse, a missing element and a
    // missing attribute apart, so a failed comparison tells which of them happened.
    if (!ar.SetDoc(doc.GetString())) return "<bad>";
    ar.FindElem(u"obj");
    ar.IntoElem();
    if (!ar.FindElem(element)) return "<no element>";
    const CString v = ar.GetAttrib(key);
    // An attribute that is present but empty gives the same marker as one that is absent.
    return v.IsEmpty() ? "<none>" : v.ToUtf8();
}

// The pen's SerializeXML writes into the current element, so the pen element is added and entered
// first. Reading needs the same steps, which is why the tests call FindElem and IntoElem on pen
// before they load one.
CString PenXML(CTrendObj& pen, BOOL saveAll) {
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"pen");
    ar.IntoElem();
    pen.SerializeXML(ar, saveAll, FALSE);
    ar.OutOfElem();
    return ar.GetDoc();
}

}  // namespace

// With saveAll FALSE the pen leaves out settings that still have their default, such as min and
// visible. The format and the stroke are written even when untouched, so a saved pen always
// carries both.
TEST_F(TrendSettings, FreshPenWritesOnlyItsFormatStrokeAndLines) {
    CTrendObj pen;
    EXPECT_EQ(-100.0, pen.min);
    EXPECT_EQ(100.0, pen.max);
    EXPECT_EQ(CString(u"x"), pen.fmt);
    EXPECT_EQ(0x0000FFu, pen.stroke.lopnColor);
    EXPECT_EQ(0xFFFFFFFFu, pen.rpc);
    const CString doc = PenXML(pen, FALSE);
    markup::CMarkupArchive ar(0);
    ASSERT_TRUE(ar.SetDoc(doc.GetString()));
    ar.FindElem(u"pen");
    ar.IntoElem();
    ASSERT_TRUE(ar.FindElem(u"name"));
    EXPECT_EQ(CString(u"x"), ar.GetAttrib(u"fmt"));
    EXPECT_TRUE(ar.GetAttrib(u"min").IsEmpty());
    EXPECT_TRUE(ar.GetAttrib(u"visible").IsEmpty());
    EXPECT_FALSE(ar.GetAttrib(u"stroke").IsEmpty());
    // The archive is not rewound between these searches, so the loop follows the order in which
    // the pen writes the three elements.
    for (const char16_t* line : {u"showmin", u"showmax", u"showav"}) {
        ASSERT_TRUE(ar.FindElem(line)) << CString(line).ToUtf8();
        EXPECT_EQ(CString(u"0"), ar.GetData());
    }
    // With saveAll TRUE the defaults appear as well. The colour 0xFFFFFFFF has to come out as
    // unsigned decimal 4294967295, where a signed conversion would give -1.
    const CString all = PenXML(pen, TRUE);
    EXPECT_NE(all.Find(u"min=\"-100\""), -1);
    EXPECT_NE(all.Find(u"rpc=\"4294967295\""), -1);
}

TEST_F(TrendSettings, PenXmlKeepsDoublesAtFullPrecision) {
    CTrendObj pen;
    pen.name = u"Flow";
    pen.var = u"Line1.Flow";
    // The sum is 0.30000000000000004 at 17 digits. Written with 15 it would become 0.3, which
    // reads back as a different double and fails the exact comparison below.
    pen.min = 0.1 + 0.2;  // not representable in 15 digits
    pen.max = 123456789.123456789;
    pen.showav = 1;
    pen.AverageLine.lopnColor = 0x00FF00;
    pen.type = CTrendObj::polylineStep;
    pen.eng = u"m3/h";
    const CString doc = PenXML(pen, FALSE);
    CTrendObj back;
    // The archive is opened for reading this time, and the same SerializeXML then loads instead of
    // saving.
    markup::CMarkupArchive ar(0);
    ASSERT_TRUE(ar.SetDoc(doc.GetString()));
    ar.FindElem(u"pen");
    ar.IntoElem();
    back.SerializeXML(ar, FALSE, FALSE);
    EXPECT_EQ(pen.min, back.min);
    EXPECT_EQ(pen.max, back.max);
    // ScaleMin has no value of its own in this test; loading sets it from min, so the scale starts
    // at the configured range.
    EXPECT_EQ(pen.min, back.ScaleMin);
    EXPECT_EQ(CString(u"Flow"), back.name);
    EXPECT_EQ(CString(u"m3/h"), back.eng);
    EXPECT_EQ(1, back.showav);
    EXPECT_EQ(0x00FF00u, back.AverageLine.lopnColor);
    EXPECT_EQ(CTrendObj::polylineStep, back.type);
}

// A missing fmt attribute does not fall back to the fresh pen's "x": loading replaces it with an
// empty format. Elements such as showav behave the other way and keep their default when they are
// absent.
TEST_F(TrendSettings, PenWithoutFormatAttributeFormatsNothing) {
    markup::CMarkupArchive ar(0);
    ASSERT_TRUE(ar.SetDoc(u"<pen><name>P</name></pen>"));
    ar.FindElem(u"pen");
    ar.IntoElem();
    CTrendObj pen;
    pen.SerializeXML(ar, FALSE, FALSE);
    EXPECT_TRUE(pen.fmt.IsEmpty());
    // The text starts non-empty to prove that an empty format clears the output instead of leaving
    // the former value in it.
    CString text = u"old";
    pen.FormatValue(text, 12.5);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(0, pen.showav);  // missing element: default kept
}

// Each row gives a format, a value, the kind of number, whether the variable is an integer, the
// two separators and the expected text. Formats are either x patterns or a single printf-style
// conversion with text around it.
TEST_F(TrendSettings, FormatValueTable) {
    struct Case {
        const char16_t* fmt;
        double value;
        BYTE kind;
        bool integerVariable;
        char16_t decimal, thousands;
        const char16_t* expected;
    };
    // In an x pattern the digits after the point set the decimals and those after the comma the
    // group size, so "x,xx" turns 123456 into 12,34,56. For an integer variable the decimals shift
    // the point instead: 1234 with "x.x" is 123.4, while a floating value gives 1234.0. Halves
    // round away from zero, as 3.25 to 3.3, but %d and %u cut the fraction off, as 12.7 to 12.
    // "xxxx" pads 12 to 0012.
    const Case cases[] = {
        {u"x", 12.7, 0, false, '.', ',', u"13"},
        {u"x", 0.4, 0, false, '.', ',', u"0"},
        {u"x", -2.6, 0, false, '.', ',', u"-3"},
        {u"x.xx", 3.14159, 0, false, '.', ',', u"3.14"},
        {u"x.xx", 2.5, 0, false, ',', '.', u"2,50"},
        {u"xxxx", 12, 0, false, '.', ',', u"0012"},
        {u"x,xxx.xx", 1234567.891, 0, false, '.', ',', u"1,234,567.89"},
        {u"x,xx", 123456, 0, false, '.', ',', u"12,34,56"},
        {u"x.x", 1234, 0, true, '.', ',', u"123.4"},
        {u"x.x", 1234, 0, false, '.', ',', u"1234.0"},
        {u"xx.x bar", 3.25, 0, false, '.', ',', u"3.3 bar"},
        {u"%d", 12.7, 2, false, '.', ',', u"12"},
        {u"%f", 12.7, 0, false, '.', ',', u"12.700000"},
        {u"%u", 7.9, 1, false, '.', ',', u"7"},
        {u"%5.1f %%", 2.25, 0, false, '.', ',', u"  2.3 %"},
        {u"%s V", 1.5, 0, false, '.', ',', u"1.5 V"},
        // A format is never handed to printf as it stands: no conversion of
        // another type and no second argument is read.
        {u"%n%s%s", 1.0, 0, false, '.', ',', u"1%s"},
        {u"%.2f and %d", 1.0, 0, false, '.', ',', u"1.00 and %d"},
    };
    for (const Case& c : cases) {
        // FormatPenValue takes no separators as arguments, so each row sets them in the global
        // data first. They are separate from the pattern: "x.xx" keeps its point in the format and
        // still prints 2,50 when the decimal separator is a comma.
        GetGlobalData().m_chDecimalSep = c.decimal;
        GetGlobalData().m_chThousandSep = c.thousands;
        CString text;
        trendfmt::FormatPenValue(text, c.fmt, c.value, c.kind, c.integerVariable);
        EXPECT_EQ(CString(c.expected), text) << CString(c.fmt).ToUtf8();
    }
}

TEST_F(TrendSettings, PenCopyOwnsItsArrays) {
    auto source = std::make_unique<CTrendObj>();
    source->name = u"A";
    source->ssv = 1;
    source->ResizeValues(10);
    source->ResizePoints(5);
    for (int i = 0; i < 10; ++i) source->Values[i] = i;
    source->ResetCurveBuffers(FALSE);
    CTrendObj copy(*source);
    // The source is destroyed before the copy is read. A copy that shared its arrays would now
    // point to freed memory.
    source.reset();
    ASSERT_EQ(10u, copy.ValueCount);
    EXPECT_EQ(9.0, copy.Values[9]);
    ASSERT_EQ(10u, copy.SavedValues.size());
    EXPECT_EQ(9.0, copy.SavedValues[9]);
    EXPECT_EQ(5u, copy.SavedPoints.size());
    EXPECT_EQ(nullptr, copy.VariableLink.Variable);
    // Shrinking keeps the leading values. Growing again fills with zero: index 5 held 5.0 before
    // the cut to four values and must read 0.0 now, not the old number.
    copy.ResizeValues(4);
    EXPECT_EQ(3.0, copy.Values[3]);
    copy.ResizeValues(6);
    EXPECT_EQ(0.0, copy.Values[5]);
    EXPECT_EQ(3.0, copy.Values[3]);
}

TEST_F(TrendSettings, FreshTrendWritesItsDefaultElements) {
    // The rectangle is given as left, top, right and bottom but stored as position and size, so
    // the width is 310 - 10 = 300.
    CDrawTrendObj trend(RECT{10, 20, 310, 220});
    const CString doc = SaveXML(trend);
    EXPECT_EQ("10", Attr(doc, u"trend", u"x"));
    EXPECT_EQ("300", Attr(doc, u"trend", u"width"));
    // The none marker proves two things here: the borders element was written, and trendarea was
    // left out of it.
    EXPECT_EQ("<none>", Attr(doc, u"borders", u"trendarea"));
    EXPECT_EQ("<none>", Attr(doc, u"grid", u"X"));
    EXPECT_EQ("0", Attr(doc, u"style", u"ShowZoomBtn"));
    EXPECT_EQ("3", Attr(doc, u"style", u"ButtonPos"));
    EXPECT_EQ("<none>", Attr(doc, u"style", u"sbl"));
    EXPECT_EQ("3600", Attr(doc, u"execution", u"samples"));
    EXPECT_EQ("<none>", Attr(doc, u"execution", u"DateFrameQueryType"));
    EXPECT_EQ("<none>", Attr(doc, u"persistance", u"cache"));
    EXPECT_NE("<no element>", Attr(doc, u"timefont", u"font-family"));
}

// Covers three things in turn: a full save and load with two pens, the limits put on single
// attributes, and the sample limit that differs between trend types.
TEST_F(TrendSettings, XmlRoundTripAndClamps) {
    CDrawTrendObj trend(RECT{0, 0, 400, 300});
    CTrendObj a, b;
    a.name = u"Level";
    b.name = u"Temp";
    b.rb = 1;
    trend.Pens.push_back(a);
    trend.Pens.push_back(b);
    trend.timeraised = 1;
    trend.vertical = 1;
    trend.xOff = 1.0 / 3.0;
    trend.formatTime = u"%H:%M";
    trend.CommandVariables[CDrawTrendObj::VarAddValue] = u"Add";
    trend.RecordOnFile = 1;
    trend.file = u"Data\\Line1.txt";
    trend.sep = 59;
    trend.TrendBrush = LOGBRUSH{BS_SOLID, 0x102030, 0};
    trend.ButtonTexts[2] = u"Run";
    const CString doc = SaveXML(trend);
    // The time-area flag shares the trend-area key.
    EXPECT_EQ("1", Attr(doc, u"borders", u"taraised"));

    CDrawTrendObj back;
    LoadXML(back, doc);
    ASSERT_EQ(2u, back.Pens.size());
    EXPECT_EQ(CString(u"Temp"), back.Pens.back().name);
    EXPECT_EQ(1, back.Pens.back().rb);
    // Only timeraised was set on the source. Both flags are read from the one taraised attribute,
    // so the trend area comes back raised too.
    EXPECT_EQ(1, back.taraised);
    EXPECT_EQ(1, back.timeraised);
    EXPECT_EQ(1, back.vertical);
    EXPECT_EQ(1.0 / 3.0, back.xOff);
    EXPECT_EQ(CString(u"%H:%M"), back.formatTime);
    EXPECT_EQ(CString(u"Add"), back.CommandVariables[CDrawTrendObj::VarAddValue]);
    EXPECT_EQ(1, back.RecordOnFile);
    EXPECT_EQ(CString(u"Data\\Line1.txt"), back.file);
    EXPECT_EQ(59, back.sep);
    EXPECT_EQ(0x102030u, back.TrendBrush.lbColor);
    EXPECT_EQ(BS_SOLID, back.TrendBrush.lbStyle);
    EXPECT_EQ(CString(u"Run"), back.ButtonTexts[2]);
    EXPECT_EQ(400, back.LogicalRect.right);

    struct Clamp {
        const char16_t* element;
        const char16_t* key;
        const char16_t* value;
        int expected;
        // A pointer to member lets one loop check different fields. Each of them is a BYTE, so a
        // row can only expect a value up to 255.
        BYTE CDrawTrendObj::*field;
    };
    // Each limit is tried just with values outside it. A main grid count of 0 becomes 1 and 250
    // becomes 100, and a pen area size of 2 becomes 5 and 40 becomes 25. All the inputs would fit
    // in a BYTE, so the result comes from the limit and not from wrapping.
    const Clamp clamps[] = {
        {u"grid", u"nxmainp", u"0", 1, &CDrawTrendObj::nxmainp},
        {u"grid", u"nxmainp", u"250", 100, &CDrawTrendObj::nxmainp},
        {u"grid", u"nyminp", u"50", 10, &CDrawTrendObj::nyminp},
        {u"style", u"pensize", u"40", 25, &CDrawTrendObj::PenAreaSize},
        {u"style", u"pensize", u"2", 5, &CDrawTrendObj::PenAreaSize},
    };
    for (const Clamp& c : clamps) {
        CString xml = u"<obj><";
        xml += c.element;
        xml += u" ";
        xml += c.key;
        xml += u"=\"";
        xml += c.value;
        xml += u"\"/></obj>";
        CDrawTrendObj t;
        LoadXML(t, xml);
        // The cast to int makes a failure print a number, since a BYTE would be printed as a
        // character.
        EXPECT_EQ(c.expected, int(t.*c.field)) << CString(c.key).ToUtf8() << "=" << CString(c.value).ToUtf8();
    }
    // An ordinary trend has its samples cut from 20000 to 10000. One with sci and AutoXScale set
    // keeps all 20000 and loads with TimeScale at 0.
    CDrawTrendObj capped, analysis;
    LoadXML(capped, u"<obj><execution samples=\"20000\"/></obj>");
    EXPECT_EQ(10000u, capped.samples);
    LoadXML(analysis, u"<obj><style sci=\"1\" AutoXScale=\"1\"/><execution samples=\"20000\"/></obj>");
    EXPECT_EQ(20000u, analysis.samples);
    EXPECT_EQ(0, analysis.TimeScale);
}

// ToggleExpand enters the expanded state on the first call and leaves it on the second. In
// between, the visible flags and the configured ones differ, and saving has to write the
// configured ones, or a screen saved while expanded would lose its buttons and scales for good.
TEST_F(TrendSettings, ExpandedStateSavesTheFlagsItHid) {
    // Each flag away from its default: expanding hides it (the time-frame
    // rows stay), saving meanwhile keeps it, and leaving puts it back.
    struct Case {
        const char* key;
        BYTE CDrawTrendObj::*flag;
        BYTE value;
        bool hidden;
    };
    // A value of 0 belongs to a flag that is on by default. If saving dropped it, loading would
    // bring back 1 and the row would fail.
    const Case cases[] = {
        {"ShowPagePrevBtn", &CDrawTrendObj::ShowPagePrevBtn, 1, true},
        {"ShowPauseRunBtn", &CDrawTrendObj::ShowPauseRunBtn, 1, true},
        {"ShowExpandBtn", &CDrawTrendObj::ShowExpandBtn, 1, true},
        {"ShowZoomBtn", &CDrawTrendObj::ShowZoomBtn, 1, true},
        {"ShowMeasureBtn", &CDrawTrendObj::ShowMeasureBtn, 0, true},
        {"ShowPrevPointBtn", &CDrawTrendObj::ShowPrevPointBtn, 1, true},
        {"title", &CDrawTrendObj::ShowTitle, 1, true},
        {"legend", &CDrawTrendObj::ShowLegend, 0, true},
        {"time", &CDrawTrendObj::ShowTimeArea, 0, true},
        {"ShowTimeFrameBtn", &CDrawTrendObj::ShowTimeFrameBtn, 0, false},
        {"ShowCompareTimeFrameBtn", &CDrawTrendObj::ShowCompareTimeFrameBtn, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        CDrawTrendObj trend(RECT{0, 0, 400, 300});
        CTrendObj shown, bare;
        shown.name = u"Shown";
        bare.name = u"Bare";
        // This pen has its scale off from the start. It shows that leaving the expanded state
        // restores each pen's own setting and does not simply switch all scales on.
        bare.scale = 0;
        trend.Pens.push_back(shown);
        trend.Pens.push_back(bare);
        trend.ShowNextBtn = 1;
        trend.*c.flag = c.value;
        trend.ToggleExpand();
        // Hidden flags read 0 while expanded, whatever they were before; the two time-frame rows
        // keep the value the case gave them.
        EXPECT_EQ(c.hidden ? 0 : c.value, trend.*c.flag);
        EXPECT_EQ(0, trend.ShowNextBtn);
        EXPECT_EQ(0, trend.Pens.front().scale);

        CDrawTrendObj back;
        // Saved while still expanded. The loaded trend must show the settings from before the
        // toggle, including scale 1 for the first pen and 0 for the second.
        LoadXML(back, SaveXML(trend));
        EXPECT_EQ(c.value, back.*c.flag);
        EXPECT_EQ(1, back.ShowNextBtn);
        ASSERT_EQ(2u, back.Pens.size());
        EXPECT_EQ(1, back.Pens.front().scale);
        EXPECT_EQ(0, back.Pens.back().scale);

        trend.ToggleExpand();
        EXPECT_EQ(c.value, trend.*c.flag);
        EXPECT_EQ(1, trend.ShowNextBtn);
        EXPECT_EQ(1, trend.Pens.front().scale);
        EXPECT_EQ(0, trend.Pens.back().scale);
    }
}

// The same record whether or not the project runs (a tool writes compiled
// screens before any start).
TEST_F(TrendSettings, BinaryFormRoundTripAndShortStream) {
    // Both passes set and check the same values, so a record that depended on the running flag
    // would fail in one of them.
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "running" : "not running");
        GetGlobalData().m_bRunning = running;
        CDrawTrendObj trend(RECT{5, 6, 205, 156});
        CTrendObj a;
        a.name = u"Level";
        a.var = u"Tank.Level";
        a.min = 0.1 + 0.2;
        a.fmt = u"x.xx";
        a.MinLine.lopnColor = 0x123456;
        a.PlTS = 1;
        trend.Pens.push_back(a);
        trend.xOff = 2.5;
        trend.formatTime = u"%H";
        trend.samples = 1234;
        trend.CommandVariables[CDrawTrendObj::VarReset] = u"Reset";
        trend.ScaleFont.lfHeight = -17;
        trend.ButtonTexts[20] = u"Year!";
        trend.LoadOnSeparateThread = 1;
        trend.MeasureTextColor = 0x0000AA;
        trend.TimeScale = 0;  // kept by an ordinary trend too, not only an analysis
        const std::vector<BYTE> bytes = SaveBinary(trend);

        CDrawTrendObj back;
        LoadBinary(back, bytes);
        ASSERT_EQ(1u, back.Pens.size());
        const CTrendObj& p = back.Pens.front();
        EXPECT_EQ(CString(u"Tank.Level"), p.var);
        EXPECT_EQ(0.1 + 0.2, p.min);
        // As in the XML form, ScaleMin is derived from min on loading.
        EXPECT_EQ(0.1 + 0.2, p.ScaleMin);
        EXPECT_EQ(0x123456u, p.MinLine.lopnColor);
        EXPECT_EQ(1, p.PlTS);
        EXPECT_EQ(2.5, back.xOff);
        EXPECT_EQ(CString(u"%H"), back.formatTime);
        EXPECT_EQ(1234u, back.samples);
        EXPECT_EQ(CString(u"Reset"), back.CommandVariables[CDrawTrendObj::VarReset]);
        EXPECT_EQ(-17, back.ScaleFont.lfHeight);
        // The test changes only the height of the font, so the face name here is the trend's
        // default carried through the record.
        EXPECT_EQ(CString(u"Tahoma"), CString(back.ScaleFont.lfFaceName));
        EXPECT_EQ(CString(u"Year!"), back.ButtonTexts[20]);
        EXPECT_EQ(1, back.LoadOnSeparateThread);
        EXPECT_EQ(0x0000AAu, back.MeasureTextColor);
        EXPECT_EQ(0, back.TimeScale);
        EXPECT_EQ(5, back.LogicalRect.left);

        // Half of the bytes end the stream inside the record. Loading has to throw a
        // CArchiveException and may not return with a partly filled trend as if it were complete.
        std::vector<BYTE> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
        CDrawTrendObj broken;
        bool refused = false;
        try {
            LoadBinary(broken, cut);
        } catch (CArchiveException* e) {
            // MFC exceptions are caught by pointer, and the handler that does not rethrow them has
            // to release them with Delete.
            e->Delete();
            refused = true;
        }
        EXPECT_TRUE(refused);
    }
}

TEST_F(TrendSettings, KindsAreRegisteredUnderTheNamesScreenFilesStore) {
    // Names are compared exactly: a file's "Trend" is a trend, "trend" nothing.
    const char16_t* const names[] = {u"group",  u"ActiveX", u"base",     u"poly",        u"Gauge",      u"Trend",
                                     u"Button", u"Edit",    u"AlarmWnd", u"HisLogWnd",   u"TraceDBWnd", u"DLRWnd",
                                     u"TabObj", u"ListBox", u"IPCamera", u"AlarmBanner", u"RecipeWnd"};
    for (const char16_t* name : names) {
        // The factory hands over ownership, so the object goes into a unique_ptr at once. The name
        // is then looked up from the runtime class, which proves the mapping in both directions.
        std::unique_ptr<CDrawObj> made(CreateDrawObjectByName(name, 0));
        ASSERT_TRUE(made) << CString(name).ToUtf8();
        EXPECT_EQ(GetDrawObjectTypeName(made->GetRuntimeClass(), 0), CString(name));
    }
    EXPECT_FALSE(std::unique_ptr<CDrawObj>(CreateDrawObjectByName(u"trend", 0)));
    EXPECT_FALSE(std::unique_ptr<CDrawObj>(CreateDrawObjectByName(u"Group", 0)));
}

TEST_F(TrendSettings, RegistryMakesTrendsAndPensAreFoundByName) {
    std::unique_ptr<CDrawObj> made(CreateDrawObjectByName(u"Trend", 0));
    // This is only a view of the object; made still owns it.
    auto* trend = dynamic_cast<CDrawTrendObj*>(made.get());
    ASSERT_NE(nullptr, trend);
    GetGlobalData().m_bRunning = false;
    CTrendObj a, b;
    a.name = u"Same";
    b.name = u"Same";
    b.eng = u"second";
    trend->AddPen(a);
    trend->AddPen(b);
    // Pens are matched by name and only the first match goes. With two pens named Same, the one
    // left must be the later one, recognised by its eng text.
    trend->RemovePen(a);
    ASSERT_EQ(1u, trend->Pens.size());
    EXPECT_EQ(CString(u"second"), trend->Pens.front().eng);
    // After the removal no pen is selected, which is stored as -1.
    EXPECT_EQ(-1, trend->CurrentSelectedPen);
    CStringList events;
    int count = 0;
    trend->GetEventPrototypes(events, &count, FALSE);
    // The check depends on order: OnPrevPoint has to be the last prototype in the list, so an
    // event appended after it changes the result here.
    EXPECT_EQ(CString(u"Sub OnPrevPoint(bRet As Boolean) '#Handles Optional"), events.GetTail());
}

TEST_F(TrendSettings, PoolLimitRefusesTheThirdTrend) {
    std::vector<CString> shown;
    // The handler stands in for the message box while box is in scope, so the refusal is recorded
    // and answered with IDOK instead of waiting for a user.
    testutil::ScopedMessageBox box([&](const CString& text, UINT, UINT) {
        shown.push_back(text);
        return IDOK;
    });
    // The limit counts trends alive at the same time. The first two fill it and the third is
    // refused during its construction, with one message that names DrawTrend and a
    // CMemoryException.
    GetGlobalData().m_nDrawTrendObjhHeap = 2;
    std::unique_ptr<CDrawTrendObj> first(new CDrawTrendObj), second(new CDrawTrendObj);
    bool refused = false;
    try {
        std::unique_ptr<CDrawTrendObj> third(new CDrawTrendObj);
    } catch (CMemoryException* e) {
        e->Delete();
        refused = true;
    }
    EXPECT_TRUE(refused);
    ASSERT_EQ(1u, shown.size());
    EXPECT_NE(-1, shown[0].Find(u"DrawTrend"));
    // Destroying a trend gives its place back, so the next one can be made although three have
    // been created before or refused.
    first.reset();
    std::unique_ptr<CDrawTrendObj> again(new CDrawTrendObj);
    EXPECT_NE(nullptr, again);
    again.reset();
    second.reset();
    // TearDown does not touch this limit. Left at 2, it would refuse trends in later tests, some
    // of which hold more than two at once.
    GetGlobalData().m_nDrawTrendObjhHeap = 0;
}
