// COleDateTime and COleDateTimeSpan: status rules, fields, arithmetic across
// the negative-date discontinuity, formatting and parsing.
#include "platform/platform.h"

#include "platform/mfc/OleDateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

TEST(OleDateTime, PartsAndStatus) {
    COleDateTime d(2003, 1, 2, 10, 20, 30);
    ASSERT_EQ(d.GetStatus(), COleDateTime::valid);
    // The whole part counts days from 1899-12-30 and the fraction is the time of day: 10:20:30 is
    // 37230 s, and 37230 / 86400 = 0.4309027...
    EXPECT_NEAR(d.m_dt, 37623.430902777778, 1e-9);
    EXPECT_EQ(d.GetYear(), 2003);
    EXPECT_EQ(d.GetMonth(), 1);
    EXPECT_EQ(d.GetDay(), 2);
    EXPECT_EQ(d.GetHour(), 10);
    EXPECT_EQ(d.GetMinute(), 20);
    EXPECT_EQ(d.GetSecond(), 30);
    EXPECT_EQ(d.GetDayOfWeek(), 5);  // Thursday, 1 = Sunday
    EXPECT_EQ(d.GetDayOfYear(), 2);
    EXPECT_EQ(COleDateTime(2000, 12, 31, 0, 0, 0).GetDayOfYear(), 366);

    // 2001 has no 29 February; then come month 13, hour 24, second 60, and years just outside 100
    // to 9999. Such values are refused, not carried over into the next unit.
    const int bad[][6] = {{2001, 2, 29, 0, 0, 0}, {2000, 13, 1, 0, 0, 0}, {2000, 1, 1, 24, 0, 0},
                          {2000, 1, 1, 0, 0, 60}, {99, 1, 1, 0, 0, 0},    {10000, 1, 1, 0, 0, 0}};
    for (const auto& b : bad) {
        COleDateTime x(b[0], b[1], b[2], b[3], b[4], b[5]);
        EXPECT_EQ(x.GetStatus(), COleDateTime::invalid) << b[0] << "-" << b[1] << "-" << b[2];
        // Field getters answer -1 when the date is not valid.
        EXPECT_EQ(x.GetYear(), -1);
    }
    COleDateTime t;
    // Returns 0 on success and sets the day part to zero, so 06:00 is 6 / 24 = 0.25.
    EXPECT_EQ(t.SetTime(6, 0, 0), 0);
    EXPECT_DOUBLE_EQ(t.m_dt, 0.25);
    EXPECT_NE(t.SetDate(2000, 2, 30), 0);
    EXPECT_EQ(t.GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(COleDateTime(1e10).GetStatus(), COleDateTime::invalid);
}

TEST(OleDateTime, ArithmeticCrossesZeroLinearly) {
    // 1899-12-30 03:00 minus 9 hours = 1899-12-29 18:00, DATE -1.75.
    COleDateTime d(1899, 12, 30, 3, 0, 0);
    // Below zero the whole part is the day and the fraction still counts forward from midnight. On
    // a linear scale 0.125 - 0.375 = -0.25, which is day -1 plus 0.75, written as -1.75.
    COleDateTime e = d - COleDateTimeSpan(0, 9, 0, 0);
    EXPECT_NEAR(e.m_dt, -1.75, 1e-12);
    EXPECT_EQ(e.GetHour(), 18);
    EXPECT_EQ(e.GetDay(), 29);
    // The subtraction also needs the linear scale: 0.125 - (-0.25) = 0.375 day, or 9 hours.
    // Subtracting the raw values would give 1.875 days.
    EXPECT_NEAR((d - e).GetTotalHours(), 9.0, 1e-9);
    EXPECT_TRUE(e < d);
    // Comparing the raw doubles would order these two the wrong way round.
    EXPECT_TRUE(COleDateTime(-1.25) < COleDateTime(-1.75));  // 06:00 and 18:00 of the 29th
    COleDateTime invalid(2000, 13, 1, 0, 0, 0);
    EXPECT_EQ((invalid + COleDateTimeSpan(1.0)).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ((invalid - d).GetStatus(), COleDateTimeSpan::invalid);
}

TEST(OleDateTime, SpanComponentsAndFormat) {
    COleDateTimeSpan s(2, 3, 4, 5);
    EXPECT_EQ(s.GetDays(), 2);
    EXPECT_EQ(s.GetHours(), 3);
    EXPECT_EQ(s.GetMinutes(), 4);
    EXPECT_EQ(s.GetSeconds(), 5);
    EXPECT_EQ(s.Format(u"%D,%H:%M:%S").Str(), u"2,03:04:05");
    // A third of a day has no exact double, so the span is rounded to whole seconds; truncation
    // could show 07:59:59.
    EXPECT_EQ(COleDateTimeSpan(1.0 / 3).Format(u"%D,%H:%M:%S").Str(), u"0,08:00:00");
    EXPECT_EQ(COleDateTimeSpan(-1.5).GetDays(), -1);
    // Each component of a negative span carries the sign, while the formatted text below shows it
    // once, before the days.
    EXPECT_EQ(COleDateTimeSpan(-1.5).GetHours(), -12);
    EXPECT_EQ(COleDateTimeSpan(-1.5).Format(u"%D,%H:%M").Str(), u"-1,12:00");
    EXPECT_EQ(COleDateTimeSpan(12345, 0, 0, 9).Format(u"%D %S").Str(), u"12345 09");
    // Text between the codes as it stands; "%%" a percent, an unknown code kept, a last "%" dropped.
    EXPECT_EQ(s.Format(u"Total %D days, 100%% %X end%").Str(), u"Total 2 days, 100% %X end");
    COleDateTimeSpan n;
    n.SetStatus(COleDateTimeSpan::null);
    EXPECT_EQ(n.Format(u"%D").Str(), u"");
    // A null operand makes the sum null, even though the other span is valid.
    EXPECT_EQ((s + n).GetStatus(), COleDateTimeSpan::null);
}

TEST(OleDateTime, FormatCodes) {
    const COleDateTime d(2003, 1, 2, 13, 4, 5);
    struct Case {
        const char16_t* format;
        const char16_t* text;
    };
    // A '#' after the percent drops leading zeros or, for %x, selects the long date. Unknown codes
    // stay as written and a lone percent at the end is dropped.
    const Case cases[] = {
        {u"%Y-%m-%d %H:%M:%S", u"2003-01-02 13:04:05"},
        {u"%y %b %B %a %A", u"03 Jan January Thu Thursday"},
        {u"%j %p %I", u"002 PM 01"},
        {u"%#d.%#m.%Y %#H", u"2.1.2003 13"},
        {u"%c", u"01/02/03 13:04:05"},
        {u"%x|%X", u"01/02/03|13:04:05"},
        {u"%#x", u"Thursday, January 2, 2003"},
        {u"100%% %q", u"100% %q"},
        {u"trailing %", u"trailing "},
    };
    for (const Case& c : cases) EXPECT_EQ(d.Format(c.format).Str(), std::u16string(c.text)) << plat::ToUtf8(c.format);
    COleDateTime bad(2000, 13, 1, 0, 0, 0);
    EXPECT_EQ(bad.Format(u"%Y").Str(), u"Invalid DateTime");
    // Without a format string the locale decides order and clock: 0x0409 is US English, 0x0407
    // German.
    EXPECT_EQ(d.Format(0, 0x0409).Str(), u"1/2/2003 1:04:05 PM");
    EXPECT_EQ(d.Format(0, 0x0407).Str(), u"02.01.2003 13:04:05");
    // With a day part of 0 the text holds the time alone.
    EXPECT_EQ(COleDateTime(0.5).Format(0, 0x0409).Str(), u"12:00:00 PM");
}

TEST(OleDateTime, ParseMatchesPlatformTable) {
    const char* root = std::getenv("SHMI_TEST_DATA");
    ASSERT_NE(root, nullptr);
    std::ifstream in(std::string(root) + "/platform-reference/e3_vardatefromstr.tsv");
    ASSERT_TRUE(in.good());
    std::string line;
    // Skips the header row.
    std::getline(in, line);
    int rows = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> c;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) c.push_back(cell);
        // Five cells are enough for a failed parse: getline yields no cell after a trailing tab,
        // so an empty date column does not appear.
        ASSERT_GE(c.size(), 5u);
        const LCID lcid = static_cast<LCID>(std::stoul(c[1], nullptr, 16));
        const DWORD flags = static_cast<DWORD>(std::stoul(c[2], nullptr, 16));
        // The text cells are JSON strings; these rows hold no escapes.
        const std::string text = c[3].substr(1, c[3].size() - 2);
        COleDateTime d;
        const bool ok = d.ParseDateTime(CString(text.c_str()), flags, lcid);
        // Success is a result cell that begins with the zero code; rfind from position 0 tests the
        // prefix and lets more text follow.
        const bool want = c[4].rfind("0x00000000", 0) == 0;
        EXPECT_EQ(ok, want) << c[0] << " " << text;
        if (want && ok) {
            EXPECT_NEAR(d.m_dt, std::stod(c[5]), 1e-9) << c[0];
        }
        if (!ok) {
            EXPECT_EQ(d.GetStatus(), COleDateTime::invalid);
        }
        ++rows;
    }
    // A table with nothing but a header would otherwise pass without testing a row.
    EXPECT_GT(rows, 0);
}

