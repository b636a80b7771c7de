// Tests of the shared memory's allocator: chunk sizes and offsets, reuse,
// splitting and merging, resizing in every direction, a full region, trim
// of the heap end, persistence in the database file, damaged links, and
// allocation by a second process.
#include "platform/platform.h"

#include "tests/common/SpawnSelf.h"

#include "runtime/imdb/core/SharedHeap.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Exercises the allocator inside a shared region, mostly by comparing block addresses and header
// words with chunk sizes worked out by hand. The fixture opens a 4 MB region under a name made
// from the test name and the process id, and closes it after the test. Blocks are identified by
// their offset from the region's base wherever they must outlive a mapping or reach another
// process. For the two-process test the program starts itself again with an environment variable
// set, and that copy does the child's work and exits before the tests start.
extern char** environ;

namespace {

using namespace Imdb;

// The process id keeps parallel runs apart. A child has a different id and could not rebuild the
// name, so the parent hands it over complete.
std::u16string MappingName(const std::string& tag) {
    return plat::FromUtf8("ImdbHeap-" + tag + "-" + std::to_string(getpid()));
}

// Offset and At are inverses around the current base. They hold only while a region is open, and
// an offset stays valid where a pointer does not: in another process or after a reopen.
uint32_t Offset(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p) - SharedBase()); }
char* At(uint32_t off) { return reinterpret_cast<char*>(SharedBase() + off); }

// Child mode: attach, allocate a block, write "child" into it and leave its
// offset in the mailbox whose offset the parent passed.
int RunChild(const char* childArgs) {
    std::string s(childArgs);
    // The argument has the form "name:offset", split at the first colon, so the mapping name
    // itself must not contain one.
    size_t colon = s.find(':');
    SetSharedMappingName(plat::FromUtf8(s.substr(0, colon)).c_str());
    uint32_t mailbox = uint32_t(std::stoul(s.substr(colon + 1)));
    SharedMemory shm{};
    int32_t error = 0;
    if (!OpenSharedMemory(shm, nullptr, 1 << 20, error)) return 3;
    void* p = SharedAlloc(shm, 100);
    if (!p) return 4;
    std::strcpy(static_cast<char*>(p), "child");
    uint32_t off = Offset(p);
    std::memcpy(At(mailbox), &off, 4);
    CloseSharedMemory(shm);
    return 0;
}

// Initializing this constant runs the check before main, so a child never reaches the test runner.
// _exit ends it without running exit handlers or static destructors.
const int g_childCheck = [] {
    if (const char* childArgs = std::getenv("IMDB_HEAP_CHILD")) _exit(RunChild(childArgs));
    return 0;
}();

// Returns the child's exit code: 0 for success, 3 if the region did not open, 4 if the allocation
// failed.
int SpawnAndWait(const std::string& childArgs) { return testutil::SpawnSelfAndWait("IMDB_HEAP_CHILD", childArgs); }

// Gives each test a region of its own, with short forms of the allocator calls bound to it.
class ImdbSharedHeap : public ::testing::Test {
protected:
    void SetUp() override {
        m_name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name must be set before the open, which uses it to find or create the mapping.
        SetSharedMappingName(MappingName(m_name).c_str());
        int32_t error = 0;
        ASSERT_EQ(OpenSharedMemory(m_shm, nullptr, 4 << 20, error), 1);
    }
    void TearDown() override { CloseSharedMemory(m_shm); }
    void* Alloc(size_t n) { return SharedAlloc(m_shm, n); }
    void Free(void* p) { SharedFree(m_shm, p); }
    // Returns a reference into the region's header, so a later read through it shows the current
    // value.
    uint32_t& Word(int w) { return SharedWord(m_shm, w); }

    SharedMemory m_shm{};
    std::string m_name;
};

