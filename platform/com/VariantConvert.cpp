// The OLE Automation conversions between VARIANT types: numbers exact where
// the types are (CY, DECIMAL), integers rounded half to even, text parsed
// and written with the separators of the locale, dates through the locale's
// date and time formats (read from text in DateText.cpp).
#include "platform/platform.h"

#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/win32/Locale.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Converts a VARIANT by reducing the source to a Num (a wide integer, a double or an exact
// decimal) and then writing that number into the target type with its range check. ChangeType is
// the hub: NumOf reads numeric sources, ParseNumber reads text, NumToVariant stores the result,
// and ScalarToText covers the way to a string. References and objects are first resolved to a
// value and sent through ChangeType again. The exported functions resolve the locale, let the work
// run in a local VARIANT and hand the result over only on success. The one shared state is a
// per-thread cache of locale separators.
typedef __int128 i128;
typedef unsigned __int128 u128;

// The largest DECIMAL mantissa, 79228162514264337593543950335.
constexpr u128 kMax96 = (u128(1) << 96) - 1;

// n may be at most 38, since 10^39 no longer fits in 128 bits; the callers keep to that. Zero or
// less gives 1.
u128 Pow10(int n) {
    u128 r = 1;
    while (n-- > 0) r *= 10;
    return r;
}

// value = (neg ? -1 : 1) * mant / 10^scale
struct Exact {
    // May be set on a zero mantissa, as "-0" parses; ExactToText and ExactToDecimal drop the sign
    // there.
    bool neg = false;
    u128 mant = 0;
    int scale = 0;
};

// The number a source value stands for.
struct Num {
    // Tells which one of i, d and x holds the value; the other two stay at their defaults.
    enum Kind { kInt, kDouble, kExact } kind = kInt;
    i128 i = 0;
    double d = 0;
    Exact x;
    // For the reinterpretation between integer types of one width.
    int intBits = 0;  // 0 = not an integer type
    // Has meaning only when intBits is set.
    bool isSigned = true;
    // Set for VT_BOOL, which leaves intBits at 0 and may be reinterpreted at any integer width.
    bool isBool = false;
    // &H and &O text: the digits' bits, which fill the width of the integer
    // type they go to ("&HFFFF" is -1 as VT_I2, 65535 as VT_I4).
    bool isHex = false;
    // The digits as written, while i holds the same bits wrapped to a signed 16, 32 or 64-bit
    // value.
    uint64_t hexBits = 0;
};

// Rounds mant / 10^drop half to even.
u128 DivRoundEven(u128 mant, int drop) {
    if (drop <= 0) return mant;
    // A mantissa is below 2^128, about 3.4 * 10^38, which is less than half of 10^39, so the
    // rounded result is zero. This also keeps Pow10 in range.
    if (drop > 38) return 0;
    const u128 p = Pow10(drop);
    u128 q = mant / p;
    const u128 rem = mant % p;
    // The remainder is below 10^38, so doubling it cannot overflow. With drop 1, 25 gives q 2 and
    // a tie and stays 2, while 35 gives q 3 and a tie and becomes 4.
    const u128 twice = rem * 2;
    if (twice > p || (twice == p && (q & 1))) ++q;
    return q;
}

// The standard formatting functions have no 128-bit form. Digits come out lowest first, hence the
// insertion at the front.
std::string U128ToString(u128 v) {
    if (v == 0) return "0";
    std::string s;
    while (v) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return s;
}

std::string ExactToText(const Exact& x, bool trimZeros) {
    std::string digits = U128ToString(x.mant);
    if (x.scale > 0) {
        // Pads so that one digit stands before the point: mantissa 5 with scale 3 becomes "0005"
        // and then "0.005".
        if (static_cast<int>(digits.size()) <= x.scale)
            digits.insert(0, static_cast<size_t>(x.scale - digits.size() + 1), '0');
        digits.insert(digits.size() - x.scale, 1, '.');
        // Trimming runs only when there is a fraction, so the zeros of "100" are kept. "15.00"
        // loses its zeros and then the point.
        if (trimZeros) {
            while (digits.back() == '0') digits.pop_back();
            if (digits.back() == '.') digits.pop_back();
        }
    }
    if (x.neg && x.mant != 0) digits.insert(0, 1, '-');
    return digits;
}

// Going through text leaves a single rounding, in strtod. Converting the mantissa and dividing by
// a power of ten would round twice.
double ExactToDouble(const Exact& x) { return std::strtod(ExactToText(x, false).c_str(), nullptr); }

// Digits and a power of ten, as text parsing produces them.
struct DigitText {
    // As an example, "-0.050" is held as neg, digits "50" and exp10 -3.
    bool neg = false;
    std::string digits;  // no leading zeros; may be empty for zero
    int exp10 = 0;  // value = digits * 10^exp10
};

// Exact when it fits in 128 bits with a scale of at most 38.
bool DigitTextToExact(const DigitText& t, Exact& out) {
    std::string digits = t.digits;
    int exp10 = t.exp10;
    // Fraction zeros carry no value but would use up the 38 digits: "1.50" goes from 150 * 10^-2
    // to 15 * 10^-1. Zeros of a whole number stay, as exp10 is then not negative.
    while (!digits.empty() && digits.back() == '0' && exp10 < 0) {
        digits.pop_back();
        ++exp10;
    }
    // Zero is exact whatever its exponent, so it must be settled before the limits below.
    if (digits.empty()) {
        out = Exact{t.neg, 0, 0};
        return true;
    }
    if (exp10 > 0) {
        // Any 38-digit number fits in 128 bits. "12e3" passes and is written out as 12000 with
        // scale 0.
        if (digits.size() + exp10 > 38) return false;
        digits.append(static_cast<size_t>(exp10), '0');
        exp10 = 0;
    }
    if (-exp10 > 38) return false;
    if (digits.size() > 38) return false;
    u128 m = 0;
    for (char c : digits) m = m * 10 + static_cast<unsigned>(c - '0');
    out = Exact{t.neg, m, -exp10};
    return true;
}

// Builds text such as "-15e-1" and has it rounded once. An exponent out of range gives infinity or
// zero, and ParseNumber turns infinity into an overflow.
double DigitTextToDouble(const DigitText& t) {
    std::string s =
        (t.neg ? "-" : "") + (t.digits.empty() ? std::string("0") : t.digits) + "e" + std::to_string(t.exp10);
    return std::strtod(s.c_str(), nullptr);
}

