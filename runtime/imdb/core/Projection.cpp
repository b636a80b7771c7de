// Projection of columns, calculated projection, and DISTINCT over plain and
// calculated row sets.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"

#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace Imdb;

namespace {

// Fills in the column descriptions of the current row set, m_result, from the cells that a
// statement's program leaves on the stack. A plain projection only describes columns and leaves
// the tuples as they are. A calculated one runs the item expressions for the tuples, packs their
// values through m_values into a new set, and swaps that set in for the old one. Duplicate removal
// works on whichever set is current and finds its key values through these descriptions. Both of
// its forms share one bucket routine and differ in the hash and equality they hand to it.
constexpr int32_t kErrTooManyColumns = 183;

// A longer name is cut to kImdbColumnNameUnits - 1 units so that the terminator still fits; a null
// name gives an empty one.
void CopyName(char16_t* dest, const char16_t* name) {
    int i = 0;
    for (; name && name[i] && i < kImdbColumnNameUnits - 1; ++i) dest[i] = name[i];
    dest[i] = 0;
}

// valueOffset is used in both directions later: added to a row's start to reach the value, and
// subtracted from a stored value address to get back to the row.
void DescribeColumn(ImdbRowSet* set, int32_t i, const ImdbTable* t, int32_t slot, uint32_t c) {
    set->sourceSlot[i] = slot;
    set->valueOffset[i] = int32_t(t->slotOffset[c]);
    set->sourceColumn[i] = int32_t(c);
    set->typeToken[i] = t->declaredType[c];
    CopyName(set->columnNames[i], t->columnNames[c]);
}

// The -1 in sourceColumn is the mark by which DistinctCalculated tells a computed column from one
// carried over from a table. The generated name counts from 1, so index 0 becomes "col1".
void DescribeComputed(ImdbRowSet* set, int32_t i, int32_t type) {
    set->sourceSlot[i] = -1;
    set->valueOffset[i] = 0;
    set->sourceColumn[i] = -1;
    set->typeToken[i] = type;
    char buf[16];
    std::snprintf(buf, sizeof buf, "col%d", i + 1);
    for (int k = 0; k < kImdbColumnNameUnits; ++k) {
        set->columnNames[i][k] = char16_t(buf[k]);
        // The test comes after the copy so that the terminator is copied too.
        if (!buf[k]) break;
    }
}

// The type a computed item gives its column: a null stands for the type of
// the value it replaces.
int32_t ItemType(const ImdbCell* c) {
    // Raw text is reported as kCellText, so a column has one text type whichever form its values
    // arrive in.
    if (c->type != kCellNull) return c->type == kCellRawText ? kCellText : c->type;
    switch (c->nullType) {
    case kCellInteger:
    case kCellDouble:
    case kCellText:
    case kCellBoolean: return c->nullType;
    // kCellNull here means that no type is known yet; OpCalcProject lets a later row with a typed
    // value replace it.
    default: return kCellNull;
    }
}

// Adds the columns one popped word describes; false past 256 columns.
bool AddColumns(ImdbRowSet* set, int32_t& n, const ImdbCell* c) {
    auto* t = static_cast<const ImdbTable*>(c->table);
    if (c->type == kCellAllColumns) {
        // An all-columns cell without a table adds nothing and still counts as success.
        if (!t) return true;
        for (uint32_t k = 0; k < t->columnCount; ++k) {
            // Tested before each column, since one cell can add many and may cross the limit
            // halfway through a table.
            if (n >= kImdbResultColumns) return false;
            DescribeColumn(set, n++, t, c->slot, k);
        }
        return true;
    }
    if (n >= kImdbResultColumns) return false;
    // A column cell without a table, or with an index outside it, falls through to the computed
    // description instead of indexing the table's arrays.
    if (c->type == kCellColumn && t && c->column >= 0 && uint32_t(c->column) < t->columnCount) {
        DescribeColumn(set, n++, t, c->slot, uint32_t(c->column));
    } else {
        DescribeComputed(set, n++, ItemType(c));
    }
    return true;
}

// Unsigned arithmetic, so overflow simply wraps. Mixing 1 and then 2 into 0 gives 1 * 31 + 2 = 33.
uint32_t Mix(uint32_t h, uint32_t x) { return h * 31u + x; }

// Bytes are sign-extended whatever the platform's plain char does: a byte 0xFF mixed into 0 gives
// 0xFFFFFFFF, not 255.
uint32_t HashBytes(uint32_t h, const void* p, size_t n) {
    auto* b = static_cast<const signed char*>(p);
    for (size_t i = 0; i < n; ++i) h = Mix(h, uint32_t(int32_t(b[i])));
    return h;
}

uint32_t HashText(uint32_t h, const char16_t* t, int32_t n) {
    for (int32_t i = 0; i < n; ++i) h = Mix(h, t[i]);
    return h;
}

}  // namespace

