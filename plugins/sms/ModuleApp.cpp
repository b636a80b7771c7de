// The send sequence: open the port, prepare the modem (initialisation
// string, SIM codes, service centre, message format), submit the message
// with "AT+CMGS", wait for the modem's confirmation, close the port. Answers
// are read by time and quiet: an answer must start within the time-out and
// is complete when no byte came for the settle time.
#include "platform/platform.h"

#include "plugins/sms/ModuleApp.h"
#include "plugins/sms/ModemAnswer.h"
#include "plugins/sms/SmsEncoding.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kCr = "\r";

std::string Trimmed(const CString& s) {
    CString t = s;
    t.Trim();
    return plat::ToUtf8(std::u16string(t.GetString()));
}

bool AllDigits(const std::string& s, size_t least, size_t most) {
    if (s.size() < least || s.size() > most) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Characters a dialled number may hold; anything else (a quote, a line end)
// would change the command it is written into.
bool DialString(const std::string& s) {
    if (s.empty() || s.size() > 20) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#')) return false;
    return true;
}

std::string WithoutPlus(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '+') out += c;
    return out;
}

}  // namespace

CModuleApp::CModuleApp() : m_port(m_settings) {}

CModuleApp& TheModuleApp() {
    static CModuleApp app;
    return app;
}

void CModuleApp::InitInstance() {
    std::call_once(m_initOnce, [this] {
        // Only from the plug-in's own folder: a bare name would be searched for.
        std::u16string path = plat::ModulePathOfAddress(reinterpret_cast<const void*>(&TheModuleApp));
        if (path.empty() || path.find_first_of(u"\\/") == std::u16string::npos) return;
        const size_t dot = path.rfind(u'.');
        const size_t slash = path.find_last_of(u"\\/");
        if (dot != std::u16string::npos && dot > slash) path.resize(dot);
        path += u"loc.dll";
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
        if (HMODULE loc = LoadLibraryW(path.c_str())) {
            m_localisation = loc;
            m_resources = loc;  // resources are looked up there from now on
        }
    });
}

int CModuleApp::LoadSettings(const CString& path) {
    std::lock_guard<std::mutex> guard(m_sendLock);
    m_settings.m_settingsPath = path;
    return m_settings.LoadSettings();
}

int CModuleApp::Fail(int code) {
    m_port.Close();
    return code;
}

void CModuleApp::SetSettleTime(DWORD baud) {
    switch (baud) {
    case 600: m_settleTime = 350; break;
    case 1200: m_settleTime = 175; break;
    case 2400: m_settleTime = 84; break;
    case 4800: m_settleTime = 42; break;
    case 9600:
    case 14400: m_settleTime = 21; break;
    case 19200: m_settleTime = 14; break;
    case 38400:
    case 56000:
    case 57600:
    case 115200:
    case 128000:
    case 256000: m_settleTime = 7; break;
    default: m_settleTime = 700; break;
    }
}

bool CModuleApp::SendLine(const std::string& line) {
    char command[1024];
    if (line.size() >= sizeof command) return false;
    std::memcpy(command, line.data(), line.size());
    const int ok = m_port.Write(reinterpret_cast<const BYTE*>(command), DWORD(line.size()));
    volatile char* wipe = command;
    for (size_t i = 0; i < sizeof command; ++i) wipe[i] = 0;
    return ok != 0;
}

DWORD CModuleApp::ReadAnswer(bool prompt) {
    // An answer may come in pieces further apart than the settle time (a
    // network between the modem and the port hands it over as it goes):
    // the pieces are joined until the answer is complete, each waited for
    // with the time-out. A modem that never ends its answer (a stream of
    // garbage, calls ringing) is given up after a bounded time.
    const DWORD start = GetTickCount();
    const DWORD limit = std::max<DWORD>(5000, 4 * m_settings.m_timeOut) + (StartWait() - m_settings.m_timeOut);
    std::string text;
    for (;;) {
        if (Cancelled() || ReadOnce() == 0) break;
        text += m_answerText;
        // A message or call coming in, or the network's registration, is
        // no answer to the command: that is still to come.
        m_answerText = sms::WithoutUnsolicited(text);
        if (sms::AnswerIsFinal(m_answerText) || (prompt && m_answerText.find('>') != std::string::npos))
            return DWORD(m_answerText.size());
        if (text.size() >= 4 * sizeof m_answer || GetTickCount() - start > limit) break;
        m_answerStamp = GetTickCount();
    }
    m_answerText = sms::WithoutUnsolicited(text);
    return 0;
}

