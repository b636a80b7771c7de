// Dates and times read from text in the forms of a locale or of English,
// as the OLE Automation conversions read them.
#include "platform/platform.h"

#include "platform/com/OleDate.h"
#include "platform/com/Variant.h"
#include "platform/win32/Locale.h"

#include <cmath>
#include <ctime>
#include <vector>

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; }

// One lexical unit of the text. Value holds the number or the month 1..12, digits is the count of
// digits typed, and sep is set for kSep only.
struct DateToken {
    enum Kind { kNumber, kMonth, kDayName, kAm, kPm, kSep } kind;
    int value;
    int digits;
    char16_t sep;
};

// Compares a word with a locale name, ignoring case and the name's trailing dots, because the
// tokenizer hands over words without their dot. An empty locale name matches nothing.
bool MatchName(std::u16string_view word, const std::u16string& name) {
    std::u16string n = name;
    while (!n.empty() && n.back() == u'.') n.pop_back();
    return !n.empty() && plat::CompareNoCase(word, n) == 0;
}

// Month 1..12 for a full or abbreviated name of the locale or of English.
int MonthOfWord(std::u16string_view word, LCID lcid) {
    // 0x0409 is US English, tried after the caller's locale, so "March" is understood whatever
    // lcid is.
    for (LCID l : {lcid, static_cast<LCID>(0x0409)})
        for (int m = 0; m < 12; ++m)
            if (MatchName(word, plat::LocaleString(l, LOCALE_SMONTHNAME1 + m)) ||
                MatchName(word, plat::LocaleString(l, LOCALE_SABBREVMONTHNAME1 + m)))
                return m + 1;
    return 0;
}

bool IsDayName(std::u16string_view word, LCID lcid) {
    for (LCID l : {lcid, static_cast<LCID>(0x0409)})
        for (int d = 0; d < 7; ++d)
            if (MatchName(word, plat::LocaleString(l, LOCALE_SDAYNAME1 + d)) ||
                MatchName(word, plat::LocaleString(l, LOCALE_SABBREVDAYNAME1 + d)))
                return true;
    return false;
}

// A letter is a character whose upper and lower case differ. The sharp s is named separately
// because it has no single-character upper case to differ from.
bool IsLetter(char16_t c) { return plat::ToUpper(c) != plat::ToLower(c) || c == u'\u00df'; }

// Splits the text into tokens, left to right. One unknown word or character fails the whole text,
// and out may then hold the tokens read so far.
HRESULT TokenizeDate(std::u16string_view s, LCID lcid, std::vector<DateToken>& out) {
    const std::u16string am = plat::LocaleString(lcid, LOCALE_S1159);
    const std::u16string pm = plat::LocaleString(lcid, LOCALE_S2359);
    const std::u16string dateSep = plat::LocaleString(lcid, LOCALE_SDATE);
    for (size_t i = 0; i < s.size();) {
        const char16_t c = s[i];
        if (IsSpace(c)) {
            ++i;
            continue;
        }
        if (c >= u'0' && c <= u'9') {
            int v = 0, digits = 0;
            while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
                // Only the first nine digits enter the value, which keeps it at 999999999 or less
                // and inside an int. The digit count goes on, so a long number is still seen as
                // long.
                if (digits < 9) v = v * 10 + (s[i] - u'0');
                ++digits;
                ++i;
            }
            out.push_back({DateToken::kNumber, v, digits, 0});
            continue;
        }
        if (IsLetter(c)) {
            size_t j = i;
            while (j < s.size() && IsLetter(s[j])) ++j;
            // The word is taken before the dot is skipped, so "Jan." is looked up as "Jan" and its
            // dot does not become a separator.
            const std::u16string_view word = s.substr(i, j - i);
            // An abbreviation may carry its dot.
            if (j < s.size() && s[j] == u'.') ++j;
            i = j;
            // Markers are tried before months and day names. AM and PM are accepted in every
            // locale, next to the locale's own markers when it has them.
            if (plat::CompareNoCase(word, u"AM") == 0 || (!am.empty() && plat::CompareNoCase(word, am) == 0))
                out.push_back({DateToken::kAm, 0, 0, 0});
            else if (plat::CompareNoCase(word, u"PM") == 0 || (!pm.empty() && plat::CompareNoCase(word, pm) == 0))
                out.push_back({DateToken::kPm, 0, 0, 0});
            else if (const int m = MonthOfWord(word, lcid))
                out.push_back({DateToken::kMonth, m, 0, 0});
            else if (IsDayName(word, lcid))
                out.push_back({DateToken::kDayName, 0, 0, 0});
            else
                return DISP_E_TYPEMISMATCH;
            continue;
        }
        if (c == u'/' || c == u'-' || c == u'.' || c == u',' || c == u':' || (!dateSep.empty() && c == dateSep[0])) {
            // The locale's own date separator is stored as '/'. Later steps only tell ':' from the
            // rest.
            out.push_back({DateToken::kSep, 0, 0, c == dateSep[0] ? u'/' : c});
            ++i;
            continue;
        }
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

int CurrentYear() {
    const time_t now = time(nullptr);
    tm t;
    localtime_r(&now, &t);
    return t.tm_year + 1900;
}

// Two-digit years 00..29 are 20xx, 30..99 are 19xx.
int FullYear(int y, int digits) {
    // The digits typed decide, not the value: "29" gives 2029 and "30" gives 1930, while "0029"
    // has four digits and stays year 29.
    if (digits <= 2) return y < 30 ? 2000 + y : 1900 + y;
    return y;
}

bool ValidDay(int y, int m, int d) {
    return y >= plat::kMinDateYear && y <= plat::kMaxDateYear && m >= 1 && m <= 12 && d >= 1 &&
           d <= plat::DaysInMonth(y, m);
}

}  // namespace

