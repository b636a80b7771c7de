// GROUP BY with and without HAVING, and the aggregates AVG, SUM, MIN and
// MAX over the current group.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"

#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"

#include <cstring>
#include <vector>

using namespace Imdb;

namespace {

void FreeTuplesOf(ImdbRowSet* set) {
    while (ImdbListNode* n = set->tuples.first) {
        ListRemove(set->tuples, n);
        FreeTuple(set, reinterpret_cast<ImdbTuple*>(n));
    }
}

}  // namespace

int32_t CImdbInterpreter::GroupBy(bool having) {
    std::vector<ImdbKeyColumn> keys;
    while (StackDepth() > 0) {
        ImdbCell* c = PopCell();
        if (!c) break;
        auto* t = static_cast<const ImdbTable*>(c->table);
        if (c->type != kCellColumn || !t || c->column < 0 || uint32_t(c->column) >= t->columnCount || c->slot < 0 ||
            c->slot >= kImdbSlots)
            return Fail(184);
        keys.push_back({c->slot, uint32_t(c->column), t->kinds[c->column], int32_t(t->slotOffset[c->column])});
    }
    if (!m_result && !EnsureRowSet()) return 0;
    ImdbRowSet* r = m_result;
    if (!r) return m_error ? 0 : Fail(kErrOutOfLocalMemory);
    if (!r->tuples.first) {
        if (having) SkipSegment();
        // The per-group segment runs once on the empty set; its projection
        // keeps no row for it.
        m_groupedEmpty = true;
        return 1;
    }
    // The working set owns its tuples one by one, so groups can be moved
    // and dropped tuple by tuple.
    ImdbRowSet* c = NewRowSet();
    if (!c) return Fail(kErrOutOfLocalMemory);
    std::memcpy(reinterpret_cast<char*>(c) + sizeof(ImdbList), reinterpret_cast<char*>(r) + sizeof(ImdbList),
                sizeof(ImdbRowSet) - sizeof(ImdbList));
    c->tupleBlocks = nullptr;
    size_t tupleSize = sizeof(ImdbTuple) + m_tuplePayload;
    for (ImdbTuple* t = FirstTuple(r); t; t = NextTuple(t)) {
        auto* copy = static_cast<ImdbTuple*>(LocalAlloc(ProcessLocalPool(), tupleSize));
        if (!copy) {
            FreeRowList(this, c);
            return Fail(kErrOutOfLocalMemory);
        }
        std::memcpy(copy, t, tupleSize);
        ListInsert(c->tuples, &copy->link, c->tuples.last);
    }
    FreeRowList(this, r);
    m_result = c;
    uint32_t n = c->tuples.count;
    uint32_t m = n > 100000 ? n / 3 : n;
    auto* buckets = static_cast<ImdbList*>(LocalAlloc(ProcessLocalPool(), size_t(m) * sizeof(ImdbList)));
    if (!buckets) return Fail(kErrOutOfLocalMemory);
    std::memset(buckets, 0, size_t(m) * sizeof(ImdbList));
    while (ImdbListNode* node = c->tuples.first) {
        ListRemove(c->tuples, node);
        ImdbList& b = buckets[HashKey(reinterpret_cast<ImdbTuple*>(node), keys.data(), int(keys.size())) % m];
        ListInsert(b, node, b.last);
    }
    ImdbRowSet* out = NewRowSet();
    auto cleanup = [&](int32_t result) {
        for (uint32_t i = 0; i < m; ++i)
            while (ImdbListNode* node = buckets[i].first) LocalFree(ProcessLocalPool(), ListRemove(buckets[i], node));
        LocalFree(ProcessLocalPool(), buckets);
        return result;
    };
    if (!out) return cleanup(Fail(kErrOutOfLocalMemory));
    std::memcpy(reinterpret_cast<char*>(out) + sizeof(ImdbList), reinterpret_cast<char*>(c) + sizeof(ImdbList),
                sizeof(ImdbRowSet) - sizeof(ImdbList));
    out->tupleBlocks = nullptr;
    ImdbGroupDescription described;
    ImdbWord* havingStart = m_pc;
    ImdbWord* segment = m_pc;
    if (having) {
        // The per-group segment follows the HAVING segment.
        SkipSegment();
        segment = m_pc;
    }
    auto failOut = [&] {
        FreeRowList(this, out);
        if (!m_error) m_error = kErrOutOfLocalMemory;
        return cleanup(0);
    };
    for (uint32_t i = 0; i < m; ++i) {
        ImdbList& b = buckets[i];
        while (ImdbListNode* f = b.first) {
            ImdbRowSet* group = m_result;
            if (!group) return failOut();
            FreeTuplesOf(group);
            // The group keeps the order its tuples came in, its first one
            // first: of equal values (-0.0 and 0.0) MIN and MAX give the
            // first, as over the whole result.
            ImdbListNode* other = f->next;
            ListRemove(b, f);
            ListInsert(group->tuples, f, group->tuples.last);
            while (other) {
                ImdbListNode* next = other->next;
                if (TupleKeysEqual(reinterpret_cast<ImdbTuple*>(f), reinterpret_cast<ImdbTuple*>(other), keys.data(),
                                   int(keys.size()))) {
                    ListRemove(b, other);
                    ListInsert(group->tuples, other, group->tuples.last);
                }
                other = next;
            }
            if (having) {
                auto* ft = reinterpret_cast<ImdbTuple*>(f);
                for (const ImdbKeyColumn& k : keys) SetCurrentRow(k.slot, TupleRows(ft)[k.slot]);
                int depth = StackDepth();
                if (!RunSubProgram(havingStart)) return failOut();
                ImdbCell* result = StackDepth() > depth ? PopCell() : nullptr;
                ForgetScalarSubselects();
                if (!result || result->integer == 0) {
                    described.Dropping(m_result);
                    FreeTuplesOf(group);
                    if (!RunSubProgram(segment)) return failOut();
                    if (m_result != group && m_result) FreeTuplesOf(m_result);
                    continue;
                }
            }
            if (!RunSubProgram(segment)) return failOut();
            // The segment may have replaced the row set by a calculated one,
            // freeing the one it worked on; whichever is current now keeps
            // the next group.
            ImdbRowSet* now = m_result;
            if (now && now->tuples.first) {
                ImdbListNode* first = ListRemove(now->tuples, now->tuples.first);
                if (now->tupleBlocks) {
                    // A tuple of a block cannot leave its set; copy it out.
                    size_t size = LocalUsableSize(first);
                    void* copy = LocalAlloc(ProcessLocalPool(), size);
                    if (!copy) return failOut();
                    std::memcpy(copy, first, size);
                    first = static_cast<ImdbListNode*>(copy);
                }
                ListInsert(out->tuples, first, out->tuples.last);
                FreeTuplesOf(now);
                described.Kept(now);
            }
        }
    }
    if (ImdbRowSet* last = m_result) {
        described.Describe(out, last);
        FreeRowList(this, last);
    }
    m_result = out;
    return cleanup(1);
}

