// Reading the columns of a result tuple: a value of a source table row, or
// a computed value of a packed record. The connection's getters and the
// subselect operations read results through these.
#include "platform/platform.h"

#include "runtime/imdb/core/RowSet.h"

#include "runtime/imdb/core/Table.h"

#include <cstring>

namespace Imdb {
namespace {

// Resolve turns a set, a tuple and a column number into a ColumnRef, and the Result functions
// branch on its computed flag. Stored values are read by the table's column kind, computed ones by
// the set's type token and the raw slot. A column that cannot be resolved, like a null, reads as
// zero, false or a null pointer, so a caller that must tell null from 0 has to ask ResultIsNull.
// Computed text is not copied: the pointer leads into the record and is good only as long as the
// record is.
struct ColumnRef {
    bool computed = false;
    int32_t type = 0;
    const void* row = nullptr;
    const ImdbTable* table = nullptr;
    uint32_t column = 0;
    int64_t raw = 0;
    const char* record = nullptr;
};

// Separates the cell types given to computed columns from the declared types of table columns,
// since typeToken can hold either.
bool IsCellType(int32_t t) {
    return t == kCellInteger || t == kCellDouble || t == kCellNull || t == kCellText || t == kCellBoolean ||
           t == kCellRawText;
}

bool Resolve(ImdbRowSet* set, ImdbTuple* tuple, int32_t i, ColumnRef& ref) {
    if (!set || !tuple || i < 0 || i >= kImdbResultColumns) return false;
    ref.type = set->typeToken[i];
    int32_t slot = set->sourceSlot[i];
    // In a computed set the slot holds a value or an address, and the type token decides which. In
    // a plain set the tuple holds one row pointer per source slot.
    if (set->computed) {
        ref.record = reinterpret_cast<const char*>(TupleValues(tuple));
        ref.raw = TupleValues(tuple)[i];
        if (IsCellType(ref.type)) {
            ref.computed = true;
            return true;
        }
        // A projected column of a declared type: the address of its value
        // slot in the source row.
        if (slot < 0 || slot >= 32 || !set->slotTables[slot] || ref.raw == 0) return false;
        ref.table = set->slotTables[slot];
        ref.column = uint32_t(set->sourceColumn[i]);
        // Steps back from the value to the start of its row: address 1024 with offset 24 gives
        // 1000.
        ref.row = reinterpret_cast<const char*>(static_cast<intptr_t>(ref.raw)) - set->valueOffset[i];
        return ref.column < ref.table->columnCount;
    }
    if (slot < 0 || slot >= 32 || !set->slotTables[slot]) return false;
    ref.table = set->slotTables[slot];
    // The unsigned cast turns a -1 into a huge number, so the single comparison with columnCount
    // below rejects it too.
    ref.column = uint32_t(set->sourceColumn[i]);
    ref.row = TupleRows(tuple)[slot];
    return ref.row && ref.column < ref.table->columnCount;
}

// Text and binary columns give 0; their content is not parsed as a number.
int64_t StoredInteger(const ColumnRef& r) {
    if (IsColumnNull(r.row, r.column)) return 0;
    int32_t kind = r.table->kinds[r.column];
    if (kind == kKindBoolean) return RowBoolean(r.row, r.column);
    if (kind == kKindText || kind == kKindBinary || kind == kKindNone) return 0;
    int64_t v = *RowSlot(r.table, const_cast<void*>(r.row), r.column);
    if (kind == kKindDouble) {
        // The slot carries the bits of a double, so they are copied over and not converted as an
        // integer.
        double d;
        std::memcpy(&d, &v, 8);
        return ImdbTruncate(d);
    }
    return v;
}

double StoredDouble(const ColumnRef& r) {
    if (IsColumnNull(r.row, r.column)) return 0;
    int32_t kind = r.table->kinds[r.column];
    if (kind == kKindBoolean) return RowBoolean(r.row, r.column) ? 1.0 : 0.0;
    if (kind == kKindText || kind == kKindBinary || kind == kKindNone) return 0;
    int64_t v = *RowSlot(r.table, const_cast<void*>(r.row), r.column);
    if (kind == kKindDouble) {
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    // Beyond 2^53 not every integer has an exact double, so large values may be rounded.
    return double(v);
}

double ComputedDouble(const ColumnRef& r) {
    if (r.type == kCellDouble) {
        double d;
        std::memcpy(&d, &r.raw, 8);
        return d;
    }
    // Integers and booleans keep their number directly in the slot; for text the slot is an
    // offset, so it must not be returned as a value.
    if (r.type == kCellInteger || r.type == kCellBoolean) return double(r.raw);
    return 0;
}

int64_t ComputedInteger(const ColumnRef& r) {
    if (r.type == kCellDouble) {
        double d = ComputedDouble(r);
        return ImdbTruncate(d);
    }
    if (r.type == kCellInteger || r.type == kCellBoolean) return r.raw;
    return 0;
}

}  // namespace

int32_t ResultBool(ImdbRowSet* set, ImdbTuple* tuple, int32_t i) {
    ColumnRef r;
    if (!Resolve(set, tuple, i, r)) return 0;
    if (r.computed)
        return r.type == kCellDouble ? ComputedDouble(r) != 0.0
                                     : (r.type == kCellInteger || r.type == kCellBoolean) && r.raw != 0;
    if (IsColumnNull(r.row, r.column)) return 0;
    if (r.table->kinds[r.column] == kKindBoolean) return RowBoolean(r.row, r.column) ? 1 : 0;
    // Goes through double so that a fraction counts as true: 0.5 is non-zero here but would be
    // truncated to 0 as an integer.
    return StoredDouble(r) != 0.0;
}

int64_t ResultInt64(ImdbRowSet* set, ImdbTuple* tuple, int32_t i) {
    ColumnRef r;
    if (!Resolve(set, tuple, i, r)) return 0;
    return r.computed ? ComputedInteger(r) : StoredInteger(r);
}

double ResultDouble(ImdbRowSet* set, ImdbTuple* tuple, int32_t i) {
    ColumnRef r;
    if (!Resolve(set, tuple, i, r)) return 0;
    return r.computed ? ComputedDouble(r) : StoredDouble(r);
}

const void* ResultData(ImdbRowSet* set, ImdbTuple* tuple, int32_t i, int32_t* length) {
    // Cleared first, so that every early return below reports length 0.
    if (length) *length = 0;
    ColumnRef r;
    if (!Resolve(set, tuple, i, r)) return nullptr;
    if (r.computed) {
        // Text blocks follow the value slots, so offset 0 is a null of this row
        // (a packed record keeps no type per row).
        if ((r.type != kCellText && r.type != kCellRawText) || r.raw <= 0) return nullptr;
        // The offset counts from the first value slot. With raw 32, the length is at bytes 32 to
        // 35 and the text starts at 36.
        uint32_t len;
        std::memcpy(&len, r.record + r.raw, 4);
        if (length) *length = int32_t(len);
        return r.record + r.raw + 4;
    }
    int32_t kind = r.table->kinds[r.column];
    // Other kinds have no data block to point to.
    if ((kind != kKindText && kind != kKindBinary) || IsColumnNull(r.row, r.column)) return nullptr;
    if (length) *length = int32_t(RowDataLength(r.table, r.row, r.column));
    return RowData(r.table, r.row, r.column);
}

const char16_t* ResultText(ImdbRowSet* set, ImdbTuple* tuple, int32_t i, int32_t* length) {
    if (length) *length = 0;
    ColumnRef r;
    if (!Resolve(set, tuple, i, r)) return nullptr;
    // Binary columns are turned away here, because ResultData would return their bytes and they
    // would pass for text.
    if (!r.computed && r.table->kinds[r.column] != kKindText) return nullptr;
    return static_cast<const char16_t*>(ResultData(set, tuple, i, length));
}

int32_t ResultIsNull(ImdbRowSet* set, ImdbTuple* tuple, int32_t i) {
    ColumnRef r;
    // A column that cannot be resolved, for example because the tuple has no row for its slot,
    // counts as null.
    if (!Resolve(set, tuple, i, r)) return 1;
    if (r.computed && set->computed == 2) {
        // The null map exists only when computed is 2, and it follows the 8-byte slots. With 10
        // columns it starts at byte 80, and column 9 is bit 1 of its second byte.
        auto* nulls = reinterpret_cast<const uint8_t*>(r.record + size_t(set->columnCount) * 8);
        if (i < set->columnCount && (nulls[i / 8] >> (i % 8)) & 1) return 1;
    }
    // Without a set bit, a computed value is null only if its type is null or its text has no
    // offset; a plain number 0 is not null.
    if (r.computed) return r.type == kCellNull || ((r.type == kCellText || r.type == kCellRawText) && r.raw <= 0);
    return IsColumnNull(r.row, r.column) ? 1 : 0;
}

// ticks is written only when the result is true, so the caller must check the result before using
// it.
bool ResultDateTime(ImdbRowSet* set, ImdbTuple* tuple, int32_t i, int64_t* ticks) {
    ColumnRef r;
    if (!Resolve(set, tuple, i, r)) return false;
    if (r.computed) {
        if (r.type != kCellInteger && r.type != kCellDouble) return false;
        *ticks = ComputedInteger(r);
        return true;
    }
    if (IsColumnNull(r.row, r.column)) return false;
    *ticks = StoredInteger(r);
    return true;
}

}  // namespace Imdb
