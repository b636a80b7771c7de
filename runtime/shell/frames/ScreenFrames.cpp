// Screen frames: the close query to the views, deferred and retried closes,
// the low-memory close of old screens, screen threads, the frame lists and
// the nesting modal lock.
#include "platform/platform.h"

#include "runtime/shell/frames/ScreenFrames.h"

#include "platform/ui/ui.h"
#include "platform/ui/DialogBox.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/MemoryStatus.h"
#include "platform/win32/MessageQueue.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/MainFrame.h"

#include <algorithm>

#ifndef WM_ENDSESSION
#define WM_ENDSESSION 0x0016
#endif

namespace {

// One timer id serves both the deferred close and the retry after a busy answer, so a non-zero
// m_deferTimer means that a close is pending, whichever of the two set it.
constexpr UINT_PTR kDeferTimer = 100;
constexpr UINT kChildRetryMs = 2000;
constexpr UINT kOwnRetryMs = 1000;
// The modal frame needs an id of its own, because it hands other timers to its base class, which
// treats kDeferTimer as its own pending close.
constexpr UINT_PTR kModalCloseTimer = 10000;
constexpr UINT kModalCloseMs = 200;
constexpr DWORD kScreenThreadStartMs = 10000;
constexpr DWORD kScreenThreadStopMs = 5000;
constexpr UINT kFileCloseCommand = 57602;

// Kills the frame's deferred-close timer, if one is set.
void StopDeferTimer(CWnd& frame, UINT_PTR& timer) {
    if (!timer) return;
    frame.KillTimer(timer);
    timer = 0;
}

// The lists live on the UI thread; the lock only keeps a reader on another
// thread from seeing a vector in the middle of a change.
std::mutex g_listLock;
// Both lists are kept with the most recently activated frame in front, so the back is the
// candidate for closing when memory runs low.
std::vector<CChildFrame*> g_childFrames;
std::vector<CChildNotMDIFrame*> g_ownFrames;
CChildFrame* g_activeFrame = nullptr;
IProjectMenu* g_currentMenu = nullptr;

// Guards the three variables below. It is not recursive, so it must not be held while a dialog
// runs or messages are sent.
std::mutex g_modalLock;
std::vector<CModalFrameLock*> g_modalLocks;
CModalFrameLock* g_currentLock = nullptr;
CFrameWnd* g_currentFrame = nullptr;

bool DefaultMemoryLow() {
    MEMORYSTATUS ms{};
    ms.dwLength = sizeof ms;
    GlobalMemoryStatus(&ms);
    const SIZE_T limit = GetGlobalData().m_nMaxAvailVirtual;
    // One limit applies to both figures; either of them falling below it counts as low.
    return ms.dwAvailPhys < limit || ms.dwAvailVirtual < limit;
}
// Not null at any time: SetMemoryLowProbe puts the default back when it is given null.
bool (*g_memoryLow)() = &DefaultMemoryLow;

// Removes the frame before inserting it, so the same call adds a new frame or moves a known one
// without creating a duplicate.
template <class T>
void ToFront(std::vector<T*>& list, T* frame) {
    std::lock_guard guard(g_listLock);
    list.erase(std::remove(list.begin(), list.end(), frame), list.end());
    list.insert(list.begin(), frame);
}
template <class T>
void Leave(std::vector<T*>& list, T* frame) {
    std::lock_guard guard(g_listLock);
    list.erase(std::remove(list.begin(), list.end(), frame), list.end());
}
// Hands out a copy so that callers can send messages while walking it. Handlers may create or
// destroy frames, which changes the list and takes the same lock; holding it meanwhile would
// deadlock.
template <class T>
std::vector<T*> Snapshot(const std::vector<T*>& list) {
    std::lock_guard guard(g_listLock);
    return list;
}

// A further frame while memory is low: the least recently activated frame
// of the list is asked whether it may go, and closes when its views agree.
template <class T>
void CloseOldestOnLowMemory(const std::vector<T*>& list) {
    if (!IsMemoryLow()) return;
    // PreCreateWindow calls this before it lists the new frame, so a frame new to the list can't
    // pick itself.
    const std::vector<T*> frames = Snapshot(list);
    if (frames.empty()) return;
    T* oldest = frames.back();
    if (!oldest->GetSafeHwnd()) return;
    const LRESULT r = QueryPanes(oldest->GetSafeHwnd(), kQueryDeactivate, kQueryLowMemory);
    if (r == kQueryBusy || r == kQueryRefuse) return;
    oldest->ShowWindow(SW_HIDE);
    // Agreement here does not yet settle the close: the posted WM_CLOSE puts its own query to the
    // views, and they can still refuse or be busy.
    oldest->PostMessage(WM_CLOSE);
}

// The view of a frame is created on the screen's own thread: the frame
// waits for the view (pumping, so it keeps painting) and lays itself out.
bool StartScreenThread(CFrameWnd* frame, IFrameScreen* screen, CCreateContext* context, HANDLE& ended) {
    // A manual-reset event stays signalled once the thread has ended, so a wait that starts later
    // still sees it. The frame owns the handle; StopScreenThread or the frame's destructor closes
    // it.
    ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE started = screen->StartViewThread(frame, context, ended);
    if (!started) {
        CloseHandle(ended);
        ended = nullptr;
        return false;
    }
    // The wait's result is not examined: after 10 seconds without a view the frame is laid out all
    // the same and still counts as threaded, so its destruction will wait for the thread.
    WaitForObjectPumpingMessages(started, kScreenThreadStartMs);
    frame->RecalcLayout();
    return true;
}

// Returns only after the thread has signalled its end, so the caller can unlink the screen
// afterwards. The waits pump messages, which means that handlers of this frame can run again
// during the call. The event must not be null.
void StopScreenThread(HWND frame, IFrameScreen* screen, HANDLE& ended) {
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    PostToPanes(frame, WM_CLOSE, 0, 0);
    // A script looping on the screen's thread would hold the close for ever:
    // after the time-out its engine is stopped, and the code ends at its next
    // loop turn or call.
    if (!WaitForObjectPumpingMessages(ended, kScreenThreadStopMs)) {
        if (screen) screen->StopViewScripts();
        WaitForObjectPumpingMessages(ended, INFINITE);
    }
    SetCursor(old);
    CloseHandle(ended);
    ended = nullptr;
}

IFrameScreen* ScreenOfContext(CCreateContext* context) {
    return context ? dynamic_cast<IFrameScreen*>(context->m_pCurrentDoc) : nullptr;
}

// WM_CREATE of a frame: a screen with a thread of its own gets its view
// there; otherwise the frame makes the view itself.
template <class F>
LRESULT CreateFrameClient(F* frame, WPARAM wParam, LPARAM lParam, IFrameScreen*& screen, HANDLE& ended,
                          bool& threaded) {
    auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
    auto* context = cs ? static_cast<CCreateContext*>(cs->lpCreateParams) : nullptr;
    // A screen set before creation takes precedence over the context's document.
    if (!screen) screen = ScreenOfContext(context);
    const bool own = context && screen && GetGlobalData().m_bRunning.load() && screen->RunsOwnThread();
    // With the view class taken out of the context, the base class creates no view on this thread.
    // It is put back before the failure test, so the context is restored in either case, and
    // before StartScreenThread, whose view thread receives the context.
    CRuntimeClass* viewClass = own ? context->m_pNewViewClass : nullptr;
    if (own) context->m_pNewViewClass = nullptr;
    // Calls the base class explicitly; the frame's own WindowProc would lead straight back here.
    const LRESULT r = frame->CFrameWnd::WindowProc(WM_CREATE, wParam, lParam);
    if (own) context->m_pNewViewClass = viewClass;
    if (r == -1) return -1;
    if (screen) screen->SetScreenFrame(frame);
    if (own) threaded = StartScreenThread(frame, screen, context, ended);
    return r;
}

// Clears the caller's pointer, so a second call does nothing. Outside a running project the screen
// is also told to forget that it was open.
void UnlinkScreen(IFrameScreen*& screen) {
    if (!screen) return;
    screen->SetScreenFrame(nullptr);
    if (!GetGlobalData().m_bRunning.load()) screen->ForgetOpenScreen();
    screen = nullptr;
}

}  // namespace

