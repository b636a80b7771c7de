// The name dictionaries: ternary search trees from UTF-16 keys to one value,
// one in the local pool and one inside the shared memory, each with the free
// lists of its tree nodes and of the index-row nodes that multi-value index
// entries are built from. In the shared form every link and pointer value is
// an offset from the region's start.
#pragma once

#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/SharedMemory.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Imdb {

inline constexpr int kDictRoots = 127;
inline constexpr uint32_t kDictBlockNodes = 4096;

// Local root record: pointer-sized words.
struct LocalDictionary {
    uintptr_t nodeBlocks;
    uintptr_t freeNodes;
    uintptr_t indexBlocks;
    uintptr_t freeIndexNodes;
    uintptr_t roots[kDictRoots];
};

template <class Link>
struct DictNodeT {
    uint16_t unit;  // 0: terminator
    uint16_t reserved;
    Link lower;
    Link equal;  // next unit; the value in a terminator; next free node
    Link higher;
};
using LocalDictNode = DictNodeT<uintptr_t>;
using SharedDictNode = DictNodeT<uint32_t>;  // 16 bytes, as stored
static_assert(sizeof(SharedDictNode) == 16);

template <class Link>
struct IndexRowNodeT {
    uint32_t count;  // in a list's first node: nodes in the list
    Link row;
    Link next;
};
using LocalIndexRowNode = IndexRowNodeT<uintptr_t>;
using SharedIndexRowNode = IndexRowNodeT<uint32_t>;  // 12 bytes, as stored
static_assert(sizeof(SharedIndexRowNode) == 12);

// Shared root record: 131 words of offsets (524 bytes).
inline constexpr uint32_t kSharedDictionarySize = (4 + kDictRoots) * 4;

// Root record and first blocks of both node kinds; 1, or 0 with error 7/8.
int LocalDictCreate(LocalPool& pool, int32_t& error);
int SharedDictCreate(SharedMemory& shm, int32_t& error);

// Insert: 0 inserted, 10 the key is there already (node set to its
// terminator when not null), 7 or 8 out of memory (nodes linked so far stay).
int32_t LocalDictInsert(LocalPool& pool, const char16_t* key, uintptr_t value, LocalDictNode** node = nullptr);
// Value is a pointer into the region, stored as its offset.
int32_t SharedDictInsert(SharedMemory& shm, const char16_t* key, const void* value, SharedDictNode** node = nullptr);
// Value is a number, stored as it is.
int32_t SharedDictInsertNumber(SharedMemory& shm, const char16_t* key, uint32_t value, SharedDictNode** node = nullptr);

// Value of a key, 0 or null when missing.
uintptr_t LocalDictFind(LocalPool& pool, const char16_t* key);
void* SharedDictFind(SharedMemory& shm, const char16_t* key);
uint32_t SharedDictFindNumber(SharedMemory& shm, const char16_t* key);
LocalDictNode* LocalDictFindNode(LocalPool& pool, const char16_t* key);
SharedDictNode* SharedDictFindNode(SharedMemory& shm, const char16_t* key);

// Removes a key, freeing exactly the nodes no other key uses. Missing keys
// change nothing.
void LocalDictRemove(LocalPool& pool, const char16_t* key);
void SharedDictRemove(SharedMemory& shm, const char16_t* key);

// Removes every key that begins with prefix (the prefix itself included);
// mode 0 also gives every removed terminator's index-row list back to the
// index-row free list, mode 1 frees tree nodes only.
void LocalDictRemovePrefix(LocalPool& pool, const char16_t* prefix, int mode);
void SharedDictRemovePrefix(SharedMemory& shm, const char16_t* prefix, int mode);

// Appends the values of all terminators below node, in walk order, to an
// array of the local pool that doubles (from 1024 when empty) as it fills.
// 1, or 7 when the array cannot grow. The shared form turns the stored
// offsets into addresses (null for values outside the heap).
int32_t LocalCollectDictValues(LocalPool& pool, const LocalDictNode* node, uintptr_t*& array, uint32_t& count,
                               uint32_t& capacity);
int32_t SharedCollectDictValues(SharedMemory& shm, LocalPool& pool, const SharedDictNode* node, void**& array,
                                uint32_t& count, uint32_t& capacity);

// A range of numbers over the keys below a node whose remaining units are
// a number's decimal text ("-" before a negative one's digits). Bounds are
// digit texts; digit texts compare as numbers (a longer one is larger) and
// a '.' among the digits is passed over, so fixed-point texts with equal
// decimals compare as their values.
struct DictNumberRange {
    bool positive = false;  // the keys without sign from posLow to posHigh
    std::u16string posLow, posHigh;
    bool negative = false;  // the keys with "-" whose digits run from negLow to negHigh
    std::u16string negLow, negHigh;
    uint32_t nodeBudget = 0;  // nodes the walk may visit
};

// Appends the value of every key below node within the range (in no set
// order); false when the budget ran out first (the values are incomplete).
// The shared form turns offsets into addresses and leaves out values
// outside the heap.
bool LocalDictNumberRange(LocalPool& pool, const LocalDictNode* node, const DictNumberRange& range,
                          std::vector<uintptr_t>& values);
bool SharedDictNumberRange(SharedMemory& shm, const SharedDictNode* node, const DictNumberRange& range,
                           std::vector<void*>& values);

// Walks along a key: without near, the node after its last unit (below it
// lie the keys that continue the key), null when no key does; with near,
// the last node visited (the key's last unit when the key was used up).
LocalDictNode* LocalDictWalk(LocalPool& pool, const char16_t* key, bool near);
SharedDictNode* SharedDictWalk(SharedMemory& shm, const char16_t* key, bool near);

// Adds a block of 4096 nodes to a free list; 1, or the out-of-memory code.
int32_t GrowLocalDictNodes(LocalPool& pool);
int32_t GrowSharedDictNodes(SharedMemory& shm);
int32_t GrowLocalIndexNodes(LocalPool& pool);
int32_t GrowSharedIndexNodes(SharedMemory& shm);

}  // namespace Imdb
