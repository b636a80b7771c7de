/*
 * Turns a failed open or write into the words that follow a failure line. The path is examined
 * first, from its folder upwards and then the target itself, because that names what to mend. The
 * system's error code is put into words only when the path explains nothing.
 */
#include "platform/platform.h"

#include "runtime/logging/FileRefusal.h"

#include "platform/win32/PathMap.h"
#include "platform/win32/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

std::string Kind(mode_t mode) {
    if (S_ISREG(mode)) return "a file";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a folder";
}

}  // namespace

CString WhyFileCannotBeWritten(const CString& path, DWORD osError) {
    std::string host;
    plat::MapPath(path.Str(), &host);
    if (!host.empty()) {
        // The nearest folder of the path that is there says whether the path
        // can lead anywhere.
        std::string folder = host.substr(0, host.rfind('/'));
        std::string missing;
        // Climbs until a folder is found. For /a/b/c/f with only /a present it passes /a/b/c and
        // /a/b, so `missing` ends as /a/b, the topmost absent folder.
        while (!folder.empty()) {
            struct stat st {};
            if (stat(folder.c_str(), &st) == 0) {
                const std::u16string shown = plat::ToWindowsPath(folder);
                if (!S_ISDIR(st.st_mode))
                    return CString(u"its folder '" + shown + u"' is " + plat::FromUtf8(Kind(st.st_mode)));
                if (!missing.empty())
                    return CString(u"its folder '" + plat::ToWindowsPath(missing) + u"' does not exist");
                break;
            }
            // Other errors, such as a denied search, do not show that the folder is absent, so the
            // climb ends and the checks below decide.
            if (errno != ENOENT && errno != ENOTDIR) break;
            missing = folder;
            folder = folder.substr(0, folder.rfind('/'));
        }
        const std::string kind = plat::NotARegularFile(host);
        if (kind.rfind("is ", 0) == 0) return CString(("it " + kind).c_str());
    }
    switch (osError) {
    case 0: return CString(u"the system gave no reason");
    case ERROR_ACCESS_DENIED: return CString(u"access to it is denied");
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return CString(u"another program holds it");
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return CString(u"the disk is full");
    case ERROR_WRITE_PROTECT: return CString(u"the disk is read-only");
    default: break;
    }
    CString text;
    text.Format(u"system error %lu", static_cast<unsigned long>(osError));
    return text;
}
