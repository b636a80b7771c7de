// Built-in locale tables, the process locale, GetLocaleInfoW, the date and
// time picture formatters and linguistic string comparison.
#include "platform/platform.h"

#include "platform/win32/Locale.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <vector>

namespace {

// Texts are UTF-8 in the tables and converted on the way out.
struct LocaleData {
    // kLocales fills these fields by position. Nearly all are strings, so a field added or moved
    // here without the same change in each row shifts the later texts and still compiles.
    LANGID langid;
    const char* name;  // "en-US"
    const char* engLanguage;
    const char* engCountry;
    const char* nativeLanguage;
    const char* nativeCountry;
    const char* abbrevLanguage;
    const char* abbrevCountry;
    const char* iso639;
    const char* iso3166;
    const char* ansiCodePage;
    const char* oemCodePage;
    const char* countryCode;
    const char* decimal;
    const char* thousand;
    const char* list;
    // Numeric settings are kept as decimal text, since GetLocaleInfoW hands out text by default
    // and parses it only for LOCALE_RETURN_NUMBER.
    const char* iNegNumber;
    const char* currency;
    const char* intlSymbol;
    // 0 puts the symbol before the amount, 1 after it, 2 before with a space, 3 after with a
    // space. LookupText derives the symbol position and spacing answers from this digit.
    const char* iCurrency;
    const char* iNegCurr;
    const char* sDate;
    const char* shortDate;
    const char* longDate;
    const char* timeFormat;
    const char* shortTime;
    const char* iDate;  // 0 MDY, 1 DMY, 2 YMD
    const char* iTime;  // 0 12-hour, 1 24-hour
    const char* iTLZero;
    const char* am;
    const char* pm;
    const char* iFirstDay;  // 0 Monday .. 6 Sunday
    const char* iMeasure;
    const char* days[7];  // Monday first
    const char* abbrevDays[7];
    const char* months[12];
    const char* abbrevMonths[12];
    const char* boolTrue;
    const char* boolFalse;
    const char* era;
};

// Row order matters: the first row is the fallback of LocaleBoolName, and a bare language name
// takes the first row that matches, so "en" means en-US and not en-GB. Some texts are split into
// two literals because a hex escape swallows following hex digits: the "a" of "ais" would
// otherwise become part of \xA7.
const LocaleData kLocales[] = {
    {0x0409,
     "en-US",
     "English",
     "United States",
     "English",
     "United States",
     "ENU",
     "USA",
     "en",
     "US",
     "1252",
     "437",
     "1",
     ".",
     ",",
     ",",
     "1",
     "$",
     "USD",
     "0",
     "0",
     "/",
     "M/d/yyyy",
     "dddd, MMMM d, yyyy",
     "h:mm:ss tt",
     "h:mm tt",
     "0",
     "0",
     "0",
     "AM",
     "PM",
     "6",
     "1",
     {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"},
     {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"},
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
      "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     "True",
     "False",
     "A.D."},
    {0x0809,
     "en-GB",
     "English",
     "United Kingdom",
     "English",
     "United Kingdom",
     "ENG",
     "GBR",
     "en",
     "GB",
     "1252",
     "850",
     "44",
     ".",
     ",",
     ",",
     "1",
     "\xC2\xA3",
     "GBP",
     "0",
     "1",
     "/",
     "dd/MM/yyyy",
     "dd MMMM yyyy",
     "HH:mm:ss",
     "HH:mm",
     "1",
     "1",
     "1",
     "am",
     "pm",
     "0",
     "0",
     {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"},
     {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"},
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
      "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     "True",
     "False",
     "A.D."},
    {0x0407,
     "de-DE",
     "German",
     "Germany",
     "Deutsch",
     "Deutschland",
     "DEU",
     "DEU",
     "de",
     "DE",
     "1252",
     "850",
     "49",
     ",",
     ".",
     ";",
     "1",
     "\xE2\x82\xAC",
     "EUR",
     "3",
     "8",
     ".",
     "dd.MM.yyyy",
     "dddd, d. MMMM yyyy",
     "HH:mm:ss",
     "HH:mm",
     "1",
     "1",
     "1",
     "AM",
     "PM",
     "0",
     "0",
     {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"},
     {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"},
     {"Januar", "Februar", "M\xC3\xA4rz", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November",
      "Dezember"},
     {"Jan", "Feb", "M\xC3\xA4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
     "Wahr",
     "Falsch",
     "n. Chr."},
    {0x040C,
     "fr-FR",
     "French",
     "France",
     "fran\xC3\xA7"
     "ais",
     "France",
     "FRA",
     "FRA",
     "fr",
     "FR",
     "1252",
     "850",
     "33",
     ",",
     "\xC2\xA0",
     ";",
     "1",
     "\xE2\x82\xAC",
     "EUR",
     "3",
     "8",
     "/",
     "dd/MM/yyyy",
     "dddd d MMMM yyyy",
     "HH:mm:ss",
     "HH:mm",
     "1",
     "1",
     "1",
     "AM",
     "PM",
     "0",
     "0",
     {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"},
     {"lun.", "mar.", "mer.", "jeu.", "ven.", "sam.", "dim."},
     {"janvier", "f\xC3\xA9vrier", "mars", "avril", "mai", "juin", "juillet", "ao\xC3\xBBt", "septembre", "octobre",
      "novembre",
      "d\xC3\xA9"
      "cembre"},
     {"janv.", "f\xC3\xA9vr.", "mars", "avr.", "mai", "juin", "juil.", "ao\xC3\xBBt", "sept.", "oct.", "nov.",
      "d\xC3\xA9"
      "c."},
     "Vrai",
     "Faux",
     "ap. J.-C."},
    {0x0410,
     "it-IT",
     "Italian",
     "Italy",
     "italiano",
     "Italia",
     "ITA",
     "ITA",
     "it",
     "IT",
     "1252",
     "850",
     "39",
     ",",
     ".",
     ";",
     "1",
     "\xE2\x82\xAC",
     "EUR",
     "2",
     "9",
     "/",
     "dd/MM/yyyy",
     "dddd d MMMM yyyy",
     "HH:mm:ss",
     "HH:mm",
     "1",
     "1",
     "1",
     "AM",
     "PM",
     "0",
     "0",
     {"luned\xC3\xAC", "marted\xC3\xAC", "mercoled\xC3\xAC", "gioved\xC3\xAC", "venerd\xC3\xAC", "sabato", "domenica"},
     {"lun", "mar", "mer", "gio", "ven", "sab", "dom"},
     {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto", "settembre", "ottobre",
      "novembre", "dicembre"},
     {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"},
     "Vero",
     "Falso",
     "d.C."},
    {0x0C0A,
     "es-ES",
     "Spanish",
     "Spain",
     "espa\xC3\xB1ol",
     "Espa\xC3\xB1"
     "a",
     "ESN",
     "ESP",
     "es",
     "ES",
     "1252",
     "850",
     "34",
     ",",
     ".",
     ";",
     "1",
     "\xE2\x82\xAC",
     "EUR",
     "3",
     "8",
     "/",
     "dd/MM/yyyy",
     "dddd, d' de 'MMMM' de 'yyyy",
     "H:mm:ss",
     "H:mm",
     "1",
     "1",
     "0",
     "a. m.",
     "p. m.",
     "0",
     "0",
     {"lunes", "martes", "mi\xC3\xA9rcoles", "jueves", "viernes",
      "s\xC3\xA1"
      "bado",
      "domingo"},
     {"lu.", "ma.", "mi.", "ju.", "vi.", "s\xC3\xA1.", "do."},
     {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre", "noviembre",
      "diciembre"},
     {"ene.", "feb.", "mar.", "abr.", "may.", "jun.", "jul.", "ago.", "sept.", "oct.", "nov.", "dic."},
     "Verdadero",
     "Falso",
     "d. C."},
};

// The locale set by SetProcessLocale; 0 means none, and the environment decides.
std::atomic<LCID> g_forced{0};

// Takes the first variable that names a locale in the table; an unset, empty or unknown one passes
// the choice to the next, and en-US is the last resort. The result is computed once, so later
// changes to the environment have no effect.
LCID EnvironmentLocale() {
    static const LCID lcid = [] {
        for (const char* var : {"SHMI_LOCALE", "LC_ALL", "LANG"}) {
            const char* v = std::getenv(var);
            if (v && *v) {
                // Zero has to be ruled out before IsKnownLocale: that call resolves 0 through
                // ProcessLocale, which would re-enter this initializer while it is still running.
                const LCID id = plat::LcidFromName(v);
                if (id && plat::IsKnownLocale(id)) return id;
            }
        }
        return static_cast<LCID>(0x0409);
    }();
    return lcid;
}

// The override is read on each call, so a change takes effect at once even after the environment's
// answer has been cached.
LCID ProcessLocale() {
    const LCID forced = g_forced.load(std::memory_order_relaxed);
    return forced ? forced : EnvironmentLocale();
}

// Maps an LCID to its table row, or null when there is none. Sort bits above the language id are
// ignored, defaults are resolved first, and the invariant language uses the en-US data.
const LocaleData* FindLocale(LCID lcid) {
    LANGID lang = LANGIDFROMLCID(plat::ResolveLocale(lcid));
    if (PRIMARYLANGID(lang) == LANG_INVARIANT) lang = 0x0409;
    // A neutral language id stands for its main country.
    if (SUBLANGID(lang) == SUBLANG_NEUTRAL) lang = MAKELANGID(PRIMARYLANGID(lang), SUBLANG_DEFAULT);
    // This must follow the neutral step: plain Spanish 0x000A first becomes 0x040A there and is
    // then turned into 0x0C0A, the id the table holds.
    if (lang == 0x040A)  // traditional sort: same data
        lang = 0x0C0A;
    // A sublanguage without its own row gives null; it does not fall back to the main country of
    // its language.
    for (const LocaleData& d : kLocales)
        if (d.langid == lang) return &d;
    return nullptr;
}

// The text of an LCTYPE, or null for an unknown LCTYPE.
const char* LookupText(const LocaleData& d, LCTYPE type, std::string& scratch) {
    // The name ranges are handled by subtraction, which relies on consecutive LCTYPE values.
    // LOCALE_SDAYNAME1 is Monday, index 0.
    if (type >= LOCALE_SDAYNAME1 && type <= LOCALE_SDAYNAME7) return d.days[type - LOCALE_SDAYNAME1];
    if (type >= LOCALE_SABBREVDAYNAME1 && type <= LOCALE_SABBREVDAYNAME7)
        return d.abbrevDays[type - LOCALE_SABBREVDAYNAME1];
    if (type >= LOCALE_SMONTHNAME1 && type <= LOCALE_SMONTHNAME12) return d.months[type - LOCALE_SMONTHNAME1];
    if (type >= LOCALE_SABBREVMONTHNAME1 && type <= LOCALE_SABBREVMONTHNAME12)
        return d.abbrevMonths[type - LOCALE_SABBREVMONTHNAME1];
    switch (type) {
    case LOCALE_ILANGUAGE:
    case LOCALE_IDEFAULTLANGUAGE: {
        char buf[8];
        // The text is built in scratch, so the returned pointer is good only while the caller's
        // scratch lives and stays unchanged. Language 0x0409 gives "0409", hexadecimal without a
        // prefix, which is why GetLocaleInfoW parses this type in base 16.
        std::snprintf(buf, sizeof buf, "%04x", d.langid);
        scratch = buf;
        return scratch.c_str();
    }
    case LOCALE_SLANGUAGE: scratch = std::string(d.engLanguage) + " (" + d.engCountry + ")"; return scratch.c_str();
    case LOCALE_SABBREVLANGNAME: return d.abbrevLanguage;
    case LOCALE_SNATIVELANGNAME: return d.nativeLanguage;
    case LOCALE_ICOUNTRY:
    case LOCALE_IDEFAULTCOUNTRY: return d.countryCode;
    case LOCALE_SCOUNTRY:
    case LOCALE_SENGCOUNTRY: return d.engCountry;
    case LOCALE_SABBREVCTRYNAME: return d.abbrevCountry;
    case LOCALE_SNATIVECTRYNAME: return d.nativeCountry;
    case LOCALE_IDEFAULTCODEPAGE: return d.oemCodePage;
    case LOCALE_IDEFAULTANSICODEPAGE: return d.ansiCodePage;
    case LOCALE_SLIST: return d.list;
    case LOCALE_IMEASURE: return d.iMeasure;
    case LOCALE_SDECIMAL:
    case LOCALE_SMONDECIMALSEP: return d.decimal;
    case LOCALE_STHOUSAND:
    case LOCALE_SMONTHOUSANDSEP: return d.thousand;
    case LOCALE_SGROUPING:
    // Groups of three digits, with the 0 repeating the last group: 1234567 is cut as 1, 234 and
    // 567.
    case LOCALE_SMONGROUPING: return "3;0";
    case LOCALE_IDIGITS:
    case LOCALE_ICURRDIGITS:
    case LOCALE_IINTLCURRDIGITS: return "2";
    case LOCALE_ILZERO: return "1";
    case LOCALE_INEGNUMBER: return d.iNegNumber;
    case LOCALE_SNATIVEDIGITS: return "0123456789";
    case LOCALE_SCURRENCY: return d.currency;
    case LOCALE_SINTLSYMBOL: return d.intlSymbol;
    case LOCALE_ICURRENCY: return d.iCurrency;
    case LOCALE_INEGCURR: return d.iNegCurr;
    case LOCALE_SDATE: return d.sDate;
    case LOCALE_STIME: return ":";
    case LOCALE_SSHORTDATE: return d.shortDate;
    case LOCALE_SLONGDATE: return d.longDate;
    case LOCALE_STIMEFORMAT: return d.timeFormat;
    case LOCALE_SSHORTTIME: return d.shortTime;
    case LOCALE_SYEARMONTH: return "MMMM yyyy";
    case LOCALE_IDATE:
    case LOCALE_ILDATE: return d.iDate;
    case LOCALE_ITIME: return d.iTime;
    case LOCALE_ITIMEMARKPOSN: return "0";
    case LOCALE_ICENTURY: return "1";
    case LOCALE_ITLZERO: return d.iTLZero;
    case LOCALE_IDAYLZERO:
    // Both answers come from the day field of the short date, as the table's rows pad day and
    // month alike: "M/d/yyyy" gives 0 and "dd/MM/yyyy" gives 1. A row that pads just one of them
    // would need separate tests.
    case LOCALE_IMONLZERO: return std::strstr(d.shortDate, "dd") ? "1" : "0";
    case LOCALE_S1159: return d.am;
    case LOCALE_S2359: return d.pm;
    // The calendar has twelve months, so the thirteenth is a known type with an empty text, not an
    // error.
    case LOCALE_SMONTHNAME13:
    case LOCALE_SABBREVMONTHNAME13: return "";
    case LOCALE_SPOSITIVESIGN: return "";
    case LOCALE_SNEGATIVESIGN: return "-";
    case LOCALE_IPOSSIGNPOSN:
    case LOCALE_INEGSIGNPOSN: return "3";
    case LOCALE_IPOSSYMPRECEDES:
    // "0" and "2" are the forms with the symbol in front: en-US ("0") answers 1, de-DE ("3")
    // answers 0.
    case LOCALE_INEGSYMPRECEDES: return d.iCurrency[0] == '0' || d.iCurrency[0] == '2' ? "1" : "0";
    case LOCALE_IPOSSEPBYSPACE:
    // Compares the digit character, so "2" and "3" report a space between symbol and amount.
    case LOCALE_INEGSEPBYSPACE: return d.iCurrency[0] >= '2' ? "1" : "0";
    case LOCALE_SISO639LANGNAME: return d.iso639;
    case LOCALE_SISO3166CTRYNAME: return d.iso3166;
    case LOCALE_SNAME: return d.name;
    case LOCALE_SENGLANGUAGE: return d.engLanguage;
    case LOCALE_SENGCURRNAME:
    case LOCALE_SNATIVECURRNAME: return d.intlSymbol;
    case LOCALE_ICALENDARTYPE: return "1";
    case LOCALE_IFIRSTDAYOFWEEK: return d.iFirstDay;
    case LOCALE_IFIRSTWEEKOFYEAR: return d.langid == 0x0409 ? "0" : "2";
    default: return nullptr;
    }
}

// Lists the types GetLocaleInfoW may return as a DWORD. A new numeric type in LookupText has to be
// added here too, or a request for its number fails with ERROR_INVALID_FLAGS. LOCALE_SGROUPING is
// absent because "3;0" is not a single number.
bool IsNumericType(LCTYPE type) {
    switch (type) {
    case LOCALE_ILANGUAGE:
    case LOCALE_ICOUNTRY:
    case LOCALE_IDEFAULTLANGUAGE:
    case LOCALE_IDEFAULTCOUNTRY:
    case LOCALE_IDEFAULTCODEPAGE:
    case LOCALE_IDEFAULTANSICODEPAGE:
    case LOCALE_IMEASURE:
    case LOCALE_IDIGITS:
    case LOCALE_ILZERO:
    case LOCALE_INEGNUMBER:
    case LOCALE_ICURRDIGITS:
    case LOCALE_IINTLCURRDIGITS:
    case LOCALE_ICURRENCY:
    case LOCALE_INEGCURR:
    case LOCALE_IDATE:
    case LOCALE_ILDATE:
    case LOCALE_ITIME:
    case LOCALE_ITIMEMARKPOSN:
    case LOCALE_ICENTURY:
    case LOCALE_ITLZERO:
    case LOCALE_IDAYLZERO:
    case LOCALE_IMONLZERO:
    case LOCALE_IPOSSIGNPOSN:
    case LOCALE_INEGSIGNPOSN:
    case LOCALE_IPOSSYMPRECEDES:
    case LOCALE_IPOSSEPBYSPACE:
    case LOCALE_INEGSYMPRECEDES:
    case LOCALE_INEGSEPBYSPACE:
    case LOCALE_ICALENDARTYPE:
    case LOCALE_IFIRSTDAYOFWEEK:
    case LOCALE_IFIRSTWEEKOFYEAR: return true;
    default: return false;
    }
}

// Copies text plus NUL by the API's buffer rules.
int ReturnText(const std::u16string& text, LPWSTR out, int cch) {
    // Sizes count UTF-16 units, including the terminating NUL.
    const int needed = static_cast<int>(text.size()) + 1;
    if (cch < 0 || (cch > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A zero size is a query for the length needed and succeeds even with a null buffer. It comes
    // after the parameter test, which lets exactly this case through.
    if (cch == 0) return needed;
    // A short buffer is left untouched; the text is not truncated into it.
    if (cch < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return needed;
}

std::u16string Text(const char* utf8) { return plat::FromUtf8(utf8); }

// Day of week, 0 = Sunday, from the date itself (the caller's field is ignored).
int DayOfWeek(int y, int m, int d) {
    // Month offsets for a year that starts in March, so that the leap day falls at its end.
    // January and February therefore count with the year before. For 29 February 2024, y becomes
    // 2023 and the sum is 2023 + 505 - 20 + 5 + 3 + 29 = 2545, which leaves 4: Thursday.
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

bool ValidDate(const SYSTEMTIME& st) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes kDays below. 1601 to 30827 is the year range of a
    // SYSTEMTIME. The day of week is not looked at, because FormatDate computes its own.
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1) return false;
    const int y = st.wYear;
    // 2000 is a leap year and 1900 is not, so 29 February 1900 is refused.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return st.wDay <= (st.wMonth == 2 && leap ? 29 : kDays[st.wMonth - 1]);
}

bool ValidTime(const SYSTEMTIME& st) {
    return st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

SYSTEMTIME Now() {
    timespec ts;
    // One clock reading supplies both the seconds and the milliseconds, so they cannot come from
    // different moments. The result is local time, not UTC.
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t;
    localtime_r(&ts.tv_sec, &t);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(t.tm_year + 1900);
    st.wMonth = static_cast<WORD>(t.tm_mon + 1);
    st.wDay = static_cast<WORD>(t.tm_mday);
    st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st.wHour = static_cast<WORD>(t.tm_hour);
    st.wMinute = static_cast<WORD>(t.tm_min);
    st.wSecond = static_cast<WORD>(t.tm_sec);
    st.wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
    return st;
}

// Appends a number of at least `width` digits (zeros in front).
void AppendNumber(std::u16string& out, int value, int width) {
    // Digits are collected lowest first and written out backwards. A 32-bit value has at most ten;
    // the padding goes straight to out, so width is not bound by this buffer.
    char16_t digits[12];
    int n = 0;
    const bool negative = value < 0;
    // Negating as unsigned keeps the most negative int defined.
    unsigned v = negative ? 0u - unsigned(value) : unsigned(value);
    // The body runs at least once, so zero still yields one digit. Value 7 with width 2 gives
    // "07"; the minus sign is not counted in the width.
    do {
        digits[n++] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v);
    if (negative) out += u'-';
    for (int i = n; i < width; ++i) out += u'0';
    while (n) out += digits[--n];
}

// One piece of a picture: a field (letter and run length) or literal text.
struct Piece {
    char16_t field;  // 0 = literal
    int count;
    std::u16string text;
};

// Splits a picture into fields named by `letters` and literal text.
// Quoted text is literal; '' inside quotes is one quote.
std::vector<Piece> SplitPictureNow(std::u16string_view pic, std::u16string_view letters) {
    std::vector<Piece> out;
    // Neighbouring literal characters join one piece, quoted or not. FormatTime depends on this
    // when it removes a whole separator along with a field.
    auto literal = [&](char16_t c) {
        if (out.empty() || out.back().field) out.push_back({0, 0, {}});
        out.back().text += c;
    };
    for (size_t i = 0; i < pic.size();) {
        const char16_t c = pic[i];
        // An unclosed quote makes the rest of the picture literal, and an empty pair of quotes
        // adds nothing. The Spanish long date "dddd, d' de 'MMMM' de 'yyyy" splits into seven
        // pieces: dddd, ", ", d, " de ", MMMM, " de ", yyyy.
        if (c == u'\'') {
            ++i;
            while (i < pic.size()) {
                if (pic[i] == u'\'') {
                    if (i + 1 < pic.size() && pic[i + 1] == u'\'') {
                        literal(u'\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal(pic[i++]);
            }
            continue;
        }
        // A run of one letter is one field, and its length selects the form. Letters outside the
        // set stay literal, so an H in a date picture is printed as it stands.
        if (letters.find(c) != std::u16string_view::npos) {
            size_t j = i;
            while (j < pic.size() && pic[j] == c) ++j;
            out.push_back({c, static_cast<int>(j - i), {}});
            i = j;
            continue;
        }
        literal(c);
        ++i;
    }
    return out;
}

// The pieces of a picture, kept per thread for the few pictures in use:
// a report or a log formats thousands of dates with one or two.
const std::vector<Piece>& SplitPicture(std::u16string_view pic, std::u16string_view letters) {
    struct Entry {
        std::u16string pic, letters;
        std::vector<Piece> pieces;
    };
    // The returned reference points into this vector. It holds until the next SplitPicture call on
    // the same thread, which may erase or move entries, so a caller must not split another picture
    // while it walks the pieces.
    thread_local std::vector<Entry> kept;
    for (const Entry& e : kept)
        if (e.pic == pic && e.letters == letters) return e.pieces;
    // At eight entries the one added first goes, however recently it was used.
    if (kept.size() >= 8) kept.erase(kept.begin());
    // The letters are part of the key because the same text splits differently as a date and as a
    // time.
    kept.push_back({std::u16string(pic), std::u16string(letters), SplitPictureNow(pic, letters)});
    return kept.back().pieces;
}

// Needs a type that LookupText knows, as the result is not tested for null. The text is converted
// to a new string before scratch goes away.
std::u16string NamedPicture(const LocaleData& d, LCTYPE type) {
    std::string scratch;
    return Text(LookupText(d, type, scratch));
}

}  // namespace

// User, system and thread locale are one and the same here; SetProcessLocale changes the answer of
// this whole group.
LCID GetUserDefaultLCID() { return ProcessLocale(); }
LCID GetSystemDefaultLCID() { return ProcessLocale(); }
LANGID GetUserDefaultLangID() { return LANGIDFROMLCID(ProcessLocale()); }
LANGID GetSystemDefaultLangID() { return LANGIDFROMLCID(ProcessLocale()); }
LCID GetThreadLocale() { return ProcessLocale(); }

int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
    const LocaleData* d = FindLocale(Locale);
    if (!d) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool asNumber = (LCType & LOCALE_RETURN_NUMBER) != 0;
    // These bits modify the request and are not part of the type; left in, they would match no
    // case in LookupText.
    const LCTYPE type = LCType & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
    std::string scratch;
    const char* text = LookupText(*d, type, scratch);
    // Asking for the number of a textual type is refused instead of returning whatever its text
    // would parse to.
    if (!text || (asNumber && !IsNumericType(type))) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (asNumber) {
        // The number goes into the buffer as a DWORD: two characters.
        const DWORD value = static_cast<DWORD>(
            std::strtoul(text, nullptr, type == LOCALE_ILANGUAGE || type == LOCALE_IDEFAULTLANGUAGE ? 16 : 10));
        // Sizes stay in characters for numbers as well: a DWORD fills two UTF-16 units, so 2 is
        // both the size to ask for and the count returned.
        if (cchData == 0) return 2;
        if (!lpLCData || cchData < 2) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // Copied as bytes, since a character buffer need not be aligned for a DWORD.
        std::memcpy(lpLCData, &value, sizeof value);
        return 2;
    }
    return ReturnText(Text(text), lpLCData, cchData);
}

int GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat, LPWSTR lpDateStr,
                   int cchDate) {
    const LocaleData* d = FindLocale(Locale);
    if (!d) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD kinds = dwFlags & (DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH);
    // A caller's picture excludes the flags that choose a built-in one, and kinds & (kinds - 1) is
    // nonzero when more than one of those is set. No flag at all means the short date.
    if ((lpFormat && kinds) || (kinds & (kinds - 1)) ||
        (dwFlags & ~(kinds | DATE_USE_ALT_CALENDAR | DATE_LTRREADING | DATE_RTLREADING | LOCALE_NOUSEROVERRIDE))) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const SYSTEMTIME st = lpDate ? *lpDate : Now();
    // FormatDate indexes the month tables without a check of its own, so this test has to come
    // first.
    if (!ValidDate(st)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return ReturnText(plat::FormatDate(Locale, dwFlags, st, lpFormat), lpDateStr, cchDate);
}

int GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat, LPWSTR lpTimeStr,
                   int cchTime) {
    const LocaleData* d = FindLocale(Locale);
    if (!d) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (dwFlags & ~(TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT |
                    LOCALE_NOUSEROVERRIDE)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const SYSTEMTIME st = lpTime ? *lpTime : Now();
    // The time fields alone are checked, so the date part of the structure may hold anything.
    if (!ValidTime(st)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return ReturnText(plat::FormatTime(Locale, dwFlags, st, lpFormat), lpTimeStr, cchTime);
}

namespace {

// Collation weights of one character: the letter it sorts as, its accent,
// its case. Hyphen and apostrophe weigh only when all else is equal.
struct Weight {
    // Letters that differ just in accent or case share one primary weight, so those differences
    // count only after the whole strings have tied on their letters.
    uint32_t primary;
    uint16_t accent;
    uint16_t upper;
};

// U+00AD is the soft hyphen.
bool IsIgnorable(char16_t c) { return c == u'-' || c == u'\'' || c == 0x00AD; }

// Base letters of U+00C0..U+00FF ('\0' = not a letter).
const char kLatin1Base[] = "aaaaaaaceeeeiiii"  // C0-CF
                           "dnooooo\0ouuuuyts"  // D0-DF (D7 times, DE thorn, DF sharp s)
                           "aaaaaaaceeeeiiii"  // E0-EF
                           "dnooooo\0ouuuuyty";  // F0-FF (F7 divide)

Weight WeightOf(char16_t c) {
    const char16_t lower = plat::ToLower(c);
    const uint16_t upper = lower != c ? 1 : 0;
    // The letter b gets 0x10010, whether upper or lower case. Digits start at 0x8000 and so sort
    // before the letters.
    if (lower >= u'a' && lower <= u'z') return {0x10000u + (lower - u'a') * 16u, 0, upper};
    if (c >= u'0' && c <= u'9') return {0x8000u + (c - u'0'), 0, 0};
    // The null entries for the times and divide signs fail this test and are not treated as
    // letters.
    if (lower >= 0xC0 && lower <= 0xFF && kLatin1Base[lower - 0xC0]) {
        const char base = kLatin1Base[lower - 0xC0];
        // The lower-case character itself serves as the accent weight: é has the primary weight of
        // e, 0x10040, and accent 0xE9, while plain e has accent 0. Plain letters thus precede
        // accented ones in a tie.
        return {0x10000u + static_cast<uint32_t>(base - 'a') * 16u, static_cast<uint16_t>(lower), upper};
    }
    // Characters with a case pair outside the Latin-1 letters, such as Greek or Cyrillic, sort
    // after the Latin ones by their lower-case code.
    if (plat::ToUpper(c) != c || lower != c) return {0x20000u + lower, 0, upper};
    return {c, 0, 0};
}

}  // namespace

int CompareStringW(LCID Locale, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2, int cchCount2) {
    // The locale has to be known but does not alter the order; the same weights serve every locale
    // in the table. A zero return means failure, distinct from the three comparison results.
    if (!FindLocale(Locale) || !lpString1 || !lpString2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative count means the string ends at its NUL; zero compares as an empty string.
    const std::u16string_view a(lpString1, cchCount1 < 0 ? plat::StrLen(lpString1) : cchCount1);
    const std::u16string_view b(lpString2, cchCount2 < 0 ? plat::StrLen(lpString2) : cchCount2);
    const bool ignoreCase = dwCmpFlags & NORM_IGNORECASE;
    const bool ignoreAccent = dwCmpFlags & NORM_IGNORENONSPACE;
    const bool stringSort = dwCmpFlags & SORT_STRINGSORT;
    struct Keys {
        std::vector<Weight> w;
        std::vector<std::pair<size_t, char16_t>> ignorable;
    };
    auto keys = [&](std::u16string_view s) {
        Keys k;
        for (size_t i = 0; i < s.size(); ++i) {
            // Set-aside characters keep their index in the original string, so two strings with
            // hyphens in different places still differ at the end. With SORT_STRINGSORT they are
            // weighed like other characters.
            if (!stringSort && IsIgnorable(s[i]))
                k.ignorable.push_back({i, s[i]});
            else if (!(dwCmpFlags & NORM_IGNORESYMBOLS) || WeightOf(s[i]).primary >= 0x8000u)
                k.w.push_back(WeightOf(s[i]));
        }
        return k;
    };
    const Keys ka = keys(a), kb = keys(b);
    auto result = [](auto x, auto y) { return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN; };
    const size_t n = std::min(ka.w.size(), kb.w.size());
    // Each level runs over the full strings before the next begins. "résumé" and "resume" tie here
    // and are parted by the accent pass, while "resumes" is already longer than both.
    for (size_t i = 0; i < n; ++i)
        if (ka.w[i].primary != kb.w[i].primary) return result(ka.w[i].primary, kb.w[i].primary);
    // Lengths are compared without the characters set aside. Equal lengths from here on let the
    // later passes index both lists up to n.
    if (ka.w.size() != kb.w.size()) return result(ka.w.size(), kb.w.size());
    if (!ignoreAccent)
        for (size_t i = 0; i < n; ++i)
            if (ka.w[i].accent != kb.w[i].accent) return result(ka.w[i].accent, kb.w[i].accent);
    // Lower case has weight 0 and sorts first: "a" comes before "A" when nothing else differs.
    if (!ignoreCase)
        for (size_t i = 0; i < n; ++i)
            if (ka.w[i].upper != kb.w[i].upper) return result(ka.w[i].upper, kb.w[i].upper);
    if (!(dwCmpFlags & NORM_IGNORESYMBOLS) && ka.ignorable != kb.ignorable) {
        // The string without hyphens comes first: "coop" precedes "co-op", whose list holds
        // position 2 and the hyphen.
        if (ka.ignorable.empty() || kb.ignorable.empty())
            return ka.ignorable.empty() ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
        return result(ka.ignorable, kb.ignorable);
    }
    return CSTR_EQUAL;
}

namespace plat {

// Passing 0 removes the override. The id is stored unchecked, so it should be one that
// IsKnownLocale accepts; otherwise lookups of the default locale find no row either. Relaxed order
// is enough because no other data is published with the value.
void SetProcessLocale(LCID lcid) { g_forced.store(lcid, std::memory_order_relaxed); }

// Turns the ids that mean "the default" into the process locale and passes others through, known
// or not.
LCID ResolveLocale(LCID lcid) {
    const LANGID lang = LANGIDFROMLCID(lcid);
    if (lcid == 0 || lang == LANG_USER_DEFAULT || lang == LANG_SYSTEM_DEFAULT || lang == LANG_NEUTRAL)
        return ProcessLocale();
    return lcid;
}

bool IsKnownLocale(LCID lcid) { return FindLocale(lcid) != nullptr; }

// An unknown locale and an unknown type both give an empty string, as does a type whose text is
// empty, such as LOCALE_SPOSITIVESIGN. Code that must tell these apart needs GetLocaleInfoW.
std::u16string LocaleString(LCID lcid, LCTYPE type) {
    const LocaleData* d = FindLocale(lcid);
    if (!d) return {};
    std::string scratch;
    const char* text = LookupText(*d, type, scratch);
    return text ? Text(text) : std::u16string();
}

std::u16string LocaleBoolName(LCID lcid, bool value) {
    const LocaleData* d = FindLocale(lcid);
    if (!d) d = &kLocales[0];
    return Text(value ? d->boolTrue : d->boolFalse);
}

// Accepts "0x0409", "1033", "en-US" or a POSIX name such as "en_US.UTF-8", and returns 0 when
// nothing matches. A number is returned without a look at the table, so callers have to check it
// with IsKnownLocale.
LCID LcidFromName(std::string_view name) {
    if (name.empty()) return 0;
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        char* end = nullptr;
        const std::string s(name);
        const unsigned long v = std::strtoul(s.c_str() + 2, &end, 16);
        // Trailing characters make the whole name invalid: "0x409z" gives 0.
        return end && *end == 0 ? static_cast<LCID>(v) : 0;
    }
    if (name[0] >= '0' && name[0] <= '9') {
        char* end = nullptr;
        const std::string s(name);
        const unsigned long v = std::strtoul(s.c_str(), &end, 10);
        return end && *end == 0 ? static_cast<LCID>(v) : 0;
    }
    // The plain C locale has no country and is given en-US; "C.UTF-8" is caught by its prefix.
    if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) return 0x0409;
    // "de_DE.UTF-8@euro" -> "de-DE"
    std::string tag(name.substr(0, name.find_first_of(".@")));
    for (char& c : tag)
        if (c == '_') c = '-';
    // Names are compared without regard to case, so "DE_de" also finds de-DE.
    for (const LocaleData& d : kLocales)
        if (strcasecmp(d.name, tag.c_str()) == 0) return d.langid;
    // A language alone picks its main country.
    for (const LocaleData& d : kLocales)
        if (strncasecmp(d.name, tag.c_str(), 2) == 0 && tag.size() == 2) return d.langid;
    return 0;
}

// Expects a valid date, because the month indexes the name tables directly. The picture, if given,
// takes precedence over the flags. An unknown locale gives an empty string.
std::u16string FormatDate(LCID lcid, DWORD flags, const SYSTEMTIME& st, const char16_t* picture) {
    const LocaleData* d = FindLocale(lcid);
    if (!d) return {};
    std::u16string pic;
    if (picture)
        pic = picture;
    else
        pic = NamedPicture(*d, flags & DATE_LONGDATE    ? LOCALE_SLONGDATE
                               : flags & DATE_YEARMONTH ? LOCALE_SYEARMONTH
                                                        : LOCALE_SSHORTDATE);
    const int dow = DayOfWeek(st.wYear, st.wMonth, st.wDay);  // 0 = Sunday
    // The tables start on Monday: Thursday is 4 counted from Sunday, and (4 + 6) % 7 gives index
    // 3.
    const int dayIndex = (dow + 6) % 7;  // 0 = Monday
    std::u16string out;
    for (const Piece& p : SplitPicture(pic, u"dMyg")) {
        switch (p.field) {
        case 0: out += p.text; break;
        case u'd':
            if (p.count <= 2)
                AppendNumber(out, st.wDay, p.count);
            else
                out += Text(p.count == 3 ? d->abbrevDays[dayIndex] : d->days[dayIndex]);
            break;
        case u'M':
            if (p.count <= 2)
                AppendNumber(out, st.wMonth, p.count);
            else
                out += Text(p.count == 3 ? d->abbrevMonths[st.wMonth - 1] : d->months[st.wMonth - 1]);
            break;
        case u'y':
            // The year 2005 prints as "5" for y, "05" for yy and "2005" for three or more letters.
            // Four is a minimum width, so a five-digit year keeps its digits.
            if (p.count <= 2)
                AppendNumber(out, st.wYear % 100, p.count);
            else
                AppendNumber(out, st.wYear, 4);
            break;
        case u'g': out += Text(d->era); break;
        }
    }
    return out;
}

std::u16string FormatTime(LCID lcid, DWORD flags, const SYSTEMTIME& st, const char16_t* picture) {
    const LocaleData* d = FindLocale(lcid);
    if (!d) return {};
    const std::u16string pic = picture ? std::u16string(picture) : NamedPicture(*d, LOCALE_STIMEFORMAT);
    // This reference and the pointers gathered in kept lead into the thread's picture cache, so
    // SplitPicture must not be called again before the output is built.
    const std::vector<Piece>& pieces = SplitPicture(pic, u"hHmst");
    // Fields the flags take away go with the literal text before them (the
    // separator), or after them when they lead.
    auto dropped = [flags](char16_t f) {
        // A 24-hour clock needs no AM or PM marker, so forcing it removes the marker as well;
        // dropping minutes takes the seconds with them.
        return (f == u't' && (flags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT))) ||
               (f == u's' && (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS))) ||
               (f == u'm' && (flags & TIME_NOMINUTESORSECONDS));
    };
    std::vector<const Piece*> kept;
    kept.reserve(pieces.size());
    bool dropNextLiteral = false;
    for (const Piece& p : pieces) {
        if (p.field && dropped(p.field)) {
            // With "h:mm:ss tt" and TIME_NOSECONDS, ss takes the colon before it, leaving "h:mm
            // tt". With the marker leading, as in "tt h:mm", nothing stands before it, so the
            // space after it goes instead. A lone literal at the very start is kept.
            if (!kept.empty() && kept.back()->field == 0 && kept.size() > 1)
                kept.pop_back();
            else if (kept.empty() || (kept.size() == 1 && kept.back()->field == 0))
                dropNextLiteral = true;
            continue;
        }
        if (p.field == 0 && dropNextLiteral) {
            dropNextLiteral = false;
            continue;
        }
        // A field that directly follows the dropped one cancels the request, so a later separator
        // between two kept fields survives.
        dropNextLiteral = false;
        kept.push_back(&p);
    }
    const std::u16string marker = Text(st.wHour < 12 ? d->am : d->pm);
    // Midnight and noon both show as 12, and 15 shows as 3.
    const int hour12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
    std::u16string out;
    for (const Piece* p : kept) {
        const int width = p->count >= 2 ? 2 : 1;
        switch (p->field) {
        case 0: out += p->text; break;
        // With TIME_FORCE24HOURFORMAT the 12-hour field prints the full hour, so 15:04:05 in the
        // en-US picture becomes "15:04:05".
        case u'h': AppendNumber(out, flags & TIME_FORCE24HOURFORMAT ? st.wHour : hour12, width); break;
        case u'H': AppendNumber(out, st.wHour, width); break;
        case u'm': AppendNumber(out, st.wMinute, width); break;
        case u's': AppendNumber(out, st.wSecond, width); break;
        // A single t prints just the first character of the marker: "A" for "AM".
        case u't': out += p->count == 1 ? marker.substr(0, 1) : marker; break;
        }
    }
    return out;
}

}  // namespace plat
