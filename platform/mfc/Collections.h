// The framework's collections: CArray, CList and CMap templates, the typed
// pointer wrappers, and the named classes built on them (CStringArray,
// CStringList, CPtrList, CMapStringToPtr ...).
//
// Index and position faults throw std::out_of_range / std::invalid_argument
// where the framework only asserts, so that a bad index never reads outside
// the storage. Serialization of collections is not provided yet.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

// An opaque place in a list or map; pointer-sized.
struct __POSITION {};
using POSITION = __POSITION*;
// An all-ones pointer value that no node address equals. The FromPos helpers of CList and CMap
// reject it together with null, so it can never be dereferenced as a node.
#define BEFORE_START_POSITION (reinterpret_cast<POSITION>(static_cast<intptr_t>(-1)))

namespace plat {
// Thrown as std::out_of_range by CArray. Both helpers are noreturn, so a check such as
// CArray::Check needs no return path after the call.
[[noreturn]] void ThrowCollectionIndex(const char* what);
// Thrown as std::invalid_argument by CList and CMap, for a bad position, a null source list or an
// access to an empty list.
[[noreturn]] void ThrowCollectionPosition(const char* what);
}  // namespace plat

// The framework's hash functions. The bucket of a key is HashKey(key) % the
// table size, so these fix the order in which maps enumerate.
template <class ARG_KEY>
inline UINT HashKey(ARG_KEY key) {
    // Integers and pointers: the low four bits are dropped, as the framework
    // does, since allocations and record numbers tend to share them.
    if constexpr (std::is_pointer_v<ARG_KEY>) {
        // The shift comes before the narrowing, so address bits 4 to 35 make up the hash. 0x1000
        // and 0x1008 both give 0x100 and share a bucket; the key comparison still tells them
        // apart.
        return static_cast<UINT>(reinterpret_cast<uintptr_t>(key) >> 4);
    } else {
        // The 32 bits the original's pointer-sized cast kept.
        return static_cast<UINT>(static_cast<uint32_t>(key) >> 4);
    }
}
// Arithmetic wraps at 32 bits. "ab" gives 97 * 33 + 98 = 3299. A null pointer hashes to 0, the
// same as an empty string.
UINT HashKey(const char16_t* key);  // hash = hash * 33 + ch over the characters
// CMap calls HashKey<ARG_KEY>(key) with an explicit template argument, which considers templates
// only. Without this specialisation a string key would take the pointer branch above and hash its
// address instead of its text.
template <>
inline UINT HashKey<const char16_t*>(const char16_t* key) {
    // Written without template arguments, so the plain overload wins; with them the call would
    // recurse into itself.
    return HashKey(static_cast<const char16_t*>(key));
}
inline UINT HashKey(const CString& key) { return HashKey(key.GetString()); }
// Maps that take their keys as CString hash the same characters as maps that take const char16_t*,
// so equal text gives an equal hash with either argument type.
template <>
inline UINT HashKey<const CString&>(const CString& key) {
    return HashKey(key.GetString());
}
template <>
inline UINT HashKey<CString>(CString key) {
    return HashKey(key.GetString());
}

// Equality is whatever operator== of the two types says. In a map the stored KEY and the argument
// may differ in type, for example CString against const char16_t*; for pointer elements it
// compares addresses, not the objects behind them.
template <class TYPE, class ARG_TYPE>
inline BOOL CompareElements(const TYPE* a, const ARG_TYPE* b) {
    return *a == *b;
}

