// End-to-end tests of two stations on one computer, each as on a panel of
// its own: the sample project "Plant" serves its variables, alarms and
// historical log against the simulated plant, and the sample "Station", a
// client station with no driver, shows the plant's tank level in a variable
// of its own through the network services, with the server's quality (bad
// while the plant's PLC is away, good once it answers); its start-up screen
// lists the plant's level alarm and latest acknowledges, and its stand-in
// operator acknowledges the alarm through the alarm window.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tests/runtime/network/RawPeer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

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

// The two samples copied below the program folder (the data root) with the
// network port replaced; removed at the end, after the programs.
struct TwoStations {
    explicit TwoStations(const std::string& name)
        : bin(fs::path(SHMI_RUNTIME_EXE).parent_path()), folder(name + "_" + std::to_string(getpid())),
          server(bin / folder / "Plant"), client(bin / folder / "Station"), port(testutil::KeptTcpPort()) {
        fs::remove_all(bin / folder);
        const std::string netPort = std::to_string(port);
        CopyWithPort(fs::path(SHMI_SAMPLES) / "Plant", server, netPort);
        CopyWithPort(fs::path(SHMI_SAMPLES) / "Station", client, netPort);
        // The station's own server (started on demand) listens on a port of
        // its own too.
        stationPort = testutil::MoveNetworkPort(client, "12234");
        // No SMS: the dispatcher's queue is the computer's own, which other
        // programs on it may hold (the sample tests of alarms check it).
        std::string alarms = Read(server / "Plant.hmialr");
        const std::string sms = "<SendSMS SendON=\"1\" SendACK=\"1\" SendRESET=\"1\" SendOFF=\"1\"/>";
        if (const size_t at = alarms.find(sms); at != std::string::npos)
            alarms.replace(at, sms.size(), "<SendSMS SendON=\"0\" SendACK=\"0\" SendRESET=\"0\" SendOFF=\"0\"/>");
        WriteFile(server / "Plant.hmialr", alarms);
    }
    ~TwoStations() {
        fs::remove_all(bin / folder);
        fs::remove(bin / "DispatcherRecords.txt");
    }
    // The runtime's name of a sample's project file.
    std::string Project(const std::string& name) const { return "\\" + folder + "\\" + name + "\\" + name + ".hmiprj"; }
    // The station runs as if on a panel of its own: an instance lock of its
    // own, named after this build's, so that other checkouts' stations run.
    std::vector<std::string> StationLock() const {
        const char* lock = std::getenv("SHMI_INSTANCE_MUTEX");
        return {"SHMI_INSTANCE_MUTEX=" + std::string(lock ? lock : "Shmi") + "_station"};
    }
    const fs::path bin;
    const std::string folder;
    const fs::path server, client;
    const uint16_t port;  // the plant's network services, kept: a test may start the plant again
    uint16_t stationPort = 0;  // the station's
};

// How often what occurs in the text.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Waits until the output has a match of the pattern; its first group, or
// nothing after the time-out.

std::optional<std::string> WaitForMatch(RuntimeProcess& process, const std::regex& pattern,
                                        std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::string output = process.Output();
        std::smatch m;
        if (std::regex_search(output, m, pattern)) return m.size() > 1 ? m[1].str() : m[0].str();
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        process.WaitFor("\x01", 1s);  // waits for more output, at most a second
    }
}

// The rows of the last whole load of the log window on the console trace
// that holds the text, each row as its tab-separated cells.
std::vector<std::vector<std::string>> LastLoadWith(const std::string& output, const std::string& window,
                                                   const std::string& text) {
    std::vector<std::vector<std::string>> found, load;
    size_t announced = 0;
    bool holds = false;
    const auto ended = [&] {
        if (holds && load.size() == announced) found = load;
    };
    std::istringstream lines(output);
    const std::string head = " " + window + ": ", row = " " + window + " row ";
    for (std::string line; std::getline(lines, line);) {
        if (const size_t at = line.find(head); at != std::string::npos) {
            ended();
            announced = std::strtoul(line.c_str() + at + head.size(), nullptr, 10);
            load.clear();
            holds = false;
            continue;
        }
        const size_t at = line.find(row);
        if (at == std::string::npos) continue;
        const std::string cells = line.substr(line.find(": ", at) + 2);
        holds = holds || cells.find(text) != std::string::npos;
        std::vector<std::string> split;
        std::istringstream fields(cells);
        for (std::string cell; std::getline(fields, cell, '\t');) {
            while (!cell.empty() && cell.front() == ' ') cell.erase(0, 1);  // the tree's indent
            split.push_back(cell);
        }
        load.push_back(split);
    }
    ended();
    return found;
}

