// Document templates: the document string, the documents a template made,
// and the creation of documents and of frames with their views.
#include "platform/platform.h"

#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/WinApp.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

BOOL AfxExtractSubString(CString& out, LPCTSTR full, int index, char16_t sep) {
    out.Empty();
    if (!full || index < 0) return FALSE;
    const char16_t* p = full;
    for (int i = 0; i < index; ++i) {
        while (*p && *p != sep) ++p;
        if (!*p) return FALSE;
        ++p;
    }
    const char16_t* end = p;
    while (*end && *end != sep) ++end;
    out = CString(std::u16string(p, end));
    return TRUE;
}

CDocTemplate::CDocTemplate(UINT id, CRuntimeClass* doc, CRuntimeClass* frame, CRuntimeClass* view)
    : m_nIDResource(id), m_pDocClass(doc), m_pFrameClass(frame), m_pViewClass(view) {
    LoadTemplate();
}

CDocTemplate::~CDocTemplate() {
    // Documents are their owners' (frames, projects): they only forget us.
    for (CDocument* d : m_docList) d->m_pDocTemplate = nullptr;
}

void CDocTemplate::LoadTemplate() {
    // An id with no string (an icon only) leaves every field empty.
    m_strDocStrings = plat::LoadFrameworkString(m_nIDResource);
}

BOOL CDocTemplate::GetDocString(CString& out, DocStringIndex index) const {
    return AfxExtractSubString(out, m_strDocStrings.GetString(), static_cast<int>(index)) && !out.IsEmpty();
}

void CDocTemplate::AddDocument(CDocument* doc) {
    if (!doc || std::find(m_docList.begin(), m_docList.end(), doc) != m_docList.end()) return;
    if (doc->m_pDocTemplate && doc->m_pDocTemplate != this) doc->m_pDocTemplate->RemoveDocument(doc);
    m_docList.push_back(doc);
    doc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* doc) {
    auto it = std::find(m_docList.begin(), m_docList.end(), doc);
    if (it == m_docList.end()) return;
    m_docList.erase(it);
    doc->m_pDocTemplate = nullptr;
}

// A position is the index plus one, so the first document's is not null.
POSITION CDocTemplate::GetFirstDocPosition() const {
    return m_docList.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<uintptr_t>(1));
}

CDocument* CDocTemplate::GetNextDoc(POSITION& pos) const {
    const auto i = reinterpret_cast<uintptr_t>(pos);
    if (i == 0 || i > m_docList.size()) {
        pos = nullptr;
        return nullptr;
    }
    pos = i < m_docList.size() ? reinterpret_cast<POSITION>(i + 1) : nullptr;
    return m_docList[i - 1];
}

CDocument* CDocTemplate::CreateNewDocument() {
    if (!m_pDocClass || !m_pDocClass->IsDerivedFrom(RUNTIME_CLASS(CDocument))) return nullptr;
    CObject* made = m_pDocClass->CreateObject();
    if (!made) return nullptr;
    auto* doc = static_cast<CDocument*>(made);
    AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd* other) {
    if (!m_pFrameClass || !m_pFrameClass->IsDerivedFrom(RUNTIME_CLASS(CFrameWnd))) return nullptr;
    CCreateContext context;
    context.m_pCurrentFrame = other;
    context.m_pCurrentDoc = doc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    auto* frame = static_cast<CFrameWnd*>(m_pFrameClass->CreateObject());
    if (!frame) return nullptr;
    // A frame that fails to load has deleted itself (PostNcDestroy).
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) return nullptr;
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL visible) {
    if (frame) frame->InitialUpdateFrame(doc, visible);
}

void CDocTemplate::SetDefaultTitle(CDocument* doc) {
    CString title;
    if (!GetDocString(title, docName)) title = u"Untitled";
    doc->SetTitle(title.GetString());
}

CMultiDocTemplate::CMultiDocTemplate(UINT id, CRuntimeClass* doc, CRuntimeClass* frame, CRuntimeClass* view)
    : CDocTemplate(id, doc, frame, view) {}

CMultiDocTemplate::~CMultiDocTemplate() = default;

void CMultiDocTemplate::SetDefaultTitle(CDocument* doc) {
    CString base;
    if (!GetDocString(base, docName)) base = u"Untitled";
    CString title;
    title.Format(u"%s%u", base.GetString(), ++m_nUntitledCount);
    doc->SetTitle(title.GetString());
}

CDocument* CMultiDocTemplate::OpenDocumentFile(LPCTSTR path, BOOL visible) {
    CDocument* doc = CreateNewDocument();
    if (!doc) return nullptr;
    // The frame's views own the document once it has one.
    const BOOL autoDelete = doc->m_bAutoDelete;
    doc->m_bAutoDelete = FALSE;
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    doc->m_bAutoDelete = autoDelete;
    if (!frame) {
        RemoveDocument(doc);
        delete doc;
        return nullptr;
    }
    const bool opened =
        path ? doc->OnOpenDocument(path) != FALSE : (SetDefaultTitle(doc), doc->OnNewDocument() != FALSE);
    if (!opened) {
        // The frame's window goes and takes its view; the view's going may
        // already have closed the document.
        doc->m_bAutoDelete = FALSE;
        frame->DestroyWindow();
        RemoveDocument(doc);
        delete doc;
        return nullptr;
    }
    if (path) doc->SetPathName(path);
    InitialUpdateFrame(frame, doc, visible);
    return doc;
}
