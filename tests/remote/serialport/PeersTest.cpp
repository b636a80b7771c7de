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

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <termios.h>
#include <thread>

namespace {

using durveltest::Child;

class PeersTest : public ::testing::Test {
protected:
    std::string Script(const std::string& name, const std::string& text) {
        const std::string path = m_root.Path() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    testutil::ScopedDataRoot m_root{"durvel-peers"};
};

TEST_F(PeersTest, Rfc2217ClientSetsTheLineAndExchangesBytes) {
    const WORD port = durveltest::FreePort();
    const DWORD_PTR device = COM_Init(
        durveltest::Instance({{u"DURVELNet", DWORD(8)}, {u"TCPPort", DWORD(port)}, {u"LineSecurity", DWORD(0xB0)}})
            .c_str(),
        nullptr);
    ASSERT_NE(device, 0u);
    const DWORD_PTR h = COM_Open(device, GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(h, 0u);
    const std::string script = Script("client.py", R"(
import serial, sys, time
s = serial.serial_for_url('rfc2217://127.0.0.1:)" + std::to_string(port) +
                                                       R"(', baudrate=9600, timeout=5)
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
    Child python(durveltest::Python(script), m_root.Path() + "/client.out");
    DCB dcb{};
    DWORD r = 0;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            COM_IOControl(h, IOCTL_SERIAL_GET_DCB, nullptr, 0, reinterpret_cast<PBYTE>(&dcb), sizeof dcb, &r);
            return dcb.BaudRate == 19200 && dcb.ByteSize == 7 && dcb.Parity == EVENPARITY &&
                   dcb.StopBits == TWOSTOPBITS;
        },
        8000))
        << python.Output();
    DWORD modem = 0;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            COM_IOControl(h, IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, reinterpret_cast<PBYTE>(&modem), 4, &r);
            return (modem & (MS_CTS_ON | MS_DSR_ON)) == MS_CTS_ON;  // its RTS as our CTS, its DTR (off) as DSR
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
    const std::string device = m_root.Path() + "/far-device";
    ASSERT_EQ(symlink(ptsname(master), device.c_str()), 0);
    const WORD port = durveltest::FreePort();
    const std::string config = Script("ser2net.yaml", "connection: &far\n  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                                                          std::to_string(port) + "\n  connector: serialdev," + device +
                                                          ",9600n81,local\n  options:\n    kickolduser: true\n");
    Child ser2net({"ser2net", "-d", "-n", "-c", config, "-P", m_root.Path() + "/ser2net.pid"},
                  m_root.Path() + "/ser2net.out");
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
    setenv("SHMI_ROOT", m_root.Path().c_str(), 1);
    const std::string bin = std::filesystem::relative(SHMI_BIN_DIR, std::filesystem::current_path()).string();
    std::u16string dll = plat::FromUtf8(bin + "/Durvel.dll");
    for (auto& c : dll)
        if (c == u'/') c = u'\\';
    const std::string link = m_root.Path() + "/durvel-pty";
    durveltest::WriteKey(u"Drivers\\BuiltIn\\Durvel6", {{u"Dll", dll},
                                                        {u"Prefix", std::u16string(u"COM")},
                                                        {u"Index", DWORD(6)},
                                                        {u"DeviceArrayIndex", DWORD(0)},
                                                        {u"DURVELNet", DWORD(4)},
                                                        {u"TCPHost", std::u16string(u"127.0.0.1")},
                                                        {u"TCPPort", DWORD(port)},
                                                        {u"EnableLog", DWORD(1)},
                                                        {u"LogDataDumps", DWORD(1)},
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
    Child app(durveltest::Python(script), m_root.Path() + "/app.out");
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
               std::ifstream in(m_root.Path() + "/Temp/SECLog.txt");
               return std::string(std::istreambuf_iterator<char>(in), {});
           }();
    ASSERT_EQ(write(master, "world", 5), 5);
    EXPECT_EQ(app.Wait(15000), 0);
    EXPECT_NE(app.Output().find("GOT world"), std::string::npos) << app.Output();
    EXPECT_TRUE(DeactivateDevice(active));
    close(master);
}

// Durvel as RFC 2217 client of ser2net, in this process: the port of an
// application on one side, the far device (a socat terminal pair behind
// ser2net) on the other.
class FarDeviceTest : public PeersTest {
protected:
    void SetUp() override {
        if (!durveltest::Installed("ser2net") || !durveltest::Installed("socat"))
            GTEST_SKIP() << "ser2net and socat are needed (scripts/setup-deps installs them)";
        // The far side's server stops and starts again on its port.
        m_port = WORD(testutil::KeptTcpPort());
        m_far = std::make_unique<durveltest::FarDevice>(m_root.Path(), m_port);
        ASSERT_TRUE(m_far->Ready());
        ASSERT_TRUE(m_far->StartServer()) << m_far->ServerOutput();
        m_device = COM_Init(durveltest::Instance({{u"DURVELNet", DWORD(4)},
                                                  {u"TCPHost", std::u16string(u"127.0.0.1")},
                                                  {u"TCPPort", DWORD(m_port)},
                                                  {u"EnableLog", DWORD(1)},
                                                  {u"LogVerbosityLevel", DWORD(2)}})
                                .c_str(),
                            nullptr);
        ASSERT_NE(m_device, 0u);
        m_handle = COM_Open(m_device, GENERIC_READ | GENERIC_WRITE, 0);
        ASSERT_NE(m_handle, 0u);
        COMMTIMEOUTS t{MAXDWORD, MAXDWORD, 100, 0, 1000};
        COM_IOControl(m_handle, IOCTL_SERIAL_SET_TIMEOUTS, reinterpret_cast<PBYTE>(&t), sizeof t, nullptr, 0, nullptr);
    }
    void TearDown() override {
        if (m_handle) COM_Close(m_handle);
        if (m_device) COM_Deinit(m_device);
        m_far.reset();
    }
    std::string Log() const {
        std::ifstream in(m_root.Path() + "/Temp/SECLog.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    DWORD Queued() {
        SERIAL_DEV_STATUS st{};
        DWORD r = 0;
        COM_IOControl(m_handle, IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0, reinterpret_cast<PBYTE>(&st), sizeof st, &r);
        m_errors |= st.Errors;
        return st.ComStat.cbInQue;
    }

    WORD m_port = 0;
    std::unique_ptr<durveltest::FarDevice> m_far;
    DWORD_PTR m_device = 0, m_handle = 0;
    DWORD m_errors = 0;
};

// The peer goes away and comes back while the port stays open: the driver
// connects again by itself, and no write is acknowledged while it cannot
// be sent.
TEST_F(FarDeviceTest, ReconnectsWhileOpenAndAcknowledgesOnlyWhatWasSent) {
    EXPECT_EQ(COM_Write(m_handle, "one", 3), 3u);
    EXPECT_EQ(m_far->Receive(3, 5000), "one");

    m_far->StopServer();
    // Once the loss is seen, writes fail (the bytes a write took before that
    // went to a socket that was still open), for all of an outage of a
    // second, longer than the first attempts to connect again.
    ASSERT_TRUE(testutil::WaitUntil([&] { return COM_Write(m_handle, "lost", 4) == 0; }, 5000));
    const DWORD down = GetTickCount();
    DWORD acknowledgedWhileDown = 0;
    testutil::WaitUntil(
        [&] {
            acknowledgedWhileDown += COM_Write(m_handle, "lost", 4);
            return GetTickCount() - down >= 1000;
        },
        3000, 20);
    EXPECT_EQ(acknowledgedWhileDown, 0u);
    // The reconnect thread tried several times; the log says it once.
    const std::string unreachable = "Cannot connect to 127.0.0.1:" + std::to_string(m_port);
    EXPECT_EQ(Count(Log(), unreachable), 1u) << Log();

    ASSERT_TRUE(m_far->StartServer()) << m_far->ServerOutput();
    std::string acknowledged;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            const DWORD n = COM_Write(m_handle, "two", 3);
            if (n == 3) acknowledged += "two";
            return n == 3;
        },
        10000));
    EXPECT_EQ(m_far->Receive(acknowledged.size(), 5000), acknowledged);
    // And the way back.
    ASSERT_TRUE(m_far->Send("back", 3000));
    std::string got;
    testutil::WaitUntil(
        [&] {
            char buf[16];
            const DWORD n = COM_Read(m_handle, buf, sizeof buf);
            if (n != DWORD(-1)) got.append(buf, n);
            return got.size() >= 4;
        },
        5000);
    EXPECT_EQ(got, "back");
    EXPECT_EQ(Count(Log(), unreachable), 1u);
}

// The far device sends faster than the application reads: the driver stops
// reading from the network while the port's receive ring is full, so TCP
// holds the sender back, and every byte arrives in order.
TEST_F(FarDeviceTest, AFullReceiveRingHoldsTheNetworkBack) {
    std::string sent(256 * 1024, 0);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = char((i * 7 + i / 251) & 0xFF);  // 255 included
    std::thread writer([&] { m_far->Send(sent, 60000); });
    // The application looks away until its ring is full ...
    EXPECT_TRUE(testutil::WaitUntil([&] { return Queued() == 2048; }, 10000)) << Queued();
    // ... then reads everything.
    std::string got;
    testutil::WaitUntil(
        [&] {
            char buf[4096];
            const DWORD n = COM_Read(m_handle, buf, sizeof buf);
            if (n != DWORD(-1)) got.append(buf, n);
            return got.size() >= sent.size();
        },
        60000);
    writer.join();
    Queued();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "the bytes differ from the first at "
                             << std::mismatch(got.begin(), got.end(), sent.begin(), sent.end()).first - got.begin();
    EXPECT_FALSE(m_errors & CE_RXOVER);
}

}  // namespace
