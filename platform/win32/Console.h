// Console control events: SetConsoleCtrlHandler over the process's stop
// signals. SIGINT is Ctrl+C, SIGHUP the console's close and SIGTERM the
// system's shutdown. The handlers run on a thread of their own
// ("console-ctrl"), never inside a signal handler, so they may post
// messages, take locks and log.
#pragma once

#include "platform/win32/Types.h"

#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
#define CTRL_LOGOFF_EVENT 5
#define CTRL_SHUTDOWN_EVENT 6

typedef BOOL(WINAPI* PHANDLER_ROUTINE)(DWORD dwCtrlType);

// Add: the handler is called first from now on; remove: its latest entry
// goes. A null handler with Add TRUE makes the process ignore Ctrl+C, with
// FALSE it takes Ctrl+C again. Handlers are called from the last added to
// the first until one returns TRUE; when none does, the process ends as the
// signal's default would end it.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add);
