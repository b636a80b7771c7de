// CFrameWnd: creation with its view, the layout of bars and pane, the
// active view, and command routing (view first, then the frame).
#include "platform/platform.h"

#include "platform/ui/Document.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/Menu.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/WinApp.h"

// Turns one creation call into a window with its view in place: LoadFrame finds the title and
// calls Create, whose context travels through CreateEx to OnCreate, which builds the pane with
// CreateView and records it as active without notifying it. InitialUpdateFrame comes after that,
// once the window exists, to run the first update and the activation held back until then. Focus,
// erasing, commands and the active document all go by m_pViewActive. m_menuTracking and
// m_menuHiddenText work as a pair, so that a menu's prompts can borrow the message pane and give
// it back.
IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_MENUSELECT, OnMenuSelect)
END_MESSAGE_MAP()

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

CFrameWnd::CFrameWnd() = default;
CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                           reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1)));
    // The pane covers the client area: the frame does not paint under it.
    cs.style |= WS_CLIPCHILDREN;
    return TRUE;
}

BOOL CFrameWnd::Create(LPCTSTR cls, LPCTSTR name, DWORD style, const RECT& r, CWnd* parent, LPCTSTR, DWORD exStyle,
                       CCreateContext* context) {
    m_strTitle = name ? name : u"";
    RECT rect = r;
    // Only the left edge is tested: rectDefault serves as a marker and its other values are not
    // used.
    if (r.left == CW_USEDEFAULT) {
        // Default: the whole screen.
        rect = CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    }
    m_pCreating = context;
    // Without WS_CHILD the frame stays top-level even when a parent is given. m_pCreating is valid
    // for the length of this call only, as the context belongs to the caller.
    const BOOL ok = CreateEx(exStyle, cls, name, style & ~WS_CHILD, rect, parent, 0, context);
    m_pCreating = nullptr;
    return ok;
}

BOOL CFrameWnd::LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* context) {
    m_nIDHelp = id;
    CString title;
    AfxExtractSubString(title, plat::LoadFrameworkString(id).GetString(), 0);
    return Create(nullptr, title.GetString(), style, rectDefault, parent, nullptr, 0, context);
}

void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL visible) {
    CView* view = m_pViewActive;
    if (!view)
        if (auto* pane = dynamic_cast<CView*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST)))) {
            // No notice here: when the frame is made visible the view is told once, further down.
            SetActiveView(pane, FALSE);
            view = pane;
        }
    if (visible) {
        // The update goes first, so that OnActivateView runs on a view that has already had its
        // WM_INITIALUPDATE.
        SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
        ActivateFrame();
        if (view) view->OnActivateView(TRUE, view, view);
    }
    // With the add-to-title style the document's title leads the frame's.
    if (doc && (GetStyle() & FWS_ADDTOTITLE) && !doc->GetTitle().IsEmpty()) {
        // Document "Plan" in frame "Editor" gives "Plan - Editor". m_strTitle itself stays
        // "Editor", so a second call does not add the document's title twice.
        const CString text = m_strTitle.IsEmpty() ? doc->GetTitle() : doc->GetTitle() + u" - " + m_strTitle;
        SetWindowText(text.GetString());
    } else {
        OnUpdateFrameTitle(TRUE);
    }
}

void CFrameWnd::ActivateFrame(int cmdShow) {
    if (cmdShow == -1) cmdShow = ::IsWindowVisible(m_hWnd) ? SW_SHOW : SW_SHOWNORMAL;
    ShowWindow(cmdShow);
    if (!(GetStyle() & WS_CHILD)) ::SetActiveWindow(m_hWnd);
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    auto* context = cs ? static_cast<CCreateContext*>(cs->lpCreateParams) : nullptr;
    if (context && context->m_pNewViewClass) {
        CWnd* view = CreateView(context);
        // Answering -1 to WM_CREATE makes CreateEx fail, so no frame is left open without its
        // view.
        if (!view) return -1;
        SetActiveView(static_cast<CView*>(view), FALSE);
    }
    return 0;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
    if (!context || !context->m_pNewViewClass || !context->m_pNewViewClass->IsDerivedFrom(RUNTIME_CLASS(CWnd)))
        return nullptr;
    auto* view = static_cast<CWnd*>(context->m_pNewViewClass->CreateObject());
    if (!view) return nullptr;
    CRect c;
    GetClientRect(&c);
    if (!view->CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, c, this, id, context)) {
        // A view that failed before it had a window was never given one to
        // delete itself with.
        if (!view->m_hWnd) delete view;
        return nullptr;
    }
    // The view was created over the whole client area; this fits it between the bars.
    RecalcLayout();
    return view;
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
    CView* old = m_pViewActive;
    if (old == view) return;
    // Stored before either call, so that a handler asking GetActiveView gets the new view.
    m_pViewActive = view;
    if (notify && old) old->OnActivateView(FALSE, view, old);
    if (notify && view) view->OnActivateView(TRUE, view, old);
}

