// The stand-in MPI service: RFC 1006 packets, transport connect, S7 set-up
// and the read and write jobs answered from the memory images.
#include "platform/platform.h"

#include "platform/net/Winsock.h"
#include "tools/mpiservice/MpiStandIn.h"

#include <chrono>
#include <list>
#include <memory>

namespace mpistandin {
namespace {

// Accepts TCP clients in one loop, cuts their byte streams into packets and answers them from
// memory images, one per MPI address. Loop waits on the listener and the clients and hands a ready
// client to Serve, which collects bytes and passes whole packets to HandlePacket; that takes the
// client through connect and set-up and gives jobs to AnswerJob. The images are shared with
// outside callers, so m_lock guards them, while the Client objects belong to the loop. A handler
// that returns false ends the link: Serve marks the client and Loop closes it.
constexpr uint8_t kCodeOk = 0xFF;
constexpr uint8_t kCodeOutOfRange = 0x05;
constexpr uint8_t kCodeTypeNotSupported = 0x06;
constexpr uint8_t kCodeNoObject = 0x0A;

uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

void PutBe16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x >> 8);
    v[at + 1] = uint8_t(x);
}

}  // namespace

// One link's state. input holds bytes that do not make a whole packet yet, mpi picks the memory
// image, and closing asks Loop to close the socket and the event, since this struct frees neither.
struct MpiStandIn::Client {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT event = WSA_INVALID_EVENT;
    std::vector<uint8_t> input;
    int mpi = 2;
    int state = 0;  // 0 transport connect, 1 set-up, 2 jobs
    bool closing = false;
};

MpiStandIn::MpiStandIn() : m_listener(INVALID_SOCKET) {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
}

MpiStandIn::~MpiStandIn() {
    Stop();
    WSACleanup();
}

void MpiStandIn::SetDefaultDataBlocks(const std::map<int, size_t>& blocks) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_defaultBlocks = blocks;
}

// Finds or creates the image of an address. The default blocks go in on creation only, so a later
// SetDefaultDataBlocks leaves existing images as they are. It takes no lock itself: the caller
// must hold m_lock, which is not recursive.
PlcImage& MpiStandIn::Image(int mpi) {
    auto [it, fresh] = m_images.try_emplace(mpi);
    if (fresh)
        for (const auto& [number, size] : m_defaultBlocks) it->second.dataBlocks[number].assign(size, 0);
    return it->second;
}

void MpiStandIn::AddDataBlock(int mpi, int number, size_t size) {
    std::lock_guard<std::mutex> guard(m_lock);
    Image(mpi).dataBlocks[number].assign(size, 0);
}

// Returns a pointer into the image, to be used only while m_lock is held. number matters for data
// blocks alone, and null means that this block does not exist.
std::vector<uint8_t>* MpiStandIn::Memory(PlcImage& plc, Area area, int number) {
    switch (area) {
    case Area::Input: return &plc.inputs;
    case Area::Output: return &plc.outputs;
    case Area::Peripheral: return &plc.peripheral;
    case Area::Flag: return &plc.flags;
    case Area::Timer: return &plc.timers;
    case Area::Counter: return &plc.counters;
    case Area::DataBlock: {
        auto it = plc.dataBlocks.find(number);
        return it == plc.dataBlocks.end() ? nullptr : &it->second;
    }
    }
    return nullptr;
}

// Bytes beyond the end of the area are dropped, and a missing data block drops them all, without a
// report: three bytes at offset 1023 of the 1024 input bytes store just the first.
void MpiStandIn::Write(int mpi, Area area, int number, uint32_t offset, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint8_t>* m = Memory(Image(mpi), area, number);
    if (!m) return;
    for (size_t i = 0; i < bytes.size() && offset + i < m->size(); ++i) (*m)[offset + i] = bytes[i];
}

std::vector<uint8_t> MpiStandIn::Read(int mpi, Area area, int number, uint32_t offset, uint32_t n) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint8_t>* m = Memory(Image(mpi), area, number);
    std::vector<uint8_t> out;
    for (uint32_t i = 0; m && i < n && offset + i < m->size(); ++i) out.push_back((*m)[offset + i]);
    return out;
}

bool MpiStandIn::Listen(uint16_t port) {
    const uint32_t address = m_address.empty() ? htonl(INADDR_LOOPBACK) : inet_addr(m_address.c_str());
    if (address == INADDR_NONE) return false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    if (bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(s, SOMAXCONN) != 0) {
        closesocket(s);
        return false;
    }
    int n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    m_port = ntohs(a.sin_port);
    m_listener = s;
    return true;
}

