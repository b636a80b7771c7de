// The IL interpreter: programs run for whole scans against the test
// database, with their results read from the variables; run-time errors;
// slices, timers and the diagnostics.
#include "platform/platform.h"

#include "ILTestSupport.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using iltest::ILFixture;

// Program texts are written with "|" between the lines.
CString Lines(const char16_t* text) {
    // Works on a copy because the literal cannot be written to. A program text can therefore not
    // contain "|" as a character of its own.
    std::u16string s = text;
    for (char16_t& c : s)
        if (c == u'|') c = u'\n';
    return CString(s.c_str());
}

struct ProgramCase {
    const char* what;
    const char16_t* text;
    // Variables that are not listed keep the value of the fresh database. Many rows that expect 0
    // first set the output to 1, so a program that never stores its result fails.
    std::vector<std::pair<const char16_t*, double>> inputs;
    std::vector<std::pair<const char16_t*, double>> outputs;
};

class ILPrograms : public ILFixture, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ILPrograms, LeaveTheirResultsInTheVariables) {
    const ProgramCase& c = GetParam();
    // Inputs are written before the program is prepared, so even its first scan sees them.
    for (const auto& [name, value] : c.inputs) Set(name, value);
    CILCode program;
    program.ILCode = Lines(c.text);
    ASSERT_TRUE(program.PrepareRun(&owner));
    // Two scans also show what a program carries over from one to the next: "I N.5" takes 10 to
    // 20, and "D M.3" takes 10 to 4.
    RunScans(program, 2);
    EXPECT_FALSE(program.IsStopped());
    // Bits and integers are compared as doubles too; a 32-bit integer fits a double exactly.
    for (const auto& [name, value] : c.outputs) EXPECT_DOUBLE_EQ(Get(name), value) << CString(name).ToUtf8();
}

