// Insertion, lookup and removal in the name dictionaries, and the supply of
// their nodes from 4096-node blocks. One walk serves both forms: the local
// one links by pointers into the local pool, the shared one by offsets into
// the shared memory, where every offset is checked before it is followed.
#include "platform/platform.h"

#include "runtime/imdb/core/Dictionary.h"

#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/SharedHeap.h"

#include <cstring>

namespace Imdb {
namespace {

// Root words of the record: node blocks, free nodes, index blocks, free
// index-row nodes, then the 127 roots.
enum : int { kNodeBlocks = 0, kFreeNodes = 1, kIndexBlocks = 2, kFreeIndexNodes = 3, kFirstRoot = 4 };

// Bounds the walk of a damaged shared tree that links back on itself.
constexpr int kMaxSteps = 1 << 20;

struct LocalMemory {
    using Link = uintptr_t;
    using Node = LocalDictNode;
    using IndexNode = LocalIndexRowNode;
    static constexpr int32_t kOutOfMemory = kErrOutOfLocalMemory;

    LocalPool& pool;
    bool damaged = false;

    Link* Words() { return static_cast<Link*>(pool.dictionary); }
    template <class T>
    T* At(Link l) {
        return reinterpret_cast<T*>(l);
    }
    Link Alloc(size_t n) { return reinterpret_cast<Link>(LocalAlloc(pool, n)); }
    void Free(Link l) { LocalFree(pool, reinterpret_cast<void*>(l)); }
};

struct SharedMemoryForm {
    using Link = uint32_t;
    using Node = SharedDictNode;
    using IndexNode = SharedIndexRowNode;
    static constexpr int32_t kOutOfMemory = kErrOutOfSharedMemory;

    SharedMemory& shm;
    bool damaged = false;

    char* Base() { return static_cast<char*>(shm.view); }
    Link* Words() {
        if (!shm.view) return nullptr;
        uint32_t off = SharedWord(shm, kShDictionary);
        if (!Valid(off, kSharedDictionarySize)) return nullptr;
        return reinterpret_cast<Link*>(Base() + off);
    }
    bool Valid(uint32_t off, uint32_t size) {
        uint32_t end = SharedWord(shm, kShHeapEnd);
        bool ok = off >= kSharedHeaderSize && off % 4 == 0 && uint64_t(off) + size <= end;
        if (!ok) damaged = true;
        return ok;
    }
    template <class T>
    T* At(Link l) {
        return Valid(l, sizeof(T)) ? reinterpret_cast<T*>(Base() + l) : nullptr;
    }
    Link Alloc(size_t n) {
        void* p = SharedAlloc(shm, n);
        return p ? Link(static_cast<char*>(p) - Base()) : 0;
    }
    void Free(Link l) { SharedFree(shm, Base() + l); }
};

template <class M>
class Tree {
public:
    using Link = typename M::Link;
    using Node = typename M::Node;
    using IndexNode = typename M::IndexNode;

    explicit Tree(M& m) : m_memory(m), m_w(m.Words()) {}
    bool usable() const { return m_w != nullptr; }

    // The root and the part of the key stored below it. Keys that start with
    // a unit above 126 (and the empty key) live under root 0 with all their
    // units, so they can never meet a key of another root.
    Link* RootFor(const char16_t*& key) {
        char16_t c = key[0];
        if (c >= 1 && c < kDictRoots) {
            ++key;
            return &m_w[kFirstRoot + c];
        }
        return &m_w[kFirstRoot];
    }

    // A terminator routes like unit 64 for the units that meet it.
    static int Route(uint16_t at, char16_t c) {
        if (c == at) return 0;
        if (at == 0) return c < 64 ? -1 : 1;
        return c < at ? -1 : 1;
    }

    int32_t GrowNodes() { return Grow<Node>(kNodeBlocks, kFreeNodes, &Node::equal); }
    int32_t GrowIndexNodes() { return Grow<IndexNode>(kIndexBlocks, kFreeIndexNodes, &IndexNode::next); }

    Link NewNode(char16_t unit) {
        if (!m_w[kFreeNodes] && GrowNodes() != 1) return 0;
        Link l = m_w[kFreeNodes];
        Node* n = m_memory.template At<Node>(l);
        if (!n) return 0;
        m_w[kFreeNodes] = n->equal;
        *n = Node{uint16_t(unit), 0, 0, 0, 0};
        return l;
    }

