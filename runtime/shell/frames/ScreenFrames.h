// The frames that hold screens: CChildFrame inside the main window,
// CChildNotMDIFrame in a window of its own, CChildModalFrame hosted by a
// CModalFrameLock. They ask their views before they close, keep a hidden
// screen alive for a while so that it reappears at once, close old screens
// when memory runs low, and keep the process-wide lists the main frame walks.
#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/FrameWnd.h"

#include <mutex>
#include <vector>

// The close query a frame sends its views (WM_QUERYENDSESSION).
// wParam: 1 the frame is about to close (an operator's close, the end of
// the session), 0 the frame is being deactivated; lParam 1: the runtime
// needs memory. Answer: 0 not now (busy), -1 keep and stop asking, any
// other value yes.
inline constexpr WPARAM kQueryClose = 1;
inline constexpr WPARAM kQueryDeactivate = 0;
inline constexpr LPARAM kQueryLowMemory = 1;
inline constexpr LRESULT kQueryBusy = 0;
inline constexpr LRESULT kQueryRefuse = -1;

// Posted by the main frame to every screen view.
#define WM_SCREEN_USERCHANGED (WM_APP + 1289)
#define WM_SCREEN_LANGUAGECHANGED (WM_APP + 1292)

// The screen as its frame sees it; the screen document implements it (the
// frame finds it as the creation context's document).
class IFrameScreen {
public:
    virtual ~IFrameScreen() = default;
    // The frame that shows the screen, null when it goes.
    virtual void SetScreenFrame(CFrameWnd* frame) = 0;
    // How long a hidden frame waits before it closes (TimeDeferClosingWnd).
    virtual DWORD GetDeferCloseTime() const = 0;
    // The screen runs its view on a thread of its own.
    virtual bool RunsOwnThread() const { return false; }
    // Starts that thread for the frame: it creates the view as pane 0xE900,
    // signals the returned start event once the view exists and `ended` when
    // it ends. Null when no thread could be started.
    virtual HANDLE StartViewThread(CFrameWnd*, CCreateContext*, HANDLE /*ended*/) { return nullptr; }
    // The frame went while start-up still ran: the project forgets the screen.
    virtual void ForgetOpenScreen() {}
    // The view's thread did not end in time: stop the scripts running there.
    virtual void StopViewScripts() {}
};

// A project menu (items 15000 to 16000) as frames use it; the menu resource
// implements it.
class IProjectMenu {
public:
    virtual ~IProjectMenu() = default;
    virtual void ExecuteItem(UINT id) = 0;
    // Enable and check state of an item; false when the menu has no such item.
    virtual bool GetItemState(UINT id, bool& enabled, int& checked) = 0;
    virtual CString GetCommandPrompt(UINT id) = 0;
    // The menu bar of the resource (the caller owns it).
    virtual HMENU BuildMenu() = 0;
    // Keeps the resource loaded while a frame shows it.
    virtual void AcquireMenu() {}
    virtual void ReleaseMenu() {}
};

inline constexpr UINT kProjectMenuFirst = 15000;
inline constexpr UINT kProjectMenuLast = 16000;

// The menu the menus named last (null: the frames' own); set by menus,
// cleared by the main frame.
IProjectMenu* GetCurrentMenuResource();
void SetCurrentMenuResource(IProjectMenu* menu);

// Project menu items of a frame: execute, state and prompt through the
// current menu, else the fallback. True when the id was handled.
bool ExecuteProjectMenuItem(UINT id, IProjectMenu* fallback);
bool UpdateProjectMenuItem(CCmdUI* ui, IProjectMenu* fallback);
bool ProjectMenuPrompt(UINT id, IProjectMenu* fallback, CString& prompt);

