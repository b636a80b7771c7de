// Row sets and tuples: allocation from tuple blocks, release, packed value
// records, and the value comparisons of grouping and ordering.
#include "platform/platform.h"

#include "runtime/imdb/core/RowSet.h"

#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/Interpreter.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/Table.h"
#include "runtime/imdb/core/Text.h"

#include <algorithm>
#include <cstring>

namespace Imdb {
namespace {

// Tuples are cut one after another from blocks that hang off their row set, so a result is
// released by walking the block chain; a set without blocks holds single allocations and is
// released tuple by tuple. Row tuples carry a row pointer per slot, which the key helpers follow
// to hash and compare columns. Sorting turns a stored value into an 8-byte key and a class, and
// the equality test needs just those two. Computed rows take another path: the interpreter's value
// list is packed into one record of value slots, null bits and texts.
LocalPool& Pool() { return ProcessLocalPool(); }

// Header at the front of each allocation, with the tuples right behind it. NewTuple hands out the
// first tuple as it makes the block, so last points at a real tuple from the start.
struct TupleBlock {
    char* last;  // last handed-out tuple
    char* end;
    TupleBlock* previous;
};

size_t TupleSize(const CImdbInterpreter* in) { return sizeof(ImdbTuple) + in->m_tuplePayload; }

}  // namespace

// The kinds follow the numbering KeysEqual switches on: 1 to 3 are compared as 8 raw bytes, 4 as
// text, 5 as a double and 6 as a boolean. A token added here needs its own case in SortKeyOfValue
// as well before it can be sorted, since that switch returns class 0 for tokens it does not list.
int32_t StorageKindOfType(int32_t t) {
    switch (t) {
    case -139:
    case -97:
    case -95:
    case -93:
    case -91:
    case -90:
    case -89:
    case -86:
    case -85:
    case -83:
    case -50: return 1;
    case -92:
    case -80: return 3;
    case -163:
    case -98:
    case -96:
    case -82:
    case -49:
    case -47: return 4;
    case -94:
    case -88:
    case -87:
    case -84:
    case -58:
    case -57: return 5;
    case -99:
    case -81:
    case -76: return 6;
    case -101: return -101;
    default: return 0;
    }
}

ImdbRowSet* NewRowSet() {
    auto* set = static_cast<ImdbRowSet*>(LocalAlloc(Pool(), sizeof(ImdbRowSet)));
    if (set) std::memset(set, 0, sizeof(ImdbRowSet));
    return set;
}

// Tries the newest block first and starts another when it is full; room left in older blocks is
// not looked at again. The payload size is read from the interpreter on each call, so it must stay
// the same while one set is being filled, or the steps through a block no longer match its tuples.
ImdbTuple* NewTuple(CImdbInterpreter* interpreter, ImdbRowSet* set, uint32_t expected) {
    size_t size = TupleSize(interpreter);
    auto* block = static_cast<TupleBlock*>(set->tupleBlocks);
    if (block) {
        char* next = block->last + size;
        // The whole next tuple must fit, not just its start. With 8-byte pointers, a 40-byte tuple
        // and 3 expected, the block has 24 + 120 = 144 bytes; tuples start at 24, 64 and 104, and
        // a fourth at 144 would end at 184, so it opens a new block.
        if (next + size <= block->end) {
            block->last = next;
            return reinterpret_cast<ImdbTuple*>(next);
        }
    }
    if (expected < 1) expected = 1;
    // Blocks stay below the pool's threshold for blocks of their own: those
    // are mapped anew and given back for every result, and touching fresh
    // pages costs more than the sort itself; pool space is used again.
    constexpr size_t kMostBlockBytes = 128 * 1024;
    size_t bytes = sizeof(TupleBlock) + size * expected;
    // The expected count is only a hint: 10000 tuples of 40 bytes are cut to a block of 131072
    // bytes, which holds 3276, and later calls add further blocks. The maximum keeps room for one
    // tuple when a single tuple is larger than the limit.
    if (bytes > kMostBlockBytes) bytes = std::max(kMostBlockBytes, sizeof(TupleBlock) + size);
    auto* fresh = static_cast<TupleBlock*>(LocalAlloc(Pool(), bytes));
    if (!fresh) return nullptr;
    fresh->previous = block;
    fresh->last = reinterpret_cast<char*>(fresh + 1);
    fresh->end = reinterpret_cast<char*>(fresh) + bytes;
    set->tupleBlocks = fresh;
    return reinterpret_cast<ImdbTuple*>(fresh->last);
}

ImdbTuple* AppendTuple(CImdbInterpreter* interpreter, ImdbRowSet* set, uint32_t expected) {
    ImdbTuple* t = NewTuple(interpreter, set, expected);
    if (!t) return nullptr;
    ListInsert(set->tuples, &t->link, set->tuples.last);
    return t;
}

// A missing neighbour means the node was at that end of the list, so the list's own first or last
// pointer moves instead. The count stops at 0 rather than wrapping.
ImdbListNode* ListRemove(ImdbList& list, ImdbListNode* node) {
    if (!node) return nullptr;
    if (node->next)
        node->next->previous = node->previous;
    else
        list.last = node->previous;
    if (node->previous)
        node->previous->next = node->next;
    else
        list.first = node->next;
    if (list.count) --list.count;
    return node;
}

void FreeRowList(CImdbInterpreter*, ImdbRowSet* set) {
    if (!set) return;
    // Freeing the blocks also releases tuples that were unlinked earlier, as they are found
    // through the block and not through the list. A set must not mix both forms: once it has a
    // block, its list is not walked and a singly allocated tuple in it would stay allocated.
    if (set->tupleBlocks) {
        for (auto* b = static_cast<TupleBlock*>(set->tupleBlocks); b;) {
            TupleBlock* previous = b->previous;
            LocalFree(Pool(), b);
            b = previous;
        }
    } else {
        while (set->tuples.count && set->tuples.first) LocalFree(Pool(), ListRemove(set->tuples, set->tuples.first));
    }
    LocalFree(Pool(), set);
}

void FreeTuple(ImdbRowSet* set, ImdbTuple* tuple) {
    // A tuple cut from a block cannot be freed alone; its space stays in use until FreeRowList
    // releases the block. The tuple must already be unlinked, because the list is not touched
    // here.
    if (tuple && !set->tupleBlocks) LocalFree(Pool(), tuple);
}

// Compares each value with all later ones and clears the matches, then closes the gaps in the same
// pass. Integers 5, 3, 5, null pointer, 3 become 5, 3 with a count of 2. Null pointers are dropped
// as well, but not when the count is below 2 or the kind is not handled, since the array is then
// left as it is.
void RemoveDuplicateValues(ImdbCell** cells, int32_t kind, int32_t* count) {
    int32_t n = *count;
    if (n < 2) return;
    if (kind != 1 && kind != 2 && kind != 4 && kind != 5) return;
    auto equal = [kind](const ImdbCell* a, const ImdbCell* b) {
        if (kind == 4)
            return a->length == b->length &&
                   (a->length == 0 || std::memcmp(a->text, b->text, size_t(a->length) * 2) == 0);
        if (kind == 5) return a->real == b->real;
        return a->integer == b->integer;
    };
    int32_t out = 0;
    for (int32_t i = 0; i < n; ++i) {
        ImdbCell* c = cells[i];
        if (!c) continue;
        for (int32_t j = i + 1; j < n; ++j)
            if (cells[j] && equal(c, cells[j])) cells[j] = nullptr;
        // out never passes i, so this write cannot overwrite a cell that is still to be read.
        cells[out++] = c;
    }
    *count = out;
}

int32_t KeysEqual(const void* rowA, const void* rowB, const int32_t* kinds, const int32_t* offsets,
                  const int32_t* columns, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t c = uint32_t(columns[i]);
        bool nullA = IsColumnNull(rowA, c), nullB = IsColumnNull(rowB, c);
        // Nulls are settled before the slot is read, so whatever bytes a null column holds play no
        // part.
        if (nullA || nullB) {
            if (nullA != nullB) return 0;
            continue;
        }
        const char* a = static_cast<const char*>(rowA);
        const char* b = static_cast<const char*>(rowB);
        switch (kinds[i]) {
        case 1:
        case 2:
        case 3:
            if (std::memcmp(a + offsets[i], b + offsets[i], 8) != 0) return 0;
            break;
        case 4: {
            // The 8-byte slot of a text column holds an offset, not the text. Two rows can hold
            // equal text at different offsets, so the units are compared and not the slots.
            int64_t oa, ob;
            std::memcpy(&oa, a + offsets[i], 8);
            std::memcpy(&ob, b + offsets[i], 8);
            uint32_t la, lb;
            const char16_t* ta = RowTextAt(a, oa, &la);
            const char16_t* tb = RowTextAt(b, ob, &lb);
            if (la != lb || std::memcmp(ta, tb, size_t(la) * 2) != 0) return 0;
            break;
        }
        case 5: {
            // Compared as values and not as bytes: 0.0 equals -0.0, and a NaN equals nothing,
            // itself included.
            double da, db;
            std::memcpy(&da, a + offsets[i], 8);
            std::memcpy(&db, b + offsets[i], 8);
            if (da != db) return 0;
            break;
        }
        case 6:
            if (RowBoolean(rowA, c) != RowBoolean(rowB, c)) return 0;
            break;
        default: break;
        }
    }
    return 1;
}

