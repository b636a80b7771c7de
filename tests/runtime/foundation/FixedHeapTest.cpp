// Fixed-size object pools: the limit with message 8500, reuse of freed
// objects, the ordinary heap for limit 0, and failures that hand out no
// memory; the packed ordinary heap of the classes made by the ten thousand.
#include "platform/platform.h"

#include "tests/common/RuntimeFakes.h"

#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PackedHeap.h"
#include "platform/win32/HugeBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

struct Shown {
    int count = 0;
    UINT type = 0;
    CString text;
};
Shown g_shown;

int RecordBox(const CString& text, UINT type, UINT) {
    g_shown.count++;
    g_shown.type = type;
    g_shown.text = text;
    return IDOK;
}

class FixedHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterFoundationStrings();
        g_shown = Shown();
        m_box = std::make_unique<testutil::ScopedMessageBox>(RecordBox);
    }
    void TearDown() override { m_box.reset(); }
    std::unique_ptr<testutil::ScopedMessageBox> m_box;
};

struct Obj {
    double value;
    int id;
};

bool AllocFailsWithMemoryException(CFixedHeapClass& pool) {
    try {
        pool.Allocate(sizeof(Obj));
    } catch (CMemoryException* e) {
        e->Delete();
        return true;
    }
    return false;
}

TEST_F(FixedHeapTest, LimitReachedShowsMessageAndFailsWithoutCounting) {
    CFixedHeapClass pool(u"VariableObj");
    ASSERT_TRUE(pool.SetLimit(3));
    std::vector<void*> objs;
    for (int i = 0; i < 3; ++i) objs.push_back(pool.Allocate(sizeof(Obj)));
    EXPECT_EQ(g_shown.count, 0);

    EXPECT_TRUE(AllocFailsWithMemoryException(pool));
    EXPECT_EQ(g_shown.count, 1);
    EXPECT_EQ(g_shown.type, 0x10u);  // stop icon
    EXPECT_EQ(g_shown.text, CString(u"Not enough Heap memory (VariableObj, 3)"));
    EXPECT_EQ(pool.LiveCount(), 3u);
    EXPECT_FALSE(pool.SetLimit(5));  // objects exist

    pool.Release(objs[1]);
    EXPECT_EQ(pool.LiveCount(), 2u);
    EXPECT_EQ(pool.Allocate(sizeof(Obj)), objs[1]);
    EXPECT_EQ(pool.LiveCount(), 3u);
    EXPECT_EQ(pool.PeakCount(), 3u);
    for (void* p : objs) pool.Release(p);
    EXPECT_EQ(pool.LiveCount(), 0u);
}

TEST_F(FixedHeapTest, ObjectsShareOneBlockInAddressOrderAndComeBackLastFreedFirst) {
    CFixedHeapClass pool(u"DrawRect");
    pool.SetLimit(4);
    std::vector<BYTE*> objs;
    for (int i = 0; i < 4; ++i) objs.push_back(static_cast<BYTE*>(pool.Allocate(sizeof(Obj))));
    size_t stride = static_cast<size_t>(objs[1] - objs[0]);
    EXPECT_GE(stride, sizeof(Obj));
    EXPECT_EQ(stride % alignof(Obj), 0u);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(objs[i], objs[0] + i * stride);
    // The block header sits right before the first object.
    auto* header = reinterpret_cast<CFixedHeap::BlockHeader*>(objs[0]) - 1;
    EXPECT_EQ(header->next, nullptr);
    EXPECT_EQ(plat::ViewRegionSize(header), 4 * stride + sizeof(CFixedHeap::BlockHeader));

    static_cast<Obj*>(static_cast<void*>(objs[3]))->value = 2.5;  // usable memory
    pool.Release(objs[2]);
    pool.Release(objs[0]);
    EXPECT_EQ(pool.Allocate(sizeof(Obj)), objs[0]);
    EXPECT_EQ(pool.Allocate(sizeof(Obj)), objs[2]);
    for (BYTE* p : objs) pool.Release(p);
}

TEST_F(FixedHeapTest, LimitZeroUsesOrdinaryHeapButKeepsCounts) {
    CFixedHeapClass pool(u"AlarmObject");
    std::vector<void*> objs;
    for (int i = 0; i < 70; ++i) objs.push_back(pool.Allocate(sizeof(Obj)));
    EXPECT_EQ(pool.LiveCount(), 70u);
    for (int i = 0; i < 30; ++i) pool.Release(objs[static_cast<size_t>(i)]);
    EXPECT_EQ(pool.LiveCount(), 40u);
    EXPECT_EQ(pool.PeakCount(), 70u);
    for (size_t i = 30; i < objs.size(); ++i) pool.Release(objs[i]);
    EXPECT_EQ(g_shown.count, 0);
}

