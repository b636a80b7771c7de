// Tests of the engine interface: Open and Close, the catalog rows of table
// definitions, table locks between connections, the cursor and the typed
// getters over table rows and computed values, DeleteCurrentRow, the
// compiler seam, and a second process that opens the same database.
#include "platform/platform.h"

#include "tests/common/SpawnSelf.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Catalog.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/CompilerSeam.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/Interpreter.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/SharedMemory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace Imdb;

// Drives the engine through connection handles, with hand-built word programs in most tests and
// SQL text in a few. The fixture opens a database under a mapping name of its own, MakeTable and
// AddRow fill a table, and SelectAll builds a program that reads it through g_table, which must be
// set first. ExecProgram leaves a result that FetchNextRow and the getters walk and CloseCursor
// releases. The last test starts this program again as a child, which ChildMode diverts to
// RunChild before any test runs.
ImdbWord W(int code) { return OpcodeWord(code); }
// T may be a function type as well, so the addresses of operations such as ListRows go into a
// program the same way as data pointers.
template <typename T>
ImdbWord P(T* p) {
    return reinterpret_cast<ImdbWord>(p);
}

// The process id keeps simultaneous runs apart and the tag keeps tests apart. A child process has
// another id, so it must be handed the finished name rather than build it.
std::string MappingFor(const std::string& tag) { return "ImdbConn-" + std::to_string(getpid()) + "-" + tag; }

// The test table T (A INT, B VARCHAR(10), C DOUBLE, D BOOL), local or shared.
Table* MakeTable(CImdbConnection* c, bool shared, const char16_t* name = u"T") {
    int32_t error = 0;
    Table* t = CreateTable(c, shared, name, 0, &error);
    if (!t) return nullptr;
    t->flags |= kTableSql;
    // The order fixes the column numbers: A to D are 0 to 3 in AddRow and the row functions, but 1
    // to 4 in the cursor's getters.
    AddColumn(t, u"A", kTypeInt, 0);
    AddColumn(t, u"B", kTypeVarChar, 10);
    AddColumn(t, u"C", kTypeDouble, 0);
    AddColumn(t, u"D", kTypeBool, 0);
    // Comes after the columns, since the catalog rows describe them: the catalog test expects a
    // column count of 4 and one row for each column.
    AddTableToSystemCatalog(c, t);
    return t;
}

void* AddRow(CImdbConnection* c, Table* t, int64_t a, const char16_t* b, double d, bool flag) {
    // The integer and the double are passed by address, while the boolean travels as the pointer
    // value itself, 1 for true. Text carries its length in UTF-16 units, so u"seven" has 5, and a
    // null b sets the third field to 1.
    ColumnValue v[4] = {{&a, 8, 0},
                        b ? ColumnValue{b, int32_t(std::char_traits<char16_t>::length(b)), 0}
                          : ColumnValue{nullptr, 1, 1},
                        {&d, 8, 0},
                        {reinterpret_cast<const void*>(uintptr_t(flag)), 1, 0}};
    int32_t error = 0;
    // The error code stays here; callers can only test the returned row pointer.
    return BuildRow(c, t, v, &error);
}

// Operations of the hand-built programs.
Table* g_table = nullptr;
int32_t ListRows() {
    // Operations take no arguments, so the running interpreter comes from Current and the table
    // from the global g_table.
    auto* in = CImdbInterpreter::Current();
    for (void* r = FirstRow(g_table); r; r = NextRow(g_table, r)) in->AppendToList(0, r);
    return 1;
}
// Describes the result set as the projection of every column of slot 0.
int32_t DescribeColumns() {
    auto* in = CImdbInterpreter::Current();
    // Fills a result set that must already exist, which is why SelectAll places this after
    // kOpRowSetFromSlotList.
    ImdbRowSet* s = in->m_result;
    s->columnCount = int32_t(g_table->columnCount);
    for (uint32_t c = 0; c < g_table->columnCount; ++c) {
        s->sourceSlot[c] = 0;
        s->sourceColumn[c] = int32_t(c);
        s->valueOffset[c] = int32_t(g_table->slotOffset[c]);
        s->typeToken[c] = g_table->declaredType[c];
    }
    return 1;
}
// Global because ComputedRow has no parameters; a test fills the cells before it runs the program.
ImdbCell g_values[4];
// A computed result set of one record: integer, double, text, null.
int32_t ComputedRow() {
    auto* in = CImdbInterpreter::Current();
    in->m_result = NewRowSet();
    in->m_result->computed = 1;
    in->m_result->columnCount = 4;
    for (int i = 0; i < 4; ++i) {
        // The interpreter's value list points at the global cells rather than at copies, and the
        // column types are read from the same cells.
        in->m_values[i].data = &g_values[i];
        in->m_result->typeToken[i] = g_values[i].type;
    }
    // Has to follow the loop, since it packs the values that the loop has just put in the list.
    auto* record = static_cast<ImdbTuple*>(in->PackValueList());
    ListInsert(in->m_result->tuples, &record->link, nullptr);
    return 1;
}

class ImdbConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The name must be set before Open, which uses it for the shared mapping. The test's name
        // in it keeps one test from meeting another's tables.
        SetSharedMappingName(plat::FromUtf8(MappingFor(info->name())).c_str());
        m_db = std::make_unique<CImdbHandle>();
        ASSERT_TRUE(m_db->Get());
        // 8 << 20 is 8388608 bytes, well above the smallest accepted size of 1048576. RunChild
        // asks for the same size.
        m_db->Get()->m_sharedSize = 8 << 20;
        ASSERT_EQ(m_db->Get()->Open(nullptr), 1) << m_db->Get()->m_lastError;
        // Only the type is fixed here; SelectAll fills in the table, which does not exist yet.
        m_column0.type = kCellColumn;
    }
    void TearDown() override {
        // The second connection goes first, while the database is still open; then the first is
        // closed and released. The null checks cover a SetUp that stopped early.
        m_other.reset();
        if (m_db && m_db->Get()) m_db->Get()->Close();
        m_db.reset();
    }
    CImdbConnection* Db() { return m_db->Get(); }

    // SELECT * FROM g_table by hand: bind, list, row set, describe.
    std::vector<ImdbWord> SelectAll() {
        // The program holds the addresses of g_table's present table and of m_column0, while
        // ListRows and DescribeColumns read g_table when they run. After g_table changes, a new
        // program is needed, and none may outlive the fixture.
        m_column0.table = g_table;
        return {4,
                W(kOpPushOperand),
                P(g_table),
                W(kOpPushOperand),
                ImdbWord(-1),
                W(kOpFromList),
                P(&ListRows),
                W(kOpPushOperand),
                P(&m_column0),
                W(kOpRowSetFromSlotList),
                P(&DescribeColumns),
                W(kOpStop),
                0};
    }

    // m_other stays empty unless a test needs a second connection.
    std::unique_ptr<CImdbHandle> m_db, m_other;
    ImdbCell m_column0{};
};

TEST_F(ImdbConnectionTest, OpenTwiceFailsAndSmallSharedSizesAreRefused) {
    CImdbHandle second;
    // The fixture's connection already holds the database open, so a second Open in the same
    // process is refused.
    EXPECT_EQ(second->Open(nullptr), 0);
    EXPECT_EQ(second->m_lastError, kErrDatabaseAlreadyOpen);
    EXPECT_TRUE(DatabaseOpen());
    Db()->Close();
    EXPECT_FALSE(DatabaseOpen());

    // One byte below the limit of 1048576, which is accepted further down.
    second->m_sharedSize = 1048575;
    EXPECT_EQ(second->Open(nullptr), 0);
    EXPECT_EQ(second->m_lastError, kErrSharedReserveTooSmall);
    EXPECT_FALSE(LockEngine());  // no mutex is left behind
    second->m_sharedSize = 1048576;
    EXPECT_EQ(second->Open(nullptr), 1);
    second->Close();
    // Opens the fixture's database again, so that TearDown finds the state SetUp made.
    ASSERT_EQ(Db()->Open(nullptr), 1);
}

TEST_F(ImdbConnectionTest, StatementsNeedAnOpenDatabaseAndACompiler) {
    EXPECT_EQ(Db()->ExecSql(u"SELECT * FROM T"), 0);
    EXPECT_EQ(Db()->m_lastError, 17);  // no compiler registered in this program
    Db()->Close();
    CImdbHandle late;
    // No compiler is registered here either, so this error shows that the open database is checked
    // before the compiler.
    EXPECT_EQ(late->ExecSql(u"SELECT 1"), 0);
    EXPECT_EQ(late->m_lastError, kErrDatabaseNotOpen);
    ASSERT_EQ(Db()->Open(nullptr), 1);
}

