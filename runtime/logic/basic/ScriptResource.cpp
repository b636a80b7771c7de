// Script resources: loading from the ".hmibas" file on first use, the
// copies the executers run, and the resource-type table.
#include "platform/platform.h"

#include "runtime/logic/basic/ScriptResource.h"

#include "platform/mfc/Exception.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/reports/ResourceEmbReport.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/ProjectDriver.h"
#include "runtime/screens/ResourceSynoptic.h"

#include <algorithm>

// Reads nothing yet: the object has only its name, path and default settings until the first
// AcquireResource opens the file.
CScriptResource::CScriptResource(CWdeDoc* project, const CString& name, const CString& filePath)
    : ScriptCode(this), m_pProject(project), m_strFilePath(filePath) {
    SetName(name);
}

CScriptResource::~CScriptResource() = default;

int CScriptResource::GetObjectInfo(CString& name, CString& typeText, BOOL full) {
    name = GetName();
    if (IProjectLink* link = GetProjectLink(); link && m_pProject) {
        const CString folder = link->GetFolder(m_pProject, ProjectFolder::Project);
        // Removes the project folder from the front, ignoring case: with the folder "C:\Proj\" the
        // name "c:\proj\Sub\A" becomes "Sub\A". The length test keeps a name shorter than the
        // folder as it is.
        if (!folder.IsEmpty() && name.GetLength() >= folder.GetLength() &&
            name.Left(folder.GetLength()).CompareNoCase(folder) == 0)
            name = name.Mid(folder.GetLength());
    }
    if (!full && m_bModified) name += u"*";
    typeText.Empty();
    return 37;
}

void CScriptResource::Remove(BOOL keepObject, BOOL) {
    // The object deletes itself, so the caller must not touch it after a call with keepObject
    // FALSE, and it must have been made with new.
    if (!keepObject) delete this;
}

// Takes over code, settings, names, title and the modified mark. Project, file path, user count
// and RunTimeCopy stay the target's own, as they tell where an object belongs and how it is kept.
// A new setting has to be added here or copies run with its default.
void CScriptResource::CopySettingsFrom(const CScriptResource& other) {
    ScriptCode.CopyFrom(other.ScriptCode);
    ThreadPriority = other.ThreadPriority;
    StatusVariable = other.StatusVariable;
    MaxInstances = other.MaxInstances;
    RunAtServer = other.RunAtServer;
    UseUIInterface = other.UseUIInterface;
    SeparateThread = other.SeparateThread;
    UseOwnTrace = other.UseOwnTrace;
    ModalDialogs = other.ModalDialogs;
    SleepExecution = other.SleepExecution;
    SyncroScriptTimeout = other.SyncroScriptTimeout;
    SetName(other.GetName());
    SetAlternativeName(other.GetAlternativeName());
    m_bModified = other.m_bModified;
    m_strTitle = other.m_strTitle;
}

void CScriptResource::CopyFrom(const CPropertyBaseUpdater& source) {
    const auto* other = dynamic_cast<const CScriptResource*>(&source);
    // Thrown before anything is assigned, so a source of another kind leaves this resource
    // unchanged.
    if (!other) AfxThrowNotSupportedException();
    CopySettingsFrom(*other);
}

// Loads this resource for the duration of the copy, since the code may have been cleared when its
// last user went. The caller owns the new object, which starts with a user count of 0.
CScriptResource* CScriptResource::CloneResource(CWdeDoc* project) {
    AcquireResource(nullptr, FALSE);
    auto* copy = new CScriptResource(project ? project : m_pProject, GetName(), m_strFilePath);
    copy->CopySettingsFrom(*this);
    ReleaseResource();
    return copy;
}