// Keys that TupleKeysEqual takes as equal must hash alike, so a change to one needs the matching
// change to the other. The text AB gives 65 * 31 + 66 = 2081. Because nulls are skipped, the key
// pairs (null, A) and (A, null) both give 65, so an equal hash must still be confirmed by
// comparing the keys.
uint32_t HashKey(ImdbTuple* t, const ImdbKeyColumn* keys, int n) {
    uint32_t h = 0;
    auto mix = [&h](uint32_t x) { h = h * 31u + x; };
    for (int i = 0; i < n; ++i) {
        const ImdbKeyColumn& k = keys[i];
        const char* row = static_cast<const char*>(TupleRows(t)[k.slot]);
        if (!row || IsColumnNull(row, k.column)) continue;
        if (k.kind == kKindText) {
            int64_t off;
            std::memcpy(&off, row + k.offset, 8);
            uint32_t len;
            const char16_t* text = RowTextAt(row, off, &len);
            for (uint32_t u = 0; u < len; ++u) mix(text[u]);
        } else if (k.kind == kKindBoolean) {
            mix(RowBoolean(row, k.column) ? 1 : 0);
        } else if (k.kind >= 1 && k.kind <= 5) {
            // Doubles are flagged to HashableValue because KeysEqual finds 0.0 and -0.0 equal
            // although their bytes differ. The bytes are mixed sign-extended, so 0xFF adds
            // 0xFFFFFFFF and not 255.
            auto* b = static_cast<const signed char*>(HashableValue(row + k.offset, k.kind == kKindDouble));
            for (int u = 0; u < 8; ++u) mix(uint32_t(int32_t(b[u])));
        }
    }
    return h;
}

