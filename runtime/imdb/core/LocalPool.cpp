// The local pool's allocator. Free chunks up to 72 bytes wait in fast bins
// without merging; other freed chunks are merged with free neighbours and
// parked in the unsorted bin, which the next allocation sorts into exact
// small bins and size-ordered large bins. The top chunk borders the end of
// the page layer's memory and grows with it; requests of 256 KB and more are
// direct platform blocks, given back as soon as they are freed.
#include "platform/platform.h"

#include "runtime/imdb/core/LocalPool.h"

#include "runtime/imdb/core/Dictionary.h"

#include <cstring>

namespace Imdb {
namespace {

constexpr uint32_t kPrevInUse = 1;
constexpr uint32_t kDirect = 2;
constexpr uint32_t kSizeBits = kPrevInUse | kDirect;
constexpr uint32_t kAnyChunks = 1;  // bit of maxFast: some chunk was freed
constexpr uint32_t kFastChunks = 2;  // bit of maxFast: fast bins may hold chunks
constexpr uint32_t kMinChunk = 24;
constexpr uint32_t kHeader = 8;  // prevSize and size before the block
constexpr uint32_t kDefaultMaxFast = 72;
constexpr uint32_t kSmallLimit = 256;
constexpr uint32_t kDirectAsCore = 0x100000;
// Requests above this cannot be sized in the 32-bit size word.
constexpr size_t kMaxRequest = 0xFFFFFFFFu - 2 * 65536;

uint32_t SizeOf(const PoolChunk* c) { return c->size & ~kSizeBits; }
PoolChunk* At(const void* base, uintptr_t offset) {
    return reinterpret_cast<PoolChunk*>(reinterpret_cast<uintptr_t>(base) + offset);
}
void* Mem(PoolChunk* c) { return reinterpret_cast<char*>(c) + kHeader; }
PoolChunk* FromMem(const void* p) { return reinterpret_cast<PoolChunk*>(reinterpret_cast<uintptr_t>(p) - kHeader); }
// The size word of the chunk at c + s. Read as a plain word: the second
// fence after an old top sits 4 bytes off the chunk alignment.
uint32_t* SizeWordAt(const void* c, uintptr_t s) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(c) + s + 4);
}
bool InUseAt(const PoolChunk* c, uint32_t s) { return *SizeWordAt(c, s) & kPrevInUse; }
void SetInUseAt(PoolChunk* c, uint32_t s) { *SizeWordAt(c, s) |= kPrevInUse; }
void SetFoot(PoolChunk* c, uint32_t s) { At(c, s)->prevSize = s; }

uint32_t ChunkSizeFor(size_t n) {
    uint32_t s = uint32_t((n + 4 + 7) & ~size_t(7));
    return s < kMinChunk ? kMinChunk : s;
}

int FastIndex(uint32_t s) { return int(s >> 3) - 2; }

int BinIndex(uint32_t s) {
    if (s < kSmallLimit) return int(s >> 3);
    uint32_t x = s >> 8;
    if (x >= 65536) return 95;
    int m = 31 - __builtin_clz(x);
    return 32 + 4 * m + int((s >> (m + 6)) & 3);
}

uintptr_t RoundUp(uintptr_t v, uintptr_t step) { return (v + step - 1) / step * step; }

class Allocator {
public:
    explicit Allocator(LocalPool& pool) : m_pool(pool), m_st(pool.state) {}

    void* Alloc(size_t n);
    void Free(void* p);
    void* Realloc(void* p, size_t n);

private:
    PoolChunk* Bin(int i) { return &m_st.bins[i]; }
    PoolChunk* Unsorted() { return Bin(1); }
    uint32_t MaxFast() const { return m_st.maxFast & ~(kAnyChunks | kFastChunks); }
    void MarkBin(int i) { m_st.binMap[i >> 5] |= 1u << (i & 31); }

    void InitState();
    void Consolidate();
    void* Grow(uint32_t nb);
    void Trim(uint32_t pad);
    void* FromTop(uint32_t nb);
    void* Split(PoolChunk* victim, uint32_t size, uint32_t nb, bool small);
    void PutUnsorted(PoolChunk* c, uint32_t size);
    void MergeIntoFreeSpace(PoolChunk* c, uint32_t size);
    void NoteTotals();

    static void Unlink(PoolChunk* c) {
        c->fd->bk = c->bk;
        c->bk->fd = c->fd;
    }

    LocalPool& m_pool;
    LocalPoolState& m_st;
};

