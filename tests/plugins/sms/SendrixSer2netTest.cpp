// Sendrix as it is used with a modem at the far end of a network: the port
// "COM6:" is Durvel as RFC 2217 client of ser2net, whose serial device is the
// stand-in modem's terminal. The peers misbehave: ser2net goes away, stops
// answering, the modem answers garbage or errors, the line is cut mid-send.
#include "platform/platform.h"

#include "platform/win32/DeviceManager.h"
#include "plugins/sms/ModuleApp.h"
#include "tests/common/FreePorts.h"
#include "tests/remote/serialport/DurvelPeers.h"
#include "tools/modem/ModemStandIn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

namespace {

using durveltest::Child;
using modemstandin::Config;
using modemstandin::ModemStandIn;

// The driver module keeps the data root and instance it was first loaded
// with, so the suite shares one root, port and activated instance; each test
// has its own modem and ser2net.
class SendrixSer2netTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!durveltest::Installed("ser2net")) return;
        s_root = "/tmp/shmi-sendrix-ser2net-" + std::to_string(getpid());
        std::error_code ec;
        std::filesystem::remove_all(s_root, ec);
        std::filesystem::create_directories(s_root);
        plat::SetDataRoot(s_root);
        plat::ReloadRegistry();
        setenv("SHMI_ROOT", s_root.c_str(), 1);
        s_port = WORD(testutil::KeptTcpPort());
        const std::string bin = std::filesystem::relative(SHMI_BIN_DIR, std::filesystem::current_path()).string();
        std::u16string dll = plat::FromUtf8(bin + "/Durvel.dll");
        for (auto& c : dll)
            if (c == u'/') c = u'\\';
        durveltest::WriteKey(u"Drivers\\BuiltIn\\Durvel6", {{u"Dll", dll},
                                                            {u"Prefix", std::u16string(u"COM")},
                                                            {u"Index", DWORD(6)},
                                                            {u"DeviceArrayIndex", DWORD(0)},
                                                            {u"DURVELNet", DWORD(4)},
                                                            {u"TCPHost", std::u16string(u"127.0.0.1")},
                                                            {u"TCPPort", DWORD(s_port)},
                                                            {u"EnableLog", DWORD(1)},
                                                            {u"LogVerbosityLevel", DWORD(2)}});
        s_active = ActivateDeviceEx(u"Drivers\\BuiltIn\\Durvel6", nullptr, 0, nullptr);
    }
    static void TearDownTestSuite() {
        if (s_active) DeactivateDevice(s_active);
        s_active = nullptr;
        plat::SetDataRoot("");
        plat::ReloadRegistry();
        std::error_code ec;
        if (!s_root.empty()) std::filesystem::remove_all(s_root, ec);
    }

    void SetUp() override {
        if (!durveltest::Installed("ser2net")) GTEST_SKIP() << "ser2net is needed (scripts/setup-deps installs it)";
        ASSERT_NE(s_active, nullptr) << plat::LastModuleErrorText();
        plat::SetDataRoot(s_root);
        plat::ReloadRegistry();
        m_link = s_root + "/modem";
        m_config = s_root + "/ser2net.yaml";
        std::ofstream(m_config) << "connection: &modem\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << s_port
                                << "\n  connector: serialdev," << m_link << ",115200n81,local\n";
        m_logStart = DriverLog().size();
    }

    void TearDown() override {
        m_ser2net.reset();
        m_modem.reset();
    }

    void StartModem(const Config& config = {}) {
        m_modem = std::make_unique<ModemStandIn>(config);
        ASSERT_TRUE(m_modem->Start(m_link));
    }

    bool StartServer() {
        m_ser2net = std::make_unique<Child>(
            std::vector<std::string>{"ser2net", "-d", "-n", "-c", m_config, "-P", s_root + "/ser2net.pid"},
            s_root + "/ser2net.out");
        return testutil::WaitUntil(
            [&] {
                const int fd = durveltest::ConnectTo(s_port, 100);
                if (fd < 0) return false;
                close(fd);
                return true;
            },
            5000);
    }

    void Settings(const std::string& timeOut = "500") {
        const std::string path = s_root + "/sms.xml";
        std::ofstream(path)
            << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<SMSSettings><GeneralSettings "
               "InitializationString=\"ATZ\" PortSettings=\"COM6:115200,n,8,1\" ConfirmTimeOut=\"1000\" TimeOut=\""
            << timeOut << "\"/></SMSSettings>\n";
        ASSERT_EQ(app().LoadSettings(u"\\sms.xml"), 1);
        app().m_formatRetryWindow = 1000;
    }

    // The driver's log since the test began.
    std::string DriverLog() const {
        std::ifstream in(s_root + "/Temp/SECLog.txt");
        const std::string all(std::istreambuf_iterator<char>(in), {});
        return all.substr(std::min(all.size(), m_logStart));
    }

    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    static CModuleApp& app() { return TheModuleApp(); }
    int Send() { return app().SendKivMessage(u"Pump 2 tripped", u"", u"", u"01701234"); }

    static inline std::string s_root;
    static inline WORD s_port = 0;
    static inline HANDLE s_active = nullptr;
    std::string m_link, m_config;
    size_t m_logStart = 0;
    std::unique_ptr<ModemStandIn> m_modem;
    std::unique_ptr<Child> m_ser2net;
};

