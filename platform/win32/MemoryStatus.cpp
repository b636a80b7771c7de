// GlobalMemoryStatus: physical memory and swap from /proc/meminfo (sysinfo
// when it cannot be read), the virtual figures from the address-space limit
// and the size of this process's mappings.
#include "platform/platform.h"

#include "platform/win32/MemoryStatus.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace plat {

namespace {

// The value in bytes of one "Name:   123 kB" line; false when absent.
bool Field(std::string_view text, std::string_view name, uint64_t& bytes) {
    size_t at = 0;
    for (;;) {
        at = text.find(name, at);
        if (at == std::string_view::npos) return false;
        // A hit counts only at the start of a line and directly before a colon. "Cached" is also
        // found inside "SwapCached:", but the character before it is "p", so the search goes on
        // behind that hit.
        const bool lineStart = at == 0 || text[at - 1] == '\n';
        const size_t colon = at + name.size();
        if (lineStart && colon < text.size() && text[colon] == ':') break;
        at = colon;
    }
    size_t p = at + name.size() + 1;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    uint64_t value = 0;
    // Fails when no digits follow or the number exceeds 64 bits. The output is then left as it
    // was, so a caller's preset 0 stands for a missing field.
    auto [end, ec] = std::from_chars(text.data() + p, text.data() + text.size(), value);
    if (ec != std::errc()) return false;
    std::string_view rest = text.substr(size_t(end - text.data()));
    rest = rest.substr(0, rest.find('\n'));
    const bool kilobytes = rest.find("kB") != std::string_view::npos;
    // Checked before multiplying, since the product would otherwise wrap to a small, plausible
    // number.
    if (kilobytes && value > std::numeric_limits<uint64_t>::max() / 1024) return false;
    bytes = kilobytes ? value * 1024 : value;
    return true;
}

// A file that cannot be opened gives an empty text, in which Field() finds nothing; ParseMemInfo()
// then returns false and the sysinfo path is taken.
std::string ReadText(const char* path) {
    std::ifstream in(path);
    if (!in) return std::string();
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The largest address space this process may use: its limit, or the user
// half of the 48-bit space of the machine.
uint64_t AddressSpaceLimit() {
    // 128 TiB with 64-bit pointers, 2 GiB with 32-bit ones. The soft RLIMIT_AS can only lower this
    // figure.
    uint64_t limit = sizeof(void*) == 8 ? (uint64_t(1) << 47) : (uint64_t(1) << 31);
    rlimit r{};
    if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY && uint64_t(r.rlim_cur) < limit)
        limit = r.rlim_cur;
    return limit;
}

// Saturates where SIZE_T is 32 bits wide: 6 GiB is reported as 4 GiB - 1 instead of wrapping to 2
// GiB.
SIZE_T Clamp(uint64_t x) {
    return x > std::numeric_limits<SIZE_T>::max() ? std::numeric_limits<SIZE_T>::max() : SIZE_T(x);
}

}  // namespace

bool ParseMemInfo(std::string_view text, MemInfo& info) {
    info = MemInfo();
    if (!Field(text, "MemTotal", info.totalPhys)) return false;
    if (!Field(text, "MemAvailable", info.availPhys)) {
        // These start at 0 because Field() does not write a value it cannot find; its result can
        // be ignored here and for the swap fields.
        uint64_t free = 0, buffers = 0, cached = 0;
        Field(text, "MemFree", free);
        Field(text, "Buffers", buffers);
        Field(text, "Cached", cached);
        info.availPhys = free + buffers + cached;
    }
    // The load calculation subtracts available from total in unsigned arithmetic, so available
    // must not be the larger one.
    if (info.availPhys > info.totalPhys) info.availPhys = info.totalPhys;
    Field(text, "SwapTotal", info.totalSwap);
    Field(text, "SwapFree", info.freeSwap);
    if (info.freeSwap > info.totalSwap) info.freeSwap = info.totalSwap;
    return true;
}

}  // namespace plat

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
    if (!status) return;
    plat::MemInfo m;
    if (!plat::ParseMemInfo(plat::ReadText("/proc/meminfo"), m)) {
        struct sysinfo s {};
        if (sysinfo(&s) == 0) {
            // sysinfo counts memory in blocks of mem_unit bytes; a unit of 0 is taken as plain
            // bytes. If sysinfo fails as well, the figures of m stay 0.
            const uint64_t unit = s.mem_unit ? s.mem_unit : 1;
            m.totalPhys = uint64_t(s.totalram) * unit;
            m.availPhys = (uint64_t(s.freeram) + s.bufferram) * unit;
            if (m.availPhys > m.totalPhys) m.availPhys = m.totalPhys;
            m.totalSwap = uint64_t(s.totalswap) * unit;
            m.freeSwap = uint64_t(s.freeswap) * unit;
        }
    }
    // The process's mapped size ("VmSize") is what it has taken of its space.
    uint64_t used = 0;
    plat::Field(plat::ReadText("/proc/self/status"), "VmSize", used);
    const uint64_t space = plat::AddressSpaceLimit();

    *status = MEMORYSTATUS{};
    status->dwLength = sizeof(MEMORYSTATUS);
    // Adding half the total rounds to the nearest percent: total 1000 and available 335 give
    // (66500 + 500) / 1000 = 67. A total of 0 must not reach the division.
    status->dwMemoryLoad = m.totalPhys ? DWORD(((m.totalPhys - m.availPhys) * 100 + m.totalPhys / 2) / m.totalPhys) : 0;
    status->dwTotalPhys = plat::Clamp(m.totalPhys);
    status->dwAvailPhys = plat::Clamp(m.availPhys);
    status->dwTotalPageFile = plat::Clamp(m.totalPhys + m.totalSwap);
    status->dwAvailPageFile = plat::Clamp(m.availPhys + m.freeSwap);
    status->dwTotalVirtual = plat::Clamp(space);
    status->dwAvailVirtual = plat::Clamp(used < space ? space - used : 0);
}
