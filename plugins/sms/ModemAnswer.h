// What the modem's answers say: the text of one read (any bytes, NULs
// included) judged as the dialogue needs it.
#pragma once

#include <string>

namespace sms {

// The answer without the unsolicited result codes among its lines (a
// message, status report or call coming in, a registration change), and
// without the text or PDU line that follows an incoming message's header.
std::string WithoutUnsolicited(const std::string& answer);
// "ERROR" or "error" anywhere (also "+CME ERROR: n", "+CMS ERROR: n").
bool AnswerHasError(const std::string& answer);
// A line of a final result code: "OK", "ERROR", "+CMS ERROR: n" or
// "+CME ERROR: n". An answer without one is not complete yet.
bool AnswerIsFinal(const std::string& answer);
// The "> " prompt of AT+CMGS, without an error.
bool AnswerIsPrompt(const std::string& answer);
// The modem took the message only when it named the message reference and
// said OK after it.
bool AnswerConfirmsSubmit(const std::string& answer);
// The answer to AT+CPIN?: 0 ready, 1 SIM PIN, 2 SIM PUK, 3 SIM PIN2, 4
// anything else.
int AnswerPinState(const std::string& answer);
// The answer to AT+CMGF? names the format wanted (0 PDU, 1 text).
bool AnswerHasFormat(const std::string& answer, bool pdu);

}  // namespace sms
