// GetVersionEx over uname: the kernel release's numbers under the embedded
// platform's id.
#include "platform/platform.h"

#include "platform/win32/Version.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Fills the caller's record from uname once its size field has been checked: a loop reads up to
// three numbers from the release text, and the system name with the release goes into
// szCSDVersion.
BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    utsname host{};
    uname(&host);
    // "6.1.0-18-amd64": major, minor, and the third number as the build.
    DWORD numbers[3] = {};
    const char* p = host.release;
    for (DWORD& n : numbers) {
        char* end = nullptr;
        n = static_cast<DWORD>(std::strtoul(p, &end, 10));
        // The number is stored before this test, so "6.1" yields 6, 1 and a build of 0.
        if (end == p || (*end != '.' && *end != '-')) break;
        p = end + 1;
    }
    info->dwMajorVersion = numbers[0];
    info->dwMinorVersion = numbers[1];
    info->dwBuildNumber = numbers[2];
    info->dwPlatformId = VER_PLATFORM_WIN32_CE;
    // 127 units leave room for the terminating zero.
    const std::u16string text = plat::FromUtf8(std::string(host.sysname) + " " + host.release).substr(0, 127);
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    std::memcpy(info->szCSDVersion, text.data(), text.size() * sizeof(char16_t));
    return TRUE;
}
