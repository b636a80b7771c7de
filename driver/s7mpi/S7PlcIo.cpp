// The PLC link to the MPI service: socket library start, the shared MPI
// bus, the connect sequence, packets with their RFC 1006 header, and the
// packing of clusters into read and write telegrams.
#include "platform/platform.h"

#include "driver/lib/DriverLog.h"
#include "driver/lib/Platform.h"
#include "driver/s7mpi/MpiService.h"
#include "driver/s7mpi/S7PlcIo.h"
#include "driver/s7mpi/S7Telegram.h"

#include <algorithm>
#include <list>
#include <mutex>

using namespace shmi_driver_lib;

namespace s7mpi {
namespace {

constexpr size_t kReceiveBuffer = 278;
constexpr size_t kMaxFrame = 276;

std::string Hex2(uint8_t b) {
    static const char kHex[] = "0123456789ABCDEF";
    return std::string{kHex[b >> 4], kHex[b & 15]};
}

void LogDriver(const std::string& category, const std::string& text) {
    DriverLog& log = DriverLog::Instance();
    if (log.WritesAnywhere()) log.Write("[" + category + " " + log.FormatTimeStamp() + "] " + text + "\n");
}

// Started once, the first time a link is made; cleaned up at process end.
struct SocketLibrary {
    int result;
    SocketLibrary() {
        WSADATA data;
        result = WSAStartup(MAKEWORD(2, 2), &data);
        if (result != 0)
            LogDriver("Networking", "Initializing the Windows Socket DLL error " + std::to_string(result));
        else
            LogDriver("Networking", "Initialized the Windows Socket DLL successfully");
    }
    ~SocketLibrary() {
        if (result == 0) WSACleanup();
    }
};

void StartSocketLibrary() { static SocketLibrary library; }

const uint8_t kSetup[] = {0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08,
                          0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0};

}  // namespace

// Bus registry -------------------------------------------------------------

struct BusEntry {
    std::unique_ptr<MpiBus> bus;
    std::unique_ptr<ICriticalSection> lock;  // made for the entry; the links do not use it
    int references = 0;
};

namespace {

struct BusRegistry {
    std::unique_ptr<ICriticalSection> lock;
    std::map<std::string, std::unique_ptr<BusEntry>> entries;
};

ICriticalSection* MakeLock(ISystem* system) {
    if (system) return system->CreateCriticalSection();
    std::unique_ptr<ISystem> own(CreateWindowsSystem());
    return own->CreateCriticalSection();
}

BusRegistry& Registry(ISystem* system) {
    static BusRegistry registry{std::unique_ptr<ICriticalSection>(MakeLock(system)), {}};
    return registry;
}

const std::string kBusKey = "MPI1:";

}  // namespace

BusEntry* AcquireBus(ISystem& system, const SettingsMap& settings) {
    BusRegistry& r = Registry(&system);
    CriticalSectionLock guard(*r.lock);
    std::unique_ptr<BusEntry>& entry = r.entries[kBusKey];
    if (!entry) {
        entry = std::make_unique<BusEntry>();
        entry->bus = std::make_unique<MpiBus>(kBusKey, settings);
        entry->lock.reset(system.CreateCriticalSection());
    }
    ++entry->references;
    return entry.get();
}

void ReleaseBus(BusEntry* entry) {
    if (!entry) return;
    BusRegistry& r = Registry(nullptr);
    CriticalSectionLock guard(*r.lock);
    for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
        if (it->second.get() != entry) continue;
        if (--entry->references <= 0) r.entries.erase(it);
        return;
    }
}

int BusReferences() {
    BusRegistry& r = Registry(nullptr);
    CriticalSectionLock guard(*r.lock);
    auto it = r.entries.find(kBusKey);
    return it == r.entries.end() ? 0 : it->second->references;
}

MpiBus::MpiBus(const std::string& key, const SettingsMap& settings) : m_key(key) {
    int32_t address = int32_t(ReadLeadingDigits(settings, "MPIDriverSettings.LocalDeviceID", 1));
    int32_t maxFdl = int32_t(ReadLeadingDigits(settings, "MPIDriverSettings.HighestMPIAddress", 31));
    m_service = std::make_unique<Mpi::MpiService>(address, maxFdl, false);
    m_service->Start();
    if (m_service->error != 0) {
        m_startUnconfirmed = true;
        return;
    }
    const std::string text = "MPI - Start succeeded\n";
    DriverLog& log = DriverLog::Instance();
    if (log.WritesAnywhere()) log.Write(text);
    HostLog::Instance().Write(text);
}

