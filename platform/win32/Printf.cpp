// The printf engine behind CString::Format, _snwprintf and the narrow
// sprintf stand-ins: one template over the character type of the format and
// the output, with the older C runtime's rules for sizes, string widths and
// floating point text.
#include "platform/platform.h"

#include "platform/win32/Printf.h"
#include "platform/win32/Unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace plat {
namespace {

// A width or precision above this is taken as a malformed directive rather
// than a request for megabytes of padding.
constexpr int kMaxField = 65536;

// The older runtime never produces more than 17 significant digits: beyond
// them it pads with zeros, and all rounding is done on that digit string.
constexpr size_t kMaxDigits = 17;

enum class Size { Default, Char, Short, Long32, Long64, Ptr, Wide, LongDouble };

struct Conversion {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    int prec = -1;
    Size size = Size::Default;
    bool wideName = false;  // 'l' or 'w' named the string/char width
    bool narrowName = false;  // 'h' named it
};

// A decimal digit string: value = 0.d1d2d3... * 10^(exp+1), i.e. exp is the
// power of ten of the first digit. Infinities and NaNs carry the runtime's
// pseudo digits ("1#INF") so that they round and pad like numbers, which is
// how that runtime arrives at texts like "1.#J" for %.2f.
//
// The digits live inline: a log line formats several numbers, and a heap
// string per number was a good part of its cost.
class DigitString {
public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    char& operator[](size_t i) { return m_digits[i]; }
    char operator[](size_t i) const { return m_digits[i]; }
    char back() const { return m_digits[m_size - 1]; }
    void pop_back() { --m_size; }
    void clear() { m_size = 0; }
    // Only ever shrinks: rounding drops digits, a carry replaces them.
    void resize(size_t n) { m_size = std::min(n, m_size); }
    void assign(const char* s, size_t n) {
        m_size = std::min(n, sizeof m_digits);
        std::memcpy(m_digits, s, m_size);
    }
    void push_back(char c) {
        if (m_size < sizeof m_digits) m_digits[m_size++] = c;
    }
    void push_front(char c) {
        if (m_size == sizeof m_digits) --m_size;
        std::memmove(m_digits + 1, m_digits, m_size++);
        m_digits[0] = c;
    }

private:
    // 17 significant digits and the one after them decide every rounding.
    char m_digits[24];
    size_t m_size = 0;
};

struct Decimal {
    bool negative = false;
    DigitString digits;  // empty means zero
    int exp = 0;
};

const FormatArg* NextArg(const FormatArg* args, size_t count, size_t& index) {
    if (index < count) return &args[index++];
    ++index;
    return nullptr;
}

// The raw 64 bits of an argument as an integer directive reads them: strings
// and pointers give their address, a double its bit pattern (as a mismatched
// vararg would), a missing argument 0.
uint64_t RawBits(const FormatArg* a) {
    if (!a) return 0;
    switch (a->kind) {
    case FormatArg::Int: return static_cast<uint64_t>(a->i);
    case FormatArg::UInt: return a->u;
    case FormatArg::Double: {
        uint64_t u;
        std::memcpy(&u, &a->d, sizeof u);
        return u;
    }
    case FormatArg::WideStr: return reinterpret_cast<uintptr_t>(a->ws);
    case FormatArg::NarrowStr: return reinterpret_cast<uintptr_t>(a->ns);
    case FormatArg::Pointer: return reinterpret_cast<uintptr_t>(a->p);
    }
    return 0;
}

double DoubleOf(const FormatArg* a) {
    if (a && a->kind == FormatArg::Double) return a->d;
    uint64_t u = RawBits(a);
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

int IntBits(Size s) {
    switch (s) {
    case Size::Char: return 8;
    case Size::Short: return 16;
    case Size::Long64: return 64;
    case Size::Ptr: return static_cast<int>(sizeof(void*) * 8);
    default: return 32;
    }
}

// Rounds d to keep digits counted from its first digit (keep may be <= 0),
// half away from zero on the digit string. Pseudo digits step by character
// code, as the runtime does.
void RoundDigits(Decimal& d, int keep) {
    if (keep >= static_cast<int>(d.digits.size())) return;
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (!up) return;
    int i = keep - 1;
    for (; i >= 0; --i) {
        if (d.digits[i] == '9') {
            d.digits[i] = '0';
        } else {
            ++d.digits[i];
            break;
        }
    }
    if (i < 0) {
        d.digits.push_front('1');
        ++d.exp;
        d.digits.resize(std::max(keep, 1));
    }
}

void StripTrailingZeros(Decimal& d) {
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

// The leading decimal digits of a finite non-zero |v|, exactly: a double
// m*2^e with e < 0 has exactly -e fractional digits, so %.*f with that count
// is exact. The digits past the 18th never change a rounding to 17.
Decimal ExactDecimal(double a) {
    int e2 = 0;
    double frac = std::frexp(a, &e2);
    uint64_t m = static_cast<uint64_t>(std::ldexp(frac, 53));
    e2 -= 53;
    while (m && !(m & 1)) {
        m >>= 1;
        ++e2;
    }
    int fracDigits = e2 < 0 ? -e2 : 0;
    // At most 309 integer digits, or 1074 fractional ones below 1.
    char buf[1500];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", std::min(fracDigits, 1100), a);
    if (n <= 0 || n >= static_cast<int>(sizeof buf)) return Decimal{};
    const char* end = buf + n;
    const char* point = std::find(static_cast<const char*>(buf), end, '.');
    Decimal d;
    d.exp = static_cast<int>(point - buf) - 1;
    const char* p = buf;
    for (; p < end && (*p == '0' || *p == '.'); ++p) {
        if (*p == '0') --d.exp;
    }
    for (; p < end && d.digits.size() <= kMaxDigits; ++p) {
        if (*p != '.') d.digits.push_back(*p);
    }
    StripTrailingZeros(d);
    return d;
}

// The 17-digit decimal string of v that the runtime's conversion produces.
Decimal ToDecimal(double v) {
    Decimal d;
    d.negative = std::signbit(v);
    if (std::isinf(v)) {
        d.digits.assign("1#INF", 5);
        return d;
    }
    if (std::isnan(v)) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        const uint64_t quiet = uint64_t(1) << 51;
        const uint64_t payload = (quiet - 1);
        if (!(u & quiet))
            d.digits.assign("1#SNAN", 6);
        else if (d.negative && !(u & payload))
            d.digits.assign("1#IND", 5);
        else
            d.digits.assign("1#QNAN", 6);
        return d;
    }
    double a = std::fabs(v);
    if (a == 0) return d;
    // 18 correctly rounded digits decide the 17th unless the 18th is a 5,
    // where only the exact expansion tells a true tie from a rounded one.
    char buf[40];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 17);
    // "d.ddddddddddddddddde+xx"
    const char* e = std::find(buf, r.ptr, 'e');
    char digits[kMaxDigits + 1];
    size_t count = 0;
    for (const char* p = buf; p < e && count < sizeof digits; ++p) {
        if (*p != '.') digits[count++] = *p;
    }
    int exp = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exp);
    if (count > kMaxDigits && digits[kMaxDigits] == '5') {
        Decimal exact = ExactDecimal(a);
        exact.negative = d.negative;
        RoundDigits(exact, kMaxDigits);
        StripTrailingZeros(exact);
        return exact;
    }
    d.digits.assign(digits, count);
    d.exp = exp;
    RoundDigits(d, kMaxDigits);
    StripTrailingZeros(d);
    return d;
}

