// CDocument: views, state and command routing of a document.
#include "platform/platform.h"

#include "platform/ui/Document.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/View.h"

#include <algorithm>

IMPLEMENT_DYNCREATE(CDocument, CCmdTarget)

CDocument::CDocument() = default;

CDocument::~CDocument() {
    if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
    // Views outlive nothing of ours: they must not point here any more.
    for (CView* v : m_viewList) v->m_pDocument = nullptr;
}

void CDocument::AddView(CView* view) {
    if (!view || std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end()) return;
    m_viewList.push_back(view);
    view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
    auto it = std::find(m_viewList.begin(), m_viewList.end(), view);
    if (it == m_viewList.end()) return;
    m_viewList.erase(it);
    view->m_pDocument = nullptr;
    if (m_viewList.empty() && m_bAutoDelete) OnCloseDocument();
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
    // A copy: a view may leave the list while it updates.
    const std::vector<CView*> views = m_viewList;
    for (CView* v : views)
        if (v != sender) v->OnUpdate(sender, hint, hintObject);
}

void CDocument::SetTitle(LPCTSTR t) { m_strTitle = t ? t : u""; }

void CDocument::SetPathName(LPCTSTR path, BOOL) {
    m_strPathName = path ? path : u"";
    // The title is the file name without its folder.
    std::u16string p = m_strPathName.GetString();
    const size_t slash = p.find_last_of(u"\\/");
    SetTitle((slash == std::u16string::npos ? p : p.substr(slash + 1)).c_str());
}

BOOL CDocument::OnNewDocument() {
    DeleteContents();
    m_strPathName = CString();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(LPCTSTR path) {
    DeleteContents();
    SetModifiedFlag(FALSE);
    SetPathName(path);
    return TRUE;
}

void CDocument::OnCloseDocument() {
    DeleteContents();
    if (m_bAutoDelete && m_viewList.empty()) delete this;
}

void CDocument::DeleteContents() {}

const AFX_MSGMAP* PASCAL CDocument::GetThisMessageMap() { return plat::RootMessageMap(); }
const AFX_MSGMAP* CDocument::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CDocument::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
    return plat::RouteCommand(this, GetMessageMap(), id, code, extra, handlerInfo);
}
