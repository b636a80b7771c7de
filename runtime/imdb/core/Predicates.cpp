// Subselects and row predicates: running a subselect on a nested
// interpreter, its cached results, the conversion of its first column, the
// quantified comparisons, and the four routines with which comparisons and
// filters test a row's column against a value or another row.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"

#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Imdb {

int32_t CompareUnits(const char16_t* a, int32_t la, const char16_t* b, int32_t lb) {
    int32_t n = la < lb ? la : lb;
    for (int32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return la == lb ? 0 : la < lb ? -1 : 1;
}

bool ApplyComparison(int32_t order, int32_t op) {
    switch (op) {
    case kCmpLess: return order < 0;
    case kCmpLessEqual: return order <= 0;
    case kCmpEqual: return order == 0;
    case kCmpNotEqual: return order != 0;
    case kCmpGreaterEqual: return order >= 0;
    case kCmpGreater: return order > 0;
    default: return false;
    }
}

namespace {

template <class T>
int32_t Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// NaN compares as unordered: only <> holds.
bool CompareDoubles(double a, double b, int32_t op) {
    if (a != a || b != b) return op == kCmpNotEqual;
    return ApplyComparison(Order(a, b), op);
}

int32_t TypeGroup(int32_t t) {
    switch (t) {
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
    case -94:
    case -88:
    case -87:
    case -84:
    case -58:
    case -57: return 5;
    case -99:
    case -81:
    case -76:
    case -119: return 6;
    case -163:
    case -98:
    case -96:
    case -82:
    case -49:
    case -47: return 4;
    default: return 0;
    }
}

bool IntegerWanted(int32_t k) { return k == 1 || k == 2 || k == 6 || k == 7 || (k >= 10 && k <= 14); }
bool NoConversion(int32_t k) { return k == 3 || k == 8 || k == 9 || k >= 15; }

int32_t WantedOfCell(const ImdbCell* c) {
    switch (c->type) {
    case kCellText:
    case kCellRawText: return 4;
    case kCellInteger: return 1;
    case kCellDouble: return 5;
    case kCellBoolean: return 6;
    default: return 0;
    }
}

void MakeNull(CImdbInterpreter* in, ImdbCell* c, int32_t nullType) {
    (void)in;
    if (c->type == kCellText && c->text) {
        LocalFree(ProcessLocalPool(), c->text);
        c->text = nullptr;
        c->length = 0;
    }
    c->type = kCellNull;
    c->nullType = nullType;
    c->integer = 0;
    c->real = 0;
}

void MakeInteger(ImdbCell* c, int64_t v) {
    if (c->type == kCellText && c->text) {
        LocalFree(ProcessLocalPool(), c->text);
        c->text = nullptr;
        c->length = 0;
    }
    c->type = kCellInteger;
    c->integer = v;
    c->real = double(v);
}

void MakeDouble(ImdbCell* c, double v) {
    if (c->type == kCellText && c->text) {
        LocalFree(ProcessLocalPool(), c->text);
        c->text = nullptr;
        c->length = 0;
    }
    c->type = kCellDouble;
    c->real = v;
    c->integer = ImdbTruncate(v);
}

// An integer against a double by value. The double of a large integer is
// rounded (9223372036854775807 reads as 2^63); the integer test that the
// double selects is exact.
bool CompareIntegerWithDouble(int64_t x, double d, int32_t op) {
    int64_t bound = 0;
    const int32_t test = IntegerComparisonOfNumber(d, &op, &bound);
    return test == 2 || (test == 1 && ApplyComparison(Order(x, bound), op));
}

// The row's value of a column compared with a cell (row on the left).
bool RowAgainstCell(const void* row, uint32_t column, int32_t offset, int32_t kind, const ImdbCell* v, int32_t op) {
    const char* r = static_cast<const char*>(row);
    switch (kind) {
    case kKindInteger:
    case kKindCounter: {
        int64_t x;
        std::memcpy(&x, r + offset, 8);
        if (v->type == kCellDouble) return CompareIntegerWithDouble(x, v->real, op);
        return ApplyComparison(Order(x, v->integer), op);
    }
    case kKindDouble: {
        double x;
        std::memcpy(&x, r + offset, 8);
        return CompareDoubles(x, v->real, op);
    }
    case kKindText: {
        int64_t off;
        std::memcpy(&off, r + offset, 8);
        uint32_t len;
        const char16_t* text = RowTextAt(r, off, &len);
        return ApplyComparison(CompareUnits(text, int32_t(len), v->text ? v->text : u"", v->text ? v->length : 0), op);
    }
    case kKindBoolean: {
        int64_t x = RowBoolean(row, column) ? 1 : 0;
        if (op == kCmpEqual) return x == (v->integer != 0 ? 1 : 0);
        if (op == kCmpNotEqual) return x != (v->integer != 0 ? 1 : 0);
        return false;
    }
    default: return false;
    }
}

// The same with the cell on the left: the order is reversed.
int32_t Mirror(int32_t op) {
    switch (op) {
    case kCmpLess: return kCmpGreater;
    case kCmpLessEqual: return kCmpGreaterEqual;
    case kCmpGreater: return kCmpLess;
    case kCmpGreaterEqual: return kCmpLessEqual;
    default: return op;
    }
}

}  // namespace

int32_t MirrorComparison(int32_t op) { return Mirror(op); }

int32_t IntegerComparisonOfNumber(double d, int32_t* op, int64_t* bound) {
    constexpr double kTwo63 = 9223372036854775808.0;
    if (d != d) return *op == kCmpNotEqual ? 2 : 0;
    if (d >= -kTwo63 && d < kTwo63 && d == std::floor(d)) {
        *bound = int64_t(d);
        return 1;
    }
    if (*op == kCmpEqual) return 0;
    if (*op == kCmpNotEqual) return 2;
    // < and >= round up, <= and > down; past the 64-bit range every integer
    // lies on one side.
    const bool up = *op == kCmpLess || *op == kCmpGreaterEqual;
    const bool below = *op == kCmpLess || *op == kCmpLessEqual;
    const double g = up ? std::ceil(d) : std::floor(d);
    if (g >= kTwo63) return below ? 2 : 0;
    if (g < -kTwo63) return below ? 0 : 2;
    *bound = int64_t(g);
    return 1;
}

bool IsWholeInteger(double d) {
    constexpr double kTwo63 = 9223372036854775808.0;
    return d >= -kTwo63 && d < kTwo63 && d == std::floor(d);
}

void DropFractions(std::vector<ImdbCell*>& values) {
    values.erase(
        std::remove_if(values.begin(), values.end(), [](const ImdbCell* c) { return c && c->type == kCellDouble; }),
        values.end());
}

int32_t TestColumnAgainstColumn(const void* rowA, const void* rowB, uint32_t columnA, uint32_t columnB, int32_t offsetA,
                                int32_t offsetB, int32_t kind, int32_t op, int32_t kindB) {
    if (!rowA || !rowB || IsColumnNull(rowA, columnA) || IsColumnNull(rowB, columnB)) return 0;
    const char* a = static_cast<const char*>(rowA);
    const char* b = static_cast<const char*>(rowB);
    if (kindB != -1 && kindB != kind) {
        // The 8 bytes of an integer read as a double (or the reverse) are no
        // value: numbers of different kinds meet by value.
        const bool intA = kind == kKindInteger || kind == kKindCounter;
        const bool intB = kindB == kKindInteger || kindB == kKindCounter;
        if (!(intA && kindB == kKindDouble) && !(kind == kKindDouble && intB)) return 0;
        int64_t i;
        double d;
        std::memcpy(&i, intA ? a + offsetA : b + offsetB, 8);
        std::memcpy(&d, intA ? b + offsetB : a + offsetA, 8);
        return CompareIntegerWithDouble(i, d, intA ? op : Mirror(op));
    }
    switch (kind) {
    case kKindInteger:
    case kKindCounter: {
        int64_t x, y;
        std::memcpy(&x, a + offsetA, 8);
        std::memcpy(&y, b + offsetB, 8);
        return ApplyComparison(Order(x, y), op);
    }
    case kKindDouble: {
        double x, y;
        std::memcpy(&x, a + offsetA, 8);
        std::memcpy(&y, b + offsetB, 8);
        return CompareDoubles(x, y, op);
    }
    case kKindText: {
        int64_t oa, ob;
        std::memcpy(&oa, a + offsetA, 8);
        std::memcpy(&ob, b + offsetB, 8);
        uint32_t la, lb;
        const char16_t* ta = RowTextAt(a, oa, &la);
        const char16_t* tb = RowTextAt(b, ob, &lb);
        return ApplyComparison(CompareUnits(ta, int32_t(la), tb, int32_t(lb)), op);
    }
    case kKindBoolean: {
        bool x = RowBoolean(rowA, columnA), y = RowBoolean(rowB, columnB);
        return op == kCmpEqual ? x == y : op == kCmpNotEqual ? x != y : 0;
    }
    default: return 0;
    }
}

}  // namespace Imdb

