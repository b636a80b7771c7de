// Parsing and formatting of dates and times.
#include "platform/platform.h"

#include "runtime/imdb/core/Dates.h"

#include "runtime/imdb/core/Text.h"

#include <cstdio>
#include <cstring>

namespace Imdb {
namespace {

// Turns date and time text into 64-bit ticks, and ticks back into text by a letter pattern. The
// parsers cut the text with Tokens; ParseDate and ParseDateTime pass the first three tokens to
// DateFields, and EncodeDateTime builds the ticks from the collected parts. Formatting runs the
// other way: DecodeDateTime fills the parts, each run of one pattern letter selects a field, and
// EmitField writes it through Output, which guards the end of the caller's buffer. Between calls
// nothing is kept except in the ImdbFormatState that the caller passes.
constexpr const char16_t* kDateSeparators = u" ,-./";

// Splits a copy of the text into tokens, each ended by a character of its
// own separator set; a run of separators counts as one.
class Tokens {
public:
    Tokens(const char16_t* text, int32_t length) {
        int32_t n = 0;
        // Null text gives an empty copy. The parsers refuse 64 units or more beforehand, so the
        // limit of 63 never shortens their text unnoticed.
        for (; text && n < length && n < 63 && text[n]; ++n) m_text[n] = text[n];
        m_text[n] = 0;
        m_length = n;
    }
    // The next token, or false at the end of the text.
    bool Next(const char16_t* separators, char16_t* out, int32_t* outLength = nullptr) {
        while (m_pos < m_length && IsIn(m_text[m_pos], separators)) ++m_pos;
        if (m_pos >= m_length) return false;
        // out needs room for 64 units, as one token can take all 63 units of the copy plus the
        // terminator.
        int32_t n = 0;
        while (m_pos < m_length && !IsIn(m_text[m_pos], separators)) out[n++] = m_text[m_pos++];
        out[n] = 0;
        if (outLength) *outLength = n;
        while (m_pos < m_length && IsIn(m_text[m_pos], separators)) ++m_pos;
        return true;
    }
    // Next also skips the separators behind its token, so trailing blanks do not count as text
    // left over.
    bool AtEnd() const { return m_pos >= m_length; }

private:
    static bool IsIn(char16_t c, const char16_t* set) {
        for (; *set; ++set)
            if (*set == c) return true;
        return false;
    }
    char16_t m_text[64] = {};
    int32_t m_length = 0;
    int32_t m_pos = 0;
};

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Lets a parser set the code and return the invalid value in one statement. A success never comes
// through here, so it leaves the caller's old error value in place.
int64_t Fail(int32_t* error, int32_t code) {
    if (error) *error = code;
    return kInvalidDateTime;
}

// Year, month and day from three tokens by the date order; 0 or the error.
int32_t DateFields(const char16_t tokens[3][64], const int32_t lengths[3], int32_t order, ImdbDateTimeParts& p,
                   int32_t invalidCode) {
    int yi, mi, di;
    switch (order) {
    case 1:
        mi = 0;
        di = 1;
        yi = 2;
        break;
    case 2:
        yi = 0;
        mi = 1;
        di = 2;
        break;
    case 3:
        di = 0;
        mi = 1;
        yi = 2;
        break;
    default: return 293;
    }
    // The first character alone decides between a month name and a number.
    if (IsLetter(tokens[mi][0])) {
        p.month = LookupMonthName(tokens[mi], lengths[mi]);
        if (!p.month) return 171;
    } else {
        p.month = TextToInt(tokens[mi]);
    }
    p.day = TextToInt(tokens[di]);
    p.year = TextToInt(tokens[yi]);
    // Two-digit years fall into 1940 to 2039: 85 becomes 1985 and 24 becomes 2024. Years from 100
    // on are taken as written.
    if (p.year >= 40 && p.year <= 99)
        p.year += 1900;
    else if (p.year >= 0 && p.year <= 39)
        p.year += 2000;
    // Checked here because EncodeDateTime would carry 31 April over to 1 May. The code comes from
    // the caller: 172 for ParseDate, 179 for ParseDateTime.
    if (!IsValidDate(p.year, p.month, p.day)) return invalidCode;
    return 0;
}

// In calendar order, since the index plus one is the month number, and in lower case, since the
// token is lowered before the comparison.
const char16_t* const kMonths[12] = {u"january", u"february", u"march",     u"april",   u"may",      u"june",
                                     u"july",    u"august",   u"september", u"october", u"november", u"december"};

}  // namespace

// Takes a full English name or its first three letters in either case: "Sep" and "SEPTEMBER" give
// 9, "Sept" gives 0, which means no match.
int32_t LookupMonthName(const char16_t* token, int32_t length) {
    if (!token || length < 3) return 0;
    char16_t lower[16];
    // Keeps the copy and its terminator inside the 16 units of lower.
    if (length > 15) return 0;
    for (int32_t i = 0; i < length; ++i) {
        char16_t c = token[i];
        lower[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    }
    lower[length] = 0;
    for (int m = 0; m < 12; ++m) {
        const char16_t* name = kMonths[m];
        size_t n = std::char_traits<char16_t>::length(name);
        if (size_t(length) == n && std::memcmp(lower, name, n * 2) == 0) return m + 1;
        if (length == 3 && std::memcmp(lower, name, 6) == 0) return m + 1;
    }
    return 0;
}

// The year itself is not limited here; EncodeDateTime does that. 29 February passes for 2000 but
// not for 1900.
int32_t IsValidDate(int32_t year, int32_t month, int32_t day) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= last ? 1 : 0;
}

// Text behind the third token is not looked at, so a date followed by a time yields that date at
// midnight.
int64_t ParseDate(const char16_t* text, int32_t length, int32_t order, int32_t* error) {
    if (length >= 64) return Fail(error, 173);
    Tokens t(text, length);
    char16_t tokens[3][64];
    int32_t lengths[3];
    for (int i = 0; i < 3; ++i)
        if (!t.Next(kDateSeparators, tokens[i], &lengths[i])) return Fail(error, 170);
    ImdbDateTimeParts p{};
    if (int32_t e = DateFields(tokens, lengths, order, p, 172)) return Fail(error, e);
    return EncodeDateTime(p);
}

int64_t ParseDateTime(const char16_t* text, int32_t length, int32_t order, int32_t* error) {
    if (length >= 64) return Fail(error, 177);
    Tokens t(text, length);
    char16_t tokens[3][64];
    int32_t lengths[3];
    // T separates only behind the third token, so "2024-03-05T10:20" splits while the T of "OCT"
    // stays in its month name; no date order puts the month third.
    const char16_t* dateSets[3] = {kDateSeparators, kDateSeparators, u" ,-./T"};
    for (int i = 0; i < 3; ++i)
        if (!t.Next(dateSets[i], tokens[i], &lengths[i])) return Fail(error, 178);
    char16_t hour[64], minute[64];
    if (!t.Next(u" :", hour) || !t.Next(u" :", minute)) return Fail(error, 178);
    char16_t optional[4][64] = {};
    const char16_t* optionalSets[4] = {u" :.", u" .", u" .", u" ."};
    // Seconds, milliseconds, microseconds and nanoseconds, as far as the text goes. Each is a
    // whole number, not a decimal fraction: "10:20:30.5" means 5 milliseconds.
    for (int i = 0; i < 4 && !t.AtEnd(); ++i) t.Next(optionalSets[i], optional[i]);
    if (!t.AtEnd()) return Fail(error, 178);
    ImdbDateTimeParts p{};
    if (int32_t e = DateFields(tokens, lengths, order, p, 179)) return Fail(error, e);
    // No range test as in ParseTime: EncodeDateTime carries excess over, so hour 25 becomes 01:00
    // of the next day.
    p.hour = TextToInt(hour);
    p.minute = TextToInt(minute);
    p.second = TextToInt(optional[0]);
    p.millisecond = TextToInt(optional[1]);
    p.microsecond = TextToInt(optional[2]);
    p.nanosecond = TextToInt(optional[3]);
    return EncodeDateTime(p);
}

int64_t ParseTime(const char16_t* text, int32_t length, int32_t* error) {
    if (length >= 64) return Fail(error, 174);
    // The shortest accepted form is "09:30"; "9:30" has four units and is refused.
    if (length < 5) return Fail(error, 175);
    Tokens t(text, length);
    char16_t hour[64], minute[64];
    if (!t.Next(u" :", hour) || !t.Next(u" :", minute)) return Fail(error, 175);
    char16_t optional[4][64] = {};
    const char16_t* optionalSets[4] = {u" :.", u" .", u" .", u" ."};
    for (int i = 0; i < 4 && !t.AtEnd(); ++i) t.Next(optionalSets[i], optional[i]);
    if (!t.AtEnd()) return Fail(error, 175);
    ImdbDateTimeParts p{};
    // A time without a date is stored on 1 January 1971, so that values from this parser compare
    // by time of day.
    p.year = 1971;
    p.month = 1;
    p.day = 1;
    p.hour = TextToInt(hour);
    p.minute = TextToInt(minute);
    p.second = TextToInt(optional[0]);
    // The unsigned casts make negative numbers fail the same upper limits.
    if (uint32_t(p.hour) > 23 || uint32_t(p.minute) > 59 || uint32_t(p.second) > 59) return Fail(error, 176);
    p.millisecond = TextToInt(optional[1]);
    p.microsecond = TextToInt(optional[2]);
    p.nanosecond = TextToInt(optional[3]);
    return EncodeDateTime(p);
}

namespace {

// A letter's position is its index in the state's counters, and LetterIndex relies on there being
// 14. Case matters: M is the month, m the minute.
constexpr char16_t kLetters[] = u"DMYwqghHmslunt";

int LetterIndex(char16_t c) {
    for (int i = 0; i < 14; ++i)
        if (kLetters[i] == c) return i;
    return -1;
}

class Output {
public:
    Output(char16_t* out, size_t size) : m_out(out), m_size(size) {
        if (size) out[0] = 0;
    }
    void Put(char16_t c) {
        // One unit stays reserved for the terminator, so the text is terminated after every Put.
        // What does not fit is dropped silently, and a size of 0 writes nothing.
        if (m_size && m_pos + 1 < m_size) {
            m_out[m_pos++] = c;
            m_out[m_pos] = 0;
        }
    }
    void Put(const char16_t* s) {
        for (; s && *s; ++s) Put(*s);
    }
    void PutAscii(const char* s) {
        for (; *s; ++s) Put(char16_t(*s));
    }
    void Number(const char* format, int value) {
        char buf[32];
        std::snprintf(buf, sizeof buf, format, value);
        PutAscii(buf);
    }
    size_t Position() const { return m_pos; }

private:
    char16_t* m_out;
    size_t m_size;
    size_t m_pos = 0;
};

void LocaleText(LCTYPE type, Output& out) {
    char16_t buf[80] = {};
    if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, type, buf, 80) > 0) out.Put(buf);
}