DWORD CModuleApp::ReadOnce() {
    DWORD last = 0;
    m_answerText.clear();
    for (;;) {
        if (Cancelled()) return 0;
        DWORD n = 0;
        if (!m_port.QueryStatus(&n)) n = 0;
        const DWORD now = GetTickCount();
        if (n != last) {
            last = n;
            m_answerStamp = now;
            // The answer buffer holds 1023 bytes: a longer answer is read
            // in full once that much is waiting.
            if (n < sizeof m_answer - 1) continue;
        } else if (last == 0) {
            DWORD waiting;
            if (!m_port.QueryStatus(&waiting)) {
                Sleep(10);
                return 0;
            }
            Sleep(10);
            if (m_answerStamp + StartWait() >= GetTickCount()) continue;
            return 0;
        } else if (m_answerStamp + m_settleTime > now) {
            Sleep(m_settleTime);
            continue;
        }
        DWORD waiting;
        if (!m_port.QueryStatus(&waiting)) return 0;
        const DWORD got = m_port.Read(m_answer, 0, sizeof m_answer - 1);
        m_answer[got] = 0;
        m_answerText.assign(reinterpret_cast<const char*>(m_answer), got);
        return got;
    }
}

DWORD CModuleApp::StartWait() const {
    const DWORD timeOut = m_settings.m_timeOut;
    if (!m_confirming || m_cancel) return timeOut;
    // At most ten minutes: a tick count plus much more would wrap round.
    return std::max<DWORD>(timeOut, std::min<DWORD>(m_settings.m_confirmTimeOut, 600000));
}

bool CModuleApp::AnswerHasError() const { return sms::AnswerHasError(m_answerText); }

bool CModuleApp::WaitPrompt() {
    m_answerStamp = GetTickCount();
    return ReadAnswer(true) != 0 && sms::AnswerIsPrompt(m_answerText);
}

int CModuleApp::WaitFinalAnswer(bool checkError) {
    m_answerStamp = GetTickCount();
    if (ReadAnswer() == 0) return 3;
    if (checkError && AnswerHasError()) return 2;
    return 0;
}

// The modem took the message only when it named the message reference and
// said OK.
int CModuleApp::WaitSubmitConfirmation() {
    m_confirming = true;
    const int r = WaitFinalAnswer(true);
    m_confirming = false;
    if (r) return r;
    return sms::AnswerConfirmsSubmit(m_answerText) ? 0 : 2;
}

bool CModuleApp::SendInitString(const CString& init) {
    const std::string line = Trimmed(init);
    if (line.empty()) return true;
    if (!SendLine(line + kCr)) return false;
    return WaitFinalAnswer(true) == 0;
}

int CModuleApp::QueryPinState() {
    if (!SendLine(std::string("AT+CPIN?") + kCr)) return 4;
    m_answerStamp = GetTickCount();
    if (ReadAnswer() == 0) return 4;
    return sms::AnswerPinState(m_answerText);
}

// kind 0 PIN, 1 PUK (with the PIN as the new PIN), 2 PIN2. A code that the
// modem refused once is not sent again until the settings are read anew:
// each refusal brings the SIM nearer to being locked.
bool CModuleApp::SendCode(int kind) {
    const unsigned generation = m_settings.m_generation + 1;
    if (m_refused[kind] == generation) return false;
    const std::string pin = plat::ToLatin1LowByte(m_settings.m_pin.Str());
    std::string line;
    if (kind == 0) {
        if (!AllDigits(pin, 4, 8)) return false;
        line = "AT+CPIN=" + pin;
    } else if (kind == 1) {
        const std::string puk = plat::ToLatin1LowByte(m_settings.m_puk.Str());
        if (!AllDigits(puk, 8, 8) || !AllDigits(pin, 4, 8)) return false;
        line = "AT+CPIN=\"" + puk + "\",\"" + pin + "\"";
    } else {
        const std::string pin2 = plat::ToLatin1LowByte(m_settings.m_pin2.Str());
        if (!AllDigits(pin2, 4, 8)) return false;
        line = "AT+CPIN2=" + pin2;
    }
    const bool sent = SendLine(line + kCr);
    std::fill(line.begin(), line.end(), '\0');
    if (!sent) return false;
    if (WaitFinalAnswer(true) != 0) {
        m_refused[kind] = generation;
        return false;
    }
    return true;
}

