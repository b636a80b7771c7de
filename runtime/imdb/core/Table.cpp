// Table records, rows and index entries in their local and shared forms.
// One template holds the steps; the two memory forms differ in where memory
// comes from, in the out-of-memory code, and in links (pointers locally,
// checked offsets from the shared base in the shared memory).
#include "platform/platform.h"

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

namespace Imdb {
namespace {

constexpr uint32_t kRowHeaderSize = sizeof(ImdbRowHeader);

uint32_t TextSpace(uint32_t units) { return (2 * units + 13) & ~7u; }
uint32_t BinarySpace(uint32_t bytes) { return (bytes + 11) & ~7u; }

bool IsVariable(int32_t kind) { return kind == kKindText || kind == kKindBinary; }

// Local identities count upwards from a value no shared record offset
// reaches in practice; both kinds are unique in their own dictionary.
std::atomic<uint32_t> g_nextLocalIdentity{0x80000000u};

void HexIdentity(uint32_t value, char16_t* out) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", value);
    int i = 0;
    for (; buf[i] && i < kImdbIdentityUnits - 1; ++i) out[i] = char16_t(buf[i]);
    out[i] = 0;
}

struct LocalForm {
    using Term = LocalDictNode;
    using IndexNode = LocalIndexRowNode;
    static constexpr bool kShared = false;
    static constexpr int32_t kOutOfMemory = kErrOutOfLocalMemory;
    static constexpr size_t kLinkSize = sizeof(ImdbListNode);

    LocalPool& pool = ProcessLocalPool();

    void* Alloc(size_t n) { return LocalAlloc(pool, n); }
    void Free(void* p) { LocalFree(pool, p); }
    int32_t& SecondList() { return pool.secondList; }

