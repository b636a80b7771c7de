// Tests of the engine's date-time value: encoding and decoding of parts,
// carries, the invalid value, and agreement with the platform's file times.
#include "platform/platform.h"

#include "runtime/imdb/core/DateTime.h"

#include <gtest/gtest.h>

namespace {

ImdbDateTimeParts Parts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0, int us = 0, int ns = 0) {
    return ImdbDateTimeParts{y, mo, d, h, mi, s, ms, us, ns, 0, 0};
}

// Expected values computed independently from a calendar library.
TEST(ImdbDateTime, EncodeAndDecodeKnownDates) {
    const struct {
        ImdbDateTimeParts parts;
        int64_t ticks;
        int dayOfYear, dayOfWeek;
    } cases[] = {
        {Parts(1601, 1, 1), 0, 1, 2},
        {Parts(1970, 1, 1), 116444736000000000LL, 1, 5},
        {Parts(2000, 3, 1), 125963424000000000LL, 61, 4},
        {Parts(2024, 2, 29, 13, 45, 30, 123, 456, 700), 133536879301234567LL, 60, 5},
        {Parts(9999, 12, 31), 2650466880000000000LL, 365, 6},
        {Parts(1, 1, 1), -504911232000000000LL, 1, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Imdb::EncodeDateTime(c.parts), c.ticks) << c.parts.year;
        ImdbDateTimeParts d{};
        Imdb::DecodeDateTime(c.ticks, d);
        EXPECT_EQ(d.year, c.parts.year);
        EXPECT_EQ(d.month, c.parts.month);
        EXPECT_EQ(d.day, c.parts.day);
        EXPECT_EQ(d.hour, c.parts.hour);
        EXPECT_EQ(d.minute, c.parts.minute);
        EXPECT_EQ(d.second, c.parts.second);
        EXPECT_EQ(d.millisecond, c.parts.millisecond);
        EXPECT_EQ(d.microsecond, c.parts.microsecond);
        EXPECT_EQ(d.nanosecond, c.parts.nanosecond);
        EXPECT_EQ(d.dayOfYear, c.dayOfYear) << c.parts.year;
        EXPECT_EQ(d.dayOfWeek, c.dayOfWeek) << c.parts.year;
    }
}

TEST(ImdbDateTime, CarriesAndRounding) {
    const struct {
        ImdbDateTimeParts a, b;  // a encodes to the same value as b
    } cases[] = {
        {Parts(2024, 1, 1, 0, 0, 0, 0, 0, 950), Parts(2024, 1, 1, 0, 0, 0, 0, 1, 0)},
        {Parts(2024, 1, 1, 0, 0, 0, 0, 0, 949), Parts(2024, 1, 1, 0, 0, 0, 0, 0, 900)},
        {Parts(2024, 12, 31, 23, 59, 59, 999, 999, 950), Parts(2025, 1, 1)},
        {Parts(2023, 1, 32), Parts(2023, 2, 1)},
        {Parts(2023, 2, 29), Parts(2023, 3, 1)},
        {Parts(2023, 1, 1, 25, 61, 61), Parts(2023, 1, 2, 2, 2, 1)},
        {Parts(2023, 1, 1, 0, 0, 0, 1500), Parts(2023, 1, 1, 0, 0, 1, 500)},
    };
    for (const auto& c : cases) EXPECT_EQ(Imdb::EncodeDateTime(c.a), Imdb::EncodeDateTime(c.b));

    ImdbDateTimeParts d{};
    Imdb::DecodeDateTime(Imdb::EncodeDateTime(Parts(2024, 1, 1, 0, 0, 0, 0, 0, 949)), d);
    EXPECT_EQ(d.nanosecond, 900);
}

