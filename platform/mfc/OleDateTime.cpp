// COleDateTime and COleDateTimeSpan: fields, arithmetic on the linear day
// axis, formatting and parsing.
#include "platform/platform.h"

#include "platform/mfc/OleDateTime.h"
#include "platform/win32/Calendar.h"

#include <atomic>
#include <vector>

namespace {

// Indexed by SYSTEMTIME's wDayOfWeek, where Sunday is 0, so the order must stay as it is.
const char16_t* const kDays[7] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
const char16_t* const kDaysShort[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
const char16_t* const kMonths[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                     u"July",    u"August",   u"September", u"October", u"November", u"December"};
const char16_t* const kMonthsShort[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                          u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
// Month names the parser knows besides English, for German installations.
const char16_t* const kMonthsGerman[12] = {u"Januar", u"Februar", u"M\u00e4rz", u"April",   u"Mai",      u"Juni",
                                           u"Juli",   u"August",  u"September", u"Oktober", u"November", u"Dezember"};

// Both settings are atomic because they can be replaced while other threads format or parse dates.
std::atomic<const plat::DateNames*> g_names{nullptr};
std::atomic<LCID> g_userLocale{0x0409};

// The DATE axis jumps at zero (the fraction always counts forward); this
// folds it onto a straight line so that differences and comparisons work.
double LinearFromDate(DATE d) {
    // For d = -1.25, which is 06:00 on the day before day zero, whole is -1 and the result is
    // -0.75, a quarter day after -1.
    if (d >= 0) return d;
    const double whole = std::trunc(d);
    return whole + (whole - d);
}

// Inverse of LinearFromDate. For v = -0.75, floor gives -1 and frac 0.25, so the result is -1.25.
// It has to be floor, as trunc would pick the following day.
DATE DateFromLinear(double v) {
    if (v >= 0) return v;
    const double whole = std::floor(v);
    const double frac = v - whole;
    // A whole negative day keeps its value; otherwise the fraction runs forward
    // from the day's midnight.
    return frac == 0 ? whole : whole - frac;
}

// Splits Unix time into local calendar fields. A false return can leave st filled, with a year
// outside the DATE range, so callers must test the result before they use st.
bool LocalPartsFromUnix(int64_t seconds, int ms, SYSTEMTIME& st) {
    const time_t t = static_cast<time_t>(seconds);
    tm lt{};
    if (!plat::LocalTimeOf(t, lt)) return false;
    st.wYear = static_cast<WORD>(lt.tm_year + 1900);
    st.wMonth = static_cast<WORD>(lt.tm_mon + 1);
    st.wDay = static_cast<WORD>(lt.tm_mday);
    st.wDayOfWeek = static_cast<WORD>(lt.tm_wday);
    st.wHour = static_cast<WORD>(lt.tm_hour);
    st.wMinute = static_cast<WORD>(lt.tm_min);
    // tm_sec can be 60 for a leap second, which is folded into second 59.
    st.wSecond = static_cast<WORD>(lt.tm_sec > 59 ? 59 : lt.tm_sec);
    st.wMilliseconds = static_cast<WORD>(ms);
    return lt.tm_year + 1900 >= plat::kMinDateYear && lt.tm_year + 1900 <= plat::kMaxDateYear;
}

// Zero and LANG_USER_DEFAULT both mean the locale set through SetUserDefaultDateLocale.
LCID ResolveLocale(LCID lcid) { return lcid == LANG_USER_DEFAULT || lcid == 0 ? g_userLocale.load() : lcid; }

// Locales that write the day before the month in numeric dates.
bool DayFirst(LCID lcid) {
    // The low ten bits of an LCID hold the primary language: 0x0409 and 0x0809 both give 0x09,
    // English, and only the second is day first.
    const WORD primary = static_cast<WORD>(lcid & 0x3FF);
    return primary != 0x09 || (lcid & 0xFFFF) == 0x0809;  // English outside the UK: month first
}

// As "%0*lld" writes it (the sign counts in the width), without snprintf:
// an alarm's duration text writes four of these on every clear.
void AppendNumber(std::u16string& out, long long value, int width) {
    // The largest magnitude of a 64-bit signed value has 19 digits, so 20 places are enough.
    char16_t digits[20];
    int n = 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive
    // counterpart does not fit the signed type.
    unsigned long long mag = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    // A do loop, so that zero still writes one digit. The digits come out lowest first and are
    // appended in reverse below.
    do {
        digits[n++] = static_cast<char16_t>(u'0' + mag % 10);
        mag /= 10;
    } while (mag);
    const int sign = value < 0 ? 1 : 0;
    if (sign) out += u'-';
    // Minus 5 at width 3 gives "-05": one digit, one sign, one zero. A number wider than the width
    // is written in full.
    for (int pad = width - n - sign; pad > 0; --pad) out += u'0';
    while (n) out += digits[--n];
}

}  // namespace

// Only the pointer is kept, so the table must outlive every Format call that may use it. Null
// brings back the English names.
void plat::SetDateNames(const DateNames* names) { g_names.store(names); }
void plat::SetUserDefaultDateLocale(LCID lcid) { g_userLocale.store(lcid); }

// ---------------------------------------------------------------------------

COleDateTime::COleDateTime(time_t timeSrc) : m_dt(0), m_status(invalid) {
    // The stored value is local time. If either conversion fails, the status stays invalid.
    SYSTEMTIME st;
    if (LocalPartsFromUnix(timeSrc, 0, st) && plat::SystemTimeToDateMs(st, m_dt)) m_status = valid;
}

COleDateTime::COleDateTime(const SYSTEMTIME& systimeSrc) : m_dt(0), m_status(invalid) {
    if (plat::SystemTimeToDateMs(systimeSrc, m_dt)) m_status = valid;
}

COleDateTime::COleDateTime(const FILETIME& filetimeSrc) : m_dt(0), m_status(invalid) {
    // 100-ns ticks since 1601 -> Unix seconds.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(filetimeSrc.dwHighDateTime) << 32) | filetimeSrc.dwLowDateTime;
    const LONGLONG unixTicks = static_cast<LONGLONG>(ticks) - 116444736000000000LL;
    // Rounds down, also before 1970, so that the milliseconds never turn negative. One tick before
    // 1970 gives secs = -1 and ms = 999; plain division would give second 0.
    const LONGLONG secs = unixTicks >= 0 ? unixTicks / 10000000 : -((-unixTicks + 9999999) / 10000000);
    const int ms = static_cast<int>((unixTicks - secs * 10000000) / 10000);
    SYSTEMTIME st;
    if (LocalPartsFromUnix(secs, ms, st) && plat::SystemTimeToDateMs(st, m_dt)) m_status = valid;
}

COleDateTime::COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) : m_dt(0), m_status(valid) {
    // Sets the status on both outcomes, so the valid in the initialiser list never outlasts this
    // call.
    SetDateTime(nYear, nMonth, nDay, nHour, nMin, nSec);
}

// Built from time(), so it has a resolution of one second.
COleDateTime COleDateTime::GetCurrentTime() { return COleDateTime(::time(nullptr)); }

// When the parts do not form a date, m_dt keeps its earlier value and only the status tells that
// it no longer counts.
int COleDateTime::SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) {
    DATE d;
    if (plat::DateFromParts(nYear, nMonth, nDay, nHour, nMin, nSec, 0, d)) {
        m_dt = d;
        m_status = valid;
    } else {
        m_status = invalid;
    }
    return m_status;
}