CDocument* CFrameWnd::GetActiveDocument() { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

void CFrameWnd::RecalcLayout(BOOL) {
    if (!m_hWnd) return;
    CRect c;
    GetClientRect(&c);
    // Each visible bar cuts its strip off c and the pane gets what is left. In a client area of
    // 800 by 600, a status bar 20 high goes to y 580 and another bar 30 high to y 0, which leaves
    // the pane 800 by 550 at y 30.
    for (HWND h = ::GetWindow(m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        const int id = ::GetDlgCtrlID(h);
        if (id < AFX_IDW_CONTROLBAR_FIRST || id > AFX_IDW_CONTROLBAR_LAST || !::IsWindowVisible(h)) continue;
        RECT wr;
        ::GetWindowRect(h, &wr);
        int height = wr.bottom - wr.top;
        if (auto* bar = dynamic_cast<CStatusBar*>(CWnd::FromHandlePermanent(h))) height = bar->CalcHeight();
        if (id == AFX_IDW_STATUS_BAR) {
            ::MoveWindow(h, c.left, c.bottom - height, c.Width(), height, TRUE);
            c.bottom -= height;
        } else {
            ::MoveWindow(h, c.left, c.top, c.Width(), height, TRUE);
            c.top += height;
        }
    }
    if (HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST))
        ::MoveWindow(pane, c.left, c.top, c.Width(), std::max(0, c.Height()), TRUE);
}

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    RecalcLayout();
}

void CFrameWnd::OnSetFocus(CWnd* old) {
    if (m_pViewActive && m_pViewActive->m_hWnd)
        m_pViewActive->SetFocus();
    else
        CWnd::OnSetFocus(old);
}

BOOL CFrameWnd::OnEraseBkgnd(CDC* dc) {
    // Under a pane there is nothing to erase.
    if (m_pViewActive) return TRUE;
    return CWnd::OnEraseBkgnd(dc);
}

// A derived frame overrides this to supply prompts; with this one OnMenuSelect blanks the pane.
void CFrameWnd::GetMessageString(UINT, CString& message) const { message = CString(); }

void CFrameWnd::OnUpdateFrameTitle(BOOL) { SetWindowText(m_strTitle.GetString()); }

void CFrameWnd::SetMessageText(LPCTSTR text) {
    if (auto* bar = dynamic_cast<CStatusBar*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, AFX_IDW_STATUS_BAR))))
        bar->SetPaneText(0, text);
}

void CFrameWnd::SetIdleMessageText(LPCTSTR text) {
    if (m_menuTracking)
        m_menuHiddenText = text ? text : u"";
    else
        SetMessageText(text);
}

LRESULT CFrameWnd::OnMenuSelect(WPARAM wParam, LPARAM lParam) {
    auto* bar = dynamic_cast<CStatusBar*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, AFX_IDW_STATUS_BAR)));
    const UINT id = LOWORD(wParam), flags = HIWORD(wParam);
    // These two values together say that the menu has closed. They are handled before the test for
    // a bar, so that tracking ends even without one.
    if (flags == 0xFFFF && lParam == 0) {
        // A close with no selection before it has nothing saved, and restoring would blank the
        // pane.
        if (!m_menuTracking) return 0;
        m_menuTracking = false;
        if (bar) bar->SetPaneText(0, m_menuHiddenText.GetString());
        m_menuHiddenText.Empty();
        return 0;
    }
    if (!bar) return 0;
    if (!m_menuTracking) {
        // Saved on the first selection only: on a later one the pane already holds a prompt.
        m_menuHiddenText = bar->GetPaneText(0);
        m_menuTracking = true;
    }
    // Pop-ups, separators and the space between items have no prompt.
    CString prompt;
    // For a pop-up the low word is a position in the menu, not a command id, so it must not be
    // looked up.
    if (id != 0 && !(flags & (MF_POPUP | MF_SEPARATOR))) GetMessageString(id, prompt);
    bar->SetPaneText(0, prompt.GetString());
    return 0;
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
    if (m_pViewActive && m_pViewActive->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
    return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

void CFrameWnd::PostNcDestroy() {
    // The frame must come from new unless m_bAutoDelete is cleared, and no member may be touched
    // after this.
    if (m_bAutoDelete) delete this;
}
