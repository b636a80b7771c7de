// Reservation and commit of the local pool's memory in large steps.
#include "platform/platform.h"

#include "runtime/imdb/core/PageLayer.h"

#include <new>

namespace Imdb {
namespace {

struct Steps {
    size_t page, commit, reserve;
};

// Asked of the platform once per process.
const Steps& GetSteps() {
    static const Steps steps = [] {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        return Steps{si.dwPageSize, size_t(si.dwPageSize) * 256, size_t(si.dwAllocationGranularity) * 256};
    }();
    return steps;
}

uintptr_t RoundUp(uintptr_t v, uintptr_t step) { return (v + step - 1) / step * step; }

// Reservation steps kept free above the first region (1 GB with 16 MB steps).
constexpr uintptr_t kRoomAbove = 64;

bool CommitAt(uintptr_t addr, uintptr_t size) {
    if (!size) return true;
    if (reinterpret_cast<uintptr_t>(VirtualAlloc(reinterpret_cast<LPVOID>(addr), size, MEM_COMMIT, PAGE_READWRITE)) !=
        addr)
        return false;
    plat::PrefaultPages(reinterpret_cast<void*>(addr), size);
    return true;
}

// Reserves `needed` bytes, first directly at `next` (0: no such place), then
// at the first free range at a multiple of the reservation step with room
// for `elsewhere` bytes. Returns the base and the size reserved, or 0.
uintptr_t ReserveRange(uintptr_t next, uintptr_t needed, uintptr_t elsewhere, uintptr_t& size) {
    const uintptr_t step = GetSteps().reserve;
    // Someone may take a range between the query and the reservation; the
    // search then starts over, a bounded number of times.
    for (int attempt = 0; attempt < 8; ++attempt) {
        uintptr_t addr = next;
        uintptr_t want = needed;
        if (!addr) {
            // The first region goes to the bottom of a free hole of the
            // system's choosing, with room above it for later regions: the
            // system hands out ranges from the top down, so the range right
            // after a plain reservation is usually taken already.
            uintptr_t probe = elsewhere + kRoomAbove * step;
            LPVOID hole = VirtualAlloc(nullptr, probe + step, MEM_RESERVE, PAGE_NOACCESS);
            if (!hole) {
                hole = VirtualAlloc(nullptr, elsewhere + step, MEM_RESERVE, PAGE_NOACCESS);
                if (!hole) return 0;
            }
            VirtualFree(hole, 0, MEM_RELEASE);
            addr = RoundUp(reinterpret_cast<uintptr_t>(hole), step);
            want = elsewhere;
        } else {
            for (;;) {
                MEMORY_BASIC_INFORMATION m{};
                if (!VirtualQuery(reinterpret_cast<LPCVOID>(addr), &m, sizeof m)) return 0;
                uintptr_t regionEnd = reinterpret_cast<uintptr_t>(m.BaseAddress) + m.RegionSize;
                if (m.State == MEM_FREE && addr % step == 0 && regionEnd - addr >= want) break;
                uintptr_t following = RoundUp(m.State == MEM_FREE && addr % step ? addr : regionEnd, step);
                if (following <= addr) return 0;  // wrapped at the top of the address space
                addr = following;
                want = elsewhere;
            }
        }
        if (VirtualAlloc(reinterpret_cast<LPVOID>(addr), want, MEM_RESERVE | MEM_TOP_DOWN, PAGE_NOACCESS)) {
            size = want;
            return addr;
        }
        if (GetLastError() != DWORD(ERROR_INVALID_ADDRESS)) return 0;
    }
    return 0;
}

uintptr_t Grow(RegionRecord*& regions, uintptr_t delta) {
    const Steps& s = GetSteps();
    RegionRecord* r = regions;
    uintptr_t oldEnd = r->topAllocated;
    if (delta > UINTPTR_MAX / 2 - oldEnd) return kMoreCoreFailure;
    if (oldEnd + delta <= r->topCommitted) {
        r->topAllocated += delta;
        return oldEnd;
    }
    uintptr_t commit = RoundUp(oldEnd + delta - r->topCommitted, s.commit);
    if (r->topCommitted + commit <= r->topReserved) {
        if (!CommitAt(r->topCommitted, commit)) return kMoreCoreFailure;
        r->topCommitted += commit;
        r->topAllocated += delta;
        return oldEnd;
    }

    // The current reservation is too small: use up its rest, then reserve
    // anew, preferably right after it so the memory stays contiguous.
    if (r->topReserved > r->topCommitted) {
        if (!CommitAt(r->topCommitted, r->topReserved - r->topCommitted)) return kMoreCoreFailure;
        r->topCommitted = r->topReserved;
    }
    uintptr_t missing = RoundUp(oldEnd + delta - r->topReserved, s.reserve);
    uintptr_t whole = RoundUp(delta, s.reserve);
    uintptr_t size = 0;
    uintptr_t base = ReserveRange(r->topReserved, missing, whole, size);
    if (!base) return kMoreCoreFailure;
    RegionRecord* fresh = new (std::nothrow) RegionRecord{base, base, base + size, base, size, r};
    if (!fresh) {
        VirtualFree(reinterpret_cast<LPVOID>(base), 0, MEM_RELEASE);
        return kMoreCoreFailure;
    }
    bool contiguous = r->topReserved != 0 && base == r->topReserved;
    uintptr_t start = contiguous ? oldEnd : base;
    uintptr_t need = start + delta - base;  // bytes of the new region in use
    uintptr_t toCommit = RoundUp(need, s.commit);
    if (toCommit > size) toCommit = size;
    if (!CommitAt(base, toCommit)) {
        VirtualFree(reinterpret_cast<LPVOID>(base), 0, MEM_RELEASE);
        delete fresh;
        return kMoreCoreFailure;
    }
    if (contiguous) r->topAllocated = r->topReserved;
    fresh->topCommitted = base + toCommit;
    fresh->topAllocated = base + need;
    regions = fresh;
    return start;
}

uintptr_t Shrink(RegionRecord*& regions, uintptr_t by) {
    const Steps& s = GetSteps();
    RegionRecord* r = regions;
    if (by > r->topAllocated) return kMoreCoreFailure;
    uintptr_t newEnd = r->topAllocated - by;
    // Regions that continue an older one and lie wholly above the new end.
    while (r->previous && r->previous->topReserved == r->base && newEnd <= r->base) {
        RegionRecord* older = r->previous;
        VirtualFree(reinterpret_cast<LPVOID>(r->base), 0, MEM_RELEASE);
        delete r;
        r = regions = older;
    }
    if (newEnd < r->base || newEnd > r->topCommitted) {
        r->topAllocated = r->base;
        return kMoreCoreFailure;
    }
    uintptr_t keep = r->base + RoundUp(newEnd - r->base, s.commit);
    if (r->topCommitted >= keep + s.commit) {
        if (!VirtualFree(reinterpret_cast<LPVOID>(keep), r->topCommitted - keep, MEM_DECOMMIT)) return kMoreCoreFailure;
        r->topCommitted = keep;
    }
    r->topAllocated = newEnd;
    return newEnd;
}

}  // namespace

size_t CommitStep() { return GetSteps().commit; }
size_t ReservationStep() { return GetSteps().reserve; }

uintptr_t LocalMoreCore(RegionRecord*& regions, intptr_t delta) {
    if (!regions) {
        regions = new (std::nothrow) RegionRecord{};
        if (!regions) return kMoreCoreFailure;
    }
    if (delta >= 0) return Grow(regions, uintptr_t(delta));
    return Shrink(regions, uintptr_t(0) - uintptr_t(delta));
}

void LocalReleaseRegions(RegionRecord*& regions) {
    while (RegionRecord* r = regions) {
        if (r->size) {
            if (r->topCommitted > r->base)
                VirtualFree(reinterpret_cast<LPVOID>(r->base), r->topCommitted - r->base, MEM_DECOMMIT);
            VirtualFree(reinterpret_cast<LPVOID>(r->base), 0, MEM_RELEASE);
        }
        regions = r->previous;
        delete r;
    }
}

}  // namespace Imdb
