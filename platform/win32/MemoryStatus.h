// The memory status of the system: GlobalMemoryStatus over /proc/meminfo,
// sysinfo and the process's own address space.
#pragma once

#include "platform/win32/Types.h"

#include <string_view>

typedef struct _MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;  // percent of physical memory in use
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;  // the commit limit: physical memory plus swap
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;  // the user address space of this process
    SIZE_T dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;

void GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer);

namespace plat {
// The physical and swap figures of a /proc/meminfo text, in bytes; false
// when it lacks "MemTotal". Without "MemAvailable" (old kernels) the free,
// buffer and cache memory stand for it.
struct MemInfo {
    uint64_t totalPhys = 0, availPhys = 0, totalSwap = 0, freeSwap = 0;
};
bool ParseMemInfo(std::string_view text, MemInfo& info);
}  // namespace plat
