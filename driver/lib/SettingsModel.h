// The settings model of the driver library: stations with their merged
// settings, tag entries, tasks with their tag groups and clusters, and the
// index from tags to clusters; the typed reading of settings; jobs and
// dynamic variables turned into tags and tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace shmi_driver_lib {

class Cluster;
class IShmiLibConfigurator;
struct StationRuntime;

// Dotted key ("GeneralSettings.WaitTime") to the attribute's text.
using SettingsMap = std::map<std::string, std::string>;

struct TagEntry {
    std::string Name;
    int32_t Type = 0;
    uint32_t Size = 0;
    bool IsConditionVariable = false;
    bool WriteAtStart = false;
};

// Rewrites the bytes of one value in place (byte or word swap).
using Converter = void (*)(const TagEntry& tag, uint8_t* bytes);
void SwapBytes(const TagEntry& tag, uint8_t* bytes);
void SwapWords(const TagEntry& tag, uint8_t* bytes);

enum TaskOrigin : int32_t { DYNAMIC = 0, STATIC = 1 };
enum TaskDirection : int32_t { INPUT = 0, OUTPUT = 1 };
enum TaskTrigger : int32_t { ON_VALUE_CHANGED = 0, ON_CONDITION_VAR = 1, PERIODIC = 2 };
enum SwapMode : int32_t { SWAP_NONE = 0, SWAP_BYTES = 1, SWAP_WORDS = 2 };

struct TaskKey {
    TaskOrigin Origin = DYNAMIC;
    TaskDirection Direction = INPUT;
    TaskTrigger Trigger = ON_VALUE_CHANGED;
    uint32_t Period = 0;
    std::string ConditionVariable;
    TagEntry* AddressOffsetTag = nullptr;
};
// Origin, direction, trigger, offset tag by address; then the condition
// variable for condition tasks or the period for periodic ones, so jobs
// with equal keys share one task.
bool operator<(const TaskKey& a, const TaskKey& b);

struct TagGroup {
    std::deque<std::pair<TagEntry*, Converter>> Tags;
    std::string Address;
    SwapMode Mode = SWAP_NONE;
};

struct TaskData {
    std::deque<Cluster*> Clusters;  // owned
    std::deque<TagGroup> Groups;
    TaskData() = default;
    TaskData(const TaskData&) = delete;
    TaskData& operator=(const TaskData&) = delete;
    ~TaskData();
};

using TaskMap = std::map<TaskKey, TaskData>;
using Task = TaskMap::value_type;

struct JobSettings {
    std::string Station;
    int32_t Type = 0;
    int32_t PollingTime = 0;
    std::string ConditionalVariable;
    std::string VarAddressOffset;
    std::vector<std::string> Variables;
    bool SwapByte = false;
    bool SwapWord = false;
    bool OutputAtStartup = false;

    void Read(const SettingsMap& job, std::string& description);
    void ApplyKey(const std::string& key, const std::string& value, std::string& description);
};

struct DynamicTaskSettings {
    std::string Station;
    int32_t TaskType = 1;
    int32_t Typ = 0;
    bool StartOut = false;
    std::string CV;
};

// Typed reading with defaults.
std::string GetTextSetting(const SettingsMap& map, const std::string& key, const std::string& def);
uint32_t GetIntSetting(const SettingsMap& map, const std::string& key, uint32_t def);
uint64_t GetInt64Setting(const SettingsMap& map, const std::string& key, uint64_t def);
bool GetBoolSetting(const SettingsMap& map, const std::string& key, bool def);
std::string GetStationName(const SettingsMap& map);
// The leading decimal integer of a text (blanks and sign allowed), 0 when
// there is none.
int32_t LeadingInt(const std::string& text);

// "Task STATIC - INPUT - PERIODIC - 1000" after the prefix.
void WriteTaskKind(const TaskKey& key, std::ostream& out, const std::string& prefix);

struct StationSettings {
    SettingsMap Settings;
    std::map<std::string, std::unique_ptr<TagEntry>> Tags;
    TaskMap Tasks;
    std::map<TagEntry*, std::set<Cluster*>> TagClusters;
    TagEntry* StateVariable = nullptr;
    uint32_t WaitTime = 0;
    // Written by the station thread, read by host threads.
    std::atomic<StationRuntime*> Runtime{nullptr};

    StationSettings() = default;
    StationSettings(const StationSettings&) = delete;
    StationSettings& operator=(const StationSettings&) = delete;
    ~StationSettings();

    void Configure(const SettingsMap& own, const SettingsMap& general);
    TagEntry* FindTag(const std::string& name);
    TagEntry& GetOrCreateTag(const std::string& name);
    TagEntry& GetOrCreateTagWithInfo(const std::string& name, int32_t type, uint32_t size);
    TaskData& GetTaskData(const TaskKey& key);
    void AddJobTags(const JobSettings& job);
    void AddJob(const JobSettings& job, const std::string& description, IShmiLibConfigurator& configurator);
    void AddDynamicTag(TagEntry& tag, const DynamicTaskSettings& settings, const std::string& description);
    void MakeClusters(IShmiLibConfigurator& configurator, TaskOrigin origin);
    void IndexTagClusters(TaskOrigin origin);

    // Tag groups and structures.
    void ExpandStructure(const std::string& name, std::vector<TagEntry*>& members, bool writeAtStart);
    void AddJobGroups(const TaskKey& key, const JobSettings& job, const std::string& description,
                      IShmiLibConfigurator& configurator);
    void AddDynamicGroup(const TaskKey& key, TagEntry& tag, const std::string& address);
    void AddDynamicStructure(const std::string& name, const DynamicTaskSettings& settings,
                             const std::string& description, IShmiLibConfigurator& configurator);
};

struct DriverSettings {
    std::map<std::string, std::unique_ptr<StationSettings>> Stations;

    StationSettings* FindStation(const std::string& name);
    StationSettings& GetOrCreateStation(const std::string& name);
    void AddStations(const std::map<std::string, SettingsMap>& stations, const SettingsMap& general);
    void AddDynamicVariable(const std::string& name, const std::string& settingsText,
                            IShmiLibConfigurator& configurator);
    void AddDynamicVariables(const std::string& path, IShmiLibConfigurator& configurator);
    void MakeClusters(IShmiLibConfigurator& configurator, TaskOrigin origin);
    void IndexTagClusters(TaskOrigin origin);
};

// The task keys of a job or a dynamic variable: the first, and for type 1
// the second, reading one. Returns the number of keys (1 or 2).
int MakeTaskKeys(TaskOrigin origin, int32_t type, const std::string& conditionVariable, uint32_t period,
                 TagEntry* offsetTag, TaskKey keys[2]);

}  // namespace shmi_driver_lib
