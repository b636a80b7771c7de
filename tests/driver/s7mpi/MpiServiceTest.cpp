// MPI service management: the configuration file kept in line with the
// driver's settings, the registration and the running-instance search in
// the registry, the registry and XML utility units, and the stand-in
// service program started and stopped through service activation.
#include "platform/platform.h"

#include "driver/s7mpi/MpiService.h"
#include "driver/s7mpi/S7PlcIo.h"
#include "tests/driver/common/TestFolder.h"
#include "driver/lib/DriverLibrary.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <vector>

using namespace TrelviUtils;
using Mpi::MpiService;

namespace {

// Relative to the test folder, which the fixture makes the data root; the service itself names the
// folder as \NANDFlash\MPIServer.
const char kConfig[] = "NANDFlash/MPIServer/config.xml";

// The exact text the service writes, with its indentation and final newline. The tests compare
// whole files with it, so a change in the writer's layout has to be made here as well.
std::string Written(const char* port, int address, int maxFdl, int connections) {
    return std::string("<MpiServiceSettings>\n    <Mpi SerialPort=\"") + port + "\" Address=\"" +
           std::to_string(address) + "\" MaxFDL=\"" + std::to_string(maxFdl) + "\"/>\n    <SocketServer TcpMaxConn=\"" +
           std::to_string(connections) + "\"/>\n</MpiServiceSettings>\n";
}

// Gives each test a data folder of its own, and with it a registry that starts without the entries
// of the test before.
class MpiServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is set before the reload, so that the registry is reloaded with the new folder
        // in force.
        plat::SetDataRoot(folder.Host());
        plat::ReloadRegistry();
    }
    // The folder member is destroyed only after TearDown, so the platform is turned away from it
    // while it still exists.
    void TearDown() override {
        plat::SetDataRoot("");
        plat::ReloadRegistry();
    }
    // Makes one entry in the list of active services as a running service would have it: the
    // registry key it was started from and its handle. No program is started, so a test can
    // pretend that an instance runs.
    void SetActive(const std::u16string& entry, const std::u16string& key, DWORD handle) {
        Registry::Key k = Registry::Key::Create(HKEY_LOCAL_MACHINE, u"Drivers\\Active\\" + entry, 0);
        Registry::SetString(k, u"Key", key);
        Registry::SetDword(k, u"Hnd", handle);
    }
    testdrv::TestFolder folder;
};

TEST_F(MpiServiceTest, ConfigurationFileFollowsTheDriversSettings) {
    struct Case {
        const char* name;
        const char* before;  // null: no file
        int address, maxFdl;
        // An empty text compares the file with `before`, so a case without a file must give the
        // text it expects.
        std::string after;  // empty: the file is left as it was
    } cases[] = {
        {"no file", nullptr, 1, 31, Written("COM1", 1, 31, 20)},
        {"same values", "<Other><Mpi SerialPort=\"COM3\" Address=\"1\" MaxFDL=\"31\"/></Other>", 1, 31, ""},
        {"other address",
         "<X><Mpi SerialPort=\"COM3\" Address=\"4\" MaxFDL=\"31\"/><SocketServer TcpMaxConn=\"5\"/></X>", 1, 31,
         Written("COM3", 1, 31, 5)},
        {"MaxFDL missing", "<X><Mpi SerialPort=\"COM3\" Address=\"1\"/><SocketServer TcpMaxConn=\"5\"/></X>", 1, 31,
         Written("COM1", 1, 31, 20)},
        {"address with a blank", "<X><Mpi SerialPort=\"COM3\" Address=\"1 \" MaxFDL=\"31\"/></X>", 1, 31,
         Written("COM1", 1, 31, 20)},
        {"leading blank reads", "<X><Mpi SerialPort=\"COM3\" Address=\" 1\" MaxFDL=\"31\"/></X>", 1, 31, ""},
        {"names in another case", "<X><mpi SerialPort=\"COM3\" Address=\"1\" MaxFDL=\"31\"/></X>", 1, 31,
         Written("", 1, 31, 20)},
        {"not XML", "<X><Mpi", 2, 40, Written("COM1", 2, 40, 20)},
        {"invalid UTF-8", "<X><Mpi SerialPort=\"\xC3\x28\" Address=\"1\" MaxFDL=\"31\"/></X>", 1, 31,
         Written("COM1", 1, 31, 20)},
    };
    // A readable file is changed only where it differs: with address 4 in the file and 1 in the
    // settings, port COM3 and 5 connections are kept. If an attribute is missing or its number
    // does not parse, nothing is kept, and COM1 and 20 connections come back.
    for (const Case& c : cases) {
        // Removing the whole folder keeps one case's file out of the next, and makes the service
        // create the folder itself when a case writes no file.
        std::filesystem::remove_all(folder.Path() / "NANDFlash");
        if (c.before) folder.WriteFile(kConfig, c.before);
        MpiService service(c.address, c.maxFdl, false);
        EXPECT_EQ(service.error, 0) << c.name;
        EXPECT_EQ(folder.ReadFile(kConfig), c.after.empty() ? std::string(c.before) : c.after) << c.name;
    }
}