char DigitAt(const Decimal& d, int index) {
    return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index] : '0';
}

// Digit string (first digit at power d.exp) printed as fixed point.
void AppendFixed(std::string& s, const Decimal& d, int prec, bool alt) {
    if (d.digits.empty() || d.exp < 0) {
        s.push_back('0');
    } else {
        for (int i = 0; i <= d.exp; ++i) s.push_back(DigitAt(d, i));
    }
    if (prec > 0 || alt) s.push_back('.');
    const int first = d.digits.empty() ? 0 : d.exp + 1;
    for (int i = 0; i < prec; ++i) s.push_back(d.digits.empty() ? '0' : DigitAt(d, first + i));
}

void AppendExponent(std::string& s, int exp, char letter) {
    s.push_back(letter);
    s.push_back(exp < 0 ? '-' : '+');
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", exp < 0 ? -exp : exp);
    s += buf;
}

void AppendScientific(std::string& s, const Decimal& d, int prec, bool alt, char letter) {
    s.push_back(DigitAt(d, 0));
    if (prec > 0 || alt) s.push_back('.');
    for (int i = 1; i <= prec; ++i) s.push_back(DigitAt(d, i));
    AppendExponent(s, d.digits.empty() ? 0 : d.exp, letter);
}

void StripFraction(std::string& s) {
    size_t point = s.find('.');
    if (point == std::string::npos) return;
    size_t end = s.size();
    while (end > point + 1 && s[end - 1] == '0') --end;
    if (end == point + 1) end = point;
    s.resize(end);
}

