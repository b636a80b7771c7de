// Tests of whole statements as the compiler lays them out, built by hand:
// filters, row sets, projections, DISTINCT, INSERT, UPDATE and DELETE over
// one table, and a cross product of two tables by a WHERE condition.
#include "platform/platform.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Interpreter.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Imdb;

// Opcodes go through OpcodeWord while operands are stored raw, so a program vector can mix both.
// An operand always needs its own kOpPushOperand word in front of it.
ImdbWord W(int code) { return OpcodeWord(code); }
template <typename T>
ImdbWord P(T* p) {
    // The program holds only the bare address. Whatever p points to must outlive the Run that
    // executes the program.
    return reinterpret_cast<ImdbWord>(p);
}

// Fixture that gives each test the same data. T holds (1, b, 0.0), (2, a, 1.5), (3, b, 3.0), (4,
// c, 4.5), (5, a, 6.0) and U holds (2, two), (4, four), (9, nine). The expected rows in all tests
// are worked out from these values, so a change here reaches nearly every test.
class ImdbStatements : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The pool belongs to the process, not to this suite, so it is set up only if nothing has
        // given it a dictionary yet.
        if (!ProcessLocalPool().dictionary) LocalPoolInit(ProcessLocalPool());
    }
    void SetUp() override {
        // T (ID INT unique, NAME TEXT, V DOUBLE)
        m_t = MakeTable(u"STMT_T", {kKindInteger, kKindText, kKindDouble}, {-89, -96, -87});
        // Bit 0 stands for column 0. It is set while the table is still empty, before the first
        // row goes in; a map changed on a filled table needs a rebuild, as in the multi-value
        // index test.
        SetBit(m_t->uniqueMap, 0);
        const char16_t* names[] = {u"b", u"a", u"b", u"c", u"a"};
        for (int64_t i = 0; i < 5; ++i) Insert(m_t, i + 1, names[i], 1.5 * double(i));
        // U (K INT, L TEXT)
        m_u = MakeTable(u"STMT_U", {kKindInteger, kKindText}, {-89, -96});
        Insert2(m_u, 2, u"two");
        Insert2(m_u, 4, u"four");
        Insert2(m_u, 9, u"nine");
    }
    // The pool outlives the test, so the tables are dropped by name before the next SetUp creates
    // the same names again. Tables a test makes for itself are dropped by that test.
    void TearDown() override {
        LocalDropTableStorage(u"STMT_T");
        LocalDropTableStorage(u"STMT_U");
    }

    // kinds and types run in parallel and must have the same length. Columns are named A, B, C by
    // position, whatever names the SQL in the test comments uses; the programs address columns by
    // number only.
    ImdbTable* MakeTable(const char16_t* name, std::vector<int32_t> kinds, std::vector<int32_t> types) {
        int32_t error = 0;
        ImdbTable* t = LocalCreateTable(name, &error);
        t->columnCount = uint32_t(kinds.size());
        for (size_t c = 0; c < kinds.size(); ++c) {
            t->kinds[c] = kinds[c];
            t->declaredType[c] = types[c];
            t->columnNames[c][0] = char16_t(u'A' + c);
        }
        // Laying out comes last, when the column count and all kinds are filled in, and before any
        // row is built.
        LayoutColumns(t);
        return t;
    }
    // Each ColumnValue is a pointer, a length and a null flag. Numbers give their 8 bytes, while
    // text gives its count of char16_t units, not bytes. The helper returns void because
    // ASSERT_TRUE needs that; a failed assert leaves only the helper, not the calling test.
    void Insert(ImdbTable* t, int64_t id, const char16_t* name, double v) {
        ColumnValue values[3] = {{&id, 8, 0}, {name, int32_t(std::char_traits<char16_t>::length(name)), 0}, {&v, 8, 0}};
        int32_t error = 0;
        ASSERT_TRUE(LocalBuildRow(t, false, values, false, &error));
    }
    void Insert2(ImdbTable* t, int64_t k, const char16_t* l) {
        ColumnValue values[2] = {{&k, 8, 0}, {l, int32_t(std::char_traits<char16_t>::length(l)), 0}};
        int32_t error = 0;
        ASSERT_TRUE(LocalBuildRow(t, false, values, false, &error));
    }

    // Cells belong to the fixture and live until the test ends. Each has its own allocation, so
    // the addresses already written into a program stay valid while m_cells grows.
    ImdbCell* Cell(int32_t type) {
        m_cells.push_back(std::make_unique<ImdbCell>());
        m_cells.back()->type = type;
        return m_cells.back().get();
    }
    // slot is the position of the table in the list given to From, so columns of a second table
    // must pass 1. access picks an index path such as kIndexAccessUnique; 0 asks for none.
    ImdbCell* Col(ImdbTable* t, int32_t c, int32_t slot = 0, int32_t access = 0) {
        ImdbCell* cell = Cell(kCellColumn);
        cell->table = t;
        cell->column = c;
        cell->slot = slot;
        cell->indexAccess = access;
        return cell;
    }
    // The same cell serves as a literal, as an INSERT value whose column names its target, and as
    // a 1-based output position in ORDER BY.
    ImdbCell* Int(int64_t v, int32_t column = 0) {
        ImdbCell* cell = Cell(kCellInteger);
        cell->integer = v;
        // Both number fields are filled, since tests compare these literals with INT columns and
        // with the DOUBLE column alike.
        cell->real = double(v);
        cell->column = column;
        return cell;
    }
    ImdbCell* Text(const char16_t* s, int32_t column = 0) {
        // The cell keeps a pointer into this string. m_texts is a list because its elements never
        // move; in a growing vector, short strings stored inside the string object would change
        // address.
        m_texts.emplace_back(s);
        ImdbCell* cell = Cell(kCellText);
        cell->text = m_texts.back().data();
        cell->length = int32_t(m_texts.back().size());
        cell->column = column;
        return cell;
    }

    // Runs the program; returns the result row set (freed by Rows()).
    ImdbRowSet* Run(std::vector<ImdbWord> program, int32_t* errorOut = nullptr) {
        // Two zero words close every program, after whatever stop words the test wrote itself. The
        // vector is taken by value, so the caller's program is left as it was.
        program.push_back(0);
        program.push_back(0);
        int32_t error = 0;
        ImdbRowSet* set = nullptr;
        m_in.Execute(program.data(), &error, &set, nullptr);
        // With errorOut the error goes back to the caller, as in OrderBy, which compares it per
        // case. Without it, any error other than 0 fails the test.
        if (errorOut) *errorOut = error;
        EXPECT_EQ(error, errorOut ? *errorOut : 0);
        return set;
    }

    // The result rows as text: every column through the result readers.
    std::vector<std::string> Rows(ImdbRowSet* set) {
        std::vector<std::string> out;
        // A null set gives no rows, so callers may pass the result of a failed statement straight
        // in.
        if (!set) return out;
        for (ImdbTuple* t = FirstTuple(set); t; t = NextTuple(t)) {
            std::string line;
            for (int32_t i = 0; i < set->columnCount; ++i) {
                if (i) line += "|";
                // The type token of the result column, not of the table column, decides the
                // reader. Calculated columns have no table column to ask.
                int32_t kind = StorageKindOfType(set->typeToken[i]);
                // Null is checked before any reader is called, so a null shows as NULL and not as
                // an empty text or a zero.
                if (ResultIsNull(set, t, i))
                    line += "NULL";
                else if (kind == 4) {
                    int32_t n = 0;
                    // The text comes with its length in char16_t units through n, and the string
                    // is built from that length rather than up to a terminator.
                    const char16_t* s = ResultText(set, t, i, &n);
                    line += plat::ToUtf8(std::u16string(s, size_t(n)));
                } else if (kind == 5)
                    line += std::to_string(ResultDouble(set, t, i)).substr(0, 4);
                else
                    line += std::to_string(ResultInt64(set, t, i));
            }
            out.push_back(line);
        }
        // The set is gone after this call, so each set can be passed to Rows once, and anything
        // else wanted from it must be read before.
        FreeRowList(&m_in, set);
        return out;
    }

    // Starts a program with the FROM list. The first word counts the words that the tables take,
    // four each: push, table, push, slot. Tables are pushed from last to first, so for {T, U} the
    // words are 8, then U with -2, then T with -1, then kOpFromList. Slot i is written as -1 - i,
    // which keeps slot 0 apart from a plain zero.
    std::vector<ImdbWord> From(std::vector<ImdbTable*> tables) {
        std::vector<ImdbWord> p = {4 * tables.size()};
        for (size_t i = tables.size(); i-- > 0;) {
            p.insert(p.end(), {W(kOpPushOperand), P(tables[i]), W(kOpPushOperand), ImdbWord(-1 - intptr_t(i))});
        }
        p.push_back(W(kOpFromList));
        return p;
    }

    ImdbTable* m_t = nullptr;
    ImdbTable* m_u = nullptr;
    // One interpreter runs all programs of a test in turn, so m_rowsAffected has to be read before
    // the next Run.
    CImdbInterpreter m_in{nullptr};
    std::vector<std::unique_ptr<ImdbCell>> m_cells;
    std::list<std::u16string> m_texts;
};

