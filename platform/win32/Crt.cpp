// The C runtime's wide string, character and number functions on char16_t,
// and the swscanf engine.
#include "platform/platform.h"

#include "platform/win32/Crt.h"
#include "platform/win32/Unicode.h"

#include <cerrno>
#include <climits>
#include <limits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <locale.h>

namespace {

// Classification uses the C.UTF-8 tables (full Unicode) and never the
// process locale, so results do not depend on the environment.
locale_t Utf8Locale() {
    static locale_t loc = [] {
        const int saved = errno;  // loading the locale must not leave an errno behind
        locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
        if (!l) l = newlocale(LC_ALL_MASK, "C", nullptr);
        errno = saved;
        return l;
    }();
    return loc;
}

locale_t CLocale() {
    static locale_t loc = [] {
        const int saved = errno;
        locale_t l = newlocale(LC_ALL_MASK, "C", nullptr);
        errno = saved;
        return l;
    }();
    return loc;
}

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

const char16_t* SkipSpace(const char16_t* s) {
    while (iswspace(*s)) ++s;
    return s;
}

// The digits of an integer: optional sign, prefix by base, digits. Reads at
// most max characters. Returns false when no digit was read.
struct IntText {
    bool negative = false;
    bool overflow = false;
    uint64_t magnitude = 0;
    const char16_t* end = nullptr;
};

bool ParseInteger(const char16_t* s, size_t max, int base, IntText& out) {
    const char16_t* p = s;
    size_t used = 0;
    // Whether n more characters are there, within the width.
    auto more = [&](size_t n) {
        if (used + n > max) return false;
        for (size_t i = 0; i < n; ++i)
            if (!p[i]) return false;
        return true;
    };
    if (more(1) && (*p == u'+' || *p == u'-')) {
        out.negative = *p == u'-';
        ++p;
        ++used;
    }
    if ((base == 0 || base == 16) && more(2) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && more(3) &&
        DigitValue(p[2]) < 16) {
        p += 2;
        used += 2;
        base = 16;
    } else if (base == 0) {
        base = more(1) && p[0] == u'0' ? 8 : 10;
    }
    bool any = false;
    while (used < max && *p && DigitValue(*p) < base) {
        const uint64_t d = static_cast<uint64_t>(DigitValue(*p));
        if (out.magnitude > (UINT64_MAX - d) / static_cast<uint64_t>(base))
            out.overflow = true;
        else
            out.magnitude = out.magnitude * static_cast<uint64_t>(base) + d;
        any = true;
        ++p;
        ++used;
    }
    out.end = any ? p : s;
    return any;
}

bool ValidBase(int base) { return base == 0 || (base >= 2 && base <= 36); }

// The integer text of a strtol-style call, *end set as C says; false when
// there is none (errno EINVAL for a bad base).
bool IntegerFrom(const char16_t* s, char16_t** end, int base, IntText& t) {
    if (end) *end = const_cast<char16_t*>(s);
    if (!s) return false;
    if (!ValidBase(base)) {
        errno = EINVAL;
        return false;
    }
    if (!ParseInteger(SkipSpace(s), SIZE_MAX, base, t)) return false;
    if (end) *end = const_cast<char16_t*>(t.end);
    return true;
}

template <class T>
T SignedFrom(const char16_t* s, char16_t** end, int base) {
    using U = std::make_unsigned_t<T>;
    IntText t;
    if (!IntegerFrom(s, end, base, t)) return 0;
    const uint64_t limit = t.negative ? static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1
                                      : static_cast<uint64_t>(std::numeric_limits<T>::max());
    if (t.overflow || t.magnitude > limit) {
        errno = ERANGE;
        return t.negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    }
    return t.negative ? static_cast<T>(U(0) - static_cast<U>(t.magnitude)) : static_cast<T>(t.magnitude);
}

// A minus sign negates in the unsigned type, as C specifies.
template <class T>
T UnsignedFrom(const char16_t* s, char16_t** end, int base) {
    IntText t;
    if (!IntegerFrom(s, end, base, t)) return 0;
    if (t.overflow || t.magnitude > std::numeric_limits<T>::max()) {
        errno = ERANGE;
        return std::numeric_limits<T>::max();
    }
    const T v = static_cast<T>(t.magnitude);
    return t.negative ? static_cast<T>(T(0) - v) : v;
}

// Decimal floating point text (sign, digits, point, exponent) of at most
// max characters; returns the characters used, 0 if there is no number.
size_t ParseDouble(const char16_t* s, size_t max, double& value) {
    std::string text;
    size_t n = 0;
    auto at = [&](size_t i) -> char16_t { return i < max ? s[i] : 0; };
    if (at(n) == u'+' || at(n) == u'-') text.push_back(static_cast<char>(s[n++]));
    size_t digits = 0;
    while (at(n) >= u'0' && at(n) <= u'9') {
        text.push_back(static_cast<char>(s[n++]));
        ++digits;
    }
    if (at(n) == u'.') {
        text.push_back('.');
        ++n;
        while (at(n) >= u'0' && at(n) <= u'9') {
            text.push_back(static_cast<char>(s[n++]));
            ++digits;
        }
    }
    if (digits == 0) return 0;
    if (at(n) == u'e' || at(n) == u'E') {
        size_t e = n + 1;
        if (at(e) == u'+' || at(e) == u'-') ++e;
        if (at(e) >= u'0' && at(e) <= u'9') {
            for (size_t i = n; i < e; ++i) text.push_back(static_cast<char>(s[i]));
            n = e;
            while (at(n) >= u'0' && at(n) <= u'9') text.push_back(static_cast<char>(s[n++]));
        }
    }
    const int saved = errno;
    errno = 0;
    value = strtod_l(text.c_str(), nullptr, CLocale());
    if (errno != ERANGE) errno = saved;
    return n;
}

char16_t* ToText(uint64_t magnitude, bool negative, char16_t* buf, int radix) {
    char16_t tmp[66];
    int n = 0;
    do {
        tmp[n++] = u"0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<unsigned>(radix)];
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude);
    char16_t* p = buf;
    if (negative) *p++ = u'-';
    while (n) *p++ = tmp[--n];
    *p = 0;
    return buf;
}

size_t TextLength(uint64_t magnitude, bool negative, int radix) {
    size_t n = negative ? 2 : 1;
    while (magnitude >= static_cast<unsigned>(radix)) {
        magnitude /= static_cast<unsigned>(radix);
        ++n;
    }
    return n;
}

char16_t* SignedToText(int64_t v, int bits, char16_t* buf, int radix) {
    if (!buf) return buf;
    if (radix < 2 || radix > 36) {
        *buf = 0;
        return buf;
    }
    if (radix == 10 && v < 0) return ToText(0 - static_cast<uint64_t>(v), true, buf, radix);
    uint64_t u = static_cast<uint64_t>(v);
    if (bits < 64) u &= (uint64_t(1) << bits) - 1;
    return ToText(u, false, buf, radix);
}

int SignedToTextChecked(int64_t v, int bits, char16_t* buf, size_t size, int radix) {
    if (!buf || size == 0) return EINVAL;
    *buf = 0;
    if (radix < 2 || radix > 36) return EINVAL;
    const bool negative = radix == 10 && v < 0;
    uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    if (!negative && bits < 64) u &= (uint64_t(1) << bits) - 1;
    if (TextLength(u, negative, radix) >= size) return ERANGE;
    ToText(u, negative, buf, radix);
    return 0;
}

}  // namespace

