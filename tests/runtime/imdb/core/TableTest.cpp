// Tests of table, row and index storage, each run on a local and on a
// shared table: COUNTER values, unique and multi-value indexes, updates in
// place and by rebuilding, clearing and dropping, and damaged shared links.
#include "platform/platform.h"

#include "runtime/imdb/core/Dictionary.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/imdb/core/Table.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace Imdb;

// Drives the storage layer directly, without a connection: Make creates a table from a list of
// these columns, Insert turns test values into a row, and the checks compare row addresses from
// Rows, FindUnique and FindMulti. The bool test parameter picks the process's local pool or a
// shared mapping, and the same expectations hold for both. Both stores belong to the whole
// process, so Make notes each table name and TearDown drops those tables before the mapping
// closes.
struct Column {
    int32_t kind;
    char index;  // 0, 'U' unique, 'M' multi-value
};

class ImdbTableStorage : public ::testing::TestWithParam<bool> {
protected:
    // A connection test of the same program may have closed the pool.
    static void SetUpTestSuite() {
        // The dictionary pointer tells whether the pool is set up, so a pool that is still in use
        // is left as it is.
        if (!ProcessLocalPool().dictionary) LocalPoolInit(ProcessLocalPool());
    }
    void SetUp() override {
        m_shared = GetParam();
        if (m_shared) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string name = std::string("ImdbTable-") + std::to_string(getpid()) + "-" + info->name();
            // Names of parameterized tests hold a slash, as in
            // "ClearAndDropRemoveRowsAndKeys/Shared"; the mapping name gets an underscore there.
            for (char& c : name)
                if (c == '/') c = '_';
            SetSharedMappingName(plat::FromUtf8(name).c_str());
            int32_t error = 0;
            ASSERT_TRUE(OpenSharedMemory(ProcessSharedMemory(), nullptr, 16 << 20, error)) << error;
        }
    }
    // Dropping comes first because a shared table lives in the mapping. The local pool outlasts
    // the test, so a table left there would still hold its name.
    void TearDown() override {
        for (const auto& name : m_tables) Drop(name.c_str());
        if (m_shared) CloseSharedMemory(ProcessSharedMemory());
    }

    // Columns must be complete before the first row is built. The count, kinds and index bits are
    // set first and LayoutColumns comes after them.
    Table* Make(const char16_t* name, std::vector<Column> columns) {
        // Starting at -1 shows that a successful creation writes 0 itself.
        int32_t error = -1;
        Table* t = m_shared ? SharedCreateTable(name, &error) : LocalCreateTable(name, &error);
        EXPECT_EQ(error, 0);
        if (!t) return nullptr;
        // Noted as soon as the table exists, so TearDown drops it even when an assertion ends the
        // test early.
        m_tables.push_back(name);
        t->columnCount = uint32_t(columns.size());
        for (size_t c = 0; c < columns.size(); ++c) {
            t->kinds[c] = columns[c].kind;
            if (columns[c].index == 'U') SetBit(t->uniqueMap, uint32_t(c));
            if (columns[c].index == 'M') SetBit(t->multiMap, uint32_t(c));
        }
        LayoutColumns(t);
        return t;
    }
    // Gives 1 when a table was dropped and 0 when none has that name.
    int Drop(const char16_t* name) { return m_shared ? SharedDropTableStorage(name) : LocalDropTableStorage(name); }

    bool m_shared = false;
    std::vector<std::u16string> m_tables;
};

// Values of one row: integers, texts and nulls by column.
struct Value {
    // kNone means no value is given: an update keeps the old one and a COUNTER column takes its
    // next number. kNull stores a NULL.
    enum { kNull, kInt, kText, kDouble, kNone } what;
    int64_t i = 0;
    std::u16string s;
    double d = 0;
};
Value I(int64_t v) { return {Value::kInt, v, {}, 0}; }
Value S(std::u16string v) { return {Value::kText, 0, std::move(v), 0}; }
Value D(double v) { return {Value::kDouble, 0, {}, v}; }
Value N() { return {Value::kNull, 0, {}, 0}; }
Value Keep() { return {Value::kNone, 0, {}, 0}; }