// ---------------------------------------------------------------------------
// CArray: a contiguous array that grows by a step.

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    CArray() = default;
    // Copy construction takes over the growth step along with the elements.
    CArray(const CArray& other) : CObject(), m_data(other.m_data), m_growBy(other.m_growBy) {}
    // Assignment replaces the elements but leaves this array's own growth step as it was, as Copy
    // does.
    CArray& operator=(const CArray& other) {
        m_data = other.m_data;
        return *this;
    }

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_data.empty(); }
    // Gives -1 for an empty array, so a loop up to and including this bound does not run.
    INT_PTR GetUpperBound() const { return GetSize() - 1; }

    // New elements are value-initialised (0 for numbers and pointers). A
    // growBy of -1 keeps the current step; 0 or less than 0 at first use
    // means the framework's heuristic (an eighth of the size, 4..1024).
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
        if (newSize < 0) plat::ThrowCollectionIndex("CArray::SetSize: negative size");
        if (growBy >= 0) m_growBy = growBy;
        // Capacity is set first so that growth follows the step kept in m_growBy; the resize then
        // finds the room it needs. When shrinking, Reserve returns at once and the capacity stays.
        Reserve(static_cast<size_t>(newSize));
        m_data.resize(static_cast<size_t>(newSize));
    }
    void FreeExtra() { m_data.shrink_to_fit(); }
    // clear() alone would keep the capacity, hence the request to shrink. The growth step
    // survives.
    void RemoveAll() {
        m_data.clear();
        m_data.shrink_to_fit();
    }

    const TYPE& GetAt(INT_PTR i) const { return m_data[Check(i)]; }
    TYPE& GetAt(INT_PTR i) { return m_data[Check(i)]; }
    void SetAt(INT_PTR i, ARG_TYPE v) { m_data[Check(i)] = v; }
    TYPE& ElementAt(INT_PTR i) { return m_data[Check(i)]; }
    const TYPE& ElementAt(INT_PTR i) const { return m_data[Check(i)]; }
    TYPE& operator[](INT_PTR i) { return m_data[Check(i)]; }
    const TYPE& operator[](INT_PTR i) const { return m_data[Check(i)]; }
    // Null for an empty array even if capacity is reserved. A pointer obtained here goes stale as
    // soon as an operation reallocates the storage.
    const TYPE* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
    TYPE* GetData() { return m_data.empty() ? nullptr : m_data.data(); }

    // Writing past the end fills the gap with value-initialised elements: with size 2,
    // SetAtGrow(5, v) makes the size 6, leaves 2 to 4 at their default and puts v at 5.
    void SetAtGrow(INT_PTR i, ARG_TYPE v) {
        if (i < 0) plat::ThrowCollectionIndex("CArray::SetAtGrow: negative index");
        TYPE copy(v);  // v may refer into this array
        if (i >= GetSize()) SetSize(i + 1);
        m_data[static_cast<size_t>(i)] = std::move(copy);
    }
    INT_PTR Add(ARG_TYPE v) {
        INT_PTR i = GetSize();
        SetAtGrow(i, v);
        return i;
    }
    // Returns the index of the first appended element, which is the old size. The source is copied
    // first so that an array can be appended to itself: growing would otherwise invalidate the
    // range being inserted.
    INT_PTR Append(const CArray& src) {
        INT_PTR old = GetSize();
        std::vector<TYPE> copy(src.m_data);
        Reserve(m_data.size() + copy.size());
        m_data.insert(m_data.end(), copy.begin(), copy.end());
        return old;
    }
    void Copy(const CArray& src) {
        if (&src != this) m_data = src.m_data;
    }

    // An index beyond the end first grows the array, as the framework does.
    void InsertAt(INT_PTR i, ARG_TYPE v, INT_PTR count = 1) {
        if (i < 0 || count < 0) plat::ThrowCollectionIndex("CArray::InsertAt: negative index or count");
        // v may refer to an element of this array, and both SetSize and Reserve can move the
        // storage before v is used.
        TYPE copy(v);
        // With size 3, inserting at 5 first adds default elements at 3 and 4, and the new ones
        // then start at 5. This growth happens even when count is 0.
        if (i >= GetSize()) SetSize(i);
        Reserve(m_data.size() + static_cast<size_t>(count));
        m_data.insert(m_data.begin() + i, static_cast<size_t>(count), copy);
    }
    void InsertAt(INT_PTR start, const CArray* src) {
        if (!src) plat::ThrowCollectionIndex("CArray::InsertAt: null array");
        if (start < 0) plat::ThrowCollectionIndex("CArray::InsertAt: negative index");
        // The copy allows src to be this array, whose storage may move during the insertion.
        std::vector<TYPE> copy(src->m_data);
        if (start >= GetSize()) SetSize(start);
        m_data.insert(m_data.begin() + start, copy.begin(), copy.end());
    }
    void RemoveAt(INT_PTR i, INT_PTR count = 1) {
        // An index equal to the size is accepted when count is 0, and nothing is removed then.
        if (i < 0 || count < 0 || i + count > GetSize()) plat::ThrowCollectionIndex("CArray::RemoveAt: out of range");
        m_data.erase(m_data.begin() + i, m_data.begin() + i + count);
    }

