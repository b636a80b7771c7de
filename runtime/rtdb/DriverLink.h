// CDriverLink: one communication driver of a project as the variable
// database drives it: the library loaded from the DRIVERS folder, its entry
// points bound by name, the host callbacks it is given, and the calls of the
// database's life cycle. It stands where the driver host's CDriver goes.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"
#include "runtime/drivers/DriverInterface.h"
#include "runtime/rtdb/Dbvarobj.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

class CDBVariableDoc;
namespace markup {
class CMarkupArchive;
}

class CDriverLink : public CPropertyBaseUpdater {
public:
    explicit CDriverLink(CDBVariableDoc* owner);
    ~CDriverLink() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 33; }
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    // A change made by anyone but this driver is handed to the driver.
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;

    // Reads the "Name" element and its "FileName" attribute; writes nothing.
    void SerializeXML(markup::CMarkupArchive& archive);

    bool Load();
    void Unload();
    bool IsLoaded() const { return m_module != nullptr; }
    bool InitDriver(const CString& baseFolder);
    void CallStartup();
    bool CallIsStarted();
    DWORD CallRW();
    bool CallShutDown();
    void CallLongOperation(bool longOperation);
    // A null name with FALSE: in-use management is off, serve every variable.
    void CallVariableInUse(const char16_t* name, BOOL inUse);
    // Without a list: the DynamicVariable entry with no file and the flags.
    int SetDynamicVariables(CVariablePtrList* list, int connect, int flag2);
    BOOL ProbeDynamicVar(const CString& settings, BYTE& type);
    // Hands the project folder to the driver's "RemoveDynSettings" export.
    void RemoveDynSettings(const CString& folder);

    // The driver a callback cookie stands for, or null.
    static CDriverLink* FromCookie(DWORD cookie);

    CDBVariableDoc* Owner = nullptr;
    CString Name;
    CString FileName;
    CString ErrorText;
    DWORD Cookie = 0;
    bool Initialised = false;
    LONG Started = 0;

private:
    HMODULE m_module = nullptr;
    DriverRWProc m_rw = nullptr;
    DriverShutDownProc m_shutDown = nullptr;
    DriverLongOperationProc m_longOperation = nullptr;
    DriverStartupProc m_startup = nullptr;
    DriverIsStartedProc m_isStarted = nullptr;
    DriverInitProc m_init = nullptr;
    DriverVariableInUseProc m_variableInUse = nullptr;
    DriverDynamicVariableProc m_dynamicVariable = nullptr;
    DriverProbeDynamicVarProc m_probeDynamicVar = nullptr;
    DriverVariableChangedProc m_variableChanged = nullptr;
};
