// The sample's "Faceplate" screen: its XAML objects load from the screen
// file, bind the sample's variables and draw the golden picture.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DynamicDrawObj.h"
#include "runtime/drawing/xaml/XAMLDrawButton.h"
#include "runtime/drawing/xaml/XAMLDrawGauge.h"
#include "runtime/drawing/xaml/XAMLDrawNumeric.h"
#include "runtime/drawing/xaml/XAMLHost.h"
#include "runtime/drawing/xaml/XAMLKinds.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/runtime/drawing/ControlTestSupport.h"
#include "tests/common/FileText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

using namespace controltest;

namespace {

using testutil::ReadFile;

// The type code and initial value of a variable of the sample's database.
std::pair<BYTE, double> SampleVariable(const std::string& name) {
    const std::string db = ReadFile(SHMI_SAMPLE_DB);
    std::smatch tag, type, initial;
    EXPECT_TRUE(std::regex_search(db, tag, std::regex("<Name ([^>]*)>" + name + "<"))) << name;
    const std::string attributes = tag[1];
    EXPECT_TRUE(std::regex_search(attributes, type, std::regex("^Type=\"(\\d+)\""))) << name;
    const bool hasInitial = std::regex_search(attributes, initial, std::regex("InitialValue=\"([^\"]*)\""));
    return {static_cast<BYTE>(std::stoi(type[1])), hasInitial ? std::stod(initial[1]) : 0.0};
}

class XamlFaceplate : public ControlTest {};

}  // namespace

// The objects bound to the sample's own variables (their types and initial
// values): the gauges and the numeric field on the set point, at its
// initial value.
TEST_F(XamlFaceplate, SampleScreenObjectsLoadAndDraw) {
    CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR);
    RegisterXamlKinds();
    for (const char* name : {"LevelSetpoint", "TankLevel"}) {
        const auto [type, initial] = SampleVariable(name);
        CDBVariableObj* v = AddVariable(CString(name).GetString(), type);
        Write(v, std::string(name) == "TankLevel" ? 40 : initial);
    }
    std::ifstream in(SHMI_SAMPLE_FACEPLATE);
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    markup::CMarkupArchive ar(0);
    ASSERT_TRUE(ar.SetDoc(CString(text.str()).GetString()));
    ASSERT_TRUE(ar.FindElem(u"KivResource"));
    ar.IntoElem();
    ASSERT_TRUE(ar.FindElem(u"ListSynopticDraw"));
    ar.IntoElem();
    std::vector<std::unique_ptr<CDrawObj>> objects;
    while (ar.FindElem(u"child")) {
        ar.IntoElem();
        if (ar.FindElem(u"object")) {
            std::unique_ptr<CDrawObj> o(CreateDrawObjectByName(ar.GetData(), DRAW_KIND_SCREEN));
            if (o && o->IsXAMLObject()) {
                o->SetScreen(&screen);
                o->SerializeXML(ar);
                objects.push_back(std::move(o));
            }
        }
        ar.OutOfElem();
    }
    const CXAMLDrawNumeric* numeric = nullptr;
    const CXAMLDrawGauge* bar = nullptr;
    for (auto& o : objects) {
        if (auto* n = dynamic_cast<CXAMLDrawNumeric*>(o.get())) numeric = n;
        if (auto* g = dynamic_cast<CXAMLDrawGauge*>(o.get()); g && g->KnobStyle == 30) bar = g;
    }
    const CXAMLDrawButton* start = nullptr;
    for (auto& o : objects)
        if (auto* b = dynamic_cast<CXAMLDrawButton*>(o.get())) start = b;
    ASSERT_TRUE(numeric);
    ASSERT_TRUE(bar);
    ASSERT_TRUE(start);
    // The start button's caption is sized for the button, not the default 8 points.
    ASSERT_TRUE(start->Font);
    EXPECT_GE(std::abs(start->Font->lfHeight) * 10, (start->LogicalRect.bottom - start->LogicalRect.top) * 3);
    EXPECT_EQ(numeric->VariableName, CString(u"LevelSetpoint"));
    EXPECT_TRUE(numeric->PromptPad);
    EXPECT_EQ(bar->Variable, CString(u"LevelSetpoint"));

    testgdi::Canvas canvas(800, 432);
    canvas.Fill(0xF0F0F0);
    for (auto& o : objects) {
        o->RecalcPosition(nullptr, FALSE);
        o->RecalcLayout(TRUE);
        o->RecalcLayout(TRUE);
        o->StartRuntime(TRUE);
    }
    // The set point holds whole percent: 50 shows as 50.
    EXPECT_EQ(numeric->DisplayText, CString(u"50"));
    // The variable has no range of its own: the dial and the bar offer
    // only what the entry field accepts, 5 to 95.
    EXPECT_EQ(numeric->MinValue, 5.0);
    EXPECT_EQ(numeric->MaxValue, 95.0);
    int gauges = 0;
    for (auto& o : objects)
        if (auto* g = dynamic_cast<const CXAMLDrawGauge*>(o.get())) {
            SCOPED_TRACE(g->Name.ToUtf8());
            ++gauges;
            EXPECT_EQ(g->Variable, CString(u"LevelSetpoint"));
            EXPECT_EQ(g->EffectiveMin, numeric->MinValue);
            EXPECT_EQ(g->EffectiveMax, numeric->MaxValue);
        }
    EXPECT_EQ(gauges, 2);
    for (auto& o : objects) o->Draw(canvas.dc);
    EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, "drawing/xaml_faceplate"), "");
    for (auto& o : objects) o->StopRuntime();
}

