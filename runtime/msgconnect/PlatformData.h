// The messaging framework's platform data: what the operating system is, read
// once at start-up, and the framework's random values.
#pragma once

#include <cstddef>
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

// Fills the platform data; start-up calls it
// once, a second call refreshes it.
void InitializePlatformData();
// A copy, safe to read from any thread.
MCPlatformData GetPlatformData();
// The next random value (message identifiers, sealing salts), from the
// kernel's cryptographic source; random from the first call on.
uint32_t MCRandom();
void MCRandomBytes(void* buffer, size_t n);

}  // namespace MsgConnect
