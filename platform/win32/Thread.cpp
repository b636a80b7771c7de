// Threads on pthreads: a thread object on the handle table that is signalled
// when the thread ends, the suspended start, exit codes and names.
#include "platform/platform.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace plat {
// The message queue of a thread is made before the thread runs, so that a
// PostThreadMessage right after CreateThread finds it; defined with the
// queues.
void CreateThreadQueue(DWORD tid);
void DestroyThreadQueue(DWORD tid);
}  // namespace plat

namespace {

#define SHMI_PSEUDO_THREAD (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)))
#define SHMI_PSEUDO_PROCESS (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// Once ended, the object stays signalled: IsSignaledFor ignores the asking thread, and Acquire
// changes nothing, so one wait does not use up the signal for the next. The class derives from
// enable_shared_from_this so that ThreadOf can turn the raw t_self back into an owning pointer.
class ThreadObject final : public plat::Waitable, public std::enable_shared_from_this<ThreadObject> {
public:
    const char* KindName() const override { return "Thread"; }
    bool IsSignaledFor(DWORD) override { return ended; }
    bool Acquire(DWORD) override { return false; }

    // All fields below are guarded by plat::WaitLock().
    DWORD tid = 0;
    // The routine may begin only at 0. CreateThread adds one of its own for the time of the setup,
    // on top of the one for CREATE_SUSPENDED.
    DWORD suspendCount = 0;
    bool started = false;  // the routine has begun
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    int priority = 248 + THREAD_PRIORITY_NORMAL;  // CE real-time value
    std::condition_variable gate;  // tid known / resumed

    // Expects WaitLock to be held. The first call wins: after TerminateThread(h, 5) the thread's
    // own end comes here again and the exit code stays 5. The gate is notified too, because a
    // thread terminated before its start still waits there.
    void End(DWORD code) {
        if (ended) return;
        ended = true;
        exitCode = code;
        NotifyWaiters();
        gate.notify_all();
    }
};

// Lives on the heap because the new thread reads routine and param after the gate opens, when
// CreateThread may already have returned.
struct StartBlock {
    std::shared_ptr<ThreadObject> self;
    LPTHREAD_START_ROUTINE routine;
    LPVOID param;
};

// Null on threads that CreateThread did not make, and again once ThreadEnd has run. It does not
// own the object; the shared_ptr in ThreadEnd keeps that alive even if every handle is closed.
thread_local ThreadObject* t_self = nullptr;
// Carries the exit code to ThreadEnd: set from the routine's return value or by ExitThread.
thread_local DWORD t_exitCode = 0;
thread_local int t_foreignPriority = 248 + THREAD_PRIORITY_NORMAL;

// Runs when the thread leaves, by return or by ExitThread's unwinding.
struct ThreadEnd {
    std::shared_ptr<ThreadObject> self;
    // Mutexes and the queue are dealt with before the object is signalled, so whoever waited for
    // the thread's end finds both steps done. They also run before WaitLock is taken here.
    ~ThreadEnd() {
        plat::AbandonOwnedMutexes();
        plat::DestroyThreadQueue(GetCurrentThreadId());
        std::lock_guard<std::mutex> guard(plat::WaitLock());
        self->End(t_exitCode);
        t_self = nullptr;
    }
};

void* Trampoline(void* arg) {
    std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(arg));
    // Declared outside the locked block on purpose: on the early return below the lock is released
    // first, and only then does this destructor take the same mutex. The other way round the
    // thread would block on itself.
    ThreadEnd end{start->self};
    ThreadObject* self = end.self.get();
    t_self = self;
    {
        std::unique_lock<std::mutex> lock(plat::WaitLock());
        self->tid = GetCurrentThreadId();
        self->gate.notify_all();
        // Waiting for `ended` as well lets TerminateThread release a thread whose suspend count
        // never reaches 0.
        self->gate.wait(lock, [&] { return self->suspendCount == 0 || self->ended; });
        if (self->ended) return nullptr;  // terminated before it began
        self->started = true;
    }
    t_exitCode = start->routine(start->param);
    return nullptr;
}

