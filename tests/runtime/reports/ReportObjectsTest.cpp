// The report kinds of drawing objects on their own: the chart's bar layout
// and its settings, the display box's internal types, the button's kind and
// check state, and what a report object keeps of a screen's behaviour.
#include "platform/platform.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/core/DynamicDrawObj.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/reports/ReportObjects.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Searches the raw text, so a match depends on exact spelling, quotes and attribute order; the
// tests use this to prove that a key is present or absent.
bool Contains(const CString& doc, const char16_t* text) {
    return std::u16string_view(doc.GetString()).find(text) != std::u16string_view::npos;
}

// Works for any type whose SerializeXML takes an archive. The object writes inside a "child"
// element, the same name Load looks for, so the two helpers must change together.
template <class Object>
CString Save(Object& object) {
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"child");
    ar.IntoElem();
    object.SerializeXML(ar);
    ar.OutOfElem();
    return ar.GetDoc();
}

// The same SerializeXML call reads here because the archive is not opened with ArchiveWrite. The
// ASSERT macros need a void function and leave only this helper: after a failure the caller
// carries on with an object that was not filled.
template <class Object>
void Load(Object& object, const CString& doc) {
    markup::CMarkupArchive ar(0);
    ASSERT_TRUE(ar.SetDoc(doc.GetString()));
    ASSERT_TRUE(ar.FindElem(u"child"));
    ar.IntoElem();
    object.SerializeXML(ar);
}

// A chart of pens on a plot 600 wide, each with values for every category.
struct BarChart {
    // Values are filled through chart.Pens after AddPen, so they land on the pens the chart holds
    // and not on the local pen. CalcPoints is left to the test, which can change settings such as
    // SideBySide first.
    explicit BarChart(int pens, DWORD categories) {
        chart.BarGraph = 1;
        chart.samples = categories;
        for (int i = 0; i < pens; ++i) {
            CTrendObj pen;
            pen.name.Format(u"P%d", i);
            pen.min = pen.ScaleMin = 0;
            pen.max = pen.ScaleMax = 100;
            chart.AddPen(pen);
        }
        for (CTrendObj& pen : chart.Pens) {
            pen.ResizeValues(categories);
            for (DWORD j = 0; j < categories; ++j) pen.Values[j] = 50;
        }
        // 600 wide and 200 high, starting at x 40 and y 10. With a scale of 0 to 100, the value 50
        // falls at 10 + 200 / 2 = 110.
        chart.TrendAreaRect = RECT{40, 10, 640, 210};
    }
    // Valid only after CalcPoints has filled Points; before that, at() throws for a missing
    // category. The pen index itself is not checked.
    LONG X(int pen, int category) {
        auto it = chart.Pens.begin();
        std::advance(it, pen);
        return it->Points.at(size_t(category)).x;
    }
    CDrawERTrendObj chart{RECT{0, 0, 700, 260}};
};

// Ten categories on 600 give a step of 60. Side by side, three pens share it with bars of 60 / 4 =
// 15, so pens 1 and 3 stand at 15 and 45. Overlapping, the bar is half the step, 30, and the pens
// stand at the same 30.
TEST(ReportChart, BarsOfACategorySideBySideOrOverlapping) {
    struct Case {
        const char* name;
        bool sideBySide;
        int width;
        LONG first, third;  // category 0 of pen 1 and pen 3, from the plot's left
    };
    for (const Case c : {Case{"side by side", true, 15, 15, 45}, Case{"overlapping", false, 30, 30, 30}}) {
        SCOPED_TRACE(c.name);
        BarChart bars(3, 10);
        bars.chart.SideBySide = c.sideBySide;
        bars.chart.CalcPoints();
        EXPECT_EQ(bars.chart.BarWidth, c.width);
        EXPECT_EQ(bars.X(0, 0), 40 + c.first);
        EXPECT_EQ(bars.X(2, 0), 40 + c.third);
        // The next category one step (60) on; half the plot's height.
        EXPECT_EQ(bars.X(0, 1), 40 + 60 + c.first);
        EXPECT_EQ(bars.chart.Pens.front().Points[0].y, 110);
    }
    // A logarithmic pen's minimum 0 would have no logarithm.
    BarChart log(1, 4);
    log.chart.Pens.front().log = 1;
    log.chart.Pens.front().ScaleMin = log.chart.Pens.front().min = 0;
    log.chart.CalcPoints();
    EXPECT_DOUBLE_EQ(log.chart.Pens.front().ScaleMin, 0.1);
}

