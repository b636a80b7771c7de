// Path steps and node sets: how a step selects rows below a context row,
// the predicate runs, the owner and predicate-scope searches, the binding of
// node-set variables (135-137, 164, 178, 205) and distinct node sets (165).
#include "platform/platform.h"

#include "runtime/imdb/xml/XmlOperations.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/Text.h"

#include <string>
#include <vector>

namespace ImdbXml {

namespace {

Imdb::LocalPool& Pool() { return Imdb::ProcessLocalPool(); }

// Both flags are read from a step's joinHints. The head step's copy decides for its whole group,
// so alternatives are all matched exactly or all matched as wildcards.
constexpr uint32_t kAlternatives = 0x800;
constexpr uint32_t kWildcard = 0x200;
// Mark bit in a row header's flags. FindPredicateScope sets it on the rows of one scope and
// FilterNodesByPredicate clears it once the scope's verdict has been applied.
constexpr uint64_t kRowVisited = 0x10000;

// word19 holds the pattern and word12 its length in UTF-16 units, so the length must travel with
// the pointer: the text need not end in a zero.
const char16_t* Pattern(const ImdbCell* s) { return static_cast<const char16_t*>(s->word19); }

// Whether the part of a row's PATH below the context matches a step: exact
// (same length and units) or as a wildcard pattern, with the star steps'
// element or attribute test.
bool StepMatches(const ImdbCell* s, bool wildcard, const char16_t* tail, int32_t tailLength, bool attribute) {
    const char16_t* p = Pattern(s);
    int32_t n = s->word12;
    // An empty pattern matches nothing here. Callers that give word12 == 0 a meaning, such as the
    // context row itself, must handle it before they get this far.
    if (!p || n <= 0) return false;
    if (!wildcard) return tailLength == n && std::memcmp(tail, p, size_t(n) * sizeof(char16_t)) == 0;
    char16_t buffer[512];
    std::u16string big;
    const char16_t* pattern = p;
    // WildcardMatch gets no length, so the pattern has to end in a zero at exactly n units. If it
    // does not, a terminated copy is made: up to 510 units on the stack, longer ones in the
    // string, which must stay alive until the match is done.
    if (p[n] != 0) {
        if (n < 511) {
            std::memcpy(buffer, p, size_t(n) * sizeof(char16_t));
            buffer[n] = 0;
            pattern = buffer;
        } else {
            big.assign(p, size_t(n));
            pattern = big.c_str();
        }
    }
    if (!Imdb::WildcardMatch(tail, pattern)) return false;
    // In wildcard mode word8 narrows the kind of row: -1 refuses attributes and -2 refuses
    // everything else. Exact matches return earlier and never reach this test.
    if (s->word8 == -1 && attribute) return false;
    if (s->word8 == -2 && !attribute) return false;
    return true;
}

// Needs a non-null head, because the wildcard flag is read from it without a check. One matching
// alternative is enough.
bool GroupMatches(const StepGroup& g, const char16_t* tail, int32_t tailLength, bool attribute) {
    bool wildcard = g.Head()->joinHints & kWildcard;
    int32_t n = g.alternatives >= 2 ? g.count : 1;
    for (int32_t i = 0; i < n; ++i)
        if (g.steps[i] && StepMatches(g.steps[i], wildcard, tail, tailLength, attribute)) return true;
    return false;
}

ImdbTable* StepTable(const ImdbCell* s) { return static_cast<ImdbTable*>(s->table); }

}  // namespace

// The head lies on top of the stack and its integer counts the alternatives including itself: with
// 3, two more cells are popped. The array holds 16 steps, which bounds the loop.
StepGroup PopStepGroup(CImdbInterpreter& in) {
    StepGroup g;
    ImdbCell* head = in.PopCell();
    g.steps[0] = head;
    g.count = head ? 1 : 0;
    if (!head || !(head->joinHints & kAlternatives)) return g;
    int64_t n = head->integer;
    g.alternatives = n >= 2 ? int32_t(n) : 1;
    for (int64_t i = 1; i < n && g.count < 16; ++i) g.steps[g.count++] = in.PopCell();
    return g;
}

// Used where the group owns the rest of the stack: the head's integer is ignored and cells are
// popped until the stack is empty or 16 steps are held. Anything the caller still needs must be
// taken off the stack first.
StepGroup PopStepGroupToBottom(CImdbInterpreter& in) {
    StepGroup g;
    ImdbCell* head = in.PopCell();
    g.steps[0] = head;
    g.count = head ? 1 : 0;
    if (!head || !(head->joinHints & kAlternatives)) return g;
    while (in.StackDepth() > 0 && g.count < 16) g.steps[g.count++] = in.PopCell();
    g.alternatives = g.count >= 2 ? g.count : 1;
    return g;
}

// For a single step the head is the record and its word11 is the predicate code. With
// alternatives, word11 points to a separate cell whose own word11 is the code. A non-null result
// therefore always has code to run.
ImdbCell* PredicateRecord(const StepGroup& g) {
    ImdbCell* head = g.Head();
    if (!head || !head->word11) return nullptr;
    if (head->joinHints & kAlternatives) {
        auto* record = static_cast<ImdbCell*>(head->word11);
        return record->word11 ? record : nullptr;
    }
    return head;
}

void* ContextRow(CImdbInterpreter& in, const ImdbCell* step) {
    // Slots run from -kImdbSlots to kImdbSlots - 1, so negative indexes into m_currentRows are
    // valid and only values outside that range give null.
    if (!step || step->slot < -kImdbSlots || step->slot >= kImdbSlots) return nullptr;
    return in.m_currentRows[step->slot];
}

// Runs the predicate as a nested segment in the middle of another operation, so the interpreter
// state it disturbs is saved first and put back afterwards. A step without a predicate accepts
// every candidate.
bool TestStepPredicate(CImdbInterpreter& in, void* context, void* candidate, ImdbCell* record) {
    ImdbXmlState* s = State(in);
    if (!s || !record || !record->word11) return true;
    if (in.m_error) return false;
    int slot = record->slot;
    bool slotOk = slot >= -kImdbSlots && slot < kImdbSlots;
    void* savedRow = slotOk ? in.m_currentRows[slot] : nullptr;
    ImdbWord* savedPc = in.m_pc;
    int savedCells = in.m_cellIndex;
    int savedLevel = in.m_level;
    int savedDepth = in.StackDepth();
    int32_t savedNesting[2] = {s->nesting[0], s->nesting[1]};
    // Predicates can nest: code run here may itself test steps with predicates. Each call keeps
    // the outer context and candidate in locals, so the outer predicate finds its own pair again.
    void* savedContext = s->predicateContext;
    void* savedCandidate = s->predicateCandidate;
    in.m_level = 2;
    if (in.m_cellIndex < kImdbTempCells) ++in.m_cellIndex;
    ++s->nesting[0];
    ++s->nesting[1];
    s->predicateContext = context;
    s->predicateCandidate = candidate;
    in.RunSegment(static_cast<ImdbWord*>(record->word11));
    if (in.m_error) return false;
    // The top cell above the saved depth is the result and whatever lies below it is dropped, so
    // the caller sees the stack as it left it. A predicate that pushes nothing counts as false.
    ImdbCell* value = in.StackDepth() > savedDepth ? in.PopCell() : nullptr;
    while (in.StackDepth() > savedDepth) in.Pop();
    if (slotOk) SetRow(in, slot, savedRow);
    in.m_pc = savedPc;
    in.m_cellIndex = savedCells;
    s->nesting[0] = savedNesting[0];
    s->nesting[1] = savedNesting[1];
    s->predicateContext = savedContext;
    s->predicateCandidate = savedCandidate;
    in.m_level = savedLevel == 2 ? 2 : 0;
    return value && value->integer != 0;
}

// Resumable search: pass the context as current for the first call and the last result for the
// following ones. It relies on a node's descendants following it directly in table order, so the
// first row outside the subtree ends the search.
void* NextMatchingDescendant(CImdbInterpreter& in, void* context, void* current, const StepGroup& g, int32_t* levelWord,
                             int32_t contextPathLength) {
    ImdbCell* head = g.Head();
    if (!head || !context) return nullptr;
    ImdbCell* predicate = PredicateRecord(g);
    // A step without a pattern selects the context itself. The level word serves as a one-shot
    // flag here: nonzero on the first call, then cleared so that the next call ends the loop.
    if (head->word12 == 0) {
        if (*levelWord == 0) return nullptr;
        *levelWord = 0;
        if (predicate && !TestStepPredicate(in, context, context, predicate)) return nullptr;
        return context;
    }
    ImdbTable* t = StepTable(head);
    int32_t lk = Level(context);
    for (void* r = Imdb::NextRow(t, current); r; r = Imdb::NextRow(t, r)) {
        int32_t length = 0;
        const char16_t* path = PathOf(t, r, &length);
        // A descendant's path extends the context's path, so a path that is no longer than it lies
        // outside. This check also keeps the tail length below positive: with a context path of 10
        // units, a row path of 14 leaves 4 units to match.
        if (length <= contextPathLength) return nullptr;
        bool attribute = IsAttribute(r);
        int32_t level = Level(r);
        // An attribute may carry the same level as the context, an element may not. For a context
        // at level 2, an attribute at level 2 is still inside, while an element at level 2 or an
        // attribute at level 1 ends the search.
        if ((!attribute && level <= lk) || (attribute && level < lk)) return nullptr;
        if (!GroupMatches(g, path + contextPathLength, length - contextPathLength, attribute)) continue;
        // The predicate runs only after the path has matched, as it is the costly part. A rejected
        // row is skipped and does not end the search.
        if (predicate && !TestStepPredicate(in, context, r, predicate)) continue;
        return r;
    }
    return nullptr;
}

void CollectMatchingDescendants(CImdbInterpreter& in, int level, void* context, const StepGroup& g) {
    ImdbCell* head = g.Head();
    if (!head || !context) return;
    ImdbTable* t = StepTable(head);
    int32_t pk = 0;
    PathOf(t, context, &pk);
    int32_t word = Level(context);
    // Zero would read as "already returned" for a step without a pattern, so a context at level 0
    // starts with 1. CollectPathNodes and CollectPathNodesFromList do the same.
    if (word == 0) word = 1;
    for (void* r = NextMatchingDescendant(in, context, context, g, &word, pk); r;
         r = NextMatchingDescendant(in, context, r, g, &word, pk)) {
        in.AppendLevelValue(level, reinterpret_cast<ImdbWord>(r));
        if (head->word12 == 0) break;
    }
}

namespace {

// Whether a row's PATH matches a text exactly or as a wildcard pattern.
bool PathIs(const ImdbTable* t, const void* row, const char16_t* text, int32_t n, bool wildcard) {
    int32_t length = 0;
    const char16_t* path = PathOf(t, row, &length);
    if (!wildcard) return length == n && std::memcmp(path, text, size_t(n) * sizeof(char16_t)) == 0;
    std::u16string pattern(text, size_t(n));
    return Imdb::WildcardMatch(path, pattern.c_str());
}

}  // namespace

// Starts at the row itself and walks towards the table's start, so the row can match itself and
// otherwise the nearest match wins. The pattern comes from the step's text and length, not from
// word19 and word12 as in the group search.
void* FindPrecedingByPath(CImdbInterpreter&, ImdbTable* t, void* row, const ImdbCell* step) {
    bool wildcard = step->joinFlags & kWildcard;
    for (void* r = row; r; r = Imdb::PrevRow(t, r))
        if (PathIs(t, r, step->text ? step->text : u"", step->length, wildcard)) return r;
    return nullptr;
}

void* FindPrecedingByPaths(CImdbInterpreter&, void* row, const StepGroup& g) {
    ImdbCell* head = g.Head();
    if (!head) return nullptr;
    ImdbTable* t = StepTable(head);
    bool wildcard = head->joinHints & kWildcard;
    int32_t n = (head->joinHints & kAlternatives) ? g.count : 1;
    // Rows form the outer loop, so the nearest row wins whichever alternative it matches; the
    // order of the alternatives does not matter.
    for (void* r = row; r; r = Imdb::PrevRow(t, r))
        for (int32_t i = 0; i < n; ++i)
            if (g.steps[i] && PathIs(t, r, Pattern(g.steps[i]), g.steps[i]->word12, wildcard)) return r;
    return nullptr;
}

// Finds the nearest row at or before the given one that matches a step and publishes it as
// scopeRow, with scopeEnd as the first row past the scope, or null at the table's end. The rows
// from the scope through to the end are left marked, and the caller has to clear them.
void FindPredicateScope(CImdbInterpreter& in, void* row, const StepGroup& g) {
    ImdbXmlState* s = State(in);
    ImdbCell* head = g.Head();
    if (!s || !head) return;
    ImdbTable* t = StepTable(head);
    bool wildcard = head->joinHints & kWildcard;
    int32_t n = (head->joinHints & kAlternatives) ? g.count : 1;
    void* scope = nullptr;
    for (void* r = row; r && !scope; r = Imdb::PrevRow(t, r)) {
        Imdb::RowHeader(r)->flags |= kRowVisited;
        for (int32_t i = 0; i < n && !scope; ++i)
            if (g.steps[i] && PathIs(t, r, Pattern(g.steps[i]), g.steps[i]->word12, wildcard)) scope = r;
    }
    // Without a matching row the node is its own scope, so the marks never
    // reach rows of another node's scope.
    if (!scope) {
        // Takes back the marks set by the failed search but starts one row earlier, so the node
        // itself stays marked as the only row of its scope so far.
        for (void* r = Imdb::PrevRow(t, row); r && (Imdb::RowHeader(r)->flags & kRowVisited); r = Imdb::PrevRow(t, r))
            Imdb::RowHeader(r)->flags &= ~kRowVisited;
        scope = row;
    }
    s->scopeRow = scope;
    int32_t scopeLevel = Level(scope);
    void* r = Imdb::NextRow(t, row);
    // Attributes right after the node are taken without a level test, since their level may equal
    // the scope's and the next loop would stop at them. With a scope at level 2, an attribute at 2
    // and an element at 3 are marked, and an element at 2 becomes scopeEnd.
    while (r && IsAttribute(r)) {
        Imdb::RowHeader(r)->flags |= kRowVisited;
        r = Imdb::NextRow(t, r);
    }
    while (r && Level(r) > scopeLevel) {
        Imdb::RowHeader(r)->flags |= kRowVisited;
        r = Imdb::NextRow(t, r);
    }
    s->scopeEnd = r;
}

// The head's column names the slot holding the context row and its slot names the list to fill.
// The list is emptied before the context is checked, so a null context gives an empty set and
// still succeeds.
int32_t CollectPathNodes(CImdbInterpreter& in) {
    StepGroup g = PopStepGroup(in);
    ImdbCell* head = g.Head();
    if (!head || head->slot < 0 || head->slot >= kImdbSlots) return in.Fail(18);
    void* context = head->column >= -kImdbSlots && head->column < kImdbSlots ? in.m_currentRows[head->column] : nullptr;
    ImdbSlotRowList& list = in.m_slotLists[head->slot];
    list.owner = StepTable(head);
    list.count = 0;
    if (!context) return 1;
    int32_t pk = 0;
    PathOf(StepTable(head), context, &pk);
    int32_t word = Level(context) ? Level(context) : 1;
    for (void* r = NextMatchingDescendant(in, context, context, g, &word, pk); r;
         r = NextMatchingDescendant(in, context, r, g, &word, pk))
        in.AppendToList(head->slot, r);
    return in.m_error ? 0 : 1;
}

int32_t CollectPathNodesFromList(CImdbInterpreter& in) {
    StepGroup g = PopStepGroup(in);
    ImdbCell* head = g.Head();
    if (!head || head->slot < 0 || head->slot >= kImdbSlots) return in.Fail(18);
    auto* listTable = static_cast<ImdbTable*>(head->word10);
    ImdbSlotRowList& list = in.m_slotLists[head->slot];
    list.owner = StepTable(head);
    list.count = 0;
    void* entry = head->column >= -kImdbSlots && head->column < kImdbSlots ? in.m_currentRows[head->column] : nullptr;
    ImdbTable* t = StepTable(head);
    // Starts at the current entry of the list table, not at its first row, and stops at the first
    // entry whose node address at offset 72 is zero. Each node is searched on its own, so nested
    // nodes can reach the same descendant more than once.
    for (; entry && listTable; entry = Imdb::NextRow(listTable, entry)) {
        auto* node = reinterpret_cast<void*>(static_cast<intptr_t>(Slot(entry, 72)));
        if (!node) break;
        int32_t pk = 0;
        PathOf(t, node, &pk);
        int32_t word = Level(node) ? Level(node) : 1;
        for (void* r = NextMatchingDescendant(in, node, node, g, &word, pk); r;
             r = NextMatchingDescendant(in, node, r, g, &word, pk))
            in.AppendToList(head->slot, r);
    }
    return in.m_error ? 0 : 1;
}

// --- Seen-sets and distinct ------------------------------------------------

SeenSet::~SeenSet() {
    for (Entry*& b : m_buckets) {
        while (b) {
            Entry* next = b->next;
            Imdb::LocalFree(Pool(), b);
            b = next;
        }
    }
}

// Returns true if the key was there already, otherwise stores it. Only the text pointer is kept,
// so the text must outlive the set. Entries do not record their kind, so one set must hold only
// numbers or only texts: number 0 and a zero-length text would meet in bucket 0 and match.
bool SeenSet::Add(uint32_t hash, const char16_t* text, int32_t length, bool isText) {
    // Numbers and texts spread differently over the 99 buckets: number 60 goes to 120 % 99 = 21,
    // while a text hash is reduced directly.
    Entry*& bucket = m_buckets[isText ? hash % 99 : (2u * hash) % 99];
    for (Entry* e = bucket; e; e = e->next) {
        if (e->key != hash) continue;
        if (!isText) return true;
        if (e->length == length && (length == 0 || std::memcmp(e->text, text, size_t(length) * sizeof(char16_t)) == 0))
            return true;
    }
    auto* e = static_cast<Entry*>(Imdb::LocalAlloc(Pool(), sizeof(Entry)));
    if (!e) return false;  // counts as new
    *e = Entry{hash, text, length, bucket};
    bucket = e;
    return false;
}

bool SeenSet::SeenNumber(uint32_t key) { return Add(key, nullptr, 0, false); }

bool SeenSet::SeenText(const char16_t* text, int32_t length) {
    uint32_t h = 0;
    // For "ab" the hash goes 97 * 2 = 194, then (98 ^ 194) * 2 = 320, which lands in bucket 23.
    // Collisions are harmless because Add compares length and units as well.
    for (int32_t i = 0; i < length; ++i) h = (uint32_t(text[i]) ^ h) * 2u;
    return Add(h, text, length, true);
}

namespace {

// The rows of a node's subtree: the node, then elements deeper than it and
// attributes not above it.
template <class Each>
void ForSubtree(ImdbTable* t, void* node, Each each) {
    int32_t level = Level(node);
    each(node);
    for (void* r = Imdb::NextRow(t, node); r; r = Imdb::NextRow(t, r)) {
        if (IsAttribute(r) ? Level(r) < level : Level(r) <= level) break;
        each(r);
    }
}

}  // namespace

uint32_t SubtreeHash(ImdbTable* t, void* node) {
    uint32_t h = 0;
    ForSubtree(t, node, [&](void* r) {
        int64_t token = Slot(r, 80);
        // The token's eight bytes go in lowest first and sign-extended, so a byte of 0xFF adds
        // 0xFFFFFFFF. Overflow simply wraps in unsigned arithmetic.
        for (int i = 0; i < 8; ++i) h = 31u * h + uint32_t(int32_t(int8_t(uint64_t(token) >> (8 * i))));
        int32_t n = 0;
        // Levels and the attribute flag are not hashed, and a null value hashes like a zero-length
        // one. Equal hashes are therefore only a hint that SubtreesEqual has to confirm.
        if (const char16_t* v = ValueOf(t, r, &n))
            for (int32_t i = 0; i < n; ++i) h = 31u * h + v[i];
    });
    return h;
}

bool SubtreesEqual(ImdbTable* t, void* a, void* b) {
    std::vector<void*> ra, rb;
    ForSubtree(t, a, [&](void* r) { ra.push_back(r); });
    ForSubtree(t, b, [&](void* r) { rb.push_back(r); });
    if (ra.size() != rb.size()) return false;
    for (size_t i = 0; i < ra.size(); ++i) {
        // Levels are compared relative to each root, so equal content at different depths counts
        // as equal: a child at 3 under a root at 2 matches a child at 6 under a root at 5.
        if (Token(ra[i]) != Token(rb[i]) || IsAttribute(ra[i]) != IsAttribute(rb[i]) ||
            Level(ra[i]) - Level(a) != Level(rb[i]) - Level(b))
            return false;
        int32_t na = 0, nb = 0;
        const char16_t* va = ValueOf(t, ra[i], &na);
        const char16_t* vb = ValueOf(t, rb[i], &nb);
        // A missing value and a zero-length value are different. Comparing lengths first also
        // keeps the memcmp within both texts.
        if ((va == nullptr) != (vb == nullptr) || na != nb) return false;
        if (na && std::memcmp(va, vb, size_t(na) * sizeof(char16_t)) != 0) return false;
    }
    return true;
}

// Compacts the list in place: the first row of each group of duplicates stays and the order is
// kept. kept never passes i, so no unread entry is overwritten.
int32_t DistinctNodeSet(CImdbInterpreter& in) {
    ImdbCell* step = in.PopCell();
    if (!step || step->slot < 0 || step->slot >= kImdbSlots) return in.Fail(18);
    ImdbSlotRowList& list = in.m_slotLists[step->slot];
    ImdbTable* t = list.owner ? list.owner : StepTable(step);
    uint32_t test = step->joinHints & 0xFFF000;
    SeenSet seen;
    bool nullSeen = false;
    std::vector<uint32_t> hashes;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        void* r = list.rows[i];
        bool duplicate;
        // The step's hint bits choose what makes two rows equal: the token for 0x100000, the whole
        // subtree for 0x40000, and otherwise the row's value.
        if (test == 0x100000) {
            duplicate = seen.SeenNumber(uint32_t(Token(r)));
        } else if (test == 0x40000) {
            // Equal hashes are compared node by node: only equal subtrees
            // are duplicates.
            uint32_t h = SubtreeHash(t, r);
            duplicate = false;
            // hashes[k] belongs to list.rows[k], because both grow only when a row is kept.
            // Comparing the hashes first avoids walking two subtrees for most pairs that differ.
            for (uint32_t k = 0; k < kept && !duplicate; ++k)
                duplicate = hashes[k] == h && SubtreesEqual(t, list.rows[k], r);
            if (!duplicate) hashes.push_back(h);
        } else {
            int32_t n = 0;
            const char16_t* v = ValueOf(t, r, &n);
            if (!v) {
                // Rows without a value count as equal to each other, so just the first of them
                // stays. They are tracked apart from the set, which keeps them distinct from
                // zero-length values.
                duplicate = nullSeen;
                nullSeen = true;
            } else {
                duplicate = seen.SeenText(v, n);
            }
        }
        if (!duplicate) list.rows[kept++] = r;
    }
    list.count = kept;
    return 1;
}