TEST(ImdbDateTime, OutOfRangeGivesInvalid) {
    const ImdbDateTimeParts bad[] = {Parts(29001, 1, 1), Parts(-29001, 1, 1), Parts(2024, 0, 1), Parts(2024, 13, 1)};
    for (const auto& p : bad) EXPECT_EQ(Imdb::EncodeDateTime(p), Imdb::kInvalidDateTime) << p.year << "-" << p.month;
    // The edge years themselves are valid.
    EXPECT_NE(Imdb::EncodeDateTime(Parts(29000, 12, 31)), Imdb::kInvalidDateTime);
    // The earliest years of the range lie before the 64-bit tick range.
    EXPECT_NE(Imdb::EncodeDateTime(Parts(-27000, 1, 1)), Imdb::kInvalidDateTime);
    EXPECT_EQ(Imdb::EncodeDateTime(Parts(-29000, 1, 1)), Imdb::kInvalidDateTime);
    // Carries that leave the 64-bit range are refused instead of wrapping.
    EXPECT_EQ(Imdb::EncodeDateTime(Parts(29000, 12, INT32_MAX)), Imdb::kInvalidDateTime);
    EXPECT_EQ(Imdb::EncodeDateTime(Parts(-27000, 1, INT32_MIN)), Imdb::kInvalidDateTime);
}

// Before 1601 the time of day is still decoded forwards from midnight, and
// whole days round-trip for every year, including those before year 1.
TEST(ImdbDateTime, ValuesBefore1601) {
    ImdbDateTimeParts d{};
    Imdb::DecodeDateTime(-1, d);
    EXPECT_EQ(d.year, 1600);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 31);
    EXPECT_EQ(d.hour, 23);
    EXPECT_EQ(d.second, 59);
    EXPECT_EQ(d.nanosecond, 900);
    EXPECT_EQ(d.dayOfYear, 366);

    for (int year : {-27000, -401, -400, -5, -4, -1, 0, 1, 4, 100}) {
        for (auto p : {Parts(year, 1, 1, 6), Parts(year, 2, 28), Parts(year, 3, 1, 12, 30), Parts(year, 12, 31)}) {
            Imdb::DecodeDateTime(Imdb::EncodeDateTime(p), d);
            EXPECT_EQ(d.year, p.year);
            EXPECT_EQ(d.month, p.month) << year;
            EXPECT_EQ(d.day, p.day) << year;
            EXPECT_EQ(d.hour, p.hour) << year;
        }
    }
    // Every year has 365 or 366 days, leap years by the Gregorian rule.
    for (int year : {-5, -4, -100, -400, 0, 1900, 2000}) {
        int64_t len =
            (Imdb::EncodeDateTime(Parts(year + 1, 1, 1)) - Imdb::EncodeDateTime(Parts(year, 1, 1))) / 864000000000LL;
        bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        EXPECT_EQ(len, leap ? 366 : 365) << year;
    }
    Imdb::DecodeDateTime(Imdb::kInvalidDateTime, d);  // decodes without overflow
    EXPECT_LT(d.year, -27000);
}

// The platform's file-time conversion is an outside peer on the same scale:
// every day from 1601 to 2400 at a varying time of day must agree with it.
TEST(ImdbDateTime, AgreesWithPlatformFileTimes) {
    ImdbDateTimeParts p = Parts(1601, 1, 1);
    for (int64_t day = 0; day < 292000; ++day) {
        int64_t ticks = day * 864000000000LL + (day * 7919 % 86400) * 10000000LL + day % 10000000;
        FILETIME ft{DWORD(uint64_t(ticks)), DWORD(uint64_t(ticks) >> 32)};
        SYSTEMTIME st{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        Imdb::DecodeDateTime(ticks, p);
        ASSERT_EQ(p.year, st.wYear) << day;
        ASSERT_EQ(p.month, st.wMonth) << day;
        ASSERT_EQ(p.day, st.wDay) << day;
        ASSERT_EQ(p.hour, st.wHour) << day;
        ASSERT_EQ(p.minute, st.wMinute) << day;
        ASSERT_EQ(p.second, st.wSecond) << day;
        ASSERT_EQ(p.millisecond, st.wMilliseconds) << day;
        ASSERT_EQ(p.dayOfWeek, st.wDayOfWeek + 1) << day;
        ASSERT_EQ(Imdb::EncodeDateTime(p), ticks) << day;
    }
}

}  // namespace
