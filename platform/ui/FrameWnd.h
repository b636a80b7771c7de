// CFrameWnd: a top-level window that holds a view (child id
// AFX_IDW_PANE_FIRST) and control bars such as the status bar, lays them out
// when it is sized, and routes commands to the active view first.
#pragma once

#include "platform/ui/View.h"

class CStatusBar;

// Frame style: the document's title goes into the frame's title.
#define FWS_ADDTOTITLE 0x00008000L

class CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)
public:
    CFrameWnd();
    ~CFrameWnd() override;
    static const CRect rectDefault;

    BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
                const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr, LPCTSTR lpszMenuName = nullptr,
                DWORD dwExStyle = 0, CCreateContext* pContext = nullptr);
    // Creates the frame with the title of the string resource nIDResource
    // (its first "\n" field) and, from the context, its view.
    virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr);
    // The pane becomes the active view; when visible, the descendants get
    // WM_INITIALUPDATE and the frame is shown and activated. The title is
    // brought up to date in either case.
    virtual void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);
    virtual void ActivateFrame(int nCmdShow = -1);
    UINT m_nIDHelp = 0;  // the resource id the frame was loaded with
    CView* GetActiveView() const { return m_pViewActive; }
    void SetActiveView(CView* pViewNew, BOOL bNotify = TRUE);
    CDocument* GetActiveDocument();
    // Makes the view of the context as the pane (id AFX_IDW_PANE_FIRST).
    CWnd* CreateView(CCreateContext* pContext, UINT nID = AFX_IDW_PANE_FIRST);
    // Status bar at the bottom, other bars at the top, the pane in the rest.
    virtual void RecalcLayout(BOOL bNotify = TRUE);
    virtual void GetMessageString(UINT nID, CString& rMessage) const;
    virtual void OnUpdateFrameTitle(BOOL bAddToTitle);
    void SetMessageText(LPCTSTR lpszText);
    // A message for the message pane that a menu's prompt does not hide:
    // while a menu is open it is shown once the menu has closed.
    void SetIdleMessageText(LPCTSTR lpszText);
    bool IsMenuPromptShown() const { return m_menuTracking; }
    CString GetTitle() const { return m_strTitle; }
    void SetTitle(LPCTSTR t) { m_strTitle = t; }

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void PostNcDestroy() override;
    BOOL m_bAutoDelete = TRUE;

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnSize(UINT type, int cx, int cy);
    void OnSetFocus(CWnd* old);
    BOOL OnEraseBkgnd(CDC* dc);
    // WM_MENUSELECT: the selected item's prompt in the message pane, and
    // the pane's text of before once the menu has closed.
    LRESULT OnMenuSelect(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    CView* m_pViewActive = nullptr;
    CString m_strTitle;
    CCreateContext* m_pCreating = nullptr;
    bool m_menuTracking = false;
    CString m_menuHiddenText;  // the message pane's text under the prompts
};