// Null with the last error set for the pseudo handle on a thread without a ThreadObject. The
// shared_ptr keeps the object alive while the caller uses it, even if another thread closes the
// handle.
std::shared_ptr<ThreadObject> ThreadOf(HANDLE h) {
    if (h == SHMI_PSEUDO_THREAD) {
        if (t_self) return t_self->shared_from_this();
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return plat::LookupHandleAs<ThreadObject>(h);
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto self = std::make_shared<ThreadObject>();
    self->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
    auto* start = new StartBlock{self, lpStartAddress, lpParameter};

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A size of 0 keeps the default of pthreads; smaller requests are raised, so 64 KB becomes 256
    // KB.
    if (dwStackSize) pthread_attr_setstacksize(&attr, std::max<size_t>(dwStackSize, 256 * 1024));
    // Hold the start gate closed until the queue exists.
    std::unique_lock<std::mutex> lock(plat::WaitLock());
    // A normal start goes 0, 1, 0 and a suspended one 1, 2, 1, so the latter is still held after
    // the decrement below.
    self->suspendCount += 1;
    pthread_t th;
    int rc = pthread_create(&th, &attr, Trampoline, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        lock.unlock();
        // Trampoline owns the block only if the thread was created; here nobody else frees it.
        delete start;
        plat::SetLastErrorFromErrno(rc);
        return nullptr;
    }
    // The wait gives up WaitLock, which Trampoline needs to store its id. A tid of 0 means not
    // known yet.
    self->gate.wait(lock, [&] { return self->tid != 0; });
    DWORD tid = self->tid;
    lock.unlock();
    plat::CreateThreadQueue(tid);
    // The lock was dropped while the queue was made; the extra suspend count kept the routine from
    // beginning meanwhile.
    lock.lock();
    self->suspendCount -= 1;
    self->gate.notify_all();
    lock.unlock();
    if (lpThreadId) *lpThreadId = tid;
    return plat::RegisterHandle(self);
}

DWORD ResumeThread(HANDLE hThread) {
    auto t = ThreadOf(hThread);
    if (!t) return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    DWORD previous = t->suspendCount;
    // A count already at 0 stays there and 0 is returned. A thread made with CREATE_SUSPENDED goes
    // from 1 to 0, is woken, and the caller gets 1.
    if (t->suspendCount > 0 && --t->suspendCount == 0) t->gate.notify_all();
    return previous;
}

DWORD SuspendThread(HANDLE hThread) {
    auto t = ThreadOf(hThread);
    if (!t) return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    if (t->started || t->ended) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return static_cast<DWORD>(-1);
    }
    // This also holds a thread that was woken but has not retaken the lock: it checks the count
    // again under WaitLock before it sets `started`.
    return t->suspendCount++;
}

DWORD GetCurrentThreadId() {
    thread_local DWORD id = static_cast<DWORD>(gettid());
    return id;
}

namespace {
// The id is asked for on every named-mutex operation: one system call each
// time is measurable. A forked child forgets the parent's.
std::atomic<DWORD> g_processId{0};
void ForgetProcessId() { g_processId.store(0, std::memory_order_relaxed); }
}  // namespace

DWORD GetCurrentProcessId() {
    DWORD id = g_processId.load(std::memory_order_relaxed);
    if (id == 0) {
        // The static registers the fork handler once per process, before the first id is stored.
        // Threads that race here compute the same id, so relaxed order is enough.
        static const int registered = pthread_atfork(nullptr, nullptr, ForgetProcessId);
        (void)registered;
        id = static_cast<DWORD>(getpid());
        g_processId.store(id, std::memory_order_relaxed);
    }
    return id;
}
HANDLE GetCurrentThread() { return SHMI_PSEUDO_THREAD; }
HANDLE GetCurrentProcess() { return SHMI_PSEUDO_PROCESS; }

