// Tests of the name dictionaries, local and shared: insert, find, duplicate
// keys, removal that keeps every other key, node blocks, out of memory, and
// damaged shared links.
#include "platform/platform.h"

#include "runtime/imdb/core/Dictionary.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/SharedHeap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Imdb;

// A letter followed by the decimal digits of n.
std::u16string Key(char16_t letter, uint32_t n) {
    std::u16string k(1, letter);
    // std::to_string yields ASCII digits only, so widening each char gives the same UTF-16 unit:
    // Key(u'K', 12) is u"K12".
    for (char c : std::to_string(n)) k.push_back(char16_t(c));
    return k;
}

// One interface over both forms, so every case runs on each.
class Dict {
public:
    // Has to be virtual: BothForms hands out unique_ptr<Dict>, and the derived destructors are
    // what close the pool or the shared region.
    virtual ~Dict() = default;
    virtual int32_t Insert(const char16_t* key, uint32_t value) = 0;
    // Returns 0 for a key that is not there, so the tests store values from 1 upwards when they
    // need to tell a stored value from a miss.
    virtual uint32_t Find(const char16_t* key) = 0;
    virtual void Remove(const char16_t* key) = 0;
    virtual int32_t OutOfMemory() const = 0;
};

// Owns a pool of its own instead of using the process pool, so each instance starts with an empty
// dictionary. The pool is a public member because several tests read its free lists and roots
// directly.
class LocalDict : public Dict {
public:
    LocalDict() {
        LocalPoolInit(m_pool);
        // A constructor has no return value, so success is left in ok for the creator to check.
        ok = m_pool.dictionary != nullptr;
    }
    ~LocalDict() override { LocalPoolClose(m_pool); }
    int32_t Insert(const char16_t* key, uint32_t value) override { return LocalDictInsert(m_pool, key, value); }
    // The local dictionary holds pointer-sized values. Narrowing to 32 bits loses nothing for
    // values that came in through Insert, which takes a uint32_t; a node address stored by hand
    // would be cut.
    uint32_t Find(const char16_t* key) override { return uint32_t(LocalDictFind(m_pool, key)); }
    void Remove(const char16_t* key) override { LocalDictRemove(m_pool, key); }
    int32_t OutOfMemory() const override { return kErrOutOfLocalMemory; }
    LocalPool m_pool{};
    bool ok = false;
};

class SharedDict : public Dict {
public:
    // The default region is 4 << 20 bytes, 4 MiB. The out-of-memory test passes a smaller size so
    // that it can fill the region quickly.
    explicit SharedDict(const std::string& tag, uint32_t size = 4 << 20) {
        // The name must be set before the region is opened. The process id keeps test programs
        // running side by side apart, and the tag separates the tests within one program.
        SetSharedMappingName(plat::FromUtf8("ImdbDict-" + tag + "-" + std::to_string(getpid())).c_str());
        int32_t error = 0;
        ok = OpenSharedMemory(m_shm, nullptr, size, error) == 1 && m_shm.dictionary != nullptr;
    }
    ~SharedDict() override { CloseSharedMemory(m_shm); }
    // Uses the number form, which stores the value as it is. SharedDictInsert takes an address
    // instead and stores its offset within the region.
    int32_t Insert(const char16_t* key, uint32_t value) override { return SharedDictInsertNumber(m_shm, key, value); }
    uint32_t Find(const char16_t* key) override { return SharedDictFindNumber(m_shm, key); }
    void Remove(const char16_t* key) override { SharedDictRemove(m_shm, key); }
    int32_t OutOfMemory() const override { return kErrOutOfSharedMemory; }
    SharedMemory m_shm{};
    bool ok = false;
};

// Builds a fresh, empty pair on each call, local form first. The checks are EXPECT and not ASSERT
// because ASSERT leaves by a plain return, which does not compile in a function that returns a
// value.
std::vector<std::unique_ptr<Dict>> BothForms(const std::string& tag) {
    std::vector<std::unique_ptr<Dict>> v;
    auto local = std::make_unique<LocalDict>();
    EXPECT_TRUE(local->ok);
    v.push_back(std::move(local));
    auto shared = std::make_unique<SharedDict>(tag);
    EXPECT_TRUE(shared->ok);
    v.push_back(std::move(shared));
    return v;
}

