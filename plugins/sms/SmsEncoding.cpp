// SMS encodings (3GPP TS 23.038 and 23.040).
#include "platform/platform.h"

#include "plugins/sms/SmsEncoding.h"

#include <cstdio>
#include <string_view>

namespace sms {

std::string HexLower(const std::vector<BYTE>& bytes) {
    std::string s;
    char two[3];
    for (BYTE b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        s += two;
    }
    return s;
}

bool SemiOctets(const std::string& digits, std::string* out) {
    if (digits.empty()) return false;
    for (char c : digits)
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#')) return false;
    std::string d = digits;
    if (d.size() % 2) d += 'F';
    out->clear();
    for (size_t i = 0; i < d.size(); i += 2) {
        out->push_back(d[i + 1]);
        out->push_back(d[i]);
    }
    return true;
}

std::vector<BYTE> PackSeptets(const std::vector<BYTE>& septets) {
    std::vector<BYTE> out;
    unsigned bits = 0, fill = 0;
    for (BYTE s : septets) {
        bits |= unsigned(s & 0x7F) << fill;
        fill += 7;
        while (fill >= 8) {
            out.push_back(BYTE(bits & 0xFF));
            bits >>= 8;
            fill -= 8;
        }
    }
    if (fill) out.push_back(BYTE(bits & 0xFF));
    return out;
}

bool IsPlainAscii(const std::u16string& text) {
    for (char16_t c : text)
        if (!((c >= 0x20 && c < 0x7F && c != u'`') || c == u'\r' || c == u'\n')) return false;
    return true;
}

bool FitsOneMessage(const std::u16string& text) {
    if (!IsPlainAscii(text)) return text.size() <= 70;
    size_t septets = 0;
    for (char16_t c : text) septets += std::u16string_view(u"^{}\\[~]|").find(c) == std::u16string_view::npos ? 1 : 2;
    return septets <= 160;
}

std::string Ucs2Hex(const std::u16string& text) {
    std::string s;
    char four[5];
    for (char16_t c : text) {
        std::snprintf(four, sizeof four, "%04X", unsigned(c));
        s += four;
    }
    return s;
}

void SwapBytePairs(BYTE* buffer, size_t length) {
    for (size_t i = 0; i + 1 < length; i += 2) std::swap(buffer[i], buffer[i + 1]);
}

}  // namespace sms
