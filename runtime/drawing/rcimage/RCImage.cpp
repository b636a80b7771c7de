// The picture cache: memory bitmaps, pictures loaded and scaled from the
// image folders, the byte budget with least-recently-acquired eviction, and
// the handles that hold a cached picture.
#include "platform/platform.h"

#include "runtime/drawing/rcimage/RCImage.h"

#include "platform/win32/Thread.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/drawing/rcimage/DiskCache.h"

#include "platform/gdi/gdi.h"
#include "platform/image/Image.h"
#include "platform/win32/PathMap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/GlobalDrawing.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace RCImage {

// ---- MemoryBitmap ------------------------------------------------------------

MemoryBitmap::MemoryBitmap(int width, int height) : Width(width), Height(height) {
    // Width or height of zero or less stops here, before any GDI object is made. Such a bitmap
    // keeps its size but has no pixels, so callers test IsValid before they touch Bits.
    if (width <= 0 || height <= 0) return;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    // A positive height makes the section bottom-up: the first row in memory is the lowest one of
    // the picture. Row and the GetDIBits call in the loader both depend on this.
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    Bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &Bits, nullptr, 0);
    if (!Bitmap) {
        Bits = nullptr;
        return;
    }
    DC = CreateCompatibleDC(nullptr);
    OldBitmap = SelectObject(DC, Bitmap);
}

MemoryBitmap::~MemoryBitmap() {
    if (DC) {
        // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
        // in first, then the DC is deleted, then the bitmap. With OwnsBitmap false the bitmap is
        // left for its other holder.
        SelectObject(DC, OldBitmap);
        DeleteDC(DC);
    }
    if (OwnsBitmap && Bitmap) DeleteObject(Bitmap);
}

// Takes y counted from the top and turns it into the bottom-up position: with Height 4, y 0 gives
// row 3 in memory and y 3 gives row 0. There is no range check, so y must lie in 0 to Height - 1.
uint32_t* MemoryBitmap::Row(int y) {
    return static_cast<uint32_t*>(Bits) + static_cast<size_t>(Height - 1 - y) * static_cast<size_t>(Width);
}

// ---- keys ----------------------------------------------------------------------

bool ImageKey::operator<(const ImageKey& other) const {
    // Orders by name, then width, then height, so all sizes of one picture are neighbours in a
    // map. Every field must take part, otherwise two sizes of a picture would count as the same
    // key.
    if (Name != other.Name) return Name < other.Name;
    if (Width != other.Width) return Width < other.Width;
    return Height < other.Height;
}

// ---- file loading --------------------------------------------------------------

// Whether the path names something at all; a folder, FIFO or device in the
// place of a picture is there but refused with its cause.
static bool FileExists(const std::u16string& path, std::string* cause) {
    std::string host;
    struct stat st {};
    // A missing path leaves the cause untouched. That empty cause is how LoadOriginal tells "not
    // there" from "there but unusable", and it decides which wording the log gets.
    if (!plat::MapPath(path, &host) || stat(host.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        if (cause) *cause = "not a regular file";
        return false;
    }
    return true;
}

// LoadImageFile with the cause of a failure: set when the file is there but
// cannot be used, left empty when it is missing.
static std::unique_ptr<CachedImage> LoadImageFileWithCause(const std::u16string& path, std::string* cause) {
    if (cause) cause->clear();
    if (!FileExists(path, cause)) return nullptr;
    plat::ImageLoadOptions options;
    plat::ImageInfo info;
    std::string error;
    HBITMAP decoded = plat::LoadImageFile(path, options, &info, &error);
    if (!decoded) {
        // The decoder's text starts with the path, which the caller names.
        const std::string prefix = plat::ToUtf8(path) + ": ";
        if (error.compare(0, prefix.size(), prefix) == 0) error.erase(0, prefix.size());
        if (cause) *cause = error.empty() ? "not a picture" : error;
        return nullptr;
    }
    auto image = std::make_unique<CachedImage>();
    image->Width = info.width;
    image->Height = info.height;
    image->Alpha = info.hasAlpha ? 1 : 0;
    image->Bitmap = std::make_unique<MemoryBitmap>(info.width, info.height);
    // The size is filled in even when the memory bitmap could not be made, so a non-null result
    // does not promise pixels. GetDIBits converts whatever format the decoder gave into the 32-bit
    // layout the rest of the cache works on.
    if (image->Bitmap->IsValid()) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = info.width;
        bi.bmiHeader.biHeight = info.height;  // bottom-up, as the memory bitmap
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        GetDIBits(nullptr, decoded, 0, static_cast<UINT>(info.height), image->Bitmap->Bits, &bi, DIB_RGB_COLORS);
    }
    DeleteObject(decoded);
    return image;
}