using namespace Imdb;

int32_t CImdbInterpreter::RunSubselect(const ImdbCell* operand, ImdbRowSet** out) {
    *out = nullptr;
    auto* program = static_cast<ImdbWord*>(operand ? operand->table : nullptr);
    if (!program) return Fail(17);
    void* block = LocalAlloc(ProcessLocalPool(), sizeof(CImdbInterpreter));
    if (!block) return Fail(kErrOutOfLocalMemory);
    auto* nested = new (block) CImdbInterpreter(m_connection);
    int32_t error = 0;
    ImdbRowSet* set = nullptr;
    int32_t ok = nested->Execute(program, &error, &set, m_rowStore);
    nested->~CImdbInterpreter();
    LocalFree(ProcessLocalPool(), block);
    if (!ok) {
        FreeRowList(this, set);
        m_error = error ? error : 17;
        return 0;
    }
    *out = set;
    return 1;
}

int32_t CImdbInterpreter::ConvertSubselectValue(ImdbCell* cell, int32_t wanted, ImdbRowSet* set, ImdbTuple* tuple,
                                                bool copyText) {
    if (ResultIsNull(set, tuple, 0)) {
        MakeNull(this, cell, set->typeToken[0]);
        return 1;
    }
    if (wanted == 0) {
        int32_t g = TypeGroup(set->typeToken[0]);
        wanted = g == 1 ? 1 : g == 5 ? 5 : g == 6 ? 6 : g == 4 ? 4 : -1;
        if (wanted < 0) return Fail(801);
    }
    if (NoConversion(wanted)) return 1;
    int32_t group = TypeGroup(set->typeToken[0]);
    if (IntegerWanted(wanted)) {
        if (group == 5 && (wanted == kKindInteger || wanted == kKindCounter)) {
            // A fraction cut to the integer column's kind would change the
            // comparison's result: it stays a double, compared by value.
            const double d = ResultDouble(set, tuple, 0);
            if (IsWholeInteger(d))
                MakeInteger(cell, int64_t(d));
            else
                MakeDouble(cell, d);
            return 1;
        }
        if (group == 1 || group == 5 || group == 6)
            MakeInteger(cell, ResultInt64(set, tuple, 0));
        else
            return Fail(801);
        if (group == 6) MakeInteger(cell, ResultBool(set, tuple, 0));
        return 1;
    }
    if (wanted == 5) {
        if (group == 1 || group == 5)
            MakeDouble(cell, ResultDouble(set, tuple, 0));
        else if (group == 6)
            MakeDouble(cell, ResultBool(set, tuple, 0) ? 1.0 : 0.0);
        else
            return Fail(801);
        return 1;
    }
    if (wanted == 4) {
        if (group != 4) return Fail(801);
        int32_t length = 0;
        const char16_t* text = ResultText(set, tuple, 0, &length);
        if (!text || (copyText && length == 0)) {
            MakeNull(this, cell, kCellText);
            return 1;
        }
        if (copyText) return SetCellText(cell, text, length);
        if (cell->type == kCellText && cell->text) LocalFree(ProcessLocalPool(), cell->text);
        cell->type = kCellRawText;
        cell->text = const_cast<char16_t*>(text);
        cell->length = length;
        return 1;
    }
    return Fail(801);
}