// ---- Shared helpers

IProjectMenu* GetCurrentMenuResource() { return g_currentMenu; }
// Keeps a plain pointer without acquiring the menu, so whoever sets it must clear it before the
// menu goes away. While set, it takes precedence over the menu of the frame.
void SetCurrentMenuResource(IProjectMenu* menu) { g_currentMenu = menu; }

// An id in the project range counts as handled while the project runs, even if there is no menu to
// execute it. Otherwise the caller continues with its normal command handling.
bool ExecuteProjectMenuItem(UINT id, IProjectMenu* fallback) {
    if (id < kProjectMenuFirst || id > kProjectMenuLast || !GetGlobalData().m_bRunning.load()) return false;
    if (IProjectMenu* menu = g_currentMenu ? g_currentMenu : fallback) menu->ExecuteItem(id);
    return true;
}

bool UpdateProjectMenuItem(CCmdUI* ui, IProjectMenu* fallback) {
    if (!ui || ui->m_nID < kProjectMenuFirst || ui->m_nID > kProjectMenuLast) return false;
    // While the project is not running, its menu items are shown enabled without asking the menu.
    if (!GetGlobalData().m_bRunning.load()) {
        ui->Enable(TRUE);
        return true;
    }
    IProjectMenu* menu = g_currentMenu ? g_currentMenu : fallback;
    bool enabled = true;
    // A value of -1 means that the item has no check state, and the mark is left as it is.
    int checked = -1;
    if (menu && menu->GetItemState(ui->m_nID, enabled, checked)) {
        ui->Enable(enabled);
        if (checked >= 0) ui->SetCheck(checked);
    }
    return true;
}

