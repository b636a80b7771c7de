// The XAML objects' stored forms: the compiled form saved, loaded and saved
// again gives the same bytes and settings, and settings loaded into an object
// already drawn reach its face.
#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLDrawButton.h"
#include "runtime/drawing/xaml/XAMLDrawNumeric.h"
#include "runtime/drawing/xaml/XAMLDrawText.h"
#include "runtime/drawing/xaml/XAMLHost.h"
#include "runtime/drawing/xaml/XAMLKinds.h"
#include "tests/common/Canvas.h"
#include "tests/runtime/drawing/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace controltest;

namespace {

// The template folder and the XAML kinds are set once for the whole suite. The kinds must be
// registered before LoadXML can make an object from its type name.
class XamlStored : public ControlTest {
protected:
    static void SetUpTestSuite() {
        CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR);
        RegisterXamlKinds();
    }
};

std::unique_ptr<CDrawObj> Numeric() {
    auto n = std::make_unique<CXAMLDrawNumeric>(RECT{15, 25, 215, 75});
    n->TypeCode = 3;
    n->Style = 35;
    n->VariableName = u"Tank.Level";
    n->PromptPad = TRUE;
    n->FormatText = u"xx,xxx.x l";
    // Both limits have exact binary values, so the test can compare them with EXPECT_EQ after
    // loading.
    n->MinValue = -12.5;
    n->MaxValue = 1e6;
    // GDI ignores the hatch of a solid brush. The 2 is there to be found again after loading, even
    // though it changes nothing drawn.
    n->Brush = LOGBRUSH{BS_SOLID, 0xFF102030, 2};
    n->Pen.lopnStyle = PS_DASH;
    n->Pen.lopnWidth = POINT{3, 0};
    n->Pen.lopnColor = 0x80405060;
    return n;
}

std::unique_ptr<CDrawObj> Button() {
    auto b = std::make_unique<CXAMLDrawButton>(RECT{5, 5, 125, 45});
    // The face reports this style as its state's `kind`, which the second test reads back as 8.
    b->PushStyleEx2 = 8;
    b->Text = u"Pump";
    b->Brush.lbColor = 0xFF00A000;
    b->ExtFillGradColor = 0xFF004000;
    b->ExtFillGrad = 4;
    return b;
}

std::unique_ptr<CDrawObj> Text() {
    auto t = std::make_unique<CXAMLDrawText>(RECT{0, 10, 180, 40});
    t->Text = u"Level";
    t->BorderThickness = 2;
    t->BorderColor = 0xFF0000FF;
    t->Pen.lopnColor = 0xFF102030;
    return t;
}

}  // namespace

