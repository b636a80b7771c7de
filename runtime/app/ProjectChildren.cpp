// Child projects: further project documents that a project loads on demand
// from its configured entries and addresses by name.
#include "platform/platform.h"

#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <mutex>

namespace {

// Loads child project documents from a project's configured entries and walks the resulting tree
// for names, files and variables. An entry is the configured path; the name a child is addressed
// by is derived from it in GetChildProjectName. LoadChildProject fills the list of loaded children
// and the map of their names together, and CloseChildProjects empties both and deletes the
// documents. GetChildProject loads a child on the first request, and ResolveProjectPrefix goes
// through it, so merely resolving a prefixed name can open a project.
const StringResource kChildStrings[] = {
    {273, u"Failed to open the child project '%s'"},
};

void RegisterChildStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kChildStrings); });
}

// The file name without folder and extension.
CString BareFileName(const CString& path) {
    // C:\Plants\Line1.abc has its last separator at index 9, so the name starts at 10 and loses
    // its extension: Line1. Without a separator cut stays -1 and the name starts at 0.
    int cut = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == u'\\' || path[i] == u'/' || path[i] == u':') cut = i;
    CString name = path.Mid(cut + 1);
    const int dot = name.ReverseFind(u'.');
    return dot >= 0 ? name.Left(dot) : name;
}

CString Lower(CString text) {
    text.MakeLower();
    return text;
}

CString WithSeparator(const CString& folder) {
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] == u'\\' || folder[folder.GetLength() - 1] == u'/')
        return folder;
    return folder + u"\\";
}

// Derived and temporary files are no project files.
bool IsDerivedFile(const CString& name) {
    const CString lower = Lower(name);
    for (const char16_t* part :
         {u"_c.jpg", u"scc", u"refactoring", u"dynsettings", u"dyndrv", u"_st.bmp", u".hmiscr_st"})
        if (lower.Find(part) >= 0) return true;
    const int dot = lower.ReverseFind(u'.');
    const CString ext = dot >= 0 ? lower.Mid(dot + 1) : CString();
    return ext == u"zip" || ext == u"mwt";
}

