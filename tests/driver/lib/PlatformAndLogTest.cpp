// The library's platform layer (clock extension, events, threads) and the
// driver log (pass-wise overwriting, unique default names, default path,
// records from many threads).
#include "tests/driver/common/DriverFixture.h"

#include "driver/lib/Platform.h"

#include <memory>
#include <thread>
#include <vector>

using namespace shmi_driver_lib;
using testdrv::DriverFixture;

namespace {

TEST(DriverPlatform, ClockCountsTheWrapOnce) {
    // The first call fixes the state; later calls see the counter wrap.
    ExtendTickCount(0xFFFFFFF0u);
    uint64_t before = ExtendTickCount(0xFFFFFFF0u);
    uint64_t after = ExtendTickCount(16);
    EXPECT_EQ(after - before, 32u);
    EXPECT_EQ(after & 0xFFFFFFFFu, 16u);
    EXPECT_EQ(ExtendTickCount(17), after + 1);
}

TEST(DriverPlatform, EventsAndThreads) {
    std::unique_ptr<ISystem> sys(CreateWindowsSystem());
    std::unique_ptr<IEvent> e(sys->CreateEvent());
    EXPECT_EQ(e->Wait(0), WAIT_TIMEOUT);
    e->Set();
    EXPECT_EQ(e->Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(e->Wait(), WAIT_OBJECT_0);  // manual reset: stays signalled
    e->Reset();
    EXPECT_EQ(e->Wait(0), WAIT_TIMEOUT);

    std::unique_ptr<IThread> never(sys->CreateThread());
    never->Stop();  // returns at once

    struct Body : IRunnable {
        explicit Body(IEvent& stop) : stop(stop) {}
        void Run() override {
            stop.Wait();
            finished = true;
        }
        void Stop() override { stop.Set(); }
        IEvent& stop;
        std::atomic<bool> finished{false};
    };
    std::unique_ptr<IEvent> stop(sys->CreateEvent());
    Body body(*stop);
    std::unique_ptr<IThread> t(sys->CreateThread());
    ASSERT_NE(t->Start(&body), nullptr);
    t->Stop();
    EXPECT_TRUE(body.finished);  // Stop returns after Run returned
}

TEST(DriverLogPath, TwoFoldersAboveTheSettings) {
    const std::pair<const char*, const char*> cases[] = {
        {"\\Disk\\Proj\\Cfg\\Drv.drvsettings", "\\Disk\\Logs\\log.txt"},
        {"\\Proj\\Cfg\\Drv.drvsettings", "\\Logs\\log.txt"},
        {"\\Cfg\\Drv.drvsettings", "log.txt"},
        {"Drv.drvsettings", "log.txt"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(MakeLogFilePath(in), out) << in;
}

class DriverLogTest : public DriverFixture {};

TEST_F(DriverLogTest, RecordsOverwriteFromTheStartAfterMaxEntries) {
    DriverLog& log = DriverLog::Instance();
    log.SetMaxEntries(3);
    log.Open("\\d.log");
    for (const char* r : {"aaaa\n", "bbbb\n", "cccc\n", "dd\n"}) log.Write(r);
    EXPECT_EQ(log.EntryCount(), 1u);
    EXPECT_EQ(folder.ReadFile("d.log"), "dd\na\nbbbb\ncccc\n");
    log.SetMaxEntries(0);  // every record at the start
    log.Write("x");
    log.Write("y");
    EXPECT_EQ(folder.ReadFile("d.log"), "yd\na\nbbbb\ncccc\n");
}

TEST_F(DriverLogTest, DefaultNameNeverReplacesAFile) {
    folder.WriteFile("Logs/log.txt", "old");
    DriverLog& log = DriverLog::Instance();
    log.SetDefaultFileName("\\Logs\\log.txt");
    log.Open("");
    EXPECT_EQ(log.FileName(), "\\Logs\\log_1.txt");
    log.Open("");
    EXPECT_EQ(log.FileName(), "\\Logs\\log_2.txt");
    EXPECT_EQ(folder.ReadFile("Logs/log.txt"), "old");
    // A configured name is emptied and reused.
    log.Open("\\Logs\\log.txt");
    EXPECT_EQ(folder.ReadFile("Logs/log.txt"), "");
}

TEST_F(DriverLogTest, FileOffMirrorsToTheHostOnly) {
    ASSERT_EQ(InitWith("<R><GeneralSettings/><Debug EnableLogFile=\"false\" DebugWindow=\"true\"/>"
                       "<StationList><Station><Name>S1</Name></Station></StationList></R>"),
              1);
    DriverLog& log = DriverLog::Instance();
    EXPECT_FALSE(log.IsOpen());
    log.Write("hello\n");
    EXPECT_TRUE(host().HasLog("hello\n"));
    EXPECT_FALSE(folder.Exists("Logs/log.txt"));
}

// Bytes that came from the wire reach the file and the host as text: a NUL
// must neither make the file binary nor cut the host's message.
TEST_F(DriverLogTest, ControlBytesAreWrittenAsHex) {
    ASSERT_EQ(InitWith("<R><GeneralSettings/><Debug DebugWindow=\"true\" LogFileName=\"\\c.log\"/>"
                       "<StationList><Station><Name>S1</Name></Station></StationList></R>"),
              1);
    DriverLog& log = DriverLog::Instance();
    ASSERT_TRUE(log.IsOpen());
    log.Write(std::string("read [1] = ") + '\0' + "\x01\x7F\tend\r\n");
    HostLog::Instance().Write(std::string("host ") + '\0' + "x");
    const std::string expected = "read [1] = \\x00\\x01\\x7F\tend\r\n";
    const std::string file = folder.ReadFile("c.log");
    EXPECT_NE(file.find(expected), std::string::npos) << file;
    EXPECT_EQ(file.find('\0'), std::string::npos);
    EXPECT_TRUE(host().HasLog(expected));
    EXPECT_TRUE(host().HasLog("host \\x00x"));
    EXPECT_EQ(PrintableText("plain text, 100%"), "plain text, 100%");
}

TEST_F(DriverLogTest, RecordsFromManyThreadsStayWhole) {
    DriverLog& log = DriverLog::Instance();
    log.Open("\\m.log");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i)
                log.Write("record " + std::to_string(t) + " " + std::to_string(i) + " ..........\n");
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(log.EntryCount(), 800u);
    std::string text = folder.ReadFile("m.log");
    size_t lines = 0;
    for (size_t pos = 0; (pos = text.find("record ", pos)) != std::string::npos; ++pos) ++lines;
    EXPECT_EQ(lines, 800u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 800);
}

}  // namespace
