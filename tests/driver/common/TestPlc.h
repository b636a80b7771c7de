// A test protocol plug-in standing in for a PLC: memory blocks addressed
// "Addr=<block>:<byte>|", read and write requests over merged block
// clusters, a link that tests can cut, and counters of everything done.
#pragma once

#include "driver/lib/PlugIn.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testdrv {

struct TestPlc {
    static TestPlc& Instance();
    void Reset();

    void Write(const std::string& block, uint32_t byte, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Read(const std::string& block, uint32_t byte, uint32_t n);

    std::atomic<bool> linkUp{true};
    // Set: connects succeed and every exchange fails (a peer that takes
    // connections and answers nothing sound).
    std::atomic<bool> exchangesFail{false};
    // Set: the next read request throws a std::runtime_error (a fault of the
    // protocol that the station must survive).
    std::atomic<bool> throwOnRead{false};
    std::atomic<int> connects{0};
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
    std::atomic<int> failedExchanges{0};
    std::atomic<int> madeReadSets{0};  // MakeReadTransactions calls
    std::atomic<int> madeWriteSets{0};  // MakeWriteTransactions calls
    std::atomic<int> liveRequests{0};

    std::mutex lock;
    std::map<std::string, std::vector<uint8_t>> memory;
    std::vector<std::string> writeLog;  // "<block>:<byte>=<hex bytes>"
};

shmi_driver_lib::IShmiLibConfigurator* CreateTestConfigurator();

// The block and byte of an address text ("Addr=DB1:4|", else the
// "DeviceTaskSettings.DeviceAddress=" item); false when it has none.
bool ParseTestAddress(const std::string& text, std::string& block, uint32_t& byte);

}  // namespace testdrv
