// ORDER BY: the result tuples sorted by the first key, then every run of
// tuples equal on the keys so far re-sorted by the next key; null keys last.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"

#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Sort.h"
#include "runtime/imdb/core/Table.h"

#include <cstring>

using namespace Imdb;

namespace {

// Sorts a result by one or more keys taken from the interpreter's stack. Resolve turns a key cell
// into a SortKey, KeyOf reads that key from a tuple, Fill writes the sort entries and SortRange
// orders the non-null part. OpOrderBy does this once for the whole result, then again inside each
// run of equal entries for every further key, and relinks the tuples at the end. The entries carry
// the state between passes: key, tuple, null flag and run number.
struct SortKey {
    int32_t column;  // source column, -1 for a computed one
    int32_t type;
    int32_t slot;
    int32_t offset;
    int32_t result;  // result column, or the column count when none
    bool ascending;
};

// Error code, or 0 with the key resolved.
int32_t Resolve(const ImdbRowSet* r, const ImdbCell* op, SortKey& k) {
    if (!op) return 187;
    k.ascending = (op->joinHints & 2) != 0;
    if (op->type == kCellInteger) {
        // ORDER BY 2 names a result column counted from 1, so it becomes index 1. The range is
        // checked in 64 bits, before the cast could cut the number down.
        int64_t p = op->integer;
        if (p < 1 || p > r->columnCount) return 187;
        k.result = int32_t(p - 1);
        k.column = r->sourceColumn[k.result];
        k.type = r->typeToken[k.result];
        k.slot = r->sourceSlot[k.result];
        k.offset = r->valueOffset[k.result];
    } else if (op->type == kCellColumn && op->table) {
        auto* t = static_cast<const ImdbTable*>(op->table);
        if (op->column < 0 || uint32_t(op->column) >= t->columnCount) return 187;
        k.column = op->column;
        k.slot = op->slot;
        k.type = t->declaredType[op->column];
        k.offset = int32_t(t->slotOffset[op->column]);
        // The column count is one past the last index and stands for "not in the result" until the
        // loop finds a match.
        k.result = r->columnCount;
        for (int32_t j = 0; j < r->columnCount; ++j)
            if (r->sourceSlot[j] == k.slot && r->sourceColumn[j] == k.column) {
                k.result = j;
                break;
            }
    } else {
        return 187;
    }
    if (k.type == kTypeLongBinary || k.type == kTypeBlob) return 188;
    // A computed tuple holds values and no table rows, so a column that is not selected cannot be
    // read from it.
    if (r->computed && k.result >= r->columnCount) return 189;
    if (!r->computed && (k.slot < 0 || k.slot >= kImdbSlots || k.column < 0)) return 187;
    return 0;
}

// The key of a tuple, prepared for sorting; false when it is null.
bool KeyOf(const ImdbRowSet* r, ImdbTuple* t, const SortKey& k, int64_t* key, int32_t* keyClass) {
    const char* base;
    if (!r->computed) {
        const char* row = static_cast<const char*>(TupleRows(t)[k.slot]);
        if (!row || IsColumnNull(row, uint32_t(k.column))) return false;
        base = row;
        *key = reinterpret_cast<intptr_t>(row + k.offset);
        if (StorageKindOfType(k.type) == 6) *key = reinterpret_cast<intptr_t>(row);
    } else {
        int64_t v = TupleValues(t)[k.result];
        if (k.column != -1) {
            if (v == 0) return false;
            // For a table column the value is the address of the field; taking off its offset
            // gives the start of the row, where the null test has to look.
            const char* row = reinterpret_cast<const char*>(static_cast<intptr_t>(v)) - k.offset;
            if (IsColumnNull(row, uint32_t(k.column))) return false;
            base = row;
            if (StorageKindOfType(k.type) == 6) v = reinterpret_cast<intptr_t>(row);
        } else {
            if (k.type == kCellText && v == 0) return false;
            base = reinterpret_cast<const char*>(TupleValues(t));
            // A computed null (a null operand of "-" or "*", an aggregate
            // over no values) is marked in the record's null map: its value
            // slot holds 0, which must not sort among the numbers.
            if (r->computed == 2) {
                // The null map follows the 8-byte value slots. With 10 columns it starts at byte
                // 80, and column 9 is bit 1 of its second byte.
                const auto* nulls = reinterpret_cast<const uint8_t*>(base + size_t(r->columnCount) * 8);
                if ((nulls[k.result / 8] >> (k.result % 8)) & 1) return false;
            }
        }
        *key = v;
    }
    *keyClass = SortKeyOfValue(key, base, k.column, k.type);
    return true;
}

void SortRange(ImdbSortEntry* e, int32_t first, int32_t last, int32_t keyClass, bool ascending) {
    switch (keyClass) {
    case -89:
    case -81: ascending ? SortInt64Asc(e, first, last) : SortInt64Desc(e, first, last); break;
    case -83: ascending ? SortUInt64Asc(e, first, last) : SortUInt64Desc(e, first, last); break;
    case -87: ascending ? SortDoubleAsc(e, first, last) : SortDoubleDesc(e, first, last); break;
    case -47: ascending ? SortTextAsc(e, first, last) : SortTextDesc(e, first, last); break;
    default: break;  // not sorted
    }
}

// Fills entries [first, first + count) for the tuples in order: keys from
// the front, nulls from the back. Returns the number of non-null entries.
int32_t Fill(const ImdbRowSet* r, ImdbTuple* const* tuples, int32_t count, const SortKey& k, ImdbSortEntry* e,
             int32_t first, int32_t run, int32_t* keyClass) {
    // With first 10 and five tuples of which the second and fourth are null, keys fill 10 to 12,
    // nulls take 14 and then 13, and 3 is returned. Sorting just the front part keeps nulls last
    // in both directions.
    int32_t front = first, back = first + count - 1;
    for (int32_t i = 0; i < count; ++i) {
        int64_t key = 0;
        int32_t cls = 0;
        if (KeyOf(r, tuples[i], k, &key, &cls)) {
            e[front++] = {key, tuples[i], 0, run};
            if (cls) *keyClass = cls;
        } else {
            e[back--] = {0, tuples[i], 1, run};
        }
    }
    return front - first;
}

}  // namespace

