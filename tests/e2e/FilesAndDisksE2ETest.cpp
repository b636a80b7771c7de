// Trials of the sample project against its files, its disk and other
// processes: links in the data root's path, files that are not files, a
// full or read-only disk, a database another process holds. Each trial
// runs on a data root of its own.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>

namespace {

using namespace e2e;

// The rows of a table as sqlite3 counts them; -1 when it cannot be read.
long long Rows(const fs::path& file, const std::string& table) {
    sqlite3* db = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class FilesAndDisksE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        m_base = fs::temp_directory_path() / ("shmi_files_" + std::to_string(getpid()));
        fs::remove_all(m_base);
        m_root = m_base / "root";
        fs::create_directories(m_root);
        fs::create_directory_symlink(fs::path(SHMI_RUNTIME_EXE).parent_path() / "DRIVERS", m_root / "DRIVERS");
        fs::copy(fs::path(SHMI_SAMPLES) / "Plant", m_root / "Plant", fs::copy_options::recursive);
        // Trials start the project again on the same copy.
        testutil::MoveNetworkPort(m_root / "Plant");
        // The tank's log takes the PLC's values only: a stand-in PLC answers.
        m_mpiPort = std::to_string(testutil::FreeTcpPort());
        m_mpi.emplace(fs::path(SHMI_RUNTIME_EXE).parent_path(),
                      std::vector<std::string>{(fs::path(SHMI_RUNTIME_EXE).parent_path() / "MpiService").string(),
                                               "--port", m_mpiPort, "--simulate"});
        ASSERT_TRUE(m_mpi->WaitFor("MpiService", 30s)) << m_mpi->Output();
    }
    void TearDown() override {
        m_mpi.reset();
        for (const fs::path& m : m_mounts) umount2(m.c_str(), MNT_DETACH);
        fs::remove_all(m_base);
    }
    fs::path Project() const { return m_root / "Plant"; }
    // A small tmpfs at the folder (emptied), or false where this run may not mount.
    bool MountTmpfs(const fs::path& folder, const char* options) {
        if (geteuid() != 0) return false;
        fs::create_directories(folder);
        if (mount("shmi", folder.c_str(), "tmpfs", 0, options) != 0) return false;
        m_mounts.insert(m_mounts.begin(), folder);
        return true;
    }
    // The folder made read-only in place by a bind mount of itself.
    bool MountReadOnly(const fs::path& folder) {
        if (geteuid() != 0) return false;
        if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
        m_mounts.insert(m_mounts.begin(), folder);
        return mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Runs the project on `root` until "Project running", lets `whileRunning`
    // look at it, stops it and answers the output; *stopMs takes the time
    // from the signal to the end.
    std::string Run(const fs::path& root, const std::function<void(RuntimeProcess&)>& whileRunning = {},
                    long* stopMs = nullptr, const std::vector<std::string>& env = {}) {
        std::vector<std::string> withPlc = env;
        if (std::none_of(env.begin(), env.end(),
                         [](const std::string& e) { return e.rfind("SHMI_MPI_PORT=", 0) == 0; }))
            withPlc.push_back("SHMI_MPI_PORT=" + m_mpiPort);
        RuntimeProcess runtime(root, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\Plant\\Plant.hmiprj"}, withPlc);
        EXPECT_TRUE(runtime.Started());
        EXPECT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 60s)) << runtime.Explain();
        if (whileRunning) whileRunning(runtime);
        const auto signalled = std::chrono::steady_clock::now();
        runtime.Signal(SIGTERM);
        const int status = runtime.WaitExit(60s);
        if (stopMs)
            *stopMs =
                long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled)
                         .count());
        EXPECT_EQ(status, 0) << runtime.Output();
        const std::string output = runtime.Output();
        EXPECT_EQ(output.find("ERROR: AddressSanitizer"), std::string::npos) << output;
        return output;
    }
    static void WaitForRows(RuntimeProcess& runtime, const fs::path& db, long long atLeast) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (Rows(db, "TankLog") < atLeast && std::chrono::steady_clock::now() < end) runtime.WaitFor("\x01", 1s);
        EXPECT_GE(Rows(db, "TankLog"), atLeast) << runtime.Output();
    }

    fs::path m_base, m_root;
    std::vector<fs::path> m_mounts;
    std::string m_mpiPort;
    std::optional<RuntimeProcess> m_mpi;
};

