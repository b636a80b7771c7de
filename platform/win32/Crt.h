// The C runtime's wide string functions on UTF-16 (char16_t) text, the _tcs*
// names as aliases of them, number conversions, and typed swscanf/swprintf.
// These are overloads on char16_t and never touch the C library's wchar_t
// versions. Number text is read with the C rules and is locale-independent
// (the decimal point is always '.'); 'long' keeps its Windows size of 32 bits.
#pragma once

#include "platform/win32/Printf.h"
#include "platform/win32/Types.h"

#include <string>
#include <type_traits>
#include <utility>

// --- strings ---------------------------------------------------------------
size_t wcslen(const char16_t* s);
size_t wcsnlen(const char16_t* s, size_t max);
char16_t* wcscpy(char16_t* dst, const char16_t* src);
char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n);  // pads with NULs, may leave dst unterminated
char16_t* wcscat(char16_t* dst, const char16_t* src);
char16_t* wcsncat(char16_t* dst, const char16_t* src, size_t n);
int wcscmp(const char16_t* a, const char16_t* b);
int wcsncmp(const char16_t* a, const char16_t* b, size_t n);
int _wcsicmp(const char16_t* a, const char16_t* b);
int _wcsnicmp(const char16_t* a, const char16_t* b, size_t n);
const char16_t* wcschr(const char16_t* s, char16_t c);
char16_t* wcschr(char16_t* s, char16_t c);
const char16_t* wcsrchr(const char16_t* s, char16_t c);
char16_t* wcsrchr(char16_t* s, char16_t c);
const char16_t* wcsstr(const char16_t* s, const char16_t* sub);
char16_t* wcsstr(char16_t* s, const char16_t* sub);
size_t wcsspn(const char16_t* s, const char16_t* set);
size_t wcscspn(const char16_t* s, const char16_t* set);
const char16_t* wcspbrk(const char16_t* s, const char16_t* set);
char16_t* wcspbrk(char16_t* s, const char16_t* set);
char16_t* _wcslwr(char16_t* s);
char16_t* _wcsupr(char16_t* s);
// Re-entrant tokenizer: pass s on the first call, nullptr afterwards.
char16_t* wcstok_s(char16_t* s, const char16_t* delim, char16_t** context);

// Bounded forms: 0 on success, EINVAL for null arguments, ERANGE when the
// destination is too small (dst is then set to "").
int wcscpy_s(char16_t* dst, size_t size, const char16_t* src);
int wcscat_s(char16_t* dst, size_t size, const char16_t* src);

// --- characters ------------------------------------------------------------
char16_t towupper(char16_t c);
char16_t towlower(char16_t c);
int iswdigit(char16_t c);
int iswxdigit(char16_t c);
int iswalpha(char16_t c);
int iswalnum(char16_t c);
int iswspace(char16_t c);
int iswupper(char16_t c);
int iswlower(char16_t c);
int iswpunct(char16_t c);

// --- numbers from text -----------------------------------------------------
// Leading white space, a sign, a 0x/0 prefix for base 0 (0x also for base
// 16); conversion stops at the first character that does not fit and *end
// points there (at s when nothing was read). Overflow clamps and sets errno
// to ERANGE; an invalid base gives 0 and EINVAL.
LONG wcstol(const char16_t* s, char16_t** end, int base);
ULONG wcstoul(const char16_t* s, char16_t** end, int base);
int64_t _wcstoi64(const char16_t* s, char16_t** end, int base);
uint64_t _wcstoui64(const char16_t* s, char16_t** end, int base);
// Decimal only (digits, point, exponent), as the older runtime reads it.
double wcstod(const char16_t* s, char16_t** end);
int _wtoi(const char16_t* s);
LONG _wtol(const char16_t* s);
int64_t _wtoi64(const char16_t* s);
double _wtof(const char16_t* s);

// --- numbers to text -------------------------------------------------------
// A negative value gets a '-' only in base 10; other bases show the two's
// complement. The buffer must hold the result (33 characters for 32 bits,
// 65 for 64); the _s forms check it and return EINVAL/ERANGE.
char16_t* _itow(int value, char16_t* buf, int radix);
char16_t* _ltow(LONG value, char16_t* buf, int radix);
char16_t* _ultow(ULONG value, char16_t* buf, int radix);
char16_t* _i64tow(int64_t value, char16_t* buf, int radix);
char16_t* _ui64tow(uint64_t value, char16_t* buf, int radix);
int _itow_s(int value, char16_t* buf, size_t size, int radix);
int _i64tow_s(int64_t value, char16_t* buf, size_t size, int radix);

