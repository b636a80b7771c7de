// UTF-16 conversions on utfcpp; case mapping through the C.UTF-8 locale of
// the C library, which carries the full Unicode simple case tables.
#include "platform/platform.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <utf8cpp/utf8.h>

namespace plat {

namespace {

// Most names and document texts are ASCII: those are copied unit by unit,
// without the general conversion's validation and copies.
bool AllAscii(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// The cast matters where char is signed: the byte 0xC3 would otherwise be negative and pass as
// ASCII.
bool AllAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
    if (AllAscii(text)) return std::string(text.begin(), text.end());
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp = text[i++];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
                // Joins a surrogate pair and consumes its second unit: D83D DE00 gives 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i++] - 0xDC00);
            } else {
                // Only the lone unit is replaced; i still points at the unit after it, which the
                // next round reads on its own.
                cp = 0xFFFD;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        // The unchecked append is enough because cp can no longer be a surrogate and a pair
        // reaches at most U+10FFFF.
        utf8::unchecked::append(static_cast<uint32_t>(cp), std::back_inserter(out));
    }
    return out;
}

std::u16string FromUtf8(std::string_view text) {
    if (AllAscii(text)) return std::u16string(text.begin(), text.end());
    std::string valid;
    const std::string* src = nullptr;
    std::string tmp(text);
    // The conversion below does not check its input, so broken bytes must be replaced before it
    // runs. src points at whichever of the two local strings holds the valid text.
    if (!utf8::is_valid(tmp.begin(), tmp.end())) {
        utf8::replace_invalid(tmp.begin(), tmp.end(), std::back_inserter(valid), 0xFFFD);
        src = &valid;
    } else {
        src = &tmp;
    }
    std::u16string out;
    out.reserve(src->size());
    utf8::unchecked::utf8to16(src->begin(), src->end(), std::back_inserter(out));
    return out;
}

bool IsValidUtf8(std::string_view text) { return utf8::is_valid(text.begin(), text.end()); }

std::string ToLatin1(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

std::string ToLatin1LowByte(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) out.push_back(static_cast<char>(static_cast<uint8_t>(c)));
    return out;
}

std::string ToAscii(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

std::u16string FromLatin1(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // Without the cast a signed char 0xE9 would widen to 0xFFE9 instead of U+00E9.
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
}

namespace {

locale_t CaseLocale() {
    // Created once, on first use, and kept for the life of the process. Without C.UTF-8 it falls
    // back to the C locale, which is not bound to map letters beyond ASCII.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

}  // namespace

char16_t ToUpper(char16_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c;
    // Half of a surrogate pair has no case by itself, so letters beyond the Basic Multilingual
    // Plane keep theirs.
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    wint_t u = towupper_l(static_cast<wint_t>(c), CaseLocale());
    return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

char16_t ToLower(char16_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    wint_t u = towlower_l(static_cast<wint_t>(c), CaseLocale());
    return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

void MakeUpper(std::u16string& text) {
    for (auto& c : text) c = ToUpper(c);
}

void MakeLower(std::u16string& text) {
    for (auto& c : text) c = ToLower(c);
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Lower case decides the order of the characters between Z and a: '_' (0x5F) sorts before
        // 'b' (0x62), where upper case would put it after 'B' (0x42).
        char16_t x = ToLower(a[i]), y = ToLower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace plat
