// The plug-in object of Sendrix and the AT dialogue that sends one message
// through the GSM modem, in text mode (SendKivMessage) or PDU mode
// (SendPDUMessage). One message at a time: sends are serialised.
#pragma once

#include "platform/platform.h"

#include "plugins/sms/ModemPort.h"
#include "plugins/sms/ModuleDocument.h"

#include <atomic>
#include <mutex>
#include <string>

// Result codes of a send.
enum SmsResult : int {
    SMS_SENT = 0,
    SMS_PORT_FAILED = -1,
    SMS_INIT_FAILED = -2,
    SMS_PIN_FAILED = -3,
    SMS_SERVICE_CENTRE_FAILED = -4,
    SMS_TEXT_FORMAT_FAILED = -5,
    SMS_SUBMIT_COMMAND_FAILED = -6,
    SMS_NO_PROMPT = -7,
    SMS_BODY_FAILED = -8,
    // The modem refused the message, or did not confirm it: then it may
    // have gone all the same (LastSendUnconfirmed).
    SMS_NOT_CONFIRMED = -9,
    SMS_PDU_FORMAT_FAILED = -10,
    SMS_BAD_BLOCK = -11,
    // The send was cancelled (CancelSends) before the modem took the message.
    SMS_CANCELLED = -12,
};

class CModuleApp {
public:
    CModuleApp();

    // Loads the localisation library "<module>loc.dll" from the plug-in's own
    // folder, once; a missing one changes nothing.
    void InitInstance();
    int LoadSettings(const CString& path);
    int SendKivMessage(const CString& text, const CString& country, const CString& prefix, const CString& number);
    int SendPDUMessage(const BYTE* block, int count, const CString& country, const CString& prefix,
                       const CString& number);

    // From any thread: while on, a send under way ends at its next wait and
    // every later one at once (SMS_CANCELLED); a body is never begun. One
    // whose body has gone still waits for the modem's answer to it.
    void CancelSends(bool cancel);

    // ---- The dialogue (public for the tests).
    int SendSms(const CString& text, const CString& country, const CString& prefix, const CString& number);
    // The answer to the last command, unsolicited result codes left out,
    // read until it holds its final result code (or, waiting for the
    // prompt, the "> "); 0 when none came in time.
    DWORD ReadAnswer(bool prompt = false);
    DWORD ReadOnce();
    bool WaitPrompt();
    int CancelBody();
    // 0 success, 2 error text, 3 no answer.
    int WaitFinalAnswer(bool checkError);
    bool SendInitString(const CString& init);
    // 0 ready, 1 SIM PIN, 2 SIM PUK, 3 SIM PIN2, 4 anything else.
    int QueryPinState();
    bool EnterPin();
    bool SetServiceCentre();
    // 0 done, 1 write failed, 2 error text, 3 no answer.
    int SelectMessageFormat();
    void SetSettleTime(DWORD baudRate);
    // The last answer as text.
    const std::string& Answer() const { return m_answerText; }
    // The last send ended with SMS_NOT_CONFIRMED after the modem took the
    // whole message without refusing it (no answer, or one that neither
    // confirms nor refuses): it may have been sent, and sending it again
    // may deliver it twice.
    bool LastSendUnconfirmed() const { return m_unconfirmed; }

    // The settings come first: the port keeps a reference to them.
    CModuleDocument m_settings;
    CModemPort m_port;
    DWORD m_settleTime = 0;
    DWORD m_formatRetryWindow = 60000;
    DWORD m_answerStamp = 0;
    DWORD m_mediaId = 0;
    int m_pduMode = 0;
    BYTE m_userData[200] = {};
    DWORD m_coding = 0;
    DWORD m_userDataLength = 0;
    HMODULE m_localisation = nullptr;
    HMODULE m_resources = nullptr;

private:
    // One command line (at most 1023 bytes); false when it does not fit or
    // the write fails. The buffer is wiped afterwards: it may hold a SIM code.
    bool SendLine(const std::string& line);
    int Dialogue(const CString& text, const CString& country, const CString& prefix, const CString& number);
    // Sleeps for ms; false at once when sends are cancelled.
    bool Pause(DWORD ms);
    // A wait for an answer ends: cancelled before the body went.
    bool Cancelled() const { return m_cancel && !m_bodySent; }
    bool AnswerHasError() const;
    int SubmitText(const CString& text, const CString& country, const CString& prefix, const CString& number);
    int SubmitPdu(const CString& country, const CString& prefix, const CString& number);
    int SelectCharacterSet(const CString& text);
    int WaitSubmitConfirmation();
    bool SendCode(int kind);
    int Fail(int code);

    std::once_flag m_initOnce;
    std::mutex m_sendLock;
    BYTE m_answer[1024] = {};
    std::string m_answerText;
    // Per SIM code (PIN, PUK, PIN2): the settings generation in which the
    // modem refused it, plus one (0: never refused).
    unsigned m_refused[3] = {};
    bool m_unconfirmed = false;
    std::atomic<bool> m_cancel{false};
    bool m_bodySent = false;
    // While the confirmation of a message is waited for: each piece of the
    // answer may take the confirmation's time to come, not the time-out's.
    bool m_confirming = false;
    // How long the piece of an answer now waited for may take to start; a
    // cancel brings it back to the time-out, so a stop waits no longer
    // than for any other answer.
    DWORD StartWait() const;
};

CModuleApp& TheModuleApp();
