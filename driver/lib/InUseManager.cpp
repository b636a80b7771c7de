// In-use notices collected per station and applied in batches after the
// offset time, and the fixed set of the host's system-variable names.
#include "platform/platform.h"

#include "driver/lib/InUseManager.h"
#include "driver/lib/DriverLog.h"

#include <unordered_set>

namespace shmi_driver_lib {

// Gathers in-use notices into one batch per station, so that a burst of them is applied together.
// SetInUse records the lasting state in one set and the change in a pending map, and signals the
// wake event when the map stops being empty. The consumer then asks TimeToDeadline how long to
// wait, checks IsDue and collects the batch with TakePending. All this state is guarded by one
// critical section created by the clock object. The separate name test at the end uses none of it.
InUseManager::InUseManager(ISystem& clock, IEvent& wakeEvent, const SettingsMap& settings)
    : m_clock(clock), m_wakeEvent(wakeEvent), m_lock(clock.CreateCriticalSection()),
      m_offsetTime(GetInt64Setting(settings, "GeneralSettings.InUseOffsetTime", 50)) {}

void InUseManager::SetInUse(const std::string& name, bool inUse) {
    CriticalSectionLock guard(*m_lock);
    DriverLog& log = DriverLog::Instance();
    if (inUse) {
        // A repeated "in use" for a known name is not logged again, though it still enters the
        // pending batch below.
        if (!m_inUseNames.count(name) && log.WritesAnywhere())
            log.Write("[In Use manager " + log.FormatTimeStamp() + "] " + name + " in use\n");
        m_inUseNames.insert(name);
    } else {
        if (log.WritesAnywhere()) log.Write("[In Use manager " + log.FormatTimeStamp() + "] " + name + " not in use\n");
        m_inUseNames.erase(name);
    }
    bool wasEmpty = m_pending.empty();
    auto [it, fresh] = m_pending.try_emplace(name, 0);
    // Only a name new to the batch moves the deadline. With an offset of 50, A at 1000 gives 1050
    // and B at 1030 gives 1080; A again at 1040 leaves it at 1080.
    if (fresh) m_deadline = m_clock.GetTime() + m_offsetTime;
    // The last notice wins: a name declared in use and released within one batch is handed over
    // once, as 0.
    it->second = inUse ? 1 : 0;
    // One signal per batch is enough, because a later notice can only push the deadline back and
    // the consumer finds that out when it asks again.
    if (wasEmpty) m_wakeEvent.Set();
}

// Rebuilds the batch from the lasting state, so every name in use is applied again. Pending
// releases are dropped with the old batch, their names having already left m_inUseNames. The
// deadline is the present time, so the batch falls due at the next tick instead of after the
// offset.
void InUseManager::RefreshAll() {
    CriticalSectionLock guard(*m_lock);
    m_pending.clear();
    for (const std::string& name : m_inUseNames) m_pending[name] = 1;
    m_deadline = m_clock.GetTime();
    m_wakeEvent.Set();
}

// The swap keeps the lock short and lets the caller apply the batch without it. The map passed in
// must be empty, since whatever it holds becomes the new pending batch.
void InUseManager::TakePending(std::map<std::string, uint8_t>& out) {
    CriticalSectionLock guard(*m_lock);
    out.swap(m_pending);
    m_applyNow = false;
}

bool InUseManager::IsDue() {
    CriticalSectionLock guard(*m_lock);
    return !m_pending.empty() && (m_applyNow || m_clock.GetTime() > m_deadline);
}

bool InUseManager::HasPending() {
    CriticalSectionLock guard(*m_lock);
    return !m_pending.empty();
}

// The flag holds until the next TakePending; set while nothing is pending, it makes the next
// notice due at once. It does not signal the wake event.
void InUseManager::ApplyNow() {
    CriticalSectionLock guard(*m_lock);
    m_applyNow = true;
}

// The time passed in must come from the same clock as the deadline.
bool InUseManager::TimeToDeadline(uint64_t now, uint64_t& ms) {
    CriticalSectionLock guard(*m_lock);
    if (m_pending.empty()) return false;
    // IsDue asks for the time to be after the deadline: wake one past it.
    ms = m_applyNow ? 0 : (m_deadline >= now ? m_deadline - now + 1 : 0);
    return true;
}

// Answers from the lasting state, so a name counts as in use from the moment of SetInUse, before
// its batch is applied.
bool InUseManager::IsInUse(const std::string& name) {
    CriticalSectionLock guard(*m_lock);
    return m_inUseNames.count(name) != 0;
}

namespace {

// Entries keep their leading colon because the lookup passes the text from the colon on. Matching
// is exact, including case.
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
    // The first colon decides: "X:HostIP" is looked up as ":HostIP" and found, "X:Y:HostIP" as
    // ":Y:HostIP" and not found.
    size_t colon = name.find(':');
    if (colon == std::string::npos) return false;
    return SystemVariableSuffixes().count(name.substr(colon)) != 0;
}

}  // namespace shmi_driver_lib
