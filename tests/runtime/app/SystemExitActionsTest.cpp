// The program's power-off: the machine's power-off program runs only where
// the settings allow it; otherwise the program just ends.
#include "platform/platform.h"

#include "runtime/app/SystemExitActions.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(SystemExitActions, ThePowerOffRunsOnlyWhereTheSettingsAllowIt) {
    const fs::path folder = fs::temp_directory_path() / ("exit-actions-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path script = folder / "poweroff.sh", marker = folder / "done.txt";
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" > \"" << marker.string() << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
    CSystemExitActions actions(script.string(), u"now");

    CGlobalData& g = GetGlobalData();
    const bool saved = g.m_bAllowShutDownOS;
    g.m_bAllowShutDownOS = false;
    actions.PowerOff();
    EXPECT_FALSE(actions.PowerOffStarted());

    g.m_bAllowShutDownOS = true;
    actions.PowerOff();
    EXPECT_TRUE(actions.PowerOffStarted());
    EXPECT_TRUE(testutil::WaitUntil([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }, 10000));
    std::string line;
    std::getline(std::ifstream(marker), line);
    EXPECT_EQ(line, "now");

    // A power-off program that is not there is said and changes nothing.
    CSystemExitActions missing((folder / "none").string(), u"");
    missing.PowerOff();
    EXPECT_FALSE(missing.PowerOffStarted());
    g.m_bAllowShutDownOS = saved;
    fs::remove_all(folder);
}

}  // namespace