std::unique_ptr<CachedImage> LoadImageFile(const std::u16string& path) { return LoadImageFileWithCause(path, nullptr); }

// The names whose failed load was logged, per cache: a screen repaints its
// pictures many times, and a name is told once per project.
namespace {
std::mutex g_reportedLock;
std::map<const ImageCache*, std::set<std::u16string>>& ReportedNames() {
    // Allocated once and never freed, so the map still exists when a static ImageCache is
    // destroyed at exit and its destructor calls ForgetReports.
    static auto* names = new std::map<const ImageCache*, std::set<std::u16string>>;
    return *names;
}
bool FirstReport(const ImageCache* cache, const std::u16string& name) {
    std::lock_guard<std::mutex> lock(g_reportedLock);
    // insert reports true only when the name was new for this cache, so testing and marking are
    // one step under the lock.
    return ReportedNames()[cache].insert(name).second;
}
void ForgetReports(const ImageCache* cache) {
    std::lock_guard<std::mutex> lock(g_reportedLock);
    ReportedNames().erase(cache);
}
void ReportUnreadable(const std::set<std::u16string>& folders, const std::u16string& name, const std::u16string& path,
                      const std::string& cause);
}  // namespace

static std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
    // A name that starts with a slash or has a drive letter is used as it stands and the folder is
    // ignored. Otherwise they are joined with one separator: "D:\Pics" and "a.bmp" give
    // "D:\Pics\a.bmp", and a folder that already ends in a slash gets no second one.
    if (!name.empty() && (name[0] == u'\\' || name[0] == u'/')) return name;
    if (name.size() > 1 && name[1] == u':') return name;
    std::u16string path = folder;
    if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
    return path + name;
}

// ---- the cache -------------------------------------------------------------------

ImageCache::ImageCache() = default;

ImageCache::~ImageCache() {
    ForgetReports(this);
    // The worker runs inside the DiskCache object and reads this cache, so it has to be finished
    // before Disk is released and before the records are deleted.
    StopDiskCache();
    Disk.reset();
    for (auto& entry : Records) delete entry.second;
}

// The disk cache's worker: its pass loop in place of a message loop.
class CDiskCacheThread : public CSafeWinThreadPointer {
public:
    // Auto-delete is off because StopDiskCache still needs the object after the thread has ended:
    // it waits on m_hThread and then deletes the object itself.
    explicit CDiskCacheThread(IRunnable* job) : m_job(job) { m_bAutoDelete = FALSE; }
    BOOL InitInstance() override {
        plat::SetThreadName("shmi-imgdisk");
        return TRUE;
    }
    int Run() override {
        m_job->Run();
        return ExitInstance();
    }

private:
    IRunnable* m_job;
};

// Only stores the settings; GetDiskCache reads them once, when it creates the disk cache. The call
// therefore has to come before the first use of the cache that reaches GetDiskCache. A budget of 0
// turns storing off, and an empty folder selects DiskCache::kFolder.
void ImageCache::ConfigureDiskCache(uint64_t budget, const std::u16string& folder) {
    std::lock_guard<std::recursive_mutex> lock(Mutex);
    DiskCacheConfigured = true;
    DiskCacheEnabled = budget != 0;
    DiskCacheBudget = budget;
    DiskCacheFolder = folder;
}

