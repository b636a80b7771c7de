// libFuzzer target for the driver's settings readers: any bytes as a driver
// settings file (flat maps, then the whole model with its clusters) and as
// the host's dynamic-variable file. A broken file must end in the readers'
// own failure, never a crash.
#include "platform/platform.h"

#include "driver/lib/Cluster.h"
#include "driver/lib/LoadSettings.h"
#include "driver/lib/PlugIn.h"
#include "driver/lib/SettingsFile.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/shmi-fuzz-drvsettings-" + std::to_string(getpid()) + ".xml";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    using namespace shmi_driver_lib;
    try {
        SettingsMap general;
        std::map<std::string, SettingsMap> stations, jobs;
        ReadSettingsFile(path, general, stations, jobs);
    } catch (const LoadSettingsFailedException&) {}
    try {
        ReadDynamicVariableFile(path);
    } catch (const std::runtime_error&) {}
    std::unique_ptr<IShmiLibConfigurator> configurator(CreateDriverFactory());
    if (configurator) {
        DriverSettings settings;
        // The settings loader reports a bad file by its result, and the
        // model's own checks by the library's exceptions, which the entry
        // points catch.
        try {
            if (LoadDriverSettings(settings, path, *configurator)) LoadDynamicSettings(settings, path, *configurator);
        } catch (const std::exception&) {
        } catch (const LoadSettingsFailedException&) {
        } catch (const ClusterBuildException&) {}
    }
    return 0;
}
