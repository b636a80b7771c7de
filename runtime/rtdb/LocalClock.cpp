// The local clock of the variable database.
#include "platform/platform.h"

#include "runtime/rtdb/LocalClock.h"

#include <chrono>

namespace rtdb {

namespace {
long long SecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

COleDateTime LocalNow() {
    // Stamps are whole seconds (the date conversion drops milliseconds), so
    // each thread keeps the date of the last second it converted.
    thread_local long long cachedSecond = -1;
    thread_local DOUBLE cachedDate = 0;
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

} // namespace rtdb
