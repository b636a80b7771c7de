// The Kaldra module as the runtime's driver host sees it: loaded from its
// DRIVERS folder, its entry points bound by name and called in the host's
// order, with byte areas, the five callbacks and a cookie, against the test
// PLC plug-in.
#include "platform/platform.h"

#include "runtime/drivers/DriverInterface.h"
#include "tests/driver/common/FakeHost.h"
#include "tests/driver/common/KaldraModule.h"
#include "tests/common/ScopedWorkingFolder.h"
#include "tests/driver/common/TestFolder.h"
#include "tests/driver/common/TestPlc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using testdrv::FakeHost;
using testdrv::TestPlc;

namespace {

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* module = std::getenv("KALDRA_MODULE");
        ASSERT_NE(module, nullptr) << "KALDRA_MODULE names the built module";
        // The host finds the module as "DRIVERS\Kaldra.dll" below its folder.
        std::filesystem::path bin = std::filesystem::path(module).parent_path().parent_path();
        plat::SetDataRoot(bin.string());
        // The module maps the project's Windows paths into the test folder.
        ::setenv("SHMI_ROOT", folder.Host().c_str(), 1);
        FakeHost::Instance().Reset();
        TestPlc::Instance().Reset();
        d.module = LoadLibraryW(u"\\DRIVERS\\Kaldra.dll");
        ASSERT_NE(d.module, nullptr) << plat::LastModuleErrorText();
        testdrv::BindEntryPoints(d);
    }
    void TearDown() override {
        if (d.module) {
            if (d.ShutDown) d.ShutDown();
            FreeLibrary(d.module);
        }
        ::unsetenv("SHMI_ROOT");
        plat::SetDataRoot("");
    }

    // The host's steps up to a successful Init against the test PLC.
    void BringUp(const std::string& settings) {
        folder.WriteFile("Proj/Kaldra.drvsettings", settings);
        ASSERT_EQ(d.SetProtocolFactory(reinterpret_cast<void*>(&testdrv::CreateTestConfigurator)), 1);
        d.SetLogMessageCallback(&FakeHost::LogCallback);
        ASSERT_EQ(d.SetNewCallbacks(FakeHost::kCookie, &FakeHost::GetValueCallback, &FakeHost::SetValueCallback,
                                    &FakeHost::SetInUseCallback),
                  1);
        ASSERT_NE(
            d.Init(input, output, sizeof input, sizeof output, 0, 0, u"\\Proj\\", 0, &FakeHost::VariableInfoCallback),
            0);
    }

    static FakeHost& host() { return FakeHost::Instance(); }
    static TestPlc& plc() { return TestPlc::Instance(); }
    bool Value(const std::string& name, double v, WORD quality = DRIVER_QUALITY_GOOD) {
        return host().WaitFor([&] { return host().Number(name) == v && host().Quality(name) == quality; });
    }

    testdrv::TestFolder folder;
    // The module's default log goes to the working folder.
    testutil::ScopedWorkingFolder working{folder.Path()};
    testdrv::KaldraEntryPoints d;
    BYTE input[64] = {};
    BYTE output[64] = {};
};

const char kSettings[] = R"(<DriverSettings>
<GeneralSettings DefRefreshTimeNotInUse="100" InUseOffsetTime="10" PollingTime="20"/>
<JobList>
  <Job><Name Station="PLC1" Type="0" PollingTime="20">Read</Name><VariableList V0="R1" V1="R2"/>
       <DeviceTaskSettings DeviceAddress="DB1:0"/></Job>
  <Job><Name Station="PLC1" Type="2">Write</Name><VariableList V0="W1"/>
       <DeviceTaskSettings DeviceAddress="DB2:0"/></Job>
</JobList>
<StationList><Station><Name>PLC1</Name></Station></StationList>
</DriverSettings>)";

