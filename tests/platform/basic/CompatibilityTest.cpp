// Ordinary scripts of the language as their authors write them, one table
// per area, with what they print through Debug.Print (lines joined by "|")
// or the error that ends them.
#include "platform/platform.h"

#include "tests/platform/basic/BasicTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

using namespace basictest;

namespace {

// Records a script's Debug.Print output in one UTF-8 string, so that a row can compare the whole
// run with a single literal. The other callbacks return at once with fixed answers, so no script
// here waits for a user.
class PrintHost : public plat::basic::EngineHost {
public:
    // Joins successive prints with a bar: a script that prints a and then b leaves a|b. The text
    // itself is not escaped, so a bar that the script prints looks the same as a separator. The
    // Replace row below relies on this: its last line begins with the script's own bar, which
    // gives a-b-c-||abc.
    void DebugPrint(std::u16string_view text) override {
        // The separator depends on whether text is already stored, not on how many prints came
        // before. An empty first line therefore leaves no trace, while an empty later line still
        // adds its bar.
        if (!out.empty()) out += "|";
        out += plat::ToUtf8(std::u16string(text));
    }
    void DoEvents() override {}
    // Answers 1 without showing anything. It is the number that the constants table below prints
    // for vbOK.
    LONG MsgBox(std::u16string_view, LONG, std::u16string_view) override { return 1; }
    // Reports no error from the host and leaves both output arguments as they were, so the error
    // numbers in the expected texts come from the engine.
    bool TakeRaisedError(LONG&, std::u16string&) override { return false; }
    // Public because Printed appends the closing error to it after the run and then returns it.
    std::string out;
};

// Runs Sub Main; what it printed, then " Error n" when it failed.
std::string Printed(const std::string& module) {
    // Each call gets a new engine and a new host, so text collected by one script cannot reach the
    // next and rows can be added or reordered freely.
    Engine e;
    PrintHost host;
    // The host has to be set before Run, because it is what collects the printed text.
    e.SetHost(&host);
    // A module that does not compile prints nothing, so the result is this text alone, with no
    // leading blank and with the (compile) suffix. A row uses the suffix to say when an error must
    // appear: Error 13 (compile) means the module was refused, while Error 13 after a blank means
    // that it ran first.
    if (!e.Compile(plat::FromUtf8(module))) return "Error " + std::to_string(e.LastError().number) + " (compile)";
    // The error follows the output directly, with a blank and no bar. A script that prints 5 and
    // then fails with 94 gives "5 Error 94", and one that fails before printing gives " Error 94"
    // with the blank in front, so expected texts for run-time errors must keep that blank. The
    // number is signed, as in " Error -2147221503".
    if (!e.Run(u"Main")) host.out += " Error " + std::to_string(e.LastError().number);
    return host.out;
}

// One row of a table. The members only point at text, which works because the rows are string
// literals and those live as long as the program. The expected text is compared exactly, including
// trailing blanks such as the one in "0 1 -1 2 |2".
struct Script {
    const char* name;
    const char* module;
    const char* printed;
};

// Runs the rows one after another. EXPECT_EQ lets the remaining rows run after a mismatch. Since
// each failure is reported from this same line, the name is what tells which row broke, so keep
// names distinct within a table. Printed returns a std::string, so the texts are compared and not
// the pointers.
void RunScripts(const std::vector<Script>& scripts) {
    for (const auto& s : scripts) EXPECT_EQ(Printed(s.module), s.printed) << s.name;
}

// Besides the values, this pins how vb names resolve. A module-level Dim of vbRed wins over the
// constant and starts out Empty. Letter case does not matter, but an unknown name that starts with
// vb is refused by the compiler even without Option Explicit, while other undeclared names, such
// as total in the Static rows further down, become variables.
TEST(BasicCompatibility, Constants) {
    // The first row prints lengths side by side: 2, 1, 1, 1, 0 and 1 for the six text constants,
    // then character code 9 for the tab, which makes 2111019. In its second line & binds tighter
    // than =, so two whole strings are compared and the result is True. Colours keep red in the
    // low byte, hence 255 for vbRed and FF0000 for vbBlue.
    RunScripts({
        {"text constants", R"B(
Sub Main()
    Debug.Print Len(vbCrLf) & Len(vbCr) & Len(vbLf) & Len(vbTab) & Len(vbNullString) & Len(vbNullChar) & Asc(vbTab)
    Debug.Print "a" & vbTab & "b" = "a" & Chr(9) & "b"
End Sub
)B",
         "2111019|True"},
        {"number constants of every group", R"B(
Sub Main()
    Debug.Print vbBinaryCompare & " " & vbTextCompare & " " & vbSunday & " " & vbSaturday & " " & vbUseSystemDayOfWeek & " " & vbFirstJan1
    Debug.Print vbEmpty & " " & vbInteger & " " & vbString & " " & vbBoolean & " " & vbByte & " " & vbArray
    Debug.Print vbOKOnly & " " & vbYesNoCancel & " " & vbYesNo & " " & vbOK & " " & vbCancel & " " & vbYes & " " & vbNo
    Debug.Print vbGeneralDate & " " & vbShortTime & " " & vbTrue & " " & vbFalse & " " & vbUseDefault
    Debug.Print vbRed & " " & vbWhite & " " & Hex(vbBlue)
    Debug.Print vbObjectError & " " & TypeName(vbObjectError)
End Sub
)B",
         "0 1 1 7 0 1|0 2 8 11 17 8192|0 3 4 1 2 6 7|0 4 -1 0 -2|255 16777215 FF0000|-2147221504 Long"},
        {"a module name hides a constant", R"B(
Dim vbRed
Sub Main()
    Debug.Print IsEmpty(vbRed)
End Sub
)B",
         "True"},
        {"a misspelt vb name is no variable", R"B(
Sub Main()
    Debug.Print vbCrLF & vbCrLfx
End Sub
)B",
         "Error 1002 (compile)"},
        {"unknown names under Option Explicit", R"B(
Option Explicit
Sub Main()
    Debug.Print vbTab & undeclared
End Sub
)B",
         "Error 1002 (compile)"},
        {"constants cannot be assigned", R"B(
Sub Main()
    vbTab = "x"
End Sub
)B",
         "Error 1002 (compile)"},
        {"constants in module constants and bounds", R"B(
Const Sep = vbTab
Dim a(vbYes)
Sub Main()
    Debug.Print Len(Sep) & " " & UBound(a)
End Sub
)B",
         "1 6"},
    });
}

// Covers optional arguments: a start position, a count or limit, and a compare mode that falls
// back to the module's Option Compare when it is left out. Without that option the comparison is
// binary, so Filter for pump finds neither Pump1 nor PUMP2 until vbTextCompare is passed.
TEST(BasicCompatibility, StringFunctionArguments) {
    // Positions count from 1 in the whole string even when a start is given, so InStr(4, "abcABC",
    // "b", 1) answers 5. Replace differs: its result begins at the start position, so start 3 on
    // aXbXcX drops aX and gives b-c-. A Split limit of 2 leaves the rest unsplit in the last
    // element, b,c,d. An empty text or a limit of 0 gives an array with upper bound -1, while an
    // empty delimiter gives the whole text as one element.
    RunScripts({
        {"InStr with start and compare", R"B(
Sub Main()
    Debug.Print InStr("abcABC", "B") & " " & InStr(3, "abcABC", "b") & " " & InStr(1, "abcABC", "B", vbTextCompare) & " " & InStr(4, "abcABC", "b", 1)
    Debug.Print InStr(1, "abc", "B", vbBinaryCompare) & " " & IsNull(InStr(Null, "a")) & " " & InStr(9, "abc", "a")
End Sub
)B",
         "5 0 2 5|0 True 0"},
        {"InStrRev with start and compare", R"B(
Sub Main()
    Debug.Print InStrRev("a.b.c", ".") & " " & InStrRev("a.b.c", ".", 3) & " " & InStrRev("xAxa", "a", -1, vbTextCompare) & " " & InStrRev("xAxa", "A", 3)
End Sub
)B",
         "4 2 4 2"},
        {"Replace with start, count and compare", R"B(
Sub Main()
    Debug.Print Replace("aXbXcX", "X", "-")
    Debug.Print Replace("aXbXcX", "X", "-", 3)
    Debug.Print Replace("aXbXcX", "X", "-", 1, 2)
    Debug.Print Replace("aXbxcX", "x", "-", , , vbTextCompare)
    Debug.Print Replace("abc", "b", "", 5) & "|" & Replace("abc", "", "z")
End Sub
)B",
         "a-b-c-|b-c-|a-b-cX|a-b-c-||abc"},
        {"Split with limit and compare returns a String array", R"B(
Sub Main()
    Dim p
    p = Split("a,b,c,d", ",", 2)
    Debug.Print UBound(p) & " " & p(1) & " " & TypeName(p)
    p = Split("1x2X3", "X", -1, vbTextCompare)
    Debug.Print UBound(p) & " " & Join(p, "+")
    Debug.Print UBound(Split("")) & " " & UBound(Split("a b", " ", 0)) & " " & UBound(Split("abc", ""))
End Sub
)B",
         "1 b,c,d String()|2 1+2+3|-1 -1 0"},
        {"omitted compares follow Option Compare", R"B(
Option Compare Text
Sub Main()
    Debug.Print StrComp("a", "A") & " " & StrComp("a", "A", vbBinaryCompare) & " " & StrComp("a", "b") & " " & InStr("xAy", "a") & " " & Replace("AaA", "a", "")
    Debug.Print UBound(Split("1a2A3", "a"))
    Debug.Print InStrRev("xAxa", "A") & " " & Join(Filter(Array("Pump1", "valve", "PUMP2"), "pump"), ",")
End Sub
)B",
         "0 1 -1 2 |2|4 Pump1,PUMP2"},
        {"Filter and Join", R"B(
Sub Main()
    Dim names
    names = Array("Pump1", "valve", "PUMP2", "motor")
    Debug.Print Join(Filter(names, "pump"), ",") & "|" & Join(Filter(names, "pump", True, vbTextCompare), ",")
    Debug.Print Join(Filter(names, "Pump", False), ",") & "|" & UBound(Filter(names, "none"))
    Debug.Print Join(Split("x y z"), "-") & "|" & Join(Array(1, 2.5, "a"))
End Sub
)B",
         "|Pump1,PUMP2|valve,PUMP2,motor|-1|x-y-z|1 2.5 a"},
    });
}

