// The Kaldra module as the runtime's driver host loads it, with its own S7
// protocol, against the stand-in MPI service: a hundred tags of a data
// block and the flags kept current, writes back, a malformed answer, the
// link lost and regained, a write refused for good, a read of a missing data
// block, and a project run a second time with the module still loaded.
#include "platform/platform.h"

#include "runtime/drivers/DriverInterface.h"
#include "tests/driver/common/FakeHost.h"
#include "tests/driver/common/KaldraModule.h"
#include "tests/common/ScopedWorkingFolder.h"
#include "tests/driver/common/TestFolder.h"
#include "tools/mpiservice/MpiStandIn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using mpistandin::Area;
using testdrv::FakeHost;

namespace {

constexpr int kDbTags = 60;
constexpr int kFlagTags = 40;

std::string Settings() {
    std::string db, m;
    for (int i = 0; i < kDbTags; ++i) db += " V" + std::to_string(i) + "=\"D" + std::to_string(i) + "\"";
    for (int i = 0; i < kFlagTags; ++i) m += " V" + std::to_string(i) + "=\"M" + std::to_string(i) + "\"";
    return R"(<DriverSettings>
<GeneralSettings DefRefreshTimeNotInUse="100" InUseOffsetTime="10" PollingTime="20"/>
<MPIDriverSettings LocalDeviceID="1" HighestMPIAddress="31"/>
<JobList>
  <Job><Name Station="PLC1" Type="0" PollingTime="20">ReadDB</Name><VariableList)" +
           db + R"(/><DeviceTaskSettings DeviceAddress="DB1.DBW0"/></Job>
  <Job><Name Station="PLC1" Type="0" PollingTime="20">ReadM</Name><VariableList)" +
           m + R"(/><DeviceTaskSettings DeviceAddress="MW100"/></Job>
  <Job><Name Station="PLC1" Type="2">WriteDB</Name><VariableList V0="W1"/>
       <DeviceTaskSettings DeviceAddress="DB2.DBW4"/></Job>
  <Job><Name Station="PLC1" Type="2">WriteBit</Name><VariableList V0="WB"/>
       <DeviceTaskSettings DeviceAddress="M50.3"/></Job>
</JobList>
<StationList><Station><Name GenericRxTimeout="1000">PLC1</Name>
  <DeviceStationSettings RemoteDeviceID="2"/></Station></StationList>
</DriverSettings>)";
}

class S7ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* module = std::getenv("KALDRA_MODULE");
        ASSERT_NE(module, nullptr) << "KALDRA_MODULE names the built module";
        std::filesystem::path bin = std::filesystem::path(module).parent_path().parent_path();
        plat::SetDataRoot(bin.string());
        ::setenv("SHMI_ROOT", folder.Host().c_str(), 1);
        FakeHost::Instance().Reset();
        service.AddDataBlock(2, 1, 256);
        service.AddDataBlock(2, 2, 16);
        ASSERT_TRUE(service.Start(0));
        ::setenv("SHMI_MPI_PORT", std::to_string(service.Port()).c_str(), 1);
        d.module = LoadLibraryW(u"\\DRIVERS\\Kaldra.dll");
        ASSERT_NE(d.module, nullptr) << plat::LastModuleErrorText();
        testdrv::BindEntryPoints(d);
        ASSERT_TRUE(d.RW && d.Init && d.ShutDown && d.SetLogMessageCallback && d.SetNewCallbacks && d.Startup &&
                    d.VariableInUse && d.VariableChanged);
    }
    void TearDown() override {
        if (d.module) {
            if (d.ShutDown) d.ShutDown();
            FreeLibrary(d.module);
        }
        service.Stop();
        ::unsetenv("SHMI_MPI_PORT");
        ::unsetenv("SHMI_ROOT");
        plat::SetDataRoot("");
    }
    static FakeHost& host() { return FakeHost::Instance(); }
    void Connect() {
        d.SetLogMessageCallback(&FakeHost::LogCallback);
        ASSERT_EQ(d.SetNewCallbacks(FakeHost::kCookie, &FakeHost::GetValueCallback, &FakeHost::SetValueCallback,
                                    &FakeHost::SetInUseCallback),
                  1);
        ASSERT_NE(
            d.Init(input, output, sizeof input, sizeof output, 0, 0, u"\\Proj\\", 0, &FakeHost::VariableInfoCallback),
            0);
        d.Startup();
    }
    bool Reads(const std::string& name, double value) {
        return host().WaitFor(
            [&] { return host().Number(name) == value && host().Quality(name) == DRIVER_QUALITY_GOOD; });
    }
    bool AllTags(const std::function<bool(const std::string&, int)>& predicate) {
        return host().WaitFor([&] {
            for (int i = 0; i < kDbTags; ++i)
                if (!predicate("D" + std::to_string(i), i)) return false;
            for (int i = 0; i < kFlagTags; ++i)
                if (!predicate("M" + std::to_string(i), kDbTags + i)) return false;
            return true;
        });
    }
    void PlcValues(int base) {
        for (int i = 0; i < kDbTags; ++i)
            service.Write(2, Area::DataBlock, 1, uint32_t(2 * i), {uint8_t((base + i) >> 8), uint8_t(base + i)});
        for (int i = 0; i < kFlagTags; ++i)
            service.Write(2, Area::Flag, 0, uint32_t(100 + 2 * i),
                          {uint8_t((base + kDbTags + i) >> 8), uint8_t(base + kDbTags + i)});
    }

    testdrv::TestFolder folder;
    // The module's default log goes to the working folder.
    testutil::ScopedWorkingFolder working{folder.Path()};
    mpistandin::MpiStandIn service;
    testdrv::KaldraEntryPoints d;
    BYTE input[64] = {};
    BYTE output[64] = {};
};

