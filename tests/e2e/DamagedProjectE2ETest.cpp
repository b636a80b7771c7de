// Fault trials made permanent: the runtime is started on copies of the
// sample project with one file damaged in one way each, and must neither die
// of a signal nor hang: it names the file it could not read, stops within a
// bound when asked, and writes nothing outside the project's folders. The
// same for a PLC stand-in that answers with damaged frames.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

namespace {

using namespace e2e;

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << bytes;
}

// Every path below the root that is not below the project folder.
std::set<std::string> PathsOutside(const fs::path& root, const fs::path& project) {
    std::set<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink()) it.disable_recursion_pending();  // the driver folder is not ours
        const fs::path p = it->path();
        if (p == project || p.string().rfind(project.string() + "/", 0) == 0) continue;
        paths.insert(fs::relative(p, root).string());
    }
    return paths;
}

std::string Nested(int levels) {
    std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n";
    for (int i = 0; i < levels; ++i) s += "<a>";
    for (int i = 0; i < levels; ++i) s += "</a>";
    return s;
}

std::string Utf16WithoutBom(const std::string& text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

void MakeFifo(const fs::path& f, const std::string&) {
    fs::create_directories(f.parent_path());
    fs::remove(f);
    ASSERT_EQ(mkfifo(f.c_str(), 0666), 0);
}

std::function<void(const fs::path&, const std::string&)> LinkTo(const char* target) {
    return [target](const fs::path& f, const std::string&) {
        fs::create_directories(f.parent_path());
        fs::remove(f);
        fs::create_symlink(target, f);
    };
}

// The file every link out points at, beside the data root: it must keep its
// content.
const char kOutsideContent[] = "not the runtime's";
fs::path OutsideFile() { return fs::temp_directory_path() / ("shmi_damaged_outside_" + std::to_string(getpid())); }

void LinkOut(const fs::path& f, const std::string&) {
    const fs::path outside = OutsideFile();
    std::ofstream(outside, std::ios::binary) << kOutsideContent;
    fs::create_directories(f.parent_path());
    fs::remove(f);
    fs::create_symlink(outside, f);
}

struct Damage {
    const char* name;
    const char* file;  // in the project folder
    // Makes the damaged file from the sound one (or, for a FIFO, in place).
    std::function<void(const fs::path&, const std::string&)> apply;
    // The runtime must name the file in its output (it cannot have read it).
    bool named;
};

const Damage kDamages[] = {
    {"project file truncated", "Plant.hmiprj",
     [](const fs::path& f, const std::string& s) { WriteBytes(f, s.substr(0, s.size() / 3)); }, true},
    {"project file empty", "Plant.hmiprj", [](const fs::path& f, const std::string&) { WriteBytes(f, ""); }, true},
    {"variable database with NUL bytes", "Plant.hmirealtimedb",
     [](const fs::path& f, const std::string& s) {
         std::string d = s;
         for (size_t i = 60; i < d.size(); i += 97) d[i] = '\0';
         WriteBytes(f, d);
     },
     true},
    {"variable database as UTF-16 without BOM", "Plant.hmirealtimedb",
     [](const fs::path& f, const std::string& s) { WriteBytes(f, Utf16WithoutBom(s)); }, true},
    {"alarms with a wrong encoding declaration", "Plant.hmialr",
     [](const fs::path& f, const std::string& s) {
         std::string d = s;
         const size_t at = d.find("ISO-8859-1");
         if (at != std::string::npos) d.replace(at, 10, "EBCDIC-XX");
         WriteBytes(f, d);
     },
     false},
    {"events with bytes flipped", "Plant.hmievt",
     [](const fs::path& f, const std::string& s) {
         std::string d = s;
         for (size_t i = 45; i < d.size(); i += 31) d[i] = char(~d[i]);
         WriteBytes(f, d);
     },
     false},
    {"schedulers nested deep", "Plant.hmisch",
     [](const fs::path& f, const std::string&) { WriteBytes(f, Nested(40000)); }, true},
    {"driver settings nested deep", "Kaldra.drvsettings",
     [](const fs::path& f, const std::string&) { WriteBytes(f, Nested(40000)); }, true},
    {"driver settings truncated", "Kaldra.drvsettings",
     [](const fs::path& f, const std::string& s) { WriteBytes(f, s.substr(0, s.size() / 2)); }, true},
    {"a huge attribute in the logic file", "Plant.hmiils",
     [](const fs::path& f, const std::string& s) {
         std::string d = s;
         const size_t at = d.find('>', d.find("?>") + 2);
         d.insert(at, " Huge=\"" + std::string(8 << 20, 'x') + "\"");
         WriteBytes(f, d);
     },
     false},
    {"section file is a FIFO", "Plant.hmiscl",
     [](const fs::path& f, const std::string&) {
         fs::remove(f);
         ASSERT_EQ(mkfifo(f.c_str(), 0666), 0);
     },
     true},
    {"driver settings are a FIFO", "Kaldra.drvsettings",
     [](const fs::path& f, const std::string&) {
         fs::remove(f);
         ASSERT_EQ(mkfifo(f.c_str(), 0666), 0);
     },
     true},
    // Files of the data root and files the runtime writes: a FIFO or device
    // in their place must not hold the start or the stop, a link must not be
    // written through (its target, outside the project, is checked after).
    {"registry is a FIFO", "../registry.xml", MakeFifo, true},
    {"registry is a link to an endless device", "../registry.xml", LinkTo("/dev/zero"), true},
    {"picture index is a FIFO", "../MMCMemory/BitmapCache/bitmapIndex", MakeFifo, true},
    {"logger database is a FIFO", "DLOGGERS/Plant_Batch.sdf", MakeFifo, false},
    {"compiled screen is a link out", "RESOURCES/Plant/Main.hmiscr_c", LinkOut, false},
    {"compiled driver list is a link out", "plant.hmiopcclient_c", LinkOut, false},
    {"stored paths damaged", "stored.paths",
     [](const fs::path& f, const std::string&) { WriteBytes(f, "\x01<Stored"); }, true},
    {"active language damaged", "plant.actstr", [](const fs::path& f, const std::string&) { WriteBytes(f, "<Active"); },
     true},
    {"retentive flags empty", "DATA/Plant.FLG", [](const fs::path& f, const std::string&) { WriteBytes(f, ""); }, true},
    {"a data logger's name of a megabyte", "Plant.hmidlrec",
     [](const fs::path& f, const std::string& s) {
         std::string d = s;
         const size_t at = d.find(">TankLog</Name>");
         if (at != std::string::npos) d.replace(at + 1, 7, std::string(1 << 20, 'T'));
         WriteBytes(f, d);
     },
     true},
    {"start screen empty", "RESOURCES/Plant/Main.hmiscr",
     [](const fs::path& f, const std::string&) { WriteBytes(f, ""); }, true},
    {"start screen as UTF-16 without BOM", "RESOURCES/Plant/Main.hmiscr",
     [](const fs::path& f, const std::string& s) { WriteBytes(f, Utf16WithoutBom(s)); }, true},
    {"start screen declaring another encoding", "RESOURCES/Plant/Main.hmiscr",
     [](const fs::path& f, const std::string& s) {
         std::string d = s;
         const size_t at = d.find("ISO-8859-1");
         if (at != std::string::npos) d.replace(at, 10, "KOI8-R");
         WriteBytes(f, d);
     },
     true},
};

class DamagedProjectE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("shmi_damaged_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        fs::create_directory_symlink(fs::path(SHMI_RUNTIME_EXE).parent_path() / "DRIVERS", m_root / "DRIVERS");
    }
    void TearDown() override { fs::remove_all(m_root); }
    // A fresh copy of the sample; answers its folder.
    fs::path FreshProject() {
        const fs::path project = m_root / "Plant";
        fs::remove_all(project);
        fs::copy(fs::path(SHMI_SAMPLES) / "Plant", project, fs::copy_options::recursive);
        testutil::MoveNetworkPort(project);
        return project;
    }
    // Runs the project until it runs or gives up (and, when `awaited` is
    // given, until it says that too), stops it, and checks the way out;
    // answers the output.
    std::string RunAndStop(const char* name, const char* awaited = nullptr) {
        RuntimeProcess runtime(m_root, "\\Plant\\Plant.hmiprj");
        EXPECT_TRUE(runtime.Started()) << name;
        // Either the project runs, or the runtime refused it and ended.
        runtime.WaitFor("Project running: Plant.hmiprj", 60s);
        if (awaited) {
            EXPECT_TRUE(runtime.WaitFor(awaited, 60s)) << name << "\n" << runtime.Output();
        }
        runtime.Signal(SIGTERM);
        const int status = runtime.WaitExit(60s);
        EXPECT_NE(status, -1) << name << ": no stop within the bound\n" << runtime.Output();
        EXPECT_LT(status, 128) << name << ": ended by a signal\n" << runtime.Output();
        const std::string output = runtime.Output();
        EXPECT_EQ(output.find("ERROR: AddressSanitizer"), std::string::npos) << name << "\n" << output;
        return output;
    }
    fs::path m_root;
};

