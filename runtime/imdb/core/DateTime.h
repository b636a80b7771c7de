// The engine's date-time value: 100-nanosecond ticks since 1 January 1601
// (proleptic Gregorian), and its broken-down parts.
#pragma once

#include <cstdint>

// Eleven 32-bit fields in this order; encoding reads the first nine,
// decoding writes all of them.
struct ImdbDateTimeParts {
    int32_t year;
    int32_t month;  // 1-12
    int32_t day;  // 1-31
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
    int32_t microsecond;
    int32_t nanosecond;  // resolves to hundreds (the tick)
    int32_t dayOfYear;  // 1-366
    int32_t dayOfWeek;  // 1 Sunday .. 7 Saturday
};

namespace Imdb {

// Marks a date that is not valid.
inline constexpr int64_t kInvalidDateTime = INT64_MIN;

// Ticks of the parts, or kInvalidDateTime for a year outside -29000..29000,
// a month outside 1..12 or a result outside the 64-bit range. Days, hours,
// minutes and fractions are not range-checked: excess carries over.
int64_t EncodeDateTime(const ImdbDateTimeParts& parts);

// All eleven parts of a tick count. Values before 1601 decode with floor
// division, so the time of day and fractions are never negative.
void DecodeDateTime(int64_t ticks, ImdbDateTimeParts& parts);

}  // namespace Imdb