private:
    // The one gate for indexed access. The sign is tested before the conversion to size_t, since a
    // negative index would turn into a huge unsigned one.
    size_t Check(INT_PTR i) const {
        if (i < 0 || i >= GetSize()) plat::ThrowCollectionIndex("CArray: index out of range");
        return static_cast<size_t>(i);
    }
    // Raises the capacity to the larger of the request and the present size plus one step, so that
    // repeated Add calls do not reallocate each time. With no step set and 100 elements in a full
    // array, 100 / 8 = 12 and the capacity asked for is 112; with 10 elements the lower limit of 4
    // applies and it is 14.
    void Reserve(size_t needed) {
        if (needed <= m_data.capacity()) return;
        size_t step = static_cast<size_t>(m_growBy);
        if (m_growBy <= 0) step = std::clamp<size_t>(m_data.size() / 8, 4, 1024);
        m_data.reserve(std::max(needed, m_data.size() + step));
    }

    std::vector<TYPE> m_data;
    // Zero or less selects the heuristic in Reserve; a positive value is the minimum number of
    // elements to grow by.
    INT_PTR m_growBy = 0;
};

// ---------------------------------------------------------------------------
// CList: a doubly linked list; a POSITION is a node.

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
    // The member order matters: InsertNode fills the node with a brace initialiser in the order
    // next, prev, data.
    struct Node {
        Node* next;
        Node* prev;
        TYPE data;
    };

