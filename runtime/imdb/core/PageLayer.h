// The page layer under the local pool: it hands the pool a growing run of
// committed memory from large reservations, in the manner of sbrk, and gives
// it all back when the database closes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Imdb {

// One reservation of the page layer. Records live on the process heap,
// never inside the pool they describe.
struct RegionRecord {
    uintptr_t topAllocated;  // end of the bytes handed to the pool so far
    uintptr_t topCommitted;  // end of the committed pages
    uintptr_t topReserved;  // end of the reservation
    uintptr_t base;  // start of the reservation
    uintptr_t size;  // bytes reserved
    RegionRecord* previous;  // the older region, null for the first
};

// Returned by LocalMoreCore when the platform refuses.
inline constexpr uintptr_t kMoreCoreFailure = ~uintptr_t(0);

// Bytes committed and reserved per step: 256 pages and 256 units of the
// allocation granularity (1 MB and 16 MB on the usual platform).
size_t CommitStep();
size_t ReservationStep();

// Grows (delta >= 0) or shrinks the pool's memory. Growing returns the old
// end, which is the start of the new bytes while the memory stays
// contiguous; a reservation that cannot continue the old one starts
// elsewhere and its start is returned. Shrinking returns the new end.
// kMoreCoreFailure when a reservation or commit fails or a shrink would leave
// the newest region.
uintptr_t LocalMoreCore(RegionRecord*& regions, intptr_t delta);

// Decommits and releases every region, newest first, and frees the records.
void LocalReleaseRegions(RegionRecord*& regions);

}  // namespace Imdb
