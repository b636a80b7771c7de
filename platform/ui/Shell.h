// The shell's notification area (the tray): icons that programs add with a
// tip and a callback message. This system has no task bar to show them in;
// the area is kept in the process, where the display and tests read it.
// When the area restarts it broadcasts the registered message
// "TaskbarCreated" to the top-level windows, as the platform's shell does.
#pragma once

#include "platform/ui/WinUser.h"

#include <string>
#include <vector>

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004

// The platform's record has 32-bit pointers (152 bytes); here cbSize is the
// size of this one.
struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[64];
};
typedef NOTIFYICONDATAW* PNOTIFYICONDATAW;

BOOL Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpdata);
inline BOOL Shell_NotifyIcon(DWORD m, PNOTIFYICONDATAW d) { return Shell_NotifyIconW(m, d); }

namespace plat {
struct NotifyIcon {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;
    HICON icon = nullptr;
    std::u16string tip;
};
std::vector<NotifyIcon> NotifyIcons();
// Off: every add fails (as while the platform's shell is not running).
void SetNotificationAreaRunning(bool running);
// The shell restarted: the area is emptied and "TaskbarCreated" posted.
void RestartNotificationArea();
}  // namespace plat