// Unlike execution, the prompt does not depend on the project running. When false is returned, the
// text is untouched and the caller can get it elsewhere.
bool ProjectMenuPrompt(UINT id, IProjectMenu* fallback, CString& prompt) {
    if (id < kProjectMenuFirst || id > kProjectMenuLast) return false;
    IProjectMenu* menu = g_currentMenu ? g_currentMenu : fallback;
    if (!menu) return false;
    prompt = menu->GetCommandPrompt(id);
    return true;
}

// Panes are numbered without gaps from AFX_IDW_PANE_FIRST, so the first missing id ends the loop.
// Posting does not wait for a pane that lives on another thread.
void PostToPanes(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    for (int id = AFX_IDW_PANE_FIRST;; ++id) {
        HWND pane = ::GetDlgItem(frame, id);
        if (!pane) break;
        ::PostMessageW(pane, message, wParam, lParam);
    }
}

// The first busy or refusing pane decides and the remaining ones are not asked. A frame without
// panes agrees. The message is sent, since the answer is needed here, so a pane on another thread
// holds up the caller until it replies.
LRESULT QueryPanes(HWND frame, WPARAM wParam, LPARAM lParam) {
    for (int id = AFX_IDW_PANE_FIRST;; ++id) {
        HWND pane = ::GetDlgItem(frame, id);
        if (!pane) break;
        const LRESULT r = ::SendMessageW(pane, WM_QUERYENDSESSION, wParam, lParam);
        if (r == kQueryBusy || r == kQueryRefuse) return r;
    }
    return 1;
}

std::vector<CChildFrame*> GetChildFrames() { return Snapshot(g_childFrames); }
std::vector<CChildNotMDIFrame*> GetOwnWindowFrames() { return Snapshot(g_ownFrames); }
CChildFrame* GetActiveScreenFrame() { return g_activeFrame; }
void SetActiveScreenFrame(CChildFrame* frame) { g_activeFrame = frame; }
bool IsMemoryLow() { return g_memoryLow(); }
void SetMemoryLowProbe(bool (*probe)()) { g_memoryLow = probe ? probe : &DefaultMemoryLow; }

// ---- CChildFrame

IMPLEMENT_DYNCREATE(CChildFrame, CFrameWnd)

CChildFrame::CChildFrame() = default;
CChildFrame::~CChildFrame() {
    // Repeated here for a frame that was listed in PreCreateWindow but whose window did not get as
    // far as WM_DESTROY; leaving twice does no harm.
    Leave(g_childFrames, this);
    if (m_threadEnded) CloseHandle(m_threadEnded);
}

BOOL CChildFrame::LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* context) {
    if (!parent) parent = AfxGetMainWnd();
    // Without a parent window there is nothing to embed the frame in, and it is created as an
    // ordinary frame.
    if (!parent || !parent->GetSafeHwnd()) return CFrameWnd::LoadFrame(id, style, nullptr, context);
    m_nIDHelp = id;
    CString title;
    AfxExtractSubString(title, plat::LoadFrameworkString(id).GetString(), 0);
    m_strTitle = title;
    CRect client;
    ::GetClientRect(parent->GetSafeHwnd(), &client);
    // In the main window a screen takes the area between the menu bar and
    // the status bar, not the bars' place.
    if (auto* main = dynamic_cast<CMainFrame*>(parent)) client = main->GetScreenArea();
    // Created invisible even if the style asks otherwise; the frame appears when it is shown
    // later. WS_POPUP has to go because it excludes WS_CHILD.
    const DWORD childStyle = (style & ~(WS_POPUP | WS_VISIBLE)) | WS_CHILD | WS_CLIPSIBLINGS;
    // Points to the context only for the duration of CreateEx.
    m_pCreating = context;
    const BOOL ok = CreateEx(0, nullptr, title.GetString(), childStyle, client, parent, 0, context);
    m_pCreating = nullptr;
    return ok;
}