void EmitField(const ImdbDateTimeParts& p, int letter, int n, Output& out) {
    auto plain = [&](int value, const char* two) {
        if (n == 1)
            out.Number("%d", value);
        else if (n == 2)
            out.Number(two, value);
        else
            out.PutAscii("???");
    };
    switch (kLetters[letter]) {
    case u'D':
        if (n == 3 || n == 4) {
            // Day of the week 1 is Sunday; the locale's names start on Monday.
            int index = p.dayOfWeek == 1 ? 6 : p.dayOfWeek - 2;
            if (index < 0 || index > 6) index = 0;
            // The locale constants for the seven day names are consecutive, so the index selects
            // the name by addition; the month names work alike.
            LocaleText((n == 3 ? LOCALE_SABBREVDAYNAME1 : LOCALE_SDAYNAME1) + LCTYPE(index), out);
        } else {
            plain(p.day, "%02d");
        }
        break;
    case u'M':
        if (n == 3 || n == 4) {
            int index = p.month >= 1 && p.month <= 12 ? p.month - 1 : 0;
            LocaleText((n == 3 ? LOCALE_SABBREVMONTHNAME1 : LOCALE_SMONTHNAME1) + LCTYPE(index), out);
        } else {
            plain(p.month, "%02d");
        }
        break;
    case u'Y':
        // The two-digit form stays positive for years below 0: year -5 gives (-5 + 100) % 100 =
        // 95.
        if (n == 1)
            out.Number("%d", p.year);
        else if (n == 2)
            out.Number("%02d", ((p.year % 100) + 100) % 100);
        else if (n == 4)
            out.Number("%04d", p.year);
        else
            out.PutAscii("???");
        break;
    case u'h': plain(p.hour > 12 ? p.hour - 12 : p.hour, "%02d"); break;
    case u'H': plain(p.hour, "%02d"); break;
    case u'm': plain(p.minute, "%02d"); break;
    case u's': plain(p.second, "%02d"); break;
    case u'l': plain(p.millisecond, "%03d"); break;
    case u'u': plain(p.microsecond, "%03d"); break;
    case u'n': plain(p.nanosecond, "%03d"); break;
    case u'q':
        // May gives (5 - 1) / 3 + 1 = 2.
        if (n == 1)
            out.Number("%d", (p.month - 1) / 3 + 1);
        else
            out.PutAscii("???");
        break;
    case u'w': plain(p.dayOfYear / 7 + 1, "%02d"); break;
    case u't': {
        char16_t buf[80] = {};
        GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, p.hour < 12 ? LOCALE_S1159 : LOCALE_S2359, buf, 80);
        if (n == 1) {
            // A locale may have no such marker; putting its zero unit would end the text early
            // while the position moved on.
            if (buf[0]) out.Put(buf[0]);
        } else if (n == 2) {
            out.Put(buf);
        } else {
            out.PutAscii("???");
        }
        break;
    }
    default: break;  // g writes nothing
    }
}

}  // namespace