TEST_F(ImdbConnectionTest, CatalogDescribesCreatedRenamedAndDroppedTables) {
    Table* t = MakeTable(Db(), false);
    ASSERT_TRUE(t);
    // The two lookups use different letter case, as names are matched without regard to it.
    Table* info = FindTable(Db(), u"qsys_table_info", 0);
    Table* columns = FindTable(Db(), u"QSYS_COLUMN_INFO", 0);
    ASSERT_TRUE(info && columns);
    // Reads the names in row order. The text is built from pointer and length, so it does not
    // depend on a terminator in the row.
    auto tableRows = [&] {
        std::vector<std::u16string> names;
        for (void* r = FirstRow(info); r; r = NextRow(info, r))
            names.emplace_back(static_cast<const char16_t*>(RowData(info, r, 1)), RowDataLength(info, r, 1));
        return names;
    };
    // The catalog's own tables are not listed, so T is the only entry.
    EXPECT_EQ(tableRows(), (std::vector<std::u16string>{u"T"}));
    void* row = FirstRow(info);
    EXPECT_EQ(*RowSlot(info, row, 0), TableId(t));
    EXPECT_EQ(*RowSlot(info, row, 2), 4);
    EXPECT_FALSE(RowBoolean(row, 3));
    EXPECT_FALSE(RowBoolean(row, 4));
    // Column 5 holds the id of the process that made this local table.
    EXPECT_EQ(*RowSlot(info, row, 5), int64_t(getpid()));
    struct Expected {
        const char16_t* name;
        int64_t type, size;
    } expected[] = {{u"A", 3, 0}, {u"B", 5, 10}, {u"C", 4, 0}, {u"D", 1, 0}};
    size_t i = 0;
    for (void* r = FirstRow(columns); r; r = NextRow(columns, r), ++i) {
        // Stops the test before a surplus row could index past the four expected entries; the
        // count after the loop catches missing ones.
        ASSERT_LT(i, 4u);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(RowData(columns, r, 2)), RowDataLength(columns, r, 2)),
                  expected[i].name);
        EXPECT_EQ(*RowSlot(columns, r, 3), expected[i].type);
        EXPECT_EQ(*RowSlot(columns, r, 4), expected[i].size);
        // The column ids lie 130 apart: A is at the table's id + 4508, B at + 4638 and D at +
        // 4898.
        EXPECT_EQ(*RowSlot(columns, r, 1), TableId(t) + 4508 + 130 * int64_t(i));
    }
    EXPECT_EQ(i, 4u);

    int32_t error = 0;
    MakeTable(Db(), true, u"S");
    // A local table cannot take the name of a shared one: 108, and T keeps its name for the next
    // rename.
    EXPECT_EQ(RenameTable(Db(), u"t", 0, u"S", 0, &error), 0);
    EXPECT_EQ(error, 108);
    EXPECT_EQ(RenameTable(Db(), u"t", 0, u"Renamed", 0, &error), 1);
    // The same Table pointer is found under the new name, so a rename leaves the table itself in
    // place.
    EXPECT_EQ(FindTable(Db(), u"RENAMED", 0), t);
    EXPECT_EQ(FindTable(Db(), u"T", 0), nullptr);
    // T was entered before S but is now listed after it: a renamed table's entry moves to the end.
    EXPECT_EQ(tableRows(), (std::vector<std::u16string>{u"S", u"Renamed"}));

    // Stands in for an open cursor. While readers is not 0 the drop fails with 95 and the table
    // stays, so the count is put back before the next attempt.
    t->readers = 1;
    EXPECT_EQ(ExecDropTable(Db(), u"renamed", 0, &error), 0);
    EXPECT_EQ(error, 95);
    t->readers = 0;
    EXPECT_EQ(ExecDropTable(Db(), u"renamed", 0, &error), 1);
    // The first drop has removed the table, so the same name now gives 127.
    EXPECT_EQ(ExecDropTable(Db(), u"renamed", 0, &error), 0);
    EXPECT_EQ(error, 127);
    EXPECT_EQ(tableRows(), (std::vector<std::u16string>{u"S"}));
    // The two tables had eight column rows together; the drop must take the four of the renamed
    // one with it.
    size_t left = 0;
    for (void* r = FirstRow(columns); r; r = NextRow(columns, r)) ++left;
    EXPECT_EQ(left, 4u);  // only S's columns

    EXPECT_EQ(DropAllSharedTables(Db(), &error), 1);
    EXPECT_EQ(tableRows(), (std::vector<std::u16string>{}));
    EXPECT_EQ(FindTable(Db(), u"S", 0), nullptr);
}

TEST_F(ImdbConnectionTest, LocalTablesHideSharedOnesAndCloseForgetsLocalCatalogRows) {
    Table* shared = MakeTable(Db(), true, u"SHAREDNAME");
    ASSERT_TRUE(shared);
    int32_t error = 0;
    // The name is taken by a shared table, and the different letter case does not help.
    EXPECT_EQ(CreateTable(Db(), false, u"sharedname", 0, &error), nullptr);
    EXPECT_EQ(error, 108);
    ASSERT_TRUE(MakeTable(Db(), false, u"LOCALONE"));
    Table* info = FindTable(Db(), u"QSYS_TABLE_INFO", 0);
    uint32_t before = RowCount(info);
    EXPECT_EQ(before, 2u);
    // Called directly instead of through Close, so that info can still be read. The row of
    // LOCALONE goes and that of SHAREDNAME stays.
    RemoveLocalCatalogEntries(Db());
    EXPECT_EQ(RowCount(info), 1u);
}

