// Tests of the interpreter machine on hand-built programs: phases, nested
// runs, segments, temporary cells, the growable lists and the logic words.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"
#include "runtime/imdb/core/XmlSeam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns an operation code into the word a program holds for it; the code itself is not what goes
// into the program.
ImdbWord W(int code) { return Imdb::OpcodeWord(code); }
// Puts an address into a program word: a function to be called, such as Mark, or the operand that
// follows a push word. The word carries no type, so the program's order alone tells which of the
// two it is.
template <typename T>
ImdbWord P(T* p) {
    return reinterpret_cast<ImdbWord>(p);
}

// Operations of the tests themselves, called through program words as the
// table's entry points are.
int g_marks = 0;
// Operations take no arguments, so they reach the machine through Current() and leave what they
// saw in globals. Returning 1 lets the run go on to the next word.
int32_t Mark() {
    ++g_marks;
    return 1;
}
int32_t FailWith42() { return CImdbInterpreter::Current()->Fail(42); }

CImdbInterpreter* g_seenInNested = nullptr;
CImdbInterpreter* g_afterNested = nullptr;
int32_t g_nestedError = 0;
// Runs a second machine from inside an operation of the first. The nested failure must stay in the
// nested run, so this returns 1 and the outer program goes on to NoteCurrent.
int32_t RunNested() {
    CImdbInterpreter* outer = CImdbInterpreter::Current();
    CImdbInterpreter nested(nullptr);
    // FailWith42 ends this run before the closing 0 is reached; the failure lands in the nested
    // machine because that one is current while it executes.
    static ImdbWord program[] = {0, P(&FailWith42), 0};
    int32_t error = 0;
    nested.Execute(program, &error, nullptr, nullptr);
    g_nestedError = error;
    // Read while the nested object still exists, so it shows that the end of Execute, not the
    // destructor, puts the outer machine back.
    g_afterNested = CImdbInterpreter::Current();
    (void)outer;
    return 1;
}
int32_t NoteCurrent() {
    g_seenInNested = CImdbInterpreter::Current();
    return 1;
}

struct RunResult {
    int32_t ok;
    int32_t error;
};

// Runs a program whose first word is its header and adds a closing 0, so that a program without a
// stop word ends in error 18 instead of reading past the vector.
RunResult Execute(CImdbInterpreter& in, std::vector<ImdbWord> program) {
    program.push_back(0);
    // Both outputs start with values no run here should leave, -1 and the address 1, so the checks
    // show that Execute writes them itself.
    int32_t error = -1;
    ImdbRowSet* set = reinterpret_cast<ImdbRowSet*>(1);
    int32_t ok = in.Execute(program.data(), &error, &set, nullptr);
    EXPECT_EQ(set, nullptr);
    return {ok, error};
}

TEST(ImdbInterpreter, PhasesRunOnlyWhenThePushWordFollows) {
    CImdbInterpreter in(nullptr);
    ImdbWord mark = P(&Mark);
    ImdbCell cell{};
    struct Case {
        const char* name;
        std::vector<ImdbWord> program;
        int marks;
        int32_t ok, error;
    } cases[] = {
        {"one phase", {0, mark, W(kOpStop)}, 1, 1, 0},
        {"second phase after push", {0, mark, W(kOpStop), W(kOpPushOperand), P(&cell), mark, W(kOpStop)}, 2, 1, 0},
        {"no second phase after another word", {0, mark, W(kOpStop), mark, W(kOpStop)}, 1, 1, 0},
        {"never a third phase",
         {0, mark, W(kOpStop), W(kOpPushOperand), P(&cell), W(kOpStop), W(kOpPushOperand), P(&cell), mark, W(kOpStop)},
         1,
         1,
         0},
        {"an error stops before the second phase",
         {0, P(&FailWith42), W(kOpPushOperand), P(&cell), mark, W(kOpStop)},
         0,
         0,
         42},
        {"running off the end is an error", {0, mark}, 1, 0, 18},
    };
    // One machine serves all the cases, so a run must also start cleanly after a failed one: the
    // case after error 42 has to report its own 18.
    for (const Case& c : cases) {
        g_marks = 0;
        RunResult r = Execute(in, c.program);
        EXPECT_EQ(g_marks, c.marks) << c.name;
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
    }
    EXPECT_EQ(CImdbInterpreter::Current(), nullptr);
}

