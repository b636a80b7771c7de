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
#include <functional>
#include <sstream>
#include <vector>

namespace {

using namespace TrelviUtils::IO;
namespace fs = std::filesystem;

// Each test works in its own temp folder, named from the process id and the test name, so parallel
// test processes do not collide. SetUp makes that folder the data root, so a path such as
// \a\top.txt given to the file system and a/top.txt under m_root name the same file.
class LogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        m_tag = std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_root = fs::temp_directory_path() / ("logexport-" + m_tag);
        // A folder of the same name may be left from a run that ended before TearDown, and its
        // files would change the export names and existence checks.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        plat::SetDataRoot(m_root.string());
    }
    void TearDown() override {
        plat::SetDataRoot("");
        fs::remove_all(m_root);
    }
    // Writes through the standard library rather than m_fs, so the test input does not depend on
    // the code being tested. The temporary stream closes at the end of the statement, so the text
    // is on disk on return.
    void Touch(const std::string& relative, const std::string& text = "x") {
        fs::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative, std::ios::binary) << text;
    }
    // A missing file reads as an empty string, so comparing with non-empty text also proves that
    // the file exists.
    std::string Content(const std::string& relative) {
        std::ifstream in(m_root / relative, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string m_tag;
    fs::path m_root;
    IFileSystem& m_fs = *GetFileSystem();
};

std::string U8(const Path& p) { return plat::ToUtf8(p); }

TEST_F(LogFolder, PathRules) {
    Path out;
    // Without the C++ escapes the input is \\a\\b\\\\: each run of separators shrinks to one and
    // the trailing run is dropped.
    EXPECT_EQ(U8(m_fs.NormalizePath(out, u"\\\\a\\\\b\\\\\\\\")), "\\a\\b");
    out.clear();
    EXPECT_EQ(U8(m_fs.NormalizePath(out, u"\\\\\\")), "");
    EXPECT_EQ(U8(m_fs.CombinePath(out, u"\\a", u"\\b")), "\\a\\b");
    // An empty left part adds no separator, so the result stays relative.
    EXPECT_EQ(U8(m_fs.CombinePath(out, u"", u"b")), "b");
    EXPECT_EQ(U8(m_fs.CombinePath(out, u"\\a\\", u"\\\\b")), "\\a\\b");
    EXPECT_EQ(U8(m_fs.GetFileName(out, u"\\x\\report.csv", u".csv")), "report");
    // The suffix is matched case-sensitively; one that does not match stays in the name.
    EXPECT_EQ(U8(m_fs.GetFileName(out, u"\\x\\report.csv", u".CSV")), "report.csv");
    EXPECT_EQ(U8(m_fs.GetFileName(out, u"plain", u"")), "plain");
    // With no separator in the input the output argument is left as it was, which the seeded text
    // makes visible.
    out = u"keep";
    EXPECT_EQ(U8(m_fs.GetDirectoryName(out, u"nofolder")), "keep");
    EXPECT_EQ(U8(m_fs.GetDirectoryName(out, u"\\a\\b.txt")), "\\a");
    EXPECT_EQ(U8(m_fs.ToNativeSeparators(out, u"/a/b")), "\\a\\b");
    EXPECT_TRUE(m_fs.IsPathPrefix(u"\\Storage", u"\\storage\\x"));
    // The comparison is by characters, not by whole folder names, so \a counts as a prefix of its
    // sibling \ab. Case is ignored.
    EXPECT_TRUE(m_fs.IsPathPrefix(u"\\a", u"\\ab"));
    EXPECT_TRUE(m_fs.IsPathPrefix(u"", u"\\x"));
    EXPECT_FALSE(m_fs.IsPathPrefix(u"\\abc", u"\\ab"));
    EXPECT_EQ(GetFileExtension(u"Alarms.dat"), u".dat");
    EXPECT_EQ(GetFileExtension(u"Alarms"), u"");
}

TEST_F(LogFolder, FoldersCopiesAndPurge) {
    EXPECT_TRUE(m_fs.CreateDirectories(u"\\a\\b\\c"));
    EXPECT_TRUE(m_fs.DirectoryExists(u"\\a\\b\\c"));
    EXPECT_FALSE(m_fs.CreateDirectories(u"\\a\\b\\c"));  // all there already
    Touch("a/b/c/f.txt", "data");
    Touch("a/top.txt");
    EXPECT_TRUE(m_fs.FileExists(u"\\a\\top.txt"));
    EXPECT_FALSE(m_fs.FileExists(u"\\a\\b"));

    // The destination comes first here, while CopyFileReplacing and MoveFileReplacing take the
    // source first.
    m_fs.CopyDirectory(u"\\copy", u"\\a", false, u"*");
    EXPECT_EQ(Content("copy/b/c/f.txt"), "data");
    // The folder copy has already put top.txt there, so with false the existing file is kept and
    // the call reports false.
    EXPECT_FALSE(m_fs.CopyFileReplacing(u"\\a\\top.txt", u"\\copy\\top.txt", false));
    EXPECT_TRUE(m_fs.CopyFileReplacing(u"\\a\\b\\c\\f.txt", u"\\copy\\top.txt", true));
    EXPECT_EQ(Content("copy/top.txt"), "data");
    EXPECT_TRUE(m_fs.MoveFileReplacing(u"\\copy\\top.txt", u"\\a\\top.txt"));
    EXPECT_EQ(Content("a/top.txt"), "data");

    // Items moved aside earlier go on the next purge; others stay.
    Touch("p/_rm_a.csv");
    Touch("p/_rm_dir/inner.txt");
    Touch("p/keep.csv");
    m_fs.PurgeMovedAside(u"\\p");
    EXPECT_FALSE(fs::exists(m_root / "p/_rm_a.csv"));
    EXPECT_FALSE(fs::exists(m_root / "p/_rm_dir"));
    EXPECT_TRUE(fs::exists(m_root / "p/keep.csv"));

    m_fs.DeleteDirectoryContents(u"\\copy", u"*", u"top*");
    EXPECT_FALSE(fs::exists(m_root / "copy/b"));
    Path out;
    m_fs.DeleteDirectoryOrMoveAside(out, u"\\copy");
    EXPECT_FALSE(fs::exists(m_root / "copy"));
    std::unique_ptr<DirectoryIterator> it;
    m_fs.CreateDirectoryIterator(it, u"\\missing", u"*");
    // A missing folder still yields an iterator, one with no items, so it can be asked without a
    // null check.
    EXPECT_FALSE(it->HasNext());
}

// Kept at namespace scope because the log callback that fills it captures nothing.
std::vector<std::u16string> g_debugLines;

// The quiet deletions and the debug lines of the file operations (only
// while a log takes them).
TEST_F(LogFolder, QuietDeletionsDebugLinesAndShortcuts) {
    Touch("q/a.txt");
    Touch("q/sub/b.txt");
    EXPECT_TRUE(m_fs.DeleteFileQuietly(u"\\q\\a.txt"));
    EXPECT_FALSE(fs::exists(m_root / "q/a.txt"));
    g_debugLines.clear();
    SetFileSystemDebugLog([](const std::u16string& line) { g_debugLines.push_back(line); });
    Touch("q/c.txt");
    EXPECT_TRUE(m_fs.DeleteFileQuietly(u"\\q\\c.txt"));
    EXPECT_TRUE(m_fs.DeleteDirectoryQuietly(u"\\q"));
    SetFileSystemDebugLog(nullptr);
    EXPECT_FALSE(fs::exists(m_root / "q"));
    // A folder is reported before its contents, and a subfolder before its files. a.txt is absent
    // because it was deleted before the log was set.
    const std::vector<std::u16string> expected{u"Deleting file \\q\\c.txt", u"Deleting directory \\q",
                                               u"Deleting directory \\q\\sub", u"Deleting file \\q\\sub\\b.txt"};
    EXPECT_EQ(g_debugLines, expected);
}

// A shortcut is a file of ours that names the program, quoted, with its
// arguments; the platform's process start runs what it names, its
// arguments first.
TEST_F(LogFolder, ShortcutsCarryTheirArgumentsToTheProgram) {
    // The script writes its arguments to out.txt one level above its own folder, so the result
    // does not depend on the current folder.
    Touch("bin/tool.sh", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/../out.txt\"\n");
    fs::permissions(m_root / "bin/tool.sh", fs::perms::owner_all);
    ASSERT_TRUE(m_fs.CreateShortcut(u"\\tool.lnk", u"\\bin\\tool.sh", u"-v \"two words\""));
    // The number before # counts the characters after it without the line end: 14 for the quoted
    // program, 1 for the space and 14 for the arguments make 29.
    EXPECT_EQ(Content("tool.lnk"), "29#\"\\bin\\tool.sh\" -v \"two words\"\r\n");
    // A program that is already quoted is not quoted again, and empty arguments leave no trailing
    // space.
    ASSERT_TRUE(m_fs.CreateShortcut(u"\\plain.lnk", u"\"\\bin\\tool.sh\"", u""));
    EXPECT_EQ(Content("plain.lnk"), "14#\"\\bin\\tool.sh\"\r\n");

    auto run = [&](const char16_t* commandLine) {
        // CreateProcessW may write to its command line, so it gets a mutable copy instead of the
        // literal.
        std::u16string line(commandLine);
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi))
            return std::string("error ") + std::to_string(GetLastError());
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return Content("out.txt");
    };
    EXPECT_EQ(run(u"\\tool.lnk last"), "-v two words last\n");
    // The shortcut is found although its name differs in case from the file on disk.
    EXPECT_EQ(run(u"\\PLAIN.LNK only"), "only\n");
    // A damaged file (its count does not match) runs nothing.
    Touch("bad.lnk", "99#\"\\bin\\tool.sh\"\r\n");
    // The file claims 99 characters but holds 14.
    EXPECT_EQ(run(u"\\bad.lnk"), "error " + std::to_string(ERROR_BAD_FORMAT));
    EXPECT_EQ(run(u"\\none.lnk"), "error " + std::to_string(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(m_fs.CreateShortcut(u"\\empty.lnk", u"", u"-v"));
}

// A folder operation given no folder would walk the current folder: it is
// refused with the library's exception and touches nothing.
TEST_F(LogFolder, AnEmptyFolderNameIsRefused) {
    Touch("canary.txt");
    Touch("a/f.txt");
    const struct {
        const char* what;
        std::function<void()> call;
        const char16_t* message;
    } cases[] = {
        {"DeleteDirectoryContents", [&] { m_fs.DeleteDirectoryContents(u"", u"*", Path()); },
         u"Invalid directory name"},
        {"DeleteDirectoryOrMoveAside",
         [&] {
             Path out;
             m_fs.DeleteDirectoryOrMoveAside(out, u"");
         },
         u"Invalid directory name"},
        {"DeleteDirectoryQuietly", [&] { m_fs.DeleteDirectoryQuietly(u""); }, u"Invalid directory name"},
        {"PurgeMovedAside", [&] { m_fs.PurgeMovedAside(u""); }, u"Invalid directory name"},
        {"CopyDirectory from nothing", [&] { m_fs.CopyDirectory(u"\\to", u"", false, u"*"); },
         u"Invalid source directory"},
        {"CopyDirectory to nothing", [&] { m_fs.CopyDirectory(u"", u"\\a", false, u"*"); },
         u"Invalid destination directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            // Reached only when the call returns normally. An exception of another type leaves the
            // loop and fails the test too.
            ADD_FAILURE() << "not refused";
        } catch (const FileSystemException& e) {
            EXPECT_EQ(e.Message(), std::u16string(c.message));
        }
    }
    EXPECT_TRUE(fs::exists(m_root / "canary.txt"));
    EXPECT_TRUE(fs::exists(m_root / "a/f.txt"));
    // The copy with an empty source must be refused before its destination folder is created.
    EXPECT_FALSE(fs::exists(m_root / "to"));
}

TEST_F(LogFolder, ExportNamesAndCopies) {
    Touch("MMCMemory/SolvaneHMILogs/old.csv");
    ThreeEvents events = CreateThreeEvents(nullptr, nullptr, nullptr);
    StartLogExport(events, LogExportRequest{true, true, true});
    // A zero timeout only polls, so this passes only if all the events were already set when
    // StartLogExport returned.
    for (HANDLE e : events.Events) EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    CloseThreeEvents(events);
    EXPECT_FALSE(fs::exists(m_root / "MMCMemory/SolvaneHMILogs/old.csv"));

    Touch("logs/Alarms.dat", "rows");
    Touch("MMCMemory/SolvaneHMILogs/Alarms.csv");
    Touch("MMCMemory/SolvaneHMILogs/Alarms_1.csv");
    EXPECT_TRUE(ExportFileToLogsFolder(u"\\logs\\Alarms.dat"));
    // The extension becomes .csv with the content unchanged, and the first free number is taken:
    // Alarms.csv and Alarms_1.csv exist, so the copy is Alarms_2.csv.
    EXPECT_EQ(Content("MMCMemory/SolvaneHMILogs/Alarms_2.csv"), "rows");
    EXPECT_FALSE(ExportFileToLogsFolder(u"\\logs\\none.dat"));
}

TEST_F(LogFolder, TableDumpAndLogFiles) {
    Imdb::RegisterSqlCompiler();
    // The tag makes the mapping name unique to this process and test, so concurrent runs do not
    // attach to each other's shared memory.
    Imdb::SetSharedMappingName(plat::FromUtf8("LogExport-" + m_tag).c_str());
    CImdbHandle imdb;
    // 4 MiB, set before Open.
    imdb->m_sharedSize = 4 << 20;
    ASSERT_EQ(imdb->Open(nullptr), 1);
    CSQLDatabase db;
    db.ImdbHandle = &imdb;
    db.ExecuteSQL(u"CREATE TABLE DL1 (a Integer, b varchar(10))");
    m_fs.CreateDirectories(kLogExportFolder);
    EXPECT_TRUE(ExportQueryToCsv(db, u"DL1", u"DL1"));
    // Every column name is followed by a tab, the last one included. An empty table still gives
    // its header line.
    EXPECT_EQ(Content("MMCMemory/SolvaneHMILogs/DL1.csv"), "a\tb\t\n");
    db.ExecuteSQL(u"insert into DL1 (a, b) values (7, 'x')");
    EXPECT_TRUE(ExportQueryToCsv(db, u"DL1", u"DL1"));
    // A second dump under the same name goes to a new numbered file and leaves the first intact.
    EXPECT_EQ(Content("MMCMemory/SolvaneHMILogs/DL1_1.csv"), "a\tb\t\n7\tx\t\n");
    // db holds only a pointer to the handle, so it is detached before the connection closes.
    db.ImdbHandle = nullptr;
    imdb->Close();

    Touch("data/Project_DL1.xml");
    LogFileInfo info(u"Project.shmiprj", u"\\data", u"DL1");
    EXPECT_EQ(U8(info.ProjectName), "Project");
    EXPECT_EQ(U8(FindLogFile(info)), "\\data\\Project_DL1.xml");
    Touch("data/DL1.xml");
    Touch("data/DL1.csv");
    // With all three candidates present, DL1.csv wins over DL1.xml and Project_DL1.xml.
    EXPECT_EQ(U8(FindLogFile(info)), "\\data\\DL1.csv");
    // A failed look-up throws instead of returning an empty path.
    EXPECT_THROW(FindLogFile(LogFileInfo(u"P", u"\\data", u"None")), std::runtime_error);

    // 2020-02-03 14:05 UTC as the file's last write.
    const std::string host = (m_root / "data/DL1.csv").string();
    // utimes takes the access time first and the modification time second; both are set alike.
    struct timeval times[2] = {{1580738700, 0}, {1580738700, 0}};
    ASSERT_EQ(utimes(host.c_str(), times), 0);
    // info still resolves to DL1.csv, the file just stamped. The time is given in UTC to the
    // minute, so the host's time zone does not matter.
    EXPECT_EQ(U8(GetLogFileModifiedTime(info)), "2020-02-03T14:05Z");
}

}  // namespace
