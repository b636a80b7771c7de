// The ordinary-heap side of a pooled class whose objects a project makes by
// the ten thousand (the variables): objects of one size are packed into
// 2 MB blocks that the kernel backs with huge pages where it can, so filling
// them costs one page fault per block instead of one per 4 KB, and no heap
// header sits between them. A heap whose objects a project may make by the
// handful (alarms, thresholds) starts with a smaller block and doubles the
// next until it reaches 2 MB: a few objects do not hold 2 MB of huge page
// each, many still lie at one stride. Released objects are reused first,
// last released first; a block whose last object is released goes back to
// the system (one empty block is kept for the next objects). Objects of
// another size come from malloc.
#pragma once

#include "platform/win32/Types.h"

#include <cstddef>

class CPackedHeap {
public:
    // Every object starts on a cache line, so that the fields an object
    // keeps together share as few lines as they can.
    static constexpr size_t kAlignment = 64;

    // The blocks' size: the first, then twice the one before, up to 2 MB.
    static constexpr size_t kSmallFirstBlock = size_t(64) << 10;

    // firstBlock: a power of two from 4 KB; 0 or above 2 MB for 2 MB blocks
    // from the start.
    explicit CPackedHeap(size_t firstBlock = 0);
    // Gives the blocks back when no object is left; otherwise keeps them.
    ~CPackedHeap();
    CPackedHeap(const CPackedHeap&) = delete;
    CPackedHeap& operator=(const CPackedHeap&) = delete;

    // Raises CMemoryException when no block can be had.
    void* Allocate(size_t size);
    // A null address is ignored.
    void Release(void* object);

    // Objects handed out and not released, of any size.
    size_t LiveCount() const;
    // Blocks mapped now, the kept empty one included.
    UINT BlockCount() const;
    // Bytes of those blocks.
    size_t BlockBytes() const;
    // Distance between neighbouring objects of the packed size (0 before the
    // first allocation).
    size_t Stride() const;

private:
    struct Block;
    struct State;
    State* m_state;
};
