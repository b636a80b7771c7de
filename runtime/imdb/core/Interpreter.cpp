// The interpreter machine: the run loop with its two phases, the reset and
// the clean-up around a run, temporary cells, and the growable lists.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"

#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"
#include "runtime/imdb/core/XmlSeam.h"

#include <cstring>

namespace {

// One per thread: every engine call runs on its caller's thread, and a
// nested run replaces and restores it strictly last-in first-out.
thread_local CImdbInterpreter* t_current = nullptr;

Imdb::LocalPool& Pool() { return Imdb::ProcessLocalPool(); }

void ResetLevelArray(ImdbLevelArray& a) {
    if (a.capacity > kImdbLevelInline && a.words != a.inlineWords) Imdb::LocalFree(Pool(), a.words);
    a.words = a.inlineWords;
    a.count = 0;
    a.capacity = kImdbLevelInline;
}

ImdbOperation OperationOf(ImdbWord word) { return reinterpret_cast<ImdbOperation>(word); }

}  // namespace

CImdbInterpreter::CImdbInterpreter(CImdbConnection* connection) : m_connection(connection) {
    for (int i = 0; i < kImdbSlots; ++i) m_slotAliases[i] = i;
    for (auto& a : m_levelArrays) {
        a.words = a.inlineWords;
        a.capacity = kImdbLevelInline;
    }
}

CImdbInterpreter::~CImdbInterpreter() {
    Cleanup();
    if (const ImdbXmlLibrary* xml = Imdb::XmlLibrary(); xml && m_xml) xml->release(this);
    for (auto& cell : m_cells) {
        if (cell.type == kCellText && cell.text) Imdb::LocalFree(Pool(), cell.text);
        cell.text = nullptr;
    }
    for (auto& list : m_slotLists) {
        Imdb::LocalFree(Pool(), list.rows);
        list.rows = nullptr;
    }
    Imdb::LocalFree(Pool(), m_joinTerms);
}

CImdbInterpreter* CImdbInterpreter::Current() { return t_current; }

void CImdbInterpreter::ResetRunState() {
    m_error = 0;
    m_result = nullptr;
    m_quantifier = 0;
    m_cellIndex = 0;
    m_scalarSubselectIndex = 0;
    m_rowSetSubselectIndex = 0;
    m_slotCount = 0;
    m_rowsAffected = 0;
    m_level = 0;
    m_joinProbeState = 0;
    m_singleRow = 0;
    m_groupedEmpty = false;
    m_projectionColumn = 0;
    for (auto& a : m_levelArrays) ResetLevelArray(a);
    m_stack2Top = 0;
    FreeCounterTables();
    for (auto& list : m_slotLists) {
        list.owner = nullptr;
        list.count = 0;
    }
    std::memset(m_values, 0, sizeof m_values);
    // Cells keep their text buffers; only the value fields are cleared, so a
    // buffer is never lost and is freed by the clean-up or the destructor.
    // One clear of the whole block costs far less than one per cell.
    struct KeptText {
        int index;
        int32_t length;
        char16_t* text;
    } kept[kImdbAggregateCells];
    int keptCount = 0;
    for (int i = 0; i < kImdbAggregateCells; ++i) {
        const ImdbCell& c = m_cells[i];
        if (c.type == kCellText && c.text) kept[keptCount++] = {i, c.length, c.text};
    }
    std::memset(static_cast<void*>(m_cells), 0, kImdbAggregateCells * sizeof(ImdbCell));
    for (int k = 0; k < keptCount; ++k) {
        ImdbCell& c = m_cells[kept[k].index];
        c.type = kCellText;
        c.text = kept[k].text;
        c.length = kept[k].length;
    }
    std::memset(m_subselectRowSets, 0, sizeof m_subselectRowSets);
    std::memset(m_subselectScalars, 0, sizeof m_subselectScalars);
    std::memset(m_subselectRowSetOwners, 0, sizeof m_subselectRowSetOwners);
    std::memset(m_subselectScalarOwners, 0, sizeof m_subselectScalarOwners);
    std::memset(m_tableCaches, 0, sizeof m_tableCaches);
    std::memset(m_tableCacheTables, 0, sizeof m_tableCacheTables);
    std::memset(m_partialJoins, 0, sizeof m_partialJoins);
    std::memset(m_rowStore, 0, sizeof m_rowStore);
    m_currentRows = m_rowStore + kImdbSlots;
    // Until a FROM list says otherwise every slot is its own alias.
    for (int i = 0; i < kImdbSlots; ++i) m_slotAliases[i] = i;
    m_stackTop = 0;
    if (const ImdbXmlLibrary* xml = Imdb::XmlLibrary()) xml->startRun(this);
}