TEST_F(ImdbSharedHeap, FirstGrowthAndChunkSizes) {
    // The dictionary's root record was the region's first block.
    EXPECT_EQ(Word(kShHeapStart), 1076u);
    EXPECT_EQ(Word(kShDictionary), 1088u);  // first chunk at 1080, aligned
    void* first = Alloc(10);
    ASSERT_NE(first, nullptr);
    EXPECT_GT(Offset(first), 1088u);
    EXPECT_EQ(Word(kShHeapEnd) % 4096, 0u);
    // Obtained memory is counted from the heap start at 1076, not from the start of the region.
    EXPECT_EQ(Word(kShObtained), Word(kShHeapEnd) - 1076);
    EXPECT_EQ(Word(kShTotalPeak), Word(kShObtained));

    // Consecutive blocks sit one chunk apart: (n + 4 + 7) & ~7, at least 16.
    const struct {
        // Four bytes of each chunk are overhead. A request of 12 gives 23 & ~7 = 16, while 13
        // gives 24; a request of 0 would give 8 and is raised to the minimum of 16.
        size_t n;
        uint32_t chunk;
    } cases[] = {{0, 16}, {12, 16}, {13, 24}, {100, 104}, {1000, 1008}};
    for (const auto& c : cases) {
        char* a = static_cast<char*>(Alloc(c.n));
        char* b = static_cast<char*>(Alloc(8));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(uint32_t(b - a), c.chunk) << c.n;
        EXPECT_EQ(Offset(a) % 8, 0u);
        // Fills the whole request, so a chunk that came out too short would damage its neighbour
        // and upset the following rounds.
        std::memset(a, 1, c.n);
    }
}

TEST_F(ImdbSharedHeap, ReuseSplitAndMerge) {
    char* a = static_cast<char*>(Alloc(100));
    char* b = static_cast<char*>(Alloc(100));
    char* c = static_cast<char*>(Alloc(100));
    // Keeps c away from the free space at the heap's top, into which it would otherwise merge.
    void* guard = Alloc(100);
    Free(b);
    EXPECT_EQ(Alloc(100), b);  // exact small bin
    Free(a);
    Free(b);  // a and b merge
    // Two chunks of 104 merge into 208, exactly what a request of 200 needs: 211 & ~7 = 208.
    EXPECT_EQ(Alloc(200), a);
    Free(a);
    // A large free chunk is split; the rest serves the next request.
    char* big = static_cast<char*>(Alloc(5000));
    Free(c);  // merges with the free space before it
    Free(big);
    char* s1 = static_cast<char*>(Alloc(40));
    char* s2 = static_cast<char*>(Alloc(40));
    // The free space at a is now 208 + 104 = 312 bytes. A request of 40 takes a chunk of 48, so
    // the second one starts 48 bytes further on.
    EXPECT_EQ(s1, a);
    EXPECT_EQ(s2, a + 48);
    Free(guard);
}

TEST_F(ImdbSharedHeap, ReallocEveryWay) {
    char* a = static_cast<char*>(SharedRealloc(m_shm, nullptr, 100));
    ASSERT_NE(a, nullptr);
    std::memset(a, 7, 100);
    EXPECT_EQ(SharedRealloc(m_shm, a, 3000), a);  // into the top
    EXPECT_EQ(SharedRealloc(m_shm, a, 100), a);  // shrink in place
    char* b = static_cast<char*>(Alloc(500));
    char* c = static_cast<char*>(Alloc(500));
    void* guard = Alloc(16);
    std::memset(b, 8, 500);
    Free(c);
    // b and c have chunks of 504 bytes, 1008 together. The new size needs 904, which leaves 104
    // behind b.
    EXPECT_EQ(SharedRealloc(m_shm, b, 900), b);  // into the free next chunk
    EXPECT_EQ(b[499], 8);
    // Backwards into a free previous chunk: the contents move down.
    void* after = Alloc(90);  // takes the rest split off behind b
    ASSERT_EQ(static_cast<char*>(after), b + 904);
    Free(a);
    // The chunks of a and b, 104 + 904, give exactly the 1008 bytes needed. Old and new contents
    // overlap, as they move down by just 104 bytes, so the copy has to allow for that.
    char* moved = static_cast<char*>(SharedRealloc(m_shm, b, 1000));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved, a);
    EXPECT_EQ(moved[0], 8);
    EXPECT_EQ(moved[499], 8);
    // Hemmed in on both sides: copied elsewhere.
    char* x = static_cast<char*>(Alloc(50));
    void* y = Alloc(50);
    std::memset(x, 9, 50);
    // Frees 24 bytes in front of x. With the 56 of x that makes 80, far from the 2008 needed, and
    // y blocks the other side.
    Free(guard);
    char* copied = static_cast<char*>(SharedRealloc(m_shm, x, 2000));
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, x);
    EXPECT_EQ(copied[49], 9);
    Free(y);
    Free(copied);
    Free(moved);
    Free(after);
}

