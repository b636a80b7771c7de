// Tables, rows and index entries, in the local pool or in the shared
// memory. Every operation has a local and a shared form with the same
// steps; callers choose by the table's shared flag. Index entries are keys
// of the table's name dictionary: identity text, kind, number, value text.
#pragma once

#include "runtime/imdb/core/Cell.h"
#include "runtime/imdb/core/List.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

inline constexpr int kImdbMaxColumns = 256;
inline constexpr int kImdbColumnSets = 6;
inline constexpr int kImdbNameUnits = 65;  // 64 units and the terminator
inline constexpr int kImdbIdentityUnits = 9;  // 8 hexadecimal digits and the terminator
inline constexpr int kImdbMaxKeyUnits = 255;

// Storage kinds of columns.
enum ImdbStorageKind : int32_t {
    kKindNone = 0,
    kKindInteger = 1,  // integers, dates, times
    kKindCounter = 2,  // stored as kind 1
    kKindBinary = 3,
    kKindText = 4,
    kKindDouble = 5,
    kKindBoolean = 6,
};

// Table flags.
inline constexpr uint32_t kTableXml = 1;
inline constexpr uint32_t kTableSql = 2;
inline constexpr uint32_t kTableXmlMaintained = 4;
inline constexpr uint32_t kTableCreatedShared = 8;

// Row flags.
inline constexpr uint64_t kRowPending = 1;  // on the pending list
inline constexpr uint64_t kRowDeleted = 4;  // deleted but still held
// An XML node row whose VALUE reads as a plain whole number keeps that
// number in the header's spare null-map word (an XML table has seven
// columns), so a numeric comparison reads a double instead of the text. Only
// the maker of the row sets it; any change of the row in place clears it.
inline constexpr uint64_t kRowNumberKept = 0x20000;  // local tables only
inline constexpr uint32_t kRowKeptNumberWord = 1;

// The table record, 37792 bytes. A shared table's record lies in the
// database file, so this is a stored layout: fixed-width fields only, and
// the list heads and the null row hold offsets from the shared base. A local
// table keeps its list heads and null row as pointers in ImdbLocalTableHead,
// just before the record; its fields at 0 to 39 stay 0.
struct ImdbTable {
    ImdbSharedList rows;  // 0: committed rows in order
    ImdbSharedList pending;  // 12: rows written while a transaction is pending
    ImdbSharedList undo;  // 24: rows deleted or replaced while one is pending
    uint32_t nullRow;  // 36: offset of the null row
    uint32_t changes;  // 40: a local table's change mark (0 in a shared record)
    uint32_t counter;  // 44: last COUNTER value; last node number of an XML table
    uint32_t tokenCounter;  // 48
    uint32_t columnCount;  // 52
    uint32_t readers;  // 56: read locks held
    uint32_t writer;  // 60: id of the connection holding the write lock, 0 for none
    int32_t kinds[kImdbMaxColumns];  // 64
    uint32_t declaredLength[kImdbMaxColumns];  // 1088
    uint32_t slotOffset[kImdbMaxColumns];  // 2112: value slot from the row pointer; 0 for booleans
    int32_t declaredType[kImdbMaxColumns];  // 3136
    uint64_t multiMap[4];  // 4160
    uint64_t uniqueMap[4];  // 4192
    uint64_t multiSets[kImdbColumnSets];  // 4224: end at the first zero mask
    uint64_t uniqueSets[kImdbColumnSets];  // 4272
    uint64_t notNullMap[4];  // 4320
    uint32_t shared;  // 4352
    uint32_t flags;  // 4356
    char16_t name[kImdbNameUnits];  // 4360
    char16_t identity[kImdbIdentityUnits];  // 4490
    char16_t columnNames[kImdbMaxColumns][kImdbNameUnits];  // 4508
    uint32_t spare;  // 37788
};

static_assert(offsetof(ImdbTable, nullRow) == 36);
static_assert(offsetof(ImdbTable, kinds) == 64);
static_assert(offsetof(ImdbTable, slotOffset) == 2112);
static_assert(offsetof(ImdbTable, multiMap) == 4160);
static_assert(offsetof(ImdbTable, uniqueSets) == 4272);
static_assert(offsetof(ImdbTable, shared) == 4352);
static_assert(offsetof(ImdbTable, identity) == 4490);
static_assert(offsetof(ImdbTable, columnNames) == 4508);
static_assert(sizeof(ImdbTable) == 37792);

struct ImdbLocalTableHead {
    ImdbList lists[3];  // rows, pending, undo
    void* nullRow;
};
static_assert(sizeof(ImdbLocalTableHead) % 16 == 0);

