// The shared memory's allocator. The state lives in the shared header: bin i
// is the pseudo-chunk at offset 32 + 8i whose links are its third and
// fourth words, bin 0 is the initial top and bin 1 holds the one chunk left
// over from the latest split. Links are offsets; every offset taken from the
// region is checked against its size, and a bad one fails the call instead
// of being followed.
#include "platform/platform.h"

#include "runtime/imdb/core/SharedHeap.h"

#include <cstring>

namespace Imdb {
namespace {

// Carves blocks out of the shared region, takes them back and resizes them. Each entry point
// builds a Heap on the view for that one call; what lasts between calls is in the header and in
// the chunks themselves. Alloc tries the exact small bins or the fitting large bin, then the last
// remainder, then the higher bins, and finally the top, which ExtendTop enlarges. Free merges a
// chunk with free neighbours before filing it, so two free chunks never stay side by side, and
// Alloc and Realloc rely on that. No lock is taken here, so callers sharing a region must
// serialise their calls.
constexpr uint32_t kPrevInUse = 1;
constexpr uint32_t kMinChunk = 16;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kSmallLimit = 512;
constexpr uint32_t kSmallRequest = kSmallLimit - 8;
constexpr uint32_t kBinBase = 32;
constexpr uint32_t kLastRemainder = kBinBase + 8;  // bin 1
constexpr int kBins = 128;
constexpr size_t kMaxRequest = 0x7FFFFFF0u;

// The caller's memory starts at fd, 8 bytes in, so the links exist only while a chunk is free.
// prevSize is meaningful only while the chunk before is free; otherwise it is the last 4 usable
// bytes of that chunk. The lowest bit of size tells whether the chunk before is in use.
struct Chunk {
    uint32_t prevSize;
    uint32_t size;
    uint32_t fd;
    uint32_t bk;
};

uint32_t BinOffset(int i) { return kBinBase + 8 * uint32_t(i); }

// Below 512 each bin holds one size, 8 bytes apart; above that the steps widen to 64, 512, 4096,
// 32768 and 262144 bytes. Size 504 goes to bin 63, 512 to 56 + 8 = 64, and 2560 to 91 + 5 = 96.
// Bins 0 and 1 would stand for sizes 0 and 8, below the smallest chunk, which leaves them free for
// the top and the last remainder.
int BinIndex(uint32_t s) {
    uint32_t k = s >> 9;
    if (k == 0) return int(s >> 3);
    if (k <= 4) return int(56 + (s >> 6));
    if (k <= 20) return int(91 + (s >> 9));
    if (k <= 84) return int(110 + (s >> 12));
    if (k <= 340) return int(119 + (s >> 15));
    if (k <= 1364) return int(124 + (s >> 18));
    return 126;
}

// Only 4 bytes are added for overhead, because a used chunk borrows the next chunk's prevSize. So
// 12 bytes fit a chunk of 16, 13 need 24, and 0 still gets 16. Callers check n against kMaxRequest
// first, which keeps the sum within 32 bits.
uint32_t ChunkSizeFor(size_t n) {
    uint32_t s = uint32_t((n + 4 + 7) & ~size_t(7));
    return s < kMinChunk ? kMinChunk : s;
}

// Lives for a single call. Once m_damaged is set it stays set, and the loops and return paths test
// it in order to stop early.
class Heap {
public:
    explicit Heap(SharedMemory& shm)
        : m_shm(shm), m_h(static_cast<uint32_t*>(shm.view)), m_base(static_cast<char*>(shm.view)),
          m_limit(m_h[kShHeapEnd]) {}

