// Tests of Basic scripts: declarations, control flow, procedures and their
// arguments, arrays, error handling and compile errors.
#include "platform/platform.h"

#include "platform/basic/Runtime.h"
#include "tests/platform/basic/BasicTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

using namespace basictest;

namespace {

// One row of a script table. The name only labels a failure, and module is the source whose Main
// gets run. The expected text holds the result's type and value, such as "Long 40". It is "Empty"
// when Main yields nothing, "Error 6" for a run-time error, and "Error 13 (compile)" when the
// module is refused before it runs.
struct Script {
    const char* name;
    const char* module;
    const char* expected;
};

// Runs n rows in order, with s pointing at the first. EXPECT_EQ rather than ASSERT_EQ lets the
// later rows run after one fails, and the streamed name tells which row it was.
void RunScripts(const Script* s, size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(RunMain(s[i].module), s[i].expected) << s[i].name;
}

TEST(BasicScripts, DeclarationsAndControlFlow) {
    // Several loop results are joined without separators and have to be read in pieces. "341167"
    // is 3, 4, 11, 6 and 7 from the five loop kinds; the 11 shows that Loop While runs its body
    // once even though 10 is already past the test. "230" is a = 2 followed by b = 30, because
    // everything after Else on a single-line If belongs to that branch.
    const Script scripts[] = {
        {"typed variables coerce on store", R"(
Function Main()
    Dim i As Integer, s As String, d As Double
    i = 2.5
    s = 12
    d = "1.5"
    Main = TypeName_(i) & s & d
End Function
Function TypeName_(v)
    TypeName_ = v + 1
End Function
)",
         "String 3121.5"},
        {"Integer variable overflows", R"(
Function Main()
    Dim i As Integer
    i = 32767
    i = i + 1
End Function
)",
         "Error 6"},
        {"defaults of declared types", R"(
Function Main()
    Dim a As Long, b As String, c As Boolean, v
    Main = CStr(a) & "|" & b & "|" & CStr(c) & "|" & IsEmpty(v)
End Function
)",
         "String 0||False|True"},
        {"module constants and variables", R"(
Const Base = 10, Twice = Base * 2
Dim counter As Long
Sub Bump()
    counter = counter + Twice
End Sub
Function Main()
    Bump
    Bump
    Main = counter
End Function
)",
         "Long 40"},
        {"block If ElseIf Else", R"(
Function Main()
    Dim r, x
    For x = 1 To 4
        If x = 1 Then
            r = r & "a"
        ElseIf x = 2 Then
            r = r & "b"
        ElseIf x = 3 Then
            r = r & "c"
        Else
            r = r & "d"
        End If
    Next
    Main = r
End Function
)",
         "String abcd"},
        {"single-line If with Else and several statements", R"(
Function Main()
    Dim a, b
    If 1 > 2 Then a = 1: b = 1 Else a = 2: b = 3
    If a = 2 Then b = b * 10
    Main = a & b
End Function
)",
         "String 230"},
        {"Null condition is false", R"(
Function Main()
    Main = "no"
    If Null Then Main = "yes"
End Function
)",
         "String no"},
        {"Select Case with lists, ranges and Is", R"(
Function Classify(v)
    Select Case v
        Case 1, 3, 5
            Classify = "odd"
        Case 6 To 9
            Classify = "range"
        Case "x"
            Classify = "text"
        Case Is >= 100
            Classify = "big"
        Case Else
            Classify = "other"
    End Select
End Function
Function Main()
    Main = Classify(3) & Classify(7) & Classify(150) & Classify("x") & Classify(4)
End Function
)",
         "String oddrangebigtextother"},
        {"For with negative and fractional Step", R"(
Function Main()
    Dim i, s
    For i = 10 To 1 Step -3
        s = s & i & ","
    Next i
    For i = 0 To 1 Step 0.5
        s = s & i & ";"
    Next
    Main = s
End Function
)",
         "String 10,7,4,1,0;0.5;1;"},
        {"For that never runs leaves the start value", R"(
Function Main()
    Dim i, n
    For i = 5 To 1
        n = n + 1
    Next
    Main = i & "/" & n
End Function
)",
         "String 5/"},
        {"loop variable is one past the limit", R"(
Function Main()
    Dim i
    For i = 1 To 3: Next
    Main = i
End Function
)",
         "Integer 4"},
        {"Do While, Do Until, Loop While, Loop Until, While Wend", R"(
Function Main()
    Dim n, s
    n = 0: Do While n < 3: n = n + 1: Loop: s = s & n
    n = 0: Do Until n >= 4: n = n + 1: Loop: s = s & n
    n = 10: Do: n = n + 1: Loop While n < 5: s = s & n
    n = 0: Do: n = n + 2: Loop Until n > 5: s = s & n
    n = 0
    While n < 7
        n = n + 1
    Wend
    Main = s & n
End Function
)",
         "String 341167"},
        {"Exit For and Exit Do leave the innermost loop", R"(
Function Main()
    Dim i, j, s
    For i = 1 To 3
        For j = 1 To 10
            If j = 2 Then Exit For
            s = s & i & j & " "
        Next
    Next
    Do
        s = s & "d"
        Exit Do
    Loop
    Main = s
End Function
)",
         "String 11 21 31 d"},
        {"GoTo a label", R"(
Function Main()
    Main = "a"
    GoTo Skip
    Main = "b"
Skip:
    Main = Main & "c"
End Function
)",
         "String ac"},
        {"End stops the script without error", R"(
Function Main()
    Main = 1
    End
    Main = 2
End Function
)",
         "Empty"},
        {"line continuation and comments", R"(
Function Main() ' the entry
    Rem a remark
    Main = 1 + _
           2 ' trailing
End Function
)",
         "Integer 3"},
        {"Option Explicit accepts declared names", R"(
Option Explicit
Dim g
Function Main()
    Dim x
    x = 2: g = 3
    Main = x * g
End Function
)",
         "Integer 6"},
        {"Option Base 1 moves the default lower bound", R"(
Option Base 1
Function Main()
    Dim a(3), b(0 To 2)
    Main = LBound(a) & UBound(a) & LBound(b)
End Function
)",
         "String 130"},
        {"keywords and names are case-insensitive", R"(
FUNCTION main()
    dim X AS integer
    x = 4
    MAIN = X * 2
end function
)",
         "Integer 8"},
    };
    // The row count comes from the array itself, so a new row needs no other change.
    RunScripts(scripts, std::size(scripts));
}

