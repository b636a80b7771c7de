// Value, number and date formatting. Masks are formats of the project, so
// every value goes through the typed formatter: a mask whose conversions do
// not match the value cannot read past its argument.
#include "platform/platform.h"

#include "runtime/foundation/ValueFormat.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Serves as a key, not as a pattern: FormatSystemTime compares the wanted format with this text
// and on a match prints with a pattern of its own that ends at the seconds. FormatScalar passes it
// for VT_DATE. The comparison is exact, so a format that differs by one character no longer takes
// that branch.
const char16_t kIsoFormat[] = u"%04d-%02d-%02dT%02d:%02d:%02d.%03uZ";

std::u16string Printf(const std::u16string& format, const plat::FormatArg& arg) {
    std::u16string out;
    plat::FormatPrintf(out, format.c_str(), &arg, 1);
    return out;
}

// A range test: it holds only while the integer type codes lie side by side, from VT_SIGNBYTE_VAR
// up to VT_DWORD_VAR.
bool IsIntegerType(int varType) { return varType >= VT_SIGNBYTE_VAR && varType <= VT_DWORD_VAR; }

// Truncation toward zero that stays defined for values beyond 64 bits.
long long TruncToInt64(double v) {
    // Only NaN differs from itself; it becomes 0, since casting it to an integer is undefined.
    if (!(v == v)) return 0;
    // As a double this constant is 2^63, the first value too large for the cast, hence ">=" and
    // not ">".
    if (v >= 9223372036854775807.0) return std::numeric_limits<long long>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
    return static_cast<long long>(v);
}

// The value typed by the mask's conversion letter.
plat::FormatArg TypedByMask(double value, const std::u16string& mask) {
    // The argument's type has to agree with the conversion: under "%d" a value of 3.7 is passed as
    // the integer 3, while a mask with neither letter gets the double itself. 'd' is looked for
    // before 'u'.
    if (mask.find(u'd') != std::u16string::npos) return plat::MakeFormatArg(TruncToInt64(value));
    if (mask.find(u'u') != std::u16string::npos)
        return plat::MakeFormatArg(static_cast<unsigned long long>(TruncToInt64(value)));
    return plat::MakeFormatArg(value);
}

void ReplaceAll(std::u16string& s, char16_t from, char16_t to) {
    for (char16_t& c : s)
        if (c == from) c = to;
}

// Counts the x's from pos on. At or past the end of the text it gives 0, so callers may pass the
// position after a comma or point without checking it.
size_t XRun(const std::u16string& m, size_t pos) {
    size_t n = 0;
    while (pos + n < m.size() && m[pos + n] == u'x') ++n;
    return n;
}

// A suffix is text: a '%' in it is written as it is.
std::u16string Literal(const std::u16string& s) {
    // The result is appended to a printf format, where a single '%' would start a conversion and
    // ask for an argument nobody passes.
    std::u16string out;
    for (char16_t c : s) {
        out += c;
        if (c == u'%') out += u'%';
    }
    return out;
}

double Pow10(int d) { return std::pow(10.0, d); }

char16_t DecimalSep() { return GetGlobalData().m_chDecimalSep.load(); }
char16_t ThousandSep() { return GetGlobalData().m_chThousandSep.load(); }

// A SYSTEMTIME with every field zero stands for "no time"; SystemTimeToString turns it into an
// empty text.
bool IsAllZero(const SYSTEMTIME& st) {
    return st.wYear == 0 && st.wMonth == 0 && st.wDayOfWeek == 0 && st.wDay == 0 && st.wHour == 0 && st.wMinute == 0 &&
           st.wSecond == 0 && st.wMilliseconds == 0;
}

// Reads a number written with "." as decimal point; false when the text does
// not start with one.
bool ReadDouble(const std::u16string& text, double& value) {
    std::string utf8 = plat::ToUtf8(std::u16string_view(text));
    const char* begin = utf8.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    char* end = nullptr;
    value = std::strtod(begin, &end);
    // strtod leaves end at begin when it could read nothing. Text after the number is ignored: "12
    // kg" reads as 12.
    return end != begin;
}

}  // namespace

