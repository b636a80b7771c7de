// Durvel with outside peers: python3-serial's RFC 2217 client against the
// Telnet server mode, and the whole road of the deliverable module through
// the device manager: python3-serial on the published pseudo-terminal, Durvel
// as Telnet client, ser2net as RFC 2217 server with a terminal of ours as its
// device.
#include "platform/platform.h"

#include "platform/win32/Comm.h"
#include "platform/win32/DeviceManager.h"
#include "remote/serialport/PortDevice.h"
#include "tests/remote/serialport/DurvelPeers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <termios.h>

namespace {

using durveltest::Child;

class PeersTest : public ::testing::Test {
protected:
    std::string Script(const std::string& name, const std::string& text) {
        const std::string path = root_.Path() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    testutil::ScopedDataRoot root_{"durvel-peers"};
};

TEST_F(PeersTest, Rfc2217ClientSetsTheLineAndExchangesBytes) {
    const WORD port = durveltest::FreePort();
    const DWORD_PTR device =
        COM_Init(durveltest::Instance({{u"DURVELNet", DWORD(8)}, {u"TCPPort", DWORD(port)}, {u"LineSecurity", DWORD(0xB0)}})
                     .c_str(),
                 nullptr);
    ASSERT_NE(device, 0u);
    const DWORD_PTR h = COM_Open(device, GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(h, 0u);
    const std::string script = Script("client.py", R"(
import serial, sys, time
s = serial.serial_for_url('rfc2217://127.0.0.1:)" + std::to_string(port) + R"(', baudrate=9600, timeout=5)
s.baudrate = 19200
s.bytesize = 7
s.parity = 'E'
s.stopbits = 2
s.rts = True
s.dtr = False
s.write(b'abc\xff')
got = s.read(3)
sys.stdout.write('GOT ' + got.hex() + '\n')
s.close()
)");
    Child python(durveltest::Python(script), root_.Path() + "/client.out");
    DCB dcb{};
    DWORD r = 0;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            COM_IOControl(h, IOCTL_SERIAL_GET_DCB, nullptr, 0, reinterpret_cast<PBYTE>(&dcb), sizeof dcb, &r);
            return dcb.BaudRate == 19200 && dcb.ByteSize == 7 && dcb.Parity == EVENPARITY && dcb.StopBits == TWOSTOPBITS;
        },
        8000))
        << python.Output();
    DWORD modem = 0;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            COM_IOControl(h, IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, reinterpret_cast<PBYTE>(&modem), 4, &r);
            return (modem & (MS_CTS_ON | MS_DSR_ON)) == MS_CTS_ON; // its RTS as our CTS, its DTR (off) as DSR
        },
        5000));
    COMMTIMEOUTS t{MAXDWORD, MAXDWORD, 100, 0, 2000};
    COM_IOControl(h, IOCTL_SERIAL_SET_TIMEOUTS, reinterpret_cast<PBYTE>(&t), sizeof t, nullptr, 0, nullptr);
    std::string got;
    testutil::WaitUntil(
        [&] {
            char buf[16];
            const DWORD n = COM_Read(h, buf, sizeof buf);
            if (n != DWORD(-1)) got.append(buf, n);
            return got.size() >= 4;
        },
        5000);
    EXPECT_EQ(got, "abc\xff");
    EXPECT_EQ(COM_Write(h, "xyz", 3), 3u);
    EXPECT_EQ(python.Wait(10000), 0);
    EXPECT_NE(python.Output().find("GOT 78797a"), std::string::npos) << python.Output();
    COM_Close(h);
    COM_Deinit(device);
}

TEST_F(PeersTest, PublishedPortToSer2netThroughTheModule) {
    // ser2net's device: a terminal of ours.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    const std::string device = root_.Path() + "/far-device";
    ASSERT_EQ(symlink(ptsname(master), device.c_str()), 0);
    const WORD port = durveltest::FreePort();
    const std::string config = Script("ser2net.yaml", "connection: &far\n  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                                                          std::to_string(port) + "\n  connector: serialdev," + device +
                                                          ",9600n81,local\n  options:\n    kickolduser: true\n");
    Child ser2net({"ser2net", "-d", "-n", "-c", config, "-P", root_.Path() + "/ser2net.pid"}, root_.Path() + "/ser2net.out");
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            const int fd = durveltest::ConnectTo(port, 100);
            if (fd < 0) return false;
            close(fd);
            return true;
        },
        5000))
        << ser2net.Output();

    // The module in its own platform layer reads the same data root.
    setenv("SHMI_ROOT", root_.Path().c_str(), 1);
    const std::string bin = std::filesystem::relative(SHMI_BIN_DIR, std::filesystem::current_path()).string();
    std::u16string dll = plat::FromUtf8(bin + "/Durvel.dll");
    for (auto& c : dll)
        if (c == u'/') c = u'\\';
    const std::string link = root_.Path() + "/durvel-pty";
    durveltest::WriteKey(u"Drivers\\BuiltIn\\Durvel6", {{u"Dll", dll},
                                                        {u"Prefix", std::u16string(u"COM")},
                                                        {u"Index", DWORD(6)},
                                                        {u"DeviceArrayIndex", DWORD(0)},
                                                        {u"DURVELNet", DWORD(4)},
                                                        {u"TCPHost", std::u16string(u"127.0.0.1")},
                                                        {u"TCPPort", DWORD(port)},
                                                        {u"EnableLog", DWORD(1)}, {u"LogDataDumps", DWORD(1)},
                                                        {u"LogVerbosityLevel", DWORD(3)},
                                                        {u"PublishLink", plat::FromUtf8(link)}});
    HANDLE active = ActivateDeviceEx(u"Drivers\\BuiltIn\\Durvel6", nullptr, 0, nullptr);
    ASSERT_NE(active, nullptr) << GetLastError() << " " << plat::LastModuleErrorText();

    const std::string script = Script("app.py", R"(
import serial, sys
s = serial.Serial(')" + link + R"(', 9600, timeout=8)
s.baudrate = 38400
s.write(b'hello')
sys.stdout.write('GOT ' + s.read(5).decode() + '\n')
s.close()
)");
    Child app(durveltest::Python(script), root_.Path() + "/app.out");
    std::string far;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) {
                char buf[64];
                const ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) far.append(buf, size_t(n));
            }
            return far.find("hello") != std::string::npos;
        },
        10000))
        << far << app.Output() << ser2net.Output();
    termios tio{};
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            tcgetattr(master, &tio);
            return cfgetospeed(&tio) == B38400;
        },
        5000))
        << [&] {
               std::ifstream in(root_.Path() + "/Temp/SECLog.txt");
               return std::string(std::istreambuf_iterator<char>(in), {});
           }();
    ASSERT_EQ(write(master, "world", 5), 5);
    EXPECT_EQ(app.Wait(15000), 0);
    EXPECT_NE(app.Output().find("GOT world"), std::string::npos) << app.Output();
    EXPECT_TRUE(DeactivateDevice(active));
    close(master);
}

} // namespace