// A class aligned to a cache line gets every object on one, from the pool
// (behind the block header) and from the ordinary heap, whole and reused.
TEST_F(FixedHeapTest, AnAlignedClassGetsEveryObjectOnItsAlignment) {
    constexpr size_t kAlign = 64, kSize = 200;  // not a multiple of the alignment
    for (UINT limit : {0u, 5u}) {
        SCOPED_TRACE(limit);
        CFixedHeapClass pool(u"AlarmObject");
        ASSERT_TRUE(pool.SetLimit(limit));
        std::vector<BYTE*> objs;
        for (UINT i = 0; i < 5; ++i) objs.push_back(static_cast<BYTE*>(pool.Allocate(kSize, kAlign)));
        std::set<BYTE*> distinct(objs.begin(), objs.end());
        EXPECT_EQ(distinct.size(), objs.size());
        for (BYTE* p : objs) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kAlign, 0u);
            std::memset(p, 0xA5, kSize);  // the whole object is usable, and no neighbour's
        }
        pool.Release(objs[1]);
        objs[1] = static_cast<BYTE*>(pool.Allocate(kSize, kAlign));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(objs[1]) % kAlign, 0u);
        for (BYTE* p : objs) pool.Release(p);
        EXPECT_EQ(pool.LiveCount(), 0u);
    }
}

TEST_F(FixedHeapTest, BlockThatCannotBeMappedFailsCleanly) {
    CFixedHeapClass pool(u"VariableObj");
    pool.SetLimit(0x40000000u);  // far beyond what one 32-bit section can hold
    testing::internal::CaptureStderr();
    EXPECT_TRUE(AllocFailsWithMemoryException(pool));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Could not allocate a heap of size"), std::string::npos);
    EXPECT_EQ(pool.LiveCount(), 0u);
    EXPECT_EQ(pool.PeakCount(), 1u);  // statistics may have seen the attempt
}

TEST_F(FixedHeapTest, BareHeapRejectsZeroSizesAndIgnoresNull) {
    CFixedHeap heap;
    heap.Free(nullptr);
    bool threw = false;
    try {
        heap.Alloc();
    } catch (CInvalidArgException* e) {
        threw = true;
        e->Delete();
    }
    EXPECT_TRUE(threw);
    heap.m_nObjectSize = 16;
    heap.m_nObjectsPerBlock = 2;
    void* a = heap.Alloc();
    void* b = heap.Alloc();
    void* c = heap.Alloc();  // a second block, newest first
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, c);
    heap.Free(a);
    EXPECT_EQ(heap.Alloc(), a);
}

// ---- The packed heap ----------------------------------------------------------------

uintptr_t BlockOf(const void* p) { return reinterpret_cast<uintptr_t>(p) & ~uintptr_t(plat::kHugeBlockSize - 1); }

TEST(PackedHeap, ObjectsLieSideBySideOnCacheLinesAndComeBackLastFreedFirst) {
    CPackedHeap heap;
    std::vector<BYTE*> objs;
    for (int i = 0; i < 4; ++i) objs.push_back(static_cast<BYTE*>(heap.Allocate(100)));
    EXPECT_EQ(heap.Stride(), 128u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(objs[i]) % 64, 0u);
        EXPECT_EQ(objs[i], objs[0] + i * 128);
        std::memset(objs[i], 0xA5, 100);  // the whole size is usable
    }
    EXPECT_EQ(heap.BlockCount(), 1u);
    heap.Release(objs[1]);
    heap.Release(objs[2]);
    EXPECT_EQ(heap.Allocate(100), objs[2]);
    EXPECT_EQ(heap.Allocate(100), objs[1]);
    EXPECT_EQ(heap.LiveCount(), 4u);
    heap.Release(nullptr);
    for (BYTE* p : objs) heap.Release(p);
    EXPECT_EQ(heap.LiveCount(), 0u);
}

TEST(PackedHeap, EmptyBlocksGoBackToTheSystemAllButOne) {
    CPackedHeap heap;
    std::vector<void*> objs;
    // 1,000 bytes take 1,024: a block holds 2,047 of them; three blocks.
    for (int i = 0; i < 5000; ++i) objs.push_back(heap.Allocate(1000));
    EXPECT_EQ(heap.BlockCount(), 3u);
    const uintptr_t first = BlockOf(objs.front());
    // Emptying the first block keeps it for later; emptying the second gives it back.
    for (void* p : objs)
        if (BlockOf(p) == first) heap.Release(p);
    EXPECT_EQ(heap.BlockCount(), 3u);
    const uintptr_t second = BlockOf(objs[2500]);
    ASSERT_NE(second, first);
    for (void* p : objs)
        if (BlockOf(p) == second) heap.Release(p);
    EXPECT_EQ(heap.BlockCount(), 2u);
    // The partly used third block serves first; then the kept one.
    void* a = heap.Allocate(1000);
    EXPECT_NE(BlockOf(a), first);
    for (void* p : objs)
        if (BlockOf(p) != first && BlockOf(p) != second) heap.Release(p);
    heap.Release(a);
    EXPECT_EQ(heap.BlockCount(), 1u);
    EXPECT_EQ(heap.LiveCount(), 0u);
}

