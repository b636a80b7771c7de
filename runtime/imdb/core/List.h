// The doubly linked lists of the engine: a header of first node, last node
// and count, and nodes that begin with their next and previous links. Row
// lists, row-set tuples and the interpreter's lists all embed these.
#pragma once

#include <cstddef>

struct ImdbListNode {
    ImdbListNode* next;
    ImdbListNode* previous;
};

struct ImdbList {
    ImdbListNode* first;
    ImdbListNode* last;
    size_t count;
};

namespace Imdb {

// Links node after `after`, or at the head when after is null.
void ListInsert(ImdbList& list, ImdbListNode* node, ImdbListNode* after);

// Takes node (which must be on the list) out and returns it, links cleared.
ImdbListNode* ListUnlink(ImdbList& list, ImdbListNode* node);

}  // namespace Imdb
