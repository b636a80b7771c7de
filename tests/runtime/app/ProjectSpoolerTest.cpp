// The project's line-printer spooler: its settings come with the project
// settings, it is the first of the managers, and the project's events reach
// the printer (a pseudo-terminal mapped to "COM7:").
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Unicode.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/reports/Spooling.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

TEST(ProjectSpoolerTest, EventsOfTheProjectArePrinted) {
    apptest::OutputWindow output;
    ProjectFolder folder;
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\SerialPorts", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const std::u16string device = plat::FromUtf8(name);
    RegSetValueExW(key, u"COM7:", 0, REG_SZ, reinterpret_cast<const BYTE*>(device.c_str()),
                   DWORD((device.size() + 1) * 2));
    RegCloseKey(key);

    folder.Write("Plant.hmiprj", Section("ProjectSettings", "<Spooling><Port LinesPerPage=\"0\">COM7</Port>"
                                                            "<EnableSystem Escape=\"0\">1</EnableSystem></Spooling>"));
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_NE(doc.GetSpooler(), nullptr);
        EXPECT_EQ(doc.GetSpooler()->Port, CString(u"COM7"));
        ASSERT_TRUE(doc.RunProject(nullptr));
        ASSERT_FALSE(doc.GetManagerList().empty());
        EXPECT_EQ(doc.GetManagerList().front(), static_cast<CThreadInterface*>(doc.GetSpooler()));
        doc.AddSysLogMessage(u"Pump started", LOG_TARGET_PRINTER);
        std::string printed;
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                char buffer[256];
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) printed.append(buffer, size_t(n));
                return printed.find("System Pump started\n\r") != std::string::npos;
            },
            10000))
            << printed;
        doc.PrepareStopProject();
        EXPECT_TRUE(doc.StopProject(nullptr));
        EXPECT_FALSE(doc.GetSpooler()->IsActive());
    }
    // The port's mapping goes again with the test.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\SerialPorts", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, u"COM7:");
        RegCloseKey(key);
    }
    close(master);
    close(slave);
}

} // namespace