    void FreeNode(Link l) {
        Node* n = m_memory.template At<Node>(l);
        if (!n) return;
        *n = Node{0, 0, 0, m_w[kFreeNodes], 0};
        m_w[kFreeNodes] = l;
    }

    int32_t Insert(const char16_t* key, Link value, Link* terminator) {
        Link* link = RootFor(key);
        for (int steps = 0; *link; ++steps) {
            Node* n = m_memory.template At<Node>(*link);
            if (!n || steps > kMaxSteps) return M::kOutOfMemory;
            int r = Route(n->unit, *key);
            if (r == 0) {
                if (*key == 0) {
                    if (terminator) *terminator = *link;
                    return kErrDuplicateIndexValue;
                }
                link = &n->equal;
                ++key;
            } else {
                link = r < 0 ? &n->lower : &n->higher;
            }
        }
        // One new node per remaining unit, down to the terminator.
        for (;;) {
            Link l = NewNode(*key);
            if (!l) return M::kOutOfMemory;
            *link = l;
            Node* n = m_memory.template At<Node>(l);
            if (*key == 0) {
                n->equal = value;
                if (terminator) *terminator = l;
                return 0;
            }
            link = &n->equal;
            ++key;
        }
    }

    Link FindTerminator(const char16_t* key) {
        Link l = *RootFor(key);
        for (int steps = 0; l && steps <= kMaxSteps; ++steps) {
            Node* n = m_memory.template At<Node>(l);
            if (!n) return 0;
            int r = Route(n->unit, *key);
            if (r == 0) {
                if (*key == 0) return l;
                l = n->equal;
                ++key;
            } else {
                l = r < 0 ? n->lower : n->higher;
            }
        }
        return 0;
    }

    // Walks along key. With near unset: the node after the key's last unit
    // (the subtree of every longer key), or 0. With near set: the last node
    // visited, which holds the key's last unit when the key was used up.
    Link Walk(const char16_t* key, bool near) {
        Link l = *RootFor(key);
        Link last = 0;
        for (int steps = 0; l && steps <= kMaxSteps; ++steps) {
            Node* n = m_memory.template At<Node>(l);
            if (!n) return 0;
            last = l;
            if (*key == 0) return l;
            int r = Route(n->unit, *key);
            if (r == 0) {
                ++key;
                if (*key == 0 && near) return l;
                l = n->equal;
            } else {
                l = r < 0 ? n->lower : n->higher;
            }
        }
        return near ? last : 0;
    }

    // Below the deepest node of the key's path that was reached sideways or
    // has a side child (the branch point), the path belongs to this key.
    void Remove(const char16_t* key) {
        Link* root = RootFor(key);
        Link* link = root;
        Link* branchLink = nullptr;
        bool sideways = false, found = false;
        for (int steps = 0; *link && steps <= kMaxSteps; ++steps) {
            Node* n = m_memory.template At<Node>(*link);
            if (!n) return;
            if (sideways || n->lower || n->higher) branchLink = link;
            int r = Route(n->unit, *key);
            if (r == 0) {
                if (*key == 0) {
                    found = true;
                    break;
                }
                link = &n->equal;
                ++key;
                sideways = false;
            } else {
                link = r < 0 ? &n->lower : &n->higher;
                sideways = true;
            }
        }
        if (found) CutPath(root, branchLink);
    }

    // Removes every key that begins with prefix; mode 0 also gives back the
    // index-row lists hanging from the removed terminators.
    void RemovePrefix(const char16_t* prefix, int mode) {
        Link* root = RootFor(prefix);
        if (!*prefix) {
            // The prefix is just the root's unit: the whole tree goes.
            FreeSubtree(*root, mode, 0);
            *root = 0;
            return;
        }
        Link* link = root;
        Link* branchLink = nullptr;
        bool sideways = false;
        for (int steps = 0;; ++steps) {
            if (!*link || steps > kMaxSteps) return;
            Node* n = m_memory.template At<Node>(*link);
            if (!n) return;
            if (sideways || n->lower || n->higher) branchLink = link;
            int r = Route(n->unit, *prefix);
            if (r != 0) {
                link = r < 0 ? &n->lower : &n->higher;
                sideways = true;
                continue;
            }
            if (*prefix == 0) return;  // the prefix runs past a whole key
            if (prefix[1] == 0) {
                // n holds the prefix's last unit: everything below it goes,
                // and n ends the path as a terminator.
                FreeSubtree(n->equal, mode, 0);
                n->unit = 0;
                n->equal = 0;
                CutPath(root, branchLink);
                return;
            }
            link = &n->equal;
            ++prefix;
            sideways = false;
        }
    }

