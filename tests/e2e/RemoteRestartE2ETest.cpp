// The remote restart end to end: the sample plant serves, an engineer's
// client logs on and sends the restart request (6001), the plant stops and
// the program starts again on the same project, which then serves the
// client again. The program lies in the data root (as the sample runs it)
// or outside it (a data root of its own).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tests/runtime/network/RawPeer.h"

#include <dirent.h>
#include <fstream>
#include <iostream>

namespace {

using namespace e2e;
using nettest::RawPeer;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Whether the process has ended (gone, or a zombie nobody reaped yet).
bool Ended(pid_t pid) {
    const std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return stat.empty() || close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

// The runtime programs whose environment holds `mark`, other than `except`:
// the restarted plant is a child of the one that ended, in a process group
// of its own, and inherits the environment the test gave the first.
std::vector<pid_t> RuntimesOf(const std::string& mark, pid_t except) {
    std::vector<pid_t> found;
    const fs::path exe = fs::canonical(SHMI_RUNTIME_EXE);
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = pid_t(std::strtol(e->d_name, nullptr, 10));
        if (pid <= 0 || pid == except) continue;
        const std::string dir = "/proc/" + std::to_string(pid);
        std::error_code error;
        if (fs::read_symlink(dir + "/exe", error) != exe) continue;
        if ((std::string(1, '\0') + Read(dir + "/environ")).find(mark) != std::string::npos && !Ended(pid))
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

struct Place {
    const char* name;
    bool programInDataRoot;
};
void PrintTo(const Place& p, std::ostream* out) { *out << p.name; }

class RemoteRestartE2ETest : public ::testing::TestWithParam<Place> {
protected:
    void SetUp() override {
        const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
        const std::string own = "restart_" + std::to_string(getpid());
        if (GetParam().programInDataRoot) {
            // As the sample runs: the data root is the program's folder.
            m_root = bin;
            m_folder = own;
        } else {
            m_base = fs::temp_directory_path() / ("shmi_" + own);
            fs::remove_all(m_base);
            fs::create_directories(m_base);
            fs::create_directory_symlink(bin / "DRIVERS", m_base / "DRIVERS");
            m_root = m_base;
            m_folder = "Projects";
        }
        m_project = m_root / m_folder / "Plant";
        fs::remove_all(m_project);
        fs::create_directories(m_project.parent_path());
        fs::copy(fs::path(SHMI_SAMPLES) / "Plant", m_project, fs::copy_options::recursive);
        // Kept: the restarted plant listens again on it.
        m_port = testutil::MoveNetworkPort(m_project);
        // No SMS: the dispatcher's queue is the computer's own.
        const fs::path alarms = m_project / "Plant.hmialr";
        std::string text = Read(alarms);
        const std::string sms = "<SendSMS SendON=\"1\" SendACK=\"1\" SendRESET=\"1\" SendOFF=\"1\"/>";
        if (const size_t at = text.find(sms); at != std::string::npos)
            text.replace(at, sms.size(), "<SendSMS SendON=\"0\" SendACK=\"0\" SendRESET=\"0\" SendOFF=\"0\"/>");
        std::ofstream(alarms, std::ios::binary | std::ios::trunc) << text;
        m_mpiPort = std::to_string(testutil::FreeTcpPort());
        m_mpi.emplace(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", m_mpiPort, "--simulate"});
        ASSERT_TRUE(m_mpi->WaitFor("MpiService", 30s)) << m_mpi->Output();
    }
    void TearDown() override {
        for (pid_t pid : m_others) kill(pid, SIGKILL);
        m_mpi.reset();
        if (!m_base.empty())
            fs::remove_all(m_base);
        else
            fs::remove_all(m_root / m_folder);
    }
    // What only this test's plants have in their environment.
    std::string MpiMark() const { return std::string(1, '\0') + "SHMI_MPI_PORT=" + m_mpiPort + '\0'; }
    std::string ProjectName() const { return "\\" + m_folder + "\\Plant\\Plant.hmiprj"; }
    // Logs the engineer on from a client of its own; the session, or 0.
    uint32_t LogOn(RawPeer& peer) {
        if (!peer.Connected() || !peer.Negotiate()) return 0;
        return peer.LogOn("engineer", "eng");
    }

    fs::path m_base, m_root, m_project;
    std::string m_folder, m_mpiPort;
    uint16_t m_port = 0;
    std::optional<RuntimeProcess> m_mpi;
    std::vector<pid_t> m_others;
};

TEST_P(RemoteRestartE2ETest, AnEngineersRestartStartsTheProgramAgainOnTheProject) {
    ASSERT_NE(m_port, 0);
    RuntimeProcess plant(m_root, std::vector<std::string>{SHMI_RUNTIME_EXE, ProjectName()},
                         {"SHMI_MPI_PORT=" + m_mpiPort});
    // The restarted program holds the plant's output open: whatever check
    // ends the test early, it goes before the plant's output is read to its
    // end, or that read would wait for it for ever.
    struct EndRestarted {
        const RuntimeProcess& plant;
        const std::string mark;
        ~EndRestarted() {
            for (pid_t pid : RuntimesOf(mark, plant.Pid())) kill(pid, SIGKILL);
        }
    } endRestarted{plant, MpiMark()};
    ASSERT_TRUE(plant.WaitFor("Project running: Plant.hmiprj", 120s)) << plant.Explain();

    {
        SCOPED_TRACE("an operator may not restart the plant");
        RawPeer op(m_port);
        ASSERT_TRUE(op.Connected() && op.Negotiate());
        const uint32_t session = op.LogOn("operator", "op");
        ASSERT_NE(session, 0u) << plant.Output();
        EXPECT_EQ(op.Request(6001, session, "").result, 3u);
    }
    RawPeer engineer(m_port);
    const uint32_t session = LogOn(engineer);
    ASSERT_NE(session, 0u) << plant.Output();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(engineer.Request(6001, session, "").result, 1u) << plant.Output();
    EXPECT_TRUE(plant.WaitFor("Restarting Project", 30s)) << plant.Output();

    // The first program ends cleanly; the second one runs the project.
    EXPECT_EQ(plant.WaitExit(120s, false), 0) << plant.Output();
    const auto running = [&] { return Count(plant.Output(), "Project running: Plant.hmiprj") >= 2; };
    for (auto end = std::chrono::steady_clock::now() + 120s; !running() && std::chrono::steady_clock::now() < end;)
        plant.WaitFor("\x01", 1s);
    const std::string output = plant.Output();
    ASSERT_TRUE(running()) << output;
    std::cerr << GetParam().name << ": restart "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()
              << " ms from the request to the project running again\n";
    EXPECT_EQ(output.find("The restart failed"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR: AddressSanitizer"), std::string::npos) << output;
    m_others = RuntimesOf(MpiMark(), plant.Pid());
    ASSERT_EQ(m_others.size(), 1u) << output;
    const pid_t again = m_others[0];

    // The new program serves: the engineer logs on again.
    {
        uint32_t next = 0;
        for (auto end = std::chrono::steady_clock::now() + 30s; !next && std::chrono::steady_clock::now() < end;) {
            RawPeer peer(m_port);
            next = LogOn(peer);
            if (!next) plant.WaitFor("\x01", 1s);
        }
        EXPECT_NE(next, 0u) << plant.Output();
    }

    // And stops as the first did.
    kill(again, SIGTERM);
    bool ended = false;
    for (auto end = std::chrono::steady_clock::now() + 120s; !ended && std::chrono::steady_clock::now() < end;) {
        ended = Ended(again);
        if (!ended) plant.WaitFor("\x01", 1s);
    }
    EXPECT_TRUE(ended) << plant.Output();
    if (ended) m_others.clear();
    EXPECT_EQ(plant.Output().find("ERROR: AddressSanitizer"), std::string::npos) << plant.Output();
}

INSTANTIATE_TEST_SUITE_P(Places, RemoteRestartE2ETest,
                         ::testing::Values(Place{"program in the data root", true},
                                           Place{"program outside the data root", false}),
                         [](const auto& info) { return info.param.programInDataRoot ? "InDataRoot" : "OwnDataRoot"; });

}  // namespace