void FormatDateTime(ImdbFormatState& state, char16_t* out, size_t size, const char16_t* pattern, int64_t value) {
    DecodeDateTime(value, state.parts);
    std::memset(state.counters, 0, sizeof state.counters);
    Output o(out, size);
    char16_t literal[64];
    // Unquoted text waits here until the next field or quoted text writes it out. For 5 March
    // "DD.MM" writes 05 when the dot ends the first run, and the dot just before 03.
    size_t literalLength = 0;
    int pending = -1;
    auto flushLiteral = [&] {
        for (size_t i = 0; i < literalLength; ++i) o.Put(literal[i]);
        literalLength = 0;
    };
    auto endRun = [&] {
        if (pending < 0) return;
        flushLiteral();
        EmitField(state.parts, pending, state.counters[pending], o);
        // A later run of the same letter must start counting from zero.
        std::memset(state.counters, 0, sizeof state.counters);
        pending = -1;
    };
    auto collect = [&](char16_t c) {
        if (literalLength < 63) literal[literalLength++] = c;
    };
    for (size_t i = 0; pattern && pattern[i] && i < 63; ++i) {
        char16_t c = pattern[i];
        int letter = LetterIndex(c);
        // A change of letter also ends a run, so "YYYYMMDD" needs no separators.
        if (pending >= 0 && letter != pending) endRun();
        if (letter >= 0) {
            ++state.counters[letter];
            pending = letter;
        } else if (c == u'\'') {
            for (++i; pattern[i] && pattern[i] != u'\''; ++i) collect(pattern[i]);
            flushLiteral();
            // Without a closing quote i stands on the terminator, and the loop's own increment
            // would step past it.
            if (!pattern[i]) break;
        } else {
            collect(c);
        }
    }
    endRun();
    // The number of units actually written, without the terminator, even when the text was cut.
    state.position = o.Position();
}

// Cuts the result at 255 units; a null pattern gives an empty string.
std::u16string FormatDateTime(int64_t value, const char16_t* pattern) {
    ImdbFormatState state{};
    char16_t out[256];
    FormatDateTime(state, out, 256, pattern, value);
    return out;
}

}  // namespace Imdb