public:
    // The block size only tuned the framework's allocator; nodes are allocated singly.
    explicit CList(INT_PTR blockSize = 10) { (void)blockSize; }
    // Copies the elements into new nodes. For lists of pointers only the pointers are copied, so
    // both lists then refer to the same objects.
    CList(const CList& other) : CObject() { AddTail(&other); }
    CList& operator=(const CList& other) {
        // Without this test, assigning a list to itself would empty it before the copy.
        if (&other != this) {
            RemoveAll();
            AddTail(&other);
        }
        return *this;
    }
    ~CList() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0; }

    // On an empty list the head and tail accessors throw instead of returning a reference to
    // nothing.
    TYPE& GetHead() { return NonEmpty(m_head, "CList::GetHead")->data; }
    const TYPE& GetHead() const { return NonEmpty(m_head, "CList::GetHead")->data; }
    TYPE& GetTail() { return NonEmpty(m_tail, "CList::GetTail")->data; }
    const TYPE& GetTail() const { return NonEmpty(m_tail, "CList::GetTail")->data; }

    TYPE RemoveHead() {
        Node* n = NonEmpty(m_head, "CList::RemoveHead");
        // The value has to be moved out before Unlink, which deletes the node holding it.
        TYPE v(std::move(n->data));
        Unlink(n);
        return v;
    }
    TYPE RemoveTail() {
        Node* n = NonEmpty(m_tail, "CList::RemoveTail");
        TYPE v(std::move(n->data));
        Unlink(n);
        return v;
    }

    POSITION AddHead(ARG_TYPE v) { return InsertNode(nullptr, m_head, v); }
    POSITION AddTail(ARG_TYPE v) { return InsertNode(m_tail, nullptr, v); }
    // The other list keeps its order in front of the present items. The items are pushed from last
    // to first: adding [1, 2] to [3] pushes 2, then 1, and gives [1, 2, 3].
    void AddHead(const CList* list) {
        if (!list) plat::ThrowCollectionPosition("CList::AddHead: null list");
        std::vector<TYPE> items;
        for (Node* n = list->m_head; n; n = n->next) items.push_back(n->data);
        for (auto it = items.rbegin(); it != items.rend(); ++it) AddHead(*it);
    }
    void AddTail(const CList* list) {
        if (!list) plat::ThrowCollectionPosition("CList::AddTail: null list");
        // The snapshot lets a list be appended to itself; walking the live nodes would keep
        // meeting the ones just added and never end.
        std::vector<TYPE> items;
        for (Node* n = list->m_head; n; n = n->next) items.push_back(n->data);
        for (auto& v : items) AddTail(v);
    }
    // Deletes the nodes, not the objects that pointer elements refer to. All positions into the
    // list become invalid.
    void RemoveAll() {
        for (Node* n = m_head; n;) {
            Node* next = n->next;
            delete n;
            n = next;
        }
        m_head = m_tail = nullptr;
        m_count = 0;
    }

    POSITION GetHeadPosition() const { return ToPos(m_head); }
    POSITION GetTailPosition() const { return ToPos(m_tail); }
    // Returns the element at pos and moves pos on, to null after the last one. Since pos has
    // already advanced, a caller that saved the old position may remove that node and carry on;
    // removing the node pos now names would break the walk.
    TYPE& GetNext(POSITION& pos) {
        Node* n = FromPos(pos, "CList::GetNext");
        pos = ToPos(n->next);
        return n->data;
    }
    const TYPE& GetNext(POSITION& pos) const {
        Node* n = FromPos(pos, "CList::GetNext");
        pos = ToPos(n->next);
        return n->data;
    }
    // The mirror of GetNext: pos moves towards the head and becomes null after the first element.
    TYPE& GetPrev(POSITION& pos) {
        Node* n = FromPos(pos, "CList::GetPrev");
        pos = ToPos(n->prev);
        return n->data;
    }
    const TYPE& GetPrev(POSITION& pos) const {
        Node* n = FromPos(pos, "CList::GetPrev");
        pos = ToPos(n->prev);
        return n->data;
    }
    TYPE& GetAt(POSITION pos) { return FromPos(pos, "CList::GetAt")->data; }
    const TYPE& GetAt(POSITION pos) const { return FromPos(pos, "CList::GetAt")->data; }
    void SetAt(POSITION pos, ARG_TYPE v) { FromPos(pos, "CList::SetAt")->data = v; }
    // The given position is dead afterwards; positions of other nodes stay valid because nodes
    // never move.
    void RemoveAt(POSITION pos) { Unlink(FromPos(pos, "CList::RemoveAt")); }

    // A null position inserts at the head (before) or the tail (after).
    POSITION InsertBefore(POSITION pos, ARG_TYPE v) {
        if (!pos) return AddHead(v);
        Node* at = FromPos(pos, "CList::InsertBefore");
        // When at is the head, at->prev is null, and InsertNode then makes the new node the head.
        return InsertNode(at->prev, at, v);
    }
    POSITION InsertAfter(POSITION pos, ARG_TYPE v) {
        if (!pos) return AddTail(v);
        Node* at = FromPos(pos, "CList::InsertAfter");
        return InsertNode(at, at->next, v);
    }

    // Searches after startAfter (from the head when null).
    POSITION Find(ARG_TYPE v, POSITION startAfter = nullptr) const {
        // The search starts behind startAfter, so passing the previous result back in steps
        // through duplicates without finding the same node again.
        Node* n = startAfter ? FromPos(startAfter, "CList::Find")->next : m_head;
        for (; n; n = n->next)
            if (CompareElements<TYPE, TYPE>(&n->data, &v)) return ToPos(n);
        return nullptr;
    }
    POSITION FindIndex(INT_PTR index) const {
        // An index out of range yields null here, not an exception, unlike the position-based
        // calls. A valid one is reached by walking from the head, so the cost grows with the
        // index.
        if (index < 0 || index >= m_count) return nullptr;
        Node* n = m_head;
        while (index--) n = n->next;
        return ToPos(n);
    }

private:
    static POSITION ToPos(Node* n) { return reinterpret_cast<POSITION>(n); }
    // Only null and the marker value can be recognised as bad. The caller must make sure that the
    // position belongs to a node still in this list.
    static Node* FromPos(POSITION pos, const char* what) {
        if (!pos || pos == BEFORE_START_POSITION) plat::ThrowCollectionPosition(what);
        return reinterpret_cast<Node*>(pos);
    }
    static Node* NonEmpty(Node* n, const char* what) {
        if (!n) plat::ThrowCollectionPosition(what);
        return n;
    }
    // prev and next must be neighbours, or null at an end of the list: a null prev makes the node
    // the new head, a null next the new tail, and both null the only node.
    POSITION InsertNode(Node* prev, Node* next, ARG_TYPE v) {
        // The node and its copy of v are complete before any link changes, so a copy that throws
        // leaves the list as it was.
        Node* n = new Node{next, prev, TYPE(v)};
        (prev ? prev->next : m_head) = n;
        (next ? next->prev : m_tail) = n;
        ++m_count;
        return ToPos(n);
    }
    // Joins the neighbours, or moves m_head or m_tail when there is none on that side, then frees
    // the node. Anything needed from the node must be taken out before.
    void Unlink(Node* n) {
        (n->prev ? n->prev->next : m_head) = n->next;
        (n->next ? n->next->prev : m_tail) = n->prev;
        delete n;
        --m_count;
    }

    // Both ends are null exactly when m_count is 0.
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    INT_PTR m_count = 0;
};