// A damaged configuration is replaced by the defaults with a line that says
// why and by what; the file is written whole, never through a link or into
// a FIFO in its place.
TEST_F(MpiServiceTest, ADamagedOrForeignConfigurationIsReplacedWithALine) {
    // The callback lambda captures nothing and can reach the list only because it is static. A
    // static also outlives the test, hence the clear before use.
    static std::vector<std::string> lines;
    lines.clear();
    shmi_driver_lib::DriverLibrary::Instance().SetLogCallback([](DWORD, LPCWSTR text, INT, INT) -> INT {
        lines.push_back(plat::ToUtf8(text));
        return 1;
    });
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* said;  // null: no line
    } cases[] = {
        {"missing", [](const std::filesystem::path&) {}, nullptr},
        {"not XML", [&](const std::filesystem::path&) { folder.WriteFile(kConfig, "<X><Mpi"); }, "not valid XML"},
        {"attribute missing",
         [&](const std::filesystem::path&) {
             folder.WriteFile(kConfig, "<X><Mpi SerialPort=\"COM3\" Address=\"1\"/></X>");
         },
         "has no attribute 'MaxFDL'"},
        {"too large",
         [&](const std::filesystem::path& f) {
             folder.WriteFile(kConfig, "<X/>");
             // Grows the file to 1048577 bytes, one more than 1 MiB. The line must then speak of
             // the size and not of the XML.
             std::filesystem::resize_file(f, (1u << 20) + 1);
         },
         "is larger than"},
        {"a FIFO", [](const std::filesystem::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0666), 0); }, "is a FIFO"},
        {"a link out",
         [&](const std::filesystem::path& f) {
             // The stream is a temporary, so the text is on disk and the file closed before the
             // link is made. The text is no XML, which is why this case expects the same line as a
             // damaged file: the link is read through, but replaced instead of written through.
             std::ofstream(folder.Path() / "outside.xml") << "theirs";
             std::filesystem::create_symlink(folder.Path() / "outside.xml", f);
         },
         "not valid XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        std::filesystem::remove_all(folder.Path() / "NANDFlash");
        const std::filesystem::path file = folder.Path() / kConfig;
        // The folder has to exist first, because neither mkfifo nor create_symlink creates parent
        // folders.
        std::filesystem::create_directories(file.parent_path());
        c.make(file);
        MpiService service(2, 40, false);
        EXPECT_EQ(service.error, 0);
        EXPECT_FALSE(std::filesystem::is_symlink(file));
        EXPECT_EQ(folder.ReadFile(kConfig), Written("COM1", 2, 40, 20));
        // A missing file gets the defaults silently; a line is logged only when something that was
        // there is replaced.
        if (c.said) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("config.xml"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("replaced by the defaults (serial port COM1, address 2"), std::string::npos)
                << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
    // The link's target must still hold its own text, which shows that the new file took the place
    // of the link.
    std::ifstream in(folder.Path() / "outside.xml");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");
    // The library instance is shared by the whole process, so a callback left set would go on
    // collecting the lines of later tests.
    shmi_driver_lib::DriverLibrary::Instance().SetLogCallback(nullptr);
}