// --- strings ---------------------------------------------------------------

size_t wcslen(const char16_t* s) { return std::char_traits<char16_t>::length(s); }

size_t wcsnlen(const char16_t* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

char16_t* wcscpy(char16_t* dst, const char16_t* src) {
    std::char_traits<char16_t>::move(dst, src, wcslen(src) + 1);
    return dst;
}

char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

char16_t* wcscat(char16_t* dst, const char16_t* src) {
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

char16_t* wcsncat(char16_t* dst, const char16_t* src, size_t n) {
    char16_t* p = dst + wcslen(dst);
    size_t i = 0;
    for (; i < n && src[i]; ++i) p[i] = src[i];
    p[i] = 0;
    return dst;
}

int wcscmp(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (!*a) return 0;
    }
}

int wcsncmp(const char16_t* a, const char16_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (!a[i]) return 0;
    }
    return 0;
}

int _wcsicmp(const char16_t* a, const char16_t* b) {
    if (!a || !b) {
        errno = EINVAL;
        return INT_MAX;
    }
    return plat::CompareNoCase(a, b);
}

int _wcsnicmp(const char16_t* a, const char16_t* b, size_t n) {
    if (!a || !b) {
        errno = EINVAL;
        return INT_MAX;
    }
    return plat::CompareNoCase(std::u16string_view(a, wcsnlen(a, n)), std::u16string_view(b, wcsnlen(b, n)));
}

