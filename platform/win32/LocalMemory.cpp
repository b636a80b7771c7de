// Local memory blocks on the C heap, with a table of live blocks so that a
// stale or foreign handle is refused instead of freed twice.
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

struct Block {
    SIZE_T size;
    int locks;
};

struct Blocks {
    std::mutex lock;
    std::unordered_map<void*, Block> live;  // guarded by lock
};

Blocks& Table() {
    static Blocks* t = new Blocks;  // usable from static destructors
    return *t;
}

// The live block of a handle, or null with ERROR_INVALID_HANDLE; the table's
// lock is held.
Block* LiveBlock(HLOCAL hMem) {
    auto it = Table().live.find(hMem);
    if (it == Table().live.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}

}  // namespace

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    // A zero-size block still needs an address of its own.
    void* p = (uFlags & LMEM_ZEROINIT) ? std::calloc(uBytes ? uBytes : 1, 1) : std::malloc(uBytes ? uBytes : 1);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(Table().lock);
    Table().live[p] = Block{uBytes, 0};
    return p;
}

HLOCAL LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
    std::lock_guard<std::mutex> g(Table().lock);
    Block* block = LiveBlock(hMem);
    if (!block) return nullptr;
    const SIZE_T old = block->size;
    void* p = std::realloc(hMem, uBytes ? uBytes : 1);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if ((uFlags & LMEM_ZEROINIT) && uBytes > old) std::memset(static_cast<char*>(p) + old, 0, uBytes - old);
    const Block moved{uBytes, block->locks};
    Table().live.erase(hMem);
    Table().live[p] = moved;
    return p;
}

HLOCAL LocalFree(HLOCAL hMem) {
    if (!hMem) return nullptr;
    {
        std::lock_guard<std::mutex> g(Table().lock);
        if (!Table().live.erase(hMem)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return hMem;
        }
    }
    std::free(hMem);
    return nullptr;
}

LPVOID LocalLock(HLOCAL hMem) {
    std::lock_guard<std::mutex> g(Table().lock);
    Block* block = LiveBlock(hMem);
    if (!block) return nullptr;
    ++block->locks;
    return hMem;
}

BOOL LocalUnlock(HLOCAL hMem) {
    std::lock_guard<std::mutex> g(Table().lock);
    Block* block = LiveBlock(hMem);
    if (!block) return FALSE;
    if (block->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    // TRUE while the block stays locked, as the platform answers.
    SetLastError(ERROR_SUCCESS);
    return --block->locks > 0 ? TRUE : FALSE;
}

SIZE_T LocalSize(HLOCAL hMem) {
    std::lock_guard<std::mutex> g(Table().lock);
    Block* block = LiveBlock(hMem);
    return block ? block->size : 0;
}