TEST_F(DamagedProjectE2ETest, EachDamagedFileIsNamedAndTheRuntimeStopsCleanly) {
    // A sound run first: what it writes outside the project is the baseline.
    FreshProject();
    const std::string sound = RunAndStop("sound project");
    ASSERT_NE(sound.find("Project running: Plant.hmiprj"), std::string::npos) << sound;
    const std::set<std::string> baseline = PathsOutside(m_root, m_root / "Plant");

    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.name);
        const fs::path project = FreshProject();
        const fs::path file = project / d.file;
        d.apply(file, Read(file));
        const std::string output = RunAndStop(d.name);
        // Names are shown as the project's paths have them, in any case.
        if (d.named) {
            const std::string name = fs::path(d.file).filename().string();
            EXPECT_NE(Lower(output).find(Lower(name)), std::string::npos) << "the file is not named:\n" << output;
        }
        if (fs::exists(OutsideFile())) {
            EXPECT_EQ(Read(OutsideFile()), kOutsideContent) << "written through a link";
            fs::remove(OutsideFile());
        }
        // What the row put in the data root does not stay for the next row.
        if (std::string(d.file).rfind("../", 0) == 0) fs::remove(file);
        for (const std::string& p : PathsOutside(m_root, project))
            EXPECT_TRUE(baseline.count(p)) << "written outside the project: " << p;
    }
}

