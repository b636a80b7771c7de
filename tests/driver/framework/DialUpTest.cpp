// The dial-up stations over the platform's dial-up service: a station
// whose dials fail as they do without a modem (608) asks first, logs each
// failure and, after its retries, reports the station in error and lets its
// read jobs go for the pause; one whose dial comes up runs its jobs and lets
// the link go when idle; a link another program holds is used, never hung up.
#include "tests/driver/framework/FrameworkFixture.h"

#include "driver/app/ProtocolThread.h"
#include "driver/app/TCPIPStation.h"
#include "driver/app/WorkThread.h"
#include "platform/net/DialUp.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::atomic<int> g_reads{0};

class CountingJob : public testdrv::WordJob {
public:
    bool ReadBlock(BYTE* buffer, DWORD size) override {
        std::fill(buffer, buffer + size, BYTE(0));
        buffer[0] = BYTE(++g_reads);
        return true;
    }
};

class DialUpApp : public testdrv::FrameworkApp {
public:
    CJob* CreateJob() override { return new CountingJob; }
    CStation* CreateStation(const std::u16string& name) override { return new CTCPIPRASStation(name); }
    CRuntimeClass* GetWorkThreadClass() override { return RUNTIME_CLASS(CDirtyWorkThread); }
};

// A dial-up service that records its calls; with a device it connects.
class RecordingService : public plat::net::IDialUpService {
public:
    DWORD Dial(const plat::net::DialUpEntry& entry, std::u16string& errorText) override {
        std::lock_guard<std::mutex> guard(lock);
        ++dials;
        numbers.push_back(entry.PhoneNumber);
        if (!device) {
            errorText = u"no device";
            return ERROR_DEVICE_DOES_NOT_EXIST;
        }
        up = true;
        return 0;
    }
    void HangUp(const plat::net::DialUpEntry&) override {
        std::lock_guard<std::mutex> guard(lock);
        ++hangUps;
        up = false;
    }
    LinkState GetLinkState(const plat::net::DialUpEntry&) override {
        std::lock_guard<std::mutex> guard(lock);
        return up ? LinkState::Connected : LinkState::Disconnected;
    }
    std::vector<std::u16string> ConnectedEntries() override {
        std::lock_guard<std::mutex> guard(lock);
        return others;
    }

    std::mutex lock;
    bool device = false, up = false;
    int dials = 0, hangUps = 0;
    std::vector<std::u16string> numbers, others;
};

const char kSettings[] = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<DriverSettings>
  <GeneralSettings PollingTime="20" PollingTimeNotInUse="20"/>
  <JobList>
    <Job><Name Station="PLC1" Type="0" PollingTimeNotInUse="20">J1</Name><VariableList V0="A"/></Job>
  </JobList>
  <StationList>
    <Station><Name MaxRetries="0">PLC1</Name>
      <RASSettings PhoneBookEntry="Plant" PhoneNumber="Number" Retries="2" DisconnectAfterSecs="1"
                   EnableRASCallOnThisStation="true" PromptForConnection="true" RetryAfterSecs="30"/></Station>
  </StationList>
</DriverSettings>)";

class DialUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetDataRoot(folder.Host());
        testdrv::FakeHost::Instance().Reset();
        g_reads = 0;
        app.InitInstance(u"\\Windows\\Drivers\\Kaldra.dll");
        SetDriverApp(&app);
        app.SetNewCallbacks(testdrv::FakeHost::kCookie, &testdrv::FakeHost::GetValueCallback,
                            &testdrv::FakeHost::SetValueCallback, &testdrv::FakeHost::SetInUseCallback);
        app.logCallback = &testdrv::FakeHost::LogCallback;
        host().Add("A", DRIVER_VAR_WORD, 2);
        host().Add("Number", DRIVER_VAR_STRING, 32);
        VARIANT number;
        VariantInit(&number);
        number.vt = VT_BSTR;
        number.bstrVal = SysAllocString(u"0123456");
        host().SetValue("Number", number);
        VariantClear(&number);
        folder.WriteFile("Proj/Kaldra.drvsettings", kSettings);
        plat::net::SetDialUpService(&service);
    }
    void TearDown() override {
        app.ShutDown();
        SetDriverApp(nullptr);
        plat::net::SetDialUpService(nullptr);
        CTCPIPRASStation::SetDialPrompt(nullptr);
        testdrv::FakeHost::Instance().Reset();
        plat::SetDataRoot("");
    }
    static testdrv::FakeHost& host() { return testdrv::FakeHost::Instance(); }
    void Run() {
        ASSERT_EQ(1, app.Init(nullptr, nullptr, 0, 0, 0, 0, u"\\Proj\\", 0, &testdrv::FakeHost::VariableInfoCallback));
        app.Startup();
    }
    CTCPIPRASStation* Station() {
        for (CStation* s : app.Stations())
            if (auto* ras = dynamic_cast<CTCPIPRASStation*>(s)) return ras;
        return nullptr;
    }
    int Dials() {
        std::lock_guard<std::mutex> guard(service.lock);
        return service.dials;
    }

    testdrv::TestFolder folder;
    DialUpApp app;
    RecordingService service;
};

}  // namespace