// --- formatted output ------------------------------------------------------
// _snwprintf semantics: see plat::SnPrintf.
template <class... A>
int _snwprintf(char16_t* buf, size_t count, const char16_t* format, const A&... args) {
    return plat::SnPrintf(buf, count, format, args...);
}
// swprintf with a count, as the C standard has it: always terminated when
// count > 0; -1 when the text was cut.
template <class... A>
int swprintf(char16_t* buf, size_t count, const char16_t* format, const A&... args) {
    if (!buf || count == 0) return -1;
    int n = plat::SnPrintf(buf, count, format, args...);
    if (n < 0 || static_cast<size_t>(n) >= count) {
        buf[count - 1] = 0;
        return -1;
    }
    return n;
}

// --- formatted input -------------------------------------------------------
namespace plat {

struct ScanArg {
    enum Kind : uint8_t { I16, U16, I32, U32, I64, U64, F32, F64, WideBuf, NarrowBuf, WideString };
    Kind kind;
    void* p;
    size_t size;  // characters of a buffer; 0 = unknown
};

template <class T>
ScanArg MakeScanPointer(T* p) {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, float>) {
        return {ScanArg::F32, p, 0};
    } else if constexpr (std::is_same_v<U, double>) {
        return {ScanArg::F64, p, 0};
    } else if constexpr (std::is_same_v<U, char16_t>) {
        return {ScanArg::WideBuf, p, 0};
    } else if constexpr (std::is_same_v<U, char>) {
        return {ScanArg::NarrowBuf, p, 0};
    } else if constexpr (std::is_same_v<U, std::u16string>) {
        return {ScanArg::WideString, p, 0};
    } else {
        static_assert(std::is_integral_v<U> && sizeof(U) >= 2, "unsupported scan target");
        constexpr bool s = std::is_signed_v<U>;
        if constexpr (sizeof(U) == 2)
            return {s ? ScanArg::I16 : ScanArg::U16, p, 0};
        else if constexpr (sizeof(U) == 4)
            return {s ? ScanArg::I32 : ScanArg::U32, p, 0};
        else
            return {s ? ScanArg::I64 : ScanArg::U64, p, 0};
    }
}

// Character arrays carry their size, so that %s into them is bounded.
template <class T>
ScanArg MakeScanArg(T&& target) {
    using D = std::remove_reference_t<T>;
    if constexpr (std::is_array_v<D>) {
        ScanArg a = MakeScanPointer(&target[0]);
        a.size = std::extent_v<D>;
        return a;
    } else {
        static_assert(std::is_pointer_v<D>, "scan targets are pointers or character arrays");
        return MakeScanPointer(target);
    }
}

// Returns the number of fields stored, or -1 (EOF) when the input ended
// before the first conversion. A %s/%[ into a buffer of unknown size needs a
// width in the format; without one the scan stops there, since the write
// could not be bounded. The target's type decides how a value is stored.
int ScanFormat(const char16_t* input, const char16_t* format, const ScanArg* args, size_t count);

}  // namespace plat

template <class... A>
int swscanf(const char16_t* input, const char16_t* format, A&&... outs) {
    if constexpr (sizeof...(A) == 0) {
        return plat::ScanFormat(input, format, nullptr, 0);
    } else {
        const plat::ScanArg list[] = {plat::MakeScanArg(std::forward<A>(outs))...};
        return plat::ScanFormat(input, format, list, sizeof...(A));
    }
}

// --- TCHAR names (TCHAR is char16_t) -----------------------------------------
#define _tcslen wcslen
#define _tcsnlen wcsnlen
#define _tcscpy wcscpy
#define _tcsncpy wcsncpy
#define _tcscpy_s wcscpy_s
#define _tcscat wcscat
#define _tcsncat wcsncat
#define _tcscat_s wcscat_s
#define _tcscmp wcscmp
#define _tcsncmp wcsncmp
#define _tcsicmp _wcsicmp
#define _tcsnicmp _wcsnicmp
#define _tcschr wcschr
#define _tcsrchr wcsrchr
#define _tcsstr wcsstr
#define _tcsspn wcsspn
#define _tcscspn wcscspn
#define _tcspbrk wcspbrk
#define _tcslwr _wcslwr
#define _tcsupr _wcsupr
#define _tcstok_s wcstok_s
#define _tcstol wcstol
#define _tcstoul wcstoul
#define _tcstoi64 _wcstoi64
#define _tcstoui64 _wcstoui64
#define _tcstod wcstod
#define _ttoi _wtoi
#define _ttol _wtol
#define _ttoi64 _wtoi64
#define _tstof _wtof
#define _tstoi _wtoi
#define _itot _itow
#define _ltot _ltow
#define _ultot _ultow
#define _i64tot _i64tow
#define _ui64tot _ui64tow
#define _itot_s _itow_s
#define _stscanf swscanf
#define _sntprintf _snwprintf
#define _stprintf swprintf
#define _totupper towupper
#define _totlower towlower
#define _istdigit iswdigit
#define _istxdigit iswxdigit
#define _istalpha iswalpha
#define _istalnum iswalnum
#define _istspace iswspace
#define _istupper iswupper
#define _istlower iswlower
#define _istpunct iswpunct
