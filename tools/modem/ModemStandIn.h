// A stand-in GSM modem on a pseudo-terminal: it answers the AT commands of
// 3GPP TS 27.007 and 27.005 that an SMS sender uses (SIM codes, service
// centre, message format, character set, text and PDU submission) from a
// configuration, and records every command and submitted message.
#pragma once

#include "platform/platform.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace modemstandin {

struct Config {
    // "READY", "SIM PIN", "SIM PUK" or "SIM PIN2".
    std::string pinState = "READY";
    std::string pin = "1234";
    std::string puk = "12345678";
    std::string pin2 = "4321";
    // Wrong codes accepted before the SIM asks for the PUK.
    int pinTries = 3;
    // AT+CMGF=<n> is answered ERROR this many times first.
    int formatErrors = 0;
    int format = 0;
    std::string serviceCentre = "+491710760000";
    // Commands (by their text up to "=" or "?") answered with nothing, or
    // with "ERROR".
    std::set<std::string> silent;
    std::set<std::string> errors;
    // Commands answered with this text as it stands (garbage, a half line,
    // "+CMS ERROR: n"); "BODY" for a message body.
    std::map<std::string, std::string> replies;
    bool echo = false;
    // Each answer in two writes this many ms apart, as a network between
    // the modem and its reader may hand it over.
    int replyGap = 0;
    // The first n AT+CMGS take the body without their "> " reaching the
    // sender (lost, or later than the sender waits).
    int promptsLost = 0;
    // A hang-up of the port leaves the dialogue where it was, as on a modem
    // whose line has no DTR.
    bool keepsState = false;
    // After a body: "+CMGS: <n>" and "OK", else nothing.
    bool confirm = true;
    // The confirmation (or the reply given for "BODY") comes this many ms
    // after the body, as the network takes its time with the message.
    int confirmDelay = 0;
    // Unsolicited result codes (an incoming message's "+CMTI: ...") sent on
    // their own before the answer to a command (by its text up to "=" or
    // "?"), or to a message body ("BODY"), a pause of unsolicitedPause ms
    // apart.
    std::map<std::string, std::string> unsolicited;
    int unsolicitedPause = 100;
};

struct Message {
    bool pdu = false;
    std::string destination;  // text mode: the quoted number
    int length = 0;  // PDU mode: the octet count of AT+CMGS
    std::string body;  // the bytes before Ctrl-Z
    std::string charset;  // text mode: AT+CSCS in force
};

class ModemStandIn {
public:
    explicit ModemStandIn(Config config = {});
    ~ModemStandIn();
    // Makes the pseudo-terminal, names its slave with the link and answers
    // on a thread of its own; false when the terminal cannot be made.
    bool Start(const std::string& link);
    void Stop();

    std::vector<std::string> Commands();
    std::vector<Message> Messages();
    // Waits up to ms for the count of messages.
    bool WaitForMessages(size_t count, DWORD ms);
    std::string PinState();

private:
    static DWORD WINAPI Main(LPVOID self);
    void Run();
    void Handle(const std::string& line);
    void Reply(const std::string& text);
    void Write(const std::string& text);
    void Body(const std::string& body);
    void Unsolicited(const std::string& key);

    Config m_config;
    std::mutex m_lock;
    std::vector<std::string> m_commands;
    std::vector<Message> m_messages;
    std::string m_link;
    int m_master = -1;
    HANDLE m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    // Dialogue state, on the modem's thread.
    bool m_inBody = false;
    Message m_pending;
    std::string m_charset = "IRA";
    int m_messageReference = 0;
};

}  // namespace modemstandin
