// CString operations. Index arguments are clamped the way the framework
// clamps them, so a caller's off-by-one never reads outside the text.
#include "platform/platform.h"

#include <algorithm>

namespace {

// Holds the text work behind CString: every method here acts on the single std::u16string m_s.
// Indexes and lengths are int counts of UTF-16 units, so a character outside the basic plane takes
// two places. Editing methods change m_s in place, while extracting ones build a new CString.
// InSet and IsSpace are the tests that the trimming, spanning, token and search loops share. Code
// that writes through GetBuffer must call ReleaseBuffer before it relies on the length again.
bool InSet(char16_t c, const char16_t* set) {
    if (!set) return false;
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

// Covers tabs, line breaks, no-break spaces and the ideographic space. The zero-width space 0x200B
// lies just outside the 0x2000 range, so Trim keeps it.
bool IsSpace(char16_t c) {
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// Copies exactly length units without looking for a NUL, so s must hold that many. A null s or a
// length of 0 or less gives an empty string.
CString::CString(const char16_t* s, int length) {
    if (s && length > 0) m_s.assign(s, static_cast<size_t>(length));
}

CString::CString(char16_t ch, int repeat) {
    if (repeat > 0) m_s.assign(static_cast<size_t>(repeat), ch);
}

CString::CString(const char* utf8) {
    if (utf8) m_s = plat::FromUtf8(utf8);
}

CString& CString::operator=(const char* utf8) {
    m_s = utf8 ? plat::FromUtf8(utf8) : std::u16string();
    return *this;
}

TCHAR CString::GetAt(int index) const {
    // An index equal to the length reads as 0, just as the closing NUL would.
    if (index < 0 || index >= GetLength()) return 0;
    return m_s[static_cast<size_t>(index)];
}

void CString::SetAt(int index, TCHAR ch) {
    // Writing at the length does not extend the string; the call is ignored.
    if (index >= 0 && index < GetLength()) m_s[static_cast<size_t>(index)] = ch;
}

void CString::Append(const char16_t* s, int length) {
    if (s && length > 0) m_s.append(s, static_cast<size_t>(length));
}

// Where Append ignores a null pointer or a length of 0 or less, this empties the text.
void CString::SetString(const char16_t* s, int length) {
    if (s && length > 0)
        m_s.assign(s, static_cast<size_t>(length));
    else
        m_s.clear();
}

int CString::Compare(const char16_t* s) const {
    // A null s compares as empty text, so it equals an empty string.
    int r = m_s.compare(s ? s : u"");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char16_t* s) const { return plat::CompareNoCase(m_s, s ? s : u""); }

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    int len = GetLength();
    if (first >= len) return CString();
    // Written as len - first because first + count could overflow int. With 10 units, Mid(8, 5)
    // has 2 left and returns those.
    if (count > len - first) count = len - first;
    return CString(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const {
    if (count <= 0) return CString();
    return CString(m_s.substr(0, std::min(static_cast<size_t>(count), m_s.size())));
}

CString CString::Right(int count) const {
    if (count <= 0) return CString();
    // Capping the count first keeps m_s.size() - n from wrapping below zero.
    size_t n = std::min(static_cast<size_t>(count), m_s.size());
    return CString(m_s.substr(m_s.size() - n));
}

CString CString::SpanIncluding(const char16_t* charSet) const {
    size_t i = 0;
    while (i < m_s.size() && InSet(m_s[i], charSet)) ++i;
    return CString(m_s.substr(0, i));
}

// A null set matches nothing, so the whole text comes back; SpanIncluding then gives an empty
// string.
CString CString::SpanExcluding(const char16_t* charSet) const {
    size_t i = 0;
    while (i < m_s.size() && !InSet(m_s[i], charSet)) ++i;
    return CString(m_s.substr(0, i));
}

// The caller starts with start = 0 and passes it back unchanged until it becomes -1. Runs of
// separators are skipped, so no empty token appears between them. For "a,,b" and "," the calls
// give "a" with start 2, "b" with start 5, then an empty string with -1.
CString CString::Tokenize(const char16_t* tokens, int& start) const {
    if (start < 0 || start >= GetLength() || !tokens) {
        start = -1;
        return CString();
    }
    size_t i = static_cast<size_t>(start);
    while (i < m_s.size() && InSet(m_s[i], tokens)) ++i;
    if (i >= m_s.size()) {
        start = -1;
        return CString();
    }
    size_t j = i;
    while (j < m_s.size() && !InSet(m_s[j], tokens)) ++j;
    // Steps over the separator that ended the token. At the end of the text this is length + 1,
    // which the first test of the next call turns into -1.
    start = static_cast<int>(j + 1);
    return CString(m_s.substr(i, j - i));
}

CString& CString::MakeUpper() {
    plat::MakeUpper(m_s);
    return *this;
}

CString& CString::MakeLower() {
    plat::MakeLower(m_s);
    return *this;
}

CString& CString::MakeReverse() {
    std::reverse(m_s.begin(), m_s.end());
    return *this;
}

int CString::Replace(char16_t oldCh, char16_t newCh) {
    int n = 0;
    for (auto& c : m_s)
        if (c == oldCh) {
            c = newCh;
            ++n;
        }
    return n;
}

int CString::Replace(const char16_t* oldText, const char16_t* newText) {
    size_t oldLen = plat::StrLen(oldText);
    // An empty search text would match without moving pos forward, and the loop would not end.
    if (oldLen == 0) return 0;
    std::u16string_view from(oldText, oldLen);
    std::u16string_view to(newText ? newText : u"");
    // Building the result apart from m_s keeps both arguments valid even if they point into this
    // string, and inserted text is not searched again: "a" to "aa" in "aba" gives "aabaa" and
    // returns 2.
    std::u16string out;
    int n = 0;
    size_t pos = 0;
    for (;;) {
        size_t hit = m_s.find(from, pos);
        if (hit == std::u16string::npos) break;
        out.append(m_s, pos, hit - pos);
        out.append(to);
        pos = hit + oldLen;
        ++n;
    }
    if (n) {
        // Adds the tail after the last match. Without a match m_s is left as it was.
        out.append(m_s, pos, std::u16string::npos);
        m_s.swap(out);
    }
    return n;
}

int CString::Remove(char16_t ch) {
    size_t before = m_s.size();
    // std::remove packs the kept units at the front, and erase drops the leftover tail.
    m_s.erase(std::remove(m_s.begin(), m_s.end(), ch), m_s.end());
    return static_cast<int>(before - m_s.size());
}

int CString::Insert(int index, char16_t ch) {
    // An index past the end appends, and a negative one inserts at the front.
    index = std::clamp(index, 0, GetLength());
    m_s.insert(m_s.begin() + index, ch);
    return GetLength();
}

int CString::Insert(int index, const char16_t* s) {
    index = std::clamp(index, 0, GetLength());
    if (s) m_s.insert(static_cast<size_t>(index), s);
    return GetLength();
}

// Returns the new length, not the number of units deleted.
int CString::Delete(int index, int count) {
    if (index < 0) index = 0;
    if (count > 0 && index < GetLength()) {
        count = std::min(count, GetLength() - index);
        m_s.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    }
    return GetLength();
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < m_s.size() && IsSpace(m_s[i])) ++i;
    m_s.erase(0, i);
    return *this;
}

CString& CString::TrimLeft(char16_t target) {
    size_t i = 0;
    while (i < m_s.size() && m_s[i] == target) ++i;
    m_s.erase(0, i);
    return *this;
}

CString& CString::TrimLeft(const char16_t* targets) {
    size_t i = 0;
    while (i < m_s.size() && InSet(m_s[i], targets)) ++i;
    m_s.erase(0, i);
    return *this;
}

CString& CString::TrimRight() {
    size_t n = m_s.size();
    while (n > 0 && IsSpace(m_s[n - 1])) --n;
    m_s.resize(n);
    return *this;
}

CString& CString::TrimRight(char16_t target) {
    size_t n = m_s.size();
    while (n > 0 && m_s[n - 1] == target) --n;
    m_s.resize(n);
    return *this;
}

CString& CString::TrimRight(const char16_t* targets) {
    size_t n = m_s.size();
    while (n > 0 && InSet(m_s[n - 1], targets)) --n;
    m_s.resize(n);
    return *this;
}

// Trimming the right end first leaves fewer units for the erase at the front to move.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char16_t target) { return TrimRight(target).TrimLeft(target); }
CString& CString::Trim(const char16_t* targets) { return TrimRight(targets).TrimLeft(targets); }

void CString::Truncate(int length) {
    if (length >= 0 && length < GetLength()) m_s.resize(static_cast<size_t>(length));
}

int CString::Find(char16_t ch, int start) const {
    if (start < 0) start = 0;
    if (start >= GetLength()) return -1;
    size_t hit = m_s.find(ch, static_cast<size_t>(start));
    return hit == std::u16string::npos ? -1 : static_cast<int>(hit);
}

int CString::Find(const char16_t* sub, int start) const {
    if (!sub) return -1;
    if (start < 0) start = 0;
    // Unlike the single-character search, a start equal to the length is allowed, because empty
    // text is found there: searching "abc" for "" from 3 gives 3.
    if (start > GetLength()) return -1;
    size_t hit = m_s.find(sub, static_cast<size_t>(start));
    return hit == std::u16string::npos ? -1 : static_cast<int>(hit);
}

int CString::ReverseFind(char16_t ch) const {
    size_t hit = m_s.rfind(ch);
    return hit == std::u16string::npos ? -1 : static_cast<int>(hit);
}

int CString::FindOneOf(const char16_t* charSet) const {
    for (size_t i = 0; i < m_s.size(); ++i)
        if (InSet(m_s[i], charSet)) return static_cast<int>(i);
    return -1;
}

// Grows the text with NULs but does not shrink it, and GetLength reports the grown size until
// ReleaseBuffer. For "abc", GetBuffer(10) makes the length 10, and ReleaseBuffer() brings it back
// to 3. The pointer holds only until the string is next resized or reassigned.
char16_t* CString::GetBuffer(int minLength) {
    if (minLength > GetLength()) m_s.resize(static_cast<size_t>(minLength), u'\0');
    return m_s.data();
}

char16_t* CString::GetBufferSetLength(int length) {
    // Unlike GetBuffer, this also shortens the text; a negative length counts as 0.
    m_s.resize(static_cast<size_t>(std::max(length, 0)), u'\0');
    return m_s.data();
}

void CString::ReleaseBuffer(int newLength) {
    // The scan stops at the size, so a buffer filled without a NUL keeps its full length. An
    // explicit length beyond the size is ignored.
    if (newLength < 0) {
        size_t n = 0;
        while (n < m_s.size() && m_s[n] != 0) ++n;
        m_s.resize(n);
    } else if (static_cast<size_t>(newLength) <= m_s.size()) {
        m_s.resize(static_cast<size_t>(newLength));
    }
}

CString operator+(const CString& a, const CString& b) { return CString(a.Str() + b.Str()); }
CString operator+(const CString& a, const char16_t* b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const char16_t* a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, char16_t b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(char16_t a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
