// CString: the framework's string class over UTF-16 (std::u16string).
// Narrow text given to it is taken as UTF-8, the code page of this platform.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Printf.h"
#include "platform/win32/Unicode.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

class CString {
public:
    typedef TCHAR XCHAR;

    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(const char16_t* s) : m_s(s ? s : u"") {}
    CString(const char16_t* s, int length);
    CString(char16_t ch, int repeat = 1);
    CString(const char* utf8);
    CString(const std::u16string& s) : m_s(s) {}
    CString(std::u16string&& s) noexcept : m_s(std::move(s)) {}
    CString(std::u16string_view s) : m_s(s) {}
    explicit CString(const std::string& utf8) : m_s(plat::FromUtf8(utf8)) {}

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char16_t* s) {
        m_s = s ? s : u"";
        return *this;
    }
    CString& operator=(const char* utf8);
    CString& operator=(char16_t ch) {
        m_s.assign(1, ch);
        return *this;
    }
    CString& operator=(const std::u16string& s) {
        m_s = s;
        return *this;
    }

    // Length and access.
    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    TCHAR GetAt(int index) const;
    void SetAt(int index, TCHAR ch);
    TCHAR operator[](int index) const { return GetAt(index); }
    operator const char16_t*() const { return m_s.c_str(); }
    const char16_t* GetString() const { return m_s.c_str(); }
    const std::u16string& Str() const { return m_s; }
    std::u16string& Str() { return m_s; }
    std::string ToUtf8() const { return plat::ToUtf8(m_s); }

    // Concatenation.
    CString& operator+=(const CString& s) {
        m_s += s.m_s;
        return *this;
    }
    CString& operator+=(const char16_t* s) {
        if (s) m_s += s;
        return *this;
    }
    CString& operator+=(char16_t ch) {
        m_s += ch;
        return *this;
    }
    CString& operator+=(const char* utf8) { return *this += CString(utf8); }
    void Append(const char16_t* s) { *this += s; }
    void Append(const char16_t* s, int length);
    void Append(const CString& s) { m_s += s.m_s; }
    void AppendChar(char16_t ch) { m_s += ch; }
    void SetString(const char16_t* s) { *this = s; }
    void SetString(const char16_t* s, int length);

    // Comparison, ordinal like wcscmp / _wcsicmp.
    int Compare(const char16_t* s) const;
    int CompareNoCase(const char16_t* s) const;
    int Collate(const char16_t* s) const { return Compare(s); }
    int CollateNoCase(const char16_t* s) const { return CompareNoCase(s); }

    // Extraction; out-of-range arguments are clamped as the framework does.
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char16_t* charSet) const;
    CString SpanExcluding(const char16_t* charSet) const;
    CString Tokenize(const char16_t* tokens, int& start) const;

    // Changes in place.
    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    int Replace(char16_t oldCh, char16_t newCh);
    int Replace(const char16_t* oldText, const char16_t* newText);
    int Remove(char16_t ch);
    int Insert(int index, char16_t ch);
    int Insert(int index, const char16_t* s);
    int Delete(int index, int count = 1);
    CString& Trim();
    CString& Trim(char16_t target);
    CString& Trim(const char16_t* targets);
    CString& TrimLeft();
    CString& TrimLeft(char16_t target);
    CString& TrimLeft(const char16_t* targets);
    CString& TrimRight();
    CString& TrimRight(char16_t target);
    CString& TrimRight(const char16_t* targets);
    void Truncate(int length);

    // Searching; -1 when not found.
    int Find(char16_t ch, int start = 0) const;
    int Find(const char16_t* sub, int start = 0) const;
    int ReverseFind(char16_t ch) const;
    int FindOneOf(const char16_t* charSet) const;

    // Direct buffer access: GetBuffer(n) gives room for n characters and a NUL;
    // ReleaseBuffer(-1) takes the length up to the first NUL.
    char16_t* GetBuffer(int minLength = 0);
    char16_t* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);
    void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength); }
    void Preallocate(int length) { m_s.reserve(length > 0 ? length : 0); }
    void FreeExtra() { m_s.shrink_to_fit(); }

    // Formatting with the platform's printf rules (see platform/win32/Printf.h).
    template <class... A>
    void Format(const char16_t* format, const A&... args);
    template <class... A>
    void AppendFormat(const char16_t* format, const A&... args) {
        m_s += plat::Format(format, args...);
    }
    void FormatV(const char16_t* format, const plat::FormatArg* args, size_t count) {
        plat::FormatPrintf(m_s, format, args, count);
    }

private:
    std::u16string m_s;
};

namespace plat {
inline FormatArg MakeFormatArg(const CString& s) { return MakeFormatArg(s.GetString()); }

// Turns a typed argument pack into the list the formatter takes; an empty pack
// gives an empty array so no zero-length C array is ever declared.
template <class... A>
std::array<FormatArg, sizeof...(A)> MakeFormatArgs(const A&... args) {
    return {MakeFormatArg(args)...};
}
}  // namespace plat

// Formats into the string's own buffer, so a string formatted again and again
// (a log line) allocates only when it grows.
template <class... A>
void CString::Format(const char16_t* format, const A&... args) {
    const auto list = plat::MakeFormatArgs(args...);
    plat::FormatPrintf(m_s, format, list.data(), list.size());
}

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char16_t* b);
CString operator+(const char16_t* a, const CString& b);
CString operator+(const CString& a, char16_t b);
CString operator+(char16_t a, const CString& b);

// Equal texts are equal code units: compared as bytes, which the standard
// library does for narrow strings only.
inline bool operator==(const CString& a, const CString& b) {
    const std::u16string& x = a.Str();
    const std::u16string& y = b.Str();
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(char16_t)) == 0;
}
inline bool operator==(const CString& a, const char16_t* b) { return a.Compare(b) == 0; }
inline bool operator==(const char16_t* a, const CString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return !(a == b); }
inline bool operator!=(const CString& a, const char16_t* b) { return !(a == b); }
inline bool operator!=(const char16_t* a, const CString& b) { return !(b == a); }
inline bool operator<(const CString& a, const CString& b) { return a.Str() < b.Str(); }
inline bool operator<(const CString& a, const char16_t* b) { return a.Compare(b) < 0; }
inline bool operator>(const CString& a, const CString& b) { return b < a; }
inline bool operator<=(const CString& a, const CString& b) { return !(b < a); }
inline bool operator>=(const CString& a, const CString& b) { return !(a < b); }

template <>
struct std::hash<CString> {
    size_t operator()(const CString& s) const noexcept { return std::hash<std::u16string>()(s.Str()); }
};

typedef CString CStringW;
