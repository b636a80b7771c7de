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
#include "tools/dispatcher/SmsSender.h"
#include "tools/modem/ModemStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include <fcntl.h>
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

// One run of the dispatcher on the modem: the texts go into its queue as
// user and group records, and the run ends when the modem has had
// `expected` messages and the last client has left.
struct DispatcherRun {
    std::vector<modemstandin::Message> messages;
    std::string output;  // the dispatcher's standard output
};

// Starts the dispatcher on the modem at link with its queue; its standard
// output goes to outputFile. -1 when it cannot be started.
pid_t SpawnDispatcher(const std::string& root, bool pdu, const std::string& link, const std::string& queue,
                      const std::string& outputFile) {
    std::ofstream(root + "/sms.xml")
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<SMSSettings><GeneralSettings "
           "PortSettings=\"COM5:115200,n,8,1\" TimeOut=\"200\" ConfirmTimeOut=\"400\" PDUMode=\""
        << (pdu ? 1 : 0) << "\"/></SMSSettings>\n";
    std::vector<std::string> args = {std::string(SHMI_BIN_DIR) + "/Dispatcher",
                                     "--queue",
                                     queue,
                                     "--out",
                                     root + "/records.txt",
                                     "--sms-settings",
                                     "\\sms.xml",
                                     "--sms-port",
                                     "COM5:=" + link};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("SHMI_ROOT=", 0) != 0) env.push_back(*e);
    env.push_back("SHMI_ROOT=" + root);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    return spawned == 0 ? pid : -1;
}

// Writes one entry into the dispatcher's queue as the runtime's client does.
void WriteEntry(CXQueue& client, const std::u16string& entry) {
    std::vector<uint8_t> bytes;
    for (char16_t c : entry) bytes.insert(bytes.end(), {uint8_t(c), uint8_t(c >> 8)});
    bytes.insert(bytes.end(), {0, 0});
    EXPECT_EQ(client.Write(bytes.data(), DWORD(bytes.size())), xqueue::XQ_OK);
}

DispatcherRun RunDispatcher(const std::string& root, bool pdu, const modemstandin::Config& config,
                            const std::vector<std::u16string>& texts, size_t expected) {
    DispatcherRun run;
    const std::string link = root + "/modem";
    modemstandin::ModemStandIn modem(config);
    EXPECT_TRUE(modem.Start(link));
    const std::string queue = "SmsTestQueue" + std::to_string(getpid()) + (pdu ? "Pdu" : "Text");
    const std::string outputFile = root + "/dispatcher-output.txt";
    const pid_t pid = SpawnDispatcher(root, pdu, link, queue, outputFile);
    if (pid < 0) return run;

    {
        CXQueue client;
        EXPECT_TRUE(testutil::WaitUntil([&] { return client.Open(plat::FromUtf8(queue).c_str()) == xqueue::XQ_OK; },
                                        30000, 50));
        for (const auto& text : texts)
            for (bool user : {true, false}) WriteEntry(client, Entry(text, user));
        // The group's records name no number and send nothing.
        EXPECT_TRUE(modem.WaitForMessages(expected, 60000));
        EXPECT_NE(Read(root + "/registry.xml").find(link), std::string::npos);
    }  // the last client leaves: the dispatcher ends
    int status = -1;
    EXPECT_TRUE(testutil::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000, 20));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Read(root + "/registry.xml").find(link), std::string::npos);
    run.messages = modem.Messages();
    run.output = Read(outputFile);
    return run;
}

// The text of a text-mode body: IRA as it stands, UCS2 from its hex.
std::u16string TextOf(const modemstandin::Message& m) {
    if (m.charset != "UCS2") return plat::FromUtf8(m.body);
    std::u16string text;
    for (size_t i = 0; i + 4 <= m.body.size(); i += 4) text += char16_t(std::stoul(m.body.substr(i, 4), nullptr, 16));
    return text;
}

struct ModeCase {
    const char* name;
    bool pdu;
    // Per text sent: what the modem took, one entry a message (text mode
    // "charset|body", PDU mode gammu's "number|coding|text").
    std::vector<std::pair<std::u16string, std::vector<std::string>>> messages;
};

class DispatcherSmsTest : public ::testing::TestWithParam<ModeCase> {
protected:
    testutil::ScopedDataRoot m_root{"dispatcher-sms"};
};

TEST_P(DispatcherSmsTest, RecordsBecomeSmsThroughThePlugIn) {
    const ModeCase& mode = GetParam();
    std::vector<std::u16string> texts;
    std::vector<std::string> expected;
    for (const auto& m : mode.messages) {
        texts.push_back(m.first);
        expected.insert(expected.end(), m.second.begin(), m.second.end());
    }
    const DispatcherRun run = RunDispatcher(m_root.Path(), mode.pdu, {}, texts, expected.size());
    ASSERT_EQ(run.messages.size(), expected.size()) << run.output;
    for (size_t i = 0; i < run.messages.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        const auto& message = run.messages[i];
        EXPECT_EQ(message.pdu, mode.pdu);
        if (mode.pdu) {
            EXPECT_EQ(smstest::DecodeWithGammu(message.body), expected[i]);
        } else {
            EXPECT_EQ(message.destination, "+39025550100");
            EXPECT_EQ(message.charset + "|" + plat::ToUtf8(TextOf(message)), expected[i]);
        }
    }
    EXPECT_EQ(run.output.find("not sent"), std::string::npos) << run.output;
    EXPECT_NE(Read(m_root.Path() + "/records.txt").find("sms|Plant ALARM ON Feed pump running|2|"), std::string::npos);
}