// Keeps the values alive next to the array that points into them. Moving one is fine because the
// vector's buffer moves along, but the pointers in a copy would still lead into the source.
struct Values {
    std::vector<Value> v;
    std::vector<ColumnValue> cv;
    explicit Values(std::vector<Value> values) : v(std::move(values)) {
        // The reference matters: cv stores addresses of members of x, which must be the elements
        // of v and not loop copies.
        for (const Value& x : v) {
            switch (x.what) {
            case Value::kNull: cv.push_back({nullptr, 1, 1}); break;
            case Value::kInt: cv.push_back({&x.i, 8, 0}); break;
            case Value::kDouble: cv.push_back({&x.d, 8, 0}); break;
            case Value::kText: cv.push_back({x.s.data(), int32_t(x.s.size()), 0}); break;
            // Differs from NULL by the last member, and from an empty text by its null pointer.
            case Value::kNone: cv.push_back({nullptr, 0, 0}); break;
            }
        }
    }
};

// Adds a committed row and returns null when it is refused. The values live until BuildRow has
// returned.
void* Insert(Table* t, std::vector<Value> v, int32_t* error = nullptr) {
    Values values(std::move(v));
    int32_t e = 0;
    void* row = BuildRow(t, false, values.cv.data(), &e);
    if (error) *error = e;
    return row;
}

ImdbCell IntCell(int64_t v) {
    ImdbCell c{};
    c.type = kCellInteger;
    c.integer = v;
    return c;
}
// Borrows the buffer of s, so the string must outlive the cell; callers pass a named string, not a
// temporary.
ImdbCell TextCell(const std::u16string& s) {
    ImdbCell c{};
    c.type = kCellText;
    c.text = const_cast<char16_t*>(s.data());
    c.length = int32_t(s.size());
    return c;
}

// The length comes from the row, so the text needs no terminator. Meant for text columns that
// aren't NULL.
std::u16string Text(Table* t, void* row, uint32_t c) {
    return std::u16string(static_cast<const char16_t*>(RowData(t, row, c)), RowDataLength(t, row, c));
}

// Addresses rather than contents, in list order, so a test can tell a row updated in place from
// one that was rebuilt.
std::vector<void*> Rows(Table* t) {
    std::vector<void*> out;
    for (void* r = FirstRow(t); r; r = NextRow(t, r)) out.push_back(r);
    return out;
}

// Three rows without a value get 1, 2 and 3. A given 10 raises the counter, a given 5 is stored
// but doesn't lower it, and the next row gets 11.
TEST_P(ImdbTableStorage, CounterValuesFollowTheLargestGivenValue) {
    Table* t = Make(u"COUNTED", {{kKindCounter, 0}, {kKindInteger, 0}});
    ASSERT_TRUE(t);
    struct Step {
        Value given;
        int64_t stored;
    } steps[] = {{Keep(), 1}, {Keep(), 2}, {Keep(), 3}, {I(10), 10}, {I(5), 5}, {Keep(), 11}};
    for (const Step& s : steps) {
        void* row = Insert(t, {s.given, I(0)});
        ASSERT_TRUE(row);
        EXPECT_EQ(*RowSlot(t, row, 0), s.stored);
    }
    EXPECT_EQ(RowCount(t), 6u);
}

