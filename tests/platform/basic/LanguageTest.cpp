// Tests of the Basic language beyond the first slice: ParamArray, GoSub,
// Option Compare Text, user types, date and time functions, Format, Eval,
// Debug.Print, DoEvents and MsgBox through the host.
#include "platform/platform.h"

#include "tests/platform/basic/BasicTestUtil.h"

#include <gtest/gtest.h>

using namespace basictest;

namespace {

// One table row: name labels a failure, module is the full Basic source, and expected is the text
// RunMain reports. That text is the type name, a blank and the value, or "Error n", with
// "(compile)" added when the module is refused before it runs.
struct Script {
    const char* name;
    const char* module;
    const char* expected;
};

// Uses EXPECT, not ASSERT, so one wrong script doesn't hide the results of the rows after it. The
// name is streamed because the module text alone would make a failure hard to place.
void RunScripts(const Script* s, size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(RunMain(s[i].module), s[i].expected) << s[i].name;
}

// The values joined with & are read digit by digit. "02" is Count() giving -1 - 0 + 1 = 0,
// followed by Count("x", "y") giving 1 - 0 + 1 = 2. In Sum(5) the rest array is empty, so For Each
// runs no pass and the result stays at first, 5.
TEST(BasicLanguage, ParamArrayGoSubAndCompareText) {
    // In the GoSub row r grows as a, ab, abc, abcb, and Exit Function stands before the label so
    // that the run doesn't fall into Add and meet a Return with no GoSub pending. In the Error
    // row, Error(0) is an empty text, which is why two bars stand side by side. Binary comparison
    // makes "a" < "B" False because code unit 97 is above 66; under Option Compare Text the same
    // test is True.
    const Script scripts[] = {
        {"ParamArray collects the rest", R"B(
Function Sum(first, ParamArray rest())
    Dim x
    Sum = first
    For Each x In rest
        Sum = Sum + x
    Next
End Function
Function Main()
    Main = Sum(1, 2, 3, 4) & "|" & Sum(5)
End Function
)B",
         "String 10|5"},
        {"ParamArray without arguments has UBound -1", R"B(
Function Count(ParamArray a())
    Count = UBound(a) - LBound(a) + 1
End Function
Function Main()
    Main = Count() & Count("x", "y")
End Function
)B",
         "String 02"},
        {"ParamArray not last is a syntax error", R"B(
Sub S(ParamArray a(), b)
End Sub
)B",
         "Error 1002 (compile)"},
        {"GoSub and Return", R"B(
Function Main()
    Dim r
    r = "a"
    GoSub Add
    r = r & "c"
    GoSub Add
    Main = r
    Exit Function
Add:
    r = r & "b"
    Return
End Function
)B",
         "String abcb"},
        {"Return without GoSub", R"B(
Function Main()
    Return
End Function
)B",
         "Error 3"},
        {"Option Compare Text", R"B(
Option Compare Text
Function Main()
    Main = ("abc" = "ABC") & ("a" < "B") & ("HeLLo" Like "h*O")
    Select Case "YES"
    Case "yes": Main = Main & "|case"
    End Select
End Function
)B",
         "String TrueTrueTrue|case"},
        {"Error statement and function", R"B(
Function Main()
    On Error Resume Next
    Error 1001
    Main = Err.Number & "|" & Error(11) & "|" & Error(0) & "|"
    Err.Clear
    Error 5
    Main = Main & Err.Description
End Function
)B",
         "String 1001|Division by zero||Invalid procedure call or argument"},
        {"Global, Public and Private module variables", R"B(
Global g As Long
Public p As String
Private q(2) As Integer
Sub SetAll()
    g = 7
    p = "x"
    q(2) = 3
End Sub
Function Main()
    SetAll
    Main = g & p & q(2)
End Function
)B",
         "String 7x3"},
        {"Option Compare Binary stays by code unit", R"B(
Function Main()
    Main = ("abc" = "ABC") & ("a" < "B")
End Function
)B",
         "String FalseFalse"},
    };
    // The count is taken from the array, so a row can be added without touching this call.
    RunScripts(scripts, std::size(scripts));
}

