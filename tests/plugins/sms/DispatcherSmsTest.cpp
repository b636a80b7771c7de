// The stand-in dispatcher (bin/Dispatcher) with the SMS plug-in beside it:
// records written into its queue as the runtime writes them come out of
// the stand-in modem as SMS, in text mode and in PDU mode (read back by
// python3-gammu); the plug-in's port is mapped while the dispatcher runs
// and given back when it ends.
#include "platform/platform.h"

#include "runtime/alarms/XQueue.h"
#include "runtime/alarms/XQueueLayout.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/WaitUntil.h"
#include "tests/plugins/sms/Gammu.h"
#include "tools/modem/ModemStandIn.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A record as the runtime's dispatcher link writes it, for the sample's
// operator (or, without a user, for the group).
std::u16string Entry(const std::u16string& text, bool user) {
    const std::u16string record = u"sms|" + text + u"|2|Operators|" + (user ? u"Operators|39|02|5550100" : u"|||") +
                                  u"|||||||" + (user ? u"operator@plant.example" : u"") + u"||0";
    return u"0000001 00001F2A: " + plat::FromUtf8(std::to_string(record.size())) + u" " + record;
}

struct ModeCase {
    const char* name;
    bool pdu;
    // Per text sent: what the modem took (text mode "charset|body", PDU
    // mode gammu's "number|coding|text").
    std::vector<std::pair<std::u16string, std::string>> messages;
};

class DispatcherSmsTest : public ::testing::TestWithParam<ModeCase> {
protected:
    testutil::ScopedDataRoot m_root{"dispatcher-sms"};
};

TEST_P(DispatcherSmsTest, RecordsBecomeSmsThroughThePlugIn) {
    const ModeCase& mode = GetParam();
    const std::string link = m_root.Path() + "/modem";
    modemstandin::ModemStandIn modem;
    ASSERT_TRUE(modem.Start(link));
    std::ofstream(m_root.Path() + "/sms.xml")
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<SMSSettings><GeneralSettings "
           "PortSettings=\"COM5:115200,n,8,1\" TimeOut=\"200\" PDUMode=\""
        << (mode.pdu ? 1 : 0) << "\"/></SMSSettings>\n";

    const std::string queue = "SmsTestQueue" + std::to_string(getpid()) + mode.name;
    std::vector<std::string> args = {std::string(SHMI_BIN_DIR) + "/Dispatcher",
                                     "--queue",
                                     queue,
                                     "--out",
                                     m_root.Path() + "/records.txt",
                                     "--sms-settings",
                                     "\\sms.xml",
                                     "--sms-port",
                                     "COM5:=" + link};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("SHMI_ROOT=", 0) != 0) env.push_back(*e);
    env.push_back("SHMI_ROOT=" + m_root.Path());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);

    {
        CXQueue client;
        ASSERT_TRUE(testutil::WaitUntil([&] { return client.Open(plat::FromUtf8(queue).c_str()) == xqueue::XQ_OK; },
                                        30000, 50));
        for (const auto& m : mode.messages)
            for (bool user : {true, false}) {
                const std::u16string entry = Entry(m.first, user);
                std::vector<uint8_t> bytes;
                for (char16_t c : entry) bytes.insert(bytes.end(), {uint8_t(c), uint8_t(c >> 8)});
                bytes.insert(bytes.end(), {0, 0});
                ASSERT_EQ(client.Write(bytes.data(), DWORD(bytes.size())), xqueue::XQ_OK);
            }
        // The group's records name no number and send nothing.
        EXPECT_TRUE(modem.WaitForMessages(mode.messages.size(), 60000));
        EXPECT_NE(Read(m_root.Path() + "/registry.xml").find(link), std::string::npos);
    }  // the last client leaves: the dispatcher ends
    int status = -1;
    ASSERT_TRUE(testutil::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000, 20));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const auto messages = modem.Messages();
    ASSERT_EQ(messages.size(), mode.messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(plat::ToUtf8(mode.messages[i].first));
        EXPECT_EQ(messages[i].pdu, mode.pdu);
        if (mode.pdu) {
            EXPECT_EQ(smstest::DecodeWithGammu(messages[i].body), mode.messages[i].second);
        } else {
            EXPECT_EQ(messages[i].destination, "+39025550100");
            EXPECT_EQ(messages[i].charset + "|" + messages[i].body, mode.messages[i].second);
        }
    }
    EXPECT_EQ(Read(m_root.Path() + "/registry.xml").find(link), std::string::npos);
    EXPECT_NE(Read(m_root.Path() + "/records.txt").find("sms|Plant ALARM ON Feed pump running|2|"), std::string::npos);
}

const ModeCase kModes[] = {
    {"Text",
     false,
     {{u"Plant ALARM ON Feed pump running", "IRA|Plant ALARM ON Feed pump running"},
      {u"Plant ALARM OFF K\u00fchlung", "UCS2|0050006C0061006E007400200041004C00410052004D0020004F00460046002000"
                                        "4B00FC0068006C0075006E0067"}}},
    {"Pdu",
     true,
     {{u"Plant ALARM ON Feed pump running", "+39025550100|Default_No_Compression|Plant ALARM ON Feed pump running"},
      {u"Plant ALARM OFF K\u00fchlung", "+39025550100|Unicode_No_Compression|Plant ALARM OFF K\xc3\xbchlung"},
      {u"Tank_3 @ $5", "+39025550100|Default_No_Compression|Tank_3 @ $5"}}},
};

INSTANTIATE_TEST_SUITE_P(Modes, DispatcherSmsTest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
