// End-to-end test of two stations on one computer, each as on a panel of its
// own: the sample project "Plant" serves its variables against the simulated
// plant, and the sample "Station", a client station with no driver, shows the
// plant's tank level in a variable of its own through the network services,
// with the server's quality: bad while the plant's PLC is away, good once it
// answers.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/e2e/RuntimeProcess.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>

namespace {

using namespace e2e;

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The values the trace showed for the variable with the quality given.
std::vector<int> Traced(const std::string& output, const std::string& name, int quality) {
    const std::regex line("(?:^|\n)[^\n]* " + name + " = (-?[0-9]+) \\(quality " + std::to_string(quality) + "\\)");
    std::vector<int> values;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
        values.push_back(std::stoi((*it)[1].str()));
    return values;
}

// The sample's files with the network port replaced.
void CopyWithPort(const fs::path& from, const fs::path& to, const std::string& port) {
    fs::create_directories(to);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t at = text.find("12233"); at != std::string::npos; at = text.find("12233", at + port.size()))
            text.replace(at, 5, port);
        WriteFile(target, text);
    }
}

TEST(NetworkE2ETest, ClientStationFollowsTheServerStationsTankLevel) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_network_" + std::to_string(getpid());
    const fs::path server = bin / folder / "Plant";
    const fs::path client = bin / folder / "Station";
    fs::remove_all(bin / folder);

    const std::string mpiPort = std::to_string(40000 + getpid() % 10000);
    const std::string netPort = std::to_string(50000 + getpid() % 10000);
    CopyWithPort(fs::path(SHMI_SAMPLES) / "Plant", server, netPort);
    CopyWithPort(fs::path(SHMI_SAMPLES) / "Station", client, netPort);

    // The plant starts without its PLC: until the PLC answers, the server's
    // level is the start-up value with the driver's failure mark, and the
    // station must show that value as bad, never as good.
    std::optional<RuntimeProcess> mpi;
    setenv("SHMI_MPI_PORT", mpiPort.c_str(), 1);
    {
        RuntimeProcess plant(bin, "\\" + folder + "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(plant.WaitFor("Project running: Plant.hmiprj", 120s)) << plant.Output();
        ASSERT_TRUE(plant.WaitFor("Communication error", 60s)) << plant.Output();
        // The station runs as if on a panel of its own: one runtime per panel.
        setenv("SHMI_INSTANCE_MUTEX", "e2e_station", 1);
        RuntimeProcess station(bin, "\\" + folder + "\\Station\\Station.hmiprj");
        unsetenv("SHMI_INSTANCE_MUTEX");
        ASSERT_TRUE(station.WaitFor("Project running: Station.hmiprj", 120s)) << station.Output();
        const auto bad = std::chrono::steady_clock::now() + 60s;
        while (Traced(station.Output(), "RemoteLevel", 0).empty() && std::chrono::steady_clock::now() < bad)
            station.WaitFor("\x01", 1s); // waits for more output, at most a second
        EXPECT_FALSE(Traced(station.Output(), "RemoteLevel", 0).empty())
            << "the station shows the server's bad quality\n" << station.Output();
        EXPECT_TRUE(Traced(station.Output(), "RemoteLevel", 192).empty())
            << "a value the server has as bad is not good on the station\n" << station.Output();

        mpi.emplace(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", mpiPort, "--simulate"});
        ASSERT_TRUE(mpi->WaitFor("MpiService", 30s)) << mpi->Output();

        // Good values that the server's level had: the level rises by one
        // a second, so three successive values show it following.
        std::vector<int> seen;
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < end) {
            seen = Traced(station.Output(), "RemoteLevel", 192);
            if (seen.size() >= 3 && seen.back() > seen.front()) break;
            station.WaitFor("\x01", 1s); // waits for more output, at most a second
        }
        ASSERT_GE(seen.size(), 3u) << station.Output() << plant.Output();
        EXPECT_GT(seen.back(), seen.front()) << station.Output();
        const std::vector<int> levels = Traced(plant.Output(), "TankLevel", 192);
        for (int v : seen)
            EXPECT_NE(std::find(levels.begin(), levels.end(), v), levels.end())
                << "the station showed " << v << ", which the server never had";

        const std::string serverOut = plant.Output();
        EXPECT_NE(serverOut.find("successfully authenticated the user 'operator'"), std::string::npos)
            << "the station logs on with its user" << serverOut;

        station.Signal(SIGTERM);
        EXPECT_EQ(station.WaitExit(120s), 0) << station.Output();
        plant.Signal(SIGTERM);
        EXPECT_EQ(plant.WaitExit(120s), 0) << plant.Output();
        EXPECT_EQ(station.Output().find("ERROR: AddressSanitizer"), std::string::npos) << station.Output();
        EXPECT_EQ(plant.Output().find("ERROR: AddressSanitizer"), std::string::npos) << plant.Output();
    }
    unsetenv("SHMI_MPI_PORT");
    fs::remove_all(bin / folder);
    fs::remove(bin / "DispatcherRecords.txt");
}

} // namespace
