// S7PlcIo: one station's link to the local MPI service over ISO transport
// on TCP (RFC 1006): connect sequence, packets sent and received with
// time-outs, the packing of clusters into telegrams; and the MPI bus that
// all stations share, which configures and starts the MPI service once.
#pragma once

#include "driver/lib/PlugIn.h"
#include "driver/s7mpi/MyS7Address.h"
#include "driver/s7mpi/MyS7DriverFactory.h"
#include "platform/net/Winsock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Mpi {
class MpiService;
}

namespace s7mpi {

class S7ReadTransactionInfo;

class MpiBus final : public shmi_driver_lib::SerialBus {
public:
    MpiBus(const std::string& key, const shmi_driver_lib::SettingsMap& settings);
    ~MpiBus() override;
    void* GetConnection() override;
    // A failed start is only final when the service cannot be reached: one
    // started apart (as the stand-in is) already runs, or is starting at the
    // same moment. The links' tries tell: the failure is logged once, when
    // a second try still finds no service and the grace time has passed
    // since the first; a try that reaches it ends the question.
    void ConfirmStart(bool serviceReached);
    // The grace time (tests shorten it).
    static void SetStartGrace(std::chrono::milliseconds grace);

private:
    std::unique_ptr<Mpi::MpiService> m_service;
    std::string m_key;
    std::atomic<bool> m_startUnconfirmed{false};
    std::mutex m_confirmLock;
    int m_failedTries = 0;
    std::chrono::steady_clock::time_point m_firstFailure;
};

struct BusEntry;
// The shared bus "MPI1:", made on first use; counted.
BusEntry* AcquireBus(shmi_driver_lib::ISystem& system, const shmi_driver_lib::SettingsMap& settings);
void ReleaseBus(BusEntry* entry);
// References to the bus (0 when it does not exist).
int BusReferences();

// Reported tag problems, each said once until the tag is fine again.
enum StringProblem : int { PROBLEM_MAX_SIZE = 256, PROBLEM_CURRENT_SIZE = 257, PROBLEM_READ_ITEM = 258 };

class S7PlcIo final : public shmi_driver_lib::IPlcIo {
public:
    explicit S7PlcIo(const shmi_driver_lib::SettingsMap& settings);
    ~S7PlcIo() override;
    S7PlcIo(const S7PlcIo&) = delete;
    S7PlcIo& operator=(const S7PlcIo&) = delete;

    bool Connect() override;
    void Disconnect() override;
    void MakeReadTransactions(shmi_driver_lib::TransactionRequestList& out, const shmi_driver_lib::TaskKey& task,
                              const shmi_driver_lib::ClusterSet& clusters) override;
    void MakeWriteTransactions(shmi_driver_lib::TransactionRequestList& out, const shmi_driver_lib::TaskKey& task,
                               const shmi_driver_lib::ClusterSet& clusters) override;

    // One frame (at most 276 bytes) behind its packet header.
    bool SendTelegram(const uint8_t* bytes, size_t n);
    // One packet without its header into buffer; its length, or -1.
    int ReceiveTelegram(uint8_t* buffer, size_t capacity);
    uint16_t NextSequence() { return m_sequence++; }
    const S7Settings& Settings() const { return m_settings; }
    bool IsConnected() const { return m_socket != INVALID_SOCKET; }

    // The PLC's maximum length of the S7 string at the address (read with
    // a one-byte telegram kept per address), -1 when the read failed.
    int ReadStringMaxLength(const MyS7Address& address);
    // Records a problem; true when it was not recorded yet.
    bool Report(const shmi_driver_lib::TagEntry* tag, int code);
    void ClearReport(const shmi_driver_lib::TagEntry* tag, int code);

private:
    struct StringHeaderReader;
    bool OpenSocket();
    bool SendAll(const uint8_t* bytes, size_t n);
    // Waits for one of the network events; false on time-out or failure.
    bool WaitFor(LONG events, WSANETWORKEVENTS& happened);
    // Waits until the socket has data or its end to read; false on time-out
    // or failure.
    bool WaitReadable();
    void CloseSocket();

    std::string m_host = "127.0.0.1";
    uint16_t m_port = 102;
    SOCKET m_socket = INVALID_SOCKET;
    WSAEVENT m_event = WSA_INVALID_EVENT;
    std::vector<uint8_t> m_receiveBuffer;
    // Bytes read and not yet taken: a read takes what the socket holds, the
    // start of a following packet stays for the next receive.
    size_t m_held = 0;
    // The events the socket is selected for: selected again only on change.
    LONG m_selected = 0;
    uint16_t m_sequence = 0;
    uint8_t m_localSelector[3] = {};
    uint8_t m_remoteSelector[3] = {};
    S7Settings m_settings;
    std::map<std::string, std::unique_ptr<StringHeaderReader>> m_stringReaders;
    std::set<std::pair<const shmi_driver_lib::TagEntry*, int>> m_reported;
    S7AddressRule m_rule;
    std::unique_ptr<MyS7AddressCalculator> m_calculator;
    BusEntry* m_bus = nullptr;
};

}  // namespace s7mpi