// The service's folder, or the flash folder above it, as a link to a folder
// outside the data folder: nothing is written there, with a line, and the
// service object reports the failure.
TEST_F(MpiServiceTest, AConfigurationFolderLinkedOutOfTheDataFolderIsRefused) {
    static std::vector<std::string> lines;
    shmi_driver_lib::DriverLibrary::Instance().SetLogCallback([](DWORD, LPCWSTR text, INT, INT) -> INT {
        lines.push_back(plat::ToUtf8(text));
        return 1;
    });
    testdrv::TestFolder outside;
    for (const char* linked : {"NANDFlash/MPIServer", "NANDFlash"}) {
        for (bool withFile : {true, false}) {
            SCOPED_TRACE(std::string(linked) + (withFile ? ", a file there" : ", no file there"));
            lines.clear();
            std::filesystem::remove_all(folder.Path() / "NANDFlash");
            std::filesystem::remove_all(outside.Path() / "MPIServer");
            std::filesystem::remove(outside.Path() / "config.xml");
            // Either link makes the configuration path end at the same outside file. With
            // NANDFlash linked, its MPIServer subfolder is looked up in the outside folder; with
            // MPIServer linked, the link points straight at it.
            const std::filesystem::path target =
                std::string(linked) == "NANDFlash" ? outside.Path() : outside.Path() / "MPIServer";
            std::filesystem::create_directories(outside.Path() / "MPIServer");
            // These are valid settings that differ from the service's 2 and 40, so a service that
            // followed the link would have a reason to rewrite them.
            const std::string theirs = "<X><Mpi SerialPort=\"COM7\" Address=\"9\" MaxFDL=\"63\"/></X>";
            const std::filesystem::path theirFile = outside.Path() / "MPIServer" / "config.xml";
            if (withFile) std::ofstream(theirFile) << theirs;
            // Creates only what lies above the link. The link's own name must stay free, or
            // creating the link would fail.
            std::filesystem::create_directories((folder.Path() / linked).parent_path());
            std::filesystem::create_directory_symlink(target, folder.Path() / linked);
            MpiService service(2, 40, false);
            EXPECT_EQ(service.error, -1);
            if (withFile) {
                std::ifstream in(theirFile);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs);
            } else {
                EXPECT_FALSE(std::filesystem::exists(theirFile));
            }
            // Counting the entries also catches a temporary file left beside the configuration,
            // which the checks on config.xml alone would miss.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.Path() / "MPIServer"), {}),
                      withFile ? 1 : 0);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("folder '\\NANDFlash\\MPIServer' lies outside the data folder"), std::string::npos)
                << lines[0];
        }
    }
    // A folder linked inside the data folder is written as before.
    std::filesystem::remove_all(folder.Path() / "NANDFlash");
    // What counts is where the link leads, not that there is one. The result is read through
    // Flash2 itself, so it shows that the file landed in the link's target.
    std::filesystem::create_directories(folder.Path() / "Flash2");
    std::filesystem::create_directory_symlink(folder.Path() / "Flash2", folder.Path() / "NANDFlash");
    MpiService service(2, 40, false);
    EXPECT_EQ(service.error, 0);
    EXPECT_EQ(folder.ReadFile("Flash2/MPIServer/config.xml"), Written("COM1", 2, 40, 20));
    shmi_driver_lib::DriverLibrary::Instance().SetLogCallback(nullptr);
}

// The whole text has to be a number: a leading blank is accepted, anything after the digits is
// not. 99999999999 is refused because it exceeds the int32_t maximum of 2147483647.
TEST_F(MpiServiceTest, IntegerAttributes) {
    struct Case {
        const char16_t* text;
        bool ok;
        int32_t value;
    } cases[] = {{u"31", true, 31},  {u" 31", true, 31}, {u"-5", true, -5},  {u"", false, 0},
                 {u"abc", false, 0}, {u"31 ", false, 0}, {u"31x", false, 0}, {u"99999999999", false, 0}};
    for (const Case& c : cases) {
        try {
            // For a text that must be refused, the call throws before either check is made. If it
            // returned instead, the check of `ok` would fail and name the text.
            EXPECT_EQ(Mpi::ParseInt(c.text), c.value);
            EXPECT_TRUE(c.ok) << plat::ToUtf8(c.text);
        } catch (const TrelviUtils::Exception& e) {
            EXPECT_FALSE(c.ok) << plat::ToUtf8(c.text);
            EXPECT_EQ(e.Message(), u"Int conversion failed");
        }
    }
}

