// Tests of the Windows-path to host-path mapping.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

namespace {

// Gives each test a small tree of its own and makes it the data root. The names in it mix upper
// and lower case, so that a request in another case shows whether the spelling on disk was found.
class PathMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test programs that run side by side out of each
        // other's folders.
        m_root = "/tmp/shmi-pathmap-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an earlier run with the same process id may have left; the single quotes
        // make the path one word for the shell.
        std::system(("rm -rf '" + m_root + "'").c_str());
        mkdir(m_root.c_str(), 0777);
        mkdir((m_root + "/Project").c_str(), 0777);
        mkdir((m_root + "/Project/Screens").c_str(), 0777);
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // any test looks at it.
        std::ofstream(m_root + "/Project/Screens/Main.scr") << "x";
        plat::SetDataRoot(m_root);
    }
    void TearDown() override {
        plat::SetDataRoot("");
        std::system(("rm -rf '" + m_root + "'").c_str());
    }
    std::string m_root;
};

// Parts that exist take their spelling from the disk; from the first missing part on, the caller's
// spelling stays, as in \project\Missing\Sub\file.txt, which gives /Project/Missing/Sub/file.txt.
// A drive letter is dropped, and climbing stops at the root, so \..\..\etc\passwd ends below the
// data root and not in the host's /etc.
TEST_F(PathMapTest, RootedPathsMapIntoTheDataRoot) {
    struct Case {
        const char16_t* in;
        const char* out;  // below the root
    } cases[] = {
        {u"\\Project\\Screens\\Main.scr", "/Project/Screens/Main.scr"},
        {u"/Project/Screens/Main.scr", "/Project/Screens/Main.scr"},
        {u"C:\\Project\\Screens\\Main.scr", "/Project/Screens/Main.scr"},
        {u"d:/Project\\Screens/Main.scr", "/Project/Screens/Main.scr"},
        {u"\\PROJECT\\screens\\MAIN.SCR", "/Project/Screens/Main.scr"},
        {u"\\project\\Missing\\Sub\\file.txt", "/Project/Missing/Sub/file.txt"},
        {u"\\project\\screens\\New.scr", "/Project/Screens/New.scr"},
        {u"\\Project\\.\\Screens\\\\Main.scr", "/Project/Screens/Main.scr"},
        {u"\\Project\\Screens\\..\\Screens\\Main.scr", "/Project/Screens/Main.scr"},
        {u"\\..\\..\\etc\\passwd", "/etc/passwd"},
        {u"\\", ""},
    };
    for (const Case& c : cases) {
        std::string host;
        ASSERT_TRUE(plat::MapPath(c.in, &host)) << plat::ToUtf8(c.in);
        EXPECT_EQ(host, m_root + c.out) << plat::ToUtf8(c.in);
    }
}

TEST_F(PathMapTest, RelativePathsResolveAgainstTheCurrentFolder) {
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    // The checks up to the return are EXPECTs, so a failure there still reaches the chdir that
    // restores the old folder.
    ASSERT_EQ(chdir((m_root + "/Project").c_str()), 0);
    EXPECT_EQ(plat::MapPath(u"screens\\main.scr"), m_root + "/Project/Screens/Main.scr");
    EXPECT_EQ(plat::MapPath(u"..\\Project"), m_root + "/Project");
    ASSERT_EQ(chdir(old), 0);
}

TEST_F(PathMapTest, FindsRenamedEntriesWithoutStaleCache) {
    // This first look may leave a listing of Project in memory. The rename below changes that
    // folder, and the second look must not answer from the old listing.
    EXPECT_EQ(plat::MapPath(u"\\project\\screens"), m_root + "/Project/Screens");
    ASSERT_EQ(rename((m_root + "/Project/Screens").c_str(), (m_root + "/Project/SCREENS").c_str()), 0);
    EXPECT_EQ(plat::MapPath(u"\\project\\screens"), m_root + "/Project/SCREENS");
}

// Sets a folder's modification time `secondsAgo` in the past (0: keeps
// the time `t` given).
timespec SetFolderTime(const std::string& path, long secondsAgo, const timespec* t = nullptr) {
    timespec when{};
    if (t)
        when = *t;
    else {
        clock_gettime(CLOCK_REALTIME, &when);
        when.tv_sec -= secondsAgo;
    }
    // utimensat takes the access time and then the modification time; both get the same value.
    const timespec times[2] = {when, when};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    // Returned so that a caller can put exactly this time back after changing the folder, to the
    // nanosecond.
    return when;
}

