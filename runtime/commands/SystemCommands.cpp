// System commands: shutting down, starting programs, sounds, beeps, waits and
// the emptying of log tables. Every mode runs on the executing thread.
#include "platform/platform.h"

#include "runtime/commands/CommandInterpreter.h"

#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandServices.h"
#include "runtime/commands/CommandStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"

namespace {
constexpr UINT kCloseByCommand = 0x850D;
constexpr UINT kEmptySystemMessages = 0x512, kEmptyDriverMessages = 0x513, kDeleteTraceRows = 0x55A;
}  // namespace

BOOL CCommandInterpreter::ExecuteSystem(CWdeDoc* document) {
    CCommandServices& services = GetCommandServices();
    SystemCommandArgs a;
    a.action = -1;  // a command without "action" does nothing and says so
    GetSystemCommand(a);
    CGlobalData& data = GetGlobalData();
    switch (ULONG(a.action)) {
    case 0:
        services.SetPowerOffAtExit();
        data.LogSystemMessage(IDS_CMD_SHUTDOWN_OS, LOG_COLOUR_NORMAL);
        services.PostMainWindowMessage(kCloseByCommand);
        return TRUE;
    case 1:
        data.LogSystemMessage(IDS_CMD_SHUTDOWN_APP, LOG_COLOUR_NORMAL);
        services.PostMainWindowMessage(WM_CLOSE);
        return TRUE;
    case 2:
        // The line is split into the program and its words and started
        // directly; nothing of it reaches a shell.
        return services.RunProgramAndWait(a.parameters, a.workingPath, a.timeout, false);
    case 3: {
        const bool mainThread = GetCurrentThreadId() == data.m_dwUIThreadId;
        if (mainThread) services.BeginProcessWait(FormatResourceString(IDS_CMD_WAITING_PROCESS, a.parameters));
        const BOOL ended =
            services.RunProgramAndWait(a.parameters, a.workingPath, a.timeout ? a.timeout : INFINITE, true);
        if (mainThread) services.EndProcessWait();
        return ended;
    }
    case 4: {
        CString path = a.parameters;
        ResolveProjectPath(services.GetProjectPath(document), path);
        services.PlaySoundFile(path, a.timeout != 0);
        return TRUE;
    }
    case 5: services.Beep(); return TRUE;
    case 9: Sleep(a.timeout); return TRUE;
    case 10: services.PostHistoricalLogMessage(document, kEmptySystemMessages); return TRUE;
    case 11: services.PostHistoricalLogMessage(document, kEmptyDriverMessages); return TRUE;
    case 12: services.PostTraceMessage(document, kDeleteTraceRows); return TRUE;
    default: ReportFailure(); return FALSE;
    }
}
