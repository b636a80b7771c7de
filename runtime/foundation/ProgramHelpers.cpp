// Starting other programs, with or without waiting for their end.
#include "platform/platform.h"

#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"

namespace {

// Steps shared by both starts; false (logged) when the process was not made.
bool StartProgram(const CString& commandLine, DWORD& error, PROCESS_INFORMATION& pi) {
    CString lower(commandLine);
    lower.MakeLower();
    const int exe = lower.Find(u".exe");
    CString module = commandLine, args;
    const int closing = commandLine.GetLength() > 1 && commandLine[0] == u'"' ? commandLine.Find(u'"', 1) : -1;
    if (closing > 0) {
        // A quoted program path may hold blanks; the arguments follow it.
        module = commandLine.Mid(1, closing - 1);
        args = commandLine.Mid(closing + 1).TrimLeft();
    } else if (exe >= 0) {
        module = commandLine.Left(exe + 4);
        if (commandLine.GetLength() > exe + 5) args = commandLine.Mid(exe + 5);
    }
    std::u16string argBuf = args.Str();
    pi = PROCESS_INFORMATION{};
    const BOOL created = CreateProcessW(module.GetString(), argBuf.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                                        nullptr, nullptr, nullptr, &pi);
    error = GetLastError();
    if (created) return true;
    // The platform layer has no system message texts, so the numbered line
    // is what the System page gets.
    GetGlobalData().LogSystemText(FormatResourceString(1139, int(error)));
    return false;
}

}  // namespace

bool ExecuteProgramAndWait(const CString& commandLine, DWORD& error, DWORD timeout, bool pump) {
    PROCESS_INFORMATION pi;
    if (!StartProgram(commandLine, error, pi)) return false;
    const bool ended = pump ? WaitForObjectPumpingMessages(pi.hProcess, timeout)
                            : WaitForSingleObject(pi.hProcess, timeout) != WAIT_TIMEOUT;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ended;
}

bool ExecuteProgram(const CString& commandLine, DWORD& error) {
    PROCESS_INFORMATION pi;
    if (!StartProgram(commandLine, error, pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}