namespace {
std::atomic<long long> g_startGraceMs{10000};
}  // namespace

void MpiBus::SetStartGrace(std::chrono::milliseconds grace) { g_startGraceMs = grace.count(); }

void MpiBus::ConfirmStart(bool serviceReached) {
    if (!m_startUnconfirmed) return;
    if (serviceReached) {
        m_startUnconfirmed = false;
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_confirmLock);
        const auto now = std::chrono::steady_clock::now();
        if (m_failedTries++ == 0) m_firstFailure = now;
        if (m_failedTries < 2 || now - m_firstFailure < std::chrono::milliseconds(g_startGraceMs.load())) return;
    }
    if (!m_startUnconfirmed.exchange(false)) return;
    const std::string text = "MPI - Start failed. Check MPI service is installed.\n";
    DriverLog& log = DriverLog::Instance();
    if (log.WritesAnywhere()) log.Write(text);
    HostLog::Instance().Write(text);
}

MpiBus::~MpiBus() = default;

void* MpiBus::GetConnection() { return m_service.get(); }

// String header readers ----------------------------------------------------

struct S7PlcIo::StringHeaderReader {
    TagEntry tag;
    std::unique_ptr<BlockCluster> cluster;
    std::unique_ptr<S7ReadTransactionInfo> telegram;
};

int S7PlcIo::ReadStringMaxLength(const MyS7Address& address) {
    std::unique_ptr<StringHeaderReader>& reader = m_stringReaders[address.text];
    if (!reader) {
        reader = std::make_unique<StringHeaderReader>();
        reader->tag.Name = address.text;
        reader->tag.Type = 2;
        reader->tag.Size = 1;
        MyS7Address* header = address.Clone();
        header->format = FORMAT_PLAIN;
        header->stringLength = 1;
        std::map<TagEntry*, Converter> tags{{&reader->tag, nullptr}};
        std::map<TagEntry*, std::pair<uint32_t, uint32_t>> offsets{{&reader->tag, {0, 8}}};
        reader->cluster = std::make_unique<BlockCluster>(header, 8, std::move(tags), std::move(offsets));
        reader->telegram = std::make_unique<S7ReadTransactionInfo>(*this, nullptr);
        reader->telegram->AddCluster(reader->cluster.get(), m_settings.maxTransactionSize);
        reader->telegram->Finalize();
    }
    if (!reader->telegram->Execute()) return -1;
    uint8_t length = 0;
    if (!reader->telegram->GetTagValue(reader->tag, &length)) return -1;
    return length;
}

bool S7PlcIo::Report(const TagEntry* tag, int code) { return m_reported.insert({tag, code}).second; }

void S7PlcIo::ClearReport(const TagEntry* tag, int code) { m_reported.erase({tag, code}); }

// The link -----------------------------------------------------------------

S7PlcIo::S7PlcIo(const SettingsMap& settings) : m_calculator(std::make_unique<MyS7AddressCalculator>()) {
    {
        std::unique_ptr<IShmiLibConfigurator> configurator(CreateDriverFactory());
        std::unique_ptr<ISystem> system(configurator->GetSystem());
        m_bus = AcquireBus(*system, settings);
    }
    m_settings = ReadS7Settings(settings);
    m_host = "127.0.0.1";
    m_port = m_settings.port;
    m_localSelector[0] = uint8_t(m_settings.localDeviceId);
    m_localSelector[1] = 0;
    m_localSelector[2] = 0;
    m_remoteSelector[0] = uint8_t(m_settings.remoteDeviceId);
    m_remoteSelector[1] = 0;
    m_remoteSelector[2] = 2;
    StartSocketLibrary();
    m_receiveBuffer.assign(kReceiveBuffer, 0);
}

S7PlcIo::~S7PlcIo() {
    Disconnect();
    m_stringReaders.clear();
    ReleaseBus(m_bus);
    m_calculator.reset();
    m_reported.clear();
}

void S7PlcIo::CloseSocket() {
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    if (m_event != WSA_INVALID_EVENT) WSACloseEvent(m_event);
    m_socket = INVALID_SOCKET;
    m_event = WSA_INVALID_EVENT;
    m_held = 0;
    m_selected = 0;
}

void S7PlcIo::Disconnect() {
    if (m_socket == INVALID_SOCKET) return;
    CloseSocket();
}