TEST_F(SendrixSer2netTest, SendsAndComesBackAfterTheServerWasAway) {
    StartModem();
    ASSERT_TRUE(StartServer());
    Settings();
    EXPECT_EQ(Send(), SMS_SENT) << DriverLog();
    EXPECT_EQ(m_modem->Messages().size(), 1u);

    // While it is away the port does not open, and the driver says so once.
    for (int outage = 1; outage <= 2; ++outage) {
        m_ser2net.reset();
        EXPECT_EQ(Send(), SMS_PORT_FAILED);
        EXPECT_EQ(Send(), SMS_PORT_FAILED);
        EXPECT_EQ(m_modem->Messages().size(), size_t(outage));
        EXPECT_EQ(Count(DriverLog(), "Cannot connect to 127.0.0.1:" + std::to_string(s_port)), size_t(outage));

        ASSERT_TRUE(StartServer());
        EXPECT_EQ(Send(), SMS_SENT) << DriverLog() << m_ser2net->Output();
        EXPECT_EQ(m_modem->Messages().size(), size_t(outage + 1));
    }
}

// ser2net stops (SIGSTOP) past every time-out while the port is used: each
// send in that time fails in bounded time, the messages reach the modem
// only once it runs again, and then each exactly once.
TEST_F(SendrixSer2netTest, APausedServerFailsTheSendAndRecovers) {
    StartModem();
    ASSERT_TRUE(StartServer());
    Settings();
    ASSERT_EQ(Send(), SMS_SENT) << DriverLog();
    int pid = 0;
    std::ifstream(s_root + "/ser2net.pid") >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    EXPECT_NE(Send(), SMS_SENT);
    EXPECT_NE(Send(), SMS_SENT);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    EXPECT_EQ(Send(), SMS_SENT) << DriverLog();
    EXPECT_EQ(Send(), SMS_SENT) << DriverLog();
    EXPECT_EQ(m_modem->Messages().size(), 3u);
}

// The network hands the modem's answers over in pieces further apart than
// the quiet time that ends a read: each answer is read whole. Before, "OK"
// read as "O" then "K", and a confirmation cut after "+CMGS:" failed a
// message the modem had taken (which the sender would send again).
TEST_F(SendrixSer2netTest, AnswersInPiecesAreReadWhole) {
    Config config;
    config.replyGap = 150;
    StartModem(config);
    ASSERT_TRUE(StartServer());
    Settings();
    EXPECT_EQ(Send(), SMS_SENT);
    BYTE block[16] = {};
    block[0] = 2;
    block[8] = 'A';
    EXPECT_EQ(app().SendPDUMessage(block, 2, u"49", u"", u"1701234"), SMS_SENT);
    EXPECT_EQ(m_modem->Messages().size(), 2u);
    const std::vector<std::string> expected = {
        "ATZ", "AT+CMGF?", "AT+CMGF=1", "AT+CSCS=\"IRA\"", "AT+CSMP=17,167,0,0", "AT+CMGS=\"01701234\"",
        "ATZ", "AT+CMGF?", "AT+CMGF=0", "AT+CMGS=14"};
    EXPECT_EQ(m_modem->Commands(), expected);
}