bool COleDateTime::GetAsSystemTime(SYSTEMTIME& sysTime) const {
    return m_status == valid && plat::DateToParts(m_dt, sysTime, true);
}

// Each getter converts the date afresh and returns -1 when it is null, invalid or not convertible.
// To read several fields, one GetAsSystemTime call is cheaper. GetDayOfWeek counts from 1 for
// Sunday, one more than wDayOfWeek, and GetDayOfYear gives 1 for 1 January.
#define SHMI_FIELD(name, expr)                                                                                         \
    int COleDateTime::name() const {                                                                                   \
        SYSTEMTIME st;                                                                                                 \
        return GetAsSystemTime(st) ? (expr) : -1;                                                                      \
    }
SHMI_FIELD(GetYear, st.wYear)
SHMI_FIELD(GetMonth, st.wMonth)
SHMI_FIELD(GetDay, st.wDay)
SHMI_FIELD(GetHour, st.wHour)
SHMI_FIELD(GetMinute, st.wMinute)
SHMI_FIELD(GetSecond, st.wSecond)
SHMI_FIELD(GetDayOfWeek, st.wDayOfWeek + 1)
SHMI_FIELD(GetDayOfYear,
           static_cast<int>(plat::DaysFromCivil(st.wYear, st.wMonth, st.wDay) - plat::DaysFromCivil(st.wYear, 1, 1)) +
               1)
