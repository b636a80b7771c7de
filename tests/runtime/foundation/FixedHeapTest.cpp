// Fixed-size object pools: the limit with message 8500, reuse of freed
// objects, the ordinary heap for limit 0, and failures that hand out no
// memory.
#include "platform/platform.h"

#include "tests/common/RuntimeFakes.h"

#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"

#include <gtest/gtest.h>

#include <memory>

#include <vector>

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
    EXPECT_EQ(g_shown.type, 0x10u); // stop icon
    EXPECT_EQ(g_shown.text, CString(u"Not enough Heap memory (VariableObj, 3)"));
    EXPECT_EQ(pool.LiveCount(), 3u);
    EXPECT_FALSE(pool.SetLimit(5)); // objects exist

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

    static_cast<Obj*>(static_cast<void*>(objs[3]))->value = 2.5; // usable memory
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

TEST_F(FixedHeapTest, BlockThatCannotBeMappedFailsCleanly) {
    CFixedHeapClass pool(u"VariableObj");
    pool.SetLimit(0x40000000u); // far beyond what one 32-bit section can hold
    testing::internal::CaptureStderr();
    EXPECT_TRUE(AllocFailsWithMemoryException(pool));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Could not allocate a heap of size"), std::string::npos);
    EXPECT_EQ(pool.LiveCount(), 0u);
    EXPECT_EQ(pool.PeakCount(), 1u); // statistics may have seen the attempt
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
    void* c = heap.Alloc(); // a second block, newest first
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, c);
    heap.Free(a);
    EXPECT_EQ(heap.Alloc(), a);
}

} // namespace
