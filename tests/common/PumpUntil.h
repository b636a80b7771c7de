// Waits for a condition with a time limit while the calling thread's
// messages are dispatched: for a condition that a window or a timer of this
// thread brings about.
#pragma once

#include "platform/platform.h"

#include "platform/ui/WinUser.h"
#include "tests/common/WaitUntil.h"

namespace testutil {

// Dispatches the messages the calling thread has waiting.
inline void PumpPending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

inline bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs, DWORD pollMs = 2) {
    return WaitUntil(
        [&] {
            PumpPending();
            return condition();
        },
        timeoutMs, pollMs);
}

}  // namespace testutil