// --- Binding of node-set variables ------------------------------------------

namespace {

// Takes over the rows array and frees the slot's old one. The array must come from the same local
// pool, as it is later freed or resized there, and must not be the one the slot already holds.
void SetVariableRows(CImdbInterpreter& in, int slot, void** rows, uint32_t count) {
    ImdbSlotRowList& list = in.m_slotLists[slot];
    Imdb::LocalFree(Pool(), list.rows);
    list.rows = rows;
    list.count = count;
    list.capacity = count;
}

void** LookUp(CImdbInterpreter& in, ImdbTable* t, uint32_t column, const char16_t* text, int32_t length, int64_t number,
              uint32_t* count) {
    ImdbCell key{};
    // Column 3 is looked up by text and ignores number; other columns are looked up by number and
    // ignore the text.
    if (column == 3) {
        key.type = kCellText;
        key.text = const_cast<char16_t*>(text);
        key.length = length;
    } else {
        key.type = kCellInteger;
        key.integer = number;
    }
    return Imdb::FindIndexRows(in.m_connection, t, column, &key, count);
}

// Tests the row's whole path, unlike GroupMatches, which gets the part below a context.
bool Retain(const ImdbTable* t, void* row, const StepGroup& g, bool wildcard) {
    int32_t length = 0;
    const char16_t* path = PathOf(t, row, &length);
    int32_t n = g.alternatives >= 2 ? g.count : 1;
    for (int32_t i = 0; i < n; ++i)
        if (g.steps[i] && StepMatches(g.steps[i], wildcard, path, length, IsAttribute(row))) return true;
    return false;
}

}  // namespace