// ---------------------------------------------------------------------------
// CMap: a chained hash table. Enumeration goes through the buckets in order
// and, within a bucket, from the most recently added key to the oldest, as
// the framework's does; code that lists a map relies on that order.

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
public:
    // The key is const because the node's bucket and stored hash derive from it; changing it in
    // place would make the entry impossible to find. The value may be changed freely.
    struct CPair {
        const KEY key;
        VALUE value;

    protected:
        explicit CPair(ARG_KEY k) : key(k), value() {}
    };

private:
    // Each CPair that the map hands out is really one of these nodes, which is what makes the cast
    // back in PGetNextAssoc valid.
    struct Assoc : CPair {
        explicit Assoc(ARG_KEY k) : CPair(k) {}
        Assoc* next = nullptr;
        // The key's HashKey: a lookup compares only keys of its own hash, so
        // it reads no other key's text, and a rehash hashes nothing again.
        UINT hash = 0;
    };

public:
    explicit CMap(INT_PTR blockSize = 10) { (void)blockSize; }
    // The buckets hold owning raw pointers, so a memberwise copy would have two maps deleting the
    // same nodes.
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;
    ~CMap() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0; }
    UINT GetHashTableSize() const { return m_tableSize; }

    // Sets the number of buckets; only while the map is empty, since every
    // key's bucket depends on it.
    void InitHashTable(UINT size, BOOL allocNow = TRUE) {
        if (m_count != 0) throw std::logic_error("CMap::InitHashTable: map is not empty");
        if (size == 0) throw std::invalid_argument("CMap::InitHashTable: zero buckets");
        m_table.clear();
        m_tableSize = size;
        // With allocNow FALSE the table stays empty, and operator[] allocates it at the first
        // insertion from m_tableSize.
        if (allocNow) m_table.assign(size, nullptr);
    }

    // Growth by load, as the template library's maps do: once the keys pass
    // high x buckets, the table is rebuilt for optimal keys per bucket. Off
    // unless asked for, as in the framework's own map. The table never shrinks
    // by itself, so removing keys while enumerating stays safe.
    void SetOptimalLoad(float optimal, float high) {
        // An optimal load that is not positive becomes 0.75, and a high load not above the optimal
        // one becomes 2.25. Nothing is rebuilt here; the limits are first applied at the next
        // insertion of a new key or release of a hold.
        m_optimalLoad = optimal > 0 ? optimal : 0.75f;
        m_highLoad = high > m_optimalLoad ? high : 2.25f;
        m_autoRehash = true;
    }
    // Holds nest: each call needs its own EnableAutoRehash before growth resumes.
    void DisableAutoRehash() { ++m_rehashHold; }
    void EnableAutoRehash() {
        // The last release checks the load at once, because keys added during the hold may have
        // passed the limit. A call without a hold does nothing.
        if (m_rehashHold > 0 && --m_rehashHold == 0) GrowIfLoaded();
    }
    // Rebuilds the table with at least the given buckets (0: optimal for the
    // present keys).
    void Rehash(UINT buckets = 0) {
        if (buckets == 0) buckets = PickSize(static_cast<double>(m_count) / m_optimalLoad);
        if (buckets == m_tableSize && !m_table.empty()) return;
        // The new buckets are allocated before any chain is touched, so a failed allocation leaves
        // the map intact.
        std::vector<Assoc*> table(buckets, nullptr);
        for (Assoc* head : m_table) {
            for (Assoc* a = head; a;) {
                // The link must be saved first, since the node's next is overwritten when it joins
                // its new chain. Nodes are relinked and never copied, so pairs and positions held
                // by callers stay valid, although the enumeration order changes with the bucket
                // count.
                Assoc* next = a->next;
                const UINT bucket = a->hash % buckets;
                a->next = table[bucket];
                table[bucket] = a;
                a = next;
            }
        }
        m_table.swap(table);
        m_tableSize = buckets;
    }

    // On a miss value is left untouched and, unlike with operator[], no entry is added.
    BOOL Lookup(ARG_KEY key, VALUE& value) const {
        const Assoc* a = Find(key, HashKey<ARG_KEY>(key));
        if (!a) return FALSE;
        value = a->value;
        return TRUE;
    }
    // Gives null for an absent key. The pair stays valid while the table grows, until its key is
    // removed or the map is cleared.
    CPair* PLookup(ARG_KEY key) { return Find(key, HashKey<ARG_KEY>(key)); }
    const CPair* PLookup(ARG_KEY key) const { return Find(key, HashKey<ARG_KEY>(key)); }

    // An absent key is inserted with a value-initialised value, so even a mere read adds an entry.
    // Use Lookup or PLookup to test for presence.
    VALUE& operator[](ARG_KEY key) {
        const UINT hash = HashKey<ARG_KEY>(key);
        if (Assoc* a = Find(key, hash)) return a->value;
        if (m_table.empty()) m_table.assign(m_tableSize, nullptr);
        Assoc* a = new Assoc(key);
        a->hash = hash;
        // New nodes go to the front of their chain, which gives the newest-first order within a
        // bucket.
        a->next = m_table[hash % m_tableSize];
        m_table[hash % m_tableSize] = a;
        ++m_count;
        // A rebuild here only relinks nodes, so a still points to the new entry and the returned
        // reference is good.
        GrowIfLoaded();
        return a->value;
    }
    void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }

    BOOL RemoveKey(ARG_KEY key) {
        if (m_table.empty()) return FALSE;
        const UINT hash = HashKey<ARG_KEY>(key);
        // link is the address of the pointer that leads to the current node, either the bucket
        // slot or the previous node's next. Removing the first node of a chain therefore needs no
        // special case.
        Assoc** link = &m_table[hash % m_tableSize];
        for (; *link; link = &(*link)->next) {
            if ((*link)->hash == hash && CompareElements<KEY, std::remove_reference_t<ARG_KEY>>(&(*link)->key, &key)) {
                Assoc* a = *link;
                *link = a->next;
                delete a;
                --m_count;
                return TRUE;
            }
        }
        return FALSE;
    }
    void RemoveAll() {
        for (Assoc*& head : m_table) {
            for (Assoc* a = head; a;) {
                Assoc* next = a->next;
                delete a;
                a = next;
            }
            head = nullptr;
        }
        // An empty m_table means that no buckets are allocated, which Find, RemoveKey and
        // operator[] test for. The bucket count in m_tableSize is kept for the next insertion.
        m_table.clear();
        m_count = 0;
    }

    // Null for an empty map, so a loop that runs while the position is not null does not start.
    POSITION GetStartPosition() const { return reinterpret_cast<POSITION>(First(0)); }
    // Hands out the entry at pos and moves pos to the following one, or to null after the last.
    // The entry just returned may then be removed, as pos no longer depends on it.
    void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
        const Assoc* a = FromPos(pos);
        key = a->key;
        value = a->value;
        pos = reinterpret_cast<POSITION>(Next(a));
    }
    const CPair* PGetFirstAssoc() const { return First(0); }
    CPair* PGetFirstAssoc() { return First(0); }
    // A null pair yields null, whereas GetNextAssoc throws for a null position.
    const CPair* PGetNextAssoc(const CPair* pair) const {
        return pair ? Next(static_cast<const Assoc*>(pair)) : nullptr;
    }
    CPair* PGetNextAssoc(const CPair* pair) { return pair ? Next(static_cast<const Assoc*>(pair)) : nullptr; }

