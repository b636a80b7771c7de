// The running helper of a station: its thread connects through the protocol
// plug-in, lets the run cycle work until the link fails or the driver stops,
// waits and connects again; the communication state of the station; and
// the list of all running helpers that the facade starts, stops and asks.
#pragma once

#include "driver/lib/Platform.h"
#include "driver/lib/SettingsModel.h"

#include <atomic>
#include <list>
#include <memory>
#include <set>
#include <string>

namespace shmi_driver_lib {

class IShmiLibConfigurator;
class InUseManager;
struct StationRuntime;

// Turns the outcome of connections and transactions into the station's
// state word, a host log line on every change and bit 0 of its state
// variable.
class CommunicationState {
public:
    CommunicationState(StationRuntime& runtime, ISystem& clock, StationSettings& station,
                       std::atomic<int32_t>& stateWord);
    void Update(bool failed);

    bool hasExecuted = false;
    uint64_t lastEndTime = 0;
    ISystem& clock;
    StationSettings& station;

private:
    StationRuntime& runtime_;
    std::atomic<int32_t>& stateWord_;
};

class RunningHelper final : public IRunnable {
public:
    enum State { ESTABLISHED = 0, COMM_ERROR = 1, STARTING = 2 };

    RunningHelper() = default;
    ~RunningHelper() override;

    void Init(ISystem& clock, IShmiLibConfigurator& configurator, StationSettings& station);
    void Run() override;
    void Stop() override;
    void VariableChanged(const std::string& name);

    IThread& Thread() { return *thread_; }
    InUseManager& InUse() { return *inUse_; }
    int32_t StateWord() const { return stateWord_; }
    StationSettings& Station() { return *station_; }
    // The station runtime under the helper's lock (null before the thread
    // ran). Host threads use it only between Init and ShutDown.
    StationRuntime* Runtime();
    uint32_t ReconnectDelay() const { return reconnectDelay_; }

private:
    void RunOnce();
    void ReplayEarlyChanges();
    void WaitBeforeReconnect();

    std::unique_ptr<IThread> thread_;
    std::unique_ptr<InUseManager> inUse_;
    std::unique_ptr<StationRuntime> runtime_;
    std::unique_ptr<IEvent> wakeEvent_;
    std::atomic<bool> stop_{false};
    IShmiLibConfigurator* configurator_ = nullptr;
    StationSettings* station_ = nullptr;
    ISystem* clock_ = nullptr;
    uint32_t reconnectDelay_ = 10000;
    std::set<std::string> earlyNames_;
    std::unique_ptr<ICriticalSection> lock_;  // early names and the runtime hand-over
    std::atomic<int32_t> stateWord_{STARTING};
};

class RunningHelperList {
public:
    RunningHelperList(IShmiLibConfigurator& configurator, DriverSettings& settings);
    ~RunningHelperList();

    void StartAll();
    void StopAll();
    bool HasCommunicationError() const;
    void SetVariableInUse(const std::string& name, bool inUse);
    void VariableChanged(const std::string& name);
    std::list<std::unique_ptr<RunningHelper>>& Helpers() { return helpers_; }
    ISystem& Clock() { return *clock_; }

private:
    std::list<std::unique_ptr<RunningHelper>> helpers_;
    size_t count_ = 0;
    std::unique_ptr<ISystem> clock_;
};

}  // namespace shmi_driver_lib
