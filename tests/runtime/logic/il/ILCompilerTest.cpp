// The IL compiler: the error code and line of bad programs, and the records
// that good ones compile to.
#include "platform/platform.h"

#include "ILTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using iltest::ILFixture;

// Checks the IL compiler from both sides without running a program. Each row of a table of bad
// texts goes through the fixture's Compile and must give its exact error code and line and no
// records; the other tests compile good texts and read the opcode, operand kind and value fields
// of the records. Names resolve in the fixture's test database, which is built anew for each test
// and each row. Compile also starts with empty name tables, so the numbering of variables and
// labels begins again with each text.
struct BadProgram {
    const char* what;
    const char16_t* text;
    UINT code;
    UINT line;
};

class ILCompilerErrors : public ILFixture, public ::testing::WithParamInterface<BadProgram> {};

TEST_P(ILCompilerErrors, FailsWithItsCodeAndLine) {
    const BadProgram& c = GetParam();
    // Compile is strict unless told otherwise, so a name that is neither in the database nor local
    // to the owner is an error here.
    const ILCompileOutput out = Compile(c.text);
    EXPECT_TRUE(out.failed);
    // Good lines before the error leave nothing behind either; a caller never gets half a program.
    EXPECT_TRUE(out.records.empty());
    EXPECT_EQ(out.errorCode, c.code);
    EXPECT_EQ(out.errorLine, c.line);
}

// Has to stand before the table, which keeps the pointer from c_str(): objects of one source file
// are initialized in order, and the string is const, so the pointer stays valid.
const std::u16string kLongLabel = u"JU " + std::u16string(128, u'L');

const BadProgram kBadPrograms[] = {
    {"unknown", u"A X\nXYZ Q", 1000, 2},
    {"two instructions on a line", u"L KD 1 T N", 1105, 1},
    {"fourth bracket", u"A(\nA(\nA(\nA(\nA X\n)\n)\n)\n)", 1110, 4},
    {"open bracket at the end", u"A(\nA X\n= Q", 1108, 3},
    {"close without open", u"A X\n)", 1109, 2},
    {"label never defined", u"A X\n\nJU NEXT\n= Q", 1119, 3},
    {"label defined twice", u":LOOP\nA X\n:LOOP", 1028, 3},
    {"label without name", u"JU\n", 1027, 1},
    {"label of 128 characters", kLongLabel.c_str(), 1018, 1},
    {"float constant in integer mode", u"FLOAT\nINT\nL KF 1.5", 1107, 3},
    {"integer constant in float mode", u"FLOAT\nL KD 10", 1106, 2},
    {"constant without digits", u"L KD", 1200, 1},
    {"constant of another type", u"L KX 5", 1201, 1},
    {"timer 999", u"A X\n= T999.1", 1320, 2},
    {"timer preset too long", u"A X\n= T5.100001", 1203, 2},
    {"timer with set", u"A X\nS T5", 1002, 2},
    {"timer for a load", u"L T5", 1002, 1},
    {"timer without preset point", u"A X\n= T5", 1008, 2},
    {"address bit above 7", u"A %10.8", 1009, 1},
    {"address without point", u"A %10", 1008, 1},
    {"address without number", u"A %", 1007, 1},
    {"plain number names a variable", u"A 10.8", 1010, 1},
    {"variable not found", u"A X\nA Nothing\n= Q", 1010, 2},
    {"bit selection without number", u"A X.", 1007, 1},
    {"string variable", u"L Text", 1104, 1},
    {"array without index", u"L Arr", 1104, 1},
    {"array index out of range", u"L Arr[4]", 1419, 1},
    {"array index not a variable", u"L Arr[Nothing]", 1421, 1},
    {"array index an array", u"L Arr[Arr]", 1421, 1},
    {"array index without bracket", u"L Arr[2", 1104, 1},
    {"store into a K word that is no variable", u"T KD1", 1001, 1},
    {"increment without step", u"I N", 1008, 1},
    {"increment without step number", u"I N.", 1007, 1},
    {"operand missing at the end", u"A X\nA", 1007, 2},
    {"shift without count", u"SRD", 1007, 1},
};

