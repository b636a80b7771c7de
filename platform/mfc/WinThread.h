// The framework's thread object: a worker function or a message loop with
// idle processing, thread messages dispatched through a table, and
// AfxBeginThread / AfxGetThread / AfxEndThread.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Thread.h"

class CException;
class CWinThread;
typedef UINT (*AFX_THREADPROC)(LPVOID pParam);

// One entry of a thread message table: message -> handler(wParam, lParam).
struct AFX_THREAD_MSGMAP_ENTRY {
    UINT message;
    void (CWinThread::*pfn)(WPARAM, LPARAM);
};
struct AFX_THREAD_MSGMAP {
    const AFX_THREAD_MSGMAP* (*pfnGetBaseMap)();
    const AFX_THREAD_MSGMAP_ENTRY* lpEntries;  // ends with message 0, pfn null
};

// In the class:      DECLARE_THREAD_MESSAGE_MAP()
// In the .cpp:       BEGIN_THREAD_MESSAGE_MAP(CMyThread, CWinThread)
//                        ON_THREAD_MESSAGE(WM_APP + 1, OnProbe)
//                    END_THREAD_MESSAGE_MAP()
// where OnProbe is void OnProbe(WPARAM, LPARAM). Entries of base classes are
// searched after the class's own.
#define DECLARE_THREAD_MESSAGE_MAP()                                                                                   \
protected:                                                                                                             \
    static const AFX_THREAD_MSGMAP* GetThisThreadMessageMap();                                                         \
    const AFX_THREAD_MSGMAP* GetThreadMessageMap() const override;

#define BEGIN_THREAD_MESSAGE_MAP(theClass, baseClass)                                                                  \
    const AFX_THREAD_MSGMAP* theClass::GetThreadMessageMap() const { return GetThisThreadMessageMap(); }               \
    const AFX_THREAD_MSGMAP* theClass::GetThisThreadMessageMap() {                                                     \
        typedef theClass ThisClass;                                                                                    \
        typedef baseClass TheBaseClass;                                                                                \
        static const AFX_THREAD_MSGMAP_ENTRY entries[] = {
#define ON_THREAD_MESSAGE(message, memberFxn)                                                                          \
    {static_cast<UINT>(message), static_cast<void (CWinThread::*)(WPARAM, LPARAM)>(&ThisClass::memberFxn)},
#define END_THREAD_MESSAGE_MAP()                                                                                       \
    { 0, nullptr }                                                                                                     \
    }                                                                                                                  \
    ;                                                                                                                  \
    static const AFX_THREAD_MSGMAP map = {&TheBaseClass::GetThisThreadMessageMap, entries};                            \
    return &map;                                                                                                       \
    }

class CWinThread : public CObject {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread();
    CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
    ~CWinThread() override;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts the thread (CREATE_SUSPENDED keeps it waiting for ResumeThread).
    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
    DWORD ResumeThread();
    DWORD SuspendThread();
    BOOL SetThreadPriority(int nPriority);
    int GetThreadPriority();
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
    operator HANDLE() const { return m_hThread; }

    // The thread's life for the message-loop form: InitInstance, then Run
    // when it succeeded, else ExitInstance; the result is the exit code.
    virtual BOOL InitInstance();
    // Returns the quit code of the WM_QUIT that ended the loop.
    virtual int ExitInstance();
    // The message loop. While no message waits it calls OnIdle(0), OnIdle(1)
    // ... until OnIdle returns FALSE, then blocks for the next message. A
    // message for which IsIdleMessage is TRUE (WM_KICKIDLE among them)
    // starts idle processing again from count 0.
    virtual int Run();
    // The base has no idle work of its own: FALSE for every count >= 0.
    virtual BOOL OnIdle(LONG lCount);
    // Thread messages (hwnd null) go through DispatchThreadMessageEx here.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Takes one message and handles it; FALSE on WM_QUIT.
    virtual BOOL PumpMessage();
    // FALSE for messages that come without anything new happening (paint
    // and the caret's system timer), so that they do not restart idle work.
    virtual BOOL IsIdleMessage(MSG* pMsg);
    // Looks the message up in the thread message tables, calls the handler
    // and returns TRUE; FALSE when no entry has it.
    virtual BOOL DispatchThreadMessageEx(MSG* pMsg);
    // Deletes the object when m_bAutoDelete is set; called when the thread
    // ends.
    virtual void Delete();
    // A framework exception that left a window procedure of this thread (the
    // window layer catches it there and deletes it afterwards); the result
    // is the procedure's answer to the message. The base reports it through
    // ReportError, except a CUserException, whose thrower has told the
    // operator already, and answers WndProcExceptionResult.
    virtual LRESULT ProcessWndProcException(CException* e, const MSG* pMsg);
    // The answer of a window procedure that failed: -1 to WM_CREATE (the
    // window is not made), TRUE to WM_COMMAND (the command counts as
    // handled, so that nobody else runs it), 0 otherwise.
    static LRESULT WndProcExceptionResult(const MSG* pMsg);

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;
    MSG m_msgCur{};
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;

protected:
    static const AFX_THREAD_MSGMAP* GetThisThreadMessageMap();
    virtual const AFX_THREAD_MSGMAP* GetThreadMessageMap() const;

private:
    static DWORD WINAPI ThreadEntry(LPVOID self);
};

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// The class must derive from CWinThread and be creatable (DECLARE_DYNCREATE);
// otherwise the result is null.
CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// The thread object of the calling thread, or null.
CWinThread* AfxGetThread();
// Ends the calling thread (its stack unwinds); deletes its thread object
// first when bDelete is set and the object auto-deletes.
[[noreturn]] void AfxEndThread(UINT nExitCode, BOOL bDelete = TRUE);

namespace plat {
// The application object registers itself as the main thread's object.
void SetCurrentWinThread(CWinThread* thread);
// The window layer hands window messages (hwnd set) of PumpMessage to this,
// and thread timers that carry a procedure.
void SetWindowMessageDispatcher(void (*dispatch)(MSG* msg));
// The window layer's pre-translation of a window message (the windows'
// PreTranslateMessage from the target up to its top-level window); TRUE
// takes the message.
void SetWindowPreTranslator(BOOL (*walk)(MSG* msg));
}  // namespace plat