int32_t ScanNodesByPath(CImdbInterpreter& in) {
    StepGroup g = PopStepGroupToBottom(in);
    ImdbCell* head = g.Head();
    if (!head || head->slot < 0 || head->slot >= kImdbSlots) return in.Fail(18);
    ImdbTable* t = StepTable(head);
    ImdbSlotRowList& list = in.m_slotLists[head->slot];
    list.owner = t;
    bool wildcard = head->joinHints & kWildcard;
    for (void* r = Imdb::FirstRow(in.m_connection, t); r; r = Imdb::NextRow(t, r)) {
        // Rows at level 0 are never candidates, even when a wildcard would match their path.
        if (Level(r) == 0) continue;
        int32_t length = 0;
        const char16_t* path = PathOf(t, r, &length);
        bool take = false;
        if (g.alternatives == 0) {
            // Without alternatives the single step is matched as a wildcard whatever its hint
            // says; the hint counts only for groups.
            take = StepMatches(head, true, path, length, IsAttribute(r));
        } else {
            take = Retain(t, r, g, wildcard);
        }
        if (take) in.AppendToList(head->slot, r);
        if (in.m_error) return 0;
    }
    if (list.capacity > 64 && list.count > 0) {
        // Gives back spare capacity once the scan is over. If the reallocation fails, the larger
        // array stays valid and in use. The test for count > 0 avoids a request for zero bytes.
        void* shrunk = Imdb::LocalRealloc(Pool(), list.rows, size_t(list.count) * sizeof(void*));
        if (shrunk) {
            list.rows = static_cast<void**>(shrunk);
            list.capacity = list.count;
        }
    }
    return 1;
}