// A modem that answers garbage, half a line or an error to a command fails
// the step it answers, and a message the modem has not confirmed is
// reported not sent.
TEST_F(SendrixSer2netTest, FaultyAnswersFailTheStepTheyAnswer) {
    ASSERT_TRUE(StartServer());
    const struct {
        const char* verb;
        int expected;
        size_t received;
    } steps[] = {
        {"ATZ", SMS_INIT_FAILED, 0},
        {"AT+CMGF", SMS_TEXT_FORMAT_FAILED, 0},
        {"AT+CSCS", SMS_TEXT_FORMAT_FAILED, 0},
        {"AT+CSMP", SMS_TEXT_FORMAT_FAILED, 0},
        {"AT+CMGS", SMS_NO_PROMPT, 0},
        {"BODY", SMS_NOT_CONFIRMED, 1},
    };
    const char* answers[] = {"\r\n\x01\xfe#@!%\r\n", "\r\nO", "\r\n+CMS ERROR: 500\r\n", "\r\n+CMGS: 7\r\n"};
    for (const auto& step : steps)
        for (const char* answer : answers) {
            SCOPED_TRACE(std::string(step.verb) + " " + answer);
            Config config;
            config.replies[step.verb] = answer;
            StartModem(config);
            Settings();
            EXPECT_EQ(Send(), step.expected);
            EXPECT_EQ(m_modem->Messages().size(), step.received);
            m_modem.reset();
        }
}

// The connection goes while the plug-in waits for the prompt, and while it
// waits for the confirmation of a body the modem has: each send fails (the
// second as not confirmed, since the modem may have sent it), and once the
// server is back the next message goes once, its dialogue from the start.
TEST_F(SendrixSer2netTest, AConnectionCutWhileSendingFailsTheSend) {
    const struct {
        const char* name;
        std::function<void(Config&)> modem;
        std::function<bool(ModemStandIn&)> cutWhen;
        int expected;
        size_t received;
    } cases[] = {
        {"waiting for the prompt", [](Config& c) { c.silent.insert("AT+CMGS"); },
         [](ModemStandIn& m) { return !m.Commands().empty() && m.Commands().back().rfind("AT+CMGS", 0) == 0; },
         SMS_NO_PROMPT, 0},
        {"waiting for the confirmation", [](Config& c) { c.confirm = false; },
         [](ModemStandIn& m) { return !m.Messages().empty(); }, SMS_NOT_CONFIRMED, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        c.modem(config);
        StartModem(config);
        ASSERT_TRUE(StartServer());
        Settings("2000");
        auto result = std::async(std::launch::async, [&] { return Send(); });
        EXPECT_TRUE(testutil::WaitUntil([&] { return c.cutWhen(*m_modem); }, 15000));
        m_ser2net.reset();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(result.get(), c.expected);
        EXPECT_EQ(m_modem->Messages().size(), c.received);

        StartModem();
        ASSERT_TRUE(StartServer());
        Settings();
        EXPECT_EQ(Send(), SMS_SENT) << DriverLog();
        EXPECT_EQ(m_modem->Messages().size(), 1u);
        ASSERT_FALSE(m_modem->Commands().empty());
        EXPECT_EQ(m_modem->Commands().front(), "ATZ");
        m_ser2net.reset();
        m_modem.reset();
    }
}

// ser2net stops in the middle of a dialogue, past every time-out: the send
// fails in bounded time, the commands it left in the network are not made
// into a message when ser2net runs again (the modem's wait for a body is
// cancelled), and the next messages go once each.
TEST_F(SendrixSer2netTest, AServerPausedMidDialogueLeavesNoMessageBehind) {
    for (const char* at : {"AT+CMGF?", "AT+CSMP=17,167,0,0", "AT+CMGS=\"01701234\""}) {
        SCOPED_TRACE(at);
        // A modem that ser2net's hang-up does not reset.
        Config config;
        config.keepsState = true;
        StartModem(config);
        ASSERT_TRUE(StartServer());
        Settings();
        int pid = 0;
        std::ifstream(s_root + "/ser2net.pid") >> pid;
        ASSERT_GT(pid, 0);
        auto result = std::async(std::launch::async, [&] { return Send(); });
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                const auto commands = m_modem->Commands();
                return !commands.empty() && commands.back() == at;
            },
            15000));
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const int paused = result.get();
        EXPECT_NE(paused, SMS_SENT);
        ASSERT_EQ(kill(pid, SIGCONT), 0);
        EXPECT_EQ(Send(), SMS_SENT) << DriverLog();
        EXPECT_EQ(Send(), SMS_SENT) << DriverLog();
        // A body that went before the pause reaches the modem when ser2net
        // runs again: the send said it was not confirmed, not that it failed.
        EXPECT_EQ(m_modem->Messages().size(), paused == SMS_NOT_CONFIRMED ? 3u : 2u)
            << paused << ::testing::PrintToString(m_modem->Commands());
        for (const auto& m : m_modem->Messages()) EXPECT_EQ(m.body, "Pump 2 tripped");
        m_ser2net.reset();
        m_modem.reset();
    }
}

}  // namespace