#undef SHMI_FIELD

bool COleDateTime::operator==(const COleDateTime& date) const { return m_status == date.m_status && m_dt == date.m_dt; }

// Raw DATE values would sort wrongly below zero: -1.75 is 18:00 and -1.25 is 06:00 of the same
// day, yet -1.75 is the smaller number. On the straight line they become -0.25 and -0.75.
bool COleDateTime::operator<(const COleDateTime& date) const {
    return LinearFromDate(m_dt) < LinearFromDate(date.m_dt);
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& dateSpan) const {
    COleDateTime result;
    // Null is tested before invalid, so null combined with invalid gives null.
    if (m_status == null || dateSpan.m_status == COleDateTimeSpan::null) {
        result.m_status = null;
        return result;
    }
    if (m_status != valid || dateSpan.m_status != COleDateTimeSpan::valid) {
        result.m_status = invalid;
        return result;
    }
    // The sum is formed on the straight line. -1.25 plus half a day is -0.75 + 0.5 = -0.25, which
    // turns back into -1.75, or 18:00 of the same day; adding to the raw value would give -0.75.
    result = COleDateTime(DateFromLinear(LinearFromDate(m_dt) + dateSpan.m_span));
    return result;
}

// Negating a span keeps its status, so the null and invalid rules of operator+ hold here as well.
COleDateTime COleDateTime::operator-(const COleDateTimeSpan& dateSpan) const { return *this + (-dateSpan); }

// The result is in days, negative when date is the later one. Null again wins over invalid.
COleDateTimeSpan COleDateTime::operator-(const COleDateTime& date) const {
    COleDateTimeSpan span;
    if (m_status == null || date.m_status == null)
        span.m_status = COleDateTimeSpan::null;
    else if (m_status != valid || date.m_status != valid)
        span.m_status = COleDateTimeSpan::invalid;
    else
        span.m_span = LinearFromDate(m_dt) - LinearFromDate(date.m_dt);
    return span;
}

// ---------------------------------------------------------------------------

