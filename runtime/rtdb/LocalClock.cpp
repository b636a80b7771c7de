// The local clock of the variable database.
#include "platform/platform.h"

#include "runtime/rtdb/LocalClock.h"

#include <time.h>

#include <chrono>

namespace rtdb {

namespace {
long long SecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The coarse clock is the precise one as of the kernel's last tick: never
// ahead of it and behind it by less than a tick (a few milliseconds). While
// it reads a second with more than this left of it, the precise clock is in
// that second too.
constexpr long kCoarseMarginNs = 100'000'000;

bool StillInSecond(long long second) {
    timespec coarse;
    return clock_gettime(CLOCK_REALTIME_COARSE, &coarse) == 0 && coarse.tv_sec == second &&
           coarse.tv_nsec < 1'000'000'000 - kCoarseMarginNs;
}
}  // namespace

COleDateTime LocalNow() {
    // Stamps are whole seconds (the date conversion drops milliseconds), so
    // each thread keeps the date of the last second it converted, and asks
    // the precise clock (tens of nanoseconds in a virtual machine) only near
    // the end of that second.
    thread_local long long cachedSecond = -1;
    thread_local DOUBLE cachedDate = 0;
    if (cachedSecond >= 0 && StillInSecond(cachedSecond)) return COleDateTime(cachedDate);
    const long long before = SecondsNow();
    if (before == cachedSecond) return COleDateTime(cachedDate);
    SYSTEMTIME st;
    GetLocalTime(&st);
    const long long after = SecondsNow();
    DOUBLE date = 0;
    SystemTimeToVariantTime(&st, &date);
    // Kept only when no second boundary fell between the readings and the
    // local second is the clock's (zone offsets are whole minutes).
    if (before == after && st.wSecond == after % 60) {
        cachedSecond = after;
        cachedDate = date;
    }
    return COleDateTime(date);
}

}  // namespace rtdb
