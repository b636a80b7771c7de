// The sample's "Faceplate" screen: its XAML objects load from the screen
// file, bind the sample's variables and draw the golden picture.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/xaml/XAMLDrawGauge.h"
#include "runtime/drawing/xaml/XAMLDrawNumeric.h"
#include "runtime/drawing/xaml/XAMLHost.h"
#include "runtime/drawing/xaml/XAMLKinds.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

TEST(XamlFaceplate, SampleScreenObjectsLoadAndDraw) {
    CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR);
    RegisterXamlKinds();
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
    ASSERT_TRUE(numeric);
    ASSERT_TRUE(bar);
    EXPECT_EQ(numeric->VariableName, CString(u"LevelSetpoint"));
    EXPECT_TRUE(numeric->PromptPad);
    EXPECT_EQ(bar->Variable, CString(u"TankLevel"));

    testgdi::Canvas canvas(800, 480);
    canvas.Fill(0xF0F0F0);
    for (auto& o : objects) {
        o->RecalcPosition(nullptr, FALSE);
        o->RecalcLayout(TRUE);
        o->RecalcLayout(TRUE);
        o->Draw(canvas.dc);
    }
    EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, "drawing/xaml_faceplate"), "");
}
