// The disk cache's index and image files and the background writer that
// stores scaled pictures while the program runs.
#include "platform/platform.h"

#include "runtime/drawing/rcimage/DiskCache.h"

#include "platform/win32/File.h"
#include "platform/win32/RegularFile.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Unicode.h"
#include "platform/win32/Sync.h"
#include "runtime/foundation/GlobalData.h"

#include <lzo/lzo1x.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace RCImage {
namespace {

// Stored and native sizes outside this range make the index invalid.
constexpr uint32_t kMaxIndexSide = 4999;
// The compressor's work memory (at least what LZO1X-1 needs).
constexpr size_t kWorkMemory = 458752;

// The result of MapPath is not passed on; an empty string tells the callers that there is no host
// path, which IsRegularFile and LoadIndex test for.
std::string Host(const std::u16string& path) {
    std::string host;
    plat::MapPath(path, &host);
    return host;
}

// The cache's own files are never links.
bool IsRegularFile(const std::string& host) {
    // lstat looks at the name itself, where stat would follow a link and report its target as a
    // regular file.
    struct stat st {};
    return !host.empty() && lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// No stored picture or index comes near this; a larger file is not ours.
constexpr size_t kMaxCacheFile = 256u << 20;

// Names go to the index one 8-bit character each.
bool FitsIndex(const std::u16string& text) {
    // A newline would split the name over two lines of the index and shift every field after it; a
    // character above 0xFF would lose its high byte and come back as another name.
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c != 0 && c <= 0xFF && c != u'\n'; });
}

