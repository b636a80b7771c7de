// The platform's SYSTEMTIME <-> DATE conversions and the millisecond-exact
// forms used for the system's own time stamps.
#include "platform/platform.h"

#include "platform/com/OleDate.h"
#include "platform/win32/Calendar.h"

#include <ctime>
#include <sys/time.h>

INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime) {
    if (!lpSystemTime || !pvtime) return FALSE;
    const SYSTEMTIME& st = *lpSystemTime;
    DATE d;
    // The platform drops milliseconds here; callers that need them use
    // plat::SystemTimeToDateMs.
    if (!plat::DateFromParts(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, 0, d)) return FALSE;
    *pvtime = d;
    return TRUE;
}

INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime) {
    if (!lpSystemTime) return FALSE;
    SYSTEMTIME st;
    if (!plat::DateToParts(vtime, st, true)) return FALSE;
    *lpSystemTime = st;
    return TRUE;
}

namespace plat {

DATE CurrentLocalDate() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    const time_t secs = tv.tv_sec;
    tm lt{};
    LocalTimeOf(secs, lt);
    DATE d = 0;
    DateFromParts(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec > 59 ? 59 : lt.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000), d);
    return d;
}

}  // namespace plat