// A row starts with these fields; the value slots follow at 72.
struct ImdbRowHeader {
    uint64_t flags;
    uint64_t nullMap[4];
    uint64_t boolMap[4];
};
static_assert(sizeof(ImdbRowHeader) == 72);

inline constexpr uint32_t kImdbNullRowSize = 2128;

namespace Imdb {

using Table = ImdbTable;

inline bool TestBit(const uint64_t* map, uint32_t n) { return (map[n / 64] >> (n % 64)) & 1; }
inline void SetBit(uint64_t* map, uint32_t n) { map[n / 64] |= uint64_t(1) << (n % 64); }
inline void ClearBit(uint64_t* map, uint32_t n) { map[n / 64] &= ~(uint64_t(1) << (n % 64)); }

inline ImdbRowHeader* RowHeader(void* row) { return static_cast<ImdbRowHeader*>(row); }
inline bool IsColumnNull(const void* row, uint32_t column) {
    return TestBit(static_cast<const ImdbRowHeader*>(row)->nullMap, column);
}

ImdbLocalTableHead* LocalHead(Table* table);

// Sets the slot offsets from the kinds of the first columnCount columns:
// 72, 80, ... for every column that is not boolean.
void LayoutColumns(Table* table);

// The row's value slot of a column, and the data of a text or binary
// column: its stored length and its code units or bytes.
int64_t* RowSlot(const Table* table, void* row, uint32_t column);
// A shared row's offset and length are checked against the row's chunk;
// a damaged one reads as an empty value and is noted for TakeRowDamage.
uint32_t RowDataLength(const Table* table, const void* row, uint32_t column);
const void* RowData(const Table* table, const void* row, uint32_t column);
// RowData and RowDataLength with one check of the row.
const void* RowDataSpan(const Table* table, const void* row, uint32_t column, uint32_t* length);
// True (once) when a damaged row value was met on this thread since the
// last call; a statement that met one fails with kErrReadDatabaseFile.
bool TakeRowDamage();
// The same check for a value block at offset off of a row (the content of
// its value slot), for readers that hold the offset rather than the table:
// the length word, or a zero word when the block is damaged; unit is 2 for
// texts, 1 for binary values.
const uint32_t* RowBlockAt(const void* row, int64_t off, uint32_t unit);
const char16_t* RowTextAt(const void* row, int64_t off, uint32_t* length);
void NoteRowDamage();
bool RowBoolean(const void* row, uint32_t column);

// Number of committed rows (list A).
uint32_t RowCount(Table* table);

// Table records. The name is the upper-case name; error 108 when it is
// taken, 7 (8) without memory.
Table* LocalCreateTable(const char16_t* name, int32_t* error);
Table* SharedCreateTable(const char16_t* name, int32_t* error);
int LocalDropTableStorage(const char16_t* name);
int SharedDropTableStorage(const char16_t* name);
Table* LocalFindTableRecord(const char16_t* name);
Table* SharedFindTableRecord(const char16_t* name);

// The null row: every column reads as null.
void* NullRow(Table* table);

void LocalClearTable(Table* table, bool pending);
void SharedClearTable(Table* table, bool pending);

// Builds a row from one value per column, indexes it and links it at the
// end of list A (list B while a transaction is pending). Null with 7/8, 10
// or 30, nothing changed but a COUNTER value taken.
void* LocalBuildRow(Table* table, bool pending, const ColumnValue* values, bool rebuild, int32_t* error);
void* SharedBuildRow(Table* table, bool pending, const ColumnValue* values, bool rebuild, int32_t* error);

// Writes the given values (length 0: unchanged) into a row; the result is
// the row pointer, a new one when the row had to be rebuilt. Null with the
// error, the row and its index entries as before.
void* LocalUpdateRow(void* row, Table* table, bool pending, const ColumnValue* values, int32_t* error);
void* SharedUpdateRow(void* row, Table* table, bool pending, const ColumnValue* values, int32_t* error);

// Takes a row out of its table's indexes and list and frees it; with a
// pending transaction a committed row is held on the undo list instead.
void LocalDeleteRow(Table* table, void* row, bool pending);
void SharedDeleteRow(Table* table, void* row, bool pending);

// Table order: list A, then list B (through the memory's second-list flag).
void* LocalFirstRow(Table* table);
void* SharedFirstRow(Table* table);
void* LocalNextRow(Table* table, void* row);
void* SharedNextRow(Table* table, void* row);
void* LocalPrevRow(Table* table, void* row);
void* SharedPrevRow(Table* table, void* row);
void* LocalLastRow(Table* table);
void* SharedLastRow(Table* table);
// The last row of list A only.
void* LastRowOfFirstList(Table* table);

int32_t LocalIndexRow(void* row, Table* table);
int32_t SharedIndexRow(void* row, Table* table);
void LocalUnindexRow(void* row, Table* table);
void SharedUnindexRow(void* row, Table* table);
void LocalDropIndexes(Table* table);
void SharedDropIndexes(Table* table);

// Lookups by the value of an ImdbCell (integer, real or text by the
// column's kind). The multi-value lookup gives an array (the table's
// memory; free it with FreeRowArray) of the rows in the order they were
// entered.
void* LocalFindUnique(Table* table, uint32_t column, const ImdbCell* value);
void* SharedFindUnique(Table* table, uint32_t column, const ImdbCell* value);
void** LocalFindMulti(Table* table, uint32_t column, const ImdbCell* value, uint32_t* count);
void** SharedFindMulti(Table* table, uint32_t column, const ImdbCell* value, uint32_t* count);
void FreeRowArray(Table* table, void** rows);

// XML tables: columns LEVEL, TOKEN, POSITION, PATH, VALUE, ATTRIB, NODEID.
// Node values carry LEVEL, TOKEN, POSITION and NODEID (0: the next node
// number) in their data words; PATH and VALUE as texts; ATTRIB as a flag
// (null with the null flag). The row is neither linked nor indexed.
void* LocalNewXmlRow(Table* table, const ColumnValue* values);
void* SharedNewXmlRow(Table* table, const ColumnValue* values);
// The token number of a name, entered (with a token row at the table's
// head) when new; 0 for an empty name or without memory.
uint32_t LocalInternToken(Table* table, const char16_t* name, bool upper);
uint32_t SharedInternToken(Table* table, const char16_t* name, bool upper);
uint32_t InternToken(Table* table, const char16_t* name, bool upper);
// 0 when the name has no token.
uint32_t LocalFindToken(Table* table, const char16_t* name);
uint32_t SharedFindToken(Table* table, const char16_t* name);
// The token rows at the head of the table (LEVEL 0, ATTRIB null) and
// their entries.
void LocalDropTokenRows(Table* table);
void SharedDropTokenRows(Table* table);
void DropTokenRows(Table* table);
// Puts a larger node row in the old one's place, its TOKEN and PATH index
// entries following it.
void LocalReplaceXmlRow(Table* table, void* oldRow, void* newRow, uint32_t token, const char16_t* path);
void SharedReplaceXmlRow(Table* table, void* oldRow, void* newRow, uint32_t token, const char16_t* path);
void ReplaceXmlRow(Table* table, void* oldRow, void* newRow, uint32_t token, const char16_t* path);

// GRAB: takes a row out of its table's indexes and list and marks it
// deleted (held on the undo list while a transaction is pending); the
// result that holds it frees it with FreeTakenRow.
void TakeRowOut(Table* table, void* row, bool pending);
void FreeTakenRow(Table* table, void* row);

// The lists of a column's multi-value index in key order: each is called
// with the rows of one value (newest first) until it returns false. False
// when the index holds no entry.
bool ScanMultiIndex(Table* table, uint32_t column, const std::function<bool(void* const* rows, uint32_t n)>& each);

// The rows whose unique text value begins with the cell's text (and some
// that differ in its last unit), as an array of the local pool; callers
// test the rows they get.
void** NearSearch(Table* table, uint32_t column, const ImdbCell* text, uint32_t* count);

// The rows of the column's one-column index (unique or multi-value) whose
// value may lie between low and high (null: an open end; inclusive unless
// said otherwise), in no set order and possibly with more rows than match:
// callers test the rows. Integer, counter and double columns; false when
// the index cannot serve the range (no such index, another kind, more than
// limit rows): the caller walks the table.
bool IndexRangeRows(Table* table, uint32_t column, const ImdbCell* low, bool lowInclusive, const ImdbCell* high,
                    bool highInclusive, uint32_t limit, std::vector<void*>& rows);
// Puts rows of the table's committed list into table order, leaving out any
// row that is not in it. It walks outwards from one of them until all are
// met, so rows that lie together cost about their number. False while rows
// of a transaction wait on the second list.
bool SortRowsInTableOrder(Table* table, std::vector<void*>& rows);
// Forms chosen by the table's shared flag.
void* BuildRow(Table* table, bool pending, const ColumnValue* values, int32_t* error);
void* UpdateRow(void* row, Table* table, bool pending, const ColumnValue* values, int32_t* error);
void DeleteRow(Table* table, void* row, bool pending);
void* FirstRow(Table* table);
void* NextRow(Table* table, void* row);
void* FindUnique(Table* table, uint32_t column, const ImdbCell* value);
void** FindMulti(Table* table, uint32_t column, const ImdbCell* value, uint32_t* count);
void ClearTable(Table* table, bool pending);

}  // namespace Imdb
