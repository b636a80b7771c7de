// The compiled run-time alarms and events: written by the start that built
// the lists, read back by the next start as they were, and passed over once
// a file they were made from is newer or when they do not read.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/app/ProjectLogic.h"
#include "runtime/app/WdeDoc.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

const char kDatabase[] = "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"256\" UseSharedMemory=\"0\"/>"
                         "<VariableList>"
                         "<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
                         "<Variable><Name Type=\"8\" AreaType=\"1\">Tank</Name><EventList n0=\"High\"/>"
                         "<AlarmList n0=\"Over\"/></Variable>"
                         "</VariableList>";

const char kEvents[] = "<EventList><Event><Name Variable=\"Level\" Condition=\"1\" Value=\"10\">High</Name></Event>"
                       "<Event><Name>Manual</Name></Event></EventList>";

const char kAlarms[] = "<AlarmList><Alarm><Name Variable=\"Level\">Pump</Name><ThresholdList><Threshold>"
                       "<Name>Hi</Name><Execution Threshold=\"50\"/></Threshold></ThresholdList></Alarm>"
                       "<Alarm><Name>Over</Name><ThresholdList><Threshold><Name>Hi</Name>"
                       "<Execution Threshold=\"80\"/></Threshold></ThresholdList></Alarm></AlarmList>";

struct Start {
    explicit Start(const ProjectFolder& folder) {
        EXPECT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        EXPECT_TRUE(doc.RunProject(nullptr));
    }
    ~Start() {
        doc.PrepareStopProject();
        EXPECT_TRUE(doc.StopProject(nullptr));
    }
    std::vector<std::string> Alarms() {
        std::vector<std::string> names;
        for (CAlarmObject* alarm : doc.GetAlarmManager()->GetRuntimeAlarms())
            names.push_back(alarm->m_strName.ToUtf8() + "@" + alarm->Variable.ToUtf8());
        return names;
    }
    std::vector<std::string> Events() {
        std::vector<std::string> names;
        for (CEventObject* event : doc.GetProjectLogic()->GetRunTimeEvents())
            names.push_back(event->Name.ToUtf8() + "@" + event->Variable.ToUtf8());
        return names;
    }
    CWdeDoc doc;
};

class CompiledListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Write("Plant.hmiprj", Section("ProjectSettings", "<ProjectExecution/>"));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        folder.Write("plant.hmievt", Section("Events", kEvents));
        folder.Write("plant.hmialr", Section("Alarms", kAlarms));
    }
    // Moves a file's last write by the seconds given.
    void Shift(const std::string& name, int seconds) {
        const auto t = std::filesystem::last_write_time(folder.Host(name));
        std::filesystem::last_write_time(folder.Host(name), t + std::chrono::seconds(seconds));
    }
    void AgeSources() {
        for (const char* name : {"Plant.hmiprj", "plant.hmirealtimedb", "plant.hmievt", "plant.hmialr"})
            Shift(name, -100);
    }

    apptest::OutputWindow output;
    ProjectFolder folder;
};

TEST_F(CompiledListsTest, SecondStartReadsTheListsTheFirstWroteAsTheyWere) {
    std::vector<std::string> alarms, events;
    {
        Start first(folder);
        alarms = first.Alarms();
        events = first.Events();
        CString expected = folder.Path("plant.hmialr_c");
        expected.MakeLower();
        EXPECT_EQ(first.doc.GetCompiledAlarmsPath(), expected);
    }
    ASSERT_EQ(alarms.size(), 2u);
    ASSERT_EQ(events.size(), 3u);
    ASSERT_TRUE(folder.Exists("plant.hmialr_c"));
    ASSERT_TRUE(folder.Exists("plant.hmievt_c"));
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Saving Alarms..."));
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Saving Events..."));
    const std::string alarmFile = folder.Read("plant.hmialr_c"), eventFile = folder.Read("plant.hmievt_c");
    AgeSources();
    {
        // Read back and written again, the lists give the same files.
        Start second(folder);
        EXPECT_EQ(second.Alarms(), alarms);
        EXPECT_EQ(second.Events(), events);
        ASSERT_TRUE(second.doc.SaveCompiledAlarms());
        ASSERT_TRUE(second.doc.SaveCompiledEvents());
        EXPECT_EQ(folder.Read("plant.hmialr_c"), alarmFile);
        EXPECT_EQ(folder.Read("plant.hmievt_c"), eventFile);
    }
    // The compiled files alone carry an entry the sections do not have.
    std::string injected = eventFile;
    const size_t at = injected.find("</EventList>");
    ASSERT_NE(at, std::string::npos);
    injected.insert(at, "<Event><Name>FromFile</Name></Event>");
    folder.Write("plant.hmievt_c", injected);
    {
        Start third(folder);
        EXPECT_EQ(third.Alarms(), alarms);
        std::vector<std::string> expected = events;
        expected.push_back("FromFile@");
        EXPECT_EQ(third.Events(), expected);
        // Nothing was built, so nothing was written.
        EXPECT_EQ(folder.Read("plant.hmievt_c"), injected);
        EXPECT_EQ(folder.Read("plant.hmialr_c"), alarmFile);
    }
}

TEST_F(CompiledListsTest, NewerSectionOrDamagedFileBuildsTheListsAgain) {
    { Start first(folder); }
    AgeSources();
    // A changed alarm section: its compiled file is passed over and rewritten.
    folder.Write("plant.hmialr", Section("Alarms", "<AlarmList><Alarm><Name Variable=\"Level\">Only</Name>"
                                                   "</Alarm></AlarmList>"));
    Shift("plant.hmialr_c", -200);
    // The events' compiled file does not read.
    folder.Write("plant.hmievt_c", "<?xml version=\"1.0\"?><Other/>");
    {
        Start second(folder);
        EXPECT_EQ(second.Alarms(), std::vector<std::string>{"Only@Level"});
        EXPECT_EQ(second.Events().size(), 3u);
    }
    EXPECT_NE(folder.Read("plant.hmialr_c").find(">Only<"), std::string::npos);

    // A string table written after the alarms' file: the template alarms
    // may have other bits now, so the alarms are built again.
    std::string marked = folder.Read("plant.hmialr_c");
    const size_t only = marked.find(">Only<");
    ASSERT_NE(only, std::string::npos);
    folder.Write("plant.hmialr_c", marked.replace(only, 6, ">Marked<"));
    folder.Write("plantstring.English", "");
    for (int i = 0; i < 4; ++i) AgeSources();
    Shift("plant.hmialr_c", -200);
    {
        Start third(folder);
        EXPECT_EQ(third.Alarms(), std::vector<std::string>{"Only@Level"});
    }
    EXPECT_EQ(folder.Read("plant.hmialr_c").find(">Marked<"), std::string::npos);
    EXPECT_NE(folder.Read("plant.hmievt_c").find("<EventList>"), std::string::npos);
}

}  // namespace