namespace {

constexpr int kCeBase = 248;  // CE real-time priority of THREAD_PRIORITY_TIME_CRITICAL

BOOL SetCePriority(HANDLE hThread, int ce) {
    // Threads without a ThreadObject keep their priority in a thread_local, which needs no lock
    // since only the thread itself reaches it.
    if (hThread == SHMI_PSEUDO_THREAD && !t_self) {
        t_foreignPriority = ce;
        return TRUE;
    }
    auto t = ThreadOf(hThread);
    if (!t) return FALSE;
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    t->priority = ce;
    return TRUE;
}

// Failure is told through `ok`, because 0 is a valid priority and cannot serve as an error value.
int GetCePriority(HANDLE hThread, bool* ok) {
    *ok = true;
    if (hThread == SHMI_PSEUDO_THREAD && !t_self) return t_foreignPriority;
    auto t = ThreadOf(hThread);
    if (!t) {
        *ok = false;
        return 0;
    }
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    return t->priority;
}

}  // namespace

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
    if (nPriority < THREAD_PRIORITY_TIME_CRITICAL || nPriority > THREAD_PRIORITY_IDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return SetCePriority(hThread, kCeBase + nPriority);
}

int GetThreadPriority(HANDLE hThread) {
    bool ok;
    int ce = GetCePriority(hThread, &ok);
    if (!ok) return THREAD_PRIORITY_ERROR_RETURN;
    // 251 gives 3, THREAD_PRIORITY_NORMAL; values below 248, such as 100, have no level of their
    // own and give 0.
    return ce >= kCeBase ? ce - kCeBase : THREAD_PRIORITY_TIME_CRITICAL;
}

BOOL CeSetThreadPriority(HANDLE hThread, int nPriority) {
    if (nPriority < 0 || nPriority > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return SetCePriority(hThread, nPriority);
}

int CeGetThreadPriority(HANDLE hThread) {
    bool ok;
    int ce = GetCePriority(hThread, &ok);
    return ok ? ce : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    if (!lpExitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (hThread == SHMI_PSEUDO_THREAD) {
        *lpExitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto t = ThreadOf(hThread);
    if (!t) return FALSE;
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    *lpExitCode = t->exitCode;
    return TRUE;
}

void ExitThread(DWORD dwExitCode) {
    t_exitCode = dwExitCode;
    // pthread_exit unwinds the stack down to Trampoline, whose ThreadEnd then publishes the code
    // stored above.
    pthread_exit(nullptr);
}

BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode) {
    auto t = hThread == SHMI_PSEUDO_THREAD ? nullptr : ThreadOf(hThread);
    if (!t) {
        // ExitThread does not return, so the FALSE below is reached only for a handle that
        // ThreadOf refused.
        if (hThread == SHMI_PSEUDO_THREAD) ExitThread(dwExitCode);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    t->End(dwExitCode);
    return TRUE;
}

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        sched_yield();
        return;
    }
    if (dwMilliseconds == INFINITE) {
        // pause() returns after each handled signal, hence the loop.
        for (;;) pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

DWORD SleepEx(DWORD dwMilliseconds, BOOL) {
    Sleep(dwMilliseconds);
    return 0;
}

namespace plat {

void SetThreadName(const char* name) {
    if (!name) return;
    // 15 bytes, cut at a character boundary.
    std::string s(name);
    // Linux refuses names longer than 15 bytes plus the terminator and would leave the old one in
    // place. With 14 ASCII letters and a two-byte character, byte 15 is a continuation byte, so
    // the cut moves back to 14 and drops the character whole.
    if (s.size() > 15) {
        size_t n = 15;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        s.resize(n);
    }
    pthread_setname_np(pthread_self(), s.c_str());
}

void SetThreadName(std::u16string_view name) { SetThreadName(ToUtf8(name).c_str()); }

DWORD ThreadIdOfHandle(HANDLE hThread) {
    if (hThread == SHMI_PSEUDO_THREAD) return GetCurrentThreadId();
    auto t = ThreadOf(hThread);
    if (!t) return 0;
    std::lock_guard<std::mutex> guard(WaitLock());
    return t->tid;
}

}  // namespace plat