// Results of inexact functions are rounded to 6 places before printing, so the rows do not depend
// on the last digits of the C library. Rnd is tested by its properties, not its values: a negative
// argument restarts the sequence, 0 repeats the last number, and 1000 draws must be at least 0 and
// below 1.
TEST(BasicCompatibility, MathAndMiscFunctions) {
    // Switch with one argument is refused at compile time with 450, but three arguments fail at
    // run time with 5, even though the first condition is already True. In a Format mask @ pads
    // with a blank and & does not. Characters fill the mask from the right, so ab in @@@@ gives
    // two blanks and ab; a leading ! fills from the left. Text longer than the mask is kept whole,
    // as abcdef in @@@ shows.
    RunScripts({
        {"trigonometry, Exp and Log", R"B(
Sub Main()
    Debug.Print Round(Atn(1) * 4, 6) & " " & Cos(0) & " " & Sin(0) & " " & Round(Tan(Atn(1)), 6) & " " & Exp(0) & " " & Log(1) & " " & Round(Exp(Log(10)), 6) & " " & Sqr(9)
    Debug.Print TypeName(Sin(1))
End Sub
)B",
         "3.141593 1 0 1 1 0 10 3|Double"},
        {"Log of zero", "Sub Main()\n Debug.Print Log(0)\nEnd Sub\n", " Error 5"},
        {"Exp overflow", "Sub Main()\n Debug.Print Exp(1000)\nEnd Sub\n", " Error 6"},
        {"Rnd repeats after Rnd of a negative number, Rnd(0) repeats the last", R"B(
Sub Main()
    Dim a, b, c, i, ok
    a = Rnd(-3): b = Rnd: c = Rnd(0)
    Debug.Print ((Rnd(-3) = a) And (Rnd = b) And (c = b)) & " " & TypeName(a)
    Randomize 42
    ok = True
    For i = 1 To 1000
        a = Rnd
        If a < 0 Or a >= 1 Then ok = False
    Next
    Randomize
    Debug.Print ok
End Sub
)B",
         "True Single|True"},
        {"Switch, Choose and IIf", R"B(
Function Grade(n)
    Grade = Switch(n >= 90, "A", n >= 50, "B", True, "C")
End Function
Sub Main()
    Debug.Print Grade(95) & Grade(60) & Grade(10) & IsNull(Switch(False, 1)) & Choose(2, "x", "y") & IIf(1 > 2, "p", "q")
End Sub
)B",
         "ABCTrueyq"},
        {"Switch needs pairs", "Sub Main()\n Debug.Print Switch(True)\nEnd Sub\n", "Error 450 (compile)"},
        {"Switch with an odd count", "Sub Main()\n Debug.Print Switch(True, 1, False)\nEnd Sub\n", " Error 5"},
        {"Format text masks", R"B(
Sub Main()
    Debug.Print "[" & Format("ab", "@@@@") & "][" & Format("ab", "!@@@@") & "][" & Format("ab", "&&&&") & "]"
    Debug.Print Format("Pump", ">") & Format("Pump", "<") & "[" & Format("abcdef", "@@@") & "][" & Format("abcdef", "!@@@") & "]"
    Debug.Print Format("12345", "@@-@@@") & " " & Format(123, "(@@@)") & " " & Format("ab", ">@\-@")
    Debug.Print Format(12.5, "0.00") & " " & Format(#3/4/2024#, "yyyy")
End Sub
)B",
         "[  ab][ab  ][ab]|PUMPpump[abcdef][abcdef]|12-345 (123) A-B|12.50 2024"},
    });
}