void CImdbInterpreter::RunLoop() {
    for (;;) {
        ImdbWord word = *m_pc++;
        if (word == 0) {
            // A zero word is the cleared rest of the statement area: a
            // program that runs off its end stops instead of jumping to 0.
            if (m_error == 0) m_error = 18;
            return;
        }
        if (OperationOf(word)() == 0) return;
    }
}

int32_t CImdbInterpreter::Execute(ImdbWord* program, int32_t* errorOut, ImdbRowSet** rowSetOut,
                                  void* const* outerRows) {
    ResetRunState();
    if (outerRows) std::memcpy(m_rowStore, outerRows, kImdbSlots * sizeof(void*));
    m_headerWord = static_cast<uint32_t>(program[0]);
    m_tuplePayload = (m_headerWord / 4) * sizeof(void*);
    m_programStart = program + 1;
    m_pc = m_programStart;

    CImdbInterpreter* saved = t_current;
    // Damage met before a nested run belongs to the outer one; damage left
    // from reads outside any run (the getters) belongs to no statement.
    bool outerDamage = Imdb::TakeRowDamage() && saved;
    t_current = this;
    RunLoop();
    if (m_error == 0 && *m_pc == Imdb::OpcodeWord(kOpPushOperand)) RunLoop();
    // A damaged shared row read as empty must not pass for a good result.
    if (Imdb::TakeRowDamage() && m_error == 0) m_error = Imdb::kErrReadDatabaseFile;
    if (outerDamage) Imdb::NoteRowDamage();
    int32_t result = m_error == 0 ? 1 : 0;
    t_current = saved;

    if (rowSetOut) *rowSetOut = m_result;
    if (errorOut) *errorOut = m_error;
    Cleanup();
    return result;
}

int32_t CImdbInterpreter::RunSubProgram(ImdbWord* code) {
    m_cellIndex = 0;
    m_scalarSubselectIndex = 0;
    m_rowSetSubselectIndex = 0;
    m_pc = code;
    RunLoop();
    return m_error == 0 ? 1 : 0;
}

int32_t CImdbInterpreter::RunSegment(ImdbWord* code) {
    m_scalarSubselectIndex = 0;
    m_rowSetSubselectIndex = 0;
    m_pc = code;
    RunLoop();
    return m_error == 0 ? 1 : 0;
}

void CImdbInterpreter::Cleanup() {
    if (const ImdbXmlLibrary* xml = Imdb::XmlLibrary(); xml && m_xml) xml->endRun(this);
    for (auto& a : m_levelArrays) {
        if (a.capacity > kImdbLevelInline && a.words != a.inlineWords) {
            Imdb::LocalFree(Pool(), a.words);
            a.words = a.inlineWords;
            a.capacity = kImdbLevelInline;
            a.count = 0;
        }
    }
    FreeCounterTables();
    for (int i = 0; i < m_slotCount && i < kImdbSlots; ++i) {
        Imdb::LocalFree(Pool(), m_slotLists[i].rows);
        m_slotLists[i] = {};
    }
    for (auto& cell : m_cells) {
        if (cell.type == 0) break;
        if (cell.type == kCellText && cell.text) {
            Imdb::LocalFree(Pool(), cell.text);
            cell.text = nullptr;
            cell.length = 0;
        }
    }
    FreeCachedRowSets();
    // Partial join results that no join merged and that did not become the
    // result are freed here rather than left in the pool.
    for (auto& partial : m_partialJoins) {
        if (partial && partial != m_result) Imdb::FreeRowList(this, partial);
        partial = nullptr;
    }
    for (int i = 0; i < kImdbTableCaches && m_tableCaches[i]; ++i) {
        Imdb::LocalFree(Pool(), m_tableCaches[i]);
        m_tableCaches[i] = nullptr;
        m_tableCacheTables[i] = nullptr;
    }
    m_slotCount = 0;
}

