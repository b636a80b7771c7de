// Wave sounds: PlaySoundW over the program's sound output, the audio device
// through SDL2 (none with SHMI_SOUND=none, or when there is no device: the
// sound then plays to nothing). Every sound is also reported to an observer
// (tests); a synchronous sound takes as long as its wave file lasts, with or
// without a device, so that callers that repeat a sound keep their pace.
#pragma once

#include "platform/win32/Types.h"

#include <string>

#define SND_SYNC 0x0000u
#define SND_ASYNC 0x0001u
#define SND_NODEFAULT 0x0002u
#define SND_LOOP 0x0008u
#define SND_NOSTOP 0x0010u
#define SND_PURGE 0x0040u
#define SND_FILENAME 0x00020000u

// A null sound stops the sound that plays. FALSE when the file cannot be
// read as a wave file.
BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);
inline BOOL PlaySound(LPCWSTR sound, HMODULE module, DWORD flags) { return PlaySoundW(sound, module, flags); }

namespace plat {
// Told of every sound started (file and flags) and stopped (empty file).
using SoundObserver = void (*)(const std::u16string& file, DWORD flags);
void SetSoundObserver(SoundObserver observer);
// A short tone beside the sound that plays (MessageBeep's, on a display).
void PlayBeep();
// The length of a wave file in milliseconds; -1 when it is no wave file.
long WaveDurationMs(const std::string& hostPath);
}  // namespace plat
