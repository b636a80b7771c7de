// Tests of the shared memory: the header of a new region, open over a
// database file with its size, close-time cut and not-closed refusal,
// damaged headers, heap-end growth, and a region shared by two processes.
#include "platform/platform.h"

#include "tests/common/SpawnSelf.h"

#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/SharedMemory.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Checks the life of a shared region: its first header, growth of the heap end, closing, and
// reopening over a file. The fixture prepares a mapping name and a temporary data root but opens
// nothing, so each test chooses size and backing through Open. Several tests close the region,
// read or alter the file's bytes, and open it again to see what is accepted. The two-process test
// restarts this program with an environment variable that carries the mapping name, and both sides
// then exchange text at fixed offsets.
extern char** environ;

namespace {

using namespace Imdb;

std::u16string UniqueName(const char* tag) {
    return plat::FromUtf8(std::string("ImdbShm-") + tag + "-" + std::to_string(getpid()));
}

// Child mode: attach to the region named in IMDB_SHM_CHILD, check the
// parent's marker, write a reply and close. Exit codes tell what failed.
int RunChild(const char* name) {
    SetSharedMappingName(plat::FromUtf8(name).c_str());
    SharedMemory shm{};
    int32_t error = 0;
    if (!OpenSharedMemory(shm, nullptr, 1 << 20, error)) return 3;
    // The parent still holds the region open, so the count must be 2: one for it and one for this
    // process.
    if (SharedWord(shm, kShOpenCount) != 2) return 4;
    char* base = reinterpret_cast<char*>(SharedBase());
    // Offsets 5000 and 6000 are fixed places agreed with the parent, not allocated blocks. Neither
    // side allocates while they are in use.
    if (std::strcmp(base + 5000, "parent") != 0) return 5;
    std::strcpy(base + 6000, "child");
    CloseSharedMemory(shm);
    return 0;
}

// Runs while statics are initialized, so a child leaves through _exit with its result before main
// can start any test.
const int g_childCheck = [] {
    if (const char* name = std::getenv("IMDB_SHM_CHILD")) _exit(RunChild(name));
    return 0;
}();

// Passes on the child's exit code, where 3, 4 and 5 name the step in RunChild that failed.
int SpawnAndWait(const std::string& name) { return testutil::SpawnSelfAndWait("IMDB_SHM_CHILD", name); }

// Holds one region handle and a private directory per test.
class ImdbSharedMemory : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        SetSharedMappingName(UniqueName(info->name()).c_str());
        m_root = "/tmp/imdb-shm-" + std::to_string(getpid()) + "-" + info->name();
        mkdir(m_root.c_str(), 0777);
        plat::SetDataRoot(m_root);
    }
    void TearDown() override {
        // Also runs after tests that closed the region themselves, so closing twice has to do no
        // harm. The close comes before the directory is removed, because it still cuts the file.
        CloseSharedMemory(m_shm);
        plat::SetDataRoot("");
        std::system(("rm -rf '" + m_root + "'").c_str());
    }
    // Must name the same file that Open passes as "\\imdb.db", which is resolved below the data
    // root.
    std::string FilePath() const { return m_root + "/imdb.db"; }
    std::string ReadFileBytes() const {
        std::ifstream in(FilePath(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void WriteFileBytes(const std::string& bytes) const {
        // The temporary stream is destroyed at the end of the statement, so the bytes are written
        // out before the next open reads them.
        std::ofstream(FilePath(), std::ios::binary | std::ios::trunc) << bytes;
    }
    // Without a file name the region lives in paging memory, and nothing of it is kept after the
    // last close.
    int Open(uint32_t size, int32_t& error, bool withFile = true) {
        return OpenSharedMemory(m_shm, withFile ? u"\\imdb.db" : nullptr, size, error);
    }

    SharedMemory m_shm{};
    std::string m_root;
};

// A new header after the dictionary's record and its two node blocks were
// allocated from the empty heap.
void ExpectFreshHeader(const SharedMemory& shm, uint32_t size) {
    // Words 10 + 2i and 11 + 2i are the links of bin i, and an empty bin points to itself. The
    // value is 8 less than the byte offset of the pair, as links sit 8 bytes into a chunk: bin 1
    // is at byte 48 and holds 40. Word 10 serves as the block map instead.
    const struct {
        int word;
        uint32_t value;
    } words[] = {{kShHeapFloor, 1076},
                 {kShTrimThreshold, 0x100000},
                 {kShHeapStart, 1076},
                 {8, 0},
                 {kShBinBlockMap, 0},
                 {11, 32},
                 {12, 40},
                 {13, 40},
                 {14, 48},
                 {15, 48},
                 {264, 32 + 8 * 127},
                 {265, 32 + 8 * 127},
                 {kShDictionary, 1088},
                 {kShOpenCount, 1},
                 {kShRegionSize, size}};
    for (const auto& w : words) EXPECT_EQ(SharedWord(shm, w.word), w.value) << "word " << w.word;
    uint32_t end = SharedWord(shm, kShHeapEnd);
    EXPECT_EQ(end % 4096, 0u);
    // The heap must at least hold the header and the two node blocks: 1076 + 65536 + 49152 =
    // 115764 bytes.
    EXPECT_GT(end, 1076u + 65536 + 49152);
    EXPECT_EQ(SharedWord(shm, kShObtained), end - 1076);
    EXPECT_EQ(SharedWord(shm, kShTotalPeak), end - 1076);
    EXPECT_EQ(shm.dictionary, static_cast<char*>(shm.view) + 1088);
    // The top ends at the heap end.
    uint32_t top = SharedWord(shm, kShTop);
    // The size is the second word of the top chunk. Its lowest bit is a flag and has to be masked
    // off before adding.
    uint32_t topSize = *reinterpret_cast<const uint32_t*>(static_cast<const char*>(shm.view) + top + 4) & ~1u;
    EXPECT_EQ(top + topSize, end);
}

TEST_F(ImdbSharedMemory, NewRegionInPagingMemory) {
    int32_t error = 0;
    ASSERT_EQ(Open(1 << 20, error, false), 1);
    ASSERT_NE(m_shm.view, nullptr);
    EXPECT_EQ(SharedBase(), reinterpret_cast<uintptr_t>(m_shm.view));
    EXPECT_EQ(m_shm.file, nullptr);
    ExpectFreshHeader(m_shm, 1 << 20);
    // Opening through a handle that is already open fails, and the first region stays usable until
    // its own close.
    EXPECT_EQ(Open(1 << 20, error, false), 0);
    EXPECT_EQ(error, kErrDatabaseAlreadyOpen);
    CloseSharedMemory(m_shm);
    EXPECT_EQ(m_shm.view, nullptr);
    EXPECT_EQ(SharedBase(), 0u);
}

TEST_F(ImdbSharedMemory, NewFileIsCutToTheHeapEndAtClose) {
    int32_t error = 0;
    ASSERT_EQ(Open(1 << 20, error), 1);
    ExpectFreshHeader(m_shm, 1 << 20);
    EXPECT_EQ(ReadFileBytes().size(), 1u << 20);
    // Taken before the heap grows, so this is the end expected afterwards and the size expected of
    // the closed file.
    const uint32_t end = SharedWord(m_shm, kShHeapEnd) + 4000;
    ASSERT_NE(SharedMoreCore(m_shm, 4000), kSharedMoreCoreFailure);
    // Marks the last four bytes of the heap, so a cut that is even one byte short would show.
    std::memcpy(static_cast<char*>(m_shm.view) + end - 4, "kept", 4);
    CloseSharedMemory(m_shm);
    std::string bytes = ReadFileBytes();
    ASSERT_EQ(bytes.size(), end);
    EXPECT_EQ(bytes.substr(end - 4, 4), "kept");

    // Smaller request: the stored size stays; larger: it grows.
    ASSERT_EQ(Open(1 << 16, error), 1);
    EXPECT_EQ(SharedWord(m_shm, kShRegionSize), 1u << 20);
    EXPECT_EQ(SharedWord(m_shm, kShHeapEnd), end);
    EXPECT_EQ(std::string(static_cast<char*>(m_shm.view) + end - 4, 4), "kept");
    CloseSharedMemory(m_shm);
    ASSERT_EQ(Open(1 << 21, error), 1);
    EXPECT_EQ(SharedWord(m_shm, kShRegionSize), 1u << 21);
    // The file is already extended to the full 2 MB while the region is open; the cut happens at
    // close.
    EXPECT_EQ(ReadFileBytes().size(), 1u << 21);
    EXPECT_EQ(SharedWord(m_shm, kShOpenCount), 1u);
}

TEST_F(ImdbSharedMemory, FileLeftOpenIsRefusedOnce) {
    int32_t error = 0;
    ASSERT_EQ(Open(1 << 20, error), 1);
    const uint32_t end = SharedWord(m_shm, kShHeapEnd);
    CloseSharedMemory(m_shm);
    std::string bytes = ReadFileBytes();
    // The header is an array of 32-bit words, so the word's number times 4 gives its first byte,
    // the lowest one on a little-endian machine.
    bytes[kShOpenCount * 4] = 1;  // as a process that ended without Close leaves it
    WriteFileBytes(bytes);
    EXPECT_EQ(Open(1 << 20, error), 0);
    EXPECT_EQ(error, kErrDatabaseNotClosed);
    EXPECT_EQ(m_shm.view, nullptr);
    EXPECT_EQ(ReadFileBytes().size(), end);
    // The refusal itself cleared the mark in the file, so the second attempt succeeds and starts
    // again with a count of 1.
    ASSERT_EQ(Open(1 << 20, error), 1);
    EXPECT_EQ(SharedWord(m_shm, kShOpenCount), 1u);
}

TEST_F(ImdbSharedMemory, DamagedHeadersAreRefusedAndLeftAlone) {
    int32_t error = 0;
    ASSERT_EQ(Open(1 << 20, error), 1);
    ASSERT_NE(SharedMoreCore(m_shm, 1000), kSharedMoreCoreFailure);
    CloseSharedMemory(m_shm);
    const std::string good = ReadFileBytes();
    ASSERT_GT(good.size(), 1076u + 65536);
    // Copies the good file and replaces one header word, so a refusal can come from that word
    // alone.
    auto with = [&](int word, uint32_t value) {
        std::string b = good;
        std::memcpy(&b[size_t(word) * 4], &value, 4);
        return b;
    };
    // The values are picked to fail one check at a time. A heap end of file size + 8 still lies
    // inside the region, and a top of 0x7FFFFFF8 is aligned but far outside the heap.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"region smaller than the header", with(kShRegionSize, 100)},
        {"heap end past the region", with(kShHeapEnd, (1 << 20) + 8)},
        {"heap end past the file", with(kShHeapEnd, uint32_t(good.size()) + 8)},
        {"heap end below the header", with(kShHeapEnd, 12)},
        {"floor moved", with(kShHeapFloor, 2000)},
        {"top outside the heap", with(kShTop, 0x7FFFFFF8)},
        {"top not aligned", with(kShTop, 1077)},
        {"top inside the header", with(kShTop, 36)},
        {"dictionary outside the heap", with(kShDictionary, 0x10000000)},
        {"dictionary inside the header", with(kShDictionary, 4)},
    };
    for (const auto& c : cases) {
        WriteFileBytes(c.bytes);
        // Cleared so that the code left by the previous case cannot make this one pass.
        error = 0;
        EXPECT_EQ(Open(1 << 20, error), 0) << c.what;
        EXPECT_EQ(error, kErrReadDatabaseFile) << c.what;
        EXPECT_EQ(m_shm.view, nullptr) << c.what;
        // A refused file must keep its bytes and its length, so nothing may be repaired or
        // extended before the checks are done.
        EXPECT_EQ(ReadFileBytes(), c.bytes) << c.what;
    }
    // A file shorter than a header is taken as new.
    WriteFileBytes("short");
    ASSERT_EQ(Open(1 << 20, error), 1);
    ExpectFreshHeader(m_shm, 1 << 20);
}

TEST_F(ImdbSharedMemory, HeapEndGrowsWithinTheRegion) {
    int32_t error = 0;
    const int32_t size = 1 << 20;
    ASSERT_EQ(Open(size, error, false), 1);
    uintptr_t base = SharedBase();
    const int32_t e = int32_t(SharedWord(m_shm, kShHeapEnd));
    // A step of 0 asks for the current end without moving it. Growing returns the old end, which
    // is where the new space starts.
    EXPECT_EQ(SharedMoreCore(m_shm, 0), base + e);
    EXPECT_EQ(SharedMoreCore(m_shm, 8192), base + e);
    EXPECT_EQ(SharedMoreCore(m_shm, 0), base + e + 8192);
    // Past the region size: refused, nothing moves.
    EXPECT_EQ(SharedMoreCore(m_shm, size - e - 8192 + 1), kSharedMoreCoreFailure);
    EXPECT_EQ(SharedWord(m_shm, kShHeapEnd), uint32_t(e + 8192));
    EXPECT_EQ(SharedMoreCore(m_shm, size - e - 8192), base + e + 8192);
    EXPECT_EQ(SharedWord(m_shm, kShHeapEnd), uint32_t(size));
    // Shrinking: back to any end at or above the floor, never below it.
    EXPECT_EQ(SharedMoreCore(m_shm, -4096), base + size - 4096);
    // From size - 4096 this would lead to -4096. The call reports failure, yet the end still moves
    // down to the floor at 1076.
    EXPECT_EQ(SharedMoreCore(m_shm, -size), kSharedMoreCoreFailure);
    EXPECT_EQ(SharedWord(m_shm, kShHeapEnd), 1076u);
    // 1076 + INT32_MAX does not fit a signed 32-bit number, so the limit check must not be fooled
    // by a wrapped sum.
    EXPECT_EQ(SharedMoreCore(m_shm, INT32_MAX), kSharedMoreCoreFailure);
    CloseSharedMemory(m_shm);
    // After the close there is no heap end to report, so even a step of 0 fails.
    EXPECT_EQ(SharedMoreCore(m_shm, 0), kSharedMoreCoreFailure);
}

TEST_F(ImdbSharedMemory, RegionTooSmallForTheDictionary) {
    int32_t error = 0;
    // 64 KB cannot hold the header and the dictionary's node blocks of 65536 and 49152 bytes, so
    // the open fails as a whole and leaves no view behind.
    EXPECT_EQ(Open(1 << 16, error, false), 0);
    EXPECT_EQ(error, kErrOutOfSharedMemory);
    EXPECT_EQ(m_shm.view, nullptr);
}

TEST_F(ImdbSharedMemory, SharedWithAnotherProcess) {
    int32_t error = 0;
    ASSERT_EQ(Open(1 << 20, error, false), 1);
    char* base = static_cast<char*>(m_shm.view);
    // Written before the child starts, because the child checks it right after attaching.
    std::strcpy(base + 5000, "parent");
    std::string name = plat::ToUtf8(UniqueName(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    EXPECT_EQ(SpawnAndWait(name), 0);
    EXPECT_STREQ(base + 6000, "child");
    // The child's close took back its share of the count, leaving the parent as the sole user.
    EXPECT_EQ(SharedWord(m_shm, kShOpenCount), 1u);
}

TEST_F(ImdbSharedMemory, FileRegionSharedWithAnotherHandle) {
    // A second opener in the same process finds the named mapping and
    // attaches without checking the header or the open count.
    int32_t error = 0;
    ASSERT_EQ(Open(1 << 20, error), 1);
    SharedMemory second{};
    ASSERT_EQ(OpenSharedMemory(second, u"\\imdb.db", 1 << 20, error), 1);
    EXPECT_EQ(SharedWord(second, kShOpenCount), 2u);
    // Lowers the count from 2 to 1. The cut to the heap end is left to the last close, as m_shm
    // still maps the whole file.
    CloseSharedMemory(second);
    EXPECT_EQ(SharedWord(m_shm, kShOpenCount), 1u);
    EXPECT_EQ(ReadFileBytes().size(), 1u << 20);  // not the last user: not cut
}

}  // namespace
