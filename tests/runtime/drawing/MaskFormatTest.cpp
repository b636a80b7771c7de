// The display formatter shared by edit boxes, gauge labels and trend pens.
#include "platform/platform.h"

#include "runtime/drawing/core/MaskFormat.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char16_t* format;
    double value;
    bool integerVariable;
    // Passed on as argKind. With 0 the value is fitted to the conversion, so %d prints 3.9 as 3.
    // With 2 it is cut to an integer first, so even %f prints 3.000000.
    BYTE kind;
    // The character in the output. In the format itself the point is "." whatever stands here:
    // "x.xx" with a comma gives 3,14.
    char16_t decimalSep;
    char16_t thousandsSep;
    // A value exactly halfway rounds away from zero: 2.25 with one decimal is expected as 2,3,
    // where rounding to even would give 2,2.
    const char16_t* expected;
};

// In a mask the x before the point set the least width of the whole number, with point and
// decimals counted in, and zeros fill it up. So "xxxx.x" turns 1.5 into 01.5, four characters,
// while "xx.x" leaves 5.0 alone as it already has three. A number that is too long is never cut:
// "x" gives 13 for 12.7.
const Case kCases[] = {
    // Digit masks.
    {u"x", 3.7, false, 0, u'.', u',', u"4"},
    {u"x", 12.7, false, 0, u'.', u',', u"13"},
    {u"xx.xxx", 3.14159, false, 0, u'.', u',', u"3.142"},
    {u"xxx", 7, false, 0, u'.', u',', u"007"},
    {u"xxxx", 12, false, 0, u'.', u',', u"0012"},
    {u"x.xx", 3.14159, false, 0, u',', u'.', u"3,14"},
    {u"x,xxx.xx", 1234567.891, false, 0, u'.', u',', u"1,234,567.89"},
    {u"x,xxx", 1234567, false, 0, u'.', u',', u"1,234,567"},
    {u"x,xxx", -1234, false, 0, u'.', u',', u"-1,234"},
    {u"x,xxx", 999, false, 0, u'.', u',', u"999"},
    // A thousands separator "." is not mistaken for the point.
    {u"x,xxx.xx", 1234567.891, false, 0, u',', u'.', u"1.234.567,89"},
    {u"xxx.x bar", 12.34, false, 0, u'.', u',', u"12.3 bar"},
    {u"xxxx.x", 1.5, false, 0, u'.', u',', u"01.5"},
    {u"xx.x 100%", 5, false, 0, u'.', u',', u"5.0 100%"},
    {u"x %n%d", 5, false, 0, u'.', u',', u"5 %n%d"},  // a mask's suffix is text
    // Integer variables hold the value times ten to the decimals.
    {u"x.x", 123, true, 0, u'.', u',', u"12.3"},
    {u"x.xx", 1234, true, 0, u'.', u',', u"12.34"},
    {u"xxx", 7, true, 0, u'.', u',', u"007"},
    {u"x.x", 123, false, 0, u'.', u',', u"123.0"},
    // Text formats.
    {u"%s", 2.5, false, 0, u'.', u',', u"2.5"},
    {u"%s", 2.5, false, 0, u',', u'.', u"2,5"},
    {u"x %n %s", 5, false, 0, u'.', u',', u"x  5"},
    {u"[%s] %s", 3, false, 0, u'.', u',', u"[3] %s"},
    {u"%s", 2.5, false, 7, u'.', u',', u"2.5"},
    // printf-style formats with one value.
    {u"%.2f", 3.14159, false, 0, u'.', u',', u"3.14"},
    {u"%8.3f|", 3.14159, false, 0, u'.', u',', u"   3.142|"},
    {u"%-6.1f|", 2.25, false, 0, u',', u',', u"2,3   |"},
    {u"%d", 3.9, false, 2, u'.', u',', u"3"},
    {u"%u", 3.9, false, 1, u'.', u',', u"3"},
    {u"%d", -3.9, false, 2, u'.', u',', u"-3"},
    {u"%u", -1, false, 1, u'.', u',', u"4294967295"},
    {u"%d", 3.9, false, 0, u'.', u',', u"3"},  // no double read as an integer
    {u"%f", 3.9, false, 2, u'.', u',', u"3.000000"},  // nor an integer as a double
    {u"%04X h", 255, false, 1, u'.', u',', u"00FF h"},
    {u"%.1e", 12345, false, 0, u'.', u',', u"1.2e+004"},
    {u"%5.1f%%", 42, false, 0, u'.', u',', u" 42.0%"},
    {u"%d", 5, false, 3, u'.', u',', u""},
    {u"Level", 5, false, 0, u'.', u',', u"Level"},
    // Only the first conversion takes the value; nothing is ever read or written past it.
    {u"%f %f %s", 1, false, 0, u'.', u',', u"1.000000 %f %s"},
    {u"%n%.1f", 1, false, 0, u'.', u',', u"1.0"},
    {u"%*d", 1, false, 2, u'.', u',', u"%*d"},
    {u"%p %c %.1f", 1, false, 0, u'.', u',', u"%p %c 1.0"},
    {u"%99999d", 1, false, 2, u'.', u',', u"%99999d"},
    {u"%ld %I64d", 7, false, 2, u'.', u',', u"7 %I64d"},
    {u"50%", 1, false, 0, u'.', u',', u"50%"},
};

