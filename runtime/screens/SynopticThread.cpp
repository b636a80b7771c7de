// CSynopticThread: start-up on the new thread, the view and the copy, end.
#include "platform/platform.h"

#include "runtime/screens/SynopticThread.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/screens/SynopticScript.h"

#include "platform/com/ClassRegistry.h"
#include "platform/ui/Document.h"
#include "platform/ui/FrameWnd.h"
#include "platform/win32/Thread.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynopticView.h"

// Runs a screen's view on a UI thread of its own, over a copy of the screen that this thread makes
// and deletes. StartViewThread creates the thread object and hands back its ready event;
// InitInstance then builds copy and view on the new thread and sets that event. ExitInstance stops
// the copy and frees the thread's script engines while COM is still up, and the destructor deletes
// the copy before it sets the end event.
IMPLEMENT_DYNCREATE(CSynopticThread, CSafeWinThreadPointer)

CSynopticThread::CSynopticThread() { m_bAutoDelete = TRUE; }

CSynopticThread::CSynopticThread(CResourceSynoptic* screen, CRuntimeClass* viewClass, HWND parent, HANDLE ended)
    : m_pViewClass(viewClass), m_pScreen(screen), m_hParent(parent), m_hEnded(ended) {
    m_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_bAutoDelete = TRUE;
}

CSynopticThread::~CSynopticThread() {
    delete m_pCopy;
    m_pCopy = nullptr;
    if (m_ready) CloseHandle(m_ready);
    // Set after the copy is deleted, so a waiter finds it gone. A failed CreateThread in
    // StartViewThread deletes the object and so sets the event too. The handle is not closed here.
    if (m_hEnded) SetEvent(m_hEnded);
}

BOOL CSynopticThread::InitInstance() {
    plat::SetThreadName("screen-ui");
    CSafeWinThreadPointer::InitInstance();
    m_bComInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    if (m_bComInitialised && m_pScreen && m_pViewClass) {
        RECT client{};
        ::GetClientRect(m_hParent, &client);
        CObject* made = m_pViewClass->CreateObject();
        auto* view = dynamic_cast<CSynopticView*>(made);
        if (!view) delete made;
        m_pCopy = m_pScreen->Duplicate(nullptr);
        m_pCopy->SetTitle(
            (m_pScreen->GetTitleText().IsEmpty() ? m_pScreen->GetName() : m_pScreen->GetTitleText()).GetString());
        m_pCopy->SetModalCopy(m_pScreen->IsModalCopy());
        m_pCopy->SetExcludedFromLoadedList(m_pScreen->IsExcludedFromLoadedList());
        // The copy is complete; it has no file of its own to load.
        m_pCopy->SetBuiltInMemory(true);
        m_pCopy->AcquireResource(nullptr, FALSE);
        m_pCopy->SetBuiltInMemory(false);
        if (view) {
            view->SetOwnThread(true);
            CCreateContext context;
            context.m_pCurrentDoc = m_pCopy;
            // The context travels as the creation parameter, where the view takes its document.
            if (view->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, CWnd::FromHandle(m_hParent),
                               AFX_IDW_PANE_FIRST, &context)) {
                m_pView = view;
                LONG ex = ::GetWindowLongW(m_hParent, GWL_EXSTYLE);
                if (ex & WS_EX_CLIENTEDGE) ::SetWindowLongW(m_hParent, GWL_EXSTYLE, ex & ~WS_EX_CLIENTEDGE);
            } else {
                delete view;
            }
        }
    }
    // Set on failure as well, or a frame waiting for the start would hang. GetView stays null when
    // no view was made.
    SetEvent(m_ready);
    return TRUE;
}

int CSynopticThread::ExitInstance() {
    if (m_pCopy) {
        m_pCopy->StopRuntime();
        m_pCopy->ReleaseResource();
    }
    // The thread's idle engines die with it, on it.
    if (IDrawScriptHost* host = GetDrawScriptHost()) host->FreeThreadObjects();
    if (ISynopticScriptHost* host = GetSynopticScriptHost()) host->FreeThreadObjects();
    // Comes after the copy and the engines have gone, so nothing they release runs without COM.
    // Only a successful CoInitializeEx is balanced.
    if (m_bComInitialised) CoUninitialize();
    return CSafeWinThreadPointer::ExitInstance();
}

HANDLE CResourceSynoptic::StartViewThread(CFrameWnd* frame, CCreateContext* context, HANDLE ended) {
    if (!frame) return nullptr;
    auto* thread = new CSynopticThread(this, context ? context->m_pNewViewClass : RUNTIME_CLASS(CSynopticView),
                                       frame->GetSafeHwnd(), ended);
    HANDLE ready = thread->GetReadyEvent();
    if (!thread->CreateThread()) {
        // No thread ran, so m_bAutoDelete never takes effect and the object is deleted by hand.
        delete thread;
        return nullptr;
    }
    m_dwViewThreadId = thread->m_nThreadID;
    return ready;
}
