// Tests of row sets: tuple blocks, packed value records, duplicate removal,
// grouping keys, sort keys and the type-to-storage-kind map.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Imdb;

// Checks how rows and values are stored, packed and compared, against addresses, offsets and
// results worked out by hand. The tests share the process-wide local pool, which the suite setup
// opens if need be before the first of them runs. Two tests build rows in a table of that pool and
// drop the table by name at the end, because the pool outlives the test. The tests of duplicates,
// sort keys and type tokens need no table and call the functions directly on small inputs.
class ImdbRowSets : public ::testing::Test {
protected:
    // A connection test of the same program may have closed the pool.
    static void SetUpTestSuite() {
        // A null dictionary is taken as the sign of a closed pool, so a pool that is already open
        // is not initialized a second time.
        if (!ProcessLocalPool().dictionary) LocalPoolInit(ProcessLocalPool());
    }
};

TEST_F(ImdbRowSets, TuplesComeFromBlocksOfTheExpectedCount) {
    CImdbInterpreter in(nullptr);
    // The payload size has to be set before the first append, because it fixes the distance
    // between tuples: the tuple header plus 16 bytes with 8-byte pointers.
    in.m_tuplePayload = 2 * sizeof(void*);
    ImdbRowSet* set = NewRowSet();
    ASSERT_TRUE(set);
    std::vector<ImdbTuple*> tuples;
    // With three tuples to a block, tuples 0 to 2 fill the first block and tuple 3 forces a second
    // one.
    for (int i = 0; i < 4; ++i) tuples.push_back(AppendTuple(&in, set, 3));
    for (ImdbTuple* t : tuples) ASSERT_TRUE(t);
    size_t size = sizeof(ImdbTuple) + in.m_tuplePayload;
    EXPECT_EQ(reinterpret_cast<char*>(tuples[1]) - reinterpret_cast<char*>(tuples[0]), ptrdiff_t(size));
    EXPECT_EQ(reinterpret_cast<char*>(tuples[2]) - reinterpret_cast<char*>(tuples[1]), ptrdiff_t(size));
    // Mirrors the header at the start of a tuple block, so the fields must keep the order and size
    // the row set uses. The row set points at the newest block, which links back to the older one.
    struct Block {
        char* last;
        char* end;
        Block* previous;
    };
    auto* newest = static_cast<Block*>(set->tupleBlocks);
    ASSERT_TRUE(newest && newest->previous);
    EXPECT_EQ(newest->previous->previous, nullptr);  // two blocks for four tuples
    EXPECT_EQ(reinterpret_cast<char*>(tuples[3]), reinterpret_cast<char*>(newest + 1));
    EXPECT_EQ(set->tuples.count, 4u);
    FreeRowList(&in, set);
    FreeRowList(&in, nullptr);
}

TEST_F(ImdbRowSets, RemovingDuplicatesKeepsFirstAppearances) {
    // Fills both the integer and the real member, so the same numbers serve kinds that compare
    // either one. The cell vector gets its full size first, since growing it later would leave the
    // collected pointers dangling.
    auto ints = [](std::vector<int64_t> v, int32_t kind) {
        std::vector<ImdbCell> cells(v.size());
        std::vector<ImdbCell*> ptrs;
        for (size_t i = 0; i < v.size(); ++i) {
            cells[i].integer = v[i];
            cells[i].real = double(v[i]);
            ptrs.push_back(&cells[i]);
        }
        int32_t count = int32_t(ptrs.size());
        // The count goes in as the number of pointers and comes back as the number kept, which are
        // moved to the front of the array.
        RemoveDuplicateValues(ptrs.data(), kind, &count);
        std::vector<int64_t> out;
        for (int32_t i = 0; i < count; ++i) out.push_back(ptrs[size_t(i)]->integer);
        return out;
    };
    // Kind 6 leaves {1, 1} untouched, while kinds 1, 2 and 5 cut repeats down to the first one.
    struct Case {
        std::vector<int64_t> in;
        int32_t kind;
        std::vector<int64_t> out;
    } cases[] = {
        {{5, 7, 5, 9, 7}, 1, {5, 7, 9}},
        {{5, 7, 5, 9, 7}, 5, {5, 7, 9}},
        {{1, 1}, 6, {1, 1}},
        {{3}, 1, {3}},
        {{4, 4, 4}, 2, {4}},
    };
    for (const Case& c : cases) EXPECT_EQ(ints(c.in, c.kind), c.out) << c.kind;

    // "ab" is a prefix of "abc", so a comparison that ignored the length would merge them. The
    // second "ab" has its own buffer, so a comparison of addresses would miss the repeat.
    std::u16string a = u"ab", b = u"abc", a2 = u"ab";
    ImdbCell t[3] = {};
    const std::u16string* texts[3] = {&a, &b, &a2};
    ImdbCell* ptrs[3];
    for (int i = 0; i < 3; ++i) {
        t[i].text = const_cast<char16_t*>(texts[i]->data());
        t[i].length = int32_t(texts[i]->size());
        ptrs[i] = &t[i];
    }
    int32_t count = 3;
    RemoveDuplicateValues(ptrs, 4, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ptrs[1], &t[1]);
}