// Reads and Lets of one-dimensional elements take a short way for numbers
// and plain Variants; conversions, bounds, other subscripts and every other
// value keep the rules of the general way.
TEST(BasicCompatibility, ArrayElementsKeepTheirRules) {
    // Each row supplies text placed before Sub Main and the statements inside it. The text in
    // decls has to end with a line break, because Sub Main follows it directly. An assignment
    // evaluates its subscript before its value: with i = 1, l(i) = Bump(i) raises i to 2 but
    // stores 2 in l(1), so l(1), l(2) and i print as 202. Halves round to the even neighbour in
    // subscripts and stores alike: l(2.5) and l(1.5) both read l(2), and 3.5 stored in a Long
    // becomes 4.
    const struct {
        const char* name;
        const char* decls;  // module level
        const char* body;
        const char* printed;
    } rows[] = {
        {"each number type", "",
         "Dim b(1) As Byte, n(1) As Integer, l(1) As Long, f(1) As Single, d(1) As Double, c(1) As Currency, "
         "t(1) As Date, o(1) As Boolean\n b(1) = 255: n(1) = -32768: l(1) = -2147483647: f(1) = 1.5: d(1) = 0.1\n"
         " c(1) = 2.5: t(1) = #1/2/2000#: o(1) = True\n"
         " Debug.Print TypeName(b(1)) & b(1) & TypeName(n(1)) & n(1) & TypeName(l(1)) & l(1) & TypeName(f(1)) & f(1)\n"
         " Debug.Print TypeName(d(1)) & d(1) & TypeName(c(1)) & c(1) & TypeName(t(1)) & Year(t(1)) & TypeName(o(1)) & "
         "o(1) & b(0) & n(0) & o(0)",
         "Byte255Integer-32768Long-2147483647Single1.5|Double0.1Currency2.5Date2000BooleanTrue00False"},
        {"a store converts", "",
         "Dim n(1) As Integer, l(1) As Long\n n(0) = 2.5: n(1) = \"7\": l(0) = 3.5: l(1) = True\n"
         " Debug.Print n(0) & \" \" & n(1) & \" \" & l(0) & \" \" & l(1) & \" \" & TypeName(n(1))",
         "2 7 4 -1 Integer"},
        {"a store overflows", "", "Dim n(1) As Integer\n n(0) = 32767\n n(1) = n(0) + 1", " Error 6"},
        {"a Long into an Integer array overflows", "", "Dim n(1) As Integer, l As Long\n l = 40000\n n(1) = l",
         " Error 6"},
        {"a text that is no number", "", "Dim d(1) As Double\n d(1) = \"x\"", " Error 13"},
        {"above the upper bound", "", "Dim d(3) As Double\n d(4) = 1", " Error 9"},
        {"a read above the upper bound", "", "Dim d(3) As Double\n Debug.Print d(4)", " Error 9"},
        {"below the lower bound", "", "Dim d(1 To 3) As Double\n Debug.Print d(0)", " Error 9"},
        {"a negative lower bound", "",
         "Dim d(-2 To 2) As Long, i As Long\n For i = -2 To 2: d(i) = i * i: Next\n"
         " Debug.Print d(-2) & d(-1) & d(0) & d(2) & LBound(d)",
         "4104-2"},
        {"Option Base 1", "Option Base 1\n",
         "Dim d(3) As Double\n d(1) = 5: d(3) = 7\n Debug.Print d(1) + d(3)\n"
         " Debug.Print d(0)",
         "12 Error 9"},
        {"a Double subscript rounds to even", "",
         "Dim l(3) As Long\n l(2) = 20: l(3) = 30\n"
         " Debug.Print l(2.5) & \" \" & l(1.5) & \" \" & l(\"3\")",
         "20 20 30"},
        {"subscripts in locals of other types", "",
         "Dim l(3) As Long, x As Double, t As String, v\n x = 2.5: t = \"3\": v = 0.5\n l(x) = 20: l(t) = 30: l(v) = "
         "10\n"
         " Debug.Print l(x) & \" \" & l(t) & \" \" & l(v) & \" \" & l(0) & l(2) & l(3)\n t = \"x\"\n l(t) = 1",
         "20 30 10 102030 Error 13"},
        {"a subscript in a local out of bounds", "", "Dim l(3) As Long, i As Long\n i = 4\n l(i) = 1", " Error 9"},
        {"a Null subscript read", "", "Dim l(3) As Long, v\n v = Null\n l(1) = 5\n Debug.Print l(1)\n Debug.Print l(v)",
         "5 Error 94"},
        {"a Null subscript stored to", "", "Dim v(3), n\n n = Null\n v(n) = 1", " Error 94"},
        {"a value that changes its subscript",
         "Function Bump(n As Long) As Long\n n = n + 1\n Bump = n\nEnd Function\n",
         "Dim l(3) As Long, i As Long\n i = 1\n l(i) = Bump(i)\n Debug.Print l(1) & l(2) & i", "202"},
        {"an Integer subscript", "", "Dim l(3) As Long, k As Integer\n k = 3\n l(k) = 9\n Debug.Print l(k)", "9"},
        {"Variant elements of any kind", "",
         "Dim v(3)\n v(0) = 1.5: v(1) = \"text\": v(2) = Null\n v(1) = 4: v(0) = \"again\"\n"
         " Debug.Print TypeName(v(0)) & v(0) & TypeName(v(1)) & v(1) & TypeName(v(2)) & TypeName(v(3))",
         "StringagainInteger4NullEmpty"},
        {"a Variant holding an array", "",
         "Dim v, d(2) As Double\n d(1) = 2.5\n v = d\n v(2) = 1\n"
         " Debug.Print TypeName(v(1)) & v(1) & TypeName(v(2)) & v(2) & d(2)",
         "Double2.5Double10"},
        {"a Variant holding a Variant array", "",
         "Dim v\n v = Array(1, \"b\", 3.5)\n v(1) = v(0) + v(2)\n"
         " Debug.Print TypeName(v(1)) & v(1)",
         "Double4.5"},
        {"a module array", "Dim g(2) As Long\n", "g(1) = 40\n g(2) = g(1) + 2\n Debug.Print g(2)", "42"},
        {"ReDim Preserve keeps and grows", "",
         "Dim d() As Double\n ReDim d(1)\n d(1) = 3\n ReDim Preserve d(3)\n"
         " d(3) = 4\n Debug.Print d(1) + d(3) & d(2)\n Debug.Print d(4)",
         "70 Error 9"},
        {"an erased dynamic array", "", "Dim d() As Double\n ReDim d(2)\n Erase d\n d(0) = 1", " Error 9"},
        {"a dynamic array before ReDim", "", "Dim d() As Double\n Debug.Print d(0)", " Error 9"},
        {"a ByRef array parameter", "Sub Bump(x() As Double)\n x(1) = x(1) + 1\nEnd Sub\n",
         "Dim d(1) As Double\n d(1) = 1\n Bump d\n Bump d\n Debug.Print d(1)", "3"},
        {"an element passed ByRef", "Sub Bump(x As Double)\n x = x + 1\nEnd Sub\n",
         "Dim d(1) As Double, v(1)\n v(1) = 1\n Bump d(1)\n Bump v(1)\n Debug.Print d(1) & v(1)", "11"},
        {"two dimensions", "",
         "Dim m(1, 2) As Long\n m(1, 2) = 6: m(0, 1) = 1\n Debug.Print m(1, 2) + m(0, 1)\n"
         " Debug.Print m(2, 0)",
         "7 Error 9"},
        {"a String array", "",
         "Dim s(1) As String\n s(0) = 5\n s(1) = s(0) & \"x\"\n Debug.Print TypeName(s(0)) & s(1)", "String5x"},
        {"a scalar with a subscript", "", "Dim l As Long\n Debug.Print l(1)", " Error 13"},
    };
    // Among the aliasing rows, assigning an array to a Variant copies it, so v(2) = 1 leaves d(2)
    // at 0 and the line ends in 10, a 1 from v and a 0 from d. Bump v(1) passes an Integer to a
    // Double parameter through a converted copy, so v(1) stays 1 while d(1) goes from 0 to 1,
    // which prints 11.
    for (const auto& r : rows) {
        // The leading blank and the line breaks matter: the body is spliced in as source lines, so
        // its first statement needs a line of its own after Sub Main and End Sub must start a new
        // one.
        const std::string module = std::string(r.decls) + "Sub Main()\n " + r.body + "\nEnd Sub\n";
        EXPECT_EQ(Printed(module), r.printed) << r.name;
    }
}

// Pins the difference between fixed and dynamic arrays. Erase releases a dynamic array, after
// which LBound raises 9, but only resets a fixed one: f keeps its upper bound 2 and f(1) returns
// to 0. Assigning to a fixed array fails at run time with 13, while ReDim of one is already
// refused by the compiler.
TEST(BasicCompatibility, TypedArrays) {
    // VarType 8200 is vbArray plus vbString, 8192 + 8. Assigning b = a copies the elements, so
    // b(2) stays 5 when a(2) becomes 6. Extra parentheses turn an argument into a copy: v(1) goes
    // from 10 to 11 through Inc v(1), and Inc (v(1)) leaves it there. Grow holds a reference to
    // g(0) while it runs, so ReDim of g must fail with 10; moving the storage would leave x
    // pointing at an element that is gone.
    RunScripts({
        {"typed arrays keep their element type", R"B(
Sub Main()
    Dim a() As Integer, s(2) As String, d(1 To 2) As Double, v(1), o(1) As Object
    Debug.Print TypeName(a) & " " & TypeName(s) & " " & TypeName(d) & " " & TypeName(v) & " " & TypeName(o) & " " & VarType(s)
    s(1) = 42
    d(1) = "1.5"
    Debug.Print TypeName(s(1)) & s(1) & " " & TypeName(d(1)) & d(1) & " " & TypeName(s(0)) & "[" & s(0) & "]" & TypeName(o(0))
End Sub
)B",
         "Integer() String() Double() Variant() Object() 8200|String42 Double1.5 String[]Nothing"},
        {"element conversion on store", R"B(
Sub Main()
    Dim a(2) As Integer
    a(0) = 2.5: a(1) = "7"
    Debug.Print a(0) + a(1)
    a(2) = "x"
End Sub
)B",
         "9 Error 13"},
        {"element overflow", "Sub Main()\n Dim a(1) As Byte\n a(0) = 300\nEnd Sub\n", " Error 6"},
        {"assignment between dynamic arrays of one type", R"B(
Sub Main()
    Dim a() As Integer, b() As Integer, w() As String
    ReDim a(2)
    a(2) = 5
    b = a
    a(2) = 6
    Debug.Print UBound(b) & " " & b(2) & " " & a(2)
    w = Split("p q")
    Debug.Print w(1)
    b = w
End Sub
)B",
         "2 5 6|q Error 13"},
        {"a fixed array takes no array", "Sub Main()\n Dim a(2), b(2)\n a = b\nEnd Sub\n", " Error 13"},
        {"ReDim of a fixed array", "Sub Main()\n Dim a(2)\n ReDim a(3)\nEnd Sub\n", "Error 1002 (compile)"},
        {"unallocated and erased dynamic arrays", R"B(
Sub Main()
    Dim a() As Long, f(2) As Long
    Debug.Print IsArray(a) & " " & TypeName(a)
    On Error Resume Next
    Debug.Print UBound(a)
    Debug.Print Err.Number
    Err.Clear
    ReDim a(3): a(3) = 9: f(1) = 4
    Erase a
    Erase f
    Debug.Print LBound(a)
    Debug.Print Err.Number & " " & UBound(f) & " " & f(1)
End Sub
)B",
         "True Long()|9|9 2 0"},
        {"ReDim Preserve of a typed array", R"B(
Sub Main()
    Dim a() As String
    ReDim a(1)
    a(0) = "x": a(1) = "y"
    ReDim Preserve a(3)
    a(3) = "z"
    Debug.Print Join(a, ",") & " " & TypeName(a)
End Sub
)B",
         "x,y,,z String()"},
        {"Array follows Option Base", R"B(
Option Base 1
Sub Main()
    Dim v
    v = Array("a", "b")
    Debug.Print LBound(v) & " " & UBound(v) & " " & v(1) & " " & LBound(Split("a b"))
End Sub
)B",
         "1 2 a 0"},
        {"For Each over a typed array", R"B(
Sub Main()
    Dim a(2) As Double, x, t
    a(0) = 1.5: a(1) = 2: a(2) = 3
    For Each x In a
        t = t + x
    Next
    Debug.Print t & " " & TypeName(x)
End Sub
)B",
         "6.5 Double"},
        {"elements and members pass ByRef", R"B(
Type Point
    X As Long
    Y As Long
End Type
Sub Inc(n)
    n = n + 1
End Sub
Sub Twice(n As Integer)
    n = n * 2
End Sub
Sub Main()
    Dim v(2), a(2) As Integer, p As Point, ps(1) As Point
    v(1) = 10: a(1) = 20: p.X = 30: ps(1).Y = 40
    Inc v(1)
    Inc a(1)
    Twice a(1)
    Inc p.X
    Inc ps(1).Y
    Inc (v(1))
    Debug.Print v(1) & " " & a(1) & " " & p.X & " " & ps(1).Y
End Sub
)B",
         "11 42 31 41"},
        {"an array lent ByRef cannot be redimensioned", R"B(
Dim g()
Sub Grow(x)
    ReDim g(5)
End Sub
Sub Main()
    ReDim g(1)
    Grow g(0)
End Sub
)B",
         " Error 10"},
    });
}

