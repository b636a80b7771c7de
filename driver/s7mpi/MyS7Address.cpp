// S7 address texts, their canonical form, member addresses of structures,
// and the layout of a task's tags in one cluster.
#include "platform/platform.h"

#include "driver/lib/DriverLog.h"
#include "driver/s7mpi/MyS7Address.h"
#include "driver/s7mpi/TrelviUtils.h"

#include <cctype>
#include <limits>
#include <sstream>

using namespace shmi_driver_lib;

namespace s7mpi {
namespace {

void LogDriver(const std::string& category, const std::string& text) {
    DriverLog& log = DriverLog::Instance();
    if (log.WritesAnywhere()) log.Write("[" + category + " " + log.FormatTimeStamp() + "] " + text + "\n");
}

// A character stream over the address text in which every read skips white
// space and a failed read is a syntax error.
class Reader {
public:
    explicit Reader(const std::string& text) : m_text(text) {}

    bool AtEnd() {
        Skip();
        return m_pos >= m_text.size();
    }
    int Peek() {
        Skip();
        return m_pos < m_text.size() ? static_cast<unsigned char>(m_text[m_pos]) : -1;
    }
    bool Get(char& c) {
        Skip();
        if (m_pos >= m_text.size()) return false;
        c = m_text[m_pos++];
        return true;
    }
    bool Expect(char expected) {
        char c = 0;
        return Get(c) && c == expected;
    }
    // A signed decimal number; refused when it does not fit 32 bits.
    bool Number(int32_t& out) {
        Skip();
        size_t p = m_pos;
        bool negative = false;
        if (p < m_text.size() && (m_text[p] == '-' || m_text[p] == '+')) negative = m_text[p++] == '-';
        if (p >= m_text.size() || !std::isdigit(static_cast<unsigned char>(m_text[p]))) return false;
        int64_t v = 0;
        while (p < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[p]))) {
            v = v * 10 + (m_text[p++] - '0');
            if (v > std::numeric_limits<int32_t>::max()) return false;
        }
        m_pos = p;
        out = int32_t(negative ? -v : v);
        return true;
    }
    // The rest of the text up to white space.
    std::string Word() {
        Skip();
        size_t start = m_pos;
        while (m_pos < m_text.size() && !std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
        return m_text.substr(start, m_pos - start);
    }

private:
    void Skip() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
    }
    const std::string& m_text;
    size_t m_pos = 0;
};

bool IsLetter(int c) { return c >= 0 && std::isalpha(c); }

class Parser {
public:
    Parser(MyS7Address& a, const std::string& text) : m_a(a), m_in(text) {}

    // 1 parsed, 0 syntax error, -1 characters left over.
    int Run() {
        if (!Address()) return 0;
        return m_in.AtEnd() ? 1 : -1;
    }

private:
    bool Address() {
        char c = 0;
        if (!m_in.Get(c)) return false;
        switch (c) {
        case 'E':
        case 'I': m_a.area = AREA_INPUT; return Offset();
        case 'A':
        case 'Q': m_a.area = AREA_OUTPUT; return Offset();
        case 'M':
        case 'F': m_a.area = AREA_FLAG; return Offset();
        case 'P':
            if (IsLetter(m_in.Peek())) {
                m_in.Get(c);
                if (c == 'E')
                    m_a.area = AREA_PERIPHERAL_INPUT;
                else if (c == 'A')
                    m_a.area = AREA_PERIPHERAL_OUTPUT;
                else
                    return false;
            } else {
                m_a.area = AREA_PERIPHERAL;
            }
            return Offset();
        case 'D':
            m_a.area = AREA_DATA_BLOCK;
            if (!m_in.Expect('B') || !m_in.Number(m_a.number) || m_a.number < 0 || m_a.number > 0xFFFF ||
                !m_in.Expect('.') || !m_in.Expect('D') || !m_in.Expect('B'))
                return false;
            if (m_in.Peek() == 'X') {
                m_in.Get(c);
                return BitPart();
            }
            return Offset();
        case 'T':
        case 'C':
        case 'Z':
            m_a.area = c == 'T' ? AREA_TIMER : AREA_COUNTER;
            m_a.size = SIZE_WORD;
            m_a.format = c == 'T' ? FORMAT_S5TIME_MS : FORMAT_BCD;
            return m_in.Number(m_a.number) && m_a.number >= 0 && m_a.number <= 0xFFFF;
        default: return false;
        }
    }