// Texts longer than one message: 7-bit ones past 160 septets, others past
// 70 UCS-2 units, split at blanks.
const std::u16string kLongAscii =
    u"Plant ALARM ON Tank 3 level high: the feed pump stopped, the inlet valve closed "
    u"and the overflow alarm of the north basin is on since 06:00, operator to site at once";
const std::u16string kLongUmlauts =
    u"Plant ALARM ON K\u00fchlung aus: der Vorlauf ist \u00fcber 90 Grad, Pumpe pr\u00fcfen und Ventil schlie\u00dfen";
const std::string kAsciiParts[] = {
    "1/2 Plant ALARM ON Tank 3 level high: the feed pump stopped, the inlet valve closed and the overflow alarm of "
    "the north basin is on since 06:00, operator to",
    "2/2 site at once"};
const std::string kUmlautParts[] = {"1/2 Plant ALARM ON K\xc3\xbchlung aus: der Vorlauf ist \xc3\xbc"
                                    "ber 90 Grad, Pumpe",
                                    "2/2 pr\xc3\xbc"
                                    "fen und Ventil schlie\xc3\x9f"
                                    "en"};

const ModeCase kModes[] = {
    {"Text",
     false,
     {{u"Plant ALARM ON Feed pump running", {"IRA|Plant ALARM ON Feed pump running"}},
      {u"Plant ALARM OFF K\u00fchlung", {"UCS2|Plant ALARM OFF K\xc3\xbchlung"}},
      {kLongAscii, {std::string("IRA|") + kAsciiParts[0], std::string("IRA|") + kAsciiParts[1]}},
      {kLongUmlauts, {std::string("UCS2|") + kUmlautParts[0], std::string("UCS2|") + kUmlautParts[1]}}}},
    {"Pdu",
     true,
     {{u"Plant ALARM ON Feed pump running", {"+39025550100|Default_No_Compression|Plant ALARM ON Feed pump running"}},
      {u"Plant ALARM OFF K\u00fchlung", {"+39025550100|Unicode_No_Compression|Plant ALARM OFF K\xc3\xbchlung"}},
      {u"Tank_3 @ $5", {"+39025550100|Default_No_Compression|Tank_3 @ $5"}},
      {kLongAscii,
       {std::string("+39025550100|Default_No_Compression|") + kAsciiParts[0],
        std::string("+39025550100|Default_No_Compression|") + kAsciiParts[1]}},
      {kLongUmlauts,
       {std::string("+39025550100|Unicode_No_Compression|") + kUmlautParts[0],
        std::string("+39025550100|Unicode_No_Compression|") + kUmlautParts[1]}}}},
};

