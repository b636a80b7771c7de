// CScriptResource: the document of one project script resource (".hmibas",
// root "KivResource"): its Basic code and the settings with which the
// script executer runs it. It is the project's acquire-and-release counted
// resource (CResourceBasicScript, which screens share) with the script's
// own loading. Also the resource-type table of the resource tree.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"
#include "runtime/logic/basic/ScriptCode.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"
#include "runtime/screens/ResourceBasicScript.h"

#include <mutex>

namespace markup {
class CMarkupArchive;
}

enum eScriptThreadPriority : int {
    enum_stp_belownormal = 0,
    enum_stp_normal = 1,
    enum_stp_abovenormal = 2,
};

class CScriptResource : public CResourceBasicScript, public CPropertyBaseUpdater {
public:
    // filePath: the resource file; empty for a resource that is filled by
    // a copy.
    CScriptResource(CWdeDoc* project, const CString& name, const CString& filePath);
    ~CScriptResource() override;

    // ---- Property-owner operations.
    // The name relative to the project folder; "*" when modified and not
    // full. Icon 37.
    int GetObjectInfo(CString& name, CString& typeText, BOOL full) override;
    int GetStateImage() override { return 37; }
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override { return m_pProject; }
    // Raises the framework's not-supported exception for another kind.
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    BOOL GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) override;
    BOOL GetUsedVariables(CStringList& list) override;
    BOOL GetCodeVariables(CStringList& list) override;
    void SetModified() override { m_bModified = true; }
    BOOL IsModified() override { return m_bModified; }

    // A new resource with these settings, for the project (this one's
    // when null).
    CScriptResource* CloneResource(CWdeDoc* project);
    // The code with the selection; loaded for the duration.
    CString GetCode(LONG* startSel, LONG* selLength);

    // ---- Loading: counted users, the first one reads the file. A file that
    // cannot be read fails without a message of its own.
    BOOL AcquireResource(const char16_t* filePath, BOOL flag) override;
    int ReleaseResource() override;
    int Users() const;
    void LoadXmlSettings(markup::CMarkupArchive& ar);
    // Empties the document (the code is cleared).
    void Unload();
    const char16_t* GetExtension() const { return u".hmibas"; }
    const CString& GetFilePath() const { return m_strFilePath; }
    const CString& GetTitle() const { return m_strTitle; }
    void SetTitle(const CString& title) { m_strTitle = title; }

    // A run-time copy keeps its contents when its last user goes.
    bool RunTimeCopy = false;

    CScriptCode ScriptCode;
    CString CodeCopy;
    LONG ThreadPriority = enum_stp_belownormal;
    CString StatusVariable;
    DWORD MaxInstances = 1;
    DWORD SleepExecution = 0;
    DWORD SyncroScriptTimeout = 5000;
    bool RunAtServer = true;
    bool UseUIInterface = false;
    bool SeparateThread = false;
    bool UseOwnTrace = false;
    bool ModalDialogs = false;

private:
    void CopySettingsFrom(const CScriptResource& other);

    CWdeDoc* m_pProject;
    CString m_strFilePath;
    CString m_strTitle;
    bool m_bModified = false;
    mutable std::recursive_mutex m_lock;
    int m_nUserCount = 0;
};

// The extensions of the six resource types, in type order.
void GetResourceExtensionList(CStringList& list);
// The resource type of a file by its extension (everything after the file
// name's first "."), -1 for none.
int GetResourceTypeForFile(const CString& path);
// The document of the file's resource type for the project, or null (a
// parameter file, an unknown extension, a type this program has no
// document for).
CResourceBasicScript* CreateResourceForFile(const CString& path, CWdeDoc* project);
