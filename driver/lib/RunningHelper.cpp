// The station threads: connect, run cycles until the link fails or the
// driver stops, mark the tags bad, wait the reconnect delay and start over;
// the communication state of a station and the list of running helpers.
#include "platform/platform.h"

#include "driver/lib/RunningHelper.h"
#include "driver/lib/Cluster.h"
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
    : clock(clock), station(station), runtime_(runtime), stateWord_(stateWord) {}

void CommunicationState::Update(bool failed) {
    int32_t state = stateWord_;
    if ((state == RunningHelper::ESTABLISHED && !failed) || (state == RunningHelper::COMM_ERROR && failed)) return;
    stateWord_ = failed ? RunningHelper::COMM_ERROR : RunningHelper::ESTABLISHED;
    std::string name = GetStationName(station.Settings);
    HostLog::Instance().Write(
        std::string(failed ? "Communication error : station " : "Communication established : station ") + name);
    if (station.StateVariable) {
        if (TagValue* v = runtime_.FindTagValue(station.StateVariable->Name)) {
            uint8_t b = v->Current().empty() ? 0 : v->Current()[0];
            b = failed ? uint8_t(b | 1) : uint8_t(b & ~1);
            v->Fill(b);
            v->Publish();
        }
    }
}

RunningHelper::~RunningHelper() {
    earlyNames_.clear();
    runtime_.reset();
    wakeEvent_.reset();
    inUse_.reset();
    thread_.reset();
}

void RunningHelper::Init(ISystem& clock, IShmiLibConfigurator& configurator, StationSettings& station) {
    stop_ = false;
    clock_ = &clock;
    configurator_ = &configurator;
    station_ = &station;
    if (!lock_) lock_.reset(clock.CreateCriticalSection());
    inUse_.reset();
    wakeEvent_.reset(clock.CreateEvent());
    thread_.reset(clock.CreateThread());
    inUse_ = std::make_unique<InUseManager>(clock, *wakeEvent_, station.Settings);
    reconnectDelay_ = GetIntSetting(station.Settings, "GeneralSettings.DefRefreshTimeNotInUse", 10000);
}

StationRuntime* RunningHelper::Runtime() {
    CriticalSectionLock guard(*lock_);
    return runtime_.get();
}

void RunningHelper::Run() {
    stateWord_ = STARTING;
    {
        auto runtime = std::make_unique<StationRuntime>(
            *clock_, *inUse_, *station_, configurator_->CreatePlcIo(station_->Settings), *wakeEvent_, stateWord_);
        CriticalSectionLock guard(*lock_);
        runtime_.swap(runtime);
        // The stop may have come while the runtime was being made.
        if (stop_) runtime_->stopRequested = true;
        station_->Runtime = runtime_.get();
    }
    inUse_->RefreshAll();
    ReplayEarlyChanges();
    while (!stop_) {
        RunOnce();
        if (stop_) return;
        WaitBeforeReconnect();
    }
}

void RunningHelper::ReplayEarlyChanges() {
    std::set<std::string> names;
    {
        CriticalSectionLock guard(*lock_);
        names.swap(earlyNames_);
    }
    // As for a change on a running station: the in-use changes the host made
    // with these names are applied before the writes, or the writes would
    // find no transaction yet.
    if (!names.empty()) inUse_->ApplyNow();
    for (const std::string& name : names) runtime_->VariableChanged(name);
}

void RunningHelper::RunOnce() {
    StationRuntime& rt = *runtime_;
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
        HostLog::Instance().Write("Unexpected error in station " + GetStationName(station_->Settings) + " : " + what);
        rt.communication->Update(true);
        rt.SetAllBad();
    }
    rt.connectionFlag = false;
    if (rt.plcIo) rt.plcIo->Disconnect();
}

void RunningHelper::WaitBeforeReconnect() {
    wakeEvent_->Reset();
    if (!stop_) wakeEvent_->Wait(reconnectDelay_);
}

void RunningHelper::Stop() {
    CriticalSectionLock guard(*lock_);
    stop_ = true;
    if (runtime_) runtime_->stopRequested = true;
    if (wakeEvent_) wakeEvent_->Set();
}

void RunningHelper::VariableChanged(const std::string& name) {
    CriticalSectionLock guard(*lock_);
    if (runtime_) {
        if (inUse_->HasPending()) inUse_->ApplyNow();
        runtime_->VariableChanged(name);
    } else {
        earlyNames_.insert(name);
    }
}

RunningHelperList::RunningHelperList(IShmiLibConfigurator& configurator, DriverSettings& settings)
    : clock_(configurator.GetSystem()) {
    for (auto& [name, station] : settings.Stations) {
        auto helper = std::make_unique<RunningHelper>();
        helper->Init(*clock_, configurator, *station);
        helpers_.push_back(std::move(helper));
        ++count_;
    }
}

RunningHelperList::~RunningHelperList() {
    // Threads are stopped first; a list that was not stopped is stopped here
    // so that no station thread outlives its helper.
    StopAll();
    helpers_.clear();
    clock_.reset();
}

void RunningHelperList::StartAll() {
    for (auto& h : helpers_) h->Thread().Start(h.get());
}

void RunningHelperList::StopAll() {
    for (auto& h : helpers_) h->Thread().Stop();
}

bool RunningHelperList::HasCommunicationError() const {
    for (const auto& h : helpers_)
        if (h->StateWord() == RunningHelper::COMM_ERROR) return true;
    return false;
}

void RunningHelperList::SetVariableInUse(const std::string& name, bool inUse) {
    for (auto& h : helpers_) h->InUse().SetInUse(name, inUse);
}

void RunningHelperList::VariableChanged(const std::string& name) {
    for (auto& h : helpers_) h->VariableChanged(name);
}

}  // namespace shmi_driver_lib