// Covers how arguments reach a procedure and how its result comes back. Calls that do not fit the
// procedure are expected to fail at compile time, before any statement runs: unknown names, a
// positional argument after a named one, a missing required argument, or a typed ByRef variable of
// another type.
TEST(BasicScripts, ProceduresAndArguments) {
    // "m7x7m2y3" is four calls: b missing with the default 7, b given with the default, b skipped
    // by an empty place with c = 2, and both given. In the copy row x stays 1, because (x) and x +
    // 0 are expressions and have no variable to write back to. The factorial ends as a Long
    // because 8! = 40320 no longer fits an Integer.
    const Script scripts[] = {
        {"ByRef is the default and changes the caller's variable", R"(
Sub Inc(n)
    n = n + 1
End Sub
Function Main()
    Dim x
    x = 1
    Inc x
    Call Inc(x)
    Main = x
End Function
)",
         "Integer 3"},
        {"ByVal and parenthesised arguments pass copies", R"(
Sub IncV(ByVal n)
    n = n + 1
End Sub
Sub Inc(n)
    n = n + 1
End Sub
Function Main()
    Dim x
    x = 1
    IncV x
    Inc (x)
    Inc x + 0
    Main = x
End Function
)",
         "Integer 1"},
        {"Optional with IsMissing and a default", R"(
Function F(a, Optional b, Optional c As Integer = 7)
    If IsMissing(b) Then
        F = "m" & c
    Else
        F = b & c
    End If
End Function
Function Main()
    Main = F(1) & F(1, "x") & F(1, , 2) & F(1, "y", 3)
End Function
)",
         "String m7x7m2y3"},
        {"named arguments in any order, after positional ones", R"(
Function F(a, Optional b = "B", Optional c = "C")
    F = a & b & c
End Function
Function Main()
    Main = F(c:=3, a:=1) & F(1, c:=2) & F(b:=0, a:=9)
End Function
)",
         "String 1B31B290C"},
        {"a named argument that the procedure lacks", R"(
Function F(a)
End Function
Function Main()
    Main = F(z:=1)
End Function
)",
         "Error 1002 (compile)"},
        {"a positional argument after a named one", R"(
Function F(a, b)
End Function
Function Main()
    Main = F(a:=1, 2)
End Function
)",
         "Error 1002 (compile)"},
        {"Static variables keep their values between calls", R"(
Function Counter()
    Static n As Integer, seen(1 To 3)
    n = n + 1
    seen(n) = n * 10
    Counter = n & ":" & seen(1)
End Function
Function Main()
    Counter
    Counter
    Main = Counter()
End Function
)",
         "String 3:10"},
        {"Static bounds must be constant", R"(
Function Main()
    Dim k
    Static a(k)
End Function
)",
         "Error 1002 (compile)"},
        {"a missing required argument", R"(
Function F(a, b)
End Function
Function Main()
    Main = F(1)
End Function
)",
         "Error 450 (compile)"},
        {"recursion returns by function name", R"(
Function Fact(n)
    If n <= 1 Then
        Fact = 1
    Else
        Fact = n * Fact(n - 1)
    End If
End Function
Function Main()
    Main = Fact(10)
End Function
)",
         "Long 3628800"},
        {"Exit Function keeps the value so far", R"(
Function Main()
    Main = 5
    Exit Function
    Main = 6
End Function
)",
         "Integer 5"},
        {"typed ByRef argument of another type is refused", R"(
Sub Setl(ByRef n As Long)
    n = 70000
End Sub
Function Main()
    Dim d As Double
    d = 1
    Setl d
    Main = d
End Function
)",
         "Error 13 (compile)"},
        {"call of an undefined procedure", R"(
Function Main()
    Nowhere 1
End Function
)",
         "Error 35 (compile)"},
    };
    RunScripts(scripts, std::size(scripts));
}