TEST_F(ImdbConnectionTest, CursorAndGettersReadTableRows) {
    g_table = MakeTable(Db(), false);
    ASSERT_TRUE(g_table);
    AddRow(Db(), g_table, 7, u"seven", 7.5, true);
    AddRow(Db(), g_table, -3, nullptr, 0.25, false);
    auto program = SelectAll();
    // A null table list names no tables to lock, so this test covers the cursor without the locks.
    ASSERT_EQ(Db()->ExecProgram(program.data(), nullptr, false), 1) << Db()->m_lastError;
    EXPECT_EQ(Db()->GetColumnCount(), 4);
    EXPECT_EQ(Db()->GetColumnType(1), kPublicInteger);
    EXPECT_EQ(Db()->GetColumnType(2), kPublicText);
    EXPECT_EQ(Db()->GetColumnType(3), kPublicDouble);
    EXPECT_EQ(Db()->GetColumnType(4), kPublicBoolean);
    // Column 0 is out of range as well, yet the error is 32: the missing row is checked before the
    // column. With a row fetched, the same call gives 33.
    EXPECT_EQ(Db()->GetColumnInt(0), 0);
    EXPECT_EQ(Db()->m_lastError, 32);  // no row yet
    ASSERT_EQ(Db()->FetchNextRow(), 1);
    EXPECT_EQ(Db()->GetColumnInt(0), 0);
    EXPECT_EQ(Db()->m_lastError, 33);
    EXPECT_EQ(Db()->GetColumnInt64(1), 7);
    int32_t length = 0;
    EXPECT_EQ(std::u16string(Db()->GetColumnString(2, &length)), u"seven");
    EXPECT_EQ(length, 5);
    EXPECT_EQ(Db()->GetColumnDouble(3), 7.5);
    EXPECT_EQ(Db()->GetColumnDouble(1), 7.0);  // an integer column converts
    EXPECT_EQ(Db()->GetColumnBool(4), 1);
    ASSERT_EQ(Db()->FetchNextRow(), 1);
    EXPECT_EQ(Db()->GetColumnInt(1), -3);
    EXPECT_EQ(Db()->IsColumnNull(2), 1);
    // For a null column GetColumnString still returns an empty text that can be read, whereas
    // GetColumnData returns a null pointer.
    EXPECT_EQ(std::u16string(Db()->GetColumnString(2)), u"");
    EXPECT_EQ(Db()->GetColumnData(2), nullptr);
    EXPECT_EQ(Db()->GetColumnBool(4), 0);
    EXPECT_EQ(Db()->FetchNextRow(), 0);
    ASSERT_EQ(Db()->FetchNextRow(), 1);  // round again from the first row
    EXPECT_EQ(Db()->GetColumnInt(1), 7);
    EXPECT_EQ(Db()->CloseCursor(), 1);
    // -1 tells that there is no result, which differs from a result without columns.
    EXPECT_EQ(Db()->GetColumnCount(), -1);
    EXPECT_EQ(g_table->readers, 0u);
}

TEST_F(ImdbConnectionTest, GettersConvertComputedValues) {
    // The cells are global, so each is cleared before it is filled again.
    g_values[0] = {};
    g_values[0].type = kCellInteger;
    g_values[0].integer = 42;
    g_values[1] = {};
    g_values[1].type = kCellDouble;
    g_values[1].real = 2.75;
    // Static because the global g_values still points at this text after the test ends.
    static std::u16string text = u"computed";
    g_values[2] = {};
    g_values[2].type = kCellText;
    g_values[2].text = text.data();
    g_values[2].length = int32_t(text.size());
    g_values[3] = {};
    g_values[3].type = kCellNull;
    std::vector<ImdbWord> program = {0, P(&ComputedRow), W(kOpStop), 0};
    ASSERT_EQ(Db()->ExecProgram(program.data(), nullptr, false), 1);
    ASSERT_EQ(Db()->FetchNextRow(), 1);
    struct Case {
        int32_t column;
        int64_t asInt;
        double asDouble;
        int32_t asBool, isNull;
        const char16_t* asText;
    } cases[] = {
        {1, 42, 42.0, 1, 0, u""}, {2, 2, 2.75, 1, 0, u""}, {3, 0, 0.0, 0, 0, u"computed"}, {4, 0, 0.0, 0, 1, u""}};
    // The getters convert between numbers only: 2.75 is cut to 2 as an integer, and any non-zero
    // number is true. Text does not turn into a number, numbers read as empty text, and null reads
    // as zero, false or empty text.
    for (const Case& c : cases) {
        EXPECT_EQ(Db()->GetColumnInt64(c.column), c.asInt) << c.column;
        EXPECT_EQ(Db()->GetColumnDouble(c.column), c.asDouble) << c.column;
        EXPECT_EQ(Db()->GetColumnBool(c.column), c.asBool) << c.column;
        EXPECT_EQ(Db()->IsColumnNull(c.column), c.isNull) << c.column;
        EXPECT_EQ(std::u16string(Db()->GetColumnString(c.column)), c.asText) << c.column;
    }
    EXPECT_EQ(Db()->GetColumnType(1), kPublicInteger);
    EXPECT_EQ(Db()->GetColumnType(3), kPublicText);
    EXPECT_EQ(Db()->GetColumnType(4), kPublicNone);
    // A computed record is no row of a table, so there is nothing to delete and the call fails
    // with 806.
    EXPECT_EQ(Db()->DeleteCurrentRow(), 0);
    EXPECT_EQ(Db()->m_lastError, 806);
}

