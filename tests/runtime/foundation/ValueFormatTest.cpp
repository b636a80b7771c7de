// Value, number and date formatting: digit masks, display and value texts
// under different separators, parsing without loss of precision, VARIANT
// texts, and the date, time and duration forms.
#include "platform/platform.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ValueFormat.h"

#include <gtest/gtest.h>

namespace {

// Sets the locale separators for one test and puts the defaults back.
class Separators {
public:
    Separators(char16_t decimal, char16_t thousand) {
        auto& g = GetGlobalData();
        m_oldDec = g.m_chDecimalSep.exchange(decimal);
        m_oldTh = g.m_chThousandSep.exchange(thousand);
    }
    ~Separators() {
        GetGlobalData().m_chDecimalSep = m_oldDec;
        GetGlobalData().m_chThousandSep = m_oldTh;
    }

private:
    char16_t m_oldDec, m_oldTh;
};

TEST(DigitMask, BuildsFormatsFromExamples) {
    struct Case {
        const char16_t* mask;
        const char16_t* format;
        int decimals, group;
        bool digit;
    } cases[] = {
        {u"xxx.xx", u"%03.2f", 2, 0, true},  {u"xxxxxx.x", u"%06.1f", 1, 0, true},
        {u"xxx V", u"%03.0f V", 0, 0, true}, {u"xx,xxx.xx", u"%02.2f", 2, 3, true},
        {u"x,xxx", u"%01.0f", 0, 3, true},   {u"xx.x %", u"%02.1f %%", 1, 0, true},  // a '%' of the suffix is text
        {u"", u"%01.0f", 0, 0, true},        {u"%5.1f bar", u"%5.1f bar", 0, 0, false},
    };
    for (const Case& c : cases) {
        DigitMask m = ParseDigitMask(c.mask);
        EXPECT_EQ(m.format, std::u16string(c.format)) << plat::ToUtf8(std::u16string_view(c.mask));
        EXPECT_EQ(m.decimals, c.decimals);
        EXPECT_EQ(m.groupSize, c.group);
        EXPECT_EQ(m.isDigitMask, c.digit);
    }
}

TEST(FormatFloatWithMask, DisplayTexts) {
    struct Case {
        double value;
        const char16_t* mask;
        int type;
        BOOL grouping;
        char16_t dec, th;
        const char16_t* expected;
    } cases[] = {
        {12.5, u"xxx.xx", VT_DOUBLE_VAR, FALSE, u',', u'.', u"12,50"},
        {1234567, u"x,xxx", VT_DWORD_VAR, TRUE, u',', u'.', u"1.234.567"},
        {1234.5, u"x,xxx.x", VT_DOUBLE_VAR, TRUE, u',', u'.', u"1.234,5"},
        {-1234.5, u"x,xxx.x", VT_DOUBLE_VAR, TRUE, u'.', u',', u"-1,234.5"},
        {123, u"x,xxx", VT_DWORD_VAR, TRUE, u'.', u',', u"123"},
        {1234567, u"x,xxx", VT_DWORD_VAR, FALSE, u'.', u',', u"1234567"},
        {123, u"xxx.x", VT_WORD_VAR, FALSE, u'.', u',', u"12.3"},
        {123, u"xxx.x", VT_DOUBLE_VAR, FALSE, u'.', u',', u"123.0"},
        {42, u"xxx V", VT_WORD_VAR, FALSE, u'.', u',', u"042 V"},
        {3.75, u"%d units", VT_DOUBLE_VAR, FALSE, u',', u'.', u"3 units"},
        {-3.75, u"%d", VT_DOUBLE_VAR, FALSE, u',', u'.', u"-3"},
        {2.5, u"%.2f", VT_DOUBLE_VAR, FALSE, u',', u'.', u"2,50"},
        {2.5, u"[%s]", VT_DOUBLE_VAR, FALSE, u',', u'.', u"[2,5]"},
        {1.0, u"%s %s", VT_DOUBLE_VAR, FALSE, u'.', u',', nullptr},  // more conversions than values: no crash
    };
    for (const Case& c : cases) {
        Separators sep(c.dec, c.th);
        CString out;
        FormatFloatWithMask(c.value, c.mask, c.type, out, c.grouping);
        if (c.expected) {
            EXPECT_EQ(out, CString(c.expected)) << plat::ToUtf8(std::u16string_view(c.mask));
        }
    }
}

TEST(FormatNumberWithMask, ValueTextsScaleIntegerTypes) {
    struct Case {
        double value;
        const char16_t* mask;
        int type;
        const char16_t* expected;
        double stored;
    } cases[] = {
        {12.3, u"xxx.x", VT_WORD_VAR, u"123", 123},
        {12.3, u"xxx.x", VT_DOUBLE_VAR, u"12.3", 12.3},
        {-1.5, u"xx.x", VT_SIGNWORD_VAR, u"-15", -15},
        {7, u"xxx V", VT_WORD_VAR, u"007 V", 7},
        {1234.5, u"x,xxx.x", VT_DOUBLE_VAR, u"1234.5", 1234.5},
        {4.9, u"%u", VT_DOUBLE_VAR, u"4", 4.9},
    };
    Separators sep(u',', u'.');  // storage keeps "." whatever the locale
    for (const Case& c : cases) {
        double v = c.value;
        CString out;
        FormatNumberWithMask(v, c.mask, c.type, out);
        EXPECT_EQ(out, CString(c.expected)) << plat::ToUtf8(std::u16string_view(c.mask));
        EXPECT_DOUBLE_EQ(v, c.stored);
    }
}

TEST(ParseNumberString, KeepsPrecisionAndDropsGrouping) {
    Separators sep(u',', u'.');
    struct Case {
        const char16_t* in;
        const char16_t* mask;
        int type;
        const char16_t* expected;
        BOOL ok;
    } cases[] = {
        {u"1.234,5", u"x,xxx.x", VT_DOUBLE_VAR, u"1234.5", TRUE},
        {u"123456789", u"x", VT_DWORD_VAR, u"123456789", TRUE},
        {u"12,3", u"xxx.x", VT_WORD_VAR, u"123", TRUE},
        {u"any text", u"x", VT_STRING_VAR, u"any text", TRUE},
        {u"1,0", u"x", VT_BIT_VAR, u"1,0", TRUE},
        {u"abc", u"x", VT_DWORD_VAR, u"", FALSE},
    };
    for (const Case& c : cases) {
        CString out(u"stale");
        EXPECT_EQ(ParseNumberString(c.in, c.mask, c.type, out), c.ok) << plat::ToUtf8(std::u16string_view(c.in));
        EXPECT_EQ(out, CString(c.expected));
    }
    CString shown;
    EXPECT_TRUE(ParseFloatString(u"123456789", u"x", VT_DWORD_VAR, shown, FALSE));
    EXPECT_EQ(shown, CString(u"123456789"));
    EXPECT_TRUE(ParseFloatString(u"1234,5", u"x,xxx.x", VT_DOUBLE_VAR, shown, TRUE));
    EXPECT_EQ(shown, CString(u"1.234,5"));
    double v = 0;
    ParseValueWithMask(123, u"xxx.x", VT_WORD_VAR, v);
    EXPECT_DOUBLE_EQ(v, 12.3);
    ParseValueWithMask(123, u"xxx.x", VT_DOUBLE_VAR, v);
    EXPECT_DOUBLE_EQ(v, 123);
}

TEST(IsNumericText, SignsSeparatorsAndDigitsOnly) {
    Separators sep(u'.', u',');
    struct Case {
        const char16_t* text;
        BOOL digitsOnly, expected;
    } cases[] = {
        {u"-12.5", FALSE, TRUE}, {u"1.2.3", FALSE, FALSE}, {u"-12", TRUE, FALSE},  {u"", FALSE, TRUE},
        {u"-", FALSE, TRUE},     {u"0123", TRUE, TRUE},    {u"12a", FALSE, FALSE}, {u"1,5", FALSE, FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNumericText(c.text, c.digitsOnly), c.expected) << plat::ToUtf8(std::u16string_view(c.text));
}

VARIANT Array(VARTYPE vt, std::initializer_list<long long> values) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | vt;
    v.parray = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
    LONG i = 0;
    for (long long x : values) {
        LONG idx = i++;
        if (vt == VT_I2) {
            SHORT s = static_cast<SHORT>(x);
            SafeArrayPutElement(v.parray, &idx, &s);
        }
        if (vt == VT_UI2) {
            USHORT s = static_cast<USHORT>(x);
            SafeArrayPutElement(v.parray, &idx, &s);
        }
        if (vt == VT_UI4) {
            ULONG s = static_cast<ULONG>(x);
            SafeArrayPutElement(v.parray, &idx, &s);
        }
        if (vt == VT_BOOL) {
            VARIANT_BOOL s = x ? VARIANT_TRUE : VARIANT_FALSE;
            SafeArrayPutElement(v.parray, &idx, &s);
        }
    }
    return v;
}

TEST(FormatVariantValue, ScalarsArraysAndMasks) {
    Separators sep(u',', u'.');
    RegisterFoundationStrings();
    VARIANT i4;
    VariantInit(&i4);
    i4.vt = VT_I4;
    i4.lVal = -7;
    VARIANT r8;
    VariantInit(&r8);
    r8.vt = VT_R8;
    r8.dblVal = 1.5;
    VARIANT b;
    VariantInit(&b);
    b.vt = VT_BOOL;
    b.boolVal = VARIANT_TRUE;
    VARIANT ui4;
    VariantInit(&ui4);
    ui4.vt = VT_UI4;
    ui4.ulVal = 4294967295u;
    LONG target = 1234567;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &target;
    VARIANT s;
    VariantInit(&s);
    s.vt = VT_BSTR;
    s.bstrVal = SysAllocString(u"abc");
    VARIANT d;
    VariantInit(&d);
    d.vt = VT_DATE;
    d.date = 45356.5;  // 2024-03-05 12:00
    VARIANT unk;
    VariantInit(&unk);
    unk.vt = VT_ERROR;
    VARIANT ai2 = Array(VT_I2, {1, 2, 3});
    VARIANT aui2 = Array(VT_UI2, {65535});
    VARIANT aui4 = Array(VT_UI4, {4294967295ll});
    VARIANT ab = Array(VT_BOOL, {1, 0});
    struct Case {
        const char* what;
        VARIANT v;
        const char16_t *off, *on, *mask, *expected;
    } cases[] = {
        {"I4", i4, u"", u"", u"", u"-7"},
        {"R8 keeps '.'", r8, u"", u"", u"", u"1.500000"},
        {"UI4", ui4, u"", u"", u"", u"4294967295"},
        {"BOOL, no texts", b, u"", u"", u"", u"On"},
        {"BOOL, caller texts", b, u"closed", u"open", u"", u"open"},
        {"by reference", ref, u"", u"", u"", u"1234567"},
        {"by reference, digit mask with grouping", ref, u"", u"", u"x,xxx", u"1.234.567"},
        {"integer divided by the mask's decimals", i4, u"", u"", u"xx.x", u"-0.7"},
        {"string into a printf mask", s, u"", u"", u"<%s>", u"<abc>"},
        {"date ignores the mask", d, u"", u"", u"xx", u"2024-03-05T12:00:00Z"},
        {"unnamed type", unk, u"", u"", u"", u""},
        {"I2 array", ai2, u"", u"", u"", u"(3) 1, 2, 3"},
        {"UI2 array", aui2, u"", u"", u"", u"(1) 65535"},
        {"UI4 array", aui4, u"", u"", u"", u"(1) 4294967295"},
        {"BOOL array", ab, u"x", u"y", u"", u"(2) 1, 0"},
    };
    for (const Case& c : cases) {
        CString out(u"stale");
        FormatVariantValue(c.v, out, c.off, c.on, c.mask);
        EXPECT_EQ(out, CString(c.expected)) << c.what;
    }
    GetGlobalData().m_bODBCUseBooleanForBitTag = true;
    CString out;
    FormatVariantValue(b, out, u"", u"", u"");
    EXPECT_EQ(out, CString(u"1"));
    GetGlobalData().m_bODBCUseBooleanForBitTag = false;
    for (VARIANT* v : {&s, &ai2, &aui2, &aui4, &ab}) VariantClear(v);
}

SYSTEMTIME Time(WORD y, WORD mo, WORD dow, WORD d, WORD h, WORD mi, WORD s, WORD ms) {
    SYSTEMTIME st{};
    st.wYear = y, st.wMonth = mo, st.wDayOfWeek = dow, st.wDay = d;
    st.wHour = h, st.wMinute = mi, st.wSecond = s, st.wMilliseconds = ms;
    return st;
}

TEST(FormatSystemTime, Formats) {
    SYSTEMTIME t = Time(2024, 3, 2, 5, 7, 8, 9, 250);  // a Tuesday
    struct Case {
        const char16_t* format;
        const char16_t* expected;
    } cases[] = {
        {u"%04d-%02d-%02dT%02d:%02d:%02d.%03uZ", u"2024-03-05T07:08:09Z"},
        {u"UseHTTPTime", u"Tue, 05 Mar 2024 07:08:09 GMT"},
        {u"%Y/%m/%d %H.%M.%S", u"2024/03/05 07.08.09"},
        {u"%d %Q", u"2024-03-05 07:08:09"},  // unlisted code
        {u"no codes", u"2024-03-05 07:08:09"},
        {u"trailing %", u"2024-03-05 07:08:09"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSystemTime(t, c.format), CString(c.expected)) << plat::ToUtf8(std::u16string_view(c.format));
    EXPECT_FALSE(FormatSystemTime(t, u"").IsEmpty());

    EXPECT_EQ(SystemTimeToString(t, TRUE), CString(u"2024-03-05 07:08:09.250"));
    EXPECT_EQ(SystemTimeToString(t, FALSE), CString(u"2024-03-05 07:08:09"));
    EXPECT_TRUE(SystemTimeToString(SYSTEMTIME{}, TRUE).IsEmpty());

    for (SYSTEMTIME bad : {Time(2024, 13, 2, 5, 0, 0, 0, 0), Time(2024, 3, 7, 5, 0, 0, 0, 0)}) {
        bool threw = false;
        try {
            FormatSystemTime(bad, u"UseHTTPTime");
        } catch (CInvalidArgException* e) {
            threw = true;
            e->Delete();
        }
        EXPECT_TRUE(threw);
    }
}

TEST(FormatDuration, FormatsAndFallbacks) {
    COleDateTimeSpan span(1, 2, 3, 4);
    EXPECT_EQ(FormatDuration(span, u"", u""), CString(u"1,02:03:04"));
    EXPECT_EQ(FormatDuration(span, u"%H h %M m", u""), CString(u"02 h 03 m"));
    EXPECT_EQ(FormatDuration(span, u"%H:%Y", u"%D days"), CString(u"1 days"));
    EXPECT_EQ(FormatDuration(span, u"plain", u""), CString(u"1,02:03:04"));
}

TEST(VariantTimeToSystemTimeMs, KeepsMillisecondsAndRoundsTheLastOne) {
    struct Case {
        double secondsIntoDay;
        WORD h, m, s, ms;
    } cases[] = {
        {36000.9996, 10, 0, 1, 0},
        {36000.250, 10, 0, 0, 250},
        {36000.0, 10, 0, 0, 0},
        {36000.999, 10, 0, 0, 999},
    };
    for (const Case& c : cases) {
        SYSTEMTIME st{};
        DATE date = 45356.0 + c.secondsIntoDay / 86400.0;
        ASSERT_TRUE(VariantTimeToSystemTimeMs(date, st));
        EXPECT_EQ(st.wHour, c.h) << c.secondsIntoDay;
        EXPECT_EQ(st.wMinute, c.m) << c.secondsIntoDay;
        EXPECT_EQ(st.wSecond, c.s) << c.secondsIntoDay;
        EXPECT_EQ(st.wMilliseconds, c.ms) << c.secondsIntoDay;
    }
    SYSTEMTIME st{};
    st.wMilliseconds = 77;
    ASSERT_TRUE(OleDateTimeToSystemTime(COleDateTime(2024, 3, 5, 7, 8, 9), st));
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wDayOfWeek, 2);
    EXPECT_EQ(st.wMilliseconds, 77);
}

}  // namespace
