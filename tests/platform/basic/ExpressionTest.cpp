// Tests of the Basic engine's expressions: precedence, the Variant rules of
// arithmetic and comparison, Null and Empty, literals and the built-ins.
#include "platform/platform.h"

#include "tests/platform/basic/BasicTestUtil.h"

#include <gtest/gtest.h>

using namespace basictest;

namespace {

// One row: the script expression and the text Eval should give for it, which is the type name and
// the value, or "Error" and the number.
struct Case {
    const char* expr;
    const char* expected;
};

// Each row is evaluated on its own and checked with EXPECT, so one wrong row doesn't hide the
// others. The expression is printed with a failure to show which row it was.
void RunTable(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(Eval(cases[i].expr), cases[i].expected) << cases[i].expr;
}

// Each row is chosen so that a wrong order of operators gives a different value or type, and the
// type is part of the check: / and ^ give a Double even for whole results, as in 4 / 2.
TEST(BasicExpressions, PrecedenceAndOperators) {
    const Case cases[] = {
        {"1 + 2 * 3", "Integer 7"},
        {"(1 + 2) * 3", "Integer 9"},
        {"-2 ^ 2", "Double -4"},
        {"2 ^ 3 ^ 2", "Double 64"},
        {"2 ^ -1", "Double 0.5"},
        {"7 \\ 2 * 2", "Integer 1"},  // * before integer division
        {"7 Mod 4 \\ 2", "Integer 1"},  // \ binds tighter than Mod
        {"10 - 7 Mod 4", "Integer 7"},
        {"1 + 2 & 3", "String 33"},
        {"1 + 1 = 2", "Boolean True"},
        {"Not 1 = 2", "Boolean True"},
        {"Not 0", "Integer -1"},
        {"-Not 0", "Integer 1"},
        {"1 + Not 1 = 2", "Integer 0"},  // Not takes the comparison: 1 + -1
        {"2 ^ --1", "Double 2"},
        {"True And False Or True", "Boolean True"},
        {"True Or False And False", "Boolean True"},
        {"True Xor True", "Boolean False"},
        {"False Eqv False", "Boolean True"},
        {"True Imp False", "Boolean False"},
        {"False Imp False", "Boolean True"},
        {"12 And 10", "Integer 8"},
        {"12 Or 3", "Integer 15"},
        {"-7 \\ 2", "Integer -3"},
        {"-7 Mod 3", "Integer -1"},
        {"7.5 Mod 2", "Long 0"},  // 7.5 rounds to 8; a real operand gives Long
        {"5 / 2", "Double 2.5"},
        {"4 / 2", "Double 2"},
        {"&HFF", "Integer 255"},
        {"&HFFFF", "Integer -1"},
        {"&H10000", "Long 65536"},
        {"&O17", "Integer 15"},
        {"1.5E3", "Double 1500"},
        {"3#", "Double 3"},
        {"5&", "Long 5"},
        {"\"a\"\"b\"", "String a\"b"},
        {"\"abc\" < \"abd\"", "Boolean True"},
        {"\"B\" < \"a\"", "Boolean True"},  // binary comparison
        {"\"10\" = 10", "Boolean True"},
        {"2 <= 2 And 3 >= 4", "Boolean False"},
        {"\"abc\" Like \"a*\"", "Boolean True"},
        {"\"abc\" Like \"a?d\"", "Boolean False"},
        {"\"a1c\" Like \"a#c\"", "Boolean True"},
        {"\"b\" Like \"[a-c]\"", "Boolean True"},
        {"\"d\" Like \"[!a-c]\"", "Boolean True"},
        {"\"aXXbYYb\" Like \"a*b\"", "Boolean True"},
        {"#1/2/2000# - #1/1/2000#", "Double 1"},
    };
    // The count comes from the array itself, so a new row needs no other change.
    RunTable(cases, std::size(cases));
}

// Long runs of signs within the nesting limit evaluate; beyond it they are
// refused as a syntax error instead of exhausting the parser's stack.
TEST(BasicExpressions, SignRunsWithinNestingLimit) {
    // An even number of minus signs cancels out, and an odd one leaves a single minus: 150 signs
    // give 1, while 151 in the exponent give 2 ^ -1 = 0.5.
    EXPECT_EQ(Eval(std::string(150, '-') + "1"), "Integer 1");
    EXPECT_EQ(Eval("2 ^ " + std::string(151, '-') + "1"), "Double 0.5");
    // The suffix shows that the expression is refused while it is compiled, before anything runs.
    const std::string tooDeep = "Error " + std::to_string(plat::basic::kErrSyntax) + " (compile)";
    EXPECT_EQ(Eval(std::string(5000, '-') + "1"), tooDeep);
    // The exponent is tried as well as the start of an expression, and with plus signs, so the
    // limit has to hold in both places and for both signs.
    EXPECT_EQ(Eval("2 ^ " + std::string(5000, '+') + "1"), tooDeep);
}

// A Variant that overflows grows to the next type, while typed operands raise error 6. So 200 *
// 200 = 40000 fails because both literals are Integers with a maximum of 32767, and CVar(200) *
// 200 gives a Long.
TEST(BasicExpressions, VariantArithmetic) {
    // The literal 32768 doesn't fit an Integer, so -32768 is already a Long and -32768 - 1 can't
    // overflow. Null spreads through an operation unless the other side settles the answer: Null
    // And False is False, but Null And True stays Null. CInt rounds halves to the even number, 2.5
    // to 2 and 3.5 to 4. Int goes down and Fix towards zero, so -2.5 becomes -3 or -2.
    const Case cases[] = {
        {"CVar(32767) + 1", "Long 32768"},  // a Variant Integer grows to Long
        {"CVar(2147483647) + 1", "Double 2147483648"},  // a Variant Long grows to Double
        {"-32768 - 1", "Long -32769"},
        {"-(-32768)", "Long 32768"},
        {"CVar(200) * 200", "Long 40000"},
        {"200 * 200", "Error 6"},  // literals are typed: Integer times Integer
        {"1 + 1.5", "Double 2.5"},
        {"\"1\" + 2", "Double 3"},
        {"\"a\" + \"b\"", "String ab"},
        {"\"a\" + 1", "Error 13"},
        {"True + True", "Integer -2"},
        {"Null + 1", "Null"},
        {"Null & \"x\"", "String x"},
        {"Null = Null", "Null"},
        {"Null And False", "Boolean False"},
        {"Null Or True", "Boolean True"},
        {"Null And True", "Null"},
        {"Not Null", "Null"},
        {"Empty + 1", "Integer 1"},
        {"Empty & \"x\"", "String x"},
        {"Empty = 0", "Boolean True"},
        {"Empty = \"\"", "Boolean True"},
        {"1 / 0", "Error 11"},
        {"0 / 0", "Error 6"},
        {"5 \\ 0", "Error 11"},
        {"5 Mod 0", "Error 11"},
        {"(-8) ^ 0.5", "Error 5"},
        {"CInt(40000)", "Error 6"},
        {"CInt(2.5)", "Integer 2"},
        {"CInt(3.5)", "Integer 4"},
        {"CLng(\"12\")", "Long 12"},
        {"CInt(\"x\")", "Error 13"},
        {"CDbl(\"1.25\")", "Double 1.25"},
        {"CStr(12)", "String 12"},
        {"CStr(Null)", "Error 94"},
        {"CBool(\"True\")", "Boolean True"},
        {"Int(-2.5)", "Double -3"},
        {"Fix(-2.5)", "Double -2"},
        {"Int(7)", "Integer 7"},
        {"Abs(-3)", "Integer 3"},
        {"Abs(Null)", "Null"},
        {"Sqr(16)", "Double 4"},
        {"Sqr(-1)", "Error 5"},
        {"IsNumeric(\"12.5\")", "Boolean True"},
        {"IsNumeric(\"12a\")", "Boolean False"},
        {"IsNumeric(Empty)", "Boolean True"},
        {"IsNull(Null)", "Boolean True"},
        {"IsEmpty(Empty)", "Boolean True"},
        {"IsEmpty(0)", "Boolean False"},
    };
    RunTable(cases, std::size(cases));
}

// Many rows join several results with & so that one text checks them all. A failure there has to
// be taken apart by hand: "b-1x+y" is element 1 of the first array, the bound -1 of an empty
// array, and the joined "x+y".
TEST(BasicExpressions, StringFunctions) {
    // Positions count from 1: Mid from 0 is error 5, while a start past the end gives an empty
    // text. InStrRev with start 3 looks backwards from there and finds the dot at 2. StrComp
    // compares character codes by default, so "a" comes after "B", and ignores case with mode 1.
    // Round takes halves to the even number, giving 2, 4 and -2. Str keeps a leading space for the
    // sign of a positive number. Val skips spaces and stops at the first character that can't
    // belong to the number, so " 1 2.5abc" is 12.5.
    const Case cases[] = {
        {"IIf(1 > 2, \"a\", \"b\") & IIf(Null, 1, 2)", "String b2"},
        {"Choose(2, \"x\", \"y\") & IsNull(Choose(3, 1, 2))", "String yTrue"},
        {"StrReverse(\"abc\")", "String cba"},
        {"Array(1, \"b\", 2.5)(1) & UBound(Array()) & Join(Array(\"x\", \"y\"), \"+\")", "String b-1x+y"},
        {"Left$(\"abc\", 2) & UCase$(\"d\")", "String abD"},
        {"CreateObject(\"No.Such.Class\")", "Error 429"},
        {"CSng(1.5) + CByte(2)", "Single 3.5"},
        {"CCur(\"1.25\") * 2", "Currency 2.5"},
        {"CByte(300)", "Error 6"},
        {"Len(\"hello\")", "Long 5"},
        {"Len(Null)", "Null"},
        {"Len(12)", "Long 2"},
        {"Left(\"hello\", 2)", "String he"},
        {"Left(\"hi\", 10)", "String hi"},
        {"Left(\"hi\", -1)", "Error 5"},
        {"Right(\"hello\", 3)", "String llo"},
        {"Mid(\"hello\", 2, 3)", "String ell"},
        {"Mid(\"hello\", 4)", "String lo"},
        {"Mid(\"hello\", 9)", "String "},
        {"Mid(\"hello\", 0)", "Error 5"},
        {"InStr(\"hello\", \"l\")", "Long 3"},
        {"InStr(4, \"hello\", \"l\")", "Long 4"},
        {"InStr(\"hello\", \"z\")", "Long 0"},
        {"InStr(\"hello\", \"\")", "Long 1"},
        {"InStr(0, \"hello\", \"l\")", "Error 5"},
        {"UCase(\"aBc\")", "String ABC"},
        {"LCase(\"aBc\")", "String abc"},
        {"Trim(\"  a b  \")", "String a b"},
        {"LTrim(\"  a \")", "String a "},
        {"RTrim(\"  a \")", "String   a"},
        {"Val(\" 1 2.5abc\")", "Double 12.5"},
        {"Val(\"&H1F\")", "Integer 31"},
        {"Val(\"x\")", "Double 0"},
        {"Val(\"-3e2\")", "Double -300"},
        {"Str(5)", "String  5"},
        {"Str(-5)", "String -5"},
        {"Chr(65)", "String A"},
        {"Chr(256)", "Error 5"},
        {"Asc(\"A\")", "Integer 65"},
        {"Asc(\"\")", "Error 5"},
        {"Space(3) & \"|\"", "String    |"},
        {"Replace(\"a.b.c\", \".\", \"::\")", "String a::b::c"},
        {"Replace(\"abc\", \"\", \"x\")", "String abc"},
        {"InStrRev(\"a.b.c\", \".\")", "Long 4"},
        {"InStrRev(\"a.b.c\", \".\", 3)", "Long 2"},
        {"InStrRev(\"abc\", \"z\")", "Long 0"},
        {"StrComp(\"a\", \"B\")", "Integer 1"},
        {"StrComp(\"a\", \"B\", 1)", "Integer -1"},
        {"StrComp(\"x\", \"x\")", "Integer 0"},
        {"String(3, \"xy\")", "String xxx"},
        {"String(2, 65)", "String AA"},
        {"Hex(255) & Hex(-1) & Hex(65536)", "String FFFFFF10000"},  // Integer -1 is FFFF
        {"Oct(8)", "String 10"},
        {"Round(2.5) & Round(3.5) & Round(-2.5)", "String 24-2"},
        {"Round(1.2345, 2)", "Double 1.23"},
        {"Join(Split(\"a,b,,c\", \",\"), \"-\")", "String a-b--c"},
        {"UBound(Split(\"\", \",\"))", "Long -1"},
        {"UBound(Split(\"one two\"))", "Long 1"},
        {"Join(5)", "Error 13"},
        {"TypeName(1) & TypeName(1&) & TypeName(\"\") & TypeName(Null) & TypeName(Split(\"a\"))",
         "String IntegerLongStringNullString()"},
        {"VarType(1.5) & VarType(Empty)", "String 50"},
    };
    RunTable(cases, std::size(cases));
}

}  // namespace
