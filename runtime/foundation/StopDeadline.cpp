#include "platform/platform.h"

#include "runtime/foundation/StopDeadline.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace stopdeadline {
namespace {
std::mutex g_lock;
int g_depth = 0;
std::atomic<bool> g_running{false};
std::atomic<DWORD> g_start{0};
}  // namespace

void Begin() {
    std::lock_guard guard(g_lock);
    if (g_depth++ == 0) {
        g_start = GetTickCount();
        g_running = true;
    }
}

void End() {
    std::lock_guard guard(g_lock);
    if (g_depth > 0 && --g_depth == 0) g_running = false;
}

bool Running() { return g_running.load(); }

DWORD Left(DWORD boundMs) {
    if (!g_running.load()) return boundMs;
    const DWORD spent = GetTickCount() - g_start.load();
    const DWORD budget = std::min(boundMs, kWaitBudgetMs);
    return spent >= budget ? 0 : budget - spent;
}

DWORD WriterStopTick(DWORD ownTick, DWORD ownBoundMs) {
    if (!g_running.load()) return ownTick;
    // Counted from a start moved back by what the own bound exceeds the
    // budget, the writer's bound ends where the shared budget does.
    const DWORD shared = g_start.load() - (ownBoundMs > kWaitBudgetMs ? ownBoundMs - kWaitBudgetMs : 0);
    // The earlier end wins (ticks compared as distances from now).
    const DWORD now = GetTickCount();
    return (now - shared) > (now - ownTick) ? shared : ownTick;
}

}  // namespace stopdeadline
