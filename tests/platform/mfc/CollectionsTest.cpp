// Tests of the collections: growth and bounds of CArray, the linked
// operations of CList, and CMap's hashing and enumeration order.
#include "platform/platform.h"

#include "platform/mfc/Collections.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Reads through the const operator[] and narrows each element to int, so it suits numeric arrays
// whose values fit. The vector lets EXPECT_EQ compare and print the whole contents at once.
template <class A>
std::vector<int> Items(const A& a) {
    std::vector<int> v;
    for (INT_PTR i = 0; i < a.GetSize(); ++i) v.push_back(static_cast<int>(a[i]));
    return v;
}

// GetNext returns the item at p and moves p on by reference, so the loop header needs no step of
// its own. After the tail p becomes null and ends the loop; an empty list starts at null and gives
// an empty vector.
template <class L>
std::vector<int> ListItems(const L& l) {
    std::vector<int> v;
    for (POSITION p = l.GetHeadPosition(); p;) v.push_back(l.GetNext(p));
    return v;
}

TEST(CArray, GrowsInsertsAndRemoves) {
    CArray<int, int> a;
    // Sets a growth step without asking for elements, so nothing is allocated yet: the data
    // pointer stays null and the upper bound is 0 - 1 = -1.
    a.SetSize(0, 8);
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GetUpperBound(), -1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.Add(i * 10), i);
    a.SetAtGrow(7, 70);  // the gap is zero-filled
    EXPECT_EQ(Items(a), (std::vector<int>{0, 10, 20, 30, 40, 0, 0, 70}));
    // Two 5s go in at index 1, giving 0, 5, 5, 10, ...; removing three from index 0 takes the 0
    // and both 5s, so 10 comes to the front.
    a.InsertAt(1, 5, 2);
    a.RemoveAt(0, 3);
    EXPECT_EQ(Items(a), (std::vector<int>{10, 20, 30, 40, 0, 0, 70}));
    // The size is 7 here, so index 9 stretches the array to 10, with 7 and 8 as filler.
    a.InsertAt(9, 90);  // beyond the end grows first
    EXPECT_EQ(a.GetSize(), 10);
    EXPECT_EQ(a[9], 90);
    a.ElementAt(0) = 11;
    a.SetAt(1, 21);
    EXPECT_EQ(a.GetAt(0) + a.GetAt(1), 32);

    CArray<int, int> b;
    b.Add(1);
    // Append returns the index of the first element it added. b held one element, so that is 1,
    // and 1 + 10 gives size 11.
    EXPECT_EQ(b.Append(a), 1);
    EXPECT_EQ(b.GetSize(), 11);
    b.InsertAt(0, &a);
    EXPECT_EQ(b.GetSize(), 21);
    // Copy replaces the 21 elements instead of adding to them, which brings b back to a's 10.
    b.Copy(a);
    EXPECT_EQ(Items(b), Items(a));
    b.Append(b);  // appending itself doubles it
    EXPECT_EQ(b.GetSize(), 20);
    b.RemoveAll();
    EXPECT_TRUE(b.IsEmpty());
}

TEST(CArray, AddOfItsOwnElementIsSafe) {
    CStringArray a;
    a.Add(u"first");
    // The argument refers to an element in the array's own storage, so its value has to outlive a
    // reallocation inside Add. After 40 rounds the last index is 40.
    for (int i = 0; i < 40; ++i) a.Add(a[0]);  // each Add may reallocate
    EXPECT_EQ(a[40], CString(u"first"));
    // The same hazard with a larger jump: the size goes from 41 to 101 while the source is element
    // 0. The slots 41 to 99 become empty strings.
    a.SetAtGrow(100, a[0]);
    EXPECT_EQ(a[100], CString(u"first"));
    EXPECT_EQ(a[99], CString());
}