// Takes a by value and appends b, so a shared program start such as a From list can be extended
// without changing it.
std::vector<ImdbWord> Cat(std::vector<ImdbWord> a, const std::vector<ImdbWord>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The two filters narrow the same row list one after the other, which gives the AND: NAME = 'b'
// leaves 1 and 3, then V >= 1 drops 1 (0.0) and keeps 3 (3.0). The projection pushes a 0 to mark
// the end of its list, then the columns from last to first, so ID, pushed last, comes out first.
TEST_F(ImdbStatements, FiltersThenProjection) {
    // SELECT ID, NAME FROM T WHERE NAME = 'b' AND V >= 1
    auto p = Cat(From({m_t}), {W(kOpPushOperand),
                               P(Col(m_t, 1)),
                               W(kOpPushOperand),
                               P(Text(u"b")),
                               W(kOpFilterEqual),
                               W(kOpPushOperand),
                               P(Col(m_t, 2)),
                               W(kOpPushOperand),
                               P(Int(1)),
                               W(kOpFilterGreaterEqual),
                               W(kOpRowSetFromRowLists),
                               W(kOpPushOperand),
                               0,
                               W(kOpPushOperand),
                               P(Col(m_t, 1)),
                               W(kOpPushOperand),
                               P(Col(m_t, 0)),
                               W(kOpProject),
                               W(kOpStop),
                               W(kOpStop)});
    EXPECT_EQ(Rows(Run(p)), (std::vector<std::string>{"3|b"}));
}

TEST_F(ImdbStatements, FilterTable) {
    // Each case holds only the filter words, which are set between the FROM list and a projection
    // of ID. IN pushes a 0 before the column to end its operand list; its values 2, 5, 2 must give
    // row 2 once. The general condition is a segment of its own that ends with kOpStop, and ID % 2
    // = 0 keeps 2 and 4.
    struct Case {
        const char* name;
        std::vector<ImdbWord> filter;
        std::vector<std::string> ids;
    } cases[] = {
        {"unique index hit",
         {W(kOpPushOperand), P(Col(m_t, 0, 0, kIndexAccessUnique)), W(kOpPushOperand), P(Int(4)), W(kOpFilterEqual)},
         {"4"}},
        {"unique index miss",
         {W(kOpPushOperand), P(Col(m_t, 0, 0, kIndexAccessUnique)), W(kOpPushOperand), P(Int(40)), W(kOpFilterEqual)},
         {}},
        {"IN with duplicates through the index",
         {W(kOpPushOperand), 0, W(kOpPushOperand), P(Col(m_t, 0, 0, kIndexAccessUnique)), W(kOpPushOperand), P(Int(2)),
          W(kOpPushOperand), P(Int(5)), W(kOpPushOperand), P(Int(2)), W(kOpFilterIn)},
         {"2", "5"}},
        {"NOT IN",
         {W(kOpPushOperand), 0, W(kOpPushOperand), P(Col(m_t, 1)), W(kOpPushOperand), P(Text(u"a")), W(kOpPushOperand),
          P(Text(u"c")), W(kOpFilterNotIn)},
         {"1", "3"}},
        {"LIKE", {W(kOpPushOperand), P(Col(m_t, 1)), W(kOpPushOperand), P(Text(u"%b%")), W(kOpFilterLike)}, {"1", "3"}},
        {"reversed BETWEEN",
         {W(kOpPushOperand), P(Col(m_t, 0)), W(kOpPushOperand), P(Int(4)), W(kOpPushOperand), P(Int(2)),
          W(kOpFilterBetween)},
         {"2", "3", "4"}},
        {"NOT BETWEEN",
         {W(kOpPushOperand), P(Col(m_t, 0)), W(kOpPushOperand), P(Int(2)), W(kOpPushOperand), P(Int(4)),
          W(kOpFilterNotBetween)},
         {"1", "5"}},
        {"<>",
         {W(kOpPushOperand), P(Col(m_t, 0)), W(kOpPushOperand), P(Int(3)), W(kOpFilterNotEqual)},
         {"1", "2", "4", "5"}},
        {"general condition",
         {W(kOpFilterCondition), W(kOpPushOperand), P(Col(m_t, 0)), W(kOpPushOperand), P(Int(2)), W(kOpModulo),
          W(kOpPushOperand), P(Int(0)), W(kOpCompareEqual), W(kOpStop)},
         {"2", "4"}},
    };
    for (Case& c : cases) {
        auto p = Cat(Cat(From({m_t}), c.filter), {W(kOpRowSetFromRowLists), W(kOpPushOperand), 0, W(kOpPushOperand),
                                                  P(Col(m_t, 0)), W(kOpProject), W(kOpStop), W(kOpStop)});
        // The rows are compared unsorted, so the order of the ids is part of what each case
        // checks, with the index and without it.
        EXPECT_EQ(Rows(Run(p)), c.ids) << c.name;
    }
}

TEST_F(ImdbStatements, CalculatedProjectionAndDistinct) {
    // SELECT DISTINCT NAME FROM T; SELECT ID * 10, NAME + '!' FROM T WHERE ID < 3
    auto distinct = Cat(From({m_t}), {W(kOpRowSetFromRowLists), W(kOpPushOperand), 0, W(kOpPushOperand), P(Col(m_t, 1)),
                                      W(kOpProject), W(kOpDistinct), W(kOpStop), W(kOpStop)});
    auto names = Rows(Run(distinct));
    // Sorted first, because the test does not fix the order in which DISTINCT returns its rows.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));

    // ID < 3 leaves (1, b) and (2, a). The list is pushed from the back: first NAME + '!', then ID
    // * 10, which gives 10|b! and 20|a!.
    auto calc = Cat(From({m_t}), {W(kOpPushOperand), P(Col(m_t, 0)),    W(kOpPushOperand),
                                  P(Int(3)),         W(kOpFilterLess),  W(kOpCalcProject),
                                  W(kOpStop),        W(kOpPushOperand), 0,
                                  W(kOpPushOperand), P(Col(m_t, 1)),    W(kOpPushOperand),
                                  P(Text(u"!")),     W(kOpAdd),         W(kOpPushOperand),
                                  P(Col(m_t, 0)),    W(kOpPushOperand), P(Int(10)),
                                  W(kOpMultiply),    W(kOpStop),        W(kOpStop),
                                  W(kOpStop)});
    // Kept in a variable instead of going straight to Rows, since the column name below must be
    // read before Rows frees the set.
    ImdbRowSet* set = Run(calc);
    ASSERT_TRUE(set);
    // The first column is an expression without a name of its own, so it gets a numbered one.
    EXPECT_EQ(std::u16string(set->columnNames[0]), u"col1");
    EXPECT_EQ(Rows(set), (std::vector<std::string>{"10|b!", "20|a!"}));

    // The calculated form runs its DISTINCT after the stop word that ends the select list, while
    // the plain form above puts kOpDistinct right after kOpProject.
    auto distinctCalc =
        Cat(From({m_t}), {W(kOpCalcProject), W(kOpStop), W(kOpPushOperand), 0, W(kOpPushOperand), P(Col(m_t, 1)),
                          W(kOpStop), W(kOpDistinctCalculated), W(kOpStop), W(kOpStop)});
    auto calcNames = Rows(Run(distinctCalc));
    std::sort(calcNames.begin(), calcNames.end());
    EXPECT_EQ(calcNames, (std::vector<std::string>{"a", "b", "c"}));
}

// The statements build on each other: T goes from 5 rows to 6, keeps 6 through the duplicate and
// the update, and ends with 4. Moving or dropping one step changes the counts expected further
// down.
TEST_F(ImdbStatements, InsertUpdateDelete) {
    // INSERT INTO T VALUES (6, 'z', 9.0): value cells carry their target column.
    ImdbCell* six = Int(6, 0);
    ImdbCell* z = Text(u"z", 1);
    // Filled by hand, as the fixture has no helper for double literals.
    ImdbCell* nine = Cell(kCellDouble);
    nine->real = 9.0;
    nine->column = 2;
    // There is no FROM list, so the word count in front is 0. The values lie above a closing 0 and
    // the target table is pushed last, on top of them.
    Run({0, W(kOpPushOperand), 0, W(kOpPushOperand), P(nine), W(kOpPushOperand), P(z), W(kOpPushOperand), P(six),
         W(kOpPushOperand), P(m_t), W(kOpInsertValues), W(kOpStop)});
    EXPECT_EQ(RowCount(m_t), 6u);
    // A duplicate key fails with 10.
    int32_t error = 10;
    Run({0, W(kOpPushOperand), 0, W(kOpPushOperand), P(Int(6, 0)), W(kOpPushOperand), P(m_t), W(kOpInsertValues),
         W(kOpStop)},
        &error);
    // The refused row must not stay behind in the table.
    EXPECT_EQ(RowCount(m_t), 6u);

    // UPDATE T SET NAME = 'longer name' WHERE NAME = 'a': the rows are rebuilt (longer text).
    auto update =
        Cat(From({m_t}), {W(kOpPushOperand), P(Col(m_t, 1)), W(kOpPushOperand), P(Text(u"a")), W(kOpFilterEqual),
                          W(kOpPushOperand), P(Col(m_t, 1)), W(kOpPushOperand), P(Text(u"longer name")),
                          W(kOpSetColumn), W(kOpUpdateRows), W(kOpStop), W(kOpStop)});
    Run(update);
    // Rows 2 and 5 have the name 'a'. The count belongs to the last statement alone and is not
    // added up over the programs run before.
    EXPECT_EQ(m_in.m_rowsAffected, 2);
    auto names = Cat(From({m_t}), {W(kOpPushOperand), P(Col(m_t, 1)), W(kOpPushOperand), P(Text(u"longer name")),
                                   W(kOpFilterEqual), W(kOpRowSetFromRowLists), W(kOpPushOperand), 0, W(kOpPushOperand),
                                   P(Col(m_t, 0)), W(kOpProject), W(kOpStop), W(kOpStop)});
    // Reading the rows back by the new name shows that the longer text was stored and that the
    // rebuilt rows kept their IDs.
    EXPECT_EQ(Rows(Run(names)), (std::vector<std::string>{"2", "5"}));

    // DELETE FROM T WHERE ID > 4
    Run(Cat(From({m_t}), {W(kOpPushOperand), P(Col(m_t, 0)), W(kOpPushOperand), P(Int(4)), W(kOpFilterGreater),
                          W(kOpPushOperand), P(Col(m_t, 0)), W(kOpDeleteRows), W(kOpStop), W(kOpStop)}));
    // ID > 4 meets row 5 and the inserted row 6, leaving 1 to 4.
    EXPECT_EQ(m_in.m_rowsAffected, 2);
    EXPECT_EQ(RowCount(m_t), 4u);
    ImdbCell five = *Int(5);
    // The lookup goes through the unique index of column 0, so this checks that the index entry
    // went away together with the row.
    EXPECT_EQ(FindUnique(m_t, 0, &five), nullptr);
    // DELETE FROM U
    Run(Cat(From({m_u}), {W(kOpPushOperand), P(Col(m_u, 0)), W(kOpDeleteAll), W(kOpStop), W(kOpStop)}));
    EXPECT_EQ(m_in.m_rowsAffected, 3);
    EXPECT_EQ(RowCount(m_u), 0u);
}

// U is second in the FROM list, so its columns carry slot 1. Of the 15 pairs only the IDs 2 and 4
// find an equal K; 9 in U and 1, 3, 5 in T find none.
TEST_F(ImdbStatements, TwoTablesByACondition) {
    // SELECT T.ID, U.L FROM T, U WHERE T.ID = U.K
    auto p = Cat(From({m_t, m_u}),
                 {W(kOpRowSetByCondition), W(kOpPushOperand), P(Col(m_t, 0, 0)), W(kOpPushOperand), P(Col(m_u, 0, 1)),
                  W(kOpCompareEqual), W(kOpStop), W(kOpPushOperand), 0, W(kOpPushOperand), P(Col(m_u, 1, 1)),
                  W(kOpPushOperand), P(Col(m_t, 0, 0)), W(kOpProject), W(kOpStop), W(kOpStop)});
    EXPECT_EQ(Rows(Run(p)), (std::vector<std::string>{"2|two", "4|four"}));
    // Without a condition the second slot is joined in as a cross product.
    auto cross = Cat(From({m_t, m_u}), {W(kOpPushOperand), P(Col(m_t, 0)), W(kOpPushOperand), P(Int(1)),
                                        W(kOpFilterEqual), W(kOpRowSetFromRowLists), W(kOpPushOperand), 0,
                                        W(kOpPushOperand), P(Col(m_u, 0, 1)), W(kOpProject), W(kOpStop), W(kOpStop)});
    // The filter leaves one row of T, and that row is paired with all three rows of U, which no
    // filter has touched.
    EXPECT_EQ(Rows(Run(cross)), (std::vector<std::string>{"2", "4", "9"}));
}

TEST_F(ImdbStatements, OrderBy) {
    // With a second 'c' each name occurs twice, so the second sort key decides the order within
    // every name.
    Insert(m_t, 6, u"c", 0);
    // Sorting works on the finished projection: the select list ends with its own stop word, then
    // a 0 closes the key list, then the keys follow. NAME is pushed last and is therefore output
    // column 1, with ID as column 2.
    auto select = [&](std::vector<ImdbWord> keys) {
        auto p = Cat(From({m_t}), {W(kOpRowSetFromRowLists), W(kOpPushOperand), 0, W(kOpPushOperand), P(Col(m_t, 0)),
                                   W(kOpPushOperand), P(Col(m_t, 1)), W(kOpProject), W(kOpStop), W(kOpPushOperand), 0});
        p = Cat(p, keys);
        return Cat(p, {W(kOpOrderBy), W(kOpStop), W(kOpStop)});
    };
    // The value 2 in joinHints marks a key as ascending; a cell left at 0 sorts descending. The
    // cell is changed in place, so a key must not share its cell with another use.
    auto asc = [&](ImdbCell* c) {
        c->joinHints = 2;
        return c;
    };
    struct Case {
        const char* name;
        std::vector<ImdbWord> keys;  // first key on top: pushed last
        std::vector<std::string> rows;
        int32_t error;
    } cases[] = {
        {"NAME, ID DESC",
         {W(kOpPushOperand), P(Col(m_t, 0)), W(kOpPushOperand), P(asc(Col(m_t, 1)))},
         {"a|5", "a|2", "b|3", "b|1", "c|6", "c|4"},
         0},
        {"1 DESC, 2",
         {W(kOpPushOperand), P(asc(Int(2))), W(kOpPushOperand), P(Int(1))},
         {"c|4", "c|6", "b|1", "b|3", "a|2", "a|5"},
         0},
        {"position 3", {W(kOpPushOperand), P(Int(3))}, {}, 187},
        {"position 0", {W(kOpPushOperand), P(Int(0))}, {}, 187},
    };
    for (Case& c : cases) {
        int32_t error = c.error;
        ImdbRowSet* set = Run(select(c.keys), &error);
        EXPECT_EQ(error, c.error) << c.name;
        // Rows also runs for the error cases, so that a set that came back in spite of the error
        // is freed. The rows themselves count only when no error is expected.
        auto rows = Rows(set);
        if (c.error == 0) {
            EXPECT_EQ(rows, c.rows) << c.name;
        }
    }
}

TEST_F(ImdbStatements, OrderByPutsNullsLast) {
    int64_t id = 7;
    double v = 1;
    // The third field of the second value is the null flag, so NAME is null for row 7 and the
    // pointer may be null too.
    ColumnValue values[3] = {{&id, 8, 0}, {nullptr, 1, 1}, {&v, 8, 0}};
    int32_t error = 0;
    ASSERT_TRUE(LocalBuildRow(m_t, false, values, false, &error));
    for (bool ascending : {true, false}) {
        ImdbCell* key = Col(m_t, 1);
        key->joinHints = ascending ? 2 : 0;
        auto p = Cat(From({m_t}), {W(kOpRowSetFromRowLists), W(kOpPushOperand), 0, W(kOpPushOperand), P(Col(m_t, 1)),
                                   W(kOpProject), W(kOpStop), W(kOpPushOperand), 0, W(kOpPushOperand), P(key),
                                   W(kOpOrderBy), W(kOpStop), W(kOpStop)});
        auto rows = Rows(Run(p));
        ASSERT_EQ(rows.size(), 6u);
        // Null stays last in both directions; turning the order round swaps only 'a' and 'c' at
        // the front.
        EXPECT_EQ(rows.back(), "NULL") << ascending;
        EXPECT_EQ(rows.front(), ascending ? "a" : "c");
    }
}

TEST_F(ImdbStatements, GroupByWithAggregatesAndHaving) {
    // This cell is the operand of COUNT(*): it names the table and no column.
    ImdbCell* all = Cell(kCellAllColumns);
    all->table = m_t;
    ImdbCell* first = Int(1);
    first->joinHints = 2;  // ascending
    // The HAVING words go between the group opcode and the select list and bring their own stop
    // word. An empty list picks kOpGroupBy, which has no such segment. The select list is pushed
    // from SUM(ID * 2) back to NAME, each aggregate opcode following its operand.
    auto grouped = [&](std::vector<ImdbWord> having) {
        // SELECT NAME, COUNT(*), SUM(V), AVG(ID), MIN(ID), MAX(V), SUM(ID * 2) FROM T GROUP BY NAME ... ORDER BY 1
        std::vector<ImdbWord> p = Cat(From({m_t}), {W(kOpPushOperand), 0, W(kOpPushOperand), P(Col(m_t, 1)),
                                                    W(having.empty() ? kOpGroupBy : kOpGroupByHaving)});
        p = Cat(p, having);
        return Cat(p, {W(kOpCalcProject), W(kOpStop),        W(kOpPushOperand), 0,
                       W(kOpPushOperand), P(Col(m_t, 0)),    W(kOpPushOperand), P(Int(2)),
                       W(kOpMultiply),    W(kOpSum),         W(kOpPushOperand), P(Col(m_t, 2)),
                       W(kOpMax),         W(kOpPushOperand), P(Col(m_t, 0)),    W(kOpMin),
                       W(kOpPushOperand), P(Col(m_t, 0)),    W(kOpAvg),         W(kOpPushOperand),
                       P(Col(m_t, 2)),    W(kOpSum),         W(kOpPushOperand), P(all),
                       W(kOpCount),       W(kOpPushOperand), P(Col(m_t, 1)),    W(kOpStop),
                       W(kOpStop),        W(kOpStop),        W(kOpPushOperand), 0,
                       W(kOpPushOperand), P(first),          W(kOpOrderBy),     W(kOpStop)});
    };
    // Group a holds rows 2 and 5: V sums to 1.5 + 6.0 = 7.50, ID averages 3.50, and SUM(ID * 2) is
    // 4 + 10 = 14. SUM and AVG come back as doubles even over INT, MIN(ID) stays an integer, and
    // Rows cuts doubles to four characters, hence 14.0 beside 8.00.
    EXPECT_EQ(Rows(Run(grouped({}))),
              (std::vector<std::string>{"a|2|7.50|3.50|2|6.00|14.0", "b|2|3.00|2.00|1|3.00|8.00",
                                        "c|1|4.50|4.00|4|4.50|8.00"}));
    // HAVING COUNT(*) > 1
    EXPECT_EQ(Rows(Run(grouped({W(kOpPushOperand), P(all), W(kOpCount), W(kOpPushOperand), P(Int(1)),
                                W(kOpCompareGreater), W(kOpStop)}))),
              (std::vector<std::string>{"a|2|7.50|3.50|2|6.00|14.0", "b|2|3.00|2.00|1|3.00|8.00"}));
}

TEST_F(ImdbStatements, AggregatesOverAWholeSetAndAnEmptyOne) {
    // SELECT MIN(ID), MAX(ID), AVG(V) FROM T [WHERE ID > 99]
    for (bool empty : {false, true}) {
        std::vector<ImdbWord> p = From({m_t});
        // No ID is above 99, so the filter leaves an empty row list for the aggregates.
        if (empty) p = Cat(p, {W(kOpPushOperand), P(Col(m_t, 0)), W(kOpPushOperand), P(Int(99)), W(kOpFilterGreater)});
        p = Cat(p, {W(kOpCalcProject), W(kOpStop), W(kOpPushOperand), 0, W(kOpPushOperand), P(Col(m_t, 2)), W(kOpAvg),
                    W(kOpPushOperand), P(Col(m_t, 0)), W(kOpMax), W(kOpPushOperand), P(Col(m_t, 0)), W(kOpMin),
                    W(kOpStop), W(kOpStop), W(kOpStop)});
        auto rows = Rows(Run(p));
        if (empty) {
            // The one row of an aggregate list over no rows: MIN and MAX are
            // null, AVG is 0.
            EXPECT_EQ(rows, (std::vector<std::string>{"NULL|NULL|0.00"}));
        } else {
            // Without GROUP BY the whole set forms one group; the V values add up to 15.0 over 5
            // rows, an average of 3.00.
            EXPECT_EQ(rows, (std::vector<std::string>{"1|5|3.00"}));
        }
    }
}

TEST_F(ImdbStatements, EquiJoinsInnerAndOuter) {
    // SELECT T.ID, U.L FROM T, U WHERE T.ID = U.K, as the join list and as
    // the single join on two columns, with and without keeping the left rows.
    struct Case {
        const char* name;
        bool list;
        uint32_t flags;
        // Written in sorted order, since the result is sorted before the comparison. Digits sort
        // before letters, so NULL|nine comes last.
        std::vector<std::string> rows;
    } cases[] = {
        {"join list", true, 0, {"2|two", "4|four"}},
        {"single join", false, 0, {"2|two", "4|four"}},
        {"keep left rows", false, kJoinKeepLeft, {"1|NULL", "2|two", "3|NULL", "4|four", "5|NULL"}},
        {"keep right rows", false, kJoinKeepRight, {"2|two", "4|four", "NULL|nine"}},
    };
    for (const Case& c : cases) {
        ImdbCell* left = Col(m_t, 0, 0);
        ImdbCell* right = Col(m_u, 0, 1);
        // The outer join flags sit on the right-hand cell, in the single join as well as in the
        // list form, where they are 0.
        right->joinFlags = c.flags;
        std::vector<ImdbWord> join =
            c.list ? std::vector<ImdbWord>{W(kOpJoinList),
                                           W(kOpStop),
                                           W(kOpPushOperand),
                                           P(left),
                                           W(kOpPushOperand),
                                           P(right),
                                           W(kOpCompareEqual),
                                           W(kOpStop),
                                           0}
                   : std::vector<ImdbWord>{W(kOpPushOperand), P(left), W(kOpPushOperand), P(right), W(kOpJoinOnColumn)};
        // Takes off the zero that ends the list form, so that kOpEnsureRowSet follows directly on
        // the stop word that closes the join list.
        if (c.list) join.pop_back();
        auto p = Cat(Cat(From({m_t, m_u}), join),
                     {W(kOpEnsureRowSet), W(kOpPushOperand), 0, W(kOpPushOperand), P(Col(m_u, 1, 1)), W(kOpPushOperand),
                      P(Col(m_t, 0, 0)), W(kOpProject), W(kOpStop), W(kOpStop)});
        auto rows = Rows(Run(p));
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

// The two tables hold their key columns in opposite order, so a join that paired columns by
// position would compare INT with TEXT.
TEST_F(ImdbStatements, JoinOnSeveralColumnsReadsTheKeyLists) {
    // P (A INT, B TEXT) and Q (C TEXT, D INT): P.A = Q.D AND P.B = Q.C; the
    // key lists hold column + 1 per byte, first key lowest.
    ImdbTable* p = MakeTable(u"STMT_P", {kKindInteger, kKindText}, {-89, -96});
    ImdbTable* q = MakeTable(u"STMT_Q", {kKindText, kKindInteger}, {-96, -89});
    // Builds the row in the column order of its table: the integer first for P, the text first for
    // Q.
    auto add = [](ImdbTable* t, bool intFirst, int64_t i, const char16_t* s) {
        ColumnValue text{s, int32_t(std::char_traits<char16_t>::length(s)), 0}, number{&i, 8, 0};
        ColumnValue v[2] = {intFirst ? number : text, intFirst ? text : number};
        int32_t error = 0;
        ASSERT_TRUE(LocalBuildRow(t, false, v, false, &error));
    };
    add(p, true, 1, u"x");
    // This row agrees with Q in the integer key only, 2 with 2, but 'y' differs from 'x'. It would
    // turn up in the result if the join read just the first key.
    add(p, true, 2, u"y");
    add(p, true, 3, u"x");
    add(q, false, 1, u"x");
    add(q, false, 2, u"x");
    add(q, false, 3, u"x");
    ImdbCell* left = Col(p, 0, 0);
    // Column 0 is written as 1 and column 1 as 2, giving 0x0201 here and 0x0102 on the right. Byte
    // by byte this pairs A with D and B with C.
    left->integer = 1 | (2 << 8);  // A, then B
    ImdbCell* right = Col(q, 1, 1);
    right->integer = 2 | (1 << 8);  // D, then C
    // The flag says that the integer fields of the two cells are to be read as key lists.
    right->joinHints = kJoinHintMultiColumn;
    auto prog = Cat(Cat(From({p, q}), {W(kOpJoinList), W(kOpStop), W(kOpPushOperand), P(left), W(kOpPushOperand),
                                       P(right), W(kOpCompareEqual), W(kOpStop)}),
                    {W(kOpEnsureRowSet), W(kOpPushOperand), 0, W(kOpPushOperand), P(Col(q, 0, 1)), W(kOpPushOperand),
                     P(Col(p, 0, 0)), W(kOpProject), W(kOpStop), W(kOpStop)});
    auto rows = Rows(Run(prog));
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"1|x", "3|x"}));
    // TearDown drops only the two tables of the fixture, so these have to go here.
    LocalDropTableStorage(u"STMT_P");
    LocalDropTableStorage(u"STMT_Q");
}