// Page size and granularity are asked once per process.
const SYSTEM_INFO& SystemInfo() {
    static const SYSTEM_INFO si = [] {
        SYSTEM_INFO s;
        GetSystemInfo(&s);
        return s;
    }();
    return si;
}

void Allocator::InitState() {
    std::memset(&m_st, 0, sizeof m_st);
    for (int i = 0; i < kPoolBins; ++i) Bin(i)->fd = Bin(i)->bk = Bin(i);
    m_st.maxFast = kDefaultMaxFast;
    m_st.top = Unsorted();  // size 0: the first request grows
    m_st.trimThreshold = 0x1000000;
    m_st.directThreshold = 0x40000;
    m_st.directMax = 65536;
    m_st.pageSize = SystemInfo().dwPageSize;
    m_st.granularity = SystemInfo().dwAllocationGranularity;
    m_st.contiguous = 1;
}

void Allocator::PutUnsorted(PoolChunk* c, uint32_t size) {
    PoolChunk* bck = Unsorted();
    PoolChunk* fwd = bck->fd;
    c->bk = bck;
    c->fd = fwd;
    bck->fd = c;
    fwd->bk = c;
    c->size = size | kPrevInUse;
    SetFoot(c, size);
}

// A free chunk (whose own links are not set) merges with free neighbours and
// goes to the unsorted bin, or into the top when it borders it.
void Allocator::MergeIntoFreeSpace(PoolChunk* c, uint32_t size) {
    if (!(c->size & kPrevInUse)) {
        uint32_t prev = c->prevSize;
        c = At(c, uintptr_t(0) - prev);
        size += prev;
        Unlink(c);
    }
    PoolChunk* next = At(c, size);
    if (next != m_st.top) {
        uint32_t nextSize = SizeOf(next);
        if (!InUseAt(next, nextSize)) {
            Unlink(next);
            size += nextSize;
        } else {
            next->size &= ~kPrevInUse;
        }
        PutUnsorted(c, size);
    } else {
        size += SizeOf(next);
        c->size = size | kPrevInUse;
        m_st.top = c;
    }
}

void Allocator::Consolidate() {
    if (m_st.maxFast == 0) {
        InitState();
        return;
    }
    m_st.maxFast &= ~kFastChunks;
    for (int i = 0; i <= FastIndex(MaxFast()); ++i) {
        PoolChunk* p = m_st.fastBins[i];
        m_st.fastBins[i] = nullptr;
        while (p) {
            PoolChunk* following = p->fd;
            MergeIntoFreeSpace(p, SizeOf(p));
            p = following;
        }
    }
}

// Hands out the front nb bytes of a chunk taken off its list; a rest of at
// least the smallest chunk goes to the unsorted bin.
void* Allocator::Split(PoolChunk* victim, uint32_t size, uint32_t nb, bool small) {
    uint32_t rest = size - nb;
    if (rest < kMinChunk) {
        SetInUseAt(victim, size);
        return Mem(victim);
    }
    PoolChunk* remainder = At(victim, nb);
    PoolChunk* u = Unsorted();
    u->fd = u->bk = remainder;
    remainder->fd = remainder->bk = u;
    if (small) m_st.lastRemainder = remainder;
    victim->size = nb | kPrevInUse;
    remainder->size = rest | kPrevInUse;
    SetFoot(remainder, rest);
    return Mem(victim);
}

void* Allocator::FromTop(uint32_t nb) {
    PoolChunk* victim = m_st.top;
    uint32_t size = victim == Unsorted() ? 0 : SizeOf(victim);
    if (size >= nb + kMinChunk) {
        PoolChunk* remainder = At(victim, nb);
        m_st.top = remainder;
        victim->size = nb | kPrevInUse;
        remainder->size = (size - nb) | kPrevInUse;
        return Mem(victim);
    }
    return nullptr;
}