TEST(CArray, BadIndexesThrow) {
    CArray<int, int> a;
    a.SetSize(3);
    // One index below the range, the first one past a size of 3, and one far outside.
    const INT_PTR bad[] = {-1, 3, 1000};
    for (INT_PTR i : bad) {
        EXPECT_THROW(a.GetAt(i), std::out_of_range) << i;
        EXPECT_THROW(a[i] = 1, std::out_of_range) << i;
        EXPECT_THROW(a.SetAt(i, 1), std::out_of_range) << i;
    }
    // The start index 2 is valid, but two elements from there would reach past the end, so the
    // count is checked as well.
    EXPECT_THROW(a.RemoveAt(2, 2), std::out_of_range);
    EXPECT_THROW(a.SetSize(-1), std::out_of_range);
    EXPECT_THROW(a.SetAtGrow(-1, 0), std::out_of_range);
    // The refused calls must leave the array as it was.
    EXPECT_EQ(a.GetSize(), 3);
}

TEST(CList, LinksAndFinds) {
    CList<int, int> l;
    EXPECT_EQ(l.GetHeadPosition(), nullptr);
    l.AddTail(2);
    l.AddHead(1);
    POSITION three = l.AddTail(3);
    l.InsertBefore(three, 25);
    l.InsertAfter(three, 4);
    // A null position means the end of the list on that side: InsertBefore then acts like AddHead
    // and InsertAfter like AddTail.
    l.InsertBefore(nullptr, 0);
    l.InsertAfter(nullptr, 5);
    EXPECT_EQ(ListItems(l), (std::vector<int>{0, 1, 2, 25, 3, 4, 5}));
    EXPECT_EQ(l.GetCount(), 7);
    EXPECT_EQ(l.Find(3), three);
    // The search begins after the given position, so starting from the single 3 finds nothing.
    EXPECT_EQ(l.Find(3, three), nullptr);
    EXPECT_EQ(l.FindIndex(4), three);
    EXPECT_EQ(l.FindIndex(7), nullptr);
    EXPECT_EQ(l.FindIndex(-1), nullptr);
    // SetAt changes the value in its node, so the list reads 0, 1, 2, 25, 30, 4, 5. Dropping 25
    // and both ends leaves 1, 2, 30, 4.
    l.SetAt(three, 30);
    l.RemoveAt(l.Find(25));
    EXPECT_EQ(l.RemoveHead(), 0);
    EXPECT_EQ(l.RemoveTail(), 5);
    EXPECT_EQ(l.GetHead(), 1);
    EXPECT_EQ(l.GetTail(), 4);
    // Backwards from the tail.
    std::vector<int> back;
    for (POSITION p = l.GetTailPosition(); p;) back.push_back(l.GetPrev(p));
    EXPECT_EQ(back, (std::vector<int>{4, 30, 2, 1}));

    CList<int, int> copy;
    // The pointer overloads add a whole list. AddHead must keep the source order, not reverse it
    // as adding item by item at the head would.
    copy.AddTail(&l);
    copy.AddHead(&l);
    EXPECT_EQ(ListItems(copy), (std::vector<int>{1, 2, 30, 4, 1, 2, 30, 4}));
    // The source grows while it is being read, so the walk has to stop at the 8 items present at
    // the start; otherwise it would chase its own tail.
    copy.AddTail(&copy);  // its own items, once
    EXPECT_EQ(copy.GetCount(), 16);
    copy.RemoveAll();
    EXPECT_TRUE(copy.IsEmpty());
}

TEST(CList, EmptyListAndBadPositionsThrow) {
    CStringList l;
    EXPECT_THROW(l.GetHead(), std::invalid_argument);
    EXPECT_THROW(l.RemoveTail(), std::invalid_argument);
    // GetNext advances its argument through a reference, so it needs a variable and not a literal
    // nullptr.
    POSITION none = nullptr;
    EXPECT_THROW(l.GetNext(none), std::invalid_argument);
    EXPECT_THROW(l.GetAt(nullptr), std::invalid_argument);
    EXPECT_THROW(l.RemoveAt(nullptr), std::invalid_argument);
    l.AddTail(u"a");
    EXPECT_NE(l.Find(u"a"), nullptr);
    EXPECT_EQ(l.Find(u"A"), nullptr);
}