    // Appends the values of every terminator below node in walk order,
    // doubling the array through the local pool when it is full. 1, or 7.
    template <class Out>
    int32_t Collect(Link node, Out& out, int depth) {
        for (int steps = 0; node && steps <= kMaxSteps && depth < kMaxSteps; ++steps) {
            Node* n = m_memory.template At<Node>(node);
            if (!n) return 1;
            if (n->lower && Collect(n->lower, out, depth + 1) != 1) return kErrOutOfLocalMemory;
            if (n->unit == 0) {
                if (!out(n->equal)) return kErrOutOfLocalMemory;
            } else if (Collect(n->equal, out, depth + 1) != 1) {
                return kErrOutOfLocalMemory;
            }
            node = n->higher;  // iterate rather than recurse on the right
        }
        return 1;
    }

    // The number range walk. A position's nodes are all visited (a
    // position holds at most the digits, '.', '-' and a terminator); the
    // bounds prune the digits.
    struct RangeState {
        const std::u16string* low;
        const std::u16string* high;
        uint32_t depth;  // digits taken
        int cmpLow;  // the digits so far against the low bound's first ones
        int cmpHigh;
    };
    static bool Feasible(const RangeState& s) {
        const uint32_t la = uint32_t(s.low->size()), lb = uint32_t(s.high->size()), d = s.depth;
        if (d > lb) return false;
        if ((d > la + 1 ? d : la + 1) + 1 <= lb) return true;  // a length between the bounds' lengths
        if (d <= la && s.cmpLow >= 0 && (la < lb || s.cmpHigh <= 0)) return true;
        return lb > la && s.cmpHigh <= 0;
    }
    static bool Inside(const RangeState& s) {
        const uint32_t la = uint32_t(s.low->size()), lb = uint32_t(s.high->size()), d = s.depth;
        if (d < la || d > lb || d == 0) return false;
        return (d > la || s.cmpLow >= 0) && (d < lb || s.cmpHigh <= 0);
    }
    static RangeState Push(RangeState s, char16_t digit) {
        if (s.depth < s.low->size() && s.cmpLow == 0)
            s.cmpLow = digit < (*s.low)[s.depth] ? -1 : digit > (*s.low)[s.depth];
        if (s.depth < s.high->size() && s.cmpHigh == 0)
            s.cmpHigh = digit < (*s.high)[s.depth] ? -1 : digit > (*s.high)[s.depth];
        ++s.depth;
        return s;
    }

    template <class Out>
    bool RangeWalk(Link node, const RangeState* state, const DictNumberRange& range, uint32_t& budget, Out& out,
                   int position) {
        for (; node;) {
            if (budget == 0 || position > 2 * kImdbMaxKeyUnitsForRange) return false;
            --budget;
            Node* n = m_memory.template At<Node>(node);
            if (!n) return true;
            if (n->lower && !RangeWalk(n->lower, state, range, budget, out, position)) return false;
            const char16_t u = n->unit;
            if (!state) {
                // The first unit: the sign chooses the bounds.
                if (u == u'-' && range.negative) {
                    RangeState s{&range.negLow, &range.negHigh, 0, 0, 0};
                    if (!RangeWalk(n->equal, &s, range, budget, out, position + 1)) return false;
                } else if (u >= u'0' && u <= u'9' && range.positive) {
                    RangeState s = Push(RangeState{&range.posLow, &range.posHigh, 0, 0, 0}, u);
                    if (Feasible(s) && !RangeWalk(n->equal, &s, range, budget, out, position + 1)) return false;
                }
            } else if (u == 0) {
                if (Inside(*state)) out(n->equal);
            } else if (u == u'.') {
                if (state->depth > 0 && !RangeWalk(n->equal, state, range, budget, out, position + 1)) return false;
            } else if (u >= u'0' && u <= u'9') {
                RangeState s = Push(*state, u);
                if (Feasible(s) && !RangeWalk(n->equal, &s, range, budget, out, position + 1)) return false;
            }
            node = n->higher;
        }
        return true;
    }

private:
    static constexpr int kImdbMaxKeyUnitsForRange = 256;

