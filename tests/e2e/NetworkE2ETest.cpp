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

#include "tests/e2e/RuntimeProcess.h"
#include "tests/runtime/network/RawPeer.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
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

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The two samples copied below the program folder (the data root) with the
// network port replaced; removed at the end, after the programs.
struct TwoStations {
    TwoStations(const std::string& name, int netBase)
        : bin(fs::path(SHMI_RUNTIME_EXE).parent_path()), folder(name + "_" + std::to_string(getpid())),
          server(bin / folder / "Plant"), client(bin / folder / "Station"),
          port(uint16_t(netBase + getpid() % 10000)) {
        fs::remove_all(bin / folder);
        const std::string netPort = std::to_string(port);
        CopyWithPort(fs::path(SHMI_SAMPLES) / "Plant", server, netPort);
        CopyWithPort(fs::path(SHMI_SAMPLES) / "Station", client, netPort);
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
    std::string Project(const std::string& name) const {
        return "\\" + folder + "\\" + name + "\\" + name + ".hmiprj";
    }
    // The station runs as if on a panel of its own: an instance lock of its
    // own, named after this build's, so that other checkouts' stations run.
    std::vector<std::string> StationLock() const {
        const char* lock = std::getenv("SHMI_INSTANCE_MUTEX");
        return {"SHMI_INSTANCE_MUTEX=" + std::string(lock ? lock : "Shmi") + "_station"};
    }
    const fs::path bin;
    const std::string folder;
    const fs::path server, client;
    const uint16_t port; // the plant's network services
};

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
        process.WaitFor("\x01", 1s); // waits for more output, at most a second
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
            while (!cell.empty() && cell.front() == ' ') cell.erase(0, 1); // the tree's indent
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
            char shown[40];
            std::snprintf(shown, sizeof shown, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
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
    const TwoStations stations("e2e_network", 50000);
    const fs::path& bin = stations.bin;
    const std::string mpiPort = std::to_string(40000 + getpid() % 10000);

    // The plant starts without its PLC: until the PLC answers, the server's
    // level is the start-up value with the driver's failure mark, and the
    // station must show that value as bad, never as good.
    std::optional<RuntimeProcess> mpi;
    setenv("SHMI_MPI_PORT", mpiPort.c_str(), 1);
    {
        RuntimeProcess plant(bin, stations.Project("Plant"));
        ASSERT_TRUE(plant.WaitFor("Project running: Plant.hmiprj", 120s)) << plant.Output();
        ASSERT_TRUE(plant.WaitFor("Communication error", 60s)) << plant.Output();
        RuntimeProcess station(bin, {SHMI_RUNTIME_EXE, stations.Project("Station")}, stations.StationLock());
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
}

// The station's screen lists the plant's alarms and latest acknowledges from
// the plant's server. Once the plant's tank level passed its limit, its
// alarm waits for an operator; the station's stand-in operator selects the
// alarm window's rows and acknowledges them, the plant records the
// acknowledge as the station's user, and the station's log window, read
// again every five seconds, shows it among the plant's acknowledges, row by
// row as the plant's log file holds them.
TEST(NetworkE2ETest, StationPagesThePlantsLogAndAcknowledgesItsAlarm) {
    const TwoStations stations("e2e_netalarm", 52000);
    const fs::path& bin = stations.bin;
    const std::string mpiPort = std::to_string(30000 + getpid() % 10000);

    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", mpiPort, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", mpiPort.c_str(), 1);
    {
        RuntimeProcess plant(bin, stations.Project("Plant"));
        ASSERT_TRUE(plant.WaitFor("Project running: Plant.hmiprj", 120s)) << plant.Output();
        RuntimeProcess station(bin, {SHMI_RUNTIME_EXE, stations.Project("Station")}, stations.StationLock());
        ASSERT_TRUE(station.WaitFor("Project running: Station.hmiprj", 120s)) << station.Output();

        // The level passes its limit some 20 s after the start; the alarm
        // waits until the station acknowledges it.
        EXPECT_TRUE(plant.WaitFor("ALARM ON : Tank level above its limit", 120s)) << plant.Output();
        EXPECT_TRUE(WaitForMatch(station, std::regex("PlantAlarmAcks = ([1-9][0-9]*) \\(quality 192\\)"), 60s))
            << station.Output();
        EXPECT_TRUE(plant.WaitFor("ALARM ACK : Tank level above its limit", 60s)) << plant.Output();
        EXPECT_TRUE(WaitForMatch(station, std::regex("PlantLevelAlarm = 128 \\(quality 192\\)"), 60s))
            << "the station sees the alarm acknowledged\n" << station.Output();

        // A load of the log window that shows the station's acknowledge.
        const std::string acknowledge = "\toperator\tALARM ACK\tTank level above its limit\t";
        EXPECT_TRUE(WaitForMatch(station, std::regex("PlantHistory row [0-9]+: [^\n]*" + acknowledge), 60s))
            << station.Output();
        const auto shown = LastLoadWith(station.Output(), "PlantHistory", acknowledge);
        const auto logged = LoggedAcknowledges(stations.server / "LOGS" / "Plant_HisLog.sdf");
        // The window's page is the log's newest acknowledges at the time
        // of its load: a run of the log's own rows, newest first, ten of
        // them unless the log had fewer then.
        ASSERT_FALSE(shown.empty()) << station.Output();
        const auto first = std::find(logged.begin(), logged.end(), shown.front());
        ASSERT_NE(first, logged.end()) << Joined(shown) << "\n" << Joined(logged);
        const long page = std::min<long>(10, logged.end() - first);
        EXPECT_EQ(std::vector<std::vector<std::string>>(first, first + page), shown)
            << Joined(shown) << "\n" << Joined(logged);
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
        plant.Signal(SIGTERM);
        EXPECT_EQ(plant.WaitExit(120s), 0) << plant.Output();
        for (RuntimeProcess* p : {&station, &plant}) {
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

// The plant's server under a hostile client and a sloppy one, each from a
// loopback address of its own (another host to the plant), while the
// station follows the plant's tank level: afterwards the plant's threads
// and descriptors are back at their level, the station still gets its
// values, and both stop cleanly without a sanitizer report.
TEST(NetworkE2ETest, PlantSurvivesHostileClientsWhileTheStationKeepsItsValues) {
    const TwoStations stations("e2e_hostile", 54000);
    const fs::path& bin = stations.bin;
    const std::string mpiPort = std::to_string(20000 + getpid() % 10000);
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", mpiPort, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", mpiPort.c_str(), 1);
    {
        RuntimeProcess plant(bin, stations.Project("Plant"));
        ASSERT_TRUE(plant.WaitFor("Project running: Plant.hmiprj", 120s)) << plant.Output();
        RuntimeProcess station(bin, {SHMI_RUNTIME_EXE, stations.Project("Station")}, stations.StationLock());
        ASSERT_TRUE(station.WaitFor("Project running: Station.hmiprj", 120s)) << station.Output();
        auto goodValues = [&] { return Traced(station.Output(), "RemoteLevel", 192).size(); };
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (goodValues() < 2 && std::chrono::steady_clock::now() < end) station.WaitFor("\x01", 1s);
        ASSERT_GE(goodValues(), 2u) << station.Output();
        const fs::path proc = "/proc/" + std::to_string(plant.Pid());
        const size_t threads = Entries(proc / "task"), descriptors = Entries(proc / "fd");
        const uint16_t port = stations.port;
        using nettest::RawPeer;

        {
            SCOPED_TRACE("one-shot log-ons whose sender is gone before the answer");
            for (int i = 0; i < 300; ++i) {
                RawPeer p(port, "127.0.0.2");
                if (p.Negotiate()) p.Send(p.RequestFrame(1001, 0, "operator\top"));
            }
        }
        {
            SCOPED_TRACE("every request kind without log-on");
            RawPeer p(port, "127.0.0.3");
            ASSERT_TRUE(p.Negotiate());
            for (uint32_t code : {1002u, 1003u, 1004u, 1005u, 1006u, 1007u, 1009u, 1011u, 1012u, 1013u, 1014u, 1015u,
                                  1016u, 1017u, 1018u, 1019u, 1022u, 1023u, 1029u, 1034u, 1035u, 1038u, 1039u, 1041u,
                                  6001u, 6006u})
                EXPECT_EQ(p.Request(code, 12345, "Tank\tx").result, 2u) << code;
        }
        {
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
        {
            SCOPED_TRACE("a client that sends and never reads");
            RawPeer p(port, "127.0.0.6");
            ASSERT_TRUE(p.Negotiate());
            const uint32_t session = p.LogOn("operator", "op");
            ASSERT_NE(session, 0u);
            const nettest::Bytes request = p.RequestFrame(6002, session, std::string(200, 'x'));
            int sent = 0;
            while (sent < 50000 && p.Send(request)) ++sent;
            EXPECT_LT(sent, 50000) << "the plant closed the connection";
        }
        {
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

} // namespace
