// Sendrix against the stand-in modem on a pseudo-terminal: the AT dialogue
// from a table of modem behaviours, the PDUs read back by an independent
// decoder (python3-gammu), the settings file and the port text, and the
// deliverable's entry points as the dispatcher calls them.
#include "platform/platform.h"

#include "plugins/sms/ModuleApp.h"
#include "plugins/sms/Sendrix.h"
#include "tests/common/DeliverableModule.h"
#include "tests/plugins/sms/Gammu.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/WaitUntil.h"
#include "tools/modem/ModemStandIn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using modemstandin::Config;
using modemstandin::ModemStandIn;

void SetString(HKEY root, const char16_t* key, const char16_t* name, const std::u16string& value) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD((value.size() + 1) * 2));
    RegCloseKey(k);
}

std::string SettingsXml(const std::string& attributes) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<SMSSettings><GeneralSettings " + attributes +
           "/></SMSSettings>\n";
}

using smstest::DecodeWithGammu;

class SendrixTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_link = m_root.Path() + "/modem";
        SetString(HKEY_LOCAL_MACHINE, u"Drivers\\SerialPorts", u"COM3:", plat::FromUtf8(m_link));
        SetString(HKEY_LOCAL_MACHINE, u"Drivers\\SerialPorts", u"COM7:",
                  plat::FromUtf8(m_root.Path() + "/no-such-tty"));
    }

    void StartModem(const Config& config) {
        m_modem = std::make_unique<ModemStandIn>(config);
        ASSERT_TRUE(m_modem->Start(m_link));
    }

    // Writes the settings file and loads it into the plug-in object.
    void Settings(std::string attributes) {
        const std::string path = m_root.Path() + "/sms.xml";
        if (attributes.find("PortSettings") == std::string::npos) attributes += " PortSettings=\"COM3:115200,n,8,1\"";
        std::ofstream(path) << SettingsXml(attributes);
        ASSERT_EQ(app().LoadSettings(u"\\sms.xml"), 1);
    }

    static CModuleApp& app() { return TheModuleApp(); }

    std::vector<std::string> Commands() { return m_modem->Commands(); }
    bool Sent(const std::string& command) {
        for (const auto& c : Commands())
            if (c == command) return true;
        return false;
    }

    testutil::ScopedDataRoot m_root{"sendrix"};
    std::string m_link;
    std::unique_ptr<ModemStandIn> m_modem;
};

// A confirmation that never comes is given up after 600 ms here.
const char* kBase = "TimeOut=\"300\" ConfirmTimeOut=\"600\" InitializationString=\"  ATZ  \"";

TEST_F(SendrixTest, TextModeSendsThroughTheModemAndWaitsForItsReference) {
    StartModem({});
    Settings(kBase);
    EXPECT_EQ(app().SendKivMessage(u"Tank 3 level high", u"49", u"171", u"2345678"), SMS_SENT);
    ASSERT_EQ(m_modem->Messages().size(), 1u);
    const auto m = m_modem->Messages()[0];
    EXPECT_FALSE(m.pdu);
    EXPECT_EQ(m.destination, "+491712345678");
    EXPECT_EQ(m.body, "Tank 3 level high");
    EXPECT_EQ(m.charset, "IRA");
    const std::vector<std::string> expected = {
        "ATZ", "AT+CMGF?", "AT+CMGF=1", "AT+CSCS=\"IRA\"", "AT+CSMP=17,167,0,0", "AT+CMGS=\"+491712345678\""};
    EXPECT_EQ(Commands(), expected);
}

TEST_F(SendrixTest, TextBeyondAsciiGoesAsUcs2NotCutToLowBytes) {
    StartModem({});
    Settings(kBase);
    EXPECT_EQ(app().SendKivMessage(u"Druck \u00fcber 5\u20ac", u"+49", u"", u"1701234"), SMS_SENT);
    ASSERT_EQ(m_modem->Messages().size(), 1u);
    EXPECT_EQ(m_modem->Messages()[0].charset, "UCS2");
    EXPECT_EQ(m_modem->Messages()[0].body, "0044007200750063006B002000FC0062006500720020003520AC");
    EXPECT_EQ(m_modem->Messages()[0].destination, "+491701234");  // one plus, however the country code is written
    EXPECT_TRUE(Sent("AT+CSMP=17,167,0,8"));
}

struct DialogueCase {
    const char* name;
    std::function<void(Config&)> modem;
    std::string settings;
    int expected;
};