TEST_F(HostTest, AnswersOutsideTheRun) {
    // What the host requires, and what it looks for and this driver lacks.
    ASSERT_TRUE(d.RW && d.Init && d.ShutDown && d.GetDriverVersion && d.SetNewCallbacks);
    EXPECT_EQ(GetProcAddress(d.module, DRIVER_EXPORT_SUPPORTDIRECTBITWRITE), nullptr);

    EXPECT_EQ(d.GetDispInterface(1), nullptr);
    char16_t version[DRIVER_VERSION_CAPACITY];
    EXPECT_EQ(d.GetDriverVersion(version, DRIVER_VERSION_CAPACITY), 0x00010000);
    EXPECT_EQ(std::u16string(version), u"Kaldra");
    EXPECT_EQ(d.GetDriverVersion(version, 1), 0x00010000);
    EXPECT_EQ(version[0], 0);

    EXPECT_EQ(d.UpdateVarNames(), -1);
    EXPECT_EQ(d.DeviceRead(7), 0);
    EXPECT_EQ(d.RW(), 1);
    EXPECT_EQ(d.IsStarted(), 0);
    EXPECT_EQ(d.VariableChanged(nullptr), 0);
    EXPECT_EQ(d.VariableChanged("R1"), 0);
    EXPECT_EQ(d.DynamicVariable(nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(d.DynamicVariable(u"\\dv.xml", 0, 0, nullptr), 0);
    BYTE type = 0;
    EXPECT_EQ(d.ProbeDynamicVar(u"Addr=DB1:0|", &type), 0);
    EXPECT_EQ(d.SetNewCallbacks(0, nullptr, nullptr, nullptr), 1);
    d.ShutDown();
    d.ShutDown();

    // No settings file for this driver: Init fails and nothing starts.
    d.SetLogMessageCallback(&FakeHost::LogCallback);
    EXPECT_EQ(
        d.Init(input, output, sizeof input, sizeof output, 0, 0, u"\\Empty\\", 0, &FakeHost::VariableInfoCallback), 0);
    EXPECT_EQ(d.IsStarted(), 0);
    EXPECT_EQ(d.RW(), 1);
}

TEST_F(HostTest, FullRunInUseWriteLinkLossAndShutdown) {
    for (const char* n : {"R1", "R2", "W1", "D1"}) host().Add(n, DRIVER_VAR_WORD, 2);
    plc().Write("DB1", 0, {1, 2, 3, 4});
    plc().Write("DB9", 0, {40, 0});
    BringUp(kSettings);
    folder.WriteFile("dv.xml", R"(<DV><Variable Name="D1" Settings="Sta=PLC1|TaskType=0|Addr=DB9:0|"/></DV>)");
    EXPECT_EQ(d.DynamicVariable(u"\\dv.xml", 0, 0, nullptr), 1);
    d.Startup();
    EXPECT_EQ(d.IsStarted(), 1);
    EXPECT_EQ(d.RW(), 0);
    ASSERT_TRUE(host().WaitFor([] { return FakeHost::Instance().HasLog("Communication established : station PLC1"); }));
    EXPECT_TRUE(host().HasLog("Kaldra S7 communication driver ver. 1.0.0.1\n"));

    // In use: read and published.
    d.VariableInUse(u"R1", 1);
    d.VariableInUse(u"D1", 1);
    ASSERT_TRUE(Value("R1", 513));
    ASSERT_TRUE(Value("D1", 40));
    EXPECT_EQ(host().ValueWrites("R2"), 0);
    // Out of use: the cluster's transactions go away. The old transactions
    // read on until the batch is applied, so the PLC changes only after the
    // rebuild.
    const int made = TestPlc::Instance().madeReadSets;
    d.VariableInUse(u"R1", 0);
    d.VariableInUse(u"R2", 1);
    ASSERT_TRUE(host().WaitFor([made] { return TestPlc::Instance().madeReadSets > made; }));
    plc().Write("DB1", 0, {5, 0, 6, 0});
    ASSERT_TRUE(Value("R2", 6));
    ASSERT_TRUE(host().WaitFor([] { return TestPlc::Instance().reads > 10; }));
    EXPECT_EQ(host().Number("R1"), 513);

    // A write from the host.
    host().SetNumber("W1", 0x0A0B);
    EXPECT_EQ(d.VariableChanged("W1"), 1);
    ASSERT_TRUE(host().WaitFor([] {
        return TestPlc::Instance().Read("DB2", 0, 2) == std::vector<uint8_t>{0x0B, 0x0A};
    }));

    // Link loss and return.
    plc().linkUp = false;
    ASSERT_TRUE(Value("R2", 6, DRIVER_QUALITY_BAD));
    ASSERT_TRUE(host().WaitFor([&] { return d.RW() == 1; }));
    plc().Write("DB1", 2, {7, 0});
    plc().linkUp = true;
    ASSERT_TRUE(Value("R2", 7));
    EXPECT_EQ(d.RW(), 0);

    // The stop.
    d.LongOperation(1);
    EXPECT_EQ(d.VariableChanged("W1"), 1);
    d.ShutDown();
    EXPECT_EQ(d.IsStarted(), 0);
    EXPECT_EQ(d.RW(), 1);
    d.ShutDown();
    EXPECT_EQ(host().WrongCookies(), 0);
}

// The framework's answers through the module: the cross-reference list from
// the settings file, the diagnostic-variable file, the emptied dynamic
// settings file; written through the module's own XML archive.
TEST_F(HostTest, FrameworkListsThroughTheEntryPoints) {
    DriverCrossRefListProc crossRefList = nullptr;
    DriverRemoveDynSettingsProc removeDyn = nullptr;
    INT (*addDiag)(LPCWSTR) = nullptr;
    testdrv::Bind(d.module, DRIVER_EXPORT_CROSSREFLIST, crossRefList);
    testdrv::Bind(d.module, DRIVER_EXPORT_REMOVEDYNSETTINGS, removeDyn);
    testdrv::Bind(d.module, DRIVER_EXPORT_ADDDRIVERDIAGVAR, addDiag);
    ASSERT_TRUE(crossRefList && removeDyn && addDiag);
    folder.WriteFile("Proj/Kaldra.drvsettings", R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<DriverSettings><GeneralSettings/><MPIDriverSettings LocalDeviceID="2"/>
<JobList><Job><Name Station="PLC1" ConditionalVariable="Go" VarAddressOffset="Off">J1</Name><VariableList V0="A" V1="B"/>
<DeviceTaskSettings DeviceAddress="DB1.DBW0" S7_200="0"/></Job></JobList>
<StationList><Station><Name StateVariable="St">PLC1</Name><RASSettings PhoneNumber="0123"/></Station></StationList>
</DriverSettings>)");
    ASSERT_EQ(crossRefList("\\Proj\\", "\\Proj\\xref.xml"), 1);
    std::string xref = folder.ReadFile("Proj/xref.xml");
    // The MPI jobs' variables, then the stations'.
    for (const char* line : {"<Variable Used=\"J1 - PLC1\">A</Variable>", "<Variable Used=\"J1 - PLC1\">B</Variable>",
                             "<Variable Used=\"J1 - Conditional Variable\">Go</Variable>",
                             "<Variable Used=\"J1 - Start Address Offset Variable\">Off</Variable>",
                             "<Variable Used=\"State Variable - PLC1\">St</Variable>",
                             "<Variable Used=\"Phone Number - PLC1\">0123</Variable>"})
        EXPECT_NE(xref.find(line), std::string::npos) << line << "\n" << xref;
    EXPECT_EQ(addDiag(u"\\Proj\\diag.xml"), 0);
    EXPECT_NE(folder.ReadFile("Proj/diag.xml").find("<DiagnosticVar"), std::string::npos);
    folder.WriteFile("Proj/Kaldra.dynsettings", "<DV/>");
    removeDyn(u"\\Proj\\");
    EXPECT_EQ(folder.ReadFile("Proj/Kaldra.dynsettings").find("<DV"), std::string::npos);
}

// Dynamic addresses answered through the MPI job: whether the driver serves
// one and of which type, and its short description.
TEST_F(HostTest, DynamicAddressesThroughTheMPIJob) {
    BYTE type = 0xEE;
    EXPECT_EQ(d.ProbeDynamicVar(u"Sta=PLC1|Addr=DB5.DBW20", &type), 1);
    EXPECT_EQ(type, DRIVER_VAR_WORD);
    EXPECT_EQ(d.ProbeDynamicVar(u"Sta=PLC1|Addr=M3.1", &type), 1);
    EXPECT_EQ(type, DRIVER_VAR_BIT);
    EXPECT_EQ(d.ProbeDynamicVar(u"Sta=PLC1|Addr=XB5", &type), 0);
    EXPECT_EQ(d.ProbeDynamicVar(u"Sta=PLC1|Typ=4", &type), 0);

    struct Case {
        const char16_t* text;
        const char16_t* description;
    } const cases[] = {
        {u"Sta=PLC1|Addr=E4.3", u"Input Address = 4.3"},
        {u"Sta=PLC1|Addr=DB5.DBW20", u"DataBlock 5 Address = 20"},
        {u"Sta=PLC1|Addr=MW10,T1S", u"Merker time base 1sec Address = 10"},
        {u"Sta=PLC1|Addr=Z7", u"Counter Address = 7"},
        {u"Sta=PLC1|Addr=PIW2", u"Peripheral Input Address = 2"},
        {u"Sta=PLC1|Addr=VB100", u"DataBlock 1 Address = 100"},
        {u"Sta=PLC1|Addr=XB5", u"Sta=PLC1|Addr=XB5"},  // not parsed: the text itself
    };
    for (const Case& c : cases) {
        char16_t buffer[64];
        const std::u16string expected = c.description;
        EXPECT_EQ(d.GetDynamicShortDesc(c.text, buffer, 64), INT(expected.size() + 1));
        EXPECT_EQ(std::u16string(buffer), expected);
    }
    char16_t small[8];
    EXPECT_EQ(d.GetDynamicShortDesc(u"Sta=PLC1|Addr=E4.3", small, 8), 7);
    EXPECT_EQ(std::u16string(small), u"Input A");
}

TEST_F(HostTest, ExceptionsStayInsideTheModule) {
    host().Add("R1", DRIVER_VAR_WORD, 2);
    BringUp(kSettings);
    folder.WriteFile("dv.xml", R"(<DV><Variable Name="R1" Settings="Sta=PLC1|TaskType=0|Addr=DB1:0|"/></DV>)");
    EXPECT_EQ(d.DynamicVariable(u"\\dv.xml", 0, 0, nullptr), 1);
    // A later file that cannot be read throws inside the library.
    EXPECT_EQ(d.DynamicVariable(u"\\missing.xml", 0, 0, nullptr), 0);
    EXPECT_TRUE(host().HasLog("Error in DynamicVariable"));
    EXPECT_EQ(d.RW(), 0);
}

TEST_F(HostTest, UnloadWhileRunningStopsTheStations) {
    host().Add("R1", DRIVER_VAR_WORD, 2);
    BringUp(kSettings);
    d.Startup();
    d.VariableInUse(u"R1", 1);
    ASSERT_TRUE(host().WaitFor([] { return TestPlc::Instance().reads > 0; }));
    // No ShutDown: the host asks whether the module may go, which stops the
    // station threads, and frees it.
    auto canUnload = reinterpret_cast<DriverDllCanUnloadNowProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(d.module, DRIVER_EXPORT_DLLCANUNLOADNOW)));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_OK);
    EXPECT_EQ(d.IsStarted(), 0);
    ASSERT_TRUE(FreeLibrary(d.module));
    d.module = nullptr;
    // Every request of the station runtime is gone with it.
    EXPECT_EQ(plc().liveRequests, 0);
}

}  // namespace
