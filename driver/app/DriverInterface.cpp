// The driver's automation object and the application's automation entries.
#include "platform/platform.h"

#include "driver/app/DriverInterface.h"
#include "driver/app/Job.h"
#include "driver/app/JobInterface.h"
#include "driver/app/Station.h"
#include "driver/app/StationInterface.h"
#include "driver/app/WorkThread.h"

namespace {

// Lets an automation client drive the application through a COM object. Calls arrive through the
// dispatch map once IsInvokeAllowed has accepted the object; its methods fetch the application
// with GetDriverApp and return a failure value or do nothing when there is none. The application's
// side, at the end, takes m_appLock and looks up tasks and stations, which it gives out only while
// the driver is initialised. Job events run the other way, from FireJobEvent to the connected
// client.
const EventTableEntry kEvents[] = {
    {1, u"OnNewData"},
    {2, u"OnDataSent"},
    {3, u"OnQualityChanged"},
};

}  // namespace

CDriverInterface::CDriverInterface() {
    EnableAutomation();
    // The identifiers are filled in first, so they are in place when the connection point is made.
    // A call from a constructor runs this class's version, even while a derived object is being
    // built.
    SetEventIdentifiers();
    CreateConnectionPoint();
    // The module stays in use while a client holds this object.
    AfxOleLockApp();
}

CDriverInterface::~CDriverInterface() { AfxOleUnlockApp(); }

void CDriverInterface::SetEventIdentifiers() {
    m_classInfoId = &CLSID_DriverInterfaceCoClass;
    m_eventInterfaceId = &DIID_IDriverInterfaceEvents;
}

const EventTableEntry* CDriverInterface::GetEventTable(size_t& count) const {
    count = std::size(kEvents);
    return kEvents;
}

BOOL CDriverInterface::GetDispatchIID(IID* pIID) {
    *pIID = IID_IDriverInterface;
    return TRUE;
}

void CDriverInterface::FireJobEvent(int kind, const std::u16string& jobName) {
    // The kind is also the event's number in kEvents, so kind 2 fires OnDataSent; a kind outside 1
    // to 3 is dropped.
    if (kind >= 1 && kind <= 3) FireEvent(kind, jobName);
}

// Registration waits for the first call instead of the constructor. A refused object stays
// unregistered and asks again on its next call, so it can take over after the earlier client has
// gone.
BOOL CDriverInterface::IsInvokeAllowed(DISPID) {
    // The first object called becomes the driver's one client; any other is
    // refused while it lives.
    if (!m_registered) {
        CTarkonDriverApp* app = GetDriverApp();
        m_registered = app && app->RegisterEventTarget(this);
    }
    return m_registered ? TRUE : FALSE;
}

void CDriverInterface::OnFinalRelease() {
    if (CTarkonDriverApp* app = GetDriverApp()) {
        // The application drops its cached pointers before the object is deleted, so
        // GetDispInterface cannot hand out a dead one.
        app->ForgetAutomationObject();
        if (m_registered) {
            m_registered = false;
            app->UnregisterEventTarget(this);
        }
    }
    // The base class deletes the object here, so this must stay the last statement.
    CCmdTarget::OnFinalRelease();
}

LPDISPATCH CDriverInterface::AddDriverTask(LPCTSTR name, LPCTSTR settings) {
    CTarkonDriverApp* app = GetDriverApp();
    return app && name && settings ? app->AddAutomationTask(name, settings) : nullptr;
}

BOOL CDriverInterface::RemoveDriverTask(LPCTSTR name) {
    CTarkonDriverApp* app = GetDriverApp();
    return app && name && app->RemoveAutomationTask(name) ? TRUE : FALSE;
}

LPDISPATCH CDriverInterface::GetDriverTask(LPCTSTR name) {
    CTarkonDriverApp* app = GetDriverApp();
    return app && name ? app->GetAutomationTask(name) : nullptr;
}

BOOL CDriverInterface::InitDriver(LPCTSTR key, LPCTSTR settingsFolder) {
    CTarkonDriverApp* app = GetDriverApp();
    // Zero from CheckDriverKey means the key was accepted; a null key is checked as an empty text.
    if (!app || app->CheckDriverKey(key ? key : u"") != 0) return FALSE;
    // The driver is started without process areas or a variable callback. The results of the three
    // calls that follow are not looked at, so TRUE tells that the key and Init succeeded.
    if (!app->Init(nullptr, nullptr, 0, 0, 0, 0, settingsFolder, 0, nullptr)) return FALSE;
    app->DynamicVariable(nullptr);
    app->VariableInUse(nullptr, 1);
    app->Startup();
    return TRUE;
}

// Mapped as a property, so just reading TerminateDriver from a script ends the driver.
BOOL CDriverInterface::GetTerminateDriver() {
    CTarkonDriverApp* app = GetDriverApp();
    if (!app || !app->IsInitialised()) return FALSE;
    app->Terminate();
    return TRUE;
}

LPDISPATCH CDriverInterface::GetDriverStation(LPCTSTR name) {
    CTarkonDriverApp* app = GetDriverApp();
    return app && name ? app->GetStationObject(name) : nullptr;
}

// The text argument is ignored, and the call is refused once the driver is initialised.
BOOL CDriverInterface::SetDriver(LPCTSTR) {
    CTarkonDriverApp* app = GetDriverApp();
    if (!app || app->IsInitialised()) return FALSE;
    app->SetDriver(0, 0, 0, 0, 0);
    return TRUE;
}

