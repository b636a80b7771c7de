// Tests of running and stopping a project with the variable database's test
// driver module: the manager list, the run-state bits, the driver's life
// cycle, the start options, the start-up dialog's texts and the
// last-interaction file through which an unsafe shutdown is detected.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "tests/common/WaitUntil.h"
#include "runtime/app/StartupProject.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/app/ProjectNetwork.h"
#include "runtime/app/ProjectLoggers.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/reports/Spooling.h"
#include "runtime/drivers/opc/OPCEditorDoc.h"
#include "runtime/rtdb/DBVarDoc.h"

#include <gtest/gtest.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

struct DriverState {
    LPBYTE input;
    LPBYTE output;
    DWORD inputSize, outputSize;
    int initCount, startupCount, shutdownCount, longOperation;
};

// The test side of the driver module the database loaded.
class TestDriver {
public:
    TestDriver() {
        m_module = LoadLibraryW(u"\\DRIVERS\\RtdbTestDriver.dll");
        if (m_module)
            m_state = reinterpret_cast<void (*)(DriverState*)>(
                reinterpret_cast<void*>(GetProcAddress(m_module, "RtdbTestDriver_State")));
    }
    ~TestDriver() {
        if (m_module) FreeLibrary(m_module);
    }
    bool Bound() const { return m_state != nullptr; }
    DriverState State() const {
        DriverState s{};
        m_state(&s);
        return s;
    }

private:
    HMODULE m_module = nullptr;
    void (*m_state)(DriverState*) = nullptr;
};

const char kDatabase[] =
    "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"64\" UseSharedMemory=\"0\" EnableInUseVarMng=\"1\"/>"
    "<VariableList>"
    "<Variable><Name Type=\"4\" AreaType=\"0\" Address=\"0\" Shared=\"1\">Level</Name></Variable>"
    "<Variable><Name Type=\"8\" AreaType=\"2\" Address=\"8\" Shared=\"1\" Retentive=\"1\">Hours</Name></Variable>"
    "</VariableList>"
    "<DriverList><Driver><Name FileName=\"RtdbTestDriver.dll\">TestDriver</Name></Driver></DriverList>";

class ProjectRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Write("Plant.hmiprj", Section("ProjectSettings", "<ProjectExecution StartupSynoptic=\"Main\"/>"));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    }
    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
};

TEST_F(ProjectRunTest, RunAndStopDriveTheManagersAndTheDriver) {
    TestDriver driver;
    ASSERT_TRUE(driver.Bound());
    const DriverState before = driver.State();

    CStartupProject dialog(&doc);
    ASSERT_TRUE(doc.RunProject(&dialog));
    const std::vector<CThreadInterface*> managers = doc.GetManagerList();
    // The spooler, the database, the alarms, the data loggers, the network
    // client (no server without its settings), the OPC client, the document
    // itself.
    ASSERT_EQ(managers.size(), 7u);
    EXPECT_EQ(managers[0], static_cast<CThreadInterface*>(doc.GetSpooler()));
    EXPECT_EQ(managers[1], doc.GetDatabase());
    EXPECT_EQ(managers[2], static_cast<CThreadInterface*>(doc.GetAlarmManager()));
    EXPECT_EQ(managers[3], &GetProjectLoggers(doc));
    ASSERT_NE(doc.GetNetwork(), nullptr);
    EXPECT_EQ(managers[4], static_cast<CThreadInterface*>(&doc.GetNetwork()->Client));
    EXPECT_EQ(managers[5], static_cast<CThreadInterface*>(doc.GetOPCClient()));
    EXPECT_EQ(managers[6], static_cast<CThreadInterface*>(&doc));
    const BYTE running = RUNSTATE_RUNNING | RUNSTATE_MANAGERS_RUNNING | RUNSTATE_SCREENS_OPEN | RUNSTATE_STARTED;
    EXPECT_EQ(doc.GetRunState() & running, running);
    EXPECT_FALSE(doc.IsInStoppingMode());
    EXPECT_EQ(doc.RunningWord(), 1);
    EXPECT_EQ(doc.EffectiveStartupScreen, CString(u"Main"));

    DriverState s = driver.State();
    EXPECT_EQ(s.initCount, before.initCount + 1);
    EXPECT_EQ(s.startupCount, before.startupCount + 1);
    EXPECT_EQ(s.input, doc.GetDatabase()->InputArea);

    // A device value reaches the variable through the shared input area.
    s.input[0] = 0x34;
    s.input[1] = 0x12;
    EXPECT_EQ(doc.GetDatabase()->FindVariable(u"Level")->GetValueAsDouble(), double(0x1234));

    // The dialog logged each status text once, in the order of the run.
    const std::vector<CString> log = dialog.GetLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), CString(u"Initialize and Loading Users..."));
    EXPECT_EQ(log.back(), CString(u"Loading startup Screen..."));
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Project running: Plant.hmiprj"));

    doc.PrepareStopProject();
    EXPECT_TRUE(doc.IsInStoppingMode());
    EXPECT_EQ(doc.GetRunState() & RUNSTATE_SCREENS_OPEN, 0);
    ASSERT_TRUE(doc.StopProject(nullptr));
    EXPECT_TRUE(doc.GetManagerList().empty());
    EXPECT_EQ(doc.GetRunState() & (RUNSTATE_RUNNING | RUNSTATE_MANAGERS_RUNNING), 0);
    EXPECT_EQ(doc.RunningWord(), 0);
    EXPECT_EQ(driver.State().shutdownCount, before.shutdownCount + 1);
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Initiate Stopping procedure for project Plant.hmiprj"));

    // A second run after the stop works the same way.
    ASSERT_TRUE(doc.RunProject(nullptr));
    EXPECT_EQ(driver.State().startupCount, before.startupCount + 2);
    ASSERT_TRUE(doc.StopProject(nullptr));
}

