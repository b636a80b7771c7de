// The settings model: typed settings, stations and their configuration,
// tag entries described by the host, jobs and dynamic variables turned into
// tasks, cluster making with its listing, and the tag-to-cluster index.
#include "platform/platform.h"

#include "driver/lib/SettingsModel.h"
#include "driver/lib/Cluster.h"
#include "driver/lib/DriverLibrary.h"
#include "driver/lib/DriverLog.h"
#include "driver/lib/PlugIn.h"
#include "driver/lib/SettingsFile.h"
#include "driver/lib/StopRequest.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace shmi_driver_lib {

bool operator<(const TaskKey& a, const TaskKey& b) {
    if (a.Origin != b.Origin) return a.Origin < b.Origin;
    if (a.Direction != b.Direction) return a.Direction < b.Direction;
    if (a.Trigger != b.Trigger) return a.Trigger < b.Trigger;
    if (a.AddressOffsetTag != b.AddressOffsetTag) return std::less<TagEntry*>()(a.AddressOffsetTag, b.AddressOffsetTag);
    if (a.Trigger == ON_CONDITION_VAR) return a.ConditionVariable < b.ConditionVariable;
    if (a.Trigger == PERIODIC) return a.Period < b.Period;
    return false;
}

TaskData::~TaskData() {
    for (Cluster* c : Clusters) delete c;
}

