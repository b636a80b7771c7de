// The driver library facade: initialisation from the settings file, start
// and stop of the station threads, the RW status, in-use and changed
// variables with their performance records, dynamic variables, and the
// host callbacks as the rest of the library calls them.
#include "platform/platform.h"

#include "driver/lib/DriverLibrary.h"
#include "driver/lib/DriverLog.h"
#include "driver/lib/InUseManager.h"
#include "driver/lib/LoadSettings.h"
#include "driver/lib/PlugIn.h"
#include "driver/lib/RunningHelper.h"
#include "driver/lib/SettingsFile.h"
#include "driver/lib/SettingsModel.h"
#include "driver/lib/StationRuntime.h"
#include "driver/lib/StopRequest.h"

#include <mutex>
#include <vector>

namespace shmi_driver_lib {
namespace {

struct VersionRegistry {
    std::mutex lock;
    std::vector<ModuleVersionInfo> modules;
};

VersionRegistry& Versions() {
    static VersionRegistry r;
    return r;
}

}  // namespace

void CTimeStamp::SetToNow() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    WORD ms = st.wMilliseconds;
    st.wMilliseconds = 0;
    DOUBLE d = 0;
    SystemTimeToVariantTime(&st, &d);
    date = d + ms / 86400000.0;
    status = 0;
}

DriverLibrary& DriverLibrary::Instance() {
    static DriverLibrary facade;
    return facade;
}

DriverLibrary::DriverLibrary() : m_configurator(CreateDriverFactory()) {}

DriverLibrary::~DriverLibrary() {
    m_settingsPath.clear();
    m_runningHelpers.reset();
    m_settings.reset();
    m_configurator.reset();
}

void DriverLibrary::RecreateConfigurator() {
    if (m_runningHelpers) return;
    m_configurator.reset(CreateDriverFactory());
}

void DriverLibrary::ClearSettings() {
    if (!m_runningHelpers) m_settings.reset();
}

int DriverLibrary::Init(const std::string& settingsPath, DriverVariableInfoCallback variableInfo) {
    std::lock_guard<std::mutex> life(m_lifeLock);
    m_initialising = true;
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{m_initialising};
    m_settingsPath = settingsPath;
    m_variableInfoCallback = variableInfo;
    m_longOperation = false;
    // Running helpers of an earlier Init point into the model that is about
    // to be replaced: they are stopped and freed first.
    if (m_runningHelpers) {
        m_runningHelpers->StopAll();
        m_runningHelpers.reset();
    }
    m_settings = std::make_unique<DriverSettings>();
    try {
        if (!LoadDriverSettings(*m_settings, m_settingsPath, *m_configurator)) {
            m_settings.reset();
            return 0;
        }
        LeaveIfStopRequested();
    } catch (const StartStoppedException&) {
        // The stop asked for this start; it is taken, so that the next run
        // starts normally.
        m_settings.reset();
        ClearStopRequest();
        HostLog::Instance().Write("Driver start stopped: settings of \"" + m_settingsPath + "\" not loaded");
        return 0;
    }
    m_runningHelpers = std::make_unique<RunningHelperList>(*m_configurator, *m_settings);
    return 1;
}

void DriverLibrary::SetLongOperation(bool on) {
    m_longOperation = on;
    if (on)
        RequestStop();
    else
        ClearStopRequest();
}

void DriverLibrary::LogDriverVersion(const std::string& applicationName) {
    DriverLog& log = DriverLog::Instance();
    bool remembered = log.DebugWindow();
    log.SetDebugWindow(true);
    if (log.WritesAnywhere()) log.Write(VersionTextOfFile(applicationName) + "\n");
    log.SetDebugWindow(remembered);
}

void DriverLibrary::Start() {
    if (m_runningHelpers) m_runningHelpers->StartAll();
    m_started = true;
}

int DriverLibrary::GetRunStatus() {
    if (!m_runningHelpers) return 1;
    return m_runningHelpers->HasCommunicationError() ? 1 : 0;
}