private:
    // The caller passes the hash in, so operator[] computes it once for both the search and the
    // insertion.
    Assoc* Find(ARG_KEY key, UINT hash) const {
        if (m_table.empty()) return nullptr;
        for (Assoc* a = m_table[hash % m_tableSize]; a; a = a->next)
            if (a->hash == hash && CompareElements<KEY, std::remove_reference_t<ARG_KEY>>(&a->key, &key)) return a;
        return nullptr;
    }
    // First occupied bucket from the given one on. A start beyond the last bucket or an
    // unallocated table gives null, which ends an enumeration.
    Assoc* First(size_t bucket) const {
        for (; bucket < m_table.size(); ++bucket)
            if (m_table[bucket]) return m_table[bucket];
        return nullptr;
    }
    // At the end of a chain the stored hash tells which bucket it was: with 17 buckets, hash 40
    // lies in bucket 6 and the scan goes on from 7.
    Assoc* Next(const Assoc* a) const { return a->next ? a->next : First(a->hash % m_tableSize + 1); }
    static const Assoc* FromPos(POSITION pos) {
        if (!pos || pos == BEFORE_START_POSITION) plat::ThrowCollectionPosition("CMap::GetNextAssoc");
        return reinterpret_cast<const Assoc*>(pos);
    }

    // With the default loads and 17 buckets the limit is 17 * 2.25 = 38.25, so the 39th key
    // triggers a rebuild: 39 / 0.75 = 52, and the next prime is 53.
    void GrowIfLoaded() {
        if (m_autoRehash && m_rehashHold == 0 &&
            static_cast<double>(m_count) > m_tableSize * static_cast<double>(m_highLoad))
            Rehash();
    }
    // The smallest prime of at least the wanted size and 17.
    static UINT PickSize(double wanted) {
        // The upper limit 0x7fffffff is itself prime, so the search below stops there at the
        // latest and cannot overflow.
        UINT n = wanted < 17 ? 17 : wanted > 0x7fffffff ? 0x7fffffff : static_cast<UINT>(wanted);
        auto prime = [](UINT v) {
            for (UINT d = 2; static_cast<unsigned long long>(d) * d <= v; ++d)
                if (v % d == 0) return false;
            return true;
        };
        while (!prime(n)) ++n;
        return n;
    }

    // Either empty or exactly m_tableSize long; the bucket computations rely on this.
    std::vector<Assoc*> m_table;
    UINT m_tableSize = 17;
    INT_PTR m_count = 0;
    bool m_autoRehash = false;
    // Number of open DisableAutoRehash calls; growth by load is off while it is above 0.
    int m_rehashHold = 0;
    float m_optimalLoad = 0.75f;
    float m_highLoad = 2.25f;
};