// Fits an exact value into DECIMAL's 96 bits and 0..28 scale, rounding
// half to even. False on overflow.
bool ExactToDecimal(Exact x, DECIMAL& d) {
    int drop = x.scale > DECIMAL_MAX_SCALE ? x.scale - DECIMAL_MAX_SCALE : 0;
    while (true) {
        // Each try rounds the original mantissa again instead of the last result, which would
        // round twice: 2451 less two digits is 25, but 245 and then 24 in two steps.
        const u128 m = DivRoundEven(x.mant, drop);
        if (m <= kMax96) {
            x.mant = m;
            x.scale -= drop;
            break;
        }
        // No fraction digits are left to give up, so the integer part itself is too large.
        if (x.scale - drop <= 0) return false;
        ++drop;
    }
    // Also zeroes wReserved, which lies over the vt field of a VARIANT; whoever stores the DECIMAL
    // there must set vt afterwards.
    std::memset(&d, 0, sizeof d);
    d.scale = static_cast<BYTE>(x.scale);
    // A value that was rounded to zero loses its sign as well.
    d.sign = x.neg && x.mant ? DECIMAL_NEG : 0;
    d.Lo64 = static_cast<ULONGLONG>(x.mant);
    d.Hi32 = static_cast<ULONG>(x.mant >> 64);
    return true;
}

// wReserved is left out on purpose, as it holds the type code when the DECIMAL sits inside a
// VARIANT.
Exact DecimalToExact(const DECIMAL& d) {
    Exact x;
    x.neg = (d.sign & DECIMAL_NEG) != 0;
    x.mant = (u128(d.Hi32) << 64) | d.Lo64;
    x.scale = d.scale;
    return x;
}

Exact CyToExact(CY cy) {
    Exact x;
    x.neg = cy.int64 < 0;
    // Widening comes before the negation because the lowest 64-bit value has no positive
    // counterpart in 64 bits.
    x.mant = x.neg ? u128(-(i128(cy.int64))) : u128(cy.int64);
    x.scale = 4;
    return x;
}

// The exact value of a double times 10^pow10 rounded half to even, into
// out; false when |result| >= 2^100 (overflow for every caller).
bool ScaledDoubleRounded(double d, int pow10, i128& out) {
    if (!std::isfinite(d)) return false;
    if (d == 0) {
        out = 0;
        return true;
    }
    int e;
    // frexp gives a fraction in [0.5, 1), and scaling it by 2^53 makes it a whole number without
    // loss, so |d| = m * 2^e from here on. For 1.0, m is 2^52 and e is -52.
    const double fr = std::frexp(std::fabs(d), &e);
    const uint64_t m = static_cast<uint64_t>(std::ldexp(fr, 53));
    e -= 53;
    const u128 scaled = u128(m) * Pow10(pow10);  // < 2^53 * 10^4 for our callers
    u128 q;
    if (e >= 0) {
        // The scaled mantissa is below 2^67, so a shift of up to 40 stays within 128 bits. Beyond
        // that |d| is at least 2^93.
        if (e > 40) return false;
        q = scaled << e;
    } else {
        const int sh = -e;
        // A value below 2^67 shifted this far is much less than one half. The test also keeps the
        // shifts below within the width of the type.
        if (sh >= 127) {
            q = 0;
        } else {
            q = scaled >> sh;
            // The bits shifted out decide the rounding: 0.03125 times 10^4 is exactly 312.5, a
            // tie, and goes to the even 312.
            const u128 rem = scaled & ((u128(1) << sh) - 1);
            const u128 half = u128(1) << (sh - 1);
            if (rem > half || (rem == half && (q & 1))) ++q;
        }
    }
    if (q >> 100) return false;
    out = d < 0 ? -i128(q) : i128(q);
    return true;
}

// Locale texts the conversions use.
struct NumberLocale {
    std::u16string decimal, thousand, currency;
};

// The last locale asked for on this thread is kept: conversions come in runs.
const NumberLocale& NumberLocaleOf(LCID lcid) {
    thread_local LCID cachedLcid = 0;
    thread_local NumberLocale cached;
    // The empty decimal separator marks a cache not yet filled, as LCID 0 would otherwise match
    // the initial value. Once filled it is never empty.
    if (cachedLcid != lcid || cached.decimal.empty()) {
        cached.decimal = plat::LocaleString(lcid, LOCALE_SDECIMAL);
        cached.thousand = plat::LocaleString(lcid, LOCALE_STHOUSAND);
        cached.currency = plat::LocaleString(lcid, LOCALE_SCURRENCY);
        if (cached.decimal.empty()) cached.decimal.assign(1, u'.');
        cachedLcid = lcid;
    }
    // The reference is good until this thread asks for another locale, which overwrites the
    // strings.
    return cached;
}

// What a number's text may carry around it: blanks, line ends and the no-break
// space.
constexpr std::u16string_view kNumberSpaces = u" \t\r\n\u00a0";

// An empty prefix never matches. Otherwise a locale with an empty grouping separator would keep
// the digit loop of ParseNumber running without consuming anything.
bool StartsWith(std::u16string_view s, std::u16string_view p) {
    return !p.empty() && s.size() >= p.size() && s.substr(0, p.size()) == p;
}