// The terminating NUL is part of the string, so wcschr(s, 0) finds it.
const char16_t* wcschr(const char16_t* s, char16_t c) {
    for (;; ++s) {
        if (*s == c) return s;
        if (!*s) return nullptr;
    }
}
char16_t* wcschr(char16_t* s, char16_t c) { return const_cast<char16_t*>(wcschr(static_cast<const char16_t*>(s), c)); }

const char16_t* wcsrchr(const char16_t* s, char16_t c) {
    const char16_t* found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (!*s) return found;
    }
}
char16_t* wcsrchr(char16_t* s, char16_t c) {
    return const_cast<char16_t*>(wcsrchr(static_cast<const char16_t*>(s), c));
}

const char16_t* wcsstr(const char16_t* s, const char16_t* sub) {
    std::u16string_view hay(s), needle(sub);
    const size_t at = hay.find(needle);
    return at == std::u16string_view::npos ? nullptr : s + at;
}
char16_t* wcsstr(char16_t* s, const char16_t* sub) {
    return const_cast<char16_t*>(wcsstr(static_cast<const char16_t*>(s), sub));
}

size_t wcsspn(const char16_t* s, const char16_t* set) {
    size_t n = 0;
    while (s[n] && wcschr(set, s[n])) ++n;
    return n;
}

size_t wcscspn(const char16_t* s, const char16_t* set) {
    size_t n = 0;
    while (s[n] && !wcschr(set, s[n])) ++n;
    return n;
}

const char16_t* wcspbrk(const char16_t* s, const char16_t* set) {
    s += wcscspn(s, set);
    return *s ? s : nullptr;
}
char16_t* wcspbrk(char16_t* s, const char16_t* set) {
    return const_cast<char16_t*>(wcspbrk(static_cast<const char16_t*>(s), set));
}

char16_t* _wcslwr(char16_t* s) {
    for (char16_t* p = s; p && *p; ++p) *p = plat::ToLower(*p);
    return s;
}

char16_t* _wcsupr(char16_t* s) {
    for (char16_t* p = s; p && *p; ++p) *p = plat::ToUpper(*p);
    return s;
}

char16_t* wcstok_s(char16_t* s, const char16_t* delim, char16_t** context) {
    if (!context || !delim || (!s && !*context)) {
        errno = EINVAL;
        return nullptr;
    }
    char16_t* p = s ? s : *context;
    p += wcsspn(p, delim);
    if (!*p) {
        *context = p;
        return nullptr;
    }
    char16_t* token = p;
    p += wcscspn(p, delim);
    if (*p) *p++ = 0;
    *context = p;
    return token;
}

int wcscpy_s(char16_t* dst, size_t size, const char16_t* src) {
    if (!dst || size == 0) return EINVAL;
    if (!src) {
        *dst = 0;
        return EINVAL;
    }
    const size_t n = wcsnlen(src, size);
    if (n >= size) {
        *dst = 0;
        return ERANGE;
    }
    std::char_traits<char16_t>::move(dst, src, n + 1);
    return 0;
}

int wcscat_s(char16_t* dst, size_t size, const char16_t* src) {
    if (!dst || size == 0) return EINVAL;
    const size_t used = wcsnlen(dst, size);
    if (used == size || !src) {
        *dst = 0;
        return EINVAL;
    }
    const size_t n = wcsnlen(src, size - used);
    if (used + n >= size) {
        *dst = 0;
        return ERANGE;
    }
    std::char_traits<char16_t>::move(dst + used, src, n + 1);
    return 0;
}

