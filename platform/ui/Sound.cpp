// Wave sounds: the file is checked and timed, the observer is told, and the
// sound goes to the audio device through SDL2's audio on a thread of its
// own; a synchronous sound waits for its length. A beep plays beside it on a
// stream of its own, so that it cuts no alarm's sound short. Without a device
// (or with SHMI_SOUND=none) sounds play to nothing, said once on stderr.
#include "platform/platform.h"

#include "platform/ui/Sound.h"

#include "platform/win32/SystemLibrary.h"
#include "platform/win32/Unicode.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {
std::atomic<plat::SoundObserver> g_observer{nullptr};

// clang-format off
#define SHMI_SDL_AUDIO_FUNCTIONS(X) X(SDL_InitSubSystem) X(SDL_GetError) X(SDL_RWFromFile) X(SDL_LoadWAV_RW) X(SDL_FreeWAV) X(SDL_OpenAudioDevice) X(SDL_CloseAudioDevice) X(SDL_PauseAudioDevice) X(SDL_QueueAudio) X(SDL_ClearQueuedAudio) X(SDL_GetQueuedAudioSize)
// clang-format on
SHMI_SYSTEM_LIBRARY(SdlAudioApi, SdlAudio, "libSDL2-2.0.so.0", SHMI_SDL_AUDIO_FUNCTIONS)

