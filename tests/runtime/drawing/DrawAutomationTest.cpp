// The drawing object's automation object driven by name, as a script does:
// reads and writes from a table (design coordinates under zoom, range
// checks with their Invalid Parameter), aliases and the property bag, and
// the target that outlives its object.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawCmdTarget.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DynamicDrawObj.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using testutil::Call;
using testutil::Invoke;
using testutil::VBool;
using testutil::VBstr;
using testutil::VI2;
using testutil::VI4;
using testutil::VR8;

// A failed read is reported with the property's name, but the test continues, so the other rows of
// a table are still checked.
double Get(IDispatch* d, const char16_t* name) {
    Call c;
    Invoke(c, d, name, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(c.hr, S_OK) << CString(name).ToUtf8();
    return c.Number();
}

// Returns the result instead of checking it, since the tables list refusals as well as successes.
HRESULT Put(IDispatch* d, const char16_t* name, VARIANT v) {
    Call c;
    Invoke(c, d, name, DISPATCH_PROPERTYPUT, {v});
    return c.hr;
}

TEST(DrawAutomation, MembersByNameFromATable) {
    FakeScreen screen;
    CDrawObj object(RECT{20, 40, 60, 100});
    object.SetScreen(&screen);
    object.ZoomX = object.ZoomY = 2.0;  // design rectangle 10,20 - 30,50
    IDispatch* d = object.GetIDispatch(FALSE);
    ASSERT_NE(d, nullptr);

    // Each row starts from the state the previous one left. At zoom 2, Xpos 11 moves the left edge
    // to 22 and keeps the width of 40, so the right edge is 62. LineEndingX 5 then puts the right
    // edge at 10, left of 22. Xpos 0 first swaps the two, which gives a width of 12, and then
    // moves the rectangle to 0 and 12.
    const struct {
        const char16_t* name;
        VARIANT value;  // written first unless empty
        HRESULT written;  // the write's result
        double read;  // then read back
        std::function<bool()> check;  // what the write did to the object
    } cases[] = {
        {u"Xpos", {}, S_OK, 10, nullptr},
        {u"YPOS", {}, S_OK, 20, nullptr},  // names match without case
        {u"Width", {}, S_OK, 20, nullptr},
        {u"Xpos", VI4(11), S_OK, 11, [&] { return object.LogicalRect.left == 22 && object.LogicalRect.right == 62; }},
        {u"Height", VI4(5), S_OK, 5, [&] { return object.LogicalRect.bottom - object.LogicalRect.top == 10; }},
        {u"LineEndingX", VI4(5), S_OK, 5,
         [&] { return object.LogicalRect.right == 10 && object.LogicalRect.left == 22; }},
        // A reversed rectangle is normalised by XPos: the width stays positive.
        {u"Xpos", VI4(0), S_OK, 0, [&] { return object.LogicalRect.left == 0 && object.LogicalRect.right == 12; }},
        {u"PenStyle", VI2(5), DISP_E_EXCEPTION, 0, nullptr},
        {u"PenStyle", VI2(3), S_OK, 0, nullptr},
        {u"PenVisible", VBool(false), S_OK, 0, [&] { return object.Pen.lopnStyle == PS_NULL; }},
        {u"PenStyle", {}, S_OK, 1, nullptr},  // the null pen reads as a dashed one
        {u"BackBrushPattern", VI2(2), DISP_E_EXCEPTION, -1, nullptr},
        {u"BackBrushPattern", VI2(-1), S_OK, -1, [&] { return object.Brush.lbStyle == BS_SOLID; }},
        {u"BackColor", VI4(0x12345678), S_OK, 0x12345678, nullptr},
        {u"FillingMode", VI2(5), DISP_E_EXCEPTION, 0, nullptr},
        {u"FillingMode", VI2(3), S_OK, 3, nullptr},
        {u"LineArrowHeight", VI2(33), DISP_E_EXCEPTION, 8, nullptr},
        {u"GradientFill", VI2(12), DISP_E_EXCEPTION, 0, nullptr},
        {u"DrawingState", VI2(4), S_OK, -1, nullptr},
        {u"CenterRotation", VBool(false), S_OK, -1, nullptr},
        {u"Visible", VBool(false), S_OK, 0, [&] { return !object.IsVisible(); }},
        {u"Visible", VBool(true), S_OK, -1, [&] { return object.IsVisible() != FALSE; }},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(CString(t.name).ToUtf8());
        // An empty variant marks a row that only reads, so its expected write result is not used.
        if (t.value.vt != VT_EMPTY) {
            EXPECT_EQ(Put(d, t.name, t.value), t.written);
        }
        // The read also follows refused writes and shows that they changed nothing:
        // LineArrowHeight still reads 8 after 33 was turned down.
        EXPECT_EQ(Get(d, t.name), t.read);
        if (t.check) {
            EXPECT_TRUE(t.check());
        }
    }

    // A refused write names the error scripts see.
    Call refused;
    // Uses Invoke directly because Put returns only the result code and drops the error details
    // checked here.
    Invoke(refused, d, u"FillingMode", DISPATCH_PROPERTYPUT, {VI2(9)});
    ASSERT_EQ(refused.hr, DISP_E_EXCEPTION);
    // 87 is the Windows code ERROR_INVALID_PARAMETER.
    EXPECT_EQ(refused.error.wCode, 87);
    EXPECT_EQ(CString(refused.error.bstrDescription), CString(u"Invalid Parameter"));

    Call title;
    Invoke(title, d, u"Title", DISPATCH_PROPERTYPUT, {VBstr(u"Pump")});
    Call name;
    Invoke(name, d, u"ObjectName", DISPATCH_PROPERTYPUT, {VBstr(u"P1")});
    // The script names differ from the members they write: Title sets Text, and ObjectName sets
    // Name.
    EXPECT_EQ(object.Text, CString(u"Pump"));
    EXPECT_EQ(object.Name, CString(u"P1"));
    // Detaches the object from the screen before both go out of scope.
    object.SetScreen(nullptr);
}

TEST(DrawAutomation, ImageAnimationAndOtherMembersFromATable) {
    FakeScreen screen;
    CDrawObj object(RECT{0, 0, 40, 20});
    object.SetScreen(&screen);
    IDispatch* d = object.GetIDispatch(FALSE);
    // Alignment and flags share ImageStyle, and the rows again depend on their order. The mask
    // 0xF9 leaves out the bits 0x06, which hold transparency and aspect ratio, so alignment 3 with
    // both set gives 0x90 | 0x06. Bit 0x01 means not stretched: alignment 5 sets it and reads as
    // unstretched, alignment 0 reads as stretched, and writing false to BitmapStretched sets the
    // bit. Rotation is accepted by a plain object but still reads 0.
    const struct {
        const char16_t* name;
        VARIANT value;
        HRESULT written;
        double read;
        std::function<bool()> check;
    } cases[] = {
        {u"BitmapAlignment", VI2(5), S_OK, 5, [&] { return (object.ImageStyle & 0xF9) == 0x01; }},
        {u"BitmapStretched", {}, S_OK, 0, nullptr},
        {u"BitmapAlignment", VI2(0), S_OK, 0, nullptr},
        {u"BitmapStretched", {}, S_OK, -1, nullptr},
        {u"BitmapAlignment", VI2(7), S_OK, 7, [&] { return (object.ImageStyle & 0xF9) == 0x60; }},
        {u"BitmapAlignment", VI2(10), DISP_E_EXCEPTION, 7, nullptr},
        // The transparency and aspect bits survive a new alignment.
        {u"BitmapTransparent", VBool(true), S_OK, -1, nullptr},
        {u"BitmapKeepAspectRatio", VBool(true), S_OK, -1, nullptr},
        {u"BitmapAlignment", VI2(3), S_OK, 3, [&] { return object.ImageStyle == (0x90 | 0x06); }},
        {u"BitmapStretched", VBool(false), S_OK, 0, [&] { return (object.ImageStyle & 0x01) != 0; }},
        {u"BitmapOffsetX", VI4(-7), S_OK, -7, [&] { return object.XImage == -7; }},
        {u"ShadowXOffset", VI2(9), S_OK, 9, [&] { return object.ShadowOX == 9; }},
        {u"Rotation", VI2(45), S_OK, 0, nullptr},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(CString(t.name).ToUtf8());
        if (t.value.vt != VT_EMPTY) {
            EXPECT_EQ(Put(d, t.name, t.value), t.written);
        }
        EXPECT_EQ(Get(d, t.name), t.read);
        if (t.check) {
            EXPECT_TRUE(t.check());
        }
    }

    // Animation variables: a name switches its kind on, an empty one off;
    // the filling's level and colour share one switch.
    auto text = [&](const char16_t* name) {
        // Reads a property as text; the Get helper above returns only numbers.
        Call c;
        Invoke(c, d, name, DISPATCH_PROPERTYGET, {});
        return c.Text();
    };
    EXPECT_EQ(text(u"VariableMoveX"), CString());
    // Asking for an animation variable must not create the animation settings; the first write
    // with a name does.
    EXPECT_EQ(object.Dynamics, nullptr);
    EXPECT_EQ(Put(d, u"VariableMoveX", VBstr(u"Level")), S_OK);
    ASSERT_NE(object.Dynamics, nullptr);
    EXPECT_TRUE(object.Dynamics->MX.enabled);
    EXPECT_EQ(text(u"VariableMoveX"), CString(u"Level"));
    EXPECT_EQ(Put(d, u"VariableFilling", VBstr(u"Tank")), S_OK);
    EXPECT_EQ(object.Dynamics->FC.VarL, CString(u"Tank"));
    EXPECT_EQ(Put(d, u"VariableFillColor", VBstr(u"")), S_OK);
    // The empty colour name turns the whole filling off, although a level variable, Tank, was set
    // just before.
    EXPECT_FALSE(object.Dynamics->FC.enabled);
    EXPECT_EQ(Put(d, u"VariableMoveX", VBstr(u"")), S_OK);
    EXPECT_FALSE(object.Dynamics->MX.enabled);
    EXPECT_EQ(Put(d, u"LinkedTextFormat", VBstr(u"x.xx")), S_OK);
    EXPECT_EQ(text(u"LinkedTextFormat"), CString(u"x.xx"));
    // An object that stands alone is its own container.
    EXPECT_EQ(Put(d, u"DefStructNameAbsolute", VBstr(u"Motor1")), S_OK);
    EXPECT_EQ(object.DefStruct, CString(u"Motor1"));

    // Angles grow counter-clockwise on a screen whose y grows downwards.
    SHORT x = 0, y = 0;
    // The last two arguments are passed by reference, so the method writes its result straight
    // into x and y, which must outlive the call.
    VARIANT px = testutil::MakeVariant(VT_BYREF | VT_I2), py = testutil::MakeVariant(VT_BYREF | VT_I2);
    px.piVal = &x;
    py.piVal = &y;
    Call toPoint;
    Invoke(toPoint, d, u"ConvertAngleToPoint", DISPATCH_METHOD, {VI2(100), VI2(100), VR8(90), VR8(50), px, py});
    EXPECT_EQ(toPoint.hr, S_OK);
    // From the centre 100,100 with radius 50, an angle of 90 degrees points straight up. The x
    // stays at 100 and the y becomes 100 - 50 = 50.
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    Call toAngle;
    Invoke(toAngle, d, u"ConvertPointToAngle", DISPATCH_METHOD, {VI2(0), VI2(0), VI2(-10), VI2(0)});
    // The point -10,0 lies directly to the left of the centre 0,0, which is half a turn.
    EXPECT_EQ(toAngle.Number(), 180);

    // The generic interface is the last one of a kind without its own; a
    // screen without drawing order moves nothing.
    Call own;
    Invoke(own, d, u"GetObjectInterface", DISPATCH_METHOD, {});
    ASSERT_EQ(own.result.vt, VT_DISPATCH);
    // Compared by address: the object hands back the very interface the call was made on.
    EXPECT_EQ(own.result.pdispVal, d);
    Call front;
    Invoke(front, d, u"ZOrderMoveToFront", DISPATCH_METHOD, {});
    EXPECT_EQ(front.Number(), 0);
    Call close;
    Invoke(close, d, u"CloseThisSynoptic", DISPATCH_METHOD, {});
    EXPECT_EQ(close.Number(), 0);
    object.SetScreen(nullptr);
}

TEST(DrawAutomation, PropertyBagAndAliases) {
    CDrawObj object(RECT{0, 0, 10, 10});
    IDispatch* d = object.GetIDispatch(FALSE);
    Call missing;
    Invoke(missing, d, u"Prop", DISPATCH_PROPERTYGET, {VBstr(u"Colour")});
    EXPECT_EQ(missing.hr, S_OK);
    // A key that was never set reads as empty text and is not an error.
    EXPECT_EQ(missing.Text(), CString());
    {
        // A property write with a parameter is built by hand here, since the call needs both the
        // key and the new value.
        VARIANT args[] = {VBstr(u"Colour"), VBstr(u"red")};
        DISPID id = DISPID_UNKNOWN, put = DISPID_PROPERTYPUT;
        LPOLESTR names[] = {const_cast<LPOLESTR>(u"Prop")};
        ASSERT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
        // IDispatch expects arguments last to first, so the new value goes in front of the key.
        // These are plain copies that share their strings with args.
        VARIANT reversed[] = {args[1], args[0]};
        // Two arguments, one of them named. DISPID_PROPERTYPUT marks the first entry, red, as the
        // value to store, which leaves Colour as the parameter.
        DISPPARAMS params{reversed, &put, 2, 1};
        UINT err = 0;
        EXPECT_EQ(d->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, &err), S_OK);
        // Only args is cleared, because clearing the copies too would free the same strings twice.
        for (VARIANT& v : args) VariantClear(&v);
    }
    Call colour;
    Invoke(colour, d, u"Prop", DISPATCH_PROPERTYGET, {VBstr(u"Colour")});
    EXPECT_EQ(colour.Text(), CString(u"red"));

    for (auto [alias, value] : {std::pair{u"A", u"Tank1"}, std::pair{u"B", u"Tank2"}}) {
        Call set;
        Invoke(set, d, u"SetAlias", DISPATCH_METHOD, {VBstr(alias), VBstr(value)});
        // Success comes back as VARIANT_TRUE, which reads as -1.
        EXPECT_EQ(set.Number(), -1);
    }
    Call names;
    Invoke(names, d, u"GetAliasListName", DISPATCH_METHOD, {});
    const CString list = names.Text();
    // The order of the names is not fixed, so either one passes.
    EXPECT_TRUE(list == CString(u"A|B") || list == CString(u"B|A")) << list.ToUtf8();
    Call one;
    Invoke(one, d, u"GetAlias", DISPATCH_METHOD, {VBstr(u"B"), VBool(false)});
    EXPECT_EQ(one.Text(), CString(u"Tank2"));
    Call removed;
    Invoke(removed, d, u"RemoveAlias", DISPATCH_METHOD, {VBstr(u"A")});
    EXPECT_EQ(removed.Number(), -1);
    Call again;
    Invoke(again, d, u"RemoveAlias", DISPATCH_METHOD, {VBstr(u"A")});
    // Removing an alias that is already gone reports false and raises no error.
    EXPECT_EQ(again.Number(), 0);
}

// A script may keep the interface longer than the drawing object exists. The inner block ends the
// object's life while the test still holds its reference, and the pointer must remain usable for
// calls that fail cleanly.
TEST(DrawAutomation, TargetHeldByAScriptOutlivesItsObject) {
    IDispatch* held = nullptr;
    {
        CDrawObj object(RECT{0, 0, 10, 10});
        // TRUE asks for a reference that the caller owns, which is what keeps the target alive
        // after the block.
        held = object.GetIDispatch(TRUE);
        EXPECT_EQ(Get(held, u"Width"), 10);
    }
    // Every call now fails before any member runs; the last release deletes it.
    Call late;
    Invoke(late, held, u"Width", DISPATCH_PROPERTYGET, {});
    EXPECT_TRUE(FAILED(late.hr));
    // A count of 0 shows that the destroyed object left no reference behind and that this was the
    // last one.
    EXPECT_EQ(held->Release(), 0u);
}

}  // namespace