// Covers bounds, resizing and copying. An array declared with one number has that number as its
// last index, so a(10) holds the eleven elements 0 to 10 unless Option Base moves the start.
TEST(BasicScripts, Arrays) {
    // "xy7130" is "x", "y" and 7, then the lower bound 1 of a and the bounds 3 and 0 of the second
    // dimension of m. In the copy row b takes its elements before Fill changes a, so b(0) is still
    // Empty and nothing follows the bar.
    const Script scripts[] = {
        {"fixed array from 0 with UBound and LBound", R"(
Function Main()
    Dim a(10) As Integer, i
    For i = 0 To 10: a(i) = i * i: Next
    Main = a(10) & " " & LBound(a) & " " & UBound(a)
End Function
)",
         "String 100 0 10"},
        {"explicit bounds and two dimensions", R"(
Function Main()
    Dim a(1 To 5), m(1 To 2, 0 To 3)
    a(1) = "x": a(5) = "y"
    m(2, 3) = 7
    Main = a(1) & a(5) & m(2, 3) & LBound(a) & UBound(m, 2) & LBound(m, 2)
End Function
)",
         "String xy7130"},
        {"subscript out of range", R"(
Function Main()
    Dim a(1 To 5)
    a(6) = 1
End Function
)",
         "Error 9"},
        {"ReDim Preserve keeps the elements", R"(
Function Main()
    Dim a()
    ReDim a(2)
    a(0) = "p": a(2) = "q"
    ReDim Preserve a(4)
    a(4) = "r"
    Main = a(0) & a(2) & a(4) & UBound(a)
End Function
)",
         "String pqr4"},
        {"ReDim without Preserve clears", R"(
Function Main()
    Dim a() As Integer
    ReDim a(2)
    a(1) = 9
    ReDim a(3)
    Main = a(1)
End Function
)",
         "Integer 0"},
        {"For Each over an array", R"(
Function Main()
    Dim a(2), v, s
    a(0) = 1: a(1) = 2: a(2) = 3
    For Each v In a
        s = s + v
    Next
    Main = s
End Function
)",
         "Integer 6"},
        {"For Each over a non-array", R"(
Function Main()
    Dim v
    For Each v In 5
    Next
End Function
)",
         "Error 13"},
        {"arrays are copied on assignment and passed by reference", R"(
Sub Fill(arr)
    arr(0) = "set"
End Sub
Function Main()
    Dim a(1), b
    b = a
    Fill a
    Main = a(0) & "|" & b(0)
End Function
)",
         "String set|"},
        {"UBound of a scalar", R"(
Function Main()
    Main = UBound(5)
End Function
)",
         "Error 13"},
    };
    RunScripts(scripts, std::size(scripts));
}

// Covers which handler receives an error, where the script goes on afterwards, and what Err holds
// meanwhile.
TEST(BasicScripts, ErrorsAndOnError) {
    // The trailing space in the first expected text matters: the failed division never stored into
    // x, so x is joined as an empty string. Resume Next drops the whole failing statement, hence
    // "a[13]c", while Resume repeats it, so 10 / d succeeds with d = 2 after one try. An error
    // raised while a handler is active leaves the procedure, which is why that row ends with 13
    // and not 11.
    const Script scripts[] = {
        {"On Error Resume Next continues and sets Err", R"(
Function Main()
    Dim x
    On Error Resume Next
    x = 1 / 0
    Main = Err.Number & " " & Err.Description & " " & x
End Function
)",
         "String 11 Division by zero "},
        {"On Error GoTo a handler with Resume Next", R"(
Function Main()
    Dim s
    On Error GoTo Handler
    s = "a"
    s = s & CInt("bad")
    s = s & "c"
    Main = s
    Exit Function
Handler:
    s = s & "[" & Err.Number & "]"
    Resume Next
End Function
)",
         "String a[13]c"},
        {"Resume retries the failing statement", R"(
Function Main()
    Dim d, tries
    d = 0
    On Error GoTo Fix
    Main = 10 / d
    Main = Main & "/" & tries
    Exit Function
Fix:
    tries = tries + 1
    d = 2
    Resume
End Function
)",
         "String 5/1"},
        {"an error in a called procedure goes to the caller's handler", R"(
Sub Inner()
    Err.Raise 1234, "src", "custom text"
End Sub
Function Main()
    On Error GoTo H
    Inner
    Main = "not here"
    Exit Function
H:
    Main = Err.Number & ":" & Err.Description & ":" & Err.Source
End Function
)",
         "String 1234:custom text:src"},
        {"an error inside the handler is not trapped again", R"(
Function Main()
    On Error GoTo H
    Main = 1 / 0
    Exit Function
H:
    Main = CInt("x")
End Function
)",
         "Error 13"},
        {"On Error GoTo 0 switches handling off", R"(
Function Main()
    On Error Resume Next
    Main = 1 / 0
    On Error GoTo 0
    Main = 1 / 0
End Function
)",
         "Error 11"},
        {"Resume without an error", R"(
Function Main()
    Resume Next
End Function
)",
         "Error 20"},
        {"Err.Clear and Err alone", R"(
Function Main()
    On Error Resume Next
    Err.Raise 5
    Main = Err
    Err.Clear
    Main = Main & "/" & Err.Number
End Function
)",
         "String 5/0"},
        {"an untrapped error", R"(
Function Main()
    Err.Raise 513
End Function
)",
         "Error 513"},
    };
    RunScripts(scripts, std::size(scripts));
}

