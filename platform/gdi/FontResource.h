// Font files added to the system at run time: AddFontResource and
// RemoveFontResource with their Ex forms. Every face of an added file
// (TrueType, OpenType, collections, Windows bitmap .FON/.FNT) is matched by
// its family name ahead of the machine's fonts until the file is removed.
#pragma once

#include "platform/gdi/GdiTypes.h"

#include <string>
#include <string_view>
#include <vector>

#define FR_PRIVATE 0x10
#define FR_NOT_ENUM 0x20

// Sent to the top-level windows after the set of fonts changed.
#ifndef WM_FONTCHANGE
#define WM_FONTCHANGE 0x001D
#endif

// fileName is a project (Windows) path; a bare name is looked for in the
// current folder, the program's folder and then the root's "\Windows"
// folder. Returns the number of faces added, 0 with the last error set
// (ERROR_INVALID_PARAMETER, ERROR_FILE_NOT_FOUND, ERROR_INVALID_DATA for a
// file that is not a complete font). A file added twice must be removed
// twice.
int AddFontResourceW(LPCWSTR fileName);
// fl: FR_PRIVATE and/or FR_NOT_ENUM (they change nothing in one process
// but must be given again to remove the file); reserved must be NULL.
int AddFontResourceExW(LPCWSTR fileName, DWORD fl, PVOID reserved);
// Takes one addition of the file back (FALSE, ERROR_FILE_NOT_FOUND when it
// was not added with these flags). Fonts already in use keep their faces.
BOOL RemoveFontResourceW(LPCWSTR fileName);
BOOL RemoveFontResourceExW(LPCWSTR fileName, DWORD fl, PVOID reserved);
#define AddFontResource AddFontResourceW
#define AddFontResourceEx AddFontResourceExW
#define RemoveFontResource RemoveFontResourceW
#define RemoveFontResourceEx RemoveFontResourceExW

namespace plat {

// The family names of the faces an added file brings (in the file's order,
// one per face), empty when the file is not added now.
std::vector<std::u16string> AddedFontFaces(std::u16string_view fileName);

// Starts reading the machine's font configuration on a thread of its own
// (every configuration file is parsed: a few milliseconds), so that the
// first font a program realises does not wait for all of it. Without this
// call the first match reads it.
void PrepareSystemFonts();

}  // namespace plat
