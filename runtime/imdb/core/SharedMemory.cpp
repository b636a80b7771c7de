// Open, attach and close of the shared memory, its header and the growth of
// its heap end.
#include "platform/platform.h"

#include "runtime/imdb/core/SharedMemory.h"

#include "runtime/imdb/core/Dictionary.h"
#include "runtime/imdb/core/ErrorText.h"

#include <atomic>
#include <cstdlib>
#include <bit>
#include <cstring>
#include <string>

namespace Imdb {
namespace {

static_assert(std::endian::native == std::endian::little, "the header is stored little-endian");

constexpr uint32_t kTrimDefault = 0x100000;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kFirstBin = 32;  // pseudo-chunk of bin 0, the initial top
constexpr int kBins = 128;

std::atomic<uintptr_t> gSharedBase{0};

// The name template of the engine's kernel objects; the ninth character says
// which object (3: the mapping, 1: the mutex).
// Chosen at the first open of the process, by then the data root is known.
std::u16string& MappingName() {
    static std::u16string name = InstanceMappingName();
    return name;
}

uint32_t* Words(const SharedMemory& shm) { return static_cast<uint32_t*>(shm.view); }

uint32_t RoundUp(uint32_t v, uint32_t step) { return (v + step - 1) / step * step; }

void Initialise(uint32_t* h, uint32_t regionSize) {
    std::memset(h, 0, kSharedHeaderSize);
    h[kShHeapEnd] = kSharedHeaderSize;
    h[kShHeapFloor] = kSharedHeaderSize;
    h[kShTrimThreshold] = kTrimDefault;
    h[kShHeapStart] = 0xFFFFFFFFu;
    // Bin i is the pseudo-chunk at 32 + 8i whose links are its third and
    // fourth words; an empty bin points at itself. Words 10 and 11 (the top
    // and a reserved word) fall on bin 0's links, 12 and 13 on bin 1's.
    for (int i = 0; i < kBins; ++i) {
        uint32_t self = kFirstBin + 8 * uint32_t(i);
        h[(self + 8) / 4] = self;
        h[(self + 12) / 4] = self;
    }
    h[kShOpenCount] = 1;
    h[kShRegionSize] = regionSize;
}

// Whether a header read from a file can describe a region: everything the
// allocator follows must lie inside it.
bool PlausibleHeader(const uint32_t* h, uint64_t fileSize) {
    uint32_t size = h[kShRegionSize], end = h[kShHeapEnd];
    if (h[kShHeapFloor] != kSharedHeaderSize || size < kSharedHeaderSize) return false;
    if (end < kSharedHeaderSize || end > size || end > fileSize) return false;
    uint32_t top = h[kShTop];
    bool topIsBin = top >= kFirstBin && top < kFirstBin + 8 * kBins && (top - kFirstBin) % 8 == 0;
    if (!topIsBin && (top < kSharedHeaderSize || top % 8 != 0 || top >= end)) return false;
    uint32_t dict = h[kShDictionary];
    if (dict && (dict < kSharedHeaderSize || dict >= end)) return false;
    return true;
}

void Clear(SharedMemory& shm) {
    // The base follows the process's open view; a second handle in the same
    // process (tests) must not clear it for the first.
    if (gSharedBase == reinterpret_cast<uintptr_t>(shm.view)) gSharedBase = 0;
    shm.secondList = 0;
    shm.view = nullptr;
    shm.mapping = nullptr;
    shm.file = nullptr;
    shm.dictionary = nullptr;
    gSharedBase = 0;
}

void SetView(SharedMemory& shm, void* view) {
    shm.view = view;
    gSharedBase = reinterpret_cast<uintptr_t>(view);
    uint32_t dict = Words(shm)[kShDictionary];
    shm.dictionary = dict ? static_cast<char*>(view) + dict : nullptr;
}

// Maps a view of an existing region and counts this user in.
int Attach(SharedMemory& shm, int32_t& error) {
    void* view = MapViewOfFile(shm.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!view) {
        CloseHandle(shm.mapping);
        if (shm.file && shm.file != INVALID_HANDLE_VALUE) CloseHandle(shm.file);
        Clear(shm);
        error = kErrOpenFileMapping;
        return 0;
    }
    SetView(shm, view);
    ++Words(shm)[kShOpenCount];
    return 1;
}

// The dictionary of a new region; a region too small for it is closed
// again with out of shared memory.
int CreateDictionary(SharedMemory& shm, int32_t& error) {
    if (SharedDictCreate(shm, error)) return 1;
    CloseSharedMemory(shm);
    error = kErrOutOfSharedMemory;
    return 0;
}

HANDLE CreatePagingMapping(uint32_t size) {
    return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, MappingName().c_str());
}

int OpenInPaging(SharedMemory& shm, uint32_t size, int32_t& error) {
    shm.mapping = CreatePagingMapping(size);
    if (!shm.mapping) {
        Clear(shm);
        error = kErrCreateFileMapping;
        return 0;
    }
    if (GetLastError() == DWORD(ERROR_ALREADY_EXISTS)) return Attach(shm, error);
    void* view = MapViewOfFile(shm.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!view) {
        CloseHandle(shm.mapping);
        Clear(shm);
        error = kErrCreateFileMappingView;
        return 0;
    }
    // Pages of a paging mapping are backed on first touch here, so nothing
    // needs committing before the header is written.
    Initialise(static_cast<uint32_t*>(view), size);
    SetView(shm, view);
    return CreateDictionary(shm, error);
}

void FailWithFile(SharedMemory& shm, int32_t code, int32_t& error) {
    if (shm.mapping) CloseHandle(shm.mapping);
    CloseHandle(shm.file);
    Clear(shm);
    error = code;
}

int OpenOverFile(SharedMemory& shm, const char16_t* fileName, uint32_t size, int32_t& error) {
    shm.file = CreateFileForMappingW(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_ALWAYS, 0x90000080u, nullptr);
    if (shm.file == INVALID_HANDLE_VALUE) {
        // Without its file the database still opens, in paging memory: a new
        // region is set up like any other (attaching to it as if another
        // process had made it left its header empty and every allocation
        // failing).
        return OpenInPaging(shm, size, error);
    }

    uint32_t header[kShHeaderWords];
    DWORD got = 0;
    if (!ReadFile(shm.file, header, kSharedHeaderSize, &got, nullptr)) {
        FailWithFile(shm, kErrReadDatabaseFile, error);
        return 0;
    }
    bool holdsDatabase = got == kSharedHeaderSize;
    uint32_t mapSize = size;
    if (holdsDatabase) {
        LARGE_INTEGER fileSize{};
        if (!GetFileSizeEx(shm.file, &fileSize) || !PlausibleHeader(header, uint64_t(fileSize.QuadPart))) {
            FailWithFile(shm, kErrReadDatabaseFile, error);
            return 0;
        }
        if (header[kShRegionSize] > mapSize) mapSize = header[kShRegionSize];
    }

    shm.mapping = CreateFileMappingW(shm.file, nullptr, PAGE_READWRITE, 0, mapSize, MappingName().c_str());
    if (!shm.mapping) {
        FailWithFile(shm, kErrCreateFileMapping, error);
        return 0;
    }
    // Another process holds the region: use it as it is.
    if (GetLastError() == DWORD(ERROR_ALREADY_EXISTS)) return Attach(shm, error);
    void* view = MapViewOfFile(shm.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!view) {
        FailWithFile(shm, kErrCreateFileMappingView, error);
        return 0;
    }
    SetView(shm, view);
    uint32_t* h = Words(shm);
    if (!holdsDatabase) {
        Initialise(h, mapSize);
        return CreateDictionary(shm, error);
    }
    if (h[kShOpenCount] != 0) {
        // Left open by a process that ended: refuse once, and count it down
        // so that the next open goes ahead with the data as it was left.
        h[kShOpenCount] = 1;
        CloseSharedMemory(shm);
        error = kErrDatabaseNotClosed;
        return 0;
    }
    if (h[kShRegionSize] < mapSize) h[kShRegionSize] = mapSize;
    h[kShOpenCount] = 1;
    return 1;
}

}  // namespace