TEST_F(ImdbSharedHeap, FullRegionRefusesAndStaysUsable) {
    void* a = Alloc(1000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Alloc(5 << 20), nullptr);
    // The largest size would wrap when the chunk overhead is added and look like a tiny request,
    // so it has to be refused before the rounding.
    EXPECT_EQ(Alloc(size_t(-1)), nullptr);
    EXPECT_EQ(SharedRealloc(m_shm, a, 5 << 20), nullptr);
    std::vector<void*> blocks;
    while (void* p = Alloc(64 * 1024)) blocks.push_back(p);
    // A 64 KB request takes a chunk of 65544 bytes, so about 62 fit beside the dictionary; the
    // bound leaves some slack.
    EXPECT_GT(blocks.size(), 50u);
    EXPECT_LE(Word(kShHeapEnd), Word(kShRegionSize));
    for (void* p : blocks) Free(p);
    EXPECT_NE(Alloc(64 * 1024), nullptr);
}

TEST_F(ImdbSharedHeap, LargeFreeTrimsTheHeapEnd) {
    uint32_t start = Word(kShHeapEnd);
    void* small = Alloc(100);
    // Allocated last, so it borders on the top. Freeing it makes the top larger than the 1 MB trim
    // threshold, and the heap end moves back.
    void* big = Alloc(2 << 20);
    ASSERT_TRUE(small && big);
    uint32_t grown = Word(kShHeapEnd);
    EXPECT_GT(grown, 2u << 20);
    Free(big);
    EXPECT_LT(Word(kShHeapEnd), start + 2 * 4096 + 200);
    EXPECT_EQ(Word(kShObtained), Word(kShHeapEnd) - 1076);
    // The peak keeps the highest value reached, although the current figure fell with the trim.
    EXPECT_GE(Word(kShObtainedPeak), grown - 1076);
    Free(small);
}

TEST_F(ImdbSharedHeap, BytesInUse) {
    // The dictionary's record and blocks, and the four alignment bytes
    // before the first chunk.
    uint32_t base = SharedBytesInUse(m_shm);
    EXPECT_EQ(base, 4u + 528 + 16 + 65544 + 16 + 49160);
    void* a = Alloc(1000);
    void* b = Alloc(3000);
    // Use is counted in whole chunks, not in requested bytes: 1000 counts as 1008 and 3000 as
    // 3008.
    EXPECT_EQ(SharedBytesInUse(m_shm), base + 1008u + 3008u);
    Free(a);
    EXPECT_EQ(SharedBytesInUse(m_shm), base + 3008u);
    EXPECT_EQ(Word(kShInUse), base + 3008u);
    Free(b);
    EXPECT_EQ(SharedBytesInUse(m_shm), base);
}

TEST_F(ImdbSharedHeap, DamagedLinksFailInsteadOfBeingFollowed) {
    char* a = static_cast<char*>(Alloc(1000));
    void* guard = Alloc(100);
    Free(a);  // in a large bin now
    // A chunk starts 8 bytes before its block. Once free, it keeps its two list links in what were
    // the first 8 bytes of the block.
    uint32_t chunk = Offset(a) - 8;
    uint32_t bad = 0xFFFFFF00u;
    std::memcpy(At(chunk + 8), &bad, 4);  // forward link
    std::memcpy(At(chunk + 12), &bad, 4);
    // Both sizes lead the search to the damaged chunk. The calls must return null, although the
    // region has plenty of other space.
    EXPECT_EQ(Alloc(900), nullptr);
    EXPECT_EQ(Alloc(1000), nullptr);
    Free(guard);
}

