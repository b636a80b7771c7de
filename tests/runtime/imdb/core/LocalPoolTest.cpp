// Tests of the local pool: chunk sizes, reuse through the bins, merging,
// direct blocks, trimming, resizing, non-contiguous growth, refusals, and a
// long random run that checks every block's contents.
#include "platform/platform.h"

#include "runtime/imdb/core/LocalPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Imdb::LocalAlloc;
using Imdb::LocalFree;
using Imdb::LocalRealloc;

// A pool of the test's own, closed at the end.
struct Pool {
    Imdb::LocalPool pool{};
    Pool() { Imdb::LocalPoolInit(pool); }
    ~Pool() { Imdb::LocalPoolClose(pool); }
    void* Alloc(size_t n) { return LocalAlloc(pool, n); }
    void Free(void* p) { LocalFree(pool, p); }
    void* Realloc(void* p, size_t n) { return LocalRealloc(pool, p, n); }
    Imdb::LocalPoolState& state() { return pool.state; }
};

bool Filled(const void* p, size_t n, unsigned char v) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != v) return false;
    return true;
}

TEST(ImdbLocalPool, ChunkSizes) {
    Pool p;
    const struct {
        size_t request, usable;
    } cases[] = {{0, 20}, {1, 20}, {12, 20}, {13, 20}, {20, 20}, {21, 28}, {64, 68}, {68, 68}, {69, 76}, {1000, 1004}};
    for (const auto& c : cases) {
        void* b = p.Alloc(c.request);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
        EXPECT_EQ(Imdb::LocalUsableSize(b), c.usable) << c.request;
        std::memset(b, 0xAB, c.usable);
    }
}

TEST(ImdbLocalPool, NullArguments) {
    Pool p;
    p.Free(nullptr);
    void* b = p.Realloc(nullptr, 40);
    ASSERT_NE(b, nullptr);
    EXPECT_GE(Imdb::LocalUsableSize(b), 40u);
}

TEST(ImdbLocalPool, FastBinsReuseSmallBlocks) {
    Pool p;
    void* a = p.Alloc(32);
    void* keep = p.Alloc(32);
    p.Free(a);
    EXPECT_NE(p.state().maxFast & 2u, 0u);  // fast chunks may exist
    EXPECT_EQ(p.Alloc(30), a);
    p.Free(keep);
}

TEST(ImdbLocalPool, FreedNeighboursMerge) {
    Pool p;
    char* a = static_cast<char*>(p.Alloc(1000));
    char* b = static_cast<char*>(p.Alloc(1000));
    char* c = static_cast<char*>(p.Alloc(1000));
    void* guard = p.Alloc(100);
    ASSERT_TRUE(a && b && c && guard);
    EXPECT_EQ(b - a, 1008);
    p.Free(a);
    p.Free(c);
    p.Free(b);  // joins a and c into one free chunk
    EXPECT_EQ(p.Alloc(3000), a);
    // A small request is split from a larger free chunk and the rest reused.
    p.Free(a);
    char* s1 = static_cast<char*>(p.Alloc(100));
    char* s2 = static_cast<char*>(p.Alloc(100));
    EXPECT_EQ(s1, a);
    EXPECT_EQ(s2, a + 104);
    p.Free(guard);
}

TEST(ImdbLocalPool, LargeRequestsAreDirectBlocks) {
    Pool p;
    void* d = p.Alloc(256 * 1024);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(p.state().directCount, 1);
    EXPECT_GE(p.state().directBytes, 256u * 1024);
    MEMORY_BASIC_INFORMATION m{};
    ASSERT_NE(VirtualQuery(d, &m, sizeof m), 0u);
    EXPECT_EQ(m.AllocationBase, static_cast<char*>(d) - 8);
    std::memset(d, 1, 256 * 1024);
    p.Free(d);
    EXPECT_EQ(p.state().directCount, 0);
    EXPECT_EQ(p.state().directBytes, 0u);
    ASSERT_NE(VirtualQuery(static_cast<char*>(d) - 8, &m, sizeof m), 0u);
    EXPECT_EQ(m.State, MEM_FREE);

    // Past the most direct blocks allowed, the pool serves the request.
    p.state().directMax = 1;
    void* first = p.Alloc(300 * 1024);
    void* second = p.Alloc(300 * 1024);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(p.state().directCount, 1);
    EXPECT_EQ(p.state().directPeak, 1);
    EXPECT_EQ(p.state().directBytesPeak, 300u * 1024 + 4096);
    p.Free(first);
    p.Free(second);
}

TEST(ImdbLocalPool, LargeFreeTrimsTheTop) {
    Pool p;
    p.Alloc(8);  // sets the state up
    p.state().directMax = 0;
    const size_t nine = 9u << 20;
    void* blocks[3];
    for (auto& b : blocks) {
        b = p.Alloc(nine);
        ASSERT_NE(b, nullptr);
        std::memset(b, 2, nine);
    }
    uint64_t before = p.state().pageLayerBytes;
    EXPECT_GE(before, 3 * nine);
    // The last free merges all three with the top.
    for (void* b : blocks) p.Free(b);
    uint32_t top = p.state().top->size & ~3u;
    EXPECT_LT(top, p.state().pageSize + 25);
    EXPECT_LT(p.state().pageLayerBytes, before - 2 * nine);
    EXPECT_EQ(p.state().pageLayerPeak, before);
    // Whole commit steps above the end went back to the platform.
    const Imdb::RegionRecord* r = p.pool.regions;
    EXPECT_LE(r->topCommitted - r->topAllocated, Imdb::CommitStep());
    EXPECT_NE(p.Alloc(nine), nullptr);  // and it grows again
}

