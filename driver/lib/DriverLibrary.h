// DriverLibrary: the one facade through which the driver application drives
// the library (initialisation, start, status, in-use notices, changed and
// dynamic variables, shutdown), keeper of the host's cookie and callbacks;
// and CTimeStamp, the time stamp handed to the host with every value.
#pragma once

#include "runtime/drivers/DriverInterface.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace shmi_driver_lib {

class IShmiLibConfigurator;
class RunningHelperList;
struct DriverSettings;

struct CTimeStamp {
    DATE date = 0;  // local time
    int32_t status = 0;
    // The present local time including milliseconds.
    void SetToNow();
};

class DriverLibrary {
public:
    // The process-wide facade, built on first use.
    static DriverLibrary& Instance();

    DriverLibrary();
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    int Init(const std::string& settingsPath, DriverVariableInfoCallback variableInfo);
    void LogDriverVersion(const std::string& applicationName);
    void Start();
    int GetRunStatus();
    void ShutDown();
    bool IsStarted() const { return m_started; }
    // The host's stop notice: with true, a start still running is left at
    // its next step (any thread may call it).
    void SetLongOperation(bool on);
    // True while Init runs.
    bool Initialising() const { return m_initialising; }
    void SetLogCallback(DriverLogMessageCallback callback) { m_logCallback = callback; }
    int SetCallbacks(DWORD cookie, DriverGetValueCallback getValue, DriverSetValueCallback setValue,
                     DriverSetInUseCallback setInUse);
    void VariableInUse(const std::string& name, bool inUse);
    int VariableChanged(const std::string& name);
    int DynamicVariable(const std::string& path);

    // Host callbacks for the rest of the library. Names are widened one
    // byte to one code unit.
    bool GetVariableInfoFromHost(std::string& name, uint32_t* type, uint32_t* size);
    bool GetVariableValueFromHost(const std::string& name, VARIANT* value);
    void SetVariableValueOnHost(const std::string& name, const VARIANT* value, WORD quality);
    bool SetVariableQualityOnHost(const std::string& name, WORD quality);
    bool SetVariableInUseOnHost(const std::string& name, int inUse);
    void LogToHost(const std::string& text);

    // Replaces the protocol configurator by a new one of CreateDriverFactory
    // (after the protocol seam changed); only while nothing is initialised.
    void RecreateConfigurator();
    // Frees the settings model; only while no running helpers exist.
    void ClearSettings();

    DriverSettings* Settings() { return m_settings.get(); }
    RunningHelperList* RunningHelpers() { return m_runningHelpers.get(); }
    IShmiLibConfigurator& Configurator() { return *m_configurator; }
    bool DynamicMode() const { return m_dynamicMode; }
    const std::string& SettingsPath() const { return m_settingsPath; }

private:
    int LoadDynamicVariables(const std::string& path);
    int LaterDynamicVariable(const std::string& path, bool request);
    // Hands one dynamic variable to its running station; false when the
    // station is unknown or not running.
    bool QueueDynamicEntry(const std::string& name, const std::string& settingsText, bool request);

    std::unique_ptr<DriverSettings> m_settings;
    std::unique_ptr<RunningHelperList> m_runningHelpers;
    std::unique_ptr<IShmiLibConfigurator> m_configurator;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_dynamicMode{false};
    std::atomic<bool> m_longOperation{false};
    std::atomic<bool> m_initialising{false};
    // Init and ShutDown one at a time: a ShutDown from another thread waits
    // for a start it has asked to stop.
    std::mutex m_lifeLock;
    std::atomic<DWORD> m_hostCookie{0};
    std::string m_settingsPath;
    std::atomic<DriverVariableInfoCallback> m_variableInfoCallback{nullptr};
    std::atomic<DriverGetValueCallback> m_getValueCallback{nullptr};
    std::atomic<DriverSetValueCallback> m_setValueCallback{nullptr};
    std::atomic<DriverSetInUseCallback> m_setInUseCallback{nullptr};
    std::atomic<DriverLogMessageCallback> m_logCallback{nullptr};
};

// The version text "<FileDescription> ver. <FileVersion with dots>" of the
// module of that name; empty when it carries no version information.
std::string VersionTextOfFile(const std::string& name);

// Version information a module registers for itself (the platform has no
// version resources): the file's description, product name and four-part
// file version.
struct ModuleVersionInfo {
    std::string moduleName;  // file name without folder and extension
    std::string fileDescription;
    std::string productName;
    uint16_t version[4] = {0, 0, 0, 0};
};
void RegisterModuleVersion(const ModuleVersionInfo& info);
bool FindModuleVersion(const std::string& name, ModuleVersionInfo& out);

}  // namespace shmi_driver_lib