TEST(OleDateTime, ParseFormsTheSystemWrites) {
    struct Case {
        const char16_t* text;
        double date;
    };
    const Case cases[] = {
        {u"2003-01-02 10:20:30", 37623.430902777778},
        {u"2003/01/02", 37623},
        {u"2003-01-02 00:00:00.500", 37623 + 0.5 / 86400},
        {u"12:00 AM", 0},
    };
    for (const Case& c : cases) {
        COleDateTime d;
        ASSERT_TRUE(d.ParseDateTime(c.text, 0, 0x0409)) << plat::ToUtf8(c.text);
        // The tolerance of 1e-9 day is about 0.09 ms, fine enough to notice a lost half second in
        // the row with a fraction.
        EXPECT_NEAR(d.m_dt, c.date, 1e-9) << plat::ToUtf8(c.text);
    }
    // Contradictory or impossible input such as 13:00 PM or 30 February must fail, not be
    // corrected to a nearby value.
    const char16_t* bad[] = {u"", u"13:00 PM", u"2003-02-30", u"1/2", u"1:2:3:4", u"12345678901"};
    for (const char16_t* b : bad) {
        COleDateTime d;
        EXPECT_FALSE(d.ParseDateTime(b, 0, 0x0409)) << plat::ToUtf8(b);
    }
    COleDateTime d;
    EXPECT_FALSE(d.ParseDateTime(nullptr));
}

