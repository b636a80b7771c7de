// The messaging framework's platform data: what the operating system is, read
// once at start-up, and the framework's random values, seeded then.
#pragma once

#include <cstdint>

namespace MsgConnect {

struct MCPlatformData {
    bool Initialized = false;
    bool IsWindowsCE = false;
    bool IsWindowsNT = false;
    uint32_t MajorVersion = 0;
    uint32_t MinorVersion = 0;
    uint32_t BuildNumber = 0;
};

// Fills the platform data and seeds the random values; start-up calls it
// once, a second call refreshes both.
void InitializePlatformData();
// A copy, safe to read from any thread.
MCPlatformData GetPlatformData();
// The next random value (message identifiers, sealing salts); values are
// random from the first call even before InitializePlatformData.
uint32_t MCRandom();

} // namespace MsgConnect
