// The date, time and formatting built-ins of the Basic engine: Now, Date,
// Time, Timer, the calendar parts, DateSerial and TimeSerial, DateAdd,
// DateDiff, DatePart, CDate, IsDate and Format. Dates are automation dates
// (days since 1899-12-30); arithmetic goes through linear milliseconds so
// that dates before 1899 (negative values with a forward fraction) work too.
#include "platform/platform.h"

#include "platform/basic/Runtime.h"
#include "platform/com/OleDate.h"
#include "platform/win32/Printf.h"
#include "platform/win32/Unicode.h"

#include <cmath>

namespace plat::basic {

namespace {

// Both tables are indexed straight from SYSTEMTIME fields: months by wMonth - 1, days by
// wDayOfWeek, where 0 is Sunday. FormatDate also cuts the first three letters for the short names,
// so order and spelling both matter.
const char16_t* const kMonthNames[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                       u"July",    u"August",   u"September", u"October", u"November", u"December"};
const char16_t* const kDayNames[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                     u"Thursday", u"Friday", u"Saturday"};

// True when an optional argument was really passed; a position left blank in the call counts as
// absent, just like one past the end.
bool Given(Args a, size_t i) { return i < a.size() && !a[i].IsMissing(); }

// The cases run in order: Null raises, a date is taken as is, Empty becomes day 0 (1899-12-30),
// and the rest goes through the general conversion. Callers that want Null to yield Null must test
// for it before calling.
DATE ToDate(const Value& v) {
    if (v.IsNull()) Raise(kErrInvalidNull);
    if (v.vt() == VT_DATE) return v.raw().date;
    if (v.IsEmpty()) return 0;
    return v.To(VT_DATE).raw().date;
}

// Splits a date into calendar fields, raising an invalid call error when it cannot be split, so
// callers can use the fields without a check.
SYSTEMTIME Parts(DATE d) {
    SYSTEMTIME st{};
    if (!DateToParts(d, st, true)) Raise(kErrInvalidCall);
    return st;
}

// Takes milliseconds counted from 1899-12-30. The date arithmetic here ends in this range check,
// so a result outside the valid dates raises an overflow instead of reaching the script.
Value MakeDate(LONGLONG ms) {
    DATE d = DateFromMilliseconds(ms);
    if (!IsValidDate(d)) Raise(kErrOverflow);
    return Value::Date(d);
}

LONGLONG DayNumber(DATE d) {
    LONGLONG ms = DateToMilliseconds(d);
    // Rounds down, not toward zero, so a time before the epoch belongs to the day it falls in.
    // 1899-12-29 18:00 is -21600000 ms and gives day -1; plain division would give 0.
    return ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
}

// Because DayNumber rounds down, this is never negative: for 1899-12-29 18:00 it is -21600000 +
// 86400000 = 64800000 ms, which is 18 hours.
LONGLONG MsOfDay(DATE d) { return DateToMilliseconds(d) - DayNumber(d) * kMsPerDay; }

// Calendar date from a year and a month and day that may run over (month
// 13 is January of the next year, day 0 the last day of the month before).
LONGLONG SerialDays(LONGLONG y, LONGLONG m, LONGLONG d) {
    // Short years are widened before the month is carried, 0 to 29 into the 2000s and 30 to 99
    // into the 1900s. Year 99 with month 13 is therefore January 2000.
    if (y >= 0 && y < 30)
        y += 2000;
    else if (y >= 30 && y < 100)
        y += 1900;
    LONGLONG m0 = m - 1;
    // Carries whole years out of the zero-based month, rounding down for negatives. Month 0 gives
    // m0 = -1, so the year drops by -((11 + 1) / 12) = -1 and the next line turns m0 into 11,
    // December.
    y += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m0 = ((m0 % 12) + 12) % 12;
    // Checked after the carry, since the month can move the year out of range, and before the year
    // is narrowed to int.
    if (y < kMinDateYear || y > kMaxDateYear) Raise(kErrOverflow);
    // The day is added as an offset from the first of the month, so it needs no limit of its own:
    // day 0 lands on the last day of the month before, and day 32 of January on February 1.
    return DaysFromCivil(static_cast<int>(y), static_cast<unsigned>(m0 + 1), 1) + d - 1;
}

// Lower-cases the interval code so that the comparisons in DateAdd, DateDiff and DatePart ignore
// case.
std::u16string Interval(const Value& v) {
    std::u16string s = v.ToString();
    for (auto& c : s) c = plat::ToLower(c);
    return s;
}

Value AddMonths(DATE d, LONGLONG months) {
    SYSTEMTIME st = Parts(d);
    // Counts months from year 0 with January as 0, so one addition handles the carry between
    // years. January 2023 plus 1 is 24277, which splits back into year 2023 and month 2.
    LONGLONG total = st.wYear * 12LL + (st.wMonth - 1) + months;
    LONGLONG y = total / 12, m = total % 12 + 1;
    if (y < kMinDateYear || y > kMaxDateYear) Raise(kErrInvalidCall);
    // Keeps the day inside the target month: January 31 plus one month becomes February 28, or 29
    // in a leap year, and does not spill into March.
    int day = std::min<int>(st.wDay, DaysInMonth(static_cast<int>(y), static_cast<int>(m)));
    LONGLONG days = DaysFromCivil(static_cast<int>(y), static_cast<unsigned>(m), static_cast<unsigned>(day));
    // The day count holds no time, so the time of day of the original date is added back.
    return MakeDate(days * kMsPerDay + MsOfDay(d));
}

// Rebuilds the current time with zero milliseconds, so Now, and the Date and Time values derived
// from it, fall on whole seconds.
Value Now(Args) {
    SYSTEMTIME st = Parts(CurrentLocalDate());
    DATE d = 0;
    DateFromParts(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, 0, d);
    return Value::Date(d);
}

Value DateNow(Args a) { return Value::Date(static_cast<double>(DayNumber(Now(a).raw().date))); }

Value TimeNow(Args a) { return Value::Date(static_cast<double>(MsOfDay(Now(a).raw().date)) / kMsPerDay); }

// Seconds since midnight, cut to hundredths: 12345 ms becomes 1234 hundredths, then 12.34. It
// reads the clock directly because Now has already dropped the milliseconds.
Value Timer(Args) { return Value::Dbl(std::floor(static_cast<double>(MsOfDay(CurrentLocalDate())) / 10.0) / 100.0); }

// One body serves Year, Month, Day, Hour, Minute and Second. Field is the index into f, so the
// order of f must match the numbers used in kDateBuiltins.
template <int Field>
Value DatePartOf(Args a) {
    // Null is passed on as Null here; ToDate would raise an error for it.
    if (a[0].IsNull()) return Value::Null();
    SYSTEMTIME st = Parts(ToDate(a[0]));
    const WORD f[] = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    return Value::Int(static_cast<SHORT>(f[Field]));
}

// Day of the week 1..7 counted from firstDay (1 = Sunday).
int WeekdayOf(DATE d, LONG firstDay) {
    if (firstDay < 0 || firstDay > 7) Raise(kErrInvalidCall);
    // A first day of 0 is treated as Sunday.
    if (firstDay == 0) firstDay = 1;
    // Adding 7 keeps the remainder from going negative. A Sunday (0) with the week starting on
    // Monday (2) gives (0 - 1 + 7) % 7 + 1 = 7, the last day of that week.
    return (Parts(d).wDayOfWeek - (firstDay - 1) + 7) % 7 + 1;
}

Value Weekday(Args a) {
    if (a[0].IsNull()) return Value::Null();
    return Value::Int(static_cast<SHORT>(WeekdayOf(ToDate(a[0]), Given(a, 1) ? a[1].ToLong() : 1)));
}

Value DateSerial(Args a) {
    LONGLONG days = SerialDays(a[0].ToLong(), a[1].ToLong(), a[2].ToLong());
    return MakeDate(days * kMsPerDay);
}

Value TimeSerial(Args a) {
    // Widened to 64 bits before multiplying, so large hour or minute counts do not overflow. The
    // parts may run over or be negative: 1 hour and 90 minutes is 9000 seconds, or 02:30.
    LONGLONG secs =
        static_cast<LONGLONG>(a[0].ToLong()) * 3600 + static_cast<LONGLONG>(a[1].ToLong()) * 60 + a[2].ToLong();
    return MakeDate(secs * 1000);
}

Value DateAdd(Args a) {
    std::u16string iv = Interval(a[0]);
    if (a[2].IsNull()) return Value::Null();
    // Fractions of a step are dropped toward zero, so 1.9 adds 1 and -1.9 adds -1.
    double n = std::trunc(a[1].ToDouble());
    // This limit also keeps the later product in range: 1e9 steps of the largest unit, a week, is
    // about 6e17 ms, which fits in 64 bits.
    if (std::fabs(n) > 1e9) Raise(kErrInvalidCall);
    DATE d = ToDate(a[2]);
    auto n64 = static_cast<LONGLONG>(n);
    // Years, quarters and months have no fixed length, so they go through AddMonths with its day
    // clamping. The units below are fixed spans of milliseconds.
    if (iv == u"yyyy") return AddMonths(d, n64 * 12);
    if (iv == u"q") return AddMonths(d, n64 * 3);
    if (iv == u"m") return AddMonths(d, n64);
    LONGLONG unit = 0;
    // All three codes add plain days; w does not skip weekends.
    if (iv == u"d" || iv == u"y" || iv == u"w")
        unit = kMsPerDay;
    else if (iv == u"ww")
        unit = 7 * kMsPerDay;
    else if (iv == u"h")
        unit = 3600000;
    else if (iv == u"n")
        unit = 60000;
    else if (iv == u"s")
        unit = 1000;
    else
        Raise(kErrInvalidCall);
    return MakeDate(DateToMilliseconds(d) + n64 * unit);
}

// Division rounded down; b must be positive. FloorDiv(-1, 7) is -1, where the language's own
// division gives 0.
LONGLONG FloorDiv(LONGLONG a, LONGLONG b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

Value DateDiff(Args a) {
    std::u16string iv = Interval(a[0]);
    if (a[1].IsNull() || a[2].IsNull()) return Value::Null();
    DATE d1 = ToDate(a[1]), d2 = ToDate(a[2]);
    LONGLONG r = 0;
    // Counts the calendar boundaries between the two dates, not full periods elapsed: from
    // December 31 to January 1 is 1 for yyyy, q and m alike.
    if (iv == u"yyyy" || iv == u"q" || iv == u"m") {
        SYSTEMTIME s1 = Parts(d1), s2 = Parts(d2);
        if (iv == u"yyyy")
            r = s2.wYear - s1.wYear;
        else if (iv == u"q")
            r = (s2.wYear * 4LL + (s2.wMonth - 1) / 3) - (s1.wYear * 4LL + (s1.wMonth - 1) / 3);
        else
            r = (s2.wYear * 12LL + s2.wMonth) - (s1.wYear * 12LL + s1.wMonth);
    } else if (iv == u"d" || iv == u"y") {
        r = DayNumber(d2) - DayNumber(d1);
    } else if (iv == u"w") {
        // Unlike ww, this counts whole spans of seven days and rounds toward zero, so 13 days
        // apart is 1.
        r = (DayNumber(d2) - DayNumber(d1)) / 7;
    } else if (iv == u"ww") {
        // Sundays passed: week starts counted from the day before the epoch's Sunday.
        LONGLONG w1 = FloorDiv(DayNumber(d1) + 6, 7), w2 = FloorDiv(DayNumber(d2) + 6, 7);
        // Day 0 is a Saturday, so its week index is 6 / 7 = 0, while day 1, the Sunday, gives 7 /
        // 7 = 1. Going from one to the other therefore counts one week.
        r = w2 - w1;
    } else {
        // The 0 marks an unknown interval code, which the next line turns into an error before it
        // could be used as a divisor.
        LONGLONG unit = iv == u"h" ? 3600000 : iv == u"n" ? 60000 : iv == u"s" ? 1000 : 0;
        if (!unit) Raise(kErrInvalidCall);
        // Each side is rounded down before subtracting, so clock boundaries are counted: 10:59:59
        // to 11:00:00 is one hour, though only a second has passed.
        r = FloorDiv(DateToMilliseconds(d2), unit) - FloorDiv(DateToMilliseconds(d1), unit);
    }
    // The result is a 32-bit Long, so the range is tested before narrowing; differences in seconds
    // exceed it after about 68 years.
    if (r > 0x7FFFFFFF || r < -0x7FFFFFFFLL - 1) Raise(kErrOverflow);
    return Value::Long(static_cast<LONG>(r));
}

int DayOfYear(const SYSTEMTIME& st) {
    // Both day counts come from the same calendar routine, so leap days are included: January 1 is
    // 1, and December 31 is 365 or 366.
    return static_cast<int>(DaysFromCivil(st.wYear, st.wMonth, st.wDay) - DaysFromCivil(st.wYear, 1, 1)) + 1;
}

Value DatePart(Args a) {
    std::u16string iv = Interval(a[0]);
    if (a[1].IsNull()) return Value::Null();
    DATE d = ToDate(a[1]);
    SYSTEMTIME st = Parts(d);
    LONG firstDay = Given(a, 2) ? a[2].ToLong() : 1;
    int r = 0;
    if (iv == u"yyyy")
        r = st.wYear;
    else if (iv == u"q")
        r = (st.wMonth - 1) / 3 + 1;
    else if (iv == u"m")
        r = st.wMonth;
    else if (iv == u"y")
        r = DayOfYear(st);
    else if (iv == u"d")
        r = st.wDay;
    else if (iv == u"w")
        r = WeekdayOf(d, firstDay);
    else if (iv == u"ww") {
        SYSTEMTIME jan1 = Parts(static_cast<double>(DaysFromCivil(st.wYear, 1, 1)));
        // The number of days of week 1 that fall before January 1. If the year starts on a
        // Saturday and weeks start on Sunday, this is 6.
        int offset = (jan1.wDayOfWeek - ((firstDay ? firstDay : 1) - 1) + 7) % 7;
        // Week 1 is the week holding January 1, even if only one day of it lies in the year. With
        // an offset of 6, January 2 gives (1 + 6) / 7 + 1 = 2.
        r = (DayOfYear(st) - 1 + offset) / 7 + 1;
    } else if (iv == u"h")
        r = st.wHour;
    else if (iv == u"n")
        r = st.wMinute;
    else if (iv == u"s")
        r = st.wSecond;
    else
        Raise(kErrInvalidCall);
    return Value::Int(static_cast<SHORT>(r));
}

Value CDate(Args a) {
    if (a[0].IsNull()) Raise(kErrInvalidNull);
    return Value::Date(ToDate(a[0]));
}

Value IsDate(Args a) {
    if (a[0].vt() == VT_DATE) return Value::Bool(true);
    // Only dates and strings can answer True; a number answers False although ToDate would go on
    // to convert it.
    if (!a[0].IsString()) return Value::Bool(false);
    VARIANT out;
    VariantInit(&out);
    // The conversion is a trial: only its success matters, and the source is read through a
    // separate result that is cleared at once.
    HRESULT hr = VariantChangeType(&out, &a[0].raw(), 0, VT_DATE);
    VariantClear(&out);
    return Value::Bool(SUCCEEDED(hr));
}

Value Format(Args a) {
    // A Null value formats as an empty string. A mask that is absent or Null becomes an empty
    // mask, which FormatValue treats as no mask.
    if (a[0].IsNull()) return Value::Str(u"");
    std::u16string mask = Given(a, 1) && !a[1].IsNull() ? a[1].ToString() : std::u16string();
    return Value::Str(FormatValue(a[0], mask));
}

// ---- Format ----

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    // Callers pass pieces cut with substr, which are shorter near the end of a mask; the length
    // test makes those simply not match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (plat::ToLower(a[i]) != plat::ToLower(b[i])) return false;
    return true;
}

std::u16string Two(int v) {
    return v < 10 ? u"0" + plat::FromUtf8(std::to_string(v)) : plat::FromUtf8(std::to_string(v));
}
std::u16string Num(long long v) { return plat::FromUtf8(std::to_string(v)); }

std::u16string FormatDate(DATE d, std::u16string_view mask) {
    SYSTEMTIME st = Parts(d);
    // Found by scanning ahead, because an h normally stands before the AM/PM marker and must
    // already know whether to use the 12-hour clock.
    bool ampm = false;
    for (size_t i = 0; i + 4 < mask.size() + 1 && i < mask.size(); ++i)
        if (EqualsNoCase(mask.substr(i, 5), u"AM/PM") || EqualsNoCase(mask.substr(i, 3), u"A/P")) ampm = true;
    std::u16string out;
    // Decides what m means. After an hour, m or mm is the minute, so in "hh:mm dd/mm" the first mm
    // is the minute and the second the month. Colons and blanks keep the flag, and other unquoted
    // literal characters clear it.
    bool afterHour = false;
    size_t i = 0;
    // Counts how often the letter repeats from the current position, in either case, without
    // moving on; the caller advances i by the result.
    auto run = [&](char16_t c) {
        size_t n = 0;
        while (i + n < mask.size() && plat::ToLower(mask[i + n]) == c) ++n;
        return n;
    };
    while (i < mask.size()) {
        char16_t c = mask[i];
        char16_t lc = plat::ToLower(c);
        if (c == u'"') {
            size_t e = mask.find(u'"', i + 1);
            // A quote that is never closed takes in the rest of the mask.
            if (e == std::u16string_view::npos) e = mask.size();
            out += mask.substr(i + 1, e - i - 1);
            i = e + 1;
            continue;
        }
        // A backslash as the last character has nothing to escape, so it falls through and is
        // copied like other characters.
        if (c == u'\\' && i + 1 < mask.size()) {
            out += mask[i + 1];
            i += 2;
            continue;
        }
        if (EqualsNoCase(mask.substr(i, 5), u"AM/PM")) {
            // The case of the marker's first letter in the mask sets the case of the output.
            bool up = mask[i] == u'A';
            out += st.wHour < 12 ? (up ? u"AM" : u"am") : (up ? u"PM" : u"pm");
            i += 5;
            continue;
        }
        if (EqualsNoCase(mask.substr(i, 3), u"A/P")) {
            bool up = mask[i] == u'A';
            out += st.wHour < 12 ? (up ? u"A" : u"a") : (up ? u"P" : u"p");
            i += 3;
            continue;
        }
        size_t n = 0;
        switch (lc) {
        case u'y':
            // One y is the day of the year, two the last two digits of the year, three or more the
            // full year.
            n = run(u'y');
            if (n >= 3)
                out += Num(st.wYear);
            else if (n == 2)
                out += Two(st.wYear % 100);
            else
                out += Num(DayOfYear(st));
            break;
        case u'q':
            n = 1;
            out += Num((st.wMonth - 1) / 3 + 1);
            break;
        case u'd':
            n = run(u'd');
            if (n >= 4)
                out += kDayNames[st.wDayOfWeek];
            else if (n == 3)
                out += std::u16string(kDayNames[st.wDayOfWeek]).substr(0, 3);
            else if (n == 2)
                out += Two(st.wDay);
            else
                out += Num(st.wDay);
            break;
        case u'm':
            n = run(u'm');
            // Only one or two letters can mean minutes; mmm and mmmm are month names even right
            // after an hour.
            if (afterHour && n <= 2)
                out += n == 2 ? Two(st.wMinute) : Num(st.wMinute);
            else if (n >= 4)
                out += kMonthNames[st.wMonth - 1];
            else if (n == 3)
                out += std::u16string(kMonthNames[st.wMonth - 1]).substr(0, 3);
            else if (n == 2)
                out += Two(st.wMonth);
            else
                out += Num(st.wMonth);
            break;
        case u'h': {
            n = run(u'h');
            int h = st.wHour;
            if (ampm) {
                // Midnight and noon both give 0 here and are shown as 12; 13 becomes 1.
                h %= 12;
                if (h == 0) h = 12;
            }
            out += n >= 2 ? Two(h) : Num(h);
            afterHour = true;
            // Advances and continues here, because the shared end of the loop would clear
            // afterHour again.
            i += n;
            continue;
        }
        case u'n':
            n = run(u'n');
            out += n >= 2 ? Two(st.wMinute) : Num(st.wMinute);
            break;
        case u's':
            n = run(u's');
            out += n >= 2 ? Two(st.wSecond) : Num(st.wSecond);
            break;
        default:
            out += c;
            n = 1;
            if (c != u':' && c != u' ') afterHour = false;
            i += n;
            continue;
        }
        afterHour = false;
        i += n;
    }
    return out;
}

// A number by a mask written by example: the digit places 0 (always) and
// # (when needed), '.' the decimal point, ',' between digit places the
// thousands separator, '%' times 100; anything else is copied.
std::u16string FormatNumber(double v, std::u16string_view mask) {
    // Sections: positive;negative;zero.
    std::vector<std::u16string_view> sections;
    size_t start = 0;
    bool quoted = false;
    // Runs one step past the end so that the last section is stored too. An empty mask still gives
    // one empty section, which is why sections[0] always exists.
    for (size_t i = 0; i <= mask.size(); ++i) {
        if (i < mask.size() && mask[i] == u'"') quoted = !quoted;
        if (i == mask.size() || (mask[i] == u';' && !quoted)) {
            sections.push_back(mask.substr(start, i - start));
            start = i + 1;
        }
    }
    std::u16string_view sec = sections[0];
    bool sign = v < 0;
    // A negative section writes its own sign, so the value is made positive: -5 with
    // "$#,##0.00;($#,##0.00)" prints as ($5.00). If that section is empty or absent, the first one
    // is used with a minus sign.
    if (v < 0 && sections.size() > 1 && !sections[1].empty()) {
        sec = sections[1];
        sign = false;
        v = -v;
    }
    // Tests the value before rounding, so 0.001 still uses the first section even if it prints as
    // zero.
    if (v == 0 && sections.size() > 2 && !sections[2].empty()) sec = sections[2];

    // This first pass only measures the section: digit places, decimal places and flags. The text
    // is written in a second pass, after the number has been rounded and built.
    int intZeros = 0, decZeros = 0, decMax = 0;
    bool point = false, group = false, percent = false, seenDigit = false;
    for (size_t i = 0; i < sec.size(); ++i) {
        char16_t c = sec[i];
        if (c == u'"') {
            size_t e = sec.find(u'"', i + 1);
            i = e == std::u16string_view::npos ? sec.size() : e;
            continue;
        }
        if (c == u'\\') {
            ++i;
            continue;
        }
        if (c == u'0' || c == u'#') {
            seenDigit = true;
            if (point) {
                ++decMax;
                // Keeps the position of the last 0 after the point, the fewest decimals to print:
                // "0.0#" needs 1 and allows 2.
                if (c == u'0') decZeros = decMax;
            } else if (c == u'0')
                ++intZeros;
        } else if (c == u'.' && !point)
            point = true;
        else if (c == u',' && seenDigit && !point)
            group = true;
        else if (c == u'%')
            percent = true;
    }
    // Scaled before rounding, so the decimals apply to the percentage: 0.125 with "0.0%" prints
    // 12.5%.
    if (percent) v *= 100;
    double av = std::fabs(v);
    // The digits below pass through 64-bit integers, so very large values skip the mask and are
    // written as plain text.
    if (av >= 1e18) return plat::FromUtf8(std::to_string(v));
    // Round half away from zero at the last decimal place.
    double scale = std::pow(10.0, decMax);
    double scaled = std::floor(av * scale + 0.5 + 1e-9 * av * scale);
    auto whole = static_cast<unsigned long long>(std::floor(scaled / scale));
    // The cast cuts off the fraction, so a half is added first to absorb a small floating-point
    // error in the subtraction.
    auto frac = static_cast<unsigned long long>(scaled - static_cast<double>(whole) * scale + 0.5);
    if (decMax > 0 && frac >= static_cast<unsigned long long>(scale)) {
        ++whole;
        frac = 0;
    }
    // A whole part of zero starts as no digits at all, so 0.5 with "#.##" prints as .5; the
    // padding below puts back as many zeros as the mask demands.
    std::u16string ip = whole == 0 ? u"" : plat::FromUtf8(std::to_string(whole));
    while (static_cast<int>(ip.size()) < intZeros) ip.insert(ip.begin(), u'0');
    // Works from the right, so positions still to come are not shifted: 1234567 becomes 1234,567
    // and then 1,234,567. It follows the padding, so 5 with "0,000" prints 0,005.
    if (group)
        for (int k = static_cast<int>(ip.size()) - 3; k > 0; k -= 3) ip.insert(ip.begin() + k, u',');
    std::u16string fp;
    if (decMax > 0) {
        // Leading zeros are restored first, since 5 hundredths must read 05, not 5. Only then are
        // trailing zeros trimmed, down to the places the mask requires.
        fp = plat::FromUtf8(std::to_string(frac));
        while (static_cast<int>(fp.size()) < decMax) fp.insert(fp.begin(), u'0');
        while (static_cast<int>(fp.size()) > decZeros && fp.back() == u'0') fp.pop_back();
    }
    std::u16string number = ip;
    // The point depends on the mask alone, so 3 with "0.#" prints as "3." with nothing after it.
    if (point) number += u"." + fp;
    // A value that rounds to zero loses its minus: -0.001 with "0.00" prints 0.00.
    if (sign && (whole != 0 || frac != 0)) number.insert(number.begin(), u'-');

    std::u16string out;
    bool placed = false;
    for (size_t i = 0; i < sec.size(); ++i) {
        char16_t c = sec[i];
        if (c == u'"') {
            size_t e = sec.find(u'"', i + 1);
            if (e == std::u16string_view::npos) e = sec.size();
            out += sec.substr(i + 1, e - i - 1);
            i = e;
            continue;
        }
        if (c == u'\\' && i + 1 < sec.size()) {
            out += sec[++i];
            continue;
        }
        if (c == u'0' || c == u'#' || c == u'.' || (c == u',' && seenDigit)) {
            if (!placed) {
                out += number;
                placed = true;
            }
            continue;
        }
        out += c;
    }
    if (!placed) out += number;
    return out;
}

// Text by a mask of character places: @ (a character or a blank), &
// (a character or nothing), < and > (all lower or upper case), ! (fill the
// places from the left; without it they fill from the right). Other mask
// characters are copied; characters beyond the places are kept, in front
// (or, with !, behind).
std::u16string FormatText(std::u16string_view text, std::u16string_view mask) {
    bool fromLeft = false, lower = false, upper = false;
    // A piece of the mask in output order: place is @ or & for a character place, and 0 for
    // literal text.
    struct Part {
        char16_t place;
        std::u16string literal;
    };
    std::vector<Part> parts;
    size_t places = 0;
    for (size_t i = 0; i < mask.size(); ++i) {
        char16_t c = mask[i];
        if (c == u'!') {
            fromLeft = true;
            continue;
        }
        // The last of < and > in the mask wins, as each switches the other off.
        if (c == u'<') {
            lower = true;
            upper = false;
            continue;
        }
        if (c == u'>') {
            upper = true;
            lower = false;
            continue;
        }
        if (c == u'@' || c == u'&') {
            parts.push_back({c, {}});
            ++places;
            continue;
        }
        std::u16string lit;
        if (c == u'"') {
            size_t e = mask.find(u'"', i + 1);
            if (e == std::u16string_view::npos) e = mask.size();
            lit = mask.substr(i + 1, e - i - 1);
            i = e;
        } else if (c == u'\\' && i + 1 < mask.size()) {
            lit = mask[++i];
        } else {
            lit = c;
        }
        parts.push_back({0, lit});
    }
    std::u16string s(text);
    if (lower)
        for (auto& c : s) c = plat::ToLower(c);
    if (upper)
        for (auto& c : s) c = plat::ToUpper(c);
    // With no places there is nothing to fill, so the whole text comes first and the literals
    // follow.
    if (places == 0) {
        std::u16string out;
        for (auto& p : parts) out += p.literal;
        return s + out;
    }
    // Which character each place gets: npos for none.
    std::vector<size_t> at(places, std::u16string::npos);
    size_t extra = s.size() > places ? s.size() - places : 0;
    for (size_t k = 0; k < places && k < s.size(); ++k) {
        if (fromLeft)
            at[k] = k;
        else
            at[places - 1 - k] = s.size() - 1 - k;
    }
    std::u16string out;
    // Characters that found no place go in front: "12345" in "@@@" puts out 12 here, and the
    // places supply 345.
    if (!fromLeft) out += s.substr(0, extra);
    size_t k = 0;
    for (auto& p : parts) {
        if (!p.place) {
            out += p.literal;
            continue;
        }
        if (at[k] != std::u16string::npos)
            out += s[at[k]];
        else if (p.place == u'@')
            out += u' ';
        ++k;
    }
    // The limit is needed because substr throws if its start lies past the end, which happens when
    // the text is shorter than the places.
    if (fromLeft) out += s.substr(std::min(s.size(), places));
    return out;
}

// A mask of character places (or only of case and fill marks).
bool IsTextMask(std::u16string_view mask) {
    bool quoted = false, marks = false, other = false;
    for (size_t i = 0; i < mask.size(); ++i) {
        char16_t c = mask[i];
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == u'\\') {
            ++i;
            continue;
        }
        // One unquoted, unescaped place decides at once, whatever else the mask holds.
        if (c == u'@' || c == u'&') return true;
        if (c == u'<' || c == u'>' || c == u'!')
            marks = true;
        else if (c != u' ')
            other = true;
    }
    // Without places, case and fill marks count only if nothing but blanks, quoted or escaped text
    // stands beside them: "<" is a text mask, "<0" is not.
    return marks && !other;
}

}  // namespace

