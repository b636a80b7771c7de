// Stations at run time against the test PLC: polling of tags in use, writes
// of host changes, batched in-use changes, condition sets, link loss and
// return, dynamic variables on a running station, and the faults a station
// thread must survive.
#include "tests/driver/common/DriverFixture.h"

#include "driver/lib/InUseManager.h"

#include <algorithm>

using namespace shmi_driver_lib;
using testdrv::DriverFixture;

namespace {

std::string Settings(const std::string& jobs, int inUseOffset = 10) {
    return "<DriverSettings><GeneralSettings DefRefreshTimeNotInUse=\"100\" InUseOffsetTime=\"" +
           std::to_string(inUseOffset) + "\" PollingTime=\"30\"/><JobList>" + jobs +
           "</JobList><StationList><Station><Name>S1</Name></Station></StationList></DriverSettings>";
}

std::string Job(const std::string& name, const std::string& attrs, const std::string& vars,
                const std::string& address) {
    return "<Job><Name Station=\"S1\" " + attrs + ">" + name + "</Name><VariableList " + vars +
           "/><DeviceTaskSettings DeviceAddress=\"" + address + "\"/></Job>";
}

class StationTest : public DriverFixture {
protected:
    bool Established() {
        return host().WaitFor(
            [] { return testdrv::FakeHost::Instance().HasLog("Communication established : station S1"); });
    }
    bool Value(const std::string& name, double v, WORD quality = DRIVER_QUALITY_GOOD) {
        return host().WaitFor([&] { return host().Number(name) == v && host().Quality(name) == quality; });
    }
};

TEST_F(StationTest, FullRunWithLinkLossAndReturn) {
    host().Add("R1", DRIVER_VAR_WORD, 2);
    host().Add("R2", DRIVER_VAR_WORD, 2);
    host().Add("W1", DRIVER_VAR_WORD, 2);
    plc().Write("DB1", 0, {1, 2, 3, 4});
    ASSERT_EQ(InitWith(Settings(Job("Read", "Type=\"0\" PollingTime=\"20\"", "V0=\"R1\" V1=\"R2\"", "DB1:0") +
                                Job("Write", "Type=\"2\"", "V0=\"W1\"", "DB2:0"))),
              1);
    EXPECT_FALSE(lib().IsStarted());
    EXPECT_EQ(lib().GetRunStatus(), 0);  // starting is no error
    lib().Start();
    EXPECT_TRUE(lib().IsStarted());
    ASSERT_TRUE(Established());
    // The link alone makes no read value good; the written tag is the host's.
    EXPECT_EQ(host().Quality("R1"), DRIVER_QUALITY_INITIAL);
    EXPECT_EQ(host().Quality("W1"), DRIVER_QUALITY_GOOD);

    // Only tags in use are read.
    lib().VariableInUse("R1", true);
    ASSERT_TRUE(Value("R1", 513));
    int reads = plc().reads;
    ASSERT_TRUE(host().WaitFor([&] { return plc().reads >= reads + 3; }));  // polled again and again
    EXPECT_EQ(host().ValueWrites("R1"), 1);  // unchanged values are not published again
    EXPECT_EQ(host().ValueWrites("R2"), 0);

    // A host change is written to the PLC.
    host().SetNumber("W1", 0x1234);
    EXPECT_EQ(lib().VariableChanged("W1"), 1);
    ASSERT_TRUE(host().WaitFor([] {
        return testdrv::TestPlc::Instance().Read("DB2", 0, 2) == std::vector<uint8_t>{0x34, 0x12};
    }));

    // Link loss: quality bad, RW reports the error, logged once.
    plc().linkUp = false;
    ASSERT_TRUE(Value("R1", 513, DRIVER_QUALITY_BAD));
    ASSERT_TRUE(host().WaitFor([&] { return lib().GetRunStatus() == 1; }));
    int connects = plc().connects;
    ASSERT_TRUE(host().WaitFor([&] { return plc().connects >= connects + 2; }));  // reconnect attempts
    EXPECT_EQ(host().CountLogs("Communication error : station S1"), 1);

    // Link returns: good again, new values flow.
    plc().Write("DB1", 0, {9, 0});
    plc().linkUp = true;
    ASSERT_TRUE(Value("R1", 9));
    EXPECT_EQ(lib().GetRunStatus(), 0);
    EXPECT_EQ(host().CountLogs("Communication established : station S1"), 2);

    lib().ShutDown();
    EXPECT_FALSE(lib().IsStarted());
    EXPECT_EQ(lib().GetRunStatus(), 1);
    EXPECT_EQ(lib().VariableChanged("W1"), 0);
    EXPECT_EQ(host().WrongCookies(), 0);
}

// A read tag is good only with a value read from the PLC: not when the link
// comes up (the host would log its initial value as the PLC's), not when it
// returns after a loss (the value of before the loss); a zero read first is
// published like any other value.
TEST_F(StationTest, AReadTagTurnsGoodOnlyWithItsFirstReadValue) {
    host().Add("R1", DRIVER_VAR_WORD, 2);
    host().Add("W1", DRIVER_VAR_WORD, 2);
    plc().Write("DB1", 0, {0, 0});
    ASSERT_EQ(InitWith(Settings(Job("Read", "Type=\"0\" PollingTime=\"20\"", "V0=\"R1\"", "DB1:0") +
                                Job("Write", "Type=\"2\"", "V0=\"W1\"", "DB2:0"))),
              1);
    lib().VariableInUse("R1", true);
    lib().Start();
    ASSERT_TRUE(Value("R1", 0));
    EXPECT_EQ(host().ValueWrites("R1"), 1);
    EXPECT_EQ(host().GoodWithoutValue("R1"), 0);
    EXPECT_EQ(host().Quality("W1"), DRIVER_QUALITY_GOOD);

    plc().linkUp = false;
    ASSERT_TRUE(Value("R1", 0, DRIVER_QUALITY_BAD));
    ASSERT_TRUE(host().WaitFor([&] { return host().Quality("W1") == DRIVER_QUALITY_BAD; }));
    const int connects = plc().connects;
    plc().linkUp = true;
    ASSERT_TRUE(Value("R1", 0));  // read again, unchanged, and published
    EXPECT_GT(plc().connects, connects);
    EXPECT_EQ(host().ValueWrites("R1"), 2);
    EXPECT_EQ(host().GoodWithoutValue("R1"), 0);
    ASSERT_TRUE(host().WaitFor([&] { return host().Quality("W1") == DRIVER_QUALITY_GOOD; }));
}

// A peer that takes every connection and fails every exchange: the station
// is announced established and lost once, its outputs stay bad, and the
// start-up write it cannot send is said once, not at every reconnect. Once
// exchanges succeed the station is announced and the write goes out.
TEST_F(StationTest, APeerThatFailsEveryExchangeIsAnnouncedOnce) {
    host().Add("R1", DRIVER_VAR_WORD, 2);
    host().Add("W1", DRIVER_VAR_WORD, 2);
    host().SetNumber("W1", 0x0102);
    plc().Write("DB1", 0, {7, 0});
    plc().exchangesFail = true;
    ASSERT_EQ(InitWith(Settings(Job("Read", "Type=\"0\" PollingTime=\"20\"", "V0=\"R1\"", "DB1:0") +
                                Job("Startup", "Type=\"2\" OutputAtStartup=\"true\"", "V0=\"W1\"", "DB2:0"))),
              1);
    lib().VariableInUse("R1", true);
    lib().Start();
    ASSERT_TRUE(host().WaitFor([&] { return plc().connects >= 4 && plc().failedExchanges >= 4; }));
    EXPECT_EQ(host().CountLogs("Communication established : station S1"), 1);
    EXPECT_EQ(host().CountLogs("Communication error : station S1"), 1);
    EXPECT_EQ(host().CountLogs("Write of tag W1 not sent: communication error"), 1);
    EXPECT_EQ(host().Quality("W1"), DRIVER_QUALITY_BAD);
    EXPECT_EQ(host().Quality("R1"), DRIVER_QUALITY_BAD);
    EXPECT_EQ(lib().GetRunStatus(), 1);

    plc().exchangesFail = false;
    ASSERT_TRUE(Value("R1", 7));
    ASSERT_TRUE(host().WaitFor([&] { return host().Quality("W1") == DRIVER_QUALITY_GOOD; }));
    ASSERT_TRUE(host().WaitFor([] {
        return testdrv::TestPlc::Instance().Read("DB2", 0, 2) == std::vector<uint8_t>{0x02, 0x01};
    }));
    EXPECT_EQ(host().CountLogs("Communication established : station S1"), 2);
    EXPECT_EQ(lib().GetRunStatus(), 0);
    lib().ShutDown();
}

TEST_F(StationTest, InUseNoticesAreAppliedInOneBatch) {
    std::string vars;
    for (int i = 0; i < 60; ++i) {
        host().Add("T" + std::to_string(i), DRIVER_VAR_BYTE, 1);
        vars += " V" + std::to_string(i) + "=\"T" + std::to_string(i) + "\"";
    }
    // A long offset time keeps the burst below in one batch on a busy machine.
    ASSERT_EQ(InitWith(Settings(Job("Read", "Type=\"0\" PollingTime=\"20\"", vars, "DB1:0"), 400)), 1);
    std::vector<uint8_t> memory(60);
    for (int i = 0; i < 60; ++i) memory[i] = uint8_t(i + 1);
    plc().Write("DB1", 0, memory);
    lib().Start();
    ASSERT_TRUE(Established());
    int sets = plc().madeReadSets;
    for (int i = 0; i < 60; ++i) lib().VariableInUse("T" + std::to_string(i), true);
    // A name declared and withdrawn before the deadline: its last notice wins.
    lib().VariableInUse("T59", false);
    ASSERT_TRUE(Value("T58", 59));
    EXPECT_EQ(plc().madeReadSets, sets + 1);
    EXPECT_EQ(host().ValueWrites("T59"), 0);
    // A second tag of a cluster already in use changes nothing to rebuild.
    lib().VariableInUse("T0", true);
    ASSERT_TRUE(host().WaitFor([&] { return plc().reads > 5; }));
    EXPECT_EQ(plc().madeReadSets, sets + 1);
}

TEST_F(StationTest, ConditionVariableRunsItsSetAndIsReset) {
    host().Add("Go", DRIVER_VAR_WORD, 2);
    host().Add("R", DRIVER_VAR_WORD, 2);
    plc().Write("DB3", 0, {7, 0});
    ASSERT_EQ(InitWith(Settings(Job("Cond", "Type=\"0\" ConditionalVariable=\"Go\"", "V0=\"R\"", "DB3:0"))), 1);
    lib().Start();
    ASSERT_TRUE(Established());
    lib().VariableInUse("R", true);
    ASSERT_TRUE(host().WaitFor([&] { return plc().madeReadSets >= 1; }));
    EXPECT_EQ(plc().reads, 0);  // nothing runs before the trigger

    host().SetNumber("Go", 1);
    lib().VariableChanged("Go");
    ASSERT_TRUE(Value("R", 7));
    ASSERT_TRUE(Value("Go", 0));  // the driver sets the condition back to 0
    EXPECT_EQ(plc().reads, 1);

    // 0 -> 1 triggers again; 1 -> 2 would not.
    plc().Write("DB3", 0, {8, 0});
    host().SetNumber("Go", 1);
    lib().VariableChanged("Go");
    ASSERT_TRUE(Value("R", 8));
    ASSERT_TRUE(host().WaitFor([&] { return plc().reads == 2; }));
}

TEST_F(StationTest, WriteThatCannotBeSentIsLoggedWithItsTag) {
    host().Add("W1", DRIVER_VAR_WORD, 2);
    ASSERT_EQ(InitWith(Settings(Job("Write", "Type=\"2\"", "V0=\"W1\"", "DB2:0"))), 1);
    lib().Start();
    ASSERT_TRUE(Established());
    plc().linkUp = false;
    host().SetNumber("W1", 5);
    lib().VariableChanged("W1");
    ASSERT_TRUE(host().WaitFor([] { return testdrv::FakeHost::Instance().HasLog("Write of tag W1 not sent"); }));
    ASSERT_TRUE(host().WaitFor([&] { return host().Quality("W1") == DRIVER_QUALITY_BAD; }));
}

TEST_F(StationTest, ChangeOfATagNotYetInUseIsWritten) {
    // The change marks the tag in use; the long offset time keeps that mark
    // pending when the write is taken, which must not lose the value.
    host().Add("W1", DRIVER_VAR_WORD, 2);
    host().Add("R1", DRIVER_VAR_WORD, 2);
    ASSERT_EQ(
        InitWith(Settings(
            Job("Write", "Type=\"2\"", "V0=\"W1\"", "DB2:0") + Job("Read", "Type=\"0\"", "V0=\"R1\"", "DB5:0"), 5000)),
        1);
    lib().Start();
    ASSERT_TRUE(Established());
    host().SetNumber("W1", 0x0304);
    lib().VariableChanged("W1");
    ASSERT_TRUE(host().WaitFor([] {
        return testdrv::TestPlc::Instance().Read("DB2", 0, 2) == std::vector<uint8_t>{4, 3};
    }));
    // A tag that only a read task serves cannot be written: said once.
    host().SetNumber("R1", 9);
    lib().VariableChanged("R1");
    lib().VariableChanged("R1");
    ASSERT_TRUE(host().WaitFor(
        [] { return testdrv::FakeHost::Instance().HasLog("Write of tag R1 not sent: no write task serves it"); }));
}

TEST_F(StationTest, ChangesBeforeStartAreWrittenOnceConnected) {
    host().Add("W1", DRIVER_VAR_WORD, 2);
    host().Add("W2", DRIVER_VAR_WORD, 2);
    host().SetNumber("W2", 3);
    ASSERT_EQ(InitWith(Settings(Job("Write", "Type=\"2\"", "V0=\"W1\"", "DB2:0") +
                                Job("Startup", "Type=\"2\" OutputAtStartup=\"true\"", "V0=\"W2\"", "DB4:0"))),
              1);
    host().SetNumber("W1", 0x0102);
    lib().VariableChanged("W1");  // before the station thread exists
    lib().Start();
    ASSERT_TRUE(host().WaitFor([] {
        return testdrv::TestPlc::Instance().Read("DB2", 0, 2) == std::vector<uint8_t>{2, 1};
    }));
    // Written at every connection without a host change.
    ASSERT_TRUE(host().WaitFor([] {
        return testdrv::TestPlc::Instance().Read("DB4", 0, 2) == std::vector<uint8_t>{3, 0};
    }));
}

TEST_F(StationTest, StationSurvivesAFaultOfTheProtocol) {
    host().Add("R", DRIVER_VAR_WORD, 2);
    plc().Write("DB1", 0, {4, 0});
    ASSERT_EQ(InitWith(Settings(Job("Read", "Type=\"0\" PollingTime=\"20\"", "V0=\"R\"", "DB1:0"))), 1);
    lib().Start();
    lib().VariableInUse("R", true);
    ASSERT_TRUE(Value("R", 4));
    plc().throwOnRead = true;
    ASSERT_TRUE(host().WaitFor(
        [] { return testdrv::FakeHost::Instance().HasLog("Unexpected error in station S1 : test protocol fault"); }));
    // It reconnects and goes on reading.
    plc().Write("DB1", 0, {6, 0});
    ASSERT_TRUE(Value("R", 6));
    EXPECT_EQ(lib().GetRunStatus(), 0);
}

TEST_F(StationTest, DynamicVariableReachesARunningStation) {
    host().Add("W1", DRIVER_VAR_WORD, 2);
    host().Add("D1", DRIVER_VAR_WORD, 2);
    host().Add("D2", DRIVER_VAR_WORD, 2);
    plc().Write("DB7", 0, {11, 0, 12, 0});
    // No periodic work: the station thread sleeps until something wakes it.
    ASSERT_EQ(InitWith(Settings(Job("Write", "Type=\"2\"", "V0=\"W1\"", "DB2:0"))), 1);
    lib().Start();
    ASSERT_TRUE(Established());
    folder.WriteFile("dv1.xml", R"(<DV><Variable Name="D1" Settings="Sta=S1|TaskType=0|Addr=DB7:0|"/></DV>)");
    EXPECT_EQ(lib().DynamicVariable("\\dv1.xml"), 1);
    ASSERT_TRUE(Value("D1", 11));
    // A later file reaches the running station one entry at a time.
    folder.WriteFile("dv2.xml", R"(<DV><Variable Name="D2" Settings="Sta=S1|TaskType=0|Addr=DB7:2|"/>
<Variable Name="D3" Settings="Sta=S1|TaskType=0|Addr=DB7:4|"/></DV>)");
    EXPECT_EQ(lib().DynamicVariable("\\dv2.xml"), 1);
    ASSERT_TRUE(Value("D2", 12));
    EXPECT_EQ(Station("S1")->FindTag("D3"), nullptr);
    folder.WriteFile("dv3.xml", R"(<DV><Variable Name="D4" Settings="Sta=Nowhere|Addr=DB7:4|"/></DV>)");
    EXPECT_EQ(lib().DynamicVariable("\\dv3.xml"), 0);
    EXPECT_THROW(lib().DynamicVariable("\\missing.xml"), std::exception);
}

TEST_F(StationTest, FacadeOutsideItsLife) {
    EXPECT_EQ(lib().GetRunStatus(), 1);
    EXPECT_FALSE(lib().IsStarted());
    EXPECT_EQ(lib().VariableChanged("x"), 0);
    lib().VariableInUse("x", true);
    lib().ShutDown();
    EXPECT_EQ(lib().DynamicVariable("\\dv.xml"), 0);
    host().Add("W1", DRIVER_VAR_WORD, 2);
    ASSERT_EQ(InitWith(Settings(Job("Write", "Type=\"2\"", "V0=\"W1\"", "DB2:0"))), 1);
    EXPECT_EQ(lib().DynamicVariable(""), 0);
    EXPECT_FALSE(lib().DynamicMode());
    lib().Start();
    ASSERT_TRUE(Established());
    lib().SetLongOperation(true);
    host().SetNumber("W1", 1);
    EXPECT_EQ(lib().VariableChanged("W1"), 1);  // ignored while the long operation lasts
    lib().ShutDown();
    EXPECT_EQ(plc().writes, 0);
}

TEST_F(StationTest, PerformanceRecordsOfAChangedVariable) {
    host().Add("W1", DRIVER_VAR_WORD, 2);
    std::string xml = Settings(Job("Write", "Type=\"2\"", "V0=\"W1\"", "DB2:0"));
    xml.insert(xml.find("<GeneralSettings "), "<Debug EnablePerformances=\"true\" LogFileName=\"\\p.log\"/>");
    ASSERT_EQ(InitWith(xml), 1);
    lib().Start();
    lib().VariableChanged("W1");
    ASSERT_TRUE(host().WaitFor([&] { return plc().writes == 1; }));
    lib().ShutDown();
    std::string log = folder.ReadFile("p.log");
    size_t changed = log.find("perf_var_changed;");
    size_t inUse = log.find("perf_in_use;", changed);
    ASSERT_NE(changed, std::string::npos);
    ASSERT_NE(inUse, std::string::npos);
    EXPECT_NE(log.find(";W1;1\n", inUse), std::string::npos);
    EXPECT_NE(log.find("perf_twrite_end;"), std::string::npos);
    EXPECT_NE(log.find("[Make write transactions "), std::string::npos);
}

TEST_F(StationTest, StateVariableCarriesTheCommunicationBit) {
    host().Add("St", DRIVER_VAR_BYTE, 1);
    host().Add("R", DRIVER_VAR_WORD, 2);
    // Also written to the PLC, so the test sees when the station took it.
    std::string xml = Settings(Job("Read", "Type=\"0\" PollingTime=\"20\"", "V0=\"R\"", "DB1:0") +
                               Job("State", "Type=\"2\"", "V0=\"St\"", "DB8:0"));
    xml.replace(xml.find("<Name>S1</Name>"), 15, "<Name StateVariable=\"St\">S1</Name>");
    ASSERT_EQ(InitWith(xml), 1);
    lib().Start();
    lib().VariableInUse("R", true);
    ASSERT_TRUE(host().WaitFor([&] { return plc().reads > 0; }));
    // The project's own bits of the state variable survive.
    host().SetNumber("St", 4);
    lib().VariableChanged("St");
    ASSERT_TRUE(
        host().WaitFor([] { return testdrv::TestPlc::Instance().Read("DB8", 0, 1) == std::vector<uint8_t>{4}; }));
    plc().linkUp = false;
    // Published with 192, then marked bad with every tag of the station.
    ASSERT_TRUE(host().WaitFor([&] { return host().Number("St") == 5; }));
    plc().linkUp = true;
    ASSERT_TRUE(Value("St", 4));
}

TEST(SystemVariables, NamesFromTheFirstColon) {
    const std::pair<const char*, bool> cases[] = {
        {"Plant:ActTimeSec", true},  {"ActTimeSec", false},     {"Plant:ActTimeSec2", false},
        {"Plant:actTimeSec", false}, {"A:B:ActTimeSec", false}, {":StrobeEmptyDispatcher", true},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(IsSystemVariableTag(name), expected) << name;
}

}  // namespace