int32_t CImdbInterpreter::OpGroupBy() { return GroupBy(false); }
int32_t CImdbInterpreter::OpGroupByHaving() { return GroupBy(true); }

// Runs fn(value cell) for every tuple of the current group: the column's
// value in place for a column operand, else the argument's code re-run with
// the aggregate's own word replaced by the stop word.
template <class Each>
int32_t CImdbInterpreter::ForEachGroupValue(ImdbCell* argument, Each each) {
    ImdbRowSet* r = m_result;
    if (!r) return 1;
    if (argument && argument->type == kCellColumn) {
        ImdbCell value{};
        for (ImdbTuple* t = FirstTuple(r); t; t = NextTuple(t)) {
            if (argument->slot >= 0 && argument->slot < kImdbSlots)
                SetCurrentRow(argument->slot, TupleRows(t)[argument->slot]);
            value = {};
            if (!LoadColumnValue(&value, 0, argument)) return 0;
            auto* table = static_cast<const ImdbTable*>(argument->table);
            int32_t kind = table->kinds[argument->column];
            if (value.type == kCellNull) continue;
            const void* row = m_currentRows[argument->slot];
            const char* slot = static_cast<const char*>(row) + table->slotOffset[argument->column];
            ImdbCell cell{};
            if (kind == kKindInteger || kind == kKindCounter) {
                cell.type = kCellInteger;
                std::memcpy(&cell.integer, slot, 8);
                cell.real = double(cell.integer);
            } else if (kind == kKindDouble) {
                cell.type = kCellDouble;
                std::memcpy(&cell.real, slot, 8);
                cell.integer = ImdbTruncate(cell.real);
            } else {
                cell.type = kCellNone;
            }
            each(&cell, kind);
        }
        return 1;
    }
    ImdbWord* own = m_pc - 1;
    ImdbWord saved = *own;
    ImdbWord* pc = m_pc;
    ImdbWord* start = m_expressionStart ? m_expressionStart : own;
    *own = OpcodeWord(kOpStop);
    // The argument's code runs above the cells already in use, so values the
    // expression pushed before this aggregate stay intact.
    int cells = m_cellIndex;
    for (ImdbTuple* t = FirstTuple(r); t; t = NextTuple(t)) {
        for (int s = 0; s < r->slotCount && s < kImdbSlots; ++s) SetCurrentRow(s, TupleRows(t)[s]);
        int depth = StackDepth();
        m_cellIndex = cells;
        if (!RunSegment(start)) return 0;  // the word stays replaced: the run stops
        ImdbCell* v = StackDepth() > depth ? PopCell() : nullptr;
        // Words the re-run pushed below the value (such as a list marker at
        // the expression start) are dropped with it.
        m_stackTop = depth;
        if (v) each(v, -1);
    }
    *own = saved;
    m_pc = pc;
    m_cellIndex = cells;
    return 1;
}

