// The sample's tank log in the in-memory database (UseRoDuvariDI="1"),
// headless, against what a panel meets: a kill, a stop while the table
// file is being written, a table file cut short, a full and a read-only
// disk. The table lives in memory and in "DLOGGERS/TankLog.dat" (UTF-16
// text, written a few seconds after each change and at the stop); every
// trial runs on a data root of its own and starts the project again on it.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"

#include <sys/mount.h>

#include <fstream>
#include <optional>
#include <set>

namespace {

using namespace e2e;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The time texts ("yyyy/mm/dd hh:mm:ss.l") of a table file's rows.
std::vector<std::string> Times(const fs::path& file) {
    const std::string bytes = Read(file);
    std::string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned u = uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8;
        text.push_back(u < 128 ? char(u) : '?');
    }
    std::vector<std::string> times;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 19 && line.find('\t') != std::string::npos) times.push_back(line.substr(0, line.find('\t')));
    return times;
}

// Rows on the one-second grid, in order, none twice.
void ExpectOnePerSecond(const std::vector<std::string>& times) {
    std::set<std::string> seen;
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_TRUE(seen.insert(times[i].substr(0, 19)).second) << times[i] << " twice";
        if (i) {
            EXPECT_GT(times[i].substr(0, 19), times[i - 1].substr(0, 19)) << "row " << i;
        }
    }
}

