// Tests of the wide C runtime functions on char16_t: number conversions with
// their end pointers and overflow, string functions, and swscanf.
#include "platform/platform.h"

#include "platform/win32/Crt.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

namespace {

// Calls the conversion, string, scan and print functions on char16_t text and compares the results
// together with what else a caller relies on: the end pointer, errno and the contents of the
// target buffer. Conversions report overflow by clamping and setting ERANGE, and a success does
// not clear errno, so the tests reset it before a check that expects 0. The scan tests go by the
// returned count of stored targets, since a scan that stops early leaves the later targets as they
// were. Apart from errno the tests share no state.
TEST(Crt, WcstolFollowsTheCRules) {
    struct Case {
        const char16_t* text;
        int base;
        LONG value;
        size_t used;  // characters consumed
        int err;
    };
    // Base 0 takes the base from the prefix: 0x1F is 31, 017 is octal 15, and 019 stops at the 9,
    // giving 1 with two characters used. LONG has 32 bits here: 2147483648 is read to its end, 10
    // characters, but clamped to 2147483647.
    const Case cases[] = {
        {u"  -42xyz", 10, -42, 5, 0},
        {u"+17", 10, 17, 3, 0},
        {u"0x1F", 0, 31, 4, 0},
        {u"0x1F", 16, 31, 4, 0},
        {u"0X", 16, 0, 1, 0},  // the 0 is read, the x is not
        {u"017", 0, 15, 3, 0},
        {u"019", 0, 1, 2, 0},
        {u"z", 36, 35, 1, 0},
        {u"2147483647", 10, 2147483647, 10, 0},
        {u"2147483648", 10, 2147483647, 10, ERANGE},
        {u"-2147483648", 10, INT32_MIN, 11, 0},
        {u"-99999999999999999999999", 10, INT32_MIN, 24, ERANGE},
        {u"abc", 10, 0, 0, 0},
        {u"-", 10, 0, 0, 0},
        {u"   ", 10, 0, 0, 0},
        {u"12", 1, 0, 0, EINVAL},
        {u"\u3000 7", 10, 7, 3, 0},
        {u"\u0667", 10, 0, 0, 0},  // only ASCII digits count
    };
    for (const auto& c : cases) {
        errno = 0;
        char16_t* end = nullptr;
        EXPECT_EQ(wcstol(c.text, &end, c.base), c.value) << plat::ToUtf8(c.text);
        // Without a digit the end pointer goes back to the start of the text, not behind the
        // skipped blanks or sign: "   " and "-" both count 0 characters.
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << plat::ToUtf8(c.text);
        EXPECT_EQ(errno, c.err) << plat::ToUtf8(c.text);
    }
}

TEST(Crt, UnsignedAnd64BitConversions) {
    char16_t* end = nullptr;
    errno = 0;
    EXPECT_EQ(wcstoul(u"4294967295", &end, 10), 4294967295u);
    EXPECT_EQ(wcstoul(u"-1", &end, 10), 4294967295u);  // negated in the unsigned type
    EXPECT_EQ(errno, 0);
    // One past the largest value gives that same largest value; only errno tells it from the valid
    // 4294967295 above.
    EXPECT_EQ(wcstoul(u"4294967296", &end, 10), 4294967295u);
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    // INT64_MIN has no positive counterpart, so a conversion that collected the digits in a signed
    // type and negated them last would overflow.
    EXPECT_EQ(_wcstoi64(u"-9223372036854775808", &end, 10), INT64_MIN);
    EXPECT_EQ(_wcstoui64(u"ffffffffffffffff", &end, 16), UINT64_MAX);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(_wcstoi64(u"9223372036854775808", &end, 10), INT64_MAX);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(_wtoi(u" 12abc"), 12);
    EXPECT_EQ(_wtol(u"junk"), 0);
    EXPECT_EQ(_wtoi64(u"12345678901"), 12345678901LL);
}

TEST(Crt, WcstodReadsDecimalTextOnly) {
    struct Case {
        const char16_t* text;
        double value;
        size_t used;
    };
    // An exponent counts only when a digit follows: "1e+" is 1 with one character used.
    // Hexadecimal text and inf, which the standard wcstod accepts, are not read, so "0x10" stops
    // after its 0.
    const Case cases[] = {
        {u" 1.5e3x", 1500, 6}, {u"-.25", -0.25, 4}, {u"7.", 7, 2},   {u"1e", 1, 1},
        {u"1e+", 1, 1},        {u"2E-2", 0.02, 4},  {u"1,5", 1, 1},  // never a locale's comma
        {u".", 0, 0},          {u"inf", 0, 0},      {u"0x10", 0, 1}, {u"", 0, 0},
    };
    for (const auto& c : cases) {
        char16_t* end = nullptr;
        EXPECT_EQ(wcstod(c.text, &end), c.value) << plat::ToUtf8(c.text);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << plat::ToUtf8(c.text);
    }
    errno = 0;
    EXPECT_EQ(wcstod(u"1e999", nullptr), HUGE_VAL);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(_wtof(u"3.25 m"), 3.25);
}

TEST(Crt, NumbersToText) {
    // Room for the longest result of this family: 64 binary digits, a sign and the terminator.
    char16_t buf[66];
    EXPECT_EQ(std::u16string(_itow(-255, buf, 10)), u"-255");
    // Only base 10 writes a minus sign; in another base a negative value shows its bits, 8 hex
    // digits for 32 bits and 16 for 64.
    EXPECT_EQ(std::u16string(_itow(-1, buf, 16)), u"ffffffff");
    EXPECT_EQ(std::u16string(_ltow(5, buf, 2)), u"101");
    EXPECT_EQ(std::u16string(_ultow(4294967295u, buf, 10)), u"4294967295");
    EXPECT_EQ(std::u16string(_i64tow(INT64_MIN, buf, 10)), u"-9223372036854775808");
    EXPECT_EQ(std::u16string(_i64tow(-1, buf, 16)), u"ffffffffffffffff");
    EXPECT_EQ(std::u16string(_ui64tow(UINT64_MAX, buf, 36)), u"3w5e11264sgsf");
    char16_t small[4];
    // Three digits and the terminator fill the array exactly. The -123 below needs five characters
    // and leaves an empty string, not cut digits.
    EXPECT_EQ(_itow_s(123, small, 4, 10), 0);
    EXPECT_EQ(std::u16string(small), u"123");
    EXPECT_EQ(_itow_s(-123, small, 4, 10), ERANGE);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(_itow_s(1, small, 4, 37), EINVAL);
    EXPECT_EQ(_i64tow_s(1, nullptr, 4, 10), EINVAL);
}

TEST(Crt, StringFunctions) {
    char16_t buf[32];
    wcscpy(buf, u"Hello");
    wcscat(buf, u", World");
    EXPECT_EQ(wcslen(buf), 12u);
    EXPECT_EQ(wcscmp(buf, u"Hello, World"), 0);
    EXPECT_LT(wcscmp(u"a", u"\u00e4"), 0);  // by code unit, not signed
    EXPECT_EQ(wcsncmp(u"abcX", u"abcY", 3), 0);
    EXPECT_EQ(_wcsicmp(u"\u00c4bc", u"\u00e4BC"), 0);
    EXPECT_EQ(_wcsnicmp(u"ABCx", u"abcy", 3), 0);
    EXPECT_EQ(wcschr(buf, u'o') - buf, 4);
    EXPECT_EQ(wcsrchr(buf, u'o') - buf, 8);
    EXPECT_EQ(wcschr(buf, 0) - buf, 12);
    EXPECT_EQ(wcsstr(buf, u"World") - buf, 7);
    EXPECT_EQ(wcsstr(buf, u"world"), nullptr);
    EXPECT_EQ(wcsspn(u"aabx", u"ab"), 3u);
    EXPECT_EQ(wcscspn(u"aabx", u"x"), 3u);
    // The order within the set does not matter: the comma at 5 is found before the blank at 6.
    EXPECT_EQ(wcspbrk(buf, u" ,") - buf, 5);
    // Changes buf in place, so the checks that need the mixed case must stand above.
    EXPECT_EQ(std::u16string(_wcsupr(buf)), u"HELLO, WORLD");
    EXPECT_EQ(std::u16string(_wcslwr(buf)), u"hello, world");
    EXPECT_TRUE(towupper(u'\u00e4') == u'\u00c4' && towlower(u'A') == u'a');
    EXPECT_TRUE(iswalpha(u'\u00e4') && !iswalpha(u'1') && iswdigit(u'7') && !iswdigit(u'x'));
    EXPECT_TRUE(iswspace(u'\t') && iswspace(u'\u3000') && !iswspace(u'x') && !iswspace(u'\xD800'));

    char16_t pad[6];
    wcsncpy(pad, u"ab", 6);
    EXPECT_EQ(std::u16string(pad, 6), std::u16string(u"ab\0\0\0\0", 6));
    // The count limits the characters appended, not the buffer: two of them and a terminator make
    // 5 of the 6 elements.
    wcsncat(pad, u"cdefg", 2);
    EXPECT_EQ(std::u16string(pad), u"abcd");

    char16_t tiny[4];
    EXPECT_EQ(wcscpy_s(tiny, 4, u"abc"), 0);
    EXPECT_EQ(wcscat_s(tiny, 4, u"d"), ERANGE);
    EXPECT_EQ(tiny[0], 0);
    EXPECT_EQ(wcscpy_s(tiny, 4, u"abcd"), ERANGE);
    EXPECT_EQ(wcscpy_s(tiny, 4, nullptr), EINVAL);

    // An array because wcstok_s overwrites the delimiters it finds. ctx carries the position from
    // call to call, and a run such as ",," gives no empty token.
    char16_t text[] = u" a, b,,c ";
    char16_t* ctx = nullptr;
    std::vector<std::u16string> tokens;
    for (char16_t* t = wcstok_s(text, u" ,", &ctx); t; t = wcstok_s(nullptr, u" ,", &ctx)) tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<std::u16string>{u"a", u"b", u"c"}));
}