int32_t CImdbInterpreter::RunScalarSubselect(ImdbCell** operand, int32_t wanted) {
    ImdbRowSet* set = nullptr;
    if (!RunSubselect(*operand, &set)) return 0;
    if (m_cellIndex >= kImdbTempCells) {
        FreeRowList(this, set);
        return Fail(18);
    }
    ImdbCell* cell = &m_cells[m_cellIndex];
    int32_t ok = 1;
    if (set && set->tuples.count > 1) {
        ok = Fail(800);
    } else if (!set || set->tuples.count == 0) {
        MakeNull(this, cell, kCellText);
    } else {
        ok = ConvertSubselectValue(cell, wanted, set, FirstTuple(set), true);
    }
    FreeRowList(this, set);
    if (ok) *operand = cell;
    return ok;
}

int32_t CImdbInterpreter::ResolveScalar(ImdbCell** operand, int32_t wanted, bool run) {
    int index = m_scalarSubselectIndex;
    const ImdbCell* owner = *operand;
    bool kept = owner->type == kCellSubselectKept && index < kImdbSubselectCache;
    if (run) {
        if (kept && m_subselectScalars[index] && m_subselectScalarOwners[index] == owner) {
            *operand = m_subselectScalars[index];
        } else {
            if (!RunScalarSubselect(operand, wanted)) return 0;
            if (kept && !m_subselectScalarOwners[index]) {
                m_subselectScalars[index] = *operand;
                m_subselectScalarOwners[index] = owner;
            }
        }
    }
    // Every evaluation reaches the same cell and cache entry for the same
    // subselect, also when this one was not run.
    ++m_cellIndex;
    ++m_scalarSubselectIndex;
    return 1;
}

