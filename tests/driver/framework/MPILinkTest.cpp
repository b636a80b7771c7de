// The MPI station's link and the MPI jobs against the stand-in MPI service
// over loopback: single-job reads and writes (bytes, bits, the PLC's
// refusals, a dead peer), and the whole framework running: jobs read into
// the host and host changes written to the PLC on the framework's own
// threads, packed into requests.
#include "tests/driver/framework/FrameworkFixture.h"

#include "driver/app/MPIJob.h"
#include "driver/app/MPIStation.h"
#include "driver/app/S7Address.h"
#include "driver/app/WorkThread.h"
#include "platform/net/IcmpEcho.h"
#include "tools/mpiservice/MpiStandIn.h"

#include <cstdlib>
#include <string>
#include <vector>

using mpistandin::Area;
using mpistandin::Fault;
using Bytes = std::vector<uint8_t>;

namespace {

class MpiLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetDataRoot(folder.Host());
        host().Reset();
        ASSERT_TRUE(service.Start(0));
        ::setenv("SHMI_MPI_PORT", std::to_string(service.Port()).c_str(), 1);
        service.AddDataBlock(2, 1, 64);
        app.InitInstance(u"\\Windows\\Drivers\\Kaldra.dll");
        SetDriverApp(&app);
        app.SetNewCallbacks(testdrv::FakeHost::kCookie, &testdrv::FakeHost::GetValueCallback,
                            &testdrv::FakeHost::SetValueCallback, &testdrv::FakeHost::SetInUseCallback);
        app.logCallback = &testdrv::FakeHost::LogCallback;
        app.variableInfoCallback = &testdrv::FakeHost::VariableInfoCallback;
    }
    void TearDown() override {
        app.ShutDown();
        app.RemoveAllStations();
        SetDriverApp(nullptr);
        service.Stop();
        ::unsetenv("SHMI_MPI_PORT");
        plat::SetDataRoot("");
    }
    static testdrv::FakeHost& host() { return testdrv::FakeHost::Instance(); }
    CMPIStation& Station() { return dynamic_cast<CMPIStation&>(*app.GetOrCreateStation(u"PLC1")); }
    INT Init() {
        return app.Init(nullptr, nullptr, 0, 0, 0, 0, u"\\Proj\\", 0, &testdrv::FakeHost::VariableInfoCallback);
    }

    testdrv::TestFolder folder;
    mpistandin::MpiStandIn service;
    CMPIApp app;
};

TEST_F(MpiLinkTest, SingleRequestsReadAndWriteBytesAndBits) {
    CMPIStation& st = Station();
    service.Write(2, Area::DataBlock, 1, 4, {0x12, 0x34, 0x56});
    BYTE bytes[3] = {};
    ASSERT_TRUE(st.ReadWrite(CSiemAddress(u"DB1.DBB4"), 0, bytes, 3, 0));
    EXPECT_EQ(Bytes(bytes, bytes + 3), (Bytes{0x12, 0x34, 0x56}));

    // Three bits from M5.6 run into the next byte: two bytes are asked for.
    service.Write(2, Area::Flag, 0, 5, {0x40, 0x01});
    BYTE bits[3] = {9, 9, 9};
    ASSERT_TRUE(st.ReadWrite(CSiemAddress(u"M5.6"), 0, bits, 3, 0));
    EXPECT_EQ(Bytes(bits, bits + 3), (Bytes{1, 0, 1}));

    // A bit write sends one item per bit; the other bits of the bytes stay.
    service.Write(2, Area::Flag, 0, 7, {0x3F, 0xF0});
    BYTE values[3] = {1, 0, 1};
    ASSERT_TRUE(st.ReadWrite(CSiemAddress(u"M7.6"), 1, values, 3, 0));
    EXPECT_EQ(service.Read(2, Area::Flag, 0, 7, 2), (Bytes{0x7F, 0xF1}));

    // Bytes written at an offset into the block.
    BYTE word[2] = {0xAB, 0xCD};
    ASSERT_TRUE(st.ReadWrite(CSiemAddress(u"DB1.DBB10"), 1, word, 2, 2));
    EXPECT_EQ(service.Read(2, Area::DataBlock, 1, 12, 2), (Bytes{0xAB, 0xCD}));
}

