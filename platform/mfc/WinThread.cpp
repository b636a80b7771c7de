// The framework's thread object and its message loop.
#include "platform/platform.h"

#include <atomic>

namespace {
// Runs threads as CWinThread objects and gives them a message loop. AfxBeginThread makes the
// object and Begin starts it; ThreadEntry, on the new thread, then calls either the given
// procedure or InitInstance and, if that succeeds, Run. Run spends idle time and leaves messages
// to PumpMessage, which offers them to PreTranslateMessage before the window dispatcher. t_current
// is separate for each thread, while the two window hooks are shared by the process and stay null
// until installed.
thread_local CWinThread* t_current = nullptr;
// Atomic because message loops on several threads may read the hook while another installs it.
std::atomic<void (*)(MSG*)> g_dispatchWindowMessage{nullptr};
std::atomic<BOOL (*)(MSG*)> g_preTranslateWindowMessage{nullptr};

// Messages that come by themselves without anything new to do.
constexpr UINT kPaint = 0x000F;
constexpr UINT kSysTimer = 0x0118;
constexpr UINT kTimer = 0x0113;
constexpr UINT kCreate = 0x0001;
constexpr UINT kCommand = 0x0111;
}  // namespace

IMPLEMENT_DYNAMIC(CWinThread, CObject)

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}

CWinThread::~CWinThread() {
    // Closing the handle does not stop the thread.
    if (m_hThread) CloseHandle(m_hThread);
    // Only the destroying thread's own pointer can be cleared here, since t_current is
    // thread-local.
    if (t_current == this) t_current = nullptr;
}

DWORD WINAPI CWinThread::ThreadEntry(LPVOID p) {
    auto* self = static_cast<CWinThread*>(p);
    // Set before any thread code runs, so AfxGetThread works from the first call on.
    t_current = self;
    DWORD code;
    if (self->m_pfnThreadProc)
        code = self->m_pfnThreadProc(self->m_pThreadParams);
    else if (self->InitInstance())
        code = static_cast<DWORD>(self->Run());
    else
        code = static_cast<DWORD>(self->ExitInstance());
    // Delete may destroy the object, so the pointer is cleared first and the exit code is already
    // in a local.
    t_current = nullptr;
    self->Delete();
    return code;
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES sa) {
    // m_hThread stays set after the thread ends, so an object can start only one thread.
    if (m_hThread) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD id = 0;
    // Started suspended so that m_hThread and m_nThreadID are set before the
    // thread can look at them.
    HANDLE h = ::CreateThread(sa, nStackSize, ThreadEntry, this, dwCreateFlags | CREATE_SUSPENDED, &id);
    if (!h) return FALSE;
    m_hThread = h;
    m_nThreadID = id;
    // A caller that asked for CREATE_SUSPENDED must call ResumeThread itself.
    if (!(dwCreateFlags & CREATE_SUSPENDED)) ::ResumeThread(h);
    return TRUE;
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }
DWORD CWinThread::SuspendThread() { return ::SuspendThread(m_hThread); }
BOOL CWinThread::SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }
int CWinThread::GetThreadPriority() { return ::GetThreadPriority(m_hThread); }

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostThreadMessageW(m_nThreadID, message, wParam, lParam);
}

BOOL CWinThread::InitInstance() { return FALSE; }

// After a quit message, wParam is the exit code passed to PostQuitMessage, so it becomes the
// result of Run.
int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

// Run counts from 0, so this version returns FALSE on the first call and idle work stops. An
// override returns TRUE to be called again while the queue is empty.
BOOL CWinThread::OnIdle(LONG lCount) { return lCount < 0; }

