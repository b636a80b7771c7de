// The Kaldra module as a host sees it: its entry points bound by name.
#pragma once

#include "platform/platform.h"

#include "runtime/drivers/DriverInterface.h"

namespace testdrv {

// Keeps a loaded module's handle beside one typed pointer per entry point and fills the pointers
// by name lookup. The caller stores the handle in module first; BindEntryPoints then passes each
// export name and its field to Bind, which writes the address found. Nothing here loads or frees
// the module, so the pointers are good only while the caller keeps it loaded.
struct KaldraEntryPoints {
    HMODULE module = nullptr;
    DriverRWProc RW = nullptr;
    DriverInitProc Init = nullptr;
    DriverShutDownProc ShutDown = nullptr;
    DriverGetDriverVersionProc GetDriverVersion = nullptr;
    DriverGetDispInterfaceProc GetDispInterface = nullptr;
    DriverSetLogMessageCallbackProc SetLogMessageCallback = nullptr;
    DriverSetNewCallbacksProc SetNewCallbacks = nullptr;
    DriverStartupProc Startup = nullptr;
    DriverIsStartedProc IsStarted = nullptr;
    DriverLongOperationProc LongOperation = nullptr;
    DriverVariableInUseProc VariableInUse = nullptr;
    DriverVariableChangedProc VariableChanged = nullptr;
    DriverDynamicVariableProc DynamicVariable = nullptr;
    DriverProbeDynamicVarProc ProbeDynamicVar = nullptr;
    DriverDeviceReadProc DeviceRead = nullptr;
    DriverUpdateVarNamesProc UpdateVarNames = nullptr;
    DriverGetDynamicShortDescProc GetDynamicShortDesc = nullptr;
    // Null when the module has no export of that name, so a test must check it before the call.
    INT (*SetProtocolFactory)(void*) = nullptr;
};

// T is deduced from the field, so the address takes whatever signature the field declares. The
// lookup knows names only: a field whose type differs from the export still binds and goes wrong
// at the call.
template <typename T>
void Bind(HMODULE m, const char* name, T& out) {
    // Through void(*)(): the one function type every other converts from.
    out = reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(m, name)));
}

// Binds every entry point of the module in d.module; a missing one stays null.
inline void BindEntryPoints(KaldraEntryPoints& d) {
    // Name and field must be paired by hand on each line; two fields of one type could be swapped
    // without a compile error.
    Bind(d.module, DRIVER_EXPORT_RW, d.RW);
    Bind(d.module, DRIVER_EXPORT_INIT, d.Init);
    Bind(d.module, DRIVER_EXPORT_SHUTDOWN, d.ShutDown);
    Bind(d.module, DRIVER_EXPORT_GETDRIVERVERSION, d.GetDriverVersion);
    Bind(d.module, DRIVER_EXPORT_GETDISPINTERFACE, d.GetDispInterface);
    Bind(d.module, DRIVER_EXPORT_SETLOGMESSAGECALLBACK, d.SetLogMessageCallback);
    Bind(d.module, DRIVER_EXPORT_SETNEWCALLBACKS, d.SetNewCallbacks);
    Bind(d.module, DRIVER_EXPORT_STARTUP, d.Startup);
    Bind(d.module, DRIVER_EXPORT_ISSTARTED, d.IsStarted);
    Bind(d.module, DRIVER_EXPORT_LONGOPERATION, d.LongOperation);
    Bind(d.module, DRIVER_EXPORT_VARIABLEINUSE, d.VariableInUse);
    Bind(d.module, DRIVER_EXPORT_VARIABLECHANGED, d.VariableChanged);
    Bind(d.module, DRIVER_EXPORT_DYNAMICVARIABLE, d.DynamicVariable);
    Bind(d.module, DRIVER_EXPORT_PROBEDYNAMICVAR, d.ProbeDynamicVar);
    Bind(d.module, DRIVER_EXPORT_DEVICEREAD, d.DeviceRead);
    Bind(d.module, DRIVER_EXPORT_UPDATEVARNAMES, d.UpdateVarNames);
    Bind(d.module, DRIVER_EXPORT_GETDYNAMICSHORTDESC, d.GetDynamicShortDesc);
    Bind(d.module, "KaldraSetProtocolFactory", d.SetProtocolFactory);
}

}  // namespace testdrv
