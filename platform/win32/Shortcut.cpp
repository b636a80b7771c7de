// Shortcut files, written whole into a temporary file beside and renamed
// over the old one, so a reader never sees half of one.
#include "platform/platform.h"

#include "platform/win32/Shortcut.h"

#include "platform/win32/PathMap.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace {

// Longer command lines are no shortcut (nor a command line of the platform).
constexpr size_t kMaxCommandLine = 32767;

}  // namespace

BOOL SHCreateShortcut(LPCWSTR shortcutPath, LPCWSTR commandLine) {
    if (!shortcutPath || !*shortcutPath || !commandLine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string line(commandLine);
    if (line.size() > kMaxCommandLine || line.find_first_of(u"\r\n") != std::u16string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string host;
    if (!plat::MapPath(shortcutPath, &host)) return FALSE;
    const std::string temp = host + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << line.size() << '#' << plat::ToUtf8(line) << "\r\n";
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
    }
    if (std::rename(temp.c_str(), host.c_str()) != 0) {
        const int e = errno;
        std::remove(temp.c_str());
        SetLastError(plat::Win32ErrorFromErrno(e));
        return FALSE;
    }
    return TRUE;
}

bool plat::ReadShortcutFile(const std::string& hostPath, std::u16string& commandLine) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) return false;
    std::string text;
    std::getline(in, text);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const size_t hash = text.find('#');
    if (hash == 0 || hash == std::string::npos || hash > 5) return false;
    size_t length = 0;
    for (size_t i = 0; i < hash; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        length = length * 10 + size_t(text[i] - '0');
    }
    const std::u16string line = plat::FromUtf8(text.substr(hash + 1));
    // A count that does not match is a damaged file, not a shorter command.
    if (line.size() != length || line.empty()) return false;
    commandLine = line;
    return true;
}