CString CScriptResource::GetCode(LONG* startSel, LONG* selLength) {
    // The result is remembered because a failed acquire has already taken its count back;
    // releasing then would take away another user's.
    const BOOL held = AcquireResource(nullptr, FALSE);
    // The mutex is recursive, so ReleaseResource below can lock it again while this guard is
    // alive.
    std::lock_guard guard(m_lock);
    if (startSel) *startSel = ScriptCode.StartSel;
    if (selLength) *selLength = ScriptCode.SelLength;
    CodeCopy = ScriptCode.Code;
    CString code = CodeCopy;
    if (held) ReleaseResource();
    return code;
}

BOOL CScriptResource::GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) {
    list.AddTail(u"?B1|Sub Main() '#Handles Optional");
    list.AddTail(u"Sub Loading() '#Handles Optional");
    list.AddTail(u"Sub Unloading() '#Handles Optional");
    // Only the three fixed prototypes are counted, although the variables' prototypes follow in
    // the same list. With two event variables the list grows by five and the count by 3, which
    // tells the caller where the variable part begins.
    if (count) *count += 3;
    if (withVariables) {
        const BOOL held = AcquireResource(nullptr, FALSE);
        for (POSITION pos = ScriptCode.EventVariables.GetHeadPosition(); pos;) {
            CString prototype;
            ScriptCode.EventVariables.GetNext(pos)->GetEventSubName(prototype, TRUE);
            list.AddTail(prototype);
        }
        if (held) ReleaseResource();
    }
    return TRUE;
}

// Adds to the caller's list without emptying it, unlike GetCodeVariables. Aliases are then
// replaced in the whole list, including the entries that were there before.
BOOL CScriptResource::GetUsedVariables(CStringList& list) {
    if (!StatusVariable.IsEmpty() && !list.Find(StatusVariable)) list.AddTail(StatusVariable);
    ReplaceAliasesInList(list);
    return TRUE;
}

BOOL CScriptResource::GetCodeVariables(CStringList& list) {
    list.RemoveAll();
    CDBVariableDoc* database = m_pProject ? GetCommandHost().GetDatabase(m_pProject) : nullptr;
    if (!database) return FALSE;
    // GetCode loads and releases by itself and hands out a copy, so the search below runs without
    // the resource's lock.
    const CString code = GetCode(nullptr, nullptr);
    CVariablePtrList variables;
    if (!database->GetScriptUsedVariables(code, variables)) return FALSE;
    for (POSITION pos = variables.GetHeadPosition(); pos;) list.AddTail(variables.GetNext(pos)->Name);
    ReplaceAliasesInList(list);
    return TRUE;
}

void CScriptResource::LoadXmlSettings(markup::CMarkupArchive& ar) {
    ScriptCode.SerializeXML(ar);
    // When storing, only the code part is written here; the Mode and Execution elements are
    // handled for reading alone.
    if (ar.IsStoring()) return;
    // FindElem searches forward from the current position. Going back to the start before each
    // search makes the order of the elements in the file irrelevant.
    ar.ResetMainPos();
    if (ar.FindElem(u"Mode")) {
        auto readBit = [&](const char16_t* name, bool& bit) { ar.ReadBoolAttrib(name, bit); };
        readBit(u"RunAtServer", RunAtServer);
        readBit(u"UseUIInterface", UseUIInterface);
        readBit(u"SeparateThread", SeparateThread);
        readBit(u"UseItsTrace", UseOwnTrace);
        readBit(u"ModalDialogs", ModalDialogs);
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"Execution")) {
        ar.ReadLongAttrib(u"ThreadPriority", ThreadPriority);
        const CString status = ar.GetAttrib(u"StatusVariable");
        // A missing or empty attribute leaves the present status variable as it is.
        if (!status.IsEmpty()) StatusVariable = status;
        ar.ReadDWordAttrib(u"MaxInstances", MaxInstances);
        ar.ReadDWordAttrib(u"SleepExecution", SleepExecution);
        ar.ReadDWordAttrib(u"SyncroScriptTimeout", SyncroScriptTimeout);
    }
}

