// Tests of virtual memory: reserve, commit, decommit and release, the state
// that VirtualQuery reports, and the errors of bad requests.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Asked for at run time because the page size differs between machines; the tests express offsets
// and sizes as multiples of it.
SIZE_T Page() {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwPageSize;
}

MEMORY_BASIC_INFORMATION Query(const void* p) {
    MEMORY_BASIC_INFORMATION m{};
    // VirtualQuery returns the number of bytes it filled in. On a failure the test goes on with
    // the zeroed structure, so the checks of the caller are likely to fail too.
    EXPECT_EQ(VirtualQuery(p, &m, sizeof m), sizeof m);
    return m;
}

TEST(Virtual, SystemInfo) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_GE(si.dwPageSize, 4096u);
    // Reservations start on 64 KiB borders whatever the page size is, so this value is pinned
    // while the page size has just a lower bound.
    EXPECT_EQ(si.dwAllocationGranularity, 65536u);
    EXPECT_GE(si.dwNumberOfProcessors, 1u);
    // The build machine's processor is one the table knows.
    EXPECT_NE(si.wProcessorArchitecture, WORD(PROCESSOR_ARCHITECTURE_UNKNOWN));
    EXPECT_NE(si.dwProcessorType, 0u);
}

TEST(Virtual, ProcessorCodesOfMachineNames) {
    struct Case {
        const char* machine;
        WORD architecture;
        DWORD type;
    } cases[] = {
        {"x86_64", PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_AMD_X8664},
        {"i386", PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_386},
        {"i486", PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_486},
        {"i686", PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_PENTIUM},
        {"aarch64", PROCESSOR_ARCHITECTURE_ARM64, PROCESSOR_ARM920},
        {"armv7l", PROCESSOR_ARCHITECTURE_ARM, PROCESSOR_ARM920},
        {"mips64", PROCESSOR_ARCHITECTURE_MIPS, PROCESSOR_MIPS_R4000},
        {"ia64", PROCESSOR_ARCHITECTURE_IA64, PROCESSOR_INTEL_IA64},
        {"i786", PROCESSOR_ARCHITECTURE_UNKNOWN, 0},
        {"riscv64", PROCESSOR_ARCHITECTURE_UNKNOWN, 0},
        {"", PROCESSOR_ARCHITECTURE_UNKNOWN, 0},
    };
    for (const Case& c : cases) {
        // The outputs start at 1, a type no row expects, so a call that leaves them untouched for
        // an unknown machine can't pass as 0.
        WORD architecture = 1;
        DWORD type = 1;
        plat::ProcessorOfMachine(c.machine, architecture, type);
        EXPECT_EQ(architecture, c.architecture) << c.machine;
        EXPECT_EQ(type, c.type) << c.machine;
    }
    WORD architecture = 1;
    DWORD type = 1;
    // A null name is accepted and handled as an unknown machine, with type 0.
    plat::ProcessorOfMachine(nullptr, architecture, type);
    EXPECT_EQ(type, 0u);
}

TEST(Virtual, ReserveCommitDecommitRelease) {
    const SIZE_T size = 1 << 20, page = Page();
    char* base = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_TOP_DOWN, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 65536, 0u);

    // An address inside a page is rounded down to the page start, here to the base. RegionSize
    // spans the whole reservation, as its pages share one state.
    MEMORY_BASIC_INFORMATION m = Query(base + 100);
    EXPECT_EQ(m.BaseAddress, base);
    EXPECT_EQ(m.AllocationBase, base);
    EXPECT_EQ(m.State, MEM_RESERVE);
    EXPECT_EQ(m.RegionSize, size);

    // Commit two pages in the middle, from an unaligned address.
    char* mid = base + 4 * page;
    // The bytes run from mid + 10 up to mid + page + 11, so they touch two pages and both are
    // committed. With 4096-byte pages these are offsets 10 to 4106. The returned address is
    // rounded down to mid.
    ASSERT_EQ(VirtualAlloc(mid + 10, page + 1, MEM_COMMIT, PAGE_READWRITE), mid);
    EXPECT_EQ(mid[0], 0);
    std::memset(mid, 0x5A, 2 * page);
    // The region is counted from the queried page and not from the start of the committed run, so
    // one of the two pages is left.
    m = Query(mid + page);
    EXPECT_EQ(m.BaseAddress, mid + page);
    EXPECT_EQ(m.State, MEM_COMMIT);
    EXPECT_EQ(m.Protect, PAGE_READWRITE);
    EXPECT_EQ(m.RegionSize, page);
    EXPECT_EQ(m.Type, MEM_PRIVATE);
    m = Query(base);
    EXPECT_EQ(m.State, MEM_RESERVE);
    // The reserved region below ends where the committed pages begin, four pages up.
    EXPECT_EQ(m.RegionSize, 4 * page);

    // Committing again keeps the contents; decommit and commit gives zeros.
    ASSERT_EQ(VirtualAlloc(mid, page, MEM_COMMIT, PAGE_READWRITE), mid);
    EXPECT_EQ(mid[1], 0x5A);
    ASSERT_TRUE(VirtualFree(mid, 2 * page, MEM_DECOMMIT));
    EXPECT_EQ(Query(mid).State, MEM_RESERVE);
    // Once decommitted, the two pages have the same state as their neighbours, and the query sees
    // one undivided region again.
    EXPECT_EQ(Query(base).RegionSize, size);
    ASSERT_EQ(VirtualAlloc(mid, 2 * page, MEM_COMMIT, PAGE_READWRITE), mid);
    // This byte held 0x5A before the decommit; reading 0 shows that the old page contents were
    // given up.
    EXPECT_EQ(mid[page + 7], 0);

    // MEM_RELEASE takes the base address and size 0 and returns the whole reservation at once.
    ASSERT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    EXPECT_EQ(Query(base).State, MEM_FREE);
}