// A member converts on assignment to its declared type: 2.6 put into an Integer member reads back
// as 3. Records are values, so after q = p a change to q.A leaves p.A at 1, and "15" is 1 and 5
// joined, not a number.
TEST(BasicLanguage, UserTypes) {
    // Numeric members start at zero, which two rows rest on: r(0).V(2) is never set and adds 0 to
    // 7, and the counter goes from 0 to 2 through two ByRef calls. An unknown member is found at
    // run time, so its error lacks the "(compile)" mark that the empty type gets.
    const Script scripts[] = {
        {"members by name, typed", R"B(
Type Point
    X As Integer
    Y As Double
    Label As String
End Type
Function Main()
    Dim p As Point
    p.X = 2.6
    p.Y = 1.5
    p.Label = "pt"
    Main = p.X & "," & p.Y & "," & p.Label & "," & TypeName(p.X)
End Function
)B",
         "String 3,1.5,pt,Integer"},
        {"assignment copies the record", R"B(
Type Pair
    A As Long
    B As Long
End Type
Function Main()
    Dim p As Pair, q As Pair
    p.A = 1
    q = p
    q.A = 5
    Main = p.A & q.A
End Function
)B",
         "String 15"},
        {"array member and array of records", R"B(
Type Rec
    V(2) As Long
End Type
Function Main()
    Dim r(1) As Rec
    r(1).V(2) = 7
    Main = r(1).V(2) + r(0).V(2)
End Function
)B",
         "Long 7"},
        {"record passed ByRef", R"B(
Type Counter
    N As Long
End Type
Sub Bump(c As Counter)
    c.N = c.N + 1
End Sub
Function Main()
    Dim c As Counter
    Bump c
    Bump c
    Main = c.N
End Function
)B",
         "Long 2"},
        {"unknown member", R"B(
Type T1
    A As Long
End Type
Function Main()
    Dim t As T1
    Main = t.Nope
End Function
)B",
         "Error 438"},
        {"empty type is a syntax error", R"B(
Type T0
End Type
)B",
         "Error 1002 (compile)"},
    };
    RunScripts(scripts, std::size(scripts));
}

