// Row sets: the ordered lists of tuples that carry every intermediate and
// final result of a query, the packed value records of computed rows, and
// the value helpers that grouping, IN lists and ordering share.
#pragma once

#include "runtime/imdb/core/Cell.h"
#include "runtime/imdb/core/List.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CImdbInterpreter;
struct ImdbTable;

inline constexpr int kImdbResultColumns = 256;
inline constexpr int kImdbColumnNameUnits = 64;

// A row set is a list of tuples (its head is an ImdbList, so the list
// helpers serve it) with the description of its result columns.
struct ImdbRowSet {
    ImdbList tuples;
    int32_t slotCount;
    int32_t columnCount;
    int32_t computed;  // 1: tuples are packed value records; 2: the same with a null map
        // of one bit per column after the value slots (XQuery results)
    int32_t word;
    uint64_t preservedSlots;
    int32_t valueOffset[kImdbResultColumns];
    int32_t sourceColumn[kImdbResultColumns];  // -1 for a computed column
    int32_t sourceSlot[kImdbResultColumns];
    int32_t typeToken[kImdbResultColumns];
    ImdbTable* slotTables[32];
    char16_t columnNames[kImdbResultColumns][kImdbColumnNameUnits];
    void* tupleBlocks;  // most recent block; null when tuples are single allocations
};

// A tuple: the list links, then one row pointer per slot (row tuples) or
// one 8-byte value slot per result column and the text blocks (computed).
struct ImdbTuple {
    ImdbListNode link;
};

namespace Imdb {

// Storage kind 1-6, -101 for null, 0 for none, of a type token.
int32_t StorageKindOfType(int32_t typeToken);

inline void** TupleRows(ImdbTuple* t) { return reinterpret_cast<void**>(t + 1); }
inline int64_t* TupleValues(ImdbTuple* t) { return reinterpret_cast<int64_t*>(t + 1); }
inline ImdbTuple* FirstTuple(ImdbRowSet* s) { return reinterpret_cast<ImdbTuple*>(s->tuples.first); }
inline ImdbTuple* NextTuple(ImdbTuple* t) { return reinterpret_cast<ImdbTuple*>(t->link.next); }

// Bytes of a text block of a packed record: length word, units, a 0 unit,
// padded to 8.
inline uint32_t TextBlockSize(int32_t length) { return (4 + 2 * uint32_t(length) + 2 + 7) & ~7u; }

// A zeroed row set of the local pool, or null.
ImdbRowSet* NewRowSet();

// An uninitialised tuple of the interpreter's payload size, from the row
// set's blocks (a new block holds `expected` tuples), or null.
ImdbTuple* NewTuple(CImdbInterpreter* interpreter, ImdbRowSet* set, uint32_t expected);

// Appends a new tuple at the end of the set; null when memory runs out.
ImdbTuple* AppendTuple(CImdbInterpreter* interpreter, ImdbRowSet* set, uint32_t expected);

// Unlinks a node (null in, null out); its own links are left as they were.
ImdbListNode* ListRemove(ImdbList& list, ImdbListNode* node);

// Frees a row set with all its tuples; null is allowed.
void FreeRowList(CImdbInterpreter* interpreter, ImdbRowSet* set);

// Frees one tuple that was removed from a set of single allocations.
void FreeTuple(ImdbRowSet* set, ImdbTuple* tuple);

// Removes duplicates (kinds 1, 2, 4, 5) from up to 256 cell pointers,
// keeping the first of each value in order.
void RemoveDuplicateValues(ImdbCell** cells, int32_t kind, int32_t* count);

// 1 when n key columns of two rows are equal; nulls equal only nulls.
int32_t KeysEqual(const void* rowA, const void* rowB, const int32_t* kinds, const int32_t* offsets,
                  const int32_t* columns, int n);

// One key column of a row tuple: the row of its slot and the column there.
struct ImdbKeyColumn {
    int slot;
    uint32_t column;
    int32_t kind;
    int32_t offset;
};

// A 32-bit hash over key columns (nulls add nothing), and their equality
// (nulls equal only nulls).
uint32_t HashKey(ImdbTuple* t, const ImdbKeyColumn* keys, int n);
bool TupleKeysEqual(ImdbTuple* a, ImdbTuple* b, const ImdbKeyColumn* keys, int n);

// The column descriptions a grouping leaves on its output. Each group's run
// redescribes the columns; the last run may be one over no rows (a group
// HAVING dropped) or one whose computed values are all null (an aggregate of
// an expression over only nulls), which describe computed columns by nulls
// only and would make every group's value read as null.
class ImdbGroupDescription {
public:
    // A group's run kept its tuple; `now` holds that run's descriptions.
    void Kept(const ImdbRowSet* now);
    // A group is dropped: its run over no rows redescribes `current`.
    void Dropping(const ImdbRowSet* current);
    // The descriptions of `last` (or of the last group kept) into `out`,
    // computed columns typed from the groups where they had a value.
    void Describe(ImdbRowSet* out, const ImdbRowSet* last) const;

private:
    std::vector<int32_t> m_types;
    std::vector<unsigned char> m_saved;
    bool m_lastKept = false;
};

// A sort key from a stored value (the slot's address for declared types, the
// value itself for cell types, the row for booleans); returns its class.
int32_t SortKeyOfValue(int64_t* value, const char* base, int32_t column, int32_t typeToken);
int32_t SortKeysEqual(int64_t a, int64_t b, int32_t keyClass);

// Column i (from 0) of a result tuple, by the getter rules of the
// connection: a table row's value, converted by its storage kind, or a
// computed value. A column that cannot be resolved reads as null.
int32_t ResultBool(ImdbRowSet* set, ImdbTuple* tuple, int32_t i);
int64_t ResultInt64(ImdbRowSet* set, ImdbTuple* tuple, int32_t i);
double ResultDouble(ImdbRowSet* set, ImdbTuple* tuple, int32_t i);
// Text or binary bytes and their length; null when none is held.
const void* ResultData(ImdbRowSet* set, ImdbTuple* tuple, int32_t i, int32_t* length);
const char16_t* ResultText(ImdbRowSet* set, ImdbTuple* tuple, int32_t i, int32_t* length);
int32_t ResultIsNull(ImdbRowSet* set, ImdbTuple* tuple, int32_t i);
bool ResultDateTime(ImdbRowSet* set, ImdbTuple* tuple, int32_t i, int64_t* ticks);

}  // namespace Imdb
