// The memory status: the /proc/meminfo reader on texts of several kernels
// and broken ones, and the live figures against the kernel's own counts.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <sys/sysinfo.h>
#include <cstring>
#include <unistd.h>

#include <vector>

TEST(MemoryStatus, MemInfoTexts) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t total, avail, swapTotal, swapFree;
    };
    const Case cases[] = {
        {"MemTotal:       16384 kB\nMemFree:         1024 kB\nMemAvailable:    8192 kB\n"
         "Buffers:           10 kB\nCached:           20 kB\nSwapTotal:       2048 kB\nSwapFree:        1024 kB\n",
         true, 16384ull << 10, 8192ull << 10, 2048ull << 10, 1024ull << 10},
        // An old kernel without MemAvailable: free, buffers and cache.
        {"MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 30 kB\nSwapCached: 999 kB\n", true, 1000ull << 10,
         150ull << 10, 0, 0},
        // "SwapCached" is not "Cached"; a name inside another is not matched.
        {"MemTotal: 10 kB\nSwapCached: 5 kB\nMemFree: 1 kB\n", true, 10ull << 10, 1ull << 10, 0, 0},
        // Figures that contradict each other are held to their totals.
        {"MemTotal: 10 kB\nMemAvailable: 99 kB\nSwapTotal: 1 kB\nSwapFree: 7 kB\n", true, 10ull << 10, 10ull << 10,
         1ull << 10, 1ull << 10},
        {"", false, 0, 0, 0, 0},
        {"MemFree: 100 kB\n", false, 0, 0, 0, 0},
        {"MemTotal: lots\n", false, 0, 0, 0, 0},
        {"MemTotal: 99999999999999999999999 kB\n", false, 0, 0, 0, 0},
        {"MemTotal:", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        plat::MemInfo m;
        ASSERT_EQ(plat::ParseMemInfo(c.text, m), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(m.totalPhys, c.total);
        EXPECT_EQ(m.availPhys, c.avail);
        EXPECT_EQ(m.totalSwap, c.swapTotal);
        EXPECT_EQ(m.freeSwap, c.swapFree);
    }
}

TEST(MemoryStatus, LiveFiguresAgreeWithTheKernel) {
    MEMORYSTATUS s;
    std::memset(&s, 0xCC, sizeof s);
    GlobalMemoryStatus(&s);
    EXPECT_EQ(s.dwLength, sizeof(MEMORYSTATUS));
    EXPECT_LE(s.dwMemoryLoad, 100u);
    // The physical total the kernel counts in pages.
    const uint64_t pages = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    EXPECT_NEAR(double(s.dwTotalPhys), double(pages), double(pages) * 0.02);
    EXPECT_GT(s.dwAvailPhys, 0u);
    EXPECT_LE(s.dwAvailPhys, s.dwTotalPhys);
    EXPECT_GE(s.dwTotalPageFile, s.dwTotalPhys);
    EXPECT_LE(s.dwAvailPageFile, s.dwTotalPageFile);
    EXPECT_LE(s.dwAvailVirtual, s.dwTotalVirtual);

    // Mapping a large block takes it from the available address space.
    const SIZE_T before = s.dwAvailVirtual;
    const SIZE_T block = SIZE_T(256) << 20;
    void* p = VirtualAlloc(nullptr, block, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(p, nullptr);
    GlobalMemoryStatus(&s);
    EXPECT_LE(s.dwAvailVirtual + block - (SIZE_T(64) << 20), before);
    VirtualFree(p, 0, MEM_RELEASE);

    GlobalMemoryStatus(nullptr);  // refused quietly
}
