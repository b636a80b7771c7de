// Tests of XML-table storage, local and shared: token numbers and token
// rows, node rows, the replacement of a node row with its index entries,
// and the removal of the token rows.
#include "platform/platform.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Catalog.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/imdb/core/Table.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

using namespace Imdb;

// Each test runs once per storage form. The fixture picks the local or shared call for creating,
// finding and dropping; the other calls in the test body are the same for both forms and must tell
// them apart by the table.
class ImdbXmlTables : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The process-wide pool outlives a single test, so it is set up only when no earlier test
        // has done so.
        if (!ProcessLocalPool().dictionary) LocalPoolInit(ProcessLocalPool());
        m_shared = GetParam();
        if (m_shared) {
            // The process id keeps test processes that run side by side from opening the same
            // mapping. The name has to be set before the mapping is opened.
            std::string name = "ImdbXml-" + std::to_string(getpid());
            SetSharedMappingName(plat::FromUtf8(name).c_str());
            int32_t error = 0;
            ASSERT_TRUE(OpenSharedMemory(ProcessSharedMemory(), nullptr, 4 << 20, error));
        }
        int32_t error = 0;
        m_t = m_shared ? SharedCreateTable(u"DOC", &error) : LocalCreateTable(u"DOC", &error);
        ASSERT_TRUE(m_t);
        m_t->flags |= kTableXml | kTableXmlMaintained;
        // The order of these calls fixes the column indexes used below: 1 is TOKEN, 3 PATH, 4
        // VALUE, 5 ATTRIB and 6 NODEID. Node() fills its array in the same order.
        AddColumn(m_t, u"LEVEL", kTypeInt, 0);
        AddColumn(m_t, u"TOKEN", kTypeInt, 0);
        AddColumn(m_t, u"POSITION", kTypeInt, 0);
        AddColumn(m_t, u"PATH", kTypeVarChar, 0x80000000u);
        AddColumn(m_t, u"VALUE", kTypeVarChar, 0x80000000u);
        AddColumn(m_t, u"ATTRIB", kTypeBool, 0);
        AddColumn(m_t, u"NODEID", kTypeInt, 0);
        // Marks TOKEN and PATH as multi-map columns. The test looks rows up by column 1 and passes
        // both keys to ReplaceXmlRow.
        SetBit(m_t->multiMap, 1);
        SetBit(m_t->multiMap, 3);
    }
    void TearDown() override {
        if (m_shared) {
            // The table is dropped while the mapping that holds it is still open.
            SharedDropTableStorage(u"DOC");
            CloseSharedMemory(ProcessSharedMemory());
        } else {
            LocalDropTableStorage(u"DOC");
        }
    }

    // Integers travel inside the pointer field itself, while texts are passed by address with
    // their length in units. A null value sets the third field to 1. The row is not yet in the
    // table: the caller must link it with AppendRow or ReplaceXmlRow.
    void* Node(int level, uint32_t token, const char16_t* path, const char16_t* value) {
        ColumnValue v[7] = {{reinterpret_cast<const void*>(intptr_t(level)), 8, 0},
                            {reinterpret_cast<const void*>(intptr_t(token)), 8, 0},
                            {reinterpret_cast<const void*>(intptr_t(1)), 8, 0},
                            {path, int32_t(std::char_traits<char16_t>::length(path)), 0},
                            value ? ColumnValue{value, int32_t(std::char_traits<char16_t>::length(value)), 0}
                                  : ColumnValue{nullptr, 1, 1},
                            {nullptr, 1, 0},
                            {nullptr, 8, 0}};
        return m_shared ? SharedNewXmlRow(m_t, v) : LocalNewXmlRow(m_t, v);
    }
    uint32_t Find(const char16_t* name) { return m_shared ? SharedFindToken(m_t, name) : LocalFindToken(m_t, name); }

    bool m_shared = false;
    ImdbTable* m_t = nullptr;
};

// The marker keeps a null column apart from an empty text.
std::u16string Text(ImdbTable* t, void* row, uint32_t c) {
    if (IsColumnNull(row, c)) return u"<null>";
    return std::u16string(static_cast<const char16_t*>(RowData(t, row, c)), RowDataLength(t, row, c));
}

TEST_P(ImdbXmlTables, TokensNodeRowsReplacementAndDrop) {
    EXPECT_EQ(InternToken(m_t, u"item", false), 1u);
    EXPECT_EQ(InternToken(m_t, u"item", false), 1u);
    EXPECT_EQ(InternToken(m_t, u"Value", true), 2u);
    EXPECT_EQ(InternToken(m_t, u"VALUE", false), 2u);  // the upper-case form is the key
    // Number 0 means "no token", both for an empty name here and for a failed lookup below; real
    // numbers start at 1.
    EXPECT_EQ(InternToken(m_t, u"", false), 0u);
    EXPECT_EQ(Find(u"item"), 1u);
    EXPECT_EQ(Find(u"nothing"), 0u);
    EXPECT_EQ(RowCount(m_t), 2u);  // one token row per name, newest first
    void* first = FirstRow(m_t);
    EXPECT_EQ(Text(m_t, first, 4), u"VALUE");
    EXPECT_EQ(Text(m_t, first, 3), u"0");
    EXPECT_TRUE(IsColumnNull(first, 5));

    void* node = Node(1, 1, u"/item", u"42");
    ASSERT_TRUE(node);
    // Node() passes 0 for NODEID, so the 1 found here was assigned when the row was made, before
    // it was appended.
    EXPECT_EQ(*RowSlot(m_t, node, 6), 1);  // the next node number
    EXPECT_EQ(Text(m_t, node, 3), u"/item");
    EXPECT_EQ(Text(m_t, node, 4), u"42");
    EXPECT_EQ(AppendRow(nullptr, m_t, node), 0);
    void* bigger = Node(1, 1, u"/item", u"a much longer value than before");
    ASSERT_TRUE(bigger);
    ReplaceXmlRow(m_t, node, bigger, 1, u"/item");
    ImdbCell token{};
    token.type = kCellInteger;
    token.integer = 1;
    uint32_t n = 0;
    // Both rows have the same token and path, so exactly one hit proves that the old row's index
    // entry went away and the new one took its place.
    void** rows = FindMulti(m_t, 1, &token, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(rows[0], bigger);
    FreeRowArray(m_t, rows);

    DropTokenRows(m_t);
    EXPECT_EQ(Find(u"item"), 0u);
    EXPECT_EQ(RowCount(m_t), 1u);
    EXPECT_EQ(FirstRow(m_t), bigger);
    // Tokens 1 and 2 were given out before the drop, so the same name now gets 3.
    EXPECT_EQ(InternToken(m_t, u"item", false), 3u);  // numbers are not reused
}

INSTANTIATE_TEST_SUITE_P(Forms, ImdbXmlTables, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