// A ByRef parameter of a declared type takes variables of that type only;
// anything else is refused when the module compiles.
TEST(BasicCompatibility, ByRefArgumentsMustMatchTheDeclaredType) {
    // Shared by all rows, so each row needs only the body of Main. The procedures assign fixed
    // values, 7 and set, which shows whether the caller's variable was really bound or only a copy
    // was changed.
    const char* procs = R"B(
Sub SetI(ByRef n As Integer)
    n = 7
End Sub
Sub SetS(s As String)
    s = "set"
End Sub
)B";
    struct Row {
        const char* name;
        const char* main;
        const char* printed;
    };
    // Refusal depends on the declared type of the argument, so Long, Double and Integer variables
    // fail at compile time. A Variant cannot be judged there: it is checked when called, and 1.5
    // goes to the Integer parameter as a converted copy, so the 7 is lost and v still prints 1.5.
    // An expression or a parenthesised variable is a copy too, which leaves l at 0.
    const Row rows[] = {
        {"a Long variable for an Integer", "Dim l As Long\n SetI l\n Debug.Print l", "Error 13 (compile)"},
        {"a Double variable for an Integer", "Dim d As Double\n Call SetI(d)", "Error 13 (compile)"},
        {"an element of a Long array for an Integer", "Dim a(2) As Long\n SetI a(1)", "Error 13 (compile)"},
        {"a module-level Long for an Integer", "SetI g\n Debug.Print g", "Error 13 (compile)"},
        {"an Integer for a String", "Dim i As Integer\n SetS i", "Error 13 (compile)"},
        {"the same type is bound", "Dim i As Integer\n SetI i\n Debug.Print i", "7"},
        {"an Integer array element is bound", "Dim a(2) As Integer\n SetI a(2)\n Debug.Print a(2)", "7"},
        {"a Variant goes as a converted copy", "Dim v\n v = 1.5\n SetI v\n Debug.Print v", "1.5"},
        {"an expression goes as a copy", "Dim l As Long\n SetI (l)\n SetI l + 0\n Debug.Print l", "0"},
    };
    for (const Row& r : rows) {
        // The declaration of g comes first because module-level declarations stand before the
        // procedures; one row passes it as a Long variable that is not local to Main.
        const std::string module = std::string("Dim g As Long\n") + procs + "Sub Main()\n " + r.main + "\nEnd Sub\n";
        EXPECT_EQ(Printed(module), r.printed) << r.name;
    }
}

// The declared types of the operands decide the type of a result, not its target, and a result
// outside that type raises 6 instead of growing. Only Variants grow: 32767 held in a Variant plus
// 1 becomes a Long, while the literals 32767 + 1 fail because both are Integers.
TEST(BasicCompatibility, TypedArithmeticOverflows) {
    // In the first row 32000 + 1000 is 33000, above 32767, so the store never happens and n keeps
    // 0. The literals 200 * 200 make 40000 and fail although the target is a Long; 200& or a
    // literal above 32767 makes the operation a Long one. The For row passes 32760 and 32765 and
    // fails in Next, where 32770 no longer fits the counter, although the body has no statement.
    RunScripts({
        {"Integer counting past its range", R"B(
Sub Main()
    Dim i As Integer, n As Integer
    i = 32000
    On Error Resume Next
    n = i + 1000
    Debug.Print Err.Number & " " & n
End Sub
)B",
         "6 0"},
        {"Integer times Integer into a Variant", R"B(
Sub Main()
    Dim a As Integer, b As Integer, v
    a = 200: b = 200
    v = a * b
End Sub
)B",
         " Error 6"},
        {"typed Integer beside a literal", R"B(
Sub Main()
    Dim a As Integer
    a = 300
    Debug.Print a * 200
End Sub
)B",
         " Error 6"},
        {"Long overflows instead of growing", R"B(
Sub Main()
    Dim l As Long
    l = 2147483647
    Debug.Print l - 1 & " " & TypeName(l + 0)
    Debug.Print l + 1
End Sub
)B",
         "2147483646 Long Error 6"},
        {"results keep the wider declared type", R"B(
Sub Main()
    Dim i As Integer, l As Long, b As Byte, v
    i = 30000: l = 5: b = 200
    Debug.Print TypeName(i + l) & " " & i + l & " " & TypeName(b - b + b) & " " & TypeName(i \ 7) & " " & i Mod 7 & " " & TypeName(-i)
    v = 30000
    Debug.Print TypeName(v + i) & " " & v + i
End Sub
)B",
         "Long 30005 Byte Integer 5 Integer|Long 60000"},
        {"Byte overflow", "Sub Main()\n Dim b As Byte\n b = 200\n Debug.Print b + b\nEnd Sub\n", " Error 6"},
        {"negating the smallest Integer", "Sub Main()\n Dim i As Integer\n i = -32768\n Debug.Print -i\nEnd Sub\n",
         " Error 6"},
        {"whole-number literals are typed: Integer times Integer",
         "Sub Main()\n Dim l As Long\n l = 200 * 200\nEnd Sub\n", " Error 6"},
        {"whole-number literals are typed: Integer plus Integer", "Sub Main()\n Debug.Print 32767 + 1\nEnd Sub\n",
         " Error 6"},
        {"a Long literal or a Variant operand makes room", R"B(
Sub Main()
    Dim v
    v = 32767
    Debug.Print 40000 * 2 & " " & 200& * 200 & " " & TypeName(v + 1) & " " & CLng(200) * 200 & " " & 2.5 * 200
End Sub
)B",
         "80000 40000 Long 40000 500"},
        {"typed functions and CInt are typed", R"B(
Function Half(n As Integer) As Integer
    Half = n \ 2
End Function
Sub Main()
    Debug.Print Half(300) * CInt(1000)
End Sub
)B",
         " Error 6"},
        {"For with an Integer counter", R"B(
Sub Main()
    Dim i As Integer
    For i = 32760 To 32767 Step 5
    Next
End Sub
)B",
         " Error 6"},
    });
}

