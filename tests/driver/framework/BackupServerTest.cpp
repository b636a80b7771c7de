// The TCP/IP station's servers on loopback addresses of their own: a
// switch request (bit 2 of the state variable) moves it round its backup
// servers and back to the main one, failures that last SwitchServerTimeout
// move it on, each move logged and mirrored in bit 3; its connect binds the
// local address it is given and its sends go out in MaxSend pieces. Then
// the S7 station of the whole framework switching between two stand-in
// services.
#include "tests/driver/framework/FrameworkFixture.h"

#include "driver/app/MPIStation.h"
#include "driver/app/ProtocolThread.h"
#include "driver/app/TCPIPStation.h"
#include "tests/common/FreePorts.h"
#include "tests/driver/framework/LoopbackListener.h"
#include "tools/mpiservice/MpiStandIn.h"

#include <cstdlib>
#include <string>
#include <vector>

using mpistandin::Area;

namespace {

class BackupServerTest : public testdrv::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        port = testutil::FreeTcpPort();
        ASSERT_NE(port, 0);
        host().Add("St", DRIVER_VAR_WORD, 2);
        host().SetNumber("St", 0);
        station = dynamic_cast<CTCPIPStation*>(AddStation(u"PLC1"));
        ASSERT_TRUE(station);
        station->StateVariable = u"St";
        station->RxTimeout = 1000;
        station->MaxRetries = 100;
    }
    void TearDown() override {
        app.RemoveAllStations();
        WSACleanup();
        FrameworkTest::TearDown();
    }
    int State() { return int(host().Number("St")); }
    void RequestSwitch() { host().SetNumber("St", State() | 4); }
    // Connects until it works or the time is up, as the protocol thread's
    // jobs would try again.
    bool ConnectWithin(int ms) {
        return host().WaitFor([&] { return station->ConnectSocket(port); }, ms);
    }

    uint16_t port = 0;
    CTCPIPStation* station = nullptr;
};

TEST_F(BackupServerTest, SwitchRequestsGoRoundTheBackupsAndBackToTheMainServer) {
    testdrv::Listener a("127.0.0.201", port), b1("127.0.0.202", port), b2("127.0.0.203", port);
    ASSERT_TRUE(a.Start() && b1.Start() && b2.Start());
    station->ServerAddress = u"127.0.0.201";
    station->BackupServerAddress = u" 127.0.0.202 ; ;127.0.0.203 ";
    station->SetBackupServers();
    ASSERT_TRUE(station->ConnectSocket(port));
    ASSERT_TRUE(host().WaitFor([&] { return a.Accepted() == 1; }));
    EXPECT_EQ(State(), 0);

    struct Step {
        const char* from;
        const char* to;
        testdrv::Listener* server;
        int state;  // after the switch: bit 3 on a backup, bit 2 cleared
    } const steps[] = {
        {"127.0.0.201", "127.0.0.202", &b1, 8},
        {"127.0.0.202", "127.0.0.203", &b2, 8},
        {"127.0.0.203", "127.0.0.201", &a, 0},
        {"127.0.0.201", "127.0.0.202", &b1, 8},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.from) + " to " + s.to);
        const int before = s.server->Accepted();
        RequestSwitch();
        EXPECT_TRUE(station->IsServerSwitchDue());
        ASSERT_TRUE(station->ConnectSocket(port));
        EXPECT_TRUE(host().WaitFor([&] { return s.server->Accepted() == before + 1; }));
        EXPECT_EQ(State(), s.state);
        EXPECT_EQ(host().CountLogs(std::string("The station PLC1 has switched from server ") + s.from + " to " + s.to),
                  s.server == &b1 ? (before == 0 ? 1 : 2) : 1);
    }

    // Connected and nothing asked: the link stays as it is.
    const int accepted = a.Accepted() + b1.Accepted() + b2.Accepted();
    ASSERT_TRUE(station->ConnectSocket(port));
    EXPECT_EQ(a.Accepted() + b1.Accepted() + b2.Accepted(), accepted);

    // A request while switching is not permitted, or without a backup list,
    // stays set and moves nothing.
    for (int without : {0, 1}) {
        SCOPED_TRACE(without ? "no backup list" : "not permitted");
        station->switchingPermitted = without ? 1 : 0;
        if (without) {
            station->BackupServerAddress = u" ; ";
            station->SetBackupServers();
        }
        RequestSwitch();
        EXPECT_FALSE(station->IsServerSwitchDue());
        ASSERT_TRUE(station->ConnectSocket(port));
        EXPECT_EQ(a.Accepted() + b1.Accepted() + b2.Accepted(), accepted);
        EXPECT_EQ(State() & 4, 4);
    }
}

