// OLE date conversions against the platform's recorded behaviour, and the
// millisecond helpers.
#include "platform/platform.h"

#include "platform/com/OleDate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Checks conversions between SYSTEMTIME and DATE in two ways: recorded table rows replayed through
// the calls, and hand-written cases for rejection, rounding and the millisecond helpers. LoadTable
// finds the tables through SHMI_TEST_DATA, drops the header line and returns cells by position, so
// the column order of the files matters. A missing variable or file records a failure and gives no
// rows, and the table tests then stop at their check for an empty result. The remaining tests need
// no files, and the tests share no state.
std::vector<std::vector<std::string>> LoadTable(const char* name) {
    const char* root = std::getenv("SHMI_TEST_DATA");
    EXPECT_NE(root, nullptr) << "SHMI_TEST_DATA is not set";
    std::vector<std::vector<std::string>> rows;
    if (!root) return rows;
    std::ifstream in(std::string(root) + "/platform-reference/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// std::stoi throws on text that does not begin with a number, which fails the test; a value
// outside 0 to 65535 wraps in the cast.
WORD W(const std::string& s) { return static_cast<WORD>(std::stoi(s)); }

}  // namespace

TEST(OleDate, SystemTimeToVariantTimeMatchesPlatformTable) {
    const auto rows = LoadTable("e1_systemtimetovarianttime.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& r : rows) {
        // Cells up to r[10] are read below. LoadTable yields no cell after a final tab, so a row
        // whose last column is empty is one short and stops here.
        ASSERT_GE(r.size(), 11u);
        // Columns 1 to 8 follow the member order of SYSTEMTIME, where the day of the week comes
        // before the day.
        SYSTEMTIME st{W(r[1]), W(r[2]), W(r[3]), W(r[4]), W(r[5]), W(r[6]), W(r[7]), W(r[8])};
        // out is compared on failing rows too, so this starting value matters whenever the call
        // leaves it alone.
        double out = -12345;
        const INT ret = SystemTimeToVariantTime(&st, &out);
        EXPECT_EQ(ret, std::stoi(r[9])) << r[0];
        // 1e-9 of a day is about 0.09 ms, far below the one-second step of these dates.
        EXPECT_NEAR(out, std::stod(r[10]), 1e-9) << r[0];
    }
}

TEST(OleDate, VariantTimeToSystemTimeMatchesPlatformTable) {
    const auto rows = LoadTable("e2_varianttimetosystemtime.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& r : rows) {
        ASSERT_GE(r.size(), 12u);
        SYSTEMTIME st;
        // Each WORD starts as 0xEEEE (61166), so a field the call leaves unwritten shows up as
        // that number.
        std::memset(&st, 0xEE, sizeof st);
        const INT ret = VariantTimeToSystemTime(std::stod(r[1]), &st);
        EXPECT_EQ(ret, std::stoi(r[3])) << r[0];
        const WORD want[8] = {W(r[4]), W(r[5]), W(r[6]), W(r[7]), W(r[8]), W(r[9]), W(r[10]), W(r[11])};
        const WORD got[8] = {st.wYear, st.wMonth,  st.wDayOfWeek, st.wDay,
                             st.wHour, st.wMinute, st.wSecond,    st.wMilliseconds};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << r[0] << " field " << i;
    }
}

TEST(OleDate, RejectsBadFieldsAndNullPointers) {
    struct Case {
        WORD y, m, d, h, mi, s;
    };
    // Mostly one step past a limit: 2001 is not a leap year, April has 30 days, and the years 99
    // and 10000 lie just outside 100 to 9999.
    const Case bad[] = {{2001, 2, 29, 0, 0, 0}, {2000, 0, 1, 0, 0, 0},  {2000, 4, 31, 0, 0, 0}, {2000, 1, 1, 24, 0, 0},
                        {2000, 1, 1, 0, 60, 0}, {2000, 1, 1, 0, 0, 60}, {99, 1, 1, 0, 0, 0},    {10000, 1, 1, 0, 0, 0}};
    for (const Case& c : bad) {
        SYSTEMTIME st{c.y, c.m, 0, c.d, c.h, c.mi, c.s, 0};
        double out = 7;
        EXPECT_FALSE(SystemTimeToVariantTime(&st, &out)) << c.y << "-" << c.m << "-" << c.d;
        // A refused date must leave the output as it was.
        EXPECT_EQ(out, 7);
    }
    double out;
    EXPECT_FALSE(SystemTimeToVariantTime(nullptr, &out));
    EXPECT_FALSE(VariantTimeToSystemTime(1.0, nullptr));
    SYSTEMTIME st{};
    EXPECT_FALSE(VariantTimeToSystemTime(std::nan(""), &st));
    // The DATE range begins at -657434, which is 0100-01-01; this is one day earlier.
    EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &st));
}