TEST_F(ImdbConnectionTest, AResultKeepsItsTablesReadLocked) {
    g_table = MakeTable(Db(), true);
    ASSERT_TRUE(g_table);
    AddRow(Db(), g_table, 1, u"x", 0, false);
    auto program = SelectAll();
    // The list of tables to lock ends with a null pointer. The last argument of ExecProgram
    // chooses write locks when true and read locks when false.
    Table* list[2] = {g_table, nullptr};
    ASSERT_EQ(Db()->ExecProgram(program.data(), list, false), 1);
    // A second reader shares the table.
    m_other = std::make_unique<CImdbHandle>();
    ASSERT_EQ((*m_other)->ExecProgram(program.data(), list, false), 1);
    EXPECT_EQ(g_table->readers, 2u);
    ASSERT_EQ((*m_other)->CloseCursor(), 1);
    EXPECT_EQ(g_table->readers, 1u);
    // A writer gives up after its retries while the cursor stays open.
    (*m_other)->m_lockRetryCount = 3;
    // A program that leaves no result, so its locks are gone when ExecProgram returns and no
    // CloseCursor is needed.
    std::vector<ImdbWord> nothing = {0, W(kOpStop), 0};
    EXPECT_EQ((*m_other)->ExecProgram(nothing.data(), list, true), 0);
    EXPECT_EQ((*m_other)->m_lastError, 94);
    // A writer that gives up must take its mark off again, or later statements would find the
    // table held.
    EXPECT_EQ(g_table->writer, 0u);
    ASSERT_EQ(Db()->CloseCursor(), 1);
    EXPECT_EQ((*m_other)->ExecProgram(nothing.data(), list, true), 1);
    EXPECT_EQ(g_table->writer, 0u);
    EXPECT_EQ(g_table->readers, 0u);
    // While a writer holds the table, a reader is refused with 93.
    g_table->writer = 12345;
    Db()->m_lockRetryCount = 2;
    EXPECT_EQ(Db()->ExecProgram(program.data(), list, false), 0);
    EXPECT_EQ(Db()->m_lastError, 93);
    // The mark 12345 was set by hand and belongs to no connection in the test, so it is removed by
    // hand too.
    g_table->writer = 0;
}

TEST_F(ImdbConnectionTest, AWriterWaitsForTheReadersCursorAndGoesOnWhenItCloses) {
    g_table = MakeTable(Db(), true);
    AddRow(Db(), g_table, 1, u"x", 0, false);
    auto program = SelectAll();
    Table* list[2] = {g_table, nullptr};
    ASSERT_EQ(Db()->ExecProgram(program.data(), list, false), 1);
    CImdbHandle writer;
    writer->m_lockRetryCount = 1000000;  // far beyond the time the test takes
    std::vector<ImdbWord> nothing = {0, W(kOpStop), 0};
    int32_t result = -1;
    // The statement runs on its own thread because it blocks until the reader's cursor closes.
    // `result` is written there and read here only after join.
    std::thread t([&] { result = writer->ExecProgram(nothing.data(), list, true); });
    // The writer is waiting once its mark stands on the read-locked table.
    for (;;) {
        // The other thread changes the mark, so it is read under the engine lock. The lock is
        // released before the yield, or the writer could not get on.
        ASSERT_TRUE(LockEngine());
        bool waiting = g_table->writer == writer->m_id;
        UnlockEngine();
        if (waiting) break;
        std::this_thread::yield();
    }
    // Closing the only reader's cursor lets the waiting writer finish; joining before this line
    // would leave both sides waiting.
    ASSERT_EQ(Db()->CloseCursor(), 1);
    t.join();
    EXPECT_EQ(result, 1) << writer->m_lastError;
    EXPECT_EQ(g_table->writer, 0u);
    EXPECT_EQ(g_table->readers, 0u);
}

TEST_F(ImdbConnectionTest, DeleteCurrentRowOnAnUpdateCursor) {
    g_table = MakeTable(Db(), false);
    for (int i = 1; i <= 3; ++i) AddRow(Db(), g_table, i, u"r", 0, false);
    auto program = SelectAll();
    Table* list[2] = {g_table, nullptr};
    ASSERT_EQ(Db()->ExecProgram(program.data(), list, false), 1);
    ASSERT_EQ(Db()->FetchNextRow(), 1);
    // This cursor was opened for reading only, so the row is not deleted and the error is 806.
    EXPECT_EQ(Db()->DeleteCurrentRow(), 0);
    EXPECT_EQ(Db()->m_lastError, 806);
    // Runs without a CloseCursor in between: the new statement replaces the open result. Its
    // cursor starts again before the first row.
    ASSERT_EQ(Db()->ExecProgram(program.data(), list, true), 1);
    ASSERT_EQ(Db()->FetchNextRow(), 1);
    ASSERT_EQ(Db()->FetchNextRow(), 1);
    EXPECT_EQ(Db()->GetColumnInt(1), 2);
    EXPECT_EQ(Db()->DeleteCurrentRow(), 1);
    // After row 2 is deleted, the next fetch must give row 3, neither skipping it nor returning to
    // row 1.
    ASSERT_EQ(Db()->FetchNextRow(), 1);
    EXPECT_EQ(Db()->GetColumnInt(1), 3);
    EXPECT_EQ(Db()->CloseCursor(), 1);
    // Two of the three rows remain after the cursor is closed.
    EXPECT_EQ(RowCount(g_table), 2u);
    EXPECT_EQ(g_table->writer, 0u);
}