// The historical log's acknowledges, newest first, as the window shows
// them: local time to the second with its milliseconds, user, event, event
// text, description.
std::vector<std::vector<std::string>> LoggedAcknowledges(const fs::path& file) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT LocalCol, MSecCol, UserCol, EventCol, EvDescCol, DescCol FROM Alarms "
                           "WHERE EventCol = 'ALARM ACK' ORDER BY TimeCol DESC",
                           -1, &st, nullptr) == SQLITE_OK) {
        auto text = [&](int c) {
            const unsigned char* t = sqlite3_column_text(st, c);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Days since 1900-01-01 (25567 days before 1970), the
            // milliseconds kept apart.
            const int ms = sqlite3_column_int(st, 1);
            const time_t seconds =
                time_t(std::llround((sqlite3_column_double(st, 0) - 25567.0) * 86400.0 - ms / 1000.0));
            std::tm tm{};
            gmtime_r(&seconds, &tm);
            // As the station's window shows its times, the alarm window's
            // way: "M/d/yyyy h:mm:ss tt".
            char shown[40];
            std::snprintf(shown, sizeof shown, "%d/%d/%04d %d:%02d:%02d %s", tm.tm_mon + 1, tm.tm_mday,
                          tm.tm_year + 1900, tm.tm_hour % 12 ? tm.tm_hour % 12 : 12, tm.tm_min, tm.tm_sec,
                          tm.tm_hour < 12 ? "AM" : "PM");
            rows.push_back({shown, text(2), text(3), text(4), text(5)});
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

std::string Joined(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (const auto& r : rows) {
        for (const auto& c : r) out += c + " | ";
        out += "\n";
    }
    return out;
}

TEST(NetworkE2ETest, ClientStationFollowsTheServerStationsTankLevel) {
    const TwoStations stations("e2e_network");
    const fs::path& bin = stations.bin;
    const std::string mpiPort = std::to_string(testutil::FreeTcpPort());

    // The plant starts without its PLC: until the PLC answers, the server's
    // level is the start-up value with the driver's failure mark, and the
    // station must show that value as bad, never as good.
    std::optional<RuntimeProcess> mpi;
    setenv("SHMI_MPI_PORT", mpiPort.c_str(), 1);
    {
        RuntimeProcess plant(bin, stations.Project("Plant"));
        ASSERT_TRUE(plant.WaitFor("Project running: Plant.hmiprj", 120s)) << plant.Explain();
        ASSERT_TRUE(plant.WaitFor("Communication error", 60s)) << plant.Output();
        RuntimeProcess station(bin, {SHMI_RUNTIME_EXE, stations.Project("Station")}, stations.StationLock());
        ASSERT_TRUE(station.WaitFor("Project running: Station.hmiprj", 120s)) << station.Explain();
        // The station's own server is off in its settings; its client starts
        // it for the remote variables, and the console does not call it
        // disabled beside its start.
        EXPECT_TRUE(station.WaitFor("Network Services started", 30s)) << station.Output();
        EXPECT_EQ(station.Output().find("Network Server is disabled"), std::string::npos) << station.Output();
        // Started once by the client, and told once: the project's resume of
        // its managers after that is no second start.
        {
            const std::string out = station.Output();
            int told = 0;
            for (size_t at = out.find("Network Services started ("); at != std::string::npos;
                 at = out.find("Network Services started (", at + 1))
                ++told;
            EXPECT_EQ(told, 1) << out;
        }
        const auto bad = std::chrono::steady_clock::now() + 60s;
        while (Traced(station.Output(), "RemoteLevel", 0).empty() && std::chrono::steady_clock::now() < bad)
            station.WaitFor("\x01", 1s);  // waits for more output, at most a second
        EXPECT_FALSE(Traced(station.Output(), "RemoteLevel", 0).empty())
            << "the station shows the server's bad quality\n"
            << station.Output();
        EXPECT_TRUE(Traced(station.Output(), "RemoteLevel", 192).empty())
            << "a value the server has as bad is not good on the station\n"
            << station.Output();

        mpi.emplace(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", mpiPort, "--simulate"});
        ASSERT_TRUE(mpi->WaitFor("MpiService", 30s)) << mpi->Output();

        // Good values that the server's level had: the level rises by one
        // a second, so three successive values show it following.
        std::vector<int> seen;
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < end) {
            seen = Traced(station.Output(), "RemoteLevel", 192);
            if (seen.size() >= 3 && seen.back() > seen.front()) break;
            station.WaitFor("\x01", 1s);  // waits for more output, at most a second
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
}

// The station's screen lists the plant's alarms and latest acknowledges from
// the plant's server. Once the plant's tank level passed its limit, its
// alarm waits for an operator; the station's stand-in operator selects the
// alarm window's rows and acknowledges them, the plant records the
// acknowledge as the station's user, and the station's log window, read
// again every five seconds, shows it among the plant's acknowledges, row by
// row as the plant's log file holds them.
TEST(NetworkE2ETest, StationPagesThePlantsLogAndAcknowledgesItsAlarm) {
    const TwoStations stations("e2e_netalarm");
    const fs::path& bin = stations.bin;
    const std::string mpiPort = std::to_string(testutil::FreeTcpPort());

    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", mpiPort, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", mpiPort.c_str(), 1);
    {
        RuntimeProcess plant(bin, stations.Project("Plant"));
        ASSERT_TRUE(plant.WaitFor("Project running: Plant.hmiprj", 120s)) << plant.Explain();
        RuntimeProcess station(bin, {SHMI_RUNTIME_EXE, stations.Project("Station")}, stations.StationLock());
        ASSERT_TRUE(station.WaitFor("Project running: Station.hmiprj", 120s)) << station.Explain();

        // The level passes its limit some 20 s after the start; the alarm
        // waits until the station acknowledges it.
        EXPECT_TRUE(plant.WaitFor("ALARM ON : Tank level above its limit", 120s)) << plant.Output();
        EXPECT_TRUE(WaitForMatch(station, std::regex("PlantAlarmAcks = ([1-9][0-9]*) \\(quality 192\\)"), 60s))
            << station.Output();
        EXPECT_TRUE(plant.WaitFor("ALARM ACK : Tank level above its limit", 60s)) << plant.Output();
        EXPECT_TRUE(WaitForMatch(station, std::regex("PlantLevelAlarm = 128 \\(quality 192\\)"), 60s))
            << "the station sees the alarm acknowledged\n"
            << station.Output();

        // A load of the log window that shows the station's acknowledge.
        const std::string acknowledge = "\toperator\tALARM ACK\tTank level above its limit\t";
        EXPECT_TRUE(WaitForMatch(station, std::regex("PlantHistory row [0-9]+: [^\n]*" + acknowledge), 60s))
            << station.Output();
        const auto shown = LastLoadWith(station.Output(), "PlantHistory", acknowledge);
        const auto logged = LoggedAcknowledges(stations.server / "LOGS" / "Plant_HisLog.sdf");
        // The window's page is the log's newest acknowledges by the user
        // "operator" at the time of its load (the plant's own acknowledges
        // of its pump alarm, every two seconds, are not listed): a run of
        // those rows of the log, newest first, ten of them unless the log
        // had fewer then.
        std::vector<std::vector<std::string>> byOperator;
        std::copy_if(logged.begin(), logged.end(), std::back_inserter(byOperator),
                     [](const auto& r) { return r[1] == "operator"; });
        EXPECT_GT(logged.size(), byOperator.size()) << "the pump's own acknowledges are logged\n" << Joined(logged);
        ASSERT_FALSE(shown.empty()) << station.Output();
        const auto first = std::find(byOperator.begin(), byOperator.end(), shown.front());
        ASSERT_NE(first, byOperator.end()) << Joined(shown) << "\n" << Joined(logged);
        const long page = std::min<long>(10, byOperator.end() - first);
        EXPECT_EQ(std::vector<std::vector<std::string>>(first, first + page), shown) << Joined(shown) << "\n"
                                                                                     << Joined(logged);
        // The plant's own records of the acknowledge: one row by the
        // station's user, and the threshold's status file.
        const auto byStation = std::count_if(logged.begin(), logged.end(), [](const auto& r) {
            return r[1] == "operator" && r[3] == "Tank level above its limit";
        });
        EXPECT_EQ(byStation, 1) << Joined(logged);
        const std::string status = Read(stations.server / "ALARM" / "Plant_High__LevelHigh.alr");
        EXPECT_NE(status.find("TotNumAck=\"1\""), std::string::npos) << status;
        EXPECT_NE(status.find(">ACK</Status>"), std::string::npos) << status;

        station.Signal(SIGTERM);
        EXPECT_EQ(station.WaitExit(120s), 0) << station.Output();

        // The station started again reads its screen from the compiled file
        // the first start wrote: its windows' scripts page the log again.
        RuntimeProcess again(bin, {SHMI_RUNTIME_EXE, stations.Project("Station")}, stations.StationLock());
        ASSERT_TRUE(again.WaitFor("Project running: Station.hmiprj", 120s)) << again.Explain();
        EXPECT_TRUE(WaitForMatch(again, std::regex("PlantHistory row [0-9]+: [^\n]*" + acknowledge), 60s))
            << again.Output();
        again.Signal(SIGTERM);
        EXPECT_EQ(again.WaitExit(120s), 0) << again.Output();
        EXPECT_EQ(NewErrorLines(station.Output(), again.Output()), "") << again.Output();

        plant.Signal(SIGTERM);
        EXPECT_EQ(plant.WaitExit(120s), 0) << plant.Output();
        for (RuntimeProcess* p : {&station, &again, &plant}) {
            const std::string out = p->Output();
            EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
            EXPECT_EQ(out.find("Error executing Basic Script"), std::string::npos) << out;
            EXPECT_EQ(out.find("OpenConnection"), std::string::npos) << out;
            EXPECT_EQ(out.find("Unknown server answer"), std::string::npos) << out;
        }
    }
    unsetenv("SHMI_MPI_PORT");
}

size_t Entries(const fs::path& folder) {
    size_t n = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        ++n;
    return n;
}

// The kinds of hostile clients, each a test of its own so that they run
// side by side within the test's time bound.
enum class Hostile { LogOns, Streams, Crowds };

void PrintTo(Hostile kind, std::ostream* os) {
    switch (kind) {
    case Hostile::LogOns: *os << "LogOns"; return;
    case Hostile::Streams: *os << "Streams"; return;
    case Hostile::Crowds: *os << "Crowds"; return;
    }
}

class NetworkHostileE2ETest : public ::testing::TestWithParam<Hostile> {};

// The plant's server under hostile clients and sloppy ones, each from a
// loopback address of its own (another host to the plant), while the
// station follows the plant's tank level: afterwards the plant's threads
// and descriptors are back at their level, the station still gets its
// values, and both stop cleanly without a sanitizer report. LogOns: log-ons
// whose sender is gone, requests without log-on, a guessed password.
// Streams: a sender that never reads, bytes that are no frame. Crowds:
// hundreds of connections at once, idle ones of one host.
TEST_P(NetworkHostileE2ETest, PlantSurvivesHostileClientsWhileTheStationKeepsItsValues) {
    const Hostile kind = GetParam();
    const TwoStations stations("e2e_hostile");
    const fs::path& bin = stations.bin;
    // The plant's screen captures "Main" at every change of the level: a
    // capture that keeps coming shows that the screens' thread is not held
    // by the server's work.
    {
        const fs::path events = stations.server / "Plant.hmievt";
        std::string text = Read(events);
        const size_t end = text.find("</EventList>");
        ASSERT_NE(end, std::string::npos);
        text.insert(end,
                    "    <Event>\n      <Name Variable=\"TankLevel\" EnableVariable=\"\" Condition=\"0\" Value=\"0\" "
                    "Enable=\"1\" RunAtServer=\"0\">CaptureMain</Name>\n"
                    "      <Commands n0=\"&lt;CommandType synoptic=&quot;Main&quot; action=&quot;10&quot;&gt;"
                    "Synoptic&lt;/CommandType&gt;\"/>\n    </Event>\n");
        WriteFile(events, text);
    }
    // Whether a capture newer than the last one seen is written in time.
    std::optional<fs::file_time_type> lastCapture;
    auto screenMoves = [&] {
        const auto end = std::chrono::steady_clock::now() + 20s;
        do {
            std::error_code error;
            for (const auto& entry : fs::recursive_directory_iterator(stations.server, error)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("Main", 0) != 0 || entry.path().extension() != ".bmp") continue;
                const fs::file_time_type written = fs::last_write_time(entry.path(), error);
                if (error || (lastCapture && written <= *lastCapture)) continue;
                lastCapture = written;
                return true;
            }
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    };
    const std::string mpiPort = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", mpiPort, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", mpiPort.c_str(), 1);
    {
        RuntimeProcess plant(bin, stations.Project("Plant"));
        ASSERT_TRUE(plant.WaitFor("Project running: Plant.hmiprj", 120s)) << plant.Explain();
        RuntimeProcess station(bin, {SHMI_RUNTIME_EXE, stations.Project("Station")}, stations.StationLock());
        ASSERT_TRUE(station.WaitFor("Project running: Station.hmiprj", 120s)) << station.Explain();
        auto goodValues = [&] { return Traced(station.Output(), "RemoteLevel", 192).size(); };
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (goodValues() < 2 && std::chrono::steady_clock::now() < end) station.WaitFor("\x01", 1s);
        ASSERT_GE(goodValues(), 2u) << station.Output();
        // The level script's first run (at the level's first high) starts the
        // script parser pool, a worker per processor started on first use and
        // kept: the threads at rest are counted once it runs, whenever the
        // level gets there.
        ASSERT_TRUE(plant.WaitFor("Level script: tank at", 120s)) << plant.Output();
        ASSERT_TRUE(screenMoves()) << "the plant captures its screen";
        const fs::path proc = "/proc/" + std::to_string(plant.Pid());
        const size_t threads = Entries(proc / "task"), descriptors = Entries(proc / "fd");
        const uint16_t port = stations.port;
        using nettest::RawPeer;

        if (kind == Hostile::LogOns) {
            SCOPED_TRACE("one-shot log-ons whose sender is gone before the answer");
            for (int i = 0; i < 300; ++i) {
                RawPeer p(port, "127.0.0.2");
                if (p.Negotiate()) p.Send(p.RequestFrame(1001, 0, "operator\top"));
            }
        }
        if (kind == Hostile::LogOns) {
            SCOPED_TRACE("every request kind without log-on");
            RawPeer p(port, "127.0.0.3");
            ASSERT_TRUE(p.Negotiate());
            for (uint32_t code :
                 {1002u, 1003u, 1004u, 1005u, 1006u, 1007u, 1009u, 1011u, 1012u, 1013u, 1014u, 1015u, 1016u,
                  1017u, 1018u, 1019u, 1022u, 1023u, 1029u, 1034u, 1035u, 1038u, 1039u, 1041u, 6001u, 6006u})
                EXPECT_EQ(p.Request(code, 12345, "Tank\tx").result, 2u) << code;
        }
        if (kind == Hostile::LogOns) {
            SCOPED_TRACE("guessing the engineer's password");
            RawPeer p(port, "127.0.0.4"), other(port, "127.0.0.5");
            ASSERT_TRUE(p.Negotiate());
            ASSERT_TRUE(other.Negotiate());
            for (int i = 0; i < 4; ++i) EXPECT_EQ(p.Request(1001, 0, "engineer\tguess").result, 2u);
            EXPECT_EQ(p.Request(1001, 0, "engineer\teng").result, 101u) << "the name is locked from that host";
            const uint32_t session = other.LogOn("Chief Engineer\\engineer", "eng");
            ASSERT_NE(session, 0u) << "another host logs on";
            EXPECT_TRUE(plant.WaitFor("successfully authenticated the user 'engineer'", 10s)) << plant.Output();
            EXPECT_EQ(other.Request(1038, session, "..\\..\\evil_root").result, 3u) << "no script outside the project";
            EXPECT_EQ(other.Request(1007, session, "").result, 1u);
        }
        if (kind == Hostile::Streams) {
            SCOPED_TRACE("a client that sends and never reads");
            RawPeer p(port, "127.0.0.6");
            ASSERT_TRUE(p.Negotiate());
            const uint32_t session = p.LogOn("operator", "op");
            ASSERT_NE(session, 0u);
            const nettest::Bytes request = p.RequestFrame(6002, session, std::string(200, 'x'));
            int sent = 0;
            while (sent < 50000 && p.Send(request)) ++sent;
            EXPECT_LT(sent, 50000) << "the plant closed the connection";
            EXPECT_TRUE(screenMoves()) << "the screen goes on beside the sender";
        }
        if (kind == Hostile::Streams) {
            SCOPED_TRACE("bytes that are no frame, and reads of what the plant does not have");
            const std::string http = "GET / HTTP/1.1\r\nHost: plant\r\n\r\n";
            for (const nettest::Bytes& bytes :
                 {nettest::Bytes(http.begin(), http.end()), nettest::Bytes{'E', 'I', 'D', 'P', 0xFF, 0xFF, 0xFF, 0xFF},
                  nettest::Bytes{'E', 'I', 'D', 'P', 0, 0, 0, 0x80}}) {
                RawPeer p(port, "127.0.0.8");
                ASSERT_TRUE(p.Negotiate());
                ASSERT_TRUE(p.Send(bytes));
                EXPECT_TRUE(p.ClosedWithin(10000));
            }
            RawPeer p(port, "127.0.0.8");
            ASSERT_TRUE(p.Negotiate());
            const uint32_t session = p.LogOn("operator", "op");
            ASSERT_NE(session, 0u);
            EXPECT_EQ(p.Request(1002, session, "NoSuchVariable").result, 3u);
            EXPECT_EQ(p.Request(1003, session, "NoSuchVariable").result, 3u);
            EXPECT_EQ(p.Request(1009, session, "NoSuchVariable\t1").result, 3u);
            EXPECT_EQ(p.Request(4242, session, "TankLevel").result, 0u) << "an unknown request";
            EXPECT_EQ(p.Request(1002, session, "TankLevel").result, 1u) << "the connection goes on";
        }
        if (kind == Hostile::Crowds) {
            SCOPED_TRACE("hundreds of connections from many hosts at once");
            std::vector<std::unique_ptr<RawPeer>> crowd;
            for (int i = 0; i < 300; ++i) {
                const std::string from = "127.0.1." + std::to_string(1 + i % 150);
                crowd.push_back(std::make_unique<RawPeer>(port, from.c_str()));
            }
            // A client of another host logs on and reads while they are held.
            RawPeer p(port, "127.0.0.9");
            ASSERT_TRUE(p.Negotiate());
            const uint32_t session = p.LogOn("operator", "op");
            ASSERT_NE(session, 0u);
            EXPECT_EQ(p.Request(1002, session, "TankLevel").result, 1u);
            EXPECT_TRUE(screenMoves()) << "the screen goes on beside the crowd";
        }
        if (kind == Hostile::Crowds) {
            SCOPED_TRACE("idle connections of one host");
            std::vector<std::unique_ptr<RawPeer>> idle;
            for (int i = 0; i < 60; ++i) idle.push_back(std::make_unique<RawPeer>(port, "127.0.0.7"));
        }

        // Back at rest: the transport pool keeps its minimum of threads (twice
        // the processors and one), the rest idle out after 5 s.
        const size_t pool = 2 * std::thread::hardware_concurrency() + 1;
        const auto rest = std::chrono::steady_clock::now() + 60s;
        while ((Entries(proc / "task") > threads + pool || Entries(proc / "fd") > descriptors + 4) &&
               std::chrono::steady_clock::now() < rest)
            plant.WaitFor("\x01", 1s);
        EXPECT_LE(Entries(proc / "task"), threads + pool) << threads << " threads at rest before";
        EXPECT_LE(Entries(proc / "fd"), descriptors + 4) << descriptors << " descriptors at rest before";
        // The station still follows the level.
        const size_t before = goodValues();
        const auto more = std::chrono::steady_clock::now() + 60s;
        while (goodValues() < before + 3 && std::chrono::steady_clock::now() < more) station.WaitFor("\x01", 1s);
        EXPECT_GE(goodValues(), before + 3) << station.Output();

        station.Signal(SIGTERM);
        EXPECT_EQ(station.WaitExit(120s), 0) << station.Output();
        plant.Signal(SIGTERM);
        EXPECT_EQ(plant.WaitExit(120s), 0) << plant.Output();
        for (RuntimeProcess* p : {&station, &plant}) {
            const std::string out = p->Output();
            EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
            EXPECT_EQ(out.find("runtime error:"), std::string::npos) << out;
        }
    }
    unsetenv("SHMI_MPI_PORT");
}

INSTANTIATE_TEST_SUITE_P(Clients, NetworkHostileE2ETest,
                         ::testing::Values(Hostile::LogOns, Hostile::Streams, Hostile::Crowds));

// The rows of the plant's recipe table as sqlite3 reads them: code, speed,
// temperature, label and user, ordered by code.
std::vector<std::vector<std::string>> RecipeRows(const fs::path& file) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT Code, Speed, printf('%.15g', Temperature), Label, UserCol FROM Batch ORDER BY Code",
                           -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < 5; ++c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                row.push_back(t ? reinterpret_cast<const char*>(t) : "");
            }
            rows.push_back(row);
        }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// A recipe request (1041) of the kind given, asked again while the server's
