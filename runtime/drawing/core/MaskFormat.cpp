// Display formats of numeric values. The format text is never a printf
// format: it is scanned here, and the one directive that shows the value is
// rebuilt from checked parts and given a value of the type it names.
#include "platform/platform.h"

#include "runtime/drawing/core/MaskFormat.h"
#include "runtime/foundation/GlobalData.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Wider fields or longer precisions than this are no display format.
constexpr unsigned kMaxField = 1024;

size_t XRun(const std::u16string& m, size_t pos) {
    size_t n = 0;
    while (pos + n < m.size() && m[pos + n] == u'x') ++n;
    return n;
}

// Truncation toward zero that stays defined beyond 64 bits and for NaN.
long long TruncToInt64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9223372036854775807.0) return std::numeric_limits<long long>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
    return static_cast<long long>(v);
}

double ApplyArgKind(double value, BYTE kind) {
    if (kind == MASK_ARG_UNSIGNED) return static_cast<double>(static_cast<uint32_t>(TruncToInt64(value)));
    if (kind == MASK_ARG_SIGNED) {
        long long n = TruncToInt64(value);
        if (n > std::numeric_limits<int32_t>::max()) n = std::numeric_limits<int32_t>::max();
        if (n < std::numeric_limits<int32_t>::min()) n = std::numeric_limits<int32_t>::min();
        return static_cast<double>(n);
    }
    return value;
}

// The platform's variant text of a double, "." as its point.
std::u16string VariantText(double value) {
    BSTR text = nullptr;
    std::u16string out;
    if (SUCCEEDED(VarBstrFromR8(value, 0x0409, 0, &text)) && text) out = text;
    SysFreeString(text);
    return out;
}

std::u16string PrintOne(const std::u16string& directive, const plat::FormatArg& arg) {
    std::u16string out;
    plat::FormatPrintf(out, directive.c_str(), &arg, 1);
    return out;
}

// Renders the directive of conversion letter `conv` with the checked flags,
// width and precision; false when the letter does not show a value.
bool RenderDirective(char16_t conv, const std::u16string& flags, const std::u16string& width,
                     const std::u16string& precision, double value, std::u16string& out) {
    std::u16string head = u"%" + flags + width + (precision.empty() ? u"" : u"." + precision);
    switch (conv) {
    case u'd':
    case u'i':
        out += PrintOne(head + u"lld", plat::MakeFormatArg(static_cast<long long>(TruncToInt64(value))));
        return true;
    case u'u':
    case u'o':
    case u'x':
    case u'X': {
        long long n = TruncToInt64(value);
        // A negative value reads as its 32-bit pattern, as an integer variable shows it.
        unsigned long long u =
            n >= 0 ? static_cast<unsigned long long>(n) : static_cast<unsigned long long>(static_cast<uint32_t>(n));
        out += PrintOne(head + u"ll" + std::u16string(1, conv), plat::MakeFormatArg(u));
        return true;
    }
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A': out += PrintOne(head + std::u16string(1, conv), plat::MakeFormatArg(value)); return true;
    case u's':
    case u'S': {
        std::u16string text = VariantText(value);
        out += PrintOne(head + u"s", plat::MakeFormatArg(text));
        return true;
    }
    default: return false;
    }
}