CString COleDateTime::Format(LPCTSTR lpszFormat) const {
    // Null gives an empty string, while an invalid date gives a visible text.
    if (m_status == null) return CString();
    SYSTEMTIME st;
    if (!lpszFormat || !GetAsSystemTime(st)) return CString(u"Invalid DateTime");
    // Loaded once, so that both lambdas use the same table even if SetDateNames runs meanwhile.
    const plat::DateNames* names = g_names.load();
    auto dayName = [&](bool abbr) {
        // The table may return null for a single name; the English one then takes its place.
        const char16_t* n = names ? names->dayName(st.wDayOfWeek, abbr) : nullptr;
        return n ? n : (abbr ? kDaysShort : kDays)[st.wDayOfWeek];
    };
    auto monthName = [&](bool abbr) {
        // The table counts months from 0, but wMonth counts from 1.
        const char16_t* n = names ? names->monthName(st.wMonth - 1, abbr) : nullptr;
        return n ? n : (abbr ? kMonthsShort : kMonths)[st.wMonth - 1];
    };
    const int doy = GetDayOfYear();
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int hour12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;

    std::u16string out;
    for (const char16_t* p = lpszFormat; *p; ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        ++p;
        bool alt = false;
        // The # flag drops the leading zeros, so day 5 is "05" with %d and "5" with %#d. For %c
        // and %x it selects the long form instead.
        if (*p == u'#') {
            alt = true;
            ++p;
        }
        const int w2 = alt ? 1 : 2;
        switch (*p) {
        // The format ended after the percent sign. Stepping back lets the loop's ++p land on the
        // terminator instead of running past it.
        case u'\0': --p; break;
        case u'%': out += u'%'; break;
        case u'a': out += dayName(true); break;
        case u'A': out += dayName(false); break;
        case u'b': out += monthName(true); break;
        case u'B': out += monthName(false); break;
        case u'd': AppendNumber(out, st.wDay, w2); break;
        case u'H': AppendNumber(out, st.wHour, w2); break;
        case u'I': AppendNumber(out, hour12, w2); break;
        case u'j': AppendNumber(out, doy, alt ? 1 : 3); break;
        case u'm': AppendNumber(out, st.wMonth, w2); break;
        case u'M': AppendNumber(out, st.wMinute, w2); break;
        case u'p': out += st.wHour < 12 ? u"AM" : u"PM"; break;
        case u'S': AppendNumber(out, st.wSecond, w2); break;
        case u'w': AppendNumber(out, st.wDayOfWeek, 1); break;
        // Weeks begin on Sunday, and days before the year's first Sunday are week 0. If 1 January
        // is a Sunday, (1 + 6 - 0) / 7 = 1; if it is a Monday, (1 + 6 - 1) / 7 = 0.
        case u'U': AppendNumber(out, (doy + 6 - st.wDayOfWeek) / 7, w2); break;
        // The same with weeks from Monday: (wDayOfWeek + 6) % 7 turns Monday into 0 and Sunday
        // into 6.
        case u'W': AppendNumber(out, (doy + 6 - (st.wDayOfWeek + 6) % 7) / 7, w2); break;
        case u'y': AppendNumber(out, st.wYear % 100, w2); break;
        case u'Y': AppendNumber(out, st.wYear, alt ? 1 : 4); break;
        case u'z':
        case u'Z': break;  // the date carries no zone
        // The formats passed on contain neither %c nor %x, so the recursion goes one level deep.
        case u'c': out += Format(alt ? u"%A, %B %#d, %Y %H:%M:%S" : u"%m/%d/%y %H:%M:%S").Str(); break;
        case u'x': out += Format(alt ? u"%A, %B %#d, %Y" : u"%m/%d/%y").Str(); break;
        case u'X': out += Format(u"%H:%M:%S").Str(); break;
        default:
            // Unknown codes stay as written rather than vanish.
            out += u'%';
            if (alt) out += u'#';
            out += *p;
            break;
        }
    }
    return CString(std::move(out));
}

CString COleDateTime::Format(DWORD dwFlags, LCID lcid) const {
    if (m_status == null) return CString();
    SYSTEMTIME st;
    if (!GetAsSystemTime(st)) return CString(u"Invalid DateTime");
    const bool dayFirst = DayFirst(ResolveLocale(lcid));
    // Day zero, 30 December 1899, is what a value holding only a time has as its date, so it
    // counts as having no date.
    const bool hasDate = std::trunc(m_dt) != 0;
    const bool hasTime = st.wHour || st.wMinute || st.wSecond;
    const bool showDate = !(dwFlags & VAR_TIMEVALUEONLY) && (hasDate || (dwFlags & VAR_DATEVALUEONLY));
    // Midnight is left out when a date is shown. Without a date the time appears even when it is
    // zero, so the value 0 gives "12:00:00 AM" in a month-first locale.
    const bool showTime = !(dwFlags & VAR_DATEVALUEONLY) && (hasTime || !showDate);
    std::u16string out;
    if (showDate) {
        // 5 March 2024 becomes "05.03.2024" when the day goes first and "3/5/2024" otherwise.
        if (dayFirst) {
            AppendNumber(out, st.wDay, 2);
            out += u'.';
            AppendNumber(out, st.wMonth, 2);
            out += u'.';
        } else {
            AppendNumber(out, st.wMonth, 1);
            out += u'/';
            AppendNumber(out, st.wDay, 1);
            out += u'/';
        }
        AppendNumber(out, st.wYear, 4);
    }
    if (showTime) {
        if (showDate) out += u' ';
        // Day-first locales get a 24-hour clock, the others a 12-hour one with AM or PM: five past
        // midnight is "00:05:00" or "12:05:00 AM".
        if (dayFirst) {
            AppendNumber(out, st.wHour, 2);
        } else {
            AppendNumber(out, st.wHour % 12 == 0 ? 12 : st.wHour % 12, 1);
        }
        out += u':';
        AppendNumber(out, st.wMinute, 2);
        out += u':';
        AppendNumber(out, st.wSecond, 2);
        if (!dayFirst) out += st.wHour < 12 ? u" AM" : u" PM";
    }
    return CString(std::move(out));
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

struct Token {
    enum Kind { number, word, timeSep } kind;
    std::u16string text;
    long value = 0;
    int digits = 0;
};

// Returns 1 to 12, or 0 when the word is no month, which the parser uses as false. English names
// are accepted in every locale.
int MonthFromName(const std::u16string& w, bool german) {
    for (int i = 0; i < 12; ++i) {
        if (plat::CompareNoCase(w, kMonths[i]) == 0 || plat::CompareNoCase(w, kMonthsShort[i]) == 0 ||
            (german && plat::CompareNoCase(w, kMonthsGerman[i]) == 0))
            return i + 1;
        // The first three letters serve as the German short form, so "Okt" gives 10. The whole
        // word must equal them; "Okto" does not match.
        if (german && w.size() >= 3 && plat::CompareNoCase(w, std::u16string(kMonthsGerman[i]).substr(0, 3)) == 0)
            return i + 1;
    }
    return 0;
}

// The parser accepts a day name and then ignores it, without comparing it with the date. German
// days are known by their full names only.
bool IsDayName(const std::u16string& w, bool german) {
    static const char16_t* const kGermanDays[7] = {u"Sonntag",    u"Montag",  u"Dienstag", u"Mittwoch",
                                                   u"Donnerstag", u"Freitag", u"Samstag"};
    for (int i = 0; i < 7; ++i)
        if (plat::CompareNoCase(w, kDays[i]) == 0 || plat::CompareNoCase(w, kDaysShort[i]) == 0 ||
            (german && plat::CompareNoCase(w, kGermanDays[i]) == 0))
            return true;
    return false;
}

}  // namespace

