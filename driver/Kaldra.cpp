// The Kaldra module: its static objects in their order (the driver log, the
// application object, the library facade) and the exported entry points of
// the communication driver interface. Every entry point is a thin forwarder
// that lets no exception cross into the host.
#include "platform/platform.h"

#include "driver/app/DriverInterface.h"
#include "driver/app/MPIApp.h"
#include "driver/app/SolvaneHmiDriverApp.h"
#include "driver/lib/DriverLibrary.h"
#include "driver/lib/DriverLog.h"
#include "driver/lib/PlugIn.h"
#include "driver/s7mpi/MyS7DriverFactory.h"
#include "runtime/drivers/DriverInterface.h"

#include <exception>

using namespace shmi_driver_lib;

namespace {

using KaldraApp = CSolvaneHmiDriverApp<CMPIApp>;

// The module's file name as it is built: the module's own copy of the
// platform layer does not hold the handle the host loaded it under.
constexpr char16_t kModuleFile[] = u"Kaldra.dll";

KaldraApp& App() {
    static KaldraApp app;
    return app;
}

// Builds the static objects in their order at load and ends the
// application at unload, which stops the station threads even when the host
// did not call ShutDown.
struct ModuleLifetime {
    ModuleLifetime() {
        DriverLog::Instance();
        ModuleVersionInfo version;
        version.moduleName = "Kaldra";
        version.fileDescription = "Kaldra S7 communication driver";
        version.productName = "Kaldra";
        version.version[0] = 1;
        version.version[1] = 0;
        version.version[2] = 0;
        version.version[3] = 1;
        RegisterModuleVersion(version);
        SetDriverApp(&App());
        RegisterDriverInterfaceClass();
        // The module's protocol, before the library facade is built.
        SetDriverFactory(&s7mpi::CreateS7DriverFactory);
        DriverLibrary::Instance();
        App().InitInstance(kModuleFile);
    }
    ~ModuleLifetime() {
        try {
            App().ExitInstance();
        } catch (...) {}
        SetDriverApp(nullptr);
    }
};

ModuleLifetime g_module;

// Runs one entry point; an exception of any kind becomes the entry point's
// failure result and is logged, since the host cannot catch ours.
template <typename R, typename F>
R Guarded(const char* entry, R failure, F&& body) {
    try {
        return body();
    } catch (CException* e) {
        e->Delete();
    } catch (const std::exception& e) {
        HostLog::Instance().Write(std::string("Error in ") + entry + " : " + e.what());
        return failure;
    } catch (...) {}
    try {
        HostLog::Instance().Write(std::string("Error in ") + entry);
    } catch (...) {}
    return failure;
}

}  // namespace

SHMI_DRIVER_EXPORT INT AddDriverDiagVar(LPCWSTR text) {
    return Guarded("AddDriverDiagVar", 0, [&] { return App().AddDriverDiagVar(text); });
}

SHMI_DRIVER_EXPORT INT ChangeUpdateRate(INT first, INT second) {
    return Guarded("ChangeUpdateRate", 0, [&] { return App().ChangeUpdateRate(first, second); });
}

SHMI_DRIVER_EXPORT INT CrossRefList(LPCSTR folder, LPCSTR outputFile) {
    return Guarded("CrossRefList", 0, [&] { return App().CrossRefList(folder, outputFile); });
}

SHMI_DRIVER_EXPORT INT DeviceRead(INT unused) {
    return Guarded("DeviceRead", 0, [&] { return App().DeviceRead(unused); });
}

SHMI_DRIVER_EXPORT INT DynamicVariable(LPCWSTR filePath, INT, INT, DWORD*) {
    return Guarded("DynamicVariable", 0, [&] { return App().DynamicVariable(filePath); });
}

SHMI_DRIVER_EXPORT void* GetDispInterface(INT addRef) {
    return Guarded("GetDispInterface", static_cast<void*>(nullptr), [&] { return App().GetDispInterface(addRef); });
}

SHMI_DRIVER_EXPORT INT GetDriverVersion(LPWSTR buffer, INT capacity) {
    return Guarded("GetDriverVersion", 0, [&] { return App().GetDriverVersion(buffer, capacity); });
}

SHMI_DRIVER_EXPORT INT GetDynamicShortDesc(LPCWSTR settings, LPWSTR buffer, INT capacity) {
    return Guarded("GetDynamicShortDesc", 0, [&] {
        return capacity > 0 ? INT(App().GetDynamicShortDesc(settings, buffer, DWORD(capacity))) : 0;
    });
}

SHMI_DRIVER_EXPORT INT Init(LPBYTE inputArea, LPBYTE outputArea, DWORD inputSize, DWORD outputSize, INT_PTR r1,
                            INT_PTR r2, LPCWSTR settingsFolder, INT_PTR r3, DriverVariableInfoCallback variableInfo) {
    INT ok = Guarded("Init", 0, [&] {
        return App().Init(inputArea, outputArea, inputSize, outputSize, r1, r2, settingsFolder, r3, variableInfo);
    });
    if (!ok) {
        Guarded("ShutDown", 0, [&] { return App().ShutDown(); });
        return 0;
    }
    return ok;
}

SHMI_DRIVER_EXPORT INT IsStarted() {
    return Guarded("IsStarted", 0, [&] { return App().IsStarted(); });
}