// Listens on the calling thread, so that a failed bind can be returned and Port() is right when
// the call ends; only then does the thread start. m_stop must be cleared before that, as an
// earlier Stop leaves it set and Loop would end at once.
bool MpiStandIn::Start(uint16_t port, const std::string& address) {
    if (m_started) return false;
    m_address = address;
    if (!Listen(port)) return false;
    m_stop = false;
    m_started = true;
    m_thread = std::thread([this] {
        plat::SetThreadName("MpiStandIn");
        Loop();
    });
    return true;
}

bool MpiStandIn::Run(uint16_t port) {
    if (!Listen(port)) return false;
    m_stop = false;
    Loop();
    return true;
}

// An idle Loop looks at m_stop about every 50 ms, and the join waits for that. With Run there is
// no thread to join, so this call can return before that loop has ended.
void MpiStandIn::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_started = false;
}

// Moves the tank one step in images that have a DB1 of two bytes or more. The direction is settled
// before the step, so the level turns at the marks: 899 becomes 900, the next tick sees 900,
// starts draining and stores 899; at 100 it turns again and stores 101.
void MpiStandIn::Simulate() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& [mpi, plc] : m_images) {
        auto db = plc.dataBlocks.find(1);
        if (db != plc.dataBlocks.end() && db->second.size() >= 2) {
            int level = Be16(db->second.data());
            if (level >= kTankHighMark) plc.draining = true;
            if (level <= kTankLowMark) plc.draining = false;
            level += plc.draining ? -1 : 1;
            PutBe16(db->second, 0, uint32_t(level));
        }
        plc.flags[0] ^= 1;
    }
}

void MpiStandIn::Loop() {
    WSAEVENT listenEvent = WSACreateEvent();
    WSAEventSelect(SOCKET(m_listener), listenEvent, FD_ACCEPT);
    std::list<std::unique_ptr<Client>> clients;
    auto nextTick = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!m_stop) {
        std::vector<WSAEVENT> events{listenEvent};
        std::vector<Client*> owners{nullptr};
        for (auto& c : clients) {
            events.push_back(c->event);
            owners.push_back(c.get());
        }
        // A short wait, so that a stop request and the once-a-second
        // changes are seen without a waker of their own.
        DWORD r = WSAWaitForMultipleEvents(DWORD(events.size()), events.data(), FALSE, 50, FALSE);
        if (m_simulate && std::chrono::steady_clock::now() >= nextTick) {
            Simulate();
            nextTick += std::chrono::seconds(1);
        }
        if (r == WSA_WAIT_TIMEOUT || r == WSA_WAIT_FAILED) continue;
        size_t index = r - WSA_WAIT_EVENT_0;
        if (index == 0) {
            WSANETWORKEVENTS ne{};
            WSAEnumNetworkEvents(SOCKET(m_listener), listenEvent, &ne);
            SOCKET s = accept(SOCKET(m_listener), nullptr, nullptr);
            if (s == INVALID_SOCKET) continue;
            // One wait takes at most WSA_MAXIMUM_WAIT_EVENTS handles and the listener uses one of
            // them, so this bounds the clients whatever limit was set. A surplus link is accepted
            // and closed at once.
            if (int(clients.size()) >= m_maxConnections || clients.size() >= WSA_MAXIMUM_WAIT_EVENTS - 1) {
                closesocket(s);
                continue;
            }
            auto c = std::make_unique<Client>();
            c->socket = s;
            c->event = WSACreateEvent();
            // This call also makes the socket non-blocking, and the read loop in Serve relies on
            // that to end with WSAEWOULDBLOCK.
            WSAEventSelect(s, c->event, FD_READ | FD_CLOSE);
            clients.push_back(std::move(c));
            continue;
        }
        Client& c = *owners[index];
        Serve(c);
        if (c.closing) {
            closesocket(c.socket);
            WSACloseEvent(c.event);
            clients.remove_if([&](const std::unique_ptr<Client>& p) { return p.get() == &c; });
        }
    }
    for (auto& c : clients) {
        closesocket(c->socket);
        WSACloseEvent(c->event);
    }
    closesocket(SOCKET(m_listener));
    WSACloseEvent(listenEvent);
    m_listener = INVALID_SOCKET;
}