TEST_F(S7ModuleTest, KeepsAHundredTagsCurrentWritesBackAndSurvivesTheLink) {
    for (int i = 0; i < kDbTags; ++i) host().Add("D" + std::to_string(i), DRIVER_VAR_WORD, 2);
    for (int i = 0; i < kFlagTags; ++i) host().Add("M" + std::to_string(i), DRIVER_VAR_WORD, 2);
    host().Add("W1", DRIVER_VAR_WORD, 2);
    host().Add("WB", DRIVER_VAR_BIT, 1);
    PlcValues(1000);
    service.Write(2, Area::Flag, 0, 50, {0xF0});
    folder.WriteFile("Proj/Kaldra.drvsettings", Settings());

    d.SetLogMessageCallback(&FakeHost::LogCallback);
    ASSERT_EQ(d.SetNewCallbacks(FakeHost::kCookie, &FakeHost::GetValueCallback, &FakeHost::SetValueCallback,
                                &FakeHost::SetInUseCallback),
              1);
    ASSERT_NE(d.Init(input, output, sizeof input, sizeof output, 0, 0, u"\\Proj\\", 0, &FakeHost::VariableInfoCallback),
              0);
    d.Startup();
    for (int i = 0; i < kDbTags; ++i) d.VariableInUse(plat::FromUtf8("D" + std::to_string(i)).c_str(), 1);
    for (int i = 0; i < kFlagTags; ++i) d.VariableInUse(plat::FromUtf8("M" + std::to_string(i)).c_str(), 1);
    // The written variables too: the library builds write transactions for
    // clusters in use only, so they are in use before the first change.
    d.VariableInUse(u"W1", 1);
    d.VariableInUse(u"WB", 1);

    // Every tag current and good; then the PLC changes and they follow.
    auto current = [&](int base) {
        return AllTags([&](const std::string& n, int i) {
            return host().Number(n) == base + i && host().Quality(n) == DRIVER_QUALITY_GOOD;
        });
    };
    ASSERT_TRUE(current(1000));
    EXPECT_TRUE(host().HasLog("Communication established : station PLC1"));
    EXPECT_EQ(d.RW(), 0);
    PlcValues(2000);
    ASSERT_TRUE(current(2000));

    // Writes back: a word to the data block, a bit beside its neighbours.
    host().SetNumber("W1", 0x0A0B);
    EXPECT_EQ(d.VariableChanged("W1"), 1);
    host().SetNumber("WB", 1);
    EXPECT_EQ(d.VariableChanged("WB"), 1);
    bool written = host().WaitFor([&] {
        return service.Read(2, Area::DataBlock, 2, 4, 2) == std::vector<uint8_t>{0x0A, 0x0B} &&
               service.Read(2, Area::Flag, 0, 50, 1) == std::vector<uint8_t>{0xF8};
    });
    if (!written)
        for (const std::string& line : host().Logs()) ADD_FAILURE() << line;
    ASSERT_TRUE(written);

    // A malformed answer fails the cycle without harm; the station reconnects.
    service.SetFault(mpistandin::Fault::ShortAnswer);
    ASSERT_TRUE(host().WaitFor([&] { return d.RW() == 1; }));
    service.SetFault(mpistandin::Fault::None);
    PlcValues(3000);
    ASSERT_TRUE(current(3000));
    EXPECT_EQ(d.RW(), 0);

    // The service goes: bad quality, communication error; it returns.
    uint16_t port = service.Port();
    service.Stop();
    ASSERT_TRUE(AllTags([&](const std::string& n, int) { return host().Quality(n) == DRIVER_QUALITY_BAD; }));
    EXPECT_EQ(d.RW(), 1);
    PlcValues(4000);
    ASSERT_TRUE(service.Start(port));
    ASSERT_TRUE(current(4000));
    EXPECT_EQ(d.RW(), 0);
    // The service answered the first link: its start is not reported failed.
    EXPECT_FALSE(host().HasLog("MPI - Start failed"));

    d.ShutDown();
    EXPECT_EQ(d.RW(), 1);
    EXPECT_EQ(host().WrongCookies(), 0);
}