// Translates an x mask into a printf format for one double. The part before the first comma or
// point gives the minimum width, padded with zeros, the x's after the point give the decimals and
// those after the comma the group size. "xxxx %" becomes "%04.0f %%" and shows 7 as "0007 %";
// "x,xxx.xx" becomes "%01.2f" with groups of 3. The grouping itself is left to ApplyDigitGrouping.
DigitMask ParseDigitMask(const CString& maskIn) {
    // An empty mask counts as "x", a whole number without padding; it also makes the look at m[0]
    // below valid.
    std::u16string m = maskIn.IsEmpty() ? u"x" : maskIn.Str();
    DigitMask r;
    // Whatever does not begin with 'x' is taken to be a printf format already and is handed on
    // unchanged.
    if (m[0] != u'x') {
        r.format = m;
        return r;
    }
    r.isDigitMask = true;
    size_t lead = XRun(m, 0);
    size_t comma = m.find(u',');
    size_t headLen = 0;
    if (comma != std::u16string::npos) {
        r.groupSize = static_cast<int>(XRun(m, comma + 1));
        headLen = comma;
    }
    size_t point = m.find(u'.');
    std::u16string suffix;
    size_t width;
    if (point != std::u16string::npos) {
        r.hasPoint = true;
        r.decimals = static_cast<int>(XRun(m, point + 1));
        if (comma == std::u16string::npos) headLen = point;
        width = headLen;
        suffix = m.substr(point + 1 + static_cast<size_t>(r.decimals));
    } else {
        width = lead;
        // Without a point the suffix starts behind the group's x's, or behind the leading x's when
        // there is no comma.
        size_t from = comma != std::u16string::npos ? comma + 1 + static_cast<size_t>(r.groupSize) : lead;
        suffix = from < m.size() ? m.substr(from) : std::u16string();
    }
    r.format = plat::Format(u"%%0%u.%df", static_cast<unsigned>(width), r.decimals) + Literal(suffix);
    return r;
}

// Groups the first run of digits only, so a sign before it and decimals after it stay as they are.
// With size 3 and ',' "-1234567.89" becomes "-1,234,567.89".
void ApplyDigitGrouping(std::u16string& text, int groupSize, char16_t separator) {
    if (groupSize <= 0) return;
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    size_t start = 0;
    while (start < text.size() && !isDigit(text[start])) ++start;
    if (start == text.size()) return;
    size_t end = start;
    while (end < text.size() && isDigit(text[end])) ++end;
    int counted = 0;
    // Runs from the last digit to the first: an insertion then shifts only digits already counted,
    // and the positions still to come stay valid.
    for (size_t i = end; i > start; --i) {
        ++counted;
        // Before every g-th digit from the end, when a digit precedes it.
        if (counted % groupSize == 0 && i - 1 > start) text.insert(i - 1, 1, separator);
    }
}

// Turns a raw value into display text, with the project's decimal separator. FormatNumberWithMask
// goes the other way, from the displayed number to the raw one.
void FormatFloatWithMask(double value, const CString& mask, int varType, CString& out, BOOL grouping) {
    const std::u16string& m = mask.Str();
    if (m.find(u"%s") != std::u16string::npos || m.find(u"%S") != std::u16string::npos) {
        BSTR text = nullptr;
        VarBstrFromR8(value, 0x0409, 0, &text);
        // text stays null when the conversion fails and is then printed as empty. Printf copies
        // the characters, so the BSTR can be freed right after.
        std::u16string s = Printf(m, plat::MakeFormatArg(text ? static_cast<const char16_t*>(text) : u""));
        SysFreeString(text);
        ReplaceAll(s, u'.', DecimalSep());
        out = CString(std::move(s));
        return;
    }
    DigitMask dm = ParseDigitMask(mask);
    std::u16string s;
    if (dm.isDigitMask) {
        // Integer types hold the number without its point: raw 1234 under "xx.xx" stands for
        // 12.34. Values of other types already carry their decimals and are not scaled.
        if (dm.decimals > 0 && IsIntegerType(varType)) value /= Pow10(dm.decimals);
        s = Printf(dm.format, plat::MakeFormatArg(value));
        ReplaceAll(s, u'.', DecimalSep());
        // Must follow the swap of the decimal point. With '.' as thousands separator, grouping
        // first would let the swap turn the group separators into decimal ones; in this order
        // 1234.5 comes out as "1.234,5" where ',' is the decimal separator.
        if (grouping && dm.groupSize > 0) ApplyDigitGrouping(s, dm.groupSize, ThousandSep());
    } else {
        s = Printf(dm.format, TypedByMask(value, dm.format));
        ReplaceAll(s, u'.', DecimalSep());
    }
    out = CString(std::move(s));
}

