// The shared memory of the database: one named file mapping, over paging
// memory or over the database file, that holds the shared tables, the shared
// name dictionary and the catalog. It starts with the shared header (the
// allocator's state, 269 little-endian 32-bit words); every link stored in
// the region is an offset from its start, 0 for none.
#pragma once

#include "platform/win32/Types.h"

#include <cstddef>
#include <cstdint>

namespace Imdb {

// Word numbers of the shared header.
enum SharedHeaderWord : int {
    kShHeapEnd = 0,
    kShHeapFloor = 1,
    kShTrimThreshold = 2,
    kShHeapStart = 3,
    kShObtainedPeak = 4,
    kShTotalPeak = 5,
    kShObtained = 6,
    kShInUse = 7,
    kShBinBlockMap = 9,
    kShTop = 10,
    kShDictionary = 266,
    kShOpenCount = 267,
    kShRegionSize = 268,
    kShHeaderWords = 269,
};

inline constexpr uint32_t kSharedHeaderSize = kShHeaderWords * 4;  // 1076
inline constexpr uintptr_t kSharedMoreCoreFailure = ~uintptr_t(0);

// The process's handle on the region.
struct SharedMemory {
    int32_t secondList;  // row iteration may continue into a table's second list
    void* view;  // the shared header; null while closed
    HANDLE mapping;
    HANDLE file;  // null without a file; INVALID_HANDLE_VALUE when it failed to open
    void* dictionary;  // view + the header's dictionary offset
};

// The one shared memory of the process.
SharedMemory& ProcessSharedMemory();

// Address of the view in this process: stored offsets are relative to it.
uintptr_t SharedBase();

// Opens or attaches the region, over fileName when it is not null. Returns
// 1, or 0 with the error code (13, 14, 15, 61, 812) in error. A file whose
// header does not describe a region (sizes or offsets out of range) is
// refused with 14 without being changed.
int OpenSharedMemory(SharedMemory& shm, const char16_t* fileName, uint32_t size, int32_t& error);

// Counts this user off; the last user of a file cuts it to the heap end.
void CloseSharedMemory(SharedMemory& shm);

// Moves the heap end by delta: returns the address of the old end when
// growing (the current end for 0), of the new end when shrinking, or
// kSharedMoreCoreFailure past the region size or below the heap floor.
uintptr_t SharedMoreCore(SharedMemory& shm, int32_t delta);

// A header word of the open region.
uint32_t& SharedWord(const SharedMemory& shm, int word);

// The mapping name, InstanceMappingName unless a test gives each process
// its own.
void SetSharedMappingName(const char16_t* name);
// "Ifcdkue73", "_" and 16 hex digits of a hash of the data root and, when
// set, the instance name (SHMI_INSTANCE_MUTEX). Mapping names are
// machine-wide: runtimes of other data roots or instances must not find each
// other's shared tables (a fresh start saw "Table already exists in catalog"
// and wrote into the other's table).
std::u16string InstanceMappingName();

// The engine mutex's name: "Ifcdkue71" beside the mapping name "Ifcdkue73",
// the mapping name with ".mutex" after it beside any other.
void EngineMutexName(char16_t* out, size_t units);

}  // namespace Imdb
