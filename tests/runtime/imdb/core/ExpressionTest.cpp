// Tests of the expression operators and row predicates on hand-built
// postfix programs over one row of a small table: arithmetic with columns,
// literals and nulls, NOT, comparisons with IS NULL forms, and subselects.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace {

using namespace Imdb;

// A program is a flat array of words. W makes the word for an opcode, and P the word for an
// address, which is either a function to call or the operand cell after a push.
ImdbWord W(int code) { return OpcodeWord(code); }
template <typename T>
ImdbWord P(T* p) {
    return reinterpret_cast<ImdbWord>(p);
}

// The interpreter calls SetRow and Take without arguments, so the row and the result pass through
// globals.
void* g_row = nullptr;
int32_t SetRow() {
    // Makes the test row current for table slot 0. It must run before a column operand is
    // evaluated, so each program that uses columns starts with it.
    CImdbInterpreter::Current()->m_currentRows[0] = g_row;
    return 1;
}

// A copy of the popped cell, text included, so the checks do not depend on interpreter memory
// after the run.
struct Result {
    int32_t type = 0;
    int64_t integer = 0;
    double real = 0;
    std::u16string text;
    int32_t error = 0;
};
Result g_result;
// Placed after an operator in a program, it takes the operator's result off the stack. With
// nothing to pop it leaves g_result as it was, which is why callers clear that first.
int32_t Take() {
    ImdbCell* c = CImdbInterpreter::Current()->PopCell();
    if (c) {
        g_result.type = c->type;
        g_result.integer = c->integer;
        g_result.real = c->real;
        // Text is taken by its length in units, not up to a terminator.
        if (c->type == kCellText && c->text) g_result.text.assign(c->text, size_t(c->length));
    }
    return 1;
}

