// Huge-page blocks on mmap.
#include "platform/platform.h"

#include "platform/win32/HugeBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace plat {

void* AllocateHugeBlock() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // From the sanitizer's heap, so that the leak checker scans the blocks'
    // contents for the pointers they hold.
    void* block = std::aligned_alloc(kHugeBlockSize, kHugeBlockSize);
    if (block) std::memset(block, 0, kHugeBlockSize);
    return block;
#else
    // Twice the size, trimmed to the aligned block inside.
    void* p = mmap(nullptr, 2 * kHugeBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kHugeBlockSize - 1) & ~uintptr_t(kHugeBlockSize - 1);
    const uintptr_t end = start + 2 * kHugeBlockSize;
    if (aligned > start) munmap(p, aligned - start);
    if (end > aligned + kHugeBlockSize)
        munmap(reinterpret_cast<void*>(aligned + kHugeBlockSize), end - aligned - kHugeBlockSize);
#ifdef MADV_HUGEPAGE
    // A hint: without huge pages the block takes 4 KB pages as any other.
    madvise(reinterpret_cast<void*>(aligned), kHugeBlockSize, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
#endif
}

void FreeHugeBlock(void* block) {
    if (!block) return;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::free(block);
#else
    munmap(block, kHugeBlockSize);
#endif
}

}  // namespace plat
