// The station threads: connect, run cycles until the link fails or the
// driver stops, mark the tags bad, wait the reconnect delay and start over;
// the communication state of a station and the list of running helpers.
#include "platform/platform.h"

#include "driver/lib/RunningHelper.h"
#include "driver/lib/Cluster.h"
#include "driver/lib/DriverLibrary.h"
#include "driver/lib/DriverLog.h"
#include "driver/lib/InUseManager.h"
#include "driver/lib/PlugIn.h"
#include "driver/lib/SettingsFile.h"
#include "driver/lib/StationRuntime.h"
#include "driver/lib/Transaction.h"

#include <exception>

namespace shmi_driver_lib {

CommunicationState::CommunicationState(StationRuntime& runtime, ISystem& clock, StationSettings& station,
                                       std::atomic<int32_t>& stateWord)
    : clock(clock), station(station), m_runtime(runtime), m_stateWord(stateWord) {}

void CommunicationState::Update(bool failed) {
    int32_t state = m_stateWord;
    if ((state == RunningHelper::ESTABLISHED && !failed) || (state == RunningHelper::COMM_ERROR && failed)) return;
    m_stateWord = failed ? RunningHelper::COMM_ERROR : RunningHelper::ESTABLISHED;
    std::string name = GetStationName(station.Settings);
    HostLog::Instance().Write(
        std::string(failed ? "Communication error : station " : "Communication established : station ") + name);
    if (station.StateVariable) {
        if (TagValue* v = m_runtime.FindTagValue(station.StateVariable->Name)) {
            uint8_t b = v->Current().empty() ? 0 : v->Current()[0];
            b = failed ? uint8_t(b | 1) : uint8_t(b & ~1);
            v->Fill(b);
            v->Publish();
        }
    }
}

void CommunicationState::Exchanged() {
    exchanged = true;
    if (announcePending) {
        announcePending = false;
        m_runtime.SetAllQuality(DRIVER_QUALITY_GOOD);
    }
    Update(false);
}

RunningHelper::~RunningHelper() {
    m_earlyNames.clear();
    m_runtime.reset();
    m_wakeEvent.reset();
    m_inUse.reset();
    m_thread.reset();
}

void RunningHelper::Init(ISystem& clock, IShmiLibConfigurator& configurator, StationSettings& station) {
    m_stop = false;
    m_clock = &clock;
    m_configurator = &configurator;
    m_station = &station;
    if (!m_lock) m_lock.reset(clock.CreateCriticalSection());
    m_inUse.reset();
    m_wakeEvent.reset(clock.CreateEvent());
    m_thread.reset(clock.CreateThread());
    m_inUse = std::make_unique<InUseManager>(clock, *m_wakeEvent, station.Settings);
    m_reconnectDelay = GetIntSetting(station.Settings, "GeneralSettings.DefRefreshTimeNotInUse", 10000);
}

StationRuntime* RunningHelper::Runtime() {
    CriticalSectionLock guard(*m_lock);
    return m_runtime.get();
}

void RunningHelper::Run() {
    m_stateWord = STARTING;
    {
        auto runtime = std::make_unique<StationRuntime>(*m_clock, *m_inUse, *m_station,
                                                        m_configurator->CreatePlcIo(m_station->Settings), *m_wakeEvent,
                                                        m_stateWord);
        CriticalSectionLock guard(*m_lock);
        m_runtime.swap(runtime);
        // The stop may have come while the runtime was being made.
        if (m_stop) m_runtime->stopRequested = true;
        m_station->Runtime = m_runtime.get();
    }
    m_inUse->RefreshAll();
    ReplayEarlyChanges();
    while (!m_stop) {
        RunOnce();
        if (m_stop) return;
        WaitBeforeReconnect();
    }
}

void RunningHelper::ReplayEarlyChanges() {
    std::set<std::string> names;
    {
        CriticalSectionLock guard(*m_lock);
        names.swap(m_earlyNames);
    }
    // As for a change on a running station: the in-use changes the host made
    // with these names are applied before the writes, or the writes would
    // find no transaction yet.
    if (!names.empty()) m_inUse->ApplyNow();
    for (const std::string& name : names) m_runtime->VariableChanged(name);
}

void RunningHelper::RunOnce() {
    StationRuntime& rt = *m_runtime;
    try {
        rt.RunConnection();
    } catch (const TransactionFailedException&) {
        rt.SetAllBad();
    } catch (...) {
        // Anything else a transaction or a rebuild lets out must not end the
        // station thread: report it, treat the link as failed and go on.
        std::string what = "unknown error";
        try {
            throw;
        } catch (const std::exception& e) {
            what = e.what();
        } catch (const ClusterBuildException& e) {
            what = e.Message();
        } catch (const LoadSettingsFailedException& e) {
            what = e.Message();
        } catch (...) {}
        HostLog::Instance().Write("Unexpected error in station " + GetStationName(m_station->Settings) + " : " + what);
        rt.communication->Update(true);
        rt.SetAllBad();
    }
    if (rt.connectionFlag) rt.communication->unproven = !rt.communication->exchanged;
    rt.communication->announcePending = false;
    rt.connectionFlag = false;
    if (rt.plcIo) rt.plcIo->Disconnect();
}

void RunningHelper::WaitBeforeReconnect() {
    m_wakeEvent->Reset();
    if (!m_stop) m_wakeEvent->Wait(m_reconnectDelay);
}

void RunningHelper::Stop() {
    CriticalSectionLock guard(*m_lock);
    m_stop = true;
    if (m_runtime) m_runtime->stopRequested = true;
    if (m_wakeEvent) m_wakeEvent->Set();
}

void RunningHelper::VariableChanged(const std::string& name) {
    CriticalSectionLock guard(*m_lock);
    if (m_runtime) {
        if (m_inUse->HasPending()) m_inUse->ApplyNow();
        m_runtime->VariableChanged(name);
    } else {
        m_earlyNames.insert(name);
    }
}

RunningHelperList::RunningHelperList(IShmiLibConfigurator& configurator, DriverSettings& settings)
    : m_clock(configurator.GetSystem()) {
    for (auto& [name, station] : settings.Stations) {
        auto helper = std::make_unique<RunningHelper>();
        helper->Init(*m_clock, configurator, *station);
        m_helpers.push_back(std::move(helper));
        ++m_count;
    }
}

RunningHelperList::~RunningHelperList() {
    // Threads are stopped first; a list that was not stopped is stopped here
    // so that no station thread outlives its helper.
    StopAll();
    m_helpers.clear();
    m_clock.reset();
}

void RunningHelperList::StartAll() {
    for (auto& h : m_helpers) h->Thread().Start(h.get());
}

void RunningHelperList::StopAll() {
    for (auto& h : m_helpers) h->Thread().Stop();
}

bool RunningHelperList::HasCommunicationError() const {
    for (const auto& h : m_helpers)
        if (h->StateWord() == RunningHelper::COMM_ERROR) return true;
    return false;
}

void RunningHelperList::SetVariableInUse(const std::string& name, bool inUse) {
    for (auto& h : m_helpers) h->InUse().SetInUse(name, inUse);
}

void RunningHelperList::VariableChanged(const std::string& name) {
    for (auto& h : m_helpers) h->VariableChanged(name);
}

}  // namespace shmi_driver_lib