TEST_F(MpiLinkTest, RefusedItemsAndBrokenAnswersFailWithTheirMessage) {
    CMPIStation& st = Station();
    st.MaxRetries = 0;
    BYTE b[4] = {};
    EXPECT_FALSE(st.ReadWrite(CSiemAddress(u"DB9.DBB0"), 0, b, 2, 0));
    EXPECT_TRUE(host().HasLog("Object does not exist or length error - Address: 'DB9.DBB0'"));
    EXPECT_TRUE(st.IsInError());
    auto lastError = [&] { return plat::ToLatin1LowByte(st.lastErrorText); };

    struct Case {
        Fault fault;
        const char* message;
    } const cases[] = {
        {Fault::HugeLength, "too long"},
        {Fault::WrongSequence, "Invalid sequence number"},
        {Fault::Nak, "NAK"},
        {Fault::NoAnswer, "Timeout waiting for response"},
        {Fault::Truncated, "Timeout waiting for response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        st.RxTimeout = 300;
        service.SetFault(c.fault);
        EXPECT_FALSE(st.ReadWrite(CSiemAddress(u"DB1.DBB0"), 0, b, 2, 0));
        EXPECT_NE(std::string::npos, lastError().find(c.message)) << lastError();
        service.SetFault(Fault::None);
        // The next request works again (on a new link where needed).
        EXPECT_TRUE(st.ReadWrite(CSiemAddress(u"DB1.DBB0"), 0, b, 2, 0));
    }
}

TEST_F(MpiLinkTest, ADeadPeerFailsTheConnect) {
    CMPIStation& st = Station();
    st.RxTimeout = 300;
    service.Stop();
    BYTE b[2] = {};
    EXPECT_FALSE(st.ReadWrite(CSiemAddress(u"DB1.DBB0"), 0, b, 2, 0));
    EXPECT_EQ(u"Connection to the device failed", st.lastErrorText);
}

// With UsePing the station asks the server with an echo first: the loopback
// host answers and the link works; an address that nobody answers fails
// before any connect, with the echo's code.
TEST_F(MpiLinkTest, PingBeforeConnectingGatesTheConnect) {
    CMPIStation& st = Station();
    st.UsePing = 1;
    st.RxTimeout = 2000;
    st.ServerAddress = u"127.0.0.1";
    BYTE b[2] = {};
    EXPECT_TRUE(st.ReadWrite(CSiemAddress(u"DB1.DBB0"), 0, b, 2, 0));
    DWORD code = 0;
    if (plat::IcmpEcho("127.0.0.1", 1000, code) == plat::EchoResult::NotPermitted) {
        // The system forbids the echo: the station says so once and connects.
        EXPECT_EQ(host().CountLogs("cannot send a ping"), 1);
        return;
    }
    auto& silent = dynamic_cast<CMPIStation&>(*app.GetOrCreateStation(u"PLC2"));
    silent.UsePing = 1;
    silent.ServerAddress = u"198.51.100.1";
    silent.RxTimeout = 300;
    EXPECT_FALSE(silent.ReadWrite(CSiemAddress(u"DB1.DBB0"), 0, b, 2, 0));
    EXPECT_EQ(silent.errorStatistics[11010], 1u);
}

TEST_F(MpiLinkTest, SingleJobTransfersThroughTheJob) {
    host().Add("W", DRIVER_VAR_WORD, 2);
    CMPIStation& st = Station();
    CMPIJob job;
    job.stationName = u"PLC1";
    ASSERT_TRUE(job.ParseDynamicSettings(u"Sta=PLC1|Addr=DB1.DBW20", -1, nullptr));
    job.variableList.push_back(u"W");
    job.tags[u"W"] = new CTag(u"W", -1, 0);
    ASSERT_TRUE(job.Initialize(true));
    job.AttachToStation(&st);
    service.Write(2, Area::DataBlock, 1, 20, {0x01, 0x02});
    BYTE data[2] = {};
    ASSERT_TRUE(job.ReadFromDevice(data, 2));
    EXPECT_EQ(0x0102, data[0] | data[1] << 8) << "PLC order to host order";
    data[0] = 0x34;
    data[1] = 0x12;
    ASSERT_TRUE(job.WriteToDevice(data, 2, 0));
    EXPECT_EQ(service.Read(2, Area::DataBlock, 1, 20, 2), (Bytes{0x12, 0x34}));
    EXPECT_EQ(0x34, data[0]) << "the caller's bytes stay";
    EXPECT_TRUE(job.TestConnection());
    job.DetachFromStation();
}

constexpr char kMpiProject[] = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<DriverSettings>
  <GeneralSettings PollingTime="0" PollingTimeNotInUse="0" DefRefreshTimeNotInUse="300"/>
  <JobList>
    <Job><Name Station="PLC1" Type="0">Counts</Name><VariableList V0="A" V1="B"/>
      <DeviceTaskSettings DeviceAddress="DB1.DBW0" S7_200="0"/></Job>
    <Job><Name Station="PLC1" Type="1">Setpoint</Name><VariableList V0="S"/>
      <DeviceTaskSettings DeviceAddress="MW10" S7_200="0"/></Job>
    <Job><Name Station="PLC1" Type="0">Missing</Name><VariableList V0="X"/>
      <DeviceTaskSettings DeviceAddress="DB9.DBW0" S7_200="0"/></Job>
  </JobList>
  <StationList>
    <Station><Name MaxRetries="0">PLC1</Name><Timeouts RxTimeout="500" TxTimeout="500"/></Station>
  </StationList>
</DriverSettings>)";