// Keys that share prefixes, meet terminators from both sides (units below
// and above 64), use the lowest and highest roots, and go beyond them.
const std::u16string kKeys[] = {u"T",      u"T1", u"T10", u"T1.A", u"T1.B",    u"TA",      u"TABLE",
                                u"TAB",    u"T2", u"A",   u"AB",   u"\u007E",  u"\u007Ex", u"\u00C4RGER",
                                u"\u4E2D", u"",   u"T1.", u"t1",   u"T\u00FF", u"T\uFFFF"};

TEST(ImdbDictionary, InsertAndFindEveryKey) {
    for (auto& d : BothForms("find")) {
        // Values follow the order of kKeys: u"T" gets 100, u"T1" 101, u"T10" 102. Resetting v
        // before the second loop lets it expect the same numbers without a table.
        uint32_t v = 100;
        for (const auto& k : kKeys) EXPECT_EQ(d->Insert(k.c_str(), v++), 0) << plat::ToUtf8(k);
        v = 100;
        for (const auto& k : kKeys) EXPECT_EQ(d->Find(k.c_str()), v++) << plat::ToUtf8(k);
        // Near misses: u"TABL" ends in the middle of u"TABLE", u"T100" runs one unit past u"T10",
        // u"T1.C" is a sibling of two stored keys, and u"B" has a first unit that no key uses.
        const char16_t* missing[] = {u"T3", u"TABL", u"T1.C", u"B", u"\u007Ey", u"T100", u"AB\u0001"};
        for (const char16_t* k : missing) EXPECT_EQ(d->Find(k), 0u) << plat::ToUtf8(k);
    }
}

TEST(ImdbDictionary, DuplicateKeepsTheFirstValue) {
    for (auto& d : BothForms("dup")) {
        ASSERT_EQ(d->Insert(u"NAME", 1), 0);
        EXPECT_EQ(d->Insert(u"NAME", 2), kErrDuplicateIndexValue);
        EXPECT_EQ(d->Find(u"NAME"), 1u);
    }
    // Only the local form is checked at node level here, through the optional argument that
    // returns the key's node.
    LocalDict local;
    LocalDictNode* first = nullptr;
    LocalDictNode* again = nullptr;
    ASSERT_EQ(LocalDictInsert(local.m_pool, u"K", 5, &first), 0);
    EXPECT_EQ(LocalDictInsert(local.m_pool, u"K", 6, &again), kErrDuplicateIndexValue);
    // A refused insert still hands back the node of the key already stored, so a caller can go on
    // with the existing entry.
    EXPECT_EQ(first, again);
    // The node returned is the key's terminator, with unit 0, not the node of its last letter. The
    // value hangs on the terminator.
    EXPECT_EQ(first->unit, 0);
    EXPECT_EQ(LocalDictFindNode(local.m_pool, u"K"), first);
}

TEST(ImdbDictionary, RemoveKeepsEveryOtherKey) {
    // Remove each key in turn from a full set, checking all the rest.
    for (size_t gone = 0; gone < std::size(kKeys); ++gone) {
        for (auto& d : BothForms("remove")) {
            uint32_t v = 1;
            for (const auto& k : kKeys) ASSERT_EQ(d->Insert(k.c_str(), v++), 0);
            d->Remove(kKeys[gone].c_str());
            // Removing an absent key must change nothing. This one starts at a root no key uses,
            // while u"T1.AX" follows the stored u"T1.A" to its end and then fails.
            d->Remove(u"NOT THERE");
            d->Remove(u"T1.AX");
            v = 1;
            for (const auto& k : kKeys) {
                // The address, not the text, picks out the removed key. v is advanced for that key
                // too, so the values of the later ones stay in step.
                uint32_t want = &k == &kKeys[gone] ? 0 : v;
                EXPECT_EQ(d->Find(k.c_str()), want)
                    << "after removing " << plat::ToUtf8(kKeys[gone]) << ": " << plat::ToUtf8(k);
                ++v;
            }
            // The key can come back.
            EXPECT_EQ(d->Insert(kKeys[gone].c_str(), 999), 0);
            EXPECT_EQ(d->Find(kKeys[gone].c_str()), 999u);
        }
    }
}

