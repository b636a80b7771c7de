// The worker thread base: a framework thread with pins that keep a worker
// object alive for other threads, a stop handshake that waits for foreign
// pins, and a work signal that wakes the thread once per burst of entries.
#pragma once

#include "platform/mfc/WinThread.h"
#include "platform/win32/Sync.h"

#include <atomic>
#include <list>

class CSafeWinThreadPointer : public CWinThread {
    DECLARE_DYNAMIC(CSafeWinThreadPointer)
public:
    CSafeWinThreadPointer();
    ~CSafeWinThreadPointer() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    // The message loop inside an exception guard: an escaping framework
    // exception reports itself and the loop ends through ExitInstance.
    int Run() override;

    // The stop request: refused (FALSE) while another thread holds a pin.
    // The first accepted call posts WM_QUIT; later ones change nothing.
    virtual BOOL PostQuit();
    // Repeats PostQuit every interval ms until the thread has ended (TRUE)
    // or timeout ms have passed (FALSE); INFINITE never times out.
    virtual BOOL WaitForExit(DWORD timeout, DWORD interval);
    // For a thread with its own queue: waits for the thread handle while the
    // caller's messages keep flowing; WM_CLOSE is dropped. Does not post the
    // stop itself.
    virtual BOOL WaitForExitPumpingMessages(DWORD timeout);
    // add TRUE counts one queued entry and wakes the thread with
    // WM_KICKIDLE when the count rises to 1 (returns the posting result);
    // otherwise returns the new count. add FALSE takes one count back.
    virtual LONG SignalWork(BOOL add);
    // A window of this thread failed on a message: a line on the System page
    // (ReportWindowProcedureFault), and the thread goes on.
    LRESULT ProcessWndProcException(CException* e, const MSG* pMsg) override;

    BOOL IsTerminated();
    // Releases one pin of the calling thread; FALSE when no pin is held.
    // A thread that holds none raises CInvalidArgException.
    BOOL UnlockPointer();
    // A hint, read without the lock.
    BOOL IsLockedOnlyByCaller();

    // Used by CLockThreadPointer.
    BOOL LockPointer();
    LONG PendingWork() const { return __atomic_load_n(&m_nPendingWork, __ATOMIC_SEQ_CST); }

protected:
    UINT m_nPinCount = 0;
    BOOL m_bStopRequested = FALSE;
    std::list<DWORD> m_pinHolders;
    CRITICAL_SECTION m_lock;
    LONG volatile m_nPendingWork = 0;
};

// The line of a framework exception that a window procedure threw: the
// message, what the exception says, and that the program goes on. On the
// System page, or on stderr while there is no output window.
void ReportWindowProcedureFault(CException* e, const MSG& msg);

// Pins a worker object for the lifetime of the guard. Use the worker only
// when IsPinned(): a null or stopping worker is not pinned.
class CLockThreadPointer {
public:
    explicit CLockThreadPointer(CSafeWinThreadPointer* thread);
    virtual ~CLockThreadPointer();
    CLockThreadPointer(const CLockThreadPointer&) = delete;
    CLockThreadPointer& operator=(const CLockThreadPointer&) = delete;

    BOOL IsPinned() const { return m_bLocked; }
    CSafeWinThreadPointer* Get() const { return m_bLocked ? m_pThread : nullptr; }

private:
    CSafeWinThreadPointer* m_pThread;
    BOOL m_bLocked = FALSE;
};

// One stop step of a worker held in an atomic slot: asks it to stop and,
// once it has ended, deletes it and empties the slot. TRUE when the slot is
// empty; repeat while FALSE.
template <class T>
bool StopWorkerInSlot(std::atomic<T*>& slot) {
    T* thread = slot.load();
    if (!thread) return true;
    thread->PostQuit();
    if (!thread->IsTerminated()) return false;
    WaitForSingleObject(thread->m_hThread, INFINITE);
    slot = nullptr;
    delete thread;
    return true;
}
