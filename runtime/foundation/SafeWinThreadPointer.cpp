// The worker thread base: pins, the stop handshake and the work signal.
#include "platform/platform.h"

#include "runtime/foundation/SafeWinThreadPointer.h"

#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"
#include "runtime/foundation/GlobalData.h"

#include <algorithm>
#include <cstdio>

IMPLEMENT_DYNAMIC(CSafeWinThreadPointer, CWinThread)

CSafeWinThreadPointer::CSafeWinThreadPointer() {
    // The owner deletes the object once the thread has ended.
    m_bAutoDelete = FALSE;
    InitializeCriticalSection(&m_lock);
}

CSafeWinThreadPointer::~CSafeWinThreadPointer() {
    m_pinHolders.clear();
    DeleteCriticalSection(&m_lock);
}

BOOL CSafeWinThreadPointer::InitInstance() { return TRUE; }

int CSafeWinThreadPointer::ExitInstance() { return CWinThread::ExitInstance(); }

int CSafeWinThreadPointer::Run() {
    try {
        return CWinThread::Run();
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
    }
    return ExitInstance();
}

LRESULT CSafeWinThreadPointer::ProcessWndProcException(CException* e, const MSG* pMsg) {
    if (e && pMsg && !e->IsKindOf(RUNTIME_CLASS(CUserException))) ReportWindowProcedureFault(e, *pMsg);
    return WndProcExceptionResult(pMsg);
}

void ReportWindowProcedureFault(CException* e, const MSG& msg) {
    TCHAR text[512] = {};
    CString what = e && e->GetErrorMessage(text, 512) ? CString(text) : CString(u"an unexpected error");
    what.TrimRight(u". ");
    CString line;
    line.Format(u"A window failed to handle the message 0x%04X (%s): the message is dropped, the program goes on",
                msg.message, what.GetString());
    if (!GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM)) std::fprintf(stderr, "%s\n", line.ToUtf8().c_str());
}

BOOL CSafeWinThreadPointer::LockPointer() {
    EnterCriticalSection(&m_lock);
    BOOL ok = FALSE;
    if (!m_bStopRequested) {
        ++m_nPinCount;
        m_pinHolders.push_back(GetCurrentThreadId());
        ok = TRUE;
    }
    LeaveCriticalSection(&m_lock);
    return ok;
}

BOOL CSafeWinThreadPointer::UnlockPointer() {
    EnterCriticalSection(&m_lock);
    if (m_nPinCount == 0) {
        LeaveCriticalSection(&m_lock);
        return FALSE;
    }
    auto it = std::find(m_pinHolders.begin(), m_pinHolders.end(), GetCurrentThreadId());
    if (it == m_pinHolders.end()) {
        LeaveCriticalSection(&m_lock);
        AfxThrowInvalidArgException();
    }
    --m_nPinCount;
    m_pinHolders.erase(it);
    LeaveCriticalSection(&m_lock);
    return TRUE;
}

BOOL CSafeWinThreadPointer::IsLockedOnlyByCaller() {
    // Only the calling thread's own entries matter for the answer, and those
    // cannot change under it; foreign entries may, hence a hint. The lock is
    // still taken so that reading the list is not a data race.
    EnterCriticalSection(&m_lock);
    DWORD self = GetCurrentThreadId();
    BOOL r = !m_pinHolders.empty() &&
             std::all_of(m_pinHolders.begin(), m_pinHolders.end(), [self](DWORD id) { return id == self; });
    LeaveCriticalSection(&m_lock);
    return r;
}

BOOL CSafeWinThreadPointer::PostQuit() {
    EnterCriticalSection(&m_lock);
    DWORD self = GetCurrentThreadId();
    // Pins of the caller itself (a worker stopping itself from inside a
    // pinned call) do not block; any foreign pin does.
    bool foreign = std::any_of(m_pinHolders.begin(), m_pinHolders.end(), [self](DWORD id) { return id != self; });
    if (m_nPinCount != 0 && (foreign || m_pinHolders.empty())) {
        LeaveCriticalSection(&m_lock);
        return FALSE;
    }
    if (!m_bStopRequested) {
        m_bStopRequested = TRUE;
        SetThreadPriority(THREAD_PRIORITY_NORMAL);
        CWinThread::PostThreadMessage(WM_QUIT, 0, 0);
    }
    LeaveCriticalSection(&m_lock);
    return TRUE;
}

BOOL CSafeWinThreadPointer::IsTerminated() {
    DWORD code = 0;
    if (!m_hThread || !GetExitCodeThread(m_hThread, &code)) return TRUE;
    return code != STILL_ACTIVE;
}

BOOL CSafeWinThreadPointer::WaitForExit(DWORD timeout, DWORD interval) {
    DWORD start = GetTickCount();
    while (!IsTerminated()) {
        PostQuit();
        if (timeout != INFINITE && GetTickCount() - start > timeout) return FALSE;
        // Waiting on the handle rather than sleeping ends the wait as soon as
        // the thread ends, yet still repeats the stop every interval.
        WaitForSingleObject(m_hThread, interval);
    }
    return TRUE;
}

BOOL CSafeWinThreadPointer::WaitForExitPumpingMessages(DWORD timeout) {
    // The calling thread's main window takes no input while the wait lasts.
    HWND mainWindow = nullptr;
    if (CWnd* main = AfxGetMainWnd()) {
        const HWND h = main->GetSafeHwnd();
        if (h && GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId() && IsWindowEnabled(h)) {
            EnableWindow(h, FALSE);
            mainWindow = h;
        }
    }
    BOOL result = FALSE;
    CWinThread* caller = AfxGetThread();
    try {
        for (;;) {
            DWORD r = MsgWaitForMultipleObjects(1, &m_hThread, FALSE, timeout, QS_ALLINPUT);
            if (r == WAIT_OBJECT_0) {
                result = TRUE;
                break;
            }
            if (r != WAIT_OBJECT_0 + 1) break;
            MSG msg;
            for (int n = 0; n < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); ++n) {
                if (msg.message == WM_QUIT) {
                    // Handed back to the caller's own loop so that it still
                    // ends; nothing more is handled until the next wake.
                    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
                    PostQuitMessage(static_cast<int>(msg.wParam));
                    break;
                }
                PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
                if (msg.message == WM_CLOSE) continue;
                bool handled = false;
                if (caller) {
                    caller->m_msgCur = msg;
                    handled = caller->PreTranslateMessage(&caller->m_msgCur) != FALSE;
                }
                if (!handled) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            }
        }
    } catch (CException* e) {
        e->Delete();
        result = FALSE;
    }
    if (mainWindow) EnableWindow(mainWindow, TRUE);
    return result;
}

LONG CSafeWinThreadPointer::SignalWork(BOOL add) {
    if (!add) return InterlockedDecrement(&m_nPendingWork);
    LONG n = InterlockedIncrement(&m_nPendingWork);
    if (n == 1) return CWinThread::PostThreadMessage(WM_KICKIDLE, 0, 0);
    return n;
}

CLockThreadPointer::CLockThreadPointer(CSafeWinThreadPointer* thread) : m_pThread(thread) {
    if (m_pThread) m_bLocked = m_pThread->LockPointer();
}

CLockThreadPointer::~CLockThreadPointer() {
    if (m_bLocked) {
        m_bLocked = FALSE;
        m_pThread->UnlockPointer();
    }
}
