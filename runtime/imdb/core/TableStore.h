// The storage forms of a table (local and shared memory) and the keys of
// its index entries, shared by the rows (Table.cpp) and the indexes
// (TableIndexes.cpp) of the table storage. Private to the engine's core.
#pragma once

#include "runtime/imdb/core/Table.h"

#include "runtime/imdb/core/Dictionary.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/SharedHeap.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/imdb/core/Text.h"

#include <atomic>
#include <string>
#include <functional>
#include <vector>
#include <cstdio>
#include <cstring>

namespace Imdb::TableStore {

inline constexpr uint32_t kRowHeaderSize = sizeof(ImdbRowHeader);

// Local identities count upwards from a value no shared record offset
// reaches in practice; both kinds are unique in their own dictionary.
inline std::atomic<uint32_t> g_nextLocalIdentity{0x80000000u};

struct LocalForm {
    using Term = LocalDictNode;
    using IndexNode = LocalIndexRowNode;
    static constexpr bool kShared = false;
    // A new change mark of a local table: unique in the process, never 0,
    // so a reader that noted one knows the rows and entries it saw are
    // still those of the table (a record made anew at the same address
    // starts at 0 and gets marks of its own).
    static void Changed(Table* t) {
        static std::atomic<uint32_t> marks{0};
        uint32_t m = ++marks;
        if (m == 0) m = ++marks;
        t->changes = m;
    }
    static constexpr int32_t kOutOfMemory = kErrOutOfLocalMemory;
    static constexpr size_t kLinkSize = sizeof(ImdbListNode);

    LocalPool& pool = ProcessLocalPool();

    void* Alloc(size_t n) { return LocalAlloc(pool, n); }
    void Free(void* p) { LocalFree(pool, p); }
    int32_t& SecondList() { return pool.secondList; }

    static ImdbListNode* Node(void* row) {
        return reinterpret_cast<ImdbListNode*>(static_cast<char*>(row) - kLinkSize);
    }
    static void* RowOf(ImdbListNode* n) { return n ? reinterpret_cast<char*>(n) + kLinkSize : nullptr; }
    static ImdbList& List(Table* t, int l) { return LocalHead(t)->lists[l]; }

    void* First(Table* t, int l) { return RowOf(List(t, l).first); }
    void* Last(Table* t, int l) { return RowOf(List(t, l).last); }
    void* Next(void* row) { return RowOf(Node(row)->next); }
    void* Prev(void* row) { return RowOf(Node(row)->previous); }
    uint32_t Count(Table* t, int l) { return uint32_t(List(t, l).count); }
    void Append(Table* t, int l, void* row) { ListInsert(List(t, l), Node(row), List(t, l).last); }
    void Prepend(Table* t, int l, void* row) { ListInsert(List(t, l), Node(row), nullptr); }
    void InsertAfter(Table* t, int l, void* row, void* after) {
        ListInsert(List(t, l), Node(row), after ? Node(after) : nullptr);
    }
    void Unlink(Table* t, int l, void* row) { ListUnlink(List(t, l), Node(row)); }
    void* RowBlock(void* row) { return Node(row); }

    int32_t DictInsert(const char16_t* key, void* value) {
        return LocalDictInsert(pool, key, reinterpret_cast<uintptr_t>(value));
    }
    void* DictFind(const char16_t* key) { return reinterpret_cast<void*>(LocalDictFind(pool, key)); }
    void DictRemove(const char16_t* key) { LocalDictRemove(pool, key); }
    void DictRemovePrefix(const char16_t* prefix, int mode) { LocalDictRemovePrefix(pool, prefix, mode); }

