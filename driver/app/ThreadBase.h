// The driver framework's threading: the life-cycle interface of everything
// that owns threads (the application, every station), the base of every
// worker thread (pins that keep the object alive for other threads, a stop
// request refused while another thread holds a pin, a pending-work count
// for idle-driven threads) and the scope pin. These are the framework's own
// classes, apart from the runtime's classes of the same names.
#pragma once

#include "platform/mfc/WinThread.h"
#include "platform/win32/Sync.h"

#include <vector>

namespace tarkon {

class CThreadInterface {
public:
    virtual ~CThreadInterface() = default;

    // The words are not read by any implementation; the success flag tells
    // later calls of a shutdown whether an earlier one failed.
    virtual BOOL ThreadStart(DWORD w1, DWORD w2);
    virtual BOOL ThreadRun(DWORD w1, DWORD w2);
    virtual BOOL ThreadStopRequest(DWORD w1, DWORD w2, DWORD w3, DWORD w4, BOOL& success);
    // FALSE while a thread has not ended yet: the caller asks again later.
    virtual BOOL ThreadStopAndCleanUp(DWORD w1, DWORD w2, DWORD w3, DWORD w4, BOOL& success);
    virtual BOOL ThreadLongOperation(BOOL flag);
    // The handles of the owned threads into handles (when given); the count.
    virtual int ThreadGetHandles(HANDLE* handles);

    LONG IsRunning() const { return m_nRunning; }

protected:
    LONG m_nRunning = 0;
};

class CSafeWinThreadPointer : public CWinThread {
    DECLARE_DYNAMIC(CSafeWinThreadPointer)
public:
    CSafeWinThreadPointer();
    ~CSafeWinThreadPointer() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    // The message loop inside a guard: an escaping framework exception
    // reports itself and the thread's end gives the exit code.
    int Run() override;

    // Pins are per thread: a second pin of the same thread counts once and
    // its first Unpin releases it. No pin once the stop was accepted.
    BOOL Pin();
    BOOL Unpin();
    BOOL IsPinnedByCurrentThread();
    BOOL OnlyCurrentThreadPins();

    // Refused (FALSE) while a thread other than the caller holds a pin. The
    // first accepted call raises the priority and posts WM_QUIT.
    virtual BOOL PostQuit();
    // Repeats PostQuit every interval ms until it is accepted; FALSE once
    // timeout ms (INFINITE: never) have passed. Does not wait for the end.
    virtual BOOL RetryPostQuit(DWORD timeout, DWORD interval);
    // Waits for the thread's end while the caller's own messages keep
    // flowing (WM_CLOSE dropped, WM_QUIT handed back to the caller).
    virtual BOOL WaitForExitPumpingMessages(DWORD timeout);
    // TRUE raises the pending-work count and wakes the idle processing when
    // it becomes 1; FALSE lowers it.
    virtual void SignalWork(BOOL add);

    BOOL HasPendingWork();
    BOOL IsTerminated();
    UINT PinCount();

protected:
    UINT m_nPinCount = 0;
    BOOL m_bStopping = FALSE;
    std::vector<DWORD> m_pinningThreads;
    CRITICAL_SECTION m_lock;
    LONG volatile m_nPendingWork = 0;

private:
    BOOL OnlyCurrentThreadPinsLocked() const;
};

// Pins a worker thread for a scope. Every call into a worker from another
// thread goes through one, and only while IsLocked().
class CLockThreadPointer {
public:
    CLockThreadPointer(CSafeWinThreadPointer* thread, BOOL pinNow);
    virtual ~CLockThreadPointer();
    CLockThreadPointer(const CLockThreadPointer&) = delete;
    CLockThreadPointer& operator=(const CLockThreadPointer&) = delete;

    void Lock();
    void Unlock();
    BOOL IsLocked() const { return m_bPinned; }
    CSafeWinThreadPointer* Get() const { return m_bPinned ? m_pThread : nullptr; }

private:
    CSafeWinThreadPointer* m_pThread;
    BOOL m_bPinned = FALSE;
};

}  // namespace tarkon