ImdbCell* CImdbInterpreter::AggregateCell() {
    int index = kImdbAggregateCells + m_projectionColumn;
    if (index >= kImdbTempCells) index = kImdbTempCells - 1;
    ImdbCell* c = &m_cells[index];
    if (c->type == kCellText && c->text) {
        LocalFree(ProcessLocalPool(), c->text);
        c->text = nullptr;
        c->length = 0;
    }
    return c;
}

int32_t CImdbInterpreter::FinishAggregate(ImdbCell* c) {
    Push(reinterpret_cast<ImdbWord>(c));
    ++m_projectionColumn;
    m_singleRow = 1;
    m_expressionStart = m_pc;
    return 1;
}

int32_t CImdbInterpreter::SumOrAvg(bool average) {
    ImdbCell* argument = PopCell();
    double sum = 0;
    int64_t n = 0;
    bool column = argument && argument->type == kCellColumn;
    if (!ForEachGroupValue(argument, [&](ImdbCell* v, int32_t kind) {
            if (column) {
                ++n;
                if (kind == kKindInteger || kind == kKindCounter || kind == kKindDouble) sum += v->real;
            } else {
                ++n;
                sum += v->type == kCellNull ? 0.0 : v->real;
            }
        }))
        return 0;
    ImdbCell* c = AggregateCell();
    c->type = kCellDouble;
    if (average && n > 0) {
        c->real = sum / double(n);
        c->integer = ImdbTruncate(sum) / n;
    } else {
        c->real = sum;
        c->integer = ImdbTruncate(sum);
    }
    return FinishAggregate(c);
}

int32_t CImdbInterpreter::OpAvg() { return SumOrAvg(true); }
int32_t CImdbInterpreter::OpSum() { return SumOrAvg(false); }

int32_t CImdbInterpreter::MinOrMax(bool max) {
    ImdbCell* argument = PopCell();
    int64_t best = max ? INT64_MIN : INT64_MAX;
    double bestDouble = max ? -1e257 : 1e257;
    int32_t type = argument ? argument->type : kCellNull;
    bool column = argument && argument->type == kCellColumn;
    bool seen = false;
    if (column) {
        auto* t = static_cast<const ImdbTable*>(argument->table);
        int32_t kind =
            t && argument->column >= 0 && uint32_t(argument->column) < t->columnCount ? t->kinds[argument->column] : 0;
        type = (kind == kKindInteger || kind == kKindCounter) ? kCellInteger : kind == kKindDouble ? kCellDouble : 0;
    }
    // An expression's null (a null operand in a row) competes with nothing
    // and leaves the kind alone: the result must not hang on whether the
    // group's last row had a value.
    // The first value is the first candidate: a double beyond the start
    // value (MAX of -1e300 alone) is the result, not the start value.
    bool seenInteger = false, seenDouble = false;
    if (!ForEachGroupValue(argument, [&](ImdbCell* v, int32_t) {
            if (v->type == kCellInteger) {
                if (!seenInteger) best = v->integer;
                seenInteger = true;
                best = max ? (v->integer > best ? v->integer : best) : (v->integer < best ? v->integer : best);
            } else if (v->type == kCellDouble) {
                if (!seenDouble) bestDouble = v->real;
                seenDouble = true;
                bestDouble =
                    max ? (v->real > bestDouble ? v->real : bestDouble) : (v->real < bestDouble ? v->real : bestDouble);
            } else {
                return;
            }
            seen = true;
            if (!column) type = v->type;
        }))
        return 0;
    if (!column && seenInteger && seenDouble) {
        // Integers and doubles both competed: the double candidate takes the
        // integers' best as well.
        const double b = double(best);
        if (max ? b > bestDouble : b < bestDouble) bestDouble = b;
        type = kCellDouble;
    }
    ImdbCell* c = AggregateCell();
    if (!seen) {
        // Over no values the start value is no result (a report over an
        // empty range would show it as a reading): a null of the kind the
        // values would have had, so the column keeps its kind.
        c->type = kCellNull;
        c->nullType = type == kCellInteger || type == kCellDouble ? type : kCellNull;
        c->integer = 0;
        c->real = 0;
    } else if (type == kCellInteger) {
        c->type = kCellInteger;
        c->integer = best;
        c->real = double(best);
    } else if (type == kCellDouble) {
        c->type = kCellDouble;
        c->real = bestDouble;
        c->integer = ImdbTruncate(bestDouble);
    } else {
        // No integer or double competed: the result is null.
        c->type = kCellNull;
        c->integer = 0;
        c->real = 0;
    }
    return FinishAggregate(c);
}

int32_t CImdbInterpreter::OpMin() { return MinOrMax(false); }
int32_t CImdbInterpreter::OpMax() { return MinOrMax(true); }