    Term* FindTerm(const char16_t* key) { return LocalDictFindNode(pool, key); }
    int32_t InsertTerm(const char16_t* key, IndexNode* head, Term** term) {
        return LocalDictInsert(pool, key, reinterpret_cast<uintptr_t>(head), term);
    }
    IndexNode* Head(Term* t) { return reinterpret_cast<IndexNode*>(t->equal); }
    void SetHead(Term* t, IndexNode* n) { t->equal = reinterpret_cast<uintptr_t>(n); }
    void* NodeRow(IndexNode* n) { return reinterpret_cast<void*>(n->row); }
    IndexNode* NodeNext(IndexNode* n) { return reinterpret_cast<IndexNode*>(n->next); }
    void SetNode(IndexNode* n, uint32_t count, void* row, IndexNode* next) {
        n->count = count;
        n->row = reinterpret_cast<uintptr_t>(row);
        n->next = reinterpret_cast<uintptr_t>(next);
    }
    void SetNext(IndexNode* n, IndexNode* next) { n->next = reinterpret_cast<uintptr_t>(next); }
    IndexNode* NewIndexNode() {
        auto* d = static_cast<LocalDictionary*>(pool.dictionary);
        if (!d) return nullptr;
        if (!d->freeIndexNodes && GrowLocalIndexNodes(pool) != 1) return nullptr;
        auto* n = reinterpret_cast<IndexNode*>(d->freeIndexNodes);
        if (!n) return nullptr;
        d->freeIndexNodes = n->next;
        return n;
    }
    void FreeIndexNode(IndexNode* n) {
        auto* d = static_cast<LocalDictionary*>(pool.dictionary);
        if (!d || !n) return;
        *n = IndexNode{0, 0, d->freeIndexNodes};
        d->freeIndexNodes = reinterpret_cast<uintptr_t>(n);
    }

    void* NullRow(Table* t) { return LocalHead(t)->nullRow; }
    void SetNullRow(Table* t, void* row) { LocalHead(t)->nullRow = row; }
    uint32_t Identity(Table*) { return g_nextLocalIdentity.fetch_add(1); }

    Table* NewRecord() {
        void* block = Alloc(sizeof(ImdbLocalTableHead) + sizeof(Table));
        if (!block) return nullptr;
        std::memset(block, 0, sizeof(ImdbLocalTableHead) + sizeof(Table));
        return reinterpret_cast<Table*>(static_cast<char*>(block) + sizeof(ImdbLocalTableHead));
    }
    void FreeRecord(Table* t) { Free(LocalHead(t)); }
    Table* FindRecord(const char16_t* name) { return static_cast<Table*>(DictFind(name)); }
};

// Whether a record's columns describe rows the storage can walk: a column
// count and kinds in range, and every value slot where the layout puts it.
inline bool LayoutValid(const Table* t) {
    if (t->columnCount > kImdbMaxColumns) return false;
    uint32_t offset = kRowHeaderSize;
    for (uint32_t c = 0; c < t->columnCount; ++c) {
        if (t->kinds[c] < kKindNone || t->kinds[c] > kKindBoolean) return false;
        if (t->kinds[c] == kKindBoolean) continue;
        if (t->slotOffset[c] != offset) return false;
        offset += 8;
    }
    return true;
}

struct SharedForm {
    using Term = SharedDictNode;
    using IndexNode = SharedIndexRowNode;
    static constexpr bool kShared = true;
    static void Changed(Table*) {}
    static constexpr int32_t kOutOfMemory = kErrOutOfSharedMemory;
    static constexpr size_t kLinkSize = sizeof(ImdbSharedListNode);

    SharedMemory& shm = ProcessSharedMemory();

    char* Base() { return static_cast<char*>(shm.view); }
    // A stored offset is followed only when the whole object lies in the heap.
    template <class T>
    T* At(uint32_t off, size_t size = sizeof(T)) {
        if (!shm.view || off < kSharedHeaderSize) return nullptr;
        if (uint64_t(off) + size > SharedWord(shm, kShHeapEnd)) return nullptr;
        return reinterpret_cast<T*>(Base() + off);
    }
    uint32_t Off(const void* p) { return p ? uint32_t(static_cast<const char*>(p) - Base()) : 0; }

    void* Alloc(size_t n) { return shm.view ? SharedAlloc(shm, n) : nullptr; }
    void Free(void* p) {
        if (p) SharedFree(shm, p);
    }
    int32_t& SecondList() { return shm.secondList; }

    ImdbSharedListNode* Node(void* row) {
        return reinterpret_cast<ImdbSharedListNode*>(static_cast<char*>(row) - kLinkSize);
    }
    void* RowOf(uint32_t nodeOff) {
        auto* n = At<char>(nodeOff, kLinkSize + kRowHeaderSize);
        return n ? n + kLinkSize : nullptr;
    }
    static ImdbSharedList& List(Table* t, int l) { return l == 0 ? t->rows : l == 1 ? t->pending : t->undo; }