namespace {

// Sends the whole buffer or reports failure. When the socket takes no more it waits up to 5
// seconds for room, and the loop serves no other client meanwhile.
bool SendAll(SOCKET s, const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        int r = send(s, reinterpret_cast<const char*>(bytes.data() + sent), int(bytes.size() - sent), 0);
        if (r > 0) {
            sent += size_t(r);
            continue;
        }
        if (r < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
            WSAEVENT e = WSACreateEvent();
            // A socket has one event association at a time, so this replaces the client's own
            // event. Serve sets that one again after the packets are handled.
            WSAEventSelect(s, e, FD_WRITE);
            DWORD w = WSAWaitForMultipleEvents(1, &e, FALSE, 5000, FALSE);
            WSAEventSelect(s, e, 0);
            WSACloseEvent(e);
            if (w == WSA_WAIT_EVENT_0) continue;
        }
        return false;
    }
    return true;
}

std::vector<uint8_t> Packet(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> p(payload.size() + 4, 0);
    p[0] = 3;
    std::copy(payload.begin(), payload.end(), p.begin() + 4);
    PutBe16(p, 2, uint32_t(p.size()));
    return p;
}

}  // namespace

void MpiStandIn::Serve(Client& c) {
    WSANETWORKEVENTS ne{};
    WSAEnumNetworkEvents(c.socket, c.event, &ne);
    uint8_t buffer[4096];
    for (;;) {
        int r = recv(c.socket, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
        if (r > 0) {
            c.input.insert(c.input.end(), buffer, buffer + r);
            continue;
        }
        if (r == 0 || WSAGetLastError() != WSAEWOULDBLOCK) c.closing = true;
        break;
    }
    // Every whole packet held.
    while (!c.closing && c.input.size() >= 4) {
        if (c.input[0] != 3) {
            c.closing = true;
            break;
        }
        size_t length = Be16(&c.input[2]);
        // The length includes the 4 header bytes, so 7 leaves 3 of payload. Smaller values must
        // not pass: with 0 the erase below would remove nothing and the copy would start behind
        // its end.
        if (length < 7) {
            c.closing = true;
            break;
        }
        // The rest of this packet is still to come: with 20 of 31 bytes held, all 20 stay in input
        // for a later call.
        if (c.input.size() < length) break;
        std::vector<uint8_t> packet(c.input.begin() + 4, c.input.begin() + long(length));
        c.input.erase(c.input.begin(), c.input.begin() + long(length));
        if (!HandlePacket(c, packet)) c.closing = true;
    }
    // Re-arm: a set-up of one-shot close reports stays pending otherwise.
    WSAEventSelect(c.socket, c.event, FD_READ | FD_CLOSE);
}

bool MpiStandIn::HandlePacket(Client& c, const std::vector<uint8_t>& p) {
    if (p.size() < 2) return false;
    uint8_t pdu = p[1] & 0xF0;
    if (pdu == 0xE0) {  // transport connection request
        if (p.size() < 7) return false;
        uint8_t called[2] = {2, 2};
        // Walks parameters made of a code, a length and a value. One whose length runs past the
        // packet ends the walk, and the address stays at 2 unless an earlier parameter set it.
        for (size_t i = 7; i + 1 < p.size();) {
            uint8_t code = p[i], len = p[i + 1];
            if (i + 2 + len > p.size()) break;
            if (code == 0xC2 && len >= 1) {
                called[0] = p[i + 2];
                called[1] = len >= 2 ? p[i + 3] : 0;
            }
            i += 2 + len;
        }
        c.mpi = called[0];
        {
            std::lock_guard<std::mutex> guard(m_lock);
            Image(c.mpi);
        }
        std::vector<uint8_t> cc{0x11, 0xD0, p[4], p[5], 0x00, 0x01, 0x00, 0xC0,      0x01,
                                0x09, 0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, called[0], called[1]};
        c.state = 1;
        ++connections;
        return SendAll(c.socket, Packet(cc));
    }
    if (pdu != 0xF0 || p.size() < 3 + 10 || p[3] != 0x32 || p[4] != 0x01)
        return false;  // neither transport data nor an S7 job
    std::vector<uint8_t> s7(p.begin() + 3, p.end());
    uint16_t sequence = Be16(&s7[4]);
    if (s7.size() >= 11 && s7[10] == 0xF0) {  // set up communication
        std::vector<uint8_t> a{0x02, 0xF0, 0x80, 0x32, 0x03, 0x00, 0x00, 0,    0,    0x00, 0x08, 0x00,
                               0x00, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0};
        PutBe16(a, 7, sequence);
        c.state = 2;
        return SendAll(c.socket, Packet(a));
    }
    if (c.state != 2) return false;
    std::vector<uint8_t> answer = AnswerJob(c.mpi, s7);
    ++jobs;
    lastSequence = sequence;
    // Counts the sound answer and both packet headers, whatever the fault makes of it below: a
    // 27-byte request and a 22-byte answer add 27 + 4 + 22 + 4 = 57.
    wireBytes += int(p.size() + 4 + answer.size() + 4);
    Fault fault = m_fault;
    std::vector<uint8_t> packet = Packet(answer);
    switch (fault) {
    case Fault::None: break;
    case Fault::BadVersion: packet[0] = 2; break;
    case Fault::ZeroLength: packet[2] = packet[3] = 0; break;
    case Fault::HugeLength: packet[2] = packet[3] = 0xFF; break;
    case Fault::Truncated:
        packet.resize(packet.size() / 2);
        SendAll(c.socket, packet);
        return false;  // the link closes behind the half packet
    case Fault::ShortAnswer: packet = Packet(std::vector<uint8_t>(answer.begin(), answer.begin() + 10)); break;
    case Fault::WrongSequence: packet[4 + 8] ^= 0x5A; break;
    case Fault::WrongItemCount: packet[4 + 16] += 1; break;
    case Fault::ItemOverrun:
        if (answer.size() > 15 && answer[15] == 0x05) {  // a write answer loses its return codes
            packet = Packet(std::vector<uint8_t>(answer.begin(), answer.begin() + 17));
        } else if (packet.size() >= 4 + 21) {
            packet[4 + 19] = 0x7F;
            packet[4 + 20] = 0xF8;
            packet[4 + 18] = 0x04;
            packet[4 + 17] = 0xFF;
        }
        break;
    case Fault::Nak:
        packet[4 + 13] = 0x85;
        packet[4 + 14] = 0x04;
        break;
    case Fault::NoAnswer: return true;
    }
    return SendAll(c.socket, packet);
}

// Builds the answer to one read or write job. A request with broken lengths or an unknown function
// gets a bare 15-byte header with an error in it. Otherwise each item has its own return code, so
// one bad address does not spoil the others.
std::vector<uint8_t> MpiStandIn::AnswerJob(int mpi, const std::vector<uint8_t>& s7) {
    // s7: the S7 header (10 bytes of a job), parameters, data.
    std::vector<uint8_t> a{0x02, 0xF0, 0x80, 0x32, 0x03, 0x00, 0x00, s7[4], s7[5], 0, 0, 0, 0, 0, 0};
    size_t parameterLength = Be16(&s7[6]), dataLength = Be16(&s7[8]);
    auto refuse = [&](uint8_t errorClass, uint8_t errorCode) {
        a[13] = errorClass;
        a[14] = errorCode;
        return a;
    };
    // Both lengths come from the client. Checking their sum against the bytes really held keeps
    // the item and data pointers below within s7.
    if (10 + parameterLength + dataLength > s7.size() || parameterLength < 2) return refuse(0x84, 0x04);
    const uint8_t* param = &s7[10];
    uint8_t function = param[0], count = param[1];
    if ((function != 0x04 && function != 0x05) || 2 + size_t(count) * 12 > parameterLength || count == 0)
        return refuse(0x81, 0x04);
    a.push_back(function);
    a.push_back(count);
    std::vector<uint8_t> data;
    const uint8_t* writeData = &s7[10 + parameterLength];
    size_t writeOffset = 0;
    // Held over all items, so that no Write, Read or Simulate can come between two items of the
    // same job.
    std::lock_guard<std::mutex> guard(m_lock);
    PlcImage& plc = Image(mpi);
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t* item = param + 2 + 12 * i;
        uint8_t transport = item[3];
        uint32_t n = Be16(item + 4);
        int number = Be16(item + 6);
        uint8_t areaByte = item[8];
        uint32_t address = (uint32_t(item[9]) << 16) | (uint32_t(item[10]) << 8) | item[11];
        uint8_t code = kCodeOk;
        Area area = Area::Flag;
        switch (areaByte) {
        case 0x81: area = Area::Input; break;
        case 0x82: area = Area::Output; break;
        case 0x80: area = Area::Peripheral; break;
        case 0x83: area = Area::Flag; break;
        case 0x84: area = Area::DataBlock; break;
        case 0x1D: area = Area::Timer; break;
        case 0x1C: area = Area::Counter; break;
        default: code = kCodeTypeNotSupported; break;
        }
        if (item[0] != 0x12 || item[1] != 0x0A || item[2] != 0x10) code = kCodeTypeNotSupported;
        std::vector<uint8_t>* memory = code == kCodeOk ? Memory(plc, area, number) : nullptr;
        if (code == kCodeOk && !memory) code = kCodeNoObject;
        bool timerOrCounter = area == Area::Timer || area == Area::Counter;
        bool bit = transport == 0x01;
        // Timers and counters are addressed by number with two bytes each, the other areas by bit.
        // Timer 5 starts at byte 10; address 85 is byte 10, bit 5.
        uint32_t start = timerOrCounter ? address * 2 : address / 8;
        // Word and double-word transport sizes count elements of 2 and 4 bytes.
        const uint32_t unit = transport == 0x04 || transport == 0x05                        ? 2
                              : transport == 0x06 || transport == 0x07 || transport == 0x08 ? 4
                                                                                            : 1;
        uint32_t bytes = timerOrCounter ? n * 2 : bit ? 1 : n * unit;
        if (code == kCodeOk && (uint64_t(start) + bytes > memory->size())) code = kCodeOutOfRange;

        if (function == 0x04) {
            if (code != kCodeOk) {
                data.insert(data.end(), {code, 0x00, 0x00, 0x00});
            } else {
                uint8_t answerTransport = timerOrCounter ? 0x09 : bit ? 0x03 : 0x04;
                // The length field counts bits, but bytes for timers and counters: two flag bytes
                // are announced as 16, one timer as 2. A single bit is announced as 1 and takes a
                // whole byte.
                uint32_t length = timerOrCounter ? bytes : bit ? 1 : bytes * 8;
                data.insert(data.end(), {kCodeOk, answerTransport, uint8_t(length >> 8), uint8_t(length)});
                if (bit)
                    data.push_back(((*memory)[start] >> (address & 7)) & 1);
                else
                    data.insert(data.end(), memory->begin() + start, memory->begin() + start + bytes);
            }
            // Items start at even offsets, so an odd one gets a filler unless it is the last: a
            // one-byte read takes 4 + 1 = 5 bytes, then a zero.
            if ((data.size() & 1) && i + 1 < count) data.push_back(0);
            continue;
        }
        // Write: the data item that belongs to this item header.
        if (writeOffset + 4 > dataLength) {
            data.push_back(kCodeOutOfRange);
            continue;
        }
        const uint8_t* d = writeData + writeOffset;
        uint8_t dataTransport = d[1];
        uint32_t length = Be16(d + 2);
        // Turns the length into bytes. Three of the sizes count bits, which are rounded up, so 12
        // bits take 2 bytes; the others count bytes already.
        uint32_t given =
            (dataTransport == 0x03 || dataTransport == 0x04 || dataTransport == 0x05) ? (length + 7) / 8 : length;
        if (dataTransport == 0x03) given = 1;
        if (writeOffset + 4 + given > dataLength) {
            data.push_back(kCodeOutOfRange);
            // Once an item runs past the end, the start of the next one is unknown. Moving to the
            // end refuses the remaining items as well.
            writeOffset = dataLength;
            continue;
        }
        if (code == kCodeOk && given < bytes) code = kCodeOutOfRange;
        if (code == kCodeOk) {
            if (bit) {
                uint8_t mask = uint8_t(1u << (address & 7));
                (*memory)[start] = d[4] & 1 ? uint8_t((*memory)[start] | mask) : uint8_t((*memory)[start] & ~mask);
            } else {
                std::copy(d + 4, d + 4 + bytes, memory->begin() + start);
            }
        }
        data.push_back(code);
        writeOffset += 4 + given;
        // The offset moves on even if the item was refused, or later items would be paired with
        // the wrong data. It is kept even: after a single byte, 0 + 4 + 1 = 5 becomes 6.
        if (writeOffset & 1) ++writeOffset;
    }
    PutBe16(a, 9, 2);
    PutBe16(a, 11, uint32_t(data.size()));
    a.insert(a.end(), data.begin(), data.end());
    return a;
}

}  // namespace mpistandin
