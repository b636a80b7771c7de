// The walks' own X server: one that hangs in its start or ends before it is
// ready costs its limit and one fresh try, never the test's whole time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/VirtualDisplay.h"

namespace fs = std::filesystem;

namespace {

// A stand-in for the server in a folder of the test's own: the script's
// body runs with the server's arguments and appends its process id to
// "pids" first.
class FakeServer {
public:
    explicit FakeServer(const std::string& body)
        : m_dir(fs::temp_directory_path() /
                ("shmi_vdisplay_" + std::to_string(getpid()) + "_" + std::to_string(s_count++))) {
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        std::ofstream(m_dir / "server") << "#!/bin/sh\ncd '" << m_dir.string() << "'\necho $$ >> pids\n" << body;
        fs::permissions(m_dir / "server", fs::perms::owner_all);
    }
    ~FakeServer() { fs::remove_all(m_dir); }
    testutil::VirtualDisplay::Start Start() const {
        testutil::VirtualDisplay::Start s;
        s.program = (m_dir / "server").string();
        s.limit = std::chrono::milliseconds(1500);
        s.grace = std::chrono::milliseconds(200);
        return s;
    }
    std::vector<pid_t> Pids() const {
        std::vector<pid_t> pids;
        std::ifstream in(m_dir / "pids");
        for (long p; in >> p;) pids.push_back(pid_t(p));
        return pids;
    }

private:
    static inline int s_count = 0;
    fs::path m_dir;
};

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

struct StartCase {
    const char* name;
    const char* body;
    bool up;
};

class VirtualDisplayStart : public ::testing::TestWithParam<StartCase> {};

// A server that ignores SIGTERM (as an X server does until it has started)
// is killed; a second start is tried once, and every server tried is gone
// when the display is.
TEST_P(VirtualDisplayStart, AServerThatDoesNotComeUpIsKilledAndOneFreshOneTried) {
    if (!testutil::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    const StartCase& c = GetParam();
    FakeServer server(c.body);
    {
        testutil::VirtualDisplay x(320, 240, server.Start());
        EXPECT_EQ(c.up, x.Get() != nullptr) << c.name;
        EXPECT_EQ(c.up, !x.Name().empty()) << c.name;
        const auto pids = server.Pids();
        ASSERT_EQ(2u, pids.size()) << c.name << ": one start and one fresh one";
        EXPECT_TRUE(Gone(pids[0])) << c.name << ": the first server outlived its limit";
        if (!c.up) {
            EXPECT_TRUE(Gone(pids[1])) << c.name;
        }
    }
    for (pid_t p : server.Pids()) {
        EXPECT_TRUE(Gone(p)) << c.name << ": a server outlived the display";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, VirtualDisplayStart,
    ::testing::Values(
        StartCase{"HangsOnceIgnoringTerm",
                  "if [ ! -e tried ]; then : > tried; trap '' TERM; exec sleep 60; fi\nexec /usr/bin/Xvfb \"$@\"\n",
                  true},
        StartCase{"AlwaysHangsIgnoringTerm", "trap '' TERM\nexec sleep 60\n", false},
        StartCase{"EndsAtOnce", "exit 1\n", false},
        StartCase{"SaysAnEmptyNumber", "for a; do case $p in -displayfd) echo >&$a;; esac; p=$a; done\nexec sleep 60\n",
                  false}),
    [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

// Servers started together each come up on a display of their own.
TEST(VirtualDisplayStart, ServersStartedTogetherEachTakeTheirOwnDisplay) {
    if (!testutil::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    constexpr int kServers = 6;
    std::vector<std::unique_ptr<testutil::VirtualDisplay>> displays(kServers);
    std::vector<std::thread> starts;
    for (int i = 0; i < kServers; ++i)
        starts.emplace_back([&displays, i] { displays[i] = std::make_unique<testutil::VirtualDisplay>(320, 240); });
    for (auto& t : starts) t.join();
    std::set<std::string> names;
    for (const auto& d : displays) {
        ASSERT_TRUE(d->Get());
        names.insert(d->Name());
    }
    EXPECT_EQ(size_t(kServers), names.size());
}