    void* First(Table* t, int l) { return RowOf(List(t, l).first); }
    void* Last(Table* t, int l) { return RowOf(List(t, l).last); }
    void* Next(void* row) { return RowOf(Node(row)->next); }
    void* Prev(void* row) { return RowOf(Node(row)->previous); }
    uint32_t Count(Table* t, int l) { return List(t, l).count; }
    void Append(Table* t, int l, void* row) {
        auto& list = List(t, l);
        SharedListInsert(shm, &list, Node(row), list.last ? Base() + list.last : nullptr);
    }
    void Prepend(Table* t, int l, void* row) { SharedListInsert(shm, &List(t, l), Node(row), nullptr); }
    void InsertAfter(Table* t, int l, void* row, void* after) {
        SharedListInsert(shm, &List(t, l), Node(row), after ? Node(after) : nullptr);
    }
    void Unlink(Table* t, int l, void* row) { SharedListUnlink(shm, &List(t, l), Node(row)); }
    void* RowBlock(void* row) { return Node(row); }

    int32_t DictInsert(const char16_t* key, void* value) { return SharedDictInsert(shm, key, value); }
    void* DictFind(const char16_t* key) { return SharedDictFind(shm, key); }
    void DictRemove(const char16_t* key) { SharedDictRemove(shm, key); }
    void DictRemovePrefix(const char16_t* prefix, int mode) { SharedDictRemovePrefix(shm, prefix, mode); }

    Term* FindTerm(const char16_t* key) { return SharedDictFindNode(shm, key); }
    int32_t InsertTerm(const char16_t* key, IndexNode* head, Term** term) {
        return SharedDictInsert(shm, key, head, term);
    }
    IndexNode* Head(Term* t) { return At<IndexNode>(t->equal); }
    void SetHead(Term* t, IndexNode* n) { t->equal = Off(n); }
    void* NodeRow(IndexNode* n) {
        auto* p = At<char>(n->row, kRowHeaderSize);
        return p;
    }
    IndexNode* NodeNext(IndexNode* n) { return n->next ? At<IndexNode>(n->next) : nullptr; }
    void SetNode(IndexNode* n, uint32_t count, void* row, IndexNode* next) {
        n->count = count;
        n->row = Off(row);
        n->next = Off(next);
    }
    void SetNext(IndexNode* n, IndexNode* next) { n->next = Off(next); }
    uint32_t* DictWords() {
        if (!shm.view) return nullptr;
        return At<uint32_t>(SharedWord(shm, kShDictionary), kSharedDictionarySize);
    }
    IndexNode* NewIndexNode() {
        uint32_t* d = DictWords();
        if (!d) return nullptr;
        if (!d[3] && GrowSharedIndexNodes(shm) != 1) return nullptr;
        IndexNode* n = At<IndexNode>(d[3]);
        if (!n) return nullptr;
        d[3] = n->next;
        return n;
    }
    void FreeIndexNode(IndexNode* n) {
        uint32_t* d = DictWords();
        if (!d || !n) return;
        *n = IndexNode{0, 0, d[3]};
        d[3] = Off(n);
    }

    void* NullRow(Table* t) { return At<char>(t->nullRow, kImdbNullRowSize); }
    void SetNullRow(Table* t, void* row) { t->nullRow = Off(row); }
    // The record's offset names it in every process and every session of
    // the file, which an address would not.
    uint32_t Identity(Table* t) { return Off(t); }