SharedMemory& ProcessSharedMemory() {
    static SharedMemory shm{};
    return shm;
}

uintptr_t SharedBase() { return gSharedBase; }

uint32_t& SharedWord(const SharedMemory& shm, int word) { return Words(shm)[word]; }

void EngineMutexName(char16_t* out, size_t units) {
    std::u16string name = MappingName();
    if (name == u"Ifcdkue73")
        name[8] = u'1';
    else
        name += u".mutex";
    size_t n = 0;
    for (; n + 1 < units && n < name.size(); ++n) out[n] = name[n];
    if (units) out[n] = 0;
}

void SetSharedMappingName(const char16_t* name) { MappingName() = name; }

std::u16string InstanceMappingName() {
    std::string key = plat::DataRoot();
    if (const char* instance = std::getenv("SHMI_INSTANCE_MUTEX"); instance && *instance)
        key += std::string("\n") + instance;
    uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out = u"Ifcdkue73_";
    for (int shift = 60; shift >= 0; shift -= 4) out += digits[(hash >> shift) & 15];
    return out;
}

int OpenSharedMemory(SharedMemory& shm, const char16_t* fileName, uint32_t size, int32_t& error) {
    if (shm.view) {
        error = kErrDatabaseAlreadyOpen;
        return 0;
    }
    Clear(shm);
    if (size < kSharedHeaderSize) size = kSharedHeaderSize;
    if (fileName && *fileName) return OpenOverFile(shm, fileName, size, error);
    return OpenInPaging(shm, size, error);
}

void CloseSharedMemory(SharedMemory& shm) {
    if (!shm.view) {
        Clear(shm);
        return;
    }
    uint32_t* h = Words(shm);
    bool last = h[kShOpenCount] <= 1;
    h[kShOpenCount] = last ? 0 : h[kShOpenCount] - 1;
    uint32_t heapEnd = h[kShHeapEnd];
    UnmapViewOfFile(shm.view);
    CloseHandle(shm.mapping);
    if (shm.file && shm.file != INVALID_HANDLE_VALUE) {
        if (last && SetFilePointer(shm.file, LONG(heapEnd), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER)
            SetEndOfFile(shm.file);
        CloseHandle(shm.file);
    }
    Clear(shm);
}

uintptr_t SharedMoreCore(SharedMemory& shm, int32_t delta) {
    if (!shm.view) return kSharedMoreCoreFailure;
    uint32_t* h = Words(shm);
    uintptr_t base = reinterpret_cast<uintptr_t>(shm.view);
    uint32_t end = h[kShHeapEnd], floor = h[kShHeapFloor], size = h[kShRegionSize];
    // Pages of the mapping, over a file or over paging memory, are backed as
    // they are touched, so both kinds only move the heap end.
    if (delta >= 0) {
        if (uint64_t(end) + uint32_t(delta) > size) return kSharedMoreCoreFailure;
        h[kShHeapEnd] = end + uint32_t(delta);
        return base + end;
    }
    // Stricter than the rounded test alone: the end never passes the floor.
    uint32_t by = uint32_t(0) - uint32_t(delta);
    if (by > end - floor || RoundUp(end - by, kPage) < floor) {
        h[kShHeapEnd] = floor;
        return kSharedMoreCoreFailure;
    }
    h[kShHeapEnd] = end - by;
    return base + end - by;
}

}  // namespace Imdb