SHMI_DRIVER_EXPORT INT LongOperation(INT flag) {
    return Guarded("LongOperation", 0, [&] { return App().LongOperation(flag); });
}

SHMI_DRIVER_EXPORT INT ProbeDynamicVar(LPCWSTR address, BYTE* type) {
    return Guarded("ProbeDynamicVar", 0, [&] { return App().ProbeDynamicVar(address, type); });
}

SHMI_DRIVER_EXPORT INT RW() {
    return Guarded("RW", 1, [&] { return App().RW(); });
}

SHMI_DRIVER_EXPORT INT RemoveDynSettings(LPCWSTR text) {
    return Guarded("RemoveDynSettings", 0, [&] { return App().RemoveDynSettings(text); });
}

SHMI_DRIVER_EXPORT INT SetDriver(INT_PTR w1, INT_PTR w2, INT_PTR w3, INT_PTR w4, INT_PTR w5) {
    return Guarded("SetDriver", 0, [&] { return App().SetDriver(w1, w2, w3, w4, w5); });
}

SHMI_DRIVER_EXPORT INT SetLogMessageCallback(DriverLogMessageCallback callback) {
    return Guarded("SetLogMessageCallback", 0, [&] { return App().SetLogMessageCallback(callback); });
}

SHMI_DRIVER_EXPORT INT SetNewCallbacks(DWORD cookie, DriverGetValueCallback getValue, DriverSetValueCallback setValue,
                                       DriverSetInUseCallback setInUse) {
    return Guarded("SetNewCallbacks", 1, [&] { return App().SetNewCallbacks(cookie, getValue, setValue, setInUse); });
}

SHMI_DRIVER_EXPORT INT SetVariableDriver(INT_PTR w1, INT_PTR w2, INT_PTR w3, INT_PTR w4, INT_PTR w5, INT_PTR w6) {
    return Guarded("SetVariableDriver", 0, [&] { return App().SetVariableDriver(w1, w2, w3, w4, w5, w6); });
}

SHMI_DRIVER_EXPORT INT ShutDown() {
    return Guarded("ShutDown", 0, [&] { return App().ShutDown(); });
}

SHMI_DRIVER_EXPORT INT Startup() {
    return Guarded("Startup", 0, [&] { return App().Startup(); });
}

SHMI_DRIVER_EXPORT INT UpdateVarNames() { return -1; }

SHMI_DRIVER_EXPORT INT VariableChanged(LPCSTR name) {
    return Guarded("VariableChanged", 0, [&] {
        if (!name) return App().VariableChanged(nullptr);
        // The host's ANSI text, one 16-bit unit per byte plus the terminator.
        std::u16string wide;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
            wide.push_back(char16_t(*p));
        return App().VariableChanged(wide.c_str());
    });
}

SHMI_DRIVER_EXPORT INT VariableInUse(LPCWSTR name, INT inUse) {
    return Guarded("VariableInUse", 0, [&] { return App().VariableInUse(name, inUse); });
}

// Asked by the host before it frees the module. Station threads that still
// run (the host did not call ShutDown) are stopped here: stopping them later,
// in the module's end, would wait for threads while the loader's lock is
// held, and a thread that ends touches that lock too.
SHMI_DRIVER_EXPORT HRESULT DllCanUnloadNow() {
    Guarded("DllCanUnloadNow", 0, [&] { return App().ShutDown(); });
    return S_OK;
}

#ifdef SHMI_KALDRA_TEST_PROTOCOL
// The test module's seam: a test plug-in hands its configurator factory here
// before Init (see docs/driver.md). The delivered module has no such entry.
SHMI_DRIVER_EXPORT INT KaldraSetProtocolFactory(void* factory) {
    return Guarded("KaldraSetProtocolFactory", 0, [&] {
        if (DriverLibrary::Instance().RunningHelpers()) return 0;
        SetDriverFactory(reinterpret_cast<DriverFactoryFunction>(factory));
        DriverLibrary::Instance().RecreateConfigurator();
        return 1;
    });
}
#endif

// The signatures above are the interface's.
static_assert(std::is_same_v<decltype(&Init), DriverInitProc>);
static_assert(std::is_same_v<decltype(&RW), DriverRWProc>);
static_assert(std::is_same_v<decltype(&DynamicVariable), DriverDynamicVariableProc>);
static_assert(std::is_same_v<decltype(&SetNewCallbacks), DriverSetNewCallbacksProc>);
static_assert(std::is_same_v<decltype(&VariableChanged), DriverVariableChangedProc>);
static_assert(std::is_same_v<decltype(&VariableInUse), DriverVariableInUseProc>);
static_assert(std::is_same_v<decltype(&GetDriverVersion), DriverGetDriverVersionProc>);
static_assert(std::is_same_v<decltype(&GetDynamicShortDesc), DriverGetDynamicShortDescProc>);
static_assert(std::is_same_v<decltype(&ProbeDynamicVar), DriverProbeDynamicVarProc>);
static_assert(std::is_same_v<decltype(&SetVariableDriver), DriverSetVariableDriverProc>);
static_assert(std::is_same_v<decltype(&DllCanUnloadNow), DriverDllCanUnloadNowProc>);
