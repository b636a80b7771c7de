// The Kaldra module loaded by the database's driver loader and given one
// dynamic variable, with in-use management off: the variable's value comes
// in from the stand-in MPI service with good quality, and goes bad when the
// PLC goes away.
#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/drivers/DriverHost.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/drivers/DriverLink.h"
#include "tests/common/ScopedWorkingFolder.h"
#include "tests/common/VariableWatcher.h"
#include "tools/mpiservice/MpiStandIn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

// One station and no jobs: the only tag is the dynamic one (a read task).
const char kDriverSettings[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<DriverSettings>
  <GeneralSettings PollingTime="50" DefRefreshTimeNotInUse="100" InUseOffsetTime="10"/>
  <MPIDriverSettings LocalDeviceID="1" HighestMPIAddress="31"/>
  <JobList/>
  <StationList><Station><Name MaxRetries="1" GenericRxTimeout="500" GenericTxTimeout="500">PLC1</Name>
    <DeviceStationSettings RemoteDeviceID="2"/></Station></StationList>
</DriverSettings>
)";

CDBVariableObj* g_tank = nullptr;

using CWatcher = testutil::CVariableWatcher;

class KaldraDynamicVariableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The module keeps its own copy of the platform layer, which takes
        // the data root from the environment.
        setenv("SHMI_ROOT", SHMI_TEST_KALDRA_ROOT, 1);
        plat::SetDataRoot(SHMI_TEST_KALDRA_ROOT);
        if (!std::filesystem::exists(std::string(SHMI_TEST_KALDRA_ROOT) + "/DRIVERS/Kaldra.so"))
            GTEST_SKIP() << "Kaldra not built";
        projectName = "kaldra_dyn_" + std::to_string(getpid());
        hostFolder = std::string(SHMI_TEST_KALDRA_ROOT) + "/" + projectName;
        std::filesystem::create_directories(hostFolder);
        std::ofstream(hostFolder + "/Kaldra.drvsettings", std::ios::binary) << kDriverSettings;
        // The driver's default log goes to the working folder.
        working.emplace(hostFolder);
        ASSERT_TRUE(plc.Start(0));
        setenv("SHMI_MPI_PORT", std::to_string(plc.Port()).c_str(), 1);
        plc.AddDataBlock(2, 1, 64);
        plc.Write(2, mpistandin::Area::DataBlock, 1, 0, {0x01, 0x02});

        g_tank = new CDBVariableObj(nullptr, enum_VAR_TYPE_WORD, enum_VAR_AREA_FLAG, 0, 0, nullptr);
        g_tank->Name = u"Tank";
        g_tank->Shared = false;
        g_tank->Defined = true;
        g_tank->DynamicSettings = u"[DRV]Kaldra.Sta=PLC1|TaskType=0|Addr=DB1.DBW0|";
        ASSERT_TRUE(g_tank->InitValue());
        drivers::SetVariableLookup(
            [](CDBVariableDoc*, const CString& name) -> CDBVariableObj* { return name == u"Tank" ? g_tank : nullptr; });
    }
    void TearDown() override {
        plc.Stop();
        drivers::SetVariableLookup(nullptr);
        delete g_tank;
        g_tank = nullptr;
        unsetenv("SHMI_MPI_PORT");
        unsetenv("SHMI_ROOT");
        working.reset();
        if (!hostFolder.empty()) std::filesystem::remove_all(hostFolder);
        plat::SetDataRoot("");
    }
    mpistandin::MpiStandIn plc;
    std::string projectName, hostFolder;
    std::optional<testutil::ScopedWorkingFolder> working;
};

TEST_F(KaldraDynamicVariableTest, DynamicVariableIsServed) {
    // The database answers the variable information (sizes); the variable
    // itself is found through the lookup.
    CDBVariableDoc db(nullptr);
    CDriverLink link(&db);
    link.Name = u"Kaldra";
    link.FileName = u"Kaldra.dll";
    const CString folder = u"\\" + CString(projectName.c_str()) + u"\\";
    ASSERT_TRUE(link.InitDriver(folder)) << link.ErrorText.ToUtf8();
    CVariablePtrList list;
    list.AddTail(g_tank);
    ASSERT_EQ(1, link.SetDynamicVariables(&list, 1, 0)) << link.ErrorText.ToUtf8();
    CWatcher watcher;
    g_tank->SetInUse(TRUE, &watcher, 0, nullptr, FALSE);
    EXPECT_TRUE(link.CallVariableInUse(nullptr, FALSE));
    EXPECT_TRUE(link.CallVariableInUse(u"Tank", TRUE));
    link.CallStartup();
    EXPECT_TRUE(link.CallIsStarted());

    // S7 words are big-endian: DB1.DBW0 = 0x0102.
    EXPECT_TRUE(watcher.WaitUntil(
        [&] { return g_tank->GetValueAsDouble() == 258.0 && g_tank->GetQuality() == QUALITY_GOOD; }, 60000))
        << g_tank->GetValueAsDouble() << " quality " << g_tank->GetQuality();
    EXPECT_EQ(0u, link.CallRW());

    plc.Stop();
    EXPECT_TRUE(watcher.WaitUntil([&] { return g_tank->GetQuality() != QUALITY_GOOD; }, 60000));
    EXPECT_EQ(1u, link.CallRW());

    EXPECT_TRUE(link.CallShutDown());
    link.Unload();
    g_tank->SetInUse(FALSE, &watcher, 0, nullptr, FALSE);
}

}  // namespace