TEST_F(DialUpTest, WithoutAModemEachDialFailsWith608AndTheRetriesEndInAReportedError) {
    Run();
    ASSERT_TRUE(host().WaitFor([&] { return host().HasLog("Communication error : station PLC1"); }));
    // Asked before each dial, each failure logged; two dials, then the report.
    EXPECT_EQ(Dials(), 2);
    EXPECT_EQ(host().CountLogs("Station 'PLC1' is about to dial-up. Continue ?"), 2);
    EXPECT_EQ(host().CountLogs("Undefined RAS Dial Error (608), Station 'PLC1'"), 3);  // twice, and in the report
    CTCPIPRASStation* s = Station();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->LastRASErrorNumber, 608);
    EXPECT_EQ(s->LastRASErrorString, u"Undefined RAS Dial Error (608), Station 'PLC1'");
    EXPECT_TRUE(s->IsInError());
    EXPECT_EQ(s->GetConnectStatus(), 0);
    EXPECT_FALSE(s->ConnectingDialog);  // closed with the hang-up
    // The number came from the host's string variable, and stays.
    EXPECT_EQ(s->PhoneNumber, u"0123456");
    // The read job went back for the pause: no new dial series follows at once.
    Sleep(300);
    EXPECT_EQ(Dials(), 2);
    EXPECT_EQ(g_reads.load(), 0);
}

TEST_F(DialUpTest, TheOperatorsNoKeepsTheStationFromDialling) {
    CTCPIPRASStation::SetDialPrompt([](const std::u16string&) { return false; });
    Run();
    ASSERT_TRUE(host().WaitFor([&] { return host().HasLog("Communication error : station PLC1"); }));
    EXPECT_EQ(host().CountLogs("is about to dial-up"), 2);
    EXPECT_EQ(Dials(), 0);
}

TEST_F(DialUpTest, AConnectedLinkRunsTheJobsAndIsLetGoWhenIdle) {
    {
        std::lock_guard<std::mutex> guard(service.lock);
        service.device = true;
    }
    Run();
    ASSERT_TRUE(host().WaitFor([&] { return host().ValueWrites("A") >= 2; }));
    CTCPIPRASStation* s = Station();
    ASSERT_TRUE(s);
    EXPECT_EQ(Dials(), 1);
    EXPECT_EQ(s->LastRASErrorNumber, 0);
    EXPECT_FALSE(host().HasLog("Undefined RAS Dial Error"));
    // Stopping lets the link go and counts its length.
    app.ShutDown();
    std::lock_guard<std::mutex> guard(service.lock);
    EXPECT_FALSE(service.up);
    EXPECT_GE(service.hangUps, 1);
}

TEST(DialUpStation, ALinkAnotherProgramHoldsIsUsedAndNeverHungUp) {
    RecordingService service;
    service.others = {u"Plant"};
    plat::net::SetDialUpService(&service);
    {
        CTCPIPRASStation s(u"PLC1");
        s.PhoneBookEntry = u"Plant";
        EXPECT_TRUE(s.Dial());
        EXPECT_TRUE(s.IsAdoptedConnection());
        EXPECT_EQ(service.dials, 0);
        EXPECT_TRUE(s.HangUp());
        EXPECT_EQ(service.hangUps, 0);
        EXPECT_FALSE(s.HasConnection());
        // A station that does not dial neither adopts nor dials.
        s.EnableRASCallOnThisStation = 0;
        EXPECT_FALSE(s.Dial());
        // A hang-up without a link changes no time.
        const DATE total = s.TotalConnectionTime;
        EXPECT_TRUE(s.HangUp());
        EXPECT_EQ(s.TotalConnectionTime, total);
    }
    plat::net::SetDialUpService(nullptr);
}
