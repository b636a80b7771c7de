// Tests of the date, date-time and time parsers and of the pattern
// formatter, from tables of texts and their values or error codes.
#include "platform/platform.h"

#include "runtime/imdb/core/Dates.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Imdb;

// Runs the date parsers and the pattern formatter over tables of texts and compares each result,
// and for the parsers the error code too. Ticks makes the expected values with EncodeDateTime, so
// the parsers are checked against the encoder and not against fixed numbers. Each case starts with
// its own zeroed error or format state, so nothing carries over from one row to the next.
int64_t Ticks(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    ImdbDateTimeParts p{};
    p.year = y;
    p.month = mo;
    p.day = d;
    p.hour = h;
    p.minute = mi;
    p.second = s;
    p.millisecond = ms;
    return EncodeDateTime(p);
}

// The text is a u16string because the parsers take a length beside the pointer. ParseTime has no
// order parameter, so its rows leave `order` at 0.
struct Case {
    std::u16string text;
    int32_t order;
    int64_t value;  // kInvalidDateTime with an error
    int32_t error;
};

TEST(ImdbDates, ParseDate) {
    // Order 1 reads month, day, year; 2 reads year, month, day; 3 reads day, month, year; 4 is
    // refused with 293. Two-digit years split at 40: 39 becomes 2039 and 40 becomes 1940. A day
    // the month lacks gives 172, an unknown month name 171, a missing field 170 and the
    // 64-character text 173.
    Case cases[] = {
        {u"12/31/99", 1, Ticks(1999, 12, 31), 0},   {u"1/2/39", 1, Ticks(2039, 1, 2), 0},
        {u"1/2/40", 1, Ticks(1940, 1, 2), 0},       {u"02.29.2023", 1, kInvalidDateTime, 172},
        {u"02.29.2024", 1, Ticks(2024, 2, 29), 0},  {u"2024-Mar-05", 2, Ticks(2024, 3, 5), 0},
        {u"2024 march 5", 2, Ticks(2024, 3, 5), 0}, {u"2024 Maerz 5", 2, kInvalidDateTime, 171},
        {u"31.12.2024", 3, Ticks(2024, 12, 31), 0}, {u"12/31", 1, kInvalidDateTime, 170},
        {u"12/31/2024", 4, kInvalidDateTime, 293},  {u"1900-02-29", 2, kInvalidDateTime, 172},
        {u"2000-02-29", 2, Ticks(2000, 2, 29), 0},  {std::u16string(64, u'1'), 1, kInvalidDateTime, 173},
    };
    for (const Case& c : cases) {
        int32_t error = 0;
        EXPECT_EQ(ParseDate(c.text.c_str(), int32_t(c.text.size()), c.order, &error), c.value) << plat::ToUtf8(c.text);
        EXPECT_EQ(error, c.error) << plat::ToUtf8(c.text);
    }
}

TEST(ImdbDates, ParseDateTime) {
    // A date without a time gives 178, as do too many fraction fields, while a trailing word is
    // ignored. A bad day gives 179 here, not ParseDate's 172. The hour is not range-checked: 25:00
    // on March 5 becomes 01:00 on March 6.
    Case cases[] = {
        {u"2024-03-05T14:07:09.123", 2, Ticks(2024, 3, 5, 14, 7, 9, 123), 0},
        {u"2024-03-05 14:07", 2, Ticks(2024, 3, 5, 14, 7), 0},
        {u"2024-03-05", 2, kInvalidDateTime, 178},
        {u"2024-03-05 14:07:09.1.2.3.4", 2, kInvalidDateTime, 178},
        {u"2024-03-05 14:07:09 word", 2, Ticks(2024, 3, 5, 14, 7, 9), 0},
        {u"2024-02-30 10:00", 2, kInvalidDateTime, 179},
        {u"03/05/2024 25:00", 1, Ticks(2024, 3, 6, 1, 0), 0},  // carries into the next day
        {u"2024-Foo-05 10:00", 2, kInvalidDateTime, 171},
    };
    for (const Case& c : cases) {
        int32_t error = 0;
        EXPECT_EQ(ParseDateTime(c.text.c_str(), int32_t(c.text.size()), c.order, &error), c.value)
            << plat::ToUtf8(c.text);
        EXPECT_EQ(error, c.error) << plat::ToUtf8(c.text);
    }
}