// --- characters ------------------------------------------------------------

char16_t towupper(char16_t c) { return plat::ToUpper(c); }
char16_t towlower(char16_t c) { return plat::ToLower(c); }
int iswdigit(char16_t c) { return c >= u'0' && c <= u'9'; }
int iswxdigit(char16_t c) { return DigitValue(c) < 16; }
int iswalpha(char16_t c) { return !IsSurrogate(c) && iswalpha_l(c, Utf8Locale()); }
int iswalnum(char16_t c) { return iswdigit(c) || iswalpha(c); }
int iswupper(char16_t c) { return !IsSurrogate(c) && iswupper_l(c, Utf8Locale()); }
int iswlower(char16_t c) { return !IsSurrogate(c) && iswlower_l(c, Utf8Locale()); }
int iswpunct(char16_t c) { return !IsSurrogate(c) && iswpunct_l(c, Utf8Locale()); }
int iswspace(char16_t c) {
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || (c > 0x7F && !IsSurrogate(c) && iswspace_l(c, Utf8Locale()));
}

// --- numbers ---------------------------------------------------------------

LONG wcstol(const char16_t* s, char16_t** end, int base) { return SignedFrom<LONG>(s, end, base); }
ULONG wcstoul(const char16_t* s, char16_t** end, int base) { return UnsignedFrom<ULONG>(s, end, base); }
int64_t _wcstoi64(const char16_t* s, char16_t** end, int base) { return SignedFrom<int64_t>(s, end, base); }
uint64_t _wcstoui64(const char16_t* s, char16_t** end, int base) { return UnsignedFrom<uint64_t>(s, end, base); }

double wcstod(const char16_t* s, char16_t** end) {
    if (end) *end = const_cast<char16_t*>(s);
    if (!s) return 0;
    const char16_t* start = SkipSpace(s);
    double v = 0;
    const size_t n = ParseDouble(start, SIZE_MAX, v);
    if (n && end) *end = const_cast<char16_t*>(start + n);
    return n ? v : 0;
}

int _wtoi(const char16_t* s) { return wcstol(s, nullptr, 10); }
LONG _wtol(const char16_t* s) { return wcstol(s, nullptr, 10); }
int64_t _wtoi64(const char16_t* s) { return _wcstoi64(s, nullptr, 10); }
double _wtof(const char16_t* s) { return wcstod(s, nullptr); }

char16_t* _itow(int value, char16_t* buf, int radix) { return SignedToText(value, 32, buf, radix); }
char16_t* _ltow(LONG value, char16_t* buf, int radix) { return SignedToText(value, 32, buf, radix); }
char16_t* _ultow(ULONG value, char16_t* buf, int radix) {
    return SignedToText(static_cast<int64_t>(value), 64, buf, radix);
}
char16_t* _i64tow(int64_t value, char16_t* buf, int radix) { return SignedToText(value, 64, buf, radix); }
char16_t* _ui64tow(uint64_t value, char16_t* buf, int radix) {
    if (!buf || radix < 2 || radix > 36) return buf ? (*buf = 0, buf) : buf;
    return ToText(value, false, buf, radix);
}
int _itow_s(int value, char16_t* buf, size_t size, int radix) {
    return SignedToTextChecked(value, 32, buf, size, radix);
}
int _i64tow_s(int64_t value, char16_t* buf, size_t size, int radix) {
    return SignedToTextChecked(value, 64, buf, size, radix);
}

// --- swscanf ---------------------------------------------------------------

namespace plat {
namespace {

class Scanner {
public:
    Scanner(const char16_t* in, const ScanArg* args, size_t count)
        : m_start(in), m_in(in), m_args(args), m_count(count) {}