    // Takes the key's path out below the branch point (or the whole root
    // tree without one) and frees it down to the terminator.
    void CutPath(Link* root, Link* branchLink) {
        Link start;
        if (!branchLink) {
            start = *root;
            *root = 0;
        } else {
            start = *branchLink;
            Node* b = m_memory.template At<Node>(start);
            Link lo = b->lower, hi = b->higher;
            if (lo && hi) {
                // The higher child takes the place; the lower one hangs at
                // the end of its lower-most chain.
                Link h = hi;
                for (int steps = 0; steps <= kMaxSteps; ++steps) {
                    Node* hn = m_memory.template At<Node>(h);
                    if (!hn) return;
                    if (!hn->lower) {
                        hn->lower = lo;
                        break;
                    }
                    h = hn->lower;
                }
                *branchLink = hi;
            } else {
                *branchLink = lo ? lo : hi;
            }
        }
        for (int steps = 0; start && steps <= kMaxSteps; ++steps) {
            Node* n = m_memory.template At<Node>(start);
            if (!n) return;
            Link next = n->unit ? n->equal : 0;
            FreeNode(start);
            start = next;
        }
    }

    void FreeSubtree(Link l, int mode, int depth) {
        for (int steps = 0; l && steps <= kMaxSteps && depth < kMaxSteps; ++steps) {
            Node* n = m_memory.template At<Node>(l);
            if (!n) return;
            FreeSubtree(n->lower, mode, depth + 1);
            if (n->unit != 0)
                FreeSubtree(n->equal, mode, depth + 1);
            else if (mode == 0)
                FreeIndexList(n->equal);
            Link next = n->higher;
            FreeNode(l);
            l = next;
        }
    }

    // Puts an index-row list (count in its first node) on the free list.
    void FreeIndexList(Link first) {
        IndexNode* head = first ? m_memory.template At<IndexNode>(first) : nullptr;
        if (!head) return;
        uint32_t count = head->count;
        Link l = first;
        for (uint32_t i = 0; l && i < count && i <= uint32_t(kMaxSteps); ++i) {
            IndexNode* n = m_memory.template At<IndexNode>(l);
            if (!n) return;
            Link next = n->next;
            *n = IndexNode{0, 0, m_w[kFreeIndexNodes]};
            m_w[kFreeIndexNodes] = l;
            l = next;
        }
    }

    // Adds a block of 4096 nodes chained through their link field in front
    // of the free list, recorded in a block record.
    template <class T>
    int32_t Grow(int blocksWord, int freeWord, Link T::*chain) {
        Link record = m_memory.Alloc(2 * sizeof(Link));
        if (!record) return M::kOutOfMemory;
        Link block = m_memory.Alloc(kDictBlockNodes * sizeof(T));
        if (!block) {
            m_memory.Free(record);
            return M::kOutOfMemory;
        }
        T* nodes = m_memory.template At<T>(block);
        Link* rec = m_memory.template At<Link>(record);
        if (!nodes || !rec) return M::kOutOfMemory;
        std::memset(static_cast<void*>(nodes), 0, kDictBlockNodes * sizeof(T));
        for (uint32_t i = 0; i + 1 < kDictBlockNodes; ++i) nodes[i].*chain = Link(block + (i + 1) * sizeof(T));
        nodes[kDictBlockNodes - 1].*chain = m_w[freeWord];
        rec[0] = block;
        rec[1] = m_w[blocksWord];
        m_w[blocksWord] = record;
        m_w[freeWord] = block;
        return 1;
    }

