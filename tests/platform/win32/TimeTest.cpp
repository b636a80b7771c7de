// Tick counts, FILETIME and SYSTEMTIME conversions, the clock offset and the
// time zone information.
#include "platform/platform.h"
#include "platform/win32/Calendar.h"
#include "platform/win32/TickSpan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// wDayOfWeek stays 0 whatever the date is, so a value built here can serve as input but its
// weekday can't be compared with a converted one.
SYSTEMTIME St(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
    SYSTEMTIME st{};
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    st.wMilliseconds = ms;
    return st;
}

// The span between two ticks of different threads: one taken just after
// `now` (or made odd) is no span, not 49.7 days; a span across the 32-bit
// wrap counts as such.
TEST(Time, TickSpanCountsALaterTickAsNoTime) {
    struct Case {
        DWORD now, since, span;
    };
    // The subtraction is modulo 2^32: 5 - 0xFFFFFFFF gives 6, a true span across the wrap. 1000 -
    // 1001 gives 0xFFFFFFFF by the same sum, and that has to come out as 0. The last row does the
    // same with `now` at 0.
    const Case cases[] = {
        {1000, 1001, 0}, {1000, 1000, 0}, {26000, 1000, 25000}, {5, 0xFFFFFFFFu, 6}, {0, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::TickSpan(c.now, c.since), c.span) << c.now << " " << c.since;
}

TEST(Time, SystemTimeAndFileTimeConvertBothWays) {
    struct Case {
        SYSTEMTIME st;
        ULONGLONG ticks;
        WORD dayOfWeek;
    };
    // Ticks are 100 ns units since 1601-01-01, a Monday. The rows sit on calendar edges: 2000 has
    // a 29 February and 1900 has none, so 1900-03-01 is day 109266 (299 * 365 + 72 leap days +
    // 59). The 999 ms row ends in 9990000 ticks, which shows that milliseconds survive.
    const Case cases[] = {
        {St(1601, 1, 1), 0ULL, 1},
        {St(1970, 1, 1), 116444736000000000ULL, 4},
        {St(2000, 2, 29, 12, 30, 15, 250), 125963010152500000ULL, 2},
        {St(1900, 3, 1), 94405824000000000ULL, 4},
        {St(2024, 12, 31, 23, 59, 59, 999), 133801631999990000ULL, 2},
        {St(2026, 12, 15, 4, 43, 6), 134417833860000000ULL, 2},
    };
    for (const Case& c : cases) {
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
        EXPECT_EQ(plat::FileTimeToU64(ft), c.ticks) << c.st.wYear << "-" << c.st.wMonth << "-" << c.st.wDay;
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wHour, c.st.wHour);
        EXPECT_EQ(back.wMinute, c.st.wMinute);
        EXPECT_EQ(back.wSecond, c.st.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
        // The weekday is compared with the table and not with c.st, where St() left it 0;
        // FileTimeToSystemTime has to work it out from the ticks.
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.st.wYear;
    }
}

TEST(Time, InvalidValuesAreRefused) {
    // One field is out of range in each row: 29 February in two years without one, then month,
    // day, hour, minute, second and millisecond just past a limit. The last two rows lie just
    // outside the years that can be converted, 1601 to 30827.
    const SYSTEMTIME bad[] = {
        St(2023, 2, 29),          St(1900, 2, 29),
        St(2024, 13, 1),          St(2024, 0, 1),
        St(2024, 4, 31),          St(2024, 1, 0),
        St(2024, 1, 1, 24),       St(2024, 1, 1, 0, 60),
        St(2024, 1, 1, 0, 0, 60), St(2024, 1, 1, 0, 0, 0, 1000),
        St(1600, 12, 31),         St(30828, 1, 1),
    };
    for (const SYSTEMTIME& st : bad) {
        FILETIME ft{};
        // Clearing the error first keeps the code left by the previous row from satisfying the
        // check below.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    // With the top bit set the count would be negative as a signed 64-bit number, and such a
    // FILETIME has no calendar date.
    FILETIME huge = plat::U64ToFileTime(0x8000000000000000ULL);
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&huge, &st));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // This is the last millisecond of the last accepted year, the counterpart of the refused 30828
    // above.
    SYSTEMTIME last = St(30827, 12, 31, 23, 59, 59, 999);
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&last, &ft));
}