// Weekday counts from Sunday as 1, so Thursday, 29 February 2024, gives 5. DateDiff counts the
// boundaries crossed and not the time elapsed: 10:59:59 PM to 11:00:00 PM is one second but one
// minute boundary. Month 13 of 2023 becomes January 2024, and day 0 of March becomes the last day
// of February.
TEST(BasicLanguage, DatesAndTimes) {
    // In the DatePart row 17 May 2024 is in quarter 2 and is day 31 + 29 + 31 + 30 + 17 = 138,
    // joined as "2138". 7 January 2024 is a Sunday and so opens week 2, and the 17th is a Friday,
    // day 6, which gives "26". An unknown interval is a bad argument, error 5, while the year
    // 10000 is an overflow, error 6.
    const Script scripts[] = {
        {"DateSerial and the parts", R"B(
Function Main()
    Dim d
    d = DateSerial(2024, 2, 29) + TimeSerial(13, 5, 9)
    Main = Year(d) & "-" & Month(d) & "-" & Day(d) & " " & Hour(d) & ":" & Minute(d) & ":" & Second(d) & " " & Weekday(d)
End Function
)B",
         "String 2024-2-29 13:5:9 5"},
        {"DateSerial runs over months and days", R"B(
Function Main()
    Main = Format(DateSerial(2023, 13, 1), "yyyy-mm-dd") & " " & Format(DateSerial(2024, 3, 0), "yyyy-mm-dd")
End Function
)B",
         "String 2024-01-01 2024-02-29"},
        {"DateAdd clamps to the month end", R"B(
Function Main()
    Main = Format(DateAdd("m", 1, DateSerial(2023, 1, 31)), "yyyy-mm-dd") & " " & _
           Format(DateAdd("yyyy", -1, DateSerial(2024, 2, 29)), "yyyy-mm-dd") & " " & _
           Format(DateAdd("h", 25, DateSerial(2024, 1, 1)), "yyyy-mm-dd hh:nn")
End Function
)B",
         "String 2023-02-28 2023-02-28 2024-01-02 01:00"},
        {"DateDiff counts boundaries", R"B(
Function Main()
    Main = DateDiff("d", #1/1/2024#, #3/1/2024#) & " " & DateDiff("m", #1/31/2024#, #2/1/2024#) & " " & _
           DateDiff("yyyy", #12/31/2023#, #1/1/2024#) & " " & DateDiff("n", #1/1/2024 10:59:59 PM#, #1/1/2024 11:00:00 PM#) & " " & _
           DateDiff("d", #3/1/2024#, #1/1/2024#)
End Function
)B",
         "String 60 1 1 1 -60"},
        {"DatePart", R"B(
Function Main()
    Dim d
    d = #5/17/2024 8:30:00 AM#
    Main = DatePart("q", d) & DatePart("y", d) & " " & DatePart("ww", #1/7/2024#) & DatePart("w", d)
End Function
)B",
         "String 2138 26"},
        {"dates before 1899", R"B(
Function Main()
    Main = Format(DateAdd("d", 1, DateSerial(1899, 12, 29)) , "yyyy-mm-dd") & " " & DateDiff("d", DateSerial(1800, 1, 1), DateSerial(1800, 1, 2))
End Function
)B",
         "String 1899-12-30 1"},
        {"Now lies between Date and Date + 1", R"B(
Function Main()
    Main = (Now >= Date) And (Now < Date + 1) And (Time < 1) And (Timer < 86400)
End Function
)B",
         "Boolean True"},
        {"CDate and IsDate", R"B(
Function Main()
    Main = Year(CDate("2020-06-01")) & IsDate("2020-06-01") & IsDate("no date") & IsDate(3)
End Function
)B",
         "String 2020TrueFalseFalse"},
        {"bad interval", R"B(
Function Main()
    Main = DateAdd("x", 1, Now)
End Function
)B",
         "Error 5"},
        {"DateSerial out of range", R"B(
Function Main()
    Main = DateSerial(10000, 1, 1)
End Function
)B",
         "Error 6"},
    };
    RunScripts(scripts, std::size(scripts));
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. With two sections, a negative
// number uses the second and loses its own minus sign: -4 becomes (4). A third section serves
// zero. Text that reads as a number is formatted as one, and other text comes back unchanged.
TEST(BasicLanguage, Format) {
    // expr is a Basic expression inside a C++ literal, so a quote within a pattern is escaped
    // twice: once doubled for Basic and again with backslashes for C++. expected leaves out the
    // type name.
    struct Case {
        const char* expr;
        const char* expected;
    };
    // The letters mm mean the month, except right after an hour, where they mean minutes: "h:mm"
    // gives 2:05 although the month is March. The form nn is minutes in either place. A # digit is
    // left out when it isn't needed, so 0.25 under "#.##" has no leading zero.
    const Case cases[] = {
        {"Format(3.14159, \"0.00\")", "3.14"},
        {"Format(2.5, \"0\")", "3"},
        {"Format(-2.5, \"0\")", "-3"},
        {"Format(1234567.891, \"#,##0.0\")", "1,234,567.9"},
        {"Format(0.5, \"0%\")", "50%"},
        {"Format(7, \"000\")", "007"},
        {"Format(0.25, \"#.##\")", ".25"},
        {"Format(1.5, \"0.##\")", "1.5"},
        {"Format(12, \"0.0 \"\"bar\"\"\")", "12.0 bar"},
        {"Format(-4, \"0;(0)\")", "(4)"},
        {"Format(0, \"0;(0);\"\"zero\"\"\")", "zero"},
        {"Format(1234.5, \"Standard\")", "1,234.50"},
        {"Format(3, \"Fixed\")", "3.00"},
        {"Format(\"12.5\", \"0.00\")", "12.50"},
        {"Format(\"abc\", \"0.00\")", "abc"},
        {"Format(0, \"Yes/No\") & Format(2, \"On/Off\")", "NoOn"},
        {"Format(#3/4/2024 2:05:09 PM#, \"dd.mm.yyyy hh:nn:ss\")", "04.03.2024 14:05:09"},
        {"Format(#3/4/2024 2:05:09 PM#, \"d/m/yy h:mm AM/PM\")", "4/3/24 2:05 PM"},
        {"Format(#3/4/2024#, \"dddd d mmmm\")", "Monday 4 March"},
        {"Format(#3/4/2024#, \"ddd mmm\")", "Mon Mar"},
        {"Format(#3/4/2024#, \"Short Date\")", "3/4/2024"},
        {"Format(Null, \"0\")", ""},
        {"Format(42)", "42"},
    };
    // Every row must yield a String, Null and plain 42 included, so the type is added here once. A
    // result of another type fails even if its digits agree.
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expr), std::string("String ") + c.expected) << c.expr;
}

