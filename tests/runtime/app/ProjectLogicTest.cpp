// Events and scalings as the project starts and stops them: the sections,
// the run-time events of definitions and of variables that list them, the
// threads, running an event by name and by command, and the stop.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/ProjectLogic.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

// Tank lists two events: "High", which Events() defines, and "Missing", which it does not. The
// first gives Tank a run-time event of its own, the second an error text at start.
const char kDatabase[] =
    "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"256\" UseSharedMemory=\"0\"/>"
    "<VariableList>"
    "<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
    "<Variable><Name Type=\"8\" AreaType=\"1\">Tank</Name><EventList n0=\"High\" n1=\"Missing\"/></Variable>"
    "<Variable><Name Type=\"6\" AreaType=\"1\">Count</Name></Variable>"
    "<Variable><Name Type=\"8\" AreaType=\"1\">Raw</Name></Variable>"
    "<Variable><Name Type=\"8\" AreaType=\"1\">Scaled</Name></Variable>"
    "</VariableList>";

// The command is XML inside an attribute value, hence the entities. It adds 1 to Count, so Count
// tallies how many times events have run.
const char kCount[] = "<Commands n0=\"&lt;CommandType variable=&quot;Count&quot; action=&quot;4&quot; "
                      "value=&quot;1&quot; max=&quot;100000&quot;&gt;Variable&lt;/CommandType&gt;\"/>";

// "High" watches Level against 10, "Manual" names no variable and is run by name, and "Off" is
// disabled. They share kCount, so a test tells them apart by when Count rises.
std::string Events() {
    return std::string("<EventList>") + "<Event><Name Variable=\"Level\" Condition=\"1\" Value=\"10\">High</Name>" +
           kCount + "</Event>" + "<Event><Name>Manual</Name>" + kCount + "</Event>" +
           "<Event><Name Variable=\"Level\" Enable=\"0\">Off</Name>" + kCount + "</Event>" + "</EventList>";
}

// "S" sets no ranges, and the test sees ten raw units to one scaled unit. "Lost" names a variable
// that kDatabase lacks, so it fails at start while "S" goes on working.
const char kScalings[] = "<ScalingList><Scaling><Name RawVar=\"Raw\" ScaledVar=\"Scaled\">S</Name></Scaling>"
                         "<Scaling><Name RawVar=\"Raw\" ScaledVar=\"Nowhere\">Lost</Name></Scaling></ScalingList>";

class ProjectLogicTest : public ::testing::Test {
protected:
    // The files must exist before OnOpenDocument reads them. The function returns void because
    // ASSERT_TRUE needs that.
    void Open(bool withScalings) {
        folder.Write("Plant.hmiprj", Section("ProjectSettings", "<ProjectExecution/>"));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        folder.Write("plant.hmievt", Section("Events", Events()));
        if (withScalings) folder.Write("plant.hmiscl", Section("ListScaling", kScalings));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    }
    CDBVariableObj* Var(const char16_t* name) { return doc.GetDatabase()->FindVariable(name); }
    void Write(const char16_t* name, double value) { ASSERT_TRUE(Var(name)->SetValueDouble(value, nullptr)); }
    double Count() { return Var(u"Count")->GetValueAsDouble(); }
    // Events run on their own thread, so the count is polled for up to 10 seconds. The match is
    // exact: a count that has already gone past n times out and gives false.
    bool CountIs(double n) {
        return testutil::WaitUntil([&] { return Count() == n; }, 10000);
    }

    // Members are destroyed in reverse order, so the document goes before its folder and the
    // output window.
    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
};