// Columns are numbered in pop order, so the first cell popped becomes column 0. The tuples are not
// touched.
int32_t CImdbInterpreter::OpProject() {
    if (!m_result && !EnsureRowSet()) return 0;
    // An error that is already recorded is kept; out of memory is reported only when there is
    // none.
    if (!m_result) return m_error ? 0 : Fail(kErrOutOfLocalMemory);
    int32_t n = 0;
    while (StackDepth() > 0) {
        ImdbCell* c = PopCell();
        if (!c) break;
        if (!AddColumns(m_result, n, c)) return Fail(kErrTooManyColumns);
    }
    // Set after the last cell, because one cell may have added several columns or none.
    m_result->columnCount = n;
    return 1;
}

// Builds the new set beside the old one. m_result keeps pointing at r until the very end, so the
// early exits free only n and leave the old result in place.
int32_t CImdbInterpreter::OpCalcProject() {
    if (!m_result && !EnsureRowSet()) return 0;
    ImdbRowSet* r = m_result;
    if (!r) return m_error ? 0 : Fail(kErrOutOfLocalMemory);
    ImdbRowSet* n = NewRowSet();
    if (!n) return Fail(kErrOutOfLocalMemory);
    // The leading ImdbList is skipped, so n keeps its own. Everything after it, such as slotCount
    // and slotTables, is taken over from r.
    std::memcpy(reinterpret_cast<char*>(n) + sizeof(ImdbList), reinterpret_cast<char*>(r) + sizeof(ImdbList),
                sizeof(ImdbRowSet) - sizeof(ImdbList));
    n->computed = 2;  // packed records with their null map
    // The copy above brought in r's block pointer; left in place, both sets would refer to the
    // same blocks when r is freed at the end.
    n->tupleBlocks = nullptr;
    // Cleared before any item runs, because its value after an evaluation decides whether the
    // result is a single row.
    m_singleRow = 0;
    auto fail = [&] {
        FreeRowList(this, n);
        return int32_t(0);
    };
    if (!RunSubProgram(m_pc)) return fail();
    // The run above started at m_pc; where m_pc stands after it is the start of the item list,
    // which is run again from this point for each tuple.
    ImdbWord* expression = m_pc;
    m_expressionStart = expression;
    m_projectionColumn = 0;
    ImdbTuple* t = FirstTuple(r);
    // The flag is taken and cleared at once, so it cannot carry over into a later projection.
    bool grouped = m_groupedEmpty;
    m_groupedEmpty = false;
    if (!t) {
        // Over no rows the items are still evaluated once, on the tables'
        // null rows: the columns get their descriptions, and a list with an
        // aggregate gives its one row (COUNT(*) of an empty table is 0,
        // not no row at all). An empty GROUP BY keeps no row.
        for (int s = 0; s < r->slotCount && s < kImdbSlots; ++s)
            SetCurrentRow(s, r->slotTables[s] ? NullRow(r->slotTables[s]) : nullptr);
        m_expressionStart = expression;
        if (!RunSubProgram(expression)) return fail();
        std::vector<ImdbCell*> items;
        while (StackDepth() > 0) {
            ImdbCell* c = PopCell();
            if (!c) break;
            items.push_back(c);
        }
        int32_t columns = 0, count = 0;
        // PackValueList is given no arguments and works from m_values, so entries past the last
        // item must not keep pointers from an earlier use.
        std::memset(m_values, 0, sizeof m_values);
        for (ImdbCell* c : items) {
            if (!AddColumns(n, columns, c)) return FreeRowList(this, n), Fail(kErrTooManyColumns);
            if (count < kImdbValueList) m_values[count++].data = c;
        }
        for (int32_t i = 0; i < columns; ++i)
            if (n->typeToken[i] == kCellRawText) n->typeToken[i] = kCellText;
        n->columnCount = columns;
        // When this does not hold, n ends up with its column descriptions and no tuples.
        if (m_singleRow && !grouped) {
            auto* record = static_cast<ImdbTuple*>(PackValueList());
            if (!record) {
                std::memset(m_values, 0, sizeof m_values);
                return FreeRowList(this, n), Fail(kErrOutOfLocalMemory);
            }
            // Passing the current last node as the position appends, which keeps the records in
            // evaluation order.
            ListInsert(n->tuples, &record->link, n->tuples.last);
        }
        std::memset(m_values, 0, sizeof m_values);
    }
    bool first = true;
    // With no tuples t is null and this loop is skipped, so the branch above and the loop never
    // both add records.
    for (; t; t = NextTuple(t)) {
        // The source rows of this tuple have to be current before the items run, or column
        // references would read the rows of the previous tuple.
        for (int s = 0; s < r->slotCount && s < kImdbSlots; ++s) SetCurrentRow(s, TupleRows(t)[s]);
        m_expressionStart = expression;
        if (!RunSubProgram(expression)) return fail();
        // Pop the item values into the value list in SELECT-list order.
        int32_t count = 0;
        std::memset(m_values, 0, sizeof m_values);
        std::vector<ImdbCell*> items;
        while (StackDepth() > 0) {
            ImdbCell* c = PopCell();
            if (!c) break;
            items.push_back(c);
        }
        int32_t columns = 0;
        for (ImdbCell* c : items) {
            // The first tuple fixes the number and description of the columns; later tuples only
            // refine the types of computed ones.
            if (first) {
                if (!AddColumns(n, columns, c)) return FreeRowList(this, n), Fail(kErrTooManyColumns);
            } else {
                // The column counter must advance here as AddColumns did for the first row. For a
                // three-column table's all-columns item followed by a sum, the widths are 3 and 1,
                // so the sum updates typeToken[3].
                int32_t width = c->type == kCellAllColumns && c->table
                                    ? int32_t(static_cast<const ImdbTable*>(c->table)->columnCount)
                                    : 1;
                // Lets a later row supply a type the first could not. If an item is an untyped
                // null in row one and 5 in row two, its column goes from kCellNull to
                // kCellInteger. A further untyped null does not undo that.
                if (c->type != kCellColumn && c->type != kCellAllColumns && columns < kImdbResultColumns &&
                    ItemType(c) != kCellNull)
                    n->typeToken[columns] = ItemType(c);
                columns += width;
            }
            if (count < kImdbValueList) m_values[count++].data = c;
        }
        if (first) {
            for (int32_t i = 0; i < columns; ++i)
                if (n->typeToken[i] == kCellRawText) n->typeToken[i] = kCellText;
            n->columnCount = columns;
        }
        auto* record = static_cast<ImdbTuple*>(PackValueList());
        // Cleared before the null check, so that the failure exit leaves no cell pointers behind
        // either.
        std::memset(m_values, 0, sizeof m_values);
        if (!record) return FreeRowList(this, n), Fail(kErrOutOfLocalMemory);
        ListInsert(n->tuples, &record->link, n->tuples.last);
        first = false;
        // Tested after the record is appended, so a single-row result holds that one record and
        // the remaining tuples are not evaluated.
        if (m_singleRow) break;
    }
    // r can go only now, because the loop was still walking its tuples; m_result points at it
    // until the next line replaces it.
    FreeRowList(this, r);
    m_result = n;
    return 1;
}