// Covers both storage forms of the chart: the XML settings, where most values at their default are
// left out, and the binary record.
TEST(ReportChart, SettingsFileAndBinaryRecord) {
    CDrawERTrendObj defaults(RECT{0, 0, 300, 200});
    const CString doc = Save(defaults);
    // ShowLabelEvery is written even at 0 and comes first in its element; the search text fixes
    // both.
    EXPECT_TRUE(Contains(doc, u"<ERPropGroup ShowLabelEvery=\"0\"")) << doc.ToUtf8();
    for (const char16_t* key : {u"BarGraph=", u"SideBySide=", u"ShowLabel=", u"XDataSource="})
        EXPECT_FALSE(Contains(doc, key)) << doc.ToUtf8();

    CDrawERTrendObj chart(RECT{0, 0, 300, 200});
    chart.BarGraph = 1;
    chart.SideBySide = 0;
    chart.ShowLabel = 0;
    chart.ShowLabelEvery = 3;
    chart.XDataSource = u"[DF:Batch]";
    // These three are set to non-default values so that their loss over the round trip shows: they
    // come back as 0, 0 and empty. The test does not tell whether saving or loading drops them.
    chart.LoadOnSeparateThread = 1;
    chart.ShowZoomBtn = 1;
    chart.NetworkServer = u"Server";
    CDrawERTrendObj read(RECT{0, 0, 300, 200});
    Load(read, Save(chart));
    EXPECT_EQ(read.BarGraph, 1);
    EXPECT_EQ(read.SideBySide, 0);
    EXPECT_EQ(read.ShowLabel, 0);
    EXPECT_EQ(read.ShowLabelEvery, 3u);
    EXPECT_EQ(read.XDataSource, CString(u"[DF:Batch]"));
    EXPECT_EQ(read.LoadOnSeparateThread, 0) << "a printed chart loads on the caller's thread";
    EXPECT_EQ(read.ShowZoomBtn, 0);
    EXPECT_TRUE(read.NetworkServer.IsEmpty());

    CMemFile file;
    {
        // Close flushes the archive's buffer into the file, and the block ends the archive before
        // the file is rewound. Without SeekToBegin, loading would start at the end of the written
        // data.
        CArchive ar(&file, CArchive::store);
        chart.Serialize(ar);
        ar.Close();
    }
    file.SeekToBegin();
    CDrawERTrendObj binary(RECT{0, 0, 300, 200});
    {
        CArchive ar(&file, CArchive::load);
        binary.Serialize(ar);
    }
    EXPECT_EQ(binary.BarGraph, 1);
    EXPECT_EQ(binary.SideBySide, 0);
    EXPECT_EQ(binary.ShowLabel, 0);
    EXPECT_EQ(binary.ShowLabelEvery, 3u);
    EXPECT_EQ(binary.XDataSource, CString(u"[DF:Batch]"));
}

// Var starts as [DF:Level] in each case. Type 0 keeps it through the round trip, while 3 and 8
// come back with their own expression. The attribute is written only for a type other than 0.
TEST(ReportDisplayBox, InternalTypeChoosesTheValueShown) {
    struct Case {
        BYTE type;
        const char16_t* shown;
    };
    for (const Case c : {Case{0, u"[DF:Level]"}, Case{3, u"[SP:pages]"}, Case{8, u"[SP:filerTo]"}}) {
        SCOPED_TRACE(int(c.type));
        CDrawEREditObj box(RECT{0, 0, 100, 20});
        box.Var = u"[DF:Level]";
        // Assigned directly, not through SetInternalType, so the change of Var has to come from
        // saving or loading.
        box.InternalType = c.type;
        const CString doc = Save(box);
        EXPECT_EQ(Contains(doc, u"InternalType="), c.type != 0) << doc.ToUtf8();
        CDrawEREditObj read(RECT{0, 0, 100, 20});
        Load(read, doc);
        EXPECT_EQ(read.InternalType, c.type);
        EXPECT_EQ(read.Var, CString(c.shown));
    }
    CDrawEREditObj unnamed(RECT{0, 0, 100, 20});
    // The name is put together when GetName is called: type 1 supplies "Time Display" and
    // ObjectNumber the 7, even though the number is set after the type.
    unnamed.SetInternalType(1);
    unnamed.ObjectNumber = 7;
    CString name;
    unnamed.GetName(name);
    EXPECT_EQ(name, CString(u"Time Display7"));
    // A screen's box pasted into a report: a plain borderless display.
    CDrawEditObj screenBox(RECT{0, 0, 100, 20});
    screenBox.Spin = screenBox.Edit = true;
    screenBox.Border = 4;
    CDrawEREditObj pasted(RECT{0, 0, 100, 20});
    // Starts at 5 so that the 0 expected below proves CopyFrom resets it.
    pasted.InternalType = 5;
    pasted.CopyFrom(screenBox, nullptr);
    EXPECT_EQ(pasted.InternalType, 0);
    EXPECT_FALSE(pasted.Spin);
    EXPECT_FALSE(pasted.Edit);
    EXPECT_EQ(pasted.Border, 0);
}