INSTANTIATE_TEST_SUITE_P(Modes, DispatcherSmsTest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// How texts are split: what one message carries in each mode, the "k/n "
// numbering and its room, and the bound on the parts of one record.
TEST(DispatcherSmsParts, EachPartFitsOneMessage) {
    using dispatcher::SmsParts;
    const std::u16string letters(320, u'a');
    struct Case {
        const char* name;
        std::u16string text;
        bool pdu;
        std::vector<std::u16string> parts;
    };
    const Case cases[] = {
        {"fits", std::u16string(160, u'a'), false, {std::u16string(160, u'a')}},
        {"empty", u"", true, {u""}},
        // No blank: cut where the room ends, 156 letters after "1/3 ".
        {"no blank",
         letters,
         false,
         {u"1/3 " + letters.substr(0, 156), u"2/3 " + letters.substr(0, 156), u"3/3 " + letters.substr(0, 8)}},
        // Text mode's modem takes "{" as two septets; PDU mode sends it as UCS-2.
        {"braces text mode", std::u16string(80, u'{'), false, {std::u16string(80, u'{')}},
        {"braces in PDU", std::u16string(80, u'{'), true, {u"1/2 " + std::u16string(66, u'{'), u"2/2 {{{{{{{{{{{{{{"}},
        // A pair of surrogates is never cut in two.
        {"surrogates",
         std::u16string(65, u'x') + u"\U0001F525" + std::u16string(10, u'x'),
         true,
         {u"1/2 " + std::u16string(65, u'x'), u"2/2 \U0001F525" + std::u16string(10, u'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t needed = 0;
        EXPECT_EQ(SmsParts(c.text, c.pdu, 10, &needed), c.parts);
        EXPECT_EQ(needed, c.parts.size());
    }
    // Ten parts and more: "k/nn " takes two digits more of each.
    std::u16string words;
    while (words.size() < 1500) words += u"level ";
    words.pop_back();
    size_t needed = 0;
    const auto parts = SmsParts(words, false, 5, &needed);
    EXPECT_EQ(needed, 10u);
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0].substr(0, 5), u"1/10 ");
    for (const auto& part : parts) EXPECT_LE(part.size(), 160u);
    const auto all = SmsParts(words, false, 10, &needed);
    std::u16string joined;
    // Split at blanks only, so nothing but the blanks at the cuts is left out.
    for (const auto& part : all) joined += (joined.empty() ? u"" : u" ") + part.substr(part.find(u' ') + 1);
    EXPECT_EQ(joined, words);
}

// A message the modem took without confirming it may have gone: the
// dispatcher says so and does not send it again; one the modem refused is
// said to be refused. Either way the next record still goes.
TEST(DispatcherSmsResultTest, AnUnconfirmedSmsIsNotSentAgain) {
    const struct {
        const char* name;
        const char* reply;
        const char* said;
    } cases[] = {
        {"no confirmation", nullptr, ": -9 (may have been sent: the modem did not confirm it; not sent again)"},
        {"refused", "\r\n+CMS ERROR: 500\r\n", ": -9 (refused by the modem, not sent)"},
    };
    for (const bool pdu : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(pdu ? "PDU " : "text ") + c.name);
            testutil::ScopedDataRoot root("dispatcher-sms-result");
            modemstandin::Config config;
            if (c.reply)
                config.replies["BODY"] = c.reply;
            else
                config.confirm = false;
            const DispatcherRun run =
                RunDispatcher(root.Path(), pdu, config, {u"Pump 1 tripped", u"Pump 2 tripped"}, 2);
            // Each at the modem once, in its order.
            ASSERT_EQ(run.messages.size(), 2u) << run.output;
            EXPECT_NE(run.output.find("SMS to 39025550100" + std::string(c.said)), std::string::npos) << run.output;
            size_t said = 0;
            for (size_t at = 0; (at = run.output.find(c.said, at)) != std::string::npos; ++at) ++said;
            EXPECT_EQ(said, 2u) << run.output;
        }
}

// A stop while the modem holds a send (it refuses the message format, which
// the plug-in tries again for a minute) ends the send at once and the
// dispatcher with it, by each of its roads: the thread is joined, never left
// running under the objects the process tears down (ASan would say so in
// the exit status). The message is said not sent and the port's mapping
// goes back.
TEST(DispatcherSmsStopTest, AStopEndsASendInProgress) {
    enum Road { Terminate, Interrupt, LastClientLeaves };
    for (const Road road : {Terminate, Interrupt, LastClientLeaves})
        for (const bool pdu : {false, true}) {
            SCOPED_TRACE(std::string(pdu ? "PDU " : "text ") + std::to_string(int(road)));
            testutil::ScopedDataRoot root("dispatcher-sms-stop");
            modemstandin::Config config;
            config.formatErrors = 1 << 20;
            config.format = pdu ? 1 : 0;  // the other mode's: the plug-in must change it
            const std::string link = root.Path() + "/modem";
            modemstandin::ModemStandIn modem(config);
            ASSERT_TRUE(modem.Start(link));
            const std::string queue = "SmsStopQueue" + std::to_string(getpid()) + (pdu ? "Pdu" : "Text");
            const std::string outputFile = root.Path() + "/dispatcher-output.txt";
            const pid_t pid = SpawnDispatcher(root.Path(), pdu, link, queue, outputFile);
            ASSERT_GT(pid, 0);
            auto client = std::make_unique<CXQueue>();
            ASSERT_TRUE(testutil::WaitUntil(
                [&] { return client->Open(plat::FromUtf8(queue).c_str()) == xqueue::XQ_OK; }, 30000, 50));
            WriteEntry(*client, Entry(u"Pump 1 tripped", true));
            // The plug-in is in its format retry.
            const std::string format = pdu ? "AT+CMGF=0" : "AT+CMGF=1";
            EXPECT_TRUE(testutil::WaitUntil(
                [&] {
                    const auto commands = modem.Commands();
                    return std::count(commands.begin(), commands.end(), format) >= 2;
                },
                30000, 20));
            if (road == LastClientLeaves)
                client.reset();
            else
                kill(pid, road == Terminate ? SIGTERM : SIGINT);
            int status = -1;
            const bool ended = testutil::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5000, 20);
            if (!ended) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            EXPECT_TRUE(ended) << Read(outputFile);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            const std::string output = Read(outputFile);
            EXPECT_NE(output.find("Dispatcher: ending: SMS and after to 39025550100 not sent"), std::string::npos)
                << output;
            EXPECT_TRUE(modem.Messages().empty());
            EXPECT_EQ(Read(root.Path() + "/registry.xml").find(link), std::string::npos);
        }
}

}  // namespace