TEST_F(ImdbSharedHeap, RandomRunKeepsEveryBlockIntact) {
    uint32_t base = SharedBytesInUse(m_shm);
    struct Block {
        unsigned char* ptr;
        size_t size;
        unsigned char fill;
    };
    std::vector<Block> live;
    // The fixed seed repeats the same sequence in each run, so a failure can be found again by its
    // op number.
    std::mt19937 rng(777);
    auto size = [&] { return rng() % 3 == 0 ? size_t(rng() % 20000) : size_t(rng() % 600); };
    auto intact = [](const Block& b, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (b.ptr[i] != b.fill) return false;
        return true;
    };
    for (int op = 0; op < 20000; ++op) {
        // Of ten values, 0 to 4 allocate, 5 to 7 free and 8 or 9 resize, so the set of live blocks
        // tends to grow until the region fills.
        unsigned r = rng() % 10;
        if (live.empty() || r < 5) {
            size_t n = size();
            auto* p = static_cast<unsigned char*>(Alloc(n));
            if (!p) continue;  // region full: free some first
            unsigned char fill = static_cast<unsigned char>(op);
            std::memset(p, fill, n);
            live.push_back({p, n, fill});
            continue;
        }
        size_t i = rng() % live.size();
        Block& b = live[i];
        ASSERT_TRUE(intact(b, b.size)) << "op " << op;
        if (r < 8) {
            // b refers to live[i], so the block has to be freed before the last entry is copied
            // over that slot.
            Free(b.ptr);
            live[i] = live.back();
            live.pop_back();
        } else {
            size_t n = size();
            auto* p = static_cast<unsigned char*>(SharedRealloc(m_shm, b.ptr, n));
            // A null result is taken to mean that the old block is unchanged; its entry stays and
            // is checked again later.
            if (!p) continue;
            Block moved{p, b.size, b.fill};
            // Just the part common to the old and new size must survive, so the check stops at the
            // smaller of the two.
            ASSERT_TRUE(intact(moved, std::min(n, b.size))) << "op " << op;
            std::memset(p, b.fill, n);
            b.ptr = p;
            b.size = n;
        }
    }
    for (auto& b : live) {
        ASSERT_TRUE(intact(b, b.size));
        Free(b.ptr);
    }
    // With the blocks freed, the count must return to its start value; a lost or twice-counted
    // chunk would show here.
    EXPECT_EQ(SharedBytesInUse(m_shm), base);
}

TEST_F(ImdbSharedHeap, AnotherProcessAllocates) {
    // A zero mailbox means no answer yet. No block can have offset 0, because the header lies
    // there.
    uint32_t* mailbox = static_cast<uint32_t*>(Alloc(4));
    *mailbox = 0;
    void* mine = Alloc(100);
    ASSERT_EQ(SpawnAndWait(plat::ToUtf8(MappingName(m_name)) + ":" + std::to_string(Offset(mailbox))), 0);
    ASSERT_NE(*mailbox, 0u);
    EXPECT_STREQ(At(*mailbox), "child");
    EXPECT_NE(At(*mailbox), mine);
    // The parent's allocator sees the child's block as in use.
    void* next = Alloc(100);
    EXPECT_NE(next, At(*mailbox));
}

TEST(ImdbSharedHeapFile, BlocksSurviveInTheDatabaseFile) {
    std::string root = "/tmp/imdb-heap-" + std::to_string(getpid());
    mkdir(root.c_str(), 0777);
    // The root must be set before the open, since the database file is created below it.
    plat::SetDataRoot(root);
    SetSharedMappingName(MappingName("file").c_str());
    SharedMemory shm{};
    int32_t error = 0;
    ASSERT_EQ(OpenSharedMemory(shm, u"\\heap.db", 1 << 20, error), 1);
    char* p = static_cast<char*>(SharedAlloc(shm, 50));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "persisted");
    // The pointer dies with the mapping at close, so the block is found again through its offset.
    uint32_t off = Offset(p);
    CloseSharedMemory(shm);

    ASSERT_EQ(OpenSharedMemory(shm, u"\\heap.db", 1 << 20, error), 1);
    EXPECT_STREQ(At(off), "persisted");
    char* q = static_cast<char*>(SharedAlloc(shm, 50));
    ASSERT_NE(q, nullptr);
    // The reopened heap must still know the first block as in use and not hand it out again.
    EXPECT_NE(Offset(q), off);
    SharedFree(shm, At(off));
    CloseSharedMemory(shm);
    plat::SetDataRoot("");
    std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