// The shortcuts of the interpreter give what the general rules give.
TEST(BasicScripts, ShortcutsKeepTheRules) {
    // The first row counts both jump directions: i < 4 holds three times and adds 3, and the empty
    // Then leaves the Else to add 100 for i = 8, 9 and 10, giving 303. In the last row each
    // counter ends one step past its limit, but the final loop cannot step past 2147483647. It
    // runs its body twice, raises error 6 on the increment, and leaves i at the last Long.
    const Script scripts[] = {
        {"a comparison as the condition, both ways", R"(
Function Main()
    Dim i As Long, n As Long
    For i = 1 To 10
        If i < 4 Then n = n + 1
        If Not (i >= 8) Then Else n = n + 100
    Next
    Main = n
End Function
)",
         "Long 303"},
        {"a comparison of Variants with Null is not a jump", R"(
Function Main()
    Dim x
    x = Null
    If x < 1 Then Main = "taken" Else Main = "not taken"
End Function
)",
         "String not taken"},
        {"x = y of locals converts to the declared type", R"(
Function Main()
    Dim s, n As Long
    s = "12"
    n = s
    Main = n + 1
End Function
)",
         "Long 13"},
        {"x = y of locals shares no string", R"(
Function Main()
    Dim a, b
    a = "one"
    b = a
    a = "two"
    Main = a & b
End Function
)",
         "String twoone"},
        {"x = y of locals raises where it cannot convert", R"(
Function Main()
    Dim s, n As Long
    On Error Resume Next
    s = "abc"
    n = s
    Main = Err.Number
End Function
)",
         "Long 13"},
        {"Integer results grow to Long and overflow typed Longs", R"(
Function Main()
    Dim a, b As Long, c As Integer
    a = CInt(30000)
    b = 2147483647
    c = 30000
    On Error Resume Next
    b = b + 1
    Main = (a + a) & " " & Err.Number
    Err.Clear
    c = c + c
    Main = Main & " " & Err.Number & " " & b & " " & c
End Function
)",
         "String 60000 6 6 2147483647 30000"},
        {"whole-number division is a Double", R"(
Function Main()
    Dim a As Long
    a = 7
    Main = a / 2
End Function
)",
         "Double 3.5"},
        {"arguments of another type go the long way", R"(
Function Twice(n As Long, ByVal s As String) As String
    Twice = (n * 2) & s
End Function
Function Main()
    Dim d
    d = 2.4
    Main = Twice(d, 5) & Twice("3", "x")
End Function
)",
         "String 456x"},
        {"For without Step: Long, ByRef, Double and Integer counters, the last Long", R"(
Sub Count(k As Long)
    For k = 1 To 3: Next
End Sub
Function Main()
    Dim i As Long, d As Double, b As Long, c As Integer, v, s
    For i = 2147483645 To 2147483646: s = s & i & ",": Next
    Count b
    For d = 0.5 To 2: s = s & d & ",": Next
    For c = 1 To 2: Next
    For v = 1 To 2.5: Next
    s = s & i & " " & b & " " & d & " " & c & TypeName(c) & " " & v & TypeName(v)
    On Error Resume Next
    For i = 2147483646 To 2147483647: s = s & "+": Next
    Main = s & " " & Err.Number & " " & i
End Function
)",
         "String 2147483645,2147483646,0.5,1.5,2147483647 4 2.5 3Integer 3Integer++ 6 2147483647"},
    };
    RunScripts(scripts, std::size(scripts));
}

