// Row set construction: the query's row set from the slot row lists, from
// a condition over all row combinations, or completed from partial join
// results; and the cross products that bring further slots in.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"

#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"

#include <cstring>
#include <vector>

using namespace Imdb;

namespace {

// Fills m_result with tuples of row pointers, one per table slot, in one of three ways: from the
// slot row lists, by running a condition on every row combination, or by merging partial join
// results and adding the slots they lack. A slot counts as filled once the set's slotTables has
// its table, and the passes that add slots use this to skip it. Row counts serve only to size
// tuple blocks, so a wrong estimate costs memory or time but not correctness. On failure m_result
// can be left partly filled.
uint32_t RowsOf(ImdbTable* t) {
    uint32_t n = RowCount(t);
    if (!t->shared)
        n += uint32_t(LocalHead(t)->lists[1].count);
    else
        n += t->pending.count;
    return n ? n : 1;
}

}  // namespace

// The copy starts with every slot of the tuple it follows, so the caller only has to overwrite the
// slots it is adding.
ImdbTuple* CImdbInterpreter::InsertTupleCopy(ImdbRowSet* set, ImdbTuple* after, uint32_t expected) {
    ImdbTuple* copy = CloneTuple(after, set, expected);
    if (!copy) return nullptr;
    ListInsert(set->tuples, &copy->link, &after->link);
    return copy;
}

// Crosses the set with the rows of one more slot, in place. Tuples a, b and rows x, y, z give ax,
// ay, az, bx, by, bz. A row list with an owner replaces the full table scan, so only its rows take
// part.
int32_t CImdbInterpreter::ExtendRowSet(ImdbRowSet* set, int slot) {
    ImdbSlotRowList& list = m_slotLists[slot];
    // The rows are gathered once because they are needed again for each tuple of the set.
    std::vector<void*> rows;
    if (list.owner) {
        set->slotTables[slot] = list.owner;
        rows.assign(list.rows, list.rows + list.count);
    } else {
        ImdbTable* t = m_slotTables[slot];
        set->slotTables[slot] = t;
        if (t)
            for (void* r = FirstRow(t); r; r = NextRow(t, r)) rows.push_back(r);
    }
    uint32_t expected = uint32_t(rows.size()) > set->tuples.count ? uint32_t(rows.size()) : set->tuples.count;
    if (expected == 0) expected = 1;
    // Walks from last to first, with the previous tuple noted before any change. Copies go in
    // behind t, so the walk never meets them, and removing t does not break it.
    for (auto* t = reinterpret_cast<ImdbTuple*>(set->tuples.last); t;) {
        auto* previous = reinterpret_cast<ImdbTuple*>(t->link.previous);
        // Without rows there is no combination, so every tuple goes and the set ends up empty.
        if (rows.empty()) {
            ListRemove(set->tuples, &t->link);
            FreeTuple(set, t);
        } else {
            // Each copy lands directly behind t and pushes the earlier ones back, so going from
            // the last row down to row 1 leaves them in row order. Row 0 goes into t itself.
            for (size_t i = rows.size(); i-- > 1;) {
                ImdbTuple* copy = InsertTupleCopy(set, t, expected);
                if (!copy) return Fail(kErrOutOfLocalMemory);
                TupleRows(copy)[slot] = rows[i];
            }
            TupleRows(t)[slot] = rows[0];
        }
        t = previous;
    }
    return 1;
}

// Crosses target with source in place, writing only the slots that source covers. Just row
// pointers are copied; source is left unchanged and stays with the caller to free.
int32_t CImdbInterpreter::MergeRowSets(ImdbRowSet* target, ImdbRowSet* source) {
    void* nullRow = nullptr;
    // The null row is looked up before source's tables are entered, so it comes from a table
    // target already had.
    if (target->preservedSlots) {
        for (int s = 0; s < kImdbSlots; ++s)
            if (target->slotTables[s]) {
                nullRow = NullRow(target->slotTables[s]);
                break;
            }
    }
    uint64_t covered = 0;
    for (int s = 0; s < kImdbSlots; ++s)
        if (source->slotTables[s]) {
            covered |= uint64_t(1) << s;
            target->slotTables[s] = source->slotTables[s];
            // slotCount must reach past the highest filled slot: source slot 5 raises a count of 3
            // to 6.
            if (target->slotCount <= s) target->slotCount = s + 1;
        }
    uint32_t expected = target->tuples.count > source->tuples.count ? target->tuples.count : source->tuples.count;
    if (expected == 0) expected = 1;
    auto copySlots = [&](ImdbTuple* to, ImdbTuple* from) {
        for (int s = 0; s < kImdbSlots; ++s)
            if ((covered >> s) & 1) TupleRows(to)[s] = from ? TupleRows(from)[s] : nullRow;
    };
    for (auto* t = reinterpret_cast<ImdbTuple*>(target->tuples.last); t;) {
        auto* previous = reinterpret_cast<ImdbTuple*>(t->link.previous);
        ImdbTuple* first = FirstTuple(source);
        if (first) {
            // Copies go right after t, so they are made last to first.
            std::vector<ImdbTuple*> sources;
            for (ImdbTuple* s = NextTuple(first); s; s = NextTuple(s)) sources.push_back(s);
            for (size_t i = sources.size(); i-- > 0;) {
                ImdbTuple* copy = InsertTupleCopy(target, t, expected);
                if (!copy) return Fail(kErrOutOfLocalMemory);
                copySlots(copy, sources[i]);
            }
            copySlots(t, first);
        } else if (target->preservedSlots) {
            // When source is empty, a target with preserved slots keeps its tuples and gets the
            // null row in the covered slots. Without preserved slots the tuple is removed below.
            copySlots(t, nullptr);
        } else {
            ListRemove(target->tuples, &t->link);
            FreeTuple(target, t);
        }
        t = previous;
    }
    return 1;
}