// ---------------------------------------------------------------------------
// Typed pointer wrappers: the same storage, with casts to the element type.

template <class BASE, class TYPE>
class CTypedPtrArray : public BASE {
public:
    TYPE GetAt(INT_PTR i) const { return static_cast<TYPE>(BASE::GetAt(i)); }
    // Returns the stored slot itself seen as a TYPE, so that callers can assign through it. This
    // needs TYPE to be a pointer with the same representation as the stored one, and a conversion
    // that does not adjust the address; GetAt converts by value instead.
    TYPE& ElementAt(INT_PTR i) { return reinterpret_cast<TYPE&>(BASE::ElementAt(i)); }
    void SetAt(INT_PTR i, TYPE v) { BASE::SetAt(i, v); }
    void SetAtGrow(INT_PTR i, TYPE v) { BASE::SetAtGrow(i, v); }
    INT_PTR Add(TYPE v) { return BASE::Add(v); }
    void InsertAt(INT_PTR i, TYPE v, INT_PTR count = 1) { BASE::InsertAt(i, v, count); }
    TYPE& operator[](INT_PTR i) { return ElementAt(i); }
    // The const form returns the pointer by value, so the slot of a const array cannot be replaced
    // through it.
    TYPE operator[](INT_PTR i) const { return GetAt(i); }
};

