// Virtual memory on mmap: reservations are PROT_NONE anonymous mappings
// tracked in a process-wide table, commits change their protection.
#include "platform/platform.h"

#include "platform/win32/Virtual.h"

#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uintptr_t kGranularity = SHMI_ALLOCATION_GRANULARITY;
constexpr uintptr_t kMaxAddress = 0x00007FFFFFFEFFFFull;

uintptr_t PageSize() {
    static const uintptr_t size = uintptr_t(sysconf(_SC_PAGESIZE));
    return size;
}

uintptr_t RoundDown(uintptr_t v, uintptr_t step) { return v - v % step; }
// 0x1234 with a step of 0x1000 goes through RoundDown(0x2233) to 0x2000, and a multiple of step
// stays as it is. v + step - 1 must not overflow.
uintptr_t RoundUp(uintptr_t v, uintptr_t step) { return RoundDown(v + step - 1, step); }

// Protection per page: 0 while only reserved, else the PAGE_* value.
struct Reservation {
    uintptr_t size;
    // The protection given when the range was reserved; VirtualQuery reports it as
    // AllocationProtect, and later commits leave it unchanged.
    DWORD protect;
    std::vector<DWORD> pages;
};

// Guards gReservations. VirtualAlloc, VirtualFree and VirtualQuery take it; the helpers below rely
// on the caller holding it and must not lock it again, since std::mutex is not recursive.
std::mutex gMutex;
std::map<uintptr_t, Reservation> gReservations;  // by base address

bool ValidProtect(DWORD p) { return p == PAGE_NOACCESS || p == PAGE_READONLY || p == PAGE_READWRITE; }

// PAGE_NOACCESS gives the same PROT_NONE as a page that is only reserved, so the kernel cannot
// tell the two apart and only Reservation::pages can.
int PosixProt(DWORD p) {
    return p == PAGE_READWRITE ? PROT_READ | PROT_WRITE : p == PAGE_READONLY ? PROT_READ : PROT_NONE;
}

// The reservation that holds [addr, addr + size), or null.
std::map<uintptr_t, Reservation>::iterator Holding(uintptr_t addr, uintptr_t size) {
    // upper_bound finds the first base above addr, so the entry before it is the only one that can
    // hold addr.
    auto it = gReservations.upper_bound(addr);
    if (it == gReservations.begin()) return gReservations.end();
    --it;
    // Compared by subtraction, so that no sum can wrap: first addr's offset must lie inside the
    // reservation, then size must fit into what remains after it.
    if (addr - it->first >= it->second.size || size > it->second.size - (addr - it->first)) return gReservations.end();
    return it;
}

bool Overlaps(uintptr_t base, uintptr_t size) {
    // Recorded ranges never overlap each other, so it is enough to look at the last one that
    // starts below the new end. If that one stops at or before base, so do the ones before it.
    auto it = gReservations.lower_bound(base + size);
    if (it == gReservations.begin()) return false;
    --it;
    return it->first + it->second.size > base;
}

