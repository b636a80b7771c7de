// The picture cache's disk level: scaled pictures stored LZO-compressed and
// read back by python-lzo, the index carried over a restart, an index that
// points elsewhere or is inconsistent, the budget, and the operator's report
// of a picture without pixels, shown only once the cache's lock is free.
#include "platform/platform.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/drawing/rcimage/DiskCache.h"
#include "runtime/drawing/rcimage/RCImage.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/FileText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds an uncompressed 24-bit BMP in memory: a 54-byte header, then rows of blue, green and red
// bytes. For 8 x 6 the stride is 24 and the size 54 + 24 * 6 = 198. The height is written as a
// positive number, so by the BMP format row y = 0 is the bottom one.
std::string Bmp24(int w, int h) {
    // BMP rows are padded to a multiple of four bytes: w = 5 needs 15 bytes and gets 16, w = 8
    // needs 24 and gets no padding.
    const int stride = (w * 3 + 3) & ~3;
    const uint32_t size = 54 + static_cast<uint32_t>(stride * h);
    std::string b(size, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        // Writes the low byte first, as the format demands, whatever the byte order of the host.
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    // One plane, 24 bits a pixel. The header fields not set here keep the zeros the string was
    // filled with, among them the compression field, where zero means plain pixels.
    b[26] = 1, b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t o = 54 + static_cast<size_t>(y * stride + x * 3);
            // With 8 x 6 the largest products are 210 and 200, so no byte wraps and every pixel
            // has a colour of its own; a flipped or shifted picture would not compare equal.
            b[o] = static_cast<char>(x * 30), b[o + 1] = static_cast<char>(y * 40), b[o + 2] = static_cast<char>(200);
        }
    return b;
}

using testutil::ReadFile;

// Gives a test its own data root holding one 8 x 6 picture. Declare the fixture before any cache
// made from it, so that the cache is destroyed while its folder still exists.
struct DiskFixture {
    DiskFixture() : root("diskcache") {
        fs::create_directories(root.Path() + "/pictures");
        std::ofstream(root.Path() + "/pictures/tank.bmp", std::ios::binary) << Bmp24(8, 6);
    }
    // The host path of the folder the index calls \MMCMemory\BitmapCache. The fixture does not
    // create it, so a test that wants files there before the cache starts makes it first.
    std::string Folder() const { return root.Path() + "/MMCMemory/BitmapCache"; }
    // Reads the file anew on each call, which lets a test poll it while the cache is still
    // writing.
    std::string Index() const { return ReadFile(Folder() + "/bitmapIndex"); }
    // A cache as the project configures it, with the pictures folder.
    std::unique_ptr<RCImage::ImageCache> Cache(uint64_t budget = RCImage::DiskCache::kDefaultBudget) {
        auto cache = std::make_unique<RCImage::ImageCache>();
        cache->ConfigureDiskCache(budget);
        cache->AddFolder(u"\\pictures\\");
        // A short interval between passes lets a picture be stored well before the waits in the
        // tests run out.
        cache->GetDiskCache()->SetPassInterval(20);
        return cache;
    }
    testutil::ScopedDataRoot root;
};