TEST_F(XamlStored, CompiledFormsRoundTrip) {
    // `make` gives an object with settings, `empty` a default one to load into. The latter returns
    // a bare pointer, which the loop takes over in a unique_ptr.
    const struct {
        const char* what;
        std::function<std::unique_ptr<CDrawObj>()> make;
        std::function<CDrawObj*()> empty;
    } kinds[] = {
        {"numeric field", Numeric, [] { return new CXAMLDrawNumeric; }},
        {"button", Button, [] { return new CXAMLDrawButton; }},
        {"text", Text, [] { return new CXAMLDrawText; }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        std::unique_ptr<CDrawObj> original = k.make();
        const std::vector<BYTE> bytes = SaveBinary(*original);
        std::unique_ptr<CDrawObj> loaded(k.empty());
        LoadBinary(*loaded, bytes);
        // Equal bytes show that loading loses nothing that was saved. A setting that is never
        // saved would pass this too, so some settings are also compared directly.
        EXPECT_EQ(SaveBinary(*loaded), bytes);
        EXPECT_TRUE(EqualRect(&loaded->LogicalRect, &original->LogicalRect));
        EXPECT_EQ(loaded->Brush.lbColor, original->Brush.lbColor);
        EXPECT_EQ(loaded->Pen.lopnColor, original->Pen.lopnColor);
    }
    // The numeric field's own settings, one by one.
    std::unique_ptr<CDrawObj> n = Numeric();
    CXAMLDrawNumeric back;
    LoadBinary(back, SaveBinary(*n));
    // The cast holds because Numeric() builds a CXAMLDrawNumeric.
    const auto& o = static_cast<CXAMLDrawNumeric&>(*n);
    EXPECT_EQ(back.TypeCode, 3);
    EXPECT_EQ(back.Style, 35);
    EXPECT_EQ(back.VariableName, o.VariableName);
    EXPECT_TRUE(back.PromptPad);
    EXPECT_EQ(back.FormatText, o.FormatText);
    // With no value received yet, the loaded field displays its format text, here "xx,xxx.x l".
    EXPECT_EQ(back.DisplayText, o.FormatText);
    EXPECT_EQ(back.MinValue, -12.5);
    EXPECT_EQ(back.MaxValue, 1e6);
    EXPECT_EQ(back.Brush.lbHatch, 2u);
    EXPECT_EQ(back.Pen.lopnStyle, static_cast<UINT>(PS_DASH));
    EXPECT_EQ(back.Pen.lopnWidth.x, 3);
    // A cut stream is an error of the archive, not a crash.
    std::vector<BYTE> cut = SaveBinary(*n);
    // Nine bytes fewer make the load run out of data before its last settings are read.
    cut.resize(cut.size() - 9);
    CXAMLDrawNumeric broken;
    bool thrown = false;
    try {
        LoadBinary(broken, cut);
    } catch (CException* e) {
        thrown = true;
        // The archive throws its exception by pointer in the MFC manner, so the catcher has to
        // delete it.
        e->Delete();
    }
    EXPECT_TRUE(thrown);
}

// Settings loaded into a button or a text that has already been drawn
// reach the face at the next draw.
TEST_F(XamlStored, LoadedSettingsReachAFaceAlreadyBuilt) {
    testgdi::Canvas canvas(200, 60);
    {
        auto drawn = std::make_unique<CXAMLDrawButton>(RECT{5, 5, 125, 45});
        // The first draw builds the face from the default settings. Without it the load below
        // would meet no existing face, and the test would prove nothing about updating one.
        drawn->RecalcPosition(nullptr, FALSE);
        drawn->Draw(canvas.dc);
        ASSERT_TRUE(drawn->Visual(0));
        std::unique_ptr<CDrawObj> source = Button();
        // The swap puts the object read from XML into `source`, and the one built by Button() dies
        // with the temporary. The bytes saved next therefore come from settings that have passed
        // through both forms.
        LoadXML(SaveXML(*source, u"XAMLDrawButton")).swap(source);  // through the registry, as a screen loads
        std::vector<BYTE> bytes = SaveBinary(*source);
        LoadBinary(*drawn, bytes);
        // Loading alone is not expected to change the face. The state is read only after the
        // position is worked out again and the object drawn.
        drawn->RecalcPosition(nullptr, FALSE);
        drawn->Draw(canvas.dc);
        ASSERT_TRUE(drawn->Visual(0));
        EXPECT_EQ(drawn->Visual(0)->GetState().kind, 8);
        EXPECT_EQ(drawn->Visual(0)->GetState().backColour, 0xFF00A000u);
    }
    {
        auto drawn = std::make_unique<CXAMLDrawText>(RECT{0, 10, 180, 40});
        drawn->RecalcPosition(nullptr, FALSE);
        drawn->Draw(canvas.dc);
        ASSERT_TRUE(drawn->Visual());
        std::unique_ptr<CDrawObj> source = Text();
        std::unique_ptr<CDrawObj> loaded = LoadXML(SaveXML(*source, u"XAMLDrawText"));
        // Shows that the registry turns the name "XAMLDrawText" into the right class.
        ASSERT_TRUE(dynamic_cast<CXAMLDrawText*>(loaded.get()));
        // The XML form read into the object already drawn.
        markup::CMarkupArchive ar(0);
        ASSERT_TRUE(ar.SetDoc(SaveXML(*source, u"XAMLDrawText").GetString()));
        // LoadXML would make a new object, so the archive is moved by hand to the `obj` element
        // and into it, where SerializeXML reads the settings into `drawn`.
        ASSERT_TRUE(ar.FindElem(u"obj"));
        ar.IntoElem();
        drawn->SerializeXML(ar);
        drawn->RecalcPosition(nullptr, FALSE);
        drawn->Draw(canvas.dc);
        const XAMLObjectState& s = drawn->Visual()->GetState();
        EXPECT_EQ(std::u16string(s.text), u"Level");
        EXPECT_EQ(s.borderWidth, 2);
        EXPECT_EQ(s.borderColour, 0xFF0000FFu);
    }
}
