// The one place where UTF-16 text meets UTF-8 (file names, the console,
// libraries) and ISO-8859-1, and where characters change case.
#pragma once

#include "platform/win32/Types.h"

#include <string>
#include <string_view>

namespace plat {

// Invalid sequences (lone surrogates, broken UTF-8) become U+FFFD; nothing is
// dropped silently.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

// Characters above U+00FF become '?'.
std::string ToLatin1(std::u16string_view text);
std::u16string FromLatin1(std::string_view text);
// Each unit keeps only its low byte (U+0141 becomes 0x41): the narrowing of
// the driver interface and of the files that store one byte per character,
// whose writers check the range first where it matters.
std::string ToLatin1LowByte(std::u16string_view text);
// Characters above U+007F become '?', for text that only a C runtime call
// (a number, a keyword) reads.
std::string ToAscii(std::u16string_view text);

// Simple (one unit to one unit) case mapping of the whole Basic Multilingual Plane.
char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);
void MakeUpper(std::u16string& text);
void MakeLower(std::u16string& text);

// Ordinal comparison ignoring case, as _wcsicmp: <0, 0, >0.
int CompareNoCase(std::u16string_view a, std::u16string_view b);

// A NUL-terminated UTF-16 string's length; 0 for null.
inline size_t StrLen(const char16_t* s) { return s ? std::char_traits<char16_t>::length(s) : 0; }

}  // namespace plat