BOOL CChildFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
    // No caption or border: the frame is a part of the main window. A child
    // of the main window keeps its child bit.
    cs.style &= WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    cs.dwExStyle = WS_EX_TOOLWINDOW;
    CloseOldestOnLowMemory(g_childFrames);
    // PreCreateWindow may run more than once for a frame; the flag keeps a further call from
    // changing the activation order.
    if (!m_listed) {
        m_listed = true;
        ToFront(g_childFrames, this);
    }
    return TRUE;
}

BOOL CChildFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    // The close is posted, so the frame is not destroyed while the command is still being
    // dispatched through it.
    if (nID == kFileCloseCommand && nCode == CN_COMMAND) {
        // A handler query only learns that the frame takes the command.
        if (!pHandlerInfo) PostMessage(WM_CLOSE);
        return TRUE;
    }
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CChildFrame::ReactivateScreen() {
    // Stopped first, or the pending close would take away a screen that is in use again.
    StopDeferTimer(*this, m_deferTimer);
    if (m_closing || !m_hWnd) return;
    m_hiding = true;  // showing is not a hide: no deferred close meanwhile
    ShowWindow(SW_SHOW);
    m_hiding = false;
    // FALSE takes back the TRUE that DeferClose sent to the panes when the screen was hidden.
    PostToPanes(m_hWnd, WM_ENDSESSION, FALSE, 0);
    ToFront(g_childFrames, this);
}

// In a running project the frame is hidden and closed after a delay, so that it can be brought
// back quickly; otherwise it closes right away. A close already pending keeps its original time.
void CChildFrame::DeactivateScreen(CWnd*, BOOL) {
    if (!m_hWnd || m_closing) return;
    if (!GetGlobalData().m_bRunning.load()) {
        PostMessage(WM_CLOSE);
        return;
    }
    if (!m_deferTimer && !m_hiding) DeferClose();
}

void CChildFrame::DeferClose() {
    // Hiding the window produces WM_SHOWWINDOW, whose handler would call DeferClose again; the
    // flag stops that until the timer is set and the panes are told.
    m_hiding = true;
    // The warning is given once for the application, and again only after
    // memory recovered.
    CGlobalData& data = GetGlobalData();
    if (IsMemoryLow()) {
        // exchange returns the previous value, so only the change from false to true writes the
        // message.
        if (!data.m_bLowMemoryLatch.exchange(true)) data.LogSystemMessage(1068, 2);
    } else {
        data.m_bLowMemoryLatch = false;
    }
    ShowWindow(SW_HIDE);
    m_deferTimer = SetTimer(kDeferTimer, m_deferCloseTime);
    // Sent, not posted: the panes have dealt with the deactivation when this method returns.
    for (int id = AFX_IDW_PANE_FIRST;; ++id) {
        HWND pane = ::GetDlgItem(m_hWnd, id);
        if (!pane) break;
        ::SendMessageW(pane, WM_ENDSESSION, TRUE, 0);
    }
    m_hiding = false;
}

// The result says that there was no frame at all, not whether a message was posted. Frames without
// a window are skipped.
BOOL CChildFrame::BroadcastToViews(UINT message) {
    const auto frames = GetChildFrames();
    for (CChildFrame* f : frames)
        if (f->GetSafeHwnd()) PostToPanes(f->GetSafeHwnd(), message, 0, 0);
    return frames.empty();
}

// A refusal leaves the frame as it is. A busy answer hides it and sets a timer that posts WM_CLOSE
// after 2 seconds, which asks again, until the views agree or refuse. Agreement destroys the
// frame.
void CChildFrame::OnClose() {
    if (m_closing) return;
    const LRESULT r = QueryPanes(m_hWnd, kQueryClose, 0);
    if (r == kQueryRefuse) return;
    if (r == kQueryBusy) {
        m_hiding = true;
        ShowWindow(SW_HIDE);
        m_hiding = false;
        if (!m_deferTimer) m_deferTimer = SetTimer(kDeferTimer, kChildRetryMs);
        return;
    }
    // Both flags stay set from here on: hiding must not start a deferred close, and
    // ReactivateScreen must not show a frame that is about to be destroyed.
    m_hiding = true;
    m_closing = true;
    ShowWindow(SW_HIDE);
    DestroyWindow();
}

