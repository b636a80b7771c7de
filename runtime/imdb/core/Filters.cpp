// Table filters: the first filter of a slot fills the slot's row list from
// its table (through an index where the column has one), every later filter
// of the slot narrows the list in place.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/OpCodes.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"
#include "runtime/imdb/core/Text.h"

#include <cstring>
#include <string>
#include <vector>

using namespace Imdb;

namespace {

struct FilterColumn {
    int slot = -1;
    ImdbTable* table = nullptr;
    uint32_t column = 0;
    int32_t kind = 0;
    int32_t offset = 0;
    int32_t indexAccess = 0;
};

bool Describe(const ImdbCell* c, FilterColumn& f) {
    if (!c || c->type != kCellColumn || c->slot < 0 || c->slot >= kImdbSlots || !c->table) return false;
    f.slot = c->slot;
    f.table = static_cast<ImdbTable*>(c->table);
    if (c->column < 0 || uint32_t(c->column) >= f.table->columnCount) return false;
    f.column = uint32_t(c->column);
    f.kind = f.table->kinds[f.column];
    f.offset = int32_t(f.table->slotOffset[f.column]);
    f.indexAccess = c->indexAccess;
    return true;
}

int64_t SlotInt(const void* row, int32_t offset) {
    int64_t v;
    std::memcpy(&v, static_cast<const char*>(row) + offset, 8);
    return v;
}
double SlotDouble(const void* row, int32_t offset) {
    double v;
    std::memcpy(&v, static_cast<const char*>(row) + offset, 8);
    return v;
}
const char16_t* SlotText(const void* row, int32_t offset, int32_t* length) {
    uint32_t len;
    const char16_t* text = RowTextAt(row, SlotInt(row, offset), &len);
    *length = int32_t(len);
    return text;
}

// The comparison test of one row (row value on the left).
bool Passes(const FilterColumn& f, const void* row, const ImdbCell* v, int32_t op) {
    if (f.kind == kKindBinary) return false;
    if (IsColumnNull(row, f.column)) return op == kCmpNotEqual;
    switch (f.kind) {
    case kKindInteger:
    case kKindCounter: {
        int64_t x = SlotInt(row, f.offset);
        return ApplyComparison(x < v->integer ? -1 : x > v->integer ? 1 : 0, op);
    }
    case kKindText: {
        int32_t len;
        const char16_t* t = SlotText(row, f.offset, &len);
        return ApplyComparison(CompareUnits(t, len, v->text ? v->text : u"", v->text ? v->length : 0), op);
    }
    case kKindDouble: {
        double x = SlotDouble(row, f.offset);
        if (x != x || v->real != v->real) return op == kCmpNotEqual;
        return ApplyComparison(x < v->real ? -1 : x > v->real ? 1 : 0, op);
    }
    case kKindBoolean: {
        int64_t x = RowBoolean(row, f.column) ? 1 : 0;
        return ApplyComparison(x < v->integer ? -1 : x > v->integer ? 1 : 0, op);
    }
    default: return false;
    }
}

bool EqualsValue(const FilterColumn& f, const void* row, const ImdbCell* v) {
    switch (f.kind) {
    case kKindInteger:
    case kKindCounter: return SlotInt(row, f.offset) == v->integer;
    case kKindDouble: return SlotDouble(row, f.offset) == v->real;
    case kKindText: {
        int32_t len;
        const char16_t* t = SlotText(row, f.offset, &len);
        return v->text && len == v->length && std::memcmp(t, v->text, size_t(len) * 2) == 0;
    }
    default: return false;
    }
}

bool IsRangeOp(int32_t op) {
    return op == kCmpLess || op == kCmpLessEqual || op == kCmpGreater || op == kCmpGreaterEqual;
}

// A bound the index walk can use: a plain value of the column's kind.
bool UsableBound(const FilterColumn& f, const ImdbCell* v) {
    if (!v) return false;
    if (f.kind == kKindInteger || f.kind == kKindCounter) return v->type == kCellInteger;
    return f.kind == kKindDouble && v->type == kCellDouble;
}

bool IndexServes(const FilterColumn& f) {
    return (f.indexAccess == kIndexAccessUnique || f.indexAccess == kIndexAccessMulti) &&
           (f.kind == kKindInteger || f.kind == kKindCounter || f.kind == kKindDouble);
}

struct RangeBound {
    const ImdbCell* value = nullptr;
    bool inclusive = true;
};

// Sets the bound an operator gives (the row value on its left).
void TakeBound(int32_t op, const ImdbCell* value, RangeBound& low, RangeBound& high) {
    if (op == kCmpGreater || op == kCmpGreaterEqual)
        low = {value, op == kCmpGreaterEqual};
    else
        high = {value, op == kCmpLessEqual};
}

// The rows of the column's index between the bounds, in table order; false
// when the index cannot serve them, and the table is walked as before.
bool RowsThroughIndex(const FilterColumn& f, const RangeBound& low, const RangeBound& high, std::vector<void*>& rows) {
    // Past a quarter of the table the walk of the table is the cheaper one.
    const uint32_t limit = RowCount(f.table) / 4 + 16;
    if (!IndexRangeRows(f.table, f.column, low.value, low.inclusive, high.value, high.inclusive, limit, rows))
        return false;
    return SortRowsInTableOrder(f.table, rows);
}

}  // namespace

