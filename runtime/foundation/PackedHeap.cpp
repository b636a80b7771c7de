// Objects of one size packed into blocks that grow to huge-page ones.
#include "platform/platform.h"

#include "runtime/foundation/PackedHeap.h"

#include "platform/win32/HugeBlock.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SHMI_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define SHMI_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define SHMI_POISON(p, n) ((void)(p), (void)(n))
#define SHMI_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr size_t kBlockSize = plat::kHugeBlockSize;
constexpr size_t kAlign = CPackedHeap::kAlignment;

}  // namespace

// The header at the start of each block; the objects follow it.
struct CPackedHeap::Block {
    Block* prev = nullptr;  // in the list of blocks with room
    Block* next = nullptr;
    void* freeList = nullptr;  // released objects, last released first
    size_t bytes = 0;  // of the block, header included
    UINT capacity = 0;  // objects it holds
    UINT used = 0;  // objects handed out from the start of the block
    UINT live = 0;
    bool listed = false;
};

struct CPackedHeap::State {
    mutable std::mutex lock;
    size_t size = 0;  // the packed size; 0 until the first allocation
    size_t stride = 0;
    size_t nextBytes = kBlockSize;  // of the next block made
    std::set<uintptr_t> blocks;  // their addresses, for a release to find its block
    size_t live = 0;  // objects of every size
    Block* room = nullptr;  // blocks with a free object, most recently freed first
    Block* spare = nullptr;  // one empty block kept mapped

    static size_t HeaderBytes() { return (sizeof(Block) + kAlign - 1) / kAlign * kAlign; }
    BYTE* Slot(Block* b, UINT i) const { return reinterpret_cast<BYTE*>(b) + HeaderBytes() + i * stride; }
    bool Full(const Block* b) const { return !b->freeList && b->used == b->capacity; }

    void Link(Block* b) {
        b->prev = nullptr;
        b->next = room;
        if (room) room->prev = b;
        room = b;
        b->listed = true;
    }
    void Unlink(Block* b) {
        if (!b->listed) return;
        if (b->prev)
            b->prev->next = b->next;
        else
            room = b->next;
        if (b->next) b->next->prev = b->prev;
        b->prev = b->next = nullptr;
        b->listed = false;
    }
    Block* NewBlock() {
        if (spare) {
            Block* b = spare;
            spare = nullptr;
            return b;
        }
        size_t bytes = nextBytes;
        while (bytes < kBlockSize && bytes < HeaderBytes() + stride) bytes *= 2;
        if (bytes > kBlockSize) bytes = kBlockSize;
        // Below the huge size from malloc: its pages are 4 KB ones anyway.
        void* memory = bytes == kBlockSize ? plat::AllocateHugeBlock() : std::aligned_alloc(kAlign, bytes);
        if (!memory) return nullptr;
        nextBytes = bytes < kBlockSize ? bytes * 2 : kBlockSize;
        blocks.insert(reinterpret_cast<uintptr_t>(memory));
        Block* b = new (memory) Block;
        b->bytes = bytes;
        b->capacity = static_cast<UINT>((bytes - HeaderBytes()) / stride);
        SHMI_POISON(Slot(b, 0), b->capacity * stride);
        return b;
    }
    // The block that holds object, or null (an object of another size).
    Block* Find(const void* object) const {
        const uintptr_t at = reinterpret_cast<uintptr_t>(object);
        auto it = blocks.upper_bound(at);
        if (it == blocks.begin()) return nullptr;
        Block* b = reinterpret_cast<Block*>(*--it);
        return at < *it + b->bytes ? b : nullptr;
    }
    static void Free(Block* b) {
        const size_t bytes = b->bytes;
        SHMI_UNPOISON(b, bytes);
        b->~Block();
        if (bytes == kBlockSize)
            plat::FreeHugeBlock(b);
        else
            std::free(b);
    }
    void* Take() {
        Block* b = room;
        if (!b) {
            b = NewBlock();
            if (!b) return nullptr;
            Link(b);
        }
        void* object;
        if (b->freeList) {
            object = b->freeList;
            SHMI_UNPOISON(object, sizeof(void*));
            std::memcpy(&b->freeList, object, sizeof(void*));
        } else {
            object = Slot(b, b->used++);
        }
        ++b->live;
        if (Full(b)) Unlink(b);
        SHMI_UNPOISON(object, size);
        return object;
    }
    void Give(Block* b, void* object) {
        const bool wasFull = Full(b);
        std::memcpy(object, &b->freeList, sizeof(void*));
        b->freeList = object;
        SHMI_POISON(object, stride);
        if (--b->live == 0) {
            Unlink(b);
            if (!spare) {
                // Kept for the next objects as a fresh block: its pages stay in.
                b->freeList = nullptr;
                b->used = 0;
                spare = b;
            } else {
                blocks.erase(reinterpret_cast<uintptr_t>(b));
                Free(b);
            }
        } else if (wasFull) {
            Link(b);
        }
    }
};

CPackedHeap::CPackedHeap(size_t firstBlock) : m_state(new State) {
    if (firstBlock >= 4096 && firstBlock < kBlockSize && (firstBlock & (firstBlock - 1)) == 0)
        m_state->nextBytes = firstBlock;
}

CPackedHeap::~CPackedHeap() {
    if (LiveCount() != 0) return;  // still reachable for those objects' release
    for (uintptr_t b : m_state->blocks) State::Free(reinterpret_cast<Block*>(b));
    delete m_state;
}

void* CPackedHeap::Allocate(size_t size) {
    if (size == 0) size = 1;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        State& s = *m_state;
        if (s.size == 0 && size <= (kBlockSize - State::HeaderBytes()) / 16) {
            s.size = size;
            s.stride = (size + kAlign - 1) / kAlign * kAlign;
        }
        if (size == s.size) {
            void* object = s.Take();
            if (!object) AfxThrowMemoryException();
            ++s.live;
            return object;
        }
    }
    // On a cache line as well (a multiple of the alignment, as aligned_alloc wants).
    void* p = std::aligned_alloc(kAlign, (size + kAlign - 1) / kAlign * kAlign);
    if (!p) AfxThrowMemoryException();
    std::lock_guard<std::mutex> guard(m_state->lock);
    ++m_state->live;
    return p;
}

void CPackedHeap::Release(void* object) {
    if (!object) return;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        --m_state->live;
        if (Block* b = m_state->Find(object)) {
            m_state->Give(b, object);
            return;
        }
    }
    std::free(object);
}

size_t CPackedHeap::LiveCount() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->live;
}

UINT CPackedHeap::BlockCount() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return static_cast<UINT>(m_state->blocks.size());
}

size_t CPackedHeap::BlockBytes() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    size_t bytes = 0;
    for (uintptr_t b : m_state->blocks) bytes += reinterpret_cast<const Block*>(b)->bytes;
    return bytes;
}

size_t CPackedHeap::Stride() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->stride;
}