    Table* NewRecord() {
        auto* t = static_cast<Table*>(Alloc(sizeof(Table)));
        if (t) std::memset(t, 0, sizeof(Table));
        return t;
    }
    void FreeRecord(Table* t) { Free(t); }
    Table* FindRecord(const char16_t* name) {
        void* p = DictFind(name);
        Table* t = p ? At<Table>(Off(p)) : nullptr;
        // Another process may have left the record damaged; one whose
        // layout would send reads or writes outside its rows is not used.
        return t && LayoutValid(t) ? t : nullptr;
    }
};

// The key of an index entry: identity, kind and number, then the values.
class KeyBuilder {
public:
    KeyBuilder(const Table* t, const char16_t* kind, uint32_t number) {
        Append(t->identity);
        Append(u".");
        Append(kind);
        char16_t digits[16];
        UInt64ToText(number, digits);
        Append(digits);
        Append(u".");
    }
    void Append(const char16_t* s) {
        for (; *s; ++s) Put(*s);
    }
    void AppendUnits(const char16_t* s, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) Put(s[i]);
    }
    void Put(char16_t c) {
        if (m_length < kImdbMaxKeyUnits) m_key[m_length] = c;
        ++m_length;
    }
    // The value text of one column of a row.
    void AppendColumn(const Table* t, const void* row, uint32_t c) {
        int32_t kind = t->kinds[c];
        if (kind == kKindNone || kind == kKindBinary || kind == kKindBoolean) return;
        if (IsColumnNull(row, c)) {
            Put(char16_t(1));
            return;
        }
        const int64_t* slot = RowSlot(t, const_cast<void*>(row), c);
        if (kind == kKindInteger || kind == kKindCounter) {
            AppendInteger(*slot);
        } else if (kind == kKindDouble) {
            double d;
            std::memcpy(&d, slot, 8);
            AppendDouble(d);
        } else if (kind == kKindText) {
            AppendUnits(static_cast<const char16_t*>(RowData(t, row, c)), RowDataLength(t, row, c));
        }
    }
    // The value text of a lookup value, read by the column's kind.
    void AppendCell(int32_t kind, const ImdbCell* v) {
        if (!v) return;
        if (kind == kKindInteger || kind == kKindCounter) {
            AppendInteger(v->type == kCellDouble ? int64_t(v->real) : v->integer);
        } else if (kind == kKindDouble) {
            AppendDouble(v->type == kCellInteger ? double(v->integer) : v->real);
        } else if (kind == kKindText && v->text) {
            AppendUnits(v->text, uint32_t(v->length > 0 ? v->length : 0));
        }
    }
    void AppendInteger(int64_t value) {
        char16_t digits[24];
        Int64ToText(value, digits);
        Append(digits);
    }
    void AppendDouble(double value) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%lf", value);
        for (char* p = buf; *p; ++p) Put(char16_t(*p));
    }
    bool Fits() const { return m_length <= kImdbMaxKeyUnits; }
    void Trim(uint32_t units) { m_length = m_length > units ? m_length - units : 0; }
    const char16_t* Key() {
        m_key[m_length < kImdbMaxKeyUnits ? m_length : kImdbMaxKeyUnits] = 0;
        return m_key;
    }

private:
    char16_t m_key[kImdbMaxKeyUnits + 1] = {};
    uint32_t m_length = 0;
};

// The index entries of a table's rows: unique keys in the dictionary, and
// multi-value lists under one dictionary term per value.
template <class F>
class Indexes {
public:
    using Term = typename F::Term;
    using IndexNode = typename F::IndexNode;

    F f;

    // Unique entries first, then the multi-value lists; all or nothing.
    int32_t IndexRow(void* row, Table* t);
    int32_t IndexSteps(void* row, Table* t);
    int32_t InsertUnique(KeyBuilder& k, void* row);
    int32_t InsertMulti(KeyBuilder& k, void* row);
    void UnindexRow(void* row, Table* t);
    // Only an entry that leads to this row is removed: another row's entry
    // under the same key stays.
    void RemoveUnique(KeyBuilder& k, void* row);
    void RemoveMulti(KeyBuilder& k, void* row);
    void DropIndexes(Table* t);
    void* FindUnique(Table* t, uint32_t column, const ImdbCell* value);
    void** FindMulti(Table* t, uint32_t column, const ImdbCell* value, uint32_t* count);
    // Calls each with the rows of every list of the column's multi-value
    // index, in key order; false when the index has no entry at all.
    bool ScanMulti(Table* t, uint32_t column, const std::function<bool(void* const*, uint32_t)>& each);
    // Rows whose unique text begins with the cell's text, and some that
    // differ in its last unit, into an array of the local pool.
    void** NearSearch(Table* t, uint32_t column, const ImdbCell* text, uint32_t* count);
    // The rows of a one-column index whose number lies in the range; false
    // when the walk's budget or the row limit ran out.
    bool RangeRows(Table* t, uint32_t column, bool unique, const DictNumberRange& range, uint32_t limit,
                   std::vector<void*>& rows);

private:
    Term* WalkPrefix(const char16_t* key);
    Term* WalkNear(const char16_t* key);
    std::vector<void*> CollectValues(Term* node);
    std::vector<IndexNode*> CollectHeads(Term* node);
    std::vector<void*> CollectRows(Term* node);
};

extern template class Indexes<LocalForm>;
extern template class Indexes<SharedForm>;

}  // namespace Imdb::TableStore