// The number operators' own cases against the general rules (BinaryOp,
// TypedArith, the store's conversion, a condition's truth) for operands of
// every kind in every place: locals, the operand stack, literals, typed
// parameters, a result pushed, stored or taken as a jump's condition.
TEST(BasicScripts, NumberOperatorCasesFollowTheGeneralRules) {
    using plat::basic::BinaryOp;
    using plat::basic::BinOp;
    using plat::basic::TypedArith;
    // Pairs the operator's spelling in script source with the enum value handed to BinaryOp, so
    // both sides of a comparison come from one row.
    struct Op {
        const char* text;
        BinOp op;
    };
    // The index in this array becomes part of the generated function names, so the loop that
    // defines the functions and the loop that calls them must both walk this same array.
    const Op ops[] = {{"+", BinOp::Add}, {"-", BinOp::Sub}, {"*", BinOp::Mul}, {"/", BinOp::Div}, {"=", BinOp::Eq},
                      {"<>", BinOp::Ne}, {"<", BinOp::Lt},  {">", BinOp::Gt},  {"<=", BinOp::Le}, {">=", BinOp::Ge}};
    // An operand used in two ways: passed in as an argument and, where a spelling is given, also
    // written into the source. A null literal means it is only ever passed in.
    struct Operand {
        Value value;
        const char* literal;  // its spelling in code, if it has one
    };
    // The values sit at the edges where a result changes type or fails: the ends of Integer, the
    // last Long, a Double near its limit, and zeros as divisors. Text, Empty, Null, Boolean and
    // Date stand beside them so that mixed pairs are covered as well.
    const Operand operands[] = {
        {Value::Int(7), "7"},
        {Value::Int(-32768), nullptr},
        {Value::Int(32767), "32767"},
        {Value::Int(0), "0"},
        {Value::Long(2147483647), "2147483647"},
        {Value::Long(-5), nullptr},
        {Value::Dbl(2.5), "2.5"},
        {Value::Dbl(1e308), "1E+308"},
        {Value::Dbl(0), nullptr},
        {Value::Str(u"3"), nullptr},
        {Value(), nullptr},
        {Value::Null(), nullptr},
        {Value::Bool(true), nullptr},
        {Value::Date(45000.5), nullptr},
    };
    // A date as its number: a sum may leave the range that has a text.
    auto show = [](const Value& v) { return v.vt() == VT_DATE ? "Date " + std::to_string(v.raw().date) : Describe(v); };
    // Turns a raised BasicError into text of the same shape as run gives below, so that errors
    // compare like values: 7 / 0 should read "Error 11" on both sides. An exception of another
    // type is not caught here.
    auto outcome = [&](auto f) -> std::string {
        try {
            return show(f());
        } catch (const plat::basic::BasicError& e) {
            return "Error " + std::to_string(e.number);
        }
    };
    // The truth of a condition, as the text the two condition forms return. Null is tested first
    // because it counts as false and must not reach ToBool.
    auto truth = [](const Value& v) { return Value::Str(!v.IsNull() && v.ToBool() ? u"T" : u"F"); };
    // Meant for VT_I2 and VT_I4 only, since any other type would come out as "Long". The result
    // serves both as the declared type in the source and as part of the function name.
    auto typeName = [](VARTYPE t) { return t == VT_I2 ? "Integer" : "Long"; };

    // One function per operator and form; F<op>_<form>(a, b).
    std::string module = "Function Id(v)\n Id = v\nEnd Function\n";
    // The places an operation can stand in: returned directly, passed on as an argument, fed by
    // call results, stored in an untyped or typed local, or tested by If and Do Until. OP and "F
    // =" are placeholders filled in below. The order is tied to the expected array in the checking
    // loop, so a form added or moved here needs the same change there.
    const char* forms[] = {
        "F = a OP b",
        "F = Id(a OP b)",
        "F = Id(a) OP b",
        "F = Id(Id(a) OP Id(b))",
        "Dim r\n r = a OP b\n F = r",
        "Dim r As Long\n r = a OP b\n F = r",
        "Dim r As Double\n r = a OP b\n F = r",
        "If a OP b Then F = \"T\" Else F = \"F\"",
        "F = \"T\"\n Do Until a OP b\n F = \"F\"\n Exit Do\n Loop",
    };
    // Builds the name under which a function is defined and later called. Division is operator 3,
    // so its first form is F3_0.
    auto name = [](size_t op, const std::string& form) { return "F" + std::to_string(op) + "_" + form; };
    // Appends one function to the module text. The body is taken by value because the placeholder
    // is rewritten in it.
    auto define = [&](const std::string& fn, const std::string& params, std::string body) {
        // Replaces only the F of each "F =", which makes the assignment set the function's own
        // result. The search restarts from the beginning each time and ends because no generated
        // name finishes in F; a suffix that did would be found again forever.
        for (size_t at; (at = body.find("F =")) != std::string::npos;) body.replace(at, 1, fn);
        module += "Function " + fn + "(" + params + ")\n " + body + "\nEnd Function\n";
    };
    // Replaces the first OP only, so a form may hold just one. A body without it makes replace
    // throw, as find then returns npos.
    auto withOp = [](std::string body, const char* op) {
        body.replace(body.find("OP"), 2, op);
        return body;
    };
    // Each operator gets 9 forms, 12 functions with a literal (6 spellable operands, on either
    // side) and 4 with typed parameters. That makes 250 functions for the 10 operators, besides
    // Id.
    for (size_t o = 0; o < std::size(ops); ++o) {
        for (size_t f = 0; f < std::size(forms); ++f)
            define(name(o, std::to_string(f)), "ByVal a, ByVal b", withOp(forms[f], ops[o].text));
        for (size_t k = 0; k < std::size(operands); ++k) {
            // Operands without a spelling are skipped but keep their index, so R4 and L4 still
            // mean operand 4 when the functions are called.
            if (!operands[k].literal) continue;
            const std::string lit = operands[k].literal;
            define(name(o, "R" + std::to_string(k)), "ByVal a", "F = a " + std::string(ops[o].text) + " " + lit);
            define(name(o, "L" + std::to_string(k)), "ByVal b", "F = " + lit + " " + std::string(ops[o].text) + " b");
        }
        // The four mixes of Integer and Long parameters, where both operand types are known from
        // the declarations.
        for (VARTYPE ta : {VT_I2, VT_I4})
            for (VARTYPE tb : {VT_I2, VT_I4})
                define(name(o, std::string("T") + typeName(ta) + typeName(tb)),
                       std::string("ByVal a As ") + typeName(ta) + ", ByVal b As " + typeName(tb),
                       withOp("F = a OP b", ops[o].text));
    }
    // One engine compiles the whole module once and serves every call below, so it must stay
    // usable after runs that end in an error. The check is an ASSERT because nothing after it can
    // work without the module.
    Engine e;
    ASSERT_TRUE(e.Compile(plat::FromUtf8(module))) << e.LastError().description;
    // Calls a generated function and gives its result or error number as text, in the format
    // outcome uses. The arguments are a fresh copy for each call.
    auto run = [&](const std::string& fn, std::vector<Value> args) {
        Value r;
        if (!e.Run(plat::FromUtf8(fn), args, &r)) return "Error " + std::to_string(e.LastError().number);
        return show(r);
    };

    // Tries all 14 by 14 operand pairs for each of the 10 operators, 1960 combinations in all,
    // each run through the 9 forms and through the literal and typed functions that apply.
    for (size_t o = 0; o < std::size(ops); ++o) {
        const BinOp op = ops[o].op;
        for (size_t i = 0; i < std::size(operands); ++i) {
            for (size_t k = 0; k < std::size(operands); ++k) {
                const Value& a = operands[i].value;
                const Value& b = operands[k].value;
                // The reference answer comes from calling BinaryOp directly, without any script
                // code in between.
                const std::string general = outcome([&] { return BinaryOp(op, a, b); });
                // The truth is taken inside outcome, so an error from the operation or from the
                // conversion to Boolean becomes the expected text of the condition forms.
                const std::string cond = outcome([&] { return truth(BinaryOp(op, a, b)); });
                // One entry per form, in the order of forms. For 7 + 2.5 the general result is
                // "Double 9.5", the store into a Long gives "Long 10", the store into a Double
                // keeps "Double 9.5", and both conditions give "String T". Coerce runs within
                // outcome, so a result that does not fit the declared type is expected as an
                // error.
                const std::string expected[] = {
                    general,
                    general,
                    general,
                    general,
                    general,
                    outcome([&] { return plat::basic::Coerce(BinaryOp(op, a, b), VT_I4); }),
                    outcome([&] { return plat::basic::Coerce(BinaryOp(op, a, b), VT_R8); }),
                    cond,
                    cond,
                };
                const std::string what = Describe(a) + " " + ops[o].text + " " + Describe(b);
                for (size_t f = 0; f < std::size(forms); ++f)
                    EXPECT_EQ(run(name(o, std::to_string(f)), {a, b}), expected[f]) << what << " as " << forms[f];
                if (operands[k].literal) {
                    EXPECT_EQ(run(name(o, "R" + std::to_string(k)), {a}), general) << what << ", a literal right";
                }
                // The literal now replaces the left operand, so the function name carries i, and
                // only b is passed.
                if (operands[i].literal) {
                    EXPECT_EQ(run(name(o, "L" + std::to_string(i)), {b}), general) << what << ", a literal left";
                }
                const VARTYPE ta = a.vt(), tb = b.vt();
                // Only pairs whose own types match a declared pair are run through the typed
                // functions, so no argument is converted on the way in and the operator alone is
                // tested.
                if ((ta == VT_I2 || ta == VT_I4) && (tb == VT_I2 || tb == VT_I4)) {
                    // Typed arithmetic works in the wider of the two types: Integer with Long is
                    // done as Long, while two Integers stay Integer.
                    const VARTYPE wider = ta == VT_I4 || tb == VT_I4 ? VT_I4 : VT_I2;
                    // Division and the comparisons have no typed variant here and are held to the
                    // general result; dividing two whole numbers gives a Double in any case.
                    const bool typed = op == BinOp::Add || op == BinOp::Sub || op == BinOp::Mul;
                    // The typed result can differ from the general one. 32767 + 7 grows to a Long
                    // for untyped operands but must be error 6 for two Integer parameters.
                    EXPECT_EQ(run(name(o, std::string("T") + typeName(ta) + typeName(tb)), {a, b}),
                              typed ? outcome([&] { return TypedArith(op, a, b, wider); }) : general)
                        << what << " of typed parameters";
                }
            }
        }
    }
}