TEST_F(FilesAndDisksE2ETest, LinksInTheDataRootsPathKeepTheDatabases) {
    const fs::path tank = Project() / "DLOGGERS" / "Plant_TankLog.sdf";
    std::string out = Run(m_root, [&](RuntimeProcess& r) { WaitForRows(r, tank, 2); });
    const long long first = Rows(tank, "TankLog");

    // The same root through a link, with its loggers' folder a link inside
    // it: the same databases go on.
    fs::create_directory_symlink(m_root, m_base / "link");
    fs::rename(Project() / "DLOGGERS", Project() / "DLOGGERS.real");
    fs::create_directory_symlink("DLOGGERS.real", Project() / "DLOGGERS");
    out = Run(m_base / "link", [&](RuntimeProcess& r) { WaitForRows(r, tank, first + 2); });
    EXPECT_EQ(out.find("damaged"), std::string::npos) << out;
    EXPECT_EQ(out.find("a new one created"), std::string::npos) << out;
    EXPECT_GT(Rows(Project() / "LOGS" / "Plant_HisLog.sdf", "SysMsgs"), 0);
    for (const auto& e : fs::recursive_directory_iterator(m_root / "Plant"))
        EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();

    // The text logs' folder a link out of the root: nothing is written there.
    const fs::path outside = m_base / "outside";
    fs::create_directories(outside);
    fs::remove_all(Project() / "LOGS");
    fs::create_directory_symlink(outside, Project() / "LOGS");
    out = Run(m_root);
    EXPECT_NE(out.find("lies outside the data folder: nothing is written there"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::exists(Project() / "System.log"));
}

TEST_F(FilesAndDisksE2ETest, AUsersFileThatIsNoFileHoldsNothing) {
    // Run-time users on, so the main thread compares and copies the file.
    std::string project = Read(Project() / "Plant.hmiprj");
    const std::string tag = "<UserAndGroupsSettings ";
    project.insert(project.find(tag) + tag.size(), "EnableRuntimeUsers=\"1\" ");
    std::ofstream(Project() / "Plant.hmiprj", std::ios::binary) << project;
    const fs::path users = Project() / "plant.rtusers";
    const fs::path shadow = Project() / "plant.rtusers_";
    for (const std::string kind : {"fifo", "zero", "a gigabyte"}) {
        SCOPED_TRACE(kind);
        fs::remove(users);
        fs::remove(shadow);
        if (kind == "fifo") {
            ASSERT_EQ(mkfifo(users.c_str(), 0666), 0);
        } else if (kind == "zero") {
            fs::create_symlink("/dev/zero", users);
        } else {
            // Sparse: refused by its size, it is never read.
            std::ofstream(users, std::ios::binary) << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>";
            fs::resize_file(users, 1ull << 30);
        }
        long stopMs = 0;
        const std::string out = Run(
            m_root,
            [&](RuntimeProcess& r) {
                // Several rounds of the main thread's comparison, one a
                // second, while the logger writes a row a second.
                const fs::path tank = Project() / "DLOGGERS" / "Plant_TankLog.sdf";
                WaitForRows(r, tank, std::max(0LL, Rows(tank, "TankLog")) + 4);
            },
            &stopMs);
        EXPECT_NE(Lower(out).find("plant.rtusers"), std::string::npos) << out;
        if (kind != "a gigabyte") {
            EXPECT_NE(out.find(kind == "fifo" ? "is a FIFO, not a regular file" : "is a device, not a regular file"),
                      std::string::npos)
                << out;
        }
        EXPECT_FALSE(fs::exists(shadow) && fs::file_size(shadow) > 0);
        EXPECT_LT(stopMs, 10000) << out;
        // Named once, not at every comparison.
        EXPECT_LE(Count(Lower(out), "plant.rtusers"), 2u) << out;
    }
}

// A full disk and a read-only one under a running project: the writers
// give up together within the stop's bound, and the log says once which
// folder refuses the files.
TEST_F(FilesAndDisksE2ETest, AFullOrReadOnlyDiskStopsWithinTheBound) {
    for (const char* kind : {"full", "read-only"}) {
        SCOPED_TRACE(kind);
        const fs::path project = Project();
        fs::path saved = m_base / "saved";
        fs::remove_all(saved);
        fs::copy(project, saved, fs::copy_options::recursive);
        if (!MountTmpfs(project, "size=8m")) GTEST_SKIP() << "a tmpfs needs root here";
        fs::copy(saved, project, fs::copy_options::recursive);
        long stopMs = 0;
        const std::string out = Run(
            m_root,
            [&](RuntimeProcess& r) {
                const fs::path tank = project / "DLOGGERS" / "Plant_TankLog.sdf";
                WaitForRows(r, tank, 2);
                if (std::string(kind) == "full") {
                    std::ofstream filler(project / "filler", std::ios::binary);
                    const std::string block(1 << 16, 'f');
                    while (filler.write(block.data(), block.size())) {}
                } else {
                    ASSERT_TRUE(MountReadOnly(project));
                }
                // Both folders refused their files, and rows and messages
                // pile up a while after that with nothing written.
                const std::string refused = std::string("' is ") + (std::string(kind) == "full" ? "full" : "read-only");
                const auto end = std::chrono::steady_clock::now() + 60s;
                while (Count(r.Output(), refused + " (") < 2 && std::chrono::steady_clock::now() < end)
                    r.WaitFor("\x01", 1s);
                const size_t levels = Count(r.Output(), "TankLevel = ");
                while (Count(r.Output(), "TankLevel = ") < levels + 3 && std::chrono::steady_clock::now() < end)
                    r.WaitFor("\x01", 1s);
            },
            &stopMs);
        std::cerr << kind << ": stop " << stopMs << " ms, DBMS lines " << Count(out, "DBMS Log:") << "\n";
        EXPECT_LT(stopMs, 10000) << out;
        const std::string said = std::string("' is ") + (std::string(kind) == "full" ? "full" : "read-only");
        EXPECT_NE(out.find("The folder '\\Plant\\DLOGGERS" + said), std::string::npos) << out;
        // The tables' creation at the start, the folders once each, what the
        // stop could not keep, the in-memory tables' export: not a line for
        // every table and try.
        EXPECT_LE(Count(out, "DBMS Log:") - Count(out, "Can not open file for export"), 8u) << out;
        // The loggers' folder, the log's and DATA, where the pump's trace
        // saves its in-memory table.
        EXPECT_EQ(Count(out, "' is " + std::string(kind) + " ("), 3u) << out;
        EXPECT_NE(out.find("The folder '\\Plant\\DATA" + said), std::string::npos) << out;
        EXPECT_EQ(Count(out, "DBMS has reported"), 0u) << out;
        for (const fs::path& m : m_mounts) umount2(m.c_str(), MNT_DETACH);
        m_mounts.clear();
        fs::remove_all(project);
        fs::copy(saved, project, fs::copy_options::recursive);
    }
}

// Another process holds the logger's and the historical log's databases
// when the project starts: the start does not wait for them, and once they
// are free the rows go in, the overflow file's rows of an earlier run first.
TEST_F(FilesAndDisksE2ETest, ADatabaseHeldByAnotherProcessAtTheStart) {
    const fs::path tank = Project() / "DLOGGERS" / "Plant_TankLog.sdf";
    const fs::path his = Project() / "LOGS" / "Plant_HisLog.sdf";
    Run(m_root, [&](RuntimeProcess& r) { WaitForRows(r, tank, 1); });
    const long long before = Rows(tank, "TankLog");
    // Three rows an earlier run could not write, as the writer keeps them.
    // Of a minute ago, so that the logger's age purge keeps them.
    std::u16string text = u"\xFEFF";
    for (int i = 0; i < 3; ++i) {
        const time_t when = time(nullptr) - 60 + i;
        struct tm local {};
        localtime_r(&when, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S.000", &local);
        const std::string line = std::string(stamp) + "\t000\t" + stamp + "\t\tTime On\t4" + char('0' + i) + "\r\n";
        text += std::u16string(line.begin(), line.end());
    }
    std::ofstream(Project() / "DLOGGERS" / "TankLog.DataLoggerEx", std::ios::binary)
        .write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size() * 2));

    // sqlite3 holds both files in a transaction of its own.
    std::vector<FILE*> holders;
    for (const fs::path& db : {tank, his}) {
        FILE* holder = popen(("sqlite3 '" + db.string() + "' > /dev/null 2>&1").c_str(), "w");
        ASSERT_NE(holder, nullptr);
        fputs(".timeout 5000\nBEGIN EXCLUSIVE; SELECT count(*) FROM sqlite_master;\n", holder);
        fflush(holder);
        holders.push_back(holder);
    }
    const auto held = [&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(tank.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        const bool busy =
            sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_BUSY;
        sqlite3_close(db);
        return busy;
    };
    for (auto end = std::chrono::steady_clock::now() + 10s; !held() && std::chrono::steady_clock::now() < end;)
        std::this_thread::yield();
    ASSERT_TRUE(held());

    RuntimeProcess runtime(m_root, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\Plant\\Plant.hmiprj"},
                           {"SHMI_MPI_PORT=" + m_mpiPort});
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 60s)) << runtime.Explain();
    const long runningMs =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    std::cerr << "held databases: Project running after " << runningMs << " ms\n";
    EXPECT_LT(runningMs, 5000) << runtime.Output();
    EXPECT_NE(runtime.Output().find("is held by another process"), std::string::npos) << runtime.Output();
    for (FILE* holder : holders) {
        fputs("ROLLBACK;\n.quit\n", holder);
        pclose(holder);
    }
    // The logger writes again, the kept rows first; the historical log is on.
    WaitForRows(runtime, tank, before + 3 + 2);
    EXPECT_FALSE(fs::exists(Project() / "DLOGGERS" / "TankLog.DataLoggerEx")) << runtime.Output();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(tank.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM TankLog WHERE Level IN (40, 41, 42)", -1, &st, nullptr);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), 3) << runtime.Output();
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(60s), 0) << runtime.Output();
    EXPECT_GT(Rows(his, "SysMsgs"), 0);
}

