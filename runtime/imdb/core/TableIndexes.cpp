// The index entries of table rows: unique keys, multi-value lists, the
// lookups through them and their removal.
#include "platform/platform.h"

#include "runtime/imdb/core/TableStore.h"

#include <climits>
#include <cmath>

namespace Imdb {
namespace TableStore {

// Unique entries first, then the multi-value lists; all or nothing.
template <class F>
int32_t Indexes<F>::IndexRow(void* row, Table* t) {
    // The mark moves before any entry does, so a local reader that noted the old one can tell its
    // rows may be stale, even if indexing then fails. In the shared form this call does nothing.
    F::Changed(t);
    int32_t r = IndexSteps(row, t);
    // The undo can run over every index although only some were entered: removal passes over keys
    // that are absent or that lead to another row. So the row whose key caused a duplicate error
    // keeps its entry.
    if (r != 0) UnindexRow(row, t);
    return r;
}

// Stops at the first failing entry and leaves the earlier ones in place; IndexRow takes them back.
// With the unique kinds first, a duplicate is found before any list node is allocated.
template <class F>
int32_t Indexes<F>::IndexSteps(void* row, Table* t) {
    uint32_t columns = t->columnCount < kImdbMaxColumns ? t->columnCount : kImdbMaxColumns;
    // The sets fill the array from the front, so the first empty mask ends the loop. A mask of
    // binary 101 joins the texts of columns 0 and 2 into one key.
    for (int s = 0; s < kImdbColumnSets && t->uniqueSets[s]; ++s) {
        KeyBuilder k(t, u"SU", uint32_t(s));
        // A mask has bits for columns 0 to 63 only; a shift beyond them would be undefined.
        for (uint32_t c = 0; c < columns && c < 64; ++c)
            if ((t->uniqueSets[s] >> c) & 1) k.AppendColumn(t, row, c);
        if (int32_t r = InsertUnique(k, row)) return r;
    }
    for (uint32_t c = 0; c < columns; ++c) {
        if (!TestBit(t->uniqueMap, c)) continue;
        KeyBuilder k(t, u"U", c);
        k.AppendColumn(t, row, c);
        if (int32_t r = InsertUnique(k, row)) return r;
    }
    for (uint32_t c = 0; c < columns; ++c) {
        if (!TestBit(t->multiMap, c)) continue;
        KeyBuilder k(t, u"M", c);
        k.AppendColumn(t, row, c);
        if (int32_t r = InsertMulti(k, row)) return r;
    }
    for (int s = 0; s < kImdbColumnSets && t->multiSets[s]; ++s) {
        KeyBuilder k(t, u"SM", uint32_t(s));
        for (uint32_t c = 0; c < columns && c < 64; ++c)
            if ((t->multiSets[s] >> c) & 1) k.AppendColumn(t, row, c);
        if (int32_t r = InsertMulti(k, row)) return r;
    }
    return 0;
}

template <class F>
int32_t Indexes<F>::InsertUnique(KeyBuilder& k, void* row) {
    // KeyBuilder goes on counting past the limit but stores no more units, so the text of an
    // overlong key is cut. Entering it would make different long values look equal, so it is
    // refused before the dictionary is touched.
    if (!k.Fits()) return 30;
    int32_t r = f.DictInsert(k.Key(), row);
    if (r == kErrDuplicateIndexValue) return r;
    // A duplicate keeps its own code for the caller; every other failure is reported as the form's
    // out-of-memory code.
    return r == 0 ? 0 : F::kOutOfMemory;
}

// Tries the new node as the sole entry of a new term. If the key exists already, the insert hands
// back its term and the node becomes the new head of that list, so adding a row never walks the
// list.
template <class F>
int32_t Indexes<F>::InsertMulti(KeyBuilder& k, void* row) {
    if (!k.Fits()) return 30;
    IndexNode* node = f.NewIndexNode();
    if (!node) return F::kOutOfMemory;
    // The node is complete, as a list of one, before the insert can make it reachable.
    f.SetNode(node, 1, row, nullptr);
    Term* term = nullptr;
    int32_t r = f.InsertTerm(k.Key(), node, &term);
    if (r == 0) return 0;
    // Only a duplicate that also names its term can be extended. After anything else no term leads
    // to the node, so it goes back to the free list.
    if (r != kErrDuplicateIndexValue || !term) {
        f.FreeIndexNode(node);
        return F::kOutOfMemory;
    }
    IndexNode* head = f.Head(term);
    // Only the head's count is kept current. Three rows added in turn get nodes with counts 1, 2
    // and 3, and the head with 3 speaks for the whole list.
    uint32_t count = head ? head->count + 1 : 1;
    f.SetNode(node, count, row, head);
    f.SetHead(term, node);
    return 0;
}

// Rebuilds each key from the values the row holds now, so it must run before those values are
// changed or freed; otherwise the old entries are not found. The kinds, numbers and column order
// must match IndexSteps exactly.
template <class F>
void Indexes<F>::UnindexRow(void* row, Table* t) {
    F::Changed(t);
    uint32_t columns = t->columnCount < kImdbMaxColumns ? t->columnCount : kImdbMaxColumns;
    for (int s = 0; s < kImdbColumnSets && t->uniqueSets[s]; ++s) {
        KeyBuilder k(t, u"SU", uint32_t(s));
        for (uint32_t c = 0; c < columns && c < 64; ++c)
            if ((t->uniqueSets[s] >> c) & 1) k.AppendColumn(t, row, c);
        RemoveUnique(k, row);
    }
    for (uint32_t c = 0; c < columns; ++c) {
        if (!TestBit(t->uniqueMap, c)) continue;
        KeyBuilder k(t, u"U", c);
        k.AppendColumn(t, row, c);
        RemoveUnique(k, row);
    }
    for (uint32_t c = 0; c < columns; ++c) {
        if (!TestBit(t->multiMap, c)) continue;
        KeyBuilder k(t, u"M", c);
        k.AppendColumn(t, row, c);
        RemoveMulti(k, row);
    }
    for (int s = 0; s < kImdbColumnSets && t->multiSets[s]; ++s) {
        KeyBuilder k(t, u"SM", uint32_t(s));
        for (uint32_t c = 0; c < columns && c < 64; ++c)
            if ((t->multiSets[s] >> c) & 1) k.AppendColumn(t, row, c);
        RemoveMulti(k, row);
    }
}

// Only an entry that leads to this row is removed: another row's entry
// under the same key stays.
template <class F>
void Indexes<F>::RemoveUnique(KeyBuilder& k, void* row) {
    // An overlong key was never entered, and its cut text could match the entry of some other
    // value.
    if (!k.Fits()) return;
    if (f.DictFind(k.Key()) == row) f.DictRemove(k.Key());
}

// Three cases: a sole node takes the whole term with it, a head with followers passes its place
// and count to the next node, and an inner node is unlinked while the head's count drops by one.
template <class F>
void Indexes<F>::RemoveMulti(KeyBuilder& k, void* row) {
    if (!k.Fits()) return;
    Term* term = f.FindTerm(k.Key());
    if (!term) return;
    IndexNode* head = f.Head(term);
    if (!head) return;
    if (f.NodeRow(head) == row) {
        IndexNode* next = f.NodeNext(head);
        if (!next) {
            f.DictRemove(k.Key());
        } else {
            // The next node's own count may be stale, so it is derived from the head. With counts
            // 3, 2, 1, removing the oldest row leaves 2, 2; removing the head then writes 1 into
            // the node that remains.
            next->count = head->count - 1;
            f.SetHead(term, next);
        }
        // Freeing overwrites the node's row, link and count, so all of them are read before this
        // point.
        f.FreeIndexNode(head);
        return;
    }
    IndexNode* prev = head;
    // The head's count bounds the walk, so a damaged list that runs in a circle still ends.
    for (uint32_t steps = 0; steps <= head->count; ++steps) {
        IndexNode* n = f.NodeNext(prev);
        // The row is not in this list, as happens when a partly indexed row is undone; the count
        // stays as it is.
        if (!n) return;
        if (f.NodeRow(n) == row) {
            f.SetNext(prev, f.NodeNext(n));
            --head->count;
            f.FreeIndexNode(n);
            return;
        }
        prev = n;
    }
}

// Removes entries by key prefix and reads no rows, so it also works without the values the keys
// were made from. The index nodes are not handed to FreeIndexNode here.
template <class F>
void Indexes<F>::DropIndexes(Table* t) {
    F::Changed(t);
    auto prefix = [&](const char16_t* kind, int mode) {
        // The eight extra units leave room for the dot, a kind of up to two letters and the
        // closing zero.
        char16_t p[kImdbIdentityUnits + 8];
        size_t n = 0;
        for (; t->identity[n] && n < kImdbIdentityUnits; ++n) p[n] = t->identity[n];
        p[n++] = u'.';
        for (; *kind; ++kind) p[n++] = *kind;
        p[n] = 0;
        // The prefix stops before the column number, so one call for kind U takes the keys of
        // column 0 as well as those of column 12.
        f.DictRemovePrefix(p, mode);
    };
    bool uniqueColumn = false, multiColumn = false;
    for (int i = 0; i < 4; ++i) {
        uniqueColumn |= t->uniqueMap[i] != 0;
        multiColumn |= t->multiMap[i] != 0;
    }
    // ".U" is a prefix of nothing else, but ".S" keys must not be taken
    // by the one-column kinds, so the set kinds go first.
    if (t->uniqueSets[0]) prefix(u"SU", 1);
    if (uniqueColumn) prefix(u"U", 1);
    if (multiColumn) prefix(u"M", 0);
    if (t->multiSets[0]) prefix(u"SM", 0);
}

// Builds the key as IndexSteps does: the integer 42 in column 3 gives the identity followed by
// .U3.42. A null value adds no text, while a null column is entered as the unit 1, so rows with a
// null column are not found this way.
template <class F>
void* Indexes<F>::FindUnique(Table* t, uint32_t column, const ImdbCell* value) {
    if (column >= t->columnCount) return nullptr;
    KeyBuilder k(t, u"U", column);
    k.AppendCell(t->kinds[column], value);
    if (!k.Fits()) return nullptr;
    return f.DictFind(k.Key());
}

// A null result with a count of 0 stands for a bad column, an overlong key, no entry and a failed
// allocation alike.
template <class F>
void** Indexes<F>::FindMulti(Table* t, uint32_t column, const ImdbCell* value, uint32_t* count) {
    *count = 0;
    if (column >= t->columnCount) return nullptr;
    KeyBuilder k(t, u"M", column);
    k.AppendCell(t->kinds[column], value);
    if (!k.Fits()) return nullptr;
    Term* term = f.FindTerm(k.Key());
    IndexNode* head = term ? f.Head(term) : nullptr;
    if (!head || head->count == 0) return nullptr;
    uint32_t n = head->count;
    auto** rows = static_cast<void**>(f.Alloc(size_t(n) * sizeof(void*)));
    if (!rows) return nullptr;
    // The list starts with the newest entry; the array lists the oldest
    // first. A damaged shared list that ends early gives fewer rows.
    uint32_t filled = 0;
    // With n = 3 the newest row goes to rows[2] and the oldest to rows[0]. The bound on filled
    // also ends a list that runs in a circle.
    for (IndexNode* node = head; node && filled < n; node = f.NodeNext(node)) rows[n - 1 - filled++] = f.NodeRow(node);
    // Filling runs from the back, so a short list leaves its gap at the front: 2 rows of 3 sit at
    // 1 and 2 and move down to 0 and 1.
    if (filled < n) std::memmove(rows, rows + (n - filled), filled * sizeof(void*));
    *count = filled;
    return rows;
}

// Calls each with the rows of every list of the column's multi-value
// index, in key order; false when the index has no entry at all.
template <class F>
bool Indexes<F>::ScanMulti(Table* t, uint32_t column, const std::function<bool(void* const*, uint32_t)>& each) {
    // The key holds no value, only the identity, kind and column. Its closing dot keeps column 3
    // from also taking the entries of column 30.
    KeyBuilder k(t, u"M", column);
    Term* after = WalkPrefix(k.Key());
    if (!after) return false;
    // All heads are gathered before the first callback, so the callback must not add or remove
    // entries of this index: a head could be freed while it waits here.
    std::vector<IndexNode*> heads = CollectHeads(after);
    std::vector<void*> rows;
    for (IndexNode* head : heads) {
        rows.clear();
        uint32_t n = head ? head->count : 0;
        // Rows come newest first here, the reverse of FindMulti. The vector is reused for the next
        // list, so the callback may use the array only during its call.
        for (IndexNode* node = head; node && rows.size() < n; node = f.NodeNext(node))
            if (void* r = f.NodeRow(node)) rows.push_back(r);
        // A callback that returns false ends the scan, yet the result remains true because the
        // index did have entries.
        if (!rows.empty() && !each(rows.data(), uint32_t(rows.size()))) break;
    }
    return true;
}

// Rows whose unique text begins with the cell's text, and some that
// differ in its last unit, into an array of the local pool.
template <class F>
void** Indexes<F>::NearSearch(Table* t, uint32_t column, const ImdbCell* text, uint32_t* count) {
    *count = 0;
    KeyBuilder k(t, u"U", column);
    // The cell's units are added whatever the column's kind. Without text the key is the bare
    // column prefix.
    if (text && text->text) k.AppendUnits(text->text, uint32_t(text->length > 0 ? text->length : 0));
    if (!k.Fits()) return nullptr;
    Term* last = WalkNear(k.Key());
    if (!last) return nullptr;
    std::vector<void*> rows = CollectRows(last);
    if (rows.empty()) return nullptr;
    // The result lies in the local pool even for a shared table, unlike the array of FindMulti.
    auto** out = static_cast<void**>(LocalAlloc(ProcessLocalPool(), rows.size() * sizeof(void*)));
    if (!out) return nullptr;
    std::memcpy(out, rows.data(), rows.size() * sizeof(void*));
    *count = uint32_t(rows.size());
    return out;
}

template <class F>
bool Indexes<F>::RangeRows(Table* t, uint32_t column, bool unique, const DictNumberRange& range, uint32_t limit,
                           std::vector<void*>& rows) {
    KeyBuilder k(t, unique ? u"U" : u"M", column);
    Term* after = WalkPrefix(k.Key());
    if (!after) return true;  // no entry at all
    std::vector<void*> values;
    if constexpr (F::kShared) {
        if (!SharedDictNumberRange(f.shm, after, range, values)) return false;
    } else {
        std::vector<uintptr_t> raw;
        if (!LocalDictNumberRange(f.pool, after, range, raw)) return false;
        for (uintptr_t v : raw) values.push_back(reinterpret_cast<void*>(v));
    }
    for (void* v : values) {
        if (unique) {
            if constexpr (F::kShared) {
                // A shared value is used only when a whole row header at its offset lies inside
                // the heap; others are skipped.
                if (!f.template At<char>(f.Off(v), kRowHeaderSize)) continue;
            }
            rows.push_back(v);
        } else {
            IndexNode* head;
            if constexpr (F::kShared)
                head = f.template At<IndexNode>(f.Off(v));
            else
                head = static_cast<IndexNode*>(v);
            uint32_t n = head ? head->count : 0, taken = 0;
            for (IndexNode* node = head; node && taken < n; node = f.NodeNext(node), ++taken)
                if (void* r = f.NodeRow(node)) rows.push_back(r);
        }
        // Checked after each value, so a long list may overshoot before the walk is given up.
        // Exactly limit rows are accepted; on false the vector keeps what was gathered.
        if (rows.size() > limit) return false;
    }
    return true;
}

template <class F>
auto Indexes<F>::WalkPrefix(const char16_t* key) -> Term* {
    if constexpr (F::kShared)
        return SharedDictWalk(f.shm, key, false);
    else
        return LocalDictWalk(f.pool, key, false);
}
template <class F>
auto Indexes<F>::WalkNear(const char16_t* key) -> Term* {
    if constexpr (F::kShared)
        return SharedDictWalk(f.shm, key, true);
    else
        return LocalDictWalk(f.pool, key, true);
}
// Copies the collected values into a vector and frees the collector's array, which comes from the
// local pool in both forms, so callers own nothing that needs freeing.
template <class F>
std::vector<void*> Indexes<F>::CollectValues(Term* node) {
    std::vector<void*> out;
    uint32_t count = 0, capacity = 0;
    if constexpr (F::kShared) {
        void** array = nullptr;
        SharedCollectDictValues(f.shm, ProcessLocalPool(), node, array, count, capacity);
        out.assign(array, array + count);
        LocalFree(ProcessLocalPool(), array);
    } else {
        uintptr_t* array = nullptr;
        LocalCollectDictValues(f.pool, node, array, count, capacity);
        for (uint32_t i = 0; i < count; ++i) out.push_back(reinterpret_cast<void*>(array[i]));
        LocalFree(ProcessLocalPool(), array);
    }
    return out;
}
template <class F>
auto Indexes<F>::CollectHeads(Term* node) -> std::vector<IndexNode*> {
    std::vector<IndexNode*> heads;
    for (void* v : CollectValues(node)) {
        // An offset outside the heap yields a null head, which ScanMulti treats as an empty list.
        if constexpr (F::kShared)
            heads.push_back(v ? f.template At<IndexNode>(f.Off(v)) : nullptr);
        else
            heads.push_back(static_cast<IndexNode*>(v));
    }
    return heads;
}
template <class F>
std::vector<void*> Indexes<F>::CollectRows(Term* node) {
    std::vector<void*> rows;
    for (void* v : CollectValues(node)) {
        if constexpr (F::kShared) {
            if (v && f.template At<char>(f.Off(v), kRowHeaderSize)) rows.push_back(v);
        } else if (v) {
            rows.push_back(v);
        }
    }
    return rows;
}

// The member bodies exist only in this source and the header declares both forms extern, so other
// users link against these two instantiations.
template class Indexes<LocalForm>;
template class Indexes<SharedForm>;

}  // namespace TableStore

namespace {

using namespace TableStore;

// A form holds just a reference to its pool or shared memory, so a fresh object per call costs
// little and keeps no state between calls.
Indexes<LocalForm> LocalIndexes() { return {}; }
Indexes<SharedForm> SharedIndexes() { return {}; }

}  // namespace

// These entry points do not look at table->shared; the caller must pick the form that the table
// was made in.
int32_t LocalIndexRow(void* row, Table* table) { return LocalIndexes().IndexRow(row, table); }
int32_t SharedIndexRow(void* row, Table* table) { return SharedIndexes().IndexRow(row, table); }
void LocalUnindexRow(void* row, Table* table) { LocalIndexes().UnindexRow(row, table); }
void SharedUnindexRow(void* row, Table* table) { SharedIndexes().UnindexRow(row, table); }
void LocalDropIndexes(Table* table) { LocalIndexes().DropIndexes(table); }
void SharedDropIndexes(Table* table) { SharedIndexes().DropIndexes(table); }

void* LocalFindUnique(Table* table, uint32_t column, const ImdbCell* value) {
    return LocalIndexes().FindUnique(table, column, value);
}
void* SharedFindUnique(Table* table, uint32_t column, const ImdbCell* value) {
    return SharedIndexes().FindUnique(table, column, value);
}
void** LocalFindMulti(Table* table, uint32_t column, const ImdbCell* value, uint32_t* count) {
    return LocalIndexes().FindMulti(table, column, value, count);
}
void** SharedFindMulti(Table* table, uint32_t column, const ImdbCell* value, uint32_t* count) {
    return SharedIndexes().FindMulti(table, column, value, count);
}

bool ScanMultiIndex(Table* table, uint32_t column, const std::function<bool(void* const*, uint32_t)>& each) {
    // ScanMulti does not check the column itself, so it is done here; a bad column looks the same
    // as an index without entries.
    if (column >= table->columnCount) return false;
    return table->shared ? SharedIndexes().ScanMulti(table, column, each)
                         : LocalIndexes().ScanMulti(table, column, each);
}

void** NearSearch(Table* table, uint32_t column, const ImdbCell* text, uint32_t* count) {
    *count = 0;
    if (column >= table->columnCount) return nullptr;
    return table->shared ? SharedIndexes().NearSearch(table, column, text, count)
                         : LocalIndexes().NearSearch(table, column, text, count);
}
namespace {

std::u16string DigitsOf(uint64_t value) {
    // The largest 64-bit value has 20 digits, which leaves room for the closing zero.
    char16_t digits[24];
    UInt64ToText(value, digits);
    return digits;
}

// The digits of a double's key text ("%lf"), its sign left out.
std::u16string DigitsOf(double value) {
    char buf[400];
    // The sign bit test catches -0.0, which is not below zero but would print a minus. The six
    // decimals are fixed, so -12.5 gives 12500000, its magnitude in millionths; the largest double
    // needs 316 characters.
    std::snprintf(buf, sizeof buf, "%lf", value < 0 || std::signbit(value) ? -value : value);
    std::u16string out;
    for (const char* p = buf; *p; ++p)
        if (*p >= '0' && *p <= '9') out.push_back(char16_t(*p));
    return out;
}

// Bounds beyond every key: more digits than a key holds.
std::u16string Unbounded() { return std::u16string(kImdbMaxKeyUnits + 1, u'9'); }

// Turns the bounds into inclusive ones, then splits them at zero into two ranges of magnitudes.
// From -3 inclusive to 4 exclusive gives 0 to 3 on the positive side and 1 to 3 on the negative.
// An impossible range sets empty and still returns true.
bool IntegerRange(const ImdbCell* low, bool lowInclusive, const ImdbCell* high, bool highInclusive, DictNumberRange& r,
                  bool& empty) {
    int64_t lo = INT64_MIN, hi = INT64_MAX;
    if (low) {
        lo = low->integer;
        if (!lowInclusive) {
            // Nothing lies above the largest integer, and the increment would overflow.
            if (lo == INT64_MAX) return empty = true;
            ++lo;
        }
    }
    if (high) {
        hi = high->integer;
        if (!highInclusive) {
            if (hi == INT64_MIN) return empty = true;
            --hi;
        }
    }
    // Exclusive bounds can cross: above 5 and below 6 becomes 6 to 5.
    if (lo > hi) return empty = true;
    if (hi >= 0) {
        r.positive = true;
        r.posLow = DigitsOf(uint64_t(lo > 0 ? lo : 0));
        r.posHigh = DigitsOf(uint64_t(hi));
    }
    if (lo < 0) {
        // Magnitudes of the negative part, from the one nearest zero.
        const int64_t top = hi < 0 ? hi : -1;
        r.negative = true;
        r.negLow = DigitsOf(uint64_t(-(top + 1)) + 1);
        // Adding one before negating avoids overflow: the smallest integer has no positive
        // counterpart in int64_t, but this yields its magnitude 2^63 as unsigned.
        r.negHigh = DigitsOf(uint64_t(-(lo + 1)) + 1);
    }
    return true;
}

// Double keys are rounded to six decimals; rounding keeps the order, so
// every value inside the bounds has a key inside the rounded bounds.
bool DoubleRange(const ImdbCell* low, const ImdbCell* high, DictNumberRange& r, bool& empty) {
    // The infinities stand only for absent bounds. A bound given as infinite or NaN has no digits
    // to compare, so the next line refuses it.
    const double lo = low ? low->real : -HUGE_VAL, hi = high ? high->real : HUGE_VAL;
    if ((low && !std::isfinite(lo)) || (high && !std::isfinite(hi))) return false;
    if (lo > hi) return empty = true;
    if (hi >= 0) {
        r.positive = true;
        r.posLow = DigitsOf(lo > 0 ? lo : 0.0);
        r.posHigh = high ? DigitsOf(hi) : Unbounded();
    }
    // Zero is included because -0.0 and tiny negatives such as -0.0000001 have the key -0.000000.
    // Bounds of -1.5 and 2 give 0000000 to 1500000 here and 0000000 to 2000000 on the positive
    // side.
    if (lo <= 0) {
        r.negative = true;
        r.negLow = DigitsOf(hi < 0 ? -hi : 0.0);
        r.negHigh = low ? DigitsOf(-lo) : Unbounded();
    }
    return true;
}

}  // namespace

// False means the index cannot answer and the contents of rows must not be used; true with no rows
// is a real answer. For doubles the inclusive flags are not applied, so rows equal to an excluded
// bound may be returned and the caller has to test them.
bool IndexRangeRows(Table* table, uint32_t column, const ImdbCell* low, bool lowInclusive, const ImdbCell* high,
                    bool highInclusive, uint32_t limit, std::vector<void*>& rows) {
    rows.clear();
    if (column >= table->columnCount) return false;
    const bool unique = TestBit(table->uniqueMap, column);
    if (!unique && !TestBit(table->multiMap, column)) return false;
    const int32_t kind = table->kinds[column];
    DictNumberRange range;
    bool empty = false;
    if (kind == kKindInteger || kind == kKindCounter) {
        if (!IntegerRange(low, lowInclusive, high, highInclusive, range, empty)) return false;
    } else if (kind == kKindDouble) {
        if (!DoubleRange(low, high, range, empty)) return false;
    } else {
        return false;
    }
    if (empty) return true;
    // A walk that would cost more than the table's own is given up.
    range.nodeBudget = 4 * RowCount(table) + 4096;
    const bool ok = table->shared ? SharedIndexes().RangeRows(table, column, unique, range, limit, rows)
                                  : LocalIndexes().RangeRows(table, column, unique, range, limit, rows);
    if (!ok) return false;
    if (kind == kKindDouble && (!low || !high)) {
        // Infinite values have keys of letters; an open end reaches them.
        ImdbCell infinite{};
        infinite.type = kCellDouble;
        // With a lower bound only the upper end is open, so positive infinity is looked up;
        // otherwise negative infinity comes first, and the positive one follows if both ends are
        // open.
        infinite.real = low ? HUGE_VAL : -HUGE_VAL;
        auto add = [&](const ImdbCell* value) {
            uint32_t n = 0;
            if (unique) {
                if (void* row = FindUnique(table, column, value)) rows.push_back(row);
            } else if (void** found = FindMulti(table, column, value, &n)) {
                rows.insert(rows.end(), found, found + n);
                FreeRowArray(table, found);
            }
        };
        add(&infinite);
        if (!low && !high) {
            infinite.real = HUGE_VAL;
            add(&infinite);
        }
    }
    // The infinite rows were added after RangeRows checked the limit, so it is checked once more.
    return rows.size() <= limit;
}

void* FindUnique(Table* table, uint32_t column, const ImdbCell* value) {
    return table->shared ? SharedFindUnique(table, column, value) : LocalFindUnique(table, column, value);
}
// The array comes from the memory of the table's own form, so it is given back through
// FreeRowArray with the same table.
void** FindMulti(Table* table, uint32_t column, const ImdbCell* value, uint32_t* count) {
    return table->shared ? SharedFindMulti(table, column, value, count) : LocalFindMulti(table, column, value, count);
}

}  // namespace Imdb
