// Tests of the engine's text helpers: ordering, LIKE and XPath name tests,
// XML escaping and integer conversion.
#include "platform/platform.h"

#include "runtime/imdb/core/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a std::u16string by scanning for the terminator, so s must not be null. That is why the
// null arguments are tested apart, in NullTextCountsAsEmpty, and not as table rows.
std::string U8(const char16_t* s) { return plat::ToUtf8(std::u16string(s)); }

// The order goes by unit value, not by alphabet: "a" (0x61) sorts after "B" (0x42), and a proper
// prefix sorts before the longer text. Results are exactly -1, 0 or 1, not just a sign.
TEST(ImdbText, Compare) {
    const struct {
        const char16_t *a, *b;
        int result;
    } cases[] = {
        {u"", u"", 0},
        {u"abc", u"abc", 0},
        {u"ab", u"abc", -1},
        {u"abc", u"ab", 1},
        {u"a", u"B", 1},
        {u"", u"a", -1},
        // Units compare unsigned: a unit above 0x7FFF is not negative.
        {u"\uFFFF", u"a", 1},
        {u"\u00E9", u"z", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Imdb::CompareText(c.a, c.b), c.result) << U8(c.a) << " / " << U8(c.b);
        // Swapping the operands must give the exact negative, so each row checks both directions.
        // This needs the results to stay within -1, 0 and 1.
        EXPECT_EQ(Imdb::CompareText(c.b, c.a), -c.result) << U8(c.b) << " / " << U8(c.a);
    }
}