TEST(ImdbDictionary, RemovedNodesAreReused) {
    LocalDict d;
    ASSERT_EQ(d.Insert(u"ABCDEFGH", 1), 0);
    // Word 1 of the dictionary block is the head of the free node list. The pointer looks straight
    // into the block, so later reads of words[1] show the current head.
    auto* words = static_cast<uintptr_t*>(d.m_pool.dictionary);
    uintptr_t freeBefore = words[1];
    d.Remove(u"ABCDEFGH");
    // Freed nodes go on the front of the list, which moves its head. The root slot stands for 'A',
    // units B to H take seven nodes and the terminator the eighth.
    EXPECT_NE(words[1], freeBefore);
    ASSERT_EQ(d.Insert(u"ABCDEFGH", 2), 0);
    EXPECT_EQ(words[1], freeBefore);  // the same eight nodes went out again
}

TEST(ImdbDictionary, GrowsPastTheFirstBlock) {
    for (auto& d : BothForms("grow")) {
        // 3000 keys of three units below root 'K' need more than 4096 nodes.
        for (uint32_t i = 0; i < 3000; ++i) {
            std::u16string k = Key(u'K', i);
            // The stored value is i + 1 because Find answers 0 for a missing key, and key K0 would
            // otherwise look absent.
            ASSERT_EQ(d->Insert(k.c_str(), i + 1), 0) << i;
        }
        // A step of 7 samples 429 keys from start to end, so keys inserted before and after the
        // growth are both looked up.
        for (uint32_t i = 0; i < 3000; i += 7) {
            std::u16string k = Key(u'K', i);
            EXPECT_EQ(d->Find(k.c_str()), i + 1);
        }
    }
}

TEST(ImdbDictionary, RemovePrefixStopsAtTheFullStop) {
    LocalDict local;
    SharedDict shared("prefix");
    ASSERT_TRUE(shared.ok);
    const std::u16string gone[] = {u"T1.A", u"T1.B", u"T1.", u"T1.AB"};
    // These share a beginning with the prefix u"T1." but differ at or before the full stop:
    // u"T10.A" has '0' as its third unit, and u"T1" ends before it.
    const std::u16string kept[] = {u"T10.A", u"T1", u"T10", u"T2.A", u"T", u"T1A"};
    // Dict has no prefix removal, so each form is paired with a small function that calls its own
    // version.
    const struct {
        Dict* d;
        std::function<void(const char16_t*)> removePrefix;
    } forms[] = {{&local, [&](const char16_t* p) { LocalDictRemovePrefix(local.m_pool, p, 1); }},
                 {&shared, [&](const char16_t* p) { SharedDictRemovePrefix(shared.m_shm, p, 1); }}};
    for (const auto& f : forms) {
        uint32_t v = 1;
        for (const auto& k : gone) ASSERT_EQ(f.d->Insert(k.c_str(), v++), 0);
        for (const auto& k : kept) ASSERT_EQ(f.d->Insert(k.c_str(), v++), 0);
        f.removePrefix(u"T1.");
        f.removePrefix(u"X9.");  // nothing there
        // Longer than any stored key: u"T10.A" matches up to its end, then the walk finds no
        // further unit, and that key must survive.
        f.removePrefix(u"T10.A.B");
        for (const auto& k : gone) EXPECT_EQ(f.d->Find(k.c_str()), 0u) << plat::ToUtf8(k);
        // The four keys of gone took values 1 to 4, so the kept ones start at 5.
        v = 1 + uint32_t(std::size(gone));
        for (const auto& k : kept) EXPECT_EQ(f.d->Find(k.c_str()), v++) << plat::ToUtf8(k);
        // A one-unit prefix takes its whole root.
        f.removePrefix(u"T");
        for (const auto& k : kept) EXPECT_EQ(f.d->Find(k.c_str()), 0u) << plat::ToUtf8(k);
        // After its whole root was taken, 'T' must accept keys again as if it had never been used.
        EXPECT_EQ(f.d->Insert(u"T1.A", 5), 0);
        EXPECT_EQ(f.d->Find(u"T1.A"), 5u);
    }
}