// Most statements use no counter table, and this runs twice per statement:
// only tables that hold storage are touched.
void CImdbInterpreter::FreeCounterTables() {
    for (auto& c : m_counters) {
        if (!c.counters && !c.capacity) continue;
        Imdb::LocalFree(Pool(), c.counters);
        c = {};
    }
}

void CImdbInterpreter::FreeCachedRowSets() {
    // An entry refused or left to its owner's segment may stand empty
    // between kept ones.
    for (int i = 0; i < kImdbSubselectCache; ++i) {
        if (m_subselectRowSets[i]) Imdb::FreeRowList(this, m_subselectRowSets[i]);
        m_subselectRowSets[i] = nullptr;
        m_subselectRowSetOwners[i] = nullptr;
    }
}

void CImdbInterpreter::AppendToList(int slot, void* row) {
    ImdbSlotRowList& list = m_slotLists[slot];
    if (!list.rows) {
        list.rows = static_cast<void**>(Imdb::LocalAlloc(Pool(), 64 * sizeof(void*)));
        if (!list.rows) {
            m_error = Imdb::kErrOutOfLocalMemory;
            return;
        }
        list.capacity = 64;
        list.count = 0;
    }
    if (list.count >= list.capacity) {
        uint32_t capacity = list.capacity >= 32 ? list.capacity * 2 : 64;
        void* grown = Imdb::LocalRealloc(Pool(), list.rows, size_t(capacity) * sizeof(void*));
        if (!grown) {
            m_error = Imdb::kErrOutOfLocalMemory;
            return;
        }
        list.rows = static_cast<void**>(grown);
        list.capacity = capacity;
    }
    list.rows[list.count++] = row;
}

void CImdbInterpreter::AppendLevelValue(int array, ImdbWord value) {
    ImdbLevelArray& a = m_levelArrays[array];
    if (a.count == a.capacity) {
        ImdbWord* grown;
        if (a.words == a.inlineWords) {
            grown = static_cast<ImdbWord*>(Imdb::LocalAlloc(Pool(), size_t(a.capacity) * 2 * sizeof(ImdbWord)));
            if (grown) std::memcpy(grown, a.inlineWords, sizeof a.inlineWords);
        } else {
            grown =
                static_cast<ImdbWord*>(Imdb::LocalRealloc(Pool(), a.words, size_t(a.capacity) * 2 * sizeof(ImdbWord)));
        }
        if (!grown) {
            m_error = Imdb::kErrOutOfLocalMemory;
            return;
        }
        a.words = grown;
        a.capacity *= 2;
    }
    a.words[a.count++] = value;
}

void CImdbInterpreter::ResetLevelArrays() {
    int level = m_level == 2 ? 2 : 0;
    ResetLevelArray(m_levelArrays[level]);
    ResetLevelArray(m_levelArrays[level + 1]);
}

int32_t CImdbInterpreter::Push2(ImdbWord word) {
    if (m_stack2Top >= kImdbStackWords - 1) return 0;
    m_stack2[m_stack2Top++] = word;
    return 1;
}

ImdbWord CImdbInterpreter::Pop2() { return m_stack2Top > 0 ? m_stack2[--m_stack2Top] : 0; }