// Undoes the scaling of FormatFloatWithMask for integer types. The value is changed in place, but
// only on the path that scales it; on the others the caller's number stays as it was. The texts
// written here keep '.' as decimal point.
void FormatNumberWithMask(double& value, const CString& mask, int varType, CString& out) {
    DigitMask dm = ParseDigitMask(mask);
    if (!dm.isDigitMask) {
        out = CString(Printf(dm.format, TypedByMask(value, dm.format)));
        return;
    }
    if (!dm.hasPoint || !IsIntegerType(varType)) {
        out = CString(Printf(dm.format, plat::MakeFormatArg(value)));
        return;
    }
    // 12.5 under "x.xx" becomes 1250. What is left below one raw unit is cut off, not rounded:
    // 1.259 gives 125.
    value *= Pow10(dm.decimals);
    long long n = TruncToInt64(value);
    if (varType == VT_SIGNBYTE_VAR || varType == VT_SIGNWORD_VAR || varType == VT_SIGNDWORD_VAR)
        out = CString(plat::Format(u"%d", static_cast<int>(n)));
    else
        out = CString(plat::Format(u"%u", static_cast<unsigned>(n)));
}

namespace {

// Values of these types are not treated as numbers: both string parsers below return their text
// unchanged, whatever the mask.
bool IsTextType(int varType) {
    return varType == VT_BIT_VAR || varType == VT_STRING_VAR || varType == VT_ARRAY_VAR || varType == VT_STRUCT_VAR;
}

// The typed number as a double; the text with "." as decimal point.
bool TypedNumber(const CString& in, const CString& mask, bool dropGrouping, double& value) {
    std::u16string s = in.Str();
    if (dropGrouping) {
        DigitMask dm = ParseDigitMask(mask);
        // Separators are dropped only where the mask has a comma, since only such a mask puts them
        // in.
        if (dm.isDigitMask && mask.Str().find(u',') != std::u16string::npos) {
            char16_t sep = ThousandSep();
            std::erase(s, sep);
        }
    }
    // Comes after the thousands separators are gone. "1.234,5" first loses its '.', then its ','
    // becomes the point, giving 1234.5; the other way round both would be '.' and be erased
    // together.
    ReplaceAll(s, DecimalSep(), u'.');
    return ReadDouble(s, value);
}

}  // namespace

// Reads the typed text and writes it again in the form of the mask. Text that does not begin with
// a number empties out and returns FALSE.
BOOL ParseFloatString(const CString& in, const CString& mask, int varType, CString& out, BOOL grouping) {
    if (IsTextType(varType)) {
        out = in;
        return TRUE;
    }
    double v = 0;
    if (!TypedNumber(in, mask, false, v)) {
        out = CString();
        return FALSE;
    }
    FormatFloatWithMask(v, mask, varType, out, grouping);
    return TRUE;
}

// From the typed display text to the raw number's text: with an integer type, mask "x,xxx.x" and
// ',' as thousands separator, "1,234.5" gives "12345".
BOOL ParseNumberString(const CString& in, const CString& mask, int varType, CString& out) {
    if (IsTextType(varType)) {
        out = in;
        return TRUE;
    }
    double v = 0;
    if (!TypedNumber(in, mask, true, v)) {
        out = CString();
        return FALSE;
    }
    FormatNumberWithMask(v, mask, varType, out);
    return TRUE;
}

// The scaling of FormatFloatWithMask without the text: 1234 of an integer type under "xx.xx" gives
// 12.34, and any other case passes the value through.
void ParseValueWithMask(double value, const CString& mask, int varType, double& out) {
    DigitMask dm = ParseDigitMask(mask);
    out = dm.isDigitMask && dm.hasPoint && IsIntegerType(varType) ? value / Pow10(dm.decimals) : value;
}

