// RCImage::DiskCache: the second level of the picture cache. It remembers
// the native size of every image name decoded, and keeps LZO-compressed
// copies of scaled pictures in a folder with an index file, so that after an
// eviction or a restart a scaled picture is read back instead of decoded and
// scaled again. It has no lock of its own: the image cache's lock guards it.
#pragma once

#include "platform/win32/Types.h"
#include "platform/gdi/GdiTypes.h"
#include "runtime/drawing/rcimage/RCImage.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace RCImage {

class IRunnable {
public:
    virtual ~IRunnable() = default;
    virtual void Run() = 0;
    virtual void RequestStop() = 0;
};

class DiskCache : public IRunnable {
public:
    static constexpr const char16_t* kFolder = u"\\MMCMemory\\BitmapCache\\";
    static constexpr const char16_t* kIndexName = u"bitmapIndex";
    static constexpr uint64_t kDefaultBudget = 0x6400000;

    struct StoredImage {
        std::u16string Path;
        BYTE Alpha = 0;
        uint32_t Size = 0;  // compressed bytes; 0: the pixels could not be had
        uint32_t UseStamp = 0;
    };

    // Enabled: the folder is made and the index read. Disabled: native sizes only.
    DiskCache(ImageCache& cache, bool enabled, uint64_t budget = kDefaultBudget,
              const std::u16string& folder = kFolder);
    ~DiskCache() override;
    DiskCache(const DiskCache&) = delete;
    DiskCache& operator=(const DiskCache&) = delete;

    // The worker's body: passes until a stop is requested.
    void Run() override;
    void RequestStop() override;

    bool IsEnabled() const { return !m_folder.empty(); }
    const std::u16string& GetFolder() const { return m_folder; }
    void SetPassInterval(DWORD ms) { m_passInterval = ms; }

    // ---- For the memory cache, under its lock.
    bool FindNativeSize(const std::u16string& name, SIZE& size) const;
    void SetNativeSize(const std::u16string& name, SIZE size);
    void ClearNativeSizes() { m_nativeSizes.clear(); }
    // The stored copy of the key with its use stamp refreshed, or null.
    const StoredImage* UseStoredImage(const ImageKey& key);
    // Decompresses a stored file into the bitmap's pixels (exactly w x h x 4 bytes).
    bool ReadImageFile(const std::u16string& path, int width, int height, MemoryBitmap& bitmap);
    // Drops the entry and deletes its file (a read failed).
    void ForgetStoredImage(const ImageKey& key);

    // ---- One worker step, under the lock: stores the first scaled picture
    // not stored yet. False when there was none. A report for the operator
    // (a picture whose pixels could not be had) is left in the text, to be
    // shown once the lock is given back.
    bool StoreNextImage(CString& report);
    bool SaveIndex();
    bool LoadIndex();

    uint64_t GetUsedBytes() const { return m_usedBytes; }
    uint32_t GetNextFileNumber() const { return m_nextFile; }
    const std::map<ImageKey, StoredImage>& GetStoredImages() const { return m_stored; }

private:
    struct IndexSnapshot;
    CacheRecord* PickImageToStore();
    void StoreImage(const ImageKey& key, const CachedImage& image, CString& report);
    uint32_t WriteImageFile(const std::u16string& path, const MemoryBitmap& bitmap);
    // Empties the maps and deletes the named files of the cache's own.
    void Reset(const std::vector<std::u16string>& named);
    bool IsOwnFile(const std::u16string& path) const;
    static bool WriteIndex(const std::u16string& path, const IndexSnapshot& snapshot);

    ImageCache& m_cache;
    std::map<std::u16string, SIZE> m_nativeSizes;
    uint64_t m_budget;
    DWORD m_passInterval = 500;
    uint64_t m_usedBytes = 0;
    uint32_t m_useCounter = 0;
    uint32_t m_nextFile = 0;
    std::atomic<bool> m_stopRequested{false};
    HANDLE m_wake = nullptr;
    // The compressor's scratch: never read before it is written, so left
    // uninitialised (a clearing pass over 448 KB at every start).
    std::unique_ptr<BYTE[]> m_workMemory;
    std::vector<BYTE> m_output, m_input;
    std::u16string m_folder;
    bool m_indexDirty = false;
    std::map<ImageKey, StoredImage> m_stored;
    // Pictures that did not fit in the budget: not picked again this run.
    std::set<ImageKey> m_skipped;
};

}  // namespace RCImage