bool IsFlag(char16_t c) { return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Digits from pos; false when the number is too large for a field.
bool ReadField(const std::u16string& f, size_t& pos, std::u16string& digits) {
    unsigned n = 0;
    while (pos < f.size() && IsDigit(f[pos])) {
        n = n * 10 + static_cast<unsigned>(f[pos] - u'0');
        if (n > kMaxField) return false;
        digits += f[pos++];
    }
    return true;
}

// Interprets a printf-style format with the given values: each conversion
// shows the next one, conversions beyond them are text.
std::u16string FormatValues(const std::u16string& f, const double* values, size_t count) {
    std::u16string out;
    size_t next = 0;
    size_t i = 0;
    while (i < f.size()) {
        if (f[i] != u'%') {
            out += f[i++];
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == u'%') {
            out += u'%';
            i += 2;
            continue;
        }
        const size_t start = i++;
        std::u16string flags, width, precision;
        while (i < f.size() && IsFlag(f[i])) flags += f[i++];
        bool ok = ReadField(f, i, width);
        if (ok && i < f.size() && f[i] == u'.') {
            ++i;
            ok = ReadField(f, i, precision);
            if (precision.empty()) precision = u"0";
        }
        // Length modifiers name the argument's width; the value's own type is used instead.
        while (ok && i < f.size() &&
               (f[i] == u'h' || f[i] == u'l' || f[i] == u'L' || f[i] == u'w' || f[i] == u'q' || f[i] == u'j' ||
                f[i] == u'z' || f[i] == u't'))
            ++i;
        if (ok && i < f.size() && f[i] == u'I') {
            ++i;
            if (f.compare(i, 2, u"64") == 0 || f.compare(i, 2, u"32") == 0) i += 2;
        }
        if (!ok || i >= f.size()) {
            // '*' widths, oversized fields and a trailing '%' are text.
            if (i < f.size()) ++i;
            out.append(f, start, i - start);
            continue;
        }
        const char16_t conv = f[i++];
        if (conv == u'n') continue;  // never writes, shows nothing
        if (next >= count || !RenderDirective(conv, flags, width, precision, values[next], out))
            out.append(f, start, i - start);
        else
            ++next;
    }
    return out;
}

std::u16string FormatOneValue(const std::u16string& f, double value) { return FormatValues(f, &value, 1); }

void ReplaceAll(std::u16string& s, char16_t from, char16_t to) {
    for (char16_t& c : s)
        if (c == from) c = to;
}

void GroupFirstDigitRun(std::u16string& text, size_t groupSize, char16_t separator) {
    size_t start = 0;
    while (start < text.size() && !IsDigit(text[start])) ++start;
    size_t end = start;
    while (end < text.size() && IsDigit(text[end])) ++end;
    size_t counted = 0;
    for (size_t i = end; i > start; --i) {
        ++counted;
        if (counted % groupSize == 0 && i - 1 > start) text.insert(i - 1, 1, separator);
    }
}

std::u16string FormatDigitMask(double value, const std::u16string& m, const MaskFormatParams& params,
                               char16_t decimalSep, char16_t thousandsSep) {
    const size_t lead = XRun(m, 0);
    const size_t comma = m.find(u',');
    const size_t group = comma != std::u16string::npos ? XRun(m, comma + 1) : 0;
    const size_t point = m.find(u'.');
    size_t width, decimals = 0, suffixFrom;
    if (point == std::u16string::npos) {
        width = lead;
        suffixFrom = comma != std::u16string::npos ? comma + 1 + group : lead;
    } else {
        width = comma != std::u16string::npos ? comma : point;
        decimals = XRun(m, point + 1);
        suffixFrom = point + 1 + decimals;
    }
    if (params.integerVariable && decimals > 0) value /= std::pow(10.0, static_cast<double>(decimals));
    const auto clampField = [](size_t n) { return static_cast<unsigned>(n > kMaxField ? kMaxField : n); };
    std::u16string text;
    plat::AppendFixed(text, value, clampField(width), clampField(decimals));
    if (suffixFrom < m.size()) text.append(m, suffixFrom, std::u16string::npos);
    // The point becomes the decimal separator before grouping, so that a
    // thousands separator "." is not taken for a point.
    ReplaceAll(text, u'.', decimalSep);
    if (group > 0) GroupFirstDigitRun(text, group, thousandsSep);
    return text;
}

}  // namespace

CString FormatMaskValue(double value, const CString& format, const MaskFormatParams& params) {
    const std::u16string& f = format.Str();
    const char16_t decimalSep =
        params.decimalSeparator ? params.decimalSeparator : GetGlobalData().m_chDecimalSep.load();
    const char16_t thousandsSep =
        params.thousandsSeparator ? params.thousandsSeparator : GetGlobalData().m_chThousandSep.load();
    std::u16string text;
    if (f.find(u"%s") != std::u16string::npos || f.find(u"%S") != std::u16string::npos) {
        text = FormatOneValue(f, value);
    } else if (!f.empty() && f[0] == u'x') {
        return CString(FormatDigitMask(value, f, params, decimalSep, thousandsSep));
    } else {
        if (params.argKind > MASK_ARG_SIGNED) return CString();
        text = FormatOneValue(f, ApplyArgKind(value, params.argKind));
    }
    ReplaceAll(text, u'.', decimalSep);
    return CString(std::move(text));
}

CString FormatTextWithValues(const CString& format, const double* values, size_t count) {
    return CString(FormatValues(format.Str(), values, count));
}

BYTE MaskArgKindOf(const CString& format) {
    const std::u16string& f = format.Str();
    if (f.find(u'd') != std::u16string::npos) return MASK_ARG_SIGNED;
    if (f.find(u'u') != std::u16string::npos) return MASK_ARG_UNSIGNED;
    return MASK_ARG_DOUBLE;
}

CString FormatFromVariableValue(const VARIANT& value, const CString& fallback) {
    if (value.vt & VT_ARRAY) return fallback;
    if (value.vt == VT_BOOL) return CString(value.boolVal ? u"x.x" : u"x");
    if (value.vt == VT_BSTR) return CString(value.bstrVal ? std::u16string(value.bstrVal) : std::u16string());
    VARIANT n;
    VariantInit(&n);
    if (FAILED(VariantChangeType(&n, &value, 0, VT_I2))) return fallback;
    const int decimals = std::abs(static_cast<int>(n.iVal));
    if (decimals == 0) return CString(u"x");
    return CString(u"x." + std::u16string(static_cast<size_t>(decimals), u'x'));
}