TEST(ImdbInterpreter, NestedRunRestoresTheCurrentInterpreterAlsoAfterFailure) {
    CImdbInterpreter in(nullptr);
    RunResult r = Execute(in, {0, P(&RunNested), P(&NoteCurrent), W(kOpStop)});
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(g_nestedError, 42);
    EXPECT_EQ(g_afterNested, &in);
    EXPECT_EQ(g_seenInNested, &in);
}

// A pop from the empty stack must not take the depth below zero, or the 7 pushed next would land
// in the wrong place. The zero it gives also ends a list of operands, as in the FROM list test
// below.
TEST(ImdbInterpreter, EmptyStackPopsNullAndStaysEmpty) {
    CImdbInterpreter in(nullptr);
    EXPECT_EQ(in.Pop(), 0u);
    EXPECT_EQ(in.StackDepth(), 0);
    in.Push(7);
    EXPECT_EQ(in.Pop(), 7u);
    EXPECT_EQ(in.Pop(), 0u);
    EXPECT_EQ(in.StackDepth(), 0);
}

// The type defaults to boolean even for values such as 2 or 5, which the logic words must then
// judge by the number.
ImdbCell Int(int64_t v, int32_t type = kCellBoolean) {
    ImdbCell c{};
    c.type = type;
    c.integer = v;
    return c;
}

// The top cell of the stack when the capture word ran.
ImdbCell* g_captured = nullptr;
// Keeps a pointer to the cell, not a copy, so it may be read only while the interpreter that ran
// this still exists.
int32_t Capture() {
    g_captured = CImdbInterpreter::Current()->PopCell();
    return 1;
}

// Runs push left, push right, the code, capture; the result cell stays
// readable after the run, since the clean-up frees only text buffers.
int64_t Logic(int code, int64_t left, int64_t right) {
    CImdbInterpreter in(nullptr);
    ImdbCell l = Int(left), r = Int(right);
    g_captured = nullptr;
    RunResult run =
        Execute(in, {0, W(kOpPushOperand), P(&l), W(kOpPushOperand), P(&r), W(code), P(&Capture), W(kOpStop)});
    EXPECT_EQ(run.error, 0);
    // No case expects -1, so a run that never reached the capture cannot pass for a result.
    if (!g_captured) return -1;
    EXPECT_EQ(g_captured->type, kCellBoolean);
    return g_captured->integer;
}