TEST(Time, CompareFileTimeOrdersByBothHalves) {
    // a has high half 1 and low half 0, b has high half 0 and low half 0xFFFFFFFF. Comparing the
    // low halves first would order them the wrong way round.
    FILETIME a = plat::U64ToFileTime(0x100000000ULL), b = plat::U64ToFileTime(0xFFFFFFFFULL);
    EXPECT_EQ(CompareFileTime(&a, &b), 1);
    EXPECT_EQ(CompareFileTime(&b, &a), -1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

TEST(Time, TickCountsAreMonotonicAndAgree) {
    ULONGLONG t64 = GetTickCount64();
    DWORD t32 = GetTickCount();
    // t32 is read second, so it may be slightly ahead but not behind. The unsigned difference
    // stays right if the low 32 bits wrap between the two reads; a count that ran behind would
    // give a huge number and fail.
    EXPECT_LE(static_cast<DWORD>(t32 - static_cast<DWORD>(t64)), 1000u);
    DWORD prev = GetTickCount();
    for (int i = 0; i < 1000; ++i) {
        DWORD now = GetTickCount();
        // Half the 32-bit range separates forward from backward: a wrap from 0xFFFFFFFF to 0 gives
        // 1 and passes, a step back by one gives 0xFFFFFFFF and fails.
        EXPECT_LT(static_cast<DWORD>(now - prev), 0x80000000u);
        prev = now;
    }
    LARGE_INTEGER f, c1, c2;
    EXPECT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_GT(f.QuadPart, 0);
    QueryPerformanceCounter(&c1);
    QueryPerformanceCounter(&c2);
    EXPECT_GE(c2.QuadPart, c1.QuadPart);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

// TZ is process-wide: each test sets it and puts it back.
struct TzScope {
    std::string old;
    // Tells an unset TZ from an empty one, which `old` alone can't do; the two mean different
    // zones to the C library.
    bool had;
    explicit TzScope(const char* tz) {
        const char* o = getenv("TZ");
        had = o != nullptr;
        // The text is copied before setenv, which may overwrite or move what getenv points to.
        if (o) old = o;
        setenv("TZ", tz, 1);
        tzset();
        // This comes after tzset, so the platform code hears of the change when the C library
        // already uses the new zone.
        plat::NoteTimeZoneChange();
    }
    ~TzScope() {
        if (had)
            setenv("TZ", old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        plat::NoteTimeZoneChange();
    }
};

TEST(Time, TimeZoneInformationFromTz) {
    // CET: last Sunday of March at 02:00, last Sunday of October at 03:00;
    // the southern zone starts the year in daylight time.
    const struct {
        // In a TZ string the offset is positive west of Greenwich, as Bias is, so CET-1 gives -60
        // minutes and AEST-10 gives -600. M3.5.0 reads month 3, week 5 (the last), Sunday; the
        // hour is 2 unless a suffix such as /3 names another.
        const char* tz;
        const char16_t *standard, *daylight;
        LONG bias;
        WORD toDaylight[3], toStandard[3];  // month, week of the month, hour
    } zones[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", u"CET", u"CEST", -60, {3, 5, 2}, {10, 5, 3}},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", u"AEST", u"AEDT", -600, {10, 1, 2}, {4, 1, 3}},
    };
    for (const auto& z : zones) {
        SCOPED_TRACE(z.tz);
        TzScope tz(z.tz);
        TIME_ZONE_INFORMATION tzi{};
        DWORD id = GetTimeZoneInformation(&tzi);
        // Which of the two is returned depends on the day the test runs, so both are accepted.
        EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT);
        EXPECT_EQ(tzi.Bias, z.bias);
        EXPECT_EQ(tzi.DaylightBias, -60);
        EXPECT_EQ(std::u16string(tzi.StandardName), z.standard);
        EXPECT_EQ(std::u16string(tzi.DaylightName), z.daylight);
        const SYSTEMTIME& d = tzi.DaylightDate;
        const SYSTEMTIME& st = tzi.StandardDate;
        EXPECT_EQ((std::vector<WORD>{d.wMonth, d.wDay, d.wDayOfWeek, d.wHour}),
                  (std::vector<WORD>{z.toDaylight[0], z.toDaylight[1], 0, z.toDaylight[2]}));
        EXPECT_EQ((std::vector<WORD>{st.wMonth, st.wDay, st.wDayOfWeek, st.wHour}),
                  (std::vector<WORD>{z.toStandard[0], z.toStandard[1], 0, z.toStandard[2]}));
    }
    {
        // Without a daylight rule the result is UNKNOWN, and month 0 in DaylightDate marks that
        // there is no changeover.
        TzScope tz("UTC0");
        TIME_ZONE_INFORMATION tzi{};
        EXPECT_EQ(GetTimeZoneInformation(&tzi), DWORD(TIME_ZONE_ID_UNKNOWN));
        EXPECT_EQ(tzi.Bias, 0);
        EXPECT_EQ(tzi.DaylightDate.wMonth, 0);
    }
}

TEST(Time, LocalFileTimeUsesTheCurrentOffset) {
    TzScope tz("XST-2");  // two hours east of UTC, no daylight time
    FILETIME utc = plat::U64ToFileTime(116444736000000000ULL), local{}, back{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(plat::FileTimeToU64(local) - plat::FileTimeToU64(utc), 2ULL * 3600 * 10000000);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(plat::FileTimeToU64(back), plat::FileTimeToU64(utc));
    SYSTEMTIME sys{}, loc{};
    GetSystemTime(&sys);
    GetLocalTime(&loc);
    // Adding 24 before the remainder covers midnight: 23 h UTC is 1 h local, and (1 + 24 - 23) %
    // 24 is 2.
    EXPECT_EQ((loc.wHour + 24 - sys.wHour) % 24, 2);
}

TEST(Time, SettingTheClockIsRefusedUnlessAnOffsetIsAllowed) {
    SYSTEMTIME target = St(2031, 6, 1, 10, 0, 0);
    EXPECT_FALSE(SetSystemTime(&target));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    SYSTEMTIME bad = St(2031, 2, 30);
    // From here a valid time is accepted, so the failure below comes from 30 February and not from
    // the missing permission.
    plat::AllowClockOffset(true);
    EXPECT_FALSE(SetLocalTime(&bad));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(SetSystemTime(&target));
    SYSTEMTIME now{};
    GetSystemTime(&now);
    // Year and month are enough to compare, as the clock keeps running after it is set.
    EXPECT_EQ(now.wYear, 2031);
    EXPECT_EQ(now.wMonth, 6);
    {
        TzScope tz("XST-2");
        SYSTEMTIME local = St(2031, 6, 1, 15, 0, 0);
        ASSERT_TRUE(SetLocalTime(&local));
        GetSystemTime(&now);
        // 15:00 local in a zone two hours east is 13:00 UTC, so SetLocalTime has to convert before
        // it sets the clock.
        EXPECT_EQ(now.wHour, 13);
    }
    // Withdrawing the permission also drops the offset already set. Later tests in this process
    // would otherwise run in 2031.
    plat::AllowClockOffset(false);
    GetSystemTime(&now);
    EXPECT_LT(now.wYear, 2031);
}

}  // namespace
