// CDriverLink: one communication driver of a project as the variable
// database drives it: the library loaded from the DRIVERS folder, its entry
// points bound by name, the host callbacks it is given, and the guarded
// calls of the database's life cycle. The identity, cookie, name cache and
// change notices are those of the driver host's CDriver.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"
#include "runtime/drivers/Driver.h"
#include "runtime/drivers/DriverInterface.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/ProjectDriver.h"

#include <mutex>
#include <string>
#include <unordered_map>

class CDBVariableDoc;
namespace markup {
class CMarkupArchive;
}

namespace drivers {

// The program is ending. A driver start that runs now on another thread
// gets its long-operation notice from the caller's thread, so a start that
// loads a very large settings file gives way, and no later start begins:
// the project's stop then follows at once instead of after every start.
void StopDriverStarts();

}  // namespace drivers

class CDriverLink : public CDriver, public IProjectDriver {
public:
    explicit CDriverLink(CDBVariableDoc* owner);
    ~CDriverLink() override;

    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    // The driver's automation object (GetDispInterface), a reference added
    // on request; null without one.
    IDispatch* GetIDispatch(BOOL addRef) override;
    // The names of the driver's cross-reference list, up to their first "|".
    BOOL GetUsedVariables(CStringList& list) override;

    // Reads the "Name" element and its "FileName" attribute; writes nothing.
    void SerializeXML(markup::CMarkupArchive& archive) override;

    const CString& GetName() const override { return m_strName; }
    bool Load() override;
    void Unload();
    bool IsLoaded() const override { return m_module != nullptr; }
    bool InitDriver(const CString& baseFolder) override;
    void CallStartup() override;
    bool CallIsStarted() override;
    DWORD CallRW() override;
    bool CallShutDown() override;
    void CallLongOperation(bool longOperation) override;
    // A null name with FALSE: in-use management is off, serve every variable.
    // FALSE when the driver threw (it still gets the next notice).
    BOOL CallVariableInUse(const char16_t* name, BOOL inUse) override;
    // Without a list: the DynamicVariable entry with no file and the flags.
    int SetDynamicVariables(CVariablePtrList* list, int connect, int flag2) override;
    BOOL ProbeDynamicVar(const CString& settings, BYTE& type) override;
    // The driver's CrossRefList answer; the list gets its entries.
    int CallCrossRefList(const CString& projectFolder, CStringList& list);
    // Hands the project folder to the driver's "RemoveDynSettings" export.
    void RemoveDynSettings(const CString& folder) override;

    // The driver a callback cookie stands for, or null.
    static CDriverLink* FromCookie(DWORD cookie);

    // The host's names for the driver host's fields.
    CDBVariableDoc*& Owner = m_pDatabase;
    CString& Name = m_strName;
    CString FileName;
    CString ErrorText;
    bool Initialised = false;
    LONG Started = 0;

protected:
    INT CallVariableChanged(CDBVariableObj* variable) override;

private:
    friend void drivers::StopDriverStarts();
    // Runs one call into the driver: an exception is logged with the entry
    // point's name and the fallback comes back.
    template <class R, class F>
    R Call(const char* entry, R fallback, F&& call);
    // Sets the error text and logs it on the "System" page.
    void Fail(const CString& text);
    // Asks the driver for its automation object while none is held.
    void AskAutomationObject();

    HMODULE m_module = nullptr;
    // Scripts may ask for the object while the start sets it.
    mutable std::mutex m_dispatchLock;
    IDispatch* m_dispatch = nullptr;  // under m_dispatchLock
    DriverRWProc m_rw = nullptr;
    DriverShutDownProc m_shutDown = nullptr;
    DriverLongOperationProc m_longOperation = nullptr;
    DriverStartupProc m_startup = nullptr;
    DriverIsStartedProc m_isStarted = nullptr;
    DriverInitProc m_init = nullptr;
    DriverVariableInUseProc m_variableInUse = nullptr;
    DriverDynamicVariableProc m_dynamicVariable = nullptr;
    DriverProbeDynamicVarProc m_probeDynamicVar = nullptr;
    DriverChangeUpdateRateProc m_changeUpdateRate = nullptr;
    DriverDeviceReadProc m_deviceRead = nullptr;
    DriverUpdateVarNamesProc m_updateVarNames = nullptr;

    // Positive probe answers of this load: settings text to type. Dynamic
    // variables are resolved on any thread.
    std::mutex m_probeLock;
    std::unordered_map<std::u16string, BYTE> m_probeCache;
};

// The factory through which the variable database makes its drivers.
IProjectDriverFactory& GetDriverLinkFactory();