std::u16string FormatValue(const Value& v, std::u16string_view mask) {
    if (v.IsNull()) return u"";
    // Empty gives no text only when there is no mask; with a number mask it goes on to be
    // formatted as a number.
    if (v.IsEmpty() && mask.empty()) return u"";
    bool isDate = v.vt() == VT_DATE;
    if (mask.empty()) return v.ToString();
    // A named format maps to a number mask or a date mask; with neither, the value is written in
    // its general form.
    struct Named {
        const char16_t* name;
        const char16_t* number;
        const char16_t* date;
    };
    static const Named named[] = {
        {u"General Number", nullptr, nullptr},
        {u"Fixed", u"0.00", nullptr},
        {u"Standard", u"#,##0.00", nullptr},
        {u"Percent", u"0.00%", nullptr},
        {u"Currency", u"$#,##0.00;($#,##0.00)", nullptr},
        {u"General Date", nullptr, nullptr},
        {u"Long Date", nullptr, u"dddd, mmmm d, yyyy"},
        {u"Medium Date", nullptr, u"dd-mmm-yy"},
        {u"Short Date", nullptr, u"m/d/yyyy"},
        {u"Long Time", nullptr, u"h:nn:ss AM/PM"},
        {u"Medium Time", nullptr, u"hh:nn AM/PM"},
        {u"Short Time", nullptr, u"hh:nn"},
    };
    for (const auto& n : named) {
        if (!EqualsNoCase(mask, n.name)) continue;
        if (n.date) return FormatDate(ToDate(v), n.date);
        if (n.number) return FormatNumber(v.ToDouble(), n.number);
        // Dates and strings keep their own text here; other values are turned into a Double first.
        return isDate || v.IsString() ? v.ToString() : Value::Dbl(v.ToDouble()).ToString();
    }
    // Tested before the date branch, so a text mask works on the written form of a date as well.
    if (IsTextMask(mask)) return FormatText(v.IsEmpty() ? std::u16string() : v.ToString(), mask);
    // These names must be matched before the general masks, where letters such as y, n and s would
    // be read as date fields. Any nonzero value counts as true.
    if (EqualsNoCase(mask, u"Yes/No")) return v.ToDouble() != 0 ? u"Yes" : u"No";
    if (EqualsNoCase(mask, u"True/False")) return v.ToDouble() != 0 ? u"True" : u"False";
    if (EqualsNoCase(mask, u"On/Off")) return v.ToDouble() != 0 ? u"On" : u"Off";
    if (isDate) return FormatDate(v.raw().date, mask);
    if (v.IsString()) {
        // A text that reads as a number takes a number mask; one that reads
        // as a date a date mask; other text is returned unchanged.
        VARIANT out;
        VariantInit(&out);
        // The number is tried first, so text that could be read both ways is formatted as a
        // number. Neither result type owns memory, so out needs no clearing.
        if (SUCCEEDED(VariantChangeType(&out, &v.raw(), 0, VT_R8))) {
            double d = out.dblVal;
            return FormatNumber(d, mask);
        }
        if (SUCCEEDED(VariantChangeType(&out, &v.raw(), 0, VT_DATE))) return FormatDate(out.date, mask);
        return v.ToString();
    }
    // What remains, such as numbers, Booleans and Empty, is formatted by its numeric value.
    return FormatNumber(v.ToDouble(), mask);
}