TEST_F(MpiServiceTest, RegistryValuesAndSubkeys) {
    Registry::Key key = Registry::Key::Create(HKEY_LOCAL_MACHINE, u"Test\\Values", 0);
    const char16_t raw[] = u"abc";
    // The size is in bytes: 6 covers the three UTF-16 units of "abc" and leaves out the
    // terminator. A registry string may be stored that way, so GetString must take its end from
    // the stored size and not search for a NUL.
    RegSetValueExW(key.Handle(), u"NoNul", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw), 6);
    Registry::SetString(key, u"WithNul", u"abc");
    std::u16string longText(40, u'x');
    Registry::SetString(key, u"Long", longText);
    Registry::SetDword(key, u"Number", 7);
    EXPECT_EQ(Registry::GetString(key, u"NoNul"), u"abc");
    EXPECT_EQ(Registry::GetString(key, u"WithNul"), u"abc");
    EXPECT_EQ(Registry::GetString(key, u"Long"), longText);
    EXPECT_EQ(Registry::GetDword(key, u"Number"), 7u);
    // Turns the outcome of a call into text: the exception's message, or "none" if nothing was
    // thrown, so a missing exception shows up as a wrong message. Other exception types pass
    // through and fail the test.
    auto failure = [&](auto&& call) -> std::u16string {
        try {
            call();
        } catch (const Registry::RegistryException& e) {
            return e.Message();
        }
        return u"none";
    };
    EXPECT_EQ(failure([&] { Registry::GetString(key, u"Number"); }), u"Unexpected value type");
    EXPECT_EQ(failure([&] { Registry::GetDword(key, u"WithNul"); }), u"Unexpected value type");
    EXPECT_EQ(failure([&] { Registry::GetDword(key, u"Missing"); }), u"Cannot query the given registry value");
    EXPECT_EQ(failure([&] { Registry::CheckDword(key, u"Number", 8); }), u"Different DWORD values");
    // String values are compared with regard to case, unlike the key names compared by
    // EqualsNoCase below.
    EXPECT_EQ(failure([&] { Registry::CheckString(key, u"WithNul", u"ABC"); }), u"Different string values");
    EXPECT_EQ(failure([&] { Registry::Key::Open(HKEY_LOCAL_MACHINE, u"Test\\Nothing"); }), u"Cannot open subkey");
    EXPECT_TRUE(Registry::ValueExists(key, u"", u"Number"));
    // A missing subkey is answered with false here, whereas Key::Open throws for one.
    EXPECT_FALSE(Registry::ValueExists(key, u"Nothing", u"Number"));

    // The subkeys are created as B, then a, but expected as a, B. That is neither creation order
    // nor code order, where B (0x42) precedes a (0x61), so only sorting without regard to case
    // gives it.
    Registry::Key::Create(HKEY_LOCAL_MACHINE, u"Test\\Values\\B", 0);
    Registry::Key::Create(HKEY_LOCAL_MACHINE, u"Test\\Values\\a", 0);
    std::vector<std::u16string> names;
    // The loop has no step of its own, because Next both returns the current name and moves on.
    for (Registry::SubkeyIterator it(key); it.IsValid();) names.push_back(it.Next());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"B"}));

    EXPECT_TRUE(EqualsNoCase(u"Services\\MPISERVER", u"services\\mpiserver"));
    EXPECT_FALSE(EqualsNoCase(u"MPI", u"MPIS"));
    EXPECT_FALSE(EqualsNoCase(u"\u00C4", u"\u00E4"));  // the single-byte mapping folds ASCII only
    tinyxml2::XMLDocument doc;
    doc.Parse("<a b=\"1\"/>");
    EXPECT_EQ(Xml::GetAttribute(*doc.RootElement(), "b"), u"1");
    EXPECT_THROW(Xml::GetAttribute(*doc.RootElement(), "c"), Xml::XmlException);
}