TEST(ImdbDates, ParseTime) {
    // Times are placed on 1 January 1971. Unlike ParseDateTime, hour 24 and second 60 are refused
    // with 176 instead of carried. The hour needs its leading zero: "9:05" gives 175.
    Case cases[] = {
        {u"9:05", 0, kInvalidDateTime, 175},
        {u"09:05", 0, Ticks(1971, 1, 1, 9, 5), 0},
        {u"24:00", 0, kInvalidDateTime, 176},
        {u"09:05:60", 0, kInvalidDateTime, 176},
        {u"09:05:59.250", 0, Ticks(1971, 1, 1, 9, 5, 59, 250), 0},
        {u"-1:05", 0, kInvalidDateTime, 176},
        {u"09:05:01.1.2.3 x", 0, kInvalidDateTime, 175},
    };
    for (const Case& c : cases) {
        int32_t error = 0;
        EXPECT_EQ(ParseTime(c.text.c_str(), int32_t(c.text.size()), &error), c.value) << plat::ToUtf8(c.text);
        EXPECT_EQ(error, c.error) << plat::ToUtf8(c.text);
    }
}

TEST(ImdbDates, FormatByPattern) {
    int64_t v = Ticks(2024, 3, 5, 14, 7, 9, 5);
    // Case matters in patterns: MM is the month (03) and mm the minute (07), HH gives 14 and hh
    // gives 02. A single letter drops the padding, so l gives 5 where ll gives 005. YYY is no
    // valid field and prints as question marks, and quoted text is copied literally.
    struct F {
        const char16_t* pattern;
        const char16_t* text;
    } cases[] = {
        {u"YYYY/MM/DD HH:mm:ss.l", u"2024/03/05 14:07:09.5"},
        {u"MM/DD/YYYY hh:mm", u"03/05/2024 02:07"},
        {u"hh:mm", u"02:07"},
        {u"MM/DD/YYYY", u"03/05/2024"},
        {u"YYY", u"???"},
        {u"HH'h'mm", u"14h07"},
        {u"DD.MM.", u"05.03"},  // text after the last field is dropped
        {u"YY q", u"24 1"},
        {u"M/D/Y", u"3/5/2024"},
        {u"ll", u"005"},
    };
    for (const F& c : cases) {
        ImdbFormatState state{};
        char16_t out[256];
        FormatDateTime(state, out, 256, c.pattern, v);
        EXPECT_EQ(std::u16string(out), c.text) << plat::ToUtf8(c.pattern);
    }
    ImdbFormatState state{};
    // Five units hold the four digits of the year and the terminator, which the u16string
    // constructor below relies on.
    char16_t small[5];
    FormatDateTime(state, small, 5, u"YYYY/MM/DD", v);
    EXPECT_EQ(std::u16string(small), u"2024");  // cut to the buffer
    EXPECT_EQ(FormatDateTime(v, u"DD.MM.YYYY HH:mm"), u"05.03.2024 14:07");
}

TEST(ImdbDates, MonthNames) {
    // A name matches in full or as exactly three letters, in either case; "Sept" and "Ma" are
    // neither and give 0, the value for no match.
    struct M {
        const char16_t* name;
        int32_t month;
    } cases[] = {{u"January", 1}, {u"jan", 1}, {u"SEP", 9}, {u"September", 9}, {u"Sept", 0}, {u"Ma", 0}, {u"dec", 12}};
    for (const M& c : cases)
        EXPECT_EQ(LookupMonthName(c.name, int32_t(std::char_traits<char16_t>::length(c.name))), c.month)
            << plat::ToUtf8(c.name);
}

}  // namespace