int CWinThread::Run() {
    BOOL bIdle = TRUE;
    LONG lIdleCount = 0;
    for (;;) {
        // The peek leaves the message queued for PumpMessage. Once bIdle is FALSE the loop is
        // skipped, and PumpMessage blocks in GetMessageW instead of spinning.
        while (bIdle && !::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(lIdleCount++)) bIdle = FALSE;
        }
        do {
            if (!PumpMessage()) return ExitInstance();
            // Must come before the peek in the loop condition, which overwrites m_msgCur. Paint
            // and system timer messages do not restart idle work.
            if (IsIdleMessage(&m_msgCur)) {
                bIdle = TRUE;
                lIdleCount = 0;
            }
        } while (::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinThread::PumpMessage() {
    BOOL r = ::GetMessageW(&m_msgCur, nullptr, 0, 0);
    // GetMessageW gives 0 for a quit message and -1 on failure, so testing r for non-zero alone
    // would treat an error as a message. Both end Run.
    if (r == 0 || r == -1) return FALSE;
    // Window messages go to the window layer, and so do thread timers with
    // a procedure (WM_TIMER without a window), which it calls.
    const bool timerProc = m_msgCur.message == kTimer && m_msgCur.lParam != 0;
    // A message that PreTranslateMessage handled goes no further. One without a window that no map
    // entry takes is dropped, unless it is a timer with a procedure.
    if (!PreTranslateMessage(&m_msgCur) && (m_msgCur.hwnd || timerProc)) {
        if (auto dispatch = g_dispatchWindowMessage.load()) dispatch(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->hwnd == nullptr) return DispatchThreadMessageEx(pMsg);
    if (auto walk = g_preTranslateWindowMessage.load()) return walk(pMsg);
    return FALSE;
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg) { return pMsg->message != kPaint && pMsg->message != kSysTimer; }

// Searches the most derived map first and then its bases, so the first match hides base handlers
// for the same message. An entry with a null pfn ends each table.
BOOL CWinThread::DispatchThreadMessageEx(MSG* pMsg) {
    for (const AFX_THREAD_MSGMAP* map = GetThreadMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_THREAD_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (e->message == pMsg->message) {
                (this->*(e->pfn))(pMsg->wParam, pMsg->lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

void CWinThread::Delete() {
    // With m_bAutoDelete set, the object must come from new, and callers must not touch it after
    // this call.
    if (m_bAutoDelete) delete this;
}

LRESULT CWinThread::ProcessWndProcException(CException* e, const MSG* pMsg) {
    // A CUserException is passed over without a report; others show a message box.
    if (e && !e->IsKindOf(RUNTIME_CLASS(CUserException))) e->ReportError(MB_ICONEXCLAMATION);
    return WndProcExceptionResult(pMsg);
}

LRESULT CWinThread::WndProcExceptionResult(const MSG* pMsg) {
    if (!pMsg) return 0;
    // -1 makes window creation fail, while TRUE below marks a command as handled.
    if (pMsg->message == kCreate) return -1;
    if (pMsg->message == kCommand) return TRUE;
    return 0;
}

const AFX_THREAD_MSGMAP* CWinThread::GetThisThreadMessageMap() {
    // Holds just the terminating entry and no base link, so a search up the chain ends here.
    static const AFX_THREAD_MSGMAP_ENTRY entries[] = {{0, nullptr}};
    static const AFX_THREAD_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_THREAD_MSGMAP* CWinThread::GetThreadMessageMap() const { return GetThisThreadMessageMap(); }

namespace {

CWinThread* Begin(CWinThread* thread, int nPriority, UINT nStackSize, DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES sa) {
    // Forced to start suspended so that the priority is set before the thread runs. On failure no
    // thread exists to delete the object, so it is deleted here.
    if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, sa)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(nPriority);
    // From here the thread may finish at any moment, and with m_bAutoDelete set it deletes the
    // object.
    if (!(dwCreateFlags & CREATE_SUSPENDED)) thread->ResumeThread();
    return thread;
}

}  // namespace

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES sa) {
    if (!pfnThreadProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Begin(new CWinThread(pfnThreadProc, pParam), nPriority, nStackSize, dwCreateFlags, sa);
}

CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority, UINT nStackSize, DWORD dwCreateFlags,
                           LPSECURITY_ATTRIBUTES sa) {
    // This check is what makes the static_cast to CWinThread below valid.
    if (!pThreadClass || !pThreadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    CObject* obj = pThreadClass->CreateObject();
    if (!obj) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Begin(static_cast<CWinThread*>(obj), nPriority, nStackSize, dwCreateFlags, sa);
}

CWinThread* AfxGetThread() { return t_current; }

void AfxEndThread(UINT nExitCode, BOOL bDelete) {
    // Taken into a local first, so that t_current is already null while the object is destroyed.
    // ExitThread does not return, so ThreadEntry's own cleanup and ExitInstance are not reached.
    CWinThread* self = t_current;
    t_current = nullptr;
    if (self && bDelete) self->Delete();
    ExitThread(nExitCode);
}

namespace plat {
// Lets a thread that did not start in ThreadEntry have an object for AfxGetThread to return.
void SetCurrentWinThread(CWinThread* thread) { t_current = thread; }
void SetWindowMessageDispatcher(void (*dispatch)(MSG* msg)) { g_dispatchWindowMessage.store(dispatch); }
void SetWindowPreTranslator(BOOL (*walk)(MSG* msg)) { g_preTranslateWindowMessage.store(walk); }
}  // namespace plat