// Hexadecimal floating point: the runtime prints 13 hex digits by default.
void AppendHexFloat(std::string& s, double v, int prec, bool alt, bool upper) {
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    int biased = static_cast<int>((u >> 52) & 0x7FF);
    uint64_t mant = u & ((uint64_t(1) << 52) - 1);
    int lead = biased ? 1 : 0;
    int exp = biased ? biased - 1023 : (mant ? -1022 : 0);
    if (prec < 0) prec = 13;
    if (prec < 13) {
        int drop = (13 - prec) * 4;
        uint64_t half = uint64_t(1) << (drop - 1);
        uint64_t rest = mant & ((uint64_t(1) << drop) - 1);
        mant >>= drop;
        if (rest >= half) {
            ++mant;
            if (mant >> (prec * 4)) {
                mant = 0;
                ++lead;
            }
        }
    }
    s += upper ? "0X" : "0x";
    s.push_back(static_cast<char>('0' + lead));
    if (prec > 0 || alt) s.push_back('.');
    for (int i = 0; i < prec; ++i) {
        int shift = (std::min(prec, 13) - 1 - i) * 4;
        s.push_back(i < 13 && shift >= 0 ? hex[(mant >> shift) & 0xF] : '0');
    }
    s.push_back(upper ? 'P' : 'p');
    s.push_back(exp < 0 ? '-' : '+');
    s += std::to_string(exp < 0 ? -exp : exp);
}

// Text of a floating point directive without sign and padding.
std::string FloatBody(char conv, const Conversion& dir, double v, bool& negative) {
    std::string s;
    const bool upper = conv == 'E' || conv == 'G' || conv == 'A';
    if ((conv == 'a' || conv == 'A') && std::isfinite(v)) {
        negative = std::signbit(v);
        AppendHexFloat(s, std::fabs(v), dir.prec, dir.alt, upper);
        return s;
    }
    Decimal d = ToDecimal(v);
    negative = d.negative;
    const int prec = dir.prec < 0 ? 6 : dir.prec;
    switch (conv) {
    case 'f':
        if (!d.digits.empty()) RoundDigits(d, d.exp + 1 + prec);
        AppendFixed(s, d, prec, dir.alt);
        break;
    case 'e':
    case 'E':
    case 'a':
    case 'A':
        RoundDigits(d, prec + 1);
        AppendScientific(s, d, prec, dir.alt, upper ? 'E' : 'e');
        break;
    default: {  // g G
        const int p = prec == 0 ? 1 : prec;
        RoundDigits(d, p);
        const int x = d.digits.empty() ? 0 : d.exp;
        if (x < -4 || x >= p) {
            AppendScientific(s, d, p - 1, dir.alt, upper ? 'E' : 'e');
            if (!dir.alt) {
                size_t e = s.find(upper ? 'E' : 'e');
                std::string mant = s.substr(0, e);
                StripFraction(mant);
                s = mant + s.substr(e);
            }
        } else {
            AppendFixed(s, d, p - 1 - x, dir.alt);
            if (!dir.alt) StripFraction(s);
        }
        break;
    }
    }
    return s;
}