    bool ByteOffset() { return m_in.Number(m_a.byteOffset) && m_a.byteOffset >= 0 && m_a.byteOffset <= kMaxByteOffset; }

    bool Offset() {
        if (!IsLetter(m_in.Peek())) return BitPart();
        char c = 0;
        m_in.Get(c);
        if (c == 'B')
            m_a.size = SIZE_BYTE;
        else if (c == 'W')
            m_a.size = SIZE_WORD;
        else if (c == 'D')
            m_a.size = SIZE_DWORD;
        else
            return false;
        if (!ByteOffset()) return false;
        if (m_in.AtEnd()) return true;
        if ((m_a.area == AREA_DATA_BLOCK || m_a.area == AREA_FLAG) && m_a.size == SIZE_BYTE && m_in.Peek() == ':')
            return StringSuffix();
        return FormatSuffix();
    }

    bool BitPart() {
        m_a.size = SIZE_BIT;
        return ByteOffset() && m_in.Expect('.') && m_in.Number(m_a.bit) && m_a.bit >= 0 && m_a.bit <= 0xFFFF;
    }

    bool StringSuffix() {
        if (!m_in.Expect(':') || !m_in.Number(m_a.stringLength) || m_a.stringLength < 0 ||
            m_a.stringLength > int32_t(kMaxClusterBytes))
            return false;
        if (m_in.AtEnd()) {
            m_a.format = FORMAT_CHARS;
            return true;
        }
        // An S7 string holds its two header bytes; at most 254 characters.
        if (m_a.area != AREA_DATA_BLOCK || !m_in.Expect(',') || !m_in.Expect('S') || m_a.stringLength < 2 ||
            m_a.stringLength > 256)
            return false;
        m_a.format = FORMAT_S7_STRING;
        return true;
    }

    bool FormatSuffix() {
        char c = 0;
        if (!m_in.Expect(',') || !m_in.Get(c)) return false;
        if (c == 'C') {
            m_a.format = FORMAT_BCD;
            return true;
        }
        if (c != 'T') return false;
        if (m_in.AtEnd()) {
            m_a.format = FORMAT_S5TIME_MS;
            return true;
        }
        std::string unit = m_in.Word();
        if (unit == "0_01S")
            m_a.format = FORMAT_S5TIME_10MS;
        else if (unit == "0_1S")
            m_a.format = FORMAT_S5TIME_100MS;
        else if (unit == "1S")
            m_a.format = FORMAT_S5TIME_1S;
        else if (unit == "10S")
            m_a.format = FORMAT_S5TIME_10S;
        else
            return false;  // an unknown time unit would read the time as a plain word
        return true;
    }

    MyS7Address& m_a;
    Reader m_in;
};

bool IsTimeFormat(int32_t format) { return format >= FORMAT_S5TIME_MS && format <= FORMAT_S5TIME_10S; }

}  // namespace

MyS7Address* MyS7Address::Clone() const { return new MyS7Address(*this); }

int32_t MyS7Address::Distance(const IBlockAddress& otherBase) const {
    const auto& other = static_cast<const MyS7Address&>(otherBase);
    if (IsTimerOrCounter()) return (number - other.number) * 16;
    if (size == SIZE_BIT) return (byteOffset - other.byteOffset) * 8 + bit - other.bit;
    return (byteOffset - other.byteOffset) * 8;
}

bool MyS7Address::IsLess(const IBlockAddress& otherBase) const {
    const auto& other = static_cast<const MyS7Address&>(otherBase);
    if (IsSameBlock(other)) {
        if (IsTimerOrCounter()) return number < other.number;
        if (size == SIZE_BIT) return int64_t(byteOffset) * 8 + bit < int64_t(other.byteOffset) * 8 + other.bit;
        return byteOffset < other.byteOffset;
    }
    if (format == other.format) return text < other.text;
    return format < other.format;
}

bool MyS7Address::IsSameBlock(const IBlockAddress& otherBase) const {
    const auto* other = dynamic_cast<const MyS7Address*>(&otherBase);
    if (!other) return false;
    return area == other->area && size == other->size && format == other->format &&
           (area != AREA_DATA_BLOCK || number == other->number);
}

