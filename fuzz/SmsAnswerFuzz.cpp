// Fuzz target: any bytes as a GSM modem's answer to the SMS plug-in (the
// error, prompt, submit, SIM-code and message-format readings), and as the
// dispatcher's number and user data (semi-octets, septet packing).
#include "platform/platform.h"

#include "plugins/sms/ModemAnswer.h"
#include "plugins/sms/SmsEncoding.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    const bool error = sms::AnswerHasError(answer);
    // No reading may take an error answer for success.
    if (error && (sms::AnswerIsPrompt(answer) || sms::AnswerConfirmsSubmit(answer) ||
                  sms::AnswerHasFormat(answer, false) || sms::AnswerHasFormat(answer, true)))
        std::abort();
    const int pin = sms::AnswerPinState(answer);
    if (pin < 0 || pin > 4) std::abort();

    std::string semi;
    if (sms::SemiOctets(answer, &semi) && semi.size() != (answer.size() + 1) / 2 * 2) std::abort();
    const std::vector<BYTE> septets(data, data + size);
    const std::vector<BYTE> packed = sms::PackSeptets(septets);
    if (packed.size() != (septets.size() * 7 + 7) / 8) std::abort();
    return 0;
}