// Spreads the tuples over hash buckets, then keeps the first of each group of equals. The two
// callbacks must agree: equal tuples need equal hashes, or they land in different buckets and both
// survive. Survivors come back in bucket order, not in their original order.
int32_t CImdbInterpreter::Distinct(ImdbRowSet* set, const std::function<uint32_t(ImdbTuple*)>& hash,
                                   const std::function<bool(ImdbTuple*, ImdbTuple*)>& equal) {
    uint32_t n = set->tuples.count;
    if (n < 2) return 1;
    // One bucket per tuple up to 100000, then a third as many: 300000 tuples get 100000 buckets.
    uint32_t m = n > 100000 ? n / 3 : n;
    auto* buckets = static_cast<ImdbList*>(LocalAlloc(ProcessLocalPool(), size_t(m) * sizeof(ImdbList)));
    // Nothing has been moved yet, so on failure the set still has all its tuples.
    if (!buckets) return Fail(kErrOutOfLocalMemory);
    // The inserts below rely on an all-zero ImdbList being an empty list.
    std::memset(buckets, 0, size_t(m) * sizeof(ImdbList));
    while (ImdbListNode* node = set->tuples.first) {
        ListRemove(set->tuples, node);
        // With 5 buckets, hashes 7 and 12 both go to bucket 2; equal tells them apart later. The
        // cast relies on the link being at the very start of the tuple.
        ImdbList& b = buckets[hash(reinterpret_cast<ImdbTuple*>(node)) % m];
        ListInsert(b, node, b.last);
    }
    for (uint32_t i = 0; i < m; ++i) {
        ImdbList& b = buckets[i];
        while (ImdbListNode* f = b.first) {
            for (ImdbListNode* other = f->next; other;) {
                // Read before the comparison, because FreeTuple may release the node that holds
                // it.
                ImdbListNode* next = other->next;
                if (equal(reinterpret_cast<ImdbTuple*>(f), reinterpret_cast<ImdbTuple*>(other))) {
                    ListRemove(b, other);
                    FreeTuple(set, reinterpret_cast<ImdbTuple*>(other));
                }
                other = next;
            }
            ListRemove(b, f);
            // f has been compared with everything left in its bucket, so it is final; the next
            // round starts from the new first node.
            ListInsert(set->tuples, f, set->tuples.last);
        }
    }
    LocalFree(ProcessLocalPool(), buckets);
    return 1;
}