LONG CDriverInterface::GetDelayEvents() {
    CTarkonDriverApp* app = GetDriverApp();
    return app ? LONG(app->eventDelay) : 0;
}

void CDriverInterface::SetDelayEvents(LONG ms) {
    // Negative delays become 0; cast directly, -5 would turn into a wait of 4294967291.
    if (CTarkonDriverApp* app = GetDriverApp()) app->eventDelay = ms < 0 ? 0 : DWORD(ms);
}

// The numbers are the dispatch ids that clients may have bound to, so they must stay fixed. The
// argument lists must match the methods' parameters, since the framework builds the calls from
// them.
BEGIN_DISPATCH_MAP(CDriverInterface, CCmdTarget)
DISP_FUNCTION_ID(CDriverInterface, "AddDriverTask", 1, AddDriverTask, VT_DISPATCH, VTS_BSTR VTS_BSTR)
DISP_FUNCTION_ID(CDriverInterface, "RemoveDriverTask", 2, RemoveDriverTask, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CDriverInterface, "GetDriverTask", 3, GetDriverTask, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(CDriverInterface, "InitDriver", 4, InitDriver, VT_BOOL, VTS_BSTR VTS_BSTR)
DISP_PROPERTY_EX_ID(CDriverInterface, "TerminateDriver", 5, GetTerminateDriver, SetNotSupported, VT_BOOL)
DISP_FUNCTION_ID(CDriverInterface, "GetDriverStation", 6, GetDriverStation, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(CDriverInterface, "SetDriver", 7, SetDriver, VT_BOOL, VTS_BSTR)
DISP_PROPERTY_EX_ID(CDriverInterface, "DelayEvents", 8, GetDelayEvents, SetDelayEvents, VT_I4)
END_DISPATCH_MAP()

void RegisterDriverInterfaceClass() {
    plat::RegisterComClass(CLSID_KaldraDriver, kDriverProgId, [](REFIID riid, void** ppv) -> HRESULT {
        auto* object = new CMPIDriverInterface;
        const HRESULT hr = object->InternalQueryInterface(riid, ppv);
        // Gives up the reference the object was born with. After a successful query the client's
        // reference keeps it alive; after a failed one this deletes it.
        object->InternalRelease();
        return hr;
    });
}

// ---- the application's automation entries

CCmdTarget* CTarkonDriverApp::CreateAutomationObject() { return new CDriverInterface; }

void* CTarkonDriverApp::GetDispInterface(INT addRef) {
    std::lock_guard<std::recursive_mutex> guard(m_appLock);
    if (!EnableCOMInterface) return nullptr;
    if (!m_automationDispatch) {
        m_automationObject = CreateAutomationObject();
        // FALSE asks for the pointer without a new reference, so a caller that passes addRef as 0
        // gets a pointer it must not release.
        m_automationDispatch = m_automationObject ? m_automationObject->GetIDispatch(FALSE) : nullptr;
    }
    if (addRef && m_automationDispatch) m_automationDispatch->AddRef();
    return m_automationDispatch;
}

void CTarkonDriverApp::ForgetAutomationObject() {
    std::lock_guard<std::recursive_mutex> guard(m_appLock);
    // The pointers are cleared without a release, because this is called from the object's own
    // final release.
    m_automationObject = nullptr;
    m_automationDispatch = nullptr;
}

LPDISPATCH CTarkonDriverApp::AddAutomationTask(const std::u16string& name, const std::u16string& settings) {
    std::lock_guard<std::recursive_mutex> guard(m_appLock);
    if (!m_initialised) return nullptr;
    // The pin lasts until the function returns, so it covers the call into the work thread;
    // m_workThread is used only if the pin was obtained.
    tarkon::CLockThreadPointer pin(m_workThread, TRUE);
    return pin.IsLocked() ? m_workThread->AddAutomationJob(name, settings) : nullptr;
}

BOOL CTarkonDriverApp::RemoveAutomationTask(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(m_appLock);
    if (!m_initialised) return FALSE;
    tarkon::CLockThreadPointer pin(m_workThread, TRUE);
    return pin.IsLocked() && m_workThread->RemoveAutomationJob(name) ? TRUE : FALSE;
}

LPDISPATCH CTarkonDriverApp::GetAutomationTask(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(m_appLock);
    if (!m_initialised) return nullptr;
    tarkon::CLockThreadPointer pin(m_workThread, TRUE);
    // With a work thread its answer is final, even when it is null; the list below is not searched
    // then.
    if (pin.IsLocked()) return m_workThread->GetJobDispatch(name);
    // Without a work thread the settings file's tasks are still found.
    for (CJob* job : m_jobs)
        if (job->name == name) return job->GetDispatch(true);
    return nullptr;
}

LPDISPATCH CTarkonDriverApp::GetStationObject(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(m_appLock);
    if (!m_initialised) return nullptr;
    // Taken after m_appLock; code that needs both locks must keep this order, or two threads could
    // block each other.
    std::lock_guard<std::recursive_mutex> stations(m_stationLock);
    // find leaves the map unchanged for an unknown name, where the index operator would add an
    // empty entry.
    auto it = m_stations.find(name);
    return it == m_stations.end() ? nullptr : it->second->GetStationDispatch(true);
}