// A product of declared Longs (variables, elements of typed arrays, record
// members) that leaves Long raises 6 wherever it goes and whatever step
// computes it (the multiply alone, the multiply fused with an add, a loop's
// turn); Variants and Doubles beside it make room.
TEST(BasicCompatibility, LongProductOverflows) {
    // The values make a * b equal 3000000000, beyond the Long limit of 2147483647, while each
    // factor fits. v holds the same number as a in a Variant and d holds it in a Double, so a row
    // can swap one operand and see only the effect of its type.
    const char* const decls = "Dim a As Long, b As Long, l As Long, d As Double, v, i As Long, s As Double\n"
                              " a = 100000: b = 30000: v = 100000: d = 100000\n";
    // Most rows expect 6 and the rest show what makes room. The loop rows fail only on a later
    // turn: a * i * 10000 is 1000000000, then 2000000000, and leaves Long at i = 3. 46340 squared
    // is 2147395600 and fits, while 46341 squared is 2147488281 and does not. In the last row the
    // failed assignment leaves l at 7.
    const struct {
        const char* name;
        const char* body;
        const char* printed;
    } rows[] = {
        {"printed", "Debug.Print a * b", " Error 6"},
        {"into a Variant", "v = a * b\n Debug.Print v", " Error 6"},
        {"into a Double", "d = a * b\n Debug.Print d", " Error 6"},
        {"into a Long", "l = a * b\n Debug.Print l", " Error 6"},
        {"in place", "a = a * b\n Debug.Print a", " Error 6"},
        {"in two steps", "l = a * 2\n l = l * b\n Debug.Print l", " Error 6"},
        {"two steps through a Variant", "v = a * 2\n v = v * b\n Debug.Print TypeName(v) & \" \" & v",
         "Double 6000000000"},
        {"beside a whole-number literal", "Debug.Print a * 30000", " Error 6"},
        {"the literal on the left", "Debug.Print 30000 * a", " Error 6"},
        {"minus", "l = -2147483647\n Debug.Print l - 2", " Error 6"},
        {"the add of a fused step", "s = 1\n s = s + a * b\n Debug.Print s", " Error 6"},
        {"the add on the right", "s = 1\n s = a * b + s\n Debug.Print s", " Error 6"},
        {"a fused step in a loop", "For i = 1 To 3\n s = s + a * i * 10000\n Next\n Debug.Print s", " Error 6"},
        {"a fused step of a counter", "For i = 46340 To 46341\n s = s + i * i\n Next\n Debug.Print s", " Error 6"},
        {"elements of a Long array", "Dim x(2) As Long\n x(1) = a: x(2) = b\n Debug.Print x(1) * x(2)", " Error 6"},
        {"an element times a local into a Double", "Dim x(2) As Long\n x(2) = b\n d = x(2) * a\n Debug.Print d",
         " Error 6"},
        {"a local times an element in two steps",
         "Dim x(2) As Long\n x(1) = a: x(2) = b\n l = x(1)\n d = l * x(2)\n"
         " Debug.Print d",
         " Error 6"},
        {"an element into a fused step", "Dim x(2) As Long\n x(1) = a\n s = s + x(1) * b\n Debug.Print s", " Error 6"},
        {"elements of an Integer array", "Dim x(2) As Integer\n x(1) = 200\n Debug.Print x(1) * x(1)", " Error 6"},
        {"members of a record", "Dim q As Pair\n q.X = a: q.Y = b\n d = q.X * q.Y\n Debug.Print d", " Error 6"},
        {"members of an element of a record array", "Dim q(2) As Pair\n q(1).X = a\n d = q(1).X * b\n Debug.Print d",
         " Error 6"},
        {"a Variant member makes room", "Dim q As Pair\n q.V = a\n d = q.V * b\n Debug.Print d", "3000000000"},
        {"elements of a Variant array make room", "Dim x(2)\n x(1) = a: x(2) = b\n Debug.Print x(1) * x(2)",
         "3000000000"},
        {"a Variant operand makes room", "Debug.Print TypeName(v * b) & \" \" & v * b", "Double 3000000000"},
        {"a Double operand makes room", "Debug.Print d * b", "3000000000"},
        {"a product within Long", "Debug.Print TypeName(a * 20000) & \" \" & a * 20000", "Long 2000000000"},
        {"trapped", "On Error Resume Next\n l = 7\n l = a * b\n Debug.Print Err.Number & \" \" & l", "6 7"},
    };
    for (const auto& r : rows) {
        // Pair has to be declared at module level, ahead of Sub Main, so it is added to each
        // module whether or not the row uses it. Its member V has no type and is therefore a
        // Variant, which the row about a Variant member needs.
        const std::string module = std::string("Type Pair\n X As Long\n Y As Long\n V\nEnd Type\nSub Main()\n ") +
                                   decls + " " + r.body + "\nEnd Sub\n";
        EXPECT_EQ(Printed(module), r.printed) << r.name;
    }
}

// n = n + i of declared Longs takes a step of its own while the three hold
// Longs; an overflow, a target that is no Long and an alias whose value
// changed type go the general way.
TEST(BasicCompatibility, LongSumOfLocals) {
    // The limits are met exactly. From 2147483000 there is room for 647: the numbers 1 to 35 add
    // 630, 36 no longer fits, and neither does any later one, so n stops at 2147483630 while i
    // runs on to 1001. Below the range there is room for 648, so the terms from -1000 to -649
    // fail, -648 lands exactly on -2147483648 and the rest fail again. In the alias row 2.5 + 1 is
    // 3.5, stored in the Long parameter as 4.
    RunScripts({
        {"a sum within Long", R"B(
Sub Main()
    Dim n As Long, i As Long, m As Long
    For i = 1 To 65000
        n = n + i
    Next
    m = n + i
    Debug.Print TypeName(n) & " " & n & " " & m
End Sub
)B",
         "Long 2112532500 2112597501"},
        {"a sum beyond Long", R"B(
Sub Main()
    Dim n As Long, i As Long
    n = 2147483000
    On Error Resume Next
    For i = 1 To 1000
        n = n + i
    Next
    Debug.Print Err.Number & " " & n & " " & i
End Sub
)B",
         "6 2147483630 1001"},
        // A carry without an overflow (the sum and the counter crossing
        // zero) and an overflow below the range: the overflow test is the
        // signed one.
        {"a sum and a counter crossing zero", R"B(
Sub Main()
    Dim n As Long, i As Long
    n = -100
    For i = -3 To 20
        n = n + i
    Next
    Debug.Print n & " " & i
End Sub
)B",
         "104 21"},
        {"a sum below Long", R"B(
Sub Main()
    Dim n As Long, i As Long
    n = -2147483000
    On Error Resume Next
    For i = -1000 To -1
        n = n + i
    Next
    Debug.Print Err.Number & " " & n & " " & i
End Sub
)B",
         "6 -2147483648 0"},
        {"into a Variant", R"B(
Sub Main()
    Dim n As Long, i As Long, v
    n = 2147483000: i = 1000
    v = n + i
End Sub
)B",
         " Error 6"},
        {"a ByRef target whose Variant changed type", R"B(
Dim g
Function AddTo(n As Long, i As Long) As Variant
    g = 2.5
    n = n + i
    AddTo = TypeName(g) & " " & g
End Function
Sub Main()
    Dim i As Long
    i = 1
    g = 5&
    Debug.Print AddTo(g, i)
End Sub
)B",
         "Long 4"},
        {"a ByRef operand whose Variant became a string", R"B(
Dim g
Function AddTo(n As Long, i As Long) As Variant
    g = "7"
    n = i + n
    AddTo = TypeName(g) & " " & g
End Function
Sub Main()
    Dim i As Long
    i = 1
    g = 5&
    Debug.Print AddTo(i, g)
End Sub
)B",
         "String 7"},
    });
}