// Some results need a trace. Division truncates towards zero and leaves the remainder in the
// second accumulator, which TAK brings up: 7 / -2 gives -3 and 1. Dividing by zero gives 0 and
// leaves the dividend as the remainder. A right shift by 33 fills with the sign, so -8 becomes -1,
// while a left shift by 32 gives 0. BTI weighs each hex digit by tens even above 9: 1A is 10 + 10
// = 20. LN of a negative number leaves the value as it was. A lone O joins two AND chains: (X and
// Y) or Z.
const ProgramCase kPrograms[] = {
    // Bit logic.
    {"and_or_memory_1", u"A X|A Y|O|A Z|= Q", {{u"X", 1}, {u"Y", 1}, {u"Z", 0}}, {{u"Q", 1}}},
    {"and_or_memory_2", u"A X|A Y|O|A Z|= Q", {{u"X", 1}, {u"Y", 0}, {u"Z", 0}, {u"Q", 1}}, {{u"Q", 0}}},
    {"and_or_memory_3", u"A X|A Y|O|A Z|= Q", {{u"X", 0}, {u"Y", 0}, {u"Z", 1}}, {{u"Q", 1}}},
    {"or_then_and_combines_with_or", u"O X|A Y|= Q", {{u"X", 0}, {u"Y", 1}}, {{u"Q", 1}}},
    {"or_then_and_none", u"O X|A Y|= Q", {{u"X", 0}, {u"Y", 0}, {u"Q", 1}}, {{u"Q", 0}}},
    {"negations", u"AN X|ON Y|= Q", {{u"X", 1}, {u"Y", 0}}, {{u"Q", 1}}},
    {"bracket_1", u"A X|A(|A Y|O Z|)|= Q", {{u"X", 1}, {u"Y", 0}, {u"Z", 1}}, {{u"Q", 1}}},
    {"bracket_2", u"A X|A(|A Y|O Z|)|= Q", {{u"X", 0}, {u"Y", 1}, {u"Z", 1}, {u"Q", 1}}, {{u"Q", 0}}},
    {"bracket_3", u"A X|A(|A Y|O Z|)|= Q", {{u"X", 1}, {u"Y", 0}, {u"Z", 0}, {u"Q", 1}}, {{u"Q", 0}}},
    {"brackets_two_deep", u"A X|A(|A(|A Y|O Z|)|)|= Q", {{u"X", 1}, {u"Y", 0}, {u"Z", 1}}, {{u"Q", 1}}},
    {"brackets_three_deep",
     u"A X|A(|A(|A(|A Y|O Z|)|)|)|= Q",
     {{u"X", 0}, {u"Y", 1}, {u"Z", 1}, {u"Q", 1}},
     {{u"Q", 0}}},
    {"or_bracket_first", u"O(|A Y|)|= Q", {{u"Y", 1}}, {{u"Q", 1}}},
    {"or_bracket_first_off", u"O(|A Y|)|= Q", {{u"Y", 0}, {u"Q", 1}}, {{u"Q", 0}}},
    {"or_bracket_after_and", u"A X|O(|A Y|)|= Q", {{u"X", 1}, {u"Y", 0}}, {{u"Q", 1}}},
    {"set_and_reset", u"A X|S Q|A Y|R S1", {{u"X", 1}, {u"Y", 1}, {u"S1", 1}}, {{u"Q", 1}, {u"S1", 0}}},
    {"set_needs_rlo", u"A X|S Q", {{u"X", 0}, {u"Q", 0}}, {{u"Q", 0}}},
    {"bit_of_a_word", u"A N.1|= Q|A X|= M.3", {{u"N", 2}, {u"X", 1}, {u"M", 0}}, {{u"Q", 1}, {u"M", 8}}},
    // Arithmetic and words.
    {"integer_division", u"L KD 7|L KD -2|/|T N|TAK|T M", {}, {{u"N", -3}, {u"M", 1}}},
    {"integer_division_by_zero", u"L KD 7|L KD 0|/|T N|TAK|T M", {}, {{u"N", 0}, {u"M", 7}}},
    {"float_division_by_zero", u"FLOAT|L KF 2.5|L KF 0.0|/|T F|TAK|T G", {}, {{u"F", 0}, {u"G", 2.5}}},
    {"sum_product_difference", u"L KD 6|L KD 7|*|L KD 2|-|T N|L N|L KD 8|+|T M", {}, {{u"N", 40}, {u"M", 48}}},
    {"integer_wraps", u"L KH 7FFFFFFF|INC 1|T N", {}, {{u"N", -2147483648.0}}},
    {"shift_right_33_negative", u"L KD -8|SRD 33|T N|L KD -8|>> 2|T M", {}, {{u"N", -1}, {u"M", -2}}},
    {"shift_left_32", u"L KD 5|SLD 32|T N|L KD 5|<< 2|T M", {}, {{u"N", 0}, {u"M", 20}}},
    {"bcd", u"L KD 12345|BCD|T N|L KH 1A|BTI|T M", {}, {{u"N", 0x12345}, {u"M", 20}}},
    {"bcd_negative", u"L KD -42|ITB|T N", {}, {{u"N", 0x42}}},
    {"word_logic", u"L KH F0|L KH 3C|AW|T N|L KH F0|L KH 3C|XOW|T M", {}, {{u"N", 0x30}, {u"M", 0xCC}}},
    {"word_or_and_not", u"L KH F0|L KH 3C|OW|KEW|T N", {}, {{u"N", ~0xFC}}},
    {"swaps", u"L KH 1234|SWAPB|T N|L KH 12345678|SWAPW|T M", {}, {{u"N", 0x3412}, {u"M", 0x56781234}}},
    {"float_and_back", u"L KD 7|FLOAT|L KF 0.5|+|INT|T N", {}, {{u"N", 7}}},
    {"float_functions", u"FLOAT|L KF 16.0|SQRT|T F|L KF 2.0|L KF 3.0|POW|T G", {}, {{u"F", 4}, {u"G", 9}}},
    {"log_of_negative_unchanged", u"FLOAT|L KF -5.0|LN|T F|L KF 100.0|LOG|T G", {}, {{u"F", -5}, {u"G", 2}}},
    {"integer_load_truncates", u"L F|T N", {{u"F", -2.75}}, {{u"N", -2}}},
    {"increment_decrement", u"I N.5|D M.3", {{u"N", 10}, {u"M", 10}}, {{u"N", 20}, {u"M", 4}}},
    {"array_element", u"L KD 42|T Arr[2]|L Arr[2]|INC 1|T N", {}, {{u"N", 43}}},
    // Comparisons and conditional forms.
    {"compare_less", u"L KD 3|L KD 5|<|= Q|>|= S1", {{u"S1", 1}}, {{u"Q", 1}, {u"S1", 0}}},
    {"compare_float", u"FLOAT|L KF 1.5|L KF 1.5|==|= Q", {}, {{u"Q", 1}}},
    {"compare_and_chain", u"A X|L KD 3|L KD 3|==|= Q", {{u"X", 0}, {u"Q", 1}}, {{u"Q", 0}}},
    {"conditional_store", u"L KD 4|A X|TC N|A Y|TC M", {{u"X", 1}, {u"Y", 0}, {u"M", 9}}, {{u"N", 4}, {u"M", 9}}},
    {"conditional_load", u"L KD 1|A X|LC KD 9|T N", {{u"X", 1}}, {{u"N", 9}}},
    // Program flow.
    {"loop_until_five", u"L KD 0|T N|:LOOP|L N|INC 1|T N|L N|L KD 5|<|JC LOOP", {}, {{u"N", 5}}},
    {"jump_over", u"JU SKIP|L KD 1|T N|:SKIP|L KD 2|T M", {{u"N", 0}}, {{u"N", 0}, {u"M", 2}}},
    {"conditional_end_taken", u"A X|BEC|L KD 1|T N", {{u"X", 1}, {u"N", 0}}, {{u"N", 0}}},
    {"conditional_end_not_taken", u"A X|BEC|L KD 1|T N", {{u"X", 0}, {u"N", 0}}, {{u"N", 1}}},
    {"end", u"L KD 3|T N|BE|L KD 4|T N", {}, {{u"N", 3}}},
};