TEST(ImageDiskCache, AScaledPictureIsStoredReadBackByLzoAndSurvivesARestart) {
    DiskFixture f;
    std::vector<uint32_t> scaled;
    {
        auto cache = f.Cache();
        // A size of -1 x -1 asks for the picture as it is, 8 x 6. This record is held along with
        // the scaled one, so the index check can show that only the scaled one gets a file.
        RCImage::CacheRecord* native = cache->Acquire(u"tank.bmp", -1, -1);
        RCImage::CacheRecord* record = cache->Acquire(u"tank.bmp", 20, 10);
        ASSERT_TRUE(record->Image->Bitmap && record->Image->Bitmap->IsValid());
        const auto* px = static_cast<const uint32_t*>(record->Image->Bitmap->Bits);
        // 20 x 10 pixels of four bytes each: 200 values, 800 bytes. They are copied because the
        // record and its cache are gone by the time of the later comparisons.
        scaled.assign(px, px + 200);
        // Storing happens in the background after Acquire has returned, so the test waits for the
        // entry to appear in the index.
        ASSERT_TRUE(
            testutil::WaitUntil([&] { return f.Index().find("tank.bmp\n20\n10\n") != std::string::npos; }, 5000))
            << f.Index();
        // The index starts with a count of native sizes (name, 8, 6), then a count of stored
        // pictures (name, 20, 10, path and, further on, the file's size). The 1 in the last line
        // but one is what GetNextFileNumber returns after the restart.
        EXPECT_EQ(f.Index(), "1\ntank.bmp\n8\n6\n1\ntank.bmp\n20\n10\n\\MMCMemory\\BitmapCache\\0\n0\n" +
                                 std::to_string(fs::file_size(f.Folder() + "/0")) + "\n0\n1\n0\n")
            << "the native picture is never stored";
        cache->Release(record);
        cache->Release(native);
    }
    // An independent decoder checks the file format. Without python3, its lzo module or the
    // SHMI_TEST_DATA variable this block is skipped and the rest of the test still runs.
    if (std::system("/usr/bin/python3 -c 'import lzo' >/dev/null 2>&1") == 0 && std::getenv("SHMI_TEST_DATA")) {
        const std::string out = f.root.Path() + "/pixels.raw";
        const std::string cmd = std::string("/usr/bin/python3 ") + std::getenv("SHMI_TEST_DATA") +
                                "/screens/read_lzo.py " + f.Folder() + "/0 800 " + out;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::string bytes = ReadFile(out);
        ASSERT_EQ(bytes.size(), 800u);
        EXPECT_EQ(std::memcmp(bytes.data(), scaled.data(), 800), 0) << "the pixels as they lie in memory";
    }

    // After a restart the scaled picture comes from the disk, even without
    // its image file, and new files continue the numbering.
    fs::remove(f.root.Path() + "/pictures/tank.bmp");
    auto cache = f.Cache();
    // The first session used file number 0, so the next one is 1; starting at 0 again would
    // overwrite the stored picture.
    EXPECT_EQ(cache->GetDiskCache()->GetNextFileNumber(), 1u);
    EXPECT_EQ(cache->GetDiskCache()->GetUsedBytes(), fs::file_size(f.Folder() + "/0"));
    SIZE native{};
    EXPECT_TRUE(cache->GetDiskCache()->FindNativeSize(u"tank.bmp", native));
    EXPECT_EQ(native.cx, 8) << "the native size is known without decoding";
    RCImage::CacheRecord* again = cache->Acquire(u"tank.bmp", 20, 10);
    ASSERT_TRUE(again->Image->Bitmap && again->Image->Bitmap->IsValid());
    // The source picture has been removed, so pixels equal to those of the first session can only
    // come from the stored file.
    EXPECT_EQ(std::memcmp(again->Image->Bitmap->Bits, scaled.data(), 800), 0);
    cache->Release(again);
}

