// Sender checks of requests that come from other programs.
#include "platform/platform.h"

#include "platform/ui/SenderCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace plat {

// Answers two questions about a process id: whether the process runs as this program's user, read
// from file ownership under /proc, and which window is its main one, found by walking the
// top-level windows. Id 0 gives false or null.
bool IsProcessOfThisUser(DWORD processId) {
    if (processId == 0) return false;
    if (processId == GetCurrentProcessId()) return true;
    // The owner of /proc/<pid> is the process's effective user.
    struct stat st {};
    const std::string path = "/proc/" + std::to_string(processId);
    if (::stat(path.c_str(), &st) != 0) return false;
    return st.st_uid == ::geteuid();
}

namespace {
struct FindData {
    DWORD pid;
    HWND found;
};
BOOL CALLBACK FindTopLevel(HWND h, LPARAM lParam) {
    auto* data = reinterpret_cast<FindData*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    // A window with an owner is passed over, and FALSE ends the enumeration, so found keeps the
    // first match.
    if (pid == data->pid && IsWindowVisible(h) && !GetWindow(h, GW_OWNER)) {
        data->found = h;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

HWND FindProcessMainWindow(DWORD processId) {
    FindData data{processId, nullptr};
    if (processId) EnumWindows(&FindTopLevel, reinterpret_cast<LPARAM>(&data));
    return data.found;
}

}  // namespace plat