// Runs before the base class handles WM_DESTROY, while the panes still exist and can receive the
// WM_CLOSE that ends their thread. The screen is unlinked last, as stopping the thread may need it
// to stop its scripts.
void CChildFrame::OnDestroy() {
    StopDeferTimer(*this, m_deferTimer);
    if (m_screenThread && !m_stoppingThread) {
        // Set before the wait, because the wait pumps messages and this method could otherwise be
        // entered a second time.
        m_stoppingThread = true;
        StopScreenThread(m_hWnd, m_screen, m_threadEnded);
        m_screenThread = false;
    }
    Leave(g_childFrames, this);
    if (g_activeFrame == this) g_activeFrame = nullptr;
    UnlinkScreen(m_screen);
}

LRESULT CChildFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: return CreateFrameClient(this, wParam, lParam, m_screen, m_threadEnded, m_screenThread);
    case WM_CLOSE: OnClose(); return 0;
    case WM_TIMER:
        if (wParam == kDeferTimer && m_deferTimer) {
            // Windows timers repeat; killing it makes it fire once, and the zeroed id lets a busy
            // answer to the posted close set a new one.
            StopDeferTimer(*this, m_deferTimer);
            PostMessage(WM_CLOSE);
            return 0;
        }
        break;
    case WM_SHOWWINDOW: {
        const LRESULT r = CFrameWnd::WindowProc(message, wParam, lParam);
        // A hide that comes from elsewhere is treated as a deactivation. The frame's own hides are
        // recognised by m_hiding and m_closing.
        if (!wParam && GetGlobalData().m_bRunning.load() && !m_deferTimer && !m_hiding && !m_closing) DeferClose();
        return r;
    }
    case WM_QUERYENDSESSION: {
        const LRESULT r = QueryPanes(m_hWnd, kQueryClose, 0);
        return r == kQueryBusy || r == kQueryRefuse ? FALSE : TRUE;
    }
    case WM_DESTROY: OnDestroy(); break;
    default: break;
    }
    return CFrameWnd::WindowProc(message, wParam, lParam);
}

// ---- CChildNotMDIFrame

IMPLEMENT_DYNCREATE(CChildNotMDIFrame, CFrameWnd)

CChildNotMDIFrame::CChildNotMDIFrame() = default;
CChildNotMDIFrame::~CChildNotMDIFrame() {
    Leave(g_ownFrames, this);
    if (m_menu) m_menu->ReleaseMenu();
    if (m_threadEnded) CloseHandle(m_threadEnded);
}

BOOL CChildNotMDIFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
    // Replaces the style completely, so the window starts without WS_VISIBLE whatever the caller
    // asked for.
    cs.style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
    CloseOldestOnLowMemory(g_ownFrames);
    if (!m_listed) {
        m_listed = true;
        ToFront(g_ownFrames, this);
    }
    return TRUE;
}

void CChildNotMDIFrame::SetMenuResource(IProjectMenu* menu) {
    // Without this test, setting the same menu again would release it before acquiring it, and it
    // could be gone in between.
    if (menu == m_menu) return;
    if (m_menu) m_menu->ReleaseMenu();
    m_menu = menu;
    if (m_menu) m_menu->AcquireMenu();
}

BOOL CChildNotMDIFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Project menu ids are tried first, with the current project menu ahead of this frame's own.
    if (ExecuteProjectMenuItem(LOWORD(wParam), m_menu)) return TRUE;
    return CFrameWnd::OnCommand(wParam, lParam);
}

BOOL CChildNotMDIFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    if (nCode == static_cast<int>(CN_UPDATE_COMMAND_UI) && pExtra &&
        UpdateProjectMenuItem(static_cast<CCmdUI*>(pExtra), m_menu))
        return TRUE;
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CChildNotMDIFrame::GetMessageString(UINT nID, CString& rMessage) const {
    if (!ProjectMenuPrompt(nID, m_menu, rMessage)) CFrameWnd::GetMessageString(nID, rMessage);
}

void CChildNotMDIFrame::ReactivateScreen() {
    StopDeferTimer(*this, m_deferTimer);
    if (m_closing || !m_hWnd) return;
    // Needs no hiding flag as in CChildFrame, since this class does not react to WM_SHOWWINDOW.
    ShowWindow(SW_SHOW);
    PostToPanes(m_hWnd, WM_ENDSESSION, FALSE, 0);
    if (!m_modal) ToFront(g_ownFrames, this);
}