class MpiRunTest : public MpiLinkTest {
protected:
    void SetUp() override {
        MpiLinkTest::SetUp();
        for (const char* n : {"A", "B", "S", "X"}) host().Add(n, DRIVER_VAR_WORD, 2);
        folder.WriteFile("Proj/Kaldra.drvsettings", kMpiProject);
        service.Write(2, Area::DataBlock, 1, 0, {0x00, 0x2A, 0x01, 0x00});
        ASSERT_EQ(1, Init());
        // Every variable is in use, as on a screen that shows them.
        for (const char16_t* n : {u"A", u"B", u"S", u"X"}) app.VariableInUse(n, 1);
        app.Startup();
    }
};

TEST_F(MpiRunTest, JobsReadIntoTheHostAndChangesAreWritten) {
    ASSERT_TRUE(host().WaitFor([] { return host().Number("A") == 42 && host().Number("B") == 256; }));
    EXPECT_EQ(DRIVER_QUALITY_GOOD, host().Quality("A"));
    // The PLC changes its value: the next read brings it.
    service.Write(2, Area::DataBlock, 1, 0, {0x00, 0x2B});
    ASSERT_TRUE(host().WaitFor([] { return host().Number("A") == 43; }));

    // The operator writes a set-point; each change is written in order.
    host().SetNumber("S", 1000);
    app.VariableChanged(u"S");
    ASSERT_TRUE(host().WaitFor([&] { return service.Read(2, Area::Flag, 0, 10, 2) == Bytes{0x03, 0xE8}; }));
    host().SetNumber("S", 1001);
    app.VariableChanged(u"S");
    host().SetNumber("S", 1002);
    app.VariableChanged(u"S");
    ASSERT_TRUE(host().WaitFor([&] { return service.Read(2, Area::Flag, 0, 10, 2) == Bytes{0x03, 0xEA}; }));

    // The refused data block fails its own job only, reported once with its
    // address; the station stays communicating and the others run on.
    EXPECT_TRUE(host().WaitFor([] { return host().HasLog("Address: 'DB9.DBW0'"); }));
    EXPECT_EQ(DRIVER_QUALITY_BAD, host().Quality("X"));
    service.Write(2, Area::DataBlock, 1, 0, {0x00, 0x2C});
    ASSERT_TRUE(host().WaitFor([] { return host().Number("A") == 44; }));
    EXPECT_EQ(1, host().CountLogs("Address: 'DB9.DBW0'"));
    EXPECT_EQ(0, app.RW());
    EXPECT_FALSE(host().HasLog("Communication error"));
}

TEST_F(MpiRunTest, ADeadPeerMakesTheTagsBadAndTheyRecover) {
    ASSERT_TRUE(host().WaitFor([] { return host().Quality("A") == DRIVER_QUALITY_GOOD; }));
    const uint16_t port = service.Port();
    service.Stop();
    ASSERT_TRUE(host().WaitFor([] { return host().Quality("A") == DRIVER_QUALITY_BAD; }));
    EXPECT_TRUE(host().HasLog("Communication error : station PLC1"));
    EXPECT_EQ(1, app.RW());
    ASSERT_TRUE(service.Start(port));
    service.AddDataBlock(2, 1, 64);
    service.Write(2, Area::DataBlock, 1, 0, {0x00, 0x07});
    ASSERT_TRUE(host().WaitFor([] { return host().Number("A") == 7 && host().Quality("A") == DRIVER_QUALITY_GOOD; }));
    EXPECT_TRUE(host().HasLog("Communication established : station PLC1"));
}

}  // namespace