// Builds the cells of one test: literals and the columns of the table.
class ImdbExpressions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process pool is shared by the suites of one test program, so it is set up only if no
        // other suite has done so.
        if (!ProcessLocalPool().dictionary) LocalPoolInit(ProcessLocalPool());
    }
    void SetUp() override {
        int32_t error = 0;
        m_table = LocalCreateTable(u"EXPR", &error);
        ASSERT_TRUE(m_table);
        // I INT = 5, N INT null, T TEXT "abc", D DOUBLE 7.5, B BOOL false, NT TEXT null
        int32_t kinds[6] = {kKindInteger, kKindInteger, kKindText, kKindDouble, kKindBoolean, kKindText};
        // Count and kinds must be in place before LayoutColumns, and the layout before a row is
        // built from it.
        m_table->columnCount = 6;
        for (int c = 0; c < 6; ++c) m_table->kinds[c] = kinds[c];
        LayoutColumns(m_table);
        int64_t five = 5;
        double d = 7.5;
        // Each entry is data, length and null flag, in column order. The false BOOL has no data
        // but flag 0, which sets it apart from the null columns with flag 1.
        ColumnValue v[6] = {{&five, 8, 0}, {nullptr, 1, 1}, {u"abc", 3, 0},
                            {&d, 8, 0},    {nullptr, 1, 0}, {nullptr, 1, 1}};
        g_row = LocalBuildRow(m_table, false, v, false, &error);
        ASSERT_TRUE(g_row);
    }
    // Frees the name, so the SetUp of the next test can create EXPR again.
    void TearDown() override { LocalDropTableStorage(u"EXPR"); }

    // The cell carries no value, only the table and column number; the value is read from the
    // current row when an operator needs it.
    ImdbCell* Column(int c) {
        auto cell = std::make_unique<ImdbCell>();
        cell->type = kCellColumn;
        cell->column = c;
        cell->table = m_table;
        m_cells.push_back(std::move(cell));
        // Programs embed this raw address. It stays valid while m_cells grows because the vector
        // moves the owning pointers and not the cells.
        return m_cells.back().get();
    }
    ImdbCell* Int(int64_t v) {
        auto cell = std::make_unique<ImdbCell>();
        cell->type = kCellInteger;
        cell->integer = v;
        m_cells.push_back(std::move(cell));
        return m_cells.back().get();
    }
    ImdbCell* Dbl(double v) {
        auto cell = std::make_unique<ImdbCell>();
        cell->type = kCellDouble;
        cell->real = v;
        m_cells.push_back(std::move(cell));
        return m_cells.back().get();
    }
    ImdbCell* Text(const char16_t* s) {
        m_texts.emplace_back(s);
        auto cell = std::make_unique<ImdbCell>();
        cell->type = kCellText;
        // The cell points into the string and does not own it. A list never moves its elements; in
        // a growing vector, short strings kept inside the object would change address.
        cell->text = m_texts.back().data();
        cell->length = int32_t(m_texts.back().size());
        m_cells.push_back(std::move(cell));
        return m_cells.back().get();
    }
    // On the right of an equality, a null cell turns the comparison into a null test: integer 0
    // means IS NULL, 1 means IS NOT NULL.
    ImdbCell* Null(int64_t notNull = 0) {
        auto cell = std::make_unique<ImdbCell>();
        cell->type = kCellNull;
        cell->integer = notNull;
        m_cells.push_back(std::move(cell));
        return m_cells.back().get();
    }
    // The default type runs the subselect again at each evaluation; kCellSubselectKept holds on to
    // its first result.
    ImdbCell* Subselect(std::vector<ImdbWord> program, int32_t type = kCellSubselectRerun) {
        m_programs.push_back(std::move(program));
        // The closing 0 word is added before data() is taken, since adding may reallocate. Later
        // growth of m_programs moves the inner vectors but leaves their buffers in place.
        m_programs.back().push_back(0);
        auto cell = std::make_unique<ImdbCell>();
        cell->type = type;
        // For a subselect cell, the table field holds the start of its program.
        cell->table = m_programs.back().data();
        m_cells.push_back(std::move(cell));
        return m_cells.back().get();
    }

    // Evaluates "left right code" on the row.
    Result Eval(ImdbCell* left, ImdbCell* right, int code) {
        // Postfix order with left pushed first. For 7 / 2 the words are: 0, SetRow, push, cell 7,
        // push, cell 2, divide, Take, stop, 0. A unary operator such as NOT passes null for right
        // and gets one operand.
        std::vector<ImdbWord> program = {0, P(&SetRow), W(kOpPushOperand), P(left)};
        if (right) program.insert(program.end(), {W(kOpPushOperand), P(right)});
        program.insert(program.end(), {W(code), P(&Take), W(kOpStop), 0});
        // Cleared on each call, so a program that never reaches Take shows type 0 and not the
        // previous answer.
        g_result = Result{};
        int32_t error = 0;
        m_in.Execute(program.data(), &error, nullptr, nullptr);
        g_result.error = error;
        return g_result;
    }

    ImdbTable* m_table = nullptr;
    // One interpreter per test. The cases of a table run on it one after another, so state left
    // behind by one evaluation would show up in the next.
    CImdbInterpreter m_in{nullptr};
    std::vector<std::unique_ptr<ImdbCell>> m_cells;
    std::list<std::u16string> m_texts;  // stable addresses
    std::vector<std::vector<ImdbWord>> m_programs;
};

