// Virtual memory of the Windows API on POSIX: reserving, committing,
// decommitting and releasing address ranges, the query of a range's state,
// and the system's page size and allocation granularity.
#pragma once

#include "platform/win32/FileMapping.h"
#include "platform/win32/Types.h"

#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_DECOMMIT 0x00004000u
#define MEM_RELEASE 0x00008000u
#define MEM_FREE 0x00010000u
#define MEM_PRIVATE 0x00020000u
#define MEM_MAPPED 0x00040000u
#define MEM_TOP_DOWN 0x00100000u

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
typedef SYSTEM_INFO* LPSYSTEM_INFO;

struct MEMORY_BASIC_INFORMATION {
    PVOID BaseAddress;
    PVOID AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;  // MEM_COMMIT, MEM_RESERVE or MEM_FREE
    DWORD Protect;
    DWORD Type;  // MEM_PRIVATE or MEM_MAPPED; 0 when free
};
typedef MEMORY_BASIC_INFORMATION* PMEMORY_BASIC_INFORMATION;

void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);

// MEM_RESERVE starts at a multiple of the allocation granularity; a range
// already in use there fails with ERROR_INVALID_ADDRESS. MEM_COMMIT alone
// needs an address inside one reservation (or null: reserve and commit).
// Committed pages read as zero until written. MEM_TOP_DOWN is a hint only.
// Protections: PAGE_NOACCESS, PAGE_READONLY, PAGE_READWRITE.
LPVOID VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect);

// MEM_RELEASE takes the reservation's base and a size of 0; MEM_DECOMMIT a
// range inside one reservation (size 0 with the base: all of it).
BOOL VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType);

// State of the run of pages from the page holding lpAddress that share one
// state and protection. Ranges outside our reservations are reported from
// the process's mappings: free up to the next mapping, or committed up to
// the end of a mapping of someone else. Returns the bytes written, 0 on
// failure.
SIZE_T VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer, SIZE_T dwLength);

namespace plat {
// Touches committed pages in advance so that first writes do not each take a
// fault; a hint only (older kernels ignore it).
void PrefaultPages(void* address, size_t size);
}  // namespace plat
