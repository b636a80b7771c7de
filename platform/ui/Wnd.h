// CWnd: the framework's window object with its message map. Each CWnd is
// bound to one window handle; the window's messages go through
// CWnd::WindowProc, which looks the message up in the class's map (and its
// bases'), and commands are routed with OnCmdMsg. Also CCmdUI for the
// command-state updates and the small control wrappers.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/DC.h"
#include "platform/ui/Rect.h"
#include "platform/ui/WinUser.h"

#include <cstring>

class CWnd;
class CCmdUI;
class CScrollBar;
class CDataExchange;

// ---- Message maps -----------------------------------------------------------
typedef void (CCmdTarget::*AFX_PMSG)();

namespace plat {
// A handler of any signature kept as AFX_PMSG and taken back as the same
// type (member pointers of one class hierarchy have one size).
template <class F>
AFX_PMSG ToPmsg(F f) {
    static_assert(sizeof(F) == sizeof(AFX_PMSG));
    AFX_PMSG p;
    std::memcpy(&p, &f, sizeof p);
    return p;
}
template <class F>
F FromPmsg(AFX_PMSG p) {
    static_assert(sizeof(F) == sizeof(AFX_PMSG));
    F f;
    std::memcpy(&f, &p, sizeof f);
    return f;
}
}  // namespace plat

// How an entry's handler is called (the shape of its arguments).
enum AfxSig : UINT {
    AfxSig_end = 0,
    AfxSig_vv,  // void ()
    AfxSig_lwl,  // LRESULT (WPARAM, LPARAM)
    AfxSig_is,  // int (LPCREATESTRUCT)
    AfxSig_vwii,  // void (UINT, int, int)          WM_SIZE
    AfxSig_vii,  // void (int, int)                WM_MOVE
    AfxSig_vwp,  // void (UINT, CPoint)            mouse
    AfxSig_vwww,  // void (UINT, UINT, UINT)        keys
    AfxSig_vw,  // void (UINT_PTR)                WM_TIMER
    AfxSig_bD,  // BOOL (CDC*)                    WM_ERASEBKGND
    AfxSig_vW,  // void (CWnd*)                   focus
    AfxSig_vwwS,  // void (UINT, UINT, CScrollBar*) scrolling
    AfxSig_hDWw,  // HBRUSH (CDC*, CWnd*, UINT)     WM_CTLCOLOR
    AfxSig_bWww,  // BOOL (CWnd*, UINT, UINT)       WM_SETCURSOR
    AfxSig_vbw,  // void (BOOL, UINT)              WM_SHOWWINDOW
    AfxSig_vwWb,  // void (UINT, CWnd*, BOOL)       WM_ACTIVATE
    AfxSig_iWww,  // int (CWnd*, UINT, UINT)        WM_MOUSEACTIVATE
    AfxSig_vWp,  // void (CWnd*, CPoint)           WM_CONTEXTMENU
    AfxSig_bwsp,  // BOOL (UINT, short, CPoint)     WM_MOUSEWHEEL
    AfxSig_vb,  // void (BOOL)                    WM_ENABLE
    AfxSig_cmd,  // void ()                        ON_COMMAND / ON_CONTROL
    AfxSig_cmdw,  // void (UINT)                    ON_COMMAND_RANGE
    AfxSig_cmdui,  // void (CCmdUI*)                 ON_UPDATE_COMMAND_UI
    AfxSig_notify,  // void (NMHDR*, LRESULT*)        ON_NOTIFY
};

// nMessage is the window message (WM_COMMAND, WM_NOTIFY for routed ones);
// nCode the notification code; nID..nLastID the command ids.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    UINT_PTR nSig;
    AFX_PMSG pfn;
};
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// The code of a routed command: a menu command, or the update of its state.
#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI (static_cast<UINT>(-1))
#define CN_NOTIFY_ROUTE 0xFFFE

#define DECLARE_MESSAGE_MAP()                                                                                          \
protected:                                                                                                             \
    static const AFX_MSGMAP* PASCAL GetThisMessageMap();                                                               \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                         \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                                  \
    const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap() {                                                           \
        typedef theClass ThisClass;                                                                                    \
        typedef baseClass TheBaseClass;                                                                                \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                                              \
    { 0, 0, 0, 0, AfxSig_end, nullptr }                                                                                \
    }                                                                                                                  \
    ;                                                                                                                  \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};                      \
    return &messageMap;                                                                                                \
    }