BOOL CChildNotMDIFrame::BroadcastToViews(UINT message) {
    const auto frames = GetOwnWindowFrames();
    for (CChildNotMDIFrame* f : frames)
        if (f->GetSafeHwnd()) PostToPanes(f->GetSafeHwnd(), message, 0, 0);
    return frames.empty();
}

LRESULT CChildNotMDIFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        // A menu that came with the window is removed and destroyed before the base class creates
        // the client. The project's menu is managed through m_menu instead.
        if (HMENU menu = ::GetMenu(m_hWnd)) {
            ::SetMenu(m_hWnd, nullptr);
            ::DestroyMenu(menu);
        }
        return CreateFrameClient(this, wParam, lParam, m_screen, m_threadEnded, m_screenThread);
    case WM_CLOSE: {
        if (m_closing) return 0;
        const LRESULT r = QueryPanes(m_hWnd, kQueryClose, 0);
        if (r == kQueryRefuse) return 0;
        // The same retry as in CChildFrame, but after 1 second.
        if (r == kQueryBusy) {
            ShowWindow(SW_HIDE);
            if (!m_deferTimer) m_deferTimer = SetTimer(kDeferTimer, kOwnRetryMs);
            return 0;
        }
        m_closing = true;
        ShowWindow(SW_HIDE);
        DestroyWindow();
        return 0;
    }
    case WM_TIMER:
        if (wParam == kDeferTimer && m_deferTimer) {
            StopDeferTimer(*this, m_deferTimer);
            PostMessage(WM_CLOSE);
            return 0;
        }
        break;
    case WM_QUERYENDSESSION: return QueryPanes(m_hWnd, kQueryClose, 0) == kQueryBusy ? FALSE : TRUE;
    case WM_CANCELMODE: {
        const LRESULT r = CFrameWnd::WindowProc(message, wParam, lParam);
        // The base class deals with the frame alone; views and controls below it must also give up
        // captures and drags.
        SendMessageToDescendants(WM_CANCELMODE, 0, 0, TRUE, FALSE);
        return r;
    }
    // The thread is stopped while the panes still exist. Detaching the menu keeps Windows from
    // destroying it along with the window.
    case WM_DESTROY:
        StopDeferTimer(*this, m_deferTimer);
        if (m_screenThread) {
            StopScreenThread(m_hWnd, m_screen, m_threadEnded);
            m_screenThread = false;
        }
        ::SetMenu(m_hWnd, nullptr);
        Leave(g_ownFrames, this);
        UnlinkScreen(m_screen);
        break;
    default: break;
    }
    return CFrameWnd::WindowProc(message, wParam, lParam);
}

// ---- CChildModalFrame

IMPLEMENT_DYNCREATE(CChildModalFrame, CChildNotMDIFrame)

CChildModalFrame::CChildModalFrame() { m_modal = true; }
CChildModalFrame::~CChildModalFrame() = default;

BOOL CChildModalFrame::PreCreateWindow(CREATESTRUCT& cs) {
    // Goes directly to CFrameWnd, past the parent class: a modal frame is therefore not listed,
    // closes no older frame on low memory and gets a child style, as it fills the lock's dialog.
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
    cs.style = WS_CHILD | WS_CLIPCHILDREN;
    return TRUE;
}

LRESULT CChildModalFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE: {
        // Only the innermost modal screen may close; an outer one waits.
        const auto locks = CModalFrameLock::ActiveLocks();
        // If screen A has opened B, the locks are A, B. A close of A finds B at the back and is
        // tried again every 200 ms until B has gone. The running timer is not set twice.
        if (m_pLock && !locks.empty() && locks.back() != m_pLock) {
            if (!m_closeTimer) m_closeTimer = SetTimer(kModalCloseTimer, kModalCloseMs);
            return 0;
        }
        // The foreground goes to the dialog before the frame disappears, so that Windows does not
        // activate some other window. The close query itself follows in the parent class.
        if (m_pLock && ::GetForegroundWindow() == m_hWnd) ::SetForegroundWindow(m_pLock->GetSafeHwnd());
        break;
    }
    case WM_TIMER:
        if (wParam == kModalCloseTimer && m_closeTimer) {
            KillTimer(m_closeTimer);
            m_closeTimer = 0;
            PostMessage(WM_CLOSE);
            return 0;
        }
        break;
    // The end of the frame ends the dialog. m_frame is cleared before EndDialog so that the lock
    // no longer reaches for the dying window. The result -1 differs from IDCANCEL, so RunModal
    // reports TRUE.
    case WM_DESTROY: {
        if (m_closeTimer) {
            KillTimer(m_closeTimer);
            m_closeTimer = 0;
        }
        const LRESULT r = CChildNotMDIFrame::WindowProc(message, wParam, lParam);
        if (m_pLock) {
            m_pLock->m_frame = nullptr;
            if (m_pLock->GetSafeHwnd()) m_pLock->EndDialog(-1);
            m_pLock = nullptr;
        }
        return r;
    }
    default: break;
    }
    return CChildNotMDIFrame::WindowProc(message, wParam, lParam);
}

