// VariantChangeType rules the reference table does not reach: a sign after
// the number, &H text filling the width of its target, and values to null.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Converts VARIANTs with VariantChangeTypeEx under locale 0x0409 and checks the HRESULT, the
// resulting type and the value. The helpers build the inputs, and Text turns a result into a
// string so that one table can serve several target types. Each case owns its input, which the
// loop clears together with the output.
VARIANT Str(const char16_t* s) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = SysAllocString(s);
    return x;
}
VARIANT I4(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
VARIANT R8(double v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}
VARIANT Bool(bool v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so the bool cannot be stored directly.
    x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return x;
}

// The value of a converted VARIANT as text, for one table of cases.
std::string Text(const VARIANT& v) {
    switch (v.vt) {
    case VT_NULL: return "null";
    // The char is promoted to int, so this gives a number such as "-1" and not a character.
    case VT_I1: return std::to_string(v.cVal);
    case VT_I2: return std::to_string(v.iVal);
    case VT_UI2: return std::to_string(v.uiVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_I8: return std::to_string(v.llVal);
    // std::to_string writes six decimals, which is why the table expects "-2.500000".
    case VT_R8: return std::to_string(v.dblVal);
    default: return "vt " + std::to_string(v.vt);
    }
}

TEST(VariantChangeType, SignsHexWidthsAndNull) {
    // Hex and octal text gives a bit pattern for the target's width. &HFFFF sets all 16 bits of
    // VT_I2, which reads as -1, but only the lower half of VT_I4, which reads as 65535. &H1FFFF
    // needs 17 bits and overflows VT_I2.
    struct Case {
        const char* what;
        VARIANT in;
        VARTYPE to;
        HRESULT hr;
        const char* out;
    } cases[] = {
        {"a trailing minus", Str(u"5-"), VT_I4, S_OK, "-5"},
        {"a trailing minus, blanks around", Str(u" 12 - "), VT_I2, S_OK, "-12"},
        {"a trailing minus, double", Str(u"2.5-"), VT_R8, S_OK, "-2.500000"},
        {"a trailing plus", Str(u"7+"), VT_I4, S_OK, "7"},
        {"a sign on both sides", Str(u"-5-"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {"parentheses and a sign", Str(u"(5)-"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {"&H fills VT_I4", Str(u"&HFFFF"), VT_I4, S_OK, "65535"},
        {"&H fills VT_I2", Str(u"&HFFFF"), VT_I2, S_OK, "-1"},
        {"&H fills VT_UI2", Str(u"&HFFFF"), VT_UI2, S_OK, "65535"},
        {"&H fills VT_I1", Str(u"&HFF"), VT_I1, S_OK, "-1"},
        {"&H fills VT_I8", Str(u"&HFFFFFFFF"), VT_I8, S_OK, "4294967295"},
        {"&H of all 64 bits", Str(u"&HFFFFFFFFFFFFFFFF"), VT_I8, S_OK, "-1"},
        {"&O fills VT_I4", Str(u"&O177777"), VT_I4, S_OK, "65535"},
        {"&H wider than VT_I2", Str(u"&H1FFFF"), VT_I2, DISP_E_OVERFLOW, nullptr},
        {"an integer to null", I4(5), VT_NULL, S_OK, "null"},
        {"a double to null", R8(2.5), VT_NULL, S_OK, "null"},
        {"a boolean to null", Bool(true), VT_NULL, S_OK, "null"},
    };
    for (Case& c : cases) {
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(VariantChangeTypeEx(&out, &c.in, 0x0409, 0, c.to), c.hr) << c.what;
        // A null out marks a case that must fail, where only the HRESULT is checked.
        if (c.out) {
            EXPECT_EQ(out.vt, c.to) << c.what;
            EXPECT_EQ(Text(out), c.out) << c.what;
        }
        VariantClear(&out);
        VariantClear(&c.in);
    }
}

}  // namespace