    M& m_memory;
    Link* m_w;
};

template <class M>
int32_t CreateIn(M& m, size_t size, void*& root, int32_t& error) {
    typename M::Link rec = m.Alloc(size);
    if (!rec) {
        error = M::kOutOfMemory;
        return 0;
    }
    void* p = m.template At<char>(rec);
    std::memset(p, 0, size);
    root = p;
    return 1;
}

}  // namespace

int LocalDictCreate(LocalPool& pool, int32_t& error) {
    LocalMemory m{pool};
    void* root = nullptr;
    if (!CreateIn(m, sizeof(LocalDictionary), root, error)) return 0;
    pool.dictionary = root;
    Tree<LocalMemory> t(m);
    int32_t r = t.GrowNodes();
    if (r == 1) r = t.GrowIndexNodes();
    if (r != 1) {
        error = r;
        return 0;
    }
    return 1;
}

int SharedDictCreate(SharedMemory& shm, int32_t& error) {
    SharedMemoryForm m{shm};
    void* root = nullptr;
    if (!CreateIn(m, kSharedDictionarySize, root, error)) return 0;
    SharedWord(shm, kShDictionary) = uint32_t(static_cast<char*>(root) - static_cast<char*>(shm.view));
    shm.dictionary = root;
    Tree<SharedMemoryForm> t(m);
    int32_t r = t.GrowNodes();
    if (r == 1) r = t.GrowIndexNodes();
    if (r != 1) {
        error = r;
        return 0;
    }
    return 1;
}

int32_t LocalDictInsert(LocalPool& pool, const char16_t* key, uintptr_t value, LocalDictNode** node) {
    LocalMemory m{pool};
    Tree<LocalMemory> t(m);
    if (!t.usable() || !key) return kErrOutOfLocalMemory;
    uintptr_t term = 0;
    int32_t r = t.Insert(key, value, &term);
    if (node) *node = reinterpret_cast<LocalDictNode*>(term);
    return r;
}

namespace {

int32_t SharedInsertRaw(SharedMemory& shm, const char16_t* key, uint32_t value, SharedDictNode** node) {
    SharedMemoryForm m{shm};
    Tree<SharedMemoryForm> t(m);
    if (!t.usable() || !key) return kErrOutOfSharedMemory;
    uint32_t term = 0;
    int32_t r = t.Insert(key, value, &term);
    if (node) *node = term ? m.At<SharedDictNode>(term) : nullptr;
    return r;
}

uint32_t SharedFindRaw(SharedMemory& shm, const char16_t* key, SharedDictNode** node) {
    SharedMemoryForm m{shm};
    Tree<SharedMemoryForm> t(m);
    if (!t.usable() || !key) return 0;
    uint32_t term = t.FindTerminator(key);
    SharedDictNode* n = term ? m.At<SharedDictNode>(term) : nullptr;
    if (node) *node = n;
    return n ? n->equal : 0;
}

}  // namespace

int32_t SharedDictInsert(SharedMemory& shm, const char16_t* key, const void* value, SharedDictNode** node) {
    uint32_t off = value ? uint32_t(static_cast<const char*>(value) - static_cast<char*>(shm.view)) : 0;
    return SharedInsertRaw(shm, key, off, node);
}

int32_t SharedDictInsertNumber(SharedMemory& shm, const char16_t* key, uint32_t value, SharedDictNode** node) {
    return SharedInsertRaw(shm, key, value, node);
}

uintptr_t LocalDictFind(LocalPool& pool, const char16_t* key) {
    LocalDictNode* n = LocalDictFindNode(pool, key);
    return n ? n->equal : 0;
}

LocalDictNode* LocalDictFindNode(LocalPool& pool, const char16_t* key) {
    LocalMemory m{pool};
    Tree<LocalMemory> t(m);
    if (!t.usable() || !key) return nullptr;
    return reinterpret_cast<LocalDictNode*>(t.FindTerminator(key));
}

void* SharedDictFind(SharedMemory& shm, const char16_t* key) {
    uint32_t off = SharedFindRaw(shm, key, nullptr);
    // A stored offset outside the heap is not handed out.
    if (!off || off >= SharedWord(shm, kShHeapEnd)) return nullptr;
    return static_cast<char*>(shm.view) + off;
}

uint32_t SharedDictFindNumber(SharedMemory& shm, const char16_t* key) { return SharedFindRaw(shm, key, nullptr); }

SharedDictNode* SharedDictFindNode(SharedMemory& shm, const char16_t* key) {
    SharedDictNode* n = nullptr;
    SharedFindRaw(shm, key, &n);
    return n;
}

void LocalDictRemove(LocalPool& pool, const char16_t* key) {
    LocalMemory m{pool};
    Tree<LocalMemory> t(m);
    if (t.usable() && key) t.Remove(key);
}

void SharedDictRemove(SharedMemory& shm, const char16_t* key) {
    SharedMemoryForm m{shm};
    Tree<SharedMemoryForm> t(m);
    if (t.usable() && key) t.Remove(key);
}

void LocalDictRemovePrefix(LocalPool& pool, const char16_t* prefix, int mode) {
    LocalMemory m{pool};
    Tree<LocalMemory> t(m);
    if (t.usable() && prefix) t.RemovePrefix(prefix, mode);
}

void SharedDictRemovePrefix(SharedMemory& shm, const char16_t* prefix, int mode) {
    SharedMemoryForm m{shm};
    Tree<SharedMemoryForm> t(m);
    if (t.usable() && prefix) t.RemovePrefix(prefix, mode);
}

namespace {

// Appends to an array of the local pool, doubling it when full.
template <class T>
struct Appender {
    LocalPool& pool;
    T*& array;
    uint32_t& count;
    uint32_t& capacity;
    bool operator()(T value) {
        if (count == capacity) {
            uint32_t grown = capacity ? capacity * 2 : 1024;
            void* p = LocalRealloc(pool, array, size_t(grown) * sizeof(T));
            if (!p) return false;
            array = static_cast<T*>(p);
            capacity = grown;
        }
        array[count++] = value;
        return true;
    }
};

}  // namespace

int32_t LocalCollectDictValues(LocalPool& pool, const LocalDictNode* node, uintptr_t*& array, uint32_t& count,
                               uint32_t& capacity) {
    LocalMemory m{pool};
    Tree<LocalMemory> t(m);
    Appender<uintptr_t> out{pool, array, count, capacity};
    return t.Collect(reinterpret_cast<uintptr_t>(node), out, 0);
}

int32_t SharedCollectDictValues(SharedMemory& shm, LocalPool& pool, const SharedDictNode* node, void**& array,
                                uint32_t& count, uint32_t& capacity) {
    SharedMemoryForm m{shm};
    Tree<SharedMemoryForm> t(m);
    if (!t.usable() || !node) return 1;
    Appender<void*> append{pool, array, count, capacity};
    char* base = static_cast<char*>(shm.view);
    uint32_t end = SharedWord(shm, kShHeapEnd);
    // Values outside the heap are not turned into addresses.
    auto out = [&](uint32_t v) { return append(v && v < end ? base + v : nullptr); };
    return t.Collect(uint32_t(reinterpret_cast<const char*>(node) - base), out, 0);
}

bool LocalDictNumberRange(LocalPool& pool, const LocalDictNode* node, const DictNumberRange& range,
                          std::vector<uintptr_t>& values) {
    LocalMemory m{pool};
    Tree<LocalMemory> t(m);
    if (!t.usable() || !node) return true;
    uint32_t budget = range.nodeBudget;
    auto out = [&](uintptr_t v) {
        if (v) values.push_back(v);
    };
    return t.RangeWalk(reinterpret_cast<uintptr_t>(node), nullptr, range, budget, out, 0);
}

bool SharedDictNumberRange(SharedMemory& shm, const SharedDictNode* node, const DictNumberRange& range,
                           std::vector<void*>& values) {
    SharedMemoryForm m{shm};
    Tree<SharedMemoryForm> t(m);
    if (!t.usable() || !node) return true;
    char* base = static_cast<char*>(shm.view);
    uint32_t end = SharedWord(shm, kShHeapEnd);
    uint32_t budget = range.nodeBudget;
    auto out = [&](uint32_t v) {
        if (v && v < end) values.push_back(base + v);
    };
    return t.RangeWalk(uint32_t(reinterpret_cast<const char*>(node) - base), nullptr, range, budget, out, 0);
}

LocalDictNode* LocalDictWalk(LocalPool& pool, const char16_t* key, bool near) {
    LocalMemory m{pool};
    Tree<LocalMemory> t(m);
    if (!t.usable() || !key) return nullptr;
    return reinterpret_cast<LocalDictNode*>(t.Walk(key, near));
}

SharedDictNode* SharedDictWalk(SharedMemory& shm, const char16_t* key, bool near) {
    SharedMemoryForm m{shm};
    Tree<SharedMemoryForm> t(m);
    if (!t.usable() || !key) return nullptr;
    uint32_t l = t.Walk(key, near);
    return l ? m.At<SharedDictNode>(l) : nullptr;
}

int32_t GrowLocalDictNodes(LocalPool& pool) {
    LocalMemory m{pool};
    Tree<LocalMemory> t(m);
    return t.usable() ? t.GrowNodes() : kErrOutOfLocalMemory;
}

int32_t GrowSharedDictNodes(SharedMemory& shm) {
    SharedMemoryForm m{shm};
    Tree<SharedMemoryForm> t(m);
    return t.usable() ? t.GrowNodes() : kErrOutOfSharedMemory;
}

int32_t GrowLocalIndexNodes(LocalPool& pool) {
    LocalMemory m{pool};
    Tree<LocalMemory> t(m);
    return t.usable() ? t.GrowIndexNodes() : kErrOutOfLocalMemory;
}

int32_t GrowSharedIndexNodes(SharedMemory& shm) {
    SharedMemoryForm m{shm};
    Tree<SharedMemoryForm> t(m);
    return t.usable() ? t.GrowIndexNodes() : kErrOutOfSharedMemory;
}

}  // namespace Imdb
