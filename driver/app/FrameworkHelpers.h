// Shared helpers of the driver framework: bits of byte buffers, dates,
// paths, string lists in the XML archive, and the framework's rules for
// reading attributes (a flag is true only for "true").
#pragma once

#include "platform/win32/Types.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <string>
#include <vector>

namespace tarkon {

BYTE* SetBit(BYTE* buffer, WORD bit);
BYTE* ClearBit(BYTE* buffer, WORD bit);
int TestBit(const BYTE* buffer, WORD bit);
BYTE* ToggleBit(BYTE* value, WORD bit);

// The current local date with milliseconds, as an automation date.
DATE GetCurrentDate();
DWORD GetElapsedMs(DATE since);
bool FileExists(const std::u16string& path);
// 0 and last error 87 for a missing argument; the length when the path and
// its terminator fit the capacity (filePart then points into out), else
// the capacity needed, nothing copied.
DWORD SplitPath(const char16_t* path, DWORD capacity, char16_t* out, char16_t** filePart);

void WriteStringList(markup::CMarkupArchive& ar, const char16_t* element, const std::vector<std::u16string>& list);
void ReadStringList(markup::CMarkupArchive& ar, const char16_t* element, std::vector<std::u16string>& list);

// The attribute's text; empty when missing.
std::u16string ReadText(const markup::CMarkupArchive& ar, const char16_t* name);
// Unchanged when the attribute is missing or empty; true exactly for "true".
void ReadFlag(const markup::CMarkupArchive& ar, const char16_t* name, BYTE& flag);
void WriteFlag(markup::CMarkupArchive& ar, const char16_t* name, bool flag);

}  // namespace tarkon
