// The cleaning of old user activity logs: one file a day, only files older
// than the setting, never in the project's own folder.
#include "platform/platform.h"

#include "tests/runtime/network/ServerTestHelpers.h"

#include "tests/common/ScopedDataRoot.h"

#include "platform/win32/Time.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {
constexpr ULONGLONG kDay = 864000000000ull;

ULONGLONG Now() {
    FILETIME t{};
    GetSystemTimeAsFileTime(&t);
    return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

struct CLogProject : nettest::CFakeProject {
    CString projectFile = u"test.hmiprj";
    CString GetProjectFileName() override { return projectFile; }
};

class LogCleaning : public ::testing::Test {
protected:
    void SetUp() override {
        root = data.Path();
        fs::create_directories(root / "logs");
        project.logPath = u"\\logs\\";
        server.Settings.CleanUserLogFile = 30;
    }
    // A log last written the given number of days ago.
    void Log(const std::string& name, double daysAgo) {
        const fs::path p = root / "logs" / name;
        std::ofstream(p) << "line";
        timeval times[2];
        gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= time_t(daysAgo * 86400);
        times[1] = times[0];
        ASSERT_EQ(utimes(p.c_str(), times), 0);
    }
    int Count() { return int(std::distance(fs::directory_iterator(root / "logs"), fs::directory_iterator())); }
    bool Has(const std::string& name) { return fs::exists(root / "logs" / name); }

    testutil::ScopedDataRoot data{"logclean"};
    fs::path root;
    CLogProject project;
    CNetworkServer server{nullptr, &project};
};
}  // namespace

TEST_F(LogCleaning, OneOldFileADayAndNothingYounger) {
    Log("a.log", 40);
    Log("b.log", 35);
    Log("c.log", 31);
    Log("recent.log", 29.5);
    const ULONGLONG now = Now();
    server.CleanUserLogFolder(now);
    EXPECT_EQ(Count(), 3);
    // Less than a whole day later nothing more goes.
    server.CleanUserLogFolder(now + kDay / 2);
    EXPECT_EQ(Count(), 3);
    server.CleanUserLogFolder(now + kDay);
    EXPECT_EQ(Count(), 2);
    server.CleanUserLogFolder(now + 2 * kDay);
    EXPECT_EQ(Count(), 1);
    // Three days on the young file has passed the limit as well (29.5 + 3).
    server.CleanUserLogFolder(now + 3 * kDay);
    EXPECT_EQ(Count(), 0);
    server.CleanUserLogFolder(now + 4 * kDay);
    EXPECT_EQ(Count(), 0);
}

TEST_F(LogCleaning, TheLimitIsStrictAndTheSettingCounts) {
    server.Settings.CleanUserLogFile = 10;
    Log("nine.log", 9.9);
    Log("eleven.log", 11);
    server.CleanUserLogFolder(Now());
    EXPECT_TRUE(Has("nine.log"));
    EXPECT_FALSE(Has("eleven.log"));
}

TEST_F(LogCleaning, TheProjectFolderAndAMissingFolderAreLeftAlone) {
    Log("old.log", 100);
    project.projectFile = u"\\logs\\plant.hmiprj";
    server.CleanUserLogFolder(Now());
    EXPECT_TRUE(Has("old.log"));

    project.projectFile = u"test.hmiprj";
    project.logPath = u"\\none\\";
    server.CleanUserLogFolder(Now());
    project.logPath.Empty();
    server.CleanUserLogFolder(Now() + kDay);
    EXPECT_TRUE(Has("old.log"));
}