bool TupleKeysEqual(ImdbTuple* a, ImdbTuple* b, const ImdbKeyColumn* keys, int n) {
    for (int i = 0; i < n; ++i) {
        const ImdbKeyColumn& k = keys[i];
        const void* ra = TupleRows(a)[k.slot];
        const void* rb = TupleRows(b)[k.slot];
        int32_t col = int32_t(k.column);
        // A slot without a row matches only another slot without a row; KeysEqual needs two real
        // rows.
        if (!ra || !rb) {
            if (ra != rb) return false;
            continue;
        }
        if (!KeysEqual(ra, rb, &k.kind, &k.offset, &col, 1)) return false;
    }
    return true;
}

// On entry value holds an address, an offset or the value itself, depending on the token; on
// return it holds the key. Many tokens fold into a few classes, so SortKeysEqual has few cases to
// tell apart. Class 0 means no key was made and value is unchanged.
int32_t SortKeyOfValue(int64_t* value, const char* base, int32_t column, int32_t t) {
    auto slot = [&] { return reinterpret_cast<const char*>(static_cast<intptr_t>(*value)); };
    switch (t) {
    case -94:
    case -88:
    case -87:
    case -84:
    case -57: std::memcpy(value, slot(), 8); return -87;
    case -58: return -87;
    case -95:
    case -93:
    case -91:
    case -90:
    case -89:
    case -97:
    case -86:
    case -85: std::memcpy(value, slot(), 8); return -89;
    case -50: return -89;
    case -83: std::memcpy(value, slot(), 8); return -83;
    case -163:
    case -98:
    case -96:
    case -82:
    // The key becomes the address of the text units, without a length. It points into the row's
    // storage and is usable only as long as that storage stays in place.
    case -47: {
        int64_t off;
        std::memcpy(&off, slot(), 8);
        *value = reinterpret_cast<intptr_t>(RowBlockAt(base, off, 2) + 1);
        return -47;
    }
    // Here value is an offset from base to a packed text block; the 4 skips its length word.
    case -49: *value = reinterpret_cast<intptr_t>(base + *value + 4); return -47;
    case -99:
    case -81:
    // For booleans the address is that of the row, and the column number picks the value within
    // it.
    case -76: *value = RowBoolean(slot(), uint32_t(column)) ? 1 : 0; return -81;
    default: return 0;
    }
}