void DriverLibrary::ShutDown() {
    // A start still running on another thread is asked to leave first.
    RequestStop();
    std::lock_guard<std::mutex> life(m_lifeLock);
    // The host's stop notice ends with the run: a project run again in this
    // process must not find its changes still ignored.
    m_longOperation = false;
    ClearStopRequest();
    if (!m_runningHelpers) return;
    m_runningHelpers->StopAll();
    m_runningHelpers.reset();
    DriverLog::Instance().Close();
    m_dynamicMode = false;
    m_started = false;
}

int DriverLibrary::SetCallbacks(DWORD cookie, DriverGetValueCallback getValue, DriverSetValueCallback setValue,
                                DriverSetInUseCallback setInUse) {
    m_hostCookie = cookie;
    m_getValueCallback = getValue;
    m_setValueCallback = setValue;
    m_setInUseCallback = setInUse;
    return 1;
}

void DriverLibrary::VariableInUse(const std::string& name, bool inUse) {
    if (!m_runningHelpers) return;
    DriverLog& log = DriverLog::Instance();
    if (log.WritesPerformance())
        log.Write("perf_in_use;" + log.FormatTimeStamp() + ";" + name + ";" + (inUse ? "1" : "0") + "\n");
    m_runningHelpers->SetVariableInUse(name, inUse);
}

int DriverLibrary::VariableChanged(const std::string& name) {
    if (!m_runningHelpers) return 0;
    if (m_longOperation) return 1;
    DriverLog& log = DriverLog::Instance();
    if (log.WritesPerformance()) log.Write("perf_var_changed;" + log.FormatTimeStamp() + ";" + name + "\n");
    VariableInUse(name, true);
    m_runningHelpers->VariableChanged(name);
    return 1;
}

int DriverLibrary::DynamicVariable(const std::string& path) {
    try {
        return LoadDynamicVariables(path);
    } catch (const StartStoppedException&) {
        LogToHost("Dynamic variables of \"" + path + "\" not loaded: the driver is stopping");
        return 0;
    }
}

int DriverLibrary::LoadDynamicVariables(const std::string& path) {
    if (!m_settings || path.empty()) return 0;
    if (m_dynamicMode) return LaterDynamicVariable(path, true);
    m_dynamicMode = true;
    if (m_started && m_runningHelpers) {
        // Running station threads read the model without a lock, so it must
        // not grow under them: every entry goes to its station's queue and
        // the station thread adds it itself.
        DynamicVariableList list = ReadDynamicVariableFile(path);
        for (const auto& [name, text] : list) {
            if (IsSystemVariableTag(name)) m_runningHelpers->SetVariableInUse(name, true);
            if (!QueueDynamicEntry(name, text, false))
                LogToHost("Dynamic variable " + name + " not added: its station is not running");
        }
        return 1;
    }
    LoadDynamicSettings(*m_settings, path, *m_configurator);
    for (auto& [stationName, station] : m_settings->Stations)
        for (auto& [tagName, tag] : station->Tags)
            if (IsSystemVariableTag(tagName) && m_runningHelpers) m_runningHelpers->SetVariableInUse(tagName, true);
    return 1;
}

int DriverLibrary::LaterDynamicVariable(const std::string& path, bool request) {
    DynamicVariableList list = ReadDynamicVariableFile(path);
    if (list.empty()) return 0;
    return QueueDynamicEntry(list.front().first, list.front().second, request) ? 1 : 0;
}

bool DriverLibrary::QueueDynamicEntry(const std::string& name, const std::string& text, bool request) {
    DynamicTaskRequest r;
    r.alreadyDynamic = request;
    r.tagName = name;
    r.description = ParseDynamicTaskSettings(text, r.settings);
    StationSettings* station = m_settings->FindStation(r.settings.Station);
    StationRuntime* runtime = station ? station->Runtime.load() : nullptr;
    if (!runtime) return false;
    runtime->QueueDynamicTask(r);
    if (runtime->connectionFlag) runtime->wakeEvent.Set();
    return true;
}