TEST_F(ImdbRowSets, PackedRecordsPlaceTextBlocksAfterTheSlots) {
    CImdbInterpreter in(nullptr);
    int32_t error = 0;
    Table* table = LocalCreateTable(u"PACKED", &error);
    ASSERT_TRUE(table);
    table->columnCount = 3;
    table->kinds[0] = kKindInteger;
    table->kinds[1] = kKindDouble;
    table->kinds[2] = kKindInteger;
    // Slot offsets depend on the column count and kinds, so the layout comes after both and before
    // the first row is built.
    LayoutColumns(table);
    int64_t one = 1, three = 3;
    double two = 2;
    ColumnValue values[3] = {{&one, 8, 0}, {&two, 8, 0}, {&three, 8, 0}};
    void* row = LocalBuildRow(table, false, values, false, &error);
    ASSERT_TRUE(row);
    in.m_currentRows[0] = row;

    ImdbCell all{}, text{}, empty{}, number{};
    all.type = kCellAllColumns;
    all.table = table;
    std::u16string hello = u"hello";
    text.type = kCellText;
    text.text = hello.data();
    text.length = 5;
    empty.type = kCellText;
    number.type = kCellInteger;
    number.integer = -9;
    in.m_values[0].data = &all;
    in.m_values[1].data = &text;
    in.m_values[2].data = &empty;
    in.m_values[3].data = &number;
    auto* record = static_cast<ImdbTuple*>(in.PackValueList());
    ASSERT_TRUE(record);
    int64_t* slots = TupleValues(record);
    char* first = reinterpret_cast<char*>(slots);
    // The all-columns cell expands to one slot per column, and these slots hold the addresses of
    // the column data inside the row, not copies of it.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(slots[c], reinterpret_cast<intptr_t>(static_cast<char*>(row) + table->slotOffset[c]));
    // The first text block follows the six slots and the 8-byte null map.
    constexpr int64_t kTexts = 6 * 8 + 8;
    // A text slot holds an offset counted from the first slot, not from the start of the record:
    // 48 bytes of slots plus 8 of null map give 56.
    EXPECT_EQ(slots[3], kTexts);
    uint32_t len;
    std::memcpy(&len, first + slots[3], 4);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(first + slots[3] + 4)), u"hello");
    // "hello" takes a 4-byte length, 10 bytes of characters and a 2-byte terminator, 16 in all, so
    // the next block starts at 56 + 16 = 72.
    EXPECT_EQ(slots[4], kTexts + 16);  // an empty text takes an 8-byte block
    EXPECT_EQ(slots[5], -9);
    EXPECT_EQ(first[6 * 8], 0) << "no null among the values";
    EXPECT_EQ(LocalUsableSize(record) >= sizeof(ImdbTuple) + kTexts + 16 + 8, true);
    LocalFree(ProcessLocalPool(), record);
    LocalDropTableStorage(u"PACKED");
}

