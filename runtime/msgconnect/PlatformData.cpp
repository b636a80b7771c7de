// The messaging framework's platform data and random values.
#include "platform/platform.h"

#include "runtime/msgconnect/PlatformData.h"
#include "platform/win32/Version.h"

#include <mutex>
#include <random>

namespace MsgConnect {
namespace {

struct State {
    std::mutex lock;
    MCPlatformData data;
    std::mt19937 random{GetTickCount() ^ GetCurrentProcessId()};
};

State& S() {
    static State* s = new State; // outlives every static destructor that might log a message
    return *s;
}

} // namespace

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
    s.random.seed(GetTickCount() ^ (GetCurrentProcessId() << 16) ^ static_cast<uint32_t>(GetCurrentThreadId()));
}

MCPlatformData GetPlatformData() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.data;
}

uint32_t MCRandom() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<uint32_t>(s.random());
}

} // namespace MsgConnect