// Works in two stages. The scan sorts the text into date numbers, time numbers, a month name and
// an AM/PM mark; the code after it decides which number is year, month or day. Every failure
// returns false.
bool COleDateTime::ParseDateTime(LPCTSTR lpszDate, DWORD dwFlags, LCID lcid) {
    // Reset first, so that each early return leaves an invalid date and no trace of the previous
    // value.
    m_dt = 0;
    m_status = invalid;
    if (!lpszDate) return false;
    const LCID locale = ResolveLocale(lcid);
    const bool dayFirst = DayFirst(locale);
    const bool german = (locale & 0x3FF) == 0x07;

    // Date numbers and names; time numbers after each ':'. A fourth of
    // either ends the parse, so four places hold them.
    struct Few {
        long v[4] = {};
        size_t n = 0;
        void push_back(long x) { v[n++] = x; }
        size_t size() const { return n; }
        bool empty() const { return n == 0; }
        long operator[](size_t i) const { return v[i]; }
    };
    // The digit counts are kept next to the values because they decide what a number is: "03" is a
    // short year, "2003" a full one.
    Few dateNums, dateDigits;
    int monthByName = 0;
    Few timeNums;
    long ms = 0;
    int ampm = 0;  // 1 AM, 2 PM
    // True from a ':' until the number that is not followed by another one.
    bool inTime = false;
    bool sawDigit = false;

    const char16_t* p = lpszDate;
    while (*p) {
        const char16_t c = *p;
        if (c >= u'0' && c <= u'9') {
            long v = 0;
            int digits = 0;
            while (*p >= u'0' && *p <= u'9') {
                // Nine digits fit a 32-bit long; a tenth could overflow it.
                if (++digits > 9) return false;
                v = v * 10 + (*p - u'0');
                ++p;
            }
            sawDigit = true;
            // A number belongs to the time if a ':' comes after it or came just before it. In
            // "14:30" the 14 qualifies by the first test and the 30 by the second.
            if (*p == u':' || inTime) {
                if (!inTime && timeNums.empty()) {
                    inTime = true;
                } else if (!inTime) {
                    // A second time of day in the same text is refused.
                    return false;
                }
                timeNums.push_back(v);
                if (timeNums.size() > 3) return false;
                if (*p == u':') {
                    ++p;
                    // A digit must follow the colon at once, so the next round of the loop reads
                    // it as a time number.
                    if (!(*p >= u'0' && *p <= u'9')) return false;
                } else {
                    // A point starts a fraction only after the seconds; elsewhere it is an
                    // ordinary separator.
                    if (*p == u'.' && timeNums.size() == 3) {
                        ++p;
                        long frac = 0;
                        int fd = 0;
                        while (*p >= u'0' && *p <= u'9') {
                            // Digits after the third are read but dropped, without rounding:
                            // ".1239" gives 123 ms.
                            if (fd < 3) {
                                frac = frac * 10 + (*p - u'0');
                                ++fd;
                            }
                            ++p;
                        }
                        // Scales short fractions to milliseconds, so ".5" becomes 500.
                        while (fd < 3) {
                            frac *= 10;
                            ++fd;
                        }
                        ms = frac;
                    }
                    inTime = false;
                    if (timeNums.size() < 2) return false;
                }
                continue;
            }
            if (timeNums.size() && !dateNums.empty() && dateNums.size() >= 3) return false;
            dateNums.push_back(v);
            dateDigits.push_back(digits);
            if (dateNums.size() > 3) return false;
            continue;
        }
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c > 0x7F) {
            std::u16string w;
            while ((*p >= u'a' && *p <= u'z') || (*p >= u'A' && *p <= u'Z') || *p > 0x7F) w += *p++;
            if (plat::CompareNoCase(w, u"AM") == 0 || plat::CompareNoCase(w, u"PM") == 0) {
                // The mark must come after the time and only once, so "PM 3:00" fails.
                if (timeNums.empty() || ampm) return false;
                ampm = plat::CompareNoCase(w, u"AM") == 0 ? 1 : 2;
            } else if (int m = MonthFromName(w, german)) {
                if (monthByName) return false;
                monthByName = m;
            } else if (!IsDayName(w, german)) {
                return false;
            }
            continue;
        }
        // Separators are interchangeable and say nothing about the order of the fields; "-" is
        // never a minus sign.
        if (c == u' ' || c == u'\t' || c == u'/' || c == u'-' || c == u'.' || c == u',') {
            ++p;
            continue;
        }
        return false;
    }
    // Empty text, or text with names only, is not a date.
    if (!sawDigit) return false;

    // The date of DATE zero, so text with only a time yields a bare fraction of a day.
    int year = 1899, month = 12, day = 30;
    const bool haveDate = !dateNums.empty() || monthByName;
    if (haveDate) {
        auto fixYear = [&](long y, int digits) -> int {
            // One- and two-digit years fall between 1930 and 2029: 29 gives 2029 and 30 gives
            // 1930. Longer numbers are taken as written.
            if (digits <= 2) return static_cast<int>(y < 30 ? 2000 + y : 1900 + y);
            return static_cast<int>(y);
        };
        if (monthByName) {
            // With a month name both day and year are required, so "Jan 2003" fails.
            if (dateNums.size() != 2) return false;
            month = monthByName;
            day = static_cast<int>(dateNums[0]);
            year = fixYear(dateNums[1], dateDigits[1]);
            if (dateDigits[0] > 2) {  // "2003 Jan 2"
                year = static_cast<int>(dateNums[0]);
                day = static_cast<int>(dateNums[1]);
            }
        } else if (dateNums.size() == 3) {
            // Three or more digits in front mean year, month, day, whatever the locale.
            if (dateDigits[0] >= 3) {  // yyyy-mm-dd
                year = static_cast<int>(dateNums[0]);
                month = static_cast<int>(dateNums[1]);
                day = static_cast<int>(dateNums[2]);
            } else if (dayFirst) {
                day = static_cast<int>(dateNums[0]);
                month = static_cast<int>(dateNums[1]);
                year = fixYear(dateNums[2], dateDigits[2]);
            } else {
                month = static_cast<int>(dateNums[0]);
                day = static_cast<int>(dateNums[1]);
                year = fixYear(dateNums[2], dateDigits[2]);
            }
        } else {
            // One or two numbers without a month name are not enough; the missing part is not
            // filled in from today's date.
            return false;
        }
    }
    int hour = 0, minute = 0, second = 0;
    if (!timeNums.empty()) {
        hour = static_cast<int>(timeNums[0]);
        minute = static_cast<int>(timeNums[1]);
        second = timeNums.size() > 2 ? static_cast<int>(timeNums[2]) : 0;
        if (ampm) {
            if (hour < 1 || hour > 12) return false;
            // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
            hour = hour % 12 + (ampm == 2 ? 12 : 0);
        }
    }
    // The flags act after the scan, so the unwanted part must still be well formed, but its values
    // no longer matter.
    if (dwFlags & VAR_TIMEVALUEONLY) {
        year = 1899;
        month = 12;
        day = 30;
    }
    if (dwFlags & VAR_DATEVALUEONLY) {
        hour = minute = second = 0;
        ms = 0;
    }
    DATE d;
    // Ranges such as month or minute are not checked above; this call decides whether the parts
    // form a date.
    if (!plat::DateFromParts(year, month, day, hour, minute, second, static_cast<int>(ms), d)) return false;
    m_dt = d;
    m_status = valid;
    return true;
}

