// The framework application's identity, version answers and the driver
// operations that a driver without jobs and stations gives.
#include "platform/platform.h"

#include "driver/app/TarkonDriverApp.h"
#include "driver/lib/DriverLibrary.h"

namespace {

CTarkonDriverApp* g_app = nullptr;

std::string Narrow(const std::u16string& w)
{
    std::string s;
    for (char16_t c : w)
        s.push_back(char(uint8_t(c)));
    return s;
}

} // namespace

CTarkonDriverApp* GetDriverApp()
{
    return g_app;
}

void SetDriverApp(CTarkonDriverApp* app)
{
    g_app = app;
}

CTarkonDriverApp::CTarkonDriverApp() = default;
CTarkonDriverApp::~CTarkonDriverApp() = default;

BOOL CTarkonDriverApp::InitInstance(const std::u16string& modulePath)
{
    modulePath_ = modulePath;
    std::u16string name = modulePath;
    size_t dot = name.rfind(u'.');
    size_t slash = name.find_last_of(u"\\/");
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
        name.erase(dot);
    slash = name.find_last_of(u"\\");
    if (slash == std::u16string::npos)
        slash = name.find_last_of(u"/");
    if (slash != std::u16string::npos)
        name.erase(0, slash + 1);
    driverName_ = name;
    return TRUE;
}

int CTarkonDriverApp::ExitInstance()
{
    ShutDown();
    return 0;
}

std::u16string CTarkonDriverApp::BuildPath(const std::u16string& folder, const std::u16string& extension) const
{
    return folder + driverName_ + extension;
}

DWORD CTarkonDriverApp::GetVersionNumber() const
{
    shmi_driver_lib::ModuleVersionInfo info;
    if (!shmi_driver_lib::FindModuleVersion(Narrow(driverName_), info))
        return 0;
    DWORD ms = DWORD(info.version[0]) << 16 | info.version[1];
    DWORD ls = DWORD(info.version[2]) << 16 | info.version[3];
    return ms * 256 + ls;
}

INT CTarkonDriverApp::GetDriverVersion(LPWSTR buffer, INT capacity)
{
    shmi_driver_lib::ModuleVersionInfo info;
    bool known = shmi_driver_lib::FindModuleVersion(Narrow(driverName_), info);
    if (buffer && capacity > 0) {
        std::u16string text;
        if (known)
            for (unsigned char c : info.productName)
                text.push_back(char16_t(c));
        size_t n = std::min(text.size(), size_t(capacity - 1));
        std::copy(text.begin(), text.begin() + n, buffer);
        buffer[n] = 0;
    }
    return known ? INT(DWORD(info.version[0]) << 16 | info.version[1]) : 0;
}

INT CTarkonDriverApp::SetLogMessageCallback(DriverLogMessageCallback callback)
{
    logCallback = callback;
    return 0;
}

INT CTarkonDriverApp::RW()
{
    return 1;
}

INT CTarkonDriverApp::Init(LPBYTE, LPBYTE, DWORD, DWORD, INT_PTR, INT_PTR, LPCWSTR, INT_PTR,
                           DriverVariableInfoCallback variableInfo)
{
    variableInfoCallback = variableInfo;
    return 0;
}

INT CTarkonDriverApp::Startup()
{
    return 0;
}

INT CTarkonDriverApp::LongOperation(INT)
{
    return 0;
}

INT CTarkonDriverApp::ShutDown()
{
    return 0;
}

INT CTarkonDriverApp::IsStarted()
{
    return 0;
}

INT CTarkonDriverApp::VariableInUse(LPCWSTR, INT)
{
    return 0;
}

INT CTarkonDriverApp::RemoveDynSettings(LPCWSTR)
{
    return 0;
}

INT CTarkonDriverApp::DynamicVariable(LPCWSTR)
{
    return 0;
}

INT CTarkonDriverApp::ProbeDynamicVar(LPCWSTR text, BYTE*)
{
    // Probing parses the text with a scratch job of the protocol.
    CJob* job = text ? CreateJob() : nullptr;
    return job ? 1 : 0;
}

INT CTarkonDriverApp::ChangeUpdateRate(INT, INT)
{
    return 0; // this driver has no work thread
}

INT CTarkonDriverApp::DeviceRead(INT)
{
    return 0;
}

INT CTarkonDriverApp::VariableChanged(LPCWSTR)
{
    return 0;
}

INT CTarkonDriverApp::SetNewCallbacks(DWORD cookie, DriverGetValueCallback getValue, DriverSetValueCallback setValue,
                                      DriverSetInUseCallback setInUse)
{
    hostCookie = cookie;
    getValueCallback = getValue;
    setValueCallback = setValue;
    setInUseCallback = setInUse;
    return 1;
}

INT CTarkonDriverApp::SetDriver(INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR)
{
    // The driver has no settings dialogs; the operator is told so and the
    // answer is the acknowledgement.
    if (logCallback)
        logCallback(hostCookie, u"This driver has no settings dialogs", 1, 1);
    return IDOK;
}

INT CTarkonDriverApp::SetVariableDriver(INT_PTR w1, INT_PTR w2, INT_PTR w3, INT_PTR w4, INT_PTR w5, INT_PTR)
{
    SetDriver(w1, w2, w3, w4, w5);
    return 2;
}

INT CTarkonDriverApp::CrossRefList(LPCSTR, LPCSTR)
{
    return 0;
}

void* CTarkonDriverApp::GetDispInterface(INT)
{
    return nullptr;
}

INT CTarkonDriverApp::AddDriverDiagVar(LPCWSTR)
{
    return 0;
}

CJob* CTarkonDriverApp::CreateJob()
{
    return nullptr;
}