int32_t CImdbInterpreter::OpDistinct() {
    // Popped before the early return, so the operand leaves the stack even when there is nothing
    // to compare.
    ImdbCell* operand = PopCell();
    ImdbRowSet* r = m_result;
    if (!r || r->tuples.count < 2) return 1;
    // For a computed set the operand's integer is a result column index. Without an operand, the
    // false flag selects all columns and the -1 is not used.
    if (r->computed) return DistinctCalculated(operand ? int32_t(operand->integer) : -1, operand != nullptr);
    std::vector<ImdbKeyColumn> keys;
    if (operand && operand->type == kCellColumn && operand->table) {
        auto* t = static_cast<const ImdbTable*>(operand->table);
        uint32_t c = uint32_t(operand->column);
        if (c < t->columnCount) keys.push_back({operand->slot, c, t->kinds[c], int32_t(t->slotOffset[c])});
    } else {
        for (int32_t i = 0; i < r->columnCount; ++i) {
            int slot = r->sourceSlot[i];
            // Columns without a source slot, such as those marked -1 by DescribeComputed, have no
            // stored value to use as a key.
            if (slot < 0 || slot >= kImdbSlots) continue;
            keys.push_back({slot, uint32_t(r->sourceColumn[i]), StorageKindOfType(r->typeToken[i]), r->valueOffset[i]});
        }
    }
    // The callbacks hold keys by reference, which is fine because Distinct calls them before it
    // returns.
    return Distinct(
        r, [&](ImdbTuple* t) { return HashKey(t, keys.data(), int(keys.size())); },
        [&](ImdbTuple* a, ImdbTuple* b) { return TupleKeysEqual(a, b, keys.data(), int(keys.size())); });
}

int32_t CImdbInterpreter::OpDistinctCalculated() {
    ImdbCell* operand = PopCell();
    // The operand is a 0-based result column; without one, all columns form the key.
    return DistinctCalculated(operand ? int32_t(uint32_t(operand->integer)) : -1, operand != nullptr);
}