class SendrixDialogue : public SendrixTest, public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(SendrixDialogue, ResultFollowsTheModemsAnswers) {
    Config config;
    GetParam().modem(config);
    StartModem(config);
    Settings(std::string(kBase) + " " + GetParam().settings);
    app().m_formatRetryWindow = 1500;
    EXPECT_EQ(app().SendKivMessage(u"Alarm", u"", u"", u"01701234"), GetParam().expected);
}

const DialogueCase kDialogueCases[] = {
    {"InitRefused", [](Config& c) { c.errors.insert("ATZ"); }, "", SMS_INIT_FAILED},
    {"PinAccepted", [](Config& c) { c.pinState = "SIM PIN"; }, "EnablePIN=\"1\" PIN=\"1234\"", SMS_SENT},
    {"PinRefused", [](Config& c) { c.pinState = "SIM PIN"; }, "EnablePIN=\"1\" PIN=\"9999\"", SMS_PIN_FAILED},
    {"EmptyPinNotSent", [](Config& c) { c.pinState = "SIM PIN"; }, "EnablePIN=\"1\"", SMS_PIN_FAILED},
    {"Pin2", [](Config& c) { c.pinState = "SIM PIN2"; }, "EnablePIN=\"1\" PIN2=\"4321\"", SMS_SENT},
    {"PukWithNewPin", [](Config& c) { c.pinState = "SIM PUK"; }, "EnablePIN=\"1\" PIN=\"2468\" PUK=\"12345678\"",
     SMS_SENT},
    {"PukWithoutPin", [](Config& c) { c.pinState = "SIM PUK"; }, "EnablePIN=\"1\" PUK=\"12345678\"", SMS_PIN_FAILED},
    {"PinQueryError", [](Config& c) { c.errors.insert("AT+CPIN"); }, "EnablePIN=\"1\" PIN=\"1234\"", SMS_PIN_FAILED},
    {"ServiceCentreSet", [](Config&) {}, "EnableServiceCenter=\"1\" ServiceCenterNumber=\"+4917200000\"", SMS_SENT},
    {"FormatRetried", [](Config& c) { c.formatErrors = 2; }, "", SMS_SENT},
    {"FormatNeverTaken", [](Config& c) { c.formatErrors = 1000; }, "", SMS_TEXT_FORMAT_FAILED},
    {"NoPrompt", [](Config& c) { c.silent.insert("AT+CMGS"); }, "", SMS_NO_PROMPT},
    {"PromptRefused", [](Config& c) { c.errors.insert("AT+CMGS"); }, "", SMS_NO_PROMPT},
    {"NoConfirmation", [](Config& c) { c.confirm = false; }, "", SMS_NOT_CONFIRMED},
    {"PortMissing", [](Config&) {}, "PortSettings=\"COM7:9600,n,8,1\"", SMS_PORT_FAILED},
};