TEST_F(BackupServerTest, FailuresThatLastTheSwitchTimeMoveToTheBackupAndBack) {
    testdrv::Listener a("127.0.0.204", port), b("127.0.0.205", port);
    ASSERT_TRUE(b.Start());
    station->ServerAddress = u"127.0.0.204";
    station->BackupServerAddress = u"127.0.0.205";
    station->SetBackupServers();
    station->SwitchServerTimeout = 400;

    // The main server refuses: each attempt is reported, and only after the
    // switch time does the station go to its backup.
    ASSERT_FALSE(station->ConnectSocket(port));
    const DWORD firstFailure = GetTickCount();
    EXPECT_EQ(station->lastErrorText, u"Connection refused");
    EXPECT_GE(station->errorStatistics[10061], 1u);
    ASSERT_TRUE(ConnectWithin(5000));
    EXPECT_GE(GetTickCount() - firstFailure, 400u);
    EXPECT_TRUE(host().WaitFor([&] { return b.Accepted() == 1; }));
    EXPECT_EQ(host().CountLogs("The station PLC1 has switched from server 127.0.0.204 to 127.0.0.205"), 1);
    EXPECT_EQ(State(), 8);  // on the backup; no request was made or cleared

    // The backup goes and the main server comes back: the link is seen as
    // lost, and after the switch time the station is back on the main one.
    b.Stop();
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(ConnectWithin(5000));
    EXPECT_TRUE(host().WaitFor([&] { return a.Accepted() == 1; }));
    EXPECT_EQ(host().CountLogs("The station PLC1 has switched from server 127.0.0.205 to 127.0.0.204"), 1);
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(station->failingSince, 0u);
}

TEST_F(BackupServerTest, TheConnectBindsTheLocalAddressAndSendsInPieces) {
    testdrv::Listener server("127.0.0.209", port);
    ASSERT_TRUE(server.Start());
    station->ServerAddress = u"127.0.0.209";
    station->LocalBoundAddress = u"127.0.0.210";
    station->MaxSend = 7;
    station->MaxReceive = 4;
    ASSERT_TRUE(station->ConnectSocket(port));
    ASSERT_TRUE(host().WaitFor([&] { return server.Accepted() == 1; }));
    EXPECT_EQ(server.LastPeer(), "127.0.0.210");

    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 256);
    ASSERT_TRUE(station->SendBytes(data.data(), int(data.size())));
    EXPECT_TRUE(host().WaitFor([&] { return server.Received().size() >= data.size(); }));
    EXPECT_EQ(server.Received(), data);

    // One receive hands out at most MaxReceive bytes.
    server.SendToLast({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    BYTE in[16] = {};
    EXPECT_EQ(station->ReceiveSome(in, sizeof in), 4);
    EXPECT_EQ(in[0], 1);
    EXPECT_EQ(station->ReceiveSome(in, sizeof in), 4);
    EXPECT_EQ(in[0], 5);

    // A local port another socket holds fails the connect with its code.
    CTCPIPStation* other = dynamic_cast<CTCPIPStation*>(AddStation(u"PLC2"));
    ASSERT_TRUE(other);
    other->ServerAddress = u"127.0.0.209";
    other->LocalBoundAddress = u"127.0.0.211";
    other->MaxRetries = 100;
    const uint16_t held = testutil::FreeTcpPort();
    testdrv::Listener holder("127.0.0.211", held);
    ASSERT_TRUE(holder.Start());
    other->LocalBoundPort = held;
    EXPECT_FALSE(other->ConnectSocket(port));
    EXPECT_EQ(other->lastErrorText, u"Address already in use");
    EXPECT_NE(other->failingSince, 0u);
}

TEST_F(BackupServerTest, ANameIsLookedUpAndOneThatIsNotFoundFails) {
    testdrv::Listener server("127.0.0.1", port);
    ASSERT_TRUE(server.Start());
    station->ServerAddress = u"localhost";
    ASSERT_TRUE(station->ConnectSocket(port));
    EXPECT_TRUE(host().WaitFor([&] { return server.Accepted() == 1; }));
    station->CloseConnection();
    station->ServerAddress = u"no-such-host.invalid";
    EXPECT_FALSE(station->ConnectSocket(port));
    EXPECT_EQ(station->lastErrorText, u"Host not found");
}

constexpr char kSwitchingProject[] = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<DriverSettings>
  <GeneralSettings PollingTime="0" PollingTimeNotInUse="0" DefRefreshTimeNotInUse="100"/>
  <JobList>
    <Job><Name Station="PLC1" Type="0">Level</Name><VariableList V0="A"/>
      <DeviceTaskSettings DeviceAddress="DB1.DBW0" S7_200="0"/></Job>
  </JobList>
  <StationList>
    <Station><Name MaxRetries="0" StateVariable="St">PLC1</Name>
      <Server ServerAddress="127.0.0.206" BackupServerAddress="127.0.0.207" SwitchServerTimeout="500"/>
      <Timeouts RxTimeout="500" TxTimeout="500"/></Station>
  </StationList>
</DriverSettings>)";