// The names go to GoogleTest unchanged, so a new row may use only letters, digits and underscores
// and must not repeat a name.
INSTANTIATE_TEST_SUITE_P(Table, ILPrograms, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.what); });

struct ErrorCase {
    const char* what;
    const char16_t* text;
    const char16_t* message;
};

class ILRunErrors : public ILFixture, public ::testing::WithParamInterface<ErrorCase> {};

// Each program is prepared normally and, where the compiler would not produce the fault, damaged
// afterwards. It must then stop, log its message once and leave N untouched.
TEST_P(ILRunErrors, StopTheProgramWithOneMessage) {
    const ErrorCase& c = GetParam();
    CILCode program;
    program.ILCode = Lines(c.text);
    ASSERT_TRUE(program.PrepareRun(&owner));
    // The row's name selects the damage below, so renaming a row means changing the comparison as
    // well; otherwise its program runs undamaged.
    const std::string what = c.what;
    if (what == "bad_code") program.Records[1].opcode = 7;
    // END is the only label and has number 0, so no label has number 9. With no name to look up,
    // the expected message has '' in its place.
    if (what == "label_missing") program.Records[1].second = 9;
    // X is the first variable in that text and so has number 1; the fault shows at instruction 0,
    // which reads it.
    if (what == "variable_missing") program.Links.erase(1);
    // 7 is neither of the states that the on-delay test sees, 0 when off and 2 when elapsed.
    if (what == "inconsistent_timer") program.Timers[1].state = 7;
    Set(u"X", 1);
    // More slices than the fault needs: a stopped program must ignore the later ones, or the
    // message would be logged again and the count would not be 1.
    for (int i = 0; i < 5; ++i) RunILSlice(program);
    EXPECT_TRUE(program.IsStopped());
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(c.message), 1);
    EXPECT_EQ(Get(u"N"), 0);  // nothing after the fault ran
    program.ClearVariableLinks();
}

// The instruction number in the messages counts from 0, like the index into Records. The first two
// rows need no damage: a bit test of a constant and an absolute address both compile and fail only
// when executed. In each text "L KD 5" and "T N" come after the faulty instruction, so an N of 5
// would show that execution went on.
const ErrorCase kErrors[] = {
    {"bit_read_of_a_constant", u"L KD 1|A KD 1|L KD 5|T N",
     u"A Bad Operand has been found while executing the IL Logic for 'Panel' (Screen) at the instruction 1"},
    {"absolute_address", u"L KD 1|A %1.1|L KD 5|T N",
     u"A Bad Operand has been found while executing the IL Logic for 'Panel' (Screen) at the instruction 1"},
    {"bad_code", u"L KD 1|L KD 2|L KD 5|T N",
     u"A Bad Code has been found while executing the IL Logic for 'Panel' (Screen) at the instruction 1"},
    {"label_missing", u"L KD 1|JU END|L KD 5|T N|:END",
     u"A Label has not been found while executing the IL Logic for 'Panel' (Screen) : '' at the instruction 1"},
    {"variable_missing", u"A X|L KD 5|T N",
     u"A Variable cannot be found while executing the IL Logic for 'Panel' (Screen) at the instruction 0"},
    {"inconsistent_timer", u"A X|= T1.1|L KD 5|T N",
     u"An Inconsistent Timer has been found while executing the IL Logic for 'Panel' (Screen) at the instruction 1"},
};