// A host that records what the code prints and answers MsgBox.
class RecordingHost : public plat::basic::EngineHost {
public:
    // One entry is kept for each call, so the list also shows how the engine cuts output into
    // lines. The text is copied because a view need not stay valid after the call.
    void DebugPrint(std::u16string_view text) override { printed.push_back(plat::ToUtf8(std::u16string(text))); }
    void DoEvents() override { ++doEvents; }
    // The three arguments are packed into one string so that a single comparison checks their
    // values and their order.
    LONG MsgBox(std::u16string_view prompt, LONG buttons, std::u16string_view title) override {
        boxes.push_back(plat::ToUtf8(std::u16string(prompt)) + "/" + std::to_string(buttons) + "/" +
                        plat::ToUtf8(std::u16string(title)));
        // This differs from the 1 a script gets with no host, so the test can tell whose answer
        // came back.
        return 6;  // vbYes
    }
    // Reports that no error is waiting and leaves both output arguments untouched.
    bool TakeRaisedError(LONG&, std::u16string&) override { return false; }

    std::vector<std::string> printed;
    std::vector<std::string> boxes;
    int doEvents = 0;
};

// A semicolon joins the items with nothing between them and a comma puts in a tab, giving
// "a1b\t2". Debug.Print with no items still sends an empty line, and Null is printed as a word.
TEST(BasicLanguage, DebugPrintDoEventsAndMsgBoxGoToTheHost) {
    Engine e;
    RecordingHost host;
    e.SetHost(&host);
    EXPECT_EQ(RunMain(e, R"B(
Function Main()
    Debug.Print "a"; 1; "b", 2
    Debug.Print
    Debug.Print Null
    DoEvents
    DoEvents
    Main = MsgBox("Sure?", 4, "Ask")
End Function
)B"),
              "Integer 6");
    // Three statements make exactly three entries, each sent as one finished line.
    EXPECT_EQ(host.printed, (std::vector<std::string>{"a1b\t2", "", "Null"}));
    EXPECT_EQ(host.doEvents, 2);
    EXPECT_EQ(host.boxes, std::vector<std::string>{"Sure?/4/Ask"});

    // Without a host, MsgBox answers OK and the rest does nothing.
    EXPECT_EQ(RunMain("Function Main()\nDebug.Print 1\nDoEvents\nMain = MsgBox(\"x\")\nEnd Function\n"), "Integer 1");
}