// Sends (send) or posts the message to every pane view (0xE900 upwards until
// an id has no child); for a query, the first answer that is not "yes".
void PostToPanes(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT QueryPanes(HWND frame, WPARAM wParam, LPARAM lParam);

class CChildFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CChildFrame)
public:
    CChildFrame();
    ~CChildFrame() override;
    // A child of the main window over its client area (top-level when there
    // is none), hidden until the screen opener shows it.
    BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                   CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

    // Shows again a frame hidden for a deferred close; it becomes the most
    // recently activated frame.
    void ReactivateScreen();
    // The frame leaves the main window: hidden, it closes after the screen's
    // defer time unless it is reactivated first.
    void DeactivateScreen(CWnd* = nullptr, BOOL = FALSE);
    // Posts the message to every pane of every frame of the list; true when
    // the list is empty.
    static BOOL BroadcastToViews(UINT message);

    IFrameScreen* GetScreen() const { return m_screen; }
    void SetScreen(IFrameScreen* screen) { m_screen = screen; }
    DWORD m_deferCloseTime = 5000;
    bool IsClosing() const { return m_closing; }
    bool IsDeferTimerRunning() const { return m_deferTimer != 0; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnClose();
    void OnDestroy();
    void DeferClose();
    UINT_PTR m_deferTimer = 0;
    HANDLE m_threadEnded = nullptr;
    bool m_screenThread = false;
    bool m_hiding = false;
    bool m_closing = false;
    bool m_stoppingThread = false;
    IFrameScreen* m_screen = nullptr;
    bool m_listed = false;
};

class CChildNotMDIFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CChildNotMDIFrame)
public:
    CChildNotMDIFrame();
    ~CChildNotMDIFrame() override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    void GetMessageString(UINT nID, CString& rMessage) const override;

    void ReactivateScreen();
    static BOOL BroadcastToViews(UINT message);

    IFrameScreen* GetScreen() const { return m_screen; }
    void SetScreen(IFrameScreen* screen) { m_screen = screen; }
    // The screen's menu: items 15000 to 16000 of this frame.
    void SetMenuResource(IProjectMenu* menu);
    bool IsClosing() const { return m_closing; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    friend class CChildModalFrame;
    bool m_modal = false;
    UINT_PTR m_deferTimer = 0;
    IProjectMenu* m_menu = nullptr;
    HANDLE m_threadEnded = nullptr;
    bool m_screenThread = false;
    bool m_closing = false;
    IFrameScreen* m_screen = nullptr;
    bool m_listed = false;
};

// A modal screen's frame: a child of its lock dialog; only the innermost one
// may close.
class CChildModalFrame : public CChildNotMDIFrame {
    DECLARE_DYNCREATE(CChildModalFrame)
public:
    CChildModalFrame();
    ~CChildModalFrame() override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    class CModalFrameLock* m_pLock = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    UINT_PTR m_closeTimer = 0;
};

// The modal dialog that carries a modal screen's frame and keeps the rest of
// the user interface locked until the screen closes. Locks nest.
class CModalFrameLock : public CDialog {
public:
    // False at once when the style asks for a child window (WS_CHILD);
    // otherwise runs the lock for a frame of frameClass and is true unless
    // it ended with IDCANCEL. iconId names the dialog's icon; centre centres
    // it over the owner; absolute: rect is in screen coordinates.
    static BOOL RunModal(CRuntimeClass* frameClass, UINT iconId, const RECT* rect, DWORD style, CWnd* owner,
                         CCreateContext* context, BOOL centre, BOOL absolute);
    ~CModalFrameLock() override;

    // The running locks, innermost last, and the innermost one's frame.
    static std::vector<CModalFrameLock*> ActiveLocks();
    static CModalFrameLock* CurrentLock();
    static CFrameWnd* CurrentFrame();
    CFrameWnd* GetFrame() const { return m_frame; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CModalFrameLock(CWnd* owner);
    friend class CChildModalFrame;
    CRuntimeClass* m_frameClass = nullptr;
    bool m_fitToOwner = false;
    CRect m_rect;
    DWORD m_dialogStyle = 0;
    CCreateContext* m_context = nullptr;
    CFrameWnd* m_frame = nullptr;
    std::mutex m_lock;
    CFrameWnd* m_previousFrame = nullptr;
    CModalFrameLock* m_previousLock = nullptr;
    HICON m_icon = nullptr;
    bool m_centre = false;
    bool m_absolute = false;
    std::vector<WORD> m_template;
    CWnd* m_owner = nullptr;
};

// The process-wide lists, most recently activated first (a new frame counts
// as activated). The main frame routes commands in this order; a low-memory
// check closes the least recently activated frame (the last).
std::vector<CChildFrame*> GetChildFrames();
std::vector<CChildNotMDIFrame*> GetOwnWindowFrames();
// The screen navigation's active frame; a frame clears it when it goes.
CChildFrame* GetActiveScreenFrame();
void SetActiveScreenFrame(CChildFrame* frame);
// The available memory is under the settings' MaxAvailVirtual (physical or
// virtual). Tests replace the reading.
bool IsMemoryLow();
void SetMemoryLowProbe(bool (*probe)());
