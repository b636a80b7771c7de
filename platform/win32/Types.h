// Base types of the Windows API with their Windows sizes. Text characters are
// UTF-16 code units (char16_t); pointer-sized types follow the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

// Gives Windows-style source its vocabulary and holds no executable functions: integer aliases
// rest on the fixed-width types of <cstdint>, and the pointer, handle and message types rest on
// those aliases. Calling-convention names such as WINAPI expand to nothing, so declarations that
// carry them compile as plain functions. The packing macros and the WPARAM and LPARAM types belong
// together: two 16-bit halves go into one message parameter, and LOWORD and HIWORD take them out
// again.
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t DWORD64;
typedef int32_t BOOL;
typedef uint8_t BOOLEAN;
typedef int32_t INT;
typedef uint32_t UINT;
// Stays 32 bits where the compiler's own long has 64, as on 64-bit Linux, so the two must not be
// mixed in pointers or printf formats.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t LONG64;
typedef uint64_t ULONG64;
typedef float FLOAT;
typedef double DOUBLE;
// A type of its own, apart from wchar_t, which has 32 bits on Linux; the C library's wcs functions
// do not take it.
typedef char16_t WCHAR;
typedef WCHAR TCHAR;
typedef WCHAR OLECHAR;
typedef void VOID;

typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef ULONG_PTR SIZE_T;
typedef LONG_PTR SSIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
// The sign bit marks failure, which is why SUCCEEDED and FAILED need only compare with zero:
// 0x80004005 is negative as a LONG.
typedef LONG HRESULT;
typedef DWORD LCID;
typedef WORD LANGID;
typedef DWORD COLORREF;
typedef WORD ATOM;

typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* PVOID;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef const BYTE* LPCBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* LPLONG;
typedef LONG* PLONG;
typedef BOOL* LPBOOL;
typedef INT* LPINT;
typedef UINT* LPUINT;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef TCHAR* LPTSTR;
typedef const TCHAR* LPCTSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* PCWSTR;

// Handles are opaque pointers; each kind is a distinct type as with STRICT.
typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
// Each use makes a struct of its own, so passing an HWND where an HDC is expected does not
// compile.
#define SHMI_DECLARE_HANDLE(name)                                                                                      \
    struct name##__ {                                                                                                  \
        int unused;                                                                                                    \
    };                                                                                                                 \
    typedef struct name##__* name
SHMI_DECLARE_HANDLE(HWND);
SHMI_DECLARE_HANDLE(HINSTANCE);
SHMI_DECLARE_HANDLE(HKEY);
SHMI_DECLARE_HANDLE(HDC);
SHMI_DECLARE_HANDLE(HMENU);
SHMI_DECLARE_HANDLE(HICON);
SHMI_DECLARE_HANDLE(HFONT);
SHMI_DECLARE_HANDLE(HBITMAP);
SHMI_DECLARE_HANDLE(HBRUSH);
SHMI_DECLARE_HANDLE(HPEN);
SHMI_DECLARE_HANDLE(HRGN);
SHMI_DECLARE_HANDLE(HPALETTE);
SHMI_DECLARE_HANDLE(HACCEL);
SHMI_DECLARE_HANDLE(HRSRC);
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
typedef void* HGDIOBJ;
typedef void* HGLOBAL;
typedef void* HLOCAL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define AFXAPI
#define PASCAL
#define CDECL
#define IN
#define OUT
#define OPTIONAL
#define UNREFERENCED_PARAMETER(p) ((void)(p))

// Text literals are UTF-16: _T("x") is u"x".
#define SHMI_WIDEN2(x) u##x
// The extra macro step lets an argument that is itself a macro expand before the u is pasted on; a
// direct u##x here would paste onto the macro's name.
#define _T(x) SHMI_WIDEN2(x)
#define TEXT(x) SHMI_WIDEN2(x)
#define _TEXT(x) SHMI_WIDEN2(x)
#define OLESTR(x) SHMI_WIDEN2(x)

#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// The high half is widened to DWORD before the shift, so a half of 0x8000 or more does not shift
// into the sign bit of an int. MAKELONG(0x5678, 0x1234) is 0x12345678.
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// The step through DWORD stops sign extension: MAKELONG(0, 0x8000) is negative, yet the parameter
// becomes 0x80000000 with its upper 32 bits clear on a 64-bit machine.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))
// For true arrays only; a pointer compiles too and gives the pointer's size divided by the
// element's.
#define _countof(a) (sizeof(a) / sizeof((a)[0]))

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// Wait results.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define STILL_ACTIVE 259

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

// 100-ns intervals since 1601-01-01 UTC, split in two 32-bit halves.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;

// Both views share the same eight bytes, and u.LowPart is the low half only on a little-endian
// machine.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

struct POINT {
    LONG x;
    LONG y;
};
typedef POINT* LPPOINT;
struct SIZE {
    LONG cx;
    LONG cy;
};
typedef SIZE* LPSIZE;
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
