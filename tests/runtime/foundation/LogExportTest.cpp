// The utility file system and the log folder export: path rules, folders,
// the "_rm_" purge, export names, table dumps and log file look-up.
#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/foundation/LogExport.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/SharedMemory.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace TrelviUtils::IO;
namespace fs = std::filesystem;

class LogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        tag_ = std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root_ = fs::temp_directory_path() / ("logexport-" + tag_);
        fs::remove_all(root_);
        fs::create_directories(root_);
        plat::SetDataRoot(root_.string());
    }
    void TearDown() override {
        plat::SetDataRoot("");
        fs::remove_all(root_);
    }
    void Touch(const std::string& relative, const std::string& text = "x") {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    std::string Content(const std::string& relative) {
        std::ifstream in(root_ / relative, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string tag_;
    fs::path root_;
    IFileSystem& fs_ = *GetFileSystem();
};

std::string U8(const Path& p) { return plat::ToUtf8(p); }

TEST_F(LogFolder, PathRules) {
    Path out;
    EXPECT_EQ(U8(fs_.NormalizePath(out, u"\\\\a\\\\b\\\\\\\\")), "\\a\\b");
    out.clear();
    EXPECT_EQ(U8(fs_.NormalizePath(out, u"\\\\\\")), "");
    EXPECT_EQ(U8(fs_.CombinePath(out, u"\\a", u"\\b")), "\\a\\b");
    EXPECT_EQ(U8(fs_.CombinePath(out, u"", u"b")), "b");
    EXPECT_EQ(U8(fs_.CombinePath(out, u"\\a\\", u"\\\\b")), "\\a\\b");
    EXPECT_EQ(U8(fs_.GetFileName(out, u"\\x\\report.csv", u".csv")), "report");
    EXPECT_EQ(U8(fs_.GetFileName(out, u"\\x\\report.csv", u".CSV")), "report.csv");
    EXPECT_EQ(U8(fs_.GetFileName(out, u"plain", u"")), "plain");
    out = u"keep";
    EXPECT_EQ(U8(fs_.GetDirectoryName(out, u"nofolder")), "keep");
    EXPECT_EQ(U8(fs_.GetDirectoryName(out, u"\\a\\b.txt")), "\\a");
    EXPECT_EQ(U8(fs_.ToNativeSeparators(out, u"/a/b")), "\\a\\b");
    EXPECT_TRUE(fs_.IsPathPrefix(u"\\Storage", u"\\storage\\x"));
    EXPECT_TRUE(fs_.IsPathPrefix(u"\\a", u"\\ab"));
    EXPECT_TRUE(fs_.IsPathPrefix(u"", u"\\x"));
    EXPECT_FALSE(fs_.IsPathPrefix(u"\\abc", u"\\ab"));
    EXPECT_EQ(GetFileExtension(u"Alarms.dat"), u".dat");
    EXPECT_EQ(GetFileExtension(u"Alarms"), u"");
}

TEST_F(LogFolder, FoldersCopiesAndPurge) {
    EXPECT_TRUE(fs_.CreateDirectories(u"\\a\\b\\c"));
    EXPECT_TRUE(fs_.DirectoryExists(u"\\a\\b\\c"));
    EXPECT_FALSE(fs_.CreateDirectories(u"\\a\\b\\c"));  // all there already
    Touch("a/b/c/f.txt", "data");
    Touch("a/top.txt");
    EXPECT_TRUE(fs_.FileExists(u"\\a\\top.txt"));
    EXPECT_FALSE(fs_.FileExists(u"\\a\\b"));

    fs_.CopyDirectory(u"\\copy", u"\\a", false, u"*");
    EXPECT_EQ(Content("copy/b/c/f.txt"), "data");
    EXPECT_FALSE(fs_.CopyFileReplacing(u"\\a\\top.txt", u"\\copy\\top.txt", false));
    EXPECT_TRUE(fs_.CopyFileReplacing(u"\\a\\b\\c\\f.txt", u"\\copy\\top.txt", true));
    EXPECT_EQ(Content("copy/top.txt"), "data");
    EXPECT_TRUE(fs_.MoveFileReplacing(u"\\copy\\top.txt", u"\\a\\top.txt"));
    EXPECT_EQ(Content("a/top.txt"), "data");

    // Items moved aside earlier go on the next purge; others stay.
    Touch("p/_rm_a.csv");
    Touch("p/_rm_dir/inner.txt");
    Touch("p/keep.csv");
    fs_.PurgeMovedAside(u"\\p");
    EXPECT_FALSE(fs::exists(root_ / "p/_rm_a.csv"));
    EXPECT_FALSE(fs::exists(root_ / "p/_rm_dir"));
    EXPECT_TRUE(fs::exists(root_ / "p/keep.csv"));

    fs_.DeleteDirectoryContents(u"\\copy", u"*", u"top*");
    EXPECT_FALSE(fs::exists(root_ / "copy/b"));
    Path out;
    fs_.DeleteDirectoryOrMoveAside(out, u"\\copy");
    EXPECT_FALSE(fs::exists(root_ / "copy"));
    std::unique_ptr<DirectoryIterator> it;
    fs_.CreateDirectoryIterator(it, u"\\missing", u"*");
    EXPECT_FALSE(it->HasNext());
}

TEST_F(LogFolder, ExportNamesAndCopies) {
    Touch("MMCMemory/SolvaneHMILogs/old.csv");
    ThreeEvents events = CreateThreeEvents(nullptr, nullptr, nullptr);
    StartLogExport(events, LogExportRequest{true, true, true});
    for (HANDLE e : events.Events) EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    CloseThreeEvents(events);
    EXPECT_FALSE(fs::exists(root_ / "MMCMemory/SolvaneHMILogs/old.csv"));

    Touch("logs/Alarms.dat", "rows");
    Touch("MMCMemory/SolvaneHMILogs/Alarms.csv");
    Touch("MMCMemory/SolvaneHMILogs/Alarms_1.csv");
    EXPECT_TRUE(ExportFileToLogsFolder(u"\\logs\\Alarms.dat"));
    EXPECT_EQ(Content("MMCMemory/SolvaneHMILogs/Alarms_2.csv"), "rows");
    EXPECT_FALSE(ExportFileToLogsFolder(u"\\logs\\none.dat"));
}

TEST_F(LogFolder, TableDumpAndLogFiles) {
    Imdb::RegisterSqlCompiler();
    Imdb::SetSharedMappingName(plat::FromUtf8("LogExport-" + tag_).c_str());
    CImdbHandle imdb;
    imdb->m_sharedSize = 4 << 20;
    ASSERT_EQ(imdb->Open(nullptr), 1);
    CSQLDatabase db;
    db.ImdbHandle = &imdb;
    db.ExecuteSQL(u"CREATE TABLE DL1 (a Integer, b varchar(10))");
    fs_.CreateDirectories(kLogExportFolder);
    EXPECT_TRUE(ExportQueryToCsv(db, u"DL1", u"DL1"));
    EXPECT_EQ(Content("MMCMemory/SolvaneHMILogs/DL1.csv"), "a\tb\t\n");
    db.ExecuteSQL(u"insert into DL1 (a, b) values (7, 'x')");
    EXPECT_TRUE(ExportQueryToCsv(db, u"DL1", u"DL1"));
    EXPECT_EQ(Content("MMCMemory/SolvaneHMILogs/DL1_1.csv"), "a\tb\t\n7\tx\t\n");
    db.ImdbHandle = nullptr;
    imdb->Close();

    Touch("data/Project_DL1.xml");
    LogFileInfo info(u"Project.shmiprj", u"\\data", u"DL1");
    EXPECT_EQ(U8(info.ProjectName), "Project");
    EXPECT_EQ(U8(FindLogFile(info)), "\\data\\Project_DL1.xml");
    Touch("data/DL1.xml");
    Touch("data/DL1.csv");
    EXPECT_EQ(U8(FindLogFile(info)), "\\data\\DL1.csv");
    EXPECT_THROW(FindLogFile(LogFileInfo(u"P", u"\\data", u"None")), std::runtime_error);

    // 2020-02-03 14:05 UTC as the file's last write.
    const std::string host = (root_ / "data/DL1.csv").string();
    struct timeval times[2] = {{1580738700, 0}, {1580738700, 0}};
    ASSERT_EQ(utimes(host.c_str(), times), 0);
    EXPECT_EQ(U8(GetLogFileModifiedTime(info)), "2020-02-03T14:05Z");
}

}  // namespace