void ImdbGroupDescription::Kept(const ImdbRowSet* now) {
    m_lastKept = true;
    if (!now || !now->computed) return;
    const size_t n = size_t(now->columnCount < kImdbResultColumns ? now->columnCount : kImdbResultColumns);
    if (m_types.size() < n) m_types.resize(n, kCellNull);
    // The first type that is not null wins. If one group gives (integer, null) and the next
    // (double, integer), the result is (integer, integer).
    for (size_t k = 0; k < n; ++k)
        if (m_types[k] == kCellNull) m_types[k] = now->typeToken[k];
}

// Must be called before the run over no rows overwrites the descriptions in current. Only the
// first drop after a kept group takes a copy; for further drops in a row m_lastKept is already
// false, so the good copy survives.
void ImdbGroupDescription::Dropping(const ImdbRowSet* current) {
    if (m_lastKept && current) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(current);
        m_saved.assign(bytes, bytes + sizeof(ImdbRowSet));
    }
    m_lastKept = false;
}

void ImdbGroupDescription::Describe(ImdbRowSet* out, const ImdbRowSet* last) const {
    const void* from = !m_lastKept && !m_saved.empty() ? static_cast<const void*>(m_saved.data()) : last;
    if (!from || !out) return;
    // Copies just the fields between the list head and tupleBlocks, so out keeps its own tuples
    // and blocks and never takes over those of the source. This relies on the field order of
    // ImdbRowSet: a description field placed after tupleBlocks would not be carried over.
    std::memcpy(reinterpret_cast<char*>(out) + sizeof(ImdbList), static_cast<const char*>(from) + sizeof(ImdbList),
                offsetof(ImdbRowSet, tupleBlocks) - sizeof(ImdbList));
    if (!out->computed) return;
    for (int32_t k = 0; k < out->columnCount && size_t(k) < m_types.size(); ++k)
        if (out->typeToken[k] == kCellNull) out->typeToken[k] = m_types[size_t(k)];
}

int32_t SortKeysEqual(int64_t a, int64_t b, int32_t keyClass) {
    // A double key is its value: -0.0 and 0.0 are equal (the sort took them
    // as equal, so one run must hold both), though only 0.0 has no bit set.
    if (keyClass == -87 || keyClass == -58) {
        double da, db;
        std::memcpy(&da, &a, 8);
        std::memcpy(&db, &b, 8);
        return da == db;
    }
    // For text classes 0 stands for no text, which equals only another 0 and must not reach
    // CompareText as an address. For the integer classes the result is the same as a plain
    // comparison.
    if (a == 0 || b == 0) return a == 0 && b == 0;
    switch (keyClass) {
    case -89:
    case -83:
    case -81:
    case -50: return a == b;
    case -87:
    case -58: {
        double da, db;
        std::memcpy(&da, &a, 8);
        std::memcpy(&db, &b, 8);
        return da == db;
    }
    case -47:
    case -49:
        return CompareText(reinterpret_cast<const char16_t*>(static_cast<intptr_t>(a)),
                           reinterpret_cast<const char16_t*>(static_cast<intptr_t>(b))) == 0;
    default: return 0;
    }
}

}  // namespace Imdb

// Copies the payload behind the links but not the links themselves, which stay unset until the
// copy is inserted into a list.
ImdbTuple* CImdbInterpreter::CloneTuple(ImdbTuple* tuple, ImdbRowSet* set, uint32_t expected) {
    ImdbTuple* t = Imdb::NewTuple(this, set, expected);
    if (t) std::memcpy(t + 1, tuple + 1, m_tuplePayload);
    return t;
}