TEST_F(MpiServiceTest, RunningInstanceRegistrationAndActivation) {
    // Looks the state up separately from the service objects, so the checks do not rest on what
    // those objects report about themselves.
    Mpi::MpiServiceControl control;
    // No list of active services: not running; the start registers the
    // service and fails to activate it (there is no program).
    EXPECT_FALSE(control.IsServiceRunning());
    {
        MpiService service(1, 31, false);
        // Start returns 0 and sets the error when activation fails, yet the registration it wrote
        // before that stays, as the next check shows.
        EXPECT_EQ(service.Start(), 0u);
        EXPECT_EQ(service.error, -1);
    }
    EXPECT_TRUE(control.IsServiceRegistered());
    // One value off: the registration is written again, whole.
    {
        Registry::Key key = Registry::Key::Open(HKEY_LOCAL_MACHINE, u"Services\\MPISERVER");
        // A single differing value is enough for the service to count as not registered; the key's
        // presence alone does not do.
        Registry::SetDword(key, u"Order", 254);
    }
    EXPECT_FALSE(control.IsServiceRegistered());
    MpiService(1, 31, false).Start();
    EXPECT_TRUE(control.IsServiceRegistered());

    // A running instance is found by its key in any letter case; the start
    // then does nothing.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Services\\MPISERVER");
    // The first entry belongs to another service, so the search has to pass over it and return the
    // handle of the second, 42.
    SetActive(u"00", u"Drivers\\Other", 5);
    SetActive(u"01", u"services\\mpiserver", 42);
    EXPECT_EQ(control.FindRunningService(), 42);
    MpiService running(1, 31, false);
    EXPECT_EQ(running.Start(), 1u);
    EXPECT_EQ(running.error, 0);
    // The registration was deleted above, so its absence now proves that Start returned before
    // writing anything to the registry.
    EXPECT_FALSE(control.IsServiceRegistered());
    // A handle this process never activated cannot be deactivated.
    EXPECT_THROW(control.StopService(), Mpi::MpiServiceException);
    EXPECT_FALSE(DeactivateService(reinterpret_cast<HANDLE>(uintptr_t(42))));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // No registration: nothing to activate.
    EXPECT_EQ(ActivateService(u"NOSUCH", 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

// Runs the real program from start to stop. It needs KALDRA_MODULE in the environment, because the
// program's location is worked out from the module's.
TEST_F(MpiServiceTest, StartsAndStopsTheServiceProgram) {
    const char* module = std::getenv("KALDRA_MODULE");
    ASSERT_NE(module, nullptr) << "KALDRA_MODULE names the built module";
    // The program is expected one folder above the module's own: for a module at build/lib/module
    // it is build/MpiService.
    std::filesystem::path program = std::filesystem::path(module).parent_path().parent_path() / "MpiService";
    std::filesystem::create_directories(folder.Path() / "NANDFlash/MPIServer");
    std::filesystem::copy_file(program, folder.Path() / "NANDFlash/MPIServer/MPIServer");
    // A free port for the program, which inherits the setting.
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The zeroed address leaves the port at 0, which lets the system choose a free one at bind;
    // getsockname then tells which it was. The probe is closed before the service starts, since
    // the program could not bind the port while it is held.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int n = sizeof a;
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &n);
    closesocket(probe);
    ::setenv("SHMI_MPI_PORT", std::to_string(ntohs(a.sin_port)).c_str(), 1);

    Mpi::MpiServiceControl control;
    {
        // With true as the last argument the constructor itself registers and activates the
        // service, and the destructor stops it. The scope around it therefore sets how long the
        // service runs.
        MpiService owner(3, 31, true);
        ASSERT_EQ(owner.error, 0);
        EXPECT_TRUE(control.IsServiceRunning());
        EXPECT_TRUE(control.IsServiceRegistered());
        EXPECT_NE(folder.ReadFile(kConfig).find("Address=\"3\""), std::string::npos);
        // The program answers a PLC link once it listens.
        s7mpi::S7PlcIo link(shmi_driver_lib::SettingsMap{{"Name.GenericRxTimeout", "1000"}});
        bool connected = false;
        // Activation can return before the program listens, so the connection is retried. Up to
        // 500 pauses of 20 ms allow 10 seconds, plus the time the attempts take, and a failed
        // attempt is disconnected before the next.
        for (int i = 0; i < 500 && !connected; ++i) {
            connected = link.Connect();
            if (!connected) {
                link.Disconnect();
                Sleep(20);
            }
        }
        EXPECT_TRUE(connected);
        // A second start finds it running; the platform refuses a second
        // activation of the same service.
        EXPECT_EQ(MpiService(3, 31, false).Start(), 1u);
        EXPECT_EQ(ActivateService(u"MPISERVER", 0), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_ALREADY_RUNNING));
    }
    // The owner stopped it.
    EXPECT_FALSE(control.IsServiceRunning());
    ::unsetenv("SHMI_MPI_PORT");
    // Balances the WSAStartup above, and comes after the inner scope so that the link's socket is
    // already gone.
    WSACleanup();
}

}  // namespace
