// CTarkonDriverApp: the application class of a communication driver built
// on the driver framework: the module's identity (driver name, version
// text), the host's callbacks, and the driver operations that the exported
// entry points call. So far the framework's own model (jobs, stations,
// threads, automation) is absent: those operations answer as a driver
// without them.
#pragma once

#include "runtime/drivers/DriverInterface.h"

#include <string>

class CJob;

class CTarkonDriverApp {
public:
    CTarkonDriverApp();
    virtual ~CTarkonDriverApp();

    // Module start and end. The module's file name fixes the driver name.
    virtual BOOL InitInstance(const std::u16string& modulePath);
    virtual int ExitInstance();

    // Driver operations, in the order of the interface table.
    virtual INT SetLogMessageCallback(DriverLogMessageCallback callback);
    virtual INT RW();
    virtual INT Init(LPBYTE inputArea, LPBYTE outputArea, DWORD inputSize, DWORD outputSize, INT_PTR reserved1,
                     INT_PTR reserved2, LPCWSTR settingsFolder, INT_PTR reserved3,
                     DriverVariableInfoCallback variableInfo);
    virtual INT Startup();
    virtual INT LongOperation(INT flag);
    virtual INT ShutDown();
    virtual INT IsStarted();
    virtual INT VariableInUse(LPCWSTR name, INT inUse);
    virtual INT RemoveDynSettings(LPCWSTR text);
    virtual INT DynamicVariable(LPCWSTR path);
    virtual INT ProbeDynamicVar(LPCWSTR text, BYTE* type);
    virtual INT ChangeUpdateRate(INT first, INT second);
    virtual INT DeviceRead(INT unused);
    virtual INT VariableChanged(LPCWSTR name);
    virtual INT SetNewCallbacks(DWORD cookie, DriverGetValueCallback getValue, DriverSetValueCallback setValue,
                                DriverSetInUseCallback setInUse);
    virtual INT SetDriver(INT_PTR w1, INT_PTR w2, INT_PTR w3, INT_PTR w4, INT_PTR w5);
    virtual INT SetVariableDriver(INT_PTR w1, INT_PTR w2, INT_PTR w3, INT_PTR w4, INT_PTR w5, INT_PTR w6);
    virtual INT CrossRefList(LPCSTR folder, LPCSTR outputPath);
    virtual void* GetDispInterface(INT addRef);
    virtual INT AddDriverDiagVar(LPCWSTR text);
    // "ProductName" into the buffer; major * 65536 + minor of the version.
    virtual INT GetDriverVersion(LPWSTR buffer, INT capacity);
    // A scratch job of the protocol; none until the protocol's jobs exist.
    virtual CJob* CreateJob();
    // 0 when the text is the driver's key text exactly, 1 otherwise.
    virtual INT CheckDriverKey(const std::u16string& text) = 0;

    // The settings folder, the driver name and the extension.
    std::u16string BuildPath(const std::u16string& folder, const std::u16string& extension) const;
    const std::u16string& GetDriverName() const { return driverName_; }
    const std::u16string& ModulePath() const { return modulePath_; }
    // The version as (major << 16 | minor) << 8 ... in the order of the
    // four parts: bytes 1st, 3rd, 2nd, 4th from the highest.
    DWORD GetVersionNumber() const;
    bool IsShuttingDown() const { return shuttingDown_; }

    // Host callbacks kept for the framework's jobs and stations.
    DriverGetValueCallback getValueCallback = nullptr;
    DriverSetValueCallback setValueCallback = nullptr;
    DriverSetInUseCallback setInUseCallback = nullptr;
    DriverVariableInfoCallback variableInfoCallback = nullptr;
    DriverLogMessageCallback logCallback = nullptr;
    DWORD hostCookie = 0;

protected:
    bool shuttingDown_ = false;
    std::u16string modulePath_;
    std::u16string driverName_;
};

// The one application object of the module, or null.
CTarkonDriverApp* GetDriverApp();
void SetDriverApp(CTarkonDriverApp* app);