TEST_F(ImdbExpressions, ArithmeticWithColumnsLiteralsAndNulls) {
    struct Case {
        const char* name;
        ImdbCell* left;
        ImdbCell* right;
        int code;
        int32_t type;
        double value;  // integer results compare through their real field
    } cases[] = {
        {"int column + null literal", Column(0), Null(), kOpAdd, kCellDouble, 5.0},
        {"5 + null", Int(5), Null(), kOpAdd, kCellNull, 0},
        {"null column + 2", Column(1), Int(2), kOpAdd, kCellInteger, 2},
        {"null column - 2", Column(1), Int(2), kOpSubtract, kCellNull, 0},
        {"null column + null column", Column(1), Column(1), kOpAdd, kCellNull, 0},
        {"7 / 2", Int(7), Int(2), kOpDivide, kCellInteger, 3},
        {"-7 / 2", Int(-7), Int(2), kOpDivide, kCellInteger, -3},
        {"-7 % 2", Int(-7), Int(2), kOpModulo, kCellInteger, -1},
        {"7.5 % 2", Dbl(7.5), Int(2), kOpModulo, kCellDouble, 1.0},
        {"7 / 0", Int(7), Int(0), kOpDivide, kCellNull, 0},
        {"int column * double column", Column(0), Column(3), kOpMultiply, kCellDouble, 37.5},
        {"int + double", Int(2), Dbl(0.5), kOpAdd, kCellDouble, 2.5},
        {"double - int", Dbl(0.5), Int(2), kOpSubtract, kCellDouble, -1.5},
        {"int column + int column", Column(0), Column(0), kOpAdd, kCellInteger, 10},
    };
    // Nulls depend on where they come from: a null column plus 2 is 2, but minus 2 is null; the
    // INT column plus a null literal is the double 5, yet literal 5 plus null is null. Integer
    // division cuts toward zero (-7 / 2 is -3, remainder -1), and division by zero gives null
    // without an error.
    for (const Case& c : cases) {
        Result r = Eval(c.left, c.right, c.code);
        EXPECT_EQ(r.error, 0) << c.name;
        EXPECT_EQ(r.type, c.type) << c.name;
        // A null result has no number to compare, so its type is the whole check.
        if (c.type == kCellInteger || c.type == kCellDouble) {
            // Exact comparison is fine here, as the expected values have exact binary forms: 5 *
            // 7.5 is 37.5.
            EXPECT_EQ(r.real, c.value) << c.name;
        }
    }
}

TEST_F(ImdbExpressions, TextConcatenation) {
    struct Case {
        const char* name;
        ImdbCell* left;
        ImdbCell* right;
        const char16_t* text;
    } cases[] = {
        {"null + text", Null(), Text(u"abc"), u"abc"},
        {"column + literal", Column(2), Text(u"de"), u"abcde"},
        {"literal + column", Text(u"de"), Column(2), u"deabc"},
        {"null text column + literal", Column(5), Text(u"x"), u"x"},
        {"literal + literal", Text(u"a"), Text(u"b"), u"ab"},
    };
    for (const Case& c : cases) {
        // The add operator also joins text. A null on either side counts as empty, so null plus
        // u"abc" is u"abc", and the operands join in the order they were pushed.
        Result r = Eval(c.left, c.right, kOpAdd);
        EXPECT_EQ(r.type, kCellText) << c.name;
        EXPECT_EQ(r.text, c.text) << c.name;
    }
}