// Parses a number as the language writes it: sign or parentheses, the
// locale's grouping and decimal separators, an exponent, the currency
// symbol, &H hex and &O octal. Hex and octal come back as an integer that
// wraps at 16, 32 or 64 bits, whichever holds it first. wantDouble skips
// the exact form when only a double is asked for.
HRESULT ParseNumber(const OLECHAR* strIn, LCID lcid, Num& out, bool wantDouble = false) {
    if (!strIn) return DISP_E_TYPEMISMATCH;
    if (!plat::IsKnownLocale(lcid)) return E_INVALIDARG;
    std::u16string_view s = plat::Trim(strIn, kNumberSpaces);
    if (s.empty()) return DISP_E_TYPEMISMATCH;
    if (s.size() >= 2 && s[0] == u'&' && (s[1] == u'H' || s[1] == u'h' || s[1] == u'O' || s[1] == u'o')) {
        const int base = (s[1] == u'H' || s[1] == u'h') ? 16 : 8;
        s.remove_prefix(2);
        if (s.empty()) return DISP_E_TYPEMISMATCH;
        u128 v = 0;
        for (char16_t c : s) {
            int digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (base == 16 && c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (base == 16 && c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return DISP_E_TYPEMISMATCH;
            // Catches 8 and 9 in octal text.
            if (digit >= base) return DISP_E_TYPEMISMATCH;
            v = v * base + static_cast<unsigned>(digit);
            // Checked after each digit, so v is below 2^64 before the next multiplication and
            // leading zeros are harmless.
            if (v >> 64) return DISP_E_OVERFLOW;
        }
        out = Num{};
        out.isHex = true;
        out.hexBits = static_cast<uint64_t>(v);
        // The narrowest width that holds the bits supplies the sign: &H8000 becomes -32768, while
        // &H10000 needs 32 bits and stays 65536.
        if (v <= 0xFFFF)
            out.i = static_cast<int16_t>(static_cast<uint16_t>(v));
        else if (v <= 0xFFFFFFFFu)
            out.i = static_cast<int32_t>(static_cast<uint32_t>(v));
        else
            out.i = static_cast<int64_t>(static_cast<uint64_t>(v));
        return S_OK;
    }
    const NumberLocale& loc = NumberLocaleOf(lcid);
    DigitText t;
    bool paren = false;
    bool sawCurrency = false;
    // The currency symbol may stand before or after the sign, the parenthesis or the number, but
    // is accepted once in all. Blanks around it go too.
    auto skipCurrency = [&]() {
        s = plat::Trim(s, kNumberSpaces);
        if (!sawCurrency && StartsWith(s, loc.currency)) {
            s.remove_prefix(loc.currency.size());
            s = plat::Trim(s, kNumberSpaces);
            sawCurrency = true;
        }
    };
    skipCurrency();
    // Parentheses mean a negative number and exclude a sign: both "(-5)" and "-(5)" are
    // mismatches.
    if (!s.empty() && s[0] == u'(') {
        paren = true;
        s.remove_prefix(1);
        skipCurrency();
    }
    bool hasSign = false;
    if (!paren && !s.empty() && (s[0] == u'+' || s[0] == u'-')) {
        t.neg = s[0] == u'-';
        hasSign = true;
        s.remove_prefix(1);
        skipCurrency();
    }
    bool anyDigit = false, inFraction = false;
    int fractionDigits = 0;
    while (!s.empty()) {
        const char16_t c = s[0];
        if (c >= u'0' && c <= u'9') {
            anyDigit = true;
            // Leading zeros are not stored, but those of the fraction are still counted below:
            // "0.05" gives digits "5" and two places, so exp10 is -2.
            if (!(t.digits.empty() && c == u'0')) t.digits += static_cast<char>(c);
            if (inFraction) ++fractionDigits;
            s.remove_prefix(1);
        } else if (!inFraction && StartsWith(s, loc.decimal)) {
            inFraction = true;
            s.remove_prefix(loc.decimal.size());
        } else if (anyDigit && StartsWith(s, loc.thousand)) {
            // Group lengths are not checked: where ',' is the separator, "1,2,3" reads as 123.
            s.remove_prefix(loc.thousand.size());
        } else {
            break;
        }
    }
    if (!anyDigit) return DISP_E_TYPEMISMATCH;
    // Leading zeros of a fraction still count as places.
    t.exp10 = -fractionDigits;
    if (!s.empty() && (s[0] == u'e' || s[0] == u'E')) {
        s.remove_prefix(1);
        bool expNeg = false;
        if (!s.empty() && (s[0] == u'+' || s[0] == u'-')) {
            expNeg = s[0] == u'-';
            s.remove_prefix(1);
        }
        // An 'e' must be followed by digits, so "1e" and "1e+" are mismatches.
        if (s.empty() || s[0] < u'0' || s[0] > u'9') return DISP_E_TYPEMISMATCH;
        int e = 0;
        while (!s.empty() && s[0] >= u'0' && s[0] <= u'9') {
            // Growth stops once e reaches 100000, so a long exponent cannot overflow the int; the
            // remaining digits are still consumed.
            if (e < 100000) e = e * 10 + (s[0] - u'0');
            s.remove_prefix(1);
        }
        t.exp10 += expNeg ? -e : e;
    }
    skipCurrency();
    if (paren) {
        if (s.empty() || s[0] != u')') return DISP_E_TYPEMISMATCH;
        s.remove_prefix(1);
        t.neg = true;
        skipCurrency();
    } else if (!hasSign && !s.empty() && (s[0] == u'+' || s[0] == u'-')) {
        // The sign may also follow the number ("5-" is -5).
        t.neg = s[0] == u'-';
        s.remove_prefix(1);
        skipCurrency();
    }
    if (!s.empty()) return DISP_E_TYPEMISMATCH;
    out = Num{};
    // The exact form is preferred so that CY, DECIMAL and 64-bit targets keep digits a double
    // would lose. Text beyond its limits falls back to a double.
    if (!wantDouble && DigitTextToExact(t, out.x)) {
        out.kind = Num::kExact;
    } else {
        out.kind = Num::kDouble;
        out.d = DigitTextToDouble(t);
        if (!std::isfinite(out.d)) return DISP_E_OVERFLOW;
    }
    return S_OK;
}

double NumToDouble(const Num& n) {
    switch (n.kind) {
    case Num::kInt: return static_cast<double>(n.i);
    case Num::kDouble: return n.d;
    default: return ExactToDouble(n.x);
    }
}

// Integer value in [lo, hi], rounded half to even.
HRESULT NumToInteger(const Num& n, i128 lo, i128 hi, int bits, bool isSigned, i128& out) {
    i128 v;
    switch (n.kind) {
    case Num::kInt:
        v = n.i;
        // Digits that fit the target are taken as its bits. Wider ones use the wrapped value and
        // the range check: &H12345 overflows VT_I2, but &HFFFFFFFF is -1 and fits. Testing bits >=
        // 64 first avoids shifting a 64-bit value by its full width.
        if (n.isHex && (bits >= 64 || n.hexBits >> bits == 0)) {
            // The digits fill the target's width: its top bit is the sign.
            const u128 u = n.hexBits;
            v = isSigned && bits < 128 && (u >> (bits - 1)) & 1 ? i128(u) - (i128(1) << bits) : i128(u);
            break;
        }
        // Booleans and integers of the same width change type by their bits.
        if ((n.isBool || (n.intBits == bits && n.isSigned != isSigned)) && (v < lo || v > hi)) {
            // A VT_UI2 of 65535 becomes -1 as VT_I2, and a true Boolean, -1, becomes 255 as
            // VT_UI1. A VT_I2 of -1 going to VT_UI4 differs in width, skips this step and
            // overflows.
            const u128 mask = bits >= 64 ? ~u128(0) >> (128 - bits) : (u128(1) << bits) - 1;
            u128 u = u128(v) & mask;
            v = isSigned && (u >> (bits - 1)) ? i128(u) - (i128(1) << bits) : i128(u);
        }
        break;
    case Num::kDouble: {
        if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
        // nearbyint follows the current rounding mode, by default to nearest even: 2.5 gives 2 and
        // 3.5 gives 4.
        const double r = std::nearbyint(n.d);
        // Bounds the value before the cast, which is undefined for a double outside the integer's
        // range.
        if (std::fabs(r) >= 0x1p100) return DISP_E_OVERFLOW;
        v = static_cast<i128>(r);
        break;
    }
    default: {
        const u128 m = DivRoundEven(n.x.mant, n.x.scale);
        v = n.x.neg ? -i128(m) : i128(m);
        break;
    }
    }
    if (v < lo || v > hi) return DISP_E_OVERFLOW;
    out = v;
    return S_OK;
}

HRESULT NumToCy(const Num& n, CY& out) {
    i128 units;
    switch (n.kind) {
    // i comes from a source of at most 64 bits, so the product stays well inside 128 bits.
    case Num::kInt: units = n.i * 10000; break;
    case Num::kDouble:
        // Rounds the exact binary value of the double, whereas NumToDecimal starts from its
        // shortest text.
        if (!ScaledDoubleRounded(n.d, 4, units)) return DISP_E_OVERFLOW;
        break;
    default: {
        u128 m;
        if (n.x.scale <= 4) {
            // Tested ahead of the multiplication, so that the product with at most 10^4 cannot
            // wrap.
            if (n.x.mant >> 100) return DISP_E_OVERFLOW;
            m = n.x.mant * Pow10(4 - n.x.scale);
        } else {
            // 1.23455 has mantissa 123455 and scale 5; dropping one digit is a tie at the odd
            // 12345, so the result is 1.2346.
            m = DivRoundEven(n.x.mant, n.x.scale - 4);
        }
        if (m >> 100) return DISP_E_OVERFLOW;
        units = n.x.neg ? -i128(m) : i128(m);
        break;
    }
    }
    if (units > INT64_MAX || units < INT64_MIN) return DISP_E_OVERFLOW;
    out.int64 = static_cast<LONGLONG>(units);
    return S_OK;
}

HRESULT NumToDecimal(const Num& n, DECIMAL& out) {
    Exact x;
    switch (n.kind) {
    case Num::kInt:
        x.neg = n.i < 0;
        x.mant = x.neg ? u128(-n.i) : u128(n.i);
        break;
    case Num::kDouble: {
        if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
        // The shortest text that reads back as the same double.
        char buf[64];
        // With this text 0.1 becomes the DECIMAL 0.1 and not the long binary fraction the double
        // really stands for.
        const auto res = std::to_chars(buf, buf + sizeof buf, n.d);
        *res.ptr = 0;
        DigitText t;
        const char* p = buf;
        if (*p == '-') {
            t.neg = true;
            ++p;
        }
        int frac = 0;
        bool inFrac = false;
        for (; *p && *p != 'e'; ++p) {
            if (*p == '.') {
                inFrac = true;
                continue;
            }
            if (!(t.digits.empty() && *p == '0')) t.digits += *p;
            if (inFrac) ++frac;
        }
        // "1.5e-07" gives digits "15", one fraction digit and the exponent -7, so exp10 is -8.
        t.exp10 = -frac + (*p == 'e' ? std::atoi(p + 1) : 0);
        if (!DigitTextToExact(t, x)) {
            // Too small for 38 places: zero as far as DECIMAL goes; too big: overflow.
            if (t.exp10 < 0) {
                x = Exact{};
            } else {
                return DISP_E_OVERFLOW;
            }
        }
        break;
    }
    default: x = n.x;
    }
    return ExactToDecimal(x, out) ? S_OK : DISP_E_OVERFLOW;
}

// An integer of one of the VARIANT integer types.
inline HRESULT IntNum(Num& n, i128 value, int bits, bool isSigned) {
    // kind is not set here: it is still kInt from the reset in NumOf.
    n.i = value;
    n.intBits = bits;
    n.isSigned = isSigned;
    return S_OK;
}
inline HRESULT DoubleNum(Num& n, double value) {
    n.kind = Num::kDouble;
    n.d = value;
    return S_OK;
}
inline HRESULT ExactNum(Num& n, const Exact& value) {
    n.kind = Num::kExact;
    n.x = value;
    return S_OK;
}

// The number a scalar VARIANT holds; DISP_E_TYPEMISMATCH for non-numbers.
HRESULT NumOf(const VARIANT& v, Num& n) {
    // The reset matters because each case below fills in only the fields of its own kind.
    n = Num{};
    switch (v.vt) {
    case VT_EMPTY: n.i = 0; return S_OK;
    case VT_I1: return IntNum(n, v.cVal, 8, true);
    case VT_UI1: return IntNum(n, v.bVal, 8, false);
    case VT_I2: return IntNum(n, v.iVal, 16, true);
    case VT_UI2: return IntNum(n, v.uiVal, 16, false);
    case VT_I4:
    case VT_INT: return IntNum(n, v.lVal, 32, true);
    case VT_UI4:
    case VT_UINT: return IntNum(n, v.ulVal, 32, false);
    case VT_I8: return IntNum(n, v.llVal, 64, true);
    case VT_UI8: return IntNum(n, v.ullVal, 64, false);
    case VT_BOOL:
        n.i = v.boolVal;
        n.isBool = true;
        return S_OK;
    // Widening keeps the single's exact value, so 0.1f arrives as about 0.10000000149 and not as
    // 0.1.
    case VT_R4: return DoubleNum(n, v.fltVal);
    case VT_R8: return DoubleNum(n, v.dblVal);
    case VT_DATE: return DoubleNum(n, v.date);
    case VT_CY: return ExactNum(n, CyToExact(v.cyVal));
    case VT_DECIMAL: return ExactNum(n, DecimalToExact(v.decVal));
    // Strings end up here as well; ChangeType sends them to ParseNumber instead.
    default: return DISP_E_TYPEMISMATCH;
    }
}

// Looks at the value before any rounding, so 0.4 converts to True although it becomes 0 as an
// integer. NaN counts as not zero.
bool NumIsZero(const Num& n) {
    switch (n.kind) {
    case Num::kInt: return n.i == 0;
    case Num::kDouble: return n.d == 0;
    default: return n.x.mant == 0;
    }
}

void ReplaceDecimal(std::string& text, const std::u16string& decimal, std::u16string& out) {
    out.clear();
    for (char c : text) {
        if (c == '.')
            out += decimal;
        else
            out += static_cast<char16_t>(c);
    }
}

// Up to `digits` significant digits, the shortest form, exponent as E+dd.
std::u16string DoubleToText(double d, int digits, LCID lcid) {
    // Covers negative zero too, which the format below would print as "-0".
    if (d == 0) return u"0";
    char buf[64];
    // %G drops trailing zeros and turns to an exponent below 10^-4 or from 10^digits up: with 15
    // digits, 1e15 prints as "1E+15" and 0.00001 as "1E-05".
    std::snprintf(buf, sizeof buf, "%.*G", digits, d);
    std::string s(buf);
    std::u16string out;
    ReplaceDecimal(s, NumberLocaleOf(lcid).decimal, out);
    return out;
}

std::u16string ExactToLocaleText(const Exact& x, LCID lcid) {
    // Trailing zeros go, so a currency value of 1.5000 reads "1.5". No grouping separators are
    // written.
    std::string s = ExactToText(x, true);
    std::u16string out;
    ReplaceDecimal(s, NumberLocaleOf(lcid).decimal, out);
    return out;
}

std::u16string BoolText(VARIANT_BOOL b, LCID lcid, ULONG flags) {
    // The locale's own words win when both flags are set. Without either flag the text is the
    // number.
    if (flags & VARIANT_LOCALBOOL) return plat::LocaleBoolName(lcid, b != 0);
    if (flags & VARIANT_ALPHABOOL) return b ? u"True" : u"False";
    return b ? u"-1" : u"0";
}

HRESULT BoolFromText(const OLECHAR* strIn, LCID lcid, ULONG flags, VARIANT_BOOL& out) {
    if (!strIn) return DISP_E_TYPEMISMATCH;
    if (!plat::IsKnownLocale(lcid)) return E_INVALIDARG;
    const std::u16string_view s = plat::Trim(strIn, kNumberSpaces);
    auto is = [&](std::u16string_view name) { return plat::CompareNoCase(s, name) == 0; };
    // The words are tried before the number, ignoring case; the locale's names count only with
    // VARIANT_LOCALBOOL, while the English ones are always accepted.
    if (is(u"True") || is(u"#TRUE#") || ((flags & VARIANT_LOCALBOOL) && is(plat::LocaleBoolName(lcid, true)))) {
        out = VARIANT_TRUE;
        return S_OK;
    }
    if (is(u"False") || is(u"#FALSE#") || ((flags & VARIANT_LOCALBOOL) && is(plat::LocaleBoolName(lcid, false)))) {
        out = VARIANT_FALSE;
        return S_OK;
    }
    Num n;
    const HRESULT hr = ParseNumber(strIn, lcid, n);
    // A number too large to hold is certainly not zero, so it is true and not an error.
    if (hr == DISP_E_OVERFLOW) {
        out = VARIANT_TRUE;
        return S_OK;
    }
    if (FAILED(hr)) return hr;
    out = NumIsZero(n) ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

HRESULT DateToText(DATE d, LCID lcid, ULONG flags, std::u16string& out) {
    if (!plat::IsKnownLocale(lcid)) return E_INVALIDARG;
    SYSTEMTIME st;
    if (!plat::IsValidDate(d) || !plat::DateToParts(d, st, true)) return E_INVALIDARG;
    // Taken from the split parts rather than from the fraction of d, so the decision agrees with
    // what would be displayed.
    const bool hasTime = st.wHour || st.wMinute || st.wSecond;
    // Day zero is a time of day only; a whole day is a date only.
    bool showDate = std::trunc(d) != 0;
    // Day zero at midnight has neither part, so the time is shown and the text is never empty by
    // these rules.
    bool showTime = hasTime || !showDate;
    if (flags & VAR_TIMEVALUEONLY) showDate = false, showTime = true;
    // Runs after the time flag, so with both flags set the date alone is shown.
    if (flags & VAR_DATEVALUEONLY) showDate = true, showTime = false;
    out.clear();
    if (showDate) out = plat::FormatDate(lcid, 0, st, nullptr);
    if (showTime) {
        if (!out.empty()) out += u' ';
        out += plat::FormatTime(lcid, 0, st, nullptr);
    }
    return S_OK;
}

HRESULT SetBstr(VARIANT& v, const std::u16string& text) {
    v.bstrVal = plat::AllocBstr(text);
    if (!v.bstrVal) return E_OUTOFMEMORY;
    // The type is set last: if the allocation fails, the VARIANT is still VT_EMPTY and has nothing
    // to free.
    v.vt = VT_BSTR;
    return S_OK;
}

// Text of a scalar. DISP_E_TYPEMISMATCH where a type has none.
HRESULT ScalarToText(const VARIANT& src, LCID lcid, USHORT flags, std::u16string& text) {
    char buf[48];
    switch (src.vt) {
    case VT_EMPTY: text.clear(); return S_OK;
    case VT_BOOL: text = BoolText(src.boolVal, lcid, flags); return S_OK;
    // Seven digits hide the error of the single: 0.1f prints as "0.1". For a double 15 digits do
    // the same, so 0.1 + 0.2 prints as "0.3".
    case VT_R4: text = DoubleToText(src.fltVal, 7, lcid); return S_OK;
    case VT_R8: text = DoubleToText(src.dblVal, 15, lcid); return S_OK;
    case VT_DATE: return DateToText(src.date, lcid, 0, text);
    case VT_CY: text = ExactToLocaleText(CyToExact(src.cyVal), lcid); return S_OK;
    case VT_DECIMAL: text = ExactToLocaleText(DecimalToExact(src.decVal), lcid); return S_OK;
    // Handled apart because the signed format in the default case would show values above
    // INT64_MAX as negative.
    case VT_UI8: std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(src.ullVal)); break;
    default: {
        Num n;
        if (FAILED(NumOf(src, n)) || n.kind != Num::kInt) return DISP_E_TYPEMISMATCH;
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n.i));
        break;
    }
    }
    text = plat::FromUtf8(buf);
    return S_OK;
}

