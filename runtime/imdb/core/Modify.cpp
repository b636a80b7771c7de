// INSERT, UPDATE and DELETE, the filter of the result row set, and the
// statement-level table operations.
#include "platform/platform.h"

#include "runtime/imdb/core/ThreadScratch.h"
#include "runtime/imdb/core/Interpreter.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Catalog.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace Imdb;

namespace {

// A missing connection counts as having no pending transaction, so callers need no null test of
// their own.
bool Pending(CImdbConnection* c) { return c && c->m_pendingTransaction; }

// Packs the number into the pointer itself: 1 becomes the address 1. An entry filled this way for
// a boolean column must never be dereferenced.
const void* AsData(int64_t v) { return reinterpret_cast<const void*>(static_cast<intptr_t>(v)); }

}  // namespace

// The table address lies on top of the stack and the value cells below it. Entries of m_values
// mostly point into those cells, so the row is built before the list is zeroed again. A column
// without a cell keeps its zeroed entry.
int32_t CImdbInterpreter::OpInsertValues() {
    m_error = 0;
    std::memset(m_values, 0, sizeof m_values);
    auto* table = reinterpret_cast<ImdbTable*>(Pop());
    // Runs until the stack is empty: a cell that fits no column is dropped, and with a null table
    // everything is popped, nothing is inserted and the operation still succeeds.
    while (StackDepth() > 0) {
        ImdbCell* c = PopCell();
        if (!c) break;
        // A target outside the table would write outside the value list.
        if (!table || c->column < 0 || uint32_t(c->column) >= table->columnCount) continue;
        ColumnValue& v = m_values[c->column];
        switch (c->type) {
        case kCellText:
        case kCellRawText:
            // An empty text has length 0, which the row builder stores as null.
            v = {c->text ? c->text : u"", c->text ? c->length : 0, 0};
            break;
        case kCellDouble: v = {&c->real, 8, 0}; break;
        case kCellInteger:
            // A boolean column takes the value inside the pointer, while other kinds take the
            // address of the cell's integer.
            v = table->kinds[c->column] == kKindBoolean ? ColumnValue{AsData(c->integer), 8, 0}
                                                        : ColumnValue{&c->integer, 8, 0};
            break;
        case kCellBoolean: v = {AsData(c->integer), 8, 0}; break;
        default: break;
        }
    }
    if (table) {
        int32_t error = 0;
        if (!BuildRow(m_connection, table, m_values, &error)) {
            std::memset(m_values, 0, sizeof m_values);
            // A failure that sets no code of its own is reported as out of local memory.
            return Fail(error ? error : kErrOutOfLocalMemory);
        }
        ++m_rowsAffected;
    }
    std::memset(m_values, 0, sizeof m_values);
    return 1;
}