void MyS7Address::Print(std::ostream& out, const std::string& prefix) const { out << prefix << text; }

bool MyS7Address::Parse(const std::string& addressText) {
    text = addressText;
    TrelviUtils::ToUpper(text);
    int result = Parser(*this, text).Run();
    if (result == 0) LogDriver("S7 addressing", "Error parsing address " + text);
    return result == 1;
}

std::string MyS7Address::Format() const {
    std::ostringstream out;
    static const char* const kLetters[] = {"E", "A", "PE", "PA", "P", "M", "DB", "T", "C"};
    if (area < AREA_INPUT || area > AREA_COUNTER) return text;
    out << kLetters[area];
    if (IsTimerOrCounter()) {
        out << number;
        return out.str();
    }
    auto sized = [&] {
        switch (size) {
        case SIZE_BIT: out << byteOffset << "." << bit; break;
        case SIZE_BYTE: out << "B" << byteOffset; break;
        case SIZE_WORD: out << "W" << byteOffset; break;
        default: out << "D" << byteOffset; break;
        }
    };
    bool wordFormat = format == FORMAT_BCD || IsTimeFormat(format);
    if (area == AREA_DATA_BLOCK) {
        out << number << ".DB";
        if (wordFormat)
            out << "W" << byteOffset;
        else if (size == SIZE_BIT)
            out << "X" << byteOffset << "." << bit;
        else
            sized();
    } else if (area == AREA_FLAG && wordFormat) {
        out << "W" << byteOffset;
    } else {
        sized();
    }
    if (format == FORMAT_S7_STRING || format == FORMAT_CHARS) {
        out << ":" << stringLength;
        if (format == FORMAT_S7_STRING) out << ",S";
    } else if (format == FORMAT_BCD && area != AREA_COUNTER) {
        out << ",C";
    } else if (IsTimeFormat(format) && area != AREA_TIMER) {
        static const char* const kUnits[] = {"", "0_01S", "0_1S", "1S", "10S"};
        out << ",T" << kUnits[format - FORMAT_S5TIME_MS];
    }
    return out.str();
}

int MyS7Address::MakeMemberAddress(std::string& out, int32_t type, uint32_t previousSize) const {
    int32_t wanted = SizeForType(type, size);
    MyS7Address next;
    next.area = area;
    next.number = number;
    next.format = format;
    if (previousSize == 0) {
        if (wanted == SIZE_NONE) return -1;
        next = *this;
        next.size = wanted;
        out = "Addr=" + next.Format() + "|";
        return 0;
    }
    if (wanted == SIZE_NONE) return -1;
    uint32_t advance = ElementCount(*this, previousSize) * ElementBits(*this).plcBits;
    next.bit = 0;
    next.stringLength = 0;
    if (size == SIZE_BIT) {
        next.byteOffset = byteOffset + int32_t(advance / 8) + 1;
    } else if (size == SIZE_WORD && format >= FORMAT_BCD) {
        if (IsTimerOrCounter()) {
            next.number = number + 1;
            next.byteOffset = 0;
        } else {
            next.byteOffset = byteOffset + 2;
            next.size = SIZE_WORD;
            out = "Addr=" + next.Format() + "|";
            return 0;
        }
    } else {
        next.byteOffset = byteOffset + int32_t(advance / 8);
    }
    next.size = wanted;
    if (wanted == SIZE_BIT && size == SIZE_BIT) {
        // Bits follow each other across byte boundaries.
        int64_t absolute = int64_t(byteOffset) * 8 + bit + advance;
        next.byteOffset = int32_t(absolute / 8);
        next.bit = int32_t(absolute % 8);
    } else if ((wanted == SIZE_WORD || wanted == SIZE_DWORD) && format <= FORMAT_CHARS && (next.byteOffset & 1)) {
        ++next.byteOffset;
    }
    out = "Addr=" + next.Format() + "|";
    return 0;
}

ElementWidth ElementBits(const MyS7Address& a) {
    switch (a.size) {
    case SIZE_BIT: return {8, 1};
    case SIZE_BYTE: return {8, 8};
    case SIZE_WORD:
        if (a.area == AREA_TIMER || IsTimeFormat(a.format)) return {32, 16};
        return {16, 16};
    default: return {32, 32};
    }
}

