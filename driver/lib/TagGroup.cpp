// Tag groups: the variables of a job placed one after the other from the
// job's start address, dynamic variables as one-tag groups, and structure
// variables split into their members through the host's "#n" convention.
#include "platform/platform.h"

#include "driver/lib/DriverLibrary.h"
#include "driver/lib/DriverLog.h"
#include "driver/lib/PlugIn.h"
#include "driver/lib/SettingsModel.h"

#include <memory>

namespace shmi_driver_lib {

void StationSettings::ExpandStructure(const std::string& name, std::vector<TagEntry*>& members, bool writeAtStart) {
    for (unsigned n = 1;; ++n) {
        std::string asked = name + "#" + std::to_string(n);
        uint32_t type = DRIVER_VAR_STRUCT;
        uint32_t size = DRIVER_VARINFO_NAME_CAPACITY;
        if (!DriverLibrary::Instance().GetVariableInfoFromHost(asked, &type, &size)) return;
        TagEntry& member = GetOrCreateTagWithInfo(name + ":" + asked, int32_t(type), size);
        member.WriteAtStart = writeAtStart;
        members.push_back(&member);
    }
}

void StationSettings::AddJobGroups(const TaskKey& key, const JobSettings& job, const std::string& description,
                                   IShmiLibConfigurator& configurator) {
    std::unique_ptr<IAddressCalculator> calculator(configurator.CreateAddressCalculator());
    std::string current = description;
    uint32_t previousSize = 0;
    SwapMode mode = job.SwapByte ? SWAP_BYTES : job.SwapWord ? SWAP_WORDS : SWAP_NONE;
    Converter converter = mode == SWAP_BYTES ? &SwapBytes : mode == SWAP_WORDS ? &SwapWords : nullptr;
    std::unique_ptr<IBlockAddress> address;
    for (const std::string& name : job.Variables) {
        TagEntry* entry = FindTag(name);
        if (!entry) continue;
        std::vector<TagEntry*> tags;
        if (entry->Type == DRIVER_VAR_STRUCT)
            ExpandStructure(name, tags, job.OutputAtStartup);
        else
            tags.push_back(entry);
        for (TagEntry* tag : tags) {
            TagGroup probe;
            probe.Address = current;
            probe.Mode = mode;
            address.reset(calculator ? calculator->MakeAddress(probe) : nullptr);
            std::string next = current;
            if (!address || address->MakeMemberAddress(next, tag->Type, previousSize) != 0) {
                HostLog::Instance().Write("Split structure error calculating next address for tag " + tag->Name +
                                          " from " + current + "\n");
                return;
            }
            current = next;
            TagGroup group;
            group.Address = current;
            group.Mode = mode;
            group.Tags.emplace_back(tag, converter);
            GetTaskData(key).Groups.push_back(std::move(group));
            previousSize = tag->Size;
        }
    }
}

void StationSettings::AddDynamicGroup(const TaskKey& key, TagEntry& tag, const std::string& address) {
    TagGroup group;
    group.Address = address;
    group.Tags.emplace_back(&tag, nullptr);
    GetTaskData(key).Groups.push_back(std::move(group));
    if (key.Trigger == ON_CONDITION_VAR) {
        TagEntry& cv = GetOrCreateTag(key.ConditionVariable);
        cv.WriteAtStart = false;
        cv.IsConditionVariable = true;
    }
}

void StationSettings::AddDynamicStructure(const std::string& name, const DynamicTaskSettings& settings,
                                          const std::string& description, IShmiLibConfigurator& configurator) {
    std::unique_ptr<IAddressCalculator> calculator(configurator.CreateAddressCalculator());
    std::string current = description;
    TagGroup probe;
    uint32_t previousSize = 0;
    DriverLog& log = DriverLog::Instance();
    if (log.WritesAnywhere())
        log.Write("[Split structure " + log.FormatTimeStamp() + "] " + name + " - " + description + "\n");
    std::vector<TagEntry*> members;
    ExpandStructure(name, members, settings.StartOut);
    std::unique_ptr<IBlockAddress> address;
    for (TagEntry* m : members) {
        if (m->Type == DRIVER_VAR_STRING) {
            HostLog::Instance().Write("Split structure error calculating due to string field" + m->Name + " from " +
                                      probe.Address + "\n");
            return;
        }
        probe.Address = current;
        address.reset(calculator ? calculator->MakeAddress(probe) : nullptr);
        std::string next = current;
        if (!address || address->MakeMemberAddress(next, m->Type, previousSize) != 0) {
            HostLog::Instance().Write("Split structure error calculating next address for tag " + m->Name + " from " +
                                      probe.Address + "\n");
            return;
        }
        current = next;
        if (log.WritesAnywhere()) log.Write("\t" + m->Name + " - " + current + "\n");
        AddDynamicTag(*m, settings, current);
        previousSize = m->Size;
    }
}

}  // namespace shmi_driver_lib
