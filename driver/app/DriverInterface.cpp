// The driver's automation object and the application's automation entries.
#include "platform/platform.h"

#include "driver/app/DriverInterface.h"
#include "driver/app/Job.h"
#include "driver/app/JobInterface.h"
#include "driver/app/Station.h"
#include "driver/app/StationInterface.h"
#include "driver/app/WorkThread.h"

namespace {

const EventTableEntry kEvents[] = {
    {1, u"OnNewData"},
    {2, u"OnDataSent"},
    {3, u"OnQualityChanged"},
};

}  // namespace

CDriverInterface::CDriverInterface() {
    EnableAutomation();
    SetEventIdentifiers();
    CreateConnectionPoint();
    // The module stays in use while a client holds this object.
    AfxOleLockApp();
}

CDriverInterface::~CDriverInterface() { AfxOleUnlockApp(); }

void CDriverInterface::SetEventIdentifiers() {
    classInfoId_ = &CLSID_DriverInterfaceCoClass;
    eventInterfaceId_ = &DIID_IDriverInterfaceEvents;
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
    if (kind >= 1 && kind <= 3) FireEvent(kind, jobName);
}

BOOL CDriverInterface::IsInvokeAllowed(DISPID) {
    // The first object called becomes the driver's one client; any other is
    // refused while it lives.
    if (!registered_) {
        CTarkonDriverApp* app = GetDriverApp();
        registered_ = app && app->RegisterEventTarget(this);
    }
    return registered_ ? TRUE : FALSE;
}

void CDriverInterface::OnFinalRelease() {
    if (CTarkonDriverApp* app = GetDriverApp()) {
        app->ForgetAutomationObject();
        if (registered_) {
            registered_ = false;
            app->UnregisterEventTarget(this);
        }
    }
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
    if (!app || app->CheckDriverKey(key ? key : u"") != 0) return FALSE;
    if (!app->Init(nullptr, nullptr, 0, 0, 0, 0, settingsFolder, 0, nullptr)) return FALSE;
    app->DynamicVariable(nullptr);
    app->VariableInUse(nullptr, 1);
    app->Startup();
    return TRUE;
}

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
    if (CTarkonDriverApp* app = GetDriverApp()) app->eventDelay = ms < 0 ? 0 : DWORD(ms);
}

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
        object->InternalRelease();
        return hr;
    });
}

// ---- the application's automation entries

CCmdTarget* CTarkonDriverApp::CreateAutomationObject() { return new CDriverInterface; }

void* CTarkonDriverApp::GetDispInterface(INT addRef) {
    std::lock_guard<std::recursive_mutex> guard(appLock_);
    if (!EnableCOMInterface) return nullptr;
    if (!automationDispatch_) {
        automationObject_ = CreateAutomationObject();
        automationDispatch_ = automationObject_ ? automationObject_->GetIDispatch(FALSE) : nullptr;
    }
    if (addRef && automationDispatch_) automationDispatch_->AddRef();
    return automationDispatch_;
}

void CTarkonDriverApp::ForgetAutomationObject() {
    std::lock_guard<std::recursive_mutex> guard(appLock_);
    automationObject_ = nullptr;
    automationDispatch_ = nullptr;
}

LPDISPATCH CTarkonDriverApp::AddAutomationTask(const std::u16string& name, const std::u16string& settings) {
    std::lock_guard<std::recursive_mutex> guard(appLock_);
    if (!initialised_) return nullptr;
    tarkon::CLockThreadPointer pin(workThread_, TRUE);
    return pin.IsLocked() ? workThread_->AddAutomationJob(name, settings) : nullptr;
}

BOOL CTarkonDriverApp::RemoveAutomationTask(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(appLock_);
    if (!initialised_) return FALSE;
    tarkon::CLockThreadPointer pin(workThread_, TRUE);
    return pin.IsLocked() && workThread_->RemoveAutomationJob(name) ? TRUE : FALSE;
}

LPDISPATCH CTarkonDriverApp::GetAutomationTask(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(appLock_);
    if (!initialised_) return nullptr;
    tarkon::CLockThreadPointer pin(workThread_, TRUE);
    if (pin.IsLocked()) return workThread_->GetJobDispatch(name);
    // Without a work thread the settings file's tasks are still found.
    for (CJob* job : jobs_)
        if (job->name == name) return job->GetDispatch(true);
    return nullptr;
}

LPDISPATCH CTarkonDriverApp::GetStationObject(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(appLock_);
    if (!initialised_) return nullptr;
    std::lock_guard<std::recursive_mutex> stations(stationLock_);
    auto it = stations_.find(name);
    return it == stations_.end() ? nullptr : it->second->GetStationDispatch(true);
}