// Free nodes on a local free list, following the chain link of each kind.
size_t FreeDictNodes(LocalPool& pool) {
    // The list starts at word 1 and is linked through equal, the field that holds a key's value
    // while the node is in use. A zero link ends it.
    size_t n = 0;
    for (auto* p = reinterpret_cast<LocalDictNode*>(static_cast<uintptr_t*>(pool.dictionary)[1]); p;
         p = reinterpret_cast<LocalDictNode*>(p->equal))
        ++n;
    return n;
}
size_t FreeIndexNodes(LocalPool& pool) {
    // Index-row nodes have a separate list, headed by word 3 and linked through next.
    size_t n = 0;
    for (auto* p = reinterpret_cast<LocalIndexRowNode*>(static_cast<uintptr_t*>(pool.dictionary)[3]); p;
         p = reinterpret_cast<LocalIndexRowNode*>(p->next))
        ++n;
    return n;
}

TEST(ImdbDictionary, RemovePrefixModes) {
    for (int mode : {0, 1}) {
        LocalDict d;
        auto* words = static_cast<uintptr_t*>(d.m_pool.dictionary);
        // Both lengths are taken before anything is borrowed, so the checks at the end compare
        // with an untouched pool.
        const size_t freeNodes = FreeDictNodes(d.m_pool), freeIndex = FreeIndexNodes(d.m_pool);
        // An index key holding a list of three index-row nodes.
        auto* first = reinterpret_cast<LocalIndexRowNode*>(words[3]);
        // Cuts the first three nodes off the free list by hand: last moves on two links, the list
        // head then skips past it, and its next is cleared so the chain ends there. The free count
        // is now freeIndex - 3.
        auto* last = first;
        for (int i = 1; i < 3; ++i) last = reinterpret_cast<LocalIndexRowNode*>(last->next);
        words[3] = last->next;
        last->next = 0;
        first->count = 3;
        ASSERT_EQ(d.Insert(u"T1.KEY", uint32_t(0)), 0);
        // The key goes in with value 0, then the address of the chain is written over it in the
        // terminator node. This gives a key that owns index rows without going through the index
        // code.
        LocalDictFindNode(d.m_pool, u"T1.KEY")->equal = reinterpret_cast<uintptr_t>(first);
        LocalDictRemovePrefix(d.m_pool, u"T1.", mode);
        EXPECT_EQ(d.Find(u"T1.KEY"), 0u);
        EXPECT_EQ(FreeDictNodes(d.m_pool), freeNodes);  // every node of the key is back
        // Mode 0 gives the three index-row nodes back to their free list. Mode 1 removes the key
        // but leaves them out of it, so the count stays three short.
        EXPECT_EQ(FreeIndexNodes(d.m_pool), mode == 0 ? freeIndex : freeIndex - 3) << "mode " << mode;
    }
}