TEST(Virtual, ReserveAtAddress) {
    const SIZE_T size = 1 << 20;
    // Reserving and releasing 2 MiB finds an address range that is free, without a hard-coded
    // address. Its upper half is then reserved first, so the lower half is a gap with a known end.
    char* a = static_cast<char*>(VirtualAlloc(nullptr, 2 * size, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(VirtualFree(a, 0, MEM_RELEASE));
    // The range just given back can be reserved again at that address, and
    // then not a second time.
    ASSERT_EQ(VirtualAlloc(a + size, size, MEM_RESERVE, PAGE_NOACCESS), a + size);
    SetLastError(0);
    EXPECT_EQ(VirtualAlloc(a + size, size, MEM_RESERVE, PAGE_NOACCESS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
    // The free range below it ends where the reservation starts.
    MEMORY_BASIC_INFORMATION m = Query(a);
    EXPECT_EQ(m.State, MEM_FREE);
    EXPECT_EQ(m.RegionSize, size);
    ASSERT_EQ(VirtualAlloc(a, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE), a);
    a[size - 1] = 1;
    // The two halves touch but came from separate reservations, so each needs its own release.
    EXPECT_TRUE(VirtualFree(a, 0, MEM_RELEASE));
    EXPECT_TRUE(VirtualFree(a + size, 0, MEM_RELEASE));
}

TEST(Virtual, CommitWithoutAddressReservesToo) {
    // MEM_COMMIT with a null address reserves and commits in one call. The 100 bytes are rounded
    // up to a page, and the write below goes to the last byte asked for.
    char* p = static_cast<char*>(VirtualAlloc(nullptr, 100, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    p[99] = 3;
    EXPECT_EQ(Query(p).State, MEM_COMMIT);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST(Virtual, ForeignMappingsAreCommitted) {
    // A variable of the program image stands for memory that VirtualAlloc didn't hand out. It
    // isn't const and so lies in writable data. How far that mapping reaches is up to the loader,
    // so the size only has to be above 0.
    static int probe = 1;
    MEMORY_BASIC_INFORMATION m = Query(&probe);
    EXPECT_EQ(m.State, MEM_COMMIT);
    EXPECT_EQ(m.Protect, PAGE_READWRITE);
    EXPECT_GT(m.RegionSize, 0u);
}

TEST(Virtual, BadRequests) {
    const SIZE_T page = Page();
    char* base = static_cast<char*>(VirtualAlloc(nullptr, 16 * page, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    char outside = 0;
    // The commit at page 15 wants two pages where the 16-page reservation has one left. The size
    // ~0 can't be rounded up to whole pages without wrapping round to 0, so it has to be caught as
    // a bad parameter.
    const struct {
        LPVOID addr;
        SIZE_T size;
        DWORD type, protect;
        DWORD error;
    } allocs[] = {
        {nullptr, 0, MEM_RESERVE, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {nullptr, page, MEM_RESERVE, 0x40 /* execute */, ERROR_INVALID_PARAMETER},
        {nullptr, page, MEM_RELEASE, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {nullptr, page, 0, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {&outside, 1, MEM_COMMIT, PAGE_READWRITE, ERROR_INVALID_ADDRESS},  // not reserved by us
        {base + 15 * page, 2 * page, MEM_COMMIT, PAGE_READWRITE, ERROR_INVALID_ADDRESS},  // runs past the end
        {nullptr, ~SIZE_T(0), MEM_RESERVE, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : allocs) {
        SetLastError(0);
        EXPECT_EQ(VirtualAlloc(c.addr, c.size, c.type, c.protect), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A release must name the exact base and pass size 0, and the first two rows break one of
    // these rules each with a different error. The others decommit a stack variable and pass an
    // unknown operation.
    const struct {
        LPVOID addr;
        SIZE_T size;
        DWORD type, error;
    } frees[] = {
        {base, page, MEM_RELEASE, ERROR_INVALID_PARAMETER},
        {base + page, 0, MEM_RELEASE, ERROR_INVALID_ADDRESS},
        {&outside, 1, MEM_DECOMMIT, ERROR_INVALID_ADDRESS},
        {base, page, 0x1234, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : frees) {
        SetLastError(0);
        EXPECT_FALSE(VirtualFree(c.addr, c.size, c.type));
        EXPECT_EQ(GetLastError(), c.error);
    }
    MEMORY_BASIC_INFORMATION m;
    // A buffer one byte short, or none, gives 0 bytes written.
    EXPECT_EQ(VirtualQuery(base, &m, sizeof m - 1), 0u);
    EXPECT_EQ(VirtualQuery(base, nullptr, sizeof m), 0u);
    // The release still succeeds, which shows that the refused calls above left the reservation
    // intact.
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

}  // namespace
