// The messaging framework's platform data: the platform as the version call
// reports it, and random values that differ between processes.
#include "platform/platform.h"

#include "platform/win32/Version.h"
#include "runtime/msgconnect/PlatformData.h"
#include "tests/common/SpawnSelf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace {

// Child mode: start as the program does and write the first random value.
const int g_childCheck = [] {
    if (const char* file = std::getenv("SHMI_MCRANDOM_FILE")) {
        MsgConnect::InitializePlatformData();
        std::ofstream(file) << MsgConnect::MCRandom();
        _exit(0);
    }
    return 0;
}();

TEST(PlatformData, FilledFromTheVersionCall) {
    OSVERSIONINFOW info{};
    EXPECT_FALSE(GetVersionExW(&info)) << "the record's size must be set";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwPlatformId, DWORD(VER_PLATFORM_WIN32_CE));
    EXPECT_GT(info.dwMajorVersion, 0u);

    EXPECT_FALSE(MsgConnect::GetPlatformData().Initialized);
    MsgConnect::InitializePlatformData();
    const MsgConnect::MCPlatformData data = MsgConnect::GetPlatformData();
    EXPECT_TRUE(data.Initialized);
    EXPECT_TRUE(data.IsWindowsCE);
    EXPECT_FALSE(data.IsWindowsNT);
    EXPECT_EQ(data.MajorVersion, info.dwMajorVersion);
    EXPECT_EQ(data.MinorVersion, info.dwMinorVersion);
    EXPECT_EQ(data.BuildNumber, info.dwBuildNumber);
}

TEST(PlatformData, RandomValuesDifferBetweenProcesses) {
    std::set<uint32_t> values;
    for (int i = 0; i < 100; ++i) values.insert(MsgConnect::MCRandom());
    EXPECT_GT(values.size(), 95u);

    // Two children seeded at start-up each write their first value.
    std::set<std::string> firsts;
    for (int child = 0; child < 2; ++child) {
        const std::string file = "/tmp/shmi_mcrandom_" + std::to_string(getpid()) + "_" + std::to_string(child);
        ASSERT_EQ(testutil::SpawnSelfAndWait("SHMI_MCRANDOM_FILE", file), 0);
        std::ifstream in(file);
        std::string text;
        in >> text;
        firsts.insert(text);
        std::remove(file.c_str());
    }
    EXPECT_EQ(firsts.size(), 2u);
}

}  // namespace