// Reserves size bytes at base (0: anywhere) aligned to the granularity.
uintptr_t Reserve(uintptr_t base, uintptr_t size) {
    if (base) {
        if (Overlaps(base, size)) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return 0;
        }
        // MAP_FIXED_NOREPLACE refuses a range that some other mapping in the process already
        // holds, such as a library's, which gReservations knows nothing of; MAP_FIXED would
        // silently replace it.
        void* p = mmap(reinterpret_cast<void*>(base), size, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == MAP_FAILED) {
            SetLastError(errno == EEXIST ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        if (reinterpret_cast<uintptr_t>(p) != base) {  // a kernel that treats the address as a hint
            munmap(p, size);
            SetLastError(ERROR_INVALID_ADDRESS);
            return 0;
        }
        return base;
    }
    // mmap aligns to pages only, so one granularity more is mapped and the surplus cut off at both
    // ends. With a granularity of 0x10000, size 0x5000 and start 0x13000, aligned is 0x20000:
    // 0xD000 bytes go in front and 0x3000 behind.
    void* p = mmap(nullptr, size + kGranularity, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    uintptr_t start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = RoundUp(start, kGranularity);
    if (aligned > start) munmap(p, aligned - start);
    uintptr_t tail = start + size + kGranularity - (aligned + size);
    if (tail) munmap(reinterpret_cast<void*>(aligned + size), tail);
    return aligned;
}

bool Commit(Reservation& r, uintptr_t rbase, uintptr_t addr, uintptr_t size, DWORD protect) {
    if (mprotect(reinterpret_cast<void*>(addr), size, PosixProt(protect)) != 0) {
        SetLastError(plat::Win32ErrorFromErrno(errno));
        return false;
    }
    // Pages are marked only after mprotect succeeded. The index counts from the reservation's
    // base: with 4096-byte pages, base 0x10000 and a = 0x13000 is entry 3.
    for (uintptr_t a = addr; a < addr + size; a += PageSize()) r.pages[(a - rbase) / PageSize()] = protect;
    return true;
}

}  // namespace

void plat::ProcessorOfMachine(const char* machine, WORD& architecture, DWORD& type) {
    const std::string m = machine ? machine : "";
    auto starts = [&](const char* prefix) { return m.rfind(prefix, 0) == 0; };
    architecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
    type = 0;
    if (m == "x86_64" || m == "amd64") {
        architecture = PROCESSOR_ARCHITECTURE_AMD64;
        type = PROCESSOR_AMD_X8664;
    } else if (m.size() == 4 && m[0] == 'i' && m.compare(2, 2, "86") == 0 && m[1] >= '3' && m[1] <= '6') {
        architecture = PROCESSOR_ARCHITECTURE_INTEL;
        type = m[1] == '3' ? PROCESSOR_INTEL_386 : m[1] == '4' ? PROCESSOR_INTEL_486 : PROCESSOR_INTEL_PENTIUM;
    } else if (m == "ia64") {
        architecture = PROCESSOR_ARCHITECTURE_IA64;
        type = PROCESSOR_INTEL_IA64;
    } else if (m == "aarch64" || m == "arm64") {
        architecture = PROCESSOR_ARCHITECTURE_ARM64;
        type = PROCESSOR_ARM920;
    } else if (starts("arm")) {
        // "arm64" must have been matched above, because this prefix takes it too; "armv7l" ends up
        // here.
        architecture = PROCESSOR_ARCHITECTURE_ARM;
        type = PROCESSOR_ARM920;
    } else if (starts("mips")) {
        architecture = PROCESSOR_ARCHITECTURE_MIPS;
        type = PROCESSOR_MIPS_R4000;
    }
}

void GetSystemInfo(LPSYSTEM_INFO info) {
    if (!info) return;
    *info = SYSTEM_INFO{};
    struct utsname machine {};
    if (uname(&machine) == 0)
        plat::ProcessorOfMachine(machine.machine, info->wProcessorArchitecture, info->dwProcessorType);
    else
        info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
    info->dwPageSize = DWORD(PageSize());
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(kGranularity));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(kMaxAddress);
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when it cannot tell; counting one keeps the mask below from being empty.
    // Four processors give (1 << 4) - 1 = 0xF, and 64 or more take all ones because a shift by the
    // full width is undefined.
    info->dwNumberOfProcessors = n > 0 ? DWORD(n) : 1;
    info->dwActiveProcessorMask =
        info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << info->dwNumberOfProcessors) - 1;
    info->dwAllocationGranularity = DWORD(kGranularity);
}

