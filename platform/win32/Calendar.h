// Proleptic Gregorian calendar arithmetic shared by the clocks, file times
// and OLE dates: day numbers counted from 1970-01-01.
#pragma once

#include "platform/win32/Types.h"

#include <atomic>
#include <ctime>

namespace plat {

inline bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

inline int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of y-m-d (negative before it).
inline LONGLONG DaysFromCivil1970(LONGLONG y, unsigned m, unsigned d) {
    y -= m <= 2;
    const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<LONGLONG>(doe) - 719468;
}

// Inverse of DaysFromCivil1970.
inline void CivilFromDays1970(LONGLONG z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Bumped where the zone may have changed (a zone refresh, a test that sets
// TZ): the local times kept below are then converted again.
inline std::atomic<unsigned>& TimeZoneGeneration() {
    static std::atomic<unsigned> generation{0};
    return generation;
}
inline void NoteTimeZoneChange() { TimeZoneGeneration().fetch_add(1, std::memory_order_release); }

// localtime_r for a clock read many times a second: the thread keeps the
// last second it converted, since the C library's conversion takes a
// process-wide lock and walks the zone's rules (and the environment) every
// call. A burst of alarm transitions reads the local time twice each.
inline bool LocalTimeOf(time_t t, tm& out) {
    struct Last {
        bool valid = false;
        time_t t = 0;
        unsigned generation = 0;
        tm value{};
    };
    thread_local Last last;
    const unsigned generation = TimeZoneGeneration().load(std::memory_order_acquire);
    if (last.valid && last.t == t && last.generation == generation) {
        out = last.value;
        return true;
    }
    if (!localtime_r(&t, &out)) return false;
    last = Last{true, t, generation, out};
    return true;
}

}  // namespace plat