// Frames of many locals, deeper than one block of the frame storage, given
// back and taken again.
TEST(BasicScripts, DeepFramesComeBackWhole) {
    Engine e;
    // Each frame keeps n in its last local, v60, and checks it after the deeper calls have
    // returned; a frame overwritten meanwhile turns the sum into -1. Sum(200) is 200 * 201 / 2 =
    // 20100 over 201 frames, and the second call has to work in storage the first one gave back,
    // so the total is 40200.
    EXPECT_EQ(RunMain(e, R"(
Function Sum(n As Long) As Long
    Dim v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15, v16, v17, v18, v19, v20, v21, v22, v23, v24, v25, v26, v27, v28, v29, v30, v31, v32, v33, v34, v35, v36, v37, v38, v39, v40, v41, v42, v43, v44, v45, v46, v47, v48, v49, v50, v51, v52, v53, v54, v55, v56, v57, v58, v59, v60
    v60 = n
    If n = 0 Then
        Sum = 0
    Else
        Sum = n + Sum(n - 1)
    End If
    If v60 <> n Then Sum = -1
End Function
Function Main()
    Main = Sum(200) + Sum(200)
End Function
)"),
              "Long 40200");
}

// Lines and columns count from 1, and the column is where the failing statement starts, not where
// the operator stands: two spaces of indent give column 3.
TEST(BasicScripts, RuntimeErrorCarriesItsPosition) {
    Engine e;
    ASSERT_TRUE(e.Compile(u"Function Main()\n  Dim x\n  x = 1\n  x = x / 0\nEnd Function\n"));
    EXPECT_FALSE(e.Run(u"Main"));
    EXPECT_EQ(e.LastError().number, 11);
    EXPECT_EQ(e.LastError().description, "Division by zero");
    EXPECT_EQ(e.LastError().line, 4);
    EXPECT_EQ(e.LastError().col, 3);
}