    void* Alloc(size_t n);
    void Free(void* p);
    void* Realloc(void* p, size_t n);
    uint32_t InUse();
    bool damaged() const { return m_damaged; }

private:
    // The chunk at an offset. Pseudo-chunks of the bins lie in the header;
    // real ones in the heap. A bad offset marks the heap damaged and yields
    // a scratch chunk, so that the call finishes without a wild write.
    Chunk* C(uint32_t off) {
        bool bin = off >= kBinBase && off < BinOffset(kBins) && off % 8 == 0;
        bool heap = off >= kSharedHeaderSize - 4 && off % 8 == 0 && off <= m_limit - 8;
        if (!bin && !heap) {
            m_damaged = true;
            std::memset(&m_scratch, 0, sizeof m_scratch);
            return &m_scratch;
        }
        return reinterpret_cast<Chunk*>(m_base + off);
    }
    uint32_t Off(const Chunk* c) const { return uint32_t(reinterpret_cast<const char*>(c) - m_base); }
    uint32_t SizeOf(uint32_t off) { return C(off)->size & ~kPrevInUse; }
    uint32_t& SizeWord(uint32_t off) {
        // The second fence word after an old top sits 4 bytes off alignment.
        if (off % 8 == 4 && off >= kSharedHeaderSize && off <= m_limit - 8)
            return *reinterpret_cast<uint32_t*>(m_base + off + 4);
        return C(off)->size;
    }
    // A chunk's own state is kept in the size word of the chunk after it, hence the look at off +
    // s.
    bool InUseAt(uint32_t off, uint32_t s) { return SizeWord(off + s) & kPrevInUse; }
    void SetInUseAt(uint32_t off, uint32_t s) { SizeWord(off + s) |= kPrevInUse; }
    // Lets the following chunk find the start of this one when it merges backwards. Write it only
    // for a free chunk: in a used one this word belongs to the caller's data.
    void SetFoot(uint32_t off, uint32_t s) { C(off + s)->prevSize = s; }
    void* Mem(uint32_t off) { return m_damaged ? nullptr : m_base + off + 8; }
    uint32_t FromMem(const void* p) { return uint32_t(static_cast<const char*>(p) - m_base) - 8; }

    uint32_t& Top() { return m_h[kShTop]; }
    // One bit covers four bins, so the 128 bins fit one word; bin 64 sets bit 16.
    void MarkBlock(int i) { m_h[kShBinBlockMap] |= 1u << (i / 4); }
    // Also right for the last remainder: both its links are bin 1, so unlinking it leaves bin 1
    // pointing at itself.
    void Unlink(uint32_t off) {
        Chunk* c = C(off);
        uint32_t fd = c->fd, bk = c->bk;
        C(fd)->bk = bk;
        C(bk)->fd = fd;
    }
    // Overwrites whatever bin 1 held, so the earlier remainder must already be filed elsewhere,
    // handed out or merged into this chunk.
    void LinkLastRemainder(uint32_t off) {
        Chunk* lr = C(kLastRemainder);
        lr->fd = lr->bk = off;
        Chunk* c = C(off);
        c->fd = c->bk = kLastRemainder;
    }
    void ClearLastRemainder() {
        Chunk* lr = C(kLastRemainder);
        lr->fd = lr->bk = kLastRemainder;
    }
    void FrontLink(uint32_t off, uint32_t s);
    void ExtendTop(uint32_t nb);
    void Trim();
    void* TakeWhole(uint32_t off, uint32_t size) {
        SetInUseAt(off, size);
        return Mem(off);
    }