// The typed AddHead and AddTail hide the base overloads that take a whole list; those have to be
// called with the base class named. The reference-returning methods view the node's slot as a
// TYPE, under the same condition as in CTypedPtrArray.
template <class BASE, class TYPE>
class CTypedPtrList : public BASE {
public:
    explicit CTypedPtrList(INT_PTR blockSize = 10) : BASE(blockSize) {}
    TYPE& GetHead() { return reinterpret_cast<TYPE&>(BASE::GetHead()); }
    TYPE GetHead() const { return static_cast<TYPE>(BASE::GetHead()); }
    TYPE& GetTail() { return reinterpret_cast<TYPE&>(BASE::GetTail()); }
    TYPE GetTail() const { return static_cast<TYPE>(BASE::GetTail()); }
    TYPE RemoveHead() { return static_cast<TYPE>(BASE::RemoveHead()); }
    TYPE RemoveTail() { return static_cast<TYPE>(BASE::RemoveTail()); }
    POSITION AddHead(TYPE v) { return BASE::AddHead(v); }
    POSITION AddTail(TYPE v) { return BASE::AddTail(v); }
    TYPE& GetNext(POSITION& pos) { return reinterpret_cast<TYPE&>(BASE::GetNext(pos)); }
    TYPE GetNext(POSITION& pos) const { return static_cast<TYPE>(BASE::GetNext(pos)); }
    TYPE& GetPrev(POSITION& pos) { return reinterpret_cast<TYPE&>(BASE::GetPrev(pos)); }
    TYPE GetPrev(POSITION& pos) const { return static_cast<TYPE>(BASE::GetPrev(pos)); }
    TYPE& GetAt(POSITION pos) { return reinterpret_cast<TYPE&>(BASE::GetAt(pos)); }
    TYPE GetAt(POSITION pos) const { return static_cast<TYPE>(BASE::GetAt(pos)); }
    void SetAt(POSITION pos, TYPE v) { BASE::SetAt(pos, v); }
    POSITION InsertBefore(POSITION pos, TYPE v) { return BASE::InsertBefore(pos, v); }
    POSITION InsertAfter(POSITION pos, TYPE v) { return BASE::InsertAfter(pos, v); }
    // Compares pointer values, so it finds this very object and not an equal one.
    POSITION Find(TYPE v, POSITION startAfter = nullptr) const { return BASE::Find(v, startAfter); }
};

template <class BASE, class KEY, class VALUE>
class CTypedPtrMap : public BASE {
public:
    BOOL Lookup(KEY key, VALUE& value) const {
        // Goes through PLookup because the base Lookup would need a variable of the base's value
        // type to write into.
        typename BASE::CPair const* p = BASE::PLookup(key);
        if (!p) return FALSE;
        value = static_cast<VALUE>(p->value);
        return TRUE;
    }
    // As in the base, an absent key is added, here with a null pointer as its value.
    VALUE& operator[](KEY key) { return reinterpret_cast<VALUE&>(BASE::operator[](key)); }
    void SetAt(KEY key, VALUE value) { BASE::SetAt(key, value); }
    BOOL RemoveKey(KEY key) { return BASE::RemoveKey(key); }
    void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
        // CPair::key is const, so the const is stripped to get a local that the base can assign
        // to. Key and value are then converted to the typed forms.
        std::remove_const_t<decltype(BASE::CPair::key)> k{};
        decltype(BASE::CPair::value) v{};
        BASE::GetNextAssoc(pos, k, v);
        key = static_cast<KEY>(k);
        value = static_cast<VALUE>(v);
    }
};

// ---------------------------------------------------------------------------
// The framework's named collection classes.

class CStringArray : public CArray<CString, const CString&> {};
// Holds bare pointers: removing elements or destroying the array does not delete what they point
// to. The same goes for the other pointer collections below.
class CPtrArray : public CArray<void*, void*> {};
class CObArray : public CArray<CObject*, CObject*> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CByteArray : public CArray<BYTE, BYTE> {};
class CWordArray : public CArray<WORD, WORD> {};
class CUIntArray : public CArray<UINT, UINT> {};

class CStringList : public CList<CString, const CString&> {
public:
    explicit CStringList(INT_PTR blockSize = 10) : CList(blockSize) {}
};
class CPtrList : public CList<void*, void*> {
public:
    explicit CPtrList(INT_PTR blockSize = 10) : CList(blockSize) {}
};
class CObList : public CList<CObject*, CObject*> {
public:
    explicit CObList(INT_PTR blockSize = 10) : CList(blockSize) {}
};

// The key is stored as a CString but looked up by const char16_t*, which is hashed by its text
// through the specialisation of HashKey.
class CMapStringToPtr : public CMap<CString, const char16_t*, void*, void*> {};
class CMapStringToOb : public CMap<CString, const char16_t*, CObject*, CObject*> {};
// An absent key read through operator[] is inserted with an empty string; Lookup reports it as
// missing.
class CMapStringToString : public CMap<CString, const char16_t*, CString, const char16_t*> {};
class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {};
class CMapPtrToWord : public CMap<void*, void*, WORD, WORD> {};
// The dropped low bits put neighbouring keys together: 0 to 15 all hash to 0 and 16 hashes to 1.
// With 17 buckets key 272 hashes to 17 and so lands in bucket 0 again.
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {};
class CMapWordToOb : public CMap<WORD, WORD, CObject*, CObject*> {};