// Unlike in C, a nonzero number is not enough: 2 AND 1 gives 0, and 0 OR 5 gives 0.
TEST(ImdbInterpreter, AndOrCountOnlyExactlyOneAsTrue) {
    struct Case {
        int code;
        int64_t left, right, result;
    } cases[] = {
        {kOpAnd, 1, 1, 1}, {kOpAnd, 1, 0, 0}, {kOpAnd, 2, 1, 0}, {kOpAnd, 0, 0, 0},
        {kOpOr, 0, 5, 0},  {kOpOr, 0, 1, 1},  {kOpOr, 1, 0, 1},  {kOpOr, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Logic(c.code, c.left, c.right), c.result) << c.code << " " << c.left << " " << c.right;
}

int g_cellIndexAtSegmentStart = -1;
// Takes a cell and records its place in the machine's cell array, which tells how many cells were
// in use when the segment began.
int32_t NoteCellIndex() {
    g_cellIndexAtSegmentStart = 0;
    ImdbCell* c = CImdbInterpreter::Current()->TakeCell();
    g_cellIndexAtSegmentStart = static_cast<int>(c - CImdbInterpreter::Current()->m_cells);
    return 1;
}
int32_t RunSegmentTwice() {
    auto* in = CImdbInterpreter::Current();
    // While an operation runs, the counter already stands on the word after it, here
    // NoteCellIndex. It is saved because each run of the segment moves the counter on.
    ImdbWord* segment = in->m_pc;
    for (int i = 0; i < 2; ++i) {
        in->PushBoolean(true);  // takes a cell before the segment
        // With the cell of PushBoolean still counted, the segment's first cell would have index 1
        // or more; index 0 shows the fresh start.
        if (!in->RunSubProgram(segment)) return 0;
        EXPECT_EQ(g_cellIndexAtSegmentStart, 0);
    }
    return 1;  // the counter stands after the segment's stop word
}

TEST(ImdbInterpreter, SubProgramStartsTheCellsAfreshAndLeavesTheCounterAfterItsStop) {
    CImdbInterpreter in(nullptr);
    g_marks = 0;
    // The first stop word ends the segment, not the program. The counter then stands on Mark,
    // which runs once as part of the main program; left on the stop word, the run would end with
    // no mark.
    RunResult r = Execute(in, {0, P(&RunSegmentTwice), P(&NoteCellIndex), W(kOpStop), P(&Mark), W(kOpStop)});
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(g_marks, 1);
}

int g_probeslots = -1;
int32_t g_probealias1 = 0;
ImdbTable* g_probetable0 = nullptr;
// Copies the slot data during the run. Each case overwrites the copies, so the alias and table
// checks after the loop speak of the last case.
int32_t ProbeSlots() {
    g_probeslots = CImdbInterpreter::Current()->m_slotCount;
    g_probealias1 = CImdbInterpreter::Current()->m_slotAliases[1];
    g_probetable0 = CImdbInterpreter::Current()->m_slotTables[0];
    return 1;
}

// The pairs come off the stack in reverse: alias 1 with t0 fills slot 0, then alias -1 with t1
// fills slot 1. The second program pushes no closing zero, since the emptied stack pops as 0.
TEST(ImdbInterpreter, FromListReadsAliasAndTablePairsUntilZero) {
    CImdbInterpreter in(nullptr);
    int t0 = 0, t1 = 0;
    // The first word holds 4 per slot of the program's tuples.
    struct Case {
        std::vector<ImdbWord> program;
        int slots;
    } cases[] = {
        {{0, W(kOpPushOperand), 0, W(kOpFromList), W(kOpStop)}, 0},
        {{8, W(kOpPushOperand), P(&t1), W(kOpPushOperand), ImdbWord(-1), W(kOpPushOperand), P(&t0), W(kOpPushOperand),
          1, W(kOpFromList), W(kOpStop)},
         2},
    };
    for (Case& c : cases) {
        // The probe goes in front of the last word, the stop, so that it runs after the FROM list
        // has been read.
        c.program.insert(c.program.end() - 1, P(&ProbeSlots));
        RunResult r = Execute(in, c.program);
        EXPECT_EQ(r.ok, 1);
        EXPECT_EQ(g_probeslots, c.slots);
    }
    EXPECT_EQ(g_probealias1, -1);
    EXPECT_EQ(g_probetable0, reinterpret_cast<ImdbTable*>(&t0));
    // More slots than the tuples hold would write past every tuple.
    RunResult r = Execute(in, {4, W(kOpPushOperand), P(&t1), W(kOpPushOperand), ImdbWord(-1), W(kOpPushOperand), P(&t0),
                               W(kOpPushOperand), 1, W(kOpFromList), W(kOpStop)});
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, 18);
}