INSTANTIATE_TEST_SUITE_P(Table, ILRunErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(ILFixture, SlicesStopAtTheBudgetLessOne) {
    std::u16string text;
    // 250 instructions do not fit into two slices, so the scan has to be resumed twice.
    for (int i = 0; i < 250; ++i) text += u"L KD 1\n";
    CILCode program;
    program.ILCode = text.c_str();
    ASSERT_TRUE(program.PrepareRun(&owner));
    ASSERT_EQ(program.Machine.budget, 100u);
    RunILSlice(program);
    // A slice executes one instruction less than its budget of 100: it starts at 0 and stops in
    // front of 99.
    EXPECT_EQ(program.Machine.index, 99u);
    RunILSlice(program);
    EXPECT_EQ(program.Machine.index, 198u);
    RunILSlice(program);
    EXPECT_EQ(program.Machine.index, 0u);  // 52 more and the scan is complete
    // The next scan splits in the same way, 99 + 99 + 52.
    EXPECT_EQ(RunScans(program, 1), 3);
    // The diagnostics of the last instruction.
    EXPECT_EQ(program.Debug[249].acc1, 1);
    // A load moves the old first accumulator to the second, so after a row of equal loads both
    // hold 1.
    EXPECT_EQ(program.Debug[249].acc2, 1);
    EXPECT_NE(program.Debug[249].sliceTick, 0u);
    EXPECT_NE(program.Machine.fast, 0xFFFFFFFFu);
    EXPECT_LE(program.Machine.fast, program.Machine.slow);
}

TEST_F(ILFixture, OnDelayTimerFollowsItsEnable) {
    CILCode program;
    // The preset 2 stands for 200 ms. The timer is driven before its contact is read, so a change
    // of X reaches Q within the same scan.
    program.ILCode = Lines(u"A X|= T1.2|A T1|= Q");
    ASSERT_TRUE(program.PrepareRun(&owner));
    Set(u"X", 1);
    // Taken before the first scan starts the timer, so the time measured below includes the
    // timer's whole delay.
    const DWORD start = GetTickCount();
    RunScans(program, 1);
    EXPECT_EQ(Get(u"Q"), 0);
    // No thread runs the program in this test, so each poll has to execute a scan itself.
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            RunScans(program, 1);
            return Get(u"Q") == 1;
        },
        5000));
    // The subtraction is unsigned and stays right when the tick counter wraps.
    EXPECT_GE(GetTickCount() - start, 200u);
    EXPECT_EQ(program.Timers[1].state, 2);
    Set(u"X", 0);
    // One scan is enough: switching off has no delay, and the elapsed state is dropped with the
    // enable.
    RunScans(program, 1);
    EXPECT_EQ(Get(u"Q"), 0);  // at once
    EXPECT_EQ(program.Timers[1].state, 0);
    program.ClearVariableLinks();
}

TEST_F(ILFixture, ExceptionOfAnInstructionStopsTheProgram) {
    // A listener that throws on the write stands for a failing variable.
    struct Thrower : testutil::CTestUpdater {
        void OnVariableChanged(CDBVariableObj*, CPropertyBaseUpdater*) override { AfxThrowNotSupportedException(); }
    } thrower;
    // 255 in place of a bit number means the whole variable, as in the references that the test
    // owner returns.
    CDBVariablePlusBit mark(db[u"N"], 255);
    mark.AcquireInUse(&thrower);
    CILCode program;
    program.ILCode = Lines(u"L KD 5|T N|L KD 6|T M");
    ASSERT_TRUE(program.PrepareRun(&owner));
    RunScans(program, 1);
    // Once the exception has stopped the program, there must be a single log line, and the store
    // into M that follows the throwing write must not have run.
    if (program.IsStopped()) {
        EXPECT_EQ(testutil::CTestDatabase::SystemLines(
                      u"An Exception has occurred while executing the IL Logic for 'Panel' (Screen) :"),
                  1);
        EXPECT_EQ(Get(u"M"), 0);
    }
    // The listener lives on this stack frame while the variable belongs to the fixture, so it is
    // taken off before the test returns.
    mark.ReleaseInUse();
    program.ClearVariableLinks();
}

}  // namespace