TEST(CMap, StringHashIsTimes33PlusCharacter) {
    const std::pair<const char16_t*, UINT> cases[] = {
        {u"", 0}, {u"a", 97}, {u"ab", 97 * 33 + 98}, {u"abc", (97 * 33 + 98) * 33 + 99}};
    // The hash starts at 0 and takes hash * 33 + character at each step: "ab" gives 97 * 33 + 98 =
    // 3299.
    for (auto& [key, hash] : cases) EXPECT_EQ(HashKey(key), hash);
    // Integer keys are shifted right by 4, so 0x35 becomes 3. The shift is unsigned: -1 gives
    // 0x0FFFFFFF, with no sign bits drawn in.
    EXPECT_EQ(HashKey<int>(0x35), 3u);
    EXPECT_EQ(HashKey<int>(-1), 0x0FFFFFFFu);
    // The key is cut to 32 bits before the shift: 0x20 >> 4 is 2. Shifting first would leave
    // 0x10000002.
    EXPECT_EQ(HashKey<int64_t>(0x100000020LL), 2u);
    EXPECT_EQ(HashKey(static_cast<const char16_t*>(nullptr)), 0u);
}

TEST(CMap, EnumeratesBucketsInOrderNewestFirst) {
    CMap<int, int, int, int> m;
    EXPECT_EQ(m.GetHashTableSize(), 17u);
    EXPECT_EQ(m.GetStartPosition(), nullptr);
    // Keys 0..15 share bucket 0 (key >> 4), 16..31 bucket 1, 256 bucket 16,
    // 272 wraps round to bucket 0 again.
    const int keys[] = {256, 272, 3, 17, 1, 16, 2};
    for (int k : keys) m[k] = k * 10;
    std::vector<int> order;
    for (POSITION p = m.GetStartPosition(); p;) {
        int k, v;
        m.GetNextAssoc(p, k, v);
        EXPECT_EQ(v, k * 10);
        order.push_back(k);
    }
    // Buckets come in rising order and a new key goes to the front of its chain. Bucket 0 received
    // 272, 3, 1, 2 and so reads 2, 1, 3, 272; bucket 1 received 17, then 16; 256 sits in the last
    // bucket.
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3, 272, 16, 17, 256}));
    // PGetFirstAssoc walks the same order.
    std::vector<int> pairs;
    for (auto* p = m.PGetFirstAssoc(); p; p = m.PGetNextAssoc(p)) pairs.push_back(p->key);
    EXPECT_EQ(pairs, order);
}

TEST(CMap, LookupSetRemoveAgainstAReference) {
    CMap<int, int, int, int> m;
    // 300 possible keys on 7 buckets make long chains, so removals hit the head, middle and end of
    // a chain.
    m.InitHashTable(7);
    EXPECT_EQ(m.GetHashTableSize(), 7u);
    std::map<int, int> ref;
    uint32_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        // A fixed seed and wrapping 32-bit arithmetic repeat the same sequence on each run. Bits
        // from 8 up choose the key, and bit 16 chooses between setting and removing.
        seed = seed * 1103515245 + 12345;
        const int key = static_cast<int>((seed >> 8) % 300);
        if (seed & 0x10000) {
            m.SetAt(key, i);
            ref[key] = i;
        } else {
            // RemoveKey must also report correctly when the key is absent, which erase shows by
            // returning 0.
            EXPECT_EQ(m.RemoveKey(key), ref.erase(key) == 1);
        }
    }
    EXPECT_EQ(m.GetCount(), static_cast<INT_PTR>(ref.size()));
    for (int key = 0; key < 300; ++key) {
        int v = -1;
        const bool found = m.Lookup(key, v);
        EXPECT_EQ(found, ref.count(key) == 1) << key;
        if (found) {
            EXPECT_EQ(v, ref[key]);
        }
        EXPECT_EQ(m.PLookup(key) != nullptr, found);
    }
    // The bucket count cannot be changed this way while the map holds entries.
    EXPECT_THROW(m.InitHashTable(31), std::logic_error);
    m.RemoveAll();
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_FALSE(m.RemoveKey(1));
    POSITION none = nullptr;
    int k, v;
    EXPECT_THROW(m.GetNextAssoc(none, k, v), std::invalid_argument);
}

