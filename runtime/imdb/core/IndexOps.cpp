// The operations that read a table through its indexes as a whole: the
// NEAR filter, GROUP BY through a multi-value index, and GRAB.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"

#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"

#include <cstring>
#include <unordered_set>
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

int32_t CImdbInterpreter::FilterNear() {
    ImdbCell* text = PopCell();
    ImdbCell* c = PopCell();
    if (!c || c->type != kCellColumn || !c->table || c->slot < 0 || c->slot >= kImdbSlots) return Fail(18);
    auto* table = static_cast<ImdbTable*>(c->table);
    ImdbSlotRowList& list = m_slotLists[c->slot];
    list.owner = table;
    uint32_t n = 0;
    void** rows = (c->column >= 0 && text) ? NearSearch(table, uint32_t(c->column), text, &n) : nullptr;
    if (rows) {
        LocalFree(ProcessLocalPool(), list.rows);
        list.rows = rows;
        list.capacity = n;
        list.count = n;
    }
    ShrinkList(c->slot);
    return 1;
}

int32_t CImdbInterpreter::GroupByIndex(bool having) {
    ImdbCell* c = PopCell();
    if (!c || c->type != kCellColumn || !c->table || c->slot < 0 || c->slot >= kImdbSlots || c->column < 0)
        return Fail(184);
    auto* table = static_cast<ImdbTable*>(c->table);
    int slot = c->slot;
    auto makeSet = [&] {
        ImdbRowSet* s = NewRowSet();
        if (s) {
            s->slotCount = m_slotCount > slot ? m_slotCount : slot + 1;
            s->slotTables[slot] = table;
        }
        return s;
    };
    ImdbRowSet* out = makeSet();
    if (!out) return Fail(kErrOutOfLocalMemory);
    if (m_result) FreeRowList(this, m_result);
    m_result = makeSet();
    if (!m_result) {
        FreeRowList(this, out);
        return Fail(kErrOutOfLocalMemory);
    }
    ImdbWord* start = m_pc;
    bool ran = false, failed = false;
    ImdbGroupDescription described;
    size_t tupleSize = sizeof(ImdbTuple) + m_tuplePayload;
    auto moveFirst = [&] {
        ImdbRowSet* now = m_result;
        if (!now) return;
        if (now->tuples.first) {
            ImdbListNode* first = ListRemove(now->tuples, now->tuples.first);
            if (now->tupleBlocks) {
                size_t size = LocalUsableSize(first);
                void* copy = LocalAlloc(ProcessLocalPool(), size);
                if (!copy) {
                    failed = true;
                    Fail(kErrOutOfLocalMemory);
                    return;
                }
                std::memcpy(copy, first, size);
                first = static_cast<ImdbListNode*>(copy);
            }
            ListInsert(out->tuples, first, out->tuples.last);
            described.Kept(now);
        }
        FreeTuplesOf(now);
    };
    ScanMultiIndex(table, uint32_t(c->column), [&](void* const* rows, uint32_t n) {
        ImdbRowSet* group = m_result;
        if (!group) return false;
        FreeTuplesOf(group);
        for (uint32_t i = 0; i < n; ++i) {
            auto* t = static_cast<ImdbTuple*>(LocalAlloc(ProcessLocalPool(), tupleSize));
            if (!t) {
                failed = true;
                Fail(kErrOutOfLocalMemory);
                return false;
            }
            std::memset(t, 0, tupleSize);
            TupleRows(t)[slot] = rows[i];
            ListInsert(group->tuples, &t->link, group->tuples.last);
            if (having) SetCurrentRow(slot, rows[i]);
        }
        ran = true;
        if (having) {
            int depth = StackDepth();
            if (!RunSubProgram(start)) return !(failed = true);
            ImdbCell* r = StackDepth() > depth ? PopCell() : nullptr;
            ForgetScalarSubselects();
            if (!r || r->integer == 0) {
                described.Dropping(m_result);
                FreeTuplesOf(m_result);
                if (!RunSubProgram(m_pc)) return !(failed = true);
                if (m_result) FreeTuplesOf(m_result);
                return true;
            }
            if (!RunSubProgram(m_pc)) return !(failed = true);
        } else if (!RunSubProgram(start)) {
            return !(failed = true);
        }
        moveFirst();
        return !failed;
    });
    if (!failed && !ran) {
        // No group: the segments run once on the empty set, so the program
        // goes on after them.
        if (having) {
            m_pc = start;
            SkipSegment();
            start = m_pc;
        }
        if (!RunSubProgram(start))
            failed = true;
        else if (m_result)
            FreeTuplesOf(m_result);
    }
    if (failed) {
        FreeRowList(this, out);
        return 0;
    }
    if (ImdbRowSet* last = m_result) {
        described.Describe(out, last);
        FreeRowList(this, last);
    }
    m_result = out;
    return 1;
}

int32_t CImdbInterpreter::OpGroupByIndex() { return GroupByIndex(false); }
int32_t CImdbInterpreter::OpGroupByIndexHaving() { return GroupByIndex(true); }

int32_t CImdbInterpreter::OpGrab() {
    ImdbRowSet* r = m_result;
    if (!r) return 1;
    std::vector<std::pair<ImdbTable*, int>> sources;
    for (int s = 0; s < kImdbSlots; ++s) {
        if (!r->slotTables[s]) continue;
        for (int32_t i = 0; i < r->columnCount; ++i)
            if (r->sourceSlot[i] == s) {
                sources.push_back({r->slotTables[s], s});
                break;
            }
    }
    bool pending = m_connection && m_connection->m_pendingTransaction;
    for (ImdbTuple* t = FirstTuple(r); t; t = NextTuple(t))
        for (auto& [table, slot] : sources) {
            void* row = TupleRows(t)[slot];
            if (!row || row == NullRow(table) || (RowHeader(row)->flags & kRowDeleted)) continue;
            TakeRowOut(table, row, pending);
        }
    m_rowsAffected = r->tuples.count;
    r->word = sources.empty() ? 0 : (sources.back().first->shared ? 2 : 1);
    return 1;
}