int32_t CImdbInterpreter::OpOrderBy() {
    ImdbRowSet* r = m_result;
    ImdbCell* op = PopCell();
    // Nothing to order, but the remaining keys must still leave the stack. They are not resolved,
    // so a bad key raises no error here.
    if (!r || r->tuples.count < 2) {
        while (StackDepth() > 0 && Pop()) {}
        return 1;
    }
    int32_t n = int32_t(r->tuples.count);
    SortKey key{};
    if (int32_t e = Resolve(r, op, key)) return Fail(e);
    auto* entries = static_cast<ImdbSortEntry*>(LocalAlloc(ProcessLocalPool(), size_t(n) * sizeof(ImdbSortEntry)));
    auto* tuples = static_cast<ImdbTuple**>(LocalAlloc(ProcessLocalPool(), size_t(n) * sizeof(ImdbTuple*)));
    auto release = [&] {
        LocalFree(ProcessLocalPool(), entries);
        LocalFree(ProcessLocalPool(), tuples);
    };
    if (!entries || !tuples) {
        release();
        return Fail(kErrOutOfLocalMemory);
    }
    int32_t i = 0;
    for (ImdbTuple* t = FirstTuple(r); t && i < n; t = NextTuple(t)) tuples[i++] = t;
    int32_t keyClass = 0;
    int32_t keyed = Fill(r, tuples, n, key, entries, 0, 0, &keyClass);
    SortRange(entries, 0, keyed - 1, keyClass, key.ascending);

    while (StackDepth() > 0) {
        ImdbCell* next = PopCell();
        if (!next) break;
        SortKey k2{};
        if (int32_t e = Resolve(r, next, k2)) {
            release();
            return Fail(e);
        }
        // Entries not yet refilled still hold keys of the previous class, while keyClass changes
        // inside the loop.
        int32_t previousClass = keyClass;
        int32_t run = 0;
        for (int32_t s = 0; s < n;) {
            int32_t end = s + 1;
            // Comparing the old run numbers keeps equal keys from different earlier runs apart.
            // Nulls of one run count as equal: keys 5, 5, 7, null form runs of 2, 1 and 1.
            while (end < n && entries[end].isNull == entries[s].isNull && entries[end].run == entries[s].run &&
                   (entries[s].isNull || SortKeysEqual(entries[s].key, entries[end].key, previousClass)))
                ++end;
            ++run;
            int32_t count = end - s;
            // Fill overwrites these same entries, so the tuples are copied out first.
            for (int32_t q = 0; q < count; ++q) tuples[q] = entries[s + q].tuple;
            int32_t cls = 0;
            int32_t nonNull = Fill(r, tuples, count, k2, entries, s, run, &cls);
            if (count > 1) SortRange(entries, s, s + nonNull - 1, cls, k2.ascending);
            if (cls) keyClass = cls;
            s = end;
        }
    }
    while (ImdbListNode* node = r->tuples.first) ListRemove(r->tuples, node);
    // The list was emptied just above and the tuples themselves are relinked, not copied. All
    // failures return before this point, leaving the old order intact.
    for (int32_t q = 0; q < n; ++q) ListInsert(r->tuples, &entries[q].tuple->link, r->tuples.last);
    release();
    return 1;
}
