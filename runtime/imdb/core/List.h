// The doubly linked lists of the engine: a header of first node, last node
// and count, and nodes that begin with their next and previous links. Row
// lists, row-set tuples and the interpreter's lists all embed these; the
// shared form links by offsets.
#pragma once

#include "runtime/imdb/core/SharedMemory.h"

#include <cstddef>
#include <cstdint>

struct ImdbListNode {
    ImdbListNode* next;
    ImdbListNode* previous;
};

struct ImdbList {
    ImdbListNode* first;
    ImdbListNode* last;
    size_t count;
};

struct ImdbSharedListNode {
    uint32_t next;
    uint32_t previous;
};

struct ImdbSharedList {
    uint32_t first;
    uint32_t last;
    uint32_t count;
};

namespace Imdb {

// Links node after `after`, or at the head when after is null.
void ListInsert(ImdbList& list, ImdbListNode* node, ImdbListNode* after);

// Takes node (which must be on the list) out and returns it, links cleared.
ImdbListNode* ListUnlink(ImdbList& list, ImdbListNode* node);

// The same lists inside the shared memory: header and links hold offsets
// from the region's start, 0 for none. `after` null or equal to the shared
// base means the head. A link that points outside the heap leaves the list
// unchanged and returns 0; success returns 1.
int SharedListInsert(SharedMemory& shm, ImdbSharedList* list, ImdbSharedListNode* node, void* after);
int SharedListUnlink(SharedMemory& shm, ImdbSharedList* list, ImdbSharedListNode* node);

}  // namespace Imdb