TEST(CMap, GrowsByLoadWhenAsked) {
    // The framework's map keeps its buckets; a map given load factors grows
    // once keys pass high x buckets, and not while growth is held off.
    CMap<int, int, int, int> fixed;
    for (int i = 0; i < 1000; ++i) fixed[i] = i;
    EXPECT_EQ(fixed.GetHashTableSize(), 17u);

    CMap<int, int, int, int> m;
    m.SetOptimalLoad(0.75f, 2.25f);
    // The limit is 2.25 * 17 = 38.25 keys, so 38 still fit and the 39th triggers growth. Sizing
    // for a load of 0.75 then needs 39 / 0.75 = 52 buckets.
    for (int i = 0; i < 38; ++i) m[i] = i;
    EXPECT_EQ(m.GetHashTableSize(), 17u);
    m[38] = 38;
    EXPECT_GE(m.GetHashTableSize(), 52u);
    m.DisableAutoRehash();
    const UINT held = m.GetHashTableSize();
    for (int i = 39; i < 5000; ++i) m[i] = i;
    EXPECT_EQ(m.GetHashTableSize(), held);
    // Switching growth back on catches up at once, without waiting for another insert.
    m.EnableAutoRehash();
    EXPECT_GE(m.GetHashTableSize(), 5000u / 2);
    // Every key is still found, and removal never rebuilds the table under
    // an enumeration.
    for (int i = 0; i < 5000; ++i) {
        int v = -1;
        ASSERT_TRUE(m.Lookup(i, v));
        ASSERT_EQ(v, i);
    }
    const UINT grown = m.GetHashTableSize();
    int seen = 0;
    for (POSITION pos = m.GetStartPosition(); pos;) {
        int k, v;
        m.GetNextAssoc(pos, k, v);
        ++seen;
        // GetNextAssoc has already moved pos past k, so removing k does not disturb the walk. All
        // 5000 keys are seen and the 2500 even ones remain.
        if (k % 2) m.RemoveKey(k);
    }
    EXPECT_EQ(seen, 5000);
    EXPECT_EQ(m.GetCount(), 2500);
    EXPECT_EQ(m.GetHashTableSize(), grown);
}

TEST(CMap, NamedStringMaps) {
    CMapStringToString m;
    m.SetAt(u"key", u"value");
    m[u"other"] = u"x";
    CString v;
    EXPECT_TRUE(m.Lookup(u"key", v));
    EXPECT_EQ(v, CString(u"value"));
    EXPECT_FALSE(m.Lookup(u"KEY", v));
    EXPECT_TRUE(m.RemoveKey(u"key"));
    EXPECT_EQ(m.GetCount(), 1);

    // Derives from CObject because the typed wrappers below store CObject pointers and cast them
    // back to Item*.
    struct Item : CObject {
        int n;
        explicit Item(int v) : n(v) {}
    };
    // The containers hold bare pointers to these locals and do not own them, so the items must
    // outlive the containers' use and are not deleted through them.
    Item a(1), b(2);
    CTypedPtrMap<CMapStringToOb, CString, Item*> typed;
    typed[u"a"] = &a;
    typed.SetAt(u"b", &b);
    Item* found = nullptr;
    EXPECT_TRUE(typed.Lookup(u"b", found));
    EXPECT_EQ(found->n, 2);
    int sum = 0;
    for (POSITION p = typed.GetStartPosition(); p;) {
        CString key;
        Item* item;
        typed.GetNextAssoc(p, key, item);
        sum += item->n;
    }
    EXPECT_EQ(sum, 3);

    CTypedPtrList<CObList, Item*> list;
    list.AddTail(&a);
    list.AddHead(&b);
    EXPECT_EQ(list.GetHead()->n, 2);
    EXPECT_EQ(list.RemoveTail()->n, 1);
    CTypedPtrArray<CObArray, Item*> arr;
    arr.Add(&a);
    EXPECT_EQ(arr[0]->n, 1);
}

}  // namespace
