// Shortcut files: one line of UTF-8 text, "<n>#<command line>", where n is
// the length of the command line in UTF-16 units and the command line names
// the program (quoted) and its arguments. SHCreateShortcut writes one;
// CreateProcessW runs the command line of a ".lnk" program path that holds
// one, so a shortcut carries arguments that a link on the file system
// could not.
#pragma once

#include "platform/win32/Types.h"

#include <string>

// Writes the shortcut file at the (Windows) shortcut path, replacing one
// there; FALSE with the last error set when it cannot be written.
BOOL SHCreateShortcut(LPCWSTR shortcutPath, LPCWSTR commandLine);

namespace plat {
// The command line of the shortcut file at the host path; false when it
// cannot be read or holds no shortcut.
bool ReadShortcutFile(const std::string& hostPath, std::u16string& commandLine);
}  // namespace plat