int32_t BindNodeSet(CImdbInterpreter& in) {
    StepGroup g = PopStepGroupToBottom(in);
    ImdbCell* head = g.Head();
    if (!head || head->slot < 0 || head->slot >= kImdbSlots) return in.Fail(18);
    ImdbTable* t = StepTable(head);
    int slot = head->slot;
    in.m_slotLists[slot].owner = t;
    // With neither a pattern nor a number in word8, the set is every element at level 1, found by
    // a full scan. The cases below go through an index lookup instead.
    if (head->word12 == 0 && head->word8 == 0) {
        for (void* r = Imdb::FirstRow(in.m_connection, t); r; r = Imdb::NextRow(t, r))
            if (Level(r) == 1 && !IsAttribute(r)) in.AppendToList(slot, r);
        return in.m_error ? 0 : 1;
    }
    head->integer = head->word8;
    uint32_t count = 0;
    void** rows = nullptr;
    bool wildcard = head->joinHints & kWildcard;
    if (head->word12 == 0) {
        char16_t digits[24];
        int32_t n = Decimal(head->word8, digits);
        rows = LookUp(in, t, 3, digits, n, 0, &count);
    } else if (g.alternatives != 0 || wildcard) {
        // An index cannot answer a wildcard or a group directly, so the rows for word8 in column 1
        // are fetched and then filtered in place by path.
        rows = LookUp(in, t, 1, nullptr, 0, head->word8, &count);
        uint32_t kept = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (Retain(t, rows[i], g, wildcard)) rows[kept++] = rows[i];
        count = kept;
    } else {
        rows = LookUp(in, t, 3, Pattern(head), head->word12, 0, &count);
    }
    if (rows) SetVariableRows(in, slot, rows, count);
    return 1;
}