// GoogleTest accepts only letters, digits and underscores in a test name, and the names must
// differ, so two rows must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Table, ILCompilerErrors, ::testing::ValuesIn(kBadPrograms), [](const auto& info) {
    const std::string what = info.param.what;
    // Starts as all underscores and then takes over the letters and digits: "timer 999" becomes
    // "timer_999".
    std::string name(what.size(), '_');
    // The cast in the loop matters because isalnum is undefined for negative char values.
    for (size_t i = 0; i < what.size(); ++i)
        if (isalnum(static_cast<unsigned char>(what[i]))) name[i] = what[i];
    return name;
});

TEST_F(ILFixture, LinesBecomeRecordsOneForOne) {
    const ILCompileOutput out = Compile(u"// header\nA X\n\n  O   // alone\nO Y\n= Q\n\n\n");
    ASSERT_FALSE(out.failed);
    // An ASSERT, because the loop below indexes six records.
    ASSERT_EQ(out.records.size(), 6u);  // no records for the blank lines at the end
    // Index i belongs to line i + 1. The comment line and the blank line keep a record with opcode
    // 0, so a record's index still leads back to its source line.
    const uint8_t opcodes[] = {0, ILOP_A, 0, ILOP_OR_ALONE, ILOP_O, ILOP_ASSIGN};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(out.records[i].opcode, opcodes[i]) << "line " << i + 1;
    // Variables are numbered by first appearance; the record says which.
    EXPECT_EQ(out.records[1].kind, IL_OPERAND_VARIABLE);
    // Variable numbers start at 1, unlike label numbers, which start at 0.
    EXPECT_EQ(out.records[1].value, 1u);
    // All ones says that no bit was selected; "A X.12" would put 12 here.
    EXPECT_EQ(out.records[1].second, 0xFFFFFFFFu);
    EXPECT_EQ(out.records[4].value, 2u);
    EXPECT_EQ(out.records[5].value, 3u);
}

TEST_F(ILFixture, OperandsAreEncodedInTheirFields) {
    // The tables are kept here, since Compile drops its own and the test looks up names by number
    // at the end.
    ILNameTable variables, labels;
    ILCompileOutput out;
    // The last argument turns strict mode off; otherwise the unknown name on the last line would
    // fail the whole text.
    ASSERT_TRUE(CompileILText(u"L KD -5\nL KH 1aF\nA X.12\n= T5.30\nA T1200\nI N.3\nDC M.2\nSRD 33\n:LOOP\n"
                              u"JC LOOP\nJU END\n:END\nINC 7\nFLOAT\nL KF -1.25\nL ..\\Up",
                              out, &owner, variables, labels, FALSE));
    const auto& r = out.records;
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(r[0].kind, IL_OPERAND_INTEGER);
    // The field is unsigned, so a negative constant is read back through a signed cast.
    EXPECT_EQ(int32_t(r[0].value), -5);
    EXPECT_EQ(r[1].value, 0x1AFu);
    EXPECT_EQ(r[2].second, 12u);  // not range-checked
    EXPECT_EQ(r[3].kind, IL_OPERAND_TIMER);
    EXPECT_EQ(r[3].value, 5u);
    // The preset is stored multiplied by 100: 30 becomes 3000.
    EXPECT_EQ(r[3].second, 3000u);
    EXPECT_EQ(r[4].value, 1200u);  // reading any timer number compiles
    EXPECT_EQ(r[5].opcode, ILOP_I);
    EXPECT_EQ(r[5].second, 3u);
    EXPECT_EQ(r[6].opcode, ILOP_DC);
    EXPECT_EQ(r[7].opcode, ILOP_SRD);
    EXPECT_EQ(r[7].value, 33u);
    EXPECT_EQ(r[8].opcode, ILOP_LABEL);
    EXPECT_EQ(r[8].value, IL_LABEL_MARK);
    EXPECT_EQ(r[8].second, 0u);
    EXPECT_EQ(r[9].opcode, ILOP_JC);
    EXPECT_EQ(r[9].second, 0u);
    EXPECT_EQ(r[10].second, 1u);  // END: numbered at its first appearance, the jump
    EXPECT_EQ(r[11].second, 1u);
    EXPECT_EQ(r[12].opcode, ILOP_INC);
    EXPECT_EQ(r[12].second, 7u);
    EXPECT_EQ(r[14].kind, IL_OPERAND_FLOAT);
    EXPECT_EQ(r[14].GetDouble(), -1.25);
    // X, N and M took the numbers 1 to 3 in their order in the text, so the unresolved name is
    // number 4.
    EXPECT_EQ(variables.at(4), CString(u"..\\Up"));  // tolerated: not in the database
    EXPECT_EQ(labels.at(0), CString(u"LOOP"));
    EXPECT_EQ(labels.at(1), CString(u"END"));
    for (const ILInstruction& record : r) EXPECT_EQ(record.link, 0u);
}