#define SHMI_MSG(message, sig, type, fn)                                                                               \
    {static_cast<UINT>(message), 0, 0, 0, sig, plat::ToPmsg(static_cast<type>(&ThisClass::fn))},

#define ON_MESSAGE(message, fn) SHMI_MSG(message, AfxSig_lwl, LRESULT (CWnd::*)(WPARAM, LPARAM), fn)
// The message id is a variable (a registered message), read when the map
// is first searched.
#define ON_REGISTERED_MESSAGE(idVar, fn)                                                                               \
    {0xC000,                                                                                                           \
     0,                                                                                                                \
     0,                                                                                                                \
     0,                                                                                                                \
     reinterpret_cast<UINT_PTR>(&idVar),                                                                               \
     plat::ToPmsg(static_cast<LRESULT (CWnd::*)(WPARAM, LPARAM)>(&ThisClass::fn))},
#define ON_WM_CREATE() SHMI_MSG(WM_CREATE, AfxSig_is, int (CWnd::*)(LPCREATESTRUCT), OnCreate)
#define ON_WM_DESTROY() SHMI_MSG(WM_DESTROY, AfxSig_vv, void (CWnd::*)(), OnDestroy)
#define ON_WM_CLOSE() SHMI_MSG(WM_CLOSE, AfxSig_vv, void (CWnd::*)(), OnClose)
#define ON_WM_PAINT() SHMI_MSG(WM_PAINT, AfxSig_vv, void (CWnd::*)(), OnPaint)
#define ON_WM_NCDESTROY() SHMI_MSG(WM_NCDESTROY, AfxSig_vv, void (CWnd::*)(), OnNcDestroy)
#define ON_WM_CANCELMODE() SHMI_MSG(WM_CANCELMODE, AfxSig_vv, void (CWnd::*)(), OnCancelMode)
#define ON_WM_SIZE() SHMI_MSG(WM_SIZE, AfxSig_vwii, void (CWnd::*)(UINT, int, int), OnSize)
#define ON_WM_MOVE() SHMI_MSG(WM_MOVE, AfxSig_vii, void (CWnd::*)(int, int), OnMove)
#define ON_WM_TIMER() SHMI_MSG(WM_TIMER, AfxSig_vw, void (CWnd::*)(UINT_PTR), OnTimer)
#define ON_WM_ERASEBKGND() SHMI_MSG(WM_ERASEBKGND, AfxSig_bD, BOOL (CWnd::*)(CDC*), OnEraseBkgnd)
#define ON_WM_SETFOCUS() SHMI_MSG(WM_SETFOCUS, AfxSig_vW, void (CWnd::*)(CWnd*), OnSetFocus)
#define ON_WM_KILLFOCUS() SHMI_MSG(WM_KILLFOCUS, AfxSig_vW, void (CWnd::*)(CWnd*), OnKillFocus)
#define ON_WM_LBUTTONDOWN() SHMI_MSG(WM_LBUTTONDOWN, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonDown)
#define ON_WM_LBUTTONUP() SHMI_MSG(WM_LBUTTONUP, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() SHMI_MSG(WM_LBUTTONDBLCLK, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() SHMI_MSG(WM_RBUTTONDOWN, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnRButtonDown)
#define ON_WM_RBUTTONUP() SHMI_MSG(WM_RBUTTONUP, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnRButtonUp)
#define ON_WM_MOUSEMOVE() SHMI_MSG(WM_MOUSEMOVE, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnMouseMove)
#define ON_WM_KEYDOWN() SHMI_MSG(WM_KEYDOWN, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnKeyDown)
#define ON_WM_KEYUP() SHMI_MSG(WM_KEYUP, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnKeyUp)
#define ON_WM_CHAR() SHMI_MSG(WM_CHAR, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnChar)
#define ON_WM_HSCROLL() SHMI_MSG(WM_HSCROLL, AfxSig_vwwS, void (CWnd::*)(UINT, UINT, CScrollBar*), OnHScroll)
#define ON_WM_VSCROLL() SHMI_MSG(WM_VSCROLL, AfxSig_vwwS, void (CWnd::*)(UINT, UINT, CScrollBar*), OnVScroll)
#define ON_WM_CTLCOLOR() SHMI_MSG(WM_CTLCOLORSTATIC, AfxSig_hDWw, HBRUSH (CWnd::*)(CDC*, CWnd*, UINT), OnCtlColor)
#define ON_WM_SETCURSOR() SHMI_MSG(WM_SETCURSOR, AfxSig_bWww, BOOL (CWnd::*)(CWnd*, UINT, UINT), OnSetCursor)
#define ON_WM_SHOWWINDOW() SHMI_MSG(WM_SHOWWINDOW, AfxSig_vbw, void (CWnd::*)(BOOL, UINT), OnShowWindow)
#define ON_WM_ACTIVATE() SHMI_MSG(WM_ACTIVATE, AfxSig_vwWb, void (CWnd::*)(UINT, CWnd*, BOOL), OnActivate)
#define ON_WM_MOUSEACTIVATE() SHMI_MSG(WM_MOUSEACTIVATE, AfxSig_iWww, int (CWnd::*)(CWnd*, UINT, UINT), OnMouseActivate)
#define ON_WM_CONTEXTMENU() SHMI_MSG(WM_CONTEXTMENU, AfxSig_vWp, void (CWnd::*)(CWnd*, CPoint), OnContextMenu)
#define ON_WM_MOUSEWHEEL() SHMI_MSG(WM_MOUSEWHEEL, AfxSig_bwsp, BOOL (CWnd::*)(UINT, short, CPoint), OnMouseWheel)
#define ON_WM_ENABLE() SHMI_MSG(WM_ENABLE, AfxSig_vb, void (CWnd::*)(BOOL), OnEnable)

