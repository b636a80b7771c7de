// CChildFrame: a screen's frame inside the main window.
#include "platform/platform.h"

#include "runtime/screens/ChildFrame.h"

#include "platform/ui/DocTemplate.h"
#include "platform/ui/WinApp.h"

IMPLEMENT_DYNCREATE(CChildFrame, CFrameWnd)

CChildFrame::CChildFrame() = default;
CChildFrame::~CChildFrame() = default;

BOOL CChildFrame::LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* context) {
    if (!parent) parent = AfxGetMainWnd();
    if (!parent || !parent->GetSafeHwnd()) return CFrameWnd::LoadFrame(id, style, nullptr, context);
    m_nIDHelp = id;
    CString title;
    AfxExtractSubString(title, plat::LoadFrameworkString(id).GetString(), 0);
    m_strTitle = title;
    // A child of the main window over its client area, hidden until the
    // screen opener shows it.
    CRect client;
    ::GetClientRect(parent->GetSafeHwnd(), &client);
    const DWORD childStyle = (style & ~(WS_POPUP | WS_VISIBLE)) | WS_CHILD | WS_CLIPSIBLINGS;
    m_pCreating = context;
    const BOOL ok = CreateEx(0, nullptr, title.GetString(), childStyle, client, parent, 0, context);
    m_pCreating = nullptr;
    return ok;
}