void CImdbInterpreter::ShrinkList(int slot) {
    ImdbSlotRowList& list = m_slotLists[slot];
    if (list.capacity < 65 || !list.rows) return;
    size_t n = list.count ? list.count : 1;
    void* shrunk = LocalRealloc(ProcessLocalPool(), list.rows, n * sizeof(void*));
    if (shrunk) {
        list.rows = static_cast<void**>(shrunk);
        list.capacity = uint32_t(n);
    }
}

template <class Pass>
int32_t CImdbInterpreter::ApplyFilter(int slot, ImdbTable* table, Pass pass) {
    ImdbSlotRowList& list = m_slotLists[slot];
    if (list.owner != table) {
        list.owner = table;
        list.count = 0;
        for (void* row = FirstRow(table); row; row = NextRow(table, row)) {
            if (pass(row)) AppendToList(slot, row);
            if (m_error) return 0;
        }
    } else {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < list.count; ++i)
            if (pass(list.rows[i])) list.rows[kept++] = list.rows[i];
        list.count = kept;
    }
    ShrinkList(slot);
    return m_error ? 0 : 1;
}

void CImdbInterpreter::EmptyList(int slot, ImdbTable* table) {
    ImdbSlotRowList& list = m_slotLists[slot];
    list.owner = table;
    list.count = 0;
    ShrinkList(slot);
}

// The first part of a filter's value preparation: an outer column or a scalar
// subselect becomes a value of the filter column's kind in `local`.
int32_t CImdbInterpreter::PrepareValue(ImdbCell*& value, int32_t kind, ImdbCell& local) {
    if (!value) {
        local = {};
        local.type = kCellNull;
        value = &local;
        return 1;
    }
    if (value->type == kCellColumn) {
        local = {};
        local.type = kCellNull;
        if (!LoadColumnValue(&local, kind, value)) return 0;
        value = &local;
        return 1;
    }
    if (IsSubselect(value)) {
        ImdbCell* v = value;
        if (!ResolveScalar(&v, kind, true)) return 0;
        value = v;
    }
    return 1;
}