void* Allocator::Alloc(size_t n) {
    if (n > kMaxRequest) return nullptr;
    uint32_t nb = ChunkSizeFor(n);
    bool small = nb < kSmallLimit;

    if (!(m_st.maxFast & kAnyChunks)) {
        if (m_st.maxFast == 0) InitState();
    } else {
        if (nb <= MaxFast()) {
            PoolChunk*& head = m_st.fastBins[FastIndex(nb)];
            if (PoolChunk* victim = head) {
                head = victim->fd;
                return Mem(victim);
            }
        }
        int idx = BinIndex(nb);
        if (small) {
            PoolChunk* bin = Bin(idx);
            PoolChunk* victim = bin->bk;
            if (victim != bin) {
                bin->bk = victim->bk;
                victim->bk->fd = bin;
                SetInUseAt(victim, nb);
                return Mem(victim);
            }
        } else if (m_st.maxFast & kFastChunks) {
            Consolidate();
        }

        // Sort the unsorted bin, returning an exact fit at once.
        PoolChunk* u = Unsorted();
        while (u->bk != u) {
            PoolChunk* victim = u->bk;
            PoolChunk* bck = victim->bk;
            uint32_t size = SizeOf(victim);
            if (small && bck == u && victim == m_st.lastRemainder && size > nb + kMinChunk)
                return Split(victim, size, nb, true);
            u->bk = bck;
            bck->fd = u;
            if (size == nb) {
                SetInUseAt(victim, size);
                return Mem(victim);
            }
            int vi = BinIndex(size);
            PoolChunk* head = Bin(vi);
            PoolChunk* fwd = head->fd;
            bck = head;
            if (vi >= 32 && fwd != head) {
                // Large bins are kept largest first.
                if (size < SizeOf(head->bk)) {
                    fwd = head;
                    bck = head->bk;
                } else {
                    while (size < SizeOf(fwd)) fwd = fwd->fd;
                    bck = fwd->bk;
                }
            }
            MarkBin(vi);
            victim->bk = bck;
            victim->fd = fwd;
            fwd->bk = victim;
            bck->fd = victim;
        }

        // Smallest fitting chunk of the request's own large bin.
        if (!small) {
            PoolChunk* bin = Bin(idx);
            for (PoolChunk* victim = bin->bk; victim != bin; victim = victim->bk) {
                uint32_t size = SizeOf(victim);
                if (size >= nb) {
                    Unlink(victim);
                    return Split(victim, size, nb, false);
                }
            }
        }

        // The next non-empty bin above, skipping empty map words whole.
        for (int i = idx + 1; i < kPoolBins;) {
            uint32_t word = m_st.binMap[i >> 5];
            if ((word >> (i & 31)) == 0) {
                i = (i | 31) + 1;
                continue;
            }
            if (!(word & (1u << (i & 31)))) {
                ++i;
                continue;
            }
            PoolChunk* bin = Bin(i);
            PoolChunk* victim = bin->bk;
            if (victim == bin) {
                m_st.binMap[i >> 5] &= ~(1u << (i & 31));
                ++i;
                continue;
            }
            uint32_t size = SizeOf(victim);
            Unlink(victim);
            return Split(victim, size, nb, small);
        }
    }

    if (void* p = FromTop(nb)) return p;
    return Grow(nb);
}

void Allocator::NoteTotals() {
    if (m_st.pageLayerBytes > m_st.pageLayerPeak) m_st.pageLayerPeak = m_st.pageLayerBytes;
    if (m_st.directBytes > m_st.directBytesPeak) m_st.directBytesPeak = m_st.directBytes;
    uint64_t total = m_st.pageLayerBytes + m_st.directBytes;
    if (total > m_st.totalPeak) m_st.totalPeak = total;
}