DiskCache* ImageCache::GetDiskCache() {
    std::lock_guard<std::recursive_mutex> lock(Mutex);
    // Created on first use and then kept, so the result is never null, even with storing disabled:
    // native sizes are remembered there in both cases. The worker is started only for an enabled
    // cache.
    if (!Disk) {
        const bool enabled = DiskCacheEnabled && DiskCacheConfigured;
        Disk =
            std::make_unique<DiskCache>(*this, enabled, DiskCacheBudget,
                                        DiskCacheFolder.empty() ? std::u16string(DiskCache::kFolder) : DiskCacheFolder);
        if (Disk->IsEnabled() && !DiskWorker) {
            DiskWorker = new CDiskCacheThread(Disk.get());
            if (!DiskWorker->CreateThread()) {
                // Without a thread the disk cache still answers lookups. The pointer is cleared so
                // that StopDiskCache does not wait on a thread that never ran.
                delete DiskWorker;
                DiskWorker = nullptr;
            }
        }
    }
    return Disk.get();
}

void ImageCache::StopDiskCache() {
    if (!DiskWorker) return;
    Disk->RequestStop();
    // Waits without a time limit for the worker's current step to end. The worker's steps run
    // under the cache lock, so a caller that holds Mutex here could block the very thread it is
    // waiting for.
    WaitForSingleObject(DiskWorker->m_hThread, INFINITE);
    delete DiskWorker;
    DiskWorker = nullptr;
}

void ImageCache::AddFolder(const std::u16string& folder) {
    std::lock_guard<std::recursive_mutex> lock(Mutex);
    if (!folder.empty()) Folders.insert(folder);
}

void ImageCache::ClearFolders() {
    std::lock_guard<std::recursive_mutex> lock(Mutex);
    Folders.clear();
    // Mappings, reported names and native sizes were all learned from the old folders, so they go
    // with them. Without this a name would keep its old size, and a picture missing in the new
    // folders would not be logged again.
    NameMap.clear();
    ForgetReports(this);
    GetDiskCache()->ClearNativeSizes();
}

void ImageCache::AddImageNameMapping(const std::u16string& name, const std::u16string& path) {
    std::lock_guard<std::recursive_mutex> lock(Mutex);
    NameMap.emplace(name, path);  // the first mapping wins
}

void ImageCache::SetMemoryLimit(uint64_t bytes) {
    std::lock_guard<std::recursive_mutex> lock(Mutex);
    MemoryLimit = bytes;
    EvictIdle();
}

void ImageCache::Purge() {
    std::lock_guard<std::recursive_mutex> lock(Mutex);
    uint64_t limit = MemoryLimit;
    // A limit of 0 for the length of one EvictIdle call drops idle pictures until no idle bytes
    // are left. Pictures still referenced stay, and the real limit is restored before the lock is
    // released.
    MemoryLimit = 0;
    EvictIdle();
    MemoryLimit = limit;
}