void SwapBytes(const TagEntry& tag, uint8_t* bytes) {
    for (uint32_t i = 0; i + 2 <= tag.Size; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

void SwapWords(const TagEntry& tag, uint8_t* bytes) {
    for (uint32_t i = 0; i + 4 <= tag.Size; i += 4) {
        std::swap(bytes[i], bytes[i + 2]);
        std::swap(bytes[i + 1], bytes[i + 3]);
    }
}

std::string GetTextSetting(const SettingsMap& map, const std::string& key, const std::string& def) {
    auto it = map.find(key);
    if (it == map.end()) return def;
    const std::string& v = it->second;
    size_t start = v.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return def;
    size_t end = v.find_first_of(" \t\r\n", start);
    return v.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

namespace {

// The decimal number at the start of the text after blanks; false when
// there is none.
bool ParseLeadingNumber(const std::string& text, int64_t& out) {
    const char* s = text.c_str();
    while (*s == ' ' || *s == '\t') ++s;
    const char* p = s;
    if (*p == '+' || *p == '-') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    out = std::strtoll(s, nullptr, 10);
    return true;
}

}  // namespace

uint32_t GetIntSetting(const SettingsMap& map, const std::string& key, uint32_t def) {
    auto it = map.find(key);
    int64_t n = 0;
    if (it == map.end() || !ParseLeadingNumber(it->second, n)) return def;
    return uint32_t(n);
}

uint64_t GetInt64Setting(const SettingsMap& map, const std::string& key, uint64_t def) {
    auto it = map.find(key);
    int64_t n = 0;
    if (it == map.end() || !ParseLeadingNumber(it->second, n)) return def;
    return uint64_t(n);
}

bool GetBoolSetting(const SettingsMap& map, const std::string& key, bool def) {
    auto it = map.find(key);
    if (it == map.end()) return def;
    if (it->second == "true") return true;
    if (it->second == "false") return false;
    return def;
}

std::string GetStationName(const SettingsMap& map) {
    auto it = map.find("StationName");
    return it == map.end() ? std::string("No name") : it->second;
}

int32_t LeadingInt(const std::string& text) {
    int64_t n = 0;
    return ParseLeadingNumber(text, n) ? int32_t(n) : 0;
}

void WriteTaskKind(const TaskKey& key, std::ostream& out, const std::string& prefix) {
    out << prefix << "Task ";
    if (key.Origin == DYNAMIC)
        out << "DYNAMIC - ";
    else if (key.Origin == STATIC)
        out << "STATIC - ";
    if (key.Direction == INPUT)
        out << "INPUT - ";
    else if (key.Direction == OUTPUT)
        out << "OUTPUT - ";
    if (key.Trigger == ON_VALUE_CHANGED)
        out << "ON_VALUE_CHANGED";
    else if (key.Trigger == ON_CONDITION_VAR)
        out << "ON_CONDITION_VAR - " << key.ConditionVariable;
    else if (key.Trigger == PERIODIC)
        out << "PERIODIC - " << key.Period;
}

int MakeTaskKeys(TaskOrigin origin, int32_t type, const std::string& conditionVariable, uint32_t period,
                 TagEntry* offsetTag, TaskKey keys[2]) {
    TaskKey k;
    k.Origin = origin;
    k.AddressOffsetTag = offsetTag;
    if (!conditionVariable.empty()) {
        k.Direction = type == 0 ? INPUT : OUTPUT;
        k.Trigger = ON_CONDITION_VAR;
        k.ConditionVariable = conditionVariable;
    } else if (type == 0 || type == 3) {
        k.Direction = type == 0 ? INPUT : OUTPUT;
        k.Trigger = PERIODIC;
        k.Period = period;
    } else {
        k.Direction = OUTPUT;
        k.Trigger = ON_VALUE_CHANGED;
    }
    keys[0] = k;
    if (type != 1) return 1;
    TaskKey r;
    r.Origin = origin;
    r.Direction = INPUT;
    r.AddressOffsetTag = offsetTag;
    if (!conditionVariable.empty()) {
        r.Trigger = ON_CONDITION_VAR;
        r.ConditionVariable = conditionVariable;
    } else {
        r.Trigger = PERIODIC;
        r.Period = period;
    }
    keys[1] = r;
    return 2;
}

void JobSettings::ApplyKey(const std::string& key, const std::string& value, std::string& description) {
    if (key == "Name.Station")
        Station = value;
    else if (key == "Name.Type")
        Type = LeadingInt(value);
    else if (key == "Name.PollingTime")
        PollingTime = LeadingInt(value);
    else if (key == "Name.ConditionalVariable")
        ConditionalVariable = value;
    else if (key == "Name.VarAddressOffset")
        VarAddressOffset = value;
    else if (key.find("VariableList.V") != std::string::npos)
        Variables.push_back(value);
    else if (key == "Name.SwapByte")
        SwapByte = value == "true";
    else if (key == "Name.SwapWord")
        SwapWord = value == "true";
    else if (key == "Name.OutputAtStartup")
        OutputAtStartup = value == "true";
    else
        description += key + "=" + value + "|";
}

void JobSettings::Read(const SettingsMap& job, std::string& description) {
    for (const auto& [key, value] : job) ApplyKey(key, value, description);
}

StationSettings::~StationSettings() {
    TagClusters.clear();
    Tasks.clear();
    Tags.clear();
    Settings.clear();
}

void StationSettings::Configure(const SettingsMap& own, const SettingsMap& general) {
    for (const auto& kv : own) Settings.insert(kv);
    for (const auto& kv : general) Settings.insert(kv);
    std::string state = GetTextSetting(Settings, "Name.StateVariable", std::string());
    if (!state.empty()) {
        TagEntry& tag = GetOrCreateTag(state);
        tag.WriteAtStart = false;
        StateVariable = &tag;
    }
    WaitTime = GetIntSetting(Settings, "GeneralSettings.WaitTime", 0);
}

TagEntry* StationSettings::FindTag(const std::string& name) {
    auto it = Tags.find(name);
    return it == Tags.end() ? nullptr : it->second.get();
}

TagEntry& StationSettings::GetOrCreateTag(const std::string& name) {
    if (TagEntry* existing = FindTag(name)) return *existing;
    auto entry = std::make_unique<TagEntry>();
    entry->Name = name;
    // Asked with an ordinary type code and no name buffer; a variable the host
    // does not describe stays a one-byte bit tag.
    uint32_t type = 0;
    uint32_t size = 0;
    std::string asked = name;
    if (DriverLibrary::Instance().GetVariableInfoFromHost(asked, &type, &size)) {
        entry->Type = int32_t(type);
        entry->Size = size;
        entry->Name = asked;
    } else {
        entry->Type = 0;
        entry->Size = 1;
    }
    TagEntry& ref = *entry;
    Tags.emplace(name, std::move(entry));
    DriverLibrary::Instance().SetVariableInUseOnHost(name, 1);
    return ref;
}

TagEntry& StationSettings::GetOrCreateTagWithInfo(const std::string& name, int32_t type, uint32_t size) {
    if (TagEntry* existing = FindTag(name)) return *existing;
    auto entry = std::make_unique<TagEntry>();
    entry->Name = name;
    entry->Type = type;
    entry->Size = size;
    TagEntry& ref = *entry;
    Tags.emplace(name, std::move(entry));
    DriverLibrary::Instance().SetVariableInUseOnHost(name, 1);
    return ref;
}

TaskData& StationSettings::GetTaskData(const TaskKey& key) { return Tasks.try_emplace(key).first->second; }

void StationSettings::AddJobTags(const JobSettings& job) {
    for (const std::string& name : job.Variables) GetOrCreateTag(name).WriteAtStart = job.OutputAtStartup;
    if (!job.ConditionalVariable.empty()) {
        TagEntry& cv = GetOrCreateTag(job.ConditionalVariable);
        cv.WriteAtStart = false;
        cv.IsConditionVariable = true;
    }
    if (!job.VarAddressOffset.empty()) GetOrCreateTag(job.VarAddressOffset).WriteAtStart = false;
}

void StationSettings::AddJob(const JobSettings& job, const std::string& description,
                             IShmiLibConfigurator& configurator) {
    TagEntry* offset = job.VarAddressOffset.empty() ? nullptr : FindTag(job.VarAddressOffset);
    TaskKey keys[2];
    int n = MakeTaskKeys(STATIC, job.Type, job.ConditionalVariable, uint32_t(job.PollingTime), offset, keys);
    for (int i = 0; i < n; ++i) AddJobGroups(keys[i], job, description, configurator);
}

void StationSettings::AddDynamicTag(TagEntry& tag, const DynamicTaskSettings& settings,
                                    const std::string& description) {
    uint32_t period = 0;
    auto it = Settings.find("GeneralSettings.PollingTime");
    if (it != Settings.end()) period = uint32_t(LeadingInt(it->second));
    TaskKey keys[2];
    int n = MakeTaskKeys(DYNAMIC, settings.TaskType, settings.CV, period, nullptr, keys);
    for (int i = 0; i < n; ++i) AddDynamicGroup(keys[i], tag, description);
}

void StationSettings::MakeClusters(IShmiLibConfigurator& configurator, TaskOrigin origin) {
    DriverLog& log = DriverLog::Instance();
    std::ostringstream listing;
    for (auto& task : Tasks) {
        if (task.first.Origin != origin) continue;
        LeaveIfStopRequested();
        bool logging = log.WritesAnywhere();
        if (logging) WriteTaskKind(task.first, listing, "\n[Make clusters] ");
        std::unique_ptr<IClusterBuilder> builder(configurator.CreateClusterBuilder(Settings));
        if (!builder) continue;
        builder->Build(task.first, task.second);
        for (Cluster* c : task.second.Clusters) c->task = &task;
        if (logging) {
            if (task.second.Clusters.empty()) listing << "\nNo clusters created";
            for (Cluster* c : task.second.Clusters) c->Print(listing, "\n[Cluster] ");
        }
    }
    if (log.WritesAnywhere()) {
        listing << "\n";
        log.WriteStream(listing);
    }
}

void StationSettings::IndexTagClusters(TaskOrigin origin) {
    for (auto& task : Tasks) {
        if (task.first.Origin != origin) continue;
        for (Cluster* c : task.second.Clusters) {
            LeaveIfStopRequested();
            for (const auto& [tag, converter] : c->tags) TagClusters[tag].insert(c);
        }
    }
}

StationSettings* DriverSettings::FindStation(const std::string& name) {
    auto it = Stations.find(name);
    return it == Stations.end() ? nullptr : it->second.get();
}

StationSettings& DriverSettings::GetOrCreateStation(const std::string& name) {
    if (StationSettings* s = FindStation(name)) return *s;
    auto station = std::make_unique<StationSettings>();
    station->Settings["StationName"] = name;
    StationSettings& ref = *station;
    Stations.emplace(name, std::move(station));
    return ref;
}

void DriverSettings::AddStations(const std::map<std::string, SettingsMap>& stations, const SettingsMap& general) {
    for (const auto& [name, own] : stations) GetOrCreateStation(name).Configure(own, general);
}

void DriverSettings::AddDynamicVariable(const std::string& name, const std::string& settingsText,
                                        IShmiLibConfigurator& configurator) {
    DynamicTaskSettings settings;
    std::string description = ParseDynamicTaskSettings(settingsText, settings);
    StationSettings& station = GetOrCreateStation(settings.Station);
    uint32_t type = 0;
    uint32_t size = 0;
    std::string asked = name;
    bool known = DriverLibrary::Instance().GetVariableInfoFromHost(asked, &type, &size);
    if (known && type == DRIVER_VAR_STRUCT) {
        station.AddDynamicStructure(name, settings, description, configurator);
        return;
    }
    TagEntry& tag = station.GetOrCreateTag(name);
    tag.WriteAtStart = settings.StartOut;
    station.AddDynamicTag(tag, settings, description);
}

void DriverSettings::AddDynamicVariables(const std::string& path, IShmiLibConfigurator& configurator) {
    DynamicVariableList list = ReadDynamicVariableFile(path);
    for (const auto& [name, text] : list) {
        LeaveIfStopRequested();
        AddDynamicVariable(name, text, configurator);
    }
}

void DriverSettings::MakeClusters(IShmiLibConfigurator& configurator, TaskOrigin origin) {
    for (auto& [name, station] : Stations) station->MakeClusters(configurator, origin);
}

void DriverSettings::IndexTagClusters(TaskOrigin origin) {
    for (auto& [name, station] : Stations) station->IndexTagClusters(origin);
}

}  // namespace shmi_driver_lib
