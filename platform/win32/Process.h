// Child processes: CreateProcessW over posix_spawn, the process handle as a
// waitable object signalled when the child ends, its exit code, and
// termination.
#pragma once

#include "platform/win32/Types.h"

#include <string>
#include <string_view>

#define CREATE_NEW_CONSOLE 0x00000010

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

// As on the device platform, lpCommandLine holds only the arguments when
// lpApplicationName is given; without it the first token of the command line
// names the program. The program path goes through the path mapping, and a
// ".exe" name that does not exist stands for the file without extension.
// hThread is a second handle to the process (signalled at the same time).
// CREATE_NEW_CONSOLE starts the program in a process group of its own, so
// that the signals of this program's terminal and group do not reach it.
// Environment, folder and start-up records are not supported and must be
// null; CREATE_SUSPENDED is refused with ERROR_INVALID_PARAMETER.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPVOID lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
#define CreateProcess CreateProcessW

// STILL_ACTIVE while the child runs; a child ended by a signal reports the
// code given to TerminateProcess, otherwise 128 + the signal number.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
DWORD GetProcessId(HANDLE hProcess);

namespace plat {
// The host program a Windows program path stands for ("" when unmappable).
std::string MapProgramPath(std::u16string_view windowsPath);
// Whether a process of that id runs (a zombie has ended).
bool IsProcessRunning(uint32_t pid);
// Ends a process that is not a child of this one, when it runs the program
// of that file name (a check against a reused id): asked first, then killed
// after the time. False when it was not that program or could not be ended.
bool EndProgramProcess(uint32_t pid, std::string_view programName, DWORD waitMs);
}  // namespace plat