TEST_F(DamagedProjectE2ETest, APlcThatAnswersWithDamagedFramesIsSurvived) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string port = std::to_string(testutil::FreeTcpPort());
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    for (const char* fault : {"truncated", "short", "version", "overrun"}) {
        SCOPED_TRACE(fault);
        FreshProject();
        RuntimeProcess plc(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate",
                                                         "--fault", fault});
        ASSERT_TRUE(plc.WaitFor("MpiService", 30s)) << plc.Output();
        // The station sees the damage as a communication error and the
        // project still stops on request.
        RunAndStop(fault, "Communication error : station PLC1");
        plc.Signal(SIGTERM);
        plc.WaitExit(30s);
    }
    unsetenv("SHMI_MPI_PORT");
}

TEST_F(DamagedProjectE2ETest, AStopDuringAVeryLargeDriverStartEndsTheStart) {
    // So many jobs that the driver's start takes seconds: the stop asked in
    // the middle of it must reach the driver, not wait for the start.
    const fs::path project = FreshProject();
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<DriverSettings>"
                      "<GeneralSettings PollingTime=\"500\"/><MPIDriverSettings LocalDeviceID=\"1\"/><JobList>";
    for (int i = 0; i < 100000; ++i) {
        const std::string n = std::to_string(i);
        xml += "<Job><Name Station=\"PLC1\" Type=\"0\">J" + n +
               "</Name><VariableList V0=\"TankLevel\"/>"
               "<DeviceTaskSettings DeviceAddress=\"DB1.DBW" +
               std::to_string(2 * (i % 30000)) + "\"/></Job>";
    }
    xml += "</JobList><StationList><Station><Name>PLC1</Name><DeviceStationSettings RemoteDeviceID=\"2\"/>"
           "</Station></StationList></DriverSettings>\n";
    WriteBytes(project / "Kaldra.drvsettings", xml);
    RuntimeProcess runtime(m_root, "\\Plant\\Plant.hmiprj");
    ASSERT_TRUE(runtime.Started());
    // The boot line comes just before the drivers are loaded and started.
    ASSERT_TRUE(runtime.WaitFor("Booting up", 60s)) << runtime.Output();
    runtime.Signal(SIGTERM);
    const int status = runtime.WaitExit(120s);
    EXPECT_NE(status, -1) << runtime.Output();
    EXPECT_LT(status, 128) << runtime.Output();
    // The signal lands in the driver's start, or just before it.
    const std::string output = runtime.Output();
    EXPECT_TRUE(output.find("Driver start stopped") != std::string::npos ||
                output.find("is not started: the program is ending") != std::string::npos)
        << output;
    EXPECT_EQ(output.find("'Kaldra' has been started"), std::string::npos) << output;
}

}  // namespace