TEST_F(ImdbExpressions, NotAndComparisons) {
    struct Case {
        const char* name;
        ImdbCell* left;
        ImdbCell* right;
        // The outer group of comparison codes lies six after the plain one, so kOpCompareEqual + 6
        // + 1 is the second code of that group, used here as >=.
        int code;
        int64_t result;
    } cases[] = {
        {"NOT false bool column", Column(4), nullptr, kOpNot, 0},
        {"NOT null column", Column(1), nullptr, kOpNot, 1},
        {"NOT 0", Int(0), nullptr, kOpNot, 1},
        {"NOT 0.0", Dbl(0.0), nullptr, kOpNot, 1},
        {"column IS NULL on null", Column(1), Null(0), kOpCompareEqual, 1},
        {"column IS NULL on value", Column(0), Null(0), kOpCompareEqual, 0},
        {"column IS NOT NULL on null", Column(1), Null(1), kOpCompareEqual, 0},
        {"column IS NOT NULL on value", Column(0), Null(1), kOpCompareEqual, 1},
        {"null literal = column", Null(0), Column(1), kOpCompareEqual, 0},
        {"column < null", Column(0), Null(0), kOpCompareLess, 0},
        {"null column = 5", Column(1), Int(5), kOpCompareEqual, 0},
        {"5 = column", Int(5), Column(0), kOpCompareEqual, 1},
        {"4 < column", Int(4), Column(0), kOpCompareLess, 1},
        {"column < 4", Column(0), Int(4), kOpCompareLess, 0},
        {"column >= 5 (outer group)", Column(0), Int(5), kOpCompareEqual + 6 + 1, 1},
        {"text column = abc", Column(2), Text(u"abc"), kOpCompareEqual, 1},
        {"text column = ab", Column(2), Text(u"ab"), kOpCompareEqual, 0},
        {"text column > ab", Column(2), Text(u"ab"), kOpCompareGreater, 1},
        {"text column <> abd", Column(2), Text(u"abd"), kOpCompareNotEqual, 1},
        {"double column > 7", Column(3), Dbl(7), kOpCompareGreater, 1},
        {"column = column", Column(0), Column(0), kOpCompareEqual, 1},
        {"bool column <> true", Column(4), Int(1), kOpCompareNotEqual, 1},
        {"2 <= 2", Int(2), Int(2), kOpCompareLessEqual, 1},
        {"text literal < text literal", Text(u"a"), Text(u"b"), kOpCompareLess, 1},
    };
    // NOT on a column asks whether it is null: the false BOOL gives 0 and the null INT gives 1. On
    // a literal it tests the value, so NOT 0 is 1. A null literal works as a null test only on the
    // right of an equality; on the left, or with <, the answer is 0.
    for (const Case& c : cases) {
        Result r = Eval(c.left, c.right, c.code);
        EXPECT_EQ(r.error, 0) << c.name;
        EXPECT_EQ(r.type, kCellBoolean) << c.name;
        EXPECT_EQ(r.integer, c.result) << c.name;
    }
}

// A subselect program whose result is a computed set of the given values.
std::vector<int64_t> g_subValues;
int g_subRuns = 0;
// Stands in for a select: it leaves a row set of one integer column in m_result, with one record
// per value of g_subValues. With no values the set exists but is empty.
int32_t SubRows() {
    auto* in = CImdbInterpreter::Current();
    // Lets a test count how often the subselect really ran.
    ++g_subRuns;
    in->m_result = NewRowSet();
    in->m_result->computed = 1;
    in->m_result->columnCount = 1;
    in->m_result->typeToken[0] = kCellInteger;
    for (int64_t v : g_subValues) {
        ImdbCell cell{};
        cell.type = kCellInteger;
        cell.integer = v;
        // PackValueList builds the record from m_values, so slot 0 must point to this cell before
        // the call. The cell lives for one round only, so packing has to happen inside the loop.
        in->m_values[0].data = &cell;
        auto* record = static_cast<ImdbTuple*>(in->PackValueList());
        // Inserting after the last record keeps the rows in the order of g_subValues.
        ListInsert(in->m_result->tuples, &record->link, in->m_result->tuples.last);
    }
    return 1;
}