// The position of a run-time error is the failing statement's in the frame
// where it happened, after calls that returned or failed below it.
TEST(BasicScripts, RuntimeErrorPositionThroughCalls) {
    // A null result means Main must fail at the given line and column. Otherwise the run must
    // succeed with that result, and line and col are not looked at.
    struct Case {
        const char* module;
        int line, col;
        const char* result;  // of Main, when it ends without error
    };
    // The extra space before x = x / 0 in the second module puts the failure at column 4, so a
    // position left over from another statement would show. In the third module the failed call
    // never assigns, so Main still holds "a" when the error number is appended.
    const Case cases[] = {
        // in the callee, untrapped in both frames
        {R"(Function F(n As Long) As Long
  F = n \ 0
End Function
Function Main()
  Main = F(F(1))
End Function
)",
         2, 3, nullptr},
        // in the caller, after a callee that ran code and returned
        {R"(Function F(n As Long) As Long
  Dim i
  For i = 1 To 3: F = F + n: Next
End Function
Function Main()
  Dim x
  x = F(2)
   x = x / 0
End Function
)",
         8, 4, nullptr},
        // trapped by the caller: Resume Next goes on after the call
        {R"(Function F(n As Long) As Long
  F = n / 0
End Function
Function Main()
  On Error Resume Next
  Main = "a"
  Main = F(1)
  Main = Main & Err.Number
End Function
)",
         0, 0, "String a11"},
    };
    for (const auto& c : cases) {
        Engine e;
        ASSERT_TRUE(e.Compile(plat::FromUtf8(c.module))) << c.module;
        Value r;
        const bool ok = e.Run(u"Main", &r);
        // A case that ends without error is finished here; the continue keeps it away from the
        // position checks, which apply to failed runs only.
        if (c.result) {
            ASSERT_TRUE(ok) << c.module << e.LastError().description;
            EXPECT_EQ(Describe(r), c.result) << c.module;
            continue;
        }
        EXPECT_FALSE(ok) << c.module;
        EXPECT_EQ(e.LastError().line, c.line) << c.module;
        EXPECT_EQ(e.LastError().col, c.col) << c.module;
    }
}

TEST(BasicScripts, SyntaxErrorsGiveLineColumnAndMessage) {
    // A module that must not compile, with the position and exact message of the error.
    struct Bad {
        const char* module;
        int line, col;
        const char* message;
    };
    // The position is where the parser finds the problem, which may lie after its cause. An
    // unclosed If is reported at the End Sub that comes instead of End If, and an unfinished
    // expression at the end of its line. An open string is reported at its opening quote.
    const Bad cases[] = {
        {"Function Main()\n  x = (1 + \nEnd Function\n", 2, 12, "Expected: expression"},
        {"Function Main()\n  x = \"open\nEnd Function\n", 2, 7, "Expected: end of string"},
        {"Sub A()\n  If 1 Then\n  x = 1\nEnd Sub\n", 4, 1, "Expected: End If"},
        {"Sub A()\n  For i = 1 To 2\n  Next j\nEnd Sub\n", 3, 8, "Invalid Next control variable reference"},
        {"Sub A()\n  Exit For\nEnd Sub\n", 2, 3, "Exit For not within For ... Next"},
        {"Sub A()\n  GoTo Nowhere\nEnd Sub\n", 2, 3, "Label not defined"},
        {"x = 1\n", 1, 1, "Statement invalid outside of a procedure"},
        {"Const K = 1\nSub A()\n  K = 2\nEnd Sub\n", 3, 3, "Assignment to constant not permitted"},
        {"Sub A()\n  Dim a\n  Dim a\nEnd Sub\n", 3, 7, "Duplicate declaration in current scope"},
        {"Sub A()\n  x = 1 $ 2\nEnd Sub\n", 2, 9, "Invalid character"},
        {"Option Explicit\nSub A()\n  Dim y\n  y = x\nEnd Sub\n", 4, 7, "Variable not defined"},
        {"Sub A()\n  .Value = 1\nEnd Sub\n", 2, 3, "Invalid or unqualified reference"},
        {"Sub A()\n  With Host\n  x = 1\nEnd Sub\n", 4, 1, "Expected: End With"},
    };
    for (const auto& c : cases) {
        Engine e;
        EXPECT_FALSE(e.Compile(plat::FromUtf8(c.module))) << c.module;
        EXPECT_EQ(e.LastError().number, plat::basic::kErrSyntax) << c.module;
        EXPECT_EQ(e.LastError().line, c.line) << c.module;
        EXPECT_EQ(e.LastError().col, c.col) << c.module;
        EXPECT_EQ(e.LastError().description, c.message) << c.module;
        // A failed compile must leave nothing to run, even where the module's text contains a Sub
        // A.
        EXPECT_FALSE(e.Run(u"A"));
    }
}

// Checks the host's side of argument passing. The vector is an in-out parameter: a is ByRef by
// default, so 21 comes back as 42, while the ByVal b stays 5 although the script doubles its copy.
TEST(BasicScripts, ArgumentsFromTheHostComeBackByReference) {
    Engine e;
    ASSERT_TRUE(e.Compile(u"Sub Twice(a, ByVal b)\n a = a * 2\n b = b * 2\nEnd Sub\n"));
    std::vector<Value> args{Value::Long(21), Value::Long(5)};
    ASSERT_TRUE(e.Run(u"twice", args));
    EXPECT_EQ(Describe(args[0]), "Long 42");
    // The calls also show that the host may spell a procedure's name in any case, and that an
    // absent one fails with 35, the number a script gets for calling an undefined procedure.
    EXPECT_EQ(Describe(args[1]), "Long 5");
    EXPECT_TRUE(e.HasProcedure(u"TWICE"));
    EXPECT_FALSE(e.Run(u"Missing"));
    EXPECT_EQ(e.LastError().number, 35);
}