// A key column is either carried, with an address in its slot, or computed, with the value itself
// or a text offset there. Both callbacks make that distinction by sourceColumn and must treat each
// kind alike.
int32_t CImdbInterpreter::DistinctCalculated(int32_t column, bool one) {
    ImdbRowSet* r = m_result;
    if (!r || r->tuples.count < 2) return 1;
    std::vector<int32_t> keys;
    if (one) {
        if (column >= 0 && column < r->columnCount) keys.push_back(column);
    } else {
        for (int32_t i = 0; i < r->columnCount; ++i) keys.push_back(i);
    }
    // A carried column's slot holds the address of the value in its row.
    auto carried = [r](ImdbTuple* t, int32_t i, const char*& row, uint32_t& col) {
        int64_t addr = TupleValues(t)[i];
        // Address 0 means there is no source row behind this column.
        if (!addr) return false;
        // Stepping back by the column's offset gives the row's start, which the null test and text
        // lookup need. A value at address 1024 with offset 24 belongs to the row at 1000.
        row = reinterpret_cast<const char*>(static_cast<intptr_t>(addr)) - r->valueOffset[i];
        col = uint32_t(r->sourceColumn[i]);
        return true;
    };
    auto textOf = [](ImdbTuple* t, int64_t off, int32_t& len) {
        const char* base = reinterpret_cast<const char*>(TupleValues(t));
        uint32_t l;
        // The offset counts from the first value slot and leads to a 4-byte length in code units,
        // then the text. For offset 40 the length is at 40 and the units start at 44.
        std::memcpy(&l, base + off, 4);
        len = int32_t(l);
        return reinterpret_cast<const char16_t*>(base + off + 4);
    };
    // A computed null keeps 0 in its slot (no text offset) and its bit in the
    // record's null map: it equals only another null.
    auto computedNull = [r](ImdbTuple* t, int32_t i) {
        if (r->computed != 2) return false;
        // The map follows columnCount 8-byte slots, one bit per column from the lowest up: column
        // 10 is bit 2 of byte 1.
        auto* nulls = reinterpret_cast<const uint8_t*>(TupleValues(t) + r->columnCount);
        return ((nulls[i / 8] >> (i % 8)) & 1) != 0;
    };
    auto hash = [&](ImdbTuple* t) {
        uint32_t h = 0;
        for (int32_t i : keys) {
            int32_t type = r->typeToken[i];
            if (r->sourceColumn[i] == -1 && computedNull(t, i)) {
                // Nulls must share one hash; a real value that happens to collide costs only an
                // extra comparison.
                h = Mix(h, 0x9E3779B9u);
                continue;
            }
            if (r->sourceColumn[i] != -1) {
                const char* row;
                uint32_t col;
                // A missing row and a stored null both leave h as it is, so neither is read as a
                // value.
                if (!carried(t, i, row, col) || IsColumnNull(row, col)) continue;
                int32_t kind = StorageKindOfType(type);
                const char* value = row + r->valueOffset[i];
                if (kind == 4) {
                    // A text column's slot holds an offset, which RowTextAt resolves against the
                    // row, so the characters are hashed and not the offset.
                    int64_t off;
                    std::memcpy(&off, value, 8);
                    uint32_t len;
                    const char16_t* text = RowTextAt(row, off, &len);
                    h = HashText(h, text, int32_t(len));
                } else if (kind == 6) {
                    h = Mix(h, RowBoolean(row, col) ? 1 : 0);
                } else if (kind >= 1 && kind <= 5) {
                    h = HashBytes(h, HashableValue(value, kind == kKindDouble), 8);
                }
            } else if (type == kCellDouble || type == kCellInteger) {
                // equal accepts 0.0 and -0.0 as the same although their bytes differ, so doubles
                // are marked as such for HashableValue instead of being hashed as they lie.
                h = HashBytes(h, HashableValue(&TupleValues(t)[i], type == kCellDouble), 8);
            } else if (type == kCellText || type == kCellRawText) {
                int32_t len;
                const char16_t* text = textOf(t, TupleValues(t)[i], len);
                h = HashText(h, text, len);
            }
        }
        return h;
    };
    auto equal = [&](ImdbTuple* a, ImdbTuple* b) {
        for (int32_t i : keys) {
            int32_t type = r->typeToken[i];
            if (r->sourceColumn[i] == -1) {
                // Must come before the values are used: for a null text, textOf would take offset
                // 0 and read the value slots as a length.
                const bool na = computedNull(a, i), nb = computedNull(b, i);
                if (na || nb) {
                    if (na != nb) return false;
                    continue;
                }
                int64_t va = TupleValues(a)[i], vb = TupleValues(b)[i];
                if (type == kCellDouble || type == kCellInteger) {
                    // Identical bits settle it at once, which also makes a NaN equal to itself.
                    // Otherwise doubles are compared as numbers, so 0.0 equals -0.0, while
                    // integers with different bits differ.
                    if (std::memcmp(&va, &vb, 8) != 0) {
                        double da, db;
                        std::memcpy(&da, &va, 8);
                        std::memcpy(&db, &vb, 8);
                        if (type == kCellInteger || da != db) return false;
                    }
                } else if (type == kCellText || type == kCellRawText) {
                    int32_t la, lb;
                    const char16_t* ta = textOf(a, va, la);
                    const char16_t* tb = textOf(b, vb, lb);
                    if (CompareUnits(ta, la, tb, lb) != 0) return false;
                }
                continue;
            }
            const char *ra, *rb;
            uint32_t ca, cb;
            bool ha = carried(a, i, ra, ca), hb = carried(b, i, rb, cb);
            // Two columns without a source row match each other; one without and one with do not.
            if (!ha || !hb) {
                if (ha != hb) return false;
                continue;
            }
            // KeysEqual takes arrays, so this one column is passed as arrays of length 1. ca
            // serves both rows, since both numbers come from the same sourceColumn entry.
            int32_t kind = StorageKindOfType(type), offset = r->valueOffset[i], col = int32_t(ca);
            if (!KeysEqual(ra, rb, &kind, &offset, &col, 1)) return false;
        }
        return true;
    };
    return Distinct(r, hash, equal);
}