void CImdbInterpreter::ForgetScalarSubselects() {
    std::memset(m_subselectScalars, 0, sizeof m_subselectScalars);
    std::memset(m_subselectScalarOwners, 0, sizeof m_subselectScalarOwners);
}

bool CImdbInterpreter::IsSubselect(const ImdbCell* c) {
    return c && (c->type == kCellSubselectKept || c->type == kCellSubselectRerun);
}

int32_t CImdbInterpreter::TestColumnAgainstValue(const void* row, ImdbCell* operand, uint32_t column, int32_t offset,
                                                 int32_t kind, int32_t op) {
    bool sub = IsSubselect(operand);
    if (IsColumnNull(row, column)) {
        if (sub) ResolveScalar(&operand, kind, false);
        return op == kCmpEqual && operand->type == kCellNull && operand->integer == 0;
    }
    if (operand->type == kCellNull) return op == kCmpEqual && operand->integer == 1;
    if (sub) {
        if (!ResolveScalar(&operand, kind, true)) return 0;
        if (operand->type == kCellNull) return 0;
    }
    return RowAgainstCell(row, column, offset, kind, operand, op);
}

int32_t CImdbInterpreter::TestValueAgainstColumn(ImdbCell* operand, const void* row, uint32_t column, int32_t offset,
                                                 int32_t kind, int32_t op) {
    return TestColumnAgainstValue(row, operand, column, offset, kind, Mirror(op));
}

int32_t CImdbInterpreter::TestValueAgainstValue(ImdbCell* a, ImdbCell* b, int32_t op) {
    if (IsSubselect(b)) {
        if (!ResolveScalar(&b, WantedOfCell(a), true)) return 0;
    }
    if (b->type == kCellNull) {
        if (IsSubselect(a)) ResolveScalar(&a, 0, false);
        return 0;
    }
    if (IsSubselect(a)) {
        if (!ResolveScalar(&a, WantedOfCell(b), true)) return 0;
    }
    if (a->type == kCellNull) return 0;
    switch (a->type) {
    case kCellBoolean:
        return op == kCmpEqual ? a->integer == b->integer : op == kCmpNotEqual ? a->integer != b->integer : 0;
    case kCellDouble:
        if (b->type == kCellInteger) return CompareIntegerWithDouble(b->integer, a->real, Mirror(op));
        return CompareDoubles(a->real, b->real, op);
    case kCellInteger:
        if (b->type == kCellDouble) return CompareIntegerWithDouble(a->integer, b->real, op);
        return ApplyComparison(Order(a->integer, b->integer), op);
    case kCellText:
    case kCellRawText:
        if (b->type != kCellText && b->type != kCellRawText) return 0;
        return ApplyComparison(CompareUnits(a->text ? a->text : u"", a->text ? a->length : 0, b->text ? b->text : u"",
                                            b->text ? b->length : 0),
                               op);
    default: return 0;
    }
}

