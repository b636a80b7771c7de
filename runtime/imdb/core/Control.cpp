// The control words, the logical connectives and quantifiers, and the FROM
// list: the operations that touch only the interpreter's own state.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"

#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"

namespace {

// A value counts as true only when its integer field is exactly 1, so a
// stray integer operand is false in both AND and OR.
bool IsTrue(const ImdbCell* c) { return c && c->integer == 1; }

}  // namespace

int32_t CImdbInterpreter::OpPushOperand() {
    Push(*m_pc++);
    return 1;
}

int32_t CImdbInterpreter::OpStop() { return 0; }

int32_t CImdbInterpreter::OpAnd() {
    ImdbCell* right = PopCell();
    ImdbCell* left = PopCell();
    return PushBoolean(IsTrue(left) && IsTrue(right));
}

int32_t CImdbInterpreter::OpOr() {
    ImdbCell* right = PopCell();
    ImdbCell* left = PopCell();
    return PushBoolean(IsTrue(left) || IsTrue(right));
}

int32_t CImdbInterpreter::OpPushFalse() { return PushBoolean(false); }

int32_t CImdbInterpreter::OpQuantifierAll() { return m_quantifier = 31; }

int32_t CImdbInterpreter::OpQuantifierAny() { return m_quantifier = 32; }

int32_t CImdbInterpreter::OpFromList() {
    int i = 0;
    while (i < kImdbSlots && StackDepth() > 0) {
        auto alias = static_cast<intptr_t>(Pop());
        if (alias == 0) break;
        // An alias outside the current rows would publish rows anywhere,
        // and a slot past those the program's tuples hold would write past
        // every tuple.
        if (alias < -kImdbSlots || alias >= kImdbSlots) return Fail(18);
        if (i >= int(m_headerWord / 4)) return Fail(18);
        m_slotAliases[i] = static_cast<int32_t>(alias);
        m_slotTables[i] = reinterpret_cast<ImdbTable*>(Pop());
        ++i;
    }
    m_slotCount = i;
    return 1;
}

int32_t CImdbInterpreter::OpNotBuilt(int32_t code) {
    // Function codes report an unknown function; any other code the
    // internal error of a program the interpreter cannot run.
    return Fail(code >= kOpLtrim && code <= kOpLastFunction ? 548 : 17);
}

namespace {

ImdbCell* AsColumn(ImdbWord w) { return reinterpret_cast<ImdbCell*>(w); }

// A column operand's slot, or -1 when the word is no usable column operand.
int SlotOf(const ImdbCell* c) {
    if (!c || c->slot < 0 || c->slot >= kImdbSlots) return -1;
    return c->slot;
}

}  // namespace

int32_t CImdbInterpreter::OpNewRowSet() {
    m_result = Imdb::NewRowSet();
    if (!m_result) return Fail(Imdb::kErrOutOfLocalMemory);
    m_result->slotCount = m_slotCount;
    for (int s = 0; s < m_slotCount; ++s) m_result->slotTables[s] = m_slotTables[s];
    return 1;
}

int32_t CImdbInterpreter::OpRowSetFromSlotList() {
    ImdbCell* column = AsColumn(Pop());
    int s = SlotOf(column);
    if (s < 0) return Fail(18);
    m_result = Imdb::NewRowSet();
    if (!m_result) return Fail(Imdb::kErrOutOfLocalMemory);
    m_result->slotCount = m_slotCount;
    m_result->slotTables[s] = static_cast<ImdbTable*>(column->table);
    ImdbSlotRowList& list = m_slotLists[s];
    for (uint32_t i = 0; i < list.count; ++i) {
        ImdbTuple* t = Imdb::NewTuple(this, m_result, list.count);
        if (!t) return Fail(Imdb::kErrOutOfLocalMemory);
        Imdb::ListInsert(m_result->tuples, &t->link, m_result->tuples.last);
        Imdb::TupleRows(t)[s] = list.rows[i];
    }
    return 1;
}

int32_t CImdbInterpreter::OpResetSlotList() {
    ImdbCell* column = AsColumn(Pop());
    int s = SlotOf(column);
    if (s < 0) return Fail(18);
    m_slotLists[s].owner = static_cast<ImdbTable*>(column->table);
    m_slotLists[s].count = 0;
    return 1;
}

// Skips the words of an inline segment up to and including its stop word.
void CImdbInterpreter::SkipSegment() {
    const ImdbWord stop = Imdb::OpcodeWord(kOpStop);
    const ImdbWord push = Imdb::OpcodeWord(kOpPushOperand);
    while (*m_pc && *m_pc != stop) m_pc += *m_pc == push ? 2 : 1;
    if (*m_pc == stop) ++m_pc;
}

int32_t CImdbInterpreter::OpFilterSlotList() {
    ImdbCell* column = AsColumn(Pop());
    int s = SlotOf(column);
    if (s < 0) return Fail(18);
    ImdbSlotRowList& list = m_slotLists[s];
    ImdbWord* segment = m_pc;
    if (list.count == 0) {
        SkipSegment();
        return 1;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        void* row = list.rows[i];
        SetCurrentRow(s, row);
        int depth = StackDepth();
        if (!RunSubProgram(segment)) return 0;
        ImdbCell* result = StackDepth() > depth ? PopCell() : nullptr;
        if (result && result->integer != 0) list.rows[kept++] = row;
    }
    list.count = kept;
    return 1;
}

int32_t CImdbInterpreter::OpStoreRowCount() {
    auto n = static_cast<intptr_t>(Pop());
    if (!m_result || !m_result->tuples.first) return 1;
    if (n < 0 || n >= kImdbResultColumns) return Fail(18);
    Imdb::TupleValues(Imdb::FirstTuple(m_result))[n] = int64_t(m_result->tuples.count);
    return 1;
}

int32_t CImdbInterpreter::OpCount() {
    ImdbCell* operand = PopCell();
    int64_t count = 0;
    if (m_result) {
        if (operand && operand->type == kCellAllColumns) {
            count = int64_t(m_result->tuples.count);
        } else if (int s = SlotOf(operand); s >= 0) {
            for (ImdbTuple* t = Imdb::FirstTuple(m_result); t; t = Imdb::NextTuple(t)) {
                void* row = Imdb::TupleRows(t)[s];
                if (row && !Imdb::IsColumnNull(row, uint32_t(operand->column))) ++count;
            }
        }
    }
    m_singleRow = 1;
    return PushInteger(count);
}

int32_t CImdbInterpreter::OpTop() {
    ImdbCell* operand = PopCell();
    if (!m_result || !operand) return 1;
    uint64_t limit;
    if (operand->type == kCellDouble) {
        double n = operand->real;
        double v = n > 0 ? double(m_result->tuples.count) / (100.0 / n) : 0;
        limit = v >= 1.8e19 ? UINT64_MAX : v > 0 ? uint64_t(v) : 0;
    } else {
        limit = uint32_t(operand->integer);
    }
    while (m_result->tuples.count > limit) {
        auto* last = reinterpret_cast<ImdbTuple*>(Imdb::ListRemove(m_result->tuples, m_result->tuples.last));
        Imdb::FreeTuple(m_result, last);
    }
    return 1;
}
