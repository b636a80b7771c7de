// A project run with the real Kaldra driver module against the stand-in MPI
// service: PLC values reach the variables with good quality, a value written
// on the user side reaches the PLC's memory, and a PLC that goes away turns
// the quality bad.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/ProjectDriver.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"
#include "tests/common/ScopedWorkingFolder.h"
#include "tests/common/VariableWatcher.h"
#include "tools/mpiservice/MpiStandIn.h"
#include "tests/common/WaitUntil.h"

#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

using apptest::Section;
using mpistandin::Area;

const char kDatabase[] =
    "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"64\" UseSharedMemory=\"0\" EnableInUseVarMng=\"1\"/>"
    "<VariableList>"
    "<Variable><Name Type=\"0\" AreaType=\"0\" Address=\"0\" Bit=\"0\" Shared=\"1\">PumpRunning</Name></Variable>"
    "<Variable><Name Type=\"4\" AreaType=\"0\" Address=\"2\" Shared=\"1\">TankLevel</Name></Variable>"
    "<Variable><Name Type=\"4\" AreaType=\"1\" Address=\"0\" Shared=\"1\">LevelSetpoint</Name></Variable>"
    "</VariableList>"
    "<DriverList><Driver><Name FileName=\"Kaldra.dll\">Kaldra</Name></Driver></DriverList>";

const char kDriverSettings[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<DriverSettings>
  <GeneralSettings PollingTime="50" DefRefreshTimeNotInUse="100" InUseOffsetTime="10" EnableCOMInterface="true"/>
  <MPIDriverSettings LocalDeviceID="1" HighestMPIAddress="31"/>
  <JobList>
    <Job><Name Station="PLC1" Type="0" PollingTime="50">ReadLevel</Name><VariableList V0="TankLevel"/>
      <DeviceTaskSettings DeviceAddress="DB1.DBW0"/></Job>
    <Job><Name Station="PLC1" Type="0" PollingTime="50">ReadPump</Name><VariableList V0="PumpRunning"/>
      <DeviceTaskSettings DeviceAddress="M0.0"/></Job>
    <Job><Name Station="PLC1" Type="2">WriteSetpoint</Name><VariableList V0="LevelSetpoint"/>
      <DeviceTaskSettings DeviceAddress="DB2.DBW4"/></Job>
  </JobList>
  <StationList><Station><Name MaxRetries="1" GenericRxTimeout="500" GenericTxTimeout="500">PLC1</Name>
    <DeviceStationSettings RemoteDeviceID="2"/></Station></StationList>
</DriverSettings>
)";

using CWatcher = testutil::CVariableWatcher;

class KaldraRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The driver modules are in the program folder's "DRIVERS" of the build.
        // The module keeps its own copy of the platform layer, which takes
        // the data root from the environment.
        const std::string root = (std::filesystem::path(plat::ProgramFolder()).parent_path() / "bin").string();
        setenv("SHMI_ROOT", root.c_str(), 1);
        plat::SetDataRoot(root);
        folder = std::make_unique<apptest::ProjectFolder>();
        // The driver's default log goes to the working folder.
        working.emplace(folder->Host(""));
        if (!std::filesystem::exists(folder->Host("../DRIVERS/Kaldra.so"))) GTEST_SKIP() << "Kaldra not built";
        ASSERT_TRUE(plc.Start(0));
        setenv("SHMI_MPI_PORT", std::to_string(plc.Port()).c_str(), 1);
        plc.AddDataBlock(2, 1, 64);
        plc.AddDataBlock(2, 2, 64);
        plc.Write(2, Area::DataBlock, 1, 0, {0x01, 0x02});
        plc.Write(2, Area::Flag, 0, 0, {0x01});
        folder->Write("Plant.hmiprj", Section("ProjectSettings", ""));
        folder->Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        folder->Write("Kaldra.drvsettings", kDriverSettings);
    }
    void TearDown() override {
        plc.Stop();
        unsetenv("SHMI_MPI_PORT");
        unsetenv("SHMI_ROOT");
        working.reset();
        folder.reset();
        plat::SetDataRoot("");
    }
    apptest::OutputWindow output;
    mpistandin::MpiStandIn plc;
    std::unique_ptr<apptest::ProjectFolder> folder;
    std::optional<testutil::ScopedWorkingFolder> working;
};

