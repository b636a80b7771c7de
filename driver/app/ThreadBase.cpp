// The framework's thread life cycle, worker pins and the stop handshake.
#include "platform/platform.h"

#include "driver/app/ThreadBase.h"

#include "platform/mfc/Exception.h"
#include "platform/win32/MessageQueue.h"

#include <algorithm>

namespace tarkon {

// Gives the framework's thread owners their default life cycle and its workers a stop handshake
// built on pins. The interface defaults only track the running flag and report success. In the
// worker class, Pin, Unpin and PostQuit work on the same pin list and stop flag under m_lock, so a
// stop and a new pin cannot overlap. A stop runs through RetryPostQuit until accepted, then
// WaitForExitPumpingMessages, and the owner deletes the object only after IsTerminated.
// CLockThreadPointer ties a pin to a scope.
BOOL CThreadInterface::ThreadStart(DWORD, DWORD) {
    m_nRunning = 1;
    return TRUE;
}

BOOL CThreadInterface::ThreadRun(DWORD, DWORD) { return TRUE; }

BOOL CThreadInterface::ThreadStopRequest(DWORD, DWORD, DWORD, DWORD, BOOL&) {
    m_nRunning = 0;
    return TRUE;
}

BOOL CThreadInterface::ThreadStopAndCleanUp(DWORD, DWORD, DWORD, DWORD, BOOL&) { return TRUE; }

BOOL CThreadInterface::ThreadLongOperation(BOOL) { return TRUE; }

int CThreadInterface::ThreadGetHandles(HANDLE*) { return 0; }

IMPLEMENT_DYNAMIC(CSafeWinThreadPointer, CWinThread)

CSafeWinThreadPointer::CSafeWinThreadPointer() {
    // The owner deletes the object once IsTerminated says the thread ended.
    m_bAutoDelete = FALSE;
    InitializeCriticalSection(&m_lock);
}

CSafeWinThreadPointer::~CSafeWinThreadPointer() { DeleteCriticalSection(&m_lock); }

BOOL CSafeWinThreadPointer::InitInstance() { return TRUE; }

int CSafeWinThreadPointer::ExitInstance() { return CWinThread::ExitInstance(); }

int CSafeWinThreadPointer::Run() {
    // Named after its class, so a worker is known in a debugger or a dump.
    plat::SetThreadName(GetRuntimeClass()->m_lpszClassName);
    try {
        return CWinThread::Run();
    } catch (CException* e) {
        e->ReportError();
        // MFC exceptions are thrown as pointers, so the handler has to release them itself.
        e->Delete();
    }
    // Reached only after an exception: on a normal end CWinThread::Run has already called
    // ExitInstance.
    return ExitInstance();
}

BOOL CSafeWinThreadPointer::Pin() {
    EnterCriticalSection(&m_lock);
    BOOL ok = FALSE;
    // Tested under the lock in which PostQuit sets the flag, so no pin can slip in after a stop
    // was accepted.
    if (!m_bStopping) {
        DWORD self = GetCurrentThreadId();
        if (std::find(m_pinningThreads.begin(), m_pinningThreads.end(), self) == m_pinningThreads.end()) {
            ++m_nPinCount;
            m_pinningThreads.push_back(self);
        }
        ok = TRUE;
    }
    LeaveCriticalSection(&m_lock);
    return ok;
}

BOOL CSafeWinThreadPointer::Unpin() {
    EnterCriticalSection(&m_lock);
    BOOL ok = FALSE;
    if (m_nPinCount != 0) {
        auto it = std::find(m_pinningThreads.begin(), m_pinningThreads.end(), GetCurrentThreadId());
        // Count and list change together, and only for a thread found in the list, so a thread
        // without a pin cannot release another thread's pin.
        if (it != m_pinningThreads.end()) {
            --m_nPinCount;
            m_pinningThreads.erase(it);
        }
        ok = TRUE;
    }
    LeaveCriticalSection(&m_lock);
    return ok;
}

BOOL CSafeWinThreadPointer::IsPinnedByCurrentThread() {
    EnterCriticalSection(&m_lock);
    BOOL r =
        std::find(m_pinningThreads.begin(), m_pinningThreads.end(), GetCurrentThreadId()) != m_pinningThreads.end();
    LeaveCriticalSection(&m_lock);
    return r;
}

// The caller must hold m_lock. An empty list gives FALSE, which is why PostQuit tests the count
// separately.
BOOL CSafeWinThreadPointer::OnlyCurrentThreadPinsLocked() const {
    DWORD self = GetCurrentThreadId();
    bool mine = false;
    for (DWORD id : m_pinningThreads) {
        if (id != self) return FALSE;
        mine = true;
    }
    return mine;
}

BOOL CSafeWinThreadPointer::OnlyCurrentThreadPins() {
    EnterCriticalSection(&m_lock);
    BOOL r = OnlyCurrentThreadPinsLocked();
    LeaveCriticalSection(&m_lock);
    return r;
}

UINT CSafeWinThreadPointer::PinCount() {
    EnterCriticalSection(&m_lock);
    UINT n = m_nPinCount;
    LeaveCriticalSection(&m_lock);
    return n;
}

BOOL CSafeWinThreadPointer::PostQuit() {
    EnterCriticalSection(&m_lock);
    // With pins of {A} the stop is accepted from A and refused from B; with {A, B} it is refused
    // from both.
    if (m_nPinCount != 0 && !OnlyCurrentThreadPinsLocked()) {
        LeaveCriticalSection(&m_lock);
        return FALSE;  // another thread still uses the object
    }
    // Further accepted calls return TRUE without posting a second WM_QUIT.
    if (!m_bStopping) {
        m_bStopping = TRUE;
        SetThreadPriority(THREAD_PRIORITY_TIME_CRITICAL);
        CWinThread::PostThreadMessage(WM_QUIT, 0, 0);
    }
    LeaveCriticalSection(&m_lock);
    return TRUE;
}

BOOL CSafeWinThreadPointer::RetryPostQuit(DWORD timeout, DWORD interval) {
    DWORD start = GetTickCount();
    while (!PostQuit()) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms. The test follows PostQuit, so even a timeout of 0 makes one attempt.
        if (timeout != INFINITE && GetTickCount() - start >= timeout) return FALSE;
        Sleep(interval);
    }
    return TRUE;
}