// NULL counts as a value here: the first is accepted and the second refused. With -5 and 7 that
// leaves three rows.
TEST_P(ImdbTableStorage, UniqueIndexRefusesASecondEqualValueIncludingNull) {
    Table* t = Make(u"UNIQ", {{kKindInteger, 'U'}, {kKindText, 0}});
    ASSERT_TRUE(t);
    struct Case {
        Value key;
        int32_t error;
    } cases[] = {{I(-5), 0}, {I(7), 0}, {I(-5), kErrDuplicateIndexValue}, {N(), 0}, {N(), kErrDuplicateIndexValue}};
    for (const Case& c : cases) {
        int32_t error = -1;
        void* row = Insert(t, {c.key, S(u"x")}, &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(row != nullptr, c.error == 0);
    }
    EXPECT_EQ(RowCount(t), 3u);
    ImdbCell minus5 = IntCell(-5);
    // The refused second -5 must not have taken away the entry of the first.
    void* found = FindUnique(t, 0, &minus5);
    ASSERT_TRUE(found);
    EXPECT_EQ(*RowSlot(t, found, 0), -5);
}

// A key is the table's identity, ".U", the column number, a dot and the value as text. Doubles
// have six decimals, so 2.5 is found as "2.500000".
TEST_P(ImdbTableStorage, KeysAreTheDecimalAndPercentLfTexts) {
    Table* t = Make(u"KEYS", {{kKindInteger, 'U'}, {kKindDouble, 'U'}, {kKindText, 'U'}});
    ASSERT_TRUE(t);
    void* row = Insert(t, {I(-5), D(2.5), S(u"abc")});
    ASSERT_TRUE(row);
    std::u16string id = t->identity;
    if (!m_shared) {
        // Only the local form is held to a fixed identity length.
        EXPECT_EQ(id.size(), 8u);
    }
    for (const std::u16string& key : {id + u".U0.-5", id + u".U1.2.500000", id + u".U2.abc"}) {
        // The dictionary entry is the row address itself; the local lookup returns it as another
        // type, hence the cast.
        void* found = m_shared ? SharedDictFind(ProcessSharedMemory(), key.c_str())
                               : reinterpret_cast<void*>(LocalDictFind(ProcessLocalPool(), key.c_str()));
        EXPECT_EQ(found, row) << plat::ToUtf8(key);
    }
}

// The limit covers the whole key, not just the value. With a local identity of 8 units and ".U0."
// of 4, a text of 250 makes 262 and is refused, while 200 makes 212 and fits.
TEST_P(ImdbTableStorage, KeysLongerThan255UnitsAreRefused) {
    Table* t = Make(u"LONGKEY", {{kKindText, 'U'}});
    ASSERT_TRUE(t);
    int32_t error = 0;
    EXPECT_EQ(Insert(t, {S(std::u16string(250, u'a'))}, &error), nullptr);
    EXPECT_EQ(error, 30);
    // The refusal must leave no half-added row behind.
    EXPECT_EQ(RowCount(t), 0u);
    EXPECT_TRUE(Insert(t, {S(std::u16string(200, u'a'))}, &error));
}

// "abc" to "xyz" keeps the length, so the row stays at its address. "longer text" has 11 units
// instead of 3, so a new row replaces the old one.
TEST_P(ImdbTableStorage, UpdateWritesInPlaceOrRebuildsByTextLength) {
    Table* t = Make(u"UPD", {{kKindInteger, 'U'}, {kKindText, 0}, {kKindBoolean, 0}});
    ASSERT_TRUE(t);
    void* a = Insert(t, {I(1), S(u"abc"), I(1)});
    void* b = Insert(t, {I(2), S(u"def"), I(0)});
    ASSERT_TRUE(a && b);
    int32_t error = -1;
    Values same({Keep(), S(u"xyz"), Keep()});
    EXPECT_EQ(UpdateRow(a, t, false, same.cv.data(), &error), a);
    EXPECT_EQ(Rows(t), (std::vector<void*>{a, b}));
    EXPECT_EQ(Text(t, a, 1), u"xyz");

    Values longer({Keep(), S(u"longer text"), Keep()});
    void* moved = UpdateRow(a, t, false, longer.cv.data(), &error);
    ASSERT_TRUE(moved);
    EXPECT_EQ(error, 0);
    // A rebuilt row goes to the end of the list. From here on a is no longer a row of the table,
    // and only moved may be used.
    EXPECT_EQ(Rows(t), (std::vector<void*>{b, moved}));
    EXPECT_EQ(Text(t, moved, 1), u"longer text");
    EXPECT_EQ(*RowSlot(t, moved, 0), 1);
    EXPECT_TRUE(RowBoolean(moved, 2));  // the unchanged boolean came along
    ImdbCell one = IntCell(1);
    // The index entry must follow the row to its new address, though the key didn't change.
    EXPECT_EQ(FindUnique(t, 0, &one), moved);

    Values toNull({Keep(), N(), Keep()});
    // Only the returned pointer is used, since the row may have been rebuilt again.
    void* nulled = UpdateRow(moved, t, false, toNull.cv.data(), &error);
    ASSERT_TRUE(nulled);
    EXPECT_TRUE(IsColumnNull(nulled, 1));
}

// Row a tries to take the key of row b, once by each update path. "other length" differs in length
// from "a", which forces the rebuild.
TEST_P(ImdbTableStorage, UpdateThatCollidesLeavesBothRowsAndEntries) {
    Table* t = Make(u"COLLIDE", {{kKindInteger, 'U'}, {kKindText, 0}});
    ASSERT_TRUE(t);
    void* a = Insert(t, {I(1), S(u"a")});
    void* b = Insert(t, {I(2), S(u"b")});
    struct Case {
        const char* name;
        Values values;
    } cases[] = {
        {"in place", Values({I(2), Keep()})},
        {"rebuilt", Values({I(2), S(u"other length")})},
    };
    // Nothing is reset between the cases: the second can start from the same state only because
    // the first changed nothing.
    for (Case& c : cases) {
        int32_t error = 0;
        EXPECT_EQ(UpdateRow(a, t, false, c.values.cv.data(), &error), nullptr) << c.name;
        EXPECT_EQ(error, kErrDuplicateIndexValue) << c.name;
        EXPECT_EQ(*RowSlot(t, a, 0), 1) << c.name;
        EXPECT_EQ(Text(t, a, 1), u"a") << c.name;
        ImdbCell one = IntCell(1), two = IntCell(2);
        EXPECT_EQ(FindUnique(t, 0, &one), a) << c.name;
        EXPECT_EQ(FindUnique(t, 0, &two), b) << c.name;
        // The same order shows that no rebuilt copy of a stayed in the list and that a wasn't
        // moved to its end.
        EXPECT_EQ(Rows(t), (std::vector<void*>{a, b})) << c.name;
    }
}

TEST_P(ImdbTableStorage, MultiValueLookupListsRowsInEntryOrder) {
    Table* t = Make(u"MULTI", {{kKindText, 'M'}, {kKindInteger, 0}});
    ASSERT_TRUE(t);
    void* r1 = Insert(t, {S(u"k"), I(1)});
    // A different key placed between the equal ones, which must never show up in the lookup.
    void* other = Insert(t, {S(u"j"), I(0)});
    void* r2 = Insert(t, {S(u"k"), I(2)});
    void* r3 = Insert(t, {S(u"k"), I(3)});
    ASSERT_TRUE(r1 && r2 && r3 && other);
    std::u16string k = u"k";
    ImdbCell key = TextCell(k);
    auto lookup = [&] {
        uint32_t count = 0;
        // The array belongs to the caller and goes back through FreeRowArray with the same table,
        // even when count is 0. The rows are copied out first.
        void** rows = FindMulti(t, 0, &key, &count);
        std::vector<void*> out(rows, rows + count);
        FreeRowArray(t, rows);
        return out;
    };
    EXPECT_EQ(lookup(), (std::vector<void*>{r1, r2, r3}));
    // Takes a row from the middle, so its neighbours must be joined; the next deletions take the
    // head and then the last remaining entry.
    DeleteRow(t, r2, false);
    EXPECT_EQ(lookup(), (std::vector<void*>{r1, r3}));
    DeleteRow(t, r3, false);  // the head of the list
    EXPECT_EQ(lookup(), (std::vector<void*>{r1}));
    DeleteRow(t, r1, false);
    EXPECT_EQ(lookup(), (std::vector<void*>{}));
    EXPECT_EQ(Rows(t), (std::vector<void*>{other}));
}

// All 50 rows share the text "v", so clearing has to empty one long multi-value list as well as 50
// unique keys.
TEST_P(ImdbTableStorage, ClearAndDropRemoveRowsAndKeys) {
    Table* t = Make(u"CLEARED", {{kKindInteger, 'U'}, {kKindText, 'M'}});
    ASSERT_TRUE(t);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(Insert(t, {I(i), S(u"v")}));
    EXPECT_EQ(RowCount(t), 50u);
    ClearTable(t, false);
    EXPECT_EQ(RowCount(t), 0u);
    EXPECT_EQ(FirstRow(t), nullptr);
    ImdbCell seven = IntCell(7);
    EXPECT_EQ(FindUnique(t, 0, &seven), nullptr);
    EXPECT_TRUE(Insert(t, {I(7), S(u"v")}));  // the old key is gone

    int32_t error = 0;
    // Clearing keeps the table itself, so its name is still taken and a second creation fails.
    Table* again = m_shared ? SharedCreateTable(u"CLEARED", &error) : LocalCreateTable(u"CLEARED", &error);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(error, 108);
    EXPECT_EQ(Drop(u"CLEARED"), 1);
    // A second drop finds nothing and must say so instead of failing.
    EXPECT_EQ(Drop(u"CLEARED"), 0);
    m_tables.clear();
    EXPECT_EQ(m_shared ? SharedFindTableRecord(u"CLEARED") : LocalFindTableRecord(u"CLEARED"), nullptr);
}

// The true passed to BuildRow makes the row pending. It's still reached by the ordinary walk,
// after the committed row.
TEST_P(ImdbTableStorage, PendingRowsFollowTheCommittedOnes) {
    Table* t = Make(u"PENDING", {{kKindInteger, 0}});
    ASSERT_TRUE(t);
    void* a = Insert(t, {I(1)});
    Values v({I(2)});
    int32_t error = 0;
    void* b = BuildRow(t, true, v.cv.data(), &error);
    ASSERT_TRUE(b);
    EXPECT_TRUE(RowHeader(b)->flags & kRowPending);
    EXPECT_EQ(Rows(t), (std::vector<void*>{a, b}));
    void* nullRow = NullRow(t);
    ASSERT_TRUE(nullRow);
    EXPECT_TRUE(IsColumnNull(nullRow, 0));
    // Column 255 lies far past the table's single column, so the null row answers for column
    // numbers the table doesn't have.
    EXPECT_TRUE(IsColumnNull(nullRow, 255));
}

// Only shared links are read from outside the process.
using ImdbSharedTableStorage = ImdbTableStorage;

// Offsets in shared memory are overwritten by hand, and each walk must stop at the bad one instead
// of following it out of the mapping.
TEST_P(ImdbSharedTableStorage, DamagedSharedLinksEndTheWalk) {
    Table* t = Make(u"DAMAGED", {{kKindInteger, 'M'}});
    ASSERT_TRUE(t);
    void* a = Insert(t, {I(1)});
    void* b = Insert(t, {I(1)});
    ASSERT_TRUE(a && b);
    // The list node lies directly before the row, so stepping back by its size reaches it.
    auto* link = reinterpret_cast<ImdbSharedListNode*>(static_cast<char*>(a) - sizeof(ImdbSharedListNode));
    // About 4 GiB, far past the 16 MiB mapping. Row b is cut off, but a is still listed.
    link->next = 0xFFFFFFF0u;
    EXPECT_EQ(Rows(t), (std::vector<void*>{a}));
    // This offset is below the size of the mapping but odd, so a range check alone would let it
    // through.
    t->rows.first = 12345677;
    EXPECT_EQ(FirstRow(t), nullptr);
    // A list node whose row offset points outside the heap gives no row.
    ImdbCell one = IntCell(1);
    // The key of the value 1 in the multi-value index of column 0.
    auto* term = SharedDictFindNode(ProcessSharedMemory(), (std::u16string(t->identity) + u".M0.1").c_str());
    ASSERT_TRUE(term);
    // The entry holds an offset from the start of the view, not a pointer, so the base has to be
    // added.
    auto* head = reinterpret_cast<SharedIndexRowNode*>(static_cast<char*>(ProcessSharedMemory().view) + term->equal);
    head->next = 0xFFFFFFF0u;
    uint32_t count = 0;
    void** rows = FindMulti(t, 0, &one, &count);
    // Two rows have the value 1, but only the head is still reachable.
    EXPECT_EQ(count, 1u);
    FreeRowArray(t, rows);
    // Leave the table droppable: the damaged links are not followed by the
    // drop either, so only the reachable rows are freed.
    m_tables.clear();
}

// The lookup checks the record every time, so damage done after creation makes the table count as
// not found.
TEST_P(ImdbSharedTableStorage, ADamagedRecordIsNotUsed) {
    Table* t = Make(u"BROKEN", {{kKindInteger, 0}, {kKindText, 0}});
    ASSERT_TRUE(t);
    ASSERT_EQ(SharedFindTableRecord(u"BROKEN"), t);
    struct Case {
        const char* name;
        // Each function spoils one field, so every check has to catch its own damage.
        void (*damage)(Table*);
    } cases[] = {
        {"slot offset", [](Table* x) { x->slotOffset[1] = 0x7FFFFFF0u; }},
        {"column count", [](Table* x) { x->columnCount = 100000; }},
        {"kind", [](Table* x) { x->kinds[0] = 77; }},
    };
    for (const Case& c : cases) {
        // The whole record is saved and put back after each case, so damage doesn't add up and
        // TearDown can still find the table to drop it.
        Table saved = *t;
        c.damage(t);
        EXPECT_EQ(SharedFindTableRecord(u"BROKEN"), nullptr) << c.name;
        *t = saved;
    }
    EXPECT_EQ(SharedFindTableRecord(u"BROKEN"), t);
}

// Runs the two tests on damaged memory with the shared form only, since they reach into the
// mapping directly.
INSTANTIATE_TEST_SUITE_P(Shared, ImdbSharedTableStorage, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return "Shared"; });
// The returned word becomes part of the test name, and through it of the mapping name in SetUp.
INSTANTIATE_TEST_SUITE_P(Forms, ImdbTableStorage, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