int32_t CImdbInterpreter::RowSetFromRowLists() {
    m_result = NewRowSet();
    if (!m_result) return Fail(kErrOutOfLocalMemory);
    m_result->slotCount = m_slotCount;
    int smallest = -1;
    // Starting from the shortest list keeps the first set small. On a tie the lower slot wins:
    // counts 40, 3, 3 choose slot 1. The tuples then follow the order of that list first, not that
    // of slot 0.
    for (int s = 0; s < m_slotCount; ++s)
        if (m_slotLists[s].owner && (smallest < 0 || m_slotLists[s].count < m_slotLists[smallest].count)) smallest = s;
    if (smallest >= 0) {
        ImdbSlotRowList& list = m_slotLists[smallest];
        m_result->slotTables[smallest] = list.owner;
        for (uint32_t i = 0; i < list.count; ++i) {
            ImdbTuple* t = AppendTuple(this, m_result, list.count);
            if (!t) return Fail(kErrOutOfLocalMemory);
            // Only this slot is written. The others hold no usable pointer until ExtendRowSet
            // fills them below.
            TupleRows(t)[smallest] = list.rows[i];
        }
    } else if (m_slotCount > 0 && m_slotTables[0]) {
        ImdbTable* table = m_slotTables[0];
        m_result->slotTables[0] = table;
        uint32_t expected = RowsOf(table);
        for (void* r = FirstRow(table); r; r = NextRow(table, r)) {
            ImdbTuple* t = AppendTuple(this, m_result, expected);
            if (!t) return Fail(kErrOutOfLocalMemory);
            TupleRows(t)[0] = r;
        }
    }
    for (int s = 0; s < m_slotCount; ++s)
        if (!m_result->slotTables[s] && !ExtendRowSet(m_result, s)) return 0;
    return 1;
}

int32_t CImdbInterpreter::EnsureRowSet() {
    ImdbWord* pc = m_pc;
    int first = -1;
    for (int s = 0; s < m_slotCount && s < kImdbPartialJoins; ++s)
        if (m_partialJoins[s]) {
            first = s;
            break;
        }
    if (m_slotCount < 1 || first < 0) {
        RowSetFromRowLists();
        m_pc = pc;
        return 1;
    }
    ImdbRowSet* r = m_partialJoins[first];
    // The set moves out of the array here, so it is not owned in two places once it becomes
    // m_result.
    m_partialJoins[first] = nullptr;
    for (int s = first + 1; s < m_slotCount / 2 && s < kImdbPartialJoins; ++s) {
        if (!m_partialJoins[s]) continue;
        if (!MergeRowSets(r, m_partialJoins[s])) {
            // The half-merged set is stored so that it stays reachable after the failure; the
            // source set is still in m_partialJoins.
            m_result = r;
            return 0;
        }
        // Safe to release now, since the merge copied the row pointers and none of source's
        // tuples.
        FreeRowList(this, m_partialJoins[s]);
        m_partialJoins[s] = nullptr;
    }
    m_result = r;
    for (int s = 0; s < r->slotCount && s < kImdbSlots; ++s)
        if (!r->slotTables[s] && !ExtendRowSet(r, s)) return 0;
    m_pc = pc;
    return 1;
}

// Each level of recursion walks one slot, slot 0 slowest, and the last level runs the condition:
// tables of 3 and 4 rows run it 12 times. A slot without a table gives no combinations but is not
// an error.
int32_t CImdbInterpreter::CrossProduct(int slot, ImdbWord* condition, bool* ran) {
    ImdbTable* table = m_slotTables[slot];
    if (!table) return 1;
    bool last = slot == m_slotCount - 1;
    for (void* r = FirstRow(table); r; r = NextRow(table, r)) {
        SetCurrentRow(slot, r);
        if (!last) {
            // The walk of the inner table moves its memory's second-list
            // flag; the outer position is kept by the row pointer alone.
            if (!CrossProduct(slot + 1, condition, ran)) return 0;
            continue;
        }
        int depth = StackDepth();
        if (!RunSubProgram(condition)) return 0;
        *ran = true;
        // The stack depth from before the run shows whether the condition left a value. If it left
        // none, nothing is popped and the combination counts as not matching.
        ImdbCell* result = StackDepth() > depth ? PopCell() : nullptr;
        if (result && result->integer != 0) {
            ImdbTuple* t = AppendTuple(this, m_result, RowsOf(table));
            if (!t) return Fail(kErrOutOfLocalMemory);
            for (int s = 0; s < m_slotCount; ++s) TupleRows(t)[s] = m_currentRows[s];
        }
    }
    return 1;
}

int32_t CImdbInterpreter::RowSetByCondition() {
    ImdbWord* condition = m_pc;
    m_result = NewRowSet();
    if (!m_result) return Fail(kErrOutOfLocalMemory);
    m_result->slotCount = m_slotCount;
    for (int s = 0; s < m_slotCount; ++s) m_result->slotTables[s] = m_slotTables[s];
    bool ran = false;
    if (m_slotCount > 0 && !CrossProduct(0, condition, &ran)) return 0;
    // With an empty table or no slots the condition never runs, so nothing has moved m_pc over its
    // words. SkipSegment does that from the start of the condition, so that it is not executed as
    // the next instruction.
    if (!ran) {
        m_pc = condition;
        SkipSegment();
    }
    return 1;
}