// The module variable n starts as Empty and counts as 0 in the first addition. The second run sees
// the 1 left by the first, so the result is 2; a run that reset module variables would give 1
// again.
TEST(BasicScripts, ModuleStateLivesAcrossRuns) {
    Engine e;
    ASSERT_TRUE(e.Compile(u"Dim n\nFunction Next_()\n n = n + 1\n Next_ = n\nEnd Function\n"));
    Value r;
    ASSERT_TRUE(e.Run(u"Next_", &r));
    ASSERT_TRUE(e.Run(u"Next_", &r));
    EXPECT_EQ(Describe(r), "Integer 2");
}

// Calls of the script from the script take no machine stack: 10000 nested
// calls run, the next one is "Out of stack space", which a handler traps,
// whatever the stack budget says.
TEST(BasicScripts, ScriptRecursionStopsAtItsDepthLimit) {
    Engine e;
    e.SetStackBudget(64 * 1024);
    // Down never ends by itself, and Deep uses exactly n + 1 frames. Trapped has its handler only
    // in the outermost procedure, while Counted sets one in every frame. Counted returns a
    // negative number for any error other than 28, so a wrong error cannot pass for a depth.
    ASSERT_TRUE(e.Compile(
        u"Function Down(n)\n Down = Down(n + 1)\nEnd Function\n"
        u"Function Deep(n As Long) As Long\n If n = 0 Then Deep = 0 Else Deep = Deep(n - 1) + 1\nEnd Function\n"
        u"Function Trapped()\n On Error Resume Next\n Trapped = Down(0)\n Trapped = Err.Number\nEnd Function\n"
        u"Function Counted(n As Long) As Long\n"
        u" On Error GoTo Failed\n Counted = Counted(n + 1)\n Exit Function\n"
        u"Failed:\n If Err.Number = 28 Then Counted = n Else Counted = -Err.Number\nEnd Function\n"));
    std::vector<Value> args{Value::Long(0)};
    EXPECT_FALSE(e.Run(u"Down", args));
    EXPECT_EQ(e.LastError().number, 28);
    EXPECT_EQ(e.LastError().description, "Out of stack space");
    EXPECT_EQ(e.LastError().line, 2);
    // The engine stays usable, and a handler can trap the error.
    Value r;
    // Down has no handler, so the error passes through all of its frames to Trapped, where Resume
    // Next goes on with the line that reads Err.Number.
    ASSERT_TRUE(e.Run(u"Trapped", &r));
    EXPECT_EQ(Describe(r), "Long 28");
    // The run's first procedure and 9999 nested calls of it: 10000 frames.
    std::vector<Value> depth{Value::Long(9999)};
    ASSERT_TRUE(e.Run(u"Deep", depth, &r)) << e.LastError().description;
    EXPECT_EQ(Describe(r), "Long 9999");
    // One more level needs 10001 frames, which pins the limit from the other side.
    depth = {Value::Long(10000)};
    EXPECT_FALSE(e.Run(u"Deep", depth, &r));
    EXPECT_EQ(e.LastError().number, 28);
    // The frame whose call failed handles it: the deepest one, n = 9999.
    std::vector<Value> from{Value::Long(0)};
    // The deepest frame returns its own n, and each caller hands that value up unchanged. A
    // handler running further out would give a smaller number.
    ASSERT_TRUE(e.Run(u"Counted", from, &r));
    EXPECT_EQ(Describe(r), "Long 9999");
}

// Both texts are balanced and would be correct if they were shallower, so the error can only come
// from their depth. The compiler has to refuse them with an ordinary syntax error instead of
// running out of machine stack.
TEST(BasicScripts, PathologicalNestingIsASyntaxError) {
    std::string parens =
        "Function Main()\nMain = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "\nEnd Function\n";
    std::string blocks = "Sub Main()\n";
    for (int i = 0; i < 3000; ++i) blocks += "If 1 Then\n";
    for (int i = 0; i < 3000; ++i) blocks += "End If\n";
    blocks += "End Sub\n";
    // Parentheses nest within an expression and If blocks nest as statements, so both kinds of
    // nesting need a bound.
    for (const std::string& text : {parens, blocks}) {
        Engine e;
        EXPECT_FALSE(e.Compile(plat::FromUtf8(text)));
        EXPECT_EQ(e.LastError().number, plat::basic::kErrSyntax);
    }
}

// Requests too big to serve must come back as run-time error 7 and leave the host process running.
// The sizes also strain the arithmetic: 100000 by 100000 is ten thousand million elements, more
// than 32 bits can count, and an upper bound of 2147483647 from 0 means one element more than the
// last Long.
TEST(BasicScripts, HugeAllocationsAreOutOfMemory) {
    EXPECT_EQ(RunMain("Function Main()\n Dim a(100000000)\nEnd Function\n"), "Error 7");
    EXPECT_EQ(RunMain("Function Main()\n Dim a(1 To 100000, 1 To 100000)\nEnd Function\n"), "Error 7");
    EXPECT_EQ(RunMain("Function Main()\n Dim a()\n ReDim a(2147483647)\nEnd Function\n"), "Error 7");
    EXPECT_EQ(RunMain("Function Main()\n Main = Len(Space(2000000000))\nEnd Function\n"), "Error 7");
    // The loop has no exit of its own. The string doubles from 2 characters to 4, 8 and so on, so
    // the test ends only because the growth is refused.
    EXPECT_EQ(RunMain("Function Main()\n s = \"ab\"\n Do: s = s & s: Loop\nEnd Function\n"), "Error 7");
}

}  // namespace