TEST_F(ImdbExpressions, PredicatesAndTextFunctions) {
    struct Case {
        const char* name;
        // A list instead of left and right, because the operators differ in operand count: UPPER
        // takes one, MID three, and IN the tested value followed by its candidates.
        std::vector<ImdbCell*> operands;  // pushed in order
        int code;
        int32_t type;
        int64_t integer;
        const char16_t* text;
    } cases[] = {
        {"IN hit", {Column(0), Int(4), Int(5)}, kOpIn, kCellBoolean, 1, nullptr},
        {"NOT IN hit", {Column(0), Int(4), Int(5)}, kOpNotIn, kCellBoolean, 0, nullptr},
        {"IN on a null column", {Column(1), Int(4)}, kOpIn, kCellBoolean, 0, nullptr},
        {"NOT IN on a null column", {Column(1), Int(4)}, kOpNotIn, kCellBoolean, 0, nullptr},
        {"text IN", {Column(2), Text(u"x"), Text(u"abc")}, kOpIn, kCellBoolean, 1, nullptr},
        {"reversed BETWEEN", {Column(0), Int(10), Int(5)}, kOpBetween, kCellBoolean, 1, nullptr},
        {"NOT BETWEEN", {Column(0), Int(1), Int(4)}, kOpNotBetween, kCellBoolean, 1, nullptr},
        {"BETWEEN on a null column", {Column(1), Int(1), Int(4)}, kOpBetween, kCellBoolean, 0, nullptr},
        {"LIKE", {Column(2), Text(u"a%")}, kOpLike, kCellBoolean, 1, nullptr},
        {"LIKE is case-sensitive", {Column(2), Text(u"A%")}, kOpLike, kCellBoolean, 0, nullptr},
        {"NOT LIKE", {Column(2), Text(u"_b")}, kOpNotLike, kCellBoolean, 1, nullptr},
        {"LIKE on a null column", {Column(5), Text(u"%")}, kOpLike, kCellBoolean, 0, nullptr},
        {"LEFT 2", {Column(2), Int(2)}, kOpLeft, kCellText, 0, u"ab"},
        {"LEFT 10", {Column(2), Int(10)}, kOpLeft, kCellText, 0, u"abc"},
        {"LEFT 0", {Column(2), Int(0)}, kOpLeft, kCellNull, 0, nullptr},
        {"RIGHT 2", {Column(2), Int(2)}, kOpRight, kCellText, 0, u"bc"},
        {"MID 2 1", {Column(2), Int(2), Int(1)}, kOpMid, kCellText, 0, u"b"},
        {"MID 3 10", {Column(2), Int(3), Int(10)}, kOpMid, kCellText, 0, u"c"},
        {"MID 4", {Column(2), Int(4), Int(1)}, kOpMid, kCellNull, 0, nullptr},
        {"MID of null", {Column(5), Int(1), Int(1)}, kOpMid, kCellNull, 0, nullptr},
        {"TO_NUMBER 12.5kg", {Text(u"12.5kg")}, kOpToNumber, kCellDouble, 12, nullptr},
        {"TO_NUMBER kg", {Text(u"kg")}, kOpToNumber, kCellDouble, 0, nullptr},
        {"UPPER", {Column(2)}, kOpUpper, kCellText, 0, u"ABC"},
        {"LTRIM", {Text(u"  x ")}, kOpLtrim, kCellText, 0, u"x "},
        {"RTRIM", {Text(u"  x ")}, kOpRtrim, kCellText, 0, u"  x"},
        {"NCHAR", {Column(2)}, kOpNChar, kCellInteger, 3, nullptr},
        {"CHARINDEX", {Column(2), Text(u"bc")}, kOpCharIndex, kCellInteger, 2, nullptr},
    };
    // Positions count from 1: MID of u"abc" at 2 for 1 is u"b", and CHARINDEX of u"bc" is 2.
    // Lengths past the end are cut, but LEFT 0 and a MID start of 4 give null. BETWEEN accepts its
    // bounds in either order, so 5 lies between 10 and 5. On a null column both IN and NOT IN are
    // false.
    for (const Case& c : cases) {
        std::vector<ImdbWord> program = {0, P(&SetRow)};
        for (ImdbCell* o : c.operands) program.insert(program.end(), {W(kOpPushOperand), P(o)});
        program.insert(program.end(), {W(c.code), P(&Take), W(kOpStop), 0});
        g_result = Result{};
        int32_t error = 0;
        m_in.Execute(program.data(), &error, nullptr, nullptr);
        EXPECT_EQ(error, 0) << c.name;
        EXPECT_EQ(g_result.type, c.type) << c.name;
        if (c.type == kCellBoolean || c.type == kCellInteger || c.type == kCellDouble) {
            // TO_NUMBER returns a double but is checked through the integer field, so 12.5kg is
            // expected as 12.
            EXPECT_EQ(g_result.integer, c.integer) << c.name;
        }
        // A null text in the table means the case yields no text and only its type is checked.
        if (c.text) {
            EXPECT_EQ(g_result.text, c.text) << c.name;
        }
    }
}

