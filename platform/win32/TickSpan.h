// The time between two tick counts (GetTickCount) that may come from
// different threads.
#pragma once

#include "platform/win32/Types.h"

namespace plat {

// Milliseconds from `since` to `now`. A `since` later than `now` (taken on
// another thread just after `now` was read, or made odd to mean "set") gives
// 0, where `now - since` would wrap to 49.7 days; spans over 24.8 days count
// as such a later tick, so it serves watches of seconds to hours.
inline DWORD TickSpan(DWORD now, DWORD since) {
    const DWORD span = now - since;
    return span > 0x7FFFFFFFu ? 0 : span;
}

}  // namespace plat