// The lock is held during the whole load, so a second thread that asks meanwhile waits and then
// finds the contents there. Later users only raise the count, and their filePath is not looked at.
BOOL CScriptResource::AcquireResource(const char16_t* filePath, BOOL) {
    std::lock_guard guard(m_lock);
    if (++m_nUserCount > 1) return TRUE;
    const CString path = filePath ? CString(filePath) : m_strFilePath;
    if (path.IsEmpty()) return TRUE;  // a copy that holds its contents already
    markup::CMarkupArchive ar(0);
    // No box: resources are loaded on script threads too; the callers log.
    if (!ar.Open(path.GetString(), false)) {
        // A failed load must not count as a user, or the next call would see a count of 2 and take
        // the resource for loaded.
        --m_nUserCount;
        return FALSE;
    }
    if (ar.FindElem(u"KivResource")) {
        ar.IntoElem();
        LoadXmlSettings(ar);
        ar.OutOfElem();
    }
    if (!ar.Close()) {
        --m_nUserCount;
        return FALSE;
    }
    return TRUE;
}

int CScriptResource::ReleaseResource() {
    std::lock_guard guard(m_lock);
    if (m_nUserCount <= 0) return FALSE;
    // Unloads only what can be read again from the file: modified contents would be lost, a
    // run-time copy is meant to stay, and without a path there is nothing to reload from.
    if (--m_nUserCount == 0 && !m_bModified && !RunTimeCopy && !m_strFilePath.IsEmpty()) Unload();
    return TRUE;
}

int CScriptResource::Users() const {
    std::lock_guard guard(m_lock);
    return m_nUserCount;
}

// Just the code goes; settings such as MaxInstances keep their values until the next load.
void CScriptResource::Unload() { ScriptCode.Clear(); }

// ---- Resource types

namespace {
// The position is the type number: GetResourceTypeForFile returns it and CreateResourceForFile
// switches on it, so the order must not change. The texts are in lower case because the file's
// extension is lowered before the comparison.
const char16_t* const kResourceExtensions[6] = {u".hmibas",  u".hmiscr", u".hmiacc",
                                                u".hmimenu", u".hmipar", u".hmirep"};

CString FileNameOf(const CString& path) {
    // ReverseFind gives -1 for a missing separator, so the larger result is the last separator of
    // either kind. With none, Mid(0) returns the whole path.
    const int slash = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
    return path.Mid(slash + 1);
}
}  // namespace

void GetResourceExtensionList(CStringList& list) {
    list.RemoveAll();
    for (const char16_t* extension : kResourceExtensions) list.AddTail(extension);
}

int GetResourceTypeForFile(const CString& path) {
    const CString file = FileNameOf(path);
    // The first dot counts, not the last: "Main.HMIBAS" gives type 0, while "Main.v2.hmibas" gives
    // the extension ".v2.hmibas" and so -1.
    const int dot = file.Find(u'.');
    if (dot < 0) return -1;
    CString extension = file.Mid(dot);
    extension.MakeLower();
    for (int type = 0; type < 6; ++type)
        if (extension == kResourceExtensions[type]) return type;
    return -1;
}

CResourceBasicScript* CreateResourceForFile(const CString& path, CWdeDoc* project) {
    const int type = GetResourceTypeForFile(path);
    CString name = path;
    // Only a bare file name loses its extension, so "Main.hmibas" is named "Main"; a path with a
    // folder is kept in full as the name.
    if (path.Find(u'\\') < 0 && path.Find(u'/') < 0) {
        const int dot = path.Find(u'.');
        name = dot < 0 ? path : path.Left(dot);
    }
    CResourceBasicScript* resource = nullptr;
    switch (type) {
    case 0: resource = new CScriptResource(project, name, path); break;
    case 1: resource = new CResourceSynoptic(); break;
    case 5: resource = new CResourceEmbReport(); break;
    default: return nullptr;  // parameter files; accelerators and menus have no document here
    }
    // The screen and report documents are made without a name and get it here; for a script this
    // repeats what its constructor did. The caller owns the result.
    resource->SetName(name);
    return resource;
}