TEST(ImdbDictionary, CollectInWalkOrder) {
    // Extensions by units of 64 and above follow the key; those below 64
    // go before or after it by insertion order.
    const struct {
        std::vector<std::u16string> inserted;
        std::vector<std::u16string> walk;
    } cases[] = {
        {{u"AB", u"A", u"AC", u"A1"}, {u"A1", u"A", u"AB", u"AC"}},
        {{u"AB", u"A1", u"A", u"AC"}, {u"A", u"A1", u"AB", u"AC"}},
        {{u"A", u"AZ", u"AA", u"AAA"}, {u"A", u"AA", u"AAA", u"AZ"}},
    };
    for (const auto& c : cases) {
        LocalDict local;
        SharedDict shared("collect");
        ASSERT_TRUE(shared.ok);
        std::vector<uintptr_t> values;
        for (size_t i = 0; i < c.inserted.size(); ++i) {
            ASSERT_EQ(local.Insert(c.inserted[i].c_str(), uint32_t(i + 1)), 0);
            // The shared form stores addresses, so each value needs a record in the region. The
            // record holds the same number the local form stores, which makes both results
            // comparable.
            void* record = SharedAlloc(shared.m_shm, 8);
            *static_cast<size_t*>(record) = i + 1;
            ASSERT_EQ(SharedDictInsert(shared.m_shm, c.inserted[i].c_str(), record), 0);
        }
        // Turns the walk into insertion numbers. In the first case AB, A, AC, A1 got 1, 2, 3, 4,
        // so the walk A1, A, AB, AC gives 4, 2, 1, 3.
        std::vector<uintptr_t> expected;
        for (const auto& k : c.walk)
            for (size_t i = 0; i < c.inserted.size(); ++i)
                if (c.inserted[i] == k) expected.push_back(i + 1);

        uintptr_t* array = nullptr;
        uint32_t count = 0, capacity = 0;
        // Roots start at word 4 and are indexed by first unit, so 'A' (65) is word 69. The local
        // form stores plain addresses there.
        auto* root = reinterpret_cast<LocalDictNode*>(static_cast<uintptr_t*>(local.m_pool.dictionary)[4 + u'A']);
        ASSERT_EQ(LocalCollectDictValues(local.m_pool, root, array, count, capacity), 1);
        EXPECT_EQ(std::vector<uintptr_t>(array, array + count), expected);
        // Collecting starts from a null array with capacity 0; the first allocation has room for
        // 1024 values, however few there are.
        EXPECT_EQ(capacity, 1024u);

        void** ptrs = nullptr;
        count = capacity = 0;
        // Shared roots are 32-bit offsets from the start of the view, so the base must be added
        // before use.
        uint32_t rootOff = reinterpret_cast<uint32_t*>(shared.m_shm.dictionary)[4 + u'A'];
        auto* sroot = reinterpret_cast<SharedDictNode*>(static_cast<char*>(shared.m_shm.view) + rootOff);
        ASSERT_EQ(SharedCollectDictValues(shared.m_shm, local.m_pool, sroot, ptrs, count, capacity), 1);
        std::vector<uintptr_t> got;
        for (uint32_t i = 0; i < count; ++i) got.push_back(*static_cast<size_t*>(ptrs[i]));
        EXPECT_EQ(got, expected);
    }
}