// Pops the subselect first, then the targets. Targets pair with result columns in the order they
// are popped, so the first one popped receives result column 0. A first target with column -1
// stands for all the table's columns in table order.
int32_t CImdbInterpreter::OpInsertSelect() {
    ImdbCell* sub = PopCell();
    ImdbCell* first = PopCell();
    if (!sub || !first || !first->table) return Fail(18);
    auto* table = static_cast<ImdbTable*>(first->table);
    std::vector<uint32_t> targets;
    if (first->column == -1) {
        for (uint32_t c = 0; c < table->columnCount; ++c) targets.push_back(c);
    } else {
        targets.push_back(uint32_t(first->column));
        while (StackDepth() > 0) {
            ImdbCell* c = PopCell();
            if (!c) break;
            targets.push_back(uint32_t(c->column));
        }
    }
    // A negative column has become a huge unsigned number by now, so this single comparison
    // rejects both ends of the range.
    for (uint32_t t : targets)
        if (t >= table->columnCount) return Fail(804);
    ImdbRowSet* x = nullptr;
    if (!RunSubselect(sub, &x)) return 0;
    if (!x || x->tuples.count == 0) {
        FreeRowList(this, x);
        return 1;
    }
    m_rowsAffected = x->tuples.count;
    int32_t columns = x->columnCount;
    // Surplus targets are allowed: with three targets and two result columns, the third target's
    // entry stays zeroed for each row.
    if (int32_t(targets.size()) < columns) {
        FreeRowList(this, x);
        return Fail(804);
    }
    for (int32_t i = 0; i < columns; ++i) {
        int32_t a = StorageKindOfType(x->typeToken[i]);
        int32_t b = StorageKindOfType(table->declaredType[targets[size_t(i)]]);
        // Kinds 1 and 5 may be mixed because the loop below converts between them, reading 1 with
        // ResultInt64 and 5 with ResultDouble. A source of kind -101 passes against any target.
        if (a != b && a != -101 && !((a == 1 || a == 5) && (b == 1 || b == 5))) {
            FreeRowList(this, x);
            return Fail(805);
        }
    }
    // A ColumnValue only points at its number, so converted numbers need storage that lasts until
    // BuildRow. There is one element per result column, and the vectors never grow afterwards,
    // which keeps the addresses valid. Each tuple overwrites them.
    std::vector<int64_t> slots(static_cast<size_t>(columns));
    std::vector<double> reals(static_cast<size_t>(columns));
    for (ImdbTuple* t = FirstTuple(x); t; t = NextTuple(t)) {
        std::memset(m_values, 0, sizeof m_values);
        for (int32_t i = 0; i < columns; ++i) {
            uint32_t target = targets[size_t(i)];
            ColumnValue& v = m_values[target];
            int32_t a = StorageKindOfType(x->typeToken[i]);
            // A value selected for a counter column is discarded, and the entry is passed on just
            // like that of a null.
            if (ResultIsNull(x, t, i) || table->declaredType[target] == kTypeCounter) {
                v = {nullptr, 0, 0};
                continue;
            }
            switch (table->kinds[target]) {
            case kKindInteger:
            case kKindCounter:
                slots[size_t(i)] = a == 1 ? ResultInt64(x, t, i) : ImdbTruncate(ResultDouble(x, t, i));
                v = {&slots[size_t(i)], 8, 0};
                break;
            case kKindDouble:
                reals[size_t(i)] = a == 5 ? ResultDouble(x, t, i) : double(ResultInt64(x, t, i));
                v = {&reals[size_t(i)], 8, 0};
                break;
            case kKindBinary:
            case kKindText: {
                int32_t length = 0;
                const void* data = ResultData(x, t, i, &length);
                // No data gives an explicit null, marked by length 1 and the null flag. An
                // existing but empty value keeps length 0 instead.
                v = data ? ColumnValue{data, length, 0} : ColumnValue{nullptr, 1, 1};
                if (data && length == 0) v = {data, 0, 0};
                break;
            }
            case kKindBoolean: v = {AsData(ResultBool(x, t, i)), 1, 0}; break;
            default: break;
            }
        }
        int32_t error = 0;
        if (!BuildRow(m_connection, table, m_values, &error)) {
            FreeRowList(this, x);
            std::memset(m_values, 0, sizeof m_values);
            return Fail(error ? error : kErrOutOfLocalMemory);
        }
    }
    FreeRowList(this, x);
    std::memset(m_values, 0, sizeof m_values);
    return 1;
}

// Fills one entry of m_values for UpdateTuples; the value is popped before its target. The list is
// not cleared here, so successive calls gather several columns. Entries may point into either
// popped cell, so both must stay unchanged until the rows are updated.
int32_t CImdbInterpreter::OpSetColumn() {
    ImdbCell* v = PopCell();
    ImdbCell* c = PopCell();
    if (!c || !c->table || c->column < 0) return Fail(18);
    auto* table = static_cast<const ImdbTable*>(c->table);
    if (uint32_t(c->column) >= table->columnCount) return Fail(18);
    ColumnValue& e = m_values[c->column];
    int32_t k = table->kinds[c->column];
    // A scalar subselect gives its one value in the target's kind (null when
    // it finds no row).
    if (IsSubselect(v) && !ResolveScalar(&v, k, true)) return 0;
    if (!v || v->type == kCellNull) {
        e.length = 1;
        e.isNull = 1;
        return 1;
    }
    if (v->type == kCellColumn) {
        auto* st = static_cast<const ImdbTable*>(v->table);
        // Slots may be negative as well, hence the range check on both sides. The value is taken
        // from the row that is current now, which is why UpdateTuples sets the current rows before
        // it runs a computed segment.
        const void* row = (v->slot >= -kImdbSlots && v->slot < kImdbSlots) ? m_currentRows[v->slot] : nullptr;
        if (!st || !row || v->column < 0 || uint32_t(v->column) >= st->columnCount) return Fail(18);
        uint32_t sc = uint32_t(v->column);
        if (IsColumnNull(row, sc)) {
            e.length = 1;
            e.isNull = 1;
            return 1;
        }
        const char* value = static_cast<const char*>(row) + st->slotOffset[sc];
        // A number of the other numeric kind is converted: its bytes read in
        // the target's layout would be another number.
        const int32_t sk = st->kinds[sc];
        const bool fromDouble = sk == kKindDouble;
        const bool fromInteger = sk == kKindInteger || sk == kKindCounter;
        switch (k) {
        case kKindInteger:
        case kKindCounter:
            if (fromDouble) {
                double d;
                std::memcpy(&d, value, 8);
                // The target cell's own number field holds the converted value, so the entry has
                // an address that outlives this call.
                c->integer = ImdbTruncate(d);
            } else {
                std::memcpy(&c->integer, value, 8);
            }
            e = {&c->integer, 8, 0};
            break;
        case kKindText:
            if (sk == kKindText) e = {RowData(st, row, sc), int32_t(RowDataLength(st, row, sc)), 0};
            break;
        case kKindDouble:
            if (fromInteger) {
                int64_t i;
                std::memcpy(&i, value, 8);
                c->real = double(i);
            } else {
                std::memcpy(&c->real, value, 8);
            }
            e = {&c->real, 8, 0};
            break;
        case kKindBoolean:
            c->integer = RowBoolean(row, sc) ? 1 : 0;
            // The flag is reduced to 0 or 1 and travels in the pointer, as AsData describes.
            e = {AsData(c->integer), 1, 0};
            break;
        default: break;
        }
        return 1;
    }
    switch (k) {
    case kKindInteger:
    case kKindCounter: e = {&v->integer, 8, 0}; break;
    case kKindText:
        // An empty text is no value here (INSERT stores it as null); passed
        // on with length 0 the row would keep its old text, so it is an
        // explicit null.
        if (v->text && v->length > 0)
            e = {v->text, v->length, 0};
        else
            e = {u"", 1, 1};
        break;
    case kKindDouble: e = {&v->real, 8, 0}; break;
    case kKindBoolean: e = {AsData(v->integer), 1, 0}; break;
    default: break;
    }
    return 1;
}

