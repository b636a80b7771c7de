// Tests of the slot-list and row-set operations on hand-built programs:
// row sets from slot lists, slot-list filters, COUNT, TOP and the stored
// row count.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Imdb;

// Builds small interpreter programs as vectors of words, runs them through
// CImdbInterpreter::Execute and checks the cells, slot lists and row sets that come out. W turns
// an opcode into a word and P does the same for an address, so operands, tables and native step
// functions share one program. The step functions take no arguments: they reach the interpreter
// through Current() and trade data with the tests through globals. SetUp builds a five-row table,
// Bound puts the words that list its rows in front of a test's own words, and Run executes the
// whole.
ImdbWord W(int code) { return OpcodeWord(code); }
template <typename T>
ImdbWord P(T* p) {
    return reinterpret_cast<ImdbWord>(p);
}

// Set anew by each SetUp; ListAllRows and IsEven need it here because a native step gets no
// parameters.
Table* g_table = nullptr;
// Read after Run returns. The COUNT test clears it first, so a program that never reaches Capture
// fails the null check.
ImdbCell* g_captured = nullptr;
uint32_t g_tuples = 0;

// Fills slot 0's row list with every row of the test table.
int32_t ListAllRows() {
    auto* in = CImdbInterpreter::Current();
    // The list takes the table's own row order, on which the 10 to 14 sequence in the row-set test
    // depends.
    for (void* r = FirstRow(g_table); r; r = NextRow(g_table, r)) in->AppendToList(0, r);
    return 1;
}
int32_t Capture() {
    g_captured = CImdbInterpreter::Current()->PopCell();
    return 1;
}
// A result row set of g_tuples row tuples.
int32_t MakeTuples() {
    auto* in = CImdbInterpreter::Current();
    // Puts the set straight into m_result, so Execute hands it out without a table or slot being
    // bound.
    in->m_result = NewRowSet();
    for (uint32_t i = 0; i < g_tuples; ++i) AppendTuple(in, in->m_result, 4);
    return 1;
}

class ImdbControl : public ::testing::Test {
protected:
    // A connection test of the same program may have closed the pool.
    static void SetUpTestSuite() {
        if (!ProcessLocalPool().dictionary) LocalPoolInit(ProcessLocalPool());
    }
    void SetUp() override {
        int32_t error = 0;
        g_table = LocalCreateTable(u"CONTROL", &error);
        ASSERT_TRUE(g_table);
        // Column count and kinds go in before LayoutColumns, which receives nothing but the table;
        // rows are built once the layout exists.
        g_table->columnCount = 2;
        g_table->kinds[0] = kKindInteger;
        g_table->kinds[1] = kKindInteger;
        LayoutColumns(g_table);
        // Column 1 is null in rows 1 and 3.
        for (int64_t i = 0; i < 5; ++i) {
            // Both columns point at the same number: row 2 holds 12 twice, while row 1 holds 11
            // and a null.
            ColumnValue v[2] = {{&m_values[i], 8, 0},
                                (i == 1 || i == 3) ? ColumnValue{nullptr, 1, 1} : ColumnValue{&m_values[i], 8, 0}};
            ASSERT_TRUE(LocalBuildRow(g_table, false, v, false, &error));
        }
        m_column0.type = kCellColumn;
        m_column0.table = g_table;
        // Copied once type and table are set, so the two cells differ only in the column number.
        m_column1 = m_column0;
        m_column1.column = 1;
        m_all.type = kCellAllColumns;
        m_all.table = g_table;
    }
    void TearDown() override { LocalDropTableStorage(u"CONTROL"); }

    // Runs the program; the result row set goes to `set` (freed by the test).
    int32_t Run(std::vector<ImdbWord> program, ImdbRowSet** set = nullptr, int32_t* errorOut = nullptr) {
        // The program comes in by value, so the closing 0 goes into a copy that stays in place
        // while Execute runs.
        program.push_back(0);
        int32_t error = 0;
        ImdbRowSet* result = nullptr;
        int32_t ok = m_in.Execute(program.data(), &error, &result, nullptr);
        if (set)
            *set = result;
        else
            FreeRowList(&m_in, result);
        if (errorOut) *errorOut = error;
        return ok;
    }

    // The words that bind the test table to slot 0 and list its rows.
    std::vector<ImdbWord> Bound(std::vector<ImdbWord> rest) {
        // The order matters: the table is bound before the list is reset, and ListAllRows appends
        // after the reset. No stop word is added, so `rest` has to end the program itself.
        std::vector<ImdbWord> p = {4,
                                   W(kOpPushOperand),
                                   P(g_table),
                                   W(kOpPushOperand),
                                   ImdbWord(-1),
                                   W(kOpFromList),
                                   W(kOpPushOperand),
                                   P(&m_column0),
                                   W(kOpResetSlotList),
                                   P(&ListAllRows)};
        p.insert(p.end(), rest.begin(), rest.end());
        return p;
    }

    int64_t m_values[5] = {10, 11, 12, 13, 14};
    // Programs hold the raw addresses of these cells, so the cells must outlive each Run.
    ImdbCell m_column0{}, m_column1{}, m_all{};
    CImdbInterpreter m_in{nullptr};
};

