// MyS7DriverFactory: the configurator through which the driver library
// obtains the S7 objects (PLC links, cluster builders, address calculators,
// platform services), and the S7 settings of a station.
#pragma once

#include "driver/lib/PlugIn.h"

#include <cstdint>
#include <string>

namespace s7mpi {

class MyS7DriverFactory final : public shmi_driver_lib::IShmiLibConfigurator {
public:
    shmi_driver_lib::IPlcIo* CreatePlcIo(const shmi_driver_lib::SettingsMap& station) override;
    shmi_driver_lib::IClusterBuilder* CreateClusterBuilder(const shmi_driver_lib::SettingsMap& station) override;
    shmi_driver_lib::IAddressCalculator* CreateAddressCalculator() override;
    shmi_driver_lib::ISystem* GetSystem() override;
};

// A new MyS7DriverFactory (the function the library's seam calls).
shmi_driver_lib::IShmiLibConfigurator* CreateS7DriverFactory();

// The S7 settings of one station with their defaults and range rules.
struct S7Settings {
    uint32_t localDeviceId = 1;
    uint32_t remoteDeviceId = 2;
    uint32_t maxRetries = 1;
    uint32_t rxTimeoutMs = 5000;
    uint32_t maxTransactionSize = 212;  // bytes
    uint32_t aggregationLimitBits = 212 * 8;
    uint32_t minimumJobThresholdBits = 5 * 8;
    // TCP port of the MPI service: 102, or the environment's SHMI_MPI_PORT
    // (tests that run several services at once).
    uint16_t port = 102;
};
S7Settings ReadS7Settings(const shmi_driver_lib::SettingsMap& station);
// The unsigned decimal number of the key's text, or the default when the
// key is missing or its text is not a number.
void ReadSettingNumber(const shmi_driver_lib::SettingsMap& map, const std::string& key, uint32_t& out, uint32_t def);
// The bus's reading: a missing key gives the default, a present one its
// leading decimal digits (none: 0).
uint32_t ReadLeadingDigits(const shmi_driver_lib::SettingsMap& map, const std::string& key, uint32_t def);
uint16_t MpiServicePort();

}  // namespace s7mpi