INSTANTIATE_TEST_SUITE_P(Table, SendrixDialogue, ::testing::ValuesIn(kDialogueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A message arrives while one is being sent: the modem's unsolicited result
// code comes on its own before the answer the dialogue waits for. It is not
// that answer: the prompt and the confirmation are still waited for, and a
// message sent is reported sent (not failed, which would send it again).
TEST_F(SendrixTest, AnIncomingMessageDuringTheDialogueIsNotItsAnswer) {
    struct Case {
        const char* key;
        const char* urc;
        bool pdu;
    } cases[] = {
        {"AT+CMGS", "\r\n+CMTI: \"SM\",3\r\n", false},
        {"BODY", "\r\n+CMTI: \"SM\",4\r\n", false},
        {"AT+CMGF", "\r\nRING\r\n", false},
        // A message delivered at once: its text is no error answer.
        {"BODY", "\r\n+CMT: \"+4917012\",,\"27/01/01,06:00:00+04\"\r\nPump ERROR at 6\r\n", false},
        {"AT+CMGS", "\r\n+CMTI: \"ME\",1\r\n", true},
        {"BODY", "\r\n+CDSI: \"SR\",2\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.urc);
        Config config;
        config.unsolicited[c.key] = c.urc;
        StartModem(config);
        Settings(kBase);
        if (c.pdu) {
            BYTE block[16] = {};
            block[8] = 'A';
            EXPECT_EQ(app().SendPDUMessage(block, 2, u"", u"", u"0170"), SMS_SENT);
        } else {
            EXPECT_EQ(app().SendKivMessage(u"Alarm", u"", u"", u"01701234"), SMS_SENT);
        }
        EXPECT_EQ(m_modem->Messages().size(), 1u);
        m_modem.reset();
    }
}

// -9 covers a modem that refused the message and one whose confirmation did
// not come or could not be read after it took the whole message: that one
// may have gone, and a caller that sends it again sends it twice.
TEST_F(SendrixTest, AnUnconfirmedSendIsToldFromARefusedOne) {
    const struct {
        const char* name;
        std::function<void(Config&)> modem;
        int expected;
        bool unconfirmed;
    } cases[] = {
        {"no confirmation", [](Config& c) { c.confirm = false; }, SMS_NOT_CONFIRMED, true},
        {"garbage", [](Config& c) { c.replies["BODY"] = "\r\n\x01\xfe#@!%\r\n"; }, SMS_NOT_CONFIRMED, true},
        {"reference without OK", [](Config& c) { c.replies["BODY"] = "\r\n+CMGS: 7\r\n"; }, SMS_NOT_CONFIRMED, true},
        {"refused", [](Config& c) { c.replies["BODY"] = "\r\n+CMS ERROR: 500\r\n"; }, SMS_NOT_CONFIRMED, false},
        {"refused without a code", [](Config& c) { c.replies["BODY"] = "\r\nERROR\r\n"; }, SMS_NOT_CONFIRMED, false},
        {"no prompt", [](Config& c) { c.silent.insert("AT+CMGS"); }, SMS_NO_PROMPT, false},
        {"sent", [](Config&) {}, SMS_SENT, false},
    };
    for (const bool pdu : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(pdu ? "PDU " : "text ") + c.name);
            Config config;
            c.modem(config);
            StartModem(config);
            Settings(kBase);
            BYTE block[16] = {};
            block[0] = 2;
            block[8] = 'A';
            const int result = pdu ? app().SendPDUMessage(block, 2, u"", u"", u"0170")
                                   : app().SendKivMessage(u"Alarm", u"", u"", u"01701234");
            EXPECT_EQ(result, c.expected);
            EXPECT_EQ(app().LastSendUnconfirmed(), c.unconfirmed);
            m_modem.reset();
        }
}

// The modem confirms a message once the network took it, seconds after the
// body and well past the time-out of a command: the send waits for that,
// in both modes.
TEST_F(SendrixTest, ASlowConfirmationIsWaitedFor) {
    for (const bool pdu : {false, true}) {
        SCOPED_TRACE(pdu ? "PDU" : "text");
        Config config;
        config.confirmDelay = 1500;
        StartModem(config);
        Settings("TimeOut=\"300\" ConfirmTimeOut=\"60000\"");
        BYTE block[16] = {};
        block[0] = 2;
        block[8] = 'A';
        const int result = pdu ? app().SendPDUMessage(block, 2, u"", u"", u"0170")
                               : app().SendKivMessage(u"Alarm", u"", u"", u"01701234");
        EXPECT_EQ(result, SMS_SENT);
        EXPECT_FALSE(app().LastSendUnconfirmed());
        m_modem.reset();
    }
}

// A stop while the confirmation is waited for ends the wait as soon as the
// time-out of a command has passed, not after the confirmation's minute;
// the message is said to be unconfirmed (the modem has it).
TEST_F(SendrixTest, ACancelEndsTheWaitForAConfirmation) {
    Config config;
    config.confirm = false;
    StartModem(config);
    Settings("TimeOut=\"300\" ConfirmTimeOut=\"60000\"");
    std::atomic<int> result{1};
    std::thread sender([&] { result = app().SendKivMessage(u"Alarm", u"", u"", u"01701234"); });
    ASSERT_TRUE(m_modem->WaitForMessages(1, 10000));
    app().CancelSends(true);
    const bool ended = testutil::WaitUntil([&] { return result != 1; }, 5000);
    sender.join();
    app().CancelSends(false);
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, SMS_NOT_CONFIRMED);
    EXPECT_TRUE(app().LastSendUnconfirmed());
}

TEST_F(SendrixTest, ServiceCentreAndPukCommandsCarryTheirCodes) {
    Config c;
    c.pinState = "SIM PUK";
    StartModem(c);
    Settings(std::string(kBase) + " EnablePIN=\"1\" PIN=\"2468\" PUK=\"12345678\" EnableServiceCenter=\"1\" "
                                  "ServiceCenterNumber=\"+4917200000\"");
    ASSERT_EQ(app().SendKivMessage(u"x", u"", u"", u"0170"), SMS_SENT);
    EXPECT_TRUE(Sent("AT+CPIN=\"12345678\",\"2468\""));
    EXPECT_TRUE(Sent("AT+CSCA=\"+4917200000\""));
    EXPECT_EQ(m_modem->PinState(), "READY");
}

TEST_F(SendrixTest, ARefusedPinIsNotSentAgainUntilTheSettingsAreRead) {
    Config c;
    c.pinState = "SIM PIN";
    StartModem(c);
    Settings(std::string(kBase) + " EnablePIN=\"1\" PIN=\"9999\"");
    EXPECT_EQ(app().SendKivMessage(u"x", u"", u"", u"0170"), SMS_PIN_FAILED);
    EXPECT_EQ(app().SendKivMessage(u"x", u"", u"", u"0170"), SMS_PIN_FAILED);
    int sent = 0;
    for (const auto& command : Commands()) sent += command == "AT+CPIN=9999";
    EXPECT_EQ(sent, 1);
    Settings(std::string(kBase) + " EnablePIN=\"1\" PIN=\"1234\"");
    EXPECT_EQ(app().SendKivMessage(u"x", u"", u"", u"0170"), SMS_SENT);
}

// One message carries 160 septets of the GSM alphabet (its extension's
// characters take two each) or 70 UCS2 units: a longer text is refused
// before the port is opened, not cut short or refused by the modem after
// the dialogue. '`' has no place in the GSM alphabet: such a text goes as
// UCS2 rather than changed by the modem's mapping.
TEST_F(SendrixTest, TextModeTakesWhatOneMessageCarries) {
    const struct {
        const char* name;
        std::u16string text;
        int expected;
        const char* charset;
    } cases[] = {
        {"160 letters", std::u16string(160, u'a'), SMS_SENT, "IRA"},
        {"161 letters", std::u16string(161, u'a'), SMS_BODY_FAILED, nullptr},
        {"80 braces", std::u16string(80, u'{'), SMS_SENT, "IRA"},
        {"80 braces and a letter", std::u16string(80, u'{') + u'a', SMS_BODY_FAILED, nullptr},
        {"70 umlauts", std::u16string(70, u'\u00fc'), SMS_SENT, "UCS2"},
        {"71 umlauts", std::u16string(71, u'\u00fc'), SMS_BODY_FAILED, nullptr},
        {"grave accent", u"a`b", SMS_SENT, "UCS2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartModem({});
        Settings(kBase);
        EXPECT_EQ(app().SendKivMessage(c.text.c_str(), u"", u"", u"01701234"), c.expected);
        if (c.charset) {
            ASSERT_EQ(m_modem->Messages().size(), 1u);
            EXPECT_EQ(m_modem->Messages()[0].charset, c.charset);
        } else {
            EXPECT_TRUE(Commands().empty());
        }
        m_modem.reset();
    }
}

// The modem took AT+CMGS but its prompt did not come in time: it waits for
// a body. The send fails and cancels that body (ESC), so that the next
// dialogue is not taken as the text of a message, to be sent with it.
TEST_F(SendrixTest, AMissedPromptLeavesNoBodyOpen) {
    for (const bool pdu : {false, true}) {
        SCOPED_TRACE(pdu ? "PDU" : "text");
        Config config;
        config.promptsLost = 1;
        config.keepsState = true;
        StartModem(config);
        Settings(kBase);
        BYTE block[16] = {};
        block[0] = 2;
        block[8] = 'A';
        auto send = [&] {
            return pdu ? app().SendPDUMessage(block, 2, u"", u"", u"0170")
                       : app().SendKivMessage(u"Alarm", u"", u"", u"01701234");
        };
        EXPECT_EQ(send(), SMS_NO_PROMPT);
        EXPECT_EQ(send(), SMS_SENT);
        ASSERT_EQ(m_modem->Messages().size(), 1u);
        EXPECT_EQ(m_modem->Messages()[0].body, pdu ? "001100048110070000AA0141" : "Alarm");
        m_modem.reset();
    }
}

TEST_F(SendrixTest, NumbersThatWouldChangeTheCommandAreRefused) {
    StartModem({});
    Settings(kBase);
    EXPECT_EQ(app().SendKivMessage(u"x", u"", u"", u"0170\"\rAT+CMGD=1"), SMS_SUBMIT_COMMAND_FAILED);
    for (const auto& command : Commands()) EXPECT_EQ(command.find("AT+CMGS"), std::string::npos) << command;
}

// ---- PDU mode, read back by gammu.

std::vector<BYTE> ElementBlock(DWORD coding, const std::vector<BYTE>& bytes) {
    std::vector<BYTE> block(8 * (bytes.size() + 1), 0);
    std::memcpy(block.data(), &coding, 4);
    for (size_t k = 0; k < bytes.size(); ++k) block[8 * (k + 1)] = bytes[k];
    return block;
}

TEST_F(SendrixTest, SevenBitPduIsPackedWithItsSeptetCount) {
    StartModem({});
    Settings(kBase);
    const std::string text = "Pump 2 failed";
    const auto block = ElementBlock(2, std::vector<BYTE>(text.begin(), text.end()));
    ASSERT_EQ(app().SendPDUMessage(block.data(), int(text.size() + 1), u"+46", u"70", u"8251358"), SMS_SENT);
    ASSERT_EQ(m_modem->Messages().size(), 1u);
    const auto m = m_modem->Messages()[0];
    ASSERT_TRUE(m.pdu);
    EXPECT_EQ(DecodeWithGammu(m.body), "+46708251358|Default_No_Compression|Pump 2 failed");
    EXPECT_EQ(m.body.substr(0, 4), "0011");
    EXPECT_NE(m.body.find("0b91"), std::string::npos);  // eleven digits, international
}

TEST_F(SendrixTest, Ucs2PduCarriesTheTextUnits) {
    StartModem({});
    Settings(kBase);
    const std::u16string text = u"K\u00fchlung aus";
    std::vector<BYTE> block(2 + 2 * text.size() + 8, 0);
    std::memcpy(block.data() + 2, text.data(), 2 * text.size());
    const int count = int(text.size() + 1);
    ASSERT_EQ(app().SendPDUMessage(block.data(), count, u"49", u"", u"1701234"), SMS_SENT);
    ASSERT_EQ(m_modem->Messages().size(), 1u);
    EXPECT_EQ(DecodeWithGammu(m_modem->Messages()[0].body), "+491701234|Unicode_No_Compression|K\xc3\xbchlung aus");
}

TEST_F(SendrixTest, EightBitPduAndANationalNumber) {
    StartModem({});
    Settings(kBase);
    const auto block = ElementBlock(1, {0x01, 0x02, 0xFF});
    ASSERT_EQ(app().SendPDUMessage(block.data(), 4, u"", u"", u"01701234"), SMS_SENT);
    const std::string pdu = m_modem->Messages().at(0).body;
    EXPECT_EQ(pdu, "0011000881"
                   "1007214"
                   "3"
                   "0004AA030102ff");
}

TEST_F(SendrixTest, ServiceCentreInThePduAgreesWithTheCommandLength) {
    StartModem({});
    Settings(std::string(kBase) + " EnableServiceCenter=\"1\" ServiceCenterNumber=\"+4917200000\"");
    const auto block = ElementBlock(2, {'h', 'i'});
    ASSERT_EQ(app().SendPDUMessage(block.data(), 3, u"49", u"", u"1701234"), SMS_SENT);
    const auto m = m_modem->Messages().at(0);
    EXPECT_EQ(m.body.substr(0, 14), "06919471020000");  // and the stand-in checked the length
    EXPECT_EQ(DecodeWithGammu(m.body).substr(0, 11), "+491701234|");
}

TEST_F(SendrixTest, BlocksTooShortOrTooLongDoNotTouchThePort) {
    Settings(kBase);
    const auto block = ElementBlock(1, std::vector<BYTE>(141, 'x'));
    EXPECT_EQ(app().SendPDUMessage(block.data(), 1, u"", u"", u"0170"), SMS_BAD_BLOCK);
    EXPECT_EQ(app().SendPDUMessage(block.data(), 0, u"", u"", u"0170"), SMS_BAD_BLOCK);
    EXPECT_EQ(app().SendPDUMessage(block.data(), 142, u"", u"", u"0170"), SMS_BAD_BLOCK);
    EXPECT_FALSE(app().m_port.IsOpen());
}

// ---- Settings and the port text.

TEST_F(SendrixTest, ALaterFileReplacesStringsButKeepsMissingNumbers) {
    Settings("PortSettings=\"COM3:9600,n,8,1\" TimeOut=\"2500\" PIN=\"1234\"");
    EXPECT_EQ(app().m_settings.m_pin, u"1234");
    Settings("PortSettings=\"COM3:9600,n,8,1\"");
    EXPECT_EQ(app().m_settings.m_pin, u"");
    EXPECT_EQ(app().m_settings.m_timeOut, 2500u);
    EXPECT_EQ(app().LoadSettings(u"\\missing.xml"), 0);
    EXPECT_EQ(app().m_settings.m_timeOut, 2500u);
}

struct PortCase {
    const char* text;
    int opens;
    DWORD baud;
    BYTE parity, byteSize, stopBits;
};

TEST_F(SendrixTest, PortTextSetsTheLine) {
    StartModem({});
    SetString(HKEY_LOCAL_MACHINE, u"Drivers\\SerialPorts", u"COM10:", plat::FromUtf8(m_link));
    const PortCase cases[] = {
        {"COM10:19200,e,7,2", 1, 19200, EVENPARITY, 7, TWOSTOPBITS},
        {"COM3:9600,n,8,1", 1, 9600, NOPARITY, 8, ONESTOPBIT},
        {"COM3:9600,x,8,1", 0, 0, 0, 0, 0},
        {"COM3:9600,n,8,3", 0, 0, 0, 0, 0},
        {"CO", 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        app().m_settings.m_portSettings = plat::FromUtf8(c.text).c_str();
        ASSERT_EQ(app().m_port.Open(), c.opens);
        if (!c.opens) {
            EXPECT_FALSE(app().m_port.IsOpen());
            continue;
        }
        DCB dcb{};
        ASSERT_TRUE(GetCommState(app().m_port.m_handle, &dcb));
        EXPECT_EQ(dcb.BaudRate, c.baud);
        EXPECT_EQ(dcb.Parity, c.parity);
        EXPECT_EQ(dcb.ByteSize, c.byteSize);
        EXPECT_EQ(dcb.StopBits, c.stopBits);
        app().m_port.Close();
    }
}

// ---- The deliverable, bound by name as the dispatcher binds it.

TEST_F(SendrixTest, ModuleEntryPointsAsTheDispatcherCallsThem) {
    setenv("SHMI_ROOT", m_root.Path().c_str(), 1);  // the module's own platform layer reads it
    StartModem({});
    std::ofstream(m_root.Path() + "/sms.xml")
        << SettingsXml(std::string(kBase) + " PortSettings=\"COM3:115200,n,8,1\"");
    HMODULE m = testutil::LoadDeliverable(SHMI_BIN_DIR, u"Sendrix.dll");
    ASSERT_NE(m, nullptr) << plat::LastModuleErrorText();
    auto fn = [&](const char* name) { return reinterpret_cast<void (*)()>(GetProcAddress(m, name)); };
    EXPECT_EQ(reinterpret_cast<int (*)()>(fn("TestFunc"))(), 37);
    EXPECT_EQ(reinterpret_cast<DWORD (*)()>(fn("GetMediaId"))(), 0u);
    EXPECT_EQ(reinterpret_cast<INT_PTR (*)(INT_PTR)>(fn("GetModuleVersion"))(12345), 12345);
    EXPECT_EQ(reinterpret_cast<int (*)()>(fn("ShowSettings"))(), 0);
    auto load = reinterpret_cast<SendrixModuleLoadSettingsProc>(fn("ModuleLoadSettings"));
    auto send = reinterpret_cast<SendrixSendKivMessageProc>(fn("SendKivMessage"));
    ASSERT_TRUE(load && send);
    EXPECT_EQ(load(u"\\sms.xml"), 1);
    EXPECT_EQ(send(u"Boiler pressure low", u"49", u"160", u"9876543", u""), SMS_SENT);
    ASSERT_TRUE(m_modem->WaitForMessages(1, 5000));
    EXPECT_EQ(m_modem->Messages()[0].body, "Boiler pressure low");
    auto unconfirmed = reinterpret_cast<SendrixLastSendUnconfirmedProc>(fn("LastSendUnconfirmed"));
    ASSERT_TRUE(unconfirmed);
    EXPECT_EQ(unconfirmed(), 0);
    m_modem.reset();
    Config silent;
    silent.confirm = false;
    StartModem(silent);
    EXPECT_EQ(send(u"Boiler pressure low", u"49", u"160", u"9876543", u""), SMS_NOT_CONFIRMED);
    EXPECT_EQ(unconfirmed(), 1);
}

}  // namespace