// Reads an unsigned decimal number and skips the one character after it.
bool ReadNumber(std::istream& in, uint32_t& value) {
    std::string digits;
    int c = in.get();
    while (c >= '0' && c <= '9' && digits.size() < 10) {
        digits += static_cast<char>(c);
        c = in.get();
    }
    // A number must be followed by a character, so an index cut off right after a digit is refused
    // instead of being read with a shortened number.
    if (digits.empty() || c == EOF) return false;
    const unsigned long long v = std::stoull(digits);
    // Ten digits can exceed 32 bits: 4294967295 passes and 4294967296 is refused, not cut down.
    if (v > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool ReadLine(std::istream& in, std::string& line) { return static_cast<bool>(std::getline(in, line)); }

struct LzoInit {
    LzoInit() { ok = lzo_init() == LZO_E_OK; }
    bool ok = false;
};

bool LzoReady() {
    // A function's static is initialised once even when two threads come first together, so
    // lzo_init runs one time and its result is kept.
    static LzoInit init;
    return init.ok;
}

}  // namespace

// A copy of what the index holds, in the 8-bit form of the file. It lets SaveIndex gather the data
// under the cache's lock and write it to disk without the lock.
struct DiskCache::IndexSnapshot {
    std::vector<std::pair<std::string, SIZE>> native;
    struct Entry {
        std::string name;
        uint32_t width, height;
        std::string path;
        BYTE alpha;
        uint32_t size, stamp;
    };
    std::vector<Entry> stored;
    uint32_t nextFile = 0, useCounter = 0;
};

DiskCache::DiskCache(ImageCache& cache, bool enabled, uint64_t budget, const std::u16string& folder)
    : m_cache(cache), m_budget(budget) {
    m_workMemory.reset(new BYTE[std::max<size_t>(kWorkMemory, LZO1X_1_MEM_COMPRESS)]);
    // A manual-reset event: once RequestStop has set it, it stays set, so a stop that comes before
    // Run begins to wait is not lost.
    m_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LzoReady();
    // m_folder stays empty here, and IsOwnFile then refuses every path, so no picture file is read
    // or deleted.
    if (!enabled || folder.empty()) return;
    m_folder = folder;
    // The closing backslash matters: file paths are built by appending the number directly, and
    // IsOwnFile compares this whole prefix.
    if (m_folder.back() != u'\\') m_folder += u'\\';
    std::error_code ec;
    std::filesystem::create_directories(Host(m_folder), ec);  // it may exist
    LoadIndex();
}

DiskCache::~DiskCache() {
    if (m_wake) CloseHandle(m_wake);
}

void DiskCache::RequestStop() {
    // Taking the lock means that a picture just being stored is finished before the flag is set;
    // Run looks at the flag again before it takes the next one.
    std::lock_guard<std::recursive_mutex> lock(m_cache.Lock());
    m_stopRequested = true;
    if (m_wake) SetEvent(m_wake);
}

// Takes no lock, like the other lookups and changes of the maps here. The writer thread changes
// the same maps under the cache's lock, so the caller must hold it.
bool DiskCache::FindNativeSize(const std::u16string& name, SIZE& size) const {
    auto it = m_nativeSizes.find(name);
    if (it == m_nativeSizes.end()) return false;
    size = it->second;
    return true;
}

void DiskCache::SetNativeSize(const std::u16string& name, SIZE size) { m_nativeSizes[name] = size; }

const DiskCache::StoredImage* DiskCache::UseStoredImage(const ImageKey& key) {
    auto it = m_stored.find(key);
    // An entry of size 0 records a picture that could not be stored; it has no usable file and
    // counts as not found.
    if (it == m_stored.end() || it->second.Size == 0) return nullptr;
    // Each use gets the next number, so a higher stamp means a later use. The pointer returned
    // leads into m_stored and ends when the key is forgotten.
    it->second.UseStamp = m_useCounter++;
    return &it->second;
}

void DiskCache::ForgetStoredImage(const ImageKey& key) {
    auto it = m_stored.find(key);
    if (it == m_stored.end()) return;
    // The unsigned total would wrap round to a huge number if it fell below zero, and StoreImage
    // would then refuse every picture; the minimum holds it at 0.
    m_usedBytes -= std::min<uint64_t>(m_usedBytes, it->second.Size);
    if (IsOwnFile(it->second.Path)) std::remove(Host(it->second.Path).c_str());
    m_stored.erase(it);
}

// The bitmap must have room for width x height pixels of 4 bytes; this is not compared with its
// own size here. Uses the shared m_input buffer, so two reads may not run at once.
bool DiskCache::ReadImageFile(const std::u16string& path, int width, int height, MemoryBitmap& bitmap) {
    if (width <= 0 || height <= 0 || !bitmap.IsValid() || !IsOwnFile(path) || !LzoReady()) return false;
    std::string bytes;
    if (!IsRegularFile(Host(path)) || !plat::ReadRegularFile(Host(path), kMaxCacheFile, &bytes, nullptr)) return false;
    m_input.assign(bytes.begin(), bytes.end());
    const size_t want = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // Goes in as the room in the bitmap and comes back as the bytes written. For 100 x 50 pixels
    // both must be 20000: a file that holds more fails in the decompressor, one that holds less
    // fails the comparison below.
    lzo_uint produced = want;
    const int result =
        lzo1x_decompress_safe(m_input.data(), m_input.size(), static_cast<lzo_bytep>(bitmap.Bits), &produced, nullptr);
    return result == LZO_E_OK && produced == want;
}

// A stored path is the folder and a decimal file number, nothing else: an
// index edited by hand cannot make the cache read or delete other files.
bool DiskCache::IsOwnFile(const std::u16string& path) const {
    if (m_folder.empty() || path.size() <= m_folder.size() || path.compare(0, m_folder.size(), m_folder) != 0)
        return false;
    const size_t digits = path.size() - m_folder.size();
    // Ten digits are enough for the largest 32-bit file number, 4294967295. The size test above
    // has already ensured at least one digit, so the bare folder does not pass.
    return digits <= 10 && std::all_of(path.begin() + static_cast<ptrdiff_t>(m_folder.size()), path.end(),
                                       [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

CacheRecord* DiskCache::PickImageToStore() {
    for (auto& [key, record] : m_cache.Records) {
        if (m_stored.count(key) || m_skipped.count(key)) continue;
        // The lookup adds a 0 x 0 entry for an unknown name; SaveIndex leaves such entries out. A
        // picture held at its native size is passed over, as this cache stores scaled ones.
        SIZE& native = m_nativeSizes[key.Name];  // unknown: 0 x 0, so differing
        if (static_cast<uint32_t>(native.cx) == key.Width && static_cast<uint32_t>(native.cy) == key.Height) continue;
        // An unused picture counts in IdleBytes. Taking a reference ends that, so its bytes come
        // off first; the reference keeps the record until StoreNextImage releases it.
        if (record->RefCount == 0) m_cache.IdleBytes -= static_cast<uint64_t>(key.Width) * key.Height * 4;
        ++record->RefCount;
        return record;
    }
    return nullptr;
}

uint32_t DiskCache::WriteImageFile(const std::u16string& path, const MemoryBitmap& bitmap) {
    if (!LzoReady()) return 0;
    const size_t n = static_cast<size_t>(bitmap.Width) * static_cast<size_t>(bitmap.Height) * 4;
    // LZO can make data that does not compress larger. This is its worst case: 1600 bytes need up
    // to 1600 + 100 + 67 = 1767.
    m_output.resize(n + n / 16 + 67);
    lzo_uint written = 0;
    if (lzo1x_1_compress(static_cast<const lzo_bytep>(bitmap.Bits), n, m_output.data(), &written, m_workMemory.get()) !=
        LZO_E_OK)
        return 0;
    const int fd = plat::OpenRegularFileForWrite(Host(path), O_CREAT | O_TRUNC, 0666, nullptr);
    if (fd < 0) return 0;
    size_t done = 0;
    // write may take less than asked or be interrupted by a signal, so it is repeated from where
    // it stopped. Any other failure leaves done short, and the result is 0, which the caller
    // records as no usable file.
    while (done < written) {
        const ssize_t n = write(fd, m_output.data() + done, written - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done == written ? static_cast<uint32_t>(written) : 0;
}

void DiskCache::StoreImage(const ImageKey& key, const CachedImage& image, CString& report) {
    const uint64_t bytes = static_cast<uint64_t>(key.Width) * key.Height * 4;
    // The uncompressed size is tested, since the compressed one is not known yet, while
    // m_usedBytes adds up compressed sizes. With a budget of 1000000 and 600000 used, 400 x 300
    // pixels need 480000 and are skipped; PickImageToStore then passes over the key.
    if (m_usedBytes + bytes > m_budget) {
        m_skipped.insert(key);
        return;
    }
    StoredImage stored;
    stored.Path = m_folder + std::u16string(CString(std::to_string(m_nextFile++)).GetString());
    stored.Alpha = image.Alpha;
    stored.UseStamp = m_useCounter;
    if (image.Bitmap && image.Bitmap->IsValid()) {
        stored.Size = WriteImageFile(stored.Path, *image.Bitmap);
    } else {
        SIZE native{};
        FindNativeSize(key.Name, native);
        // A picture that could not be read at all has been reported by
        // its load; it is not too big, it is missing.
        if (native.cx > 0 && native.cy > 0)
            report.Format(u"Image %s is too big. Size = %d x %d pixels", CString(key.Name).GetString(),
                          static_cast<int>(native.cx), static_cast<int>(native.cy));
    }
    m_usedBytes += stored.Size;
    // Recorded even with size 0, so PickImageToStore does not pick the same picture again on every
    // pass and the message is not repeated.
    m_stored[key] = stored;
}

// The caller holds the cache's lock. True means that a picture was dealt with, also when it was
// skipped or could not be written, so Run goes on to the next; false means that there is nothing
// to do.
bool DiskCache::StoreNextImage(CString& report) {
    if (!IsEnabled()) return false;
    CacheRecord* record = PickImageToStore();
    if (!record) return false;
    m_indexDirty = true;
    StoreImage(record->Position->first, *record->Image, report);
    // Comes last, because StoreImage still reads the key and the pixels from the record.
    m_cache.Release(record);
    return true;
}

void DiskCache::Run() {
    if (!IsEnabled()) return;
    for (;;) {
        CString report;
        bool stored = false;
        {
            // Held for one picture at a time, so that other threads get their turn between two
            // pictures.
            std::lock_guard<std::recursive_mutex> lock(m_cache.Lock());
            if (!m_stopRequested) stored = StoreNextImage(report);
        }
        // The operator's box only once the lock is given back: a box waits
        // for the operator, and every screen thread would wait with it.
        if (!report.IsEmpty()) {
            GetGlobalData().LogSystemText(report, -1);
            MessageBoxText(report, MB_ICONEXCLAMATION);
        }
        // The index is saved after a whole batch and not after each picture; a stop breaks off the
        // batch but still saves.
        if (stored && !m_stopRequested) continue;
        SaveIndex();
        if (m_stopRequested) return;
        if (m_wake) WaitForSingleObject(m_wake, m_passInterval);
        if (m_stopRequested) {
            SaveIndex();
            return;
        }
    }
}

// One field a line, in the order LoadIndex reads them. There is no version mark or field name, so
// any change must be made in both. The closing newline is needed too, as ReadNumber refuses a
// number at the end of the file.
bool DiskCache::WriteIndex(const std::u16string& path, const IndexSnapshot& s) {
    std::ostringstream out;
    out << s.native.size() << '\n';
    for (const auto& [name, size] : s.native) out << name << '\n' << size.cx << '\n' << size.cy << '\n';
    out << s.stored.size() << '\n';
    for (const auto& e : s.stored)
        out << e.name << '\n'
            << e.width << '\n'
            << e.height << '\n'
            << e.path << '\n'
            << (e.alpha ? 1 : 0) << '\n'
            << e.size << '\n'
            << e.stamp << '\n';
    out << s.nextFile << '\n' << s.useCounter << '\n';
    // A new file renamed over the old one: a link in its place is replaced.
    const std::string text = out.str();
    return plat::WriteFileAtomic(path, text.data(), text.size());
}

bool DiskCache::SaveIndex() {
    IndexSnapshot snapshot;
    std::u16string path;
    {
        std::lock_guard<std::recursive_mutex> lock(m_cache.Lock());
        if (!m_indexDirty || !IsEnabled()) return true;
        // Cleared while the lock is still held: a picture stored during the write below sets it
        // again and goes into the next save.
        m_indexDirty = false;
        for (const auto& [name, size] : m_nativeSizes)
            if (FitsIndex(name) && size.cx > 0 && size.cy > 0)
                snapshot.native.emplace_back(plat::ToLatin1LowByte(name), size);
        for (const auto& [key, s] : m_stored) {
            // A picture whose pixels could not be had has no file: listing
            // it would make the whole index fail at the next start.
            if (!FitsIndex(key.Name) || s.Size == 0) continue;
            snapshot.stored.push_back({plat::ToLatin1LowByte(key.Name), key.Width, key.Height,
                                       plat::ToLatin1LowByte(s.Path), s.Alpha, s.Size, s.UseStamp});
        }
        snapshot.nextFile = m_nextFile;
        snapshot.useCounter = m_useCounter;
        path = m_folder + kIndexName;
    }
    // The lock is already released, so a slow disk does not hold up the threads that draw.
    return WriteIndex(path, snapshot);
}

// Only the files the index named are deleted, never the folder's other
// files: the folder may be shared, or a link to somewhere else. A name that
// is a link loses the link, not its target.
void DiskCache::Reset(const std::vector<std::u16string>& named) {
    m_nativeSizes.clear();
    m_stored.clear();
    m_nextFile = 0;
    m_useCounter = 0;
    // The list may hold a path that failed its check in LoadIndex, so each one is tested again
    // before it is deleted. m_usedBytes is left to LoadIndex, which adds it up afterwards.
    for (const std::u16string& path : named)
        if (IsOwnFile(path)) unlink(Host(path).c_str());
}

bool DiskCache::LoadIndex() {
    if (!IsEnabled()) return false;
    const std::string indexHost = Host(m_folder + kIndexName);
    // A missing index is normal at the first start: false without a message, and nothing is reset.
    if (indexHost.empty() || access(indexHost.c_str(), F_OK) != 0) return false;
    std::string bytes, cause;
    bool ok = plat::ReadRegularFile(indexHost, kMaxCacheFile, &bytes, &cause);
    std::istringstream in(bytes);
    auto valid = [](uint32_t v) { return v >= 1 && v <= kMaxIndexSide; };
    uint32_t count = 0;
    std::vector<std::u16string> named;
    ok = ok && ReadNumber(in, count);
    // A damaged count cannot keep this loop going: the first entry that cannot be read clears ok
    // and ends it.
    for (uint32_t i = 0; ok && i < count; ++i) {
        std::string name;
        uint32_t w = 0, h = 0;
        ok = ReadLine(in, name) && ReadNumber(in, w) && ReadNumber(in, h) && valid(w) && valid(h);
        if (ok) m_nativeSizes[plat::FromLatin1(name)] = SIZE{static_cast<LONG>(w), static_cast<LONG>(h)};
    }
    if (ok) ok = ReadNumber(in, count);
    for (uint32_t i = 0; ok && i < count; ++i) {
        std::string name, path;
        uint32_t w = 0, h = 0, alpha = 0, size = 0, stamp = 0;
        ok = ReadLine(in, name) && ReadNumber(in, w) && ReadNumber(in, h) && ReadLine(in, path) &&
             ReadNumber(in, alpha) && ReadNumber(in, size) && ReadNumber(in, stamp) && valid(w) && valid(h);
        if (!ok) break;
        StoredImage s;
        s.Path = plat::FromLatin1(path);
        // Noted before the entry is checked, so that Reset also considers the file of the entry
        // that makes the index fail.
        named.push_back(s.Path);
        s.Alpha = alpha ? 1 : 0;
        s.Size = size;
        s.UseStamp = stamp;
        // The path is checked before the disk is touched. The size must be below twice the raw
        // pixels: for 100 x 50 that is under 40000. One bad entry rejects the whole index.
        ok = IsOwnFile(s.Path) && IsRegularFile(Host(s.Path)) &&
             static_cast<uint64_t>(size) < static_cast<uint64_t>(w) * h * 8;
        if (ok) m_stored[ImageKey{plat::FromLatin1(name), w, h}] = s;
    }
    if (ok) ok = ReadNumber(in, m_nextFile) && ReadNumber(in, m_useCounter);
    if (!ok) {
        CString text;
        text.Format(u"The picture cache's index %s %s; the cache starts empty",
                    CString(m_folder + kIndexName).GetString(),
                    cause.empty() ? u"is damaged" : CString(plat::FromUtf8(cause)).GetString());
        GetGlobalData().LogSystemText(text, -1);
        Reset(named);
    }
    // Added up from the entries rather than stored in the index, so it agrees with them; after a
    // Reset the sum is 0.
    m_usedBytes = 0;
    for (const auto& [key, s] : m_stored) m_usedBytes += s.Size;
    return ok;
}

}  // namespace RCImage