// ---------------------------------------------------------------------------

void COleDateTimeSpan::SetDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs) {
    // The 60.0 makes the whole sum floating point, so large hour counts do not overflow an int.
    // One day and 6 hours give 1.25.
    m_span = lDays + ((nHours * 60.0 + nMins) * 60.0 + nSecs) / 86400.0;
    m_status = valid;
}

namespace {

// The span in whole seconds, rounded, so that 1/3 day shows as 08:00:00.
LONGLONG SpanSeconds(double span) { return std::llround(span * 86400.0); }

}  // namespace

// The getters all split the same rounded number of seconds, so they agree with each other.
// Division truncates toward zero, and every part of a negative span carries the sign: -1.5 days is
// -1 day and -12 hours.
LONG COleDateTimeSpan::GetDays() const { return static_cast<LONG>(SpanSeconds(m_span) / 86400); }
LONG COleDateTimeSpan::GetHours() const { return static_cast<LONG>(SpanSeconds(m_span) / 3600 % 24); }
LONG COleDateTimeSpan::GetMinutes() const { return static_cast<LONG>(SpanSeconds(m_span) / 60 % 60); }
LONG COleDateTimeSpan::GetSeconds() const { return static_cast<LONG>(SpanSeconds(m_span) % 60); }

COleDateTimeSpan COleDateTimeSpan::operator+(const COleDateTimeSpan& s) const {
    COleDateTimeSpan r(m_span + s.m_span);
    // As with dates, null wins over invalid.
    if (m_status != valid || s.m_status != valid)
        r.m_status = (m_status == null || s.m_status == null) ? null : invalid;
    return r;
}

