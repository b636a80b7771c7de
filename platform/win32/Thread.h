// Threads and processes: creation, suspension before start, priorities,
// exit codes, thread names, and sleeping.
#pragma once

#include "platform/win32/Types.h"

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);

#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000

// The eight levels of the original device platform: 0 is the highest and
// normal is 3. They are the real-time priorities 248..255 of
// CeSetThreadPriority.
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// The thread starts at once unless CREATE_SUSPENDED is given; a suspended
// thread runs its routine when ResumeThread brings its count to 0. The
// handle is signalled when the thread has ended.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId);
// Returns the previous suspend count, or (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE hThread);
// Raises the suspend count of a thread that has not begun its routine yet.
// A thread that already runs cannot be stopped from outside on this platform:
// the call fails with ERROR_NOT_SUPPORTED.
DWORD SuspendThread(HANDLE hThread);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// Pseudo handles that stand for the calling thread / process in the calls
// that take a thread or process handle; they need no CloseHandle.
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();

// The priority is kept and reported as given; the scheduler is not asked to
// apply it (ordinary users may not raise priorities on Linux).
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
int GetThreadPriority(HANDLE hThread);
// Real-time priority 0 (highest) .. 255; SetThreadPriority(n) is
// CeSetThreadPriority(248 + n). A thread above 248 reports
// THREAD_PRIORITY_TIME_CRITICAL to GetThreadPriority.
BOOL CeSetThreadPriority(HANDLE hThread, int nPriority);
int CeGetThreadPriority(HANDLE hThread);

// STILL_ACTIVE while the thread runs, then its exit code.
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// Ends the calling thread; destructors of its stack run (the stack is
// unwound), so callers must not swallow the unwinding with catch (...)
// without rethrowing.
[[noreturn]] void ExitThread(DWORD dwExitCode);
// Marks the thread ended with the given exit code: its handle is signalled
// and waiters go on. The thread itself cannot be stopped safely here and
// runs on, detached, until its routine returns; a process that must really
// stop a stuck thread ends the process.
BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode);

void Sleep(DWORD dwMilliseconds);
// No asynchronous procedure calls exist here, so an alertable sleep is an
// ordinary one and returns 0.
DWORD SleepEx(DWORD dwMilliseconds, BOOL bAlertable);

namespace plat {
// Names the calling thread for top -H and debuggers (at most 15 bytes of
// UTF-8 are kept).
void SetThreadName(std::u16string_view name);
void SetThreadName(const char* name);
// The OS thread id of a thread handle, or 0.
DWORD ThreadIdOfHandle(HANDLE hThread);
}  // namespace plat