// job is pending (answer 5).
nettest::Answer RecipeRequest(nettest::RawPeer& p, uint32_t session, uint32_t kind, const std::string& text) {
    nettest::Answer a;
    const auto end = std::chrono::steady_clock::now() + 20s;
    do a = p.Request(1041, session, text, 5000, kind);
    while (a.arrived && a.result == 5 && std::chrono::steady_clock::now() < end);
    return a;
}

// The plant's recipe "Batch" on the station: the station's recipe window
// shows the first stored recipe with every digit the plant's file holds,
// and saves it back through the plant's server as the station's user. A
// client of the plant reads, writes and deletes a recipe through request
// 1041; texts that reach for another table, another column, a second
// statement or a file of another folder are refused and change nothing.
TEST(NetworkE2ETest, StationShowsAndSavesThePlantsRecipe) {
    const TwoStations stations("e2e_netrecipe");
    const fs::path& bin = stations.bin;
    // The station opens its recipe screen and serves a port of its own, by
    // which the test gives the window its command.
    const uint16_t stationPort = stations.stationPort;
    {
        std::string project = Read(stations.client / "Station.hmiprj");
        const std::string start = "StartupSynoptic=\"PlantAlarms\"";
        ASSERT_NE(project.find(start), std::string::npos);
        project.replace(project.find(start), start.size(), "StartupSynoptic=\"PlantRecipes\"");
        WriteFile(stations.client / "Station.hmiprj", project);
        std::string server = Read(stations.client / "Station.hminetsvr");
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"\">0</EnableNetwork>", "\">1</EnableNetwork>"}}) {
            ASSERT_NE(server.find(from), std::string::npos) << from;
            server.replace(server.find(from), from.size(), to);
        }
        WriteFile(stations.client / "Station.hminetsvr", server);
    }
    const fs::path recipes = stations.server / "DLOGGERS" / "Plant_Batch.sdf";
    const auto stored = RecipeRows(recipes);
    ASSERT_EQ(stored.size(), 3u);
    ASSERT_EQ(stored[0][0], "Heavy");

    RuntimeProcess plant(bin, stations.Project("Plant"));
    ASSERT_TRUE(plant.WaitFor("Project running: Plant.hmiprj", 120s)) << plant.Explain();
    RuntimeProcess station(bin, {SHMI_RUNTIME_EXE, stations.Project("Station")}, stations.StationLock());
    ASSERT_TRUE(station.WaitFor("Project running: Station.hmiprj", 120s)) << station.Explain();

    // The first name's values, one row per value column: variable,
    // description, value, units, minimum, maximum.
    ASSERT_TRUE(WaitForMatch(station, std::regex("PlantRecipes row 3: [^\n]*heavy load"), 90s)) << station.Output();
    const auto shown = LastLoadWith(station.Output(), "PlantRecipes", "heavy load");
    ASSERT_EQ(shown.size(), 3u) << station.Output();
    const std::vector<std::string> expected[] = {{"Speed", "Batch feed speed", stored[0][1], "rpm"},
                                                 {"Temperature", "Batch temperature", stored[0][2], "degC"},
                                                 {"Label", "Batch label", stored[0][3]}};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_GE(shown[i].size(), expected[i].size()) << Joined(shown);
        EXPECT_EQ(std::vector<std::string>(shown[i].begin(), shown[i].begin() + long(expected[i].size())), expected[i])
            << Joined(shown);
    }

    using nettest::RawPeer;
    RawPeer client(stations.port);
    ASSERT_TRUE(client.Negotiate());
    const uint32_t session = client.LogOn("operator", "op");
    ASSERT_NE(session, 0u);
    const std::string f = "\x01", r = "\x02";
    const std::string refusedByDatabase = "The Database Server has generated the following error : ";
    const std::string unknown = "Data Logger/Recipe doesn't exist on server";
    // The answer expected begins so; empty: not looked at.
    struct Refused {
        const char* what;
        uint32_t kind;
        std::string text, answer;
    } refused[] = {
        // A read names no table: the recipe's own is read whatever was sent.
        {"another table to read", 2, "Batch|Users|Heavy|Code|", "2" + r + stored[0][1] + f},
        {"another table to write", 3, "Batch|Users|Evil|Code|Speed" + f + "1" + r, refusedByDatabase},
        {"a condition for the index column", 2, "Batch||Heavy|Code = 'x' OR 1=1 --|", refusedByDatabase},
        {"a second statement after the index column", 1, "Batch||x|Code FROM Batch; DROP TABLE Batch; --|",
         refusedByDatabase},
        {"a column that is not the recipe's", 3, "Batch||Evil|Code|Password" + f + "'x'" + r, refusedByDatabase},
        {"a statement in a value", 3, "Batch||Evil|Code|Speed" + f + "1); DROP TABLE Batch; --" + r, refusedByDatabase},
        // Harmless, whatever the answer: the file below shows nothing changed.
        {"a delete by another column", 4, "Batch||Heavy|Label|", ""},
        {"a delete of a name that is a condition", 4, "Batch||Heavy' OR '1'='1|Code|", ""},
        {"a data logger's table", 2, "TankLog||x|LocalCol|", unknown},
        {"a path to another project folder", 2, "..\\LOGS\\Plant_HisLog||x|Code|", unknown},
        {"a path as the table", 4, "Batch|..\\..\\DLOGGERS\\Plant_TankLog|Heavy|Code|", refusedByDatabase},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.what);
        const nettest::Answer a = RecipeRequest(client, session, c.kind, c.text);
        ASSERT_TRUE(a.arrived);
        if (!c.answer.empty()) {
            EXPECT_EQ(a.text.rfind(c.answer, 0), 0u) << a.result << ": " << a.text;
        }
    }
    EXPECT_EQ(RecipeRows(recipes), stored) << "the refused requests changed nothing";
    {
        RawPeer stranger(stations.port, "127.0.0.2");
        ASSERT_TRUE(stranger.Negotiate());
        EXPECT_EQ(RecipeRequest(stranger, 0, 3, "Batch||Evil|Code|Speed" + f + "1" + r).result, 2u)
            << "no write without a log-on";
    }

    // A new recipe through the server, every digit kept, then deleted.
    EXPECT_EQ(RecipeRequest(client, session, 3,
                            "Batch||Net|Code|Speed" + f + "3999999999" + r + "Temperature" + f + "12.000000000001" + r +
                                "Label" + f + "'from the net'" + r)
                  .text,
              "Net");
    // The server's rows carry the client's user, who wrote them.
    auto rows = RecipeRows(recipes);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2], (std::vector<std::string>{"Net", "3999999999", "12.000000000001", "from the net", "operator"}));
    EXPECT_EQ(RecipeRequest(client, session, 1, "Batch||Net|Code|").text,
              "1" + r + "Heavy" + f + r + "Light" + f + r + "Net" + f + r + "Standard" + f + r);
    EXPECT_EQ(RecipeRequest(client, session, 4, "Batch||Net|Code|").text, "Net");
    EXPECT_EQ(RecipeRows(recipes), stored);
    // The plant's console says who saved and deleted it, and from where.
    EXPECT_TRUE(plant.WaitFor("User 'operator' of the station '127.0.0.1' has saved the recipe 'Net' : table name "
                              "'Batch'",
                              30s))
        << plant.Output();
    EXPECT_TRUE(plant.WaitFor("User 'operator' of the station '127.0.0.1' has deleted the recipe 'Net'", 30s))
        << plant.Output();

    // The station's Save command: its shown values go back to the plant,
    // written in the name of the station's user (no longer the engineer's).
    RawPeer operatorPanel(stationPort);
    ASSERT_TRUE(operatorPanel.Negotiate());
    const uint32_t stationSession = operatorPanel.LogOn("operator", "op");
    ASSERT_NE(stationSession, 0u);
    EXPECT_EQ(operatorPanel
                  .Request(1009, stationSession, "PlantRecipeCommands\t<T><V xsi:type=\"xsd:int\" Q=\"192\">8</V></T>")
                  .result,
              1u);
    std::vector<std::string> saved = stored[0];
    saved[4] = "operator";
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (RecipeRows(recipes).front() != saved && std::chrono::steady_clock::now() < end) station.WaitFor("\x01", 1s);
    rows = RecipeRows(recipes);
    EXPECT_EQ(rows.front(), saved) << station.Output();
    EXPECT_TRUE(plant.WaitFor("User 'operator' of the station '127.0.0.1' has saved the recipe 'Heavy'", 30s))
        << plant.Output();
    EXPECT_EQ(std::vector<std::vector<std::string>>(rows.begin() + 1, rows.end()),
              std::vector<std::vector<std::string>>(stored.begin() + 1, stored.end()));

    station.Signal(SIGTERM);
    EXPECT_EQ(station.WaitExit(120s), 0) << station.Output();
    plant.Signal(SIGTERM);
    EXPECT_EQ(plant.WaitExit(120s), 0) << plant.Output();
    for (RuntimeProcess* p : {&station, &plant}) {
        const std::string out = p->Output();
        EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
        EXPECT_EQ(out.find("runtime error:"), std::string::npos) << out;
    }
}