// Updates the row of the last slot of every tuple once, also when a join
// lists it in several tuples: a rebuilt row has a new pointer, and its old
// one must not be followed again.
int32_t CImdbInterpreter::UpdateTuples(bool computed) {
    // EnsureRowSet can succeed and still leave m_result null, so the pointer is tested again. An
    // error already recorded is kept rather than overwritten.
    if (!m_result && !EnsureRowSet()) return 0;
    ImdbRowSet* r = m_result;
    if (!r) return m_error ? 0 : Fail(kErrOutOfLocalMemory);
    // The target is the last slot, so three slots give index 2; OpDeleteRows works on slot 0
    // instead. A count of zero falls back to slot 0.
    int last = (computed ? r->slotCount : m_slotCount) - 1;
    if (last < 0) last = 0;
    ImdbTable* table = r->slotTables[last] ? r->slotTables[last] : m_slotTables[last];
    // The start of the segment is kept because every tuple runs it again from the same place.
    ImdbWord* segment = m_pc;
    std::unordered_set<void*> done;
    struct Site;
    ColumnValue* work = Imdb::ThreadScratch<std::array<ColumnValue, kImdbValueList>, Site>().data();
    for (ImdbTuple* t = FirstTuple(r); t; t = NextTuple(t)) {
        if (computed) {
            // All slots are set, not just the target's, since the segment may read columns of any
            // joined table.
            for (int s = 0; s < r->slotCount && s < kImdbSlots; ++s) SetCurrentRow(s, TupleRows(t)[s]);
            if (!RunSubProgram(segment)) return 0;
        }
        void* row = TupleRows(t)[last];
        if (!row || !table || done.count(row)) continue;
        // Each row gets a fresh copy, so nothing UpdateRow changes in the list reaches the next
        // row. The scratch array must be at least as large as m_values.
        std::memcpy(work, m_values, sizeof m_values);
        int32_t error = 0;
        void* updated = row;
        if (!UpdateRow(m_connection, table, &updated, work, &error)) return Fail(error ? error : kErrOutOfLocalMemory);
        // The new pointer is recorded, not the old one. If row R stands in tuples 1 and 3 and
        // becomes S, tuple 3 is changed to S below, found in the set and skipped.
        done.insert(updated);
        // Later tuples that name the old row now name its new version.
        if (updated != row)
            for (ImdbTuple* u = NextTuple(t); u; u = NextTuple(u))
                if (TupleRows(u)[last] == row) TupleRows(u)[last] = updated;
    }
    std::memset(m_values, 0, sizeof m_values);
    // Without tuples the segment never ran, so m_pc must be moved past it here, or its code would
    // be executed next.
    if (computed && r->tuples.count == 0) {
        m_pc = segment;
        SkipSegment();
    }
    m_rowsAffected = r->tuples.count;
    FreeRowList(this, r);
    m_result = nullptr;
    return 1;
}