TEST_F(KaldraRunTest, ValuesFlowBothWaysAndALostPlcTurnsTheQualityBad) {
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder->Path("Plant.hmiprj")));
    ASSERT_TRUE(doc.RunProject(nullptr));
    CDBVariableDoc* db = doc.GetDatabase();
    CDBVariableObj* level = db->FindVariable(u"TankLevel");
    CDBVariableObj* pump = db->FindVariable(u"PumpRunning");
    CDBVariableObj* setpoint = db->FindVariable(u"LevelSetpoint");
    ASSERT_TRUE(level && pump && setpoint);
    CWatcher watcher;
    for (CDBVariableObj* v : {level, pump, setpoint}) v->SetInUse(TRUE, &watcher, 0, nullptr, FALSE);

    // S7 words are big-endian: DB1.DBW0 = 0x0102.
    const bool reached = watcher.WaitUntil(
        [&] { return level->GetValueAsDouble() == 258.0 && level->GetQuality() == QUALITY_GOOD; }, 60000);
    std::string log;
    for (const auto& t : apptest::SystemTexts()) log += plat::ToUtf8(t) + "\n";
    ASSERT_TRUE(reached) << level->GetValueAsDouble() << "\n" << log;
    EXPECT_TRUE(watcher.WaitUntil([&] { return pump->GetValueAsDouble() == 1.0; }, 60000));

    // A script reaches the loaded driver's automation object by its exact
    // name: its settings enable it, and the module reads them after its load.
    {
        ASSERT_EQ(db->Drivers.GetCount(), 1);
        auto* link = dynamic_cast<CPropertyBaseUpdater*>(db->Drivers.GetHead());
        ASSERT_NE(link, nullptr);
        IDispatch* project = doc.GetDispatch(FALSE);
        testutil::Call driver, none;
        testutil::Invoke(driver, project, u"GetDriverInterface", DISPATCH_METHOD, {testutil::VBstr(u"Kaldra")});
        testutil::Invoke(none, project, u"GetDriverInterface", DISPATCH_METHOD, {testutil::VBstr(u"kaldra")});
        EXPECT_EQ(driver.hr, S_OK);
        ASSERT_EQ(driver.result.vt, VT_DISPATCH);
        ASSERT_NE(driver.result.pdispVal, nullptr);
        EXPECT_EQ(driver.result.pdispVal, link->GetIDispatch(FALSE));
        EXPECT_EQ(none.result.pdispVal, nullptr);
        testutil::Call delay;
        testutil::Invoke(delay, driver.result.pdispVal, u"DelayEvents", DISPATCH_PROPERTYGET, {});
        EXPECT_EQ(delay.hr, S_OK);
    }

    ASSERT_TRUE(setpoint->SetValueDouble(1234, &watcher));
    std::vector<uint8_t> written;
    // The stand-in tells nobody of a write; its memory is looked at until it shows.
    testutil::WaitUntil(
        [&] {
            written = plc.Read(2, Area::DataBlock, 2, 4, 2);
            return written == std::vector<uint8_t>{0x04, 0xD2};
        },
        60000, 20);
    EXPECT_EQ(written, (std::vector<uint8_t>{0x04, 0xD2}));

    plc.Stop();
    EXPECT_TRUE(watcher.WaitUntil([&] { return level->GetQuality() != QUALITY_GOOD; }, 60000));

    for (CDBVariableObj* v : {level, pump, setpoint}) v->SetInUse(FALSE, &watcher, 0, nullptr, FALSE);
    doc.PrepareStopProject();
    EXPECT_TRUE(doc.StopProject(nullptr));
}

}  // namespace