void ListProjectFiles(const CString& folder, std::vector<CString>& files, bool subfolders) {
    const CString base = WithSeparator(folder);
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((base + u"*.*").GetString(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    // Subfolders are gathered first and walked after FindClose, so the recursion keeps no search
    // handle open at the levels above.
    std::vector<CString> below;
    do {
        const CString name(data.cFileName);
        if (name == u"." || name == u"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (subfolders) below.push_back(base + name);
        } else if (!IsDerivedFile(name)) {
            files.push_back(base + name);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const CString& sub : below) ListProjectFiles(sub, files, true);
}

}  // namespace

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

// Gives the configured entry, the key into ChildProjectSettings, and not the name used for
// addressing, which LookupChildProjectName returns. An unknown child gives an empty text.
CString CWdeDoc::FindChildProjectName(const CWdeDoc* child) const {
    for (const auto& [entry, doc] : m_loadedChildren)
        if (doc == child) return entry;
    return CString();
}

BOOL CWdeDoc::GetChildProjectInfo(CChildProjectInfo& info) const {
    if (!m_pParent) return FALSE;
    const CString entry = m_pParent->FindChildProjectName(this);
    // A child without settings still gives TRUE, with default values in info; FALSE means a top
    // project.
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
    // Set before the open, so that the child can reach its parent while it loads.
    child->m_pParent = this;
    const BOOL opened = child->OnOpenDocument(file);
    // A child that failed stays registered, so it is not retried on every lookup.
    m_loadedChildren.emplace_back(entry, child);
    m_childNames[child] = GetChildProjectName(entry);
    if (!opened) {
        CGlobalData& g = GetGlobalData();
        g.LogSystemMessage(273, LOG_COLOUR_NORMAL, file);
        // The failed child gets the entry as configured for its path, which may be a bare file
        // name. GetProjectFiles leaves out folders that are no full path for this case.
        child->SetPathName(entry);
        child->m_bModified = false;
        failed = true;
    }
    return child;
}

// Loaded children are searched first, so a project is not loaded again under the same name. A
// child that failed to open is found here too and returned like the others; null means that no
// entry has the name.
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

// Walks the prefix of a name through the project tree and strips what it has used. From child
// Line1, ..\Line2\Pump goes up to the parent, then down to Line2, and leaves Pump. Climbing above
// the top project gives null with the name already shortened, so a caller that needs the original
// passes a copy.
CWdeDoc* CWdeDoc::ResolveProjectPrefix(CString& name) {
    CWdeDoc* project = this;
    for (;;) {
        if (name.Left(3) == u"..\\") {
            name = name.Mid(3);
            if (!project->m_pParent) return nullptr;
            project = project->m_pParent;
            continue;
        }
        const int slash = name.Find(u'\\');
        if (slash < 0) return project;
        CWdeDoc* child = project->GetChildProject(name.Left(slash));
        // A part that names no child is no error: it stays in the name, so a resource name that
        // itself holds a backslash belongs to the project reached so far.
        if (!child) return project;
        name = name.Mid(slash + 1);
        project = child;
    }
}

void CWdeDoc::GetRenamedResourceName(CString& name, int kind) {
    CString rest = name;
    CWdeDoc* owner = ResolveProjectPrefix(rest);
    if (!owner) return;
    if (owner != this) {
        // rest is the tail of name, so its last occurrence marks where the prefix ends. For
        // Line1\Pump that is index 6: the prefix is kept, the child renames Pump in its own
        // tables, and both are joined again. With nothing left after the prefix, the whole name is
        // prefix.
        int at = rest.IsEmpty() ? name.GetLength() : -1;
        for (int next = 0; !rest.IsEmpty() && (next = name.Find(rest.GetString(), next)) >= 0; ++next) at = next;
        const CString prefix = name.Left(at < 0 ? 0 : at);
        owner->GetRenamedResourceName(rest, kind);
        name = prefix + rest;
        return;
    }
    // The tables are kept in the order of the settings file.
    static const int kTable[6] = {1, 0, 2, 3, -1, 4};
    // The range is tested before kind is used as an index. Kind 0 uses table 1, kind 5 uses table
    // 4, and kind 4 has -1 and is not renamed.
    if (!EnableRenamingMng || kind < 0 || kind > 5 || kTable[kind] < 0) return;
    CString renamed;
    // The lookup uses a lower-case copy, so name keeps its spelling when there is no entry.
    if (RenamedResources[kTable[kind]].Lookup(CString(name).MakeLower(), renamed)) name = renamed;
}

void CWdeDoc::GetProjectFiles(CStringList& files, BOOL withChildren, BOOL withChildPrefix) {
    std::vector<CString> folders;
    for (const CString& folder : {GetProjectFolder(), GetProjectPath(), GetDrawingPath()}) {
        const CString key = Lower(WithSeparator(folder));
        // A folder that is no full path (a child that failed to open) would
        // walk whatever the relative name happens to reach.
        const bool full = !key.IsEmpty() && (key[0] == u'\\' || key.Find(u':') >= 0);
        if (full && std::find(folders.begin(), folders.end(), key) == folders.end()) folders.push_back(key);
    }
    std::vector<CString> found;
    // The first folder kept is listed without its subfolders, the later ones with theirs.
    for (size_t i = 0; i < folders.size(); ++i) ListProjectFiles(folders[i], found, i > 0);
    for (const CString& file : found) files.AddTail(file);
    if (!withChildren) return;
    if (m_loadedChildren.empty()) LoadAllChildProjects();
    for (const auto& [entry, child] : m_loadedChildren) {
        if (!child || GetFileAttributesW(child->GetPathName().GetString()) == INVALID_FILE_ATTRIBUTES) continue;
        CStringList own;
        child->GetProjectFiles(own, TRUE, withChildPrefix);
        const CString prefix = withChildPrefix ? LookupChildProjectName(child) + u"\\" : CString();
        for (POSITION pos = own.GetHeadPosition(); pos;) files.AddTail(prefix + own.GetNext(pos));
    }
}

BOOL CWdeDoc::GetUserVariables(std::map<CString, CDBVariableObj*>& variables, CUser* user, BOOL withChildren) {
    CString prefix;
    for (const CWdeDoc* doc = this; doc->m_pParent; doc = doc->m_pParent)
        prefix = doc->m_pParent->LookupChildProjectName(doc) + u"\\" + prefix;
    const DWORD mask = user ? user->GetAccessMask() : 0;
    const auto allowed = [&](DWORD objectMask) {
        // The mask 0xFFFF0000 admits everybody, even without a user. Otherwise one common bit is
        // enough: 0x6 admits a user with 0x2 but not one with 0x8.
        return objectMask == 0xFFFF0000 || (user && (objectMask & mask) != 0);
    };
    if (CDBVariableDoc* database = GetDatabase()) {
        for (POSITION pos = database->Variables.GetStartPosition(); pos;) {
            CString key;
            void* value = nullptr;
            database->Variables.GetNextAssoc(pos, key, value);
            auto* variable = static_cast<CDBVariableObj*>(value);
            if (!variable) continue;
            // The variables keep their read and write masks only.
            if (allowed(variable->AccessLevelRead) || allowed(variable->AccessLevelWrite))
                variables[prefix + variable->Name] = variable;
        }
    }
    // The children write into the same map and work out their own prefix, so equal variable names
    // in two projects stay apart.
    if (withChildren)
        for (const auto& [entry, child] : m_loadedChildren)
            if (child) child->GetUserVariables(variables, user, TRUE);
    return TRUE;
}

BOOL CWdeDoc::CanCloseFrame() {
    for (const auto& [entry, child] : m_loadedChildren)
        if (child && !child->CanCloseFrame()) return FALSE;
    return TRUE;
}
