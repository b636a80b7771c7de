// Child projects: further project documents that a project loads on demand
// from its configured entries and addresses by name.
#include "platform/platform.h"

#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {

const StringResource kChildStrings[] = {
    {273, u"Failed to open the child project '%s'"},
};

void RegisterChildStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kChildStrings); });
}

// The file name without folder and extension.
CString BareFileName(const CString& path) {
    int cut = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == u'\\' || path[i] == u'/' || path[i] == u':') cut = i;
    CString name = path.Mid(cut + 1);
    const int dot = name.ReverseFind(u'.');
    return dot >= 0 ? name.Left(dot) : name;
}

} // namespace

CString CWdeDoc::GetChildProjectName(const CString& entry) const {
    const auto it = ChildProjectSettings.find(entry);
    if (it != ChildProjectSettings.end() && !it->second.Name.IsEmpty()) return it->second.Name;
    CString expanded = entry;
    ExpandPersonalFolderToken(expanded);
    return BareFileName(expanded);
}

CString CWdeDoc::LookupChildProjectName(const CWdeDoc* child) const {
    const auto it = m_childNames.find(child);
    return it != m_childNames.end() ? it->second : CString();
}

CString CWdeDoc::FindChildProjectName(const CWdeDoc* child) const {
    for (const auto& [entry, doc] : m_loadedChildren)
        if (doc == child) return entry;
    return CString();
}

BOOL CWdeDoc::GetChildProjectInfo(CChildProjectInfo& info) const {
    if (!m_pParent) return FALSE;
    const CString entry = m_pParent->FindChildProjectName(this);
    const auto it = m_pParent->ChildProjectSettings.find(entry);
    info = it != m_pParent->ChildProjectSettings.end() ? CChildProjectInfo(it->second) : CChildProjectInfo();
    return TRUE;
}

CWdeDoc* CWdeDoc::LoadChildProject(const CString& entry, bool& failed) {
    RegisterChildStrings();
    failed = false;
    CString file = entry;
    ExpandPersonalFolderToken(file);
    if (file.Find(u':') < 0 && file.Find(u'\\') < 0) file = m_strProjectFolder + file;

    auto* child = new CWdeDoc();
    child->m_pParent = this;
    const BOOL opened = child->OnOpenDocument(file);
    // A child that failed stays registered, so it is not retried on every lookup.
    m_loadedChildren.emplace_back(entry, child);
    m_childNames[child] = GetChildProjectName(entry);
    if (!opened) {
        CGlobalData& g = GetGlobalData();
        g.LogSystemMessage(273, LOG_COLOUR_NORMAL, file);
        child->SetPathName(entry);
        child->m_bModified = false;
        failed = true;
    }
    return child;
}

CWdeDoc* CWdeDoc::GetChildProject(const CString& name) {
    for (const auto& [entry, doc] : m_loadedChildren)
        if (GetChildProjectName(entry) == name) return doc;
    for (POSITION pos = ChildProjectPaths.GetHeadPosition(); pos;) {
        const CString entry = ChildProjectPaths.GetNext(pos);
        if (GetChildProjectName(entry) == name) {
            bool failed = false;
            return LoadChildProject(entry, failed);
        }
    }
    return nullptr;
}

BOOL CWdeDoc::LoadAllChildProjects() {
    if (!m_loadedChildren.empty()) return TRUE;
    CloseChildProjects();
    BOOL result = TRUE;
    for (POSITION pos = ChildProjectPaths.GetHeadPosition(); pos;) {
        bool failed = false;
        LoadChildProject(ChildProjectPaths.GetNext(pos), failed);
        if (failed) result = FALSE;
    }
    return result;
}

void CWdeDoc::CloseChildProjects() {
    // Taken out first: a child's own close must not see itself listed.
    auto children = std::move(m_loadedChildren);
    m_loadedChildren.clear();
    m_childNames.clear();
    for (auto& [entry, child] : children) delete child;
}