// Walks the value list twice: first to size the record, then to fill it. Both switches must give
// each cell type the same number of slots, or later values and texts land in the wrong place. The
// record is one allocation of its own and is not linked into a set.
void* CImdbInterpreter::PackValueList() {
    uint32_t slots = 0, text = 0;
    for (int i = 0; i < kImdbValueList && m_values[i].data; ++i) {
        auto* c = static_cast<const ImdbCell*>(m_values[i].data);
        switch (c->type) {
        case kCellText:
        case kCellRawText:
            ++slots;
            text += Imdb::TextBlockSize(c->length);
            break;
        case kCellNull:
        case kCellDouble:
        case kCellInteger:
        case kCellBoolean:
        case kCellColumn: ++slots; break;
        case kCellAllColumns: slots += c->table ? static_cast<const ImdbTable*>(c->table)->columnCount : 0; break;
        default: break;
        }
    }
    // A bit per column after the value slots marks the nulls of this row: the
    // record keeps no type per row, and a null integer is no 0.
    const uint32_t nullMap = (slots + 63) / 64 * 8;
    size_t bytes = sizeof(ImdbTuple) + size_t(slots) * 8 + nullMap + text;
    auto* record = static_cast<ImdbTuple*>(Imdb::LocalAlloc(Imdb::ProcessLocalPool(), bytes));
    if (!record) return nullptr;
    // The zeros clear the null bits and supply the 0 unit and the padding after each text, which
    // are not written below.
    std::memset(record, 0, bytes);
    int64_t* slot = Imdb::TupleValues(record);
    char* first = reinterpret_cast<char*>(slot);
    uint8_t* nulls = reinterpret_cast<uint8_t*>(first + size_t(slots) * 8);
    // Text offsets count from the first value slot, not from the start of the record. For integer
    // 7, text abc and null, the slots hold 7, 32 and 0, the null byte is 4 (bit 2), and the text
    // block takes the 16 bytes from 32.
    uint32_t textAt = slots * 8 + nullMap;
    for (int i = 0; i < kImdbValueList && m_values[i].data; ++i) {
        auto* c = static_cast<const ImdbCell*>(m_values[i].data);
        switch (c->type) {
        case kCellText:
        case kCellRawText: {
            *slot++ = textAt;
            uint32_t len = uint32_t(c->length > 0 ? c->length : 0);
            std::memcpy(first + textAt, &len, 4);
            if (len && c->text) std::memcpy(first + textAt + 4, c->text, size_t(len) * 2);
            textAt += Imdb::TextBlockSize(c->length > 0 ? c->length : 0);
            break;
        }
        case kCellNull: {
            // The column number comes from the slot position and not from i, because one
            // all-columns cell fills several slots. Column 10 sets bit 2 of byte 1.
            const size_t column = size_t(slot - reinterpret_cast<int64_t*>(first));
            nulls[column / 8] |= uint8_t(1u << (column % 8));
            *slot++ = 0;
            break;
        }
        case kCellDouble: std::memcpy(slot++, &c->real, 8); break;
        case kCellInteger:
        case kCellBoolean: *slot++ = c->integer; break;
        case kCellColumn: {
            auto* table = static_cast<const ImdbTable*>(c->table);
            // Slots may be negative down to -kImdbSlots, so both ends are checked before
            // m_currentRows is indexed.
            bool valid = table && c->slot >= -kImdbSlots && c->slot < kImdbSlots && c->column >= 0 &&
                         uint32_t(c->column) < table->columnCount;
            // The slot receives the address of the column in the current row, not its value, so
            // the record depends on that row staying in place. Without a row it is 0, and the null
            // bit is not set.
            char* row = valid ? static_cast<char*>(m_currentRows[c->slot]) : nullptr;
            *slot++ = row ? reinterpret_cast<intptr_t>(row + table->slotOffset[c->column]) : 0;
            break;
        }
        case kCellAllColumns: {
            auto* table = static_cast<const ImdbTable*>(c->table);
            if (!table) break;
            char* row =
                c->slot >= -kImdbSlots && c->slot < kImdbSlots ? static_cast<char*>(m_currentRows[c->slot]) : nullptr;
            // Without a current row the slots are still written, as zeros, so that the values
            // after them keep their positions.
            for (uint32_t k = 0; k < table->columnCount; ++k)
                *slot++ = row ? reinterpret_cast<intptr_t>(row + table->slotOffset[k]) : 0;
            break;
        }
        default: break;
        }
    }
    return record;
}
