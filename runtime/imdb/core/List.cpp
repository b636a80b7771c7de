// Insertion into and removal from the engine's doubly linked lists.
#include "platform/platform.h"

#include "runtime/imdb/core/List.h"

namespace Imdb {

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
    node->next = node->previous = nullptr;
    return node;
}

}  // namespace Imdb
