// Encoding and decoding of the engine's 64-bit date-time value.
#include "platform/platform.h"

#include "runtime/imdb/core/DateTime.h"

namespace Imdb {
namespace {

// Days of the year before each month, ending with the year's length.
constexpr int32_t kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Day number of 1 January 1601 in the numbering below (1 January of year 0
// is day 0).
constexpr int64_t kDay1601 = 584754;

constexpr int64_t kTicksPerSecond = 10000000;

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

bool IsLeap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Whole years from day 0 to day n of one 400-year cycle (0 <= n < 146097),
// and the day within that year. The cycle starts with a leap year, so its
// first century is one day longer, and the first four years of every later
// century hold no leap day.
void SplitCycle(int64_t n, int64_t& years, int64_t& dayOfYear) {
    years = 0;
    if (n >= 36525) {
        n -= 36525;
        int64_t c = n / 36524;
        n %= 36524;
        years = 100 * (1 + c);
        if (n < 1460) {
            years += n / 365;
            dayOfYear = n % 365;
            return;
        }
        n -= 1460;
        years += 4;
    }
    years += 4 * (n / 1461);
    n %= 1461;
    if (n >= 366) {
        n -= 366;
        years += 1 + n / 365;
        n %= 365;
    }
    dayOfYear = n;
}

}  // namespace

int64_t EncodeDateTime(const ImdbDateTimeParts& parts) {
    int64_t year = parts.year, month = parts.month;
    if (year < -29000 || year > 29000 || month < 1 || month > 12) return kInvalidDateTime;

    // 64-bit throughout: the unchecked fields may hold any 32-bit value.
    int64_t micro = parts.microsecond + (int64_t(parts.nanosecond) + 50) / 1000;
    int64_t milli = parts.millisecond + micro / 1000;
    int64_t second = parts.second + milli / 1000;
    int64_t minute = parts.minute + second / 60;
    int64_t hour = parts.hour + minute / 60;

    // Floor division keeps the calendar right for years before 1; from year
    // 0 on it is the same as plain division.
    int64_t day = year * 365 + FloorDiv(year, 4) - FloorDiv(year, 100) + FloorDiv(year, 400) + kDaysBefore[month - 1] +
                  parts.day + hour / 24;
    if (month <= 2 && IsLeap(year)) --day;
    day -= kDay1601;

    int64_t seconds = day * 86400 + (hour % 24) * 3600 + (minute % 60) * 60 + second % 60;
    int64_t fraction = (milli % 1000) * 10000 + (micro % 1000) * 10 + ((int64_t(parts.nanosecond) + 50) / 100) % 10;
    int64_t ticks;
    if (__builtin_mul_overflow(seconds, kTicksPerSecond, &ticks) || __builtin_add_overflow(ticks, fraction, &ticks))
        return kInvalidDateTime;
    return ticks;
}

void DecodeDateTime(int64_t ticks, ImdbDateTimeParts& parts) {
    int64_t seconds = FloorDiv(ticks, kTicksPerSecond);
    // Not ticks - seconds * kTicksPerSecond: that overflows for the invalid
    // value.
    int64_t rest = ticks % kTicksPerSecond;
    if (rest < 0) rest += kTicksPerSecond;
    int64_t daySeconds = FloorMod(seconds, 86400);
    int64_t dayNumber = FloorDiv(seconds, 86400) + kDay1601;

    parts.dayOfWeek = int32_t(FloorMod(dayNumber - 1, 7) + 1);

    int64_t cycle = FloorDiv(dayNumber, 146097);
    int64_t years, dayInYear;
    SplitCycle(dayNumber - cycle * 146097, years, dayInYear);
    int64_t year = cycle * 400 + years;
    int32_t dayOfYear = int32_t(dayInYear + 1);

    // In a leap year day 60 is 29 February and later days shift by one for
    // the month table.
    bool leap = IsLeap(year);
    int32_t month, day;
    if (leap && dayOfYear == 60) {
        month = 2;
        day = 29;
    } else {
        int32_t d = (leap && dayOfYear > 60) ? dayOfYear - 1 : dayOfYear;
        month = d / 32 + 1;
        while (d > kDaysBefore[month]) ++month;
        day = d - kDaysBefore[month - 1];
    }

    parts.year = int32_t(year);
    parts.month = month;
    parts.day = day;
    parts.hour = int32_t(daySeconds / 3600);
    parts.minute = int32_t(daySeconds / 60 % 60);
    parts.second = int32_t(daySeconds % 60);
    parts.millisecond = int32_t(rest / 10000);
    parts.microsecond = int32_t(rest / 10 % 1000);
    parts.nanosecond = int32_t(rest % 10 * 100);
    parts.dayOfYear = dayOfYear;
}

}  // namespace Imdb