TEST_F(ImdbExpressions, ScalarAndQuantifiedSubselects) {
    // One cell serves all cases. It is of the rerun type, so each Execute calls SubRows again and
    // sees the rows of the current case.
    ImdbCell* sub = Subselect({0, P(&SubRows), W(kOpStop)});
    struct Case {
        const char* name;
        std::vector<int64_t> rows;
        int quantifier;  // 0, kOpQuantifierAll or kOpQuantifierAny
        int code;
        int64_t result;
        int32_t error;
    } cases[] = {
        {"column = scalar", {5}, 0, kOpCompareEqual, 1, 0},
        {"column = empty scalar", {}, 0, kOpCompareEqual, 0, 0},
        {"two rows", {5, 6}, 0, kOpCompareEqual, 0, 800},
        {"> ALL of nothing", {}, kOpQuantifierAll, kOpCompareGreater, 0, 0},
        {"> ANY of nothing", {}, kOpQuantifierAny, kOpCompareGreater, 0, 0},
        {"> ALL of 1, 4", {1, 4}, kOpQuantifierAll, kOpCompareGreater, 1, 0},
        {"> ALL of 1, 9", {1, 9}, kOpQuantifierAll, kOpCompareGreater, 0, 0},
        {"= ANY of 9, 5", {9, 5}, kOpQuantifierAny, kOpCompareEqual, 1, 0},
    };
    // Column 0 is 5. Against {1, 4}, > ALL holds; against {1, 9} it fails at 9. Over an empty set
    // both ALL and ANY give 0 here. Without a quantifier the subselect must be scalar: no row
    // compares as false, and two rows end the statement with error 800.
    for (const Case& c : cases) {
        g_subValues = c.rows;
        std::vector<ImdbWord> program = {0, P(&SetRow)};
        // The quantifier word comes before both operands and applies to the comparison that
        // follows them. A 0 in the table leaves it out.
        if (c.quantifier) program.push_back(W(c.quantifier));
        program.insert(program.end(), {W(kOpPushOperand), P(Column(0)), W(kOpPushOperand), P(sub), W(c.code), P(&Take),
                                       W(kOpStop), 0});
        g_result = Result{};
        int32_t error = 0;
        m_in.Execute(program.data(), &error, nullptr, nullptr);
        EXPECT_EQ(error, c.error) << c.name;
        // The error case checks only its code; no result is expected from a statement that
        // stopped.
        if (c.error == 0) {
            EXPECT_EQ(g_result.integer, c.result) << c.name;
        }
    }
}

TEST_F(ImdbExpressions, AValueOnTheLeftOfAQuantifiedComparison) {
    ImdbCell* sub = Subselect({0, P(&SubRows), W(kOpStop)});
    struct Case {
        const char* name;
        int64_t value;
        std::vector<int64_t> rows;
        int quantifier;
        int code;
        int64_t result;
    } cases[] = {
        {"3 < ALL of 4, 9", 3, {4, 9}, kOpQuantifierAll, kOpCompareLess, 1},
        {"5 < ALL of 4, 9", 5, {4, 9}, kOpQuantifierAll, kOpCompareLess, 0},
        {"9 >= ALL of 4, 9", 9, {4, 9}, kOpQuantifierAll, kOpCompareGreaterEqual, 1},
        {"5 = ANY of 9, 5", 5, {9, 5}, kOpQuantifierAny, kOpCompareEqual, 1},
        {"4 <> ANY of 4, 4", 4, {4, 4}, kOpQuantifierAny, kOpCompareNotEqual, 0},
        {"5 < ANY of nothing", 5, {}, kOpQuantifierAny, kOpCompareLess, 0},
    };
    // Checks that the operands are not swapped when the left one is a literal: 3 < ALL of {4, 9}
    // is 1, but 5 fails against 4. 4 <> ANY of {4, 4} is 0, since no row differs from 4.
    for (const Case& c : cases) {
        g_subValues = c.rows;
        std::vector<ImdbWord> program = {0,
                                         P(&SetRow),
                                         W(c.quantifier),
                                         W(kOpPushOperand),
                                         P(Int(c.value)),
                                         W(kOpPushOperand),
                                         P(sub),
                                         W(c.code),
                                         P(&Take),
                                         W(kOpStop),
                                         0};
        g_result = Result{};
        int32_t error = 0;
        m_in.Execute(program.data(), &error, nullptr, nullptr);
        EXPECT_EQ(error, 0) << c.name;
        EXPECT_EQ(g_result.integer, c.result) << c.name;
    }
}