bool DriverLibrary::GetVariableInfoFromHost(std::string& name, uint32_t* type, uint32_t* size) {
    DriverVariableInfoCallback callback = m_variableInfoCallback;
    if (!callback) return false;
    // The buffer holds 250 characters and a terminator of ours, so the host
    // can neither overrun it nor leave it unterminated. A longer name would
    // be cut into another variable's name: refused.
    if (name.size() >= DRIVER_VARINFO_NAME_CAPACITY) return false;
    char16_t buffer[DRIVER_VARINFO_NAME_CAPACITY + 1] = {};
    for (size_t i = 0; i < name.size(); ++i) buffer[i] = char16_t(uint8_t(name[i]));
    LONG t = LONG(*type);
    DWORD s = std::min<DWORD>(*size, DRIVER_VARINFO_NAME_CAPACITY);
    UINT_PTR address = 0;
    INT ok = callback(m_hostCookie, buffer, &t, &s, &address);
    buffer[DRIVER_VARINFO_NAME_CAPACITY] = 0;
    name = plat::ToLatin1LowByte(std::u16string_view(buffer));
    *type = uint32_t(t);
    *size = s;
    return ok != 0;
}

bool DriverLibrary::GetVariableValueFromHost(const std::string& name, VARIANT* value) {
    DriverGetValueCallback callback = m_getValueCallback;
    if (!callback) return false;
    std::u16string w = plat::FromLatin1(name);
    return callback(m_hostCookie, w.c_str(), value) != 0;
}

void DriverLibrary::SetVariableValueOnHost(const std::string& name, const VARIANT* value, WORD quality) {
    DriverSetValueCallback callback = m_setValueCallback;
    if (!callback) return;
    std::u16string w = plat::FromLatin1(name);
    CTimeStamp now;
    now.SetToNow();
    callback(m_hostCookie, w.c_str(), value, &quality, &now.date);
}

bool DriverLibrary::SetVariableQualityOnHost(const std::string& name, WORD quality) {
    DriverSetValueCallback callback = m_setValueCallback;
    if (!callback) return false;
    std::u16string w = plat::FromLatin1(name);
    return callback(m_hostCookie, w.c_str(), nullptr, &quality, nullptr) != 0;
}

bool DriverLibrary::SetVariableInUseOnHost(const std::string& name, int inUse) {
    DriverSetInUseCallback callback = m_setInUseCallback;
    if (!callback) return false;
    std::u16string w = plat::FromLatin1(name);
    return callback(m_hostCookie, w.c_str(), inUse) != 0;
}

void DriverLibrary::LogToHost(const std::string& text) {
    DriverLogMessageCallback callback = m_logCallback;
    if (!callback) return;
    std::u16string w = plat::FromLatin1(text);
    callback(m_hostCookie, w.c_str(), 1, 1);
}

void RegisterModuleVersion(const ModuleVersionInfo& info) {
    VersionRegistry& r = Versions();
    std::lock_guard<std::mutex> guard(r.lock);
    for (ModuleVersionInfo& m : r.modules)
        if (m.moduleName == info.moduleName) {
            m = info;
            return;
        }
    r.modules.push_back(info);
}

bool FindModuleVersion(const std::string& name, ModuleVersionInfo& out) {
    // The name may come with a folder and an extension.
    std::string base = name;
    size_t slash = base.find_last_of("\\/");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base = base.substr(0, dot);
    VersionRegistry& r = Versions();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const ModuleVersionInfo& m : r.modules)
        if (!base.empty() && m.moduleName == base) {
            out = m;
            return true;
        }
    return false;
}

std::string VersionTextOfFile(const std::string& name) {
    if (name.empty()) return std::string();
    ModuleVersionInfo info;
    if (!FindModuleVersion(name, info)) return std::string();
    return info.fileDescription + " ver. " + std::to_string(info.version[0]) + "." + std::to_string(info.version[1]) +
           "." + std::to_string(info.version[2]) + "." + std::to_string(info.version[3]);
}

}  // namespace shmi_driver_lib
