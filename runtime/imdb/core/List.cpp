// Insertion into and removal from the engine's doubly linked lists.
#include "platform/platform.h"

#include "runtime/imdb/core/List.h"

namespace Imdb {

// Reads the follower before changing any link. In an empty list both neighbours are null, so the
// node becomes first and last at once.
void ListInsert(ImdbList& list, ImdbListNode* node, ImdbListNode* after) {
    ImdbListNode* next = after ? after->next : list.first;
    node->previous = after;
    node->next = next;
    if (after)
        after->next = node;
    else
        list.first = node;
    if (next)
        next->previous = node;
    else
        list.last = node;
    ++list.count;
}

ImdbListNode* ListUnlink(ImdbList& list, ImdbListNode* node) {
    if (node->previous)
        node->previous->next = node->next;
    else
        list.first = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        list.last = node->previous;
    --list.count;
    // Callers that walk the list must read the next link before unlinking, since it is cleared
    // here.
    node->next = node->previous = nullptr;
    return node;
}

namespace {

// The node at a stored offset, or null when it does not lie in the heap.
ImdbSharedListNode* SharedNode(SharedMemory& shm, uint32_t off) {
    // The whole node must end within the heap. The sum is made in 64 bits, so an offset near the
    // top of the 32-bit range cannot wrap and pass.
    if (off < kSharedHeaderSize || off % 4 || uint64_t(off) + sizeof(ImdbSharedListNode) > SharedWord(shm, kShHeapEnd))
        return nullptr;
    return reinterpret_cast<ImdbSharedListNode*>(static_cast<char*>(shm.view) + off);
}

// Offsets stay valid in every process, even where the region is mapped at another address.
uint32_t OffsetOf(SharedMemory& shm, const void* p) {
    return uint32_t(static_cast<const char*>(p) - static_cast<char*>(shm.view));
}

}  // namespace

int SharedListInsert(SharedMemory& shm, ImdbSharedList* list, ImdbSharedListNode* node, void* after) {
    if (!shm.view || !list || !node) return 0;
    uint32_t self = OffsetOf(shm, node);
    if (!SharedNode(shm, self)) return 0;
    uint32_t prev = (!after || after == shm.view) ? 0 : OffsetOf(shm, after);
    ImdbSharedListNode* p = prev ? SharedNode(shm, prev) : nullptr;
    // Both neighbours are checked before the first write, so a bad link cannot leave the list half
    // changed.
    if (prev && !p) return 0;
    uint32_t next = p ? p->next : list->first;
    ImdbSharedListNode* n = next ? SharedNode(shm, next) : nullptr;
    if (next && !n) return 0;
    node->previous = prev;
    node->next = next;
    if (p)
        p->next = self;
    else
        list->first = self;
    if (n)
        n->previous = self;
    else
        list->last = self;
    ++list->count;
    return 1;
}

int SharedListUnlink(SharedMemory& shm, ImdbSharedList* list, ImdbSharedListNode* node) {
    if (!shm.view || !list || !node) return 0;
    ImdbSharedListNode* p = node->previous ? SharedNode(shm, node->previous) : nullptr;
    ImdbSharedListNode* n = node->next ? SharedNode(shm, node->next) : nullptr;
    // A zero link is a genuine end of the list; a nonzero link that does not resolve is an error,
    // and nothing has been written yet.
    if ((node->previous && !p) || (node->next && !n)) return 0;
    if (p)
        p->next = node->next;
    else
        list->first = node->next;
    if (n)
        n->previous = node->previous;
    else
        list->last = node->previous;
    --list->count;
    node->next = node->previous = 0;
    return 1;
}

}  // namespace Imdb