#define ON_COMMAND(id, fn)                                                                                             \
    {WM_COMMAND,                                                                                                       \
     CN_COMMAND,                                                                                                       \
     static_cast<UINT>(id),                                                                                            \
     static_cast<UINT>(id),                                                                                            \
     AfxSig_cmd,                                                                                                       \
     static_cast<AFX_PMSG>(&ThisClass::fn)},
#define ON_COMMAND_RANGE(id, idLast, fn)                                                                               \
    {WM_COMMAND,                                                                                                       \
     CN_COMMAND,                                                                                                       \
     static_cast<UINT>(id),                                                                                            \
     static_cast<UINT>(idLast),                                                                                        \
     AfxSig_cmdw,                                                                                                      \
     plat::ToPmsg(static_cast<void (CCmdTarget::*)(UINT)>(&ThisClass::fn))},
#define ON_UPDATE_COMMAND_UI(id, fn)                                                                                   \
    {WM_COMMAND,                                                                                                       \
     CN_UPDATE_COMMAND_UI,                                                                                             \
     static_cast<UINT>(id),                                                                                            \
     static_cast<UINT>(id),                                                                                            \
     AfxSig_cmdui,                                                                                                     \
     plat::ToPmsg(static_cast<void (CCmdTarget::*)(CCmdUI*)>(&ThisClass::fn))},
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, fn)                                                                     \
    {WM_COMMAND,                                                                                                       \
     CN_UPDATE_COMMAND_UI,                                                                                             \
     static_cast<UINT>(id),                                                                                            \
     static_cast<UINT>(idLast),                                                                                        \
     AfxSig_cmdui,                                                                                                     \
     plat::ToPmsg(static_cast<void (CCmdTarget::*)(CCmdUI*)>(&ThisClass::fn))},
#define ON_CONTROL(code, id, fn)                                                                                       \
    {WM_COMMAND,                                                                                                       \
     static_cast<UINT>(code),                                                                                          \
     static_cast<UINT>(id),                                                                                            \
     static_cast<UINT>(id),                                                                                            \
     AfxSig_cmd,                                                                                                       \
     static_cast<AFX_PMSG>(&ThisClass::fn)},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_NOTIFY(code, id, fn)                                                                                        \
    {WM_NOTIFY,                                                                                                        \
     static_cast<UINT>(code),                                                                                          \
     static_cast<UINT>(id),                                                                                            \
     static_cast<UINT>(id),                                                                                            \
     AfxSig_notify,                                                                                                    \
     plat::ToPmsg(static_cast<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(&ThisClass::fn))},

namespace plat {
// Finds the entry of a map chain for a window message, or for a command
// (nMessage WM_COMMAND/WM_NOTIFY with code and id). Null when none.
const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);
// Calls a command entry's handler on target. For an update entry extra is
// the CCmdUI*, for a notification the AFX_NOTIFY record.
BOOL DispatchCommandEntry(CCmdTarget* target, const AFX_MSGMAP_ENTRY* entry, UINT id, void* extra);
// OnCmdMsg of a target with that message map: a command code, an update
// (CN_UPDATE_COMMAND_UI) or a notification (MAKELONG(code, WM_NOTIFY)) to
// its entry; with handlerInfo only whether there is one.
BOOL RouteCommand(CCmdTarget* target, const AFX_MSGMAP* map, UINT id, int code, void* extra, void* handlerInfo);
// The message map root: no entries.
const AFX_MSGMAP* RootMessageMap();
}  // namespace plat

