// The allocator of the shared memory: boundary-tag chunks with exact small
// bins, size-ordered large bins and a last-remainder bin, all linked by
// offsets from the region's start so that any process can follow them.
#pragma once

#include "runtime/imdb/core/SharedMemory.h"

#include <cstddef>

namespace Imdb {

// At least n usable bytes, 8-byte aligned, or null when the region is full
// or its free lists are found damaged. Store SharedOffset of the result.
void* SharedAlloc(SharedMemory& shm, size_t n);
// Null is ignored.
void SharedFree(SharedMemory& shm, void* p);
// As the local pool's resize; null when the region is full.
void* SharedRealloc(SharedMemory& shm, void* p, size_t n);

// Usable bytes of the chunk that an allocation p starts, or 0 when p, its
// size word or its end lie outside the heap (a damaged region).
uint32_t SharedUsableSize(const SharedMemory& shm, const void* p);

// Bytes in use: obtained less the top and every free chunk in the bins.
// Written into the header's in-use word as well.
uint32_t SharedBytesInUse(SharedMemory& shm);

}  // namespace Imdb