int32_t CImdbInterpreter::FilterCompare(int32_t op) {
    ImdbCell* value = PopCell();
    FilterColumn f;
    if (!Describe(PopCell(), f)) return Fail(18);
    ImdbCell local{};
    bool literalNull = value && value->type == kCellNull;
    if (!PrepareValue(value, f.kind, local)) return 0;
    ImdbCell rounded{};
    if ((f.kind == kKindInteger || f.kind == kKindCounter) && value->type == kCellDouble) {
        // A fraction from a subselect or an outer row: the integer test that
        // selects the same rows keeps the index roads below.
        int64_t bound = 0;
        const int32_t test = IntegerComparisonOfNumber(value->real, &op, &bound);
        if (test == 0) {
            EmptyList(f.slot, f.table);
            return 1;
        }
        if (test == 2) return ApplyFilter(f.slot, f.table, [&](void* row) { return !IsColumnNull(row, f.column); });
        rounded.type = kCellInteger;
        rounded.integer = bound;
        rounded.real = double(bound);
        value = &rounded;
    }
    ImdbSlotRowList& list = m_slotLists[f.slot];
    if (value->type == kCellNull) {
        if (op == kCmpEqual && literalNull) {
            // IS NULL (integer 0) and IS NOT NULL (integer 1).
            bool wantNotNull = value->integer == 1;
            return ApplyFilter(f.slot, f.table, [&](void* row) { return IsColumnNull(row, f.column) != wantNotNull; });
        }
        EmptyList(f.slot, f.table);
        return 1;
    }
    if (op == kCmpEqual && list.owner != f.table &&
        (f.indexAccess == kIndexAccessUnique || f.indexAccess == kIndexAccessMulti)) {
        list.owner = f.table;
        list.count = 0;
        if (f.indexAccess == kIndexAccessUnique) {
            if (void* row = FindUnique(f.table, f.column, value)) AppendToList(f.slot, row);
        } else {
            uint32_t count = 0;
            void** rows = FindIndexRows(m_connection, f.table, f.column, value, &count);
            if (rows) {
                LocalFree(ProcessLocalPool(), list.rows);
                list.rows = rows;
                list.capacity = count;
                list.count = count;
            }
        }
        ShrinkList(f.slot);
        return m_error ? 0 : 1;
    }
    if (IsRangeOp(op) && list.owner != f.table && IndexServes(f) && UsableBound(f, value)) {
        // A second range filter of the same column right after this one
        // narrows the walk of the index too; it still runs as written.
        RangeBound low, high;
        TakeBound(op, value, low, high);
        const ImdbWord push = OpcodeWord(kOpPushOperand);
        if (m_pc && m_pc[0] == push && m_pc[2] == push) {
            const auto* column = reinterpret_cast<const ImdbCell*>(m_pc[1]);
            const auto* other = reinterpret_cast<const ImdbCell*>(m_pc[3]);
            const int32_t code = OpcodeOfWord(m_pc[4]);
            const int32_t next = code == kOpFilterLess           ? kCmpLess
                                 : code == kOpFilterLessEqual    ? kCmpLessEqual
                                 : code == kOpFilterGreater      ? kCmpGreater
                                 : code == kOpFilterGreaterEqual ? kCmpGreaterEqual
                                                                 : 0;
            const bool lowSide = next == kCmpGreater || next == kCmpGreaterEqual;
            if (next && column && column->type == kCellColumn && column->slot == f.slot && column->table == f.table &&
                uint32_t(column->column) == f.column && UsableBound(f, other) && (lowSide ? !low.value : !high.value))
                TakeBound(next, other, low, high);
        }
        std::vector<void*> rows;
        if (RowsThroughIndex(f, low, high, rows)) {
            list.owner = f.table;
            list.count = 0;
            for (void* row : rows)
                if (Passes(f, row, value, op)) AppendToList(f.slot, row);
            ShrinkList(f.slot);
            return m_error ? 0 : 1;
        }
    }
    return ApplyFilter(f.slot, f.table, [&](void* row) { return Passes(f, row, value, op); });
}

