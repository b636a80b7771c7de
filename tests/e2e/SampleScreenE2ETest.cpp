// End-to-end test of the sample project's start-up screen: the runtime runs
// samples/Plant headless against the stand-in MPI service and opens "Main"
// in its main window at start. Loading the screen from its XML writes the
// compiled file beside it; a second start reads that file.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/e2e/RuntimeProcess.h"
#include "tests/common/WaitUntil.h"

#include <cstdlib>

namespace {

using namespace e2e;

TEST(SampleScreenE2ETest, MainOpensAtStartAndIsCompiledBesideItsXml) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_screen_" + std::to_string(getpid());
    const fs::path project = bin / folder / "Plant";
    fs::remove_all(bin / folder);
    fs::create_directories(project);
    fs::copy(fs::path(SHMI_SAMPLES) / "Plant", project, fs::copy_options::recursive);
    const fs::path compiled = project / "RESOURCES" / "Plant" / "Main.hmiscr_c";
    ASSERT_FALSE(fs::exists(compiled));

    const std::string port = std::to_string(40000 + getpid() % 20000);
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    for (int run = 0; run < 2; ++run) {
        RuntimeProcess runtime(bin, "\\" + folder + "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(runtime.Started());
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Output();
        // The screen's tank rectangle follows the simulated level.
        ASSERT_TRUE(runtime.WaitFor("TankLevel = ", 60s)) << runtime.Output();
        ASSERT_TRUE(testutil::WaitUntil([&] { return fs::exists(compiled); }, 60000)) << runtime.Output();
        const std::string out = runtime.Output();
        EXPECT_EQ(out.find("Cannot find the Screen"), std::string::npos) << out;
        EXPECT_EQ(out.find("Cannot understand object type"), std::string::npos) << out;
        EXPECT_EQ(out.find("compiled screen"), std::string::npos) << out;
    }
    fs::remove_all(bin / folder);
}

} // namespace