LPVOID VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD type, DWORD protect) {
    uintptr_t addr = reinterpret_cast<uintptr_t>(lpAddress);
    type &= ~MEM_TOP_DOWN;
    // Limiting dwSize to what is left below kMaxAddress also keeps addr + dwSize from wrapping in
    // the roundings that follow.
    if (dwSize == 0 || !ValidProtect(protect) || (type & ~(MEM_RESERVE | MEM_COMMIT)) || !type || addr > kMaxAddress ||
        dwSize > kMaxAddress - addr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(gMutex);
    if ((type & MEM_RESERVE) || !addr) {
        uintptr_t base = RoundDown(addr, kGranularity);
        // Measured from the rounded base, so the requested bytes stay covered: with 0x10000
        // granularity and 0x1000 pages, addr 0x12345 and dwSize 0x1000 give base 0x10000 and size
        // 0x4000.
        uintptr_t size = RoundUp(addr + dwSize, PageSize()) - base;
        uintptr_t got = Reserve(base, size);
        if (!got) return nullptr;
        Reservation& r = gReservations[got];
        r = Reservation{size, protect, std::vector<DWORD>(size / PageSize(), 0)};
        // A commit made together with the reservation spans the whole rounded range. If it fails,
        // mapping and table entry both go, since the caller gets no address to release.
        if ((type & MEM_COMMIT) && !Commit(r, got, got, size, protect)) {
            munmap(reinterpret_cast<void*>(got), size);
            gReservations.erase(got);
            return nullptr;
        }
        return reinterpret_cast<LPVOID>(got);
    }
    // Every page touched by the range is committed, and the result is the first page's start, not
    // lpAddress: 0x20 bytes at 0x12FF0 commit two 4096-byte pages and return 0x12000.
    uintptr_t start = RoundDown(addr, PageSize());
    uintptr_t size = RoundUp(addr + dwSize, PageSize()) - start;
    auto it = Holding(start, size);
    if (it == gReservations.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    if (!Commit(it->second, it->first, start, size, protect)) return nullptr;
    return reinterpret_cast<LPVOID>(start);
}

BOOL VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD type) {
    uintptr_t addr = reinterpret_cast<uintptr_t>(lpAddress);
    std::lock_guard<std::mutex> lock(gMutex);
    if (type == MEM_RELEASE) {
        auto it = gReservations.find(addr);
        if (dwSize != 0 || it == gReservations.end()) {
            SetLastError(dwSize != 0 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        munmap(lpAddress, it->second.size);
        gReservations.erase(it);
        return TRUE;
    }
    if (type != MEM_DECOMMIT || addr > kMaxAddress || dwSize > kMaxAddress - addr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uintptr_t start = RoundDown(addr, PageSize());
    uintptr_t size = RoundUp(addr + dwSize, PageSize()) - start;
    if (dwSize == 0) {
        auto it = gReservations.find(addr);
        if (it == gReservations.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        size = it->second.size;
    }
    auto it = Holding(start, size);
    if (it == gReservations.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    // Dropping the pages makes them read as zero when committed again.
    void* p = reinterpret_cast<void*>(start);
    if (madvise(p, size, MADV_DONTNEED) != 0 || mprotect(p, size, PROT_NONE) != 0) {
        SetLastError(plat::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    // Entry 0 returns the pages to the reserved state; the address range stays mapped, so mmap
    // does not hand it out elsewhere before MEM_RELEASE.
    for (uintptr_t a = start; a < start + size; a += PageSize()) it->second.pages[(a - it->first) / PageSize()] = 0;
    return TRUE;
}

namespace {

// The mapping of anyone in the process that holds addr, or the next one
// above it: [begin, end) and whether it holds addr. From /proc/self/maps,
// the only place that knows the mappings of the loader and the C library.
bool FindMapping(uintptr_t addr, uintptr_t& begin, uintptr_t& end, bool& holds, std::string& perms) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long b = 0, e = 0;
        char p[5] = {};
        if (sscanf(line.c_str(), "%llx-%llx %4s", &b, &e, p) != 3) continue;
        // The kernel lists mappings in ascending order, so the first one ending above addr either
        // holds it or is the next one up.
        if (e <= addr) continue;
        begin = uintptr_t(b);
        end = uintptr_t(e);
        holds = b <= addr;
        perms = p;
        return true;
    }
    return false;
}

}  // namespace

SIZE_T VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION info, SIZE_T dwLength) {
    uintptr_t addr = RoundDown(reinterpret_cast<uintptr_t>(lpAddress), PageSize());
    if (!info || dwLength < sizeof(MEMORY_BASIC_INFORMATION) || addr > kMaxAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *info = MEMORY_BASIC_INFORMATION{};
    info->BaseAddress = reinterpret_cast<PVOID>(addr);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = Holding(addr, 1);
        if (it != gReservations.end()) {
            const Reservation& r = it->second;
            // The run ends where the page state changes or at the end of the reservation, even if
            // another reservation with the same state follows directly.
            size_t first = (addr - it->first) / PageSize(), i = first;
            DWORD state = r.pages[first];
            while (i < r.pages.size() && r.pages[i] == state) ++i;
            info->AllocationBase = reinterpret_cast<PVOID>(it->first);
            info->AllocationProtect = r.protect;
            info->RegionSize = (i - first) * PageSize();
            info->State = state ? MEM_COMMIT : MEM_RESERVE;
            info->Protect = state;
            info->Type = MEM_PRIVATE;
            return sizeof(MEMORY_BASIC_INFORMATION);
        }
    }
    uintptr_t begin = 0, end = 0;
    bool holds = false;
    std::string perms;
    if (!FindMapping(addr, begin, end, holds, perms)) {
        begin = kMaxAddress + 1;
        holds = false;
    }
    if (!holds) {
        info->RegionSize = begin - addr;
        info->State = MEM_FREE;
        info->Protect = PAGE_NOACCESS;
        return sizeof(MEMORY_BASIC_INFORMATION);
    }
    info->AllocationBase = reinterpret_cast<PVOID>(begin);
    // Counted from the queried page, not from the mapping's start, so adding it to BaseAddress
    // gives the end of the mapping.
    info->RegionSize = end - addr;
    info->State = MEM_COMMIT;
    // Execute permission is not reported: "r-xp" comes out as PAGE_READONLY.
    info->Protect = perms[1] == 'w' ? PAGE_READWRITE : perms[0] == 'r' ? PAGE_READONLY : PAGE_NOACCESS;
    info->AllocationProtect = info->Protect;
    info->Type = plat::ViewRegionSize(lpAddress) ? MEM_MAPPED : MEM_PRIVATE;
    return sizeof(MEMORY_BASIC_INFORMATION);
}

namespace plat {
void PrefaultPages(void* address, size_t size) {
#ifdef MADV_POPULATE_WRITE
    // The result is ignored: if the kernel refuses the advice, the pages are simply faulted in on
    // first write.
    madvise(address, size, MADV_POPULATE_WRITE);
#else
    (void)address;
    (void)size;
#endif
}
}  // namespace plat