// A count of 0 still compares the first unit: "ax" against "bx" gives -1, while "ax" against "ay"
// gives 0, the same as a count of 1. A count past both ends, such as 10 for "ab" and "ab", stops
// at the terminator.
TEST(ImdbText, CompareFirstUnits) {
    const struct {
        const char16_t *a, *b;
        size_t n;
        int result;
    } cases[] = {
        {u"abcX", u"abcY", 3, 0}, {u"abcX", u"abcY", 4, -1}, {u"ab", u"abc", 2, 0},
        {u"ab", u"abc", 3, -1},   {u"ab", u"ab", 10, 0},     {u"ax", u"ay", 0, 0},
        {u"ax", u"bx", 0, -1},    {u"ax", u"ay", 1, 0},      {u"b", u"a", 5, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Imdb::CompareTextN(c.a, c.b, c.n), c.result) << U8(c.a) << " / " << U8(c.b) << " n=" << c.n;
}

// The pattern must cover the whole text, so "abc" does not match "ab". In "abxbyd" against "%b_d"
// the first b is followed by x and then b, not d, so the matcher has to go back and let "%" take
// "abx" before b, y and d fit.
TEST(ImdbText, Like) {
    const struct {
        const char16_t *text, *pattern;
        bool ci, match;
    } cases[] = {
        {u"", u"%", false, true},
        {u"anything", u"%", false, true},
        {u"", u"", false, true},
        {u"a", u"", false, false},
        {u"", u"a", false, false},
        {u"ab", u"a_c", false, false},
        {u"abc", u"a_c", false, true},
        {u"abc", u"%b%", false, true},
        {u"abc", u"%%c", false, true},
        {u"abc", u"%c%%", false, true},
        {u"abc", u"ab", false, false},
        {u"ab", u"abc", false, false},
        {u"abxbyd", u"%b_d", false, true},
        {u"abcbe", u"%b_d", false, false},
        {u"aXbXc", u"a%b%c", false, true},
        {u"", u"_", false, false},
        {u"x", u"_%", false, true},
        // No escape character: backslash is literal, "%" stays a wildcard.
        {u"a%", u"a\\%", false, false},
        {u"a\\x", u"a\\%", false, true},
        {u"a%", u"a%", false, true},
        // Case.
        {u"abc", u"A%", false, false},
        {u"abc", u"A%", true, true},
        {u"ABC", u"a_c", true, true},
        {u"\u0141", u"A", true, true},  // low byte 0x41
        {u"\u0141", u"A", false, false},
        {u"[", u"{", true, false},  // 0x5B is past Z: no folding
        // A long run of "%" groups that cannot match must not take long.
        {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", u"%a%a%a%a%a%a%a%a%a%a%a%b", false, false},
    };
    // The last row has no b in its text. A matcher that tried every way of sharing the a's among
    // the "%" groups would do a combinatorial amount of work before answering false.
    for (const auto& c : cases)
        EXPECT_EQ(Imdb::LikeMatch(c.text, c.pattern, c.ci), c.match)
            << "'" << U8(c.text) << "' LIKE '" << U8(c.pattern) << "' ci=" << c.ci;
}

// Unlike LIKE, "*" is the only wildcard here: "?" stands for itself and case counts. The pattern
// "*." is a special form that accepts a name without a dot ("abc") or with one at its end ("ab."),
// but not "a.b".
TEST(ImdbText, WildcardNameTest) {
    const struct {
        const char16_t *name, *pattern;
        bool match;
    } cases[] = {
        {u"", u"*", true},       {u"row", u"*", true},     {u"abc", u"*.", true},   {u"ab.", u"*.", true},
        {u"a.b", u"*.", false},  {u"abc", u"a?c", false},  {u"a?c", u"a?c", true},  {u"ABC", u"abc", false},
        {u"abc", u"abc", true},  {u"abcd", u"abc", false}, {u"ab", u"abc", false},  {u"abc", u"a*", true},
        {u"abc", u"*c", true},   {u"abc", u"*b", false},   {u"abc", u"a**c", true}, {u"axbxc", u"a*b*c", true},
        {u"abc", u"abc*", true}, {u"", u"", true},         {u"a", u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Imdb::WildcardMatch(c.name, c.pattern), c.match) << U8(c.name) << " ~ " << U8(c.pattern);
}

TEST(ImdbText, XmlEscape) {
    const struct {
        const char16_t *text, *escaped;
        // How many units the escaped text is longer than the plain one. Each entity adds its
        // length less the unit it replaces: for "\"'&" that is 5 + 5 + 4 = 14.
        size_t extra;
    } cases[] = {
        {u"", u"", 0},
        {u"plain", u"plain", 0},
        {u"a<b>c", u"a&lt;b&gt;c", 6},
        {u"\"'&", u"&quot;&apos;&amp;", 14},
        {u"x & y", u"x &amp; y", 4},
    };
    for (const auto& c : cases) {
        std::u16string text = c.text;
        // The filler shows which places were written. CountXmlEscapes copies while it counts, so
        // the target needs room for as many units as the text has.
        std::u16string copy(text.size(), u'#');
        EXPECT_EQ(Imdb::CountXmlEscapes(copy.data(), c.text), c.extra) << U8(c.text);
        // Plain units are copied at their own index; special places untouched.
        for (size_t i = 0; i < text.size(); ++i) {
            bool special = std::u16string(u"\"'&<>").find(text[i]) != std::u16string::npos;
            EXPECT_EQ(copy[i], special ? u'#' : text[i]) << U8(c.text) << " at " << i;
        }
        // Room for the text, its growth and one guard unit. "x & y" needs 5 + 4 = 9 units, so the
        // guard sits at index 9 and must survive the call.
        std::u16string out(text.size() + c.extra + 1, u'#');
        Imdb::XmlEscape(out.data(), c.text);
        EXPECT_EQ(out.substr(0, out.size() - 1), c.escaped);
        EXPECT_EQ(out.back(), u'#') << "no terminator is written";
    }
}

TEST(ImdbText, IntegersToText) {
    // The longest results, INT64_MIN with its sign and UINT64_MAX, take 20 units each; the
    // terminator makes 21.
    char16_t buf[21];
    const struct {
        int32_t v;
        const char16_t* text;
    } ints[] = {
        {0, u"0"}, {7, u"7"}, {-7, u"-7"}, {1000, u"1000"}, {INT32_MAX, u"2147483647"}, {INT32_MIN, u"-2147483648"}};
    // INT32_MIN has no positive counterpart in its own type, so a conversion that just negates its
    // argument would overflow. INT64_MIN tests the same edge below.
    for (const auto& c : ints) {
        Imdb::IntToText(c.v, buf);
        EXPECT_EQ(std::u16string(buf), c.text);
    }
    const struct {
        int64_t v;
        const char16_t* text;
    } longs[] = {{0, u"0"},
                 {-1, u"-1"},
                 {1234567890123LL, u"1234567890123"},
                 {INT64_MAX, u"9223372036854775807"},
                 {INT64_MIN, u"-9223372036854775808"}};
    for (const auto& c : longs) {
        Imdb::Int64ToText(c.v, buf);
        EXPECT_EQ(std::u16string(buf), c.text);
    }
    Imdb::UInt64ToText(UINT64_MAX, buf);
    EXPECT_EQ(std::u16string(buf), u"18446744073709551615");
    // The buffer still holds the 20 digits of the previous call, so reading back just "0" proves
    // that a terminator is written.
    Imdb::UInt64ToText(0, buf);
    EXPECT_EQ(std::u16string(buf), u"0");
}

// Blanks may stand before the sign but not after it, so "- 5" gives 0. Digits are read up to the
// first other unit, and overflow wraps: 18446744073709551617 is 2^64 + 1 and gives 1.
TEST(ImdbText, TextToIntegers) {
    const struct {
        const char16_t* text;
        int64_t v64;
        int32_t v32;
    } cases[] = {
        {u"  -42  ", -42, -42},
        {u"12abc", 12, 12},
        {u"", 0, 0},
        {u"    ", 0, 0},
        {u"+7", 7, 7},
        {u"-", 0, 0},
        {u"- 5", 0, 0},
        {u"abc", 0, 0},
        {u"\t5", 0, 0},  // only U+0020 counts as a blank
        {u"007", 7, 7},
        {u"2147483648", 2147483648LL, INT32_MIN},  // wraps without report
        {u"-9223372036854775808", INT64_MIN, 0},
        {u"18446744073709551617", 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Imdb::TextToInt64(c.text), c.v64) << U8(c.text);
        // In each row the 32-bit result equals the low 32 bits of the 64-bit one: INT64_MIN has
        // only its top bit set, which leaves 0.
        EXPECT_EQ(Imdb::TextToInt(c.text), c.v32) << U8(c.text);
    }
}

TEST(ImdbText, NullTextCountsAsEmpty) {
    EXPECT_EQ(Imdb::CompareText(nullptr, u""), 0);
    EXPECT_EQ(Imdb::CompareText(nullptr, u"a"), -1);
    EXPECT_TRUE(Imdb::LikeMatch(nullptr, u"%", false));
    EXPECT_FALSE(Imdb::LikeMatch(nullptr, u"_", false));
    EXPECT_TRUE(Imdb::WildcardMatch(nullptr, u"*"));
    EXPECT_EQ(Imdb::TextToInt(nullptr), 0);
}

}  // namespace