// A FIFO in the place of the logger's and of the historical log's database:
// neither is turned off, the start says why, and their rows go to their
// overflow files as for a database that stays locked. The trend of "Main"
// that reads the logger's file leaves saying it to the logger.
TEST_F(FilesAndDisksE2ETest, ADatabaseThatIsNoFileSendsItsRowsToTheOverflowFile) {
    const fs::path tank = Project() / "DLOGGERS" / "Plant_TankLog.sdf";
    const fs::path his = Project() / "LOGS" / "Plant_HisLog.sdf";
    fs::create_directories(his.parent_path());
    for (const fs::path& db : {tank, his}) {
        fs::remove(db);
        ASSERT_EQ(mkfifo(db.c_str(), 0666), 0);
    }
    const fs::path tankFile = Project() / "DLOGGERS" / "TankLog.DataLoggerEx";
    const fs::path sysFile = Project() / "LOGS" / "SysMsgs.HisLogEx";
    const std::string out = Run(m_root, [&](RuntimeProcess& r) {
        for (auto end = std::chrono::steady_clock::now() + 90s;
             !(fs::exists(tankFile) && fs::exists(sysFile)) && std::chrono::steady_clock::now() < end;)
            r.WaitFor("\x01", 1s);
    });
    EXPECT_NE(out.find("Plant_TankLog.sdf' is a FIFO, not a regular file: its rows go to the overflow file"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Plant_HisLog.sdf' is a FIFO, not a regular file: the entries go to the overflow file"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Failed to create the Data Logger/Recipe DSN"), std::string::npos) << out;
    EXPECT_NE(out.find("for the Data Logger 'TankLog' :  Cannot open DBMS DSN=\\Plant\\DLOGGERS\\Plant_TankLog.sdf"),
              std::string::npos)
        << out;
    EXPECT_FALSE(std::regex_search(out, std::regex("[AP]M Cannot open DBMS DSN=\\\\Plant\\\\DLOGGERS"))) << out;
    ASSERT_TRUE(fs::exists(tankFile)) << out;
    ASSERT_TRUE(fs::exists(sysFile)) << out;
    EXPECT_GT(fs::file_size(tankFile), 2u);
    EXPECT_GT(fs::file_size(sysFile), 2u);
}

// A stop right after an alarm that is dispatched: the dispatcher just
// started is taken as soon as its queue is there, the stop does not wait
// out its start, and what it could not send yet goes out after the next
// start.
TEST_F(FilesAndDisksE2ETest, AnEarlyStopKeepsTheDispatches) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string port = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    const fs::path records = m_root / "DispatcherRecords.txt";
    long stopMs = 0;
    const std::string out =
        Run(m_root, [&](RuntimeProcess& r) { ASSERT_TRUE(r.WaitFor("ALARM ON : Feed pump running", 60s)); }, &stopMs,
            {"SHMI_MPI_PORT=" + port});
    std::cerr << "early stop: " << stopMs << " ms\n";
    EXPECT_LT(stopMs, 4000) << out;
    EXPECT_EQ(out.find("dispatches dropped"), std::string::npos) << out;
    // Sent before the stop, or kept and sent after the next start.
    const auto sent = [&] { return Read(records).find("sms|Plant ALARM ON Feed pump running") != std::string::npos; };
    if (!sent()) {
        EXPECT_NE(out.find("records are kept in"), std::string::npos) << out;
        Run(m_root,
            [&](RuntimeProcess& r) {
                for (auto end = std::chrono::steady_clock::now() + 30s;
                     !sent() && std::chrono::steady_clock::now() < end;)
                    r.WaitFor("\x01", 1s);
            },
            nullptr, {"SHMI_MPI_PORT=" + port});
    }
    EXPECT_TRUE(sent()) << Read(records);
    mpi.Signal(SIGTERM);
    mpi.WaitExit(30s);
}

// A project file that is not one, or not where it is looked for, is named
// with where the start looked.
TEST_F(FilesAndDisksE2ETest, AProjectThatCannotBeOpenedIsNamed) {
    fs::create_directories(m_root / "Folder.hmiprj");
    fs::create_directories(m_root / "My Documents");
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        const char* boot;  // the boot file's project, or null
        const char* said;
    } cases[] = {
        {"a folder in the project file's place",
         {SHMI_RUNTIME_EXE, "\\Folder.hmiprj"},
         nullptr,
         "The project file '\\Folder.hmiprj' named by the command line is a folder"},
        {"a relative boot path",
         {SHMI_RUNTIME_EXE},
         "Elsewhere\\Plant.hmiprj",
         "named by the boot file is not found (looked for '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_root / "My Documents" / "solvanehmice.boot");
        if (c.boot)
            std::ofstream(m_root / "My Documents" / "solvanehmice.boot")
                << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<boot><filename>" << c.boot
                << "</filename></boot>";
        RuntimeProcess runtime(m_root, c.argv);
        const int status = runtime.WaitExit(60s);
        EXPECT_NE(status, -1);
        EXPECT_LT(status, 128) << runtime.Output();
        EXPECT_NE(runtime.Output().find(c.said), std::string::npos) << runtime.Output();
        if (c.boot) {
            EXPECT_NE(runtime.Output().find((m_root / "Elsewhere").string()), std::string::npos);
        }
    }
}

// A read-only project folder is said at the start, and the retentive
// values it cannot keep are named with their file.
TEST_F(FilesAndDisksE2ETest, AReadOnlyProjectFolderIsSaid) {
    // A first run makes the compiled files and the retentive files.
    Run(m_root, [&](RuntimeProcess& r) { WaitForRows(r, Project() / "DLOGGERS" / "Plant_TankLog.sdf", 1); });
    if (!MountReadOnly(Project())) GTEST_SKIP() << "a read-only bind mount needs root here";
    const std::string out = Run(m_root, [&](RuntimeProcess& r) {
        // The pump's start count, a retentive value, changes soon after the
        // start. (Not the shift flag: when the first run lasts until the
        // scheduler sets it, it is kept, and this run sees no change.)
        EXPECT_TRUE(r.WaitFor("PumpStarts = ", 30s)) << r.Output();
        EXPECT_TRUE(r.WaitFor("Cannot save Retentive", 30s)) << r.Output();
    });
    EXPECT_NE(out.find("Cannot save Retentive Flags ! (file '\\Plant\\DATA\\Plant.FLG'"), std::string::npos) << out;
    EXPECT_NE(out.find("The project folder '\\Plant\\' is read-only"), std::string::npos) << out;
    EXPECT_EQ(Count(out, "is read-only: retentive values"), 1u) << out;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("etentive") != std::string::npos || line.find("read-only") != std::string::npos)
            std::cerr << line << "\n";
}

}  // namespace
