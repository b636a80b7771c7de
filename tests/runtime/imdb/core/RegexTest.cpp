// The regular expressions of REGEXP and REGINDEX, compared with the C++
// library's ECMAScript matcher on the syntax both share, and held to their
// limits with patterns that make a backtracking matcher run for ever.
#include "platform/platform.h"

#include "runtime/imdb/core/Regex.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using Imdb::RegexSearch;

// Patterns and texts are written as plain ASCII strings and widened one character to one UTF-16
// unit, so positions in both forms agree. The first test runs each pair through RegexSearch and
// std::regex_search and requires the same verdict, start and length. The others cover what the
// library cannot judge: which patterns are refused, and that costly searches end with a definite
// result.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(ImdbRegex, MatchesAsTheLibraryMatcherDoes) {
    // Alternatives are tried in order, not by length: "a|ab|abc" on "abc" matches 1 character,
    // while "(a|ab)(c|bcd)" on "abcd" takes a and then bcd, for a length of 4.
    const struct {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"abc", "xxabcxx"},
        {"a.c", "abc"},
        {"a.c", "ac"},
        {"^ab", "ab"},
        {"^ab", "cab"},
        {"ab$", "abab"},
        {"^$", ""},
        {"a*", "bbb"},
        {"a+", "baaab"},
        {"colou?r", "color"},
        {"colou?r", "colour"},
        {"(ab|cd)+e", "xcdabe"},
        {"a|ab|abc", "abc"},
        {"(a|ab)(c|bcd)", "abcd"},
        {"[a-c]+", "xxbcaz"},
        {"[^0-9]+", "12ab3"},
        {"[a\\]]+", "]]a"},
        {"[a-]+", "-a-"},
        {"\\d+\\.\\d*", "v=12.5kg"},
        {"\\w+", "  pump_1 "},
        {"\\s+", "a \t b"},
        {"\\D\\W\\S", "1a!x"},
        {"[\\d.]+", "x3.14y"},
        {"a{3}", "aaaa"},
        {"a{2,}", "aaaaa"},
        {"a{1,2}b", "aaab"},
        {"(ab){2}", "abababx"},
        {"a*?b", "aaab"},
        {"a+?", "aaa"},
        {"(a*)*b", "aab"},
        {"(a|b)*c", "ababc"},
        {"x*", ""},
        {"pump[0-9]$", "pump1"},
        {"m.t.r", "motor2"},
        {"\\$\\(", "a$(b"},
        {"", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " in " + c.text);
        std::u16string p = U16(c.pattern), t = U16(c.text);
        int32_t start = -1, length = -1;
        Imdb::RegexResult r = RegexSearch(p.data(), int32_t(p.size()), t.data(), int32_t(t.size()), &start, &length);
        std::smatch m;
        // The match results keep iterators into the searched string, so it needs a named copy that
        // outlives the position and length checks.
        std::string text = c.text;
        bool found = std::regex_search(text, m, std::regex(c.pattern));
        ASSERT_EQ(r, found ? Imdb::kRegexMatch : Imdb::kRegexNoMatch);
        if (found) {
            EXPECT_EQ(start, m.position(0));
            EXPECT_EQ(length, m.length(0));
        }
    }
}

TEST(ImdbRegex, BadPatternsAreRefused) {
    for (const char* pattern :
         {"(ab", "ab)", "[ab", "*a", "a(*)", "a{2", "a{3,1}", "a{x}", "[z-a]", "a\\", "a|+", "a{1001}"}) {
        std::u16string p = U16(pattern), t = u"aaa";
        // Start and length may be null when the caller wants only the verdict.
        EXPECT_EQ(RegexSearch(p.data(), int32_t(p.size()), t.data(), 3, nullptr, nullptr), Imdb::kRegexBadPattern)
            << pattern;
    }
    // Nesting and written-out repetitions are bounded, also for empty groups.
    std::u16string deep = std::u16string(100, u'(') + u"a" + std::u16string(100, u')');
    // Written out, the first pattern would need a million copies of a. The second repeats an empty
    // group a thousand million times, so a limit that counted only characters would miss it.
    std::u16string wide = u"(a{1000}){1000}", empty = u"(){1000}{1000}{1000}", text = u"a";
    for (const std::u16string& p : {deep, wide, empty}) {
        EXPECT_EQ(RegexSearch(p.data(), int32_t(p.size()), text.data(), 1, nullptr, nullptr), Imdb::kRegexBadPattern);
    }
    // One unit over the maximum pattern length is enough to be refused.
    std::u16string longPattern(Imdb::kRegexMaxPattern + 1, u'a');
    EXPECT_EQ(RegexSearch(longPattern.data(), int32_t(longPattern.size()), text.data(), 1, nullptr, nullptr),
              Imdb::kRegexBadPattern);
}

TEST(ImdbRegex, HostilePatternsEndQuickly) {
    // Each of these takes a backtracking matcher exponential time on the text.
    std::u16string text(5000, u'a');
    // The final '!' rules out every match: the patterns ending in $ need an a as the last
    // character, and (a*)*b needs a b that the text does not have. A matcher that backtracks would
    // try every way of splitting the run of a's before giving up.
    text += u'!';
    for (const char* pattern : {"(a+)+$", "(a|aa)+$", "(a*)*b", "(.*a){20}$", "^(a|a?)+$"}) {
        std::u16string p = U16(pattern);
        int32_t start = 0, length = 0;
        // The expected answer is a real "no match", so these searches must finish within the step
        // budget.
        EXPECT_EQ(RegexSearch(p.data(), int32_t(p.size()), text.data(), int32_t(text.size()), &start, &length),
                  Imdb::kRegexNoMatch)
            << pattern;
    }
    // Past the step budget the search gives up instead of running on.
    std::u16string big = u"(a?){500}a{500}x", longText(20000, u'a');
    // The pattern expands to about a thousand items, tried against 20000 characters with no x
    // among them. The result differs from "no match", so a caller can tell an abandoned search
    // from a completed one.
    EXPECT_EQ(RegexSearch(big.data(), int32_t(big.size()), longText.data(), int32_t(longText.size()), nullptr, nullptr),
              Imdb::kRegexTooComplex);
}

}  // namespace
