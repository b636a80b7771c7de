// Who sent a request: whether a process belongs to the user this program
// runs as, and the main window of a process.
#pragma once

#include "platform/ui/WinUser.h"

namespace plat {

// True when the process exists and runs under this program's user (its
// real or effective owner); false for another user's process or one that
// has gone.
bool IsProcessOfThisUser(DWORD processId);
// The process's unowned, visible top-level window, or null. Windows live in
// their process, so only this process's windows can be found.
HWND FindProcessMainWindow(DWORD processId);

}  // namespace plat
