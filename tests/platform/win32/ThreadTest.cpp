// Threads: suspended start, suspend counts, exit codes, ExitThread,
// TerminateThread, priorities and names.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace {

// Raised by each run of CountAndReturn on whatever thread it runs, hence atomic. It outlives a
// test, so a test that checks it sets it to 0 first.
std::atomic<int> g_runs{0};

// Hands its parameter back as the exit code: the pointer value 42 comes out as 42.
DWORD WINAPI CountAndReturn(LPVOID p) {
    ++g_runs;
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p));
}

TEST(Thread, SuspendedThreadRunsOnlyWhenItsCountReachesZero) {
    g_runs = 0;
    DWORD id = 0;
    // Created suspended, which is a suspend count of 1. Until that count is 0 the function does
    // not run and the exit code reads STILL_ACTIVE.
    HANDLE h = CreateThread(nullptr, 0, CountAndReturn, reinterpret_cast<LPVOID>(42), CREATE_SUSPENDED, &id);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(plat::ThreadIdOfHandle(h), id);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));

    // Each line: the call and the previous count it returns.
    EXPECT_EQ(SuspendThread(h), 1u);
    // The count went from 1 to 2 above, and this call brings it back to 1, which is not enough to
    // run: the short wait times out and g_runs stays 0. The next resume goes from 1 to 0 and
    // starts the thread.
    EXPECT_EQ(ResumeThread(h), 2u);
    EXPECT_EQ(WaitForSingleObject(h, 50), WAIT_TIMEOUT);
    EXPECT_EQ(g_runs, 0);
    EXPECT_EQ(ResumeThread(h), 1u);
    EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(g_runs, 1);
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(ResumeThread(h), 0u);
    EXPECT_EQ(SuspendThread(h), DWORD(-1)) << "a thread that ran cannot be suspended";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    CloseHandle(h);
    // The handle is closed by now, so the calls fail instead of reporting on the ended thread.
    EXPECT_EQ(ResumeThread(h), DWORD(-1));
    EXPECT_FALSE(GetExitCodeThread(h, &code));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// Its destructor is the evidence: the flag turns true only if the stack frame holding it is
// unwound.
struct Flag {
    std::atomic<bool>* set;
    ~Flag() { *set = true; }
};

std::atomic<bool> g_unwound{false};

DWORD WINAPI ExitEarly(LPVOID) {
    Flag f{&g_unwound};
    // Does not return, so no return statement follows, and f is destroyed only if ending the
    // thread unwinds this frame.
    ExitThread(7);
}

TEST(Thread, ExitThreadSetsTheCodeAndUnwindsTheStack) {
    g_unwound = false;
    HANDLE h = CreateThread(nullptr, 0, ExitEarly, nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(g_unwound);
    CloseHandle(h);
}

DWORD WINAPI WaitOnEvent(LPVOID ev) {
    WaitForSingleObject(static_cast<HANDLE>(ev), 10000);
    return 0;
}

TEST(Thread, TerminateThreadSignalsTheHandleWithTheGivenCode) {
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE h = CreateThread(nullptr, 0, WaitOnEvent, ev, 0, nullptr);
    EXPECT_TRUE(TerminateThread(h, 1));
    // A zero wait, so the handle must be signalled as soon as TerminateThread returns, even though
    // the function may still be blocked on the event.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 1u);
    SetEvent(ev);  // let the real thread finish; its return does not change the code
    HANDLE again = h;
    // Time for the function to return its 0, which must not replace the 1 already recorded.
    Sleep(20);
    GetExitCodeThread(again, &code);
    EXPECT_EQ(code, 1u);
    CloseHandle(h);
    CloseHandle(ev);
}

TEST(Thread, PriorityIsKeptAndInvalidValuesAreRefused) {
    // Suspended, so the thread cannot end while its priority is being changed; it is resumed at
    // the end to let it finish.
    HANDLE h = CreateThread(nullptr, 0, CountAndReturn, nullptr, CREATE_SUSPENDED, nullptr);
    EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_NORMAL);
    const int valid[] = {THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_BELOW_NORMAL,
                         THREAD_PRIORITY_IDLE};
    for (int p : valid) {
        EXPECT_TRUE(SetThreadPriority(h, p)) << p;
        EXPECT_EQ(GetThreadPriority(h), p);
    }
    // The levels run from 0 to 7, so these lie just below, just above and well above the range.
    for (int bad : {-1, 8, 15}) {
        EXPECT_FALSE(SetThreadPriority(h, bad)) << bad;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(THREAD_PRIORITY_NORMAL, 3) << "the device platform's numbering";
    // The eight levels are the real-time priorities 248..255.
    SetThreadPriority(h, THREAD_PRIORITY_LOWEST);
    // The real-time priority is 248 plus the level: the lowest level, 5, gives 253, and 250 reads
    // back as level 2, above normal.
    EXPECT_EQ(CeGetThreadPriority(h), 253);
    EXPECT_TRUE(CeSetThreadPriority(h, 250));
    EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_ABOVE_NORMAL);
    // Values under 248 are accepted and read back as the topmost level, 0, while 256 is past the
    // end of the range and is refused.
    EXPECT_TRUE(CeSetThreadPriority(h, 100));
    EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_FALSE(CeSetThreadPriority(h, 256));
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
    // This is the thread that runs the tests, so its priority is put back for the ones that
    // follow.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    ResumeThread(h);
    WaitForSingleObject(h, 10000);
    CloseHandle(h);
}

DWORD WINAPI NameAndReport(LPVOID out) {
    plat::SetThreadName(u"AlarmDispatcherWorker");
    // The size must match the 32-byte buffer that the test passes in.
    pthread_getname_np(pthread_self(), static_cast<char*>(out), 32);
    return 0;
}

TEST(Thread, ThreadNameIsCutToFifteenBytes) {
    char name[32] = {};
    HANDLE h = CreateThread(nullptr, 0, NameAndReport, name, 0, nullptr);
    // The thread writes into name on this stack, so it has to be finished before the buffer is
    // read or goes away.
    WaitForSingleObject(h, 10000);
    CloseHandle(h);
    // Linux keeps 16 bytes for a thread name, terminator included, so the 21 characters are cut
    // after 15.
    EXPECT_STREQ(name, "AlarmDispatcher");
}

TEST(Thread, ProcessIdentityAndPseudoHandles) {
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    // A forked child answers its own id, not the parent's remembered one.
    const pid_t child = fork();
    // _exit keeps the child from returning into the test runner and from flushing output buffers
    // copied from the parent.
    if (child == 0) _exit(GetCurrentProcessId() == static_cast<DWORD>(getpid()) ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(GetCurrentThread(), nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    // A thread without a start function is refused and gives no handle.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    // 0 means that the full time passed, with no completion routine ending the sleep early.
    EXPECT_EQ(SleepEx(1, TRUE), 0u);
}

}  // namespace