// The loop's counter step, the Long sum and the multiply-add read a
// procedure's own locals where they are in its frame; parameters (the
// caller's variable or argument) keep their way. Whatever else reaches
// those locals (a callee through ByRef, a handler, a recursive call, a
// nested run through Eval) sees and leaves the same values.
TEST(BasicCompatibility, LoopStepsOverOwnLocalsAndParameters) {
    // Each expected number depends on changes made from outside reaching the loop. Bump adds 100
    // before each sum, so n goes 101, 203, 306. When Bump changes the counter itself, i goes from
    // 1 to 101, Next makes it 102 and the loop ends after one turn. SumTo(5) adds the sums for 5,
    // 4, 3, 2 and 1, that is 15 + 10 + 6 + 3 + 1 = 35, which fails if a recursive call shares
    // locals with its caller.
    RunScripts({
        {"a ByRef parameter as the counter", R"B(
Sub CountUp(i As Long, n As Long)
    For i = 1 To n
    Next
End Sub
Sub Main()
    Dim k As Long, m As Long
    m = 5
    CountUp k, m
    Debug.Print k
End Sub
)B",
         "6"},
        {"sums into ByRef parameters", R"B(
Sub Acc(n As Long, s As Double)
    Dim i As Long
    For i = 1 To 4
        n = n + i
        s = s + i * 0.5
    Next
End Sub
Sub Main()
    Dim n As Long, s As Double
    n = 10
    Acc n, s
    Debug.Print n & " " & s
End Sub
)B",
         "20 5"},
        {"locals changed by a callee through ByRef", R"B(
Sub Bump(x As Long)
    x = x + 100
End Sub
Sub BumpD(x As Double)
    x = x + 0.25
End Sub
Sub Main()
    Dim n As Long, i As Long, s As Double
    For i = 1 To 3
        Bump n
        n = n + i
        BumpD s
        s = s + i * 2
    Next
    Debug.Print n & " " & i & " " & s
    For i = 1 To 3
        Bump i
    Next
    Debug.Print i
End Sub
)B",
         "306 4 12.75|102"},
        {"a recursive call inside the loop", R"B(
Function SumTo(k As Long) As Long
    Dim i As Long, n As Long
    For i = 1 To k
        n = n + i
        If i = k And k > 1 Then n = n + SumTo(k - 1)
    Next
    SumTo = n
End Function
Sub Main()
    Debug.Print SumTo(5)
End Sub
)B",
         "35"},
        {"a handler reads the locals of a sum that overflowed", R"B(
Sub Main()
    Dim n As Long, i As Long
    On Error GoTo Failed
    n = 2147483640
    For i = 1 To 10
        n = n + i
    Next
    Debug.Print "no error"
    Exit Sub
Failed:
    Debug.Print Err.Number & " " & n & " " & i
End Sub
)B",
         "6 2147483646 4"},
        {"Eval runs a loop of another procedure mid-loop", R"B(
Function Inner(k As Long) As Long
    Dim j As Long, m As Long
    For j = 1 To k
        m = m + j
    Next
    Inner = m
End Function
Sub Main()
    Dim n As Long, i As Long
    For i = 1 To 3
        n = n + i
        n = n + Eval("Inner(" & i & ")")
    Next
    Debug.Print n & " " & i
End Sub
)B",
         "16 4"},
        {"the function's result as the sum", R"B(
Function Total() As Long
    Dim i As Long
    For i = 1 To 10
        Total = Total + i
    Next
End Function
Sub Main()
    Debug.Print Total()
End Sub
)B",
         "55"},
        {"an element at a parameter and at a local", R"B(
Dim a(5) As Long
Function At(k As Long) As Long
    At = a(k)
    a(k) = 7
End Function
Sub Main()
    Dim i As Long
    For i = 0 To 5
        a(i) = i * 10
    Next
    i = 3
    Debug.Print At(i) & " " & a(3) & " " & a(i - 1)
End Sub
)B",
         "30 7 20"},
    });
}

// The number operators take two Longs by one test; a value whose type
// changes under them (a sum leaving Long, a typed parameter that aliases a
// Variant the procedure then changes) goes the general way again.
TEST(BasicCompatibility, LongCasesFallBackWhenTypesChange) {
    // The Variant sum starts 7 below the Long limit: adding 1, 2 and 3 still fits, adding 4 gives
    // 2147483650 and turns it into a Double. In the alias row x is declared Integer but g now
    // holds 40000; the declared type still rules, so x + x raises 6. The comparison row uses the
    // string 10 against 2 because the answers differ by method: as numbers 10 is greater, as text
    // it would be smaller.
    RunScripts({
        {"a Variant sum leaves Long mid-loop", R"B(
Sub Main()
    Dim v, i As Long, t
    v = 2147483640
    For i = 1 To 5
        v = v + i
        t = t & TypeName(v) & " "
    Next
    Debug.Print t & v
End Sub
)B",
         "Long Long Long Double Double 2147483655"},
        {"Integer arithmetic of two Longs through an alias", R"B(
Dim g
Function Twice(x As Integer) As Variant
    g = 40000
    Twice = x + x
End Function
Sub Main()
    g = 1
    Debug.Print Twice(g)
End Sub
)B",
         " Error 6"},
        {"Long arithmetic beside a literal overflows", R"B(
Sub Main()
    Dim l As Long, n As Long
    l = 32767
    n = l + 1
    Debug.Print n & " " & TypeName(l * 2) & " " & (l < 32768) & " " & (l - 32767 = 0)
    l = 2147483647
    Debug.Print l - 1
    Debug.Print l + 1
End Sub
)B",
         "32768 Long True True|2147483646 Error 6"},
        {"a Long parameter compared after its Variant turned String", R"B(
Dim g
Function Below(n As Long) As String
    g = "10"
    Dim v
    v = "10"
    Below = (n < 2) & " " & (v < 2) & " " & (n > 2) & " " & (v > 2)
End Function
Sub Main()
    g = 5&
    Debug.Print Below(g)
End Sub
)B",
         "False False True True"},
        {"a Long counter and sum in a loop turned Double", R"B(
Function Sum(n As Long) As Variant
    Dim i As Long, s
    For i = 1 To n
        s = s + i
        If i = 3 Then s = s + 0.5
    Next
    Sum = TypeName(s) & " " & s
End Function
Sub Main()
    Debug.Print Sum(5)
End Sub
)B",
         "Double 15.5"},
    });
}

// acc = acc + x * k of a Double literal k is one step while the sum, its
// target and x are plain numbers; anything else (a Variant sum of another
// type, a target of another declared type, an alias changed mid-loop, a
// result that is no finite number) runs the multiply and the add apart.
TEST(BasicCompatibility, MultiplyAddFallsBackWhenTypesChange) {
    // The rounding row needs the product rounded to a Double before the add. A combined
    // instruction that rounds once could differ in the last bit, and s = t would then be False.
    // Bound to a Long local, the Variant parameter is converted back to Long at each store: 1 +
    // 0.5 becomes 2, then 3, then 4.5 becomes 4, then 6. With a String put into g after the second
    // turn, the sum goes on from 10 through 11.5 to 13.5 and is a Double again.
    RunScripts({
        {"Double and Variant sums of Long and Double multiplicands", R"B(
Sub Main()
    Dim i As Long, s As Double, v, x As Double, u
    For i = 1 To 10
        s = s + i * 0.5
        v = v + i * 0.5
    Next
    x = 0.25
    For i = 1 To 4
        s = s + x * 2.5
        x = x * 2
        u = i
        s = s + u * 2
    Next
    Debug.Print s & " " & TypeName(v) & " " & v
End Sub
)B",
         "56.875 Double 27.5"},
        {"one step rounds as the two steps apart", R"B(
Sub Main()
    Dim i As Long, s As Double, t As Double, p As Double
    For i = 1 To 1000
        s = s + i * 0.1
        p = i * 0.1
        t = t + p
    Next
    Debug.Print s = t
End Sub
)B",
         "True"},
        {"Variant sums holding an Integer and a String", R"B(
Sub Main()
    Dim i As Long, v, w
    v = 1
    w = "2"
    For i = 1 To 2
        v = v + i * 0.5
        w = w + i * 0.5
    Next
    Debug.Print TypeName(v) & " " & v & " " & TypeName(w) & " " & w
End Sub
)B",
         "Double 2.5 Double 3.5"},
        {"a sum into another local", R"B(
Sub Main()
    Dim i As Long, t As Double, s As Double, v, w
    v = "2"
    s = 0.5
    w = 7
    For i = 1 To 2
        t = v + i * 0.5
        w = s + i * 0.5
    Next
    Debug.Print t & " " & TypeName(w) & " " & w
End Sub
)B",
         "3 Double 1.5"},
        {"multiplicands of other types", R"B(
Sub Main()
    Dim k As Integer, v, e, s As Double
    k = 3
    v = "4"
    s = s + k * 0.5
    s = s + v * 0.5
    s = s + e * 0.5
    Debug.Print s
    e = Null
    s = s + e * 0.5
End Sub
)B",
         "3.5 Error 94"},
        {"a Double parameter aliasing a Variant that turns String mid-loop", R"B(
Dim g
Function Acc(s As Double) As Variant
    Dim i As Long
    For i = 1 To 4
        s = s + i * 0.5
        If i = 2 Then g = "10"
    Next
    Acc = TypeName(g) & " " & g
End Function
Sub Main()
    g = 0#
    Debug.Print Acc(g)
End Sub
)B",
         "Double 13.5"},
        {"a Single parameter aliasing a Variant that turns Double mid-loop", R"B(
Dim g
Sub AddUp(s As Single)
    Dim i As Long
    For i = 1 To 3
        If i = 2 Then g = 1#
        s = s + i * 0.5
    Next
End Sub
Sub Main()
    g = CSng(0)
    AddUp g
    Debug.Print TypeName(g) & " " & g
End Sub
)B",
         "Single 3.5"},
        {"a Variant parameter bound to a Double and to a Long local", R"B(
Sub Acc(v, ByVal n As Long)
    Dim i As Long
    For i = 1 To n
        v = v + i * 0.5
    Next
End Sub
Sub Twice(ByRef v)
    v = v * 2
End Sub
Sub Main()
    Dim i As Long, s As Double, l As Long, t As Double
    Acc s, 4
    l = 1
    Acc l, 4
    For i = 1 To 4
        t = t + i * 0.5
        If i = 2 Then Twice t
    Next
    Debug.Print s & " " & l & " " & TypeName(l) & " " & t
End Sub
)B",
         "5 6 Long 6.5"},
        {"a product or a sum beyond Double is error 6", R"B(
Sub Main()
    Dim i As Long, s As Double, r
    On Error Resume Next
    i = 2
    s = s + i * 1E308
    r = Err.Number & " " & s
    Err.Clear
    s = 1E308
    i = 1
    s = s + i * 1E308
    Debug.Print r & " " & Err.Number & " " & (s = 1E308)
End Sub
)B",
         "6 0 6 True"},
    });
}