bool CModuleApp::EnterPin() {
    bool sent[3] = {};
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int state = QueryPinState();
        if (state == 0) return true;
        if (state == 4) return false;
        const int kind = state == 1 ? 0 : state == 2 ? 1 : 2;
        // The modem asking again for a code it just took is a refusal too.
        if (sent[kind] || attempt == 3) return false;
        sent[kind] = true;
        if (!SendCode(kind)) return false;
    }
    return false;
}

bool CModuleApp::SetServiceCentre() {
    const std::string number = plat::ToLatin1LowByte(m_settings.m_serviceCenterNumber.Str());
    if (number.empty()) return true;
    if (!DialString(WithoutPlus(number)) || number.find('+', 1) != std::string::npos) return false;
    if (!SendLine(std::string("AT+CSCA?") + kCr)) return false;
    m_answerStamp = GetTickCount();
    if (ReadAnswer() == 0) return false;
    if (m_answerText.find(number) != std::string::npos) return true;
    if (!SendLine("AT+CSCA=\"" + number + "\"" + kCr)) return false;
    return WaitFinalAnswer(true) == 0;
}

int CModuleApp::SelectMessageFormat() {
    if (!SendLine(std::string("AT+CMGF?") + kCr)) return 1;
    m_answerStamp = GetTickCount();
    if (ReadAnswer() == 0) return 3;
    if (sms::AnswerHasFormat(m_answerText, m_pduMode != 0)) return 0;
    if (!SendLine(std::string(m_pduMode ? "AT+CMGF=0" : "AT+CMGF=1") + kCr)) return 1;
    return WaitFinalAnswer(true);
}

// Text mode: plain ASCII goes in the modem's "IRA" set, which it maps to the
// GSM 7-bit alphabet; any other text goes as UCS2 with the matching coding.
int CModuleApp::SelectCharacterSet(const CString& text) {
    const bool ascii = sms::IsPlainAscii(std::u16string(text.GetString()));
    if (!SendLine(std::string(ascii ? "AT+CSCS=\"IRA\"" : "AT+CSCS=\"UCS2\"") + kCr) || WaitFinalAnswer(true)) return 1;
    if (!SendLine(std::string(ascii ? "AT+CSMP=17,167,0,0" : "AT+CSMP=17,167,0,8") + kCr) || WaitFinalAnswer(true))
        return 1;
    return 0;
}

// A prompt that came late, or was lost, leaves the modem waiting for a body:
// ESC ends that wait without sending, where the next dialogue's commands
// would otherwise become the text of a message. A modem not waiting for a
// body ignores it. Its answer is waited for: the port's close would drop
// the ESC while it is still on its way.
int CModuleApp::CancelBody() {
    if (SendLine("\x1B")) {
        WaitFinalAnswer(false);
        // A cancelled wait ends at once: the ESC is given a moment to leave
        // before the close drops what is still on its way.
        if (m_cancel) Sleep(50);
    }
    return Fail(SMS_NO_PROMPT);
}

