// RCImage: the one process-wide cache of decoded pictures, keyed by image
// name and drawn size, shared by screens, drawing objects and buttons.
// Pictures nobody holds stay in memory up to a byte budget and are evicted
// least recently acquired first.
#pragma once

#include "platform/win32/Types.h"
#include "platform/gdi/GdiTypes.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace RCImage {

// A 32-bit DIB section (bottom-up rows, B G R A) selected into a memory DC.
class MemoryBitmap {
public:
    MemoryBitmap(int width, int height);
    ~MemoryBitmap();
    MemoryBitmap(const MemoryBitmap&) = delete;
    MemoryBitmap& operator=(const MemoryBitmap&) = delete;

    bool IsValid() const { return Bitmap != nullptr; }
    // Row y (0 = top) of the pixels.
    uint32_t* Row(int y);

    bool OwnsBitmap = true;
    HDC DC = nullptr;
    HBITMAP Bitmap = nullptr;
    HGDIOBJ OldBitmap = nullptr;
    int Width = 0;
    int Height = 0;
    void* Bits = nullptr;
};

struct CachedImage {
    int Width = 0;
    int Height = 0;
    BYTE Alpha = 0;  // pixels carry premultiplied alpha
    std::u16string Name;
    std::unique_ptr<MemoryBitmap> Bitmap;
};

struct ImageKey {
    std::u16string Name;
    uint32_t Width = 0;
    uint32_t Height = 0;
    bool operator<(const ImageKey& other) const;
};

struct CacheRecord;
class DiskCache;
class CDiskCacheThread;

// A counted handle to one cached picture. Copies add a reference; the
// destructor drops it.
class ImageHandle {
public:
    ImageHandle() = default;
    ImageHandle(const ImageHandle& other);
    ImageHandle& operator=(const ImageHandle& other);
    ~ImageHandle();

    // Binds to the native picture and returns its size (0 x 0 when missing).
    // Bound to the same name already: the bound record's size.
    SIZE Open(const std::u16string& name);
    // Holds the picture at the given size; -1 in either value = native.
    void Bind(const std::u16string& name, int width, int height);
    // Paints the picture at (x, y), scaled to width x height (at least 1 x 1).
    void Draw(const std::u16string& name, HDC dc, int x, int y, int width, int height,
              COLORREF transparent = 0xFFFFFFFF);
    void Release();

    bool IsBound() const { return Record != nullptr; }
    // The held record's size and reference count (tests, diagnostics).
    SIZE BoundSize() const;
    uint32_t RefCount() const;
    const CachedImage* Image() const;

private:
    CacheRecord* Record = nullptr;
};

class ImageCache {
public:
    ImageCache();
    ~ImageCache();

    std::recursive_mutex& Lock() { return Mutex; }
    void AddFolder(const std::u16string& folder);
    void ClearFolders();
    void AddImageNameMapping(const std::u16string& name, const std::u16string& path);
    void SetMemoryLimit(uint64_t bytes);
    uint64_t GetMemoryLimit() const { return MemoryLimit; }
    uint64_t GetIdleBytes() const { return IdleBytes; }
    size_t GetRecordCount() const { return Records.size(); }
    // Drops every idle record (a project closes; tests).
    void Purge();

    CacheRecord* Acquire(const std::u16string& name, int width, int height);
    void Release(CacheRecord* record);

    // ---- The disk cache. The project's settings configure it ("DiskCacheSize";
    // 0 disables it) before it is first asked for; a process that never does
    // (tools, tests) gets one that keeps native sizes only.
    void ConfigureDiskCache(uint64_t budget, const std::u16string& folder = std::u16string());
    // Made on the first call; an enabled one starts its worker thread.
    DiskCache* GetDiskCache();
    // Asks the worker to stop and waits for its end (process exit).
    void StopDiskCache();

private:
    friend class DiskCache;
    std::unique_ptr<CachedImage> LoadOriginal(const std::u16string& name);
    std::unique_ptr<CachedImage> LoadSized(const std::u16string& name, int width, int height);
    void EvictIdle();

    std::recursive_mutex Mutex;
    std::set<std::u16string> Folders;
    std::map<std::u16string, std::u16string> NameMap;
    bool DiskCacheEnabled = true;
    bool DiskCacheConfigured = false;
    uint64_t DiskCacheBudget = 0x6400000;
    std::u16string DiskCacheFolder;
    std::unique_ptr<DiskCache> Disk;
    CDiskCacheThread* DiskWorker = nullptr;
    uint64_t MemoryLimit = 0x1400000;
    uint64_t IdleBytes = 0;
    std::map<ImageKey, CacheRecord*> Records;
    std::list<CacheRecord*> Recency;  // most recently acquired first
};

struct CacheRecord {
    std::map<ImageKey, CacheRecord*>::iterator Position;
    std::list<CacheRecord*>::iterator RecencyPosition;
    uint32_t RefCount = 0;
    std::unique_ptr<CachedImage> Image;
};

ImageCache& GetImageCache();
void AddImageNameMapping(const std::u16string& name, const std::u16string& path);
// Decodes one picture file; null when missing or not decodable.
std::unique_ptr<CachedImage> LoadImageFile(const std::u16string& path);
void BlitImage(HDC target, HDC source, bool alpha, int x, int y, int width, int height, COLORREF transparent);

}  // namespace RCImage