struct AFX_NOTIFY {
    LRESULT* pResult;
    NMHDR* pNMHDR;
};

// The state of one command for its update handler: menus and bars fill it
// in, handlers enable, check or name the item.
class CCmdUI {
public:
    UINT m_nID = 0;
    UINT m_nIndex = 0;
    HMENU m_hMenu = nullptr;  // the menu of the item, when it is a menu item
    CWnd* m_pOther = nullptr;  // the bar or control, when it is not
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;
    virtual ~CCmdUI() = default;
    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1);
    virtual void SetRadio(BOOL bOn = TRUE) { SetCheck(bOn ? 1 : 0); }
    virtual void SetText(LPCTSTR lpszText);
    void ContinueRouting() { m_bContinueRouting = TRUE; }
    // Routes the update through target's maps; FALSE when nobody handled it.
    BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
    // What the handlers said, for tests and the owners that draw the item.
    BOOL m_bEnabled = TRUE;
    int m_nCheck = 0;
    CString m_strText;
    BOOL m_bTextSet = FALSE;
};

// ---- CWnd -------------------------------------------------------------------
class CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)
public:
    CWnd();
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The CWnd bound to a handle; FromHandle makes a temporary one for a
    // window that has none (freed when the thread is idle).
    static CWnd* PASCAL FromHandle(HWND h);
    static CWnd* PASCAL FromHandlePermanent(HWND h);
    BOOL Attach(HWND h);
    HWND Detach();
    // Routes the window's messages through this object's WindowProc.
    BOOL SubclassWindow(HWND h);
    // Called once an existing window has been taken over by SubclassWindow.
    virtual void PreSubclassWindow();
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, void* pContext = nullptr);
    virtual BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                          const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    virtual BOOL DestroyWindow();
    // After the last message (WM_NCDESTROY); views and frames delete
    // themselves here.
    virtual void PostNcDestroy();

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Commands: this object's maps. Frames route on to their views.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual const AFX_MSGMAP* GetMessageMap() const;
    static const AFX_MSGMAP* PASCAL GetThisMessageMap();

    // Wrappers of the window functions.
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
    void InvalidateRect(LPCRECT r, BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, r, bErase); }
    void ValidateRect(LPCRECT r) { ::ValidateRect(m_hWnd, r); }
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    void ClientToScreen(LPRECT r) const;
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(LPRECT r) const;
    void MoveWindow(int x, int y, int w, int h, BOOL bRepaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, bRepaint); }
    void MoveWindow(LPCRECT r, BOOL bRepaint = TRUE) {
        ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, bRepaint);
    }
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
        return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
    }
    void SetWindowText(LPCTSTR s) { ::SetWindowTextW(m_hWnd, s); }
    void GetWindowText(CString& s) const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* SetParent(CWnd* p) { return FromHandle(::SetParent(m_hWnd, p ? p->m_hWnd : nullptr)); }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    void SetDlgItemText(int id, LPCTSTR s) { ::SetDlgItemTextW(m_hWnd, id, s); }
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* PASCAL GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) {
        return ::SetTimer(m_hWnd, id, elapse, proc);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    LRESULT SendMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageW(m_hWnd, m, w, l); }
    BOOL PostMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(m_hWnd, m, w, l); }
    // Sends the message to the children, with bDeep to all descendants;
    // with bOnlyPerm only to windows that have an object of their own.
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE,
                                  BOOL bOnlyPerm = FALSE) const;
    // The desktop window's object (a temporary one).
    static CWnd* PASCAL GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    void SetFont(HFONT f, BOOL bRedraw = TRUE) { SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(f), bRedraw); }
    HFONT GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
    CDC* GetDC();
    int ReleaseDC(CDC* dc);
    CWnd* GetTopLevelParent() const { return FromHandle(::GetAncestor(m_hWnd, GA_ROOT)); }
    int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK) {
        return ::MessageBoxW(m_hWnd, text, caption, type);
    }
    // Centres the window on pAlternateOwner, else on its owner (a child: on
    // its parent's client area). A top-level window whose centre is hidden,
    // minimised or missing is centred on the work area, and is kept inside
    // the work area.
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    // Data exchange between a dialog's controls and its members.
    virtual BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

