// Text ordering, LIKE and XPath name matching, XML escaping and integer
// conversion of the engine.
#include "platform/platform.h"

#include "runtime/imdb/core/Text.h"

namespace Imdb {
namespace {

const char16_t* Safe(const char16_t* s) { return s ? s : u""; }

// Result of one level of the recursive matchers. Abort means that no later
// start position can match either, so every outer level stops at once;
// without it a pattern with several "%" would retry exponentially often.
enum class Match { kYes, kNo, kAbort };

// The engine's case-insensitive unit test: only the low bytes count, with
// A-Z folded to a-z. A "U+0141" therefore equals "A"; kept for the results
// that stored queries give.
bool SameUnit(char16_t a, char16_t b, bool caseInsensitive) {
    if (!caseInsensitive) return a == b;
    unsigned la = a & 0xFFu, lb = b & 0xFFu;
    if (la >= 0x41 && la <= 0x5A) la += 32;
    if (lb >= 0x41 && lb <= 0x5A) lb += 32;
    return la == lb;
}

Match Like(const char16_t* t, const char16_t* p, bool ci) {
    while (*p && *t) {
        if (*p == u'%') {
            while (*p == u'%') ++p;
            if (!*p) return Match::kYes;
            for (; *t; ++t) {
                if (*p == u'_' || SameUnit(*t, *p, ci)) {
                    Match r = Like(t, p, ci);
                    if (r != Match::kNo) return r;
                }
            }
            return Match::kAbort;
        }
        if (*p != u'_' && !SameUnit(*p, *t, ci)) return Match::kNo;
        ++t;
        ++p;
    }
    if (*t) return Match::kNo;
    while (*p == u'%') ++p;
    return *p ? Match::kAbort : Match::kYes;
}

Match Wild(const char16_t* n, const char16_t* p) {
    while (*p && *n && *p != u'*') {
        if (*p != *n) return Match::kNo;
        ++p;
        ++n;
    }
    if (*p == u'*') {
        while (*p == u'*') ++p;
        if (!*p) return Match::kYes;
        bool onlyDotLeft = p[0] == u'.' && p[1] == 0;
        for (; *n; ++n) {
            if (*n == u'.') onlyDotLeft = false;
            if (*n == *p) {
                Match r = Wild(n, p);
                if (r != Match::kNo) return r;
            }
        }
        return onlyDotLeft ? Match::kYes : Match::kAbort;
    }
    if (!*n) {
        while (*p == u'*') ++p;
        return *p ? Match::kAbort : Match::kYes;
    }
    return Match::kNo;
}

const char16_t* XmlEntity(char16_t c) {
    switch (c) {
    case u'"': return u"&quot;";
    case u'&': return u"&amp;";
    case u'\'': return u"&apos;";
    case u'<': return u"&lt;";
    case u'>': return u"&gt;";
    default: return nullptr;
    }
}

void WriteDigits(uint64_t magnitude, bool negative, char16_t* dest) {
    char16_t digits[20];
    int n = 0;
    do {
        digits[n++] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative) *dest++ = u'-';
    while (n) *dest++ = digits[--n];
    *dest = 0;
}

// Accumulates in unsigned arithmetic so that overflow wraps instead of being
// undefined; the caller narrows.
uint64_t ParseDecimal(const char16_t* s) {
    s = Safe(s);
    while (*s == u' ') ++s;
    bool negative = false;
    if (*s == u'-' || *s == u'+') negative = *s++ == u'-';
    uint64_t v = 0;
    for (; *s >= u'0' && *s <= u'9'; ++s) v = v * 10 + uint64_t(*s - u'0');
    return negative ? 0 - v : v;
}

}  // namespace

int CompareText(const char16_t* a, const char16_t* b) {
    a = Safe(a);
    b = Safe(b);
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a < *b ? -1 : *a > *b ? 1 : 0;
}

int CompareTextN(const char16_t* a, const char16_t* b, size_t n) {
    a = Safe(a);
    b = Safe(b);
    if (n == 0) n = 1;
    for (size_t i = 0;; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (!a[i] || i + 1 >= n) return 0;
    }
}

bool LikeMatch(const char16_t* text, const char16_t* pattern, bool caseInsensitive) {
    text = Safe(text);
    pattern = Safe(pattern);
    if (pattern[0] == u'%' && pattern[1] == 0) return true;
    return Like(text, pattern, caseInsensitive) == Match::kYes;
}

bool WildcardMatch(const char16_t* name, const char16_t* pattern) {
    name = Safe(name);
    pattern = Safe(pattern);
    if (pattern[0] == u'*' && pattern[1] == 0) return true;
    return Wild(name, pattern) == Match::kYes;
}

size_t CountXmlEscapes(char16_t* dest, const char16_t* text) {
    text = Safe(text);
    size_t extra = 0;
    for (size_t i = 0; text[i]; ++i) {
        switch (text[i]) {
        case u'"':
        case u'\'': extra += 5; break;
        case u'&': extra += 4; break;
        case u'<':
        case u'>': extra += 3; break;
        default: dest[i] = text[i];
        }
    }
    return extra;
}

void XmlEscape(char16_t* dest, const char16_t* text) {
    for (text = Safe(text); *text; ++text) {
        if (const char16_t* e = XmlEntity(*text))
            while (*e) *dest++ = *e++;
        else
            *dest++ = *text;
    }
}

void IntToText(int32_t value, char16_t* dest) { Int64ToText(value, dest); }

void Int64ToText(int64_t value, char16_t* dest) {
    // The magnitude of the most negative value only fits unsigned.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    WriteDigits(magnitude, value < 0, dest);
}

void UInt64ToText(uint64_t value, char16_t* dest) { WriteDigits(value, false, dest); }

int32_t TextToInt(const char16_t* text) { return int32_t(uint32_t(ParseDecimal(text))); }

int64_t TextToInt64(const char16_t* text) { return int64_t(ParseDecimal(text)); }

}  // namespace Imdb
