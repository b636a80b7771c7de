// Tests of the byte areas and their retentive files: allocation rules, the
// restore and save of the ranges, backups, and a writer killed mid-save.
#include "platform/platform.h"

#include "runtime/rtdb/AreaMapping.h"
#include "runtime/rtdb/DBAreas.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Exercises CDBAreas through a subclass that supplies its paths and collects its messages, on real
// files below a private data root that the fixture creates and removes. A path such as
// \Project\DATA\Demo.FLG in the database is therefore Project/DATA/Demo.FLG below that root on the
// host, where the tests read and write it directly. The file tests keep one order: set sizes,
// allocate, read the retentive ranges, change bytes, save. The crash test starts this same
// executable again as a child, and an environment variable makes the fixture turn that child into
// an endless writer.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A database stand-in whose project lives in a private data root.
class TestAreas : public CDBAreas {
public:
    // The title between the last backslash and the extension names the files and sections: Demo
    // gives Demo.FLG, Demo.IN and Demo.OUT.
    CString projectPath = u"\\Project\\Demo.shmiprj";
    CString dataPath = u"\\Project\\DATA\\";
    // Kept in order and with repeats, so that a test can show a message came once and not on each
    // failed save.
    std::vector<UINT> reports;
    CString GetAreaProjectPath() const override { return projectPath; }
    CString GetAreaDataPath() const override { return dataPath; }
    void ReportAreaMessage(UINT id) override { reports.push_back(id); }

    // Call this before AllocateAreas. Each retentive range ends, exclusively, at half its area,
    // and its start is left alone: a flag area of 8 bytes keeps bytes 0 to 3, so Demo.FLG has four
    // bytes. A test that needs another range sets the limits afterwards.
    void Sizes(UINT in, UINT out, UINT flag) {
        NumInput = in;
        NumOutput = out;
        NumFlag = flag;
        RetInputTo = in / 2;
        RetOutputTo = out / 2;
        RetFlagTo = flag / 2;
    }
};

// The crash test's range: large enough that a kill lands mostly while a
// save is writing.
constexpr UINT kCrashArea = 2u << 20;
// Must match the half that Sizes sets as the range: 2097152 / 2 = 1048576 bytes, which is also the
// expected file size.
constexpr UINT kCrashRange = kCrashArea / 2;

// The child of the crash test: saves a changing flag range for ever.
void RunRetentiveWriter() {
    TestAreas db;
    db.Sizes(0, 0, kCrashArea);
    db.AllocateAreas();
    // Steps 1, 2 ... 250 and back to 1 (250 % 250 + 1). Neighbouring passes always differ, which
    // matters because an unchanged range is not written at all.
    for (BYTE k = 1;; k = BYTE(k % 250 + 1)) {
        // One value fills the whole range, so a file that mixes two saves shows up as unequal
        // bytes.
        std::memset(db.FlagArea, k, kCrashRange);
        db.SaveRetentiveAreas();
    }
}

