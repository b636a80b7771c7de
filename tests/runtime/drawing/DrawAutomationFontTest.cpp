// The drawing object's font, text, border, XML and command-list members
// driven by name, as a script does.
#include "platform/platform.h"

#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>

namespace {

using testutil::Call;
using testutil::Invoke;
using testutil::VBool;
using testutil::VBstr;
using testutil::VI2;

// Reads a property through its name and returns it as a number. A boolean property that is true
// therefore gives -1, the value of VARIANT_TRUE.
double Get(IDispatch* d, const char16_t* name) {
    Call c;
    Invoke(c, d, name, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(c.hr, S_OK) << CString(name).ToUtf8();
    return c.Number();
}
// Hands the result back unchecked, because some of the callers expect the write to be refused.
HRESULT Put(IDispatch* d, const char16_t* name, VARIANT v) {
    Call c;
    Invoke(c, d, name, DISPATCH_PROPERTYPUT, {v});
    return c.hr;
}

}  // namespace

TEST(DrawAutomationFont, FontMembers) {
    // Fixes the resolution so that the point sizes below do not depend on the display. At 96 dots
    // per inch, 12 points are 12 * 96 / 72 = 16 pixels.
    GetGlobalData().m_nLogPixelsY = 96;
    FakeScreen screen;
    CDrawObj object(RECT{0, 0, 100, 40});
    object.SetScreen(&screen);
    IDispatch* d = object.GetIDispatch(FALSE);
    ASSERT_EQ(object.Font, nullptr);

    // Reads without a record of its own give the default description.
    Call face;
    Invoke(face, d, u"FontName", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(face.Text(), u"Tahoma");
    // Reading must not create a font record; only a write does.
    EXPECT_EQ(object.Font, nullptr);

    EXPECT_EQ(Put(d, u"FontHeight", VI2(12)), S_OK);
    ASSERT_NE(object.Font, nullptr);
    // A negative lfHeight gives the character height rather than the cell height, hence -16 for 16
    // pixels.
    EXPECT_EQ(object.Font->lfHeight, -16);
    EXPECT_EQ(Get(d, u"FontHeight"), 12);
    // The new record starts from the default description, so setting the height alone keeps the
    // default face.
    EXPECT_EQ(std::u16string(object.Font->lfFaceName), u"Tahoma");

    // A weight of 800 is heavier than bold and still reads as not bold, while 700 reads as true.
    object.Font->lfWeight = 800;
    EXPECT_EQ(Get(d, u"FontBold"), 0);
    object.Font->lfWeight = 700;
    EXPECT_EQ(Get(d, u"FontBold"), -1);
    EXPECT_EQ(Put(d, u"FontBold", VBool(false)), S_OK);
    EXPECT_EQ(object.Font->lfWeight, 400);

    // Face names are cut to what the record holds.
    EXPECT_EQ(Put(d, u"FontName", VBstr(u"A very long face name that does not fit in a record")), S_OK);
    // LF_FACESIZE includes the terminating null, so the longest name is one character shorter.
    EXPECT_EQ(std::u16string(object.Font->lfFaceName).size(), size_t(LF_FACESIZE - 1));

    // The rows run in order on one object, and a refused write leaves the old value in place. That
    // is why both refused FontEscapement rows read 0 before the accepted 90, and why FontItalic
    // written as 1 reads back as -1, a true boolean.
    const struct {
        const char16_t* name;
        SHORT value;
        HRESULT written;
        double read;
    } cases[] = {
        {u"FontEscapement", 360, DISP_E_EXCEPTION, 0},
        {u"FontEscapement", -1, DISP_E_EXCEPTION, 0},
        {u"FontEscapement", 90, S_OK, 90},
        {u"Font3D", 3, DISP_E_EXCEPTION, 0},
        {u"Font3D", 2, S_OK, 2},
        {u"AlignFont", 7, DISP_E_EXCEPTION, 0},
        {u"AlignFont", 4, S_OK, 4},
        {u"AlignFontOffsetX", 7, S_OK, 7},
        {u"FontCharSet", 204, S_OK, 204},
        {u"FontItalic", 1, S_OK, -1},
        {u"BorderType", 5, DISP_E_EXCEPTION, 0},
        {u"BorderType", 3, S_OK, 0},  // a plain object has no border to set
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(CString(t.name).ToUtf8());
        EXPECT_EQ(Put(d, t.name, VI2(t.value)), t.written);
        EXPECT_EQ(Get(d, t.name), t.read);
    }
    // LOGFONT counts escapement in tenths of a degree, so 90 degrees are stored as 900.
    EXPECT_EQ(object.Font->lfEscapement, 900);
    EXPECT_EQ(object.f3D, 2);
    EXPECT_EQ(object.XOffset, 7);

    CDrawButton button(RECT{0, 0, 80, 30});
    IDispatch* b = button.GetIDispatch(FALSE);
    // Unlike the plain object above, which accepts the write and still reads 0, a button stores
    // its border.
    EXPECT_EQ(Put(b, u"BorderType", VI2(4)), S_OK);
    EXPECT_EQ(button.Border, 4);
    EXPECT_EQ(Get(b, u"BorderType"), 4);
}

TEST(DrawAutomationFont, XmlSettingsAndCommandList) {
    FakeScreen screen;
    CDrawObj object(RECT{0, 0, 100, 40});
    object.SetScreen(&screen);
    object.AssignText(u"Pump 3");
    IDispatch* d = object.GetIDispatch(FALSE);
    // GetIDispatch(FALSE) adds no reference, so the test takes one of its own and releases it in
    // the last line.
    d->AddRef();

    Call xml;
    Invoke(xml, d, u"GetXMLSettings", DISPATCH_METHOD, {});
    ASSERT_EQ(xml.hr, S_OK);
    const CString doc = xml.Text();
    // Position 0 means that the text starts with the root element, with nothing in front of it.
    EXPECT_EQ(doc.Find(u"<XMLSettings"), 0) << doc.ToUtf8();
    EXPECT_GE(doc.Find(u"Pump 3"), 0) << doc.ToUtf8();

    // The object gets an empty list on first use; one collection for all calls.
    ASSERT_EQ(object.ListCommands, nullptr);
    Call first, second;
    Invoke(first, d, u"GetCommandsInterfaceOnRelease", DISPATCH_METHOD, {});
    Invoke(second, d, u"GetCommandsInterfaceOnRelease", DISPATCH_METHOD, {});
    ASSERT_EQ(first.result.vt, VT_DISPATCH);
    // The same pointer twice shows that the second call did not build another collection.
    EXPECT_EQ(first.result.pdispVal, second.result.pdispVal);
    EXPECT_NE(object.ListCommands, nullptr);
    Call count;
    Invoke(count, first.result.pdispVal, u"GetTotNumCommands", DISPATCH_METHOD, {});
    EXPECT_EQ(count.Number(), 0);
    d->Release();
}

TEST(DrawAutomationFont, HueSaturationBrightnessAndReset) {
    FakeScreen screen;
    CDrawObj object(RECT{0, 0, 100, 40});
    object.SetScreen(&screen);
    // Both colours are set directly in the object before any automation write, which makes them
    // the colours that ResetColors has to bring back.
    object.Brush.lbColor = RGB(128, 128, 128);
    object.Pen.lopnColor = RGB(255, 0, 0);
    IDispatch* d = object.GetIDispatch(FALSE);
    // The three components run from 0 to 240. Grey has no hue of its own and reports 160, while
    // pure red has full saturation and half brightness, 120.
    EXPECT_EQ(Get(d, u"BackColorHue"), 160);  // grey
    EXPECT_EQ(Get(d, u"BackColorSaturation"), 0);
    EXPECT_EQ(Get(d, u"PenColorSaturation"), 240);
    EXPECT_EQ(Get(d, u"PenColorBrightness"), 120);

    // A positive value is first cut to its low byte and then limited to 240: 300 becomes 44, and
    // 500 becomes 244 and then 240. Negative values become 0 instead of wrapping. The saturation
    // rows end at 240 before the hue rows start, because a grey brush could not hold a hue.
    const struct {
        const char16_t* name;
        SHORT value;
        double read;
    } cases[] = {
        {u"BackColorSaturation", 300, 44},  // the low byte
        {u"BackColorSaturation", 250, 240},  // limited
        {u"BackColorSaturation", -3, 0},    {u"BackColorSaturation", 240, 240}, {u"BackColorHue", 80, 80},
        {u"BackColorHue", -5, 0},           {u"PenColorBrightness", 500, 240},  {u"PenColorBrightness", -2, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(CString(t.name).ToUtf8());
        EXPECT_EQ(Put(d, t.name, VI2(t.value)), S_OK);
        // The colour is kept as red, green and blue, so converting there and back in whole numbers
        // may be off by one.
        EXPECT_NEAR(Get(d, t.name), t.read, 1);
    }
    // The last row sets the brightness to 0, which leaves black whatever the hue and saturation
    // were. The reset therefore cannot work from the current colour.
    EXPECT_EQ(object.Pen.lopnColor, RGB(0, 0, 0));
    Call reset;
    Invoke(reset, d, u"ResetColors", DISPATCH_METHOD, {});
    EXPECT_EQ(reset.hr, S_OK);
    EXPECT_EQ(object.Brush.lbColor, RGB(128, 128, 128));
    EXPECT_EQ(object.Pen.lopnColor, RGB(255, 0, 0));
}
