// End-to-end test of two stations on one computer (each as on a panel of
// its own): the sample project runs
// as the server station against the simulated plant, and a second project,
// a client station with no driver, shows the server's tank level in a
// variable of its own through the network services.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/e2e/RuntimeProcess.h"

#include <cstdlib>
#include <fstream>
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

const char kClientClsid[] = "{7C1D2E3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F}";

std::string ClientProject() {
    return std::string(R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<ProjectSettings>
  <Build>1100</Build>
  <ProjectBuild>1</ProjectBuild>
  <CryptProject>0</CryptProject>
  <UnicodeProject>0</UnicodeProject>
  <Platforms TargetWin32="1" TargetWinCE="1" TargetWinCE7="0" DefScreenSizeX="800" DefScreenSizeY="480"/>
  <ProjectPaths Logs="" Data="" Alarms=""/>
  <UserAndGroupsSettings EnableAutoLoggoff="0" EnablePasswordMng="1" AllowRuntimeLevel="5" AllowResizingLevel="1023" SecsAutoLoggoffTimeout="120"/>
  <ProjectExecution ShowStatusBar="1" ShowTraceBar="0"/>
  <CLSID>)") + kClientClsid + R"(</CLSID>
  <UserGroupsList>
    <UserGroup>
      <Name Description="Stations" DefAccLevel="1" DefLevel="5" EnableAutoLogoff="0">Stations</Name>
      <UsersList>
        <User>
          <Name Password="op" Description="The station's log-on at the server" AccessLevel="4294967295" Level="4294967295">operator</Name>
        </User>
      </UsersList>
    </UserGroup>
  </UserGroupsList>
</ProjectSettings>
)";
}

std::string ClientDatabase(const std::string& port) {
    return std::string(R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<RealTimeDB>
  <AreaData NumInput="16" NumOutput="16" NumFlag="1024" UseSharedMemory="0" EnableInUseVarMng="1"/>
  <VariableList>
    <Variable><Name Type="4" AreaType="2" Address="300" Bit="0" Shared="0" Retentive="0" Description="The server's tank level">RemoteLevel</Name>
      <EnableTrace>0</EnableTrace>
      <EnableNetworkClient RemoteServer="127.0.0.1:)") +
           port + R"(" Variable="TankLevel" Mode="0" EnableQuality="0">1</EnableNetworkClient></Variable>
  </VariableList>
  <CLSID>)" + kClientClsid + R"(</CLSID>
</RealTimeDB>
)";
}

std::string ClientSettings() {
    return std::string(R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<ClientSettings>
  <defClientRules><Settings DefaultClientUser="operator" NetworkClientTimeout="500"></Settings></defClientRules>
  <CLSID>)") + kClientClsid + R"(</CLSID>
</ClientSettings>
)";
}

std::string ServerSettings(const std::string& port) {
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<NetworkServices>
  <EnableNetwork NetworkJobProcessingPoolSize="1">1</EnableNetwork>
  <UseTCPTransport Port=")" + port + R"(">1</UseTCPTransport>
  <CLSID>{5A0C3E2B-7D41-4C8E-9B6A-1F2E3D4C5B6A}</CLSID>
</NetworkServices>
)";
}

TEST(NetworkE2ETest, ClientStationFollowsTheServerStationsTankLevel) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_network_" + std::to_string(getpid());
    const fs::path server = bin / folder / "Plant";
    const fs::path client = bin / folder / "Station";
    fs::remove_all(bin / folder);
    fs::create_directories(server);
    fs::create_directories(client);
    fs::copy(fs::path(SHMI_SAMPLES) / "Plant", server, fs::copy_options::recursive);

    const std::string mpiPort = std::to_string(40000 + getpid() % 10000);
    const std::string netPort = std::to_string(50000 + getpid() % 10000);
    WriteFile(server / "Plant.hminetsvr", ServerSettings(netPort));
    WriteFile(client / "Station.hmiprj", ClientProject());
    WriteFile(client / "Station.hmirealtimedb", ClientDatabase(netPort));
    WriteFile(client / "Station.hminetclt", ClientSettings());

    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", mpiPort, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", mpiPort.c_str(), 1);
    {
        RuntimeProcess plant(bin, "\\" + folder + "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(plant.WaitFor("Project running: Plant.hmiprj", 120s)) << plant.Output();
        // The station runs as if on a panel of its own: one runtime per panel.
        setenv("SHMI_INSTANCE_MUTEX", "e2e_station", 1);
        RuntimeProcess station(bin, "\\" + folder + "\\Station\\Station.hmiprj");
        unsetenv("SHMI_INSTANCE_MUTEX");
        ASSERT_TRUE(station.WaitFor("Project running: Station.hmiprj", 120s)) << station.Output();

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