// Tests each character but does not ask for a digit, so an empty text or a lone sign returns TRUE.
// With digitsOnly neither a sign nor a separator is accepted.
BOOL IsNumericText(const CString& text, BOOL digitsOnly) {
    const std::u16string& s = text.Str();
    size_t i = 0;
    if (!digitsOnly && i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
    char16_t sep = DecimalSep();
    bool seenSep = false;
    for (; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c >= u'0' && c <= u'9') continue;
        if (!digitsOnly && c == sep && !seenSep) {
            seenSep = true;
            continue;
        }
        return FALSE;
    }
    return TRUE;
}

CString SystemTimeToString(const SYSTEMTIME& st, BOOL withMilliseconds) {
    if (IsAllZero(st)) return CString();
    if (withMilliseconds)
        return CString(plat::Format(u"%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay, st.wHour,
                                    st.wMinute, st.wSecond, st.wMilliseconds));
    return CString(
        plat::Format(u"%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond));
}

// Two exact texts choose fixed layouts and an empty format the user's locale. Any other format is
// used only if each '%' in it starts a known conversion; otherwise the plain "2024-01-31 08:05:00"
// form is returned.
CString FormatSystemTime(const SYSTEMTIME& st, const CString& format) {
    const std::u16string& f = format.Str();
    if (f == kIsoFormat)
        return CString(plat::Format(u"%04d-%02d-%02dT%02d:%02d:%02dZ", st.wYear, st.wMonth, st.wDay, st.wHour,
                                    st.wMinute, st.wSecond));
    if (f == u"UseHTTPTime") {
        static const char16_t* const days[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
        static const char16_t* const months[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                 u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
        SYSTEMTIME copy = st, back{};
        DOUBLE d = 0;
        // The range tests protect the lookups in days and months below. The two conversions serve
        // only as a check, as the text is built from st itself. No time zone is applied, so st
        // must already hold GMT.
        if (st.wDayOfWeek > 6 || st.wMonth < 1 || st.wMonth > 12 || !SystemTimeToVariantTime(&copy, &d) ||
            !VariantTimeToSystemTime(d, &back))
            AfxThrowInvalidArgException();
        return CString(plat::Format(u"%s, %02d %s %d %02d:%02d:%02d GMT", days[st.wDayOfWeek], st.wDay,
                                    months[st.wMonth - 1], st.wYear, st.wHour, st.wMinute, st.wSecond));
    }
    if (f.empty()) return COleDateTime(st).Format(static_cast<DWORD>(0), LANG_USER_DEFAULT);

    static const std::u16string codes = u"aAbBcdHIjmMpSUwWxXyYzZ%";
    bool ok = true, any = false;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != u'%') continue;
        size_t j = i + 1;
        // '#' is the C runtime's flag for the alternative form and may stand between '%' and the
        // letter.
        if (j < f.size() && f[j] == u'#') ++j;
        if (j >= f.size() || codes.find(f[j]) == std::u16string::npos) {
            ok = false;
            break;
        }
        any = true;
        // Jumps over the letter, so the second '%' of "%%" is not taken for the start of another
        // conversion.
        i = j;
    }
    if (ok && any) return COleDateTime(st).Format(f.c_str());
    return SystemTimeToString(st, FALSE);
}

CString VariantTimeToString(DATE date, const CString& format) {
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(date, &st)) return CString();
    return FormatSystemTime(st, format);
}

namespace {
// Needs at least one '%', each followed by D, H, M, S or another '%'. "%H:%M" passes; "%h", a '%'
// at the end and text without any '%' do not.
bool IsDurationFormat(const std::u16string& f) {
    bool ok = f.find(u'%') != std::u16string::npos;
    for (size_t i = 0; ok && i < f.size(); ++i) {
        if (f[i] != u'%') continue;
        if (i + 1 >= f.size() || std::u16string_view(u"DHMS%").find(f[i + 1]) == std::u16string_view::npos) ok = false;
        ++i;
    }
    return ok;
}
}  // namespace

CString FormatDuration(const COleDateTimeSpan& span, const CString& format, const CString& fallback) {
    if (IsDurationFormat(format.Str())) return span.Format(format.GetString());
    // The fallback is used without the check made on format, so it must hold valid span codes
    // itself.
    if (!fallback.IsEmpty()) return span.Format(fallback.GetString());
    return span.Format(u"%D,%H:%M:%S");
}

CString FormatDuration(const COleDateTimeSpan& span, const CString& format, UINT fallbackId) {
    if (IsDurationFormat(format.Str())) return span.Format(format.GetString());
    const char16_t* fallback = FindStringResource(fallbackId);
    // Both an ID the string table does not know and an empty entry lead to the built-in format.
    return span.Format(fallback && *fallback ? fallback : u"%D,%H:%M:%S");
}

BOOL VariantTimeToSystemTimeMs(DATE date, SYSTEMTIME& st) {
    // The platform conversion rounds to the second; shifted back half a
    // second it gives the second the date lies in.
    if (!VariantTimeToSystemTime(date - 5.787037037e-6, &st)) return FALSE;
    // Seconds since midnight. The fraction of a DATE counts forward from midnight even for
    // negative dates, hence the absolute value: -1.25 is 06:00, 21600 s.
    double dayPart = std::fabs(date - std::trunc(date)) * 86400.0;
    int ms = static_cast<int>((dayPart - std::floor(dayPart)) * 1000.0 + 0.5);
    // 0 and 1000 both mean a whole second, for which the rounding of the plain conversion is
    // right: 43200.9997 s gives 1000 here and becomes second 43201.
    if (ms < 1 || ms > 999) return VariantTimeToSystemTime(date, &st) ? TRUE : FALSE;
    st.wMilliseconds = static_cast<WORD>(ms);
    return TRUE;
}

BOOL OleDateTimeToSystemTime(const COleDateTime& date, SYSTEMTIME& st) {
    SYSTEMTIME t{};
    if (date.GetStatus() != COleDateTime::valid || !VariantTimeToSystemTime(static_cast<DATE>(date), &t)) return FALSE;
    // A DATE converted this way brings no milliseconds, so those already in st are kept; the
    // caller must have set them. Working through t leaves st untouched on failure.
    WORD ms = st.wMilliseconds;
    st = t;
    st.wMilliseconds = ms;
    return TRUE;
}

namespace {

// The mask taken apart once, then used for every element of an array. Without a mask each type has
// its own default format.
struct MaskInfo {
    bool present = false;
    std::u16string format;
    int decimals = 0;
    int groupSize = 0;
};

// One scalar of type vt at p. inArray selects the array forms: "%hd" for
// VT_I2 and 0/1 for VT_BOOL without a mask.
std::u16string FormatScalar(VARTYPE vt, const void* p, const MaskInfo& mask, const CString& offText,
                            const CString& onText, bool inArray) {
    // For integers and booleans: always passed as a double, scaled by the mask's decimals, so 1234
    // under "x.xx" prints "12.34". A printf mask has decimals 0 and so divides by 1.
    auto masked = [&](double v) { return Printf(mask.format, plat::MakeFormatArg(v / Pow10(mask.decimals))); };
    switch (vt) {
    case VT_I1: {
        auto v = *static_cast<const signed char*>(p);
        return mask.present ? masked(v) : plat::Format(u"%d", static_cast<int>(v));
    }
    case VT_I2: {
        auto v = *static_cast<const SHORT*>(p);
        return mask.present ? masked(v) : plat::Format(inArray ? u"%hd" : u"%d", static_cast<int>(v));
    }
    case VT_I4: {
        auto v = *static_cast<const LONG*>(p);
        return mask.present ? masked(v) : plat::Format(u"%d", static_cast<int>(v));
    }
    case VT_UI1: {
        auto v = *static_cast<const BYTE*>(p);
        return mask.present ? masked(v) : plat::Format(u"%u", static_cast<unsigned>(v));
    }
    case VT_UI2: {
        auto v = *static_cast<const USHORT*>(p);
        return mask.present ? masked(v) : plat::Format(u"%u", static_cast<unsigned>(v));
    }
    case VT_UI4: {
        auto v = *static_cast<const ULONG*>(p);
        return mask.present ? masked(v) : plat::Format(u"%lu", static_cast<unsigned long>(v));
    }
    case VT_R4: {
        double v = *static_cast<const FLOAT*>(p);
        return Printf(mask.present ? mask.format : u"%f", plat::MakeFormatArg(v));
    }
    case VT_R8: {
        double v = *static_cast<const DOUBLE*>(p);
        return Printf(mask.present ? mask.format : u"%f", plat::MakeFormatArg(v));
    }
    case VT_BSTR: {
        BSTR s = *static_cast<const BSTR*>(p);
        const char16_t* text = s ? static_cast<const char16_t*>(s) : u"";
        return mask.present ? Printf(mask.format, plat::MakeFormatArg(text)) : std::u16string(text);
    }
    case VT_BOOL: {
        bool on = *static_cast<const VARIANT_BOOL*>(p) != 0;
        // A set VARIANT_BOOL is -1, and under a mask it is shown as that number.
        if (mask.present) return masked(on ? -1.0 : 0.0);
        // Without a mask, 1/0 comes first (arrays, or the global setting), then the caller's text
        // and last the string table's.
        if (inArray || GetGlobalData().m_bODBCUseBooleanForBitTag) return on ? u"1" : u"0";
        const CString& given = on ? onText : offText;
        if (!given.IsEmpty()) return given.Str();
        return FormatResourceString(on ? IDS_ON_TEXT : IDS_OFF_TEXT).Str();
    }
    case VT_DATE: return VariantTimeToString(*static_cast<const DATE*>(p), CString(kIsoFormat)).Str();
    default: return std::u16string();
    }
}

// Where a by-reference or by-value VARIANT keeps its value.
const void* ValuePointer(const VARIANT& v) {
    if (v.vt & VT_BYREF) return v.byref;
    // The by-value members of a VARIANT share one address, so this one serves whichever type
    // FormatScalar reads. It points into v and is valid only as long as v is.
    return &v.llVal;
}

}  // namespace

void FormatVariantValue(VARIANT value, CString& out, const CString& offText, const CString& onText,
                        const CString& mask) {
    // Emptied first, so each early return below leaves an empty text.
    out = CString();
    MaskInfo mi;
    if (!mask.IsEmpty()) {
        DigitMask dm = ParseDigitMask(mask);
        mi.present = true;
        mi.format = dm.format;
        mi.decimals = dm.isDigitMask ? dm.decimals : 0;
        mi.groupSize = dm.isDigitMask ? dm.groupSize : 0;
    }
    VARTYPE vt = static_cast<VARTYPE>(value.vt & ~VT_BYREF);
    if (vt & VT_ARRAY) {
        SAFEARRAY* sa = (value.vt & VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray;
        VARTYPE elem = static_cast<VARTYPE>(vt & ~VT_ARRAY);
        // Only one-dimensional arrays are written out; any other gives an empty text.
        if (!sa || SafeArrayGetDim(sa) != 1) return;
        LONG lo = 0, hi = -1;
        if (FAILED(SafeArrayGetLBound(sa, 1, &lo)) || FAILED(SafeArrayGetUBound(sa, 1, &hi))) return;
        // The element count goes in front: three integers give "(3) 1, 2, 3", an empty array just
        // "(0) ".
        std::u16string s = plat::Format(u"(%d) ", static_cast<int>(hi - lo + 1));
        UINT size = SafeArrayGetElemsize(sa);
        const BYTE* data = static_cast<const BYTE*>(sa->pvData);
        for (LONG i = lo; i <= hi && data; ++i) {
            // The index runs from the array's own lower bound, which need not be 0, while the data
            // starts at offset 0; hence i - lo.
            std::u16string e = FormatScalar(elem, data + static_cast<size_t>(i - lo) * size, mi, offText, onText, true);
            if (mi.present && mi.groupSize > 0) ApplyDigitGrouping(e, mi.groupSize, ThousandSep());
            if (i > lo) s += u", ";
            s += e;
        }
        out = CString(std::move(s));
        return;
    }
    if ((value.vt & VT_BYREF) && !value.byref) return;
    // A BSTR by reference points at the BSTR; by value the BSTR is in place.
    std::u16string s = FormatScalar(vt, ValuePointer(value), mi, offText, onText, false);
    if (mi.present && mi.groupSize > 0) ApplyDigitGrouping(s, mi.groupSize, ThousandSep());
    out = CString(std::move(s));
}