TEST(ImdbDictionary, CollectGrowsItsArray) {
    LocalDict d;
    for (uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(d.Insert(Key(u'R', i).c_str(), i + 1), 0);
    uintptr_t* array = nullptr;
    uint32_t count = 0, capacity = 0;
    auto* root = reinterpret_cast<LocalDictNode*>(static_cast<uintptr_t*>(d.m_pool.dictionary)[4 + u'R']);
    ASSERT_EQ(LocalCollectDictValues(d.m_pool, root, array, count, capacity), 1);
    EXPECT_EQ(count, 3000u);
    // 3000 values do not fit the first 1024 places, so the array has to grow and keep what it
    // already holds.
    EXPECT_EQ(capacity, 4096u);
    // Sized 3001 so that a value serves as its own index. Only presence is checked here; the walk
    // order has its own test.
    std::vector<bool> seen(3001);
    for (uint32_t i = 0; i < count; ++i) seen[array[i]] = true;
    for (uint32_t i = 1; i <= 3000; ++i) EXPECT_TRUE(seen[i]) << i;
}

TEST(ImdbDictionary, OutOfSharedMemory) {
    SharedDict d("oom", 1 << 20);
    ASSERT_TRUE(d.ok);
    // Fill the region so that no further node block fits.
    while (SharedAlloc(d.m_shm, 32 * 1024)) {}
    int32_t r = 0;
    uint32_t i = 0;
    // The first keys still fit in nodes the dictionary already has; the loop ends when those run
    // out and a new block is refused. The limit of 100000 only keeps a broken build from looping
    // on.
    for (; i < 100000 && r == 0; ++i) r = d.Insert(Key(u'N', i).c_str(), i + 1);
    EXPECT_EQ(r, kErrOutOfSharedMemory);
    EXPECT_EQ(d.Find(u"N0"), 1u);  // what was inserted stays
    EXPECT_EQ(GrowSharedDictNodes(d.m_shm), kErrOutOfSharedMemory);
    EXPECT_EQ(GrowSharedIndexNodes(d.m_shm), kErrOutOfSharedMemory);
}

TEST(ImdbDictionary, SharedValuesArePointersOrNumbers) {
    SharedDict d("values");
    ASSERT_TRUE(d.ok);
    void* record = SharedAlloc(d.m_shm, 64);
    ASSERT_EQ(SharedDictInsert(d.m_shm, u"TABLE1", record), 0);
    EXPECT_EQ(SharedDictFind(d.m_shm, u"TABLE1"), record);
    SharedDictNode* n = SharedDictFindNode(d.m_shm, u"TABLE1");
    ASSERT_NE(n, nullptr);
    // Stored as the distance from the start of the view, which stays valid wherever another
    // process maps the region.
    EXPECT_EQ(n->equal, uint32_t(static_cast<char*>(record) - static_cast<char*>(d.m_shm.view)));
    EXPECT_EQ(SharedDictFind(d.m_shm, u"NONE"), nullptr);
    // A number stored as a value is not taken for an address.
    ASSERT_EQ(SharedDictInsertNumber(d.m_shm, u"BIG", 0xFFFFFFF0u), 0);
    // 0xFFFFFFF0 as an offset lies far beyond the 4 MiB region, so the address form answers null
    // while the number form returns the value unchanged.
    EXPECT_EQ(SharedDictFind(d.m_shm, u"BIG"), nullptr);
    EXPECT_EQ(SharedDictFindNumber(d.m_shm, u"BIG"), 0xFFFFFFF0u);
}

TEST(ImdbDictionary, DamagedSharedLinksAreNotFollowed) {
    SharedDict d("damaged");
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.Insert(u"AB", 1), 0);
    SharedDictNode* n = SharedDictFindNode(d.m_shm, u"AB");
    ASSERT_NE(n, nullptr);
    // The root of 'A' is the node of 'B'; point its links out of the region.
    auto* words = reinterpret_cast<uint32_t*>(d.m_shm.dictionary);
    uint32_t bNode = words[4 + u'A'];
    auto* b = reinterpret_cast<SharedDictNode*>(static_cast<char*>(d.m_shm.view) + bNode);
    b->equal = 0xFFFFFFF0u;
    b->lower = 3;  // inside the header, unaligned
    EXPECT_EQ(d.Find(u"AB"), 0u);
    // Reaches the other damaged link: '!' (33) sorts below 'B' (66), so this search needs lower
    // where u"AB" needs equal.
    EXPECT_EQ(d.Find(u"A!"), 0u);
    // A broken chain is reported as out of shared memory, not as a duplicate, since the old key
    // can no longer be reached.
    EXPECT_EQ(d.Insert(u"AB", 2), kErrOutOfSharedMemory);
    d.Remove(u"AB");
    // A dictionary offset outside the heap leaves the dictionary unusable.
    SharedWord(d.m_shm, kShDictionary) = 0x7FFFFFF0u;
    EXPECT_EQ(d.Find(u"AB"), 0u);
    // 'Q' has its own root, untouched by the damage to 'A', so this failure comes from the
    // dictionary offset alone.
    EXPECT_EQ(d.Insert(u"Q", 1), kErrOutOfSharedMemory);
}

}  // namespace