int CModuleApp::SubmitText(const CString& text, const CString& country, const CString& prefix, const CString& number) {
    const std::string cc = plat::ToLatin1LowByte(country.Str());
    if (!Pause(300)) return Fail(SMS_CANCELLED);
    // The prefix counts only with a country code; a country code written
    // with its "+" gives the same line as one without.
    std::string destination = cc.empty()
                                  ? plat::ToLatin1LowByte(number.Str())
                                  : cc + plat::ToLatin1LowByte(prefix.Str()) + plat::ToLatin1LowByte(number.Str());
    const bool international = !cc.empty() || (!destination.empty() && destination[0] == '+');
    destination = WithoutPlus(destination);
    if (!DialString(destination)) return Fail(SMS_SUBMIT_COMMAND_FAILED);
    const std::string line = std::string("AT+CMGS=\"") + (international ? "+" : "") + destination + "\"" + kCr;
    const std::u16string body(text.GetString());
    const std::string encoded = sms::IsPlainAscii(body) ? plat::ToUtf8(body) : sms::Ucs2Hex(body);
    if (encoded.size() > 1023) return Fail(SMS_BODY_FAILED);
    if (!SendLine(line)) return Fail(SMS_SUBMIT_COMMAND_FAILED);
    if (!WaitPrompt()) return CancelBody();
    // Cancelled here, the modem waits for a body that is not to come.
    if (!Pause(300)) return CancelBody();
    if (!SendLine(encoded + '\x1A')) return Fail(SMS_BODY_FAILED);
    m_bodySent = true;
    return SMS_SENT;
}

int CModuleApp::SubmitPdu(const CString& country, const CString& prefix, const CString& number) {
    const std::string cc = plat::ToLatin1LowByte(country.Str());
    const std::string digits =
        WithoutPlus(cc + plat::ToLatin1LowByte(prefix.Str()) + plat::ToLatin1LowByte(number.Str()));
    std::string semi;
    if (!sms::SemiOctets(digits, &semi) || digits.size() > 20) return Fail(SMS_BODY_FAILED);
    // The service-centre part: the configured centre when it is enabled,
    // else "00" (the modem's stored centre).
    std::string sca = "00";
    const std::string centre = plat::ToLatin1LowByte(m_settings.m_serviceCenterNumber.Str());
    std::string centreSemi;
    if (m_settings.m_enableServiceCenter && sms::SemiOctets(WithoutPlus(centre), &centreSemi)) {
        char length[3];
        std::snprintf(length, sizeof length, "%02x", unsigned(1 + centreSemi.size() / 2));
        sca = std::string(length) + (centre[0] == '+' ? "91" : "81") + centreSemi;
    }
    char field[8];
    std::string pdu = sca + "1100";
    std::snprintf(field, sizeof field, "%02x", unsigned(digits.size()));
    // International only when a country code was given.
    pdu += std::string(field) + (cc.empty() ? "81" : "91") + semi + "00";
    std::vector<BYTE> data(m_userData, m_userData + m_userDataLength);
    DWORD udl = m_userDataLength;
    if (m_coding == 2) {
        pdu += "00";
        data = sms::PackSeptets(data);
    } else {
        pdu += m_coding == 1 ? "04" : "08";
    }
    std::snprintf(field, sizeof field, "%02x", unsigned(udl));
    pdu += std::string("AA") + field + sms::HexLower(data);
    const unsigned octets = unsigned((pdu.size() - sca.size()) / 2);
    if (!SendLine("AT+CMGS=" + std::to_string(octets) + kCr)) return Fail(SMS_BODY_FAILED);
    if (!WaitPrompt()) return CancelBody();
    if (!SendLine(pdu + '\x1A')) return Fail(SMS_BODY_FAILED);
    m_bodySent = true;
    return SMS_SENT;
}

bool CModuleApp::Pause(DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (m_cancel) return false;
        const DWORD gone = GetTickCount() - start;
        if (gone >= ms) return true;
        Sleep(std::min<DWORD>(ms - gone, 10));
    }
}

void CModuleApp::CancelSends(bool cancel) { m_cancel = cancel; }

int CModuleApp::SendSms(const CString& text, const CString& country, const CString& prefix, const CString& number) {
    if (m_cancel) return SMS_CANCELLED;
    m_bodySent = false;
    const int result = Dialogue(text, country, prefix, number);
    // What a cancelled wait left behind is no failure of the modem's. Once
    // the body has gone, the modem's answer is waited for (within the
    // answer's own bound): without it, whether the message went is not known.
    if (m_cancel && result != SMS_SENT && !m_bodySent) return SMS_CANCELLED;
    return result;
}

