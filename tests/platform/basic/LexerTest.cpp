// Tests of the Basic lexer: how a line splits into tokens, and the literal
// forms whose reading is easy to get wrong.
#include "platform/platform.h"

#include "platform/basic/Lexer.h"
#include "tests/platform/basic/BasicTestUtil.h"

#include <gtest/gtest.h>

using namespace basictest;
using plat::basic::Tok;
using plat::basic::Tokenize;

namespace {

// Tokens as "kind:text" separated by blanks, without the closing Eol/End.
std::string Split(const char* text) {
    std::string out;
    // The lexer works on UTF-16 text, so the UTF-8 literal is converted first, and each token's
    // text is converted back for the comparison.
    for (const auto& t : Tokenize(plat::FromUtf8(text))) {
        // End stops the loop and is not written. Line ends are written, which is why the expected
        // strings close with "eol ".
        if (t.kind == Tok::End) break;
        // Kinds other than line end, identifier and operator all become "lit", so numbers, strings
        // and dates look alike here.
        const char* k = t.kind == Tok::Eol ? "eol" : t.kind == Tok::Ident ? "id" : t.kind == Tok::Op ? "op" : "lit";
        // A line end made by a colon keeps its colon, so "a: b" shows "eol::" where a real line
        // break shows a bare "eol".
        std::string s = t.kind == Tok::Eol ? (t.text == u":" ? ":" : "") : plat::ToUtf8(t.text);
        // The suffix is kept apart from the text and is zero when there is none, so it's put back
        // here: x& prints as "id:x&".
        if (t.suffix) s += static_cast<char>(t.suffix);
        out += std::string(k) + (s.empty() ? "" : ":" + s) + " ";
    }
    return out;
}

// The sign & is a type suffix in "x& =" but an operator in "a&b", where a name follows directly.
// An underscore continues the line only after a blank, so b_c stays one name. A REM line leaves
// just its line end, and => comes out as >=.
TEST(BasicLexer, SplitsLines) {
    const struct {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"x& = a&b", "id:x& op:= id:a op:& id:b eol "},
        {"s$ = n% & \"t\"", "id:s$ op:= id:n% op:& lit:t eol "},
        {"a = b _\n  + 1", "id:a op:= id:b op:+ lit:1 eol "},
        {"a = b_c", "id:a op:= id:b_c eol "},
        {"x = 1 ' note : not code", "id:x op:= lit:1 eol "},
        {"REM all of it\ny", "eol id:y eol "},
        {"a: b", "id:a eol:: id:b eol "},
        {"If a<=b Then", "id:If id:a op:<= id:b id:Then eol "},
        {"x = a => b", "id:x op:= id:a op:>= id:b eol "},
        {"d = #1/2/2003#", "id:d op:= lit:1/2/2003 eol "},
        {"x = &HFF& + &O7", "id:x op:= lit:&HFF& op:+ lit:&O7 eol "},
    };
    for (const auto& c : cases) EXPECT_EQ(Split(c.text), c.tokens) << c.text;
}

// An unmarked whole number takes the smallest type that holds it: Integer to 32767, Long to
// 2147483647, then Double. &HFFFFFFFF fills all 32 bits and reads as -1. Day number 37623 is 2
// January 2003, which proves that the month comes first; 1 February would be 37653.
TEST(BasicLexer, LiteralValues) {
    const struct {
        const char* expr;
        const char* expected;
    } cases[] = {
        {"32767", "Integer 32767"},
        {"32768", "Long 32768"},
        {"2147483648", "Double 2147483648"},
        {"1%", "Integer 1"},
        {"1!", "Single 1"},
        {"1@", "Currency 1"},
        {"&HFF&", "Long 255"},
        {"&HFFFFFFFF", "Long -1"},
        {".5", "Double 0.5"},
        {"1D2", "Double 100"},
        {"\"\"", "String "},
        {"CDbl(#1/2/2003#)", "Double 37623"},
        {"CDbl(#1/2/2003 12:00:00 PM#)", "Double 37623.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expr), c.expected) << c.expr;
}

// 40000% doesn't fit the 16-bit Integer its suffix demands, and &H1FFFFFFFF needs 33 bits. No
// order of 13 and 45 makes a valid month and day.
TEST(BasicLexer, MalformedLiteralsAreSyntaxErrors) {
    const char* bad[] = {"x = \"open", "x = #13/45/2000#", "x = &H", "x = 40000%", "x = &H1FFFFFFFF", "x = 1 ~ 2"};
    for (const char* text : bad) {
        try {
            // Tokenizing alone must throw; no parser takes part. If it returns, the next statement
            // records the failure.
            Tokenize(plat::FromUtf8(text));
            ADD_FAILURE() << text;
        } catch (const plat::basic::BasicError& e) {
            EXPECT_EQ(e.number, plat::basic::kErrSyntax) << text;
            EXPECT_EQ(e.line, 1) << text;
            // "x = " fills columns 1 to 4, so the error has to point at the bad literal or beyond
            // and not at the start of the line.
            EXPECT_GT(e.col, 4) << text;
        }
    }
}

}  // namespace
