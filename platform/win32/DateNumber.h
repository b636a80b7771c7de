// OLE dates as numbers: DATE (days since 1899-12-30 as a double), its range,
// and the conversions to and from calendar fields and milliseconds. Both the
// framework's date class and the automation layer above it use them.
//
// A DATE's integer part counts days from 1899-12-30; its fraction is the time
// of day and always counts forward from midnight, whatever the sign of the
// integer part: -1.25 is 1899-12-29 06:00, not 1899-12-28 18:00. That makes
// the DATE axis discontinuous around zero, so arithmetic goes through a linear
// millisecond count (DateToMilliseconds / DateFromMilliseconds).
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Calendar.h"

#include <cmath>

typedef double DATE;

namespace plat {

constexpr int kMinDateYear = 100;
constexpr int kMaxDateYear = 9999;
constexpr DATE kMinDate = -657434.0;  // 0100-01-01 00:00:00
constexpr DATE kMaxDate = 2958465.99999999;  // 9999-12-31 23:59:59.999...
constexpr LONGLONG kMsPerDay = 86400000LL;

// Days from 1970-01-01 back to 1899-12-30.
constexpr LONGLONG kDays1899To1970 = 25569;

// Days from 1899-12-30 to y-m-d in the proleptic Gregorian calendar.
inline LONGLONG DaysFromCivil(int y, unsigned m, unsigned d) { return DaysFromCivil1970(y, m, d) + kDays1899To1970; }

// Inverse of DaysFromCivil.
inline void CivilFromDays(LONGLONG days, int& y, unsigned& m, unsigned& d) {
    CivilFromDays1970(days - kDays1899To1970, y, m, d);
}

// Linear milliseconds since 1899-12-30 00:00 for a DATE (the sign rule
// undone). No range check.
inline LONGLONG DateToMilliseconds(DATE date) {
    const double whole = std::trunc(date);
    const double frac = std::fabs(date - whole);
    return static_cast<LONGLONG>(whole) * kMsPerDay + static_cast<LONGLONG>(std::llround(frac * kMsPerDay));
}

// Whole days (rounded down) and the milliseconds into the last of them.
inline void SplitDays(LONGLONG ms, LONGLONG& days, LONGLONG& rest) {
    days = ms / kMsPerDay;
    rest = ms % kMsPerDay;
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
}

// Inverse of DateToMilliseconds: negative dates get a forward fraction.
inline DATE DateFromMilliseconds(LONGLONG ms) {
    LONGLONG days, rest;
    SplitDays(ms, days, rest);
    const double frac = static_cast<double>(rest) / kMsPerDay;
    return days >= 0 ? days + frac : days - frac;
}

inline bool IsValidDate(DATE date) { return std::isfinite(date) && date >= kMinDate - 0.99999999 && date <= kMaxDate; }

// DATE from calendar fields, millisecond-exact. False for fields out of range
// (month 1..12, day within the month, hour < 24, minute/second < 60,
// ms < 1000, year kMinDateYear..kMaxDateYear).
inline bool DateFromParts(int year, int month, int day, int hour, int minute, int second, int ms, DATE& out) {
    if (year < kMinDateYear || year > kMaxDateYear || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59 || ms < 0 || ms > 999)
        return false;
    const LONGLONG days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const LONGLONG msOfDay = ((hour * 60LL + minute) * 60 + second) * 1000 + ms;
    out = DateFromMilliseconds(days * kMsPerDay + msOfDay);
    return true;
}

// Calendar fields of a DATE. roundToSecond = the platform's rule (nearest
// second, wMilliseconds 0); otherwise the nearest millisecond is kept.
// False, st untouched, when the date is outside 0100-01-01 .. 9999-12-31.
inline bool DateToParts(DATE date, SYSTEMTIME& st, bool roundToSecond) {
    if (!std::isfinite(date) || date > kMaxDate + 1 || date < kMinDate - 1) return false;
    LONGLONG ms;
    if (roundToSecond) {
        // Straight from the fraction: going through whole milliseconds first
        // would round twice (0.4999 s to 500 ms, then to the next second).
        const double whole = std::trunc(date);
        const double frac = std::fabs(date - whole);
        ms = (static_cast<LONGLONG>(whole) * 86400 + std::llround(frac * 86400)) * 1000;
    } else {
        ms = DateToMilliseconds(date);
    }
    LONGLONG days, rest;
    SplitDays(ms, days, rest);
    int y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    if (y < kMinDateYear || y > kMaxDateYear) return false;
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    // 1899-12-30 was a Saturday (6).
    st.wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 6) % 7);
    st.wHour = static_cast<WORD>(rest / 3600000);
    st.wMinute = static_cast<WORD>(rest / 60000 % 60);
    st.wSecond = static_cast<WORD>(rest / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(rest % 1000);
    return true;
}

// Millisecond-exact SYSTEMTIME <-> DATE for the system's own time stamps.
inline bool SystemTimeToDateMs(const SYSTEMTIME& st, DATE& out) {
    return DateFromParts(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, out);
}
inline bool DateToSystemTimeMs(DATE date, SYSTEMTIME& st) { return DateToParts(date, st, false); }

}  // namespace plat
