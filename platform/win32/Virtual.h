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

// Processor architectures and types of SYSTEM_INFO.
#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_MIPS 1
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF
#define PROCESSOR_INTEL_386 386
#define PROCESSOR_INTEL_486 486
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_INTEL_IA64 2200
#define PROCESSOR_AMD_X8664 8664
#define PROCESSOR_MIPS_R4000 4000
#define PROCESSOR_ARM920 2336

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

namespace plat {
// The processor architecture and type codes for a machine name as uname
// reports it ("x86_64", "i686", "aarch64", "armv7l"...); unknown machines get
// PROCESSOR_ARCHITECTURE_UNKNOWN and type 0.
void ProcessorOfMachine(const char* machine, WORD& architecture, DWORD& type);
}  // namespace plat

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
