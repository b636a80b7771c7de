// Reading the driver settings file into flat key-value maps, the host's
// dynamic-variable file into (name, settings text) pairs, and the items of
// one dynamic variable's settings text.
#pragma once

#include "driver/lib/SettingsModel.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class TiXmlElement;

namespace shmi_driver_lib {

class LoadSettingsFailedException {
public:
    explicit LoadSettingsFailedException(std::string message) : m_message(std::move(message)) {}
    const std::string& Message() const { return m_message; }

private:
    std::string m_message;
};

// Throws LoadSettingsFailedException("File not found") for a file that
// cannot be read or parsed, and with its own reason for one that is not a
// regular file or nests too deep; nothing is added to the maps then.
void ReadSettingsFile(const std::string& path, SettingsMap& general, std::map<std::string, SettingsMap>& stations,
                      std::map<std::string, SettingsMap>& jobs);
void ReadJobList(const TiXmlElement& element, std::map<std::string, SettingsMap>& jobs);
void ReadStationList(const TiXmlElement& element, std::map<std::string, SettingsMap>& stations);
// E.A = V for every attribute; "VariableList" is numbered instead.
void ReadElementAttributes(const TiXmlElement& element, SettingsMap& map);
void ReadVariableList(const TiXmlElement& element, SettingsMap& map);

using DynamicVariableList = std::vector<std::pair<std::string, std::string>>;
// Throws a std::runtime_error for a file that cannot be read or parsed.
DynamicVariableList ReadDynamicVariableFile(const std::string& path);

// Takes "Sta=", "TaskType=", "Typ=", "CV=" and "StartOut=" out of the text;
// returns what remains (the description).
std::string ParseDynamicTaskSettings(const std::string& text, DynamicTaskSettings& record);
bool TakeTextValue(std::string& text, const std::string& key, std::string& value);
bool TakeIntValue(std::string& text, const std::string& key, int32_t& number);

// The host path of a settings path as the host names it (Windows form).
std::string SettingsHostPath(const std::string& path);

}  // namespace shmi_driver_lib