TEST(ImdbLocalPool, ReallocInPlaceAndByCopy) {
    Pool p;
    char* a = static_cast<char*>(p.Alloc(100));
    std::memset(a, 7, 100);
    // Next to the top: grows in place.
    EXPECT_EQ(p.Realloc(a, 5000), a);
    EXPECT_TRUE(Filled(a, 100, 7));
    // Shrinking stays in place, and the freed tail is reused.
    EXPECT_EQ(p.Realloc(a, 100), a);
    char* tail = static_cast<char*>(p.Alloc(2000));
    EXPECT_EQ(tail, a + 104);
    // Hemmed in by tail: moves, keeping the contents.
    char* moved = static_cast<char*>(p.Realloc(a, 400));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_TRUE(Filled(moved, 100, 7));
    // Into a free chunk that follows.
    char* x = static_cast<char*>(p.Alloc(500));
    char* y = static_cast<char*>(p.Alloc(500));
    void* guard = p.Alloc(500);
    std::memset(x, 9, 500);
    p.Free(y);
    EXPECT_EQ(p.Realloc(x, 900), x);
    EXPECT_TRUE(Filled(x, 500, 9));
    // A direct block that is big enough stays.
    void* d = p.Alloc(400 * 1024);
    EXPECT_EQ(p.Realloc(d, 300 * 1024), d);
    void* d2 = p.Realloc(d, 800 * 1024);
    ASSERT_NE(d2, nullptr);
    EXPECT_EQ(p.state().directCount, 1);
    p.Free(d2);
    p.Free(guard);
    p.Free(tail);
    p.Free(moved);
    p.Free(x);
}

TEST(ImdbLocalPool, RefusedRequestsLeaveBlocksIntact) {
    Pool p;
    char* a = static_cast<char*>(p.Alloc(64));
    std::memset(a, 5, 64);
    const size_t refused[] = {SIZE_MAX, SIZE_MAX / 2, size_t(0xFFFFFFFFu)};
    for (size_t n : refused) {
        EXPECT_EQ(p.Alloc(n), nullptr) << n;
        EXPECT_EQ(p.Realloc(a, n), nullptr) << n;
    }
    EXPECT_TRUE(Filled(a, 64, 5));
    EXPECT_NE(p.Alloc(64), nullptr);
}

TEST(ImdbLocalPool, GrowsAcrossANonContiguousRegion) {
    Pool p;
    p.Alloc(8);
    p.state().directMax = 0;
    uintptr_t end = p.pool.regions->topReserved;
    LPVOID blocker = VirtualAlloc(reinterpret_cast<LPVOID>(end), Imdb::ReservationStep(), MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(blocker), end);
    std::vector<char*> blocks;
    for (int i = 0; i < 40; ++i) {
        char* b = static_cast<char*>(p.Alloc(1 << 20));
        ASSERT_NE(b, nullptr) << i;
        std::memset(b, i, 1 << 20);
        blocks.push_back(b);
    }
    EXPECT_EQ(p.state().contiguous & 1u, 1u);  // the page layer found room elsewhere
    ASSERT_NE(p.pool.regions->previous, nullptr);
    EXPECT_NE(p.pool.regions->base, end);
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(Filled(blocks[size_t(i)], 1 << 20, static_cast<unsigned char>(i))) << i;
    for (char* b : blocks) p.Free(b);
    EXPECT_TRUE(VirtualFree(blocker, 0, MEM_RELEASE));
}

// Random allocations, frees and resizes of every size class; each block
// carries a fill byte that must survive until it is freed.
TEST(ImdbLocalPool, RandomRunKeepsEveryBlockIntact) {
    Pool p;
    struct Block {
        unsigned char* ptr;
        size_t size;
        unsigned char fill;
    };
    std::vector<Block> live;
    std::mt19937 rng(12345);
    auto randomSize = [&] {
        switch (rng() % 4) {
        case 0: return size_t(rng() % 72);
        case 1: return size_t(rng() % 1024);
        case 2: return size_t(rng() % 65536);
        default: return size_t(rng() % (600 * 1024));
        }
    };
    for (int op = 0; op < 20000; ++op) {
        unsigned r = rng() % 10;
        if (live.empty() || r < 5) {
            size_t n = randomSize();
            auto* b = static_cast<unsigned char*>(p.Alloc(n));
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
            unsigned char fill = static_cast<unsigned char>(op);
            std::memset(b, fill, n);
            live.push_back({b, n, fill});
        } else {
            size_t i = rng() % live.size();
            Block& blk = live[i];
            ASSERT_TRUE(Filled(blk.ptr, blk.size, blk.fill)) << "op " << op;
            if (r < 8) {
                p.Free(blk.ptr);
                live[i] = live.back();
                live.pop_back();
            } else {
                size_t n = randomSize();
                auto* b = static_cast<unsigned char*>(p.Realloc(blk.ptr, n));
                ASSERT_NE(b, nullptr);
                ASSERT_TRUE(Filled(b, std::min(n, blk.size), blk.fill)) << "op " << op;
                std::memset(b, blk.fill, n);
                blk.ptr = b;
                blk.size = n;
            }
        }
    }
    for (auto& b : live) {
        ASSERT_TRUE(Filled(b.ptr, b.size, b.fill));
        p.Free(b.ptr);
    }
    EXPECT_EQ(p.state().directCount, 0);
}

}  // namespace
