// Reading the driver settings file into flat maps, the dynamic-variable file
// and the items of a dynamic settings text.
#include "platform/platform.h"

#include "driver/lib/SettingsFile.h"
#include "tests/driver/common/SettingsFiles.h"
#include "tests/driver/common/TestFolder.h"

#include <gtest/gtest.h>

using namespace shmi_driver_lib;

namespace {

struct Maps {
    SettingsMap general;
    std::map<std::string, SettingsMap> stations;
    std::map<std::string, SettingsMap> jobs;
};

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetDataRoot(folder.Host()); }
    void TearDown() override { plat::SetDataRoot(""); }

    Maps Read(const std::string& xml) {
        folder.WriteFile("Proj/Kaldra.drvsettings", xml);
        Maps m;
        ReadSettingsFile("\\Proj\\Kaldra.drvsettings", m.general, m.stations, m.jobs);
        return m;
    }

    testdrv::TestFolder folder;
};

TEST_F(SettingsFileTest, FlattensSectionsJobsAndStations) {
    Maps m = Read(R"(<?xml version="1.0"?>
<AnyRoot>
  <GeneralSettings WaitTime="5" PollingTime="100"/>
  <MPIDriverSettings LocalDeviceID="3"/>
  <JobList>
    <Job><Name Station="S1" Type="0">J1</Name><VariableList V1="B" V0="A" X7="x"/>
         <DeviceTaskSettings DeviceAddress="DB1:0"/></Job>
    <Whatever><Name>J2</Name><VariableList V0="C"/></Whatever>
    <Job><Name Type="2"/></Job>
    <Job><Name Station="S2">J1</Name></Job>
  </JobList>
  <JobList><Job><Name>J3</Name></Job></JobList>
  <StationList>
    <Station><Name MaxRetries="3">S1</Name><GeneralSettings WaitTime="9"/></Station>
  </StationList>
  <VariableList A="1" B="2"/>
</AnyRoot>)");
    EXPECT_EQ(m.general["GeneralSettings.WaitTime"], "5");
    EXPECT_EQ(m.general["MPIDriverSettings.LocalDeviceID"], "3");
    // A root section named VariableList is numbered like a job's.
    EXPECT_EQ(m.general["VariableList.A00000"], "1");
    EXPECT_EQ(m.general["VariableList.B00001"], "2");

    ASSERT_EQ(m.jobs.size(), 3u);  // the job without a name is skipped
    SettingsMap& j1 = m.jobs["J1"];
    // Numbered by position: the variables keep the file's order.
    EXPECT_EQ(j1["VariableList.V00000"], "B");
    EXPECT_EQ(j1["VariableList.V00001"], "A");
    EXPECT_EQ(j1["VariableList.X00002"], "x");
    EXPECT_EQ(j1["DeviceTaskSettings.DeviceAddress"], "DB1:0");
    // Two jobs of one name merge, the later value winning.
    EXPECT_EQ(j1["Name.Station"], "S2");
    EXPECT_EQ(j1["Name.Type"], "0");
    EXPECT_EQ(m.jobs["J2"]["VariableList.V00000"], "C");
    EXPECT_TRUE(m.jobs.count("J3"));  // from the second JobList

    EXPECT_EQ(m.stations["S1"]["Name.MaxRetries"], "3");
    EXPECT_EQ(m.stations["S1"]["GeneralSettings.WaitTime"], "9");
}

TEST_F(SettingsFileTest, VariableListStopsAfterTenThousand) {
    std::string attrs;
    for (int i = 0; i < 10002; ++i) attrs += " V" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    Maps m = Read("<R><JobList><Job><Name>J</Name><VariableList" + attrs + "/></Job></JobList></R>");
    EXPECT_EQ(m.jobs["J"].size(), 10000u);
    EXPECT_EQ(m.jobs["J"]["VariableList.V09999"], "v9999");
}

