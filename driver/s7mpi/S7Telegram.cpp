// S7 read and write telegrams: request layout, packing limits, exchange
// with retries, answer checks and the tags' values.
#include "platform/platform.h"

#include "driver/lib/DriverLog.h"
#include "driver/s7mpi/S7PlcIo.h"
#include "driver/s7mpi/S7Telegram.h"
#include "driver/s7mpi/S7ValueConversion.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

using namespace shmi_driver_lib;

namespace s7mpi {
namespace {

constexpr uint8_t kRead = 0x04;
constexpr uint8_t kWrite = 0x05;
constexpr size_t kAnswerCapacity = 278;

void LogDriver(const std::string& category, const std::string& text) {
    DriverLog& log = DriverLog::Instance();
    if (log.WritesAnywhere()) log.Write("[" + category + " " + log.FormatTimeStamp() + "] " + text + "\n");
}

// Driver log when on, host log always.
void Report(const std::string& category, const std::string& text) {
    DriverLog& log = DriverLog::Instance();
    if (log.WritesAnywhere()) log.Write("[" + category + "] " + text + "\n");
    HostLog::Instance().Write("[" + category + "] " + text + "\n");
}

std::string Hex(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void WriteHeader(std::vector<uint8_t>& request, uint8_t function) {
    request.assign(kMaxRequest, 0);
    request[0] = 0x02;
    request[1] = 0xF0;
    request[2] = 0x80;
    request[3] = 0x32;
    request[4] = 0x01;
    request[7] = 0xAA;
    request[8] = 0xAA;
    request[13] = function;
}

uint8_t AreaByte(int32_t area) {
    switch (area) {
    case AREA_INPUT: return 0x81;
    case AREA_OUTPUT: return 0x82;
    case AREA_FLAG: return 0x83;
    case AREA_DATA_BLOCK: return 0x84;
    case AREA_TIMER: return 0x1D;
    case AREA_COUNTER: return 0x1C;
    default: return 0x80;
    }
}

// The 3-byte address of an item moved by delta bytes (timers and counters:
// numbers); false when the result would be negative or too large.
bool ItemAddress(const MyS7Address& a, int64_t delta, bool singleBit, uint32_t bitIndex, uint8_t* out) {
    if (a.IsTimerOrCounter()) {
        int64_t n = a.number + delta;
        if (n < 0 || n > 0xFFFF) return false;
        out[0] = 0;
        PutBe16(out + 1, uint32_t(n));
        return true;
    }
    int64_t b = a.byteOffset + delta;
    if (b < 0 || b > kMaxByteOffset) return false;
    int64_t v = b * 8;
    if (singleBit) v += a.bit + bitIndex;
    if (v > 0xFFFFFF) return false;
    out[0] = uint8_t(v >> 16);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v);
    return true;
}

void WriteItemSpec(uint8_t* p, const MyS7Address& a, uint32_t bytes, bool singleBit, uint32_t bitIndex) {
    p[0] = 0x12;
    p[1] = 0x0A;
    p[2] = 0x10;
    uint8_t area = AreaByte(a.area);
    if (a.IsTimerOrCounter()) {
        p[3] = area;
        PutBe16(p + 4, bytes / 2);
        PutBe16(p + 6, 0);
    } else {
        p[3] = singleBit ? 0x01 : 0x02;
        PutBe16(p + 4, singleBit ? 1 : bytes);
        PutBe16(p + 6, a.area == AREA_DATA_BLOCK ? uint32_t(a.number) : 0);
    }
    p[8] = area;
    ItemAddress(a, 0, singleBit, bitIndex, p + 9);
}

// The offset variable's value as a signed number by its data type.
int64_t OffsetValue(const TagEntry* tag, const std::vector<uint8_t>& b) {
    auto at = [&](size_t i) -> uint32_t { return i < b.size() ? b[i] : 0; };
    switch (tag ? tag->Type : -1) {
    case 0: return at(0) != 0 ? 1 : 0;
    case 1: return int8_t(at(0));
    case 2: return at(0);
    case 3: return int16_t(at(0) | (at(1) << 8));
    case 4: return uint16_t(at(0) | (at(1) << 8));
    case 5:
    case 6: return int32_t(at(0) | (at(1) << 8) | (at(2) << 16) | (at(3) << 24));
    default: return 0;
    }
}

std::string TagNames(const BlockCluster& c) {
    std::string names;
    for (const auto& [tag, converter] : c.tags) {
        if (!names.empty()) names += ", ";
        names += tag->Name;
    }
    return names;
}

}  // namespace

uint32_t ClusterBytes(const BlockCluster& cluster) {
    const MyS7Address& a = AddressOf(cluster);
    return (cluster.size + (a.IsBit() ? uint32_t(a.bit) : 0) + 7) / 8;
}

const MyS7Address& AddressOf(const BlockCluster& cluster) { return static_cast<const MyS7Address&>(*cluster.address); }

bool CheckResponse(const std::vector<uint8_t>& a, uint8_t function, uint16_t sequence, size_t items) {
    const char* category = "S7MPI response";
    if (a.size() < 17) {
        LogDriver(category, "Received reply with wrong length " + std::to_string(a.size()));
        return false;
    }
    if (a[3] != 0x32 || a[4] != 0x03) {
        LogDriver(category, "Received reply with invalid header readBuf [RESP_PDU_START] = " + Hex(a[3]) +
                                " readBuf [1 + RESP_PDU_START] = " + Hex(a[4]));
        return false;
    }
    uint16_t received = uint16_t((a[7] << 8) | a[8]);
    if (received != sequence) {
        LogDriver(category, "Invalid sequence number in response telegram! Received : " + std::to_string(received) +
                                " Expected :" + std::to_string(sequence));
        return false;
    }
    if (a[13] != 0 || a[14] != 0) {
        LogDriver(category, "The device returned a NAK");
        return false;
    }
    if (a[15] != function) {
        LogDriver(category, "Received reply with unexpected service identifier");
        return false;
    }
    if (a[16] != items) {
        LogDriver(category, "Received reply with unexpected number of pointers");
        return false;
    }
    return true;
}

// Read telegram ------------------------------------------------------------

S7ReadTransactionInfo::S7ReadTransactionInfo(S7PlcIo& link, const TagEntry* offsetTag)
    : m_link(link), m_offsetTag(offsetTag) {
    WriteHeader(m_request, kRead);
}

S7ReadTransactionInfo::~S7ReadTransactionInfo() = default;

bool S7ReadTransactionInfo::AddCluster(BlockCluster* cluster, uint32_t maxTransactionSize) {
    if (m_parameterLength + 12 > kMaxParameters) return false;
    uint32_t bytes = ClusterBytes(*cluster);
    uint64_t s = uint64_t(m_answerDataSize) + 4 + bytes;
    if (s & 1) ++s;
    if (s - 4 * (m_items.size() + 1) > maxTransactionSize || s > kMaxReadAnswerData) return false;
    WriteItemSpec(&m_request[15 + m_parameterLength], AddressOf(*cluster), bytes, false, 0);
    m_items.push_back({cluster, 0});
    for (const auto& [tag, converter] : cluster->tags) {
        auto off = cluster->offsets.find(tag);
        const bool known = off != cluster->offsets.end();
        m_tagIndex[tag] = {m_items.size() - 1, known ? off->second.first : 0, known};
    }
    m_nextSlot = m_tagIndex.end();
    m_parameterLength += 12;
    m_answerDataSize = uint32_t(s);
    return true;
}

void S7ReadTransactionInfo::Finalize() {
    PutBe16(&m_request[9], m_parameterLength + 2);
    m_request[14] = uint8_t(m_items.size());
    m_request.resize(15 + m_parameterLength);
}

bool S7ReadTransactionInfo::Execute() {
    m_refused = false;
    for (uint32_t attempt = 0; attempt <= m_link.Settings().maxRetries; ++attempt) {
        if (ExecuteOnce()) return true;
        if (m_refused) return false;  // the PLC would refuse it again
    }
    return false;
}

bool S7ReadTransactionInfo::ExecuteOnce() {
    uint16_t sequence = m_link.NextSequence();
    PutBe16(&m_request[7], sequence);
    if (!m_link.SendTelegram(m_request.data(), m_request.size())) {
        LogDriver("Read transaction", "Failed");
        return false;
    }
    // The receive buffer is kept from cycle to cycle: no heap block per read.
    m_received.resize(kAnswerCapacity);
    int n = m_link.ReceiveTelegram(m_received.data(), m_received.size());
    if (n < 0) {
        LogDriver("Read transaction", "Failed");
        return false;
    }
    m_received.resize(size_t(n));
    if (!Accept(m_received, sequence)) {
        LogDriver("Read transaction", "Failed");
        return false;
    }
    return true;
}

bool S7ReadTransactionInfo::Accept(const std::vector<uint8_t>& answer, uint16_t sequence) {
    m_answer.clear();
    m_refused = false;
    if (!CheckResponse(answer, kRead, sequence, m_items.size())) return false;
    m_answer = answer;
    bool ok = ParseReadResponse();
    // Nothing of a malformed answer is decoded; of a sound one that the PLC
    // refused some items of, the other items are.
    if (!ok && !m_refused) m_answer.clear();
    return ok;
}

void S7ReadTransactionInfo::ReportInvalid(const Item& item) {
    const MyS7Address& address = AddressOf(*item.cluster);
    for (const auto& [tag, converter] : item.cluster->tags) {
        // Said once: the PLC answers the same at every poll.
        if (!m_link.Report(tag, PROBLEM_READ_ITEM)) continue;
        auto off = item.cluster->offsets.find(tag);
        uint32_t bits = off != item.cluster->offsets.end() ? off->second.first : 0;
        uint32_t position = address.IsBit() ? uint32_t(address.bit) + bits : bits / 8;
        std::string text =
            "Invalid response during read " + tag->Name + " (" + address.text + ", " + std::to_string(position) + ")";
        DriverLog& log = DriverLog::Instance();
        if (log.WritesAnywhere()) log.Write("[Read tag value] " + text + "\n");
        HostLog::Instance().Write("[Error] " + text + "\n");
    }
}

bool S7ReadTransactionInfo::ParseReadResponse() {
    const std::vector<uint8_t>& a = m_answer;
    if (a.size() < 17) {
        LogDriver("Read transaction", "Wrong length " + std::to_string(a.size()));
        return false;
    }
    if (a[16] != m_items.size()) {
        LogDriver("Read transaction", "Wrong number of blocks " + std::to_string(m_items.size()));
        return false;
    }
    size_t offset = 17;
    bool ok = true, malformed = false;
    for (Item& item : m_items) {
        if (offset + 4 > a.size()) {
            LogDriver("Read transaction", "Wrong length " + std::to_string(a.size()));
            return false;
        }
        item.position = uint32_t(offset * 8);
        uint8_t code = a[offset], transport = a[offset + 1];
        uint32_t length = uint32_t((a[offset + 2] << 8) | a[offset + 3]);
        uint32_t dataBytes = 0;
        if (code == 0xFF) {
            if (transport == 0x04 || transport == 0x05)
                dataBytes = length / 8;
            else if (transport == 0x07 || transport == 0x09)
                dataBytes = length;
        }
        if (offset + 4 + dataBytes > a.size()) {
            LogDriver("Read transaction", "Wrong length " + std::to_string(a.size()));
            return false;
        }
        // An item shorter than its cluster cannot be decoded: a failed item.
        bool shortItem = dataBytes != 0 && dataBytes < ClusterBytes(*item.cluster);
        if (shortItem) LogDriver("Read transaction", "Wrong item length " + std::to_string(dataBytes));
        // A return code other than success is the PLC refusing the item (no
        // such block, out of its range): a sound answer that fails only the
        // item's tags. A successful item without usable data is a broken
        // answer.
        item.refused = code != 0xFF;
        if (dataBytes == 0 || shortItem) {
            ok = false;
            if (!item.refused) malformed = true;
            ReportInvalid(item);
        } else {
            for (const auto& [tag, converter] : item.cluster->tags) m_link.ClearReport(tag, PROBLEM_READ_ITEM);
        }
        offset += 4 + dataBytes + (dataBytes & 1);
        // The last item needs no fill byte.
        if (offset > a.size()) offset = a.size();
    }
    m_refused = !ok && !malformed;
    return ok;
}

void S7ReadTransactionInfo::ApplyOffset(const std::vector<uint8_t>& bytes) {
    int64_t value = OffsetValue(m_offsetTag, bytes);
    for (size_t i = 0; i < m_items.size(); ++i) {
        uint8_t address[3];
        if (ItemAddress(AddressOf(*m_items[i].cluster), value, false, 0, address))
            std::copy(address, address + 3, &m_request[15 + 12 * i + 9]);
    }
}

void S7ReadTransactionInfo::Describe(std::ostream& out) const {
    for (const Item& item : m_items) {
        item.cluster->Print(out, std::string());
        out << "| ";
    }
}

bool S7ReadTransactionInfo::GetTagValue(const TagEntry& tag, uint8_t* buffer) {
    auto it = m_nextSlot != m_tagIndex.end() && m_nextSlot->first == &tag ? m_nextSlot : m_tagIndex.find(&tag);
    if (it == m_tagIndex.end()) return false;
    m_nextSlot = std::next(it);
    if (m_answer.empty() || !it->second.known) return false;
    const Item& item = m_items[it->second.item];
    if (item.refused) return false;
    const MyS7Address& a = AddressOf(*item.cluster);
    uint32_t p = (a.IsBit() ? uint32_t(a.bit) : 0) + it->second.offsetBits + item.position + 32;
    size_t base = p / 8;
    if (a.format == FORMAT_S7_STRING) {
        if (base + 2 > m_answer.size()) return false;
        uint32_t maxLength = m_answer[base], current = m_answer[base + 1];
        if (maxLength < current) {
            if (m_link.Report(&tag, PROBLEM_CURRENT_SIZE))
                Report("Read tag value", "Found current string size greather than max size during read " + tag.Name +
                                             " (" + a.text + ").");
            return false;
        }
        m_link.ClearReport(&tag, PROBLEM_CURRENT_SIZE);
        if (maxLength != tag.Size) {
            if (m_link.Report(&tag, PROBLEM_MAX_SIZE))
                Report("Read tag value",
                       "Max string size on PLC differs from the size of " + tag.Name + " (" + a.text + ").");
            return false;
        }
        m_link.ClearReport(&tag, PROBLEM_MAX_SIZE);
        if (base + 2 + current > m_answer.size()) return false;
        std::fill(buffer, buffer + tag.Size, 0);
        std::copy(&m_answer[base + 2], &m_answer[base + 2] + current, buffer);
        return true;
    }
    uint32_t n = ElementCount(a, tag.Size);
    if (base + PlcBytes(a, n, p) > m_answer.size()) return false;
    // Most values fit on the stack: a read decodes every tag of the
    // telegram each cycle, and a heap block per tag was half its cost.
    const size_t bytes = std::max<size_t>(ValueBytes(a, n), tag.Size);
    uint8_t small[64];
    std::vector<uint8_t> large;
    uint8_t* value = small;
    if (bytes > sizeof small) {
        large.resize(bytes);
        value = large.data();
    }
    std::fill(value, value + bytes, 0);
    DecodeElements(a, n, m_answer.data(), p, value);
    std::copy(value, value + tag.Size, buffer);
    return true;
}

// Write telegram -----------------------------------------------------------

S7WriteTransactionInfo::S7WriteTransactionInfo(S7PlcIo& link, const TagEntry* offsetTag)
    : m_link(link), m_offsetTag(offsetTag) {
    WriteHeader(m_request, kWrite);
}

bool S7WriteTransactionInfo::AddItem(BlockCluster* cluster, bool singleBit, uint32_t bitIndex,
                                     uint32_t maxTransactionSize) {
    const MyS7Address& a = AddressOf(*cluster);
    uint32_t bytes = singleBit ? 1 : ClusterBytes(*cluster);
    // Every data item starts at an even offset: an odd item before it
    // gets its fill byte now.
    uint64_t start = m_dataLength + (m_dataLength & 1);
    uint64_t s = start + 4 + bytes;
    if (!singleBit && (s & 1) && (a.size == SIZE_WORD || a.size == SIZE_DWORD)) ++s;
    if (s - 4 * (m_items.size() + 1) > maxTransactionSize || s + m_parameterLength + 12 > kMaxParameters) return false;
    WriteItemSpec(&m_request[15 + m_parameterLength], a, bytes, singleBit, bitIndex);
    m_items.push_back({cluster, singleBit, bitIndex, uint32_t(start * 8)});
    size_t index = m_items.size() - 1;
    for (const auto& [tag, converter] : cluster->tags) {
        if (singleBit) {
            auto off = cluster->offsets.find(tag);
            uint32_t first = off != cluster->offsets.end() ? off->second.first : 0;
            uint32_t n = ElementCount(a, tag->Size);
            if (bitIndex < first || bitIndex >= first + n) continue;
        }
        m_tagIndex[tag].push_back(index);
    }
    m_parameterLength += 12;
    m_dataLength = uint32_t(s);
    return true;
}

void S7WriteTransactionInfo::Finalize() {
    uint32_t dataStart = 15 + m_parameterLength;
    for (Item& item : m_items) {
        item.position += dataStart * 8;
        uint8_t* h = &m_request[item.position / 8];
        const MyS7Address& a = AddressOf(*item.cluster);
        h[0] = a.IsBit() ? 0x00 : 0xFF;
        h[1] = item.singleBit ? 0x03 : 0x04;
        PutBe16(h + 2, item.singleBit ? 1 : ClusterBytes(*item.cluster) * 8);
    }
    PutBe16(&m_request[9], m_parameterLength + 2);
    PutBe16(&m_request[11], m_dataLength);
    m_request[14] = uint8_t(m_items.size());
    m_request.resize(15 + m_parameterLength + m_dataLength);
}

std::map<TagEntry*, Converter> S7WriteTransactionInfo::Tags() const {
    std::map<TagEntry*, Converter> tags;
    for (const Item& item : m_items)
        for (const auto& [tag, converter] : item.cluster->tags) {
            auto it = m_tagIndex.find(tag);
            if (it != m_tagIndex.end()) tags.emplace(tag, converter);
        }
    return tags;
}

bool S7WriteTransactionInfo::Execute() {
    m_refused = false;
    if (m_skip) {
        // Values that could not be encoded are not sent; the next round
        // encodes them afresh.
        m_skip = false;
        m_refused = m_misfit;
        m_misfit = false;
        return false;
    }
    for (uint32_t attempt = 0; attempt <= m_link.Settings().maxRetries; ++attempt) {
        if (ExecuteOnce()) return true;
        if (m_refused) return false;  // the PLC would refuse it again
    }
    return false;
}

bool S7WriteTransactionInfo::ExecuteOnce() {
    uint16_t sequence = m_link.NextSequence();
    PutBe16(&m_request[7], sequence);
    if (!m_link.SendTelegram(m_request.data(), m_request.size())) {
        LogDriver("Write transaction", "Failed");
        return false;
    }
    std::vector<uint8_t> buffer(kAnswerCapacity, 0);
    int n = m_link.ReceiveTelegram(buffer.data(), buffer.size());
    if (n < 0) {
        LogDriver("Write transaction", "Failed");
        return false;
    }
    buffer.resize(size_t(n));
    if (!Accept(buffer, sequence)) {
        LogDriver("Write transaction", "Failed");
        return false;
    }
    return true;
}

bool S7WriteTransactionInfo::Accept(const std::vector<uint8_t>& answer, uint16_t sequence) {
    if (!CheckResponse(answer, kWrite, sequence, m_items.size())) return false;
    m_answer = answer;
    if (answer.size() < 17 + m_items.size()) {
        LogDriver("Write transaction", "Wrong length " + std::to_string(answer.size()));
        return false;
    }
    // Every item carries the PLC's return code: a refused item is a failed
    // write, not a success.
    bool ok = true;
    for (size_t i = 0; i < m_items.size(); ++i) {
        uint8_t code = answer[17 + i];
        if (code == 0xFF) continue;
        ok = false;
        m_refused = true;
        std::string text = "Write refused by the PLC (code 0x" + Hex(code) +
                           ") : " + AddressOf(*m_items[i].cluster).text + " tags " + TagNames(*m_items[i].cluster);
        DriverLog& log = DriverLog::Instance();
        if (log.WritesAnywhere()) log.Write("[Write transaction " + log.FormatTimeStamp() + "] " + text + "\n");
        HostLog::Instance().Write("[Error] " + text + "\n");
    }
    return ok;
}

void S7WriteTransactionInfo::ApplyOffset(const std::vector<uint8_t>& bytes) {
    int64_t value = OffsetValue(m_offsetTag, bytes);
    for (size_t i = 0; i < m_items.size(); ++i) {
        uint8_t address[3];
        const Item& item = m_items[i];
        const MyS7Address& a = AddressOf(*item.cluster);
        if (ItemAddress(a, value, a.IsBit(), item.singleBit ? item.bitIndex : 0, address))
            std::copy(address, address + 3, &m_request[15 + 12 * i + 9]);
    }
}

void S7WriteTransactionInfo::Describe(std::ostream& out) const {
    for (const Item& item : m_items) {
        item.cluster->Print(out, std::string());
        if (item.singleBit && item.cluster->size > 1) out << "bit " << item.bitIndex << " ";
        out << "| ";
    }
}

void S7WriteTransactionInfo::SetTagValue(const TagEntry& tag, const uint8_t* bytes) {
    auto it = m_tagIndex.find(&tag);
    if (it == m_tagIndex.end()) return;
    for (size_t index : it->second) {
        const Item& item = m_items[index];
        auto off = item.cluster->offsets.find(const_cast<TagEntry*>(&tag));
        if (off == item.cluster->offsets.end()) continue;
        const MyS7Address& a = AddressOf(*item.cluster);
        uint32_t first = off->second.first;
        uint32_t n = ElementCount(a, tag.Size);
        if (item.singleBit) {
            uint32_t j = item.bitIndex - first;
            if (item.bitIndex >= first && j < n && j < tag.Size) m_request[item.position / 8 + 4] = bytes[j] ? 1 : 0;
            continue;
        }
        uint32_t p = (a.IsBit() ? uint32_t(a.bit) : 0) + first + item.position + 32;
        if (a.format == FORMAT_S7_STRING) {
            EncodeString(item, tag, bytes, p);
            continue;
        }
        if (p / 8 + PlcBytes(a, n, p) > m_request.size()) continue;
        std::vector<uint8_t> value(std::max<size_t>(ValueBytes(a, n), tag.Size), 0);
        std::copy(bytes, bytes + tag.Size, value.begin());
        EncodeElements(a, n, value.data(), m_request.data(), p);
    }
}

void S7WriteTransactionInfo::EncodeString(const Item& item, const TagEntry& tag, const uint8_t* bytes, uint32_t p) {
    const MyS7Address& a = AddressOf(*item.cluster);
    int maxLength = m_link.ReadStringMaxLength(a);
    if (maxLength < 0) {
        // Without the PLC's header the string bytes are unknown: not sent.
        m_skip = true;
        return;
    }
    if (uint32_t(maxLength) != tag.Size) {
        if (m_link.Report(&tag, PROBLEM_MAX_SIZE))
            Report("Write tag value",
                   "Max string size on PLC differs from the size of " + tag.Name + " (" + a.text + ").");
        m_skip = true;
        m_misfit = true;
        return;
    }
    m_link.ClearReport(&tag, PROBLEM_MAX_SIZE);
    size_t base = p / 8;
    if (base + 2 + size_t(maxLength) > m_request.size()) {
        m_skip = true;
        return;
    }
    uint32_t k = 0;
    while (k < uint32_t(maxLength) && bytes[k] != 0) ++k;
    m_request[base] = uint8_t(maxLength);
    m_request[base + 1] = uint8_t(k);
    for (uint32_t i = 0; i < uint32_t(maxLength); ++i) m_request[base + 2 + i] = i < k ? bytes[i] : 0;
}

}  // namespace s7mpi
