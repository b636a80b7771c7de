// Settings files that both readers of the driver settings file are tested
// on: the library's reader and the framework's. Each reader's table holds
// its own expected answer for each file.
#pragma once

#include <string>

namespace testdrv {

struct SettingsFileCase {
    const char* name;
    const char* text;  // null: no file at all
};

// Two jobs of one name, two stations of one name, a job and a station
// without a name, a flag written in capitals.
inline constexpr SettingsFileCase kOrderedFile = {"ordered", R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<DriverSettings>
  <GeneralSettings TimeOut="3000" PollingTime="100" SynchroStart="TRUE"/>
  <MPIDriverSettings LocalDeviceID="258"/>
  <JobList>
    <Job><Name Station="PLC1" Type="0" ConditionalVariable="Go">Read</Name><VariableList V0="A" V1="B"/></Job>
    <Job><Name Station="PLC1" Type="2" VarAddressOffset="Off">Read</Name><VariableList V0="C"/></Job>
    <Job><Name Station="PLC1"/><VariableList V0="D"/></Job>
  </JobList>
  <StationList>
    <Station><Name MaxRetries="3" StateVariable="St1">PLC1</Name></Station>
    <Station><Name MaxRetries="7">PLC1</Name></Station>
    <Station><Name MaxRetries="9"></Name></Station>
    <Station><Name>PLC2</Name></Station>
  </StationList>
</DriverSettings>)"};

// The job list before the general settings.
inline constexpr SettingsFileCase kJobListFirstFile = {"job list first", R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<DriverSettings>
  <JobList><Job><Name Station="PLC1">J</Name><VariableList V0="A"/></Job></JobList>
  <GeneralSettings TimeOut="4000"/>
</DriverSettings>)"};

// Another root element.
inline constexpr SettingsFileCase kOtherRootFile = {"other root", R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<Settings>
  <GeneralSettings TimeOut="5000"/>
  <JobList><Job><Name Station="PLC1">J</Name><VariableList V0="A"/></Job></JobList>
</Settings>)"};

// The XML archive reads only a file that declares its encoding.
inline constexpr SettingsFileCase kNoDeclarationFile = {"no declaration", R"(<DriverSettings>
  <GeneralSettings TimeOut="6000"/>
</DriverSettings>)"};

inline constexpr SettingsFileCase kBrokenFile = {"broken", R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<DriverSettings><JobList>)"};
inline constexpr SettingsFileCase kMissingFile = {"missing", nullptr};

}  // namespace testdrv