// Integer targets: range and width.
struct IntTarget {
    VARTYPE vt;
    // 128 bits wide, so the limits of signed and unsigned 64-bit types compare in one type.
    i128 lo, hi;
    int bits;
    bool isSigned;
};

const IntTarget* IntTargetOf(VARTYPE vt) {
    static const IntTarget kTargets[] = {
        {VT_I1, INT8_MIN, INT8_MAX, 8, true},    {VT_UI1, 0, UINT8_MAX, 8, false},
        {VT_I2, INT16_MIN, INT16_MAX, 16, true}, {VT_UI2, 0, UINT16_MAX, 16, false},
        {VT_I4, INT32_MIN, INT32_MAX, 32, true}, {VT_INT, INT32_MIN, INT32_MAX, 32, true},
        {VT_UI4, 0, UINT32_MAX, 32, false},      {VT_UINT, 0, UINT32_MAX, 32, false},
        {VT_I8, INT64_MIN, INT64_MAX, 64, true}, {VT_UI8, 0, UINT64_MAX, 64, false},
    };
    for (const IntTarget& t : kTargets)
        if (t.vt == vt) return &t;
    return nullptr;
}

void StoreInteger(VARIANT& v, VARTYPE vt, i128 value) {
    // Clears all eight bytes first, so a narrow value leaves no stale bytes beside it. The casts
    // below lose nothing, as NumToInteger has checked the range.
    v.llVal = 0;
    switch (vt) {
    case VT_I1: v.cVal = static_cast<CHAR>(value); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(value); break;
    case VT_I2: v.iVal = static_cast<SHORT>(value); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(value); break;
    case VT_I4:
    case VT_INT: v.lVal = static_cast<LONG>(value); break;
    case VT_UI4:
    case VT_UINT: v.ulVal = static_cast<ULONG>(value); break;
    case VT_I8: v.llVal = static_cast<LONGLONG>(value); break;
    case VT_UI8: v.ullVal = static_cast<ULONGLONG>(value); break;
    }
    v.vt = vt;
}