TEST(OleDateTime, ConstructionFromInstants) {
    // Through local time both ways: time_t -> local parts must agree with localtime_r.
    const time_t t = 1041503430;  // 2003-01-02 10:30:30 UTC
    tm lt{};
    // The expected parts come from the machine's own time zone, so the test holds wherever it
    // runs.
    localtime_r(&t, &lt);
    COleDateTime a(t);
    ASSERT_EQ(a.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(a.GetHour(), lt.tm_hour);
    EXPECT_EQ(a.GetDay(), lt.tm_mday);
    FILETIME ft;
    // FILETIME counts units of 100 ns, so the added 1230000 is 123 ms. The multiplication is done
    // in 64 bits, since the count far exceeds 32.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(t) * 10000000ull) + 116444736000000000ull + 1230000;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    COleDateTime b(ft);
    ASSERT_EQ(b.GetStatus(), COleDateTime::valid);
    SYSTEMTIME st;
    ASSERT_TRUE(plat::DateToSystemTimeMs(b.m_dt, st));
    EXPECT_EQ(st.wMilliseconds, 123);
    EXPECT_EQ(st.wSecond, lt.tm_sec);
    // The third field is the day of the week, so the day of the month is the 15 after it.
    SYSTEMTIME in{2010, 6, 0, 15, 8, 9, 10, 0};
    COleDateTime c(in);
    EXPECT_EQ(c.GetMonth(), 6);
    // The current time cannot be predicted, so its status alone is checked.
    EXPECT_EQ(COleDateTime::GetCurrentTime().GetStatus(), COleDateTime::valid);
}
