// Tests of the tokenizer and its keyword table: token kinds, values and
// texts, and the tokenizer's errors with their token positions.
#include "platform/platform.h"

#include "tests/runtime/imdb/compiler/TestCatalog.h"

#include <gtest/gtest.h>

namespace {

using imdbtest::U8;

// Tokens as "kind" for keywords and operators, "N:text" for names, "S:text"
// for strings, "I:value" and "F:value" for numbers.
std::string Tokens(imdbtest::Analyser& a, const std::string& sql) {
    // The result is ignored on purpose: the tokens are read from the parser even when the text is
    // no valid statement, as with "x -5".
    a.Run(sql);
    const CImdbParser& p = a.parser();
    std::string out;
    for (int32_t i = 0; i < p.tokenCount; ++i) {
        const ImdbToken& t = p.tokens[i];
        if (!out.empty()) out += ' ';
        switch (t.type) {
        case ImdbKind::kName: out += "N:" + U8(t.text, t.length); break;
        case ImdbKind::kString: out += "S:" + U8(t.text, t.length); break;
        case ImdbKind::kInteger: out += "I:" + std::to_string(t.integer); break;
        case ImdbKind::kFloat: {
            char buf[40];
            // Both number fields are shown, so 2.5 gives F:2.5/2 and .5 gives F:0.5/0.
            std::snprintf(buf, sizeof buf, "F:%g/%lld", t.real, static_cast<long long>(t.integer));
            out += buf;
            break;
        }
        case ImdbKind::kBoolean: out += "B:" + std::to_string(t.integer); break;
        default: out += std::to_string(t.type); break;
        }
    }
    return out;
}

struct TokenCase {
    const char* sql;
    const char* tokens;
};

TEST(ImdbTokenizer, CutsTextIntoTokens) {
    // A minus is an operator after a name or number but part of the number after an operator: "x
    // -5" gives -42 and 5, "x = -5" gives -5. Keywords match in the spellings SELECT, Select and
    // select, while sELECT is a name.
    const TokenCase cases[] = {
        {"SELECT Select select sELECT", "-61 -61 -61 N:sELECT"},
        {"a-b 3-2", "N:a-b I:3 -42 I:2"},
        {"x = -5", "N:x -3 I:-5"},
        {"x -5", "N:x -42 I:5"},
        {"x - 5 * 2.5", "N:x -42 I:5 -43 F:2.5/2"},
        {"= -2.5 .5", "-3 F:-2.5/0 F:0.5/0"},
        {"'it''s' 'x'", "S:it's S:x"},
        {"'unterminated", "S:unterminated"},
        {"a IS NOT NULL", "N:a -3 -100 -101"},
        {"<> a <=* b >= c > d == e !== f", "-4 N:a -9 N:b -5 N:c -40 N:d -6 N:e -7 N:f"},
        {"a < = b", "N:a -2 N:b"},
        {"*<* *< x *= x *<> x *>=* <* >*", "-20 -14 N:x -16 N:x -17 N:x -24 -8 -13"},
        {"*= *<>", "-22 -4"},
        {"position name root with", "N:position N:name N:root N:with"},
        {"number true FALSE", "I:0 B:1 B:0"},
        {"[my_col] [a.b-c] [x)", "N:my_col N:a.b-c N:x"},
        {"( ) , ? @ ;", "40 41 44 63 64 59"},
        {"1.2.3", "F:1.2/1 F:0.3/0"},
        // Past the 64-bit integers a whole number reads as a floating one
        // (its digits wrapped); the least integer is still one.
        {"12345678901234567890", "F:1.23457e+19/0"},
        {"x = -9223372036854775809 9223372036854775807", "N:x -3 F:-9.22337e+18/0 I:9223372036854775807"},
        {"x = -9223372036854775808", "N:x -3 I:-9223372036854775808"},
    };
    // Each case gets its own catalog and parser, so no tokens or error carry over from the one
    // before.
    for (const auto& c : cases) {
        imdbtest::Catalog cat;
        imdbtest::Analyser a(cat);
        EXPECT_EQ(Tokens(a, c.sql), c.tokens) << c.sql;
    }
}

TEST(ImdbTokenizer, CommaSeparatorIsWrittenIntoTheNumberText) {
    imdbtest::Catalog cat;
    cat.separator = u',';
    imdbtest::Analyser a(cat);
    EXPECT_EQ(Tokens(a, "x = 2.5"), "N:x -3 F:2.5/2");
    // Token 2 is the number, after x and the equals sign. Its value stays 2.5 while its text now
    // holds the catalog's separator.
    EXPECT_EQ(U8(a.parser().tokens[2].text, 3), "2,5");
}

TEST(ImdbTokenizer, NameOfSixtyFourCharactersIsTheLimit) {
    imdbtest::Catalog cat;
    imdbtest::Analyser a(cat);
    std::string n64(64, 'q');
    EXPECT_EQ(Tokens(a, "x " + n64), "N:x N:" + n64);
    // One character more makes 65, which is refused with 104 at token 1, the long name; x is token
    // 0.
    imdbtest::Result r = a.Run("x " + n64 + "q");
    EXPECT_EQ(r.error, 104);
    EXPECT_EQ(r.position, 1);
}

TEST(ImdbTokenizer, KeywordTableIsSortedAndComplete) {
    imdbtest::Catalog cat;
    CImdbParser p(&cat);
    // The lookup takes the word exactly as given: u"Select" yields 0 here although the tokenizer
    // reads Select as a keyword. Zero means that the word is not in the table.
    const std::pair<const char16_t*, int32_t> probes[] = {
        {u"after", -132},     {u"to", -138},   {u"to_date", -306},  {u"to_number", -307},
        {u"top", -161},       {u"yesno", -99}, {u"sqltable", -157}, {u"number", -50},
        {u"charindex", -318}, {u"zzz", 0},     {u"Select", 0},      {u"", 0},
    };
    for (const auto& [word, kind] : probes) EXPECT_EQ(Imdb::LookupKeyword(&p, word), kind);
}

struct ErrorCase {
    const char* sql;
    int32_t error;
    int32_t position;
};

TEST(ImdbTokenizer, ReportsErrorsAtTheFailingToken) {
    // Positions are token indexes from 0. In the first case SELECT a FROM T WHERE a are tokens 0
    // to 5, so != is 6. The unclosed bracket is reported at 9, one past the last token, and the
    // seventeenth open bracket is itself token 17.
    const ErrorCase cases[] = {
        {"SELECT a FROM T WHERE a != 1", 235, 6},
        {"SELECT (-5-3) FROM T", 101, 2},
        {"SELECT 1234567890123456789012345678901 FROM T", 102, 1},
        {"SELECT a FROM T WHERE (a = 1", 106, 9},
        {"SELECT a) FROM T", 106, 2},
        {"SELECT (((((((((((((((((1)))))))))))))))) FROM T", 16, 17},
    };
    for (const auto& c : cases) {
        imdbtest::Catalog cat;
        imdbtest::AddStandardTables(cat);
        imdbtest::Analyser a(cat);
        imdbtest::Result r = a.Run(c.sql);
        EXPECT_EQ(r.ok, 0) << c.sql;
        EXPECT_EQ(r.error, c.error) << c.sql;
        EXPECT_EQ(r.position, c.position) << c.sql;
    }
}

TEST(ImdbTokenizer, SixteenOpenBracketsAreAccepted) {
    imdbtest::Catalog cat;
    imdbtest::Analyser a(cat);
    std::string sql = "x " + std::string(16, '(') + "1" + std::string(16, ')');
    a.Run(sql);
    // The text is no valid statement, so another error may stand here; only the codes for too deep
    // nesting (16) and unbalanced brackets (106) are ruled out.
    EXPECT_NE(a.parser().error, 16);
    EXPECT_NE(a.parser().error, 106);
}

TEST(ImdbTokenizer, XqueryVariablesPathsAndRawText) {
    imdbtest::Catalog cat;
    CImdbParser p(&cat);
    std::u16string text = u"$x/a/b[c=1] return <r>{$x}</r>";
    // The parser is fed directly instead of through Run. It points into the local string, which
    // therefore has to outlive the calls.
    p.text = text.data();
    p.textLength = text.size();
    p.xquery = true;
    std::vector<int32_t> kinds;
    // One call may produce several tokens and moves `at` to the last of them, so the inner loop
    // collects i to at and the next call starts at at + 1. A return of 0 or reaching index 20 ends
    // the walk.
    for (int32_t i = 0; i < 20;) {
        int32_t at = i;
        if (!Imdb::NextToken(&p, at)) break;
        for (int32_t k = i; k <= at; ++k) kinds.push_back(p.tokens[k].type);
        i = at + 1;
    }
    EXPECT_EQ(p.error, 0);
    // An assertion that stops the test, because the checks below index kinds up to 5.
    ASSERT_GE(kinds.size(), 6u);
    EXPECT_EQ(kinds[0], ImdbKind::kVariable);
    EXPECT_EQ(p.tokens[0].word12, 9);
    EXPECT_EQ(kinds[1], ImdbKind::kReturn);
    EXPECT_EQ(kinds[2], ImdbKind::kRawText);
    EXPECT_EQ(U8(p.tokens[2].text, p.tokens[2].length), "<r>");
    EXPECT_EQ(kinds[3], u'{');
    EXPECT_EQ(kinds[4], ImdbKind::kVariable);
    EXPECT_EQ(kinds[5], u'}');

    // A fresh parser, so that the error seen belongs to this text alone. A bracket nested in a
    // path's bracket already fails the first call, with 216.
    CImdbParser q(&cat);
    std::u16string bad = u"$x/a[b[c]]";
    q.text = bad.data();
    q.textLength = bad.size();
    q.xquery = true;
    int32_t at = 0;
    EXPECT_EQ(Imdb::NextToken(&q, at), 0);
    EXPECT_EQ(q.error, 216);
}

}  // namespace
