// Clocks and calendar conversions on clock_gettime and the C library's
// time zone (TZ).
#include "platform/platform.h"

#include "platform/win32/Calendar.h"

#include <algorithm>
#include <time.h>

#include <atomic>
#include <mutex>

namespace {

constexpr ULONGLONG kTicksPerMs = 10000;
constexpr ULONGLONG kTicksPerDay = 864000000000ULL;
// Days from 1601-01-01 to 1970-01-01.
constexpr LONGLONG kDays1601To1970 = 134774;
// FILETIME values from here on are refused, as by the platform.
constexpr ULONGLONG kMaxFileTime = 0x8000000000000000ULL;

// While false, SetSystemTime and SetLocalTime fail with ERROR_ACCESS_DENIED.
std::atomic<bool> g_allowOffset{false};
// Added to the machine's UTC clock, in 100-ns ticks.
std::atomic<LONGLONG> g_offset{0};

// Counts on CLOCK_MONOTONIC, so neither a change of the machine's clock nor g_offset makes tick
// counts or the performance counter jump.
ULONGLONG MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000000000ULL + static_cast<ULONGLONG>(ts.tv_nsec);
}

// Now as a FILETIME count (UTC), with this process's clock offset.
ULONGLONG NowTicks() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Seconds are moved to the 1601 epoch before scaling to 100-ns ticks: Unix time 0 becomes
    // 11644473600 s, or 116444736000000000 ticks.
    LONGLONG t = (static_cast<LONGLONG>(ts.tv_sec) + kDays1601To1970 * 86400) * 10000000LL + ts.tv_nsec / 100;
    return static_cast<ULONGLONG>(t + g_offset.load());
}

using plat::CivilFromDays1970;
using plat::DaysFromCivil1970;
using plat::DaysInMonth;

// Null counts as invalid, so callers need no check of their own. The month is tested before
// DaysInMonth is asked about it. wDayOfWeek is not looked at.
bool ValidSystemTime(const SYSTEMTIME* st) {
    return st && st->wYear >= 1601 && st->wYear <= 30827 && st->wMonth >= 1 && st->wMonth <= 12 && st->wDay >= 1 &&
           st->wDay <= DaysInMonth(st->wYear, st->wMonth) && st->wHour < 24 && st->wMinute < 60 && st->wSecond < 60 &&
           st->wMilliseconds < 1000;
}