uint32_t ElementCount(const MyS7Address& a, uint32_t sizeInBytes) {
    if (IsTimeFormat(a.format)) return 1;
    uint32_t valueBytes = ElementBits(a).valueBits / 8;
    return (sizeInBytes + (a.format == FORMAT_S7_STRING ? 2 : 0)) / valueBytes;
}

int32_t SizeForType(int32_t type, int32_t addressSize) {
    switch (type) {
    case 0: return SIZE_BIT;
    case 1:
    case 2:
    case 9: return SIZE_BYTE;
    case 3:
    case 4: return SIZE_WORD;
    case 5:
    case 6:
    case 7: return SIZE_DWORD;
    case 10: return addressSize;
    default: return SIZE_NONE;
    }
}

std::string ExtractAddressText(const std::string& driverInfo) {
    std::string s;
    for (char c : driverInfo)
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) s += c;
    static const std::string kAddr = "Addr=";
    static const std::string kDevice = "DeviceTaskSettings.DeviceAddress=";
    size_t start;
    if (size_t p = s.find(kAddr); p != std::string::npos) {
        start = p + kAddr.size();
    } else if (size_t q = s.find(kDevice); q != std::string::npos) {
        start = q + kDevice.size();
    } else {
        LogDriver("S7 addressing", "Driver info string has a wrong format");
        return {};
    }
    size_t end = s.find('|', start);
    return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool S7AddressRule::Allows(const IBlockAddress& address, unsigned tagCount, int direction) const {
    const auto* a = dynamic_cast<const MyS7Address*>(&address);
    return !(tagCount >= 1 && direction == OUTPUT && a && a->IsBit());
}

MyS7Address* MyS7AddressCalculator::MakeAddress(const TagGroup& group) {
    auto address = std::make_unique<MyS7Address>();
    if (!address->Parse(ExtractAddressText(group.Address))) return nullptr;
    for (const auto& [tag, converter] : group.Tags) {
        if (tag->Type != 9) continue;
        if (address->format == FORMAT_S7_STRING)
            tag->Size = uint32_t(address->stringLength - 2);
        else
            tag->Size = uint32_t(address->stringLength == 0 ? 1 : address->stringLength);
    }
    return address.release();
}

Cluster* MyS7AddressCalculator::MakeCluster(const TagGroup& group) {
    if (group.Tags.empty()) throw ClusterBuildException("Task has an empty tag set");
    std::unique_ptr<MyS7Address> address(MakeAddress(group));
    if (!address)
        throw ClusterBuildException("Invalid PLC address " + ExtractAddressText(group.Address) +
                                    " tag name = " + group.Tags.front().first->Name);
    ElementWidth width = ElementBits(*address);
    uint64_t running = 0;
    std::map<TagEntry*, Converter> tags;
    std::map<TagEntry*, std::pair<uint32_t, uint32_t>> offsets;
    std::string names;
    for (const auto& [tag, converter] : group.Tags) {
        uint32_t valueBytes = width.valueBits / 8;
        bool fits = tag->Size >= valueBytes && tag->Size % valueBytes == 0;
        if (!fits && address->format < FORMAT_S5TIME_MS) {
            LogDriver("S7 Addressing", "Tag size mismatch for " + tag->Name);
            throw ClusterBuildException("Size mismatch for tag " + tag->Name + " with address " + address->text);
        }
        tags.emplace(tag, converter);
        uint64_t length = uint64_t(ElementCount(*address, tag->Size)) * width.plcBits;
        offsets[tag] = {uint32_t(running), uint32_t(length)};
        running += length;
        if (!names.empty()) names += ", ";
        names += tag->Name;
    }
    if (running > kMaxClusterBytes * 8)
        throw ClusterBuildException(
            "Cluster size exceeds the protocol limit (Current size = " + std::to_string(running / 8) +
            ", Maximum size = " + std::to_string(kMaxClusterBytes) + "). Tags: " + names + "\n");
    return new BlockCluster(address.release(), uint32_t(running), std::move(tags), std::move(offsets));
}

}  // namespace s7mpi
