// A stop asked for while the driver's start is still loading a large
// settings file: the start is left at its next step, the stop returns, and
// the next run starts normally.
#include "tests/driver/common/DriverFixture.h"

#include "tests/common/WaitUntil.h"

#include <atomic>
#include <thread>

using testdrv::DriverFixture;

namespace {

// One station, `count` read jobs of one variable each at their own address.
std::string LargeSettingsFile(int count, testdrv::FakeHost& host) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<DriverSettings>"
                      "<GeneralSettings PollingTime=\"250\"/><JobList>";
    xml.reserve(size_t(count) * 140);
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        host.Add("T" + n, DRIVER_VAR_WORD, 2);
        xml += "<Job><Name Station=\"S1\" Type=\"0\">J" + n + "</Name><VariableList V0=\"T" + n +
               "\"/><DeviceTaskSettings DeviceAddress=\"DB1:" + std::to_string(i * 4) + "\"/></Job>";
    }
    xml += "</JobList><StationList><Station><Name>S1</Name></Station></StationList></DriverSettings>";
    return xml;
}

class StopDuringStartTest : public DriverFixture {
protected:
    // Starts Init on its own thread (the host's start thread).
    void StartInit() {
        m_initThread = std::thread([this] {
            m_initResult = lib().Init("\\Proj\\Cfg\\Kaldra.drvsettings", &testdrv::FakeHost::VariableInfoCallback);
            m_initDone = true;
        });
    }
    void TearDown() override {
        if (m_initThread.joinable()) m_initThread.join();
        DriverFixture::TearDown();
    }

    std::thread m_initThread;
    std::atomic<int> m_initResult{-1};
    std::atomic<bool> m_initDone{false};
};

// Each way the host asks for the stop: its stop notice, or ShutDown alone
// from the thread that stops the project.
TEST_F(StopDuringStartTest, AStopEndsAStartThatIsStillLoading) {
    for (bool notice : {true, false}) {
        SCOPED_TRACE(notice ? "stop notice, then ShutDown" : "ShutDown alone");
        host().Reset();
        folder.WriteFile("Proj/Cfg/Kaldra.drvsettings", LargeSettingsFile(100000, host()));
        m_initDone = false;
        StartInit();
        ASSERT_TRUE(testutil::WaitUntil([&] { return lib().Initialising() || m_initDone; }, 10000));
        if (notice) lib().SetLongOperation(true);
        lib().ShutDown();
        // ShutDown waited for the start it stopped: the start ends at once
        // and left nothing behind.
        EXPECT_TRUE(testutil::WaitUntil([&] { return m_initDone.load(); }, 5000));
        m_initThread.join();
        EXPECT_EQ(m_initResult, 0);
        EXPECT_EQ(lib().Settings(), nullptr);
        EXPECT_EQ(lib().RunningHelpers(), nullptr);
        EXPECT_TRUE(host().HasLog("Driver start stopped"));
    }
    // The stop was taken by the start it ended: the next run loads.
    host().Reset();
    host().Add("A", DRIVER_VAR_WORD, 2);
    ASSERT_EQ(InitWith("<DriverSettings><JobList><Job><Name Station=\"S1\">J</Name><VariableList V0=\"A\"/>"
                       "<DeviceTaskSettings DeviceAddress=\"DB1:0\"/></Job></JobList><StationList><Station>"
                       "<Name>S1</Name></Station></StationList></DriverSettings>"),
              1);
    ASSERT_NE(Station("S1"), nullptr);
    EXPECT_NE(Station("S1")->FindTag("A"), nullptr);
}

// A stop notice that came before the start (the host stops while its start
// thread is only about to call Init) ends that start at once.
TEST_F(StopDuringStartTest, AStopNoticeBeforeTheStartEndsIt) {
    host().Add("A", DRIVER_VAR_WORD, 2);
    lib().SetLongOperation(true);
    EXPECT_EQ(InitWith("<DriverSettings><JobList><Job><Name Station=\"S1\">J</Name><VariableList V0=\"A\"/>"
                       "</Job></JobList></DriverSettings>"),
              0);
    EXPECT_TRUE(host().HasLog("Driver start stopped"));
    lib().SetLongOperation(false);
}

}  // namespace