// Each row gives the name, the fewest and most arguments, and the handler. Handlers index their
// required arguments without testing the count, so a minimum cannot be lowered without changing
// its handler.
const Builtin kDateBuiltins[] = {
    {u"NOW", 0, 0, Now},
    {u"DATE", 0, 0, DateNow},
    {u"TIME", 0, 0, TimeNow},
    {u"TIMER", 0, 0, Timer},
    {u"YEAR", 1, 1, DatePartOf<0>},
    {u"MONTH", 1, 1, DatePartOf<1>},
    {u"DAY", 1, 1, DatePartOf<2>},
    {u"HOUR", 1, 1, DatePartOf<3>},
    {u"MINUTE", 1, 1, DatePartOf<4>},
    {u"SECOND", 1, 1, DatePartOf<5>},
    {u"WEEKDAY", 1, 2, Weekday},
    {u"DATESERIAL", 3, 3, DateSerial},
    {u"TIMESERIAL", 3, 3, TimeSerial},
    {u"DATEADD", 3, 3, DateAdd},
    {u"DATEDIFF", 3, 5, DateDiff},
    {u"DATEPART", 2, 4, DatePart},
    {u"CDATE", 1, 1, CDate},
    {u"ISDATE", 1, 1, IsDate},
    {u"FORMAT", 1, 2, Format},
};
const size_t kDateBuiltinCount = std::size(kDateBuiltins);

}  // namespace plat::basic