// Digits of v in base, written backwards from end; returns their first.
char* IntegerDigits(uint64_t v, int base, bool upper, char* end) {
    char* p = end;
    if (base == 10) {
        // A constant divisor: the compiler multiplies instead of dividing.
        while (v) {
            *--p = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        return p;
    }
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const unsigned shift = base == 16 ? 4 : 3;
    while (v) {
        *--p = hex[v & (base - 1)];
        v >>= shift;
    }
    return p;
}

template <class Ch>
class Engine {
public:
    using Str = std::basic_string<Ch>;

    Engine(Str& out, const FormatArg* args, size_t count) : m_out(out), m_args(args), m_count(count) {}

    void Run(const Ch* f) {
        m_out.clear();
        if (!f) return;
        while (*f) {
            if (*f != Ch('%')) {
                const Ch* start = f;
                while (*f && *f != Ch('%')) ++f;
                m_out.append(start, f);
                continue;
            }
            const Ch* start = f;
            f = Directive(f + 1);
            if (!f) {
                // Malformed directive: shown as written, so the fault is visible.
                const Ch* end = start + 1;
                while (*end && *end != Ch('%')) ++end;
                m_out.append(start, end);
                f = end;
            }
        }
    }

private:
    // Parses and formats one directive after '%'; returns the position after
    // it, or nullptr if it is malformed (no argument is consumed then).
    const Ch* Directive(const Ch* f) {
        Conversion dir;
        size_t argIndex = m_index;
        for (;; ++f) {
            if (*f == Ch('-'))
                dir.left = true;
            else if (*f == Ch('+'))
                dir.plus = true;
            else if (*f == Ch(' '))
                dir.space = true;
            else if (*f == Ch('#'))
                dir.alt = true;
            else if (*f == Ch('0'))
                dir.zero = true;
            else
                break;
        }
        if (*f == Ch('*')) {
            int64_t w = static_cast<int32_t>(RawBits(NextArg(m_args, m_count, m_index)));
            if (w < 0) {
                dir.left = true;
                w = -w;
            }
            if (w > kMaxField) return Fail(argIndex);
            dir.width = static_cast<int>(w);
            ++f;
        } else if (!ParseNumber(f, dir.width)) {
            return Fail(argIndex);
        }
        if (*f == Ch('.')) {
            ++f;
            if (*f == Ch('*')) {
                int64_t p = static_cast<int32_t>(RawBits(NextArg(m_args, m_count, m_index)));
                if (p > kMaxField) return Fail(argIndex);
                dir.prec = p < 0 ? -1 : static_cast<int>(p);
                ++f;
            } else {
                dir.prec = 0;
                if (!ParseNumber(f, dir.prec)) return Fail(argIndex);
            }
        }
        switch (*f) {
        case Ch('h'):
            dir.size = Size::Short;
            dir.narrowName = true;
            if (*++f == Ch('h')) {
                dir.size = Size::Char;
                ++f;
            }
            break;
        case Ch('l'):
            dir.size = Size::Long32;
            dir.wideName = true;
            if (*++f == Ch('l')) {
                dir.size = Size::Long64;
                dir.wideName = false;
                ++f;
            }
            break;
        case Ch('w'):
            dir.wideName = true;
            ++f;
            break;
        case Ch('L'):
            dir.size = Size::LongDouble;
            ++f;
            break;
        case Ch('I'):
            if (f[1] == Ch('6') && f[2] == Ch('4')) {
                dir.size = Size::Long64;
                f += 3;
            } else if (f[1] == Ch('3') && f[2] == Ch('2')) {
                dir.size = Size::Long32;
                f += 3;
            } else {
                dir.size = Size::Ptr;
                ++f;
            }
            break;
        default: break;
        }
        const Ch conv = *f;
        if (!conv) return Fail(argIndex);
        switch (conv) {
        case Ch('%'): m_out.push_back(Ch('%')); break;
        case Ch('d'):
        case Ch('i'):
        case Ch('u'):
        case Ch('o'):
        case Ch('x'):
        case Ch('X'): Integer(dir, static_cast<char>(conv), RawBits(Next())); break;
        case Ch('p'): {
            Conversion p = dir;
            p.size = Size::Ptr;
            p.alt = p.plus = p.space = false;
            if (p.prec < 0) p.prec = static_cast<int>(sizeof(void*) * 2);
            Integer(p, 'X', RawBits(Next()));
            break;
        }
        case Ch('c'):
        case Ch('C'): Char(dir, IsWide(conv == Ch('c'), dir), RawBits(Next())); break;
        case Ch('s'):
        case Ch('S'): String(dir, IsWide(conv == Ch('s'), dir), Next()); break;
        case Ch('e'):
        case Ch('E'):
        case Ch('f'):
        case Ch('g'):
        case Ch('G'):
        case Ch('a'):
        case Ch('A'): {
            bool negative = false;
            const std::string body = FloatBody(static_cast<char>(conv), dir, DoubleOf(Next()), negative);
            const char* sign = negative ? "-" : dir.plus ? "+" : dir.space ? " " : "";
            Pad(dir, sign, body, dir.zero);
            break;
        }
        case Ch('n'): Next(); break;  // never written: a classic way to corrupt memory
        default: return Fail(argIndex);
        }
        return f + 1;
    }

    const Ch* Fail(size_t argIndex) {
        m_index = argIndex;
        return nullptr;
    }

    bool ParseNumber(const Ch*& f, int& value) {
        int64_t v = value;
        bool any = false;
        while (*f >= Ch('0') && *f <= Ch('9')) {
            v = v * 10 + (*f - Ch('0'));
            if (v > kMaxField) return false;
            any = true;
            ++f;
        }
        if (any) value = static_cast<int>(v);
        return true;
    }

    const FormatArg* Next() { return NextArg(m_args, m_count, m_index); }

    // Whether a %s/%c names wide text: the lower-case letter is the format's
    // own width, the upper-case one the other; h/l/w override both.
    static bool IsWide(bool ownLetter, const Conversion& dir) {
        if (dir.narrowName) return false;
        if (dir.wideName) return true;
        constexpr bool formatIsWide = sizeof(Ch) == 2;
        return ownLetter ? formatIsWide : !formatIsWide;
    }

    void Integer(const Conversion& dir, char conv, uint64_t raw) {
        const int bits = IntBits(dir.size);
        const bool isSigned = conv == 'd' || conv == 'i';
        bool negative = false;
        uint64_t mag;
        if (bits < 64) raw &= (uint64_t(1) << bits) - 1;
        if (isSigned) {
            int64_t sv = static_cast<int64_t>(raw);
            if (bits < 64 && (raw >> (bits - 1)) & 1) sv = static_cast<int64_t>(raw | ~((uint64_t(1) << bits) - 1));
            negative = sv < 0;
            mag = negative ? 0 - static_cast<uint64_t>(sv) : static_cast<uint64_t>(sv);
        } else {
            mag = raw;
        }
        const int base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
        char buf[24];
        char* const end = buf + sizeof buf;
        char* first = IntegerDigits(mag, base, conv == 'X', end);
        const size_t count = static_cast<size_t>(end - first);
        const size_t prec = dir.prec < 0 ? 1 : static_cast<size_t>(dir.prec);
        // Precision zeros may run to the field limit: they go out as padding.
        const size_t precZeros = count < prec ? prec - count : 0;
        const char* prefix = "";
        if (isSigned) prefix = negative ? "-" : dir.plus ? "+" : dir.space ? " " : "";
        const bool octalZero = dir.alt && base == 8 && precZeros == 0 && (count == 0 || *first != '0');
        if (octalZero) *--first = '0';
        if (dir.alt && base == 16 && mag) prefix = conv == 'X' ? "0X" : "0x";
        // The old runtime keeps the 0 flag beside a precision: "%08.3d" pads
        // with zeros to the width, where C99 would pad with blanks.
        Pad(dir, prefix, std::string_view(first, static_cast<size_t>(end - first)), dir.zero, precZeros);
    }

    void AppendNarrow(std::string_view s) {
        if constexpr (sizeof(Ch) == 1) {
            m_out.append(s);
        } else {
            const size_t at = m_out.size();
            m_out.resize(at + s.size());
            Ch* p = &m_out[at];
            for (char c : s) *p++ = static_cast<Ch>(static_cast<unsigned char>(c));
        }
    }

    void Pad(const Conversion& dir, std::string_view prefix, std::string_view body, bool zeros, size_t bodyZeros = 0) {
        const size_t len = prefix.size() + bodyZeros + body.size();
        const size_t width = static_cast<size_t>(dir.width);
        const size_t fill = width > len ? width - len : 0;
        if (!dir.left && !zeros) m_out.append(fill, Ch(' '));
        AppendNarrow(prefix);
        if (!dir.left && zeros) m_out.append(fill, Ch('0'));
        m_out.append(bodyZeros, Ch('0'));
        AppendNarrow(body);
        if (dir.left) m_out.append(fill, Ch(' '));
    }

    void PadText(const Conversion& dir, const Ch* text, size_t len) {
        const size_t width = static_cast<size_t>(dir.width);
        const size_t fill = width > len ? width - len : 0;
        const Ch padChar = dir.zero && !dir.left ? Ch('0') : Ch(' ');
        if (!dir.left) m_out.append(fill, padChar);
        m_out.append(text, len);
        if (dir.left) m_out.append(fill, Ch(' '));
    }
    void PadText(const Conversion& dir, const Str& text) { PadText(dir, text.data(), text.size()); }

    // A narrow character is ISO-8859-1, as the platform's ANSI page shows it.
    void Char(const Conversion& dir, bool wide, uint64_t raw) {
        const char16_t c = wide ? static_cast<char16_t>(raw & 0xFFFF) : static_cast<char16_t>(raw & 0xFF);
        Str text;
        if constexpr (sizeof(Ch) == 2) {
            text.push_back(c);
        } else {
            text = ToUtf8(std::u16string_view(&c, 1));
        }
        PadText(dir, text);
    }

    // Strings are read by the type they were passed as; only an untyped
    // pointer is read as the width the directive names.
    void String(const Conversion& dir, bool wide, const FormatArg* a) {
        const char16_t* ws = nullptr;
        const char* ns = nullptr;
        if (a && a->kind == FormatArg::WideStr)
            ws = a->ws;
        else if (a && a->kind == FormatArg::NarrowStr)
            ns = a->ns;
        else if (a && a->kind == FormatArg::Pointer && a->p) {
            if (wide)
                ws = static_cast<const char16_t*>(a->p);
            else
                ns = static_cast<const char*>(a->p);
        }
        if (!ws && !ns) ns = "(null)";
        const size_t limit = dir.prec < 0 ? SIZE_MAX : static_cast<size_t>(dir.prec);
        Str text;
        if constexpr (sizeof(Ch) == 2) {
            if (ws) {
                size_t n = 0;
                while (n < limit && ws[n]) ++n;
                PadText(dir, ws, n);
                return;
            } else {
                text = FromUtf8(std::string_view(ns, Utf8Span(ns, limit, true)));
            }
        } else {
            if (ns) {
                text.assign(ns, Utf8Span(ns, limit, false));
            } else {
                // Output bytes are counted against the precision; a character
                // is never cut in half.
                size_t n = 0, bytes = 0;
                while (ws[n]) {
                    char16_t c = ws[n];
                    size_t units = 1, len = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
                    if (c >= 0xD800 && c <= 0xDBFF && ws[n + 1] >= 0xDC00 && ws[n + 1] <= 0xDFFF) {
                        units = 2;
                        len = 4;
                    }
                    if (bytes + len > limit) break;
                    bytes += len;
                    n += units;
                }
                text = ToUtf8(std::u16string_view(ws, n));
            }
        }
        PadText(dir, text);
    }

    // Length in bytes of the UTF-8 prefix of s that gives at most limit output
    // units (UTF-16 units if toWide, else bytes), never reading past the NUL.
    static size_t Utf8Span(const char* s, size_t limit, bool toWide) {
        size_t pos = 0, units = 0;
        while (s[pos]) {
            const unsigned char lead = static_cast<unsigned char>(s[pos]);
            size_t len = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            size_t avail = 1;
            while (avail < len && s[pos + avail]) ++avail;
            len = avail;
            const size_t u = toWide ? (len == 4 ? 2 : 1) : len;
            if (units + u > limit) break;
            units += u;
            pos += len;
        }
        return pos;
    }

    Str& m_out;
    const FormatArg* m_args;
    size_t m_count;
    size_t m_index = 0;
};

template <class Ch>
int SnPrintfImpl(Ch* buf, size_t count, const Ch* format, const FormatArg* args, size_t n) {
    std::basic_string<Ch> out;
    Engine<Ch>(out, args, n).Run(format);
    if (!buf) return count == 0 ? static_cast<int>(out.size()) : -1;
    if (out.size() > count) {
        std::copy_n(out.data(), count, buf);
        return -1;
    }
    std::copy(out.begin(), out.end(), buf);
    if (out.size() < count) buf[out.size()] = Ch(0);
    return static_cast<int>(out.size());
}

}  // namespace