// A return gives back the frame's values and the arguments: values that own
// something (strings, arrays, objects) the general way, also after a
// return that began as one of plain values only.
TEST(BasicCompatibility, ReturnsGiveBackWhatTheFrameHeld) {
    // Tag runs five times: once with its result dropped, once for a-1, and three times for the
    // nested call, whose arguments are themselves results. In the GoSub row Exit Function inside
    // Leave skips r2 but keeps the result already assigned, so Down(3) is still 6. Deep adds 1 per
    // level, as e equals d, so 3000 levels and the length of abc give 3003. A call that fails
    // assigns nothing, so r stays Empty.
    RunScripts({
        {"string results kept and dropped, string locals and arguments", R"B(
Dim calls
Function Tag(a As String, b) As String
    Dim t As String
    t = a & "-" & b
    calls = calls + 1
    Tag = t
End Function
Sub Main()
    Tag "x", "y"
    Debug.Print Tag("a", 1) & " " & Tag(Tag("p", "q"), Tag("r", 2)) & " " & calls
End Sub
)B",
         "a-1 p-q-r-2 5"},
        {"plain locals before a string local and an array", R"B(
Function Mixed(n As Long) As Long
    Dim a As Long, b As Double, s As String, arr(2)
    a = n
    b = 0.5
    s = "s" & n
    arr(1) = s
    Mixed = a + Len(arr(1))
End Function
Sub Main()
    Debug.Print Mixed(7) & " " & Mixed(12345)
End Sub
)B",
         "9 12351"},
        {"GoSub at each depth, a return from inside a GoSub", R"B(
Dim out
Function Down(n As Long) As Long
    If n = 0 Then Exit Function
    GoSub Mark
    Down = Down(n - 1) + n
    If n = 2 Then GoSub Leave
    out = out & "r" & n
    Exit Function
Mark:
    out = out & "m" & n
    Return
Leave:
    Exit Function
End Function
Sub Main()
    Debug.Print Down(3) & " " & out
    out = ""
    Debug.Print Down(2) & " " & out
End Sub
)B",
         "6 m3m2m1r1r3|3 m2m1r1"},
        {"recursion past a chunk of the frame arenas", R"B(
Function Deep(n As Long, s As String) As Long
    Dim a As Long, b As Long, c As Long, d As Long, e As Long
    a = n: b = a: c = b: d = c: e = d
    If n = 0 Then Deep = Len(s) Else Deep = Deep(n - 1, s) + e - d + 1
End Function
Sub Main()
    Debug.Print Deep(3000, "abc") & " " & Deep(5, "")
End Sub
)B",
         "3003 5"},
        {"an error in a call handled by the caller, ByRef locals written back", R"B(
Sub Bump(ByRef x As Long, ByRef s As String)
    x = x + 1
    s = s & "!"
End Sub
Function Fails(n As Long) As Long
    Dim t As String
    t = "held"
    Fails = n / 0
End Function
Sub Main()
    Dim i As Long, s As String, r
    On Error Resume Next
    r = Fails(3)
    Debug.Print Err.Number & " " & IsEmpty(r)
    On Error GoTo 0
    Bump i, s
    Bump i, s
    Debug.Print i & s
End Sub
)B",
         "11 True|2!!"},
        {"Optional and ParamArray arguments bound the long way", R"B(
Function Opt(a As Long, Optional b As Long = 5, Optional c) As String
    Opt = a + b & IsMissing(c)
End Function
Function Rest(ParamArray r()) As Long
    Rest = UBound(r) + 1
End Function
Sub Main()
    Debug.Print Opt(1) & " " & Opt(1, 2) & " " & Opt(1, 2, 3) & " " & Rest() & Rest(1, "a", 3)
End Sub
)B",
         "6True 3True 3False 03"},
    });
}

// The step of a For loop against limits of every number type: an Integer
// limit is kept as a Long, which must not change where the loop ends.
TEST(BasicCompatibility, ForLimitsOfEveryNumberType) {
    // The limit is read once, before the first turn: setting n to 10 inside the loop still gives
    // two turns and leaves k at 3. A limit of 2.5 stops after 2, and the string 2 counts as a
    // number. An Integer counter cannot step past 32767, so the loop to that limit runs its three
    // turns and then raises 6 in Next, which Resume Next carries past the loop.
    RunScripts({
        {"Long counter, Integer, Long, Double and Variant limits", R"B(
Sub Main()
    Dim i As Long, n As Integer, v, t
    n = 3
    For i = 1 To n: t = t & i: Next
    t = t & "/" & i & " "
    For i = 1 To 3&: t = t & i: Next
    t = t & "/" & i & " "
    For i = 1 To 2.5: t = t & i: Next
    t = t & "/" & i & " "
    v = "2"
    For i = 1 To v: t = t & i: Next
    Debug.Print t & "/" & i & " " & TypeName(i)
End Sub
)B",
         "123/4 123/4 12/3 12/3 Long"},
        {"Integer counter at its limit, a limit changed in the loop", R"B(
Sub Main()
    Dim k As Integer, n As Integer, c As Long
    On Error Resume Next
    For k = 32765 To 32767: c = c + 1: Next
    Debug.Print c & " " & Err.Number & " " & TypeName(k)
    On Error GoTo 0
    n = 2
    c = 0
    For k = 1 To n
        n = 10
        c = c + 1
    Next
    Debug.Print c & " " & k
End Sub
)B",
         "3 6 Integer|2 3"},
    });
}