void* Allocator::Grow(uint32_t nb) {
    if (m_st.maxFast & kFastChunks) {
        Consolidate();
        return Alloc(nb - 4);
    }
    const uintptr_t page = m_st.pageSize;

    if (nb >= m_st.directThreshold && m_st.directCount < m_st.directMax) {
        uintptr_t size = RoundUp(uintptr_t(nb) + 4 + 7, page);
        auto* block =
            static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE));
        if (block && size <= 0xFFFFFFF8u) {
            // Blocks start on a page, so the chunk needs no alignment shift.
            PoolChunk* p = reinterpret_cast<PoolChunk*>(block);
            p->prevSize = 0;
            p->size = uint32_t(size) | kDirect;
            if (++m_st.directCount > m_st.directPeak) m_st.directPeak = m_st.directCount;
            m_st.directBytes += size;
            NoteTotals();
            return Mem(p);
        }
        if (block) VirtualFree(block, 0, MEM_RELEASE);
    }

    PoolChunk* oldTop = m_st.top;
    uint32_t oldSize = oldTop == Unsorted() ? 0 : SizeOf(oldTop);
    uintptr_t oldEnd = reinterpret_cast<uintptr_t>(oldTop) + oldSize;
    uintptr_t size = uintptr_t(nb) + m_st.topPad + kMinChunk;
    if (m_st.contiguous & 1) size -= oldSize;
    size = RoundUp(size, page);
    // The top's size must stay within its 32-bit word.
    if (uint64_t(oldSize) + size > kMaxRequest) return nullptr;

    uintptr_t brk = LocalMoreCore(m_pool.regions, intptr_t(size));
    uintptr_t sndBrk = kMoreCoreFailure;
    if (brk == kMoreCoreFailure) {
        // The page layer is out of address space: continue in a direct block
        // of its own, which makes the memory non-contiguous.
        if (m_st.contiguous & 1) size = RoundUp(size + oldSize, page);
        if (size < kDirectAsCore) size = kDirectAsCore;
        if (size > nb) {
            void* block = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
            if (block) {
                brk = reinterpret_cast<uintptr_t>(block);
                sndBrk = brk + size;
                m_st.contiguous &= ~1u;
            }
        }
    }
    if (brk == kMoreCoreFailure) return nullptr;

    m_st.pageLayerBytes += size;
    if (brk == oldEnd && sndBrk == kMoreCoreFailure && oldSize) {
        oldTop->size = uint32_t(oldSize + size) | kPrevInUse;
    } else {
        if (sndBrk == kMoreCoreFailure) {
            // The request left out the old top, which cannot be merged
            // across the gap: ask for it now. Regions start on a page, so
            // only the end may need rounding.
            uintptr_t correction = (m_st.contiguous & 1) ? oldSize : 0;
            correction += RoundUp(brk + size + correction, page) - (brk + size + correction);
            sndBrk = correction ? LocalMoreCore(m_pool.regions, intptr_t(correction)) : kMoreCoreFailure;
            if (sndBrk == kMoreCoreFailure) {
                correction = 0;
                sndBrk = LocalMoreCore(m_pool.regions, 0);
            } else {
                sndBrk += correction;
            }
            m_st.pageLayerBytes += correction;
        }
        m_st.top = reinterpret_cast<PoolChunk*>(brk);
        m_st.top->size = uint32_t(sndBrk - brk) | kPrevInUse;

        // Close the old top with two in-use fence words so that nothing
        // merges across the gap, and free what is left of it.
        if (oldSize) {
            oldSize = (oldSize - 12) & ~7u;
            oldTop->size = oldSize | (oldTop->size & kPrevInUse);
            *SizeWordAt(oldTop, oldSize) = 4 | kPrevInUse;
            *SizeWordAt(oldTop, oldSize + 4) = 4 | kPrevInUse;
            if (oldSize >= kMinChunk) {
                uint32_t keep = m_st.trimThreshold;
                m_st.trimThreshold = ~0u;
                Free(Mem(oldTop));
                m_st.trimThreshold = keep;
            }
        }
    }
    NoteTotals();
    return FromTop(nb);
}

void Allocator::Trim(uint32_t pad) {
    const int64_t page = m_st.pageSize;
    int64_t topSize = SizeOf(m_st.top);
    int64_t extra = ((topSize - pad - (kMinChunk + 1) + page) / page - 1) * page;
    if (extra < 1) return;
    uintptr_t current = LocalMoreCore(m_pool.regions, 0);
    if (current != reinterpret_cast<uintptr_t>(m_st.top) + uintptr_t(topSize)) return;
    LocalMoreCore(m_pool.regions, -intptr_t(extra));
    uintptr_t now = LocalMoreCore(m_pool.regions, 0);
    if (now == kMoreCoreFailure || now >= current) return;
    uintptr_t released = current - now;
    m_st.pageLayerBytes -= released;
    m_st.top->size = uint32_t(uintptr_t(topSize) - released) | kPrevInUse;
}

void Allocator::Free(void* mem) {
    if (!mem) return;
    PoolChunk* c = FromMem(mem);
    uint32_t size = SizeOf(c);
    if (size <= MaxFast() && !(c->size & kDirect)) {
        m_st.maxFast |= kAnyChunks | kFastChunks;
        PoolChunk*& head = m_st.fastBins[FastIndex(size)];
        c->fd = head;
        head = c;
        return;
    }
    if (c->size & kDirect) {
        uintptr_t offset = c->prevSize;
        --m_st.directCount;
        m_st.directBytes -= size + offset;
        VirtualFree(reinterpret_cast<char*>(c) - offset, 0, MEM_RELEASE);
        return;
    }
    m_st.maxFast |= kAnyChunks;
    // The merged size decides about trimming.
    PoolChunk* before = c->size & kPrevInUse ? nullptr : At(c, uintptr_t(0) - c->prevSize);
    MergeIntoFreeSpace(c, size);
    PoolChunk* merged = before ? before : c;
    uint32_t mergedSize = merged == m_st.top ? SizeOf(m_st.top) : SizeOf(merged);
    if (mergedSize >= m_st.trimThreshold / 2) {
        if (m_st.maxFast & kFastChunks) Consolidate();
        if (SizeOf(m_st.top) >= m_st.trimThreshold) Trim(m_st.topPad);
    }
}