// The audio thread: it alone calls SDL's audio. A request replaces the sound
// that plays; a looping sound is queued again before it runs dry, a finished
// one closes its device.
class AudioOut {
public:
    static AudioOut& Get() {
        // Never destroyed: a sound may be asked for from another object's
        // destructor at exit.
        static AudioOut* out = new AudioOut;
        return *out;
    }
    void Play(const std::string& hostPath, bool loop) { Post(Request{hostPath, loop, false}); }
    void Stop() { Post(Request{std::string(), false, true}); }
    void Beep() { Post(Request{std::string(), false, false, true}); }

private:
    struct Request {
        std::string path;
        bool loop = false, stop = false, beep = false;
    };
    void Post(Request r) {
        std::lock_guard guard(m_lock);
        if (m_ending) return;
        if (!m_started) {
            m_started = true;
            std::thread([this] { Run(); }).detach();
            // The thread must be out of SDL before the libraries under it
            // (the sound server's, X's) are taken down at exit; handlers
            // registered now run before those libraries' own.
            std::atexit([] { Get().EndAtExit(); });
        }
        m_requests.push_back(std::move(r));
        m_wake.notify_one();
    }
    void EndAtExit() {
        std::unique_lock lock(m_lock);
        m_ending = true;
        m_wake.notify_all();
        // Bounded: an audio server that hangs must not hold the exit.
        m_wake.wait_for(lock, std::chrono::seconds(2), [&] { return m_ended; });
    }
    void Run() {
#if defined(__SANITIZE_ADDRESS__)
        // SDL and the sound server's libraries keep buffers for the life of
        // the process; they are not ours to report.
        __lsan_disable();
#endif
        for (;;) {
            Request r;
            bool have = false;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait_for(lock, std::chrono::milliseconds(m_device || m_beep ? 50 : 1000),
                                [&] { return m_ending || !m_requests.empty(); });
                if (m_ending) {
                    lock.unlock();
                    Close();
                    CloseBeep();
                    lock.lock();
                    m_ended = true;
                    m_wake.notify_all();
                    return;
                }
                if (!m_requests.empty()) {
                    r = std::move(m_requests.front());
                    m_requests.pop_front();
                    have = true;
                }
            }
            if (have && r.beep) {
                OpenBeep();
            } else if (have) {
                Close();
                if (!r.stop) Open(r.path, r.loop);
            }
            Tend();
            if (m_beep && m_api->SDL_GetQueuedAudioSize(m_beep) == 0) CloseBeep();
        }
    }
    // The library and its audio part, once; false (said once) without them.
    bool Ready() {
        if (m_tried) return m_api != nullptr;
        m_tried = true;
        const char* setting = std::getenv("SHMI_SOUND");
        if (setting && std::strcmp(setting, "none") == 0) return false;
        const SdlAudioApi* api = SdlAudio();
        if (!api) {
            std::fprintf(stderr, "sound: SDL2 cannot be loaded; sounds play to nothing\n");
            return false;
        }
        if (api->SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "sound: no audio output (%s); sounds play to nothing\n", api->SDL_GetError());
            return false;
        }
        m_api = api;
        return true;
    }
    void Open(const std::string& path, bool loop) {
        if (!Ready()) return;
        SDL_AudioSpec format{};
        Uint8* buffer = nullptr;
        Uint32 length = 0;
        if (!m_api->SDL_LoadWAV_RW(m_api->SDL_RWFromFile(path.c_str(), "rb"), 1, &format, &buffer, &length)) {
            std::fprintf(stderr, "sound: %s: %s\n", path.c_str(), m_api->SDL_GetError());
            return;
        }
        const SDL_AudioDeviceID device = m_api->SDL_OpenAudioDevice(nullptr, 0, &format, nullptr, 0);
        if (device == 0) {
            if (!m_saidNoDevice) {
                m_saidNoDevice = true;
                std::fprintf(stderr, "sound: no audio device (%s); sounds play to nothing\n", m_api->SDL_GetError());
            }
            m_api->SDL_FreeWAV(buffer);
            return;
        }
        m_device = device;
        m_buffer = buffer;
        m_length = length;
        m_loop = loop;
        m_api->SDL_QueueAudio(m_device, m_buffer, m_length);
        m_api->SDL_PauseAudioDevice(m_device, 0);
    }
    // A short tone, faded in and out so that it does not click.
    void OpenBeep() {
        if (!Ready()) return;
        constexpr int kRate = 22050, kSamples = kRate * 3 / 20, kFade = kRate / 200;
        if (m_tone.empty()) {
            m_tone.resize(kSamples);
            for (int i = 0; i < kSamples; ++i) {
                const double fade = std::min({1.0, double(i) / kFade, double(kSamples - 1 - i) / kFade});
                m_tone[size_t(i)] =
                    Sint16(std::lround(6000.0 * fade * std::sin(2.0 * 3.14159265358979323846 * 880.0 * i / kRate)));
            }
        }
        if (!m_beep) {
            SDL_AudioSpec format{};
            format.freq = kRate;
            format.format = AUDIO_S16SYS;
            format.channels = 1;
            format.samples = 512;
            m_beep = m_api->SDL_OpenAudioDevice(nullptr, 0, &format, nullptr, 0);
            if (!m_beep) return;
            m_api->SDL_PauseAudioDevice(m_beep, 0);
        }
        // Beeps in a row play one after the other, at most two behind.
        if (m_api->SDL_GetQueuedAudioSize(m_beep) < 2 * m_tone.size() * sizeof(Sint16))
            m_api->SDL_QueueAudio(m_beep, m_tone.data(), Uint32(m_tone.size() * sizeof(Sint16)));
    }
    void CloseBeep() {
        if (!m_beep) return;
        m_api->SDL_ClearQueuedAudio(m_beep);
        m_api->SDL_CloseAudioDevice(m_beep);
        m_beep = 0;
    }
    void Tend() {
        if (!m_device) return;
        const Uint32 queued = m_api->SDL_GetQueuedAudioSize(m_device);
        if (m_loop) {
            // Another round while half of one is still to play.
            if (queued < m_length / 2 + 1) m_api->SDL_QueueAudio(m_device, m_buffer, m_length);
        } else if (queued == 0) {
            Close();
        }
    }
    void Close() {
        if (!m_device) return;
        m_api->SDL_ClearQueuedAudio(m_device);
        m_api->SDL_CloseAudioDevice(m_device);
        m_api->SDL_FreeWAV(m_buffer);
        m_device = 0;
        m_buffer = nullptr;
        m_length = 0;
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Request> m_requests;
    bool m_started = false;
    bool m_ending = false, m_ended = false;  // set by the exit; by the thread as it ends
    // The audio thread's own.
    bool m_tried = false, m_saidNoDevice = false, m_loop = false;
    const SdlAudioApi* m_api = nullptr;
    SDL_AudioDeviceID m_device = 0, m_beep = 0;
    std::vector<Sint16> m_tone;
    Uint8* m_buffer = nullptr;
    Uint32 m_length = 0;
};

uint32_t Le32(const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}
}  // namespace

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

void PlayBeep() { AudioOut::Get().Beep(); }

}  // namespace plat

BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
    const plat::SoundObserver observer = g_observer.load();
    if (!sound || (flags & SND_PURGE)) {
        if (observer) observer(std::u16string(), flags);
        AudioOut::Get().Stop();
        return TRUE;
    }
    const std::string host = plat::MapPath(sound);
    const long duration = host.empty() ? -1 : plat::WaveDurationMs(host);
    if (duration < 0) return FALSE;
    if (observer) observer(std::u16string(sound), flags);
    AudioOut::Get().Play(host, (flags & SND_LOOP) != 0);
    // A synchronous sound lasts as long as the file (at most a minute here).
    if (!(flags & (SND_ASYNC | SND_LOOP))) Sleep(DWORD(std::min<long>(duration, 60000)));
    return TRUE;
}