TEST_F(ProjectRunTest, WithoutTheDriverOptionNoDriverIsStarted) {
    TestDriver driver;
    ASSERT_TRUE(driver.Bound());
    const DriverState before = driver.State();
    doc.StartOptions1 = BYTE(doc.StartOptions1 & ~START_DRIVERS);
    doc.StartOptions2 = BYTE(doc.StartOptions2 & ~START_HISLOG_AND_SPOOLER);
    ASSERT_TRUE(doc.RunProject(nullptr));
    EXPECT_EQ(driver.State().initCount, before.initCount);
    EXPECT_EQ(driver.State().startupCount, before.startupCount);
    // Without the historical log there is no last-interaction file.
    EXPECT_FALSE(folder.Exists("LOGS/LastInteraction.xml"));
    ASSERT_TRUE(doc.StopProject(nullptr));
}

// The file says "Active" while the project runs and is cleared by the stop,
// so a run that never reached its stop is reported at the next start.
TEST_F(ProjectRunTest, UnsafeShutdownIsDetectedByTheNextStart) {
    struct Case {
        const char* file;  // null: no file yet
        bool unsafe;
        const char16_t* boot;
    } cases[] = {
        {nullptr, false, u"Booting up : Last interaction was on -"},
        {"<DateTime Active=\"1\">2026-12-14T10:00:00Z</DateTime>", true, u"Booting up from an unsafe shut down"},
        {"<DateTime Active=\"0\">2026-12-14T10:00:00Z</DateTime>", false, u"Booting up : Last interaction was on "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        std::filesystem::remove(folder.Host("LOGS/LastInteraction.xml"));
        if (c.file) folder.Write("LOGS/LastInteraction.xml", Section("LastInteraction", c.file));
        ASSERT_TRUE(doc.RunProject(nullptr));
        EXPECT_EQ(doc.BootedFromUnsafeShutdown, c.unsafe);
        // The historical-log writer shows the line on its own thread.
        EXPECT_TRUE(testutil::WaitUntil([&] { return apptest::HasText(apptest::SystemTexts(), c.boot); }, 10000));
        EXPECT_NE(folder.Read("LOGS/LastInteraction.xml").find("Active=\"1\""), std::string::npos);
        doc.PrepareStopProject();
        ASSERT_TRUE(doc.StopProject(nullptr));
        EXPECT_NE(folder.Read("LOGS/LastInteraction.xml").find("Active=\"0\""), std::string::npos);
    }
}

TEST(StartupProjectTest, RepeatedTextIsLoggedOnceAndTheBarStaysInItsRange) {
    CWdeDoc doc;
    doc.SetPathName(u"\\P\\Plant.hmiprj");
    CStartupProject dialog(&doc);
    EXPECT_EQ(dialog.GetTitle(), CString(u"Plant.hmiprj"));
    dialog.SetStatusText(u"a");
    dialog.SetStatusText(u"a");
    dialog.SetStatusText(u"b");
    dialog.SetStatusText(u"a");
    EXPECT_EQ(dialog.GetLog(), (std::vector<CString>{u"a", u"b", u"a"}));
    dialog.SetRange(0, 2);
    dialog.StepIt();
    dialog.StepIt();
    EXPECT_EQ(dialog.GetPos(), 2);
    // The bar's own rule: past the end it goes on from the start.
    dialog.StepIt();
    EXPECT_EQ(dialog.GetPos(), 1);
    dialog.SetPos(7);
    EXPECT_EQ(dialog.GetPos(), 2);
}

}  // namespace
