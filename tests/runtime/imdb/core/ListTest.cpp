// Tests of the engine's doubly linked lists.
#include "platform/platform.h"

#include "runtime/imdb/core/List.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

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
    Imdb::ListInsert(list, &items[1].link, nullptr);          // 2
    Imdb::ListInsert(list, &items[0].link, nullptr);          // 1 2
    Imdb::ListInsert(list, &items[3].link, &items[1].link);   // 1 2 4
    Imdb::ListInsert(list, &items[2].link, &items[1].link);   // 1 2 3 4
    EXPECT_EQ(Walk(list), (std::vector<int>{1, 2, 3, 4}));
}

TEST(ImdbList, UnlinkEveryPosition) {
    // Remove the head, a middle node, the tail and the last one.
    const struct {
        int remove;
        std::vector<int> left;
    } steps[] = {{1, {2, 3, 4}}, {3, {2, 4}}, {4, {2}}, {2, {}}};
    Item items[4] = {{{}, 1}, {{}, 2}, {{}, 3}, {{}, 4}};
    ImdbList list{};
    for (int i = 3; i >= 0; --i) Imdb::ListInsert(list, &items[i].link, nullptr);
    for (const auto& s : steps) {
        ImdbListNode* n = Imdb::ListUnlink(list, &items[s.remove - 1].link);
        EXPECT_EQ(n, &items[s.remove - 1].link);
        EXPECT_EQ(n->next, nullptr);
        EXPECT_EQ(n->previous, nullptr);
        EXPECT_EQ(Walk(list), s.left);
    }
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
}

}  // namespace
