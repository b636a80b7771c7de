// The modem's answers, judged by their texts.
#include "platform/platform.h"

#include "plugins/sms/ModemAnswer.h"

#include <cstring>

namespace sms {
namespace {

bool Has(const std::string& a, const char* text) { return a.find(text) != std::string::npos; }

bool StartsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

std::string WithoutUnsolicited(const std::string& answer) {
    static const char* const kCodes[] = {"+CMTI:",  "+CDSI:", "+CBMI:", "+CDS:",   "RING",
                                         "+CRING:", "+CLIP:", "+CREG:", "+CGREG:", "+CEREG:"};
    // These carry their message on the next line.
    static const char* const kWithData[] = {"+CMT:", "+CBM:"};
    std::string out;
    bool dropNext = false;
    size_t start = 0;
    while (start < answer.size()) {
        size_t end = answer.find('\n', start);
        end = end == std::string::npos ? answer.size() : end + 1;
        const std::string line = answer.substr(start, end - start);
        start = end;
        const size_t first = line.find_first_not_of(" \r\n");
        if (first == std::string::npos) {
            out += line;
            continue;
        }
        const std::string text = line.substr(first);
        if (dropNext) {
            dropNext = false;
            continue;
        }
        bool drop = false;
        for (const char* code : kWithData)
            if (StartsWith(text, code)) drop = dropNext = true;
        for (const char* code : kCodes)
            if (StartsWith(text, code)) drop = true;
        if (!drop) out += line;
    }
    return out;
}

bool AnswerIsFinal(const std::string& answer) {
    static const char* const kWhole[] = {"OK", "ok", "ERROR", "error"};
    static const char* const kStarts[] = {"+CMS ERROR", "+CME ERROR", "+cms error", "+cme error"};
    size_t start = 0;
    while (start < answer.size()) {
        size_t end = answer.find_first_of("\r\n", start);
        if (end == std::string::npos) end = answer.size();
        const std::string line = answer.substr(start, end - start);
        start = end + 1;
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        const std::string text = line.substr(first, line.find_last_not_of(' ') + 1 - first);
        for (const char* whole : kWhole)
            if (text == whole) return true;
        for (const char* prefix : kStarts)
            if (StartsWith(text, prefix)) return true;
    }
    return false;
}

bool AnswerHasError(const std::string& answer) { return Has(answer, "ERROR") || Has(answer, "error"); }

bool AnswerIsPrompt(const std::string& answer) {
    return !AnswerHasError(answer) && answer.find('>') != std::string::npos;
}

bool AnswerConfirmsSubmit(const std::string& answer) {
    if (AnswerHasError(answer)) return false;
    const size_t ref = answer.find("+CMGS:");
    return ref != std::string::npos && answer.find("OK", ref) != std::string::npos;
}

int AnswerPinState(const std::string& a) {
    if (Has(a, "REDY") || Has(a, "redy") || Has(a, "READY") || Has(a, "ready")) return 0;
    if (Has(a, "SIM PIN2") || Has(a, "sim pin2")) return 3;
    if (Has(a, "SIM PIN") || Has(a, "sim pin")) return 1;
    if (Has(a, "SIM PUK") || Has(a, "sim puk")) return 2;
    return 4;
}

bool AnswerHasFormat(const std::string& answer, bool pdu) {
    const size_t at = answer.find("+CMGF:");
    const std::string value = at == std::string::npos ? answer : answer.substr(at + 6);
    return value.find(pdu ? '0' : '1') != std::string::npos && !AnswerHasError(answer);
}

}  // namespace sms
