// The messaging framework's platform data and random values.
#include "platform/platform.h"

#include "runtime/msgconnect/PlatformData.h"
#include "platform/win32/Version.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace MsgConnect {
namespace {

struct State {
    std::mutex lock;
    MCPlatformData data;
};

State& S() {
    static State* s = new State;  // outlives every static destructor that might log a message
    return *s;
}

}  // namespace

void InitializePlatformData() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const bool known = GetVersionExW(&info) != FALSE;
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.data.Initialized = true;
    s.data.IsWindowsCE = known && info.dwPlatformId == VER_PLATFORM_WIN32_CE;
    s.data.IsWindowsNT = known && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    s.data.MajorVersion = known ? info.dwMajorVersion : 0;
    s.data.MinorVersion = known ? info.dwMinorVersion : 0;
    s.data.BuildNumber = known ? info.dwBuildNumber : 0;
}

MCPlatformData GetPlatformData() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.data;
}

uint32_t MCRandom() {
    uint32_t value = 0;
    MCRandomBytes(&value, sizeof value);
    return value;
}

void MCRandomBytes(void* buffer, size_t n) {
    // The kernel's cryptographic source: ids and salts must not be guessable
    // by a peer. getrandom blocks only until the pool is first seeded.
    auto* p = static_cast<unsigned char*>(buffer);
    while (n > 0) {
        const ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            abort();  // no safe fallback exists for a failing kernel source
        }
        p += got;
        n -= size_t(got);
    }
}

}  // namespace MsgConnect
