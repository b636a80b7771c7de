// The framework's dynamic settings file: the jobs made for dynamic
// variables and the map from dynamic key to job, kept across restarts.
#pragma once

#include <map>
#include <string>
#include <vector>

class CJob;
class CTarkonDriverApp;

namespace tarkon {

using DynamicJobMap = std::map<std::u16string, CJob*>;

// Writes "DriverSettings" with "JobList" and "DynamicJobMap". An empty job
// list leaves the file as it is (true); false when the file cannot be
// written.
bool SaveDynamicSettings(const std::u16string& path, const std::vector<CJob*>& jobs, const DynamicJobMap& map);

// Reads the file back: jobs with a name are appended (owned by the
// caller), nameless ones dropped; a key maps to the last of its "JobName"
// elements that names a job read. False when the file cannot be read or
// has no "DriverSettings".
bool LoadDynamicSettings(CTarkonDriverApp& app, const std::u16string& path, std::vector<CJob*>& jobs,
                         DynamicJobMap& map);

}  // namespace tarkon