    int Run(const char16_t* f) {
        while (*f) {
            if (iswspace(*f)) {
                m_in = SkipSpace(m_in);
                ++f;
                continue;
            }
            if (*f != u'%') {
                if (*m_in != *f) return Result(!*m_in);
                ++m_in;
                ++f;
                continue;
            }
            ++f;
            if (*f == u'%') {
                m_in = SkipSpace(m_in);
                if (*m_in != u'%') return Result(!*m_in);
                ++m_in;
                ++f;
                continue;
            }
            bool suppress = false;
            if (*f == u'*') {
                suppress = true;
                ++f;
            }
            size_t width = 0;
            while (*f >= u'0' && *f <= u'9') {
                width = std::min<size_t>(width * 10 + (*f - u'0'), 1u << 30);
                ++f;
            }
            bool longFloat = false;
            if (*f == u'h') {
                ++f;
                if (*f == u'h') ++f;
            } else if (*f == u'l') {
                longFloat = true;
                ++f;
                if (*f == u'l') ++f;
            } else if (*f == u'L' || *f == u'w') {
                longFloat = *f == u'L';
                ++f;
            } else if (*f == u'I') {
                ++f;
                if ((f[0] == u'6' && f[1] == u'4') || (f[0] == u'3' && f[1] == u'2')) f += 2;
            }
            const char16_t conv = *f;
            if (!conv) return Result(false);  // a trailing '%' ends the scan
            ++f;
            if (conv == u'n') {
                if (!suppress && !Store(static_cast<int64_t>(m_in - m_start), 0)) return Result(false);
                continue;
            }
            const char16_t* set = nullptr;
            if (conv == u'[') {
                set = f;
                if (*f == u'^') ++f;
                if (*f == u']') ++f;
                while (*f && *f != u']') ++f;
                if (!*f) return Result(false);  // unterminated set
                ++f;
            }
            if (conv != u'c' && conv != u'[') m_in = SkipSpace(m_in);
            if (!*m_in) return Result(true);
            const size_t max = width ? width : SIZE_MAX;
            bool ok = false;
            switch (conv) {
            case u'd': ok = ScanInt(10, suppress, max); break;
            case u'i': ok = ScanInt(0, suppress, max); break;
            case u'u': ok = ScanInt(10, suppress, max); break;
            case u'o': ok = ScanInt(8, suppress, max); break;
            case u'x':
            case u'X': ok = ScanInt(16, suppress, max); break;
            case u'e':
            case u'E':
            case u'f':
            case u'g':
            case u'G': ok = ScanFloat(suppress, max, longFloat); break;
            case u's':
            case u'S': ok = ScanText(suppress, width, nullptr, false); break;
            case u'c':
            case u'C': ok = ScanText(suppress, width ? width : 1, nullptr, true); break;
            case u'[': ok = ScanText(suppress, width, set, false); break;
            default: ok = false; break;
            }
            if (!ok) return Result(false);
        }
        return m_assigned;
    }

private:
    // Input that ended before the first conversion is EOF; any other stop
    // returns what was stored so far.
    int Result(bool inputEnded) const { return inputEnded && m_assigned == 0 && !m_converted ? -1 : m_assigned; }

    const ScanArg* Next() { return m_index < m_count ? &m_args[m_index++] : nullptr; }

    bool Store(int64_t v, double d, bool isFloat = false) {
        const ScanArg* a = Next();
        if (!a) return false;
        switch (a->kind) {
        case ScanArg::I16:
            *static_cast<int16_t*>(a->p) = static_cast<int16_t>(isFloat ? static_cast<int64_t>(d) : v);
            break;
        case ScanArg::U16:
            *static_cast<uint16_t*>(a->p) = static_cast<uint16_t>(isFloat ? static_cast<int64_t>(d) : v);
            break;
        case ScanArg::I32:
            *static_cast<int32_t*>(a->p) = static_cast<int32_t>(isFloat ? static_cast<int64_t>(d) : v);
            break;
        case ScanArg::U32:
            *static_cast<uint32_t*>(a->p) = static_cast<uint32_t>(isFloat ? static_cast<int64_t>(d) : v);
            break;
        case ScanArg::I64: *static_cast<int64_t*>(a->p) = isFloat ? static_cast<int64_t>(d) : v; break;
        case ScanArg::U64:
            *static_cast<uint64_t*>(a->p) = static_cast<uint64_t>(isFloat ? static_cast<int64_t>(d) : v);
            break;
        case ScanArg::F32: *static_cast<float*>(a->p) = static_cast<float>(isFloat ? d : static_cast<double>(v)); break;
        case ScanArg::F64: *static_cast<double*>(a->p) = isFloat ? d : static_cast<double>(v); break;
        default: return false;  // a number for a text target
        }
        return true;
    }

