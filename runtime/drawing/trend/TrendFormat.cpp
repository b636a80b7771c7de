#include "platform/platform.h"

#include "runtime/drawing/trend/TrendFormat.h"

#include "runtime/foundation/GlobalData.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace trendfmt {

namespace {

std::string Shortest(double value) {
    char buf[40];
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    return buf;
}

CString WithSeparator(CString text) {
    const char16_t sep = GetGlobalData().m_chDecimalSep.load();
    if (sep && sep != u'.') text.Replace(u'.', sep);
    return text;
}

int CountRun(const CString& text, int start, char16_t ch) {
    int n = 0;
    while (start + n < text.GetLength() && text[start + n] == ch) ++n;
    return n;
}

// Inserts the thousands separator after every group-th digit of the first
// run of digits, counted from its right end.
void GroupDigits(CString& text, int group) {
    int first = 0;
    while (first < text.GetLength() && !(text[first] >= u'0' && text[first] <= u'9')) ++first;
    int last = first;
    while (last < text.GetLength() && text[last] >= u'0' && text[last] <= u'9') ++last;
    const char16_t sep = GetGlobalData().m_chThousandSep.load();
    for (int pos = last - group; pos > first; pos -= group) text.Insert(pos, sep);
}

void MaskFormat(CString& text, const CString& mask, double value, bool integerVariable) {
    const int comma = mask.Find(u',');
    int group = 0;
    if (comma >= 0) group = CountRun(mask, comma + 1, u'x');
    const int dot = mask.Find(u'.');
    char pattern[32];
    CString suffix;
    if (dot < 0) {
        const int k = CountRun(mask, 0, u'x');
        std::snprintf(pattern, sizeof pattern, "%%0%d.0f", k);
        suffix = comma >= 0 ? mask.Mid(comma + 1 + group) : mask.Mid(k);
    } else {
        const int integerLength = comma >= 0 && comma < dot ? comma : dot;
        const int decimals = CountRun(mask, dot + 1, u'x');
        std::snprintf(pattern, sizeof pattern, "%%0%d.%df", integerLength, decimals);
        suffix = mask.Mid(dot + 1 + decimals);
        if (integerVariable) value /= std::pow(10.0, decimals);
    }
    char buf[400];
    std::snprintf(buf, sizeof buf, pattern, value);
    text = CString(buf);
    text += suffix;
    if (group > 0) GroupDigits(text, group);
}

// One printf conversion of the format: the text before it, its checked
// pattern, its conversion letter and the text after it. False when
// the format holds no usable conversion.
struct Conversion {
    CString before, after;
    std::string pattern;
    char letter = 0;
};

CString UnescapePercent(const CString& text) {
    CString out = text;
    out.Replace(u"%%", u"%");
    return out;
}

bool FindConversion(const CString& format, Conversion& c) {
    const int n = format.GetLength();
    for (int i = 0; i < n; ++i) {
        if (format[i] != u'%') continue;
        if (i + 1 < n && format[i + 1] == u'%') {
            ++i;
            continue;
        }
        std::string pattern = "%";
        int j = i + 1;
        while (j < n && std::u16string(u"-+ #0").find(format[j]) != std::u16string::npos) pattern += char(format[j++]);
        int digits = 0;
        while (j < n && format[j] >= u'0' && format[j] <= u'9' && digits < 3) pattern += char(format[j++]), ++digits;
        if (j < n && format[j] == u'.') {
            pattern += '.';
            ++j;
            digits = 0;
            while (j < n && format[j] >= u'0' && format[j] <= u'9' && digits < 2) pattern += char(format[j++]), ++digits;
        }
        // Length modifiers are dropped: the argument type is ours.
        while (j < n && (format[j] == u'l' || format[j] == u'h' || format[j] == u'I')) ++j;
        if (j >= n) return false;
        const char16_t letter = format[j];
        if (std::u16string(u"diouxXfFeEgG").find(letter) == std::u16string::npos) return false;
        c.before = UnescapePercent(format.Left(i));
        c.after = UnescapePercent(format.Mid(j + 1));
        c.letter = char(letter);
        c.pattern = pattern;
        return true;
    }
    return false;
}

}  // namespace

CString FormatDouble(double value) { return WithSeparator(CString(Shortest(value))); }

void FormatPenValue(CString& text, const CString& format, double value, BYTE kind, bool integerVariable) {
    text.Empty();
    if (format.IsEmpty()) return;
    if (format.Find(u"%s") >= 0 || format.Find(u"%S") >= 0) {
        int at = format.Find(u"%s");
        if (at < 0) at = format.Find(u"%S");
        text = UnescapePercent(format.Left(at)) + CString(Shortest(value)) + UnescapePercent(format.Mid(at + 2));
    } else if (format[0] == u'x') {
        MaskFormat(text, format, value, integerVariable);
    } else {
        Conversion c;
        if (!FindConversion(format, c)) {
            text = UnescapePercent(format);
        } else {
            char buf[400];
            const bool integerLetter = std::string("diouxX").find(c.letter) != std::string::npos;
            const std::string pattern = c.pattern + (integerLetter ? "ll" : "") + c.letter;
            if (integerLetter) {
                long long n = 0;
                if (kind == 1) n = (long long)(uint32_t)(std::isfinite(value) && value > 0 && value < 4294967296.0 ? value : 0);
                else if (kind == 2 || kind == 0)
                    n = (long long)(int32_t)(std::isfinite(value) && std::fabs(value) < 2147483648.0 ? value : 0);
                std::snprintf(buf, sizeof buf, pattern.c_str(), n);
            } else {
                double d = value;
                if (kind == 1) d = double((uint32_t)(std::isfinite(value) && value > 0 && value < 4294967296.0 ? value : 0));
                else if (kind == 2) d = double((int32_t)(std::isfinite(value) && std::fabs(value) < 2147483648.0 ? value : 0));
                std::snprintf(buf, sizeof buf, pattern.c_str(), d);
            }
            text = c.before + CString(buf) + c.after;
        }
    }
    text = WithSeparator(text);
}

}  // namespace trendfmt
