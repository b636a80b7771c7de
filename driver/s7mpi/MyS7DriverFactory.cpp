// The S7 configurator, the reading of the S7 settings, and the registration
// that makes the driver library's CreateDriverFactory hand out S7 objects.
#include "platform/platform.h"

#include "driver/lib/Cluster.h"
#include "driver/lib/Platform.h"
#include "driver/s7mpi/MyS7Address.h"
#include "driver/s7mpi/MyS7DriverFactory.h"
#include "driver/s7mpi/S7PlcIo.h"

#include <cstdlib>

using namespace shmi_driver_lib;

namespace s7mpi {

IPlcIo* MyS7DriverFactory::CreatePlcIo(const SettingsMap& station) { return new S7PlcIo(station); }

IClusterBuilder* MyS7DriverFactory::CreateClusterBuilder(const SettingsMap&) {
    return CreateIdentityBlockClusterBuilder(new MyS7AddressCalculator);
}

IAddressCalculator* MyS7DriverFactory::CreateAddressCalculator() { return new MyS7AddressCalculator; }

ISystem* MyS7DriverFactory::GetSystem() { return CreateWindowsSystem(); }

IShmiLibConfigurator* CreateS7DriverFactory() { return new MyS7DriverFactory; }

void ReadSettingNumber(const SettingsMap& map, const std::string& key, uint32_t& out, uint32_t def) {
    out = def;
    auto it = map.find(key);
    if (it == map.end()) return;
    const std::string& t = it->second;
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i >= t.size() || t[i] < '0' || t[i] > '9') return;
    uint64_t v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        v = v * 10 + uint64_t(t[i] - '0');
        if (v > 0xFFFFFFFFu) return;  // not a 32-bit number
    }
    out = uint32_t(v);
}

uint32_t ReadLeadingDigits(const SettingsMap& map, const std::string& key, uint32_t def) {
    auto it = map.find(key);
    if (it == map.end()) return def;
    uint64_t v = 0;
    for (size_t i = 0; i < it->second.size() && it->second[i] >= '0' && it->second[i] <= '9'; ++i) {
        v = v * 10 + uint64_t(it->second[i] - '0');
        if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    }
    return uint32_t(v);
}

uint16_t MpiServicePort() {
    if (const char* p = std::getenv("SHMI_MPI_PORT")) {
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 10);
        if (end != p && *end == '\0' && v > 0 && v < 65536) return uint16_t(v);
    }
    return 102;
}

S7Settings ReadS7Settings(const SettingsMap& map) {
    S7Settings s;
    ReadSettingNumber(map, "MPIDriverSettings.LocalDeviceID", s.localDeviceId, 1);
    ReadSettingNumber(map, "DeviceStationSettings.RemoteDeviceID", s.remoteDeviceId, 2);
    ReadSettingNumber(map, "Name.MaxRetries", s.maxRetries, 1);
    ReadSettingNumber(map, "Name.GenericRxTimeout", s.rxTimeoutMs, 5000);
    ReadSettingNumber(map, "GeneralSettings.MaxTransactionSize", s.maxTransactionSize, 212);
    if (s.maxTransactionSize == 0 || s.maxTransactionSize > 212) s.maxTransactionSize = 212;
    uint32_t v = 0;
    ReadSettingNumber(map, "GeneralSettings.AggregationLimit", v, 212);
    if (v == 0 || v > 212) v = 212;
    s.aggregationLimitBits = v * 8;
    ReadSettingNumber(map, "GeneralSettings.MinimumJobThreshold", v, 5);
    if (v == 0 || v > 212) v = 5;
    s.minimumJobThresholdBits = v * 8;
    s.port = MpiServicePort();
    return s;
}

}  // namespace s7mpi