TEST(OleDate, RoundingCarriesIntoTheNextDay) {
    SYSTEMTIME st{};
    // 1e-7 of a day is 8.64 ms, so the nearest second is midnight and the carry runs through
    // minute, hour, day, month and year.
    ASSERT_TRUE(VariantTimeToSystemTime(36526.0 - 1e-7, &st));  // 1999-12-31 23:59:59.99...
    EXPECT_EQ(st.wYear, 2000);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wHour, 0);
}

// The date goes to the nearest second in one step: rounding first to the
// millisecond would carry 0.4999 s into the next second.
TEST(OleDate, RoundsOnceToTheNearestSecond) {
    // A DATE counts days, so one second is 1/86400 and the factors below place each case just
    // beside a half second.
    constexpr double kSecond = 1.0 / 86400;
    const struct {
        double date;
        const char* parts;
    } cases[] = {
        {0.4999 * kSecond, "1899-12-30 00:00:00.000"},
        {0.5001 * kSecond, "1899-12-30 00:00:01.000"},
        {1.4996 * kSecond, "1899-12-30 00:00:01.000"},
        {59.4999 * kSecond, "1899-12-30 00:00:59.000"},
        {59.5001 * kSecond, "1899-12-30 00:01:00.000"},
        {45000.25 + 0.4997 * kSecond, "2023-03-15 06:00:00.000"},
        // Before 1899-12-30 the fraction still counts forward from midnight.
        {-1 - 0.4999 * kSecond, "1899-12-29 00:00:00.000"},
        {-1 - 0.5001 * kSecond, "1899-12-29 00:00:01.000"},
    };
    for (const auto& c : cases) {
        SYSTEMTIME st{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st)) << c.parts;
        char text[64];
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay, st.wHour,
                      st.wMinute, st.wSecond, st.wMilliseconds);
        EXPECT_STREQ(text, c.parts) << c.date;
    }
}

TEST(OleDate, MillisecondHelpersRoundTripEachSideOfZero) {
    // Samples lie on both sides of day 0 (1899-12-30) and at both ends of the year range.
    const SYSTEMTIME samples[] = {
        {2003, 1, 4, 2, 0, 0, 0, 123}, {1899, 12, 5, 29, 6, 0, 0, 1},      {1899, 12, 6, 30, 23, 59, 59, 999},
        {100, 1, 5, 1, 12, 0, 0, 500}, {9999, 12, 5, 31, 23, 59, 59, 999}, {2038, 1, 2, 19, 3, 14, 8, 7},
    };
    for (const SYSTEMTIME& in : samples) {
        DATE d;
        ASSERT_TRUE(plat::SystemTimeToDateMs(in, d)) << in.wYear;
        SYSTEMTIME out{};
        ASSERT_TRUE(plat::DateToSystemTimeMs(d, out)) << in.wYear;
        // The weekday is compared as well, so a sample must carry the right one, such as 4 for
        // Thursday 2003-01-02. SYSTEMTIME is eight WORDs with no padding, which makes memcmp
        // valid.
        EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0)
            << in.wYear << "-" << in.wMonth << "-" << in.wDay << " " << out.wDayOfWeek << " ms " << out.wMilliseconds;
    }
    // Rounding to the millisecond may carry into the second: 10:00:00.9996.
    SYSTEMTIME carried{};
    // 36000 seconds is 10:00:00, and 999.6 ms rounds to 1000, which becomes second 1 with 0 ms.
    ASSERT_TRUE(plat::DateToSystemTimeMs(36000.9996 / 86400.0, carried));
    EXPECT_EQ(carried.wHour, 10);
    EXPECT_EQ(carried.wSecond, 1);
    EXPECT_EQ(carried.wMilliseconds, 0);
    // The forward fraction of negative dates: 1899-12-29 06:00 is -1.25.
    EXPECT_DOUBLE_EQ(plat::DateFromMilliseconds(-18 * 3600000LL), -1.25);
    // 06:00 on the 29th is 18 hours before midnight of day 0. Plain multiplication of -1.25 by 24
    // would give -30 hours.
    EXPECT_EQ(plat::DateToMilliseconds(-1.25), -18 * 3600000LL);
}

TEST(OleDate, CurrentLocalDateIsPlausible) {
    // The result depends on the machine's clock, so only a range can be checked.
    const DATE now = plat::CurrentLocalDate();
    EXPECT_GT(now, 45000.0);  // after 2023
    EXPECT_LT(now, plat::kMaxDate);
}