TEST_F(ProjectLogicTest, RunBuildsAndStartsEventsAndScalingsAndStopEndsThem) {
    Open(true);
    CProjectLogic* logic = doc.GetProjectLogic();
    ASSERT_NE(logic, nullptr);
    ASSERT_EQ(logic->EventDefinitions().size(), 3u);
    // Both definitions are read from the file, "Lost" included; it fails later, when the project
    // starts.
    ASSERT_EQ(logic->ScalingDefinitions().size(), 2u);

    ASSERT_TRUE(doc.RunProject(nullptr));
    ASSERT_NE(logic->GetEventThread(), nullptr);
    ASSERT_NE(logic->GetScalingThread(), nullptr);
    // Enabled definitions, and one more for the variable that lists "High".
    EXPECT_NE(logic->FindRunTimeEvent(u"High"), nullptr);
    EXPECT_NE(logic->FindRunTimeEvent(u"Manual"), nullptr);
    EXPECT_EQ(logic->FindRunTimeEvent(u"Off"), nullptr);
    // The name is the event's followed by the variable's: "High" and "Tank" give "HighTank". The
    // copy watches Tank in place of Level.
    ASSERT_NE(logic->FindRunTimeEvent(u"HighTank"), nullptr);
    EXPECT_EQ(logic->FindRunTimeEvent(u"HighTank")->Variable, u"Tank");
    const auto texts = apptest::SystemTexts();
    EXPECT_TRUE(apptest::HasText(texts, u"Error : The Event 'Missing' cannot be found for the variable 'Tank'"));
    EXPECT_TRUE(apptest::HasText(texts, u"Cannot find the variable 'Nowhere' for the Scaling 'Lost'"));
    EXPECT_TRUE(apptest::HasText(texts, u"Scaling 'Lost' failed to initialize"));

    // 11 is over the limit of 10. Waiting for the exact count after each trigger keeps the next
    // one from being mistaken for it.
    Write(u"Level", 11);
    EXPECT_TRUE(CountIs(1));
    Write(u"Tank", 20);
    EXPECT_TRUE(CountIs(2));
    EXPECT_EQ(logic->ExecuteEvent(u"Manual"), 1);
    EXPECT_TRUE(CountIs(3));
    EXPECT_EQ(logic->ExecuteEvent(u"NoSuchEvent"), 0);
    // The name is not cut down to its last part, so a path ending in "Manual" does not run Manual.
    EXPECT_EQ(logic->ExecuteEvent(u"..\\Manual"), 0);
    // An Event command of a command list runs it the same way.
    CStringList commands;
    commands.AddTail(u"<CommandType eventname=\"Manual\">Event</CommandType>");
    doc.RunCommandList(commands);
    EXPECT_TRUE(CountIs(4));

    Write(u"Raw", 500);
    EXPECT_TRUE(testutil::WaitUntil([&] { return Var(u"Scaled")->GetValueAsDouble() == 50; }, 10000));
    // The scaling works backwards too: 25 written to Scaled becomes 250 in Raw.
    Write(u"Scaled", 25);
    EXPECT_TRUE(testutil::WaitUntil([&] { return Var(u"Raw")->GetValueAsDouble() == 250; }, 10000));

    doc.PrepareStopProject();
    ASSERT_TRUE(doc.StopProject(nullptr));
    EXPECT_EQ(logic->GetEventThread(), nullptr);
    EXPECT_EQ(logic->GetScalingThread(), nullptr);
    // Level falls below 10 and rises past it again, which would run High if the thread were alive.
    // Raw at 100 would likewise bring Scaled to 10, yet it keeps 25.
    Write(u"Level", 0);
    Write(u"Level", 30);
    Write(u"Raw", 100);
    EXPECT_EQ(Count(), 4);
    EXPECT_EQ(Var(u"Scaled")->GetValueAsDouble(), 25);

    // A second run starts everything again.
    ASSERT_TRUE(doc.RunProject(nullptr));
    // Level still holds 30 from the stopped phase, so it drops to 0 before 12 crosses the limit.
    // Count goes from 4 to 5.
    Write(u"Level", 0);
    Write(u"Level", 12);
    EXPECT_TRUE(CountIs(5));
    doc.PrepareStopProject();
    ASSERT_TRUE(doc.StopProject(nullptr));
}

TEST_F(ProjectLogicTest, WithoutScalingsNoScalingThreadStarts) {
    Open(false);
    ASSERT_TRUE(doc.RunProject(nullptr));
    EXPECT_EQ(doc.GetProjectLogic()->GetScalingThread(), nullptr);
    // With no scaling definitions even the start message is left out, while the one for events is
    // written.
    EXPECT_FALSE(apptest::HasText(apptest::SystemTexts(), u"Initializing Scalings..."));
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Initializing Events..."));
    doc.PrepareStopProject();
    ASSERT_TRUE(doc.StopProject(nullptr));
}

TEST_F(ProjectLogicTest, WithoutTheEventOptionNoEventStarts) {
    Open(true);
    // The bit is cleared before RunProject so that it applies to this start. The operators yield
    // an int, hence the cast back to BYTE.
    doc.StartOptions1 = BYTE(doc.StartOptions1 & ~START_EVENTS);
    ASSERT_TRUE(doc.RunProject(nullptr));
    EXPECT_EQ(doc.GetProjectLogic()->GetEventThread(), nullptr);
    // "Manual" is defined in the event file, but running it by name gives 0 when events were not
    // started. Scalings start regardless.
    EXPECT_EQ(doc.GetProjectLogic()->ExecuteEvent(u"Manual"), 0);
    EXPECT_NE(doc.GetProjectLogic()->GetScalingThread(), nullptr);
    doc.PrepareStopProject();
    ASSERT_TRUE(doc.StopProject(nullptr));
}

}  // namespace
