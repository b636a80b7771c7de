// Tests of the page layer under the local pool: growth by commit steps and
// reservations, contiguous and non-contiguous regions, shrinking with
// decommit and release, and release of everything at close.
#include "platform/platform.h"

#include "runtime/imdb/core/PageLayer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Imdb::CommitStep;
using Imdb::kMoreCoreFailure;
using Imdb::LocalMoreCore;
using Imdb::RegionRecord;
using Imdb::ReservationStep;

MEMORY_BASIC_INFORMATION Query(uintptr_t addr) {
    MEMORY_BASIC_INFORMATION m{};
    EXPECT_NE(VirtualQuery(reinterpret_cast<LPCVOID>(addr), &m, sizeof m), 0u);
    return m;
}

// Releases the regions of a test even when it fails half-way.
struct Pages {
    RegionRecord* regions = nullptr;
    ~Pages() { Imdb::LocalReleaseRegions(regions); }
};

TEST(ImdbPageLayer, Steps) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_EQ(CommitStep(), size_t(si.dwPageSize) * 256);
    EXPECT_EQ(ReservationStep(), size_t(si.dwAllocationGranularity) * 256);
}

TEST(ImdbPageLayer, GrowsByCommitSteps) {
    Pages p;
    uintptr_t base = LocalMoreCore(p.regions, 100);
    ASSERT_NE(base, kMoreCoreFailure);
    EXPECT_EQ(base % ReservationStep(), 0u);
    EXPECT_EQ(LocalMoreCore(p.regions, 0), base + 100);
    EXPECT_EQ(Query(base).State, MEM_COMMIT);
    EXPECT_EQ(Query(base).RegionSize, CommitStep());
    EXPECT_EQ(Query(base + CommitStep()).State, MEM_RESERVE);

    EXPECT_EQ(LocalMoreCore(p.regions, intptr_t(2 * CommitStep())), base + 100);
    EXPECT_EQ(p.regions->topCommitted, base + 3 * CommitStep());
    std::memset(reinterpret_cast<void*>(base), 1, 100 + 2 * CommitStep());
    EXPECT_EQ(p.regions->topReserved - p.regions->base, ReservationStep());
}

TEST(ImdbPageLayer, ContinuesIntoTheNextReservation) {
    Pages p;
    const uintptr_t step = ReservationStep();
    uintptr_t base = LocalMoreCore(p.regions, intptr_t(step - 64));
    ASSERT_NE(base, kMoreCoreFailure);
    // Crossing the reservation's end: the next range is free, so the memory
    // stays one run.
    EXPECT_EQ(LocalMoreCore(p.regions, 128), base + step - 64);
    ASSERT_NE(p.regions->previous, nullptr);
    EXPECT_EQ(p.regions->base, base + step);
    EXPECT_EQ(p.regions->previous->topAllocated, base + step);
    EXPECT_EQ(p.regions->topAllocated, base + step + 64);
    auto* bytes = reinterpret_cast<volatile char*>(base);
    bytes[step - 64] = 1;
    bytes[step + 63] = 2;

    // Shrinking below the newer region's start releases it.
    RegionRecord* older = p.regions->previous;
    EXPECT_EQ(LocalMoreCore(p.regions, -intptr_t(step)), base + 64);
    EXPECT_EQ(p.regions, older);
    EXPECT_EQ(Query(base + step).State, MEM_FREE);
    // Only whole commit steps above the new end are decommitted.
    EXPECT_EQ(p.regions->topCommitted, base + CommitStep());
    EXPECT_EQ(Query(base + CommitStep()).State, MEM_RESERVE);
    EXPECT_EQ(Query(base).State, MEM_COMMIT);
    EXPECT_EQ(bytes[0], 0);  // still committed and readable
}

TEST(ImdbPageLayer, StartsElsewhereWhenTheNextRangeIsTaken) {
    Pages p;
    const uintptr_t step = ReservationStep();
    uintptr_t base = LocalMoreCore(p.regions, 4096);
    ASSERT_NE(base, kMoreCoreFailure);
    uintptr_t end = p.regions->topReserved;
    LPVOID blocker = VirtualAlloc(reinterpret_cast<LPVOID>(end), step, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(blocker), end);

    uintptr_t fresh = LocalMoreCore(p.regions, intptr_t(step));
    ASSERT_NE(fresh, kMoreCoreFailure);
    EXPECT_NE(fresh, base + 4096);
    EXPECT_EQ(fresh, p.regions->base);
    EXPECT_EQ(fresh % step, 0u);
    EXPECT_EQ(p.regions->topAllocated, fresh + step);
    // The old reservation was committed to its end before moving on.
    EXPECT_EQ(p.regions->previous->topCommitted, end);
    reinterpret_cast<volatile char*>(fresh)[step - 1] = 1;

    // A shrink below the start of a region that does not continue the older
    // one is refused.
    EXPECT_EQ(LocalMoreCore(p.regions, -intptr_t(step + 1)), kMoreCoreFailure);
    EXPECT_EQ(p.regions->topAllocated, fresh);
    EXPECT_TRUE(VirtualFree(blocker, 0, MEM_RELEASE));
}

TEST(ImdbPageLayer, RefusalsLeaveTheRegionsUsable) {
    Pages p;
    uintptr_t base = LocalMoreCore(p.regions, 64);
    ASSERT_NE(base, kMoreCoreFailure);
    EXPECT_EQ(LocalMoreCore(p.regions, intptr_t(1) << 62), kMoreCoreFailure);
    EXPECT_EQ(LocalMoreCore(p.regions, INTPTR_MAX), kMoreCoreFailure);
    EXPECT_EQ(LocalMoreCore(p.regions, 0), base + 64);
    EXPECT_EQ(LocalMoreCore(p.regions, 64), base + 64);
    EXPECT_EQ(LocalMoreCore(p.regions, -intptr_t(base) - 1000), kMoreCoreFailure);
}

TEST(ImdbPageLayer, ReleaseGivesEverythingBack) {
    RegionRecord* regions = nullptr;
    uintptr_t base = LocalMoreCore(regions, intptr_t(ReservationStep() + 10));
    ASSERT_NE(base, kMoreCoreFailure);
    Imdb::LocalReleaseRegions(regions);
    EXPECT_EQ(regions, nullptr);
    EXPECT_EQ(Query(base).State, MEM_FREE);
    EXPECT_EQ(Query(base + ReservationStep()).State, MEM_FREE);
    Imdb::LocalReleaseRegions(regions);  // nothing left: no effect
}

}  // namespace