class DBAreasTest : public ::testing::Test {
protected:
    fs::path root;
    void SetUp() override {
        if (const char* writer = std::getenv("SHMI_RTDB_WRITER"); writer && *writer) {
            // The crash test's child works in its parent's folder.
            plat::SetDataRoot(writer);
            // Never returns, so the child reaches neither the test body, which would start further
            // children, nor TearDown.
            RunRetentiveWriter();
        }
        // The process id and the test name keep concurrent runs and the tests of one run in
        // separate folders.
        root = fs::temp_directory_path() / ("shmi_rtdb_areas_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left. The DATA folder is then
        // made up front, since a save into a missing folder fails.
        fs::remove_all(root);
        fs::create_directories(root / "Project" / "DATA");
        plat::SetDataRoot(root.string());
    }
    void TearDown() override {
        plat::SetDataRoot("");
        fs::remove_all(root);
    }
    fs::path Data(const char* name) const { return root / "Project" / "DATA" / name; }
    // A file that is missing or cannot be opened reads as an empty vector, so a test that must
    // tell missing from empty asks fs::exists.
    std::vector<BYTE> ReadHost(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Replaces the old content; an empty vector leaves an existing file of zero bytes, which the
    // restore treats differently from no file.
    void WriteHost(const fs::path& p, const std::vector<BYTE>& bytes) const {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

// Only the last extension is dropped: Line.2.prj becomes Line.2. A drive letter in the project
// path does not matter, because the folder comes from the data path.
TEST_F(DBAreasTest, NamesOfFilesAndSections) {
    struct {
        const char16_t* project;
        const char16_t* data;
        const char16_t* ext;
        const char16_t* file;
    } cases[] = {
        {u"\\Proj\\Demo.shmiprj", u"\\Proj\\DATA\\", u".FLG", u"\\Proj\\DATA\\Demo.FLG"},
        {u"C:\\P.x\\Line.2.prj", u"\\P.x\\DATA\\", u".IN", u"\\P.x\\DATA\\Line.2.IN"},
        {u"Plain", u"\\D\\", u".OUT", u"\\D\\Plain.OUT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CDBAreas::RetentiveFileName(c.project, c.data, c.ext), CString(c.file))
            << CString(c.project).ToUtf8();
    }
    EXPECT_EQ(CDBAreas::BackupFileName(u"\\D\\Demo.FLG", u".FLG", u".FBK"), CString(u"\\D\\Demo.FBK"));
    // The folder name holds .IN as well, so this fails if the first match is replaced instead of
    // the ending.
    EXPECT_EQ(CDBAreas::BackupFileName(u"\\D.IN\\Demo.IN", u".IN", u".IBK"), CString(u"\\D.IN\\Demo.IBK"));
    EXPECT_EQ(CDBAreas::SectionBaseName(u"Demo.shmiprj"), CString(u"Demo"));
    EXPECT_EQ(CDBAreas::SectionBaseName(u"Demo"), CString(u"Demo"));
    // A leading dot does not count as the start of an extension; cutting there would leave an
    // empty name.
    EXPECT_EQ(CDBAreas::SectionBaseName(u".hidden"), CString(u".hidden"));
}

TEST_F(DBAreasTest, AllocationRules) {
    TestAreas db;
    db.Sizes(16, 0, 8);
    db.RetFlagFrom = 3;
    db.RetFlagTo = 3;  // an empty range becomes one byte
    db.AllocateAreas();
    ASSERT_NE(db.InputArea, nullptr);
    // A size of 0 allocates nothing and leaves the pointer null.
    EXPECT_EQ(db.OutputArea, nullptr);
    ASSERT_NE(db.FlagArea, nullptr);
    EXPECT_EQ(db.InputImage, db.InputArea);
    // The range 3 to 3 is widened to 3 to 4, the end being exclusive, which gives size 1.
    EXPECT_EQ(db.RetFlagTo, 4u);
    EXPECT_EQ(db.RetFlagSize, 1u);
    EXPECT_EQ(db.RetInputSize, 8u);
    EXPECT_TRUE(db.RetFlagReady && db.RetInputReady);
    for (UINT i = 0; i < 16; ++i) EXPECT_EQ(db.InputArea[i], 0) << i;

    // A second allocation keeps the areas and their bytes and marks nothing ready.
    BYTE* input = db.InputArea;
    input[5] = 0x5A;
    // The larger count has no effect on an area that already exists: the pointer and the byte at 5
    // stay.
    db.NumInput = 64;
    db.AllocateAreas();
    EXPECT_EQ(db.InputArea, input);
    EXPECT_EQ(db.InputArea[5], 0x5A);
    EXPECT_FALSE(db.RetFlagReady || db.RetInputReady);

    EXPECT_FALSE(db.AreasReleased);
    // With true the call leaves the area in place; only the call with false releases it and sets
    // AreasReleased.
    db.FreeAreas(true);
    EXPECT_EQ(db.InputArea, input);
    db.FreeAreas(false);
    EXPECT_TRUE(db.AreasReleased);
    EXPECT_EQ(db.InputArea, nullptr);
    EXPECT_EQ(db.FlagArea, nullptr);
    EXPECT_EQ(db.RetInputCopy, nullptr);
}

TEST_F(DBAreasTest, RetentiveValuesSurviveARestart) {
    {
        // The inner scope destroys this database before the second one reads, which plays the part
        // of the restart.
        TestAreas db;
        db.Sizes(8, 8, 8);
        db.RetOutputTo = 8;  // a range that ends at the area's last byte is kept too
        db.AllocateAreas();
        db.ReadRetentiveAreas();
        // On a first start no file exists, and each of the three ranges reports a read error.
        EXPECT_TRUE(db.RetFlagReadError && db.RetInputReadError && db.RetOutputReadError);
        db.FlagArea[1] = 11;
        db.FlagArea[6] = 66;  // outside the range
        db.InputArea[3] = 33;
        db.OutputArea[7] = 77;
        db.SaveRetentiveAreas();
        EXPECT_TRUE(db.reports.empty());
    }
    EXPECT_EQ(ReadHost(Data("Demo.FLG")), (std::vector<BYTE>{0, 11, 0, 0}));
    // Eight bytes and not four, because RetOutputTo was raised to the area's full size.
    EXPECT_EQ(ReadHost(Data("Demo.OUT")).size(), 8u);
    EXPECT_FALSE(fs::exists(Data("Demo.FBK")));  // no earlier file, no backup

    TestAreas db;
    db.Sizes(8, 8, 8);
    db.RetOutputTo = 8;
    db.AllocateAreas();
    db.ReadRetentiveAreas();
    EXPECT_FALSE(db.RetFlagReadError || db.RetInputReadError || db.RetOutputReadError);
    EXPECT_EQ(db.FlagArea[1], 11);
    // Byte 6 lies beyond the range 0 to 3, so it was not saved and starts at zero again.
    EXPECT_EQ(db.FlagArea[6], 0);
    EXPECT_EQ(db.InputArea[3], 33);
    EXPECT_EQ(db.OutputArea[7], 77);

    // Unchanged bytes write nothing; a change keeps the previous file as backup.
    auto before = fs::last_write_time(Data("Demo.FLG"));
    db.SaveRetentiveAreas();
    EXPECT_EQ(fs::last_write_time(Data("Demo.FLG")), before);
    db.FlagArea[0] = 1;
    db.SaveRetentiveAreas();
    EXPECT_EQ(ReadHost(Data("Demo.FLG")), (std::vector<BYTE>{1, 11, 0, 0}));
    EXPECT_EQ(ReadHost(Data("Demo.FBK")), (std::vector<BYTE>{0, 11, 0, 0}));
}

class SystemPage : public IOutputWindow {
public:
    std::vector<std::string> lines;
    void AddPageLine(UINT, const CString& text, int) override { lines.push_back(text.ToUtf8()); }
};

// A short main file is damaged: a complete backup is used in its place, and
// each fault is logged with the file's name and what was done.
TEST_F(DBAreasTest, RestoreFromBackupAndShortFiles) {
    SystemPage page;
    // Routes the logged lines into page, where each case can compare them.
    IOutputWindow* previous = GetGlobalData().m_pOutputWnd.exchange(&page);
    const char* none = nullptr;
    // The cases show the order of choice. A complete main file wins even over a differing backup;
    // otherwise a complete backup is used and no error is set. Failing both, the main file's own
    // bytes are kept and the rest stays zero: {7, 7, 7} with backup {5} gives {7, 7, 7, 0} and a
    // read error. With no file at all the error is set but nothing is logged.
    struct {
        const char* name;
        std::optional<std::vector<BYTE>> main;  // none: no file
        std::optional<std::vector<BYTE>> backup;  // none: no file
        std::vector<BYTE> expect;
        bool readError;
        const char* report;  // the start of the logged line; null: none
    } cases[] = {
        {"main", std::vector<BYTE>{1, 2, 3, 4}, std::vector<BYTE>{9, 9, 9, 9}, {1, 2, 3, 4}, false, none},
        {"backup only",
         std::nullopt,
         std::vector<BYTE>{5, 6, 7, 8},
         {5, 6, 7, 8},
         false,
         "The retentive file '\\Project\\DATA\\Demo.FLG' is missing: its backup '\\Project\\DATA\\Demo.FBK' was used"},
        {"short",
         std::vector<BYTE>{7, 7},
         std::nullopt,
         {7, 7, 0, 0},
         true,
         "The retentive file '\\Project\\DATA\\Demo.FLG' is damaged (2 of 4 bytes) and has no complete backup"},
        {"short with a complete backup",
         std::vector<BYTE>{7, 7},
         std::vector<BYTE>{5, 6, 7, 8},
         {5, 6, 7, 8},
         false,
         "The retentive file '\\Project\\DATA\\Demo.FLG' is damaged (2 of 4 bytes): its backup "
         "'\\Project\\DATA\\Demo.FBK' was used"},
        {"empty with a complete backup",
         std::vector<BYTE>{},
         std::vector<BYTE>{5, 6, 7, 8},
         {5, 6, 7, 8},
         false,
         "The retentive file '\\Project\\DATA\\Demo.FLG' is damaged (0 of 4 bytes): its backup"},
        {"short with a shorter backup",
         std::vector<BYTE>{7, 7, 7},
         std::vector<BYTE>{5},
         {7, 7, 7, 0},
         true,
         "The retentive file '\\Project\\DATA\\Demo.FLG' is damaged (3 of 4 bytes)"},
        {"none", std::nullopt, std::nullopt, {0, 0, 0, 0}, true, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files go first, so that no case sees what the save of the case before it wrote.
        fs::remove(Data("Demo.FLG"));
        fs::remove(Data("Demo.FBK"));
        if (c.main) WriteHost(Data("Demo.FLG"), *c.main);
        if (c.backup) WriteHost(Data("Demo.FBK"), *c.backup);
        page.lines.clear();
        TestAreas db;
        db.Sizes(0, 0, 8);
        db.AllocateAreas();
        db.ReadRetentiveAreas();
        EXPECT_EQ(std::vector<BYTE>(db.FlagArea, db.FlagArea + 4), c.expect);
        EXPECT_EQ(bool(db.RetFlagReadError), c.readError);
        EXPECT_FALSE(db.RetInputReadError);  // absent area: nothing to restore
        if (c.report) {
            ASSERT_EQ(page.lines.size(), 1u);
            // rfind with position 0 matches only at the start, so a case may give just the
            // beginning of its line.
            EXPECT_EQ(page.lines[0].rfind(c.report, 0), 0u) << page.lines[0];
        } else {
            EXPECT_TRUE(page.lines.empty());
        }
        // The next save writes what was restored, so the main file is whole again.
        db.FlagArea[3] ^= 0x80;
        // Writes because the flipped bit makes the range differ from what was restored.
        db.SaveRetentiveAreas();
        EXPECT_EQ(ReadHost(Data("Demo.FLG")).size(), 4u);
    }
    GetGlobalData().m_pOutputWnd = previous;
}

TEST_F(DBAreasTest, FailedSaveIsReportedOnceAndRetried) {
    TestAreas db;
    db.Sizes(0, 0, 8);
    // SetUp does not create this folder, so the saves fail until the test makes it.
    db.dataPath = u"\\Project\\MISSING\\";
    db.AllocateAreas();
    db.ReadRetentiveAreas();
    db.FlagArea[2] = 42;
    db.SaveRetentiveAreas();
    db.SaveRetentiveAreas();
    // Two failed saves leave a single entry.
    EXPECT_EQ(db.reports, (std::vector<UINT>{IDS_CANNOT_SAVE_RET_FLAGS}));
    // The folder appears: the unchanged range is written on the next pass.
    fs::create_directories(root / "Project" / "MISSING");
    // Works only if a failed save does not record its bytes as written; otherwise the range would
    // count as unchanged and be skipped.
    db.SaveRetentiveAreas();
    EXPECT_EQ(ReadHost(root / "Project" / "MISSING" / "Demo.FLG"), (std::vector<BYTE>{0, 0, 42, 0}));
}

TEST_F(DBAreasTest, SharedSectionsAreOpenedWithoutZeroing) {
    // Section names are visible to other processes, so the process id keeps concurrent runs apart.
    const CString title = CString(u"Shared") + CString(std::to_string(getpid()).c_str());
    TestAreas first;
    first.projectPath = u"\\Project\\" + title + u".prj";
    first.UseSharedMemory = 1;
    first.Sizes(8, 8, 8);
    first.AllocateAreas();
    ASSERT_NE(first.FlagMapping, nullptr);
    EXPECT_EQ(first.FlagMapping->GetName(), title + u"_FLAG");
    // Set before the second database allocates: zeroing on open would wipe it.
    first.FlagArea[7] = 0x77;

    TestAreas second;
    second.projectPath = first.projectPath;
    second.UseSharedMemory = 1;
    second.Sizes(8, 8, 8);
    second.AllocateAreas();
    ASSERT_NE(second.FlagMapping, nullptr);
    EXPECT_EQ(second.FlagArea[7], 0x77);
    second.FlagArea[0] = 0x10;
    // Checks the other direction too: a write through the second mapping appears in the first, so
    // both see the same memory and not a copy.
    EXPECT_EQ(first.FlagArea[0], 0x10);

    // Without FirstInstance (safe mode) the areas are private heap blocks.
    TestAreas safe;
    safe.projectPath = first.projectPath;
    safe.UseSharedMemory = 1;
    safe.FirstInstance = 0;
    safe.Sizes(8, 8, 8);
    safe.AllocateAreas();
    EXPECT_EQ(safe.FlagMapping, nullptr);
    // Zero here, while the shared section holds 0x77 at the same index, shows that safe mode did
    // not attach to it.
    EXPECT_EQ(safe.FlagArea[7], 0);
}

TEST_F(DBAreasTest, WriterKilledMidSaveLeavesACompleteFile) {
    for (int round = 0; round < 5; ++round) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("SHMI_RTDB_WRITER=" + root.string());
        env.push_back("GTEST_FILTER=DBAreasTest.WriterKilledMidSaveLeavesACompleteFile");
        std::vector<char*> envp;
        // envp points into the strings of env, so env must not change from here until the spawn.
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
        // Let it get well into its cycle of saves, then kill it at whatever
        // step it is in.
        while (!fs::exists(Data("Demo.FBK"))) sched_yield();
        // The wait grows from 2000 yields in the first round to 10000 in the fifth, to move the
        // kill to different points of the save cycle.
        for (int spin = 0; spin < 2000 * (round + 1); ++spin) sched_yield();
        kill(pid, SIGKILL);
        int status = 0;
        // Once the child has been reaped it can write no more, so the files below hold still while
        // they are read.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);

        std::vector<BYTE> main = ReadHost(Data("Demo.FLG"));
        ASSERT_EQ(main.size(), kCrashRange) << "round " << round;
        // Equal bytes together with the full size mean that the file comes from one whole save.
        for (BYTE b : main) ASSERT_EQ(b, main[0]) << "round " << round;
        if (fs::exists(Data("Demo.FBK"))) {
            std::vector<BYTE> backup = ReadHost(Data("Demo.FBK"));
            ASSERT_EQ(backup.size(), kCrashRange);
            for (BYTE b : backup) ASSERT_EQ(b, backup[0]);
        }
        TestAreas db;
        db.Sizes(0, 0, kCrashArea);
        db.AllocateAreas();
        db.ReadRetentiveAreas();
        EXPECT_FALSE(db.RetFlagReadError);
        // The last byte of the range is compared, so the restore must have reached the end of the
        // file's data.
        EXPECT_EQ(db.FlagArea[kCrashRange - 1], main[0]);
    }
}

}  // namespace