TEST_F(ImdbStatements, GroupByThroughAMultiValueIndexComesInKeyOrder) {
    // T already has its rows when NAME gets its multi-value index, so the indexes are dropped and
    // built again from the stored rows before the index is used.
    SetBit(m_t->multiMap, 1);
    LocalDropIndexes(m_t);
    ReindexTable(nullptr, m_t);
    ImdbCell* all = Cell(kCellAllColumns);
    all->table = m_t;
    // The index forms take just the one key column, with no closing 0 in front of it as the plain
    // GROUP BY has.
    auto grouped = [&](int code, std::vector<ImdbWord> having) {
        // SELECT NAME, COUNT(*) FROM T GROUP BY NAME [HAVING COUNT(*) > 1]
        auto p = Cat(From({m_t}), {W(kOpPushOperand), P(Col(m_t, 1)), W(code)});
        p = Cat(p, having);
        return Cat(p, {W(kOpCalcProject), W(kOpStop), W(kOpPushOperand), 0, W(kOpPushOperand), P(all), W(kOpCount),
                       W(kOpPushOperand), P(Col(m_t, 1)), W(kOpStop), W(kOpStop), W(kOpStop)});
    };
    // Compared without sorting and with no ORDER BY: the rows went in as b, a, b, c, a, so the
    // order a, b, c can only come from the index.
    EXPECT_EQ(Rows(Run(grouped(kOpGroupByIndex, {}))), (std::vector<std::string>{"a|2", "b|2", "c|1"}));
    EXPECT_EQ(Rows(Run(grouped(kOpGroupByIndexHaving, {W(kOpPushOperand), P(all), W(kOpCount), W(kOpPushOperand),
                                                       P(Int(1)), W(kOpCompareGreater), W(kOpStop)}))),
              (std::vector<std::string>{"a|2", "b|2"}));
    // An empty table gives no group and the program goes on after the segment.
    ClearTable(m_t, false);
    // Unlike aggregates without GROUP BY, which give one row even over no rows, a grouped select
    // over an empty table gives none.
    EXPECT_EQ(Rows(Run(grouped(kOpGroupByIndex, {}))), (std::vector<std::string>{}));
}