int32_t CImdbInterpreter::LoadColumnValue(ImdbCell* out, int32_t wanted, const ImdbCell* column) {
    auto* table = static_cast<const ImdbTable*>(column->table);
    if (!table || column->column < 0 || uint32_t(column->column) >= table->columnCount) return Fail(801);
    if (column->slot < -kImdbSlots || column->slot >= kImdbSlots) return Fail(801);
    const void* row = m_currentRows[column->slot];
    uint32_t c = uint32_t(column->column);
    if (!row || IsColumnNull(row, c)) {
        MakeNull(this, out, table->declaredType[c]);
        return 1;
    }
    int32_t kind = table->kinds[c];
    const char* r = static_cast<const char*>(row);
    int32_t offset = int32_t(table->slotOffset[c]);
    auto slotInt = [&] {
        int64_t v;
        std::memcpy(&v, r + offset, 8);
        return v;
    };
    auto slotDouble = [&] {
        double v;
        std::memcpy(&v, r + offset, 8);
        return v;
    };
    if (wanted == 4) {
        if (kind != kKindText) return Fail(801);
        out->type = kCellRawText;
        out->text = const_cast<char16_t*>(static_cast<const char16_t*>(RowData(table, row, c)));
        out->length = int32_t(RowDataLength(table, row, c));
        return 1;
    }
    if (wanted == 5) {
        if (kind == kKindInteger || kind == kKindCounter)
            out->real = double(slotInt());
        else if (kind == kKindDouble)
            out->real = slotDouble();
        else if (kind == kKindBoolean)
            out->real = RowBoolean(row, c) ? 1.0 : 0.0;
        else
            return Fail(801);
        out->type = kCellDouble;
        out->integer = ImdbTruncate(out->real);
        return 1;
    }
    if (wanted == 1 || wanted == 2 || wanted == 6) {
        if (kind == kKindDouble && wanted != 6 && !IsWholeInteger(slotDouble())) {
            // An outer row's fraction is compared by value, as a literal one.
            out->type = kCellDouble;
            out->real = slotDouble();
            out->integer = ImdbTruncate(out->real);
            return 1;
        }
        if (kind == kKindInteger || kind == kKindCounter)
            out->integer = slotInt();
        else if (kind == kKindDouble)
            out->integer = ImdbTruncate(slotDouble());
        else if (kind == kKindBoolean)
            out->integer = RowBoolean(row, c) ? 1 : 0;
        else
            return Fail(801);
        out->type = kCellInteger;
        out->real = double(out->integer);
        return 1;
    }
    return 1;
}

int32_t CImdbInterpreter::QuantifiedCompare(const void* row, const ImdbCell* value, ImdbCell* subselect,
                                            uint32_t column, int32_t offset, int32_t kind, int32_t op, bool rowOnLeft) {
    int index = m_rowSetSubselectIndex;
    bool leftNull = row ? IsColumnNull(row, column) : (!value || value->type == kCellNull);
    if (leftNull) {
        ++m_rowSetSubselectIndex;
        return 0;
    }
    ImdbRowSet* set = nullptr;
    bool cached = false;
    if (subselect->type == kCellSubselectKept && index < kImdbSubselectCache && m_subselectRowSets[index] &&
        m_subselectRowSetOwners[index] == subselect) {
        set = m_subselectRowSets[index];
        cached = true;
    } else if (!RunSubselect(subselect, &set)) {
        ++m_rowSetSubselectIndex;
        return 0;
    }
    int32_t wanted = row ? kind : WantedOfCell(value);
    int32_t r = 0;
    ImdbCell converted{};
    for (ImdbTuple* t = set ? FirstTuple(set) : nullptr; t; t = NextTuple(t)) {
        if (!ConvertSubselectValue(&converted, wanted, set, t, false)) {
            r = 0;
            break;
        }
        if (converted.type == kCellNull) {
            if (m_quantifier == 31) {
                r = 0;
                break;
            }
            continue;
        }
        if (row)
            r = rowOnLeft ? RowAgainstCell(row, column, offset, kind, &converted, op)
                          : RowAgainstCell(row, column, offset, kind, &converted, Mirror(op));
        else
            r = TestValueAgainstValue(const_cast<ImdbCell*>(value), &converted, op);
        if (m_quantifier == 31 && !r) break;
        if (m_quantifier != 31 && r) break;
    }
    if (!cached) {
        if (subselect->type == kCellSubselectKept && index < kImdbSubselectCache && !m_subselectRowSetOwners[index]) {
            m_subselectRowSets[index] = set;
            m_subselectRowSetOwners[index] = subselect;
        } else {
            FreeRowList(this, set);
        }
    }
    ++m_rowSetSubselectIndex;
    return m_error ? 0 : r;
}

int32_t CImdbInterpreter::CompareColumnWithSubselect(const void* row, ImdbCell* subselect, uint32_t column,
                                                     int32_t offset, int32_t kind, int32_t op) {
    return QuantifiedCompare(row, nullptr, subselect, column, offset, kind, op, true);
}

int32_t CImdbInterpreter::CompareSubselectWithColumn(const void* row, ImdbCell* subselect, uint32_t column,
                                                     int32_t offset, int32_t kind, int32_t op) {
    return QuantifiedCompare(row, nullptr, subselect, column, offset, kind, op, false);
}

int32_t CImdbInterpreter::CompareValueWithSubselect(const ImdbCell* value, ImdbCell* subselect, int32_t op) {
    return QuantifiedCompare(nullptr, value, subselect, 0, 0, 0, op, true);
}