TEST(Crt, SwscanfConversions) {
    int i = 0;
    unsigned u = 0;
    float f = 0;
    double d = 0;
    char16_t word[8] = {};
    EXPECT_EQ(swscanf(u" 12 0x1f 2.5 3.25 name", u"%d %x %f %lf %s", &i, &u, &f, &d, word), 5);
    EXPECT_EQ(i, 12);
    EXPECT_EQ(u, 31u);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, 3.25);
    EXPECT_EQ(std::u16string(word), u"name");

    // %f without l is single precision even into a double.
    EXPECT_EQ(swscanf(u"0.1", u"%f", &d), 1);
    EXPECT_EQ(d, static_cast<double>(0.1f));

    // Widths, literals, %c without terminator, sets, suppression, %n.
    int a = 0, b = 0, n = 0;
    char16_t c2[3] = {u'x', u'x', u'x'};
    char16_t set[8] = {};
    // %3d takes 123, %d takes 45, %2c takes ab, the set takes ZZ and %*c drops the hyphen. With
    // the colon that is 3+2+1+2+2+1 = 11 characters, which %n stores without being counted in the
    // 4.
    EXPECT_EQ(swscanf(u"12345:abZZ-rest", u"%3d%d:%2c%[A-Z]%*c%n", &a, &b, c2, set, &n), 4);
    EXPECT_EQ(a, 123);
    EXPECT_EQ(b, 45);
    EXPECT_EQ(std::u16string(c2, 3), u"abx");
    EXPECT_EQ(std::u16string(set), u"ZZ");
    EXPECT_EQ(n, 11);
    std::u16string rest;
    std::u16string value;
    // The set stops only at =, so the blank before it stays in the key; the blank in the format
    // skips the one after it.
    EXPECT_EQ(swscanf(u"key = some value", u"%[^=]= %[^\n]", &rest, &value), 2);
    EXPECT_EQ(rest, u"key ");
    EXPECT_EQ(value, u"some value");
    EXPECT_EQ(swscanf(u"key = some value", u"%[^=]= %[^\n]", &rest, set), 1);  // does not fit: stops
    EXPECT_EQ(std::u16string(set), u"ZZ");
    int64_t big = 0;
    short sh = 0;
    EXPECT_EQ(swscanf(u"-9000000000 -7", u"%I64d %hd", &big, &sh), 2);
    EXPECT_EQ(big, -9000000000LL);
    EXPECT_EQ(sh, -7);
}