TEST_F(ImdbConnectionTest, GrabTakesTheRowsOutAndTheCursorStillReadsThem) {
    g_table = MakeTable(Db(), false);
    for (int i = 1; i <= 3; ++i) AddRow(Db(), g_table, i, u"g", 0, false);
    auto program = SelectAll();
    // The program ends in kOpStop and 0, so end() - 2 puts the new operation just before the stop,
    // once the result set has been described.
    program.insert(program.end() - 2, W(kOpGrab));
    Table* list[2] = {g_table, nullptr};
    ASSERT_EQ(Db()->ExecProgram(program.data(), list, true), 1) << Db()->m_lastError;
    EXPECT_EQ(Db()->m_rowCount, 3);
    // The table is already empty while the result still holds the three rows; from here the cursor
    // is the only way to them.
    EXPECT_EQ(RowCount(g_table), 0u);
    EXPECT_EQ(FirstRow(g_table), nullptr);
    std::vector<int64_t> seen;
    while (Db()->FetchNextRow()) seen.push_back(Db()->GetColumnInt64(1));
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(Db()->CloseCursor(), 1);  // frees the taken rows
    // A new row shows that the table still works after the rows taken from it were freed.
    AddRow(Db(), g_table, 4, u"after", 0, false);
    EXPECT_EQ(RowCount(g_table), 1u);
}

TEST_F(ImdbConnectionTest, SharedTablesLiveOnInTheDatabaseFile) {
    Db()->Close();
    std::string file = "/tmp/imdb-conn-" + std::to_string(getpid()) + ".db";
    // Removes a leftover file of the same name, so that the first Open starts from an empty
    // database.
    std::remove(file.c_str());
    // A host path outside the data root is named through the mapping's root.
    plat::SetDataRoot("/");
    std::u16string name = plat::FromUtf8(file);
    ASSERT_EQ(Db()->Open(name.c_str()), 1) << Db()->m_lastError;
    Table* t = MakeTable(Db(), true, u"KEPT");
    ASSERT_TRUE(t);
    // Marks column A, number 0, as unique before any row goes in; the FindUnique call after the
    // reopening relies on it.
    SetBit(t->uniqueMap, 0);
    AddRow(Db(), t, 11, u"eleven", 1.5, true);
    AddRow(Db(), t, 12, u"twelve", 2.5, false);
    Db()->Close();

    ASSERT_EQ(Db()->Open(name.c_str()), 1) << Db()->m_lastError;
    // The old pointer t must not be used after Close, so the table is looked up again by name.
    Table* again = FindTable(Db(), u"kept", 0);
    ASSERT_TRUE(again);
    EXPECT_EQ(RowCount(again), 2u);
    std::vector<std::string> rows;
    for (void* r = FirstRow(again); r; r = NextRow(again, r))
        rows.push_back(std::to_string(*RowSlot(again, r, 0)) + "|" +
                       plat::ToUtf8(std::u16string(static_cast<const char16_t*>(RowData(again, r, 1)),
                                                   RowDataLength(again, r, 1))));
    EXPECT_EQ(rows, (std::vector<std::string>{"11|eleven", "12|twelve"}));
    ImdbCell key{};
    key.type = kCellInteger;
    key.integer = 12;
    // Finds the row by its value through the unique column, so the reopened file must give a
    // working index as well as the rows.
    void* found = FindUnique(again, 0, &key);
    ASSERT_TRUE(found);
    EXPECT_EQ(*RowSlot(again, found, 0), 12);
    // The table's null row has to be usable after the reopening too.
    EXPECT_TRUE(IsColumnNull(NullRow(again), 0));
    // The catalog of the file is used again, not made a second time.
    Table* info = FindTable(Db(), u"QSYS_TABLE_INFO", 0);
    ASSERT_TRUE(info);
    EXPECT_EQ(RowCount(info), 1u);
    int32_t error = 0;
    EXPECT_EQ(CreateTable(Db(), true, u"KEPT", 0, &error), nullptr);
    EXPECT_EQ(error, 108);
    Db()->Close();
    std::remove(file.c_str());
    // A file that cannot be opened leaves a database in paging memory that
    // works like any other.
    ASSERT_EQ(Db()->Open(u"\\no-such-folder-imdb\\x.db"), 1) << Db()->m_lastError;
    ASSERT_TRUE(FindTable(Db(), u"QSYS_TABLE_INFO", 0));
    ASSERT_TRUE(MakeTable(Db(), true, u"PAGED"));
    Db()->Close();
    // The data root is a setting of the whole process, so it is put back before the fixture's
    // database is opened again for TearDown.
    plat::SetDataRoot("");
    ASSERT_EQ(Db()->Open(nullptr), 1);
}

