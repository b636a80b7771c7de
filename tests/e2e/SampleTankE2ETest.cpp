// End-to-end test of the sample's tank past its range: samples/Plant runs
// headless against a stand-in PLC in this process that holds the level at
// 1200 mm, over two starts of one data root. The scaled level reads past
// 100 % (never the dead band's 0 %), the level limit's alarm goes on, and
// the second start keeps it on: the limit's mark is restored and the
// scaling gives the event its level again.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tools/mpiservice/MpiStandIn.h"

#include <cstdlib>
#include <map>

namespace {

using namespace e2e;

TEST(SampleTankE2ETest, AnOverfilledTankReadsPastItsRangeAndKeepsItsAlarmAcrossAStart) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_tank_" + std::to_string(getpid());
    fs::remove_all(bin / folder);
    fs::create_directories(bin / folder / "Plant");
    fs::copy(fs::path(SHMI_SAMPLES) / "Plant", bin / folder / "Plant", fs::copy_options::recursive);
    testutil::MoveNetworkPort(bin / folder / "Plant");

    // No simulation: the level stays where the test puts it.
    mpistandin::MpiStandIn plc;
    std::map<int, size_t> blocks;
    for (int db = 1; db <= 10; ++db) blocks[db] = 1024;
    plc.SetDefaultDataBlocks(blocks);
    ASSERT_TRUE(plc.Start(0));
    plc.Write(2, mpistandin::Area::DataBlock, 1, 0, {1200 >> 8, 1200 & 0xFF});
    setenv("SHMI_MPI_PORT", std::to_string(plc.Port()).c_str(), 1);

    const std::string alarmOff = "ALARM OFF : Tank level above its limit";
    std::string first;
    for (int start = 1; start <= 2; ++start) {
        RuntimeProcess runtime(bin, "\\" + folder + "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(runtime.Started());
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        EXPECT_TRUE(runtime.WaitFor("TankLevelPercent = 120 (", 60s)) << "start " << start << "\n" << runtime.Output();
        if (start == 1) {
            EXPECT_TRUE(runtime.WaitFor("LevelHigh = 1 (", 60s)) << runtime.Output();
            EXPECT_TRUE(runtime.WaitFor("ALARM ON : Tank level above its limit", 60s)) << runtime.Output();
        }
        // A restored alarm whose condition is gone ends within seconds of
        // the start; this one's holds.
        EXPECT_FALSE(runtime.WaitFor(alarmOff, 20s)) << "start " << start << "\n" << runtime.Output();
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        const std::string all = runtime.Output();
        EXPECT_EQ(all.find("TankLevelPercent = 0 ("), std::string::npos) << "start " << start << "\n" << all;
        EXPECT_EQ(all.find(alarmOff), std::string::npos) << "start " << start << "\n" << all;
        EXPECT_EQ(all.find("ERROR: AddressSanitizer"), std::string::npos) << all;
        if (start == 1)
            first = all;
        else
            EXPECT_EQ(NewErrorLines(first, all), "") << all;
    }
    unsetenv("SHMI_MPI_PORT");
    plc.Stop();
    if (!HasFailure()) fs::remove_all(bin / folder);
}

// The PLC gone: the level keeps its last value with bad quality, and so
// does its scaling in percent, which the level event and the screens read.
TEST(SampleTankE2ETest, TheLevelInPercentLosesItsQualityWithThePlc) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_tankplc_" + std::to_string(getpid());
    CopyPlant(bin, folder);
    mpistandin::MpiStandIn plc;
    std::map<int, size_t> blocks;
    for (int db = 1; db <= 10; ++db) blocks[db] = 1024;
    plc.SetDefaultDataBlocks(blocks);
    ASSERT_TRUE(plc.Start(0));
    plc.Write(2, mpistandin::Area::DataBlock, 1, 0, {500 >> 8, 500 & 0xFF});
    setenv("SHMI_MPI_PORT", std::to_string(plc.Port()).c_str(), 1);
    RuntimeProcess runtime(bin, "\\" + folder + "\\Plant\\Plant.hmiprj");
    unsetenv("SHMI_MPI_PORT");
    ASSERT_TRUE(runtime.Started());
    ASSERT_TRUE(runtime.WaitFor("TankLevelPercent = 50 (quality 192)", 120s)) << runtime.Explain();
    plc.Stop();
    EXPECT_TRUE(runtime.WaitFor("TankLevel = 500 (quality 0)", 60s)) << runtime.Output();
    EXPECT_TRUE(runtime.WaitFor("TankLevelPercent = 50 (quality 0)", 30s)) << runtime.Output();
    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
    if (!HasFailure()) fs::remove_all(bin / folder);
}

}  // namespace