// Besides case, the table covers synonyms that share an opcode, such as LN and loge, or JU and
// Spa. Only the first record is compared, so the instruction under test is on the first line; a
// second line is there where the text needs a label defined or a bracket closed to compile at all.
TEST_F(ILFixture, KeywordsMatchInAnyCase) {
    struct Case {
        const char16_t* text;
        uint8_t opcode;
    } cases[] = {{u"sqrtc", ILOP_SQRTC}, {u"Spa L\n:L", ILOP_JU}, {u"LN", ILOP_LN},     {u"loge", ILOP_LN},
                 {u"UW", ILOP_AW},       {u"invic", ILOP_KEWC},   {u"tad", ILOP_SWAPW}, {u"BTIC", ILOP_DCBC},
                 {u"><", ILOP_NE},       {u"<=", ILOP_LE},        {u"<< 3", ILOP_SLD},  {u">>C 2", ILOP_SRDC},
                 {u"LC N", ILOP_LC},     {u"tc N", ILOP_TC},      {u"un X", ILOP_AN},   {u"U(\n)", ILOP_AND_OPEN},
                 {u"bec", ILOP_BEC},     {u"/C", ILOP_DIVC},      {u"==", ILOP_EQ},     {u"dtr", ILOP_FLOAT}};
    for (const Case& c : cases) {
        const ILCompileOutput out = Compile(c.text);
        // Must end the test on failure, because a failed compile has no records[0].
        ASSERT_FALSE(out.failed) << CString(c.text).ToUtf8() << " error " << out.errorCode;
        EXPECT_EQ(out.records[0].opcode, c.opcode) << CString(c.text).ToUtf8();
    }
}

TEST_F(ILFixture, ModeFollowsTheTextNotTheJumps) {
    // The constant after INT compiles although the jump reaches it in
    // floating mode.
    EXPECT_FALSE(Compile(u"FLOAT\nJU THERE\nINT\n:THERE\nL KD 1").failed);
    // Each constant fits the mode last named above it; 2.5 under INT would give error 1107 and 3
    // under FLOAT error 1106.
    EXPECT_FALSE(Compile(u"FLOAT\nL KF 2.5\nINT\nL KD 3").failed);
}

TEST_F(ILFixture, ArrayElementsAndLocalVariables) {
    // Arr has four elements, so 3 is the last constant index that compiles. The index in N is
    // known only when the program runs.
    EXPECT_FALSE(Compile(u"L Arr[3]\nL Arr[N]").failed);
    EXPECT_TRUE(Compile(u"A Panel1").failed);
    // The local name is the only thing that changes between the two compiles, so the success comes
    // from the owner's lookup.
    owner.Locals[u"Panel1"] = db[u"Local"];
    EXPECT_FALSE(Compile(u"A Panel1").failed);
}

}  // namespace
