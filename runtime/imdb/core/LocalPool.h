// The local pool: the process-private memory of the database, a
// boundary-tag allocator with fast bins, an unsorted bin and sorted large
// bins over the page layer's regions, and direct platform blocks for large
// requests.
#pragma once

#include "runtime/imdb/core/PageLayer.h"

#include <cstddef>
#include <cstdint>

namespace Imdb {

// A chunk of the pool. Sizes are 32-bit words as in the stored layout of the
// original; the free-list links are pointer-sized, so the smallest chunk is
// 24 bytes. The caller's block starts at the links.
struct PoolChunk {
    uint32_t prevSize;  // size of the preceding chunk while that one is free
    uint32_t size;  // bit 0: preceding chunk in use; bit 1: direct block
    PoolChunk* fd;
    PoolChunk* bk;
};

inline constexpr int kPoolBins = 96;
inline constexpr int kPoolFastBins = 10;

// The allocator's state; the engine's memory figures read its statistics.
struct LocalPoolState {
    uint32_t maxFast;  // largest fast chunk | bit 0 any chunk freed | bit 1 fast chunks may exist; 0: not set up
    PoolChunk* fastBins[kPoolFastBins];  // chunks of 8 * (index + 2) bytes
    PoolChunk* top;
    PoolChunk* lastRemainder;
    PoolChunk bins[kPoolBins];  // list heads; bin 1 is the unsorted bin
    uint32_t binMap[4];
    uint32_t trimThreshold;
    uint32_t topPad;
    uint32_t directThreshold;
    int32_t directCount;
    int32_t directMax;
    int32_t directPeak;
    uint32_t pageSize;
    uint32_t granularity;
    uint32_t contiguous;  // bit 0: memory from the page layer is one run
    uint64_t directBytes;
    uint64_t pageLayerBytes;
    uint64_t pageLayerPeak;
    uint64_t directBytesPeak;
    uint64_t totalPeak;
};

struct LocalPool {
    void* dictionary;  // root of the local name dictionary
    int32_t secondList;
    LocalPoolState state;
    RegionRecord* regions;
};

// The one pool of the process.
LocalPool& ProcessLocalPool();

// Zeroes the allocator state (regions stay) and creates the local name
// dictionary in the fresh pool.
void LocalPoolInit(LocalPool& pool);

// Gives every region back; what was allocated is gone.
void LocalPoolClose(LocalPool& pool);

// At least n usable bytes, 8-byte aligned, or null.
void* LocalAlloc(LocalPool& pool, size_t n);
// Null is ignored.
void LocalFree(LocalPool& pool, void* p);
// Null p allocates; on failure null is returned and the old block is kept.
void* LocalRealloc(LocalPool& pool, void* p, size_t n);

// Bytes of the page layer's area that are not in free chunks.
uint64_t LocalBytesInUse(LocalPool& pool);

// Usable bytes of a block of the pool.
size_t LocalUsableSize(const void* p);

}  // namespace Imdb