// A comparison that ends early on a null still takes its quantifier: the
// next comparison, plain, meets two rows and fails as a scalar one must.
TEST_F(ImdbExpressions, AQuantifierEndsWithItsComparison) {
    ImdbCell* sub = Subselect({0, P(&SubRows), W(kOpStop)});
    // Two rows are the probe: they are allowed under a quantifier and an error for a plain
    // comparison.
    g_subValues = {5, 6};
    std::vector<ImdbWord> program = {0,
                                     P(&SetRow),
                                     W(kOpQuantifierAll),
                                     W(kOpPushOperand),
                                     P(Null()),
                                     W(kOpPushOperand),
                                     P(sub),
                                     W(kOpCompareGreater),
                                     P(&Take),
                                     W(kOpPushOperand),
                                     P(Column(0)),
                                     W(kOpPushOperand),
                                     P(sub),
                                     W(kOpCompareEqual),
                                     P(&Take),
                                     W(kOpStop),
                                     0};
    int32_t error = 0;
    m_in.Execute(program.data(), &error, nullptr, nullptr);
    // The first comparison has a null on its left and uses up ALL. The second compares 5 with {5,
    // 6} as a scalar and must give 800; had ALL carried over, it would have finished without an
    // error.
    EXPECT_EQ(error, 800);
}

TEST_F(ImdbExpressions, AKeptSubselectRunsOncePerStatement) {
    g_subValues = {5};
    struct Case {
        int32_t type;
        int runs;
    } cases[] = {{kCellSubselectKept, 1}, {kCellSubselectRerun, 3}};
    for (const Case& c : cases) {
        ImdbCell* sub = Subselect({0, P(&SubRows), W(kOpStop)}, c.type);
        // The same segment evaluated three times, as a filter does per row.
        static ImdbWord* s_segment;
        // A member function of a local class cannot see the test's variables, so Run gets all it
        // needs from the current interpreter.
        struct Loop {
            static int32_t Run() {
                auto* in = CImdbInterpreter::Current();
                // While Run executes, m_pc already points to the word after its own, which is the
                // first push of the comparison. That address is kept because running the segment
                // moves m_pc.
                ImdbWord* segment = in->m_pc;
                for (int i = 0; i < 3; ++i)
                    if (!in->RunSubProgram(segment)) return 0;
                return 1;
            }
        };
        // The first stop ends each run of the segment started by Run, and the second ends the
        // whole program.
        std::vector<ImdbWord> program = {0,
                                         P(&SetRow),
                                         P(&Loop::Run),
                                         W(kOpPushOperand),
                                         P(Column(0)),
                                         W(kOpPushOperand),
                                         P(sub),
                                         W(kOpCompareEqual),
                                         W(kOpStop),
                                         W(kOpStop),
                                         0};
        (void)s_segment;
        // Reset before each Execute, so the count covers one statement only.
        g_subRuns = 0;
        int32_t error = 0;
        m_in.Execute(program.data(), &error, nullptr, nullptr);
        EXPECT_EQ(error, 0);
        // Three evaluations in one statement: the kept form runs SubRows once and reuses its row
        // set, the rerun form runs it three times.
        EXPECT_EQ(g_subRuns, c.runs) << c.type;
    }
}

}  // namespace