std::unique_ptr<CachedImage> ImageCache::LoadOriginal(const std::u16string& name) {
    std::unique_ptr<CachedImage> image;
    // The first file that was there but could not be decoded, with its cause.
    std::u16string failedPath;
    std::string failedCause;
    auto tryFile = [&](const std::u16string& path) {
        std::string cause;
        image = LoadImageFileWithCause(path, &cause);
        if (!image && !cause.empty() && failedPath.empty()) {
            failedPath = path;
            failedCause = cause;
        }
        return image != nullptr;
    };
    // Folders is a set, so they are tried in sorted order and not in the order they were added;
    // the first file that decodes wins. Only when the plain name fails everywhere is the mapped
    // path tried, first below each folder and then by itself.
    for (const auto& folder : Folders)
        if (tryFile(JoinPath(folder, name))) break;
    if (!image) {
        auto mapped = NameMap.find(name);
        if (mapped != NameMap.end()) {
            for (const auto& folder : Folders)
                if (tryFile(JoinPath(folder, mapped->second))) break;
            if (!image) tryFile(mapped->second);
        }
    }
    if (!image && !name.empty() && FirstReport(this, name)) ReportUnreadable(Folders, name, failedPath, failedCause);
    if (image) {
        // Recorded only for a picture that really loaded. An unresolved name gets no native size,
        // so a later native request looks for the file again, while FirstReport keeps the log to
        // one line.
        GetDiskCache()->SetNativeSize(name, SIZE{image->Width, image->Height});
        if (image->Alpha && image->Bitmap && image->Bitmap->IsValid()) {
            auto* px = static_cast<uint32_t*>(image->Bitmap->Bits);
            const size_t count = static_cast<size_t>(image->Width) * static_cast<size_t>(image->Height);
            for (size_t i = 0; i < count; ++i) {
                uint32_t p = px[i];
                uint32_t a = p >> 24;
                if (a == 255) continue;
                // Multiplies the colours by their alpha, the form AlphaBlend expects with
                // AC_SRC_ALPHA. At alpha 128 a channel of 200 becomes 200 * 128 / 255 = 100. Alpha
                // 255 would change nothing and is skipped. It must happen once, here, because
                // scaled copies are made from these pixels.
                uint32_t b = (p & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, r = ((p >> 16) & 0xFF) * a / 255;
                px[i] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
    } else {
        // A name nothing resolves shows as an empty placeholder of size 0 x 0.
        image = std::make_unique<CachedImage>();
        image->Bitmap = std::make_unique<MemoryBitmap>(16, 16);
        if (image->Bitmap->IsValid()) std::fill_n(static_cast<uint32_t*>(image->Bitmap->Bits), 256, 0u);
    }
    image->Name = name;
    return image;
}

std::unique_ptr<CachedImage> ImageCache::LoadSized(const std::u16string& name, int width, int height) {
    auto image = std::make_unique<CachedImage>();
    image->Name = name;
    image->Width = width;
    image->Height = height;
    DiskCache* disk = GetDiskCache();
    const ImageKey key{name, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    // Tries the stored copy first, which saves both decoding and scaling. Sizes of zero or less
    // have no pixels to read and skip the lookup.
    if (const DiskCache::StoredImage* stored = width > 0 && height > 0 ? disk->UseStoredImage(key) : nullptr) {
        image->Alpha = stored->Alpha;
        auto bitmap = std::make_unique<MemoryBitmap>(width, height);
        if (disk->ReadImageFile(stored->Path, width, height, *bitmap)) {
            image->Bitmap = std::move(bitmap);
            return image;
        }
        // The file could not be read back, so its entry is dropped and the picture is scaled from
        // the original below. From here on the stored pointer must not be used.
        disk->ForgetStoredImage(key);
    }
    // Re-enters Acquire for the native picture, which works because the lock is recursive. The
    // reference keeps the source pixels alive while they are scaled.
    CacheRecord* native = Acquire(name, -1, -1);
    image->Alpha = native->Image->Alpha;
    MemoryBitmap* source = native->Image->Bitmap.get();
    // The width test catches the 0 x 0 placeholder of an unresolved name. The result then has no
    // bitmap at all, and Draw paints nothing for it.
    if (width > 0 && height > 0 && source && source->IsValid() && native->Image->Width > 0) {
        image->Bitmap = std::make_unique<MemoryBitmap>(width, height);
        if (image->Bitmap->IsValid())
            ResampleBitmapBits(static_cast<const DWORD*>(source->Bits), source->Width, source->Height,
                               static_cast<DWORD*>(image->Bitmap->Bits), width, height, nullptr);
    }
    // Comes after the last use of source: this can bring the count to zero and evict the native
    // picture at once.
    Release(native);
    return image;
}

// Returns a record with one reference added, which the caller must give back through Release. A
// width or height of -1 asks for the native size; it is first replaced by the real size, so that
// native and scaled requests are looked up by the same kind of key.
CacheRecord* ImageCache::Acquire(const std::u16string& name, int width, int height) {
    std::lock_guard<std::recursive_mutex> lock(Mutex);
    std::unique_ptr<CachedImage> loaded;
    const bool native = width == -1 || height == -1;
    if (native) {
        SIZE known{};
        if (GetDiskCache()->FindNativeSize(name, known)) {
            width = known.cx;
            height = known.cy;
        } else {
            loaded = LoadOriginal(name);
            width = loaded->Width;
            height = loaded->Height;
        }
    }
    ImageKey key{name, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    auto found = Records.find(key);
    CacheRecord* record;
    if (found != Records.end()) {
        record = found->second;
        // A hit moves the record to the front of Recency, which makes it the last candidate for
        // eviction. The saved position has to be renewed, because EvictIdle and the next hit rely
        // on it.
        Recency.erase(record->RecencyPosition);
        Recency.push_front(record);
        record->RecencyPosition = Recency.begin();
    } else {
        // Pixels decoded above to learn the size are reused. A native request whose size was known
        // but whose record has been evicted arrives with nothing loaded and decodes again.
        if (!loaded) loaded = native ? LoadOriginal(name) : LoadSized(name, width, height);
        record = new CacheRecord;
        record->Image = std::move(loaded);
        record->Position = Records.emplace(key, record).first;
        Recency.push_front(record);
        record->RecencyPosition = Recency.begin();
    }
    // IdleBytes counts only records with no references. An idle one that is taken up again leaves
    // the sum; a record made just now was never in it.
    if (record->RefCount == 0 && found != Records.end()) IdleBytes -= static_cast<uint64_t>(key.Width) * key.Height * 4;
    ++record->RefCount;
    return record;
}

void ImageCache::Release(CacheRecord* record) {
    std::lock_guard<std::recursive_mutex> lock(Mutex);
    if (!record || record->RefCount == 0) return;
    if (--record->RefCount == 0) {
        const ImageKey& key = record->Position->first;
        // Four bytes per pixel: a 100 x 50 picture adds 20000. The cast comes first so that large
        // sizes are multiplied in 64 bits. Acquire and EvictIdle subtract by the same formula, and
        // it must stay identical in all three or the sum drifts.
        IdleBytes += static_cast<uint64_t>(key.Width) * key.Height * 4;
        // May delete the record that was just released, for instance when the limit is 0, so a
        // caller must not touch it after Release.
        EvictIdle();
    }
}

void ImageCache::EvictIdle() {
    // Walks from the least recently acquired end towards the front and stops once the idle bytes
    // fit. With 30000 idle bytes, a limit of 20000 and an oldest idle picture of 20000, that one
    // goes and 10000 remain. Referenced records are passed over, so memory in use may exceed the
    // limit.
    auto it = Recency.end();
    while (IdleBytes > MemoryLimit && it != Recency.begin()) {
        --it;
        CacheRecord* record = *it;
        if (record->RefCount != 0) continue;
        const ImageKey& key = record->Position->first;
        // The key lives inside the map node, so its size is read before Records.erase destroys it.
        // The list erase returns the following element, and the next --it steps on to the one
        // before.
        IdleBytes -= static_cast<uint64_t>(key.Width) * key.Height * 4;
        Records.erase(record->Position);
        it = Recency.erase(it);
        delete record;
    }
}

namespace {
void ReportUnreadable(const std::set<std::u16string>& folders, const std::u16string& name, const std::u16string& path,
                      const std::string& cause) {
    CString text;
    // A path is given only when some file was found but could not be used. Otherwise the text
    // lists every place searched, built with JoinPath just as the lookup built them.
    if (!path.empty()) {
        text.Format(u"Image %s cannot be read from %s: %s", CString(name).GetString(), CString(path).GetString(),
                    CString(plat::FromUtf8(cause)).GetString());
    } else {
        CString searched;
        for (const auto& folder : folders) {
            if (!searched.IsEmpty()) searched += u", ";
            searched += CString(JoinPath(folder, name));
        }
        if (searched.IsEmpty()) searched = u"no picture folder";
        text.Format(u"Image %s cannot be read: no such file (searched %s)", CString(name).GetString(),
                    searched.GetString());
    }
    GetGlobalData().LogSystemText(text, -1);
}
}  // namespace

ImageCache& GetImageCache() {
    static ImageCache cache;
    return cache;
}

void AddImageNameMapping(const std::u16string& name, const std::u16string& path) {
    GetImageCache().AddImageNameMapping(name, path);
}

// ---- handles -------------------------------------------------------------------

ImageHandle::ImageHandle(const ImageHandle& other) { *this = other; }

ImageHandle& ImageHandle::operator=(const ImageHandle& other) {
    if (this == &other) return *this;
    ImageCache& cache = GetImageCache();
    std::lock_guard<std::recursive_mutex> lock(cache.Lock());
    CacheRecord* previous = Record;
    Record = other.Record;
    // The count can be raised directly, without touching IdleBytes, because the other handle
    // already holds a reference. Raising it before the old record is released keeps the count
    // above zero when both handles hold the same record.
    if (Record) ++Record->RefCount;
    if (previous) cache.Release(previous);
    return *this;
}

ImageHandle::~ImageHandle() { Release(); }

void ImageHandle::Release() {
    if (!Record) return;
    GetImageCache().Release(Record);
    Record = nullptr;
}

SIZE ImageHandle::Open(const std::u16string& name) {
    ImageCache& cache = GetImageCache();
    std::lock_guard<std::recursive_mutex> lock(cache.Lock());
    if (Record) {
        // The same name keeps the record already bound, whatever its size: after a Bind at 40 x 20
        // this returns 40 x 20 and not the native size.
        if (Record->Image->Name == name) return BoundSize();
        Release();
    }
    CacheRecord* record = cache.Acquire(name, -1, -1);
    Record = record;
    return BoundSize();
}

void ImageHandle::Bind(const std::u16string& name, int width, int height) {
    ImageCache& cache = GetImageCache();
    std::lock_guard<std::recursive_mutex> lock(cache.Lock());
    // A repaint with unchanged name and size ends here without a lookup. A request with -1 cannot
    // be compared with the bound size and goes on to Acquire.
    if (width != -1 && height != -1 && Record && Record->Image->Name == name) {
        SIZE bound = BoundSize();
        if (bound.cx == width && bound.cy == height) return;
    }
    // The new record is acquired before the old one is released. If both are the same, its count
    // goes from 1 to 2 and back to 1, so it is never idle and cannot be evicted in between.
    CacheRecord* record = cache.Acquire(name, width, height);
    CacheRecord* previous = Record;
    Record = record;
    if (previous) cache.Release(previous);
}

void ImageHandle::Draw(const std::u16string& name, HDC dc, int x, int y, int width, int height, COLORREF transparent) {
    ImageCache& cache = GetImageCache();
    std::lock_guard<std::recursive_mutex> lock(cache.Lock());
    // Sizes below 1 become 1, which also keeps a width of -1 from being taken as a request for the
    // native size. The lock is held through the blit, so no other thread can rebind or evict under
    // the cache lock meanwhile.
    Bind(name, std::max(width, 1), std::max(height, 1));
    if (!Record || !Record->Image->Bitmap || !Record->Image->Bitmap->IsValid()) return;
    const ImageKey& key = Record->Position->first;
    BlitImage(dc, Record->Image->Bitmap->DC, Record->Image->Alpha != 0, x, y, static_cast<int>(key.Width),
              static_cast<int>(key.Height), transparent);
}

SIZE ImageHandle::BoundSize() const {
    if (!Record) return SIZE{0, 0};
    const ImageKey& key = Record->Position->first;
    return SIZE{static_cast<LONG>(key.Width), static_cast<LONG>(key.Height)};
}

uint32_t ImageHandle::RefCount() const { return Record ? Record->RefCount : 0; }
const CachedImage* ImageHandle::Image() const { return Record ? Record->Image.get() : nullptr; }

void BlitImage(HDC target, HDC source, bool alpha, int x, int y, int width, int height, COLORREF transparent) {
    // A transparent colour takes precedence over the alpha channel; 0xFFFFFFFF means that none is
    // set. The bitmap is taken out of the source DC because TransparentImage wants the bitmap
    // itself.
    if (transparent != 0xFFFFFFFF) {
        HBITMAP bmp = static_cast<HBITMAP>(GetCurrentObject(source, OBJ_BITMAP));
        TransparentImage(target, x, y, width, height, bmp, 0, 0, width, height, transparent);
        return;
    }
    if (!alpha) {
        BitBlt(target, x, y, width, height, source, 0, 0, SRCCOPY);
        return;
    }
    // The constant alpha of 255 adds no fading, so only the per-pixel alpha counts. The source
    // colours must already be multiplied by it, as LoadOriginal does. AlphaBlend is called
    // directly when no routine is available.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    if (AlphaBlendRoutine routine = GetAlphaBlendRoutine())
        routine(target, x, y, width, height, source, 0, 0, width, height, blend);
    else
        AlphaBlend(target, x, y, width, height, source, 0, 0, width, height, blend);
}

}  // namespace RCImage