TEST(Crt, SwscanfStopsSafely) {
    int a = -1, b = -1;
    // -1 means the input ended before the first conversion; input that is there but does not match
    // gives 0.
    EXPECT_EQ(swscanf(u"", u"%d", &a), -1);
    EXPECT_EQ(swscanf(u"   ", u"%d", &a), -1);
    EXPECT_EQ(swscanf(u"x", u"%d", &a), 0);
    EXPECT_EQ(swscanf(u"5 x", u"%d %d", &a, &b), 1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(swscanf(u"5", u"%d %d", &a, &b), 1);
    EXPECT_EQ(swscanf(u"5 6", u"%d"), 0);  // missing target
    EXPECT_EQ(swscanf(u"5", u"%q", &a), 0);  // unknown conversion
    EXPECT_EQ(swscanf(u"5", u"%", &a), 0);  // trailing %
    EXPECT_EQ(swscanf(u"ab", u"%[ab", &a), 0);  // unterminated set
    EXPECT_EQ(swscanf(u"10%", u"%d%%", &a), 1);

    // Text targets of unknown size need a width; arrays are bounded by their size.
    char16_t buf[4] = {u'q', 0};
    // The pointer hides the array's size from the scan, unlike buf itself further down.
    char16_t* raw = buf;
    EXPECT_EQ(swscanf(u"abcdef", u"%s", raw), 0);
    EXPECT_EQ(buf[0], u'q');
    // The width does not count the terminator, so 3 needs all four elements.
    EXPECT_EQ(swscanf(u"abcdef", u"%3s", raw), 1);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(swscanf(u"abcdef", u"%s", buf), 0);
    char narrow[4];
    // A narrow target receives UTF-8: two bytes for the first character, one for b and the
    // terminator fill the four bytes.
    EXPECT_EQ(swscanf(u"\u00e4b", u"%s", narrow), 1);
    EXPECT_STREQ(narrow, "\xC3\xA4"
                         "b");
    // Mismatched targets stop the scan instead of writing the wrong type.
    EXPECT_EQ(swscanf(u"abc", u"%s", &a), 0);
    EXPECT_EQ(swscanf(u"1", u"%d", buf), 0);
    EXPECT_EQ(plat::ScanFormat(nullptr, u"%d", nullptr, 0), -1);
}

TEST(Crt, FormattedOutput) {
    char16_t buf[8];
    EXPECT_EQ(swprintf(buf, 8, u"%lf", 1.5), -1);  // "1.500000" needs 9
    // Cut output returns -1 yet leaves a terminated prefix, here 7 characters.
    EXPECT_EQ(std::u16string(buf), u"1.50000");
    EXPECT_EQ(swprintf(buf, 8, u"%d|%s", 7, u"ab"), 4);
    EXPECT_EQ(std::u16string(buf), u"7|ab");
    EXPECT_EQ(_sntprintf(buf, 3, _T("%d"), 12345), -1);
    EXPECT_EQ(_tcslen(_T("abc")), 3u);
    EXPECT_EQ(_ttoi(_T("42")), 42);
}

}  // namespace
