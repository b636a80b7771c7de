// Text helpers shared by the whole engine: ordering of UTF-16 texts, the SQL
// LIKE test, the XPath name test, escaping for XML output and conversion
// between integers and decimal text.
//
// Texts are zero-terminated UTF-16 and compared by code unit, without locale.
// A null text pointer counts as the empty text. Nothing here allocates or
// locks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Imdb {

// -1, 0 or 1 as a orders before, equal to or after b; a prefix is smaller.
int CompareText(const char16_t* a, const char16_t* b);

// As CompareText over at most n units; n of 0 compares the first unit.
int CompareTextN(const char16_t* a, const char16_t* b, size_t n);

// SQL LIKE: "%" any run, "_" one unit, no escape character. Case-insensitive
// comparison folds A-Z on the low byte of each unit only, as the engine
// always has.
bool LikeMatch(const char16_t* text, const char16_t* pattern, bool caseInsensitive);

// XPath name test: "*" any run (case matters); a pattern ending in "*."
// also matches a name without a dot after the star.
bool WildcardMatch(const char16_t* name, const char16_t* pattern);

// Extra units that XML escaping of text needs. Copies every unit that needs
// no escape into dest at its own index, so a result of 0 leaves dest holding
// the text (without terminator). dest needs room for the text's length.
size_t CountXmlEscapes(char16_t* dest, const char16_t* text);

// Writes text with " & ' < > replaced by their entities; no terminator.
// dest needs the text's length plus CountXmlEscapes units.
void XmlEscape(char16_t* dest, const char16_t* text);

// Decimal text with a terminator; dest needs 12 units (32-bit) or 21 units
// (64-bit).
void IntToText(int32_t value, char16_t* dest);
void Int64ToText(int64_t value, char16_t* dest);
void UInt64ToText(uint64_t value, char16_t* dest);

// Leading blanks, an optional sign, then digits up to the first other unit.
// No digits give 0; overflow wraps without report.
int32_t TextToInt(const char16_t* text);
int64_t TextToInt64(const char16_t* text);

}  // namespace Imdb