TEST(ReportButton, KindAndCheckState) {
    // Each of these kinds turns into a hot region when copied into a report button; a check box,
    // tried next, keeps its kind.
    for (int kind : {CDrawButton::push, CDrawButton::radio, CDrawButton::groupbox}) {
        CDrawButton screen(RECT{0, 0, 80, 20});
        screen.ButtonKind = kind;
        CDrawERButton pasted(RECT{0, 0, 80, 20});
        pasted.CopyFrom(screen, nullptr);
        EXPECT_EQ(pasted.ButtonKind, CDrawButton::hotregion) << kind;
    }
    CDrawButton checkBox(RECT{0, 0, 80, 20});
    checkBox.ButtonKind = CDrawButton::check;
    CDrawERButton kept(RECT{0, 0, 80, 20});
    kept.CopyFrom(checkBox, nullptr);
    EXPECT_EQ(kept.ButtonKind, CDrawButton::check);

    testutil::CTestDatabase db(u"<Variable><Name Type=\"9\" AreaType=\"1\">Text</Name></Variable>"
                               u"<Variable><Name Type=\"4\" AreaType=\"1\">Number</Name></Variable>");
    struct Case {
        const char16_t* closeText;
        const char16_t* openText;
        const char16_t* variable;
        const char16_t* text;  // a string value, or null for the number
        double number;
        BYTE state;
    };
    // With empty texts the string is read as on or off. With texts set, a match with closeText
    // gives 1 and one with openText gives 0. Numbers are capped, not wrapped: 300 gives 255, where
    // a plain cast to BYTE would give 44.
    const Case cases[] = {
        {u"", u"", u"Text", u"On", 0, 1},
        {u"", u"", u"Text", u"Off", 0, 0},
        {u"Closed", u"Open", u"Text", u"Closed", 0, 1},
        {u"Closed", u"Open", u"Text", u"Open", 0, 0},
        {u"Closed", u"Open", u"Text", u"True", 0, 1},  // neither text: a boolean
        {u"", u"", u"Number", nullptr, 300, 255},
        {u"", u"", u"Number", nullptr, 0, 0},
        {u"", u"", u"Number", nullptr, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.text ? c.text : u"number").ToUtf8());
        // The variable belongs to db and is reused, so each case overwrites the value left by the
        // one before.
        CDBVariableObj* variable = db[c.variable];
        ASSERT_NE(variable, nullptr);
        VARIANT v;
        VariantInit(&v);
        if (c.text) {
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString(c.text);
        } else {
            v.vt = VT_R8;
            v.dblVal = c.number;
        }
        variable->SetValue(&v, nullptr, FALSE);
        // Frees the string allocated above, so it must come after SetValue has read it; for the
        // number there is nothing to free.
        VariantClear(&v);
        CDrawERButton button(RECT{0, 0, 80, 20});
        button.CloseStr = c.closeText;
        button.OpenStr = c.openText;
        button.CheckLink.Variable = variable;
        // With this Bit the whole number becomes the state, as 7 giving 7 shows, and not one bit
        // of it.
        button.CheckLink.Bit = 255;
        // No case expects 99, so a state that was never updated cannot pass.
        button.Checked = 99;
        button.UpdateFromCheckVariable();
        EXPECT_EQ(button.Checked, c.state);
        // The variable is db's, so the link is dropped before the button goes out of scope at the
        // end of the pass.
        button.CheckLink.Variable = nullptr;
    }
}

// Each animation part is switched on, and several get a variable name or points, so the checks can
// see PrepareForReport both disable a part and empty its data.
TEST(ReportObjects, AnimationsAndCommandsAreTakenAway) {
    CDrawERRect rect(RECT{0, 0, 50, 50});
    rect.Dynamics = new CDynamicDrawObj(&rect);
    rect.Dynamics->Visible.enabled = true;
    rect.Dynamics->Visible.Var = u"Level";
    rect.Dynamics->BG.enabled = true;
    rect.Dynamics->BG.Var = u"Alarm";
    rect.Dynamics->MX.enabled = true;
    rect.Dynamics->CM.enabled = true;
    rect.Dynamics->CM.points = {POINT{1, 2}, POINT{3, 4}};
    rect.Dynamics->LT.enabled = true;
    rect.Dynamics->LT.Var = u"Text";
    rect.PubName = u"Public";
    // Starts both masks with a low bit set; afterwards the low 16 bits are clear and the high 16
    // are set.
    rect.acr = rect.acw = 0x1;
    PrepareForReport(rect);
    // An ASSERT, because the checks that follow go through this pointer.
    ASSERT_NE(rect.Dynamics, nullptr) << "the animation itself stays";
    EXPECT_FALSE(rect.Dynamics->Visible.enabled);
    EXPECT_TRUE(rect.Dynamics->Visible.Var.IsEmpty());
    EXPECT_FALSE(rect.Dynamics->BG.enabled);
    EXPECT_TRUE(rect.Dynamics->BG.Var.IsEmpty());
    EXPECT_FALSE(rect.Dynamics->MX.enabled);
    EXPECT_FALSE(rect.Dynamics->CM.enabled);
    EXPECT_TRUE(rect.Dynamics->CM.points.empty());
    EXPECT_FALSE(rect.Dynamics->LT.enabled);
    EXPECT_TRUE(rect.PubName.IsEmpty());
    EXPECT_EQ(rect.acr, 0xFFFF0000u);
    EXPECT_EQ(rect.acw, 0xFFFF0000u);
}

}  // namespace
