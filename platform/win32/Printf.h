// printf-style formatting with the rules of the original platform's C runtime:
// in a wide format %s takes a wide string and %S a narrow one (the reverse in a
// narrow format), %hs/%ls/%ws and %hc/%lc/%wc name the width outright, 'l' is
// 32 bits, I64/ll 64 bits, I32 32 bits, I pointer-sized; %n is never written.
//
// Arguments are passed typed (FormatArg), not through C varargs, so a format
// that does not match its arguments gives a wrong-looking text but never a
// crash: a missing argument formats as 0 or "(null)", a number where a string
// is expected formats as "(null)" unless it is a pointer.
//
// Further rules of this implementation:
// - Strings are read as the type they were passed as (a narrow string given
//   to a wide %s is still read as narrow text); only an untyped pointer is read
//   as the width the directive names. Narrow text is UTF-8, a narrow %C byte
//   ISO-8859-1.
// - A string or pointer read by an integer directive gives its address, a
//   double its bit pattern, an integer read by %f its bit pattern as a double:
//   what a mismatched vararg would show on the platform.
// - Floating point: the value becomes its 17 significant digits (zeros after
//   them) and is rounded half away from zero on that digit string; exponents
//   have at least 3 digits; infinities and NaNs are "1.#INF", "1.#QNAN",
//   "1.#SNAN" and "-1.#IND" (the default negative quiet NaN), rounded and
//   padded as digits (%.2f of infinity is "1.#J"). %a prints 13 hex digits
//   by default.
// - %p prints the pointer in upper-case hex with 2 digits per byte of a
//   pointer: 16 digits in this 64-bit build.
// - A malformed directive (unknown conversion, trailing '%', width or
//   precision above 65536) is copied to the output as written and uses no
//   argument.
#pragma once

#include "platform/win32/Types.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace plat {

struct FormatArg {
    enum Kind : uint8_t { Int, UInt, Double, WideStr, NarrowStr, Pointer };
    Kind kind;
    union {
        int64_t i;
        uint64_t u;
        double d;
        const char16_t* ws;
        const char* ns;
        const void* p;
    };
};

inline FormatArg MakeFormatArg(bool v) {
    FormatArg a;
    a.kind = FormatArg::Int;
    a.i = v;
    return a;
}
inline FormatArg MakeFormatArg(double v) {
    FormatArg a;
    a.kind = FormatArg::Double;
    a.d = v;
    return a;
}
inline FormatArg MakeFormatArg(float v) { return MakeFormatArg(static_cast<double>(v)); }
inline FormatArg MakeFormatArg(long double v) { return MakeFormatArg(static_cast<double>(v)); }
inline FormatArg MakeFormatArg(const char16_t* v) {
    FormatArg a;
    a.kind = FormatArg::WideStr;
    a.ws = v;
    return a;
}
inline FormatArg MakeFormatArg(const char* v) {
    FormatArg a;
    a.kind = FormatArg::NarrowStr;
    a.ns = v;
    return a;
}
inline FormatArg MakeFormatArg(const std::u16string& v) { return MakeFormatArg(v.c_str()); }
inline FormatArg MakeFormatArg(const std::string& v) { return MakeFormatArg(v.c_str()); }
inline FormatArg MakeFormatArg(std::nullptr_t) {
    FormatArg a;
    a.kind = FormatArg::Pointer;
    a.p = nullptr;
    return a;
}
template <class T>
inline std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, FormatArg> MakeFormatArg(T v) {
    FormatArg a;
    if constexpr (std::is_enum_v<T>) {
        a.kind = FormatArg::Int;
        a.i = static_cast<int64_t>(static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (std::is_signed_v<T>) {
        a.kind = FormatArg::Int;
        a.i = v;
    } else {
        a.kind = FormatArg::UInt;
        a.u = v;
    }
    return a;
}
template <class T>
inline std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char16_t> && !std::is_same_v<std::remove_cv_t<T>, char>,
                        FormatArg>
MakeFormatArg(T* v) {
    FormatArg a;
    a.kind = FormatArg::Pointer;
    a.p = v;
    return a;
}
inline FormatArg MakeFormatArg(char16_t* v) { return MakeFormatArg(static_cast<const char16_t*>(v)); }
inline FormatArg MakeFormatArg(char* v) { return MakeFormatArg(static_cast<const char*>(v)); }

// Formats into out (replacing its content). Returns the number of characters.
size_t FormatPrintf(std::u16string& out, const char16_t* format, const FormatArg* args, size_t count);
// Appends a number as "%0<width>.<decimals>f" writes it, without a format
// to read.
void AppendFixed(std::u16string& out, double value, unsigned width, unsigned decimals);
size_t FormatPrintf(std::string& out, const char* format, const FormatArg* args, size_t count);

// _snwprintf / _snprintf: writes at most count characters; returns the length,
// or -1 when the text did not fit (then count characters are written and no
// NUL). When the text fills the buffer exactly no NUL is written either.
int SnPrintfV(char16_t* buf, size_t count, const char16_t* format, const FormatArg* args, size_t n);
int SnPrintfV(char* buf, size_t count, const char* format, const FormatArg* args, size_t n);

// Calls f(list, count) with the arguments as a FormatArg list.
template <class F, class... A>
decltype(auto) WithFormatArgs(F&& f, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        return f(static_cast<const FormatArg*>(nullptr), size_t{0});
    } else {
        const FormatArg list[] = {MakeFormatArg(args)...};
        return f(static_cast<const FormatArg*>(list), sizeof...(A));
    }
}

template <class Ch, class... A>
int SnPrintf(Ch* buf, size_t count, const Ch* format, const A&... args) {
    return WithFormatArgs([&](const FormatArg* list, size_t n) { return SnPrintfV(buf, count, format, list, n); },
                          args...);
}

template <class Ch, class... A>
std::basic_string<Ch> FormatAs(const Ch* format, const A&... args) {
    std::basic_string<Ch> out;
    WithFormatArgs([&](const FormatArg* list, size_t n) { return FormatPrintf(out, format, list, n); }, args...);
    return out;
}

// The formatted text. Two overloads rather than one template, so that a
// format given as a class with a conversion to a text pointer still finds
// its form.
template <class... A>
std::u16string Format(const char16_t* format, const A&... args) {
    return FormatAs(format, args...);
}
template <class... A>
std::string Format(const char* format, const A&... args) {
    return FormatAs(format, args...);
}

}  // namespace plat