TEST(PackedHeap, ASmallStartDoublesItsBlocksUpToTheHugeSizeAtOneStride) {
    CPackedHeap heap(CPackedHeap::kSmallFirstBlock);
    std::vector<BYTE*> objs{static_cast<BYTE*>(heap.Allocate(1000))};
    EXPECT_EQ(heap.BlockBytes(), CPackedHeap::kSmallFirstBlock) << "a few objects hold no huge page";
    // 64 KB + 128 KB + ... + 2 MB + 2 MB: seven blocks.
    for (int i = 1; i < 5000; ++i) objs.push_back(static_cast<BYTE*>(heap.Allocate(1000)));
    EXPECT_EQ(heap.BlockCount(), 7u);
    EXPECT_EQ(heap.BlockBytes(), 3 * plat::kHugeBlockSize - CPackedHeap::kSmallFirstBlock);
    // Neighbours lie at the stride but where a block ends, and no two overlap.
    size_t jumps = 0;
    for (size_t i = 1; i < objs.size(); ++i)
        if (objs[i] != objs[i - 1] + 1024) ++jumps;
    EXPECT_EQ(jumps, 6u);
    std::vector<BYTE*> sorted = objs;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) ASSERT_GE(sorted[i] - sorted[i - 1], 1024);
    // Each object goes back to its own block, whatever its size: under the
    // address sanitizer a release into the wrong block or allocator fails.
    for (BYTE* p : objs) std::memset(p, 0x5A, 1000);
    for (size_t i = 0; i < objs.size(); i += 2) heap.Release(objs[i]);
    for (size_t i = 0; i < objs.size(); i += 2) objs[i] = static_cast<BYTE*>(heap.Allocate(1000));
    EXPECT_EQ(heap.BlockCount(), 7u) << "released places are reused before a block is made";
    for (BYTE* p : objs) heap.Release(p);
    EXPECT_EQ(heap.BlockCount(), 1u);
    EXPECT_EQ(heap.LiveCount(), 0u);
}

TEST(PackedHeap, AnotherSizeComesFromTheOrdinaryHeapAndGoesBackThere) {
    CPackedHeap heap;
    void* packed = heap.Allocate(200);
    void* larger = heap.Allocate(300);  // a derived class, say
    void* huge = heap.Allocate(plat::kHugeBlockSize);
    EXPECT_NE(BlockOf(larger), BlockOf(packed));
    std::memset(huge, 1, plat::kHugeBlockSize);
    EXPECT_EQ(heap.LiveCount(), 3u);
    // Under the address sanitizer a release to the wrong allocator fails here.
    heap.Release(larger);
    heap.Release(huge);
    heap.Release(packed);
    EXPECT_EQ(heap.LiveCount(), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(PackedHeap, ReleasedAndUnusedObjectsCannotBeTouched) {
    CPackedHeap heap;
    auto* a = static_cast<BYTE*>(heap.Allocate(100));
    auto* b = static_cast<BYTE*>(heap.Allocate(100));
    EXPECT_FALSE(__asan_region_is_poisoned(a, 100));
    EXPECT_TRUE(__asan_address_is_poisoned(a + 100)) << "past the object's size";
    EXPECT_TRUE(__asan_address_is_poisoned(b + 128)) << "an object not handed out yet";
    heap.Release(a);
    EXPECT_TRUE(__asan_address_is_poisoned(a + 50));
    heap.Release(b);
}
#endif

TEST(PackedHeap, ThreadsNeverShareAnObject) {
    CPackedHeap heap;
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::vector<int*> mine;
            for (int round = 0; round < 2000; ++round) {
                for (int i = 0; i < 5; ++i) {
                    auto* p = static_cast<int*>(heap.Allocate(96));
                    *p = t;
                    mine.push_back(p);
                }
                for (int i = 0; i < 3; ++i) {
                    if (*mine.back() != t) ++clashes;
                    heap.Release(mine.back());
                    mine.pop_back();
                }
            }
            for (int* p : mine) {
                if (*p != t) ++clashes;
                heap.Release(p);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(heap.LiveCount(), 0u);
}

TEST_F(FixedHeapTest, APackedClassPacksItsOrdinaryHeapAndKeepsThePoolForALimit) {
    CFixedHeapClass packed(u"VariableObj", true);
    auto* a = static_cast<BYTE*>(packed.Allocate(sizeof(Obj)));
    auto* b = static_cast<BYTE*>(packed.Allocate(sizeof(Obj)));
    EXPECT_EQ(b - a, 64);
    EXPECT_EQ(packed.LiveCount(), 2u);
    packed.Release(a);
    packed.Release(b);
    EXPECT_EQ(packed.LiveCount(), 0u);
    EXPECT_EQ(packed.PeakCount(), 2u);

    // With a limit its objects share the one mapped block of the pool.
    ASSERT_TRUE(packed.SetLimit(2));
    void* c = packed.Allocate(sizeof(Obj));
    auto* header = reinterpret_cast<CFixedHeap::BlockHeader*>(c) - 1;
    EXPECT_EQ(plat::ViewRegionSize(header), 2 * 16 + sizeof(CFixedHeap::BlockHeader));
    packed.Release(c);
}

}  // namespace