// 64 values fit in the inline words; the 65th moves them to a heap block of 128, and the earlier
// values must come along. A further 100 make 165, which needs 256.
TEST(ImdbInterpreter, LevelArraysMoveToTheHeapAtThe65thValueAndBack) {
    CImdbInterpreter in(nullptr);
    for (ImdbWord v = 0; v < 65; ++v) in.AppendLevelValue(1, v * 3);
    const ImdbLevelArray& a = in.m_levelArrays[1];
    EXPECT_EQ(a.count, 65u);
    EXPECT_EQ(a.capacity, 128u);
    EXPECT_NE(a.words, a.inlineWords);
    for (ImdbWord v = 0; v < 65; ++v) EXPECT_EQ(a.words[v], v * 3);
    for (ImdbWord v = 0; v < 100; ++v) in.AppendLevelValue(1, v);
    EXPECT_EQ(a.capacity, 256u);
    in.ResetLevelArrays();
    EXPECT_EQ(a.words, a.inlineWords);
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.capacity, 64u);
}

// The count after the increment is returned, so the first use of an entry gives 1. Index 300 grows
// the table to 512, and entry 511, the last of the new space, gives 1 only if it was zeroed.
TEST(ImdbInterpreter, CountersGrowByDoublingWithZeroedEntries) {
    CImdbInterpreter in(nullptr);
    EXPECT_EQ(Imdb::IncrementCounter(&in, 3, 300), 1);
    EXPECT_EQ(in.m_counters[3].capacity, 512u);
    EXPECT_EQ(Imdb::IncrementCounter(&in, 3, 300), 2);
    EXPECT_EQ(Imdb::IncrementCounter(&in, 3, 511), 1);
    EXPECT_EQ(Imdb::IncrementCounter(&in, 3, 0), 1);
    EXPECT_EQ(Imdb::IncrementCounter(&in, 256, 0), 0);  // no such table
}

// The list keeps the row addresses themselves, in the order added; the 130th passes 128 and
// doubles the capacity to 256.
TEST(ImdbInterpreter, SlotRowListsDouble) {
    CImdbInterpreter in(nullptr);
    int rows[130];
    for (int& r : rows) in.AppendToList(5, &r);
    EXPECT_EQ(in.m_slotLists[5].count, 130u);
    EXPECT_EQ(in.m_slotLists[5].capacity, 256u);
    EXPECT_EQ(in.m_slotLists[5].rows[129], &rows[129]);
}

TEST(ImdbInterpreter, TextCellsReuseTheirBufferOnlyForTheSameLength) {
    CImdbInterpreter in(nullptr);
    ImdbCell* c = in.TakeCell();
    ASSERT_TRUE(in.SetCellText(c, u"abc", 3));
    char16_t* first = c->text;
    ASSERT_TRUE(in.SetCellText(c, u"xyz", 3));
    // The old address is compared only while the length stays 3; after the change to 5 the buffer
    // may be another one, so just length and text are checked.
    EXPECT_EQ(c->text, first);
    EXPECT_EQ(std::u16string(c->text), u"xyz");
    ASSERT_TRUE(in.SetCellText(c, u"hello", 5));
    EXPECT_EQ(c->length, 5);
    EXPECT_EQ(std::u16string(c->text), u"hello");
}

TEST(ImdbInterpreter, CodesWithoutABodyStopTheRunWithAnError) {
    CImdbInterpreter in(nullptr);
    EXPECT_EQ(Execute(in, {0, W(kOpLtrim), W(kOpStop)}).error, 513);  // no argument
    // Without the XML library (another test of this program may have
    // registered it), its codes stop the run.
    const ImdbXmlLibrary* library = Imdb::XmlLibrary();
    // The registration is shared by the whole process, so the former library is put back below.
    // The check between is an EXPECT, which does not leave the test on failure and skip that step.
    Imdb::RegisterXmlLibrary(nullptr);
    EXPECT_EQ(Execute(in, {0, W(135), W(kOpStop)}).error, 17);
    Imdb::RegisterXmlLibrary(library);
}

}  // namespace