    bool ScanInt(int base, bool suppress, size_t max) {
        IntText t;
        if (!ParseInteger(m_in, max, base, t)) return false;
        m_in = t.end;
        m_converted = true;
        if (suppress) return true;
        const uint64_t v = t.negative ? 0 - t.magnitude : t.magnitude;
        if (!Store(static_cast<int64_t>(v), 0)) return false;
        ++m_assigned;
        return true;
    }

    // %f without 'l' reads a single-precision number, even into a double.
    bool ScanFloat(bool suppress, size_t max, bool longFloat) {
        double d = 0;
        const size_t n = ParseDouble(m_in, max, d);
        if (!n) return false;
        m_in += n;
        m_converted = true;
        if (suppress) return true;
        if (!longFloat) d = static_cast<float>(d);
        if (!Store(0, d, true)) return false;
        ++m_assigned;
        return true;
    }

    static bool InSet(const char16_t* set, char16_t c) {
        bool negate = false;
        if (*set == u'^') {
            negate = true;
            ++set;
        }
        bool found = false;
        for (const char16_t* p = set; *p && (p == set || *p != u']'); ++p) {
            if (p[1] == u'-' && p[2] && p[2] != u']') {
                if (c >= p[0] && c <= p[2]) found = true;
                p += 2;
            } else if (*p == c) {
                found = true;
            }
        }
        return found != negate;
    }

    // %s (up to white space), %c (exactly width characters, no terminator)
    // and %[ (characters of the set).
    bool ScanText(bool suppress, size_t width, const char16_t* set, bool exact) {
        const size_t max = width ? width : SIZE_MAX;
        size_t n = 0;
        while (n < max && m_in[n]) {
            if (exact) {
                ++n;
                continue;
            }
            if (set ? !InSet(set, m_in[n]) : iswspace(m_in[n])) break;
            ++n;
        }
        if (n == 0 || (exact && n < width)) return false;
        const std::u16string_view text(m_in, n);
        m_in += n;
        m_converted = true;
        if (suppress) return true;
        const ScanArg* a = Next();
        if (!a) return false;
        const size_t room = exact ? n : n + 1;
        switch (a->kind) {
        case ScanArg::WideString: *static_cast<std::u16string*>(a->p) = std::u16string(text); break;
        case ScanArg::WideBuf: {
            // An unknown buffer size is only trusted with a width in the format.
            if ((a->size == 0 && width == 0) || (a->size && room > a->size)) return false;
            char16_t* dst = static_cast<char16_t*>(a->p);
            std::copy(text.begin(), text.end(), dst);
            if (!exact) dst[n] = 0;
            break;
        }
        case ScanArg::NarrowBuf: {
            const std::string utf8 = ToUtf8(text);
            const size_t bytes = exact ? utf8.size() : utf8.size() + 1;
            if ((a->size == 0 && width == 0) || (a->size && bytes > a->size) || (!a->size && utf8.size() > width))
                return false;
            std::memcpy(a->p, utf8.c_str(), bytes);
            break;
        }
        default: return false;  // text for a numeric target
        }
        ++m_assigned;
        return true;
    }

    const char16_t* m_start;
    const char16_t* m_in;
    const ScanArg* m_args;
    size_t m_count;
    size_t m_index = 0;
    int m_assigned = 0;
    bool m_converted = false;
};

}  // namespace

int ScanFormat(const char16_t* input, const char16_t* format, const ScanArg* args, size_t count) {
    if (!input || !format) {
        errno = EINVAL;
        return -1;
    }
    return Scanner(input, args, count).Run(format);
}

}  // namespace plat