// A write of a variable of the plant through its server (1009), as a panel
// of the plant would give it: a number or a text.
uint32_t WritePlantVariable(nettest::RawPeer& p, uint32_t session, const std::string& name, const std::string& value,
                            bool text = false) {
    return p
        .Request(1009, session,
                 name + "\t<T><V xsi:type=\"" + (text ? "xsd:string" : "xsd:int") + "\" Q=\"192\">" + value +
                     "</V></T>")
        .result;
}

// The plant's "Recipes" screen on its own, its window driven by its command
// variables (written through the plant's server): Activate puts the first
// recipe's values into the variables, Export writes them to a file
// (UTF-16LE with its mark, ";" after each field), Delete removes the row,
// Import reads the file into the list and Save writes it as the recipe now
// current; sqlite3 reads each change back from the recipe's file.
TEST(NetworkE2ETest, PlantRecipesScreenRunsItsCommandsOnTheRecipeFile) {
    const TwoStations stations("e2e_recipes");
    {
        std::string project = Read(stations.server / "Plant.hmiprj");
        const std::string start = "StartupSynoptic=\"Main\"";
        ASSERT_NE(project.find(start), std::string::npos);
        project.replace(project.find(start), start.size(), "StartupSynoptic=\"Recipes\"");
        WriteFile(stations.server / "Plant.hmiprj", project);
    }
    const fs::path recipes = stations.server / "DLOGGERS" / "Plant_Batch.sdf";
    const auto stored = RecipeRows(recipes);
    ASSERT_EQ(stored.size(), 3u);
    ASSERT_EQ(stored[0][0], "Heavy");
    ASSERT_EQ(stored[1][0], "Light");

    RuntimeProcess plant(stations.bin, stations.Project("Plant"));
    ASSERT_TRUE(plant.WaitFor("Project running: Plant.hmiprj", 120s)) << plant.Explain();
    ASSERT_TRUE(WaitForMatch(plant, std::regex("BatchRecipes row 3: [^\n]*heavy load"), 60s)) << plant.Output();

    nettest::RawPeer panel(stations.port);
    ASSERT_TRUE(panel.Negotiate());
    const uint32_t session = panel.LogOn("operator", "op");
    ASSERT_NE(session, 0u);
    auto value = [&](const std::string& name) {
        const std::string text = panel.Request(1002, session, name).text;
        const size_t open = text.find('>', text.find("<V"));
        const size_t close = text.find("</V>");
        return open == std::string::npos || close == std::string::npos ? text : text.substr(open + 1, close - open - 1);
    };
    auto waitFor = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!done() && std::chrono::steady_clock::now() < end) plant.WaitFor("\x01", 1s);
        return done();
    };
    // A command once the one before is done: the window sets the bits back
    // to 0 when it has run them, and bits written over bits still set are no
    // change and run nothing.
    auto command = [&](const std::string& bits) {
        return waitFor([&] { return value("RecipeCommands") == "0"; }) &&
               WritePlantVariable(panel, session, "RecipeCommands", bits) == 1u;
    };

    // Activate: every digit of the stored values reaches the variables.
    ASSERT_TRUE(command("1"));
    EXPECT_TRUE(waitFor([&] { return value("BatchSpeed") == stored[0][1]; })) << value("BatchSpeed");
    EXPECT_EQ(value("BatchLabel"), stored[0][3]);
    EXPECT_EQ(std::stod(value("BatchTemperature")), std::stod(stored[0][2]));

    // Export: the file below the project, truncated on each export.
    ASSERT_EQ(WritePlantVariable(panel, session, "RecipeFile", "heavy.csv", true), 1u);
    ASSERT_TRUE(command("256"));
    fs::path exported;
    EXPECT_TRUE(waitFor([&] {
        for (const auto& entry : fs::recursive_directory_iterator(stations.server))
            if (entry.path().filename() == "heavy.csv" && fs::file_size(entry.path()) > 2) exported = entry.path();
        return !exported.empty();
    }));
    ASSERT_FALSE(exported.empty());
    const std::string bytes = Read(exported);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::string text;  // the ASCII of the UTF-16LE text
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += bytes[i + 1] ? '?' : bytes[i];
    EXPECT_NE(text.find("Speed;Batch feed speed;" + stored[0][1] + ";rpm;"), std::string::npos) << text;
    EXPECT_NE(text.find("Label;Batch label;" + stored[0][3] + ";"), std::string::npos) << text;

    // Delete: the row goes; the window moves to the first name left.
    ASSERT_TRUE(command("16"));
    EXPECT_TRUE(waitFor([&] { return RecipeRows(recipes).size() == 2; }));
    auto rows = RecipeRows(recipes);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], stored[1]);
    EXPECT_EQ(rows[1], stored[2]);
    EXPECT_TRUE(WaitForMatch(plant, std::regex("BatchRecipes row 3: [^\n]*" + stored[1][3]), 30s)) << plant.Output();

    // Files that are no recipe (empty, another recipe's) are refused with a
    // line in the log; the list keeps the recipe it shows.
    const size_t shown = Count(plant.Output(), "BatchRecipes row 1: ");
    std::ofstream(exported.parent_path() / "empty.csv", std::ios::binary).close();
    std::ofstream(exported.parent_path() / "other.csv", std::ios::binary)
        << std::string("\xFF\xFEV\0;\0\r\0\n\0P\0;\0;\0\x33\0;\0;\0", 22);
    for (const std::string name : {"empty.csv", "other.csv"}) {
        ASSERT_EQ(WritePlantVariable(panel, session, "RecipeFile", name, true), 1u);
        ASSERT_TRUE(command("128"));
        EXPECT_TRUE(plant.WaitFor("Recipe Manager: the file '" + name + "' is not taken", 30s)) << plant.Output();
    }
    EXPECT_EQ(Count(plant.Output(), "BatchRecipes row 1: "), shown) << plant.Output();
    ASSERT_EQ(WritePlantVariable(panel, session, "RecipeFile", "heavy.csv", true), 1u);

    // Import and Save: the file's values become the recipe now shown.
    ASSERT_TRUE(command("128"));
    const std::regex imported("BatchRecipes row 1: Speed\tBatch feed speed\t" + stored[0][1]);
    EXPECT_TRUE(waitFor([&] {
        const std::string out = plant.Output();
        const size_t at = out.rfind("BatchRecipes row 1: ");
        return at != std::string::npos && std::regex_search(out.substr(at, out.find('\n', at) - at), imported);
    })) << plant.Output();
    ASSERT_TRUE(command("8"));
    std::vector<std::string> light = {stored[1][0], stored[0][1], stored[0][2], stored[0][3]};
    auto lightRow = [&] {
        const auto now = RecipeRows(recipes);
        return now.empty() ? std::vector<std::string>{} : std::vector<std::string>(now[0].begin(), now[0].begin() + 4);
    };
    EXPECT_TRUE(waitFor([&] { return lightRow() == light; }));
    EXPECT_EQ(lightRow(), light);
    EXPECT_EQ(RecipeRows(recipes).size(), 2u);
    // Nobody is logged on at the plant: the saved row names no user (it
    // named the engineer before), and the save is logged.
    ASSERT_EQ(stored[1][4], "engineer");
    EXPECT_EQ(RecipeRows(recipes)[0][4], "");
    EXPECT_TRUE(plant.WaitFor("has saved the recipe 'Light'", 30s)) << plant.Output();

    plant.Signal(SIGTERM);
    EXPECT_EQ(plant.WaitExit(120s), 0) << plant.Output();
    const std::string out = plant.Output();
    EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error:"), std::string::npos) << out;
}