// Leaving a procedure through its handler clears Err, as does Resume Next. Trap therefore returns
// 5 while Err.Number, read right after it in the same line, is already 0.
TEST(BasicCompatibility, LabelsStaticMidAndErr) {
    // A Static procedure keeps undeclared names as well as declared ones, so after three calls
    // total is 30 beside n = 3. The Mid statement overwrites in place and does not change the
    // length: writing XYZ with length 2 into abcdef uses only XY, and writing 123456 at position 5
    // uses only 12. A start just past the end raises 5. Err.Raise 0 is itself an invalid call and
    // reports 5.
    RunScripts({
        {"line numbers with GoTo and GoSub", R"B(
Sub Main()
10  Dim n
20  n = n + 1
30  If n < 3 Then GoTo 20
40  GoSub 100
50  Debug.Print "n=" & n
60  Exit Sub
100 n = n * 10
110 Return
End Sub
)B",
         "n=30"},
        {"On Error GoTo a line number, Resume a line number", R"B(
Sub Main()
    On Error GoTo 900
    Debug.Print 1 / 0
500 Debug.Print "back"
    Exit Sub
900 Debug.Print "err " & Err.Number
    Resume 500
End Sub
)B",
         "err 11|back"},
        {"Static Sub keeps every local", R"B(
Static Function Count()
    Dim n As Integer
    total = total + 10
    n = n + 1
    Count = n & "/" & total
End Function
Sub Main()
    Count
    Count
    Debug.Print Count()
End Sub
)B",
         "3/30"},
        {"Public Static Function", R"B(
Public Static Function Seq()
    k = k + 1
    Seq = k
End Function
Sub Main()
    Debug.Print Seq() + Seq() + Seq()
End Sub
)B",
         "6"},
        {"Mid statement", R"B(
Sub Main()
    Dim s As String, v, a(1)
    s = "abcdef"
    Mid(s, 2, 2) = "XYZ"
    Debug.Print s
    Mid(s, 5) = "123456"
    Debug.Print s
    Mid$(s, 1) = "-"
    v = 12345
    Mid(v, 3, 1) = "x"
    a(1) = "hello"
    Mid(a(1), 1, 1) = "J"
    Debug.Print s & " " & v & " " & a(1)
End Sub
)B",
         "aXYdef|aXYd12|-XYd12 12x45 Jello"},
        {"Mid statement past the end", "Sub Main()\n Dim s\n s = \"ab\"\n Mid(s, 3) = \"x\"\nEnd Sub\n", " Error 5"},
        {"Err is cleared when a handler exits", R"B(
Function Trap()
    On Error GoTo H
    Err.Raise 5
    Exit Function
H:
    Trap = Err.Number
End Function
Sub Quiet()
    On Error GoTo H
    Err.Raise 7
H:
    Exit Sub
End Sub
Sub Main()
    Debug.Print Trap() & " " & Err.Number
    Quiet
    Debug.Print Err.Number
End Sub
)B",
         "5 0|0"},
        {"Resume Next clears Err", R"B(
Sub Main()
    On Error GoTo H
    Err.Raise 13
    Debug.Print "after" & " " & Err.Number
    Exit Sub
H:
    Resume Next
End Sub
)B",
         "after 0"},
        {"Err.Raise takes the numbers of objects and users", R"B(
Sub Main()
    On Error Resume Next
    Err.Raise vbObjectError + 513, "Src", "Tank empty"
    Debug.Print Err.Number - vbObjectError & " " & (Err.Number < 0) & " " & Err.Description & " " & Err.Source
    Err.Clear
    Err.Raise 70000
    Debug.Print Err.Number
    Err.Clear
    Err.Raise 0
    Debug.Print Err.Number
End Sub
)B",
         "513 True Tank empty Src|70000|5"},
        {"an object error that nothing traps", "Sub Main()\n Err.Raise vbObjectError + 1\nEnd Sub\n",
         " Error -2147221503"},
    });
}

}  // namespace

// Every shape of a multiply whose product is added to a local (operands in
// either order, locals, literals, an array element, the sum into another
// local) gives what the multiply and the add give as two statements, for
// each kind of operand: Doubles, Longs, mixed types, a Long product that
// overflows, a result that is no finite number and a Variant holding a
// string. The state when an error stops the loop is compared too.
TEST(BasicCompatibility, MultiplyAddShapesMatchTheStepsApart) {
    // The same calculation written twice: fused as one statement, apart as a multiply into p
    // followed by an add. Both keep the operands in the same order, and p is a Variant, so the
    // product keeps its own type between the two steps.
    struct Shape {
        const char* fused;
        const char* apart;
    };
    // The elements a(1) and a(2) hold x and y as Variants, so those shapes also cover operands
    // whose declared type is lost. In the shape that assigns t, s stays fixed and t gets the same
    // value on each turn; the others accumulate in s.
    const Shape shapes[] = {
        {"s = s + x * y", "p = x * y: s = s + p"},
        {"s = x * y + s", "p = x * y: s = p + s"},
        {"s = s + y * x", "p = y * x: s = s + p"},
        {"s = s + x * 0.5", "p = x * 0.5: s = s + p"},
        {"s = 0.5 * x + s", "p = 0.5 * x: s = p + s"},
        {"s = s + x * 3", "p = x * 3: s = s + p"},
        {"s = s + a(1) * y", "p = a(1) * y: s = s + p"},
        {"s = y * a(1) + s", "p = y * a(1): s = p + s"},
        {"s = s + a(1) * a(2)", "p = a(1) * a(2): s = s + p"},
        {"t = s + x * y", "p = x * y: t = s + p"},
        {"s = s + i * x", "p = i * x: s = s + p"},
    };
    struct Kind {
        // The decl text must declare s, t, x and y and give x and y their values, since the
        // program copies both into the array straight after it. The names i, p and a are taken by
        // the program itself.
        const char* name;
        const char* decl;  // declares and sets s, t, x, y
    };
    // The checks at the end of the test pick kinds 6, 7 and 9 by position, so a new kind belongs
    // at the end of the list, or those indexes must change with it. For scale, Longs into a Long
    // with the first shape gives 1 + 4 * 63 = 253.
    const Kind kinds[] = {
        {"Doubles", "Dim s As Double, t As Double, x As Double, y As Double\n s = 1.25: x = 0.1: y = 3.7"},
        {"Longs into a Double", "Dim s As Double, t As Double, x As Long, y As Long\n s = 1: x = 7: y = 9"},
        {"Longs into a Long", "Dim s As Long, t As Long, x As Long, y As Long\n s = 1: x = 7: y = 9"},
        {"Long and Double", "Dim s As Double, t, x As Long, y As Double\n s = 2: x = 3: y = 0.3"},
        {"Integer and Double", "Dim s As Double, t As Double, x As Integer, y As Double\n x = 3: y = 0.3"},
        {"Variant sum holding a Long", "Dim s, t, x As Double, y As Double\n s = 4: x = 0.5: y = 1.5"},
        {"Long product that overflows (declared)",
         "Dim s As Double, t As Double, x As Long, y As Long\n x = 30000: y = 30000"},
        {"Long product that overflows (Variants)", "Dim s As Double, t As Double, x, y\n x = 70000: y = 70000"},
        {"product beyond Double", "Dim s As Double, t As Double, x As Double, y As Double\n x = 1E300: y = 1E10"},
        {"sum beyond Double", "Dim s As Double, t As Double, x As Double, y As Double\n s = 1.7E308: x = 1E308: y = 1"},
        {"Variant holding a string", "Dim s As Double, t As Double, x, y As Double\n x = \"2.5\": y = 2"},
        {"Variant sum holding a string", "Dim s, t, x As Double, y As Double\n s = \"1\": x = 2: y = 3"},
        {"Single target", "Dim s As Single, t As Single, x As Double, y As Double\n x = 0.1: y = 0.3"},
    };
    // Builds a Main that runs the body four times and returns the types and values of s and t. The
    // error trap is set only after the declarations and array stores, so a failure there is not
    // reported as one of the loop. When the loop fails, the handler returns the error number, the
    // turn and both sums, so a form that stored a partial result before failing would differ.
    auto program = [](const Kind& k, const char* body) {
        return std::string("Function Main()\n Dim i As Long, p, a(2)\n ") + k.decl +
               "\n a(1) = x: a(2) = y\n On Error GoTo Failed\n For i = 1 To 4\n  " + body +
               "\n Next\n Main = TypeName(s) & \" \" & s & \" \" & TypeName(t) & \" \" & t\n Exit Function\n"
               "Failed:\n Main = \"Error \" & Err.Number & \" at \" & i & \" \" & s & \" \" & t\nEnd Function\n";
    };
    // Runs each kind with each shape; the trace names the pair, because a failure would otherwise
    // show only the two result texts.
    for (const auto& k : kinds) {
        for (const auto& sh : shapes) {
            SCOPED_TRACE(std::string(k.name) + ": " + sh.fused);
            const std::string fused = basictest::RunMain(program(k, sh.fused));
            EXPECT_EQ(fused, basictest::RunMain(program(k, sh.apart)));
            // Needed beside the comparison: if neither form compiled, both texts could be the same
            // error and the pair would pass without running anything.
            EXPECT_EQ(fused.find("(compile)"), std::string::npos) << fused;
        }
    }
    // The two steps' own answers where they matter: a Long product beyond
    // Long grows to a Double, a sum beyond Double raises.
    EXPECT_EQ(basictest::RunMain(program(kinds[6], shapes[0].fused)), "String Double 3600000000 Double 0");
    // 70000 * 70000 is 4900000000, beyond Long, but both operands are Variants, so it becomes a
    // Double and four turns give 19600000000. The leading String comes from Describe, as Main
    // returns text; t is not assigned in this shape and stays 0.
    EXPECT_EQ(basictest::RunMain(program(kinds[7], shapes[0].fused)), "String Double 19600000000 Double 0");
    // 1.7E308 + 1E308 exceeds the largest Double, about 1.8E308, so the first turn fails. The text
    // shows that s still has its starting value.
    EXPECT_EQ(basictest::RunMain(program(kinds[9], shapes[0].fused)), "String Error 6 at 1 1.7E+308 0");
}