class SampleInMemoryLogE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        m_base = fs::temp_directory_path() / ("shmi_imdblog_" + std::to_string(getpid()));
        fs::remove_all(m_base);
        m_root = m_base / "root";
        fs::create_directories(m_root);
        fs::create_directory_symlink(fs::path(SHMI_RUNTIME_EXE).parent_path() / "DRIVERS", m_root / "DRIVERS");
        fs::copy(fs::path(SHMI_SAMPLES) / "Plant", m_root / "Plant", fs::copy_options::recursive);
        testutil::MoveNetworkPort(m_root / "Plant");
        const fs::path loggers = m_root / "Plant" / "Plant.hmidlrec";
        std::string text = Read(loggers);
        const std::string sqlite = "TableName=\"TankLog\" UseRoDuvariDI=\"0\"";
        const size_t at = text.find(sqlite);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, sqlite.size(), "TableName=\"TankLog\" UseRoDuvariDI=\"1\"");
        std::ofstream(loggers, std::ios::binary | std::ios::trunc) << text;
        StartPlc();
    }
    void TearDown() override {
        m_plc.reset();
        for (const fs::path& m : m_mounts) umount2(m.c_str(), MNT_DETACH);
        if (!HasFailure()) fs::remove_all(m_base);
    }
    void StartPlc() {
        const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
        m_plcPort = std::to_string(testutil::FreeTcpPort());
        m_plc.emplace(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", m_plcPort, "--simulate"});
        ASSERT_TRUE(m_plc->WaitFor("MpiService", 30s)) << m_plc->Output();
    }
    fs::path Dat() const { return m_root / "Plant" / "DLOGGERS" / "TankLog.dat"; }
    std::unique_ptr<RuntimeProcess> Start() {
        auto runtime = std::make_unique<RuntimeProcess>(
            m_root, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\Plant\\Plant.hmiprj"},
            std::vector<std::string>{"SHMI_MPI_PORT=" + m_plcPort,
                                     "SHMI_INSTANCE_MUTEX=Shmi_imdblog_" + std::to_string(getpid())});
        EXPECT_TRUE(runtime->Started());
        EXPECT_TRUE(runtime->WaitFor("Project running: Plant.hmiprj", 120s)) << runtime->Explain();
        return runtime;
    }
    // Waits until the table file holds at least `rows` rows.
    static bool WaitForSaved(RuntimeProcess& runtime, const fs::path& file, size_t rows) {
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (Times(file).size() < rows && std::chrono::steady_clock::now() < end) runtime.WaitFor("\x01", 1s);
        return Times(file).size() >= rows;
    }
    static void Stop(RuntimeProcess& runtime) {
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
    }
    bool MountTmpfs(const fs::path& folder, const char* options) {
        if (geteuid() != 0) return false;
        if (mount("shmi", folder.c_str(), "tmpfs", 0, options) != 0) return false;
        m_mounts.insert(m_mounts.begin(), folder);
        return true;
    }
    bool MountReadOnly(const fs::path& folder) {
        if (geteuid() != 0) return false;
        if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
        m_mounts.insert(m_mounts.begin(), folder);
        return mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    void Unmount() {
        for (const fs::path& m : m_mounts) umount2(m.c_str(), MNT_DETACH);
        m_mounts.clear();
    }

    fs::path m_base, m_root;
    std::vector<fs::path> m_mounts;
    std::string m_plcPort;
    std::optional<RuntimeProcess> m_plc;
};

// A kill loses the rows since the last save, no more than the write-behind
// delay (10 s) and a cycle; the next start reads the file the kill left and
// goes on after its rows.
TEST_F(SampleInMemoryLogE2ETest, AKillLosesNoMoreThanTheDelayAndTheNextStartGoesOn) {
    std::vector<std::string> kept;
    {
        auto runtime = Start();
        ASSERT_TRUE(WaitForSaved(*runtime, Dat(), 3)) << runtime->Output();
        const size_t first = Times(Dat()).size();
        // A second save, then the kill some seconds after it.
        ASSERT_TRUE(WaitForSaved(*runtime, Dat(), first + 1)) << runtime->Output();
        runtime->WaitFor("\x01", 4s);
        const std::string killedAt = [] {
            const time_t now = time(nullptr);
            char text[32];
            strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", localtime(&now));
            return std::string(text);
        }();
        runtime->Signal(SIGKILL);
        runtime->WaitExit(30s);
        kept = Times(Dat());
        ASSERT_FALSE(kept.empty());
        // The newest row kept is at most the delay and a cycle older than the kill.
        struct tm t {};
        strptime(kept.back().substr(0, 19).c_str(), "%Y/%m/%d %H:%M:%S", &t);
        t.tm_isdst = -1;
        struct tm k {};
        strptime(killedAt.c_str(), "%Y/%m/%d %H:%M:%S", &k);
        k.tm_isdst = -1;
        EXPECT_LE(difftime(mktime(&k), mktime(&t)), 13.0) << kept.back() << " kept, killed at " << killedAt;
        ExpectOnePerSecond(kept);
    }
    auto again = Start();
    ASSERT_TRUE(WaitForSaved(*again, Dat(), kept.size() + 3)) << again->Output();
    Stop(*again);
    const std::vector<std::string> now = Times(Dat());
    ASSERT_GE(now.size(), kept.size() + 3);
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(now[i], kept[i]) << "row " << i;
    ExpectOnePerSecond(now);
    const std::string out = again->Output();
    EXPECT_EQ(out.find("IMDB cannot load"), std::string::npos) << out;
    EXPECT_EQ(out.find("is damaged"), std::string::npos) << out;
}

// A table of some thousand rows, so that its save takes a while: SIGTERM while the file is
// being written (its ".tmp" beside it) still stops cleanly with every row
// in the file; a kill while it is written leaves the old file whole, and
// the next start loads that file, never the half-written copy beside it,
// which it removes and names once.
TEST_F(SampleInMemoryLogE2ETest, AStopOrAKillWhileTheFileIsWrittenKeepsAWholeFile) {
    {
        // Rows from before (200000 seconds back), as the file holds them:
        // fewer than the log keeps (MaxRecordsNumber), and enough that the
        // file takes a while to write.
        std::u16string text = u"\xFEFF";
        const time_t start = time(nullptr) - 200000;
        for (int i = 0; i < 3500; ++i) {
            const time_t when = start + i;
            char stamp[32];
            strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", localtime(&when));
            const std::string line =
                std::string(stamp) + ".0\t0\t" + stamp + ".0\t\tTime On\t" + std::to_string(i % 1000) + "\r\n";
            text.append(line.begin(), line.end());
        }
        std::ofstream(Dat(), std::ios::binary)
            .write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size() * 2));
    }
    const fs::path temp = Dat().string() + ".tmp";
    bool leftOver = false;
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        const std::vector<std::string> before = Times(Dat());
        auto runtime = Start();
        // The table file is being written.
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (!fs::exists(temp) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(fs::exists(temp)) << runtime->Output();
        runtime->Signal(signal);
        const int status = runtime->WaitExit(120s);
        const std::vector<std::string> after = Times(Dat());
        if (signal == SIGTERM) {
            EXPECT_EQ(status, 0) << runtime->Output();
            EXPECT_GT(after.size(), before.size()) << "the stop saved the new rows";
            EXPECT_FALSE(fs::exists(temp));
        } else {
            EXPECT_GE(after.size(), before.size());
            // The kill may come just after the copy was renamed.
            leftOver = fs::exists(temp);
        }
        ASSERT_GE(after.size(), before.size());
        for (size_t i = 0; i < before.size(); i += 997) EXPECT_EQ(after[i], before[i]) << "row " << i;
        ExpectOnePerSecond(after);
    }
    // The start after the kill reads the whole file.
    const size_t rows = Times(Dat()).size();
    auto again = Start();
    ASSERT_TRUE(WaitForSaved(*again, Dat(), rows + 1)) << again->Output();
    Stop(*again);
    EXPECT_EQ(again->Output().find("IMDB cannot load"), std::string::npos) << again->Output();
    EXPECT_EQ(Count(again->Output(), "TankLog.dat.tmp' has been removed"), leftOver ? 1u : 0u) << again->Output();
    EXPECT_FALSE(fs::exists(temp));
    ExpectOnePerSecond(Times(Dat()));
}

