// The load steps of the settings model in their fixed order, with the
// failure policy: an unreadable settings file is logged and reported as
// false; anything else leaves the load by exception.
#include "platform/platform.h"

#include "driver/lib/LoadSettings.h"
#include "driver/lib/DriverLibrary.h"
#include "driver/lib/DriverLog.h"
#include "driver/lib/SettingsFile.h"
#include "driver/lib/StopRequest.h"

namespace shmi_driver_lib {

// Builds the settings model in steps that depend on each other: stations first, then the log
// configured from them, then jobs with their tags, and last the clusters and their index. Dynamic
// variables go through the same cluster and index steps under their own kind. A single dynamic
// variable is added as a structure or as a plain tag, depending on the type the host reports.
bool LoadDriverSettings(DriverSettings& settings, const std::string& path, IShmiLibConfigurator& configurator) {
    std::map<std::string, SettingsMap> jobs;
    try {
        SettingsMap general;
        std::map<std::string, SettingsMap> stations;
        ReadSettingsFile(path, general, stations, jobs);
        settings.AddStations(stations, general);
    } catch (const LoadSettingsFailedException& e) {
        // The log has not been configured yet at this point, so it is opened here to receive the
        // error.
        ConfigureDriverLog(settings, MakeLogFilePath(path), configurator);
        DriverLog& log = DriverLog::Instance();
        const std::string text = "Error loading driver settings from file \"" + path + "\" : " + e.Message();
        if (log.WritesAnywhere()) log.Write("[Load settings " + log.FormatTimeStamp() + "] " + text + "\n");
        // The operator must learn which file stopped the driver, with or
        // without a driver log.
        HostLog::Instance().Write(text);
        return false;
    }
    // Needs the stations for their Debug keys, and comes before the jobs so that the log is
    // already open while they load.
    ConfigureDriverLog(settings, MakeLogFilePath(path), configurator);
    for (const auto& [jobName, map] : jobs) {
        // Checked for each job, so that a stop need not wait for a long job list to finish.
        LeaveIfStopRequested();
        JobSettings job;
        std::string description;
        job.Read(map, description);
        StationSettings& station = settings.GetOrCreateStation(job.Station);
        station.AddJobTags(job);
        station.AddJob(job, description, configurator);
    }
    // Clusters are made once all jobs are in, and the index needs the finished clusters.
    settings.MakeClusters(configurator, STATIC);
    settings.IndexTagClusters(STATIC);
    return true;
}

// The result is 1 whenever it returns; failures leave by exception.
int LoadDynamicSettings(DriverSettings& settings, const std::string& path, IShmiLibConfigurator& configurator) {
    settings.AddDynamicVariables(path, configurator);
    settings.MakeClusters(configurator, DYNAMIC);
    settings.IndexTagClusters(DYNAMIC);
    return 1;
}

void AddTagToStation(StationSettings& station, const std::string& name, const std::string& description,
                     DynamicTaskSettings& settings, IShmiLibConfigurator& configurator) {
    // The host query takes its name by non-const reference, so it gets a copy and the tag or
    // structure keeps the name as given.
    std::string asked = name;
    uint32_t type = 0;
    uint32_t size = 0;
    // The type counts only when the host knows the variable; an unknown one is added as a plain
    // tag.
    bool known = DriverLibrary::Instance().GetVariableInfoFromHost(asked, &type, &size);
    if (known && type == DRIVER_VAR_STRUCT) {
        station.AddDynamicStructure(name, settings, description, configurator);
    } else {
        TagEntry& tag = station.GetOrCreateTag(name);
        tag.WriteAtStart = settings.StartOut;
        station.AddDynamicTag(tag, settings, description);
    }
    // The caller's object is changed here on both paths, so these two fields must be read before
    // the call.
    settings.Station.clear();
    settings.CV.clear();
}

}  // namespace shmi_driver_lib
