// Encodings of an SMS-SUBMIT: semi-octet numbers, septet packing of the
// GSM 7-bit default alphabet, and the UCS2 text of text mode.
#pragma once

#include "platform/platform.h"

#include <string>
#include <vector>

namespace sms {

// "%02x" of each byte.
std::string HexLower(const std::vector<BYTE>& bytes);
// A number as semi-octets, each pair second digit first, "F" filling an odd
// count (digits, '*', '#' only: false for anything else or an empty number).
bool SemiOctets(const std::string& digits, std::string* out);
// Septets (values 0..127) packed eight into seven octets.
std::vector<BYTE> PackSeptets(const std::vector<BYTE>& septets);
// True when the text is printable ASCII with CR and LF only, and each
// character is one of the GSM 7-bit alphabet or its extension (so not '`'):
// the modem's "IRA" character set carries it and maps it to the GSM
// alphabet itself. Other texts go as UCS2, not changed by the modem.
bool IsPlainAscii(const std::u16string& text);
// The most one message carries in text mode: 160 septets of the GSM
// alphabet, where each character of its extension ("^{}\[~]|") takes two,
// or 70 UCS2 units.
bool FitsOneMessage(const std::u16string& text);
// Four upper-case hex digits per UTF-16 unit: the "UCS2" character set.
std::string Ucs2Hex(const std::u16string& text);
// Swaps bytes 0 and 1, 2 and 3 ... while the index is below length - 1.
void SwapBytePairs(BYTE* buffer, size_t length);

}  // namespace sms
