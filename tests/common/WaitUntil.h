// Waits for a condition with a time limit, looking again every few
// milliseconds: the tests' one way to wait for another thread or process.
#pragma once

#include "platform/platform.h"

#include <functional>

namespace testutil {

inline bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs, DWORD pollMs = 5) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (GetTickCount() - start >= timeoutMs) return condition();
        Sleep(pollMs);
    }
}

// Asks a worker to stop (RequestStop) and waits, with a time limit, until
// it says it has (WaitStopped).
template <class Worker>
bool StopAndWait(Worker& worker, DWORD timeoutMs = 30000) {
    worker.RequestStop();
    return WaitUntil([&] { return worker.WaitStopped(); }, timeoutMs, 20);
}

}  // namespace testutil