// Expects a time that passed ValidSystemTime. 1601-01-02 00:00:01 is one day plus 1000 ms, which
// gives 864010000000 ticks.
ULONGLONG TicksFromSystemTime(const SYSTEMTIME& st) {
    LONGLONG days = DaysFromCivil1970(st.wYear, st.wMonth, st.wDay) + kDays1601To1970;
    ULONGLONG ms = ((static_cast<ULONGLONG>(st.wHour) * 60 + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
    return static_cast<ULONGLONG>(days) * kTicksPerDay + ms * kTicksPerMs;
}

// Inverse of TicksFromSystemTime, except that ticks below a millisecond are dropped. It also fills
// in wDayOfWeek, with Sunday as 0: 1970-01-01 is day 134774, and 134775 % 7 is 4, a Thursday.
void SystemTimeFromTicks(ULONGLONG t, SYSTEMTIME& st) {
    LONGLONG days = static_cast<LONGLONG>(t / kTicksPerDay);
    ULONGLONG ms = (t % kTicksPerDay) / kTicksPerMs;
    int y;
    unsigned m, d;
    CivilFromDays1970(days - kDays1601To1970, y, m, d);
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    // 3723004 ms splits into 1 h, 62 % 60 = 2 min, 3723 % 60 = 3 s and 4 ms.
    st.wHour = static_cast<WORD>(ms / 3600000);
    st.wMinute = static_cast<WORD>(ms / 60000 % 60);
    st.wSecond = static_cast<WORD>(ms / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(ms % 1000);
}

// Offset of local time from UTC, in seconds, at the Unix time t.
long LocalOffsetAt(time_t t) {
    tm local{};
    plat::LocalTimeOf(t, local);
    // Seconds east of UTC, so 3600 for a zone one hour ahead.
    return local.tm_gmtoff;
}

time_t UnixFromTicks(ULONGLONG t) {
    // Dividing before the epoch is moved rounds down for times before 1970 too; a signed division
    // afterwards would round those towards zero.
    return static_cast<time_t>(static_cast<LONGLONG>(t / 10000000ULL) - kDays1601To1970 * 86400);
}

}  // namespace

// The cut to 32 bits wraps after about 49.7 days; differences must be taken in unsigned
// arithmetic, as plat::TickSpan does.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

ULONGLONG GetTickCount64() { return MonotonicNs() / 1000000ULL; }

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    if (!lpPerformanceCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The unit is the nanosecond, which must agree with the 1000000000 per second that
    // QueryPerformanceFrequency reports.
    lpPerformanceCount->QuadPart = static_cast<LONGLONG>(MonotonicNs());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    if (!lpFrequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpFrequency->QuadPart = 1000000000LL;
    return TRUE;
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
    if (lpSystemTime) SystemTimeFromTicks(NowTicks(), *lpSystemTime);
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    if (!lpSystemTime) return;
    // Read once, so that the offset belongs to the same instant as the time it is added to.
    ULONGLONG now = NowTicks();
    LONGLONG local = static_cast<LONGLONG>(now) + LocalOffsetAt(UnixFromTicks(now)) * 10000000LL;
    SystemTimeFromTicks(static_cast<ULONGLONG>(local), *lpSystemTime);
}

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
    if (lpSystemTimeAsFileTime) *lpSystemTimeAsFileTime = plat::U64ToFileTime(NowTicks());
}

namespace {

// Leaves the machine's clock alone and stores only the difference. The machine time is read
// without the old offset, so repeated calls replace each other: at 12:00, setting 12:05 stores
// 3000000000 ticks, and setting 12:01 next stores 600000000, not a sum.
BOOL SetClockTo(ULONGLONG wantedUtc) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    LONGLONG machine = (static_cast<LONGLONG>(ts.tv_sec) + kDays1601To1970 * 86400) * 10000000LL + ts.tv_nsec / 100;
    g_offset.store(static_cast<LONGLONG>(wantedUtc) - machine);
    return TRUE;
}

}  // namespace

BOOL SetSystemTime(const SYSTEMTIME* lpSystemTime) {
    if (!ValidSystemTime(lpSystemTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!g_allowOffset.load()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return SetClockTo(TicksFromSystemTime(*lpSystemTime));
}

BOOL SetLocalTime(const SYSTEMTIME* lpSystemTime) {
    if (!ValidSystemTime(lpSystemTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!g_allowOffset.load()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    ULONGLONG local = TicksFromSystemTime(*lpSystemTime);
    // The wall time is taken as if it were UTC to look up the offset, which is then subtracted:
    // 13:00 in a zone at +3600 s sets the clock to 12:00 UTC.
    long offset = LocalOffsetAt(UnixFromTicks(local));
    return SetClockTo(static_cast<ULONGLONG>(static_cast<LONGLONG>(local) - offset * 10000000LL));
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
    if (!ValidSystemTime(lpSystemTime) || !lpFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpFileTime = plat::U64ToFileTime(TicksFromSystemTime(*lpSystemTime));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
    // Values below the limit fit a signed 64-bit number, and their years fit the 16-bit wYear.
    if (!lpFileTime || !lpSystemTime || plat::FileTimeToU64(*lpFileTime) >= kMaxFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SystemTimeFromTicks(plat::FileTimeToU64(*lpFileTime), *lpSystemTime);
    return TRUE;
}

namespace {

// Both directions use the offset in force now, not the one at the given
// time, as the platform does. sign +1 goes to local time, -1 back.
BOOL ShiftByLocalOffset(const FILETIME* from, LPFILETIME to, int sign) {
    if (!from || !to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One hour ahead of UTC gives 36000000000 ticks, negated for the way back. Adding a negative
    // value cast to unsigned wraps modulo 2^64 and so subtracts.
    LONGLONG offset = sign * LocalOffsetAt(UnixFromTicks(NowTicks())) * 10000000LL;
    *to = plat::U64ToFileTime(plat::FileTimeToU64(*from) + static_cast<ULONGLONG>(offset));
    return TRUE;
}

}  // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
    return ShiftByLocalOffset(lpFileTime, lpLocalFileTime, 1);
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
    return ShiftByLocalOffset(lpLocalFileTime, lpFileTime, -1);
}

// Both pointers must be valid; they are read without a check. Comparing as unsigned keeps values
// with the top bit set above all others.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    ULONGLONG x = plat::FileTimeToU64(*a), y = plat::FileTimeToU64(*b);
    return x < y ? -1 : x > y ? 1 : 0;
}

namespace {

void CopyName(WCHAR (&dst)[32], const char* src) {
    std::u16string s = plat::FromUtf8(src ? src : "");
    // At most 31 units are copied, which leaves room for the terminator in the 32-unit array. A
    // null name becomes an empty string.
    size_t n = std::min<size_t>(s.size(), 31);
    std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), dst);
    dst[n] = 0;
}

// The moment of a change given as local wall time before the change, in the
// "n-th weekday of the month" form.
SYSTEMTIME ChangeDate(time_t change, long offsetBefore) {
    SYSTEMTIME st{};
    ULONGLONG ticks =
        static_cast<ULONGLONG>((static_cast<LONGLONG>(change) + offsetBefore + kDays1601To1970 * 86400) * 10000000LL);
    SystemTimeFromTicks(ticks, st);
    // Days 1 to 7 are the first such weekday and day 8 the second. If a week later falls outside
    // the month it is the last one, written as 5: day 25 of 31 gives 4 at first, then 5 since 32 >
    // 31. This needs the real year and day, so both are overwritten only afterwards.
    WORD occurrence = static_cast<WORD>((st.wDay - 1) / 7 + 1);
    if (st.wDay + 7 > DaysInMonth(st.wYear, st.wMonth)) occurrence = 5;
    st.wDay = occurrence;
    st.wYear = 0;
    st.wSecond = 0;
    st.wMilliseconds = 0;
    return st;
}

}  // namespace

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tzi) {
    if (!tzi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    static std::mutex tzLock;  // tzset and tzname are process-global
    std::lock_guard<std::mutex> guard(tzLock);
    // Picks up the current TZ and fills tzname; localtime_r alone need not do so.
    tzset();
    plat::NoteTimeZoneChange();
    *tzi = TIME_ZONE_INFORMATION{};
    time_t now = UnixFromTicks(NowTicks());
    tm nowTm{};
    localtime_r(&now, &nowTm);
    // Walk the current year day by day to find the changes (the zone's rules
    // change it at most a few times a year, each lasting months), up to the
    // last hour of the 366 days.
    tm jan{};
    jan.tm_year = nowTm.tm_year;
    jan.tm_mday = 1;
    time_t start = timegm(&jan);
    long stdOffset = 0, dstOffset = 0;
    bool haveStd = false, haveDst = false;
    time_t toDst = 0, toStd = 0;
    tm prev{};
    localtime_r(&start, &prev);
    time_t prevTime = start;
    // In a leap year this is 23:00 UTC on 31 December. The last step of the loop is shortened to
    // land on it exactly, which the test that ends the loop relies on.
    const time_t last = start + 366 * 86400 - 3600;
    for (time_t t = start;; t = std::min<time_t>(t + 86400, last)) {
        tm cur{};
        localtime_r(&t, &cur);
        if (cur.tm_isdst > 0) {
            haveDst = true;
            dstOffset = cur.tm_gmtoff;
        } else {
            haveStd = true;
            stdOffset = cur.tm_gmtoff;
        }
        if (cur.tm_isdst != prev.tm_isdst && t != start) {
            // Narrow the change down to the minute.
            time_t lo = prevTime, hi = t;
            // `lo` keeps the flag from before the change and `hi` the one after it. A day of 86400
            // s is down to under a minute after 11 halvings; the scan below then finds the first
            // second with the new flag.
            while (hi - lo > 60) {
                time_t mid = lo + (hi - lo) / 2;
                tm m{};
                localtime_r(&mid, &m);
                if (m.tm_isdst == prev.tm_isdst)
                    lo = mid;
                else
                    hi = mid;
            }
            for (time_t s = lo; s <= hi; ++s) {
                tm m{};
                localtime_r(&s, &m);
                if (m.tm_isdst != prev.tm_isdst) {
                    hi = s;
                    break;
                }
            }
            if (cur.tm_isdst > 0)
                toDst = hi;
            else
                toStd = hi;
        }
        prev = cur;
        prevTime = t;
        if (t == last) break;
    }
    // A zone that reported daylight time on every sampled day has no standard offset, so its only
    // offset serves as the base.
    if (!haveStd) stdOffset = dstOffset;
    // Bias is what must be added to local time to get UTC, hence the reversed sign: +3600 s
    // becomes -60 minutes.
    tzi->Bias = static_cast<LONG>(-stdOffset / 60);
    CopyName(tzi->StandardName, tzname[0]);
    CopyName(tzi->DaylightName, tzname[1]);
    // Without both changes there is no yearly rule to report: the caller gets the bias and names,
    // with the dates left zero.
    if (!haveDst || !toDst || !toStd) return TIME_ZONE_ID_UNKNOWN;
    tzi->DaylightBias = static_cast<LONG>(-(dstOffset - stdOffset) / 60);
    // Each change is expressed in the offset that ends with it. For a change at 01:00 UTC, with
    // offsets of +1 h and +2 h, daylight time starts at 02:00 and standard time at 03:00.
    tzi->DaylightDate = ChangeDate(toDst, stdOffset);
    tzi->StandardDate = ChangeDate(toStd, dstOffset);
    return nowTm.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

namespace plat {
// Withdrawing the permission also puts the process back on the machine's time. The flag is cleared
// first, so a set call that begins between the two stores is refused.
void AllowClockOffset(bool allow) {
    g_allowOffset.store(allow);
    if (!allow) g_offset.store(0);
}
}  // namespace plat