// A table file cut short (a disk that lost its last block): the start
// loads the whole rows, says the file was damaged and where its copy is,
// and goes on; the next save holds the whole rows and the new ones.
TEST_F(SampleInMemoryLogE2ETest, ATableFileCutShortIsSaidAndItsWholeRowsKept) {
    {
        auto runtime = Start();
        ASSERT_TRUE(WaitForSaved(*runtime, Dat(), 5)) << runtime->Output();
        Stop(*runtime);
    }
    std::vector<std::string> whole = Times(Dat());
    ASSERT_GE(whole.size(), 5u);
    // Cut in the middle of the last row.
    const std::string bytes = Read(Dat());
    const size_t lastLine = bytes.rfind(std::string("\n\0", 2), bytes.size() - 5);
    ASSERT_NE(lastLine, std::string::npos);
    std::ofstream(Dat(), std::ios::binary | std::ios::trunc) << bytes.substr(0, lastLine + 2 + 20);
    whole.pop_back();

    auto runtime = Start();
    ASSERT_TRUE(WaitForSaved(*runtime, Dat(), whole.size() + 3)) << runtime->Output();
    Stop(*runtime);
    const std::string out = runtime->Output();
    EXPECT_NE(out.find("TankLog.dat' is damaged: 1 of its lines"), std::string::npos) << out;
    EXPECT_EQ(out.find("IMDB cannot load"), std::string::npos) << out;
    const std::vector<std::string> now = Times(Dat());
    ASSERT_GE(now.size(), whole.size() + 3);
    for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(now[i], whole[i]) << "row " << i;
    ExpectOnePerSecond(now);
}

// A full disk, then the PLC gone (no more rows to start another save): the
// failed save is said once, tried again, and the rows are in the file once
// the disk takes them again. A read-only disk at the stop keeps the file
// as it was, and the next start reads it.
TEST_F(SampleInMemoryLogE2ETest, AFullOrReadOnlyDiskIsSaidOnceAndNothingStoredIsLost) {
    const fs::path project = m_root / "Plant";
    const fs::path saved = m_base / "saved";
    fs::copy(project, saved, fs::copy_options::recursive);
    if (!MountTmpfs(project, "size=8m")) GTEST_SKIP() << "a tmpfs needs root here";
    fs::copy(saved, project, fs::copy_options::recursive);
    {
        auto runtime = Start();
        ASSERT_TRUE(WaitForSaved(*runtime, Dat(), 3)) << runtime->Output();
        {
            std::ofstream filler(project / "filler", std::ios::binary);
            const std::string block(1 << 16, 'f');
            while (filler.write(block.data(), block.size())) {}
        }
        EXPECT_TRUE(runtime->WaitFor("The folder '\\Plant\\DLOGGERS' is full", 60s)) << runtime->Output();
        // The PLC stops: the last rows are logged, and none after them.
        m_plc.reset();
        EXPECT_TRUE(runtime->WaitFor("Communication error", 60s)) << runtime->Output();
        const size_t full = Times(Dat()).size();
        // Two more write-behind delays with the disk full.
        runtime->WaitFor("\x01", 25s);
        EXPECT_EQ(Times(Dat()).size(), full);
        fs::remove(project / "filler");
        EXPECT_TRUE(runtime->WaitFor("TankLog.dat' is written again", 60s)) << runtime->Output();
        EXPECT_GT(Times(Dat()).size(), full + 3) << "the rows logged while the disk was full";
        const std::string out = runtime->Output();
        EXPECT_EQ(Count(out, "The folder '\\Plant\\DLOGGERS' is full"), 1u) << out;
        EXPECT_EQ(Count(out, "IMDB has reported"), 0u) << out;
        Stop(*runtime);
    }
    const std::vector<std::string> stored = Times(Dat());
    ExpectOnePerSecond(stored);
    StartPlc();
    {
        auto runtime = Start();
        ASSERT_TRUE(WaitForSaved(*runtime, Dat(), stored.size() + 2)) << runtime->Output();
        ASSERT_TRUE(MountReadOnly(project / "DLOGGERS"));
        const std::vector<std::string> before = Times(Dat());
        EXPECT_TRUE(runtime->WaitFor("The folder '\\Plant\\DLOGGERS' is read-only", 60s)) << runtime->Output();
        Stop(*runtime);
        EXPECT_EQ(Times(Dat()), before);
        EXPECT_EQ(Count(runtime->Output(), "The folder '\\Plant\\DLOGGERS' is read-only"), 1u) << runtime->Output();
    }
    umount2((project / "DLOGGERS").c_str(), MNT_DETACH);
    m_mounts.erase(m_mounts.begin());
    auto runtime = Start();
    ASSERT_TRUE(WaitForSaved(*runtime, Dat(), stored.size() + 4)) << runtime->Output();
    Stop(*runtime);
    const std::vector<std::string> now = Times(Dat());
    for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(now[i], stored[i]) << "row " << i;
    EXPECT_EQ(runtime->Output().find("IMDB cannot load"), std::string::npos) << runtime->Output();
}

}  // namespace