ImdbCell* CImdbInterpreter::TakeCell() {
    if (m_cellIndex >= kImdbTempCells) {
        // The compiler keeps programs within the cells; a program that does
        // not is stopped instead of writing past them.
        m_error = 18;
        return nullptr;
    }
    return &m_cells[m_cellIndex++];
}

namespace {

// The cell keeps its text buffer when it is not given a new text.
void ClearValue(ImdbCell* c, int32_t type) {
    if (c->type == kCellText && c->text) {
        Imdb::LocalFree(Imdb::ProcessLocalPool(), c->text);
        c->text = nullptr;
        c->length = 0;
    }
    c->type = type;
}

}  // namespace

int32_t CImdbInterpreter::PushBoolean(bool value) {
    ImdbCell* c = TakeCell();
    if (!c) return 0;
    ClearValue(c, kCellBoolean);
    c->integer = value ? 1 : 0;
    Push(reinterpret_cast<ImdbWord>(c));
    return 1;
}

int32_t CImdbInterpreter::PushInteger(int64_t value) {
    ImdbCell* c = TakeCell();
    if (!c) return 0;
    ClearValue(c, kCellInteger);
    c->integer = value;
    c->real = double(value);
    Push(reinterpret_cast<ImdbWord>(c));
    return 1;
}

int32_t CImdbInterpreter::PushDouble(double value) {
    ImdbCell* c = TakeCell();
    if (!c) return 0;
    ClearValue(c, kCellDouble);
    c->real = value;
    // Both value fields hold the number; the integer is the double
    // truncated toward zero (NaN as 0, out-of-range values saturated).
    c->integer = ImdbTruncate(value);
    Push(reinterpret_cast<ImdbWord>(c));
    return 1;
}

int32_t CImdbInterpreter::PushNull(int32_t nullType) {
    ImdbCell* c = TakeCell();
    if (!c) return 0;
    ClearValue(c, kCellNull);
    c->nullType = nullType;
    c->integer = 0;
    c->real = 0;
    Push(reinterpret_cast<ImdbWord>(c));
    return 1;
}

int32_t CImdbInterpreter::SetCellText(ImdbCell* cell, const char16_t* text, int32_t length) {
    if (length < 0) length = 0;
    bool reuse = cell->type == kCellText && cell->text && cell->length == length && length != 0;
    if (!reuse) {
        if (cell->type == kCellText && cell->text) Imdb::LocalFree(Pool(), cell->text);
        cell->text = static_cast<char16_t*>(Imdb::LocalAlloc(Pool(), (size_t(length) + 1) * sizeof(char16_t)));
        cell->length = length;
        if (!cell->text) {
            cell->type = kCellNull;
            cell->length = 0;
            return Fail(Imdb::kErrOutOfLocalMemory);
        }
    }
    cell->type = kCellText;
    if (length) std::memmove(cell->text, text, size_t(length) * sizeof(char16_t));
    cell->text[length] = 0;
    return 1;
}

int32_t CImdbInterpreter::PushText(const char16_t* text, int32_t length) {
    ImdbCell* c = TakeCell();
    if (!c) return 0;
    if (!SetCellText(c, text, length)) return 0;
    Push(reinterpret_cast<ImdbWord>(c));
    return 1;
}

int32_t Imdb::IncrementCounter(CImdbInterpreter* interpreter, int table, uint32_t index) {
    if (table < 0 || table >= kImdbCounterTables) return 0;
    ImdbCounterTable& t = interpreter->m_counters[table];
    while (index >= t.capacity) {
        uint32_t capacity = t.counters ? t.capacity * 2 : 256;
        auto* grown = static_cast<int32_t*>(
            Imdb::LocalRealloc(Imdb::ProcessLocalPool(), t.counters, size_t(capacity) * sizeof(int32_t)));
        if (!grown) {
            interpreter->m_error = Imdb::kErrOutOfLocalMemory;
            return 0;
        }
        std::memset(grown + t.capacity, 0, size_t(capacity - t.capacity) * sizeof(int32_t));
        t.counters = grown;
        t.capacity = capacity;
    }
    return ++t.counters[index];
}