// The plant stops answering (SIGSTOP: its connections stay open, nothing
// comes back); the station's stop still ends in time with nothing left
// behind, by each of its roads.
TEST(NetworkE2ETest, StationStopsInTimeWhileItsPlantDoesNotAnswer) {
    struct Road {
        const char* name;
        bool group;
    };
    for (const Road road : {Road{"SIGTERM", false}, Road{"Ctrl+C to the group", true}}) {
        SCOPED_TRACE(road.name);
        const TwoStations stations("e2e_netfrozen");
        const fs::path& bin = stations.bin;
        RuntimeProcess plant(bin, stations.Project("Plant"));
        ASSERT_TRUE(plant.WaitFor("Project running: Plant.hmiprj", 120s)) << plant.Explain();
        RuntimeProcess station(bin, {SHMI_RUNTIME_EXE, stations.Project("Station")}, stations.StationLock());
        ASSERT_TRUE(station.WaitFor("Project running: Station.hmiprj", 120s)) << station.Explain();
        ASSERT_TRUE(station.WaitFor("RemoteLevel = ", 60s)) << station.Output();
        kill(plant.Pid(), SIGSTOP);
        // A few client cycles against the silent plant before the stop.
        station.WaitFor("\x01", 5s);
        if (road.group)
            kill(-station.Pid(), SIGINT);
        else
            station.Signal(SIGTERM);
        const int code = station.WaitExit(120s);
        kill(plant.Pid(), SIGCONT);
        EXPECT_EQ(code, 0) << station.Explain();
        const std::string out = station.Output();
        EXPECT_EQ(out.find("did not stop in time"), std::string::npos) << out;
        EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << out;
        EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
        plant.Signal(SIGTERM);
        EXPECT_EQ(plant.WaitExit(120s), 0) << plant.Output();
    }
}

}  // namespace