// ---- CModalFrameLock

CModalFrameLock::CModalFrameLock(CWnd* owner) : m_owner(owner) {
    // InitModalIndirect keeps just a pointer to the template, so the data must live in a member
    // until DoModal has read it.
    m_template = plat::BuildDialogTemplate(WS_POPUP | DS_MODALFRAME, 0, 0, 10, 10, u"", 8, u"MS Sans Serif", {});
    InitModalIndirect(reinterpret_cast<LPCDLGTEMPLATE>(m_template.data()), owner);
}

CModalFrameLock::~CModalFrameLock() {
    if (m_icon) DestroyIcon(m_icon);
}

std::vector<CModalFrameLock*> CModalFrameLock::ActiveLocks() {
    std::lock_guard guard(g_modalLock);
    return g_modalLocks;
}
CModalFrameLock* CModalFrameLock::CurrentLock() {
    std::lock_guard guard(g_modalLock);
    return g_currentLock;
}
CFrameWnd* CModalFrameLock::CurrentFrame() {
    std::lock_guard guard(g_modalLock);
    return g_currentFrame;
}

// Blocks until the modal screen has closed. The lock object lives on this stack frame and links
// itself into the global chain for that time, which gives nested calls their order. A child style
// is rejected.
BOOL CModalFrameLock::RunModal(CRuntimeClass* frameClass, UINT iconId, const RECT* rect, DWORD style, CWnd* owner,
                               CCreateContext* context, BOOL centre, BOOL absolute) {
    if (style & WS_CHILD) return FALSE;
    CModalFrameLock lock(owner);
    {
        // This scope ends before DoModal, because OnInitDialog takes g_modalLock again and would
        // wait for ever. Both mutexes are taken in the same order here and after the dialog.
        std::lock_guard chain(lock.m_lock);
        std::lock_guard guard(g_modalLock);
        lock.m_previousLock = g_currentLock;
        lock.m_previousFrame = g_currentFrame;
        g_currentLock = &lock;
        g_modalLocks.push_back(&lock);
    }
    lock.m_frameClass = frameClass;
    lock.m_fitToOwner = !rect || ::IsRectEmpty(rect);
    if (rect) lock.m_rect = *rect;
    lock.m_dialogStyle = style;
    lock.m_context = context;
    lock.m_centre = centre != FALSE;
    lock.m_absolute = absolute != FALSE;
    // The program carries no icon resources: the lock's icon stays empty.
    (void)iconId;

    const INT_PTR result = lock.DoModal();

    {
        std::lock_guard chain(lock.m_lock);
        std::lock_guard guard(g_modalLock);
        g_modalLocks.erase(std::remove(g_modalLocks.begin(), g_modalLocks.end(), &lock), g_modalLocks.end());
        // Restores what was current before. If lock B with frame b was opened over A with a, the
        // current pair is A and a again.
        g_currentLock = lock.m_previousLock;
        g_currentFrame = lock.m_previousFrame;
    }
    // IDCANCEL is the result when no frame could be set up or none was left to close; a screen
    // that ran and closed gives -1.
    return result != IDCANCEL;
}

