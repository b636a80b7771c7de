// Waits for a condition with a time limit, the one way tests wait for what
// other threads or processes do.
#pragma once

#include "platform/platform.h"

namespace testutil {

// Polls the condition every pollMs until it holds; false once timeoutMs have
// passed without it.
template <class Condition>
bool WaitUntil(Condition&& condition, DWORD timeoutMs = 30000, DWORD pollMs = 5) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start >= timeoutMs) return condition();
        Sleep(pollMs);
    }
    return true;
}

} // namespace testutil