// A file that is there but does not parse says where and why; only a file
// that is not there is "File not found".
TEST_F(SettingsFileTest, UnreadableFilesFailWithTheirReason) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "Not well-formed XML: Error document empty"},
        {"<R>\n<JobList></R>", "Not well-formed XML at line 2, column 10: Error reading end tag"},
        {"not xml at all", "Not well-formed XML: Error document empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        folder.WriteFile("Proj/Bad.drvsettings", c.text);
        Maps m;
        try {
            ReadSettingsFile("\\Proj\\Bad.drvsettings", m.general, m.stations, m.jobs);
            ADD_FAILURE() << "no failure";
        } catch (const LoadSettingsFailedException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_TRUE(m.general.empty());
    }
    Maps m;
    try {
        ReadSettingsFile("\\Proj\\Missing.drvsettings", m.general, m.stations, m.jobs);
        ADD_FAILURE() << "no failure";
    } catch (const LoadSettingsFailedException& e) {
        EXPECT_EQ(e.Message(), "File not found");
    }
}

// The files the framework's reader is tested on too: the library merges
// what has one name (the later value winning), takes every section in any
// order below any root, and skips nameless items.
TEST_F(SettingsFileTest, TheFilesOfBothReaders) {
    struct Case {
        testdrv::SettingsFileCase file;
        bool ok;
        const char* timeOut;  // "GeneralSettings.TimeOut"
        const char* jobs;  // name:Name.Type, ...
        const char* stations;  // name:Name.MaxRetries, ...
    };
    const Case cases[] = {
        {testdrv::kOrderedFile, true, "3000", "Read:2", "PLC1:7,PLC2:"},
        {testdrv::kJobListFirstFile, true, "4000", "J:", ""},
        {testdrv::kOtherRootFile, true, "5000", "J:", ""},
        {testdrv::kNoDeclarationFile, true, "6000", "", ""},
        {testdrv::kBrokenFile, false, "", "", ""},
        {testdrv::kMissingFile, false, "", "", ""},
    };
    auto list = [](std::map<std::string, SettingsMap>& items, const char* key) {
        std::string out;
        for (auto& [name, map] : items) out += (out.empty() ? "" : ",") + name + ":" + map[key];
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.name);
        std::filesystem::remove(folder.Path() / "Proj/Both.drvsettings");
        if (c.file.text) folder.WriteFile("Proj/Both.drvsettings", c.file.text);
        Maps m;
        bool ok = true;
        try {
            ReadSettingsFile("\\Proj\\Both.drvsettings", m.general, m.stations, m.jobs);
        } catch (const LoadSettingsFailedException&) {
            ok = false;
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(m.general["GeneralSettings.TimeOut"], c.timeOut);
        EXPECT_EQ(list(m.jobs, "Name.Type"), c.jobs);
        EXPECT_EQ(list(m.stations, "Name.MaxRetries"), c.stations);
    }
}

TEST_F(SettingsFileTest, DynamicVariableFile) {
    folder.WriteFile("dv.xml", R"(<DV><Variable Name="A" Settings="Sta=S|Addr=DB1:0|"/><Other Name="X"/>
<Variable Name="B"/><Variable Settings="x"/></DV>)");
    DynamicVariableList list = ReadDynamicVariableFile("\\dv.xml");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (std::pair<std::string, std::string>("A", "Sta=S|Addr=DB1:0|")));
    EXPECT_EQ(list[1], (std::pair<std::string, std::string>("B", "")));
    EXPECT_THROW(ReadDynamicVariableFile("\\missing.xml"), std::exception);
}

TEST(DynamicSettingsText, ItemsAreTakenOutInOrder) {
    struct Case {
        const char* text;
        const char* station;
        int taskType;
        const char* cv;
        bool startOut;
        const char* description;
    };
    const Case cases[] = {
        {"Sta=PLC1|TaskType=0|CV=|StartOut=1|Addr=DB1:4|", "PLC1", 0, "", true, "Addr=DB1:4|"},
        {"Addr=DB1:4|Sta=PLC1|", "PLC1", 1, "", false, "Addr=DB1:4|"},
        {"Sta=P|TaskType=x|Typ=4|CV=Go|", "P", 1, "Go", false, ""},
        {"Sta=P|TaskType=3", "P", 3, "", false, ""},
        // A key met inside another item's value is taken from there.
        {"Addr=CV=zz|Sta=S|", "S", 1, "zz", false, "Addr="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DynamicTaskSettings s;
        std::string rest = ParseDynamicTaskSettings(c.text, s);
        EXPECT_EQ(s.Station, c.station);
        EXPECT_EQ(s.TaskType, c.taskType);
        EXPECT_EQ(s.CV, c.cv);
        EXPECT_EQ(s.StartOut, c.startOut);
        EXPECT_EQ(rest, c.description);
    }
}

}  // namespace