    SharedMemory& m_shm;
    uint32_t* m_h;
    char* m_base;
    uint32_t m_limit;  // heap end at the start of the call, raised by growth
    bool m_damaged = false;
    Chunk m_scratch{};
};

// Small chunks go in at the front while Alloc takes from the back, so the oldest is reused first.
// Large bins run from largest to smallest, so Alloc's walk from the back meets the tightest fit
// first.
void Heap::FrontLink(uint32_t off, uint32_t s) {
    uint32_t bk, fd;
    if (s < kSmallLimit) {
        int idx = int(s >> 3);
        MarkBlock(idx);
        bk = BinOffset(idx);
        fd = C(bk)->fd;
    } else {
        int idx = BinIndex(s);
        bk = fd = BinOffset(idx);
        if (C(fd)->fd == fd) {
            MarkBlock(idx);
            fd = bk;
        } else {
            fd = C(bk)->fd;
            // Largest first.
            for (int guard = 0; fd != bk && s < SizeOf(fd) && !m_damaged; ++guard) fd = C(fd)->fd;
            bk = C(fd)->bk;
        }
    }
    Chunk* c = C(off);
    c->bk = bk;
    c->fd = fd;
    C(fd)->bk = off;
    C(bk)->fd = off;
}

// Reports nothing: Alloc reads the top again afterwards and fails if it is still too small. The
// first growth asks for the bare size; later ones are rounded up to whole pages.
void Heap::ExtendTop(uint32_t nb) {
    uint32_t oldTop = Top();
    bool initial = oldTop == BinOffset(0);
    uint32_t oldTopSize = initial ? 0 : SizeOf(oldTop);
    uint32_t oldEnd = oldTop + oldTopSize;
    uint64_t want = uint64_t(nb) + kMinChunk;
    if (m_h[kShHeapStart] != 0xFFFFFFFFu) want = (want + kPage - 1) / kPage * kPage;
    if (want > kMaxRequest) return;
    uintptr_t got = SharedMoreCore(m_shm, int32_t(want));
    if (got == kSharedMoreCoreFailure) return;
    uint32_t brk = uint32_t(got - reinterpret_cast<uintptr_t>(m_base));
    if (brk < oldEnd && !initial) return;
    // Must come before the new memory is touched, since C refuses offsets beyond m_limit.
    m_limit = m_h[kShHeapEnd];
    m_h[kShObtained] += uint32_t(want);
    if (brk == oldEnd && !initial) {
        C(oldTop)->size = (uint32_t(want) + oldTopSize) | kPrevInUse;
    } else {
        if (m_h[kShHeapStart] == 0xFFFFFFFFu)
            m_h[kShHeapStart] = brk;
        else
            m_h[kShObtained] += brk - oldEnd;
        // Aligns the start to 8 and the end to a page. On a fresh region with nb = 24, want is 40
        // and brk is 1076: the start moves by 4 to 1080, another 2976 bytes bring the end to 4096,
        // and the top gets 3016 bytes.
        uint32_t correction = (brk + 8) % 8 ? 8 - (brk + 8) % 8 : 0;
        brk += correction;
        correction += (kPage - (brk + uint32_t(want)) % kPage) % kPage;
        uintptr_t second = SharedMoreCore(m_shm, int32_t(correction));
        if (second == kSharedMoreCoreFailure) return;
        m_limit = m_h[kShHeapEnd];
        m_h[kShObtained] += correction;
        Top() = brk;
        C(brk)->size = (m_h[kShHeapEnd] - brk) | kPrevInUse;
        if (!initial) {
            if (oldTopSize < kMinChunk) {
                C(brk)->size = kPrevInUse;  // the top is unusable
                return;
            }
            // Leaves room behind the old top for two 4-byte fence chunks marked as in use, so that
            // merging stops there. An old top of 64 shrinks to (64 - 12) rounded down to 8, which
            // is 48.
            oldTopSize = (oldTopSize - 12) & ~7u;
            C(oldTop)->size = oldTopSize | (C(oldTop)->size & kPrevInUse);
            SizeWord(oldTop + oldTopSize) = 4 | kPrevInUse;
            SizeWord(oldTop + oldTopSize + 4) = 4 | kPrevInUse;
            // Top() already names the new chunk, so Free files the old top in a bin instead of
            // merging it into the top.
            if (oldTopSize >= kMinChunk) Free(m_base + oldTop + 8);
        }
    }
    if (m_h[kShObtained] > m_h[kShObtainedPeak]) m_h[kShObtainedPeak] = m_h[kShObtained];
    if (m_h[kShObtained] > m_h[kShTotalPeak]) m_h[kShTotalPeak] = m_h[kShObtained];
}

void* Heap::Alloc(size_t n) {
    if (n > kMaxRequest) return nullptr;
    uint32_t nb = ChunkSizeFor(n);
    int idx;

    // For nb = 24 this looks in bins 3 and 4; a 32-byte chunk is handed out whole because the 8
    // bytes left could not form a chunk. The limit of 504 keeps the second bin among those of a
    // single size.
    if (nb < kSmallRequest) {
        // The exact bin, or the next one, whose chunks leave no usable rest.
        idx = int(nb >> 3);
        uint32_t q = BinOffset(idx);
        uint32_t victim = C(q)->bk;
        if (victim == q) {
            q = BinOffset(idx + 1);
            victim = C(q)->bk;
        }
        if (victim != q) {
            uint32_t size = SizeOf(victim);
            Unlink(victim);
            return TakeWhole(victim, size);
        }
        idx += 2;
    } else {
        idx = BinIndex(nb);
        uint32_t bin = BinOffset(idx);
        for (uint32_t victim = C(bin)->bk; victim != bin && !m_damaged; victim = C(victim)->bk) {
            uint32_t size = SizeOf(victim);
            if (size >= nb + kMinChunk) {
                // Splitting waits until the last remainder has been tried, which is preferred to
                // breaking up another chunk.
                --idx;  // search this bin again below
                break;
            }
            if (size >= nb) {
                Unlink(victim);
                return TakeWhole(victim, size);
            }
        }
        ++idx;
    }

    uint32_t lr = C(kLastRemainder)->fd;
    if (lr != kLastRemainder) {
        uint32_t size = SizeOf(lr);
        if (size >= nb + kMinChunk) {
            uint32_t rest = lr + nb;
            // The bit can be set outright: a free chunk's predecessor is in use, or the two would
            // have been merged. The rest stays in bin 1, so a run of small requests gets
            // neighbouring memory.
            C(lr)->size = nb | kPrevInUse;
            LinkLastRemainder(rest);
            C(rest)->size = (size - nb) | kPrevInUse;
            SetFoot(rest, size - nb);
            return Mem(lr);
        }
        // From here on bin 1 is empty, which the split further down needs before it links its own
        // rest there.
        ClearLastRemainder();
        if (size >= nb) return TakeWhole(lr, size);
        FrontLink(lr, size);
    }

    // Bins upwards, four at a time where the block map says they are empty.
    uint32_t& blocks = m_h[kShBinBlockMap];
    for (; idx < kBins && !m_damaged; ++idx) {
        if (idx % 4 == 0 && !(blocks & (1u << (idx / 4)))) {
            // Together with the loop's own increment this moves on to the next group of four. The
            // map is consulted only at the first bin of a group, so a search starting mid-group
            // looks at each remaining bin.
            idx += 3;
            continue;
        }
        uint32_t bin = BinOffset(idx);
        for (uint32_t victim = C(bin)->bk; victim != bin && !m_damaged; victim = C(victim)->bk) {
            uint32_t size = SizeOf(victim);
            if (size >= nb + kMinChunk) {
                uint32_t rest = victim + nb;
                C(victim)->size = nb | kPrevInUse;
                Unlink(victim);
                LinkLastRemainder(rest);
                C(rest)->size = (size - nb) | kPrevInUse;
                SetFoot(rest, size - nb);
                return Mem(victim);
            }
            if (size >= nb) {
                Unlink(victim);
                return TakeWhole(victim, size);
            }
        }
        // A block found empty has its bit cleared.
        if (idx % 4 == 3) {
            bool empty = true;
            for (int i = idx - 3; i <= idx; ++i) empty = empty && C(BinOffset(i))->fd == BinOffset(i);
            if (empty) blocks &= ~(1u << (idx / 4));
        }
    }
    if (m_damaged) return nullptr;

    uint32_t top = Top();
    uint32_t topSize = top == BinOffset(0) ? 0 : SizeOf(top);
    // The top must keep at least 16 bytes after the cut, so there is always a chunk header behind
    // the last block handed out. A chunk of 24 therefore needs a top of 40.
    if (uint64_t(topSize) < uint64_t(nb) + kMinChunk) {
        ExtendTop(nb);
        top = Top();
        topSize = top == BinOffset(0) ? 0 : SizeOf(top);
        if (uint64_t(topSize) < uint64_t(nb) + kMinChunk) return nullptr;
    }
    C(top)->size = nb | kPrevInUse;
    Top() = top + nb;
    C(top + nb)->size = (topSize - nb) | kPrevInUse;
    return Mem(top);
}

void Heap::Trim() {
    uint32_t top = Top();
    uint32_t topSize = SizeOf(top);
    // Gives back whole pages and keeps more than a smallest chunk: a top of 1048600 returns
    // 1048576 and keeps 24. The result is signed because a top of 16 yields -4096, which the next
    // test rejects.
    int64_t extra = int64_t((uint64_t(topSize) + kPage - kMinChunk - 1) / kPage * kPage) - kPage;
    if (extra < kPage) return;
    // Only memory that ends at the heap end can be returned.
    if (m_h[kShHeapEnd] != top + topSize) return;
    if (SharedMoreCore(m_shm, -int32_t(extra)) == kSharedMoreCoreFailure) {
        uint32_t end = m_h[kShHeapEnd];
        if (end >= top + kMinChunk) {
            m_h[kShObtained] = end - m_h[kShHeapStart];
            C(top)->size = (end - top) | kPrevInUse;
        }
        return;
    }
    C(top)->size = (topSize - uint32_t(extra)) | kPrevInUse;
    m_h[kShObtained] -= uint32_t(extra);
}

// Checks the size word before using it to find the neighbour. A chunk touching the top is absorbed
// by it and never enters a bin; any other is merged on both sides, so 24 bytes between free chunks
// of 32 and 40 become one of 96.
void Heap::Free(void* mem) {
    uint32_t p = FromMem(mem);
    uint32_t hd = C(p)->size;
    uint32_t sz = hd & ~kPrevInUse;
    if (m_damaged || sz < kMinChunk || uint64_t(p) + sz > m_limit) {
        m_damaged = true;
        return;
    }
    uint32_t next = p + sz;
    if (next == Top()) {
        sz += SizeOf(next);
        if (!(hd & kPrevInUse)) {
            uint32_t prev = C(p)->prevSize;
            p -= prev;
            sz += prev;
            Unlink(p);
        }
        if (m_damaged) return;
        C(p)->size = sz | kPrevInUse;
        Top() = p;
        if (sz >= m_h[kShTrimThreshold]) Trim();
        return;
    }
    uint32_t nextSize = SizeOf(next);
    SizeWord(next) = nextSize;  // the freed chunk is no longer in use
    bool isLastRemainder = false;
    if (!(hd & kPrevInUse)) {
        uint32_t prev = C(p)->prevSize;
        p -= prev;
        sz += prev;
        // Only the chunk in bin 1 links to it. It is left linked there, since merging at its end
        // does not change its offset.
        if (C(p)->fd == kLastRemainder)
            isLastRemainder = true;
        else
            Unlink(p);
    }
    if (!InUseAt(next, nextSize)) {
        sz += nextSize;
        // The merged chunk starts lower than the old remainder, so bin 1 has to be pointed at the
        // new offset.
        if (!isLastRemainder && C(next)->fd == kLastRemainder) {
            isLastRemainder = true;
            LinkLastRemainder(p);
        } else {
            Unlink(next);
        }
    }
    if (m_damaged) return;
    C(p)->size = sz | kPrevInUse;
    SetFoot(p, sz);
    if (!isLastRemainder) FrontLink(p, sz);
}

// Tries the cheapest way first: growing forwards in place, then moving down into a free
// predecessor, and only then a new chunk with a copy. When no space is found it returns null and
// leaves the old block allocated.
void* Heap::Realloc(void* mem, size_t n) {
    if (n > kMaxRequest) return nullptr;
    uint32_t oldp = FromMem(mem);
    uint32_t oldSize = SizeOf(oldp);
    if (m_damaged || oldSize < kMinChunk || uint64_t(oldp) + oldSize > m_limit) return nullptr;
    uint32_t nb = ChunkSizeFor(n);
    uint32_t newp = oldp, newSize = oldSize;

    if (oldSize < nb) {
        uint32_t next = oldp + oldSize;
        uint32_t nextSize = 0;
        bool haveNext = false;
        // The top is tested first because nothing follows it: asking for its in-use bit would read
        // past the heap end and mark the heap damaged.
        if (next == Top() || !InUseAt(next, SizeOf(next))) {
            haveNext = true;
            nextSize = SizeOf(next);
            if (next == Top()) {
                if (uint64_t(nextSize) + newSize >= uint64_t(nb) + kMinChunk) {
                    newSize += nextSize;
                    Top() = oldp + nb;
                    C(oldp + nb)->size = (newSize - nb) | kPrevInUse;
                    C(oldp)->size = nb | (C(oldp)->size & kPrevInUse);
                    return Mem(oldp);
                }
            } else if (uint64_t(nextSize) + newSize >= nb) {
                Unlink(next);
                newSize += nextSize;
                goto split;
            }
        }
        if (!(C(oldp)->size & kPrevInUse)) {
            uint32_t prev = oldp - C(oldp)->prevSize;
            uint32_t prevSize = SizeOf(prev);
            // Backwards: the contents move down, so copy with memmove.
            if (haveNext && next == Top()) {
                if (uint64_t(nextSize) + prevSize + newSize >= uint64_t(nb) + kMinChunk) {
                    // Unlinking must precede the move, as the moved contents land on the links of
                    // prev. The sizes of both neighbours were read earlier for the same reason,
                    // since the move can overwrite the old header.
                    Unlink(prev);
                    if (m_damaged) return nullptr;
                    newSize += prevSize + nextSize;
                    std::memmove(m_base + prev + 8, mem, oldSize - 4);
                    Top() = prev + nb;
                    C(prev + nb)->size = (newSize - nb) | kPrevInUse;
                    C(prev)->size = nb | (C(prev)->size & kPrevInUse);
                    return Mem(prev);
                }
            } else if (haveNext && uint64_t(nextSize) + prevSize + newSize >= nb) {
                Unlink(next);
                Unlink(prev);
                if (m_damaged) return nullptr;
                newp = prev;
                newSize += nextSize + prevSize;
                std::memmove(m_base + prev + 8, mem, oldSize - 4);
                goto split;
            }
            if (uint64_t(prevSize) + newSize >= nb) {
                Unlink(prev);
                if (m_damaged) return nullptr;
                newp = prev;
                newSize += prevSize;
                std::memmove(m_base + prev + 8, mem, oldSize - 4);
                goto split;
            }
        }
        void* fresh = Alloc(n);
        if (!fresh) return nullptr;
        uint32_t fc = FromMem(fresh);
        // The new chunk can turn out to lie directly behind the old one, for instance when growth
        // has enlarged the top there. Joining them saves the copy: an old 32 and a new 48 make 80,
        // and the split gives 32 back.
        if (fc == oldp + oldSize) {
            newSize += SizeOf(fc);
            goto split;
        }
        std::memcpy(fresh, mem, oldSize - 4);
        Free(mem);
        return fresh;
    }

split:
    if (m_damaged) return nullptr;
    // All paths arrive with newSize at least nb, so the subtraction cannot wrap. A surplus of 8
    // stays with the block: shrinking from 40 to 32 keeps 40.
    if (newSize - nb >= kMinChunk) {
        uint32_t rest = newp + nb;
        C(newp)->size = nb | (C(newp)->size & kPrevInUse);
        C(rest)->size = (newSize - nb) | kPrevInUse;
        // Free expects a chunk that is in use, so the rest is marked as such first; Free then
        // merges it with whatever is free behind it.
        SetInUseAt(rest, newSize - nb);
        Free(m_base + rest + 8);
    } else {
        C(newp)->size = newSize | (C(newp)->size & kPrevInUse);
        SetInUseAt(newp, newSize);
    }
    return Mem(newp);
}

uint32_t Heap::InUse() {
    uint64_t free = Top() == BinOffset(0) ? 0 : SizeOf(Top());
    // Starts at bin 1 to include the last remainder. Bin 0 is no list: its first link is the top,
    // already counted above.
    for (int i = 1; i < kBins && !m_damaged; ++i) {
        uint32_t bin = BinOffset(i);
        int guard = 0;
        for (uint32_t c = C(bin)->fd; c != bin && !m_damaged; c = C(c)->fd) {
            free += SizeOf(c);
            if (++guard > (1 << 26)) m_damaged = true;  // a cycle
        }
    }
    uint32_t obtained = m_h[kShObtained];
    uint32_t inUse = free > obtained ? 0 : uint32_t(obtained - free);
    m_h[kShInUse] = inUse;
    return inUse;
}

}  // namespace

void* SharedAlloc(SharedMemory& shm, size_t n) {
    if (!shm.view) return nullptr;
    Heap heap(shm);
    void* p = heap.Alloc(n);
    return heap.damaged() ? nullptr : p;
}

void SharedFree(SharedMemory& shm, void* p) {
    if (!p || !shm.view) return;
    Heap(shm).Free(p);
}

// A null p makes this a plain allocation. A size of 0 does not free the block but shrinks it
// towards the 16-byte minimum.
void* SharedRealloc(SharedMemory& shm, void* p, size_t n) {
    if (!shm.view) return nullptr;
    Heap heap(shm);
    void* r = p ? heap.Realloc(p, n) : heap.Alloc(n);
    return heap.damaged() ? nullptr : r;
}

// Works from the raw words without a Heap, so it changes nothing in the region. A chunk of 24
// reports 20 usable bytes.
uint32_t SharedUsableSize(const SharedMemory& shm, const void* p) {
    if (!shm.view || !p) return 0;
    auto* base = static_cast<const char*>(shm.view);
    auto* at = static_cast<const char*>(p);
    uint32_t end = static_cast<const uint32_t*>(shm.view)[kShHeapEnd];
    if (at < base + kSharedHeaderSize + 4 || at >= base + end) return 0;
    uint32_t off = uint32_t(at - base);
    if (off % 8 != 0) return 0;
    uint32_t size;
    std::memcpy(&size, at - 4, 4);
    size &= ~kPrevInUse;
    // The usable bytes run into the next chunk's first word, which must lie
    // inside the heap as well.
    if (size < kMinChunk || size % 8 != 0 || uint64_t(off) + size - 4 > end) return 0;
    return size - 4;
}

uint32_t SharedBytesInUse(SharedMemory& shm) {
    if (!shm.view) return 0;
    return Heap(shm).InUse();
}

}  // namespace Imdb