TEST_F(PathMapTest, AFolderListingServesWhileTheFolderIsUnchanged) {
    const std::string screens = m_root + "/Project/Screens";
    // An hour back is old enough for the listing to be kept; one read right after a change is not,
    // as the next test shows.
    const timespec old = SetFolderTime(screens, 3600);
    EXPECT_EQ(plat::MapPath(u"\\Project\\screens\\main.scr"), screens + "/Main.scr");
    // A change the folder's time does not show is not seen: the listing
    // was kept, not read again.
    std::ofstream(screens + "/Other.scr") << "x";
    // Creating the file moved the folder's time; putting the old one back hides the change.
    SetFolderTime(screens, 0, &old);
    // The answer repeats the caller's capitals, which is what a name not found in the listing
    // gets, although Other.scr is on the disk.
    EXPECT_EQ(plat::MapPath(u"\\Project\\screens\\OTHER.SCR"), screens + "/OTHER.SCR");
    // Any change that moves the time is seen at once.
    ASSERT_EQ(rename((screens + "/Main.scr").c_str(), (screens + "/MAIN2.scr").c_str()), 0);
    // The rename set a new folder time, so the listing is read again. That also brings up
    // Other.scr, which was hidden until now.
    EXPECT_EQ(plat::MapPath(u"\\Project\\screens\\main2.scr"), screens + "/MAIN2.scr");
    EXPECT_EQ(plat::MapPath(u"\\Project\\screens\\other.scr"), screens + "/Other.scr");
}

TEST_F(PathMapTest, AFolderChangedJustBeforeItsListingIsReadAgain) {
    // A second change within the same tick as the last one would keep the
    // folder's time: a listing read that soon after a change is not kept.
    const std::string screens = m_root + "/Project/Screens";
    const timespec now = SetFolderTime(screens, 0);
    // No such file exists yet, so the spelling asked for comes back.
    EXPECT_EQ(plat::MapPath(u"\\Project\\screens\\other.scr"), screens + "/other.scr");
    std::ofstream(screens + "/Other.scr") << "x";
    // The folder's time is now the same as at the first look, so comparing times alone would miss
    // the new file.
    SetFolderTime(screens, 0, &now);
    EXPECT_EQ(plat::MapPath(u"\\Project\\screens\\other.scr"), screens + "/Other.scr");
}

TEST_F(PathMapTest, RejectsPathsWithoutLocalMeaning) {
    struct Case {
        const char16_t* in;
        DWORD error;
    } cases[] = {{u"", ERROR_PATH_NOT_FOUND},
                 {u"\\\\server\\share\\x", ERROR_BAD_PATHNAME},
                 {u"//server/share", ERROR_BAD_PATHNAME}};
    for (const Case& c : cases) {
        // A marker that shows a refused path leaves the caller's string untouched.
        std::string host = "unchanged";
        EXPECT_FALSE(plat::MapPath(c.in, &host));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(host, "unchanged");
    }
}

TEST_F(PathMapTest, BelowTheDataRootAfterLinksAndClimbs) {
    // This folder's name starts with the whole text of the root's name, so a plain comparison of
    // prefixes would wrongly count it as inside.
    const std::string outside = m_root + "-outside";
    mkdir(outside.c_str(), 0777);
    ASSERT_EQ(symlink(outside.c_str(), (m_root + "/Project/out").c_str()), 0);
    struct Case {
        std::string path;
        bool below;
    } cases[] = {
        {m_root + "/Project/Screens/Main.scr", true},
        {m_root + "/Project/new.txt", true},  // not there yet: judged by its folder
        {m_root + "/Project/missing/new.txt", true},
        {m_root + "/Project/../../file", false},  // climbs out
        {m_root + "/Project/out/file", false},  // a link that leads out
        {m_root, false},  // the root itself is no file inside it
        {"/etc/passwd", false},
        {outside + "/file", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::IsBelowDataRoot(c.path), c.below) << c.path;
    // Relative paths are judged from the current folder: from Project, the first .. reaches the
    // root and the second leaves it.
    ASSERT_EQ(chdir((m_root + "/Project").c_str()), 0);
    EXPECT_TRUE(plat::IsBelowDataRoot("Screens/Main.scr"));
    EXPECT_FALSE(plat::IsBelowDataRoot("../../file"));
    // Leaves the tree before TearDown deletes it; otherwise the process would stand in a removed
    // folder and getcwd would fail in later tests.
    ASSERT_EQ(chdir("/"), 0);
    // The folder lies beside the root, out of reach of TearDown's removal.
    std::system(("rm -rf '" + outside + "'").c_str());
}

TEST_F(PathMapTest, ReverseMappingForDisplay) {
    EXPECT_EQ(plat::ToWindowsPath(m_root + "/Project/Screens/Main.scr"), u"\\Project\\Screens\\Main.scr");
    EXPECT_EQ(plat::ToWindowsPath(m_root), u"\\");
    // Shares the root's text but is another folder, so it comes back as the host path it is.
    EXPECT_EQ(plat::ToWindowsPath(m_root + "x/file"), plat::FromUtf8(m_root + "x/file"));
    EXPECT_EQ(plat::ToWindowsPath("/usr/lib"), u"/usr/lib");
}

TEST_F(PathMapTest, DataRootComesFromTheEnvironmentByDefault) {
    // Drops the root given by SetUp, so that the default is looked up.
    plat::SetDataRoot("");
    setenv("SHMI_ROOT", (m_root + "/Project/").c_str(), 1);
    // The slash at the end of the variable's value is not part of the result.
    EXPECT_EQ(plat::DataRoot(), m_root + "/Project");
    unsetenv("SHMI_ROOT");
    // The variable's earlier value must not be remembered once it is gone.
    EXPECT_EQ(plat::DataRoot(), plat::ProgramFolder());
    plat::SetDataRoot(m_root);
}

}  // namespace