int32_t CImdbInterpreter::FilterLess() { return FilterCompare(kCmpLess); }
int32_t CImdbInterpreter::FilterLessEqual() { return FilterCompare(kCmpLessEqual); }
int32_t CImdbInterpreter::FilterEqual() { return FilterCompare(kCmpEqual); }
int32_t CImdbInterpreter::FilterGreaterEqual() { return FilterCompare(kCmpGreaterEqual); }
int32_t CImdbInterpreter::FilterGreater() { return FilterCompare(kCmpGreater); }
int32_t CImdbInterpreter::FilterNotEqual() { return FilterCompare(kCmpNotEqual); }

int32_t CImdbInterpreter::FilterInList(bool negate) {
    std::vector<ImdbCell*> values;
    ImdbCell* column = nullptr;
    while (StackDepth() > 0) {
        ImdbCell* c = PopCell();
        if (!c) break;
        if (column) values.push_back(column);
        column = c;
    }
    FilterColumn f;
    if (!Describe(column, f)) return Fail(18);
    ImdbRowSet* set = nullptr;
    std::vector<ImdbCell> converted;
    if (!values.empty() && IsSubselect(values.front())) {
        if (!RunSubselect(values.front(), &set)) return 0;
        uint32_t n = set ? set->tuples.count : 0;
        if (n >= 256) {
            FreeRowList(this, set);
            return Fail(802);
        }
        if (n == 0) {
            FreeRowList(this, set);
            if (!negate) EmptyList(f.slot, f.table);
            return 1;
        }
        converted.resize(n);
        uint32_t i = 0;
        for (ImdbTuple* t = FirstTuple(set); t; t = NextTuple(t), ++i) {
            converted[i] = {};
            if (!ConvertSubselectValue(&converted[i], f.kind, set, t, false)) {
                FreeRowList(this, set);
                return 0;
            }
        }
        values.clear();
        for (ImdbCell& c : converted)
            if (c.type != kCellNull) values.push_back(&c);
    }
    if (f.kind == kKindInteger || f.kind == kKindCounter) DropFractions(values);
    int32_t count = int32_t(values.size());
    int32_t ok;
    ImdbSlotRowList& list = m_slotLists[f.slot];
    if (!negate && list.owner != f.table &&
        (f.indexAccess == kIndexAccessUnique || f.indexAccess == kIndexAccessMulti)) {
        RemoveDuplicateValues(values.data(), f.kind, &count);
        list.owner = f.table;
        list.count = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (f.indexAccess == kIndexAccessUnique) {
                if (void* row = FindUnique(f.table, f.column, values[size_t(i)])) AppendToList(f.slot, row);
            } else {
                uint32_t n = 0;
                void** rows = FindIndexRows(m_connection, f.table, f.column, values[size_t(i)], &n);
                for (uint32_t k = 0; k < n; ++k) AppendToList(f.slot, rows[k]);
                LocalFree(ProcessLocalPool(), rows);
            }
        }
        ShrinkList(f.slot);
        ok = m_error ? 0 : 1;
    } else {
        bool usable = f.kind == kKindInteger || f.kind == kKindCounter || f.kind == kKindText || f.kind == kKindDouble;
        ok = ApplyFilter(f.slot, f.table, [&](void* row) {
            if (!usable || IsColumnNull(row, f.column)) return false;
            bool found = false;
            for (int32_t i = 0; i < count && !found; ++i) found = EqualsValue(f, row, values[size_t(i)]);
            return negate ? !found : found;
        });
    }
    FreeRowList(this, set);
    return ok;
}

int32_t CImdbInterpreter::FilterIn() { return FilterInList(false); }
int32_t CImdbInterpreter::FilterNotIn() { return FilterInList(true); }

int32_t CImdbInterpreter::FilterLikeCommon(bool negate) {
    ImdbCell* pattern = PopCell();
    FilterColumn f;
    if (!Describe(PopCell(), f)) return Fail(18);
    // The pattern is copied and terminated here rather than in the
    // operand's buffer, which may be the statement's text.
    std::u16string p;
    if (pattern && (pattern->type == kCellText || pattern->type == kCellRawText) && pattern->text)
        p.assign(pattern->text, size_t(pattern->length > 0 ? pattern->length : 0));
    bool ignoreCase = m_connection && m_connection->m_likeIgnoresCase;
    bool text = f.kind == kKindText;
    return ApplyFilter(f.slot, f.table, [&](void* row) {
        if (!text || IsColumnNull(row, f.column)) return false;
        int32_t len;
        const char16_t* t = SlotText(row, f.offset, &len);
        return LikeMatch(t, p.c_str(), ignoreCase) != negate;
    });
}