TEST_F(ImdbControl, CountCountsNonNullColumnsOrAllTuples) {
    // Column 1 is null in two of the five rows, giving 5 - 2 = 3; the all-columns operand counts
    // five tuples whatever the nulls.
    struct Case {
        ImdbCell* operand;
        int64_t count;
    } cases[] = {{&m_column1, 3}, {&m_all, 5}, {&m_column0, 5}};
    for (const Case& c : cases) {
        g_captured = nullptr;
        ASSERT_EQ(Run(Bound({W(kOpPushOperand), P(&m_column0), W(kOpRowSetFromSlotList), W(kOpPushOperand),
                             P(c.operand), W(kOpCount), P(&Capture), W(kOpStop)})),
                  1);
        ASSERT_TRUE(g_captured);
        EXPECT_EQ(g_captured->type, kCellInteger);
        EXPECT_EQ(g_captured->integer, c.count);
    }
}

TEST_F(ImdbControl, RowSetFromSlotListHoldsTheRowsInListOrder) {
    ImdbRowSet* set = nullptr;
    ASSERT_EQ(Run(Bound({W(kOpPushOperand), P(&m_column0), W(kOpRowSetFromSlotList), W(kOpStop)}), &set), 1);
    ASSERT_TRUE(set);
    std::vector<int64_t> seen;
    for (ImdbTuple* t = FirstTuple(set); t; t = NextTuple(t)) seen.push_back(*RowSlot(g_table, TupleRows(t)[0], 0));
    EXPECT_EQ(seen, (std::vector<int64_t>{10, 11, 12, 13, 14}));
    EXPECT_EQ(set->slotTables[0], g_table);
    FreeRowList(&m_in, set);
}

// Keeps the rows whose column 0 is even: the condition pushes a boolean.
int32_t IsEven() {
    auto* in = CImdbInterpreter::Current();
    // The row under test is slot 0's current row; 10, 12 and 14 pass, 11 and 13 do not.
    return in->PushBoolean(*RowSlot(g_table, in->m_currentRows[0], 0) % 2 == 0);
}
int32_t PushFalseCondition() { return CImdbInterpreter::Current()->PushBoolean(false); }
// 99 matches no expected count, so a program that skips NoteList cannot pass by accident.
uint32_t g_listCount = 99;
ImdbTable* g_listOwner = nullptr;
int32_t NoteList() {
    g_listCount = CImdbInterpreter::Current()->m_slotLists[0].count;
    g_listOwner = CImdbInterpreter::Current()->m_slotLists[0].owner;
    return 1;
}

TEST_F(ImdbControl, SlotListFilterKeepsRowsWhoseConditionHolds) {
    struct Case {
        int32_t (*condition)();
        uint32_t kept;
    } cases[] = {{&IsEven, 3}, {&PushFalseCondition, 0}};
    for (const Case& c : cases) {
        g_listCount = 99;
        // The condition and its own stop word follow the filter opcode inline; the program then
        // goes on at NoteList, and the second stop ends it.
        ASSERT_EQ(Run(Bound({W(kOpPushOperand), P(&m_column0), W(kOpFilterSlotList), P(c.condition), W(kOpStop),
                             P(&NoteList), W(kOpStop)})),
                  1);
        EXPECT_EQ(g_listCount, c.kept);
        // The list keeps its owner table even when the filter has removed all the rows.
        EXPECT_EQ(g_listOwner, g_table);
    }
}

TEST_F(ImdbControl, TopCutsTheResultRowSet) {
    struct Case {
        uint32_t tuples;
        bool percent;
        int64_t limit;
        // 50 percent of 7 is 3.5 and keeps 3, so the fraction is cut. A limit of 0 empties the
        // set, and 20 on 5 tuples keeps all 5.
        uint32_t kept;
    } cases[] = {{10, false, 3, 3}, {7, true, 50, 3}, {10, false, 0, 0}, {5, false, 20, 5}};
    for (Case& c : cases) {
        ImdbCell limit{};
        // The cell type selects the meaning of the limit: a double is a percentage, an integer a
        // number of tuples.
        limit.type = c.percent ? kCellDouble : kCellInteger;
        limit.integer = c.limit;
        limit.real = double(c.limit);
        g_tuples = c.tuples;
        ImdbRowSet* set = nullptr;
        ASSERT_EQ(Run({4, P(&MakeTuples), W(kOpPushOperand), P(&limit), W(kOpTop), W(kOpStop)}, &set), 1);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->tuples.count, c.kept) << c.tuples;
        // Walking the chain as well shows that the stored count and the linked tuples were cut
        // alike.
        uint32_t walked = 0;
        for (ImdbTuple* t = FirstTuple(set); t; t = NextTuple(t)) ++walked;
        EXPECT_EQ(walked, c.kept);
        FreeRowList(&m_in, set);
    }
}

TEST_F(ImdbControl, StoredRowCountGoesIntoTheFirstTuple) {
    g_tuples = 4;
    ImdbRowSet* set = nullptr;
    // The operand 1 is a plain number in the program, not an address, and equals the index of the
    // tuple value checked below.
    ASSERT_EQ(Run({4, P(&MakeTuples), W(kOpPushOperand), 1, W(kOpStoreRowCount), W(kOpStop)}, &set), 1);
    ASSERT_TRUE(set);
    EXPECT_EQ(TupleValues(FirstTuple(set))[1], 4);
    FreeRowList(&m_in, set);
}

TEST_F(ImdbControl, NewRowSetTakesTheSlotTables) {
    ImdbRowSet* set = nullptr;
    // The five listed rows do not enter the new set, which takes over only the slot's table.
    ASSERT_EQ(Run(Bound({W(kOpNewRowSet), W(kOpStop)}), &set), 1);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->slotCount, 1);
    EXPECT_EQ(set->slotTables[0], g_table);
    EXPECT_EQ(set->tuples.count, 0u);
    FreeRowList(&m_in, set);
}

}  // namespace