// A sound read beside a job on a data block the PLC does not have and one on
// an address that is no S7 address.
constexpr char kMissingBlockSettings[] = R"(<DriverSettings>
<GeneralSettings DefRefreshTimeNotInUse="100" InUseOffsetTime="10" PollingTime="20"/>
<MPIDriverSettings LocalDeviceID="1" HighestMPIAddress="31"/>
<JobList>
  <Job><Name Station="PLC1" Type="0" PollingTime="20">Read</Name><VariableList V0="R"/>
       <DeviceTaskSettings DeviceAddress="DB1.DBW0"/></Job>
  <Job><Name Station="PLC1" Type="0" PollingTime="20">Missing</Name><VariableList V0="X"/>
       <DeviceTaskSettings DeviceAddress="DB9.DBW0"/></Job>
  <Job><Name Station="PLC1" Type="0" PollingTime="20">Unaddressable</Name><VariableList V0="U"/>
       <DeviceTaskSettings DeviceAddress="QQ7.1"/></Job>
</JobList>
<StationList><Station><Name MaxRetries="1" GenericRxTimeout="1000">PLC1</Name>
  <DeviceStationSettings RemoteDeviceID="2"/></Station></StationList>
</DriverSettings>)";

TEST_F(S7ModuleTest, AJobOnAMissingDataBlockFailsItsOwnTagsAndKeepsTheStation) {
    host().Add("R", DRIVER_VAR_WORD, 2);
    host().Add("X", DRIVER_VAR_WORD, 2);
    host().Add("U", DRIVER_VAR_WORD, 2);
    folder.WriteFile("Proj/Kaldra.drvsettings", kMissingBlockSettings);
    service.Write(2, Area::DataBlock, 1, 0, {0x01, 0x02});
    Connect();
    for (const char16_t* name : {u"R", u"X", u"U"}) d.VariableInUse(name, 1);
    ASSERT_TRUE(Reads("R", 0x0102));
    ASSERT_TRUE(host().WaitFor([&] { return host().Quality("X") == DRIVER_QUALITY_BAD; }));
    // No task serves the refused address: the link up does not make it good.
    EXPECT_TRUE(host().HasLog("Split structure error calculating next address for tag U"));
    EXPECT_EQ(host().Quality("U"), DRIVER_QUALITY_BAD);
    // Polls go on over the same connection; the refusal is said once.
    for (uint8_t v = 3; v < 6; ++v) {
        service.Write(2, Area::DataBlock, 1, 0, {0x00, v});
        ASSERT_TRUE(Reads("R", v));
    }
    EXPECT_EQ(host().Quality("X"), DRIVER_QUALITY_BAD);
    EXPECT_EQ(host().CountLogs("Invalid response during read X (DB9.DBW0, 0)"), 1);
    EXPECT_EQ(host().CountLogs("Communication error : station PLC1"), 0);
    EXPECT_EQ(host().CountLogs("Communication established : station PLC1"), 1);
    // The block loaded into the PLC: the tag reads without a restart.
    service.AddDataBlock(2, 9, 8);
    service.Write(2, Area::DataBlock, 9, 0, {0x00, 0x07});
    ASSERT_TRUE(Reads("X", 7));
    d.ShutDown();
}

