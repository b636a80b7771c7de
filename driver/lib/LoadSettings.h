// Loading the settings: the whole model at driver start, the dynamic
// variables of the host's first dynamic-variable file, and one tag that a
// running station adds for a queued dynamic variable.
#pragma once

#include "driver/lib/SettingsModel.h"

#include <string>

namespace shmi_driver_lib {

class IShmiLibConfigurator;

// False when the file could not be read (logged); other failures throw.
bool LoadDriverSettings(DriverSettings& settings, const std::string& path, IShmiLibConfigurator& configurator);
int LoadDynamicSettings(DriverSettings& settings, const std::string& path, IShmiLibConfigurator& configurator);
void AddTagToStation(StationSettings& station, const std::string& name, const std::string& description,
                     DynamicTaskSettings& settings, IShmiLibConfigurator& configurator);

}  // namespace shmi_driver_lib