bool S7PlcIo::OpenSocket() {
    if (m_socket != INVALID_SOCKET) {
        LogDriver("Networking", "Warning : socket is already valid");
        return false;
    }
    m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_socket == INVALID_SOCKET) {
        LogDriver("Networking", "Socket creation error " + std::to_string(WSAGetLastError()));
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = inet_addr(m_host.c_str());
    ULONG nonBlocking = 1;
    ioctlsocket(m_socket, LONG(FIONBIO), &nonBlocking);
    m_event = WSACreateEvent();
    WSAEventSelect(m_socket, m_event, FD_CONNECT);
    m_selected = FD_CONNECT;
    m_held = 0;
    auto failed = [&](int error) {
        CloseSocket();
        LogDriver("Networking", "Connection to " + m_host + ":" + std::to_string(m_port) + " failed (error " +
                                    std::to_string(error) + ")");
        return false;
    };
    if (connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    if (WSAGetLastError() != WSAEWOULDBLOCK) return failed(WSAGetLastError());
    for (;;) {
        DWORD r = WSAWaitForMultipleEvents(1, &m_event, FALSE, m_settings.rxTimeoutMs, FALSE);
        if (r != WSA_WAIT_EVENT_0) return failed(r == WSA_WAIT_TIMEOUT ? WSAETIMEDOUT : WSAGetLastError());
        WSANETWORKEVENTS events{};
        if (WSAEnumNetworkEvents(m_socket, m_event, &events) != 0) return failed(WSAGetLastError());
        if (!(events.lNetworkEvents & FD_CONNECT)) {
            WSAEventSelect(m_socket, m_event, FD_CONNECT);
            continue;
        }
        if (events.iErrorCode[FD_CONNECT_BIT] != 0) return failed(events.iErrorCode[FD_CONNECT_BIT]);
        return true;
    }
}

bool S7PlcIo::Connect() {
    const bool opened = OpenSocket();
    if (m_bus && m_bus->bus) m_bus->bus->ConfirmStart(opened);
    if (!opened) return false;
    uint8_t request[18] = {0x11,
                           0xE0,
                           0x00,
                           0x00,
                           0x00,
                           0x01,
                           0x00,
                           0xC1,
                           0x02,
                           m_localSelector[0],
                           uint8_t(m_localSelector[1] * 32 + m_localSelector[2]),
                           0xC2,
                           0x02,
                           m_remoteSelector[0],
                           uint8_t(m_remoteSelector[1] * 32 + m_remoteSelector[2]),
                           0xC0,
                           0x01,
                           0x09};
    if (!SendTelegram(request, sizeof request)) {
        LogDriver("S7MPI connect", "S7MPI write 1 failed");
        return false;
    }
    uint8_t answer[kReceiveBuffer] = {};
    int n = ReceiveTelegram(answer, sizeof answer);
    if (n < 3 || (answer[1] & 0xF0) != 0xD0) {
        LogDriver("S7MPI connect",
                  "S7MPI read 1 failed nLen = " + std::to_string(n) + " m_ReadBuf [1] = 0x" + Hex2(answer[1]));
        return false;
    }
    if (!SendTelegram(kSetup, sizeof kSetup)) {
        LogDriver("S7MPI connect", "S7MPI write 2 failed");
        return false;
    }
    n = ReceiveTelegram(answer, sizeof answer);
    if (n < 23) {
        LogDriver("S7MPI connect", "S7MPI read 2 failed nLen = " + std::to_string(n));
        return false;
    }
    m_sequence = 0;
    return true;
}

bool S7PlcIo::WaitFor(LONG wanted, WSANETWORKEVENTS& happened) {
    for (;;) {
        m_selected = 0;
        if (WSAEventSelect(m_socket, m_event, wanted) != 0) return false;
        m_selected = wanted;
        DWORD r = WSAWaitForMultipleEvents(1, &m_event, FALSE, m_settings.rxTimeoutMs, FALSE);
        if (r != WSA_WAIT_EVENT_0) {
            if (r == WSA_WAIT_TIMEOUT) WSASetLastError(WSAETIMEDOUT);
            return false;
        }
        happened = WSANETWORKEVENTS{};
        if (WSAEnumNetworkEvents(m_socket, m_event, &happened) != 0) return false;
        if (happened.lNetworkEvents & wanted) return true;
    }
}

bool S7PlcIo::SendAll(const uint8_t* bytes, size_t n) {
    size_t sent = 0;
    while (sent < n) {
        int r = send(m_socket, reinterpret_cast<const char*>(bytes + sent), int(n - sent), 0);
        if (r > 0) {
            sent += size_t(r);
            continue;
        }
        int error = WSAGetLastError();
        if (r < 0 && error == WSAEWOULDBLOCK) {
            // Wait until the socket takes data again, not in a busy loop.
            WSANETWORKEVENTS events{};
            if (WaitFor(FD_WRITE | FD_CLOSE, events) && !(events.lNetworkEvents & FD_CLOSE)) continue;
            error = WSAGetLastError() ? WSAGetLastError() : WSAECONNRESET;
        }
        LogDriver("Networking", "Socket write error " + std::to_string(error));
        return false;
    }
    return true;
}

bool S7PlcIo::SendTelegram(const uint8_t* bytes, size_t n) {
    if (m_socket == INVALID_SOCKET || n > kMaxFrame) return false;
    uint8_t frame[kMaxFrame + 4];
    frame[0] = 3;
    frame[1] = 0;
    frame[2] = uint8_t((n + 4) >> 8);
    frame[3] = uint8_t(n + 4);
    std::copy(bytes, bytes + n, frame + 4);
    return SendAll(frame, n + 4);
}

bool S7PlcIo::WaitReadable() {
    // A read waits in one poll: the socket stays selected for reading
    // between telegrams, and the receive itself reports an end or error.
    if (m_selected != FD_READ) {
        m_selected = 0;
        if (WSAEventSelect(m_socket, m_event, FD_READ) != 0) return false;
        m_selected = FD_READ;
    }
    DWORD r = WSAWaitForMultipleEvents(1, &m_event, FALSE, m_settings.rxTimeoutMs, FALSE);
    if (r == WSA_WAIT_EVENT_0) return true;
    if (r == WSA_WAIT_TIMEOUT) WSASetLastError(WSAETIMEDOUT);
    return false;
}

int S7PlcIo::ReceiveTelegram(uint8_t* buffer, size_t capacity) {
    if (m_socket == INVALID_SOCKET) return -1;
    auto fail = [&](const char* where, const std::string& text) {
        LogDriver(where, text);
        m_held = 0;  // the stream is out of step: nothing read so far is kept
        return -1;
    };
    for (;;) {
        if (m_held >= 1 && m_receiveBuffer[0] != 3)
            return fail("S7MPI read", "Wrong version " + std::to_string(m_receiveBuffer[0]));
        if (m_held >= 6) {
            const size_t length = size_t((m_receiveBuffer[2] << 8) | m_receiveBuffer[3]);
            // A length below the header, or beyond the buffer, cannot be a
            // packet of this link.
            if (length < 6 || length > m_receiveBuffer.size())
                return fail("S7MPI read", "Wrong length (" + std::to_string(length) + ")");
            if (m_held >= length) {
                const size_t n = length - 4;
                if (n > capacity) return fail("S7MPI read", "Wrong length (" + std::to_string(length) + ")");
                std::copy(m_receiveBuffer.begin() + 4, m_receiveBuffer.begin() + long(length), buffer);
                m_held -= length;
                std::copy(m_receiveBuffer.begin() + long(length), m_receiveBuffer.begin() + long(length + m_held),
                          m_receiveBuffer.begin());
                return int(n);
            }
        }
        if (!WaitReadable()) return fail("Networking", "Socket read error " + std::to_string(WSAGetLastError()));
        int r = recv(m_socket, reinterpret_cast<char*>(m_receiveBuffer.data() + m_held),
                     int(m_receiveBuffer.size() - m_held), 0);
        if (r < 0 && WSAGetLastError() == WSAEWOULDBLOCK) continue;  // wait again
        if (r <= 0) return fail("S7MPI read", "Could not read from socket");
        m_held += size_t(r);
    }
}

// Packing ------------------------------------------------------------------

namespace {

void ReportTooLarge(const BlockCluster& cluster, uint32_t limit) {
    std::string names;
    for (const auto& [tag, converter] : cluster.tags) names += (names.empty() ? "" : ", ") + tag->Name;
    std::string text = "Cluster too large for one telegram (" + std::to_string(ClusterBytes(cluster)) +
                       " bytes, at most " + std::to_string(limit) + ") : " + AddressOf(cluster).text + " tags " + names;
    DriverLog& log = DriverLog::Instance();
    if (log.WritesAnywhere()) log.Write("[Make transactions " + log.FormatTimeStamp() + "] " + text + "\n");
    HostLog::Instance().Write("[Error] " + text + "\n");
}

std::vector<BlockCluster*> SortedBlockClusters(const ClusterSet& clusters) {
    std::vector<BlockCluster*> v;
    for (Cluster* c : clusters)
        if (auto* b = dynamic_cast<BlockCluster*>(c); b && dynamic_cast<MyS7Address*>(b->address)) v.push_back(b);
    std::stable_sort(v.begin(), v.end(),
                     [](const BlockCluster* a, const BlockCluster* b) { return a->address->IsLess(*b->address); });
    return v;
}

}  // namespace

void S7PlcIo::MakeReadTransactions(TransactionRequestList& out, const TaskKey& task, const ClusterSet& clusters) {
    if (clusters.empty()) return;
    // Merged blocks stay within one telegram's data, so no block is lost
    // to the packing.
    uint32_t limit = std::min(m_settings.aggregationLimitBits, m_settings.maxTransactionSize * 8);
    std::list<Cluster*> merged;
    MakeBlockClusters(&m_rule, task, limit, int32_t(m_settings.minimumJobThresholdBits), clusters, merged);
    std::list<std::unique_ptr<Cluster>> pending;
    for (Cluster* c : merged) pending.emplace_back(c);

    auto start = [&] { out.push_back({new S7ReadTransactionInfo(*this, task.AddressOffsetTag), {}}); };
    start();
    while (!pending.empty()) {
        auto* block = dynamic_cast<BlockCluster*>(pending.front().get());
        if (!block || !dynamic_cast<MyS7Address*>(block->address)) {
            pending.pop_front();
            continue;
        }
        auto* info = static_cast<S7ReadTransactionInfo*>(out.back().Info);
        if (info->AddCluster(block, m_settings.maxTransactionSize)) {
            for (const auto& [tag, converter] : block->tags) out.back().Tags.emplace(tag, converter);
            info->Own(pending.front().release());
            pending.pop_front();
            continue;
        }
        if (!out.back().Tags.empty()) {
            info->Finalize();
            start();
            continue;
        }
        ReportTooLarge(*block, m_settings.maxTransactionSize);
        pending.pop_front();
    }
    if (!out.back().Tags.empty()) {
        static_cast<S7ReadTransactionInfo*>(out.back().Info)->Finalize();
    } else {
        delete out.back().Info;
        out.pop_back();
    }
}

void S7PlcIo::MakeWriteTransactions(TransactionRequestList& out, const TaskKey& task, const ClusterSet& clusters) {
    if (clusters.empty()) return;
    struct Unit {
        BlockCluster* cluster;
        bool singleBit;
        uint32_t bit;
    };
    // Bits go one by one as single-bit items, so no neighbouring bit of a
    // PLC byte is overwritten.
    auto unitsOf = [](BlockCluster* c) {
        std::vector<Unit> units;
        if (AddressOf(*c).IsBit())
            for (uint32_t i = 0; i < c->size; ++i) units.push_back({c, true, i});
        else
            units.push_back({c, false, 0});
        return units;
    };
    S7WriteTransactionInfo* info = nullptr;
    auto start = [&] {
        info = new S7WriteTransactionInfo(*this, task.AddressOffsetTag);
        out.push_back({info, {}});
    };
    auto finish = [&] {
        if (info && info->ItemCount() > 0) {
            info->Finalize();
            out.back().Tags = info->Tags();
        } else if (info) {
            delete out.back().Info;
            out.pop_back();
        }
        info = nullptr;
    };
    auto pack = [&](const std::vector<Unit>& units) {
        for (size_t i = 0; i < units.size();) {
            if (!info) start();
            const Unit& u = units[i];
            if (info->AddItem(u.cluster, u.singleBit, u.bit, m_settings.maxTransactionSize)) {
                ++i;
                continue;
            }
            if (info->ItemCount() > 0) {
                finish();
                continue;
            }
            ReportTooLarge(*u.cluster, m_settings.maxTransactionSize);
            ++i;
        }
    };
    std::vector<BlockCluster*> ordered = SortedBlockClusters(clusters);
    if (task.Trigger == ON_VALUE_CHANGED) {
        for (BlockCluster* c : ordered) {
            pack(unitsOf(c));
            finish();
        }
        return;
    }
    std::vector<Unit> all;
    for (BlockCluster* c : ordered) {
        std::vector<Unit> u = unitsOf(c);
        all.insert(all.end(), u.begin(), u.end());
    }
    pack(all);
    finish();
}

}  // namespace s7mpi