COleDateTimeSpan COleDateTimeSpan::operator-(const COleDateTimeSpan& s) const { return *this + (-s); }

COleDateTimeSpan COleDateTimeSpan::operator-() const {
    COleDateTimeSpan r(-m_span);
    // Copied so that negating a null or invalid span does not make it valid.
    r.m_status = m_status;
    return r;
}

CString COleDateTimeSpan::Format(LPCTSTR lpszFormat) const {
    if (m_status == null) return CString();
    if (m_status != valid || !lpszFormat) return CString(u"Invalid DateTimeSpan");
    std::u16string out;
    // One block for the usual text: the numbers are about as wide as their codes.
    out.reserve(std::char_traits<char16_t>::length(lpszFormat) + 8);
    const LONGLONG total = SpanSeconds(m_span);
    const bool negative = total < 0;
    // Hours, minutes and seconds are written from the magnitude, so that a minus sign does not
    // appear in front of each: -1.5 days with "%D %H" gives "-1 12".
    const LONGLONG mag = negative ? -total : total;
    for (const char16_t* p = lpszFormat; *p; ++p) {
        if (*p != u'%') {
            // Copies the text up to the next percent sign in one go and leaves p on its last
            // character, as the loop advances once more.
            const char16_t* run = p;
            while (p[1] && p[1] != u'%') ++p;
            out.append(run, size_t(p + 1 - run));
            continue;
        }
        switch (*++p) {
        // Steps back for the loop's ++p; a lone percent sign at the end is dropped.
        case u'\0': --p; break;
        case u'%': out += u'%'; break;
        case u'D': AppendNumber(out, GetDays(), 1); break;
        case u'H': AppendNumber(out, mag / 3600 % 24, 2); break;
        case u'M': AppendNumber(out, mag / 60 % 60, 2); break;
        case u'S': AppendNumber(out, mag % 60, 2); break;
        // Unknown codes are kept as written. There is no # flag here, so "%#H" comes out
        // unchanged.
        default:
            out += u'%';
            out += *p;
            break;
        }
    }
    return CString(std::move(out));
}
