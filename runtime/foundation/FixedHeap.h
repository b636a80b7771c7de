// Fixed-size object pools: CFixedHeap keeps objects of one size in blocks
// of unnamed paging-file mappings and recycles them through a free list;
// CFixedHeapClass is the allocation protocol of one pooled class, with its
// limit from the settings, its live and peak counts and the message shown
// when the limit is reached.
#pragma once

#include "platform/win32/Sync.h"

#include <atomic>
#include <cstddef>

class CFixedHeap {
public:
    // Each block starts with this header, pointer-sized fields so that the
    // objects after it stay aligned: next block, mapping handle, reserved.
    struct BlockHeader {
        BlockHeader* next;
        HANDLE mapping;
        void* reserved;
    };

    CFixedHeap();
    // Objects still in use become invalid.
    ~CFixedHeap();
    CFixedHeap(const CFixedHeap&) = delete;
    CFixedHeap& operator=(const CFixedHeap&) = delete;

    // An object of m_nObjectSize bytes, contents undefined. Raises
    // CInvalidArgException for a zero size or block size and
    // CMemoryException when no block can be mapped.
    void* Alloc();
    // The same, with the object size and block size set under the lock; an
    // alignment above the default (a power of two) starts every object of
    // the blocks made from then on on a multiple of it.
    void* Alloc(UINT objectSize, UINT objectsPerBlock, UINT alignment = 0);
    // A null address is ignored.
    void Free(void* object);
    // Maps a block of n objects of size bytes and makes it the head of
    // list; null when the mapping fails (after telling the operator).
    static BlockHeader* AddBlock(BlockHeader*& list, UINT n, UINT size, UINT alignment = 0);

    // Set by the owner before each allocation.
    UINT m_nObjectSize = 0;
    UINT m_nObjectsPerBlock = 64;
    UINT m_nAlignment = 0;  // 0: the header's and max_align_t's

private:
    void* AllocLocked();

    BlockHeader* m_pBlocks = nullptr;
    void* m_pFreeList = nullptr;
    CRITICAL_SECTION m_lock;
};

class CPackedHeap;

// The allocator of one pooled class. A limit of 0 means the ordinary heap;
// otherwise the limit is the most live objects and the size of the one
// block they share. A class made in large numbers asks to be `packed`: its
// ordinary heap is then a CPackedHeap of its own, whose blocks start at
// firstPackedBlock bytes (0: 2 MB; see CPackedHeap).
class CFixedHeapClass {
public:
    // A statistics row (16526 to 16553) makes the pool's counts readable by
    // that row once the pool exists.
    explicit CFixedHeapClass(const char16_t* messageName, bool packed = false, UINT statisticId = 0,
                             size_t firstPackedBlock = 0);
    ~CFixedHeapClass();
    // The live and peak counts of the pools of a statistics row, summed;
    // false while no pool of that row exists.
    static bool GetStatisticCounts(UINT statisticId, UINT& live, UINT& peak);

    // Read once at start-up from the class's setting; refused (FALSE) while
    // objects of the class exist, since each goes back to the allocator that
    // the same limit chose for it.
    BOOL SetLimit(UINT limit);
    UINT Limit() const { return m_nLimit; }

    // Raises CMemoryException, after message 8500 with the class's name and
    // limit, when the limit is reached; the counts are then unchanged. An
    // alignment (a power of two; the class's every allocation asks for the
    // same) above max_align_t's starts the object on a multiple of it, from
    // the pool or the ordinary heap; a packed class refuses one above its
    // blocks' (CPackedHeap::kAlignment; CInvalidArgException).
    void* Allocate(size_t size, size_t alignment = 0);
    void Release(void* object);
    // How many allocations of any pool were refused on the calling thread
    // (a limit reached or no memory): a loader compares the count before and
    // after its work to know whether what it built is whole.
    static ULONG RefusalsOnThisThread();

    UINT LiveCount() const { return m_nLive; }
    UINT PeakCount() const { return m_nPeak; }
    const char16_t* Name() const { return m_pszName; }

private:
    void CountLive();
    void RaisePeak(UINT live);

    CFixedHeap m_heap;
    CPackedHeap* m_pPacked = nullptr;
    std::atomic<UINT> m_nLive{0};
    std::atomic<UINT> m_nPeak{0};
    std::atomic<UINT> m_nLimit{0};
    const char16_t* m_pszName;
    UINT m_nStatisticId;
};

// Message of a pool whose class reached its limit: "Not enough Heap memory
// (%s, %u)".
#define IDS_FIXEDHEAP_LIMIT 8500