// One word read, one word written, and a string written at start whose size
// differs from the PLC string's maximum.
constexpr char kSmallSettings[] = R"(<DriverSettings>
<GeneralSettings DefRefreshTimeNotInUse="100" InUseOffsetTime="10" PollingTime="20"/>
<MPIDriverSettings LocalDeviceID="1" HighestMPIAddress="31"/>
<JobList>
  <Job><Name Station="PLC1" Type="0" PollingTime="20">Read</Name><VariableList V0="R"/>
       <DeviceTaskSettings DeviceAddress="DB1.DBW0"/></Job>
  <Job><Name Station="PLC1" Type="2">Write</Name><VariableList V0="W"/>
       <DeviceTaskSettings DeviceAddress="DB2.DBW4"/></Job>
  <Job><Name Station="PLC1" Type="2" OutputAtStartup="true">Text</Name><VariableList V0="S"/>
       <DeviceTaskSettings DeviceAddress="DB1.DBB10:12,S"/></Job>
</JobList>
<StationList><Station><Name GenericRxTimeout="1000">PLC1</Name>
  <DeviceStationSettings RemoteDeviceID="2"/></Station></StationList>
</DriverSettings>)";

class S7ModuleRunTest : public S7ModuleTest {
protected:
    void SetUp() override {
        S7ModuleTest::SetUp();
        host().Add("R", DRIVER_VAR_WORD, 2);
        host().Add("W", DRIVER_VAR_WORD, 2);
        host().Add("S", DRIVER_VAR_STRING, 10);
        // The PLC's string holds up to 20 characters; the host's 10.
        service.Write(2, Area::DataBlock, 1, 10, {20, 0});
        folder.WriteFile("Proj/Kaldra.drvsettings", kSmallSettings);
    }
    void UseAll() {
        for (const char16_t* name : {u"R", u"W", u"S"}) d.VariableInUse(name, 1);
    }
    bool Writes(uint16_t value) {
        host().SetNumber("W", value);
        if (d.VariableChanged("W") != 1) return false;
        return host().WaitFor([&] {
            return service.Read(2, Area::DataBlock, 2, 4, 2) ==
                   std::vector<uint8_t>{uint8_t(value >> 8), uint8_t(value)};
        });
    }
};

TEST_F(S7ModuleRunTest, AStringThatDoesNotFitFailsItsOwnWriteOnly) {
    service.Write(2, Area::DataBlock, 1, 0, {0x01, 0x02});
    Connect();
    UseAll();
    ASSERT_TRUE(Reads("R", 0x0102));
    ASSERT_TRUE(Writes(0x0A0B));
    // The refused start-up write is reported once and never takes the
    // station down: no communication error, no reconnect.
    ASSERT_TRUE(host().WaitFor([&] { return host().HasLog("Max string size on PLC differs from the size of S"); }));
    service.Write(2, Area::DataBlock, 1, 0, {0x03, 0x04});
    ASSERT_TRUE(Reads("R", 0x0304));
    EXPECT_EQ(host().CountLogs("Max string size on PLC differs from the size of S"), 1);
    EXPECT_EQ(host().CountLogs("Communication error : station PLC1"), 0);
    EXPECT_EQ(host().CountLogs("Communication established : station PLC1"), 1);
    EXPECT_EQ(d.RW(), 0);
    d.ShutDown();
}

TEST_F(S7ModuleRunTest, AProjectRunAgainInTheSameProcessReadsAndWritesAgain) {
    ASSERT_TRUE(d.LongOperation);
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        service.Write(2, Area::DataBlock, 1, 0, {0x10, uint8_t(run)});
        Connect();
        UseAll();
        ASSERT_TRUE(Reads("R", 0x1000 + run));
        ASSERT_TRUE(Writes(uint16_t(0x2000 + run)));
        EXPECT_EQ(d.RW(), 0);
        // The host's stop: the long-operation notice, then the shutdown.
        d.LongOperation(1);
        d.ShutDown();
        EXPECT_EQ(d.RW(), 1);
    }
}

}  // namespace