// Applies the values already gathered to all rows, whereas the computed form runs the segment at
// m_pc for each tuple to obtain them.
int32_t CImdbInterpreter::OpUpdateRows() { return UpdateTuples(false); }
int32_t CImdbInterpreter::OpUpdateComputed() { return UpdateTuples(true); }

int32_t CImdbInterpreter::OpDeleteRows() {
    ImdbCell* c = PopCell();
    if (!c || !c->table) return Fail(18);
    auto* table = static_cast<ImdbTable*>(c->table);
    if (!m_result) {
        // Without an earlier row set, slot 0 is given the table before EnsureRowSet is called. A
        // table already in that slot is kept.
        m_slotCount = m_slotCount > 0 ? m_slotCount : 1;
        if (!m_slotTables[0]) m_slotTables[0] = table;
        if (!EnsureRowSet()) return 0;
        if (!m_result) return m_error ? 0 : Fail(kErrOutOfLocalMemory);
    }
    // A row listed by several tuples is deleted once.
    std::unordered_set<void*> done;
    int64_t deleted = 0;
    for (ImdbTuple* t = FirstTuple(m_result); t; t = NextTuple(t)) {
        void* row = TupleRows(t)[0];
        // Testing and marking happen in one step before the delete. The set compares addresses
        // only, so a deleted row is never read through it.
        if (!row || !done.insert(row).second) continue;
        DeleteRow(m_connection, table, row);
        ++deleted;
    }
    m_rowsAffected = deleted;
    FreeRowList(this, m_result);
    m_result = nullptr;
    return 1;
}

int32_t CImdbInterpreter::OpClearTable() {
    ImdbCell* c = PopCell();
    if (!c || !c->table) return Fail(18);
    auto* table = static_cast<ImdbTable*>(c->table);
    // Counted first, because the rows are gone after the clear.
    m_rowsAffected = RowCount(table);
    ClearTable(table, Pending(m_connection));
    return 1;
}

// Keeps the tuples for which the segment leaves a nonzero integer. The reduced row set stays in
// m_result for the operations that follow.
int32_t CImdbInterpreter::OpFilterRowSet() {
    if (!m_result && !EnsureRowSet()) return 0;
    ImdbRowSet* r = m_result;
    if (!r) return m_error ? 0 : Fail(kErrOutOfLocalMemory);
    ImdbWord* segment = m_pc;
    if (!r->tuples.first) {
        SkipSegment();
        return 1;
    }
    for (ImdbTuple* t = FirstTuple(r); t;) {
        // Fetched before the segment runs, because t may be freed below.
        ImdbTuple* next = NextTuple(t);
        for (int s = 0; s < r->slotCount && s < kImdbSlots; ++s) SetCurrentRow(s, TupleRows(t)[s]);
        int depth = StackDepth();
        if (!RunSubProgram(segment)) return 0;
        // Only a cell above the earlier depth belongs to this run; anything lower is left alone. A
        // segment that pushes nothing counts as false.
        ImdbCell* result = StackDepth() > depth ? PopCell() : nullptr;
        if (!result || result->integer == 0) {
            // The link lies inside the tuple, so it must leave the list before the tuple is freed.
            ListRemove(r->tuples, &t->link);
            FreeTuple(r, t);
        }
        t = next;
    }
    return 1;
}

// Adds the table once to the connection's null-terminated list. One entry is reserved for the
// terminator, so a list of N entries holds N - 1 tables, and one more fails with 136.
int32_t CImdbInterpreter::OpUseTable() {
    auto* table = reinterpret_cast<ImdbTable*>(Pop());
    if (!table || !m_connection) return 1;
    ImdbTable** list = m_connection->m_tempTables;
    int i = 0;
    for (; i < kImdbStatementTables - 1 && list[i]; ++i)
        if (list[i] == table) return 1;
    if (i >= kImdbStatementTables - 1) return Fail(136);
    list[i] = table;
    // Entries beyond the end may hold old pointers, so the terminator is written anew each time.
    list[i + 1] = nullptr;
    return 1;
}

// The stack word is a table address rather than a cell, and zero is accepted as nothing to do.
int32_t CImdbInterpreter::OpDropTokenRows() {
    auto* table = reinterpret_cast<ImdbTable*>(Pop());
    if (table) DropTokenRows(table);
    return 1;
}

int32_t CImdbInterpreter::OpDropTable() {
    auto* table = reinterpret_cast<ImdbTable*>(Pop());
    if (table) Imdb::DropTable(m_connection, table);
    return 1;
}
