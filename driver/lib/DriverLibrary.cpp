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

DriverLibrary::DriverLibrary() : configurator_(CreateDriverFactory()) {}

DriverLibrary::~DriverLibrary() {
    settingsPath_.clear();
    runningHelpers_.reset();
    settings_.reset();
    configurator_.reset();
}

void DriverLibrary::RecreateConfigurator() {
    if (runningHelpers_) return;
    configurator_.reset(CreateDriverFactory());
}

void DriverLibrary::ClearSettings() {
    if (!runningHelpers_) settings_.reset();
}

int DriverLibrary::Init(const std::string& settingsPath, DriverVariableInfoCallback variableInfo) {
    std::lock_guard<std::mutex> life(lifeLock_);
    initialising_ = true;
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{initialising_};
    settingsPath_ = settingsPath;
    variableInfoCallback_ = variableInfo;
    longOperation_ = false;
    // Running helpers of an earlier Init point into the model that is about
    // to be replaced: they are stopped and freed first.
    if (runningHelpers_) {
        runningHelpers_->StopAll();
        runningHelpers_.reset();
    }
    settings_ = std::make_unique<DriverSettings>();
    try {
        if (!LoadDriverSettings(*settings_, settingsPath_, *configurator_)) {
            settings_.reset();
            return 0;
        }
        LeaveIfStopRequested();
    } catch (const StartStoppedException&) {
        // The stop asked for this start; it is taken, so that the next run
        // starts normally.
        settings_.reset();
        ClearStopRequest();
        HostLog::Instance().Write("Driver start stopped: settings of \"" + settingsPath_ + "\" not loaded");
        return 0;
    }
    runningHelpers_ = std::make_unique<RunningHelperList>(*configurator_, *settings_);
    return 1;
}

void DriverLibrary::SetLongOperation(bool on) {
    longOperation_ = on;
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
    if (runningHelpers_) runningHelpers_->StartAll();
    started_ = true;
}

int DriverLibrary::GetRunStatus() {
    if (!runningHelpers_) return 1;
    return runningHelpers_->HasCommunicationError() ? 1 : 0;
}

void DriverLibrary::ShutDown() {
    // A start still running on another thread is asked to leave first.
    RequestStop();
    std::lock_guard<std::mutex> life(lifeLock_);
    // The host's stop notice ends with the run: a project run again in this
    // process must not find its changes still ignored.
    longOperation_ = false;
    ClearStopRequest();
    if (!runningHelpers_) return;
    runningHelpers_->StopAll();
    runningHelpers_.reset();
    DriverLog::Instance().Close();
    dynamicMode_ = false;
    started_ = false;
}

int DriverLibrary::SetCallbacks(DWORD cookie, DriverGetValueCallback getValue, DriverSetValueCallback setValue,
                                DriverSetInUseCallback setInUse) {
    hostCookie_ = cookie;
    getValueCallback_ = getValue;
    setValueCallback_ = setValue;
    setInUseCallback_ = setInUse;
    return 1;
}

void DriverLibrary::VariableInUse(const std::string& name, bool inUse) {
    if (!runningHelpers_) return;
    DriverLog& log = DriverLog::Instance();
    if (log.WritesPerformance())
        log.Write("perf_in_use;" + log.FormatTimeStamp() + ";" + name + ";" + (inUse ? "1" : "0") + "\n");
    runningHelpers_->SetVariableInUse(name, inUse);
}

int DriverLibrary::VariableChanged(const std::string& name) {
    if (!runningHelpers_) return 0;
    if (longOperation_) return 1;
    DriverLog& log = DriverLog::Instance();
    if (log.WritesPerformance()) log.Write("perf_var_changed;" + log.FormatTimeStamp() + ";" + name + "\n");
    VariableInUse(name, true);
    runningHelpers_->VariableChanged(name);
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
    if (!settings_ || path.empty()) return 0;
    if (dynamicMode_) return LaterDynamicVariable(path, true);
    dynamicMode_ = true;
    if (started_ && runningHelpers_) {
        // Running station threads read the model without a lock, so it must
        // not grow under them: every entry goes to its station's queue and
        // the station thread adds it itself.
        DynamicVariableList list = ReadDynamicVariableFile(path);
        for (const auto& [name, text] : list) {
            if (IsSystemVariableTag(name)) runningHelpers_->SetVariableInUse(name, true);
            if (!QueueDynamicEntry(name, text, false))
                LogToHost("Dynamic variable " + name + " not added: its station is not running");
        }
        return 1;
    }
    LoadDynamicSettings(*settings_, path, *configurator_);
    for (auto& [stationName, station] : settings_->Stations)
        for (auto& [tagName, tag] : station->Tags)
            if (IsSystemVariableTag(tagName) && runningHelpers_) runningHelpers_->SetVariableInUse(tagName, true);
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
    StationSettings* station = settings_->FindStation(r.settings.Station);
    StationRuntime* runtime = station ? station->Runtime.load() : nullptr;
    if (!runtime) return false;
    runtime->QueueDynamicTask(r);
    if (runtime->connectionFlag) runtime->wakeEvent.Set();
    return true;
}

bool DriverLibrary::GetVariableInfoFromHost(std::string& name, uint32_t* type, uint32_t* size) {
    DriverVariableInfoCallback callback = variableInfoCallback_;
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
    INT ok = callback(hostCookie_, buffer, &t, &s, &address);
    buffer[DRIVER_VARINFO_NAME_CAPACITY] = 0;
    name = plat::ToLatin1LowByte(std::u16string_view(buffer));
    *type = uint32_t(t);
    *size = s;
    return ok != 0;
}

bool DriverLibrary::GetVariableValueFromHost(const std::string& name, VARIANT* value) {
    DriverGetValueCallback callback = getValueCallback_;
    if (!callback) return false;
    std::u16string w = plat::FromLatin1(name);
    return callback(hostCookie_, w.c_str(), value) != 0;
}

void DriverLibrary::SetVariableValueOnHost(const std::string& name, const VARIANT* value, WORD quality) {
    DriverSetValueCallback callback = setValueCallback_;
    if (!callback) return;
    std::u16string w = plat::FromLatin1(name);
    CTimeStamp now;
    now.SetToNow();
    callback(hostCookie_, w.c_str(), value, &quality, &now.date);
}

bool DriverLibrary::SetVariableQualityOnHost(const std::string& name, WORD quality) {
    DriverSetValueCallback callback = setValueCallback_;
    if (!callback) return false;
    std::u16string w = plat::FromLatin1(name);
    return callback(hostCookie_, w.c_str(), nullptr, &quality, nullptr) != 0;
}

bool DriverLibrary::SetVariableInUseOnHost(const std::string& name, int inUse) {
    DriverSetInUseCallback callback = setInUseCallback_;
    if (!callback) return false;
    std::u16string w = plat::FromLatin1(name);
    return callback(hostCookie_, w.c_str(), inUse) != 0;
}

void DriverLibrary::LogToHost(const std::string& text) {
    DriverLogMessageCallback callback = logCallback_;
    if (!callback) return;
    std::u16string w = plat::FromLatin1(text);
    callback(hostCookie_, w.c_str(), 1, 1);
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