BOOL CSafeWinThreadPointer::WaitForExitPumpingMessages(DWORD timeout) {
    // The module has no window of its own: the caller's thread messages are
    // handed to its thread object, window messages have no target here.
    CWinThread* caller = AfxGetThread();
    try {
        for (;;) {
            // The timeout bounds each single wait and starts again after every batch of messages;
            // it does not bound the whole call.
            DWORD r = MsgWaitForMultipleObjects(1, &m_hThread, FALSE, timeout, QS_ALLINPUT);
            if (r == WAIT_OBJECT_0) return TRUE;
            if (r != WAIT_OBJECT_0 + 1) return FALSE;
            MSG msg;
            // At most 100 messages per round, so a steady flow of messages cannot keep the loop
            // from checking the thread handle.
            for (int n = 0; n < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
                if (msg.message == WM_QUIT) {
                    PostQuitMessage(int(msg.wParam));
                    break;
                }
                if (msg.message == WM_CLOSE) continue;
                if (caller && !msg.hwnd) {
                    caller->m_msgCur = msg;
                    caller->PreTranslateMessage(&caller->m_msgCur);
                }
            }
        }
    } catch (CException* e) {
        e->Delete();
    }
    return FALSE;
}

void CSafeWinThreadPointer::SignalWork(BOOL add) {
    if (!add) {
        InterlockedDecrement(&m_nPendingWork);
        return;
    }
    // Only the step from 0 to 1 posts, so a burst of signals costs one wake-up message.
    if (InterlockedIncrement(&m_nPendingWork) == 1) CWinThread::PostThreadMessage(WM_KICKIDLE, 0, 0);
}

// Reads the count through an increment and its reversal: an idle count of 0 shows as 1 and gives
// FALSE, one pending item shows as 2 and gives TRUE.
BOOL CSafeWinThreadPointer::HasPendingWork() {
    LONG n = InterlockedIncrement(&m_nPendingWork);
    InterlockedDecrement(&m_nPendingWork);
    return n > 1;
}

BOOL CSafeWinThreadPointer::IsTerminated() {
    DWORD code = 0;
    // A thread that was never created, or whose exit code cannot be read, counts as ended.
    if (!m_hThread || !GetExitCodeThread(m_hThread, &code)) return TRUE;
    return code != STILL_ACTIVE;
}

CLockThreadPointer::CLockThreadPointer(CSafeWinThreadPointer* thread, BOOL pinNow) : m_pThread(thread) {
    if (pinNow) Lock();
}

CLockThreadPointer::~CLockThreadPointer() { Unlock(); }

void CLockThreadPointer::Lock() {
    // Keeps Pin's result, so a refused pin leaves the object unlocked and Unlock will not release
    // anything. Callers have to check IsLocked.
    if (m_pThread && !m_bPinned) m_bPinned = m_pThread->Pin();
}

void CLockThreadPointer::Unlock() {
    if (m_bPinned) {
        // Cleared so that the destructor does not unpin again after an explicit Unlock.
        m_bPinned = FALSE;
        m_pThread->Unpin();
    }
}

}  // namespace tarkon
