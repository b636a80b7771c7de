// In-use notices collected per station and applied in batches after the
// offset time, and the fixed set of the host's system-variable names.
#include "platform/platform.h"

#include "driver/lib/InUseManager.h"
#include "driver/lib/DriverLog.h"

#include <unordered_set>

namespace shmi_driver_lib {

InUseManager::InUseManager(ISystem& clock, IEvent& wakeEvent, const SettingsMap& settings)
    : clock_(clock), wakeEvent_(wakeEvent), lock_(clock.CreateCriticalSection()),
      offsetTime_(GetInt64Setting(settings, "GeneralSettings.InUseOffsetTime", 50)) {}

void InUseManager::SetInUse(const std::string& name, bool inUse) {
    CriticalSectionLock guard(*lock_);
    DriverLog& log = DriverLog::Instance();
    if (inUse) {
        if (!inUseNames_.count(name) && log.WritesAnywhere())
            log.Write("[In Use manager " + log.FormatTimeStamp() + "] " + name + " in use\n");
        inUseNames_.insert(name);
    } else {
        if (log.WritesAnywhere()) log.Write("[In Use manager " + log.FormatTimeStamp() + "] " + name + " not in use\n");
        inUseNames_.erase(name);
    }
    bool wasEmpty = pending_.empty();
    auto [it, fresh] = pending_.try_emplace(name, 0);
    if (fresh) deadline_ = clock_.GetTime() + offsetTime_;
    it->second = inUse ? 1 : 0;
    if (wasEmpty) wakeEvent_.Set();
}

void InUseManager::RefreshAll() {
    CriticalSectionLock guard(*lock_);
    pending_.clear();
    for (const std::string& name : inUseNames_) pending_[name] = 1;
    deadline_ = clock_.GetTime();
    wakeEvent_.Set();
}

void InUseManager::TakePending(std::map<std::string, uint8_t>& out) {
    CriticalSectionLock guard(*lock_);
    out.swap(pending_);
    applyNow_ = false;
}

bool InUseManager::IsDue() {
    CriticalSectionLock guard(*lock_);
    return !pending_.empty() && (applyNow_ || clock_.GetTime() > deadline_);
}

bool InUseManager::HasPending() {
    CriticalSectionLock guard(*lock_);
    return !pending_.empty();
}

void InUseManager::ApplyNow() {
    CriticalSectionLock guard(*lock_);
    applyNow_ = true;
}

bool InUseManager::TimeToDeadline(uint64_t now, uint64_t& ms) {
    CriticalSectionLock guard(*lock_);
    if (pending_.empty()) return false;
    // IsDue asks for the time to be after the deadline: wake one past it.
    ms = applyNow_ ? 0 : (deadline_ >= now ? deadline_ - now + 1 : 0);
    return true;
}

bool InUseManager::IsInUse(const std::string& name) {
    CriticalSectionLock guard(*lock_);
    return inUseNames_.count(name) != 0;
}

namespace {

const std::unordered_set<std::string>& SystemVariableSuffixes() {
    static const std::unordered_set<std::string> names = {
        ":SimSinDouble",
        ":SimSinInt",
        ":SimCosDouble",
        ":SimCosInt",
        ":SimRampDouble",
        ":SimRampInt",
        ":SimRandDouble",
        ":SimRandInt",
        ":SimRandString",
        ":StrobeLocalTime",
        ":ToggleBits",
        ":ActTimeSec",
        ":ActTimeMin",
        ":ActTimeHour",
        ":ActTimeDay",
        ":ActTimeMonth",
        ":ActTimeYear",
        ":ActTimeString",
        ":ActDateString",
        ":StrobeExitApp",
        ":StrobeYearLocalTime",
        ":StrobeMonthLocalTime",
        ":StrobeDayLocalTime",
        ":StrobeHourLocalTime",
        ":StrobeMinuteLocalTime",
        ":StrobeSecondLocalTime",
        ":CommDriverStatus",
        ":ControlKeyDown",
        ":AltKeyDown",
        ":ShiftKeyDown",
        ":LastKeyPressed",
        ":ActiveScreen",
        ":NumberNotAckAlarms",
        ":AlarmsActive",
        ":NumActiveAlarms",
        ":NumActiveAlarmsON",
        ":NumActiveAlarmsOFF",
        ":NumActiveSubscribedAlarms",
        ":AlarmSoundState",
        ":MouseMove",
        ":OutputAckAlarms",
        ":OutputResetAlarms",
        ":IMDBLocalMemoryUsed",
        ":IMDBSharedMemoryUsed",
        ":IMDBLocalMemoryReserved",
        ":IMDBSharedMemoryReserved",
        ":InputAckAlarms",
        ":InputResetAlarms",
        ":ActiveUserName",
        ":ActivePassLevel",
        ":ActiveMaskLevel",
        ":NumActiveUsers",
        ":LastAlarmText",
        ":DispatchingQueueCount",
        ":StrobeLoadScreen",
        ":ScreenToLoad",
        ":HostType",
        ":HostIP",
        ":PlatformVerMajor",
        ":PlatformVerMinor",
        ":PlatformVerBuild",
        ":PlatformType",
        ":StartupTime",
        ":CPUNameString",
        ":CPUVendorIdentifier",
        ":CPUIdentifier",
        ":CPUSpeed",
        ":CPUProcessorType",
        ":WinMajor",
        ":WinMinor",
        ":BuildNumber",
        ":ServicePack",
        ":OSType",
        ":TimeZoneBias",
        ":IntColumnSep",
        ":IntTimeSep",
        ":IntDateSep",
        ":ShortDateFmt",
        ":TimeFmt",
        ":WorkingDir",
        ":LoginUserName",
        ":IsUserAdmin",
        ":NumExpressions",
        ":NumHTTPClient",
        ":NumHTTPOutgoingMessages",
        ":NumLoadedAcceleratorRes",
        ":NumLoadedMenuRes",
        ":NumLoadedScreenRes",
        ":NumLoadedScriptRes",
        ":NumLocalClient",
        ":NumLocalOutgoingMessages",
        ":NumTCPClient",
        ":NumTCPOutgoingMessages",
        ":NumUDPClient",
        ":NumUDPOutgoingMessages",
        ":NumWebClientConnected",
        ":OPCServerNumClients",
        ":PendingDLREntries",
        ":PendingLogEntries",
        ":PendingTraceEntries",
        ":MemoryLoad",
        ":MemoryTotalPhys",
        ":MemoryAvailPhys",
        ":MemoryTotalPageFile",
        ":MemoryAvailPageFile",
        ":MemoryTotalVirtual",
        ":MemoryAvailVirtual",
        ":FreeSpaceAlarmPath",
        ":FreeSpaceResourcePath",
        ":FreeSpaceImagePath",
        ":FreeSpaceLogPath",
        ":FreeSpaceDLRPath",
        ":FreeSpaceNetworkUserPath",
        ":FreeSpaceDataUserPath",
        ":ILLogicCycleTime",
        ":PeekInUseByte",
        ":ProjectRunning",
        ":TotalInUseByte",
        ":NumInUseVar",
        ":NumDynVar",
        ":SRActiveShortcut",
        ":SRLastUnderstood",
        ":SRListening",
        ":SRIsActive",
        ":StrobeEmptyDispatcher",
    };
    return names;
}

}  // namespace

bool IsSystemVariableTag(const std::string& name) {
    size_t colon = name.find(':');
    if (colon == std::string::npos) return false;
    return SystemVariableSuffixes().count(name.substr(colon)) != 0;
}

}  // namespace shmi_driver_lib