protected:
    // The default handlers of the map signatures, each passing the message
    // to DefWindowProc as it came.
    int OnCreate(LPCREATESTRUCT cs);
    void OnDestroy();
    void OnClose();
    void OnPaint();
    void OnNcDestroy();
    void OnCancelMode();
    void OnSize(UINT type, int cx, int cy);
    void OnMove(int x, int y);
    void OnTimer(UINT_PTR id);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    void OnLButtonDown(UINT flags, CPoint p);
    void OnLButtonUp(UINT flags, CPoint p);
    void OnLButtonDblClk(UINT flags, CPoint p);
    void OnRButtonDown(UINT flags, CPoint p);
    void OnRButtonUp(UINT flags, CPoint p);
    void OnMouseMove(UINT flags, CPoint p);
    void OnKeyDown(UINT ch, UINT rep, UINT flags);
    void OnKeyUp(UINT ch, UINT rep, UINT flags);
    void OnChar(UINT ch, UINT rep, UINT flags);
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnShowWindow(BOOL show, UINT status);
    void OnActivate(UINT state, CWnd* other, BOOL minimized);
    int OnMouseActivate(CWnd* top, UINT hitTest, UINT message);
    void OnContextMenu(CWnd* wnd, CPoint p);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint p);
    void OnEnable(BOOL enable);
    // Passes the message being handled to DefWindowProc.
    LRESULT Default();

    WNDPROC m_pfnSuper = nullptr;  // the window procedure before subclassing
    MSG m_current{};  // the message being handled, for Default()

private:
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    BOOL CallEntry(const AFX_MSGMAP_ENTRY* e, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
};

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// The class the framework registers for plain windows ("AfxWnd").
LPCTSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                            HICON hIcon = nullptr);

// ---- Control wrappers -------------------------------------------------------
class CButton : public CWnd {
public:
    BOOL Create(LPCTSTR caption, DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create(WC_BUTTON, caption, style, r, parent, id);
    }
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int c) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(c)); }
};
class CStatic : public CWnd {
public:
    BOOL Create(LPCTSTR text, DWORD style, const RECT& r, CWnd* parent, UINT id = 0xFFFF) {
        return CWnd::Create(WC_STATIC, text, style, r, parent, id);
    }
};
class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create(WC_EDIT, u"", style, r, parent, id);
    }
    void SetSel(int start, int end, BOOL = FALSE) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
    void GetSel(int& start, int& end) const {
        DWORD a = 0, b = 0;
        SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        start = static_cast<int>(a);
        end = static_cast<int>(b);
    }
    void ReplaceSel(LPCTSTR s, BOOL canUndo = FALSE) {
        SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(s));
    }
    void SetLimitText(UINT n) { SendMessage(EM_LIMITTEXT, n); }
    void SetPasswordChar(TCHAR c) { SendMessage(EM_SETPASSWORDCHAR, c); }
    BOOL SetReadOnly(BOOL ro = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, ro)); }
    int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
};
class CListBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create(WC_LISTBOX, u"", style, r, parent, id);
    }
    int AddString(LPCTSTR s) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    int InsertString(int i, LPCTSTR s) {
        return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s)));
    }
    int DeleteString(UINT i) { return static_cast<int>(SendMessage(LB_DELETESTRING, i)); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
    int SetCurSel(int i) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i))); }
    void GetText(int i, CString& s) const;
    DWORD_PTR GetItemData(int i) const {
        return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(i)));
    }
    int SetItemData(int i, DWORD_PTR d) {
        return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d)));
    }
};
class CComboBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create(WC_COMBOBOX, u"", style, r, parent, id);
    }
    int AddString(LPCTSTR s) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int i) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i))); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
};
class CScrollBar : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create(WC_SCROLLBAR, u"", style, r, parent, id);
    }
    int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
    int SetScrollPos(int p, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, p, redraw); }
};
class CSpinButtonCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create(UPDOWN_CLASS, u"", style, r, parent, id);
    }
    void SetRange(short lo, short hi) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(hi, lo)); }
    void SetRange32(int lo, int hi) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lo), hi); }
    void GetRange32(int& lo, int& hi) const {
        SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
    }
    int SetPos32(int p) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, p)); }
    int GetPos32(BOOL* error = nullptr) const {
        return static_cast<int>(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
    }
    HWND SetBuddy(HWND buddy) {
        return reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy)));
    }
    HWND GetBuddy() const { return reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY)); }
};
class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create(PROGRESS_CLASS, u"", style, r, parent, id);
    }
    void SetRange32(int lo, int hi) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lo), hi); }
    int SetPos(int p) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(p))); }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};
