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
    // A transaction succeeded over the current connection.
    void Exchanged();

    bool hasExecuted = false;
    // A peer that takes connections and fails every exchange would announce
    // the station established and lost again at every reconnect: after a
    // connection that carried no successful exchange, the next one waits
    // for its first exchange before it announces itself and makes the
    // outputs good.
    bool exchanged = false;  // over the current connection
    bool unproven = false;  // the last connection carried no exchange
    bool announcePending = false;  // the current connection waits for one
    uint64_t lastEndTime = 0;
    ISystem& clock;
    StationSettings& station;

private:
    StationRuntime& m_runtime;
    std::atomic<int32_t>& m_stateWord;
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

    IThread& Thread() { return *m_thread; }
    InUseManager& InUse() { return *m_inUse; }
    int32_t StateWord() const { return m_stateWord; }
    StationSettings& Station() { return *m_station; }
    // The station runtime under the helper's lock (null before the thread
    // ran). Host threads use it only between Init and ShutDown.
    StationRuntime* Runtime();
    uint32_t ReconnectDelay() const { return m_reconnectDelay; }

private:
    void RunOnce();
    void ReplayEarlyChanges();
    void WaitBeforeReconnect();

    std::unique_ptr<IThread> m_thread;
    std::unique_ptr<InUseManager> m_inUse;
    std::unique_ptr<StationRuntime> m_runtime;
    std::unique_ptr<IEvent> m_wakeEvent;
    std::atomic<bool> m_stop{false};
    IShmiLibConfigurator* m_configurator = nullptr;
    StationSettings* m_station = nullptr;
    ISystem* m_clock = nullptr;
    uint32_t m_reconnectDelay = 10000;
    std::set<std::string> m_earlyNames;
    std::unique_ptr<ICriticalSection> m_lock;  // early names and the runtime hand-over
    std::atomic<int32_t> m_stateWord{STARTING};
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
    std::list<std::unique_ptr<RunningHelper>>& Helpers() { return m_helpers; }
    ISystem& Clock() { return *m_clock; }

private:
    std::list<std::unique_ptr<RunningHelper>> m_helpers;
    size_t m_count = 0;
    std::unique_ptr<ISystem> m_clock;
};

}  // namespace shmi_driver_lib
