// The settings model: typed settings, merged station settings, task keys of
// jobs and dynamic variables, consecutive addresses of a job's variables,
// structure splitting and the swap converters.
#include "tests/driver/common/DriverFixture.h"

#include "driver/lib/Cluster.h"
#include "driver/lib/InUseManager.h"
#include "driver/lib/RunningHelper.h"

#include <set>
#include <sstream>

using namespace shmi_driver_lib;
using testdrv::DriverFixture;

namespace {

std::set<std::string> TaskKinds(StationSettings& s) {
    std::set<std::string> kinds;
    for (auto& task : s.Tasks) {
        std::ostringstream out;
        WriteTaskKind(task.first, out, "");
        kinds.insert(out.str());
    }
    return kinds;
}

std::string Job(const std::string& name, const std::string& attrs, const std::string& vars,
                const std::string& address = "DB1:0") {
    return "<Job><Name Station=\"S1\" " + attrs + ">" + name + "</Name><VariableList " + vars +
           "/><DeviceTaskSettings DeviceAddress=\"" + address + "\"/></Job>";
}

std::string File(const std::string& jobs, const std::string& stations = "<Station><Name>S1</Name></Station>",
                 const std::string& general = "<GeneralSettings WaitTime=\"7\" PollingTime=\"250\"/>") {
    return "<DriverSettings>" + general + "<JobList>" + jobs + "</JobList><StationList>" + stations +
           "</StationList></DriverSettings>";
}

TEST(TypedSettings, ReadWithDefaults) {
    SettingsMap m{{"t", "  two words"}, {"blank", "   "}, {"n", " 42x"},    {"neg", "-1"}, {"nan", "x1"},
                  {"yes", "true"},      {"no", "false"},  {"True", "True"}, {"one", "1"}};
    EXPECT_EQ(GetTextSetting(m, "t", "d"), "two");
    EXPECT_EQ(GetTextSetting(m, "blank", "d"), "d");
    EXPECT_EQ(GetTextSetting(m, "missing", "d"), "d");
    EXPECT_EQ(GetIntSetting(m, "n", 5), 42u);
    EXPECT_EQ(GetIntSetting(m, "neg", 5), 0xFFFFFFFFu);
    EXPECT_EQ(GetIntSetting(m, "nan", 5), 5u);
    EXPECT_EQ(GetIntSetting(m, "missing", 5), 5u);
    EXPECT_TRUE(GetBoolSetting(m, "yes", false));
    EXPECT_FALSE(GetBoolSetting(m, "no", true));
    EXPECT_TRUE(GetBoolSetting(m, "True", true));
    EXPECT_FALSE(GetBoolSetting(m, "one", false));
    EXPECT_EQ(GetStationName(m), "No name");
}

TEST(SwapConverters, WholeUnitsOnly) {
    struct Case {
        Converter convert;
        std::vector<uint8_t> in, out;
    };
    const Case cases[] = {
        {&SwapBytes, {1, 2, 3}, {2, 1, 3}},
        {&SwapBytes, {1, 2, 3, 4}, {2, 1, 4, 3}},
        {&SwapWords, {0, 1, 2, 3, 4, 5}, {2, 3, 0, 1, 4, 5}},
        {&SwapWords, {0, 1, 2}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        TagEntry tag;
        tag.Size = uint32_t(c.in.size());
        std::vector<uint8_t> bytes = c.in;
        c.convert(tag, bytes.data());
        EXPECT_EQ(bytes, c.out);
    }
}

class SettingsModelTest : public DriverFixture {};

TEST_F(SettingsModelTest, TaskKeysOfJobs) {
    struct Case {
        const char* attrs;
        std::set<std::string> kinds;
    };
    const Case cases[] = {
        {"Type=\"0\" PollingTime=\"1000\"", {"Task STATIC - INPUT - PERIODIC - 1000"}},
        {"Type=\"1\" PollingTime=\"500\"",
         {"Task STATIC - OUTPUT - ON_VALUE_CHANGED", "Task STATIC - INPUT - PERIODIC - 500"}},
        {"Type=\"2\" PollingTime=\"500\"", {"Task STATIC - OUTPUT - ON_VALUE_CHANGED"}},
        {"Type=\"3\" PollingTime=\"200\"", {"Task STATIC - OUTPUT - PERIODIC - 200"}},
        {"Type=\"0\" ConditionalVariable=\"Go\"", {"Task STATIC - INPUT - ON_CONDITION_VAR - Go"}},
        {"Type=\"1\" ConditionalVariable=\"Go\"",
         {"Task STATIC - OUTPUT - ON_CONDITION_VAR - Go", "Task STATIC - INPUT - ON_CONDITION_VAR - Go"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        host().Reset();
        host().Add("A", DRIVER_VAR_WORD, 2);
        host().Add("Go", DRIVER_VAR_BIT, 1);
        ASSERT_EQ(InitWith(File(Job("J", c.attrs, "V0=\"A\""))), 1);
        StationSettings* s = Station("S1");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(TaskKinds(*s), c.kinds);
        for (auto& task : s->Tasks) EXPECT_EQ(task.second.Clusters.size(), 1u);
        if (TagEntry* go = s->FindTag("Go")) {
            EXPECT_TRUE(go->IsConditionVariable);
            EXPECT_FALSE(go->WriteAtStart);
        }
        EXPECT_EQ(host().InUse("A"), 1);  // the host is told the tag is in use
    }
}

TEST_F(SettingsModelTest, JobsWithEqualKeysShareOneTask) {
    host().Add("A", DRIVER_VAR_WORD, 2);
    host().Add("B", DRIVER_VAR_WORD, 2);
    host().Add("C", DRIVER_VAR_WORD, 2);
    ASSERT_EQ(InitWith(File(Job("J1", "Type=\"0\" PollingTime=\"100\"", "V0=\"A\"") +
                            Job("J2", "Type=\"0\" PollingTime=\"100\"", "V0=\"B\"") +
                            Job("J3", "Type=\"0\" PollingTime=\"300\"", "V0=\"C\"") +
                            Job("J4", "Type=\"2\" PollingTime=\"1\"", "V0=\"A\"") +
                            Job("J5", "Type=\"2\" PollingTime=\"2\"", "V0=\"B\""))),
              1);
    StationSettings* s = Station("S1");
    ASSERT_EQ(s->Tasks.size(), 3u);
    for (auto& task : s->Tasks) {
        size_t groups = task.second.Groups.size();
        if (task.first.Trigger == PERIODIC)
            EXPECT_EQ(groups, task.first.Period == 100 ? 2u : 1u);
        else
            EXPECT_EQ(groups, 2u);
    }
    // The index lists each tag's clusters in every task.
    EXPECT_EQ(s->TagClusters[s->FindTag("A")].size(), 2u);
}

TEST_F(SettingsModelTest, StationSettingsMergeAndBareStations) {
    host().Add("A", DRIVER_VAR_WORD, 2);
    host().Add("State", DRIVER_VAR_BYTE, 1);
    ASSERT_EQ(
        InitWith(File(Job("J1", "Type=\"0\"", "V0=\"A\"") +
                          "<Job><Name Station=\"Ghost\" Type=\"0\">J2</Name><VariableList V0=\"A\"/></Job>",
                      "<Station><Name StateVariable=\"State\">S1</Name><GeneralSettings WaitTime=\"9\"/></Station>"
                      "<Station><Name>S2</Name></Station>")),
        1);
    StationSettings* s1 = Station("S1");
    StationSettings* s2 = Station("S2");
    StationSettings* ghost = Station("Ghost");
    ASSERT_TRUE(s1 && s2 && ghost);
    EXPECT_EQ(s1->WaitTime, 9u);
    EXPECT_EQ(s2->WaitTime, 7u);
    EXPECT_EQ(s2->Settings["GeneralSettings.PollingTime"], "250");
    ASSERT_NE(s1->StateVariable, nullptr);
    EXPECT_EQ(s1->StateVariable->Name, "State");
    // Named only by a job: its name and nothing else.
    EXPECT_EQ(ghost->Settings.size(), 1u);
    EXPECT_EQ(ghost->Settings["StationName"], "Ghost");
    EXPECT_EQ(ghost->WaitTime, 0u);
}

TEST_F(SettingsModelTest, WriteAtStartOfTheJobLastInNameOrder) {
    host().Add("A", DRIVER_VAR_WORD, 2);
    host().Add("B", DRIVER_VAR_WORD, 2);
    ASSERT_EQ(InitWith(File(Job("J1", "Type=\"2\" OutputAtStartup=\"true\"", "V0=\"A\" V1=\"B\"") +
                            Job("J2", "Type=\"2\" OutputAtStartup=\"false\"", "V0=\"A\"") +
                            Job("J3", "Type=\"0\" ConditionalVariable=\"B\"", "V0=\"A\"", "DB9:0"))),
              1);
    StationSettings* s = Station("S1");
    EXPECT_FALSE(s->FindTag("A")->WriteAtStart);
    EXPECT_FALSE(s->FindTag("B")->WriteAtStart);
    EXPECT_TRUE(s->FindTag("B")->IsConditionVariable);
}

TEST_F(SettingsModelTest, JobVariablesLieOneAfterTheOther) {
    host().Add("A", DRIVER_VAR_WORD, 2);
    host().Add("B", DRIVER_VAR_DWORD, 4);
    host().AddStructure("S", {{"m1", DRIVER_VAR_BYTE, 1}, {"m2", DRIVER_VAR_WORD, 2}, {"m3", DRIVER_VAR_FLOAT, 4}}, 7);
    host().Add("C", DRIVER_VAR_BYTE, 1);
    ASSERT_EQ(InitWith(File(Job("J", "Type=\"0\" SwapByte=\"true\" SwapWord=\"true\"",
                                "V0=\"A\" V1=\"B\" V2=\"S\" V3=\"C\"", "DB1:10"))),
              1);
    StationSettings* s = Station("S1");
    ASSERT_EQ(s->Tasks.size(), 1u);
    const TaskData& data = s->Tasks.begin()->second;
    std::vector<std::pair<std::string, std::string>> groups;
    for (const TagGroup& g : data.Groups) {
        ASSERT_EQ(g.Tags.size(), 1u);
        EXPECT_EQ(g.Mode, SWAP_BYTES);
        EXPECT_EQ(g.Tags.front().second, &SwapBytes);
        groups.emplace_back(g.Tags.front().first->Name, g.Address);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"A", "Addr=DB1:10|"},    {"B", "Addr=DB1:12|"},    {"S:m1", "Addr=DB1:16|"},
        {"S:m2", "Addr=DB1:17|"}, {"S:m3", "Addr=DB1:19|"}, {"C", "Addr=DB1:23|"}};
    EXPECT_EQ(groups, expected);
    // The structure's own entry is a tag of the station but in no group.
    ASSERT_NE(s->FindTag("S"), nullptr);
    EXPECT_EQ(s->FindTag("S:m2")->Type, DRIVER_VAR_WORD);
}

TEST_F(SettingsModelTest, UnreadableStartAddressIsReportedPerTask) {
    host().Add("A", DRIVER_VAR_WORD, 2);
    ASSERT_EQ(InitWith(File(Job("J", "Type=\"1\"", "V0=\"A\"", "nonsense"))), 1);
    StationSettings* s = Station("S1");
    for (auto& task : s->Tasks) EXPECT_TRUE(task.second.Groups.empty());
    EXPECT_EQ(host().CountLogs("Split structure error calculating next address for tag A from "), 2);
}

TEST_F(SettingsModelTest, DynamicVariablesAndStructures) {
    host().Add("A", DRIVER_VAR_WORD, 2);
    host().Add("D", DRIVER_VAR_WORD, 2);
    host().AddStructure("T", {{"x", DRIVER_VAR_WORD, 2}, {"txt", DRIVER_VAR_STRING, 8}, {"y", DRIVER_VAR_WORD, 2}}, 12);
    ASSERT_EQ(InitWith(File(Job("J", "Type=\"0\"", "V0=\"A\""))), 1);
    folder.WriteFile("dv.xml", R"(<DV><Variable Name="D" Settings="Sta=S1|Addr=DB5:0|"/>
<Variable Name="T" Settings="Sta=S1|TaskType=0|Addr=DB6:0|"/></DV>)");
    ASSERT_EQ(lib().DynamicVariable("\\dv.xml"), 1);
    EXPECT_TRUE(lib().DynamicMode());
    StationSettings* s = Station("S1");
    // No TaskType: an output task on changes and a reading one at the
    // station's polling time.
    std::set<std::string> kinds = TaskKinds(*s);
    EXPECT_TRUE(kinds.count("Task DYNAMIC - OUTPUT - ON_VALUE_CHANGED"));
    EXPECT_TRUE(kinds.count("Task DYNAMIC - INPUT - PERIODIC - 250"));
    // The structure's first member is added; the string stops the split.
    std::set<std::string> grouped;
    for (auto& task : s->Tasks)
        for (const TagGroup& g : task.second.Groups) grouped.insert(g.Tags.front().first->Name);
    EXPECT_TRUE(grouped.count("T:x"));
    EXPECT_FALSE(grouped.count("T:txt"));
    EXPECT_FALSE(grouped.count("T:y"));
    EXPECT_TRUE(host().HasLog("Split structure error calculating due to string fieldT:txt from Addr=DB6:0|"));
}

TEST_F(SettingsModelTest, DynamicModeDeclaresSystemVariablesInUse) {
    host().Add("A", DRIVER_VAR_WORD, 2);
    host().Add("Plant:ActTimeSec", DRIVER_VAR_WORD, 2);
    host().Add("Plant:Speed", DRIVER_VAR_WORD, 2);
    ASSERT_EQ(InitWith(File(Job("J", "Type=\"0\"", "V0=\"A\""))), 1);
    folder.WriteFile("dv.xml", R"(<DV><Variable Name="Plant:ActTimeSec" Settings="Sta=S1|Addr=DB5:0|"/>
<Variable Name="Plant:Speed" Settings="Sta=S1|Addr=DB5:2|"/></DV>)");
    ASSERT_EQ(lib().DynamicVariable("\\dv.xml"), 1);
    InUseManager& inUse = lib().RunningHelpers()->Helpers().front()->InUse();
    EXPECT_TRUE(inUse.IsInUse("Plant:ActTimeSec"));
    EXPECT_FALSE(inUse.IsInUse("Plant:Speed"));
}

TEST_F(SettingsModelTest, OddSettingsLoadWithDefaults) {
    const char* jobs[] = {
        "<Job><Name Station=\"S1\" Type=\"x\" PollingTime=\"-5\">J</Name><VariableList V0=\"Unknown\"/></Job>",
        "<Job><Name Type=\"0\">J</Name><VariableList V0=\"A\"/></Job>",  // no station: the station named ""
        "<Job><Name Station=\"S1\" Type=\"0\">J</Name><VariableList/></Job>",
        "<Job><Name Station=\"S1\" Type=\"99\" ConditionalVariable=\"\">J</Name><VariableList V0=\"A\" V1=\"A\"/>"
        "<DeviceTaskSettings DeviceAddress=\"DB1:0\"/></Job>",
    };
    for (const char* job : jobs) {
        SCOPED_TRACE(job);
        host().Reset();
        host().Add("A", DRIVER_VAR_WORD, 2);
        ASSERT_EQ(InitWith(File(job)), 1);
        StationSettings* s = Station("S1");
        ASSERT_NE(s, nullptr);
        if (TagEntry* unknown = s->FindTag("Unknown")) {
            // A variable the host does not know stays a one-byte bit tag.
            EXPECT_EQ(unknown->Type, DRIVER_VAR_BIT);
            EXPECT_EQ(unknown->Size, 1u);
        }
    }
}

TEST_F(SettingsModelTest, VariableInformationStaysInItsBuffer) {
    const std::string longName(300, 'L');
    const std::string longMember(260, 'm');
    host().Add(longName, DRIVER_VAR_DWORD, 4);
    host().AddStructure("S", {{longMember, DRIVER_VAR_WORD, 2}}, 2);
    ASSERT_EQ(InitWith(File(Job("J", "Type=\"0\"", "V0=\"" + longName + "\" V1=\"S\""))), 1);
    StationSettings* s = Station("S1");
    // Too long for the host's buffer: not asked, so not described.
    EXPECT_EQ(s->FindTag(longName)->Size, 1u);
    // A member name the host fills to the buffer's end is cut there.
    TagEntry* member = s->FindTag("S:" + longMember.substr(0, DRIVER_VARINFO_NAME_CAPACITY));
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->Size, 2u);
}

TEST_F(SettingsModelTest, MissingSettingsFileFailsAndLogs) {
    DriverLog::Instance().SetDebugWindow(true);
    EXPECT_EQ(lib().Init("\\Proj\\Cfg\\Missing.drvsettings", &testdrv::FakeHost::VariableInfoCallback), 0);
    EXPECT_EQ(lib().Settings(), nullptr);
    EXPECT_TRUE(host().HasLog(
        "] Error loading driver settings from file \"\\Proj\\Cfg\\Missing.drvsettings\" : File not found\n"));
    EXPECT_EQ(lib().GetRunStatus(), 1);
}

}  // namespace