int CModuleApp::Dialogue(const CString& text, const CString& country, const CString& prefix, const CString& number) {
    if (!m_port.Open()) return SMS_PORT_FAILED;
    if (m_settleTime == 0) SetSettleTime(m_port.m_dcb.BaudRate);
    if (!Pause(300)) return Fail(SMS_CANCELLED);
    if (!SendInitString(m_settings.m_initializationString)) return Fail(SMS_INIT_FAILED);
    if (m_settings.m_enablePin) {
        if (!Pause(300)) return Fail(SMS_CANCELLED);
        if (!EnterPin()) return Fail(SMS_PIN_FAILED);
    }
    if (!m_pduMode && m_settings.m_enableServiceCenter) {
        if (!Pause(300)) return Fail(SMS_CANCELLED);
        if (!SetServiceCentre()) return Fail(SMS_SERVICE_CENTRE_FAILED);
    }
    if (!Pause(300)) return Fail(SMS_CANCELLED);
    const int formatFailed = m_pduMode ? SMS_PDU_FORMAT_FAILED : SMS_TEXT_FORMAT_FAILED;
    const DWORD start = GetTickCount();
    for (;;) {
        const int r = SelectMessageFormat();
        if (r == 0) break;
        if (r != 2 || GetTickCount() - start > m_formatRetryWindow) return Fail(formatFailed);
        if (!Pause(500)) return Fail(SMS_CANCELLED);
    }
    if (!m_pduMode && SelectCharacterSet(text) != 0) return Fail(SMS_TEXT_FORMAT_FAILED);
    const int submitted = m_pduMode ? SubmitPdu(country, prefix, number) : SubmitText(text, country, prefix, number);
    if (submitted != SMS_SENT) return submitted;
    if (const int confirmation = WaitSubmitConfirmation(); confirmation != 0) {
        // Only an error answer says the modem did not send it.
        m_unconfirmed = !(confirmation == 2 && AnswerHasError());
        return Fail(SMS_NOT_CONFIRMED);
    }
    m_port.Close();
    Pause(m_settings.m_timeOut);
    return SMS_SENT;
}

int CModuleApp::SendKivMessage(const CString& text, const CString& country, const CString& prefix,
                               const CString& number) {
    std::lock_guard<std::mutex> guard(m_sendLock);
    m_unconfirmed = false;
    m_pduMode = 0;
    // A longer text would be refused by the modem after the whole dialogue,
    // or cut short by it.
    if (!sms::FitsOneMessage(std::u16string(text.GetString()))) return SMS_BODY_FAILED;
    return SendSms(text, country, prefix, number);
}

int CModuleApp::SendPDUMessage(const BYTE* block, int count, const CString& country, const CString& prefix,
                               const CString& number) {
    std::lock_guard<std::mutex> guard(m_sendLock);
    m_unconfirmed = false;
    m_pduMode = 1;
    if (!block || count <= 1) return SMS_BAD_BLOCK;
    // The coding is the low half of the first word: in coding 0 the upper
    // half already holds the text's first unit.
    WORD coding;
    std::memcpy(&coding, block, 2);
    m_coding = coding;
    if (m_coding != 0) {
        // One byte per 8-byte element; 7-bit data holds at most 160
        // septets, 8-bit data 140 bytes.
        const DWORD length = DWORD(count - 1);
        if (length > (m_coding == 2 ? 160u : 140u)) return SMS_BAD_BLOCK;
        BYTE septets[160];
        for (DWORD k = 1; k <= length; ++k) septets[k - 1] = block[8 * k];
        if (m_coding == 2) {
            for (DWORD k = 0; k < length; ++k)
                if (septets[k] > 0x7F) return SMS_BAD_BLOCK;
        }
        std::memcpy(m_userData, septets, length);
        m_userDataLength = length;
    } else {
        const DWORD n = DWORD(std::min(2 * count, 142) - 2);
        std::memcpy(m_userData, block + 2, n);
        sms::SwapBytePairs(m_userData, n);
        m_userDataLength = n;
    }
    return SendSms(CString(), country, prefix, number);
}