// Eval works at module level: g * K + Twice(1) is 4 * 3 + 2 = 14, while a local of the caller
// gives error 35. Text that can't be parsed raises 1002 at run time, where On Error Resume Next
// can trap it, so no "(compile)" appears.
TEST(BasicLanguage, EvalSeesTheModuleButNotLocals) {
    // The last rows guard repeated evaluation. With g at 1, 2 and 3, t goes 2, 24, 246, so a value
    // kept from the first pass would show. For the failing text, Err.Clear in each pass makes n
    // count only fresh errors. Text that evaluates itself must end with error 28 and not exhaust
    // the machine stack.
    const Script scripts[] = {
        {"module variables, constants and functions", R"B(
Const K = 3
Dim g
Function Twice(x)
    Twice = 2 * x
End Function
Function Main()
    g = 4
    Main = Eval("g * K + Twice(1)")
End Function
)B",
         "Integer 14"},
        {"nested Eval", R"B(
Function Main()
    Main = Eval("Eval(""1 + 1"") * 10")
End Function
)B",
         "Integer 20"},
        {"syntax error in the text is a run-time error of the caller", R"B(
Function Main()
    On Error Resume Next
    Main = Eval("1 +")
    Main = Err.Number
End Function
)B",
         "Long 1002"},
        {"a local is not visible", R"B(
Function Main()
    Dim loc
    loc = 1
    Main = Eval("loc")
End Function
)B",
         "Error 35"},
        {"the same text again reads the values of now", R"B(
Dim g
Function Main()
    Dim i, t
    For i = 1 To 3
        g = i
        t = t * 10 + Eval("g * 2")
    Next
    Main = t
End Function
)B",
         "Integer 246"},
        {"a failing text fails at every Eval", R"B(
Function Main()
    Dim i, n
    On Error Resume Next
    For i = 1 To 3
        Err.Clear
        Main = Eval("1 +")
        If Err.Number = 1002 Then n = n + 1
    Next
    Main = n
End Function
)B",
         "Integer 3"},
        {"endless self-Eval is out of stack space", R"B(
Dim s
Function Main()
    s = "Eval(s)"
    Main = Eval(s)
End Function
)B",
         "Error 28"},
    };
    RunScripts(scripts, std::size(scripts));
}

}  // namespace

namespace {

// A run that spends its budget ends with error 18. The GoSub row never returns, so its pending
// returns pile up, yet the budget has to end it first. In the comparison rows i only falls or
// stays at 0, so the exit condition can't come true within 1000 instructions.
TEST(BasicLanguage, InstructionBudgetEndsEndlessRuns) {
    const char* modules[] = {
        "Function Main()\nDo\nLoop\nEnd Function\n",
        "Function Main()\nAgain:\nGoSub Again\nEnd Function\n",
        "Function Main()\nMain = Main + 1\nMain = 0\nEnd Function\n",  // finishes within the budget
        // Loops whose condition is a comparison (it takes the jump itself).
        "Function Main()\nDim i As Long\nDo\ni = i - 1\nLoop While i < 1\nEnd Function\n",
        "Function Main()\nDim i As Long\nDo\ni = i - 1\nLoop Until i > 1\nEnd Function\n",
        "Function Main()\nDim i As Long\nWhile i < 1\nWend\nEnd Function\n",
    };
    // Runs parallel to modules by index, and the loop below takes its length from modules, so a
    // new module needs its result at the same position.
    const char* expected[] = {"Error 18", "Error 18", "Integer 0", "Error 18", "Error 18", "Error 18"};
    for (size_t i = 0; i < std::size(modules); ++i) {
        Engine e;
        // Set once for both runs below, so the second run passes only if the budget is refilled
        // and not carried over.
        e.SetInstructionBudget(1000);
        EXPECT_EQ(RunMain(e, modules[i]), expected[i]) << modules[i];
        // The next run gets the whole budget again.
        EXPECT_EQ(RunMain(e, modules[i]), expected[i]) << modules[i];
    }
}

}  // namespace