// Converts a number into a numeric, Boolean or date target.
HRESULT NumToVariant(const Num& n, VARTYPE vt, VARIANT& out) {
    if (const IntTarget* t = IntTargetOf(vt)) {
        i128 value;
        const HRESULT hr = NumToInteger(n, t->lo, t->hi, t->bits, t->isSigned, value);
        if (FAILED(hr)) return hr;
        StoreInteger(out, vt, value);
        return S_OK;
    }
    switch (vt) {
    case VT_BOOL:
        out.llVal = 0;
        out.boolVal = NumIsZero(n) ? VARIANT_FALSE : VARIANT_TRUE;
        break;
    case VT_R4: {
        const double d = NumToDouble(n);
        // Infinity overflows here too, while NaN passes through to the single.
        if (!std::isnan(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
        out.llVal = 0;
        out.fltVal = static_cast<float>(d);
        break;
    }
    case VT_R8: out.dblVal = NumToDouble(n); break;
    case VT_DATE: {
        // The range test below is written as a negation so that NaN, which fails both comparisons,
        // is refused too.
        const double d = NumToDouble(n);
        // 0100-01-01 up to the end of 9999-12-31.
        if (!(d >= -657434.0 && d < 2958466.0)) return DISP_E_OVERFLOW;
        out.date = d;
        break;
    }
    case VT_CY: {
        const HRESULT hr = NumToCy(n, out.cyVal);
        if (FAILED(hr)) return hr;
        break;
    }
    case VT_DECIMAL: {
        DECIMAL d;
        const HRESULT hr = NumToDecimal(n, d);
        if (FAILED(hr)) return hr;
        out.decVal = d;
        break;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
    // Must follow the store: assigning decVal also overwrites vt, which shares its first two
    // bytes. On the failure paths vt is not set, so the caller sees no half-made value.
    out.vt = vt;
    return S_OK;
}

bool IsScalarTarget(VARTYPE vt) {
    return IntTargetOf(vt) || vt == VT_BOOL || vt == VT_R4 || vt == VT_R8 || vt == VT_DATE || vt == VT_CY ||
           vt == VT_DECIMAL || vt == VT_BSTR;
}

// Declared ahead because ObjectValue and ChangeType call each other.
HRESULT ChangeType(VARIANT& out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, int depth);

// The value of an object: its DISPID_VALUE property.
HRESULT ObjectValue(const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, VARIANT& out, int depth) {
    // The depth limit ends a chain of objects whose default value is yet another object.
    if ((flags & VARIANT_NOVALUEPROP) || !src.pdispVal || depth > 8) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    HRESULT hr =
        src.pdispVal->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    if (FAILED(hr)) {
        VariantClear(&value);
        return DISP_E_TYPEMISMATCH;
    }
    // ChangeType gives out its own copy or reference, so the property value can be cleared right
    // after.
    hr = ChangeType(out, value, lcid, flags, vt, depth + 1);
    VariantClear(&value);
    return hr;
}

HRESULT ChangeType(VARIANT& out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
    // out must not be the source, as this wipes it. Starting from VT_EMPTY lets callers clear out
    // after any failure.
    VariantInit(&out);
    if (src.vt & VT_BYREF) {
        VARIANT value;
        VariantInit(&value);
        // VariantCopyInd yields a value that is no longer a reference, so the recursion below does
        // not come back to this branch.
        HRESULT hr = VariantCopyInd(&value, &src);
        if (FAILED(hr)) return hr;
        hr = ChangeType(out, value, lcid, flags, vt, depth + 1);
        VariantClear(&value);
        return hr;
    }
    if (vt & (VT_BYREF | VT_VECTOR)) return DISP_E_BADVARTYPE;
    // Equal types are a deep copy without reparsing. It is also the one way an array gets through,
    // since the next line refuses arrays otherwise.
    if (src.vt == vt) return VariantCopy(&out, &src);
    if ((src.vt & VT_ARRAY) || (vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    if (vt == VT_EMPTY) return src.vt == VT_NULL ? DISP_E_TYPEMISMATCH : S_OK;
    if (vt == VT_NULL) {
        // As to VT_EMPTY: every value may become null.
        out.vt = VT_NULL;
        return S_OK;
    }
    if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    if (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN) {
        if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
            // A null object converts to a null VT_UNKNOWN but not to VT_DISPATCH.
            if (!src.punkVal) return vt == VT_UNKNOWN ? (out.vt = vt, S_OK) : DISP_E_TYPEMISMATCH;
            void* p = nullptr;
            // QueryInterface returns a counted reference, which out then owns.
            if (FAILED(src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p)))
                return DISP_E_TYPEMISMATCH;
            out.punkVal = static_cast<IUnknown*>(p);
            out.vt = vt;
            return S_OK;
        }
        if (src.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
        return ObjectValue(src, lcid, flags, vt, out, depth);
    }
    // The object and error types are known but have no conversion from a scalar, hence a mismatch;
    // other targets, such as VT_RECORD, are bad types.
    if (!IsScalarTarget(vt))
        return vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_ERROR ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
    if (src.vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
    if (!plat::IsKnownLocale(lcid)) return E_INVALIDARG;
    if (vt == VT_BSTR) {
        std::u16string text;
        const HRESULT hr = ScalarToText(src, lcid, flags, text);
        return FAILED(hr) ? hr : SetBstr(out, text);
    }
    if (src.vt == VT_BSTR) {
        // A null BSTR is the empty string, which ParseNumber rejects as a mismatch.
        const OLECHAR* s = src.bstrVal ? src.bstrVal : u"";
        if (vt == VT_DATE) {
            DATE d;
            const HRESULT hr = plat::DateFromText(s, lcid, 0, d);
            if (FAILED(hr)) return hr;
            out.date = d;
            out.vt = VT_DATE;
            return S_OK;
        }
        if (vt == VT_BOOL) {
            VARIANT_BOOL b;
            const HRESULT hr = BoolFromText(s, lcid, flags, b);
            if (FAILED(hr)) return hr;
            out.boolVal = b;
            out.vt = VT_BOOL;
            return S_OK;
        }
        Num n;
        // For VT_R8 and VT_R4 the exact form is skipped, as the digits can go straight to a
        // double.
        const HRESULT hr = ParseNumber(s, lcid, n, vt == VT_R8 || vt == VT_R4);
        return FAILED(hr) ? hr : NumToVariant(n, vt, out);
    }
    Num n;
    const HRESULT hr = NumOf(src, n);
    if (FAILED(hr)) return hr;
    return NumToVariant(n, vt, out);
}

// Runs one conversion of a scalar into *out of the given type.
template <class T>
HRESULT Convert(const VARIANT& src, LCID lcid, ULONG flags, VARTYPE vt, T* out, T VARIANT::*member) {
    if (!out) return E_INVALIDARG;
    VARIANT r;
    // Only the low 16 flag bits are passed on, so LOCALE_NOUSEROVERRIDE_FLAG is dropped here.
    const HRESULT hr = ChangeType(r, src, lcid, static_cast<USHORT>(flags), vt, 0);
    // r is never cleared, so this template suits only targets that own nothing; TextOut handles
    // strings.
    if (SUCCEEDED(hr)) *out = r.*member;
    return hr;
}

// The result is not a real BSTR, as no length precedes the characters. It may only be read up to
// its terminator: never clear it, and never convert it to VT_BSTR, which would copy it by that
// length.
VARIANT BstrArg(const OLECHAR* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = const_cast<OLECHAR*>(s);  // read only; never freed here
    return v;
}

HRESULT TextOut(const VARIANT& src, LCID lcid, ULONG flags, BSTR* out) {
    if (!out) return E_INVALIDARG;
    VARIANT r;
    const HRESULT hr = ChangeType(r, src, lcid, static_cast<USHORT>(flags), VT_BSTR, 0);
    // The string passes to the caller, who has to free it, so r is not cleared.
    if (SUCCEEDED(hr)) *out = r.bstrVal;
    return hr;
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt) {
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    VARIANT result;
    // Working in a local result lets source and destination be the same VARIANT and keeps the
    // destination intact when the conversion fails.
    const HRESULT hr = ChangeType(result, *pvarSrc, plat::ResolveLocale(lcid), wFlags, vt, 0);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // Done only after the conversion has succeeded, since the source may be, or live in, the value
    // freed here.
    const HRESULT cleared = VariantClear(pvargDest);
    if (FAILED(cleared)) {
        VariantClear(&result);
        return cleared;
    }
    std::memcpy(static_cast<void*>(pvargDest), &result, sizeof(VARIANT));
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}

// The text is borrowed for the duration of the call; BstrArg makes no copy of it.
#define SHMI_FROM_STR(name, T, VT, member)                                                                             \
    HRESULT name(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, T* out) {                                             \
        if (!strIn) return E_INVALIDARG;                                                                               \
        return Convert(BstrArg(strIn), plat::ResolveLocale(lcid), dwFlags, VT, out, &VARIANT::member);                 \
    }

// In each line the type code and the member must name the same slot, as Convert reads the result
// through that member unchecked.
SHMI_FROM_STR(VarR8FromStr, DOUBLE, VT_R8, dblVal)
SHMI_FROM_STR(VarR4FromStr, FLOAT, VT_R4, fltVal)
SHMI_FROM_STR(VarI2FromStr, SHORT, VT_I2, iVal)
SHMI_FROM_STR(VarI4FromStr, LONG, VT_I4, lVal)
SHMI_FROM_STR(VarI8FromStr, LONG64, VT_I8, llVal)
SHMI_FROM_STR(VarUI1FromStr, BYTE, VT_UI1, bVal)
SHMI_FROM_STR(VarUI2FromStr, USHORT, VT_UI2, uiVal)
SHMI_FROM_STR(VarUI4FromStr, ULONG, VT_UI4, ulVal)
SHMI_FROM_STR(VarCyFromStr, CY, VT_CY, cyVal)
SHMI_FROM_STR(VarDecFromStr, DECIMAL, VT_DECIMAL, decVal)
SHMI_FROM_STR(VarBoolFromStr, VARIANT_BOOL, VT_BOOL, boolVal)

HRESULT VarDateFromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, DATE* pdateOut) {
    if (!strIn || !pdateOut) return E_INVALIDARG;
    DATE d;
    // Calls DateFromText directly because ChangeType always passes it flags of 0, which would lose
    // VAR_TIMEVALUEONLY and VAR_DATEVALUEONLY.
    const HRESULT hr = plat::DateFromText(strIn, plat::ResolveLocale(lcid), dwFlags, d);
    if (SUCCEEDED(hr)) *pdateOut = d;
    return hr;
}

// The VARIANT built here holds a plain value, so nothing has to be cleared after the call.
#define SHMI_TO_STR(name, T, VT, member)                                                                               \
    HRESULT name(T in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {                                                     \
        VARIANT v;                                                                                                     \
        VariantInit(&v);                                                                                               \
        v.vt = VT;                                                                                                     \
        v.member = in;                                                                                                 \
        return TextOut(v, plat::ResolveLocale(lcid), dwFlags, pbstrOut);                                               \
    }

SHMI_TO_STR(VarBstrFromR8, DOUBLE, VT_R8, dblVal)
SHMI_TO_STR(VarBstrFromR4, FLOAT, VT_R4, fltVal)
SHMI_TO_STR(VarBstrFromI4, LONG, VT_I4, lVal)
SHMI_TO_STR(VarBstrFromI8, LONG64, VT_I8, llVal)
SHMI_TO_STR(VarBstrFromCy, CY, VT_CY, cyVal)
SHMI_TO_STR(VarBstrFromBool, VARIANT_BOOL, VT_BOOL, boolVal)

HRESULT VarBstrFromDec(const DECIMAL* pdecIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
    if (!pdecIn) return E_INVALIDARG;
    VARIANT v;
    v.decVal = *pdecIn;
    // Set after decVal, whose first two bytes overwrite vt.
    v.vt = VT_DECIMAL;
    return TextOut(v, plat::ResolveLocale(lcid), dwFlags, pbstrOut);
}

HRESULT VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
    if (!pbstrOut) return E_INVALIDARG;
    std::u16string text;
    // Bypasses ChangeType, which formats dates with flags of 0, so that the date-only and
    // time-only flags take effect.
    const HRESULT hr = DateToText(dateIn, plat::ResolveLocale(lcid), dwFlags, text);
    if (FAILED(hr)) return hr;
    *pbstrOut = plat::AllocBstr(text);
    return *pbstrOut ? S_OK : E_OUTOFMEMORY;
}

// No text is read or written on these paths; the fixed locale only has to satisfy the check in
// ChangeType.
#define SHMI_NUM_CONV(name, TIn, VTIn, memberIn, TOut, VTOut, memberOut)                                               \
    HRESULT name(TIn in, TOut* out) {                                                                                  \
        VARIANT v;                                                                                                     \
        VariantInit(&v);                                                                                               \
        v.vt = VTIn;                                                                                                   \
        v.memberIn = in;                                                                                               \
        return Convert(v, 0x0409, 0, VTOut, out, &VARIANT::memberOut);                                                 \
    }

// Rounding and range follow NumToInteger: 2.5 gives 2, and 32767.5 rounds to 32768 and overflows
// VT_I2.
SHMI_NUM_CONV(VarI4FromR8, DOUBLE, VT_R8, dblVal, LONG, VT_I4, lVal)
SHMI_NUM_CONV(VarI2FromR8, DOUBLE, VT_R8, dblVal, SHORT, VT_I2, iVal)
SHMI_NUM_CONV(VarR8FromCy, CY, VT_CY, cyVal, DOUBLE, VT_R8, dblVal)
SHMI_NUM_CONV(VarCyFromR8, DOUBLE, VT_R8, dblVal, CY, VT_CY, cyVal)
SHMI_NUM_CONV(VarDecFromR8, DOUBLE, VT_R8, dblVal, DECIMAL, VT_DECIMAL, decVal)
SHMI_NUM_CONV(VarDecFromI8, LONG64, VT_I8, llVal, DECIMAL, VT_DECIMAL, decVal)
SHMI_NUM_CONV(VarDateFromR8, DOUBLE, VT_R8, dblVal, DATE, VT_DATE, date)

HRESULT VarR8FromDec(const DECIMAL* pdecIn, DOUBLE* pdblOut) {
    if (!pdecIn) return E_INVALIDARG;
    VARIANT v;
    v.decVal = *pdecIn;
    v.vt = VT_DECIMAL;
    return Convert(v, 0x0409, 0, VT_R8, pdblOut, &VARIANT::dblVal);
}

namespace plat {

std::u16string VariantToText(const VARIANT& v, LCID lcid) {
    VARIANT r;
    // Values without a text form, such as VT_NULL and VT_ERROR, give the empty string.
    if (FAILED(ChangeType(r, v, ResolveLocale(lcid), VARIANT_ALPHABOOL, VT_BSTR, 0))) return {};
    // The characters are copied out before the BSTR they lie in is freed.
    std::u16string text(BstrView(r.bstrVal));
    VariantClear(&r);
    return text;
}

std::string DecimalToText(const DECIMAL& d) { return ExactToText(DecimalToExact(d), false); }

bool DecimalFromText(std::string_view text, DECIMAL& out) {
    DigitText t;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) t.neg = text[i++] == '-';
    bool any = false, frac = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !frac) {
            frac = true;
        } else if (c >= '0' && c <= '9') {
            any = true;
            if (!(t.digits.empty() && c == '0')) t.digits += c;
            // Counts every fraction digit, also the leading zeros that are not stored: ".05" gives
            // digits "5" and exp10 -2.
            if (frac) --t.exp10;
        } else {
            return false;
        }
    }
    Exact x;
    // Text without a digit, such as "" or "-.", fails. Places beyond 28 are rounded by
    // ExactToDecimal, but text needing more than 38 is refused.
    return any && DigitTextToExact(t, x) && ExactToDecimal(x, out);
}

}  // namespace plat