void* Allocator::Realloc(void* mem, size_t n) {
    if (!mem) return Alloc(n);
    if (n > kMaxRequest) return nullptr;
    uint32_t nb = ChunkSizeFor(n);
    PoolChunk* oldp = FromMem(mem);
    uint32_t oldSize = SizeOf(oldp);

    if (oldp->size & kDirect) {
        if (oldSize >= nb + 4) return mem;
        void* fresh = Alloc(n);
        if (!fresh) return nullptr;
        std::memcpy(fresh, mem, oldSize - kHeader);
        Free(mem);
        return fresh;
    }

    PoolChunk* newp = oldp;
    uint32_t newSize = oldSize;
    if (oldSize < nb) {
        PoolChunk* next = At(oldp, oldSize);
        uint32_t nextSize = next == m_st.top ? SizeOf(next) : 0;
        if (next == m_st.top && uint64_t(oldSize) + nextSize >= uint64_t(nb) + kMinChunk) {
            uint32_t total = oldSize + nextSize;
            m_st.top = At(oldp, nb);
            m_st.top->size = (total - nb) | kPrevInUse;
            oldp->size = nb | (oldp->size & kPrevInUse);
            return mem;
        }
        if (next != m_st.top && !InUseAt(next, SizeOf(next)) && uint64_t(oldSize) + SizeOf(next) >= nb) {
            newSize = oldSize + SizeOf(next);
            Unlink(next);
        } else {
            void* fresh = Alloc(n);
            if (!fresh) return nullptr;
            PoolChunk* fc = FromMem(fresh);
            if (fc == next) {
                newSize = oldSize + SizeOf(fc);
            } else {
                std::memcpy(fresh, mem, oldSize - 4);
                Free(mem);
                return fresh;
            }
        }
    }

    uint32_t rest = newSize - nb;
    if (rest < kMinChunk) {
        newp->size = newSize | (newp->size & kPrevInUse);
        SetInUseAt(newp, newSize);
    } else {
        PoolChunk* remainder = At(newp, nb);
        newp->size = nb | (newp->size & kPrevInUse);
        remainder->size = rest | kPrevInUse;
        SetInUseAt(remainder, rest);
        Free(Mem(remainder));
    }
    return Mem(newp);
}

}  // namespace

LocalPool& ProcessLocalPool() {
    static LocalPool pool{};
    return pool;
}

void LocalPoolInit(LocalPool& pool) {
    std::memset(&pool.state, 0, sizeof pool.state);
    // Without memory for the dictionary it stays null and every dictionary
    // call reports out of local memory.
    pool.dictionary = nullptr;
    int32_t error = 0;
    LocalDictCreate(pool, error);
}

void LocalPoolClose(LocalPool& pool) {
    LocalReleaseRegions(pool.regions);
    pool.secondList = 0;
    pool.dictionary = nullptr;
    std::memset(&pool.state, 0, sizeof pool.state);
}

void* LocalAlloc(LocalPool& pool, size_t n) { return Allocator(pool).Alloc(n); }
void LocalFree(LocalPool& pool, void* p) { Allocator(pool).Free(p); }
void* LocalRealloc(LocalPool& pool, void* p, size_t n) { return Allocator(pool).Realloc(p, n); }

uint64_t LocalBytesInUse(LocalPool& pool) {
    LocalPoolState& st = pool.state;
    if (st.maxFast == 0) return 0;
    uint64_t free = st.top ? SizeOf(st.top) : 0;
    for (PoolChunk* c : st.fastBins)
        for (int guard = 0; c && guard < (1 << 24); c = c->fd, ++guard) free += SizeOf(c);
    for (int i = 0; i < kPoolBins; ++i) {
        PoolChunk* head = &st.bins[i];
        int guard = 0;
        for (PoolChunk* c = head->fd; c && c != head && guard < (1 << 24); c = c->fd, ++guard) free += SizeOf(c);
    }
    return st.pageLayerBytes > free ? st.pageLayerBytes - free : 0;
}

size_t LocalUsableSize(const void* p) {
    const PoolChunk* c = FromMem(p);
    return (c->size & kDirect) ? SizeOf(c) - kHeader : SizeOf(c) - 4;
}

}  // namespace Imdb