TEST(MaskFormat, FormatsEveryKindOfFormat) {
    for (const Case& c : kCases) {
        MaskFormatParams p;
        p.integerVariable = c.integerVariable;
        p.argKind = c.kind;
        p.decimalSeparator = c.decimalSep;
        p.thousandsSeparator = c.thousandsSep;
        // A failed row does not stop the loop, so the message names the format and value it
        // belongs to.
        EXPECT_EQ(FormatMaskValue(c.value, CString(c.format), p).Str(), std::u16string(c.expected))
            << plat::ToUtf8(std::u16string_view(c.format)) << " with " << c.value;
    }
}

// The kind comes from the letter that ends the conversion; width and precision, as in %5d and
// %.2f, are passed over.
TEST(MaskFormat, ArgumentKindFollowsTheConversionLetter) {
    EXPECT_EQ(MaskArgKindOf(CString(u"%5d")), MASK_ARG_SIGNED);
    EXPECT_EQ(MaskArgKindOf(CString(u"%u")), MASK_ARG_UNSIGNED);
    EXPECT_EQ(MaskArgKindOf(CString(u"%.2f")), MASK_ARG_DOUBLE);
}

// The variable may hold a number of decimals or a format of its own. A value that gives neither
// leaves the fallback "xx.x" in use.
TEST(MaskFormat, FormatVariableSelectsTheFormat) {
    const CString fallback(u"xx.x");
    // The VARIANT is copied bit by bit, so a string in it still belongs to the caller and is freed
    // once.
    auto with = [&](VARIANT v) { return FormatFromVariableValue(v, fallback).Str(); };
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_TRUE;
    EXPECT_EQ(with(v), u"x.x");
    v.boolVal = VARIANT_FALSE;
    // False counts as zero decimals; it does not select the fallback.
    EXPECT_EQ(with(v), u"x");
    v.vt = VT_I4;
    v.lVal = -2;
    // The sign is dropped: -2 gives two decimals.
    EXPECT_EQ(with(v), u"x.xx");
    v.lVal = 0;
    EXPECT_EQ(with(v), u"x");
    v.vt = VT_R8;
    v.dblVal = 3;
    EXPECT_EQ(with(v), u"x.xxx");
    v.dblVal = 1e9;  // no 16-bit count of decimals
    EXPECT_EQ(with(v), u"xx.x");
    // The array flag makes this a different type although VT_I4 is part of it. The null array
    // pointer must not be followed.
    v.vt = VT_ARRAY | VT_I4;
    v.parray = nullptr;
    EXPECT_EQ(with(v), u"xx.x");
    VARIANT s;
    VariantInit(&s);
    s.vt = VT_BSTR;
    s.bstrVal = SysAllocString(u"%.1f m");
    // Text is taken as the format unchanged, here a printf-style one with a unit.
    EXPECT_EQ(with(s), u"%.1f m");
    VariantClear(&s);
}

}  // namespace