namespace plat {

// Reads the time first and marks its tokens as used, then reads the date from what is left, so
// either may come first in the text. The output is written only on success.
HRESULT DateFromText(const OLECHAR* strIn, LCID lcid, ULONG flags, DATE& out) {
    if (!strIn) return DISP_E_TYPEMISMATCH;
    if (!plat::IsKnownLocale(lcid)) return E_INVALIDARG;
    std::vector<DateToken> tok;
    HRESULT hr = TokenizeDate(strIn, lcid, tok);
    if (FAILED(hr)) return hr;
    // Time: h:m[:s] with an optional marker, or h followed by a marker.
    int hour = -1, minute = 0, second = 0;
    bool am = false, pm = false;
    std::vector<bool> used(tok.size(), false);
    for (size_t i = 0; i < tok.size(); ++i) {
        if (tok[i].kind == DateToken::kAm || tok[i].kind == DateToken::kPm) {
            if (am || pm) return DISP_E_TYPEMISMATCH;
            (tok[i].kind == DateToken::kAm ? am : pm) = true;
            used[i] = true;
            continue;
        }
        // Only the first number that looks like an hour starts the time. The loop still runs on to
        // find a marker after the minutes or seconds, or a second marker, which is an error.
        if (hour >= 0 || tok[i].kind != DateToken::kNumber) continue;
        const bool colon = i + 2 < tok.size() && tok[i + 1].kind == DateToken::kSep && tok[i + 1].sep == u':' &&
                           tok[i + 2].kind == DateToken::kNumber;
        const bool marker =
            i + 1 < tok.size() && (tok[i + 1].kind == DateToken::kAm || tok[i + 1].kind == DateToken::kPm);
        if (!colon && !marker) continue;
        // In "5/3/2024 10:30 PM" the numbers 5, 3 and 2024 are passed over, 10 becomes the hour,
        // 30 the minute, and PM is picked up on a later turn.
        hour = tok[i].value;
        used[i] = true;
        if (colon) {
            minute = tok[i + 2].value;
            used[i + 1] = used[i + 2] = true;
            if (i + 4 < tok.size() && tok[i + 3].kind == DateToken::kSep && tok[i + 3].sep == u':' &&
                tok[i + 4].kind == DateToken::kNumber) {
                second = tok[i + 4].value;
                used[i + 3] = used[i + 4] = true;
            }
        }
    }
    if ((am || pm) && hour < 0) return DISP_E_TYPEMISMATCH;
    if (hour >= 0) {
        if (am || pm) {
            if (hour < 1 || hour > 12) return DISP_E_TYPEMISMATCH;
            // The remainder handles twelve: 12 AM becomes 0, 12 PM becomes 12, and 3 PM becomes
            // 15.
            hour = hour % 12 + (pm ? 12 : 0);
        }
        if (hour > 23 || minute > 59 || second > 59) return DISP_E_TYPEMISMATCH;
    }
    // Date: what is left.
    std::vector<DateToken> nums;
    int month = 0;
    bool dateSeparated = false;
    for (size_t i = 0; i < tok.size(); ++i) {
        if (used[i]) continue;
        switch (tok[i].kind) {
        case DateToken::kNumber: nums.push_back(tok[i]); break;
        case DateToken::kMonth:
            if (month) return DISP_E_TYPEMISMATCH;
            month = tok[i].value;
            break;
        case DateToken::kSep:
            // A colon the time did not use, as in "1:2:3:4", makes the text invalid.
            if (tok[i].sep == u':') return DISP_E_TYPEMISMATCH;
            dateSeparated = true;
            break;
        // Day names are skipped without being checked against the date.
        default: break;
        }
    }
    int year = 0, day = 0;
    bool haveDate = false;
    if (month) {
        if (nums.size() == 2) {
            // With a month name, a number of more than two digits or above 31 must be the year:
            // "2024 May 5" and "May 5 2024" give the same date.
            const bool firstIsYear = nums[0].digits > 2 || nums[0].value > 31;
            const DateToken& d = firstIsYear ? nums[1] : nums[0];
            const DateToken& y = firstIsYear ? nums[0] : nums[1];
            day = d.value;
            year = FullYear(y.value, y.digits);
        } else if (nums.size() == 1) {
            // A lone number beside a month name is a year or a day: "May 2024" is the first of May
            // 2024, "May 5" is in the current year.
            if (nums[0].digits > 2 || nums[0].value > 31) {
                year = FullYear(nums[0].value, nums[0].digits);
                day = 1;
            } else {
                day = nums[0].value;
                year = CurrentYear();
            }
        } else {
            return DISP_E_TYPEMISMATCH;
        }
        haveDate = true;
    } else if (nums.size() == 3 || nums.size() == 2) {
        // Numbers parted by spaces alone are not a date; at least one separator is needed.
        if (!dateSeparated) return DISP_E_TYPEMISMATCH;
        // Field order of the locale's short date: 0 is month-day-year, 1 is day-month-year, 2 is
        // year-month-day.
        const int order = plat::LocaleString(lcid, LOCALE_IDATE) == u"1"   ? 1
                          : plat::LocaleString(lcid, LOCALE_IDATE) == u"2" ? 2
                                                                           : 0;
        int a = nums[0].value, b = nums[1].value;
        if (nums.size() == 3) {
            const DateToken& c = nums[2];
            // A first number of more than two digits is the year in any locale, so "2024-03-05" is
            // the fifth of March everywhere.
            if (nums[0].digits > 2 || order == 2) {
                year = FullYear(nums[0].value, nums[0].digits);
                month = b;
                day = c.value;
            } else {
                year = FullYear(c.value, c.digits);
                month = order == 1 ? b : a;
                day = order == 1 ? a : b;
            }
        } else {
            // Without a year, order 2 reads month then day, just as order 0 does.
            year = CurrentYear();
            month = order == 1 ? b : a;
            day = order == 1 ? a : b;
        }
        // A month that cannot be one swaps with the day.
        if (month > 12 && day <= 12) std::swap(month, day);
        haveDate = true;
    } else if (!nums.empty()) {
        return DISP_E_TYPEMISMATCH;
    }
    // Text with neither a date nor a time, such as an empty string or a lone day name, is refused.
    if (!haveDate && hour < 0) return DISP_E_TYPEMISMATCH;
    double days = 0;
    if (haveDate) {
        if (!ValidDay(year, month, day)) return DISP_E_TYPEMISMATCH;
        days = static_cast<double>(plat::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
    }
    const double time = hour < 0 ? 0 : (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // The flags drop a half only after both have been checked, so an invalid date still fails when
    // only the time is wanted.
    if (flags & VAR_TIMEVALUEONLY) days = 0;
    const double t = (flags & VAR_DATEVALUEONLY) ? 0 : time;
    // In an OLE date the fraction is the time of day counted away from zero, even for negative
    // days: day -2 at 06:00 is -2.25, not -1.75.
    out = days >= 0 ? days + t : days - t;
    return S_OK;
}

}  // namespace plat