BOOL CModalFrameLock::OnInitDialog() {
    CDialog::OnInitDialog();
    CObject* object = m_frameClass ? m_frameClass->CreateObject() : nullptr;
    auto* frame = dynamic_cast<CFrameWnd*>(object);
    if (object && !frame) delete object;
    if (frame) {
        // Set before LoadFrame, so the frame already knows its lock when the first messages arrive
        // during creation.
        if (auto* modal = dynamic_cast<CChildModalFrame*>(frame)) modal->m_pLock = this;
        if (frame->LoadFrame(0, WS_CHILD, this, m_context)) {
            m_frame = frame;
            std::lock_guard guard(g_modalLock);
            g_currentFrame = frame;
        } else if (!frame->GetSafeHwnd()) {
            delete frame;
        }
    }

    HWND ownerWnd = m_owner && m_owner->GetSafeHwnd() ? m_owner->GetSafeHwnd() : ::GetDesktopWindow();
    CRect ownerRect;
    ::GetWindowRect(ownerWnd, &ownerRect);
    // A rectangle is relative to the owner unless absolute is set. For an owner at 300,200 of 800
    // x 600, the rectangle 10,20,110,70 becomes 310,220,410,270. Centring keeps just its size of
    // 100 x 50 and moves its corner to 650,475.
    CRect r = m_rect;
    if (m_fitToOwner) {
        r = ownerRect;
    } else if (!m_absolute) {
        r.OffsetRect(ownerRect.left, ownerRect.top);
    }
    if (m_centre) {
        const int w = r.Width(), h = r.Height();
        r.left = ownerRect.left + (ownerRect.Width() - w) / 2;
        r.top = ownerRect.top + (ownerRect.Height() - h) / 2;
        r.right = r.left + w;
        r.bottom = r.top + h;
    }
    MoveWindow(&r);

    if (m_frame) {
        // The frame lies inside the dialog and loses its caption and sizing border. Windows
        // applies the changed style to the border only with SWP_FRAMECHANGED.
        const DWORD fs = m_frame->GetStyle() & ~(WS_CAPTION | WS_THICKFRAME);
        ::SetWindowLongW(m_frame->m_hWnd, GWL_STYLE, static_cast<LONG>(fs));
        ::SetWindowPos(m_frame->m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        m_frame->InitialUpdateFrame(m_context ? m_context->m_pCurrentDoc : nullptr, FALSE);
        // The dialog takes the frame's title.
        char16_t title[256] = {};
        ::GetWindowTextW(m_frame->m_hWnd, title, 256);
        SetWindowText(title);
        m_frame->SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
        CRect client;
        GetClientRect(&client);
        m_frame->MoveWindow(&client);
        m_frame->ShowWindow(SW_SHOW);
        // Posted, so that the activation is handled after the dialog's initialisation has
        // finished.
        m_frame->PostMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    }
    // The visibility bit is taken from the window's present state, since writing the style would
    // otherwise mark a visible dialog as hidden.
    const DWORD ds = (m_dialogStyle & ~(WS_CAPTION | WS_THICKFRAME | WS_CHILD)) | WS_POPUP | (GetStyle() & WS_VISIBLE);
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(ds));
    // The frame may be missing or may have been destroyed during its initial update; IDCANCEL then
    // makes RunModal return FALSE.
    if (!m_frame || !::IsWindow(m_frame->m_hWnd)) {
        EndDialog(IDCANCEL);
        return FALSE;
    }
    EnableWindow(TRUE);
    PostMessage(WM_SYSKEYDOWN);
    PostMessage(WM_SYSKEYUP);
    return FALSE;  // the focus stays where the screen puts it
}

// The dialog does not end itself while it has a frame. The frame gets the close, its views may
// refuse, and its WM_DESTROY ends the dialog.
void CModalFrameLock::OnOK() {
    if (m_frame && m_frame->GetSafeHwnd())
        m_frame->PostMessage(WM_CLOSE);
    else
        EndDialog(IDCANCEL);
}
void CModalFrameLock::OnCancel() { OnOK(); }

BOOL CModalFrameLock::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) {
        // Escape takes the same route as a close, so the views are asked here too.
        PostMessage(WM_CLOSE);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

LRESULT CModalFrameLock::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        if (m_frame && m_frame->GetSafeHwnd()) {
            CRect client;
            GetClientRect(&client);
            m_frame->MoveWindow(&client);
        }
        break;
    // The frame covers the client area, so erasing the dialog's background would only cause
    // flicker.
    case WM_ERASEBKGND: return TRUE;
    case WM_CANCELMODE: SendMessageToDescendants(WM_CANCELMODE, 0, 0, TRUE, FALSE); break;
    case WM_ENABLE:
        // A dialog is disabled, for example, when a further modal one opens over it; captures held
        // by its children must end then.
        if (!wParam) SendMessageToDescendants(WM_CANCELMODE, 0, 0, TRUE, FALSE);
        break;
    case WM_KICKIDLE:
        // The framework's modal loop sends WM_KICKIDLE when it is idle, and the states of commands
        // are refreshed from here. The target is the innermost modal frame, which need not be the
        // one of this lock.
        if (CFrameWnd* f = CurrentFrame(); f && f->GetSafeHwnd() && f->IsWindowVisible()) {
            f->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
            f->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
        }
        return 0;
    // Handled completely here; the base class would end the dialog without asking the views.
    case WM_CLOSE: OnCancel(); return 0;
    default: break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