int32_t CImdbInterpreter::FilterLike() { return FilterLikeCommon(false); }
int32_t CImdbInterpreter::FilterNotLike() { return FilterLikeCommon(true); }

int32_t CImdbInterpreter::FilterBetweenCommon(bool negate) {
    ImdbCell* high = PopCell();
    ImdbCell* low = PopCell();
    FilterColumn f;
    if (!Describe(PopCell(), f)) return Fail(18);
    if (!low || !high) return Fail(18);
    ImdbCell lo = *low, hi = *high;
    bool usable = f.kind == kKindInteger || f.kind == kKindCounter || f.kind == kKindText || f.kind == kKindDouble;
    if (usable) {
        bool reversed = false;
        if (f.kind == kKindText)
            reversed = CompareUnits(lo.text ? lo.text : u"", lo.text ? lo.length : 0, hi.text ? hi.text : u"",
                                    hi.text ? hi.length : 0) > 0;
        else if (f.kind == kKindDouble)
            reversed = lo.real > hi.real;
        else
            reversed = lo.integer > hi.integer;
        if (reversed) std::swap(lo, hi);
    }
    auto pass = [&](void* row) {
        if (!usable || IsColumnNull(row, f.column)) return false;
        bool inside = Passes(f, row, &lo, kCmpGreaterEqual) && Passes(f, row, &hi, kCmpLessEqual);
        return negate ? !inside : inside;
    };
    ImdbSlotRowList& list = m_slotLists[f.slot];
    std::vector<void*> rows;
    if (!negate && list.owner != f.table && IndexServes(f) && UsableBound(f, &lo) && UsableBound(f, &hi) &&
        RowsThroughIndex(f, {&lo, true}, {&hi, true}, rows)) {
        list.owner = f.table;
        list.count = 0;
        for (void* row : rows)
            if (pass(row)) AppendToList(f.slot, row);
        ShrinkList(f.slot);
        return m_error ? 0 : 1;
    }
    return ApplyFilter(f.slot, f.table, pass);
}

int32_t CImdbInterpreter::FilterBetween() { return FilterBetweenCommon(false); }
int32_t CImdbInterpreter::FilterNotBetween() { return FilterBetweenCommon(true); }

int32_t CImdbInterpreter::FilterCondition() {
    ImdbWord* segment = m_pc;
    const ImdbWord stop = OpcodeWord(kOpStop), push = OpcodeWord(kOpPushOperand);
    ImdbCell* found = nullptr;
    for (ImdbWord* w = segment; *w && *w != stop; ++w) {
        if (*w != push) continue;
        auto* c = reinterpret_cast<ImdbCell*>(w[1]);
        ++w;
        if (c && c->type == kCellColumn && c->slot >= 0 && c->slot < kImdbSlots && c->table) {
            found = c;
            break;
        }
    }
    if (!found) {
        // No column of this query: nothing to walk.
        SkipSegment();
        return 1;
    }
    int slot = found->slot;
    auto* table = static_cast<ImdbTable*>(found->table);
    bool ran = false;
    auto pass = [&](void* row) {
        m_currentRows[slot] = row;
        int depth = StackDepth();
        ran = true;
        if (!RunSubProgram(segment)) return false;
        ImdbCell* r = StackDepth() > depth ? PopCell() : nullptr;
        return r && r->integer != 0;
    };
    int32_t ok = ApplyFilter(slot, table, pass);
    if (!ran) {
        m_pc = segment;
        SkipSegment();
    }
    return ok;
}
