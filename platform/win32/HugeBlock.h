// Blocks for allocators that fill many megabytes at once: kHugeBlockSize
// bytes, aligned to their size, read-write and zero, backed by huge pages
// where the kernel has them (one page fault per block instead of 512).
#pragma once

#include <cstddef>

namespace plat {

constexpr size_t kHugeBlockSize = size_t(2) << 20;
// Null when the system has no memory left.
void* AllocateHugeBlock();
void FreeHugeBlock(void* block);

}  // namespace plat