// Runs the predicate once per scope, not once per row. If rows A and B share a scope and C has its
// own, the code runs for A, the verdict covers A and B, and then it runs again for C. This needs
// rows of one scope to be neighbours in the list.
int32_t FilterNodesByPredicate(CImdbInterpreter& in) {
    StepGroup g = PopStepGroup(in);
    ImdbCell* head = g.Head();
    ImdbXmlState* s = State(in);
    if (!head || !s || head->slot < 0 || head->slot >= kImdbSlots) return in.Fail(18);
    ImdbWord* code = in.m_pc;
    ImdbSlotRowList& list = in.m_slotLists[head->slot];
    if (list.count == 0) {
        // With no rows the predicate never runs, so its code must be stepped over for execution to
        // go on behind it.
        in.SkipSegment();
        return 1;
    }
    ImdbTable* t = list.owner ? list.owner : StepTable(head);
    uint32_t write = 0;
    for (uint32_t read = 0; read < list.count;) {
        void* n = list.rows[read];
        FindPredicateScope(in, n, g);
        // The predicate is evaluated against the scope row, not the list row, so the scope is
        // bound to the step's slot before the code runs.
        SetRow(in, head->slot, s->scopeRow);
        int depth = in.StackDepth();
        if (!in.RunSubProgram(code)) return 0;
        ImdbCell* value = in.StackDepth() > depth ? in.PopCell() : nullptr;
        bool keep = value && value->integer != 0;
        uint32_t first = read;
        while (read < list.count && (Imdb::RowHeader(list.rows[read])->flags & kRowVisited)) {
            if (keep) list.rows[write++] = list.rows[read];
            ++read;
        }
        // Guarantees progress: if the row is no longer marked after the predicate ran, it is
        // handled alone, as the loop would otherwise stay on it for ever.
        if (read == first) {
            if (keep) list.rows[write++] = list.rows[read];
            ++read;
        }
        // The marks must be gone before the next scope is searched, or later list rows still
        // carrying them would take a verdict that is not theirs.
        for (void* r = s->scopeRow; r && r != s->scopeEnd; r = Imdb::NextRow(t, r))
            Imdb::RowHeader(r)->flags &= ~kRowVisited;
        for (void* r = n; r && (Imdb::RowHeader(r)->flags & kRowVisited); r = Imdb::PrevRow(t, r))
            Imdb::RowHeader(r)->flags &= ~kRowVisited;
    }
    list.count = write;
    return 1;
}