TEST_F(ImdbRowSets, GroupingKeysTreatNullsAsOneValue) {
    int32_t error = 0;
    Table* table = LocalCreateTable(u"GROUPKEYS", &error);
    ASSERT_TRUE(table);
    table->columnCount = 2;
    table->kinds[0] = kKindInteger;
    table->kinds[1] = kKindText;
    LayoutColumns(table);
    // A null argument becomes a value with its null flag set. Text length is counted in char16_t
    // units, so u"abc" passes 3, not 6.
    auto make = [&](const int64_t* i, const char16_t* s) {
        ColumnValue v[2] = {i ? ColumnValue{i, 8, 0} : ColumnValue{nullptr, 1, 1},
                            s ? ColumnValue{s, int32_t(std::char_traits<char16_t>::length(s)), 0}
                              : ColumnValue{nullptr, 1, 1}};
        return LocalBuildRow(table, false, v, false, &error);
    };
    int64_t five = 5, six = 6;
    void* nullA = make(nullptr, u"x");
    void* nullB = make(nullptr, u"x");
    void* five1 = make(&five, u"abc");
    void* five2 = make(&five, u"abd");
    void* sixRow = make(&six, nullptr);
    int32_t kinds[2] = {1, 4};
    int32_t offsets[2] = {int32_t(table->slotOffset[0]), int32_t(table->slotOffset[1])};
    int32_t columns[2] = {0, 1};
    EXPECT_EQ(KeysEqual(nullA, nullB, kinds, offsets, columns, 1), 1);
    EXPECT_EQ(KeysEqual(nullA, five1, kinds, offsets, columns, 1), 0);
    EXPECT_EQ(KeysEqual(five1, nullA, kinds, offsets, columns, 1), 0);
    EXPECT_EQ(KeysEqual(five1, five2, kinds, offsets, columns, 1), 1);
    // The last argument is the number of keys compared: 5 equals 5 on the first column, so these
    // rows match with one key and differ with two.
    EXPECT_EQ(KeysEqual(five1, five2, kinds, offsets, columns, 2), 0);
    EXPECT_EQ(KeysEqual(nullA, nullB, kinds, offsets, columns, 2), 1);
    // Moving the three arrays on by one makes the text column the sole key, here null against
    // "abc".
    EXPECT_EQ(KeysEqual(sixRow, five1, kinds + 1, offsets + 1, columns + 1, 1), 0);
    LocalDropTableStorage(u"GROUPKEYS");
}

TEST_F(ImdbRowSets, SortKeysOfOneClassCompareByValue) {
    char16_t a[] = u"abc", b[] = u"abc";
    auto addr = [](char16_t* p) { return int64_t(reinterpret_cast<intptr_t>(p)); };
    double x = 1.5, y = 1.5;
    int64_t dx, dy;
    std::memcpy(&dx, &x, 8);
    std::memcpy(&dy, &y, 8);
    // For this token a key is the address of a text and 0 stands for null. Null equals null but no
    // text, and two buffers with the same characters are equal although their addresses differ.
    EXPECT_EQ(SortKeysEqual(0, addr(a), -47), 0);
    EXPECT_EQ(SortKeysEqual(0, 0, -47), 1);
    EXPECT_EQ(SortKeysEqual(addr(a), addr(b), -47), 1);
    // A double travels in the integer key as its raw bits, hence the memcpy above.
    EXPECT_EQ(SortKeysEqual(dx, dy, -87), 1);
    EXPECT_EQ(SortKeysEqual(7, 7, -89), 1);
    EXPECT_EQ(SortKeysEqual(7, 8, -89), 0);
    // Token 12 has no comparison, so even identical keys count as different.
    EXPECT_EQ(SortKeysEqual(7, 7, 12), 0);

    int64_t stored = 42;
    int64_t key = reinterpret_cast<intptr_t>(&stored);
    // The key comes in as the address of the value and is replaced by the value itself, 42. The
    // result is the token to compare by.
    EXPECT_EQ(SortKeyOfValue(&key, nullptr, 0, -89), -89);
    EXPECT_EQ(key, 42);
    key = 5;
    // Here the key already is the value, so it stays 5, but the token returned is the integer one,
    // -89.
    EXPECT_EQ(SortKeyOfValue(&key, nullptr, 0, -50), -89);
    EXPECT_EQ(key, 5);
}

TEST_F(ImdbRowSets, TypeTokensMapToStorageKinds) {
    struct Case {
        // Many tokens share one storage kind. Token -101 maps to itself, and tokens without a
        // kind, such as 42, give 0.
        int32_t token, kind;
    } cases[] = {{-89, 1}, {-86, 1}, {-83, 1}, {-139, 1}, {-50, 1}, {-92, 3}, {-80, 3},     {-96, 4}, {-163, 4},
                 {-49, 4}, {-87, 5}, {-84, 5}, {-58, 5},  {-76, 6}, {-99, 6}, {-101, -101}, {-48, 0}, {42, 0}};
    for (const Case& c : cases) EXPECT_EQ(StorageKindOfType(c.token), c.kind) << c.token;
}

}  // namespace