// The title box fills from its foot in the sample's blue with the tank's
// level (0 to 1000 mm): as many of its rows as the level's share.
TEST_F(XamlFaceplate, TheTitleFillsWithTheTankLevel) {
    CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR);
    RegisterXamlKinds();
    CDBVariableObj* level = AddVariable(u"TankLevel", SampleVariable("TankLevel").first);
    Write(level, 0);
    const std::string text = ReadFile(SHMI_SAMPLE_FACEPLATE);
    markup::CMarkupArchive ar(0);
    ASSERT_TRUE(ar.SetDoc(CString(text).GetString()));
    ASSERT_TRUE(ar.FindElem(u"KivResource"));
    ar.IntoElem();
    ASSERT_TRUE(ar.FindElem(u"ListSynopticDraw"));
    ar.IntoElem();
    std::unique_ptr<CDrawObj> title;
    while (!title && ar.FindElem(u"child")) {
        ar.IntoElem();
        if (ar.FindElem(u"object") && ar.GetData() == CString(u"XAMLDrawText")) {
            title.reset(CreateDrawObjectByName(ar.GetData(), DRAW_KIND_SCREEN));
            ASSERT_TRUE(title);
            title->SetScreen(&screen);
            title->SerializeXML(ar);
        }
        ar.OutOfElem();
    }
    ASSERT_TRUE(title);
    title->RecalcPosition(nullptr, FALSE);
    title->RecalcLayout(TRUE);
    // The animation is read: the title follows the level.
    ASSERT_TRUE(title->Dynamics);
    EXPECT_EQ(title->Dynamics->FC.VarL, CString(u"TankLevel"));
    EXPECT_TRUE(title->StartRuntime(TRUE));
    const RECT r = title->LogicalRect;  // 40,30 - 360,80
    const int h = r.bottom - r.top;
    const uint32_t blue = 0x0078D7;
    for (const int mm : {0, 500, 900, 1000, 1200}) {
        SCOPED_TRACE(mm);
        Write(level, mm);
        Tick();
        testgdi::Canvas canvas(800, 432);
        canvas.Fill(0xF0F0F0);
        title->Draw(canvas.dc);
        // Rows counted up from the foot along the middle, inside the border.
        int filled = 0;
        for (int y = r.bottom - 2; y > r.top + 1; --y)
            if (canvas.Rgb((r.left + r.right) / 2, y) == blue) ++filled;
        // (the border and the rounding of the rows take a few)
        EXPECT_NEAR(filled, std::min(mm, 1000) * h / 1000, 4);
    }
    title->StopRuntime();
}