namespace {

// Whether the format or a text argument lies in out's own buffer, which the
// formatting overwrites: s.Format(u"%s!", s) must still read the old text.
template <class Ch>
bool ReadsFrom(const std::basic_string<Ch>& out, const void* format, const FormatArg* args, size_t count) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(out.data());
    const uintptr_t last = first + (out.capacity() + 1) * sizeof(Ch);
    auto inside = [&](const void* p) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        return at >= first && at < last;
    };
    if (inside(format)) return true;
    for (size_t i = 0; i < count; ++i) {
        const FormatArg& a = args[i];
        if ((a.kind == FormatArg::WideStr || a.kind == FormatArg::NarrowStr || a.kind == FormatArg::Pointer) &&
            inside(a.p))
            return true;
    }
    return false;
}

template <class Ch>
size_t FormatInto(std::basic_string<Ch>& out, const Ch* format, const FormatArg* args, size_t count) {
    if (ReadsFrom(out, format, args, count)) {
        std::basic_string<Ch> text;
        Engine<Ch>(text, args, count).Run(format);
        out.swap(text);
    } else {
        // Formatting in place keeps the buffer of the last text.
        Engine<Ch>(out, args, count).Run(format);
    }
    return out.size();
}

}  // namespace

size_t FormatPrintf(std::u16string& out, const char16_t* format, const FormatArg* args, size_t count) {
    return FormatInto(out, format, args, count);
}

void AppendFixed(std::u16string& out, double value, unsigned width, unsigned decimals) {
    Conversion dir;
    dir.zero = true;
    dir.width = static_cast<int>(width);
    dir.prec = static_cast<int>(decimals);
    bool negative = false;
    const std::string body = FloatBody('f', dir, value, negative);
    const size_t length = (negative ? 1 : 0) + body.size();
    if (negative) out += u'-';
    if (width > length) out.append(width - length, u'0');
    for (char c : body) out += static_cast<char16_t>(static_cast<unsigned char>(c));
}

size_t FormatPrintf(std::string& out, const char* format, const FormatArg* args, size_t count) {
    return FormatInto(out, format, args, count);
}

int SnPrintfV(char16_t* buf, size_t count, const char16_t* format, const FormatArg* args, size_t n) {
    return SnPrintfImpl(buf, count, format, args, n);
}

int SnPrintfV(char* buf, size_t count, const char* format, const FormatArg* args, size_t n) {
    return SnPrintfImpl(buf, count, format, args, n);
}

}  // namespace plat