TEST(ImageDiskCache, AnIndexThatIsInconsistentOrPointsElsewhereEmptiesTheCache) {
    struct Case {
        const char* what;
        std::string index;
        bool valid;
        bool keepsSeven = true;  // "7" stays unless a damaged index names it
    };
    const std::string own = "\\MMCMemory\\BitmapCache\\7";
    const std::string link = "\\MMCMemory\\BitmapCache\\6";
    // File 7 holds five bytes, so the valid index records 5 and gives 8 as the next number. The
    // oversized entry records 16 for the same file; as it properly names 7 inside the folder, the
    // reset deletes 7, hence the last false.
    const Case cases[] = {
        {"valid", "1\na.bmp\n8\n6\n1\na.bmp\n20\n10\n" + own + "\n0\n5\n0\n8\n3\n", true},
        {"native width 5000", "1\na.bmp\n5000\n6\n0\n0\n0\n", false},
        {"a stored file outside the folder", "0\n1\na.bmp\n20\n10\n\\secret\\keep.txt\n0\n5\n0\n8\n3\n", false},
        {"a path that climbs out",
         "0\n1\na.bmp\n20\n10\n\\MMCMemory\\BitmapCache\\..\\..\\secret\\keep.txt\n0\n5\n0\n8\n3\n", false},
        {"a missing file", "0\n1\na.bmp\n20\n10\n\\MMCMemory\\BitmapCache\\9\n0\n5\n0\n8\n3\n", false},
        {"a recorded size too large", "0\n1\na.bmp\n2\n1\n" + own + "\n0\n16\n0\n8\n3\n", false, false},
        {"a stored file that is a link out", "0\n1\na.bmp\n20\n10\n" + link + "\n0\n5\n0\n8\n3\n", false},
        {"cut short", "1\na.bmp\n8\n", false},
        {"not numbers", "x\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new data root for each case, so that files deleted by one reset cannot affect the
        // next.
        DiskFixture f;
        fs::create_directories(f.Folder());
        fs::create_directories(f.root.Path() + "/secret");
        std::ofstream(f.root.Path() + "/secret/keep.txt") << "mine";
        std::ofstream(f.Folder() + "/7") << "12345";
        std::ofstream(f.Folder() + "/8") << "not named";
        std::ofstream(f.Folder() + "/notes.txt") << "the folder's own";
        // The index entry for 6 looks like a path inside the folder, but the link leads to the
        // secret file; judging the text of the path alone would accept it.
        fs::create_symlink(f.root.Path() + "/secret/keep.txt", f.Folder() + "/6");
        std::ofstream(f.Folder() + "/bitmapIndex", std::ios::binary) << c.index;
        fs::create_directories(f.Folder() + "/sub");
        auto cache = f.Cache();
        RCImage::DiskCache* disk = cache->GetDiskCache();
        // The index has been read by the time Cache() returns, so these checks need no wait. One
        // bad entry discards the whole index: no pictures, numbering from 0, no bytes in use.
        EXPECT_EQ(disk->GetStoredImages().size(), c.valid ? 1u : 0u);
        EXPECT_EQ(disk->GetNextFileNumber(), c.valid ? 8u : 0u);
        EXPECT_EQ(disk->GetUsedBytes(), c.valid ? 5u : 0u);
        EXPECT_EQ(fs::exists(f.Folder() + "/7"), c.keepsSeven) << "a reset deletes the files its index names, no more";
        EXPECT_TRUE(fs::exists(f.Folder() + "/8"));
        EXPECT_TRUE(fs::exists(f.Folder() + "/notes.txt"));
        EXPECT_TRUE(fs::is_directory(f.Folder() + "/sub")) << "subfolders stay";
        EXPECT_EQ(ReadFile(f.root.Path() + "/secret/keep.txt"), "mine") << "nothing outside the folder is touched";
    }
}

TEST(ImageDiskCache, DisabledOrConfiguredNowhereKeepsNativeSizesOnly) {
    DiskFixture f;
    // Both ways of having no disk level: a budget of zero, and ConfigureDiskCache never called.
    for (bool configured : {true, false}) {
        auto cache = std::make_unique<RCImage::ImageCache>();
        if (configured) cache->ConfigureDiskCache(0);
        cache->AddFolder(u"\\pictures\\");
        RCImage::DiskCache* disk = cache->GetDiskCache();
        EXPECT_FALSE(disk->IsEnabled());
        cache->Release(cache->Acquire(u"tank.bmp", -1, -1));
        SIZE native{};
        EXPECT_TRUE(disk->FindNativeSize(u"tank.bmp", native));
        EXPECT_EQ(native.cx, 8);
        CString report;
        cache->Release(cache->Acquire(u"tank.bmp", 20, 10));
        // A scaled picture has just been loaded, yet the direct call finds nothing to store.
        EXPECT_FALSE(disk->StoreNextImage(report));
    }
    EXPECT_FALSE(fs::exists(f.root.Path() + "/MMCMemory")) << "no folder is made";
}

TEST(ImageDiskCache, APictureBeyondTheBudgetIsNotPickedAgain) {
    DiskFixture f;
    auto cache = std::make_unique<RCImage::ImageCache>();
    cache->ConfigureDiskCache(100);  // bytes: no 20 x 10 picture fits
    cache->AddFolder(u"\\pictures\\");
    RCImage::DiskCache* disk = cache->GetDiskCache();
    disk->RequestStop();  // steps driven here, not by the worker
    // From here on no worker can pick the picture first, so the results of the two direct calls
    // below are predictable.
    cache->StopDiskCache();
    RCImage::CacheRecord* record = cache->Acquire(u"tank.bmp", 20, 10);
    // The mutex is recursive, so code called on this thread, such as Release below, may lock it
    // again. Being declared after the cache, the guard lets go before the cache and its mutex are
    // destroyed.
    std::lock_guard<std::recursive_mutex> lock(cache->Lock());
    CString report;
    EXPECT_TRUE(disk->StoreNextImage(report)) << "picked once";
    EXPECT_FALSE(disk->StoreNextImage(report)) << "then left alone: the worker sleeps instead of spinning";
    EXPECT_TRUE(disk->GetStoredImages().empty());
    EXPECT_EQ(disk->GetUsedBytes(), 0u);
    cache->Release(record);
}

// Answers every box, noting whether the cache's lock was free meanwhile.
class LockProbeBox : public IMessageBox {
public:
    explicit LockProbeBox(RCImage::ImageCache& cache) : m_cache(cache) {}
    int Show(const CString& text, UINT type, UINT) override {
        std::string t = text.ToUtf8();
        // The probe needs a thread of its own: the mutex is recursive, so try_lock on the calling
        // thread would succeed even while that thread held the lock.
        const bool free = std::async(std::launch::async, [this] {
                              if (!m_cache.Lock().try_lock()) return false;
                              m_cache.Lock().unlock();
                              return true;
                          }).get();
        lockFreeWhileShown = free;
        shownText = t;
        shownType = type;
        // Counted last: the test waits for this atomic to leave zero and then reads the plain text
        // and type, which must be complete by then.
        ++shown;
        return IDOK;
    }
    RCImage::ImageCache& m_cache;
    std::atomic<int> shown{0};
    std::atomic<bool> lockFreeWhileShown{false};
    std::string shownText;
    UINT shownType = 0;
};

TEST(ImageDiskCache, APictureWithoutPixelsIsReportedOnceWithTheLockFree) {
    DiskFixture f;
    auto cache = std::make_unique<RCImage::ImageCache>();
    LockProbeBox box(*cache);
    IMessageBox* previous = GetInstalledMessageBox();
    InstallMessageBox(&box);
    // 4 GiB, far more than the 324,000,000 bytes of a 9000 x 9000 picture at four bytes a pixel,
    // so the budget is not what keeps it from being stored.
    cache->ConfigureDiskCache(uint64_t(1) << 32);
    cache->AddFolder(u"\\pictures\\");
    cache->GetDiskCache()->SetPassInterval(20);
    // A missing picture was reported by its load: it is not "too big".
    RCImage::CacheRecord* missing = cache->Acquire(u"missing.bmp", 30, 20);
    // A scaled copy beyond what a bitmap may hold has no pixels.
    RCImage::CacheRecord* record = cache->Acquire(u"tank.bmp", 9000, 9000);
    EXPECT_TRUE(testutil::WaitUntil([&] { return box.shown.load() > 0; }, 5000));
    EXPECT_TRUE(box.lockFreeWhileShown);
    // The message gives the native size, 8 x 6, and not the 9000 x 9000 that was asked for.
    EXPECT_EQ(box.shownText, "Image tank.bmp is too big. Size = 8 x 6 pixels");
    EXPECT_EQ(box.shownType, static_cast<UINT>(MB_ICONEXCLAMATION));
    cache->Release(record);
    cache->Release(missing);
    // Stopping first makes the count final, and no later pass can call the box, which is destroyed
    // before the cache.
    cache->StopDiskCache();
    EXPECT_EQ(box.shown.load(), 1) << "once for the key, never for the missing picture";
    EXPECT_EQ(f.Index().find("tank.bmp\n9000"), std::string::npos) << "an entry without a file is not listed";
    InstallMessageBox(previous);
}

}  // namespace
