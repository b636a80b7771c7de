// Tests of the engine's doubly linked lists.
#include "platform/platform.h"

#include "runtime/imdb/core/List.h"
#include "runtime/imdb/core/SharedHeap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

// These tests drive the two doubly linked lists, one linked by pointers in process memory and one
// linked by offsets inside a shared heap. Each test inserts and unlinks records, then walks the
// list from first to last, comparing every back link with the node just left and the end pointer
// and count with what was seen. A link sits at the start of its record, so a link's address is
// also the record's address, and the walks rely on that to reach the value.
struct Item {
    ImdbListNode link;  // first, as in every engine record on a list
    int value;
};

// Values from first to last, checking the back links and the count.
std::vector<int> Walk(const ImdbList& list) {
    std::vector<int> out;
    const ImdbListNode* prev = nullptr;
    for (const ImdbListNode* n = list.first; n; n = n->next) {
        EXPECT_EQ(n->previous, prev);
        // The cast holds only while link is the first member of Item; a field placed before it
        // would make this read the wrong bytes.
        out.push_back(reinterpret_cast<const Item*>(n)->value);
        prev = n;
    }
    EXPECT_EQ(list.last, prev);
    EXPECT_EQ(list.count, out.size());
    return out;
}

TEST(ImdbList, InsertAtHeadMiddleAndTail) {
    Item items[4] = {{{}, 1}, {{}, 2}, {{}, 3}, {{}, 4}};
    ImdbList list{};
    // A null position means the head, so inserting 2 and then 1 this way leaves 1 in front.
    Imdb::ListInsert(list, &items[1].link, nullptr);  // 2
    Imdb::ListInsert(list, &items[0].link, nullptr);  // 1 2
    // Inserting after the current tail must also move list.last; the next insert, between 2 and 4,
    // must leave it alone.
    Imdb::ListInsert(list, &items[3].link, &items[1].link);  // 1 2 4
    Imdb::ListInsert(list, &items[2].link, &items[1].link);  // 1 2 3 4
    EXPECT_EQ(Walk(list), (std::vector<int>{1, 2, 3, 4}));
}

TEST(ImdbList, UnlinkEveryPosition) {
    // Remove the head, a middle node, the tail and the last one.
    const struct {
        // This is the value to remove, not an index: value 3 lives in items[2], hence the minus
        // one below.
        int remove;
        std::vector<int> left;
    } steps[] = {{1, {2, 3, 4}}, {3, {2, 4}}, {4, {2}}, {2, {}}};
    Item items[4] = {{{}, 1}, {{}, 2}, {{}, 3}, {{}, 4}};
    ImdbList list{};
    // Each insert goes to the head, so running from 4 down to 1 gives the order 1 2 3 4.
    for (int i = 3; i >= 0; --i) Imdb::ListInsert(list, &items[i].link, nullptr);
    for (const auto& s : steps) {
        ImdbListNode* n = Imdb::ListUnlink(list, &items[s.remove - 1].link);
        EXPECT_EQ(n, &items[s.remove - 1].link);
        // An unlinked node comes back with both links cleared, so it holds no pointer into the
        // list it left.
        EXPECT_EQ(n->next, nullptr);
        EXPECT_EQ(n->previous, nullptr);
        EXPECT_EQ(Walk(list), s.left);
    }
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
}

struct SharedItem {
    ImdbSharedListNode link;
    uint32_t value;
};

TEST(ImdbSharedList, InsertAndUnlinkByOffsets) {
    using namespace Imdb;
    // The process id keeps test processes that run at the same time from using the same mapping
    // name.
    SetSharedMappingName(plat::FromUtf8("ImdbList-" + std::to_string(getpid())).c_str());
    SharedMemory shm{};
    int32_t error = 0;
    ASSERT_EQ(OpenSharedMemory(shm, nullptr, 1 << 20, error), 1);
    char* base = static_cast<char*>(shm.view);
    auto* list = static_cast<ImdbSharedList*>(SharedAlloc(shm, sizeof(ImdbSharedList)));
    *list = ImdbSharedList{};
    SharedItem* items[3];
    for (uint32_t i = 0; i < 3; ++i) {
        items[i] = static_cast<SharedItem*>(SharedAlloc(shm, sizeof(SharedItem)));
        items[i]->value = i + 1;
    }
    auto walk = [&] {
        std::vector<uint32_t> out;
        uint32_t prev = 0;
        // Links are offsets from the start of the view, with 0 as the end mark, so each step adds
        // base before reading.
        for (uint32_t off = list->first; off; off = reinterpret_cast<SharedItem*>(base + off)->link.next) {
            EXPECT_EQ(reinterpret_cast<SharedItem*>(base + off)->link.previous, prev);
            out.push_back(reinterpret_cast<SharedItem*>(base + off)->value);
            prev = off;
        }
        EXPECT_EQ(list->last, prev);
        EXPECT_EQ(list->count, out.size());
        return out;
    };
    ASSERT_EQ(SharedListInsert(shm, list, &items[1]->link, nullptr), 1);
    ASSERT_EQ(SharedListInsert(shm, list, &items[0]->link, shm.view), 1);  // the base means the head
    // The position is passed as the record itself, which works because its link is at offset 0.
    ASSERT_EQ(SharedListInsert(shm, list, &items[2]->link, items[1]), 1);
    EXPECT_EQ(walk(), (std::vector<uint32_t>{1, 2, 3}));
    ASSERT_EQ(SharedListUnlink(shm, list, &items[1]->link), 1);
    EXPECT_EQ(walk(), (std::vector<uint32_t>{1, 3}));
    ASSERT_EQ(SharedListUnlink(shm, list, &items[0]->link), 1);
    ASSERT_EQ(SharedListUnlink(shm, list, &items[2]->link), 1);
    EXPECT_EQ(walk(), std::vector<uint32_t>{});

    // Links that leave the heap are refused and change nothing.
    ASSERT_EQ(SharedListInsert(shm, list, &items[0]->link, nullptr), 1);
    // This offset lies far beyond the 1 MiB heap. Inserting after items[0], or unlinking it, would
    // have to write the back link of that next node, so both calls must return 0 before they
    // change the count.
    items[0]->link.next = 0xFFFFFF00u;
    EXPECT_EQ(SharedListInsert(shm, list, &items[1]->link, items[0]), 0);
    EXPECT_EQ(SharedListUnlink(shm, list, &items[0]->link), 0);
    EXPECT_EQ(list->count, 1u);
    CloseSharedMemory(shm);
}

}  // namespace