// The S7 station on the framework's threads: each service answers DB1.DBW0
// with its own number, so the host's variable tells which one it reads.
TEST(BackupServerRun, TheS7StationSwitchesToItsBackupServiceAndBack) {
    testdrv::TestFolder folder;
    plat::SetDataRoot(folder.Host());
    testdrv::FakeHost& host = testdrv::FakeHost::Instance();
    host.Reset();
    const uint16_t port = testutil::FreeTcpPort();
    ASSERT_NE(port, 0);
    mpistandin::MpiStandIn main, backup;
    ASSERT_TRUE(main.Start(port, "127.0.0.206"));
    ASSERT_TRUE(backup.Start(port, "127.0.0.207"));
    main.AddDataBlock(2, 1, 16);
    backup.AddDataBlock(2, 1, 16);
    main.Write(2, Area::DataBlock, 1, 0, {0x00, 0x01});
    backup.Write(2, Area::DataBlock, 1, 0, {0x00, 0x02});
    ::setenv("SHMI_MPI_PORT", std::to_string(port).c_str(), 1);
    host.Add("A", DRIVER_VAR_WORD, 2);
    host.Add("St", DRIVER_VAR_WORD, 2);
    host.SetNumber("St", 0);
    folder.WriteFile("Proj/Kaldra.drvsettings", kSwitchingProject);
    CMPIApp app;
    app.InitInstance(u"\\Windows\\Drivers\\Kaldra.dll");
    SetDriverApp(&app);
    app.SetNewCallbacks(testdrv::FakeHost::kCookie, &testdrv::FakeHost::GetValueCallback,
                        &testdrv::FakeHost::SetValueCallback, &testdrv::FakeHost::SetInUseCallback);
    app.logCallback = &testdrv::FakeHost::LogCallback;
    ASSERT_EQ(1, app.Init(nullptr, nullptr, 0, 0, 0, 0, u"\\Proj\\", 0, &testdrv::FakeHost::VariableInfoCallback));
    app.VariableInUse(u"A", 1);
    app.Startup();

    EXPECT_TRUE(host.WaitFor([&] { return host.Number("A") == 1; }));
    // The project asks for the other server: the backup's value comes.
    host.SetNumber("St", 4);
    EXPECT_TRUE(host.WaitFor([&] { return host.Number("A") == 2; }));
    EXPECT_TRUE(host.WaitFor([&] { return (int(host.Number("St")) & 12) == 8; }));
    EXPECT_EQ(host.CountLogs("The station PLC1 has switched from server 127.0.0.206 to 127.0.0.207"), 1);
    // And again: back to the main service.
    host.SetNumber("St", host.Number("St") + 4);
    EXPECT_TRUE(host.WaitFor([&] { return host.Number("A") == 1; }));
    EXPECT_TRUE(host.WaitFor([&] { return (int(host.Number("St")) & 12) == 0; }));
    EXPECT_EQ(host.CountLogs("The station PLC1 has switched from server 127.0.0.207 to 127.0.0.206"), 1);

    // The main service dies: after the switch time the backup serves.
    main.Stop();
    EXPECT_TRUE(host.WaitFor([&] { return host.Number("A") == 2; }));
    EXPECT_EQ(host.CountLogs("The station PLC1 has switched from server 127.0.0.206 to 127.0.0.207"), 2);
    EXPECT_EQ(int(host.Number("St")) & 8, 8);

    app.ShutDown();
    app.RemoveAllStations();
    SetDriverApp(nullptr);
    backup.Stop();
    ::unsetenv("SHMI_MPI_PORT");
    plat::SetDataRoot("");
}

}  // namespace
