// Dates and times as text: the three parsers (date, date-time, time) that
// read literals and imported fields into the engine's 64-bit date-time
// value, and the pattern formatter that writes one.
#pragma once

#include "runtime/imdb/core/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The formatter's working record.
struct ImdbFormatState {
    ImdbDateTimeParts parts;
    int32_t counters[14];  // D M Y w q g h H m s l u n t
    size_t position;
};

namespace Imdb {

// Date orders: 1 month, day, year; 2 year, month, day; 3 day, month, year.
// On failure the result is kInvalidDateTime and *error the code
// (170-179, 293); error may be null.
int64_t ParseDate(const char16_t* text, int32_t length, int32_t order, int32_t* error);
int64_t ParseDateTime(const char16_t* text, int32_t length, int32_t order, int32_t* error);
int64_t ParseTime(const char16_t* text, int32_t length, int32_t* error);

// Month 1-12 of an English month name or its three-letter abbreviation
// (any case), 0 when unknown.
int32_t LookupMonthName(const char16_t* token, int32_t length);
int32_t IsValidDate(int32_t year, int32_t month, int32_t day);

// Writes the value by the pattern into out (at most size units with the
// terminator; a longer text is cut).
void FormatDateTime(ImdbFormatState& state, char16_t* out, size_t size, const char16_t* pattern, int64_t value);
std::u16string FormatDateTime(int64_t value, const char16_t* pattern);

}  // namespace Imdb
