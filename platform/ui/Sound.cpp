// Wave sounds without an audio device: the file is checked and timed, the
// observer is told, a synchronous sound waits for its length.
#include "platform/platform.h"

#include "platform/ui/Sound.h"

#include "platform/win32/Unicode.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

namespace {
std::atomic<plat::SoundObserver> g_observer{nullptr};

uint32_t Le32(const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}
} // namespace

namespace plat {

void SetSoundObserver(SoundObserver observer) { g_observer = observer; }

long WaveDurationMs(const std::string& hostPath) {
    std::ifstream file(hostPath, std::ios::binary);
    char header[12];
    if (!file.read(header, 12) || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return -1;
    uint32_t byteRate = 0;
    // Chunks: "fmt " gives the byte rate, "data" the length.
    for (int chunks = 0; chunks < 64; ++chunks) {
        char chunk[8];
        if (!file.read(chunk, 8)) return -1;
        const uint32_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            char format[16];
            if (size < 16 || !file.read(format, 16)) return -1;
            byteRate = Le32(format + 8);
            file.seekg(std::streamoff(size - 16 + (size & 1)), std::ios::cur);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (byteRate == 0) return -1;
            return long(uint64_t(size) * 1000 / byteRate);
        } else {
            file.seekg(std::streamoff(size + (size & 1)), std::ios::cur);
        }
    }
    return -1;
}

} // namespace plat

BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
    const plat::SoundObserver observer = g_observer.load();
    if (!sound || (flags & SND_PURGE)) {
        if (observer) observer(std::u16string(), flags);
        return TRUE;
    }
    const std::string host = plat::MapPath(sound);
    const long duration = host.empty() ? -1 : plat::WaveDurationMs(host);
    if (duration < 0) return FALSE;
    if (observer) observer(std::u16string(sound), flags);
    // A synchronous sound lasts as long as the file (at most a minute here).
    if (!(flags & (SND_ASYNC | SND_LOOP))) Sleep(DWORD(std::min<long>(duration, 60000)));
    return TRUE;
}