TEST_F(ImdbStatements, NearFilterFindsValuesByTheirBeginning) {
    ImdbTable* n = MakeTable(u"STMT_N", {kKindText}, {-96});
    // The index map is set before the rows go in, as for T in the fixture.
    SetBit(n->uniqueMap, 0);
    // 'pu' is shorter than the searched 'pump' and is only a beginning of it. The checks below
    // leave open whether the filter returns it.
    for (const char16_t* s : {u"pump1", u"pump2", u"pumpkin", u"valve", u"pu"}) {
        ColumnValue v{s, int32_t(std::char_traits<char16_t>::length(s)), 0};
        int32_t error = 0;
        ASSERT_TRUE(LocalBuildRow(n, false, &v, false, &error));
    }
    auto p = Cat(From({n}), {W(kOpPushOperand), P(Col(n, 0)), W(kOpPushOperand), P(Text(u"pump")), W(kOpFilterNear),
                             W(kOpRowSetFromRowLists), W(kOpPushOperand), 0, W(kOpPushOperand), P(Col(n, 0)),
                             W(kOpProject), W(kOpStop), W(kOpStop)});
    auto rows = Rows(Run(p));
    // Sorting only makes the order steady; the checks look up single values and do not compare the
    // whole list.
    std::sort(rows.begin(), rows.end());
    // Every value that begins with the text; callers test the others.
    for (const char* want : {"pump1", "pump2", "pumpkin"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), want), rows.end()) << want;
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "valve"), rows.end());
    LocalDropTableStorage(u"STMT_N");
}

}  // namespace