// Turns the step's relative patterns into full paths below the predicate's context and binds the
// nearest matching row at or before the candidate. If none matches, the slot is set to null and
// the operation still succeeds.
int32_t BindContextNodes(CImdbInterpreter& in) {
    StepGroup g = PopStepGroup(in);
    ImdbCell* head = g.Head();
    ImdbXmlState* s = State(in);
    if (!head || !s || head->slot < -kImdbSlots || head->slot >= kImdbSlots) return in.Fail(18);
    void* context = s->predicateContext;
    if (head->word12 == 0 || !context) {
        SetRow(in, head->slot, context);
        return 1;
    }
    ImdbTable* t = StepTable(head);
    int32_t pk = 0;
    const char16_t* cpath = PathOf(t, context, &pk);
    // The built texts are sized to what they hold: a deep context path is
    // never cut.
    std::u16string texts[16];
    ImdbCell copies[16];
    StepGroup built;
    int32_t n = (head->joinHints & kAlternatives) ? g.count : 1;
    for (int32_t i = 0; i < n && i < 16; ++i) {
        if (!g.steps[i]) continue;
        texts[i].assign(cpath, size_t(pk));
        texts[i].append(Pattern(g.steps[i]), size_t(g.steps[i]->word12));
        // A joined text ending in a star gets a closing dot. This has to happen before the length
        // is taken below, so that word12 counts the added unit.
        if (!texts[i].empty() && texts[i].back() == u'*') texts[i].push_back(u'.');
        // The steps are copied so that the original cells keep their relative patterns for the
        // next run. The copies point into texts, so both must last until the search returns.
        copies[i] = *g.steps[i];
        copies[i].word19 = const_cast<char16_t*>(texts[i].c_str());
        copies[i].word12 = int32_t(texts[i].size());
        built.steps[built.count++] = &copies[i];
    }
    built.alternatives = g.alternatives;
    SetRow(in, head->slot, FindPrecedingByPaths(in, s->predicateCandidate, built));
    return 1;
}

}  // namespace ImdbXml