// A compiler of the test: every statement becomes the program in g_program.
std::vector<ImdbWord> g_program;
int32_t g_compiled = 0;
// The first character picks the outcome: '!' fails in analysis with error 101 at position 2, '-'
// succeeds with nothing to run, and other texts yield a copy of g_program with g_table as the
// table used.
class FakeCompiler : public IImdbCompiler {
public:
    int32_t CompileSql(char16_t* text, ImdbWord* program, size_t capacity, ImdbCompileOutcome& out) override {
        ++g_compiled;
        out.analysed = 1;
        if (text[0] == u'!') {
            out.analysed = 0;
            out.errorCode = 101;
            out.errorPosition = 2;
            return 0;
        }
        if (text[0] == u'-') {
            out.empty = 1;
            return 1;
        }
        // The size is checked before the copy, which would otherwise write past the caller's
        // buffer.
        if (g_program.size() > capacity) return 0;
        std::copy(g_program.begin(), g_program.end(), program);
        out.tables[0] = g_table;
        return 1;
    }
    int32_t CompileXql(char16_t*, char16_t*, ImdbWord*, size_t, ImdbCompileOutcome&) override { return 0; }
};
IImdbCompiler* MakeFake(CImdbConnection*) { return new FakeCompiler; }

TEST_F(ImdbConnectionTest, ExecSqlRunsWhatTheRegisteredCompilerBuilds) {
    g_table = MakeTable(Db(), false);
    AddRow(Db(), g_table, 5, u"five", 0, false);
    // Built after g_table is set, because the words contain the table's address.
    g_program = SelectAll();
    RegisterCompiler(&MakeFake);
    ASSERT_EQ(Db()->ExecSql(u"SELECT * FROM T"), 1) << Db()->m_lastError;
    ASSERT_EQ(Db()->FetchNextRow(), 1);
    EXPECT_EQ(Db()->GetColumnInt(1), 5);
    // A statement that fails in analysis leaves the previous result open.
    EXPECT_EQ(Db()->ExecSql(u"!bad"), 0);
    EXPECT_EQ(Db()->m_lastError, 101);
    EXPECT_EQ(Db()->m_errorPosition, 2);
    EXPECT_EQ(Db()->GetColumnInt(1), 5);
    EXPECT_EQ(Db()->ExecSql(u"-- carried out during analysis"), 1);
    // The four columns are those of the first SELECT: a statement with nothing to run leaves the
    // open result alone.
    EXPECT_EQ(Db()->GetColumnCount(), 4);
    EXPECT_EQ(Db()->CloseCursor(), 1);
    // The registration outlives the test, and the test of a missing compiler expects error 17, so
    // it is taken back.
    RegisterCompiler(nullptr);
}