    static ImdbListNode* Node(void* row) { return reinterpret_cast<ImdbListNode*>(static_cast<char*>(row) - kLinkSize); }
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
bool LayoutValid(const Table* t) {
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

template <class F>
class Store {
public:
    using Term = typename F::Term;
    using IndexNode = typename F::IndexNode;

    F f;

    Table* CreateTable(const char16_t* name, int32_t* error) {
        Table* t = f.NewRecord();
        if (!t) return SetError(error, F::kOutOfMemory), nullptr;
        if (!name || !*name || f.DictInsert(name, t) != 0) {
            f.FreeRecord(t);
            return SetError(error, 108), nullptr;
        }
        void* nullRow = f.Alloc(kImdbNullRowSize);
        if (!nullRow) {
            f.DictRemove(name);
            f.FreeRecord(t);
            return SetError(error, F::kOutOfMemory), nullptr;
        }
        std::memset(nullRow, 0, kImdbNullRowSize);
        std::memset(RowHeader(nullRow)->nullMap, 0xFF, sizeof(ImdbRowHeader::nullMap));
        f.SetNullRow(t, nullRow);
        if (F::kShared) {
            t->shared = 1;
            t->flags |= kTableCreatedShared;
        }
        HexIdentity(f.Identity(t), t->identity);
        size_t i = 0;
        for (; name[i] && i < kImdbNameUnits - 1; ++i) t->name[i] = name[i];
        SetError(error, 0);
        return t;
    }

    int DropTableStorage(const char16_t* name) {
        Table* t = name ? f.FindRecord(name) : nullptr;
        if (!t) return 0;
        f.Free(f.NullRow(t));
        f.SetNullRow(t, nullptr);
        if (t->flags & kTableXml) RemoveTokens(t);
        FreeList(t, 0);
        DropIndexes(t);
        f.DictRemove(name);
        f.FreeRecord(t);
        return 1;
    }

    void RemoveTokens(Table* t) {
        char16_t prefix[kImdbIdentityUnits + 4];
        size_t n = 0;
        for (; t->identity[n]; ++n) prefix[n] = t->identity[n];
        prefix[n++] = u'.';
        prefix[n++] = u'T';
        prefix[n++] = u'.';
        prefix[n] = 0;
        f.DictRemovePrefix(prefix, 1);
    }

    void FreeList(Table* t, int l) {
        for (void* row = f.First(t, l); row; row = f.First(t, l)) {
            f.Unlink(t, l, row);
            f.Free(f.RowBlock(row));
        }
    }

    void ClearTable(Table* t, bool pending) {
        if (t->flags & kTableXml) RemoveTokens(t);
        DropIndexes(t);
        if (pending) {
            FreeList(t, 1);
            // The committed rows go, in their order, to the front of the
            // undo list, from which an undo returns them.
            void* before = nullptr;
            for (void* row = f.First(t, 0); row; row = f.First(t, 0)) {
                f.Unlink(t, 0, row);
                f.InsertAfter(t, 2, row, before);
                before = row;
            }
        } else {
            FreeList(t, 0);
        }
    }

    uint32_t RowSize(Table* t, const void* row) {
        uint32_t size = kRowHeaderSize;
        for (uint32_t c = 0; c < t->columnCount; ++c) {
            int32_t kind = t->kinds[c];
            if (kind == kKindBoolean) continue;
            size += 8;
            if (IsVariable(kind) && !IsColumnNull(row, c)) {
                uint32_t len = RowDataLength(t, row, c);
                size += kind == kKindText ? TextSpace(len) : BinarySpace(len);
            }
        }
        return size;
    }

    static bool IsNullValue(const ColumnValue& v) { return v.length == 0 || (v.length == 1 && v.isNull); }

    void* BuildRow(Table* t, bool pending, const ColumnValue* values, bool rebuild, int32_t* error) {
        if (t->columnCount > kImdbMaxColumns) return SetError(error, 18), nullptr;
        size_t size = kRowHeaderSize;
        for (uint32_t c = 0; c < t->columnCount; ++c) {
            int32_t kind = t->kinds[c];
            if (kind == kKindBoolean) continue;
            size += 8;
            if (IsVariable(kind) && !IsNullValue(values[c])) {
                uint32_t len = uint32_t(values[c].length);
                size += kind == kKindText ? TextSpace(len) : BinarySpace(len);
            }
        }
        if (size > 0x7FFFFFF0u) return SetError(error, F::kOutOfMemory), nullptr;
        auto* block = static_cast<char*>(f.Alloc(size + F::kLinkSize));
        if (!block) return SetError(error, F::kOutOfMemory), nullptr;
        std::memset(block, 0, size + F::kLinkSize);
        void* row = block + F::kLinkSize;
        auto* h = RowHeader(row);
        uint32_t data = 0;
        for (uint32_t c = 0; c < t->columnCount; ++c) if (t->kinds[c] != kKindBoolean) data += 8;
        data += kRowHeaderSize;
        for (uint32_t c = 0; c < t->columnCount; ++c) {
            int32_t kind = t->kinds[c];
            const ColumnValue& v = values[c];
            int64_t* slot = kind == kKindBoolean ? nullptr : RowSlot(t, row, c);
            if (kind == kKindCounter && !rebuild) {
                if (IsNullValue(v) || !v.data) {
                    ++t->counter;
                    *slot = int64_t(t->counter);
                } else {
                    std::memcpy(slot, v.data, 8);
                    if (*slot > int64_t(t->counter)) t->counter = uint32_t(*slot);
                }
                continue;
            }
            if (IsNullValue(v)) {
                SetBit(h->nullMap, c);
                continue;
            }
            switch (kind) {
            case kKindInteger:
            case kKindCounter:
            case kKindDouble:
                if (v.data) std::memcpy(slot, v.data, 8);
                break;
            case kKindText:
            case kKindBinary: {
                char* p = static_cast<char*>(row) + data;
                uint32_t len = uint32_t(v.length);
                std::memcpy(p, &len, 4);
                size_t bytes = kind == kKindText ? size_t(len) * 2 : len;
                if (v.data && bytes) std::memcpy(p + 4, v.data, bytes);
                *slot = int64_t(data);
                data += kind == kKindText ? TextSpace(len) : BinarySpace(len);
                break;
            }
            case kKindBoolean:
                if (v.data) SetBit(h->boolMap, c);
                break;
            default:
                break;
            }
        }
        int32_t r = IndexRow(row, t);
        if (r != 0) {
            f.Free(block);
            return SetError(error, r), nullptr;
        }
        if (pending) {
            h->flags |= kRowPending;
            f.Append(t, 1, row);
        } else {
            f.Append(t, 0, row);
        }
        SetError(error, 0);
        return row;
    }

    bool IndexedColumn(const Table* t, uint32_t c) {
        if (TestBit(t->multiMap, c) || TestBit(t->uniqueMap, c)) return true;
        for (int i = 0; i < kImdbColumnSets; ++i) {
            if ((t->multiSets[i] >> c) & 1) return true;
            if ((t->uniqueSets[i] >> c) & 1) return true;
        }
        return false;
    }

    void* UpdateRow(void* row, Table* t, bool pending, const ColumnValue* values, int32_t* error) {
        bool rebuild = false;
        for (uint32_t c = 0; c < t->columnCount; ++c) {
            if (!IsVariable(t->kinds[c])) continue;
            const ColumnValue& v = values[c];
            bool storedNull = IsColumnNull(row, c);
            if (v.length == 1 && v.isNull) {
                if (!storedNull) rebuild = true;
            } else if (v.length != 0) {
                if (storedNull || uint32_t(v.length) != RowDataLength(t, row, c)) rebuild = true;
            }
        }
        return rebuild ? Rebuild(row, t, pending, values, error) : UpdateInPlace(row, t, pending, values, error);
    }

    void* Rebuild(void* row, Table* t, bool pending, const ColumnValue* given, int32_t* error) {
        static thread_local ColumnValue full[kImdbMaxColumns];
        uint64_t booleans[kImdbMaxColumns];
        for (uint32_t c = 0; c < t->columnCount; ++c) {
            full[c] = given[c];
            if (given[c].length != 0) continue;
            int32_t kind = t->kinds[c];
            if (IsColumnNull(row, c) && kind != kKindCounter) {
                full[c] = {nullptr, 1, 1};
            } else if (kind == kKindBoolean) {
                booleans[c] = RowBoolean(row, c);
                full[c] = {reinterpret_cast<const void*>(uintptr_t(booleans[c])), 1, 0};
            } else if (IsVariable(kind)) {
                full[c] = {RowData(t, row, c), int32_t(RowDataLength(t, row, c)), 0};
            } else if (kind != kKindNone) {
                full[c] = {RowSlot(t, row, c), 8, 0};
            }
        }
        UnindexRow(row, t);
        int32_t e = 0;
        void* fresh = BuildRow(t, pending, full, true, &e);
        if (!fresh) {
            IndexRow(row, t);
            return SetError(error, e), nullptr;
        }
        DisposeOld(t, row, pending);
        SetError(error, 0);
        return fresh;
    }

    // The old version of a rebuilt row: freed, or kept for undo.
    void DisposeOld(Table* t, void* row, bool pending) {
        if (!pending) {
            f.Unlink(t, (RowHeader(row)->flags & kRowPending) ? 1 : 0, row);
            f.Free(f.RowBlock(row));
        } else if (RowHeader(row)->flags & kRowPending) {
            f.Unlink(t, 1, row);
            f.Free(f.RowBlock(row));
        } else {
            f.Unlink(t, 0, row);
            f.Append(t, 2, row);
        }
    }

    void* UpdateInPlace(void* row, Table* t, bool pending, const ColumnValue* values, int32_t* error) {
        bool indexed = false;
        for (uint32_t c = 0; c < t->columnCount && !indexed; ++c) {
            const ColumnValue& v = values[c];
            if ((v.length != 0 || v.isNull == 1) && t->kinds[c] != kKindCounter && IndexedColumn(t, c)) indexed = true;
        }
        uint32_t size = RowSize(t, row);
        bool undoImage = pending && !(RowHeader(row)->flags & kRowPending);
        auto* image = static_cast<char*>(f.Alloc(size + F::kLinkSize));
        if (!image) return SetError(error, F::kOutOfMemory), nullptr;
        std::memset(image, 0, F::kLinkSize);
        std::memcpy(image + F::kLinkSize, row, size);
        void* imageRow = image + F::kLinkSize;

        if (indexed) UnindexRow(row, t);
        auto* h = RowHeader(row);
        for (uint32_t c = 0; c < t->columnCount; ++c) {
            const ColumnValue& v = values[c];
            int32_t kind = t->kinds[c];
            bool isNull = v.length == 1 && v.isNull;
            if (kind == kKindCounter || (v.length == 0 && !isNull)) continue;
            switch (kind) {
            case kKindBoolean:
                if (isNull) {
                    ClearBit(h->boolMap, c);
                    SetBit(h->nullMap, c);
                } else {
                    if (v.data) SetBit(h->boolMap, c); else ClearBit(h->boolMap, c);
                    ClearBit(h->nullMap, c);
                }
                break;
            case kKindText:
            case kKindBinary:
                if (!isNull && v.data) {
                    size_t bytes = kind == kKindText ? size_t(v.length) * 2 : size_t(v.length);
                    std::memcpy(const_cast<void*>(RowData(t, row, c)), v.data, bytes);
                }
                break;
            case kKindInteger:
            case kKindDouble:
                if (isNull) {
                    *RowSlot(t, row, c) = 0;
                    SetBit(h->nullMap, c);
                } else {
                    if (v.data) std::memcpy(RowSlot(t, row, c), v.data, 8);
                    ClearBit(h->nullMap, c);
                }
                break;
            default:
                break;
            }
        }
        if (indexed) {
            int32_t r = IndexRow(row, t);
            if (r != 0) {
                std::memcpy(row, imageRow, size);
                IndexRow(row, t);
                f.Free(image);
                return SetError(error, r), nullptr;
            }
        }
        if (undoImage) {
            RowHeader(imageRow)->flags &= ~kRowPending;
            f.Append(t, 2, imageRow);
            f.Unlink(t, 0, row);
            RowHeader(row)->flags |= kRowPending;
            f.Append(t, 1, row);
        } else {
            f.Free(image);
        }
        SetError(error, 0);
        return row;
    }

    void DeleteRow(Table* t, void* row, bool pending) {
        UnindexRow(row, t);
        bool onPending = RowHeader(row)->flags & kRowPending;
        f.Unlink(t, onPending ? 1 : 0, row);
        if (pending && !onPending) {
            f.Append(t, 2, row);
        } else {
            f.Free(f.RowBlock(row));
        }
    }

    // An XML node row: the seven columns, PATH's text at 120 in a space with
    // 8 spare bytes (so a row can be rebuilt in place of a longer path),
    // VALUE's text after it. Not linked, not indexed.
    void* NewXmlRow(Table* t, const ColumnValue* v, bool tokenRow) {
        uint32_t pathLength = uint32_t(v[3].length > 0 ? v[3].length : 0);
        bool hasValue = v[4].data && !(v[4].length == 1 && v[4].isNull);
        uint32_t valueLength = hasValue ? uint32_t(v[4].length > 0 ? v[4].length : 0) : 0;
        uint32_t pathSpace = tokenRow ? TextSpace(pathLength) : (2 * pathLength + 21) & ~7u;
        uint32_t size = 120 + pathSpace + (hasValue ? TextSpace(valueLength) : 0);
        auto* block = static_cast<char*>(f.Alloc(size + F::kLinkSize));
        if (!block) return nullptr;
        std::memset(block, 0, size + F::kLinkSize);
        char* row = block + F::kLinkSize;
        auto put = [row](uint32_t offset, int64_t value) { std::memcpy(row + offset, &value, 8); };
        put(72, int64_t(int32_t(intptr_t(v[0].data))));
        put(80, int64_t(int32_t(intptr_t(v[1].data))));
        put(88, int64_t(int32_t(intptr_t(v[2].data))));
        put(96, 120);
        std::memcpy(row + 120, &pathLength, 4);
        if (pathLength && v[3].data) std::memcpy(row + 124, v[3].data, size_t(pathLength) * 2);
        auto* h = RowHeader(row);
        if (hasValue) {
            uint32_t at = 120 + pathSpace;
            put(104, at);
            std::memcpy(row + at, &valueLength, 4);
            if (valueLength) std::memcpy(row + at + 4, v[4].data, size_t(valueLength) * 2);
        } else {
            SetBit(h->nullMap, 4);
        }
        if (v[5].isNull) SetBit(h->nullMap, 5);
        else if (v[5].data) SetBit(h->boolMap, 5);
        int64_t node = int32_t(intptr_t(v[6].data));
        if (node == 0 && !tokenRow) node = int64_t(++t->counter);
        put(112, node);
        return row;
    }

    uint32_t FindToken(Table* t, const char16_t* name) {
        KeyBuilder k(t, u"T", 0);
        TokenKey(k, t, name);
        if (!k.Fits()) return 0;
        if constexpr (F::kShared) return SharedDictFindNumber(f.shm, k.Key());
        else return uint32_t(LocalDictFind(f.pool, k.Key()));
    }

    // identity + ".T." + name: the kind letter without a number.
    static void TokenKey(KeyBuilder& k, const Table* t, const char16_t* name) {
        k = KeyBuilder(t, u"T", 0);
        k.Trim(2);  // drop the number and its full stop
        k.Append(u".");
        k.Append(name);
    }

    uint32_t InternToken(Table* t, const char16_t* name, bool upper) {
        if (!name || !*name) return 0;
        std::u16string n = name;
        if (upper)
            for (char16_t& c : n)
                if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
        KeyBuilder k(t, u"T", 0);
        TokenKey(k, t, n.c_str());
        if (!k.Fits()) return 0;
        uint32_t number = ++t->tokenCounter;
        int32_t r;
        if constexpr (F::kShared) {
            SharedDictNode* term = nullptr;
            r = SharedDictInsertNumber(f.shm, k.Key(), number, &term);
            if (r == kErrDuplicateIndexValue) {
                --t->tokenCounter;
                return term ? term->equal : 0;
            }
        } else {
            LocalDictNode* term = nullptr;
            r = LocalDictInsert(f.pool, k.Key(), number, &term);
            if (r == kErrDuplicateIndexValue) {
                --t->tokenCounter;
                return term ? uint32_t(term->equal) : 0;
            }
        }
        if (r != 0) {
            --t->tokenCounter;
            return 0;
        }
        ColumnValue v[7] = {{nullptr, 8, 0},
                            {reinterpret_cast<const void*>(intptr_t(number)), 8, 0},
                            {nullptr, 8, 0},
                            {u"0", 1, 0},
                            {n.c_str(), int32_t(n.size()), 0},
                            {nullptr, 1, (t->flags & kTableXmlMaintained) ? 1 : 0},
                            {nullptr, 8, 0}};
        void* row = NewXmlRow(t, v, true);
        if (!row) return 0;
        f.Prepend(t, 0, row);
        return number;
    }

    void DropTokenRows(Table* t) {
        auto isToken = [](void* row) {
            int64_t level;
            std::memcpy(&level, static_cast<char*>(row) + 72, 8);
            return level == 0 && IsColumnNull(row, 5);
        };
        for (void* row = f.First(t, 0); row && isToken(row); row = f.Next(row)) {
            std::u16string name;
            if (!IsColumnNull(row, 4))
                name.assign(static_cast<const char16_t*>(RowData(t, row, 4)), RowDataLength(t, row, 4));
            KeyBuilder k(t, u"T", 0);
            TokenKey(k, t, name.c_str());
            if (k.Fits()) f.DictRemove(k.Key());
        }
        for (void* row = f.First(t, 0); row && isToken(row); row = f.First(t, 0)) {
            f.Unlink(t, 0, row);
            f.Free(f.RowBlock(row));
        }
    }

    void ReplaceXmlRow(Table* t, void* oldRow, void* newRow, uint32_t token, const char16_t* path) {
        bool pending = RowHeader(oldRow)->flags & kRowPending;
        f.InsertAfter(t, pending ? 1 : 0, newRow, oldRow);
        f.Unlink(t, pending ? 1 : 0, oldRow);
        f.Free(f.RowBlock(oldRow));
        auto repoint = [&](KeyBuilder& k) {
            if (!k.Fits()) return;
            Term* term = f.FindTerm(k.Key());
            for (IndexNode* n = term ? f.Head(term) : nullptr; n; n = f.NodeNext(n))
                if (f.NodeRow(n) == oldRow) {
                    f.SetNode(n, n->count, newRow, f.NodeNext(n));
                    break;
                }
        };
        KeyBuilder byToken(t, u"M", 1);
        byToken.AppendInteger(token);
        repoint(byToken);
        KeyBuilder byPath(t, u"M", 3);
        byPath.Append(path ? path : u"");
        repoint(byPath);
    }

    // GRAB: out of the indexes and the table's list, held by the result.
    void TakeOut(Table* t, void* row, bool pending) {
        UnindexRow(row, t);
        bool onPending = RowHeader(row)->flags & kRowPending;
        f.Unlink(t, onPending ? 1 : 0, row);
        RowHeader(row)->flags |= kRowDeleted;
        if (pending && !onPending) f.Append(t, 2, row);
    }

    void FreeRow(void* row) { f.Free(f.RowBlock(row)); }

    void* FirstRow(Table* t) {
        void* row = f.First(t, 0);
        if (row) {
            f.SecondList() = 1;
            return row;
        }
        f.SecondList() = 0;
        return f.First(t, 1);
    }

    void* NextRow(Table* t, void* row) {
        void* next = f.Next(row);
        if (next) return next;
        if (f.SecondList()) {
            f.SecondList() = 0;
            return f.First(t, 1);
        }
        return nullptr;
    }

    void* PrevRow(Table*, void* row) { return f.Prev(row); }
    void* LastRow(Table* t) {
        if (void* row = f.Last(t, 0)) {
            f.SecondList() = 1;
            return row;
        }
        f.SecondList() = 0;
        return f.Last(t, 1);
    }

    // Unique entries first, then the multi-value lists; all or nothing.
    int32_t IndexRow(void* row, Table* t) {
        int32_t r = IndexSteps(row, t);
        if (r != 0) UnindexRow(row, t);
        return r;
    }

    int32_t IndexSteps(void* row, Table* t) {
        uint32_t columns = t->columnCount < kImdbMaxColumns ? t->columnCount : kImdbMaxColumns;
        for (int s = 0; s < kImdbColumnSets && t->uniqueSets[s]; ++s) {
            KeyBuilder k(t, u"SU", uint32_t(s));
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

    int32_t InsertUnique(KeyBuilder& k, void* row) {
        if (!k.Fits()) return 30;
        int32_t r = f.DictInsert(k.Key(), row);
        if (r == kErrDuplicateIndexValue) return r;
        return r == 0 ? 0 : F::kOutOfMemory;
    }

    int32_t InsertMulti(KeyBuilder& k, void* row) {
        if (!k.Fits()) return 30;
        IndexNode* node = f.NewIndexNode();
        if (!node) return F::kOutOfMemory;
        f.SetNode(node, 1, row, nullptr);
        Term* term = nullptr;
        int32_t r = f.InsertTerm(k.Key(), node, &term);
        if (r == 0) return 0;
        if (r != kErrDuplicateIndexValue || !term) {
            f.FreeIndexNode(node);
            return F::kOutOfMemory;
        }
        IndexNode* head = f.Head(term);
        uint32_t count = head ? head->count + 1 : 1;
        f.SetNode(node, count, row, head);
        f.SetHead(term, node);
        return 0;
    }

    void UnindexRow(void* row, Table* t) {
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
    void RemoveUnique(KeyBuilder& k, void* row) {
        if (!k.Fits()) return;
        if (f.DictFind(k.Key()) == row) f.DictRemove(k.Key());
    }

    void RemoveMulti(KeyBuilder& k, void* row) {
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
                next->count = head->count - 1;
                f.SetHead(term, next);
            }
            f.FreeIndexNode(head);
            return;
        }
        IndexNode* prev = head;
        for (uint32_t steps = 0; steps <= head->count; ++steps) {
            IndexNode* n = f.NodeNext(prev);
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

    void DropIndexes(Table* t) {
        auto prefix = [&](const char16_t* kind, int mode) {
            char16_t p[kImdbIdentityUnits + 8];
            size_t n = 0;
            for (; t->identity[n] && n < kImdbIdentityUnits; ++n) p[n] = t->identity[n];
            p[n++] = u'.';
            for (; *kind; ++kind) p[n++] = *kind;
            p[n] = 0;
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

    void* FindUnique(Table* t, uint32_t column, const ImdbCell* value) {
        if (column >= t->columnCount) return nullptr;
        KeyBuilder k(t, u"U", column);
        k.AppendCell(t->kinds[column], value);
        if (!k.Fits()) return nullptr;
        return f.DictFind(k.Key());
    }

    void** FindMulti(Table* t, uint32_t column, const ImdbCell* value, uint32_t* count) {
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
        for (IndexNode* node = head; node && filled < n; node = f.NodeNext(node)) rows[n - 1 - filled++] = f.NodeRow(node);
        if (filled < n) std::memmove(rows, rows + (n - filled), filled * sizeof(void*));
        *count = filled;
        return rows;
    }

    // Calls each with the rows of every list of the column's multi-value
    // index, in key order; false when the index has no entry at all.
    bool ScanMulti(Table* t, uint32_t column, const std::function<bool(void* const*, uint32_t)>& each) {
        KeyBuilder k(t, u"M", column);
        Term* after = WalkPrefix(k.Key());
        if (!after) return false;
        std::vector<IndexNode*> heads = CollectHeads(after);
        std::vector<void*> rows;
        for (IndexNode* head : heads) {
            rows.clear();
            uint32_t n = head ? head->count : 0;
            for (IndexNode* node = head; node && rows.size() < n; node = f.NodeNext(node))
                if (void* r = f.NodeRow(node)) rows.push_back(r);
            if (!rows.empty() && !each(rows.data(), uint32_t(rows.size()))) break;
        }
        return true;
    }

    // Rows whose unique text begins with the cell's text, and some that
    // differ in its last unit, into an array of the local pool.
    void** NearSearch(Table* t, uint32_t column, const ImdbCell* text, uint32_t* count) {
        *count = 0;
        KeyBuilder k(t, u"U", column);
        if (text && text->text) k.AppendUnits(text->text, uint32_t(text->length > 0 ? text->length : 0));
        if (!k.Fits()) return nullptr;
        Term* last = WalkNear(k.Key());
        if (!last) return nullptr;
        std::vector<void*> rows = CollectRows(last);
        if (rows.empty()) return nullptr;
        auto** out = static_cast<void**>(LocalAlloc(ProcessLocalPool(), rows.size() * sizeof(void*)));
        if (!out) return nullptr;
        std::memcpy(out, rows.data(), rows.size() * sizeof(void*));
        *count = uint32_t(rows.size());
        return out;
    }

private:
    Term* WalkPrefix(const char16_t* key) {
        if constexpr (F::kShared) return SharedDictWalk(f.shm, key, false);
        else return LocalDictWalk(f.pool, key, false);
    }
    Term* WalkNear(const char16_t* key) {
        if constexpr (F::kShared) return SharedDictWalk(f.shm, key, true);
        else return LocalDictWalk(f.pool, key, true);
    }
    std::vector<void*> CollectValues(Term* node) {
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
    std::vector<IndexNode*> CollectHeads(Term* node) {
        std::vector<IndexNode*> heads;
        for (void* v : CollectValues(node)) {
            if constexpr (F::kShared) heads.push_back(v ? f.template At<IndexNode>(f.Off(v)) : nullptr);
            else heads.push_back(static_cast<IndexNode*>(v));
        }
        return heads;
    }
    std::vector<void*> CollectRows(Term* node) {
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

    static void SetError(int32_t* error, int32_t code) {
        if (error) *error = code;
    }
};

Store<LocalForm> LocalStore() { return {}; }
Store<SharedForm> SharedStore() { return {}; }

}  // namespace

ImdbLocalTableHead* LocalHead(Table* table) {
    return reinterpret_cast<ImdbLocalTableHead*>(reinterpret_cast<char*>(table) - sizeof(ImdbLocalTableHead));
}

void LayoutColumns(Table* table) {
    uint32_t offset = kRowHeaderSize;
    uint32_t n = table->columnCount < kImdbMaxColumns ? table->columnCount : kImdbMaxColumns;
    for (uint32_t c = 0; c < n; ++c) {
        if (table->kinds[c] == kKindBoolean) {
            table->slotOffset[c] = 0;
        } else {
            table->slotOffset[c] = offset;
            offset += 8;
        }
    }
}

int64_t* RowSlot(const Table* table, void* row, uint32_t column) {
    return reinterpret_cast<int64_t*>(static_cast<char*>(row) + table->slotOffset[column]);
}

namespace {

thread_local bool t_rowDamaged = false;
const uint32_t kNoData[2] = {0, 0};

// Bytes of a shared row's chunk from the row on: rows follow their 8-byte
// link, the null row has none. 0 when neither is a chunk of the heap.
uint32_t SharedRowExtent(const void* row) {
    const SharedMemory& shm = ProcessSharedMemory();
    auto* at = static_cast<const char*>(row);
    uint32_t linked = SharedUsableSize(shm, at - sizeof(ImdbSharedListNode));
    if (linked > sizeof(ImdbSharedListNode)) return linked - uint32_t(sizeof(ImdbSharedListNode));
    return SharedUsableSize(shm, row);
}

}  // namespace

// The one place where the offset and length of a row's text or binary value
// are read. A row in the shared memory may have been damaged by another
// process or in its file: its offset must lie past the value slots and its
// data inside the row's chunk of the heap, else the value reads as empty and
// the damage is recorded for the running statement (TakeRowDamage).
const uint32_t* RowBlockAt(const void* row, int64_t off, uint32_t unit) {
    bool ok = off >= int64_t(kRowHeaderSize) + 8 && off % 4 == 0;
    const SharedMemory& shm = ProcessSharedMemory();
    auto* at = static_cast<const char*>(row);
    auto* base = static_cast<const char*>(shm.view);
    if (ok && base && at >= base && at < base + SharedWord(shm, kShHeapEnd)) {
        uint32_t extent = SharedRowExtent(row);
        ok = off + 4 <= int64_t(extent);
        if (ok) {
            uint32_t len;
            std::memcpy(&len, at + off, 4);
            ok = uint64_t(len) * unit <= uint64_t(extent) - uint64_t(off) - 4;
        }
    }
    if (!ok) {
        t_rowDamaged = true;
        return kNoData;
    }
    return reinterpret_cast<const uint32_t*>(at + off);
}

const char16_t* RowTextAt(const void* row, int64_t off, uint32_t* length) {
    const uint32_t* block = RowBlockAt(row, off, 2);
    std::memcpy(length, block, 4);
    return reinterpret_cast<const char16_t*>(block + 1);
}

static const uint32_t* RowDataBlock(const Table* table, const void* row, uint32_t column) {
    if (IsColumnNull(row, column)) return kNoData;
    return RowBlockAt(row, *RowSlot(table, const_cast<void*>(row), column), table->kinds[column] == kKindText ? 2 : 1);
}

uint32_t RowDataLength(const Table* table, const void* row, uint32_t column) {
    uint32_t len;
    std::memcpy(&len, RowDataBlock(table, row, column), 4);
    return len;
}

const void* RowData(const Table* table, const void* row, uint32_t column) {
    return RowDataBlock(table, row, column) + 1;
}

void NoteRowDamage() { t_rowDamaged = true; }

bool TakeRowDamage() {
    bool seen = t_rowDamaged;
    t_rowDamaged = false;
    return seen;
}

bool RowBoolean(const void* row, uint32_t column) {
    return TestBit(static_cast<const ImdbRowHeader*>(row)->boolMap, column);
}

uint32_t RowCount(Table* table) {
    return table->shared ? table->rows.count : uint32_t(LocalHead(table)->lists[0].count);
}

void* NullRow(Table* table) {
    return table->shared ? SharedStore().f.NullRow(table) : LocalHead(table)->nullRow;
}

Table* LocalCreateTable(const char16_t* name, int32_t* error) { return LocalStore().CreateTable(name, error); }
Table* SharedCreateTable(const char16_t* name, int32_t* error) { return SharedStore().CreateTable(name, error); }
int LocalDropTableStorage(const char16_t* name) { return LocalStore().DropTableStorage(name); }
int SharedDropTableStorage(const char16_t* name) { return SharedStore().DropTableStorage(name); }
Table* LocalFindTableRecord(const char16_t* name) { return LocalStore().f.FindRecord(name); }
Table* SharedFindTableRecord(const char16_t* name) { return SharedStore().f.FindRecord(name); }

void LocalClearTable(Table* table, bool pending) { LocalStore().ClearTable(table, pending); }
void SharedClearTable(Table* table, bool pending) { SharedStore().ClearTable(table, pending); }

void* LocalBuildRow(Table* table, bool pending, const ColumnValue* values, bool rebuild, int32_t* error) {
    return LocalStore().BuildRow(table, pending, values, rebuild, error);
}
void* SharedBuildRow(Table* table, bool pending, const ColumnValue* values, bool rebuild, int32_t* error) {
    return SharedStore().BuildRow(table, pending, values, rebuild, error);
}
void* LocalUpdateRow(void* row, Table* table, bool pending, const ColumnValue* values, int32_t* error) {
    return LocalStore().UpdateRow(row, table, pending, values, error);
}
void* SharedUpdateRow(void* row, Table* table, bool pending, const ColumnValue* values, int32_t* error) {
    return SharedStore().UpdateRow(row, table, pending, values, error);
}
void LocalDeleteRow(Table* table, void* row, bool pending) { LocalStore().DeleteRow(table, row, pending); }
void SharedDeleteRow(Table* table, void* row, bool pending) { SharedStore().DeleteRow(table, row, pending); }

void* LocalFirstRow(Table* table) { return LocalStore().FirstRow(table); }
void* SharedFirstRow(Table* table) { return SharedStore().FirstRow(table); }
void* LocalNextRow(Table* table, void* row) { return LocalStore().NextRow(table, row); }
void* SharedNextRow(Table* table, void* row) { return SharedStore().NextRow(table, row); }
void* LocalPrevRow(Table* table, void* row) { return LocalStore().PrevRow(table, row); }
void* SharedPrevRow(Table* table, void* row) { return SharedStore().PrevRow(table, row); }
void* LocalLastRow(Table* table) { return LocalStore().LastRow(table); }
void* SharedLastRow(Table* table) { return SharedStore().LastRow(table); }

void* LastRowOfFirstList(Table* table) {
    return table->shared ? SharedStore().f.Last(table, 0) : LocalStore().f.Last(table, 0);
}

int32_t LocalIndexRow(void* row, Table* table) { return LocalStore().IndexRow(row, table); }
int32_t SharedIndexRow(void* row, Table* table) { return SharedStore().IndexRow(row, table); }
void LocalUnindexRow(void* row, Table* table) { LocalStore().UnindexRow(row, table); }
void SharedUnindexRow(void* row, Table* table) { SharedStore().UnindexRow(row, table); }
void LocalDropIndexes(Table* table) { LocalStore().DropIndexes(table); }
void SharedDropIndexes(Table* table) { SharedStore().DropIndexes(table); }

void* LocalFindUnique(Table* table, uint32_t column, const ImdbCell* value) {
    return LocalStore().FindUnique(table, column, value);
}
void* SharedFindUnique(Table* table, uint32_t column, const ImdbCell* value) {
    return SharedStore().FindUnique(table, column, value);
}
void** LocalFindMulti(Table* table, uint32_t column, const ImdbCell* value, uint32_t* count) {
    return LocalStore().FindMulti(table, column, value, count);
}
void** SharedFindMulti(Table* table, uint32_t column, const ImdbCell* value, uint32_t* count) {
    return SharedStore().FindMulti(table, column, value, count);
}

bool ScanMultiIndex(Table* table, uint32_t column, const std::function<bool(void* const*, uint32_t)>& each) {
    if (column >= table->columnCount) return false;
    return table->shared ? SharedStore().ScanMulti(table, column, each) : LocalStore().ScanMulti(table, column, each);
}

void** NearSearch(Table* table, uint32_t column, const ImdbCell* text, uint32_t* count) {
    *count = 0;
    if (column >= table->columnCount) return nullptr;
    return table->shared ? SharedStore().NearSearch(table, column, text, count)
                         : LocalStore().NearSearch(table, column, text, count);
}

void* LocalNewXmlRow(Table* table, const ColumnValue* values) { return LocalStore().NewXmlRow(table, values, false); }
void* SharedNewXmlRow(Table* table, const ColumnValue* values) { return SharedStore().NewXmlRow(table, values, false); }
uint32_t LocalInternToken(Table* table, const char16_t* name, bool upper) {
    return LocalStore().InternToken(table, name, upper);
}
uint32_t SharedInternToken(Table* table, const char16_t* name, bool upper) {
    return SharedStore().InternToken(table, name, upper);
}
uint32_t LocalFindToken(Table* table, const char16_t* name) { return LocalStore().FindToken(table, name); }
uint32_t SharedFindToken(Table* table, const char16_t* name) { return SharedStore().FindToken(table, name); }
void LocalDropTokenRows(Table* table) { LocalStore().DropTokenRows(table); }
void SharedDropTokenRows(Table* table) { SharedStore().DropTokenRows(table); }
void LocalReplaceXmlRow(Table* table, void* oldRow, void* newRow, uint32_t token, const char16_t* path) {
    LocalStore().ReplaceXmlRow(table, oldRow, newRow, token, path);
}
void SharedReplaceXmlRow(Table* table, void* oldRow, void* newRow, uint32_t token, const char16_t* path) {
    SharedStore().ReplaceXmlRow(table, oldRow, newRow, token, path);
}
uint32_t InternToken(Table* table, const char16_t* name, bool upper) {
    return table->shared ? SharedInternToken(table, name, upper) : LocalInternToken(table, name, upper);
}
void ReplaceXmlRow(Table* table, void* oldRow, void* newRow, uint32_t token, const char16_t* path) {
    if (table->shared) SharedReplaceXmlRow(table, oldRow, newRow, token, path);
    else LocalReplaceXmlRow(table, oldRow, newRow, token, path);
}
void DropTokenRows(Table* table) {
    if (!(table->flags & kTableXml)) return;
    if (table->shared) SharedDropTokenRows(table);
    else LocalDropTokenRows(table);
}

void TakeRowOut(Table* table, void* row, bool pending) {
    if (table->shared) SharedStore().TakeOut(table, row, pending);
    else LocalStore().TakeOut(table, row, pending);
}

void FreeTakenRow(Table* table, void* row) {
    if (table->shared) SharedStore().FreeRow(row);
    else LocalStore().FreeRow(row);
}

void FreeRowArray(Table* table, void** rows) {
    if (!rows) return;
    if (table && table->shared) SharedFree(ProcessSharedMemory(), rows);
    else LocalFree(ProcessLocalPool(), rows);
}

void* BuildRow(Table* table, bool pending, const ColumnValue* values, int32_t* error) {
    return table->shared ? SharedBuildRow(table, pending, values, false, error)
                         : LocalBuildRow(table, pending, values, false, error);
}
void* UpdateRow(void* row, Table* table, bool pending, const ColumnValue* values, int32_t* error) {
    return table->shared ? SharedUpdateRow(row, table, pending, values, error)
                         : LocalUpdateRow(row, table, pending, values, error);
}
void DeleteRow(Table* table, void* row, bool pending) {
    if (table->shared) SharedDeleteRow(table, row, pending);
    else LocalDeleteRow(table, row, pending);
}
void* FirstRow(Table* table) { return table->shared ? SharedFirstRow(table) : LocalFirstRow(table); }
void* NextRow(Table* table, void* row) {
    return table->shared ? SharedNextRow(table, row) : LocalNextRow(table, row);
}
void* FindUnique(Table* table, uint32_t column, const ImdbCell* value) {
    return table->shared ? SharedFindUnique(table, column, value) : LocalFindUnique(table, column, value);
}
void** FindMulti(Table* table, uint32_t column, const ImdbCell* value, uint32_t* count) {
    return table->shared ? SharedFindMulti(table, column, value, count) : LocalFindMulti(table, column, value, count);
}
void ClearTable(Table* table, bool pending) {
    if (table->shared) SharedClearTable(table, pending);
    else LocalClearTable(table, pending);
}

}  // namespace Imdb