TEST_F(ImdbConnectionTest, ADamagedSharedRowFailsTheStatementAndIsNotFollowed) {
    RegisterSqlCompiler();
    g_table = MakeTable(Db(), true, u"DAMAGED");
    ASSERT_TRUE(g_table);
    void* good = AddRow(Db(), g_table, 1, u"first", 1.0, false);
    void* row = AddRow(Db(), g_table, 2, u"second", 2.0, true);
    ASSERT_TRUE(good && row);
    // The slot of column B holds the distance from the start of the row to its text, and at that
    // place the 32-bit length comes first.
    int64_t* slot = RowSlot(g_table, row, 1);
    const int64_t offset = *slot;
    // Computed from the good offset, so the writes in the loop reach the real length field even
    // while the slot is damaged.
    uint32_t* length = reinterpret_cast<uint32_t*>(static_cast<char*>(row) + offset);
    const struct {
        const char* name;
        int64_t offset;
        uint32_t length;
    } damages[] = {
        {"offset past the heap", int64_t(1) << 40, 6},
        {"offset past the row's chunk", 4096, 6},
        {"offset into the row header", 8, 6},
        {"negative offset", -64, 6},
        {"unaligned offset", offset + 1, 6},
        {"length past the row", offset, 0x40000000},
        {"length one unit too long for the chunk", offset, 1000},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        *slot = d.offset;
        *length = d.length;
        // A statement that reads the text fails, whichever operation reads it.
        for (const char16_t* sql : {u"SELECT A FROM DAMAGED WHERE B LIKE 's%' OR A = 1",
                                    u"SELECT A FROM DAMAGED WHERE B = 'second'", u"SELECT A, B FROM DAMAGED ORDER BY B",
                                    u"SELECT DISTINCT B FROM DAMAGED", u"SELECT A FROM DAMAGED WHERE B > 'a'"}) {
            EXPECT_EQ(Db()->ExecSql(sql), 0) << plat::ToUtf8(sql);
            EXPECT_EQ(Db()->m_lastError, kErrReadDatabaseFile) << plat::ToUtf8(sql);
            Db()->CloseCursor();
        }
        // The getters give the empty text with the error, never the bytes the
        // damaged fields point at.
        auto program = SelectAll();
        // This succeeds although the row is damaged: the program only collects row pointers, and
        // the text is first read by the getters. The damaged row is the second, hence two fetches.
        ASSERT_EQ(Db()->ExecProgram(program.data(), nullptr, false), 1);
        ASSERT_EQ(Db()->FetchNextRow(), 1);
        ASSERT_EQ(Db()->FetchNextRow(), 1);
        // Cleared so that the error checked below can only come from the getter; likewise n starts
        // at -1 to show that the getter sets it to 0.
        Db()->m_lastError = 0;
        int32_t n = -1;
        EXPECT_EQ(std::u16string(Db()->GetColumnString(2, &n)), u"");
        EXPECT_EQ(n, 0);
        EXPECT_EQ(Db()->m_lastError, kErrReadDatabaseFile);
        EXPECT_EQ(Db()->GetColumnData(2), nullptr);
        EXPECT_EQ(Db()->GetColumnInt64(1), 2);  // the fixed-size values still read
        Db()->CloseCursor();
    }
    // Mended, the same row reads again and the other was never touched.
    *slot = offset;
    *length = 6;
    auto program = SelectAll();
    ASSERT_EQ(Db()->ExecProgram(program.data(), nullptr, false), 1) << Db()->m_lastError;
    std::vector<std::u16string> texts;
    while (Db()->FetchNextRow()) texts.push_back(Db()->GetColumnString(2));
    Db()->CloseCursor();
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"first", u"second"}));
    EXPECT_EQ(Db()->ExecSql(u"SELECT A FROM DAMAGED WHERE B LIKE 's%'"), 1) << Db()->m_lastError;
    Db()->CloseCursor();
    // No damage mark may be left over, as it could fail a later statement that reads only good
    // rows.
    EXPECT_EQ(TakeRowDamage(), false);
    RegisterCompiler(nullptr);
}

// Child mode: open the parent's shared database, find its shared table and
// its catalog row, read the row the parent wrote and add one.
int RunChild(const char* mapping) {
    // Each step returns its own exit code, 3 to 7, so the parent's failed check shows how far the
    // child got; 0 means that all steps passed.
    SetSharedMappingName(plat::FromUtf8(mapping).c_str());
    CImdbHandle db;
    db->m_sharedSize = 8 << 20;
    if (!db->Open(nullptr)) return 3;
    Table* t = FindTable(db.Get(), u"SHAREDT", 0);
    if (!t) return 4;
    Table* info = FindTable(db.Get(), u"QSYS_TABLE_INFO", 0);
    if (!info || RowCount(info) != 1) return 5;  // no second catalog was made
    void* row = FirstRow(db.Get(), t);
    if (!row || *RowSlot(t, row, 0) != 99) return 6;
    if (!AddRow(db.Get(), t, 100, u"child", 0, true)) return 7;
    db->Close();
    return 0;
}

// The child runs once main has started, when every static of the program
// (the platform's named objects among them) exists.
class ChildMode : public ::testing::Environment {
public:
    void SetUp() override {
        // Without the variable this does nothing and the tests run as usual. In the child, _exit
        // ends the process here, so no test runs and no exit handlers or static destructors do.
        if (const char* name = std::getenv("IMDB_CONN_CHILD")) _exit(RunChild(name));
    }
};
// Registered while statics are built, but its SetUp runs later, inside RUN_ALL_TESTS and before
// the first test. The test framework owns the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const g_childMode = ::testing::AddGlobalTestEnvironment(new ChildMode);

TEST_F(ImdbConnectionTest, ASecondProcessOpensTheSameSharedDatabase) {
    Table* t = MakeTable(Db(), true, u"SharedT");
    ASSERT_TRUE(t);
    AddRow(Db(), t, 99, u"parent", 0, false);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The parent keeps its database open meanwhile, so the child joins a live one. It receives the
    // full mapping name and looks the table up as SHAREDT, in other letter case.
    EXPECT_EQ(testutil::SpawnSelfAndWait("IMDB_CONN_CHILD", MappingFor(info->name())), 0);
    // Read through the parent's own pointer without opening again: the child's row must appear in
    // the shared memory directly.
    ASSERT_EQ(RowCount(t), 2u);
    void* second = NextRow(t, FirstRow(t));
    ASSERT_TRUE(second);
    EXPECT_EQ(*RowSlot(t, second, 0), 100);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(RowData(t, second, 1)), RowDataLength(t, second, 1)),
              u"child");
}

}  // namespace
